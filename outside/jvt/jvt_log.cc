#include "outside/jvt/jvt_log.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "outside/jvt/app_context.h"
#include "outside/jvt/testing.h"
#include "platform/text/text.h"
#include "util/log.h"
#include "util/log_control.h"
#include "util/start.h"

namespace logging {
namespace {

std::atomic<int> g_min_level{-1};
thread_local bool t_loading = false;

std::mutex& capture_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::function<void(int, const char*)>& capture() {
  static auto* fn = new std::function<void(int, const char*)>;
  return *fn;
}

int load_min_level() {
  if (t_loading) return 1;
  t_loading = true;
  int level = 1;
  if (Jvt::IAppContext* ctx = Jvt::GetAppContext()) {
    int32_t v = 0;
    const std::wstring key = plat::text::utf8_to_wide(kMinLevelKey);
    const std::wstring section = plat::text::utf8_to_wide(kMinLevelSection);
    if (ctx->ReadInt32(key.c_str(), &v, section.c_str()) && v >= 0 && v <= 4) level = v;
  }
  t_loading = false;
  return level;
}

// The host's levels 0-3 as the tqn log's level numbers and names.
int tqn_level(int level) {
  switch (level) {
    case 3: return tqn::kLogError;
    case 2: return tqn::kLogWarning;
    case 1: return tqn::kLogInfo;
    default: return tqn::kLogDebug;
  }
}
const char* tqn_level_name(int level) {
  switch (level) {
    case 3: return "ERROR";
    case 2: return "WARNING";
    case 1: return "INFO";
    default: return "DEBUG";
  }
}

// The module write of a line while the tqn library runs: registered on the first line after
// each start (a stop destroys the log control with its modules).
void module_write(int level, const char* line, uint32_t length) {
  if (!tqn::util_is_initialised()) return;
  tqn::log_control_t* lc = tqn::log_control_t::instance();
  if (lc == nullptr) return;
  if (!lc->is_registered(kJvtLogModule) &&
      tqn::register_logger(kJvtLogModule, kJvtLogModuleName, 4, nullptr, 3) != 0)
    return;
  lc->write(kJvtLogModule, static_cast<uint32_t>(tqn_level(level)), line, length);
}

const char* base_name(const char* file) {
  if (file == nullptr) return "";
  const char* b = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

// "name(line) " as a 160-byte printf would cut it; lists that log a line per file write many
// lines, and printf's parsing cost more than the rest of the line.
void put_where(char (&where)[160], const char* file, int line) {
  size_t used = 0;
  auto put = [&](const char* p, size_t n) {
    n = std::min(n, sizeof(where) - 1 - used);
    std::memcpy(where + used, p, n);
    used += n;
  };
  const char* base = base_name(file);
  put(base, std::strlen(base));
  put("(", 1);
  char number[16];
  const auto r = std::to_chars(number, number + sizeof(number), line);
  put(number, static_cast<size_t>(r.ptr - number));
  put(") ", 2);
  where[used] = '\0';
}

// The place texts of the statements a thread wrote last, by file and line: a statement's file
// is its __FILE__, a text that never changes, and finding its base name walks the whole path.
struct where_entry {
  const char* file = nullptr;
  int line = 0;
  uint32_t length = 0;
  char text[160];
};
thread_local where_entry t_where[32];

void emit(const char* file, int line, int level, const std::string& text) {
  char buf[tqn::kLogLineSize];
  tqn::log_stream_t s(buf, tqn::kLogLineSize, tqn_level_name(level), "ORVA");
  const auto slot = (reinterpret_cast<uintptr_t>(file) >> 3 ^ static_cast<uint32_t>(line) * 2654435761u) % 32;
  where_entry& where = t_where[slot];
  if (file == nullptr || where.file != file || where.line != line) {
    put_where(where.text, file, line);
    where.file = file;
    where.line = line;
    where.length = static_cast<uint32_t>(std::strlen(where.text));
  }
  s.write(where.text, where.length) << text.c_str() << "\n";
  {
    std::lock_guard<std::mutex> lock(capture_mutex());
    if (capture()) capture()(level, buf);
  }
  if (tqn::log_lines_wanted()) tqn::append_log_line(tqn_level(level), buf, s.length());
  module_write(level, buf, s.length());
}

}  // namespace

int GetMinLogLevel() {
  int v = g_min_level.load(std::memory_order_acquire);
  if (v < 0) {
    v = load_min_level();
    if (!t_loading) g_min_level.store(v, std::memory_order_release);
  }
  return v;
}

void SetMinLogLevel(int level) { g_min_level.store(level < 0 ? 0 : level); }
void ReloadMinLogLevel() { g_min_level.store(-1); }

// A statement's text starts with room for a usual line, so that its pieces are appended
// without the text moving as it grows.
constexpr size_t kLineRoom = 256;

LogStream& LogStream::operator<<(const char* s) {
  if (text_.capacity() < kLineRoom) text_.reserve(kLineRoom);
  text_ += s ? s : "(null)";
  return *this;
}
LogStream& LogStream::operator<<(const wchar_t* s) {
  if (s == nullptr) return *this << "(null)";
  return *this << std::wstring_view(s);
}
LogStream& LogStream::operator<<(std::string_view s) {
  if (text_.capacity() < kLineRoom) text_.reserve(kLineRoom);
  text_.append(s);
  return *this;
}
LogStream& LogStream::operator<<(std::wstring_view s) {
  // Identifiers and names are mostly ASCII, whose UTF-8 is the units themselves: appended in
  // place, without the converted copy.
  if (std::all_of(s.begin(), s.end(), [](wchar_t c) { return c >= 0 && c < 0x80; })) {
    if (text_.capacity() < kLineRoom) text_.reserve(kLineRoom);
    const size_t at = text_.size();
    text_.resize(at + s.size());
    for (size_t i = 0; i < s.size(); ++i) text_[at + i] = static_cast<char>(s[i]);
    return *this;
  }
  text_ += plat::text::wide_to_utf8(s);
  return *this;
}
LogStream& LogStream::operator<<(char c) {
  text_ += c;
  return *this;
}
LogStream& LogStream::operator<<(wchar_t c) { return *this << std::wstring_view(&c, 1); }
LogStream& LogStream::operator<<(bool v) {
  text_ += v ? "1" : "0";
  return *this;
}
LogStream& LogStream::operator<<(double v) {
  char b[64];
  std::snprintf(b, sizeof(b), "%g", v);
  text_ += b;
  return *this;
}
LogStream& LogStream::operator<<(const void* p) {
  char b[32];
  std::snprintf(b, sizeof(b), "%p", p);
  text_ += b;
  return *this;
}
LogStream& LogStream::sint(long long v) {
  char b[24];
  text_.append(b, static_cast<size_t>(std::to_chars(b, b + sizeof(b), v).ptr - b));
  return *this;
}
LogStream& LogStream::uint(unsigned long long v) {
  char b[24];
  text_.append(b, static_cast<size_t>(std::to_chars(b, b + sizeof(b), v).ptr - b));
  return *this;
}

LogMessage::LogMessage(const char* file, int line, int level)
    : file_(file), line_(line), level_(level < 0 ? 0 : (level > 3 ? 3 : level)) {}

LogMessage::~LogMessage() { emit(file_, line_, level_, stream_.text()); }

ScopedLogger::ScopedLogger(const char* file, int line, std::string_view text)
    : file_(file), line_(line), text_(text) {
  if (1 >= GetMinLogLevel()) emit(file_, line_, 1, text_);
}

ScopedLogger::~ScopedLogger() {
  if (1 >= GetMinLogLevel()) emit(file_, line_, 1, text_ + " end");
}

}  // namespace logging

namespace outside::jvt::testing {

void set_log_capture(std::function<void(int level, const char* line)> fn) {
  std::lock_guard<std::mutex> lock(logging::capture_mutex());
  logging::capture() = std::move(fn);
}

}  // namespace outside::jvt::testing
