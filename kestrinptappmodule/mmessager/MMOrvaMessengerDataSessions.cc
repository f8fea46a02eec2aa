// Chat groups and chat sessions in the data model: finding, creating, changing, deleting and
// listing them, their rows, and the session orders.
#include <algorithm>
#include <memory>

#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

// GetOrCreateSession refuses this id, so asking for it by this name never makes a chat session.
const wchar_t kContactRequestSessionID[] = L"ContactRequestSessionID";

// What the session order compares, read once per session before a sort.
struct SessionOrderKey_s {
  bool unread = false;
  // Set when the id is on either of the two lists read from the notification settings. It matters
  // only between two unread sessions.
  bool onPriorityList = false;
  int64_t time = 0;  // the last message's local time; 0 = none
};

// The session order: sessions with unread (or marked-unread) messages first; among those,
// with a priority source, sessions on neither notification list first; then the later last
// message first, a session without one after every session with one.
bool SessionOrderLess(const SessionOrderKey_s& a, const SessionOrderKey_s& b, bool withSource) {
  if (a.unread != b.unread) return a.unread;
  // With a source given, take A unread, listed, time 900; B unread, not listed, time 100; C read,
  // time 1000. B goes first because A is listed, and C goes last although it is the latest, since
  // unread is compared before anything else. Without a source A goes before B by time.
  if (a.unread && withSource && a.onPriorityList != b.onPriorityList) return !a.onPriorityList;
  // Zero means no last message, not a very early one, so it is tested before the values are
  // compared. Otherwise a negative time would sort after a session that has no message at all.
  if ((a.time != 0) != (b.time != 0)) return a.time != 0;
  return a.time > b.time;
}

// A later time first, a zero time after every other.
bool LaterTimeFirst(int64_t a, int64_t b) {
  if ((a != 0) != (b != 0)) return a != 0;
  return a > b;
}

// The flag is kept apart from the set because an empty set can mean two things: no source was
// passed, or the source named no sessions. Only the flag turns the priority step of the order on.
struct PrioritySessions_s {
  std::set<Jvt::CStringW> ids;
  bool given = false;
};

PrioritySessions_s ReadPrioritySessions(ns_im_notification::NotificationSettingMgrImpl* source) {
  PrioritySessions_s out;
  if (!source) return out;
  out.given = true;
  std::vector<Jvt::CStringW> kind3;
  std::vector<Jvt::CStringW> kind2;
  source->GetKind3GroupSessions(kind3);
  source->GetKind2GroupSessions(kind2);
  out.ids.insert(kind3.begin(), kind3.end());
  out.ids.insert(kind2.begin(), kind2.end());
  return out;
}

// The session must not be null; callers put a default key in place of a null one. A session with
// no unread messages still counts as unread when its marked-unread count is not zero.
SessionOrderKey_s OrderKeyOf(COrvaChatSession* session, const PrioritySessions_s& priority) {
  SessionOrderKey_s key;
  key.unread = session->GetUnreadMessageCount() + session->GetSessionMarkedUnreadCount() != 0;
  key.onPriorityList = priority.given && priority.ids.count(session->GetSessionID()) != 0;
  key.time = session->GetLastMessageTime().ToInternalValue();
  return key;
}

}  // namespace

// ---- Chat groups.

IOrvaGroup* COrvaMessengerData::GetGroupByID(const Jvt::CStringW& groupId) {
  auto it = m_groups.find(groupId);
  return it == m_groups.end() ? nullptr : it->second;
}

// The index follows the iteration order of the group map, so it holds only until a group is added
// or removed. Each call walks from the beginning, which makes a loop over all indexes slow for
// many groups.
IOrvaGroup* COrvaMessengerData::GetGroupAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_groups.size()) return nullptr;
  auto it = m_groups.begin();
  std::advance(it, index);
  return it->second;
}

// Answers the group that holds the name, or null when it is free. Both sides are trimmed and
// lower-cased as copies, so " Team " finds a group named "team" and the stored name is left as it
// was.
IOrvaGroup* COrvaMessengerData::IsGroupNameUsed(const Jvt::CStringW& name) {
  if (name.IsEmpty()) return nullptr;
  Jvt::CStringW wanted = name;
  wanted.Trim();
  wanted.MakeLower();
  for (auto& [id, group] : m_groups) {
    Jvt::CStringW candidate = group->GetGroupName();
    candidate.Trim();
    candidate.MakeLower();
    if (candidate == wanted) return group;
  }
  return nullptr;
}

// The row is filled only when the answer is true; a null group or one with an empty id leaves it
// untouched.
bool COrvaMessengerData::ExportGroupToRow(IOrvaGroup* group, orva_data::GroupDBRecord_s& row) {
  if (!group || group->GetGroupID().IsEmpty()) return false;
  row.groupId = group->GetGroupID();
  row.name = group->GetGroupName();
  row.ownerJid = group->GetOwnerJID();
  // The version is read through the concrete class, so every group passed in must really be a
  // COrvaGroup; the cast does not check this.
  auto* g = static_cast<COrvaGroup*>(group);
  row.version = g->GetVersion();
  // The row takes only the low 32 bits of the options: 0x100000005 in memory goes into the row as
  // 5.
  row.optionLow = static_cast<int32_t>(static_cast<uint32_t>(group->GetGroupOption()));
  row.admins = group->GetAdmins();
  return true;
}

// For a known group an empty owner or name means "leave as it is", while the options and the
// version are always taken over, an empty version included. For an unknown id a chat session and a
// group are both made, and the new group is returned.
IOrvaGroup* COrvaMessengerData::AddOrUpdateGroup(const Jvt::CStringW& owner, const Jvt::CStringW& groupId,
                                                 const Jvt::CStringW& name, const Jvt::CStringW& version,
                                                 uint32_t optionLow, uint32_t optionHigh) {
  if (groupId.IsEmpty()) return nullptr;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 0x100000005.
  const uint64_t options = (static_cast<uint64_t>(optionHigh) << 32) | optionLow;
  if (auto it = m_groups.find(groupId); it != m_groups.end()) {
    COrvaGroup* group = it->second;
    bool changed = false;
    // A non-empty owner or name counts as a change even when it equals the stored one, so such a
    // call writes the row again. Options and version count only when they differ.
    if (!owner.IsEmpty()) {
      group->SetOwnerJID(owner);
      changed = true;
    }
    if (!name.IsEmpty()) {
      group->SetGroupName(name);
      changed = true;
    }
    if (group->GetGroupOption() != options) {
      group->SetGroupOption(options);
      changed = true;
    }
    if (group->GetVersion() != version) {
      group->SetVersion(version);
      changed = true;
    }
    if (changed) SaveGroup(group);
    return group;
  }

  auto session = std::make_unique<COrvaChatSession>(this, this, this, m_pSink);
  // The id is set before the sink is handed the session, so the sink can already tell which
  // session it has to fill in.
  session->SetGroupSessionID(groupId);
  if (m_pSink) m_pSink->InitReadedTimeAndUnreadCount(session.get());
  // From here the raw pointer in the session list is the owner; the session lives until it is
  // removed or retired from that list.
  COrvaChatSession* added = session.release();
  m_sessions.push_back(added);
  if (m_pMsgData) {
    orva_data::SessionDBRecord_s row;
    // Only the id and the group mark are filled in; the other columns go out with the row's
    // defaults, whatever the sink has just set on the session.
    row.sessionId = groupId;
    row.isGroup = 1;
    m_pMsgData->SaveSession(row);
  }

  auto group = std::make_unique<COrvaGroup>(groupId, this);
  group->SetOwnerJID(owner);
  group->SetGroupName(name);
  group->SetGroupOption(options);
  group->SetVersion(version);
  COrvaGroup* stored = group.release();
  m_groups.emplace(groupId, stored);
  if (m_pMsgData) {
    orva_data::GroupDBRecord_s row;
    if (ExportGroupToRow(stored, row)) m_pMsgData->SaveGroup(row);
  }
  return stored;
}

// A missing database is not a failure: only a null group answers false, and the result of the
// write itself is not passed on.
bool COrvaMessengerData::SaveGroup(IOrvaGroup* group) {
  if (!group) return false;
  if (m_pMsgData) {
    orva_data::GroupDBRecord_s row;
    if (ExportGroupToRow(group, row)) m_pMsgData->SaveGroup(row);
  }
  return true;
}

// True means the name really changed. An empty name, an unknown group and a name equal to the
// present one all answer false and write nothing.
bool COrvaMessengerData::SetGroupName(const Jvt::CStringW& name, const Jvt::CStringW& groupId) {
  if (name.IsEmpty()) return false;
  auto it = m_groups.find(groupId);
  if (it == m_groups.end() || it->second->GetGroupName() == name) return false;
  it->second->SetGroupName(name);
  SaveGroup(it->second);
  return true;
}

// The database keeps a group's member list whole; each change writes the list as it now is.
bool COrvaMessengerData::AddGroupMember(const Jvt::CStringW& groupId, const Jvt::CStringW& jid) {
  if (groupId.IsEmpty()) return false;
  auto it = m_groups.find(groupId);
  // A jid that is already a member stops here, so neither the list is written again nor the
  // shared-group event raised twice for it.
  if (it == m_groups.end() || it->second->IsMember(jid)) return false;
  // The member goes into the group first, because the list written next is read back from the
  // group.
  it->second->AddMember(jid);
  if (m_pMsgData) m_pMsgData->SaveGroupMembers(groupId, it->second->GetMemberJIDs());
  NotifyGroupMemberChanged(jid, 1);
  return true;
}

bool COrvaMessengerData::SetGroupMembers(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) {
  if (groupId.IsEmpty()) return false;
  auto it = m_groups.find(groupId);
  if (it == m_groups.end()) return false;
  std::vector<Jvt::CStringW> added;
  std::vector<Jvt::CStringW> removed;
  // The group takes the new list and reports the difference. With members {a, b} and a new list
  // {b, c}, c is expected in the added list and a in the removed one; b needs no event.
  it->second->UpdateMembers(jids, added, removed);
  if (!m_pMsgData) return true;
  if (!added.empty()) m_pMsgData->SaveGroupMembers(groupId, it->second->GetMemberJIDs());
  // The helper writes the list and raises the removal event for each jid, so a call that only
  // removes members still reaches the database although the write above was skipped.
  for (const Jvt::CStringW& jid : removed) RemoveGroupMemberInDB(groupId, jid);
  for (const Jvt::CStringW& jid : added) NotifyGroupMemberChanged(jid, 1);
  return true;
}

// The group itself decides: when it did not hold the jid, there is no write and no event.
bool COrvaMessengerData::RemoveGroupMember(const Jvt::CStringW& groupId, const Jvt::CStringW& jid) {
  if (groupId.IsEmpty()) return false;
  auto it = m_groups.find(groupId);
  if (it == m_groups.end() || !it->second->RemoveMember(jid)) return false;
  RemoveGroupMemberInDB(groupId, jid);
  return true;
}

// Jids that are not members are passed over, and the answer is true when at least one was removed.
// Each removal writes the member list once.
bool COrvaMessengerData::RemoveGroupMembers(const Jvt::CStringW& groupId, const std::vector<BuddyInfo_s>& infos) {
  if (groupId.IsEmpty() || infos.empty()) return false;
  auto it = m_groups.find(groupId);
  if (it == m_groups.end()) return false;
  bool any = false;
  for (const BuddyInfo_s& info : infos) {
    if (!it->second->RemoveMember(info.jid)) continue;
    RemoveGroupMemberInDB(groupId, info.jid);
    any = true;
  }
  return any;
}

bool COrvaMessengerData::ClearGroupMembers(const Jvt::CStringW& groupId) {
  if (groupId.IsEmpty()) return false;
  auto it = m_groups.find(groupId);
  if (it == m_groups.end()) return false;
  if (!m_pMsgData || m_pMsgData->SaveGroupMembers(groupId, {}) == 0) return true;
  // The loop walks its own copy, so an event handler that changes the group's members cannot
  // invalidate the iteration.
  const std::vector<Jvt::CStringW> members = it->second->GetMemberJIDs();
  for (const Jvt::CStringW& jid : members) NotifyGroupMemberChanged(jid, 2);
  it->second->SetMembers({});
  return true;
}

// The event carries 1 for any nonzero argument and 2 for zero. It is dropped silently when there
// is no distributor.
void COrvaMessengerData::NotifyGroupMemberChanged(const Jvt::CStringW& jid, int32_t added) {
  if (m_pMsgEventDistributor) m_pMsgEventDistributor->OnUserSharedMUCChanged(jid, added ? 1 : 2);
}

// Updates the database and raises the event but leaves the group in memory alone; callers take the
// jid out of the group themselves beforehand.
void COrvaMessengerData::RemoveGroupMemberInDB(const Jvt::CStringW& groupId, const Jvt::CStringW& jid) {
  if (m_pMsgData) {
    auto it = m_groups.find(groupId);
    std::vector<Jvt::CStringW> members;
    if (it != m_groups.end()) members = it->second->GetMemberJIDs();
    // The jid is filtered out of the copy as well, so the written list lacks it even if the group
    // in memory should still name it.
    members.erase(std::remove(members.begin(), members.end(), jid), members.end());
    m_pMsgData->SaveGroupMembers(groupId, members);
  }
  NotifyGroupMemberChanged(jid, 0);
}

Jvt::CStringW COrvaMessengerData::GetMUCRoomListVersion() {
  Jvt::CStringW version;
  if (m_pMsgData) m_pMsgData->GetRoomListVersion(&version);
  return version;
}

void COrvaMessengerData::SetMUCRoomListVersion(const Jvt::CStringW& version) {
  // An empty version is ignored, so a stored version cannot be overwritten with nothing.
  if (m_pMsgData && !version.IsEmpty()) m_pMsgData->SetRoomListVersion(version);
}

// ---- Chat sessions.

COrvaChatSession* COrvaMessengerData::FindChatSessionByID(const Jvt::CStringW& sessionId) {
  // An empty id names no session, even if a session in the list has no id yet. The search is
  // linear, which is why the sorts below look each id up once instead of in every comparison.
  if (sessionId.IsEmpty()) return nullptr;
  for (COrvaChatSession* session : m_sessions) {
    if (session && session->GetSessionID() == sessionId) return session;
  }
  return nullptr;
}

// The created flag is set to 1 only for a new session and is never set to 0, so the caller must
// clear it first. Null is returned for ids that may not have a session.
COrvaChatSession* COrvaMessengerData::GetOrCreateSession(int32_t& outCreated, const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty() || sessionId == kContactRequestSessionID || IsRoomSystemJID(sessionId)) {
    return nullptr;
  }
  if (COrvaChatSession* existing = FindChatSessionByID(sessionId)) return existing;

  int32_t isGroup = 0;
  bool tellSink = true;
  if (sessionId == GetMyJID()) {
    // The user's own jid needs neither a group nor a buddy entry. Its session is one-to-one, and
    // the sink is not asked for its read time and unread count.
    tellSink = false;
  } else if (m_groups.count(sessionId) != 0) {
    isGroup = 1;
  } else {
    COrvaBuddy* buddy = m_buddyStore.FindBuddy(sessionId);
    // An id that is neither the user nor a known group must belong to a buddy whose account status
    // is not 2, otherwise no session is made.
    if (!buddy || buddy->GetAccountStatus() == 2) return nullptr;
  }
  auto session = std::make_unique<COrvaChatSession>(this, this, this, m_pSink);
  if (isGroup) {
    session->SetGroupSessionID(sessionId);
  } else {
    session->SetOneToOneSessionID(sessionId);
  }
  if (tellSink && m_pSink) m_pSink->InitReadedTimeAndUnreadCount(session.get());
  COrvaChatSession* added = session.release();
  m_sessions.push_back(added);
  if (m_pMsgData) {
    orva_data::SessionDBRecord_s row;
    row.sessionId = sessionId;
    row.isGroup = isGroup;
    m_pMsgData->SaveSession(row);
  }
  outCreated = 1;
  return added;
}

// The visible list holds bare pointers left from the last count, so a session must leave it before
// it is deleted or retired. A session that is not in it changes nothing.
void COrvaMessengerData::EraseVisibleSession(const COrvaChatSession* session) {
  m_visibleSessions.erase(std::remove(m_visibleSessions.begin(), m_visibleSessions.end(), session),
                          m_visibleSessions.end());
}

// The session leaves both lists, so lookups and counts no longer find it, but the object stays
// valid for whoever still holds the pointer.
void COrvaMessengerData::RetireSession(COrvaChatSession* session) {
  EraseVisibleSession(session);
  m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), session), m_sessions.end());
  m_retiredSessions.push_back(session);
}

// Empties the session of its messages in memory and in the database; the session object itself
// stays usable. Callers that also drop the session's row must do so afterwards, because this
// method saves that row.
int32_t COrvaMessengerData::ReleaseSessionMessages(COrvaChatSession* session) {
  if (!session) return 0;
  const Jvt::CStringW sessionId = session->GetSessionID();
  // The session lets go of its messages before the loop below deletes the objects, so it is not
  // left with pointers to freed messages.
  session->ClearAllMessage();
  if (auto it = m_messageCache.find(sessionId); it != m_messageCache.end() && it->second) {
    SessionMessageMap& messages = *it->second;
    for (auto& [messageId, message] : messages) {
      if (!message) continue;
      // The file and the send info are dropped while the message still exists; the file test reads
      // the message, so it has to come before the delete.
      if (message->PeekFile()) DeleteFileByMessageID(messageId);
      DeleteMessageSendInfo(messageId);
      COrvaMessage::DeleteObject(message);
    }
    // The entries now point to deleted objects and are cleared together. The empty map itself
    // stays in the cache for the session.
    messages.clear();
  }
  // Saved after the clearing, so the row shows the session without its messages.
  SaveSession(session, 0);
  if (m_pMsgData) m_pMsgData->DeleteSessionMessages(sessionId);
  if (IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pSink)) {
    events->OnSessionMessagesReleased(sessionId);
  }
  return 1;
}

// An id without a session is still marked as deleted, and a group with that id is still dropped.
// The only false answer is for an empty id.
bool COrvaMessengerData::DeleteSession(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return false;
  // The database is told only when the in-memory mark reports that it took the id.
  if (m_localMisc.MarkAsDelete_Add(sessionId) && m_pMsgData) m_pMsgData->AddDeletedSession(sessionId);
  if (COrvaChatSession* session = FindChatSessionByID(sessionId)) {
    ReleaseSessionMessages(session);
    if (m_pMsgData) {
      // This must follow the release of the messages, which saves the session row and would
      // otherwise bring the deleted row back.
      m_pMsgData->DeleteSession(sessionId);
      m_pMsgData->DelAtEventBySessionId(sessionId);
    }
    // The user interface may still hold the session: it stays alive until sign-off.
    RetireSession(session);
  }
  if (auto it = m_groups.find(sessionId); it != m_groups.end()) {
    if (m_pMsgData) m_pMsgData->DeleteGroup(sessionId);
    // Unlike the session, the group is freed at once, so group pointers obtained earlier for this
    // id are invalid from here on.
    delete it->second;
    m_groups.erase(it);
  }
  return true;
}

// The session stays in the session list and keeps its row; only its messages go. The mark is what
// keeps it out of listings that ask CollectSessions to skip deleted sessions.
bool COrvaMessengerData::HideSession(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return false;
  if (m_localMisc.MarkAsDelete_Add(sessionId) && m_pMsgData) m_pMsgData->AddDeletedSession(sessionId);
  if (COrvaChatSession* session = FindChatSessionByID(sessionId)) ReleaseSessionMessages(session);
  return true;
}

// Goes one step beyond hiding by taking the session off the lists. Hiding comes first because it
// finds the session through the list that retiring removes it from. The session row and the group
// are left in place.
bool COrvaMessengerData::MarkSessionDeleted(const Jvt::CStringW& sessionId) {
  if (!HideSession(sessionId)) return false;
  // The user interface may still hold the session: it stays alive until sign-off.
  if (COrvaChatSession* session = FindChatSessionByID(sessionId)) RetireSession(session);
  return true;
}

// Deletes the session object immediately and leaves no deleted mark, so it may be used only when
// nobody holds the pointer any longer.
bool COrvaMessengerData::RemoveSession(const Jvt::CStringW& sessionId) {
  COrvaChatSession* session = FindChatSessionByID(sessionId);
  if (!session) return false;
  const int32_t released = ReleaseSessionMessages(session);
  if (m_pMsgData) m_pMsgData->DeleteSession(sessionId);
  // Both lists must give the pointer up before the delete, or the next GetSessionAt could hand out
  // freed memory.
  EraseVisibleSession(session);
  m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), session), m_sessions.end());
  delete session;
  return released != 0;
}

bool COrvaMessengerData::ExportSessionToRow(COrvaChatSession* session, orva_data::SessionDBRecord_s& row) {
  if (!session || session->GetSessionID().IsEmpty()) return false;
  row.sessionId = session->GetSessionID();
  row.isGroup = session->IsGroup() ? 1 : 0;
  // The two session times are stored as time_t values and read back the same way in
  // ImpDataToSession, so parts of a second are lost. The read time is stored unconverted.
  row.lastMessageTime = session->GetLastMessageTime().ToTimeT();
  Jvt::Time sessionTime;
  session->GetSessionTime(sessionTime);
  row.sessionTime = sessionTime.ToTimeT();
  row.lastMessageId = session->GetLastMessageId();
  row.unreadCount = session->GetUnreadMessageCount();
  row.readTime = session->GetReadedTime();
  return true;
}

// The new session is not put into the session list: the caller receives it and must store or
// delete it. A row without an id gives null.
COrvaChatSession* COrvaMessengerData::ImpDataToSession(const orva_data::SessionDBRecord_s& row) {
  if (row.sessionId.IsEmpty()) return nullptr;
  auto* session = new COrvaChatSession(this, this, this, m_pSink);
  if (row.isGroup) {
    session->SetGroupSessionID(row.sessionId);
  } else {
    session->SetOneToOneSessionID(row.sessionId);
  }
  session->SetLastMessageTime(Jvt::Time::FromTimeT(static_cast<time_t>(row.lastMessageTime)));
  session->InitSessionTime(Jvt::Time::FromTimeT(static_cast<time_t>(row.sessionTime)));
  session->InitReadedTime(row.readTime);
  session->SetLastMessageId(row.lastMessageId);
  // A negative count is taken as 0, because casting -1 to the unsigned type would give 4294967295
  // unread messages.
  session->InitUnreadCount(static_cast<uint32_t>(row.unreadCount < 0 ? 0 : row.unreadCount));
  return session;
}

void COrvaMessengerData::SaveSession(COrvaChatSession* session, int32_t extra) {
  (void)extra;  // the database keeps nothing further per session after an update
  if (!session || !m_pMsgData) return;
  orva_data::SessionDBRecord_s row;
  if (ExportSessionToRow(session, row)) m_pMsgData->SaveSession(row);
}

// Each bit narrows the result. 1 skips sessions marked as deleted, 2 skips groups without a last
// message, and 4 skips one-to-one sessions without one. 8 keeps sessions that have a last message,
// are groups or are marked unread; 16 does the same but also keeps those with unread messages. The
// old content of the output is dropped and list order is kept.
void COrvaMessengerData::CollectSessions(int32_t bits, std::vector<COrvaChatSession*>& out) {
  out.clear();
  for (COrvaChatSession* session : m_sessions) {
    if (!session) continue;
    if ((bits & 1) && m_localMisc.MarkAsDelete_Prob(session->GetSessionID())) continue;
    const bool group = session->IsGroup();
    // The last message is looked up only when a bit needs it. With bit 1 alone the value stays
    // false, which no later test reads.
    const bool hasLast = (bits & (2 | 4 | 8 | 16)) && session->GetLastMessage() != nullptr;
    if ((bits & 4) && !hasLast && !group) continue;
    const bool shown = hasLast || group || session->GetSessionMarkedUnreadCount() != 0;
    if ((bits & 8) && !shown) continue;
    // A one-to-one session with 3 unread messages, no last message and no unread mark passes this
    // test, but the one for bit 8 would drop it.
    if ((bits & 16) && !shown && session->GetUnreadMessageCount() == 0) continue;
    if ((bits & 2) && group && !hasLast) continue;
    out.push_back(session);
  }
}

// Rebuilds the visible list that GetSessionAt indexes, so it must be called first and again after
// sessions were added, hidden or sorted. The bits 17 leave out deleted sessions and empty
// one-to-one ones.
int32_t COrvaMessengerData::GetChatSessionCount() {
  CollectSessions(1 | 16, m_visibleSessions);
  const int32_t count = static_cast<int32_t>(m_visibleSessions.size());
  JVT_LOG(1) << "[COrvaMessengerData::GetChatSessionCount] Return:" << count;
  return count;
}

IOrvaChatSession* COrvaMessengerData::GetSessionAt(int32_t index) {
  // The index is checked against the list from the last count, not against the present sessions;
  // before any count every index answers null.
  if (index < 0 || static_cast<size_t>(index) >= m_visibleSessions.size()) {
    JVT_LOG(1) << "[COrvaMessengerData::GetSessionAt] Return NULL for index is:" << index;
    return nullptr;
  }
  return m_visibleSessions[static_cast<size_t>(index)];
}

// Ids are appended, so the caller passes an empty vector if it wants these alone.
// GetUnreadSessions and GetSavedGroupSessions append as well.
void COrvaMessengerData::GetSessionIDs(std::vector<Jvt::CStringW>& out) {
  for (COrvaChatSession* session : m_sessions) {
    if (session && !session->GetSessionID().IsEmpty()) out.push_back(session->GetSessionID());
  }
}

void COrvaMessengerData::GetUnreadSessions(std::vector<COrvaChatSession*>& out) {
  for (COrvaChatSession* session : m_sessions) {
    if (session && session->GetUnreadMessageCount() != 0) out.push_back(session);
  }
}

void COrvaMessengerData::GetSavedGroupSessions(std::vector<Jvt::CStringW>& out) {
  for (COrvaChatSession* session : m_sessions) {
    if (!session || !session->IsGroup()) continue;
    const Jvt::CStringW& id = session->GetSessionID();
    // Both must hold: the group is still known and the id is among the saved sessions. A group
    // session whose group is gone is left out.
    if (m_groups.count(id) != 0 && m_savedSessions.Contains(id)) out.push_back(id);
  }
}

// Marked-unread counts are not included, so the total can be 0 while a session still sorts as
// unread.
int32_t COrvaMessengerData::GetTotalUnreadCount() {
  int32_t total = 0;
  for (COrvaChatSession* session : m_sessions) {
    if (session) total += session->GetUnreadMessageCount();
  }
  return total;
}

int32_t COrvaMessengerData::GetTotalUnreadCountBySetting() {
  int32_t total = 0;
  for (COrvaChatSession* session : m_sessions) {
    if (session) total += session->GetUnreadMessageCountBySetting();
  }
  return total;
}

// Works in two passes: sessions from the given list are marked with the notify argument 1, then
// the remaining sessions of the model with 0. Only sessions whose id is in the set are touched.
// The output flag is set to 1 on a change and otherwise left alone.
void COrvaMessengerData::MarkSessionsReadUpTo(int64_t time, const std::set<Jvt::CStringW>& ids,
                                              const std::vector<COrvaChatSession*>& list, int32_t& outChanged) {
  if (time <= 0) return;
  auto mark = [&](COrvaChatSession* session, int32_t notify) {
    int32_t changed = 0;
    int64_t previous = 0;
    session->UpdateReadedTimeByMsg(time, changed, previous, 0, notify);
    // The row is saved when the session reports a change or when its read time now differs from
    // the previous one, so an update that changed only the time is kept too.
    if (changed || session->GetReadedTime() != previous) {
      SaveSession(session, 0);
      outChanged = 1;
    }
  };
  for (COrvaChatSession* session : list) {
    if (session && ids.count(session->GetSessionID()) != 0) mark(session, 1);
  }
  for (COrvaChatSession* session : m_sessions) {
    if (!session || ids.count(session->GetSessionID()) == 0) continue;
    // Sessions from the given list were handled by the first pass and must not be marked a second
    // time without notification.
    if (std::find(list.begin(), list.end(), session) != list.end()) continue;
    mark(session, 0);
  }
}

// ---- Session orders.

namespace {

// The named flag tells whether the id has a session. It keeps an id without a session apart from a
// session without a last message, since both have time 0.
struct IdTimeEntry_s {
  bool named = false;
  int64_t time = 0;
  Jvt::CStringW id;
};

bool IdTimeLess(const IdTimeEntry_s& a, const IdTimeEntry_s& b) {
  // Ids with sessions at times 300 and 0 and an id without a session sort in just that order.
  if (a.named != b.named) return a.named;
  return LaterTimeFirst(a.time, b.time);
}

struct IdOrderEntry_s {
  bool named = false;
  SessionOrderKey_s key;
  Jvt::CStringW id;
};

// The reverse of the session order; an id that names no session has no place in that order,
// so it goes last (equivalent to the other such ids) and the comparison stays a strict weak
// ordering.
bool IdReversedLess(const IdOrderEntry_s& a, const IdOrderEntry_s& b, bool withSource) {
  if (a.named != b.named) return a.named;
  if (!a.named) return false;
  // The order is reversed by swapping the arguments, not by negating the answer. Negation would
  // answer true for two equal keys, which the standard sorts do not allow.
  return SessionOrderLess(b.key, a.key, withSource);
}

struct GroupEntry_s {
  bool named = false;
  bool channel = false;
  int64_t time = 0;
  Jvt::CStringW id;
};

// Channels first, then the later session; an id without a group or without a group session
// goes last, for the same reason.
bool GroupEntryLess(const GroupEntry_s& a, const GroupEntry_s& b) {
  if (a.named != b.named) return a.named;
  if (!a.named) return false;
  if (a.channel != b.channel) return a.channel;
  return LaterTimeFirst(a.time, b.time);
}

}  // namespace

static IdTimeEntry_s IdTimeEntryOf(COrvaMessengerData* model, Jvt::CStringW id) {
  COrvaChatSession* session = model->FindChatSessionByID(id);
  return {session != nullptr, session ? session->GetLastMessageTime().ToInternalValue() : 0, std::move(id)};
}

// The priority lists are passed in, so one reading serves all ids of a sort.
static IdOrderEntry_s IdOrderEntryOf(COrvaMessengerData* model, Jvt::CStringW id,
                                     const PrioritySessions_s& priority) {
  COrvaChatSession* session = model->FindChatSessionByID(id);
  return {session != nullptr, session ? OrderKeyOf(session, priority) : SessionOrderKey_s{}, std::move(id)};
}

static GroupEntry_s GroupEntryOf(COrvaMessengerData* model, Jvt::CStringW id) {
  IOrvaGroup* group = model->GetGroupByID(id);
  COrvaChatSession* session = group ? model->FindChatSessionByID(group->GetGroupID()) : nullptr;
  // Both pointers are tested here, and the later reads depend on this flag, so an id without a
  // group or session is never dereferenced.
  const bool named = group && session;
  return {named, named && group->IsChannel(), named ? session->GetLastMessageTime().ToInternalValue() : 0,
          std::move(id)};
}

// Compares a single pair; a null session counts as read and without a last message. The priority
// lists are read anew on every call, so sorting a whole list belongs to SortSessions.
bool COrvaMessengerData::SessionOrderLessFor(COrvaChatSession* a, COrvaChatSession* b,
                                             ns_im_notification::NotificationSettingMgrImpl* source) {
  const PrioritySessions_s priority = ReadPrioritySessions(source);
  const SessionOrderKey_s ka = a ? OrderKeyOf(a, priority) : SessionOrderKey_s{};
  const SessionOrderKey_s kb = b ? OrderKeyOf(b, priority) : SessionOrderKey_s{};
  return SessionOrderLess(ka, kb, priority.given);
}

bool COrvaMessengerData::SessionIDTimeLess(const Jvt::CStringW& a, const Jvt::CStringW& b) {
  return IdTimeLess(IdTimeEntryOf(this, a), IdTimeEntryOf(this, b));
}

bool COrvaMessengerData::SessionIDReversedLess(const Jvt::CStringW& a, const Jvt::CStringW& b,
                                               ns_im_notification::NotificationSettingMgrImpl* source) {
  const PrioritySessions_s priority = ReadPrioritySessions(source);
  return IdReversedLess(IdOrderEntryOf(this, a, priority), IdOrderEntryOf(this, b, priority), priority.given);
}

bool COrvaMessengerData::GroupIDLess(const Jvt::CStringW& a, const Jvt::CStringW& b) {
  return GroupEntryLess(GroupEntryOf(this, a), GroupEntryOf(this, b));
}

// Each sort reads its keys once, then sorts stably, so equivalent entries keep their order.
// The changed flag is set whenever a comparison answers that the first does not go before
// the second.
void COrvaMessengerData::SortSessions(int32_t* outChanged,
                                      ns_im_notification::NotificationSettingMgrImpl* prioritySource) {
  const PrioritySessions_s priority = ReadPrioritySessions(prioritySource);
  struct Entry {
    SessionOrderKey_s key;
    COrvaChatSession* session;
  };
  std::vector<Entry> entries;
  entries.reserve(m_sessions.size());
  for (COrvaChatSession* session : m_sessions) {
    // Null sessions get a default key instead of being skipped, because the sorted entries are
    // written back position by position and the counts must match.
    entries.push_back({session ? OrderKeyOf(session, priority) : SessionOrderKey_s{}, session});
  }
  bool changed = false;
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    const bool less = SessionOrderLess(a.key, b.key, priority.given);
    if (!less) changed = true;
    return less;
  });
  for (size_t i = 0; i < entries.size(); ++i) m_sessions[i] = entries[i].session;
  // The flag is only ever raised, and a caller that does not need it may pass null.
  if (outChanged && changed) *outChanged = 1;
}

void COrvaMessengerData::SortSessionIDsByTime(std::vector<Jvt::CStringW>& ids, int32_t& outChanged) {
  std::vector<IdTimeEntry_s> entries;
  entries.reserve(ids.size());
  // The strings are moved out of the vector and come back in sorted order below, so the caller's
  // ids are empty-handed in between and nothing may read them there.
  for (Jvt::CStringW& id : ids) entries.push_back(IdTimeEntryOf(this, std::move(id)));
  bool changed = false;
  std::stable_sort(entries.begin(), entries.end(), [&](const IdTimeEntry_s& a, const IdTimeEntry_s& b) {
    const bool less = IdTimeLess(a, b);
    if (!less) changed = true;
    return less;
  });
  for (size_t i = 0; i < entries.size(); ++i) ids[i] = std::move(entries[i].id);
  if (changed) outChanged = 1;
}

void COrvaMessengerData::SortSessionIDsReversed(std::vector<Jvt::CStringW>& ids,
                                                ns_im_notification::NotificationSettingMgrImpl* source,
                                                int32_t& outChanged) {
  const PrioritySessions_s priority = ReadPrioritySessions(source);
  std::vector<IdOrderEntry_s> entries;
  entries.reserve(ids.size());
  for (Jvt::CStringW& id : ids) entries.push_back(IdOrderEntryOf(this, std::move(id), priority));
  bool changed = false;
  std::stable_sort(entries.begin(), entries.end(), [&](const IdOrderEntry_s& a, const IdOrderEntry_s& b) {
    // The flag is judged by the forward order, while the sort follows the reversed one. An id
    // without a session on either side raises it at once, without comparing the keys.
    if (!a.named || !b.named || !SessionOrderLess(a.key, b.key, priority.given)) changed = true;
    return IdReversedLess(a, b, priority.given);
  });
  for (size_t i = 0; i < entries.size(); ++i) ids[i] = std::move(entries[i].id);
  if (changed) outChanged = 1;
}

void COrvaMessengerData::SortGroupIDs(std::vector<Jvt::CStringW>& groupIds, int32_t& outChanged) {
  std::vector<GroupEntry_s> entries;
  entries.reserve(groupIds.size());
  // The keys are looked up before the sort begins, so the session and group lookups happen once
  // per id and the comparisons work on fixed values.
  for (Jvt::CStringW& id : groupIds) entries.push_back(GroupEntryOf(this, std::move(id)));
  bool changed = false;
  std::stable_sort(entries.begin(), entries.end(), [&](const GroupEntry_s& a, const GroupEntry_s& b) {
    const bool less = GroupEntryLess(a, b);
    if (!less) changed = true;
    return less;
  });
  for (size_t i = 0; i < entries.size(); ++i) groupIds[i] = std::move(entries[i].id);
  if (changed) outChanged = 1;
}

}  // namespace ns_orva_messager
