// Our client driven by a test: a recording client sink, Tick on the test's thread while a
// bounded wait runs, login records for the test server.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "outside/xenlink/tests/null_sinks.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "outside/xenlink/xmpp_client_impl.h"

namespace xenlink_test {

class recording_client_sink : public NullTQNXmppClientSink {
 public:
  int32_t OnSignOn(Jvt::Time t, uint32_t opts, const NText& secret_,
                   const std::vector<WText>& kicked_) override;
  int32_t OnNetworkDisconnected(int32_t code, uint32_t flags) override;
  int32_t OnSSLVerifyCertFail(const NText& summary) override;
  int32_t OnPrivateStoreFetchResponse(const WText& reqId, const NText& xml) override;
  int32_t OnPrivateStoreResult(const WText& reqId, int32_t result) override;
  int32_t OnPrivateStorePush(const PrivateStorePush& push) override;
  int32_t OnReadCountAck(const ReadCountAck& ack) override;
  int32_t OnFetchBlockedUsers(const WText& reqId, int32_t error, const std::vector<WText>& list) override;
  int32_t OnDoBlockUsers(const WText& reqId, int32_t error) override;
  int32_t OnBlockUserServerPush(const std::vector<WText>& list, int32_t unblock) override;
  int32_t NotifyFetchSavedSessionSuccess(const std::vector<WText>& list) override;
  int32_t OnHistoryEraseTime(const WText& reqId, int32_t result, const NText& time) override;
  int32_t OnSetSignature(const WText& reqId, int32_t error) override;
  int32_t OnAvailableAlertAdded(const WText& reqId, const AvailableAlert& alert, int32_t result) override;
  int32_t OnAvailableAlertRemoved(const WText& reqId, const WText& jid, int32_t result) override;
  int32_t OnClusterSwitched(const WText& server, int32_t port) override;
  int32_t NotifyFetchLastOpenedSessionSuccess(const std::vector<WText>& list) override;
  int32_t OnVCardChanged(const WText& jid, const NText& vcard) override;
  int32_t NotifyMyVcardUpdated() override;
  int32_t OnFetchHistoryMessage(const WText& reqId, int32_t error, const NText& data) override;
  int32_t OnLastHistoryMessageReceived(const WText& historyIqId) override;

  bool signedOn = false;
  Jvt::Time serverTime;
  uint32_t options = 0;
  std::string secret;
  std::vector<std::string> kicked;
  std::vector<std::pair<int32_t, uint32_t>> disconnects;
  std::vector<std::string> summaries;
  std::vector<std::pair<std::string, std::string>> fetched;  // request id, element XML
  std::vector<std::pair<std::string, int32_t>> storeResults;  // request id, result
  struct push {
    std::string ns, element, elementNs;
    int32_t action = 0;
    std::vector<AttrMap> items;
    AttrMap attributes;  // the element's own
  };
  std::vector<push> pushes;
  std::vector<std::pair<std::string, int32_t>> readAcks;  // request id, result
  // "<request id> <error> <jid,jid,...>" per fetch, "<request id> <error>" per block or unblock,
  // "<jid,jid,...>" per push.
  std::vector<std::string> blockFetches, blockResults, blockPushes;
  // "<jid,jid,...>" per fetched saved and last-opened session list.
  std::vector<std::string> savedLists, openedLists;
  // "<result> <time>" per erase-time answer (the request id is the client's own).
  std::vector<std::string> eraseTimes;
  // "<request id> <error>" per signature answer.
  std::vector<std::string> signatures;
  // "added <request id> <jid> <expiry> <result>" and "removed <request id> <jid> <result>" per
  // availability-alert answer or push.
  std::vector<std::string> alerts;
  // "<server>:<port>" per cluster switch.
  std::vector<std::string> switches;
  // "<jid> <vCard XML>" per profile answer; pushes of a change of my own vCard.
  std::vector<std::string> vcards;
  int myVcardUpdates = 0;
  // "<request id> <error> <history XML>" per history answer; the request id per last-message
  // notice.
  std::vector<std::string> histories, historyLast;
};

// Received records as stanza texts (a record lives only during the sink call); sent-message
// acknowledgements.
class recording_im_sink : public NullTQNXmppIMMgrSink {
 public:
  int32_t OnIMReceived(const XmppMessageData& msg) override;
  int32_t OnMessageSent(const WText& messageId, const WText& serverTime, const WText& prevServerTime,
                        int32_t sentCount) override;
  int32_t OnReadPosition(const WText& session, int64_t time) override;
  int32_t OnSessionResetUnreadCount(const WText& session) override;
  int32_t OnInitSessionAckTimes(const NText& data) override;
  int32_t OnRoomListVersionPush(const WText& version) override;
  int32_t OnFetchGroupListVersion(const WText& reqId, const WText& version) override;
  int32_t OnInputStateChange(const WText& session, const IMManagerNotice_s* state) override;

  struct ack {
    std::string id, time, prev;
    int32_t count = 0;
  };
  std::vector<std::string> received;
  std::vector<std::string> receivedRealTo;  // each received record's session of a message from me
  // Each received record's delivery context (the receiving client's own: not in the stanza).
  std::vector<XMSMessageContext> receivedContexts;
  std::vector<ack> acks;
  std::vector<std::pair<std::string, int64_t>> readPositions;
  std::vector<std::string> resets;
  // The read positions handed over after each sign-on (place 8), as the client wrote them.
  std::vector<std::string> ackTimes;
  // Room-list versions: pushed ones, and "<request id> <version>" per answer.
  std::vector<std::string> roomListPushes, roomListVersions;
  // "<session> <notice's text> <its list, ','> <value>" per input state.
  std::vector<std::string> inputStates;
};

class recording_buddy_sink : public NullTQNXmppBuddyListMgrSink {
 public:
  int32_t OnRosterReady() override;
  int32_t OnBuddyAdded(const XmppBuddy& buddy) override;
  int32_t OnBuddyUpdated(const XmppBuddy& buddy) override;
  int32_t OnFriendRemoved(const WText& jid, int32_t terminate) override;
  int32_t OnSubscriptionRequest(const WText& jid, const WText& json) override;
  int32_t OnSubscriptionAccepted(const WText& jid, const WText& json) override;
  int32_t OnGetDevicesDone(int32_t value, int32_t result, const std::vector<XmppDevice>& devices) override;
  int32_t OnKickoffDeviceDone(const WText& reqId, int32_t result) override;
  int32_t OnBuddyGroupList(const std::vector<BuddyGroupVersion>& list) override;
  int32_t OnOrvaBuddyGroups(const std::vector<XmppBuddyGroup>& groups, int32_t result, const WText& nextPage,
                            int32_t success) override;
  int32_t OnOrvaBuddyGroupUpdated(int32_t type, const WText& groupName,
                                  const std::vector<XmppBuddyGroupMember>& members, const WText& version,
                                  int32_t removeConversations) override;
  int32_t NotifyBuddyVcardUpdated(const WText& jid) override;

  // "<mine>:<id>:<version>:<type>:<name>,..." per buddy-group list.
  std::vector<std::string> groupLists;
  // One per buddy-group page.
  struct group_page {
    int32_t result = -1, success = -1;
    std::string next;
    // "<mine>:<id>:<name>:<version>:<type> <jid>/<name>/<email>/<subtype>,..." per group.
    std::vector<std::string> groups;
  };
  std::vector<group_page> groupPages;
  // "<type> <name> <version> <remove> <jid>/<name>,..." per pushed group change.
  std::vector<std::string> groupUpdates;
  // The JIDs of buddies whose vCard changed.
  std::vector<std::string> vcardPushes;

  struct devices_answer {
    int32_t value = 0, result = -1;
    std::vector<std::string> resources, ids;
  };
  std::vector<devices_answer> devices;
  std::vector<std::pair<std::string, int32_t>> kickoffs;
  int rosterReady = 0;
  // "added|updated|removed <jid> <subscription>" per roster change.
  std::vector<std::string> changes;
  // "<jid> <json>" per subscription request and acceptance.
  std::vector<std::string> requests, accepted;
};

class recording_presence_sink : public NullTQNXmppPresenceMgrSink {
 public:
  int32_t OnPresenceChange(const WText& jid, const WText& resource, int32_t presence,
                           const XmppPresenceItem& item) override;
  int32_t OnOrvaOnlineBuddies(const std::vector<XmppPresenceItem>& list) override;
  int32_t OnTempPresenceResult(const WText& reqId, int32_t result) override;
  int32_t OnGetContactsPresence(const WText& reqId, const std::vector<XmppPresenceItem>& list) override;
  int32_t On_TPV2_GetContactsPresenceV2(const WText& reqId, const std::vector<XmppPresenceItem>& list) override;
  int32_t OnTempPresenceV2Result(const WText& reqId, int32_t result, int32_t value) override;
  static std::string text(const std::vector<XmppPresenceItem>& list);
  // "<jid>/<resource> <presence>" per change, " alert" added when it fires an availability alert.
  std::vector<std::string> changes;
  // "<jid>/<resource> <presence> <status>,..." per online-buddies answer.
  std::vector<std::string> online;
  // Temporary presence: "v1 <request id> <result>" and "v2 <request id> <result> <ttl>" per
  // result, "list1|list2 <request id> <items as for online>" per list.
  std::vector<std::string> temp;
};

// Personal-group answers and pushes as texts: "<request id> <action> <result> <group>" per
// answer, "<action> <group>" per push, the group as "id:name:version[:from-id:from-version>to-id:to-version] [buddy,...]".
class recording_personal_group_sink : public NullXmppPersonalGroupMgrSink {
 public:
  int32_t OnPersonalGroupResponse(const PersonalGroupResponse_s& response) override;
  int32_t NotifyPersonalGroupInfo(int32_t action, const PersonalGroupInfo_s& info) override;
  static std::string text(const PersonalGroupInfo_s& info);
  std::vector<std::string> answers, pushes;
};

// Group-chat answers and events as texts: "<request id> <room> <name> <owner>" per made group,
// "<request id> <result>" per invitation answer, "<room> <inviter>" per invitation received,
// "<room> <from> <conversation> <outgoing> <body>" per room message.
class recording_group_chat_sink : public NullTQNGroupChatMgrSink {
 public:
  int32_t OnChatMsgReceived(const WText& room, const XmppMessageData& msg) override;
  int32_t OnGroupInvitation(const WText& room, const WText& inviter, const WText& value) override;
  int32_t OnMakeGroup(const WText& reqId, const XmppGroupInfo& group) override;
  int32_t OnInviteBuddies(const WText& reqId, int32_t result) override;
  int32_t OnRemoveBuddies(const WText& reqId, int32_t result) override;
  int32_t OnMUCIQHandled(const WText& reqId, int32_t result) override;
  int32_t OnQuitFromGroup(const WText& reqId, int32_t result) override;
  int32_t OnGroupList(int32_t done, const std::vector<XmppGroupInfo>& list, int32_t value) override;
  int32_t OnMemberList(int32_t result, const XmppGroupInfo& group) override;
  int32_t OnPublicRoomList(const WText& reqId, int32_t result, const std::vector<XmppGroupInfo>& rooms,
                           const WText& token) override;
  // "<request id> <result> <token> <room>:<name>,..." per public-room page.
  std::vector<std::string> publicRooms;
  std::vector<std::string> made, inviteResults, invitations, messages;
  // "<request id> <result>" per removal, administration answer and quit.
  std::vector<std::string> removed, handled, quits;
  // "<room>:<name>:<owner>[:<options when not 0>],..." per room list; "<result> <room> <owner> <jid>:<role>,..." per
  // member list.
  std::vector<std::string> lists, memberLists;
};

struct client_driver {
  client_driver();
  ~client_driver();
  client_driver(const client_driver&) = delete;
  client_driver& operator=(const client_driver&) = delete;

  // Ticks the client until cond holds (bounded).
  bool tick_until(const std::function<bool()>& cond, int seconds = 30);
  // Sends the request `xml` under its id `id` (from the client's NewId) to my server, or to `to`
  // when given, and ticks until it is answered: what `read` takes from the answer (read on the
  // client's XMPP thread, handed over once done), "not sent" or "no answer".
  std::string ask(const std::string& id, const std::string& xml,
                  const std::function<std::string(_xmpp_stanza_t*)>& read, const std::string& to = "");
  bool wait_signed_on() { return tick_until([&] { return sink.signedOn; }); }
  bool wait_disconnected() { return tick_until([&] { return !sink.disconnects.empty(); }); }
  std::string describe() const;

  ITQNXmppClient* client = nullptr;
  recording_client_sink sink;
  recording_im_sink im;
  recording_buddy_sink buddy;
  recording_presence_sink presence;
  recording_personal_group_sink groups;
  recording_group_chat_sink rooms;
};

// Text of a wide text as UTF-8.
std::string narrow(const WText& w);

// A login record for the test server (its address, TLS port and CA file).
XmppLoginInfo login_for(const prosody_rig& rig, const std::string& user, const std::string& token,
                        const std::string& resource);

// `openssl x509 -noout -fingerprint -sha1` of the certificate file, colons as blanks.
std::string openssl_sha1_fingerprint(const std::string& cert_file);

}  // namespace xenlink_test
