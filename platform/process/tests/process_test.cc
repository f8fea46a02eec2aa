#include "platform/process/command_line.h"
#include "platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/process/open_url.h"
#include "platform/process/process_query.h"
#include "platform/process/stop_request.h"
#include "platform/sync/sync.h"
#include "tools/testing/env.h"
#include "tools/testing/opener.h"
#include "tools/testing/wait.h"

namespace plat::process {
namespace {

using plat::sync::wait_object_0;
using plat::sync::wait_timeout;

constexpr uint32_t kLong = 30000;

struct pipe_pair {
  int r = -1, w = -1;
  pipe_pair() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) {
      r = p[0];
      w = p[1];
    }
  }
  ~pipe_pair() {
    close_r();
    close_w();
  }
  void close_r() {
    if (r >= 0) ::close(r);
    r = -1;
  }
  void close_w() {
    if (w >= 0) ::close(w);
    w = -1;
  }
  std::string read_all() {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = ::read(r, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  std::string read_line() {
    std::string s;
    char c;
    while (::read(r, &c, 1) == 1 && c != '\n') s += c;
    return s;
  }
  void say(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(::write(w, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
};

// A shell that stays until its standard input, the pipe `in`, reaches its end.
std::unique_ptr<process> start_reader(const pipe_pair& in) {
  spawn_options o;
  o.stdin_fd = in.r;
  return process::spawn("/bin/sh", {"sh", "-c", "read line"}, o);
}

TEST(Process, OwnAndParentIds) {
  EXPECT_EQ(current_pid(), static_cast<process_id>(::getpid()));
  EXPECT_EQ(parent_pid(), static_cast<process_id>(::getppid()));
}

TEST(Process, ExitCodesAndSignals) {
  struct row {
    const char* script;
    int code;
  } rows[] = {{"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -TERM $$", 128 + SIGTERM}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.script);
    auto p = process::spawn("/bin/sh", {"sh", "-c", r.script});
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->is_child());
    EXPECT_EQ(p->wait(kLong), wait_object_0);
    EXPECT_TRUE(p->ended());
    int code = -1;
    EXPECT_TRUE(p->exit_code(&code));
    EXPECT_EQ(code, r.code);
    EXPECT_TRUE(p->exit_code(&code));  // asked again: the same answer
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(p->wait(0), wait_object_0);  // stays signalled
  }
}

TEST(Process, MissingProgramFailsWithEnoent) {
  int err = 0;
  EXPECT_EQ(process::spawn("/nonexistent/program", {}, {}, &err), nullptr);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(process::spawn("", {}, {}, &err), nullptr);
  EXPECT_EQ(err, ENOENT);
}

TEST(Process, EnvironmentFolderAndStdout) {
  ::setenv("PLAT_PROCESS_TEST_GONE", "still here", 1);
  pipe_pair out;
  spawn_options o;
  o.env_set = {"PLAT_PROCESS_TEST_FOO=foo value", "PATH=/usr/bin:/bin"};
  o.env_unset = {"PLAT_PROCESS_TEST_GONE"};
  o.working_dir = "/";
  o.stdout_fd = out.w;
  auto p = process::spawn(
      "/bin/sh",
      {"sh", "-c", "printf '%s|%s|%s' \"$PLAT_PROCESS_TEST_FOO\" \"$(pwd)\" "
                   "\"${PLAT_PROCESS_TEST_GONE-unset}\""},
      o);
  ASSERT_NE(p, nullptr);
  out.close_w();
  EXPECT_EQ(out.read_all(), "foo value|/|unset");
  EXPECT_EQ(p->wait(kLong), wait_object_0);
  ::unsetenv("PLAT_PROCESS_TEST_GONE");
}

TEST(Process, WaitTimesOutWhileRunningAndSignalEndsIt) {
  pipe_pair in;
  auto p = start_reader(in);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->wait(0), wait_timeout);
  EXPECT_EQ(p->wait(20), wait_timeout);
  int code = -1;
  EXPECT_FALSE(p->exit_code(&code));
  EXPECT_TRUE(p->send_signal(SIGKILL));
  EXPECT_EQ(p->wait(kLong), wait_object_0);
  EXPECT_TRUE(p->exit_code(&code));
  EXPECT_EQ(code, 128 + SIGKILL);
}

TEST(Process, WatchesAProcessThatIsNotOurs) {
  int err = 0;
  EXPECT_EQ(process::open(0, &err), nullptr);
  EXPECT_EQ(err, ESRCH);

  pipe_pair in;
  auto child = start_reader(in);
  ASSERT_NE(child, nullptr);
  auto watcher = process::open(child->id(), &err);
  ASSERT_NE(watcher, nullptr);
  EXPECT_FALSE(watcher->is_child());
  EXPECT_EQ(watcher->wait(0), wait_timeout);
  in.close_w();  // the shell's read ends
  EXPECT_EQ(watcher->wait(kLong), wait_object_0);
  int code = -1;
  EXPECT_FALSE(watcher->exit_code(&code));  // not ours to reap
  EXPECT_TRUE(child->exit_code(&code));
  EXPECT_EQ(code, 1);  // read at end of input fails

  // Reaped: the id no longer names a process.
  const process_id gone = child->id();
  child.reset();
  watcher.reset();
  EXPECT_EQ(process::open(gone, &err), nullptr);
  EXPECT_EQ(err, ESRCH);
}

// The child the read hook ends: between the opening of one of its /proc files and the read.
process* g_ending = nullptr;

void end_while_read(int32_t pid) {
  if (g_ending == nullptr || pid != static_cast<int32_t>(g_ending->id())) return;
  process* p = g_ending;
  g_ending = nullptr;
  p->send_signal(SIGKILL);
  p->wait(plat::sync::kInfinite);
  int code = 0;
  p->exit_code(&code);  // reaped: its open /proc files now answer every read with ESRCH
}

bool listed(int32_t pid, process_entry* found) {
  std::vector<process_entry> list;
  EXPECT_TRUE(enumerate(&list));
  for (const auto& e : list) {
    if (e.pid == pid) {
      *found = e;
      return true;
    }
  }
  return false;
}

TEST(ProcessQuery, ListsAChildWithItsParentAndFullName) {
  pipe_pair in;
  auto child = start_reader(in);
  ASSERT_NE(child, nullptr);
  const auto pid = static_cast<int32_t>(child->id());
  process_entry e;
  ASSERT_TRUE(listed(pid, &e));
  EXPECT_EQ(e.parent_pid, static_cast<int32_t>(current_pid()));
  EXPECT_EQ(executable_name(pid), e.exe_name);
  EXPECT_TRUE(executable_name_matches(e.exe_name, "sh") || executable_name_matches(e.exe_name, "dash"))
      << e.exe_name;
  EXPECT_EQ(parent_id(pid), static_cast<int32_t>(current_pid()));
  in.close_w();
  EXPECT_EQ(child->wait(kLong), wait_object_0);
}

// A child that has ended but is not collected yet (waiting on the handle does not reap) is
// still listed by id, but no longer runs.
TEST(ProcessQuery, AnEndedChildNotYetCollectedIsNotRunning) {
  pipe_pair in;
  auto child = start_reader(in);
  ASSERT_NE(child, nullptr);
  const auto pid = static_cast<int32_t>(child->id());
  EXPECT_TRUE(is_running(pid));
  in.close_w();
  ASSERT_EQ(child->wait(kLong), wait_object_0);
  EXPECT_NE(start_time(pid), 0u);
  EXPECT_FALSE(is_running(pid));
  for (int32_t none : {0, -1}) EXPECT_FALSE(is_running(none)) << none;
}

TEST(ProcessQuery, AProcessThatEndsWhileItIsReadIsGone) {
  const struct {
    const char* query;
    std::function<void(int32_t pid)> check;
  } rows[] = {
      {"enumerate", [](int32_t pid) {
         process_entry e;
         EXPECT_FALSE(listed(pid, &e));
       }},
      {"parent_id", [](int32_t pid) { EXPECT_EQ(parent_id(pid), 0); }},
  };
  set_proc_read_hook_for_testing(end_while_read);
  for (const auto& r : rows) {
    pipe_pair in;
    auto child = start_reader(in);
    ASSERT_NE(child, nullptr);
    g_ending = child.get();
    r.check(static_cast<int32_t>(child->id()));
    EXPECT_EQ(g_ending, nullptr) << r.query << ": the hook never met the child";
    g_ending = nullptr;
    int code = 0;
    EXPECT_TRUE(child->exit_code(&code)) << r.query;
    EXPECT_EQ(code, 128 + SIGKILL) << r.query;
  }
  set_proc_read_hook_for_testing(nullptr);
}

TEST(Process, InheritedDescriptorReachesTheChild) {
  auto ev = plat::sync::named_event::create("proc-inherit", false, false);
  ASSERT_NE(ev, nullptr);
  spawn_options o;
  o.inherit_fds = {ev->handle_fd()};
  auto p = process::spawn(PLAT_SYNC_PEER,
                          {"sync_peer", "waitfd", std::to_string(ev->handle_fd()),
                           std::to_string(kLong)},
                          o);
  ASSERT_NE(p, nullptr);
  ev->set();
  EXPECT_EQ(p->wait(kLong), wait_object_0);
  int code = -1;
  EXPECT_TRUE(p->exit_code(&code));
  EXPECT_EQ(code, 0);
  // Our own descriptor is still close-on-exec.
  EXPECT_TRUE(::fcntl(ev->handle_fd(), F_GETFD) & FD_CLOEXEC);
}

// A local event, a named event that another process created, and that process: the wait
// returns the lowest signalled index and takes only that signal.
TEST(Process, WaitOnLocalEventNamedEventOfAnotherProcessAndProcessHandle) {
  pipe_pair in, out;
  spawn_options o;
  o.stdin_fd = in.r;
  o.stdout_fd = out.w;
  auto peer = process::spawn(PLAT_SYNC_PEER, {"sync_peer", "hold", "three"}, o);
  ASSERT_NE(peer, nullptr);
  out.close_w();
  in.close_r();
  ASSERT_EQ(out.read_line(), "ready");
  auto named = plat::sync::named_event::open("three");
  ASSERT_NE(named, nullptr);
  plat::sync::event local(false, false);
  plat::sync::waitable* objs[3] = {&local, named.get(), peer.get()};

  EXPECT_EQ(plat::sync::wait_any(objs, 3, 0), wait_timeout);

  in.say("set");
  ASSERT_EQ(out.read_line(), "ok");
  local.set();
  EXPECT_EQ(plat::sync::wait_any(objs, 3, kLong), wait_object_0 + 0);
  EXPECT_EQ(plat::sync::wait_any(objs, 3, kLong), wait_object_0 + 1);  // still set
  EXPECT_EQ(plat::sync::wait_any(objs, 3, 0), wait_timeout);

  in.say("set");
  ASSERT_EQ(out.read_line(), "ok");
  in.close_w();  // the peer ends; its event lives on in our handle
  EXPECT_EQ(peer->wait(kLong), wait_object_0);
  EXPECT_EQ(plat::sync::wait_any(objs, 3, kLong), wait_object_0 + 1);
  EXPECT_EQ(plat::sync::wait_any(objs, 3, kLong), wait_object_0 + 2);
  EXPECT_EQ(plat::sync::wait_any(objs, 3, kLong), wait_object_0 + 2);  // not consumed
}

TEST(StopRequest, TerminationSignalBecomesAWaitableRequest) {
  plat::sync::waitable& stop = stop_request();
  EXPECT_EQ(&stop, &stop_request());
  EXPECT_EQ(plat::sync::wait_one(stop, 0), wait_timeout);
  EXPECT_EQ(stop_signal_number(), 0);
  ASSERT_EQ(::raise(SIGTERM), 0);  // handled: the test process goes on
  EXPECT_EQ(plat::sync::wait_one(stop, kLong), wait_object_0);
  EXPECT_EQ(plat::sync::wait_one(stop, 0), wait_object_0);  // stays signalled
  EXPECT_EQ(stop_signal_number(), SIGTERM);
}

TEST(ProcessCommandLine, SplitTable) {
  struct row {
    const wchar_t* line;
    std::vector<std::wstring> args;
  } rows[] = {
      {L"", {}},
      {L"   \t ", {}},
      {L"prog", {L"prog"}},
      {L"\"C:\\Program Files\\a.exe\" x", {L"C:\\Program Files\\a.exe", L"x"}},
      {L"C:\\dir\\\" x", {L"C:\\dir\\\"", L"x"}},  // the program keeps its backslashes
      {L"p a\tb   c", {L"p", L"a", L"b", L"c"}},
      {L"p \"a b\" c", {L"p", L"a b", L"c"}},
      {L"p a\\\\\"b c\" d", {L"p", L"a\\b c", L"d"}},   // 2n backslashes: n, quote toggles
      {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},          // 2n+1: n and a literal quote
      {L"p a\\\\b", {L"p", L"a\\\\b"}},                // no quote: kept
      {L"p \"a\"\"b\"", {L"p", L"a\"b"}},                   // "" inside quotes
      {L"p \"\"", {L"p", L""}},
      {L"p \"unclosed arg", {L"p", L"unclosed arg"}},
      {L"p --root=/x /upgrade 1.2", {L"p", L"--root=/x", L"/upgrade", L"1.2"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(&r - rows);
    EXPECT_EQ(split_command_line(r.line), r.args);
  }
}

TEST(ProcessCommandLine, QuotedArgumentsComeBack) {
  const std::vector<std::wstring> args = {
      L"", L"plain", L"two words", L"tab\there", L"quote\"in", L"\"", L"end\\", L"C:\\a b\\",
      L"x\\\"y", L"\\\\server\\share", L"--window.password=p w", L"\u00e9\u4e2d"};
  for (const std::wstring& a : args) {
    std::wstring q = quote_argument(a);
    std::vector<std::wstring> back = split_command_line(L"prog " + q);
    ASSERT_EQ(back.size(), 2u) << back.size();
    EXPECT_TRUE(back[1] == a);
  }
  EXPECT_EQ(quote_argument(L"plain"), L"plain");
  EXPECT_EQ(quote_argument(L"a b\\"), L"\"a b\\\\\"");
  EXPECT_EQ(join_command_line(L"C:\\P F\\i.exe", args),
            L"\"C:\\P F\\i.exe\" " + [&] {
              std::wstring s;
              for (size_t i = 0; i < args.size(); ++i) s += (i ? L" " : L"") + quote_argument(args[i]);
              return s;
            }());
  std::vector<std::wstring> whole = split_command_line(join_command_line(L"C:\\P F\\i.exe", args));
  ASSERT_EQ(whole.size(), args.size() + 1);
  EXPECT_EQ(whole[0], L"C:\\P F\\i.exe");
  for (size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(whole[i + 1] == args[i]) << i;
}

TEST(OpenUrl, TheAddressIsTheOpenersOneArgument) {
  tqn::test::recording_opener opener;
  const std::string url = "https://example.test/a b?x=1&y='2' $(id)";
  EXPECT_EQ(open_with_default_handler(url, kLong), 0);
  EXPECT_EQ(opener.arguments(), std::vector<std::string>{url});
}

TEST(OpenUrl, FailuresAnswerSeven) {
  tqn::test::recording_opener opener;
  opener.exit_with(3);
  EXPECT_EQ(open_with_default_handler("https://example.test/", kLong), 7);
  opener.exit_with(0);
  EXPECT_EQ(open_with_default_handler("", kLong), 7);
  EXPECT_EQ(open_with_default_handler("--help", kLong), 7);
  EXPECT_EQ(opener.arguments(), std::vector<std::string>{"https://example.test/"});
  tqn::test::env_pin missing("PLAT_URL_OPENER", "/nonexistent/opener");
  EXPECT_EQ(open_with_default_handler("https://example.test/", kLong), 7);
}

// An opener still running at the end of the wait counts as opened; it is reaped once it ends.
TEST(OpenUrl, AnOpenerThatStaysIsKeptAndReapedLater) {
  tqn::test::recording_opener opener;
  opener.hold();
  EXPECT_EQ(open_with_default_handler("https://example.test/stay", 0), 0);
  EXPECT_EQ(running_openers_for_testing(), 1u);
  opener.release();
  EXPECT_TRUE(tqn::test::wait_until([] { return running_openers_for_testing() == 0; }));
}

}  // namespace
}  // namespace plat::process
