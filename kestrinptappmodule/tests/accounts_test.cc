// Saved accounts, sign-in take-over, token deadlines, the background picture, the calendar
// refresh and sign-out of the account manager.
#include <fstream>

#include "kestrinptappmodule/tests/accounts_test_support.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace accounts_test {
namespace {

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> b = tqn::test::read_bytes(path);
  return std::string(b.begin(), b.end());
}

TEST_F(AccountsTest, SaveAndActivateIsReadBackByASecondProcess) {
  struct Row {
    int type;
    const char* key;
  };
  for (const Row& row : {Row{0, "-42@chat.example.test"}, Row{2, "g@example.test"},
                         Row{95, "g@example.test"}, Row{97, ""}, Row{98, "partner-key"},
                         Row{99, ""}, Row{100, "g@example.test"}, Row{101, "g@example.test"},
                         Row{102, ""}}) {
    SCOPED_TRACE(row.type);
    Jvt::UserAccountRecord r = Account(row.type, L"g@example.test");
    mgr_.AccountStore_SaveAndActivate(r);
    const std::string out = tqn::test::tmp_path("accounts_peer.txt");
    tqn::test::peer_t peer(ACCOUNTS_STORE_PEER, {}, out);
    ASSERT_TRUE(peer.wait_exit());
    if (row.type == 102) {
      EXPECT_EQ(peer.output(), "none\n");
    } else {
      EXPECT_EQ(peer.output(), "type=" + std::to_string(row.type) + " key=" + row.key + "\n");
    }
    store()->SetActiveAccount(Jvt::SNS_NONE, L"");
  }
}

TEST_F(AccountsTest, RemoveAccountsOfTypeKeepsOtherTypes) {
  for (const wchar_t* e : {L"a@example.test", L"b@example.test", L"c@example.test"}) {
    ASSERT_TRUE(store()->SaveAccount(Account(100, e), 0));
  }
  ASSERT_TRUE(store()->SaveAccount(Account(101, L"d@example.test"), 0));
  mgr_.AccountStore_RemoveAccountsOfType(100);
  std::vector<Jvt::UserAccountRecord> left;
  ASSERT_TRUE(store()->ListAccounts(100, &left));
  EXPECT_TRUE(left.empty());
  Jvt::UserAccountRecord first;
  ASSERT_EQ(mgr_.AccountStore_ReadFirstAccountOfType(&first, 101), 1);
  EXPECT_EQ(first.email, L"d@example.test");
  EXPECT_EQ(mgr_.AccountStore_ReadFirstAccountOfType(&first, 100), 0);
}

TEST_F(AccountsTest, ActiveLoginTypeIsNoneWithoutStoreOrAccount) {
  EXPECT_EQ(mgr_.AccountStore_GetActiveLoginType(), 102);
  Activate(Account(101, L"s@example.test"));
  EXPECT_EQ(mgr_.AccountStore_GetActiveLoginType(), 101);
  outside::jvt::testing::set_null_getters(true);
  EXPECT_EQ(mgr_.AccountStore_GetActiveLoginType(), 102);
  EXPECT_EQ(mgr_.UpdateUserToken(L"t"), 0);
  EXPECT_EQ(mgr_.IsOrvaWebServiceLogin(), 0);
  outside::jvt::testing::set_null_getters(false);
}

TEST_F(AccountsTest, UpdateUserTokenByLoginType) {
  struct Row {
    int type;
    int answer;
    const char* narrow;
    const wchar_t* wide;
  };
  for (const Row& row : {Row{99, 1, "tok-9", L""}, Row{100, 1, "tok-9", L""},
                         Row{101, 1, "", L"tok-9"}, Row{2, 0, "", L""}}) {
    SCOPED_TRACE(row.type);
    store()->RemoveAccountsOfType(row.type);
    Activate(Account(row.type, L"u@example.test"));
    const Jvt::UserAccountRecord before = Active();
    EXPECT_EQ(mgr_.UpdateUserToken(L"tok-9"), row.answer);
    const Jvt::UserAccountRecord after = Active();
    EXPECT_EQ(std::string(after.localToken.GetString()), row.narrow);
    EXPECT_EQ(after.ssoToken, row.wide);
    if (row.type == 2) {
      EXPECT_TRUE(before == after);
    }
  }
  store()->SetActiveAccount(Jvt::SNS_NONE, L"");
  EXPECT_EQ(mgr_.UpdateUserToken(L"tok-9"), 0);
  EXPECT_TRUE(LoggedAt(3, "[COrvaAccountManager::UpdateUserToken] Please call this after login."));
  for (const std::string& l : Lines()) EXPECT_EQ(l.find("tok-9"), std::string::npos) << l;
}

TEST_F(AccountsTest, PictureUrlRuleByLoginType) {
  struct Row {
    int type;
    const wchar_t* url;
    const wchar_t* big;
    const wchar_t* small;
  };
  for (const Row& row :
       {Row{0, L"http://p/a?type=large", L"http://p/a?type=large", L"http://p/a"},
        Row{100, L"http://p/a", L"http://p/a?type=large", L"http://p/a"},
        Row{101, L"http://p/a", L"http://p/a?type=large", L"http://p/a"},
        Row{101, L"http://p/a?x=1", L"http://p/a?x=1", L"http://p/a?x=1"},
        Row{100, L"", L"", L""}, Row{2, L"http://p/a", L"http://p/a", L"http://p/a"}}) {
    SCOPED_TRACE(N(row.url));
    Jvt::UserAccountRecord r;
    r.loginType = row.type;
    r.smallPictureUrl = L"old";
    r.bigPictureUrl = L"old";
    EXPECT_EQ(COrvaAccountManager::ApplyPictureUrl(&r, row.url), 1);
    EXPECT_EQ(r.bigPictureUrl, row.big);
    EXPECT_EQ(r.smallPictureUrl, row.small);
  }
  // The changed flag compares the old big URL for type 0 and the old small URL otherwise.
  Jvt::UserAccountRecord fb;
  fb.loginType = 0;
  fb.bigPictureUrl = L"http://p/a";
  fb.smallPictureUrl = L"other";
  EXPECT_EQ(COrvaAccountManager::ApplyPictureUrl(&fb, L"http://p/a"), 0);
  Jvt::UserAccountRecord mail;
  mail.loginType = 100;
  mail.smallPictureUrl = L"http://p/a";
  EXPECT_EQ(COrvaAccountManager::ApplyPictureUrl(&mail, L"http://p/a"), 0);
}

TEST_F(AccountsTest, DisplayNameAndClearedCredentials) {
  struct Row {
    const wchar_t* name;
    const wchar_t* first;
    const wchar_t* last;
    const wchar_t* shown;
  };
  for (const Row& row : {Row{L"Room", L"A", L"B", L"Room"}, Row{L"", L"A", L"B", L"A B"},
                         Row{L"", L"A", L"", L"A"}, Row{L"", L"", L"B", L"B"},
                         Row{L"", L"", L"", L""}}) {
    Jvt::UserAccountRecord r;
    r.screenName = row.name;
    r.firstName = row.first;
    r.lastName = row.last;
    EXPECT_EQ(COrvaAccountManager::DisplayName(r), row.shown);
  }
  Jvt::UserAccountRecord r = Account(100, L"x@example.test");
  r.screenName = L"n";
  r.accountId = L"a";
  r.nosCredential = L"c";
  r.profileText11 = L"t";
  r.mailBody = L"b";
  r.mailSubject = L"s";
  r.role = 4;
  r.userType = 5;
  r.accountType = 6;
  r.canUpgrade = 0;
  COrvaAccountManager::ClearCredentials(&r);
  Jvt::UserAccountRecord want = Account(100, L"x@example.test");
  EXPECT_TRUE(r == want);
  EXPECT_EQ(r.role, -1);
  EXPECT_EQ(r.canUpgrade, 1);
}

TEST_F(AccountsTest, AccountTextsAndDeviceUserUpdates) {
  EXPECT_EQ(mgr_.SetAccountName(L"n"), 0);
  mgr_.UpdateDeviceUserName(L"Last", L"First");
  EXPECT_TRUE(Logged("[COrvaAccountManager::UpdateDeviceUserName] Failed to find active user"));
  Activate(Account(100, L"x@example.test"));
  EXPECT_EQ(mgr_.SetAccountName(L"Screen"), 1);
  EXPECT_EQ(mgr_.SetAccountLocalPicPath(L"/pic"), 1);
  mgr_.UpdateDeviceUserName(L"Last", L"First");
  mgr_.UpdateUserColRegion(L"eu");
  Jvt::UserAccountRecord r = Active();
  EXPECT_EQ(r.screenName, L"Screen");
  EXPECT_EQ(r.vcardPath, L"/pic");
  EXPECT_EQ(r.firstName, L"First");
  EXPECT_EQ(r.lastName, L"Last");
  EXPECT_EQ(r.coRegion, L"eu");
  // The uploaded file is copied over the current local picture; a file given as its own
  // target keeps its bytes.
  const std::string current = tqn::test::tmp_path("pic_current.png");
  const std::string uploaded = tqn::test::tmp_path("pic_uploaded.png");
  std::ofstream(current, std::ios::binary) << "old-bytes";
  std::ofstream(uploaded, std::ios::binary) << "new-bytes";
  ASSERT_EQ(mgr_.SetAccountLocalPicPath(Jvt::UTF8ToWide(current)), 1);
  mgr_.UpdateDeviceUserPicUrl(&mgr_, L"http://p/new", Jvt::UTF8ToWide(uploaded));
  EXPECT_EQ(FileText(current), "new-bytes");
  EXPECT_EQ(Active().vcardPath, Jvt::UTF8ToWide(uploaded));
  mgr_.UpdateDeviceUserPicUrl(&mgr_, L"http://p/new", Jvt::UTF8ToWide(uploaded));
  EXPECT_EQ(FileText(uploaded), "new-bytes");
  r = Active();
  EXPECT_EQ(r.smallPictureUrl, L"http://p/new");
  EXPECT_EQ(r.bigPictureUrl, L"http://p/new?type=large");
  EXPECT_EQ(mgr_.IsOrvaWebServiceLogin(), 1);
}

KW::UserProfile FullProfile(int type) {
  KW::UserProfile p;
  p.loginType = type;
  p.snsUserId = L"1234";
  p.name = L"Profile Name";
  p.userId = L"uid-7";
  p.accountId = L"acc-7";
  p.role = 3;
  p.userType = 4;
  p.accountType = 5;
  p.canUpgrade = 0;
  p.credential = L"cred";
  p.text11 = L"t11";
  p.text17a = L"t17a";
  p.text17b = L"t17b";
  p.firstName = L"Fi";
  p.lastName = L"La";
  p.pictureUrl = L"http://p/pic";
  p.enableColocation = 1;
  p.coRegion = L"us";
  p.email = L"p@example.test";
  p.refreshToken = L"refresh-TOKEN";
  p.profileTextA = L"A";
  p.profileTextB = L"B";
  p.pmi = 5550001;
  p.roomName = L"Room 1";
  p.roomAddress = L"addr";
  p.roomToken = L"room-TOKEN";
  p.roomPassword = L"room-PW";
  p.roomResourceEmail = L"res@example.test";
  p.googleAccessToken = L"google-TOKEN";
  p.googleAccessTokenInterval = 100;
  p.bitOptionRecord.present = 1;
  p.bitOptionRecord.bitOption = 77;
  p.pbxConfig.present = 1;
  p.pbxConfig.sipPresent = 1;
  p.pbxConfig.sip.userName = Opt(Jvt::CStringA("sipuser"));
  p.disablePSTN = 1;
  p.userOption = 1;
  p.option2 = 2;
  p.option3 = 3;
  p.option4 = 4;
  p.option5 = 5;
  p.roomOption1 = 6;
  p.roomOption2 = 7;
  p.roomCalendarResourceId = L"calres";
  p.exchangeManagerEmail = L"mgr@example.test";
  p.vanityUrl = L"vanity";
  p.passcode = L"123456";
  p.exchangeRoomEmail = L"room@example.test";
  p.ewsUrl = L"https://ews";
  p.exchangePassword = L"ews-PW";
  p.exchangeDomain = L"dom";
  p.ewsAccessToken = L"ews-TOKEN";
  p.ewsAccessTokenInterval = 200;
  p.profileDuration = 3600;
  p.schedule.present = 1;
  p.schedule.start = Opt<uint64_t>(11);
  p.profileListD = {L"d1"};
  p.profileItems.resize(2);
  p.userProfileB64 = "QUJD";
  p.dialInCountries.hash = L"h1";
  p.dialInCountries.selectedCountries = {L"US"};
  KW::KeyValueItem kv;
  kv.valid = 1;
  kv.key = L"calendar_config_url";
  kv.value = OptW(L"https://cal");
  p.keyValueItems = {kv};
  p.eventLogText = "events";
  p.aesKeyRecord.present = 1;
  p.aesKeyRecord.aesKey = "aes-KEY";
  p.profileRecordK.listL.resize(3);
  p.profileRecordK.textM = L"M";
  p.qrEncForDirectShareAESKey = "qr-KEY";
  p.thirdIntegrationServiceEmail = L"third@example.test";
  return p;
}

TEST_F(AccountsTest, ApplySignInProfileFillsManagerAndSavedAccount) {
  const KW::UserProfile p = FullProfile(2);
  KW::SignInProfileResult result;
  result.profile = &p;
  result.valueA = 8;
  result.valueB = 9;
  result.numbers[0] = 50;
  result.numbers[1] = 60;
  result.googleTokenRefreshUrl = L"https://refresh";
  result.alterHosts.resize(2);
  mgr_.TakeOverLoginResult(result);

  EXPECT_EQ(*mgr_.GetRoomToken(), L"room-TOKEN");
  EXPECT_EQ(mgr_.GetRoomName(), L"Room 1");
  EXPECT_EQ(mgr_.GetPMI(), 5550001);
  EXPECT_EQ(mgr_.GetProfileValueA(), 8);
  EXPECT_EQ(mgr_.IsPSTNDisabled(), 1);
  EXPECT_EQ(mgr_.GetOption5(), 5u);
  EXPECT_EQ(mgr_.GetRoomOption2(), 7u);
  EXPECT_EQ(*mgr_.GetExchangeEWSUrl(), L"https://ews");
  EXPECT_EQ(*mgr_.GetEWSAccessToken(), L"ews-TOKEN");
  EXPECT_EQ(mgr_.GetScheduleRecord()->start.value, 11u);
  EXPECT_EQ(mgr_.GetProfileItemCount(), 2);
  EXPECT_EQ(mgr_.GetDialInCountryConfig()->hash, L"h1");
  EXPECT_EQ(mgr_.GetSignInLimits()->values[0], 50);
  EXPECT_EQ(mgr_.GetProfileListLCount(), 3);
  EXPECT_EQ(mgr_.GetAlterHosts().size(), 2u);
  EXPECT_EQ(mgr_.GetGoogleTokenRefreshUrl(), L"https://refresh");
  EXPECT_EQ(Setting(L"com.orva.account.gg.oauth.token.refresh.url", L"OrvaChat"),
            L"https://refresh");
  EXPECT_EQ(mgr_.GetGoogleRefreshDeadline().ToInternalValue(),
            (Now() + Jvt::TimeDelta::FromSeconds(100)).ToInternalValue());
  EXPECT_EQ(mgr_.GetProfileFilled(), 1);
  Jvt::CStringW v;
  EXPECT_EQ(mgr_.GetKeyValueItem(L"calendar_config_url", &v), 1);

  // The saved account, read back through the interface and the store.
  EXPECT_EQ(mgr_.GetLoginType(), 2);
  EXPECT_EQ(mgr_.GetUserID(), L"uid-7");
  EXPECT_EQ(mgr_.GetEmail(), L"p@example.test");
  EXPECT_EQ(mgr_.GetSNSID(), L"p@example.test");
  EXPECT_EQ(mgr_.GetAccountName(), L"Profile Name");
  EXPECT_EQ(mgr_.GetRefreshToken(), L"refresh-TOKEN");
  const Jvt::UserAccountRecord r = Active();
  EXPECT_EQ(r.profile.snsEmail, L"p@example.test");
  EXPECT_EQ(r.role, 3);
  EXPECT_EQ(r.canUpgrade, 0);
  EXPECT_EQ(r.nosCredential, L"cred");
  EXPECT_EQ(r.coRegion, L"us");
  EXPECT_TRUE(r.googleAccessToken.IsEmpty());
}

TEST_F(AccountsTest, ApplySignInProfileTokensByLoginType) {
  struct Row {
    int type;
    const char* narrow;
    const wchar_t* wide;
    const wchar_t* refresh;
    bool fresh;  // no active account before
  };
  for (const Row& row : {Row{100, "refresh-TOKEN", L"", L"refresh-TOKEN", true},
                         Row{98, "refresh-TOKEN", L"", L"refresh-TOKEN", true},
                         Row{101, "", L"refresh-TOKEN", L"refresh-TOKEN", true},
                         // An empty token leaves the stored one.
                         Row{101, "", L"refresh-TOKEN", L"", false},
                         Row{101, "", L"", L"", true}, Row{0, "", L"", L"refresh-TOKEN", true}}) {
    SCOPED_TRACE(row.type);
    if (row.fresh) {
      store()->SetActiveAccount(Jvt::SNS_NONE, L"");
      store()->RemoveAccountsOfType(row.type);
    }
    KW::UserProfile p = FullProfile(row.type);
    p.refreshToken = row.refresh;
    KW::SignInProfileResult result;
    result.profile = &p;
    mgr_.TakeOverLoginResult(result);
    const Jvt::UserAccountRecord r = Active();
    EXPECT_EQ(r.loginType, row.type);
    EXPECT_EQ(std::string(r.localToken.GetString()), row.narrow);
    EXPECT_EQ(r.ssoToken, row.wide);
    if (row.type == 0) {
      EXPECT_EQ(r.facebookId.Find(L"-1234@"), 0);
      EXPECT_EQ(r.screenName, L"Profile Name");
    }
    if (row.type == 98) {
      EXPECT_TRUE(r.screenName.IsEmpty());
    }
  }
}

// A sign-in of another login type or user starts from a fresh record: nothing of the account
// that was active passes into the new one.
TEST_F(AccountsTest, ApplySignInProfileDoesNotInheritAnotherAccount) {
  Jvt::UserAccountRecord other = Account(101, L"other@example.test");
  other.userId = L"someone";
  other.ssoToken = L"other-TOKEN";
  other.partnerInfo = L"other-info";
  Activate(other);
  for (int type : {100, 101}) {
    SCOPED_TRACE(type);
    Activate(other);
    KW::UserProfile p = FullProfile(type);
    p.refreshToken = L"";
    KW::SignInProfileResult result;
    result.profile = &p;
    mgr_.TakeOverLoginResult(result);
    const Jvt::UserAccountRecord r = Active();
    EXPECT_EQ(r.userId, L"uid-7");
    EXPECT_TRUE(r.ssoToken.IsEmpty());
    EXPECT_TRUE(r.partnerInfo.IsEmpty());
  }
  // The same user's account keeps what the profile does not carry.
  Jvt::UserAccountRecord same = Active();
  same.partnerInfo = L"kept";
  ASSERT_TRUE(store()->SaveAccount(same, 1));
  KW::UserProfile p = FullProfile(101);
  KW::SignInProfileResult result;
  result.profile = &p;
  mgr_.TakeOverLoginResult(result);
  EXPECT_EQ(Active().partnerInfo, L"kept");
}

TEST_F(AccountsTest, ApplySignInProfileDialInFromSettingsAndNullProfile) {
  props()->SetStringValue(L"com.conf.availabledailincountry.hash", L"sh", L"OrvaChat", 0);
  props()->SetIntValue(L"com.conf.availabledailincountry.includetollfree", 1, L"OrvaChat");
  props()->SetIntValue(L"com.conf.availabledailincountry.enableshowincludetollfree", 1, L"OrvaChat");
  props()->SetStringValue(L"com.conf.availabledailincountry.selectedcountries", L"US;;DE;",
                          L"OrvaChat", 0);
  props()->SetStringValue(L"com.conf.availabledailincountry.allcountries", L";FR", L"OrvaChat", 0);
  KW::UserProfile p = FullProfile(100);
  p.dialInCountries = KW::DialInCountryConfig();
  KW::SignInProfileResult result;
  result.profile = &p;
  mgr_.TakeOverLoginResult(result);
  const DialInCountryConfig* d = mgr_.GetDialInCountryConfig();
  EXPECT_EQ(d->hash, L"sh");
  EXPECT_EQ(d->includeTollFree, 1);
  EXPECT_EQ(d->enableShowIncludeTollFree, 1);
  EXPECT_EQ(d->selectedCountries, (std::vector<Jvt::CStringW>{L"US", L"DE"}));
  EXPECT_EQ(d->allCountries, (std::vector<Jvt::CStringW>{L"FR"}));

  COrvaAccountManager fresh;
  KW::SignInProfileResult none;
  none.valueA = 5;
  fresh.TakeOverLoginResult(none);
  EXPECT_EQ(fresh.GetProfileFilled(), 0);
  EXPECT_EQ(fresh.GetProfileValueA(), 0);
}

TEST_F(AccountsTest, TokenDeadlines) {
  for (int interval : {0, -5}) {
    mgr_.OrvaPresence_SetGoogleAccessToken(L"g", interval);
    EXPECT_EQ(mgr_.GetGoogleRefreshDeadline().ToInternalValue(),
              (Now() + Jvt::TimeDelta::FromSeconds(3300)).ToInternalValue());
  }
  for (int interval : {0, -5, 43201}) {
    mgr_.SetEWSAccessToken(L"e", interval);
    EXPECT_EQ(mgr_.GetCalendarConfig().ewsRefreshDeadline.ToInternalValue(),
              (Now() + Jvt::TimeDelta::FromSeconds(3300)).ToInternalValue());
  }
  mgr_.SetEWSAccessToken(L"e", 43200);
  EXPECT_EQ(mgr_.GetCalendarConfig().ewsRefreshDeadline.ToInternalValue(),
            (Now() + Jvt::TimeDelta::FromSeconds(43200)).ToInternalValue());

  // An expired room token asks once; the deadline then moves 35 s ahead.
  mgr_.OrvaPresence_SetGoogleAccessToken(L"g", 10);
  clock_.advance_ms(10000);
  int32_t flag = -1;
  EXPECT_TRUE(mgr_.NeedRefreshGoogleAccessToken(&flag, Now()));
  EXPECT_EQ(flag, 1);
  EXPECT_FALSE(mgr_.NeedRefreshGoogleAccessToken(&flag, Now()));
  EXPECT_EQ(mgr_.GetGoogleRefreshDeadline().ToInternalValue(),
            (Now() + Jvt::TimeDelta::FromSeconds(35)).ToInternalValue());

  // Without a room token: the Google sign-in's own token and its freshness.
  COrvaAccountManager m;
  Jvt::UserAccountRecord r = Account(2, L"g@example.test");
  r.googleAccessToken = L"acc";
  r.tokenCreateTime = Now() - Jvt::TimeDelta::FromSeconds(1);
  r.tokenExpiresIn = 31;
  Activate(r);
  EXPECT_FALSE(m.NeedRefreshGoogleAccessToken(&flag, Now()));  // bit 4 of room option 2 clear
  KW::SignInProfileResult res;
  KW::UserProfile p = FullProfile(2);
  p.googleAccessToken = L"";
  p.roomOption2 = 1u << 4;
  p.exchangeManagerEmail = p.exchangeRoomEmail = L"";
  res.profile = &p;
  m.TakeOverLoginResult(res);
  r = Active();
  r.googleAccessToken = L"acc";
  r.tokenCreateTime = Now() - Jvt::TimeDelta::FromSeconds(1);
  r.tokenExpiresIn = 31;
  ASSERT_TRUE(store()->SaveAccount(r, 1));
  flag = -1;
  EXPECT_TRUE(m.NeedRefreshGoogleAccessToken(&flag, Now()));  // 31 s lived 1 s: stale
  EXPECT_EQ(flag, 0);
  r.tokenExpiresIn = 3600;
  ASSERT_TRUE(store()->SaveAccount(r, 1));
  EXPECT_FALSE(m.NeedRefreshGoogleAccessToken(&flag, Now()));

  // The EWS refresh interval through the random seam.
  for (uint32_t draw : {0u, 9u, 19u}) {
    m.SetRandomSourceForTesting([draw] { return draw; });
    m.RestEWSAccessTokenInterval();
    const int64_t s = draw % 10 == 0 ? 300 : 840;
    EXPECT_EQ(m.GetCalendarConfig().ewsRefreshDeadline.ToInternalValue(),
              (Now() + Jvt::TimeDelta::FromSeconds(s)).ToInternalValue());
  }
}

TEST_F(AccountsTest, RoomSideOperations) {
  mgr_.OrvaPresence_SetGoogleAccessToken(L"g", 10);
  mgr_.ClearNextGoogleRefreshTime();
  clock_.advance_ms(20000);
  int32_t flag = 0;
  EXPECT_FALSE(mgr_.NeedRefreshGoogleAccessToken(&flag, Now()));
  EXPECT_TRUE(Logged("m_NeedRefreshBeforeThis is null, stop refresh google access token!"));
  EXPECT_EQ(mgr_.GetRefreshThroughServiceStart(), 0);
}

TEST_F(AccountsTest, BackgroundPicture) {
  const std::string small = tqn::test::tmp_path("bg_small.png");
  const std::string big = tqn::test::tmp_path("bg_big.png");
  std::ofstream(small, std::ios::binary) << std::string(4096, 'x');
  std::ofstream(big, std::ios::binary) << std::string(4097, 'x');
  int32_t r = -1;
  mgr_.SetBackgroundPictureURL(&r, L"https://bg/1");
  EXPECT_EQ(r, 1);
  mgr_.SetBackgroundPictureURL(&r, L"https://bg/1");
  EXPECT_EQ(r, 1);  // still to download
  mgr_.BackgroundPictureDownloaded(&r, L"https://bg/other", Jvt::UTF8ToWide(small));
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(mgr_.GetBackgroundPicturePath()->IsEmpty());
  mgr_.BackgroundPictureDownloaded(&r, L"https://bg/1", Jvt::UTF8ToWide(small));
  EXPECT_EQ(r, 1);
  mgr_.SetBackgroundPictureURL(&r, L"https://bg/1");
  EXPECT_EQ(r, 0);
  COrvaAccountManager loaded;
  loaded.LoadBackgroundPicture();
  EXPECT_EQ(loaded.GetBackgroundPictureUrl(), L"https://bg/1");
  EXPECT_TRUE(loaded.GetBackgroundPicturePath()->IsEmpty());  // 4096 bytes: incomplete
  mgr_.BackgroundPictureDownloaded(&r, L"https://bg/1", Jvt::UTF8ToWide(big));
  COrvaAccountManager loaded2;
  loaded2.LoadBackgroundPicture();
  EXPECT_EQ(*loaded2.GetBackgroundPicturePath(), Jvt::UTF8ToWide(big));
  mgr_.SetBackgroundPictureURL(&r, L"");
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(Setting(L"bgpic.url", L"section.presence.room").IsEmpty());
}

TEST_F(AccountsTest, UpdateCalendarConfigKeepsAFailedExchangeConfiguration) {
  Activate(Account(100, L"c@example.test"));
  KW::UserProfile first = FullProfile(100);
  first.option2 = 0x5;
  first.option3 = 0x5;
  KW::SignInProfileResult signIn;
  signIn.profile = &first;
  mgr_.TakeOverLoginResult(signIn);
  KW::UserProfile p = FullProfile(100);
  p.option2 = ~uint64_t{0};
  p.option3 = ~uint64_t{0};
  mgr_.UpdateCalendarConfig(&p);
  EXPECT_EQ(mgr_.GetOption2(), 0x5 | uint64_t{1} << 11);
  EXPECT_EQ(mgr_.GetOption3(), 0x5 | uint64_t{1} << 15);
  EXPECT_EQ(*mgr_.GetExchangePassword(), L"ews-PW");
  mgr_.ResetOutlookEWSConfig();
  EXPECT_TRUE(mgr_.GetExchangeEWSUrl()->IsEmpty());
  mgr_.UpdateCalendarConfig(&p);
  EXPECT_TRUE(mgr_.GetExchangeEWSUrl()->IsEmpty());
  EXPECT_TRUE(mgr_.GetExchangePassword()->IsEmpty());
  EXPECT_TRUE(Logged("[COrvaAccountManager::UpdateCalendarConfig] EWS Auth Failed"));
  EXPECT_EQ(mgr_.IsEWSAuthFailed(), 1);
  for (int field = 0; field < 4; ++field) {
    SCOPED_TRACE(field);
    mgr_.ResetOutlookEWSConfig();
    KW::UserProfile q = p;
    Jvt::CStringW* texts[] = {&q.exchangeManagerEmail, &q.exchangeRoomEmail, &q.ewsUrl,
                              &q.exchangePassword};
    *texts[field] += L"-changed";
    mgr_.UpdateCalendarConfig(&q);
    EXPECT_EQ(mgr_.IsEWSAuthFailed(), 0);
    EXPECT_EQ(*mgr_.GetExchangeEWSUrl(), q.ewsUrl);
    EXPECT_EQ(*mgr_.GetExchangePassword(), q.exchangePassword);
    mgr_.UpdateCalendarConfig(&p);
  }
  KW::UserProfile zero = p;
  zero.option2 = 0;
  zero.option3 = 0;
  mgr_.UpdateCalendarConfig(&zero);
  EXPECT_EQ(mgr_.GetOption2(), 0x5u);
  EXPECT_EQ(mgr_.GetOption3(), 0x5u);
}

TEST_F(AccountsTest, SignOutRemovesTheAccount) {
  Activate(Account(100, L"s@example.test"));
  mgr_.SetMyJID(L"me@chat", L"xmpp-TOKEN");
  EXPECT_EQ(Setting(L"messenger.activeJID", L"100"), L"me@chat");
  mgr_.SetRoomPresenceValue(L"busy", 100);
  mgr_.SetGoogleAppSettings(L"app", L"secret");
  EXPECT_EQ(Setting(L"com.orva.account.gg.oauth.appid", L"OrvaChat"), L"app");
  mgr_.SignOutActiveAccount();
  EXPECT_TRUE(mgr_.GetJID().IsEmpty());
  EXPECT_TRUE(mgr_.GetXmppToken().IsEmpty());
  EXPECT_TRUE(Setting(L"100", L"section.presence.room").IsEmpty());
  int32_t ggNew = -1;
  props()->GetIntValue(L"com.orva.account.gg.oauth.new", &ggNew, L"OrvaChat");
  EXPECT_EQ(ggNew, 1);
  EXPECT_TRUE(Setting(L"com.orva.account.gg.oauth.appid", L"OrvaChat").IsEmpty());
  EXPECT_TRUE(Setting(L"com.orva.account.gg.oauth.appsecret", L"OrvaChat").IsEmpty());
  Jvt::UserAccountRecord none;
  EXPECT_EQ(store()->ReadActiveAccount(&none), 0);
  EXPECT_EQ(store()->ReadAccount(100, L"s@example.test", &none), 0);
  EXPECT_EQ(mgr_.GetLoginType(), 102);
}

TEST_F(AccountsTest, ForgettingCredentialsKeepsAnAccountWithAnEmail) {
  Jvt::UserAccountRecord r = Account(100, L"k@example.test");
  r.nosCredential = L"cred";
  r.screenName = L"name";
  Activate(r);
  mgr_.ClearActiveAccountToken();
  Jvt::UserAccountRecord kept;
  ASSERT_EQ(store()->ReadAccount(100, L"k@example.test", &kept), 1);
  EXPECT_TRUE(kept.nosCredential.IsEmpty());
  EXPECT_TRUE(kept.screenName.IsEmpty());

  store()->RemoveAccountsOfType(100);
  Activate(Account(100, L""));
  mgr_.ClearActiveAccountToken();
  std::vector<Jvt::UserAccountRecord> left;
  store()->ListAccounts(100, &left);
  EXPECT_TRUE(left.empty());
}

}  // namespace
}  // namespace accounts_test
