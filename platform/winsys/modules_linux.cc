/*
 * Loads Linux modules in place of Windows DLLs and keeps the process's DLL directory setting.
 * load_library does not run the file it is given: it reads a marker from the file's first bytes,
 * takes a module name from it and loads that module from the programs folder. The DLL directory is
 * a separate value behind a mutex, and load_library does not consult it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "platform/winsys/winsys.h"

namespace plat::winsys {

namespace {

std::mutex g_dir_mutex;
std::wstring g_dll_directory;

// The name is joined to a folder, so '/' and '.' are refused to keep it inside.
bool valid_module_name(std::string_view n) {
  if (n.empty() || n.size() > 64) return false;
  for (char c : n) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void* load_library(std::wstring_view path) {
  const std::string mapped = map_path(path);
  int fd = mapped.empty() ? -1 : ::open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    set_last_error(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::string head(1u << 16, '\0');
  ssize_t n = ::read(fd, head.data(), head.size());
  ::close(fd);
  // A failed read leaves an empty string, which then fails the MZ test as a bad format.
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  const std::string mark = "sandbox-module:";
  size_t at = head.compare(0, 2, "MZ") == 0 ? head.find(mark) : std::string::npos;
  if (at == std::string::npos) {
    set_last_error(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  size_t b = at + mark.size(), e = b;
  while (e < head.size() && head[e] != '\0' && head[e] != '\n' && head[e] != ' ') ++e;
  const std::string name = head.substr(b, e - b);
  if (!valid_module_name(name)) {
    set_last_error(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  const char* dir = std::getenv(kProgramsEnv);
  const std::string folder = dir && *dir ? std::string(dir) : paths::program_dir();
  // plat::module maps "<folder>/<name>.dll" to "<folder>/lib<name>.so".
  plat::module::module_handle m = plat::module::load(paths::join(folder, name + ".dll"));
  if (!m) set_last_error(ERROR_FILE_NOT_FOUND);
  return m;
}

bool set_dll_directory(std::wstring_view folder) {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_dll_directory.assign(folder);
  return true;
}

std::wstring dll_directory() {
  // Returns a copy made under the lock, so a later set_dll_directory cannot change it under the
  // caller.
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  return g_dll_directory;
}

}  // namespace plat::winsys
