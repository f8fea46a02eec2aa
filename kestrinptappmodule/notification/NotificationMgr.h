// The invitation notification manager as the application object uses it. The real manager
// (ns_orva_nos::COrvaNotificationMgr) implements it over its one IM channel; the test suites'
// factory gives a recording double. Stopping it is safe without a start.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
class IOrvaNotificationHelper;
class IOrvaNotificationSink;
struct InviteBuddyInfo;
namespace ns_orva_nos {
class INOSChannelListener;
}  // namespace ns_orva_nos

namespace ns_orva_messager {

// In the messenger's namespace: the messenger is handed it at start-up.
class COrvaNotificationMgr {
 public:
  virtual ~COrvaNotificationMgr() = default;
  virtual void Init(IOrvaNotificationHelper* helper, IOrvaNotificationSink* sink) = 0;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  virtual void SetGatewayHost(const Jvt::CStringW& host) = 0;
  virtual void Stop() = 0;
  // The network is gone (state 0).
  virtual void NotifyNetworkState(uint32_t state) = 0;
  virtual void NotifyWebLoginSuccess() = 0;
  // Web-service results the application object hands on: the notification server's answer to
  // a registration (request id, result, data) and a credential fetch (credential, request id,
  // error). Without a notification server a manager may leave them empty.
  virtual void WSRet_NotificationRegister(const Jvt::CStringW& requestId, int32_t result,
                                          const Jvt::CStringW& data) {
    (void)requestId, (void)result, (void)data;
  }
  virtual void WSRet_FetchNOSCredential(const Jvt::CStringW& credential,
                                        const Jvt::CStringW& requestId, int32_t error) {
    (void)credential, (void)requestId, (void)error;
  }
  // Stores the notification server; tells both channels only when it changed.
  virtual void SetServer(const Jvt::CStringW& server) = 0;
  virtual void SignOut() = 0;
  // 1 as soon as one channel sent the decline; 0 for number 0 or an empty text.
  virtual int32_t DeclineTheCall(const Jvt::CStringW& inviterDeviceId,
                                 const Jvt::CStringW& inviterUserId, int64_t meetingNumber) = 0;
  virtual void SendAcceptNotice(int32_t value, int64_t meetingNumber) = 0;
  // 1 when one of its channels sent the invitation.
  virtual int32_t SendInvitation(const InviteBuddyInfo& invitation, int32_t* errorCode,
                                 const Jvt::CStringW& senderDisplayText) = 0;
  virtual void UpdatePhoneNumber(const Jvt::CStringW& phoneNumber) = 0;
  virtual int32_t NOS_Mobile_SetDeviceToken(const Jvt::CStringW& token,
                                            const Jvt::CStringW& deviceId) = 0;
  virtual int32_t NOS_Mobile_UpdateDeviceToken(const Jvt::CStringW& token,
                                               const Jvt::CStringW& deviceId,
                                               const Jvt::CStringW& extra) = 0;
  virtual int32_t NOS_Mobile_ClearDeviceToken() = 0;
  virtual int32_t NOS_Mobile_NotificationReceived(const Jvt::CStringW& notification) = 0;
  // The second channel's own periodic operation (called first when the channel exists), then
  // the manager's: sends the notices queued for that channel.
  virtual void SecondChannelPeriodicStep() = 0;
  virtual void PeriodicStep() = 0;
  // Place 8: the next invitation sequence number (0 after 999).
  virtual int32_t GetNextSequence() = 0;
  // The status text the meeting processes are given.
  virtual Jvt::CStringW GetStatusText() = 0;
  // Where the messenger reports the call actions that arrive (invitation, acceptance, decline);
  // null when this manager takes none.
  virtual ns_orva_nos::INOSChannelListener* GetChannelListener() { return nullptr; }
};

}  // namespace ns_orva_messager

using ns_orva_messager::COrvaNotificationMgr;
