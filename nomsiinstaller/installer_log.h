// The installer's log: the process's standard error re-opened in append mode onto
// "<APPDATA>\Larkel\installer.txt" of the process's user (or, in a clean-up run, a fresh
// temporary file), one line per LogMessage:
//   "[" pid ":" tid " ] " marker(9) " [" hh ":" mm ":" ss "." ms "] " text
// Wide text is written as UTF-8 (this build's ANSI code page). Each line is assembled first and
// written with one call, so lines of different threads never interleave.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace installer {

enum LogSeverity : int { LOG_INFO = 0, LOG_WARNING = 1, LOG_ERROR = 2, LOG_FATAL = 3 };

// The nine-character marker of a severity ("[  INFO ]", "[WARNING]", "[ ERROR ]", "[ FATAL ]").
const char* SeverityMarker(int severity);

// Opens the log (once, at start). False when it could not be opened: lines then go to the
// inherited standard error.
bool OpenInstallerLog(bool cleanup_run);
// Closes the log (standard error is closed).
void CloseInstallerLog();
// The mapped file the log was opened on, "" when none.
std::string InstallerLogPath();

// The time in the line prefix: two-digit hours, minutes and seconds, milliseconds in plain
// decimal ("09:05:03.7").
std::string LogTimeText(int hour, int minute, int second, int millisecond);

class LogMessage {
 public:
  LogMessage(int severity, const char* file, int line);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  template <typename T>
  LogMessage& operator<<(const T& v) {
    stream_ << v;
    return *this;
  }
  LogMessage& operator<<(const wchar_t* v);
  LogMessage& operator<<(const std::wstring& v);
  LogMessage& operator<<(std::wstring_view v);
  LogMessage& operator<<(wchar_t v);

 private:
  int severity_;
  std::ostringstream stream_;
};

}  // namespace installer

#define INSTALLER_LOG(sev) ::installer::LogMessage(::installer::LOG_##sev, __FILE__, __LINE__)
