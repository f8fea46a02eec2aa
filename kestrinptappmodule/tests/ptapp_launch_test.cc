// The command line, the installer's launch configuration file and the launch the start-up acts
// on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/main_store.h"
#include "platform/paths/paths.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ptapp_test {
namespace {

// A launch file in the launch folder (the user's temp folder by default).
std::string LaunchFile(const std::string& name) {
  // Builds the path and creates nothing; a test that needs the file calls WriteLaunchFile or
  // symlink on the result.
  return plat::paths::user_temp_dir() + "/" + name;
}

// The section header is written here, so body holds just key=value lines, each with its own
// newline.
void WriteLaunchFile(const std::string& path, const std::string& body) {
  tqn::test::write_file(path, "[DovenaVideo]\n" + body);
}

// Checks the file with Python's ConfigParser (expectations: SECTION KEY VALUE ...).
int ReadBack(const std::string& path, const std::string& expect) {
  // The path is put in single quotes for the shell, so it must hold none itself. expect goes in
  // unquoted, so the shell splits it into separate arguments; it may also carry --absent before a
  // section and key. The tests take 0 as a match.
  return tqn::test::sh(std::string(PARLANE_PYTHON) + " " + PARLANE_INI_READBACK + " '" + path +
                       "' " + expect);
}

Jvt::CStringW Wide(const std::string& s) { return Jvt::UTF8ToWide(s); }

Jvt::CStringW LaunchAction() {
  Jvt::CStringW v;
  Jvt::GetOrvaAppPropData()->GetStringValue(L"com.orva.client.launchAction", &v, L"OrvaChat");
  return v;
}

// The value sits in a property store outside the app object and outlives a TestApp, so tests that
// loop over launches clear it before each row.
void ClearLaunchAction() {
  Jvt::GetOrvaAppPropData()->SetStringValue(L"com.orva.client.launchAction", L"", L"OrvaChat", 0);
}

// Starts each test with no recorded launch action. NotifyAfterAppInit writes that value and also
// picks the window mode and the helper thread's start from it, so one left by an earlier test
// would change the result.
class PTAppLaunch : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    ClearLaunchAction();
  }
};

// The action is matched whole and by case: "Join" and "joinx" both give kLaunchNone. An unknown
// action doesn't stop the parse, so the conference id and number are still stored.
TEST_F(PTAppLaunch, ActionValues) {
  const std::vector<std::pair<std::string, int>> rows = {
      {"join", kLaunchJoin},     {"start", kLaunchStart}, {"schedule", kLaunchSchedule},
      {"Join", kLaunchNone},     {"joinx", kLaunchNone},  {"", kLaunchNone},
      {"uploadMemlog", kLaunchNone}};
  for (const auto& [value, want] : rows) {
    TestApp app(&factory_);
    app.ParseCommandLine(Wide("--action=" + value + " --cid=12 --cno=34"));
    EXPECT_EQ(app.m_launchAction, want) << value;
    EXPECT_EQ(app.m_launchConfId, L"12");
    EXPECT_EQ(app.m_launchConfNo, L"34");
  }
}

// The switches are merged into the launcher's file. conf.option goes from 1 to 7 here and from
// nothing to 6 in the next test, which fits the join setting the bits of 6. With no --cno, no
// confno key may appear.
TEST_F(PTAppLaunch, JoinWritesTheLaunchFile) {
  const std::string path = LaunchFile("join1.ini");
  WriteLaunchFile(path, "conf.option=1\n");
  TestApp app(&factory_);
  tqn::test::log_capture cap;
  app.ParseCommandLine(Wide("--action=join --config=" + path + " --cid=c1 --pwd=secret7"));
  EXPECT_EQ(ReadBack(path, "DovenaVideo confid c1 DovenaVideo conf.option 7 DovenaVideo pwd "
                           "secret7 --absent DovenaVideo confno"),
            0);
  EXPECT_EQ(tqn::test::count_in_log("secret7"), 0);
  // Reads back the file the join has just written, password included, so the log is checked again
  // after this second path.
  EXPECT_EQ(app.LoadConfigFileFromInstaller(), 1);
  EXPECT_EQ(tqn::test::count_in_log("secret7"), 0);
  // The password is logged as its length: "secret7" has 7 characters.
  EXPECT_EQ(cap.count("INFO", "pwd=7"), 1u);
}

// With no id switches the join falls back on the launcher's own keys. qc is copied to
// conf.qcaddress, while confid, confno and pwd keep their names.
TEST_F(PTAppLaunch, JoinWithoutIdsCopiesTheLauncherValues) {
  const std::string path = LaunchFile("join2.ini");
  WriteLaunchFile(path, "confid=a\nconfno=9\nqc=q.example\npwd=pw\n");
  TestApp app(&factory_);
  app.ParseCommandLine(Wide("--action=join --config=" + path));
  EXPECT_EQ(ReadBack(path, "DovenaVideo conf.option 6 DovenaVideo confid a DovenaVideo confno 9 "
                           "DovenaVideo conf.qcaddress q.example DovenaVideo pwd pw"),
            0);
}

TEST_F(PTAppLaunch, ALaunchFileOutsideTheFolderOrALinkIsNeverWritten) {
  const std::string outside = tqn::test::tmp_path("elsewhere/launch.ini");
  WriteLaunchFile(outside, "confid=keep\n");
  const std::string target = LaunchFile("target.ini");
  WriteLaunchFile(target, "confid=target\n");
  const std::string link = LaunchFile("link.ini");
  // Both the link and its target lie in the launch folder, so being a link is the one thing that
  // can make this path refused.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // Both contents are kept before the joins, to compare at the end; a write through the link would
  // show up in target.ini.
  const std::string before_outside = tqn::test::read_file(outside);
  const std::string before_target = tqn::test::read_file(target);
  for (const std::string& path : {outside, link}) {
    SCOPED_TRACE(path);
    RecordingFactory f;
    TestApp app(&f);
    tqn::test::log_capture cap;
    app.ParseCommandLine(Wide("--action=join --config=" + path + " --cid=c9 --cno=99"));
    // The join goes on with the switches' values.
    EXPECT_EQ(app.m_launchConfId, L"c9");
    EXPECT_EQ(app.m_launchConfNo, L"99");
    EXPECT_EQ(cap.count("WARNING", "not written"), 1u);
    // Read, never removed at shutdown.
    EXPECT_EQ(app.LoadConfigFileFromInstaller(), 1);
    app.NotifyBeforeAppTerm();
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report on target.ini.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  }
  EXPECT_EQ(tqn::test::read_file(outside), before_outside);
  EXPECT_EQ(tqn::test::read_file(target), before_target);
}

// m_configFile holds the path from the parse until shutdown, which deletes the file and empties
// the field.
TEST_F(PTAppLaunch, TheLaunchFileIsRemovedAtShutdown) {
  const std::string path = LaunchFile("remove.ini");
  WriteLaunchFile(path, "confid=x\n");
  TestApp app(&factory_);
  app.ParseCommandLine(Wide("--action=start --config=" + path));
  EXPECT_EQ(app.m_configFile, Wide(path));
  app.NotifyBeforeAppTerm();
  struct stat st {};
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(app.m_configFile.IsEmpty());
}

// Where the file and a switch both give a value, the file wins: file-sid beats cmd-sid and u1
// beats u2. The conference number comes from the file as well.
TEST_F(PTAppLaunch, StartReadsTheIdentityFromTheFileFirst) {
  const std::string path = LaunchFile("start1.ini");
  WriteLaunchFile(path, "stype=100\nsid=file-sid\ntoken=filetoken99\nuid=u1\nuname=Ann\nconfno=77\n");
  TestApp app(&factory_);
  tqn::test::log_capture cap;
  app.ParseCommandLine(Wide("--action=start --config=" + path +
                            " --sid=cmd-sid --token=cmdtoken55 --uid=u2"));
  EXPECT_EQ(app.m_snsId, L"file-sid");
  EXPECT_EQ(app.m_snsToken, L"filetoken99");
  EXPECT_EQ(app.m_snsUserId, L"u1");
  EXPECT_EQ(app.m_snsUserName, L"Ann");
  EXPECT_EQ(app.m_launchConfNo, L"77");
  EXPECT_EQ(tqn::test::count_in_log("filetoken99"), 0);
  EXPECT_EQ(tqn::test::count_in_log("cmdtoken55"), 0);
  // The length also tells which token was taken: "filetoken99" has 11 characters, "cmdtoken55" has
  // 10.
  EXPECT_EQ(cap.count("INFO", "Token:11"), 1u);
}

TEST_F(PTAppLaunch, StartTakesTheIdentityFromTheSwitches) {
  {
    // A start with neither a file nor identity switches leaves the identity empty.
    TestApp app(&factory_);
    app.ParseCommandLine(L"--action=start");
    EXPECT_TRUE(app.m_snsId.IsEmpty());
  }
  RecordingFactory f;
  TestApp app(&f);
  // The user name on the command line is encoded and goes through the web service's DecodeText, so
  // this answer must be set, and the service attached, before the parse. "enc" then becomes
  // "Decoded Name".
  ws_->script().On("DecodeText", {outside::websvc::Script::answer::value,
                                  outside::websvc::Script::when::nothing, 0, 0, "Decoded Name", 0,
                                  nullptr});
  app.m_KVWebService = ws_.get();
  app.ParseCommandLine(L"--action=start --stype=97 --sid=s --token=t --uid=u --uname=enc");
  EXPECT_EQ(app.m_snsType, L"97");
  EXPECT_EQ(app.m_snsId, L"s");
  EXPECT_EQ(app.m_snsToken, L"t");
  EXPECT_EQ(app.m_snsUserId, L"u");
  EXPECT_EQ(app.m_snsUserName, L"Decoded Name");
  // The fixture owns the service and the app just borrows it, so it is detached before the app is
  // destroyed.
  app.m_KVWebService = nullptr;
}

// Two things keep the launch switches from being read: a newer version whose forced update takes
// the command line, or a positive action id. Either half of the first alone isn't enough, and the
// ids 0, -2 and abc count as none.
TEST_F(PTAppLaunch, ForcedUpdateSwitches) {
  struct row {
    std::string args;
    bool newer, takes;
    bool parsed;  // the launch switches were read
  };
  const std::vector<row> rows = {
      {"--mcv=9.9 --action=join", true, true, false},
      {"--mcv=9.9 --action=join", true, false, true},
      {"--mcv=1.0 --action=join", false, true, true},
      {"--actionid=3 --action=join", false, false, false},
      {"--actionid=0 --action=join", false, false, true},
      {"--actionid=-2 --action=join", false, false, true},
      {"--actionid=abc --action=join", false, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args + (r.newer ? " newer" : "") + (r.takes ? " takes" : ""));
    // These answers live outside the app, so each row sets both and inherits nothing from the row
    // before.
    KVPTAppDoubleAnswersForTesting().newerVersion = r.newer;
    KVPTAppDoubleAnswersForTesting().forceUpdateTakesCommandLine = r.takes;
    RecordingFactory f;
    TestApp app(&f);
    // Drops the calls recorded while the app was built, so that the search below sees those of the
    // parse.
    f.log.clear();
    app.ParseCommandLine(Wide(r.args));
    EXPECT_EQ(app.m_launchAction == kLaunchJoin, r.parsed);
    const bool replayed =
        std::find(f.log.begin(), f.log.end(), "COrvaForceUpdateHelper::ExecuteActionById") !=
        f.log.end();
    // rfind with position 0 is a starts-with test; the row with id 3 is the one that must run the
    // stored action.
    EXPECT_EQ(replayed, r.args.rfind("--actionid=3", 0) == 0);
  }
}

// Runs the command line through the whole start-up. A full identity without --action counts as a
// join (action=2), and a start without an identity is recorded as start-no-login: handled, though
// no start call is expected.
TEST_F(PTAppLaunch, LaunchActions) {
  struct row {
    std::vector<std::string> args;
    std::string written;
    std::string call;  // the recorded call (empty: none)
    int handled;
  };
  const std::vector<row> rows = {
      {{"--action=schedule", "--sid=s1"}, "schedule", "ReceivedWebSwitchAccountAction sid=s1", 1},
      {{"--action=join"}, "join", "DoWebStartOrJoin", 1},
      {{"--action=start", "--stype=100", "--sid=s", "--token=t", "--uid=u", "--cid=c", "--cno=5"},
       "start", "ReceivedWebStartAction action=1 confid=c confno=5 sid=s", 1},
      {{"--stype=99", "--sid=s", "--token=t", "--uid=u"}, "join",
       "ReceivedWebStartAction action=2 confid= confno= sid=s", 1},
      {{"--action=start"}, "start-no-login", "", 1},
      {{}, "", "", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.empty() ? "(none)" : r.args[0]);
    ClearLaunchAction();
    // Must come before NotifyAfterAppInit, which reads the command line itself; these tests don't
    // call ParseCommandLine.
    SetCommandLine(r.args);
    RecordingFactory f;
    TestApp app(&f);
    f.log.clear();
    app.NotifyAfterAppInit();
    EXPECT_EQ(ptapp_test::W(LaunchAction()), r.written);
    if (!r.call.empty()) {
      EXPECT_NE(std::find(f.log.begin(), f.log.end(), r.call), f.log.end());
    }
    EXPECT_NE(std::find(f.log.begin(), f.log.end(),
                        "HandleLaunchAction handled=" + std::to_string(r.handled)),
              f.log.end());
    // The check for a meeting to rejoin runs just when no launch was handled, so handled=0 and
    // this call go together.
    const bool reconnect = std::find(f.log.begin(), f.log.end(),
                                     "CTQNConfInstanceMgr::CheckRestartAndRejoin") != f.log.end();
    EXPECT_EQ(reconnect, r.handled == 0);
    app.NotifyBeforeAppTerm();
  }
}

// A URL that isn't taken is still cleared from m_clickOnceURL but records no launch action. Its tk
// value is logged by length, 6 for "abcdef".
TEST_F(PTAppLaunch, ClickOnceUrlTheHandlerDoesNotTakeWritesNothing) {
  SetCommandLine({"--url=dovena://x.test/join?confno=1&tk=abcdef"});
  TestApp app(&factory_);
  tqn::test::log_capture cap;
  app.NotifyAfterAppInit();
  EXPECT_TRUE(LaunchAction().IsEmpty());
  EXPECT_TRUE(app.m_clickOnceURL.IsEmpty());
  EXPECT_EQ(tqn::test::count_in_log("abcdef"), 0);
  EXPECT_EQ(cap.count("INFO", "tk=len:6"), 1u);
  app.NotifyBeforeAppTerm();
}

TEST_F(PTAppLaunch, ClickOnceUrlTakenWritesItsKind) {
  const std::vector<std::pair<int, std::string>> kinds = {
      {2, "join"}, {1, "start"}, {0, "start-no-login"}};
  for (const auto& [kind, written] : kinds) {
    ClearLaunchAction();
    SetCommandLine({"--url=dovena://x.test/a"});
    RecordingFactory f;
    TestApp app(&f);
    // The UI double writes to the factory's log, so its Show call can be looked up there. It must
    // be attached before start-up, which is when Show is called.
    RecordingUI ui(&f.log);
    app.UpdateUIProvider(&ui);
    // Makes the app's URL handler report the URL as taken; url_kind then decides the recorded
    // action, for example 2 gives "join".
    app.url_answer = 1;
    app.url_kind = kind;
    app.NotifyAfterAppInit();
    EXPECT_EQ(ptapp_test::W(LaunchAction()), written);
    EXPECT_TRUE(app.m_clickOnceURL.IsEmpty());
    // A click-once launch shows the window as a plain start.
    EXPECT_NE(std::find(f.log.begin(), f.log.end(), "Show(0,2,0)"), f.log.end());
    app.NotifyBeforeAppTerm();
  }
}

// The first number of Show depends on the recorded action: join and url-ds give 1 even with the
// background switch, start with --background=true gives 3, and nothing recorded gives 0.
TEST_F(PTAppLaunch, ShowFollowsTheRecordedLaunchAndTheBackgroundSwitch) {
  const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> rows = {
      {"join", {}, "Show(1,2,0)"},
      {"url-ds", {"--background=true"}, "Show(1,2,0)"},
      {"start", {"--background=true"}, "Show(3,2,0)"},
      {"", {"--background=True"}, "Show(0,2,0)"},
      {"", {}, "Show(0,2,0)"},
  };
  for (const auto& [recorded, args, shown] : rows) {
    SCOPED_TRACE(recorded + " " + shown);
    SetCommandLine(args);
    // Set directly instead of through --action. The command lines here carry no launch, so
    // start-up leaves this value in place and acts on it.
    Jvt::GetOrvaAppPropData()->SetStringValue(L"com.orva.client.launchAction",
                                              Wide(recorded).GetString(), L"OrvaChat", 0);
    RecordingFactory f;
    TestApp app(&f);
    RecordingUI ui(&f.log);
    app.UpdateUIProvider(&ui);
    app.NotifyAfterAppInit();
    EXPECT_NE(std::find(f.log.begin(), f.log.end(), shown), f.log.end());
    // Any recorded action makes the helper thread start in its web form.
    const bool web = !recorded.empty();
    EXPECT_NE(std::find(f.log.begin(), f.log.end(),
                        web ? "CQPP2PHelperThread::Start(web)" : "CQPP2PHelperThread::Start"),
              f.log.end());
    app.NotifyBeforeAppTerm();
  }
}

// Covers start-up and shutdown together, and each secret has its own text, so a failure names the
// switch that leaked.
TEST_F(PTAppLaunch, SecretSwitchesReachNoLog) {
  SetCommandLine({"--action=start", "--token=tok-secret-1", "--pwd=pwd-secret-2",
                  "--qak=qak-secret-3", "--sid=s", "--uid=u"});
  TestApp app(&factory_);
  app.NotifyAfterAppInit();
  app.NotifyBeforeAppTerm();
  for (const char* s : {"tok-secret-1", "pwd-secret-2", "qak-secret-3"}) {
    EXPECT_EQ(tqn::test::count_in_log(s), 0) << s;
  }
}

// Sources in rising order of precedence: the built-in host with no service, the development host
// when the web domain is the development address, then the end-point record once it is marked
// valid.
TEST_F(PTAppLaunch, GatewayHostFollowsTheEndPointsAndTheDomain) {
  TestApp app(&factory_);
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  EXPECT_EQ(app.GetGatewayHost(), e.gatewayHost);
  app.m_KVWebService = ws_.get();
  ws_->SetWebDomain(L"https://" + e.devWebAddress);
  EXPECT_EQ(app.GetGatewayHost(), e.devGatewayHost);
  // The flag and the host are separate entries; the test sets both before it expects the record to
  // beat the domain.
  app.m_endPoints.values[EndPointsRecord::kGatewayValid] = L"1";
  app.m_endPoints.values[EndPointsRecord::kGateway] = L"gw.example.test";
  EXPECT_EQ(app.GetGatewayHost(), L"gw.example.test");
  app.m_KVWebService = nullptr;
  // The .invalid top-level domain is reserved and never resolves, so the built-in host can't lead
  // a test to a real server.
  EXPECT_NE(ptapp_test::W(e.gatewayHost).find(".invalid"), std::string::npos);
}

}  // namespace
}  // namespace ptapp_test
