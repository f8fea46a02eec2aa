// A private home for a benchmark run: a new folder under TMPDIR (or /tmp) holding the
// messenger's data folder and whatever else the run writes, named by the environment the
// product reads (APPDATA, XDG_RUNTIME_DIR, TMPDIR, HOME, XDG_CONFIG_HOME), removed at the end.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace mmessager_bench {

struct BenchHome {
  BenchHome() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tqn-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    for (const char* sub : {"appdata", "runtime", "tmp", "home", "config"})
      std::filesystem::create_directories(dir + "/" + sub);
    ::setenv("APPDATA", (dir + "/appdata").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    ::setenv("HOME", (dir + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  }
  ~BenchHome() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;
  std::string dir;  // empty when the folder could not be made
};

}  // namespace mmessager_bench
