// The impersonation worker: which process lends the identity, what the job sees, and the
// privilege routines' results in standard and elevated processes.
#include "nomsiinstaller/PureClean/impersonation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "nomsiinstaller/installer_log.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace impersonation_test_cases {

namespace {

namespace ws = plat::winsys;
using qImpersonation::CreateWorker;
using qImpersonation::DestroyWorker;

constexpr const char* kBobSid = "S-1-5-21-1004336348-1177238915-682003330-1002";

std::wstring W(const std::string& s) { return plat::text::utf8_to_wide(s); }
bool AllLive(uint32_t, uint64_t) { return true; }

// Reads the user's UI language while impersonating, as the installer's language job does.
class LangJob : public qImpersonation::IJob {
 public:
  bool ShouldRun(bool impersonated) override { return impersonated; }
  void Run() override {
    ++runs;
    language = ws::user_default_ui_language();
    ws::thread_impersonation(&seen_sid);
  }
  void AfterRun() override { ++after; }
  uint16_t language = 0;
  std::wstring seen_sid;
  int runs = 0;
  int after = 0;
};

class Impersonation : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("imperson" + std::to_string(++n));
    tqn::sandbox::machine_builder b;
    tqn::sandbox::user_entry alice = *b.find("alice");
    alice.ui_language = 1031;
    b.user(alice);
    tqn::sandbox::user_entry bob;
    bob.key = "bob";
    bob.sid = kBobSid;
    bob.ui_language = 1036;
    b.user(bob);
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ws::set_liveness_for_testing(&AllLive);
    As(tqn::sandbox::kAdminSid, true);
    ASSERT_TRUE(installer::OpenInstallerLog(false));
  }
  void TearDown() override {
    installer::CloseInstallerLog();
    ws::set_liveness_for_testing(nullptr);
  }
  void As(const char* sid, bool elevated) {
    sid_.set(sid);
    elevated_.set(elevated ? "1" : "0");
    session_.set("1");
  }
  void Process(uint32_t pid, const char* sid) {
    ws::process_record r;
    r.pid = pid;
    r.start_time = 7;
    r.sid = W(sid);
    r.session = 1;
    r.image = L"C:\\Windows\\explorer.exe";
    ASSERT_TRUE(ws::write_process_record(r));
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

TEST_F(Impersonation, JobRunsAsTheUserOfTheFirstMatchingProcess) {
  Process(3000001, tqn::sandbox::kAliceSid);
  Process(3000002, tqn::sandbox::kAliceSid);
  LangJob job;
  DestroyWorker(CreateWorker(W(tqn::sandbox::kAliceSid), &job));
  EXPECT_EQ(job.runs, 1);
  EXPECT_EQ(job.after, 1);
  EXPECT_EQ(job.language, 1031);
  EXPECT_EQ(job.seen_sid, W(tqn::sandbox::kAliceSid));
  // Only the worker thread acted as the user.
  EXPECT_FALSE(ws::thread_impersonation(nullptr));
  EXPECT_EQ(ws::user_default_ui_language(), 1033);
  std::string log = Log();
  EXPECT_NE(log.find("[CWorker::CreateWith] Valid:1 Session-ID:" + std::string(tqn::sandbox::kAliceSid)),
            std::string::npos);
  EXPECT_NE(log.find("Try to get impersonate token from PID:3000001"), std::string::npos);
  EXPECT_EQ(log.find("Try to get impersonate token from PID:3000002"), std::string::npos);
  EXPECT_NE(log.find("To Impersonate PID:3000001 Success:1"), std::string::npos);
  EXPECT_NE(log.find("Impersonate Success:1 Continue:1"), std::string::npos);
  EXPECT_NE(log.find("[CWorker::EndImpersonate] For SID:" + std::string(tqn::sandbox::kAliceSid) +
                     " Impersonate Success:1"),
            std::string::npos);
}

TEST_F(Impersonation, UserWithoutProcessOrDifferentCaseSidIsNotImpersonated) {
  Process(3000011, tqn::sandbox::kAliceSid);
  struct Case {
    std::string sid;
  } cases[] = {{kBobSid}, {"s-1-5-21-1004336348-1177238915-682003330-1001"}};
  for (const Case& c : cases) {
    LangJob job;
    DestroyWorker(CreateWorker(W(c.sid), &job));
    EXPECT_EQ(job.runs, 0) << c.sid;
    EXPECT_EQ(job.language, 0) << c.sid;
    EXPECT_TRUE(Logged("[CWorker::BeginImpersonate] For SID:" + c.sid + " To Impersonate PID:0 Total process count:"))
        << c.sid;
    EXPECT_TRUE(Logged("[CWorker::ThreadProc] SID:" + c.sid + " Impersonate Success:0 Continue:0")) << c.sid;
  }
}

TEST_F(Impersonation, StandardInstallerCannotOpenAnotherUsersProcess) {
  Process(3000021, kBobSid);
  As(tqn::sandbox::kAliceSid, false);
  LangJob job;
  DestroyWorker(CreateWorker(W(kBobSid), &job));
  EXPECT_EQ(job.runs, 0);
  // Skipped without a line of its own.
  EXPECT_FALSE(Logged("Try to get impersonate token from PID:3000021"));
  As(tqn::sandbox::kAdminSid, true);
  LangJob again;
  DestroyWorker(CreateWorker(W(kBobSid), &again));
  EXPECT_EQ(again.language, 1036);
}

TEST_F(Impersonation, ProtectedProcessIsSkippedAndTheNextServes) {
  Process(3000041, tqn::sandbox::kAliceSid);
  Process(3000042, tqn::sandbox::kAliceSid);
  ASSERT_TRUE(ws::mark_process_protected_for_testing(3000041));
  LangJob job;
  DestroyWorker(CreateWorker(W(tqn::sandbox::kAliceSid), &job));
  EXPECT_EQ(job.runs, 1);
  EXPECT_FALSE(Logged("Try to get impersonate token from PID:3000041"));
  EXPECT_TRUE(Logged("To Impersonate PID:3000042 Success:1"));
}

TEST_F(Impersonation, NoWorkerWithoutSidOrJobAndTwoJobsRunOnTwoThreads) {
  LangJob job;
  EXPECT_EQ(CreateWorker(L"", &job), nullptr);
  EXPECT_EQ(CreateWorker(W(tqn::sandbox::kAliceSid), nullptr), nullptr);
  DestroyWorker(nullptr);
  EXPECT_EQ(job.runs, 0);

  Process(3000031, tqn::sandbox::kAliceSid);
  uint64_t ids[2] = {0, 0};
  for (uint64_t& id : ids) {
    LangJob j;
    qImpersonation::CWorker* w = CreateWorker(W(tqn::sandbox::kAliceSid), &j);
    ASSERT_NE(w, nullptr);
    id = w->thread.ThreadId();
    DestroyWorker(w);
    EXPECT_EQ(j.runs, 1);
  }
  EXPECT_NE(ids[0], 0u);
  std::string log = Log();
  size_t first = log.find("Try to get impersonate token from PID:3000031");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Try to get impersonate token from PID:3000031", first + 1), std::string::npos);
}

TEST_F(Impersonation, UpdatePrivilegeInStandardAndElevatedProcesses) {
  As(tqn::sandbox::kAliceSid, false);
  installer::UpdatePrivilege();
  EXPECT_TRUE(Logged("[UpdatePrivilege] SE_DEBUG_NAME: 0 SE_RESTORE_NAME:0 SE_BACKUP_NAME:0 Error:1300"));
  EXPECT_TRUE(Logged("[SetPrivilege] The token does not have the specified privilege.1300"));
  As(tqn::sandbox::kAdminSid, true);
  installer::UpdatePrivilege();
  EXPECT_TRUE(Logged("[UpdatePrivilege] SE_DEBUG_NAME: 1 SE_RESTORE_NAME:1 SE_BACKUP_NAME:1 Error:0"));
  ws::token_handle t = 0;
  ASSERT_TRUE(ws::open_process_token(0, &t));
  EXPECT_FALSE(installer::SetPrivilege(t, L"SeNoSuchPrivilege", true));
  EXPECT_TRUE(Logged("[SetPrivilege] LookupPrivilegeValue error:1313"));
  ws::close_handle(t);
}

// Starts a program while impersonating, as the installer's launch job does.
class LaunchJob : public qImpersonation::IJob {
 public:
  explicit LaunchJob(std::wstring p) : path(std::move(p)) {}
  bool ShouldRun(bool impersonated) override { return impersonated; }
  void Run() override { started = ws::create_process(path, L"\"" + path + L"\"", &launched); }
  void AfterRun() override {}
  std::wstring path;
  bool started = false;
  ws::launched_process launched;
};

TEST_F(Impersonation, ProgramStartedWhileImpersonatingKeepsTheInstallersIdentity) {
  Process(3000041, tqn::sandbox::kAliceSid);
  const std::wstring path = L"C:\\Windows\\system32\\helper.exe";
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(path), tqn::test::read_file(SANDBOX_PROGRAM)));
  tqn::test::env_pin exit_now{"SANDBOX_EXIT_CODE", "0"};
  LaunchJob job(path);
  DestroyWorker(CreateWorker(W(tqn::sandbox::kAliceSid), &job));
  ASSERT_TRUE(job.started);
  ASSERT_TRUE(job.launched.handle);
  job.launched.handle->wait(30000);
  std::string log = tqn::test::read_file(root_ + "/launch.log");
  EXPECT_NE(log.find(std::string("\t") + tqn::sandbox::kAdminSid + "\t1\t"), std::string::npos) << log;
  EXPECT_EQ(log.find(tqn::sandbox::kAliceSid), std::string::npos) << log;
}

}  // namespace
}  // namespace impersonation_test_cases
