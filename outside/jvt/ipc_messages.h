// The message classes of the meeting-process IPC channel. Each class has its archive name (the
// class name), its default type id, typed fields with Get_/Set_ accessors named after them,
// and reads and writes itself in the host archive form (typed fields in order; see
// message_queue.h). Both ends of a channel are this library, so every field is always written;
// a field the sender did not set crosses as its empty or zero value.
//
// Ids without a class: the keep-alive (kMsgKeepAlive, no payload) and the custom message
// (kMsgCustom: a 32-bit little-endian code, then any bytes).
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_queue.h"

namespace tqn_ipc {

constexpr uint32_t kMsgIGotIt = 10007;
constexpr uint32_t kMsgKeepAlive = 10023;
constexpr uint32_t kMsgCustom = 10055;
constexpr uint32_t kMsgPolicyUpdated = 30010;
constexpr uint32_t kMsgInitUserPolicySettings = 30011;
// Ids of ours for the two classes that go by their class default.
constexpr uint32_t kMsgMediaAPIRequest = 40101;
constexpr uint32_t kMsgNotifyNetworkSwitch = 40102;

}  // namespace tqn_ipc

namespace Jvt::Archive {

// The fields of each class, in their order on the wire: X(type, name).
#define TQN_IPC_F_NotifyConfStart(X) X(uint32_t, ProcessID) X(::Jvt::CStringA, ProcessName) X(::Jvt::CStringA, RecoveryCommand)
#define TQN_IPC_F_NotifyConfStop(X) X(uint32_t, ProcessID) X(::Jvt::CStringA, ProcessName)
#define TQN_IPC_F_NotifyInviteFBBuddy(X) \
  X(::Jvt::CStringW, MeetingID) X(int64_t, MeetingNumber) X(uint32_t, parentWnd) X(uint32_t, TabOrder)
#define TQN_IPC_F_NotifyConferenceStatus(X) X(::Jvt::CStringW, MeetingID) X(int64_t, MeetingNumber) X(uint32_t, status)
#define TQN_IPC_F_NotifyCallCommand(X) X(::Jvt::CStringW, MeetingID) X(uint32_t, cmd)
#define TQN_IPC_F_NotifyConfPListChanged(X) \
  X(::Jvt::CStringW, MeetingID) X(uint32_t, cmd) X(::Jvt::CStringW, userFBID) X(::Jvt::CStringW, userDeviceID) X(::Jvt::CStringW, userScreenName)
#define TQN_IPC_F_NotifyStartSetting(X) X(uint32_t, Param) X(uint32_t, Tab)
#define TQN_IPC_F_NotifyEndSetting(X) X(uint32_t, Param)
#define TQN_IPC_F_AddClientLog(X) \
  X(uint32_t, Action) X(::Jvt::CStringW, P1) X(::Jvt::CStringW, P2) X(::Jvt::CStringW, P3) X(::Jvt::CStringW, P4) X(int64_t, Option)
#define TQN_IPC_F_ConfirmConfLeave(X) X(::Jvt::CStringW, Reason) X(int32_t, Leave) X(uint32_t, ErrCode)
#define TQN_IPC_F_UpdateKeyValueInfo(X) X(::Jvt::CStringW, Key) X(::Jvt::CStringW, Value)
#define TQN_IPC_F_NotifyStartLogin(X) X(::Jvt::CStringW, MeetingID) X(::Jvt::CStringW, Password) X(::Jvt::CStringW, Reason)
#define TQN_IPC_F_PromptProxyAuth(X) \
  X(uint32_t, TheProxyType) X(::Jvt::CStringW, Server) X(uint32_t, Port) X(::Jvt::CStringW, Description)
#define TQN_IPC_F_NotifyReceivedSelectMe(X) X(::Jvt::CStringW, Ack)
#define TQN_IPC_F_NotifyStartRecording(X) X(int64_t, MeetingNo) X(::Jvt::CStringW, MeetingTopic) X(::Jvt::CStringW, Path)
#define TQN_IPC_F_NotifyUpgradeAccount(X) X(::Jvt::CStringW, Parameter)
#define TQN_IPC_F_NotifyJoinFailForForceUpdate(X) X(int64_t, MeetingNo) X(::Jvt::CStringW, Password)
#define TQN_IPC_F_NotifyClaimHost(X) X(int32_t, HostSnsType)
#define TQN_IPC_F_UpdateLaunchConfParam(X) X(::Jvt::CStringA, B64String)
#define TQN_IPC_F_OpenInviteRoomSystemCalloutTab(X)                                                 \
  X(::Jvt::CStringW, MeetingID) X(int64_t, MeetingNumber) X(int64_t, parentWnd) X(::Jvt::CStringW, devName)      \
  X(::Jvt::CStringW, devIP) X(::Jvt::CStringW, devE164Num) X(uint32_t, devType) X(uint32_t, devEncryption)
#define TQN_IPC_F_OpenLoginPanelForGuest(X) X(::Jvt::CStringW, SSOVanityUrl)
#define TQN_IPC_F_UserUploadPicture(X) X(::Jvt::CStringW, PicPath)
#define TQN_IPC_F_UserUpdateName(X) X(::Jvt::CStringW, FirstName) X(::Jvt::CStringW, LastName)
#define TQN_IPC_F_NotifySaveChat(X) X(int64_t, MeetingNo) X(::Jvt::CStringW, MeetingTopic) X(::Jvt::CStringW, Path)
#define TQN_IPC_F_MediaAPIResponse(X) \
  X(::Jvt::CStringA, requestID) X(uint32_t, response_code) X(::Jvt::CStringA, response_data) X(int32_t, in_meeting)
#define TQN_IPC_F_RealNameAuthInfo(X) X(int32_t, IsLogin) X(::Jvt::CStringW, SignUpURL) X(::Jvt::CStringW, BindPhoneURL)
#define TQN_IPC_F_NotifyOpenUrlWithAuth(X) X(::Jvt::CStringW, Url)
#define TQN_IPC_F_VTLSPrompt(X)                                                                     \
  X(::Jvt::CStringA, cert_SN) X(::Jvt::CStringA, cert_FP) X(::Jvt::CStringA, cert_CAFP) X(::Jvt::CStringA, cert_DNS)            \
  X(::Jvt::CStringA, cert_ISSUER) X(::Jvt::CStringA, cert_SUBJECT) X(::Jvt::CStringA, requestID)
#define TQN_IPC_F_Assistant_Audio_Configure_Request(X) X(::Jvt::CStringA, jsonValue)
#define TQN_IPC_F_NotifyConfSelected(X) X(uint32_t, Reason) X(::Jvt::CStringW, ConfigFile)
#define TQN_IPC_F_NotifyActivateConf(X) X(::Jvt::CStringW, Reason)
#define TQN_IPC_F_NotifyLeaveConf(X) X(::Jvt::CStringW, Reason)
#define TQN_IPC_F_NotifyInvitationSent(X) X(::Jvt::CStringA, XMLInvitation)
#define TQN_IPC_F_NotifyPTLoginInfo(X) \
  X(uint32_t, UpdateType) X(int64_t, UserOption) X(int32_t, HasOrvaIM) X(::Jvt::CStringW, ClientCred) X(::Jvt::CStringA, B64PBUserProfile)
#define TQN_IPC_F_NotifyDeviceReady(X) X(::Jvt::CStringW, Param)
#define TQN_IPC_F_NotifyUserInputProxyAuth(X)                                                       \
  X(uint32_t, TheProxyType) X(::Jvt::CStringW, Server) X(uint32_t, Port) X(::Jvt::CStringW, UserName)             \
  X(::Jvt::CStringW, Password) X(uint32_t, Reserved)
#define TQN_IPC_F_StartCallOutInfo(X) \
  X(::Jvt::CStringW, Calloutnumber) X(::Jvt::CStringW, Username) X(int32_t, bNoDialTone) X(int32_t, bUseDTMF)
#define TQN_IPC_F_InviteWinStatus(X) X(uint32_t, hWndInvite) X(uint32_t, nMsgType) X(uint32_t, wParam) X(uint32_t, lParam)
#define TQN_IPC_F_InviteRoomSystemResult(X)                                                         \
  X(int32_t, result) X(::Jvt::CStringW, devName) X(::Jvt::CStringW, devIP) X(::Jvt::CStringW, devE164Num)                \
  X(uint32_t, devType) X(uint32_t, devEncryption)
#define TQN_IPC_F_NotifyMeetingImageDownloaded(X) X(::Jvt::CStringW, url) X(::Jvt::CStringW, path) X(uint32_t, userData)
#define TQN_IPC_F_NotifyOpenDialPad(X) X(uint32_t, Param)
#define TQN_IPC_F_NotifyStartAppShare(X) X(::Jvt::CStringW, App) X(::Jvt::CStringW, PreviewUrl) X(::Jvt::CStringW, Vendor) X(::Jvt::CStringW, VendorUrl)
#define TQN_IPC_F_NotifyShareFileInMeetingChat(X)                                                   \
  X(::Jvt::CStringW, previewUrl) X(::Jvt::CStringW, downloadUrl) X(::Jvt::CStringW, fileName) X(::Jvt::CStringW, thumbnailUrl)  \
  X(::Jvt::CStringW, fileSize) X(::Jvt::CStringW, fileId) X(::Jvt::CStringW, type)
#define TQN_IPC_F_NotifySaveFileInMeetingChat(X) X(::Jvt::CStringW, result)
#define TQN_IPC_F_NotifyBandwidthLimitUpdate(X) X(::Jvt::CStringA, BandwidthInfo)
#define TQN_IPC_F_VTLSConfirm(X)                                                                    \
  X(::Jvt::CStringA, cert_SN) X(::Jvt::CStringA, cert_FP) X(::Jvt::CStringA, cert_CAFP) X(::Jvt::CStringA, cert_DNS)            \
  X(::Jvt::CStringA, cert_ISSUER) X(::Jvt::CStringA, requestID) X(::Jvt::CStringA, moreData) X(int32_t, Accept)          \
  X(int32_t, Remember)
#define TQN_IPC_F_MediaAPIRequest(X)                                                                \
  X(::Jvt::CStringA, requestID) X(uint32_t, req_type) X(uint32_t, timeout_seconds) X(uint32_t, mode)       \
  X(int32_t, check_audio_device)
#define TQN_IPC_F_NotifyNetworkSwitch(X) X(uint32_t, NetworkState) X(::Jvt::CStringA, AdapterName)

// Every class with fields: X(short name, default id). CKVMBMessage_IGotIt (10007) has none.
#define TQN_IPC_MESSAGE_CLASSES(X)                                                                  \
  X(NotifyConfStart, 10008) X(NotifyConfStop, 10009) X(NotifyInviteFBBuddy, 10010)                  \
  X(NotifyConferenceStatus, 10011) X(NotifyCallCommand, 10014) X(NotifyConfPListChanged, 10016)     \
  X(NotifyStartSetting, 10017) X(NotifyEndSetting, 10018) X(NotifyConfSelected, 10020)              \
  X(NotifyActivateConf, 10021) X(NotifyLeaveConf, 10022) X(AddClientLog, 10024)                     \
  X(NotifyInvitationSent, 10025) X(ConfirmConfLeave, 10026) X(UpdateKeyValueInfo, 10027)            \
  X(NotifyPTLoginInfo, 10028) X(NotifyDeviceReady, 10029) X(NotifyStartLogin, 10030)                \
  X(PromptProxyAuth, 10031) X(NotifyUserInputProxyAuth, 10032) X(NotifyReceivedSelectMe, 10033)    \
  X(NotifyStartRecording, 10034) X(NotifyUpgradeAccount, 10035)                                     \
  X(NotifyJoinFailForForceUpdate, 10036) X(NotifyClaimHost, 10037) X(UpdateLaunchConfParam, 10038)  \
  X(StartCallOutInfo, 10039) X(InviteWinStatus, 10040) X(InviteRoomSystemResult, 10041)             \
  X(OpenInviteRoomSystemCalloutTab, 10042) X(OpenLoginPanelForGuest, 10043)                         \
  X(UserUploadPicture, 10050) X(UserUpdateName, 10051) X(NotifySaveChat, 10054)                     \
  X(NotifyMeetingImageDownloaded, 10056) X(MediaAPIResponse, 10058) X(NotifyOpenDialPad, 10060)     \
  X(NotifyStartAppShare, 10061) X(NotifyShareFileInMeetingChat, 10062)                              \
  X(NotifySaveFileInMeetingChat, 10063) X(NotifyBandwidthLimitUpdate, 10064)                        \
  X(RealNameAuthInfo, 10066) X(NotifyOpenUrlWithAuth, 10081) X(VTLSPrompt, 30001)                   \
  X(VTLSConfirm, 30002) X(Assistant_Audio_Configure_Request, 40031)                                 \
  X(MediaAPIRequest, tqn_ipc::kMsgMediaAPIRequest) X(NotifyNetworkSwitch, tqn_ipc::kMsgNotifyNetworkSwitch)

#define TQN_IPC_FIELD_MEMBER_(T, N) T m_##N{};
#define TQN_IPC_FIELD_ACCESS_(T, N) \
  const T& Get_##N() const { return m_##N; } \
  void Set_##N(const T& v) { m_##N = v; }
#define TQN_IPC_FIELD_WRITE_(T, N) ar.Write(m_##N);
#define TQN_IPC_FIELD_READ_(T, N) &&ar.Read(&m_##N)

#define TQN_IPC_DECLARE_CLASS_(Short, Id)                                                          \
  class CKVMBMessage_##Short : public IJvtArchiveObj {                                             \
   public:                                                                                         \
    static constexpr uint32_t kClassID = Id;                                                       \
    static constexpr const char* kArchiveName = "CKVMBMessage_" #Short;                            \
    uint32_t GetClassID() const override { return kClassID; }                                      \
    const char* GetArchiveName() const { return kArchiveName; }                                    \
    void WriteFields(CJvtArchiveObjHelper& ar) const override { TQN_IPC_F_##Short(TQN_IPC_FIELD_WRITE_) } \
    bool ReadFields(CJvtArchiveObjHelper& ar) override { return true TQN_IPC_F_##Short(TQN_IPC_FIELD_READ_); } \
    /* type_id -1: the class's default id. Null when it cannot be flattened. */                     \
    JvtMQ_Msg* FlatternToMsg(int64_t type_id = -1) const { return Archive::FlatternToMsg(*this, type_id); } \
    /* Non-zero when the message is of this class and every field parsed, nothing left over. */    \
    int ParseMsg(const JvtMQ_Msg* msg) { return ParseMsgInto(msg, *this); }                        \
    TQN_IPC_F_##Short(TQN_IPC_FIELD_ACCESS_)                                                      \
   private:                                                                                        \
    TQN_IPC_F_##Short(TQN_IPC_FIELD_MEMBER_)                                                      \
  };

TQN_IPC_MESSAGE_CLASSES(TQN_IPC_DECLARE_CLASS_)

class CKVMBMessage_IGotIt : public JvtMessageTemplate_0<tqn_ipc::kMsgIGotIt> {
 public:
  static constexpr const char* kArchiveName = "CKVMBMessage_IGotIt";
  const char* GetArchiveName() const { return kArchiveName; }
  JvtMQ_Msg* FlatternToMsg(int64_t type_id = -1) const { return Archive::FlatternToMsg(*this, type_id); }
};

}  // namespace Jvt::Archive
