#include "nomsiinstaller/installer_log.h"

#include <cstdio>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {
namespace {

std::mutex g_log_lock;  // one write per line
std::string g_log_path;
// The log as the machine names it, held in use (open without delete sharing) while it is open,
// as the file is on Windows: a clean-up of the folder that holds it cannot delete it.
std::wstring g_held;

void ReleaseHeld() {
  std::wstring held;
  {
    std::lock_guard<std::mutex> hold(g_log_lock);
    held.swap(g_held);
  }
  if (!held.empty()) plat::winsys::release_file(held);
}

}  // namespace

const char* SeverityMarker(int severity) {
  switch (severity) {
    case LOG_INFO: return "[  INFO ]";
    case LOG_WARNING: return "[WARNING]";
    case LOG_ERROR: return "[ ERROR ]";
    default: return "[ FATAL ]";
  }
}

std::string LogTimeText(int hour, int minute, int second, int millisecond) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%d", hour, minute, second, millisecond);
  return buf;
}

bool OpenInstallerLog(bool cleanup_run) {
  namespace ws = plat::winsys;
  std::string mapped;
  std::wstring name;
  if (cleanup_run) {
    std::wstring temp = ws::temp_path();
    if (temp.empty() || temp.size() > 1024) return false;
    if (ws::temp_file_name(temp, L"cleanfolderLog", 0, &name) == 0) return false;
    mapped = ws::map_path(name);
  } else {
    std::wstring appdata;
    if (!ws::sh_get_special_folder_path(&appdata, ws::CSIDL_APPDATA, false)) return false;
    std::string folder = ws::map_path(appdata + L"\\Larkel");
    if (folder.empty()) return false;
    plat::paths::create_directory_chain(folder);  // result unchecked: the open tells
    mapped = plat::paths::join(folder, "installer.txt");
    name = appdata + L"\\Larkel\\installer.txt";
  }
  if (mapped.empty()) return false;
  ReleaseHeld();  // a log opened again is held once
  {
    std::lock_guard<std::mutex> hold(g_log_lock);
    // Open first, so a failure leaves the inherited standard error in place.
    FILE* probe = std::fopen(mapped.c_str(), "a+");
    if (!probe) return false;
    std::fclose(probe);
    if (!std::freopen(mapped.c_str(), "a+", stderr)) return false;
    g_log_path = mapped;
  }
  // Outside the log's lock: the machine's tables have locks of their own.
  if (ws::hold_file(name)) {
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_held = name;
  }
  return true;
}

void CloseInstallerLog() {
  ReleaseHeld();
  std::lock_guard<std::mutex> hold(g_log_lock);
  if (g_log_path.empty()) return;
  // Closed, the C stream would be undefined for a line written later (a thread still ending):
  // the stream goes nowhere instead, as a windowed program's inherited one does.
  std::fflush(stderr);
  if (!std::freopen("/dev/null", "a", stderr)) std::clearerr(stderr);
  g_log_path.clear();
}

std::string InstallerLogPath() {
  std::lock_guard<std::mutex> hold(g_log_lock);
  return g_log_path;
}

LogMessage::LogMessage(int severity, const char* /*file*/, int /*line*/) : severity_(severity) {
  plat::clock::local_time_t t = plat::clock::local_now();
  stream_ << "[" << ::getpid() << ":" << static_cast<long>(::syscall(SYS_gettid)) << " ] "
          << SeverityMarker(severity) << " [" << LogTimeText(t.hour, t.minute, t.second, t.millisecond)
          << "] ";
}

LogMessage::~LogMessage() {
  stream_ << '\n';
  std::string line = stream_.str();
  std::lock_guard<std::mutex> hold(g_log_lock);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  (void)severity_;
}

LogMessage& LogMessage::operator<<(const wchar_t* v) {
  if (v) stream_ << plat::text::wide_to_utf8(v);
  return *this;
}
LogMessage& LogMessage::operator<<(const std::wstring& v) {
  stream_ << plat::text::wide_to_utf8(v);
  return *this;
}
LogMessage& LogMessage::operator<<(std::wstring_view v) {
  stream_ << plat::text::wide_to_utf8(v);
  return *this;
}
LogMessage& LogMessage::operator<<(wchar_t v) {
  stream_ << plat::text::wide_to_utf8(std::wstring_view(&v, 1));
  return *this;
}

}  // namespace installer
