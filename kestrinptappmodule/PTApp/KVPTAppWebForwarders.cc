// What the user interface, the messenger and the meeting manager ask of the application object
// that is passed on to the web-service module (or one of the module's managers) with a check or
// a small preparation: the presence requests, Base64, the proxy credentials, the ping list and
// the Google calendar requests. Without the module each answers 0 and logs nothing.
#include <memory>
#include <new>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppBase64.h"
#include "kestrinptappmodule/PTApp/KVPTAppRequests.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/OrvaAddressBookHelper.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/p2p/P2PManagers.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/update/AutoUpdateMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/app_requests.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/user_profile.h"

namespace {

// Passes requests on to the parts of the web-service module, which the helpers here look up so
// that a null module or part ends in a quiet 0 or return. Request ids that nobody waits for go
// into a discarded local, others into members or the caller's text. Most calls only pass values,
// but OrvaPresence_UpdateDeviceInfo gives the runner a request object, which comes back to
// OnQRUpdateDeviceInfoRequestDone to be deleted. Ping lists arrive at OnPingListResult, which
// feeds the ping list manager and tells the sink. The calendar calls share GoogleAPI, whose answer
// also vouches for the account manager.
KV_webservice::IKVWebServiceMain* MainOf(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetMain() : nullptr;
}
KV_webservice::IKVWebServiceLogin* LoginOf(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetLogin() : nullptr;
}
KV_webservice::IKVWebServiceNetwork* NetworkOf(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetNetwork() : nullptr;
}
KV_webservice::IKVWebServicePresence* PresenceOf(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetPresence() : nullptr;
}

// The device id of a device record, or "NULL" when its field is absent.
Jvt::CStringW DeviceIdText(const KV_webservice::OptionalFieldRecord& device) {
  // The has flag decides, not the text: a field that is present but empty gives an empty text, so
  // the log tells it apart from an absent one.
  return device.texts[0].has != 0 ? device.texts[0].value : Jvt::CStringW(L"NULL");
}

}  // namespace

// ---- IKVPTAppAPI ----

int CKVPTApp::OrvaPresence_ForwardPlace0(int32_t a, int32_t b) {
  KV_webservice::IKVWebServicePresence* presence = PresenceOf(m_KVWebService);
  return presence != nullptr ? presence->PresencePlace0(a, b) : 0;
}

// Unlike RequestPingList this passes 1 to the module and does not look at the forced update. The
// request id is dropped, so nothing here can tie a later result to this call.
int CKVPTApp::RefreshPingList() {
  KV_webservice::IKVWebServiceMain* main = MainOf(m_KVWebService);
  if (main == nullptr) return 0;
  Jvt::CStringW discarded;
  return main->RequestPingList(&discarded, 1);
}

int CKVPTApp::OrvaPresence_ForwardPlace1() {
  KV_webservice::IKVWebServicePresence* presence = PresenceOf(m_KVWebService);
  return presence != nullptr ? presence->PresencePlace1() : 0;
}

// An empty room value means signing out, just like a non-zero signOut. The answer is 1 in both
// directions and says nothing about how the sign-in or sign-out ends.
int CKVPTApp::OrvaPresence_SignInOrOut(const Jvt::CStringW& roomValue, int32_t signOut) {
  if (roomValue.IsEmpty() || signOut != 0) {
    Logout(0, 102);
    return 1;
  }
  // The value is stored before LoginWeb so that it is in place when the sign-in starts.
  if (m_accountMgr != nullptr) m_accountMgr->SetRoomPresenceValue(roomValue, GetPTLoginType());
  LoginWeb();
  return 1;
}

void CKVPTApp::ClearRoomPresenceValue() {
  if (m_accountMgr != nullptr) m_accountMgr->SetRoomPresenceValue(Jvt::CStringW(), GetPTLoginType());
}

// Without the presence part nothing happens, not even locally. Otherwise the changed bits are
// merged into the account manager first, and that merge is not undone here when sending fails.
int CKVPTApp::OrvaPresence_SendProfileRecord(const KV_webservice::PresenceProfileRecord& record) {
  KV_webservice::IKVWebServicePresence* presence = PresenceOf(m_KVWebService);
  if (presence == nullptr) return 0;
  if (!record.changedBits.empty() && m_accountMgr != nullptr) {
    KV_webservice::ProfileAmendment amendment;
    amendment.changedBits = record.changedBits;
    m_accountMgr->MergeProfileAmendment(nullptr, amendment);
  }
  Jvt::CStringW discarded;
  return presence->SendProfileRecord(record, &discarded);
}

// Answers 1 once the runner has accepted the request, and 0 without a runner, without memory or on
// a refusal. The outcome of the update itself comes later through OnQRUpdateDeviceInfoRequestDone.
int CKVPTApp::OrvaPresence_UpdateDeviceInfo(int32_t action,
                                            const KV_webservice::OptionalFieldRecord& device) {
  KV_webservice::IKVWebServiceRequestRunner* runner =
      m_KVWebService != nullptr ? m_KVWebService->GetRequestRunner() : nullptr;
  if (runner == nullptr) return 0;
  // The nothrow form gives null when memory runs out, which the check below turns into a 0 instead
  // of an exception.
  std::unique_ptr<MyUpdateDeviceInfoRequest> request(new (std::nothrow) MyUpdateDeviceInfoRequest(
      this, &CKVPTApp::OnQRUpdateDeviceInfoRequestDone));
  if (request == nullptr) return 0;
  request->action = action;
  request->device = device;
  if (runner->RunRequest(request.get(), 1) == 0) {
    // A refused request stays ours.
    request.reset();
    JVT_LOG(3) << "[CKVPTApp::OrvaPresence_UpdateDeviceInfo] Failed to emit request";
    return 0;
  }
  // The unique_ptr must let go of an accepted request, because the completion handler deletes it;
  // keeping it here would free it twice.
  MyUpdateDeviceInfoRequest* accepted = request.release();
  JVT_LOG(1) << "[CKVPTApp::OrvaPresence_UpdateDeviceInfo] Emit request:" << accepted->requestId
             << " Action:" << action << " DeviceID:" << DeviceIdText(device);
  return 1;
}

void CKVPTApp::OnQRUpdateDeviceInfoRequestDone(KV_webservice::UpdateDeviceInfoRequest* request) {
  if (request == nullptr) return;
  JVT_LOG(1) << "[CKVPTApp::OnQRUpdateDeviceInfoRequestDone] return:" << request->resultCode
             << " Action:" << request->action << " DeviceID:" << DeviceIdText(request->device);
  // The sink gets the request itself, so it has to be called before the delete and must not keep
  // the pointer afterwards.
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnUpdateDeviceInfoResult(request->resultCode, request);
  // The runner hands the completed request over: it is ours to release.
  delete request;
}

// Answers 0 for empty input, a missing module or a negative length, otherwise the module's own
// answer. The out text is written only on success, so after a 0 it still holds what the caller had
// in it. A null out is accepted and just drops the text.
int Base64DecodeThroughModule(KV_webservice::IKVWebServiceAPI* module, const Jvt::CStringA& input,
                              Jvt::CStringA* out) {
  KV_webservice::IKVWebServiceMain* main = MainOf(module);
  if (input.IsEmpty() || main == nullptr) return 0;
  char* buffer = nullptr;
  int length = 0;
  // The module provides the buffer, so it also has to free it: FreeBuffer runs after success and
  // failure alike, and a new early return after this call would leak the buffer.
  int answer = main->Base64DecodeBytes(input.GetString(), input.GetLength(), &buffer, &length);
  if (length < 0) answer = 0;
  // The text is built before the buffer is given back. The length goes with it because decoded
  // bytes can contain zeros and so have no reliable end mark.
  if (answer != 0 && buffer != nullptr && out != nullptr) {
    *out = Jvt::CStringA(buffer, length);
  }
  main->FreeBuffer(buffer);
  return answer;
}

int CKVPTApp::Base64Decode(const Jvt::CStringA& input, Jvt::CStringA* out) {
  return Base64DecodeThroughModule(m_KVWebService, input, out);
}

// Follows the same steps as Base64DecodeThroughModule, with the same rules for the answer, the out
// text and the buffer; a change to the buffer handling belongs in both.
int Base64EncodeThroughModule(KV_webservice::IKVWebServiceAPI* module, const Jvt::CStringA& input,
                              Jvt::CStringA* out) {
  KV_webservice::IKVWebServiceMain* main = MainOf(module);
  if (input.IsEmpty() || main == nullptr) return 0;
  char* buffer = nullptr;
  int length = 0;
  int answer = main->Base64EncodeBytes(input.GetString(), input.GetLength(), &buffer, &length);
  // A negative length used as a size would read before or past the buffer.
  if (length < 0) answer = 0;
  if (answer != 0 && buffer != nullptr && out != nullptr) {
    *out = Jvt::CStringA(buffer, length);
  }
  main->FreeBuffer(buffer);
  return answer;
}

int CKVPTApp::Base64Encode(const Jvt::CStringA& input, Jvt::CStringA* out) {
  return Base64EncodeThroughModule(m_KVWebService, input, out);
}

int CKVPTApp::Base64Decode() { return 0; }

void CKVPTApp::ForwardToRequestRunnerPlace1(const Jvt::CStringW& requestId) {
  KV_webservice::IKVWebServiceRequestRunner* runner =
      m_KVWebService != nullptr ? m_KVWebService->GetRequestRunner() : nullptr;
  if (runner == nullptr) return;
  // Bit 0x4 of the messenger's option word picks the flag: a word of 5 has it and gives 2, a word
  // of 3 does not and gives 1.
  const int flag = (MM_GetClientOptionWord() & 0x4) != 0 ? 2 : 1;
  // Flags 1 and 2 never hand a request back; one that came anyway is released here.
  delete runner->TakeRequest(requestId, flag);
}

// Gives the first entry of the given kind, field by field, and skips null outputs. The outputs
// stay untouched unless the answer is 1 and the list has an entry. An answer of 1 with an empty
// list is possible, so callers should set their variables beforehand.
int CKVPTApp::QueryNetworkEntry(const Jvt::CStringA& kind, int32_t* entryKind, Jvt::CStringA* host,
                                int32_t* port, Jvt::CStringA* user, Jvt::CStringA* text) {
  KV_webservice::IKVWebServiceNetwork* network = NetworkOf(m_KVWebService);
  if (network == nullptr) return 0;
  std::vector<KV_webservice::NetworkEntry> entries;
  const int answer = network->QueryNetworkEntries(kind, &entries);
  if (answer == 1 && !entries.empty()) {
    const KV_webservice::NetworkEntry& e = entries.front();
    if (entryKind != nullptr) *entryKind = e.kind;
    if (host != nullptr) *host = e.host;
    if (port != nullptr) *port = e.port;
    if (user != nullptr) *user = e.user;
    if (text != nullptr) *text = e.text;
  }
  return answer;
}

// Needs a web-service sign-in. The 1 means that the call was passed on; what the module answered
// is not looked at.
int CKVPTApp::ForwardToSignInPlace23() {
  KV_webservice::IKVWebServiceLogin* login = LoginOf(m_KVWebService);
  if (login == nullptr || IsOrvaWebServiceLogin() == 0) return 0;
  Jvt::CStringW discarded;
  login->SignInPlace23(&discarded);
  return 1;
}

// The answer tells only whether the meeting processes took the settings; the module's part has no
// influence on it. Note the argument order of SendProxySettings, where the password comes before
// the user and the port is last: both are texts, so the compiler would not notice a swap.
int CKVPTApp::SetProxyCredentials(const Jvt::CStringW& server, int32_t port,
                                  const Jvt::CStringW& user, const Jvt::CStringW& password,
                                  int32_t value) {
  if (KV_webservice::IKVWebServiceNetwork* network = NetworkOf(m_KVWebService)) {
    network->SetProxyCredentials(server, port, user, password, value, 1);
  }
  // The meeting processes keep their own connections: they get the credentials in any case.
  return m_confInstanceMgr != nullptr
             ? m_confInstanceMgr->SendProxySettings(server, 1, password, user, port)
             : 0;
}

int CKVPTApp::ForwardToNetworkPlace6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  KV_webservice::IKVWebServiceNetwork* network = NetworkOf(m_KVWebService);
  return network != nullptr ? network->NetworkPlace6(a, b, c, d, e) : 0;
}

int CKVPTApp::ForwardToSignInPlace6(int32_t a, int32_t b, int32_t c, int32_t d) {
  KV_webservice::IKVWebServiceLogin* login = LoginOf(m_KVWebService);
  if (login == nullptr) return 0;
  Jvt::CStringW discarded;
  return login->SignInPlace6(a, b, c, d, Jvt::CStringW(), &discarded);
}

int CKVPTApp::UploadPicture(const Jvt::CStringW& path) {
  KV_webservice::IKVWebServiceLogin* login = LoginOf(m_KVWebService);
  if (login == nullptr || path.IsEmpty()) return 0;
  // A member receives the module's text, so it outlives this call. There is one for all uploads,
  // and a second upload uses the same place as the first.
  return login->UploadPicture(path, &m_uploadPictureURL);
}

int CKVPTApp::UpdateProfileName(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName) {
  KV_webservice::IKVWebServiceLogin* login = LoginOf(m_KVWebService);
  return login != nullptr ? login->UpdateProfileName(firstName, lastName, &m_profileUpdateText)
                          : 0;
}

// The messenger hears of the status only when it is ready, while the sink gets event 72 in any
// case. The event carries 0 and not the status, so a listener has to ask for the state itself.
int CKVPTApp::NotifyPBXCallStatusChange(int32_t status) {
  if (IsMessengerReady_26() != 0 && m_messenger != nullptr) {
    m_messenger->NotifyPBXCallStatusChange(status);
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(72, 0);
  return 0;
}

// Sends the account text of kind 2, the same one that MM_RefreshChatToken uses. The request id
// serves the log only, and the answer covers the sending, not the sign-out on the devices.
int CKVPTApp::SignMeOutOfAllDevices() {
  KV_webservice::IKVWebServiceLogin* login = LoginOf(m_KVWebService);
  if (login == nullptr) return 0;
  Jvt::CStringW text;
  MM_GetAccountText(&text, 2);
  Jvt::CStringW requestId;
  const int answer = login->SignOutAllDevices(text, &requestId);
  JVT_LOG(1) << "[CKVPTApp::SignMeOutOfAllDevices] req:" << requestId << ", isSuccess:" << answer;
  return answer;
}

// ---- the first table ----

int CKVPTApp::PreScheduleMeetingReturn(int32_t, int32_t, int32_t) {
  JVT_LOG(3) << "[CKVPTApp::PreScheduleMeetingReturn] Error, no implementation for this method.";
  return 1;
}

int CKVPTApp::PreScheduleMeetingReturn_13(int32_t, int32_t, int32_t, int32_t) {
  JVT_LOG(3) << "[CKVPTApp::PreScheduleMeetingReturn] Error, no implementation for this method.";
  return 1;
}

// Sorts a result by its request id. Suppose "A" is pending: a failed "A" gives the manager an
// empty list, which it counts as a failure, while a failed "B" leaves the manager alone. A
// successful list is taken from either. The sink gets event 63 with the error each time.
int CKVPTApp::OnPingListResult(const Jvt::CStringW& requestId, int32_t error,
                               const Jvt::CStringW& list) {
  if (m_pingListMgr != nullptr) {
    if (requestId == m_pingListMgr->GetPendingRequestId()) {
      // The pending id is cleared before the list is handed over, so the manager no longer counts
      // this request as open while it takes the list.
      m_pingListMgr->SetPendingRequestId(Jvt::CStringW());
      // An empty text counts as a failure too (the manager's rule).
      m_pingListMgr->TakeList(error != 0 ? Jvt::CStringW() : list);
    } else if (error == 0) {
      m_pingListMgr->TakeList(list);
    }
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(63, error);
  return 0;
}

int CKVPTApp::ForwardToNetworkPlace3(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                                     int32_t f) {
  KV_webservice::IKVWebServiceNetwork* network = NetworkOf(m_KVWebService);
  return network != nullptr ? network->NetworkPlace3(a, b, c, d, e, f) : 0;
}

// ---- IOrvaMessagerUtil ----

int CKVPTApp::MM_RefreshChatToken() {
  KV_webservice::IKVWebServiceLogin* login = LoginOf(m_KVWebService);
  if (login == nullptr) return 0;
  Jvt::CStringW text;
  MM_GetAccountText(&text, 2);
  // The request id is kept in a member, unlike the discarded ones, so that it is still known after
  // this call.
  return login->RefreshChatToken(text, &m_refreshTokenReqId);
}

// Makes the same query as QueryNetworkEntry, but hands over the whole list instead of the first
// entry.
int CKVPTApp::MM_ForwardToNetworkPlace2(const Jvt::CStringA& kind,
                                        std::vector<KV_webservice::NetworkEntry>* out) {
  KV_webservice::IKVWebServiceNetwork* network = NetworkOf(m_KVWebService);
  return network != nullptr ? network->QueryNetworkEntries(kind, out) : 0;
}

int CKVPTApp::MM_ForwardToNetworkPlace4(const int32_t* value, int32_t a, int32_t b, int32_t c,
                                        int32_t d) {
  KV_webservice::IKVWebServiceNetwork* network = NetworkOf(m_KVWebService);
  // The value comes by pointer and is read below, so null is turned away here with the same 0 as a
  // missing network part.
  if (network == nullptr || value == nullptr) return 0;
  return network->NetworkPlace4(*value, a, b, c, d);
}

void CKVPTApp::MM_ForwardToSignInPlace27() {
  KV_webservice::IKVWebServiceLogin* login = LoginOf(m_KVWebService);
  if (login == nullptr) return;
  Jvt::CStringW discarded;
  login->SignInPlace27(&discarded);
}

void CKVPTApp::MM_ForwardToNetworkPlace8() {
  KV_webservice::IKVWebServiceNetwork* network = NetworkOf(m_KVWebService);
  if (network == nullptr) return;
  // The module wants the address of a byte; it starts at 0 and is not read afterwards.
  uint8_t temporary = 0;
  network->NetworkPlace8(&temporary);
}

int CKVPTApp::MM_ForwardToSignInPlace34(int32_t a, int32_t b) {
  KV_webservice::IKVWebServiceLogin* login = LoginOf(m_KVWebService);
  return login != nullptr ? login->SignInPlace34(a, b) : 0;
}

int CKVPTApp::MM_ForwardToWebServicePlace74(int32_t a, int32_t b) {
  KV_webservice::IKVWebServiceMain* main = MainOf(m_KVWebService);
  return main != nullptr ? main->MainPlace74(a, b) : 0;
}

// Without the call service manager the answer is 0, the same as for no call in progress.
int CKVPTApp::MM_IsInPBXCall() {
  ns_phone::CSipCallServiceMgr* sip = GetSipCallServiceMgr();
  return sip != nullptr ? sip->IsPhoneCallInProgress(0) : 0;
}

void CKVPTApp::MM_OnOtherSameTypeDeviceLogin() {
  if (ns_phone::CSipCallServiceMgr* sip = GetSipCallServiceMgr()) sip->OnOtherSameTypeDeviceLogin();
}

// ---- IOrvaAppInstance, IOrvaPingListSink ----

int CKVPTApp::GetABContactsTexts(Jvt::CStringW* first, Jvt::CStringW* second) {
  if (m_abContactsHelper != nullptr) {
    if (first != nullptr) *first = m_abContactsHelper->GetBindPhoneNumber();
    if (second != nullptr) *second = m_abContactsHelper->GetCountryCode();
  }
  return 1;
}

int CKVPTApp::RequestPingList(Jvt::CStringW* requestId) {
  KV_webservice::IKVWebServiceMain* main = MainOf(m_KVWebService);
  if (main == nullptr) return 0;
  // While a forced update is due no list is requested: an update check is started in its place and
  // the caller gets 0, as for a failed request.
  if (m_webNotifyClientNeedForceUpdate != 0) {
    if (m_autoUpdateMgr != nullptr) m_autoUpdateMgr->CheckUpdateNow();
    return 0;
  }
  // Takes the id when the caller passes null, so the module is given a valid place to write to.
  Jvt::CStringW discarded;
  return main->RequestPingList(requestId != nullptr ? requestId : &discarded, 0);
}

// ---- the Google calendar requests (with the room's access token) ----

KV_webservice::IKVGoogleAPI* CKVPTApp::GoogleAPI() {
  // Gives null when the account manager is missing too. The calendar methods below rely on this:
  // once they have the API they use m_accountMgr for the access token without a check of their
  // own, so a new one must test the API first.
  KV_webservice::IKVWebServiceMain* main = MainOf(m_KVWebService);
  return main != nullptr && m_accountMgr != nullptr ? main->GetGoogleAPI() : nullptr;
}

int32_t CKVPTApp::GA_ListCalendarEvents(const Jvt::CStringW& calendarId) {
  KV_webservice::IKVGoogleAPI* api = GoogleAPI();
  // The token is fetched anew for each request and not stored here, so a token replaced in the
  // account manager is used from the next call on.
  return api != nullptr ? api->GA_ListCalendarEvents(m_accountMgr->GetRoomGoogleAccessToken(),
                                                     calendarId)
                        : 0;
}

int32_t CKVPTApp::GA_ListCalendars(const Jvt::CStringW& pageToken) {
  KV_webservice::IKVGoogleAPI* api = GoogleAPI();
  return api != nullptr ? api->GA_GetCalendarList(m_accountMgr->GetRoomGoogleAccessToken(),
                                                  pageToken)
                        : 0;
}

int32_t CKVPTApp::GC_InsertEvent(const Jvt::CStringW& calendarId,
                                 const KV_webservice::GoogleCalendarEventData& event,
                                 const std::vector<Jvt::CStringW>& attendees) {
  KV_webservice::IKVGoogleAPI* api = GoogleAPI();
  return api != nullptr ? api->GC_Events_Insert(m_accountMgr->GetRoomGoogleAccessToken(),
                                                calendarId, event, attendees)
                        : 0;
}

// Sends the event data as a whole; GC_PatchEvent is the one for changing a single named field of
// an event.
int32_t CKVPTApp::GC_UpdateEvent(const Jvt::CStringW& calendarId,
                                 const KV_webservice::GoogleCalendarEventData& event) {
  KV_webservice::IKVGoogleAPI* api = GoogleAPI();
  return api != nullptr ? api->GC_Events_Update(m_accountMgr->GetRoomGoogleAccessToken(),
                                                calendarId, event)
                        : 0;
}

// Names the event by its id and carries one name and value pair, so several fields take several
// calls.
int32_t CKVPTApp::GC_PatchEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                                const Jvt::CStringW& name, const Jvt::CStringW& value) {
  KV_webservice::IKVGoogleAPI* api = GoogleAPI();
  return api != nullptr ? api->GC_Events_Patch(m_accountMgr->GetRoomGoogleAccessToken(),
                                               calendarId, eventId, name, value)
                        : 0;
}

// Hands all events over in one batch for a single calendar. The one answer stands for the whole
// batch, and an empty list is passed on like any other.
int32_t CKVPTApp::GC_PatchEvents(const Jvt::CStringW& calendarId,
                                 const std::vector<KV_webservice::GoogleCalendarEventData>& events) {
  KV_webservice::IKVGoogleAPI* api = GoogleAPI();
  return api != nullptr ? api->GC_Events_Batch(m_accountMgr->GetRoomGoogleAccessToken(),
                                               calendarId, events)
                        : 0;
}

int32_t CKVPTApp::GC_DeleteEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId) {
  KV_webservice::IKVGoogleAPI* api = GoogleAPI();
  return api != nullptr ? api->GC_Events_Delete(m_accountMgr->GetRoomGoogleAccessToken(),
                                                calendarId, eventId)
                        : 0;
}
