// A private scratch folder for the files a benchmark makes at start-up (streams, clips): made
// under TMPDIR (else /tmp) with mkdtemp on first use, removed with its contents when the program
// ends. Fixed names in the shared folder let two runs at once overwrite each other's streams
// while the other was reading them.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const char* t = std::getenv("TMPDIR");
    std::string pattern = std::string(t && *t ? t : "/tmp") + "/tqn-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    static std::string made;
    made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return pattern;
  }();
  return dir;
}

}  // namespace bench
