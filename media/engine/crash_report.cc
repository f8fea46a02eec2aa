#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "media/engine/engine_folders.h"
#include "platform/crashreport/qcrashreport.h"
#include "platform/module/module.h"
#include "platform/paths/paths.h"

namespace Pelam {
namespace {

// Name of the crash reporter as the program loads it at start-up.
constexpr char kCrashReporter[] = "qCrashReport.dll";

void* crash_export(const char* name) {
  plat::module::module_handle m = plat::module::find_loaded(kCrashReporter);
  return m != nullptr ? plat::module::symbol(m, name) : nullptr;
}

}  // namespace

int CrashAddFile(const std::string& path, const std::string& name, const std::string& description) {
  auto fn = reinterpret_cast<cr_add_file2a_fn>(crash_export("crAddFile2A"));
  if (fn == nullptr) return -1;
  return fn(path.c_str(), name.c_str(), description.c_str(), 3);
}

int CrashGenerateReport() {
  auto fn = reinterpret_cast<cr_generate_error_report_fn>(crash_export("crGenerateErrorReport"));
  if (fn == nullptr) return -1;
  // The reporter's exception record: size 56, exception type 14, and 1 in the word at byte 44.
  alignas(8) uint8_t record[56] = {};
  const uint32_t size = sizeof record, type = 14, one = 1;
  std::memcpy(record + 0, &size, 4);
  std::memcpy(record + 8, &type, 4);
  std::memcpy(record + 44, &one, 4);
  return fn(record);
}

int DumpAndReport(const void* data, size_t length, const std::string& file_name,
                  const std::string& description) {
  if (data == nullptr && length > 0) return -1;
  int fd = plat::paths::open_user_temp_file(file_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return -1;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = length;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return -1;
  std::string path = plat::paths::join(plat::paths::user_temp_dir(), file_name);
  CrashAddFile(path, file_name, description);
  CrashGenerateReport();
  return 0;
}

}  // namespace Pelam
