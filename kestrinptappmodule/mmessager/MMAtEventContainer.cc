/*
 * Keeps one session's unread mentions in a cache keyed by message id, with matching database rows
 * that outlive the object. A received mention can be tested with IsAtEventUseful, and AddAtEvent
 * then converts it, caches it and stores a row; rows read back from the database enter the cache
 * only. As the session's read time advances, UpdateAtEventCache removes what has been read from
 * both places. The list queries work on the cache alone and answer message ids, newest first.
 * Without a database pointer the cache still works, but nothing is stored or deleted.
 */
#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"

#include <algorithm>

#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

namespace {

// Appended to the session id, this gives the list entry that stands for everybody: in session
// "room1" it is "room1.atall".
const wchar_t kAtAllSuffix[] = L".atall";

bool PickAtMe(const AtEvent_s& e) { return e.isAtMe != 0; }
bool PickAtAll(const AtEvent_s& e) { return e.isAtAll != 0; }
bool PickMentioned(const AtEvent_s& e) { return e.isAtMe != 0 || e.isAtAll != 0; }

}  // namespace

// The entries "a" and "b" become "a;b". A list holding just one empty entry gives an empty text,
// which the callers treat as having no mentions.
Jvt::CStringW JoinAtListForDB(const std::vector<Jvt::CStringW>& atList) {
  Jvt::CStringW text;
  for (size_t i = 0; i < atList.size(); ++i) {
    if (i != 0) text += L';';
    text += atList[i];
  }
  return text;
}

COrvaAtEventContainer::COrvaAtEventContainer(IOrvaBuddyContainer* data, IOrvaChatSession* session)
    : data_(data), session_(session) {
  JVT_LOG(1) << "[COrvaAtEventContainer::COrvaAtEventContainer] created, sessionId:"
             << SessionIdText();
  InitDB();
}

COrvaAtEventContainer::~COrvaAtEventContainer() {
  JVT_LOG(1) << "[COrvaAtEventContainer::~COrvaAtEventContainer] sessionId:" << SessionIdText()
             << ", cache size:" << cache_.size();
  // The stored rows stay: they are the mentions still unread at the next start.
  cache_.clear();
}

// Does nothing once a database pointer is held. If the client data isn't there yet the pointer
// stays null, and a later call tries again.
void COrvaAtEventContainer::InitDB() {
  if (db_ != nullptr) return;
  Jvt::IOrvaClientData* client = Jvt::GetOrvaClientData();
  if (client == nullptr) return;
  db_ = client->GetMessengerDB();
  JVT_LOG(1) << "[COrvaAtEventContainer::InitDB] Msg Data is NULL ? " << (db_ ? "NO" : "YES");
}

Jvt::CStringW COrvaAtEventContainer::SessionIdText() const {
  return session_ ? session_->GetSessionID() : Jvt::CStringW();
}

// `out` is written only after both checks pass, so on failure the caller's event is unchanged. My
// own JID is required because the flags are worked out by comparing against it.
bool COrvaAtEventContainer::XmppAtEventParamToAtEvent(const tqn_xmpp::AtMessageInfo& info,
                                                       AtEvent_s& out) {
  const Jvt::CStringW myJid = data_ ? data_->GetMyJID() : Jvt::CStringW();
  if (myJid.IsEmpty()) {
    JVT_LOG(3) << "[COrvaAtEventContainer::XmppAtEventParamToAtEvent] myJid is empty, sessionID:"
               << info.sessionId << ", atMsgID:" << info.messageId;
    return false;
  }
  if (info.mentions.empty()) {
    JVT_LOG(3) << "[COrvaAtEventContainer::XmppAtEventParamToAtEvent] atlist Count is zero, sessionID:"
               << info.sessionId << ", atMsgID:" << info.messageId;
    return false;
  }
  const Jvt::CStringW atAll = info.sessionId + kAtAllSuffix;
  // Starting from a fresh event keeps flags left in a reused one from surviving, since the loop
  // below only ever sets them.
  out = AtEvent_s();
  out.msgTime = info.time;
  out.atList = info.mentions;
  out.atMsgId = info.messageId;
  out.atEventId = AtEventIdOf(info);
  // The two tests are independent, so a list naming both me and everybody sets both flags.
  for (const Jvt::CStringW& jid : info.mentions) {
    if (jid == myJid) out.isAtMe = 1;
    if (jid == atAll) out.isAtAll = 1;
  }
  return true;
}

// Rebuilds an event from its stored row. The flags aren't read from the row but worked out again
// from the list, against the JID signed in now.
bool COrvaAtEventContainer::AtEventForDBToAtEvent(const orva_data::AtEventDBRecord_s& row,
                                                   AtEvent_s& out) {
  const Jvt::CStringW myJid = data_ ? data_->GetMyJID() : Jvt::CStringW();
  if (myJid.IsEmpty()) {
    JVT_LOG(3) << "[COrvaAtEventContainer::AtEventForDBToAtEvent] myJid is empty, sessionID:"
               << row.sessionId << ", atMsgID:" << row.atMsgId;
    return false;
  }
  if (row.atList.IsEmpty()) {
    JVT_LOG(3) << "[COrvaAtEventContainer::AtEventForDBToAtEvent] atlist Count is zero, sessionID:"
               << row.sessionId << ", atMsgID:" << row.atMsgId;
    return false;
  }
  const Jvt::CStringW atAll = row.sessionId + kAtAllSuffix;
  out = AtEvent_s();
  const std::wstring_view text = row.atList.view();
  size_t at = 0;
  // Empty pieces are skipped: "a;;b" gives "a" at 0 and nothing at 2, then "b" at 3. When no
  // separator is left, `end` becomes the text's size, so `at` moves one past it and the loop
  // stops. A trailing ';' makes one last pass that adds nothing.
  while (at <= text.size()) {
    size_t end = text.find(L';', at);
    if (end == std::wstring_view::npos) end = text.size();
    if (end > at) {
      Jvt::CStringW piece(text.substr(at, end - at));
      if (out.isAtMe == 0 && piece == myJid) {
        out.isAtMe = 1;
      } else if (piece == atAll) {
        out.isAtAll = 1;
      }
      out.atList.push_back(std::move(piece));
    }
    at = end + 1;
  }
  out.msgTime = row.msgTime;
  out.atMsgId = row.atMsgId;
  out.atEventId = row.atEventId;
  return true;
}

// Needs no JID of mine, as the row carries the list and not the flags. Unlike the cache
// conversion, it has already filled `out` when it answers false.
bool COrvaAtEventContainer::XmppAtEventParamToAtEventForDB(const tqn_xmpp::AtMessageInfo& info,
                                                            orva_data::AtEventDBRecord_s& out) {
  out = orva_data::AtEventDBRecord_s();
  out.sessionId = info.sessionId;
  out.msgTime = info.time;
  out.atMsgId = info.messageId;
  out.atEventId = AtEventIdOf(info);
  out.atList = JoinAtListForDB(info.mentions);
  if (out.atList.IsEmpty()) {
    JVT_LOG(3) << "[COrvaAtEventContainer::XmppAtEventParamToAtEventForDB] atlist is empty, sessionID:"
               << info.sessionId;
    return false;
  }
  return true;
}

// Both are 0 for an empty cache, so a caller that must tell this from a real time has to check for
// emptiness first.
void COrvaAtEventContainer::GetNewestAndOldest(int64_t& newest, int64_t& oldest) const {
  newest = 0;
  oldest = 0;
  bool first = true;
  for (const auto& [id, e] : cache_) {
    // The first event sets both values unconditionally; otherwise `oldest` would stay at its
    // initial 0 whenever all times are positive. Times 50 and 30 give newest 50 and oldest 30.
    if (first || e.msgTime > newest) newest = e.msgTime;
    if (first || e.msgTime < oldest) oldest = e.msgTime;
    first = false;
  }
}

void COrvaAtEventContainer::AddAtEventToCache(const Jvt::CStringW& sessionId, const AtEvent_s& event) {
  // One event per message: a further event for the same message id replaces the earlier one.
  cache_[event.atMsgId] = event;
  int64_t newest = 0;
  int64_t oldest = 0;
  GetNewestAndOldest(newest, oldest);
  JVT_LOG(1) << "[COrvaAtEventContainer::AddAtEventToCache] sessionId:" << sessionId
             << ", atMsgID:" << event.atMsgId << ", msgtime:" << static_cast<long long>(event.msgTime)
             << ",isAtAll:" << event.isAtAll << ",isAtMe:" << event.isAtMe
             << ", atEventID:" << event.atEventId << ", hasAtMe:" << HasAtMe()
             << ", hasAtAll:" << HasAtAll() << ", msgTimeNewest:" << static_cast<long long>(newest)
             << ", msgTimeOldest:" << static_cast<long long>(oldest);
}

// True means the event is in the cache; a missing database or a failed write doesn't change the
// answer. Neither the read time nor duplicates are checked here, which is the job of
// IsAtEventUseful.
bool COrvaAtEventContainer::AddAtEvent(const tqn_xmpp::AtMessageInfo& info) {
  AtEvent_s event;
  if (!XmppAtEventParamToAtEvent(info, event)) return false;
  AddAtEventToCache(info.sessionId, event);
  orva_data::AtEventDBRecord_s row;
  if (XmppAtEventParamToAtEventForDB(info, row) && db_ != nullptr) {
    const int ok = db_->AddAtEventRow(row);
    JVT_LOG(1) << "[COrvaMessengerData::AddToDB] session:" << row.sessionId
               << ", msg time:" << static_cast<long long>(row.msgTime) << ", at msg id:" << row.atMsgId
               << ", at event id:" << row.atEventId << ", at list:" << row.atList
               << ", isSuccess:" << (ok != 0);
  }
  return true;
}

// Nothing is written back, because the row came from the database.
bool COrvaAtEventContainer::AddAtEventForDBToCache(const orva_data::AtEventDBRecord_s& row) {
  AtEvent_s event;
  if (!AtEventForDBToAtEvent(row, event)) return false;
  AddAtEventToCache(row.sessionId, event);
  return true;
}

// Scans the events instead of keeping a separate flag, so the answer stays right after any
// removal.
bool COrvaAtEventContainer::HasAtMe() const {
  return std::any_of(cache_.begin(), cache_.end(), [](const auto& kv) { return PickAtMe(kv.second); });
}

bool COrvaAtEventContainer::HasAtAll() const {
  return std::any_of(cache_.begin(), cache_.end(), [](const auto& kv) { return PickAtAll(kv.second); });
}

bool COrvaAtEventContainer::HasAtEvent(const Jvt::CStringW& atMsgId) const {
  return !atMsgId.IsEmpty() && cache_.count(atMsgId) != 0;
}

// Memory only: the stored rows remain and can be loaded again.
void COrvaAtEventContainer::ClearCache() { cache_.clear(); }

bool COrvaAtEventContainer::IsAtEventUseful(const tqn_xmpp::AtMessageInfo& info) {
  const Jvt::CStringW& eventId = AtEventIdOf(info);
  // Only the same event id on the same message is a duplicate. A different event id for a cached
  // message goes on to the time check, and so does an event lacking either id.
  if (!info.messageId.IsEmpty() && !eventId.IsEmpty()) {
    auto it = cache_.find(info.messageId);
    if (it != cache_.end() && it->second.atEventId == eventId) {
      JVT_LOG(1) << "[COrvaAtEventContainer::IsAtEventUseful] duplicate atEventId, ignore, atEventId:"
                 << eventId << ", atMsgId:" << info.messageId;
      return false;
    }
  }
  if (session_ == nullptr) {
    JVT_LOG(3) << "[COrvaAtEventContainer::UpdateAtEventCache] m_pChatSession is NULL";
    return false;
  }
  const int64_t readed = session_->GetReadedTime();
  // A mention at exactly the read time counts as read, the same boundary UpdateAtEventCache uses.
  // With a read time of 100, 100 is refused and 101 accepted.
  if (info.time <= readed) {
    JVT_LOG(1) << "[COrvaAtEventContainer::IsAtMsgTimeUseful] atmsg time <= ReadedMsgTime, ignore this request, MsgTime:"
               << static_cast<long long>(info.time) << ", ReadedMsgTime:" << static_cast<long long>(readed)
               << ", sessionId:" << info.sessionId << ", atMsgId:" << info.messageId;
    return false;
  }
  return true;
}

// Call after the session's read time has moved. With events at 10, 20 and 30, a read time of 5
// changes nothing, 20 leaves only the one at 30, and 30 or later empties the cache and deletes the
// session's rows.
void COrvaAtEventContainer::UpdateAtEventCache() {
  if (cache_.empty()) return;
  if (session_ == nullptr) {
    JVT_LOG(3) << "[COrvaAtEventContainer::UpdateAtEventCache] m_pChatSession is NULL";
    return;
  }
  const Jvt::CStringW sessionId = session_->GetSessionID();
  const int64_t readed = session_->GetReadedTime();
  int64_t newest = 0;
  int64_t oldest = 0;
  GetNewestAndOldest(newest, oldest);
  JVT_LOG(1) << "[COrvaAtEventContainer::UpdateAtEventCache]before update,AtEventCache size:"
             << cache_.size() << ", hasAtMe:" << HasAtMe() << ", hasAtAll:" << HasAtAll()
             << ", msgTimeNewest:" << static_cast<long long>(newest)
             << ", msgTimeOldest:" << static_cast<long long>(oldest)
             << ", readedMsgTime:" << static_cast<long long>(readed) << ", sessionId:" << sessionId;
  // Everything cached has been read, so the session's rows can go in one delete without a time
  // limit.
  if (readed >= newest) {
    cache_.clear();
    if (db_ != nullptr) db_->DelAtEventBySessionId(sessionId);
    JVT_LOG(1) << "[COrvaAtEventContainer::UpdateAtEventCache]AtEventCache clear,DelAtEventBySessionId in db, sessionId:"
               << sessionId;
    return;
  }
  // Strictly greater, because an oldest event exactly at the read time still has to be removed
  // below.
  if (oldest > readed) {
    JVT_LOG(1) << "[COrvaAtEventContainer::UpdateAtEventCache]msgTimeOldest > readedMsgTime,ignore, sessionID:"
               << sessionId;
    return;
  }
  // Some events go and at least the newest stays, since the two checks above have ruled out both
  // all and none. Erasing answers the next position, so the iterator advances only when an event
  // is kept.
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.msgTime <= readed) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
  // Only this session's rows: the stored events of other sessions keep their own read times.
  if (db_ != nullptr) db_->DeleteAtEventsUpToTime(sessionId, readed);
  GetNewestAndOldest(newest, oldest);
  JVT_LOG(1) << "[COrvaChatSession::UpdateAtEventCache]after update,AtEventCache size:" << cache_.size()
             << ", hasAtMe:" << HasAtMe() << ", hasAtAll:" << HasAtAll()
             << ", msgTimeNewest:" << static_cast<long long>(newest)
             << ", msgTimeOldest:" << static_cast<long long>(oldest) << ", sessionId:" << sessionId;
}

// The cache decides: an id it doesn't hold leaves the database untouched too.
void COrvaAtEventContainer::DelAtEventByAtMsgId(const Jvt::CStringW& atMsgId) {
  if (cache_.empty()) {
    JVT_LOG(1) << "[COrvaAtEventContainer::DelAtEventByAtMsgId] Cache is empty, no need to del by msgid, msgid:"
               << atMsgId;
    return;
  }
  auto it = cache_.find(atMsgId);
  if (it == cache_.end()) {
    JVT_LOG(1) << "[COrvaAtEventContainer::DelAtEventByAtMsgId] atMsgId not found in cache, no need to delete, msgid:"
               << atMsgId;
    return;
  }
  cache_.erase(it);
  if (db_ != nullptr) db_->DeleteAtEventByAtMsgId(atMsgId);
  int64_t newest = 0;
  int64_t oldest = 0;
  GetNewestAndOldest(newest, oldest);
  JVT_LOG(1) << "[COrvaAtEventContainer::DelAtEventByAtMsgId] atMsgId deleted, atMsgId:" << atMsgId
             << ", AtEventCache size:" << cache_.size() << ", hasAtMe:" << HasAtMe()
             << ", hasAtAll:" << HasAtAll() << ", msgTimeNewest:" << static_cast<long long>(newest)
             << ", msgTimeOldest:" << static_cast<long long>(oldest);
}

void COrvaAtEventContainer::ClearCacheAndDb() {
  if (cache_.empty()) return;
  cache_.clear();
  // The rows are deleted by session id, so without a session only the cache is emptied.
  if (session_ == nullptr) {
    JVT_LOG(3) << "[COrvaAtEventContainer::ClearCacheAndDb] m_pChatSession is NULL";
    return;
  }
  const Jvt::CStringW sessionId = session_->GetSessionID();
  JVT_LOG(1) << "[COrvaAtEventContainer::ClearCacheAndDb] sessionId:" << sessionId;
  if (db_ != nullptr) db_->DelAtEventBySessionId(sessionId);
}

// Shared by the three list queries, which differ only in the filter they pass. Times 10, 30 and 20
// come out as the ids of 30, 20 and 10; events with equal times keep their cache order.
std::vector<Jvt::CStringW> COrvaAtEventContainer::SortedIds(bool (*pick)(const AtEvent_s&)) const {
  // Pointers avoid copying each event's mention list just to sort. They stay valid because the
  // cache isn't changed before the ids are taken out.
  std::vector<const AtEvent_s*> chosen;
  for (const auto& [id, e] : cache_)
    if (pick(e)) chosen.push_back(&e);
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const AtEvent_s* a, const AtEvent_s* b) { return a->msgTime > b->msgTime; });
  std::vector<Jvt::CStringW> ids;
  ids.reserve(chosen.size());
  for (const AtEvent_s* e : chosen) ids.push_back(e->atMsgId);
  return ids;
}

// The answer is true even when nothing was found, so a caller has to look at the list, and should
// pass an empty one to tell new ids from old content.
bool COrvaAtEventContainer::GetUnreadAtMeMessages(std::vector<Jvt::CStringW>& outAtMsgIds) {
  std::vector<Jvt::CStringW> ids = SortedIds(PickAtMe);
  JVT_LOG(1) << "[COrvaAtEventContainer::GetUnreadAtMeMessages]vecAtMe.size:" << ids.size();
  // Without a mention of me the caller's list stays as it was.
  if (!ids.empty()) outAtMsgIds = std::move(ids);
  return true;
}

bool COrvaAtEventContainer::GetUnreadAtAllMessages(std::vector<Jvt::CStringW>& outAtMsgIds) {
  // Unlike the query for mentions of me, this replaces the caller's list even when there is
  // nothing to report.
  outAtMsgIds = SortedIds(PickAtAll);
  JVT_LOG(1) << "[COrvaAtEventContainer::GetUnreadAtAllMessages]vecAtAll.size:" << outAtMsgIds.size();
  return true;
}

bool COrvaAtEventContainer::GetUnreadAllMentionedMessages(std::vector<Jvt::CStringW>& outAtMsgIds) {
  // The filter accepts either flag on a single pass, so an event that mentions both me and
  // everybody is listed once. Joining the results of the other two queries would list it twice.
  outAtMsgIds = SortedIds(PickMentioned);
  JVT_LOG(1) << "[COrvaAtEventContainer::GetUnreadAllMentionedMessages]vecMentioned.size:"
             << outAtMsgIds.size();
  return true;
}

}  // namespace ns_orva_messager
