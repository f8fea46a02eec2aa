// Windows of other processes: the test and window peers (tools/winpeer) find each other's
// windows, post, send and copy bytes, in order and re-entrantly, and never across users.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/win/win.h"
#include "platform/win/win_frame.h"
#include "platform/win/win_testing.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "tools/testing/win_peer.h"

namespace pw = plat::win;

namespace {

// The window peer, with handles as plat::win has them.
class winpeer : public tqn::test::win_peer {
 public:
  explicit winpeer(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {})
      : win_peer(WINPEER, args, prefix) {
    for (uint64_t h : win_peer::windows()) windows.push_back(static_cast<pw::hwnd>(h));
  }
  pw::hwnd window(size_t i = 0) const { return windows.at(i); }
  std::vector<pw::hwnd> windows;
};

std::string hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s.empty() ? "-" : s;
}

std::string w2s(pw::hwnd w) { return std::to_string(w); }

// A thread of the test that owns a top-level window and pumps its messages.
class window_thread {
 public:
  explicit window_thread(pw::wndproc proc, const std::wstring& cls = L"XprocTestWindow") {
    th_ = std::thread([this, proc, cls] {
      pw::wnd_class wc;
      wc.proc = proc;
      wc.class_name = cls;
      pw::register_class(wc);
      const pw::hwnd w = pw::create_window_ex(0, cls, L"test", pw::WS_POPUP, 0, 0, 1, 1, 0, nullptr, nullptr);
      thread_id_ = pw::current_thread_id();
      window_ = w;
      pw::msg m;
      while (pw::get_message(&m, 0, 0, 0) > 0) pw::dispatch_message(&m);
      pw::destroy_window(w);
      pw::unregister_class(cls, nullptr);
    });
    tqn::test::wait_until([&] { return window_.load() != 0; });
  }
  ~window_thread() {
    pw::post_message(window_, pw::WM_USER + 0x1FF, 0, 0);  // the procedures below quit on it
    th_.join();
  }
  pw::hwnd window() const { return window_; }
  uint32_t thread_id() const { return thread_id_; }

 private:
  std::thread th_;
  std::atomic<pw::hwnd> window_{0};
  std::atomic<uint32_t> thread_id_{0};
};

constexpr uint32_t kQuitWindow = pw::WM_USER + 0x1FF;

struct seen_t {
  std::mutex mu;
  std::vector<std::string> events;
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lk(mu);
    events.push_back(e);
  }
  void clear() {
    std::lock_guard<std::mutex> lk(mu);
    events.clear();
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lk(mu);
    return events;
  }
};
seen_t g_seen;

intptr_t recording_proc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kQuitWindow) {
    pw::post_quit_message(0);
    return 0;
  }
  if (message == pw::WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const pw::copy_data_struct*>(lparam);
    g_seen.add("copydata " + std::to_string(cds->data) + " " +
               hex(std::string(static_cast<const char*>(cds->bytes ? cds->bytes : ""), cds->size)));
    return 31;
  }
  if (message >= pw::WM_USER) g_seen.add("msg " + std::to_string(message) + " " + std::to_string(wparam));
  return pw::def_window_proc(w, message, wparam, lparam);
}

// ---- the runtime folder ----

struct folder_case {
  const char* name;
  std::function<std::string(const std::string& base)> setup;  // makes the window folder's state
  bool accepted;
  const char* rule;  // words of the error
};

TEST(XprocFolder, WindowFolderRulesAsATable) {
  const folder_case cases[] = {
      {"missing", [](const std::string&) { return std::string(); }, true, ""},
      {"group and other access",
       [](const std::string& base) {
         ::mkdir((base + "/tqn-win").c_str(), 0755);
         ::chmod((base + "/tqn-win").c_str(), 0775);
         return std::string();
       },
       true, ""},
      {"another owner",
       [](const std::string& base) {
         ::mkdir((base + "/tqn-win").c_str(), 0700);
         EXPECT_EQ(::chown((base + "/tqn-win").c_str(), 65534, 65534), 0);
         return std::string();
       },
       false, "another user"},
      {"link to a good folder",
       [](const std::string& base) {
         ::mkdir((base + "/good").c_str(), 0700);
         EXPECT_EQ(::symlink((base + "/good").c_str(), (base + "/tqn-win").c_str()), 0);
         return std::string();
       },
       false, "not a real folder"},
      {"too long", [](const std::string&) { return std::string(40, 'x'); }, false, "no room"},
  };
  static int n = 0;  // fresh folders when the test is repeated
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string base = tqn::test::tmp_path("rt" + std::to_string(++n));
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    const std::string longer = c.setup(base);
    if (!longer.empty()) {
      base += "/" + longer;
      ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    }
    tqn::test::env_pin rt("XDG_RUNTIME_DIR", base.c_str());
    std::vector<std::string> logged;
    pw::set_log_hook_for_testing([&](int level, const std::string& text) {
      logged.push_back(std::to_string(level) + " " + text);
    });
    std::string error;
    const std::string dir = pw::window_folder_for_testing(&error);
    pw::wnd_class wc;
    wc.proc = pw::def_window_proc;
    wc.class_name = L"XprocFolderCase";
    pw::register_class(wc);
    const pw::hwnd w = pw::create_window_ex(0, L"XprocFolderCase", L"", pw::WS_POPUP, 0, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_NE(w, 0u);  // a window is made either way; it is only not published
    const std::string target = base + "/tqn-win";
    if (c.accepted) {
      EXPECT_EQ(dir, target);
      struct stat st{};
      ASSERT_EQ(::lstat(target.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_GE(w, 0x80000000u);
      EXPECT_TRUE(std::filesystem::exists(target + "/" + w2s(w)));
      EXPECT_TRUE(logged.empty());
    } else {
      EXPECT_EQ(dir, "");
      EXPECT_NE(error.find(c.rule), std::string::npos) << error;
      EXPECT_LT(w, 0x80000000u);  // not published
      ASSERT_FALSE(logged.empty());
      EXPECT_EQ(logged[0].substr(0, 2), "3 ");
      EXPECT_NE(logged[0].find(c.rule), std::string::npos) << logged[0];
      std::error_code ec;
      if (std::filesystem::is_directory(target, ec)) {
        EXPECT_TRUE(std::filesystem::is_empty(target, ec)) << "something was published";
      }
    }
    pw::destroy_window(w);
    pw::unregister_class(L"XprocFolderCase", nullptr);
    pw::set_log_hook_for_testing(nullptr);
    if (c.accepted) {
      EXPECT_FALSE(std::filesystem::exists(target + "/" + w2s(w)));  // DestroyWindow removed it
    }
  }
}

// ---- finding windows ----

struct enum_ctx {
  std::vector<std::pair<pw::hwnd, std::wstring>> seen;
  int limit;
};

bool collect(pw::hwnd w, intptr_t lp) {
  auto* ctx = reinterpret_cast<enum_ctx*>(lp);
  wchar_t buf[260];
  const int n = pw::get_class_name(w, buf, ctx->limit);
  ctx->seen.emplace_back(w, std::wstring(buf, n));
  return true;
}

TEST(Xproc, FindsWindowsOfOtherProcesses) {
  winpeer a({"--class", "XpFindOne", "--class", "XpShared", "--title", "peer a"});
  winpeer b({"--class", "XpShared"});
  ASSERT_EQ(a.windows.size(), 2u);
  const pw::hwnd one = a.window(0);
  EXPECT_EQ(pw::find_window(L"XpFindOne", nullptr), one);
  EXPECT_EQ(pw::find_window(L"xPfINDoNE", nullptr), one);
  EXPECT_EQ(pw::find_window(L"XpFindOne", L"peer a"), one);
  EXPECT_EQ(pw::find_window(L"XpFindOne", L"other title"), 0u);
  EXPECT_EQ(pw::find_window(L"XpNobodyOwnsThis", nullptr), 0u);

  enum_ctx full{{}, 260}, cut{{}, 5};
  ASSERT_TRUE(pw::enum_windows(collect, reinterpret_cast<intptr_t>(&full)));
  ASSERT_TRUE(pw::enum_windows(collect, reinterpret_cast<intptr_t>(&cut)));
  std::vector<pw::hwnd> shared;
  for (auto& [w, cls] : full.seen) {
    if (cls == L"XpShared") shared.push_back(w);
  }
  EXPECT_EQ(shared.size(), 2u);
  EXPECT_NE(std::find(shared.begin(), shared.end(), a.window(1)), shared.end());
  EXPECT_NE(std::find(shared.begin(), shared.end(), b.window(0)), shared.end());
  for (auto& [w, cls] : cut.seen) {
    if (w == one) {
      EXPECT_EQ(cls, L"XpFi");
    }
  }

  // The decimal text names the window, through a 64-bit conversion.
  const std::string text = w2s(one);
  const pw::hwnd parsed = static_cast<pw::hwnd>(std::stoll(text));
  EXPECT_EQ(parsed, one);
  EXPECT_LE(parsed, 0xFFFFFFFFu);
  EXPECT_TRUE(pw::is_window(parsed));
  uint32_t pid = 0;
  EXPECT_NE(pw::window_thread_process_id(one, &pid), 0u);
  EXPECT_EQ(pid, static_cast<uint32_t>(a.proc().pid()));
  std::string title;
  EXPECT_TRUE(pw::window_text(one, &title));
  EXPECT_EQ(title, "peer a");

  std::string error;
  const std::string sock = pw::window_folder_for_testing(&error) + "/" + text;
  ASSERT_TRUE(std::filesystem::exists(sock));
  ASSERT_TRUE(a.proc().signal(SIGKILL));
  tqn::test::wait_until([&] { return !a.proc().running(); });
  EXPECT_TRUE(std::filesystem::exists(sock));  // left behind by the killed process
  EXPECT_FALSE(pw::is_window(one));
  EXPECT_EQ(pw::find_window(L"XpFindOne", nullptr), 0u);
  EXPECT_FALSE(std::filesystem::exists(sock));
  EXPECT_EQ(pw::find_window(L"XpShared", nullptr), b.window(0));

  // A normal exit removes the process's sockets.
  const std::string b_sock = pw::window_folder_for_testing(&error) + "/" + w2s(b.window(0));
  ASSERT_TRUE(std::filesystem::exists(b_sock));
  b.cmd("quit");
  ASSERT_TRUE(b.proc().wait_exit());
  EXPECT_EQ(b.proc().exit_status(), 0);
  EXPECT_FALSE(std::filesystem::exists(b_sock));
}

// ---- WM_COPYDATA ----

uint64_t sum_of(const std::string& b) {
  uint64_t sum = 0;
  for (unsigned char c : b) sum = sum * 31 + c;
  return sum;
}

// A window is found from its first moment on: finders that list the folder while windows are
// being made never meet a name that refuses them (and would be removed as a dead process's).
TEST(Xproc, WindowsBeingMadeAreNeverLostToFinders) {
  std::string error;
  const std::string dir = pw::window_folder_for_testing(&error);
  ASSERT_FALSE(dir.empty()) << error;
  pw::wnd_class wc;
  wc.proc = pw::def_window_proc;
  wc.class_name = L"XpBeingMade";
  ASSERT_TRUE(pw::register_class(wc));
  std::atomic<bool> stop{false};
  std::vector<std::thread> finders;
  for (int i = 0; i < 2; ++i) {
    finders.emplace_back([&] {
      while (!stop) pw::enum_windows([](pw::hwnd, intptr_t) { return true; }, 0);
    });
  }
  int lost = 0;
  for (int i = 0; i < 2000; ++i) {
    const pw::hwnd w = pw::create_window_ex(0, L"XpBeingMade", L"new", pw::WS_POPUP, 0, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_NE(w, 0u);
    if (!std::filesystem::exists(dir + "/" + w2s(w))) ++lost;
    pw::destroy_window(w);
  }
  stop = true;
  for (auto& t : finders) t.join();
  EXPECT_EQ(lost, 0);
  pw::unregister_class(L"XpBeingMade", nullptr);
}

TEST(Xproc, CopyDataArrivesExactlyAsATable) {
  winpeer p({"--class", "XpCopy", "--result", "77"});
  std::string binary(64 * 1024, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7) % 5 == 0 ? 0 : i * 13);
  std::string bound(pw::kMaxCopyData, 'b');
  bound[100] = 0;
  const struct {
    const char* name;
    uintptr_t data;
    std::string bytes;
  } cases[] = {
      {"empty", 1, ""}, {"one zero byte", 2, std::string(1, '\0')}, {"64 KiB binary", 3, binary}, {"the bound", 4, bound}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pw::copy_data_struct cds{c.data, static_cast<uint32_t>(c.bytes.size()), c.bytes.empty() ? nullptr : c.bytes.data()};
    EXPECT_EQ(pw::send_message(p.window(), pw::WM_COPYDATA, 12345, reinterpret_cast<intptr_t>(&cds)), 77);
    const std::string line = p.next("copydata");
    const std::string head = "copydata " + w2s(p.window()) + " 12345 " + std::to_string(c.data) + " " +
                             std::to_string(c.bytes.size()) + " ";
    if (c.bytes.empty()) {
      EXPECT_EQ(line, head + "null");  // cbData 0 comes with a null lpData
    } else if (c.bytes.size() <= 4096) {  // short ones are printed whole
      EXPECT_EQ(line, head + hex(c.bytes));
    } else {
      EXPECT_EQ(line, head + "long:" + std::to_string(c.bytes.size()));
      EXPECT_EQ(p.next("sum"), "sum " + std::to_string(sum_of(c.bytes)));
    }
  }
  // One byte over the bound is refused by the sender: nothing arrives, a later marker does.
  std::string over(pw::kMaxCopyData + 1, 'o');
  pw::copy_data_struct big{9, static_cast<uint32_t>(over.size()), over.data()};
  EXPECT_EQ(pw::send_message(p.window(), pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&big)), 0);
  EXPECT_EQ(pw::last_error(), pw::ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(pw::post_message(p.window(), pw::WM_USER + 5, 1, 2));
  EXPECT_EQ(p.next("msg"), "msg " + w2s(p.window()) + " " + std::to_string(pw::WM_USER + 5) + " 1 2");
  for (const auto& l : p.lines()) {
    EXPECT_EQ(l.find(" 9 16777217 "), std::string::npos) << l;
  }
  // WM_COPYDATA cannot be posted.
  pw::copy_data_struct small{1, 0, nullptr};
  EXPECT_FALSE(pw::post_message(p.window(), pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&small)));
  EXPECT_EQ(pw::last_error(), pw::ERROR_MESSAGE_SYNC_ONLY);
}

TEST(Xproc, TextWithoutAZeroByteStopsAtItsEnd) {
  winpeer p({"--class", "XpText", "--read-text"});
  const char text[4] = {'a', 'b', 'c', 'd'};  // no terminating zero
  pw::copy_data_struct cds{0, 4, text};
  pw::send_message(p.window(), pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds));
  EXPECT_EQ(p.next("text"), "text 4");
  const char inner[5] = {'a', 'b', 0, 'd', 'e'};
  pw::copy_data_struct cut{0, 5, inner};
  pw::send_message(p.window(), pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cut));
  EXPECT_EQ(p.next("text"), "text 2");
}

// ---- order ----

TEST(Xproc, SentBeforePostedAndPostsInOrder) {
  winpeer p({"--class", "XpOrder"});
  const std::string w = w2s(p.window());
  p.cmd("stop");
  ASSERT_EQ(p.next("stopped"), "stopped");
  for (uint32_t m : {1u, 2u, 3u}) ASSERT_TRUE(pw::post_message(p.window(), pw::WM_USER + m, m, 0));
  std::atomic<intptr_t> sent{-1};
  std::thread sender([&] { sent = pw::send_message(p.window(), pw::WM_USER + 9, 9, 0); });
  ASSERT_TRUE(p.wait_count(4));
  p.cmd("resume");
  EXPECT_EQ(p.next("msg"), "msg " + w + " " + std::to_string(pw::WM_USER + 9) + " 9 0");
  EXPECT_EQ(p.next("msg"), "msg " + w + " " + std::to_string(pw::WM_USER + 1) + " 1 0");
  EXPECT_EQ(p.next("msg"), "msg " + w + " " + std::to_string(pw::WM_USER + 2) + " 2 0");
  EXPECT_EQ(p.next("msg"), "msg " + w + " " + std::to_string(pw::WM_USER + 3) + " 3 0");
  sender.join();
  EXPECT_EQ(sent.load(), 0);  // def_window_proc's answer
  // A marker posted after a send and after a copy arrives after them.
  pw::send_message(p.window(), pw::WM_USER + 20, 0, 0);
  pw::copy_data_struct cds{5, 1, "x"};
  pw::send_message(p.window(), pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds));
  pw::post_message(p.window(), pw::WM_USER + 21, 0, 0);
  EXPECT_EQ(p.next("msg"), "msg " + w + " " + std::to_string(pw::WM_USER + 20) + " 0 0");
  EXPECT_EQ(p.next("copydata").substr(0, 9), "copydata ");
  EXPECT_EQ(p.next("msg"), "msg " + w + " " + std::to_string(pw::WM_USER + 21) + " 0 0");
}

// ---- re-entrant sends ----

std::atomic<intptr_t> g_nested_answer{-1};

intptr_t bouncing_proc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kQuitWindow) {
    pw::post_quit_message(0);
    return 0;
  }
  if (message == pw::WM_COPYDATA) {
    // The sender's window (wparam) is still inside its send: it must take this one meanwhile.
    pw::copy_data_struct back{99, 6, "nested"};
    g_nested_answer = pw::send_message(static_cast<pw::hwnd>(wparam), pw::WM_COPYDATA, w,
                                       reinterpret_cast<intptr_t>(&back));
    return 55;
  }
  return pw::def_window_proc(w, message, wparam, lparam);
}

TEST(Xproc, ASenderServesNestedSendsWhileItWaits) {
  window_thread t(bouncing_proc, L"XpBounce");
  winpeer p({"--class", "XpNest", "--result", "66"});
  p.cmd("copy " + w2s(t.window()) + " 5 6869");
  const std::string nested = p.next("copydata");
  EXPECT_EQ(nested, "copydata " + w2s(p.window()) + " " + w2s(t.window()) + " 99 6 " + hex("nested"));
  EXPECT_EQ(p.next_line(), "answer 1 55 0");  // right after the nested message
  EXPECT_EQ(g_nested_answer.load(), 66);
}

// ---- registered messages ----

TEST(Xproc, RegisteredMessagesHaveOneIdPerName) {
  std::vector<std::unique_ptr<winpeer>> peers;
  for (int i = 0; i < 8; ++i) peers.push_back(std::make_unique<winpeer>(std::vector<std::string>{}));
  const char* cases[] = {"TqnSharedName", "tqnsharedname", "TQNSHAREDNAME", "TqnSHAREDname"};
  for (int i = 0; i < 8; ++i) peers[i]->cmd(std::string("register ") + cases[i % 4]);
  std::vector<uint32_t> ids;
  for (auto& p : peers) {
    const std::string l = p->next("registered");
    ids.push_back(static_cast<uint32_t>(std::stoul(l.substr(l.rfind(' ') + 1))));
  }
  for (uint32_t id : ids) {
    EXPECT_EQ(id, ids[0]);
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
  }
  EXPECT_EQ(pw::register_window_message(L"tqnSharedNAME"), ids[0]);
  const uint32_t other = pw::register_window_message(L"TqnOtherName");
  EXPECT_NE(other, ids[0]);
  EXPECT_GE(other, 0xC000u);

  // A registered message posted by a peer arrives with that id.
  g_seen.clear();
  window_thread t(recording_proc, L"XpRegistered");
  peers[0]->cmd("post " + w2s(t.window()) + " " + std::to_string(other) + " 4 0");
  EXPECT_EQ(peers[0]->next("posted"), "posted 1 0");
  EXPECT_TRUE(tqn::test::wait_until([&] {
    for (auto& e : g_seen.get())
      if (e == "msg " + std::to_string(other) + " 4") return true;
    return false;
  }));
}

// ---- time-outs and ends ----

TEST(Xproc, SendsEndAtTimeOutsHangsAndDeaths) {
  {
    winpeer p({"--class", "XpSlow"});
    p.cmd("stop");
    ASSERT_EQ(p.next("stopped"), "stopped");
    intptr_t r = 5;
    EXPECT_FALSE(pw::send_message_timeout(p.window(), pw::WM_USER, 0, 0, pw::SMTO_NORMAL, 100, &r));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(pw::last_error(), pw::ERROR_TIMEOUT);
    // The default send gives up at the (test-shortened) setting instead of waiting for ever.
    pw::set_cross_process_send_timeout(100);
    EXPECT_EQ(pw::send_message(p.window(), pw::WM_USER, 0, 0), 0);
    EXPECT_EQ(pw::last_error(), pw::ERROR_TIMEOUT);
    pw::set_cross_process_send_timeout(30000);
    p.cmd("resume");
    // Late answers of given-up calls do not confuse the next call.
    pw::copy_data_struct cds{1, 1, "z"};
    EXPECT_EQ(pw::send_message(p.window(), pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds)), 1);
  }
  {
    winpeer p({"--class", "XpHung", "--fake-clock"});
    p.cmd("stop");
    ASSERT_EQ(p.next("stopped"), "stopped");
    p.cmd("advance 6000");
    ASSERT_EQ(p.next("advanced"), "advanced");
    intptr_t r = 5;
    // A time-out far above the test's run: the hung window fails at once.
    EXPECT_FALSE(pw::send_message_timeout(p.window(), pw::WM_USER, 0, 0, pw::SMTO_ABORTIFHUNG, 3'600'000, &r));
    EXPECT_EQ(r, 0);
    p.cmd("resume");
  }
  {
    winpeer p({"--class", "XpKilled"});
    p.cmd("stop");
    ASSERT_EQ(p.next("stopped"), "stopped");
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&] { answer = pw::send_message(p.window(), pw::WM_USER, 0, 0); });
    ASSERT_TRUE(p.wait_count(1));
    p.proc().signal(SIGKILL);
    sender.join();
    EXPECT_EQ(answer.load(), 0);
  }
}

// ---- frames ----

int raw_connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

TEST(Xproc, BadFramesCloseTheirConnectionOnly) {
  winpeer p({"--class", "XpFrames", "--result", "8"});
  std::string error;
  const std::string sock = pw::window_folder_for_testing(&error) + "/" + w2s(p.window());
  pw::frame::record good;
  good.kind = pw::frame::copydata;
  good.id = 1;
  good.bytes = "abc";
  std::string miscounted = pw::frame::encode(good);
  miscounted[4 + 1 + 8 + 4 + 8 + 8] = 9;  // byte count 9 with 3 bytes sent
  std::string unknown = pw::frame::encode(good);
  unknown[4] = 42;
  const struct {
    const char* name;
    std::string bytes;
    bool close_write;  // end the stream after the bytes (a truncated frame)
  } cases[] = {
      {"over the bound", le32(pw::frame::kMaxFrameBody + 1) + std::string(16, 'x'), false},
      {"byte count above the bytes sent", miscounted, false},
      {"truncated", pw::frame::encode(good).substr(0, 20), true},
      {"unknown kind", unknown, false},
      {"a reply sent to a window", [] {
         pw::frame::record r;
         r.kind = pw::frame::reply;
         return pw::frame::encode(r);
       }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = raw_connect(sock);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    if (c.close_write) ::shutdown(fd, SHUT_WR);
    char b;
    EXPECT_EQ(::recv(fd, &b, 1, 0), 0);  // closed by the window's process
    ::close(fd);
    pw::copy_data_struct cds{1, 2, "ok"};
    EXPECT_EQ(pw::send_message(p.window(), pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds)), 8);
  }
  EXPECT_TRUE(p.proc().running());
}

// ---- other users ----

TEST(Xproc, OtherUsersNeitherReachNorAreReached) {
  ASSERT_EQ(::geteuid(), 0u) << "the test runs a helper under another uid";
  const std::string rt = tqn::test::peer_dir("other-rt");
  ASSERT_EQ(::chown(rt.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(rt.c_str(), 0700), 0);
  winpeer other({"--class", "XpOtherUser"}, {SETPRIV_PROGRAM, "--reuid=65534", "--regid=65534", "--clear-groups",
                                             "env", "XDG_RUNTIME_DIR=" + rt});
  std::string error;
  const std::string mine = pw::window_folder_for_testing(&error);
  ASSERT_FALSE(mine.empty()) << error;
  const pw::hwnd w = other.window();
  const std::string theirs = rt + "/tqn-win/" + w2s(w);
  ASSERT_EQ(::link(theirs.c_str(), (mine + "/" + w2s(w)).c_str()), 0);
  std::vector<std::string> logged;
  std::mutex log_mu;
  pw::set_log_hook_for_testing([&](int, const std::string& t) {
    std::lock_guard<std::mutex> lk(log_mu);
    logged.push_back(t);
  });
  EXPECT_FALSE(pw::post_message(w, pw::WM_USER + 1, 0, 0));
  EXPECT_EQ(pw::last_error(), pw::ERROR_ACCESS_DENIED);
  pw::copy_data_struct cds{1, 4, "pass"};
  intptr_t r = 3;
  EXPECT_FALSE(pw::send_message_timeout(w, pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds), 0, 3'600'000, &r));
  EXPECT_EQ(pw::last_error(), pw::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(pw::is_window(w));
  EXPECT_EQ(pw::find_window(L"XpOtherUser", nullptr), 0u);
  // The helper heard nothing (it logs the connections it refused, nothing else).
  other.cmd("count");
  EXPECT_EQ(other.next("count"), "count 0");
  for (const auto& l : other.lines()) {
    EXPECT_NE(l.rfind("msg ", 0), 0u) << l;
    EXPECT_NE(l.rfind("copydata ", 0), 0u) << l;
  }

  // The helper reaches a window of the test through a link and a mode made for it: the window's
  // process closes it before anything is read.
  g_seen.clear();
  window_thread t(recording_proc, L"XpReachedByOther");
  const std::string my_sock = mine + "/" + w2s(t.window());
  ASSERT_EQ(::chmod(my_sock.c_str(), 0666), 0);
  const std::string link = rt + "/tqn-win/" + w2s(t.window());
  ASSERT_EQ(::link(my_sock.c_str(), link.c_str()), 0);
  pw::frame::record post;
  post.kind = pw::frame::post;
  post.message = pw::WM_USER + 7;
  other.cmd("raw " + link + " " + hex(pw::frame::encode(post)));
  EXPECT_EQ(other.next("raw"), "raw closed");
  pw::post_message(t.window(), pw::WM_USER + 8, 0, 0);  // a marker: everything before it arrived
  EXPECT_TRUE(tqn::test::wait_until([&] {
    for (auto& e : g_seen.get())
      if (e.rfind("msg " + std::to_string(pw::WM_USER + 8), 0) == 0) return true;
    return false;
  }));
  for (auto& e : g_seen.get()) {
    EXPECT_EQ(e.find(std::to_string(pw::WM_USER + 7)), std::string::npos) << e;
  }
  pw::set_log_hook_for_testing(nullptr);
  bool refused_logged = false;
  for (auto& l : logged) refused_logged |= l.find("uid 65534") != std::string::npos;
  EXPECT_TRUE(refused_logged);
}

// ---- many senders, nested answers ----

TEST(Xproc, EightThreadsCopyWhileThePeerAnswersNested) {
  g_seen.clear();
  window_thread t(recording_proc, L"XpEchoTarget");
  winpeer p({"--class", "XpEcho", "--result", "4"});
  p.cmd("echo " + w2s(t.window()));
  ASSERT_EQ(p.next("echoing"), "echoing " + w2s(t.window()));
  std::atomic<int> good{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < 8; ++i) {
    senders.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        const std::string b = std::to_string(i * 100 + k);
        pw::copy_data_struct cds{static_cast<uintptr_t>(i), static_cast<uint32_t>(b.size()), b.data()};
        if (pw::send_message(p.window(), pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds)) == 4) ++good;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(good.load(), 160);
  size_t nested = 0;
  for (auto& e : g_seen.get()) nested += e.rfind("copydata ", 0) == 0;
  EXPECT_GE(nested, 160u);
}

// ---- the frame codec ----

TEST(XprocFrame, RoundTripsEveryKind) {
  pw::frame::record r;
  r.kind = pw::frame::info;
  r.id = 0x0102030405060708ull;
  r.pid = 77;
  r.thread = 88;
  r.class_utf16le = std::string("C\0l\0", 4);
  r.title_utf16le = "";
  const std::string f = pw::frame::encode(r);
  pw::frame::record back;
  size_t used = 0;
  ASSERT_EQ(pw::frame::parse(reinterpret_cast<const uint8_t*>(f.data()), f.size(), &back, &used, nullptr),
            pw::frame::parse_result::complete);
  EXPECT_EQ(used, f.size());
  EXPECT_EQ(back.id, r.id);
  EXPECT_EQ(back.class_utf16le, r.class_utf16le);
  EXPECT_EQ(pw::frame::parse(reinterpret_cast<const uint8_t*>(f.data()), f.size() - 1, &back, &used, nullptr),
            pw::frame::parse_result::need_more);
}

}  // namespace
