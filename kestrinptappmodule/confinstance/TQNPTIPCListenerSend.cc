// The module's messages to the meeting process.
#include <vector>

#include "kestrinptappmodule/confinstance/ConfAppRecordItem.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/message_queue.h"
#include "outside/websvc/kv_webservice.h"

namespace {

using namespace Jvt::Archive;

std::string Length(size_t n) { return "<" + std::to_string(n) + " chars>"; }

}  // namespace

int CTQNPTIPCListener::SendPrepareSettingMessage(uint32_t param, uint32_t tab) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendPrepareSettingMessage] Dest PID:" << processId_
             << " Param:" << param << " Tab:" << tab;
  CKVMBMessage_NotifyStartSetting m;
  m.Set_Param(param);
  m.Set_Tab(tab);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendConfAppSelectedMessage(const Jvt::CStringW& configFile,
                                                  uint32_t reason) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendConfAppSelectedMessage] Dest PID:" << processId_
             << " Reason:" << reason << " ConfigFile:" << configFile;
  CKVMBMessage_NotifyConfSelected m;
  m.Set_Reason(reason);
  m.Set_ConfigFile(configFile);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendActivateConference(const Jvt::CStringW& reason) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendActivateConference] Dest PID:" << processId_
             << " Reason:" << reason;
  CKVMBMessage_NotifyActivateConf m;
  m.Set_Reason(reason);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendLeaveConferenceMessage(const Jvt::CStringW& reason) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendLeaveConferenceMessage] Dest PID:" << processId_
             << " Reason:" << reason;
  CKVMBMessage_NotifyLeaveConf m;
  m.Set_Reason(reason);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendInvitationSentMessage(const Jvt::CStringA& xml) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendInvitationSentMessage] Dest PID:" << processId_
             << " XML:" << xml;
  CKVMBMessage_NotifyInvitationSent m;
  m.Set_XMLInvitation(xml);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendUpdateKeyValueMessage(const Jvt::CStringW& key,
                                                 const Jvt::CStringW& value) {
  if (IsSecretKeyValue(key, value)) {
    JVT_LOG(1) << "[CTQNPTIPCListener::SendUpdateKeyValueMessage] Dest PID:" << processId_
               << " Key:" << key << " Value:" << Length(value.GetLength());
  } else {
    JVT_LOG(1) << "[CTQNPTIPCListener::SendUpdateKeyValueMessage] Dest PID:" << processId_
               << " Key:" << key << " Value:" << value;
  }
  CKVMBMessage_UpdateKeyValueInfo m;
  m.Set_Key(key);
  m.Set_Value(value);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::UpdateAccountInfo(const ConfPTLoginInfoRecord& account) {
  JVT_LOG(1) << "[CTQNPTIPCListener::UpdateAccountInfo] Dest PID:" << processId_
             << " UpdateType:" << account.updateType << " UserOption:" << account.userOption
             << " HasOrvaIM:" << account.hasOrvaIM
             << " ClientCred:" << Length(account.clientCredential.GetLength())
             << " profile:" << Length(account.b64UserProfile.GetLength());
  CKVMBMessage_NotifyPTLoginInfo m;
  m.Set_UpdateType(account.updateType);
  m.Set_UserOption(account.userOption);
  m.Set_HasOrvaIM(account.hasOrvaIM);
  if (account.hasCredential != 0) m.Set_ClientCred(account.clientCredential);
  if (!account.b64UserProfile.IsEmpty()) m.Set_B64PBUserProfile(account.b64UserProfile);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendDeviceReadyMessage(const Jvt::CStringW& param) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendDeviceReadyMessage] Dest PID:" << processId_
             << " Param:" << param;
  CKVMBMessage_NotifyDeviceReady m;
  m.Set_Param(param);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendUserInputProxyAuthMessage(const Jvt::CStringW& server, uint32_t port,
                                                     const Jvt::CStringW& userName,
                                                     const Jvt::CStringW& password,
                                                     uint32_t value) {
  CKVMBMessage_NotifyUserInputProxyAuth m;
  m.Set_TheProxyType(1);
  m.Set_Server(server);
  m.Set_Port(port);
  m.Set_UserName(userName);
  m.Set_Password(password);
  m.Set_Reserved(value);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendUpdateLaunchConfParamMessage(const Jvt::CStringA& base64) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendUpdateLaunchConfParamMessage] Dest PID:" << processId_
             << " size:" << base64.GetLength();
  CKVMBMessage_UpdateLaunchConfParam m;
  m.Set_B64String(base64);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendInviteCallOutUserMessage(const Jvt::CStringW& number,
                                                    const Jvt::CStringW& name, int32_t useDTMF,
                                                    int32_t noDialTone) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendInviteCallOutUserMessage] Dest PID:" << processId_
             << " Number:" << number << " Name:" << name << " DTMF:" << useDTMF
             << " NoDialTone:" << noDialTone;
  CKVMBMessage_StartCallOutInfo m;
  m.Set_Calloutnumber(number);
  m.Set_Username(name);
  m.Set_bNoDialTone(noDialTone);
  m.Set_bUseDTMF(useDTMF);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendInviteWinStatusMessage(uint32_t window, uint32_t msgType,
                                                  uint32_t wParam, uint32_t lParam) {
  CKVMBMessage_InviteWinStatus m;
  m.Set_hWndInvite(window);
  m.Set_nMsgType(msgType);
  m.Set_wParam(wParam);
  m.Set_lParam(lParam);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendInviteRoomSystemResultMessage(int32_t result, const Jvt::CStringW& name,
                                                         const Jvt::CStringW& ip,
                                                         const Jvt::CStringW& e164,
                                                         uint32_t type, uint32_t encryption) {
  CKVMBMessage_InviteRoomSystemResult m;
  m.Set_result(result);
  m.Set_devName(name);
  m.Set_devIP(ip);
  m.Set_devE164Num(e164);
  m.Set_devType(type);
  m.Set_devEncryption(encryption);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendCustomMessage(uint32_t code, const uint8_t* bytes, uint32_t length) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendCustomMessage] size:" << length;
  if (webService_ == nullptr) {
    Jvt::IJvtMQService* service = JvtMQ_GetService();
    Jvt::IJvtMessageQueueClient* module =
        service != nullptr ? service->QueryModule(KV_webservice::kWebServiceModuleId) : nullptr;
    if (module == nullptr) return 0;
    webService_ = static_cast<KV_webservice::IKVWebServiceAPI*>(
        module->QueryInterfaceByClassID(KV_webservice::kWebServiceClassId));
    if (webService_ == nullptr) return 0;
  }
  if (bytes == nullptr && length != 0) return 0;
  std::vector<uint8_t> payload(4 + static_cast<size_t>(length));
  payload[0] = static_cast<uint8_t>(code);
  payload[1] = static_cast<uint8_t>(code >> 8);
  payload[2] = static_cast<uint8_t>(code >> 16);
  payload[3] = static_cast<uint8_t>(code >> 24);
  for (uint32_t i = 0; i < length; ++i) payload[4 + i] = bytes[i];
  return Send(Jvt::JvtMQ_Msg::Create(tqn_ipc::kMsgCustom, payload.data(), payload.size()));
}

int CTQNPTIPCListener::SendMeetingImageDownloadedMessage(const Jvt::CStringW& url,
                                                         const Jvt::CStringW& path) {
  CKVMBMessage_NotifyMeetingImageDownloaded m;
  m.Set_url(url);
  m.Set_path(path);
  m.Set_userData(1);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendOpenDialPadMsgToMeeting(uint32_t userId) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendOpenDialPadMsgToMeeting] Dest PID:" << processId_
             << " Param:" << userId;
  CKVMBMessage_NotifyOpenDialPad m;
  m.Set_Param(userId);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendStartAppShareMessage(const Jvt::CStringW& app,
                                                const Jvt::CStringW& previewUrl,
                                                int32_t fromDeepLink, const Jvt::CStringW& vendor,
                                                const Jvt::CStringW& vendorUrl) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendStartAppShareMessage] Dest PID:" << processId_
             << " App:" << app << " PreviewUrl:" << previewUrl << " FromDeepLink:" << fromDeepLink
             << " Vendor:" << vendor << " VendorUrl:" << vendorUrl;
  CKVMBMessage_NotifyStartAppShare m;
  m.Set_App(app);
  m.Set_PreviewUrl(previewUrl);
  m.Set_Vendor(vendor);
  m.Set_VendorUrl(vendorUrl);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendShareFileInMeetingChatMessage(const ThirdPartyFileInfo& file) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendShareFileInMeetingChatMessage] Dest PID:" << processId_
             << " fileName:" << file.fileName << " fileId:" << file.fileId;
  CKVMBMessage_NotifyShareFileInMeetingChat m;
  m.Set_previewUrl(file.previewUrl);
  m.Set_downloadUrl(file.downloadUrl);
  m.Set_fileName(file.fileName);
  m.Set_thumbnailUrl(file.thumbnailUrl);
  m.Set_fileSize(file.fileSize);
  m.Set_fileId(file.fileId);
  m.Set_type(file.type);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendSaveFileInMeetingChatMessage(const Jvt::CStringW& result) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendSaveFileInMeetingChatMessage] Dest PID:" << processId_
             << " result:" << result;
  CKVMBMessage_NotifySaveFileInMeetingChat m;
  m.Set_result(result);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::SendBandWidthUpdateMsgToMeeting(const Jvt::CStringA& info) {
  JVT_LOG(1) << "[CTQNPTIPCListener::SendBandWidthUpdateMsgToMeeting] Dest PID:" << processId_
             << " info:" << info;
  CKVMBMessage_NotifyBandwidthLimitUpdate m;
  m.Set_BandwidthInfo(info);
  return Send(m.FlatternToMsg());
}

int CTQNPTIPCListener::VTLS_ConfirmAcceptCertItem(const ConfVTLSConfirmRecord& cert,
                                                  int32_t accept, int32_t remember) {
  CKVMBMessage_VTLSConfirm m;
  m.Set_cert_SN(cert.serialNumber);
  m.Set_cert_FP(cert.fingerprint);
  m.Set_cert_CAFP(cert.caFingerprint);
  m.Set_cert_DNS(cert.dnsName);
  m.Set_cert_ISSUER(cert.issuer);
  m.Set_requestID(cert.requestId);
  m.Set_moreData(cert.moreData);
  m.Set_Accept(accept);
  m.Set_Remember(remember);
  if (Send(m.FlatternToMsg()) == 0) return 0;
  JVT_LOG(1) << "[CTQNPTIPCListener::VTLS_ConfirmAcceptCertItem] Successfully send message.";
  return 1;
}

int CTQNPTIPCListener::ProcessMediaAPIRequest(const ConfMediaAPIRequestRecord& request,
                                              const Jvt::CStringA& requestId) {
  CKVMBMessage_MediaAPIRequest m;
  m.Set_requestID(requestId);
  m.Set_req_type(request.type);
  m.Set_timeout_seconds(request.timeoutSeconds);
  m.Set_mode(request.mode);
  m.Set_check_audio_device(request.checkAudioDevice);
  if (Send(m.FlatternToMsg()) == 0) return 0;
  JVT_LOG(1) << "[CTQNPTIPCListener::ProcessMediaAPIRequest] Successfully send message.";
  return 1;
}

int CTQNPTIPCListener::SendNetworkSwitchMessage(uint32_t state, const Jvt::CStringA& adapterName) {
  CKVMBMessage_NotifyNetworkSwitch m;
  m.Set_NetworkState(state);
  m.Set_AdapterName(adapterName);
  if (Send(m.FlatternToMsg()) == 0) return 0;
  JVT_LOG(1) << "[CTQNPTIPCListener::SendNetworkSwitchMessage] Successfully send, state:"
             << state;
  return 1;
}
