// The recording doubles the meeting instance's tests share: the manager's sink records each
// call with its values into one ordered list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/confinstance/TQNConfInstanceSink.h"
#include "kestrinptappmodule/mediaapi/MediaAPIResponseHandler.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/launch_param.h"
#include "platform/text/text.h"

namespace conf_test {

inline std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }

class RecordingMediaWorker : public pt_media::IMediaAPIResponseHandler {
 public:
  explicit RecordingMediaWorker(std::vector<std::string>* log) : log_(log) {}
  void OnMediaAPIRequestHandled(const ConfMediaAPIResponseRecord& r) override {
    log_->push_back("OnMediaAPIRequestHandled(" + U8(r.requestId) + "," + U8(r.data) + "," +
                    std::to_string(r.responseCode) + "," + std::to_string(r.inMeeting) + ")");
  }

 private:
  std::vector<std::string>* log_;
};

class RecordingSink : public ITQNConfInstanceSink {
 public:
  explicit RecordingSink(std::vector<std::string>* log) : log_(log), worker_(log) {}
  std::vector<std::string>& log() { return *log_; }
  int32_t pListAnswer = 0;
  int32_t otherActive = 0;
  int32_t emailAnswer = 1;
  int32_t buddyAnswer = 0;
  Jvt::CStringW dataProtectorPassword;
  int released = 0;

  void OnGetBuddyList(const Jvt::CStringW& id, uint64_t n, uint32_t w, uint32_t t) override {
    R("OnGetBuddyList(" + U8(id) + "," + S(n) + "," + S(w) + "," + S(t) + ")");
  }
  void OnOpenInviteRoomSystemCalloutTab(const Jvt::CStringW& id, uint64_t n, uint32_t w,
                                        const ConfRoomDeviceRecord& d) override {
    R("OnOpenInviteRoomSystemCalloutTab(" + U8(id) + "," + S(n) + "," + S(w) + "," + U8(d.name) +
      "," + U8(d.ip) + "," + U8(d.e164) + "," + S(d.type) + "," + S(d.encryption) + ")");
  }
  void OnCallCommand(const Jvt::CStringW& id, uint32_t c) override {
    R("OnCallCommand(" + U8(id) + "," + S(c) + ")");
  }
  int32_t OnConfPListChanged(const Jvt::CStringW& id, uint32_t c, const Jvt::CStringW& fb,
                             const Jvt::CStringW& name) override {
    R("OnConfPListChanged(" + U8(id) + "," + S(c) + "," + U8(fb) + "," + U8(name) + ")");
    return pListAnswer;
  }
  void OnStartSetting(uint32_t p) override { R("OnStartSetting(" + S(p) + ")"); }
  void OnEndSetting(uint32_t p) override { R("OnEndSetting(" + S(p) + ")"); }
  void OnAddClientLog(const ConfClientLogRecord& l) override {
    R("OnAddClientLog(" + S(l.action) + "," + U8(l.p1) + "," + U8(l.p2) + "," + U8(l.p3) + "," +
      U8(l.p4) + "," + S(l.option) + ")");
  }
  void OnConfirmConfLeave(const Jvt::CStringW& r, int32_t l, uint32_t e, uint64_t n) override {
    R("OnConfirmConfLeave(" + U8(r) + "," + S(l) + "," + S(e) + "," + S(n) + ")");
  }
  void OnUpdateKeyValue(const Jvt::CStringW& k, const Jvt::CStringW& v) override {
    R("OnUpdateKeyValue(" + U8(k) + "," + U8(v) + ")");
  }
  void OnNotifyStartLogin(const Jvt::CStringW& r, const Jvt::CStringW& id,
                          const Jvt::CStringW& pw, const Jvt::CStringW& pk,
                          const Jvt::CStringW& tk, uint64_t n) override {
    R("OnNotifyStartLogin(" + U8(r) + "," + U8(id) + "," + U8(pw) + "," + U8(pk) + "," + U8(tk) +
      "," + S(n) + ")");
  }
  void OnPromptProxyAuth(uint32_t t, const Jvt::CStringW& s, uint32_t p,
                         const Jvt::CStringW& d) override {
    R("OnPromptProxyAuth(" + S(t) + "," + U8(s) + "," + S(p) + "," + U8(d) + ")");
  }
  void OnStartRecording(int64_t n, const Jvt::CStringW& t, const Jvt::CStringW& p) override {
    R("OnStartRecording(" + S(n) + "," + U8(t) + "," + U8(p) + ")");
  }
  void OnSaveChat(int64_t n, const Jvt::CStringW& t, const Jvt::CStringW& p) override {
    R("OnSaveChat(" + S(n) + "," + U8(t) + "," + U8(p) + ")");
  }
  void OnUpgradeAccount(const Jvt::CStringW& p) override { R("OnUpgradeAccount(" + U8(p) + ")"); }
  void OnOpenUrlWithAuth(const Jvt::CStringW& u) override { R("OnOpenUrlWithAuth(" + U8(u) + ")"); }
  void OnJoinFailForForceUpdate(int64_t n, const Jvt::CStringW& p, int32_t f) override {
    R("OnJoinFailForForceUpdate(" + S(n) + "," + U8(p) + "," + S(f) + ")");
  }
  void OnUploadPicture(const Jvt::CStringW& p) override { R("OnUploadPicture(" + U8(p) + ")"); }
  void OnUpdateUserName(const Jvt::CStringW& f, const Jvt::CStringW& l) override {
    R("OnUpdateUserName(" + U8(f) + "," + U8(l) + ")");
  }
  void OnLaunchConfParamUpdated() override { R("OnLaunchConfParamUpdated()"); }
  void OnCustomMessage(uint32_t code, const uint8_t* p, uint32_t n) override {
    R("OnCustomMessage(" + S(code) + "," + (p == nullptr ? std::string("null") : std::string(reinterpret_cast<const char*>(p), n)) + "," + S(n) + ")");
  }
  void OnVTLSPrompt(const ConfVTLSCertRecord& c) override {
    R("OnVTLSPrompt(" + U8(c.serialNumber) + "," + U8(c.fingerprint) + "," + U8(c.caFingerprint) +
      "," + U8(c.dnsName) + "," + U8(c.issuer) + "," + U8(c.subject) + "," + U8(c.requestId) + ")");
  }
  void OnAudioConfigure(const ConfAudioConfigureRecord& a) override {
    R("OnAudioConfigure(" + S(a.agcOn) + "," + S(a.aecOn) + "," + S(a.nsOn) + "," +
      S(a.highPassOn) + "," + S(a.hrrOn) + "," + U8(a.speakerId) + "," + U8(a.speakerName) + "," +
      U8(a.micId) + "," + U8(a.micName) + "," + U8(a.ringerId) + "," + U8(a.ringerName) + "," +
      S(a.nsNoiseLevel) + "," + S(a.micPickupRange) + ")");
  }
  void OnOpenLoginPanelForGuest(const Jvt::CStringW& u) override {
    R("OnOpenLoginPanelForGuest(" + U8(u) + ")");
  }
  void OnCallStatusChange(CTQNConfInstance*, int32_t s) override {
    R("OnCallStatusChange(" + S(s) + ")");
  }
  void OnStatusNotice(int32_t n) override { R("OnStatusNotice(" + S(n) + ")"); }
  void OnStatusSwitch(int32_t on) override { R("OnStatusSwitch(" + S(on) + ")"); }
  void OnJoinByNumberTarget(const Jvt::CStringW& t) override {
    R("OnJoinByNumberTarget(" + U8(t) + ")");
  }
  void ReleaseMeetingItem(KV_webservice::IMeetingItem* item, int32_t) override {
    R("ReleaseMeetingItem()");
    if (item != nullptr) item->Release();
  }
  void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* p) override {
    R("ReleaseLaunchConfParam()");
    ++released;
    if (p != nullptr) p->Release();
  }
  KV_webservice::ILaunchConfParam* CreateLaunchConfParam() override {
    R("CreateLaunchConfParam()");
    return new outside::websvc::LaunchConfParam();
  }
  int32_t SendEmailInvitation(const Jvt::CStringW& id, const Jvt::CStringW& text,
                              int32_t* code) override {
    R("SendEmailInvitation(" + U8(id) + "," + U8(text) + ")");
    if (code != nullptr) *code = 0;
    return emailAnswer;
  }
  int32_t SendBuddyInvitation(const BuddyInvitationRecord&, int32_t* code) override {
    R("SendBuddyInvitation()");
    if (code != nullptr) *code = 0;
    return buddyAnswer;
  }
  void OnConfStarted(const Jvt::CStringW& id, const Jvt::CStringW& n, int32_t here) override {
    R("OnConfStarted(" + U8(id) + "," + U8(n) + "," + S(here) + ")");
  }
  void OnConfEnd(const Jvt::CStringW& id, const Jvt::CStringW& n,
                 const Jvt::CStringW& url) override {
    R("OnConfEnd(" + U8(id) + "," + U8(n) + "," + U8(url) + ")");
  }
  void OnFBUserJoined(uint64_t n, const Jvt::CStringW& fb, const Jvt::CStringW& d) override {
    R("OnFBUserJoined(" + S(n) + "," + U8(fb) + "," + U8(d) + ")");
  }
  int32_t HasOtherActiveInstanceExceptMe(CTQNConfInstance*) override {
    R("HasOtherActiveInstanceExceptMe()");
    return otherActive;
  }
  KV_webservice::IMeetingItem* ReadMeetingItemFromFile(const Jvt::CStringW& p) override {
    R("ReadMeetingItemFromFile(" + U8(p) + ")");
    return nullptr;
  }
  void ReservedForManager() override { R("ReservedForManager()"); }
  void OnConfStatusReport(const ConfStatusRecord& s) override {
    R("OnConfStatusReport(" + S(s.statusCode) + "," + S(s.meetingNumber) + "," + U8(s.meetingId) +
      "," + U8(s.launchText) + ")");
  }
  void OnRestartMachineAndRejoin(CTQNConfInstance*) override { R("OnRestartMachineAndRejoin()"); }
  void OnReloginAndRejoin(CTQNConfInstance*) override { R("OnReloginAndRejoin()"); }
  void OnLoginToJoin(CTQNConfInstance*) override { R("OnLoginToJoin()"); }
  pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() override { return &worker_; }
  int32_t GetDataProtectorPassword(Jvt::CStringW* out) override {
    R("GetDataProtectorPassword()");
    *out = dataProtectorPassword;
    return dataProtectorPassword.IsEmpty() ? 0 : 1;
  }
  void OnRemindedRecordingConfUuids(const Jvt::CStringW& v) override {
    R("OnRemindedRecordingConfUuids(" + U8(v) + ")");
  }
  void OnDataProtectorPasswordSent() override { R("OnDataProtectorPasswordSent()"); }
  void OnShareStatusChanged(CTQNConfInstance*) override { R("OnShareStatusChanged()"); }
  void OnStartSipVideoCallResult(const Jvt::CStringW& r, int32_t ok, uint64_t n,
                                 const Jvt::CStringW& p) override {
    R("OnStartSipVideoCallResult(" + U8(r) + "," + S(ok) + "," + S(n) + "," + U8(p) + ")");
  }
  void OnJoinSipVideoCallResult(const Jvt::CStringW& r, int32_t ok) override {
    R("OnJoinSipVideoCallResult(" + U8(r) + "," + S(ok) + ")");
  }
  void OnRealNameAuthInfo(const ConfRealNameAuthRecord& i) override {
    R("OnRealNameAuthInfo(" + S(i.isLogin) + "," + U8(i.signUpUrl) + "," + U8(i.bindPhoneUrl) + ")");
  }

 private:
  template <typename T>
  static std::string S(T v) { return std::to_string(v); }
  void R(std::string s) { log_->push_back(std::move(s)); }
  std::vector<std::string>* log_;
  RecordingMediaWorker worker_;
};

// The guard of every wait on a peer, never a timing rule.
constexpr int kPeerHang = 120;

}  // namespace conf_test

#ifdef PARLANE_IPC_PEER
#include "tools/ipc_peer/peer_proc.h"

namespace conf_test {

// The channel peer as the meeting process, connecting to the channel named after its own id
// once the test's listener serves it.
class MeetingPeer : public ipc_peer_test::peer_proc {
 public:
  MeetingPeer() : peer_proc(PARLANE_IPC_PEER, {"connect", "com.orva.ipc.confapp_{pid}", "--deferred"}) {}
};

}  // namespace conf_test
#endif  // PARLANE_IPC_PEER
