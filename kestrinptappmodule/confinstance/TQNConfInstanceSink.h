// What a meeting instance reports to its manager, which implements this interface. Every call
// is skipped while an instance has no sink.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "outside/jvt/jvt_string.h"

class CTQNConfInstance;
struct BuddyInvitationRecord;
namespace KV_webservice {
class ILaunchConfParam;
class IMeetingItem;
}  // namespace KV_webservice
namespace pt_media {
class IMediaAPIResponseHandler;
}  // namespace pt_media

class ITQNConfInstanceSink {
 public:
  virtual void OnGetBuddyList(const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                              uint32_t parentWnd, uint32_t tabOrder) = 0;
  virtual void OnOpenInviteRoomSystemCalloutTab(const Jvt::CStringW& meetingId,
                                                uint64_t meetingNumber, uint32_t parentWnd,
                                                const ConfRoomDeviceRecord& device) = 0;
  virtual void OnCallCommand(const Jvt::CStringW& meetingId, uint32_t cmd) = 0;
  virtual int32_t OnConfPListChanged(const Jvt::CStringW& meetingId, uint32_t cmd,
                                     const Jvt::CStringW& userFBID,
                                     const Jvt::CStringW& screenName) = 0;
  virtual void OnStartSetting(uint32_t param) = 0;
  virtual void OnEndSetting(uint32_t param) = 0;
  virtual void OnAddClientLog(const ConfClientLogRecord& log) = 0;
  virtual void OnConfirmConfLeave(const Jvt::CStringW& reason, int32_t leave, uint32_t errCode,
                                  uint64_t meetingNumber) = 0;
  virtual void OnUpdateKeyValue(const Jvt::CStringW& key, const Jvt::CStringW& value) = 0;
  virtual void OnNotifyStartLogin(const Jvt::CStringW& reason, const Jvt::CStringW& meetingId,
                                  const Jvt::CStringW& password,
                                  const Jvt::CStringW& panelistKey,
                                  const Jvt::CStringW& webinarToken, uint64_t meetingNumber) = 0;
  virtual void OnPromptProxyAuth(uint32_t proxyType, const Jvt::CStringW& server, uint32_t port,
                                 const Jvt::CStringW& description) = 0;
  virtual void OnStartRecording(int64_t meetingNumber, const Jvt::CStringW& topic,
                                const Jvt::CStringW& path) = 0;
  virtual void OnSaveChat(int64_t meetingNumber, const Jvt::CStringW& topic,
                          const Jvt::CStringW& path) = 0;
  virtual void OnUpgradeAccount(const Jvt::CStringW& parameter) = 0;
  virtual void OnOpenUrlWithAuth(const Jvt::CStringW& url) = 0;
  virtual void OnJoinFailForForceUpdate(int64_t meetingNumber, const Jvt::CStringW& password,
                                        int32_t notAStart) = 0;
  virtual void OnUploadPicture(const Jvt::CStringW& path) = 0;
  virtual void OnUpdateUserName(const Jvt::CStringW& firstName,
                                const Jvt::CStringW& lastName) = 0;
  virtual void OnLaunchConfParamUpdated() = 0;
  virtual void OnCustomMessage(uint32_t code, const uint8_t* payload, uint32_t length) = 0;
  virtual void OnVTLSPrompt(const ConfVTLSCertRecord& cert) = 0;
  virtual void OnAudioConfigure(const ConfAudioConfigureRecord& settings) { (void)settings; }
  virtual void OnOpenLoginPanelForGuest(const Jvt::CStringW& ssoVanityUrl) = 0;
  virtual void OnCallStatusChange(CTQNConfInstance* instance, int32_t status) = 0;
  virtual void OnStatusNotice(int32_t notice) = 0;
  virtual void OnStatusSwitch(int32_t on) = 0;
  virtual void OnJoinByNumberTarget(const Jvt::CStringW& target) = 0;
  // The manager's own: gives back a meeting item (to its pool when fromPool is set).
  virtual void ReleaseMeetingItem(KV_webservice::IMeetingItem* item, int32_t fromPool) = 0;
  virtual void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* param) = 0;
  virtual KV_webservice::ILaunchConfParam* CreateLaunchConfParam() = 0;
  virtual int32_t SendEmailInvitation(const Jvt::CStringW& meetingId,
                                      const Jvt::CStringW& emailText, int32_t* code) = 0;
  virtual int32_t SendBuddyInvitation(const BuddyInvitationRecord& invitation,
                                      int32_t* code) = 0;
  virtual void OnConfStarted(const Jvt::CStringW& meetingId, const Jvt::CStringW& numberText,
                             int32_t startedHere) = 0;
  virtual void OnConfEnd(const Jvt::CStringW& meetingId, const Jvt::CStringW& numberText,
                         const Jvt::CStringW& feedbackUrl) = 0;
  virtual void OnFBUserJoined(uint64_t meetingNumber, const Jvt::CStringW& userFBID,
                              const Jvt::CStringW& deviceId) = 0;
  virtual int32_t HasOtherActiveInstanceExceptMe(CTQNConfInstance* instance) = 0;
  // The manager's own: a meeting item read back from its file form.
  virtual KV_webservice::IMeetingItem* ReadMeetingItemFromFile(const Jvt::CStringW& path) = 0;
  // Reserved for the manager.
  virtual void ReservedForManager() = 0;
  virtual void OnConfStatusReport(const ConfStatusRecord& status) = 0;
  virtual void OnRestartMachineAndRejoin(CTQNConfInstance* instance) = 0;
  virtual void OnReloginAndRejoin(CTQNConfInstance* instance) = 0;
  virtual void OnLoginToJoin(CTQNConfInstance* instance) = 0;
  virtual pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() = 0;
  virtual int32_t GetDataProtectorPassword(Jvt::CStringW* out) = 0;
  virtual void OnRemindedRecordingConfUuids(const Jvt::CStringW& value) = 0;
  virtual void OnDataProtectorPasswordSent() = 0;
  virtual void OnShareStatusChanged(CTQNConfInstance* instance) = 0;
  virtual void OnStartSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success,
                                         uint64_t meetingNumber,
                                         const Jvt::CStringW& password) = 0;
  virtual void OnJoinSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success) = 0;
  virtual void OnRealNameAuthInfo(const ConfRealNameAuthRecord& info) = 0;

 protected:
  ~ITQNConfInstanceSink() = default;
};
