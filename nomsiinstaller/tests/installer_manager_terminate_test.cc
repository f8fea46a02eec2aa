// Ending the product's programs: real sandbox programs with windows, driven on the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/thread_util.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace installer_manager_terminate_test_cases {

namespace {

namespace ws = plat::winsys;
using installer::CInstallerManager;

constexpr const char* kFolder = "C:\\Program Files (x86)\\Larkel";

class Terminate : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("termroot" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    ASSERT_TRUE(installer::OpenInstallerLog(false));
  }
  void TearDown() override {
    for (auto& p : started_) {
      if (!p->ended()) p->send_signal(9);
      p->wait(5000);
    }
    installer::CloseInstallerLog();
    ws::set_liveness_for_testing(nullptr);
  }
  // Starts the sandbox program as <kFolder>\<name> with one visible window.
  uint32_t Start(const std::string& name, bool ignore_close, const std::string& folder = kFolder) {
    std::wstring path = plat::text::utf8_to_wide(folder + "\\" + name);
    EXPECT_TRUE(tqn::test::write_file(ws::map_path(path), tqn::test::read_file(SANDBOX_PROGRAM)));
    windows_.set("v:term-test");
    on_close_.set(ignore_close ? "ignore" : nullptr);
    ws::launched_process lp;
    EXPECT_TRUE(ws::create_process(path, L"\"" + path + L"\"", &lp));
    if (lp.handle) started_.push_back(lp.handle);
    installer::CMainWindowIterator it(lp.pid);
    EXPECT_TRUE(tqn::test::wait_until([&] { return it.First() != 0; }));
    return lp.pid;
  }
  // Runs fn on a thread while moving the fake clock on in 100 ms steps; the fake milliseconds it took.
  // The clock moves only while gate() holds, so a program is never timed out before it could
  // answer.
  template <typename Fn>
  uint64_t Drive(plat::clock::fake_clock& clock, Fn fn, const std::function<bool()>& gate = [] { return true; }) {
    std::atomic<bool> done{false};
    uint64_t start = plat::clock::tick_ms();
    std::thread t([&] {
      fn();
      done = true;
    });
    EXPECT_TRUE(tqn::test::wait_until([&] {
      if (!done && gate()) clock.advance_ms(100);
      return done.load();
    }, 60));
    t.join();
    return plat::clock::tick_ms() - start;
  }
  std::string root_;
  std::vector<std::shared_ptr<plat::process::process>> started_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin windows_{"SANDBOX_WINDOWS", nullptr};
  tqn::test::env_pin on_close_{"SANDBOX_ON_CLOSE", nullptr};
};

TEST_F(Terminate, ClosingIgnoringAndCapitalisedCopiesAllEnd) {
  uint32_t polite = Start("Larkel.exe", false);
  uint32_t stubborn = Start("LARKEL.EXE", true, std::string(kFolder) + " copy");
  std::wstring folder;
  ASSERT_TRUE(installer::FindRunningInstance(&folder));
  EXPECT_EQ(folder, plat::text::utf8_to_wide(kFolder));

  plat::clock::fake_clock clock;
  bool ok = false;
  // Copies are handled in process-id order. The polite copy must leave by itself before any
  // time passes once it is asked; when the ids wrapped and the stubborn copy comes first, time
  // runs for its wait until it is gone.
  std::shared_ptr<plat::process::process> polite_proc = started_[0];
  std::shared_ptr<plat::process::process> stubborn_proc = started_[1];
  const bool stubborn_first = stubborn < polite;
  uint64_t took = Drive(clock, [&] { ok = installer::TerminateProductApps(); }, [&] {
    if (stubborn_first && !stubborn_proc->ended()) return true;
    return polite_proc->ended();
  });
  EXPECT_TRUE(ok);
  // The polite copy went at once; the stubborn one only after the 2 s wait.
  EXPECT_GE(took, 2000u);
  for (auto& p : started_) EXPECT_TRUE(tqn::test::wait_until([&] { return p->ended(); }));
  // The polite copy left by itself; the stubborn one was killed.
  ASSERT_EQ(started_.size(), 2u);
  int polite_code = -1, stubborn_code = -1;
  ASSERT_TRUE(started_[0]->exit_code(&polite_code));
  ASSERT_TRUE(started_[1]->exit_code(&stubborn_code));
  EXPECT_EQ(polite_code, 0);
  EXPECT_EQ(stubborn_code, 128 + 9);
  EXPECT_FALSE(installer::FindRunningInstance(&folder));
  EXPECT_TRUE(folder.empty());
}

TEST_F(Terminate, NothingRunningAnswersTrueAfterOneStep) {
  plat::clock::fake_clock clock;
  bool apps = false, conf = false;
  Drive(clock, [&] { apps = installer::TerminateProductApps(); });
  EXPECT_TRUE(apps);
  uint64_t took = Drive(clock, [&] { conf = CInstallerManager::TerminateConfApp(); });
  EXPECT_TRUE(conf);
  EXPECT_GE(took, 500u);
  // One step, not the 15 s wait: the driver may move the clock while the call is busy listing
  // processes under load, so the bound is the wait it must not reach, not one step's 500 ms.
  EXPECT_LT(took, 15000u);
  EXPECT_TRUE(CInstallerManager::TerminateApp(nullptr));
}

bool AllLive(uint32_t, uint64_t) { return true; }

TEST_F(Terminate, RoomAppThatStaysFailsTheWaitAndUnopenableCountsAsEnded) {
  ws::set_liveness_for_testing(&AllLive);
  ws::process_record r;
  r.pid = 3900001;
  r.start_time = 3;
  r.sid = plat::text::utf8_to_wide(tqn::sandbox::kAliceSid);
  r.image = L"C:\\Users\\alice\\Larkel.exe";
  ASSERT_TRUE(ws::write_process_record(r));
  plat::clock::fake_clock clock;
  size_t before = installer::ErrorRecordsSnapshot().size();
  bool conf = true;
  uint64_t took = Drive(clock, [&] { conf = CInstallerManager::TerminateConfApp(); });
  EXPECT_FALSE(conf);
  EXPECT_GE(took, 15000u);
  std::vector<installer::InstallErrorRecord> recs = installer::ErrorRecordsSnapshot();
  ASSERT_GT(recs.size(), before);
  EXPECT_EQ(recs.back().code, 13000);
  EXPECT_EQ(recs.back().context, 3);

  // A standard installer cannot open another user's program: reported and counted as ended.
  sid_.set(tqn::sandbox::kAliceSid);
  elevated_.set("0");
  r.sid = plat::text::utf8_to_wide(tqn::sandbox::kAdminSid);
  ASSERT_TRUE(ws::write_process_record(r));
  EXPECT_TRUE(CInstallerManager::TerminateApp(L"larkel.EXE"));
  EXPECT_NE(tqn::test::read_file(installer::InstallerLogPath()).find("[OpenProcess Failed]"), std::string::npos);
}

TEST_F(Terminate, ProtectedRoomAppCannotBeOpenedAndCountsAsEnded) {
  ws::set_liveness_for_testing(&AllLive);
  ws::process_record r;
  r.pid = 3900011;
  r.start_time = 3;
  r.sid = plat::text::utf8_to_wide(tqn::sandbox::kAliceSid);
  r.image = L"C:\\Users\\alice\\Larkel.exe";
  r.protected_process = true;
  ASSERT_TRUE(ws::write_process_record(r));
  // Even an elevated installer opens a protected program for query and reading only.
  EXPECT_TRUE(CInstallerManager::TerminateApp(L"Larkel.exe"));
  std::vector<installer::InstallErrorRecord> recs = installer::ErrorRecordsSnapshot();
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.back().code, 13000);
  EXPECT_NE(tqn::test::read_file(installer::InstallerLogPath()).find("[OpenProcess Failed]"), std::string::npos);
}

}  // namespace
}  // namespace installer_manager_terminate_test_cases
