// The engine's error records: every failure is reported through ErrorOccur (kept in a
// process-wide list, a run of reports with the same code keeping only its first) or OccurFatal
// (the one fatal record), and logged at error severity. One lock serialises reports, reads and
// resets and is held while the line is written.
#pragma once

#include <string>
#include <vector>

namespace installer {

struct InstallErrorRecord {
  int code = 0;
  int context = 0;
  int system_error = 0;
  std::wstring reference;
};

void ErrorOccur(int code, int context, const std::wstring& message, int system_error,
                const std::wstring& reference);
void OccurFatal(int code, int context, const std::wstring& message, int system_error,
                const std::wstring& reference);
// The most recent record of the list; false (out untouched) when the list is empty.
bool GetLastErrorRecord(InstallErrorRecord* out);
// The fatal record, which is reset to the default record; always true.
bool TakeFatalError(InstallErrorRecord* out);

// A copy of the whole list (tests and diagnostics).
std::vector<InstallErrorRecord> ErrorRecordsSnapshot();
// Empties the list and the fatal record (tests, which share the process-wide records).
void ResetErrorRecordsForTesting();

}  // namespace installer
