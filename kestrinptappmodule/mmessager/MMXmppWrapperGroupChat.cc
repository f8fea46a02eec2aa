// Group chats between the client and the group-chat manager: the client's group events as the
// manager's records, the manager's requests to the client, history carried into a new group and
// group updates that answer my own requests.
#include <ctime>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

// Cuts at the first slash, so "me@host/pc" gives "me@host"; a JID without a resource comes back
// whole.
Jvt::CStringW BareOf(const Jvt::CStringW& jid) {
  const int slash = jid.Find(L'/');
  return slash < 0 ? jid : jid.Left(slash);
}

GroupData ResultRecord(const tqn_xmpp::WText& reqId, int32_t result) {
  GroupData r;
  r.requestID = reqId;
  r.result = result;
  return r;
}

// A time in seconds as the local calendar reads it (a second that does not exist locally moves
// on, as the calendar conversion does).
int64_t LocalCalendarTime(int64_t seconds) {
  // The seconds are broken into local calendar fields and built up again. If either step fails,
  // the plain conversion of the same seconds is used, so the caller still gets a time.
  const Jvt::CTime t(seconds);
  std::tm local{};
  if (!t.GetLocalTm(&local)) return Jvt::Time::FromTimeT(static_cast<time_t>(seconds)).ToInternalValue();
  // std::tm counts years from 1900 and months from 0, hence the two additions. The daylight-saving
  // flag goes along to tell apart the two readings of an hour that occurs twice when clocks go
  // back.
  const Jvt::CTime back(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, local.tm_isdst, 1);
  return (back.valid() ? back.ToJvtTime() : Jvt::Time::FromTimeT(static_cast<time_t>(seconds))).ToInternalValue();
}

}  // namespace

// ---- the client's group events as the manager's records ----

GroupInfo XmppGroupEventRecords::GroupInfoOf(const tqn_xmpp::XmppGroupInfo& group) {
  GroupInfo info;
  info.groupID = group.jid;
  info._name = group.name;
  info.version = group.version;
  info._room_option = static_cast<uint64_t>(group.options);
  return info;
}

// Looks up without removing: an empty text means no member list is being waited for in that room.
// TakeMemberListAnswer is what ends the wait.
Jvt::CStringW XmppGroupEventRecords::MemberListRequest(const Jvt::CStringW& room) const {
  auto it = m_lists.find(room);
  return it == m_lists.end() ? Jvt::CStringW() : it->second;
}

// The client and the manager use different ids for one group creation. This turns the client's id
// back into the manager's and drops the pair, so a second answer with the same id gives false. On
// false, out is not touched.
bool XmppGroupEventRecords::TakeMakeAnswer(const Jvt::CStringW& clientId, const tqn_xmpp::XmppGroupInfo& group,
                                           GroupData& out) {
  auto it = m_makes.find(clientId);
  if (it == m_makes.end()) return false;
  out = GroupData();
  // Copied before the erase, which invalidates the iterator.
  out.requestID = it->second;
  m_makes.erase(it);
  out.groupInfo.groupID = group.jid;
  out.groupInfo._name = group.name;
  return true;
}

// Fills out whether or not the list was asked for; the return value and a non-empty requestID tell
// the two cases apart. The wait is keyed by room, so an answer is matched by group JID and not by
// request id.
bool XmppGroupEventRecords::TakeMemberListAnswer(const tqn_xmpp::XmppGroupInfo& group, GroupData& out) {
  out = GroupData();
  auto it = m_lists.find(group.jid);
  const bool mine = it != m_lists.end();
  if (mine) {
    out.requestID = it->second;
    m_lists.erase(it);
  }
  // The server's member lists are whole lists without a member version or option bits: a
  // complete list at version 0 (which a forced sync takes), with the room list's option bits.
  out.groupInfo.groupID = group.jid;
  out.groupInfo._name = group.name;
  out.groupInfo.version = L"0";
  // The bits were remembered by RoomList, so a room that has not appeared in a room list gets 0.
  auto option = m_options.find(group.jid);
  out.groupInfo._room_option = option == m_options.end() ? 0 : option->second;
  for (const tqn_xmpp::XmppGroupMember& x : group.members) {
    GroupMemberInfo_s m;
    m.jid = x.jid;
    m.name = x.name;
    m.role = ManagerRole(x.role);
    out.members.push_back(m);
  }
  return mine;
}

// Besides converting the list, this remembers each room's option bits for later member lists. A
// repeated room overwrites its bits, and rooms absent from the new list keep their earlier ones.
std::vector<GroupInfo> XmppGroupEventRecords::RoomList(const std::vector<tqn_xmpp::XmppGroupInfo>& list) {
  std::vector<GroupInfo> rooms;
  for (const tqn_xmpp::XmppGroupInfo& g : list) {
    m_options[g.jid] = static_cast<uint64_t>(g.options);
    GroupInfo room;
    room.groupID = g.jid;
    room._name = g.name;
    room._room_option = static_cast<uint64_t>(g.options);
    rooms.push_back(room);
  }
  return rooms;
}

// Forgets the waiting requests, so answers that arrive afterwards are treated as not asked for,
// and drops the option bits and list version too.
void XmppGroupEventRecords::Clear() {
  m_makes.clear();
  m_lists.clear();
  m_options.clear();
  roomListVersion.Empty();
}

// ---- group-chat sink slots 1-20 ----

int32_t COrvaMMXmppWrapper::OnGroupSlot1() { return 2; }
int32_t COrvaMMXmppWrapper::OnGroupSlot2() { return 2; }
int32_t COrvaMMXmppWrapper::OnGroupSlot3() { return 2; }
int32_t COrvaMMXmppWrapper::OnGroupSlot4() { return 2; }
int32_t COrvaMMXmppWrapper::OnGroupSlot5() { return 2; }
int32_t COrvaMMXmppWrapper::OnGroupSlot7() { return 2; }
int32_t COrvaMMXmppWrapper::OnGroupSlot8() { return 2; }

// A missing room or inviter is refused with 3, while a missing sink still counts as handled and
// returns 0.
int32_t COrvaMMXmppWrapper::OnGroupInvitation(const tqn_xmpp::WText& room, const tqn_xmpp::WText& inviter,
                                              const tqn_xmpp::WText& value) {
  if (room.IsEmpty() || inviter.IsEmpty()) return 3;
  if (m_mucSink != nullptr) m_mucSink->OnGroupInvitationReceived(room, inviter, value);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnGroupDisplayNameChanged(const tqn_xmpp::WText& room, const tqn_xmpp::WText& by,
                                                      const tqn_xmpp::WText& name) {
  if (room.IsEmpty()) return 3;
  // My own renames are not reported back. Bare JIDs are compared so that a change from another of
  // my resources, "me@host/phone" against "me@host/pc", is recognised as mine.
  if (m_sink != nullptr && m_mucSink != nullptr && BareOf(by) != BareOf(MyJid()))
    m_mucSink->OnGroupDNChanged(0, room, by, name, Jvt::Time::MM_Now());
  return 0;
}

int32_t COrvaMMXmppWrapper::OnGroupList(int32_t done, const std::vector<tqn_xmpp::XmppGroupInfo>& list, int32_t) {
  if (done != 0 || m_mucSink == nullptr) return 0;
  // Done before the sink is called, so the option bits are already stored if a member list is
  // handled after this.
  const std::vector<GroupInfo> rooms = m_groupEvents.RoomList(list);
  m_mucSink->UpdateMUCVersionFetchTime();
  m_mucSink->OnListGroup(m_groupEvents.roomListVersion, rooms);
  // The ready signal follows the list itself, so a sink acting on it already has the rooms.
  m_mucSink->OnGroupListReady();
  return 0;
}

int32_t COrvaMMXmppWrapper::OnMemberList(int32_t result, const tqn_xmpp::XmppGroupInfo& group) {
  GroupData data;
  // Taken before the sinks are checked, so the wait for this room ends even when nobody can be
  // told. The return value is not needed, since data is filled either way.
  m_groupEvents.TakeMemberListAnswer(group, data);
  if (m_mucSink == nullptr || m_sink == nullptr) return 0;
  m_mucSink->OnListGroupUsers(XmppGroupEventRecords::ManagerListResult(result), data);
  // A failed list is still passed to the group sink with its converted result, but the room counts
  // as synced only on 0.
  if (result == 0) m_sink->OnMUCGroupInfoSynced(group.jid);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnMakeGroup(const tqn_xmpp::WText& reqId, const tqn_xmpp::XmppGroupInfo& group) {
  if (m_mucSink == nullptr) return 3;
  GroupData data;
  // An answer to no known request is still passed on, under the client's own id. data is filled by
  // hand here because TakeMakeAnswer leaves it alone on false.
  if (!m_groupEvents.TakeMakeAnswer(reqId, group, data)) {
    data.requestID = reqId;
    data.groupInfo.groupID = group.jid;
    data.groupInfo._name = group.name;
  }
  // An answer without a group JID is reported as a failure, 1.
  m_mucSink->OnMakeGroup(group.jid.IsEmpty() ? 1 : 0, data);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnInviteBuddies(const tqn_xmpp::WText& reqId, int32_t result) {
  if (m_mucSink == nullptr) return 3;
  // The result travels as its own argument and the record's result stays 0; OnMUCIQHandled and
  // OnQuitFromGroup put it in the record instead.
  m_mucSink->OnInviteBuddies(result, ResultRecord(reqId, 0));
  return 0;
}

int32_t COrvaMMXmppWrapper::OnRemoveBuddies(const tqn_xmpp::WText& reqId, int32_t result) {
  if (m_mucSink == nullptr) return 3;
  m_mucSink->OnRemoveBuddies(result, ResultRecord(reqId, 0));
  return 0;
}

int32_t COrvaMMXmppWrapper::OnMUCIQHandled(const tqn_xmpp::WText& reqId, int32_t result) {
  if (m_mucSink == nullptr) return 3;
  m_mucSink->OnMUCIQHandled(ResultRecord(reqId, result));
  return 0;
}

// The client's update carries the room's record alone: no request id, server time or no-ack
// flag, so it is handed on as an update of nobody's request, unacknowledged.
int32_t COrvaMMXmppWrapper::NotifyGroupInfoUpdated(const tqn_xmpp::WText& room, const tqn_xmpp::XmppGroupInfo& group) {
  GroupData data;
  data.groupInfo = XmppGroupEventRecords::GroupInfoOf(group);
  // The sink identifies the group by the record, so the room the update came for fills in a
  // missing JID.
  if (data.groupInfo.groupID.IsEmpty()) data.groupInfo.groupID = room;
  for (const tqn_xmpp::XmppGroupMember& x : group.members) {
    GroupMemberInfo_s m;
    m.jid = x.jid;
    m.name = x.name;
    m.role = XmppGroupEventRecords::ManagerRole(x.role);
    data.members.push_back(m);
  }
  // The empty server time and the 1 each prevent an acknowledgement in the other overload, and the
  // empty request id skips its own-request test.
  return NotifyGroupInfoUpdated(0, data, Jvt::CStringW(), 1);
}

// The order matters: acknowledging comes first, so an update that answers my own request is
// acknowledged although it is then dropped with 0. The sink sees just updates that do not carry
// one of my pending ids.
int32_t COrvaMMXmppWrapper::NotifyGroupInfoUpdated(int32_t value, const GroupData& data,
                                                   const Jvt::CStringW& serverTime, int32_t noAck) {
  if (m_client != nullptr && !serverTime.IsEmpty() && noAck == 0)
    m_client->AckMessage(data.groupInfo.groupID, serverTime, 0);
  if (!data.requestID.IsEmpty() && m_pendingRequests.IsOwnRequestId(data.requestID)) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyGroupInfoUpdated] GroupID:" << data.groupInfo.groupID
               << " We have same IQ with ID:" << data.requestID;
    return 0;
  }
  if (m_mucSink == nullptr) return 3;
  m_mucSink->NotifyGroupInfoUpdated(value, data);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnRequestAnswered(const tqn_xmpp::WText& iqId, int32_t value) {
  // The sink has first refusal; a response it handles leaves the pending entry in place, and any
  // other response removes it.
  if (m_sink != nullptr && m_sink->HandleIQResponse(iqId, value)) return 0;
  m_pendingRequests.Remove(iqId);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnQuitFromGroup(const tqn_xmpp::WText& reqId, int32_t result) {
  if (m_mucSink == nullptr) return 3;
  m_mucSink->OnQuitFromGroup(ResultRecord(reqId, result));
  return 0;
}

int32_t COrvaMMXmppWrapper::NotifyMUCError(const tqn_xmpp::WText& room, int32_t code, const tqn_xmpp::WText& text) {
  if (m_mucSink == nullptr) return 3;
  m_mucSink->NotifyMUCError(room, code, text);
  return 0;
}

// ---- history carried into a new group ----

void COrvaMMXmppWrapper::ProcessGroupChatHistory(const Jvt::CStringW& room, const tqn_xmpp::XmppMessageData& msg) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::ProcessGroupChatHistory] , im2chat, Room:" << room;
  // Leaving here also skips the acknowledgement at the end.
  if (m_sink == nullptr) return;
  for (const tqn_xmpp::XmppHistoryItem& item : msg.history) {
    // Each history item becomes a record of its own: type, receiver and conversation come from the
    // carrying message, while sender, name, body and time come from the item. That lets it go
    // through the same conversion as a live group message.
    tqn_xmpp::XmppMessageData rec;
    rec.type = msg.type;
    rec.to = msg.to;
    rec.from = item.senderJid;
    rec.senderName = item.senderName;
    rec.body = item.body;
    rec.conversation = msg.conversation;
    rec.timeText = Jvt::Int64ToStringW(item.time);
    // The item's time is in seconds; rec.time takes the internal value ConvertRecord expects, and
    // timeText keeps the plain seconds.
    rec.time = LocalCalendarTime(item.time);
    COrvaMessage* message = MakeGroupChatMessage(room, rec);
    // One item that cannot be made does not stop the rest.
    if (message == nullptr) continue;
    message->SetHasEmbeddedMessages(1);
    m_sink->E2E_HandleMessageReceived(message, message->GetSenderName(), Jvt::CStringW(), Jvt::CStringW(), 0);
  }
  // One acknowledgement covers the whole history, sent after the items have been handed over and
  // carrying the server time of the message that brought them.
  if (m_client != nullptr) m_client->AckMessage(room, msg.serverTime, 0);
}

// ---- the manager's requests ----

int32_t COrvaMMXmppWrapper::ListGroupUsers(const Jvt::CStringW& groupId, const Jvt::CStringW& version,
                                           const Jvt::CStringW& chunkOrFull, Jvt::CStringW& outReqId) {
  (void)version;
  JVT_LOG(1) << "[COrvaMMXmppWrapper::ListGroupUsers] GroupID:" << groupId << " chunkIfHave:" << chunkOrFull;
  if (groupId.IsEmpty()) return 1;
  tqn_xmpp::ITQNXmppClient* client = GetXmppClient();
  tqn_xmpp::ITQNGroupChatMgr* mgr = client != nullptr ? client->GetGroupChatMgr() : nullptr;
  if (mgr == nullptr) return 0;
  if (mgr->RequestMemberList(groupId, 0, 0, &outReqId) != tqn_xmpp::kXmppOk) return 0;
  // Noted in two places for two uses: by room, so that TakeMemberListAnswer can return the id, and
  // by id, so that NotifyGroupInfoUpdated can recognise an update as the answer to my own request.
  m_groupEvents.NoteMemberList(groupId, outReqId);
  PendingRequest request;
  request.group.groupInfo.groupID = groupId;
  m_pendingRequests.AddPendingRequest(outReqId, request);
  return 1;
}

int32_t COrvaMMXmppWrapper::FetchGroupListVersion(Jvt::CStringW& outReqId, const Jvt::CStringW& storedVersion) {
  tqn_xmpp::ITQNXmppClient* client = GetXmppClient();
  tqn_xmpp::ITQNGroupChatMgr* mgr = client != nullptr ? client->GetGroupChatMgr() : nullptr;
  if (mgr == nullptr) return 0;
  if (!IsXmppConnected()) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::FetchGroupListVersion] xmpp is not good";
    return 0;
  }
  // The client's result code is turned into 1 for accepted and 0 for refused; the version itself
  // is not returned here.
  const int32_t result = mgr->FetchListVersion(storedVersion, &outReqId);
  JVT_LOG(1) << "[COrvaMMXmppWrapper::FetchGroupListVersion] hash:" << storedVersion << ", iqid:" << outReqId
             << ", ret:" << result;
  return result == tqn_xmpp::kXmppOk ? 1 : 0;
}

int32_t COrvaMMXmppWrapper::RequestGroupList() {
  tqn_xmpp::ITQNXmppClient* client = GetXmppClient();
  tqn_xmpp::ITQNGroupChatMgr* mgr = client != nullptr ? client->GetGroupChatMgr() : nullptr;
  if (mgr == nullptr) return 0;
  return mgr->RequestGroupList(Jvt::CStringW(), Jvt::CStringW()) != 0 ? 1 : 0;
}

// Returns 1 when the client accepts the request, not when the group exists; that news comes
// through OnMakeGroup. A request without members is refused before the client is asked.
int32_t COrvaMMXmppWrapper::MakeGroup(const GroupData& request, const Jvt::CStringW& myJid, Jvt::CStringW& outGroupId,
                                      const Jvt::CStringW& requestId) {
  (void)myJid;
  if (request.members.empty()) return 0;
  tqn_xmpp::ITQNXmppClient* client = GetXmppClient();
  tqn_xmpp::ITQNGroupChatMgr* mgr = client != nullptr ? client->GetGroupChatMgr() : nullptr;
  if (mgr == nullptr) return 0;
  tqn_xmpp::XmppGroupInfo g;
  g.jid = request.groupInfo.groupID;
  g.name = request.groupInfo._name;
  g.options = static_cast<int64_t>(request.groupInfo._room_option);
  for (const GroupMemberInfo_s& m : request.members) {
    // JID and name alone go to the client; a role in the request is not passed on.
    tqn_xmpp::XmppGroupMember x;
    x.jid = m.jid;
    x.name = m.name;
    g.members.push_back(x);
  }
  tqn_xmpp::WText id;
  if (mgr->MakeGroup(g, &id) != tqn_xmpp::kXmppOk) return 0;
  // The client's new id is paired with the manager's requestId, which lets OnMakeGroup answer
  // under the id the manager knows.
  m_groupEvents.NoteMake(id, requestId);
  PendingRequest pending;
  pending.group = request;
  m_pendingRequests.AddPendingRequest(id, pending);
  // Known at once only if the request brought a group id. Otherwise outGroupId is left as it was,
  // and the id arrives with the answer.
  if (!g.jid.IsEmpty()) outGroupId = g.jid;
  return 1;
}

int32_t COrvaMMXmppWrapper::InviteBuddies(const Jvt::CStringW& groupId, const std::vector<GroupMemberInfo_s>& members,
                                          Jvt::CStringW& outReqId) {
  tqn_xmpp::ITQNXmppClient* client = GetXmppClient();
  tqn_xmpp::ITQNGroupChatMgr* mgr = client != nullptr ? client->GetGroupChatMgr() : nullptr;
  if (mgr == nullptr || groupId.IsEmpty()) return 0;
  std::vector<tqn_xmpp::WText> jids;
  // Invitations go by JID alone. Unlike MakeGroup, this adds no pending request; the caller gets
  // the id in outReqId, and OnInviteBuddies passes on the id it is given.
  for (const GroupMemberInfo_s& m : members) jids.push_back(m.jid);
  return mgr->Invite(groupId, jids, &outReqId) == tqn_xmpp::kXmppOk ? 1 : 0;
}

}  // namespace ns_orva_messager
