// The group chat manager: request life cycle, disconnection, group events, message errors, the
// room list and its version, and making a group.
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"

#include <utility>

#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

// Carries the user's group requests to their end and merges what the server reports about groups
// into the data model. A request waits in a map under its ID until an answer or a lost connection
// takes it out and hands it to the handler for its type. Group events from the server go through
// one dispatcher, which loads the group's members and opens a database transaction before it picks
// a handler. The room list is merged as a whole, and its stored version decides whether a push
// needs a new fetch. The sink, wrapper and data pointers are wired from outside and must be set
// before work can start. Server times come as decimal milliseconds in text, and 0 stands for a
// time that is empty or unreadable.
int64_t MUCParseMs(const Jvt::CStringW& text) {
  int64_t v = 0;
  if (text.IsEmpty() || !Jvt::StringToInt64(text.view(), &v)) return 0;
  return v;
}

CMUCMgr::CMUCMgr() { JVT_LOG(1) << "[CMUCMgr::CMUCMgr] created"; }

// The wired pointers are not owned, so they are cleared, not deleted; the pending requests are
// owned by the maps and die in Reset.
CMUCMgr::~CMUCMgr() {
  m_pSink = nullptr;
  m_pWrapper = nullptr;
  m_pData = nullptr;
  Reset();
}

// Drops pending requests without a notice to the sink, unlike NotifyXmppDisconnected, which
// answers them. The wired pointers and m_canUnstarChannel keep their values.
void CMUCMgr::Reset() {
  m_myJid.Empty();
  m_requests.clear();
  m_joinRequests.clear();
  m_processedEvents.clear();
  m_groupListReady = 0;
}

bool CMUCMgr::IsConnected() { return m_pWrapper && m_pWrapper->IsXmppConnected() != 0; }

bool CMUCMgr::IsIMChatDisabled() { return m_pSink && m_pSink->GetIMChatState() == 2; }

// Null has several causes here: no data model, an empty ID, an unknown group, or a group object
// that is not a COrvaGroup.
COrvaGroup* CMUCMgr::FindGroup(const Jvt::CStringW& groupId) {
  if (!m_pData || groupId.IsEmpty()) return nullptr;
  return dynamic_cast<COrvaGroup*>(m_pData->GetGroupByID(groupId));
}

// Prefers the data model's JID for comparing with an event's operator; m_myJid serves only while
// no data model is wired.
Jvt::CStringW CMUCMgr::MyJidForEvents() { return m_pData ? m_pData->GetMyJID() : m_myJid; }

// Ownership passes to the caller and the entry is gone before any handler runs, so a second answer
// with the same ID finds nothing and is ignored.
std::unique_ptr<MUCRequest_s> CMUCMgr::TakeRequest(const Jvt::CStringW& requestId, const char* head) {
  auto it = m_requests.find(requestId);
  if (it == m_requests.end()) {
    JVT_LOG(1) << head << " Warning: not my request. Just ignore";
    return nullptr;
  }
  // The move must come before the erase, which destroys the map entry and would delete the request
  // with it.
  std::unique_ptr<MUCRequest_s> request = std::move(it->second);
  m_requests.erase(it);
  return request;
}

// The map is keyed by request ID, so finding a group means walking it. With several requests for
// one group the lowest ID wins; outRequestId may be null and is left alone when nothing matches.
bool CMUCMgr::HasPendingRequestFor(const Jvt::CStringW& groupId, Jvt::CStringW* outRequestId) const {
  for (const auto& [id, request] : m_requests) {
    if (request && request->info.groupInfo.groupID == groupId) {
      if (outRequestId) *outRequestId = id;
      return true;
    }
  }
  return false;
}

// ---- Display names.

void CMUCMgr::FillDisplayName(orva_data::WideStringPair_s& pair) {
  if (!m_pData || pair.first.IsEmpty()) return;
  IOrvaBuddy* buddy = m_pData->GetBuddyByJID(pair.first, 0);
  if (!buddy) return;
  // The first name that is not empty wins: display name, then first name, then last name. If none
  // exists, the name already in the pair stays.
  Jvt::CStringW name = buddy->GetDisplayName();
  if (name.IsEmpty()) name = buddy->GetFirstName();
  if (name.IsEmpty()) name = buddy->GetLastName();
  if (!name.IsEmpty() && !(name == pair.second)) pair.second = name;
}

void CMUCMgr::FillDisplayNames(std::vector<orva_data::WideStringPair_s>& pairs) {
  for (orva_data::WideStringPair_s& p : pairs) FillDisplayName(p);
}

// The JID is filled in even when the sink is missing or gives no member info; the name is then
// empty.
orva_data::WideStringPair_s CMUCMgr::MyselfPair() {
  orva_data::WideStringPair_s me;
  me.first = m_myJid;
  GroupMemberInfo_s info;
  if (m_pSink && m_pSink->GetMyselfMemberInfo(info)) me.second = info.name;
  return me;
}

std::vector<orva_data::WideStringPair_s> CMUCMgr::Pairs(const std::vector<GroupMemberInfo_s>& members) {
  std::vector<orva_data::WideStringPair_s> out;
  out.reserve(members.size());
  for (const GroupMemberInfo_s& m : members) {
    orva_data::WideStringPair_s p;
    p.first = m.jid;
    p.second = m.name;
    out.push_back(std::move(p));
  }
  return out;
}

// Drops entries whose JID belongs to a group, since a group cannot be a member here. The input is
// untouched, and order and duplicates are kept.
std::vector<GroupMemberInfo_s> CMUCMgr::RemoveInvalidUsers(const std::vector<GroupMemberInfo_s>& buddies) {
  std::vector<GroupMemberInfo_s> out;
  for (const GroupMemberInfo_s& b : buddies) {
    if (COrvaGroup::IsGroupJid(b.jid)) {
      JVT_LOG(1) << "[CMUCMgr::RemoveInvalidUsers] jid:" << b.jid << " removed.";
      continue;
    }
    out.push_back(b);
  }
  return out;
}

// ---- Results.

void CMUCMgr::OnMUCIQHandled(const GroupData& result) {
  std::unique_ptr<MUCRequest_s> request = TakeRequest(result.requestID, "[CMUCMgr::OnMUCIQHandled]");
  if (!request) return;
  // The handlers get the stored request, not the answer, because the request holds what was asked
  // for. The answer's ID is copied in so that it serves as the message ID too.
  request->info.requestID = result.requestID;
  request->info.msgID = result.requestID;
  GroupData& info = request->info;
  const int32_t type = request->_type;
  // For these edits the stored request is made to look like a group event: me as operator, the
  // present time, and the version the server answered with. The same handlers can then serve both
  // answers and events.
  if (type == MUCRequest_Rename || type == MUCRequest_Option || type == MUCRequest_Admins ||
      type == MUCRequest_AdminsV2 || type == MUCRequest_Property) {
    info.operatorJid = m_myJid;
    info.time = Jvt::Time::Now();
    info.groupInfo.version = result.groupInfo.version;
    info.groupInfo.versionDiff = result.groupInfo.versionDiff;
  }
  switch (type) {
    case MUCRequest_Rename:
      HandleEditGroupName(info, result.result);
      break;
    case MUCRequest_Option:
      HandleEditGroupOption(info, result.result);
      break;
    case MUCRequest_Property:
      HandleEditGroupProperty(info, result.result);
      break;
    case MUCRequest_Destroy:
      HandleDestroyGroup(info, result.result);
      break;
    case MUCRequest_Admins:
    case MUCRequest_AdminsV2:
      HandleAssignGroupAdmins(info, result.result);
      break;
    default:
      JVT_LOG(1) << "[CMUCMgr::OnMUCIQHandled] Warning, unknown type:" << request->_type;
      break;
  }
}

// The answer is passed on beside the request, because making a group needs both: the request has
// the name, option and members, the answer the version, times and refused members.
void CMUCMgr::OnMakeGroup(int32_t result, const GroupData& response) {
  if (response.requestID.IsEmpty()) return;
  std::unique_ptr<MUCRequest_s> request = TakeRequest(response.requestID, "[CMUCMgr::OnMakeGroup]");
  if (!request) return;
  if (request->_type != MUCRequest_Make) {
    JVT_LOG(1) << "[CMUCMgr::OnMakeGroup] ERROR: REQUEST type is INCORRECT.";
    return;
  }
  HandleMakeGroup(*request, response, result);
}

void CMUCMgr::OnGroupInvitationReceived(const Jvt::CStringW& groupId, const Jvt::CStringW& inviterJid,
                                        const Jvt::CStringW& reason) {
  JVT_LOG(1) << "[CMUCMgr::OnGroupInvitationReceived] groupID:" << groupId << " inviter:" << inviterJid
             << " reason:" << reason;
}

// ---- Disconnection.

void CMUCMgr::NotifyXmppDisconnected() {
  std::map<Jvt::CStringW, std::unique_ptr<MUCRequest_s>> pending;
  // Swapping first leaves m_requests empty while the handlers run, so a handler that adds or looks
  // up a request cannot disturb this loop.
  pending.swap(m_requests);
  m_groupListReady = 0;
  for (auto& [id, request] : pending) {
    if (!request) continue;
    GroupData& info = request->info;
    switch (request->_type) {
      case MUCRequest_Make:
        // An empty answer with result 10 takes the failure path of HandleMakeGroup, which reports
        // the request's own ID and a time taken from the local clock.
        HandleMakeGroup(*request, GroupData(), 10);
        break;
      case MUCRequest_Invite: {
        // An invitation has its failure notice built here, from the times kept in the request; an
        // empty time text becomes 0.
        info.time = Jvt::Time::Now();
        GroupActionInfo_s notice;
        notice.code = 10;
        notice.operatorPair = MyselfPair();
        notice.groupId = info.groupInfo.groupID;
        notice.time = info.time;
        notice.messageId = info.msgID;
        notice.tmServerside = MUCParseMs(info.msgtm);
        notice.prevMsgtime = MUCParseMs(info.prevMsgtime);
        if (m_pSink) m_pSink->NotifyInviteResult(notice);
        break;
      }
      case MUCRequest_Rename:
        // Operator and time are filled in here because no answer came through OnMUCIQHandled to do
        // it.
        info.operatorJid = m_myJid;
        info.time = Jvt::Time::Now();
        HandleEditGroupName(info, 10);
        break;
      case MUCRequest_Option:
        HandleEditGroupOption(info, 10);
        break;
      case MUCRequest_Remove:
        HandleRemoveBuddies(info, 10, GroupData());
        break;
      case MUCRequest_Quit:
        HandleQuitFromGroup(10, info);
        break;
      case MUCRequest_Destroy:
        HandleDestroyGroup(info, 10);
        break;
      case MUCRequest_Admins:
      case MUCRequest_AdminsV2:
        HandleAssignGroupAdmins(info, 10);
        break;
      case MUCRequest_Property:
        HandleEditGroupProperty(info, 10);
        break;
      case MUCRequest_Sync:
      case MUCRequest_ForceSync:
        // A lost sync gives no notice; the group only gets its sync state changed, and nothing
        // happens if the group is no longer known.
        if (COrvaGroup* g = FindGroup(info.groupInfo.groupID)) g->syncState = 4;
        break;
      default:
        JVT_LOG(1) << "[CMUCMgr::NotifyXmppDisconnected] request type:" << request->_type;
        break;
    }
  }
  m_requests.clear();  // a handler may not leave anything behind for a dead connection
}

// ---- Group events.

void CMUCMgr::NotifyGroupInfoUpdated(int32_t eventType, const GroupData& event) {
  // The handlers below use the sink, wrapper and data pointers without checking them again, so
  // this test must stay in front.
  if (!IsReady()) return;
  // My own past actions replayed from history are dropped. A live event with me as operator still
  // goes through, as another client of mine may have caused it.
  if (event.historyMsg && event.operatorJid == MyJidForEvents()) {
    JVT_LOG(1) << "[CMUCMgr::NotifyGroupInfoUpdated] history msg and operator is myself, ignore this action.";
    return;
  }
  const Jvt::CStringW& groupId = event.groupInfo.groupID;
  // Members are loaded before the dispatch so that the handlers change a full member list. A group
  // not yet known has none to load.
  if (IOrvaGroup* group = m_pData->GetGroupByID(groupId)) {
    JVT_LOG(1) << "[CMUCMgr::NotifyGroupInfoUpdated] call ReadGroupMemberFromDB";
    m_pData->LoadGroupMembers(group);
  }
  // Lives until the method returns, so it spans the database writes of whichever case runs.
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  switch (eventType) {
    case 1:
      NotifyMakeGroup(event);
      break;
    case 2:
      NotifyInviteBuddy(event);
      break;
    case 3:
      NotifyRemoveBuddy(event);
      break;
    case 4:
      NotifyBuddyQuit(event);
      break;
    case 9:
    case 10:
      NotifyGroupAdminsAssigned(event);
      break;
    case 5:
      // A group that is already gone is skipped, so a repeated destroy event has no effect.
      if (m_pData->GetGroupByID(groupId)) NotifyGroupDestroyed(event);
      break;
    case 6:
      // Result 0 lets the event run through the success path of the handler that also serves my
      // own edits.
      HandleEditGroupName(event, 0);
      break;
    case 7:
      // One event type covers two changes: with the name flag set it is handled as a property
      // edit, otherwise as an option edit alone.
      if (event.groupInfo._name_modified) {
        HandleEditGroupProperty(event, 0);
      } else {
        HandleEditGroupOption(event, 0);
      }
      break;
    case 8: {
      // An empty domain makes the legacy test below fail for each member, so no JID is moved then.
      // With number 100 and domain d, only the JID 100@d counts as legacy.
      const Jvt::CStringW domain = m_pWrapper->GetXmppDomain();
      for (const GroupMemberInfo_s& m : event.members) {
        if (m.phoneNumber.IsEmpty() || m.newJid.IsEmpty()) continue;
        // Only a legacy JID (the member's number at the XMPP domain) moves, and never onto
        // itself or onto a group: anything else in an event would rewrite a real contact.
        const bool legacy = !domain.IsEmpty() && m.jid == m.phoneNumber + L"@" + domain;
        if (!legacy || m.newJid == m.jid || COrvaGroup::IsGroupJid(m.newJid)) {
          JVT_LOG(1) << "[CMUCMgr::NotifyGroupInfoUpdated] JID upgrade skipped, JID:" << m.jid
                     << " New JID:" << m.newJid;
          continue;
        }
        JVT_LOG(1) << "[CMUCMgr::NotifyGroupInfoUpdated] JID:" << m.jid << " Phone:" << m.phoneNumber
                   << " New JID:" << m.newJid;
        m_pData->HandleBuddyJIDUpgrade(m.phoneNumber, m.jid, m.newJid);
      }
      // One sync after the loop is enough for the whole event, and it is asked for even if no
      // member was moved.
      DoSyncGroupInfo(groupId, 0);
      break;
    }
    default:
      break;
  }
}

void CMUCMgr::NotifyMakeGroup(const GroupData& event) {
  const Jvt::CStringW& groupId = event.groupInfo.groupID;
  GroupVersionResult_s version;
  // History events leave the stored version alone, so version.version stays empty for them. A
  // failed version step is logged and does not stop the group from being added.
  if (!event.historyMsg && !ProcessVersionResponse(groupId, event, version)) {
    JVT_LOG(1) << "[CMUCMgr::NotifyMakeGroup] process version resposne failed.";
  }
  // A known group is left as it is, for instance when the answer to my own request has already
  // stored it; the notice below goes out either way.
  if (!m_pData->GetGroupByID(groupId)) {
    // The 64-bit option is passed as two halves, low first: 0x0000000100000002 becomes 2 and 1.
    const uint64_t option = event.groupInfo._room_option;
    IOrvaGroup* group = m_pData->AddOrUpdateGroup(GetGroupOwnerJid(event.members), groupId, event.groupInfo._name,
                                                  version.version, static_cast<uint32_t>(option),
                                                  static_cast<uint32_t>(option >> 32));
    if (!group) {
      JVT_LOG(3) << "[CMUCMgr::NotifyMakeGroup] Failed to get or create group object";
      return;
    }
    std::vector<Jvt::CStringW> jids;
    for (const GroupMemberInfo_s& m : event.members) {
      if (m.jid.IsEmpty()) continue;
      BuddyInfo_s b = BuddyInfoFromMember(m);
      // The buddy must exist before SetGroupMembers, which is given bare JIDs and no names.
      m_pData->EnsureBuddyForGroupMember(b);
      jids.push_back(m.jid);
    }
    m_pData->SetGroupMembers(groupId, jids);
    m_pSink->OnGroupMembersReady(groupId);
    if (!event.noVersionFetch && !event.historyMsg) RequestGroupListVersion();
  }
  GroupActionInfo_s notice;
  notice.code = 0;
  notice.operatorPair.first = event.operatorJid;
  notice.operatorPair.second = event.operatorName;
  notice.groupId = groupId;
  notice.members = Pairs(event.members);
  notice.time = event.time;
  notice.messageId = event.msgID;
  notice.tmServerside = MUCParseMs(event.msgtm);
  notice.prevMsgtime = MUCParseMs(event.prevMsgtime);
  notice.result2 = event.result2;
  // Names known to the data model replace those the event brought; a member without a known name
  // keeps the event's.
  FillDisplayName(notice.operatorPair);
  FillDisplayNames(notice.members);
  m_pSink->NotifyMakeGroupResult(notice, 0);
}

// ---- Message errors.

void CMUCMgr::NotifyMUCError(const Jvt::CStringW& groupId, int32_t error, const Jvt::CStringW& messageId) {
  if (groupId.IsEmpty() || messageId.IsEmpty() || error == 0 || !IsReady()) return;
  IOrvaMessage* found = m_pData->FindSessionMessage(groupId, messageId);
  // The cast turns both a message not found and one of another class into null, so one check
  // covers the two.
  auto* message = dynamic_cast<COrvaMessage*>(found);
  if (!message) return;
  // Error 11 keeps state 4 and asks for a sync, error 12 gives state 5 and a sync, and other
  // errors give state 4 alone.
  int32_t state = 4;
  bool resync = false;
  if (error == 11) resync = true;
  if (error == 12) {
    state = 5;
    resync = true;
  }
  message->SetMessageState(state);
  m_pData->UpdateMessage(message, 0);
  // State 4 keeps the send record and updates it with the message's time; state 5 deletes it.
  // State and record must change together.
  if (state == 4) {
    m_pData->UpdateMessageSendInfo(messageId, 0, message->GetMessageTime().ToInternalValue());
  } else {
    m_pData->DeleteMessageSendInfoArray({messageId});
  }
  m_pSink->OnGroupMessageFailed(groupId, messageId, error);
  // The sync comes last, after the message is stored and the sink has been told of the failure.
  if (resync) DoSyncGroupInfo(groupId, 0);
}

// ---- Room list.

int64_t CMUCMgr::GetMUCVersionFetchTime() { return m_pData ? m_pData->GetMUCVersionFetchTime() : 0; }

void CMUCMgr::UpdateMUCVersionFetchTime() {
  if (m_pData) m_pData->SetMUCVersionFetchTimeNow();
}

// The request ID is dropped because this fetch is not tracked in m_requests; its result comes back
// through OnFetchGroupListVersion. Without a data model an empty version is sent.
int32_t CMUCMgr::RequestGroupListVersion() {
  if (!m_pWrapper) return 0;
  Jvt::CStringW stored;
  if (m_pData) stored = m_pData->GetMUCRoomListVersion();
  Jvt::CStringW reqId;
  return m_pWrapper->FetchGroupListVersion(reqId, stored);
}

void CMUCMgr::OnRoomListVersionPush(const Jvt::CStringW& pushed) {
  if (!m_pData || !m_pWrapper) return;
  const Jvt::CStringW stored = m_pData->GetMUCRoomListVersion();
  const int64_t last = GetMUCVersionFetchTime();
  const int64_t now = static_cast<int64_t>(Jvt::Time::Now().ToTimeT());
  const int64_t elapsed = now - last;
  // Fetches when no time is stored, when the clock has gone backwards, or after a full hour. The
  // division drops the rest: 3599 seconds give 59 and no fetch, 3600 give 60 and a fetch.
  const bool needFetch = last == 0 || elapsed < 0 || elapsed / 60 > 59;
  Jvt::CStringW version = pushed;
  // OnListGroup stores -1 for an empty list while chat is disabled. Comparing with the same value
  // keeps each push from asking for the list again.
  if (IsIMChatDisabled()) version = L"-1";
  // An empty pushed version says nothing about the list, so it does not count as a difference.
  const bool differs = !version.IsEmpty() && !(version == stored);
  if (needFetch || differs) {
    m_pWrapper->RequestGroupList();
  } else {
    // No list will arrive in this case, so readiness is announced here.
    OnGroupListReady();
  }
}

void CMUCMgr::OnFetchGroupListVersion(const GroupListVersionResult_s& result) {
  // A failed or empty answer leaves the stored version in place; overwriting it would make the
  // next push look like a change.
  if (m_pData && result.result == 0 && !result.version.IsEmpty()) m_pData->SetMUCRoomListVersion(result.version);
}

// The list is taken as complete: groups missing from it are deleted at the end, so an empty list
// removes them all.
void CMUCMgr::OnListGroup(const Jvt::CStringW& roomListVersion, const std::vector<GroupInfo>& rooms) {
  if (!IsReady()) return;
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  std::set<Jvt::CStringW> listed;
  for (const GroupInfo& room : rooms) {
    if (room.groupID.IsEmpty()) continue;
    listed.insert(room.groupID);
    COrvaGroup* group = FindGroup(room.groupID);
    if (!group) {
      // A new group starts at version -1, which marks it for a sync below, since the list brings
      // no members.
      group = dynamic_cast<COrvaGroup*>(m_pData->AddOrUpdateGroup(L"", room.groupID, room._name, L"-1",
                                                                   static_cast<uint32_t>(room._room_option),
                                                                   static_cast<uint32_t>(room._room_option >> 32)));
    } else {
      bool changed = false;
      // An empty name in the list does not wipe out the stored one.
      if (!room._name.IsEmpty() && !(room._name == group->GetGroupName())) {
        group->SetGroupName(room._name);
        changed = true;
      }
      // Gives a version to groups stored without one, such as those made from a history event.
      if (group->GetVersion().IsEmpty()) {
        group->SetVersion(L"-1");
        changed = true;
      }
      if (room._room_option != group->GetGroupOption()) {
        group->SetGroupOption(room._room_option);
        changed = true;
      }
      if (changed) m_pData->SaveGroup(group);
    }
    if (group) {
      // Stored 7 and listed 7 means the members are current, state 3; listed 8 gives state 1. A
      // listed -1 gives state 1 even when the stored version is -1 too, because it names no real
      // version.
      if (!(room.version == group->GetVersion()) || room.version == L"-1") {
        group->syncState = 1;
      } else {
        group->syncState = 3;
        group->everSynced = 1;
      }
    }
    m_pSink->OnGroupListItemReady(room.groupID);
  }
  std::vector<Jvt::CStringW> gone;
  // The IDs are gathered first and deleted afterwards, so the loop by index does not run over a
  // list that is shrinking.
  for (int32_t i = 0; i < m_pData->GetGroupCount(); ++i) {
    IOrvaGroup* g = m_pData->GetGroupAt(i);
    if (g && !listed.count(g->GetGroupID())) gone.push_back(g->GetGroupID());
  }
  for (const Jvt::CStringW& id : gone) {
    JVT_LOG(1) << "CMUCMgr::OnListGroup:" << id << "  has been removed.";
    m_pData->DeleteSession(id);
  }
  // The version is stored only after the merge, so it does not get ahead of the groups it
  // describes.
  m_pData->SetMUCRoomListVersion(IsIMChatDisabled() && rooms.empty() ? Jvt::CStringW(L"-1") : roomListVersion);
  SetCanUnstarChannel(1);
}

void CMUCMgr::OnGroupListReady() {
  // The flag is set before the sink is called, so a sink that asks IsGroupListReady from its
  // callback gets 1.
  m_groupListReady = 1;
  if (m_pSink) m_pSink->OnGroupListReady();
}

// ---- Making a group.

int32_t CMUCMgr::MakeGroupWith(const MakeGroupSpec_s& spec, const Jvt::CStringW& requestId,
                               const std::vector<GroupMemberInfo_s>& buddies, bool e2e, int32_t& outNameConflict) {
  // Cleared first, so that with a return of 0 the caller can tell a name conflict, 1, from other
  // failures, 0.
  outNameConflict = 0;
  if (!IsReady() || !IsConnected()) return 0;
  // The trimmed, lower-case key is for the comparison only; the group is made with the name as
  // given. A name like " Team A " is looked up as "team a".
  Jvt::CStringW key = spec.name;
  key.Trim();
  key.MakeLower();
  // A group without the group-chat bit counts as a channel, so an option of 0 has its name checked
  // too. Plain group chats may share a name.
  const bool channel = (spec.option & GroupOption_Channel) != 0 || (spec.option & GroupOption_GroupChat) == 0;
  if (channel && m_pData->IsGroupNameUsed(key)) {
    outNameConflict = 1;
    return 0;
  }
  // An empty list, or one holding nothing but group JIDs, ends here before anything is sent.
  if (RemoveInvalidUsers(buddies).empty()) return 0;
  auto request = std::make_unique<MUCRequest_s>();
  request->_type = MUCRequest_Make;
  request->info.groupInfo._name = spec.name;
  request->info.groupInfo._room_option = spec.option | (e2e ? uint64_t{GroupOption_E2E} : uint64_t{0});
  request->info.members = buddies;
  request->info.groupInfo.p2pIMSession = spec.p2pSessionId;
  request->info.requestID = requestId;
  // The request is stored only once the wrapper has accepted it, so a failed send leaves nothing
  // waiting for an answer. The group ID goes in as an output and may still be empty afterwards.
  if (!m_pWrapper->MakeGroup(request->info, m_myJid, request->info.groupInfo.groupID, requestId)) return 0;
  m_requests[requestId] = std::move(request);
  return 1;
}

// Finishes a make request, whether the server answered or the connection was lost. The caller
// keeps the request alive, and its member list is changed here.
void CMUCMgr::HandleMakeGroup(MUCRequest_s& request, const GroupData& response, int32_t result) {
  if (!IsReady()) return;
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  GroupData& info = request.info;
  // A client that names the new room only in its answer leaves the request's group ID empty:
  // the group is the answer's then, or it would be stored and announced without an ID.
  if (info.groupInfo.groupID.IsEmpty()) info.groupInfo.groupID = response.groupInfo.groupID;
  int64_t tmServerside = MUCParseMs(response.msgtm);
  const int64_t prevMsgtime = MUCParseMs(response.prevMsgtime);
  // Without a server time, two seconds before now is used. If now is 1000 seconds, the result is
  // 998000 milliseconds, and the notice's time is 998 seconds.
  if (tmServerside == 0) tmServerside = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) - 2) * 1000;
  GroupActionInfo_s notice;
  notice.operatorPair = MyselfPair();
  notice.groupId = info.groupInfo.groupID;
  notice.time = Jvt::Time::FromTimeT(static_cast<time_t>(tmServerside / 1000));
  notice.tmServerside = tmServerside;
  notice.prevMsgtime = prevMsgtime;
  notice.result2 = response.result2;
  // A failure stores no group. The message ID is taken from the request because the answer may be
  // empty, as it is after a disconnection.
  if (result != 0) {
    notice.code = result;
    notice.messageId = info.requestID;
    m_pSink->NotifyMakeGroupResult(notice, 0);
    return;
  }
  const Jvt::CStringW& groupId = info.groupInfo.groupID;
  // The group event can arrive before this answer and have stored the group already. Only the link
  // to the one-to-one session is added then, as the event does not bring it.
  if (IOrvaGroup* existing = m_pData->GetGroupByID(groupId)) {
    existing->SetUpgradeSession(info.groupInfo.p2pIMSession);
  } else {
    // An answer without a version stores the group at 0, so a listed version other than 0 later
    // marks it for a sync.
    const Jvt::CStringW version = response.groupInfo.version.IsEmpty() ? Jvt::CStringW(L"0") : response.groupInfo.version;
    const uint64_t option = info.groupInfo._room_option;
    m_pData->AddOrUpdateGroup(m_myJid, groupId, info.groupInfo._name, version, static_cast<uint32_t>(option),
                              static_cast<uint32_t>(option >> 32));
    // Members the server names in its answer are the ones it refused.
    std::set<Jvt::CStringW> refused;
    for (const GroupMemberInfo_s& m : response.members) {
      if (m.jid.IsEmpty()) continue;
      refused.insert(m.jid);
      orva_data::WideStringPair_s p;
      p.first = m.jid;
      p.second = m.name;
      notice.refusedMembers.push_back(std::move(p));
    }
    std::vector<GroupMemberInfo_s> kept;
    std::vector<Jvt::CStringW> jids;
    // Of A, B and C with B named in the answer, A and C become members and B goes into the
    // notice's refused list.
    for (const GroupMemberInfo_s& m : info.members) {
      if (refused.count(m.jid)) continue;
      kept.push_back(m);
      jids.push_back(m.jid);
    }
    // The notice below reads this list, so it must be cut down before the notice's members are
    // filled in.
    info.members = std::move(kept);
    m_pData->SetGroupMembers(groupId, jids);
  }
  notice.code = 0;
  notice.members = Pairs(info.members);
  notice.messageId = response.requestID;
  FillDisplayNames(notice.members);
  FillDisplayNames(notice.refusedMembers);
  // The second argument tells the sink whether the group was asked for with end-to-end encryption.
  m_pSink->NotifyMakeGroupResult(notice, (info.groupInfo._room_option & GroupOption_E2E) ? 1 : 0);
  RequestGroupListVersion();
  // The history goes out last, when the group is stored and the sink knows of it. The session ID
  // may be empty if the group did not grow from a one-to-one chat.
  SendGroupChatHistory(groupId, info.groupInfo.p2pIMSession);
}

}  // namespace ns_orva_messager
