/*
 * Runs the room as a child process with test modules, and checks its exit code and the text it
 * prints. Most cases go the same way: start the room with switches, wait for a line that shows the
 * wanted state, send SIGTERM, wait for the exit, then read the output file. Standard output and
 * errors share that file, so the order of lines in it stands for the order of start and shutdown
 * steps. The last case starts no room: it drives the message loop in this process on a fake clock.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "outside/jvt/message_loop.h"
#include "outside/room/module_host.h"
#include "outside/websvc/tests/script_peer.h"
#include "platform/clock/clock.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

using tqn::test::peer_t;

// Positions of the lines in the output, in the order given; -1 for a missing one.
std::vector<long> Positions(const std::string& out, const std::vector<std::string>& lines) {
  // Each search starts at the beginning of the output and matches substrings, so a position is
  // that of the first occurrence. A shortened line such as "module: notifyBeforeTerm(room)" also
  // matches the longer one ending in "on the UI thread".
  std::vector<long> at;
  for (const auto& l : lines) {
    const size_t p = out.find(l);
    at.push_back(p == std::string::npos ? -1 : static_cast<long>(p));
  }
  return at;
}

// Lines between the expected ones are allowed. An expected line must be given once: listed twice,
// it would get the same position twice and fail the strict comparison.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& lines) {
  const auto at = Positions(out, lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_GE(at[i], 0) << "missing: " << lines[i] << "\n" << out;
    // Neighbours are compared just when both were found, so a missing line is reported once as
    // missing and not again as out of order. With positions 10, -1, 40 there is one failure. When
    // nothing is missing, the neighbour checks together prove the whole order.
    if (i > 0 && at[i] >= 0 && at[i - 1] >= 0) {
      EXPECT_LT(at[i - 1], at[i]) << lines[i - 1] << " / " << lines[i] << "\n" << out;
    }
  }
}

// A room that was killed by a signal has no exit code and gives -1, so a crash during shutdown
// fails the tests that expect 0.
int ExitCode(const peer_t& p) {
  const int st = p.exit_status();
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(RoomHost, StartsTheModuleAndEndsInOrderOnSigterm) {
  const std::string out = tqn::test::tmp_path("room_sigterm.txt");
  peer_t room(ROOM_PROGRAM,
              {std::string("--parlane=") + ROOM_MODULE_OK, "--mpid=4242",
               "--url=dovena://example.test/join?confno=1", "--MultiJoinMeeting=true",
               "--qak=k1", "--room-test-extra=seven"},
              out, out);
  ASSERT_TRUE(room.started());
  // The first idle dispatch is the last start-up line in the list below. Stopping earlier could
  // cut off lines that the list requires.
  ASSERT_TRUE(room.wait_output("module: first idle dispatch"));
  ASSERT_TRUE(room.signal(SIGTERM));
  ASSERT_TRUE(room.wait_exit());
  EXPECT_EQ(ExitCode(room), 0);
  const std::string text = tqn::test::read_file(out);
  // One chain covers both halves of the run. The switches must arrive without their leading
  // dashes, including one made up for this test, and the web service must be detached before
  // TermModule, which comes before the unload.
  ExpectInOrder(text, {"module: InitModule", "room: module id: com.ruvevu.module.PTApp",
                       "room: outside module: com.Kestrin.module.WebService",
                       "room: outside module: com.ruvevu.module.media",
                       "room: outside module: roomnotification",
                       "room: class id ruvevu.class.IKVPTAppAPI -> null",
                       "room: class id ruvevu.class.IKVAppProvider -> interface",
                       "room: class id ruvevu.class.CLASS_ID_IKVIdleHandler -> interface",
                       "room: class id ruvevu.class.Unknown -> null",
                       "module: notifyAfterInit(room) on the UI thread",
                       "module: switch mpid=4242",
                       "module: switch url=dovena://example.test/join?confno=1",
                       "module: switch MultiJoinMeeting=true", "module: switch qak=k1",
                       "module: switch room-test-extra=seven", "module: web service found",
                       "module: crypto utility present", "room: ShowMainWindow(1, 0, 0)",
                       "room: com.Orva.app.mainboard.notifyAfterInit -> 1",
                       "module: first idle dispatch", "room: stop requested (signal 15)",
                       "module: notifyBeforeTerm(room) on the UI thread",
                       "module: web service detached: 1",
                       "room: com.Orva.app.mainboard.notifyBeforeTerm -> 1",
                       "module: TermModule", "room: TermModule -> 0",
                       "room: unloaded com.ruvevu.module.PTApp"});
}

// The module leaves a request pending, a download running and a web socket open; its detach
// before the unload ends all three: nothing reaches its objects afterwards (a call into the
// unloaded module would crash the room), no partial file takes the target's name.
TEST(RoomHost, DetachBeforeUnloadLeavesNothingRunningIntoTheModule) {
  websvc_test::script_peer http(WEBSVC_HTTP_PEER, "room_http", {});
  websvc_test::script_peer ws(WEBSVC_WS_PEER, "room_ws", {});
  ASSERT_NE(http.port(), 0);
  ASSERT_NE(ws.port(), 0);
  const std::string target = tqn::test::tmp_path("room_busy/held.bin");
  // The test writes a neighbour in the target's folder but not the target itself, so bytes found
  // in held.bin at the end would come from the room.
  tqn::test::write_file(tqn::test::tmp_path("room_busy/.keep"), "");
  const std::string out = tqn::test::tmp_path("room_busy.txt");
  peer_t room(ROOM_PROGRAM,
              {std::string("--parlane=") + ROOM_MODULE_OK,
               "--test-busy-download=http://127.0.0.1:" + std::to_string(http.port()) + "/hold/4000000",
               "--test-busy-target=" + target,
               "--test-busy-socket=ws://127.0.0.1:" + std::to_string(ws.port()) + "/"},
              out, out);
  ASSERT_TRUE(room.started());
  // Both waits are needed before the signal: they show that the download is moving and the socket
  // connect was reported, so the shutdown meets work in progress.
  ASSERT_TRUE(room.wait_output("module: busy download progressing"));
  ASSERT_TRUE(room.wait_output("module: busy socket connect 0"));
  ASSERT_TRUE(room.signal(SIGTERM));
  ASSERT_TRUE(room.wait_exit());
  // Go comes after the room has exited, so the peer gets this signal too late to influence the
  // shutdown being tested.
  http.Go();
  EXPECT_EQ(ExitCode(room), 0);
  const std::string text = tqn::test::read_file(out);
  ExpectInOrder(text, {"module: busy started 1 1", "module: notifyBeforeTerm(room)",
                       "module: busy request freed", "module: web service detached: 1",
                       "module: TermModule", "room: unloaded com.ruvevu.module.PTApp"});
  // These are the lines a late callback would leave behind. Their absence, together with exit code
  // 0, shows that the pending work ended without reporting a result to the module.
  EXPECT_EQ(text.find("busy request completed"), std::string::npos) << text;
  EXPECT_EQ(text.find("busy download result"), std::string::npos) << text;
  EXPECT_EQ(text.find("busy socket closed"), std::string::npos) << text;
  EXPECT_EQ(text.find("ERROR: AddressSanitizer"), std::string::npos) << text;
  EXPECT_FALSE(tqn::test::read_file(target).size() > 0);
}


// A scripted sign-in with a recognisable password and token: neither reaches the room's output
// or any file the room wrote (log files among them). The log lines themselves are checked in
// process (the web-service suite reads the memory log).
TEST(RoomHost, SignInSecretsReachNoLogFile) {
  const char* password = "Pw-RECOGNISABLE-0815";
  const char* token = "Tk-RECOGNISABLE-4711";
  // Both variables are set before the room starts, because a child process receives its
  // environment at start.
  tqn::test::env_pin p1("ROOM_TEST_PASSWORD", password);
  tqn::test::env_pin p2("ROOM_TEST_TOKEN", token);
  const std::string out = tqn::test::tmp_path("room_secrets.txt");
  peer_t room(ROOM_PROGRAM, {std::string("--parlane=") + ROOM_MODULE_OK}, out, out);
  ASSERT_TRUE(room.started());
  ASSERT_TRUE(room.wait_output("module: signed in 1 1"));
  ASSERT_TRUE(room.signal(SIGTERM));
  ASSERT_TRUE(room.wait_exit());
  EXPECT_EQ(ExitCode(room), 0);
  // The folders are read after the exit, when the room can write no more. A variable that is not
  // set is skipped, and the check on saw_output keeps the test from passing on a scan that found
  // nothing.
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* var : {"APPDATA", "TMPDIR", "XDG_RUNTIME_DIR"}) {
    if (const char* dir = std::getenv(var)) tqn::test::read_tree(dir, &files);
  }
  bool saw_output = false;
  for (const auto& [path, text] : files) {
    EXPECT_EQ(text.find(password), std::string::npos) << path;
    EXPECT_EQ(text.find(token), std::string::npos) << path;
    if (path.find("room_secrets.txt") != std::string::npos) saw_output = true;
  }
  // The scan looked where the room wrote (its output among the files).
  EXPECT_TRUE(saw_output);
}

// No signal is sent here: the module ends the main loop itself, and the same notify, TermModule
// and unload steps must follow. The missing "stop requested" line proves that the end did not come
// through the signal path.
TEST(RoomHost, AModuleThatQuitsEndsTheRoomTheSameWay) {
  const std::string out = tqn::test::tmp_path("room_quit.txt");
  peer_t room(ROOM_PROGRAM,
              {std::string("--parlane=") + ROOM_MODULE_OK, "--test-quit"}, out,
              out);
  ASSERT_TRUE(room.wait_exit());
  EXPECT_EQ(ExitCode(room), 0);
  const std::string text = tqn::test::read_file(out);
  ExpectInOrder(text, {"module: notifyAfterInit(room) on the UI thread", "module: quitting",
                       "room: main loop ended (0)", "module: notifyBeforeTerm(room)",
                       "room: TermModule -> 0", "room: unloaded com.ruvevu.module.PTApp"});
  EXPECT_EQ(text.find("stop requested"), std::string::npos);
}

// A load that fails must give a non-zero exit code and a message naming the reason, and must stop
// before the module is told that start-up is done.
TEST(RoomHost, BrokenModulesEndTheRoomWithAMessage) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"null InitModule", {std::string("--parlane=") + ROOM_MODULE_NULL_INIT},
       "InitModule answered no module"},
      {"no TermModule", {std::string("--parlane=") + ROOM_MODULE_NO_TERM},
       "the module has no TermModule export"},
      {"relative path", {"--parlane=libroom_test_module_ok.so"}, "absolute path"},
      {"missing file", {"--parlane=/nonexistent/libparlane.so"}, "cannot load"},
      {"no switch", {"--mpid=1"}, "usage: room --parlane"},
  };
  // The case name goes into both the trace and the output file's name, so a failure names its case
  // and no case reads another's output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = tqn::test::tmp_path(std::string("room_broken_") + c.name + ".txt");
    peer_t room(ROOM_PROGRAM, c.args, out, out);
    ASSERT_TRUE(room.wait_exit());
    EXPECT_NE(ExitCode(room), 0);
    const std::string text = tqn::test::read_file(out);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(text.find("notifyAfterInit"), std::string::npos) << text;
  }
}

// The module's 100-ms timer runs the idle dispatch once per 100-ms step of the clock.
TEST(RoomHost, TheIdleTimerDispatchesOncePerStep) {
  // The fake clock is set up before the timer, so the 100 ms are measured on it and the test does
  // not depend on real time.
  plat::clock::fake_clock clock;
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  // The overrides are fixed answers that make the class complete. What the test uses is the
  // inherited idle list: the timer calls DispatchIdleMessage, which reaches OnIdle and raises the
  // count.
  struct app_t : Jvt::CKVAppProxy {
    int UICommandReceived(int) override { return 1; }
    int HandleWebActionURL(const wchar_t*) override { return 0; }
    int InitWebDomain(const wchar_t*) override { return 0; }
    int InitNOSServer(const wchar_t*, const wchar_t*, uint32_t) override { return 0; }
    int InitIPCWindowsClass(const wchar_t*) override { return 0; }
  } app;
  struct idle_t : Jvt::IKVIdleHandler {
    int OnIdle() override { return ++count; }
    int count = 0;
  } idle;
  struct timer_t : Jvt::CTimer {
    explicit timer_t(app_t* a) : app(a) {}
    void OnTimer() override { app->DispatchIdleMessage(); }
    app_t* app;
  } timer(&app);
  ASSERT_TRUE(app.AddIdleHandle(&idle));
  ASSERT_TRUE(timer.Set(100));
  // A loop pass with no time gone by must not dispatch: setting the timer does not fire it at
  // once.
  loop->RunOnce(0);
  EXPECT_EQ(idle.count, 0);
  // Each step checks both sides of the deadline. In step 3 the clock goes from 200 to 299 ms and
  // the count stays 2; at 300 ms it becomes 3, and the second loop pass at the same time must
  // leave it at 3.
  for (int step = 1; step <= 5; ++step) {
    clock.advance_ms(99);
    loop->RunOnce(0);
    EXPECT_EQ(idle.count, step - 1);
    clock.advance_ms(1);
    loop->RunOnce(0);
    loop->RunOnce(0);
    EXPECT_EQ(idle.count, step);
  }
  // The timer is stopped while the objects it points to still exist, since the loop was not
  // created by this test.
  timer.Kill();
}

}  // namespace
