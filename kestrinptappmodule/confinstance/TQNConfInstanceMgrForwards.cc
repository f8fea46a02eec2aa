// The instance-sink operations that only hand a meeting process's notification on to the
// application object (nothing without a sink).
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/BuddyInvitationRecord.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgrSink.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "platform/text/text.h"

#define SINK_OR(value) \
  if (sink_ == nullptr) return value

namespace {
uint64_t NumberOf(const Jvt::CStringW& text) {
  return static_cast<uint64_t>(std::wcstoull(text.GetString(), nullptr, 10));
}
}  // namespace

void CTQNConfInstanceMgrImpl::OnGetBuddyList(const Jvt::CStringW& meetingId,
                                             uint64_t meetingNumber, uint32_t parentWnd,
                                             uint32_t tabOrder) {
  SINK_OR();
  sink_->HandleIPCMessage_ListBuddy(meetingId, meetingNumber, parentWnd,
                                    static_cast<int32_t>(tabOrder));
}
void CTQNConfInstanceMgrImpl::OnOpenInviteRoomSystemCalloutTab(
    const Jvt::CStringW& meetingId, uint64_t meetingNumber, uint32_t parentWnd,
    const ConfRoomDeviceRecord& device) {
  SINK_OR();
  RoomSystemCallInfo info;
  info.name = device.name;
  info.ip = device.ip;
  info.e164num = device.e164;
  info.type = static_cast<int32_t>(device.type);
  info.encrypt = static_cast<int32_t>(device.encryption);
  sink_->IPCMessage_OpenInviteRoomSystemCalloutTab(meetingId, meetingNumber, parentWnd, info);
}
void CTQNConfInstanceMgrImpl::OnCallCommand(const Jvt::CStringW& meetingId, uint32_t cmd) {
  SINK_OR();
  sink_->HandleIPCMessage_CallCommand(meetingId, static_cast<int32_t>(cmd));
}
int32_t CTQNConfInstanceMgrImpl::OnConfPListChanged(const Jvt::CStringW& meetingId, uint32_t cmd,
                                                    const Jvt::CStringW& userFBID,
                                                    const Jvt::CStringW& screenName) {
  SINK_OR(0);
  return sink_->OnConfParticipantsChanged(meetingId, static_cast<int32_t>(cmd), userFBID,
                                          screenName);
}
void CTQNConfInstanceMgrImpl::OnStartSetting(uint32_t param) {
  SINK_OR();
  sink_->OnConfStartSetting(static_cast<int32_t>(param));
}
void CTQNConfInstanceMgrImpl::OnEndSetting(uint32_t param) {
  SINK_OR();
  sink_->OnConfEndSetting(static_cast<int32_t>(param));
}
void CTQNConfInstanceMgrImpl::OnAddClientLog(const ConfClientLogRecord& log) {
  SINK_OR();
  sink_->OnAddClientLog(static_cast<int32_t>(log.action), log.p1, log.p2, log.p3);
}
void CTQNConfInstanceMgrImpl::OnConfirmConfLeave(const Jvt::CStringW& reason, int32_t leave,
                                                 uint32_t errCode, uint64_t meetingNumber) {
  SINK_OR();
  sink_->IPCMessage_ConfirmConfLeave(reason, leave, static_cast<int32_t>(errCode), meetingNumber);
}
void CTQNConfInstanceMgrImpl::OnUpdateKeyValue(const Jvt::CStringW& key,
                                               const Jvt::CStringW& value) {
  SINK_OR();
  sink_->OnUpdateKeyValueInfo(key, value);
}
void CTQNConfInstanceMgrImpl::OnPromptProxyAuth(uint32_t proxyType, const Jvt::CStringW& server,
                                                uint32_t port,
                                                const Jvt::CStringW& description) {
  SINK_OR();
  sink_->OnPromptProxyAuth(static_cast<int32_t>(proxyType), server, static_cast<int32_t>(port),
                           description);
}
void CTQNConfInstanceMgrImpl::OnStartRecording(int64_t meetingNumber, const Jvt::CStringW& topic,
                                               const Jvt::CStringW& path) {
  SINK_OR();
  sink_->OnStartRecording(static_cast<uint64_t>(meetingNumber), topic, path);
}
void CTQNConfInstanceMgrImpl::OnSaveChat(int64_t meetingNumber, const Jvt::CStringW& topic,
                                         const Jvt::CStringW& path) {
  SINK_OR();
  sink_->OnSaveChat(static_cast<uint64_t>(meetingNumber), topic, path);
}
void CTQNConfInstanceMgrImpl::OnUpgradeAccount(const Jvt::CStringW& parameter) {
  SINK_OR();
  sink_->IPCMessage_UpgradeAccount(parameter);
}
void CTQNConfInstanceMgrImpl::OnOpenUrlWithAuth(const Jvt::CStringW& url) {
  SINK_OR();
  sink_->OnOpenUrlWithAuth(url);
}
void CTQNConfInstanceMgrImpl::OnJoinFailForForceUpdate(int64_t meetingNumber,
                                                       const Jvt::CStringW& password,
                                                       int32_t notAStart) {
  SINK_OR();
  sink_->OnJoinFailForForceUpdate(static_cast<uint64_t>(meetingNumber), password, notAStart);
}
void CTQNConfInstanceMgrImpl::OnUploadPicture(const Jvt::CStringW& path) {
  SINK_OR();
  sink_->IPCMessage_UploadPicture(path);
}
void CTQNConfInstanceMgrImpl::OnUpdateUserName(const Jvt::CStringW& firstName,
                                               const Jvt::CStringW& lastName) {
  SINK_OR();
  sink_->IPCMessage_UpdateProfileName(firstName, lastName);
}
void CTQNConfInstanceMgrImpl::OnLaunchConfParamUpdated() {
  SINK_OR();
  sink_->IPCMessage_LCPUpdated();
}
// The custom message goes as its code, its bytes and their length.
void CTQNConfInstanceMgrImpl::OnCustomMessage(uint32_t code, const uint8_t* payload,
                                              uint32_t length) {
  SINK_OR();
  sink_->OnMeetingProcessEvent(static_cast<intptr_t>(code), reinterpret_cast<intptr_t>(payload),
                               static_cast<intptr_t>(length));
}
// The meeting process's certificate record as the application's certificate item.
void CTQNConfInstanceMgrImpl::OnVTLSPrompt(const ConfVTLSCertRecord& cert) {
  SINK_OR();
  Jvt::TLSCertItem item;
  item.sn = plat::text::wide_to_utf8(cert.serialNumber.view());
  item.fp = plat::text::wide_to_utf8(cert.fingerprint.view());
  item.cafp = plat::text::wide_to_utf8(cert.caFingerprint.view());
  item.dns = plat::text::wide_to_utf8(cert.dnsName.view());
  item.issuer = plat::text::wide_to_utf8(cert.issuer.view());
  item.subject = plat::text::wide_to_utf8(cert.subject.view());
  item.reqId = plat::text::wide_to_utf8(cert.requestId.view());
  sink_->VTLS_NotifyCertItemVerifyFailed(&item);
}
// The audio settings as the application's record of five numbers, six texts and two numbers.
void CTQNConfInstanceMgrImpl::OnAudioConfigure(const ConfAudioConfigureRecord& s) {
  SINK_OR();
  MeetingProcessRecord r;
  r.numbers[0] = s.agcOn;
  r.numbers[1] = s.aecOn;
  r.numbers[2] = s.nsOn;
  r.numbers[3] = s.highPassOn;
  r.numbers[4] = s.hrrOn;
  r.texts[0] = s.speakerId;
  r.texts[1] = s.speakerName;
  r.texts[2] = s.micId;
  r.texts[3] = s.micName;
  r.texts[4] = s.ringerId;
  r.texts[5] = s.ringerName;
  r.moreNumbers[0] = s.nsNoiseLevel;
  r.moreNumbers[1] = s.micPickupRange;
  sink_->OnMeetingProcessRecord(r);
}
void CTQNConfInstanceMgrImpl::OnOpenLoginPanelForGuest(const Jvt::CStringW& ssoVanityUrl) {
  SINK_OR();
  sink_->IPCMessage_OpenLoginPanelForGuest(ssoVanityUrl);
}
// The join-by-number target goes to the application's one text place kept for the manager
// (29), which the application leaves empty.
void CTQNConfInstanceMgrImpl::OnJoinByNumberTarget(const Jvt::CStringW& target) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnJoinByNumberTarget] target:" << target;
  SINK_OR();
  sink_->OnConfSinkNoop(target);
}
int32_t CTQNConfInstanceMgrImpl::SendEmailInvitation(const Jvt::CStringW& meetingId,
                                                     const Jvt::CStringW& emailText,
                                                     int32_t* code) {
  SINK_OR(0);
  return sink_->InviteByEmailForConf(meetingId, emailText, code);
}
int32_t CTQNConfInstanceMgrImpl::SendBuddyInvitation(const BuddyInvitationRecord& invitation,
                                                     int32_t* code) {
  SINK_OR(0);
  return sink_->ForwardToNotificationMgr(invitation, code);
}
void CTQNConfInstanceMgrImpl::OnConfStarted(const Jvt::CStringW& meetingId,
                                            const Jvt::CStringW& numberText,
                                            int32_t startedHere) {
  SINK_OR();
  sink_->OnFirstTimeCreateOrJoin(meetingId, NumberOf(numberText), startedHere);
}
void CTQNConfInstanceMgrImpl::OnFBUserJoined(uint64_t meetingNumber,
                                             const Jvt::CStringW& userFBID,
                                             const Jvt::CStringW& deviceId) {
  SINK_OR();
  sink_->OnFBUserJoined(meetingNumber, userFBID, deviceId);
}
KV_webservice::IMeetingItem* CTQNConfInstanceMgrImpl::ReadMeetingItemFromFile(
    const Jvt::CStringW& path) {
  SINK_OR(nullptr);
  return sink_->ReadMeetingItemFromFile(path);
}
void CTQNConfInstanceMgrImpl::OnConfStatusReport(const ConfStatusRecord& status) {
  SINK_OR();
  sink_->OnConfStatusReport(status);
}
pt_media::IMediaAPIResponseHandler* CTQNConfInstanceMgrImpl::GetMediaAPIWorker() {
  SINK_OR(nullptr);
  return sink_->GetMediaAPIWorker();
}
void CTQNConfInstanceMgrImpl::OnDataProtectorPasswordSent() {
  SINK_OR();
  sink_->OnDataProtectorPasswordSent();
}
void CTQNConfInstanceMgrImpl::OnStartSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success,
                                                        uint64_t meetingNumber,
                                                        const Jvt::CStringW& password) {
  SINK_OR();
  sink_->OnStartSipVideoCallResult(requestId, success, meetingNumber, password);
}
void CTQNConfInstanceMgrImpl::OnJoinSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success) {
  SINK_OR();
  sink_->OnJoinSipVideoCallResult(requestId, success);
}
void CTQNConfInstanceMgrImpl::OnRealNameAuthInfo(const ConfRealNameAuthRecord& info) {
  SINK_OR();
  sink_->HandleIPCMessage_RealNameAuthInfo(info.isLogin, info.signUpUrl, info.bindPhoneUrl);
}
