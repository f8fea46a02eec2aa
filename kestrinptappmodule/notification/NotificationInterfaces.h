// What the notification managers call back, in table order.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
class IInvitationItem;
}  // namespace KV_webservice
struct InvitationEventInfo;
namespace tqn_xmpp {
struct CallInviteInfo;
}  // namespace tqn_xmpp

// The group an invitation came through (a call action sent to a group chat): its id, name and
// member count. Constructed empty.
struct GroupRecord {
  Jvt::CStringW groupId;
  Jvt::CStringW groupName;
  int64_t memberCount = 0;
};

class IOrvaNotificationSink {
 public:
  // 0: an invitation arrived (the item lives for the call): its sender's JID and device, the
  // sender's display name and the group it came through, or null. 1 when it was taken as an
  // invitation.
  virtual int OnInvitationReceived(KV_webservice::IInvitationItem* invitation,
                                   const Jvt::CStringW& senderId,
                                   const Jvt::CStringW& senderDevice,
                                   const Jvt::CStringW& senderName,
                                   const GroupRecord* group) = 0;
  // 1 and 2: an acceptance or a decline of an invitation of ours (one body); 1.
  virtual int OnInvitationEvent(KV_webservice::IInvitationItem* invitation,
                                const Jvt::CStringW& senderId,
                                const Jvt::CStringW& senderDevice) = 0;
  virtual int OnInvitationEvent_2(KV_webservice::IInvitationItem* invitation,
                                  const Jvt::CStringW& senderId,
                                  const Jvt::CStringW& senderDevice) = 0;
  virtual void OnMessageReceived(const Jvt::CStringW& sourceId, const Jvt::CStringW& body,
                                 int32_t type, const Jvt::CStringW& senderName) = 0;  // 3
  virtual void ForwardNotificationToUI(intptr_t a, intptr_t b, intptr_t c, intptr_t d) = 0;  // 4

 protected:
  ~IOrvaNotificationSink() = default;
};

class IOrvaNotificationHelper {
 public:
  virtual int IsLoginType97() = 0;  // 0
  virtual int GetActiveAccountKey(Jvt::CStringW* out) = 0;  // 1
  // The sender name (the account manager's display name); 1 when there is one.
  virtual int ForwardAccountQuery(Jvt::CStringW* name) = 0;  // 2
  // This device's id for the notification server (flag set: the client GUID where the host
  // asks for it).
  virtual Jvt::CStringW GetNOSDeviceID(int32_t flag) = 0;  // 3
  // The phone JID (the address-book helper's); 1 when there is one.
  virtual int ForwardABContactsQuery(Jvt::CStringW* phoneJid) = 0;  // 4
  virtual int GetCredentialForNOS(Jvt::CStringW* out) = 0;  // 5
  // 6: the secure gateway's host and port (always 443).
  virtual int GetSecureGateway(Jvt::CStringW* host, int32_t* port) = 0;
  virtual int ForwardToNotificationMgrPlace8() = 0;  // 7
  // 8: the running meeting's number and id (both left as they are without one).
  virtual int GetActiveMeetingNumberAndID(uint64_t* number, Jvt::CStringW* id) = 0;
  virtual Jvt::CStringW GetAccountText() = 0;  // 9
  // 10: an instant message to a JID (through the messenger for its buddies, else over the
  // social connection); the sender's result, 0 when nothing was sent.
  virtual int SendTextToBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& text) = 0;
  // 11: the sender identity the messenger gives for a JID it knows (a buddy or a contact of
  // the own directory); empty for any other.
  virtual Jvt::CStringW GetBuddyMessengerText(const Jvt::CStringW& jid) = 0;
  // 12: sends a call action to a session (a JID or a group id) through the messenger; its
  // result, with the message id in *messageId.
  virtual int SendCallAction(const tqn_xmpp::CallInviteInfo& action,
                             const Jvt::CStringW& sessionId, Jvt::CStringW* messageId) = 0;
  virtual int IsMessengerConnected() = 0;  // 13
  // Hands a copy of the text and the value to the messenger once this device is registered
  // with the notification server; 1 when handed on.
  virtual int ForwardToMessengerIfReady(const Jvt::CStringW& text, int32_t value) = 0;  // 14
  // 15: the messenger's buddy of a JID (1 found; the record then holds the JID, the name and
  // the buddy's presence).
  struct BuddyLookupRecord {
    Jvt::CStringW jid;
    Jvt::CStringW name;
    int32_t state = 0;
  };
  virtual int LookupBuddy(const Jvt::CStringW& jid, BuddyLookupRecord* out) = 0;

 protected:
  ~IOrvaNotificationHelper() = default;
};

class IInvitationEventHandler {
 public:
  virtual KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() = 0;  // 0
  // 1: an invitation record (the caller's, for the call only) with its event code, for the
  // user interface; nothing for a null record.
  virtual void OnInvitationEventHandled(int32_t event, const InvitationEventInfo* record) = 0;

 protected:
  ~IInvitationEventHandler() = default;
};

