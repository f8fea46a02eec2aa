// The forced-update helper against the host library's action store (its database file in the
// test's application-data folder), the fake installer as the launcher in a program folder of the
// test's own, the UI thread's message loop and the fake clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/update/ForceUpdateHelperImpl.h"
#include "kestrinptappmodule/update/UpdateInterfaces.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace {

std::string ForceUpdateN(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW ForceUpdateW(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }

// The application object's side: every call recorded; HandleAppUpdate answers `takesUpdate`.
class RecordingHandler final : public IOrvaForceUpdateHandler {
 public:
  std::vector<std::string> calls;
  int takesUpdate = 0;
  int HandleIPCAction(int32_t action, const Jvt::CStringW& params) override {
    calls.push_back("IPC " + std::to_string(action) + " " + ForceUpdateN(params));
    return 1;
  }
  int HandleUrlAction(const Jvt::CStringW& url) override {
    calls.push_back("Url " + ForceUpdateN(url));
    return 1;
  }
  int HandleCommandLine(const Jvt::CStringW& cl) override {
    calls.push_back("CommandLine " + ForceUpdateN(cl));
    return 1;
  }
  int HandlePTJoinMeeting(uint64_t number, const Jvt::CStringW& text) override {
    calls.push_back("Join " + std::to_string(number) + " " + ForceUpdateN(text));
    return 1;
  }
  void HandleStartGroupVideoCall(const std::vector<Jvt::CStringW>& jids, int32_t,
                                 const Jvt::CStringW& caption, int64_t number) override {
    std::string list;
    for (const Jvt::CStringW& j : jids) list += "[" + ForceUpdateN(j) + "]";
    calls.push_back("Group " + list + " " + ForceUpdateN(caption) + " " + std::to_string(number));
  }
  void NotifyUIForceUpdateTriggered(int32_t) override { calls.push_back("Triggered"); }
  void NavDownloadPage() override { calls.push_back("NavDownloadPage"); }
  int HandleAppUpdate(const AppUpdateRequest& r) override {
    calls.push_back("AppUpdate " + std::to_string(r.meetingNumber) + " " +
                    std::to_string(r.isJoin) + " " + std::to_string(r.isForceUpdateByWeb));
    return takesUpdate;
  }
};

bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  ::unlink(to.c_str());  // a launcher of an earlier step may still run the old copy
  const std::string bytes = tqn::test::read_file(from);
  return !bytes.empty() && tqn::test::write_file(to, bytes) && ::chmod(to.c_str(), mode) == 0;
}

class ForceUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Store(), nullptr);
    Store()->DeleteAllActions();
    program_ = tqn::test::tmp_path("fu_program");
    ::mkdir(program_.c_str(), 0755);
    ASSERT_TRUE(CopyFile(FAKE_INSTALLER, program_ + "/Dovena_launcher.exe", 0755));
    ASSERT_TRUE(tqn::test::write_file(program_ + "/Installer.exe", std::string("INSTALLER v2")));
    ::unlink(launcherLog_.c_str());
    helper_.programFolder = ForceUpdateW(program_);
    handlerSlot_ = &handler_;
    NewLoop();
  }
  void TearDown() override {
    if (Store() != nullptr) Store()->DeleteAllActions();
    DrainQuit();
    loop_.reset();
    outside::jvt::testing::drop_thread_loop();
  }
  // Whether a quit reached the UI thread's loop.
  bool DrainQuit() {
    loop_->RunOnce(0);
    return loop_->quit_requested();
  }
  // A fresh UI loop (a quit stays with the loop that took it).
  void NewLoop() {
    if (loop_ != nullptr) DrainQuit();
    loop_.reset();
    outside::jvt::testing::drop_thread_loop();
    loop_ = std::make_unique<Jvt::MessageLoop>();
  }

  static Jvt::IOrvaClientActionData* Store() { return Jvt::GetOrvaClientActionData(); }
  static std::string Download() {
    return plat::paths::join(ForceUpdateN(Jvt::CFileName::GetSpecialFolder(0)), "OrvaDownload");
  }
  // The launcher's line for that identifier (waits for the started launcher to write it).
  bool LauncherSaw(const std::string& id) {
    const std::string want = "launcher --actionid=" + id + " --domain=\n";
    return tqn::test::wait_until(
        [&] { return tqn::test::read_file(launcherLog_).find(want) != std::string::npos; });
  }
  int32_t OnlyId() {
    std::vector<Jvt::ClientActionRecord> all;
    Store()->QueryAllActions(&all);
    return all.size() == 1 ? all.front().id : -1;
  }

  plat::clock::fake_clock clock_;
  std::string program_;
  std::string launcherLog_ = tqn::test::tmp_path("fu_launcher.log");
  tqn::test::env_pin logPin_{"FAKE_INSTALLER_LOG", launcherLog_.c_str()};
  RecordingHandler handler_;
  IOrvaForceUpdateHandler* handlerSlot_ = nullptr;
  COrvaForceUpdateHelperImpl helper_{&handlerSlot_};
  std::unique_ptr<Jvt::MessageLoop> loop_;
};

// Each of the five requests is saved with the parameters of its type, the installer staged in
// the owner-only folder, the launcher started with the identifier and the client told to quit.
TEST_F(ForceUpdateTest, EachRequestIsSavedStagedAndLaunched) {
  struct Row {
    const char* name;
    std::function<int32_t(COrvaForceUpdateHelperImpl&)> call;
    int32_t type;
    std::vector<std::string> params;
    std::vector<std::string> asked;  // what HandleAppUpdate was asked
  };
  const std::vector<Row> rows = {
      {"ipc", [](auto& h) { return h.LaunchInstaller4IPCAction(L"--a=1 --b=2", -5); }, 1,
       {"4294967291", "--a=1 --b=2", "", ""}, {}},
      {"url",
       [](auto& h) {
         return h.LaunchInstaller4UrlAction(L"dovena://h/join?confno=7", AppUpdateRequest{7, 1, 0});
       },
       2, {"dovena://h/join?confno=7", "", "", ""}, {"AppUpdate 7 1 0"}},
      {"command line", [](auto& h) { return h.LaunchInstaller4CommandLine(L"--action=join"); }, 3,
       {"--action=join", "", "", ""}, {}},
      {"meeting start",
       [](auto& h) {
         return h.LaunchInstaller4PTJoin({L"a@x.test", L"", L"b@x.test"}, L"e@x.test;", L"tmpl",
                                         123456789012LL);
       },
       4, {"123456789012", "a@x.test;;b@x.test;", "e@x.test;", "tmpl"},
       {"AppUpdate 123456789012 0 0"}},
      {"join",
       [](auto& h) { return h.LaunchInstaller4JoinMeeting(9876543210ULL, L"pw", 1); }, 5,
       {"9876543210", "pw", "", ""}, {"AppUpdate 9876543210 1 0"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Store()->DeleteAllActions();
    handler_.calls.clear();
    EXPECT_EQ(r.call(helper_), 1);
    EXPECT_EQ(handler_.calls, r.asked);
    const int32_t id = OnlyId();
    ASSERT_GT(id, 0);
    Jvt::ClientActionRecord rec;
    ASSERT_EQ(Store()->QueryAction(id, &rec), 1);
    EXPECT_EQ(rec.type, r.type);
    EXPECT_EQ(rec.reserved, -1);
    EXPECT_EQ((std::vector<std::string>{ForceUpdateN(rec.param1), ForceUpdateN(rec.param2), ForceUpdateN(rec.param3),
                                        ForceUpdateN(rec.param4)}),
              r.params);
    EXPECT_EQ(rec.createTime, plat::clock::real_time_us() / 1000000);
    EXPECT_TRUE(LauncherSaw(std::to_string(id)));
    // The quit went to the UI thread's loop.
    EXPECT_TRUE(DrainQuit());
    NewLoop();
  }
  struct stat st {};
  ASSERT_EQ(::lstat(Download().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat((Download() + "/Installer.exe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(tqn::test::read_file(Download() + "/Installer.exe"), "INSTALLER v2");
}

// The application object that handles the update itself takes the request: nothing is saved
// and nothing started. The IPC and command-line forms never ask it.
TEST_F(ForceUpdateTest, HandleAppUpdateTakesTheRequest) {
  handler_.takesUpdate = 1;
  EXPECT_EQ(helper_.LaunchInstaller4UrlAction(L"u", AppUpdateRequest{3, 1, 0}), 1);
  EXPECT_EQ(helper_.LaunchInstaller4PTJoin({L"j"}, L"", L"", 4), 1);
  EXPECT_EQ(helper_.LaunchInstaller4JoinMeeting(5, L"", 0), 1);
  EXPECT_EQ(handler_.calls, (std::vector<std::string>{"AppUpdate 3 1 0", "AppUpdate 4 0 0",
                                                      "AppUpdate 5 0 0"}));
  std::vector<Jvt::ClientActionRecord> all;
  Store()->QueryAllActions(&all);
  EXPECT_TRUE(all.empty());
  EXPECT_FALSE(DrainQuit());
  EXPECT_EQ(tqn::test::read_file(launcherLog_), "");
}

// A planted download folder (a link) or a missing launcher fails the launch: with a handler the
// download page opens and the client quits; without one the client keeps running.
TEST_F(ForceUpdateTest, FailedLaunchOpensTheDownloadPageOrKeepsRunning) {
  ASSERT_EQ(::unlink((program_ + "/Dovena_launcher.exe").c_str()), 0);
  EXPECT_EQ(helper_.LaunchInstaller4CommandLine(L"--x"), 0);
  EXPECT_EQ(handler_.calls, std::vector<std::string>{"NavDownloadPage"});
  EXPECT_TRUE(DrainQuit());
  NewLoop();

  handlerSlot_ = nullptr;
  handler_.calls.clear();
  EXPECT_EQ(helper_.LaunchInstaller4CommandLine(L"--x"), 0);
  EXPECT_TRUE(handler_.calls.empty());
  EXPECT_FALSE(DrainQuit());

  // The launcher is back, but the download folder is a link someone planted.
  handlerSlot_ = &handler_;
  ASSERT_TRUE(CopyFile(FAKE_INSTALLER, program_ + "/Dovena_launcher.exe", 0755));
  ::rmdir((Download() + "/Installer.exe").c_str());
  ::unlink((Download() + "/Installer.exe").c_str());
  ::rmdir(Download().c_str());
  const std::string elsewhere = tqn::test::tmp_path("fu_elsewhere");
  ::mkdir(elsewhere.c_str(), 0755);
  ASSERT_EQ(::symlink(elsewhere.c_str(), Download().c_str()), 0);
  EXPECT_EQ(helper_.LaunchInstaller4CommandLine(L"--x"), 0);
  EXPECT_EQ(handler_.calls, std::vector<std::string>{"NavDownloadPage"});
  EXPECT_TRUE(DrainQuit());
  EXPECT_EQ(tqn::test::read_file(elsewhere + "/Installer.exe"), "");
  ::unlink(Download().c_str());
}

// An old copy of the installer is replaced, also when it is a link to a file elsewhere: the
// link is replaced, the file it pointed at is left as it was; a group-readable folder is made
// owner-only.
TEST_F(ForceUpdateTest, InstallerCopyReplacesWithoutFollowingLinks) {
  ASSERT_TRUE(plat::paths::create_directory_chain(Download(), 0755));
  ::chmod(Download().c_str(), 0755);
  const std::string victim = tqn::test::tmp_path("fu_victim.txt");
  ASSERT_TRUE(tqn::test::write_file(victim, std::string("keep me")));
  ::unlink((Download() + "/Installer.exe").c_str());
  ASSERT_EQ(::symlink(victim.c_str(), (Download() + "/Installer.exe").c_str()), 0);
  EXPECT_EQ(helper_.LaunchInstaller4CommandLine(L"--x"), 1);
  EXPECT_EQ(tqn::test::read_file(victim), "keep me");
  struct stat st {};
  ASSERT_EQ(::lstat((Download() + "/Installer.exe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(tqn::test::read_file(Download() + "/Installer.exe"), "INSTALLER v2");
  ASSERT_EQ(::stat(Download().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(LauncherSaw(std::to_string(OnlyId())));
}

// Without an action store the launcher still starts, with 4294967295, and nothing can be
// carried out later.
TEST_F(ForceUpdateTest, WithoutAnActionStoreTheLauncherGetsMinusOne) {
  outside::jvt::testing::set_null_getters(true);
  EXPECT_EQ(helper_.LaunchInstaller4JoinMeeting(77, L"", 1), 1);
  EXPECT_FALSE(helper_.ExecuteActionById(&handler_, 1));
  helper_.ClearAllActions(&handler_);
  outside::jvt::testing::set_null_getters(false);
  EXPECT_TRUE(LauncherSaw("4294967295"));
  EXPECT_EQ(handler_.calls, std::vector<std::string>{"AppUpdate 77 1 0"});
}

// A saved join survives a restart (a new helper, the store reopened) and is carried out by its
// identifier once; afterwards no version counts as newer.
TEST_F(ForceUpdateTest, ActionByIdAfterARestart) {
  EXPECT_EQ(helper_.IsNewerVersion(L""), 0);
  EXPECT_EQ(helper_.IsNewerVersion(L"999.0"), 1);
  EXPECT_EQ(helper_.IsNewerVersion(L"0.1"), 0);
  EXPECT_EQ(helper_.LaunchInstaller4JoinMeeting(987654321, L"pw", 1), 1);
  const int32_t id = OnlyId();
  ASSERT_GT(id, 0);
  outside::jvt::testing::close_main_store();

  COrvaForceUpdateHelperImpl updated(&handlerSlot_);
  handler_.calls.clear();
  EXPECT_FALSE(updated.ExecuteActionById(&handler_, -1));
  EXPECT_FALSE(updated.ExecuteActionById(nullptr, id));
  EXPECT_FALSE(updated.ExecuteActionById(&handler_, id + 1000));
  EXPECT_EQ(updated.IsNewerVersion(L"999.0"), 1);
  // Old as it may be, a record found by its identifier is carried out.
  clock_.advance_ms(3600 * 1000);
  EXPECT_TRUE(updated.ExecuteActionById(&handler_, id));
  EXPECT_EQ(handler_.calls, std::vector<std::string>{"Join 987654321 pw"});
  EXPECT_FALSE(updated.ExecuteActionById(&handler_, id));
  EXPECT_EQ(updated.actionHandled, 1);
  EXPECT_EQ(updated.IsNewerVersion(L"999.0"), 0);
}

// Each type as the handler gets it.
TEST_F(ForceUpdateTest, ExecuteActionByType) {
  struct Row {
    int32_t type;
    std::vector<std::string> params;
    std::vector<std::string> calls;
  };
  const std::vector<Row> rows = {
      {1, {"4294967301", "--t=1"}, {"IPC 5 --t=1"}},
      {1, {"-3", ""}, {"IPC -3 "}},
      {2, {"dovena://x", ""}, {"Url dovena://x"}},
      {3, {"--action=start", ""}, {"CommandLine --action=start"}},
      {4, {"42", "a;;b;", "e", "T"}, {"Group [a][][b] T 42"}},
      {4, {"43", "a;;b;c;", "", ""}, {"Group [a][][b][c]  43"}},
      {4, {"44", "", "", ""}, {"Group   44"}},
      {5, {"555", "pw"}, {"Join 555 pw"}},
      {5, {"0", "pw"}, {}},
      {5, {"x", "pw"}, {}},
      {6, {"1", ""}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " " + r.params[0]);
    COrvaForceUpdateHelperImpl h(&handlerSlot_);
    handler_.calls.clear();
    Jvt::ClientActionRecord rec;
    rec.type = r.type;
    rec.param1 = ForceUpdateW(r.params[0]);
    rec.param2 = ForceUpdateW(r.params[1]);
    if (r.params.size() > 3) {
      rec.param3 = ForceUpdateW(r.params[2]);
      rec.param4 = ForceUpdateW(r.params[3]);
    }
    h.ExecuteAction(&handler_, rec);
    EXPECT_EQ(handler_.calls, r.calls);
    EXPECT_EQ(h.actionHandled, 1);
  }
}

// At start-up only the last saved action counts: 0-599 s old (or unstamped) it runs, older or
// future ones are dropped; all records are removed in every case.
TEST_F(ForceUpdateTest, ClearAllActionsRunsOnlyAYoungLastRecord) {
  const int64_t now = plat::clock::real_time_us() / 1000000;
  struct Row {
    std::vector<int64_t> stamps;  // createTime of each record, in saving order
    bool withHandler;
    std::vector<std::string> calls;
  };
  const std::vector<Row> rows = {
      {{now - 599}, true, {"Join 1 "}},
      {{now - 600}, true, {}},
      {{now + 1}, true, {}},
      {{0}, true, {"Join 1 "}},
      {{now - 10, now - 5}, true, {"Join 2 "}},
      {{now - 5, now - 700}, true, {}},
      {{now - 5}, false, {}},
      {{}, true, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.stamps.size() == 0 ? std::string("none") : std::to_string(now - r.stamps[0]));
    COrvaForceUpdateHelperImpl h(&handlerSlot_);
    handler_.calls.clear();
    int n = 0;
    for (int64_t stamp : r.stamps) {
      Jvt::ClientActionRecord rec;
      rec.type = 5;
      rec.param1 = ForceUpdateW(std::to_string(++n));
      rec.createTime = stamp;
      ASSERT_GT(Store()->AddAction(rec), 0);
    }
    h.ClearAllActions(r.withHandler ? &handler_ : nullptr);
    EXPECT_EQ(handler_.calls, r.calls);
    std::vector<Jvt::ClientActionRecord> left;
    Store()->QueryAllActions(&left);
    EXPECT_TRUE(left.empty());
  }
}

TEST(ForceUpdateHelper, LauncherArgumentsAndJidSplit) {
  IOrvaForceUpdateHandler* none = nullptr;
  COrvaForceUpdateHelperImpl h(&none);
  EXPECT_EQ(ForceUpdateN(h.LauncherArguments(12)), " --actionid=12 --domain=");
  EXPECT_EQ(ForceUpdateN(h.LauncherArguments(-1)), " --actionid=4294967295 --domain=");
  h.domain = L"d.example";
  EXPECT_EQ(ForceUpdateN(h.LauncherArguments(0)), " --actionid=0 --domain=d.example");
  const auto split = COrvaForceUpdateHelperImpl::SplitJids(L"a;;b;");
  EXPECT_EQ(split.size(), 3u);
  EXPECT_TRUE(COrvaForceUpdateHelperImpl::SplitJids(L"").empty());
  EXPECT_EQ(COrvaForceUpdateHelperImpl::SplitJids(L";").size(), 1u);
  EXPECT_EQ(ForceUpdateN(COrvaForceUpdateHelperImpl::SplitJids(L"x").at(0)), "x");
}

}  // namespace
