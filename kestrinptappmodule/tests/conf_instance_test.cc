// The meeting instance: binding, liveness, the periodic check's rules on the fake clock, the
// crash decisions, the status report and handing over the launch parameters.
#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "outside/jvt/app_context.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace {

using conf_test::RecordingSink;
using outside::websvc::LaunchConfParam;
using outside::websvc::MeetingItem;

// Launch parameters of a type with a meeting item (id, number, option).
LaunchConfParam* Params(int type, const wchar_t* id = L"mid", int64_t number = 123,
                        int64_t option = 0) {
  auto* p = new LaunchConfParam();
  p->SetLaunchType(type);
  auto* item = new MeetingItem();
  item->SetMeetingID(id);
  item->SetMeetingNumber(number);
  item->SetMeetingOption(option);
  p->SetMeetingItem(item);
  return p;
}

// A process that runs until the test stops it; the instance watches it without owning it.
struct Sleeper {
  tqn::test::peer_t peer{"/bin/sleep", {"600"}};
  ConfProcessInfo Info() {
    ConfProcessInfo info;
    info.processId = static_cast<uint32_t>(peer.pid());
    info.handle = plat::process::process::open(info.processId);
    return info;
  }
};

class ConfInstanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (Jvt::IAppContext* c = Jvt::GetAppContext()) {
      c->RemoveKey(L"com.orva.test.disable_deadlock_detect", L"DovenaChat");
    }
  }
  ConfCheckResult Check(CTQNConfInstance& inst, uint32_t leave = 25, int32_t* alive = nullptr) {
    ConfCheckResult r;
    const int32_t a = inst.CheckState(&r, leave);
    if (alive != nullptr) *alive = a;
    return r;
  }
  std::vector<std::string> log_;
  RecordingSink sink_{&log_};
  plat::clock::fake_clock clock_;
};

TEST_F(ConfInstanceTest, ConstructionStateAndLaunchType) {
  CTQNConfInstance preload(nullptr, &sink_);
  EXPECT_EQ(preload.GetState(), 1);
  EXPECT_EQ(preload.GetLaunchType(), 12);
  EXPECT_EQ(preload.IsIdlePreload(), 1);
  EXPECT_EQ(preload.GetMeetingNumber(), 0u);
  CTQNConfInstance join(Params(2), &sink_);
  EXPECT_EQ(join.GetState(), 4);
  EXPECT_EQ(join.GetLaunchType(), 2);
  EXPECT_EQ(join.IsIdlePreload(), 0);
  EXPECT_EQ(join.GetMeetingNumber(), 123u);
  EXPECT_EQ(conf_test::U8(join.GetMeetingId()), "mid");
  EXPECT_EQ(join.IsDeadLockDetectionDisabled(), 0);
}

TEST_F(ConfInstanceTest, UnboundIsAliveBoundWithoutHandleIsGoneStateKept) {
  CTQNConfInstance inst(nullptr, &sink_);
  EXPECT_EQ(inst.IsAlive(), 1);
  ConfProcessInfo info;
  info.processId = 4242;
  inst.BindProcessInfo(std::move(info));
  EXPECT_EQ(inst.GetProcessId(), 4242u);
  EXPECT_NE(inst.GetListener(), nullptr);
  EXPECT_EQ(inst.IsAlive(), 0);
  EXPECT_EQ(inst.GetState(), 1);
}

TEST_F(ConfInstanceTest, EndedProcessIsGoneAndStateNine) {
  Sleeper s;
  ASSERT_TRUE(s.peer.started());
  CTQNConfInstance inst(nullptr, &sink_);
  inst.BindProcessInfo(s.Info());
  EXPECT_EQ(inst.IsAlive(), 1);
  ASSERT_TRUE(s.peer.signal(SIGKILL));
  ASSERT_TRUE(tqn::test::wait_until([&] { return inst.IsAlive() == 0; }));
  EXPECT_EQ(inst.GetState(), 9);
  EXPECT_EQ(inst.IsFinished(), 1);
}

// A meeting whose process stays silent: found dead-locked by the check that sees the silence
// counter at 4 (each check 10 s after the last adds one).
struct SilenceCase {
  int32_t state;
  int32_t code;
};
class ConfInstanceSilence : public ConfInstanceTest,
                            public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(ConfInstanceSilence, DeadLockedAtCounterFour) {
  Sleeper s;
  CTQNConfInstance inst(Params(2), &sink_);
  inst.BindProcessInfo(s.Info());
  inst.SetStateForTesting(GetParam().state);
  inst.OnIPCMessageProcessed({}, {});
  tqn::test::log_capture cap;
  for (int i = 1; i <= 4; ++i) {
    clock_.advance_ms(10000);
    ConfCheckResult r = Check(inst);
    ASSERT_EQ(r.deadLocked, 0) << i;
    EXPECT_EQ(inst.GetSilenceCount(), static_cast<uint32_t>(i));
  }
  clock_.advance_ms(10000);
  int32_t alive = 0;
  ConfCheckResult r = Check(inst, 25, &alive);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(r.deadLocked, 1);
  EXPECT_EQ(r.needRecovery, 1);
  EXPECT_EQ(r.preloadFailed, 0);
  EXPECT_EQ(r.deadLockCode, GetParam().code);
  EXPECT_EQ(cap.count("WARNING", "We detected there is a dead-lock in Running, PID:"), 1u);
  // Once dead-locked only existence is asked.
  clock_.advance_ms(10000);
  r = Check(inst);
  EXPECT_EQ(r.deadLocked, 0);
  EXPECT_EQ(r.needRecovery, 0);
}

INSTANTIATE_TEST_SUITE_P(States, ConfInstanceSilence,
                         ::testing::Values(SilenceCase{5, 0}, SilenceCase{4, 4}));

TEST_F(ConfInstanceTest, LongActionRaisesThresholdToNineAndMessageResets) {
  Sleeper s;
  CTQNConfInstance inst(Params(2), &sink_);
  inst.BindProcessInfo(s.Info());
  inst.SetStateForTesting(5);
  inst.OnIPCMessageProcessed({}, {});
  tqn::test::log_capture cap;
  clock_.advance_ms(30000);
  EXPECT_EQ(Check(inst).deadLocked, 0);
  EXPECT_EQ(cap.count("INFO", "We execute a long action within Video process, time tick: 30"), 1u);
  // Checks 2 to 9 count to 9; the tenth finds it.
  int checks = 1;
  for (;;) {
    clock_.advance_ms(10000);
    ++checks;
    if (Check(inst).deadLocked != 0 || checks == 20) break;
  }
  EXPECT_EQ(checks, 10);
  // One message resets the counter, the long-action and the dead-locked flags.
  inst.OnIPCMessageProcessed({}, {});
  EXPECT_EQ(inst.GetSilenceCount(), 0u);
  EXPECT_EQ(inst.IsDeadLocked(), 0);
  for (int i = 0; i < 4; ++i) {
    clock_.advance_ms(10000);
    EXPECT_EQ(Check(inst).deadLocked, 0);
  }
  clock_.advance_ms(10000);
  EXPECT_EQ(Check(inst).deadLocked, 1);
}

TEST_F(ConfInstanceTest, KeepAliveBeforeThresholdPreventsDeadLock) {
  Sleeper s;
  CTQNConfInstance inst(Params(2), &sink_);
  inst.BindProcessInfo(s.Info());
  inst.SetStateForTesting(5);
  inst.OnIPCMessageProcessed({}, {});
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) {
      clock_.advance_ms(10000);
      ASSERT_EQ(Check(inst).deadLocked, 0);
    }
    inst.OnIPCMessageProcessed({}, {});
  }
}

TEST_F(ConfInstanceTest, DisabledDetectionStillFiresSelectionAndDirectLaunchOnce) {
  ASSERT_TRUE(Jvt::GetAppContext()->WriteString(L"com.orva.test.disable_deadlock_detect", L"yes",
                                                L"DovenaChat"));
  Sleeper s;
  // Direct launch that never says a word.
  CTQNConfInstance direct(Params(2), &sink_);
  EXPECT_EQ(direct.IsDeadLockDetectionDisabled(), 1);
  direct.BindProcessInfo(s.Info());
  clock_.advance_ms(29000);
  EXPECT_EQ(Check(direct).deadLocked, 0);
  clock_.advance_ms(1000);
  ConfCheckResult r = Check(direct);
  EXPECT_EQ(r.deadLocked, 1);
  EXPECT_EQ(r.deadLockCode, 4);
  direct.OnIPCMessageProcessed({}, {});
  for (int i = 0; i < 12; ++i) {
    clock_.advance_ms(10000);
    EXPECT_EQ(Check(direct).deadLocked, 0) << "silence is not judged when disabled";
  }

  // A preloaded process selected for a meeting that never acknowledges.
  CTQNConfInstance selected(nullptr, &sink_);
  selected.BindProcessInfo(s.Info());
  selected.OnIPCMessageProcessed({}, {});
  selected.SetSelectionTimeForTesting(Jvt::Time::Now());
  clock_.advance_ms(30000);
  r = Check(selected);
  EXPECT_EQ(r.deadLocked, 1);
  EXPECT_EQ(r.deadLockCode, 4);
  EXPECT_EQ(r.preloadFailed, 1);
  selected.OnIPCMessageProcessed({}, {});
  clock_.advance_ms(30000);
  EXPECT_EQ(Check(selected).deadLocked, 0);

  // After leaving, a process that stays is left running when detection is disabled.
  CTQNConfInstance leaving(Params(2), &sink_);
  leaving.BindProcessInfo(s.Info());
  leaving.OnIPCMessageProcessed({}, {});
  leaving.SetEndTimeForTesting(Jvt::Time::Now());
  clock_.advance_ms(60000);
  int32_t alive = 0;
  Check(leaving, 25, &alive);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(leaving.IsAlive(), 1);
}

TEST_F(ConfInstanceTest, ProcessStillRunningAfterLeaveTimeOutIsGivenUpNotKilled) {
  Sleeper s;
  CTQNConfInstance inst(Params(2), &sink_);
  inst.BindProcessInfo(s.Info());
  inst.OnIPCMessageProcessed({}, {});
  inst.SetEndTimeForTesting(Jvt::Time::Now());
  clock_.advance_ms(24000);
  int32_t alive = 0;
  Check(inst, 25, &alive);
  EXPECT_EQ(alive, 1);
  tqn::test::log_capture cap;
  clock_.advance_ms(1000);
  Check(inst, 25, &alive);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(inst.GetState(), 9);
  EXPECT_EQ(cap.count("WARNING", "[CTQNConfInstance::CheckState] We detected there is a dead-lock, PID:"), 1u);
  EXPECT_EQ(inst.IsAlive(), 0);  // handle closed
  EXPECT_TRUE(s.peer.running());  // never killed by the instance
  // The shutdown time-out of 8 s applies the same way.
  CTQNConfInstance other(Params(2), &sink_);
  other.BindProcessInfo(s.Info());
  other.SetEndTimeForTesting(Jvt::Time::Now());
  clock_.advance_ms(8000);
  Check(other, 8, &alive);
  EXPECT_EQ(alive, 0);
}

TEST_F(ConfInstanceTest, SelectedProcessThatNeverAcknowledgesIsDeadLockedOnce) {
  Sleeper s;
  CTQNConfInstance inst(Params(2), &sink_);
  inst.BindProcessInfo(s.Info());
  inst.OnIPCMessageProcessed({}, {});
  inst.SetSelectionTimeForTesting(Jvt::Time::Now());
  tqn::test::log_capture cap;
  clock_.advance_ms(9000);
  EXPECT_EQ(Check(inst).deadLocked, 0);
  inst.OnIPCMessageProcessed({}, {});  // keeps talking, but never acknowledges
  clock_.advance_ms(21000);
  ConfCheckResult r = Check(inst);
  EXPECT_EQ(r.deadLocked, 1);
  EXPECT_EQ(r.deadLockCode, 4);
  EXPECT_EQ(r.preloadFailed, 0);
  inst.OnIPCMessageProcessed({}, {});
  clock_.advance_ms(5000);
  EXPECT_EQ(Check(inst).deadLocked, 0);
  EXPECT_EQ(cap.count("WARNING", "We detected there is a dead-lock during waiting select ACK"), 1u);
}

// The crash decisions, by the state the process died in.
struct CrashCase {
  const char* name;
  int32_t state;
  int32_t launchType;  // 0: no launch parameters
  int64_t secondsSinceSelection;  // -1: not selected
  bool noMeetingInfo;
  int32_t reconnectEligible;
  int32_t recovery, reconnect, preloadFailed;
};

class ConfInstanceCrash : public ConfInstanceTest,
                          public ::testing::WithParamInterface<CrashCase> {};

TEST_P(ConfInstanceCrash, Decision) {
  const CrashCase& c = GetParam();
  Sleeper s;
  KV_webservice::ILaunchConfParam* p = nullptr;
  if (c.launchType != 0) {
    p = c.noMeetingInfo ? Params(c.launchType, L"", 0) : Params(c.launchType);
  }
  CTQNConfInstance inst(p, &sink_);
  inst.BindProcessInfo(s.Info());
  inst.SetStateForTesting(c.state);
  inst.SetReconnectEligibleForTesting(c.reconnectEligible);
  inst.OnIPCMessageProcessed({}, {});
  if (c.secondsSinceSelection >= 0) {
    inst.SetSelectionTimeForTesting(Jvt::Time::Now());
    clock_.advance_ms(static_cast<uint64_t>(c.secondsSinceSelection) * 1000);
    inst.OnIPCMessageProcessed({}, {});
  }
  ASSERT_TRUE(s.peer.signal(SIGKILL));
  ASSERT_TRUE(tqn::test::wait_until([&] { return s.peer.running() == false; }));
  int32_t alive = 1;
  ConfCheckResult r = Check(inst, 25, &alive);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(r.needRecovery, c.recovery);
  EXPECT_EQ(r.needReconnect, c.reconnect);
  EXPECT_EQ(r.preloadFailed, c.preloadFailed);
  EXPECT_EQ(inst.GetState(), 9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfInstanceCrash,
    ::testing::Values(
        CrashCase{"selected", 4, 2, -1, false, 0, 1, 0, 0},
        CrashCase{"inMeeting", 5, 1, -1, false, 0, 1, 0, 0},
        CrashCase{"recovery59", 5, 6, 59, false, 0, 0, 0, 0},
        CrashCase{"recovery60", 5, 6, 60, false, 0, 1, 0, 0},
        CrashCase{"startWithoutMeetingInfo", 4, 1, -1, true, 0, 0, 0, 0},
        CrashCase{"preloading", 1, 0, -1, false, 0, 0, 0, 1},
        CrashCase{"announced", 2, 0, -1, false, 1, 0, 0, 1},
        CrashCase{"endedEligible", 6, 2, -1, false, 1, 0, 1, 0},
        CrashCase{"endedNotEligible", 6, 2, -1, false, 0, 0, 0, 0},
        CrashCase{"stoppingEligible", 8, 2, -1, false, 1, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfInstanceTest, StatusReportEvery900Seconds) {
  CTQNConfInstance inst(Params(2, L"m9", 99), &sink_);
  const Jvt::Time start = Jvt::Time::Now();
  inst.ReportStatusIfDue(start);
  EXPECT_TRUE(log_.empty()) << "no report time yet";
  inst.SetStatusReportTimeForTesting(start);
  inst.ReportStatusIfDue(start + Jvt::TimeDelta::FromSeconds(899));
  EXPECT_TRUE(log_.empty());
  inst.ReportStatusIfDue(start + Jvt::TimeDelta::FromSeconds(900));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "OnConfStatusReport(2,99,m9,)");
  // The report time moved: 899 s later again nothing.
  inst.ReportStatusIfDue(start + Jvt::TimeDelta::FromSeconds(1799));
  EXPECT_EQ(log_.size(), 1u);
  // A report time in the future reports at once.
  inst.SetStatusReportTimeForTesting(start + Jvt::TimeDelta::FromSeconds(5000));
  inst.ReportStatusIfDue(start + Jvt::TimeDelta::FromSeconds(1800));
  EXPECT_EQ(log_.size(), 2u);
  // Without a sink nothing.
  CTQNConfInstance lonely(nullptr, nullptr);
  lonely.SetStatusReportTimeForTesting(start);
  lonely.ReportStatusIfDue(start + Jvt::TimeDelta::FromSeconds(5000));
}

TEST_F(ConfInstanceTest, DetachLaunchConfParamClearsLaunchedHereBit) {
  CTQNConfInstance inst(Params(2, L"m", 1, 0x400000 | 0x5), &sink_);
  KV_webservice::ILaunchConfParam* p = inst.DetachLaunchConfParam();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetMeetingItem()->GetMeetingOption(), 0x5);
  EXPECT_EQ(inst.GetLaunchConfParam(), nullptr);
  EXPECT_EQ(inst.GetLaunchType(), 12);
  p->Release();
  EXPECT_EQ(sink_.released, 0);
}

TEST_F(ConfInstanceTest, DetachReleasesThroughSinkAndCloseLetsProcessRun) {
  Sleeper s;
  CTQNConfInstance inst(Params(2), &sink_);
  inst.BindProcessInfo(s.Info());
  inst.Close();
  EXPECT_EQ(sink_.released, 1);
  EXPECT_EQ(inst.GetState(), 0);
  EXPECT_EQ(inst.GetSink(), nullptr);
  EXPECT_EQ(inst.GetListener(), nullptr);
  EXPECT_EQ(inst.IsAlive(), 0);
  EXPECT_TRUE(s.peer.running());
}

}  // namespace

namespace {

TEST_F(ConfInstanceTest, SmallMessagesStopAckRecordingForceUpdateGuestLogin) {
  CTQNConfInstance start(Params(1), &sink_);
  start.HandleIPCMessage_StartRecording(5, L"topic", L"/rec");
  EXPECT_EQ(conf_test::U8(start.GetLaunchConfParam()->GetText("recording_path")), "/rec");
  start.HandleIPCMessage_StartRecording(6, L"t2", L"");
  EXPECT_EQ(conf_test::U8(start.GetLaunchConfParam()->GetText("recording_path")), "/rec");
  start.HandleIPCMessage_JoinFailForForceUpdate(7, L"pw");
  CTQNConfInstance join(Params(2), &sink_);
  join.HandleIPCMessage_JoinFailForForceUpdate(8, L"pw2");
  CTQNConfInstance preload(nullptr, &sink_);
  preload.HandleIPCMessage_JoinFailForForceUpdate(9, L"");
  tqn::test::log_capture cap;
  preload.HandleIPCMessage_OpenLoginPanelForGuest(L"acme");
  EXPECT_EQ(cap.count("INFO", "[CTQNConfInstance::HandleIPCMessage_OpenLoginPanelForGuest] sso_vanity_url:acme"), 1u);
  preload.HandleIPCMessage_ClaimHost(3);  // no application object: no UI event, no sink call
  EXPECT_EQ(log_, (std::vector<std::string>{"OnStartRecording(5,topic,/rec)",
                                            "OnStartRecording(6,t2,)",
                                            "OnJoinFailForForceUpdate(7,pw,0)",
                                            "OnJoinFailForForceUpdate(8,pw2,1)",
                                            "OnJoinFailForForceUpdate(9,,1)",
                                            "OnOpenLoginPanelForGuest(acme)"}));
  preload.HandleIPCMessage_ConfStop(1, L"p");
  EXPECT_EQ(preload.GetState(), 8);
  EXPECT_EQ(preload.IsFinished(), 1);
}

TEST_F(ConfInstanceTest, AcknowledgedSelectionIsNeverDeadLocked) {
  Sleeper s;
  CTQNConfInstance inst(nullptr, &sink_);
  inst.BindProcessInfo(s.Info());
  inst.OnIPCMessageProcessed({}, {});
  inst.SetSelectionTimeForTesting(Jvt::Time::Now());
  clock_.advance_ms(5000);
  inst.HandleIPCMessage_AckSelectApp(L"ok");
  inst.OnIPCMessageProcessed({}, {});
  for (int i = 0; i < 3; ++i) {
    clock_.advance_ms(9000);
    EXPECT_EQ(Check(inst).deadLocked, 0);
    inst.OnIPCMessageProcessed({}, {});
  }
}

}  // namespace
