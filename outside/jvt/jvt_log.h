// Host logging: one module of the tqn log control. A statement of level 0-3 (1 progress,
// 2 warnings, 3 failures) passes when its level is at least GetMinLogLevel(); a filtered
// statement builds no line and does not evaluate its stream arguments:
//
//   JVT_LOG(1) << "[CKVPTApp::NotifyAfterAppInit] Begin ";
//
// Lines go through the log control's write for this module (the rolling file of the library
// form) and into the tqn in-memory log; there is no second logger. The minimum level is the
// key "com.orva.client.log.minlevel" of section "DovenaChat" in the application context, 1
// when absent; it is read once and kept until ReloadMinLogLevel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "outside/jvt/jvt_string.h"

namespace logging {

// The log module id and name this library registers.
constexpr int kJvtLogModule = 40;
constexpr const char* kJvtLogModuleName = "JVT";
constexpr const char* kMinLevelKey = "com.orva.client.log.minlevel";
constexpr const char* kMinLevelSection = "DovenaChat";

int GetMinLogLevel();
void SetMinLogLevel(int level);
void ReloadMinLogLevel();

// Text collected by a statement. Formats into its own growing text.
class LogStream {
 public:
  LogStream& operator<<(const char* s);
  LogStream& operator<<(const wchar_t* s);
  LogStream& operator<<(std::string_view s);
  LogStream& operator<<(std::wstring_view s);
  LogStream& operator<<(const std::string& s) { return *this << std::string_view(s); }
  LogStream& operator<<(const std::wstring& s) { return *this << std::wstring_view(s); }
  LogStream& operator<<(const Jvt::CStringA& s) { return *this << s.view(); }
  LogStream& operator<<(const Jvt::CStringW& s) { return *this << s.view(); }
  LogStream& operator<<(char c);
  LogStream& operator<<(wchar_t c);
  LogStream& operator<<(bool v);
  LogStream& operator<<(int v) { return sint(v); }
  LogStream& operator<<(long v) { return sint(v); }
  LogStream& operator<<(long long v) { return sint(v); }
  LogStream& operator<<(unsigned v) { return uint(v); }
  LogStream& operator<<(unsigned long v) { return uint(v); }
  LogStream& operator<<(unsigned long long v) { return uint(v); }
  LogStream& operator<<(short v) { return sint(v); }
  LogStream& operator<<(unsigned short v) { return uint(v); }
  LogStream& operator<<(double v);
  LogStream& operator<<(const void* p);
  const std::string& text() const { return text_; }

 private:
  LogStream& sint(long long v);
  LogStream& uint(unsigned long long v);
  std::string text_;
};

// One statement: the line is written when the object is destroyed.
class LogMessage {
 public:
  LogMessage(const char* file, int line, int level);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  LogStream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  int level_;
  LogStream stream_;
};

// Swallows the stream of a statement in the filtered branch (keeps `cond ? a : b` typed).
struct LogVoidify {
  void operator&(LogStream&) {}
};

// Logs its text (level 1) when made and when gone, the second line with " end".
class ScopedLogger {
 public:
  ScopedLogger(const char* file, int line, std::string_view text);
  ~ScopedLogger();
  ScopedLogger(const ScopedLogger&) = delete;
  ScopedLogger& operator=(const ScopedLogger&) = delete;

 private:
  const char* file_;
  int line_;
  std::string text_;
};

}  // namespace logging

#define JVT_LOG(level)                                  \
  ((level) < ::logging::GetMinLogLevel())               \
      ? (void)0                                         \
      : ::logging::LogVoidify() & ::logging::LogMessage(__FILE__, __LINE__, (level)).stream()
