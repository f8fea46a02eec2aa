// The capture-service library for the tests ("DwxShare.dll" -> libdwxshare.so): its launcher
// starts the program as a plain child (the tests cannot grant rights), records each call, and
// fails at the step a test chose. The test keeps the library loaded while it reads and steers
// it through the two extra exports.
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/confinstance/DwxShareAPI.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

#include <cstdlib>
#include <fstream>

namespace {

// 0 works; 2 no helper; 5 no service; 6 no launcher; 7 the start fails.
int g_mode = 0;
std::vector<std::string> g_calls;

class Launcher final : public IDwxProcessLauncher {
 public:
  int32_t StartProcess(const wchar_t* programPath, const wchar_t* commandLine, int32_t elevated,
                       int32_t flags1, int32_t flags2, uint32_t* processId,
                       int32_t reserved) override {
    const std::string path = plat::text::wide_to_utf8(programPath);
    g_calls.push_back("start " + path + " | " + plat::text::wide_to_utf8(commandLine) + " | " +
                      std::to_string(elevated) + " " + std::to_string(flags1) + " " +
                      std::to_string(flags2) + " " + std::to_string(reserved));
    if (g_mode == 7) return 1;
    std::vector<std::string> argv;
    for (const std::wstring& a : plat::process::split_command_line(commandLine))
      argv.push_back(plat::text::wide_to_utf8(a));
    auto p = plat::process::process::spawn(path, argv);
    if (!p) return 2;
    *processId = p->id();
    // The service's children are not the caller's: kept here, the test stops them by id.
    children_.push_back(std::move(p));
    return 0;
  }

 private:
  std::vector<std::unique_ptr<plat::process::process>> children_;
};

class Service final : public IDwxService {
 public:
  IDwxProcessLauncher* GetProcessLauncher() override { return g_mode == 6 ? nullptr : &launcher_; }

 private:
  Launcher launcher_;
};

// The installer's service: its results and state word come from <root>/dwx-results.txt
// ("get_service=", "install=", "remove=", "query=", "state=" lines; missing ones are 0), and
// every call is appended to <root>/dwx.log.
long Result(const std::string& key) {
  std::ifstream in(plat::winsys::root() + "/dwx-results.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + "=") == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 0);
  }
  return 0;
}

void Record(const std::string& call) {
  std::ofstream(plat::winsys::root() + "/dwx.log", std::ios::app) << call << "\n";
}

class InstallService final : public IDwxInstallService {
 public:
  void Reserved0() override {}
  void Reserved1() override {}
  void Reserved2() override {}
  int32_t Install() override {
    Record("install");
    return static_cast<int32_t>(Result("install"));
  }
  int32_t Remove() override {
    Record("remove");
    return static_cast<int32_t>(Result("remove"));
  }
  int32_t QueryState(uint32_t* state) override {
    Record("query");
    *state = static_cast<uint32_t>(Result("state"));
    return static_cast<int32_t>(Result("query"));
  }
};

class Helper final : public IDwxHelper {
 public:
  void Reserved1() override {}
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  int32_t GetInstallService(IDwxInstallService** out) override {
    Record("get_service");
    const auto r = static_cast<int32_t>(Result("get_service"));
    if (r == 0) *out = &install_;
    return r;
  }

  int32_t GetService(IDwxService** out) override {
    g_calls.push_back("service");
    if (g_mode == 5) return 1;
    *out = &service_;
    return 0;
  }

 private:
  Service service_;
  InstallService install_;
};

Helper g_helper;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void dwx_create_helper(IDwxHelper** out) {
  g_calls.push_back("create");
  *out = g_mode == 2 ? nullptr : &g_helper;
}

__attribute__((visibility("default"))) void fake_dwx_set_mode(int mode) { g_mode = mode; }

// The calls so far, one per line.
__attribute__((visibility("default"))) const char* fake_dwx_calls() {
  static std::string all;
  all.clear();
  for (const std::string& c : g_calls) all += c + "\n";
  return all.c_str();
}

}  // extern "C"
