// winpeer - a process that owns top-level windows for the cross-process window tests.
//
//   winpeer [--class NAME]... [--visible-class NAME]... [--title TEXT] [--result N] [--read-text] [--fake-clock]
//
// --visible-class windows are shown (WS_VISIBLE); --class windows stay hidden.
//
// Owns one window per class (on its main thread, the UI thread), prints "ready H1 H2 ..." with
// their decimal handles, then prints every message its windows receive, in order:
//   msg H MESSAGE WPARAM LPARAM
//   copydata H WPARAM DATA COUNT HEX      (answered with the chosen result; HEX is "null" for a
//                                         null lpData, "-" for no bytes, long:N above 4 KiB,
//                                         followed by "sum S")
//   text LENGTH                           (--read-text: the bytes read as a zero-terminated text)
// Commands on standard input, one a line (T is a decimal handle or class:NAME):
//   post T MSG WP LP         -> posted OK ERROR
//   send T MSG WP LP         -> answer OK RESULT ERROR
//   copy T DATA HEX|- [TIMEOUT_MS [hung]]  -> answer OK RESULT ERROR (WM_COPYDATA)
//   register NAME            -> registered NAME ID
//   echo T|off               -> echoing: every WM_COPYDATA is first sent back to T
//   result N                 -> result N
//   stop / resume            -> stopped / resumed (the UI thread stops taking messages)
//   count                    -> count N (messages waiting in the UI thread's queue)
//   advance MS               -> advanced (the fake clock)
//   quit                     -> the UI thread ends its loop; the process exits
// Sending commands run on the UI thread, so messages sent to its windows meanwhile are printed
// before the answer.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace pw = plat::win;

namespace {

constexpr uint32_t kCommand = pw::WM_USER + 0x100;

std::mutex g_out_mu;
void say(const std::string& line) {
  std::lock_guard<std::mutex> lk(g_out_mu);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::atomic<intptr_t> g_result{1};
std::atomic<bool> g_read_text{false};
std::atomic<bool> g_ready{false};
pw::hwnd g_echo_to = 0;  // UI thread only
pw::hwnd g_cmd_window = 0;

std::mutex g_mu;
std::condition_variable g_cv;
std::deque<std::string> g_commands;
bool g_stopped = false;

std::string to_hex(const void* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[b[i] >> 4]);
    s.push_back(d[b[i] & 15]);
  }
  return s.empty() ? "-" : s;
}

std::string from_hex(const std::string& h) {
  std::string out;
  if (h == "-") return out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

pw::hwnd target(const std::string& t) {
  if (t.rfind("class:", 0) == 0) {
    const std::wstring cls = plat::text::utf8_to_wide(t.substr(6));
    return pw::find_window(cls.c_str(), nullptr);
  }
  return static_cast<pw::hwnd>(std::strtoull(t.c_str(), nullptr, 10));
}

intptr_t peer_proc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kCommand) return 0;  // handled by the loop
  if (!g_ready) return pw::def_window_proc(w, message, wparam, lparam);
  if (message == pw::WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const pw::copy_data_struct*>(lparam);
    say("copydata " + std::to_string(w) + " " + std::to_string(wparam) + " " + std::to_string(cds->data) + " " +
        std::to_string(cds->size) + " " +
        (!cds->bytes ? std::string("null")
                     : cds->size > 4096 ? "long:" + std::to_string(cds->size) : to_hex(cds->bytes, cds->size)));
    if (cds->size > 4096) {
      // Long payloads are summed rather than printed whole.
      uint64_t sum = 0;
      const auto* b = static_cast<const unsigned char*>(cds->bytes);
      for (uint32_t i = 0; i < cds->size; ++i) sum = sum * 31 + b[i];
      say("sum " + std::to_string(sum));
    }
    if (g_read_text && cds->bytes) say("text " + std::to_string(std::strlen(static_cast<const char*>(cds->bytes))));
    if (g_echo_to) {
      pw::copy_data_struct back{cds->data, cds->size, cds->bytes};
      const intptr_t r = pw::send_message(g_echo_to, pw::WM_COPYDATA, w, reinterpret_cast<intptr_t>(&back));
      say("echoed " + std::to_string(r));
    }
    return g_result.load();
  }
  if (message >= pw::WM_USER || message == pw::WM_CLOSE || message == pw::WM_TIMER)
    say("msg " + std::to_string(w) + " " + std::to_string(message) + " " + std::to_string(wparam) + " " +
        std::to_string(lparam));
  return pw::def_window_proc(w, message, wparam, lparam);
}

// Writes bytes to a socket with no check of either side (what a stranger could do) and tells
// whether the other end closed the connection or answered.
std::string raw_exchange(const std::string& path, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof a.sun_path) return "raw failed";
  std::memcpy(a.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const std::string e = std::strerror(errno);
    ::close(fd);
    return "raw unreachable " + e;
  }
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  std::string result = "raw open";
  if (::poll(&p, 1, 30000) > 0) {
    char b;
    const ssize_t n = ::recv(fd, &b, 1, 0);
    result = n > 0 ? "raw answered" : "raw closed";
  }
  ::close(fd);
  return result;
}

// Runs one command on the UI thread.
void run_command(const std::string& line, pw::hwnd self) {
  std::istringstream in(line);
  std::string cmd, t;
  in >> cmd;
  if (cmd == "post" || cmd == "send") {
    uint32_t m = 0;
    uintptr_t wp = 0;
    intptr_t lp = 0;
    in >> t >> m >> wp >> lp;
    const pw::hwnd w = target(t);
    if (cmd == "post") {
      const bool ok = pw::post_message(w, m, wp, lp);
      say("posted " + std::to_string(ok) + " " + std::to_string(ok ? 0 : pw::last_error()));
    } else {
      const intptr_t r = pw::send_message(w, m, wp, lp);
      say("answer 1 " + std::to_string(r) + " " + std::to_string(pw::last_error()));
    }
  } else if (cmd == "copy") {
    std::string hex, timeout, hung;
    uint64_t data = 0;
    in >> t >> data >> hex >> timeout >> hung;
    const std::string bytes = from_hex(hex);
    pw::copy_data_struct cds{static_cast<uintptr_t>(data), static_cast<uint32_t>(bytes.size()),
                             bytes.empty() ? nullptr : bytes.data()};
    const pw::hwnd w = target(t);
    intptr_t r = 0;
    bool ok;
    if (!timeout.empty()) {
      ok = pw::send_message_timeout(w, pw::WM_COPYDATA, self, reinterpret_cast<intptr_t>(&cds),
                                    hung == "hung" ? pw::SMTO_ABORTIFHUNG : pw::SMTO_NORMAL,
                                    static_cast<uint32_t>(std::stoul(timeout)), &r);
    } else {
      r = pw::send_message(w, pw::WM_COPYDATA, self, reinterpret_cast<intptr_t>(&cds));
      ok = true;
    }
    say("answer " + std::to_string(ok) + " " + std::to_string(r) + " " + std::to_string(ok ? 0 : pw::last_error()));
  } else if (cmd == "register") {
    std::string name;
    in >> name;
    say("registered " + name + " " + std::to_string(pw::register_window_message(plat::text::utf8_to_wide(name))));
  } else if (cmd == "echo") {
    in >> t;
    g_echo_to = t == "off" ? 0 : target(t);
    say("echoing " + std::to_string(g_echo_to));
  } else if (cmd == "stop") {
    std::unique_lock<std::mutex> lk(g_mu);
    g_stopped = true;
    say("stopped");
    g_cv.wait(lk, [] { return !g_stopped; });
    lk.unlock();
    say("resumed");
  } else if (cmd == "quit") {
    pw::post_quit_message(0);
  } else {
    say("unknown " + cmd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::wstring> classes;
  std::vector<bool> visible;
  std::wstring title = L"winpeer";
  bool fake = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--class" || a == "--visible-class") && i + 1 < argc) {
      classes.push_back(plat::text::utf8_to_wide(argv[++i]));
      visible.push_back(a == "--visible-class");
    }
    else if (a == "--title" && i + 1 < argc) title = plat::text::utf8_to_wide(argv[++i]);
    else if (a == "--result" && i + 1 < argc) g_result = std::atoll(argv[++i]);
    else if (a == "--read-text") g_read_text = true;
    else if (a == "--fake-clock") fake = true;
    else {
      std::fprintf(stderr, "winpeer: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  std::unique_ptr<plat::clock::fake_clock> clock;
  if (fake) clock = std::make_unique<plat::clock::fake_clock>();

  pw::wnd_class cmd_cls;
  cmd_cls.proc = peer_proc;
  cmd_cls.class_name = L"winpeer-command";
  pw::register_class(cmd_cls);
  g_cmd_window = pw::create_window_ex(0, L"winpeer-command", L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, nullptr);

  std::string ready = "ready";
  pw::hwnd first = 0;
  for (size_t ci = 0; ci < classes.size(); ++ci) {
    const std::wstring& c = classes[ci];
    pw::wnd_class wc;
    wc.proc = peer_proc;
    wc.class_name = c;
    pw::register_class(wc);
    const pw::hwnd w = pw::create_window_ex(pw::WS_EX_TOOLWINDOW, c, title, pw::WS_POPUP, 0, 0, 1, 1, 0, nullptr, nullptr);
    if (!w) {
      say("failed " + plat::text::wide_to_utf8(c));
      return 1;
    }
    if (visible[ci]) pw::show_window(w, pw::SW_SHOW);
    ready += " " + std::to_string(w);
    if (!first) first = w;
  }
  const pw::hwnd self = first;
  const uint32_t ui_thread = pw::current_thread_id();
  g_ready = true;
  say(ready);

  // Standard input: commands that must wait for the UI thread are handed to it; the others run
  // here so they work while the UI thread is stopped.
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream in(line);
      std::string cmd;
      in >> cmd;
      if (cmd == "resume") {
        std::lock_guard<std::mutex> lk(g_mu);
        g_stopped = false;
        g_cv.notify_all();
      } else if (cmd == "count") {
        say("count " + std::to_string(pw::queued_message_count_for_testing(ui_thread)));
      } else if (cmd == "advance") {
        uint64_t ms = 0;
        in >> ms;
        if (clock) clock->advance_ms(ms);
        say("advanced");
      } else if (cmd == "raw") {
        std::string path, hex;
        in >> path >> hex;
        say(raw_exchange(path, from_hex(hex)));
      } else if (cmd == "result") {
        intptr_t r = 0;
        in >> r;
        g_result = r;
        say("result " + std::to_string(r));
      } else if (!cmd.empty()) {
        {
          std::lock_guard<std::mutex> lk(g_mu);
          g_commands.push_back(line);
        }
        pw::post_message(g_cmd_window, kCommand, 0, 0);
        if (cmd == "quit") break;
      }
    }
  });

  pw::msg m;
  while (pw::get_message(&m, 0, 0, 0) > 0) {
    if (m.message == kCommand && m.window == g_cmd_window) {
      std::string line;
      {
        std::lock_guard<std::mutex> lk(g_mu);
        if (g_commands.empty()) continue;
        line = g_commands.front();
        g_commands.pop_front();
      }
      run_command(line, self);
      continue;
    }
    pw::dispatch_message(&m);
  }
  reader.join();
  return 0;
}
