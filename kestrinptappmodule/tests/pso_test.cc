// The white-label layer of the application object: the feature hooks and the URL-action
// filter, the SSO site list, the refresh sign-in on idle, the automatic-update switch, the
// chat-client upgrade sign-in and the extension places that need no partner call.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppPsoHooks.h"
#include "kestrinptappmodule/pso/KVPTAppPso.h"
#include "kestrinptappmodule/pso/KVPTWebServiceSinkExt.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/update/PluginDownloadHelpers.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/meeting_store.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

namespace reg = plat::registry;
using Sites = std::vector<WStringPair>;

// The well-formed URL action the filter cases feed in. The filter stores it and forwards it
// unchanged, so the same constant also serves as the expected text of both stored settings and of
// the recorded base call.
constexpr char kStartUrl[] = "dovena://h/start?confno=9";

std::string Setting(const wchar_t* key, const wchar_t* section = L"OrvaChat") {
  Jvt::CStringW v;
  if (Jvt::GetOrvaAppPropData()->GetStringValue(key, &v, section) == 0) return "<none>";
  return W(v);
}
void Put(const wchar_t* key, const wchar_t* value, const wchar_t* section = L"OrvaChat") {
  Jvt::GetOrvaAppPropData()->SetStringValue(key, value, section, 0);
}
// The pairs are copied into a local vector first, so values are removed after the section has been
// read and not while it is being walked.
void ClearSection(const wchar_t* section) {
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> all;
  Jvt::GetOrvaAppPropData()->GetSectionValues(section, &all);
  for (const auto& kv : all) Jvt::GetOrvaAppPropData()->RemoveValue(kv.first.GetString(), section);
}
// The cast turns std::count's signed result into size_t, so it compares with unsigned expectations
// such as 1u without mixing signs.
size_t Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

// The application object with the base URL-action run, the profile upgrade and the refresh
// sign-in recorded.
class PsoApp : public TestApp {
 public:
  using TestApp::TestApp;
  // Answers 7, a result the filter does not produce itself in these cases (it answers 0 or 1), so
  // a 7 coming out of an entry point shows that the action got as far as the base. The three out
  // pointers are unnamed and stay unwritten.
  int HandleUrlAction(const Jvt::CStringW& url, int*, int*, int*, int clickOnce,
                      int value) override {
    calls.push_back("base " + W(url) + " " + std::to_string(clickOnce) + " " +
                    std::to_string(value));
    return 7;
  }
  // Records the parameter in place of running the upgrade, so RequestProfileAccess can be checked
  // by the text it passes on.
  int IPCMessage_UpgradeAccount(const Jvt::CStringW& parameter) override {
    calls.push_back("upgrade(" + W(parameter) + ")");
    return 1;
  }
  // Records the call without signing in. The idle case counts the exact text with "(0,0)", so a
  // call with other arguments would not be counted.
  int LoginGoogleWithLocalToken(int webStart, int acceptedTerms) override {
    calls.push_back("LoginGoogleWithLocalToken(" + std::to_string(webStart) + "," +
                    std::to_string(acceptedTerms) + ")");
    return 0;
  }
  // Runs the real override, then records the white-label language as it stands when that call has
  // returned.
  int SetLanguageID(int32_t id) override {
    const int r = CKVPTAppPso::SetLanguageID(id);
    calls.push_back("language seen by the base: " + W(pso_hooks::WhiteLabelLanguage()));
    return r;
  }
  // Entries from the four overrides in the order of the calls. Cases that loop over rows clear it,
  // because the counts are per row.
  std::vector<std::string> calls;
};

// The settings are reached through a global accessor and do not belong to the fixture, so SetUp
// removes the keys and the SSO list before it builds a fresh application object.
class PsoTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    for (const wchar_t* k : {pso_hooks::kLoginActionUrlKey, pso_hooks::kNotifyActionUrlKey,
                             pso_hooks::kIgnoreUrlActionKey, pso_hooks::kSSODomainKey}) {
      Jvt::GetOrvaAppPropData()->RemoveValue(k, L"OrvaChat");
    }
    ClearSection(kSSOListSection);
    app_ = std::make_unique<PsoApp>(&factory_);
    // A raw pointer: ws_ stays owned by the fixture, and cases may set the member to nullptr to
    // try the path without a web service.
    app_->m_KVWebService = ws_.get();
    app_->SetPTAppSink(&sink_);
  }
  void TearDown() override {
    // The application object goes first, because it was given raw pointers to factory_, ws_ and
    // sink_ and must not outlive what they point to.
    app_.reset();
    PTAppTest::TearDown();
  }
  // The language and the default-topic flag are module-wide: each case sets them itself.
  static void SetLanguage(const wchar_t* language) {
    // The hook takes its argument by address, so the text needs a named string that lives through
    // the call. In the call, 2 is the hook number and 1 the argument count.
    const Jvt::CStringW l(language);
    PsoFeatureSwitch(2, 1, &l);
  }
  // Taking empties the flag, so cases call this once to drop what an earlier case left and again
  // to read. b starts at 0, so a hook that writes nothing also reads as 0.
  static uint8_t TakeTopicFlag() {
    uint8_t b = 0;
    PsoFeatureSwitch(21, 1, &b);
    return b;
  }

  // Declared before app_: members are destroyed in reverse order, so the application object would
  // still go before the sink it points to if TearDown had not released it.
  RecordingSink sink_;
  std::unique_ptr<PsoApp> app_;
};

// ---- feature hooks ----

TEST_F(PsoTest, HooksCheckTheirArgumentCountAndNumber) {
  SetLanguage(L"fr");
  TakeTopicFlag();
  const Jvt::CStringW other(L"de");
  // Hook 2 takes one argument. Counts of 0 and 2 must be turned away before the text is used, so
  // the language stays "fr" and does not become "de".
  PsoFeatureSwitch(2, 0, &other);
  PsoFeatureSwitch(2, 2, &other, &other);
  EXPECT_EQ(W(pso_hooks::WhiteLabelLanguage()), "fr");

  // 5 is a marker that survives only if hook 7 does not write its answer through the pointer.
  int32_t proceed = 5;
  KV_webservice::PTJoinParam action;
  const Jvt::CStringW url(L"dovena://x");
  // Hook 7 takes five arguments: application, action, address, sink and answer. 4 and 6 miss that
  // by one on either side, and the call does pass six pointers, so the larger count does not claim
  // more than was supplied.
  for (int count : {4, 6}) {
    PsoFeatureSwitch(7, count, app_.get(), &action, &url, &sink_, &proceed, &proceed);
  }
  EXPECT_EQ(proceed, 5);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(Setting(pso_hooks::kLoginActionUrlKey), "<none>");

  const uint8_t one = 1;
  // Numbers without a handler, including one below zero, must do nothing. The argument has the
  // shape hook 20 accepts, so a number wrongly routed there would show up in the topic flag.
  for (int hook : {29, 100, -1}) PsoFeatureSwitch(hook, 1, &one);
  EXPECT_EQ(TakeTopicFlag(), 0);
  PsoFeatureSwitch(11, 1, nullptr);  // no address: nothing
  EXPECT_NE(dynamic_cast<CKVPTWebServiceSinkExt*>(app_->m_psoFeatureObject), nullptr);
}

// Hook 20 stores the flag and hook 21 takes it. It holds a state and does not count: two stores
// followed by two takes give 1 and then 0.
TEST_F(PsoTest, DefaultTopicFlagIsAOneByteMailbox) {
  TakeTopicFlag();
  EXPECT_EQ(TakeTopicFlag(), 0);
  const uint8_t one = 1;
  PsoFeatureSwitch(20, 1, &one);
  PsoFeatureSwitch(20, 1, &one);
  EXPECT_EQ(TakeTopicFlag(), 1);
  EXPECT_EQ(TakeTopicFlag(), 0);
  PsoFeatureSwitch(20, 2, &one, &one);  // wrong count: nothing stored
  EXPECT_EQ(TakeTopicFlag(), 0);
}

TEST_F(PsoTest, SSOSignInAddress) {
  struct Row {
    const wchar_t* domain;
    const wchar_t* language;
    const char* in;
    const char* want;
    int handled;
  };
  const Row rows[] = {
      {L"https://sso.example.test", L"1033", "old",
       "https://sso.example.test/saml/login?from=client&_lang_=1033", 1},
      {L"https://sso.example.test/", L"1033", "old",
       "https://sso.example.test/saml/login?from=client&_lang_=1033", 1},
      {L"https://sso.example.test", L"", "old", "https://sso.example.test/saml/login?from=client", 1},
      {L"https://sso.example.test/", L"", "old", "https://sso.example.test/saml/login?from=client", 1},
      {L"https://sso.example.test/saml/login?from=client&x=1", L"1033", "old",
       "https://sso.example.test/saml/login?from=client&x=1", 1},
      {nullptr, L"1033", "old", "old", 0},  // no stored domain: nothing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    // Set on each row because the language outlives the row: the empty text of the third row has
    // to replace the 1033 of the second.
    SetLanguage(r.language);
    if (r.domain != nullptr) {
      Put(pso_hooks::kSSODomainKey, r.domain);
    } else {
      // The rows before this one stored a domain, so leaving the key alone would give this row the
      // previous row's domain.
      Jvt::GetOrvaAppPropData()->RemoveValue(pso_hooks::kSSODomainKey, L"OrvaChat");
    }
    // Both outputs start with known values, "old" and 0, so the row without a domain can show that
    // the hook left them alone.
    Jvt::CStringA url(r.in);
    int32_t handled = 0;
    PsoFeatureSwitch(6, 2, &url, &handled);
    EXPECT_EQ(std::string(url.GetString()), r.want);
    EXPECT_EQ(handled, r.handled);
  }
}

TEST_F(PsoTest, SetLanguageRaisesHookTwoBeforeTheBase) {
  // Starting from an empty language means the "1041" found afterwards can only come from this
  // SetLanguageID call. The numeric id reaches the hook's setting as decimal text.
  SetLanguage(L"");
  app_->SetLanguageID(1041);
  ASSERT_FALSE(app_->calls.empty());
  EXPECT_EQ(app_->calls.back(), "language seen by the base: 1041");
  EXPECT_EQ(W(pso_hooks::WhiteLabelLanguage()), "1041");
}

// ---- the URL-action filter ----

TEST_F(PsoTest, UrlActionThroughTheFirstTableReachesTheBaseOnce) {
  // The call goes through the IKVAppProvider base, so it checks the override reached by callers
  // that hold just that interface.
  Jvt::IKVAppProvider* provider = app_.get();
  EXPECT_EQ(provider->HandleWebActionURL(Jvt::UTF8ToWide(kStartUrl).GetString()), 7);
  // Comparing the whole list fixes the order, 80 before 81, and also fails if the filter announces
  // an action more than once.
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(80,0)", "OnAppEvent(81,0)"}));
  // The two zeros are the click-once and value arguments the base receives on this road.
  EXPECT_EQ(Count(app_->calls, std::string("base ") + kStartUrl + " 0 0"), 1u);
  EXPECT_EQ(Setting(pso_hooks::kLoginActionUrlKey), kStartUrl);
  EXPECT_EQ(Setting(pso_hooks::kNotifyActionUrlKey), kStartUrl);
  // The extension's simple entry takes the same road.
  sink_.calls.clear();
  EXPECT_EQ(app_->HandleUrlActionSimple(Jvt::UTF8ToWide(kStartUrl)), 7);
  EXPECT_EQ(sink_.calls.size(), 2u);
}

// Empty text and a null address answer 1, while text that does not parse and a missing web service
// answer 0. None of the four calls may reach the sink or the base, so both lists are checked once
// at the end.
TEST_F(PsoTest, EmptyAndUnreadableUrlActions) {
  EXPECT_EQ(app_->NotifyUrlAction(Jvt::CStringW()), 1);
  EXPECT_EQ(app_->HandleWebActionURL(nullptr), 1);
  tqn::test::log_capture log;
  EXPECT_EQ(app_->NotifyUrlAction(L"not a url action"), 0);
  EXPECT_EQ(log.count("ERROR", "[CKVPTAppPso::NotifyUrlAction] Failed to parse action for error:"), 1u);
  // kStartUrl is accepted in the other cases, so the 0 here is due to the missing web service and
  // not to the text.
  app_->m_KVWebService = nullptr;
  EXPECT_EQ(app_->NotifyUrlAction(Jvt::UTF8ToWide(kStartUrl)), 0);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(app_->calls.empty());
}

// Just the exact value "1" drops an action; "0" and "yes" let it through. With "1" the first call
// answers 0 and the base is not called, and the second answers 7 because the first call removed
// the setting.
TEST_F(PsoTest, IgnoreSwitchIsOneShot) {
  struct Row {
    const wchar_t* value;
    int result;
  };
  for (const Row& r : {Row{L"1", 0}, Row{L"0", 7}, Row{L"yes", 7}}) {
    SCOPED_TRACE(W(r.value));
    sink_.calls.clear();
    app_->calls.clear();
    Put(pso_hooks::kIgnoreUrlActionKey, r.value);
    // "before" makes the stores visible: without it a row could pass on the address left behind by
    // the previous row.
    Put(pso_hooks::kLoginActionUrlKey, L"before");
    Put(pso_hooks::kNotifyActionUrlKey, L"before");
    EXPECT_EQ(app_->NotifyUrlAction(Jvt::UTF8ToWide(kStartUrl)), r.result);
    // Stored and announced before the switch is read, dropped or not; the switch is emptied.
    EXPECT_EQ(Setting(pso_hooks::kLoginActionUrlKey), kStartUrl);
    EXPECT_EQ(Setting(pso_hooks::kNotifyActionUrlKey), kStartUrl);
    EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(80,0)", "OnAppEvent(81,0)"}));
    EXPECT_EQ(Setting(pso_hooks::kIgnoreUrlActionKey), "<none>");
    // A dropped action leaves no base call and a passed one leaves exactly one.
    EXPECT_EQ(app_->calls.size(), r.result == 0 ? 0u : 1u);
    // The next action proceeds.
    EXPECT_EQ(app_->NotifyUrlAction(Jvt::UTF8ToWide(kStartUrl)), 7);
  }
}

TEST_F(PsoTest, WithoutAUISinkTheFilterLetsTheActionThrough) {
  // Without a sink the filter does not consume the switch: the "1" stays stored while the action
  // still reaches the base and answers 7.
  app_->SetPTAppSink(nullptr);
  Put(pso_hooks::kIgnoreUrlActionKey, L"1");
  EXPECT_EQ(app_->NotifyUrlAction(Jvt::UTF8ToWide(kStartUrl)), 7);
  EXPECT_EQ(Setting(pso_hooks::kIgnoreUrlActionKey), "1");
}

// ---- application object ----

TEST_F(PsoTest, ExtensionPlacesWithoutAPartnerCall) {
  // The cast names IKVPTAppAPI as the base through which the extension interface is reached, and
  // the conversion to IKVPTAppAPIExt follows from there.
  IKVPTAppAPIExt* ext = static_cast<IKVPTAppAPI*>(app_.get());
  // Both sides are compared as IRidiDeveService, since with several bases the address of a base
  // part can differ from that of the whole object.
  EXPECT_EQ(ext->GetUserService(), static_cast<IRidiDeveService*>(&app_->UserService()));
  EXPECT_EQ(ext->GetMeetingInfoStorage(), &MeetingInfoStorage::Instance());
  ASSERT_NE(ext->GetFeatureController(), nullptr);
  EXPECT_EQ(ext->GetFeatureController()->IsWhiteLabelFeatureOn(), 1);

  struct Row {
    int32_t type;
    const char* passed;
  };
  // Types 1 and 2 have their own parameter text, 0 and 9 pass an empty one, and 3 makes no upgrade
  // call at all, which the null pointer stands for. The answer is 1 in each row, so the recorded
  // call is what tells them apart.
  for (const Row& r : {Row{1, "upgrade(profile)"}, Row{2, "upgrade(profile_setting)"},
                       Row{0, "upgrade()"}, Row{9, "upgrade()"}, Row{3, nullptr}}) {
    app_->calls.clear();
    EXPECT_EQ(ext->RequestProfileAccess(r.type), 1);
    EXPECT_EQ(app_->calls, r.passed ? std::vector<std::string>{r.passed} : std::vector<std::string>{})
        << r.type;
  }

  // Written through the singleton and read through the extension, which shows that both are one
  // store. OnConfInstanceGone empties it, so an entry does not carry over once the meeting is
  // gone.
  MeetingInfoStorage::Instance().Set(L"k", L"v");
  Jvt::CStringW got;
  EXPECT_EQ(ext->GetMeetingInfoStorage()->Lookup(L"k", &got), 1);
  EXPECT_EQ(W(got), "v");
  EXPECT_EQ(ext->GetMeetingInfoStorage()->Lookup(L"other", &got), 0);
  app_->OnConfInstanceGone();
  EXPECT_EQ(ext->GetMeetingInfoStorage()->Lookup(L"k", &got), 0);

  app_->SetRememberedString(L"kept");
  EXPECT_EQ(W(app_->RememberedString()), "kept");
  int start = 0, signedIn = 0, launch = 0;
  // The last argument, 1, arrives as the base's click-once argument, and the base's value argument
  // is 0.
  EXPECT_EQ(app_->HandleUrlActionEx(L"u", &start, &signedIn, &launch, 1), 7);
  EXPECT_EQ(app_->calls.back(), "base u 1 0");
}

TEST_F(PsoTest, FeatureControllerAndStoredSSODomain) {
  // A controller without an owner has no application to ask about the messenger and answers 0,
  // while the white-label answer does not depend on an owner.
  CFeatureController orphan;
  EXPECT_EQ(orphan.IsMessengerFeatureOn(), 0);  // no owner
  EXPECT_EQ(orphan.IsWhiteLabelFeatureOn(), 1);
  IFeatureController* c = static_cast<IKVPTAppAPI*>(app_.get())->GetFeatureController();
  ASSERT_NE(c, nullptr);
  // Worked out from the application's own state, so the case holds whether or not the messenger is
  // up. The order matters: the null check comes before the mode is read.
  const int expected = app_->IsMessengerReady() != 0 && app_->GetMessenger() != nullptr &&
                               app_->GetMessenger()->GetMessagingMode() == 1
                           ? 1
                           : 0;
  EXPECT_EQ(c->IsMessengerFeatureOn(), expected);
  EXPECT_EQ(c->IsFeatureOn(), expected);

  int cloud = 0;
  EXPECT_EQ(W(app_->GetStoredSSODomain()), W(app_->GetSSODomain(&cloud)));
}

TEST_F(PsoTest, WebDomainUnsetFollowsTheBase) {
  Jvt::CStringW domain;
  // The fixture sets no domain here, so the expectation is taken from what GetWebDomain gives. The
  // second half sets a domain and can then demand a plain 0.
  app_->GetWebDomain(&domain, 0);
  EXPECT_EQ(app_->IsWebDomainUnset(), domain.IsEmpty() ? 1 : 0);
  ws_->SetWebDomain(L"web.example.test");
  app_->GetWebDomain(&domain, 0);
  ASSERT_FALSE(domain.IsEmpty());
  EXPECT_EQ(app_->IsWebDomainUnset(), 0);
}

TEST_F(PsoTest, LogoutSendsEventThirtyNineFirst) {
  app_->Logout(0, 0);
  ASSERT_FALSE(sink_.calls.empty());
  // Read after Logout, so the comparison relies on the login type staying the same through it. -1
  // stands for a missing account manager and ends the case at the next assertion.
  const int type = app_->GetAccountManager() != nullptr ? app_->GetAccountManager()->GetLoginType() : -1;
  ASSERT_NE(type, -1);
  EXPECT_EQ(sink_.calls.front(), "OnAppEvent(39," + std::to_string(type) + ")");
}

TEST_F(PsoTest, RefreshSignInOnIdle) {
  plat::clock::fake_clock clock;
  // The internal value counts microseconds, hence 2'000'000 for two seconds, while the fake clock
  // is advanced in milliseconds.
  const auto now_us = [] { return Jvt::Time::Now().ToInternalValue(); };
  const std::string login = "LoginGoogleWithLocalToken(0,0)";

  // The stamp is two seconds old, which is too early, so the first tick keeps it. One more second
  // on the clock makes it three seconds, and the next tick signs in and sets the stamp to 0. Zero
  // means nothing is pending, so the tick after that adds no sign-in.
  app_->m_googleReloginTime = now_us() - 2'000'000;
  tqn::test::log_capture log;
  app_->OnIdle();
  EXPECT_EQ(Count(app_->calls, login), 0u);
  EXPECT_NE(app_->m_googleReloginTime, 0);
  clock.advance_ms(1000);
  app_->OnIdle();
  EXPECT_EQ(Count(app_->calls, login), 1u);
  EXPECT_EQ(app_->m_googleReloginTime, 0);
  EXPECT_EQ(log.count("INFO", "[CQMPTMeetingMgr::CKVPTApp_OnIdle] Refresh Login."), 1u);
  app_->OnIdle();
  EXPECT_EQ(Count(app_->calls, login), 1u);

  // A stamp 60 seconds in the future counts as due, so a clock that was set back cannot hold up
  // the sign-in.
  app_->m_googleReloginTime = now_us() + 60'000'000;  // ahead: at once
  app_->OnIdle();
  EXPECT_EQ(Count(app_->calls, login), 2u);
  EXPECT_EQ(app_->m_googleReloginTime, 0);
}

// ---- the chat-client upgrade sign-in ----

TEST_F(PsoTest, FenloweEventsPassTheirValues) {
  // The values all differ, so a mix-up would show. Place 01 forwards word1 of the record, 42, and
  // not its first argument 9 or word0. Place 02 sends no event, which is why five calls leave four
  // entries.
  app_->FenloweLoginPlace00(5);
  FenloweLoginRecord record;
  record.word0 = 1;
  record.word1 = 42;
  app_->FenloweLoginPlace01(9, &record);
  app_->FenloweLoginPlace02();
  app_->FenloweLoginPlace04(6);
  app_->FenloweLoginPlace05(8);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(76,5)", "OnAppEvent(77,42)",
                                                   "OnAppEvent(78,6)", "OnAppEvent(82,8)"}));
  app_->SetPTAppSink(nullptr);
  app_->FenloweLoginPlace00(5);  // no sink: nothing to tell
}

TEST_F(PsoTest, FenloweHistoryMerge) {
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  ASSERT_NE(store, nullptr);
  ASSERT_NE(app_->m_accountMgr, nullptr);
  if (app_->m_meetingMgr == nullptr) app_->m_meetingMgr = factory_.CreateMeetingMgr();
  const auto refreshes = [&] { return Count(factory_.log, "CQMPTMeetingMgr::RefreshMeetingLists"); };
  // The user id is the section the flag is stored under. -1 means no flag was found, which keeps
  // that apart from a stored 0.
  const auto flag = [](const wchar_t* user) {
    int32_t v = 0;
    return Jvt::GetOrvaAppPropData()->GetIntValue(kMergedHistoryFlagKey, &v, user) != 0 ? v : -1;
  };
  // The middle entry has no topic and is skipped by the merge, so three entries end up as two
  // meetings.
  const std::vector<FenloweHistoryEntry> history = {
      {L"Weekly review", L"a", L"b"}, {L"", L"c", L"d"}, {L"Design sync", L"e", L"f"}};

  // No signed-in user: the merge answers 0 and the step ends there.
  SaveActiveAccount(100, L"Nobody", L"nobody@example.test", L"");
  size_t before = refreshes();
  app_->FenloweLoginPlace03(history);
  EXPECT_EQ(refreshes(), before);

  // The last argument is the user id; it was empty for the previous account, and that stopped the
  // merge before the refresh.
  SaveActiveAccount(100, L"Room", L"room@example.test", L"uid-merge");
  ASSERT_EQ(W(app_->m_accountMgr->GetUserID()), "uid-merge");
  before = refreshes();
  app_->FenloweLoginPlace03(history);
  EXPECT_EQ(flag(L"uid-merge"), 1);
  EXPECT_EQ(refreshes(), before + 1);
  // The list is loaded by user id before it is read, so the topics come from what is kept for this
  // user.
  ASSERT_TRUE(store->ReloadForUser(L"uid-merge"));
  std::vector<std::string> topics;
  for (int i = 0; i < store->GetCount(); ++i) topics.push_back(W(store->GetItemAt(i)->GetTopic()));
  // Sorted because the case checks which meetings were merged and not the order in which the store
  // returns them.
  std::sort(topics.begin(), topics.end());
  EXPECT_EQ(topics, (std::vector<std::string>{"Design sync", "Weekly review"}));

  // An empty list still marks the user's history as merged.
  SaveActiveAccount(100, L"Other", L"other@example.test", L"uid-empty");
  app_->FenloweLoginPlace03({});
  EXPECT_EQ(flag(L"uid-empty"), 1);
}

// ---- automatic-update switch ----

// Counts the idle tick's calendar plug-in checks.
class CountingPluginHelper final : public COutlookPluginDownloadHelper {
 public:
  void SetWebService(KV_webservice::IKVWebServiceAPI*) override {}
  // Counts the question and answers 0. The other two overrides do nothing, so the helper itself
  // asks no web service for a version.
  int32_t NeedCheck(int64_t) override {
    ++checks;
    return 0;
  }
  void RequestVersion() override {}
  int checks = 0;
};

// The registry keeps the text as UTF-16LE and counts it in bytes with its terminator, so "true"
// takes 10 bytes: four characters of two bytes and two zero bytes. A failed assertion here leaves
// this helper but not the calling case.
void WriteUpdatePolicy(const char* value) {
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "SOFTWARE\\Larkel\\MSI", reg::key_all_access,
                            &k, nullptr), 0);
  const std::string bytes = plat::text::wide_to_utf16le(plat::text::utf8_to_wide(value)) +
                            std::string(2, '\0');
  ASSERT_EQ(reg::set_value(k, "DisableUpdate", reg::reg_sz, bytes.data(), bytes.size()), 0);
}

TEST_F(PsoTest, AutoUpdateSwitchTable) {
  Jvt::IAppContext* context = Jvt::GetAppContext();
  ASSERT_NE(context, nullptr);
  // Removed first, because a value left in the application context would make the "both absent"
  // check meaningless.
  context->RemoveKey(L"conf.disable.autoupdate", L"DovenaChat");
  EXPECT_EQ(app_->IsAutoUpdateDisabled(), 0);  // both absent
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "SOFTWARE\\Larkel\\MSI", reg::key_all_access,
                            &k, nullptr), 0);
  EXPECT_EQ(app_->IsAutoUpdateDisabled(), 0);  // the key without its value
  // The policy text is compared with its case: "True" leaves updates on and "true" turns them off.
  WriteUpdatePolicy("True");
  EXPECT_EQ(app_->IsAutoUpdateDisabled(), 0);
  WriteUpdatePolicy("true");
  EXPECT_EQ(app_->IsAutoUpdateDisabled(), 1);
  // The 64-bit view is not where the 32-bit program looks.
  reg::key_t k64;
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "SOFTWARE\\Larkel\\MSI",
                          reg::key_read | reg::key_wow64_64, &k64), reg::not_found);
  // Deleting the parent key takes the MSI policy with it, so from here on the application setting
  // decides alone.
  ASSERT_EQ(reg::delete_key(reg::hive::local_machine, "SOFTWARE\\Larkel", reg::key_all_access), 0);
  EXPECT_EQ(app_->IsAutoUpdateDisabled(), 0);
  // Unlike the policy, this setting is accepted in capitals, and a text such as "no" does not
  // disable updates.
  ASSERT_TRUE(context->WriteString(L"conf.disable.autoupdate", L"TRUE", L"DovenaChat"));
  EXPECT_EQ(app_->IsAutoUpdateDisabled(), 1);
  ASSERT_TRUE(context->WriteString(L"conf.disable.autoupdate", L"no", L"DovenaChat"));
  EXPECT_EQ(app_->IsAutoUpdateDisabled(), 0);
  context->RemoveKey(L"conf.disable.autoupdate", L"DovenaChat");
}

// The first tick fixes the switch for the process; each case starts as a fresh process would.
TEST_F(PsoTest, DisabledUpdateSkipsThePluginCheck) {
  // -1 means undecided, so the next OnIdle reads the policy written below and keeps the result.
  g_autoUpdateAllowed = -1;
  WriteUpdatePolicy("true");
  CountingPluginHelper helper;
  // The replacement is a local object, so the original pointer has to be put back before the case
  // ends and the application object is released.
  COutlookPluginDownloadHelper* kept = app_->m_outlookPluginHelper;
  app_->m_outlookPluginHelper = &helper;
  app_->OnIdle();
  // The second tick goes by the decision kept from the first and must skip the check as well.
  app_->OnIdle();
  EXPECT_EQ(helper.checks, 0);
  EXPECT_EQ(static_cast<IKVPTAppAPI*>(app_.get())->IsAutoUpdateDisabled(), 1);
  app_->m_outlookPluginHelper = kept;
  // The registry key is not part of the fixture, so it is removed here to keep updates enabled for
  // cases that run later.
  EXPECT_EQ(reg::delete_key(reg::hive::local_machine, "SOFTWARE\\Larkel", reg::key_all_access), 0);
}

TEST_F(PsoTest, EnabledUpdateChecksThePlugin) {
  // Undecided again, and with the policy key gone the first tick decides for updates, so a single
  // tick gives exactly one check.
  g_autoUpdateAllowed = -1;
  (void)reg::delete_key(reg::hive::local_machine, "SOFTWARE\\Larkel", reg::key_all_access);
  CountingPluginHelper helper;
  COutlookPluginDownloadHelper* kept = app_->m_outlookPluginHelper;
  app_->m_outlookPluginHelper = &helper;
  app_->OnIdle();
  EXPECT_EQ(helper.checks, 1);
  app_->m_outlookPluginHelper = kept;
}

}  // namespace
}  // namespace ptapp_test
