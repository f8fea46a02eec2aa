/*
 * Funnels failures into one process-wide state: a list of records for ordinary errors and a single
 * slot for the fatal one. Reports go both to that state and to the log, while the readers hand out
 * copies, so callers never hold a pointer into the shared data. The message text goes only to the
 * log; records carry the numbers and the reference.
 */
#include "nomsiinstaller/error_record.h"

#include <mutex>

#include "nomsiinstaller/installer_log.h"

namespace installer {
namespace {

struct ErrorState {
  std::mutex lock;
  std::vector<InstallErrorRecord> list;
  InstallErrorRecord fatal;
};

ErrorState& State() {
  static ErrorState* s = new ErrorState;  // lives until exit, used from any thread
  return *s;
}

void WriteLine(const char* tag, int code, int context, const std::wstring& message, int system_error,
               const std::wstring& reference) {
  LogMessage(LOG_ERROR, __FILE__, __LINE__)
      << tag << " Code:" << code << " ctx:" << context << " MSG:" << message
      << " System Error Code:" << system_error << " Ref str:" << reference;
}

}  // namespace

void ErrorOccur(int code, int context, const std::wstring& message, int system_error,
                const std::wstring& reference) {
  ErrorState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // Only the newest entry is compared: codes 5, 5, 7, 5 leave 5, 7, 5. A dropped repeat still
  // reaches the log below.
  if (s.list.empty() || s.list.back().code != code) {
    s.list.push_back(InstallErrorRecord{code, context, system_error, reference});
  }
  WriteLine("[ErrorOccur]", code, context, message, system_error, reference);
}

void OccurFatal(int code, int context, const std::wstring& message, int system_error,
                const std::wstring& reference) {
  ErrorState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.fatal = InstallErrorRecord{code, context, system_error, reference};
  WriteLine("[OccurFatal]", code, context, message, system_error, reference);
}

bool GetLastErrorRecord(InstallErrorRecord* out) {
  ErrorState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.list.empty()) return false;
  *out = s.list.back();
  return true;
}

// With no fatal error pending the caller gets a record with code 0, so the code and not the return
// value tells whether there was one.
bool TakeFatalError(InstallErrorRecord* out) {
  ErrorState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  *out = s.fatal;
  s.fatal = InstallErrorRecord{};
  return true;
}

std::vector<InstallErrorRecord> ErrorRecordsSnapshot() {
  ErrorState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.list;
}

void ResetErrorRecordsForTesting() {
  ErrorState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.list.clear();
  s.fatal = InstallErrorRecord{};
}

}  // namespace installer
