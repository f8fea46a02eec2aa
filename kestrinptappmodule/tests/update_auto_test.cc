// The update manager: the check schedule on the fake clock, the check states, the download
// progress and stall answer, the package checksum thread (every package digested, then its
// publisher signature checked; refused files deleted), a full cycle through the scripted
// auto-upgrade module with a real download from python's http.server, and the start-up
// bookkeeping of the settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/verify_signature_helper.h"
#include "kestrinptappmodule/tests/served_folder.h"
#include "kestrinptappmodule/update/AUWebServiceSink.h"
#include "kestrinptappmodule/update/AutoUpdateMgr.h"
#include "kestrinptappmodule/update/UpdateInterfaces.h"
#include "outside/autoupgrade/autoupgrade.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/tests/script_peer.h"
#include "outside/websvc/webservice_sink.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/trust/trust.h"
#include "platform/trust/trust_fixtures.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace {

// Recorded calls, settings and expectations are kept as UTF-8 std::string, so wide strings from
// the manager pass through here before any comparison.
std::string AutoN(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

// The application object's side, recorded; the percentage rule is the application object's.
class Callback final : public IQPAutoUpdageCallback {
 public:
  // Every recorded call is one string, name first and the arguments joined by "|", so a test can
  // match a whole call or just its leading part.
  void NotifyUpdateEvent(int32_t code, const Jvt::CStringW& version,
                         const Jvt::CStringW& detail) override {
    Rec("NotifyUpdateEvent(" + std::to_string(code) + "|" + AutoN(version) + "|" + AutoN(detail) + ")");
  }
  void NewVersionReady(const Jvt::CStringW& version, int32_t force, const Jvt::CStringW& path,
                       const Jvt::CStringW& note) override {
    Rec("NewVersionReady(" + AutoN(version) + "|" + std::to_string(force) + "|" + AutoN(path) + "|" +
        AutoN(note) + ")");
  }
  void NewVersionFound() override { Rec("NewVersionFound"); }
  void NoNewVersionFound() override { Rec("NoNewVersionFound"); }
  void AutoUpdateCheckFailed(int32_t force) override {
    Rec("AutoUpdateCheckFailed(" + std::to_string(force) + ")");
  }
  // Writes 1 to changed when the percentage differs from the last one and otherwise leaves the
  // caller's value alone. The scale ends at 95: 92.5 of 100 gives 87.875, cut to 87.
  void NotifyDownloadProgress(double total, double downloaded, int32_t* changed) override {
    shown.push_back(downloaded);
    // A report of practically zero bytes still lands in shown, but it neither counts as a change
    // nor touches lastPercent.
    if (downloaded <= 0.0001) return;
    const int percent = total > 0.001 ? static_cast<int>(downloaded * 95 / total) : 0;
    if (percent != lastPercent) {
      *changed = 1;
      percents.push_back(percent);
    }
    lastPercent = percent;
  }
  int IsBusyForUpdate() override { return busy; }
  // The counter serves as a probe: the schedule asks this on each evaluation, so signedInAsks
  // tells an evaluation that found nothing due from a throttled idle call.
  int IsSignedInForUpdate() override {
    ++signedInAsks;
    return signedIn;
  }
  void NotifyDownloadPause(int32_t pause) override {
    Rec("NotifyDownloadPause(" + std::to_string(pause) + ")");
  }

  // rfind(prefix, 0) == 0 is a starts-with test. Being anchored at the front, "NewVersionFound"
  // does not count "NoNewVersionFound", and a prefix such as "NotifyUpdateEvent(0|" leaves the
  // remaining arguments open.
  size_t Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> g(mu);
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return c.rfind(prefix, 0) == 0;
    }));
  }
  // Returns a copy made under the lock, so the caller can walk it or compare it with a later one
  // while recording goes on.
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> g(mu);
    return calls;
  }

  int busy = 0;
  int signedIn = 1;
  int signedInAsks = 0;
  std::vector<double> shown;
  std::vector<int> percents;
  // Starts at -1, a value no real percentage has, so the first non-zero report counts as a change
  // even when it rounds down to 0.
  int lastPercent = -1;

 private:
  void Rec(const std::string& c) {
    std::lock_guard<std::mutex> g(mu);
    calls.push_back(c);
  }
  // Guards calls alone; it is mutable so that the const readers Count and Calls can lock it.
  mutable std::mutex mu;
  std::vector<std::string> calls;
};

// The real manager with its outside inputs replaced by plain fields: the random number, the
// profile's interval, the disable switch and the start of the checksum thread. Everything else
// runs as in the base class.
class TestMgr final : public CTQNAutoUpdataMgr {
 public:
  int random = 7;
  // -1 is outside the accepted range, so unless a test sets another value the interval works out
  // as 15 minutes.
  int32_t profileSeconds = -1;
  bool disabled = false;
  bool failStart = false;

 protected:
  // Unless failStart is set the base class starts its real thread, so the checksum tests wait on
  // real time for the result.
  bool StartCheckSumThread(CValidatePackageCheckSumThread* t) override {
    return failStart ? false : CTQNAutoUpdataMgr::StartCheckSumThread(t);
  }
  int Random() override { return random; }
  int32_t ProfileRefreshIntervalSeconds() override { return profileSeconds; }
  bool AutoUpdateDisabled() override { return disabled; }
};

Jvt::IOrvaAppPropData* Props() { return Jvt::GetOrvaAppPropData(); }

std::string Setting(const wchar_t* key, const wchar_t* section) {
  Jvt::CStringW v;
  if (Props() == nullptr || Props()->GetStringValue(key, &v, section) == 0) return "<none>";
  return AutoN(v);
}

// Common fixture: a message loop, a log capture, the scripted auto-upgrade module, the web service
// and a manager. The manager is built but not started, so a test can prepare settings before
// calling Start.
class AutoUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    outside::jvt::testing::drop_thread_loop();
    loop_ = std::make_unique<Jvt::MessageLoop>();
    // Each line is stored with its level in front, as in "3 Failed to ...", which is the form
    // LoggedAt searches. The lambda holds this, so TearDown has to remove it before the fixture
    // goes away.
    outside::jvt::testing::set_log_capture([this](int level, const char* line) {
      std::lock_guard<std::mutex> g(logMu_);
      lines_.emplace_back(std::to_string(level) + " " + line);
    });
    ASSERT_NE(Props(), nullptr);
    // The settings store can hold values from an earlier test. A left-over working folder or
    // version would be taken at start for an old update task and would raise an extra event.
    for (const wchar_t* k : {L"WorkingDir", L"Version", L"State", L"LastCheckTime"}) {
      Props()->RemoveValue(k, L"Update");
    }
    // The static counter gives every test run in this process its own folder, so files of one test
    // cannot satisfy the checks of another.
    static int made = 0;
    root_ = tqn::test::tmp_path("autoupdate_" + std::to_string(++made));
    std::filesystem::create_directories(root_);
    au_ = std::make_unique<outside::autoupgrade::AutoUpgrade>(root_);
    ws_ = std::make_unique<outside::websvc::WebService>();
    mgr_ = std::make_unique<TestMgr>();
  }
  void TearDown() override {
    // The manager goes first because Start handed it raw pointers to the module, the web service
    // and the callback; they must outlive it. The log capture stays on until the manager and
    // service are gone.
    mgr_.reset();
    ws_.reset();
    outside::jvt::testing::set_log_capture(nullptr);
    loop_.reset();
    outside::jvt::testing::drop_thread_loop();
  }
  void Start() {
    // The fixture keeps ownership of all three objects; the manager gets plain pointers. The cast
    // selects the module's interface that the manager works against.
    mgr_->NotifyAfterInit(static_cast<TQN_autoupgrade::IKVAutoUpgradeAPI*>(au_.get()), ws_.get(),
                          &cb_);
  }
  // One GetReleaseNote call on the web service stands for one started check. The count grows until
  // a test calls ClearCalls on the script.
  size_t ReleaseNoteRequests() const {
    size_t n = 0;
    for (const auto& c : ws_->script().Calls()) n += c.op == "GetReleaseNote" ? 1 : 0;
    return n;
  }
  // A negative level matches lines of every level. Otherwise the line must begin with the level
  // and a space, and contain the text anywhere.
  bool LoggedAt(int level, const std::string& text) {
    std::lock_guard<std::mutex> g(logMu_);
    for (const std::string& l : lines_) {
      if ((level < 0 || l.rfind(std::to_string(level) + " ", 0) == 0) &&
          l.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  bool HasCall(const std::string& prefix) const { return CallCount(prefix) != 0; }
  size_t CallCount(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& c : au_->Calls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // The last checksum result the auto-upgrade module was given ("" when none).
  std::string LastCheckSumResult() const {
    // Later matches overwrite earlier ones, so after several checks this is the newest result, in
    // the form path|expected sum|success.
    std::string last;
    for (const std::string& c : au_->Calls()) {
      if (c.rfind("OnCheckSumResult(", 0) == 0) last = c;
    }
    return last;
  }
  // Idles until the checksum job was reported (the thread runs on the real clock).
  bool IdleUntilChecked() {
    // The thread's result is handed over inside ValidateDownloadedPackage, so that has to be
    // called repeatedly, and checkSumJob turning null marks the hand-over. It is also null before
    // any job, which is why callers first assert that their request was accepted.
    return tqn::test::wait_until([&] {
      mgr_->ValidateDownloadedPackage();
      return mgr_->checkSumJob == nullptr;
    });
  }

  std::unique_ptr<Jvt::MessageLoop> loop_;
  std::string root_;
  std::unique_ptr<outside::autoupgrade::AutoUpgrade> au_;
  std::unique_ptr<outside::websvc::WebService> ws_;
  std::unique_ptr<TestMgr> mgr_;
  // Declared after mgr_, so by member order alone it would be destroyed before the manager that
  // points to it; the explicit reset in TearDown prevents that.
  Callback cb_;
  std::mutex logMu_;
  std::vector<std::string> lines_;
};

// ---- the check schedule (fake clock) ----

class CheckSchedule : public AutoUpdate {
 protected:
  void SetUp() override {
    // The fake clock must exist before the base SetUp and Start, so that every time the manager
    // takes comes from it. The start value is in microseconds, that is 1,800,000,000 seconds.
    clock_ = std::make_unique<plat::clock::fake_clock>();
    clock_->set_real_time_us(1'800'000'000'000'000);
    AutoUpdate::SetUp();
    Start();
  }
  void TearDown() override {
    // The manager is destroyed while the fake clock is still in place; the real clock returns
    // afterwards.
    AutoUpdate::TearDown();
    clock_.reset();
  }
  // Moves forward only, since the seconds are cast to an unsigned number. A test that needs an
  // earlier time sets the real time directly.
  void Advance(int64_t seconds) { clock_->advance_ms(static_cast<uint64_t>(seconds) * 1000); }
  // Evaluates now, whatever the throttle says.
  void Evaluate() {
    // A null time stands for "never evaluated", so CheckIfDue goes on to the real decision without
    // waiting for the 120 seconds between idle evaluations.
    mgr_->lastIdleEvaluation = Jvt::Time();
    mgr_->CheckIfDue();
  }
  std::unique_ptr<plat::clock::fake_clock> clock_;
};

TEST_F(CheckSchedule, ThrottleAndClockSetBack) {
  mgr_->checkIntervalMinutes = 15;
  mgr_->OnIdle();  // checkBase unset: the first evaluation checks at once
  EXPECT_EQ(cb_.signedInAsks, 1);
  EXPECT_EQ(ReleaseNoteRequests(), 1u);
  // State numbers as these tests show them: 0 nothing done yet, 1 checking, 2 ready to install, 3
  // no new version, 4 failed.
  EXPECT_EQ(mgr_->GetCheckState(), 1);
  // Edge of the throttle: 119 seconds after the last evaluation the idle call does nothing, and
  // one second later, at exactly 120, it evaluates again.
  Advance(119);
  mgr_->OnIdle();
  EXPECT_EQ(cb_.signedInAsks, 1);
  Advance(1);
  mgr_->OnIdle();
  EXPECT_EQ(cb_.signedInAsks, 2);
  EXPECT_EQ(ReleaseNoteRequests(), 1u);  // evaluated, not due within the interval
  // One hour before the starting time. The elapsed time since the last evaluation is now negative,
  // and without special handling the throttle would hold until the clock had caught up.
  clock_->set_real_time_us(1'800'000'000'000'000 - 3'600'000'000LL);
  mgr_->OnIdle();
  EXPECT_EQ(cb_.signedInAsks, 3);  // the clock went back: evaluated at once
  EXPECT_EQ(ReleaseNoteRequests(), 1u);  // and before checkBase nothing is due
}

TEST_F(CheckSchedule, SignedOutNeverChecks) {
  cb_.signedIn = 0;
  // The steps of 3600 seconds are far beyond the throttle, so each idle call is free to evaluate.
  // With no base set a signed-in user would get a check on the first one, so being signed out is
  // what holds it back.
  for (int i = 0; i < 5; ++i) {
    mgr_->OnIdle();
    Advance(3600);
  }
  EXPECT_EQ(ReleaseNoteRequests(), 0u);
  EXPECT_EQ(mgr_->GetCheckState(), 0);
}

TEST_F(CheckSchedule, LastCheckWithinHalfAnHourWaits) {
  const Jvt::Time now = Jvt::Time::Now();
  mgr_->checkIntervalMinutes = 15;
  // The base lies 60 minutes back against an interval of 15, so by the interval alone a check is
  // due. What still blocks it is the last check, 29 minutes ago.
  mgr_->checkBase = now - Jvt::TimeDelta::FromMinutes(60);
  mgr_->lastCheckTime = now - Jvt::TimeDelta::FromMinutes(29);
  Evaluate();
  EXPECT_EQ(ReleaseNoteRequests(), 0u);
  // One more minute makes it exactly 30 since the last check. The check runs and moves the base to
  // the current time.
  Advance(60);
  Evaluate();
  EXPECT_EQ(ReleaseNoteRequests(), 1u);
  EXPECT_EQ(mgr_->checkBase, Jvt::Time::Now());
}

TEST_F(CheckSchedule, IntervalFromProfile) {
  // Seconds from the profile against the resulting minutes. 900 and 86340 are accepted and divided
  // by 60, giving 15 and 1439; 899, 86400, 0 and -1 are out of range and fall back to 15.
  const std::pair<int32_t, int32_t> rows[] = {{899, 15}, {900, 15}, {86340, 1439}, {86400, 15}, {-1, 15}, {0, 15}};
  for (const auto& [seconds, minutes] : rows) {
    mgr_->profileSeconds = seconds;
    EXPECT_EQ(mgr_->GetCheckIntervalInMinutes(), minutes) << seconds;
  }
  // With argument 1 NotifyNeedUpdate takes the interval from the profile, 3600 / 60 = 60 minutes.
  // With argument 0 it sets 15, as NeedUpdateFallsDueWithinFifteenMinutes shows.
  mgr_->profileSeconds = 3600;
  mgr_->NotifyNeedUpdate(1);
  EXPECT_EQ(mgr_->checkIntervalMinutes, 60);
  EXPECT_TRUE(LoggedAt(1, "[CTQNAutoUpdataMgr::GetCheckIntervalInMinutes] checkInterval = 60"));
}

TEST_F(CheckSchedule, InMeetingMovesTheBase) {
  mgr_->checkIntervalMinutes = 15;
  // 20 minutes against an interval of 15: a check is due. As the user is busy it is put off by a
  // full interval, by moving the base to now, and no request goes out.
  mgr_->checkBase = Jvt::Time::Now() - Jvt::TimeDelta::FromMinutes(20);
  cb_.busy = 1;
  Evaluate();
  EXPECT_EQ(ReleaseNoteRequests(), 0u);
  EXPECT_EQ(mgr_->checkBase, Jvt::Time::Now());
  // 14 minutes after the moved base nothing is due, so the base stays put although the user is
  // still busy. That is why one further minute, 15 in all, is enough for the check.
  Advance(14 * 60);
  Evaluate();
  EXPECT_EQ(ReleaseNoteRequests(), 0u);
  cb_.busy = 0;
  Advance(60);
  Evaluate();
  EXPECT_EQ(ReleaseNoteRequests(), 1u);
}

TEST_F(CheckSchedule, NeedUpdateFallsDueWithinFifteenMinutes) {
  mgr_->checkIntervalMinutes = 600;
  mgr_->checkBase = Jvt::Time::Now();
  mgr_->random = 22;  // 22 % 15: the base goes 7 minutes back
  mgr_->NotifyNeedUpdate(0);
  EXPECT_EQ(mgr_->checkIntervalMinutes, 15);
  EXPECT_EQ(mgr_->checkBase, Jvt::Time::Now() - Jvt::TimeDelta::FromMinutes(7));
  // The base is 7 minutes back and the interval 15, so the check falls due in 8 minutes, or 480
  // seconds. The test stops at 479 and then adds the last one. As the remainder runs from 0 to 14,
  // the wait is between 1 and 15 minutes.
  Advance(7 * 60 + 59);
  Evaluate();
  EXPECT_EQ(ReleaseNoteRequests(), 0u);
  Advance(1);
  Evaluate();
  EXPECT_EQ(ReleaseNoteRequests(), 1u);
  // Without a base only the interval changes.
  mgr_->checkBase = Jvt::Time();
  // A null base already means "check at the next evaluation"; moving it back would turn it into a
  // real time, so it has to stay null.
  mgr_->checkIntervalMinutes = 600;
  mgr_->NotifyNeedUpdate(0);
  EXPECT_TRUE(mgr_->checkBase.is_null());
  EXPECT_EQ(mgr_->checkIntervalMinutes, 15);
}

TEST_F(CheckSchedule, CheckUpdateNowByState) {
  struct Row {
    int32_t state;
    size_t requests;
    std::vector<std::string> calls;
  };
  // A request by the user starts a check from states 0, 3 and 4, and from 4 the failure is
  // reported as well. While a check runs, in state 1, no second request is sent, but the manager
  // still switches to forced mode.
  const Row rows[] = {
      {0, 1, {}},
      {3, 1, {}},
      {4, 1, {"AutoUpdateCheckFailed(1)"}},
      {1, 0, {}},
  };
  for (const Row& r : rows) {
    ws_->script().ClearCalls();
    // The callback's record cannot be cleared, so the row's own calls are those after the earlier
    // length.
    const std::vector<std::string> before = cb_.Calls();
    mgr_->state = r.state;
    mgr_->CheckUpdateNow();
    EXPECT_EQ(mgr_->IsForcedMode(), 1);
    EXPECT_EQ(ReleaseNoteRequests(), r.requests) << r.state;
    const std::vector<std::string> after = cb_.Calls();
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before.size()), after.end()), r.calls)
        << r.state;
  }
  // Ready: reported once.
  mgr_->state = 2;
  // These fields are set by hand to imitate a finished download; they come back as the arguments
  // of NewVersionReady, with force 1 because the user asked.
  mgr_->newVersion = L"9.1";
  mgr_->workingDir = L"/w";
  mgr_->releaseNote = L"note";
  mgr_->CheckUpdateNow();
  mgr_->CheckUpdateNow();
  EXPECT_EQ(cb_.Count("NewVersionReady(9.1|1|/w|note)"), 1u);
  // The white-label switch: no check, the user hears there is nothing new.
  mgr_->state = 0;
  // State 0 would normally lead to a request, as in the first row above, so the switch alone is
  // what stops it here.
  mgr_->disabled = true;
  ws_->script().ClearCalls();
  EXPECT_EQ(mgr_->AU_CheckNewVersion(1, 0), 0);
  EXPECT_EQ(ReleaseNoteRequests(), 0u);
  EXPECT_EQ(cb_.Count("NoNewVersionFound"), 1u);
}

TEST_F(CheckSchedule, ProgressSplitAndStall) {
  mgr_->state = 1;
  struct Row {
    int32_t split, phase;
    uint64_t total, done;
    double shown;
    int percent;
  };
  // With a split bar phase 0 fills the first 85 parts and phase 1 the last 15: 85 + 50 * 0.15 =
  // 92.5, while a complete phase 0 stops at 85. Without a split, or in phase 2, the plain share
  // counts, 50 or 60. The percent column is that value times 0.95, cut down.
  const Row rows[] = {
      {1, 1, 100, 50, 92.5, 87},
      {1, 0, 100, 100, 85.0, 80},
      {0, 1, 100, 50, 50.0, 47},
      {1, 2, 100, 60, 60.0, 57},
  };
  for (const Row& r : rows) {
    mgr_->splitProgress = r.split;
    mgr_->downloadPhase = r.phase;
    // The byte counts have to be in place first; ReportDownloadProgress then turns them into the
    // value the callback is shown.
    mgr_->OnDownloadingProgress(L"id", r.total, r.done);
    mgr_->ReportDownloadProgress();
    ASSERT_FALSE(cb_.shown.empty());
    EXPECT_DOUBLE_EQ(cb_.shown.back(), r.shown);
    EXPECT_EQ(cb_.percents.back(), r.percent);
  }
  // Progress is reported only while checking.
  const size_t reports = cb_.shown.size();
  mgr_->state = 2;
  mgr_->ReportDownloadProgress();
  EXPECT_EQ(cb_.shown.size(), reports);

  // The stall answer: only for a requested check, 120 s after the last change.
  mgr_->checkRequested = 1;
  mgr_->state = 1;
  mgr_->lastProgressChange = Jvt::Time::Now();
  Advance(119);
  EXPECT_EQ(mgr_->IsProgressStalled(L"id"), 0);
  Advance(1);
  EXPECT_EQ(mgr_->IsProgressStalled(L"id"), 1);
  mgr_->checkRequested = 0;
  EXPECT_EQ(mgr_->IsProgressStalled(L"id"), 0);
  // A shown change moves the mark.
  mgr_->checkRequested = 1;
  // 10 of 100 without a split shows as 9 percent, while the last row above left 57. The callback
  // therefore sets changed, the manager takes the current time as the last change, and the stall
  // is over.
  mgr_->OnDownloadingProgress(L"id", 100, 10);
  mgr_->splitProgress = 0;
  mgr_->ReportDownloadProgress();
  EXPECT_EQ(mgr_->IsProgressStalled(L"id"), 0);
}

TEST_F(CheckSchedule, CheckFailedReasons) {
  mgr_->profileSeconds = 7200;
  mgr_->checkIntervalMinutes = 15;
  // Reason 7 sets the failed state and tells the callback, but sends no update event and leaves
  // the interval alone.
  mgr_->AU_CheckFailed(L"detail", 7);
  EXPECT_EQ(mgr_->GetCheckState(), 4);
  EXPECT_EQ(cb_.Calls(), std::vector<std::string>{"AutoUpdateCheckFailed(1)"});
  EXPECT_EQ(mgr_->checkIntervalMinutes, 15);
  // Reason 0 additionally sends an update event and reads the interval again from the profile:
  // 7200 / 60 = 120 minutes.
  mgr_->AU_CheckFailed(L"detail", 0);
  EXPECT_EQ(cb_.Count("NotifyUpdateEvent(0|"), 1u);
  EXPECT_EQ(mgr_->checkIntervalMinutes, 120);
  mgr_->AU_NoNewVersion();
  EXPECT_EQ(mgr_->GetCheckState(), 3);
  EXPECT_EQ(mgr_->lastCheckTime, Jvt::Time::Now());
  // The time of the last check is also saved, as whole seconds in decimal text.
  EXPECT_EQ(Setting(L"LastCheckTime", L"Update"), std::to_string(Jvt::Time::Now().ToTimeT()));
}

// ---- start-up bookkeeping ----

TEST_F(AutoUpdate, StartEvaluatesTheTaskRecord) {
  const std::string client = AutoN(Jvt::GetCurrentVersion());
  struct Row {
    std::string version;
    bool eraseFails;
    int event;
    bool recordKept;
  };
  // A recorded version equal to the running client gives event 7, a different one event 6. The
  // third row makes the erase fail: the event is still sent, but the record and the folder both
  // stay.
  const Row rows[] = {
      {client, false, 7, false},
      {"1.2.3", false, 6, false},
      {client, true, 7, true},
  };
  for (const Row& r : rows) {
    // Made anew for every row, because a successful start-up deletes the folder together with its
    // record.
    const std::string dir = root_ + "/work-old";
    std::filesystem::create_directories(dir);
    Props()->SetStringValue(L"WorkingDir", W(dir).GetString(), L"Update", 0);
    Props()->SetStringValue(L"Version", W(r.version).GetString(), L"Update", 0);
    Props()->SetStringValue(L"State", L"Ready", L"Update", 0);
    au_->Script().erase_fails = r.eraseFails;
    // Each row gets its own callback and manager, so a count of 1 belongs to that row alone. The
    // callback is declared first and therefore outlives the manager that points to it.
    Callback cb;
    TestMgr mgr;
    mgr.NotifyAfterInit(static_cast<TQN_autoupgrade::IKVAutoUpgradeAPI*>(au_.get()), ws_.get(), &cb);
    EXPECT_EQ(cb.Count("NotifyUpdateEvent(" + std::to_string(r.event) + "|" + client + "|" + r.version + ")"), 1u)
        << r.version;
    EXPECT_EQ(mgr.flags, 1u);
    if (r.recordKept) {
      EXPECT_EQ(Setting(L"WorkingDir", L"Update"), dir);
      EXPECT_TRUE(std::filesystem::exists(dir));
      EXPECT_TRUE(LoggedAt(3, "Failed to erase the working dir"));
    } else {
      EXPECT_EQ(Setting(L"WorkingDir", L"Update"), "<none>");
      EXPECT_EQ(Setting(L"Version", L"Update"), "<none>");
      EXPECT_FALSE(std::filesystem::exists(dir));
    }
  }
  EXPECT_TRUE(HasCall("RegisterSink(1)"));
}

TEST_F(AutoUpdate, NewClientVersionEmptiesThePingList) {
  const std::string client = AutoN(Jvt::GetCurrentVersion());
  // The saved client version differs from the running one, which is what makes the start replace
  // the list. The version and the list sit in different sections, OrvaChat and DovenaChat.
  Props()->SetStringValue(L"com.orva.client.version", L"0.0.1", L"OrvaChat", 0);
  Props()->SetStringValue(L"com.orva.client.qclist", L"[1,2]", L"DovenaChat", 0);
  Start();
  EXPECT_EQ(Setting(L"com.orva.client.version", L"OrvaChat"), client);
  EXPECT_NE(Setting(L"com.orva.client.qclist", L"DovenaChat"), "[1,2]");
  // The same version again keeps the list.
  Props()->SetStringValue(L"com.orva.client.qclist", L"[3]", L"DovenaChat", 0);
  TestMgr again;
  // All three pointers are null: the bookkeeping of the settings must work without a module, a web
  // service or a callback.
  again.NotifyAfterInit(nullptr, nullptr, nullptr);
  EXPECT_EQ(Setting(L"com.orva.client.qclist", L"DovenaChat"), "[3]");
}

// ---- the package checksum ----

class PackageCheck : public AutoUpdate {
 protected:
  void SetUp() override {
    AutoUpdate::SetUp();
    std::string why;
    // The fixtures are signed under the first publisher name the signature check accepts, so
    // signed_pe can pass the same comparison a real package faces.
    fx_ = &plat::trust::fixtures::make(
        plat::text::wide_to_utf8(verify_signature_helper::kAcceptedPublishers[0]), &why);
    ASSERT_FALSE(fx_->dir.empty()) << why;
    // The fixtures' own root must be trusted before a package is checked; otherwise even the
    // properly signed one would be refused.
    ASSERT_TRUE(plat::trust::set_trusted_roots({fx_->root_pem}, false));
    Start();
  }
  // A copy of a fixture in the working folder, with its md5sum.
  std::string Copy(const std::string& from, const std::string& name, std::string* sum) {
    // Tests work on a copy because a refused package is deleted, and the fixture files are needed
    // again by other tests.
    const std::string to = root_ + "/" + name;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    *sum = tqn::test::sh_out("md5sum '" + to + "' | cut -d' ' -f1");
    // Drops the newline from the shell output, leaving the 32 lower-case hex digits that md5sum
    // prints.
    if (!sum->empty() && sum->back() == '\n') sum->pop_back();
    return to;
  }
  const plat::trust::fixtures::files* fx_ = nullptr;
};

TEST_F(PackageCheck, SignedPackageWithItsSumPasses) {
  std::string sum;
  const std::string file = Copy(fx_->signed_pe, "ok.exe", &sum);
  // Catches a failed md5sum command here, where an empty sum would otherwise show up later as a
  // puzzling mismatch.
  ASSERT_EQ(sum.size(), 32u);
  // A return of 1 means the request was taken, not that the file is good; the verdict arrives
  // later through OnCheckSumResult.
  ASSERT_EQ(mgr_->AU_CheckFileWithCheckSum(W(file), W(sum)), 1);
  ASSERT_TRUE(IdleUntilChecked());
  EXPECT_EQ(LastCheckSumResult(), "OnCheckSumResult(" + file + "|" + sum + "|1)");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(LoggedAt(1, "[CTQNAutoUpdataMgr::ValidateDownloadedPackage] File:" + file +
                              " Input Sum:" + sum + " Out Sum:" + sum + " success:1"));
}

TEST_F(PackageCheck, SumRules) {
  std::string sum;
  const std::string file = Copy(fx_->signed_pe, "pkg.exe", &sum);
  std::string upper = sum;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A version not newer than this client is read and compared all the same.
  ASSERT_EQ(mgr_->AU_NewVersionFound(L"0.0.0.1", L"old", W(sum), L"u", L"pkg.exe", 0), 1);
  // notNewer stays set for all the rows below, so the last one, with success 1, shows that the
  // flag does not affect the comparison.
  EXPECT_EQ(mgr_->notNewer, 1);
  struct Row {
    std::string path, expected;
    int success;
  };
  // The matching row comes last on purpose of order: it can pass only if the failed checks before
  // it left both the file and the manager usable.
  const Row rows[] = {
      {file, upper, 0},                       // upper case never matches
      {file, "0123456789abcdef0123456789abcdef", 0},
      {file, "", 0},                          // no expected sum: fails
      {root_ + "/missing.exe", sum, 0},       // cannot be opened
      {file, sum, 1},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(mgr_->AU_CheckFileWithCheckSum(W(r.path), W(r.expected)), 1);
    ASSERT_TRUE(IdleUntilChecked());
    EXPECT_EQ(LastCheckSumResult(),
              "OnCheckSumResult(" + r.path + "|" + r.expected + "|" + std::to_string(r.success) + ")");
  }
  EXPECT_TRUE(std::filesystem::exists(file));  // a wrong sum leaves the file to the module
}

TEST_F(PackageCheck, SecondRequestDuringAJobAndUninit) {
  // A package large enough that the thread (1 ms before every 1024 bytes) is still reading.
  const std::string big = root_ + "/big.bin";
  // 4 MiB are 4096 blocks of 1024 bytes, so at 1 ms each the thread needs at least about four
  // seconds, ample time for the calls below.
  ASSERT_TRUE(tqn::test::write_file(big, std::string(size_t(4) << 20, 'x')));
  ASSERT_EQ(mgr_->AU_CheckFileWithCheckSum(W(big), L"00"), 1);
  // The return value 0 is the whole answer to a second request: the running job goes on, and the
  // module gets no checksum result for the refused one.
  EXPECT_EQ(mgr_->AU_CheckFileWithCheckSum(W(big), L"00"), 0);
  EXPECT_TRUE(LoggedAt(2, "[CTQNAutoUpdataMgr::AU_CheckFileWithCheckSum] Error, there is a check "
                          "job, just make it failed."));
  // With the thread still reading, this call must neither wait for it nor report anything.
  mgr_->ValidateDownloadedPackage();
  EXPECT_EQ(LastCheckSumResult(), "");
  // Shutdown stops the thread and drops the job without a result.
  mgr_->Uninit();
  EXPECT_EQ(mgr_->checkSumJob, nullptr);
  EXPECT_EQ(mgr_->checkSumThread, nullptr);
  EXPECT_EQ(LastCheckSumResult(), "");
}

TEST_F(PackageCheck, ThreadThatCannotStartReportsFailure) {
  std::string sum;
  const std::string file = Copy(fx_->signed_pe, "pkg.exe", &sum);
  mgr_->failStart = true;
  // The request still returns 1. The failure goes to the module as a result of 0 before the call
  // returns, and the job is cleared, without which later requests would be refused as overlapping.
  EXPECT_EQ(mgr_->AU_CheckFileWithCheckSum(W(file), W(sum)), 1);
  EXPECT_EQ(mgr_->checkSumJob, nullptr);
  EXPECT_EQ(LastCheckSumResult(), "OnCheckSumResult(" + file + "|" + sum + "|0)");
  mgr_->failStart = false;
  ASSERT_EQ(mgr_->AU_CheckFileWithCheckSum(W(file), W(sum)), 1);  // the next request is taken
  ASSERT_TRUE(IdleUntilChecked());
  EXPECT_EQ(LastCheckSumResult(), "OnCheckSumResult(" + file + "|" + sum + "|1)");
}

TEST_F(PackageCheck, UnsignedOrForeignPackagesAreRefusedAndDeleted) {
  // Each file is passed with its own correct md5sum, so the comparison succeeds and the refusal
  // comes from the signature check alone.
  const std::pair<std::string, std::string> rows[] = {
      {fx_->unsigned_pe, "unsigned.exe"},
      {fx_->tampered_pe, "tampered.exe"},
      {fx_->other_pe, "other.exe"},
      {fx_->untrusted_pe, "untrusted.exe"},
  };
  for (const auto& [from, name] : rows) {
    std::string sum;
    const std::string file = Copy(from, name, &sum);
    ASSERT_EQ(mgr_->AU_CheckFileWithCheckSum(W(file), W(sum)), 1);
    ASSERT_TRUE(IdleUntilChecked());
    EXPECT_EQ(LastCheckSumResult(), "OnCheckSumResult(" + file + "|" + sum + "|0)") << name;
    // Unlike a wrong sum, which leaves the file in place, a failed signature removes it from the
    // disk.
    EXPECT_FALSE(std::filesystem::exists(file)) << name;
    EXPECT_TRUE(LoggedAt(3, "refused " + file + ": signature check failed")) << name;
  }
  EXPECT_TRUE(au_->ToInstall().empty());
}

// ---- a whole cycle with a real download ----

class FullCycle : public PackageCheck {
 protected:
  void SetUp() override {
    PackageCheck::SetUp();
    // tls_ is empty unless a derived fixture has filled it, so the plain FullCycle tests run over
    // HTTP and skip this step.
    if (!tls_.cert_file.empty()) {
      // The same server wrapped in TLS with a certificate of the tests' CA, which joins the
      // code-signing root among the trusted roots.
      ASSERT_TRUE(plat::trust::set_trusted_roots(
          {fx_->root_pem, websvc_test::certs().ca.cert_file}, false));
    }
    http_ = std::make_unique<ptapp_test::ServedFolder>("full_cycle_served",
                                                       tls_.cert_file.empty() ? nullptr : &tls_);
    ASSERT_TRUE(http_->ok()) << http_->Errors();
  }
  void TearDown() override {
    http_.reset();
    PackageCheck::TearDown();
  }
  // Runs the UI loop and the idle step until cond holds.
  bool PumpUntil(const std::function<bool()>& cond) {
    // The download moves forward when the loop runs, and the checksum verdict is collected in the
    // idle step, so both are needed in every round.
    return tqn::test::wait_until([&] {
      loop_->RunOnce(5);
      mgr_->OnIdle();
      return cond();
    });
  }
  // Serves a fixture as the package and scripts the module for it.
  void Serve(const std::string& fixture, const std::string& version) {
    std::string sum;
    const std::string file = Copy(fixture, "pkg-src.exe", &sum);
    // The file is moved, not copied, into the served folder. Whatever later appears in the
    // module's working folder must therefore have come through the download.
    std::filesystem::rename(file, http_->dir() + "/pkg.exe");
    // The script has to be filled before AnswerReleaseNote, which takes the version from it and
    // sets the module going.
    auto& s = au_->Script();
    s.version = W(version);
    s.check_sum = W(sum);
    s.url = W(http_->Url("pkg.exe"));
    s.package_name = L"pkg.exe";
    s.split = 1;
    s.phase = 1;
  }
  void AnswerReleaseNote() {
    KV_webservice::ReleaseNoteRecord rec;
    rec.latestVersion = au_->Script().version;
    rec.note = L"the note";
    rec.autoUpdateInfo = L"{\"auto\":1}";
    // Plays the web service's part by calling the sink directly. The id must be that of the open
    // request, so a check has to be started before this is called.
    mgr_->sink->SinkGetReleaseNote(mgr_->releaseNoteRequestId, 1, &rec);
  }
  tqn::test::issued_cert tls_;  // set before SetUp: the server speaks TLS with it
  std::unique_ptr<ptapp_test::ServedFolder> http_;
};

TEST_F(FullCycle, FoundDownloadedCheckedAndReady) {
  Serve(fx_->signed_pe, "99.1.2.3");
  mgr_->CheckUpdateNow();
  ASSERT_EQ(ReleaseNoteRequests(), 1u);
  ASSERT_FALSE(mgr_->releaseNoteRequestId.IsEmpty());
  // Another id's answer is not the manager's.
  KV_webservice::ReleaseNoteRecord other;
  // An answer under a foreign id must be dropped without reaching the module, and the manager's
  // own request has to stay open for the real answer that follows.
  mgr_->sink->SinkGetReleaseNote(L"not-mine", 1, &other);
  EXPECT_FALSE(HasCall("OnReleaseNote"));
  AnswerReleaseNote();
  EXPECT_TRUE(HasCall("OnReleaseNote({\"auto\":1}|the note|1)"));
  EXPECT_EQ(cb_.Count("NewVersionFound"), 1u);
  EXPECT_EQ(mgr_->splitProgress, 1);
  EXPECT_EQ(mgr_->downloadPhase, 1);
  // A checksum result is the last step to wait for: the download has finished by then, and the
  // ready state and saved settings are checked right after it.
  ASSERT_TRUE(PumpUntil([&] { return !LastCheckSumResult().empty(); }));
  const std::string target = au_->WorkingDir() + "/pkg.exe";
  EXPECT_TRUE(HasCall("OnDownloadFinished(" + target + "|1)"));
  // The module tells the manager's sink twice (download sink and result sink): one finish.
  EXPECT_EQ(CallCount("OnDownloadFinished("), 1u);
  EXPECT_EQ(LastCheckSumResult(), "OnCheckSumResult(" + target + "|" + AutoN(au_->Script().check_sum) + "|1)");
  EXPECT_EQ(au_->ToInstall(), std::vector<std::string>{target});
  EXPECT_EQ(mgr_->GetCheckState(), 2);
  // The note passed on is the module's "new features", not "the note" from the web service's
  // record.
  EXPECT_EQ(cb_.Count("NewVersionReady(99.1.2.3|0|" + au_->WorkingDir() + "|new features)"), 1u);
  // These three settings form the task record that the next start evaluates, as
  // StartEvaluatesTheTaskRecord does with a record written by hand.
  EXPECT_EQ(Setting(L"State", L"Update"), "Ready");
  EXPECT_EQ(Setting(L"WorkingDir", L"Update"), au_->WorkingDir());
  EXPECT_EQ(Setting(L"Version", L"Update"), "99.1.2.3");
  EXPECT_TRUE(mgr_->downloadRequestId.IsEmpty());
  // The download's progress reached the manager (whole file, second phase of a split bar).
  EXPECT_GT(mgr_->totalBytes, 0.0);
  EXPECT_DOUBLE_EQ(mgr_->downloadedBytes, mgr_->totalBytes);
}

TEST_F(FullCycle, ForeignPackageNeverReady) {
  // other_pe is served with its correct sum, so download and comparison succeed and the signature
  // check is what ends the cycle.
  Serve(fx_->other_pe, "99.1.2.4");
  mgr_->CheckUpdateNow();
  AnswerReleaseNote();
  ASSERT_TRUE(PumpUntil([&] { return !LastCheckSumResult().empty(); }));
  const std::string target = au_->WorkingDir() + "/pkg.exe";
  EXPECT_EQ(LastCheckSumResult(), "OnCheckSumResult(" + target + "|" + AutoN(au_->Script().check_sum) + "|0)");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(au_->ToInstall().empty());
  EXPECT_EQ(mgr_->GetCheckState(), 4);
  EXPECT_EQ(cb_.Count("NewVersionReady"), 0u);
  EXPECT_EQ(Setting(L"State", L"Update"), "<none>");
  // The next check downloads again.
  ws_->script().ClearCalls();
  // The failed state does not block a new attempt: from state 4 a request by the user sends a
  // fresh release-note request.
  mgr_->CheckUpdateNow();
  EXPECT_EQ(ReleaseNoteRequests(), 1u);
}

TEST_F(FullCycle, NoneAndFailedAnswers) {
  au_->Script().answer = outside::autoupgrade::script::release::none;
  mgr_->CheckUpdateNow();
  AnswerReleaseNote();
  EXPECT_EQ(mgr_->GetCheckState(), 3);
  EXPECT_EQ(cb_.Count("NoNewVersionFound"), 1u);
  au_->Script().answer = outside::autoupgrade::script::release::failed;
  // Reason 2 sends an update event carrying its number, unlike reason 7 in CheckFailedReasons,
  // which sends none.
  au_->Script().fail_reason = 2;
  mgr_->CheckUpdateNow();
  AnswerReleaseNote();
  EXPECT_EQ(mgr_->GetCheckState(), 4);
  EXPECT_EQ(cb_.Count("NotifyUpdateEvent(2|"), 1u);
}

// The same cycle over HTTPS: the download is verified against the trusted roots; a server
// whose certificate no trusted root issued gives a failed download, and nothing is installed.
class FullCycleHttps : public FullCycle {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which looks at tls_ to choose between HTTP and HTTPS and to
    // add the tests' CA to the trusted roots.
    tls_ = websvc_test::certs().server;
    FullCycle::SetUp();
  }
};

TEST_F(FullCycleHttps, FoundDownloadedCheckedAndReady) {
  Serve(fx_->signed_pe, "99.2.0.1");
  mgr_->CheckUpdateNow();
  AnswerReleaseNote();
  ASSERT_TRUE(PumpUntil([&] { return !LastCheckSumResult().empty(); }));
  const std::string target = au_->WorkingDir() + "/pkg.exe";
  EXPECT_TRUE(HasCall("OnDownloadFinished(" + target + "|1)"));
  EXPECT_EQ(LastCheckSumResult(), "OnCheckSumResult(" + target + "|" + AutoN(au_->Script().check_sum) + "|1)");
  EXPECT_EQ(au_->ToInstall(), std::vector<std::string>{target});
  EXPECT_EQ(mgr_->GetCheckState(), 2);
  EXPECT_EQ(cb_.Count("NewVersionReady(99.2.0.1|0|" + au_->WorkingDir() + "|new features)"), 1u);
  EXPECT_EQ(Setting(L"State", L"Update"), "Ready");
  EXPECT_DOUBLE_EQ(mgr_->downloadedBytes, mgr_->totalBytes);
}

class FullCycleUntrustedHttps : public FullCycle {
 protected:
  void SetUp() override {
    // The base SetUp trusts the tests' CA here too, but that CA did not issue this certificate, so
    // the connection fails verification.
    tls_ = websvc_test::certs().untrusted;
    FullCycle::SetUp();
  }
};

TEST_F(FullCycleUntrustedHttps, DownloadFailsAndNothingIsInstalled) {
  Serve(fx_->signed_pe, "99.2.0.2");
  mgr_->CheckUpdateNow();
  AnswerReleaseNote();
  const std::string target = au_->WorkingDir() + "/pkg.exe";
  // Waits for the end of the download, not for a checksum result: a failed download starts no
  // checksum, so that wait would run out.
  ASSERT_TRUE(PumpUntil([&] { return HasCall("OnDownloadFinished("); }));
  EXPECT_TRUE(HasCall("OnDownloadFinished(" + target + "|0)"));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(LastCheckSumResult(), "");
  EXPECT_TRUE(au_->ToInstall().empty());
  EXPECT_EQ(mgr_->GetCheckState(), 4);
  EXPECT_EQ(cb_.Count("NewVersionReady"), 0u);
}

TEST_F(FullCycle, NewVersionInAMeetingPausesTheDownload) {
  Serve(fx_->signed_pe, "99.1.2.5");
  // Marks the check as not requested by the user, so the pause is tested for a check the schedule
  // would make.
  mgr_->checkRequested = 0;
  mgr_->AU_CheckNewVersion(1, 0);  // the periodic check
  // The user becomes busy after the request went out but before the answer arrives, so the manager
  // meets the meeting when the new version is found, not when the check is scheduled.
  cb_.busy = 1;
  AnswerReleaseNote();
  EXPECT_EQ(cb_.Count("NotifyDownloadPause(1)"), 1u);
  EXPECT_EQ(mgr_->IsPausedForMeeting(), 1);
}

}  // namespace
