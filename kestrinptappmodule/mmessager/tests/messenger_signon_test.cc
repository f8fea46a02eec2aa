// The messenger's sign-on answers to its XMPP wrapper, the start of a sign-on and the sign-off
// that leaves nothing of the user behind, over the product's members on a scripted XMPP client
// and the fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMAcceptedCert.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/testing.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager::testing {
namespace {

using M = MessengerMember;

constexpr wchar_t kSection[] = L"DovenaChat";

// The messenger with its cancellations of file requests recorded (request id, reason).
class CancelRecordingMessenger : public TestMessenger {
 public:
  int32_t CancelRequest(const Jvt::CStringW& requestId, int32_t reason) override {
    cancelled.emplace_back(std::string(Jvt::WideToUTF8(requestId.view()).view()), reason);
    return 1;
  }
  std::vector<std::pair<std::string, int32_t>> cancelled;
};

class MessengerSignOnTest : public MessengerFixture {
 protected:
  void SetUp() override {
    ctx_ = Jvt::GetAppContext();
    ASSERT_NE(nullptr, ctx_);
    ClearServerSettings();
    outside::jvt::testing::push_policies("{}");
  }
  void TearDown() override {
    ClearServerSettings();
    // A policy once forced keeps its last value in memory: both are left off for the next test.
    outside::jvt::testing::push_policies(R"({"63": false, "44": false})");
    MessengerFixture::TearDown();
  }
  void ClearServerSettings() {
    ctx_->RemoveKey(L"xmpp.server", kSection);
    ctx_->RemoveKey(L"xmpp.port", kSection);
  }
  // A signed-in user (the application's order of set-ups) whose messenger records cancels.
  MessengerUser& SignedInUser(const std::string& name) {
    MessengerUser& user = AddUser(name);
    const XmppClientFactory before = ScriptedXmppClient::Install(&user.client);
    user.messenger = std::make_unique<CancelRecordingMessenger>();
    SetXmppClientFactory(before);
    user.Start();
    return user;
  }
  static COrvaMessengerData* Data(MessengerUser& u) {
    return u.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  }
  static CancelRecordingMessenger& Messenger(MessengerUser& u) {
    return static_cast<CancelRecordingMessenger&>(*u.messenger);
  }

  Jvt::IAppContext* ctx_ = nullptr;
};

// ---- Settings and answers.

TEST_F(MessengerSignOnTest, GetServerTakesTheSettingsOnlyWhenBothAreSet) {
  struct Case {
    const char* name;
    const wchar_t* server;  // null: not written
    std::optional<int32_t> port;
    const wchar_t* utilServer;
    int32_t result;
    const wchar_t* wantServer;
    int32_t wantPort;
  };
  const Case cases[] = {
      {"server, port 0", L"chat.example.invalid", 0, L"app.invalid", 1, L"app.invalid", 443},
      {"server, no port", L"chat.example.invalid", std::nullopt, L"app.invalid", 1, L"app.invalid", 443},
      {"port, empty server", L"", 5222, L"app.invalid", 1, L"app.invalid", 443},
      {"both set", L"chat.example.invalid", 5222, L"app.invalid", 1, L"chat.example.invalid", 5222},
      {"neither, empty util server", nullptr, std::nullopt, L"", 0, L"", 443},
  };
  MessengerUser& user = AddUser("a");
  user.Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearServerSettings();
    if (c.server != nullptr) {
      ASSERT_TRUE(ctx_->WriteString(L"xmpp.server", c.server, kSection));
    }
    if (c.port) {
      ASSERT_TRUE(ctx_->WriteInt32(L"xmpp.port", *c.port, kSection));
    }
    user.util.xmppServer = c.utilServer;
    ::tqn::test::log_capture cap;
    Jvt::CStringW server;
    int32_t port = 0;
    EXPECT_EQ(c.result, user.messenger->COrvaMessenger::GetServer(server, port));
    EXPECT_EQ(std::wstring(c.wantServer), std::wstring(server.view()));
    EXPECT_EQ(c.wantPort, port);
    EXPECT_EQ(c.result == 0 ? 1u : 0u,
              cap.count("ERROR", "[COrvaMessenger::GetServer], unexpected to get default value for xmpp server."));
  }
  // Without the application's utility there is no server at all.
  TestMessenger bare;
  Jvt::CStringW server;
  int32_t port = 0;
  EXPECT_EQ(0, bare.COrvaMessenger::GetServer(server, port));
}

TEST_F(MessengerSignOnTest, IdentityFeaturesAndResourceComeFromTheApplication) {
  MessengerUser& user = AddUser("a");
  user.util.token = L"tok-1";
  user.util.clientFeatures = 0x123456789LL;
  user.util.tokenExpired = 1;
  user.Start();
  COrvaMessenger& m = *user.messenger;
  Jvt::CStringW jid, token;
  EXPECT_EQ(1, m.COrvaMessenger::GetMyJidAndToken(jid, token));
  EXPECT_EQ(user.jid, jid);
  EXPECT_EQ(Jvt::CStringW(L"tok-1"), token);
  EXPECT_EQ(0x123456789LL, m.GetClientFeatures());
  EXPECT_EQ(1, m.IsXmppTokenExpired());
  EXPECT_EQ(0, m.GetSecondFeatureWord());
  EXPECT_EQ(Data(user)->GetLoginResource(), m.GetMyResource());
  // The default record's resource from the start, before any sign-in replaced the record.
  EXPECT_EQ(Jvt::CStringW(L"OrvaChat_pc"), m.GetMyResource());
  // While the IM data's account selector is 0 there is no resource.
  Data(user)->GetVCardMgr()->SetAccountIndex(0);
  EXPECT_TRUE(m.GetMyResource().IsEmpty());

  TestMessenger bare;
  EXPECT_EQ(0, bare.COrvaMessenger::GetMyJidAndToken(jid, token));
  EXPECT_EQ(0, bare.GetClientFeatures());
  EXPECT_EQ(0, bare.IsXmppTokenExpired());
}

TEST_F(MessengerSignOnTest, MessagingModeFollowsTheClientFeatureBit) {
  struct Row {
    int64_t features;
    int32_t mode;
  };
  const std::vector<Row> rows = {{0, 1}, {0x4000, 2}, {0x3fff, 1}, {0x123454000LL, 2}, {0x8000, 1}};
  MessengerUser& user = AddUser("mode");
  user.Start();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.features);
    user.util.clientFeatures = r.features;
    EXPECT_EQ(r.mode, user.messenger->GetMessagingMode());
  }
  // Without the application's utility no feature is known.
  TestMessenger bare;
  EXPECT_EQ(1, bare.GetMessagingMode());
}

TEST_F(MessengerSignOnTest, LoginTimeIsFixedOnFirstUseKeptAndClearedBySignOff) {
  UseFakeClock();
  MessengerUser& user = SignedInUser("login");
  CancelRecordingMessenger& m = Messenger(user);
  m.SetSignInTime(Jvt::Time());
  const Jvt::Time first = m.GetLoginTime();
  EXPECT_EQ(Jvt::Time::Now(), first);
  clock_->advance_ms(3000);
  EXPECT_EQ(first, m.GetLoginTime());
  EXPECT_EQ(first, m.GetSignInTime());
  // The connect's own time stays the reference.
  const Jvt::Time connected = Jvt::Time::Now() - Jvt::TimeDelta::FromSeconds(1);
  m.SetSignInTime(connected);
  clock_->advance_ms(3000);
  EXPECT_EQ(connected, m.GetLoginTime());
  // The next login starts from its own first use.
  m.SignOff();
  EXPECT_TRUE(m.GetSignInTime().is_null());
  clock_->advance_ms(3000);
  EXPECT_EQ(Jvt::Time::Now(), m.GetLoginTime());
  EXPECT_NE(first, m.GetLoginTime());
}

TEST_F(MessengerSignOnTest, MyGroupsTextEndsEveryGroupWithASeparator) {
  MessengerUser& user = AddUser("a");
  user.Start();
  const std::vector<std::pair<std::vector<Jvt::CStringW>, std::wstring>> cases = {
      {{}, L""}, {{L"a"}, L"a;"}, {{L"a", L"b"}, L"a;b;"}};
  for (const auto& [groups, want] : cases) {
    WebLoginInfo_s info;
    info.myJid = user.jid;
    info.myGroups = groups;
    user.messenger->InitWithLoginInfo(info);
    Jvt::CStringW text = L"stale";
    user.messenger->GetMyGroupsText(text);
    EXPECT_EQ(want, std::wstring(text.view()));
  }
}

TEST_F(MessengerSignOnTest, E2ECapabilityTextNamesTheSettingAndTheCid) {
  struct Case {
    int32_t setting;
    const wchar_t* cid;
    const wchar_t* want;
  };
  const Case cases[] = {
      {1, L"", L"e2e:optional"},        {2, L"", L"e2e:force"},
      {0, L"", L"e2e:none"},            {7, L"", L"e2e:none"},
      {1, L"room-9", L"e2e:optional;cid:room-9"}, {2, L"room-9", L"e2e:force;cid:room-9"},
      {0, L"room-9", L"e2e:none;cid:room-9"},
  };
  ScriptedMessagerUtil util;
  TestMessenger m;  // its slot 222 answers the scripted E2E setting
  m.SetupAfterAppInit(&util, nullptr, nullptr, nullptr);
  for (const Case& c : cases) {
    m.e2eSetting = c.setting;
    util.roomDeviceId = c.cid;
    Jvt::CStringW text;
    m.GetE2ECapabilityText(text);
    EXPECT_EQ(std::wstring(c.want), std::wstring(text.view())) << c.setting;
  }
  m.CleanupBeforeAppTerm();
}

TEST_F(MessengerSignOnTest, LoginDeviceInfoIsTheApplicationsRecord) {
  MessengerUser& user = AddUser("a");
  user.util.loginRecord.deviceId = L"dev-1";
  user.util.loginRecord.deviceToken = L"push-token";
  user.util.loginRecord.computerName = L"ROOM-PC";
  user.util.loginRecord.notificationText = L"note";
  user.util.loginRecord.deviceType = 7;
  user.Start();
  tqn_xmpp::XmppLoginInfo login;
  user.messenger->FillLoginDeviceInfo(login);
  EXPECT_EQ(L"dev-1", std::wstring(login.deviceId.view()));
  EXPECT_EQ(L"push-token", std::wstring(login.deviceToken.view()));
  EXPECT_EQ(L"ROOM-PC", std::wstring(login.deviceName.view()));
  EXPECT_EQ(L"note", std::wstring(login.deviceText4.view()));
  EXPECT_EQ(7, login.deviceValue);

  TestMessenger bare;
  tqn_xmpp::XmppLoginInfo untouched;
  bare.FillLoginDeviceInfo(untouched);
  EXPECT_TRUE(untouched.deviceId.IsEmpty());
  EXPECT_EQ(0, untouched.deviceValue);
}

TEST_F(MessengerSignOnTest, SslSettingsFollowPolicies63And44) {
  MessengerUser& user = AddUser("a");
  user.Start();
  AcceptedCertItem_s item;
  for (int i = 0; i < 6; ++i) item.texts[i] = ("t" + std::to_string(i)).c_str();
  item.texts[1] = "AA BB CC";
  ASSERT_TRUE(Data(user)->AddAcceptedCertItem(item));
  struct Case {
    const char* policies;
    uint8_t verify;
    uint8_t pinning;
  };
  const Case cases[] = {
      {"{}", 0, 1},  // first: neither was ever set in this process's store
      {R"({"63": false})", 0, 1},
      {R"({"63": true})", 1, 1},
      {R"({"63": false, "44": true})", 0, 0},
      {R"({"63": true, "44": true})", 1, 0},
      {R"({"63": true, "44": false})", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policies);
    ASSERT_TRUE(outside::jvt::testing::push_policies(c.policies));
    ::tqn::test::log_capture cap;
    uint8_t verify = 9, pinning = 9;
    std::vector<Jvt::CStringW> list1, list2, accepted;
    std::string caPath;
    user.messenger->GetSSLVerifyInfo(verify, list1, list2, caPath, accepted, pinning);
    EXPECT_EQ(c.verify, verify);
    EXPECT_EQ(c.pinning, pinning);
    EXPECT_TRUE(list1.empty());
    EXPECT_TRUE(list2.empty());
    if (c.verify != 0) {
      ASSERT_GE(caPath.size(), 11u);
      EXPECT_EQ("qcacert.pem", caPath.substr(caPath.size() - 11));
      ASSERT_EQ(1u, accepted.size());
      EXPECT_EQ(L"AA BB CC", std::wstring(accepted[0].view()));
    } else {
      EXPECT_TRUE(caPath.empty());
      EXPECT_TRUE(accepted.empty());
    }
    EXPECT_EQ(1u, cap.count("INFO", "[COrvaMessenger::GetSSLVerifyInfo], qr_has_enable_ssl_verification:"));
    EXPECT_EQ(1u, cap.count("INFO", std::string("[JvtConfAgent::DisableCertPin] qPolicy_DisableCertPin:") +
                                        (c.pinning != 0 ? "0" : "1")));
  }
}

// ---- Sign-on start.

TEST_F(MessengerSignOnTest, StartWithoutMyIdentityTouchesNothing) {
  // Nobody signed in on the web: no JID in the IM data, so no own buddy.
  ScriptedXmppClient* client = nullptr;
  const XmppClientFactory before = ScriptedXmppClient::Install(&client);
  TestMessenger m;
  SetXmppClientFactory(before);
  ScriptedMessagerUtil util;
  util.signInTaken = 1;
  util.clientOptionWord = 0x10;
  m.SetupAfterAppInit(&util, nullptr, nullptr, nullptr);
  int32_t out = 7;
  EXPECT_EQ(0, m.COrvaMessenger::StartSignOn(1, &out));
  EXPECT_EQ(7, out);
  EXPECT_TRUE(m.GetMetricsTime().is_null());
  auto* wrapper = m.member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  EXPECT_EQ(0, wrapper->signOnRequested());
  EXPECT_EQ(0, wrapper->connectOption());
  EXPECT_EQ(0, wrapper->signOnCount());
  m.CleanupBeforeAppTerm();
}

TEST_F(MessengerSignOnTest, StartWhileConnectedAnswersAtOnce) {
  UseFakeClock();
  MessengerUser& user = AddUser("a");
  user.Start();
  user.client->connectionState = 1;
  Data(user)->SetSavedMetricsTime(0);
  int32_t out = 0;
  EXPECT_EQ(1, user.messenger->COrvaMessenger::StartSignOn(1, &out));
  EXPECT_EQ(1, out);
  EXPECT_TRUE(user.messenger->GetMetricsTime().is_null());
  EXPECT_EQ(0, Data(user)->GetSavedMetricsTime());
  EXPECT_EQ(0, user.wrapper()->signOnRequested());
}

TEST_F(MessengerSignOnTest, FirstStartSetsTheMetricsTimeAndLaterStartsReuseTheCopy) {
  UseFakeClock();
  MessengerUser& user = AddUser("a");
  user.Start();
  Data(user)->SetSavedMetricsTime(0);
  int32_t out = 0;
  user.messenger->COrvaMessenger::StartSignOn(0, &out);
  const Jvt::Time first = user.messenger->GetMetricsTime();
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first.ToInternalValue(), Data(user)->GetSavedMetricsTime());
  EXPECT_EQ(Jvt::Time::MM_Now(), first);
  EXPECT_EQ(0, out);

  clock_->advance_us(5'000'000);
  user.wrapper()->ResetConnectionState();
  user.messenger->COrvaMessenger::StartSignOn(1, &out);
  EXPECT_EQ(first, user.messenger->GetMetricsTime());
  EXPECT_EQ(first.ToInternalValue(), Data(user)->GetSavedMetricsTime());
  EXPECT_EQ(1, user.wrapper()->signOnRequested());
}

TEST_F(MessengerSignOnTest, ConnectOptionNeedsTheSignInSwitchAndBit0x10) {
  struct Case {
    const char* name;
    int signInTaken;
    int optionWord;
    int32_t want;
  };
  const Case cases[] = {
      {"slot 36 false", 0, 0x10, 0},
      {"other bits only", 1, 0x2F, 0},
      {"switch and bit", 1, 0x10, 1},
      {"switch and bit among others", 1, 0x7FFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessengerUser& user = AddUser(std::string("u") + std::to_string(&c - cases));
    user.util.signInTaken = c.signInTaken;
    user.util.clientOptionWord = c.optionWord;
    user.Start();
    user.wrapper()->SetConnectOption(7);
    int32_t out = 0;
    user.messenger->COrvaMessenger::StartSignOn(1, &out);
    EXPECT_EQ(c.want, user.wrapper()->connectOption());
  }
  // Without the utility my own record has no JID, so the start stops before the option: it
  // never becomes 1.
  MessengerUser& user = AddUser("noutil");
  user.util.signInTaken = 1;
  user.util.clientOptionWord = 0x10;
  user.Start();
  user.messenger->SetupAfterAppInit(nullptr, nullptr, nullptr, nullptr);
  int32_t out = 0;
  EXPECT_EQ(0, user.messenger->COrvaMessenger::StartSignOn(1, &out));
  EXPECT_EQ(0, user.wrapper()->connectOption());
}

// The metrics broker as the sign-on and the sign-off drive it.
class RecordingMetricsBroker : public MetricsCacheBroker {
 public:
  void OnUserSignIn() override { calls.push_back("OnUserSignIn"); }
  void OnUserSignOut() override { calls.push_back("OnUserSignOut"); }
  std::vector<std::string> calls;
};

TEST_F(MessengerSignOnTest, MetricsCacheOpensAtTheStartAndClosesOnlyWhileConnected) {
  MessengerUser& user = AddUser("a");
  user.Start();
  RecordingMetricsBroker broker;
  user.messenger->SetupAfterAppInit(&user.util, nullptr, nullptr, &broker);
  int32_t out = 0;
  user.messenger->COrvaMessenger::StartSignOn(1, &out);
  EXPECT_EQ(std::vector<std::string>{"OnUserSignIn"}, broker.calls);
  // Connected: the cache closes at the sign-off.
  user.client->connectionState = 1;
  user.messenger->SignOff();
  EXPECT_EQ((std::vector<std::string>{"OnUserSignIn", "OnUserSignOut"}), broker.calls);
  // Not connected: nothing to close, and a start while connected does not open it again.
  user.client->connectionState = 0;
  user.messenger->SignOff();
  user.client->connectionState = 1;
  user.messenger->COrvaMessenger::StartSignOn(1, &out);
  EXPECT_EQ((std::vector<std::string>{"OnUserSignIn", "OnUserSignOut"}), broker.calls);
  // The broker goes before the messenger: the link goes first.
  user.messenger->SetupAfterAppInit(&user.util, nullptr, nullptr, nullptr);
}

// ---- Sign-off.

TEST_F(MessengerSignOnTest, SignOffEmptiesEveryPerLoginMemberAndAnotherUserStartsClean) {
  UseFakeClock();
  MessengerUser& first = SignedInUser("a");
  CancelRecordingMessenger& m = Messenger(first);
  COrvaMessengerData* data = Data(first);
  ASSERT_EQ(first.jid, data->GetMyJID());
  // Something in every member the sign-off empties.
  int32_t out = 0;
  m.COrvaMessenger::StartSignOn(1, &out);
  ASSERT_NE(0, data->GetSavedMetricsTime());
  m.PendingRecentChatAdds().push_back(L"s1@core.invalid");
  auto* transfers = m.member_as<COrvaFileTransferManager>(M::FileTransferManager);
  transfers->AddDownloadByUrlTransfer(L"req-1");
  transfers->AddDownloadByUrlTransfer(L"req-2");
  FileShareRequestInfo_s share;
  share.requestId = L"share-1";
  share.webFileId = L"web-1";
  share.targetSessionId = L"s1@core.invalid";
  share.message = SessionMessageKey_s{L"m1", L"s1@core.invalid"};
  auto* shares = m.member_as<FileShareMessageTracker>(M::FileShareMessageTracker);
  ASSERT_TRUE(shares->Track(L"share-1", share));
  auto* alerts = m.member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier);
  alerts->Queue(L"b@core.invalid", 1);
  ASSERT_NE(nullptr, m.member(M::RecentChatStore));
  ASSERT_NE(nullptr, m.member(M::StarSessionStore));
  const Jvt::Time sortMark = m.MarkSessionsForSort();
  m.SetSignInTime(Jvt::Time::Now());
  m.AvailableAlertRetry().count = 2;
  clock_->advance_ms(5000);

  m.calls.clear();
  m.SignOff();
  // The heartbeat's per-login stamps start over: a new mark is the present.
  EXPECT_TRUE(m.GetSignInTime().is_null());
  EXPECT_EQ(0, m.AvailableAlertRetry().count);
  const Jvt::Time newMark = m.MarkSessionsForSort();
  EXPECT_NE(sortMark, newMark);
  EXPECT_EQ(Jvt::Time::Now(), newMark);
  EXPECT_EQ(1, m.count("ApplyPendingRecentChatSettings"));
  EXPECT_TRUE(m.PendingRecentChatAdds().empty());
  EXPECT_TRUE(m.GetRecentChatLastApply().is_null());
  EXPECT_EQ(0, data->GetSavedMetricsTime());
  // Each tracked transfer cancelled once, with reason 3.
  std::vector<std::pair<std::string, int32_t>> want = {{"req-1", 3}, {"req-2", 3}};
  EXPECT_EQ(want, m.cancelled);
  EXPECT_EQ(0u, transfers->GetRunningTransferCount());
  EXPECT_EQ(0u, shares->size());
  EXPECT_EQ(0u, alerts->size());
  EXPECT_EQ(nullptr, m.member(M::RecentChatStore));
  EXPECT_EQ(nullptr, m.member(M::StarSessionStore));

  // A second sign-off finds nothing and flushes nothing.
  m.calls.clear();
  m.SignOff();
  EXPECT_EQ(0, m.count("ApplyPendingRecentChatSettings"));
  EXPECT_EQ(want, m.cancelled);

  // The next user on the same messenger finds no trace of the first.
  const Jvt::CStringW second = Jvt::CStringW(
      plat::text::utf8_to_wide("b." + TestName() + "@core.invalid"));
  first.jid = second;
  first.util.myJid = second;
  first.path.clear();
  first.Start();
  EXPECT_EQ(second, data->GetMyJID());
  IOrvaBuddy* me = m.GetMyself();
  ASSERT_NE(nullptr, me);
  EXPECT_EQ(second, me->GetJid());
  EXPECT_EQ(nullptr, data->GetBuddyByJID(
                         Jvt::CStringW(plat::text::utf8_to_wide("a." + TestName() + "@core.invalid")), 1));
  EXPECT_EQ(0u, shares->size());
  // The hub holds the second user's services only (the first user's went with the sign-off).
  auto* hub = m.member_as<SyncableServiceHub>(M::SyncableServiceHub);
  ASSERT_NE(nullptr, hub);
  // The recent chats' service and the mark manager's of the second sign-in.
  EXPECT_EQ(2u, hub->ServiceCount(SyncableServiceHub::kSingleServices));
  ASSERT_NE(nullptr, MarkServiceOf(m));
  EXPECT_TRUE(hub->HasService(SyncableServiceHub::kSingleServices, MarkServiceOf(m)));
  EXPECT_TRUE(hub->HasService(SyncableServiceHub::kSingleServices,
                              static_cast<ns_orva_syncer::SyncableService*>(
                                  m.member_as<ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>>(
                                      M::RecentChatStore))));
  std::vector<MyDeviceInfo_s> devices;
  m.member_as<CMyDeviceListMgr>(M::MyDeviceListMgr)->GetDeviceList(devices);
  EXPECT_TRUE(devices.empty());
  EXPECT_NE(nullptr, m.member(M::RecentChatStore));
}

TEST_F(MessengerSignOnTest, SignOffWithoutPendingRecentChatsFlushesNothingAndSkipsMissingMembers) {
  MessengerUser& user = SignedInUser("a");
  CancelRecordingMessenger& m = Messenger(user);
  m.calls.clear();
  m.SignOff();
  EXPECT_EQ(0, m.count("ApplyPendingRecentChatSettings"));
  EXPECT_TRUE(m.cancelled.empty());
  // A messenger with no members at all signs off as well.
  struct NoMembers : COrvaMessengerMemberFactory {
    MessengerMemberObject Create(MessengerMember, COrvaMessenger*) override { return {}; }
  } none;
  COrvaMessenger empty(&none);
  EXPECT_EQ(0, empty.SignOff());
  EXPECT_EQ(0, empty.SignOff());
}

}  // namespace
}  // namespace ns_orva_messager::testing
