/*
 * Opens a SQLite connection, keeps its prepared statements until close, and runs them through a
 * short-lived object that borrows one statement and hands it back reset and unbound. Errors there
 * are sticky, so a caller can chain binds and test once at the end. The second half is the
 * full-text tokenizer: one function cuts UTF-8 into tokens, a table of C callbacks offers it to
 * SQLite, and keyword queries are cut by the same function so that searches and index agree. Match
 * positions reported in bytes are finally turned into character positions.
 */
#include "outside/jvt/msgdb_conn.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/text/text.h"

namespace jvt_msgdb {

// --- connection and statements ---

bool conn::open(const std::string& path, bool read_only) {
  close();
  // NOMUTEX leaves out SQLite's own locking of the connection, so callers must keep it and its
  // statements to one thread at a time.
  const int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  // SQLite usually hands back a handle even when opening fails; close() releases it and sets db_
  // back to null.
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    close();
    return false;
  }
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_extended_result_codes(db_, 1);
  // Tokenizers belong to a connection, not to the file, so each connection must register it before
  // touching a table that uses it.
  if (!register_tokenizer(db_)) {
    close();
    return false;
  }
  return true;
}

// Statements are finalized before the handle is closed, or the connection would linger behind
// them. A q still alive here would be left with a finalized statement, so they must be gone first.
void conn::close() {
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// The key is the pointer, not the text: pass string literals, since a reused buffer would get the
// statement of its earlier contents. Two live q objects on one literal share a statement and would
// disturb each other.
sqlite3_stmt* conn::prepare(const char* sql) {
  if (db_ == nullptr) return nullptr;
  auto it = cache_.find(sql);
  if (it != cache_.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return nullptr;
  }
  cache_.emplace(sql, st);
  return st;
}

bool conn::exec(const char* sql) {
  return db_ != nullptr && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A statement that did not prepare counts as a failure from the start, so run() returns false
// without a separate ok() test.
q::q(conn& c, const char* sql) : s_(c.prepare(sql)) { failed_ = s_ == nullptr; }

q::~q() {
  // The reset ends a read left half-way and its hold on the database. It does not drop bound
  // values, hence the second call, which keeps them out of the next use.
  if (s_) {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
}

// The temporary UTF-8 string lives to the end of this expression, which is enough because the
// inner bind has SQLite copy it.
q& q::bind(int i, const CStringW& v) { return bind(i, std::string_view(plat::text::wide_to_utf8(v.view()))); }

q& q::bind(int i, std::string_view utf8) {
  if (s_ && sqlite3_bind_text(s_, i, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    failed_ = true;
  return *this;
}

q& q::bind(int i, int64_t v) {
  if (s_ && sqlite3_bind_int64(s_, i, v) != SQLITE_OK) failed_ = true;
  return *this;
}

q& q::bind_blob(int i, const std::vector<uint8_t>& v) {
  // A null pointer would bind SQL NULL; a real address with length zero stores an empty blob
  // instead.
  static const uint8_t empty = 0;
  if (s_ && sqlite3_bind_blob(s_, i, v.empty() ? &empty : v.data(), static_cast<int>(v.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
    failed_ = true;
  return *this;
}

q& q::bind_null(int i) {
  if (s_ && sqlite3_bind_null(s_, i) != SQLITE_OK) failed_ = true;
  return *this;
}

bool q::step() {
  // Without the failed_ test, a statement with a failed bind would run with NULL in that
  // parameter.
  if (s_ == nullptr || failed_) return false;
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) failed_ = true;
  return false;
}

bool q::run() {
  while (step()) {
  }
  return !failed_;
}

int64_t q::i64(int col) { return sqlite3_column_int64(s_, col); }

std::string q::text(int col) {
  // The text is fetched first so that the byte count is that of its UTF-8 form. Taking the length
  // from SQLite keeps embedded zero bytes; NULL becomes an empty string.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
}

CStringW q::w(int col) { return CStringW(plat::text::utf8_to_wide(text(col))); }

std::vector<uint8_t> q::blob(int col) {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, col));
  const int n = sqlite3_column_bytes(s_, col);
  return p && n > 0 ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

std::span<const uint8_t> q::blob_ref(int col) {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, col));
  const int n = sqlite3_column_bytes(s_, col);
  return p && n > 0 ? std::span<const uint8_t>(p, static_cast<size_t>(n)) : std::span<const uint8_t>();
}

bool q::is_null(int col) { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

// --- the tokenizer ---

namespace {

// One code point of UTF-8 at `i` (advances i); ill-formed bytes are one U+FFFD each.
char32_t next_cp(std::string_view s, size_t* i) {
  // The lead byte gives the length: E4 B8 AD has E4 >> 4 == 14, so three bytes, and the pieces 4,
  // 38 and 2D join to U+4E2D.
  const auto b = static_cast<unsigned char>(s[*i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // A stray or cut-off sequence uses up one byte, so the next call can pick up at a good one and
  // loops over the text still end.
  if (len == 0 || *i + static_cast<size_t>(len) > s.size()) {
    ++*i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[*i + static_cast<size_t>(k)]);
    if ((c >> 6) != 2) {
      ++*i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  *i += static_cast<size_t>(len);
  return cp;
}

bool is_cjk(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x20000 && c <= 0x2FA1F) || (c >= 0xF900 && c <= 0xFAFF) ||  // Han
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
         (c >= 0xFF66 && c <= 0xFF9F) ||  // Kana
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
         (c >= 0x3130 && c <= 0x318F);  // Hangul
}

// Letters and digits: ASCII ones, and every other character outside the blocks of spaces,
// punctuation and symbols.
bool is_word(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK symbols and punctuation
  if (c >= 0xFE30 && c <= 0xFE6F) return false;
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  if (c >= 0xFF1A && c <= 0xFF20) return false;
  if (c >= 0xFF3B && c <= 0xFF40) return false;
  if (c >= 0xFF5B && c <= 0xFF65) return false;
  // U+FFFD is no word character, so ill-formed bytes separate words.
  if (c == 0xFFFD || c == 0xFEFF) return false;
  if (c >= 0x1F000 && c <= 0x1FAFF) return false;  // emoji and pictographs
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return true;
}

std::string fold(std::string_view run) { return plat::text::fold_case(run); }

// The module as SQLite's FTS3 tokenizer interface lays it out.
struct tok_module;
struct tok_base {
  const tok_module* module;
};
struct tok_cursor_base {
  tok_base* tokenizer;
};
struct tok_module {
  int version;
  int (*create)(int, const char* const*, tok_base**);
  int (*destroy)(tok_base*);
  int (*open)(tok_base*, const char*, int, tok_cursor_base**);
  int (*close)(tok_cursor_base*);
  int (*next)(tok_cursor_base*, const char**, int*, int*, int*, int*);
};

// All tokens are made when the cursor opens; `at` is the next one to hand out. SQLite sees the
// base part, and the callbacks cast back.
struct cursor : tok_cursor_base {
  std::vector<token> tokens;
  size_t at = 0;
};

const tok_module& module();

int tk_create(int, const char* const*, tok_base** out) {
  auto* t = new (std::nothrow) tok_base{&module()};
  if (t == nullptr) return SQLITE_NOMEM;
  *out = t;
  return SQLITE_OK;
}
int tk_destroy(tok_base* t) {
  delete t;
  return SQLITE_OK;
}
int tk_open(tok_base* t, const char* input, int n, tok_cursor_base** out) {
  auto* c = new (std::nothrow) cursor;
  if (c == nullptr) return SQLITE_NOMEM;
  c->tokenizer = t;
  if (input != nullptr) {
    // A negative length means the input is zero-terminated.
    const size_t len = n < 0 ? std::strlen(input) : static_cast<size_t>(n);
    c->tokens = tokenize(std::string_view(input, len));
  }
  *out = c;
  return SQLITE_OK;
}
int tk_close(tok_cursor_base* c) {
  delete static_cast<cursor*>(c);
  return SQLITE_OK;
}
// The text pointer leads into the cursor's tokens, which do not change after opening, so it holds
// until close. The position is the token's index, which lets phrase searches recognise neighbours.
int tk_next(tok_cursor_base* cb, const char** tok, int* bytes, int* begin, int* end, int* pos) {
  auto* c = static_cast<cursor*>(cb);
  if (c->at >= c->tokens.size()) return SQLITE_DONE;
  const token& t = c->tokens[c->at];
  *tok = t.text.data();
  *bytes = static_cast<int>(t.text.size());
  *begin = t.begin;
  *end = t.end;
  *pos = static_cast<int>(c->at);
  ++c->at;
  return SQLITE_OK;
}

const tok_module& module() {
  // SQLite keeps the table's address, so it must last as long as the process.
  static const tok_module m{0, tk_create, tk_destroy, tk_open, tk_close, tk_next};
  return m;
}

}  // namespace

// "Ab中c!" gives "ab" at 0 to 2, "中" at 2 to 5 and "c" at 5 to 6: a CJK character ends the open run
// and stands alone, and "!" just ends a run.
std::vector<token> tokenize(std::string_view s) {
  std::vector<token> out;
  size_t i = 0;
  size_t run_begin = std::string_view::npos;
  auto flush = [&](size_t end) {
    if (run_begin != std::string_view::npos) {
      out.push_back({fold(s.substr(run_begin, end - run_begin)), static_cast<int>(run_begin),
                     static_cast<int>(end)});
      run_begin = std::string_view::npos;
    }
  };
  while (i < s.size()) {
    const size_t at = i;
    const char32_t c = next_cp(s, &i);
    if (is_cjk(c)) {
      flush(at);
      out.push_back({fold(s.substr(at, i - at)), static_cast<int>(at), static_cast<int>(i)});
    } else if (is_word(c)) {
      if (run_begin == std::string_view::npos) run_begin = at;
    } else {
      flush(at);
    }
  }
  // A run that reaches the end of the text has no separator to close it.
  flush(s.size());
  return out;
}

bool register_tokenizer(sqlite3* db) {
  // The two-argument form of fts3_tokenizer() would let any SQL text hand in a pointer; off.
  int unused = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &unused) != SQLITE_OK)
    return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts3_tokenizer(?1, ?2)", -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  const tok_module* p = &module();
  sqlite3_bind_text(st, 1, "orva", -1, SQLITE_STATIC);
  // What is bound is the pointer's own bytes, not the table, hence &p and sizeof(p).
  sqlite3_bind_blob(st, 2, &p, sizeof(p), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// The keyword "Foo bar" becomes "foo*" "bar*", each in its quotes.
std::string fts_query(const CStringW& keyword) {
  const std::string utf8 = plat::text::wide_to_utf8(keyword.view());
  std::string out;
  for (const token& t : tokenize(utf8)) {
    if (!out.empty()) out += ' ';
    // A token holds letters and digits only, so the quotes cannot be closed early.
    out += '"';
    out += t.text;
    out += "*\"";
  }
  return out;
}

// With the body "é ab", the group 0 0 3 2 becomes 0 0 2 2, because é takes two bytes but one
// character. Text that is not whole groups of numbers gives an empty result.
CStringW wide_offsets(std::string_view offsets, std::string_view body) {
  std::vector<int64_t> v;
  size_t i = 0;
  while (i < offsets.size()) {
    while (i < offsets.size() && offsets[i] == ' ') ++i;
    if (i >= offsets.size()) break;
    int64_t n = 0;
    bool any = false;
    while (i < offsets.size() && offsets[i] >= '0' && offsets[i] <= '9') {
      n = n * 10 + (offsets[i] - '0');
      // The cap keeps the multiplication and the later off + len well inside 64 bits.
      if (n > (int64_t{1} << 40)) return CStringW();
      any = true;
      ++i;
    }
    if (!any) return CStringW();
    v.push_back(n);
  }
  if (v.size() % 4 != 0) return CStringW();
  struct group {
    int64_t col, term, off, len;
  };
  std::vector<group> g;
  for (size_t k = 0; k + 3 < v.size(); k += 4) g.push_back({v[k], v[k + 1], v[k + 2], v[k + 3]});
  // Stable, so terms that match at the same offset keep their order.
  std::stable_sort(g.begin(), g.end(), [](const group& a, const group& b) { return a.off < b.off; });
  // Byte offset -> code-point index.
  std::vector<int64_t> index(body.size() + 1, 0);
  size_t at = 0;
  int64_t cps = 0;
  while (at < body.size()) {
    const size_t from = at;
    next_cp(body, &at);
    // Every byte of a character maps to that character's index, so an offset inside one still
    // resolves.
    for (size_t b = from; b < at; ++b) index[b] = cps;
    ++cps;
  }
  index[body.size()] = cps;
  CStringW out;
  for (const group& x : g) {
    // A group reaching past the body is dropped, which keeps both lookups inside the index.
    if (x.off < 0 || x.len < 0 || static_cast<size_t>(x.off + x.len) > body.size()) continue;
    const int64_t woff = index[static_cast<size_t>(x.off)];
    const int64_t wend = index[static_cast<size_t>(x.off + x.len)];
    if (!out.IsEmpty()) out += L' ';
    out += Jvt::Int64ToStringW(x.col) + L" " + Jvt::Int64ToStringW(x.term) + L" " + Jvt::Int64ToStringW(woff) +
           L" " + Jvt::Int64ToStringW(wend - woff);
  }
  return out;
}

}  // namespace jvt_msgdb
