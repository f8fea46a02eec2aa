// The start-up switches of the skylent program: ready event, exit event, parent watch, and
// command lines that must not crash it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/sync/sync.h"

namespace {

using plat::process::process;
using plat::process::spawn_options;
using plat::sync::named_event;
using plat::sync::wait_object_0;
using plat::sync::wait_timeout;

constexpr uint32_t kLong = 30000;

// The program with its standard output on a pipe we read line by line.
struct skylent {
  std::unique_ptr<process> proc;
  int out = -1;

  explicit skylent(const std::vector<std::string>& switches, spawn_options o = {}) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    o.stdout_fd = p[1];
    std::vector<std::string> args{"skylent"};
    args.insert(args.end(), switches.begin(), switches.end());
    proc = process::spawn(SKYLENT_PROGRAM, args, o);
    ::close(p[1]);
    out = p[0];
  }
  ~skylent() {
    if (proc && !proc->ended()) {
      proc->send_signal(SIGKILL);
      proc->wait(kLong);
    }
    if (out >= 0) ::close(out);
  }
  // Reads lines until one equals `line`; false at the end of the output.
  bool read_until(const std::string& line) {
    std::string s;
    char c;
    while (::read(out, &c, 1) == 1) {
      if (c != '\n') {
        s += c;
        continue;
      }
      if (s == line) return true;
      s.clear();
    }
    return false;
  }
  // Waits for the end; the exit code, or -1.
  int finish() {
    if (proc->wait(kLong) != wait_object_0) return -1;
    int code = -1;
    return proc->exit_code(&code) ? code : -1;
  }
};

struct events {
  std::unique_ptr<named_event> ready = named_event::create("SkylentReady", false, false);
  std::unique_ptr<named_event> exit = named_event::create("SkylentExit", false, false);
};

TEST(SkylentStub, NamedEventsReadyThenExitEvent) {
  events ev;
  ASSERT_TRUE(ev.ready && ev.exit);
  skylent s({"-evtname", "Global\\SkylentReady", "-exitevtname", "Local\\SkylentExit"});
  ASSERT_NE(s.proc, nullptr);
  EXPECT_EQ(ev.ready->wait(kLong), wait_object_0);
  EXPECT_EQ(s.proc->wait(0), wait_timeout);  // still serving
  ev.exit->set();
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(ev.ready->wait(0), wait_timeout);  // set once only
}

TEST(SkylentStub, EndsWhenTheWatchedProcessEnds) {
  events ev;
  ASSERT_TRUE(ev.ready && ev.exit);
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  spawn_options po;
  po.stdin_fd = p[0];
  auto parent = process::spawn("/bin/sh", {"sh", "-c", "read line"}, po);
  ::close(p[0]);
  ASSERT_NE(parent, nullptr);

  skylent s({"-evtname", "SkylentReady", "-exitevtname", "SkylentExit", "-pid",
             std::to_string(parent->id())});
  ASSERT_NE(s.proc, nullptr);
  ASSERT_EQ(ev.ready->wait(kLong), wait_object_0);
  EXPECT_EQ(s.proc->wait(0), wait_timeout);
  ::close(p[1]);  // the parent's read ends, and so does the parent
  EXPECT_EQ(parent->wait(kLong), wait_object_0);
  EXPECT_TRUE(s.read_until("The parent process quits unexpectedly: 1"));
  EXPECT_EQ(s.finish(), 0);
}

TEST(SkylentStub, InheritedDescriptorsAndNameFallback) {
  events ev;
  ASSERT_TRUE(ev.ready && ev.exit);
  spawn_options o;
  o.inherit_fds = {ev.ready->handle_fd(), ev.exit->handle_fd()};
  // The name of the ready event does not exist: the descriptor is used instead.
  skylent s({"-evtname", "NoSuchEvent", "-event", std::to_string(ev.ready->handle_fd()),
             "-exitevent", std::to_string(ev.exit->handle_fd())},
            o);
  ASSERT_NE(s.proc, nullptr);
  EXPECT_EQ(ev.ready->wait(kLong), wait_object_0);
  ev.exit->set();
  EXPECT_EQ(s.finish(), 0);
}

TEST(SkylentStub, TerminationSignalEndsItCleanly) {
  events ev;
  ASSERT_TRUE(ev.ready && ev.exit);
  skylent s({"-evtname", "SkylentReady", "-exitevtname", "SkylentExit"});
  ASSERT_NE(s.proc, nullptr);
  ASSERT_EQ(ev.ready->wait(kLong), wait_object_0);
  ASSERT_TRUE(s.proc->send_signal(SIGTERM));
  EXPECT_EQ(s.finish(), 0);
}

// Command lines without usable events: the program keeps running (no crash) until SIGINT.
TEST(SkylentStub, BadCommandLinesNeverCrashIt) {
  events ev;
  ASSERT_TRUE(ev.ready && ev.exit);
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"-evtname"},
      {"-evtname", "SkylentReady"},  // no exit event
      {"-evtname", "SkylentReady", "-exitevtname"},
      {"-event", "abc", "-exitevent", "-7"},
      {"-event", "99999999999999999999999", "-exitevent", "1"},
      {"-event", "0", "-exitevent", "2"},
      {"-evtname", "../../etc/passwd", "-exitevtname", "a/b"},
      {"-evtname", std::string(5000, 'x'), "-exitevtname", ""},
      {"-EVTNAME", "SkylentReady", "-ExitEvtName", "SkylentExit"},  // case matters
      {"-pid", "-1", "-evtname", "SkylentReady"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row));
    skylent s(row);
    ASSERT_NE(s.proc, nullptr);
    ASSERT_TRUE(s.read_until("skylent running (Ctrl-C to stop)"));
    EXPECT_EQ(s.proc->wait(0), wait_timeout);
    ASSERT_TRUE(s.proc->send_signal(SIGINT));
    EXPECT_EQ(s.finish(), 0);
  }
  EXPECT_EQ(ev.ready->wait(0), wait_timeout);  // nobody claimed to be ready
}

TEST(SkylentStub, ParentAlreadyGoneWaitsOnTheExitEventAlone) {
  events ev;
  ASSERT_TRUE(ev.ready && ev.exit);
  auto gone = process::spawn("/bin/true", {});
  ASSERT_NE(gone, nullptr);
  ASSERT_EQ(gone->wait(kLong), wait_object_0);
  int code;
  ASSERT_TRUE(gone->exit_code(&code));  // reaped: the id names no process now
  skylent s({"-evtname", "SkylentReady", "-exitevtname", "SkylentExit", "-pid",
             std::to_string(gone->id())});
  ASSERT_NE(s.proc, nullptr);
  ASSERT_EQ(ev.ready->wait(kLong), wait_object_0);
  EXPECT_EQ(s.proc->wait(0), wait_timeout);
  ev.exit->set();
  EXPECT_EQ(s.finish(), 0);
}

}  // namespace
