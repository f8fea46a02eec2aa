// Web starts across the sign-in, the local launch actions, parsed URL actions and telephone
// URLs: what is recorded for after the sign-in runs once, each action reaches its operation,
// and a telephone number reaches the SIP call service now or after the sign-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppWebStart.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/meeting_item.h"
#include "outside/websvc/signed_in_account.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

using Pairs = std::map<Jvt::CStringW, Jvt::CStringW>;

// The fixture and the helpers below all go through this one store, so a value written by one test
// would still be there for the next unless its key is removed.
Jvt::IOrvaAppPropData* Props() { return Jvt::GetOrvaAppPropData(); }

// SetUp and TearDown remove each of these keys, so a key that a new test stores belongs in this
// list or it can reach later tests. LoginActionStartJoinsItsMeetingOnce also walks the list and
// expects each key except "from" and "launchtype" to be gone after the start.
constexpr const wchar_t* kKeys[] = {
    L"com.orva.client.launchAction",           L"com.orva.client.loginAction",
    L"com.orva.client.loginAction.meetID",     L"com.orva.client.loginAction.meetNO",
    L"com.orva.client.loginAction.meetPsw",    L"com.orva.client.loginAction.meetPanelistKey",
    L"com.orva.client.loginAction.meetWebinarToken", L"com.orva.client.schdulePara",
    L"from",                                   L"launchtype"};

// The stored value of a key of "OrvaChat", "<none>" when it does not exist.
std::string Stored(const wchar_t* key) {
  Jvt::CStringW v;
  return Props()->GetStringValue(key, &v, L"OrvaChat") == 1 ? W(v) : std::string("<none>");
}
void Store(const wchar_t* key, const wchar_t* value) {
  Props()->SetStringValue(key, value, L"OrvaChat", 0);
}

// The application object with the group-call starts, the calendar plug-in's sender, the
// sign-in checks and the messenger's part of a sign-in recorded or chosen by the test.
class WebStartApp : public TestApp {
 public:
  // The log is the factory's own vector, not a copy. Clearing factory_.log in a test also empties
  // what the overrides below have recorded, and the factory has to outlive this object.
  explicit WebStartApp(RecordingFactory* f) : TestApp(f), log_(&f->log) {}
  int StartGroupVideoCall_ID(const std::vector<Jvt::CStringW>& jids,
                             const std::vector<Jvt::CStringW>& emails, const Jvt::CStringW& caption,
                             int64_t number, int32_t type) override {
    // The entry is the count of ids, the count of addresses, the caption, the number and the type,
    // parted by bars. A start of meeting 9001 with type 3 reads "0|0|fake message
    // template|9001|3".
    log_->push_back("StartGroupVideoCall_ID " + std::to_string(jids.size()) + "|" +
                    std::to_string(emails.size()) + "|" + W(caption) + "|" +
                    std::to_string(number) + "|" + std::to_string(type));
    // The group call defers a numbered start to the sign-in while nobody is signed in.
    if (deferAgain && number > 0) m_webStartMeetingNumber = number;
    // The answer is chosen by the test so that it can check that DoWebStart hands the group call's
    // result back unchanged.
    return groupCallAnswer;
  }
  int StartGroupVideoCallFromWeb(const std::vector<Jvt::CStringW>& jids,
                                 const std::vector<Jvt::CStringW>& emails,
                                 const Jvt::CStringW& caption, int32_t type,
                                 Jvt::UserAccountRecord* account) override {
    // The account appears by its user id only, or as "null" when none is passed. That tells a
    // start under the page's account from one under the account already signed in.
    log_->push_back("StartGroupVideoCallFromWeb " + std::to_string(jids.size()) + "|" +
                    std::to_string(emails.size()) + "|" + W(caption) + "|" +
                    std::to_string(type) + "|" +
                    (account != nullptr ? W(account->userId) : std::string("null")));
    return 1;
  }
  int SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                 const Jvt::CStringW& window) override {
    log_->push_back("SendActionToCalendarPlugin " + std::to_string(action) + "|" + W(text) + "|" +
                    W(window));
    return 1;
  }
  // The whole URL-action handler (the shared test application records the call instead).
  int HandleUrlAction(const Jvt::CStringW& url, int source, int* kind) override {
    // The qualified name is needed: a plain call to HandleUrlAction would come back to this
    // override and recurse without end.
    return CKVPTApp::HandleUrlAction(url, source, kind);
  }
  int IsOrvaWebServiceLogin() override { return webLogin; }
  int IsSipCallEnabled() override { return sipReady; }
  // These empty bodies end the messenger and companion steps here, so NotifyWebLoginOK can be
  // called in a test without any of them running.
  void HandMessengerLoginInfo(const ns_orva_messager::MessengerLoginInfo&) override {}
  void SignMessengerOn(int) override {}
  void SignMessengerOut() override {}
  void AttachCompanionsAfterLogin(const KV_webservice::ISignedInAccount*) override {}

  // The overrides read these values at each call, so a test may switch them between two actions on
  // the same object.
  int webLogin = 0;
  int sipReady = 0;
  int groupCallAnswer = 0;
  // When set, a group call with a number above 0 writes that number back to
  // m_webStartMeetingNumber while DoWebStart is still running. A start without a number leaves the
  // member alone.
  bool deferAgain = false;

 private:
  std::vector<std::string>* log_;
};

class WebStartTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    // The keys go before the application object is built, so its construction cannot pick up a
    // launch left in the store.
    for (const wchar_t* key : kKeys) Props()->RemoveValue(key, L"OrvaChat");
    app_ = std::make_unique<WebStartApp>(&factory_);
    // The object gets a plain pointer while ws_ stays with the fixture, which is why TearDown
    // takes the pointer back first.
    app_->m_KVWebService = ws_.get();
    app_->SetPTAppSink(&sink_);
    A().confJoinOk = 1;
    A().confJoinDetail = 1;
    // Clearing comes last, so calls recorded during construction and set-up do not appear in the
    // lists the tests compare.
    factory_.log.clear();
  }
  void TearDown() override {
    for (const wchar_t* key : kKeys) Props()->RemoveValue(key, L"OrvaChat");
    // The pointer is dropped before the object is destroyed, and the object is destroyed before
    // the base fixture tears down what it borrowed. Keep this order when adding members.
    app_->m_KVWebService = nullptr;
    app_.reset();
    PTAppTest::TearDown();
  }
  // The recorded calls that start with the prefix.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : factory_.log) {
      // rfind with position 0 can match only at the start of the entry. The prefix has to be long
      // enough to be unique: "StartGroupVideoCall" alone would match both the _ID and the FromWeb
      // entries.
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
  // Builds the encoded text that carries extension pairs inside a meeting id. A failed encoding is
  // reported but does not stop the test, so later failures in the same test may follow from it.
  static std::string Encoded(const std::map<std::string, std::string>& pairs) {
    Jvt::CStringA text;
    EXPECT_EQ(Jvt::GetOrvaCryptoUtil()->EncodeExtKeyValuePairs(pairs, &text), 1);
    return std::string(text.view());
  }

  std::unique_ptr<WebStartApp> app_;
  // The application object holds the address of this member. The sink is declared after app_ and
  // so would be destroyed before it, but TearDown has already reset app_ by then.
  RecordingSink sink_;
};

// ---- telephone URLs ----

TEST_F(WebStartTest, TelephoneUrlTextGivesKindAndNumber) {
  // Each row gives the text, the kind and the number expected. Spaces and slashes drop out of the
  // number while a leading plus stays: "001 555 010/99" becomes "00155501099" and "+1555" is kept
  // as it is. A prefix with nothing after it still gives its kind, with an empty number.
  const struct {
    const wchar_t* text;
    int kind;
    const char* number;
  } cases[] = {
      {L"tel:001 555 010/99", 1, "00155501099"},
      {L"callto:5550100", 2, "5550100"},
      {L"please callto:555 0100", 2, "5550100"},  // anywhere in the text
      {L"orvaphonecall:+1555", 3, "+1555"},
      {L"orvaphonecall:1 tel:2", 1, "2"},  // "tel:" is searched first
      {L"tel:", 1, ""},
      {L"https://example.test/x", 0, ""},
      {L"", 0, ""},
  };
  for (const auto& c : cases) {
    // Starting from "old" shows that the output is overwritten in every row, including those where
    // no prefix is found and the kind is 0.
    Jvt::CStringW number = L"old";
    EXPECT_EQ(ParsePBXUrlText(c.text, &number), c.kind) << W(c.text);
    EXPECT_EQ(W(number), c.number) << W(c.text);
  }
}

TEST_F(WebStartTest, TelephoneUrlSignedInReachesTheSipServiceOrTheInterface) {
  // The signed-out test also runs with sipReady at 1, so the login state set here is what makes
  // the number go out at once instead of waiting.
  app_->m_loginState = 7;
  app_->sipReady = 1;
  // The upper-case prefix is deliberate: the handler has to accept it just as it accepts "tel:".
  EXPECT_EQ(app_->HandleUrlActionForPBX(L"TEL:001 555 010/99"), 1);
  // The module's decoder undoes the URL's escapes first.
  EXPECT_EQ(app_->HandleUrlActionForPBX(L"callto:%2B1%20555%200100"), 1);
  // The second URL decodes to "callto:+1 555 0100". Without its spaces that is +15550100, passed
  // on with kind 2. Had the escapes not been undone first, "%2B" and "%20" would have ended up in
  // the number.
  EXPECT_EQ(A().detail, (std::vector<std::string>{"CSipCallServiceMgr::HandleUrlActionForPBX "
                                                  "00155501099|1",
                                                  "CSipCallServiceMgr::HandleUrlActionForPBX "
                                                  "+15550100|2"}));
  EXPECT_TRUE(sink_.calls.empty());
  // Without the SIP service the interface is told.
  app_->sipReady = 0;
  // Emptied so that the check after the next call speaks for that call alone. Otherwise the two
  // numbers sent above would still be listed.
  A().detail.clear();
  EXPECT_EQ(app_->HandleUrlActionForPBX(L"orvaphonecall:777"), 1);
  EXPECT_TRUE(A().detail.empty());
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEventData(27,0,null)"});
  // Not a telephone URL, or one without a number: not taken.
  EXPECT_EQ(app_->HandleUrlActionForPBX(L"dovena://x.test/join?confno=1"), 0);
  EXPECT_EQ(app_->HandleUrlActionForPBX(L""), 0);
  // The SIP service is still off here, so only the answer is checked: 1 means that a number was
  // found even though "%zz" is no valid escape.
  EXPECT_EQ(app_->HandleUrlActionForPBX(L"tel:%zz1"), 1);  // undecodable: taken as written
}

TEST_F(WebStartTest, TelephoneUrlSignedOutWaitsForTheSignIn) {
  app_->sipReady = 1;
  // Signed out, the action still answers 1, because keeping the number counts as taking it. The
  // number is stored already stripped of its spaces, together with its kind.
  EXPECT_EQ(app_->HandleUrlActionForPBX(L"tel:555 0100"), 1);
  EXPECT_EQ(W(app_->m_pendingPBXNumber), "5550100");
  EXPECT_EQ(app_->m_pendingPBXKind, 1);
  // "tel:" alone is no action and leaves the pending one; a valid one replaces it.
  EXPECT_EQ(app_->HandleUrlActionForPBX(L"tel:"), 0);
  // One pending number is held at a time. The empty "tel:" answers 0 and must not wipe the 5550100
  // kept before it, while the next valid URL overwrites both number and kind.
  EXPECT_EQ(W(app_->m_pendingPBXNumber), "5550100");
  EXPECT_EQ(app_->HandleUrlActionForPBX(L"callto:777"), 1);
  EXPECT_EQ(W(app_->m_pendingPBXNumber), "777");
  EXPECT_EQ(app_->m_pendingPBXKind, 2);
  EXPECT_TRUE(A().detail.empty());

  KV_webservice::SignedInAccount account;
  account.userId = L"u-1";
  account.email = L"room@example.test";
  account.accountType = 100;
  // No sign-in was actually run, so the test sets the state by hand before it reports the success
  // directly.
  app_->m_loginState = 6;
  app_->NotifyWebLoginOK(&account);
  // Only the last number goes out, with its own kind: 777 and 2. The earlier 5550100 was replaced
  // and is never sent. Number and kind are cleared afterwards, so another sign-in has nothing left
  // to send.
  EXPECT_EQ(A().detail,
            std::vector<std::string>{"CSipCallServiceMgr::HandleUrlActionForPBX 777|2"});
  EXPECT_TRUE(app_->m_pendingPBXNumber.IsEmpty());
  EXPECT_EQ(app_->m_pendingPBXKind, 0);
}

TEST_F(WebStartTest, TelephoneUrlLogsNoSecretOfOtherUrls) {
  // The capture has to exist before the call whose log lines it is to count.
  tqn::test::log_capture cap;
  app_->HandleUrlActionForPBX(L"dovena://x.test/start?token=tok-secret-5&uid=u");
  EXPECT_EQ(tqn::test::count_in_log("tok-secret-5"), 0);
  // "tok-secret-5" has 12 characters, so the log may show the length of the token but not its
  // text.
  EXPECT_EQ(cap.count("INFO", "token=len:12"), 1u);
}

// ---- web start across the sign-in ----

TEST_F(WebStartTest, StartWithoutSignInIsKeptForAfterIt) {
  app_->HandleWebStartAction(3);
  EXPECT_EQ(Stored(L"com.orva.client.launchAction"), "start-no-login");
  // The mark is stored and the interface is told in the same call. As the interface can ask for
  // the sign-in itself, m_pendingWebStart stays 0.
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEventData(12,0,null)"});
  EXPECT_EQ(app_->m_pendingWebStart, 0);
  // Without a user interface the idle work asks later.
  app_->m_pKVPTAppSink = nullptr;
  app_->HandleWebStartAction(3);
  EXPECT_EQ(app_->m_pendingWebStart, 1);
  // Still the one event from the first call: with no sink the request is held in m_pendingWebStart
  // instead.
  EXPECT_EQ(sink_.calls.size(), 1u);
}

// The whole way: a start arrives signed out, the sign-in sets the login type (the mark stays),
// the user interface asks and runs it once.
TEST_F(WebStartTest, StartAcrossTheSignInRunsOnce) {
  app_->HandleWebStartAction(3);
  // Setting the login type clears other launch marks, as the "join" case below shows, but has to
  // leave "start-no-login" in place. Without that exception the start would be lost just when it
  // could run.
  app_->SetPTLoginType(100);
  ASSERT_EQ(app_->NeedDoWebStart(), 1);
  EXPECT_EQ(app_->DoWebStart(), 0);
  // No meeting number was kept and no source was stored, so the call carries number 0 and the
  // default type 3. The type passed to HandleWebStartAction is not what decides it here.
  EXPECT_EQ(Calls("StartGroupVideoCall_ID"),
            std::vector<std::string>{"StartGroupVideoCall_ID 0|0|fake message template|0|3"});
  EXPECT_EQ(app_->NeedDoWebStart(), 0);
  // Another launch mark does not survive a sign-in and starts nothing.
  Store(L"com.orva.client.launchAction", L"join");
  app_->SetPTLoginType(100);
  EXPECT_EQ(Stored(L"com.orva.client.launchAction"), "<none>");
  EXPECT_EQ(app_->NeedDoWebStart(), 0);
}

TEST_F(WebStartTest, StartSignedInOrInAMeeting) {
  app_->webLogin = 1;
  app_->HandleWebStartAction(4);
  // Signed in, the start runs at once with the type it was given, here 4. It passes no account and
  // an empty caption, and stores no mark for later.
  EXPECT_EQ(Calls("StartGroupVideoCallFromWeb"),
            std::vector<std::string>{"StartGroupVideoCallFromWeb 0|0||4|null"});
  EXPECT_EQ(Stored(L"com.orva.client.launchAction"), "<none>");
  // A running meeting only comes to the front.
  A().confJoinStates[1] = 1;
  A().confActiveNumber = 4242;
  app_->HandleWebStartAction(3);
  EXPECT_EQ(A().detail, std::vector<std::string>{
                            "CTQNConfInstanceMgr::ActivateConferenceWindow |4242|Web Join"});
  // The count is still one, so the second action only activated the window of meeting 4242.
  // webLogin is still 1, which shows that a running meeting is considered before the start.
  EXPECT_EQ(Calls("StartGroupVideoCallFromWeb").size(), 1u);
  EXPECT_TRUE(sink_.calls.empty());
}

// Two sources can ask for a start. A login action of "start" wins whatever the join state is,
// while the mark "start-no-login" counts only with join state 0. Any other text in either key asks
// for nothing.
TEST_F(WebStartTest, NeedDoWebStartTable) {
  const struct {
    const wchar_t* loginAction;
    const wchar_t* launchAction;
    int joinState;
    int expected;
  } cases[] = {
      {L"start", L"", 0, 1},     {L"start", L"", 2, 1},  // the login keys' start always runs
      {L"", L"start-no-login", 0, 1}, {L"", L"start-no-login", 1, 0},
      {L"", L"start-no-login", 2, 0}, {L"other", L"start-no-login", 0, 1},
      {L"other", L"", 0, 0},     {L"", L"join", 0, 0},
      {L"", L"", 0, 0},
  };
  for (const auto& c : cases) {
    // Both keys and the join state are written in every row, so no row depends on the one before
    // it.
    Store(L"com.orva.client.loginAction", c.loginAction);
    Store(L"com.orva.client.launchAction", c.launchAction);
    A().confJoinStates[0] = c.joinState;
    EXPECT_EQ(app_->NeedDoWebStart(), c.expected)
        << W(c.loginAction) << "/" << W(c.launchAction) << "/" << c.joinState;
  }
}

// Type 4 needs both halves: "from" naming one of the two plug-ins and "launchtype" being
// "groupShare". When either differs or is empty, the type is 3.
TEST_F(WebStartTest, StartNoLoginRunsOnceWithTheCallTypeOfItsSource) {
  const struct {
    const wchar_t* from;
    const wchar_t* type;
    int callType;
  } cases[] = {{L"winOutlookPlugin", L"groupShare", 4},
               {L"macOutlookPlugin", L"groupShare", 4},
               {L"winOutlookPlugin", L"other", 3},
               {L"web", L"groupShare", 3},
               {L"", L"", 3}};
  for (const auto& c : cases) {
    factory_.log.clear();
    Store(L"com.orva.client.launchAction", L"start-no-login");
    Store(L"from", c.from);
    Store(L"launchtype", c.type);
    ASSERT_EQ(app_->NeedDoWebStart(), 1);
    // A value other than the default 0 is used, so a DoWebStart that always answered 0 would fail
    // here.
    app_->groupCallAnswer = 5;
    EXPECT_EQ(app_->DoWebStart(), 5);  // the group call's result, unchanged
    EXPECT_EQ(Calls("StartGroupVideoCall_ID"),
              std::vector<std::string>{"StartGroupVideoCall_ID 0|0|fake message template|0|" +
                                       std::to_string(c.callType)});
    EXPECT_EQ(app_->NeedDoWebStart(), 0);
    // All three keys go with the run. A "from" or "launchtype" left behind would otherwise give a
    // later start the wrong call type.
    EXPECT_EQ(Stored(L"com.orva.client.launchAction"), "<none>");
    EXPECT_EQ(Stored(L"from"), "<none>");
    EXPECT_EQ(Stored(L"launchtype"), "<none>");
  }
}

// The meeting a start of the login keys names joins as a start, once: the keys are gone
// before the join, and "from" and "launchtype" stay for another start.
TEST_F(WebStartTest, LoginActionStartJoinsItsMeetingOnce) {
  Store(L"com.orva.client.loginAction", L"start");
  // This meeting id holds only encoded pairs. The join below is expected with an empty id and the
  // number 777, so the pairs must not be passed on as a meeting id.
  Store(L"com.orva.client.loginAction.meetID",
        Jvt::UTF8ToWide(Encoded({{"tid", "track-9"}, {"uss", "u-s"}})).GetString());
  Store(L"com.orva.client.loginAction.meetNO", L"777");
  Store(L"com.orva.client.loginAction.meetPsw", L"pw-1");
  Store(L"com.orva.client.loginAction.meetPanelistKey", L"pk-1");
  Store(L"com.orva.client.loginAction.meetWebinarToken", L"wt-1");
  // The mark and its two source keys are stored as well, to show that the login keys take
  // precedence and that the mark is used up along with them.
  Store(L"com.orva.client.launchAction", L"start-no-login");
  Store(L"from", L"winOutlookPlugin");
  Store(L"launchtype", L"groupShare");
  ASSERT_EQ(app_->NeedDoWebStart(), 1);

  EXPECT_EQ(app_->DoWebStart(), 0);
  ASSERT_EQ(A().confRequests.size(), 1u);
  // Only the beginning of the request is compared, up to the option. The password stands further
  // on and is looked for separately.
  EXPECT_EQ(A().confRequests[0].rfind("join reason=1 phone=0 auto=0 id= number=777 option=70 ", 0),
            0u)
      << A().confRequests[0];
  EXPECT_NE(A().confRequests[0].find("password=pw-1"), std::string::npos) << A().confRequests[0];
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEventData(15,0,null)"});
  EXPECT_TRUE(Calls("StartGroupVideoCall_ID").empty());
  for (const wchar_t* key : kKeys) {
    const std::string k = W(key);
    const bool kept = k == "from" || k == "launchtype";
    EXPECT_EQ(Stored(key) != "<none>", kept) << k;
  }
  EXPECT_EQ(app_->NeedDoWebStart(), 0);
  // A second run does not replay the meeting: it takes the plain start.
  EXPECT_EQ(app_->DoWebStart(), 0);
  EXPECT_EQ(A().confRequests.size(), 1u);
  // DoWebStart does not check for a launch mark itself, so callers ask NeedDoWebStart first. The
  // type is 4 because "from" and "launchtype" outlived the first run.
  EXPECT_EQ(Calls("StartGroupVideoCall_ID"),
            std::vector<std::string>{"StartGroupVideoCall_ID 0|0|fake message template|0|4"});
}

TEST_F(WebStartTest, KeptMeetingNumberStartsOnceAndMayWaitAgain) {
  // All three sources are set at once. DoWebStart takes the kept number before the login keys, and
  // the login keys before the plain start.
  app_->m_webStartMeetingNumber = 9001;
  Store(L"com.orva.client.launchAction", L"start-no-login");
  Store(L"com.orva.client.loginAction", L"start");
  EXPECT_EQ(app_->DoWebStart(), 0);
  EXPECT_EQ(Calls("StartGroupVideoCall_ID"),
            std::vector<std::string>{"StartGroupVideoCall_ID 0|0|fake message template|9001|3"});
  EXPECT_EQ(app_->m_webStartMeetingNumber, 0);
  EXPECT_EQ(Stored(L"com.orva.client.launchAction"), "<none>");
  EXPECT_EQ(Stored(L"com.orva.client.loginAction"), "start");  // the number went first
  // A start that has to wait for a sign-in again keeps its number.
  app_->deferAgain = true;
  app_->m_webStartMeetingNumber = 9002;
  app_->DoWebStart();
  // The number is written back during the group call. DoWebStart therefore has to clear the member
  // before it makes that call; clearing it afterwards would wipe 9002 and lose the waiting
  // meeting.
  EXPECT_EQ(app_->m_webStartMeetingNumber, 9002);
}

// ---- schedule, profile and the other local actions ----

TEST_F(WebStartTest, ScheduleAndProfileWaitForTheSignInWithTheirParameters) {
  // Schedule and profile tell the interface in both sign-in states but leave a launch mark only
  // when signed out. The parameter is stored only when it is not empty. A schedule edit leaves no
  // mark, and when signed out it is dropped entirely, with neither parameter nor event.
  const struct {
    int which;  // 0 schedule, 1 profile, 2 schedule edit
    int webLogin;
    const wchar_t* text;
    const char* launchAction;
    const char* para;
    const char* event;  // empty: none
  } cases[] = {
      {0, 0, L"p=1", "schdule-no-login", "p=1", "OnAppEventData(21,0,null)"},
      {0, 1, L"p=2", "<none>", "p=2", "OnAppEventData(21,0,null)"},
      {0, 0, L"", "schdule-no-login", "<none>", "OnAppEventData(21,0,null)"},
      {1, 0, L"u-3", "get-user-profile", "u-3", "OnAppEventData(24,0,null)"},
      {1, 1, L"", "<none>", "<none>", "OnAppEventData(24,0,null)"},
      {2, 1, L"e=1", "<none>", "e=1", "OnAppEventData(25,0,null)"},
      {2, 1, L"", "<none>", "<none>", "OnAppEventData(25,0,null)"},
      {2, 0, L"e=2", "<none>", "<none>", ""},
  };
  for (const auto& c : cases) {
    for (const wchar_t* key : kKeys) Props()->RemoveValue(key, L"OrvaChat");
    sink_.calls.clear();
    app_->webLogin = c.webLogin;
    if (c.which == 0) app_->HandleWebScheduleAction(c.text);
    if (c.which == 1) app_->HandleWebProfileAction(c.text);
    if (c.which == 2) app_->HandleWebScheduleEditAction(c.text);
    SCOPED_TRACE(std::to_string(c.which) + "/" + std::to_string(c.webLogin) + "/" + W(c.text));
    EXPECT_EQ(Stored(L"com.orva.client.launchAction"), c.launchAction);
    EXPECT_EQ(Stored(L"com.orva.client.schdulePara"), c.para);
    EXPECT_EQ(sink_.calls, std::string(c.event).empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{c.event});
  }
}

TEST_F(WebStartTest, MeetingInfoGoesToThePluginWindow) {
  // The text up to the first semicolon is the plug-in window, so "1234;extra;more" goes to 1234.
  // With no active meeting the information sent is "{}".
  app_->HandleMeetingInfoRequest(L"1234;extra;more");
  app_->HandleMeetingInfoRequest(L"5678");
  outside::websvc::MeetingItem active;
  active.SetMeetingNumber(5);
  A().confActiveItem = &active;
  std::string json;
  // The expected text comes from the serializer itself, so this test checks that the active
  // meeting is sent, not how its JSON looks.
  ASSERT_TRUE(CMeetingInfoSerializer::GetMeetingInfoInJson(&active, false, &json));
  app_->HandleMeetingInfoRequest(L"");
  // The item is a local of this test, so the shared state must not keep its address once the test
  // returns.
  A().confActiveItem = nullptr;
  EXPECT_EQ(Calls("SendActionToCalendarPlugin"),
            (std::vector<std::string>{"SendActionToCalendarPlugin 8|{}|1234",
                                      "SendActionToCalendarPlugin 8|{}|5678",
                                      "SendActionToCalendarPlugin 8|" + json + "|"}));
}

TEST_F(WebStartTest, RefreshAndLauncherMessages) {
  app_->HandleWebServiceRefreshAction();
  // The calls are fetched again each time the lambda runs, so the same expression can be compared
  // before and after the second refresh.
  const auto refreshes = [&] {
    const auto ops = WebServiceCalls();
    return std::count(ops.begin(), ops.end(), "RefreshWebService");
  };
  EXPECT_EQ(refreshes(), 1);
  app_->m_KVWebService = nullptr;
  app_->HandleWebServiceRefreshAction();  // nothing without the module
  EXPECT_EQ(refreshes(), 1);

  // The fallback is 1: for text that is not JSON, for an array, for a missing "from" and for a
  // value of an unsuitable type. A string is read up to its first non-digit, so "12abc" gives 12.
  // A null counts as 0, and negative values pass through.
  const struct {
    const wchar_t* text;
    int from;
  } cases[] = {{LR"({"from":3})", 3},           {LR"({"from":"3"})", 3},
               {LR"({"x":2})", 1},             {LR"([1,2])", 1},
               {L"not json", 1},               {L"", 1},
               {LR"({"from":-2,"k":"v"})", -2}, {LR"({"from":4294967297})", 1},
               {LR"({"from":"12abc"})", 12},   {LR"({"from":[7]})", 1},
               {LR"({"from":null})", 0},       {L"[]", 1}};
  for (const auto& c : cases) EXPECT_EQ(GetLauncherMessageFrom(c.text), c.from) << W(c.text);
  tqn::test::log_capture cap;
  app_->HandleOrvaLauncher3rdSdkMsg(LR"({"from":2})");
  EXPECT_EQ(cap.count("INFO", "free busy listener is NULL"), 1u);
}

// ---- parsed URL actions ----

TEST_F(WebStartTest, DigitalSignageActionByItsCommand) {
  // The command is not readable in the URL: it travels as an encoded pair inside confid, so the
  // URL has to be parsed and the pairs decoded before the answer is known.
  const std::string ds = Encoded({{"cmd", "ds"}});
  const std::string chat = Encoded({{"cmd", "chat"}});
  EXPECT_EQ(app_->IsDigitalSignageAction(Jvt::UTF8ToWide("dovena://x.test/join?confid=" + ds)), 1);
  EXPECT_EQ(app_->IsDigitalSignageAction(Jvt::UTF8ToWide("dovena://x.test/join?confid=" + chat)),
            0);
  EXPECT_EQ(app_->IsDigitalSignageAction(L"dovena://x.test/join?confno=5"), 0);
  EXPECT_EQ(app_->IsDigitalSignageAction(L"https://x.test/join"), 0);
  EXPECT_EQ(app_->IsDigitalSignageAction(L""), 0);
  app_->m_KVWebService = nullptr;
  // The same URL answered 1 above. Without the web service module the answer is 0 rather than a
  // failure.
  EXPECT_EQ(app_->IsDigitalSignageAction(Jvt::UTF8ToWide("dovena://x.test/join?confid=" + ds)), 0);
}

TEST_F(WebStartTest, RunParsedUrlActionTable) {
  // A join (2) turns into a start only with type, token and user all present and outside a further
  // meeting process. A schedule (3) with a credential becomes an account switch. Action 7 follows
  // the start flag it is given: with 1 it is handled like a start without a credential, with 0 it
  // goes to the start handler under its own number.
  const struct {
    int action;
    const wchar_t* snsType;
    const wchar_t* token;
    const wchar_t* uid;
    int multiJoin;
    int startIn;
    int result, signedIn, launch, start;
    const char* call;  // what the action reached
  } cases[] = {
      {2, L"", L"", L"", 0, 0, 1, 0, 0, 0, "join"},
      {2, L"100", L"t", L"u", 0, 0, 1, 1, 0, 1, "ReceivedWebStartAction action=1"},
      {2, L"100", L"t", L"u", 1, 0, 1, 1, 0, 0, "join"},  // a further process joins
      {2, L"100", L"t", L"", 0, 0, 1, 0, 0, 0, "join"},   // no user: no start
      {3, L"", L"", L"", 0, 0, 0, 0, 1, 0, "schedule"},
      {3, L"2", L"t", L"", 0, 0, 1, 0, 1, 0, "ReceivedWebSwitchAccountAction"},
      {6, L"", L"", L"u-6", 0, 0, 0, 0, 0, 0, "profile"},
      {1, L"100", L"t", L"u", 0, 0, 1, 1, 0, 1, "ReceivedWebStartAction action=1"},
      {1, L"99", L"t", L"u", 0, 0, 1, 1, 0, 0, "ReceivedWebStartAction action=1"},
      {1, L"", L"", L"", 0, 0, 1, 0, 0, 1, "kept"},
      {7, L"", L"", L"", 0, 0, 1, 0, 0, 0, "ReceivedWebStartAction action=7"},
      {7, L"", L"", L"", 0, 1, 1, 0, 0, 1, "kept"},
  };
  for (const auto& c : cases) {
    for (const wchar_t* key : kKeys) Props()->RemoveValue(key, L"OrvaChat");
    // The row's outcome is read from the log, the sink, the join requests and the stored keys, so
    // all four are emptied first.
    factory_.log.clear();
    sink_.calls.clear();
    A().confRequests.clear();
    app_->m_isMultiJoinMeetingProcess = c.multiJoin;
    KV_webservice::PTJoinParam record;
    record.actionType = c.action;
    record.snsType = c.snsType;
    record.snsToken = c.token;
    record.snsUserId = c.uid;
    record.snsUserName = L"Ann";
    record.confNo = L"31";
    record.confId = Jvt::UTF8ToWide(Encoded({{"tid", "t-1"}}));
    record.text2 = L"winOutlookPlugin";
    record.text3 = L"groupShare";
    // No row expects 9, so a match proves that the first two outputs are written each time. The
    // start flag is also an input and therefore begins with the row's own value.
    int signedIn = 9, launch = 9, start = c.startIn;
    SCOPED_TRACE(std::to_string(c.action) + "/" + W(c.snsType) + "/" + W(c.uid) + "/" +
                 std::to_string(c.multiJoin));
    EXPECT_EQ(app_->RunParsedUrlAction(record, &signedIn, &launch, &start), c.result);
    EXPECT_EQ(signedIn, c.signedIn);
    EXPECT_EQ(launch, c.launch);
    EXPECT_EQ(start, c.start);
    const std::string call = c.call;
    std::string seen;
    if (!A().confRequests.empty()) seen = "join";
    for (const auto& l : factory_.log) {
      // The entry is cut before " confid" so that the action is compared without its parameters.
      // The switch entry is shortened separately below.
      if (l.rfind("ReceivedWeb", 0) == 0) seen = l.substr(0, l.find(" confid"));
    }
    if (Stored(L"com.orva.client.launchAction") == "schdule-no-login") seen = "schedule";
    if (sink_.calls == std::vector<std::string>{"OnAppEventData(24,0,null)"}) seen = "profile";
    // The checks run in order and a later one overrides an earlier one, so a row that stores its
    // source by mistake shows up as "kept".
    if (Stored(L"from") == "winOutlookPlugin") seen = "kept";
    if (seen.rfind("ReceivedWebSwitchAccountAction", 0) == 0) {
      seen = "ReceivedWebSwitchAccountAction";
    }
    EXPECT_EQ(seen, call);
    // The schedule's parameter comes from the record's user name and the profile's from its user
    // id. The two fields hold different values, so a mix-up would be noticed.
    if (call == "schedule") {
      EXPECT_EQ(Stored(L"com.orva.client.schdulePara"), "Ann");
    }
    if (call == "profile") {
      EXPECT_EQ(Stored(L"com.orva.client.schdulePara"), "u-6");
    }
    // The meeting id carried the extension pairs: it is emptied before the action runs.
    for (const auto& l : factory_.log) {
      if (l.rfind("ReceivedWebStartAction", 0) == 0) {
        // The blank right after the equals sign means an empty value.
        EXPECT_NE(l.find("confid= "), std::string::npos) << l;
      }
    }
  }
  app_->m_isMultiJoinMeetingProcess = 0;
}

TEST_F(WebStartTest, StartWithoutCredentialKeepsItsSourceOnlyWhenComplete) {
  KV_webservice::PTJoinParam record;
  record.actionType = 1;
  record.text2 = L"winOutlookPlugin";
  int signedIn = 0, launch = 0, start = 0;
  app_->RunParsedUrlAction(record, &signedIn, &launch, &start);
  // Only text2 is set and text3 is empty, so neither key is written. Half a source could never
  // give type 4 anyway.
  EXPECT_EQ(Stored(L"from"), "<none>");
  EXPECT_EQ(Stored(L"launchtype"), "<none>");
  EXPECT_EQ(app_->RunParsedUrlAction(record, nullptr, nullptr, nullptr), 1);  // outputs optional
}

// A click-once launch (the "url" switch at start-up): what the start-up records follows the
// URL's action, run through the URL-action handler and RunParsedUrlAction.
TEST_F(WebStartTest, ClickOnceLaunchRecordsItsKind) {
  const struct {
    const char* url;
    const char* written;
  } cases[] = {
      {"dovena://x.test/join?confno=1", "join"},
      {"dovena://x.test/start?confno=5&stype=100&token=t&uid=u", "start"},
      {"dovena://x.test/start?confno=5", "start-no-login"},
      {"dovena://x.test/start?stype=99&token=t&uid=u", "join"},  // a guest's start joins
      {"dovena://x.test/nothing?confno=1", "<none>"},             // refused
      {"https://x.test/join?confno=1", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Props()->RemoveValue(L"com.orva.client.launchAction", L"OrvaChat");
    app_->m_clickOnceURL = Jvt::UTF8ToWide(c.url);
    int handled = 0, flag = 0;
    app_->HandleLaunchAction(&handled, &flag);
    EXPECT_EQ(Stored(L"com.orva.client.launchAction"), c.written);
    // The flag is 1 exactly when a mark was recorded. The URL is emptied in both cases, so a
    // refused launch is not tried again.
    EXPECT_EQ(flag, std::string(c.written) == "<none>" ? 0 : 1);
    EXPECT_TRUE(app_->m_clickOnceURL.IsEmpty());
  }
}

// ---- the web start's group call and the page's application in a running meeting ----

TEST_F(WebStartTest, InstantWebStartGoesToTheGroupCallUnderThePagesAccount) {
  KV_webservice::PTJoinParam param;
  param.actionType = 1;
  param.snsType = L"100";
  param.snsUserId = L"u-9";
  param.snsToken = L"tok";
  param.meetingOptions = L"16";
  // The qualified name runs the application's own handler; the plain call would only be recorded
  // by the test application.
  app_->CKVPTApp::ReceivedWebStartAction(param, Pairs{});
  param.meetingOptions = L"8";
  app_->CKVPTApp::ReceivedWebStartAction(param, Pairs{});
  // Meeting options "16" lead to type 6 and "8" to type 3. The account is built from the page's
  // parameters, hence "u-9" where a start while signed in passes null.
  EXPECT_EQ(Calls("StartGroupVideoCallFromWeb"),
            (std::vector<std::string>{"StartGroupVideoCallFromWeb 0|0||6|u-9",
                                      "StartGroupVideoCallFromWeb 0|0||3|u-9"}));
}

TEST_F(WebStartTest, PagesAppOpensInTheRunningMeeting) {
  A().confJoinStates[0] = 2;
  // The running meeting has the same number as the page's confNo, 555, so the application opens
  // inside it and no join is requested.
  A().confActiveNumber = 555;
  KV_webservice::PTJoinParam param;
  param.confNo = L"555";
  // With a title through the module's launch interface on the page's domain.
  app_->ReceivedWebJoinAction(
      param, Pairs{{L"app", L"board"}, {L"title", L"Board"}, {L"nonce", L"n-123"},
                   {L"domain", L"apps.example.test"}});
  EXPECT_EQ(W(app_->m_webJoinText), "board");
  const auto calls = ws_->script().Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().op, "LaunchMeetingApp");
  // The nonce "n-123" shows only as its length, 5 bytes; the other arguments appear as text.
  EXPECT_EQ(calls.back().args, "board|Board|<5 bytes>|apps.example.test");
  // Without a title through the meeting manager.
  tqn::test::log_capture cap;
  app_->ReceivedWebJoinAction(param, Pairs{{L"app", L"notes"}});
  EXPECT_EQ(
      cap.count("WARNING", "[CQMPTMeetingMgr::LaunchAppInMeeting] not available yet, app:notes"),
      1u);
  const auto ops = WebServiceCalls();
  // Still one call, the one with the title. The second action reached the meeting manager, whose
  // warning is counted above, and not the module.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "LaunchMeetingApp"), 1);
  EXPECT_TRUE(A().confRequests.empty());
}

}  // namespace
}  // namespace ptapp_test
