// After sign-in and sign-out: the sign-in result's take-over (the saved password traded for the
// service's token, crash-report properties), the signed-in client's steps in order, the end
// points, the data helper's reset, sign-out, the web pages and the SSO domain with its cloud.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/signed_in_account.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ptapp_test {
namespace {

using outside::websvc::Script;

// The crash reporter: every property by name (value and flag).
std::map<std::wstring, std::pair<std::wstring, int>> g_properties;
// Called through the untyped pointer registered for "crAddPropertyW", so its signature has to
// match what the caller casts that pointer to. A later value for the same name replaces the
// earlier one.
int RecordCrashProperty(const wchar_t* name, const wchar_t* value, int flag) {
  g_properties[name] = {value, flag};
  return 1;
}

// The application object with the messenger's part and the companions' wiring recorded.
class SignInApp : public TestApp {
 public:
  // Takes the address of the factory's log, so the steps recorded here and those of the factory's
  // doubles land in one list in the order they happen. The factory must outlive the application
  // object.
  explicit SignInApp(RecordingFactory* f) : TestApp(f), log_(&f->log) {}
  // Keeps a full copy for tests that look at single fields, and logs three texts for those that
  // compare the sequence.
  void HandMessengerLoginInfo(const ns_orva_messager::MessengerLoginInfo& info) override {
    last_login = info;
    log_->push_back("Messenger login jid=" + W(info.myJid) + " phone=" + W(info.text2) +
                    " old=" + W(info.text3));
  }
  // Stands in for the real sign-on, so the log shows whether and with which manual flag it was
  // reached, and no messenger connection is involved.
  void SignMessengerOn(int manual) override {
    log_->push_back("Messenger sign-on manual=" + std::to_string(manual));
  }
  void SignMessengerOut() override { log_->push_back("Messenger sign-out"); }
  void SetStarted(bool started) { m_started = started; }
  // Opens AddIdle to the tests, which need to decide what is registered and in which order.
  void RegisterIdle(Jvt::IKVIdleHandler* handler) { AddIdle(handler); }
  void AttachCompanionsAfterLogin(const KV_webservice::ISignedInAccount*) override {
    log_->push_back("AttachCompanions");
  }
  ns_orva_messager::MessengerLoginInfo last_login;

 private:
  // Not owned; it points into the factory passed to the constructor.
  std::vector<std::string>* log_;
};

// Shared base of the sign-in, idle, query and social tests below. It supplies the emptied account
// store, the fixed service account, the log filter and the search through the data files.
class PTAppAfterSignIn : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    // Saved accounts and the SSO domain live in stores that outlast one application object, so
    // they are removed here. Login type 98 is not in the list; the test that uses it clears it
    // itself.
    for (int type : {0, 2, 100, 101}) Jvt::GetOrvaAccountManager()->RemoveAccountsOfType(type);
    Jvt::GetOrvaAppPropData()->RemoveValue(L"com.orvanet.client.sso.domain", L"OrvaChat");
    // The property map is global to the process, so values of an earlier test would still be in
    // it.
    g_properties.clear();
  }
  static Jvt::UserAccountRecord Active() {
    Jvt::UserAccountRecord a;
    Jvt::GetOrvaAccountManager()->ReadActiveAccount(&a);
    return a;
  }
  // The helper returns void because ASSERT_TRUE needs that. A failed save ends this function but
  // not the calling test, which then goes on with the failure recorded.
  static void SaveActive(int type, const wchar_t* email, const char* password, const char* token) {
    Jvt::UserAccountRecord a;
    a.loginType = type;
    a.email = email;
    a.password = password;
    a.localToken = token;
    ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
  }
  // Whether any file under the application data folder holds the bytes (UTF-8 or UTF-16).
  static bool InDataFiles(const std::string& secret) {
    // Widens byte by byte and then adds a zero after each byte, so "ab" is searched for as a, 0,
    // b, 0. That is the UTF-16 little-endian form of plain ASCII, so secrets passed in should be
    // ASCII.
    std::wstring wide(secret.begin(), secret.end());
    std::string utf16;
    for (wchar_t c : wide) {
      utf16 += static_cast<char>(c);
      utf16 += '\0';
    }
    // With an error code the iterator does not throw; the walk ends at the first error, and a
    // folder that is not there simply yields no files.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(plat::paths::app_data_root(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      const std::string bytes = tqn::test::read_file(it->path().string());
      // Each file is read whole as raw bytes, so a hit does not depend on the file's format or on
      // line breaks.
      if (bytes.find(secret) != std::string::npos || bytes.find(utf16) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  // Filters the log by prefix and keeps its order. Entries that match nothing are dropped, so a
  // call that must not happen has to be in the wanted list to be noticed.
  std::vector<std::string> Only(const std::vector<std::string>& wanted) const {
    std::vector<std::string> out;
    for (const std::string& s : factory_.log) {
      for (const std::string& w : wanted) {
        if (s.rfind(w, 0) == 0) {
          out.push_back(s);
          // Without the break an entry that begins with two of the wanted prefixes would be listed
          // twice.
          break;
        }
      }
    }
    return out;
  }
  // Returned by value, so a test can change single fields without touching the next one. The user
  // id, address and kinds reappear in the expected log and crash-report texts.
  static KV_webservice::SignedInAccount Account() {
    KV_webservice::SignedInAccount a;
    a.userId = L"u-17";
    a.email = L"room@example.test";
    a.jid = L"u17@xmpp.example.test";
    a.xmppToken = L"xmpp-token-secret";
    a.accountType = 100;
    a.userType = 3;
    a.accountKind = 4;
    return a;
  }
};

// Two rows for the two outcomes: a token from the service empties the saved password and is stored
// in its place, while an empty token leaves the password where it is.
TEST_F(PTAppAfterSignIn, ThePasswordIsTradedForTheServiceToken) {
  struct Row {
    const char* token;
    const char* password_after;
    const char* token_after;
  };
  for (const Row& r : {Row{"svc-token-77", "", "svc-token-77"},
                       Row{"", "pass-secret-9", ""}}) {
    SCOPED_TRACE(r.token);
    // Saved again for each row, because the first row has already emptied the password.
    SaveActive(100, L"room@example.test", "pass-secret-9", "");
    SignInApp app(&factory_);
    app.m_KVWebService = ws_.get();
    tqn::test::log_capture cap;
    KV_webservice::SignedInAccount account = Account();
    KV_webservice::SignInResult result;
    // The result holds a plain pointer to the local account, which therefore has to live until the
    // call returns.
    result.account = &account;
    result.signInToken = r.token;
    // A count left over from earlier retries; a successful sign-in has to set it back to 0.
    app.m_reloginCount = 3;
    app.CopyCurrentUserInfo(result);
    EXPECT_EQ(app.m_reloginCount, 0);
    const Jvt::UserAccountRecord after = Active();
    EXPECT_EQ(after.password, r.password_after);
    EXPECT_EQ(after.localToken, r.token_after);
    // Kept or not, the password never lies in the clear in the store, nor in the log.
    EXPECT_FALSE(InDataFiles("pass-secret-9"));
    EXPECT_EQ(tqn::test::count_in_log("pass-secret-9"), 0);
    EXPECT_EQ(tqn::test::count_in_log("svc-token-77"), 0);
  }
}

// The sign-in result's profile fills the real account manager and the saved account; the
// typed password is still traded for the service's token afterwards.
TEST_F(PTAppAfterSignIn, TheSignInProfileReachesTheAccountManager) {
  SaveActive(100, L"room@example.test", "pass-secret-9", "");
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  KV_webservice::UserProfile profile;
  profile.loginType = 100;
  profile.userId = L"u-17";
  profile.email = L"room@example.test";
  profile.roomName = L"Board room";
  // Bit 24 of the profile's option word is what MeetingOrAccountOptionBit24 reports afterwards,
  // which shows that the word reached the account manager unchanged.
  profile.userOption = 1ull << 24;
  profile.pictureUrl = L"https://pic.example.test/me";
  KV_webservice::SignInProfileResult withProfile;
  withProfile.profile = &profile;
  KV_webservice::SignedInAccount account = Account();
  KV_webservice::SignInResult result;
  result.account = &account;
  result.signInToken = "svc-token-77";
  // The profile hangs two pointers deep, result to wrapper to profile, and all of them are locals
  // of this test.
  result.profile = &withProfile;
  app.CopyCurrentUserInfo(result);
  EXPECT_EQ(app.m_accountMgr->GetRoomName(), L"Board room");
  EXPECT_EQ(app.MeetingOrAccountOptionBit24(), 1);
  EXPECT_EQ(app.m_accountMgr->GetUserID(), L"u-17");
  const Jvt::UserAccountRecord after = Active();
  // The saved account gets the address with the size suffix appended, ready for downloading the
  // large picture.
  EXPECT_EQ(after.bigPictureUrl, L"https://pic.example.test/me?type=large");
  EXPECT_TRUE(after.password.IsEmpty());
  EXPECT_EQ(after.localToken, "svc-token-77");
}

TEST_F(PTAppAfterSignIn, CrashPropertiesFollowTheSecurityMode) {
  // Registers the recorder under the crash reporter's module name, so a lookup of the module and
  // its function ends in RecordCrashProperty.
  plat::module::register_builtin("qCrashReport.dll",
                                 {{"crAddPropertyW", reinterpret_cast<void*>(&RecordCrashProperty)}});
  plat::module::module_handle m = plat::module::load("qCrashReport.dll");
  ASSERT_NE(m, nullptr);
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  KV_webservice::SignedInAccount account = Account();
  KV_webservice::SignInResult result;
  result.account = &account;

  // 0x1000 shifted by 32 is bit 44 of the option word, and that bit turns the security mode on.
  account.options = uint64_t{0x1000} << 32;
  app.CopyCurrentUserInfo(result);
  EXPECT_TRUE(Jvt::BAASecurity_IsEnabled());
  for (const wchar_t* name : {L"mac_addr", L"E-Mail", L"USER", L"Client ID"}) {
    // Reading through operator[] creates an empty entry for a missing name, so a property that was
    // not set fails the comparison instead of throwing.
    EXPECT_EQ(g_properties[name].first, L"XXX") << W(Jvt::CStringW(name));
  }
  EXPECT_EQ(g_properties[L"mac_addr"].second, 0);
  EXPECT_EQ(g_properties[L"USER"].second, 1);

  // Needed for the count of "mac_addr" below: the masked entry of the first run would still be
  // there.
  g_properties.clear();
  // With bit 44 off the real values go out again. The mode itself is not held by this application
  // object, so this second run also leaves it switched off.
  account.options = 0;
  app.CopyCurrentUserInfo(result);
  EXPECT_FALSE(Jvt::BAASecurity_IsEnabled());
  EXPECT_EQ(g_properties[L"E-Mail"].first, L"room@example.test");
  EXPECT_EQ(g_properties[L"USER"].first, L"user type:3 acc type:4 user id:u-17");
  // Uses count and not operator[], which would insert the very entry that must be absent.
  EXPECT_EQ(g_properties.count(L"mac_addr"), 0u);
  plat::module::unload(m);
  // The registry keeps a built-in module for the process; other cases look for the reporter
  // beside the program.
  EXPECT_TRUE(plat::module::testing::forget_builtin("qCrashReport.dll"));
}

// Drives one full sign-in with a prepared state and compares the calls as a sequence, so moving a
// step inside NotifyWebLoginOK shows up here even if each step still runs.
TEST_F(PTAppAfterSignIn, NotifyWebLoginOKRunsItsStepsInOrder) {
  // Reappears in the log reduced by 100,000,000: 5,000,000,000 becomes
  // SetLastCheckTime(4900000000). The interval of 240 is passed on unchanged.
  KVPTAppDoubleAnswersForTesting().lastUpdateCheckTime = 5'000'000'000;
  KVPTAppDoubleAnswersForTesting().updateCheckMinutes = 240;
  SignInApp app(&factory_);
  SaveActiveAccount(100, L"", L"calendar@example.test");
  // Exchange off and Google on, so the Google calendar is the one to be listed.
  SetAccountCalendars(app.m_accountMgr, false, true);
  app.m_KVWebService = ws_.get();
  RecordingSink sink;
  app.m_pKVPTAppSink = &sink;
  KV_webservice::SignedInAccount account = Account();
  // Differs from the new JID, which is why the messenger is handed it; with equal JIDs the "old="
  // part stays empty.
  account.oldJid = L"old@xmpp.example.test";
  // State 6 moves to 7. Other starting values are covered by the table of the messenger sign-on
  // test, where 0 and 9 move to 5.
  app.m_loginState = 6;
  // Has to reach the sign-on as "manual=1" before it is cleared, so clearing it earlier in the
  // method would change the log.
  app.m_isManualLogin = 1;
  app.m_pendingPBXNumber = L"+15550100";
  // Constructing the application object already allocates and logs, so the baseline is taken and
  // the log emptied after that.
  const int allocations = factory_.allocations;
  factory_.log.clear();

  app.NotifyWebLoginOK(&account);
  EXPECT_EQ(app.m_loginState, 7);
  EXPECT_EQ(app.m_isManualLogin, 0);
  EXPECT_EQ(app.m_pendingPBXNumber, L"");
  // Fresh sticker, call-history, notification-setting managers and link crawler for the user.
  EXPECT_EQ(factory_.allocations - allocations, 4);
  EXPECT_NE(app.m_privateStickerMgr, nullptr);
  EXPECT_NE(app.m_callHistoryMgr, nullptr);
  EXPECT_NE(app.m_notificationSettingMgr, nullptr);
  EXPECT_NE(app.m_linkCrawler, nullptr);
  const std::vector<std::string> expected = {
      "LinkCrawlerImpl::Stop",
      "SyncGroupMemberImpl::Reset",
      "COrvaABContactsHelper::SetBindPhoneInfor",
      "Messenger login jid=u17@xmpp.example.test phone= old=old@xmpp.example.test",
      "AttachCompanions",
      "CTQNConfInstanceMgr::OnAccountInfoUpdated",
      "Messenger sign-on manual=1",
      "CQMPTMeetingMgr::ListMeetingUpcoming(1)",
      "CQMPTMeetingMgr::ListCMR",
      // The refresh finds the list request of the line before still running.
      "CQMPTMeetingMgr::RefreshMeetingLists",
      "CQMPTMeetingMgr::Slot76",
      "CTQNConfInstanceMgr::CheckReloginAndRejoin",
      "COrvaNotificationMgr::NotifyWebLoginSuccess",
      "CQMPTMeetingMgr::ListGoogleCalendarEvents",
      "COrvaRoomsEventLogsMgr::SetAccountManager",
      "COrvaRoomsEventLogsMgr::Clear",
      "CTQNAutoUpdataMgr::SetLastCheckTime(4900000000)",
      "CTQNAutoUpdataMgr::SetCheckIntervalInMinutes(240)",
      "CTQNConfInstanceMgr::ClearPreScheduledPool",
  };
  std::vector<std::string> wanted = expected;
  // Added to the filter but not to the expected list: were the Outlook calendar listed as well,
  // Only() would let the call through and the comparison would fail.
  wanted.push_back("CQMPTMeetingMgr::ListOutlookCalendarEvents");
  EXPECT_EQ(Only(wanted), expected);
  // No SIP call service: the pending telephone action goes to the user interface.
  EXPECT_EQ(sink.calls, std::vector<std::string>{"OnAppEventData(27,0,null)"});

  // A null account only tells the meetings; no pool clear.
  factory_.log.clear();
  // Compared against the whole log and not a filtered one, so no other recorded step may run
  // without an account.
  app.NotifyWebLoginOK(nullptr);
  EXPECT_EQ(factory_.log, std::vector<std::string>{"CTQNConfInstanceMgr::OnAccountInfoUpdated"});
}

// The IM metrics broker: made by the first sign-in whose account enables metrics, kept by the
// later ones, never made while the service leaves metrics off.
TEST_F(PTAppAfterSignIn, TheMetricsBrokerIsMadeOnceWhenTheServiceEnablesMetrics) {
  SignInApp app(&factory_);
  SaveActiveAccount(100, L"", L"calendar@example.test");
  app.m_KVWebService = ws_.get();
  KV_webservice::SignedInAccount account = Account();
  app.NotifyWebLoginOK(&account);
  // This sign-in found bit 61 off, so the absent broker can still be created by the next one.
  EXPECT_EQ(app.m_metricsCache, nullptr);

  // Sets bit 61 of the option word alone. Its getter answers 1 when the bit is set and 2 when it
  // is not, so it must be compared with 1 and not read as a truth value.
  SetAccountOptionWords(app.m_accountMgr, 1ull << 61, 0);
  ASSERT_EQ(app.MM_GetAccountOptionBit61(), 1);
  app.NotifyWebLoginOK(&account);
  ns_orva_messager::MetricsCacheBroker* broker = app.m_metricsCache;
  ASSERT_NE(broker, nullptr);
  // The pointer must be the same after another sign-in; a new broker would leave earlier users of
  // the old one behind.
  app.NotifyWebLoginOK(&account);
  EXPECT_EQ(app.m_metricsCache, broker);
}

TEST_F(PTAppAfterSignIn, MessengerSignOnNeedsJidAndTokenAndTheLoginStateMoves) {
  SignInApp app(&factory_);
  struct Row {
    const wchar_t* jid;
    const wchar_t* token;
    int state_before, state_after;
    bool signs_on;
  };
  // A sign-on needs both JID and token; one of them is not enough. The state rule is separate: 9
  // and 0 become 5, 5 stays, and 7 stays 7 although nothing signs on.
  for (const Row& r : {Row{L"j@x", L"t", 9, 5, true}, Row{L"j@x", L"", 5, 5, false},
                       Row{L"", L"t", 7, 7, false}, Row{L"", L"", 0, 5, false}}) {
    KV_webservice::SignedInAccount account = Account();
    account.jid = r.jid;
    account.xmppToken = r.token;
    account.oldJid = r.jid;  // the same JID: no phone number or old JID for the messenger
    app.m_loginState = r.state_before;
    app.m_isManualLogin = 1;
    factory_.log.clear();
    app.NotifyWebLoginOK(&account);
    EXPECT_EQ(app.m_loginState, r.state_after);
    EXPECT_EQ(app.m_isManualLogin, 0);
    EXPECT_EQ(Only({"Messenger sign-on"}).size(), r.signs_on ? 1u : 0u) << W(Jvt::CStringW(r.jid));
    // The sign-in details are handed over in each row, even in those where no sign-on follows.
    EXPECT_EQ(Only({"Messenger login"}),
              std::vector<std::string>{"Messenger login jid=" + W(Jvt::CStringW(r.jid)) +
                                       " phone= old="});
  }
}

// The account's messenger record is the end-to-end context's random id for the messenger (an
// account without one leaves the context off); value 66 goes beside it.
TEST_F(PTAppAfterSignIn, TheAccountsMessengerRecordSwitchesTheEndToEndContextOn) {
  SignInApp app(&factory_);
  for (const char* record : {"", "rid-7f3a"}) {
    SCOPED_TRACE(record);
    KV_webservice::SignedInAccount account = Account();
    // Assigns from a pointer range, so the record is taken without its terminating zero and the
    // empty text gives an empty range.
    account.messengerRecord.assign(record, record + std::string(record).size());
    account.value66 = 45;
    app.NotifyWebLoginOK(&account);
    // The record arrives in two forms: as text in text4 and unchanged in the further field.
    EXPECT_EQ(W(app.last_login.text4), record);
    EXPECT_EQ(app.last_login.e2eValue, 45);
    EXPECT_EQ(app.last_login.further, account.messengerRecord);
  }
}

TEST_F(PTAppAfterSignIn, DialInSettingsAndTheCalendarChoice) {
  SignInApp app(&factory_);
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  KV_webservice::SignedInAccount account = Account();
  account.areaCode = L"us";
  account.dialIn.hash = L"h1";
  account.dialIn.selectedCountries = {L"DE", L"FR"};
  account.dialIn.allCountries = {L"DE", L"FR", L"US"};
  account.dialIn.includeTollFree = true;
  // A value is stored beforehand, so the empty text read back shows that the sign-in overwrote it
  // and not that it was missing.
  props->SetStringValue(L"com.conf.selectedcallin.areacode", L"FR", L"OrvaChat", 0);
  app.NotifyWebLoginOK(&account);
  Jvt::CStringW v;
  props->GetStringValue(L"com.conf.selectedcallin.areacode", &v, L"OrvaChat");
  EXPECT_EQ(v, L"");  // "us" in any case is stored empty
  props->GetStringValue(L"com.conf.availabledailincountry.selectedcountries", &v, L"OrvaChat");
  // Each country is followed by a semicolon, the last one too; code that splits this text has to
  // expect an empty end piece.
  EXPECT_EQ(v, L"DE;FR;");
  props->GetStringValue(L"com.conf.availabledailincountry.allcountries", &v, L"OrvaChat");
  EXPECT_EQ(v, L"DE;FR;US;");
  props->GetStringValue(L"com.conf.availabledailincountry.hash", &v, L"OrvaChat");
  EXPECT_EQ(v, L"h1");
  // Starts as false, so the true below can come only from the store.
  bool b = false;
  props->GetBoolValue(L"com.conf.availabledailincountry.includetollfree", &b, L"OrvaChat");
  EXPECT_TRUE(b);
  account.areaCode = L"DE";
  app.NotifyWebLoginOK(&account);
  props->GetStringValue(L"com.conf.selectedcallin.areacode", &v, L"OrvaChat");
  EXPECT_EQ(v, L"DE");

  struct Row {
    bool exchange, google;
    std::vector<std::string> calls;
  };
  // Exchange wins when both calendars are on, Google is used when it is the only one, and with
  // neither no list is requested.
  for (const Row& r : {Row{true, true, {"CQMPTMeetingMgr::ListOutlookCalendarEvents"}},
                       Row{false, true, {"CQMPTMeetingMgr::ListGoogleCalendarEvents"}},
                       Row{false, false, {}}}) {
    // The account is saved again before the calendar flags are set, so each row starts from the
    // same record.
    SaveActiveAccount(100, L"", L"calendar@example.test");
    SetAccountCalendars(app.m_accountMgr, r.exchange, r.google);
    factory_.log.clear();
    app.UpdateMeetingMgrAfterLogin();
    // The whole log is compared, so a second calendar request in the same pass would fail the row.
    EXPECT_EQ(factory_.log, r.calls);
  }
}

TEST_F(PTAppAfterSignIn, EndPointsSwitchTheMeetingsWebDomain) {
  SignInApp app(&factory_);
  // The domain may come with or without its scheme; both forms lead to exactly one switch.
  for (const wchar_t* domain : {L"web.example.test", L"https://web.example.test"}) {
    EndPointsRecord record;
    // Slot 10 of the record is the one that carries the meetings' web domain.
    record.values[10] = domain;
    factory_.log.clear();
    app.NotifyEndPointUpdated(record);
    EXPECT_EQ(app.m_endPoints, record);
    EXPECT_EQ(Only({"CTQNConfInstanceMgr::SwitchWebDomain"}).size(), 1u);
  }
  // The record is still accepted, but an empty slot 10 must not switch the meetings to an empty
  // domain.
  EndPointsRecord empty;
  factory_.log.clear();
  app.NotifyEndPointUpdated(empty);
  EXPECT_TRUE(Only({"CTQNConfInstanceMgr::SwitchWebDomain"}).empty());
}

TEST_F(PTAppAfterSignIn, ResetDataHelperKeepsTheHelperRegisteredAndSignsOutByReason) {
  SignInApp app(&factory_);
  // The helper has to be registered before the reset; otherwise the check that its replacement is
  // registered would have nothing to follow.
  app.RegisterIdle(app.m_dataHelper);
  // Mixed case on purpose: the reset helper has to give the domains back in lower case. The object
  // is local, so the policy is in force for the length of this test.
  ForcedPolicies policies(&app, R"({"9": "Corp.Test&lab.test"})");
  // Reason 0 forgets the room presence of the current login type, 1 signs the account out.
  struct Row {
    int reason;
    bool presenceKept, accountKept;
  };
  app.SetPTLoginType(100);
  for (const Row& r : {Row{0, false, true}, Row{1, false, false}, Row{2, true, true}}) {
    // Reason 1 removes the account and reasons 0 and 1 the presence, so both are set up again for
    // each row.
    SaveActiveAccount(100, L"", L"reset@example.test");
    app.m_accountMgr->SetRoomPresenceValue(L"3", 100);
    app.ResetDataHelper(r.reason);
    ASSERT_NE(app.m_dataHelper, nullptr);
    const auto& handlers = app.RegisteredIdleHandlers();
    // Exactly one entry for the new pointer: 0 would mean that the helper gets no idle time, 2
    // that it runs twice per dispatch.
    EXPECT_EQ(std::count(handlers.begin(), handlers.end(), app.m_dataHelper), 1);
    EXPECT_EQ(!app.m_accountMgr->RoomPresenceValue(100).IsEmpty(), r.presenceKept);
    Jvt::UserAccountRecord active;
    EXPECT_EQ(Jvt::GetOrvaAccountManager()->ReadActiveAccount(&active) == 1, r.accountKept);
    // The new helper keeps the sign-in domains, as text and as the set it tests against.
    EXPECT_EQ(app.m_dataHelper->GetRestrictedDomainText(), L"corp.test&lab.test");
    EXPECT_TRUE(app.m_dataHelper->CanLoginWith(L"ann@lab.test"));
    EXPECT_FALSE(app.m_dataHelper->CanLoginWith(L"ann@other.test"));
  }
}

// The first half follows option 1, which keeps the account; the table afterwards follows option 0,
// which removes it, once for each login type.
TEST_F(PTAppAfterSignIn, LogoutKeepsOrRemovesTheAccountAndRunsItsStepsInOrder) {
  // Option 1: the own account stays, its sign-in credentials forgotten.
  SaveActive(100, L"room@example.test", "", "tok-1");
  {
    // Reads the saved record, changes two fields and saves it again, so the token written by
    // SaveActive stays in it.
    Jvt::UserAccountRecord withCredential;
    ASSERT_EQ(Jvt::GetOrvaAccountManager()->ReadActiveAccount(&withCredential), 1);
    withCredential.nosCredential = L"cred-1";
    withCredential.role = 4;
    ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(withCredential, 1));
  }
  {
    SignInApp app(&factory_);
    app.m_KVWebService = ws_.get();
    RecordingSink sink;
    app.m_pKVPTAppSink = &sink;
    app.SetPTLoginType(100);
    app.m_loginState = 5;
    factory_.log.clear();
    // The first argument comes back as the value of event 1, here (1,1) and later (1,0). The 99
    // appears in none of the expected events.
    EXPECT_EQ(app.Logout(1, 99), 1);
    EXPECT_EQ(app.m_loginState, 9);
    Jvt::UserAccountRecord kept;
    ASSERT_EQ(Jvt::GetOrvaAccountManager()->ReadAccount(100, L"room@example.test", &kept), 1);
    // Credential and role are reset while the record itself stays: the role goes from 4 to -1, not
    // to 0.
    EXPECT_TRUE(kept.nosCredential.IsEmpty());
    EXPECT_EQ(kept.role, -1);
    // The white-label layer announces the sign-out (event 39 with the login type) first.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnAppEvent(39,100)", "OnAppEvent(1,1)"}));
    const std::vector<std::string> expected = {
        "COrvaRoomsEventLogsMgr::Clear",
        "COrvaABContactsHelper::SetBindPhoneInfor",
        "COrvaNotificationMgr::SignOut",
        "LinkCrawlerImpl::Stop",
        "SyncGroupMemberImpl::Reset",
        "COrvaMessageTemplate::Reset",
        "Messenger sign-out",
        "CTQNConfInstanceMgr::OnAccountInfoUpdated",
        "CQMPTMeetingMgr::HandleLogout",
        "CTQNConfInstanceMgr::ClearRoomDeviceId",
        "CTQNConfInstanceMgr::ClearPreScheduledPool",
    };
    std::vector<std::string> wanted = expected;
    // A bare class prefix: any call to the helper that opens sign-out pages would show up and
    // break the comparison, because keeping the account must not open one.
    wanted.push_back("CFBAuthHelper::");
    EXPECT_EQ(Only(wanted), expected);
    // IndexOf answers the list's size when the entry is absent, so "less than size" means found.
    EXPECT_LT(IndexOf(WebServiceCalls(), "LogoutRequest"), WebServiceCalls().size());
  }

  // Other options remove the account and open the provider's sign-out page by login type.
  struct Row {
    int type;
    const char* page;
  };
  for (const Row& r : {Row{0, "CFBAuthHelper::OpenFacebookSignOut"},
                       Row{2, "CFBAuthHelper::OpenGoogleSignOut"},
                       Row{101, "CFBAuthHelper::OpenSSOSignOut"}, Row{100, nullptr}}) {
    SCOPED_TRACE(r.type);
    Jvt::UserAccountRecord a;
    // One record filled for all providers; the login type alone decides which page opens, and type
    // 100 opens none.
    a.loginType = r.type;
    a.email = L"room@example.test";
    a.facebookId = L"fb-1";
    a.profile.snsEmail = L"room@example.test";
    a.facebookToken = L"fb-token";
    ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
    SignInApp app(&factory_);
    RecordingSink sink;
    app.m_pKVPTAppSink = &sink;
    factory_.log.clear();
    EXPECT_EQ(app.Logout(0, 0), 1);  // no web-service module: 1
    EXPECT_EQ(Only({"CFBAuthHelper::Open"}),
              r.page != nullptr ? std::vector<std::string>{r.page} : std::vector<std::string>{});
    Jvt::UserAccountRecord none;
    EXPECT_EQ(Jvt::GetOrvaAccountManager()->ReadActiveAccount(&none), 0);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{
                              "OnAppEvent(39," + std::to_string(r.type) + ")", "OnAppEvent(1,0)"}));
    // Whatever type signed out, the login type ends at 102.
    EXPECT_EQ(app.GetPTLoginType(), 102);
  }
}

// The mail link's subject and body as Python's urllib.parse reads them.
std::string ParsedMailLink(const std::string& link) {
  // An independent parser undoes the escaping. A bare "&" would end the body early and a bare "+"
  // would turn into a blank, so both faults would change the printed text. The link stands in
  // single quotes for the shell and must not contain one itself.
  return tqn::test::sh_out(
      std::string(PARLANE_PYTHON) +
      " -c 'import sys, urllib.parse as u; q = u.parse_qs(u.urlsplit(sys.argv[1]).query); "
      "print(q[\"subject\"][0] + \"|\" + q[\"body\"][0], end=\"\")' '" + link + "'");
}

TEST_F(PTAppAfterSignIn, WebPagesByKindAndLoginType) {
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  ws_->SetWebDomain(L"https://web.example.test");
  // Lets the web double answer GetQueryText with a fixed token text, so the full addresses can be
  // compared literally.
  Script::rule token;
  token.how = Script::answer::value;
  token.text = "zt=T0K";
  ws_->script().On("GetQueryText", token);
  const std::wstring d = L"https://web.example.test";

  struct Row {
    int kind, type;
    std::wstring url;
  };
  // Kind 4 varies with the login type: 0 and 2 add a provider mark, 102 adds none. Kinds 8 and 11
  // give an address for type 100 and an empty one for the other type tried, while kind 1 carries
  // the token for type 2 as well.
  const std::vector<Row> rows = {
      {3, 100, d + L"/support/down4j"},
      {4, 0, d + L"/recommend?t=fb"},
      {4, 2, d + L"/recommend?t=google"},
      {4, 102, d + L"/recommend"},
      {5, 100, L""},
      {13, 100, L""},
      {18, 100, L""},
      {8, 100, d + L"/account/user?zt=T0K&from=client"},
      {8, 0, L""},
      {11, 100, d + L"/account?zt=T0K&from=client"},
      {11, 2, L""},
      {1, 2, d + L"/profile?zt=T0K&from=client"},
      {10, 0, d + L"/terms/"},
      {12, 0, d + L"/teleconference"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.type));
    app.SetPTLoginType(r.type);
    Jvt::CStringW url;
    app.GetWebURL(&url, r.kind);
    EXPECT_EQ(std::wstring(url.view()), r.url);
  }
  // For these kinds just the beginning is checked, so their paths can change without touching this
  // test.
  for (int kind : {0, 2, 6, 7, 16}) {
    Jvt::CStringW url;
    app.GetWebURL(&url, kind);
    EXPECT_EQ(url.Find(L"https://"), 0) << kind;
  }

  // Login type 100: the saved account's invitation mail, blanks as "%20".
  Jvt::UserAccountRecord a;
  a.loginType = 100;
  a.email = L"room@example.test";
  // Subject and body contain "+", "&" and a non-ASCII letter, which are the characters that
  // incomplete escaping would lose or misread.
  a.mailSubject = L"Join me + the team";
  a.mailBody = L"Meeting: 5 & more ü";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
  app.SetPTLoginType(100);
  Jvt::CStringW mail;
  app.GetWebURL(&mail, 4);
  const std::string link = W(mail);
  EXPECT_EQ(link.rfind("mailto:?subject=", 0), 0u) << link;
  EXPECT_NE(link.find("%20"), std::string::npos);
  EXPECT_EQ(link.find(' '), std::string::npos);
  // A plus sign must appear escaped, because query parsers read a bare one as a blank.
  EXPECT_EQ(link.find('+'), std::string::npos);
  EXPECT_EQ(ParsedMailLink(link), "Join me + the team|Meeting: 5 & more ü");

  // New texts under the same account: kind 14 has to read the saved record afresh and cannot pass
  // by repeating the earlier link.
  a.mailSubject = L"Second";
  a.mailBody = L"two words";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
  app.GetWebURL(&mail, 14);
  EXPECT_EQ(ParsedMailLink(W(mail)), "Second|two words");
  // Kind 9 hands the stored sign-out address out as it is, without token or client mark.
  app.m_accountMgr->SetSSOSignOutURL(L"https://idp.example.test/logout");
  app.GetWebURL(&mail, 9);
  EXPECT_EQ(mail, L"https://idp.example.test/logout");
}

TEST_F(PTAppAfterSignIn, AccountPagesCarryTheTokenButTheLogDoesNot) {
  SignInApp app(&factory_);
  // A recognisable start value shows that without the web-service module the output is left
  // untouched and not emptied.
  Jvt::CStringW url = L"unchanged";
  app.GetProfileSettingURL(&url);
  EXPECT_EQ(url, L"unchanged");  // no web-service module
  app.m_KVWebService = ws_.get();
  ws_->SetWebDomain(L"https://web.example.test");
  Script::rule token;
  token.how = Script::answer::value;
  token.text = "zt=SeCrEtT0k";
  ws_->script().On("GetQueryText", token);
  tqn::test::log_capture cap;
  app.GetProfileSettingURL(&url);
  EXPECT_EQ(url, L"https://web.example.test/profile/setting?zt=SeCrEtT0k&mid=&from=client");
  app.GetBillingURL(&url);
  EXPECT_EQ(url, L"https://web.example.test/billing/plan?zt=SeCrEtT0k&mid=&from=client");
  // The address already has a query, so the token is joined with "&" and not "?". Unlike the two
  // pages above, no "mid" part is added.
  app.GetPhoneSettingUrl(&url, L"https://web.example.test/phone?a=1");
  EXPECT_EQ(url, L"https://web.example.test/phone?a=1&zt=SeCrEtT0k&from=client");
  // The token is part of all three addresses returned, so any log line that printed one of them in
  // full would be counted here.
  EXPECT_EQ(tqn::test::count_in_log("SeCrEtT0k"), 0);
}

TEST_F(PTAppAfterSignIn, SSODomainAndCloud) {
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  // Blanks around the name are cut, the letters are lowered, and a bare company name is completed
  // with scheme and default domain before it is stored.
  app.SetSSOURL(L"  MyCompany ", 100);
  Jvt::CStringW stored;
  props->GetStringValue(L"com.orvanet.client.sso.domain", &stored, L"OrvaChat");
  EXPECT_EQ(stored, L"https://mycompany.orva.invalid");
  // Starts at -1, a value neither domain gives, so an output that was not written would be seen.
  int cloud = -1;
  EXPECT_EQ(app.GetSSODomain(&cloud), L"https://mycompany.orva.invalid");
  EXPECT_EQ(cloud, 0);

  // A name that already has a domain is not completed again. This domain belongs to cloud 2, the
  // default one to cloud 0.
  app.SetSSOURL(L"Agency.OrvaGov.invalid", 100);
  EXPECT_EQ(app.GetSSODomain(&cloud), L"https://agency.orvagov.invalid");
  EXPECT_EQ(cloud, 2);

  // Device management: empty or unforced over a stored domain changes nothing.
  factory_.log.clear();
  // The first call is forced but empty, the second has text but is not forced; either lack alone
  // is enough to leave the stored domain as it is.
  EXPECT_EQ(app.OnMDMSSOURLUpdated(L"", 1), 0);
  EXPECT_EQ(app.OnMDMSSOURLUpdated(L"other.orva.invalid", 0), 0);
  EXPECT_EQ(app.GetSSODomain(nullptr), L"https://agency.orvagov.invalid");
  EXPECT_TRUE(factory_.log.empty());

  // A forced change to the government cloud switches the cloud; the user interface hears of
  // it only while signed in.
  RecordingSink sink;
  app.m_pKVPTAppSink = &sink;
  for (int state : {0, 5}) {
    // The round before has switched the web domain, so it is put back; otherwise the second round
    // would have nothing to switch.
    ws_->SetWebDomain(L"https://www.orva.invalid");
    app.m_loginState = state;
    sink.calls.clear();
    factory_.log.clear();
    app.OnMDMSSOURLUpdated(L"x.orvagov.invalid", 1);
    // State 0 gives no event and state 5 gives one, while the checks after this line hold for both
    // states.
    EXPECT_EQ(sink.calls, state == 5 ? std::vector<std::string>{"OnLoginDiscarded()"}
                                     : std::vector<std::string>{});
    EXPECT_EQ(Only({"CTQNConfInstanceMgr::SwitchWebDomain"}).size(), 1u);
    EXPECT_EQ(ws_->GetWebDomain(0), L"https://www.orvagov.invalid");
    EXPECT_EQ(app.GetCurrentVendor(), 2);
    EXPECT_EQ(app.GetSSODomain(nullptr), L"https://x.orvagov.invalid");
  }
}

TEST_F(PTAppAfterSignIn, SSOSignIn) {
  SignInApp app(&factory_);
  // The missing module is reported as 1 and an empty token as 6; neither may be confused with 0,
  // which means the request went out.
  EXPECT_EQ(app.LoginWithSSOToken(L"sso-tok"), 1);
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(app.LoginWithSSOToken(L""), 6);
  tqn::test::log_capture cap;
  EXPECT_EQ(app.LoginWithSSOToken(L"sso-tok-secret"), 0);
  EXPECT_EQ(app.m_loginState, 4);
  EXPECT_EQ(app.GetPTLoginType(), 101);
  // The token is saved with the account at once, which is what the sign-in with the local token
  // right after it depends on.
  EXPECT_EQ(Active().ssoToken, L"sso-tok-secret");
  EXPECT_EQ(app.LoginSSOWithLocalToken(), 0);
  EXPECT_EQ(tqn::test::count_in_log("sso-tok-secret"), 0);
  // Takes the saved token away, so the same call that just answered 0 now answers 4.
  Jvt::GetOrvaAccountManager()->RemoveAccountsOfType(101);
  EXPECT_EQ(app.LoginSSOWithLocalToken(), 4);
}

}  // namespace
}  // namespace ptapp_test

namespace ptapp_test {
namespace {

// Adds nothing to the base; it gives the idle tests a group name of their own with the same
// set-up.
class PTAppIdle : public PTAppAfterSignIn {};

TEST_F(PTAppIdle, SignInRetriesWaitTheirIntervals) {
  // Time stands still between the test's reading and the one inside OnIdle, so limits such as 5
  // against 6 seconds are exact.
  plat::clock::fake_clock clock;
  SignInApp app(&factory_);
  struct Row {
    int count;
    int64_t elapsed_s;  // negative: the stored time lies in the future
    bool runs;
  };
  // The wait must be longer than the limit. Count 0 waits past 5 seconds, count 3 past 60, and
  // count 4 is back to the short wait, so 6 is enough; count 7 is long again. A stored time in the
  // future runs at once instead of blocking retries.
  for (const Row& r : {Row{0, 5, false}, Row{0, 6, true}, Row{3, 60, false}, Row{3, 61, true},
                       Row{7, 6, false}, Row{4, 6, true}, Row{1, -30, true}}) {
    SCOPED_TRACE(std::to_string(r.count) + " " + std::to_string(r.elapsed_s));
    app.m_reloginCount = r.count;
    app.m_reloginTime =
        (Jvt::Time::Now() - Jvt::TimeDelta::FromSeconds(r.elapsed_s)).ToInternalValue();
    app.OnIdle();
    // A stored time of 0 means that no retry is waiting, and a retry that runs also raises the
    // count by one.
    EXPECT_EQ(app.m_reloginTime == 0, r.runs);
    EXPECT_EQ(app.m_reloginCount, r.count + (r.runs ? 1 : 0));
  }
  // The Google retry has its own stored time and a shorter wait: 2 seconds are too few, 3 are
  // enough.
  for (const Row& r : {Row{0, 2, false}, Row{0, 3, true}, Row{0, -1, true}}) {
    SCOPED_TRACE(r.elapsed_s);
    app.m_googleReloginTime =
        (Jvt::Time::Now() - Jvt::TimeDelta::FromSeconds(r.elapsed_s)).ToInternalValue();
    app.OnIdle();
    EXPECT_EQ(app.m_googleReloginTime == 0, r.runs);
  }
}

TEST_F(PTAppIdle, EventsWaitForTheUserInterface) {
  SignInApp app(&factory_);
  app.m_pendingWebStart = 1;
  app.m_launchMode = 2;
  // Ticking without a sink must keep both requests; using them up here would lose the events for
  // good.
  app.OnIdle();
  app.OnIdle();
  EXPECT_EQ(app.m_pendingWebStart, 1);
  EXPECT_EQ(app.m_launchMode, 2);
  RecordingSink sink;
  app.m_pKVPTAppSink = &sink;
  app.OnIdle();
  app.OnIdle();
  // Two ticks with the sink produce each event once, since the members are set back to 0 when
  // their events go out.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnAppEvent(7,0)", "OnAppEvent(12,0)",
                                                  "OnAppEventData(12,0,null)"}));
  EXPECT_EQ(app.m_pendingWebStart, 0);
  EXPECT_EQ(app.m_launchMode, 0);
}

TEST_F(PTAppIdle, DailyRefresh) {
  plat::clock::fake_clock clock;
  SignInApp app(&factory_);
  struct Row {
    int64_t hours_ago;
    bool runs;
  };
  // The full 24 hours count as due. A start time two hours ahead, as after the clock was set back,
  // is due as well; otherwise the refresh could stall.
  for (const Row& r : {Row{23, false}, Row{24, true}, Row{-2, true}}) {
    SCOPED_TRACE(r.hours_ago);
    const Jvt::Time start = Jvt::Time::Now() - Jvt::TimeDelta::FromHours(r.hours_ago);
    app.m_startTime = start;
    factory_.log.clear();
    app.OnIdle();
    // A refresh moves the start time to now, which begins the next period; a tick that is not due
    // leaves it alone.
    EXPECT_EQ(app.m_startTime, r.runs ? Jvt::Time::Now() : start);
    EXPECT_EQ(Only({"CTQNConfInstanceMgr::GetRoomDeviceId"}).size(), r.runs ? 1u : 0u);
  }
}

// Covers a change of the handler list while that list is being walked: one handler's tick destroys
// and replaces another that was still to come.
TEST_F(PTAppIdle, ARetryThatResetsTheDataHelperInsideTheTick) {
  plat::clock::fake_clock clock;
  Jvt::UserAccountRecord a;
  a.loginType = 0;
  a.facebookId = L"fb-7";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  RecordingSink sink;
  app.m_pKVPTAppSink = &sink;
  app.SetPTLoginType(0);
  app.SetStarted(true);
  // Order matters: the application object is registered before the data helper, so its retry
  // replaces the helper before the helper's own turn in the same dispatch.
  app.RegisterIdle(static_cast<Jvt::IKVIdleHandler*>(&app));
  app.RegisterIdle(app.m_dataHelper);
  app.DispatchIdleMessage();
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().dataHelperIdleCalls, 1);

  CKVPTDataHelper* before = app.m_dataHelper;
  // Ten seconds exceed the 5-second limit for count 0, so the retry is due in the next dispatch.
  app.m_reloginTime = (Jvt::Time::Now() - Jvt::TimeDelta::FromSeconds(10)).ToInternalValue();
  app.DispatchIdleMessage();
  // The saved Facebook account has no token: the retry fails, and the failure replaces the data
  // helper; neither the old helper (gone) nor the new one runs in this dispatch.
  EXPECT_NE(app.m_dataHelper, before);
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().dataHelperIdleCalls, 1);
  EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "OnAppEvent(8,3)"), 1);
  // The new helper gets its turn in the following dispatch, so it was registered and just skipped
  // the round in which it was created.
  app.DispatchIdleMessage();
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().dataHelperIdleCalls, 2);
  app.SetStarted(false);
}

TEST_F(PTAppIdle, PendingWorkRunsOnlyWhatWasQueuedBefore) {
  // Makes the fixture's loop the default one, so that OnIdle finds the tasks posted below.
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop_.get());
  SignInApp app(&factory_);
  int runs = 0;
  bool stop = false;
  // A named std::function, because the task posts itself again and a plain lambda could not refer
  // to itself. It captures the locals by reference.
  std::function<void()> again = [&] {
    ++runs;
    if (!stop) loop_->PostTask(again);
  };
  loop_->PostTask(again);
  // The task has queued itself again by the time it ends, yet one tick gives one run. Draining the
  // queue until it was empty would not return.
  app.OnIdle();
  EXPECT_EQ(runs, 1);
  app.OnIdle();
  EXPECT_EQ(runs, 2);
  // The task is queued again and refers to this frame: run it out before the frame ends, or the
  // fixture's last pass of the loop would call into a finished test.
  stop = true;
  loop_->RunPendingWork();
  EXPECT_EQ(runs, 3);
  // The loop belongs to the fixture, so the global default must not keep pointing at it after the
  // test.
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(nullptr);
}

}  // namespace
}  // namespace ptapp_test

namespace ptapp_test {
namespace {

class PTAppAccountQueries : public PTAppAfterSignIn {
 protected:
  // Setting 8 is kept outside the application object. Putting it back here also covers a test that
  // ended early at an ASSERT while the setting was on.
  void TearDown() override {
    Jvt::UpdateUserSettingAsBoolean(8, false, 0);
    PTAppAfterSignIn::TearDown();
  }
};

TEST_F(PTAppAccountQueries, SetPasswordChecksPolicyBeforeDomain) {
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  tqn::test::log_capture cap;
  ForcedPolicies policies(&app, R"({"9": "example.test"})");
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, true, 0));
  // Both refusals apply to this call, the switched-on setting and the foreign domain. Getting 6005
  // shows that the setting is checked first.
  EXPECT_EQ(app.SetPassword("new-pass-secret", L"a@other.test", L"A", L"B", 1, 2), 6005);
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(8, false, 0));
  // With the setting off the domain rule answers, with 0. Neither refusal may change the login
  // type or send the request.
  EXPECT_EQ(app.SetPassword("new-pass-secret", L"a@other.test", L"A", L"B", 1, 2), 0);
  EXPECT_EQ(app.GetPTLoginType(), 102);  // unchanged when refused
  EXPECT_TRUE(WebServiceCalls().empty() ||
              IndexOf(WebServiceCalls(), "SetPasswordRequest") == WebServiceCalls().size());
  // The one address inside the permitted domain: the answer is 1, the login type becomes 100 and
  // the request is sent.
  EXPECT_EQ(app.SetPassword("new-pass-secret", L"a@example.test", L"A", L"B", 1, 2), 1);
  EXPECT_EQ(app.GetPTLoginType(), 100);
  EXPECT_LT(IndexOf(WebServiceCalls(), "SetPasswordRequest"), WebServiceCalls().size());
  EXPECT_EQ(tqn::test::count_in_log("new-pass-secret"), 0);
  EXPECT_EQ(app.ForgotPassword(L"a@example.test"), 1);
  EXPECT_EQ(app.SendActivationEmail(L"A", L"B", L"a@example.test"), 1);
  app.m_KVWebService = nullptr;
  EXPECT_EQ(app.ForgotPassword(L"a@example.test"), 0);
}

TEST_F(PTAppAccountQueries, DisplayNameFallsThroughItsSources) {
  SignInApp app(&factory_);
  struct Row {
    const wchar_t* managerName;
    int type;
    const wchar_t* deviceName;
    const wchar_t* screenName;
    const wchar_t* identity;
    const wchar_t* snsEmail;
    const wchar_t* want;
  };
  // The order is device name, screen name, identity text, mail of the social account. The device
  // name counts for login type 97 alone: with type 100 the fifth row skips "Device" and ends at
  // the mail.
  const std::vector<Row> rows = {
      {L"", 100, L"", L"Screen", L"Id", L"e@x", L"Screen"},
      {L"", 97, L"Device", L"Screen", L"Id", L"e@x", L"Device"},
      {L"", 97, L"", L"Screen", L"Id", L"e@x", L"Screen"},
      {L"", 97, L"", L"", L"Id", L"e@x", L"Id"},
      {L"", 100, L"Device", L"", L"", L"e@x", L"e@x"},
      {L"", 100, L"", L"", L"", L"", L""},  // the data helper's entry (empty in its double)
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(W(Jvt::CStringW(r.want)));
    app.m_accountMgr->SetDeviceScreenName(r.deviceName);
    Jvt::UserAccountRecord a;
    a.loginType = r.type;
    a.email = L"room@example.test";
    a.screenName = r.screenName;
    a.profile.texts[0] = r.identity;
    a.profile.snsEmail = r.snsEmail;
    ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
    // A start value other than the empty text, so that the last row shows an empty name being
    // written.
    Jvt::CStringW name = L"?";
    app.GetMyDisplayName(&name);
    EXPECT_EQ(name, r.want);
  }
}

TEST_F(PTAppAccountQueries, OptionBitsAnswerInTheirSenses) {
  SignInApp app(&factory_);
  struct Row {
    uint64_t word, option2;
    int bit60, bit61, o9, o14, o52, a28, a20, a21, a31, a56;
  };
  const uint64_t all = (1ull << 60) | (1ull << 61) | (1ull << 28) | (1ull << 20) | (1ull << 21) |
                       (1ull << 31) | (1ull << 56);
  const uint64_t all2 = (1ull << 9) | (1ull << 14) | (1ull << 52);
  // The getters do not share one convention. Bit 60 answers 0 or 2, bit 61 answers 2 or 1, the
  // second word's getters answer 1 or 2, and the plain ones 0 or 1, given here as clear, then set.
  for (const Row& r : {Row{0, 0, 0, 2, 1, 1, 1, 0, 0, 0, 0, 0},
                       Row{all, all2, 2, 1, 2, 2, 2, 1, 1, 1, 1, 1}}) {
    SetAccountOptionWords(app.m_accountMgr, r.word, r.option2);
    EXPECT_EQ(app.MM_GetAccountOptionBit60(), r.bit60);
    EXPECT_EQ(app.MM_GetAccountOptionBit61(), r.bit61);
    EXPECT_EQ(app.MM_GetOption2Bit9(), r.o9);
    EXPECT_EQ(app.MM_GetOption2Bit14(), r.o14);
    EXPECT_EQ(app.MM_GetOption2Bit52(), r.o52);
    EXPECT_EQ(app.AccountOptionBit28(), r.a28);
    EXPECT_EQ(app.AccountOptionBit20(), r.a20);
    EXPECT_EQ(app.AccountOptionBit21(), r.a21);
    EXPECT_EQ(app.AccountOptionBit31(), r.a31);
    EXPECT_EQ(app.AccountOptionBit56(), r.a56);
  }
  SetAccountOptionWords(app.m_accountMgr, 1ull << 24, 0);
  EXPECT_EQ(app.MeetingOrAccountOptionBit24(), 1);
  SetAccountOptionWords(app.m_accountMgr, 0, 0);
  EXPECT_EQ(app.MeetingOrAccountOptionBit24(), 0);
  EXPECT_EQ(app.MM_GetDataHelperValue(), 0);
  EXPECT_EQ(app.IsInDNDForPresence(), 0);  // the setting manager reports neither
  // States 2, 3 and 4 count as a sign-in under way; their neighbours 0 and 5 do not.
  for (int state : {0, 2, 3, 4, 5, 9}) {
    app.m_loginState = state;
    EXPECT_EQ(app.IsLoginInProgress(), state >= 2 && state <= 4 ? 1 : 0) << state;
  }
}

TEST_F(PTAppAccountQueries, ScheduleForUsersByIndex) {
  SignInApp app(&factory_);
  ScheduleForUser u1, u2;
  u1.text0 = L"one";
  u2.text0 = L"two";
  app.m_accountMgr->SetScheduleForUsers({u1, u2});
  EXPECT_EQ(app.GetScheduleForUserCount(), 2);
  ScheduleForUser out;
  // Indexes start at 0, so 1 is the second user.
  EXPECT_EQ(app.GetScheduleForUser(1, &out), 1);
  EXPECT_EQ(out.text0, L"two");
  // Index 2 equals the count and is already out of range, as is -1. Both answer 0 and leave the
  // caller's record as it was.
  out.text0 = L"kept";
  EXPECT_EQ(app.GetScheduleForUser(2, &out), 0);
  EXPECT_EQ(app.GetScheduleForUser(-1, &out), 0);
  EXPECT_EQ(out.text0, L"kept");
}

}  // namespace
}  // namespace ptapp_test

namespace ptapp_test {
namespace {

// Same set-up as the base under its own group name, for the Google, partner and Facebook sign-ins.
class PTAppSocialSignIn : public PTAppAfterSignIn {};

TEST_F(PTAppSocialSignIn, GoogleResultsFailRetryOrSave) {
  plat::clock::fake_clock clock;
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  RecordingSink sink;
  app.m_pKVPTAppSink = &sink;
  tqn::test::log_capture cap;

  // Three 5003 in a row raise (37, 0) once and leave the counter at 0.
  for (int i = 0; i < 3; ++i) app.Sink_GA_RefreshAccessToken(L"ga-1", 5003, L"", L"", 0, 0);
  EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "OnAppEvent(37,0)"), 1);
  EXPECT_EQ(app.m_googleRetryCount, 0);
  EXPECT_EQ(app.m_loginState, 9);
  EXPECT_NE(app.m_googleReloginTime, 0);

  // The Ex variant: fatal codes fail (the automatic sign-in's failure event), others retry.
  struct Row {
    int result;
    bool fails;
  };
  // Of the values tried, -1, 100 and 4999 end the attempt, whereas 99 and 5000, just outside that
  // range, count as a retry and store its time.
  for (const Row& r : {Row{-1, true}, Row{100, true}, Row{4999, true}, Row{99, false},
                       Row{5000, false}}) {
    SCOPED_TRACE(r.result);
    sink.calls.clear();
    // Counter and retry time are set back for each row, as the values after the call are compared
    // with 0 and 1.
    app.m_googleRetryCount = 0;
    app.m_googleReloginTime = 0;
    app.Sink_GA_RefreshAccessTokenEx(L"ga-2", r.result, L"", L"", L"", 0, 0);
    EXPECT_EQ(sink.calls, r.fails ? std::vector<std::string>{"OnAppEvent(8,3)"}
                                  : std::vector<std::string>{});
    EXPECT_EQ(app.m_googleRetryCount, r.fails ? 0 : 1);
    EXPECT_EQ(app.m_googleReloginTime != 0, !r.fails);
  }

  // A new access token: saved with at most an hour's lifetime, then the web sign-in.
  app.m_loginState = 0;
  // The offered lifetime of 7200 seconds is cut to 3600 when the account is saved.
  app.Sink_GA_GetAccessToken(L"ga-3", 0, L"acc-token-secret", L"ref-token-secret", 7200,
                             L"Bearer", 0);
  Jvt::UserAccountRecord saved = Active();
  EXPECT_EQ(saved.loginType, 2);
  EXPECT_EQ(saved.tokenExpiresIn, 3600);
  EXPECT_EQ(saved.googleAccessToken, L"acc-token-secret");
  EXPECT_EQ(app.m_loginState, 4);
  EXPECT_LT(IndexOf(WebServiceCalls(), "LoginWithGoogleToken"), WebServiceCalls().size());

  // 112 removes the saved Google accounts.
  app.Sink_GA_GetAccessToken(L"ga-4", 112, L"", L"", 0, L"", 0);
  std::vector<Jvt::UserAccountRecord> google;
  // Lists the accounts of login type 2, active or not, which asking for the active account alone
  // would not cover.
  Jvt::GetOrvaAccountManager()->ListAccounts(2, &google);
  EXPECT_TRUE(google.empty());
  for (const char* secret : {"acc-token-secret", "ref-token-secret"}) {
    EXPECT_EQ(tqn::test::count_in_log(secret), 0) << secret;
    EXPECT_FALSE(InDataFiles(secret)) << secret;
  }
}

TEST_F(PTAppSocialSignIn, GoogleTokensFromTheUserInterface) {
  plat::clock::fake_clock clock;
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  GoogleTokenRecord tokens;
  // Answered before anything is stored or requested; the refresh token is the part that cannot be
  // missing.
  EXPECT_EQ(app.LoginGoogleWithTokens(tokens, 0), 6);  // no refresh token
  tokens.refreshToken = L"refresh-1";

  // Without an access token the refresh token asks for one (state 2).
  EXPECT_EQ(app.LoginGoogleWithTokens(tokens, 0), 0);
  EXPECT_EQ(app.m_loginState, 2);
  EXPECT_EQ(Active().googleRefreshToken, L"refresh-1");
  EXPECT_FALSE(app.m_googleRequestId.IsEmpty());
  EXPECT_EQ(app.GoogleAuthGetRefreshToken(), L"refresh-1");
  Script::rule refused;
  // From here on the web double turns the request down, which gives 7 and brings the state back
  // from 2 to 0.
  refused.how = Script::answer::refused;
  ws_->script().On("GetAccessTokenEx", refused);
  EXPECT_EQ(app.LoginGoogleWithTokens(tokens, 0), 7);
  EXPECT_EQ(app.m_loginState, 0);

  // A 31-second token one second old is stale: the refresh token is asked again.
  Jvt::UserAccountRecord a = Active();
  a.googleAccessToken = L"acc";
  a.tokenCreateTime = Jvt::Time::Now();
  // 31 seconds of life minus the one second of the clock step leave 30, and that is already
  // treated as expired.
  a.tokenExpiresIn = 31;
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
  clock.advance_us(1000000);
  EXPECT_EQ(app.LoginGoogleWithLocalToken(0, 0), 7);  // the refused request
  // Without a refresh token and with a stale access token there is no way left to renew, so the
  // answer changes from 7 to 4.
  a.googleRefreshToken.Empty();
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 1));
  EXPECT_EQ(app.LoginGoogleWithLocalToken(0, 0), 4);  // nothing left: the account goes
}

TEST_F(PTAppSocialSignIn, PartnerAccountInfo) {
  SignInApp app(&factory_);
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  // The country type and accounts of login type 98 are not cleared by the fixture, so the test
  // removes them before it starts and again at its end.
  props->RemoveValue(L"com.orva.client.fenlowe.countryType", L"OrvaChat");
  Jvt::GetOrvaAccountManager()->RemoveAccountsOfType(98);
  Jvt::CStringW id = L"kept", info = L"kept";
  // With nothing stored the answer is -1 and the outputs keep their start values, so the return
  // value has to be checked before they are used.
  EXPECT_EQ(app.GetFenloweAccountInfo(&id, &info), -1);
  EXPECT_EQ(id, L"kept");
  Jvt::UserAccountRecord a;
  a.loginType = 98;
  a.partnerUserId = L"p-1";
  a.partnerInfo = L"info";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(a, 0));
  props->SetInt64Value(L"com.orva.client.fenlowe.countryType", 3, L"OrvaChat");
  // The return value is the stored country type, while id and info come from the saved account of
  // login type 98.
  EXPECT_EQ(app.GetFenloweAccountInfo(&id, &info), 3);
  EXPECT_EQ(id, L"p-1");
  EXPECT_EQ(info, L"info");
  EXPECT_EQ(app.GetFenloweDefault(), -1);
  EXPECT_EQ(app.LoginWithFenlowe(), 1);
  Jvt::GetOrvaAccountManager()->RemoveAccountsOfType(98);
  props->RemoveValue(L"com.orva.client.fenlowe.countryType", L"OrvaChat");
}

TEST_F(PTAppSocialSignIn, FacebookTokenLifetime) {
  plat::clock::fake_clock clock;
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  tqn::test::log_capture cap;
  // The lifetime is given as 0 and is saved as 3600 seconds; the last argument is the one that
  // ends up in m_isManualLogin.
  EXPECT_EQ(app.LoginFacebookWithUserIDAndToken(L"id", L"fb-token-secret", 0, 1), 0);
  Jvt::UserAccountRecord saved = Active();
  EXPECT_EQ(saved.loginType, 0);
  EXPECT_EQ(saved.tokenExpiresIn, 3600);
  EXPECT_EQ(app.m_loginState, 4);
  EXPECT_EQ(app.m_isManualLogin, 1);
  EXPECT_EQ(tqn::test::count_in_log("fb-token-secret"), 0);

  // The saved token signs in while fresh; once expired, keep 0 clears it.
  app.m_loginState = 0;
  EXPECT_EQ(app.LoginFacebookWithLocalToken(0, 0), 0);
  EXPECT_EQ(app.m_loginState, 4);
  // 3600 seconds in microseconds: the clock lands exactly on the end of the lifetime, and that
  // moment already counts as expired. The refused attempt also brings the state back from 4 to 0.
  clock.advance_us(3600LL * 1000000);
  EXPECT_EQ(app.LoginFacebookWithLocalToken(0, 0), 5);
  EXPECT_EQ(app.m_loginState, 0);
}

}  // namespace
}  // namespace ptapp_test

namespace ptapp_test {
namespace {

// A session through the sign-in entry points with recognisable secrets: none reaches the log,
// the crash report or the store's files in the clear.
TEST_F(PTAppAfterSignIn, NoSecretLeavesTheSession) {
  // The recorder is in place before the first sign-in, so properties set at any point of the
  // session end up in the map that is searched below.
  plat::module::register_builtin("qCrashReport.dll",
                                 {{"crAddPropertyW", reinterpret_cast<void*>(&RecordCrashProperty)}});
  plat::module::module_handle m = plat::module::load("qCrashReport.dll");
  ASSERT_NE(m, nullptr);
  SignInApp app(&factory_);
  app.m_KVWebService = ws_.get();
  tqn::test::log_capture cap;
  ASSERT_EQ(app.LoginOrva(L"room@example.test", "Pw-Leak-1", 1), 0);
  // Each step gets its own numbered text, so a failing check names the entry point the value came
  // in through.
  KV_webservice::SignedInAccount account = Account();
  account.xmppToken = L"Xmpp-Leak-2";
  KV_webservice::SignInResult result;
  result.account = &account;
  result.signInToken = "Svc-Leak-3";
  app.CopyCurrentUserInfo(result);
  app.NotifyWebLoginOK(&account);
  // Option 1 keeps the saved account, so its record is still among the files searched at the end.
  app.Logout(1, 0);
  GoogleTokenRecord tokens;
  tokens.accessToken = L"GAcc-Leak-4";
  tokens.refreshToken = L"GRef-Leak-5";
  app.LoginGoogleWithTokens(tokens, 0);
  // A successful refresh brings a second pair of tokens, which must be kept out of sight just like
  // the pair they replace.
  app.Sink_GA_RefreshAccessTokenEx(L"ga", 0, L"GAcc-Leak-6", L"GRef-Leak-7", L"", 3600, 0);
  app.LoginFacebookWithUserIDAndToken(L"id", L"Fb-Leak-8", 0, 0);
  app.LoginWithSSOToken(L"Sso-Leak-9");
  app.SetPassword("Pw-Leak-10", L"room@example.test", L"A", L"B", 0, 0);
  // The first text is also the beginning of the tenth, so a leak of the tenth would be reported
  // under both.
  for (const char* secret : {"Pw-Leak-1", "Xmpp-Leak-2", "Svc-Leak-3", "GAcc-Leak-4",
                             "GRef-Leak-5", "GAcc-Leak-6", "GRef-Leak-7", "Fb-Leak-8",
                             "Sso-Leak-9", "Pw-Leak-10"}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(tqn::test::count_in_log(secret), 0);
    EXPECT_FALSE(InDataFiles(secret));
    // The property values are searched and not just compared, so a secret embedded in a longer
    // text is found too.
    for (const auto& [name, value] : g_properties) {
      EXPECT_EQ(W(Jvt::CStringW(value.first)).find(secret), std::string::npos) << W(Jvt::CStringW(name));
    }
  }
  plat::module::unload(m);
  // The recorder stays registered for the whole process until it is forgotten here, which would
  // affect tests that run later.
  EXPECT_TRUE(plat::module::testing::forget_builtin("qCrashReport.dll"));
}

}  // namespace
}  // namespace ptapp_test
