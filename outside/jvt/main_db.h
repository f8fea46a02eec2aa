// The main database behind the stores (library-internal): one SQLite connection per process,
// used under one recursive lock. Statements are prepared once and always bound.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace Jvt::db {

// The connection, opened on first use (null when it cannot be opened). Hold lock() while
// using it or a statement.
sqlite3* connection();
std::recursive_mutex& lock();

// A prepared statement of the cache, reset and unbound on destruction.
class stmt {
 public:
  // Null statement when the connection is missing or the SQL does not prepare.
  explicit stmt(const char* sql);
  ~stmt();
  stmt(const stmt&) = delete;
  stmt& operator=(const stmt&) = delete;
  bool ok() const { return s_ != nullptr; }
  stmt& bind(int i, std::string_view text);
  stmt& bind(int i, int64_t v);
  stmt& bind_blob(int i, const void* data, size_t size);
  // SQLITE_ROW -> true; done or error -> false (error() tells).
  bool step();
  bool run();  // steps to the end: true when done without error
  bool error() const { return error_; }
  int64_t int64(int col);
  std::string text(int col);
  std::string blob(int col);

 private:
  sqlite3_stmt* s_ = nullptr;
  bool error_ = false;
};

bool exec(const char* sql);

// The transaction depth of the calling thread's blocks.
void begin_block();
void end_block();
// Tests: the depth of the open blocks (0 when no transaction is open).
int block_depth();

// Closes the connection (tests: a second opening reads what the file holds).
void close();
void use_memory(bool on);

}  // namespace Jvt::db
