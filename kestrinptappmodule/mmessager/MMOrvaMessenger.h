// The messenger object: the instant-messaging engine of the module. One object owns every part
// of the messenger and serves the user interface's table and the 23 sink tables through which
// its members call it back; the application object embeds it, so it lives as long as that.
// Everything runs on the host's user-interface thread.
//
// Its members whose classes other subsystems build are owned through pointers (embedded ones
// too) and made by a member factory in a fixed creation order; the destructor deletes the
// members made with `new` in their own order, then the embedded ones in reverse creation order.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerE2EContextOps.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/search/FileSearchResults.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/file_service_sink.h"
#include "outside/websvc/messenger_requests.h"
#include "outside/websvc/xms_requests.h"

namespace Json {
class Value;
}  // namespace Json

namespace tqn_xmpp {
struct CallInviteInfo;
struct VCardInfo_s;
}  // namespace tqn_xmpp

namespace KV_webservice {
class IKVWebServiceRequestRunner;
class IOrvaFileStorage;
class XMSBaseRequest;
class XMS_QueryMessages;
class XMS_FetchVCards;
class XMS_FetchAvailableAlert;
class IInvitationItem;
struct GiphyResultItem_s;
struct SearchedWebFile;
}  // namespace KV_webservice

namespace ns_orva_syncer {
class SyncableService;
struct PSSyncItem_s;
}  // namespace ns_orva_syncer

namespace orva_data {
struct BuddyGroupRecord_s;
class IOrvaMessengerDB;
}  // namespace orva_data

namespace ns_orva_messager {

// Links the application gives the messenger (not owned).
class IOrvaMessagerUtil;
class ISearchMgr;
class MSGFileContentMgr;
class COrvaNotificationMgr;
class MetricsCacheBroker;
class IFileEventListener;
class StickerOperationCallBack;
class UnreadDataAdaptorImpl;
class SyncGroupMemberImpl;
class MessengerProfileSource;
class MessengerDataMetricsStore;
struct LocalBuddySearchRequest_s;
class GiphyInfoData;
class MyGetGiphyRequest;
class MyGetGiphyInfoByGiphyIDRequest;
class MessengerUtilMetricsSender;
class COrvaMMXmppWrapper;
struct XMSMessageParam_s;
class COrvaMessageHistorySyncHelper;
class COrvaBuddy;
struct BuddyGroupChange_s;
struct BuddySearchResultItem_s;

// The members, in the order the constructor creates them. The last three are made later (by
// the set-up after the application's start and by the service layer) and deleted with the rest.
enum class MessengerMember : int32_t {
  MsgEventDistributor,   // embedded members ...
  FileEventDistributor,
  XmppWrapper,
  UcsWrapper,
  E2EContext,
  ContactCache,
  DataSyncUtil,
  MUCMgr,
  MessengerData,
  SearchData,
  PublicRoomSearchData,
  NewFriendData,
  GiphyInfoData,
  AutoRequestHelper,
  FileTransferManager,
  ReadStateMgr,
  FileShareMessageTracker,  // ... request trackers and records made with new
  RevokeMsgReqTracker,
  EditMsgReqTracker,
  SNSContext,
  OptionBitState,
  SyncableServiceHub,
  StickerReqTracker,
  AddonCommandMsgTracker,
  GiphyDownloadReqTracker,
  CallActionTracker,
  AvailableAlertNotifier,
  XMSHistoryMessageAdaptor,
  UnreadDataAdaptor,
  FriendshipActionBuffer,
  RecentChatStore,  // PrivateStoreSyncService<13>
  StarSessionStore,  // PrivateStoreSyncService<14>
  OutdatedHistoryData,
  PresenceFor3rdMgr,
  MyDeviceListMgr,
  PersonalGroupMgr,
  FileIntegrationMgr,
  SyncFileAttachRequestTracker,
  StarSessionListener,  // after the construction log line
  XMSEventListener,     // made later ...
  AtEventListener,
  MessageFilter,
  kCount,
};
inline constexpr int kMessengerMemberCount = static_cast<int>(MessengerMember::kCount);
// How many members the constructor makes (the rest come later).
inline constexpr int kMessengerMembersAtConstruction =
    static_cast<int>(MessengerMember::StarSessionListener) + 1;

// The member's name as the log and the tests show it.
const char* MessengerMemberName(MessengerMember which);
// Whether the member is one the messenger embeds by value (destroyed last, in
// reverse creation order) or is made with new (deleted in the destructor's list order).
bool IsEmbeddedMessengerMember(MessengerMember which);
// The order in which the destructor deletes the members made with new.
const std::vector<MessengerMember>& MessengerDeleteOrder();


// One owned member: the object and how to destroy it.
struct MessengerMemberObject {
  void* object = nullptr;
  void (*destroy)(void*) = nullptr;
};

class COrvaMessenger;

// Makes the members. A member whose class this build does not hold yet is left empty.
class COrvaMessengerMemberFactory {
 public:
  virtual ~COrvaMessengerMemberFactory() = default;
  // May throw (an allocation failure); the messenger then destroys what it had made.
  virtual MessengerMemberObject Create(MessengerMember which, COrvaMessenger* messenger) = 0;
  // The message filter for a value (the application object asks for it after start-up); an
  // empty object while this build holds no filter class.
  virtual MessengerMemberObject CreateMessageFilter(int32_t value, COrvaMessenger* messenger) {
    (void)value, (void)messenger;
    return {};
  }
};

// The factory of this build: the messenger's own members (MMOrvaMessengerMembers.h); those
// whose classes other subsystems build stay empty.
COrvaMessengerMemberFactory* DefaultMessengerMemberFactory();

class COrvaMessenger;

// One buddy of a web vCard request: its JID, the card version the record holds (empty under
// force when the record has none), the record's extra value and the force flag; the request
// takes the items as they are.
using VCardFetchItem_s = KV_webservice::XMSVCardItem_s;

// Another user's profile asked of the web service for the messenger: its completion hands the
// request to the messenger, which frees it. Each answer field is set only when the service
// gave it.
class MyFetchUserProfileRequest final
    : public KV_webservice::FetchUserProfileRequest,
      public KV_webservice::HandleCallback<COrvaMessenger, MyFetchUserProfileRequest> {
 public:
  explicit MyFetchUserProfileRequest(COrvaMessenger* owner);
  ~MyFetchUserProfileRequest() override;
  void Complete() override { Call(this); }

  struct Answer_s {
    std::optional<Jvt::CStringW> firstName, lastName, email, phoneNumber, countryCode, profileText, pictureUrl;
    std::optional<int64_t> profileValue;
  };
  Answer_s answer;
};

// An object the messenger holds for add-on (bot) commands: it may take a command's send
// result (sent flag 1 or 0, the command's XMPP id, 1) before the user interface hears of it.
class IAddonCommandHandler {
 public:
  virtual bool OnCommandSendResult(int32_t sent, const Jvt::CStringW& xmppId, int32_t flag) = 0;

 protected:
  ~IAddonCommandHandler() = default;
};

// The messenger's add-on command handler: it follows the commands in flight and, on the
// messenger's heartbeat, gives up on one whose delivery result has not come within
// kResultWaitSeconds, which the messenger then reports as not sent. A send result that does
// come only ends the wait: the user interface hears of it as before.
class AddonCommandHandler final : public IAddonCommandHandler {
 public:
  static constexpr int64_t kResultWaitSeconds = 60;
  // A command went out under the XMPP id (an empty id is not followed).
  void OnCommandSent(const Jvt::CStringW& xmppId, Jvt::Time now);
  bool OnCommandSendResult(int32_t sent, const Jvt::CStringW& xmppId, int32_t flag) override;
  // The commands waited for too long, in id order, forgotten here; a clock that stepped back
  // restarts the wait of every command.
  std::vector<Jvt::CStringW> TakeOverdue(Jvt::Time now);
  void Clear() { m_sent.clear(); }
  size_t size() const { return m_sent.size(); }

 private:
  std::map<Jvt::CStringW, Jvt::Time> m_sent;
};

// One encrypted message that waits for its key.
struct E2EPendingMessage {
  Jvt::Time entryTime;  // when the record was made
  Jvt::CStringW sessionId;
  Jvt::CStringW keyId;
  Jvt::CStringW messageId;
};

class COrvaMessenger : public IOrvaMessenger,
                       public IOrvaMMXmppSink,
                       public IOrvaUcsWrapperSink,
                       public IOrvaChatSessionSink,
                       public IOrvaVCardHelper,
                       public IMMAutoRequestSink,
                       public IMessengerSearchUtil,
                       public IProgressEnumDelegate,
                       public IReadStateSink,
                       public KV_webservice::IOrvaFileServiceSink,
                       public ICancelRequestDelegate,
                       public ::IOrvaFreeBusyListener,
                       public IMessengerE2ESink,
                       public IOrvaMsgContext,
                       public IMSGContactCacheHelper,
                       public IOrvaMSGDataSyncSink,
                       public IMUCSink,
                       public FileContentOperator,
                       public FileInfoSyncDataSink,
                       public FileContentWebSearcher,
                       public StickerOperationDelegate,
                       public SearchFileMgrDelegate,
                       public IPersonalGroupSink,
                       public IFileIntegrationSink,
                       public IOrvaMessengerDataEvents {
 public:
  COrvaMessenger();
  // With the members of `factory` (tests give recording doubles).
  explicit COrvaMessenger(COrvaMessengerMemberFactory* factory);
  ~COrvaMessenger() override;
  COrvaMessenger(const COrvaMessenger&) = delete;
  COrvaMessenger& operator=(const COrvaMessenger&) = delete;

  // A member, null while it does not exist.
  void* member(MessengerMember which) const {
    return members_[static_cast<int>(which)].object;
  }
  template <typename T>
  T* member_as(MessengerMember which) const {
    return static_cast<T*>(member(which));
  }
  // Installs a member made later (the listeners, the message filter); a member already there
  // is destroyed first.
  void set_member(MessengerMember which, MessengerMemberObject object);

  // End-to-end encryption (MMOrvaMessengerSvcE2E*.cc): what the messenger asks of its E2E
  // context goes through this one interface, the context member unless a test set another.
  IMessengerE2EContextOps* E2EContextOps() const;
  // Null goes back to the context member.
  void SetE2EContextOps(IMessengerE2EContextOps* ops) { m_e2eContextOps = ops; }
  // The XMPP client's vCard parser that the web vCard answers go through (MMOrvaMessengerSvcVCard.cc);
  // null goes back to the client library's.
  using VCardParser = bool (*)(const Jvt::CStringA& text, tqn_xmpp::VCardInfo_s* out);
  void SetVCardParser(VCardParser parser) { m_vcardParser = parser; }
  // The receive hooks' steps: a decrypted message takes its texts and state 7; an undecryptable
  // one state 8 (a version-1 sender gets the acknowledgement action first).
  void E2E_MessageDecode_Success(COrvaMessage* message, const Jvt::CStringW& extra, const Jvt::CStringW& body);
  void E2E_MarkDecodeFailed(COrvaMessage* message);
  // A queued message whose key arrived: decrypted (or marked undecryptable), written, taken off
  // the decoding queue and announced; 37 leaves it and the queues as they are, 3 for none.
  int32_t E2E_ProcessPendingMessage(COrvaMessage* message);
  // Queues a message under its key in both queues (once per key and message id): 0, or 5 for
  // no message or an empty key.
  int32_t E2E_EnqueNoKeyMessage(COrvaMessage* message);
  // Removes the first decoding-queue record of the message id.
  void E2Ev2_DequeueDecodingMessage(const Jvt::CStringW& messageId);
  // True when messages wait for the key.
  bool E2Ev2_HasPendingE2EMessagesForKey(const Jvt::CStringW& keyId);
  // The heartbeat's sweep of the decoding queue: from its head, every record 7 whole seconds old
  // or older leaves both queues, its message, while still waiting, in state 11 (memory only).
  void E2Ev2_SweepDecodingQueue(const Jvt::Time& now);
  using E2ENoKeyQueue_t = std::map<Jvt::CStringW, std::map<Jvt::CStringW, E2EPendingMessage>>;
  const E2ENoKeyQueue_t& E2ENoKeyQueue() const { return m_e2eNoKeyQueue; }
  const std::list<E2EPendingMessage>& E2EDecodingQueue() const { return m_e2eDecodingQueue; }

  // The personal groups a buddy-group sync run has reported so far, by chunk id.
  std::map<Jvt::CStringW, std::set<Jvt::CStringW>>& PendingSyncedPersonalGroups() {
    return m_pendingSyncedPersonalGroups;
  }

  // Personal and buddy groups (MMOrvaMessengerBuddyGroups.cc): a page's personal group noted
  // under the chunk of the page id; at the end of a run the local personal groups the chunk
  // did not report are removed; sign-on reloads the chunk of a saved page.
  void PendingSyncedPersonalGroups(const Jvt::CStringW& pageId, const tqn_xmpp::XmppBuddyGroup* item);
  void RemoveDeletedPersonalGroups(const Jvt::CStringW& pageId);
  void ReloadPendingPersonalGroups();
  // The part of a page id before its first ":" (the whole id without one).
  static Jvt::CStringW GetPageChunkID(const Jvt::CStringW& pageId);
  void CleanUpRemovedGroupBuddies(const std::vector<BuddyGroupChange_s>& changes);
  bool IsBuddyAvatarChanged(const BuddyGroupMemberRecord_s& member, const Jvt::CStringW& pictureUrl);
  // Option bit 0x100000 of my account: only my own groups of the restricted types are fetched.
  virtual int32_t IsBuddyGroupFetchRestricted();
  // Presence queries awaiting their answer: request id -> the JIDs asked.
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>>& PendingPresenceRequests() { return m_pendingPresenceRequests; }
  // My chosen presence (0: none chosen).
  int32_t GetChosenPresence() const { return m_myPresence; }


  // IOrvaMessenger
  void SetMsgUI(IOrvaMessengerUI* ui) override;
  int32_t SignOn() override;
  int32_t ReceivedMessageNotification() override;
  int32_t UpdateIdleState(int32_t thresholdInMinutes, int32_t& outBecameActiveFlag, int32_t mayGoIdleFlag) override;
  int32_t IsXmppConnected() override;
  int32_t GetConnectionState() override;
  int32_t GetXmppClientText(Jvt::CStringW& outWideText) override;
  int64_t GetSignOnStamp() override;
  int32_t IsStreamConflict() override;
  int32_t IsForcedSignOut() override;
  int32_t GetSessionDataFolder(Jvt::CStringW& outWideText, const Jvt::CStringW& sessionId) override;
  int32_t SetMyPresence(int32_t presence) override;
  int32_t GetMyPresence() override;
  int32_t GetMyPresenceStatus() override;
  int32_t GetBuddiesPresence(const std::vector<Jvt::CStringW>& jids, int32_t needSubscribe) override;
  int32_t GetBuddiesPresenceForMUC(const Jvt::CStringW& groupId, int32_t needSubscribe) override;
  int32_t SubBuddyTempPresence(const std::vector<Jvt::CStringW>& jids) override;
  int32_t TPV2_GetContactsPresence(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outQueriedJIDs, Jvt::CStringW& outRequestId) override;
  int32_t TPV2_QuerySubscribedList() override;
  int32_t TPV2_SubscribePresence(const std::vector<Jvt::CStringW>& jids, int32_t expireType) override;
  int32_t TPV2_UnsubscribePresence(const std::vector<Jvt::CStringW>& jids) override;
  int32_t SetTempPresenceConfig(const std::vector<Jvt::CStringW>& jids, const int32_t values[8]) override;
  IOrvaBuddy* GetMyself() override;
  const Jvt::CStringW& GetUtilTextA() override;
  const Jvt::CStringW& GetUtilTextB() override;
  const Jvt::CStringW& GetUtilTextC() override;
  int32_t GetBuddyCount() override;
  IOrvaBuddy* GetBuddyAt(int32_t index) override;
  IOrvaBuddy* GetBuddyByJid(const Jvt::CStringW& jid, int32_t flag, int32_t searchToo) override;
  IOrvaBuddy* FindBuddyBySecondText(const Jvt::CStringW& text) override;
  IOrvaBuddy* FindBuddyByThirdText(const Jvt::CStringW& text) override;
  IOrvaBuddy* FindBuddyWithPbxNumber(const Jvt::CStringW& numberText) override;
  BuddyInfo_s& FindBuddyWithNumber(BuddyInfo_s& outBuddy, const Jvt::CStringW& numberText, int32_t flag) override;
  void GetBuddyJIDsByEmail(const Jvt::CStringW& eMail, std::vector<Jvt::CStringW>& outJids) override;
  bool IsMyFriend(const Jvt::CStringW& jid) override;
  int32_t CanSubscribeBuddy(const Jvt::CStringW& jid) override;
  bool IsPresenceVisible(const Jvt::CStringW& jid) override;
  bool AddBuddyByJID(const Jvt::CStringW& jid, const Jvt::CStringW& text, const Jvt::CStringW& groupName, const PeerBuddyInfo_s& peer) override;
  int32_t AddBuddyByEmail(const Jvt::CStringW& eMail) override;
  bool SendBuddyListOperation(const Jvt::CStringW& jid) override;
  bool RemoveBuddyFromBuddyGroup(const Jvt::CStringW& jid, const Jvt::CStringW& groupName) override;
  bool SearchBuddyByFirstKey(const Jvt::CStringW& key) override;
  bool SearchBuddyBySecondKey(const Jvt::CStringW& key) override;
  COrvaMessengerSearchData* GetBuddySearchData() override;
  COrvaNewFriendData* GetNewFriendData() override;
  COrvaPublicRoomSearchData* Messenger_Slot46() override;
  int32_t AckSubscriptionRequest(const Jvt::CStringW& jid, int32_t acceptFlag) override;
  bool RemoveBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& reasonText) override;
  bool IsMyContact(const Jvt::CStringW& jid) override;
  bool IsInFavorites(const Jvt::CStringW& jid) override;
  IOrvaBuddyGroup* GetAnyBuddyGroupOfBuddy(const Jvt::CStringW& jid, Jvt::CStringW& outGroupId) override;
  IOrvaBuddyGroup* GetBuddyGroupOfBuddy(const Jvt::CStringW& jid, int32_t flag, int32_t flag2) override;
  int32_t IsInCustomBuddyGroup(const Jvt::CStringW& jid) override;
  int32_t IsCompanyContact(const Jvt::CStringW& jid) override;
  int32_t IsSeverSidePhoneContact(const Jvt::CStringW& jid) override;
  int32_t IsAutoAcceptBuddy(const Jvt::CStringW& jid) override;
  int32_t IsRobotBuddy(const Jvt::CStringW& jid) override;
  bool RefreshBuddyVCard(const Jvt::CStringW& jid, int32_t force) override;
  bool RefreshBuddyVCards(const std::vector<Jvt::CStringW>& jids, int32_t force) override;
  bool RefreshBuddyBigPicture(const Jvt::CStringW& jid) override;
  int32_t SearchBuddiesInBuddyGroups(const Jvt::CStringW& text, std::set<Jvt::CStringW>& outJidSet, const Jvt::CStringW& groupFilter) override;
  int32_t LocalStrictSearchBuddyObjects(const Jvt::CStringW& keyText, std::set<IOrvaBuddy*>& outBuddySet, const Jvt::CStringW& groupId, int32_t maximumCount) override;
  int32_t LocalStrictSearchBuddies(const Jvt::CStringW& keyText, std::set<Jvt::CStringW>& outJidSet, const Jvt::CStringW& groupId, int32_t maximumCount) override;
  int32_t GetCompanyBuddies(std::set<Jvt::CStringW>& outJidSet) override;
  int32_t GetOnlineBuddies(std::vector<Jvt::CStringW>& outJidList) override;
  void SortBuddyGroup(const Jvt::CStringW& groupKey) override;
  void SortAllBuddyGroups() override;
  int32_t Messenger_Slot68(const std::vector<Jvt::CStringW>& jids, int32_t flag, std::vector<Jvt::CStringW>& inOutJids, const Jvt::CStringW& keyword) override;
  int32_t Messenger_Slot69(const std::vector<Jvt::CStringW>& jids, int32_t ignored, std::vector<Jvt::CStringW>& inOutJids, const Jvt::CStringW& keyword) override;
  int32_t Messenger_Slot70(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids, int32_t& outChanged) override;
  int32_t SortSessionsByLastMessageTime(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids, int32_t& outChanged) override;
  int32_t Messenger_Slot72(const Jvt::CStringW& keyword, const std::set<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids) override;
  int32_t Messenger_Slot73(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids, int32_t& outChanged) override;
  int32_t GetBuddyGroupCount() override;
  IOrvaBuddyGroup* GetBuddyGroupAt(int32_t index) override;
  IOrvaBuddyGroup* GetBuddyGroupByKey(const Jvt::CStringW& keyAsText) override;
  IOrvaBuddyGroup* FindBuddyGroupByID(const Jvt::CStringW& idText) override;
  IOrvaBuddyGroup* GetAddressBookBuddyGroup() override;
  IOrvaBuddyGroup* GetFriendsBuddyGroup() override;
  IOrvaBuddyGroup* GetFavoritesBuddyGroup() override;
  IOrvaBuddyGroup* GetBuddyGroupByType(int32_t type) override;
  int32_t GetRobotBuddyGroups(std::vector<IOrvaBuddyGroup*>& outGroupList) override;
  int32_t GetBuddyGroupsOfBuddy(const Jvt::CStringW& jid, std::vector<IOrvaBuddyGroup*>& outGroupList) override;
  int32_t IsAnyBuddyGroupLarge() override;
  int32_t GetRoomSystemBuddies(std::vector<IOrvaBuddy*>& outBuddyList) override;
  int32_t GetGroupCount() override;
  IOrvaGroup* GetGroupAt(int32_t index) override;
  IOrvaGroup* GetGroupByID(const Jvt::CStringW& groupId) override;
  int32_t MakeGroup(const std::vector<Jvt::CStringW>& memberJIDs, const Jvt::CStringW& name, Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId, int32_t& outFlag) override;
  int32_t MakeGroupFromSession(const std::vector<Jvt::CStringW>& memberJIDs, const Jvt::CStringW& name, const Jvt::CStringW& oneToOneSessionId, Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId, int32_t& outFlag) override;
  bool IsGroupNameUsed(const Jvt::CStringW& name) override;
  int32_t MakeGroupWithParam(const GroupMakeParam_s& param, Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId, int32_t& outFlag) override;
  int32_t ModifyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& name) override;
  int32_t DeleteGroup(const Jvt::CStringW& groupId) override;
  int32_t AddBuddiesToGroup(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& memberJIDs) override;
  int32_t AddBuddiesToGroupWithText(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& memberJIDs, const Jvt::CStringW& text) override;
  int32_t RemoveBuddyFromGroup(const Jvt::CStringW& groupId, const Jvt::CStringW& jid) override;
  int32_t RemoveBuddiesFromGroup(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) override;
  int32_t DestroyGroup(const Jvt::CStringW& groupId) override;
  int32_t AssignGroupAdmins(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) override;
  int32_t AssignGroupAdminsV2(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) override;
  int32_t UpdateGroup(const Jvt::CStringW& groupId, const Jvt::CStringW& name, const std::vector<Jvt::CStringW>& memberJIDs, int32_t& outFlag, int64_t option) override;
  int32_t ModifyGroupProperty(const Jvt::CStringW& groupId, const GroupSummary_s& property) override;
  int32_t ModifyGroupPropertyEx(const Jvt::CStringW& groupId, const GroupSummary_s& property, Jvt::CStringW& outText) override;
  int32_t RefreshGroupInfo(const Jvt::CStringW& groupId) override;
  int32_t GetChatSessionCount() override;
  IOrvaChatSession* GetSessionAt(int32_t index) override;
  int32_t GetSavedGroupSessions(std::vector<Jvt::CStringW>& outListOfSessions) override;
  IOrvaChatSession* GetSessionByID(const Jvt::CStringW& sessionId) override;
  IOrvaChatSession* FindSessionByID(const Jvt::CStringW& sessionId) override;
  int32_t GetTotalUnreadMessageCount() override;
  int32_t GetNotifiedUnreadMessageCount() override;
  int32_t GetMarkedUnreadMessageCount() override;
  int32_t DeleteSession(const Jvt::CStringW& sessionId, int32_t flag) override;
  bool SearchSessionLastMessageCtx(const std::vector<Jvt::CStringW>& sessionIds, int32_t maxCount) override;
  int32_t DiscardAllStaredMessages() override;
  int32_t DiscardSessionStaredMessages(const Jvt::CStringW& sessionId) override;
  bool GetStaredMessageTimes(const Jvt::CStringW& sessionId, std::vector<int64_t>& outTimes) override;
  bool GetStarredMessages(std::map<Jvt::CStringW, std::vector<int64_t>>& outStarred) override;
  bool IsStarMessage(const Jvt::CStringW& sessionId, int64_t messageTime) override;
  int32_t SyncSessionHistory(const Jvt::CStringW& sessionId, Jvt::CStringW& outRequestId, int64_t endTime, int32_t maxCount) override;
  int32_t MicroService_SearchHistoryMessage(Jvt::CStringW& outRequestId, const XMSFetchParam_s& param) override;
  int32_t MicroService_SearchHistoryMessage(Jvt::CStringW& outRequestId, const Jvt::CStringW& sessionId, int64_t middleTime, int32_t maxSize) override;
  int32_t SearchGroupChats(const Jvt::CStringW& text, std::vector<Jvt::CStringW>& outIdList) override;
  int32_t SearchChats(const Jvt::CStringW& text, std::vector<Jvt::CStringW>& outIdList, const Jvt::CStringW& nameText) override;
  int32_t SearchGroupChatsByMember(const Jvt::CStringW& text, std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& outPairs) override;
  bool IdListA_Contains(const Jvt::CStringW& id) override;
  bool IdListB_Contains(const Jvt::CStringW& id) override;
  int32_t IdListA_GetAll(std::vector<Jvt::CStringW>& outList) override;
  int32_t IdListB_GetAll(std::vector<Jvt::CStringW>& outList) override;
  int32_t IdListA_Set(const Jvt::CStringW& id, int32_t add) override;
  int32_t IdListB_Set(const Jvt::CStringW& id, int32_t add) override;
  int32_t IdListA_Clear() override;
  int32_t IdListB_Clear() override;
  int32_t GroupOption_Get(const Jvt::CStringW& groupId) override;
  int32_t GroupOption_Set(const Jvt::CStringW& groupId, int32_t flag) override;
  bool GetBlackList(std::vector<Jvt::CStringW>& outList) override;
  bool IsBlackListed(const Jvt::CStringW& jid) override;
  int32_t SetBlackListed(const Jvt::CStringW& jid, int32_t addFlag) override;
  int32_t BlockAll_Set(int32_t* blockAllType) override;
  int32_t BlockAll_Get(int32_t& outType) override;
  bool GetSavedSessions(std::vector<Jvt::CStringW>& outList) override;
  bool ClearSavedSessions() override;
  int32_t IsSessionSavedInData(const Jvt::CStringW& sessionId) override;
  int32_t SetSessionSaved(const Jvt::CStringW& sessionId, int32_t saveFlag) override;
  int32_t LastOpenedSession_GetAll(std::vector<Jvt::CStringW>& outSessionIds) override;
  bool ClearAllRecentChats() override;
  bool IsRecentChat(const Jvt::CStringW& sessionId) override;
  bool SetRecentChat(const Jvt::CStringW& sessionId, int32_t addFlag) override;
  bool GetStarredMessages(std::map<Jvt::CStringW, std::vector<int64_t>>* outStarred) override;
  int32_t SyncStarredMessages(const std::map<Jvt::CStringW, std::vector<int64_t>>& mapSessionIdListOf64BitMessageTimes, Jvt::CStringW& outRequestId) override;
  bool GetStarredSessions(std::vector<Jvt::CStringW>& outList) override;
  bool ClearAllStars() override;
  int32_t IsSessionStarred(const Jvt::CStringW& sessionId) override;
  int32_t SetSessionStar(const Jvt::CStringW& sessionId, int32_t starFlag) override;
  bool GetBlockedUsers(std::vector<Jvt::CStringW>& outList) override;
  bool IsUserBlocked(const Jvt::CStringW& jid) override;
  int32_t BlockUser_BlockUsers(const std::vector<Jvt::CStringW>& listOfJIDs) override;
  int32_t BlockUser_UnBlockUsers(const std::vector<Jvt::CStringW>& listOfJIDs) override;
  bool BlockUser_EditBlockedUsersList(const std::vector<Jvt::CStringW>& completeNewList) override;
  bool SetUserSignature(const SignatureInfo_s& signature, int32_t word) override;
  bool FetchUserProfile(const Jvt::CStringW& peerJid, Jvt::CStringW& outRequestId) override;
  IMessageExtension* CreateMessageExtension() override;
  void DestroyMessageExtension(IMessageExtension* extension) override;
  bool SendTextMessage(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& body, Jvt::CStringW& outMessageId, const std::vector<Jvt::CStringW>& mentionList, IMessageExtension* extension) override;
  bool SendAudio(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, int32_t lenInSeconds, Jvt::CStringW& outMessageId) override;
  bool SendVideo(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, int32_t lenInSeconds, Jvt::CStringW& outMessageId) override;
  bool SendPicture(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, Jvt::CStringW& outMessageId, int32_t type) override;
  bool SendPicture(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, Jvt::CStringW& outMessageId) override;
  int32_t SendFile(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, Jvt::CStringW& outMessageId) override;
  bool InsertSystemMessage(const Jvt::CStringW& groupId, const Jvt::CStringW& buddyId, const Jvt::CStringW& body, Jvt::Time serverTime, int32_t type, int32_t isRead, Jvt::CStringW& inOutMsgId, int64_t msgTime, int64_t prevMsgTime) override;
  int32_t NotifyLeaveMeeting(int64_t meetingNumber) override;
  void NotifyMissedCall(int64_t meetingNumber) override;
  int32_t StartMeeting(const Jvt::CStringW& groupId, const Jvt::CStringW& buddyId, int64_t meetingNumber, int32_t confType) override;
  int32_t ReservedOperation182(int32_t value1, int32_t value2, int32_t value3, int32_t value4) override;
  int32_t ClearAllMessage() override;
  int32_t FT_Download(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& localPath) override;
  int32_t FT_DownloadByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& savePath, Jvt::CStringW& outRequestId) override;
  int32_t FT_DeleteFileByID(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) override;
  bool FT_Pause(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  int32_t FT_Resume(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t word) override;
  bool FT_Cancel(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& reason) override;
  int32_t DownloadFileByUrl(const Jvt::CStringW& url, const Jvt::CStringW& localPath, int32_t word, Jvt::CStringW& outRequestId, int32_t word2, int32_t track) override;
  bool CancelFileDownloadRequest(const Jvt::CStringW& requestId) override;
  bool DownloadFileForEditFile(const Jvt::CStringW& fileId, const Jvt::CStringW& localPath, int32_t unused, int64_t size) override;
  int32_t GetNewSubscribeRequestCount() override;
  int32_t GetSubscribeRequestCountByStatus(int32_t status) override;
  int32_t GetSubscribeRequestCount() override;
  IOrvaSubscribeRequest* GetSubscribeRequestAt(int32_t index) override;
  int32_t DeleteSubscribeRequest(int32_t requestId) override;
  int32_t MarkAllSubscribeRequestsRead() override;
  int64_t GetFirstSubscribeRequestTime(int64_t& outTime) override;
  int32_t GetMyAccountValue() override;
  int32_t SetMyAccountValue(int32_t value) override;
  int32_t GetMyAccountValuePair(int32_t& outFirst, int32_t& outSecond) override;
  int32_t SetNewRequestFlag(int32_t word) override;
  int32_t SetMyAccountValuePair(int32_t first, int32_t& inOutSecond) override;
  int32_t GetAccountOption4000() override;
  void* GetSignInOptionRecord() override;
  int32_t GetMessageRetentionInfo(MessageRetentionInfo_s& outInfo) override;
  int32_t GetSignInOption0001() override;
  int32_t GetSignInOption0002() override;
  int32_t GetSignInOption0004() override;
  int32_t GetSignInOption0008() override;
  int32_t GetSignInOption0020() override;
  int32_t GetSignInOption0080() override;
  int32_t GetSignInOption0100() override;
  int32_t GetSignInOption0200() override;
  int32_t GetSignInOption0400() override;
  int32_t GetAccountOptionHigh100000() override;
  int32_t GetWebPolicy08() override;
  int32_t GetFileTransferPolicy() override;
  bool IsOptionAllowedForSession(const Jvt::CStringW& sessionId) override;
  int32_t GetProfileOption10000000() override;
  int32_t GetE2EState() override;
  CMSGDeviceListMgr* GetE2EDeviceListMgr() override;
  int32_t CheckE2EReady(const Jvt::CStringW& sessionId) override;
  int32_t E2E_TryDecodeMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  int32_t SendMessage(const SendFileParam_s& input, SendMessageResult_s& output) override;
  int32_t SendSubscriptionSyncActionTo(const SubscriptionSyncParam_s& param, const Jvt::CStringW& targetJid) override;
  int32_t SendSubscriptionSyncAction(const SubscriptionSyncParam_s& param) override;
  int32_t SendSubscriptionRefreshSyncAction() override;
  int32_t GetGIFFromGiphyByStr(const GiphySearchParam_s& search, Jvt::CStringW& outRequestId) override;
  int32_t GetHotGiphyInfo(const GiphySearchParam_s& unused, Jvt::CStringW& outRequestId) override;
  int32_t CancelGiphyDownload(const Jvt::CStringW& requestId) override;
  bool DownloadGIFFromGiphyByUrl(const GiphyDownloadParam_s& download, Jvt::CStringW& outRequestId) override;
  bool GetGiphyInfo(const Jvt::CStringW& gifId, IMMessageData& outItem) override;
  int32_t SendGiphyMessage(const SendMessageRequest_s& request, Jvt::CStringW& outMessageId) override;
  bool IsGiphyFileReady(const Jvt::CStringW& gifId, int32_t inKind) override;
  int32_t CheckIfNeedUpdateHotGiphyInfo(std::vector<Jvt::CStringW>& outListOfHotGIFs) override;
  bool GetLastUsedRobotCommand(RobotCommand_s& outCommand) override;
  int32_t SetLastUsedRobotCommand(const RobotCommand_s& command) override;
  int32_t UpdateRobotMessageBody(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& newBody) override;
  bool FileOP_UploadFile(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) override;
  int32_t GoToOffline() override;
  int32_t ResumeFromOffline() override;
  int32_t CreatePersonalBuddyGroup(const Jvt::CStringW& groupName, const std::vector<Jvt::CStringW>& buddyJids, Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId) override;
  int32_t DeletePersonalBuddyGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) override;
  int32_t ModifyPersonalBuddyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& newName, Jvt::CStringW& outRequestId) override;
  int32_t AddBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddyJids, const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) override;
  int32_t RemoveBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddyJids, const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) override;
  int32_t MoveBuddyFromPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddyJids, const Jvt::CStringW& fromGroupId, const Jvt::CStringW& toGroupId, Jvt::CStringW& outRequestId) override;
  int32_t GetAllRobotBuddies(std::vector<IOrvaBuddy*>& outBuddies) override;
  IOrvaFile* GetMessageFile(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  bool IsBuddyInMyOrgUnit(const Jvt::CStringW& jid) override;
  int32_t GetTwoWords(int32_t& outFirst, int32_t& outSecond) override;
  int32_t AddAvailableAlertBuddy(const Jvt::CStringW& jid) override;
  int32_t RemoveAvailableAlertBuddy(const Jvt::CStringW& jid) override;
  int32_t QueryAvailableAlertBuddyAll(std::set<Jvt::CStringW>& outJids) override;
  int32_t GetListForFileIntegrationShare(std::vector<FileIntegrationDrive_s>& outDrives) override;
  int32_t GetOpenUrlForFileIntegrationShare(const FileIntegrationShareRequest_s& request, Jvt::CStringW& outUrl) override;
  bool GetListForIntegrationSave(std::vector<FileIntegrationItem_s>& outList) override;
  int32_t RequestOpenUrlForIntegrationSave(const IntegrationRequest& request, Jvt::CStringW& outRequestId) override;
  int32_t SyncFileAttachInfoByID(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) override;
  bool GetSendFailedMessageMap(std::map<Jvt::CStringW, std::set<Jvt::CStringW>>& outMap) override;
  int32_t ForceGetBuddiesPresence(const std::vector<Jvt::CStringW>& jids) override;
  int32_t TPV2_GetContactsPresenceForMUC(const Jvt::CStringW& groupId) override;
  int32_t DoAtEvent(IOrvaMessage* message) override;
  int32_t StarSession_SetStar(const std::vector<Jvt::CStringW>& ids, int32_t star) override;
  int32_t OnSubscriptionSync(const tqn_xmpp::SubscriptionSyncPart& action, Jvt::Time actionTime) override;
  int32_t OnFileStatusSync(const Jvt::CStringW& sessionId, const tqn_xmpp::FileNotifyParam& fileStatus) override;
  int32_t OnRevokeMessageRequest(const tqn_xmpp::RevokeMessageInfo* revoke, int32_t offline, int32_t businessPartner) override;
  int32_t OnEditMessageRequest(const tqn_xmpp::EditMessageInfo* edit) override;
  int32_t OnEditAtMsg(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const std::vector<Jvt::CStringW>& mentions) override;
  int32_t NotifyPBXCallStatusChange(int32_t status) override;
  int32_t GetSignInOption0010() override;
  int32_t GetLastError() override;
  void ClearLastError() override;
  int32_t IsFileTransferInProgress() override;
  int32_t RequestMessageContentSearch(const MessageSearchInput_s& input, Jvt::CStringW& outRequestId) override;
  int32_t Messenger_Slot290(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) override;
  int32_t Messenger_Slot291() override;
  bool UpdateCodeSnippet(const CodeSnippetEdit_s& edit, Jvt::CStringW& outRequestId) override;
  int32_t GetBuddySessions(std::vector<Jvt::CStringW>& outSessionIds) override;
  int32_t GetStarredBeforeFlag() override;
  int32_t GetMyNotesFlag() override;
  int32_t WebServicePassThroughA(const Jvt::CStringW& first, const Jvt::CStringW& second) override;
  int32_t WebServicePassThroughB(const Jvt::CStringW& first, const Jvt::CStringW& second, int32_t value) override;
  int32_t CopyMyDevices(std::vector<MyDeviceInfo_s>& outDevices) override;
  int32_t GetDevices() override;
  int32_t KickOffDevice(const MyDeviceInfo_s& device) override;

  // IOrvaMMXmppSink
  int32_t GetServer(Jvt::CStringW& outServer, int32_t& outPort) override;
  int32_t IsXmppTokenExpired() override;
  int32_t GetMyJidAndToken(Jvt::CStringW& outMyJid, Jvt::CStringW& outToken) override;
  int64_t GetClientFeatures() override;
  Jvt::CStringW GetMyResource() override;
  int64_t GetSecondFeatureWord() override;
  tqn_xmpp::PresenceRecord& CalcPresence(tqn_xmpp::PresenceRecord& outPresence) override;
  void GetMyGroupsText(Jvt::CStringW& outText) override;
  void GetE2ECapabilityText(Jvt::CStringW& outText) override;
  int32_t GetCachedBuddyGroupVersions(std::vector<tqn_xmpp::BuddyGroupVersion>& outList, int32_t flag) override;
  int32_t CompleteSource500BuddyGroups(std::vector<tqn_xmpp::BuddyGroupVersion>& versions) override;
  int32_t GetBuddyGroupSyncSessionId(Jvt::CStringW& outText) override;
  int32_t GetBuddyGroupSyncMode() override;
  void SyncBuddyGroupVersionsFromUcs() override;
  void FillLoginDeviceInfo(tqn_xmpp::XmppLoginInfo& login) override;
  int32_t GetSSLVerifyInfo(uint8_t& outVerify, std::vector<Jvt::CStringW>& outList1, std::vector<Jvt::CStringW>& outList2, std::string& outCaPath, std::vector<Jvt::CStringW>& outFingerprints, uint8_t& outPinning) override;
  IOrvaMessage* MakeMessage(const Jvt::CStringW& sessionId, int32_t createDetached) override;
  int32_t GetSessionFileFolder(Jvt::CStringW& outFolder, const Jvt::CStringW& sessionId) override;
  int32_t GetDataFolder(Jvt::CStringW& outFolder) override;
  int32_t E2E_HandleMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName, const Jvt::CStringW& senderPhone, const Jvt::CStringW& senderEmail, int32_t flag) override;
  int32_t SyncMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName, const Jvt::CStringW& senderPhone, const Jvt::CStringW& senderEmail, const tqn_xmpp::XmppMessageData& record) override;
  int32_t SyncMessageDropped(const tqn_xmpp::XmppMessageData& record) override;
  int32_t E2EActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t CallActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t HistoryCallActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t SubscriptionSyncActionRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t GeneralNotifyRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t FileStatusSyncActionRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t LinkPreviewNotifyRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t LinkPreviewMetaInfoRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t PbxActionInfoRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t RevokeMessageRequetRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t OnAtMessageRequestReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t OnAtMessageRequest(const tqn_xmpp::AtMessageInfo& info) override;
  int32_t EditMessageRequetRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t OnCommonSyncActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  int32_t AddBuddy(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& jid, const Jvt::CStringW& name, const Jvt::CStringW& email, int32_t flag, int32_t value) override;
  bool Base64Decode(const Jvt::CStringA& base64, Jvt::CStringA& outText) override;
  void OnRosterReady(const std::vector<tqn_xmpp::WText>& groups, const std::vector<tqn_xmpp::XmppBuddy>& buddies) override;
  void RefreshXmppToken() override;
  void NotifyConnectStarting() override;
  int32_t OnConnectReturn(int32_t error, Jvt::Time serverTime, const Jvt::CStringA& secret) override;
  void OnKickedResourceByLogin(const std::vector<Jvt::CStringW>& resources) override;
  void AskUserToAcceptCert(const CertSummaryInfo& details) override;
  int32_t IsMeetingOn(int32_t flag) override;
  void OnFetchVCard(const Jvt::CStringW& jid, const tqn_xmpp::VCardInfo_s& vcard) override;
  int32_t OnBlackListFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfJIDs) override;
  int32_t OnBlackListStored(int32_t result) override;
  int32_t OnBlockAllFetched(int32_t result, int32_t* blockAllAction) override;
  int32_t OnBlockAllStored(int32_t result) override;
  int32_t OnSavedSessionsFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfSessionIds) override;
  int32_t OnSavedSessionsStored(int32_t result) override;
  int32_t OnLastOpenedSessionsFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfSessionIds) override;
  int32_t OnLastOpenedSessionsStored(int32_t result) override;
  int32_t OnSignatureSet(const Jvt::CStringW& requestId, int32_t result) override;
  void OnMessageMarked(const Jvt::CStringW& requestId, int32_t result) override;
  void OnMessageMarkPushed(const Jvt::CStringA& data) override;
  int32_t RelayToAppUtil19(int32_t value1, int32_t value2) override;
  int32_t RelayToAppUtil20(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5) override;
  int32_t OnSubscriptionRequest(const Jvt::CStringW& jid, const Jvt::CStringW& requestText) override;
  int32_t OnSubscriptionAccepted(const Jvt::CStringW& jid, const Jvt::CStringW& messageText) override;
  int32_t OnSubscriptionAcceptedNotify(const Jvt::CStringW& jid, int32_t aWordThatIsIgnored) override;
  int32_t OnSubscriptionDenied(const Jvt::CStringW& jid, const Jvt::CStringW& messageText, int64_t value, const Jvt::CStringW& text) override;
  int32_t OnSubscriptionDeniedNotify(const Jvt::CStringW& jid, int32_t ignored1, int32_t ignored2) override;
  int32_t OnBuddyListOperationResult(const Jvt::CStringW& identifier, int32_t code, int32_t subCode) override;
  int32_t OnPresenceChange(const Jvt::CStringW& jid, const Jvt::CStringW& resource, int32_t presence, const tqn_xmpp::XmppPresenceItem& item, int32_t live) override;
  bool IsKnownBuddy(const Jvt::CStringW& jid) override;
  int32_t OnAvailableAlert(const Jvt::CStringW& jid, const Jvt::CStringW& resource, int32_t fromServerFlag) override;
  void NotifyRosterLoaded() override;
  void HandleOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>& items, std::vector<Jvt::CStringW>& outJids) override;
  void ForwardIMManagerNotice(const IMManagerNotice_s& notice, int32_t value) override;
  void CheckBuddyGroupChanges(const std::vector<tqn_xmpp::BuddyGroupVersion>& records, int32_t& outFetchAll, std::vector<Jvt::CStringW>& outGroupIds) override;
  void OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>& items, const Jvt::CStringW& nextPageId, int32_t success, int32_t flag4) override;
  void OnOrvaBuddyGroupUpdated(int32_t type, const Jvt::CStringW& groupName, int32_t& outNeedFullSync, const std::vector<BuddyGroupMemberRecord_s>& members, std::vector<Jvt::CStringW>& outGroupsToSync, const Jvt::CStringW& version, std::vector<Jvt::CStringW>& outVersions, int32_t removeConversations) override;
  int32_t OnBuddyAdded(const tqn_xmpp::XmppBuddy& item) override;
  int32_t OnBuddyUpdated(const tqn_xmpp::XmppBuddy& item) override;
  int32_t HandleFriendRemoved(const Jvt::CStringW& jid, int32_t isTerminate) override;
  void HandleMyVcardUpdated() override;
  int32_t OnMobileBuddyUnregister(const Jvt::CStringW& jid, const Jvt::CStringW& resource) override;
  int32_t HandleUnregDeviceResult(const Jvt::CStringW& requestId, int32_t result) override;
  void HandleGetDevicesDone(const Jvt::CStringW& requestId, int32_t result, const std::vector<tqn_xmpp::XmppDevice>& devices) override;
  void HandleKickoffDeviceDone(const Jvt::CStringW& requestId, int32_t result) override;
  int32_t NotifyBuddyVcardUpdated(const Jvt::CStringW& jid) override;
  void OnMUCGroupInfoSynced(const Jvt::CStringW& groupId) override;
  void OnMessageSent(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTime, const Jvt::CStringW& previousTime, const Jvt::CStringW& sentCount) override;
  void OnMessageSendFailed(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  int32_t IsMessageReadOnServer(const Jvt::CStringW& sessionId, IOrvaMessage* message) override;
  void OnInitSessionAckTimes(const std::vector<SessionAckTime_s>& acks) override;
  void OnMsgEraseTimeFetched(const Jvt::CStringA& eraseTimeText) override;
  void UpdateSessionAckTime(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& timeTexts) override;
  void OnSessionResetUnreadCount(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& timeTexts, int32_t count) override;
  void HandleTempPresenceResult(const Jvt::CStringW& requestId, int32_t result) override;
  void HandleTempPresenceV2Result(const Jvt::CStringW& requestId, int32_t result, int32_t value) override;
  bool HandleIQResponse(const Jvt::CStringW& iqId, int32_t value) override;
  void OnHistoryMessagesFetched(const Jvt::CStringW& requestId, int32_t error, const Jvt::CStringA& data) override;
  // What the server holds that a lost connection kept from the sessions (see m_catchUpSince).
  void NoteCatchUpPoints();
  void StartCatchUp();
  void RequestCatchUpPage(const Jvt::CStringW& sessionId, int64_t before);
  void OnCatchUpPage(const Jvt::CStringW& requestId, int32_t error, int32_t count, int64_t oldest);
  void OnLastHistoryMessageReceived(const Jvt::CStringW& historyIqId) override;
  void OnBlockedUsersFetched(const Jvt::CStringW& requestId, int32_t error, const std::vector<Jvt::CStringW>& jids) override;
  void OnUsersBlocked(const Jvt::CStringW& requestId, int32_t error) override;
  void OnBlockedUsersPushed(const std::vector<Jvt::CStringW>& jids, int32_t unblock) override;
  void OnRenewXMSSecret(const Jvt::CStringA& secret, int64_t expiry) override;
  void OnGetContactsPresence(const Jvt::CStringW& requestId, const std::vector<tqn_xmpp::XmppPresenceItem>& answered) override;
  void On_TPV2_GetContactsPresenceV2(const Jvt::CStringW& requestId, const std::vector<tqn_xmpp::XmppPresenceItem>& answered) override;
  void HandlePrivateStorePush(const tqn_xmpp::PrivateStorePush& push) override;
  void HandleHistoryEraseTime(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringA& eraseTime) override;
  void HandlePublicRoomList(const Jvt::CStringW& requestId, int32_t result, const std::vector<tqn_xmpp::XmppGroupInfo>& rooms, const Jvt::CStringW& token) override;
  int32_t MicroService_FetchAllRecentHistoryMessage(Jvt::CStringW& outRequestId) override;
  void AddGiphyInfo(const IMMessageData& item) override;
  void OnMessageError(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
  void OnRecentChatReady() override;
  void OnStarSessionReady() override;
  int32_t OnClusterSwitched(const Jvt::CStringA& domain) override;
  void AddMessageToRetryList(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  void OnQueryAvailableAlertBuddyAll(const std::vector<AvailableAlertEntry_s>& alerts, int32_t failed) override;
  void OnAddAvailableAlertBuddy(const Jvt::CStringW& jid, Jvt::Time expiry, int32_t fromOtherResource, int32_t result) override;
  void OnRemoveAvailableAlertBuddy(const Jvt::CStringW& jid, int32_t fromOtherResource, int32_t result) override;

  // IOrvaUcsWrapperSink
  int32_t UCS_GetBuddyGroupSyncMode() override;
  void UCS_GetBuddyGroupVersions(std::vector<StringQuad_s>& outList) override;
  orva_data::WideStringPair_s& UCS_GetBuddyGroupVersionByGroupID(orva_data::WideStringPair_s& outRecord, const Jvt::CStringW& groupId) override;
  bool UCS_CheckBuddyGroupExisted(const Jvt::CStringW& groupId) override;
  void UCS_OnSyncBuddyGroupsAlready() override;
  void UCS_OnSyncBuddyGroups(const std::vector<BuddyGroupUpdate*>& updates, const std::map<Jvt::CStringW, int32_t>& statusMap, const Jvt::CStringW& context, int32_t responseOk) override;

  // IOrvaChatSessionSink
  void SetCanUnstarChannel(int32_t flag) override;
  bool ResendPendingMessageForSession(IOrvaChatSession* session, const Jvt::CStringW& messageId, const Jvt::CStringW& plainBody) override;
  bool ResendGiphyMessageForSession(IOrvaChatSession* session, const Jvt::CStringW& messageId) override;
  bool ResendPendingE2EImageMessage(IOrvaChatSession* session, const Jvt::CStringW& messageId, const Jvt::CStringW& plainBody, const ImagePreview_s& preview) override;
  int32_t DownloadFileForMessageForSession(IOrvaChatSession* session, const Jvt::CStringW& messageId, const Jvt::CStringW& localPath) override;
  int32_t ClearAllMessagesOfSession(IOrvaChatSession* session) override;
  int32_t DeleteOneMessageOfSession(IOrvaChatSession* session, IOrvaMessage* message, int32_t isRevoke) override;
  int32_t SyncSessionToDB(IOrvaChatSession* session, int32_t refreshList, int32_t value) override;
  void StoreSessionReadedTime(IOrvaChatSession* session, int32_t a, int32_t b) override;
  int32_t MessagesNeedCheckAutoDownload(const std::vector<IOrvaMessage*>& messages) override;
  int32_t MessagesNeedCheckAutoDownload(IOrvaMessage* message) override;
  int32_t NotifySessionActivity(IOrvaChatSession* session, int32_t value) override;
  void RelaySessionEvent(int32_t value1, int32_t value2, int32_t value3) override;
  int32_t GetXmppBoundText(Jvt::CStringW& outText) override;
  COrvaFileTransferManager* GetFileTransferManager() override;
  int32_t NotifyMessageSetAsReaded(const Jvt::CStringW& sessionId, const Jvt::CStringW& serverTimeText) override;
  int32_t NotifyResetUnreadCount(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& serverTimeTexts, int32_t previousUnreadCount) override;
  IOrvaMsgContext* GetMsgContext() override;
  int32_t CheckHistorySyncTime(const Jvt::CStringW& sessionId, int64_t* inOutServerTime) override;
  int32_t GetHistorySyncTime(const Jvt::CStringW& sessionId, int64_t* outServerTime) override;
  int32_t DoRevokeMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& xmppGuid, int32_t flag) override;
  int32_t DoSendAddonCommand(const Jvt::CStringW& sessionId, const Jvt::CStringW& command, int32_t value1, int32_t value2, int32_t flag) override;
  IE2EDataProtector* ChatSessionSink_Slot22() override;
  int32_t NotifySessionAsActive(const Jvt::CStringW& sessionId) override;
  int32_t E2Ev2_TryDecodeMessageLocalOnly(const std::vector<IOrvaMessage*>& messages, int32_t flag) override;
  int32_t OnHistorySyncRequestFinished(HistorySyncParam_s* request) override;
  int32_t DoEditMessage(const Jvt::CStringW& sessionId, const EditMessageRequest_s& request) override;
  // The edit by the message's id alone (no new body): refused as the request form refuses it.
  int32_t DoEditMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& xmppGuid);
  bool SearchMarkUnreadMessageCtx(const Jvt::CStringW& sessionId, int64_t time, int32_t kind, int32_t maxCount, Jvt::CStringW& outRequestId) override;
  int32_t SearchHistoryMessage(Jvt::CStringW& outRequestId, const XMSFetchParam_s& param) override;
  UnreadDataAdaptorImpl* GetUnreadDataAdaptor() override;
  void* ChatSessionSink_Slot30() override;
  void* ChatSessionSink_Slot31() override;
  void ChatSessionSink_Slot32() override;
  int32_t OnHistorySyncRequestCanceled(const Jvt::CStringW& requestId) override;
  void ForwardToOptionalMember(int32_t value) override;
  int32_t ChatSessionSink_Slot35() override;
  int32_t InitReadedTimeAndUnreadCount(IOrvaChatSession* session) override;
  void ChatSessionSink_Slot37(Jvt::CStringW& outText, const Jvt::CStringA& text) override;

  // IOrvaVCardHelper
  bool RequestVCard(const Jvt::CStringW& jid) override;
  int32_t RequestPresenceOp16(const tqn_xmpp::VCardInfo_s& vcard) override;
  void NotifyVCardUI(const Jvt::CStringW& jid) override;
  void BuddyNeedDownloadAvatar(const Jvt::CStringW& jid, const Jvt::CStringW& pictureUrl) override;

  // IMMAutoRequestSink
  bool SendMessageForAutoRequest(IOrvaMessage* message) override;
  int32_t GenLocalFilePathForAutoRequest(Jvt::CStringW& outPath, const Jvt::CStringW& id, int32_t fileType) override;
  int32_t GenLocalPathForWebFileForAutoRequest(Jvt::CStringW& outPath, int32_t fileType) override;
  int32_t NotifyAutoRequestUI69(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t code) override;
  int32_t NotifyAutoRequestUI70(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t code) override;
  int32_t Confirm_PreviewPicFileDownloaded(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t code) override;
  int32_t Confirm_PreviewPicDownloadedByWebFileID(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId, int32_t code) override;
  int32_t GetMyJid(Jvt::CStringW& outJid) override;
  int32_t FS_UploadFile(const SendMessageParam_s& upload, Jvt::CStringW& outRequestId) override;
  int32_t FS_DownloadFile(const DownloadFileParam_s& download, Jvt::CStringW& outRequestId) override;
  int32_t FS_DownloadPicPreview(const DownloadFileParam_s& download, Jvt::CStringW& outRequestId) override;
  int32_t FS_DownloadPreviewByID(const Jvt::CStringW& fileId, const Jvt::CStringW& targetPath, Jvt::CStringW& outRequestId) override;
  int32_t FS_UploadNewVersion(const SendMessageParam_s& upload, Jvt::CStringW& outRequestId) override;
  int32_t FS_DownloadAttachment(const Jvt::CStringW& fileId, const Jvt::CStringW& targetPath, Jvt::CStringW& outRequestId) override;
  int32_t FS_GetPublicDownloadLink(const Jvt::CStringW& sessionId, const Jvt::CStringW& fileId, int64_t expiry, Jvt::CStringW& outRequestId) override;
  void FS_StoreDecodedPreview(const std::vector<uint8_t>& previewBytes, IOrvaMessage* message, const Jvt::CStringW& text) override;
  int32_t MakeExtFileAttachments(const IntegrationFileInfo& info, std::vector<StringTriple_s>& attachments) override;

  // IMessengerSearchUtil
  bool NeedDownloadSearchAvatar(const Jvt::CStringW& jid, const Jvt::CStringW& pictureUrl) override;
  int32_t DownloadSearchAvatar(const Jvt::CStringW& pictureUrl, const Jvt::CStringW& jid, Jvt::CStringW& outRequestId) override;
  int32_t GetBuddyGroupMode() override;
  bool QueryPublicRooms(int32_t pageSize, const Jvt::CStringW& key, const Jvt::CStringW& continuation, Jvt::CStringW& outRequestId) override;
  int32_t JoinPublicRoom(const Jvt::CStringW& roomId) override;

  // IProgressEnumDelegate
  void OnProgress(const SessionMessageKey_s& key, double ratio, int64_t complete, int64_t bitsPerSecond) override;
  void OnDownloadByUrlProgress(const Jvt::CStringW& requestId, double ratio, int64_t complete, int64_t bitsPerSecond) override;
  void DownloadByFileID_OnProgress(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, double ratio, int64_t complete, int64_t bitsPerSecond) override;
  void UploadToMyFileList_OnProgress(const Jvt::CStringW& requestId, double ratio, int64_t complete, int64_t bitsPerSecond) override;
  void OnDownloadTimeOut(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId) override;
  void OnDownloadTimeOut(const SessionMessageKey_s& key) override;
  void OnUploadTimeOut(const SessionMessageKey_s& key) override;
  void UploadToMyFileList_TimeOut(const Jvt::CStringW& requestId) override;
  void OnDownloadByUrlTimeOut(const Jvt::CStringW& requestId) override;

  // IReadStateSink
  void OnSessionReadedTimeUpdated(int32_t& outFound, const Jvt::CStringW& sessionId, int64_t readTime, int32_t initial) override;
  bool FindRealSessionID(const Jvt::CStringW& key, Jvt::CStringW& outSessionId) override;
  void SessionsHaveUnreadMessages(const std::vector<SessionReadTime_s>& sessions, int32_t initial) override;

  // KV_webservice::IOrvaFileServiceSink
  int32_t MM_OnUploadFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& objectKey, const Jvt::CStringW& webFileId, int32_t uploadedBytes) override;
  int32_t MM_OnDownloadFile(const Jvt::CStringW& requestId, int32_t result, int32_t previewFlag, const Jvt::CStringW& savedPath) override;
  int32_t MM_OnDeleteFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& fileId) override;
  int32_t MM_OnDownloadAttachment(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& savedPath) override;
  int32_t MM_OnUpdateFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& webFileId) override;
  int32_t MM_OnGetPublicDownloadLink(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& link) override;

  // ICancelRequestDelegate
  int32_t CancelRequest(const Jvt::CStringW& requestId, int32_t reason) override;

  // ::IOrvaFreeBusyListener
  int32_t OnFreeBusyEvent(int32_t source, int32_t busy) override;

  // IMessengerE2ESink
  IOrvaBuddyContainer* E2E_GetBuddyContainer() override;
  IMessengerE2EDBAPI* E2E_GetDBAPI() override;
  KV_webservice::IKVWebServiceRequestRunner* E2E_GetWebService() override;
  int32_t E2E_SendAction(const Jvt::CStringW& receiverJid, const tqn_xmpp::MessageBodyData& action, Jvt::CStringW& outStanzaId) override;
  void E2E_SessionStateUpdated(const Jvt::CStringW& sessionId, const Jvt::CStringW& threadId, int32_t state, int32_t error) override;
  void E2E_OnKeyArrived(const Jvt::CStringW& keyId, const Jvt::CStringW& threadId, int32_t error) override;
  int32_t E2E_AckMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& peerJid, int32_t result) override;
  int32_t E2E_InvitationAccepted(const Jvt::CStringW& sessionId) override;
  int32_t E2E_DoSignCert(const Jvt::CStringW& arg1, const Jvt::CStringW& arg2) override;
  void E2E_RequestKeysForPendingMessages() override;
  void E2Ev2_KeyBindingReturn(int32_t success, const Jvt::CStringW& sessionId, const Jvt::CStringW& keyId) override;
  int32_t E2Ev2_KeyResponsed(const Jvt::CStringW& keyId, int32_t success, const Jvt::CStringW& sessionId, int32_t noReceiver) override;
  void E2E_GetSessionMembers(const Jvt::CStringW& sessionId, std::set<Jvt::CStringW>& outJids) override;
  int32_t E2Ev2_FindMessageSenderForPendingKey(const Jvt::CStringW& keyId, Jvt::CStringW& outSenders) override;
  int32_t E2E_MergeListEntry(Jvt::CStringW& outList, const Jvt::CStringW& entry, const Jvt::CStringW& list) override;
  int32_t E2E_GetCertLifetime() override;
  int32_t E2E_GetSessionKeyLifetime() override;
  int32_t E2E_HasXMSSecret() override;

  // IOrvaMsgContext
  int32_t MsgContext_Slot00() override;
  int32_t HasSubscribeRequestFrom(const Jvt::CStringW& jid) override;

  // IMSGContactCacheHelper
  bool NeedSubPresence(const Jvt::CStringW& jid) override;
  int32_t SendTmpPresenceRequest(const TmpPresenceReq_s& request, Jvt::CStringW& outRequestId) override;
  int32_t SendBuddiesPresenceQuery(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outRequestId) override;
  int32_t GetBuddyStaticFriendshipInfo(const Jvt::CStringW& jid, orva_data::FriendshipInfo_s& outInfo) override;
  // GetClientFeatures (slot 4): the one declared above serves both tables.
  int32_t DoRefreshPresenceSyncStatusInGroup(int32_t groupType, int32_t status) override;
  bool IsInOtherContacts(const Jvt::CStringW& jid) override;
  bool IsNotSameOrg(const Jvt::CStringW& jid) override;
  bool IsWebTPV2Enabled() override;
  // Whether the web enables personal buddy groups for this user (the client's feature mask
  // announces them to the chat service); off until the web's switch reaches the messenger.
  virtual bool IsPersonalGroupEnabled() { return false; }
  bool GetDBTPV2Option(int64_t& outOption) override;
  int32_t DoSetDBIsTPV2Enable(int64_t options) override;
  int32_t SendTPV2ContactsPresenceQuery(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outRequestId) override;
  int32_t SendTPV2PresenceRequest(const TmpPresenceReq_s& request, Jvt::CStringW& outRequestId) override;
  int32_t On_TPV2_GetSubscribedPresenceList(const TPV2PresenceRsp_s& response) override;
  void On_TPV2_PresenceSubscribed(const std::vector<Jvt::CStringW>& jids) override;
  void On_TPV2_SubPresenceStatusHandle(const std::vector<Jvt::CStringW>& jids, int32_t expireType) override;
  void On_TPV2_UpdatePresenceSyncStatus(const std::vector<Jvt::CStringW>& jids, int32_t resetAll, int32_t backEndSynced) override;
  Jvt::CStringW GetMyJid() override;
  int32_t CheckBuddyState(const Jvt::CStringW& jid) override;
  int32_t OnTmpSubListChanged(const orva_data::TmpPresenceChange_s& change) override;
  int32_t OnContactCacheEntryChanged(const Jvt::CStringW& jid, const orva_data::FriendshipInfo_s& info, int32_t isNew, int32_t buffered) override;

  // IOrvaMSGDataSyncSink
  int32_t SendHistoryRequest(const HistoryRequest_s& request, Jvt::CStringW& outRequestId) override;
  void HistoryMessage_ConfirmReqComplete(const Jvt::CStringW& requestId, const HistoryRequestItem_s* item, const HistoryResultItem_s* result, int32_t xmppError, int32_t count) override;
  int32_t QueryHistoryBlocks(const Jvt::CStringW& sessionId, std::vector<orva_data::HistoryBlock_s>& outBlocks) override;
  int32_t DeleteHistoryBlocks(const Jvt::CStringW& sessionId, const std::vector<orva_data::HistoryBlock_s>& blocks) override;
  int32_t AddHistoryBlock(const Jvt::CStringW& sessionId, const orva_data::HistoryBlock_s& block) override;
  int32_t UpdateHistoryBlock(const Jvt::CStringW& sessionId, const orva_data::HistoryBlock_s& block) override;

  // IOrvaMessengerDataEvents: what the data model and the chat sessions tell the messenger
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() override;
  void NotifyMessagesLoaded() override;
  void OnSessionMessagesReleased(const Jvt::CStringW& sessionId) override;
  void OnSessionReadedTimeNotify(IOrvaChatSession* session, int64_t readTime) override;
  void NotifyStarMessagesChanged() override;
  int32_t SendValueToPeer(IOrvaChatSession* session, int32_t value) override;
  void GetJIDDomain(Jvt::CStringW& outDomain) override;
  void NotifyBuddyJIDUpgraded(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid, const Jvt::CStringW& newJid) override;

  // IMUCSink
  void OnGroupMembersReady(const Jvt::CStringW& groupJid) override;
  void OnGroupListItemReady(const Jvt::CStringW& groupJid) override;
  bool GetMyselfMemberInfo(GroupMemberInfo_s& outMyself) override;
  void NotifyMakeGroupResult(const GroupActionInfo_s& info, int32_t e2e) override;
  int32_t GetIMChatState() override;
  void NotifyQuitGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId, const Jvt::Time& time) override;
  void MUCSink_Slot05() override;
  void MUCSink_Slot06() override;
  void NotifyGroupPropertyChanged(int32_t code, const GroupEditInfo_s& info) override;
  void NotifyInviteResult(const GroupActionInfo_s& info) override;
  void NotifyRemoveResult(const GroupActionInfo_s& info) override;
  void OnGroupDestroyedByOwner(const Jvt::CStringW& groupId, const Jvt::CStringW& name, const Jvt::Time& time) override;
  void NotifyDestroyGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId, const Jvt::CStringW& name, const Jvt::Time& time) override;
  void NotifyAdminsAssigned(const GroupActionInfo_s& info) override;
  void OnGroupChatHistorySent(const Jvt::CStringW& groupId) override;
  void OnGroupListChanged() override;
  void OnGroupMemberAccountRemoved(const Jvt::CStringW& groupId, const Jvt::CStringW& jid) override;
  void OnGroupMessageFailed(const Jvt::CStringW& groupId, const Jvt::CStringW& messageId, int32_t error) override;
  void Confirm_JoinPublicRoom(const Jvt::CStringW& roomJid, int32_t error) override;
  int32_t SendMessageInput(SendMessageResult_s& output, const SendFileParam_s& input) override;
  int32_t HistoryMessage_ClearMessage(const Jvt::CStringW& sessionId) override;
  void OnGroupSessionRemoved(const Jvt::CStringW& groupId) override;
  void RefreshGroupChats() override;
  void OnGroupListReady() override;
  void AddGroupToPendingSync(const Jvt::CStringW& groupJid) override;
  void AddToPendingSyncGroupInfoList(const Jvt::CStringW& groupJid, int32_t type) override;

  // FileContentOperator
  int32_t GetAccountOption0200() override;
  int32_t FileOP_CancelUploadFile(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId) override;
  int32_t FileContentOperator_Slot05(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) override;
  int32_t FileOP_DeleteFile(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) override;
  bool FileOP_ForwardFileMsg(const Jvt::CStringW& sourceSessionId, const Jvt::CStringW& sourceMessageId, const Jvt::CStringW& targetSessionId, Jvt::CStringW& outMessageId) override;
  bool FileOP_ForwardFileMsg(const Jvt::CStringW& webFileId, const Jvt::CStringW& targetSessionId, Jvt::CStringW& outMessageId) override;
  bool FileOP_UnshareFile(const Jvt::CStringW& webFileId, const std::vector<Jvt::CStringW>& sessionIds, Jvt::CStringW& outRequestId) override;
  bool FileOP_RenameFileByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& newName, int32_t& outValue) override;

  // FileInfoSyncDataSink
  int32_t FileInfo_DoRequest(const FileInfoRequest_s& request, Jvt::CStringW& outRequestId) override;
  void FileInfo_ResponseError(const FileInfoRequest_s& request, int32_t error) override;
  int32_t FileInfo_ProcessResponse(const FileInfoRequest_s& request, const std::vector<FileInfo>& files, int64_t nextTime) override;
  int32_t FileInfoSyncSink_Slot04(const Jvt::CStringW& webFileId, const Jvt::CStringW& sessionId) override;
  int32_t FileInfoSyncSink_Slot05(const Jvt::CStringW& webFileId, const Jvt::CStringW& sessionId) override;
  int32_t FileInfoSyncSink_Slot06(const Jvt::CStringW& webFileId, std::vector<Jvt::CStringW>* outSessions) override;
  int32_t FileInfoSyncSink_Slot07(const Jvt::CStringW& webFileId, int32_t reserved) override;

  // FileContentWebSearcher
  int32_t FileSearch_DoRequestSearchPersonal(const FileSearchInput_s& input, Jvt::CStringW& outRequestId) override;
  int32_t FileSearch_DoRequesetSearchAll(const FileSearchInput_s& input, Jvt::CStringW& outRequestId) override;

  // StickerOperationDelegate
  int32_t StickerDelegate_Slot01(Jvt::CStringW& outJid) override;
  int32_t FileOP_ShareFile(const StickerItem_s& sticker, const Jvt::CStringW& receiver, Jvt::CStringW& outMessageId) override;
  int32_t UploadAndMakePrivateSticker(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) override;
  int32_t MakePrivateSticker(const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId) override;
  int32_t DiscardPrivateSticker(const StickerItem_s& sticker, Jvt::CStringW& outRequestId) override;
  int32_t DownloadStickerFile(const StickerItem_s& sticker, const Jvt::CStringW& savePath, int32_t preview, Jvt::CStringW& outRequestId) override;
  int32_t CancelStickerUpload(const Jvt::CStringW& requestId) override;

  // SearchFileMgrDelegate
  int32_t StoreFileInfoForSearchFile(const KV_webservice::SearchedWebFile* webFile) override;

  // IPersonalGroupSink
  void OnPersonalGroupResult(const PersonalGroupResult_s& result) override;
  void OnPersonalGroupNotify(const PersonalGroupNotify_s& notify) override;
  int32_t RequestBuddyVCard(const Jvt::CStringW& jid, int32_t flag) override;
  void OnPersonalGroupCreated(const Jvt::CStringW& groupId) override;

  // IFileIntegrationSink
  bool RequestPublicDownloadLink(const Jvt::CStringW& sessionId, const Jvt::CStringW& fileId, int64_t value, Jvt::CStringW& outRequestId) override;
  void OnOpenUrlForIntegration(const Jvt::CStringW& requestId, const IntegrationRequest& request, const Jvt::CStringW& url, int32_t result) override;
  void OnIntegrationSaveResult(const Jvt::CStringW& requestId, const IntegrationSaveResult& result) override;

  // What a chat session's history pages ask of the messenger (virtual so that tests can stand
  // in): whether the XMPP connection is usable for a server query, and the web-service
  // module's request runner through which a pending history query is found and cancelled.
  virtual bool IsConnectionGood();
  virtual KV_webservice::IKVWebServiceRequestRunner* GetXMSRequestChannel();

  // set-up and sign-in, called by the application object (virtual where its start-up and
  // shutdown call them, so its tests can record the calls)
  virtual void SetupAfterAppInit(IOrvaMessagerUtil* util, MSGFileContentMgr* fileContentMgr, COrvaNotificationMgr* notificationMgr, MetricsCacheBroker* metricsBroker);
  void PrepareAfterWebLogin();
  void InitWithLoginInfo(const WebLoginInfo_s& info);
  void UpdateOptionBitState();
  virtual void CleanupBeforeAppTerm();
  // Virtual so that the application object's tests can stand in for a connection.
  virtual int32_t StartSignOn(int32_t manual, int32_t* outFlag);
  int32_t SignOff();
  // The time (ms, server-corrected) of the last chat-token refresh after which the connection
  // was usable; the application object sets it, 0 until then.
  void SetTokenRefreshTime(int64_t ms) { m_tokenRefreshTime = ms; }
  int64_t GetTokenRefreshTime() const { return m_tokenRefreshTime; }
  void HeartBeat();
  // The heartbeat's stamps and what its steps hand on (MMOrvaMessengerHeartbeat.cc).
  // Arms the session sort (now, when unarmed) and answers the mark.
  Jvt::Time MarkSessionsForSort();
  // The sign-in time of the last successful connect (the deferred store waits for it).
  // The sign-in time of the last successful connect (the connect result stores it).
  void SetSignInTime(Jvt::Time time) { m_loginTime = time; }
  Jvt::Time GetSignInTime() const { return m_loginTime; }
  // The availability-alert fetch the last fetch result asks to repeat: wanted, how often it
  // was repeated since the sign-on, and the time of that result; and whether the alert list
  // was loaded (or its fetch emitted) in this sign-on.
  struct AvailableAlertRetry_s {
    int32_t wanted = 0;
    int32_t count = 0;
    Jvt::Time resultTime;
    int32_t listSynced = 0;
  };
  AvailableAlertRetry_s& AvailableAlertRetry() { return m_alertRetry; }
  // Raised every 10 seconds; the send-failed map's reader clears it.
  int32_t GetSendFailedRefreshFlag() const { return m_sendFailedRefreshFlag; }
  void ClearSendFailedRefreshFlag() { m_sendFailedRefreshFlag = 0; }
  // Steps of the heartbeat that other parts of the messenger build (virtual so that tests can
  // stand in and see the order).
  virtual void SyncSavedSessionsTick(Jvt::Time now);
  virtual void SyncBlockListTick(Jvt::Time now);
  virtual void FetchMsgEraseTimeTick();
  virtual void DeleteOutdatedHistoryTick();
  // The contact cache's timer: once a minute after a connect, its subscribed list is fetched.
  virtual void ContactCacheTimerTick();
  virtual void RecentChatsHeartbeat();
  virtual void RunIMDataDeferredStore();
  virtual int32_t MicroService_QueryAvailableAlert(Jvt::CStringW& outRequestId, const Jvt::CStringW& jid);
  // Whether the queue of pending group-info syncs holds an entry and its delay is over.
  virtual bool IsPendingSyncGroupInfoDue();
  // Hands the messenger data the account-list text of the signed-in user (a connect's step).
  virtual void UpdateMyAccountList();
  void RemoveAddressBookBuddyGroup();
  // The metrics interval the set-up drew (seconds, 0 before) and one draw of it: 300 to 600 in
  // steps of 5.
  int32_t GetMetricsInterval() const { return m_metricsInterval; }
  // The last metrics submission (the service's clock; 0 before the first sign-on).
  Jvt::Time GetMetricsTime() const { return m_metricsTime; }
  void SetMetricsTime(Jvt::Time time) { m_metricsTime = time; }
  static int32_t DrawMetricsInterval();
  const Jvt::Time& GetRecentChatLastApply() const { return m_recentChatLastApply; }
  // The ids of the web requests still outstanding; the clean-up cancels each.
  std::vector<Jvt::CStringW>& OutstandingWebRequests() { return m_outstandingWebRequests; }
  // The recent-chat changes waiting for the next apply: additions and removals.
  std::vector<Jvt::CStringW>& PendingRecentChatAdds() { return m_pendingRecentChatAdds; }
  std::vector<Jvt::CStringW>& PendingRecentChatRemoves() { return m_pendingRecentChatRemoves; }
  // Empties the three recent-chat lists: pending additions, pending removals, candidates for
  // deletion.
  void ClearRecentChatLists();
  // Registers the recent-chat and starred-session services on the hub (the set-ups' step).
  void RegisterOwnSyncServices();
  void RemoveBuddyGroupsAndNotify(const std::vector<orva_data::BuddyGroupRecord_s>& groups);
  int32_t RegisterSyncableServices(const std::vector<ns_orva_syncer::SyncableService*>& services);
  // Read times (MMOrvaMessengerReadState.cc): the read-state report of the manager with the
  // server's skew check and echoes; answers the session's previous and new read time, both 0
  // for an unknown session. The unread-count-ready flag is set by the server's ack times.
  std::pair<int64_t, int64_t> OnSessionReadedTimeUpdated(const SessionReadTime_s& report);
  int32_t GetUnreadCountReady() const { return m_unreadCountReady; }
  // Starred and recent sessions (MMOrvaMessengerStarRecent.cc).
  bool FindStoredStarItem(const Jvt::CStringW& sessionId, ns_orva_syncer::PSSyncItem_s& outItem);
  bool FindStoredRecentChatItem(const Jvt::CStringW& sessionId, ns_orva_syncer::PSSyncItem_s& outItem);
  bool IsStoredRecentChat(const Jvt::CStringW& sessionId);
  void GetStoredRecentChats(std::vector<Jvt::CStringW>& outIds);
  void AddPendingRecentChatSetting(const Jvt::CStringW& sessionId, int32_t addFlag);
  void ApplyRecentChatsIfMany();
  // Applies the pending recent-chat additions and removals to the recent-chat list.
  virtual void ApplyPendingRecentChatSettings();
  // Operation 1 adds, 0 removes; the 50 most recent stay stored.
  void GetCandidateRCSessions(const std::vector<Jvt::CStringW>& ids, int32_t addOperation,
                              std::vector<Jvt::CStringW>& outAdd, std::vector<Jvt::CStringW>& outDelete);
  bool LastOpenedSession_Set_ForVector(const std::vector<Jvt::CStringW>& ids, int32_t addFlag);
  std::vector<Jvt::CStringW>& RecentChatCandidatesForDel() { return m_recentChatCandidatesForDel; }
  void SetRecentChatLastApply(Jvt::Time time) { m_recentChatLastApply = time; }
  int32_t GetMessagingMode();
  Jvt::Time GetLoginTime();
  void InitBuddyGroupSyncMode();

  // web-service results the application object passes on
  virtual void MatchPhoneNumbersResultToBuddies();
  virtual void WSResponseMatchPhoneNumbers(const std::vector<BuddyInfo_s>& matched);
  // A web contact search's answer: taken only for the request the search data waits for, then
  // the found contacts update the known buddies and the user interface hears of it.
  void OnContactSearchResult(const Jvt::CStringW& requestId, int32_t value,
                             const std::vector<BuddySearchResultItem_s>& results);
  // 1 when the group's admins or owner do not fit its members (a forced sync mends that).
  int32_t IsGroupAdminDataInconsistent(const Jvt::CStringW& groupId);
  // The answer to an add-by-e-mail request: the JID the service found for the address (empty
  // when none), the request id and the service's result.
  void WSResponse_AddBuddyByEmail(const Jvt::CStringW& buddyJid, const Jvt::CStringW& requestId, int32_t result);
  void WSResponse_ListFileInfo(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  void WSResponse_ListFileAttachInfo(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  void WSResponse_ShareFile(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  void WSResponse_UnshareFile(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  void WSResponse_RenameFile(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  void WSResponse_MSG_OnCertSigned(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  void WSResponse_SearchFileContent(const Jvt::CStringW& requestId, int32_t result, const void* response);
  void WSResponse_SearchMessageContent(const Jvt::CStringW& requestId, int32_t result, const void* response);
  virtual void WSResponse_RefreshTokenResult(const Jvt::CStringW& requestId, int32_t result);
  virtual void WSResponse_FileIntegration(const std::map<Jvt::CStringW, Jvt::CStringW>& values);
  // The two results the web-service sink hands the messenger as they came: key/value pairs, and
  // a result the telephone receives after the messenger.
  virtual void WSResponse_SharedResult(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  // A history search's answer (`answer`: the response text as a `const Jvt::CStringA*`, JSON).
  void MicroService_OnSearchHistoryMessage(const Jvt::CStringW& requestId, int32_t result, const void* answer);
  // The micro-service queries' completions; each deletes its request.
  void OnSearchHistoryMessages(KV_webservice::XMS_QueryMessages* request);
  void OnSearchSessionLastMessageCtx(KV_webservice::XMS_QueryMessages* request);
  void OnSearchMarkUnreadMessagesCtx(KV_webservice::XMS_QueryMessages* request);
  void OnSearchUnreadSessions(KV_webservice::XMS_QueryMessages* request);
  void MicroService_OnRetrieveVcardInfo(KV_webservice::XMS_FetchVCards* request);
  void MicroService_OnFetchAvailableAlert(KV_webservice::XMS_FetchAvailableAlert* request);
  // Every returned message of a completed query, in session and list order, replayed into the
  // XMPP client with the template's kind and flags (nothing without the history adaptor).
  void ReplayXMSMessages(const KV_webservice::XMS_QueryMessages& request, const XMSMessageID_s& tmpl);
  // A history query's end for the user interface (the caller checks that it is set); kind 1
  // (all sessions) also refreshes the session list.
  void NotifySyncMessageResult(const HistorySyncResult_s& result, int32_t kind);
  // Sign-off and shut-down: the pending queries are taken back from the module and deleted,
  // the history records forgotten (the messenger's own freed).
  // `module` is the request interface of the application's utility (null leaves the set).
  void CancelPendingXMSRequests(KV_webservice::IKVWebServiceRequestRunner* module);
  KV_webservice::IKVWebServiceRequestRunner* PendingXMSRequestModule();
  // What the queries keep, for the tests.
  const std::set<Jvt::CStringW>& GetPendingXMSRequests() const { return m_xmsPendingRequests; }
  const std::set<Jvt::CStringW>& GetLastMsgCtxSessions() const { return m_lastMsgCtxSessions; }
  const std::map<Jvt::CStringW, HistorySyncParam_s*>& GetHistoryRequests() const { return m_historyRequests; }
  int32_t OnMMDownloadAvatar(const Jvt::CStringW& requestId, const Jvt::CStringW& path, int32_t result);
  virtual int32_t OnDownloadFileByUrl(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath, int32_t result);
  // The picture downloads the messenger started, by request id: the buddy's JID of each avatar
  // and big-picture download (the buddy vCards fill them).
  std::map<Jvt::CStringW, Jvt::CStringW> m_avatarRequests;
  std::map<Jvt::CStringW, Jvt::CStringW> m_bigPictureRequests;
  // The add-by-e-mail requests still waiting for their answer: request id -> e-mail address.
  std::map<Jvt::CStringW, Jvt::CStringW> PendingAddBuddyByEmailRequests;
  // The local avatar file of a JID and the big-picture file of a buddy, in my JID's folder of
  // the documents folder (made when missing); empty when no such file can lie inside it.
  Jvt::CStringW GetAvatarFilePath(const Jvt::CStringW& jid);
  Jvt::CStringW GetBuddyPicFilePath(COrvaBuddy* buddy);
  // The record of the buddy searches: their arguments and the application's two match flags.
  LocalBuddySearchRequest_s MakeBuddySearchRecord(const Jvt::CStringW& keyText, const Jvt::CStringW& groupId,
                                                  int32_t maximumCount);
  // The GIF download's completion: true when the request was a GIF download.
  virtual bool OnDownloadGIFFromGiphyByUrl(const Jvt::CStringW& requestId, int32_t result);
  // The GIF cache linked to the messenger database (null without the member); the local file of
  // a GIF in the GIF folder of the web-file folder (made when missing; empty without a folder or
  // id); the ids of the hot map (read from the hot-GIF list text while empty).
  GiphyInfoData* GiphyCache();
  // The GIF queries' completions (each owns and frees its request) and a result item's copy
  // into a GIF item.
  void OnGetGIFFromGiphyRequestDone(MyGetGiphyRequest* request);
  void OnGetGiphyInfoByGiphyIDRequestDone(MyGetGiphyInfoByGiphyIDRequest* request);
  static void FillGiphyInfo(const KV_webservice::GiphyResultItem_s& result, IMMessageData& item);
  Jvt::CStringW GetGiphyFilePath(const Jvt::CStringW& gifId, int32_t kind);
  std::vector<Jvt::CStringW> HotGiphyIds();
  // The hot-GIF list text ("id,keyword;id,keyword"), as the application hands it.
  void SetHotGiphyListText(const Jvt::CStringA& text) { m_hotGiphyListText = text; }
  // The automatic preview download of one message (the buddy vCards' side).
  virtual void PreparePreviewDownload(IOrvaMessage* message);
  int32_t OnMMDownloadFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& savedPath);
  int32_t OnMMDownloadPicPreview(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& savedPath);
  bool OnMMDeleteFile(const Jvt::CStringW& fileId, int32_t result);
  void OnMsgFileDownload(const Jvt::CStringW& savedPath, const SessionMessageKey_s& key, const Jvt::CStringW& requestId, int32_t result);
  void OnFileContentDownload(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result, const Jvt::CStringW& savedPath);
  // An upload's result on its file (MMOrvaMessengerFileService.cc): a web file without message,
  // a message's attachment.
  void ApplyUploadedWebFile(IOrvaFile* file, const Jvt::CStringW& webFileId, int32_t contentFlag);
  void ApplyUploadResultToFile(IOrvaFile* file, const Jvt::CStringW& objectKey, const Jvt::CStringW& webFileId);
  // A stored message (state 1 from here) on the wire under its own id, then the message, its
  // send info and its file written: true. Link down or refused: the send info written, the
  // message too when `writeWhenQueued`, and the message queued for a later send: false.
  bool SendOrQueueStoredMessage(COrvaMessage* message, IOrvaFile* file, bool writeWhenQueued);
  // The cloud-drive picker's pending answers: cnonce -> (integration type, context text).
  std::map<Jvt::CStringW, std::pair<int32_t, Jvt::CStringW>>& PendingFileIntegrationNonces() {
    return m_pendingFileIntegrationNonces;
  }
  // The download info of one web file copied for another (a share's new file id).
  bool DuplicateFileDownloadInfo(const Jvt::CStringW& sourceFileId, const Jvt::CStringW& targetFileId);

  // calls, meetings and certificates (the application object's notification helper calls the
  // text and call-action sends; virtual so that its tests can stand in)
  virtual int32_t SendTextToBuddy(IOrvaBuddy* buddy, const Jvt::CStringW& text);
  virtual int32_t SendCallAction(const tqn_xmpp::CallInviteInfo& action, const Jvt::CStringW& sessionId, Jvt::CStringW& outMessageId);
  // The item's invitation text to the session as a plain text message; false without either.
  bool SendInvitationText(const KV_webservice::IInvitationItem* item, const Jvt::CStringW& sessionId);
  virtual bool VTLS_ConfirmAcceptCertItem(void* item, int32_t accept, int32_t permanent);
  int32_t GetFileIntegrationType(const Jvt::CStringW& name);
  // The picker address of the cloud drive `providerKey` from the share setting's text, with its
  // nonce, by the web-service module's integration launcher: 1 made, 0 failed.
  int32_t GenFileIntegrationUrl(const Jvt::CStringW& providerKey, const Jvt::CStringW& contextText,
                                Jvt::CStringW& outNonce, Jvt::CStringW& outUrl);

  // service-layer helpers that other subsystems call
  // A received message's link preview (the session and the preview's JSON text), read and
  // forwarded to the chat's peers; a wide meta-info JSON text, read. 3 without the link
  // crawler, 0 when it took the data, 1 when it refused it.
  virtual int32_t OnLinkPreviewNotify(const Jvt::CStringW& sessionId, const Jvt::CStringW& previewJson);
  virtual int32_t OnLinkPreviewNotify(const Jvt::CStringW& metaInfoJson);
  // A file gone from the server: its messages revoked (silently, through their sessions) or
  // wiped from the local store, everywhere or per session; the file-status sync's events.
  bool RevokeFileMessagesByFileID(const Jvt::CStringW& fileId);
  bool WipeFileInfo(const Jvt::CStringW& fileId);
  bool RevokeFileMessages(const std::vector<Jvt::CStringW>& sessionIds, const Jvt::CStringW& fileId);
  bool RevokeFileMessageForSession(const Jvt::CStringW& fileId, const Jvt::CStringW& sessionId);
  bool WipeFileInfoForSession(const std::vector<Jvt::CStringW>& sessionIds, const Jvt::CStringW& fileId);
  bool WipeFileInfoForOneSession(const Jvt::CStringW& fileId, const Jvt::CStringW& sessionId,
                                 const Jvt::CStringW* onlySender = nullptr);
  // Another user's removal of a file: only the messages that user sent carrying it, everywhere
  // (the web file record too when `wipeRecord`) or in the sessions given.
  bool WipeFileInfoSentBy(const Jvt::CStringW& fileId, const Jvt::CStringW& senderJid, bool wipeRecord);
  bool WipeFileMessages(const Jvt::CStringW& fileId, const Jvt::CStringW* onlySender, bool wipeRecord);
  bool WipeFileInfoForSessionSentBy(const std::vector<Jvt::CStringW>& sessionIds, const Jvt::CStringW& fileId,
                                    const Jvt::CStringW& senderJid);
  // The file-status sync's helper: related sessions that are a group chat and each of its
  // members become the group chat alone.
  void CheckMUCInfo(FileActionInfo_s& info);
  int32_t NotifyFileStatusUpdated(const tqn_xmpp::FileNotifyParam& record);
  int32_t NotifyFileStatusDeleted(const tqn_xmpp::FileNotifyParam& record);
  // The service layer's readers of the web service's search answers.
  // The file-content search answer (KV_webservice::FileContentSearchAnswer) as the search
  // listeners' result set; always 1.
  virtual int32_t ParseFileContentSearchResponse(const void* response, FileSearchResultSet_s& out);
  // A file a server search found: the share info of its stored web file refreshed from it (0
  // when it lists no share), or the file stored as a new web file.
  virtual int32_t RefreshSearchedFileShareInfo(const KV_webservice::SearchedWebFile& file);
  virtual int32_t StoreSearchedWebFile(const KV_webservice::SearchedWebFile& file);
  // Asks the attachment information of every cloud-drive file that has none stored yet, and
  // copies what is stored into the others.
  void SyncFileAttachInfo(const std::vector<IOrvaFile*>& files);
  // The application's search manager, through the messenger utility; null without either.
  ISearchMgr* SearchManager();
  // The module's message-content search answer as the messenger's own results: every item, in
  // the answer's order, with its receiver as its session; false for no answer.
  virtual bool ParseMessageContentSearchResposne(const void* response, ContentSearchResultSet_s& out);
  void PendingGroupMessage_GroupInfoReady(const Jvt::CStringW& groupJid);
  void PendingAtEvent_GroupInfoReady(const Jvt::CStringW& groupJid);

  // The receive road (MMOrvaMessengerReceive.cc): the duplicate test, the sender's data, and
  // the freeing of a received message that is not stored (with the file made for it).
  int32_t NeedFilterDuplicateMessage(IOrvaMessage* message);
  void FillSenderInfo(IOrvaMessage* message, const Jvt::CStringW& name, const Jvt::CStringW& phone, const Jvt::CStringW& email);
  void FreeReceivedMessage(IOrvaMessage* message);
  // The mark-message manager behind the unread data adaptor (null without either).
  MarkMessageMgr::Delegate* GetMarkMessageManager();
  // The last erase time the server sent (ms; 0 before the first).
  int64_t GetLastEraseTime() const { return m_lastEraseTime; }
  // Received sync messages (MMOrvaMessengerSvcReceived.cc): a message the unsupported-message
  // query fetched again replaces its stored copy; the failure path still completes the page.
  int32_t ProcessUnsupportMessage(IOrvaMessage* message, const XMSMessageID_s& key,
                                  const tqn_xmpp::XMSMessageContext& context);
  void HandleProcessUnsupportMessageFail(const tqn_xmpp::XMSMessageContext& context, IOrvaMessage* message,
                                         const XMSMessageID_s& key);
  // The send road's offline bookkeeping of a received message (virtual: tests see the call).
  virtual void HandleSessionOfflineMessageStatus(IOrvaMessage* message);

  // The send road (MMOrvaMessengerSend.cc, MMOrvaMessengerSendInfo.cc). Each step answers 0 or
  // the send's error code; a failed step leaves what it made in the prepared record, which the
  // caller releases.
  enum class SNSVariant { OneToOneFile, GroupFile, GroupText, Encrypted };
  int32_t ProcessSendMessage_Prepare(const SendMessageRequest_s& request, PreparedSendMessage_s& prepared);
  // The attachment of the request's type (none for a type without one); 20 or 21 for a local
  // file of a wrong size, the attachment made all the same.
  int32_t MakeSendingFile(const SendMessageRequest_s& request, PreparedSendMessage_s& prepared);
  // The hand-over to the wrapper when the message can go now: the wrapper's result, else 0.
  int32_t SendPreparedMessage(PreparedSendMessage_s& prepared);
  int32_t FinishSendMessage(SendMessageResult_s& output, const SendMessageRequest_s& request,
                            PreparedSendMessage_s& prepared);
  // Resending: the session requests' shared opening, the group-membership refusal, the key
  // binding retried for a message waiting on it, and the restarted upload.
  COrvaMessage* FindMessageToResend(const char* where, IOrvaChatSession* session, const Jvt::CStringW& messageId);
  bool IsResendBlockedByMembership(COrvaMessage* message);
  bool RetryKeyBinding(const char* where, COrvaMessage* message);
  bool EncodeResentFile(const char* where, COrvaMessage* message, IOrvaFile* file, SendMessageParam_s& upload,
                        tqn_xmpp::MessageBodyData& body);
  // The preview of an encrypted picture under its file key (the key information's text as IV)
  // into the encrypted part, with its format's extension; a failure is logged (`where`) and the
  // message goes without a preview.
  void EncodeImagePreview(const char* where, const ImagePreview_s& preview, const Jvt::CStringA& fileKey,
                          tqn_xmpp::MessageBodyData& body);
  bool StartResentUpload(COrvaMessage* message, IOrvaFile* file, const SendMessageParam_s& upload, int64_t localSize,
                         bool e2eFile, bool writeMessage);
  // Stores a sent message (freed when the store fails) and queues it when it is not on the wire.
  bool StoreSentMessage(COrvaMessage* message, int32_t onWire, Jvt::CStringW& outMessageId);
  // Each embedded entry of a sent message stored as a delivered message of the type from its
  // sender (the carrier itself is not kept).
  void StoreEmbeddedEntries(const Jvt::CStringW& session, int32_t type, const std::vector<EmbeddedMessage_s>& entries);
  // A message from me on the conversation (the receiver's when empty); null without a session.
  COrvaMessage* MakeOutgoingMessage(const Jvt::CStringW& conversation, const Jvt::CStringW& receiver, int32_t type,
                                    int32_t readFlag);
  static Jvt::CStringW GetSentFileNotifyText(int32_t type);
  void PrepSNSInfo(COrvaMessage* message, SNSVariant variant);
  // The content mask of a message of the type; the file-type bit ORed into an attachment.
  static uint64_t ContentMaskOf(int32_t type, bool encrypted, bool withAttachment);
  static void SetFileTypeMask(IOrvaFile* file, int32_t fileType);
  // A share started on the road ends: succeeded 1 or 0.
  void CompleteFileShareMessage(const Jvt::CStringW& messageId, IOrvaMessage* message, int32_t succeeded);
  bool IsFileShareMessageTracked(const Jvt::CStringW& messageId, const Jvt::CStringW& sessionId);
  // The delivery results (MMOrvaMessengerDelivery.cc): the reason a refused message gives the
  // user interface, and the groups whose end-to-end certificate request waits for their
  // information (cleared at sign-out).
  static int32_t ErrorStateToReason(int32_t errorState, bool call, bool carriesRevoke, bool carriesEdit);
  std::vector<Jvt::CStringW>& PendingCertRequestGroups() { return m_pendingCertRequestGroups; }
  // The read-time step of a message attached to its session late (the read-time Part's).
  virtual void UpdateReadedTimeByMsg(IOrvaMessage* message);
  // Held-back group messages and @-events (MMOrvaMessengerPendingGroup.cc): by group id, the
  // held message ids and copies of the held @-events, in arrival order.
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>>& PendingGroupMessages() { return m_pendingGroupMessages; }
  std::map<Jvt::CStringW, std::vector<tqn_xmpp::AtMessageInfo>>& PendingAtEvents() { return m_pendingAtEvents; }
  void PendingGroupMessage_Add(const Jvt::CStringW& groupId, const Jvt::CStringW& messageId, int32_t& outNeedFetch);
  bool PendingGroupMessage_Delete(const Jvt::CStringW& groupId, const Jvt::CStringW& messageId);
  void PendingAtEvent_Add(const tqn_xmpp::AtMessageInfo& record, const Jvt::CStringW& groupId);

  // Actions on sent messages (MMOrvaMessengerActions.cc): the sending side with its
  // permission rules and trackers; each answers the wrapper's send result, 0 on a refusal.
  int32_t DoSendAddonCommand(const Jvt::CStringW& sessionId, const Jvt::CStringW& command,
                             const Jvt::CStringW& robotJid, Jvt::CStringW& outRequestId, int32_t convert);
  // The edit part of a request for the stored message: false (the part as filled) when the
  // message is gone.
  bool FillEditMessageInfo(const Jvt::CStringW& sessionId, const EditMessageRequest_s& request,
                           tqn_xmpp::EditMessageInfo& out);
  // The @-list part of my message: one mention as it is, more sorted and without repeats.
  static void MakeAtMessageInfo(IOrvaMessage* message, tqn_xmpp::AtMessageInfo& out);

  // Received actions (MMOrvaMessengerActionsRcvd.cc). The session of a revoke or edit by its
  // from, actor, to and group texts; the flag says the actor is me (another device of mine).
  static Jvt::CStringW ActionSessionOf(const Jvt::CStringW& from, const Jvt::CStringW& actor, const Jvt::CStringW& to,
                                       const Jvt::CStringW& groupId, const Jvt::CStringW& myJid,
                                       bool& outFromAnotherResource);
  // The actor may change the message (found in the cache, else stored): its sender, or for a
  // revoke in a group also the group's owner or an administrator; a message found nowhere may
  // be acted on. A refusal is logged at level 2.
  bool MayActOnMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& actor, const Jvt::CStringW& messageId,
                       bool revoke, const char* where);
  // The list mentions me or everybody of the session (the session id followed by ".atall").
  bool HasAtMeOrAtAll(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& mentions);
  // The edit's file differs from the message's (its id, or its size's low 32 bits).
  static bool IsEditedFileChanged(const tqn_xmpp::EditMessageInfo& edit, IOrvaMessage* message);
  // Withdraws the message's @-event (held back or recorded): 1 when one was removed.
  int32_t OnRevokeAtMsg(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId);

  // Call actions (MMOrvaMessengerCalls.cc). A call body parses with a meeting number above 0;
  // the video flag is 1 unless option bit 0x4000 or 0x8000 is set.
  static bool ParseCallBody(const Jvt::CStringA& raw, int64_t& outMeetingNumber, int32_t& outVideo);
  void IndicateCallActionResponded(const tqn_xmpp::CallInviteInfo& info);
  int32_t TrackInviteInfo(const tqn_xmpp::CallInviteInfo& info, const Jvt::CStringW& sessionId);
  void IndicateOutGoingCallAction(const Jvt::CStringW& sessionId, const tqn_xmpp::CallInviteInfo& info,
                                  const Jvt::CStringW& messageId);
  void TrackCallAction(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record);
  int32_t OfflineCallActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record);
  // The session from which the user last started a meeting (the meeting start sets it); the
  // next call action sent clears it.
  void SetMeetingStartSession(const Jvt::CStringW& sessionId) { LastMeetingSessionId = sessionId; }
  const Jvt::CStringW& MeetingStartSession() const { return LastMeetingSessionId; }

  // Sessions and small operations (MMOrvaMessengerSessions.cc).
  int32_t IsInPBXCall();
  int32_t GetSearchFlagA();
  int32_t GetSearchFlagB();
  int32_t GetMeetingPresenceStatus(int32_t& outStatus);
  IOrvaMessage* MakeIncomingMessage(const Jvt::CStringW& groupId, const Jvt::CStringW& buddyJid, int32_t readFlag);
  static bool IsCallResponseType(int32_t type);
  int32_t AmIInGroup(const Jvt::CStringW& sessionId);
  bool AmISuperDevice();
  Jvt::CStringW& GetMyResourceListText(Jvt::CStringW& outText);
  void DropSessionHistorySearches(IOrvaChatSession* session);
  // The service layer's history searches: request id -> request (its session id), and the ids
  // of the requests under way.
  std::map<Jvt::CStringW, HistoryRequestItem_s>& HistorySearchRequests() { return m_historySearchRequests; }
  std::set<Jvt::CStringW>& HistorySearchesUnderway() { return m_historySearchesUnderway; }
  // The server-side clear of a session's history (the sink slot takes the session's id).
  int32_t HistoryMessage_ClearSession(IOrvaChatSession* session);
  virtual void NotifyBuddyAccountStatus(const Jvt::CStringW& jid, int32_t status);
  IOrvaBuddy* CheckReceiver(const Jvt::CStringW& jid);
  // The vCard roads: the web batch (no utility, the sign-in switch off, or bit 0x2 of the
  // client option word) or the chat server's profile request, each with its age thresholds.
  bool UseWebVCardFetch();
  bool RefreshBuddyVCardOverXmpp(const Jvt::CStringW& jid, int32_t force);
  bool RefreshBuddyVCardsOverWeb(const std::vector<Jvt::CStringW>& jids, int32_t force);
  bool FetchVCardsBatch(const std::vector<Jvt::CStringW>& jids, int32_t force);
  bool IsBigPictureDownloading(const Jvt::CStringW& jid) const;
  // A user-profile request's completion: the buddy's empty fields filled, the user interface
  // told (slot 135), the request freed.
  void OnFetchUserProfileRequestDone(MyFetchUserProfileRequest* request);
  // A vCard fetch's result; the record carries the JID (its first field).
  virtual void OnFetchVCardResult(const tqn_xmpp::VCardInfo_s& vcard, int32_t result);
  virtual void CheckWillExpirePresence();
  bool IsBuddyPresenceAvailable(const Jvt::CStringW& jid);
  int32_t TPV2_GetSubscribedPresenceList();
  int32_t SendCommonSyncAction(const Jvt::CStringA& json, const Jvt::CStringW& sessionId);
  int32_t SendSyncLoginInfo(Jvt::Time time);
  // A login-time action of my other device: an older device of the same kind gives up.
  void OnReceiveSyncLoginInfo(const Jvt::CStringW& fromResource, const Json::Value& json);
  void SetLastError(int32_t error);
  // The module's file storage through the application link; null without either (an upload
  // keeps the last error: 1 without the link, 3 without the file storage).
  KV_webservice::IOrvaFileStorage* ReachFileStorage(bool keepLastError);
  // True (logged at level 3 with the operation's name) while the web policy restricts file
  // transfers and the application's policy disables them.
  bool IsFileTransferBlocked(const char* operation, const Jvt::CStringW& fileId);

  // The application object's other calls: its inactive notice and its do-not-disturb presence.
  virtual void NotifyAppInActive();
  // What the connect results leave: the last result (18 before the first), the length of the
  // connection secret, the first and the last server time of a successful connect and the time
  // the application last went inactive.
  int32_t GetLastConnectResult() const { return m_lastConnectResult; }
  int GetConnectionSecretLength() const { return m_xmsSecret.GetLength(); }
  Jvt::Time GetFirstLoginServerTime() const { return m_firstLoginServerTime; }
  Jvt::Time GetLastLoginServerTime() const { return m_loginReferenceTime; }
  Jvt::Time GetInactiveTime() const { return m_inactiveTime; }
  // The buddy-group sync mode (1 XMPP, 2 the contact service).
  void SetBuddyGroupSyncMode(int32_t mode) { m_buddyGroupSyncMode = mode; }
  // What the notification helper's place 14 hands on (a text and a value) once this device is
  // registered with the notification server.
  virtual void ForwardFromNotificationHelper(const Jvt::CStringW& text, int32_t value);
  int32_t ApplyAppPresence(int32_t presence);
  void NotifyMyPresence();
  // The busy presence's last step: the presence time, the server, the user interface and the
  // outside client's mirror, for (mode, sub-state); answers 1.
  int32_t ApplyFreeBusyPresence(int32_t mode, int32_t subState);
  // The state flag that picks the presence restored after do-not-disturb (1: available); the
  // presence core keeps it.
  virtual int32_t GetMyStateFlag() { return 0; }
  void NotifyTokenRefreshFailed();
  // The hub's registries (none without a hub): one service into the first, answering whether it
  // was inserted; a list into the second; unregistering leaves both.
  bool RegisterSyncableService(ns_orva_syncer::SyncableService* service);
  void UnregisterSyncableService(ns_orva_syncer::SyncableService* service);
  // The option record copied from the sign-in data (the option queries read it).
  void SetSignInOptions(const SignInOptionRecord_s& options) { m_signInOptions = options; }
  const SignInOptionRecord_s& GetSignInOptions() const { return m_signInOptions; }
  // The account's end-to-end settings (the certificate and session-key lifetimes read them).
  void SetE2ESettings(const E2ESettings_s& settings) { m_e2eSettings = settings; }
  const E2ESettings_s& GetE2ESettings() const { return m_e2eSettings; }
  // The two-word record (cleared at sign-off).
  void SetTwoWords(int32_t first, int32_t second) {
    m_twoWords[0] = first;
    m_twoWords[1] = second;
  }
  // Replaces the message filter by a new one for `value`, made by the member factory (the
  // earlier one is destroyed first).
  void ResetMessageFilter(int32_t value);
  // Rates a message another sent against the notification filter and keeps the answer as its
  // notify verdict; nothing without a filter, and my own messages keep 0.
  void StoreNotifyVerdict(COrvaMessage* message);
  // The application's policy test: 1 while its policy forbids file transfer, 0 without an
  // application object.
  int32_t IsFileTransferDisabled();
  void AsyncReadAllMUCMembers(SyncGroupMemberImpl* synchronizer);
  void AsyncReadAllRoomMembers(SyncGroupMemberImpl* synchronizer);
  // The friend helpers of the messenger core: a buddy without names takes them from its
  // display name; a friend is added (kind 9, the Friends group) or removed.
  void FillBuddyNamesFromDisplayName(const Jvt::CStringW& displayName, IOrvaBuddy* buddy);
  void AddFriendBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& name, const Jvt::CStringW& extra);
  void RemoveFriendBuddy(const Jvt::CStringW& jid);
  // The queue filler's passes over the recent chats and the starred sessions: groups of those
  // sessions wait under 300 (option bit 0x1) or 400.
  void AddSessionGroupsToPendingSync(const std::vector<Jvt::CStringW>& sessionIds);
  // Empties the queue and forgets the last step's time (sign-out and clean-up).
  void ResetPendingSyncGroupInfoList();
  // How many groups wait under the type (tests and the bench look at the queue).
  size_t PendingSyncGroupInfoCount(int32_t type) const {
    auto it = m_pendingGroupInfoSyncs.find(type);
    return it == m_pendingGroupInfoSyncs.end() ? 0 : it->second.size();
  }

  // Service-layer operations the messenger core calls (virtual: the messenger core's tests fake
  // them in a subclass until the service layer builds them).
  virtual bool InsertMessageAndNotify(IOrvaMessage* message, int32_t& outSessionListChanged, int32_t value);
  virtual int32_t E2E_DecodeReceivedMessage(IOrvaMessage* message, int32_t& outNeedWait);
  virtual int32_t E2E_DequeNoKeyMessage(IOrvaMessage* message);
  virtual bool E2Ev2_ShouldGenImagePreview(const SendMessageRequest_s& request);
  // Seconds since 1970 normalised to local time (the messaging extras').
  virtual int64_t LocalTimeNormalize(int64_t seconds);
  // Stores a decrypted image preview in the session's preview folder; with the continue flag
  // set the auto-request helper resumes a download that waited for it.
  virtual void SaveDecodedPreview(const std::vector<uint8_t>& previewBytes, IOrvaMessage* message,
                                  int32_t continueAutoDownload = 1);
  // Decrypts one message with the keys already on this device (no key is asked for): 1 when it
  // was decrypted or marked undecryptable, 0 when nothing changed.
  int32_t E2Ev2_TryDecodeMessageLocalOnly(IOrvaMessage* message);
  virtual int32_t GenerateMyNoteSession();
  virtual int32_t StarFavoriteBuddies();
  virtual void HandlePendingSyncGroupInfoList();
  virtual void SaveOnlineBuddiesPresence(const std::vector<tqn_xmpp::XmppPresenceItem>& answered, std::vector<Jvt::CStringW>& outUpdatedJids);
  // Unblocked buddies start again from no presence (sync status 0, no resources) and their
  // presence is asked for once more.
  void HandlePresenceOnUnBlockUser(const std::vector<Jvt::CStringW>& jids);
  // The answer of a presence query (of the second generation when set): stores the answered
  // presence, clears the asked buddies left out and tells the user interface.
  void ApplyPresenceAnswer(const Jvt::CStringW& requestId, const std::vector<tqn_xmpp::XmppPresenceItem>& answered,
                           bool secondGeneration);
  virtual int32_t AddFriendAndSyncSubscription(const Jvt::CStringW& jid, const Jvt::CStringW& name, const Jvt::CStringW& email);
  virtual void RecordOutgoingBuddyRequest(const Jvt::CStringW& jid, const PeerBuddyInfo_s& peer);
  virtual void RemovePendingBuddy(const Jvt::CStringW& jid);
  // The share request of a file already on the server (its web file id) into the sessions.
  virtual int32_t DoShareFile(IOrvaFile* file, const std::vector<Jvt::CStringW>& targetSessionIds, Jvt::CStringW& outRequestId);
  virtual int32_t DoShareSticker(const StickerItem_s& sticker, const Jvt::CStringW& targetSessionId, Jvt::CStringW& outRequestId);
  // Share and sticker message inputs (MMOrvaMessengerSvcFilesShare.cc): the send input of a file
  // the messenger already knows (a forwarded file message, a file by its id) and of a sticker,
  // filled from the stored web-file and message-file records and the forwarded message; false
  // leaves the input partly filled, for the caller to drop. The sends answer true when
  // `SendMessage` took the message (0), with its id.
  bool PrepareShareMsgInput(SendFileParam_s& input, const FileItemInfo_s& share);
  // The application's account text that file requests carry first; empty without the utility.
  Jvt::CStringW FileRequestAccountText();
  // The XMPP-connection test of a file operation that changes something on the server: false,
  // with the operation's own line, when the connection is not good.
  bool IsConnectionGoodFor(const char* operation);
  // Unshares sent and not answered yet, by request id.
  const std::map<Jvt::CStringW, UnshareFileParam_s>& PendingFileActions() const { return m_fileActions; }
  bool SendShareMsg(Jvt::CStringW& outMessageId, const FileItemInfo_s& share);
  bool PrepareStickerMessageInput(const StickerItem_s& sticker, SendFileParam_s& input, const Jvt::CStringW& receiver);
  bool DoSendSticker(const Jvt::CStringW& receiver, const StickerItem_s& sticker, Jvt::CStringW& outMessageId);
  virtual bool OnRevokeRequestSent(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTime, const Jvt::CStringW& previousTime);
  virtual bool IsEditMessageSent(const Jvt::CStringW& messageId);
  virtual bool OnAddonCommandSent(const Jvt::CStringW& xmppId, int32_t sent);
  virtual void PrintResourceList(const Jvt::CStringW& tag);
  virtual void NotifyMyDevicePresence(const Jvt::CStringW& resource, int32_t presence, int64_t value);
  virtual bool CollectSyncedFileRelatedInfo(const tqn_xmpp::FileNotifyParam& action, FileActionInfo_s& outInfo);
  // 1 (ignore the action) when the synced file is mine and the JID is its owner, or nothing can
  // be told; 0 otherwise.
  virtual bool IsSyncedFileOwnedByMe(const FileActionInfo_s& info, const Jvt::CStringW& jid);
  // Who may raise a received action, besides the echo rule: the rules of the hooks that check
  // the sender; a refused sender is logged at level 2.
  enum ActionSenderRule : int32_t {
    kActionFromAnyone = 0,
    kActionFromServiceOrMyDevice = 1,  // general notifies, PBX actions
    kActionFromMyDomainUser = 2,       // end-to-end actions
    kActionFromMyOtherDevice = 3,      // own-device syncs
  };
  bool IsActionSenderAllowed(const char* hook, int32_t rule, const tqn_xmpp::XmppMessageData& record,
                             const Jvt::CStringW& sessionId);
  // The add-on command handler, offered an add-on command's send result before the user
  // interface (none by default).
  void SetAddonCommandHandler(IAddonCommandHandler* handler) { m_addonCommandHandler = handler; }
  AddonCommandHandler& OwnAddonCommandHandler() { return m_ownAddonCommandHandler; }
  // The heartbeat's step: each add-on command that waited too long for its delivery result
  // leaves the tracker and is reported not sent.
  void TickAddonCommands(Jvt::Time now);
  virtual bool ApplyUnshareData(const Jvt::CStringW& webFileId, const std::set<Jvt::CStringW>& sessionIds);
  virtual int32_t DropForeignWebFileInfo(const Jvt::CStringW& fileId);
  // One web vCard request of at most 30 items; true when it went out.
  virtual bool MicroService_RetrieveVcardInfo(const std::vector<VCardFetchItem_s>& items);
  virtual int32_t DeleteOutdatedHistory(const Jvt::CStringW& eraseTimeText);
  virtual void ClearAvailableAlertList();
  virtual void SyncAvailableAlertBuddyList();
  virtual void OnFileDownloadForEditCodeSnippet(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result, const Jvt::CStringW& localPath);
  // The ready tests of the recent-chat and starred-session services (0 without the service).
  int32_t IsRecentChatServiceReady();
  int32_t IsStarSessionServiceReady();
  // The group-information queue filler: the groups among the recent chats, among the starred
  // sessions, then all groups (built with the group-information queue).
  virtual void FillPendingSyncGroupInfoList();
  virtual void QueueRecentChatGroupsForSync();
  virtual void QueueStarredGroupsForSync();
  // Stores the deferred friendship records when more than 99 writes came or the buffer's time
  // test passes, and resets the buffer (run right after an entry was deferred).
  virtual void FlushDeferredFriendshipActions();
  // After a failed connection: the starred-session service fetches its list again, at most
  // once in 120 s (a stamp later than now, the clock moved back, does not hold it).
  virtual void RetryStarSessionService();
  // The buddy-group sync mode the account's options ask for: 2 (the contact service) or 1.
  virtual int32_t GetConfigBuddyGroupSyncMode();

 private:
  // The user interface's notice of a stored sent message: the session list's re-sort or slot
  // 51, then its state (slot 69 with 0).
  void NotifySentMessageStored(COrvaMessage* message, int32_t sessionListChanged);
  // A short-cut send: the session is the group when given, else the receiver; a note when it
  // is my JID (where notes are allowed); the message id is copied out whatever the outcome.
  int32_t SendShortcut(SendMessageRequest_s& request, const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId,
                       bool notesAllowed, bool throughSendMessage, Jvt::CStringW& outMessageId);
  // A meeting invitation sent as a message: delivered (0) or lost (10).
  void NotifyInviteSent(int32_t result, const Jvt::CStringW& messageId);
  std::vector<Jvt::CStringW> m_pendingCertRequestGroups;
  // The private-sticker manager's side for the messenger's sticker results (not owned; the
  // application sets it after every sign-in, sign-off forgets it).
  StickerOperationCallBack* m_pStickerListener = nullptr;

 public:
  void SetPrivateStickerListener(StickerOperationCallBack* listener) { m_pStickerListener = listener; }
  StickerOperationCallBack* GetPrivateStickerListener() const { return m_pStickerListener; }

 private:
  // A sticker request that started (non-zero) with a request id goes to the sticker tracker,
  // whose results then reach the sticker listener.
  void TrackStickerRequest(int32_t started, const Jvt::CStringW& requestId);

  // Takes the XMS event listener off the history adaptor's lists.
  void UnregisterXMSEventListener();
  // The micro-service queries' steps: emit (or delete) a request, replay one message, the
  // erase time, and the history records' ends.
  int32_t EmitXMSRequest(KV_webservice::XMSBaseRequest* request, const char* name,
                         const Jvt::CStringW* session = nullptr);
  void ReplayXMSMessage(XMSMessageParam_s& param);
  int64_t HistoryEraseTime();
  void FreeHistoryRecord(HistorySyncParam_s* record);
  void FinishHistoryRecord(HistorySyncParam_s* record);
  void ForgetHistoryRequest(const Jvt::CStringW& requestId, const HistorySyncParam_s* record);
  void ReportEmptyHistoryAnswer(const Jvt::CStringW& requestId, HistorySyncParam_s* record);
  COrvaMessageHistorySyncHelper* HistorySyncHelper();
  orva_data::IOrvaMessengerDB* HistoryBlockDB();
  void DestroyMember(MessengerMember which);
  void DestroyMembers();

  MessengerMemberObject members_[kMessengerMemberCount];
  // The factory the members came from (it lives as long as the messenger): later members are
  // made by it too.
  COrvaMessengerMemberFactory* m_memberFactory = nullptr;

  // Links (not owned).
  IOrvaMessengerUI* m_pUI = nullptr;
  // The messenger's own handler unless a test set another.
  AddonCommandHandler m_ownAddonCommandHandler;
  IAddonCommandHandler* m_addonCommandHandler = &m_ownAddonCommandHandler;
  Jvt::CStringA m_hotGiphyListText;
  IOrvaMessagerUtil* m_pUtil = nullptr;
  MetricsCacheBroker* m_pMetricsBroker = nullptr;
  COrvaNotificationMgr* m_pNotificationMgr = nullptr;
  Jvt::CStringW LastMeetingSessionId;
  MSGFileContentMgr* m_pFileContentMgr = nullptr;
  COrvaMMXmppWrapper* m_pWrapper = nullptr;  // the member, kept by the set-up
  COrvaBuddy* m_pMyBuddy = nullptr;
  // Owned: my own record's texts from the util, and the metrics broker's view of the IM data.
  MessengerProfileSource* m_pProfileSource = nullptr;
  MessengerDataMetricsStore* m_pMetricsStore = nullptr;
  MessengerUtilMetricsSender* m_pMetricsSender = nullptr;
  // The starred-session store the starred-session listener was added to.
  void* m_pStarListenerStore = nullptr;
  int32_t m_setupDone = 0;
  Jvt::CStringW m_imDataJid;  // the JID the IM data was last initialised for

  // Values in creation order.
  Jvt::CStringA m_narrowText;                       // 8
  std::vector<Jvt::CStringW> m_myGroups;            // 12: filled by InitWithLoginInfo
  std::vector<Jvt::CStringW> m_containerA;
  std::vector<Jvt::CStringW> m_containerB;
  int32_t m_value13 = 0;                            // 13
  std::vector<Jvt::CStringW> m_containerC;
  std::vector<Jvt::CStringW> m_containerD;
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> m_pendingPresenceRequests;  // request id -> JIDs
  std::list<Jvt::CStringW> m_list15;                // 15
  std::map<Jvt::CStringW, Jvt::CStringW> m_map15;
  std::map<Jvt::CStringW, std::list<Jvt::CStringW>> m_listMap15;
  std::vector<uint8_t> m_record15;
  IFileEventListener* m_pFileEventListener = nullptr;
  std::map<Jvt::CStringW, Jvt::CStringW> m_thirdMap15;  // emptied by the destructor
  std::vector<Jvt::CStringW> m_pendingRecentChatAdds;     // 17
  std::vector<Jvt::CStringW> m_pendingRecentChatRemoves;
  std::vector<Jvt::CStringW> m_recentChatCandidatesForDel;
  Jvt::Time m_recentChatLastApply;
  Jvt::CStringW m_text19;                           // 19
  std::vector<Jvt::CStringW> m_list19;
  std::vector<Jvt::CStringW> m_container19;
  std::map<int32_t, std::set<Jvt::CStringW>> m_pendingGroupInfoSyncs;  // by sync type
  Jvt::Time m_pendingGroupInfoLastRun;

  // Flags and times.
  int32_t m_dataReadyPending = 0;
  Jvt::Time m_metricsTime;
  int32_t m_metricsInterval = 0;  // seconds
  int32_t m_myPresence = 0;
  // The heartbeat's stamps (0 = not set).
  Jvt::Time m_sessionSortTime;
  AvailableAlertRetry_s m_alertRetry;
  Jvt::TimeTicks m_progressTicks;
  Jvt::Time m_sendFailedRefreshTime;
  int32_t m_sendFailedRefreshFlag = 0;
  // The last failed-send answer and the send-info count it was built for (0: none).
  std::map<Jvt::CStringW, std::set<Jvt::CStringW>> m_sendFailedMap;
  int32_t m_sendFailedInfoCount = 0;

  // Copied from the login info.
  int32_t m_loginValue = 0;
  std::vector<uint8_t> m_furtherLoginData;

  // What the service layer keeps.
  std::map<Jvt::CStringW, UnshareFileParam_s> m_fileActions;   // request id -> record
  std::map<Jvt::CStringW, Jvt::CStringW> m_attachInfoRequests;        // request id -> file id
  std::vector<Jvt::CStringW> m_outstandingWebRequests;
  Jvt::CStringA m_xmsSecret;
  Jvt::CStringW m_myResource;
  Jvt::Time m_loginTime;
  int32_t m_lastError = 0;
  int32_t m_groupListReady = 0;
  Jvt::Time m_starSessionRetryTime;  // null: never
  int64_t m_signOnTime = 0;
  int64_t m_tokenRefreshTime = 0;
  Jvt::Time m_loginReferenceTime;
  int32_t m_buddyGroupSyncMode = 1;  // 1 XMPP, 2 the contact service
  std::set<Jvt::CStringW> m_lastMsgCtxSessions;
  // Emitted last-message, unread-session and history queries not yet completed, and the
  // history records waiting for their answer by request id (not owned unless no session
  // names them).
  std::set<Jvt::CStringW> m_xmsPendingRequests;
  // Catching up after a lost connection: per one-to-one session the newest server time it had
  // when the link went, and the history pages asked for since the link came back (request id
  // -> session). Pages are read back from now until that time.
  std::map<Jvt::CStringW, int64_t> m_catchUpSince;
  std::map<Jvt::CStringW, Jvt::CStringW> m_catchUpRequests;
  std::map<Jvt::CStringW, int64_t> m_catchUpOldest;  // the oldest server time read so far
  std::map<Jvt::CStringW, HistorySyncParam_s*> m_historyRequests;
  int64_t m_lastEraseTime = 0;  // ms, as the server last sent it
  int32_t m_twoWords[2] = {0, 0};
  SignInOptionRecord_s m_signInOptions;
  E2ESettings_s m_e2eSettings;
  std::map<Jvt::CStringW, std::set<Jvt::CStringW>> m_pendingSyncedPersonalGroups;
  // The idle detector's state (UpdateIdleState).
  int32_t m_idleFlag = 0;
  Jvt::Time m_idleLastCheck;
  // Held back until their group is known.
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> m_pendingGroupMessages;
  std::map<Jvt::CStringW, std::vector<tqn_xmpp::AtMessageInfo>> m_pendingAtEvents;
  std::map<Jvt::CStringW, HistoryRequestItem_s> m_historySearchRequests;
  std::set<Jvt::CStringW> m_historySearchesUnderway;
  // Connect results and the inactive notice.
  int32_t m_lastConnectResult = 18;
  int32_t m_unreadCountReady = 0;  // set by the server's ack times, 0 at sign-on
  Jvt::Time m_firstLoginServerTime;
  Jvt::Time m_inactiveTime;
  std::map<Jvt::CStringW, std::pair<int32_t, Jvt::CStringW>> m_pendingFileIntegrationNonces;
  // The E2E context's operations when not the member's (not owned).
  IMessengerE2EContextOps* m_e2eContextOps = nullptr;
  VCardParser m_vcardParser = nullptr;
  // Encrypted messages waiting for their key: by key id, then message id; and the same records
  // in the order they came (the sweep expires them from the head).
  E2ENoKeyQueue_t m_e2eNoKeyQueue;
  std::list<E2EPendingMessage> m_e2eDecodingQueue;
};

}  // namespace ns_orva_messager
