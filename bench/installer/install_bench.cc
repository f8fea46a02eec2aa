// One run of the install thread over about 2,000 file jobs (the tree of the package benchmark:
// 37 folders of 5 sub-folders, 150 MB by default) through the action logger, each step posted as
// 2130 to a window that another thread drains, beside `cp -r` of the same tree into the same
// file system. Printed: both wall times and their ratio (aim: at most 1.5).
// Optional argument: the tree size in MB (default 150).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "bench/installer/bench_tree.h"
#include "nomsiinstaller/install_thread.h"
#include "platform/paths/paths.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace {

namespace fs = std::filesystem;
namespace pw = plat::win;
using namespace installer;

using installer_bench::Seconds;

intptr_t Proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) { return pw::def_window_proc(w, m, wp, lp); }

}  // namespace

int main(int argc, char** argv) {
  const uint64_t total_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 150;
  const std::string work = plat::paths::join(plat::paths::temp_dir(), "install-bench-" + std::to_string(::getpid()));
  const std::string machine = work + "/machine";
  const std::string src = machine + "/C/src";
  std::mt19937_64 rng(2024);
  const int files = 2000;
  std::vector<std::string> names;
  std::set<std::string> folders;
  for (int i = 0; i < files; ++i) {
    const std::string folder = "d" + std::to_string(i % 37) + "\\s" + std::to_string(i % 5);
    const std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".dll" : ".dat");
    folders.insert("d" + std::to_string(i % 37));
    folders.insert(folder);
    names.push_back(folder + "\\" + name);
    std::string host = folder;
    std::replace(host.begin(), host.end(), '\\', '/');
    installer_bench::WriteFile(src + "/" + host + "/" + name, (total_mb << 20) / files,
                               installer_bench::kIncompressible, rng);
  }
  plat::winsys::set_root(machine);
  plat::winsys::create_directory(L"C:\\dst");

  // The tree: folders first (in an order where parents come first), then the copies.
  IOrvaEventItem* root = CreateEventItem();
  IOrvaEventItem* node = CreateEventItem();
  root->AddChild(node);
  int total = 0;
  for (const std::string& f : folders) {
    FileJob j;
    j.op = 4;
    j.dest = L"C:\\dst\\" + plat::text::utf8_to_wide(f);
    auto* op = new COrvaFileOpEvent;
    op->SetJob(j);
    node->AddEvent(op);
    ++total;
  }
  for (const std::string& n : names) {
    FileJob j;
    j.op = 1;
    j.src = L"C:\\src\\";
    j.dest = L"C:\\dst\\";
    j.name = plat::text::utf8_to_wide(n);
    auto* op = new COrvaFileOpEvent;
    op->SetJob(j);
    node->AddEvent(op);
    ++total;
  }

  // The window lives on its own thread, which drains the messages until the result.
  pw::hwnd window = 0;
  plat::sync::event ready(true, false);
  int steps = 0;
  uintptr_t result = 1;
  std::thread drainer([&] {
    pw::wnd_class c;
    c.proc = Proc;
    c.class_name = L"install bench";
    pw::register_class(c);
    window = pw::create_window_ex(0, c.class_name, L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, nullptr);
    ready.set();
    pw::msg m;
    while (pw::get_message(&m, 0, 0, 0) > 0) {
      if (m.message == kMsgInstallProgress) ++steps;
      if (m.message == kMsgInstallComplete) {
        result = m.wparam;
        break;
      }
    }
    pw::destroy_window(window);
  });
  ready.wait(plat::sync::kInfinite);

  COrvaInstallThread thread;
  thread.Init(root, window, total);
  // Both copies start with nothing waiting to be written back: otherwise the first one pays for
  // the writeback of the tree written just above.
  ::sync();
  auto start = std::chrono::steady_clock::now();
  thread.Start();
  drainer.join();
  const double ours = Seconds(start);
  thread.StopAndWait();

  ::sync();
  start = std::chrono::steady_clock::now();
  const std::string cp = "cp -r '" + src + "' '" + machine + "/C/ref' ";
  const int cp_rc = std::system(cp.c_str());
  const double ref = Seconds(start);
  std::error_code ec;
  fs::remove_all(work, ec);
  if (result != 0 || steps != total || cp_rc != 0) {
    std::fprintf(stderr, "install failed: result %lu, steps %d of %d, cp %d\n", static_cast<unsigned long>(result),
                 steps, total, cp_rc);
    return 1;
  }
  std::printf("install thread, %d file jobs: %.3f s\n", total, ours);
  std::printf("cp -r of the same tree:       %.3f s\n", ref);
  std::printf("ratio (install thread / cp -r): %.2f (aim: at most 1.5)\n", ours / ref);
  return 0;
}
