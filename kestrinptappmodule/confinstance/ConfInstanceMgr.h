// The conference-instance manager as the application object uses it (one conference instance
// per meeting process). The manager factory makes the real one (CTQNConfInstanceMgrImpl);
// tests put a recording double in its place. Stopping, unhooking and removing are safe without
// a start.
#pragma once

#include <cstdint>
#include <string>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"

class ITQNConfInstanceMgrSink;
class COrvaPingListManager;
struct InviteToVideoCallParam;
struct VideoCallJoinParam;
struct ConfRoomDeviceRecord;
struct ConfVTLSConfirmRecord;
namespace ns_orva_messager {
class MetricsCacheBroker;
}  // namespace ns_orva_messager
namespace KV_webservice {
class IMeetingItem;
}  // namespace KV_webservice
namespace Jvt {
struct UserAccountRecord;
}  // namespace Jvt

// The manager's two join states combined: 2 when either is 2, else 1 when either is not 0.
inline int32_t MergeMeetingJoinState(int32_t a, int32_t b) {
  if (a == 2 || b == 2) return 2;
  return a != 0 || b != 0 ? 1 : 0;
}

// The shared record store of a conference instance: records by key and section that the
// meeting process reads and writes too.
// A cloud-drive file a page shares into the running meeting's chat.
struct ThirdPartyFileInfo {
  Jvt::CStringW previewUrl;
  Jvt::CStringW downloadUrl;
  Jvt::CStringW fileName;
  Jvt::CStringW thumbnailUrl;
  Jvt::CStringW fileSize;
  Jvt::CStringW fileId;
  Jvt::CStringW type;
};

class ITQNConfRecordStore {
 public:
  // 1 with the value when the record exists.
  virtual int32_t ReadRecord(const Jvt::CStringW& key, const Jvt::CStringW& section,
                             Jvt::CStringW* out) = 0;
  virtual int32_t WriteRecord(const Jvt::CStringW& key, const Jvt::CStringW& value,
                              const Jvt::CStringW& section) = 0;

 protected:
  ~ITQNConfRecordStore() = default;
};

// The texts that describe this system to the meeting: the OS version text and the media
// engine's system information (CPU, memory, GPU); true when the text is not empty.
class ITQNSystemInfo {
 public:
  virtual ~ITQNSystemInfo() = default;
  virtual bool GetOSVersionText(Jvt::CStringW* out) = 0;
  virtual bool GetMediaSystemInfo(Jvt::CStringW* out) = 0;
};

class CTQNConfInstanceMgr : public Jvt::IKVIdleHandler {
 public:
  virtual ~CTQNConfInstanceMgr() = default;
  virtual void Init(ITQNConfInstanceMgrSink* sink, COrvaPingListManager* pingList,
                    ns_orva_messager::MetricsCacheBroker* metrics) = 0;
  // The metrics broker made after a sign-in that enables metrics (null: none).
  virtual void SetMetricsBroker(ns_orva_messager::MetricsCacheBroker* metrics) { (void)metrics; }
  // Ends the manager's work; the meeting processes are left running.
  virtual void Stop() = 0;
  // The start-up's reconnect of a meeting handed back before a machine restart: the stored
  // launch parameters are taken (once) and the meeting is joined again. Run by a full start-up
  // that had no launch of its own to act on.
  virtual void CheckRestartAndRejoin() = 0;
  virtual int32_t GetJoinState(int32_t which) = 0;  // 0 none, 1 joining, 2 in a meeting
  // The user's answer to a certificate prompt, to every meeting process.
  virtual void SendCertConfirm(const ConfVTLSConfirmRecord& cert, int32_t accept,
                               int32_t remember) = 0;

  // Meetings.
  // The account a start from a web page runs under (null: the signed-in one) is only read
  // during the call.
  virtual int32_t StartMeeting(int32_t* failReason, InviteToVideoCallParam* invite,
                               uint64_t option, uint64_t meetingNumber, int32_t callType,
                               const Jvt::UserAccountRecord* account,
                               Jvt::CStringW* requestId) = 0;
  virtual int32_t LaunchConfAppToJoinMeeting(KV_webservice::IMeetingItem* item,
                                             const VideoCallJoinParam& join,
                                             int32_t* failReason) = 0;
  virtual void GetActiveMeetingID(Jvt::CStringW* out) = 0;
  virtual uint64_t GetActiveMeetingNumber() = 0;
  virtual KV_webservice::IMeetingItem* GetActiveInstance() = 0;
  virtual KV_webservice::IMeetingItem* FindMeetingItem(const Jvt::CStringW& meetingId) = 0;
  virtual int32_t GetActiveStatus() = 0;
  virtual int32_t ReadRecord(const Jvt::CStringW& key, const Jvt::CStringW& section,
                             Jvt::CStringW* out) = 0;
  virtual int32_t HasInstanceEnded() = 0;
  virtual int32_t IsPreloadedProcess() = 0;
  virtual int32_t IsCallOutInProgress() = 0;
  virtual int32_t GetCallOutStatus() = 0;
  virtual int32_t IsMeetingMember(const Jvt::CStringW& member) = 0;
  virtual Jvt::CStringW GetMeetingText(const Jvt::CStringW& meetingId, uint64_t number) = 0;
  virtual int32_t IsSharing() = 0;
  virtual int32_t GetCallState() = 0;  // 0 idle, 1 connecting, 2 in a meeting
  virtual int32_t StopGroupVideoCall(const Jvt::CStringW& meetingId,
                                     const Jvt::CStringW& reason) = 0;
  virtual int32_t RestartPreloadingVideoProcess() = 0;
  virtual void RecoverPreloadProcess() = 0;
  virtual void CleanUp() = 0;
  virtual void ActivateConferenceWindow(const Jvt::CStringW& meetingId,
                                        const uint64_t* meetingNumber,
                                        const Jvt::CStringW& reason) = 0;
  virtual void OnExternalConfStateUpdated(int32_t flag) = 0;
  virtual int32_t CanBeP2P(const Jvt::CStringW& meetingId, int32_t furtherInvitees) = 0;
  virtual int32_t SendInvitationFeedbackMessage(const std::string& document) = 0;
  // The result of a room-system call to the active meeting; 0 without one with a listener.
  virtual int32_t SendRoomCallResult(int32_t result, const ConfRoomDeviceRecord& device) = 0;
  virtual void GetActivePhoneCallInNo(Jvt::CStringW* first, Jvt::CStringW* second) = 0;
  virtual int32_t InviteCallOutUser(const Jvt::CStringW& a, const Jvt::CStringW& b, int32_t c,
                                    int32_t d) = 0;
  virtual int32_t CancelCallOut() = 0;
  virtual void OnAccountInfoUpdated(const Jvt::CStringW& accessKey, int64_t time1, int64_t time2,
                                    int32_t reason, uint64_t userOptions, uint64_t option2,
                                    int32_t chatFlag, const Jvt::CStringW& profileText) = 0;
  // The proxy credentials the user typed, to every meeting process.
  virtual int32_t SendProxySettings(const Jvt::CStringW& server, int32_t proxyType,
                                    const Jvt::CStringW& password, const Jvt::CStringW& user,
                                    int32_t port) = 0;
  virtual void SendPrepareSettingMessage(const Jvt::CStringW& parameter, int32_t activeFirst,
                                         int32_t tab) = 0;
  virtual void SendInviteWinStatus(uintptr_t window, int32_t msgType, uintptr_t wParam,
                                   intptr_t lParam) = 0;
  virtual void SwitchWebDomain(const Jvt::CStringW& address) = 0;
  virtual void OnCameraConfigListCommand(const Jvt::CStringW& xml) = 0;
  virtual void SendDeviceLocale(int32_t locale) = 0;
  virtual void SendDeviceCommand(const Jvt::CStringW& answer) = 0;  // "accept" or "decline"
  virtual void SendNetworkSwitch(int32_t state, const Jvt::CStringW& address) = 0;
  virtual void UpdateBandwidthLimitInfo() = 0;
  virtual void StartAppShare(const Jvt::CStringW& application, const Jvt::CStringW& typeOrVendor,
                             const Jvt::CStringW& vendorUrl, const Jvt::CStringW& previewUrl,
                             int32_t flag) = 0;
  virtual void Share3rdPartyFileInMeetingChat(const ThirdPartyFileInfo& file) = 0;
  virtual void Save3rdPartyFileInMeetingChat(const Jvt::CStringW& result) = 0;
  virtual void SendUpdateUserNameResponse(int32_t a, int32_t b, const Jvt::CStringW& c) = 0;
  virtual void SendOpenDialPadMsgToMeeting(const Jvt::CStringW& userId) = 0;
  virtual void LeaveDeadlockConfInstance(uint32_t processId) = 0;
  virtual void CheckReloginAndRejoin() = 0;
  virtual void ReleaseCachedReloginAndRejoinParams() = 0;
  // The room device id: cached, else the setting, else the hardware id, else the client GUID.
  virtual Jvt::CStringW GetRoomDeviceId() = 0;
  // Empties the cached room device id (the next GetRoomDeviceId computes it again).
  virtual void ClearRoomDeviceId() = 0;
  // Empties the pool of pre-scheduled meetings (after a sign-in and at sign-out).
  virtual void ClearPreScheduledPool() = 0;
  virtual Jvt::CStringW GetClientGUID() = 0;
  // The record store of the first instance that has neither ended nor is preloading; null
  // when there is none.
  virtual ITQNConfRecordStore* GetActiveInstanceRecords() = 0;
  // The system texts the launch parameters carry.
  virtual ITQNSystemInfo* GetSystemInfo() = 0;
  // A key and value for the running meeting (its IPC listener's key/value message); 0 without
  // an active instance or listener.
  virtual int32_t SendKeyValueToConf(const Jvt::CStringW& key, const Jvt::CStringW& value) {
    (void)key, (void)value;
    return 0;
  }
};
