// Starting meeting processes and filling their launch parameters: real meetproc processes
// started from a module folder of the test's own report the command line they got and the
// switches they read (secrets pipe merged); the capture-service stand-in starts them elevated.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <random>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/confinstance/ConfElevator.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/ConfLaunchFields.h"
#include "kestrinptappmodule/confinstance/ConfProcessFactory.h"
#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "kestrinptappmodule/tests/meetproc_driver.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/policy.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "platform/module/module.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace ptapp_test {
namespace {

constexpr int kHang = 120;  // guard of every wait, never a timing rule

std::string N(const std::wstring& w) { return plat::text::wide_to_utf8(w); }

// The control socket every meetproc this test starts connects to (MEETPROC_CONTROL is
// inherited); each accepted connection is one process's report.
class MeetProcCatcher {
 public:
  MeetProcCatcher() {
    static int n = 0;
    path_ = tqn::test::tmp_path("launch_" + std::to_string(::getpid()) + "_" + std::to_string(n++) +
                                ".sock");
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
    pin_ = std::make_unique<tqn::test::env_pin>("MEETPROC_CONTROL", path_.c_str());
  }
  ~MeetProcCatcher() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }

  // The report lines of the next process up to "ready" (empty when none came).
  std::vector<std::string> Next() {
    std::vector<std::string> lines;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kHang * 1000) != 1) return lines;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return lines;
    std::string pending;
    char buf[4096];
    bool ready = false;
    while (!ready) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, kHang * 1000) != 1) break;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        lines.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        if (lines.back() == "ready") ready = true;
      }
    }
    ::close(c);
    return lines;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
  std::unique_ptr<tqn::test::env_pin> pin_;
};

// What one started process reported.
struct Report {
  std::vector<std::string> argv;                       // from /proc/<pid>/cmdline
  std::vector<std::pair<std::string, std::string>> switches;  // as the process read them
  std::string Switch(const std::string& name) const {
    for (const auto& s : switches)
      if (s.first == name) return s.second;
    return "<none>";
  }
  size_t Count(const std::string& name) const {
    size_t n = 0;
    for (const auto& s : switches) n += s.first == name ? 1 : 0;
    return n;
  }
};

Report Parse(const std::vector<std::string>& lines) {
  Report r;
  for (const std::string& l : lines) {
    if (l.rfind("cmdline\t", 0) == 0) {
      const std::vector<uint8_t> bytes = tqn::test::from_hex(l.substr(8));
      std::string cur;
      for (uint8_t b : bytes) {
        if (b == 0) {
          r.argv.push_back(cur);
          cur.clear();
        } else {
          cur.push_back(static_cast<char>(b));
        }
      }
    } else if (l.rfind("switch\t", 0) == 0) {
      const std::string rest = l.substr(7);
      const size_t sp = rest.find('\t');
      r.switches.emplace_back(rest.substr(0, sp), sp == std::string::npos ? "" : rest.substr(sp + 1));
    }
  }
  return r;
}

// The manager's side as the launch and the fill see it.
class TestHost final : public IConfLaunchHost {
 public:
  COrvaAccountManager* GetAccountManager() override { return account; }
  int32_t IsPTHasBeenLogin() override { return loggedIn; }
  Jvt::CStringW GetMeetingUserName() override { return meetingName; }
  int32_t GetSystemText(Jvt::CStringW* out) override {
    *out = L"Linux 6;cpu";
    return 1;
  }
  int32_t GetP2PInfo(int32_t* nat, Jvt::CStringW* pub, Jvt::CStringW* local, Jvt::CStringW* ext,
                     int16_t* port) override {
    if (p2pAnswers) *nat = natResult;
    if (mappedPort != 0) {
      *pub = L"198.51.100.7";
      *local = L"10.0.0.2";
      *ext = L"198.51.100.8";
      *port = mappedPort;
    }
    return 1;
  }
  int32_t IsCnFromUI() override { return cnFromUI; }
  Jvt::CStringW GetWebServiceText() override { return webText; }
  Jvt::CStringW GetNotificationStatusText() override { return Jvt::CStringW(L"**GOOD**"); }
  void GetEndPoints(EndPointsRecord* out) override {
    for (int i = 0; i < EndPointsRecord::kFieldCount; ++i)
      out->values[i] = Jvt::CStringW(L"ep" + std::to_wstring(i));
  }
  Jvt::CStringA GetClusterText() override { return cluster; }
  int32_t IsMultiJoinAllowed() override { return multiJoin; }
  Jvt::CStringW GetDeviceID() override { return deviceId; }
  int64_t GetCreationTime() override { return 1234567; }
  Jvt::CStringW GetRemindedRecordingText() override { return reminded; }
  int32_t GetPingServer(Jvt::CStringW* out) override {
    if (ping.IsEmpty()) return 0;
    *out = ping;
    return 1;
  }
  void SetLastLaunchError(uint32_t error) override { lastError = error; }

  COrvaAccountManager* account = nullptr;
  int32_t loggedIn = 0;
  Jvt::CStringW meetingName;
  bool p2pAnswers = true;
  int32_t natResult = 5;
  int16_t mappedPort = 0;
  int32_t cnFromUI = 0;
  Jvt::CStringW webText;
  Jvt::CStringA cluster;
  int32_t multiJoin = 0;
  Jvt::CStringW deviceId = Jvt::CStringW(L"DEVICE-1");
  Jvt::CStringW reminded;
  Jvt::CStringW ping;
  uint32_t lastError = 0;
};

// The application's account manager signed in (profile) or not.
void SignIn(COrvaAccountManager* m, uint64_t userOption, uint64_t option2, const wchar_t* dscp) {
  KV_webservice::UserProfile p;
  p.loginType = 100;
  p.email = L"room@example.test";
  p.userId = L"UID-9";
  p.name = L"Room Nine";
  p.userOption = userOption;
  p.option2 = option2;
  p.customDSCP = dscp;
  KV_webservice::SignInProfileResult r;
  r.profile = &p;
  m->TakeOverLoginResult(r);
  SaveActiveAccount(100, L"Room Nine", L"room@example.test", L"UID-9");
}

class ConfLaunchTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    namespace fs = std::filesystem;
    folder_ = tqn::test::tmp_path("confmod_" + std::to_string(::getpid()) + "_" +
                                  std::to_string(counter_++));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::create_symlink(MEETPROC_PROGRAM, folder_ + "/meetproc");
    SetConfModuleFolderForTesting(Jvt::CStringW(plat::text::utf8_to_wide(folder_)));
    ResetElevatorBrokenForTesting();
    Settings()->RemoveValue(L"dbrecord.key.need_elevator", L"OrvaChat");
    Settings()->RemoveValue(L"dbrecord.key.elevator.broken", L"OrvaChat");
    Jvt::GetAppContext()->RemoveKey(L"com.orva.conf.appName", L"DovenaChat");
    outside::jvt::testing::set_log_capture([this](int level, const char* line) {
      // The message without the time, process and source fields before it.
      std::string m(line);
      const size_t tab = m.rfind('\t');
      const size_t at = m.find(") ", tab == std::string::npos ? 0 : tab);
      if (at != std::string::npos) m = m.substr(at + 2);
      std::lock_guard<std::mutex> g(mu_);
      log_.push_back(std::to_string(level) + " " + m);
    });
  }
  void TearDown() override {
    outside::jvt::testing::set_log_capture(nullptr);
    if (fake_ != nullptr) plat::module::unload(fake_);
    guards_.clear();
    SetConfModuleFolderForTesting(Jvt::CStringW());
    ResetElevatorBrokenForTesting();
    std::filesystem::remove_all(folder_);
    PTAppTest::TearDown();
  }
  static Jvt::IOrvaAppPropData* Settings() { return Jvt::GetOrvaAppPropData(); }

  // Puts the capture-service stand-in into the module folder and keeps it loaded.
  void InstallFake(int mode) {
    std::filesystem::copy_file(FAKE_DWXSHARE, folder_ + "/libdwxshare.so",
                               std::filesystem::copy_options::overwrite_existing);
    fake_ = plat::module::load(folder_ + "\\DwxShare.dll");
    ASSERT_NE(fake_, nullptr);
    reinterpret_cast<void (*)(int)>(plat::module::symbol(fake_, "fake_dwx_set_mode"))(mode);
  }
  std::string FakeCalls() {
    return reinterpret_cast<const char* (*)()>(plat::module::symbol(fake_, "fake_dwx_calls"))();
  }

  // Launches through the manager's entry and reads the process's report; the process is
  // stopped and reaped at the end of the test.
  Report Launch(int32_t type, int32_t elevate, ConfProcessInfo* info, TestHost* host = nullptr) {
    TestHost local;
    int32_t e = elevate;
    EXPECT_EQ(LaunchConfProcess(&e, info, host != nullptr ? host : &local, type), 1);
    if (info->processId == 0) return {};
    guards_.push_back(std::make_unique<tqn::test::child_guard>(static_cast<pid_t>(info->processId)));
    return Parse(catcher_.Next());
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(mu_);
    return log_;
  }
  size_t LogCount(const std::string& part) {
    size_t n = 0;
    for (const std::string& l : Log()) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::string ConfPath() const { return folder_ + "/meetproc"; }

  static inline int counter_ = 0;
  std::string folder_;
  MeetProcCatcher catcher_;
  plat::module::module_handle fake_ = nullptr;
  std::vector<std::unique_ptr<tqn::test::child_guard>> guards_;
  std::mutex mu_;
  std::vector<std::string> log_;
};

TEST_F(ConfLaunchTest, SignedOutJoinHasExactlyThreeSwitches) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  ASSERT_TRUE(catcher_.ok());
  const int32_t before = Jvt::OrvaVideoProcessNormalStarts();
  ConfProcessInfo info;
  const Report r = Launch(2, 0, &info);
  ASSERT_NE(info.processId, 0u);
  EXPECT_EQ(info.runAsAdmin, 0);
  const std::string text = ConfPath() + "  --mpid=" + std::to_string(::getpid()) +
                           " --action=join --runasqvideo=TRUE ";
  EXPECT_EQ(LogCount("[ProcessFactory::MakeProcessWithCmd] App:" + ConfPath() + " Cmd:" + text), 1u);
  std::vector<std::string> expected;
  for (const std::wstring& a : plat::process::split_command_line(plat::text::utf8_to_wide(text)))
    expected.push_back(N(a));
  EXPECT_EQ(r.argv, expected);
  EXPECT_EQ(r.Switch("action"), "join");
  EXPECT_EQ(r.Switch("runasqvideo"), "TRUE");
  EXPECT_EQ(r.Count("data") + r.Count("hasorvaim") + r.Count("orvacred") + r.Count("useroption"),
            0u);
  EXPECT_EQ(Jvt::OrvaVideoProcessNormalStarts(), before + 1);
  const auto channels = Jvt::OpenedLogChannels();
  EXPECT_NE(std::find(channels.begin(), channels.end(),
                      std::make_pair(static_cast<int32_t>(info.processId), 1)),
            channels.end());
  EXPECT_EQ(LogCount("TerminateRoomCallClient:"), 1u);
}

TEST_F(ConfLaunchTest, LaunchTypesNameTheirAction) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  const char* actions[] = {"start", "join", "acceptcall", "joinbyno", "reconnect", "recovery",
                           "reconnect", "reconnect", "unknown", "reconnect", "reconnect",
                           "preload"};
  for (int type = 1; type <= 12; ++type) {
    SCOPED_TRACE(type);
    ConfProcessInfo info;
    const Report r = Launch(type, 0, &info);
    EXPECT_EQ(r.Switch("action"), actions[type - 1]);
    EXPECT_EQ(LogCount("[CKVPTApp::LaunchConferenceApp]  launch reason is:" + std::to_string(type)),
              1u);
  }
  EXPECT_EQ(LogCount("3 [CKVPTApp::LaunchConferenceApp] Error, launch reason is:9"), 1u);
  EXPECT_EQ(LogCount("Error, launch reason is:"), 1u);
}

TEST_F(ConfLaunchTest, SignedInGivesTheOptionWordsInDecimal) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  SignIn(app.GetAccountManager(), static_cast<uint64_t>(-9), 0xF000000000000001ULL, L"");
  ConfProcessInfo info;
  const Report r = Launch(2, 0, &info);
  EXPECT_EQ(r.Switch("useroption"), "-9");
  EXPECT_EQ(r.Switch("useroption2"), std::to_string(0xF000000000000001ULL));
}

// Outside text in "data" stays one argument: it never adds a switch of its own.
TEST_F(ConfLaunchTest, DataArrivesAsOneArgument) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  for (const std::string value : {"x --action=recovery", "a \"b\" c\\", "plain"}) {
    SCOPED_TRACE(value);
    SetCommandLine({"--data=" + value});
    ConfProcessInfo info;
    const Report r = Launch(2, 0, &info);
    EXPECT_EQ(r.Switch("data"), value);
    EXPECT_EQ(r.Count("action"), 1u);
    EXPECT_EQ(r.Switch("action"), "join");
  }
}

// The meeting credential reaches the process through its secrets pipe only: not its command
// line, which every local user can read, nor the log.
TEST_F(ConfLaunchTest, CredentialTravelsInTheSecretsPipe) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  outside::websvc::Script::rule cred;
  cred.how = outside::websvc::Script::answer::value;
  cred.text = "CRED-SECRET-7";
  cred.number = 1700000123;
  ws_->script().On("GetMeetingCredential", cred);
  ConfProcessInfo info;
  const Report r = Launch(2, 0, &info);
  EXPECT_EQ(r.Switch("orvacred"), "CRED-SECRET-7");
  EXPECT_EQ(r.Switch("orvacred_expire"), "1700000123");
  for (const std::string& a : r.argv) EXPECT_EQ(a.find("CRED-SECRET"), std::string::npos) << a;
  EXPECT_EQ(LogCount("CRED-SECRET"), 0u);
  EXPECT_EQ(LogCount("credential length:13 expire:1700000123"), 1u);
}

// The program's name setting may only name a file of the module's folder.
TEST_F(ConfLaunchTest, ProgramNameSettingIsAPlainFileName) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  std::filesystem::create_symlink(MEETPROC_PROGRAM, folder_ + "/othermeet");
  Jvt::GetAppContext()->WriteString(L"com.orva.conf.appName", L"othermeet", L"DovenaChat");
  ConfProcessInfo info;
  Launch(2, 0, &info);
  EXPECT_EQ(LogCount("App:" + folder_ + "/othermeet Cmd:"), 1u);
  for (const wchar_t* bad : {L"../meetproc", L"..", L".", L"/bin/meetproc", L"sub\\meetproc"}) {
    SCOPED_TRACE(N(bad));
    Jvt::GetAppContext()->WriteString(L"com.orva.conf.appName", bad, L"DovenaChat");
    const size_t before = LogCount("App:" + ConfPath() + " Cmd:");
    ConfProcessInfo again;
    Launch(2, 0, &again);
    EXPECT_EQ(LogCount("App:" + ConfPath() + " Cmd:"), before + 1);
  }
  EXPECT_EQ(LogCount("2 [CKVPTApp::LaunchConferenceApp] ignoring program name setting:"), 5u);
  Jvt::GetAppContext()->RemoveKey(L"com.orva.conf.appName", L"DovenaChat");
}

TEST_F(ConfLaunchTest, FailedStartKeepsItsError) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  Jvt::GetAppContext()->WriteString(L"com.orva.conf.appName", L"missing", L"DovenaChat");
  TestHost host;
  ConfProcessInfo info;
  int32_t elevate = 0;
  EXPECT_EQ(LaunchConfProcess(&elevate, &info, &host, 2), 0);
  EXPECT_EQ(host.lastError, static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(LogCount("3 [ProcessFactory::MakeProcessWithCmd] Failed created a process:"), 1u);
  Jvt::GetAppContext()->RemoveKey(L"com.orva.conf.appName", L"DovenaChat");
}

TEST_F(ConfLaunchTest, DefaultDscpStartsNormallyAndStoresNoNeed) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  for (const wchar_t* dscp : {L"56:40", L"40:56"}) {
    COrvaAccountManager account;
    SignIn(&account, 0, 0, dscp);
    TestHost host;
    host.account = &account;
    Settings()->SetIntValue(L"dbrecord.key.need_elevator", 1, L"OrvaChat");
    EXPECT_EQ(IsWinRoomNeedElevator(&host), 0);
    int32_t stored = -1;
    EXPECT_EQ(Settings()->GetIntValue(L"dbrecord.key.need_elevator", &stored, L"OrvaChat"), 1);
    EXPECT_EQ(stored, 0);
  }
  EXPECT_EQ(LogCount("Return false as they are default value."), 2u);
}

TEST_F(ConfLaunchTest, OtherDscpStartsElevatedThroughTheService) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  InstallFake(0);
  COrvaAccountManager account;
  SignIn(&account, 0, 0, L"46:34");
  TestHost host;
  host.account = &account;
  ConfProcessInfo info;
  const Report r = Launch(2, 0, &info, &host);
  EXPECT_EQ(info.runAsAdmin, 1);
  ASSERT_NE(info.handle, nullptr);
  EXPECT_EQ(info.handle->id(), info.processId);
  EXPECT_EQ(r.Switch("action"), "join");
  const std::string text = ConfPath() + "  --mpid=" + std::to_string(::getpid()) +
                           " --action=join --runasqvideo=TRUE  --useroption=0 --useroption2=0";
  EXPECT_EQ(FakeCalls(), "create\nservice\nstart " + ConfPath() + " | " + text + " | 1 0 0 0\n");
  int32_t stored = 0;
  Settings()->GetIntValue(L"dbrecord.key.need_elevator", &stored, L"OrvaChat");
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(IsElevatorBroken(), 0);
  EXPECT_EQ(LogCount("Successfully create a run-as-admin process:" + std::to_string(info.processId)),
            1u);
}

// Each failing step of the service gives its code, marks the elevator broken and falls back to
// the normal start; later launches no longer try the service.
TEST_F(ConfLaunchTest, BrokenServiceFallsBackAndIsRemembered) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  for (int mode : {0 /* no library */, 2, 5, 6, 7}) {
    SCOPED_TRACE(mode);
    ResetElevatorBrokenForTesting();
    Settings()->RemoveValue(L"dbrecord.key.elevator.broken", L"OrvaChat");
    if (mode != 0) InstallFake(mode);
    ConfProcessInfo info;
    int32_t code = -1;
    EXPECT_EQ(MakeAdminProcessWithCmd(Jvt::CStringW(plat::text::utf8_to_wide(ConfPath())),
                                      Jvt::CStringW(L"x"), &info, &code),
              0);
    EXPECT_EQ(code, mode == 0 ? 2 : mode);
    EXPECT_EQ(IsElevatorBroken(), 1);
    int32_t stored = 0;
    EXPECT_EQ(Settings()->GetIntValue(L"dbrecord.key.elevator.broken", &stored, L"OrvaChat"), 1);
    EXPECT_EQ(stored, 1);
    if (fake_ != nullptr) {
      plat::module::unload(fake_);
      fake_ = nullptr;
    }
  }
  // The whole launch: the elevated start fails, the normal one follows.
  std::filesystem::remove(folder_ + "/libdwxshare.so");
  ResetElevatorBrokenForTesting();
  Settings()->RemoveValue(L"dbrecord.key.elevator.broken", L"OrvaChat");
  COrvaAccountManager account;
  SignIn(&account, 0, 0, L"46:34");
  TestHost host;
  host.account = &account;
  ConfProcessInfo info;
  const Report r = Launch(2, 0, &info, &host);
  EXPECT_EQ(info.runAsAdmin, 0);
  EXPECT_EQ(r.Switch("action"), "join");
  EXPECT_EQ(LogCount("3 [MakeAdminProcessWithCmd] fail to launch app with service, error:2"), 3u);
  // Read again from the settings in a new process's view: still broken, the service is skipped.
  ResetElevatorBrokenForTesting();
  EXPECT_EQ(IsWinRoomNeedElevator(&host), 0);
  EXPECT_EQ(LogCount("[CTQNConfInstanceMgr::IsWinRoomNeedElevator] Elevator is broken"), 1u);
}

TEST_F(ConfLaunchTest, SignedOutRoomWithStoredNeedStartsElevated) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  InstallFake(0);
  COrvaAccountManager account;  // no user id: signed out
  TestHost host;
  host.account = &account;
  Settings()->SetIntValue(L"dbrecord.key.need_elevator", 1, L"OrvaChat");
  ConfProcessInfo info;
  Launch(12, 0, &info, &host);
  EXPECT_EQ(info.runAsAdmin, 1);
  EXPECT_EQ(LogCount("user_need_elevator:0 ever_used_elevator:1 ret_need_elevator:1"), 1u);
}

TEST_F(ConfLaunchTest, ReleasingTheBindingRemovesItsFiles) {
  const std::string a = folder_ + "/leftover.bin";
  ASSERT_TRUE(tqn::test::write_file(a, "x"));
  {
    DwxShareAPIWrapper w;
    EXPECT_EQ(w.Init(nullptr), 0);
    EXPECT_EQ(w.Init(plat::text::utf8_to_wide(folder_).c_str()), 0);  // no library there
    w.SetFileToRemove(0, plat::text::utf8_to_wide(a).c_str());
    w.SetFileToRemove(2, L"");
  }
  EXPECT_FALSE(std::filesystem::exists(a));
}

// ---- the launch parameters ----

// Launch parameters that record each write in order (and keep them as the real object does).
class RecordingParam final : public KV_webservice::ILaunchConfParam {
 public:
  void Release() override {}
  int GetLaunchType() const override { return real.GetLaunchType(); }
  void SetLaunchType(int type) override {
    log.push_back("type " + std::to_string(type));
    real.SetLaunchType(type);
  }
  void SetInt(const char* name, int64_t value) override {
    log.push_back(std::string("int ") + name + "=" + std::to_string(value));
    real.SetInt(name, value);
  }
  void SetText(const char* name, const Jvt::CStringW& value) override {
    log.push_back(std::string("text ") + name + "=" + W(value));
    real.SetText(name, value);
  }
  int64_t GetInt(const char* name, int64_t fallback) const override {
    return real.GetInt(name, fallback);
  }
  Jvt::CStringW GetText(const char* name) const override { return real.GetText(name); }
  void SetRecordItem(const Jvt::CStringW& key, const Jvt::CStringW& value,
                     const Jvt::CStringW& section) override {
    log.push_back("record " + W(section).substr(19) + " " + W(key) + "=" + W(value));
    real.SetRecordItem(key, value, section);
  }
  int GetRecordItem(const Jvt::CStringW& key, Jvt::CStringW* value,
                    const Jvt::CStringW& section) const override {
    return real.GetRecordItem(key, value, section);
  }
  int SaveToBase64(Jvt::CStringA* out) const override { return real.SaveToBase64(out); }
  int LoadFromBase64(const Jvt::CStringA& text) override { return real.LoadFromBase64(text); }
  KV_webservice::IMeetingItem* GetMeetingItem() const override { return real.GetMeetingItem(); }
  void SetMeetingItem(KV_webservice::IMeetingItem* item) override {
    log.push_back("item");
    real.SetMeetingItem(item);
  }
  KV_webservice::IMeetingItem* TakeMeetingItem() override { return real.TakeMeetingItem(); }

  // The names written, in order, without values (for the order check).
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const std::string& l : log) out.push_back(l.substr(0, l.find('=')));
    return out;
  }
  bool Has(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
  bool HasName(const std::string& name) const {
    const auto n = Names();
    return std::find(n.begin(), n.end(), name) != n.end();
  }

  outside::websvc::LaunchConfParam real;
  std::vector<std::string> log;
};

size_t At(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

// The signed-out address as a second implementation computes it.
std::string PythonSignedOutEmail(const std::string& deviceId) {
  const std::string py =
      "import base64,hashlib,sys\n"
      "d=base64.b64encode(hashlib.sha256(sys.argv[1].encode()).digest()).decode()\n"
      "d=d.replace('+','_').replace('/','_').replace('=','')\n"
      "print(('unlicensed_'+d[:len(d)//2]).lower()+'@room.orva.invalid',end='')\n";
  const std::string script = tqn::test::tmp_path("signed_out_email.py");
  EXPECT_TRUE(tqn::test::write_file(script, py));
  return tqn::test::sh_out(std::string(PARLANE_PYTHON) + " " + script + " '" + deviceId + "'");
}

TEST_F(ConfLaunchTest, SignedOutAddressMatchesASecondComputation) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  for (const std::string id : {"DEVICE-1", "b0e2c6a8-77aa-4f1e-9c11-00aa55ee77ff", "x", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(W(MakeSignedOutEmail(Jvt::CStringW(plat::text::utf8_to_wide(id)))),
              PythonSignedOutEmail(id));
  }
}

TEST_F(ConfLaunchTest, FillWritesItsItemsInOrder) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  COrvaAccountManager account;
  SignIn(&account, 5, uint64_t{1} << 61, L"46:34");
  TestHost host;
  host.account = &account;
  host.loggedIn = 1;
  host.mappedPort = 4000;
  host.cnFromUI = 1;
  host.cluster = "cluster-a";
  host.multiJoin = 1;
  host.reminded = L"uuid-1;uuid-2";
  host.ping = L"ping.example.test";
  Settings()->SetStringValue(L"PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", L"1", L"OrvaChat", 0);
  auto* item = new outside::websvc::MeetingItem();
  item->SetMeetingNumber(777);
  item->SetMeetingOption(1);
  item->SetLaunchSource({Jvt::CStringW(L"uss-1"), Jvt::CStringW(L"client")});
  item->SetUserName(L"Typed Name");
  KV_webservice::MeetingCallee callee;
  callee.texts[0] = L" ";
  callee.texts[1] = L"bob@x.test";
  callee.texts[2] = L"pic";
  callee.texts[3] = L"+1555";
  item->SetCallees({callee});
  RecordingParam p;
  ASSERT_EQ(FillLaunchConferenceParameter(&host, item, &p, nullptr), 1);
  const std::vector<std::string> n = p.Names();
  const std::vector<std::string> order = {
      "record pt recordkey.pt.init_time",
      "record pt recordkey.pt.init_video_app_time",
      "item",
      "int user_option",
      "int user_option2",
      "record confagent recordkey.net.dscp",
      "record confagent recordkey.net.bandwidth.enable",
      "text user_name",
      "record pt recordkey.joinparam.orvatoken",
      "int meeting_number",
      "record pt jmp.uss",
      "record pt jmp.source",
      "record pt user_input_name",
      "text device_id",
      "text device_id2",
      "text join_tracking_code",
      "text system_description",
      "int nat_result",
      "text public_address",
      "text port_mapped",
      "text local_address",
      "text external_address",
      "int mapped_port",
      "record pt jmp.is_cn_from_ui",
      "text ping_server",
      "text callee1",
      "text callee2",
      "text callee3",
      "text notification_status",
      "text end_point_0",
      "text end_point_17",
      "record pt key.ws.cluster",
      "record pt recordkey.joinparam.is_multi_join",
      "record pt reminded.recording.conf.uuids",
      "record pt PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO",
      "record pt PSO_KEY_DEFAULT_DEFAULT_MUTE_VIDEO",
  };
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_LT(At(n, order[i]), At(n, order[i + 1])) << order[i] << " before " << order[i + 1];
  }
  EXPECT_LT(At(n, order.back()), n.size());
  EXPECT_TRUE(p.Has("record pt recordkey.pt.init_time=1234567"));
  EXPECT_TRUE(p.Has("int user_option=5"));
  EXPECT_TRUE(p.Has("record confagent recordkey.net.dscp=46:34"));
  EXPECT_TRUE(p.Has("text user_name=Typed Name"));
  EXPECT_TRUE(p.Has("record pt jmp.uss=uss-1"));
  EXPECT_TRUE(p.Has("text port_mapped=true"));
  EXPECT_TRUE(p.Has("int mapped_port=4000"));
  EXPECT_TRUE(p.Has("int nat_result=5"));
  EXPECT_TRUE(p.Has("record pt jmp.is_cn_from_ui=1"));
  EXPECT_TRUE(p.Has("text callee1=bob@x.test"));
  EXPECT_TRUE(p.Has("text callee2=+1555"));
  EXPECT_TRUE(p.Has("text callee3=pic"));
  EXPECT_TRUE(p.Has("record pt PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO=1"));
  EXPECT_TRUE(p.Has("text device_id=DEVICE-1"));
  EXPECT_EQ(p.real.GetMeetingItem(), item);
  // The default reaches this launch only.
  RecordingParam second;
  ASSERT_EQ(FillLaunchConferenceParameter(&host, nullptr, &second, nullptr), 1);
  EXPECT_TRUE(second.Has("record pt PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO="));
  EXPECT_FALSE(second.HasName("item"));
  EXPECT_FALSE(second.HasName("text callee1"));
}

TEST_F(ConfLaunchTest, FillConditionsOnAndOff) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  // Null parameters or no host: nothing written.
  RecordingParam none;
  TestHost host;
  EXPECT_EQ(FillLaunchConferenceParameter(nullptr, nullptr, &none, nullptr), 0);
  EXPECT_EQ(FillLaunchConferenceParameter(&host, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(none.log.empty());

  // Signed out, no account manager: the room's address, nothing of an account.
  RecordingParam out;
  host.p2pAnswers = false;
  ASSERT_EQ(FillLaunchConferenceParameter(&host, nullptr, &out, nullptr), 1);
  EXPECT_TRUE(out.Has("text email=" + PythonSignedOutEmail("DEVICE-1")));
  EXPECT_FALSE(out.HasName("int user_option"));
  EXPECT_FALSE(out.HasName("record pt recordkey.joinparam.orvatoken"));
  EXPECT_TRUE(out.Has("int nat_result=1"));  // the preset when nothing answers
  EXPECT_TRUE(out.Has("text port_mapped=false"));
  EXPECT_TRUE(out.Has("record pt jmp.is_cn_from_ui=0"));
  for (const char* absent : {"text ping_server", "record pt key.ws.cluster",
                             "record pt recordkey.joinparam.is_multi_join",
                             "record pt reminded.recording.conf.uuids", "text item_or_app_text",
                             "record confagent recordkey.net.bandwidth.enable"})
    EXPECT_FALSE(out.HasName(absent)) << absent;
  EXPECT_EQ(LogCount("[CTQNConfInstanceMgr::FillLaunchConferenceParameter] : IsPTHasBeenLogin = 0"),
            1u);

  // An account record wins over the manager; bit 61 clear writes no bandwidth item even with a
  // limit list.
  COrvaAccountManager account;
  SignIn(&account, 0, 0, L"");
  host.account = &account;
  host.loggedIn = 1;
  Jvt::UserAccountRecord rec;
  rec.loginType = 101;
  rec.screenName = L"Rec Name";
  rec.userId = L"REC-UID";
  rec.email = L"rec@x.test";
  rec.localToken = "tok-123";
  rec.accessKey = "qak-45";
  RecordingParam withRecord;
  ASSERT_EQ(FillLaunchConferenceParameter(&host, nullptr, &withRecord, &rec), 1);
  EXPECT_TRUE(withRecord.Has("text user_name=Rec Name"));
  EXPECT_TRUE(withRecord.Has("text user_id=REC-UID"));
  EXPECT_TRUE(withRecord.Has("int sns_type=101"));
  EXPECT_TRUE(withRecord.Has("record pt recordkey.joinparam.orvatoken=tok-123"));
  EXPECT_TRUE(withRecord.Has("record pt recordkey.joinparam.qak=qak-45"));
  EXPECT_FALSE(withRecord.HasName("record confagent recordkey.net.bandwidth.enable"));
  EXPECT_FALSE(withRecord.HasName("record confagent recordkey.net.dscp"));
  EXPECT_EQ(LogCount("token size:7 qak size:6"), 1u);
  EXPECT_EQ(LogCount("tok-123"), 0u);

  // The manager's signed-in user, the meeting name and the saved name.
  RecordingParam signedIn;
  host.meetingName = L"Meeting Name";
  ASSERT_EQ(FillLaunchConferenceParameter(&host, nullptr, &signedIn, nullptr), 1);
  EXPECT_TRUE(signedIn.Has("text user_name=Room Nine"));
  EXPECT_TRUE(signedIn.Has("text user_name=Meeting Name"));
  EXPECT_TRUE(signedIn.Has("text user_id=UID-9"));
  host.meetingName = Jvt::CStringW();
  Settings()->SetStringValue(L"com.orva.client.saved.username.forjoin", L"Saved", L"OrvaChat", 0);
  RecordingParam saved;
  ASSERT_EQ(FillLaunchConferenceParameter(&host, nullptr, &saved, nullptr), 1);
  EXPECT_TRUE(saved.Has("text user_name=Saved"));
  Settings()->RemoveValue(L"com.orva.client.saved.username.forjoin", L"OrvaChat");

  // The web service's text when the item has none; the callees only for option bit 0 or a
  // call's acceptance.
  host.webText = L"ws-text";
  auto* item = new outside::websvc::MeetingItem();
  KV_webservice::MeetingCallee callee;
  callee.texts[0] = L"Ann";
  item->SetCallees({callee});
  RecordingParam plain;
  ASSERT_EQ(FillLaunchConferenceParameter(&host, item, &plain, nullptr), 1);
  EXPECT_TRUE(plain.Has("text item_or_app_text=ws-text"));
  EXPECT_FALSE(plain.HasName("text callee1"));
  RecordingParam accept;
  accept.SetLaunchType(3);
  ASSERT_EQ(FillLaunchConferenceParameter(&host, plain.real.TakeMeetingItem(), &accept, nullptr),
            1);
  EXPECT_TRUE(accept.Has("text callee1=Ann"));
}

TEST_F(ConfLaunchTest, PoliciesBecomeRestrictions) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  ASSERT_TRUE(outside::jvt::testing::push_policies(
      R"({"38": true, "39": false, "47": true, "50": true, "51": true})"));
  ITPackageConfiguration c;
  InitITPackageConfiguration(&c);
  EXPECT_EQ(c.disableScreenShare, 1);
  EXPECT_EQ(c.disableChat, 0);
  EXPECT_EQ(c.disableSendVideo, 1);
  EXPECT_EQ(c.disableRecvVideo, 1);
  EXPECT_EQ(c.disableVideo, 1);
  EXPECT_EQ(c.disableAnnotation, 1);
  TestHost host;
  RecordingParam p;
  ASSERT_EQ(FillLaunchConferenceParameter(&host, nullptr, &p, nullptr), 1);
  EXPECT_TRUE(p.Has("record pt recordkey.config.disable_screen_share=true"));
  EXPECT_TRUE(p.Has("record pt recordkey.config.disable_video=true"));
  EXPECT_FALSE(p.HasName("record pt recordkey.config.disable_chat"));
  ASSERT_TRUE(outside::jvt::testing::push_policies(R"({"47": false})"));
  InitITPackageConfiguration(&c);
  EXPECT_EQ(c.disableVideo, 0);
  ASSERT_TRUE(outside::jvt::testing::push_policies(
      R"({"38": false, "50": false, "51": false})"));
}

TEST_F(ConfLaunchTest, JoinAndStartItems) {
  VideoCallJoinParam join(2, 1, 1);
  join.pairingCode = L"PC";
  join.previousPairingCode = L"PPC";
  join.roomSecret = L"RS";
  join.value = 42;
  join.roomText = "room-token";
  join.roomValue1 = 1;
  join.roomValue2 = -3;
  join.text4 = L"dev-7";
  RecordingParam p;
  FillJoinLaunchParameter(join, nullptr, &p, Jvt::CStringW(L"sip-1"));
  EXPECT_EQ(p.log, (std::vector<std::string>{
                       "record pt sip.video.call.req.id=sip-1",
                       "record pt notify.sip.video.call.result.type=2", "type 2",
                       "int accept_phone_call=1", "int join_option=1", "text join_id_text=PC",
                       "text join_text2=PPC", "int join_value=42", "text join_text3=RS",
                       "record pt recordkey.joinparam.roomtoken=room-token",
                       "record pt recordkey.joinparam.deviceid=dev-7",
                       "record pt recordkey.joinparam.scheduleoption=-3"}));
  join.roomValue1 = 0;
  RecordingParam noRoom;
  FillJoinLaunchParameter(join, nullptr, &noRoom, Jvt::CStringW());
  EXPECT_FALSE(noRoom.HasName("record pt recordkey.joinparam.roomtoken"));
  EXPECT_FALSE(noRoom.HasName("record pt sip.video.call.req.id"));

  InviteToVideoCallParam invite;
  invite.kind = 3;
  invite.caption = L"memo";
  invite.invitees.push_back({L"Ann", L"", L"pic", L"+1"});
  outside::websvc::MeetingItem item;
  item.SetMeetingOption(1);
  RecordingParam s;
  FillStartLaunchParameter(&invite, &item, &s, Jvt::CStringW(L"sip-2"));
  EXPECT_EQ(s.log, (std::vector<std::string>{
                       "record pt sip.video.call.req.id=sip-2",
                       "record pt notify.sip.video.call.result.type=1", "int invitee_count=1",
                       "text invitee_text=+1", "text invitation_memo=memo", "type 1",
                       "int start_flag1=0", "int start_flag2=1", "int start_flag3=1"}));
  const auto callees = item.GetCallees();
  ASSERT_EQ(callees.size(), 1u);
  EXPECT_EQ(W(callees[0].texts[0]), "Ann");
  EXPECT_EQ(W(callees[0].texts[2]), "+1");  // the phone number when there is no id
  RecordingParam bare;
  FillStartLaunchParameter(nullptr, nullptr, &bare, Jvt::CStringW());
  EXPECT_EQ(bare.log, std::vector<std::string>{"type 1"});
}

// What the fill wrote is what a meeting process decodes from the parameters it is sent.
TEST_F(ConfLaunchTest, MeetingProcessReadsTheFilledParameters) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  COrvaAccountManager account;
  SignIn(&account, 7, uint64_t{1} << 61, L"46:34");
  TestHost host;
  host.account = &account;
  host.loggedIn = 1;
  host.cluster = "cluster-b";
  host.multiJoin = 1;
  Settings()->SetStringValue(L"PSO_KEY_DEFAULT_DEFAULT_MUTE_VIDEO", L"1", L"OrvaChat", 0);
  auto* params = new outside::websvc::LaunchConfParam();
  VideoCallJoinParam join(2, 0, 0);
  join.pairingCode = L"PC-1";
  FillJoinLaunchParameter(join, nullptr, params, Jvt::CStringW(L"sip-9"));
  ASSERT_EQ(FillLaunchConferenceParameter(&host, nullptr, params, nullptr), 1);
  std::vector<std::string> expected{"lcp\ttype\t2"};
  for (const auto& [name, v] : params->Ints())
    expected.push_back("lcp-int\t" + name + "\t" + std::to_string(v));
  for (const auto& [name, v] : params->Texts()) expected.push_back("lcp-text\t" + name + "\t" + N(v));
  for (const auto& [where, v] : params->Records())
    expected.push_back("lcp-record\t" + N(where.first) + "\t" + N(where.second) + "\t" + N(v));
  expected.push_back("lcp-end");

  std::vector<std::string> sinkLog;
  conf_test::RecordingSink sink(&sinkLog);
  conf_test::MeetProcDriver proc;
  CTQNConfInstance inst(nullptr, &sink);
  ASSERT_TRUE(proc.ok()) << proc.Dump();
  inst.BindProcessInfo(proc.TakeInfo());
  ASSERT_TRUE(proc.WaitLine("connected")) << proc.Dump();
  ASSERT_EQ(inst.SelectApp(params), 1);
  ASSERT_TRUE(proc.WaitLine("lcp-end")) << proc.Dump();
  std::vector<std::string> seen;
  for (const std::string& l : proc.Lines())
    if (l.rfind("lcp", 0) == 0) seen.push_back(l);
  EXPECT_EQ(seen, expected);
  for (const char* must :
       {"lcp-record\tlcp.record.section.pt\tsip.video.call.req.id\tsip-9",
        "lcp-record\tlcp.record.section.pt\tnotify.sip.video.call.result.type\t2",
        "lcp-record\tlcp.record.section.confagent\trecordkey.net.bandwidth.enable\t1",
        "lcp-record\tlcp.record.section.pt\tkey.ws.cluster\tcluster-b",
        "lcp-record\tlcp.record.section.pt\trecordkey.joinparam.is_multi_join\ttrue",
        "lcp-record\tlcp.record.section.pt\tPSO_KEY_DEFAULT_DEFAULT_MUTE_VIDEO\t1",
        "lcp-text\tjoin_id_text\tPC-1", "lcp-text\tuser_name\tRoom Nine",
        "lcp-int\tuser_option\t7"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), must), seen.end()) << must;
}

// ---- command lines ----

TEST(ConfCommandLine, WindowsRulesTable) {
  using plat::process::split_command_line;
  const struct {
    const wchar_t* line;
    std::vector<std::wstring> args;
  } rows[] = {
      {L"p a\\\\\\\\\"b c\" d", {L"p", L"a\\\\b c", L"d"}},  // 4 backslashes + quote: 2, opens
      {L"p a\\\\\\\\\\\"b", {L"p", L"a\\\\\"b"}},            // 5 + quote: 2 and a quote
      {L"p \"\" \"\"", {L"p", L"", L""}},                      // empty arguments
      {L"p \"a\"\"b\" c", {L"p", L"a\"b", L"c"}},              // doubled quote inside quotes
      {L"p\ta\t\tb", {L"p", L"a", L"b"}},                      // tabs separate
      {L"p \"a\tb\"", {L"p", L"a\tb"}},                        // a quoted tab stays
      {L"p a\"b c\"d", {L"p", L"ab cd"}},                      // quotes inside a word
      {L"p \\\"a", {L"p", L"\"a"}},                            // one backslash + quote
      {L"\"C:\\a b\\p.exe\"  --x=1", {L"C:\\a b\\p.exe", L"--x=1"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(N(r.line));
    EXPECT_EQ(split_command_line(r.line), r.args);
  }
}

TEST(ConfCommandLine, ThousandRandomListsComeBack) {
  std::mt19937 rng(20261215);
  const std::wstring alphabet = L"ab \t\"\\=-x\u00e9\u4e2d\U0001F600";
  for (int n = 0; n < 1000; ++n) {
    std::vector<std::wstring> args;
    const int count = static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      std::wstring a;
      const int len = static_cast<int>(rng() % 9);
      for (int k = 0; k < len; ++k) a.push_back(alphabet[rng() % alphabet.size()]);
      args.push_back(a);
    }
    const std::wstring line = plat::process::join_command_line(L"prog", args);
    std::vector<std::wstring> back = plat::process::split_command_line(line);
    ASSERT_FALSE(back.empty()) << n;
    back.erase(back.begin());
    ASSERT_EQ(back, args) << n << " " << N(line);
  }
}

}  // namespace
}  // namespace ptapp_test
