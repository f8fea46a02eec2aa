// The room product's folders as the engine sees them, and the crash-report trigger that
// attaches a data dump.
#pragma once

#include <cstddef>
#include <string>

namespace Pelam {

// "<app-data>/Larkel"; false when the app-data folder is unknown.
bool GetRoomDataFolder(std::string* path);
// "<room folder>/<subfolder>/<file name>", canonicalised; the subfolder may be given in
// Windows form ("logs\\share").
bool GetRoomFilePath(const std::string& subfolder, const std::string& file_name, std::string* path);
bool GetRoomLogPath(const std::string& file_name, std::string* path);
// Where the MJPG capture code writes its sample: "mjpg.mjpg" in the per-user temp folder.
bool GetMjpgDumpPath(std::string* path);

// The crash reporter's exports, reached only when the program has it loaded already; -1 when it
// or the export is missing.
int CrashAddFile(const std::string& path, const std::string& name, const std::string& description);
int CrashGenerateReport();

// Writes `data` to the fixed-name file `file_name` in the per-user temp folder (created 0600,
// always overwritten, never through a link), then asks the crash reporter to attach it and to
// generate a report. 0, or -1 when the file cannot be written.
int DumpAndReport(const void* data, size_t length, const std::string& file_name,
                  const std::string& description);

}  // namespace Pelam
