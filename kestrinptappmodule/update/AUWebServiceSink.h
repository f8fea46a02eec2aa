// The update manager's own web-service sink: every result is dropped except the two it forwards
// to its manager. A finished download arrives twice, through the download-sink side and through
// SinkDownloadFileResult; the manager takes the first and has forgotten the request id by the
// second.
#pragma once

#include "kestrinptappmodule/update/AutoUpdateMgr.h"
#include "outside/websvc/webservice_sink.h"

class CTQNAUWebServiceSink final : public KV_webservice::IKVWebServiceSink,
                                   public KV_webservice::IKVDownloadResultSink {
 public:
  explicit CTQNAUWebServiceSink(CTQNAutoUpdataMgr* mgr) : mgr_(mgr) {}

  int SinkDownloadFileResult(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                             int32_t result) override;
  int SinkGetReleaseNote(const Jvt::CStringW& requestId, int32_t success,
                         const KV_webservice::ReleaseNoteRecord* record) override;
  void OnDownloadResult(const Jvt::CStringW& requestId, int result,
                        const Jvt::CStringW& localPath) override;

#define AU_EMPTY(...) override { return 0; }
  int SinkRefreshLoginNeeded() AU_EMPTY()
  int SinkEndPointUpdated(int32_t, const EndPointsRecord*) AU_EMPTY()
  int SinkUIEvent40(int32_t, int32_t) AU_EMPTY()
  int SinkUIEvent41(int32_t, int32_t) AU_EMPTY()
  int SinkUIEvent42(int32_t, int32_t) AU_EMPTY()
  int SinkUIEvent43(int32_t, int32_t) AU_EMPTY()
  int SinkLogin(KV_webservice::LoginResult*) AU_EMPTY()
  int SinkLogout(int32_t, int32_t) AU_EMPTY()
  int SinkReserved10(intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkReserved11(intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkListMeeting(const Jvt::CStringW&, int32_t, KV_webservice::IMeetingItem* const*, int32_t) AU_EMPTY()
  int SinkListCMR(const Jvt::CStringW&, int32_t, const std::vector<Jvt::MeetingHistoryItem*>*, int32_t) AU_EMPTY()
  int SinkSyncLocalRec2Web(const void*, int32_t) AU_EMPTY()
  int SinkDelLocalRecFrmWeb(const void*, int32_t) AU_EMPTY()
  int GetDeviceIdentity(Jvt::CStringW*, Jvt::CStringW*) AU_EMPTY()
  int SinkGetJoinMeetingURL(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) AU_EMPTY()
  int SinkScheduleMeeting(const Jvt::CStringW&, int32_t, const KV_webservice::MeetingWebResult*) AU_EMPTY()
  int SinkStartInstantMeeting(const Jvt::CStringW&, int32_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkPreScheduleMeeting(const Jvt::CStringW&, int32_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkReserved21(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkGetMeetingObject(const Jvt::CStringW&, int32_t, KV_webservice::IMeetingItem*) AU_EMPTY()
  int SinkReserved23(intptr_t, intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkReserved24(intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkCheckMeetingStatus(const Jvt::CStringW&, int32_t, intptr_t) AU_EMPTY()
  int SinkReserved26(intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkEditMeeting(const Jvt::CStringW&, int32_t, const KV_webservice::MeetingWebResult*) AU_EMPTY()
  int SinkReserved28(intptr_t, intptr_t) AU_EMPTY()
  int SinkGetAccountInfo(const Jvt::CStringW&, int32_t, const KV_webservice::IAccountInfo*) AU_EMPTY()
  int SinkDeleteMeeting(const Jvt::CStringW&, int32_t, int64_t) AU_EMPTY()
  int SinkReserved31(intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkReserved33(intptr_t, intptr_t) AU_EMPTY()
  int SinkQueryVersionResult(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                             const KV_webservice::VersionResultRecord*, int32_t) AU_EMPTY()
  int SinkReserved35(intptr_t, intptr_t) AU_EMPTY()
  int SinkSendClientLogs(const Jvt::CStringW&, int32_t) AU_EMPTY()
  int SinkReserved37(intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkSendFeedback(const Jvt::CStringW&, int32_t) AU_EMPTY()
  int SinkNotificationRegister(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) AU_EMPTY()
  int NotifyClientNeedForceUpdate() AU_EMPTY()
  int SinkFetchNOSCredential(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) AU_EMPTY()
  int Sink_GetMeetingInviteUrl(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) AU_EMPTY()
  int SinkReserved43(intptr_t, intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int PromptToInputUserNamePasswordForProxyServer(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) AU_EMPTY()
  int SinkRegisterPhoneNumber(const Jvt::CStringW&, int32_t, int32_t, const Jvt::CStringW&,
                              const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) AU_EMPTY()
  int SinkUnRegisterPhoneNumber(const Jvt::CStringW&, int32_t) AU_EMPTY()
  int SinkVerifyPhoneNumber(const Jvt::CStringW&, int32_t, const Jvt::CStringW&, const Jvt::CStringW&) AU_EMPTY()
  int SinkMatchPhoneNumbers(const Jvt::CStringW&, int32_t, const std::vector<Jvt::ABMatchEntry>&) AU_EMPTY()
  int SinkRefreshToken(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) AU_EMPTY()
  int SinkRevokeToken(const Jvt::CStringW&, int32_t) AU_EMPTY()
  int SinkReserved52(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkMessengerResult(const Jvt::CStringW&, int32_t,
                          const std::vector<KV_webservice::ContactSearchItem>&) AU_EMPTY()
  int OnModifiedPMI(const Jvt::CStringW&, int32_t, const KV_webservice::MeetingWebResult*) AU_EMPTY()
  int SinkUploadPicture(const KV_webservice::ISignedInAccount*, const Jvt::CStringW&, const Jvt::CStringW&, int32_t) AU_EMPTY()
  int SinkUpdateProfile(const KV_webservice::ISignedInAccount*, const Jvt::CStringW&, int32_t) AU_EMPTY()
  int SinkGetUserProfile(const Jvt::CStringW&, const KV_webservice::UserProfile*, int32_t) AU_EMPTY()
  int SinkRoomAccountTexts(int32_t, const Jvt::CStringW&, const Jvt::CStringW&) AU_EMPTY()
  int OrvaPresence_OnReportEvent(const Jvt::CStringW&, int32_t) AU_EMPTY()
  int OrvaPresence_OnGetSecurityCode(const Jvt::CStringW&, int32_t, const Jvt::CStringW&, const Jvt::CStringW&,
                                     const localshare_service::DirectShareEncryption*, int32_t) AU_EMPTY()
  int OrvaPresence_OnGetRoomAddr(const Jvt::CStringW&, int32_t, const Jvt::CStringW&, const Jvt::CStringW&,
                                 const Jvt::CStringW&, const localshare_service::DirectShareEncryption*) AU_EMPTY()
  int OrvaPresence_OnUpdateInfo(const Jvt::CStringW&, int32_t) AU_EMPTY()
  int SinkReserved66(intptr_t, intptr_t) AU_EMPTY()
  int SinkReserved67(intptr_t, intptr_t) AU_EMPTY()
  int OnBindPairingCode(const Jvt::CStringW&, int32_t) AU_EMPTY()
  int SinkReserved69(intptr_t, intptr_t) AU_EMPTY()
  int SinkReserved70(intptr_t, intptr_t, intptr_t) AU_EMPTY()
  int SinkPendingRequestResult(const Jvt::CStringW&, int32_t, intptr_t) AU_EMPTY()
#undef AU_EMPTY

 private:
  CTQNAutoUpdataMgr* mgr_;
};
