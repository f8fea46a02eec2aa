// The social chat inside the application against the test server (prosody in this program's own
// network namespace): a Facebook sign-in signs A's client on with its chat JID; then the server
// stops and the connection loss moves the chat state and the reconnect policy. Waits are bounded.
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
  ptapp_test::RecordingSink sink_;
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

}  // namespace
