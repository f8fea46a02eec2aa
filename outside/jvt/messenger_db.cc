// The messenger database on SQLite.
//
// One file per JID: <data>/users/<escaped JID>/messenger.db (folder 0700, file 0600, WAL). An
// existing file is checked (header, PRAGMA quick_check on a read-only connection) before the
// writer opens it, so a damaged file is refused and left byte for byte as it was. Messages
// live in their own table (session and time indexed, the row as a typed archive); the other
// families share one keyed table rec(fam, k1, k2, seq, data). Full-text search uses FTS4 with
// the "orva" tokenizer, registered on every connection. Asynchronous reads run on one worker
// thread with its own read-only connection.
#include "outside/jvt/messenger_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/msgdb_conn.h"
#include "outside/jvt/msgdb_rows.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/thread/thread.h"

namespace Jvt::msgdb {
namespace {

using namespace jvt_msgdb;

// Families of the keyed table.
enum fam : int64_t {
  // The numbers are stored in the fam column, so changing or reusing one would put existing rows
  // under the wrong family. The merge in my_jid_upgrade also names seven of them literally in its
  // SQL (4, 5, 6, 12, 14, 17, 19); a new family whose rows carry their seq as an id has to be
  // added there and handled in merge_numbered.
  kBuddy = 1, kGroup = 2, kGroupMember = 3, kBuddyGroup = 4, kBuddyGroupMember = 5,
  kBuddyGroupChange = 6, kSession = 7, kDeletedSession = 8, kMessageFile = 10, kWebFile = 11,
  kShare = 12, kDownload = 13, kSubscribe = 14, kSendInfo = 15, kAtEvent = 16,
  kHistoryBlock = 17, kSearchItem = 18, kFileSync = 19, kList = 20, kValue = 21,
  kContact = 22, kCallHistory = 23, kMark = 24, kSticker = 25, kPSRow = 26, kSessionKey = 27,
  kKeyBound = 28, kDHConfig = 29, kDevice = 30, kDeviceVersion = 32, kWebFileLink = 33,
  kHistorySync = 34, kGroupTime = 35, kOption = 36, kReadTime = 37, kMigration = 38,
  kGroupOption = 39,
};

// seq gives rows their stored order and, for some families, their id; AUTOINCREMENT keeps SQLite
// from handing out the number of a deleted row again. The ON CONFLICT clauses rest on UNIQUE(fam,
// k1, k2), where NULLs do not match each other, so families with a single key store an empty k2
// rather than NULL. search_doc and file_doc hold the plain columns of the FTS rows with the same
// docid. IF NOT EXISTS lets open_writer run this on an existing file too.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS rec(seq INTEGER PRIMARY KEY AUTOINCREMENT, fam INTEGER NOT NULL,"
    " k1 TEXT, k2 TEXT, data BLOB NOT NULL, UNIQUE(fam, k1, k2));"
    "CREATE INDEX IF NOT EXISTS rec_k2 ON rec(fam, k2);"
    "CREATE TABLE IF NOT EXISTS msg(mid TEXT PRIMARY KEY NOT NULL, session TEXT NOT NULL,"
    " time INTEGER NOT NULL, stime TEXT NOT NULL, data BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS msg_session_time ON msg(session, time);"
    "CREATE TABLE IF NOT EXISTS search_doc(docid INTEGER PRIMARY KEY, mid TEXT UNIQUE NOT NULL,"
    " session TEXT NOT NULL, sender TEXT NOT NULL);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS search_fts USING fts4(body, tokenize=orva);"
    "CREATE TABLE IF NOT EXISTS file_doc(docid INTEGER PRIMARY KEY, fid TEXT UNIQUE NOT NULL,"
    " session TEXT NOT NULL, sender TEXT NOT NULL, type INTEGER NOT NULL);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS file_fts USING fts4(name, tokenize=orva);";

// Numbers used as keys are stored as decimal text, since k1 and k2 are TEXT. A look-up by number
// has to go through the same form to find the row.
CStringW num(int64_t v) { return Int64ToStringW(v); }

// --- the keyed table (any connection) ---

template <class R>
bool put(conn& c, int64_t f, const CStringW& k1, const CStringW& k2, const R& r) {
  // The upsert keeps the row's seq, so a changed record stays at its place in reads ordered by
  // seq. Deleting and inserting it again would move it to the end.
  return q(c, "INSERT INTO rec(fam, k1, k2, data) VALUES(?1, ?2, ?3, ?4)"
              " ON CONFLICT(fam, k1, k2) DO UPDATE SET data = excluded.data")
      .bind(1, f).bind(2, k1).bind(3, k2).bind_blob(4, pack(r)).run();
}

// Inserts with a fresh sequence number as k2 (k1 given) or k1 (k1 null); the number is also
// handed to `fill` before the row is written. -1 on failure.
template <class R>
int64_t put_seq(conn& c, int64_t f, const CStringW* k1, R r, const std::function<void(R&, int64_t)>& fill) {
  {
    // The number is known only once a row exists, so a row with empty data goes in first and is
    // completed by the UPDATE below. Its NULL keys cannot clash with another row under the UNIQUE
    // constraint.
    q ins(c, "INSERT INTO rec(fam, k1, k2, data) VALUES(?1, NULL, NULL, x'')");
    if (!ins.bind(1, f).run()) return -1;
  }
  // SQLite keeps one last rowid per connection, so this has to be read before another insert runs
  // on it.
  const int64_t seq = sqlite3_last_insert_rowid(c.raw());
  // The record is changed before it is packed, so an id that `fill` writes into it, such as
  // localId, equals the seq under which the row is found.
  fill(r, seq);
  q up(c, "UPDATE rec SET k1 = ?2, k2 = ?3, data = ?4 WHERE seq = ?1");
  up.bind(1, seq).bind_blob(4, pack(r));
  // With k1 given, the row is one of several under that key, for example k1 = "a@b" and k2 = "17".
  // Without it the number itself is the key, k1 = "17" with an empty k2, which is the form one_k1
  // looks up.
  if (k1) up.bind(2, *k1).bind(3, num(seq));
  else up.bind(2, num(seq)).bind(3, std::string_view(""));
  return up.run() ? seq : -1;
}

// Rows are decoded in place into a vector sized once from the family's count: a buddy record
// holds some thirty texts, and moving every record at each growth of the vector (and copying
// each row's blob out first) cost more than the reads themselves. A row that does not decode is
// dropped, as before.
template <class R>
bool decode_rows(q& s, size_t expected, std::vector<R>* out) {
  // `expected` is a hint for the allocation; a wrong value costs time but no rows. by_k1 passes 0
  // because it does not count first.
  out->reserve(out->size() + expected);
  while (s.step()) {
    out->emplace_back();
    // The slot is made before decoding and taken away when the blob does not decode, so a
    // half-filled record cannot stay in the vector.
    if (!unpack(s.blob_ref(0), &out->back())) out->pop_back();
  }
  // Tells a read that broke off from one that reached its end. After a failure `out` can still
  // hold the rows read so far; q_all clears them for its callers.
  return !s.failed();
}

// Appends a whole family in stored order. The count is a separate statement that only sizes the
// vector: when it yields no row, `expected` stays 0 and the vector grows as it fills.
template <class R>
bool all(conn& c, int64_t f, std::vector<R>* out) {
  size_t expected = 0;
  {
    q n(c, "SELECT count(*) FROM rec WHERE fam = ?1");
    n.bind(1, f);
    if (n.step()) expected = static_cast<size_t>(std::max<int64_t>(0, n.i64(0)));
  }
  q s(c, "SELECT data FROM rec WHERE fam = ?1 ORDER BY seq");
  s.bind(1, f);
  return decode_rows(s, expected, out);
}

// Appends the rows of one first key in the order they were first stored. `out` is not cleared
// here, so a caller that reuses a vector has to empty it beforehand.
template <class R>
bool by_k1(conn& c, int64_t f, const CStringW& k1, std::vector<R>* out) {
  q s(c, "SELECT data FROM rec WHERE fam = ?1 AND k1 = ?2 ORDER BY seq");
  s.bind(1, f).bind(2, k1);
  return decode_rows(s, 0, out);
}

// False covers both a missing row and one that does not decode; the caller cannot tell the two
// apart.
template <class R>
bool one(conn& c, int64_t f, const CStringW& k1, const CStringW& k2, R* out) {
  q s(c, "SELECT data FROM rec WHERE fam = ?1 AND k1 = ?2 AND k2 = ?3");
  s.bind(1, f).bind(2, k1).bind(3, k2);
  return s.step() && unpack(s.blob_ref(0), out);
}

// Looks at the keys alone and decodes nothing. The insert and update methods ask it first, because
// put by itself would silently replace an existing row or create a missing one.
bool exists(conn& c, int64_t f, const CStringW& k1, const CStringW& k2) {
  q s(c, "SELECT 1 FROM rec WHERE fam = ?1 AND k1 = ?2 AND k2 = ?3");
  return s.bind(1, f).bind(2, k1).bind(3, k2).step();
}

// Deletes; answers whether the statement ran (0 rows is no failure).
bool del(conn& c, int64_t f, const CStringW& k1) {
  return q(c, "DELETE FROM rec WHERE fam = ?1 AND k1 = ?2").bind(1, f).bind(2, k1).run();
}
bool del2(conn& c, int64_t f, const CStringW& k1, const CStringW& k2) {
  return q(c, "DELETE FROM rec WHERE fam = ?1 AND k1 = ?2 AND k2 = ?3").bind(1, f).bind(2, k1).bind(3, k2).run();
}
// Deletes by the second key across all first keys of the family. The unique index leads with fam
// and k1, so the separate index rec_k2 is what serves this search.
bool del_k2(conn& c, int64_t f, const CStringW& k2) {
  return q(c, "DELETE FROM rec WHERE fam = ?1 AND k2 = ?2").bind(1, f).bind(2, k2).run();
}
bool del_fam(conn& c, int64_t f) { return q(c, "DELETE FROM rec WHERE fam = ?1").bind(1, f).run(); }
// Reports on the latest completed INSERT, UPDATE or DELETE of the connection, so it has to be read
// directly after the del whose effect is in question.
int changes(conn& c) { return sqlite3_changes(c.raw()); }

// Keyed values: (kind, key) -> int64 or text.
bool set_i(conn& c, const CStringW& kind, const CStringW& key, int64_t v) {
  // The kind goes into k1 and the key into k2, so ("account", jid) and ("option", jid) are
  // separate values. 32-bit callers arrive through setv and are stored as int64 as well, the form
  // get_i decodes.
  return q(c, "INSERT INTO rec(fam, k1, k2, data) VALUES(?1, ?2, ?3, ?4)"
              " ON CONFLICT(fam, k1, k2) DO UPDATE SET data = excluded.data")
      .bind(1, int64_t{kValue}).bind(2, kind).bind(3, key).bind_blob(4, pack(v)).run();
}
bool get_i(conn& c, const CStringW& kind, const CStringW& key, int64_t* v) {
  q s(c, "SELECT data FROM rec WHERE fam = ?1 AND k1 = ?2 AND k2 = ?3");
  s.bind(1, int64_t{kValue}).bind(2, kind).bind(3, key);
  if (!s.step()) return false;
  const auto b = s.blob(0);
  rd r(b.data(), b.size());
  // Decoded into a local first, so the caller's value is left as it was when the stored bytes do
  // not decode.
  int64_t x = 0;
  r.f(x);
  if (!r.ok) return false;
  *v = x;
  return true;
}
// The text counterpart of set_i in the same family. A kind has to keep to one of the two forms, as
// get_i and get_s decode different types from the same data column.
bool set_s(conn& c, const CStringW& kind, const CStringW& key, const CStringW& v) {
  return q(c, "INSERT INTO rec(fam, k1, k2, data) VALUES(?1, ?2, ?3, ?4)"
              " ON CONFLICT(fam, k1, k2) DO UPDATE SET data = excluded.data")
      .bind(1, int64_t{kValue}).bind(2, kind).bind(3, key).bind_blob(4, pack(v)).run();
}
bool get_s(conn& c, const CStringW& kind, const CStringW& key, CStringW* v) {
  q s(c, "SELECT data FROM rec WHERE fam = ?1 AND k1 = ?2 AND k2 = ?3");
  s.bind(1, int64_t{kValue}).bind(2, kind).bind(3, key);
  if (!s.step()) return false;
  const auto b = s.blob(0);
  rd r(b.data(), b.size());
  // As in get_i, the caller's text is replaced only after the whole value has decoded.
  CStringW x;
  r.f(x);
  if (!r.ok) return false;
  *v = std::move(x);
  return true;
}

// --- messages ---

CStringW session_of(const MessageDBRecordEx_s& r) {
  // The order decides where a message is filed: one with a groupJid belongs to the group even if
  // it also names a session, and the peer serves only when both others are empty. The result
  // becomes the session column by which messages are read and deleted.
  if (!r.groupJid.IsEmpty()) return r.groupJid;
  if (!r.sessionId.IsEmpty()) return r.sessionId;
  return r.peerJid;
}

// With `replace` unset, an id that is already stored makes the INSERT fail, so AddMessage cannot
// overwrite a message. With it set, the row is replaced or, if missing, created. The session, time
// and stime columns repeat what the packed record says so that SQL can filter on them; writing
// them in the same statement keeps the two in step.
bool write_message(conn& c, const MessageDBRecordEx_s& r, bool replace) {
  if (r.messageId.IsEmpty()) return false;
  const char* sql = replace
      ? "INSERT INTO msg(mid, session, time, stime, data) VALUES(?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT(mid) DO UPDATE SET session = excluded.session, time = excluded.time,"
        " stime = excluded.stime, data = excluded.data"
      : "INSERT INTO msg(mid, session, time, stime, data) VALUES(?1, ?2, ?3, ?4, ?5)";
  return q(c, sql).bind(1, r.messageId).bind(2, session_of(r)).bind(3, r.messageTime)
      .bind(4, r.serverTime).bind_blob(5, pack(r)).run();
}

// A row that does not decode is skipped and does not count as a failure; only a read that broke
// off gives false.
bool read_rows(q& s, std::vector<MessageDBRecordEx_s>* out) {
  while (s.step()) {
    MessageDBRecordEx_s r;
    if (unpack(s.blob_ref(0), &r)) out->push_back(std::move(r));
  }
  return !s.failed();
}

bool message_by_id(conn& c, const CStringW& mid, MessageDBRecordEx_s* out) {
  q s(c, "SELECT data FROM msg WHERE mid = ?1");
  return s.bind(1, mid).step() && unpack(s.blob_ref(0), out);
}

// Runs `take` over the newest `count` rows of the session below `before_us` (0: none), newest
// first.
template <class Take>
bool with_newest(conn& c, const CStringW& session, int64_t before_us, int64_t count, Take take) {
  // `take` is called inside each branch because the statement exists only there. rowid breaks ties
  // between messages of the same time in favour of the one inserted later, and an updated message
  // keeps its rowid.
  if (before_us == 0) {
    q s(c, "SELECT data FROM msg WHERE session = ?1 ORDER BY time DESC, rowid DESC LIMIT ?2");
    s.bind(1, session).bind(2, count);
    return take(s);
  }
  q s(c, "SELECT data FROM msg WHERE session = ?1 AND time < ?2 ORDER BY time DESC, rowid DESC LIMIT ?3");
  s.bind(1, session).bind(2, before_us).bind(3, count);
  return take(s);
}

// The newest `count` rows of the session below `before_us` (0: none), oldest first.
bool newest_before(conn& c, const CStringW& session, int64_t before_us, int64_t count,
                   std::vector<MessageDBRecordEx_s>* out) {
  // The query has to run newest first for LIMIT to keep the newest rows; the reversal then gives
  // reading order. With times 1 to 5 and a count of 2 the query yields 5, 4 and the caller gets 4,
  // 5. Rows read before a failure are still appended, and false is returned.
  std::vector<MessageDBRecordEx_s> rows;
  const bool ok = with_newest(c, session, before_us, count, [&rows](q& s) { return read_rows(s, &rows); });
  std::reverse(rows.begin(), rows.end());
  for (auto& r : rows) out->push_back(std::move(r));
  return ok;
}

// The same rows as newest_before, straight into a session's map by message id (a later row of
// the same id replaces the earlier): each row is decoded in the map node that keeps it (made
// in a scratch map, keyed by the decoded id, then moved over), with no list to grow, reverse
// and move again and no record moved field by field.
bool newest_into(conn& c, const CStringW& session, int64_t before_us, int64_t count,
                 std::map<CStringW, MessageDBRecordEx_s>* out) {
  auto take = [out](q& s) {
    std::map<CStringW, MessageDBRecordEx_s> scratch;
    while (s.step()) {
      // The scratch map holds at most one node. The empty key is free again for the next row
      // because each pass either erases the node or extracts it.
      auto made = scratch.try_emplace(CStringW()).first;
      if (!unpack(s.blob_ref(0), &made->second)) {
        scratch.erase(made);
        continue;
      }
      // The key of an element inside a map is const; taking the node out is what allows it to be
      // set to the id found in the decoded record.
      auto node = scratch.extract(made);
      node.key() = node.mapped().messageId;
      auto put = out->insert(std::move(node));
      // When the id is already in the map, insert leaves the map alone and hands the node back,
      // and its record then replaces the one held there.
      if (!put.inserted) put.position->second = std::move(put.node.mapped());
    }
    return !s.failed();
  };
  return with_newest(c, session, before_us, count, take);
}

// The extension items and end-to-end parts of the messages `ids`, by id: one statement per
// chunk of ids (an IN list, the rest of the last chunk bound NULL, which matches nothing)
// instead of a look-up per id, and of each row only those two parts decoded. An id asked for
// twice is looked up once and answered under each; an id not stored, or whose row does not
// decode, is left out.
constexpr int kExtraChunk = 200;

const char* extra_data_sql() {
  // Built once, with the placeholders ?1 to ?200. Keeping the number of placeholders fixed means
  // one SQL text serves a full chunk and a partly filled one alike.
  static const std::string sql = [] {
    std::string t = "SELECT mid, data FROM msg WHERE mid IN (?1";
    for (int i = 2; i <= kExtraChunk; ++i) t += ", ?" + std::to_string(i);
    return t + ")";
  }();
  return sql.c_str();
}

bool extra_data_by_id(conn& c, const std::vector<CStringW>& ids, MessageExtraDataMap* out) {
  // The stored id of each wanted one (as it is bound), with every asked form it answers.
  std::map<std::string, std::vector<const CStringW*>> wanted;
  // The keys are UTF-8 because that is the form in which the mid column is read back below. Equal
  // ids gather under one entry. The pointers refer into `ids`, so the vector must not change
  // before the function returns.
  for (const CStringW& id : ids) wanted[plat::text::wide_to_utf8(id.view())].push_back(&id);
  bool ok = true;
  for (auto it = wanted.begin(); it != wanted.end();) {
    // With 450 distinct ids the loop runs three times: 200 ids, 200 ids, then 50 ids and 150
    // NULLs. An empty `ids` runs no statement and answers true.
    q s(c, extra_data_sql());
    for (int i = 1; i <= kExtraChunk; ++i) {
      // The iterator moves on here, inside the binding loop, and that is what brings the outer
      // loop to its end. The bound view refers to text held in `wanted`, which outlives the
      // statement.
      if (it != wanted.end()) s.bind(i, std::string_view((it++)->first));
      else s.bind_null(i);
    }
    while (s.step()) {
      const auto w = wanted.find(s.text(0));
      if (w == wanted.end()) continue;
      MessageDBRecordEx_s r;
      if (!unpack_extra(s.blob_ref(1), &r)) continue;
      const std::vector<const CStringW*>& asked = w->second;
      for (size_t i = 0; i < asked.size(); ++i) {
        MessageExtraData_s& x = (*out)[*asked[i]];
        // The decoded parts are copied for each asked form but the last, which gets them by move;
        // in the usual case of one asker nothing is copied.
        const bool last = i + 1 == asked.size();
        x.extensions = last ? std::move(r.extensions) : r.extensions;
        x.e2e = last ? std::move(r.e2e) : r.e2e;
      }
    }
    // A failed chunk does not stop the ones after it. The result turns false, while the entries
    // already found stay in `out`.
    ok = ok && !s.failed();
  }
  return ok;
}

// Seconds -> the first microsecond not below them, saturated.
int64_t seconds_to_us(int64_t s) {
  // The largest number of seconds that still fits once multiplied: 9223372036854. So 1700000000
  // gives 1700000000000000, while 9223372036855 would overflow and gives INT64_MAX instead.
  constexpr int64_t kMax = INT64_MAX / 1000000;
  if (s > kMax) return INT64_MAX;
  if (s < -kMax) return INT64_MIN + 1;
  return s * 1000000;
}

// --- search ---

bool search_messages(conn& c, const SearchMessageIndexParam_s& p, std::vector<MessageIndexHit_s>* hits,
                     MessageSessionResult* sessions) {
  const std::string match = fts_query(p.keyword);
  // A keyword may leave nothing to search for once it is turned into a query. MATCH is not run
  // then, and the answer is a success without hits.
  if (match.empty()) return true;
  // An empty session or sender switches its filter off, so one statement covers the four
  // combinations. FTS finds the docid, and search_doc supplies the session, sender and message id
  // for it. offsets() is usable here because the query has a MATCH on the same table.
  q s(c, "SELECT d.session, d.mid, offsets(search_fts), search_fts.body FROM search_fts"
         " JOIN search_doc d ON d.docid = search_fts.docid WHERE search_fts MATCH ?1"
         " AND (?2 = '' OR d.session = ?2) AND (?3 = '' OR d.sender = ?3) ORDER BY d.docid");
  s.bind(1, std::string_view(match)).bind(2, p.sessionId).bind(3, p.senderId);
  while (s.step()) {
    MessageIndexHit_s h;
    h.sessionId = s.w(0);
    h.messageId = s.w(1);
    h.column = L"body";
    // offsets() counts in bytes of the UTF-8 text, while the hit carries positions for wide text,
    // so the text itself is passed along for the conversion.
    h.positions = wide_offsets(s.text(2), s.text(3));
    MessageDBRecordEx_s row;
    // A hit whose message is no longer stored is still listed in `hits` but gets no record in
    // `sessions`, so a reader of the answer has to allow for that gap.
    if (message_by_id(c, h.messageId, &row)) (*sessions)[h.sessionId][h.messageId] = std::move(row);
    hits->push_back(std::move(h));
  }
  return !s.failed();
}

bool search_files(conn& c, const SearchFileIndexParam_s& p, std::vector<FileIndexHit_s>* hits) {
  const std::string match = fts_query(p.keyword);
  if (match.empty()) return true;
  // Works like search_messages with one more filter: a negative file type accepts files of all
  // types, while 0 and above must match exactly.
  q s(c, "SELECT d.fid, file_fts.name, offsets(file_fts) FROM file_fts"
         " JOIN file_doc d ON d.docid = file_fts.docid WHERE file_fts MATCH ?1"
         " AND (?2 = '' OR d.session = ?2) AND (?3 = '' OR d.sender = ?3)"
         " AND (?4 < 0 OR d.type = ?4) ORDER BY d.docid");
  s.bind(1, std::string_view(match)).bind(2, p.sessionId).bind(3, p.senderId).bind(4, int64_t{p.fileType});
  while (s.step()) {
    FileIndexHit_s h;
    h.fileId = s.w(0);
    const std::string name = s.text(1);
    h.text = CStringW(plat::text::utf8_to_wide(name));
    h.positions = wide_offsets(s.text(2), name);
    hits->push_back(std::move(h));
  }
  return !s.failed();
}

bool index_message(conn& c, const LocalSearchIndexRow_s& r) {
  // An empty id is a failure here and makes AddMessagesToLocalSearchIndex roll back its whole
  // batch. index_file, by contrast, treats one as nothing to do.
  if (r.messageId.IsEmpty()) return false;
  // -1 stands for "not indexed yet"; the numbers SQLite assigns by itself to a fresh table start
  // at 1.
  int64_t docid = -1;
  {
    q f(c, "SELECT docid FROM search_doc WHERE mid = ?1");
    if (f.bind(1, r.messageId).step()) docid = f.i64(0);
  }
  if (docid >= 0) {
    // A message indexed before keeps its docid, and its text is replaced by a delete here and the
    // insert at the end, so indexing it twice still gives one hit. The statements belong together;
    // the caller's block undoes them if a later one fails.
    if (!q(c, "DELETE FROM search_fts WHERE docid = ?1").bind(1, docid).run()) return false;
    if (!q(c, "UPDATE search_doc SET session = ?2, sender = ?3 WHERE docid = ?1")
             .bind(1, docid).bind(2, r.sessionId).bind(3, r.senderJid).run())
      return false;
  } else {
    if (!q(c, "INSERT INTO search_doc(mid, session, sender) VALUES(?1, ?2, ?3)")
             .bind(1, r.messageId).bind(2, r.sessionId).bind(3, r.senderJid).run())
      return false;
    // The docid given out by search_doc is reused for the FTS row. The join in search_messages
    // depends on the two being equal.
    docid = sqlite3_last_insert_rowid(c.raw());
  }
  return q(c, "INSERT INTO search_fts(docid, body) VALUES(?1, ?2)").bind(1, docid).bind(2, r.body).run();
}

bool index_file(conn& c, const CStringW& fid, const CStringW& name, const CStringW& session,
                const CStringW& sender, int32_t type) {
  // A file without an id has nothing to be found by, so it is passed over as a success and does
  // not fail the save it is part of.
  if (fid.IsEmpty()) return true;
  int64_t docid = -1;
  {
    q f(c, "SELECT docid FROM file_doc WHERE fid = ?1");
    if (f.bind(1, fid).step()) docid = f.i64(0);
  }
  // Same scheme as index_message. Because SaveMessageFile prefers the web file id as `fid`, two
  // message files with the same web file share one entry, which then shows the name, session,
  // owner and type of the one saved last.
  if (docid >= 0) {
    if (!q(c, "DELETE FROM file_fts WHERE docid = ?1").bind(1, docid).run()) return false;
    if (!q(c, "UPDATE file_doc SET session = ?2, sender = ?3, type = ?4 WHERE docid = ?1")
             .bind(1, docid).bind(2, session).bind(3, sender).bind(4, int64_t{type}).run())
      return false;
  } else {
    if (!q(c, "INSERT INTO file_doc(fid, session, sender, type) VALUES(?1, ?2, ?3, ?4)")
             .bind(1, fid).bind(2, session).bind(3, sender).bind(4, int64_t{type}).run())
      return false;
    docid = sqlite3_last_insert_rowid(c.raw());
  }
  return q(c, "INSERT INTO file_fts(docid, name) VALUES(?1, ?2)").bind(1, docid).bind(2, name).run();
}

// --- file names and checks ---

// A JID as one path component: letters, digits and "@._-" stay (a leading '.' does not),
// every other byte of its UTF-8 form becomes %XX.
std::string escape_jid(const CStringW& jid) {
  // Works on the UTF-8 bytes, so a letter outside ASCII becomes several %XX groups. "a@b/c" turns
  // into "a@b%2Fc". A '%' in the JID is escaped too, as %25, so two different JIDs do not produce
  // the same text, and ".." becomes "%2E.", which cannot name the parent folder.
  const std::string u = plat::text::wide_to_utf8(jid.view());
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (size_t i = 0; i < u.size(); ++i) {
    const auto ch = static_cast<unsigned char>(u[i]);
    const bool keep = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      ch == '@' || ch == '_' || ch == '-' || (ch == '.' && i > 0);
    if (keep) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      // The high four bits first, then the low four: '/' is 0x2F and gives '2' and 'F'.
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

// An empty string stands for failure, here and in user_folder. The data folder has to be in order
// before the users folder inside it is looked at.
std::string users_folder() {
  const std::string data = JvtDataFolder();
  if (data.empty() || !plat::paths::ensure_private_dir(data)) return std::string();
  const std::string users = plat::paths::join(data, "users");
  return plat::paths::ensure_private_dir(users) ? users : std::string();
}

// With `create` unset only the path of the JID's own folder is worked out. my_jid_upgrade needs
// that to look for files without leaving an empty folder behind for a JID.
std::string user_folder(const CStringW& jid, bool create) {
  const std::string users = users_folder();
  if (users.empty() || jid.IsEmpty()) return std::string();
  const std::string dir = plat::paths::join(users, escape_jid(jid));
  if (create && !plat::paths::ensure_private_dir(dir)) return std::string();
  return dir;
}

std::string db_path(const std::string& folder) { return plat::paths::join(folder, "messenger.db"); }

// lstat looks at a link itself, so even a dangling link counts as existing. InitDBFile then sends
// it to check_existing, where O_NOFOLLOW refuses it, and does not try to create a file in its
// place.
bool file_exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// An existing file is accepted only when it is a regular SQLite file that passes quick_check.
bool check_existing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  char header[16] = {};
  // 100 bytes is the length of the SQLite file header, so an empty or cut-off file is refused
  // before SQLite opens it. The comparison takes 16 bytes because the magic text includes its
  // closing zero byte.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 100 &&
                  ::read(fd, header, sizeof(header)) == static_cast<ssize_t>(sizeof(header)) &&
                  std::memcmp(header, "SQLite format 3", 16) == 0;
  ::close(fd);
  if (!ok) return false;
  conn c;
  if (!c.open(path, true)) return false;
  // quick_check answers with a single row "ok" or with rows describing the damage, so the first
  // row is enough to decide.
  q s(c, "PRAGMA quick_check");
  return s.step() && s.text(0) == "ok";
}

// Creates the file owner-only before SQLite opens it, so its WAL and index follow that mode.
bool create_private_file(const std::string& path) {
  // O_EXCL makes this fail if something has appeared at the path since file_exists looked. The
  // fchmod afterwards sets the mode whatever the process umask took away.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  ::close(fd);
  return true;
}

bool open_writer(conn& c, const std::string& path) {
  if (!c.open(path, false)) return false;
  q jm(c, "PRAGMA journal_mode=WAL");
  if (!jm.step() || jm.text(0) != "wal") return false;
  // In WAL mode NORMAL syncs at checkpoints and not at each commit: a power loss may cost the
  // latest commits but does not corrupt the file. The schema comes last, as its tables are to be
  // created in the mode set above.
  return c.exec("PRAGMA synchronous=NORMAL") && c.exec(kSchema);
}

// Rows numbered by their sequence get fresh numbers in the target when two files merge: buddy
// groups (their members and changes follow the new local ids), subscription requests, history
// blocks and file-sync ranges; a web file's share rows come over when the target has none.
struct old_row {
  CStringW k1, k2;
  std::vector<uint8_t> data;
};

std::vector<old_row> old_rows(conn& c, int64_t f) {
  // Needs the other file attached as "old". The rows are copied out as a whole, so no read of
  // old.rec is in progress while the caller inserts into the target.
  std::vector<old_row> v;
  q s(c, "SELECT k1, k2, data FROM old.rec WHERE fam = ?1 ORDER BY seq");
  s.bind(1, f);
  while (s.step()) v.push_back({s.w(0), s.w(1), s.blob(2)});
  return v;
}

bool merge_numbered(conn& c) {
  // Maps the key of a group in the old file to its local id in the target. If old group "3" is
  // stored as 12, its member rows move from k1 "3" to "12" and its change records from localId 3
  // to 12. The groups therefore have to be merged before their members and changes.
  std::map<CStringW, int32_t> group_ids;
  for (const auto& r : old_rows(c, kBuddyGroup)) {
    BuddyGroupRecord_s g;
    // A group that does not decode gets no entry in the map, and the loops below then leave out
    // its members and changes as well.
    if (!unpack(r.data, &g)) continue;
    const int64_t id = put_seq<BuddyGroupRecord_s>(c, kBuddyGroup, nullptr, g,
                                                   [](BuddyGroupRecord_s& x, int64_t s) { x.localId = static_cast<int32_t>(s); });
    if (id < 0) return false;
    group_ids[r.k1] = static_cast<int32_t>(id);
  }
  for (const auto& r : old_rows(c, kBuddyGroupMember)) {
    auto it = group_ids.find(r.k1);
    if (it != group_ids.end() && !put(c, kBuddyGroupMember, num(it->second), r.k2, int32_t{0})) return false;
  }
  for (const auto& r : old_rows(c, kBuddyGroupChange)) {
    BuddyGroupMemberChange_s ch;
    if (!unpack(r.data, &ch)) continue;
    // A change row is keyed by the JID and carries the group id inside its record, so the look-up
    // and the replacement both work on the field and not on the row's key.
    auto it = group_ids.find(num(ch.localId));
    if (it == group_ids.end()) continue;
    ch.localId = it->second;
    if (put_seq<BuddyGroupMemberChange_s>(c, kBuddyGroupChange, &ch.jid, ch, [](auto&, int64_t) {}) < 0) return false;
  }
  // Requests, history blocks and file-sync ranges need no map: each record's own id field is set
  // to its new number, and nothing else merged here refers to the old one.
  for (const auto& r : old_rows(c, kSubscribe)) {
    SubscribeReqDBRecord_s req;
    if (unpack(r.data, &req) &&
        put_seq<SubscribeReqDBRecord_s>(c, kSubscribe, nullptr, req,
                                        [](SubscribeReqDBRecord_s& x, int64_t s) { x.requestId = static_cast<int32_t>(s); }) < 0)
      return false;
  }
  for (const auto& r : old_rows(c, kHistoryBlock)) {
    HistoryBlock_s b;
    if (unpack(r.data, &b) &&
        put_seq<HistoryBlock_s>(c, kHistoryBlock, &r.k1, b, [](HistoryBlock_s& x, int64_t s) { x.id = static_cast<int32_t>(s); }) < 0)
      return false;
  }
  for (const auto& r : old_rows(c, kFileSync)) {
    SyncedRange b;
    if (unpack(r.data, &b) &&
        put_seq<SyncedRange>(c, kFileSync, &r.k1, b, [](SyncedRange& x, int64_t s) { x.id = static_cast<int32_t>(s); }) < 0)
      return false;
  }
  // The files that already have share rows in the target are noted once, before the first insert.
  // Asking again for each old row would find the row just copied and drop the remaining ones of
  // the same file.
  std::set<CStringW> have;
  {
    q s(c, "SELECT DISTINCT k1 FROM main.rec WHERE fam = ?1");
    s.bind(1, int64_t{kShare});
    while (s.step()) have.insert(s.w(0));
  }
  for (const auto& r : old_rows(c, kShare)) {
    FileShareInfoDBRecord_s sh;
    if (!have.count(r.k1) && unpack(r.data, &sh) &&
        put_seq<FileShareInfoDBRecord_s>(c, kShare, &r.k1, sh, [](auto&, int64_t) {}) < 0)
      return false;
  }
  return true;
}

// --- the asynchronous worker ---

struct job {
  uint64_t generation = 0;
  std::function<void(conn&)> read;  // runs on the worker; posts its answer itself
};

// One consumer thread that runs jobs in the order they were pushed, on a read connection of its
// own. It takes only its own mutex, not the one in db_impl, and jobs have to keep to that as well:
// close_locked waits in stop() while holding the db_impl mutex.
class worker {
 public:
  explicit worker(std::string path) : path_(std::move(path)) {}
  ~worker() { stop(); }

  // When this fails, no thread exists; stop() asks started() before joining, so InitDBFile can
  // still clean up through close_locked.
  bool start() { return thread_.start([this] { run(); }, "jvt.msgdb.read"); }
  void push(job j) {
    {
      std::lock_guard<std::mutex> l(mu_);
      jobs_.push_back(std::move(j));
    }
    // Signalled after the lock is released, so the woken thread does not have to wait for it.
    cv_.notify_one();
  }
  // Drops queued jobs and ends the thread (a read in progress finishes; its answer is dropped
  // by the generation check on the loop).
  void stop() {
    {
      std::lock_guard<std::mutex> l(mu_);
      // Once set, this is not cleared again: a worker that was stopped cannot be restarted, and
      // InitDBFile makes a new one for each open.
      quit_ = true;
      jobs_.clear();
    }
    cv_.notify_one();
    if (thread_.started()) thread_.join();
  }

 private:
  void run() {
    // The connection is opened, used and closed on this thread alone.
    conn c;
    for (;;) {
      job j;
      {
        std::unique_lock<std::mutex> l(mu_);
        // The predicate covers a signal sent while a job was running as well as a spurious
        // wake-up, so neither a pushed job nor the request to quit is missed.
        cv_.wait(l, [this] { return quit_ || !jobs_.empty(); });
        if (quit_) break;
        j = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Opened with the first job and not when the thread starts; as long as it stays closed, each
      // later job tries again.
      if (!c.is_open() && !c.open(path_, true)) {
        JVT_LOG(2) << "[msgdb] the read connection did not open";
      }
      // One read transaction per job: its statements see one state of the file, and the file
      // is locked and unlocked once rather than around each statement (both statements kept
      // prepared: parsing them again for every job cost more than the locks).
      const bool txn = q(c, "BEGIN").run();
      // Runs outside the lock, so a long read does not hold up push or stop. stop() still waits in
      // join until it has returned.
      j.read(c);
      // If the COMMIT fails the transaction is rolled back, so the next job does not find one
      // still open. When BEGIN itself failed, the job has run without a surrounding transaction
      // and there is nothing to end.
      if (txn && !q(c, "COMMIT").run()) q(c, "ROLLBACK").run();
    }
    c.close();
  }

  std::string path_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<job> jobs_;
  bool quit_ = false;
  plat::thread::thread thread_;
};

// Counts for the whole process and not per account, so request ids stay distinct after a sign-off
// and a new sign-in. It is atomic because ids are made before the database mutex is taken.
std::atomic<uint64_t> g_request_seq{0};
// Called by buddy_jid_upgrade in the middle of its transaction, after the keys have moved and
// before the records are rewritten. Null means no call.
void (*g_upgrade_hook)() = nullptr;

CStringW new_request_id() { return L"msgdb-" + num(static_cast<int64_t>(++g_request_seq)); }

// One object serves three interfaces on one write connection. Synchronous calls run directly on
// w_, asynchronous ones go through start() to the worker and answer on the calling loop. Results
// are 1 or 0 except where a new id or a stored value is returned. A method whose writes belong
// together opens a COrvaCurrMessengerDBTransactionBlock and leaves through fail_block() when one
// of them fails.
class db_impl final : public orva_data::IOrvaMessengerDB,
                      public orva_data::IOrvaE2EStore,
                      public orva_data::IOrvaStickerStore {
 public:
  // --- opening ---
  int InitDBFile(const MsgDBOpenInfo_s& info) override {
    std::lock_guard<std::recursive_mutex> l(mu_);
    if (info.myJid.IsEmpty()) return 0;
    // Opening again for the same JID changes nothing and leaves running reads alone. A different
    // JID first closes the database of the former one.
    if (w_.is_open() && jid_ == info.myJid) return 1;
    close_locked();
    const std::string folder = user_folder(info.myJid, true);
    if (folder.empty()) return 0;
    const std::string path = db_path(folder);
    if (file_exists(path)) {
      if (!check_existing(path)) {
        JVT_LOG(1) << "[msgdb] InitDBFile refused a damaged database file";
        return 0;
      }
    } else if (!create_private_file(path)) {
      return 0;
    }
    if (!open_writer(w_, path)) {
      w_.close();
      return 0;
    }
    // Filled in only after the writer has opened, so a refused open leaves no JID, folder or path
    // behind.
    jid_ = info.myJid;
    folder_ = folder;
    path_ = path;
    worker_ = std::make_unique<worker>(path);
    // Without the worker an asynchronous read could not be answered, so the open is undone as a
    // whole.
    if (!worker_->start()) {
      close_locked();
      return 0;
    }
    return 1;
  }
  int SignOff() override {
    std::lock_guard<std::recursive_mutex> l(mu_);
    close_locked();
    return 1;
  }
  void CancelAsyncReads(const void* callback) override {
    std::lock_guard<std::recursive_mutex> l(mu_);
    auto it = cancelled_.find(callback);
    // A callback that has started no read since the last close, or has already been cancelled, has
    // no flag, and there is nothing to do.
    if (it == cancelled_.end()) return;
    it->second->store(true);
    // The jobs hold the old flag through their own shared_ptr. With the entry gone, a later read
    // for the same callback gets a new flag and is not touched by this cancellation.
    cancelled_.erase(it);
  }
  int IsOpen() override { return w_.is_open() ? 1 : 0; }
  int SetApplicationInactive(int32_t inactive) override { return setv(L"app", L"inactive", inactive); }
  int GetUserDataFolder(CStringW* folder) override {
    if (!folder) return 0;
    // Emptied first, so a closed database does not leave an older path in the caller's text. The
    // path given out ends in a slash, ready for a file name to be appended.
    folder->Empty();
    if (!w_.is_open()) return 0;
    *folder = CStringW(plat::text::utf8_to_wide(folder_ + "/"));
    return 1;
  }

  // --- the service layer's operations ---
  int QueryAllGroupMembers(const CStringW& groupId, std::vector<CStringW>* members) override {
    return members && ok() && keys2(kGroupMember, groupId, members);
  }
  int AsynQueryAllGroupMembers(const CStringW& groupId, IAsynReadGroupMemberDataCallBack* cb) override {
    if (!cb) return 0;
    // The pattern of the asynchronous queries: the result object is shared by the read, which
    // fills it on the worker, and the delivery, which passes it on from the loop afterwards, so it
    // needs no lock. It is released with those closures, so a callback has to copy or move out
    // what it wants to keep.
    auto res = std::make_shared<std::vector<CStringW>>();
    // keys2_on takes the connection it is given. keys2 would use the writer's connection from the
    // worker thread.
    return start(cb, nullptr, [groupId, res](conn& c) { keys2_on(c, kGroupMember, groupId, res.get()); },
                 [cb, groupId, res] { cb->OnQueryAllGroupMembers(groupId, res.get()); });
  }
  int AsyncQueryAllAtEvents(IAsyncReadAtEventDataCallBack* cb) override {
    if (!cb) return 0;
    auto res = std::make_shared<std::vector<AtEventDBRecord_s>>();
    return start(cb, nullptr, [res](conn& c) { all(c, kAtEvent, res.get()); },
                 [cb, res] { cb->OnQueryAllAtEvents(res.get()); });
  }
  int AsyncQueryAllSearchItems(IAsyncReadSearchDataCallBack* cb) override {
    if (!cb) return 0;
    auto res = std::make_shared<std::vector<SearchItem_s>>();
    return start(cb, nullptr, [res](conn& c) { search_items(c, res.get()); },
                 [cb, res] { cb->OnQueryAllSearchItems(res.get()); });
  }
  int AddSearchItem(const SearchItem_s& item) override {
    // The time is the key, so two items with the same time are one row and the later replaces the
    // earlier. DeleteSearchItemByTime finds the row by the same value.
    return ok() && item.type != 0 && !item.text.IsEmpty() && put(w_, kSearchItem, num(item.time), L"", item);
  }
  int DeleteSearchItemByTime(const int64_t* time) override {
    return time && ok() && del(w_, kSearchItem, num(*time));
  }
  int DeleteAllSearchItems() override { return ok() && del_fam(w_, kSearchItem); }
  // Adding and updating are the same upsert: adding a session that already has a value overwrites
  // it.
  int AddHistorySyncRecord(const CStringW& s, int64_t v) override { return UpdateHistorySyncRecord(s, v); }
  int QueryHistorySyncRecord(const CStringW& s, int64_t* v) override {
    return v && ok() && get_i(w_, L"hsync", s, v);
  }
  int DeleteHistorySyncRecord(const CStringW& s, int64_t) override {
    return ok() && q(w_, "DELETE FROM rec WHERE fam = ?1 AND k1 = 'hsync' AND k2 = ?2")
                       .bind(1, int64_t{kValue}).bind(2, s).run();
  }
  int UpdateHistorySyncRecord(const CStringW& s, int64_t v) override {
    return ok() && !s.IsEmpty() && set_i(w_, L"hsync", s, v);
  }
  int GetLastUsedRobotCommand(CStringW* json) override { return json && ok() && get_s(w_, L"str", L"robot", json); }
  int SetLastUsedRobotCommand(const CStringW& json) override { return ok() && set_s(w_, L"str", L"robot", json); }
  int SetAccountValue(const CStringW& myJid, int32_t v) override { return setv(L"account", myJid, v); }
  int SetAccountValuePair(int32_t a, int32_t b) override {
    return setv(L"account_pair", L"a", a) && setv(L"account_pair", L"b", b);
  }
  int SetPresenceValue(int32_t v) override { return setv(L"presence", L"value", v); }
  int AddWebFileLink(const CStringW& f, const CStringW& s) override {
    // A row that says everything through its keys, here the file in k1 and the session in k2. The
    // 0 is there because the data column may not be null. QueryWebFileLinks reads by the file,
    // QuerySharesToSession by the session.
    return ok() && !f.IsEmpty() && put(w_, kWebFileLink, f, s, int32_t{0});
  }
  int DeleteWebFileLink(const CStringW& f, const CStringW& s) override { return ok() && del2(w_, kWebFileLink, f, s); }
  int QueryWebFileLinks(const CStringW& f, std::vector<CStringW>* sessions) override {
    return sessions && ok() && keys2(kWebFileLink, f, sessions);
  }
  int DeleteWebFileLinks(const CStringW& f, int32_t) override { return ok() && del(w_, kWebFileLink, f); }
  int SetSettingValue(const CStringW& key, const CStringW& value) override {
    return ok() && !key.IsEmpty() && set_s(w_, L"setting", key, value);
  }
  int GetSettingValue(const CStringW& key, CStringW* value) override {
    return value && ok() && get_s(w_, L"setting", key, value);
  }
  int AsyncQueryMessagesForLocalSearch(const std::vector<CStringW>& sessions, IAsyncReadMsgDataCallBack* cb,
                                       int32_t count, CStringW* requestId) override {
    if (!cb || count <= 0) return 0;
    auto res = std::make_shared<MessageSessionResult>();
    auto id = std::make_shared<CStringW>(new_request_id());
    return start(cb, requestId, id,
                 [sessions, count, res](conn& c) {
                   for (const CStringW& s : sessions) {
                     std::vector<MessageDBRecordEx_s> rows;
                     newest_before(c, s, 0, count, &rows);
                     // Entries arise only from rows, so a session without messages is absent from
                     // this answer. AsyncQueryMessages and AsyncQueryMessagesCtx do create an
                     // empty entry for it.
                     for (auto& r : rows) (*res)[s][r.messageId] = std::move(r);
                   }
                 },
                 [cb, id, res] { cb->OnQueryMessages(*id, 0, res.get()); });
  }
  int AsyncQueryMessages(const std::vector<WideStringPair_s>& sessions, IAsyncReadMsgDataCallBack* cb,
                         CStringW* requestId) override {
    // More than 1024 sessions in one request are refused outright, not cut down; no callback
    // follows a 0.
    if (!cb || sessions.size() > 1024) return 0;
    auto res = std::make_shared<MessageSessionResult>();
    auto id = std::make_shared<CStringW>(new_request_id());
    return start(cb, requestId, id,
                 [sessions, res](conn& c) {
                   for (const WideStringPair_s& p : sessions) {
                     int64_t before = 0;
                     MessageDBRecordEx_s last;
                     if (!p.second.IsEmpty() && message_by_id(c, p.second, &last)) {
                       // The read takes times strictly below its bound, so 1 is added to include
                       // the named message: a message at 1000 gives the bound 1001. At INT64_MAX
                       // the addition would overflow and is left out. Without a message id, or
                       // with one that is not stored, the bound stays 0 and the newest messages
                       // are read.
                       before = last.messageTime == INT64_MAX ? INT64_MAX : last.messageTime + 1;
                     }
                     // Up to 50 messages per session, decoded straight into the answer's map for
                     // that session.
                     newest_into(c, p.first, before, 50, &(*res)[p.first]);
                   }
                 },
                 [cb, id, res] { cb->OnQueryMessages(*id, 0, res.get()); });
  }
  int AsyncQueryMessagesCtx(const CStringW& sessionId, int64_t time, int64_t count, IAsyncReadMsgDataCallBack* cb,
                            CStringW* requestId) override {
    if (!cb || sessionId.IsEmpty() || count <= 0) return 0;
    auto res = std::make_shared<MessageSessionResult>();
    auto id = std::make_shared<CStringW>(new_request_id());
    return start(cb, requestId, id,
                 [sessionId, time, count, res](conn& c) {
                   std::vector<MessageDBRecordEx_s> rows;
                   // `time` is used as it stands, in the unit of the stored message times, and 0
                   // asks for the newest rows. QueryMessages differs in taking seconds and
                   // converting them.
                   newest_before(c, sessionId, time, count, &rows);
                   auto& m = (*res)[sessionId];
                   for (auto& r : rows) m[r.messageId] = std::move(r);
                 },
                 [cb, id, res] { cb->OnQueryMessages(*id, 0, res.get()); });
  }
  int AsyncQueryMessagesExtraData(const std::vector<MessageSendInfo_s>& keys, IAsyncReadMsgDataCallBack* cb,
                                  const CStringW& requestId) override {
    if (!cb) return 0;
    auto res = std::make_shared<MessageExtraDataMap>();
    // The id comes from the caller here and is handed back unchanged with the answer, where the
    // other message queries make a new one.
    auto id = std::make_shared<CStringW>(requestId);
    // Only the ids go to the worker.
    auto ids = std::make_shared<std::vector<CStringW>>();
    ids->reserve(keys.size());
    for (const MessageSendInfo_s& k : keys) ids->push_back(k.messageId);
    return start(cb, nullptr, id, [ids, res](conn& c) { extra_data_by_id(c, *ids, res.get()); },
                 [cb, id, res] { cb->OnQueryMessagesExtraData(*id, 0, res.get()); });
  }
  int SetStarMessageFlag(int32_t on) override { return setv(L"star", L"flag", on); }
  int SearchMessageIndex(const SearchMessageIndexParam_s& p, CStringW* requestId,
                         ISearchMessageIndexCallBack* cb) override {
    if (!cb || p.keyword.IsEmpty()) return 0;
    auto hits = std::make_shared<std::vector<MessageIndexHit_s>>();
    auto res = std::make_shared<MessageSessionResult>();
    auto id = std::make_shared<CStringW>(new_request_id());
    return start(cb, requestId, id, [p, hits, res](conn& c) { search_messages(c, p, hits.get(), res.get()); },
                 [cb, id, hits, res] { cb->OnSearchMessageIndexResult(*id, hits.get(), res.get()); });
  }
  int AddMessagesToLocalSearchIndex(const std::vector<LocalSearchIndexRow_s>& rows) override {
    if (!ok()) return 0;
    // One transaction for the whole list: a row that cannot be indexed undoes those before it, and
    // the work is committed once instead of for each row.
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& r : rows) {
      if (!index_message(w_, r)) return fail_block();
    }
    return 1;
  }
  int SearchFileIndex(const SearchFileIndexParam_s& p, CStringW* requestId, ISearchFileIndexCallBack* cb) override {
    if (!cb || p.keyword.IsEmpty()) return 0;
    auto hits = std::make_shared<std::vector<FileIndexHit_s>>();
    auto id = std::make_shared<CStringW>(new_request_id());
    return start(cb, requestId, id, [p, hits](conn& c) { search_files(c, p, hits.get()); },
                 [cb, id, hits] { cb->OnSearchFileIndexResult(*id, hits.get()); });
  }
  int AsyncQueryAllMessageSendInfos(IAsyncReadMessageSendInfoCallBack* cb) override {
    if (!cb) return 0;
    auto res = std::make_shared<std::vector<MessageSendInfo_s>>();
    return start(cb, nullptr, [res](conn& c) { all(c, kSendInfo, res.get()); },
                 [cb, res] { cb->OnQueryAllMessageSendInfos(res.get()); });
  }

  // --- buddies, groups ---
  int QueryAllBuddies(std::vector<BuddyDBRecord_s>* rows) override { return q_all(kBuddy, rows); }
  // One record, decoded afresh from each row and handed over: some twenty thousand buddies of a
  // large account held as records at once were megabytes written only to be copied away.
  int ForEachBuddy(const std::function<void(BuddyDBRecord_s&&)>& visit) override {
    if (!visit || !ok()) return 0;
    // Stored order, as the whole-table read. Every buddy row carries an empty k2, so the
    // (fam, k2) index walks them in seq order already; "ORDER BY seq" alone made SQLite copy
    // every row's record into a temporary tree and sort it, which cost more than the reads.
    q s(w_, "SELECT data FROM rec WHERE fam = ?1 ORDER BY k2, seq");
    s.bind(1, kBuddy);
    // The statement stays open on the write connection while `visit` runs, so a visitor that saves
    // or deletes buddies would change the table under the scan. Records that do not decode are not
    // visited.
    while (s.step()) {
      BuddyDBRecord_s row;
      if (unpack(s.blob_ref(0), &row)) visit(std::move(row));
    }
    // A failure can come after some records have been handed over, so a caller that gets 0 has to
    // discard what it collected.
    return s.failed() ? 0 : 1;
  }
  int SaveBuddy(const BuddyDBRecord_s& r) override { return ok() && !r.jid.IsEmpty() && put(w_, kBuddy, r.jid, L"", r); }
  int DeleteBuddy(const CStringW& jid) override { return ok() && del(w_, kBuddy, jid); }
  int QueryAllGroups(std::vector<GroupDBRecord_s>* rows) override { return q_all(kGroup, rows); }
  int SaveGroup(const GroupDBRecord_s& r) override {
    return ok() && !r.groupId.IsEmpty() && put(w_, kGroup, r.groupId, L"", r);
  }
  int DeleteGroup(const CStringW& id) override {
    if (!ok()) return 0;
    // The group and its member rows go together or not at all. The return value is worked out
    // before the block's destructor runs, so a failure marked by fail_block is known when the
    // transaction ends.
    COrvaCurrMessengerDBTransactionBlock block;
    return (del(w_, kGroup, id) && del(w_, kGroupMember, id)) ? 1 : fail_block();
  }
  int SaveGroupMembers(const CStringW& id, const std::vector<CStringW>& members) override {
    if (!ok() || id.IsEmpty()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    // The given list replaces the stored one, so an empty list leaves the group without members.
    // Names that occur twice end up as one row.
    if (!del(w_, kGroupMember, id)) return fail_block();
    for (const auto& m : members) {
      if (!put(w_, kGroupMember, id, m, int32_t{0})) return fail_block();
    }
    return 1;
  }
  int GetRoomListVersion(CStringW* v) override { return v && ok() && get_s(w_, L"str", L"roomlist", v); }
  int SetRoomListVersion(const CStringW& v) override { return ok() && set_s(w_, L"str", L"roomlist", v); }

  int QueryAllBuddyGroups(std::vector<BuddyGroupRecord_s>* rows) override { return q_all(kBuddyGroup, rows); }
  int AddBuddyGroup(const BuddyGroupRecord_s& r) override {
    if (!ok()) return -1;
    const int64_t id = put_seq<BuddyGroupRecord_s>(w_, kBuddyGroup, nullptr, r,
                                                   [](BuddyGroupRecord_s& x, int64_t s) { x.localId = static_cast<int32_t>(s); });
    // The row's sequence number is the new local id. -1 is the failure value here, where most
    // calls answer 0.
    return id > 0 && id < INT32_MAX ? static_cast<int>(id) : -1;
  }
  int UpdateBuddyGroup(const BuddyGroupRecord_s& r) override {
    // An UPDATE that matches no row still counts as having run, so the existence of the group is
    // checked separately. put would not do either, as it would create a missing group.
    return ok() && r.localId >= 0 && exists(w_, kBuddyGroup, num(r.localId), L"") &&
           q(w_, "UPDATE rec SET data = ?3 WHERE fam = ?1 AND k1 = ?2")
               .bind(1, int64_t{kBuddyGroup}).bind(2, num(r.localId)).bind_blob(3, pack(r)).run();
  }
  int UpdateBuddyGroupVersion(const BuddyGroupRecord_s& r) override {
    BuddyGroupRecord_s cur;
    if (!ok() || !one_k1(kBuddyGroup, num(r.localId), &cur)) return 0;
    // Only the version is taken from the argument; the other fields keep their stored values.
    cur.version = r.version;
    return UpdateBuddyGroup(cur);
  }
  int DeleteBuddyGroup(int32_t id) override {
    if (!ok()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    return (del(w_, kBuddyGroup, num(id)) && del(w_, kBuddyGroupMember, num(id))) ? 1 : fail_block();
  }
  int QueryBuddyGroupMembers(int32_t id, std::vector<CStringW>* jids) override {
    return jids && ok() && keys2(kBuddyGroupMember, num(id), jids);
  }
  int QueryAllBuddyGroupMembers(std::map<int32_t, std::vector<CStringW>>* members) override {
    if (!members) return 0;
    members->clear();
    if (!ok()) return 0;
    // One statement for all groups: the sign-in asked for each of hundreds of groups in turn.
    q s(w_, "SELECT k1, k2 FROM rec WHERE fam = ?1 ORDER BY seq");
    s.bind(1, kBuddyGroupMember);
    std::vector<CStringW>* last = nullptr;
    CStringW lastKey;
    while (s.step()) {
      CStringW key = s.w(0);
      // Rows of one group often follow each other, so the last group is remembered and parsing its
      // key again is avoided. Rows come in seq order, so a group may also reappear later; the map
      // look-up then finds its existing list.
      if (!last || key != lastKey) {
        // Only the keys the group-by-group read would find: a local id written as num() does.
        int64_t id = 0;
        // The round trip through num() rejects text that parses but is not the stored form: "7" is
        // accepted, while "07" parses to 7, comes back as "7" and is passed over.
        if (!Jvt::StringToInt64(key.view(), &id) || id < INT32_MIN || id > INT32_MAX || num(id) != key) {
          last = nullptr;
          lastKey.Empty();
          continue;
        }
        // The pointer stays valid while other groups are added, because a std::map does not move
        // its elements.
        last = &(*members)[static_cast<int32_t>(id)];
        lastKey = std::move(key);
      }
      last->push_back(s.w(1));
    }
    if (s.failed()) {
      // A partial answer could be taken for complete member lists, so nothing is given out after a
      // failed read.
      members->clear();
      return 0;
    }
    return 1;
  }
  int AddBuddyGroupMembers(int32_t id, const std::set<CStringW>& jids) override {
    if (!ok()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& j : jids) {
      if (!j.IsEmpty() && !put(w_, kBuddyGroupMember, num(id), j, int32_t{0})) return fail_block();
    }
    return 1;
  }
  int RemoveBuddyGroupMembers(int32_t id, const std::vector<CStringW>& jids) override {
    if (!ok()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& j : jids) {
      if (!del2(w_, kBuddyGroupMember, num(id), j)) return fail_block();
    }
    return 1;
  }
  int DeleteBuddyGroupMembers(int32_t id) override { return ok() && del(w_, kBuddyGroupMember, num(id)); }
  int SaveBuddyGroupMemberChange(const BuddyGroupMemberChange_s& ch) override {
    if (!ok() || ch.jid.IsEmpty()) return 0;
    // The changes are numbered rows under the JID, so several for one buddy are kept side by side
    // and do not replace each other.
    return put_seq<BuddyGroupMemberChange_s>(w_, kBuddyGroupChange, &ch.jid, ch, [](auto&, int64_t) {}) > 0;
  }
  int QueryBuddyGroupTransitions(std::map<CStringW, std::vector<BuddyGroupMemberChange_s>>* out) override {
    if (!out) return 0;
    out->clear();
    std::vector<BuddyGroupMemberChange_s> v;
    if (!ok() || !all(w_, kBuddyGroupChange, &v)) return 0;
    // The rows arrive in seq order, so each buddy's list keeps the order in which the changes were
    // saved.
    for (auto& c : v) (*out)[c.jid].push_back(std::move(c));
    return 1;
  }
  int ClearBuddyGroupTransitions() override { return ok() && del_fam(w_, kBuddyGroupChange); }

  // --- sessions ---
  int QueryAllSessions(std::vector<SessionDBRecord_s>* rows) override { return q_all(kSession, rows); }
  int SaveSession(const SessionDBRecord_s& r) override {
    return ok() && !r.sessionId.IsEmpty() && put(w_, kSession, r.sessionId, L"", r);
  }
  int DeleteSession(const CStringW& id) override { return ok() && del(w_, kSession, id); }
  int QueryDeletedSessions(std::vector<CStringW>* ids) override { return ids && ok() && keys1(kDeletedSession, ids); }
  int AddDeletedSession(const CStringW& id) override {
    return ok() && !id.IsEmpty() && put(w_, kDeletedSession, id, L"", int32_t{0});
  }
  int RemoveDeletedSession(const CStringW& id) override { return ok() && del(w_, kDeletedSession, id); }

  // --- messages ---
  int AddMessage(const MessageDBRecordEx_s& r) override { return ok() && write_message(w_, r, false); }
  int UpdateMessage(const MessageDBRecordEx_s& r) override { return ok() && write_message(w_, r, true); }
  int UpdateMessageFlag(const CStringW& mid, int32_t flags) override {
    return patch_message(mid, [flags](MessageDBRecordEx_s& r) { r.flags = flags; });
  }
  int QueryMessageByGuid(const CStringW& mid, MessageDBRecordEx_s* row) override {
    return row && ok() && message_by_id(w_, mid, row);
  }
  int QueryMessageByServerTime(const CStringW& session, const CStringW& st, MessageDBRecordEx_s* row) override {
    if (!row || !ok()) return 0;
    q s(w_, "SELECT data FROM msg WHERE session = ?1 AND stime = ?2 LIMIT 1");
    return s.bind(1, session).bind(2, st).step() && unpack(s.blob_ref(0), row);
  }
  int QueryMessages(const CStringW& session, std::vector<MessageDBRecordEx_s>* rows, int64_t start,
                    int32_t count) override {
    if (!rows) return 0;
    rows->clear();
    if (!ok() || count <= 0) return 0;
    // `start` is in seconds and excluded: the rows returned are older than it, the newest of them
    // up to `count`, oldest first. 0 is passed on as "no bound".
    if (!newest_before(w_, session, start == 0 ? 0 : seconds_to_us(start), count, rows)) {
      rows->clear();
      return 0;
    }
    return 1;
  }
  int DeleteMessage(const CStringW& mid) override {
    return ok() && q(w_, "DELETE FROM msg WHERE mid = ?1").bind(1, mid).run();
  }
  int DeleteSessionMessages(const CStringW& s) override {
    return ok() && q(w_, "DELETE FROM msg WHERE session = ?1").bind(1, s).run();
  }
  int SetMessageState(const CStringW& mid, int32_t state) override {
    return patch_message(mid, [state](MessageDBRecordEx_s& r) { r.state = state; });
  }
  int GetStarMessageFlag() override {
    int64_t v = 0;
    // A closed database and a flag that has not been set both read as 0.
    return ok() && get_i(w_, L"star", L"flag", &v) ? static_cast<int>(v) : 0;
  }
  int SetIndexMigrationMark(const CStringW& s, int32_t done) override {
    if (!ok() || s.IsEmpty()) return 0;
    // The mark is the presence of the row, which is all GetIndexMigrationMarks looks at; unsetting
    // deletes it.
    return done ? put(w_, kMigration, s, L"", int32_t{1}) : del(w_, kMigration, s);
  }
  int GetIndexMigrationMarks(std::vector<CStringW>* done) override { return done && ok() && keys1(kMigration, done); }

  // --- files ---
  int QueryAllMessageFiles(std::vector<FileDBRecord_s>* rows) override { return q_all(kMessageFile, rows); }
  int SaveMessageFile(const FileDBRecord_s& r) override {
    if (!ok() || r.messageFileId.IsEmpty()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    // The file row and its search entry are written in one transaction. The entry is keyed by the
    // web file id when there is one and by the message file id otherwise, so a search hit may
    // carry either.
    const bool done = put(w_, kMessageFile, r.messageFileId, L"", r) &&
                      index_file(w_, r.webFileId.IsEmpty() ? r.messageFileId : r.webFileId, r.fileName,
                                 r.sessionId, r.owner, r.type);
    return done ? 1 : fail_block();
  }
  int DeleteMessageFile(const CStringW& id) override { return ok() && del(w_, kMessageFile, id); }
  int QueryAllWebFiles(std::vector<WebFileInfo_s>* rows) override { return q_all(kWebFile, rows); }
  int SaveWebFile(const WebFileInfo_s& r) override {
    return ok() && !r.webFileId.IsEmpty() && put(w_, kWebFile, r.webFileId, L"", r);
  }
  int DeleteWebFile(const CStringW& id) override { return ok() && del(w_, kWebFile, id); }
  int QueryShareInfos(const CStringW& id, std::vector<FileShareInfoDBRecord_s>* rows) override {
    if (!rows) return 0;
    rows->clear();
    return ok() && by_k1(w_, kShare, id, rows);
  }
  int SaveShareInfos(const CStringW& id, const std::vector<FileShareInfoDBRecord_s>& rows) override {
    if (!ok() || id.IsEmpty()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    // The old rows are removed first, so the given list takes their place. Share rows are numbered
    // and not keyed by content, so equal entries can be stored more than once.
    if (!del(w_, kShare, id)) return fail_block();
    for (const auto& r : rows) {
      if (put_seq<FileShareInfoDBRecord_s>(w_, kShare, &id, r, [](auto&, int64_t) {}) < 0) return fail_block();
    }
    return 1;
  }
  int DeleteShareInfos(const CStringW& id) override { return ok() && del(w_, kShare, id); }
  int AddShareAction(const FileShareInfoDBRecord_s& r) override {
    return ok() && !r.webFileId.IsEmpty() &&
           put_seq<FileShareInfoDBRecord_s>(w_, kShare, &r.webFileId, r, [](auto&, int64_t) {}) >= 0;
  }
  int DeleteShareAction(const FileShareInfoDBRecord_s& r) override {
    if (!ok() || r.webFileId.IsEmpty()) return 0;
    // Share rows have no key of their own beyond the file, so the row is found by comparing four
    // fields of the decoded record. The loop stops at the first match, so one of several equal
    // entries is removed per call.
    int64_t seq = -1;
    {
      q s(w_, "SELECT seq, data FROM rec WHERE fam = ?1 AND k1 = ?2 ORDER BY seq");
      s.bind(1, int64_t{kShare}).bind(2, r.webFileId);
      while (seq < 0 && s.step()) {
        FileShareInfoDBRecord_s x;
        if (unpack(s.blob_ref(1), &x) && x.webFileId == r.webFileId && x.firstText == r.firstText &&
            x.shareTime == r.shareTime && x.lastText == r.lastText)
          seq = s.i64(0);
      }
    }
    // Without a match seq is still -1 and the answer is 0.
    return seq >= 0 && q(w_, "DELETE FROM rec WHERE seq = ?1").bind(1, seq).run();
  }
  int QueryDownloadInfo(const CStringW& id, FileDownloadInfoDBRecord_s* row) override {
    return row && ok() && one_k1(kDownload, id, row);
  }
  int QueryAllDownloadInfos(std::vector<FileDownloadInfoDBRecord_s>* rows) override { return q_all(kDownload, rows); }
  int SaveDownloadInfo(const FileDownloadInfoDBRecord_s& r) override {
    return ok() && !r.webFileId.IsEmpty() && put(w_, kDownload, r.webFileId, L"", r);
  }
  int DeleteDownloadInfo(const CStringW& id) override { return ok() && del(w_, kDownload, id); }
  int RemoveStickerFile(const CStringW& id) override {
    if (!ok()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    // The sticker entry and the web file row under the same id are removed together.
    return (del(w_, kSticker, id) && del(w_, kWebFile, id)) ? 1 : fail_block();
  }
  int LoadFileSyncBlocks(const CStringW& key, std::vector<SyncedRange>* ranges) override {
    return ranges_query(kFileSync, key, ranges);
  }
  int AddFileSyncBlock(const CStringW& key, const SyncedRange& r) override { return ranges_add(kFileSync, key, r); }
  int DeleteFileSyncBlocks(const CStringW& key, const std::vector<SyncedRange>& ranges) override {
    return ranges_delete(kFileSync, key, ranges);
  }
  int UpdateFileSyncBlock(const CStringW& key, const SyncedRange& r) override { return ranges_update(kFileSync, key, r); }
  int QueryFileOfMessage(const CStringW& mid, FileDBRecord_s* row) override {
    if (!row || !ok()) return 0;
    // The message id lies inside the packed record and is not a key, so the whole family is
    // decoded and searched. The cost grows with the number of stored files, here as in the other
    // queries by a field of the record.
    std::vector<FileDBRecord_s> v;
    if (!all(w_, kMessageFile, &v)) return 0;
    for (auto& f : v) {
      if (f.messageId == mid) {
        *row = std::move(f);
        return 1;
      }
    }
    return 0;
  }
  int QueryFilesByWebFileID(const CStringW& wid, std::vector<FileDBRecord_s>* rows) override {
    // Files without a web file carry an empty id, so an empty argument would match all of those.
    // DeleteFilesByWebFileID refuses it for the same reason.
    if (wid.IsEmpty()) return 0;
    return filter_files(rows, [&](const FileDBRecord_s& f) { return f.webFileId == wid; }, -1);
  }
  int DeleteFilesByWebFileID(const CStringW& wid) override {
    std::vector<FileDBRecord_s> v;
    if (!ok() || wid.IsEmpty() || !all(w_, kMessageFile, &v)) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& f : v) {
      if (f.webFileId == wid && !del(w_, kMessageFile, f.messageFileId)) return fail_block();
    }
    return 1;
  }
  int QueryFilesOfSession(const CStringW& s, const std::set<int32_t>& types, int64_t from, int32_t count,
                          std::vector<FileDBRecord_s>* rows) override {
    return filter_files(rows, [&](const FileDBRecord_s& f) {
      // An empty set of types accepts files of each type, and `from` of 0 sets no upper time.
      // `from` itself is excluded, so the timestamp of the last file received can be passed to get
      // the next page.
      return f.sessionId == s && (types.empty() || types.count(f.type)) && (from == 0 || f.timestamp < from);
    }, count);
  }
  int QueryFilesByType(int32_t type, std::vector<FileDBRecord_s>* rows) override {
    return filter_files(rows, [&](const FileDBRecord_s& f) { return f.type == type; }, -1);
  }
  int QuerySharesToSession(const CStringW& s, const std::set<CStringW>& exts, std::vector<WebFileInfo_s>* rows) override {
    if (!rows) return 0;
    rows->clear();
    std::vector<CStringW> ids;
    if (!ok()) return 0;
    {
      // The links are read by their second key. The ids are collected first and the web files
      // looked up afterwards, and a link whose web file is not stored is passed over.
      q st(w_, "SELECT DISTINCT k1 FROM rec WHERE fam = ?1 AND k2 = ?2 ORDER BY seq");
      st.bind(1, int64_t{kWebFileLink}).bind(2, s);
      while (st.step()) ids.push_back(st.w(0));
    }
    for (const auto& id : ids) {
      WebFileInfo_s w;
      if (one_k1(kWebFile, id, &w) && (exts.empty() || exts.count(w.extension))) rows->push_back(std::move(w));
    }
    return 1;
  }
  int QueryWebFile(const CStringW& id, WebFileInfo_s* row) override { return row && ok() && one_k1(kWebFile, id, row); }
  int QueryWebFiles(const CStringW& id, int32_t maxRows, std::vector<WebFileInfo_s>* rows) override {
    if (!rows) return 0;
    rows->clear();
    if (!ok() || maxRows <= 0) return 0;
    WebFileInfo_s w;
    // The id is a key, so there is at most one row, and a maxRows above 1 makes no difference. A
    // missing file is still a success with an empty list.
    if (one_k1(kWebFile, id, &w)) rows->push_back(std::move(w));
    return 1;
  }
  int QueryWebFilesByOwner(const CStringW& owner, std::vector<WebFileInfo_s>* rows) override {
    return filter_web(rows, [&](const WebFileInfo_s& w) { return w.owner == owner; });
  }
  int QueryWebFilesByOwnerKind(const CStringW& owner, uint64_t mask, std::vector<WebFileInfo_s>* rows) override {
    // One common bit is enough: a mask of 6 accepts the kinds 2 and 4 but not 1.
    return filter_web(rows, [&](const WebFileInfo_s& w) { return w.owner == owner && (w.kind & mask) != 0; });
  }

  // --- subscription requests, send infos, mentions, history blocks ---
  int QueryAllSubscribeRequests(std::vector<SubscribeReqDBRecord_s>* rows) override { return q_all(kSubscribe, rows); }
  int AddSubscribeRequest(const SubscribeReqDBRecord_s& r) override {
    if (!ok()) return -1;
    const int64_t id = put_seq<SubscribeReqDBRecord_s>(w_, kSubscribe, nullptr, r,
                                                       [](SubscribeReqDBRecord_s& x, int64_t s) { x.requestId = static_cast<int32_t>(s); });
    return id > 0 && id < INT32_MAX ? static_cast<int>(id) : -1;
  }
  int UpdateSubscribeRequest(const SubscribeReqDBRecord_s& r) override {
    return ok() && exists(w_, kSubscribe, num(r.requestId), CStringW()) &&
           q(w_, "UPDATE rec SET data = ?3 WHERE fam = ?1 AND k1 = ?2")
               .bind(1, int64_t{kSubscribe}).bind(2, num(r.requestId)).bind_blob(3, pack(r)).run();
  }
  int DeleteSubscribeRequest(int32_t id) override { return ok() && del(w_, kSubscribe, num(id)); }
  int MarkAllSubscribeRequests(int32_t flag) override {
    std::vector<SubscribeReqDBRecord_s> v;
    if (!ok() || !all(w_, kSubscribe, &v)) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    for (auto& r : v) {
      r.flag = flag;
      // Each record carries its own requestId, set when it was added, and that is the key under
      // which the update finds its row.
      if (!UpdateSubscribeRequest(r)) return fail_block();
    }
    return 1;
  }
  int QueryAllMessageSendInfos(std::vector<MessageSendInfo_s>* rows) override { return q_all(kSendInfo, rows); }
  int AddMessageSendInfo(const MessageSendInfo_s& r) override {
    return ok() && !r.messageId.IsEmpty() && put(w_, kSendInfo, r.messageId, L"", r);
  }
  int DeleteMessageSendInfo(const CStringW& mid) override { return ok() && del(w_, kSendInfo, mid); }
  int UpdateMessageSendInfoTime(const CStringW& mid, int64_t sendTime) override {
    MessageSendInfo_s r;
    // A message without a send-info row gives 0; no row is created for it.
    if (!ok() || mid.IsEmpty() || !one(w_, kSendInfo, mid, L"", &r)) return 0;
    r.sendTime = sendTime;
    return put(w_, kSendInfo, mid, L"", r);
  }
  int DeleteMessageSendInfos(const std::vector<CStringW>& mids) override {
    if (!ok()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    for (const CStringW& mid : mids) {
      if (!del(w_, kSendInfo, mid)) return fail_block();
    }
    return 1;
  }
  int QueryAllAtEvents(std::vector<AtEventDBRecord_s>* rows) override { return q_all(kAtEvent, rows); }
  int AddAtEventRow(const AtEventDBRecord_s& r) override {
    // The session is the first key and the message id the second, so mentions can be dropped by
    // message through del_k2 or for a whole session through del.
    return ok() && !r.atMsgId.IsEmpty() && put(w_, kAtEvent, r.sessionId, r.atMsgId, r);
  }
  int DeleteAtEventByAtMsgId(const CStringW& id) override { return ok() && del_k2(w_, kAtEvent, id); }
  int DelAtEventBySessionId(const CStringW& s) override { return ok() && del(w_, kAtEvent, s); }
  int DeleteAtEventsUpToTime(const CStringW& s, int64_t time) override {
    std::vector<AtEventDBRecord_s> v;
    if (!ok() || !by_k1(w_, kAtEvent, s, &v)) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& e : v) {
      // The time itself is included: with time 100 the mentions at 99 and 100 go and the one at
      // 101 stays.
      if (e.msgTime <= time && !del2(w_, kAtEvent, s, e.atMsgId)) return fail_block();
    }
    return 1;
  }
  int QueryHistoryBlocks(const CStringW& s, std::vector<HistoryBlock_s>* blocks) override {
    return ranges_query(kHistoryBlock, s, blocks);
  }
  int AddHistoryBlock(const CStringW& s, const HistoryBlock_s& b) override { return ranges_add(kHistoryBlock, s, b); }
  int DeleteHistoryBlocks(const CStringW& s, const std::vector<HistoryBlock_s>& blocks) override {
    return ranges_delete(kHistoryBlock, s, blocks);
  }
  int UpdateHistoryBlock(const CStringW& s, const HistoryBlock_s& b) override { return ranges_update(kHistoryBlock, s, b); }
  int QueryAllSearchItems(std::vector<SearchItem_s>* rows) override {
    if (!rows) return 0;
    rows->clear();
    return ok() && search_items(w_, rows);
  }

  // --- lists and values ---
  int QueryList(int32_t list, std::vector<CStringW>* items) override { return items && ok() && keys2(kList, num(list), items); }
  int SetList(int32_t list, const std::vector<CStringW>& items) override {
    if (!ok()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    if (!del(w_, kList, num(list))) return fail_block();
    for (const auto& i : items) {
      // The list keeps the order given, because reads go by seq. Empty texts are left out, and a
      // repeated item keeps its first place: a, b, a is read back as a, b.
      if (!i.IsEmpty() && !put(w_, kList, num(list), i, int32_t{0})) return fail_block();
    }
    return 1;
  }
  int AddToList(int32_t list, const CStringW& item) override {
    return ok() && !item.IsEmpty() && put(w_, kList, num(list), item, int32_t{0});
  }
  int RemoveFromList(int32_t list, const CStringW& item) override { return ok() && del2(w_, kList, num(list), item); }
  // A whole record kept among the keyed values, with its name as k1 and an empty k2. The number
  // and text values use a kind and a key instead.
  int GetBlockAll(BlockAllSettings_s* out) override { return out && ok() && one_k1(kValue, L"blockall", out); }
  int SetBlockAll(const BlockAllSettings_s& in) override { return ok() && put(w_, kValue, L"blockall", L"", in); }
  int GetSessionOptions(const CStringW& s, int32_t* o) override { return geti32(L"option", s, o); }
  int SetSessionOptions(const CStringW& s, int32_t o) override { return !s.IsEmpty() && setv(L"option", s, o); }
  int QueryGroupOptionMap(std::map<CStringW, int32_t>* out) override {
    if (!out) return 0;
    out->clear();
    if (!ok()) return 0;
    // Reads back the values SetGroupOption stores under this kind, with the group id as the second
    // key. A value that does not decode is left out.
    q s(w_, "SELECT k2, data FROM rec WHERE fam = ?1 AND k1 = 'groupopt' ORDER BY seq");
    s.bind(1, int64_t{kValue});
    while (s.step()) {
      const auto b = s.blob(1);
      rd r(b.data(), b.size());
      int64_t v = 0;
      r.f(v);
      if (r.ok) (*out)[s.w(0)] = static_cast<int32_t>(v);
    }
    return !s.failed();
  }
  int GetGroupTime(const CStringW& g, int64_t* t) override { return t && ok() && get_i(w_, L"grouptime", g, t); }
  int SetGroupTime(const CStringW& g, int64_t t) override { return ok() && !g.IsEmpty() && set_i(w_, L"grouptime", g, t); }
  int GetIntValue(const CStringW& k, int32_t* v) override { return geti32(L"int", k, v); }
  int SetIntValue(const CStringW& k, int32_t v) override { return !k.IsEmpty() && setv(L"int", k, v); }
  int GetInt64Value(const CStringW& k, int64_t* v) override { return v && ok() && get_i(w_, L"int64", k, v); }
  int SetInt64Value(const CStringW& k, int64_t v) override { return ok() && !k.IsEmpty() && set_i(w_, L"int64", k, v); }
  int DeleteStringByKey(const CStringW& k) override { return ok() && del2(w_, kValue, L"kv", k); }
  int GetStringByKey(const CStringW& k, CStringW* v) override {
    if (!v) return 0;
    v->Empty();
    return ok() && get_s(w_, L"kv", k, v);
  }
  int SetStringByKey(const CStringW& k, const CStringW& v) override { return ok() && !k.IsEmpty() && set_s(w_, L"kv", k, v); }
  int GetAccountValue(const CStringW& j, int32_t* v) override { return geti32(L"account", j, v); }
  int GetAccountValuePair(int32_t* a, int32_t* b) override {
    return geti32(L"account_pair", L"a", a) && geti32(L"account_pair", L"b", b);
  }
  int GetPresenceValue(int32_t* v) override { return geti32(L"presence", L"value", v); }
  int SaveContactCacheEntry(const CStringW& jid, const FriendshipInfo_s& info, int32_t) override {
    return ok() && !jid.IsEmpty() && put(w_, kContact, jid, L"", info);
  }
  int QueryContactCache(std::map<CStringW, FriendshipInfo_s>* out) override {
    if (!out) return 0;
    out->clear();
    if (!ok()) return 0;
    q s(w_, "SELECT k1, data FROM rec WHERE fam = ?1 ORDER BY seq");
    s.bind(1, int64_t{kContact});
    while (s.step()) {
      FriendshipInfo_s f;
      if (unpack(s.blob(1), &f)) (*out)[s.w(0)] = f;
    }
    return !s.failed();
  }
  int SaveTmpPresenceChange(const TmpPresenceChange_s& ch) override {
    TmpPresenceChange_s cur;
    if (!ok()) return 0;
    // The result is ignored on purpose: with nothing stored yet, the merge starts from an empty
    // state.
    one_k1(kValue, L"tmppresence", &cur);
    // Removals are applied before additions, so a JID named in both is present afterwards. With a,
    // b stored, removing a and adding a, c gives b, a, c.
    for (const auto& j : ch.removed) cur.added.erase(std::remove(cur.added.begin(), cur.added.end(), j), cur.added.end());
    for (const auto& j : ch.added) {
      if (std::find(cur.added.begin(), cur.added.end(), j) == cur.added.end()) cur.added.push_back(j);
    }
    // What is stored is the standing list and not the latest change, so the removals, once
    // applied, are not kept.
    cur.removed.clear();
    cur.version = ch.version;
    return put(w_, kValue, L"tmppresence", L"", cur);
  }
  int LoadTmpPresence(TmpPresenceChange_s* out) override {
    if (!out) return 0;
    *out = TmpPresenceChange_s();
    return ok() && one_k1(kValue, L"tmppresence", out);
  }
  int GetLoginResource(CStringW* r) override { return r && ok() && get_s(w_, L"str", L"resource", r); }
  int SetLoginResource(const CStringW& r) override { return ok() && set_s(w_, L"str", L"resource", r); }
  int StoreSessionReadTime(const CStringW& s, int64_t t) override { return ok() && !s.IsEmpty() && set_i(w_, L"readtime", s, t); }
  int QuerySessionReadTime(const CStringW& s, int64_t* t) override { return t && ok() && get_i(w_, L"readtime", s, t); }
  int IdListA_Load(std::vector<CStringW>* ids) override { return QueryList(kIdListA, ids); }
  int IdListB_Load(std::vector<CStringW>* ids) override { return QueryList(kIdListB, ids); }
  int IdListA_Set(const CStringW& id, int32_t add) override { return add ? AddToList(kIdListA, id) : RemoveFromList(kIdListA, id); }
  int IdListB_Set(const CStringW& id, int32_t add) override { return add ? AddToList(kIdListB, id) : RemoveFromList(kIdListB, id); }
  int IdListA_Clear() override { return ok() && del(w_, kList, num(kIdListA)); }
  int IdListB_Clear() override { return ok() && del(w_, kList, num(kIdListB)); }
  int SetGroupOption(const CStringW& g, int32_t o) override { return !g.IsEmpty() && setv(L"groupopt", g, o); }
  int SaveSyncState(int32_t kind, int32_t state) override { return setv(L"sync", num(kind), state); }
  int GetSyncState(int32_t kind, int32_t* state) override { return geti32(L"sync", num(kind), state); }
  int ClearSavedSessions() override { return ok() && del(w_, kList, num(kSavedSessions)); }
  int GetRecentChatsInitialised() override {
    int32_t v = 0;
    return geti32(L"flag", L"recentchats", &v) ? v : 0;
  }
  int SetRecentChatsInitialised() override { return setv(L"flag", L"recentchats", 1); }
  int GetMyNotesFlag(int32_t* f) override { return geti32(L"flag", L"mynotes", f); }
  int SetMyNotesFlag(int32_t f) override { return setv(L"flag", L"mynotes", f); }
  int GetPendingChangesMark(int32_t* m) override { return geti32(L"flag", L"pending", m); }
  int SetPendingChangesMark(int32_t m) override { return setv(L"flag", L"pending", m); }

  // The E2E store and the sticker store are this same object, so their writes use the same
  // connection and join an open transaction block. The pointer stays owned by the database.
  IOrvaE2EStore* GetE2EStore() override { return this; }
  IOrvaStickerStore* GetStickerStore() override { return this; }

  // --- private storage, call history, marks ---
  static CStringW ps_key(const CStringW& ns, const CStringW& el, const CStringW& elns) {
    // The separator U+001F keeps the parts apart: without it ("ab", "c") and ("a", "bc") would
    // form the same key. The other composed keys in this class use it too.
    return ns + L"\x1f" + el + L"\x1f" + elns;
  }
  int PS_QueryRows(const CStringW& ns, const CStringW& el, const CStringW& elns, std::vector<PSSyncRow_s>* rows) override {
    if (!rows) return 0;
    rows->clear();
    return ok() && by_k1(w_, kPSRow, ps_key(ns, el, elns), rows);
  }
  int PS_DeleteRows(const CStringW& ns, const CStringW& el, const CStringW& elns) override {
    return ok() && del(w_, kPSRow, ps_key(ns, el, elns));
  }
  int PS_InsertRow(const PSSyncRow_s& r) override {
    const CStringW k = ps_key(r.storageNs, r.element, r.elementNs);
    // Insert, update and delete are strict for these rows: inserting fails if the row exists,
    // updating fails if it does not, and deleting answers 1 only when a row was really removed.
    // Call history and marks follow the same rules.
    return ok() && !exists(w_, kPSRow, k, r.id) && put(w_, kPSRow, k, r.id, r);
  }
  int PS_DeleteRow(const PSSyncRow_s& r) override {
    return ok() && del2(w_, kPSRow, ps_key(r.storageNs, r.element, r.elementNs), r.id) && changes(w_) > 0;
  }
  int PS_UpdateRow(const PSSyncRow_s& r) override {
    const CStringW k = ps_key(r.storageNs, r.element, r.elementNs);
    return ok() && exists(w_, kPSRow, k, r.id) && put(w_, kPSRow, k, r.id, r);
  }
  int PS_SaveSyncState(const CStringW& n1, const CStringW& n2, int32_t state) override {
    return !n1.IsEmpty() && setv(L"ps_state", n1 + L"\x1f" + n2, state);
  }
  int QueryAllCallHistory(std::vector<CallHistoryInfo>* rows) override { return q_all(kCallHistory, rows); }
  int InsertCallHistory(const CallHistoryInfo& r) override {
    // The first text of the record is its key, and an entry without it is refused.
    return ok() && !r.texts[0].IsEmpty() && !exists(w_, kCallHistory, r.texts[0], L"") &&
           put(w_, kCallHistory, r.texts[0], L"", r);
  }
  int DeleteCallHistory(const CallHistoryInfo& r) override { return ok() && del(w_, kCallHistory, r.texts[0]) && changes(w_) > 0; }
  int UpdateCallHistory(const CallHistoryInfo& r) override {
    return ok() && exists(w_, kCallHistory, r.texts[0], L"") && put(w_, kCallHistory, r.texts[0], L"", r);
  }
  int QueryAllMarks(std::vector<MarkUnreadItem_s>* rows) override { return q_all(kMark, rows); }
  int DeleteAllMarks() override { return ok() && del_fam(w_, kMark); }
  int InsertMark(const MarkUnreadItem_s& r) override {
    // The server time is the key of a mark, so there is one mark per time; 0 counts as "no time"
    // and is refused.
    return ok() && r.serverTime != 0 && !exists(w_, kMark, num(r.serverTime), L"") && put(w_, kMark, num(r.serverTime), L"", r);
  }
  int DeleteMark(const MarkUnreadItem_s& r) override { return ok() && del(w_, kMark, num(r.serverTime)) && changes(w_) > 0; }
  int UpdateMark(const MarkUnreadItem_s& r) override {
    return ok() && exists(w_, kMark, num(r.serverTime), L"") && put(w_, kMark, num(r.serverTime), L"", r);
  }

  // --- retention ---
  int AsyncQueryOutdatedMessages(const std::vector<CStringW>& sessions, const CStringW& eraseTime,
                                 IAsyncReadMsgDataCallBack* cb, const CStringW&, CStringW* requestId) override {
    if (!cb) return 0;
    int64_t erase = 0;
    // Text that is not a number refuses the request, and no callback follows. An empty text is
    // accepted and leads to an empty answer.
    if (!eraseTime.IsEmpty() && !StringToInt64(eraseTime.view(), &erase)) return 0;
    auto res = std::make_shared<MessageSessionResult>();
    auto id = std::make_shared<CStringW>(new_request_id());
    // The erase time comes in seconds and is converted to the unit of the stored times. Zero and
    // negative values become 0, which the read below takes as "nothing is outdated".
    const int64_t before = erase > 0 ? seconds_to_us(erase) : 0;
    return start(cb, requestId, id,
                 [sessions, before, res](conn& c) {
                   if (before == 0) return;
                   for (const CStringW& s : sessions) {
                     // Strictly older messages only, and without a limit on their number, so the
                     // answer holds the full records of a session's whole outdated part.
                     q st(c, "SELECT data FROM msg WHERE session = ?1 AND time < ?2 ORDER BY time");
                     st.bind(1, s).bind(2, before);
                     std::vector<MessageDBRecordEx_s> rows;
                     read_rows(st, &rows);
                     for (auto& r : rows) (*res)[s][r.messageId] = std::move(r);
                   }
                 },
                 [cb, id, res] { cb->OnQueryMessages(*id, 0, res.get()); });
  }
  int DeleteMessagesBefore(const CStringW& s, int64_t time) override {
    // `time` is compared directly with the stored time column, without the conversion from seconds
    // that the query above applies to its own argument.
    return ok() && q(w_, "DELETE FROM msg WHERE session = ?1 AND time < ?2").bind(1, s).bind(2, time).run();
  }
  int DeleteFilesOfMessages(const std::vector<CStringW>& mids) override {
    std::vector<FileDBRecord_s> v;
    if (!ok() || !all(w_, kMessageFile, &v)) return 0;
    std::set<CStringW> ids(mids.begin(), mids.end());
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& f : v) {
      if (ids.count(f.messageId) && !del(w_, kMessageFile, f.messageFileId)) return fail_block();
    }
    return 1;
  }
  int FinishOutdatedDeletion() override {
    if (!ok()) return 0;
    // The order matters: the FTS rows are found through search_doc, so they have to go while the
    // orphaned search_doc rows still exist. The passive checkpoint then moves what it can from the
    // WAL into the database file without waiting for readers.
    return w_.exec("DELETE FROM search_fts WHERE docid IN (SELECT docid FROM search_doc WHERE mid NOT IN (SELECT mid FROM msg));"
                   "DELETE FROM search_doc WHERE mid NOT IN (SELECT mid FROM msg);"
                   "PRAGMA wal_checkpoint(PASSIVE);");
  }

  // --- the E2E store ---
  static CStringW key_of(const E2ESessionKey_s& k) { return k.sessionId + L"\x1f" + k.threadId + L"\x1f" + k.ownerJid; }
  int SetSessionKeyLimits(int64_t unbound_minutes, int64_t max_minutes) override {
    if (!ok()) return 0;
    std::vector<E2ESessionKey_s> keys;
    if (!all(w_, kSessionKey, &keys)) return 0;
    const int64_t now = Time::Now().ToTimeT();
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& k : keys) {
      // Whole minutes, rounded down. With a limit of 120, a key made 7259 seconds ago has age 120
      // and stays, while one made 7260 seconds ago has age 121 and goes.
      const int64_t age_min = (now - k.createTime) / 60;
      const bool bound = exists(w_, kKeyBound, k.threadId, L"");
      // The overall limit applies to each key, the shorter kind of limit only to keys whose thread
      // id has not been marked as bound. A limit of 0 or less is switched off.
      if ((max_minutes > 0 && age_min > max_minutes) || (!bound && unbound_minutes > 0 && age_min > unbound_minutes)) {
        if (!del(w_, kSessionKey, key_of(k))) return fail_block();
      }
    }
    return 1;
  }
  int LoadSessionKeys(std::vector<E2ESessionKey_s>* keys) override {
    if (!q_all(kSessionKey, keys)) return 0;
    for (auto& k : *keys) {
      // Whether a key is bound is kept in a family of its own, by thread id, and is put into the
      // record only in the list handed out. The stored key record is not changed.
      if (exists(w_, kKeyBound, k.threadId, L"")) k.value2 = 1;
    }
    return 1;
  }
  int AddSessionKey(const E2ESessionKey_s& k) override { return ok() && put(w_, kSessionKey, key_of(k), L"", k); }
  int ClearSessionKeys() override {
    if (!ok()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    return (del_fam(w_, kSessionKey) && del_fam(w_, kKeyBound)) ? 1 : fail_block();
  }
  int MarkSessionKeyBound(const CStringW& id) override { return ok() && !id.IsEmpty() && put(w_, kKeyBound, id, L"", int32_t{1}); }
  int MarkCipheredCopyDecoded(const CStringW& id) override {
    std::vector<E2ESessionKey_s> keys;
    if (!ok() || id.IsEmpty() || !all(w_, kSessionKey, &keys)) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    int marked = 0;
    for (auto& k : keys) {
      // Several keys can share a thread id, differing in session or owner, so all of them are
      // looked at and each match is marked.
      if (k.threadId != id) continue;
      k.value3 = 1;
      if (!put(w_, kSessionKey, key_of(k), L"", k)) return fail_block();
      ++marked;
    }
    // 0 also means that no key with this id was stored, which is not a failed write; the block
    // then commits nothing new.
    return marked > 0 ? 1 : 0;
  }
  // The third text, s[2], is left out of the key. StoreDHConfig therefore replaces it for the same
  // three other parts, and QueryDHConfig can look it up from them.
  static CStringW dh_key(const StringQuad_s& c) { return c.s[0] + L"\x1f" + c.s[1] + L"\x1f" + c.s[3]; }
  int StoreDHConfig(const StringQuad_s& c) override { return ok() && !c.s[0].IsEmpty() && put(w_, kDHConfig, dh_key(c), L"", c); }
  int QueryDHConfig(StringQuad_s* c) override {
    StringQuad_s found;
    if (!c || !ok() || !one_k1(kDHConfig, dh_key(*c), &found)) return 0;
    c->s[1] = found.s[1];
    c->s[2] = found.s[2];
    return 1;
  }
  int ClearDHConfigs(int32_t, int32_t) override { return ok() && del_fam(w_, kDHConfig); }
  int QueryLivingDevices(const CStringW& jid, PeerDeviceMap* out) override {
    if (!out) return 0;
    out->clear();
    std::vector<PeerDeviceInfo_s> v;
    if (!ok() || !by_k1(w_, kDevice, jid, &v)) return 0;
    for (auto& d : v) {
      // add_time_ separates the two kinds of device: 0 marks a living one, and a time in seconds
      // marks a historic one together with the moment it became so.
      if (d.add_time_ == 0) out->emplace(d.csn_, std::move(d));
    }
    // No living device is answered with 0, the same as a failed read.
    return out->empty() ? 0 : 1;
  }
  int QueryDevice(PeerDeviceInfo_s* d) override { return d && ok() && one(w_, kDevice, d->jid_, d->csn_, d); }
  int AddLivingDevice(const PeerDeviceInfo_s& d) override {
    PeerDeviceInfo_s x = d;
    // The time is forced to 0, so the row counts as living whatever the caller passed in. A device
    // already stored, living or historic, is refused; StoreDevices is the call that can turn a
    // historic one back.
    x.add_time_ = 0;
    return ok() && !d.jid_.IsEmpty() && !d.csn_.IsEmpty() && !exists(w_, kDevice, d.jid_, d.csn_) &&
           put(w_, kDevice, d.jid_, d.csn_, x);
  }
  int AddHistoricDevice(const PeerDeviceInfo_s& d) override {
    PeerDeviceInfo_s x = d;
    // A time that the caller has already set is kept. The row replaces a living one with the same
    // JID and csn_, which is how a device changes over to historic.
    if (x.add_time_ == 0) x.add_time_ = Time::Now().ToTimeT();
    return ok() && !d.jid_.IsEmpty() && !d.csn_.IsEmpty() && put(w_, kDevice, d.jid_, d.csn_, x);
  }
  int UpdateDevice(const PeerDeviceInfo_s& d, int32_t kind) override {
    if (!ok() || !exists(w_, kDevice, d.jid_, d.csn_)) return 0;
    // With a non-zero kind only a separate state value is written and the device record stays as
    // it is; a kind of 0 replaces the record.
    if (kind != 0) return setv(L"device_state", d.jid_ + L"\x1f" + d.csn_, kind);
    return put(w_, kDevice, d.jid_, d.csn_, d);
  }
  int PruneHistoricDevices(int32_t days, int32_t) override {
    std::vector<PeerDeviceInfo_s> v;
    if (!ok() || days <= 0 || !all(w_, kDevice, &v)) return 0;
    // 30 days give a limit 2592000 seconds back. Living devices have the time 0, which lies below
    // each such limit, so the loop has to test for 0 as well.
    const int64_t limit = Time::Now().ToTimeT() - int64_t{days} * 86400;
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& d : v) {
      if (d.add_time_ != 0 && d.add_time_ < limit && !del2(w_, kDevice, d.jid_, d.csn_)) return fail_block();
    }
    return 1;
  }
  int ClearDevices() override {
    if (!ok()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    return (del_fam(w_, kDevice) && del_fam(w_, kDeviceVersion)) ? 1 : fail_block();
  }
  int StoreDevices(const PeerDeviceMap& added, const PeerDeviceMap& removed, const DeviceListVersion_s& version) override {
    if (!ok()) return 0;
    const int64_t now = Time::Now().ToTimeT();
    // Added devices, removed devices and the new list version form one change, so the stored
    // version cannot run ahead of the devices it describes.
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& [csn, d] : added) {
      PeerDeviceInfo_s x = d;
      x.add_time_ = 0;
      if (d.jid_.IsEmpty() || d.csn_.IsEmpty() || !put(w_, kDevice, d.jid_, d.csn_, x)) return fail_block();
    }
    // Removed devices are not deleted but kept as historic ones until PruneHistoricDevices drops
    // them. They are written after the added ones, so a device in both maps ends as historic.
    for (const auto& [csn, d] : removed) {
      PeerDeviceInfo_s x = d;
      if (x.add_time_ == 0) x.add_time_ = now;
      if (d.jid_.IsEmpty() || d.csn_.IsEmpty() || !put(w_, kDevice, d.jid_, d.csn_, x)) return fail_block();
    }
    // A version without a JID is skipped and does not count as a failure.
    if (!version.jid_.IsEmpty() && !put(w_, kDeviceVersion, version.jid_, L"", version)) return fail_block();
    return 1;
  }
  int QueryDeviceListVersion(const CStringW& jid, DeviceListVersion_s* out) override {
    return out && ok() && one_k1(kDeviceVersion, jid, out);
  }
  int StoreDeviceListVersion(const DeviceListVersion_s& r) override {
    return ok() && !r.jid_.IsEmpty() && put(w_, kDeviceVersion, r.jid_, L"", r);
  }

  // --- the sticker store ---
  int GetAll(std::vector<CStringW>* ids) override { return ids && ok() && keys1(kSticker, ids); }
  int Add(const CStringW& id) override { return ok() && !id.IsEmpty() && put(w_, kSticker, id, L"", int32_t{0}); }
  int Remove(const CStringW& id) override { return ok() && del(w_, kSticker, id); }
  int SaveState(int32_t state) override { return setv(L"sticker", L"state", state); }

  // --- transactions (the block) ---
  bool begin_block() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    if (!w_.is_open()) return false;
    if (depth_ == 0) {
      // IMMEDIATE takes the write lock at once, so a busy database shows here and not at the first
      // write inside the block.
      if (!w_.exec("BEGIN IMMEDIATE")) return false;
      rollback_ = false;
      ++outer_blocks_;
    } else {
      // SQLite does not nest BEGIN, so an inner block is a savepoint named by its depth. The
      // second level opens sp1, and end_block, which counts down first, releases sp1 again.
      const std::string sp = "SAVEPOINT sp" + std::to_string(depth_);
      if (!w_.exec(sp.c_str())) return false;
    }
    ++depth_;
    return true;
  }
  void end_block() {
    std::vector<job> flush;
    {
      std::lock_guard<std::recursive_mutex> l(mu_);
      // close_locked has already rolled back and set the depth to 0 if the database was closed
      // inside a block; the destructors that still follow then find nothing to end.
      if (depth_ == 0) return;
      --depth_;
      if (depth_ > 0) {
        const std::string sp = "RELEASE sp" + std::to_string(depth_);
        // Releasing hands the inner work to the enclosing transaction. A failed inner block is not
        // undone on its own; its rollback_ mark waits for the outermost block.
        w_.exec(sp.c_str());
        return;
      }
      // The rollback runs for a marked failure and also after a COMMIT that did not succeed, so no
      // transaction stays open on the connection.
      if (rollback_ || !w_.exec("COMMIT")) w_.exec("ROLLBACK");
      rollback_ = false;
      // Reads started inside the block reach the worker only now: its connection sees committed
      // data alone, so running them earlier would have missed the block's writes.
      flush.swap(deferred_);
      for (auto& j : flush) {
        if (worker_) worker_->push(std::move(j));
      }
    }
  }
  // A write inside a block failed: the outermost block rolls back instead of committing.
  int fail_block() {
    // The mark stays until the outermost block ends, so code that goes on after a failed inner
    // call still loses all its work. With no block open there is nothing to roll back, and the
    // mark stays clear.
    rollback_ = depth_ > 0;
    return 0;
  }

  // Client data operations.
  int my_jid_upgrade(const CStringW& old_jid, const CStringW& my_jid) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    // Moves the database of an account whose JID has changed. If the new JID has no file yet, the
    // old file is renamed into place; otherwise the old rows are merged into the new file, whose
    // own rows win.
    if (old_jid.IsEmpty() || my_jid.IsEmpty()) return 0;
    if (old_jid == my_jid) return 1;
    if (w_.is_open()) return 0;  // before InitDBFile only
    const std::string old_dir = user_folder(old_jid, false);
    const std::string new_dir = user_folder(my_jid, false);
    if (old_dir.empty() || new_dir.empty()) return 0;
    const std::string old_path = db_path(old_dir);
    if (!file_exists(old_path)) return 1;  // nothing to carry over
    // Both files have to pass the same check as in InitDBFile before either is opened for writing.
    if (!check_existing(old_path)) return 0;
    const std::string new_path = db_path(new_dir);
    if (!file_exists(new_path)) {
      if (!plat::paths::ensure_private_dir(new_dir)) return 0;
      // Fold the old WAL into its file first so the rename moves one self-contained file.
      {
        conn c;
        if (!open_writer(c, old_path) || !c.exec("PRAGMA wal_checkpoint(TRUNCATE)")) return 0;
      }
      // The braces above end the life of the connection before the file is moved, so nothing
      // refers to the old path any more.
      return ::rename(old_path.c_str(), new_path.c_str()) == 0 ? 1 : 0;
    }
    if (!check_existing(new_path)) return 0;
    conn c;
    if (!open_writer(c, new_path)) return 0;
    // SQLite does not allow ATTACH inside a transaction, so it comes before BEGIN.
    q att(c, "ATTACH DATABASE ?1 AS old");
    if (!att.bind(1, std::string_view(old_path)).run()) return 0;
    // OR IGNORE and the NOT IN conditions let the target's rows stand where both files have one.
    // The families left out are the numbered ones, which merge_numbered copies with new numbers.
    // Search documents get new docids too, so each FTS text is matched through the message or file
    // id: old docid 5 may become 40, and its text follows it there. The chain stops at the first
    // failure, and COMMIT is its last link.
    const bool ok = c.exec("BEGIN IMMEDIATE") &&
                    c.exec("INSERT OR IGNORE INTO main.msg(mid, session, time, stime, data)"
                           " SELECT mid, session, time, stime, data FROM old.msg;"
                           "INSERT OR IGNORE INTO main.rec(fam, k1, k2, data)"
                           " SELECT fam, k1, k2, data FROM old.rec WHERE k1 IS NOT NULL AND k2 IS NOT NULL"
                           " AND fam NOT IN (4, 5, 6, 12, 14, 17, 19);"
                           "INSERT INTO main.search_doc(mid, session, sender) SELECT mid, session, sender FROM old.search_doc"
                           " WHERE mid NOT IN (SELECT mid FROM main.search_doc);"
                           "INSERT INTO main.search_fts(docid, body) SELECT n.docid, f.body FROM old.search_fts f"
                           " JOIN old.search_doc o ON o.docid = f.docid JOIN main.search_doc n ON n.mid = o.mid"
                           " WHERE n.docid NOT IN (SELECT docid FROM main.search_fts);"
                           "INSERT INTO main.file_doc(fid, session, sender, type) SELECT fid, session, sender, type"
                           " FROM old.file_doc WHERE fid NOT IN (SELECT fid FROM main.file_doc);"
                           "INSERT INTO main.file_fts(docid, name) SELECT n.docid, f.name FROM old.file_fts f"
                           " JOIN old.file_doc o ON o.docid = f.docid JOIN main.file_doc n ON n.fid = o.fid"
                           " WHERE n.docid NOT IN (SELECT docid FROM main.file_fts);") &&
                    merge_numbered(c) && c.exec("COMMIT");
    if (!ok) {
      // Undoes what the steps before the failure wrote, so the target stays as it was before the
      // merge.
      c.exec("ROLLBACK");
      return 0;
    }
    c.exec("DETACH DATABASE old");
    return 1;
  }

  int buddy_jid_upgrade(const CStringW& old_jid, const CStringW& new_jid) {
    if (old_jid.IsEmpty() || new_jid.IsEmpty() || !ok()) return 0;
    if (old_jid == new_jid) return 1;
    // The keys, the JIDs inside the records, the messages and the search columns change in one
    // transaction, so a failure leaves the old JID in use throughout.
    COrvaCurrMessengerDBTransactionBlock block;
    // Keys: rows already held by the new JID stay; the old JID's leftovers go.
    if (!q(w_, "UPDATE OR IGNORE rec SET k1 = ?2 WHERE k1 = ?1").bind(1, old_jid).bind(2, new_jid).run() ||
        !q(w_, "UPDATE OR IGNORE rec SET k2 = ?2 WHERE k2 = ?1").bind(1, old_jid).bind(2, new_jid).run() ||
        !q(w_, "DELETE FROM rec WHERE k1 = ?1 OR k2 = ?1").bind(1, old_jid).run())
      return fail_block();
    // Stands between the move of the keys and the rewriting of the records, so it runs with the
    // transaction open.
    if (g_upgrade_hook) g_upgrade_hook();
    BuddyDBRecord_s b;
    // The key has moved, but the packed record still names the old JID and has to be rewritten. If
    // the new JID had a record of its own, that one stayed, its jid differs from the old one, and
    // it is left alone.
    if (one_k1(kBuddy, new_jid, &b) && b.jid == old_jid) {
      b.jid = new_jid;
      if (!put(w_, kBuddy, new_jid, L"", b)) return fail_block();
    }
    SessionDBRecord_s s;
    if (one_k1(kSession, new_jid, &s) && s.sessionId == old_jid) {
      s.sessionId = new_jid;
      if (!put(w_, kSession, new_jid, L"", s)) return fail_block();
    }
    // Read in full before the first write: rewriting a message changes its session column, and
    // with it the index this query walks.
    std::vector<MessageDBRecordEx_s> rows;
    {
      q st(w_, "SELECT data FROM msg WHERE session = ?1");
      st.bind(1, old_jid);
      if (!read_rows(st, &rows)) return fail_block();
    }
    for (auto& r : rows) {
      if (r.peerJid == old_jid) r.peerJid = new_jid;
      if (r.sessionId == old_jid) r.sessionId = new_jid;
      // write_message works out the session column afresh from the changed record, so the column
      // and the record stay in agreement.
      if (!write_message(w_, r, true)) return fail_block();
    }
    // The filters of search_messages compare these two columns, so both have to carry the new JID.
    // The indexed text itself stays.
    if (!q(w_, "UPDATE search_doc SET session = ?2 WHERE session = ?1").bind(1, old_jid).bind(2, new_jid).run() ||
        !q(w_, "UPDATE search_doc SET sender = ?2 WHERE sender = ?1").bind(1, old_jid).bind(2, new_jid).run())
      return fail_block();
    return 1;
  }

  std::string path_for_tests() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    return path_;
  }
  uint64_t outer_blocks_for_tests() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    return outer_blocks_;
  }

 private:
  bool ok() { return w_.is_open(); }
  int setv(const CStringW& kind, const CStringW& key, int64_t v) { return ok() && set_i(w_, kind, key, v); }
  int geti32(const CStringW& kind, const CStringW& key, int32_t* out) {
    int64_t v = 0;
    // The caller's variable is written only when a value was found, so a default set beforehand
    // survives a 0.
    if (!out || !ok() || !get_i(w_, kind, key, &v)) return 0;
    *out = static_cast<int32_t>(v);
    return 1;
  }
  template <class R>
  int q_all(int64_t f, std::vector<R>* rows) {
    if (!rows) return 0;
    rows->clear();
    // Clears the list after a failed read too, so the caller gets either the complete family or an
    // empty list.
    if (!ok() || !all(w_, f, rows)) {
      rows->clear();
      return 0;
    }
    return 1;
  }
  template <class R>
  bool one_k1(int64_t f, const CStringW& k1, R* out) { return one(w_, f, k1, CStringW(), out); }
  // Static and given its connection, so that it can run on the worker as well as on the writer.
  static bool keys2_on(conn& c, int64_t f, const CStringW& k1, std::vector<CStringW>* out) {
    out->clear();
    q s(c, "SELECT k2 FROM rec WHERE fam = ?1 AND k1 = ?2 ORDER BY seq");
    s.bind(1, f).bind(2, k1);
    while (s.step()) out->push_back(s.w(0));
    return !s.failed();
  }
  bool keys2(int64_t f, const CStringW& k1, std::vector<CStringW>* out) { return keys2_on(w_, f, k1, out); }
  bool keys1(int64_t f, std::vector<CStringW>* out) {
    out->clear();
    q s(w_, "SELECT k1 FROM rec WHERE fam = ?1 ORDER BY seq");
    s.bind(1, f);
    while (s.step()) out->push_back(s.w(0));
    return !s.failed();
  }
  // Numbered ranges under a key (history blocks, file-sync ranges): the id is the row's
  // sequence number, given out by the add.
  template <class R>
  int ranges_query(int64_t f, const CStringW& key, std::vector<R>* out) {
    if (!out) return 0;
    out->clear();
    return ok() && by_k1(w_, f, key, out);
  }
  template <class R>
  int ranges_add(int64_t f, const CStringW& key, const R& r) {
    if (!ok() || key.IsEmpty()) return 0;
    // The id is written into the record and used as k2, which is how ranges_delete and
    // ranges_update find the row from the record alone.
    const int64_t id = put_seq<R>(w_, f, &key, r, [](R& x, int64_t s) { x.id = static_cast<int32_t>(s); });
    return id > 0 && id < INT32_MAX ? static_cast<int>(id) : 0;
  }
  template <class R>
  int ranges_delete(int64_t f, const CStringW& key, const std::vector<R>& list) {
    if (!ok()) return 0;
    COrvaCurrMessengerDBTransactionBlock block;
    for (const auto& r : list) {
      if (!del2(w_, f, key, num(r.id))) return fail_block();
    }
    return 1;
  }
  template <class R>
  int ranges_update(int64_t f, const CStringW& key, const R& r) {
    // Updating needs an id that an add has given out; an unknown one is refused and not stored as
    // a new row.
    return ok() && exists(w_, f, key, num(r.id)) && put(w_, f, key, num(r.id), r);
  }
  static bool search_items(conn& c, std::vector<SearchItem_s>* out) {
    if (!all(c, kSearchItem, out)) return false;
    // The rows come in the order in which they were first stored, which need not be that of their
    // times. The stable sort keeps the stored order among equal times.
    std::stable_sort(out->begin(), out->end(), [](const SearchItem_s& a, const SearchItem_s& b) { return a.time < b.time; });
    return true;
  }
  // Reads the stored message, lets `fn` change it and writes the whole record back. A message that
  // is not stored gives 0 and is not created.
  int patch_message(const CStringW& mid, const std::function<void(MessageDBRecordEx_s&)>& fn) {
    MessageDBRecordEx_s r;
    if (!ok() || !message_by_id(w_, mid, &r)) return 0;
    fn(r);
    return write_message(w_, r, true);
  }
  template <class F>
  int filter_files(std::vector<FileDBRecord_s>* rows, F pred, int32_t count) {
    if (!rows) return 0;
    rows->clear();
    std::vector<FileDBRecord_s> v;
    if (!ok() || !all(w_, kMessageFile, &v)) return 0;
    for (auto& f : v) {
      if (pred(f)) rows->push_back(std::move(f));
    }
    // A count of 0 or more sorts newest first and cuts the list to that length. A negative count
    // returns all matches in stored order, unsorted.
    if (count >= 0) {
      std::stable_sort(rows->begin(), rows->end(), [](const FileDBRecord_s& a, const FileDBRecord_s& b) {
        return a.timestamp > b.timestamp;
      });
      if (rows->size() > static_cast<size_t>(count)) rows->resize(static_cast<size_t>(count));
    }
    return 1;
  }
  template <class F>
  int filter_web(std::vector<WebFileInfo_s>* rows, F pred) {
    if (!rows) return 0;
    rows->clear();
    std::vector<WebFileInfo_s> v;
    if (!ok() || !all(w_, kWebFile, &v)) return 0;
    for (auto& f : v) {
      if (pred(f)) rows->push_back(std::move(f));
    }
    return 1;
  }

  // Starts an asynchronous read: `read` on the worker, `deliver` on the starting loop.
  // `callback` names the read's owner for CancelAsyncReads.
  int start(const void* callback, CStringW* request_id, std::function<void(conn&)> read,
            std::function<void()> deliver) {
    // For the callbacks that are given no request id. The queries that pass one on make it
    // themselves, so that their delivery closure can hold it too.
    return start(callback, request_id, std::make_shared<CStringW>(new_request_id()), std::move(read),
                 std::move(deliver));
  }
  int start(const void* callback, CStringW* request_id, std::shared_ptr<CStringW> id,
            std::function<void(conn&)> read, std::function<void()> deliver) {
    MessageLoop* loop = MessageLoop::existing();
    std::lock_guard<std::recursive_mutex> l(mu_);
    // The answer is posted to the caller's message loop, so a thread without one cannot start a
    // read. The callback is not called after a 0.
    if (loop == nullptr || !w_.is_open() || !worker_) return 0;
    const uint64_t gen = generation_.load();
    auto gen_ref = &generation_;
    // Reads of one callback share a flag, so a single cancellation reaches those queued, running
    // or waiting to be delivered.
    std::shared_ptr<std::atomic<bool>>& flag = cancelled_[callback];
    if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
    job j;
    j.generation = gen;
    j.read = [read = std::move(read), deliver = std::move(deliver), loop, gen, gen_ref,
              cancelled = flag](conn& c) {
      // A read that was cancelled or belongs to a closed database is dropped before it costs a
      // query. The pointer to the generation stays valid because the database object is not
      // destroyed.
      if (gen_ref->load() != gen || cancelled->load()) return;
      read(c);
      // Checked again on the loop: the owner may have gone while the read ran.
      loop->PostTask([deliver, gen, gen_ref, cancelled] {
        if (gen_ref->load() == gen && !cancelled->load()) deliver();
      });
    };
    // Set before the job is handed over, and the answer comes as a task on the caller's loop, so
    // the caller has the id before its callback can run there.
    if (request_id) *request_id = *id;
    // Inside a transaction block the job waits in deferred_ until end_block has finished the
    // outermost block.
    if (depth_ > 0) deferred_.push_back(std::move(j));
    else worker_->push(std::move(j));
    return 1;
  }

  void close_locked() {
    // The order counts: the generation moves on first, so a read that is just finishing has its
    // answer dropped, then the worker is joined, and the write connection is closed last. The
    // caller holds mu_.
    ++generation_;  // answers not yet delivered are dropped
    cancelled_.clear();
    deferred_.clear();
    if (worker_) worker_->stop();
    worker_.reset();
    // A block may still be open further up the stack. Its work is undone here, and its destructor
    // later finds the depth at 0.
    if (depth_ > 0) w_.exec("ROLLBACK");
    depth_ = 0;
    w_.close();
    jid_.Empty();
    folder_.clear();
    path_.clear();
  }

  // Held for opening and closing, for the begin and end of blocks, and for starting and cancelling
  // asynchronous reads. It is recursive, so a method that holds it may call another that takes it.
  std::recursive_mutex mu_;
  conn w_;
  CStringW jid_;
  std::string folder_;
  std::string path_;
  std::unique_ptr<worker> worker_;
  // Reads started while a block was open, in the order of their start.
  std::vector<job> deferred_;
  // Goes up with each close. A job remembers the value at its start and gives up when it no longer
  // matches.
  std::atomic<uint64_t> generation_{1};
  // One flag per callback with reads started since the last close; set (and forgotten) when
  // its reads are cancelled.
  std::map<const void*, std::shared_ptr<std::atomic<bool>>> cancelled_;
  // The number of open blocks: 1 is the transaction itself, and those above it are savepoints.
  int depth_ = 0;
  // Set by fail_block and acted on when the outermost block ends; begin_block clears it for a new
  // transaction.
  bool rollback_ = false;
  uint64_t outer_blocks_ = 0;  // outermost blocks begun
};

db_impl& the_db() {
  static auto* d = new db_impl;  // never destroyed: callers may reach it from static destructors
  return *d;
}

}  // namespace

orva_data::IOrvaMessengerDB* instance() { return &the_db(); }

// The first argument is not used. The call has to come before InitDBFile, as the upgrade is
// refused while a database is open.
int handle_my_jid_upgrade(const CStringW&, const CStringW& old_jid, const CStringW& my_jid) {
  return the_db().my_jid_upgrade(old_jid, my_jid);
}

// Needs the database open, in contrast to handle_my_jid_upgrade; the first argument is unused here
// too.
int upgrade_buddy_jid(const CStringW&, const CStringW& old_jid, const CStringW& new_jid) {
  return the_db().buddy_jid_upgrade(old_jid, new_jid);
}

std::string path_for_tests() { return the_db().path_for_tests(); }
uint64_t outer_blocks_for_tests() { return the_db().outer_blocks_for_tests(); }
void testing_set_upgrade_hook(void (*hook)()) { g_upgrade_hook = hook; }

}  // namespace Jvt::msgdb

namespace Jvt {

// active_ records whether a transaction or savepoint was really begun. On a closed database it is
// false, and the destructor then does nothing.
COrvaCurrMessengerDBTransactionBlock::COrvaCurrMessengerDBTransactionBlock()
    : active_(msgdb::the_db().begin_block()) {}

COrvaCurrMessengerDBTransactionBlock::~COrvaCurrMessengerDBTransactionBlock() {
  // Ends the level this object opened. Blocks have to be destroyed in the reverse order of their
  // making, as local variables are, because the savepoint to release is worked out from the depth
  // alone.
  if (active_) msgdb::the_db().end_block();
}

}  // namespace Jvt
