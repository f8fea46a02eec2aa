// What the meeting process's IPC listener hands to its meeting instance: one operation per
// received message, the values already converted (8-bit texts widened). Called on the UI thread.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "outside/jvt/jvt_string.h"

namespace pt_media {
class IMediaAPIResponseHandler;
}  // namespace pt_media

class ITQNPTIPCMessageHandler {
 public:
  virtual void HandleIPCMessage_ConfStart(uint32_t processId, const Jvt::CStringW& processName,
                                          const Jvt::CStringW& recoveryCommand) = 0;
  virtual void HandleIPCMessage_ConfStop(uint32_t processId,
                                         const Jvt::CStringW& processName) = 0;
  virtual void HandleIPCMessage_GetBuddyList(const Jvt::CStringW& meetingId,
                                             int64_t meetingNumber, uint32_t parentWnd,
                                             uint32_t tabOrder) = 0;
  virtual void HandleIPCMessage_OpenInviteRoomSystemCalloutTab(
      const Jvt::CStringW& meetingId, int64_t meetingNumber, uint32_t parentWnd,
      const ConfRoomDeviceRecord& device) = 0;
  virtual void HandleIPCMessage_ConfStatus(const Jvt::CStringW& meetingId, int64_t meetingNumber,
                                           uint32_t status) = 0;
  virtual void HandleIPCMessage_CallCommand(const Jvt::CStringW& meetingId, uint32_t cmd) = 0;
  virtual void HandleIPCMessage_ConfPListChanged(const Jvt::CStringW& meetingId, uint32_t cmd,
                                                 const Jvt::CStringW& userFBID,
                                                 const Jvt::CStringW& userDeviceID,
                                                 const Jvt::CStringW& screenName) = 0;
  virtual void HandleIPCMessage_StartSetting(uint32_t param) = 0;
  virtual void HandleIPCMessage_EndSetting(uint32_t param) = 0;
  virtual void OnIPCMessageProcessed(const Jvt::CStringW& a, const Jvt::CStringW& b) = 0;
  virtual void HandleIPCMessage_UpdateKeyValueInfo(const Jvt::CStringW& key,
                                                   const Jvt::CStringW& value) = 0;
  virtual void HandleIPCMessage_AddClientLog(const ConfClientLogRecord& log) = 0;
  virtual void HandleIPCMessage_ConfirmConfLeave(const Jvt::CStringW& reason, int32_t leave,
                                                 uint32_t errCode) = 0;
  virtual void HandleIPCMessage_None() = 0;
  virtual void HandleIPCMessage_NotifyStartLogin(const Jvt::CStringW& reason,
                                                 const Jvt::CStringW& meetingId,
                                                 const Jvt::CStringW& password) = 0;
  virtual void HandleIPCMessage_PromptProxyAuth(uint32_t proxyType, const Jvt::CStringW& server,
                                                uint32_t port,
                                                const Jvt::CStringW& description) = 0;
  virtual void HandleIPCMessage_AckSelectApp(const Jvt::CStringW& ack) = 0;
  virtual void HandleIPCMessage_StartRecording(int64_t meetingNumber, const Jvt::CStringW& topic,
                                               const Jvt::CStringW& path) = 0;
  virtual void HandleIPCMessage_SaveChat(int64_t meetingNumber, const Jvt::CStringW& topic,
                                         const Jvt::CStringW& path) = 0;
  virtual void HandleIPCMessage_UpgradeAccount(const Jvt::CStringW& parameter) = 0;
  virtual void HandleIPCMessage_OpenUrlWithAuth(const Jvt::CStringW& url) = 0;
  virtual void HandleIPCMessage_JoinFailForForceUpdate(int64_t meetingNumber,
                                                       const Jvt::CStringW& password) = 0;
  virtual void HandleIPCMessage_ClaimHost(int32_t hostSnsType) = 0;
  virtual void HandleIPCMessage_UpdateLaunchConfParam(const Jvt::CStringA& base64) = 0;
  virtual void HandleIPCMessage_UploadPicture(const Jvt::CStringW& path) = 0;
  virtual void HandleIPCMessage_UpdateUserName(const Jvt::CStringW& firstName,
                                               const Jvt::CStringW& lastName) = 0;
  // payload is null (and length 0) when the message held only its code.
  virtual void HandleIPCMessage_Custom(uint32_t code, const uint8_t* payload,
                                       uint32_t length) = 0;
  virtual void HandleIPCMessage_VTLSPrompt(const ConfVTLSCertRecord& cert) = 0;
  virtual void HandleIPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW& ssoVanityUrl) = 0;
  virtual void HandleIPCMessage_AudioConfigure(const Jvt::CStringA& json) = 0;
  virtual pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() = 0;
  virtual void HandleIPCMessage_RealNameAuthInfo(const ConfRealNameAuthRecord& info) = 0;

 protected:
  ~ITQNPTIPCMessageHandler() = default;
};
