// libparlane.so in the room program: it loads, starts, registers its sink and runs; a stop
// request ends it in order; a job process ends by itself. Also the two registered window
// messages against another process's registration.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppConstants.h"
#include "kestrinptappmodule/PTApp/OrvaRoomMonitor.h"
#include "kestrinptappmodule/tests/meetproc_driver.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "tools/testing/win_peer.h"

namespace {

using tqn::test::peer_t;

void ExpectInOrder(const std::string& out, const std::vector<std::string>& lines) {
  size_t from = 0;
  for (const auto& l : lines) {
    const size_t at = out.find(l, from);
    ASSERT_NE(at, std::string::npos) << "missing (in order): " << l << "\n" << out;
    from = at + l.size();
  }
}

void ExpectClean(const std::string& out) {
  EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
  EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
  EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
}

int ExitCode(const peer_t& p) {
  const int st = p.exit_status();
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(ParlaneRoom, RunsUntilStoppedAndEndsInOrder) {
  const std::string out = tqn::test::tmp_path("parlane_room.txt");
  peer_t room(ROOM_PROGRAM, {std::string("--parlane=") + PARLANE_LIBRARY}, out, out);
  ASSERT_TRUE(room.started());
  ASSERT_TRUE(room.wait_output("room: com.Orva.app.mainboard.notifyAfterInit -> 0"));
  ASSERT_TRUE(room.signal(SIGTERM));
  ASSERT_TRUE(room.wait_exit());
  EXPECT_EQ(ExitCode(room), 0);
  const std::string text = room.output();
  ExpectInOrder(text, {"room: InitModule -> client",
                       "room: module id: com.ruvevu.module.PTApp",
                       "room: class id ruvevu.class.IKVPTAppAPI -> interface",
                       "room: sink registered: 1",
                       "room: class id ruvevu.class.IKVAppProvider -> interface",
                       "room: class id ruvevu.class.CLASS_ID_IKVIdleHandler -> interface",
                       "room: class id ruvevu.class.Unknown -> null",
                       "room: ShowMainWindow(0, 2, 0)",
                       "room: sink OnAppEvent(83, 0)",
                       "room: com.Orva.app.mainboard.notifyAfterInit -> 0",
                       "room: stop requested (signal 15)",
                       "room: main loop ended (0)",
                       "room: ShowMainWindow(1, 0, 0)",
                       "room: com.Orva.app.mainboard.notifyBeforeTerm -> 0",
                       "room: TermModule -> 0",
                       "room: unloaded com.ruvevu.module.PTApp"});
  ExpectClean(text);
}

// The telephone's SIP helper is not part of this build: the room says in one line that calling
// is unavailable unless the settings name a helper program it can run.
TEST(ParlaneRoom, SaysOnceWhenTelephoneCallingIsUnavailable) {
  const std::string notRunnable = tqn::test::tmp_path("sip-helper-not-runnable");
  ASSERT_TRUE(tqn::test::write_file(notRunnable, "not a program"));
  const struct {
    std::string program;
    std::string line;  // empty: no telephone line at all
  } rows[] = {
      {"", "room: telephone: calling is unavailable: no SIP helper program is configured"},
      {notRunnable, "room: telephone: calling is unavailable: the SIP helper program " + notRunnable +
                        " cannot be run"},
      {"/bin/true", ""},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.program);
    Jvt::IAppContext* context = Jvt::GetAppContext();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->WriteString(L"sip.helper.program", plat::text::utf8_to_wide(r.program).c_str(),
                                     L"OrvaTelephone"));
    const std::string out = tqn::test::tmp_path("parlane_room_phone_" + std::to_string(++n) + ".txt");
    peer_t room(ROOM_PROGRAM, {std::string("--parlane=") + PARLANE_LIBRARY}, out, out);
    ASSERT_TRUE(room.started());
    ASSERT_TRUE(room.wait_output("room: com.Orva.app.mainboard.notifyAfterInit -> 0"));
    ASSERT_TRUE(room.signal(SIGTERM));
    ASSERT_TRUE(room.wait_exit());
    const std::string text = room.output();
    const size_t at = text.find("room: telephone:");
    if (r.line.empty()) {
      EXPECT_EQ(at, std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(r.line), std::string::npos) << text;
      EXPECT_EQ(text.find("room: telephone:", at + 1), std::string::npos) << text;
    }
  }
  Jvt::GetAppContext()->WriteString(L"sip.helper.program", L"", L"OrvaTelephone");
}

TEST(ParlaneRoom, JobProcessesEndByThemselves) {
  for (const char* action :
       {"updateInstallOption", "DecryptLogs", "installDesktopShortcut"}) {
    SCOPED_TRACE(action);
    const std::string out = tqn::test::tmp_path(std::string("parlane_job_") + action + ".txt");
    peer_t room(ROOM_PROGRAM,
                {std::string("--parlane=") + PARLANE_LIBRARY, std::string("--action=") + action},
                out, out);
    ASSERT_TRUE(room.started());
    ASSERT_TRUE(room.wait_exit());
    EXPECT_EQ(ExitCode(room), 0);
    const std::string text = room.output();
    ExpectInOrder(text, {"room: com.Orva.app.mainboard.notifyAfterInit -> 0",
                         "room: main loop ended (0)",
                         "room: com.Orva.app.mainboard.notifyBeforeTerm -> 0",
                         "room: TermModule -> 0", "room: unloaded com.ruvevu.module.PTApp"});
    // A job never shows the room's window and starts nothing else.
    EXPECT_EQ(text.find("ShowMainWindow"), std::string::npos) << text;
    EXPECT_EQ(text.find("stop requested"), std::string::npos) << text;
    ExpectClean(text);
  }
}

// The monitor job runs the room-application monitor: the job lasts until the monitor is told
// to stop through its window (as a second monitor job or the room application would).
TEST(ParlaneRoom, MonitorJobRunsUntilTheMonitorIsStopped) {
  const std::string out = tqn::test::tmp_path("parlane_job_monitor.txt");
  peer_t room(ROOM_PROGRAM,
              {std::string("--parlane=") + PARLANE_LIBRARY, "--action=MonitorAndRecoverRooms"},
              out, out);
  ASSERT_TRUE(room.started());
  tqn::test::win_peer peer(WINPEER, {});
  const std::string window = std::string("class:") + room_monitor::kMonitorMutexName +
                             room_monitor::kWindowSuffix;
  const std::string stop = std::to_string(KVPT_WM_STOPMONITOR());
  // Posting fails until the monitor's window exists.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    peer.cmd("post " + window + " " + stop + " 0 0");
    return peer.next("posted ") == "posted 1 0";
  }));
  ASSERT_TRUE(room.wait_exit());
  EXPECT_EQ(ExitCode(room), 0);
  const std::string text = room.output();
  ExpectInOrder(text, {"room: com.Orva.app.mainboard.notifyAfterInit -> 0",
                       "room: main loop ended (0)", "room: TermModule -> 0"});
  EXPECT_EQ(text.find("ShowMainWindow"), std::string::npos) << text;
  ExpectClean(text);
}

// After an update the room application is started with the saved action's identifier, as the
// installer starts it: the new process takes the saved join out of the store and carries it out
// (the record is gone, the meeting process it starts reports the saved number), then clears
// the store.
TEST(ParlaneRoom, StartedWithAnActionIdCarriesTheSavedJoinOut) {
  Jvt::IOrvaClientActionData* store = Jvt::GetOrvaClientActionData();
  ASSERT_NE(store, nullptr);
  store->DeleteAllActions();
  Jvt::ClientActionRecord join;
  join.type = 5;
  join.param1 = L"4242424242";
  join.param2 = L"pw";
  join.createTime = plat::clock::real_time_us() / 1000000;
  const int32_t id = store->AddAction(join);
  ASSERT_GT(id, 0);
  Jvt::ClientActionRecord other;
  other.type = 2;
  other.param1 = L"dovena://h/start?confno=1";
  other.createTime = join.createTime - 700;  // too old: dropped at start-up
  ASSERT_GT(store->AddAction(other), id);
  outside::jvt::testing::close_main_store();

  // The module starts meetproc from its folder; every meetproc it starts reports here.
  conf_test::MeetProcDriver meetprocs{conf_test::MeetProcDriver::ListenOnly{}};
  tqn::test::env_pin control("MEETPROC_CONTROL", meetprocs.ControlPath().c_str());
  const std::string out = tqn::test::tmp_path("parlane_actionid.txt");
  peer_t room(ROOM_PROGRAM,
              {std::string("--parlane=") + PARLANE_LIBRARY, "--actionid=" + std::to_string(id)},
              out, out);
  ASSERT_TRUE(room.started());
  control.restore();
  ASSERT_TRUE(room.wait_output("room: com.Orva.app.mainboard.notifyAfterInit -> 0"));

  // The join's meeting process (a preloaded one may come first) is sent its launch parameters
  // and reports the number it was told to join.
  std::vector<std::unique_ptr<conf_test::MeetProcDriver>> started;
  conf_test::MeetProcDriver* joining = nullptr;
  while (joining == nullptr) {
    started.push_back(meetprocs.AcceptNext());
    ASSERT_NE(started.back(), nullptr) << room.output();
    ASSERT_TRUE(started.back()->WaitLine("ready")) << started.back()->Dump();
    if (started.back()->Count("switch\taction\tjoin") == 1) joining = started.back().get();
  }
  ASSERT_TRUE(joining->WaitLine("connected")) << joining->Dump();
  ASSERT_TRUE(joining->Cmd("send\tNotifyConfStart\t1\tmeetproc\t"));
  ASSERT_TRUE(joining->WaitLine("lcp-end")) << joining->Dump() << room.output();
  const std::vector<std::string> items = joining->With("lcp-item\t");
  ASSERT_EQ(items.size(), 1u) << joining->Dump();
  EXPECT_NE(items.front().find("\t4242424242\t"), std::string::npos) << items.front();

  started.clear();  // the meeting processes end first, then the room
  ASSERT_TRUE(room.signal(SIGTERM));
  ASSERT_TRUE(room.wait_exit());
  EXPECT_EQ(ExitCode(room), 0);
  std::vector<Jvt::ClientActionRecord> left;
  ASSERT_TRUE(Jvt::GetOrvaClientActionData()->QueryAllActions(&left));
  EXPECT_TRUE(left.empty());
  ExpectClean(room.output());
}

// The room registers the auto-upgrade module beside the loaded module: the update manager finds
// it at start-up, registers its sink and has it erase the working folder an earlier update left
// recorded. The module erases only inside its own folder: a recorded folder elsewhere stays,
// and so does its record, for the next start.
TEST(ParlaneRoom, UpdateManagerFindsTheAutoUpgradeModule) {
  const std::string root = plat::paths::join(plat::paths::app_data_root(), "Larkel", "AutoUpgrade");
  struct Case {
    const char* name;
    std::string dir;
    bool erased;
  };
  const Case cases[] = {
      {"inside", plat::paths::join(root, "work-9.8.7.6"), true},
      {"outside", tqn::test::tmp_path("room_upgrade_elsewhere"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(plat::paths::create_directory_chain(c.dir, 0700));
    ASSERT_TRUE(tqn::test::write_file(plat::paths::join(c.dir, "package.exe"), "MZ"));
    Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
    ASSERT_NE(props, nullptr);
    const Jvt::CStringW wdir = plat::text::utf8_to_wide(c.dir).c_str();
    props->SetStringValue(L"WorkingDir", wdir.GetString(), L"Update", 0);
    outside::jvt::testing::close_main_store();

    const std::string out = tqn::test::tmp_path(std::string("parlane_upgrade_") + c.name + ".txt");
    peer_t room(ROOM_PROGRAM, {std::string("--parlane=") + PARLANE_LIBRARY}, out, out);
    ASSERT_TRUE(room.started());
    ASSERT_TRUE(room.wait_output("room: com.Orva.app.mainboard.notifyAfterInit -> 0"));
    ASSERT_TRUE(room.signal(SIGTERM));
    ASSERT_TRUE(room.wait_exit());
    EXPECT_EQ(ExitCode(room), 0);
    const std::string text = room.output();
    ExpectInOrder(text, {"room: outside module: com.ruvevu.module.AutoUpgrade",
                         "room: autoupgrade RegisterSink(1)",
                         "room: autoupgrade EraseWorkingDir(" + c.dir + ")",
                         "room: com.Orva.app.mainboard.notifyAfterInit -> 0",
                         "room: unloaded com.ruvevu.module.PTApp"});
    ExpectClean(text);
    EXPECT_EQ(plat::paths::dir_exists(c.dir), !c.erased);
    Jvt::CStringW left;
    const bool has = Jvt::GetOrvaAppPropData()->GetStringValue(L"WorkingDir", &left, L"Update") != 0 &&
                     !left.IsEmpty();
    EXPECT_EQ(has, !c.erased);
    Jvt::GetOrvaAppPropData()->SetStringValue(L"WorkingDir", L"", L"Update", 0);
  }
}

TEST(ParlaneRoom, CrashDumpJobRunsUntilItIsEnded) {
  const std::string out = tqn::test::tmp_path("parlane_crashdump.txt");
  peer_t room(ROOM_PROGRAM, {std::string("--parlane=") + PARLANE_LIBRARY, "--action=uploadCrashDump"},
              out, out);
  ASSERT_TRUE(room.wait_output("room: com.Orva.app.mainboard.notifyAfterInit -> 0"));
  ASSERT_TRUE(room.signal(SIGTERM));
  ASSERT_TRUE(room.wait_exit());
  EXPECT_EQ(ExitCode(room), 0);
  ExpectInOrder(room.output(), {"room: stop requested (signal 15)", "room: main loop ended (0)",
                                "room: TermModule -> 0"});
  ExpectClean(room.output());
}

TEST(ParlaneWindowMessages, IdsEqualAnotherProcessRegistration) {
  tqn::test::win_peer peer(WINPEER, {});
  const std::string stop = plat::text::wide_to_utf8(kvpt_const::kStopMonitorMessageName);
  const std::string active = plat::text::wide_to_utf8(kvpt_const::kMonitorActiveNotifyMessageName);
  peer.cmd("register " + stop);
  peer.cmd("register " + active);
  const uint32_t stop_id = KVPT_WM_STOPMONITOR();
  const uint32_t active_id = KVPT_WM_MONITOR_ACTIVE_NOTIFY();
  EXPECT_GE(stop_id, 0xC000u);
  EXPECT_NE(stop_id, active_id);
  EXPECT_EQ(peer.next("registered " + stop), "registered " + stop + " " + std::to_string(stop_id));
  EXPECT_EQ(peer.next("registered " + active),
            "registered " + active + " " + std::to_string(active_id));
}

}  // namespace
