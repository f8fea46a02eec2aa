// The group chat manager: the user's group requests (make, sync members, ...) tracked by their
// IQ id until the server answers, the group events of other clients merged into the data model,
// and the room list kept in step with the server through its version. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace tqn_xmpp { class ITQNGroupChatAdmin; }

namespace ns_orva_messager {

class COrvaMMXmppWrapper;
class IMUCSink;
class IOrvaMessage;
class COrvaMessengerData;
class COrvaGroup;
class IOrvaPublicRoomSearchData;

// One request waiting for the server's answer.
struct MUCRequest_s {
  int32_t _type = 0;  // 1 make ... 12 name and option together
  GroupData info;
  int32_t chunkPending = 0;  // a further member-list chunk was asked for
};

// What a version or version diff of a response means for the stored group.
struct GroupVersionResult_s {
  int64_t base = -1;
  int64_t newVersion = -1;
  int32_t hasDiff = 0;
  int32_t applicable = 0;
  Jvt::CStringW version;
};

// A public room the user asked to join; filled in by its steps.
struct PublicRoomJoinRequest_s {
  int32_t lastError = 0;
  int32_t state = 0;  // 0 created, 5 invitation sent, 8 failed, 50 joined (16 also finished)
  Jvt::CStringW roomId;
  GroupInfo room;
};

struct JoinRoomResult_s {
  int32_t done = 0;
  int32_t success = 0;
  int32_t handled = 0;
};

// What a new group is made of.
struct MakeGroupSpec_s {
  Jvt::CStringW name;
  Jvt::CStringW p2pSessionId;  // the one-to-one session the group grows from; may be empty
  uint64_t option = 0;
};

enum : int32_t {
  MUCRequest_Make = 1,
  MUCRequest_Rename = 2,
  MUCRequest_Invite = 3,
  MUCRequest_Remove = 4,
  MUCRequest_Quit = 5,
  MUCRequest_Option = 6,
  MUCRequest_Destroy = 7,
  MUCRequest_Admins = 8,
  MUCRequest_AdminsV2 = 9,
  MUCRequest_Sync = 10,
  MUCRequest_ForceSync = 11,
  MUCRequest_Property = 12,
};

class CMUCMgr : public IMSGXmppMUCSink, public ISyncGroupMemberMUC {
 public:
  CMUCMgr();
  ~CMUCMgr();
  CMUCMgr(const CMUCMgr&) = delete;
  CMUCMgr& operator=(const CMUCMgr&) = delete;

  // IMSGXmppMUCSink
  void OnListGroup(const Jvt::CStringW& roomListVersion, const std::vector<GroupInfo>& rooms) override;
  void OnRoomListVersionPush(const Jvt::CStringW& version) override;
  void OnFetchGroupListVersion(const GroupListVersionResult_s& result) override;
  void OnListGroupUsers(int32_t result, const GroupData& response) override;
  void OnMakeGroup(int32_t result, const GroupData& response) override;
  void OnGroupInvitationReceived(const Jvt::CStringW& groupId, const Jvt::CStringW& inviterJid,
                                 const Jvt::CStringW& reason) override;
  void OnGroupDNChanged(int32_t error, const Jvt::CStringW& groupId, const Jvt::CStringW& actorJid,
                        const Jvt::CStringW& subject, const Jvt::Time& time) override;
  void OnInviteBuddies(int32_t result, const GroupData& response) override;
  void OnRemoveBuddies(int32_t result, const GroupData& response) override;
  void NotifyGroupInfoUpdated(int32_t eventType, const GroupData& event) override;
  void OnQuitFromGroup(const GroupData& response) override;
  int64_t GetMUCVersionFetchTime() override;
  void UpdateMUCVersionFetchTime() override;
  void NotifyMUCError(const Jvt::CStringW& groupId, int32_t error, const Jvt::CStringW& messageId) override;
  void OnMUCIQHandled(const GroupData& result) override;
  void OnGroupListReady() override;

  // ISyncGroupMemberMUC (SyncGroupInfo also answers whether a request went out).
  void SyncGroupInfo(const Jvt::CStringW& groupId, int32_t forceFull) override { DoSyncGroupInfo(groupId, forceFull); }
  void AddToPendingSyncGroupInfoList(const Jvt::CStringW& groupId) override;
  int32_t DoSyncGroupInfo(const Jvt::CStringW& groupId, int32_t forceFull);

  // Wiring: the messenger's pointers, not owned.
  IMUCSink* m_pSink = nullptr;
  COrvaMMXmppWrapper* m_pWrapper = nullptr;
  COrvaMessengerData* m_pData = nullptr;
  IOrvaPublicRoomSearchData* m_pPublicRooms = nullptr;

  bool IsReady() const { return m_pSink && m_pWrapper && m_pData; }
  void Reset();
  void SetMyJid(const Jvt::CStringW& jid) { m_myJid = jid; }
  const Jvt::CStringW& GetMyJid() const { return m_myJid; }
  void SetCanUnstarChannel(int32_t b) { m_canUnstarChannel = b; }
  int32_t GetCanUnstarChannel() const { return m_canUnstarChannel; }
  int32_t IsGroupListReady() const { return m_groupListReady; }
  bool IsIMChatDisabled();
  int32_t RequestGroupListVersion();
  void NotifyXmppDisconnected();
  int32_t MakeGroupWith(const MakeGroupSpec_s& spec, const Jvt::CStringW& requestId,
                        const std::vector<GroupMemberInfo_s>& buddies, bool e2e, int32_t& outNameConflict);

  // Version merge and member sync.
  bool ProcessVersionResponse(const Jvt::CStringW& groupId, const GroupData& response, GroupVersionResult_s& out);
  bool IsGroupUpToDate(const GroupData& response);
  bool HandleListBuddyResponse(GroupData& info, int32_t type);
  void HandleDeleteNotAcceptableGroup(const GroupData& info);
  static Jvt::CStringW GetGroupOwnerJid(const std::vector<GroupMemberInfo_s>& members);
  static BuddyInfo_s BuddyInfoFromMember(const GroupMemberInfo_s& member);

  // Handlers of results and events.
  void HandleMakeGroup(MUCRequest_s& request, const GroupData& response, int32_t result);
  void NotifyMakeGroup(const GroupData& event);
  static std::vector<GroupMemberInfo_s> RemoveInvalidUsers(const std::vector<GroupMemberInfo_s>& buddies);
  void FillDisplayName(orva_data::WideStringPair_s& pair);
  void FillDisplayNames(std::vector<orva_data::WideStringPair_s>& pairs);

  // Property edits and destroying.
  int32_t ModifyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& name, Jvt::CStringW& outRequestId);
  int32_t ModifyGroupOption(const Jvt::CStringW& groupId, uint32_t optionLow, uint32_t optionHigh,
                            Jvt::CStringW& outRequestId);
  int32_t DoModifyGroupProperty(const Jvt::CStringW& groupId, const GroupInfo& change, Jvt::CStringW& outRequestId);
  int32_t ModifyGroupProperty(const Jvt::CStringW& groupId, const GroupSummary_s& summary,
                              Jvt::CStringW& outRequestId);
  int32_t DestroyGroup(const Jvt::CStringW& groupId);
  void HandleEditGroupName(const GroupData& info, int32_t result);
  void HandleEditGroupOption(const GroupData& info, int32_t result);
  void HandleEditGroupProperty(const GroupData& info, int32_t result);
  void HandleDestroyGroup(const GroupData& info, int32_t result);
  void NotifyGroupDestroyed(const GroupData& event);

  // A one-to-one history into a new group.
  void SendGroupChatHistory(const Jvt::CStringW& groupId, const Jvt::CStringW& p2pSessionId);
  // The history as the text messages that carry it: runs of one sender under the sender's name,
  // "\r" line ends, a cut as soon as a text passes 4095 characters. End-to-end messages go only
  // into an end-to-end group, whose send path encrypts.
  static std::vector<SendFileParam_s> GroupChatHistoryTexts(const Jvt::CStringW& groupId,
                                                            const std::vector<IOrvaMessage*>& messages,
                                                            bool e2eGroup);

  // Membership, admins and public-room joins.
  std::vector<GroupMemberInfo_s> RemoveUsersNotInGroup(const Jvt::CStringW& groupId,
                                                       const std::vector<GroupMemberInfo_s>& members);
  int32_t AddBuddyToGroup(const std::vector<GroupMemberInfo_s>& members, const Jvt::CStringW& groupId,
                          Jvt::CStringW& outRequestId);
  int32_t RemoveBuddies(const std::vector<GroupMemberInfo_s>& members, const Jvt::CStringW& groupId,
                        Jvt::CStringW& outRequestId);
  int32_t QuitGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outRequestId);
  int32_t AssignGroupAdmin(const Jvt::CStringW& groupId, const std::vector<GroupMemberInfo_s>& admins,
                           Jvt::CStringW& outRequestId, int32_t v2);
  void HandleInviteBuddyResponse(const Jvt::CStringW& groupId, const std::vector<GroupMemberInfo_s>& added,
                                 const GroupData& response);
  void HandleRemoveBuddies(const GroupData& info, int32_t result, const GroupData& response);
  void HandleQuitFromGroup(int32_t result, const GroupData& info);
  void HandleAssignGroupAdmins(const GroupData& info, int32_t result);
  void NotifyInviteBuddy(const GroupData& event);
  void NotifyRemoveBuddy(const GroupData& event);
  void NotifyBuddyQuit(const GroupData& event);
  void NotifyGroupAdminsAssigned(const GroupData& event);
  JoinRoomResult_s ProcessJoinRoomRequest(const Jvt::CStringW& roomId, int32_t event, int32_t parameter);

  // Read access for the messenger and tests.
  const std::map<Jvt::CStringW, std::unique_ptr<MUCRequest_s>>& Requests() const { return m_requests; }
  const std::map<Jvt::CStringW, std::unique_ptr<PublicRoomJoinRequest_s>>& JoinRequests() const {
    return m_joinRequests;
  }
  const std::set<Jvt::CStringW>& ProcessedEvents() const { return m_processedEvents; }

 private:
  // Takes the request out of the map; null (logged under `head`) when it is not mine.
  std::unique_ptr<MUCRequest_s> TakeRequest(const Jvt::CStringW& requestId, const char* head);
  bool HasPendingRequestFor(const Jvt::CStringW& groupId, Jvt::CStringW* outRequestId) const;
  bool IsConnected();
  COrvaGroup* FindGroup(const Jvt::CStringW& groupId);
  Jvt::CStringW MyJidForEvents();
  void AppendGroupUsersChunk(MUCRequest_s& request, const GroupData& response);
  orva_data::WideStringPair_s MyselfPair();
  tqn_xmpp::ITQNGroupChatAdmin* Admin();
  // Stores a sent request under its id; 1 when `sent` holds one.
  int32_t Track(std::unique_ptr<MUCRequest_s> request, int32_t clientResult, const Jvt::CStringW& requestId);
  // The version step shared by the edit handlers: an applicable change stores its version, one
  // that does not apply asks for the member list.
  void ApplyEditVersion(const GroupData& info, COrvaGroup* group);
  // A successful live option or property answer: its version, its option and (with `takeName`)
  // a name it carries, saved on the group.
  void ApplyEditedProperties(const GroupData& info, int32_t result, bool takeName);
  void NotifyEdit(const GroupData& info, int32_t result, int32_t nameModified, int32_t optionModified,
                  const char* head);
  void CleanGroupSession(const Jvt::CStringW& groupId);
  // An event already applied is dropped; a new one is recorded. History events are not recorded.
  bool IsEventProcessed(const GroupData& event);
  COrvaGroup* AddEventGroup(const GroupData& event);
  void AddMembersAsBuddies(const Jvt::CStringW& groupId, const std::vector<GroupMemberInfo_s>& members);
  GroupActionInfo_s EventNotice(const GroupData& event);
  // The notice answering one of my own requests: me as the operator, the members with their
  // display names, the server's times from `times` (now when it names none and `nowWhenNoTime`).
  GroupActionInfo_s MyRequestNotice(int32_t code, const Jvt::CStringW& groupId,
                                    const std::vector<GroupMemberInfo_s>& members,
                                    const Jvt::CStringW& messageId, const GroupData& times, bool nowWhenNoTime);
  bool StartJoinPublicRoom(PublicRoomJoinRequest_s& request);
  void FinishJoinPublicRoom(PublicRoomJoinRequest_s& request, int32_t parameter);
  static std::vector<orva_data::WideStringPair_s> Pairs(const std::vector<GroupMemberInfo_s>& members);

  Jvt::CStringW m_myJid;
  std::map<Jvt::CStringW, std::unique_ptr<MUCRequest_s>> m_requests;
  std::map<Jvt::CStringW, std::unique_ptr<PublicRoomJoinRequest_s>> m_joinRequests;
  std::set<Jvt::CStringW> m_processedEvents;
  int32_t m_groupListReady = 0;
  int32_t m_canUnstarChannel = 1;
};

// Milliseconds as decimal text; 0 when the text is not a number.
int64_t MUCParseMs(const Jvt::CStringW& text);

}  // namespace ns_orva_messager
