// Library-internal: one SQLite connection of the messenger database with its prepared
// statements (cached per SQL text, always bound), and the full-text tokenizer shared by every
// connection.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outside/jvt/jvt_string.h"

struct sqlite3;
struct sqlite3_stmt;

// Not exported from the shared library (its own namespace, outside the host's).
namespace jvt_msgdb {

using Jvt::CStringW;

class conn {
 public:
  conn() = default;
  ~conn() { close(); }
  conn(const conn&) = delete;
  conn& operator=(const conn&) = delete;

  // Opens `path` (read-only or read-write; the file must exist) and registers the tokenizer.
  bool open(const std::string& path, bool read_only);
  void close();
  bool is_open() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }
  sqlite3_stmt* prepare(const char* sql);  // cached; null when it does not prepare
  bool exec(const char* sql);

 private:
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> cache_;  // by the SQL literal's address
};

// A use of a cached statement: reset and unbound on destruction.
class q {
 public:
  q(conn& c, const char* sql);
  ~q();
  q(const q&) = delete;
  q& operator=(const q&) = delete;
  bool ok() const { return s_ != nullptr; }
  q& bind(int i, const CStringW& v);
  q& bind(int i, std::string_view utf8);
  q& bind(int i, int64_t v);
  q& bind_blob(int i, const std::vector<uint8_t>& v);
  q& bind_null(int i);
  bool step();  // a row
  bool run();   // to the end without error
  bool failed() const { return failed_; }
  int64_t i64(int col);
  CStringW w(int col);
  std::string text(int col);
  std::vector<uint8_t> blob(int col);
  // The blob without a copy: valid until the next step, reset or column call on this statement.
  std::span<const uint8_t> blob_ref(int col);
  bool is_null(int col);

 private:
  sqlite3_stmt* s_ = nullptr;
  bool failed_ = false;
};

// The tokenizer: case-folded runs of letters and digits; each Han, Kana or Hangul character is
// a token of its own. Offsets are byte offsets into the UTF-8 input.
struct token {
  std::string text;  // folded, UTF-8
  int begin = 0;
  int end = 0;
};
std::vector<token> tokenize(std::string_view utf8);
// Registers the tokenizer "orva" on a connection (the two-argument fts3_tokenizer() is switched
// off first; the module goes in as a bound pointer).
bool register_tokenizer(sqlite3* db);
// The FTS query of a keyword: every token quoted and made a prefix ("tok*"), joined by spaces
// (all must match; the asterisk inside the quotes makes a prefix). Empty when the keyword has no token.
std::string fts_query(const CStringW& keyword);
// offsets()'s text turned into groups of four in wide characters of `body`, ascending offset.
CStringW wide_offsets(std::string_view offsets, std::string_view body_utf8);

}  // namespace jvt_msgdb
