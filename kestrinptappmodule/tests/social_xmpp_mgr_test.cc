// The social chat's manager inside the application, over a scripted client: the sign-on and
// loss roads with the application's chat state, the reconnect waits on the fake clock, the
// server's refusals, received and sent messages, contact requests, presence scales and the
// avatar round-robin with real loopback downloads through the web-service module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/tests/served_folder.h"
#include "kestrinptappmodule/xmpp/IMNotification.h"
#include "kestrinptappmodule/xmpp/KVPTDataHelper.h"
#include "kestrinptappmodule/xmpp/TQNIMItems.h"
#include "kestrinptappmodule/xmpp/TQNPTXmppMgr.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace {

using ns_orva_messager::testing::ScriptedXmppClient;
using ptapp_test::W;

// The application with the real data helper and the real manager over a scripted client.
class SocialFactory : public ptapp_test::RecordingFactory {
 public:
  CKVPTDataHelper* CreateDataHelper() override {
    ++helpers;
    return new CKVPTDataHelper();
  }
  CTQNPTXmppMgr* CreateXmppMgr() override {
    client = new ScriptedXmppClient();
    return new CTQNPTXmppMgr(client);
  }
  ScriptedXmppClient* client = nullptr;
  int helpers = 0;
};

// What ShowIMNotification was asked, and its answer.
std::vector<std::string> g_shown;
int32_t g_showAnswer = 1;
int32_t RecordShown(const Jvt::CStringW& body, const Jvt::CStringW& from, const Jvt::CStringW& name) {
  g_shown.push_back(W(body) + "|" + W(from) + "|" + W(name));
  return g_showAnswer;
}

class SocialMgr : public ptapp_test::PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<ptapp_test::TestApp>(&social_);
    sink_.out = &events_;
    app_->m_pKVPTAppSink = &sink_;
    app_->SetPTLoginType(0);
    mgr_ = app_->GetXmppMgr();
    client_ = social_.client;
    g_shown.clear();
    g_showAnswer = 1;
    SetShowIMNotification(&RecordShown);
  }
  void TearDown() override {
    SetShowIMNotification(nullptr);
    app_.reset();
    PTAppTest::TearDown();
  }
  CKVPTDataHelper* Helper() { return app_->GetDataHelper(); }
  std::vector<std::string> Events(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events_) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Roster entries for the helper as the client's roster would give them.
  void Roster(const std::vector<std::wstring>& jids) {
    std::vector<tqn_xmpp::XmppBuddy> list;
    for (const auto& j : jids) {
      tqn_xmpp::XmppBuddy b;
      b.jid = Jvt::CStringW(j.c_str());
      b.subscription = L"both";
      list.push_back(b);
    }
    Helper()->SetMyJid(L"-1@chat.social.test");
    Helper()->SetXmppBuddylist(list);
  }

  SocialFactory social_;
  std::unique_ptr<ptapp_test::TestApp> app_;
  ptapp_test::RecordingSink sink_;
  std::vector<std::string> events_;
  CTQNPTXmppMgr* mgr_ = nullptr;
  ScriptedXmppClient* client_ = nullptr;
};

TEST_F(SocialMgr, ConstructionAttachesTheFourSinks) {
  ASSERT_NE(mgr_, nullptr);
  EXPECT_EQ(client_->clientSink, static_cast<tqn_xmpp::ITQNXmppClientSink*>(mgr_));
  EXPECT_EQ(client_->buddySink, static_cast<tqn_xmpp::ITQNXmppBuddyListMgrSink*>(mgr_));
  EXPECT_EQ(client_->presenceSink, static_cast<tqn_xmpp::ITQNXmppPresenceMgrSink*>(mgr_));
  EXPECT_EQ(client_->imSink, static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(mgr_));
  EXPECT_EQ(mgr_->IsIMHelperAvailable(), 1);
  EXPECT_EQ(mgr_->AvatarCursor(), -1);
  // Without a client every operation that needs one says so.
  CTQNPTXmppMgr bare(nullptr);
  EXPECT_EQ(bare.SendIMMessage(L"b@h", L"x", 1), 3);
  EXPECT_EQ(bare.SendIMMessageToBuddy(nullptr, L"x", 1), 3);
  EXPECT_EQ(bare.SetMyPresence(1), 3);
  EXPECT_EQ(bare.GetSignOnState(), 0);
  EXPECT_FALSE(bare.SignOnIM(0, L"-1@h", L"t"));
}

TEST_F(SocialMgr, SignOnBuildsTheLoginRecordAndTheApplicationSignsOnlyASocialLogin) {
  mgr_->SetServer(L"127.0.0.1", 5223, "/tmp/ca.pem");
  EXPECT_FALSE(mgr_->SignOnIM(1, L"a@h", L"tok"));
  EXPECT_FALSE(mgr_->SignOnIM(0, L"", L"tok"));
  EXPECT_EQ(client_->Count("Connect"), 0);
  ASSERT_TRUE(mgr_->SignOnIM(0, L"-42@chat.social.test", L"fb-token"));
  EXPECT_EQ(mgr_->IsSigningOn(), 1);
  EXPECT_EQ(client_->lastLogin.myJid, L"-42@chat.social.test");
  EXPECT_EQ(client_->lastLogin.token, L"fb-token");
  EXPECT_EQ(client_->lastLogin.server, L"127.0.0.1");
  EXPECT_EQ(client_->lastLogin.port, 5223);
  EXPECT_EQ(client_->lastLogin.caFile, "/tmp/ca.pem");
  EXPECT_EQ(client_->lastLogin.verifySsl, 1);
  // A refused connect leaves it not signing on.
  client_->results["Connect"] = 3;
  EXPECT_FALSE(mgr_->SignOnIM(2, L"g@gmail.test", L"g-token"));
  EXPECT_EQ(mgr_->IsSigningOn(), 0);
  client_->results.erase("Connect");

  // The application after a sign-in: the saved account's chat JID (Facebook) or e-mail
  // (Google) with its access token; another login type signs nothing on.
  Jvt::UserAccountRecord account;
  account.loginType = 0;
  account.facebookId = L"-77@chat.social.test";
  account.facebookToken = L"fb-77";
  account.profile.snsEmail = L"g77@gmail.test";
  account.googleAccessToken = L"g-77";
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveAccount(account, 1));
  const int before = client_->Count("Connect");
  app_->SetPTLoginType(1);
  app_->SignSocialChatOn();
  EXPECT_EQ(client_->Count("Connect"), before);
  app_->SetPTLoginType(0);
  app_->SignSocialChatOn();
  EXPECT_EQ(client_->Count("Connect"), before + 1);
  EXPECT_EQ(client_->lastLogin.myJid, L"-77@chat.social.test");
  EXPECT_EQ(client_->lastLogin.token, L"fb-77");
  account.loginType = 2;
  ASSERT_TRUE(store->SaveAccount(account, 1));
  app_->SetPTLoginType(2);
  app_->SignSocialChatOn();
  EXPECT_EQ(client_->lastLogin.myJid, L"g77@gmail.test");
  EXPECT_EQ(client_->lastLogin.token, L"g-77");
  store->SetActiveAccount(102, L"");
}

TEST_F(SocialMgr, SignOnMovesTheChatStateAndClearsTheFlags) {
  struct Case {
    int before, after;
  } cases[] = {{5, 7}, {6, 6}, {7, 7}, {3, 6}, {9, 6}, {0, 6}};
  for (const Case& c : cases) {
    events_.clear();
    app_->SetIMState(c.before);
    mgr_->OnSignOn(0);
    EXPECT_EQ(app_->GetIMState(), c.after) << c.before;
    EXPECT_EQ(Events("OnAppEvent(8,"), std::vector<std::string>{"OnAppEvent(8,0)"});
  }
  EXPECT_EQ(mgr_->IsNetworkDisconnected(), 0);
  EXPECT_EQ(mgr_->IsSigningOn(), 0);
  // Through the client sink as the library calls it.
  app_->SetIMState(5);
  static_cast<tqn_xmpp::ITQNXmppClientSink*>(mgr_)->OnSignOn(Jvt::Time(), 0, tqn_xmpp::NText(), {});
  EXPECT_EQ(app_->GetIMState(), 7);
}

TEST_F(SocialMgr, ALostConnectionIsRetriedWithGrowingWaits) {
  plat::clock::fake_clock clock;
  mgr_->OnSignOn(0);
  app_->SetIMState(7);
  const int helpersBefore = social_.helpers;
  const std::string logBefore = tqn::test::memory_log();
  const CKVPTDataHelper* oldHelper = Helper();
  events_.clear();
  static_cast<tqn_xmpp::ITQNXmppClientSink*>(mgr_)->OnNetworkDisconnected(tqn_xmpp::kDiscConnectionLost, 0);
  EXPECT_EQ(Events("OnAppEvent(8,"), std::vector<std::string>{"OnAppEvent(8,1)"});
  EXPECT_EQ(app_->GetIMState(), 5);
  EXPECT_EQ(social_.helpers, helpersBefore + 1);
  EXPECT_NE(Helper(), oldHelper);
  EXPECT_EQ(Count(tqn::test::memory_log(), "[CKVPTApp::ResetDataHelper] reason: 0") -
                Count(logBefore, "[CKVPTApp::ResetDataHelper] reason: 0"),
            1u);
  EXPECT_EQ(mgr_->IsNetworkDisconnected(), 1);
  EXPECT_EQ(mgr_->IsRosterReady(), 0);
  EXPECT_EQ(mgr_->GetReconnectPolicy()->m_isConnectFailed, 1);
  // Another state than 5 or 7 becomes 9.
  app_->SetIMState(6);

  // Idle ticks ask the user interface to reconnect after 3 s, then 6, 9, ... seconds.
  auto secondsToReconnect = [&] {
    const size_t asked = Events("OnAppEvent(21,").size();
    for (int s = 0; s <= 300; ++s) {
      mgr_->OnIdle();
      if (Events("OnAppEvent(21,").size() > asked) return s;
      clock.advance_ms(1000);
    }
    return -1;
  };
  EXPECT_EQ(secondsToReconnect(), 3);
  std::vector<int> notified;
  int expected = 6;
  for (int attempt = 2; attempt <= 70; ++attempt) {
    events_.clear();
    static_cast<tqn_xmpp::ITQNXmppClientSink*>(mgr_)->OnNetworkDisconnected(tqn_xmpp::kDiscStreamError, 0);
    notified.push_back(Events("OnAppEvent(8,")[0] == "OnAppEvent(8,1)" ? 1 : 5);
    ASSERT_EQ(secondsToReconnect(), expected) << attempt;
    expected = std::min(expected + 3, 200);
  }
  EXPECT_EQ(app_->GetIMState(), 9);
  EXPECT_EQ(mgr_->GetReconnectPolicy()->m_interval, 200);
  // The first two failures after the sign-on carry 1, from the one after the second attempt on 5.
  EXPECT_EQ(notified[0], 1);
  EXPECT_EQ(std::count(notified.begin() + 1, notified.end(), 5), static_cast<long>(notified.size() - 1));
  // A question while not failed changes nothing.
  EXPECT_EQ(app_->CanXmppAutoReconnect(), 0);
  EXPECT_EQ(mgr_->GetReconnectPolicy()->m_interval, 200);
  // A sign-on starts over: the first failure after it notifies 1 and waits 3 s.
  mgr_->OnSignOn(0);
  events_.clear();
  static_cast<tqn_xmpp::ITQNXmppClientSink*>(mgr_)->OnNetworkDisconnected(tqn_xmpp::kDiscStreamError, 0);
  EXPECT_EQ(Events("OnAppEvent(8,"), std::vector<std::string>{"OnAppEvent(8,1)"});
  // A clock set back answers at once, also through the application's place 139.
  clock.set_real_time_us(1615107907042000LL - 3600LL * 1000000);
  EXPECT_EQ(app_->CanXmppAutoReconnect(), 1);
}

TEST_F(SocialMgr, IdleClosesTheConnectionOnceAfterAFailure) {
  plat::clock::fake_clock clock;
  static_cast<tqn_xmpp::ITQNXmppClientSink*>(mgr_)->OnNetworkDisconnected(tqn_xmpp::kDiscStreamError, 0);
  mgr_->OnIdle();
  mgr_->OnIdle();
  EXPECT_EQ(client_->Count("Close"), 1);
  EXPECT_EQ(client_->Count("Tick"), 2);
}

TEST_F(SocialMgr, TheServersRefusalsSignOffWithoutTouchingThePolicy) {
  // Error 16: the application clears the saved Facebook account's flag and rebuilds the helper.
  Jvt::UserAccountRecord account;
  account.loginType = 0;
  account.facebookId = L"-5@chat.social.test";
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  ASSERT_TRUE(store->SaveAccount(account, 1));
  app_->SetIMState(7);
  int helpers = social_.helpers;
  mgr_->OnSignOn(0);
  static_cast<tqn_xmpp::ITQNXmppClientSink*>(mgr_)->OnNetworkDisconnected(tqn_xmpp::kDiscAuthRefused, 0);
  EXPECT_EQ(Events("OnAppEvent(8,").back(), "OnAppEvent(8,2)");
  EXPECT_EQ(app_->GetIMState(), 5);
  EXPECT_EQ(social_.helpers, helpers + 1);
  EXPECT_EQ(mgr_->GetReconnectPolicy()->m_isConnectFailed, 0);
  EXPECT_EQ(mgr_->IsNetworkDisconnected(), 1);
  Jvt::UserAccountRecord saved;
  ASSERT_EQ(store->ReadActiveAccount(&saved), 1);
  EXPECT_EQ(saved.profile.flag, 0);
  store->SetActiveAccount(102, L"");

  // Error 17: exactly a sign-off with 0.
  helpers = social_.helpers;
  events_.clear();
  const std::string logBefore = tqn::test::memory_log();
  static_cast<tqn_xmpp::ITQNXmppClientSink*>(mgr_)->OnNetworkDisconnected(tqn_xmpp::kDiscAccountRefused, 0);
  EXPECT_EQ(Events("OnAppEvent("), std::vector<std::string>{"OnAppEvent(14,0)"});
  EXPECT_EQ(social_.helpers, helpers + 1);
  EXPECT_EQ(Count(tqn::test::memory_log(), "[CKVPTApp::ResetDataHelper] reason: 2") -
                Count(logBefore, "[CKVPTApp::ResetDataHelper] reason: 2"),
            1u);
  EXPECT_EQ(mgr_->IsNetworkDisconnected(), 0);
  EXPECT_EQ(mgr_->IsSigningOn(), 0);
  EXPECT_EQ(mgr_->IsRosterReady(), 0);
  EXPECT_EQ(mgr_->GetReconnectPolicy()->m_isConnectFailed, 0);
  EXPECT_EQ(mgr_->GetReconnectPolicy()->m_needCleanup, 0);

  // Local states 1-3 become the object notices 18-20; others are ignored.
  events_.clear();
  for (int s = 0; s <= 4; ++s) mgr_->OnLocalStateChange(s);
  EXPECT_EQ(Events("OnInvitationHandled("),
            (std::vector<std::string>{"OnInvitationHandled(18,0,null)", "OnInvitationHandled(19,0,null)",
                                      "OnInvitationHandled(20,0,null)"}));
}

TEST_F(SocialMgr, ReceivedMessagesAreShownAndStoredOnce) {
  Roster({L"-2@chat.social.test"});
  tqn_xmpp::XmppMessageData m;
  m.type = 1;
  m.from = L"-2@chat.social.test";
  m.to = L"-1@chat.social.test";
  m.body = L"hello-private-body-7310";
  g_showAnswer = 1;
  EXPECT_EQ(static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(mgr_)->OnIMReceived(m), 0);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0], "hello-private-body-7310|-2@chat.social.test|-2@chat.social.test");
  // The log keeps the body's length only.
  EXPECT_EQ(tqn::test::memory_log().find("hello-private-body-7310"), std::string::npos);
  CTQNIMSession* s = Helper()->GetIMSession(L"-2@chat.social.test");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->GetMessageCount(), 1);
  EXPECT_EQ(s->messages[0]->IsNotified(), 1);
  EXPECT_EQ(s->messages[0]->IsUnread(), 1);
  EXPECT_EQ(Events("OnInvitationHandled(4,").size(), 1u);

  // An error message is neither shown nor stored.
  m.type = 2;
  EXPECT_EQ(static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(mgr_)->OnIMReceived(m), 1);
  // My own message marked outgoing comes back from the server: dropped.
  m.type = 1;
  m.from = L"-1@CHAT.social.test";
  m.outgoing = 1;
  EXPECT_EQ(static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(mgr_)->OnIMReceived(m), 0);
  EXPECT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(s->GetMessageCount(), 1);
  // Not marked: stored as incoming under its sender.
  m.outgoing = 0;
  m.conversation.Empty();
  EXPECT_EQ(static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(mgr_)->OnIMReceived(m), 0);
  ASSERT_NE(Helper()->GetIMSession(L"-1@chat.social.test"), nullptr);
  // An offline message is stored but not shown (notified 0).
  m.from = L"-2@chat.social.test";
  m.offline = 1;
  g_shown.clear();
  static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(mgr_)->OnIMReceived(m);
  EXPECT_TRUE(g_shown.empty());
  ASSERT_EQ(s->GetMessageCount(), 2);
  EXPECT_EQ(s->messages[1]->IsNotified(), 0);
  // Without an installed notice body the flag is 0.
  SetShowIMNotification(nullptr);
  m.offline = 0;
  static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(mgr_)->OnIMReceived(m);
  EXPECT_EQ(s->messages[2]->IsNotified(), 0);
}

TEST_F(SocialMgr, EverySessionOfAUserWritesIntoTheUsersSession) {
  Roster({L"-2@chat.social.test"});
  auto* sink = static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(mgr_);
  tqn_xmpp::XmppMessageData m;
  m.type = 1;
  m.to = L"-1@chat.social.test";
  m.body = L"one";
  // The client hands over the sender's full JID.
  m.from = L"-2@chat.social.test/desk";
  EXPECT_EQ(sink->OnIMReceived(m), 0);
  m.from = L"-2@CHAT.social.test/phone";
  m.body = L"two";
  EXPECT_EQ(sink->OnIMReceived(m), 0);
  CTQNIMSession* s = Helper()->GetIMSession(L"-2@chat.social.test");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetJid(), L"-2@chat.social.test");
  ASSERT_EQ(s->GetMessageCount(), 2);
  EXPECT_EQ(s->messages[0]->GetFrom(), L"-2@chat.social.test/desk");
  // Asked with a full JID, the same session; my answer joins it.
  EXPECT_EQ(Helper()->GetIMSession(L"-2@chat.social.test/desk"), s);
  EXPECT_EQ(mgr_->SendIMMessage(L"-2@chat.social.test", L"three", 1), 0);
  EXPECT_EQ(s->GetMessageCount(), 3);
  EXPECT_EQ(Helper()->GetTotalUnreadCount(), 2);
  // The notice names the user, not the session that wrote.
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0], "one|-2@chat.social.test|-2@chat.social.test");
  // My own message from another session of mine, marked outgoing: dropped.
  m.from = L"-1@chat.social.test/other";
  m.outgoing = 1;
  EXPECT_EQ(sink->OnIMReceived(m), 0);
  EXPECT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(Helper()->GetIMSession(L"-1@chat.social.test"), nullptr);
}

TEST_F(SocialMgr, SentMessagesAreStoredAsOutgoingAndRead) {
  Roster({L"-2@chat.social.test"});
  EXPECT_EQ(mgr_->SendIMMessage(L"-2@chat.social.test", L"hi", 1), 0);
  EXPECT_EQ(client_->Count("IM.Send"), 1);
  CTQNIMSession* s = Helper()->GetIMSession(L"-2@chat.social.test");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->GetMessageCount(), 1);
  EXPECT_EQ(s->messages[0]->IsUnread(), 0);
  EXPECT_EQ(s->messages[0]->GetFrom(), L"-1@chat.social.test");
  EXPECT_EQ(s->messages[0]->IsNotified(), 0);
  // Without the copy flag nothing is stored; a refused send stores nothing either.
  EXPECT_EQ(mgr_->SendIMMessage(L"-2@chat.social.test", L"x", 0), 0);
  client_->results["IM.Send"] = 3;
  EXPECT_EQ(mgr_->SendIMMessage(L"-2@chat.social.test", L"y", 1), 3);
  EXPECT_EQ(s->GetMessageCount(), 1);
  // SendIMAndStore keeps its copy (notified) whatever the send answered.
  EXPECT_FALSE(mgr_->SendIMAndStore(L"-2@chat.social.test", L"z"));
  ASSERT_EQ(s->GetMessageCount(), 2);
  EXPECT_EQ(s->messages[1]->GetBody(), L"z");
  EXPECT_EQ(s->messages[1]->IsNotified(), 1);
  client_->results.erase("IM.Send");
  EXPECT_EQ(mgr_->SendTextMessage(L"-2@chat.social.test", L"w"), 1);
  EXPECT_EQ(s->GetMessageCount(), 3);
  // Through a buddy item; a null buddy is refused.
  EXPECT_EQ(mgr_->SendIMMessageToBuddy(Helper()->GetBuddyAt(0), L"v", 1), 0);
  EXPECT_EQ(s->GetMessageCount(), 4);
  EXPECT_EQ(mgr_->SendIMMessageToBuddy(nullptr, L"v", 1), 3);
  // The chat's own session and message operations.
  EXPECT_EQ(mgr_->GetIMSession(L"-2@CHAT.social.test"), static_cast<ITQNIMSession*>(s));
  EXPECT_EQ(mgr_->CreateIMMessage(L""), nullptr);
  EXPECT_NE(mgr_->CreateIMMessage(L"-3@chat.social.test"), nullptr);
  EXPECT_EQ(mgr_->GetMyJid(), L"-1@chat.social.test");
  // The input state only while signed on.
  EXPECT_EQ(mgr_->SendInputState(L"-2@chat.social.test", 1), 0);
  client_->connectionState = 1;
  EXPECT_EQ(mgr_->SendInputState(L"-2@chat.social.test", 1), 1);
  EXPECT_EQ(client_->Count("IM.SendInputState"), 1);
}

TEST_F(SocialMgr, ContactRequestsAreAnsweredAndDropped) {
  Roster({L"-2@chat.social.test"});
  const tqn_xmpp::WText b = L"-9@chat.social.test";
  auto* sink = static_cast<tqn_xmpp::ITQNXmppBuddyListMgrSink*>(mgr_);
  sink->OnSubscriptionRequest(b, L"");
  EXPECT_EQ(Events("OnInvitationHandled(21,").size(), 1u);
  std::vector<IKVIMSubscription*> requests;
  EXPECT_EQ(mgr_->GetSubscriptionRequests(&requests), 1);
  // The client refuses: the request stays.
  client_->results["Buddy.AnswerSubscription"] = 3;
  EXPECT_EQ(mgr_->AnswerSubscription(b, 1), 0);
  EXPECT_EQ(mgr_->GetSubscriptionRequests(nullptr), 1);
  client_->results.erase("Buddy.AnswerSubscription");
  EXPECT_EQ(mgr_->AnswerSubscription(b, 1), 1);
  EXPECT_EQ(mgr_->GetSubscriptionRequests(nullptr), 0);
  EXPECT_EQ(client_->Count("Buddy.Unsubscribe"), 0);
  // A decline also cancels.
  sink->OnSubscriptionRequest(b, L"");
  EXPECT_EQ(mgr_->AnswerSubscription(b, 0), 1);
  EXPECT_EQ(client_->Count("Buddy.Unsubscribe"), 1);
  // An unsubscription drops a pending request with code 23 (and nothing without one).
  sink->OnSubscriptionRequest(b, L"");
  events_.clear();
  sink->OnUnsubscriptionRequest(b, L"");
  EXPECT_EQ(mgr_->GetSubscriptionRequests(nullptr), 0);
  EXPECT_EQ(Events("OnInvitationHandled(23,"), std::vector<std::string>{"OnInvitationHandled(23,0,null)"});
  sink->OnUnsubscriptionRequest(b, L"");
  EXPECT_EQ(Events("OnInvitationHandled(23,").size(), 1u);
  // The requests of the user interface go to the client with their arguments.
  EXPECT_EQ(mgr_->RequestSubscription(b), 1);
  EXPECT_EQ(mgr_->CancelSubscription(b), 1);
  EXPECT_EQ(mgr_->RemoveBuddy(b), 1);
  EXPECT_EQ(mgr_->UpdateBuddy(b), 1);
  EXPECT_EQ(client_->Count("Buddy.Subscribe"), 1);
  EXPECT_EQ(client_->Count("Buddy.RemoveBuddy"), 1);
  EXPECT_EQ(client_->Count("Buddy.UpdateItem"), 1);
  // A removed roster buddy loses its items; an unknown one answers 3.
  EXPECT_EQ(sink->OnFriendRemoved(L"-2@chat.social.test", 0), 0);
  EXPECT_EQ(Helper()->GetBuddyCount(), 0);
  EXPECT_EQ(sink->OnFriendRemoved(L"-2@chat.social.test", 0), 3);
  // The slots the manager does not serve answer 2.
  EXPECT_EQ(sink->OnBuddySlot15(b, L"", 0), 2);
  EXPECT_EQ(static_cast<tqn_xmpp::ITQNXmppPresenceMgrSink*>(mgr_)->OnOrvaOnlineBuddies({}), 2);
}

TEST(SocialPresenceScale, GoogleNormalisationAndTheClientsScale) {
  const int google[][2] = {{-1, 5}, {0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 0}, {5, 5}, {6, 5}};
  for (const auto& c : google) EXPECT_EQ(NormaliseGooglePresence(c[0]), c[1]) << c[0];
  const int client[][2] = {{0, 5}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {7, 5}};
  for (const auto& c : client) EXPECT_EQ(SocialPresenceOfClient(c[0]), c[1]) << c[0];
}

TEST_F(SocialMgr, PresencesChangeItemsAndWaitForTheRoster) {
  auto* sink = static_cast<tqn_xmpp::ITQNXmppPresenceMgrSink*>(mgr_);
  tqn_xmpp::XmppPresenceItem item;
  // Before the roster: queued, applied when it arrives.
  sink->OnPresenceChange(L"-2@chat.social.test", L"pc", 2, item);
  Roster({L"-2@chat.social.test"});
  Helper()->FlushPendingPresences();
  EXPECT_EQ(Helper()->GetBuddyAt(0)->GetPresence(), 2);
  events_.clear();
  sink->OnPresenceChange(L"-2@chat.social.test", L"pc", 1, item);
  EXPECT_EQ(Helper()->GetBuddyAt(0)->GetPresence(), 0);
  EXPECT_EQ(Events("OnInvitationHandled(0,").size(), 1u);
  sink->OnPresenceChange(L"-2@chat.social.test", L"pc", 0, item);
  EXPECT_EQ(Helper()->GetBuddyAt(0)->IsOnline(), 0);

  // The server answers for a buddy with no session from the bare JID: that is no resource,
  // and the buddy's first session takes the buddy's item; a second session gets one of its own.
  app_->ResetDataHelper(2);
  Roster({L"-3@chat.social.test"});
  sink->OnPresenceChange(L"-3@chat.social.test", L"", 0, item);
  sink->OnPresenceChange(L"-3@chat.social.test", L"slix", 1, item);
  ASSERT_EQ(Helper()->GetBuddyCount(), 1);
  EXPECT_EQ(Helper()->GetBuddyAt(0)->IsOnline(), 1);
  sink->OnPresenceChange(L"-3@chat.social.test", L"phone", 2, item);
  ASSERT_EQ(Helper()->GetBuddyCount(), 2);
  EXPECT_EQ(Helper()->GetBuddyAt(1)->GetPresence(), 2);
  // The bare JID's unavailable presence changes the first item and leaves its resource.
  sink->OnPresenceChange(L"-3@chat.social.test", L"", 0, item);
  EXPECT_EQ(Helper()->GetBuddyCount(), 2);
  EXPECT_EQ(Helper()->GetBuddyAt(0)->IsOnline(), 0);
  sink->OnPresenceChange(L"-3@chat.social.test", L"slix", 1, item);
  EXPECT_EQ(Helper()->GetBuddyCount(), 2);
  EXPECT_EQ(Helper()->GetBuddyAt(0)->IsOnline(), 1);
  // Under the Google login the bare JID's presence does not count as a session either.
  app_->SetPTLoginType(2);
  app_->ResetDataHelper(2);
  Roster({L"h@gmail.test"});
  sink->OnPresenceChange(L"h@gmail.test", L"a", 1, item);
  sink->OnPresenceChange(L"h@gmail.test", L"", 0, item);
  EXPECT_EQ(Helper()->GetBuddyAt(0)->GetPresence(), 0);

  // Google: the best presence over the resources, and the picture names the buddy.
  app_->SetPTLoginType(2);
  app_->ResetDataHelper(2);
  Roster({L"g@gmail.test"});
  sink->OnPresenceChange(L"g@gmail.test", L"a", 3, item);
  sink->OnPresenceChange(L"g@gmail.test", L"b", 1, item);
  EXPECT_EQ(Helper()->GetBuddyAt(0)->GetPresence(), 0);
  EXPECT_EQ(mgr_->OnBuddyAvatarReady(L"g@gmail.test", 0, L"/pics/g.jpg", L"jpg", L"Gee"), 0);
  EXPECT_EQ(Helper()->GetBuddyAt(0)->GetPicture(), L"/pics/g.jpg");
  EXPECT_EQ(Helper()->GetBuddyAt(0)->GetDisplayName(), L"Gee");
  EXPECT_EQ(mgr_->OnBuddyAvatarReady(L"x@gmail.test", 0, L"/pics/x.jpg", L"jpg", L"X"), 3);
  EXPECT_EQ(mgr_->OnBuddyAvatarReady(L"g@gmail.test", 0, L"", L"jpg", L"X"), 0);
  // A Google fetch asks the client's profile.
  EXPECT_TRUE(mgr_->FetchBuddyAvatar(static_cast<CTQNBuddyItem*>(Helper()->GetBuddyAt(0)), false, 0));
  EXPECT_EQ(client_->LastArgs("Presence.RequestProfile"), "g@gmail.test");
  EXPECT_FALSE(mgr_->FetchBuddyAvatar(nullptr, false, 0));
}

// ---- avatars under the Facebook login ----

class SocialAvatars : public SocialMgr {
 protected:
  void SetUp() override {
    SocialMgr::SetUp();
    app_->m_KVWebService = ws_.get();
  }
  void TearDown() override {
    app_->m_KVWebService = nullptr;
    SocialMgr::TearDown();
  }
  // n buddies whose pictures live under the test's folder and are never fresh.
  void Buddies(int n) {
    std::vector<std::wstring> jids;
    for (int i = 0; i < n; ++i) jids.push_back(L"-" + std::to_wstring(100 + i) + L"@chat.social.test");
    Roster(jids);
  }
  // The small-picture addresses the web service was asked to download, in order.
  std::vector<std::string> Downloads() {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      if (c.op == "DownloadFile") out.push_back(c.args);
    }
    return out;
  }
};

TEST_F(SocialAvatars, TheRoundRobinTakes50ItemsAMinute) {
  plat::clock::fake_clock clock;
  Buddies(120);
  ASSERT_EQ(Helper()->GetBuddyCount(), 120);
  // Each item's download shows its place in the path; a relative path is refused by the web
  // service after it logged the request, so no transfer starts.
  for (int i = 0; i < 120; ++i) {
    auto* item = static_cast<CTQNBuddyItem*>(Helper()->GetBuddyAt(i));
    item->smallPicAddress = L"http://127.0.0.1:9/p.jpg";
    item->vCardFile = Jvt::UTF8ToWide("rr/" + std::to_string(i) + ".jpg");
  }
  auto lastCheck = [&] {
    std::vector<std::string> d = Downloads();
    return d;
  };
  EXPECT_EQ(mgr_->CheckAvatarCache(false), 1);
  EXPECT_EQ(lastCheck().size(), 50u);
  EXPECT_EQ(mgr_->AvatarCursor(), 49);
  // Within the minute nothing more.
  clock.advance_ms(59 * 1000);
  mgr_->CheckAvatarCache(false);
  EXPECT_EQ(lastCheck().size(), 50u);
  clock.advance_ms(1000);
  mgr_->CheckAvatarCache(false);
  EXPECT_EQ(lastCheck().size(), 100u);
  EXPECT_EQ(mgr_->AvatarCursor(), 99);
  clock.advance_ms(60 * 1000);
  mgr_->CheckAvatarCache(false);
  EXPECT_EQ(lastCheck().size(), 120u);
  EXPECT_EQ(mgr_->AvatarCursor(), -1);
  // The next check starts again from item 0; a forced one ignores the minute.
  mgr_->CheckAvatarCache(true);
  EXPECT_EQ(lastCheck().size(), 170u);
  EXPECT_EQ(mgr_->AvatarCursor(), 49);
  const std::vector<std::string> all = Downloads();
  ASSERT_EQ(all.size(), 170u);
  EXPECT_NE(all[0].find("path=rr/0.jpg"), std::string::npos) << all[0];
  EXPECT_NE(all[119].find("path=rr/119.jpg"), std::string::npos) << all[119];
  EXPECT_NE(all[120].find("path=rr/0.jpg"), std::string::npos) << all[120];
  // A check a minute on resets the presence-driven counter; within the minute it stays.
  Helper()->m_avatarCounter = 30;
  clock.advance_ms(1000);
  mgr_->CheckAvatarCache(false);
  EXPECT_EQ(Helper()->m_avatarCounter, 30);
  clock.advance_ms(60 * 1000);
  mgr_->CheckAvatarCache(false);
  EXPECT_EQ(Helper()->m_avatarCounter, 0);
}

TEST_F(SocialAvatars, AFetchDownloadsTheSmallPictureOverLoopback) {
  ptapp_test::ServedFolder served("social-pics");
  ASSERT_TRUE(served.ok()) << served.Errors();
  Buddies(1);
  auto* item = static_cast<CTQNBuddyItem*>(Helper()->GetBuddyAt(0));
  item->smallPicAddress = Jvt::UTF8ToWide(served.Put("100.jpg", "jpeg-bytes"));
  const std::string local = tqn::test::tmp_path("social-avatars/100.jpg");
  std::error_code ec;
  std::filesystem::remove(local, ec);
  std::filesystem::create_directories(std::filesystem::path(local).parent_path(), ec);
  item->vCardFile = Jvt::UTF8ToWide(local);
  ASSERT_TRUE(mgr_->FetchBuddyAvatar(item, false, Jvt::CTime::GetTickCount()));
  ASSERT_EQ(mgr_->PendingAvatarDownloads().size(), 1u);
  const Jvt::CStringW requestId = mgr_->PendingAvatarDownloads().begin()->first;
  EXPECT_EQ(mgr_->PendingAvatarDownloads().begin()->second, item->jid);
  ASSERT_TRUE(tqn::test::wait_until(
      [&] {
        loop_->RunOnce(10);
        return tqn::test::read_file(local) == "jpeg-bytes";
      },
      30));
  EXPECT_EQ(mgr_->TakeAvatarDownload(requestId), item->jid);
  EXPECT_TRUE(mgr_->PendingAvatarDownloads().empty());
  // A forced fetch re-applies the picture the item has before asking again.
  events_.clear();
  ASSERT_TRUE(mgr_->FetchBuddyAvatar(item, true, Jvt::CTime::GetTickCount()));
  EXPECT_EQ(item->avatarPath, item->vCardFile);
  EXPECT_EQ(Events("OnInvitationHandled(7,").size(), 1u);
  // Without an address there is nothing to download: a failure the check logs.
  item->smallPicAddress.Empty();
  EXPECT_FALSE(mgr_->FetchBuddyAvatar(item, false, Jvt::CTime::GetTickCount()));
}

}  // namespace
