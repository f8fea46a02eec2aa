// Supervision of real meetproc processes by the conference-instance manager on the fake clock:
// a meeting that crashes a third time in a row, the reconnects the meeting's statuses 17-21 and
// 60 ask for, silent (hung) processes, and a media request that waits for the preloaded process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/tests/conf_mgr_test_support.h"
#include "kestrinptappmodule/tests/meetproc_driver.h"
#include "outside/jvt/ipc_channel.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace {

using conf_test::MeetProcDriver;
using conf_test::U8;
using ConfMgrSupervisionTest = conf_test::ConfMgrFixture;

}  // namespace


// A crashed meeting is recovered twice; the third crash in a row stays down, the count starts
// again, and the next meeting's crash is recovered again.
TEST_F(ConfMgrSupervisionTest, ThirdCrashInARowIsNotRecovered) {
  sink_.preloadBlocked = 1;  // no preloaded process in between
  MeetProcDriver* p = JoinInMeeting(mgr_, "mid-3", 333);
  ASSERT_NE(p, nullptr) << Dump();
  tqn::test::log_capture capture;
  for (uint32_t crash = 1; crash <= 3; ++crash) {
    SCOPED_TRACE("crash " + std::to_string(crash));
    // A recovered process counts as crashed only once it ran a minute.
    clock_.advance_ms(61000);
    ASSERT_TRUE(p->Cmd("crash"));
    ASSERT_TRUE(p->guard().wait_exit());
    const size_t before = Count("OnConfRecoveryStart");
    ASSERT_TRUE(tqn::test::wait_until(
        [&] {
          Tick(mgr_, 600);
          return Count("OnConfRecoveryStart") > before;
        },
        MeetProcDriver::kHang))
        << Dump();
    if (crash == 3) break;
    EXPECT_EQ(mgr_.RecoveryCountForTesting(), crash);
    ASSERT_EQ(types_.size(), 1u + crash);
    EXPECT_EQ(types_.back(), 6);
    ASSERT_NE(mgr_.RecoveryInstanceForTesting(), nullptr);
    p = EnterMeeting(mgr_, "mid-3", 333);
    ASSERT_NE(p, nullptr) << Dump();
    EXPECT_EQ(Count("OnConfRecoveryResult(1)"), crash);
    EXPECT_EQ(mgr_.RecoveryInstanceForTesting(), nullptr);
  }
  EXPECT_EQ(types_, (std::vector<int32_t>{2, 6, 6})) << Dump();
  EXPECT_EQ(Count("OnConfRecoveryStart(mid-3,2)"), 3u);
  EXPECT_EQ(Count("QueryConfRecoveryAllowed"), 3u);
  EXPECT_EQ(mgr_.RecoveryCountForTesting(), 0u);  // counting starts again
  EXPECT_TRUE(mgr_.InstancesForTesting().empty());
  EXPECT_EQ(sink_.paramsReleased, 1);  // the meeting's parameters, given up
  Tick(mgr_, 600);
  EXPECT_EQ(mgr_.GetCallStatus(), 0);
  EXPECT_EQ(Count("NotifyCallStatusChange(0)"), 1u) << Dump();
  // The meeting gone without a word from it: the periodic state computation told the change.
  EXPECT_GE(capture.count("WARNING", "There is a conference state dis-match"), 1u);

  // A new meeting: its crash is recovered again.
  p = JoinInMeeting(mgr_, "mid-4", 444);
  ASSERT_NE(p, nullptr) << Dump();
  ASSERT_TRUE(p->Cmd("crash"));
  ASSERT_TRUE(p->guard().wait_exit());
  ASSERT_TRUE(tqn::test::wait_until(
      [&] {
        Tick(mgr_, 600);
        return Count("OnConfRecoveryStart(mid-4,2)") > 0;
      },
      MeetProcDriver::kHang));
  EXPECT_EQ(types_.back(), 6);
  EXPECT_EQ(mgr_.RecoveryCountForTesting(), 1u);
  UninitOnFakeClock(mgr_);
}

// Status 21 of a joined meeting without a reason: a reconnect job that starts once its delay
// passed. A reason (statuses 17-20 and 60) or a start: relaunched at the next check, with the
// reason's launch type (the first reason in 17, 18, 19, 20 order) and, for 60, elevated. The
// relaunched process reaching the meeting ends the reconnect with 1; the old process is left.
TEST_F(ConfMgrSupervisionTest, ReconnectsFromMeetingStatuses) {
  struct Case {
    const char* name;
    bool start;
    std::vector<int> statuses;  // before 21
    int32_t type;
    bool delayed;
    int32_t elevate;
  };
  const Case cases[] = {
      {"21 alone", false, {}, 5, true, 0},   {"17", false, {17}, 7, false, 0},
      {"18", false, {18}, 8, false, 0},      {"19", false, {19}, 10, false, 0},
      {"20", false, {20}, 11, false, 0},     {"20 then 18", false, {20, 18}, 8, false, 0},
      {"60", false, {60}, 5, false, 1},      {"started here", true, {}, 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    conf_test::MgrSink sink(&log);
    sink.preloadBlocked = 1;
    CTQNConfInstanceMgrImpl mgr;
    Attach(mgr, sink);
    mgr.SetRandomForTesting([] { return 10000; });  // a delay of 1,500 ms
    types_.clear();
    elevations_.clear();
    MeetProcDriver* p = nullptr;
    if (c.start) {
      int32_t error = 0;
      ASSERT_EQ(mgr.StartMeeting(&error, nullptr, 1, 77, 1, nullptr, nullptr), 1);
      p = EnterMeeting(mgr, "mid-r", 77);
    } else {
      p = JoinInMeeting(mgr, "mid-r", 77);
    }
    ASSERT_NE(p, nullptr) << Dump(log);
    for (int status : c.statuses) ASSERT_TRUE(p->Cmd("status\t" + std::to_string(status)));
    ASSERT_TRUE(p->Cmd("status\t21"));
    ASSERT_TRUE(PumpUntil(mgr, [&] { return mgr.GetCallStatus() == 1; })) << Dump(log);
    Tick(mgr, 600);
    EXPECT_EQ(Count(log, "OnConfReconnectStart"), 1u) << Dump(log);
    if (c.delayed) {
      ASSERT_EQ(types_.size(), 1u);
      ASSERT_NE(mgr.ReconnectJobForTesting(), nullptr);
      EXPECT_EQ(mgr.ReconnectJobForTesting()->delayMs, 1500u);
      EXPECT_EQ(mgr.ComputeConfState(), 1);
      Tick(mgr, 1000);
      EXPECT_EQ(types_.size(), 1u);
      Tick(mgr, 500);  // the first periodic run at or after the delay
    }
    EXPECT_EQ(mgr.ReconnectJobForTesting(), nullptr);
    ASSERT_EQ(types_.size(), 2u) << Dump(log);
    EXPECT_EQ(types_[1], c.type);
    EXPECT_EQ(elevations_[1], c.elevate);
    ASSERT_NE(mgr.ReconnectInstanceForTesting(), nullptr);
    EXPECT_EQ(mgr.InstancesForTesting().size(), 1u);
    ASSERT_NE(EnterMeeting(mgr, "mid-r", 77), nullptr) << Dump(log);
    EXPECT_EQ(Count(log, "OnConfReconnectResult(1)"), 1u) << Dump(log);
    EXPECT_EQ(mgr.ReconnectInstanceForTesting(), nullptr);
    UninitOnFakeClock(mgr);
  }
}

// A process that stops talking (after four silent 10 s windows; one that never spoke after
// 30 s) is reported to the application with 3 while a meeting is joining or on, else with the check's own code (4 for a
// process that was given a meeting and never acknowledged, 0 for an idle preloaded one, which
// also counts as a failed preload). Nothing is recovered or relaunched.
TEST_F(ConfMgrSupervisionTest, SilentProcessIsReported) {
  enum Setup { kJoined, kInMeeting, kPreloaded, kStartedUnacknowledged };
  struct Case {
    const char* name;
    Setup setup;
    const char* report;
    uint32_t preloadFailures;
  };
  const Case cases[] = {
      {"joining, never a word", kJoined, "OnConfInstanceDeadlocked(3,1)", 0},
      {"in a meeting", kInMeeting, "OnConfInstanceDeadlocked(3,1)", 0},
      {"idle preloaded", kPreloaded, "OnConfInstanceDeadlocked(0,1)", 1},
      {"given a start, no acknowledgement", kStartedUnacknowledged, "OnConfInstanceDeadlocked(4,1)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    conf_test::MgrSink sink(&log);
    sink.preloadBlocked = c.setup == kPreloaded || c.setup == kStartedUnacknowledged ? 0 : 1;
    CTQNConfInstanceMgrImpl mgr;
    Attach(mgr, sink);
    types_.clear();
    MeetProcDriver* p = nullptr;
    if (c.setup == kJoined) {
      VideoCallJoinParam join(2, 0, 0);
      int32_t error = 0;
      ASSERT_EQ(mgr.LaunchConfAppToJoinMeeting(nullptr, join, &error), 1);
      p = procs_.back().get();
      ASSERT_TRUE(p->WaitLine("connected")) << p->Dump();
    } else if (c.setup == kInMeeting) {
      p = JoinInMeeting(mgr, "mid-s", 88);
    } else {
      Tick(mgr, 5000);  // the preloaded process
      ASSERT_EQ(types_, std::vector<int32_t>{12});
      p = procs_.back().get();
      ASSERT_TRUE(p->WaitLine("connected")) << p->Dump();
      // One word from it: silence is counted from the last message.
      ASSERT_TRUE(p->Cmd("send\tNotifyConfStart\t1\tmeetproc\t"));
      ASSERT_TRUE(PumpUntil(mgr, [&] { return Count(log, "OnDataProtectorPasswordSent") > 0; }))
          << Dump(log);
      sink.preloadBlocked = 1;
    }
    ASSERT_NE(p, nullptr) << Dump(log);
    ASSERT_TRUE(p->Cmd("silent"));
    ASSERT_TRUE(p->WaitLine("ok\tsilent"));
    if (c.setup == kStartedUnacknowledged) {
      int32_t error = 0;
      ASSERT_EQ(mgr.StartMeeting(&error, nullptr, 1, 99, 1, nullptr, nullptr), 1);
      EXPECT_EQ(types_.size(), 1u);  // the preloaded process took it
      EXPECT_EQ(mgr.GetCallStatus(), 0);
      Tick(mgr, 30000);
    } else if (c.setup == kJoined) {
      // A started process that never says a word: the check gives it 30 s.
      Tick(mgr, 29000);
      EXPECT_EQ(Count(log, "OnConfInstanceDeadlocked"), 0u);
      Tick(mgr, 1000);
    } else {
      for (int window = 0; window < 4; ++window) {
        Tick(mgr, 10000);
        EXPECT_EQ(Count(log, "OnConfInstanceDeadlocked"), 0u) << window;
      }
      Tick(mgr, 10000);
    }
    EXPECT_EQ(Count(log, c.report), 1u) << Dump(log);
    EXPECT_EQ(Count(log, "OnConfInstanceDeadlocked"), 1u);
    EXPECT_EQ(mgr.PreloadFailuresForTesting(), c.preloadFailures);
    EXPECT_EQ(Count(log, "OnConfRecoveryStart"), 0u);
    EXPECT_EQ(Count(log, "OnConfReconnectStart"), 0u);
    EXPECT_EQ(mgr.InstancesForTesting().size(), 1u);  // the application ends it
    EXPECT_TRUE(p->guard().running());
    if (c.setup == kPreloaded) {
      // The hung preloaded process refuses a meeting: 4, and nothing else is started.
      VideoCallJoinParam join(2, 0, 0);
      int32_t error = 0;
      EXPECT_EQ(mgr.LaunchConfAppToJoinMeeting(nullptr, join, &error), 0);
      EXPECT_EQ(error, 4);
      EXPECT_EQ(mgr.StartMeeting(&error, nullptr, 1, 5, 1, nullptr, nullptr), 0);
      EXPECT_EQ(error, 4);
      EXPECT_EQ(Count(log, "OnStartMeetingFailed(,12)"), 1u) << Dump(log);
      EXPECT_EQ(sink.paramsReleased, 2);
      EXPECT_EQ(types_.size(), 1u);
      EXPECT_EQ(mgr.GetCallStatus(), 0);
    }
    // Reported once: the next checks only ask whether the process still exists.
    Tick(mgr, 10000);
    EXPECT_EQ(Count(log, "OnConfInstanceDeadlocked"), 1u);
    UninitOnFakeClock(mgr);
  }
}

// A media request without a preloaded process starts one and reaches it, 2 s added to its
// timeout, at the first periodic run once its listener exists; a later request goes straight
// to the preloaded process as asked.
TEST_F(ConfMgrSupervisionTest, MediaRequestWaitsForThePreloadedProcess) {
  sink_.preloadBlocked = 1;
  Tick(mgr_, 6000);
  EXPECT_TRUE(types_.empty());
  ConfMediaAPIRequestRecord request;
  request.type = 2;
  request.timeoutSeconds = 30;
  request.mode = 1;
  Jvt::CStringW first;
  EXPECT_EQ(mgr_.ProcessMediaAPIRequest(request, &first), 0);
  ASSERT_EQ(types_, std::vector<int32_t>{12});
  EXPECT_FALSE(first.IsEmpty());
  EXPECT_EQ(U8(mgr_.PendingMediaRequestIdForTesting()), U8(first));
  MeetProcDriver& p = *procs_.back();
  ASSERT_TRUE(p.WaitLine("connected")) << p.Dump();
  mgr_.OnIdle();  // within 500 ms: not yet
  EXPECT_FALSE(mgr_.PendingMediaRequestIdForTesting().IsEmpty());
  Tick(mgr_, 500);
  EXPECT_TRUE(mgr_.PendingMediaRequestIdForTesting().IsEmpty());
  ASSERT_TRUE(p.WaitLine("recv\t40101")) << p.Dump();
  const std::string sent = p.With("recv\t40101")[0];
  EXPECT_NE(sent.find("requestID=" + U8(first)), std::string::npos) << sent;
  EXPECT_NE(sent.find("req_type=2\ttimeout_seconds=32\tmode=1"), std::string::npos) << sent;

  Jvt::CStringW second;
  EXPECT_EQ(mgr_.ProcessMediaAPIRequest(request, &second), 0);
  EXPECT_NE(U8(second), U8(first));
  ASSERT_TRUE(p.WaitLine("recv\t40101", 2)) << p.Dump();
  EXPECT_NE(p.With("recv\t40101")[1].find("timeout_seconds=30"), std::string::npos);
  EXPECT_EQ(types_.size(), 1u);
  UninitOnFakeClock(mgr_);
}

// Ten meeting processes flood keep-alives while the UI thread supervises and joins further
// meetings: every message is taken on the UI thread in order (each process's last message
// arrives), and no process is ever found silent.
//
// A process's channel queues at most 1,024 outgoing messages and refuses more at once (it never
// blocks its caller), so each burst and the message after it stay within that bound: the last
// message then goes out however little the channel's thread gets to run during the burst. A
// larger burst passed only while that thread kept pace, and on a loaded machine the last message
// was refused and the wait below ran into its guard.
TEST_F(ConfMgrSupervisionTest, TenProcessesFloodWhileTheUIThreadSupervisesAndJoins) {
  constexpr size_t kBurst = tqn_ipc::Channel::kMaxQueuedMessages - 24;
  sink_.preloadBlocked = 1;
  VideoCallJoinParam join(2, 0, 0);
  int32_t error = 0;
  const auto flood = [&](MeetProcDriver& p) {
    ASSERT_TRUE(p.WaitLine("connected")) << p.Dump();
    ASSERT_TRUE(p.Cmd("repeat\t" + std::to_string(kBurst) + "\traw\t10023"));
    ASSERT_TRUE(p.Cmd("send\tNotifyConfStart\t1\tmeetproc\tlast"));
  };
  const auto refused = [&] {
    std::string all;
    for (const auto& p : procs_) {
      for (const std::string& l : p->With("refused\t")) all += std::to_string(p->pid()) + " " + l + "\n";
    }
    return all;
  };
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(mgr_.LaunchConfAppToJoinMeeting(nullptr, join, &error), 1);
    flood(*procs_.back());
  }
  for (int i = 0; i < 5; ++i) {
    Tick(mgr_, 100);
    ASSERT_EQ(mgr_.LaunchConfAppToJoinMeeting(nullptr, join, &error), 1);
    mgr_.OnIdle();
    flood(*procs_.back());
    Tick(mgr_, 100);
  }
  ASSERT_EQ(procs_.size(), 10u);
  ASSERT_TRUE(tqn::test::wait_until(
      [&] {
        mgr_.OnIdle();  // pumps on every tick; the fake clock stands still
        return Count("OnDataProtectorPasswordSent") == 10;
      },
      MeetProcDriver::kHang))
      << Count("OnDataProtectorPasswordSent") << "\n" << refused();
  EXPECT_EQ(refused(), "");
  EXPECT_EQ(mgr_.InstancesForTesting().size(), 10u);
  for (CTQNConfInstance* i : mgr_.InstancesForTesting()) {
    EXPECT_EQ(i->GetSilenceCount(), 0u);
    EXPECT_EQ(i->IsDeadLocked(), 0);
  }
  EXPECT_EQ(Count("OnConfInstanceDeadlocked"), 0u);
  UninitOnFakeClock(mgr_);
}
