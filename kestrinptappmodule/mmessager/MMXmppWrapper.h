// The messenger's XMPP wrapper: it owns the XMPP client, implements the client's sinks, signs
// the messenger on with the login data the messenger supplies and keeps the session alive from
// the messenger's 100 ms heartbeat alone (token refresh, randomised back-off after a loss,
// watchdogs, stream conflicts, forced sign-outs and cluster switches).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMXmppGroupEvents.h"
#include "kestrinptappmodule/mmessager/MMXmppTrackers.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapperInterface.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {

class IOrvaMMXmppSink;
class IMSGXmppMUCSink;
class IPersonalGroupXmppSink;
class COrvaMessage;
class COrvaMessengerData;
class IOrvaBuddy;
class IOrvaBuddyContainer;
class IOrvaMessage;
struct BuddyGroupInfo_s;

// A sent message waiting for the server's acknowledgement: its session and when it went out.
struct PendingMessageInfo {
  Jvt::CStringW sessionId;
  Jvt::Time sendTime;
};

// Presence held while the buddy groups are still loading: per JID the presence items of its
// resources (each the client's item as it came). Storing a JID's item replaces the one it had.
class OnlinePresenceCache {
 public:
  // One item per JID of the list: the list's entries of a JID are that item's resources.
  void Add(const std::vector<tqn_xmpp::XmppPresenceItem>& list);
  // Replaces the JID's item by one of this single resource entry.
  void Store(const tqn_xmpp::XmppPresenceItem& entry);
  // Every resource entry in JID order.
  std::vector<tqn_xmpp::XmppPresenceItem> Snapshot() const;
  void Purge(const std::vector<Jvt::CStringW>& jids);
  void Clear() { m_items.clear(); }
  bool empty() const { return m_items.empty(); }
  size_t size() const { return m_items.size(); }
  // The JIDs and their resource lists, in JID order.
  const std::map<Jvt::CStringW, std::vector<tqn_xmpp::XmppPresenceItem>>& items() const { return m_items; }

 private:
  std::map<Jvt::CStringW, std::vector<tqn_xmpp::XmppPresenceItem>> m_items;
};

class COrvaMMXmppWrapper : public tqn_xmpp::ITQNXmppClientSink,
                           public tqn_xmpp::ITQNXmppBuddyListMgrSink,
                           public tqn_xmpp::ITQNXmppPresenceMgrSink,
                           public tqn_xmpp::ITQNXmppIMMgrSink,
                           public tqn_xmpp::ITQNGroupChatMgrSink,
                           public tqn_xmpp::PrivateStoreReqRunner,
                           public IOrvaMMXmppWrapper,
                           public tqn_xmpp::IXmppPersonalGroupMgrSink {
 public:
  COrvaMMXmppWrapper();
  ~COrvaMMXmppWrapper() override;
  COrvaMMXmppWrapper(const COrvaMMXmppWrapper&) = delete;
  COrvaMMXmppWrapper& operator=(const COrvaMMXmppWrapper&) = delete;

  // Links, set by the messenger's set-up and cleared by the destructor.
  void SetMessengerSink(IOrvaMMXmppSink* sink) { m_sink = sink; }
  void SetMUCSink(IMSGXmppMUCSink* sink) { m_mucSink = sink; }
  void SetPersonalGroupSink(IPersonalGroupXmppSink* sink) { m_personalGroupSink = sink; }
  IOrvaMMXmppSink* messengerSink() const { return m_sink; }
  IMSGXmppMUCSink* mucSink() const { return m_mucSink; }
  IPersonalGroupXmppSink* personalGroupSink() const { return m_personalGroupSink; }
  void SetSignOnRequested(int32_t value) { m_signOnRequested = value; }
  void SetConnectOption(int32_t option) { m_connectOption = option; }

  // ---- sign-on ----
  // The client's connect result, or 0 when nothing was started.
  virtual int32_t DoSignOn();
  // The client's sign-off result, or 0 without a client.
  virtual int32_t ResetConnectionState();
  void ResetReconnectBackoff();
  void SyncBuddyGroupVersions();
  void SyncBuddyGroupInfo(const std::vector<BuddyGroupInfo_s>& groups);
  void NotifySyncBuddyGroupVersions(const Jvt::CStringW& sessionId);
  void PushDeviceInfo();

  // ---- upkeep ----
  virtual void HeartBeat();
  void ComputeReconnectInterval();
  int32_t CanReconnect();
  void NoteTokenRefreshFailed();

  // ---- certificate and availability alerts ----
  static void ParseCertSummary(const Jvt::CStringA& summary, CertSummaryInfo& info);
  int32_t AddAvailableAlertBuddy(Jvt::Time expiry, const Jvt::CStringW& jid);
  int32_t RemoveAvailableAlertBuddy(const Jvt::CStringW& jid);

  // ---- the operations the application object and the managers call ----
  // The host reports the application active: the value goes to a connected client, else a
  // sign-on starts when nothing stands in its way.
  virtual void NotifyAppActive(int32_t value);
  // The host's network notice (NotifyNetworkState with !down).
  virtual void NotifyNetworkDown(bool down);
  void NotifyNetworkState(int32_t available);

  // ---- sending (MMXmppWrapperSend.cc): the client's send result, 3 when not handed over ----
  // The message's id becomes the one the client assigned; a non-empty id waits as pending.
  virtual int32_t SendIM(COrvaMessage* message, IOrvaBuddyContainer* buddies);
  virtual int32_t SendIMForGiphy(COrvaMessage* message, IOrvaBuddyContainer* buddies, const IMMessageData& item);
  virtual int32_t ResendIM(COrvaMessage* message, IOrvaBuddyContainer* buddies);
  virtual int32_t ResendIM(COrvaMessage* message, IOrvaBuddyContainer* buddies, const IMMessageData& item);
  // Fills an outgoing record from a message (also the edit request's new content).
  void BuildOutgoingRecord(COrvaMessage* message, tqn_xmpp::XmppMessageData& msg, const IOrvaBuddy* me,
                           const IOrvaBuddy* receiver);
  // My phone, e-mail and name (the screen name, else the e-mail, else the phone).
  static void FillSenderTexts(const IOrvaBuddy& me, tqn_xmpp::XmppMessageData& msg);
  // Takes a sent message's wait for the acknowledgement out: false for an empty or unknown id.
  bool TakePendingMessageInfo(const Jvt::CStringW& messageId, PendingMessageInfo& out);
  bool TakePendingMessageInfo(const Jvt::CStringW& messageId);
  // Hands every pending message to the messenger's retry list, in id order, and forgets them
  // (the network went down while connecting: the link comes back by itself).
  void FailPendingMessages();
  // Reports every pending message to the messenger as failed, in id order, and forgets them (the
  // connection is gone: the server never answered them, and the user resends them).
  void ReportPendingMessagesFailed();
  const std::map<Jvt::CStringW, PendingMessageInfo>& pendingMessages() const { return m_pendingMessages; }
  // The messages a lost connection took unanswered: kept to be sent again once the messenger
  // is signed on again (same ids, so a message the server did take is recognised as the same
  // one); taken out by the messenger, or reported failed when the user signs out.
  std::map<Jvt::CStringW, PendingMessageInfo> TakeMessagesToResend() { return std::exchange(m_resendAfterSignOn, {}); }
  void KeepMessageToResend(const Jvt::CStringW& messageId, const PendingMessageInfo& record) {
    m_resendAfterSignOn.emplace(messageId, record);
  }
  void ReportMessagesToResendFailed();
  virtual void StartReloginHelper();
  virtual void RefreshPushRegistration();
  virtual void ReceivedMessageNotification();
  virtual int32_t IsXmppConnected();
  // A session's stored history on the server, `before` (ms, 0: now) and at most `maxCount` of
  // it (0: the server's default): the client's result (0 sent, the id in outReqId; 2 for what
  // it refuses) and 10 without a client or a connection. The answer reaches
  // OnFetchHistoryMessage, then OnLastHistoryMessageReceived.
  virtual int32_t FetchHistoryMessage(const Jvt::CStringW& sessionId, int64_t before, int32_t maxCount,
                                      Jvt::CStringW& outReqId);
  // Deletes from that stored history the message `messageId`, or (no id) the conversation up to
  // `before` (ms, 0: all of it): the client's result as above; the answer reaches
  // OnFetchHistoryMessage with no messages.
  virtual int32_t DeleteHistoryMessages(const Jvt::CStringW& sessionId, int64_t before, const Jvt::CStringW& messageId,
                                        Jvt::CStringW& outReqId);
  virtual void RenewXmsSecret();
  virtual int32_t CreatePersonalGroup(const Jvt::CStringW& owner, tqn_xmpp::PersonalGroupInfo_s& info,
                                      Jvt::CStringW& outReqId);
  virtual int32_t DeletePersonalGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outReqId);
  virtual int32_t RenamePersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId);
  virtual int32_t AddBuddiesToPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId);
  virtual int32_t RemoveBuddiesFromPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info,
                                                 Jvt::CStringW& outReqId);
  virtual int32_t MoveBuddiesOfPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId);
  // The domain of the JID signed on with ("" before).
  virtual Jvt::CStringW GetXmppDomain();
  // The full JID the server bound to the session (the client's place 15): 1 with the text, 0
  // and an empty text without a client or a bound session.
  int32_t GetBoundText(Jvt::CStringW& outText);
  // The one-group form of SyncBuddyGroupInfo: a list of one.
  virtual int32_t SyncBuddyGroupInfo(const BuddyGroupInfo_s& info);
  // My devices: 1 when sent, the id "devices-N" in outReqId (the answer carries N).
  virtual int32_t GetDevices(Jvt::CStringW& outReqId);
  virtual int32_t KickoffDevice(const Jvt::CStringW& resource, const Jvt::CStringW& deviceId,
                                Jvt::CStringW& outReqId);
  virtual int32_t MakeGroup(const GroupData& request, const Jvt::CStringW& myJid, Jvt::CStringW& outGroupId,
                            const Jvt::CStringW& requestId);
  virtual int32_t ListGroupUsers(const Jvt::CStringW& groupId, const Jvt::CStringW& version,
                                 const Jvt::CStringW& chunkOrFull, Jvt::CStringW& outReqId);
  virtual int32_t InviteBuddies(const Jvt::CStringW& groupId, const std::vector<GroupMemberInfo_s>& members,
                                Jvt::CStringW& outReqId);
  virtual int32_t RequestGroupList();
  virtual tqn_xmpp::ITQNGroupChatAdmin* GetGroupChatAdmin();
  virtual int32_t FetchGroupListVersion(Jvt::CStringW& outReqId, const Jvt::CStringW& storedVersion);

  // ---- roster and presence (MMXmppWrapperRoster.cc) ----
  // 0 done; 3 no presence manager; 4 the sign-on did not start; else the manager's result.
  virtual int32_t SetPresence(const tqn_xmpp::PresenceRecord& presence);
  // Each 1 when the buddy-list manager accepted it, 0 when not connected or without it.
  virtual int32_t AllocBuddyToGroups(const Jvt::CStringW& jid, const std::set<Jvt::CStringW>& groups,
                                     const Jvt::CStringW& text);
  virtual int32_t SubscribeBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& json);
  virtual int32_t RemoveRosterBuddy(const Jvt::CStringW& jid, int32_t flag);
  virtual int32_t ReplySubscription(const Jvt::CStringW& jid, int32_t accept, const Jvt::CStringW& json);
  virtual int32_t BuddyListOperation10(const Jvt::CStringW& jid);
  // Replays the held online presence to the messenger; the JIDs it processed leave the cache.
  void HandlePendingOnlinePresence();
  int32_t groupsComplete() const { return m_groupsComplete; }
  int32_t onlineBuddiesRequested() const { return m_onlineBuddiesRequested; }
  int32_t buddyGroupSyncRunning() const { return m_buddyGroupSyncRunning; }
  const OnlinePresenceCache& onlinePresenceCache() const { return m_onlinePresenceCache; }

  // ---- receive road ----
  // Business-partner messages: the conversation worked out, then the message-context road.
  int32_t OnBPIMReceived(const tqn_xmpp::XmppMessageData& msg);
  // The message-context road (business-partner messages); 0 handled.
  virtual int32_t InternalHanldeMessageContext(const tqn_xmpp::XmppMessageData& msg,
                                               const Jvt::CStringW& conversation);
  // A received record into a made message: true when converted (the session argument is empty
  // for one-to-one messages, the room for group messages). A file is made only when its ids are
  // there, and is bound to the message.
  bool ConvertXmppMessage(const tqn_xmpp::XmppMessageData* msg, const Jvt::CStringW& sessionId, COrvaMessage* message);
  bool ConvertXmppMessageForContext(const tqn_xmpp::XmppMessageData* msg, const Jvt::CStringW& sessionId,
                                    COrvaMessage* message);
  // A group message made and converted for the room, or null.
  COrvaMessage* MakeGroupChatMessage(const Jvt::CStringW& room, const tqn_xmpp::XmppMessageData& msg);
  void UpdateMessageAtListByRobotInfo(const Jvt::CStringW& sessionId, const tqn_xmpp::AddonPart& addon,
                                      COrvaMessage* message);
  static bool BuildAtMessageInfo(COrvaMessage* message, tqn_xmpp::AtMessageInfo& out);
  // The GIF item of a record (false for null) and back (only with an id).
  static bool IMMessageDataFromRecord(const tqn_xmpp::XmppMessageData* msg, IMMessageData& out);
  static void IMMessageDataToRecord(const IMMessageData& item, tqn_xmpp::XmppMessageData& msg);
  // The content kind's file type (0 none), a file type's message type, a message type's kind.
  static int32_t FileTypeOfContentKind(int32_t kind);
  static int32_t MessageTypeOfFileType(int32_t fileType);
  static int32_t ContentKindOfMessageType(int32_t messageType);
  // "x/y" with y >= x; false otherwise.
  static bool ParsePosition(const Jvt::CStringW& text, int64_t& x, int64_t& y);
  // A JID without its resource. The client's one-to-one records name the sender with its
  // resource; sessions, buddies and the from-me test go by the bare JID.
  static Jvt::CStringW BareJid(const Jvt::CStringW& jid);
  // Frees a message that was made but not handed to the messenger, with its file.
  static void FreeUnplacedMessage(COrvaMessage* message);

  // ---- local file paths: "" without a folder ----
  Jvt::CStringW GenLocalFilePath(const Jvt::CStringW& sessionId, int32_t fileType, const Jvt::CStringW& name);
  Jvt::CStringW GenLocalPathForWebFile(const Jvt::CStringW& name, int32_t fileType);
  Jvt::CStringW GenLocalPathForPreview(const Jvt::CStringW& sessionId, int32_t fileType,
                                       const Jvt::CStringW& extension);
  // A name from the network as one harmless file-name component ("" when nothing is left).
  static Jvt::CStringW CleanFileName(const Jvt::CStringW& name);
  // The leaf of a new local file path: a GUID, then the type's extension or the cleaned name.
  static std::wstring NewLeaf(int32_t fileType, const Jvt::CStringW& name);

  // ---- group chats ----
  void ProcessGroupChatHistory(const Jvt::CStringW& room, const tqn_xmpp::XmppMessageData& msg);
  // A group-information update with the server time and no-ack flag of its carrier.
  int32_t NotifyGroupInfoUpdated(int32_t value, const GroupData& data, const Jvt::CStringW& serverTime,
                                 int32_t noAck);
  XmppGroupEventRecords& groupEvents() { return m_groupEvents; }

  // ---- read state and sync actions (MMXmppWrapperReadSync.cc): 1 sent or accepted, 0 not ----
  virtual int32_t NotifyMessageSetAsReaded(const Jvt::CStringW& sessionId, const Jvt::CStringW& timeStamp);
  virtual int32_t NotifyResetUnreadCount(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& items,
                                         int32_t prevUnread);
  int32_t SendFileStatusSyncAction(const Jvt::CStringW& sessionId, const tqn_xmpp::FileNotifyParam& notice,
                                   COrvaMessengerData* data);
  int32_t SendCommonSyncAction(const Jvt::CStringW& sessionId, COrvaMessengerData* data,
                               const Jvt::CStringA& payload, int32_t type, Jvt::CStringW& outMessageId);
  int32_t SendSubSyncAction(const tqn_xmpp::SubscriptionSyncPart& part, const Jvt::CStringW& sessionId,
                            COrvaMessengerData* data);
  // The user's input state in a session (only while connected).
  virtual int32_t NotifySessionActivity(const Jvt::CStringW& sessionId, int32_t value);
  // The steps every action sender shares: my buddy record from the messenger data (false
  // without one), the record's type (4 for a group session, else 1), from, to, the sender texts
  // with their fallbacks and my resource.
  bool FillActionSender(COrvaMessengerData* data, const Jvt::CStringW& sessionId, tqn_xmpp::XmppMessageData& msg);
  // Sends an action record through the group-chat manager (group) or the IM manager: 1 sent,
  // 0 without the manager or when the client refused it.
  int32_t SendActionRecord(bool group, tqn_xmpp::XmppMessageData& msg);

  // ---- message actions (MMXmppWrapperActions.cc): 1 (true) sent, 0 (false) not ----
  // Each writes the id the client gave the record into outMessageId whenever the client was
  // called, also when it refused; a sent record with an id waits in the pending map.
  // The revoke part's first text is the session, its sixth and seventh the message and its time.
  int32_t SendRevokeMessageRequest(const tqn_xmpp::RevokeMessageInfo& info, COrvaMessengerData* data,
                                   Jvt::CStringW& outMessageId);
  // The request and the edited message's new content travel as one record (the client's edit
  // send); the edit part's groupId text names the session.
  bool SendEditMessageRequest(const tqn_xmpp::EditMessageInfo& info, COrvaMessengerData* data,
                              Jvt::CStringW& outMessageId, IOrvaMessage* message);
  // Group sessions only.
  bool SendAtMessageRequest(const tqn_xmpp::AtMessageInfo& info, COrvaMessengerData* data,
                            Jvt::CStringW& outMessageId);
  // The triple: command data, session id, robot JID.
  int32_t SendAddonMessage(const tqn_xmpp::StringTriple_s& command, COrvaMessengerData* data,
                           Jvt::CStringW& outMessageId);
  int32_t SendCallAction(const Jvt::CStringW& sessionId, const tqn_xmpp::CallInviteInfo& action,
                         COrvaMessengerData* data, Jvt::CStringW& outMessageId);
  int32_t E2E_Action(const Jvt::CStringW& sessionId, const tqn_xmpp::MessageBodyData& body, COrvaMessengerData* data,
                     Jvt::CStringW& outMessageId);
  int32_t SendLinkPreviewMetaInfo(COrvaMessengerData* data, Jvt::CStringW& outMessageId,
                                  const Jvt::CStringW& sessionId, const Jvt::CStringW& meta);
  // My JID from the messenger sink ("" without one).
  void QueryMyJid(Jvt::CStringW& out);
  // An end-to-end action body (typed, not a ciphertext).
  static bool IsE2EAction(const tqn_xmpp::XmppMessageData& msg);
  // An add-on part whose sender is the record's sender.
  static bool IsFromAddonSender(const tqn_xmpp::XmppMessageData& msg);

  // ---- server data (MMXmppWrapperServerData.cc) ----
  // The ids of the last request of each private list, set where the requests are sent and
  // cleared when the operation response for them arrives.
  struct ServerDataRequestIds {
    Jvt::CStringW blackListFetch, blackListStore, blockAllFetch, blockAllStore;
    Jvt::CStringW savedSessionFetch, savedSessionStore, lastOpenedFetch, lastOpenedStore;
    // The blocked-user requests (fetch, block, unblock) share one field.
    Jvt::CStringW blockedUsers;
  };
  ServerDataRequestIds& serverRequestIds() { return m_serverRequestIds; }
  // True when the client's presence manager took a profile request for the JID.
  bool RequestBuddyProfile(const Jvt::CStringW& jid);

  // ---- IOrvaMMXmppWrapper ----
  int32_t ProcessXmppStanza(const Jvt::CStringA& stanza) override;  // client operation 71
  tqn_xmpp::ITQNXmppClient* GetXmppClient() override { return m_client; }

  // ---- client sink ----
  int32_t OnSignOn(Jvt::Time serverTime, uint32_t options, const tqn_xmpp::NText& xmsSecret,
                   const std::vector<tqn_xmpp::WText>& kickedResources) override;
  int32_t OnClientSlot1() override { return 0; }
  int32_t OnLocalStateChange(int32_t state) override;
  int32_t OnNetworkDisconnected(int32_t code, uint32_t flags) override;
  int32_t OnSSLVerifyCertFail(const tqn_xmpp::NText& summary) override;
  int32_t OnClientValues5(int32_t a, int32_t b) override;
  int32_t OnClientValues6(int32_t a, int32_t b, int32_t c, int32_t d, const tqn_xmpp::WText& e) override;
  int32_t OnVCardChanged(const tqn_xmpp::WText& jid, const tqn_xmpp::NText& vcard) override;
  int32_t NotifyFetchBlackListSuccess(const std::vector<tqn_xmpp::WText>& list) override;
  int32_t NotifyFetchBlockAllSuccess(int32_t action) override;
  int32_t NotifyBlackListOPResponse(const tqn_xmpp::WText& reqId, int32_t result) override;
  int32_t NotifyFetchSavedSessionSuccess(const std::vector<tqn_xmpp::WText>& list) override;
  int32_t NotifyFetchLastOpenedSessionSuccess(const std::vector<tqn_xmpp::WText>& list) override;
  int32_t OnSetSignature(const tqn_xmpp::WText& reqId, int32_t error) override;
  int32_t OnMarkMessage(const tqn_xmpp::WText& reqId, int32_t error) override;
  int32_t OnMarkMessagePush(const tqn_xmpp::NText& data) override;
  int32_t OnFetchHistoryMessage(const tqn_xmpp::WText& reqId, int32_t error, const tqn_xmpp::NText& data) override;
  int32_t OnLastHistoryMessageReceived(const tqn_xmpp::WText& historyIqId) override;
  int32_t OnFetchBlockedUsers(const tqn_xmpp::WText& reqId, int32_t error,
                              const std::vector<tqn_xmpp::WText>& list) override;
  int32_t OnDoBlockUsers(const tqn_xmpp::WText& reqId, int32_t error) override;
  int32_t OnBlockUserServerPush(const std::vector<tqn_xmpp::WText>& list, int32_t unblock) override;
  int32_t OnReadCountAck(const tqn_xmpp::ReadCountAck& ack) override;
  int32_t OnRenewXMSSecret(const tqn_xmpp::NText& secret, int64_t expiry) override;
  int32_t OnPrivateStoreFetchResponse(const tqn_xmpp::WText& reqId, const tqn_xmpp::NText& xml) override;
  int32_t OnPrivateStoreResult(const tqn_xmpp::WText& reqId, int32_t result) override;
  int32_t OnPrivateStorePush(const tqn_xmpp::PrivateStorePush& push) override;
  int32_t OnHistoryEraseTime(const tqn_xmpp::WText& reqId, int32_t result, const tqn_xmpp::NText& time) override;
  int32_t OnQueryAvailableAlertResult(const tqn_xmpp::WText& reqId, int32_t a, int32_t b) override;
  int32_t OnAvailableAlertAdded(const tqn_xmpp::WText& reqId, const tqn_xmpp::AvailableAlert& alert,
                                int32_t result) override;
  int32_t OnAvailableAlertRemoved(const tqn_xmpp::WText& reqId, const tqn_xmpp::WText& jid,
                                  int32_t result) override;
  int32_t NotifyMyVcardUpdated() override;
  int32_t OnClusterSwitched(const tqn_xmpp::WText& server, int32_t port) override;
  int32_t OnClientSlot32() override;
  int32_t OnClientSlot33() override;
  int32_t OnClientSlot34() override;
  int32_t OnClientSlot35() override;

  // ---- buddy-list sink ----
  int32_t OnRosterReady() override;
  int32_t OnBuddySlot1() override;
  int32_t OnBuddySlot2() override;
  int32_t OnBuddySlot3() override;
  int32_t OnBuddySlot4() override;
  int32_t OnBuddyAdded(const tqn_xmpp::XmppBuddy& buddy) override;
  int32_t OnBuddySlot6() override;
  // The messenger keeps its buddies' names from the directory: a roster rename is not used.
  int32_t OnFriendlyNameChanged(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& name) override;
  int32_t OnSubscriptionRequest(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnUnsubscriptionRequest(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnSubscriptionAccepted(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnUnsubscribed(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnSubscriptionNotice(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json, int32_t value) override;
  int32_t OnSubscriptionDenied(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json, int64_t zero,
                               const tqn_xmpp::WText& text) override;
  int32_t OnBuddySlot14(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnBuddySlot15(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json, int32_t value) override;
  int32_t OnBuddySlot16(const tqn_xmpp::WText& jid) override;
  int32_t OnBuddyUpdated(const tqn_xmpp::XmppBuddy& buddy) override;
  int32_t OnBuddyGroupList(const std::vector<tqn_xmpp::BuddyGroupVersion>& list) override;
  int32_t OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>& groups, int32_t result,
                            const tqn_xmpp::WText& nextPage, int32_t success) override;
  int32_t OnOrvaBuddyGroupUpdated(int32_t type, const tqn_xmpp::WText& groupName,
                                  const std::vector<tqn_xmpp::XmppBuddyGroupMember>& members,
                                  const tqn_xmpp::WText& version, int32_t removeConversations) override;
  int32_t OnFriendRemoved(const tqn_xmpp::WText& jid, int32_t terminate) override;
  int32_t OnMobileBuddyUnregister(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& resource) override;
  int32_t OnUnregDeviceRes(const tqn_xmpp::WText& reqId, int32_t result) override;
  int32_t OnGetDevicesDone(int32_t value, int32_t result, const std::vector<tqn_xmpp::XmppDevice>& devices) override;
  int32_t OnKickoffDeviceDone(const tqn_xmpp::WText& reqId, int32_t result) override;
  int32_t OnBuddySlot26() override;
  int32_t NotifyBuddyVcardUpdated(const tqn_xmpp::WText& jid) override;

  // ---- presence sink ----
  int32_t OnPresenceChange(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& resource, int32_t presence,
                           const tqn_xmpp::XmppPresenceItem& item) override;
  int32_t OnPresenceSlot1() override;
  int32_t OnPresenceSlot2() override;
  // The messenger takes pictures and my profile from its own vCard answers: not used.
  int32_t OnBuddyAvatarReady(const tqn_xmpp::WText& jid, int32_t ignored,
                             const tqn_xmpp::WText& avatarPath, const tqn_xmpp::WText& extension,
                             const tqn_xmpp::WText& name) override;
  int32_t OnMyUserInfoReady(int32_t result, const tqn_xmpp::WText& avatarPath,
                            const tqn_xmpp::WText& name) override;
  int32_t OnOrvaOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>& list) override;
  int32_t OnTempPresenceResult(const tqn_xmpp::WText& reqId, int32_t result) override;
  int32_t OnGetContactsPresence(const tqn_xmpp::WText& reqId,
                                const std::vector<tqn_xmpp::XmppPresenceItem>& list) override;
  int32_t On_TPV2_GetContactsPresenceV2(const tqn_xmpp::WText& reqId,
                                        const std::vector<tqn_xmpp::XmppPresenceItem>& list) override;
  int32_t OnTempPresenceV2Result(const tqn_xmpp::WText& reqId, int32_t result, int32_t value) override;

  // ---- IM sink ----
  int32_t OnIMReceived(const tqn_xmpp::XmppMessageData& msg) override;
  int32_t OnBPIMAbandoned(const tqn_xmpp::XmppMessageData& msg) override;
  int32_t OnIMAbandoned(const tqn_xmpp::XmppMessageData& msg) override;
  int32_t OnIMSlot3() override;
  int32_t OnInputStateChange(const tqn_xmpp::WText& session, const tqn_xmpp::IMManagerNotice_s* state) override;
  int32_t OnIMSlot5() override;
  int32_t OnIMSlot6() override;
  int32_t OnMessageSent(const tqn_xmpp::WText& messageId, const tqn_xmpp::WText& serverTime,
                        const tqn_xmpp::WText& prevServerTime, int32_t sentCount) override;
  int32_t OnInitSessionAckTimes(const tqn_xmpp::NText& data) override;
  int32_t OnIMValue9(const tqn_xmpp::NText& data) override;
  int32_t OnRoomListVersionPush(const tqn_xmpp::WText& version) override;
  int32_t OnFetchGroupListVersion(const tqn_xmpp::WText& reqId, const tqn_xmpp::WText& version) override;
  int32_t OnReadPosition(const tqn_xmpp::WText& session, int64_t time) override;
  int32_t OnSessionResetUnreadCount(const tqn_xmpp::WText& session) override;

  // ---- group-chat sink ----
  int32_t OnChatMsgReceived(const tqn_xmpp::WText& room, const tqn_xmpp::XmppMessageData& msg) override;
  int32_t OnGroupSlot1() override;
  int32_t OnGroupSlot2() override;
  int32_t OnGroupSlot3() override;
  int32_t OnGroupSlot4() override;
  int32_t OnGroupSlot5() override;
  int32_t OnGroupInvitation(const tqn_xmpp::WText& room, const tqn_xmpp::WText& inviter,
                            const tqn_xmpp::WText& value) override;
  int32_t OnGroupSlot7() override;
  int32_t OnGroupSlot8() override;
  int32_t OnGroupDisplayNameChanged(const tqn_xmpp::WText& room, const tqn_xmpp::WText& by,
                                    const tqn_xmpp::WText& name) override;
  int32_t OnGroupList(int32_t done, const std::vector<tqn_xmpp::XmppGroupInfo>& list, int32_t value) override;
  int32_t OnPublicRoomList(const tqn_xmpp::WText& reqId, int32_t result,
                           const std::vector<tqn_xmpp::XmppGroupInfo>& rooms, const tqn_xmpp::WText& token) override;
  int32_t OnMemberList(int32_t result, const tqn_xmpp::XmppGroupInfo& group) override;
  int32_t OnMakeGroup(const tqn_xmpp::WText& reqId, const tqn_xmpp::XmppGroupInfo& group) override;
  int32_t OnInviteBuddies(const tqn_xmpp::WText& reqId, int32_t result) override;
  int32_t OnRemoveBuddies(const tqn_xmpp::WText& reqId, int32_t result) override;
  int32_t OnMUCIQHandled(const tqn_xmpp::WText& reqId, int32_t result) override;
  int32_t NotifyGroupInfoUpdated(const tqn_xmpp::WText& room, const tqn_xmpp::XmppGroupInfo& group) override;
  int32_t OnRequestAnswered(const tqn_xmpp::WText& iqId, int32_t value) override;
  int32_t OnQuitFromGroup(const tqn_xmpp::WText& reqId, int32_t result) override;
  int32_t NotifyMUCError(const tqn_xmpp::WText& room, int32_t code, const tqn_xmpp::WText& text) override;

  // ---- private-storage runner: each takes the request over ----
  void RunBatchStore(tqn_xmpp::BatchPSStoreRequest* req) override;
  void RunBatchFetch(tqn_xmpp::BatchPSFetchRequest* req) override;
  void RunStore(tqn_xmpp::PSStoreRequest* req) override;
  void RunFetch(tqn_xmpp::PSFetchRequest* req) override;

  // ---- personal-group sink ----
  int32_t OnPersonalGroupResponse(const tqn_xmpp::PersonalGroupResponse_s& response) override;
  int32_t NotifyPersonalGroupInfo(int32_t action, const tqn_xmpp::PersonalGroupInfo_s& info) override;

  // ---- state, read by the messenger and by tests ----
  int32_t alertsSupported() const { return m_alertsSupported; }
  int32_t reconnectInterval() const { return m_reconnectInterval; }
  int32_t retryCount() const { return m_retryCount; }
  int32_t fallback() const { return m_fallback; }
  // What the last connect wrote back (the out-flag), and the fallback it armed, which an
  // accepted server certificate clears before the next sign-on.
  int32_t connectOutFlag() const { return m_connectOutFlag; }
  void ClearFallback() { m_fallback = 0; }
  int32_t isConnecting() const { return m_connecting; }
  int32_t isStreamConflict() const { return m_streamConflict; }
  // Going offline on purpose: the heartbeat does not reconnect while the stamp is unset.
  void ClearReconnectStamp() { m_reconnectStamp = Jvt::Time(); }
  int32_t isForceSignout() const { return m_forceSignout; }
  int32_t needRefreshToken() const { return m_needRefreshToken; }
  int32_t serverAsked() const { return m_serverAsked; }
  int32_t signOnRequested() const { return m_signOnRequested; }
  int32_t connectOption() const { return m_connectOption; }
  int64_t tokenFailureCount() const { return m_tokenFailureCount; }
  int64_t signOnStamp() const { return m_signOnStamp; }
  int64_t signOnCount() const { return m_signOnCount; }
  Jvt::Time reconnectStamp() const { return m_reconnectStamp; }
  // Tests against a real server: the wait drawn before the next automatic reconnect counts as
  // run out (the stamp moves back by the interval), so the next heartbeat reconnects at once.
  void ElapseReconnectWaitForTesting() {
    if (m_reconnectStamp.is_null()) return;
    m_reconnectStamp = m_reconnectStamp - Jvt::TimeDelta::FromSeconds(m_reconnectInterval);
  }
  Jvt::Time connectStart() const { return m_connectStart; }
  Jvt::Time connectingWatchdog() const { return m_connectingWatchdog; }
  Jvt::Time goodNotificationTime() const { return m_goodNotificationTime; }
  Jvt::Time lastTokenRefresh() const { return m_lastTokenRefresh; }
  Jvt::Time signedOnTime() const { return m_signedOnTime; }
  Jvt::Time firstSignOnTime() const { return m_firstSignOnTime; }
  const CertSummaryInfo& certSummary() const { return m_certSummary; }
  PendingRequests& pendingRequests() { return m_pendingRequests; }
  PSRequestTracker* psRequestTracker() { return m_psRequestTracker.get(); }
  ReadCountIQRequestTracker* readCountTracker() { return m_readCountTracker.get(); }
  AlertRequestMap* alertRequests() { return m_alertRequests.get(); }
  // Set when the server's first good notification after a sign-on arrives.
  void NoteGoodNotification() { m_goodNotificationTime = Jvt::Time::Now(); }
  void SetNetworkAvailable(int32_t value) { m_networkAvailable = value; }
  void SetAppActive(int32_t value) { m_appActive = value; }

 protected:
  // Sent messages awaiting the server's acknowledgement, by message id; a second insertion of
  // an id keeps the first. A loss hands each to the messenger's retry list, in key order.
  std::map<Jvt::CStringW, PendingMessageInfo> m_pendingMessages;
  std::map<Jvt::CStringW, PendingMessageInfo> m_resendAfterSignOn;

 private:
  int32_t HandOver(int kind, COrvaMessage* message, IOrvaBuddyContainer* buddies, const IMMessageData* giphy);
  // My JID as the messenger reports it ("" without the sink).
  Jvt::CStringW MyJid();
  // Acknowledges when the client exists, the server time is there and needAck is set.
  void Acknowledge(const Jvt::CStringW& session, const tqn_xmpp::XmppMessageData& msg);
  // The actor of an action part is the record's sender; sync parts come only from me.
  bool ActorAllowed(const tqn_xmpp::XmppMessageData& msg, const Jvt::CStringW& myJid, const char* where);
  bool ConvertRecord(const tqn_xmpp::XmppMessageData* msg, const Jvt::CStringW& sessionId, COrvaMessage* message,
                     bool forContext);
  int32_t HandOnReceived(COrvaMessage* message, const tqn_xmpp::XmppMessageData& msg, const Jvt::CStringW& ackSession);
  // The common sending steps after the record is filled: the manager by the session (a missing
  // one sends nothing), the id out, the pending entry for a sent record with an id.
  int32_t SendActionAndWait(tqn_xmpp::XmppMessageData& msg, const Jvt::CStringW& sessionId, bool edit,
                            Jvt::CStringW& outMessageId);

  IOrvaMMXmppSink* m_sink = nullptr;
  IMSGXmppMUCSink* m_mucSink = nullptr;
  IPersonalGroupXmppSink* m_personalGroupSink = nullptr;

  tqn_xmpp::ITQNXmppClient* m_client = nullptr;
  PendingRequests m_pendingRequests;
  Jvt::CStringW m_texts[10];
  Jvt::CStringW m_myJid;  // the JID of the last sign-on
  std::unique_ptr<PSRequestTracker> m_psRequestTracker;
  std::unique_ptr<AlertRequestMap> m_alertRequests;
  CertSummaryInfo m_certSummary;
  std::unique_ptr<ReadCountIQRequestTracker> m_readCountTracker;
  int32_t m_deviceRequests = 0;

  int32_t m_signOnRequested = 0;
  int32_t m_networkAvailable = 1;
  int32_t m_appActive = 1;
  Jvt::Time m_reconnectStamp;
  Jvt::Time m_connectStart;
  Jvt::Time m_goodNotificationTime;
  Jvt::Time m_signedOnTime;
  int32_t m_connecting = 0;
  int32_t m_streamConflict = 0;
  int32_t m_forceSignout = 0;
  int32_t m_needRefreshToken = 0;
  Jvt::Time m_connectingWatchdog;
  Jvt::Time m_lastTokenRefresh;
  int64_t m_signOnStamp = 0;
  int32_t m_reconnectInterval = 0;
  int32_t m_serverAsked = 0;
  int32_t m_retryCount = 0;
  int32_t m_fallback = 0;
  int32_t m_buddyGroupSyncRunning = 0;
  int32_t m_alertsSupported = 0;
  int32_t m_rosterPresenceReady = 0;
  int32_t m_groupsComplete = 0;
  int32_t m_onlineBuddiesRequested = 0;
  OnlinePresenceCache m_onlinePresenceCache;
  Jvt::Time m_firstSignOnTime;
  int64_t m_signOnCount = 0;
  int32_t m_connectOutFlag = 0;
  int64_t m_tokenFailureCount = 0;
  int32_t m_connectOption = 0;
  XmppGroupEventRecords m_groupEvents;
  ServerDataRequestIds m_serverRequestIds;
};

namespace testing {
// Replaces how the wrapper's constructor makes its client (an empty function: the library's
// CreateXmppClient); answers the previous one. The wrapper destroys what it was given.
using XmppClientFactory = std::function<tqn_xmpp::ITQNXmppClient*()>;
XmppClientFactory SetXmppClientFactory(XmppClientFactory factory);
}  // namespace testing

}  // namespace ns_orva_messager
