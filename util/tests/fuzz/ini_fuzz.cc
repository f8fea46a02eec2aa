// Any file content: ini_t parses it without crashing, and what it saves parses back to the
// same sections and values.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/ini.h"

namespace {

// A file in memory, named through /proc so ini_t can open it by path.
struct mem_file {
  mem_file() : fd(::memfd_create("ini", 0)), path("/proc/self/fd/" + std::to_string(fd)) {}
  ~mem_file() { ::close(fd); }
  int fd;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mem_file in;
  if (in.fd < 0) return 0;
  if (size && ::write(in.fd, data, size) != static_cast<ssize_t>(size)) return 0;
  tqn::ini_t ini(in.path);
  const bool parsed = ini.parse();
  for (int s = 0; s < ini.section_count(); ++s) {
    for (int k = 0; k < 4; ++k) (void)ini.get(s, k, "d");
  }
  (void)ini.get_int("a", "b", 1);
  (void)ini.get_double("a", "b", 1.0);
  (void)parsed;
  // Round trip: what ini_t saves parses back to the same sections, keys, values and comments,
  // whenever the texts are printable and no section name holds a character that would make
  // its line read as something else.
  auto printable = [](const std::string& t) {
    for (unsigned char c : t) {
      if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
  };
  for (int s = 0; s < ini.section_count(); ++s) {
    const std::string& name = ini.section_name(s);
    if (!printable(name) || name.find_first_of(";#=") != std::string::npos) return 0;
    for (int k = 0; k < ini.key_count(s); ++k) {
      if (!printable(ini.key_name(s, k)) || !printable(ini.value(s, k))) return 0;
    }
  }
  if (!ini.save()) return 0;
  tqn::ini_t again(ini.path());
  (void)again.parse();
  if (again.section_count() != ini.section_count()) std::abort();
  for (int s = 0; s < ini.section_count(); ++s) {
    if (again.section_name(s) != ini.section_name(s)) std::abort();
    if (again.key_count(s) != ini.key_count(s)) std::abort();
    for (int k = 0; k < ini.key_count(s); ++k) {
      if (again.key_name(s, k) != ini.key_name(s, k) || again.value(s, k) != ini.value(s, k)) {
        std::abort();
      }
    }
    if (again.comments(s) != ini.comments(s)) std::abort();
  }
  if (again.file_comments() != ini.file_comments()) std::abort();
  return 0;
}
