// sandbox_program - a program of the sandbox machine for the installer's tests.
//
// Records its raw command line, its arguments and its identity as one line in
// <root>/programs.log:
//   pid <TAB> raw command line <TAB> arguments joined by '|' <TAB> SID <TAB> elevated <TAB> session
// then follows the orders of its environment (never its command line):
//   SANDBOX_EXIT_CODE=N        exit with N at once
//   SANDBOX_WINDOWS=v:CLASS,h:CLASS,...  own visible (v) or hidden (h) top-level windows of
//                              these classes and run a message loop
//   SANDBOX_ON_CLOSE=ignore    WM_CLOSE is ignored (default: the program exits with 0)
//   SANDBOX_QUERY_END_SESSION=0  WM_QUERYENDSESSION is answered 0, refusing (default: 1)
//   SANDBOX_HOLD=<Windows path> hold that file open without delete sharing while the program
//                              runs (with SANDBOX_WINDOWS; alone it records "ready" and waits)
//   SANDBOX_RECORD_START=1     before the identity line, record what the launch gave besides:
//                              "start <TAB> pid <TAB> show command <TAB> the environment block's
//                              variables joined by '|'"
//   SANDBOX_WRITE=<Windows path> first try to create (or replace) that file through the machine and
//                              record "write <TAB> pid <TAB> 1 or 0 <TAB> the last error"
//   SANDBOX_RUNTIME=<Windows path> the run-time installer stand-in: wait until that file exists,
//                              then write the run-time's four Uninstall keys (HKLM) and its
//                              "winsxs" folder, record "runtime <TAB> pid" and exit with 0
// Started as "...\\powercfg.exe" it is the powercfg stand-in (plat::winsys::powercfg_main).
// A window that receives a message records "message <TAB> pid <TAB> msg <TAB> wparam <TAB> lparam"
// in the same file; a WM_COPYDATA records "copydata <TAB> pid <TAB> wparam <TAB> dwData <TAB> cbData
// <TAB> the bytes in lower-case hexadecimal" and answers 1.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace {

namespace pw = plat::win;

bool g_ignore_close = false;

void record(const std::string& line) {
  std::string root = plat::winsys::root();
  if (root.empty()) return;
  int fd = ::open(plat::paths::join(root, "programs.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  std::string l = line + "\n";
  ssize_t unused = ::write(fd, l.data(), l.size());
  (void)unused;
  ::close(fd);
}

intptr_t proc(pw::hwnd w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == pw::WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const pw::copy_data_struct*>(lp);
    std::string hex;
    static const char kDigits[] = "0123456789abcdef";
    const auto* b = cds ? static_cast<const unsigned char*>(cds->bytes) : nullptr;
    for (uint32_t i = 0; b && i < cds->size; ++i) {
      hex += kDigits[b[i] >> 4];
      hex += kDigits[b[i] & 15];
    }
    record("copydata\t" + std::to_string(::getpid()) + "\t" + std::to_string(wp) + "\t" +
           std::to_string(cds ? cds->data : 0) + "\t" + std::to_string(cds ? cds->size : 0) + "\t" + hex);
    return 1;
  }
  if (msg >= pw::WM_USER || msg == pw::WM_CLOSE) {
    record("message\t" + std::to_string(::getpid()) + "\t" + std::to_string(msg) + "\t" + std::to_string(wp) + "\t" +
           std::to_string(lp));
  }
  if (msg == pw::WM_CLOSE) {
    if (!g_ignore_close) pw::post_quit_message(0);
    return 0;
  }
  if (msg == 0x0011) {  // WM_QUERYENDSESSION
    const char* answer = std::getenv("SANDBOX_QUERY_END_SESSION");
    return answer && std::string(answer) == "0" ? 0 : 1;
  }
  return pw::def_window_proc(w, msg, wp, lp);
}

}  // namespace

// The run-time installer stand-in (SANDBOX_RUNTIME): the test opens the gate when it has seen the
// installer poll the running process.
int run_time_installer(const char* gate) {
  const std::wstring gate_path = plat::text::utf8_to_wide(gate);
  while (plat::winsys::get_file_attributes(gate_path) == plat::winsys::INVALID_FILE_ATTRIBUTES) ::usleep(10000);
  namespace reg = plat::registry;
  for (const char* code : {"{FF66E9F6-83E7-3A3E-AF14-8DE9A809A6A4}", "{9A25302D-30C0-39D9-BD6F-21E6EC160475}",
                           "{1F1C2DFC-2D24-3E06-BCB8-725134ADF989}", "{9BE518E6-ECC6-35A9-88E4-87755C07200F}"}) {
    reg::key_t k;
    bool created = false;
    if (reg::create_key(reg::hive::local_machine,
                        std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + code,
                        reg::key_all_access, &k, &created) != 0) {
      return 1;
    }
  }
  const std::wstring sxs = plat::winsys::windows_directory() + L"\\winsxs";
  plat::winsys::create_directory(sxs);
  if (!plat::winsys::create_directory(sxs + L"\\x86_microsoft.vc90.crt_1fc8b3b9a1e18e3b_9.0.30729.6161"))
    return 1;
  record("runtime\t" + std::to_string(::getpid()));
  return 0;
}

int main(int argc, char** argv) {
  const std::wstring image = plat::winsys::module_file_name();
  if (image.size() >= 13 && plat::text::equal_nocase(std::wstring_view(image).substr(image.size() - 13), L"\\powercfg.exe")) {
    return plat::winsys::powercfg_main(std::vector<std::string>(argv + 1, argv + argc));
  }
  plat::winsys::identity_t id;
  plat::winsys::current_identity(&id);
  if (const char* start = std::getenv("SANDBOX_RECORD_START"); start && std::string(start) == "1") {
    std::string vars;
    for (const std::wstring& v : plat::winsys::started_environment_variables()) {
      vars += (vars.empty() ? "" : "|") + plat::text::wide_to_utf8(v);
    }
    record("start\t" + std::to_string(::getpid()) + "\t" + std::to_string(plat::winsys::startup_show_command()) +
           "\t" + vars);
  }
  std::string args;
  for (int i = 0; i < argc; ++i) args += (i ? "|" : "") + std::string(argv[i]);
  record(std::to_string(::getpid()) + "\t" + plat::text::wide_to_utf8(plat::winsys::command_line()) + "\t" + args +
         "\t" + plat::text::wide_to_utf8(id.sid) + "\t" + (id.elevated ? "1" : "0") + "\t" + std::to_string(id.session));

  if (const char* target = std::getenv("SANDBOX_WRITE"); target && *target) {
    const plat::winsys::file_handle f = plat::winsys::create_file_for_write(plat::text::utf8_to_wide(target));
    const uint32_t error = f ? 0 : plat::winsys::last_error();
    if (f) plat::winsys::close_file(f);
    record("write\t" + std::to_string(::getpid()) + "\t" + (f ? "1" : "0") + "\t" + std::to_string(error));
  }
  if (const char* gate = std::getenv("SANDBOX_RUNTIME"); gate && *gate) return run_time_installer(gate);
  if (const char* code = std::getenv("SANDBOX_EXIT_CODE")) return std::atoi(code);
  const char* on_close = std::getenv("SANDBOX_ON_CLOSE");
  g_ignore_close = on_close && std::string(on_close) == "ignore";
  const char* hold = std::getenv("SANDBOX_HOLD");
  bool holding = hold && *hold && plat::winsys::hold_file(plat::text::utf8_to_wide(hold));
  const char* orders = std::getenv("SANDBOX_WINDOWS");
  if (!orders || !*orders) {
    if (!holding) return 0;
    record("ready\t" + std::to_string(::getpid()));
    for (;;) ::pause();  // until it is ended
  }
  std::string s = orders;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    std::string item = s.substr(pos, end - pos);
    pos = end + 1;
    if (item.size() < 3 || item[1] != ':') continue;
    std::wstring cls = plat::text::utf8_to_wide(item.substr(2));
    pw::wnd_class wc;
    wc.proc = proc;
    wc.class_name = cls;
    pw::register_class(wc);
    pw::hwnd w = pw::create_window_ex(0, cls, L"sandbox", pw::WS_POPUP, 0, 0, 10, 10, 0, nullptr, nullptr);
    if (w && item[0] == 'v') pw::show_window(w, pw::SW_SHOW);
  }
  record("ready\t" + std::to_string(::getpid()));
  pw::msg m;
  while (pw::get_message(&m, 0, 0, 0) > 0) pw::dispatch_message(&m);
  return 0;
}
