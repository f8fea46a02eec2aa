// URL actions: what takes a URL before it runs (the telephone handler, an extension-pair
// command, the user interface's filter), the browser's sign-in answers, the steps before the
// run (click-once notice, forced update, direct share, a second process for a further meeting),
// the extension-pair commands that open chats and share files, the launch answers and the
// pushed file-integration settings.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppActionLaunch.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/mmessager/FileManagers.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/services.h"
#include "outside/websvc/user_profile.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"
#include "util/json/json_parse.h"

namespace ptapp_test {
namespace {

using UrlPairs = std::map<std::string, std::string>;

KVPTAppDoubleAnswers& UrlActionsA() { return KVPTAppDoubleAnswersForTesting(); }

size_t Occurrences(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

// The application object with the telephone handler and the run of a parsed action replaced
// by recorders (the launch actions' own tests cover their bodies).
class UrlApp : public TestApp {
 public:
  using TestApp::TestApp;
  int HandleUrlActionForPBX(const Jvt::CStringW& url) override {
    calls.push_back("PBX " + W(url));
    return W(url).rfind("tel:", 0) == 0 ? 1 : 0;
  }
  int RunParsedUrlAction(const KV_webservice::PTJoinParam& record, int* signedIn, int* launch,
                         int* start) override {
    calls.push_back("Run " + std::to_string(record.actionType) + " " + W(record.confNo));
    *signedIn = 1;
    *launch = 1;
    *start = 1;
    return run_answer;
  }
  std::vector<std::string> calls;
  int run_answer = 1;
};

// The messenger and the cloud drive record the file answers they get.
class FileMessenger final : public WrapperDoubleMessenger {
 public:
  void WSResponse_FileIntegration(const std::map<Jvt::CStringW, Jvt::CStringW>& values) override {
    for (const auto& [k, v] : values) got.push_back(W(k) + "=" + W(v));
  }
  std::vector<std::string> got;
};
class FileFactory : public RecordingFactory {
 public:
  ns_orva_messager::COrvaMessenger* CreateMessenger() override {
    messenger = new FileMessenger();
    return messenger;
  }
  FileMessenger* messenger = nullptr;
};
class CloudDrive final : public ns_orva_messager::CFileIntegrationMgr {
 public:
  void ResponseForIntegrationSave(const std::map<Jvt::CStringW, Jvt::CStringW>& values) override {
    for (const auto& [k, v] : values) got.push_back(W(k) + "=" + W(v));
  }
  std::vector<std::string> got;
};

// The user interface's sink keeps the launch-chat record it was given.
class LaunchSink : public RecordingSink {
 public:
  void OnActionLaunchChat(int status, const void* launchChat) override {
    const auto* r = static_cast<const LaunchChatRecord*>(launchChat);
    calls.push_back("OnActionLaunchChat(" + std::to_string(status) + ")");
    if (r != nullptr) {
      record = W(r->texts[0]) + "|" + W(r->texts[1]) + "|" + W(r->texts[2]) + "|" + W(r->text4) +
               "|" + std::to_string(r->loginType);
    }
  }
  std::string record;
};

class UrlActionTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<UrlApp>(&files_);
    app_->m_KVWebService = ws_.get();
    app_->SetPTAppSink(&sink_);
    app_->m_fileIntegrationMgr = &drive_;
  }
  void TearDown() override {
    if (Jvt::IAppContext* context = Jvt::GetAppContext()) {
      context->RemoveKey(L"com.orva.client.user.joinMultiMeeting", L"DovenaChat");
    }
    delete app_->m_localShareService;
    app_->m_localShareService = nullptr;
    app_->m_KVWebService = nullptr;
    app_.reset();
    PTAppTest::TearDown();
  }
  // The handler as the user interface and the command line call it.
  int Handle(const std::string& url, int clickOnce = 0) {
    start_ = signedIn_ = launch_ = -1;
    return app_->CKVPTApp::HandleUrlAction(Jvt::UTF8ToWide(url), &start_, &signedIn_, &launch_,
                                           clickOnce, 0);
  }
  // The extension pairs as a page encodes them into "confid".
  std::string Encoded(const UrlPairs& pairs) {
    Jvt::CStringA out;
    EXPECT_EQ(ws_->GetWebServiceUtility()->EncodeExtKeyValuePairs(pairs, &out), 1);
    return std::string(out.view());
  }
  static Json::Value Parse(const char* text) {
    Json::Value v;
    tqn::json::parse(text, &v);
    return v;
  }
  FileFactory files_;
  std::unique_ptr<UrlApp> app_;
  LaunchSink sink_;
  CloudDrive drive_;
  int start_ = 0, signedIn_ = 0, launch_ = 0;
};

// What takes a URL first: the telephone handler, then (after parsing) an extension-pair
// command, then the user interface's filter; the sign-in answers and the value for the user
// interface never count as handled.
TEST_F(UrlActionTest, DispatchOrder) {
  tqn::test::log_capture log;
  // Not an action URL: refused with the parser's error number.
  EXPECT_EQ(Handle("https://www.orva.invalid/join?confno=1"), 0);
  EXPECT_EQ(log.count("ERROR", "Failed to parse action for error:1"), 1u);
  // A telephone URL is the telephone's, before anything is parsed.
  EXPECT_EQ(Handle("tel:001 555 010/99"), 0);
  // An extension-pair command takes its URL before the filter.
  EXPECT_EQ(Handle("dovena://h/join?confid=" + Encoded({{"cmd", "ds"}, {"tid", "t-1"}})), 1);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(71,0)"});
  EXPECT_EQ(app_->calls, (std::vector<std::string>{"PBX https://www.orva.invalid/join?confno=1",
                                                   "PBX tel:001 555 010/99",
                                                   "PBX dovena://h/join?confid=" +
                                                       Encoded({{"cmd", "ds"}, {"tid", "t-1"}})}));

  // The filter that takes a URL stops it; one that does not lets it run.
  sink_.calls.clear();
  app_->calls.clear();
  sink_.answer = 1;
  EXPECT_EQ(Handle("dovena://h/join?confno=5"), 1);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"FilterUrlAction(p)"});
  sink_.answer = 0;
  app_->run_answer = 7;
  EXPECT_EQ(Handle("dovena://h/join?confno=5"), 7);
  EXPECT_EQ(app_->calls.back(), "Run 2 5");
  EXPECT_EQ(start_ + signedIn_ + launch_, 3);  // set by the run

  // Actions 8, 10 and 11 answer 0 even with a filter that lets them through.
  sink_.calls.clear();
  app_->calls.clear();
  UrlActionsA().fbDecrypt = {{"enc", "a,r"}};
  for (const char* url : {"dovena://h/google?token=enc", "dovena://h/facebook?token=enc",
                          "dovena://h/ui?value=v%201"}) {
    EXPECT_EQ(Handle(url), 0) << url;
  }
  EXPECT_EQ(sink_.calls,
            (std::vector<std::string>{"FilterUrlAction(p)", "OnGoogleOAuthTokens(a,r,0,)",
                                      "FilterUrlAction(p)", "OnFacebookOAuthToken(a,r,0,0,)",
                                      "FilterUrlAction(p)", "OnUrlActionValue(v 1)"}));
  EXPECT_EQ(app_->calls.size(), 3u);  // only the telephone check
}

// The URL's log lines show tokens, passwords and the encoded extension pairs (which can carry
// the access key) as lengths.
TEST_F(UrlActionTest, LogLinesCarryNoSecrets) {
  const std::string pairs = Encoded({{"qak", "QAK-SECRET"}, {"tid", "t"}});
  tqn::test::log_capture log;
  Handle("dovena://h/start?confno=1&token=TOKEN-SECRET&pwd=PW-SECRET&confid=" + pairs);
  EXPECT_EQ(log.count("INFO", "[CKVPTApp::HandleUrlAction] action:"), 1u);
  const std::string all = tqn::test::memory_log();
  for (const std::string& secret : {std::string("TOKEN-SECRET"), std::string("PW-SECRET"), pairs}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
}

// The entry of the user interface: a command URL ends there, anything else goes through the
// URL action.
TEST_F(UrlActionTest, WebActionUrlEntry) {
  const std::string command = "dovena://h/join?confid=" + Encoded({{"cmd", "ds"}});
  EXPECT_EQ(app_->HandleWebActionURL(Jvt::UTF8ToWide(command).GetString()), 1);
  EXPECT_TRUE(app_->calls.empty());
  EXPECT_EQ(app_->HandleWebActionURL(L"dovena://h/start?confno=9"), 1);
  EXPECT_EQ(app_->calls, (std::vector<std::string>{"PBX dovena://h/start?confno=9", "Run 1 9"}));
  // The white-label filter answers 1 for an empty URL and runs nothing.
  app_->calls.clear();
  EXPECT_EQ(app_->HandleWebActionURL(nullptr), 1);
  EXPECT_TRUE(app_->calls.empty());
  // The base entry itself still refuses it.
  EXPECT_EQ(app_->CKVPTApp::HandleWebActionURL(nullptr), 0);
}

TEST_F(UrlActionTest, GoogleAnswers) {
  UrlActionsA().fbIssuedStates = {L"st-1"};
  UrlActionsA().fbDecrypt = {{"ec", "plain-code"}, {"t-ok", "acc,ref,x"}, {"t-last", "acc,"},
                   {"t-first", ",ref"}, {"t-none", "accref"}};
  tqn::test::log_capture log;
  const struct {
    const char* query;
    const char* expected;
  } cases[] = {
      // A room's sign-in: the code as it came (a trailing "#" dropped), for an issued state only.
      {"code=qr-code%23&state=st-1", "OnGoogleOAuthCode(qr-code,0,)"},
      {"code=qr-code&state=st-2", "OnGoogleOAuthCode(,6000,)"},
      // A code answer is decrypted; an error from the browser is passed on as it is.
      {"code=ec", "OnGoogleOAuthCode(plain-code,0,)"},
      {"code=bad", "OnGoogleOAuthCode(,6000,)"},
      {"code=ec&error=5&error_description=denied", "OnGoogleOAuthCode(,5,denied)"},
      // A token answer is "access,refresh" once decrypted.
      {"token=t-ok", "OnGoogleOAuthTokens(acc,ref,x,0,)"},
      {"token=t-last", "OnGoogleOAuthTokens(,,6000,)"},
      {"token=t-first", "OnGoogleOAuthTokens(,,6000,)"},
      {"token=t-none", "OnGoogleOAuthTokens(,,6000,)"},
      {"token=t-unknown", "OnGoogleOAuthTokens(,,6000,)"},
      {"token=t-ok&error=9", "OnGoogleOAuthTokens(,,9,)"},
  };
  for (const auto& c : cases) {
    sink_.calls.clear();
    EXPECT_EQ(Handle(std::string("dovena://h/google?") + c.query), 0);
    EXPECT_EQ(sink_.calls,
              (std::vector<std::string>{"FilterUrlAction(p)", c.expected}))
        << c.query;
  }
  // Codes and tokens reach the log as lengths only.
  const std::string all = tqn::test::memory_log();
  for (const char* secret : {"qr-code", "plain-code", "acc,ref", "t-ok"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  // Without the sign-in helper nothing reaches the user interface.
  CFBAuthHelper* helper = app_->m_fbAuthHelper;
  app_->m_fbAuthHelper = nullptr;
  sink_.calls.clear();
  Handle("dovena://h/google?token=t-ok");
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"FilterUrlAction(p)"});
  app_->m_fbAuthHelper = helper;
}

TEST_F(UrlActionTest, FacebookAnswers) {
  UrlActionsA().fbDecrypt = {{"enc", "fb-token"}};
  const struct {
    const char* query;
    const char* expected;
  } cases[] = {
      {"token=enc&expires_in=3600", "OnFacebookOAuthToken(fb-token,3600,0,)"},
      {"token=enc", "OnFacebookOAuthToken(fb-token,0,0,)"},
      {"token=other&expires_in=60", "OnFacebookOAuthToken(,60,6000,)"},
      {"token=enc&error=190&error_description=expired", "OnFacebookOAuthToken(,0,190,expired)"},
  };
  for (const auto& c : cases) {
    sink_.calls.clear();
    EXPECT_EQ(Handle(std::string("dovena://h/facebook?") + c.query), 0);
    EXPECT_EQ(sink_.calls, (std::vector<std::string>{"FilterUrlAction(p)", c.expected}))
        << c.query;
  }
  EXPECT_EQ(tqn::test::memory_log().find("fb-token"), std::string::npos);
}

// Before the run: the click-once notice, a page that needs a newer client, the feature flags
// and a direct share the local-share service refuses.
TEST_F(UrlActionTest, StepsBeforeTheRun) {
  // The notice goes out for a click-once launch whose URL asks for it, only.
  Handle("dovena://h/join?confno=5&clickonce=co-1", 1);
  Handle("dovena://h/join?confno=5&clickonce=co-1", 0);
  Handle("dovena://h/join?confno=5", 1);
  EXPECT_EQ(Occurrences(WebServiceCalls(), "ClickOnceNotice"), 1u);

  // A newer client version: the helper keeps the join for after the update.
  UrlActionsA().newerVersion = true;
  UrlActionsA().forceUpdateTakesUrl = true;
  app_->calls.clear();
  files_.log.clear();
  const std::string newer = "dovena://h/join?confno=777&mcv=99.0&pwd=secret";
  EXPECT_EQ(Handle(newer), 0);
  EXPECT_EQ(app_->calls.size(), 1u) << app_->calls.back();  // no run
  EXPECT_NE(std::find(UrlActionsA().detail.begin(), UrlActionsA().detail.end(),
                      "COrvaForceUpdateHelper::LaunchInstaller4UrlAction <" + std::to_string(newer.size()) +
                          ">|777|1"),
            UrlActionsA().detail.end());
  // A helper that does not take it lets it run; without "mcv" the helper is not asked.
  UrlActionsA().forceUpdateTakesUrl = false;
  EXPECT_EQ(Handle("dovena://h/start?confno=777&mcv=99.0"), 1);
  EXPECT_EQ(app_->calls.back(), "Run 1 777");
  EXPECT_EQ(Handle("dovena://h/start?confno=778"), 1);
  EXPECT_EQ(Occurrences(files_.log, "COrvaForceUpdateHelper::IsNewerVersion"), 2u);
  EXPECT_EQ(Occurrences(files_.log, "CKVPTDataHelper::QFCUpdated"), 2u);

  // A direct share the service refuses ends the meeting's page here; an accepted one runs on.
  app_->m_localShareService = app_->m_localShareFactory->InitService(nullptr, nullptr);
  ASSERT_NE(app_->m_localShareService, nullptr);
  UrlActionsA().directShareResult = 2;
  app_->calls.clear();
  files_.log.clear();
  EXPECT_EQ(Handle("dovena://h/join?confno=5&directshare=1"), 1);
  EXPECT_EQ(Occurrences(files_.log, "CLocalShareService::DirectShareByUrlAction"), 1u);
  EXPECT_EQ(Occurrences(files_.log, "CTQNConfInstanceMgr::StopGroupVideoCall"), 1u);
  EXPECT_EQ(app_->calls.size(), 1u);
  UrlActionsA().directShareResult = 0;
  EXPECT_EQ(Handle("dovena://h/join?confno=5&directshare=1"), 1);
  EXPECT_EQ(app_->calls.back(), "Run 2 5");
  EXPECT_EQ(Handle("dovena://h/join?confno=5"), 1);  // not asked: the service is not asked
  EXPECT_EQ(Occurrences(files_.log, "CLocalShareService::DirectShareByUrlAction"), 2u);
}

// Several meetings allowed and one running: a further meeting goes to a second room process;
// a join of the signed-in user carries the account; with several meetings disabled the action
// runs here.
TEST_F(UrlActionTest, FurtherMeetingGoesToASecondProcess) {
  UrlActionsA().confJoinStates[0] = 2;
  UrlActionsA().confActiveNumber = 555;
  // Disabled: runs here although a meeting runs.
  EXPECT_EQ(Handle("dovena://h/join?confno=777"), 1);
  EXPECT_EQ(app_->calls.back(), "Run 2 777");

  Jvt::IAppContext* context = Jvt::GetAppContext();
  ASSERT_NE(context, nullptr);
  context->WriteString(L"com.orva.client.user.joinMultiMeeting", L"true", L"DovenaChat");
  SaveActiveAccount(100, L"Me", L"me@example.invalid", L"u-me");
  app_->m_currentLoginType = 100;
  ASSERT_EQ(app_->IsOrvaWebServiceLogin(), 1);

  const std::string out = tqn::test::tmp_path("url_launch_probe.out");
  const std::string script = tqn::test::tmp_path("url_launch_probe.sh");
  ASSERT_TRUE(WriteSecretsProbeScript(script, out));
  Jvt::SetRoomProgramForTesting(script);
  app_->calls.clear();
  const size_t channels = Jvt::OpenedLogChannels().size();
  EXPECT_EQ(Handle("dovena://h/join?confno=777&pwd=pw-9"), 1);
  Jvt::SetRoomProgramForTesting("");
  EXPECT_EQ(app_->calls.size(), 1u);  // not run here
  ASSERT_TRUE(tqn::test::wait_until([&] { return !tqn::test::read_file(out).empty(); }));
  const std::string text = tqn::test::read_file(out);
  // The URL was rebuilt with the signed-in user (its type, id and display name).
  EXPECT_NE(text.find("/join?confno=777&pwd=pw-9&sid=u-me&stype=100&uid=u-me"),
            std::string::npos)
      << text;
  const std::string first = text.substr(0, text.find('\n'));
  EXPECT_EQ(first.find("pw-9"), std::string::npos) << first;
  // The second process logs through a channel of kind 4.
  const auto opened = Jvt::OpenedLogChannels();
  ASSERT_EQ(opened.size(), channels + 1);
  EXPECT_EQ(opened.back().second, 4);

  // The running meeting's own join is no further meeting.
  EXPECT_EQ(Handle("dovena://h/join?confno=555"), 1);
  EXPECT_EQ(app_->calls.back(), "Run 2 555");
}

// The extension-pair commands: a chat deep link asks the service, whose answer tells the user
// interface who the chat is for; files from the web go to the meeting's chat or the messenger;
// save answers to the meeting's chat or the cloud drive.
TEST_F(UrlActionTest, ChatAndFileCommands) {
  outside::websvc::Script::rule r;
  r.delivery = outside::websvc::Script::when::next_pump;
  r.text = R"({"tid":"t-1","jid":"j@x","uid":"U-1","email":"e@x","targetEmail":"t@x","stype":"100"})";
  ws_->script().On("LaunchChat", r);
  // As the start-up registers it.
  ws_->GetMain()->RegisterActionLaunchSink(
      static_cast<KV_webservice::IOrvaActionLaunchSink*>(app_.get()));
  EXPECT_EQ(app_->HandleExtActionCommand(Parse(R"({"cmd":"chat","domain":"d.example","nonce":"n"})")),
            1);
  ASSERT_EQ(ws_->script().Calls().back().op, "LaunchChat");
  EXPECT_EQ(ws_->script().Calls().back().args.rfind("d.example|", 0), 0u);
  loop_->RunOnce(0);
  // Nobody signed in.
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnActionLaunchChat(1)"});
  EXPECT_EQ(sink_.record, "j@x|U-1|e@x|t@x|100");
  // A request the service refuses is a failed launch.
  r.how = outside::websvc::Script::answer::refused;
  ws_->script().On("LaunchChat", r);
  sink_.calls.clear();
  EXPECT_EQ(app_->HandleExtActionCommand(Parse(R"({"cmd":"chat","domain":"d","nonce":"n"})")), 1);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnActionLaunchChat(3)"});

  // "from" "Meeting" in any case: the meeting's chat; other values: the messenger.
  files_.log.clear();
  const char* sic =
      R"({"cmd":"sic","from":"MeetinG","previewUrl":"p","downloadUrl":"d","fileName":"f n",)"
      R"("thumbnailUrl":"t","fileSize":"12","fileId":"id","type":"box"})";
  EXPECT_EQ(app_->HandleExtActionCommand(Parse(sic)), 1);
  EXPECT_NE(std::find(UrlActionsA().detail.begin(), UrlActionsA().detail.end(),
                      "CTQNConfInstanceMgr::Share3rdPartyFileInMeetingChat p|d|f n|t|12|id|box"),
            UrlActionsA().detail.end());
  EXPECT_EQ(app_->HandleExtActionCommand(
                Parse(R"({"cmd":"sic","from":"chat","cnonce":"c","size":5})")),
            1);
  ASSERT_NE(files_.messenger, nullptr);
  EXPECT_EQ(files_.messenger->got,
            (std::vector<std::string>{"cmd=sic", "cnonce=c", "from=chat", "size=5"}));
  EXPECT_EQ(app_->HandleExtActionCommand(
                Parse(R"({"cmd":"uic","from":"web","result":"ok","previewUrl":"u"})")),
            1);
  EXPECT_EQ(drive_.got, (std::vector<std::string>{"cmd=uic", "from=web", "previewUrl=u",
                                                  "result=ok"}));
  // Commands compare exactly: "SIC" is none of them, but handled.
  EXPECT_EQ(app_->HandleExtActionCommand(Parse(R"({"cmd":"SIC","from":"chat"})")), 1);
  EXPECT_EQ(files_.messenger->got.size(), 4u);
  EXPECT_EQ(Occurrences(files_.log, "CTQNConfInstanceMgr::Share3rdPartyFileInMeetingChat"), 1u);
}

// The launch status: 1 nobody signed in, 0 the action's user (id in any case, same type), 2
// someone else, 3 a failed launch.
TEST_F(UrlActionTest, LaunchChatStatus) {
  auto answer = [&](const char* uid, const char* stype) {
    KVPTActionLaunch action;
    action.type = 1;
    action.object["uid"] = uid;
    action.object["stype"] = stype;
    sink_.calls.clear();
    app_->OnOrvaActionLaunch(action);
    return sink_.calls;
  };
  EXPECT_EQ(answer("u-1", "100"), std::vector<std::string>{"OnActionLaunchChat(1)"});
  SaveActiveAccount(100, L"Me", L"me@example.invalid", L"u-1");
  EXPECT_EQ(answer("u-1", "100"), std::vector<std::string>{"OnActionLaunchChat(1)"});  // signed out
  app_->m_loginState = 5;
  EXPECT_EQ(answer("U-1", "100"), std::vector<std::string>{"OnActionLaunchChat(0)"});
  EXPECT_EQ(answer("u-1", "2"), std::vector<std::string>{"OnActionLaunchChat(2)"});
  EXPECT_EQ(answer("u-2", "100"), std::vector<std::string>{"OnActionLaunchChat(2)"});
  // A failed or empty answer of the service.
  sink_.calls.clear();
  app_->SinkJvtLaunchChat(1, Parse(R"({"uid":"u-1"})"));
  app_->SinkJvtLaunchChat(0, Json::Value());
  EXPECT_EQ(sink_.calls, std::vector<std::string>(2, "OnActionLaunchChat(3)"));
  app_->m_loginState = 0;
}

// An app launch's answer shares the application the last web action named, with the vendor
// texts when the answer has them.
TEST_F(UrlActionTest, LaunchShareAnswer) {
  app_->m_webJoinText = L"app-1";
  app_->SinkJvtLaunchShare(0, Parse(R"({"vendor":"v","vendorUrl":"https://v.example/x"})"));
  app_->SinkJvtLaunchShare(1, Parse(R"({"vendor":"v"})"));
  EXPECT_EQ(UrlActionsA().detail, (std::vector<std::string>{
                            "CTQNConfInstanceMgr::StartAppShare app-1|v|https://v.example/x||1",
                            "CTQNConfInstanceMgr::StartAppShare app-1||||1"}));
}

TEST_F(UrlActionTest, AppProtocolCheck) {
  const struct {
    const char* url;
    int ok, china, start;
  } cases[] = {
      {"dovena://www.orva-cn.invalid/start?confno=1", 1, 1, 1},
      {"dovena://MEET.orva-cn.invalid:443/join?confno=1", 1, 1, -1},
      {"dovena://evilorva-cn.invalid/start", 1, -1, 1},
      {"dovena://www.orva.invalid/join?confno=1", 1, -1, -1},
      {"dovena://www.orva.invalid/nothing", 0, -1, -1},
      {"", 0, -1, -1},
  };
  for (const auto& c : cases) {
    // What does not apply stays as the caller set it.
    std::pair<int, int> flags{-1, -1};
    int current = -1;
    EXPECT_EQ(app_->ParseAppProtocol(Jvt::UTF8ToWide(c.url), &flags, &current), c.ok) << c.url;
    EXPECT_EQ(flags.first, c.china) << c.url;
    EXPECT_EQ(flags.second, c.start) << c.url;
    EXPECT_EQ(current, -1) << c.url;  // this client is not on the China cloud
  }
}

// Pushed settings: added and updated by type, removed by type; an action in another letter
// case, a broken payload or broken JSON changes nothing.
TEST_F(UrlActionTest, FileIntegrationSettings) {
  COrvaAccountManager* accounts = app_->m_accountMgr;
  ASSERT_NE(accounts, nullptr);
  auto push = [&](const std::string& json) {
    Jvt::CStringA b64;
    ASSERT_EQ(Jvt::GetOrvaCryptoUtil()->Base64Encode(Jvt::CStringA(json.c_str()), &b64), 1);
    app_->OnFileIntegrationSettingUpdate(Jvt::UTF8ToWide(b64.view()));
  };
  auto share = [&] {
    std::string s = W(accounts->GetFileIntegration(0).text);
    for (const auto& e : accounts->GetFileIntegration(0).entries) {
      s += ";" + W(e.key) + "," + W(e.text1) + "," + W(e.text2) + "," + std::to_string(e.value);
    }
    return s;
  };
  push(R"({"action":"add","shareFileInChatIntegrations":{"launchUrl":"https://l","instances":[)"
       R"({"type":"box","name":"Box","icon":"i","techType":3},)"
       R"({"type":"drive","name":7,"techType":"x"},5]},)"
       R"("saveFileInChatIntegrations":{"launchUrl":"https://s","instances":[{"type":"box"}]}})");
  EXPECT_EQ(share(), "https://l;box,Box,i,3;drive,,,0");
  EXPECT_EQ(W(accounts->GetFileIntegration(1).text), "https://s");
  push(R"({"action":"add","shareFileInChatIntegrations":{"instances":[{"type":"box","name":"B2"}]}})");
  EXPECT_EQ(share(), "https://l;box,B2,,0;drive,,,0");
  push(R"({"action":"Remove","shareFileInChatIntegrations":{"instances":[{"type":"box"}]}})");
  app_->OnFileIntegrationSettingUpdate(L"not base64!");
  app_->OnFileIntegrationSettingUpdate(L"");
  push("{broken");
  EXPECT_EQ(share(), "https://l;box,B2,,0;drive,,,0");
  push(R"({"action":"remove","shareFileInChatIntegrations":{"instances":[{"type":"box"}]}})");
  EXPECT_EQ(share(), "https://l;drive,,,0");
}

}  // namespace
}  // namespace ptapp_test
