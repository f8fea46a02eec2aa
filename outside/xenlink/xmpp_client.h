// tqn_xmpp: the XMPP client library's interfaces (libxenlink.so).
//
// The messenger's wrapper and the social-login manager create a client with CreateXmppClient,
// hand it their sinks and drive it from the UI thread. Every operation answers an integer, 0
// for accepted; one that starts a server request fills an out request id, and the answer later
// carries that id. Events are delivered to the sinks only inside Tick, on the caller's thread; a
// record passed to a sink lives only during that call.
//
// Virtual operations are declared in slot order. Places the callers never use are kept as
// Reserved<slot> so later slots keep their numbers; they answer the failure value.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "outside/jvt/jvt_time.h"
#include "outside/xenlink/xmpp_records.h"

namespace tqn_xmpp {

// Results of the client's operations.
enum : int32_t {
  kXmppOk = 0,
  kXmppFailed = 3,       // no connection, refused, or not served
  kXmppBadArgument = 2,
};

// Disconnect codes (client sink slot 3) and their flags.
enum : int32_t {
  kDiscStreamError = 1,
  kDiscAuthRefused = 16,
  kDiscAccountRefused = 17,
  kDiscConnectionLost = 18,
  kDiscCertUntrusted = 20,
  kDiscProtocolViolation = 21,  // the stream broke the reader's bounds or RFC 6120's rules
  kDiscTimeout = 22,            // connect or TLS set-up past its limit
};
enum : uint32_t {
  kDiscFlagConflict = 0x1,
  kDiscFlagShutdown = 0x2,
  kDiscFlagForcedSignOut = 0x4,
  kDiscFlagTokenInvalid = 0x8,
};

// Server option bits of OnSignOn.
enum : uint32_t { kOptBuddyGroupPaging = 0x80, kOptAvailabilityAlerts = 0x40000 };

// ---- small records of the managers ----

struct XmppBuddy {
  WText jid;
  WText name;
  WText subscription;  // "none", "to", "from", "both"
  WText ask;           // "subscribe" while a request of mine is pending
  std::vector<WText> groups;
};

struct XmppPresenceItem {
  WText jid;  // bare
  WText resource;
  int32_t presence = 0;  // 0 unavailable, 1 available, 2 away, 3 busy, 4 extended away
  WText status;
  int32_t availabilityAlert = 0;
  // The buddy's devices online (bit 0 phone, bit 1 pad); all ones when the server did not say,
  // and then the flag marks a phone.
  int64_t deviceMask = -1;
  int32_t deviceFlag = 0;
  int32_t priority = 0;
  // The resource's capability text ("key:value" pairs separated by ";"), empty when it sent
  // none.
  WText capability;
};

struct XmppGroupMember {
  WText jid;
  WText name;
  int32_t role = 0;  // 0 member, 1 admin, 2 owner
};

struct XmppGroupInfo {
  WText jid;
  WText name;
  WText version;
  WText owner;
  int64_t options = 0;
  std::vector<XmppGroupMember> members;
};

// One group of the server's buddy-group list (client operation 48, buddy-list sink slot 18),
// or a group and the version the caller holds (client operation 46).
struct BuddyGroupVersion {
  WText groupId;   // empty for my contacts group
  WText version;   // a decimal version; "-1" when unknown
  int32_t myContacts = 0;  // non-zero: the group of my contacts (the roster)
  WText name;      // "display##type##id" for a directory group
  WText type;      // the group type as a decimal text
};

// One member of a directory group.
struct XmppBuddyGroupMember {
  WText jid;
  WText displayName;
  WText furtherName;
  WText email;
  WText phone;
  WText pictureUrl;
  WText text7, text8, text9, text10;
  int32_t subtype = 0;
  int32_t number2 = 0, number3 = 0, number4 = 0;
};

// A group of a buddy-group page (buddy-list sink slot 19).
struct XmppBuddyGroup {
  WText groupId;
  WText name;  // "display##type##id"; "Friends" for my contacts group
  WText version;
  std::vector<WText> buddies;  // the members' JIDs
  int64_t type = 0;
  int32_t myContacts = 0;
  std::vector<XmppBuddyGroupMember> members;
};

struct XmppDevice {
  WText resource;
  WText deviceId;
  WText deviceName;
};

struct AvailableAlert {
  WText jid;
  WText expiry;
};

struct ReadCountAck {
  WText requestId;
  int32_t result = 0;
};

// A private-storage change pushed to my other resources (action 1 the element replaced whole,
// as the notify storage pushes it; 2 add, 3 remove, 4 update).
struct PrivateStorePush {
  std::string storageNamespace;
  std::string element;
  std::string elementNamespace;
  int32_t action = 0;
  AttrMap attributes;  // the element's own attributes (its values), xmlns aside
  std::vector<AttrMap> items;
};

struct PersonalGroupResponse_s {
  WText requestId;
  int32_t action = 0;
  int32_t result = 0;
  PersonalGroupInfo_s info;
};

// ---- managers (owned by the client, valid while it lives) ----

class ITQNXmppBuddyListMgr {
 public:
  virtual int32_t GetRoster(std::vector<WText>* groups, std::vector<XmppBuddy>* buddies,
                            WText* text) = 0;                                        // 0
  virtual int32_t Reserved1() = 0;                                                   // 1
  virtual int32_t Reserved2() = 0;                                                   // 2
  virtual int32_t Reserved3() = 0;                                                   // 3
  virtual int32_t Subscribe(const WText& jid, const WText& json, WText* outId) = 0;  // 4
  virtual int32_t RemoveRosterItem(const WText& jid, int32_t flag, WText* outId) = 0;  // 5
  virtual int32_t AnswerSubscription(const WText& jid, int32_t accept,
                                     const WText& json) = 0;                         // 6
  virtual int32_t AllocToGroups(const WText& jid, const std::set<WText>& groups,
                                const WText& text) = 0;                              // 7
  virtual int32_t Unsubscribe(const WText& jid, const WText& json) = 0;              // 8
  virtual int32_t RemoveBuddy(const WText& jid, const WText& json) = 0;              // 9
  virtual int32_t UpdateItem(const RosterItemRequest& item, WText* outId) = 0;       // 10

 protected:
  ~ITQNXmppBuddyListMgr() = default;
};

class ITQNXmppPresenceMgr {
 public:
  virtual int32_t SetMyPresence(const PresenceRecord& presence) = 0;  // 0
  // 1 (the wrapper's 15): asks for the JID's vCard; the answer reaches client sink slot 7.
  virtual int32_t RequestProfile(const WText& jid) = 0;

 protected:
  ~ITQNXmppPresenceMgr() = default;
};

class ITQNXmppIMMgr {
 public:
  virtual int32_t Reserved0() = 0;                                          // 0
  virtual int32_t Send(XmppMessageData* msg) = 0;                           // 1 fills messageId
  virtual int32_t Reserved2() = 0;                                          // 2
  virtual int32_t Resend(XmppMessageData* msg) = 0;                         // 3
  virtual int32_t Reserved4() = 0;                                          // 4
  virtual int32_t SendEdit(XmppMessageData* msg) = 0;                       // 5
  virtual int32_t SendInputState(const WText& session, int32_t state) = 0;  // 6

 protected:
  ~ITQNXmppIMMgr() = default;
};

class ITQNGroupChatMgr {
 public:
  virtual int32_t MakeGroup(const XmppGroupInfo& group, WText* outId) = 0;             // 0
  virtual int32_t Reserved1() = 0;                                                      // 1
  virtual int32_t Reserved2() = 0;                                                      // 2
  virtual int32_t Send(XmppMessageData* msg) = 0;                                       // 3
  virtual int32_t Reserved4() = 0;                                                      // 4
  virtual int32_t Resend(XmppMessageData* msg) = 0;                                     // 5
  virtual int32_t Invite(const WText& room, const std::vector<WText>& jids,
                         WText* outId) = 0;                                             // 6
  virtual int32_t SendEdit(XmppMessageData* msg) = 0;                                   // 7
  virtual int32_t Reserved8() = 0;                                                      // 8
  virtual int32_t Reserved9() = 0;                                                      // 9
  virtual int32_t Reserved10() = 0;                                                     // 10
  virtual int32_t Reserved11() = 0;                                                     // 11
  virtual int32_t Reserved12() = 0;                                                     // 12
  // 13: unlike the other operations, 1 when the request was sent and 0 when it was not.
  virtual int32_t RequestGroupList(const WText& a, const WText& b) = 0;
  virtual int32_t RequestMemberList(const WText& room, int32_t v1, int32_t v2,
                                    WText* outId) = 0;                                  // 14
  virtual int32_t FetchListVersion(const WText& hash, WText* outId) = 0;                // 15

 protected:
  ~ITQNGroupChatMgr() = default;
};

// The group-chat administration interface: each answers 0 when sent and fills the request id.
class ITQNGroupChatAdmin {
 public:
  virtual int32_t Rename(const WText& room, const WText& name, WText* outId) = 0;
  virtual int32_t SetOption(const WText& room, uint32_t low, uint32_t high, WText* outId) = 0;
  virtual int32_t ChangeProperties(const WText& room, const WText& name, int64_t option,
                                   WText* outId) = 0;
  virtual int32_t Destroy(const WText& room, WText* outId) = 0;
  virtual int32_t AssignAdmins(const WText& room, const std::vector<WText>& admins,
                               WText* outId, int32_t v2) = 0;
  virtual int32_t RemoveMembers(const WText& room, const std::vector<WText>& members,
                                WText* outId) = 0;
  virtual int32_t Quit(const WText& room, WText* outId) = 0;

 protected:
  ~ITQNGroupChatAdmin() = default;
};

// The personal-group service: a fresh accessor per call; deleting it is the caller's.
class IXmppPersonalGroupMgr {
 public:
  virtual ~IXmppPersonalGroupMgr() = default;                                             // 0
  virtual int32_t Create(const WText& owner, const PersonalGroupInfo_s& g, WText* outId) = 0;  // 1
  virtual int32_t Delete(const WText& groupId, WText* outId) = 0;                        // 2
  virtual int32_t Rename(const PersonalGroupInfo_s& g, WText* outId) = 0;                // 3
  virtual int32_t AddBuddies(const PersonalGroupInfo_s& g, WText* outId) = 0;            // 4
  virtual int32_t RemoveBuddies(const PersonalGroupInfo_s& g, WText* outId) = 0;         // 5
  virtual int32_t MoveBuddies(const PersonalGroupInfo_s& g, WText* outId) = 0;           // 6
};

// ---- sinks (implemented by the caller; called only inside Tick) ----

class ITQNXmppClientSink {
 public:
  // 0: server time, option bits, XMS secret, resources of mine the sign-on kicked.
  virtual int32_t OnSignOn(Jvt::Time serverTime, uint32_t options, const NText& xmsSecret,
                           const std::vector<WText>& kickedResources) = 0;
  virtual int32_t OnClientSlot1() = 0;                                              // 1
  virtual int32_t OnLocalStateChange(int32_t state) = 0;                            // 2
  virtual int32_t OnNetworkDisconnected(int32_t code, uint32_t flags) = 0;          // 3
  virtual int32_t OnSSLVerifyCertFail(const NText& summary) = 0;                    // 4
  virtual int32_t OnClientValues5(int32_t a, int32_t b) = 0;                        // 5
  virtual int32_t OnClientValues6(int32_t a, int32_t b, int32_t c, int32_t d,
                                  const WText& e) = 0;                              // 6
  // 7: the answer to a profile request: the vCard element (empty when there is none).
  virtual int32_t OnVCardChanged(const WText& jid, const NText& vcard) = 0;
  virtual int32_t NotifyFetchBlackListSuccess(const std::vector<WText>& list) = 0;  // 8
  virtual int32_t NotifyFetchBlockAllSuccess(int32_t action) = 0;                   // 9
  virtual int32_t NotifyBlackListOPResponse(const WText& reqId, int32_t result) = 0;  // 10
  virtual int32_t NotifyFetchSavedSessionSuccess(const std::vector<WText>& list) = 0;  // 11
  virtual int32_t NotifyFetchLastOpenedSessionSuccess(const std::vector<WText>& list) = 0;  // 12
  virtual int32_t OnSetSignature(const WText& reqId, int32_t error) = 0;            // 13
  virtual int32_t OnMarkMessage(const WText& reqId, int32_t error) = 0;             // 14
  virtual int32_t OnMarkMessagePush(const NText& data) = 0;                         // 15
  virtual int32_t OnFetchHistoryMessage(const WText& reqId, int32_t error,
                                        const NText& data) = 0;                     // 16
  virtual int32_t OnLastHistoryMessageReceived(const WText& historyIqId) = 0;       // 17
  virtual int32_t OnFetchBlockedUsers(const WText& reqId, int32_t error,
                                      const std::vector<WText>& list) = 0;          // 18
  virtual int32_t OnDoBlockUsers(const WText& reqId, int32_t error) = 0;            // 19
  // 20: the server blocked (unblock 0) or unblocked (1) the listed users for my account.
  virtual int32_t OnBlockUserServerPush(const std::vector<WText>& list, int32_t unblock) = 0;  // 20
  virtual int32_t OnReadCountAck(const ReadCountAck& ack) = 0;                      // 21
  virtual int32_t OnRenewXMSSecret(const NText& secret, int64_t expiry) = 0;        // 22
  virtual int32_t OnPrivateStoreFetchResponse(const WText& reqId, const NText& xml) = 0;  // 23
  virtual int32_t OnPrivateStoreResult(const WText& reqId, int32_t result) = 0;     // 24
  virtual int32_t OnPrivateStorePush(const PrivateStorePush& push) = 0;             // 25
  virtual int32_t OnHistoryEraseTime(const WText& reqId, int32_t result,
                                     const NText& time) = 0;                        // 26
  virtual int32_t OnQueryAvailableAlertResult(const WText& reqId, int32_t a,
                                              int32_t b) = 0;                       // 27
  virtual int32_t OnAvailableAlertAdded(const WText& reqId, const AvailableAlert& alert,
                                        int32_t result) = 0;                        // 28
  virtual int32_t OnAvailableAlertRemoved(const WText& reqId, const WText& jid,
                                          int32_t result) = 0;                      // 29
  virtual int32_t NotifyMyVcardUpdated() = 0;                                       // 30
  virtual int32_t OnClusterSwitched(const WText& server, int32_t port) = 0;         // 31
  virtual int32_t OnClientSlot32() = 0;                                             // 32
  virtual int32_t OnClientSlot33() = 0;                                             // 33
  virtual int32_t OnClientSlot34() = 0;                                             // 34
  virtual int32_t OnClientSlot35() = 0;                                             // 35

 protected:
  ~ITQNXmppClientSink() = default;
};

class ITQNXmppBuddyListMgrSink {
 public:
  virtual int32_t OnRosterReady() = 0;                                                  // 0
  virtual int32_t OnBuddySlot1() = 0;                                                   // 1
  virtual int32_t OnBuddySlot2() = 0;                                                   // 2
  virtual int32_t OnBuddySlot3() = 0;                                                   // 3
  virtual int32_t OnBuddySlot4() = 0;                                                   // 4
  virtual int32_t OnBuddyAdded(const XmppBuddy& buddy) = 0;                             // 5
  virtual int32_t OnBuddySlot6() = 0;                                                   // 6
  // 7: a roster push renamed a buddy I have: its JID and the new name.
  virtual int32_t OnFriendlyNameChanged(const WText& jid, const WText& name) = 0;       // 7
  virtual int32_t OnSubscriptionRequest(const WText& jid, const WText& json) = 0;       // 8
  virtual int32_t OnUnsubscriptionRequest(const WText& jid, const WText& json) = 0;     // 9
  virtual int32_t OnSubscriptionAccepted(const WText& jid, const WText& json) = 0;      // 10
  virtual int32_t OnUnsubscribed(const WText& jid, const WText& json) = 0;              // 11
  virtual int32_t OnSubscriptionNotice(const WText& jid, const WText& json,
                                       int32_t value) = 0;                              // 12
  virtual int32_t OnSubscriptionDenied(const WText& jid, const WText& json, int64_t zero,
                                       const WText& text) = 0;                          // 13
  virtual int32_t OnBuddySlot14(const WText& jid, const WText& json) = 0;               // 14
  virtual int32_t OnBuddySlot15(const WText& jid, const WText& json, int32_t value) = 0;  // 15
  virtual int32_t OnBuddySlot16(const WText& jid) = 0;                                  // 16
  virtual int32_t OnBuddyUpdated(const XmppBuddy& buddy) = 0;                           // 17
  virtual int32_t OnBuddyGroupList(const std::vector<BuddyGroupVersion>& list) = 0;     // 18
  virtual int32_t OnOrvaBuddyGroups(const std::vector<XmppBuddyGroup>& groups, int32_t result,
                                    const WText& nextPage, int32_t success) = 0;        // 19
  // 20: a pushed change of a directory group: update type, the group's composite name, the
  // members it names, the version move "from:to" and the remove-conversations flag.
  virtual int32_t OnOrvaBuddyGroupUpdated(int32_t type, const WText& groupName,
                                          const std::vector<XmppBuddyGroupMember>& members,
                                          const WText& version, int32_t removeConversations) = 0;
  virtual int32_t OnFriendRemoved(const WText& jid, int32_t terminate) = 0;             // 21
  virtual int32_t OnMobileBuddyUnregister(const WText& jid, const WText& resource) = 0;  // 22
  virtual int32_t OnUnregDeviceRes(const WText& reqId, int32_t result) = 0;             // 23
  virtual int32_t OnGetDevicesDone(int32_t value, int32_t result,
                                   const std::vector<XmppDevice>& devices) = 0;         // 24
  virtual int32_t OnKickoffDeviceDone(const WText& reqId, int32_t result) = 0;          // 25
  virtual int32_t OnBuddySlot26() = 0;                                                  // 26
  virtual int32_t NotifyBuddyVcardUpdated(const WText& jid) = 0;                        // 27

 protected:
  ~ITQNXmppBuddyListMgrSink() = default;
};

class ITQNXmppPresenceMgrSink {
 public:
  virtual int32_t OnPresenceChange(const WText& jid, const WText& resource, int32_t presence,
                                   const XmppPresenceItem& item) = 0;                  // 0
  virtual int32_t OnPresenceSlot1() = 0;                                               // 1
  virtual int32_t OnPresenceSlot2() = 0;                                               // 2
  // 3: a buddy's picture from its vCard, kept as a file (the answer to a profile request that
  // carried one): JID, an unused value, the file's path and extension, the vCard's full name.
  virtual int32_t OnBuddyAvatarReady(const WText& jid, int32_t ignored, const WText& avatarPath,
                                     const WText& extension, const WText& name) = 0;
  // 4: the answer to a profile request for my own JID: result (0), my picture's file (empty
  // without one) and my full name.
  virtual int32_t OnMyUserInfoReady(int32_t result, const WText& avatarPath,
                                    const WText& name) = 0;
  virtual int32_t OnOrvaOnlineBuddies(const std::vector<XmppPresenceItem>& list) = 0;  // 5
  virtual int32_t OnTempPresenceResult(const WText& reqId, int32_t result) = 0;        // 6
  virtual int32_t OnGetContactsPresence(const WText& reqId,
                                        const std::vector<XmppPresenceItem>& list) = 0;  // 7
  virtual int32_t On_TPV2_GetContactsPresenceV2(const WText& reqId,
                                                const std::vector<XmppPresenceItem>& list) = 0;  // 8
  virtual int32_t OnTempPresenceV2Result(const WText& reqId, int32_t result,
                                         int32_t value) = 0;                          // 9

 protected:
  ~ITQNXmppPresenceMgrSink() = default;
};

class ITQNXmppIMMgrSink {
 public:
  virtual int32_t OnIMReceived(const XmppMessageData& msg) = 0;                         // 0
  virtual int32_t OnBPIMAbandoned(const XmppMessageData& msg) = 0;                      // 1
  virtual int32_t OnIMAbandoned(const XmppMessageData& msg) = 0;                        // 2
  virtual int32_t OnIMSlot3() = 0;                                                      // 3
  // 4: a peer's input state (its chat state alone): the peer's bare JID and the notice.
  virtual int32_t OnInputStateChange(const WText& session, const IMManagerNotice_s* state) = 0;
  virtual int32_t OnIMSlot5() = 0;                                                      // 5
  virtual int32_t OnIMSlot6() = 0;                                                      // 6
  virtual int32_t OnMessageSent(const WText& messageId, const WText& serverTime,
                                const WText& prevServerTime, int32_t sentCount) = 0;    // 7
  virtual int32_t OnInitSessionAckTimes(const NText& data) = 0;                         // 8
  virtual int32_t OnIMValue9(const NText& data) = 0;                                    // 9
  virtual int32_t OnRoomListVersionPush(const WText& version) = 0;                      // 10
  virtual int32_t OnFetchGroupListVersion(const WText& reqId, const WText& version) = 0;  // 11
  virtual int32_t OnReadPosition(const WText& session, int64_t time) = 0;               // 12
  virtual int32_t OnSessionResetUnreadCount(const WText& session) = 0;                  // 13

 protected:
  ~ITQNXmppIMMgrSink() = default;
};

class ITQNGroupChatMgrSink {
 public:
  virtual int32_t OnChatMsgReceived(const WText& room, const XmppMessageData& msg) = 0;   // 0
  virtual int32_t OnGroupSlot1() = 0;                                                     // 1
  virtual int32_t OnGroupSlot2() = 0;                                                     // 2
  virtual int32_t OnGroupSlot3() = 0;                                                     // 3
  virtual int32_t OnGroupSlot4() = 0;                                                     // 4
  virtual int32_t OnGroupSlot5() = 0;                                                     // 5
  virtual int32_t OnGroupInvitation(const WText& room, const WText& inviter,
                                    const WText& value) = 0;                              // 6
  virtual int32_t OnGroupSlot7() = 0;                                                     // 7
  virtual int32_t OnGroupSlot8() = 0;                                                     // 8
  virtual int32_t OnGroupDisplayNameChanged(const WText& room, const WText& by,
                                            const WText& name) = 0;                       // 9
  virtual int32_t OnGroupList(int32_t done, const std::vector<XmppGroupInfo>& list,
                              int32_t value) = 0;                                         // 10
  // 11: a page of public rooms; the token asks for the next page (empty after the last).
  virtual int32_t OnPublicRoomList(const WText& reqId, int32_t result,
                                   const std::vector<XmppGroupInfo>& rooms,
                                   const WText& token) = 0;
  virtual int32_t OnMemberList(int32_t result, const XmppGroupInfo& group) = 0;           // 12
  virtual int32_t OnMakeGroup(const WText& reqId, const XmppGroupInfo& group) = 0;        // 13
  virtual int32_t OnInviteBuddies(const WText& reqId, int32_t result) = 0;                // 14
  virtual int32_t OnRemoveBuddies(const WText& reqId, int32_t result) = 0;                // 15
  virtual int32_t OnMUCIQHandled(const WText& reqId, int32_t result) = 0;                 // 16
  virtual int32_t NotifyGroupInfoUpdated(const WText& room, const XmppGroupInfo& group) = 0;  // 17
  virtual int32_t OnRequestAnswered(const WText& iqId, int32_t value) = 0;                // 18
  virtual int32_t OnQuitFromGroup(const WText& reqId, int32_t result) = 0;                // 19
  virtual int32_t NotifyMUCError(const WText& room, int32_t code, const WText& text) = 0;  // 20

 protected:
  ~ITQNGroupChatMgrSink() = default;
};

class IXmppPersonalGroupMgrSink {
 public:
  virtual int32_t OnPersonalGroupResponse(const PersonalGroupResponse_s& response) = 0;  // 0
  virtual int32_t NotifyPersonalGroupInfo(int32_t action, const PersonalGroupInfo_s& info) = 0;  // 1

 protected:
  ~IXmppPersonalGroupMgrSink() = default;
};

// ---- the client ----

class ITQNXmppClient {
 public:
  virtual ~ITQNXmppClient() = default;                                            // 0
  virtual int32_t Tick() = 0;                                                     // 1
  virtual int32_t Close() = 0;                                                    // 2
  virtual int32_t Reserved3() = 0;                                                // 3
  virtual ITQNXmppBuddyListMgr* GetBuddyListMgr() = 0;                            // 4
  virtual ITQNXmppPresenceMgr* GetPresenceMgr() = 0;                              // 5
  virtual ITQNXmppIMMgr* GetIMMgr() = 0;                                          // 6
  virtual int32_t Reserved7() = 0;                                                // 7
  virtual int32_t Reserved8() = 0;                                                // 8
  virtual int32_t SetClientSink(ITQNXmppClientSink* sink) = 0;                    // 9
  virtual int32_t SetBuddyListMgrSink(ITQNXmppBuddyListMgrSink* sink) = 0;        // 10
  virtual int32_t SetPresenceMgrSink(ITQNXmppPresenceMgrSink* sink) = 0;          // 11
  virtual int32_t SetIMMgrSink(ITQNXmppIMMgrSink* sink) = 0;                      // 12
  virtual ITQNGroupChatMgr* GetGroupChatMgr() = 0;                                // 13
  virtual int32_t SetGroupChatMgrSink(ITQNGroupChatMgrSink* sink) = 0;            // 14
  // 15: the full JID (bare JID and resource) the server bound to this session; kXmppFailed
  // and an empty text while no session is signed on.
  virtual int32_t GetBoundText(WText* out) = 0;
  virtual int32_t Reserved16() = 0;                                               // 16
  virtual int32_t Reserved17() = 0;                                               // 17
  virtual int32_t Reserved18() = 0;                                               // 18
  virtual int32_t Connect(const XmppLoginInfo& login, int32_t* fallback) = 0;     // 19
  virtual int32_t PushDeviceData(const XmppLoginInfo& login) = 0;                 // 20
  virtual int32_t SignOff(int32_t value) = 0;                                     // 21
  virtual int32_t GetConnectionState(int32_t* state) = 0;                         // 22
  virtual int32_t FetchBlackList(WText* outId) = 0;                               // 23
  virtual int32_t BlackListOp(const WText& jid, int32_t add, WText* outId) = 0;   // 24
  virtual int32_t FetchBlockAll(WText* outId) = 0;                                // 25
  virtual int32_t SetBlockAll(int32_t action, WText* outId) = 0;                  // 26
  virtual int32_t MarkMessage(const NText& data, WText* outId) = 0;               // 27
  // 28: query <query xmlns="orva:history" with="JID" [before="ms"] [max="n"]/>; the stored
  // messages reach client sink slot 16, then slot 17. The deletion <delete xmlns="orva:history"
  // with="JID" [before="ms"] [id="message id"]/> (the stored messages of the conversation up to
  // the time, or the one message) ends at client sink slot 16 with no messages.
  virtual int32_t FetchHistory(const NText& query, WText* outId) = 0;
  virtual int32_t FetchLastOpenedSessions(WText* outId) = 0;                      // 29
  virtual int32_t StoreLastOpenedSessions(const std::vector<WText>& list, WText* outId) = 0;  // 30
  virtual int32_t Reserved31() = 0;                                               // 31
  virtual int32_t FetchSavedSessions(WText* outId) = 0;                           // 32
  virtual int32_t StoreSavedSessions(const std::vector<WText>& list, WText* outId) = 0;  // 33
  // 34: one page of the public rooms whose name or address holds the key (empty: all), after
  // the continuation token of the page before (empty: the first page).
  virtual int32_t SearchPublicRooms(const WText& key, int32_t pageSize, const WText& token,
                                    WText* outId) = 0;
  virtual int32_t Reserved35() = 0;                                               // 35
  virtual int32_t FetchBlockedUsers(WText* outId) = 0;                            // 36
  virtual int32_t BlockUsers(const std::vector<WText>& jids, WText* outId) = 0;   // 37
  virtual int32_t UnblockUsers(const std::vector<WText>& jids, WText* outId) = 0;  // 38
  virtual int32_t SetSignature(const WText& signature, int32_t word, WText* outId) = 0;  // 39
  virtual int32_t PSBatchStore(BatchPSStoreRequest* req, WText* outId) = 0;       // 40
  virtual int32_t PSStore(PSStoreRequest* req, WText* outId) = 0;                 // 41
  virtual int32_t PSBatchFetch(BatchPSFetchRequest* req, WText* outId) = 0;       // 42
  virtual int32_t PSFetch(PSFetchRequest* req, WText* outId) = 0;                 // 43
  virtual int32_t RenewXMSSecret(const NText& text) = 0;                          // 44
  virtual int32_t AckMessage(const WText& session, const WText& serverTime, int32_t zero) = 0;  // 45
  // 46-49: the directory's buddy groups. 48 lists them (buddy-list sink slot 18); 49 fetches
  // the named ones (and my contacts group with the flag), 46 those whose version differs from
  // the list's, 47 the next page of either (each page: buddy-list sink slot 19).
  virtual int32_t SyncBuddyGroupVersions(const std::vector<BuddyGroupVersion>& list,
                                         int32_t value, WText* outId) = 0;        // 46
  virtual int32_t ContinueBuddyGroupSync(const WText& session, WText* outId) = 0;  // 47
  virtual int32_t FetchBuddyGroupVersions(WText* outId) = 0;                      // 48
  virtual int32_t FetchBuddyGroups(int32_t flag, const std::vector<WText>& ids,
                                   WText* outId) = 0;                             // 49
  virtual int32_t FetchOnlineBuddies(WText* outId) = 0;                           // 50
  virtual int32_t SetReadPosition(const WText& session, const std::vector<int64_t>& times,
                                  WText* outId) = 0;                              // 51
  virtual int32_t ResetUnread(const WText& session, const std::vector<WText>& items,
                              int32_t prevCount, WText* outId) = 0;               // 52
  virtual int32_t RequestTempPresence(const std::vector<WText>& jids, WText* outId) = 0;  // 53
  virtual int32_t RequestTempPresenceV2(const std::vector<WText>& jids, WText* outId) = 0;  // 54
  virtual int32_t Reserved55() = 0;                                               // 55
  virtual int32_t Reserved56() = 0;                                               // 56
  virtual int32_t Reserved57() = 0;                                               // 57
  virtual int32_t Reserved58() = 0;                                               // 58
  virtual int32_t QueryAvailableAlerts(WText* outId) = 0;                         // 59
  virtual int32_t AddAvailableAlert(const WText& jid, const WText& expiry, WText* outId) = 0;  // 60
  virtual int32_t RemoveAvailableAlert(const WText& jid, WText* outId) = 0;       // 61
  virtual int32_t Reserved62() = 0;                                               // 62
  virtual int32_t Reserved63() = 0;                                               // 63
  virtual int32_t Reserved64() = 0;                                               // 64
  virtual int32_t Reserved65() = 0;                                               // 65
  virtual int32_t Reserved66() = 0;                                               // 66
  virtual int32_t ClearDeviceToken(const WText& deviceId, const WText& text) = 0;  // 67
  virtual int32_t GetMyDevices(int32_t value) = 0;                                // 68
  virtual int32_t SignDeviceOut(WText* outId, const WText& deviceId,
                                const WText& resource) = 0;                       // 69
  virtual int32_t Reserved70() = 0;                                               // 70
  // 71: the messenger wrapper's pass-through: a stanza taking the road of operation 72.
  virtual int32_t PassValue(const NText& stanza) = 0;
  // 72: a <message> stanza taking the road of one received from the server (same sender
  // checks); anything else is refused.
  virtual int32_t ProcessStanza(const NText& stanza) = 0;
  // 73: the stanza wrapped as a history stanza; is-last "true"/"false", the request value,
  // type and id as decimal texts. Empty when the stanza is not well-formed.
  virtual NText DecorateHistory(const NText& stanza, const NText& isLast, const NText& value,
                                const NText& type, const NText& id) = 0;
  virtual int32_t SetAppActive(int32_t active) = 0;                               // 74
  virtual int32_t FetchMessageEraseTime() = 0;                                    // 75
  virtual IXmppPersonalGroupMgr* GetPersonalGroupMgr() = 0;                       // 76 (caller deletes)
  virtual int32_t SetPersonalGroupMgrSink(IXmppPersonalGroupMgrSink* sink) = 0;   // 77
  virtual ITQNGroupChatAdmin* GetGroupChatAdmin() = 0;                            // 78
  virtual int32_t SetConnectOption(int32_t option) = 0;                           // 79
};

ITQNXmppClient* CreateXmppClient();
void DestroyXmppClient(ITQNXmppClient* client);

// Fills a vCard record from a vcard-temp element; false when the XML is not one.
bool ParseVCardData(const NText& xml, VCardInfo_s* out);

}  // namespace tqn_xmpp
