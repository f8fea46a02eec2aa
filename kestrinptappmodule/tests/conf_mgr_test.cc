// The conference-instance manager against real meetproc processes (started by the test's
// starter in place of the launch, each with its control socket), the fake clock and a recording
// application sink: join and start with their failure codes, the merged call status, clean-up
// and shutdown, supervision (preloading, recovery, reconnect jobs, nested idle calls), media
// requests, the pool's periodic run and the device id.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "kestrinptappmodule/tests/conf_mgr_test_support.h"
#include "kestrinptappmodule/tests/meetproc_driver.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace {

using conf_test::MeetProcDriver;
using conf_test::U8;
using outside::websvc::LaunchConfParam;
using outside::websvc::MeetingItem;

using Sink = conf_test::MgrSink;
using ConfMgrTest = conf_test::ConfMgrFixture;

// A join without a preloaded process starts one process of the join's type, reports
// connecting and lets it take the foreground; a second join goes to a preloaded process.
TEST_F(ConfMgrTest, JoinStartsAProcessOrUsesThePreloadedOne) {
  VideoCallJoinParam join(2, 0, 0);
  join.pairingCode = L"vanity-1";
  int32_t error = -1;
  ASSERT_EQ(mgr_.LaunchConfAppToJoinMeeting(nullptr, join, &error), 1) << Dump();
  EXPECT_EQ(error, 0);
  ASSERT_EQ(types_, std::vector<int32_t>{2});
  EXPECT_EQ(mgr_.InstancesForTesting().size(), 1u);
  EXPECT_EQ(Count("NotifyCallStatusChange(1)"), 1u);
  EXPECT_EQ(mgr_.ForegroundAllowedForTesting(), 1u);
  EXPECT_EQ(mgr_.GetCallStatus(), 1);

  // A preloaded process: the manager keeps one once 5 s passed and no instance exists.
  CTQNConfInstanceMgrImpl other;
  other.SetProcessStarterForTesting([this](int32_t type, int32_t* e, ConfProcessInfo* out) {
    types_.push_back(type);
    auto proc = std::make_unique<MeetProcDriver>(std::vector<std::string>{"--action=preload"});
    if (!proc->ok()) return false;
    *out = proc->TakeInfo(*e);
    procs_.push_back(std::move(proc));
    return true;
  });
  std::vector<std::string> log2;
  Sink sink2(&log2);
  other.Init(&sink2, nullptr, nullptr);
  clock_.advance_ms(4000);
  other.OnIdle();
  EXPECT_EQ(types_.size(), 1u);  // not yet 5 s
  clock_.advance_ms(1000);
  other.OnIdle();
  ASSERT_EQ(types_.size(), 2u);
  EXPECT_EQ(types_[1], 12);
  MeetProcDriver& preload = *procs_.back();
  ASSERT_TRUE(preload.WaitLine("connected")) << preload.Dump();
  ASSERT_EQ(other.LaunchConfAppToJoinMeeting(nullptr, join, &error), 1);
  EXPECT_EQ(types_.size(), 2u);  // nothing started
  EXPECT_TRUE(preload.WaitLine("recv\t10038")) << preload.Dump();
  EXPECT_TRUE(preload.WaitLine("recv\t10020")) << preload.Dump();
  EXPECT_EQ(other.ForegroundAllowedForTesting(), 1u);
  UninitOnFakeClock(other);
}

// The failure codes of a join and a start, with the notices and the item's ownership.
TEST_F(ConfMgrTest, JoinAndStartFailureCodes) {
  VideoCallJoinParam join(2, 0, 0);
  int32_t error = 0;
  // No sink: 5, the item stays the caller's.
  {
    CTQNConfInstanceMgrImpl bare;
    auto* kept = new MeetingItem();
    EXPECT_EQ(bare.LaunchConfAppToJoinMeeting(kept, join, &error), 0);
    EXPECT_EQ(error, 5);
    kept->Release();  // still the caller's (ASan reports a release by the manager)
  }
  // Parameter creation failing: 1, the item released once.
  sink_.createParams = false;
  auto* item = new MeetingItem();
  item->SetMeetingNumber(123);
  EXPECT_EQ(mgr_.LaunchConfAppToJoinMeeting(item, join, &error), 0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(sink_.itemsReleased, 1);
  EXPECT_EQ(Count("OnJoinMeetingFailed(123,11,0)"), 1u) << Dump();
  sink_.createParams = true;
  // Filling failing: 3, the parameters released.
  mgr_.SetFillFailsForTesting(true);
  EXPECT_EQ(mgr_.LaunchConfAppToJoinMeeting(nullptr, join, &error), 0);
  EXPECT_EQ(error, 3);
  EXPECT_EQ(sink_.paramsReleased, 1);
  EXPECT_EQ(Count("OnJoinMeetingFailed(,7,"), 1u) << Dump();
  mgr_.SetFillFailsForTesting(false);
  // The process not starting: 2 with the launch error 8.
  fail_ = true;
  join.pairingCode = L"v-2";
  EXPECT_EQ(mgr_.LaunchConfAppToJoinMeeting(nullptr, join, &error), 0);
  EXPECT_EQ(error, 2);
  EXPECT_EQ(Count("OnJoinMeetingFailed(v-2,8,0)"), 1u) << Dump();
  EXPECT_EQ(sink_.paramsReleased, 2);
  EXPECT_EQ(Count("NotifyCallStatusChange"), 0u);
  // A start with options 0: 5 and the notice with 0.
  EXPECT_EQ(mgr_.StartMeeting(&error, nullptr, 0, 42, 1, nullptr, nullptr), 0);
  EXPECT_EQ(error, 5);
  EXPECT_EQ(Count("OnStartMeetingFailed(42,0)"), 1u) << Dump();
  fail_ = false;
}

// A start with an invitee counts once on the broker; one without none. A start reports no
// connecting state itself.
TEST_F(ConfMgrTest, StartCountsInviteesAndReportsNoConnecting) {
  int32_t error = 0;
  auto* invite = new InviteToVideoCallParam();
  invite->invitees.push_back(InviteeEntry{L"n", L"j@x", L"p", L"1"});
  ASSERT_EQ(mgr_.StartMeeting(&error, invite, 1, 0, 1, nullptr, nullptr), 1) << Dump();
  EXPECT_EQ(metrics_.counts, (std::vector<std::string>{"first 1", "second 0"}));
  ASSERT_EQ(mgr_.StartMeeting(&error, nullptr, 1, 0, 1, nullptr, nullptr), 1);
  EXPECT_EQ(metrics_.counts.size(), 2u);
  EXPECT_EQ(types_, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(Count("NotifyCallStatusChange"), 0u);
}

// Two sources of state: only a change of the merged state is told.
TEST_F(ConfMgrTest, MergedCallStatusNotifiesOnlyOnChange) {
  struct Step {
    bool external;
    int32_t state;
    int32_t notified;  // -1: nothing
  };
  const Step steps[] = {{false, 1, 1}, {true, 2, 2}, {false, 0, -1}, {false, 2, -1},
                        {true, 0, -1}, {false, 1, 1}, {true, 1, -1},  {false, 0, -1},
                        {true, 0, 0}};
  for (const Step& s : steps) {
    log_.clear();
    if (s.external) {
      mgr_.OnExternalConfStateUpdated(s.state);
    } else {
      mgr_.OnCallStatusChange(nullptr, s.state);
    }
    SCOPED_TRACE(std::to_string(s.external) + " " + std::to_string(s.state));
    if (s.notified < 0) {
      EXPECT_EQ(Count("NotifyCallStatusChange"), 0u) << Dump();
    } else {
      EXPECT_EQ(Count("NotifyCallStatusChange(" + std::to_string(s.notified) + ")"), 1u)
          << Dump();
    }
  }
}

// Clean-up sends every meeting but the preloaded one away and reports 0 once; shutdown with
// three running processes returns after one step and leaves them running.
TEST_F(ConfMgrTest, CleanUpAndUninitLeaveProcessesRunning) {
  VideoCallJoinParam join(2, 0, 0);
  int32_t error = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mgr_.LaunchConfAppToJoinMeeting(nullptr, join, &error), 1);
  for (auto& p : procs_) ASSERT_TRUE(p->WaitLine("connected")) << p->Dump();
  log_.clear();
  mgr_.CleanUp();
  mgr_.CleanUp();
  EXPECT_EQ(Count("NotifyCallStatusChange(0)"), 1u) << Dump();
  for (auto& p : procs_) EXPECT_TRUE(p->WaitLine("recv\t10022")) << p->Dump();
  UninitOnFakeClock(mgr_);
  EXPECT_EQ(mgr_.UninitStepsForTesting(), 1u);
  EXPECT_TRUE(mgr_.InstancesForTesting().empty());
  EXPECT_EQ(mgr_.PoolForTesting().ClearsForTesting(), 1u);
  for (auto& p : procs_) EXPECT_TRUE(p->guard().running());
}

// Preloading starts 5 s after creation, never while an instance exists or the application
// blocks it, and stops after four failures until RecoverPreloadProcess. The pool runs once per
// periodic run.
TEST_F(ConfMgrTest, PreloadRulesAndThePoolsPeriodicRun) {
  sink_.preloadBlocked = 1;
  clock_.advance_ms(6000);
  mgr_.OnIdle();
  EXPECT_TRUE(types_.empty());
  EXPECT_EQ(mgr_.PoolForTesting().IdleRunsForTesting(), 1u);
  mgr_.OnIdle();  // within 500 ms: no periodic run
  EXPECT_EQ(mgr_.PoolForTesting().IdleRunsForTesting(), 1u);
  sink_.preloadBlocked = 0;
  fail_ = true;
  for (int i = 0; i < 6; ++i) {
    clock_.advance_ms(500);
    mgr_.OnIdle();
  }
  EXPECT_EQ(types_.size(), 4u);
  EXPECT_EQ(mgr_.PreloadFailuresForTesting(), 4u);
  mgr_.RecoverPreloadProcess();
  fail_ = false;
  clock_.advance_ms(500);
  mgr_.OnIdle();
  ASSERT_EQ(types_.size(), 5u);
  EXPECT_EQ(types_.back(), 12);
  clock_.advance_ms(500);
  mgr_.OnIdle();
  EXPECT_EQ(types_.size(), 5u);  // one instance exists
  EXPECT_EQ(mgr_.PoolForTesting().IdleRunsForTesting(), 9u);
}

// A meeting process killed in a meeting is replaced by a recovery launch, whose arrival in the
// meeting ends the recovery with 1.
TEST_F(ConfMgrTest, CrashedMeetingIsRecovered) {
  VideoCallJoinParam join(2, 0, 0);
  int32_t error = 0;
  auto* item = new MeetingItem();  // a meeting the process knows: recovered after a crash
  item->SetMeetingID(L"mid-1");
  item->SetMeetingNumber(555);
  ASSERT_EQ(mgr_.LaunchConfAppToJoinMeeting(item, join, &error), 1);
  MeetProcDriver& p = *procs_.back();
  ASSERT_TRUE(p.WaitLine("connected")) << p.Dump();
  ASSERT_TRUE(p.Cmd("status\t14\tmid-1\t555"));
  ASSERT_TRUE(PumpUntil([&] { return Count("NotifyCallStatusChange(2)") > 0; })) << Dump();
  ASSERT_TRUE(p.Cmd("crash"));
  ASSERT_TRUE(p.guard().wait_exit());
  ASSERT_TRUE(tqn::test::wait_until(
      [&] {
        clock_.advance_ms(600);
        mgr_.OnIdle();
        return Count("OnConfRecoveryStart") > 0;
      },
      MeetProcDriver::kHang))
      << Dump();
  ASSERT_EQ(types_, (std::vector<int32_t>{2, 6})) << Dump();
  ASSERT_NE(mgr_.RecoveryInstanceForTesting(), nullptr);
  EXPECT_EQ(mgr_.RecoveryCountForTesting(), 1u);
  MeetProcDriver& r = *procs_.back();
  ASSERT_TRUE(r.WaitLine("connected")) << r.Dump();
  ASSERT_TRUE(r.Cmd("status\t14\tmid-1\t555"));
  ASSERT_TRUE(PumpUntil([&] { return Count("OnConfRecoveryResult(1)") > 0; })) << Dump();
  EXPECT_EQ(mgr_.RecoveryInstanceForTesting(), nullptr);
}

// A nested idle call logs the warning and does nothing.
TEST_F(ConfMgrTest, NestedIdleCallIsRefused) {
  tqn::test::log_capture capture;
  mgr_.SetPumpHookForTesting([](void* m) { static_cast<CTQNConfInstanceMgrImpl*>(m)->OnIdle(); },
                             &mgr_);
  clock_.advance_ms(600);
  mgr_.OnIdle();
  EXPECT_EQ(mgr_.PoolForTesting().IdleRunsForTesting(), 1u);
  EXPECT_EQ(capture.count("WARNING", "ATOMIC INT GOT PROBLEM, return directly"), 1u);
}

// The reconnect delay: 1,500 + r mod 5,000 ms, and 500 + r mod 5,000 more for a webinar; the
// job runs at the first periodic run at or after it, and at once when the clock goes back.
TEST_F(ConfMgrTest, ReconnectJobDelayAndClockBack) {
  int next = 0;
  const int draws[] = {6999, 32767};
  mgr_.SetRandomForTesting([&] { return draws[next++ % 2]; });
  // Clock set back: the pending job runs at once.
  auto* q = new LaunchConfParam();
  q->SetLaunchType(2);
  mgr_.DoConfReconnect(q, 0, 0);
  ASSERT_NE(mgr_.ReconnectJobForTesting(), nullptr);
  clock_.set_real_time_us(Jvt::Time::Now().ToInternalValue() - 60000000LL);
  mgr_.OnIdle();
  EXPECT_EQ(mgr_.ReconnectJobForTesting(), nullptr);
  ASSERT_EQ(types_, std::vector<int32_t>{5});
  EXPECT_NE(mgr_.ReconnectInstanceForTesting(), nullptr);

  // A webinar's job: both delays; started at the first periodic run at or after it.
  auto* p = new LaunchConfParam();
  auto* item = new MeetingItem();
  item->SetMeetingID(L"m-9");
  item->SetServiceValue(94, 1);
  p->SetMeetingItem(item);
  p->SetLaunchType(2);
  mgr_.DoConfReconnect(p, 0, 0);
  ASSERT_NE(mgr_.ReconnectJobForTesting(), nullptr);
  EXPECT_EQ(mgr_.ReconnectJobForTesting()->delayMs, 1500u + 1999u + 500u + 2767u);
  EXPECT_EQ(Count("OnConfReconnectStart"), 2u);
  EXPECT_EQ(mgr_.ComputeConfState(), 1);
  clock_.advance_ms(6000);
  mgr_.OnIdle();
  EXPECT_EQ(types_.size(), 1u);
  clock_.advance_ms(766);
  mgr_.OnIdle();
  ASSERT_EQ(types_, (std::vector<int32_t>{5, 5}));
  EXPECT_EQ(mgr_.ReconnectJobForTesting(), nullptr);
}

// The device id: setting, else the client GUID (stored for a second manager); cleared cache.
TEST_F(ConfMgrTest, DeviceIdSources) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  props->SetStringValue(L"orvarooms.device.id", L"room-7", L"OrvaChat", 0);
  CTQNConfInstanceMgrImpl a;
  EXPECT_EQ(U8(a.GetDeviceID()), "room-7");
  props->SetStringValue(L"orvarooms.device.id", L"", L"OrvaChat", 0);
  EXPECT_EQ(U8(a.GetDeviceID()), "room-7");  // cached
  a.ClearDeviceID();
  props->SetStringValue(L"orvarooms.device.id", L"", L"OrvaChat", 0);
  const std::string guid = U8(a.GetDeviceID());
  EXPECT_EQ(guid, U8(a.GetClientGUID()));
  EXPECT_EQ(guid.size(), 38u);
  CTQNConfInstanceMgrImpl b;
  EXPECT_EQ(U8(b.GetClientGUID()), guid);
}

// Forwards reach their places with the values unchanged and return the place's answer.
TEST_F(ConfMgrTest, ForwardsReachTheirPlaces) {
  mgr_.OnConfirmConfLeave(L"r", 1, 7, 99);
  mgr_.OnAddClientLog(ConfClientLogRecord{3, L"a", L"b", L"c", L"d", 0});
  EXPECT_EQ(mgr_.OnConfPListChanged(L"m", 4, L"u", L"s"), 77);
  int32_t code = 0;
  EXPECT_EQ(mgr_.SendEmailInvitation(L"m", L"x@y", &code), 5);
  EXPECT_EQ(code, 9);
  mgr_.OnConfEnd(L"id", L"123", L"https://f");
  EXPECT_EQ(log_, (std::vector<std::string>{"IPCMessage_ConfirmConfLeave(r,1,7,99)",
                                            "OnAddClientLog(3,a,b,c)",
                                            "OnConfParticipantsChanged(m,4,u,s)",
                                            "InviteByEmailForConf(m,x@y)",
                                            "OnConfEnd(id,123,https://f)"}));
}

}  // namespace
