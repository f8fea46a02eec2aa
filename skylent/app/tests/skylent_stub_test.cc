// The skylent program's process frame: start-up switches, ready event, exit event, parent
// watch, command lines that must not crash it, and the ways it ends. The program logs to the
// problem log in the test's private APPDATA, which the child inherits.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/rpc_impl.h"
#include "Common/skylent_wire.h"
#include "skylent/app/tests/callback_recorder.h"
#include "Common/tests/problem_log.h"
#include "platform/process/process_query.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace {

using plat::process::process;
using plat::process::spawn_options;
using plat::sync::named_event;
using plat::sync::wait_object_0;
using plat::sync::wait_timeout;

constexpr uint32_t kLong = 30000;

std::string problem_log_text() {
  return tqn::test::read_file(common_test::problem_file());
}

// The program, and its part of the problem log (what it appended since it started).
struct skylent {
  std::unique_ptr<process> proc;
  size_t log_start = 0;

  explicit skylent(const std::vector<std::string>& switches, spawn_options o = {}) {
    log_start = problem_log_text().size();
    std::vector<std::string> args{"skylent"};
    args.insert(args.end(), switches.begin(), switches.end());
    proc = process::spawn(SKYLENT_PROGRAM, args, o);
  }
  ~skylent() {
    if (proc && !proc->ended()) {
      proc->send_signal(SIGKILL);
      proc->wait(kLong);
    }
  }
  std::string log() const {
    const std::string all = problem_log_text();
    return all.size() > log_start ? all.substr(log_start) : std::string();
  }
  // Waits until the program logged a line ending in `line`.
  bool read_until(const std::string& line) {
    return tqn::test::wait_until([&] { return log().find("] " + line + "\r\n") != std::string::npos; }, 60);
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
  const std::string log = s.log();
  EXPECT_NE(log.find("rpc server is listening...: 1, 0, 0, skylent"), std::string::npos);
  EXPECT_NE(log.find("] publish on the host bus: 0\r\n"), std::string::npos) << "only --publish asks";
  EXPECT_NE(log.find("get close message."), std::string::npos);
  EXPECT_NE(log.find("] skylent exe quit: 0\r\n"), std::string::npos);
}

// Started without arguments (standalone): the RPC thread fails at once, the window stays, and
// closing it ends the program with the loop's result.
TEST(SkylentStub, StandaloneEndsWhenItsWindowCloses) {
  skylent s({});
  ASSERT_NE(s.proc, nullptr);
  ASSERT_TRUE(s.read_until("rpc thread end: 80004005"));
  plat::win::hwnd w = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    w = plat::win::find_window(L"SkylentMainWindow", L"air render");
    return w != 0;
  }, 60));
  EXPECT_EQ(s.proc->wait(0), wait_timeout);
  ASSERT_TRUE(plat::win::post_message(w, plat::win::WM_CLOSE, 0, 0));
  EXPECT_EQ(s.finish(), 0);
  EXPECT_TRUE(s.read_until("skylent exe quit: 0"));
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
             "-exitevent", std::to_string(ev.exit->handle_fd()), "--publish"},
            o);
  ASSERT_NE(s.proc, nullptr);
  EXPECT_EQ(ev.ready->wait(kLong), wait_object_0);
  ev.exit->set();
  EXPECT_EQ(s.finish(), 0);
  EXPECT_NE(s.log().find("] publish on the host bus: 1\r\n"), std::string::npos);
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
    // Without usable events the RPC thread gives up and the window stays until stopped.
    ASSERT_TRUE(s.read_until("rpc thread end: 80004005"));
    EXPECT_EQ(s.proc->wait(0), wait_timeout);
    ASSERT_TRUE(s.proc->send_signal(SIGINT));
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(s.read_until("skylent exe quit: 0"));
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

// The RPC server cannot start (its socket folder is taken by a file): ready is still set, and
// the program ends at once with the loop's result.
TEST(SkylentStub, RpcServerFailureSetsReadyThenEnds) {
  events ev;
  ASSERT_TRUE(ev.ready && ev.exit);
  const std::string runtime = tqn::test::tmp_path("broken-runtime");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_TRUE(tqn::test::write_file(runtime + "/tqn-rpc", "not a folder"));
  spawn_options o;
  o.env_set = {"XDG_RUNTIME_DIR=" + runtime};
  o.inherit_fds = {ev.ready->handle_fd(), ev.exit->handle_fd()};
  skylent s({"-event", std::to_string(ev.ready->handle_fd()), "-exitevent", std::to_string(ev.exit->handle_fd())},
            o);
  ASSERT_NE(s.proc, nullptr);
  EXPECT_EQ(ev.ready->wait(kLong), wait_object_0) << "ready whatever the start gave";
  EXPECT_EQ(s.finish(), 0);
  const std::string log = s.log();
  EXPECT_EQ(log.find("rpc server is listening...: 1, 0, "), std::string::npos) << log;
  EXPECT_NE(log.find("rpc server is listening...: 1, "), std::string::npos) << log;
  EXPECT_NE(log.find("get close message."), std::string::npos);
}

// The program against the crash reporter's stand-in library beside it: installed first, the log
// folder added, removed last.
TEST(SkylentStub, CrashReporterStandInHearsInstallAddAndUninstall) {
  events ev;
  ASSERT_TRUE(ev.ready && ev.exit);
  const std::string calls = tqn::test::tmp_path("qcr.calls");
  spawn_options o;
  o.env_set = {"QCRASHREPORT_LOG=" + calls};
  skylent s({"-evtname", "SkylentReady", "-exitevtname", "SkylentExit"}, o);
  ASSERT_NE(s.proc, nullptr);
  ASSERT_EQ(ev.ready->wait(kLong), wait_object_0);
  ev.exit->set();
  EXPECT_EQ(s.finish(), 0);
  const std::string text = tqn::test::read_file(calls);
  const size_t install = text.find("#7 size=100 priorities=3,2,1 flags=0x1807fff minidump=0xe1b75 app=Orvanet "
                                   "version=4.5.5375.1116 subject=Orvanet Video Meeting 0.9.2 Error Report "
                                   "url=null callback=null save_dir=");
  const size_t add = text.find("crAddFile2W ");
  const size_t uninstall = text.find("#9");
  ASSERT_NE(install, std::string::npos) << text;
  ASSERT_NE(add, std::string::npos) << text;
  ASSERT_NE(uninstall, std::string::npos) << text;
  EXPECT_LT(install, add);
  EXPECT_LT(add, uninstall) << "removed last";
  EXPECT_NE(text.find(" | skylent log file | 3"), std::string::npos) << text;
}

// The room application drives a real Skylent: create gives 769 with Skylent's pid, destroy 1;
// when the room's connection closes with an instance open, the rundown ends the program.
TEST(SkylentProcess, CreateDestroyAndRundownEndsIt) {
  events ev;
  ASSERT_TRUE(ev.ready && ev.exit);
  const std::string session = std::to_string(plat::process::session_id(0));
  rpc_impl callbacks;
  ASSERT_EQ(callbacks.start_server(&skylent_test::callback_server_spec(),
                                   plat::text::utf8_to_wide("dwxhostsink" + session + std::to_string(::getpid()))),
            0);
  skylent s({"-evtname", "SkylentReady", "-exitevtname", "SkylentExit", "-pid",
             std::to_string(::getpid())});
  ASSERT_NE(s.proc, nullptr);
  ASSERT_EQ(ev.ready->wait(kLong), wait_object_0);
  std::unique_ptr<plat::rpc::binding> b;
  ASSERT_EQ(plat::rpc::binding::compose("skylent" + session + std::to_string(s.proc->id()), &b), 0);
  namespace w = skylent_wire;
  plat::rpc::context_handle ctx;
  std::vector<plat::rpc::block> out;
  ASSERT_EQ(b->call(w::receiver_interface(), w::proc_create, &ctx, {w::encode_long(11)}, &out), 0);
  ASSERT_FALSE(ctx.is_null());
  {
    skylent_test::callback_log& room = skylent_test::callbacks();
    std::lock_guard<std::mutex> g(room.lock);
    ASSERT_EQ(room.messages.size(), 1u);
    EXPECT_EQ(room.messages[0].message, 769);
    EXPECT_EQ(room.messages[0].value, static_cast<int32_t>(s.proc->id()));
    EXPECT_EQ(room.messages[0].instance, 11);
  }
  out.clear();
  ASSERT_EQ(b->call(w::receiver_interface(), w::proc_destroy, &ctx, {w::encode_empty()}, &out), 0);
  uint8_t small = 0;
  ASSERT_FALSE(out.empty());
  ASSERT_TRUE(w::decode_small(out.back(), &small));
  EXPECT_EQ(small, 1);
  EXPECT_EQ(s.proc->wait(0), wait_timeout) << "an explicit destroy of the last instance ends nothing";

  ASSERT_EQ(b->call(w::receiver_interface(), w::proc_create, &ctx, {w::encode_long(12)}, &out), 0);
  ASSERT_FALSE(ctx.is_null());
  b.reset();  // the room's connection closes: rundown, then exit
  EXPECT_EQ(s.finish(), 0);
  EXPECT_TRUE(s.read_until("skylent exe quit: 0"));
  EXPECT_NE(s.log().find("rundown: "), std::string::npos);
  callbacks.stop();
  plat::rpc::stop_all_endpoints();
}

}  // namespace
