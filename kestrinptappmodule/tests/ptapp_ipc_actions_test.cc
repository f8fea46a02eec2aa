// Local IPC actions: each code reaches its operation, a newer client version waits for the
// update, the main window comes to the front only when asked (and not for deep links that act
// in the meeting or the chat), and a request for a further meeting goes to a new room process
// with its secrets through the pipe, or runs here when that process cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/services.h"
#include "platform/win/win.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"
#include "tools/testing/win_peer.h"

namespace ptapp_test {
namespace {

using Pairs = std::map<Jvt::CStringW, Jvt::CStringW>;

Jvt::CStringW Wd(const std::string& s) { return Jvt::UTF8ToWide(s); }

constexpr char kMainWindowClass[] = "QP_PT_{A974D001-615E-4b27-A829-08D02B826CEA}";
constexpr wchar_t kMultiJoinKey[] = L"com.orva.client.user.joinMultiMeeting";

// The application object with the operations the IPC actions run recorded in the factory's log
// (entries without "::"; the doubles' own entries carry their class).
class IPCApp : public TestApp {
 public:
  explicit IPCApp(RecordingFactory* f) : TestApp(f), log_(&f->log) {}
  void ReceivedWebJoinAction(const KV_webservice::PTJoinParam& p, const Pairs& pairs) override {
    std::string text = "ReceivedWebJoinAction confno=" + W(p.confNo) + " uname=" + W(p.snsUserName);
    for (const auto& [k, v] : pairs) text += " " + W(k) + "=" + W(v);
    log_->push_back(text);
  }
  void HandleWebStartAction(int32_t callType) override {
    log_->push_back("HandleWebStartAction " + std::to_string(callType));
  }
  void HandleWebScheduleAction(const Jvt::CStringW& t) override {
    log_->push_back("HandleWebScheduleAction " + W(t));
  }
  void HandleWebProfileAction(const Jvt::CStringW& t) override {
    log_->push_back("HandleWebProfileAction " + W(t));
  }
  void HandleWebScheduleEditAction(const Jvt::CStringW& t) override {
    log_->push_back("HandleWebScheduleEditAction " + W(t));
  }
  void HandleMeetingInfoRequest(const Jvt::CStringW& t) override {
    log_->push_back("HandleMeetingInfoRequest " + W(t));
  }
  void HandleWebServiceRefreshAction() override { log_->push_back("HandleWebServiceRefreshAction"); }
  void HandleOrvaLauncher3rdSdkMsg(const Jvt::CStringW& t) override {
    log_->push_back("HandleOrvaLauncher3rdSdkMsg " + W(t));
  }
  int GetScheduleForList(const Jvt::CStringW&) override {
    log_->push_back("GetScheduleForList");
    return 0;
  }

 private:
  std::vector<std::string>* log_;
};

class IPCActionsTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<IPCApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    app_->SetPTAppSink(&sink_);
    outside::websvc::Script::rule name;
    name.text = "Ann B\xc3\xa9 & Co=1";
    name.how = outside::websvc::Script::answer::value;
    ws_->script().On("DecodeText", name);
    Jvt::GetAppContext()->RemoveKey(kMultiJoinKey, L"DovenaChat");
  }
  void TearDown() override {
    Jvt::SetRoomProgramForTesting("");
    Jvt::GetAppContext()->RemoveKey(kMultiJoinKey, L"DovenaChat");
    app_->m_KVWebService = nullptr;
    app_.reset();
    PTAppTest::TearDown();
  }
  // The operations one request ran, in order.
  std::vector<std::string> Run(int32_t code, const std::string& text) {
    factory_.log.clear();
    // As the local IPC window delivers it: through the sink's place 0.
    static_cast<IQPPTAppIPCSink*>(app_.get())->IPCActionReceived(code, Wd(text));
    return Ran();
  }
  std::vector<std::string> Ran() const {
    std::vector<std::string> ran;
    for (const auto& e : factory_.log) {
      if (e.find("::") == std::string::npos) ran.push_back(e);
    }
    return ran;
  }
  std::string Encode(const std::map<std::string, std::string>& pairs) {
    Jvt::CStringA out;
    EXPECT_EQ(ws_->GetWebServiceUtility()->EncodeExtKeyValuePairs(pairs, &out), 1);
    return std::string(out.view());
  }
  static void RunMeeting(uint64_t number, const wchar_t* id) {
    A().confJoinStates[0] = 2;
    A().confActiveNumber = number;
    A().confActiveId = Jvt::CStringW(id);
  }
  static void AllowSeveralMeetings() {
    Jvt::GetAppContext()->WriteString(kMultiJoinKey, L"true", L"DovenaChat");
  }

  std::unique_ptr<IPCApp> app_;
  RecordingSink sink_;
};

TEST_F(IPCActionsTest, EachCodeReachesItsOperation) {
  A().ipcLaunchType = 4;
  const std::string cid = Encode({{"k", "v"}});
  const struct {
    int32_t code;
    std::string text;
    std::vector<std::string> ran;
  } cases[] = {
      {0, "--conf.no=5", {}},
      {1, "--conf.no=555 --uname=x", {"ReceivedWebJoinAction confno=555 uname=Ann B\xc3\xa9 & Co=1"}},
      {1, "--cid=" + cid, {"ReceivedWebJoinAction confno= uname= k=v"}},
      {1, "--url=dovena://h/join?confno=9", {"HandleUrlAction dovena://h/join?confno=9 0"}},
      {1, "--browser=x", {}},
      {2, "--uid=u1 --stype=100 --token=t1 --sid=s1 --conf.no=5",
       {"ReceivedWebStartAction action=1 confid= confno=5 sid=s1"}},
      // "uid" without a token, or a token without "uid": the start without sign-in.
      {2, "--uid=u1 --stype=100 --sid=s1", {"HandleWebStartAction 4"}},
      {2, "--stype=100 --token=t1", {"HandleWebStartAction 4"}},
      {2, "--url=dovena://h/start?x=1", {"HandleUrlAction dovena://h/start?x=1 0"}},
      {3, "--uid=u1 --stype=1 --token=t1 --sid=s3", {"ReceivedWebSwitchAccountAction sid=s3"}},
      {3, "--uname=enc", {"HandleWebScheduleAction Ann B\xc3\xa9 & Co=1"}},
      {3, "--topic=x", {"HandleWebScheduleAction --topic=x"}},
      {3, "--uid=u1 --url=dovena://h/join?c=1", {"HandleUrlAction dovena://h/join?c=1 0"}},
      {4, "--conf.no=1", {}},
      {5, "--conf.no=1", {}},
      {6, "--uname=enc", {"HandleWebProfileAction Ann B\xc3\xa9 & Co=1"}},
      {6, "--a=1", {"HandleWebProfileAction --a=1"}},
      {7, "--p=1", {"HandleWebScheduleEditAction --p=1"}},
      {8, "123;x", {"HandleMeetingInfoRequest 123;x"}},
      {9, "--r=1", {"HandleWebServiceRefreshAction"}},
      {10, "{\"from\":2}", {"HandleOrvaLauncher3rdSdkMsg {\"from\":2}"}},
      {11, "--s=1", {"GetScheduleForList"}},
      {12, "--conf.no=1", {}},
      {-1, "--conf.no=1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.code, c.text), c.ran) << c.code << " " << c.text;
}

TEST_F(IPCActionsTest, EmptyTextStopsAfterTheFirstLine) {
  for (int32_t code = 0; code <= 11; ++code) {
    tqn::test::log_capture cap;
    EXPECT_EQ(Run(code, ""), std::vector<std::string>{}) << code;
    EXPECT_EQ(cap.count("INFO", "[CKVPTApp::IPCActionReceived]"), 1u) << code;
    EXPECT_EQ(factory_.log, std::vector<std::string>{}) << code;
  }
  EXPECT_EQ(WebServiceCalls(), std::vector<std::string>{});
}

// A sender that needs a newer client: the forced-update helper takes the whole request, which
// then does not run here; one it does not take runs.
TEST_F(IPCActionsTest, NewerClientVersionWaitsForTheUpdate) {
  const std::string text = "--mcv=99.1 --conf.no=5";
  A().newerVersion = true;
  A().forceUpdateTakesAction = true;
  EXPECT_EQ(Run(1, text), std::vector<std::string>{});
  EXPECT_EQ(A().detail, std::vector<std::string>{"COrvaForceUpdateHelper::LaunchInstaller4IPCAction 1|" + text});
  A().forceUpdateTakesAction = false;
  EXPECT_EQ(Run(1, text), std::vector<std::string>{"ReceivedWebJoinAction confno=5 uname="});
  A().detail.clear();
  A().newerVersion = false;
  EXPECT_EQ(Run(1, text), std::vector<std::string>{"ReceivedWebJoinAction confno=5 uname="});
  EXPECT_EQ(A().detail, std::vector<std::string>{});
}

TEST_F(IPCActionsTest, SecretsAreLoggedAsLengths) {
  tqn::test::log_capture cap;
  const std::string cid = Encode({{"qak", "QAKSECRET11"}});
  Run(2, "--uid=u1 --stype=100 --token=TOKSECRET99 --rtoken=RTSECRET77 --pwd=PWSECRET55 --cid=" +
             cid);
  EXPECT_EQ(cap.count("INFO", " token len:11 "), 1u);
  for (const char* secret : {"TOKSECRET99", "RTSECRET77", "PWSECRET55", cid.c_str()}) {
    EXPECT_EQ(tqn::test::count_in_log(secret), 0) << secret;
  }
  // The log-safe helper takes the encoded pairs as secrets too.
  EXPECT_EQ(LogSafeText(std::string_view("--cid=abc --conf.no=1")), "--cid=len:3 --conf.no=1");
  EXPECT_EQ(LogSafeText(std::string_view("dovena://h/join?confid=XYZ&confno=1")),
            "dovena://h/join?confid=len:3&confno=1");
}

// The forced-update handler replays what it held back through the same entries.
TEST_F(IPCActionsTest, ForceUpdateHandlerReplays) {
  IOrvaForceUpdateHandler* handler = app_.get();
  factory_.log.clear();
  tqn::test::log_capture cap;
  handler->HandleIPCAction(6, L"--a=1 --token=HIDDEN1");
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::HandleIPCAction] Action:6 Params:--a=1 --token=len:7"),
            1u);
  handler->HandleUrlAction(L"dovena://h/join?confno=3&pwd=HIDDEN2");
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::HandleUrlAction] Url:dovena://h/join?confno=3&pwd=len:7"),
            1u);
  EXPECT_EQ(Ran(),
            (std::vector<std::string>{"HandleWebProfileAction --a=1 --token=HIDDEN1",
                                      "HandleUrlAction dovena://h/join?confno=3&pwd=HIDDEN2 0"}));
  handler->HandleCommandLine(L"--action=join --cid=c1 --cno=34");
  EXPECT_EQ(W(app_->m_launchConfNo), "34");
  EXPECT_EQ(W(app_->m_launchConfId), "c1");
  // An empty replay does nothing: the process's own command line is not read again.
  app_->m_launchConfNo.Empty();
  SetCommandLine({"--action=join", "--cno=99"});
  handler->HandleCommandLine(L"");
  EXPECT_EQ(W(app_->m_launchConfNo), "");
}

// The room's main window is a window of another process here (the window peer): a request that
// asks for it gets 0x8001 posted; every other request is followed by a marker the test posts from
// the same thread, which the peer must print with no 0x8001 before it.
TEST_F(IPCActionsTest, PopToTopBetweenRealProcesses) {
  tqn::test::win_peer peer(WINPEER, {"--class", kMainWindowClass});
  ASSERT_EQ(peer.windows().size(), 1u);
  const std::string h = std::to_string(peer.window());
  const std::string popped = "msg " + h + " 32769 0 0";
  const auto url = [&](const std::map<std::string, std::string>& pairs) {
    return "--url=dovena://h/join?confid=" + Encode(pairs);
  };
  app_->IPCActionReceived(0, L"--check_pop_top=1");
  EXPECT_EQ(peer.next("msg"), popped);
  app_->IPCActionReceived(1, Wd("--check_pop_top=1 " + url({{"cmd", "ds"}})));
  EXPECT_EQ(peer.next("msg"), popped);
  // The deep-link exceptions hold for a join only.
  app_->IPCActionReceived(2, Wd("--check_pop_top=1 " + url({{"cmd", "chat"}})));
  EXPECT_EQ(peer.next("msg"), popped);

  const struct {
    int32_t code;
    std::string text;
  } quiet[] = {
      {0, "--check_pop_top=2"},
      {0, "--check_pop_top=true"},
      {0, "--check_pop_top=1x"},
      {0, "--conf.no=5"},
      {1, "--check_pop_top=1 " + url({{"cmd", "chat"}})},
      {1, "--check_pop_top=1 " + url({{"cmd", "sim"}, {"app", "a"}})},
      {1, "--check_pop_top=1 " + url({{"app", "box"}})},
  };
  constexpr uint32_t kMarker = plat::win::WM_USER + 77;
  for (size_t i = 0; i < std::size(quiet); ++i) {
    app_->IPCActionReceived(quiet[i].code, Wd(quiet[i].text));
    ASSERT_TRUE(plat::win::post_message(peer.window(), kMarker, i, 0));
    EXPECT_EQ(peer.next("msg"), "msg " + h + " " + std::to_string(kMarker) + " " +
                                    std::to_string(i) + " 0")
        << quiet[i].text;
  }
}

class HandOverTest : public IPCActionsTest {
 protected:
  void SetUp() override {
    IPCActionsTest::SetUp();
    out_ = tqn::test::tmp_path("handover.out");
    pin_ = std::make_unique<tqn::test::env_pin>("HANDOVER_PROBE_OUT", out_.c_str());
    ::unlink(out_.c_str());
    outside::websvc::Script::rule qak;
    qak.how = outside::websvc::Script::answer::value;
    qak.text = "QAK-SECRET-1";
    ws_->script().On("GetMeetingCredential", qak);
    AllowSeveralMeetings();
    RunMeeting(555, L"ID-A");
    Jvt::SetRoomProgramForTesting(HANDOVER_PROBE);
  }
  // The probe's output once it has written it.
  std::string ProbeOutput() {
    EXPECT_TRUE(tqn::test::wait_until([&] { return ::access(out_.c_str(), F_OK) == 0; }));
    const std::string text = tqn::test::read_file(out_);
    ::unlink(out_.c_str());
    return text;
  }
  // The action URL of the probe's output as Python's URL parser reads it.
  std::vector<std::string> PythonView(const std::string& probeText) {
    const std::string copy = tqn::test::tmp_path("handover.copy");
    tqn::test::write_file(copy, probeText);
    std::vector<std::string> lines;
    std::string text = tqn::test::sh_out(std::string(PARLANE_PYTHON) + " " + HANDOVER_URL_PY +
                                         " " + copy);
    for (size_t at = 0; at < text.size();) {
      const size_t nl = text.find('\n', at);
      lines.push_back(text.substr(at, nl - at));
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
  }
  static std::string Line(const std::string& text, const std::string& prefix) {
    const size_t at = text.find("\n" + prefix);
    const size_t from = at == std::string::npos ? (text.rfind(prefix, 0) == 0 ? 0 : text.size())
                                                : at + 1;
    return text.substr(from, text.find('\n', from) - from);
  }

  std::string out_;
  std::unique_ptr<tqn::test::env_pin> pin_;
};

TEST_F(HandOverTest, FurtherMeetingGoesToANewProcessWithItsSecretsThroughThePipe) {
  const std::string cid = Encode({{"tid", "T1"}});
  tqn::test::log_capture cap;
  EXPECT_EQ(Run(1, "--conf.no=777 --pwd=PW-SECRET-2 --uid=u-1 --sid=s-1 --stype=100 "
                   "--token=TOK-SECRET-3 --rtoken=RT-SECRET-4 --uname=encoded --pk=PK-5 --cid=" +
                       cid),
            std::vector<std::string>{});
  const std::string text = ProbeOutput();
  const std::string cmdline = Line(text, "cmdline ");
  EXPECT_NE(cmdline.find(" --mpid=" + std::to_string(::getpid()) +
                         " --MultiJoinMeeting=true --secrets-fd="),
            std::string::npos)
      << cmdline;
  for (const char* secret : {"PW-SECRET-2", "TOK-SECRET-3", "RT-SECRET-4", "QAK-SECRET-1", "PK-5"}) {
    EXPECT_EQ(cmdline.find(secret), std::string::npos) << secret;
    EXPECT_EQ(tqn::test::count_in_log(secret), 0) << secret;
  }
  EXPECT_EQ(Line(text, "qak "), "qak QAK-SECRET-1");
  EXPECT_EQ(PythonView(text),
            (std::vector<std::string>{"scheme dovena", "path /join", "confid=" + cid,
                                      "confno=777", "pwd=PW-SECRET-2", "pk=PK-5", "sid=s-1",
                                      "stype=100", "token=TOK-SECRET-3", "rtoken=RT-SECRET-4",
                                      "uid=u-1", "uname=Ann B\xc3\xa9 & Co=1"}));
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::IPCActionReceived] Launch new orva application to "
                             "process action:"),
            1u);

  // A start for another meeting: the start path.
  EXPECT_EQ(Run(2, "--conf.no=778 --uid=u-1 --stype=100 --token=t"), std::vector<std::string>{});
  const std::vector<std::string> start = PythonView(ProbeOutput());
  ASSERT_GE(start.size(), 2u);
  EXPECT_EQ(start[1], "path /start");
}

// A join without "uid" by a user signed in here: the further process joins as that user.
TEST_F(HandOverTest, SignedInUsersJoinCarriesTheirAccount) {
  Jvt::UserAccountRecord me;
  me.loginType = 100;
  me.email = L"me@example.test";
  me.screenName = L"Me Myself";
  me.userId = L"u-me";
  me.localToken = "LT-SECRET";
  Jvt::GetOrvaAccountManager()->SaveAccount(me, 1);
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"me@example.test");
  app_->m_currentLoginType = 100;
  EXPECT_EQ(Run(1, "--conf.no=779"), std::vector<std::string>{});
  EXPECT_EQ(PythonView(ProbeOutput()),
            (std::vector<std::string>{"scheme dovena", "path /join", "confno=779", "sid=u-me",
                                      "stype=100", "token=LT-SECRET", "uid=u-me",
                                      "uname=Me Myself"}));
}

// The request stays here: the running meeting's own, several meetings not allowed, a URL, no
// meeting, or a further process that cannot start.
TEST_F(HandOverTest, OtherwiseTheActionRunsHere) {
  const std::vector<std::string> joined{"ReceivedWebJoinAction confno=555 uname="};
  EXPECT_EQ(Run(1, "--conf.no=555"), joined);
  Jvt::GetAppContext()->RemoveKey(kMultiJoinKey, L"DovenaChat");
  EXPECT_EQ(Run(1, "--conf.no=777"),
            std::vector<std::string>{"ReceivedWebJoinAction confno=777 uname="});
  AllowSeveralMeetings();
  EXPECT_EQ(Run(1, "--conf.no=777 --url=dovena://h/join?confno=777"),
            std::vector<std::string>{"ReceivedWebJoinAction confno=777 uname="});
  A().confJoinStates[0] = 0;
  EXPECT_EQ(Run(1, "--conf.no=777"),
            std::vector<std::string>{"ReceivedWebJoinAction confno=777 uname="});
  EXPECT_NE(::access(out_.c_str(), F_OK), 0);

  RunMeeting(555, L"ID-A");
  Jvt::SetRoomProgramForTesting(tqn::test::tmp_path("no-such-program"));
  tqn::test::log_capture cap;
  EXPECT_EQ(Run(1, "--conf.no=777"),
            std::vector<std::string>{"ReceivedWebJoinAction confno=777 uname="});
  EXPECT_EQ(cap.count("WARNING", "Failed to launch new orva application to process action:"), 1u);
}

// A file of /proc, or nothing when its process ended meanwhile (reading the file of a process
// that is gone fails with an error the stream turns into an exception).
std::string ReadProcFile(const std::string& path) {
  try {
    return tqn::test::read_file(path);
  } catch (const std::exception&) {
    return {};
  }
}

// The process's children started by the hand-over: their pids.
std::vector<pid_t> HandedOverChildren() {
  std::vector<pid_t> pids;
  const std::string list = tqn::test::sh_out("ls /proc");
  size_t at = 0;
  while (at < list.size()) {
    size_t nl = list.find('\n', at);
    if (nl == std::string::npos) nl = list.size();
    const std::string name = list.substr(at, nl - at);
    at = nl + 1;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadProcFile("/proc/" + name + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != ::getpid())
      continue;
    const std::string cmd = ReadProcFile("/proc/" + name + "/cmdline");
    if (cmd.find("--MultiJoinMeeting=true") != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

char ProcessState(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The real room program as the further process: it loads the module; after SIGTERM it ends, and
// the next start reaps it.
TEST_F(HandOverTest, RealRoomProgramLoadsTheModule) {
  SetCommandLine({std::string("--parlane=") + PARLANE_LIBRARY});
  Jvt::SetRoomProgramForTesting(ROOM_PROGRAM);
  EXPECT_EQ(Run(1, "--conf.no=780"), std::vector<std::string>{});
  pid_t room = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    const auto pids = HandedOverChildren();
    room = pids.empty() ? 0 : pids.front();
    return room != 0;
  }));
  // Should the test stop early, the room must not outlive it (it would hold the test's output).
  struct KillUnlessEnded {
    pid_t pid;
    ~KillUnlessEnded() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  } guard{room};
  const std::string proc = "/proc/" + std::to_string(room);
  EXPECT_NE(ReadProcFile(proc + "/cmdline").find(std::string("--parlane=") + PARLANE_LIBRARY),
            std::string::npos);
  EXPECT_TRUE(tqn::test::wait_until([&] {
    return ReadProcFile(proc + "/maps").find("libparlane") != std::string::npos;
  }));
  ASSERT_EQ(::kill(room, SIGTERM), 0);
  ASSERT_TRUE(tqn::test::wait_until([&] { return ProcessState(room) == 'Z'; }));
  guard.pid = 0;  // ended; the next start reaps it
  // The next further process: the ended one is reaped by then.
  Jvt::SetRoomProgramForTesting(HANDOVER_PROBE);
  EXPECT_EQ(Run(1, "--conf.no=781"), std::vector<std::string>{});
  ProbeOutput();
  EXPECT_TRUE(tqn::test::wait_until([&] { return ::access(proc.c_str(), F_OK) != 0; }));
}

}  // namespace
}  // namespace ptapp_test
