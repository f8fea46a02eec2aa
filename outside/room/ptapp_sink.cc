/*
 * Turns the calls a module makes on its application sink into printed lines, so a run of the room
 * shows what the module wanted from a user interface. Small formatters turn texts and pointers
 * into argument text, the overrides join them, and one print helper writes the line. The object
 * serves two interfaces at once: the main sink hands itself out as the partner-event sink. Free
 * functions make, register and free it; the caller owns it and must keep it until the module can
 * no longer call it.
 */
#include "outside/room/ptapp_sink.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/pso/KVPTAppPsoRecords.h"
#include "outside/websvc/webservice_sink.h"
#include "platform/text/text.h"

namespace outside::room {

namespace {

// Wide text is turned into UTF-8 and quoted, so an empty text still shows as two quotes. Quotes
// inside the text are not escaped.
std::string W(const Jvt::CStringW& s) { return "\"" + plat::text::wide_to_utf8(s.view()) + "\""; }
// Narrow text is taken as it stands, with no change of encoding, and quoted like wide text.
std::string A(const Jvt::CStringA& s) { return "\"" + std::string(s.view()) + "\""; }
// Tells only whether a pointer was given. Many records come as untyped pointers, and an address
// would differ from run to run, so neither contents nor address is printed.
std::string P(const void* p) { return p != nullptr ? "record" : "null"; }

// One object behind both interfaces. It has no state but the fixed answer, so its calls do not
// depend on each other or on their order.
class PrintingSink final : public IKVPTAppSink, public IKVPTAppPartnerEventSink {
 public:
  explicit PrintingSink(int answer) : answer_(answer) {}

  void OnRoomLogoChanged(const Jvt::CStringW& localPath) override {
    Print("OnRoomLogoChanged", W(localPath));
  }
  void OnProfileUpdated() override {
    Print("OnProfileUpdated", "");
  }
  void OnRemoteControlRequest(const Jvt::CStringA& payload, const void* request) override {
    Print("OnRemoteControlRequest", A(payload) + ", " + P(request));
  }
  void OnProfileAmendment(const Jvt::CStringA& payload, const void* amendment) override {
    Print("OnProfileAmendment", A(payload) + ", " + P(amendment));
  }
  void OnCloudPbxConfig(const Jvt::CStringA& payload, const void* sipPhoneStatus, const void* cloudPbxInfo) override {
    Print("OnCloudPbxConfig", A(payload) + ", " + P(sipPhoneStatus) + ", " + P(cloudPbxInfo));
  }
  void OnUpdateDeviceInfoResult(int returnCode, const void* request) override {
    Print("OnUpdateDeviceInfoResult", std::to_string(returnCode) + ", " + P(request));
  }
  void OnQueryPairingCodeResult(int returnCode, const void* request) override {
    Print("OnQueryPairingCodeResult", std::to_string(returnCode) + ", " + P(request));
  }
  void OnRoomSettingValue(const Jvt::CStringW& key, const Jvt::CStringW& value, const Jvt::CStringW& settingKey, int result) override {
    Print("OnRoomSettingValue", W(key) + ", " + W(value) + ", " + W(settingKey) + ", " + std::to_string(result));
  }
  void OnRoomSettingRecords(const void* records, const Jvt::CStringW& settingKey, int zero) override {
    Print("OnRoomSettingRecords", P(records) + ", " + W(settingKey) + ", " + std::to_string(zero));
  }
  void OnAppEvent(int code, intptr_t value) override {
    Print("OnAppEvent", std::to_string(code) + ", " + std::to_string(value));
  }
  void OnInvitationHandled(int event, int zero, const InvitationEventInfo* record) override {
    Print("OnInvitationHandled", std::to_string(event) + ", " + std::to_string(zero) + ", " + P(record));
  }
  void OnActionLaunchChat(int status, const void* launchChat) override {
    Print("OnActionLaunchChat", std::to_string(status) + ", " + P(launchChat));
  }
  void OnAppEventData(int code, int value, void* data) override {
    Print("OnAppEventData", std::to_string(code) + ", " + std::to_string(value) + ", " + P(data));
  }
  void OnAppEventRecord(int code, int value, const void* record) override {
    Print("OnAppEventRecord", std::to_string(code) + ", " + std::to_string(value) + ", " + P(record));
  }
  void OnPhoneNumberResult(int kind, int result, const void* data) override {
    Print("OnPhoneNumberResult", std::to_string(kind) + ", " + std::to_string(result) + ", " + P(data));
  }
  void OnNotificationForwarded(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override {
    // The intptr_t values are printed as signed numbers and not followed as pointers, whatever the
    // caller put into them.
    Print("OnNotificationForwarded", std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ", " + std::to_string(d));
  }
  void OnReleaseNote(const Jvt::CStringW& latestVersion, const Jvt::CStringW& note) override {
    Print("OnReleaseNote", W(latestVersion) + ", " + W(note));
  }
  void OnPromptProxyAuth(const Jvt::CStringW& server, int port, const Jvt::CStringW& description) override {
    Print("OnPromptProxyAuth", W(server) + ", " + std::to_string(port) + ", " + W(description));
  }
  void OnSendReportResult(const Jvt::CStringW& requestId, int result) override {
    Print("OnSendReportResult", W(requestId) + ", " + std::to_string(result));
  }
  void OnNewVersionReady(const void* newVersionInfo) override {
    Print("OnNewVersionReady", P(newVersionInfo));
  }
  void OnMeetingProcessEvent(intptr_t a, intptr_t b, intptr_t c) override {
    Print("OnMeetingProcessEvent", std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c));
  }
  void OnMeetingProcessRecord(const void* record) override {
    Print("OnMeetingProcessRecord", P(record));
  }
  void OnQuerySSOVanityURLResult(const Jvt::CStringW& requestId, int result, const Jvt::CStringW& url) override {
    Print("OnQuerySSOVanityURLResult", W(requestId) + ", " + std::to_string(result) + ", " + W(url));
  }
  void OnQueryIPLocationResult(int result, const Jvt::CStringW& location) override {
    Print("OnQueryIPLocationResult", std::to_string(result) + ", " + W(location));
  }
  void OnProfileFieldUpdated(const void* request, int result, int type, const Jvt::CStringW& text) override {
    Print("OnProfileFieldUpdated", P(request) + ", " + std::to_string(result) + ", " + std::to_string(type) + ", " + W(text));
  }
  // The caller gets its answer from this return value, so the call decides at once: the line is
  // printed first, then the number fixed at construction is given, whatever the item holds.
  int AskAcceptCertItem(const Jvt::TLSCertItem* item) override {
    Print("AskAcceptCertItem", P(item));
    return answer_;
  }
  void OnLocalShareEvent(int value) override {
    Print("OnLocalShareEvent", std::to_string(value));
  }
  void OnNetworkChanged() override {
    Print("OnNetworkChanged", "");
  }
  void OnGoogleOAuthTokens(const Jvt::CStringW& accessToken, const Jvt::CStringW& refreshToken, int error, const Jvt::CStringW& errorText) override {
    Print("OnGoogleOAuthTokens", W(accessToken) + ", " + W(refreshToken) + ", " + std::to_string(error) + ", " + W(errorText));
  }
  void OnGoogleOAuthCode(const Jvt::CStringW& code, int error, const Jvt::CStringW& errorText) override {
    Print("OnGoogleOAuthCode", W(code) + ", " + std::to_string(error) + ", " + W(errorText));
  }
  void OnFacebookOAuthToken(const Jvt::CStringW& token, int lifetime, int error, const Jvt::CStringW& errorText) override {
    Print("OnFacebookOAuthToken", W(token) + ", " + std::to_string(lifetime) + ", " + std::to_string(error) + ", " + W(errorText));
  }
  void OnUrlActionValue(const Jvt::CStringW& value) override {
    Print("OnUrlActionValue", W(value));
  }
  void OnLocalAddressChanged(const Jvt::CStringW& from, const Jvt::CStringW& to) override {
    Print("OnLocalAddressChanged", W(from) + ", " + W(to));
  }
  void OnLoginError(int kind, int errorCode) override {
    Print("OnLoginError", std::to_string(kind) + ", " + std::to_string(errorCode));
  }
  void OnUpdateSIPPhoneStatusResult(int returnCode) override {
    Print("OnUpdateSIPPhoneStatusResult", std::to_string(returnCode));
  }
  void OnDigitalSignageDownloaded(const Jvt::CStringW& requestId, const Jvt::CStringW& url, const Jvt::CStringW& localPath, int returnCode) override {
    Print("OnDigitalSignageDownloaded", W(requestId) + ", " + W(url) + ", " + W(localPath) + ", " + std::to_string(returnCode));
  }
  int FilterUrlAction(const KV_webservice::PTJoinParam* param) override {
    Print("FilterUrlAction", P(param));
    return answer_;
  }
  void OnLoginDiscarded() override {
    Print("OnLoginDiscarded", "");
  }
  void OnRefreshQAKFailed(int result) override {
    Print("OnRefreshQAKFailed", std::to_string(result));
  }
  int OnDetectRoomEvent(intptr_t a, intptr_t b, intptr_t c) override {
    Print("OnDetectRoomEvent", std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c));
    return answer_;
  }
  // Writes all rooms into one line, each as its quoted id, name and address with spaces between,
  // and commas between rooms: two rooms give "r1" "Hall" "x", "r2" "Attic" "y". The line carries
  // another name than the method, so search the output for OrvaPresence_OnGetRoomList.
  void OnRoomList(const std::vector<KV_webservice::RoomListEntry>& rooms) override {
    std::string args;
    for (const KV_webservice::RoomListEntry& r : rooms) {
      // An entry is never empty, since each field brings its quotes; a non-empty args therefore
      // means that a room came before this one.
      if (!args.empty()) args += ", ";
      args += W(r.roomId) + " " + W(r.name) + " " + W(r.address);
    }
    Print("OrvaPresence_OnGetRoomList", args);
  }
  // The conversion to the second base gives the caller a pointer into this same object, so it must
  // not be freed on its own and is good only as long as the sink.
  IKVPTAppPartnerEventSink* PartnerEvents() override { return this; }

  // IKVPTAppPartnerEventSink
  void OnPartnerEvent0(intptr_t a, intptr_t b, intptr_t c) override {
    Print("OnPartnerEvent0", std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c));
  }
  void OnPartnerEvent1(intptr_t a, intptr_t b, intptr_t c) override {
    Print("OnPartnerEvent1", std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c));
  }
  void OnPartnerEvent2(intptr_t a, intptr_t b, intptr_t c) override {
    Print("OnPartnerEvent2", std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c));
  }
  void OnPartnerEvent3(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) override {
    Print("OnPartnerEvent3", std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) +
                                 ", " + std::to_string(d) + ", " + std::to_string(e));
  }
  void OnPartnerCallStatus(int32_t status, const PartnerCallStatusRecord& meeting) override {
    Print("OnPartnerCallStatus", std::to_string(status) + ", " +
                                     std::to_string(meeting.meetingNumber) + ", " +
                                     W(meeting.meetingId));
  }

 private:
  // The one way out to the console for every override. The flush after each line lets a reader at
  // the other end of a pipe see the call when it happens, and keeps the line if the process dies
  // later.
  static void Print(const char* name, const std::string& args) {
    std::printf("room: sink %s(%s)\n", name, args.c_str());
    std::fflush(stdout);
  }
  int answer_;
};

}  // namespace

// Gives null instead of throwing when memory runs out. The caller owns the object and gives it
// back through FreePrintingSink.
IKVPTAppSink* MakePrintingSink(int answer) { return new (std::nothrow) PrintingSink(answer); }

// Deletes through the final class, so it does not depend on the interface having a virtual
// destructor. The pointer must therefore come from MakePrintingSink; null is allowed and does
// nothing, as when no module was loaded and no sink made.
void FreePrintingSink(IKVPTAppSink* sink) { delete static_cast<PrintingSink*>(sink); }

// The untyped pointer is cast without a check: it must be what the module answered for its
// IKVPTAppAPI class id. A null interface answers 0 without touching the sink.
int RegisterPrintingSink(void* ptapp_api, IKVPTAppSink* sink) {
  if (ptapp_api == nullptr) return 0;
  return static_cast<IKVPTAppAPI*>(ptapp_api)->SetPTAppSink(sink);
}

}  // namespace outside::room
