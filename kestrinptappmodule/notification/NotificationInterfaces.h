// What the notification managers call back, in table order.
#pragma once

#include <cstdint>

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

class IOrvaNotificationSink {
 public:
  virtual int OnInvitationReceived() = 0;  // 0
  virtual int OnInvitationEvent() = 0;  // 1
  virtual int OnInvitationEvent_2() = 0;  // 2
  virtual int OnMessageReceived() = 0;  // 3
  virtual int ForwardNotificationToUI() = 0;  // 4

 protected:
  ~IOrvaNotificationSink() = default;
};

class IOrvaNotificationHelper {
 public:
  virtual int IsLoginType97() = 0;  // 0
  virtual int GetActiveAccountKey() = 0;  // 1
  virtual int ForwardAccountQuery() = 0;  // 2
  virtual int GetNOSDeviceID() = 0;  // 3
  virtual int ForwardABContactsQuery() = 0;  // 4
  virtual int GetCredentialForNOS() = 0;  // 5
  virtual int GetSecureGateway() = 0;  // 6
  virtual int ForwardToNotificationMgrPlace8() = 0;  // 7
  virtual int GetActiveMeetingNumberAndID() = 0;  // 8
  virtual int GetAccountText() = 0;  // 9
  virtual int SendTextToBuddy() = 0;  // 10
  virtual int GetBuddyMessengerText() = 0;  // 11
  virtual int SendCallAction() = 0;  // 12
  virtual int IsMessengerConnected() = 0;  // 13
  virtual int ForwardToMessengerIfReady() = 0;  // 14
  virtual int LookupBuddy() = 0;  // 15

 protected:
  ~IOrvaNotificationHelper() = default;
};

class IInvitationEventHandler {
 public:
  virtual KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() = 0;  // 0
  virtual int OnInvitationEventHandled() = 0;  // 1

 protected:
  ~IInvitationEventHandler() = default;
};

