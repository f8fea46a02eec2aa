// The social chat inside the application against the test server (prosody in this program's own
// network namespace): a Facebook sign-in signs A's client on with its chat JID; the roster,
// presence and messages both ways with a slixmpp peer B; a message to an unknown user; a
// stranger's subscription requests accepted, declined and withdrawn; then the server stops and
// the connection loss moves the chat state and the reconnect policy. Waits are bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/xmpp/IMNotification.h"
#include "kestrinptappmodule/xmpp/KVPTDataHelper.h"
#include "kestrinptappmodule/xmpp/TQNIMItems.h"
#include "kestrinptappmodule/xmpp/TQNPTXmppMgr.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/testing.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace {

using ptapp_test::W;

class RealChatFactory : public ptapp_test::RecordingFactory {
 public:
  CKVPTDataHelper* CreateDataHelper() override {
    ++helpers;
    return new CKVPTDataHelper();
  }
  CTQNPTXmppMgr* CreateXmppMgr() override { return new CTQNPTXmppMgr(); }
  int helpers = 0;
};

int g_notices = 0;
int32_t CountNotice(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) {
  ++g_notices;
  return 1;
}

std::string Jid(const std::string& user) { return user + "@" + xenlink_test::kDomain; }

// The user interface's sink that also keeps each input-state notice (object event 5) as
// "peer[sessions]state".
class InputStateSink : public ptapp_test::RecordingSink {
 public:
  void OnInvitationHandled(int event, int zero, const InvitationEventInfo* record) override {
    if (event == 5 && record != nullptr) {
      const auto* n = reinterpret_cast<const tqn_xmpp::IMManagerNotice_s*>(record);
      std::string sessions;
      for (const tqn_xmpp::WText& s : n->list) sessions += (sessions.empty() ? "" : ",") + W(s);
      states.push_back(W(n->text) + "[" + sessions + "]" + std::to_string(n->value));
    }
    RecordingSink::OnInvitationHandled(event, zero, record);
  }
  std::vector<std::string> states;
};

// A hang guard for a wait that includes a slixmpp peer's start (its imports alone take seconds
// on a loaded machine), not a timing rule.
constexpr int kPeerStart = 120;

class SocialChatServer : public xenlink_test::server_suite {
 protected:
  void SetUp() override {
    server_suite::SetUp();
    if (HasFatalFailure()) return;
    outside::jvt::testing::drop_thread_loop();
    loop_ = std::make_unique<Jvt::MessageLoop>();
    KVPTAppDoubleAnswersForTesting() = KVPTAppDoubleAnswers();
    if (Jvt::IOrvaAccountManager* accounts = Jvt::GetOrvaAccountManager()) {
      accounts->SetActiveAccount(102, L"");
    }
    app_ = std::make_unique<ptapp_test::TestApp>(&factory_);
    sink_.out = &events_;
    app_->m_pKVPTAppSink = &sink_;
    mgr_ = app_->GetXmppMgr();
    ASSERT_NE(mgr_, nullptr);
    ASSERT_NE(mgr_->GetClient(), nullptr);
    mgr_->SetServer(L"127.0.0.1", xenlink_test::kTlsPort, server_->ca_file);
    g_notices = 0;
    SetShowIMNotification(&CountNotice);
  }
  void TearDown() override {
    SetShowIMNotification(nullptr);
    if (Jvt::IOrvaAccountManager* accounts = Jvt::GetOrvaAccountManager()) {
      accounts->SetActiveAccount(102, L"");
    }
    app_.reset();
    loop_.reset();
    outside::jvt::testing::drop_thread_loop();
  }

  // Both users have each other in their rosters, subscribed both ways (the server's stored
  // rosters, written before either signs on).
  static void WriteRosters(const std::string& a, const std::string& b) {
    const std::string dir = tqn::test::tmp_path("prosody/data/example%2etest/roster/");
    auto one = [&](const std::string& user, const std::string& other) {
      tqn::test::write_file(dir + user + ".dat",
                            "return {\n  [false] = { [\"version\"] = 1; };\n  [\"" + Jid(other) +
                                "\"] = { [\"subscription\"] = \"both\"; [\"groups\"] = {}; };\n};\n");
    };
    one(a, b);
    one(b, a);
  }
  // A's Facebook sign-in as the application signs the chat on after it.
  void SignInWithFacebook(const std::string& user, const std::string& token, int loginType = 0) {
    Jvt::UserAccountRecord account;
    account.loginType = 0;
    account.facebookId = Jvt::UTF8ToWide(Jid(user));
    account.facebookToken = Jvt::UTF8ToWide(token);
    ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(account, 1));
    app_->SetPTLoginType(loginType);
    app_->SignSocialChatOn();
  }
  // Idle ticks (which tick the client) until cond holds; bounded.
  bool Pump(const std::function<bool()>& cond, int seconds = 30) {
    return tqn::test::wait_until(
        [&] {
          mgr_->OnIdle();
          loop_->RunOnce(5);
          return cond();
        },
        seconds);
  }
  bool Seen(const std::string& e) const {
    return std::find(events_.begin(), events_.end(), e) != events_.end();
  }
  size_t CountOf(const std::string& e) const {
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), e));
  }
  CKVPTDataHelper* Helper() { return app_->GetDataHelper(); }
  bool SignedOn() {
    return Pump([&] { return Seen("OnAppEvent(8,0)") && Seen("OnAppEvent(10,0)"); });
  }

  std::unique_ptr<Jvt::MessageLoop> loop_;
  RealChatFactory factory_;
  std::unique_ptr<ptapp_test::TestApp> app_;
  InputStateSink sink_;
  std::vector<std::string> events_;
  CTQNPTXmppMgr* mgr_ = nullptr;
};

TEST_F(SocialChatServer, ALostServerMovesTheStateAndThePolicy) {
  server_->set_token("sc", "tok-sc");
  SignInWithFacebook("sc", "tok-sc");
  ASSERT_TRUE(SignedOn()) << server_->log_tail();
  app_->SetIMState(7);
  const int helpers = factory_.helpers;
  events_.clear();
  server_->stop();
  const bool lost = Pump([&] { return Seen("OnAppEvent(8,1)"); }, 60);
  started_ = server_->start();
  ASSERT_TRUE(lost);
  EXPECT_EQ(app_->GetIMState(), 5);
  EXPECT_EQ(factory_.helpers, helpers + 1);
  EXPECT_EQ(mgr_->IsNetworkDisconnected(), 1);
  EXPECT_EQ(mgr_->IsRosterReady(), 0);
  EXPECT_EQ(mgr_->GetReconnectPolicy()->m_isConnectFailed, 1);
  ASSERT_TRUE(started_) << server_->log_tail();
  // The policy's first wait passes: the user interface is asked to reconnect, and signing on
  // again works.
  ASSERT_TRUE(Pump([&] { return Seen("OnAppEvent(21,0)"); }, 30));
  events_.clear();
  SignInWithFacebook("sc", "tok-sc");
  ASSERT_TRUE(SignedOn()) << server_->log_tail();
  EXPECT_EQ(mgr_->IsNetworkDisconnected(), 0);
  EXPECT_EQ(mgr_->GetReconnectPolicy()->m_interval, 0);
}

TEST_F(SocialChatServer, SignOnRosterPresenceAndMessagesBothWays) {
  server_->set_token("sa", "tok-sa");
  server_->set_token("sb", "tok-sb");
  WriteRosters("sa", "sb");

  // A type-1 sign-in signs nothing on; the Facebook one does, with the chat JID.
  SignInWithFacebook("sa", "tok-sa", 1);
  EXPECT_EQ(mgr_->IsSigningOn(), 0);
  app_->SetIMState(5);
  SignInWithFacebook("sa", "tok-sa");
  EXPECT_EQ(mgr_->IsSigningOn(), 1);
  ASSERT_TRUE(SignedOn()) << server_->log_tail();
  EXPECT_EQ(app_->GetIMState(), 7);
  EXPECT_EQ(mgr_->IsRosterReady(), 1);
  EXPECT_NE(mgr_->GetSignOnState(), 0);
  ASSERT_EQ(Helper()->GetBuddyCount(), 1);
  ITQNBuddyItem* b = Helper()->GetBuddyAt(0);
  EXPECT_EQ(W(b->GetJID()), Jid("sb"));
  EXPECT_EQ(b->IsSubscribed(), 1);
  EXPECT_EQ(W(mgr_->GetMyJid()), Jid("sa"));

  // B signs on (its presence reaches A's item) and writes; A answers.
  const std::string out = tqn::test::tmp_path("social-slix.txt");
  tqn::test::peer_t slix(XENLINK_PYTHON,
                         {XENLINK_SLIX_PEER, "plain", Jid("sb"), "tok-sb", "127.0.0.1",
                          std::to_string(xenlink_test::kTlsPort), server_->ca_file, Jid("sa")},
                         out, out + ".err");
  ASSERT_TRUE(slix.started());
  ASSERT_TRUE(Pump([&] { return Helper()->GetBuddyCount() == 1 && Helper()->GetBuddyAt(0)->IsOnline() == 1; },
                   kPeerStart))
      << tqn::test::read_file(out + ".err");
  EXPECT_GE(CountOf("OnInvitationHandled(0,0,p)"), 1u);
  ASSERT_TRUE(Pump([&] { return Helper()->GetIMSession(Jvt::UTF8ToWide(Jid("sb"))) != nullptr; }));
  CTQNIMSession* s = Helper()->GetIMSession(Jvt::UTF8ToWide(Jid("sb")));
  ASSERT_EQ(s->GetMessageCount(), 1);
  EXPECT_EQ(s->messages[0]->GetBody(), L"hello from slix");
  EXPECT_EQ(s->messages[0]->IsNotified(), 1);
  EXPECT_EQ(g_notices, 1);
  EXPECT_EQ(CountOf("OnInvitationHandled(4,0,p)"), 1u);

  EXPECT_EQ(mgr_->SendIMMessage(Jvt::UTF8ToWide(Jid("sb")), L"reply from A", 1), 0);
  ASSERT_TRUE(Pump([&] { return !slix.running(); }, 60));
  EXPECT_NE(tqn::test::read_file(out).find("GOT reply from A"), std::string::npos)
      << tqn::test::read_file(out);
  ASSERT_EQ(s->GetMessageCount(), 2);
  EXPECT_EQ(s->messages[1]->IsUnread(), 0);
  EXPECT_EQ(W(s->messages[1]->GetFrom()), Jid("sa"));
  // B went away.
  EXPECT_TRUE(Pump([&] { return Helper()->GetBuddyAt(0)->IsOnline() == 0; }));

  // A message to a user the server does not know comes back as an error: neither shown nor
  // stored.
  const char kFiltered[] = "[CTQNPTXmppMgr::OnIMReceived] filter error IM msg";
  const int filtered = tqn::test::count_in_log(kFiltered);
  EXPECT_EQ(mgr_->SendIMMessage(Jvt::UTF8ToWide(Jid("nobody")), L"anyone?", 0), 0);
  EXPECT_TRUE(Pump([&] { return tqn::test::count_in_log(kFiltered) > filtered; }));
  EXPECT_EQ(Helper()->GetIMSession(Jvt::UTF8ToWide(Jid("nobody"))), nullptr);
  EXPECT_EQ(g_notices, 1);
}

// B types to A, pauses and writes: each of B's chat states reaches the user interface as the
// input-state event with its notice (B, the session that typed, the state), then the text.
TEST_F(SocialChatServer, APeersInputStatesReachTheUserInterface) {
  server_->set_token("sc", "tok-sc");
  server_->set_token("sd", "tok-sd");
  WriteRosters("sc", "sd");
  SignInWithFacebook("sc", "tok-sc");
  ASSERT_TRUE(SignedOn()) << server_->log_tail();
  const std::string out = tqn::test::tmp_path("social-typing.txt");
  tqn::test::peer_t slix(XENLINK_PYTHON,
                         {XENLINK_SLIX_PEER, "typing", Jid("sd") + "/desk", "tok-sd", "127.0.0.1",
                          std::to_string(xenlink_test::kTlsPort), server_->ca_file, Jid("sc"), "composing,paused"},
                         out, out + ".err");
  ASSERT_TRUE(slix.started());
  ASSERT_TRUE(Pump([&] { return Helper()->GetIMSession(Jvt::UTF8ToWide(Jid("sd"))) != nullptr; }, kPeerStart))
      << tqn::test::read_file(out) << tqn::test::read_file(out + ".err") << server_->log_tail();
  EXPECT_EQ(Helper()->GetIMSession(Jvt::UTF8ToWide(Jid("sd")))->messages[0]->GetBody(), L"typed");
  const std::string from = Jid("sd") + "[" + Jid("sd") + "/desk]";
  EXPECT_EQ(sink_.states, (std::vector<std::string>{from + "1", from + "2"}));
  EXPECT_TRUE(Pump([&] { return !slix.running(); }, 60));
}

// A's account renames B in its roster from another device: the server's push reaches A's chat
// as a rename, and B's item takes the new friendly name (the user interface is told).
TEST_F(SocialChatServer, ARosterRenameFromAnotherDeviceGivesTheBuddyItsFriendlyName) {
  server_->set_token("sg", "tok-sg");
  server_->set_token("sh", "tok-sh");
  WriteRosters("sg", "sh");
  SignInWithFacebook("sg", "tok-sg");
  ASSERT_TRUE(SignedOn()) << server_->log_tail();
  ASSERT_EQ(Helper()->GetBuddyCount(), 1);
  EXPECT_TRUE(Helper()->GetBuddyAt(0)->GetFriendlyName().IsEmpty());

  const std::string name = "Bee \xc3\xa9 Renamed";
  std::string hex;
  for (unsigned char c : name) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  const std::string out = tqn::test::tmp_path("social-rename.txt");
  tqn::test::peer_t slix(XENLINK_PYTHON,
                         {XENLINK_SLIX_PEER, "rename", Jid("sg"), "tok-sg", "127.0.0.1",
                          std::to_string(xenlink_test::kTlsPort), server_->ca_file, Jid("sh"), hex},
                         out, out + ".err");
  ASSERT_TRUE(slix.started());
  ASSERT_TRUE(Pump([&] { return Helper()->GetBuddyAt(0)->GetFriendlyName() == Jvt::UTF8ToWide(name); },
                   kPeerStart))
      << tqn::test::read_file(out) << tqn::test::read_file(out + ".err") << server_->log_tail();
  EXPECT_EQ(W(Helper()->GetBuddyAt(0)->GetJID()), Jid("sh"));
  EXPECT_TRUE(Pump([&] { return !slix.running(); }, 60));
  EXPECT_NE(tqn::test::read_file(out).find("RENAMED\nDONE"), std::string::npos) << tqn::test::read_file(out);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Under the Google login a buddy's picture comes from its vCard: a buddy added to A's roster
// (from A's other device) is asked for its profile, and the picture the answer carries reaches
// the buddy's item as a file, with the card's name as the item's name.
TEST_F(SocialChatServer, AGoogleBuddysVCardPictureBecomesItsAvatar) {
  server_->set_token("si", "tok-si");
  server_->set_token("sj", "tok-sj");
  const std::string png("\x89PNG\r\n\x1a\n-picture-of-jay-\x00\x01\x02", 27);
  auto run = [&](const std::vector<std::string>& args, const std::string& file) {
    std::vector<std::string> argv{XENLINK_SLIX_PEER};
    argv.insert(argv.end(), args.begin(), args.end());
    tqn::test::peer_t slix(XENLINK_PYTHON, argv, file, file + ".err");
    EXPECT_TRUE(slix.started());
    EXPECT_TRUE(tqn::test::wait_until([&] { return !slix.running(); }, kPeerStart));
    return tqn::test::read_file(file) + tqn::test::read_file(file + ".err");
  };
  const std::string port = std::to_string(xenlink_test::kTlsPort);
  const std::string stored = run({"vcardphoto", Jid("sj"), "tok-sj", "127.0.0.1", port, server_->ca_file,
                                  Hex("Jay Jot"), Hex(png)},
                                 tqn::test::tmp_path("social-vcardphoto.txt"));
  ASSERT_NE(stored.find("STORED\nDONE"), std::string::npos) << stored;

  Jvt::UserAccountRecord account;
  account.loginType = 2;
  account.profile.snsEmail = Jvt::UTF8ToWide(Jid("si"));
  account.googleAccessToken = L"tok-si";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(account, 1));
  app_->SetPTLoginType(2);
  app_->SignSocialChatOn();
  ASSERT_TRUE(SignedOn()) << server_->log_tail();
  ASSERT_EQ(Helper()->GetBuddyCount(), 0);

  const std::string renamed = run({"rename", Jid("si"), "tok-si", "127.0.0.1", port, server_->ca_file, Jid("sj"),
                                   Hex("jay")},
                                  tqn::test::tmp_path("social-addbuddy.txt"));
  ASSERT_NE(renamed.find("RENAMED\nDONE"), std::string::npos) << renamed;
  CTQNBuddyItem* item = nullptr;
  ASSERT_TRUE(Pump([&] {
    item = Helper()->GetBuddyCount() == 1 ? dynamic_cast<CTQNBuddyItem*>(Helper()->GetBuddyAt(0)) : nullptr;
    return item != nullptr && !item->avatarPath.IsEmpty();
  })) << server_->log_tail();
  EXPECT_EQ(W(item->GetJID()), Jid("sj"));
  const std::string path = W(item->avatarPath);
  EXPECT_EQ(tqn::test::read_file(path), png);
  EXPECT_EQ(path.substr(path.size() - 4), ".png");
  EXPECT_EQ(item->screenName, L"Jay Jot");
}

// The answer to my own profile request carries my picture and name: the application keeps
// them as the signed-in account's picture and screen name and tells the user interface.
TEST_F(SocialChatServer, MyOwnProfileAnswerGivesMyPictureAndName) {
  server_->set_token("sk", "tok-sk");
  const std::string png("\x89PNG\r\n\x1a\n-picture-of-kay-", 24);
  const std::string out = tqn::test::tmp_path("social-myvcard.txt");
  {
    tqn::test::peer_t slix(XENLINK_PYTHON,
                           {XENLINK_SLIX_PEER, "vcardphoto", Jid("sk"), "tok-sk", "127.0.0.1",
                            std::to_string(xenlink_test::kTlsPort), server_->ca_file, Hex("Kay Kite"), Hex(png)},
                           out, out + ".err");
    ASSERT_TRUE(slix.started());
    ASSERT_TRUE(tqn::test::wait_until([&] { return !slix.running(); }, kPeerStart));
  }
  ASSERT_NE(tqn::test::read_file(out).find("STORED\nDONE"), std::string::npos)
      << tqn::test::read_file(out) << tqn::test::read_file(out + ".err");
  SignInWithFacebook("sk", "tok-sk");
  ASSERT_TRUE(SignedOn()) << server_->log_tail();
  events_.clear();
  tqn_xmpp::ITQNXmppPresenceMgr* presence = mgr_->GetClient()->GetPresenceMgr();
  ASSERT_NE(presence, nullptr);
  ASSERT_EQ(presence->RequestProfile(Jvt::UTF8ToWide(Jid("sk"))), 0);
  ASSERT_TRUE(Pump([&] { return Seen("OnAppEvent(9,0)") && Seen("OnAppEvent(12,0)"); })) << server_->log_tail();
  Jvt::UserAccountRecord active;
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->ReadActiveAccount(&active));
  EXPECT_EQ(active.screenName, L"Kay Kite");
  EXPECT_EQ(tqn::test::read_file(W(active.vcardPath)), png);
}

// A user not in A's roster asks for A's presence three times: A accepts (the asker sees
// "subscribed"), A declines (it sees "unsubscribed"), and the asker withdraws before A answers.
TEST_F(SocialChatServer, SubscriptionRequestsAreAcceptedDeclinedAndWithdrawn) {
  server_->set_token("se", "tok-se");
  server_->set_token("sf", "tok-sf");
  SignInWithFacebook("se", "tok-se");
  ASSERT_TRUE(SignedOn()) << server_->log_tail();
  const Jvt::CStringW asker = Jvt::UTF8ToWide(Jid("sf"));
  auto peer = [&](const std::string& send, const std::string& wait, const std::string& out) {
    return std::make_unique<tqn::test::peer_t>(
        XENLINK_PYTHON,
        std::vector<std::string>{XENLINK_SLIX_PEER, "presence", Jid("sf"), "tok-sf", "127.0.0.1",
                                 std::to_string(xenlink_test::kTlsPort), server_->ca_file, Jid("se"),
                                 send, wait},
        out, out + ".err");
  };
  auto requests = [&] { return mgr_->GetSubscriptionRequests(nullptr); };
  auto finished = [&](tqn::test::peer_t& slix, const std::string& out, const std::string& last) {
    EXPECT_TRUE(Pump([&] { return !slix.running(); }, 60));
    const std::string got = tqn::test::read_file(out);
    EXPECT_NE(got.find(last + "\nDONE"), std::string::npos) << got << tqn::test::read_file(out + ".err");
  };

  const std::string out1 = tqn::test::tmp_path("social-sub-accept.txt");
  auto slix = peer("subscribe", "subscribed", out1);
  ASSERT_TRUE(slix->started());
  ASSERT_TRUE(Pump([&] { return requests() == 1; }, kPeerStart)) << tqn::test::read_file(out1 + ".err");
  EXPECT_EQ(CountOf("OnInvitationHandled(21,0,p)"), 1u);
  std::vector<IKVIMSubscription*> list;
  ASSERT_EQ(mgr_->GetSubscriptionRequests(&list), 1);
  EXPECT_EQ(W(list[0]->GetJid()), Jid("sf"));
  EXPECT_EQ(mgr_->AnswerSubscription(asker, 1), 1);
  EXPECT_EQ(requests(), 0);
  finished(*slix, out1, "GOT subscribed");

  // The asker withdraws what it has and asks again; a decline also cancels the request.
  events_.clear();
  const std::string out2 = tqn::test::tmp_path("social-sub-decline.txt");
  slix = peer("unsubscribe,subscribe", "unsubscribed", out2);
  ASSERT_TRUE(Pump([&] { return requests() == 1; }, kPeerStart)) << tqn::test::read_file(out2 + ".err");
  EXPECT_EQ(CountOf("OnInvitationHandled(21,0,p)"), 1u);
  EXPECT_EQ(mgr_->AnswerSubscription(asker, 0), 1);
  EXPECT_EQ(requests(), 0);
  finished(*slix, out2, "GOT unsubscribed");

  // Asked and withdrawn before A answers: the request is dropped (code 23).
  events_.clear();
  const std::string out3 = tqn::test::tmp_path("social-sub-withdrawn.txt");
  slix = peer("subscribe,unsubscribe", "-", out3);
  ASSERT_TRUE(Pump([&] { return Seen("OnInvitationHandled(23,0,null)"); }, kPeerStart))
      << tqn::test::read_file(out3 + ".err");
  EXPECT_EQ(CountOf("OnInvitationHandled(21,0,p)"), 1u);
  EXPECT_EQ(requests(), 0);
  finished(*slix, out3, "SENT subscribe,unsubscribe");
}

}  // namespace
