// A result sink of the web-service module that answers nothing and records the finished
// downloads it is told of, for tests of the module's deliveries (a test derives from it for
// the other places it records).
#pragma once

#include <string>
#include <vector>

#include "outside/websvc/webservice_sink.h"

namespace websvc_test {

class download_result_sink : public KV_webservice::IKVWebServiceSink {
 public:
  int SinkDownloadFileResult(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                             int32_t result) override {
    ids.push_back(Jvt::WideToUTF8(requestId.GetString()).GetString());
    paths.push_back(Jvt::WideToUTF8(localPath.GetString()).GetString());
    results.push_back(result);
    return 0;
  }
  std::vector<std::string> ids, paths;
  std::vector<int> results;

#define NULL_SINK_EMPTY(...) override { return 0; }
  int SinkGetReleaseNote(const Jvt::CStringW&, int32_t, const KV_webservice::ReleaseNoteRecord*) NULL_SINK_EMPTY()
  int SinkRefreshLoginNeeded() NULL_SINK_EMPTY()
  int SinkEndPointUpdated(int32_t, const EndPointsRecord*) NULL_SINK_EMPTY()
  int SinkUIEvent40(int32_t, int32_t) NULL_SINK_EMPTY()
  int SinkUIEvent41(int32_t, int32_t) NULL_SINK_EMPTY()
  int SinkUIEvent42(int32_t, int32_t) NULL_SINK_EMPTY()
  int SinkUIEvent43(int32_t, int32_t) NULL_SINK_EMPTY()
  int SinkLogin(KV_webservice::LoginResult*) NULL_SINK_EMPTY()
  int SinkLogout(int32_t, int32_t) NULL_SINK_EMPTY()
  int SinkReserved10(intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkReserved11(intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkListMeeting(const Jvt::CStringW&, int32_t, KV_webservice::IMeetingItem* const*, int32_t) NULL_SINK_EMPTY()
  int SinkListCMR(const Jvt::CStringW&, int32_t, const std::vector<Jvt::MeetingHistoryItem*>*, int32_t) NULL_SINK_EMPTY()
  int SinkSyncLocalRec2Web(const void*, int32_t) NULL_SINK_EMPTY()
  int SinkDelLocalRecFrmWeb(const void*, int32_t) NULL_SINK_EMPTY()
  int GetDeviceIdentity(Jvt::CStringW*, Jvt::CStringW*) NULL_SINK_EMPTY()
  int SinkGetJoinMeetingURL(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) NULL_SINK_EMPTY()
  int SinkScheduleMeeting(const Jvt::CStringW&, int32_t, const KV_webservice::MeetingWebResult*) NULL_SINK_EMPTY()
  int SinkStartInstantMeeting(const Jvt::CStringW&, int32_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkPreScheduleMeeting(const Jvt::CStringW&, int32_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkReserved21(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkGetMeetingObject(const Jvt::CStringW&, int32_t, KV_webservice::IMeetingItem*) NULL_SINK_EMPTY()
  int SinkReserved23(intptr_t, intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkReserved24(intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkCheckMeetingStatus(const Jvt::CStringW&, int32_t, intptr_t) NULL_SINK_EMPTY()
  int SinkReserved26(intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkEditMeeting(const Jvt::CStringW&, int32_t, const KV_webservice::MeetingWebResult*) NULL_SINK_EMPTY()
  int SinkReserved28(intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkGetAccountInfo(const Jvt::CStringW&, int32_t, const KV_webservice::IAccountInfo*) NULL_SINK_EMPTY()
  int SinkDeleteMeeting(const Jvt::CStringW&, int32_t, int64_t) NULL_SINK_EMPTY()
  int SinkReserved31(intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkReserved33(intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkQueryVersionResult(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                             const KV_webservice::VersionResultRecord*, int32_t) NULL_SINK_EMPTY()
  int SinkReserved35(intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkSendClientLogs(const Jvt::CStringW&, int32_t) NULL_SINK_EMPTY()
  int SinkReserved37(intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkSendFeedback(const Jvt::CStringW&, int32_t) NULL_SINK_EMPTY()
  int SinkNotificationRegister(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) NULL_SINK_EMPTY()
  int NotifyClientNeedForceUpdate() NULL_SINK_EMPTY()
  int SinkFetchNOSCredential(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) NULL_SINK_EMPTY()
  int Sink_GetMeetingInviteUrl(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) NULL_SINK_EMPTY()
  int SinkReserved43(intptr_t, intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int PromptToInputUserNamePasswordForProxyServer(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) NULL_SINK_EMPTY()
  int SinkRegisterPhoneNumber(const Jvt::CStringW&, int32_t, int32_t, const Jvt::CStringW&,
                              const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) NULL_SINK_EMPTY()
  int SinkUnRegisterPhoneNumber(const Jvt::CStringW&, int32_t) NULL_SINK_EMPTY()
  int SinkVerifyPhoneNumber(const Jvt::CStringW&, int32_t, const Jvt::CStringW&, const Jvt::CStringW&) NULL_SINK_EMPTY()
  int SinkMatchPhoneNumbers(const Jvt::CStringW&, int32_t, const std::vector<Jvt::ABMatchEntry>&) NULL_SINK_EMPTY()
  int SinkRefreshToken(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) NULL_SINK_EMPTY()
  int SinkRevokeToken(const Jvt::CStringW&, int32_t) NULL_SINK_EMPTY()
  int SinkReserved52(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkMessengerResult(const Jvt::CStringW&, int32_t,
                          const std::vector<KV_webservice::ContactSearchItem>&) NULL_SINK_EMPTY()
  int OnModifiedPMI(const Jvt::CStringW&, int32_t, const KV_webservice::MeetingWebResult*) NULL_SINK_EMPTY()
  int SinkUploadPicture(const KV_webservice::ISignedInAccount*, const Jvt::CStringW&, const Jvt::CStringW&, int32_t) NULL_SINK_EMPTY()
  int SinkUpdateProfile(const KV_webservice::ISignedInAccount*, const Jvt::CStringW&, int32_t) NULL_SINK_EMPTY()
  int SinkGetUserProfile(const Jvt::CStringW&, const KV_webservice::UserProfile*, int32_t) NULL_SINK_EMPTY()
  int SinkRoomAccountTexts(int32_t, const Jvt::CStringW&, const Jvt::CStringW&) NULL_SINK_EMPTY()
  int OrvaPresence_OnReportEvent(const Jvt::CStringW&, int32_t) NULL_SINK_EMPTY()
  int OrvaPresence_OnGetSecurityCode(const Jvt::CStringW&, int32_t, const Jvt::CStringW&, const Jvt::CStringW&,
                                     const localshare_service::DirectShareEncryption*, int32_t) NULL_SINK_EMPTY()
  int OrvaPresence_OnGetRoomAddr(const Jvt::CStringW&, int32_t, const Jvt::CStringW&, const Jvt::CStringW&,
                                 const Jvt::CStringW&, const localshare_service::DirectShareEncryption*) NULL_SINK_EMPTY()
  int OrvaPresence_OnUpdateInfo(const Jvt::CStringW&, int32_t) NULL_SINK_EMPTY()
  int SinkReserved66(intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkReserved67(intptr_t, intptr_t) NULL_SINK_EMPTY()
  int OnBindPairingCode(const Jvt::CStringW&, int32_t) NULL_SINK_EMPTY()
  int SinkReserved69(intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkReserved70(intptr_t, intptr_t, intptr_t) NULL_SINK_EMPTY()
  int SinkPendingRequestResult(const Jvt::CStringW&, int32_t, intptr_t) NULL_SINK_EMPTY()
#undef NULL_SINK_EMPTY
};

}  // namespace websvc_test
