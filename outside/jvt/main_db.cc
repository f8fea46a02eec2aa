#include "outside/jvt/main_db.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>

#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/testing.h"
#include "platform/paths/paths.h"

namespace Jvt::db {
namespace {

struct state {
  std::recursive_mutex mu;
  sqlite3* db = nullptr;
  // Set by a failed opening so that later calls return at once instead of trying again;
  // close_locked() clears it.
  bool failed = false;
  bool memory = false;
  // Keyed by the exact SQL text, so two texts that differ in one space are compiled separately.
  // The map owns the statements until close_locked() finalizes them.
  std::map<std::string, sqlite3_stmt*, std::less<>> cache;
  int depth = 0;  // transaction depth (one connection: the blocks of the holder of mu)
};

state& st() {
  static auto* s = new state;  // never destroyed: stores may be used from static destructors
  return *s;
}

// Run at each opening. IF NOT EXISTS leaves a table that is already there untouched, so a column
// added here does not reach existing databases. CHECK(id = 1) limits active to one row, and
// AUTOINCREMENT keeps the id of a deleted row from being given out again.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS props(section TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
    " PRIMARY KEY(section, key));"
    "CREATE TABLE IF NOT EXISTS launch(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS accounts(login_type INTEGER NOT NULL, key TEXT NOT NULL,"
    " seq INTEGER NOT NULL, public BLOB NOT NULL, secret BLOB NOT NULL, PRIMARY KEY(login_type, key));"
    "CREATE TABLE IF NOT EXISTS active(id INTEGER PRIMARY KEY CHECK(id = 1), login_type INTEGER NOT NULL,"
    " key TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS actions(id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER NOT NULL,"
    " reserved INTEGER NOT NULL, p1 TEXT, p2 TEXT, p3 TEXT, p4 TEXT, p5 TEXT, create_time INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS history(id INTEGER PRIMARY KEY AUTOINCREMENT, user TEXT NOT NULL,"
    " kind INTEGER NOT NULL, number INTEGER NOT NULL, topic TEXT NOT NULL, start INTEGER NOT NULL,"
    " duration INTEGER NOT NULL, paths TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meeting_lists(list INTEGER NOT NULL, pos INTEGER NOT NULL,"
    " number INTEGER NOT NULL, mid TEXT NOT NULL, time INTEGER NOT NULL, data TEXT NOT NULL,"
    " PRIMARY KEY(list, pos));"
    "CREATE TABLE IF NOT EXISTS web_images(url TEXT NOT NULL, thumb INTEGER NOT NULL, path TEXT NOT NULL,"
    " PRIMARY KEY(url, thumb));"
    "CREATE TABLE IF NOT EXISTS backgrounds(path TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL,"
    " kind INTEGER NOT NULL, seq INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS ab_numbers(number TEXT PRIMARY KEY NOT NULL, seq INTEGER NOT NULL,"
    " sent INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS ab_matched(number TEXT PRIMARY KEY NOT NULL, jid TEXT NOT NULL,"
    " name TEXT NOT NULL);";

// Needs mu held. Finalizes the cached statements before closing, since they belong to this
// connection. The memory flag survives, so the next opening uses the same kind of database.
void close_locked(state& s) {
  for (auto& [sql, stmt] : s.cache) sqlite3_finalize(stmt);
  s.cache.clear();
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
  s.failed = false;
  s.depth = 0;
}

// Needs mu held. Returns true with s.db set, or false with s.db null.
bool open_locked(state& s) {
  if (s.db) return true;
  if (s.failed) return false;
  std::string path;
  if (s.memory) {
    path = ":memory:";
  } else {
    const std::string data = JvtDataFolder();
    // The folder holds the key file and the database: owner-only.
    if (data.empty() || !plat::paths::ensure_private_dir(data)) {
      s.failed = true;
      return false;
    }
    path = MainDBPath();
  }
  // The database is made owner-only before SQLite opens it; SQLite gives its WAL and
  // shared-memory index the database's mode.
  if (!s.memory) {
    // The mode given here applies only to a file this call creates, so fchmod also narrows one
    // that already exists. O_NOFOLLOW makes the opening fail when the last part of the path is a
    // symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      s.failed = true;
      return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  const int rc = sqlite3_open_v2(path.c_str(), &s.db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    JVT_LOG(3) << "[Jvt::MainDB] Error! cannot open the main database, rc: " << rc;
    // SQLite usually hands back a handle even when opening fails, and that handle still has to be
    // closed.
    if (s.db) sqlite3_close_v2(s.db);
    s.db = nullptr;
    s.failed = true;
    return false;
  }
  sqlite3_busy_timeout(s.db, 10000);
  char* err = nullptr;
  if (sqlite3_exec(s.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &err) !=
          SQLITE_OK ||
      sqlite3_exec(s.db, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
    JVT_LOG(3) << "[Jvt::MainDB] Error! cannot set up the main database: " << (err ? err : "");
    sqlite3_free(err);
    close_locked(s);
    // Must follow close_locked(), which resets this flag.
    s.failed = true;
    return false;
  }
  return true;
}

}  // namespace

std::recursive_mutex& lock() { return st().mu; }

sqlite3* connection() {
  state& s = st();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  open_locked(s);
  return s.db;
}

// The guard covers only the lookup and the preparation; the caller's own lock() protects the use.
// Two live objects with the same SQL would share one handle, its bindings and its position, so end
// the first before building the second.
stmt::stmt(const char* sql) {
  state& s = st();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  if (!open_locked(s)) return;
  auto it = s.cache.find(sql);
  if (it != s.cache.end()) {
    s_ = it->second;
    return;
  }
  sqlite3_stmt* p = nullptr;
  if (sqlite3_prepare_v3(s.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &p, nullptr) != SQLITE_OK) {
    JVT_LOG(3) << "[Jvt::MainDB] Error! prepare failed: " << sqlite3_errmsg(s.db);
    return;
  }
  s.cache.emplace(sql, p);
  s_ = p;
}

// The reset ends the statement's hold on the database but keeps bound values, so these are cleared
// separately; otherwise the next user of the cached statement would inherit them.
stmt::~stmt() {
  if (s_) {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
}

stmt& stmt::bind(int i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be passed. A failed
  // bind sets error_, which stops step(), so a chain of binds needs just one check at its end.
  if (s_ && sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    error_ = true;
  return *this;
}

stmt& stmt::bind(int i, int64_t v) {
  if (s_ && sqlite3_bind_int64(s_, i, v) != SQLITE_OK) error_ = true;
  return *this;
}

stmt& stmt::bind_blob(int i, const void* data, size_t size) {
  // SQLite binds NULL for a null pointer, which the NOT NULL blob columns would refuse, so a size
  // of 0 passes a non-null pointer.
  if (s_ && sqlite3_bind_blob(s_, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT) != SQLITE_OK)
    error_ = true;
  return *this;
}

bool stmt::step() {
  if (!s_ || error_) return false;
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) {
    error_ = true;
    JVT_LOG(3) << "[Jvt::MainDB] Error! step failed: " << sqlite3_errstr(rc);
  }
  return false;
}

bool stmt::run() {
  while (step()) {
  }
  // step() returns false both at the end and on an error; error_ tells them apart.
  return s_ && !error_;
}

int64_t stmt::int64(int col) { return s_ ? sqlite3_column_int64(s_, col) : 0; }

std::string stmt::text(int col) {
  if (!s_) return {};
  const unsigned char* p = sqlite3_column_text(s_, col);
  // Asked after sqlite3_column_text, which may convert the value and so change its byte count.
  const int n = sqlite3_column_bytes(s_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string stmt::blob(int col) {
  if (!s_) return {};
  const void* p = sqlite3_column_blob(s_, col);
  const int n = sqlite3_column_bytes(s_, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

bool exec(const char* sql) {
  state& s = st();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  if (!open_locked(s)) return false;
  char* err = nullptr;
  if (sqlite3_exec(s.db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    JVT_LOG(3) << "[Jvt::MainDB] Error! " << (err ? err : "");
    sqlite3_free(err);
    return false;
  }
  return true;
}

void begin_block() {
  state& s = st();
  s.mu.lock();  // held until the matching end_block
  // When opening fails, the depth is still counted and the mutex stays locked, so the matching
  // end_block() works the same way.
  if (!open_locked(s)) {
    ++s.depth;
    return;
  }
  const std::string name = "jvt_block_" + std::to_string(s.depth);
  // The outermost block takes the write lock at once rather than at its first write. Two nested
  // blocks run BEGIN IMMEDIATE, SAVEPOINT jvt_block_1, RELEASE jvt_block_1, COMMIT, with the depth
  // going 1, 2, 1, 0.
  if (s.depth == 0)
    exec("BEGIN IMMEDIATE");
  else
    exec(("SAVEPOINT " + name).c_str());
  ++s.depth;
}

void end_block() {
  state& s = st();
  // The depth is 0 here if close() ran inside the block; then only the mutex is left to release.
  if (s.depth > 0) {
    --s.depth;
    if (s.db) {
      if (s.depth == 0)
        exec("COMMIT");
      else
        exec(("RELEASE jvt_block_" + std::to_string(s.depth)).c_str());
    }
  }
  s.mu.unlock();
}

int block_depth() {
  state& s = st();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  return s.depth;
}

void close() {
  state& s = st();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  close_locked(s);
}

void use_memory(bool on) {
  state& s = st();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  // Closing first makes the next use open the newly chosen kind of database. The content of an
  // in-memory one goes with its connection.
  close_locked(s);
  s.memory = on;
}

}  // namespace Jvt::db

namespace Jvt {

std::string MainDBPath() {
  const std::string data = JvtDataFolder();
  return data.empty() ? std::string() : plat::paths::join(data, "jvtmain.db");
}

COrvaMainDBTransactionBlock::COrvaMainDBTransactionBlock(int) {
  db::begin_block();
  open_ = true;
}

COrvaMainDBTransactionBlock::~COrvaMainDBTransactionBlock() { End(); }

void COrvaMainDBTransactionBlock::End() {
  if (!open_) return;
  // Cleared first, so the destructor after an explicit End() does not unlock the mutex a second
  // time.
  open_ = false;
  db::end_block();
}

}  // namespace Jvt

namespace outside::jvt::testing {
void set_in_memory_store(bool on) { Jvt::db::use_memory(on); }
void close_main_store() { Jvt::db::close(); }
}  // namespace outside::jvt::testing
