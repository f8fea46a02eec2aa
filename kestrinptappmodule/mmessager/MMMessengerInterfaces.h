// The messenger's 23 interface tables of its own (the user interface's API and the sinks
// through which its members call it back) and the user interface's callback table, each in
// slot order. The web-service module's file-service sink is the module's (file_service_sink.h).
//
// Operations keep their names; a slot without a name gets a placeholder that keeps its place
// (Messenger_Slot46, UI_Slot002) and, where its callers say what it takes and answers, that
// signature. A slot without behaviour of its own keeps its body (answers 0, 1 or 2, or does
// nothing). A slot whose arguments nobody describes is declared without them and says so.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace tqn_xmpp {
// These names are needed only by reference, by pointer or as the element type of a container
// passed by reference, so an incomplete type is enough here and the XMPP headers stay out. Code
// that reads their fields, or builds such a container, must include the defining header itself.
struct AvailableAlert;
struct BuddyGroupVersion;
struct PrivateStorePush;
struct VCardInfo_s;
struct XmppBuddy;
struct XmppBuddyGroup;
struct XmppDevice;
struct XmppGroupInfo;
struct XmppPresenceItem;
struct MessageBodyData;
}

namespace KV_webservice {
// Both types appear below only behind pointers: the runner as the result of E2E_GetWebService, the
// file record as the argument of StoreFileInfoForSearchFile. Keep the class and struct keywords
// equal to those of the definitions, because Microsoft's compiler encodes the keyword in decorated
// names.
class IKVWebServiceRequestRunner;
struct SearchedWebFile;
}


namespace ns_orva_messager {
// The history request and the server's result item are used by IOrvaMSGDataSyncSink alone, by
// reference and by pointer, so these declarations are enough to state its first two slots.
struct HistoryRequest_s;
struct HistoryResultItem_s;
}  // namespace ns_orva_messager

// Free/busy information of meetings, calendar and calls (source 2 in a meeting, 4 sharing, 3 a
// telephone call; busy 1 or 0). Answers 0 while the chat connection is down, else 1.
class IOrvaFreeBusyListener {
 public:
  // The two numbers together tell what changed: (3, 1) reports that a telephone call began and (3,
  // 0) that it ended, while (2, 1) reports a meeting. The answer speaks of the chat connection, so
  // a 0 does not mean that the source or the busy value was wrong.
  virtual int32_t OnFreeBusyEvent(int32_t source, int32_t busy) = 0;  // 0

 protected:
  // Being protected and not virtual, the destructor stops anyone from deleting the listener
  // through this interface, so its lifetime stays with whoever made the object. It also takes no
  // place in the table, which lets the first operation be number 0. The other interfaces that end
  // with a protected destructor follow the same rule.
  ~IOrvaFreeBusyListener() = default;
};

namespace ns_orva_messager {

// The tables refer to one another, so names must exist before definitions: IOrvaMessenger takes an
// IOrvaMessengerUI pointer although that class is defined last, and IOrvaChatSessionSink returns
// an IOrvaMsgContext pointer before that class is defined. Types without a definition below need
// their own header before anything can be called through them.
class IOrvaMessengerUI;
class IOrvaSubscribeRequest;
class IOrvaBuddy;
class IOrvaBuddyGroup;
class IOrvaGroup;
class IOrvaChatSession;
class IOrvaMessage;
class IOrvaFile;
class CMyDeviceListMgr;
class CMSGDeviceListMgr;
class COrvaMessengerSearchData;
class COrvaNewFriendData;
class COrvaPublicRoomSearchData;
class COrvaFileTransferManager;
class IE2EDataProtector;
class IOrvaMsgContext;
class UnreadDataAdaptorImpl;
class IOrvaBuddyContainer;
class IMessengerE2EDBAPI;

// The table the user interface calls. Many operations only start work: they hand back a text
// request id or message id, and the outcome comes later through IOrvaMessengerUI, so a good return
// value often means no more than started. The integer answers do not share one meaning: some are 1
// or 0, some 1 or 2, some error codes with 0 as success. Look at the slot before testing an answer
// for truth. New operations belong at the end, since an insertion moves the position of the slots
// after it.
class IOrvaMessenger {
 public:
  // Takes a plain pointer and passes no ownership: the callback class has a protected destructor,
  // so the messenger cannot delete it through this type. The host must keep the object alive for
  // as long as it is registered here.
  virtual void SetMsgUI(IOrvaMessengerUI* ui) = 0;  // 0
  // The lists that sign-on brings come afterwards. Indicate_GroupListReady and
  // Indicate_RecentChatReady report the group list and the recent chats, so a host that reads them
  // as soon as this call returns may find them incomplete.
  virtual int32_t SignOn() = 0;  // 1
  virtual int32_t ReceivedMessageNotification() = 0;  // 2
  // The threshold is in minutes, so five minutes is passed as 5 and not as 300000. The change to
  // active is reported through its own output and not through the return value, so a caller has
  // two results to look at.
  virtual int32_t UpdateIdleState(int32_t thresholdInMinutes, int32_t& outBecameActiveFlag, int32_t mayGoIdleFlag) = 0;  // 3
  virtual int32_t IsXmppConnected() = 0;  // 4
  virtual int32_t GetConnectionState() = 0;  // 5
  virtual int32_t GetXmppClientText(Jvt::CStringW& outWideText) = 0;  // 6
  virtual int64_t GetSignOnStamp() = 0;  // 7
  virtual int32_t IsStreamConflict() = 0;  // 8
  virtual int32_t IsForcedSignOut() = 0;  // 9
  // The output comes first and the session id second. Both are CStringW references, so two
  // non-const variables passed the wrong way round still compile; passing the id as a const object
  // lets the compiler catch it.
  virtual int32_t GetSessionDataFolder(Jvt::CStringW& outWideText, const Jvt::CStringW& sessionId) = 0;  // 10
  virtual int32_t SetMyPresence(int32_t presence) = 0;  // 11
  virtual int32_t GetMyPresence() = 0;  // 12
  virtual int32_t GetMyPresenceStatus() = 0;  // 13
  // Both arguments are inputs and the return value is a single number, so the presences themselves
  // cannot come back from this call. A caller waits for the presence callbacks of the user
  // interface.
  virtual int32_t GetBuddiesPresence(const std::vector<Jvt::CStringW>& jids, int32_t needSubscribe) = 0;  // 14
  virtual int32_t GetBuddiesPresenceForMUC(const Jvt::CStringW& groupId, int32_t needSubscribe) = 0;  // 15
  virtual int32_t SubBuddyTempPresence(const std::vector<Jvt::CStringW>& jids) = 0;  // 16
  // Gives back the JIDs really queried apart from the JIDs asked for, so a caller must not assume
  // that the two lists are equal. Indicate_TPV2ContactsPresenceAnswered carries no request id, so
  // a host recognises the answer by its JIDs.
  virtual int32_t TPV2_GetContactsPresence(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outQueriedJIDs, Jvt::CStringW& outRequestId) = 0;  // 17
  virtual int32_t TPV2_QuerySubscribedList() = 0;  // 18
  // The expire type is a plain number that stands beside the list of JIDs.
  // On_TPV2_SubPresenceStatusHandle and Indicate_SubPresenceStatus take the same pair, so a new
  // value has to be understood in those places too.
  virtual int32_t TPV2_SubscribePresence(const std::vector<Jvt::CStringW>& jids, int32_t expireType) = 0;  // 19
  virtual int32_t TPV2_UnsubscribePresence(const std::vector<Jvt::CStringW>& jids) = 0;  // 20
  // The 8 in the parameter is documentation only: the language turns the array into a pointer, so
  // an array of three words compiles just as well, and sizeof on the parameter gives the size of a
  // pointer. The caller must supply eight readable words.
  virtual int32_t SetTempPresenceConfig(const std::vector<Jvt::CStringW>& jids, const int32_t values[8]) = 0;  // 21
  // Does nothing, but holds position 22. Were it removed, GetMyself would move from 23 to 22 and
  // every later slot would move with it, so code built against the old order would call the wrong
  // operation.
  virtual void Messenger_Slot22() { }  // 22
  virtual IOrvaBuddy* GetMyself() = 0;  // 23
  // Answers a reference and not a copy, as the two following texts do. A caller that needs the
  // text beyond a later change in the messenger must copy it into a string of its own.
  virtual const Jvt::CStringW& GetUtilTextA() = 0;  // 24
  virtual const Jvt::CStringW& GetUtilTextB() = 0;  // 25
  virtual const Jvt::CStringW& GetUtilTextC() = 0;  // 26
  // Forms an index loop together with GetBuddyAt. They are two separate calls, so a list that
  // changes in between can leave an index pointing at another buddy or past the end. Keep the JID,
  // not the index, when a buddy must be found again later.
  virtual int32_t GetBuddyCount() = 0;  // 27
  virtual IOrvaBuddy* GetBuddyAt(int32_t index) = 0;  // 28
  // Two integer switches stand side by side after the JID. Exchanging them compiles without a
  // warning, so check the order at each call.
  virtual IOrvaBuddy* GetBuddyByJid(const Jvt::CStringW& jid, int32_t flag, int32_t searchToo) = 0;  // 29
  virtual IOrvaBuddy* FindBuddyBySecondText(const Jvt::CStringW& text) = 0;  // 30
  virtual IOrvaBuddy* FindBuddyByThirdText(const Jvt::CStringW& text) = 0;  // 31
  virtual IOrvaBuddy* FindBuddyWithPbxNumber(const Jvt::CStringW& numberText) = 0;  // 32
  // The caller supplies the record and gets a reference back. A reference cannot be null, so the
  // result cannot say that nothing was found in the way the pointer of FindBuddyWithPbxNumber can.
  virtual BuddyInfo_s& FindBuddyWithNumber(BuddyInfo_s& outBuddy, const Jvt::CStringW& numberText, int32_t flag) = 0;  // 33
  virtual void GetBuddyJIDsByEmail(const Jvt::CStringW& eMail, std::vector<Jvt::CStringW>& outJids) = 0;  // 34
  virtual bool IsMyFriend(const Jvt::CStringW& jid) = 0;  // 35
  virtual int32_t CanSubscribeBuddy(const Jvt::CStringW& jid) = 0;  // 36
  // The answer depends on two other reads of this table, IsInCustomBuddyGroup and
  // IsBuddyInMyOrgUnit. A change in how either judges a buddy therefore also changes whose
  // presence is shown.
  virtual bool IsPresenceVisible(const Jvt::CStringW& jid) = 0;  // 37
  virtual bool AddBuddyByJID(const Jvt::CStringW& jid, const Jvt::CStringW& text, const Jvt::CStringW& groupName, const PeerBuddyInfo_s& peer) = 0;  // 38
  virtual int32_t AddBuddyByEmail(const Jvt::CStringW& eMail) = 0;  // 39
  virtual bool SendBuddyListOperation(const Jvt::CStringW& jid) = 0;  // 40
  virtual bool RemoveBuddyFromBuddyGroup(const Jvt::CStringW& jid, const Jvt::CStringW& groupName) = 0;  // 41
  virtual bool SearchBuddyByFirstKey(const Jvt::CStringW& key) = 0;  // 42
  virtual bool SearchBuddyBySecondKey(const Jvt::CStringW& key) = 0;  // 43
  virtual COrvaMessengerSearchData* GetBuddySearchData() = 0;  // 44
  virtual COrvaNewFriendData* GetNewFriendData() = 0;  // 45
  // The public-room search data, beside the buddy-search and new-friend data.
  virtual COrvaPublicRoomSearchData* Messenger_Slot46() = 0;  // 46
  virtual int32_t AckSubscriptionRequest(const Jvt::CStringW& jid, int32_t acceptFlag) = 0;  // 47
  virtual bool RemoveBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& reasonText) = 0;  // 48
  virtual bool IsMyContact(const Jvt::CStringW& jid) = 0;  // 49
  virtual bool IsInFavorites(const Jvt::CStringW& jid) = 0;  // 50
  // Gives one group and its id in a single call. A buddy can be in several groups, as the list
  // filled by GetBuddyGroupsOfBuddy shows, so use that slot when every membership matters and this
  // one when one is enough.
  virtual IOrvaBuddyGroup* GetAnyBuddyGroupOfBuddy(const Jvt::CStringW& jid, Jvt::CStringW& outGroupId) = 0;  // 51
  virtual IOrvaBuddyGroup* GetBuddyGroupOfBuddy(const Jvt::CStringW& jid, int32_t flag, int32_t flag2) = 0;  // 52
  virtual int32_t IsInCustomBuddyGroup(const Jvt::CStringW& jid) = 0;  // 53
  virtual int32_t IsCompanyContact(const Jvt::CStringW& jid) = 0;  // 54
  virtual int32_t IsSeverSidePhoneContact(const Jvt::CStringW& jid) = 0;  // 55
  virtual int32_t IsAutoAcceptBuddy(const Jvt::CStringW& jid) = 0;  // 56
  virtual int32_t IsRobotBuddy(const Jvt::CStringW& jid) = 0;  // 57
  virtual bool RefreshBuddyVCard(const Jvt::CStringW& jid, int32_t force) = 0;  // 58
  virtual bool RefreshBuddyVCards(const std::vector<Jvt::CStringW>& jids, int32_t force) = 0;  // 59
  virtual bool RefreshBuddyBigPicture(const Jvt::CStringW& jid) = 0;  // 60
  // The output is a set, so a buddy who matches in two groups appears once, and the JIDs come in
  // the order of the string comparison and not in the order of the groups.
  virtual int32_t SearchBuddiesInBuddyGroups(const Jvt::CStringW& text, std::set<Jvt::CStringW>& outJidSet, const Jvt::CStringW& groupFilter) = 0;  // 61
  // A set of pointers is ordered by address. That order says nothing about names or relevance and
  // can differ from run to run, so a caller that shows the buddies must sort them itself. The
  // following slot gives the matches as JIDs instead.
  virtual int32_t LocalStrictSearchBuddyObjects(const Jvt::CStringW& keyText, std::set<IOrvaBuddy*>& outBuddySet, const Jvt::CStringW& groupId, int32_t maximumCount) = 0;  // 62
  virtual int32_t LocalStrictSearchBuddies(const Jvt::CStringW& keyText, std::set<Jvt::CStringW>& outJidSet, const Jvt::CStringW& groupId, int32_t maximumCount) = 0;  // 63
  virtual int32_t GetCompanyBuddies(std::set<Jvt::CStringW>& outJidSet) = 0;  // 64
  // Fills a vector where GetCompanyBuddies fills a set. The type does not rule out a JID that
  // occurs twice, and it keeps whatever order the entries were added in.
  virtual int32_t GetOnlineBuddies(std::vector<Jvt::CStringW>& outJidList) = 0;  // 65
  virtual void SortBuddyGroup(const Jvt::CStringW& groupKey) = 0;  // 66
  virtual void SortAllBuddyGroups() = 0;  // 67
  // The third argument is read as well as written, so the caller must give it a defined content
  // before the call. An uncleared list from an earlier call would become part of the input.
  virtual int32_t Messenger_Slot68(const std::vector<Jvt::CStringW>& jids, int32_t flag, std::vector<Jvt::CStringW>& inOutJids, const Jvt::CStringW& keyword) = 0;  // 68
  // Has the argument list of the slot before it, with an integer in second place that is marked as
  // ignored. Since the two signatures are alike, a call to the wrong one compiles.
  virtual int32_t Messenger_Slot69(const std::vector<Jvt::CStringW>& jids, int32_t ignored, std::vector<Jvt::CStringW>& inOutJids, const Jvt::CStringW& keyword) = 0;  // 69
  virtual int32_t Messenger_Slot70(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids, int32_t& outChanged) = 0;  // 70
  // The input list is const, so the sorted order is delivered as a second list and the caller
  // decides when to replace its own. Whether the order changed is reported in outChanged, apart
  // from the return value.
  virtual int32_t SortSessionsByLastMessageTime(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids, int32_t& outChanged) = 0;  // 71
  virtual int32_t Messenger_Slot72(const Jvt::CStringW& keyword, const std::set<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids) = 0;  // 72
  virtual int32_t Messenger_Slot73(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids, int32_t& outChanged) = 0;  // 73
  virtual int32_t GetBuddyGroupCount() = 0;  // 74
  virtual IOrvaBuddyGroup* GetBuddyGroupAt(int32_t index) = 0;  // 75
  virtual IOrvaBuddyGroup* GetBuddyGroupByKey(const Jvt::CStringW& keyAsText) = 0;  // 76
  virtual IOrvaBuddyGroup* FindBuddyGroupByID(const Jvt::CStringW& idText) = 0;  // 77
  virtual IOrvaBuddyGroup* GetAddressBookBuddyGroup() = 0;  // 78
  virtual IOrvaBuddyGroup* GetFriendsBuddyGroup() = 0;  // 79
  virtual IOrvaBuddyGroup* GetFavoritesBuddyGroup() = 0;  // 80
  virtual IOrvaBuddyGroup* GetBuddyGroupByType(int32_t type) = 0;  // 81
  // The vector belongs to the caller but its elements are pointers to group objects. Copying or
  // clearing the vector neither copies nor frees a group.
  virtual int32_t GetRobotBuddyGroups(std::vector<IOrvaBuddyGroup*>& outGroupList) = 0;  // 82
  virtual int32_t GetBuddyGroupsOfBuddy(const Jvt::CStringW& jid, std::vector<IOrvaBuddyGroup*>& outGroupList) = 0;  // 83
  virtual int32_t IsAnyBuddyGroupLarge() = 0;  // 84
  virtual int32_t GetRoomSystemBuddies(std::vector<IOrvaBuddy*>& outBuddyList) = 0;  // 85
  virtual int32_t GetGroupCount() = 0;  // 86
  virtual IOrvaGroup* GetGroupAt(int32_t index) = 0;  // 87
  virtual IOrvaGroup* GetGroupByID(const Jvt::CStringW& groupId) = 0;  // 88
  // Three outputs accompany the answer: the group's id, the request id and a flag. The call only
  // asks for the group. Whether it was made or refused comes later in NotifyMakeGroupResult, whose
  // record carries the code.
  virtual int32_t MakeGroup(const std::vector<Jvt::CStringW>& memberJIDs, const Jvt::CStringW& name, Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId, int32_t& outFlag) = 0;  // 89
  // Name and one-to-one session id are neighbouring texts, so exchanging them compiles. The
  // messages of that session are sent into the new group as a step of its own, which the user
  // interface hears of through NotifyGroupChatHistorySent.
  virtual int32_t MakeGroupFromSession(const std::vector<Jvt::CStringW>& memberJIDs, const Jvt::CStringW& name, const Jvt::CStringW& oneToOneSessionId, Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId, int32_t& outFlag) = 0;  // 90
  virtual bool IsGroupNameUsed(const Jvt::CStringW& name) = 0;  // 91
  virtual int32_t MakeGroupWithParam(const GroupMakeParam_s& param, Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId, int32_t& outFlag) = 0;  // 92
  virtual int32_t ModifyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& name) = 0;  // 93
  virtual int32_t DeleteGroup(const Jvt::CStringW& groupId) = 0;  // 94
  // The group id comes first and the members second. AddBuddyToPersonalBuddyGroup has the opposite
  // order. The types differ, so the compiler reports a mix-up here.
  virtual int32_t AddBuddiesToGroup(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& memberJIDs) = 0;  // 95
  virtual int32_t AddBuddiesToGroupWithText(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& memberJIDs, const Jvt::CStringW& text) = 0;  // 96
  virtual int32_t RemoveBuddyFromGroup(const Jvt::CStringW& groupId, const Jvt::CStringW& jid) = 0;  // 97
  virtual int32_t RemoveBuddiesFromGroup(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) = 0;  // 98
  virtual int32_t DestroyGroup(const Jvt::CStringW& groupId) = 0;  // 99
  virtual int32_t AssignGroupAdmins(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) = 0;  // 100
  virtual int32_t AssignGroupAdminsV2(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) = 0;  // 101
  // The output flag stands between the member list and the 64-bit option, so it is easy to miss
  // that outFlag needs a variable while the option is passed by value. The option is 64 bits wide;
  // building it in a 32-bit integer would lose its upper half.
  virtual int32_t UpdateGroup(const Jvt::CStringW& groupId, const Jvt::CStringW& name, const std::vector<Jvt::CStringW>& memberJIDs, int32_t& outFlag, int64_t option) = 0;  // 102
  virtual int32_t ModifyGroupProperty(const Jvt::CStringW& groupId, const GroupSummary_s& property) = 0;  // 103
  virtual int32_t ModifyGroupPropertyEx(const Jvt::CStringW& groupId, const GroupSummary_s& property, Jvt::CStringW& outText) = 0;  // 104
  virtual int32_t Messenger_Slot105() { return 0; }  // 105
  virtual int32_t RefreshGroupInfo(const Jvt::CStringW& groupId) = 0;  // 106
  // Answers 1 while its neighbours 105 and 108 answer 0. The three placeholder bodies look alike
  // but cannot be exchanged, since a caller sees the number.
  virtual int32_t Messenger_Slot107() { return 1; }  // 107
  virtual int32_t Messenger_Slot108() { return 0; }  // 108
  virtual int32_t GetChatSessionCount() = 0;  // 109
  virtual IOrvaChatSession* GetSessionAt(int32_t index) = 0;  // 110
  virtual int32_t GetSavedGroupSessions(std::vector<Jvt::CStringW>& outListOfSessions) = 0;  // 111
  virtual IOrvaChatSession* GetSessionByID(const Jvt::CStringW& sessionId) = 0;  // 112
  // Has the same signature as GetSessionByID, so the compiler cannot tell a caller that the wrong
  // one of the two was used. Compare their implementations before replacing one by the other.
  virtual IOrvaChatSession* FindSessionByID(const Jvt::CStringW& sessionId) = 0;  // 113
  virtual int32_t GetTotalUnreadMessageCount() = 0;  // 114
  virtual int32_t GetNotifiedUnreadMessageCount() = 0;  // 115
  virtual int32_t GetMarkedUnreadMessageCount() = 0;  // 116
  virtual int32_t DeleteSession(const Jvt::CStringW& sessionId, int32_t flag) = 0;  // 117
  virtual bool SearchSessionLastMessageCtx(const std::vector<Jvt::CStringW>& sessionIds, int32_t maxCount) = 0;  // 118
  virtual int32_t Messenger_Slot119() = 0;  // 119
  // The starred-message reads: discard all, discard one session's, a session's starred
  // message times (true when read).
  virtual int32_t DiscardAllStaredMessages() = 0;  // 120
  virtual int32_t DiscardSessionStaredMessages(const Jvt::CStringW& sessionId) = 0;  // 121
  // A starred message is named by its session and its 64-bit time, not by a message id. If the
  // times given for a session are 1000 and 2000, then IsStarMessage with that session and 2000
  // asks about the second of them.
  virtual bool GetStaredMessageTimes(const Jvt::CStringW& sessionId, std::vector<int64_t>& outTimes) = 0;  // 122
  // Overloaded with slot 157, which takes a pointer to the same kind of map. Passing the map
  // itself selects this one and passing its address selects the other, so a single ampersand at
  // the call decides which slot runs.
  virtual bool GetStarredMessages(std::map<Jvt::CStringW, std::vector<int64_t>>& outStarred) = 0;  // 123
  virtual bool IsStarMessage(const Jvt::CStringW& sessionId, int64_t messageTime) = 0;  // 124
  virtual int32_t Messenger_Slot125() = 0;  // 125
  virtual int32_t Messenger_Slot126() = 0;  // 126
  // Hands out the request id under which the outcome is reported. NotifyHistoryConfirm carries a
  // request id and a session id, so a host can tell the answers of several running syncs apart.
  virtual int32_t SyncSessionHistory(const Jvt::CStringW& sessionId, Jvt::CStringW& outRequestId, int64_t endTime, int32_t maxCount) = 0;  // 127
  virtual int32_t MicroService_SearchHistoryMessage(Jvt::CStringW& outRequestId, const XMSFetchParam_s& param) = 0;  // 128
  // Shares its name with the slot before it, and the number of arguments selects between them: two
  // arguments with a filled parameter record there, four single values here. A class that
  // overrides one and not the other stays abstract.
  virtual int32_t MicroService_SearchHistoryMessage(Jvt::CStringW& outRequestId, const Jvt::CStringW& sessionId, int64_t middleTime, int32_t maxSize) = 0;  // 129
  virtual int32_t SearchGroupChats(const Jvt::CStringW& text, std::vector<Jvt::CStringW>& outIdList) = 0;  // 130
  virtual int32_t SearchChats(const Jvt::CStringW& text, std::vector<Jvt::CStringW>& outIdList, const Jvt::CStringW& nameText) = 0;  // 131
  virtual int32_t SearchGroupChatsByMember(const Jvt::CStringW& text, std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& outPairs) = 0;  // 132
  // The two id lists have the same four operations, taken in turn: 133, 135, 137 and 139 belong to
  // list A and 134, 136, 138 and 140 to list B. The signatures within each pair are equal, so a
  // call to the wrong list compiles and quietly works on the other one.
  virtual bool IdListA_Contains(const Jvt::CStringW& id) = 0;  // 133
  virtual bool IdListB_Contains(const Jvt::CStringW& id) = 0;  // 134
  virtual int32_t IdListA_GetAll(std::vector<Jvt::CStringW>& outList) = 0;  // 135
  virtual int32_t IdListB_GetAll(std::vector<Jvt::CStringW>& outList) = 0;  // 136
  virtual int32_t IdListA_Set(const Jvt::CStringW& id, int32_t add) = 0;  // 137
  virtual int32_t IdListB_Set(const Jvt::CStringW& id, int32_t add) = 0;  // 138
  virtual int32_t IdListA_Clear() = 0;  // 139
  virtual int32_t IdListB_Clear() = 0;  // 140
  virtual int32_t GroupOption_Get(const Jvt::CStringW& groupId) = 0;  // 141
  virtual int32_t GroupOption_Set(const Jvt::CStringW& groupId, int32_t flag) = 0;  // 142
  virtual bool GetBlackList(std::vector<Jvt::CStringW>& outList) = 0;  // 143
  virtual int32_t Messenger_Slot144() { return 0; }  // 144
  virtual bool IsBlackListed(const Jvt::CStringW& jid) = 0;  // 145
  virtual int32_t SetBlackListed(const Jvt::CStringW& jid, int32_t addFlag) = 0;  // 146
  // Takes a pointer, unlike BlockAll_Get, so the type must be held in a variable. A literal 2 does
  // not compile, but a literal 0 does, and it is then a null pointer and not the value zero.
  virtual int32_t BlockAll_Set(int32_t* blockAllType) = 0;  // 147
  virtual int32_t BlockAll_Get(int32_t& outType) = 0;  // 148
  virtual bool GetSavedSessions(std::vector<Jvt::CStringW>& outList) = 0;  // 149
  virtual bool ClearSavedSessions() = 0;  // 150
  virtual int32_t IsSessionSavedInData(const Jvt::CStringW& sessionId) = 0;  // 151
  virtual int32_t SetSessionSaved(const Jvt::CStringW& sessionId, int32_t saveFlag) = 0;  // 152
  virtual int32_t LastOpenedSession_GetAll(std::vector<Jvt::CStringW>& outSessionIds) = 0;  // 153
  virtual bool ClearAllRecentChats() = 0;  // 154
  virtual bool IsRecentChat(const Jvt::CStringW& sessionId) = 0;  // 155
  virtual bool SetRecentChat(const Jvt::CStringW& sessionId, int32_t addFlag) = 0;  // 156
  // The pointer form of the read in slot 123, with the same answer type. The pointer makes it
  // possible to pass null, which the reference form rules out.
  virtual bool GetStarredMessages(std::map<Jvt::CStringW, std::vector<int64_t>>* outStarred) = 0;  // 157
  // The map goes from a session id to the times of its messages, the same shape that the two
  // GetStarredMessages slots fill. The result is not in this call: outRequestId names the request
  // that was started.
  virtual int32_t SyncStarredMessages(const std::map<Jvt::CStringW, std::vector<int64_t>>& mapSessionIdListOf64BitMessageTimes, Jvt::CStringW& outRequestId) = 0;  // 158
  virtual bool GetStarredSessions(std::vector<Jvt::CStringW>& outList) = 0;  // 159
  virtual bool ClearAllStars() = 0;  // 160
  virtual int32_t IsSessionStarred(const Jvt::CStringW& sessionId) = 0;  // 161
  virtual int32_t SetSessionStar(const Jvt::CStringW& sessionId, int32_t starFlag) = 0;  // 162
  virtual bool GetBlockedUsers(std::vector<Jvt::CStringW>& outList) = 0;  // 163
  virtual bool IsUserBlocked(const Jvt::CStringW& jid) = 0;  // 164
  virtual int32_t BlockUser_BlockUsers(const std::vector<Jvt::CStringW>& listOfJIDs) = 0;  // 165
  virtual int32_t BlockUser_UnBlockUsers(const std::vector<Jvt::CStringW>& listOfJIDs) = 0;  // 166
  // Takes the whole list that is wanted and not a change to it. With A and B blocked, passing B
  // and C asks for A to be freed and C to be blocked, and leaving B out by mistake would ask for B
  // to be freed as well. The two slots before it take only the users to be changed.
  virtual bool BlockUser_EditBlockedUsersList(const std::vector<Jvt::CStringW>& completeNewList) = 0;  // 167
  virtual bool SetUserSignature(const SignatureInfo_s& signature, int32_t word) = 0;  // 168
  virtual bool FetchUserProfile(const Jvt::CStringW& peerJid, Jvt::CStringW& outRequestId) = 0;  // 169
  // Creation and release are a pair within this table. Give the object back through
  // DestroyMessageExtension and do not use delete, so that memory is released by the same side
  // that allocated it. The pointer is what SendTextMessage takes as its last argument.
  virtual IMessageExtension* CreateMessageExtension() = 0;  // 170
  virtual void DestroyMessageExtension(IMessageExtension* extension) = 0;  // 171
  // Group, receiver and body are three texts in a row, so an exchange compiles and would send an
  // id as the message. The message id handed out is the key for later reports such as
  // Indicate_MessageStateChanged. A true answer does not say that the server has the message.
  virtual bool SendTextMessage(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& body, Jvt::CStringW& outMessageId, const std::vector<Jvt::CStringW>& mentionList, IMessageExtension* extension) = 0;  // 172
  // The length is in whole seconds, so a clip of 90000 ms is passed as 90. SendVideo has exactly
  // the same argument list, so the slot alone decides how the file is treated.
  virtual bool SendAudio(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, int32_t lenInSeconds, Jvt::CStringW& outMessageId) = 0;  // 173
  virtual bool SendVideo(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, int32_t lenInSeconds, Jvt::CStringW& outMessageId) = 0;  // 174
  // Two overloads differ in the trailing type only. A subclass that declares just one of them
  // hides the other for calls made through the subclass, even though both exist in the base.
  virtual bool SendPicture(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, Jvt::CStringW& outMessageId, int32_t type) = 0;  // 175
  virtual bool SendPicture(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, Jvt::CStringW& outMessageId) = 0;  // 176
  // Answers an integer where the slots for text, audio, video and pictures answer bool. The number
  // has room for more than yes and no, so do not fold it into a bool without checking what the
  // callers do with it.
  virtual int32_t SendFile(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId, const Jvt::CStringW& file, Jvt::CStringW& outMessageId) = 0;  // 177
  // Times come in two forms: the server time as a Jvt::Time and the message's own and preceding
  // times as 64-bit numbers. The message id is read as well as written, so it must hold a defined
  // value before the call. Type and read flag are neighbouring integers that can be exchanged
  // unnoticed.
  virtual bool InsertSystemMessage(const Jvt::CStringW& groupId, const Jvt::CStringW& buddyId, const Jvt::CStringW& body, Jvt::Time serverTime, int32_t type, int32_t isRead, Jvt::CStringW& inOutMsgId, int64_t msgTime, int64_t prevMsgTime) = 0;  // 178
  virtual int32_t NotifyLeaveMeeting(int64_t meetingNumber) = 0;  // 179
  virtual void NotifyMissedCall(int64_t meetingNumber) = 0;  // 180
  // Meeting numbers are 64 bits wide and must stay so on the way here. A number such as 5000000000
  // is larger than 4294967295, the highest unsigned 32-bit value, and would turn into another
  // meeting if it passed through a 32-bit variable.
  virtual int32_t StartMeeting(const Jvt::CStringW& groupId, const Jvt::CStringW& buddyId, int64_t meetingNumber, int32_t confType) = 0;  // 181
  // Answers 10 and does nothing; the four arguments are not read.
  virtual int32_t ReservedOperation182(int32_t value1, int32_t value2, int32_t value3, int32_t value4) = 0;  // 182
  virtual int32_t ClearAllMessage() = 0;  // 183
  // Names the transfer by session and message, and so do FT_Pause, FT_Resume and FT_Cancel. The
  // downloads by web file id or by address are named by a request id instead. Their progress
  // reports differ in the same way, so a host must remember how a transfer was started.
  virtual int32_t FT_Download(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& localPath) = 0;  // 184
  virtual int32_t FT_DownloadByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& savePath, Jvt::CStringW& outRequestId) = 0;  // 185
  virtual int32_t FT_DeleteFileByID(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) = 0;  // 186
  virtual bool FT_Pause(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;  // 187
  virtual int32_t FT_Resume(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t word) = 0;  // 188
  virtual bool FT_Cancel(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& reason) = 0;  // 189
  // The request id handed out here is the kind of key CancelFileDownloadRequest takes. Three
  // integers surround it, word before it and word2 and track after it, so a value in the wrong
  // place still compiles.
  virtual int32_t DownloadFileByUrl(const Jvt::CStringW& url, const Jvt::CStringW& localPath, int32_t word, Jvt::CStringW& outRequestId, int32_t word2, int32_t track) = 0;  // 190
  virtual bool CancelFileDownloadRequest(const Jvt::CStringW& requestId) = 0;  // 191
  // The third argument is marked unused and only keeps the signature. The size is 64 bits wide, so
  // files of 4 GB and more can be described.
  virtual bool DownloadFileForEditFile(const Jvt::CStringW& fileId, const Jvt::CStringW& localPath, int32_t unused, int64_t size) = 0;  // 192
  virtual int32_t GetNewSubscribeRequestCount() = 0;  // 193
  virtual int32_t GetSubscribeRequestCountByStatus(int32_t status) = 0;  // 194
  virtual int32_t GetSubscribeRequestCount() = 0;  // 195
  virtual IOrvaSubscribeRequest* GetSubscribeRequestAt(int32_t index) = 0;  // 196
  // Expects the integer id of a stored request, which is neither the index that
  // GetSubscribeRequestAt takes nor one of the text request ids used elsewhere. An index would
  // compile and could name a different request.
  virtual int32_t DeleteSubscribeRequest(int32_t requestId) = 0;  // 197
  virtual int32_t MarkAllSubscribeRequestsRead() = 0;  // 198
  // Gives out two 64-bit values, the result and the time written to outTime. Do not take the
  // return value for the time without checking the implementation, since the compiler accepts
  // either.
  virtual int64_t GetFirstSubscribeRequestTime(int64_t& outTime) = 0;  // 199
  virtual int32_t GetMyAccountValue() = 0;  // 200
  virtual int32_t SetMyAccountValue(int32_t value) = 0;  // 201
  virtual int32_t GetMyAccountValuePair(int32_t& outFirst, int32_t& outSecond) = 0;  // 202
  virtual int32_t SetNewRequestFlag(int32_t word) = 0;  // 203
  // The first value is passed by copy, but the second is read and may be changed. The caller needs
  // a variable for it and must look at that variable again afterwards, as it may no longer hold
  // what was asked for.
  virtual int32_t SetMyAccountValuePair(int32_t first, int32_t& inOutSecond) = 0;  // 204
  virtual int32_t Messenger_Slot205() = 0;  // 205
  virtual int32_t GetAccountOption4000() = 0;  // 206
  // The untyped pointer gives the compiler nothing to check. A caller must cast to exactly the
  // record type the implementation points to, and a change of that record does not show up here.
  virtual void* GetSignInOptionRecord() = 0;  // 207
  virtual int32_t GetMessageRetentionInfo(MessageRetentionInfo_s& outInfo) = 0;  // 208
  // The digits in these names are an option bit in hexadecimal, as the note at slot 284 spells out
  // for 0010, so 0020 is the value 32 and not 20. That bit 0x10 is missing from this run because
  // its reader stands at slot 284.
  virtual int32_t GetSignInOption0001() = 0;  // 209
  virtual int32_t GetSignInOption0002() = 0;  // 210
  virtual int32_t GetSignInOption0004() = 0;  // 211
  virtual int32_t GetSignInOption0008() = 0;  // 212
  virtual int32_t GetSignInOption0020() = 0;  // 213
  virtual int32_t GetSignInOption0080() = 0;  // 214
  virtual int32_t GetSignInOption0100() = 0;  // 215
  virtual int32_t GetSignInOption0200() = 0;  // 216
  virtual int32_t GetSignInOption0400() = 0;  // 217
  virtual int32_t GetAccountOptionHigh100000() = 0;  // 218
  virtual int32_t GetWebPolicy08() = 0;  // 219
  virtual int32_t GetFileTransferPolicy() = 0;  // 220
  virtual bool IsOptionAllowedForSession(const Jvt::CStringW& sessionId) = 0;  // 221
  // Answers 2 when the option is on, which is the reverse of GetSignInOption0010, where 2 means
  // off. MsgContext_Slot00 turns this answer into plain 1 and 0. Test for the exact number, since
  // a bare truth test or a habit taken from another slot gives the wrong result.
  virtual int32_t GetProfileOption10000000() = 0;  // 222
  virtual int32_t GetE2EState() = 0;  // 223
  // The end-to-end context's device-list manager (the peers' devices), null without a context.
  virtual CMSGDeviceListMgr* GetE2EDeviceListMgr() = 0;  // 224
  virtual int32_t Messenger_Slot225() { return 0; }  // 225
  virtual int32_t CheckE2EReady(const Jvt::CStringW& sessionId) = 0;  // 226
  virtual int32_t Messenger_Slot227() { return 0; }  // 227
  // Names the message by session and message id. Indicate_E2EMessageStateChanged uses the same two
  // ids to tell how decryption went, for example 7 when it succeeded and 8 when it cannot be done.
  virtual int32_t E2E_TryDecodeMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;  // 228
  // Input comes first and output second, while IMUCSink's SendMessageInput takes the same two
  // records the other way round. Windows headers define SendMessage as a macro, so a source file
  // must include them consistently before or after this header; otherwise the base and an override
  // can end up with different names.
  virtual int32_t SendMessage(const SendFileParam_s& input, SendMessageResult_s& output) = 0;  // 229
  virtual int32_t SendSubscriptionSyncActionTo(const SubscriptionSyncParam_s& param, const Jvt::CStringW& targetJid) = 0;  // 230
  // The same action as in the slot before it, but without a target, so a caller that means one
  // recipient must use the other slot.
  virtual int32_t SendSubscriptionSyncAction(const SubscriptionSyncParam_s& param) = 0;  // 231
  virtual int32_t SendSubscriptionRefreshSyncAction() = 0;  // 232
  virtual int32_t Messenger_Slot233() = 0;  // 233
  virtual int32_t Messenger_Slot234() = 0;  // 234
  virtual int32_t Messenger_Slot235() = 0;  // 235
  virtual int32_t GetGIFFromGiphyByStr(const GiphySearchParam_s& search, Jvt::CStringW& outRequestId) = 0;  // 236
  // The search record is marked unused, so a call must supply one but its content has no
  // influence. The request id is the only thing handed back for matching the answer.
  virtual int32_t GetHotGiphyInfo(const GiphySearchParam_s& unused, Jvt::CStringW& outRequestId) = 0;  // 237
  virtual int32_t CancelGiphyDownload(const Jvt::CStringW& requestId) = 0;  // 238
  virtual bool DownloadGIFFromGiphyByUrl(const GiphyDownloadParam_s& download, Jvt::CStringW& outRequestId) = 0;  // 239
  // Fills the same record type that AddGiphyInfo of the XMPP sink takes in, so the two are the
  // reading and the writing side for picture information. Look at the bool before using the
  // record.
  virtual bool GetGiphyInfo(const Jvt::CStringW& gifId, IMMessageData& outItem) = 0;  // 240
  virtual int32_t SendGiphyMessage(const SendMessageRequest_s& request, Jvt::CStringW& outMessageId) = 0;  // 241
  virtual bool IsGiphyFileReady(const Jvt::CStringW& gifId, int32_t inKind) = 0;  // 242
  virtual int32_t CheckIfNeedUpdateHotGiphyInfo(std::vector<Jvt::CStringW>& outListOfHotGIFs) = 0;  // 243
  virtual int32_t Messenger_Slot244() = 0;  // 244
  virtual bool GetLastUsedRobotCommand(RobotCommand_s& outCommand) = 0;  // 245
  // Stores the last robot command (the database's answer; 0 without a database).
  virtual int32_t SetLastUsedRobotCommand(const RobotCommand_s& command) = 0;  // 246
  virtual int32_t UpdateRobotMessageBody(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& newBody) = 0;  // 247
  // FileContentOperator declares an operation with the same name, arguments and result. In a class
  // that derives from both interfaces one function overrides both, so a change to it reaches the
  // user interface's callers and the file operator's callers alike.
  virtual bool FileOP_UploadFile(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) = 0;  // 248
  virtual int32_t GoToOffline() = 0;  // 249
  virtual int32_t ResumeFromOffline() = 0;  // 250
  // The personal buddy groups: passed unchanged to the personal-group manager.
  virtual int32_t CreatePersonalBuddyGroup(const Jvt::CStringW& groupName, const std::vector<Jvt::CStringW>& buddyJids, Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId) = 0;  // 251
  virtual int32_t DeletePersonalBuddyGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) = 0;  // 252
  virtual int32_t ModifyPersonalBuddyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& newName, Jvt::CStringW& outRequestId) = 0;  // 253
  virtual int32_t AddBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddyJids, const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) = 0;  // 254
  virtual int32_t RemoveBuddyToPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddyJids, const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId) = 0;  // 255
  // The source group comes before the target group. Both are texts, so the wrong order compiles
  // and asks for the move in the opposite direction.
  virtual int32_t MoveBuddyFromPersonalBuddyGroup(const std::vector<Jvt::CStringW>& buddyJids, const Jvt::CStringW& fromGroupId, const Jvt::CStringW& toGroupId, Jvt::CStringW& outRequestId) = 0;  // 256
  // Four small reads, in this order: all robot buddies, a message's file (null
  // for an empty id or an unknown message), whether a buddy is in my organisation unit (with
  // IsInCustomBuddyGroup it makes a presence visible) and the two-word record (1 with both
  // words set and different).
  virtual int32_t GetAllRobotBuddies(std::vector<IOrvaBuddy*>& outBuddies) = 0;  // 257
  virtual IOrvaFile* GetMessageFile(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;  // 258
  virtual bool IsBuddyInMyOrgUnit(const Jvt::CStringW& jid) = 0;  // 259
  // The answer depends on the pair and not on one word: with 3 and 5 it is 1, while with 5 and 5
  // it is not, because the two words must differ.
  virtual int32_t GetTwoWords(int32_t& outFirst, int32_t& outSecond) = 0;  // 260
  virtual int32_t AddAvailableAlertBuddy(const Jvt::CStringW& jid) = 0;  // 261
  virtual int32_t RemoveAvailableAlertBuddy(const Jvt::CStringW& jid) = 0;  // 262
  // The output is a set, so a buddy occurs once however often an alert was asked for. Later
  // additions and removals are reported by UI slots 153 and 154.
  virtual int32_t QueryAvailableAlertBuddyAll(std::set<Jvt::CStringW>& outJids) = 0;  // 263
  virtual int32_t GetListForFileIntegrationShare(std::vector<FileIntegrationDrive_s>& outDrives) = 0;  // 264
  virtual int32_t GetOpenUrlForFileIntegrationShare(const FileIntegrationShareRequest_s& request, Jvt::CStringW& outUrl) = 0;  // 265
  // The cloud drives offered for saving a chat file, then the save page of one (0 under way, 1
  // failure, 3 no preview link): the cloud-drive manager's, with its arguments and results.
  virtual bool GetListForIntegrationSave(std::vector<FileIntegrationItem_s>& outList) = 0;  // 266
  // Here 0 is the good answer, so a test for non-zero would take a failure for a success. With 0
  // the page address is still to come: Indicate_OpenUrlForIntegration brings it together with the
  // request.
  virtual int32_t RequestOpenUrlForIntegrationSave(const IntegrationRequest& request, Jvt::CStringW& outRequestId) = 0;  // 267
  virtual int32_t SyncFileAttachInfoByID(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) = 0;  // 268
  virtual int32_t Messenger_Slot269() = 0;  // 269
  virtual int32_t Messenger_Slot270() = 0;  // 270
  virtual int32_t Messenger_Slot271() = 0;  // 271
  virtual bool GetSendFailedMessageMap(std::map<Jvt::CStringW, std::set<Jvt::CStringW>>& outMap) = 0;  // 272
  // Takes no needSubscribe switch, unlike GetBuddiesPresence, so a caller that changes from one to
  // the other loses the way to state it.
  virtual int32_t ForceGetBuddiesPresence(const std::vector<Jvt::CStringW>& jids) = 0;  // 273
  virtual int32_t TPV2_GetContactsPresenceForMUC(const Jvt::CStringW& groupId) = 0;  // 274
  virtual int32_t DoAtEvent(IOrvaMessage* message) = 0;  // 275
  virtual int32_t Messenger_Slot276() = 0;  // 276
  virtual int32_t StarSession_SetStar(const std::vector<Jvt::CStringW>& ids, int32_t star) = 0;  // 277
  virtual int32_t OnSubscriptionSync(const tqn_xmpp::SubscriptionSyncPart& action, Jvt::Time actionTime) = 0;  // 278
  virtual int32_t OnFileStatusSync(const Jvt::CStringW& sessionId, const tqn_xmpp::FileNotifyParam& fileStatus) = 0;  // 279
  // The record is passed by pointer, followed by two integers of the same type. Offline and
  // business partner can be exchanged without a message from the compiler.
  virtual int32_t OnRevokeMessageRequest(const tqn_xmpp::RevokeMessageInfo* revoke, int32_t offline, int32_t businessPartner) = 0;  // 280
  virtual int32_t OnEditMessageRequest(const tqn_xmpp::EditMessageInfo* edit) = 0;  // 281
  virtual int32_t OnEditAtMsg(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const std::vector<Jvt::CStringW>& mentions) = 0;  // 282
  virtual int32_t NotifyPBXCallStatusChange(int32_t status) = 0;  // 283
  // 1 when the sign-in option bit 0x10 is on (download previews through the attachment
  // interface), else 2.
  virtual int32_t GetSignInOption0010() = 0;  // 284
  virtual int32_t Messenger_Slot285() = 0;  // 285
  // The operations placed after the table's first 286 slots, in their owning parts' order.
  virtual int32_t GetLastError() = 0;  // 286
  virtual void ClearLastError() = 0;  // 287
  // 1 while the file-transfer manager's running total is not 0.
  virtual int32_t IsFileTransferInProgress() = 0;  // 288
  virtual int32_t RequestMessageContentSearch(const MessageSearchInput_s& input, Jvt::CStringW& outRequestId) = 0;  // 289
  // Seven arguments nobody reads (integers here: their callers pass none of their own).
  virtual int32_t Messenger_Slot290(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) = 0;  // 290
  // A feature flag of the application's utility: 1 or 2.
  virtual int32_t Messenger_Slot291() = 0;  // 291
  virtual bool UpdateCodeSnippet(const CodeSnippetEdit_s& edit, Jvt::CStringW& outRequestId) = 0;  // 292
  // The ids of the sessions whose peer is a known buddy.
  virtual int32_t GetBuddySessions(std::vector<Jvt::CStringW>& outSessionIds) = 0;  // 293
  virtual int32_t GetStarredBeforeFlag() = 0;  // 294
  virtual int32_t GetMyNotesFlag() = 0;  // 295
  // The web-service module's pass-throughs: A with two arguments, B with three (0 when its
  // second text is empty); each answers the module's answer, 0 without the module.
  virtual int32_t WebServicePassThroughA(const Jvt::CStringW& first, const Jvt::CStringW& second) = 0;  // 296
  virtual int32_t WebServicePassThroughB(const Jvt::CStringW& first, const Jvt::CStringW& second, int32_t value) = 0;  // 297
  // My own devices over the device list manager: the ordered list (1 when there is one), the
  // request for the server's list and signing one of them out (1 when the request went out).
  virtual int32_t CopyMyDevices(std::vector<MyDeviceInfo_s>& outDevices) = 0;  // 298
  // Starts a round trip. The wrapper makes a request id of the form "devices-N", the server's
  // answer comes in at the XMPP sink's HandleGetDevicesDone with that id, and
  // NotifyGetDevicesResult tells the user interface. Read the list with CopyMyDevices after that
  // report, not straight after this call.
  virtual int32_t GetDevices() = 0;  // 299
  // An answer of 1 means only that the request was sent. Whether the device was signed out comes
  // through HandleKickoffDeviceDone and then NotifyKickoffDeviceResult, where 1 is success and 0
  // failure.
  virtual int32_t KickOffDevice(const MyDeviceInfo_s& device) = 0;  // 300

 protected:
  ~IOrvaMessenger() = default;
};

// The table through which the XMPP side asks the messenger for what a connection needs and reports
// what arrives. The early slots are reads: server, token, features, cached versions, certificate
// rules. The later ones deliver messages, presence, lists and the results of requests, which are
// recognised by their request id. Records and lists come as const references that are certain to
// be valid only during the call, so whatever an implementation wants to keep it must copy.
class IOrvaMMXmppSink {
 public:
  virtual int32_t GetServer(Jvt::CStringW& outServer, int32_t& outPort) = 0;  // 0
  // This is a question only. Renewing the token is a separate operation, RefreshXmppToken, so a
  // caller that learns of an expired token must still ask for a new one.
  virtual int32_t IsXmppTokenExpired() = 0;  // 1
  virtual int32_t GetMyJidAndToken(Jvt::CStringW& outMyJid, Jvt::CStringW& outToken) = 0;  // 2
  // A word of 64 bits; holding it in a 32-bit integer would drop every feature above bit 31.
  // IMSGContactCacheHelper declares the same operation, so a class that implements both interfaces
  // serves both with one function.
  virtual int64_t GetClientFeatures() = 0;  // 3
  // The resource is the part of an XMPP address behind the slash that tells one connected device
  // of an account from another. It is returned by value, so the caller owns its copy, unlike the
  // texts around it, which are written into an output argument.
  virtual Jvt::CStringW GetMyResource() = 0;  // 4
  virtual int64_t GetSecondFeatureWord() = 0;  // 5
  // The caller supplies the record and a reference comes back, so nothing is allocated for the
  // caller to free. Copy the result if it has to outlive the record that was passed in.
  virtual tqn_xmpp::PresenceRecord& CalcPresence(tqn_xmpp::PresenceRecord& outPresence) = 0;  // 6
  virtual void GetMyGroupsText(Jvt::CStringW& outText) = 0;  // 7
  virtual void GetE2ECapabilityText(Jvt::CStringW& outText) = 0;  // 8
  virtual int32_t GetCachedBuddyGroupVersions(std::vector<tqn_xmpp::BuddyGroupVersion>& outList, int32_t flag) = 0;  // 9
  // Completes the group list sent to the server with the cached groups of source "500".
  virtual int32_t CompleteSource500BuddyGroups(std::vector<tqn_xmpp::BuddyGroupVersion>& versions) = 0;  // 10
  virtual int32_t GetBuddyGroupSyncSessionId(Jvt::CStringW& outText) = 0;  // 11
  virtual int32_t GetBuddyGroupSyncMode() = 0;  // 12
  virtual void SyncBuddyGroupVersionsFromUcs() = 0;  // 13
  virtual void FillLoginDeviceInfo(tqn_xmpp::XmppLoginInfo& login) = 0;  // 14
  // Six outputs describe how the server's certificate is checked. Verification and pinning are two
  // separate flags, so one being set says nothing about the other. Three of the outputs are lists
  // of the same type, so outList1, outList2 and outFingerprints can be exchanged without a
  // compiler message. The path is a narrow std::string while the lists hold wide text.
  virtual int32_t GetSSLVerifyInfo(uint8_t& outVerify, std::vector<Jvt::CStringW>& outList1, std::vector<Jvt::CStringW>& outList2, std::string& outCaPath, std::vector<Jvt::CStringW>& outFingerprints, uint8_t& outPinning) = 0;  // 15
  virtual IOrvaMessage* MakeMessage(const Jvt::CStringW& sessionId, int32_t createDetached) = 0;  // 16
  virtual int32_t GetSessionFileFolder(Jvt::CStringW& outFolder, const Jvt::CStringW& sessionId) = 0;  // 17
  virtual int32_t GetDataFolder(Jvt::CStringW& outFolder) = 0;  // 18
  // Sender name, telephone number and e-mail follow one another as three texts of the same type.
  // SyncMessageReceived repeats that order, so keep the two alike and check each call, since a
  // mix-up compiles.
  virtual int32_t E2E_HandleMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName, const Jvt::CStringW& senderPhone, const Jvt::CStringW& senderEmail, int32_t flag) = 0;  // 19
  virtual int32_t SyncMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName, const Jvt::CStringW& senderPhone, const Jvt::CStringW& senderEmail, const tqn_xmpp::XmppMessageData& record) = 0;  // 20
  // Brings only the XMPP record and no IOrvaMessage, so an implementation must take ids and sender
  // from the record itself.
  virtual int32_t SyncMessageDropped(const tqn_xmpp::XmppMessageData& record) = 0;  // 21
  // Slots 22 to 32, 34 and 35 share this signature: a session id and the received record. The
  // choice of slot is therefore the only thing that says what kind of action the record holds, and
  // a dispatcher that calls the wrong one still compiles.
  virtual int32_t E2EActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 22
  virtual int32_t CallActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 23
  virtual int32_t HistoryCallActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 24
  virtual int32_t SubscriptionSyncActionRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 25
  virtual int32_t GeneralNotifyRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 26
  virtual int32_t FileStatusSyncActionRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 27
  virtual int32_t LinkPreviewNotifyRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 28
  virtual int32_t LinkPreviewMetaInfoRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 29
  virtual int32_t PbxActionInfoRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 30
  virtual int32_t RevokeMessageRequetRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 31
  virtual int32_t OnAtMessageRequestReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 32
  // Takes information that is already taken apart, while the slot before it gets the raw record
  // with its session id. Both lead to the same kind of event, so a change in one path needs a look
  // at the other.
  virtual int32_t OnAtMessageRequest(const tqn_xmpp::AtMessageInfo& info) = 0;  // 33
  virtual int32_t EditMessageRequetRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 34
  virtual int32_t OnCommonSyncActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 35
  // The telephone number is the first argument and the JID the second, although most other buddy
  // operations begin with the JID. Four texts in a row mean that a call written from habit
  // compiles and stores the values in the wrong places.
  virtual int32_t AddBuddy(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& jid, const Jvt::CStringW& name, const Jvt::CStringW& email, int32_t flag, int32_t value) = 0;  // 36
  // Decoded data can contain zero bytes. The text "AAEC", for example, stands for the bytes 0, 1
  // and 2, and code that treats the output as zero-terminated would see an empty string. Use the
  // stored length.
  virtual bool Base64Decode(const Jvt::CStringA& base64, Jvt::CStringA& outText) = 0;  // 37
  virtual void OnRosterReady(const std::vector<tqn_xmpp::WText>& groups, const std::vector<tqn_xmpp::XmppBuddy>& buddies) = 0;  // 38
  virtual void RefreshXmppToken() = 0;  // 39
  virtual void NotifyConnectStarting() = 0;  // 40
  virtual int32_t OnConnectReturn(int32_t error, Jvt::Time serverTime, const Jvt::CStringA& secret) = 0;  // 41
  virtual void OnKickedResourceByLogin(const std::vector<Jvt::CStringW>& resources) = 0;  // 42
  // Returns nothing, so the user's decision cannot come back from this call. The connection must
  // not be continued on the strength of the return alone.
  virtual void AskUserToAcceptCert(const CertSummaryInfo& details) = 0;  // 43
  virtual int32_t IsMeetingOn(int32_t flag) = 0;  // 44
  virtual void OnFetchVCard(const Jvt::CStringW& jid, const tqn_xmpp::VCardInfo_s& vcard) = 0;  // 45
  // Look at the result before the list. An empty list after a successful fetch means that nobody
  // is on it, but after a failed fetch it means nothing, and storing it would wipe what is known.
  // The other fetch reports for saved and last opened sessions have the same form.
  virtual int32_t OnBlackListFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfJIDs) = 0;  // 46
  virtual int32_t OnBlackListStored(int32_t result) = 0;  // 47
  // The type comes through a pointer, so the absence of a value can be expressed. An
  // implementation must check the result and the pointer before reading it.
  virtual int32_t OnBlockAllFetched(int32_t result, int32_t* blockAllAction) = 0;  // 48
  virtual int32_t OnBlockAllStored(int32_t result) = 0;  // 49
  virtual int32_t OnSavedSessionsFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfSessionIds) = 0;  // 50
  virtual int32_t OnSavedSessionsStored(int32_t result) = 0;  // 51
  virtual int32_t OnLastOpenedSessionsFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfSessionIds) = 0;  // 52
  virtual int32_t OnLastOpenedSessionsStored(int32_t result) = 0;  // 53
  // The request id and the result are the two values Indicate_SignatureSetResult of the user
  // interface takes, in the same order.
  virtual int32_t OnSignatureSet(const Jvt::CStringW& requestId, int32_t result) = 0;  // 54
  virtual void OnMessageMarked(const Jvt::CStringW& requestId, int32_t result) = 0;  // 55
  virtual void OnMessageMarkPushed(const Jvt::CStringA& data) = 0;  // 56
  virtual int32_t RelayToAppUtil19(int32_t value1, int32_t value2) = 0;  // 57
  virtual int32_t RelayToAppUtil20(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5) = 0;  // 58
  virtual int32_t OnSubscriptionRequest(const Jvt::CStringW& jid, const Jvt::CStringW& requestText) = 0;  // 59
  // Answers 2, not 0 like most of the placeholder slots in the messenger's own table. Slot 65 does
  // the same. Keep the number, because the caller receives it.
  virtual int32_t XmppSink_Slot60() { return 2; }  // 60
  virtual int32_t OnSubscriptionAccepted(const Jvt::CStringW& jid, const Jvt::CStringW& messageText) = 0;  // 61
  // The integer after the JID is ignored. This report has no text, unlike OnSubscriptionAccepted,
  // so an implementation cannot treat the two as one event with the same data.
  virtual int32_t OnSubscriptionAcceptedNotify(const Jvt::CStringW& jid, int32_t aWordThatIsIgnored) = 0;  // 62
  virtual int32_t OnSubscriptionDenied(const Jvt::CStringW& jid, const Jvt::CStringW& messageText, int64_t value, const Jvt::CStringW& text) = 0;  // 63
  virtual int32_t OnSubscriptionDeniedNotify(const Jvt::CStringW& jid, int32_t ignored1, int32_t ignored2) = 0;  // 64
  virtual int32_t XmppSink_Slot65() { return 2; }  // 65
  virtual int32_t OnBuddyListOperationResult(const Jvt::CStringW& identifier, int32_t code, int32_t subCode) = 0;  // 66
  // Address and resource are separate because one account can be online on several devices. A
  // telephone and a desktop of the same buddy give two calls with one JID, so the last call alone
  // does not decide the buddy's presence.
  virtual int32_t OnPresenceChange(const Jvt::CStringW& jid, const Jvt::CStringW& resource, int32_t presence, const tqn_xmpp::XmppPresenceItem& item, int32_t live) = 0;  // 67
  virtual bool IsKnownBuddy(const Jvt::CStringW& jid) = 0;  // 68
  virtual int32_t OnAvailableAlert(const Jvt::CStringW& jid, const Jvt::CStringW& resource, int32_t fromServerFlag) = 0;  // 69
  virtual void NotifyRosterLoaded() = 0;  // 70
  virtual void HandleOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>& items, std::vector<Jvt::CStringW>& outJids) = 0;  // 71
  // UI_Slot076 takes the same notice and value, so a changed record or a changed meaning of the
  // value has to be followed there too.
  virtual void ForwardIMManagerNotice(const IMManagerNotice_s& notice, int32_t value) = 0;  // 72
  // Two outputs say what to fetch. When outFetchAll is set, the list of group ids is not the
  // measure, and an empty list must not be read as nothing to do. The caller therefore looks at
  // the flag first and at the ids only without it.
  virtual void CheckBuddyGroupChanges(const std::vector<tqn_xmpp::BuddyGroupVersion>& records, int32_t& outFetchAll, std::vector<Jvt::CStringW>& outGroupIds) = 0;  // 73
  // One page of groups. The id of the next page travels with it, and success is a separate flag,
  // so a failed page with no groups must not be taken for an account without groups.
  virtual void OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>& items, const Jvt::CStringW& nextPageId, int32_t success, int32_t flag4) = 0;  // 74
  // Inputs and outputs alternate here: the third, fifth and seventh arguments are written, and the
  // others are read. The outputs tell the caller whether a full sync is needed, which groups to
  // sync and their versions. The outputs outGroupsToSync and outVersions are of one type and can
  // be exchanged unnoticed.
  virtual void OnOrvaBuddyGroupUpdated(int32_t type, const Jvt::CStringW& groupName, int32_t& outNeedFullSync, const std::vector<BuddyGroupMemberRecord_s>& members, std::vector<Jvt::CStringW>& outGroupsToSync, const Jvt::CStringW& version, std::vector<Jvt::CStringW>& outVersions, int32_t removeConversations) = 0;  // 75
  virtual int32_t OnBuddyAdded(const tqn_xmpp::XmppBuddy& item) = 0;  // 76
  virtual int32_t OnBuddyUpdated(const tqn_xmpp::XmppBuddy& item) = 0;  // 77
  virtual int32_t HandleFriendRemoved(const Jvt::CStringW& jid, int32_t isTerminate) = 0;  // 78
  virtual void HandleMyVcardUpdated() = 0;  // 79
  virtual int32_t OnMobileBuddyUnregister(const Jvt::CStringW& jid, const Jvt::CStringW& resource) = 0;  // 80
  virtual int32_t HandleUnregDeviceResult(const Jvt::CStringW& requestId, int32_t result) = 0;  // 81
  // The request id is the "devices-N" text the wrapper's GetDevices gave.
  virtual void HandleGetDevicesDone(const Jvt::CStringW& requestId, int32_t result, const std::vector<tqn_xmpp::XmppDevice>& devices) = 0;  // 82
  virtual void HandleKickoffDeviceDone(const Jvt::CStringW& requestId, int32_t result) = 0;  // 83
  virtual int32_t NotifyBuddyVcardUpdated(const Jvt::CStringW& jid) = 0;  // 84
  virtual void OnMUCGroupInfoSynced(const Jvt::CStringW& groupId) = 0;  // 85
  // Server time, previous time and count come as text and not as numbers, while the user
  // interface's callbacks use 64-bit times. An implementation has to convert them before it can
  // compare or store them. Being texts in a row with the message id, they can also be mixed up
  // without a compiler message.
  virtual void OnMessageSent(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTime, const Jvt::CStringW& previousTime, const Jvt::CStringW& sentCount) = 0;  // 86
  // Carries no error code, so the reason for the failure is not available from this call.
  virtual void OnMessageSendFailed(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;  // 87
  virtual int32_t IsMessageReadOnServer(const Jvt::CStringW& sessionId, IOrvaMessage* message) = 0;  // 88
  virtual void OnInitSessionAckTimes(const std::vector<SessionAckTime_s>& acks) = 0;  // 89
  virtual void OnMsgEraseTimeFetched(const Jvt::CStringA& eraseTimeText) = 0;  // 90
  virtual void UpdateSessionAckTime(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& timeTexts) = 0;  // 91
  virtual void OnSessionResetUnreadCount(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& timeTexts, int32_t count) = 0;  // 92
  virtual void HandleTempPresenceResult(const Jvt::CStringW& requestId, int32_t result) = 0;  // 93
  // The second-generation form of the slot before it, with one value more. An implementation that
  // hands both on to one function must supply something for that value in the first case.
  virtual void HandleTempPresenceV2Result(const Jvt::CStringW& requestId, int32_t result, int32_t value) = 0;  // 94
  // XMPP gives the answer to an IQ request the same id as the request, so the id is the key by
  // which the waiting request is found.
  virtual bool HandleIQResponse(const Jvt::CStringW& iqId, int32_t value) = 0;  // 95
  virtual void OnHistoryMessagesFetched(const Jvt::CStringW& requestId, int32_t error, const Jvt::CStringA& data) = 0;  // 96
  virtual void OnLastHistoryMessageReceived(const Jvt::CStringW& historyIqId) = 0;  // 97
  virtual void OnBlockedUsersFetched(const Jvt::CStringW& requestId, int32_t error, const std::vector<Jvt::CStringW>& jids) = 0;  // 98
  virtual void OnUsersBlocked(const Jvt::CStringW& requestId, int32_t error) = 0;  // 99
  // The server blocked (unblock 0) or unblocked (1) the users for my account.
  virtual void OnBlockedUsersPushed(const std::vector<Jvt::CStringW>& jids, int32_t unblock) = 0;  // 100
  virtual void OnRenewXMSSecret(const Jvt::CStringA& secret, int64_t expiry) = 0;  // 101
  // Only the buddies that answered are in the list, so the silent ones must be worked out. If A, B
  // and C were asked and A and C answered, B is left over and belongs in the unanswered list of
  // Indicate_ContactsPresenceAnswered. That needs the asked JIDs to be kept under the request id
  // until this call.
  virtual void OnGetContactsPresence(const Jvt::CStringW& requestId, const std::vector<tqn_xmpp::XmppPresenceItem>& answered) = 0;  // 102
  virtual void On_TPV2_GetContactsPresenceV2(const Jvt::CStringW& requestId, const std::vector<tqn_xmpp::XmppPresenceItem>& answered) = 0;  // 103
  virtual void HandlePrivateStorePush(const tqn_xmpp::PrivateStorePush& push) = 0;  // 104
  virtual void HandleHistoryEraseTime(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringA& eraseTime) = 0;  // 105
  // A page of found public rooms with the continuation token of the next page (empty after
  // the last).
  virtual void HandlePublicRoomList(const Jvt::CStringW& requestId, int32_t result, const std::vector<tqn_xmpp::XmppGroupInfo>& rooms, const Jvt::CStringW& token) = 0;  // 106
  virtual int32_t MicroService_FetchAllRecentHistoryMessage(Jvt::CStringW& outRequestId) = 0;  // 107
  virtual void AddGiphyInfo(const IMMessageData& item) = 0;  // 108
  virtual void OnMessageError(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) = 0;  // 109
  virtual void OnRecentChatReady() = 0;  // 110
  virtual void OnStarSessionReady() = 0;  // 111
  virtual int32_t OnClusterSwitched(const Jvt::CStringA& domain) = 0;  // 112
  virtual void AddMessageToRetryList(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;  // 113
  // The last argument is named for failure, so here 1 is the bad case. Check it before the list,
  // since an empty list after a failure does not mean that no alerts are set.
  virtual void OnQueryAvailableAlertBuddyAll(const std::vector<AvailableAlertEntry_s>& alerts, int32_t failed) = 0;  // 114
  // Tells whether the change came from another resource, that is another signed-in device of the
  // account. Such a change was not asked for on this device, so the local list must follow it
  // without a request of its own to match.
  virtual void OnAddAvailableAlertBuddy(const Jvt::CStringW& jid, Jvt::Time expiry, int32_t fromOtherResource, int32_t result) = 0;  // 115
  virtual void OnRemoveAvailableAlertBuddy(const Jvt::CStringW& jid, int32_t fromOtherResource, int32_t result) = 0;  // 116

 protected:
  ~IOrvaMMXmppSink() = default;
};

// The table through which the wrapper for buddy-group sync reads the messenger's stored state and
// delivers the server's pages. The reads give the sync mode, the stored versions and whether a
// group is known; the results come through the two UCS_On slots. The version reads have outputs
// that belong to the caller.
class IOrvaUcsWrapperSink {
 public:
  virtual int32_t UCS_GetBuddyGroupSyncMode() = 0;  // 0
  virtual void UCS_GetBuddyGroupVersions(std::vector<StringQuad_s>& outList) = 0;  // 1
  // The caller passes the record to be filled and gets a reference back. The result cannot be
  // null, so a group that is not known has to be recognised by the content or through
  // UCS_CheckBuddyGroupExisted.
  virtual orva_data::WideStringPair_s& UCS_GetBuddyGroupVersionByGroupID(orva_data::WideStringPair_s& outRecord, const Jvt::CStringW& groupId) = 0;  // 2
  virtual bool UCS_CheckBuddyGroupExisted(const Jvt::CStringW& groupId) = 0;  // 3
  virtual void UCS_OnSyncBuddyGroupsAlready() = 0;  // 4
  // One answered page: its groups' updates (the wrapper frees them after the call), each
  // group's status (3 active), the cursor context to save (empty on the last page) and whether
  // the page was answered without error.
  virtual void UCS_OnSyncBuddyGroups(const std::vector<BuddyGroupUpdate*>& updates, const std::map<Jvt::CStringW, int32_t>& statusMap, const Jvt::CStringW& context, int32_t responseOk) = 0;  // 5

 protected:
  ~IOrvaUcsWrapperSink() = default;
};

// The way a chat session reaches back to the messenger that holds it. Many slots take the session
// object itself, others its id, and the messenger then does what a session cannot do alone: store
// in the database, send, transfer files, raise user-interface events. The session pointer is
// passed as a plain pointer, so this interface says nothing about who frees it.
class IOrvaChatSessionSink {
 public:
  virtual void SetCanUnstarChannel(int32_t flag) = 0;  // 0
  // The body is passed beside the message id as plain text, so the caller must already have it in
  // readable form. ResendGiphyMessageForSession needs no body and takes the id alone.
  virtual bool ResendPendingMessageForSession(IOrvaChatSession* session, const Jvt::CStringW& messageId, const Jvt::CStringW& plainBody) = 0;  // 1
  virtual bool ResendGiphyMessageForSession(IOrvaChatSession* session, const Jvt::CStringW& messageId) = 0;  // 2
  virtual bool ResendPendingE2EImageMessage(IOrvaChatSession* session, const Jvt::CStringW& messageId, const Jvt::CStringW& plainBody, const ImagePreview_s& preview) = 0;  // 3
  virtual int32_t DownloadFileForMessageForSession(IOrvaChatSession* session, const Jvt::CStringW& messageId, const Jvt::CStringW& localPath) = 0;  // 4
  virtual int32_t ClearAllMessagesOfSession(IOrvaChatSession* session) = 0;  // 5
  // The last argument tells a revoked message from an ordinary deletion, since both remove one
  // message from the session.
  virtual int32_t DeleteOneMessageOfSession(IOrvaChatSession* session, IOrvaMessage* message, int32_t isRevoke) = 0;  // 6
  virtual int32_t SyncSessionToDB(IOrvaChatSession* session, int32_t refreshList, int32_t value) = 0;  // 7
  virtual void StoreSessionReadedTime(IOrvaChatSession* session, int32_t a, int32_t b) = 0;  // 8
  virtual int32_t MessagesNeedCheckAutoDownload(const std::vector<IOrvaMessage*>& messages) = 0;  // 9
  // The overload for a single message; the slot before it takes a vector. A call with one pointer
  // in braces selects this form, while two pointers in braces select the vector.
  virtual int32_t MessagesNeedCheckAutoDownload(IOrvaMessage* message) = 0;  // 10
  virtual int32_t NotifySessionActivity(IOrvaChatSession* session, int32_t value) = 0;  // 11
  // Three bare numbers, the same as OnSessionEvent of the user interface takes. The types say
  // nothing about their order, so keep it identical in both places.
  virtual void RelaySessionEvent(int32_t value1, int32_t value2, int32_t value3) = 0;  // 12
  virtual int32_t GetXmppBoundText(Jvt::CStringW& outText) = 0;  // 13
  virtual COrvaFileTransferManager* GetFileTransferManager() = 0;  // 14
  virtual int32_t NotifyMessageSetAsReaded(const Jvt::CStringW& sessionId, const Jvt::CStringW& serverTimeText) = 0;  // 15
  // The unread count from before the reset is passed along because it can no longer be read from
  // the session once the reset is done. Several time texts can be given for the one session.
  virtual int32_t NotifyResetUnreadCount(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& serverTimeTexts, int32_t previousUnreadCount) = 0;  // 16
  virtual IOrvaMsgContext* GetMsgContext() = 0;  // 17
  // Two history-sync forwards of two values each (the history-sync helper's fifth and sixth
  // operations).
  virtual int32_t ChatSessionSink_Slot18() = 0;  // 18
  virtual int32_t ChatSessionSink_Slot19() = 0;  // 19
  virtual int32_t DoRevokeMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& xmppGuid, int32_t flag) = 0;  // 20
  virtual int32_t DoSendAddonCommand(const Jvt::CStringW& sessionId, const Jvt::CStringW& command, int32_t value1, int32_t value2, int32_t flag) = 0;  // 21
  // The messenger's end-to-end context as the data protector; never null while it lives.
  virtual IE2EDataProtector* ChatSessionSink_Slot22() = 0;  // 22
  virtual int32_t NotifySessionAsActive(const Jvt::CStringW& sessionId) = 0;  // 23
  virtual int32_t E2Ev2_TryDecodeMessageLocalOnly(const std::vector<IOrvaMessage*>& messages, int32_t flag) = 0;  // 24
  // Gets a non-const pointer to the request, so the callee can change it.
  // OnHistorySyncRequestCanceled receives only the id, so whatever a cancelled request needs must
  // be found by that id.
  virtual int32_t OnHistorySyncRequestFinished(HistorySyncParam_s* request) = 0;  // 25
  virtual int32_t DoEditMessage(const Jvt::CStringW& sessionId, const EditMessageRequest_s& request) = 0;  // 26
  // Hands out a request id for the search. When it brings nothing back for the session, the user
  // interface hears of it through NotifyMarkUnreadContextResult with a request id to compare.
  virtual bool SearchMarkUnreadMessageCtx(const Jvt::CStringW& sessionId, int64_t time, int32_t kind, int32_t maxCount, Jvt::CStringW& outRequestId) = 0;  // 27
  // Takes the same arguments as the two-argument MicroService_SearchHistoryMessage of the
  // messenger. The output stands first, before the parameters.
  virtual int32_t SearchHistoryMessage(Jvt::CStringW& outRequestId, const XMSFetchParam_s& param) = 0;  // 28
  virtual UnreadDataAdaptorImpl* GetUnreadDataAdaptor() = 0;  // 29
  // The notification-setting manager of the application's messenger utility.
  virtual void* ChatSessionSink_Slot30() = 0;  // 30
  // The web-service module's request interface, through the messenger utility.
  virtual void* ChatSessionSink_Slot31() = 0;  // 31
  // Raises the user interface's event that takes no arguments.
  virtual void ChatSessionSink_Slot32() = 0;  // 32
  virtual int32_t OnHistorySyncRequestCanceled(const Jvt::CStringW& requestId) = 0;  // 33
  virtual void ForwardToOptionalMember(int32_t value) = 0;  // 34
  // Answers 1 when the first starred message was seen; otherwise marks it in the database.
  virtual int32_t ChatSessionSink_Slot35() = 0;  // 35
  virtual int32_t InitReadedTimeAndUnreadCount(IOrvaChatSession* session) = 0;  // 36
  // Base64 text of the application's converter, as wide text; empty for empty or bad input.
  virtual void ChatSessionSink_Slot37(Jvt::CStringW& outText, const Jvt::CStringA& text) = 0;  // 37

 protected:
  ~IOrvaChatSessionSink() = default;
};

// Lets the holder of buddy cards ask for a card, pass one on, tell the user interface and start a
// picture download without knowing the messenger. The requests return only whether they were
// started, as no slot has an output for a card.
class IOrvaVCardHelper {
 public:
  virtual bool RequestVCard(const Jvt::CStringW& jid) = 0;  // 0
  virtual int32_t RequestPresenceOp16(const tqn_xmpp::VCardInfo_s& vcard) = 0;  // 1
  virtual void NotifyVCardUI(const Jvt::CStringW& jid) = 0;  // 2
  virtual void BuddyNeedDownloadAvatar(const Jvt::CStringW& jid, const Jvt::CStringW& pictureUrl) = 0;  // 3

 protected:
  ~IOrvaVCardHelper() = default;
};

// Gives automatic uploads and downloads what they need from the messenger: local paths,
// file-service requests, sending, and reports of the outcome. The FS_ slots from 8 to 14 each hand
// out a request id, which the requester must remember in order to recognise the later result. The
// path slots come before the downloads because a download needs a target path as input.
class IMMAutoRequestSink {
 public:
  virtual bool SendMessageForAutoRequest(IOrvaMessage* message) = 0;  // 0
  virtual int32_t GenLocalFilePathForAutoRequest(Jvt::CStringW& outPath, const Jvt::CStringW& id, int32_t fileType) = 0;  // 1
  virtual int32_t GenLocalPathForWebFileForAutoRequest(Jvt::CStringW& outPath, int32_t fileType) = 0;  // 2
  // Its arguments are those of slot 69 in the user interface's table,
  // Indicate_MessageStateChanged, and those of the next slot match UI slot 70. The number in the
  // name is thus the slot, so renumbering that table would make these names wrong.
  virtual int32_t NotifyAutoRequestUI69(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t code) = 0;  // 3
  virtual int32_t NotifyAutoRequestUI70(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t code) = 0;  // 4
  virtual int32_t Confirm_PreviewPicFileDownloaded(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t code) = 0;  // 5
  // Here the two texts are a request id and a web file id, whereas in the slot before it they are
  // a session id and a message id. The signatures are equal, so a call with the wrong pair of ids
  // compiles.
  virtual int32_t Confirm_PreviewPicDownloadedByWebFileID(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId, int32_t code) = 0;  // 6
  // Writes the JID into an output, while GetMyJid of IMSGContactCacheHelper returns it by value
  // and has no argument. A class that implements both interfaces needs two functions, as one does
  // not override the other.
  virtual int32_t GetMyJid(Jvt::CStringW& outJid) = 0;  // 7
  virtual int32_t FS_UploadFile(const SendMessageParam_s& upload, Jvt::CStringW& outRequestId) = 0;  // 8
  virtual int32_t FS_DownloadFile(const DownloadFileParam_s& download, Jvt::CStringW& outRequestId) = 0;  // 9
  virtual int32_t FS_DownloadPicPreview(const DownloadFileParam_s& download, Jvt::CStringW& outRequestId) = 0;  // 10
  virtual int32_t FS_DownloadPreviewByID(const Jvt::CStringW& fileId, const Jvt::CStringW& targetPath, Jvt::CStringW& outRequestId) = 0;  // 11
  // Takes the same record as FS_UploadFile, so the record type alone does not show whether a new
  // file or a new version of a file is meant.
  virtual int32_t FS_UploadNewVersion(const SendMessageParam_s& upload, Jvt::CStringW& outRequestId) = 0;  // 12
  virtual int32_t FS_DownloadAttachment(const Jvt::CStringW& fileId, const Jvt::CStringW& targetPath, Jvt::CStringW& outRequestId) = 0;  // 13
  // Has the same arguments as RequestPublicDownloadLink of IFileIntegrationSink, where the 64-bit
  // value is given as 0.
  virtual int32_t FS_GetPublicDownloadLink(const Jvt::CStringW& sessionId, const Jvt::CStringW& fileId, int64_t expiry, Jvt::CStringW& outRequestId) = 0;  // 14
  // The preview is raw bytes in a vector, so zero bytes are kept and the size comes from the
  // vector. It must not be passed through a text type on the way.
  virtual void FS_StoreDecodedPreview(const std::vector<uint8_t>& previewBytes, IOrvaMessage* message, const Jvt::CStringW& text) = 0;  // 15
  // The attachment list is an output although its name does not say so. The caller owns the
  // vector.
  virtual int32_t MakeExtFileAttachments(const IntegrationFileInfo& info, std::vector<StringTriple_s>& attachments) = 0;  // 16

 protected:
  ~IMMAutoRequestSink() = default;
};

// The services that buddy search and public-room search borrow from the messenger: avatar
// downloads, the group mode, room queries and joining.
class IMessengerSearchUtil {
 public:
  virtual bool NeedDownloadSearchAvatar(const Jvt::CStringW& jid, const Jvt::CStringW& pictureUrl) = 0;  // 0
  // The picture address is first and the JID second, the reverse of NeedDownloadSearchAvatar,
  // which is the natural question to ask just before. All three arguments are texts, so repeating
  // the order of the first call compiles and requests a JID as an address.
  virtual int32_t DownloadSearchAvatar(const Jvt::CStringW& pictureUrl, const Jvt::CStringW& jid, Jvt::CStringW& outRequestId) = 0;  // 1
  virtual int32_t GetBuddyGroupMode() = 0;  // 2
  // Rooms come in pages of the size asked for. The token HandlePublicRoomList delivers with one
  // page goes in here as the continuation of the next, together with the same key, and the request
  // id ties the page to its query.
  virtual bool QueryPublicRooms(int32_t pageSize, const Jvt::CStringW& key, const Jvt::CStringW& continuation, Jvt::CStringW& outRequestId) = 0;  // 3
  // Only starts the joining. The group-chat sink's Confirm_JoinPublicRoom later reports the room
  // and an error number.
  virtual int32_t JoinPublicRoom(const Jvt::CStringW& roomId) = 0;  // 4

 protected:
  ~IMessengerSearchUtil() = default;
};

// Receives the progress and the timeouts of four kinds of transfer, told apart by their keys: a
// message's file by session and message, a download by address and an upload to the file list by
// request id, and a download by web file by request id and file id. There are four progress slots
// but five timeouts, because for message files uploads and downloads time out separately.
class IProgressEnumDelegate {
 public:
  // The speed is in bits and not in bytes per second: 8000000 means 1000000 bytes each second.
  // Divide by 8 before comparing it with the completed amount or showing it as a byte rate.
  virtual void OnProgress(const SessionMessageKey_s& key, double ratio, int64_t complete, int64_t bitsPerSecond) = 0;  // 0
  virtual void OnDownloadByUrlProgress(const Jvt::CStringW& requestId, double ratio, int64_t complete, int64_t bitsPerSecond) = 0;  // 1
  virtual void DownloadByFileID_OnProgress(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, double ratio, int64_t complete, int64_t bitsPerSecond) = 0;  // 2
  virtual void UploadToMyFileList_OnProgress(const Jvt::CStringW& requestId, double ratio, int64_t complete, int64_t bitsPerSecond) = 0;  // 3
  virtual void OnDownloadTimeOut(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId) = 0;  // 4
  // The overload for a message's file. It is chosen by its single key argument, while the slot
  // before it, for web files, takes two texts.
  virtual void OnDownloadTimeOut(const SessionMessageKey_s& key) = 0;  // 5
  virtual void OnUploadTimeOut(const SessionMessageKey_s& key) = 0;  // 6
  virtual void UploadToMyFileList_TimeOut(const Jvt::CStringW& requestId) = 0;  // 7
  virtual void OnDownloadByUrlTimeOut(const Jvt::CStringW& requestId) = 0;  // 8

 protected:
  ~IProgressEnumDelegate() = default;
};

// A session's read time as the read-state manager reports it: `value` is the unread count in
// lists and the "initial" flag in single updates.
struct SessionReadTime_s {
  Jvt::CStringW sessionId;
  int64_t readTime = 0;  // ms of server time
  // Read it only with the source in mind: 3 in a list means three unread messages, while in a
  // single update 1 marks the initial report. A record moved from one path to the other would give
  // a flag as a count.
  int32_t value = 0;
};

// The read-state manager reports through this table. It turns its own keys into session ids,
// announces single read times, and gives the list of sessions that have unread messages. The
// messenger can match both reports to its sessions by the session id.
class IReadStateSink {
 public:
  // The first argument is the only way back, since the function returns nothing. An implementation
  // must set it on every path, or the caller reads whatever it held before.
  virtual void OnSessionReadedTimeUpdated(int32_t& outFound, const Jvt::CStringW& sessionId, int64_t readTime, int32_t initial) = 0;  // 0
  // The key need not be a session id itself, which is why it has to be translated. Use the output
  // only when the answer is true.
  virtual bool FindRealSessionID(const Jvt::CStringW& key, Jvt::CStringW& outSessionId) = 0;  // 1
  // The count of each session is in the value field of its record; the separate initial argument
  // applies to the whole list.
  virtual void SessionsHaveUnreadMessages(const std::vector<SessionReadTime_s>& sessions, int32_t initial) = 0;  // 2

 protected:
  ~IReadStateSink() = default;
};

class ICancelRequestDelegate {
 public:
  // The request is named by its text id alone, so the caller does not have to know what kind of
  // work it was. The reason is a plain number for the receiver.
  virtual int32_t CancelRequest(const Jvt::CStringW& requestId, int32_t reason) = 0;  // 0

 protected:
  ~ICancelRequestDelegate() = default;
};

// What the end-to-end part needs from the messenger. The first three slots lend it the buddies,
// the database and the web service; the others send its actions, report session states and
// arriving keys, and ask who belongs to a session. The lent objects come as plain pointers without
// any transfer of ownership.
class IMessengerE2ESink {
 public:
  virtual IOrvaBuddyContainer* E2E_GetBuddyContainer() = 0;  // 0
  virtual IMessengerE2EDBAPI* E2E_GetDBAPI() = 0;  // 1
  virtual KV_webservice::IKVWebServiceRequestRunner* E2E_GetWebService() = 0;  // 2
  virtual int32_t E2E_SendAction(const Jvt::CStringW& receiverJid, const tqn_xmpp::MessageBodyData& action, Jvt::CStringW& outStanzaId) = 0;  // 3
  // The four arguments are those of Indicate_E2ESessionStateUpdated, in the same order, so the
  // state numbers explained there apply: 1 under way, 2 failed, 3 key established.
  virtual void E2E_SessionStateUpdated(const Jvt::CStringW& sessionId, const Jvt::CStringW& threadId, int32_t state, int32_t error) = 0;  // 4
  virtual void E2E_OnKeyArrived(const Jvt::CStringW& keyId, const Jvt::CStringW& threadId, int32_t error) = 0;  // 5
  virtual int32_t E2E_AckMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& peerJid, int32_t result) = 0;  // 6
  virtual int32_t E2E_InvitationAccepted(const Jvt::CStringW& sessionId) = 0;  // 7
  virtual int32_t E2E_DoSignCert(const Jvt::CStringW& arg1, const Jvt::CStringW& arg2) = 0;  // 8
  virtual void E2E_RequestKeysForPendingMessages() = 0;  // 9
  // Success is first, then session, then key. The next slot puts the key first and the session
  // third, so the ids must not be copied from one call to the other by position. Both are texts,
  // and the compiler accepts them either way.
  virtual void E2Ev2_KeyBindingReturn(int32_t success, const Jvt::CStringW& sessionId, const Jvt::CStringW& keyId) = 0;  // 10
  // A missing receiver is reported apart from the success flag because the two cases lead to
  // different message states: 11 for a key fetch that failed or timed out and 13 for a key request
  // that reached no device.
  virtual int32_t E2Ev2_KeyResponsed(const Jvt::CStringW& keyId, int32_t success, const Jvt::CStringW& sessionId, int32_t noReceiver) = 0;  // 11
  // Fills a set, so a member who is found in more than one way is addressed once.
  virtual void E2E_GetSessionMembers(const Jvt::CStringW& sessionId, std::set<Jvt::CStringW>& outJids) = 0;  // 12
  virtual int32_t E2Ev2_FindMessageSenderForPendingKey(const Jvt::CStringW& keyId, Jvt::CStringW& outSenders) = 0;  // 13
  // The list is held as one text and not as a container. Entry and list are both texts and
  // neighbours, so an exchange compiles and merges the list into the entry.
  virtual int32_t E2E_MergeListEntry(Jvt::CStringW& outList, const Jvt::CStringW& entry, const Jvt::CStringW& list) = 0;  // 14
  virtual int32_t E2E_GetCertLifetime() = 0;  // 15
  virtual int32_t E2E_GetSessionKeyLifetime() = 0;  // 16
  virtual int32_t E2E_HasXMSSecret() = 0;  // 17

 protected:
  ~IMessengerE2ESink() = default;
};

// A small set of questions a message can ask of the messenger, reached through GetMsgContext of
// the session sink. It spares message code the large messenger table.
class IOrvaMsgContext {
 public:
  // 1 when the profile option 0x10000000 is on (GetProfileOption10000000 answers 2), else 0.
  virtual int32_t MsgContext_Slot00() = 0;  // 0
  // Answers 0 and keeps its place, so HasSubscribeRequestFrom stays at position 2.
  virtual int32_t MsgContext_Slot01() { return 0; }  // 1
  virtual int32_t HasSubscribeRequestFrom(const Jvt::CStringW& jid) = 0;  // 2

 protected:
  ~IOrvaMsgContext() = default;
};

// The contact cache decides whose presence to ask for; this helper carries out the decision and
// answers questions about the buddy, the organisation and stored options. Presence requests exist
// in two generations: slots 1 and 2 are the first and slots 11 and 12, with the TPV2 reports from
// 13 to 16, the second.
class IMSGContactCacheHelper {
 public:
  virtual bool NeedSubPresence(const Jvt::CStringW& jid) = 0;  // 0
  // Slots 1, 2, 11 and 12 send the contact cache's temporary-presence requests through the
  // XMPP client (4 while the connection is not good).
  virtual int32_t SendTmpPresenceRequest(const TmpPresenceReq_s& request, Jvt::CStringW& outRequestId) = 0;  // 1
  virtual int32_t SendBuddiesPresenceQuery(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outRequestId) = 0;  // 2
  virtual int32_t GetBuddyStaticFriendshipInfo(const Jvt::CStringW& jid, orva_data::FriendshipInfo_s& outInfo) = 0;  // 3
  virtual int64_t GetClientFeatures() = 0;  // 4
  virtual int32_t DoRefreshPresenceSyncStatusInGroup(int32_t groupType, int32_t status) = 0;  // 5
  virtual bool IsInOtherContacts(const Jvt::CStringW& jid) = 0;  // 6
  virtual bool IsNotSameOrg(const Jvt::CStringW& jid) = 0;  // 7
  virtual bool IsWebTPV2Enabled() = 0;  // 8
  virtual bool GetDBTPV2Option(int64_t& outOption) = 0;  // 9
  // Despite its name it takes a 64-bit word of options and not a yes or no, the same width that
  // GetDBTPV2Option reads. A caller that wants to change one option must pass the other bits as
  // well.
  virtual int32_t DoSetDBIsTPV2Enable(int64_t options) = 0;  // 10
  virtual int32_t SendTPV2ContactsPresenceQuery(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outRequestId) = 0;  // 11
  // Takes the same request record as SendTmpPresenceRequest, so only the choice of slot decides
  // which generation of the protocol is used.
  virtual int32_t SendTPV2PresenceRequest(const TmpPresenceReq_s& request, Jvt::CStringW& outRequestId) = 0;  // 12
  virtual int32_t On_TPV2_GetSubscribedPresenceList(const TPV2PresenceRsp_s& response) = 0;  // 13
  virtual void On_TPV2_PresenceSubscribed(const std::vector<Jvt::CStringW>& jids) = 0;  // 14
  // The JIDs and the expire type are exactly what Indicate_SubPresenceStatus takes, so the pair
  // can be handed on as it is.
  virtual void On_TPV2_SubPresenceStatusHandle(const std::vector<Jvt::CStringW>& jids, int32_t expireType) = 0;  // 15
  // Two integer flags of different meaning follow the list. Exchanging them compiles and would
  // turn a report of synced buddies into a request to reset.
  virtual void On_TPV2_UpdatePresenceSyncStatus(const std::vector<Jvt::CStringW>& jids, int32_t resetAll, int32_t backEndSynced) = 0;  // 16
  virtual Jvt::CStringW GetMyJid() = 0;  // 17
  virtual int32_t CheckBuddyState(const Jvt::CStringW& jid) = 0;  // 18
  virtual int32_t OnTmpSubListChanged(const orva_data::TmpPresenceChange_s& change) = 0;  // 19
  // New and buffered are separate flags at the end, so an entry can be both. The friendship record
  // is a const reference and must be copied if it is kept.
  virtual int32_t OnContactCacheEntryChanged(const Jvt::CStringW& jid, const orva_data::FriendshipInfo_s& info, int32_t isNew, int32_t buffered) = 0;  // 20

 protected:
  ~IMSGContactCacheHelper() = default;
};

// Connects the history sync with the server and the database. A request is sent under an id and
// later completed by the confirm slot with that id, while the four block slots keep the record of
// stored history stretches for each session. Adding, changing and deleting blocks are separate
// calls with answers of their own, and the interface has no means to join them, so a failure
// between two calls leaves the stored blocks half changed.
class IOrvaMSGDataSyncSink {
 public:
  // An error code: 0 sent, 10 when XMPP is not ready.
  virtual int32_t SendHistoryRequest(const HistoryRequest_s& request, Jvt::CStringW& outRequestId) = 0;  // 0
  // The request is complete: exactly one of `item` (what was asked) and `result` (what the
  // server reported) is given.
  virtual void HistoryMessage_ConfirmReqComplete(const Jvt::CStringW& requestId, const HistoryRequestItem_s* item,
                                                 const HistoryResultItem_s* result, int32_t xmppError,
                                                 int32_t count) = 0;  // 1
  virtual int32_t QueryHistoryBlocks(const Jvt::CStringW& sessionId, std::vector<orva_data::HistoryBlock_s>& outBlocks) = 0;  // 2
  virtual int32_t DeleteHistoryBlocks(const Jvt::CStringW& sessionId, const std::vector<orva_data::HistoryBlock_s>& blocks) = 0;  // 3
  // The stored block's id (> 0; the database numbers its rows), 0 on failure.
  virtual int32_t AddHistoryBlock(const Jvt::CStringW& sessionId, const orva_data::HistoryBlock_s& block) = 0;  // 4
  // Takes the same record as AddHistoryBlock but answers in its own way: the positive row number
  // is promised only by the adding slot, so do not read this answer as an id.
  virtual int32_t UpdateHistoryBlock(const Jvt::CStringW& sessionId, const orva_data::HistoryBlock_s& block) = 0;  // 5

 protected:
  ~IOrvaMSGDataSyncSink() = default;
};

// The group-chat manager reports here, and the messenger tells the user interface. The results
// correspond to its slots: 3 to 175, 4 to 177, 7 to 180, 8 to 176, 9 to 181, 10 to 182, 11 to 183,
// 12 to 184, 13 to 185 and 14 to 186. Apart from slot 3 the argument lists are equal, so a changed
// record or argument has to be changed in both tables.
class IMUCSink {
 public:
  virtual void OnGroupMembersReady(const Jvt::CStringW& groupJid) = 0;  // 0
  virtual void OnGroupListItemReady(const Jvt::CStringW& groupJid) = 0;  // 1
  virtual bool GetMyselfMemberInfo(GroupMemberInfo_s& outMyself) = 0;  // 2
  // Carries one more value than the user interface's function of the same name, which takes the
  // record alone. What the e2e argument says must therefore be used before the result is passed
  // on.
  virtual void NotifyMakeGroupResult(const GroupActionInfo_s& info, int32_t e2e) = 0;  // 3
  // Leaving a group and destroying it are different results: this one has no group name, while
  // NotifyDestroyGroupResult carries the name as well. My own JID stands before the group id in
  // both, and an exchange of the two compiles.
  virtual void NotifyQuitGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId, const Jvt::Time& time) = 0;  // 4
  // Two group events the group-chat manager never raises (one value, then ten values), passed
  // to the user interface as they come; their arguments are open until a caller needs them.
  virtual void MUCSink_Slot05() = 0;  // 5
  virtual void MUCSink_Slot06() = 0;  // 6
  virtual void NotifyGroupPropertyChanged(int32_t code, const GroupEditInfo_s& info) = 0;  // 7
  virtual void NotifyInviteResult(const GroupActionInfo_s& info) = 0;  // 8
  virtual void NotifyRemoveResult(const GroupActionInfo_s& info) = 0;  // 9
  // No result code and no JID of mine, because here the owner acted and not this user. The name
  // comes along so that it can still be shown once the group is gone.
  virtual void OnGroupDestroyedByOwner(const Jvt::CStringW& groupId, const Jvt::CStringW& name, const Jvt::Time& time) = 0;  // 10
  virtual void NotifyDestroyGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId, const Jvt::CStringW& name, const Jvt::Time& time) = 0;  // 11
  virtual void NotifyAdminsAssigned(const GroupActionInfo_s& info) = 0;  // 12
  virtual void OnGroupChatHistorySent(const Jvt::CStringW& groupId) = 0;  // 13
  virtual void OnGroupListChanged() = 0;  // 14
  virtual void OnGroupMemberAccountRemoved(const Jvt::CStringW& groupId, const Jvt::CStringW& jid) = 0;  // 15
  virtual void OnGroupMessageFailed(const Jvt::CStringW& groupId, const Jvt::CStringW& messageId, int32_t error) = 0;  // 16
  virtual void Confirm_JoinPublicRoom(const Jvt::CStringW& roomJid, int32_t error) = 0;  // 17
  // Output first and input second, the reverse of IOrvaMessenger's SendMessage. The record types
  // differ, so the compiler reports a wrong order.
  virtual int32_t SendMessageInput(SendMessageResult_s& output, const SendFileParam_s& input) = 0;  // 18
  virtual int32_t HistoryMessage_ClearMessage(const Jvt::CStringW& sessionId) = 0;  // 19
  virtual void OnGroupSessionRemoved(const Jvt::CStringW& groupId) = 0;  // 20
  virtual void RefreshGroupChats() = 0;  // 21
  virtual void OnGroupListReady() = 0;  // 22
  // 1 chat enabled, 2 the account's policy disables chat.
  virtual int32_t GetIMChatState() = 0;  // 23
  virtual void AddGroupToPendingSync(const Jvt::CStringW& groupJid) = 0;  // 24
  virtual void AddToPendingSyncGroupInfoList(const Jvt::CStringW& groupJid, int32_t type) = 0;  // 25

 protected:
  ~IMUCSink() = default;
};

// File operations on web files for parts that show or manage them. Unlike the sinks with protected
// destructors it has a public virtual one, so an object may be deleted through this type and the
// destructor comes before the operations. Most slots start a request and hand out its id; the
// outcome is reported elsewhere.
class FileContentOperator {
 public:
  virtual ~FileContentOperator() = default;  // 0
  virtual int32_t GetAccountOption0200() = 0;  // 1
  virtual bool FileOP_UploadFile(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) = 0;  // 2
  // Needs both the upload's request id and the web file id. Both are texts, so their order is not
  // checked by the compiler.
  virtual int32_t FileOP_CancelUploadFile(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId) = 0;  // 3
  virtual int32_t FT_DownloadByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& savePath, Jvt::CStringW& outRequestId) = 0;  // 4
  // The preview download of a picture web file.
  virtual int32_t FileContentOperator_Slot05(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) = 0;  // 5
  virtual int32_t FileOP_DeleteFile(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) = 0;  // 6
  virtual bool FileOP_ForwardFileMsg(const Jvt::CStringW& sourceSessionId, const Jvt::CStringW& sourceMessageId, const Jvt::CStringW& targetSessionId, Jvt::CStringW& outMessageId) = 0;  // 7
  // Forwards a file known by its web file id; the overload before it starts from a message, named
  // by session and message. The number of arguments chooses: four there, three here.
  virtual bool FileOP_ForwardFileMsg(const Jvt::CStringW& webFileId, const Jvt::CStringW& targetSessionId, Jvt::CStringW& outMessageId) = 0;  // 8
  // One call takes the file out of several sessions, and one request id stands for all of them.
  virtual bool FileOP_UnshareFile(const Jvt::CStringW& webFileId, const std::vector<Jvt::CStringW>& sessionIds, Jvt::CStringW& outRequestId) = 0;  // 9
  // The output is an integer, not a text request id as in the neighbouring slots. A success is
  // announced by NotifyWebFileRenamed, which names the file and carries no request.
  virtual bool FileOP_RenameFileByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& newName, int32_t& outValue) = 0;  // 10
};

// The sync of web-file information drives its work through this table: it starts a request, and
// the answer is then handed over either as files with a next time or as an error. The request
// record is passed back both times, so an implementation can see its kind without keeping a list
// of its own. The last four slots keep the links between files and sessions.
class FileInfoSyncDataSink {
 public:
  virtual ~FileInfoSyncDataSink() = default;  // 0
  virtual int32_t FileInfo_DoRequest(const FileInfoRequest_s& request, Jvt::CStringW& outRequestId) = 0;  // 1
  // Carries the failed request itself and not just its id, so the user interface's report for that
  // kind of list can be filled from it.
  virtual void FileInfo_ResponseError(const FileInfoRequest_s& request, int32_t error) = 0;  // 2
  // The files of a successful list answer and the answer's next time; the answer is passed
  // back to the caller.
  virtual int32_t FileInfo_ProcessResponse(const FileInfoRequest_s& request, const std::vector<FileInfo>& files, int64_t nextTime) = 0;  // 3
  // The four following pass to the messenger database's web-file links (add, delete, query,
  // delete all), 0 without a database.
  virtual int32_t FileInfoSyncSink_Slot04(const Jvt::CStringW& webFileId, const Jvt::CStringW& sessionId) = 0;  // 4
  virtual int32_t FileInfoSyncSink_Slot05(const Jvt::CStringW& webFileId, const Jvt::CStringW& sessionId) = 0;  // 5
  // The output is a pointer here, while the outputs around it are references. A null can therefore
  // be passed, and an implementation must check before it writes.
  virtual int32_t FileInfoSyncSink_Slot06(const Jvt::CStringW& webFileId, std::vector<Jvt::CStringW>* outSessions) = 0;  // 6
  virtual int32_t FileInfoSyncSink_Slot07(const Jvt::CStringW& webFileId, int32_t reserved) = 0;  // 7
};

// Starts a search over the personal files or over all files. Both slots take the same input record
// and hand out a request id, so the caller has to remember which kind of search an id belongs to.
class FileContentWebSearcher {
 public:
  virtual ~FileContentWebSearcher() = default;  // 0
  virtual int32_t FileSearch_DoRequestSearchPersonal(const FileSearchInput_s& input, Jvt::CStringW& outRequestId) = 0;  // 1
  virtual int32_t FileSearch_DoRequesetSearchAll(const FileSearchInput_s& input, Jvt::CStringW& outRequestId) = 0;  // 2
};

// What the sticker manager needs from the messenger: the JID, sharing, making and discarding
// private stickers, and file transfers. It can be deleted through this type because its destructor
// is public and virtual.
class StickerOperationDelegate {
 public:
  virtual ~StickerOperationDelegate() = default;  // 0
  virtual int32_t StickerDelegate_Slot01(Jvt::CStringW& outJid) = 0;  // 1
  virtual int32_t FileOP_ShareFile(const StickerItem_s& sticker, const Jvt::CStringW& receiver, Jvt::CStringW& outMessageId) = 0;  // 2
  // Does in one call what is otherwise an upload followed by MakePrivateSticker, which needs the
  // id of a file already on the server. The request id is also the kind of key CancelStickerUpload
  // takes.
  virtual int32_t UploadAndMakePrivateSticker(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) = 0;  // 3
  virtual int32_t MakePrivateSticker(const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId) = 0;  // 4
  virtual int32_t DiscardPrivateSticker(const StickerItem_s& sticker, Jvt::CStringW& outRequestId) = 0;  // 5
  // Downloads the sticker file, or its preview.
  virtual int32_t DownloadStickerFile(const StickerItem_s& sticker, const Jvt::CStringW& savePath, int32_t preview, Jvt::CStringW& outRequestId) = 0;  // 6
  virtual int32_t CancelStickerUpload(const Jvt::CStringW& requestId) = 0;  // 7
};

class SearchFileMgrDelegate {
 public:
  virtual ~SearchFileMgrDelegate() = default;  // 0
  // Receives the found file as a const pointer, so the record stays the caller's and cannot be
  // changed here. Code that reads its fields needs the web-service module's definition.
  virtual int32_t StoreFileInfoForSearchFile(const KV_webservice::SearchedWebFile* webFile) = 0;  // 1
};

// The personal-group manager's way out. Slot 1 carries the answer to a request that was made here,
// slot 2 a change the server pushed, and the user interface has one slot for each, 172 and 173.
// Keeping them apart matters because a pushed change has no waiting request to match.
class IPersonalGroupSink {
 public:
  // A hook with one argument that the personal-group manager never calls.
  virtual void PersonalGroupSink_Slot00() { }  // 0
  virtual void OnPersonalGroupResult(const PersonalGroupResult_s& result) = 0;  // 1
  virtual void OnPersonalGroupNotify(const PersonalGroupNotify_s& notify) = 0;  // 2
  virtual int32_t RequestBuddyVCard(const Jvt::CStringW& jid, int32_t flag) = 0;  // 3
  virtual void OnPersonalGroupCreated(const Jvt::CStringW& groupId) = 0;  // 4

 protected:
  ~IPersonalGroupSink() = default;
};

// Leads a save into a cloud drive from start to end. The messenger's
// RequestOpenUrlForIntegrationSave needs a public link, which slot 0 requests; with the link the
// page address goes out through slot 1, and the drive's own answer through slot 2. The integration
// request accompanies the address, so the receiver knows which file and drive it is for.
class IFileIntegrationSink {
 public:
  // Starts the web request for a public download link of a web file (the 64-bit value is 0);
  // the answer reaches the cloud-drive manager's ResponseForGetPublicDownloadLink.
  virtual bool RequestPublicDownloadLink(const Jvt::CStringW& sessionId, const Jvt::CStringW& fileId, int64_t value, Jvt::CStringW& outRequestId) = 0;  // 0
  // The user interface's two cloud-drive events: the save page to open (or result 3 and no
  // address), and the drive's answer.
  virtual void OnOpenUrlForIntegration(const Jvt::CStringW& requestId, const IntegrationRequest& request, const Jvt::CStringW& url, int32_t result) = 0;  // 1
  virtual void OnIntegrationSaveResult(const Jvt::CStringW& requestId, const IntegrationSaveResult& result) = 0;  // 2
  virtual void FileIntegrationSink_Slot03() { }  // 3

 protected:
  ~IFileIntegrationSink() = default;
};

// The host's callback table, given through SetMsgUI. The messenger calls only the named slots
// and those listed by number; every slot has an empty default so a host implements what it uses.
class IOrvaMessengerUI {
 public:
  // The empty bodies have a price: an override whose arguments differ in the slightest is a new
  // function, and the messenger goes on calling the empty one without any message. Mark each
  // override in a host with the override keyword so that the compiler checks it. The casts to void
  // in the bodies below only silence warnings about unused arguments.
  virtual void UI_Slot000() {}  // 0
  virtual void Indicate_ConnectStarting() {}  // 1
  virtual void UI_Slot002(int32_t error) { (void)error; }  // 2
  virtual void UI_Slot003() {}  // 3
  virtual void Indicate_DataReady() {}  // 4
  virtual void UI_Slot005() {}  // 5
  virtual void UI_Slot006(const Jvt::CStringW& jid) { (void)jid; }  // 6
  virtual void UI_Slot007(const Jvt::CStringW& jid, int32_t result) { (void)jid; (void)result; }  // 7
  virtual void Indicate_OnlineBuddiesPresence(const std::vector<Jvt::CStringW>& jids) { (void)jids; }  // 8
  virtual void Indicate_BuddyGroupsRemoved(const std::vector<Jvt::CStringW>& groupIds) { (void)groupIds; }  // 9
  virtual void NotifyBuddyPresenceChanged(const Jvt::CStringW& jid) { (void)jid; }  // 10
  virtual void UI_Slot011(const Jvt::CStringW& groupKey) { (void)groupKey; }  // 11
  virtual void UI_Slot012(const Jvt::CStringW& groupKey) { (void)groupKey; }  // 12
  // Slots 13, 14 and 15 have one signature, a group key and a list of JIDs. What happened to the
  // buddies is told by the slot alone, so a host that mixes them up compiles and shows the wrong
  // change.
  virtual void UI_Slot013(const Jvt::CStringW& groupKey, const std::vector<Jvt::CStringW>& jids) { (void)groupKey; (void)jids; }  // 13
  virtual void UI_Slot014(const Jvt::CStringW& groupKey, const std::vector<Jvt::CStringW>& jids) { (void)groupKey; (void)jids; }  // 14
  virtual void UI_Slot015(const Jvt::CStringW& groupKey, const std::vector<Jvt::CStringW>& jids) { (void)groupKey; (void)jids; }  // 15
  virtual void UI_Slot016(const std::vector<Jvt::CStringW>& changedGroups, int32_t finished) { (void)changedGroups; (void)finished; }  // 16
  virtual void UI_Slot017(const Jvt::CStringW& jid, const std::vector<Jvt::CStringW>& groupKeys) { (void)jid; (void)groupKeys; }  // 17
  virtual void UI_Slot018() {}  // 18
  virtual void UI_Slot019() {}  // 19
  virtual void UI_Slot020() {}  // 20
  virtual void UI_Slot021() {}  // 21
  // Brings the list of JIDs with their common expire type, as On_TPV2_SubPresenceStatusHandle of
  // the contact-cache helper receives them.
  virtual void Indicate_SubPresenceStatus(const std::vector<Jvt::CStringW>& jids, int32_t expireType) { (void)jids; (void)expireType; }  // 22
  virtual void UI_Slot023() {}  // 23
  virtual void UI_Slot024(const Jvt::CStringW& jid, int32_t value) { (void)jid; (void)value; }  // 24
  virtual void UI_Slot025(const Jvt::CStringW& key, int32_t value) { (void)key; (void)value; }  // 25
  virtual void UI_Slot026(const Jvt::CStringW& key, int32_t value) { (void)key; (void)value; }  // 26
  virtual void UI_Slot027() {}  // 27
  virtual void UI_Slot028(const Jvt::CStringW& text) { (void)text; }  // 28
  virtual void UI_Slot029(const Jvt::CStringW& eMail, int32_t result) { (void)eMail; (void)result; }  // 29
  virtual void UI_Slot030(const Jvt::CStringW& jid, const Jvt::CStringW& requestText) { (void)jid; (void)requestText; }  // 30
  virtual void UI_Slot031(const Jvt::CStringW& jid) { (void)jid; }  // 31
  virtual void UI_Slot032(const Jvt::CStringW& jid) { (void)jid; }  // 32
  virtual void UI_Slot033() {}  // 33
  virtual void NotifySubscriptionRequestsChanged(const Jvt::CStringW& jid) { (void)jid; }  // 34
  virtual void UI_Slot035(const Jvt::CStringW& jid, int32_t flag) { (void)jid; (void)flag; }  // 35
  virtual void UI_Slot036(const Jvt::CStringW& identifier, int32_t failed) { (void)identifier; (void)failed; }  // 36
  virtual void UI_Slot037() {}  // 37
  virtual void UI_Slot038() {}  // 38
  virtual void UI_Slot039() {}  // 39
  virtual void UI_Slot040() {}  // 40
  virtual void UI_Slot041() {}  // 41
  virtual void UI_Slot042() {}  // 42
  virtual void UI_Slot043() {}  // 43
  virtual void UI_Slot044() {}  // 44
  virtual void UI_Slot045() {}  // 45
  virtual void UI_Slot046() {}  // 46
  virtual void NotifyGroupInfoSynced(const Jvt::CStringW& groupId) { (void)groupId; }  // 47
  virtual void UI_Slot048() {}  // 48
  virtual void Indicate_SavedSessionsUpdated() {}  // 49
  virtual void Indicate_SessionListSorted() {}  // 50
  virtual void NotifyAtEventsChanged(const Jvt::CStringW& sessionId) { (void)sessionId; }  // 51
  virtual void NotifySessionUnreadCountReset(const Jvt::CStringW& sessionId) { (void)sessionId; }  // 52
  virtual void UI_Slot053() {}  // 53
  virtual void UI_Slot054() {}  // 54
  virtual void NotifySessionMessagesChanged(const Jvt::CStringW& sessionId) { (void)sessionId; }  // 55
  // The request id is narrow text here, as in slots 57 and 117, while most other callbacks bring
  // it as wide text. A host that keeps its ids in wide strings must convert before comparing, or
  // the result finds no request.
  virtual void UI_Slot056(const Jvt::CStringA& requestId, int32_t result, const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& list) { (void)requestId; (void)result; (void)sessionId; (void)list; }  // 56
  virtual void UI_Slot057(const Jvt::CStringA& requestId, int32_t result, const Jvt::CStringA& replyData) { (void)requestId; (void)result; (void)replyData; }  // 57
  virtual void UI_Slot058() {}  // 58
  virtual void UI_Slot059() {}  // 59
  virtual void UI_Slot060() {}  // 60
  virtual void UI_Slot061() {}  // 61
  virtual void NotifyUnreadCountReady(const std::vector<Jvt::CStringW>& sessionIds) { (void)sessionIds; }  // 62
  virtual void UI_Slot063() {}  // 63
  virtual void UI_Slot064() {}  // 64
  virtual void UI_Slot065() {}  // 65
  virtual void NotifyMyDevicePresenceChanged(const MyDeviceInfo_s& device) { (void)device; }  // 66
  // Brings the whole list, so a host can replace what it shows. The slot before it brings a single
  // device whose presence changed and must be merged into the list.
  virtual void Indicate_MyDevicesChanged(const std::vector<MyDeviceInfo_s>& devices) { (void)devices; }  // 67
  virtual void UI_Slot068() {}  // 68
  // Reports the state of one message by session and message id, the id the send operations handed
  // out. The two following slots have the same signature with a result in place of the state, so
  // their numbers must not be read with the same meaning.
  virtual void Indicate_MessageStateChanged(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t state) { (void)sessionId; (void)messageId; (void)state; }  // 69
  virtual void UI_Slot070(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t result) { (void)sessionId; (void)messageId; (void)result; }  // 70
  virtual void UI_Slot071(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t result) { (void)sessionId; (void)messageId; (void)result; }  // 71
  virtual void UI_Slot072() {}  // 72
  virtual void UI_Slot073(const Jvt::CStringW& sessionId) { (void)sessionId; }  // 73
  virtual void UI_Slot074() {}  // 74
  // The sender stands between session and message, so this argument list differs from most message
  // callbacks, where the message id comes second. All three are texts and the order is not
  // checked.
  virtual void Indicate_NewMessageReceived(const Jvt::CStringW& sessionId, const Jvt::CStringW& senderJid, const Jvt::CStringW& messageId) { (void)sessionId; (void)senderJid; (void)messageId; }  // 75
  virtual void UI_Slot076(const IMManagerNotice_s& notice, int32_t value) { (void)notice; (void)value; }  // 76
  virtual void UI_Slot077() {}  // 77
  virtual void Indicate_CallActionResponded(const CallActionIndication_s& action) { (void)action; }  // 78
  virtual void Indicate_OutGoingCallAction(const CallActionIndication_s& action) { (void)action; }  // 79
  virtual void UI_Slot080() {}  // 80
  virtual void UI_Slot081() {}  // 81
  virtual void OnSessionEvent(int32_t value1, int32_t value2, int32_t value3) { (void)value1; (void)value2; (void)value3; }  // 82
  virtual void UI_Slot083(const FileTransferParam_s& params, const SessionMessageKey_s& key, int32_t result) { (void)params; (void)key; (void)result; }  // 83
  // Slots 84 and 86 to 88 report progress, with the key of the transfer in front: session and
  // message here, request and file in 86, a request id in 87 and 88. The last two are alike, so
  // only the slot tells which kind of transfer moved. The speed is in bits per second in all four.
  virtual void UI_Slot084(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, double ratio, int64_t complete, int64_t bitsPerSecond) { (void)sessionId; (void)messageId; (void)ratio; (void)complete; (void)bitsPerSecond; }  // 84
  virtual void UI_Slot085() {}  // 85
  virtual void UI_Slot086(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, double ratio, int64_t complete, int64_t bitsPerSecond) { (void)requestId; (void)fileId; (void)ratio; (void)complete; (void)bitsPerSecond; }  // 86
  virtual void UI_Slot087(const Jvt::CStringW& requestId, double ratio, int64_t complete, int64_t bitsPerSecond) { (void)requestId; (void)ratio; (void)complete; (void)bitsPerSecond; }  // 87
  virtual void UI_Slot088(const Jvt::CStringW& requestId, double ratio, int64_t complete, int64_t bitsPerSecond) { (void)requestId; (void)ratio; (void)complete; (void)bitsPerSecond; }  // 88
  // Slots 89 to 93 are keyed as the timeouts of IProgressEnumDelegate are: twice a message's file,
  // once a request with a file, twice a request alone. A host that has drawn progress for a key
  // must end it here, because a timeout is reported through a slot of its own and not as a
  // progress value.
  virtual void UI_Slot089(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageKey) { (void)sessionId; (void)messageKey; }  // 89
  virtual void UI_Slot090(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageKey) { (void)sessionId; (void)messageKey; }  // 90
  virtual void UI_Slot091(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId) { (void)requestId; (void)fileId; }  // 91
  virtual void UI_Slot092(const Jvt::CStringW& requestId) { (void)requestId; }  // 92
  virtual void UI_Slot093(const Jvt::CStringW& requestId) { (void)requestId; }  // 93
  virtual void UI_Slot094(const Jvt::CStringW& requestId, int32_t result) { (void)requestId; (void)result; }  // 94
  virtual void UI_Slot095(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result) { (void)requestId; (void)fileId; (void)result; }  // 95
  virtual void UI_Slot096(const Jvt::CStringW& shareRequestId, const Jvt::CStringW& webFileId, const Jvt::CStringW& targetSessionId, const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t status) { (void)shareRequestId; (void)webFileId; (void)targetSessionId; (void)sessionId; (void)messageId; (void)status; }  // 96
  virtual void UI_Slot097(const Jvt::CStringW& shareRequestId, const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& secondKey, int32_t status) { (void)shareRequestId; (void)sessionId; (void)messageId; (void)secondKey; (void)status; }  // 97
  virtual void UI_Slot098() {}  // 98
  virtual void UI_Slot099(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId, int32_t result) { (void)requestId; (void)webFileId; (void)result; }  // 99
  virtual void UI_Slot100(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result) { (void)requestId; (void)fileId; (void)result; }  // 100
  virtual void UI_Slot101(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId, int32_t result) { (void)requestId; (void)webFileId; (void)result; }  // 101
  virtual void UI_Slot102() {}  // 102
  virtual void UI_Slot103() {}  // 103
  virtual void UI_Slot104() {}  // 104
  virtual void UI_Slot105() {}  // 105
  // The result comes first here and the request id second, while slots 95 and 99 to 101 put the
  // result last.
  virtual void UI_Slot106(int32_t result, const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, const Jvt::CStringW& fileName) { (void)result; (void)requestId; (void)fileId; (void)fileName; }  // 106
  virtual void NotifyWebFileRenamed(const Jvt::CStringW& fileId) { (void)fileId; }  // 107
  virtual void UI_Slot108() {}  // 108
  virtual void UI_Slot109() {}  // 109
  virtual void UI_Slot110(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) { (void)sessionId; (void)messageId; }  // 110
  virtual void NotifyFileAction(const FileActionInfo_s& info) { (void)info; }  // 111
  // A list of keys comes with one file, because the same web file can be in several messages, and
  // each of them has to be brought up to date.
  virtual void UI_Slot112(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result, const std::vector<SessionMessageKey_s>& keys) { (void)requestId; (void)fileId; (void)result; (void)keys; }  // 112
  virtual void UI_Slot113() {}  // 113
  virtual void UI_Slot114(const Jvt::CStringW& requestId, int32_t result, const std::vector<FileContentSearchResult_s>& results) { (void)requestId; (void)result; (void)results; }  // 114
  virtual void UI_Slot115(const Jvt::CStringW& requestId, int32_t result, const std::vector<ContentSearchResult_s>& results) { (void)requestId; (void)result; (void)results; }  // 115
  virtual void UI_Slot116() {}  // 116
  virtual void UI_Slot117(int32_t result, const Jvt::CStringA& requestId, const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& texts) { (void)result; (void)requestId; (void)sessionId; (void)texts; }  // 117
  virtual void UI_Slot118() {}  // 118
  virtual void Indicate_HistoryMessagesReady(const HistoryMessagesResult_s& result) { (void)result; }  // 119
  virtual void Indicate_SessionListUpdated() {}  // 120
  virtual void Indicate_SignatureSetResult(const Jvt::CStringW& requestId, int32_t result) { (void)requestId; (void)result; }  // 121
  virtual void UI_Slot122() {}  // 122
  virtual void UI_Slot123() {}  // 123
  virtual void UI_Slot124() {}  // 124
  virtual void Indicate_E2EAutoSignOff() {}  // 125
  virtual void UI_Slot126() {}  // 126
  virtual void UI_Slot127(const Jvt::CStringW& jid) { (void)jid; }  // 127
  virtual void UI_Slot128(const Jvt::CStringW& jid, int32_t status) { (void)jid; (void)status; }  // 128
  // The success flag is a separate argument, so the notice alone does not show whether the message
  // was really revoked. The edit result that follows is built in the same way.
  virtual void Indicate_RevokeMessageResult(const RevokeNotice_s& notice, int32_t success) { (void)notice; (void)success; }  // 129
  virtual void Indicate_EditMessageResult(const EditNotice_s& notice, int32_t success) { (void)notice; (void)success; }  // 130
  virtual void UI_Slot131() {}  // 131
  virtual void UI_Slot132() {}  // 132
  virtual void UI_Slot133() {}  // 133
  virtual void UI_Slot134() {}  // 134
  virtual void UI_Slot135(const UserProfileInfo_s& profile) { (void)profile; }  // 135
  virtual void UI_Slot136(const GiphyListResult_s& result) { (void)result; }  // 136
  // Has the same result record as the slot before it, so the record does not show which of the two
  // queries was answered.
  virtual void UI_Slot137(const GiphyListResult_s& result) { (void)result; }  // 137
  virtual void UI_Slot138(const GiphyDownloadResult_s& result) { (void)result; }  // 138
  virtual void UI_Slot139() {}  // 139
  virtual void UI_Slot140() {}  // 140
  virtual void UI_Slot141() {}  // 141
  virtual void UI_Slot142() {}  // 142
  virtual void UI_Slot143() {}  // 143
  virtual void NotifyChatUnavailable(const Jvt::CStringW& sessionId, int32_t reason) { (void)sessionId; (void)reason; }  // 144
  virtual void NotifyCallUnavailable(const CallUnavailable_s& info) { (void)info; }  // 145
  virtual void Indicate_StarSessionsChanged() {}  // 146
  virtual void UI_Slot147() {}  // 147
  virtual void UI_Slot148() {}  // 148
  virtual void UI_Slot149() {}  // 149
  virtual void UI_Slot150() {}  // 150
  virtual void UI_Slot151() {}  // 151
  virtual void NotifyBuddyAvailable(const Jvt::CStringW& jid, const Jvt::CStringW& resource) { (void)jid; (void)resource; }  // 152
  // An availability alert of the buddy was added (153) or removed (154).
  virtual void UI_Slot153(const Jvt::CStringW& jid, int32_t value) { (void)jid; (void)value; }  // 153
  virtual void UI_Slot154(const Jvt::CStringW& jid, int32_t value) { (void)jid; (void)value; }  // 154
  virtual void UI_Slot155(const Jvt::CStringW& contextText, const IntegrationFileInfo& info) { (void)contextText; (void)info; }  // 155
  virtual void UI_Slot156() {}  // 156
  virtual void UI_Slot157() {}  // 157
  virtual void UI_Slot158(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result) { (void)requestId; (void)fileId; (void)result; }  // 158
  // Server times of the messages marked unread, per session.
  virtual void NotifyMarkedUnreadMessages(const std::map<Jvt::CStringW, std::vector<int64_t>>& marked) { (void)marked; }  // 159
  virtual void NotifyUnreadChanged() {}  // 160
  // History older than `eraseTime` (server time, ms) left these sessions.
  virtual void NotifyOutdatedHistoryDeleted(const std::vector<Jvt::CStringW>& sessions, int64_t eraseTime) { (void)sessions; (void)eraseTime; }  // 161
  // A chat session's event for the user interface that carries no arguments.
  virtual void NotifyChatSessionEvent() {}  // 162
  // A history search without a waiting page ended: the service's code, the request, the
  // session (empty when the answer named none) and the messages (none: they are replayed).
  virtual void NotifyRawHistoryResult(int32_t result, const Jvt::CStringW& requestId, const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringA>& messages) { (void)result; (void)requestId; (void)sessionId; (void)messages; }  // 163
  // A history query of a page or of all sessions ended.
  virtual void NotifyHistorySyncResult(const HistorySyncResult_s& result) { (void)result; }  // 164
  // A history sync over the chat server was confirmed.
  virtual void NotifyHistoryConfirm(const Jvt::CStringW& requestId, const Jvt::CStringW& sessionId, int32_t xmppError, int32_t count) { (void)requestId; (void)sessionId; (void)xmppError; (void)count; }  // 165
  // A marked-unread context query brought nothing back for the session.
  virtual void NotifyMarkUnreadContextResult(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& messageIds) { (void)requestId; (void)result; (void)sessionId; (void)messageIds; }  // 166
  // The group list, and the recent chats, arrived after sign-on.
  virtual void Indicate_GroupListReady() {}  // 167
  virtual void Indicate_RecentChatReady() {}  // 168
  // My devices were listed (the request the device list manager sent).
  virtual void NotifyGetDevicesResult(const Jvt::CStringW& requestId, int32_t result) { (void)requestId; (void)result; }  // 169
  // A device was signed out (1) or not (0).
  virtual void NotifyKickoffDeviceResult(int32_t success, const MyDeviceInfo_s& device) { (void)success; (void)device; }  // 170
  // The buddies of the old favourites group were starred.
  virtual void Indicate_FavoritesMigrated() {}  // 171
  // The personal-group manager's answer to a request, and a change the server pushed.
  virtual void NotifyPersonalGroupResult(const PersonalGroupResult_s& result) { (void)result; }  // 172
  virtual void NotifyPersonalGroupNotify(const PersonalGroupNotify_s& notify) { (void)notify; }  // 173
  // A buddy was put into a buddy group (JID, 0, the group's id).
  virtual void NotifyBuddyAddedToBuddyGroup(const Jvt::CStringW& jid, int32_t value, const Jvt::CStringW& groupId) { (void)jid; (void)value; (void)groupId; }  // 174
  // A group I asked for was made (or refused: the record's code).
  virtual void NotifyMakeGroupResult(const GroupActionInfo_s& info) { (void)info; }  // 175
  // Members were invited into a group (the record's code, members and refusals).
  virtual void NotifyMemberChangeResult(const GroupActionInfo_s& info) { (void)info; }  // 176
  // The group-chat manager's results and events, as it reports them: my quit, the two events it
  // does not raise yet, a name or option change, members removed, a group its owner destroyed,
  // my destroy (or a group dropped as not acceptable), admins assigned, the one-to-one history
  // sent into a new group, a group session gone from the list.
  virtual void NotifyQuitGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId, const Jvt::Time& time) { (void)code; (void)myJid; (void)groupId; (void)time; }  // 177
  virtual void NotifyGroupEvent05() {}  // 178
  virtual void NotifyGroupEvent06() {}  // 179
  virtual void NotifyGroupPropertyChanged(int32_t code, const GroupEditInfo_s& info) { (void)code; (void)info; }  // 180
  virtual void NotifyRemoveResult(const GroupActionInfo_s& info) { (void)info; }  // 181
  virtual void NotifyGroupDestroyedByOwner(const Jvt::CStringW& groupId, const Jvt::CStringW& name, const Jvt::Time& time) { (void)groupId; (void)name; (void)time; }  // 182
  virtual void NotifyDestroyGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId, const Jvt::CStringW& name, const Jvt::Time& time) { (void)code; (void)myJid; (void)groupId; (void)name; (void)time; }  // 183
  virtual void NotifyAdminsAssigned(const GroupActionInfo_s& info) { (void)info; }  // 184
  virtual void NotifyGroupChatHistorySent(const Jvt::CStringW& groupId) { (void)groupId; }  // 185
  virtual void NotifyGroupListChanged() {}  // 186
  // An encrypted session's state changed (1 key exchange under way, 2 failed, 3 key
  // established), with the thread and the error the end-to-end context gave.
  virtual void Indicate_E2ESessionStateUpdated(const Jvt::CStringW& sessionId, const Jvt::CStringW& threadId, int32_t state, int32_t error) { (void)sessionId; (void)threadId; (void)state; (void)error; }  // 187
  // A received or sent encrypted message's state changed (3 decryption under way, 7 decrypted, 8
  // cannot be decrypted, 11 key fetch failed or timed out, 12 key binding failed, 13 the key
  // request reached no device, ...).
  virtual void Indicate_E2EMessageStateChanged(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t state) { (void)sessionId; (void)messageId; (void)state; }  // 188
  // A PBX action arrived (voicemail flag, unread count, operator, voicemail id).
  virtual void Indicate_PbxInfo(const PbxInfo_s& info) { (void)info; }  // 189
  // An add-on command was sent (1) or failed (0), by its XMPP id.
  virtual void Indicate_AddonCommandResult(const Jvt::CStringW& xmppId, int32_t sent) { (void)xmppId; (void)sent; }  // 190
  // A presence query was answered: the buddies whose presence came, and the asked JIDs that got
  // none (their presence was cleared); the second form for the query of the second generation.
  virtual void Indicate_ContactsPresenceAnswered(const std::vector<Jvt::CStringW>& updated, const std::vector<Jvt::CStringW>& unanswered) { (void)updated; (void)unanswered; }  // 191
  virtual void Indicate_TPV2ContactsPresenceAnswered(const std::vector<Jvt::CStringW>& updated, const std::vector<Jvt::CStringW>& unanswered) { (void)updated; (void)unanswered; }  // 192
  // The known buddies among the server's list of temporary subscriptions, and buddies whose
  // temporary subscription was just made.
  virtual void Indicate_TPV2SubscribedList(const std::vector<Jvt::CStringW>& jids) { (void)jids; }  // 193
  virtual void Indicate_TPV2PresenceSubscribed(const std::vector<Jvt::CStringW>& jids) { (void)jids; }  // 194
  // The blocked users were fetched from the server; users became blocked or unblocked.
  virtual void Indicate_BlockListRefreshed() {}  // 195
  // Carries only the users whose state changed, so a host adds them to the list it has. After
  // Indicate_BlockListRefreshed, which has no arguments, it must instead read the whole list
  // again.
  virtual void Indicate_UsersBlocked(const std::vector<Jvt::CStringW>& jids) { (void)jids; }  // 196
  virtual void Indicate_UsersUnblocked(const std::vector<Jvt::CStringW>& jids) { (void)jids; }  // 197
  // My presence as others see it changed (mode 0-4 and its sub-state; busy 2 carries the reason:
  // 1, 2, 4 a meeting or the calendar, 3 a telephone call).
  virtual void Indicate_MyPresenceChanged(int32_t presence, int32_t subState) { (void)presence; (void)subState; }  // 198
  // A page of the web file list arrived (error 0) or failed, for the file-info sync's kinds 0, 1
  // and 3: the request, the web file ids stored from the answer, the request's count and start
  // time, and the answer's next time and a 0.
  virtual void NotifyWebFileListResult(const FileInfoRequest_s& request, int32_t error, const std::vector<Jvt::CStringW>& fileIds, int32_t count, int64_t fromTime, int64_t value1, int64_t value2) { (void)request; (void)error; (void)fileIds; (void)count; (void)fromTime; (void)value1; (void)value2; }  // 199
  // The same for the files of one session (kinds 2 and 5), with that session.
  virtual void NotifySessionWebFileListResult(const FileInfoRequest_s& request, const Jvt::CStringW& sessionId, int32_t error, const std::vector<Jvt::CStringW>& fileIds, int32_t count, int64_t fromTime, int64_t value1, int64_t value2) { (void)request; (void)sessionId; (void)error; (void)fileIds; (void)count; (void)fromTime; (void)value1; (void)value2; }  // 200
  // One web file's information arrived for the request's kind (20, 21 or 22).
  virtual void NotifyWebFileInfoResult(int32_t kind, const FileInfoRequest_s& request, const Jvt::CStringW& fileId) { (void)kind; (void)request; (void)fileId; }  // 201
  // A download for editing ended for a message that carries the file (result 0: downloaded).
  virtual void Indicate_FileDownloadedForEdit(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t result) { (void)sessionId; (void)messageId; (void)result; }  // 202
  // A cloud drive's save page to open for the request (result 0), or result 3 and no address.
  virtual void Indicate_OpenUrlForIntegration(const Jvt::CStringW& requestId, const IntegrationRequest& request, const Jvt::CStringW& url, int32_t result) { (void)requestId; (void)request; (void)url; (void)result; }  // 203
  // The drive's answer to a save request.
  virtual void Indicate_IntegrationSaveResult(const Jvt::CStringW& requestId, const IntegrationSaveResult& result) { (void)requestId; (void)result; }  // 204

 protected:
  // Protected, so the messenger cannot delete the host's object through the pointer given to
  // SetMsgUI. The host stays its owner, and since the destructor is not virtual, the host must
  // delete it through its own type.
  ~IOrvaMessengerUI() = default;
};

}  // namespace ns_orva_messager
