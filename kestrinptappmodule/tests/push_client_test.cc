// The push client against a push server on loopback (wss, the test CA as the trusted root), in
// the test program's own network namespace; the fake clock drives the sign-on times and the
// back-off.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/qpns/QpnsFrames.h"
#include "kestrinptappmodule/qpns/QpnsHelper.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "kestrinptappmodule/qpns/testing/QpnsTestServer.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "util/json/json_parse.h"

namespace {

using ns_qpns::QpnsMgrImpl;
using ns_qpns::QpnsWrapper;

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  tqn::json::parse(text, &v);
  return v;
}

// The application object's side: identity and the web service.
class Helper final : public ns_qpns::IQpnsHelper {
 public:
  explicit Helper(KV_webservice::IKVWebServiceAPI* ws) : ws_(ws) {}
  Jvt::CStringW QpnsText0() override { return jid; }
  Jvt::CStringW QpnsText1() override { return token; }
  Jvt::CStringW QpnsEmptyText() override { return L"OrvaChat_pc"; }
  KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() override { return ws_; }
  Jvt::CStringW QpnsNotifyURL() override { return url; }
  Jvt::CStringW QpnsAccountOp41() override { return L"u1@example.test"; }
  Jvt::CStringW jid = L"u1@chat.example.test";
  Jvt::CStringW token = L"secret-push-token-42";
  Jvt::CStringW url;

 private:
  KV_webservice::IKVWebServiceAPI* ws_;
};

// Records what reaches a callback; a push checks that its acknowledgement left before.
class Callback final : public ns_qpns::QpnsCallBack {
 public:
  explicit Callback(outside::websvc::WebService* ws) : ws_(ws) {}
  void OnStatus(int32_t type, int32_t result) override {
    events.push_back("status " + std::to_string(type) + " " + std::to_string(result));
  }
  void OnPushData(uint64_t category, const Jvt::CStringW& text) override {
    const std::string t(Jvt::WideToUTF8(text.view()).view());
    const Json::Value v = ParseJson(t);
    const std::string ack = "{\"id\":\"" + v["id"].asString() + "\",\"type\":\"push-ack\"}\n";
    const auto calls = ws_->script().Calls();
    ackFirst = ackFirst && !calls.empty() && calls.back().op == "SendWebSocket" &&
               calls.back().args.find("<" + std::to_string(ack.size()) + " bytes>") !=
                   std::string::npos;
    pushes.push_back(std::to_string(category) + " " + t);
  }
  void OnSubResult(const Jvt::CStringW& id, int32_t result) override {
    events.push_back("sub " + std::string(Jvt::WideToUTF8(id.view()).view()) + " " +
                     std::to_string(result));
  }
  std::vector<std::string> events, pushes;
  bool ackFirst = true;

 private:
  outside::websvc::WebService* ws_;
};

int64_t RealNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class PushClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    ASSERT_TRUE(server_.Start(PARLANE_PYTHON, PARLANE_QPNS_SERVER)) << server_.Output();
    helper_.url = Jvt::UTF8ToWide(server_.Url());
    loop_ = Jvt::MessageLoop::current();
    mgr_ = std::make_unique<QpnsMgrImpl>();
    mgr_->Attach(&helper_);
  }
  void TearDown() override {
    mgr_.reset();
    server_.Stop();
    QpnsWrapper::SetRandomForTesting({});
  }

  bool Pump(const std::function<bool()>& cond) {
    return tqn::test::wait_until([&] {
      loop_->RunOnce(10);
      return cond();
    });
  }
  std::vector<std::string> Lines(const std::string& word) const { return server_.Lines(word); }
  std::vector<std::string> Received() const { return server_.Received(); }
  size_t Opened() const { return Lines("OPEN").size(); }
  void Command(const std::string& json) {
    ASSERT_TRUE(server_.WriteCommand(json));
    const size_t want = ++commands_;
    ASSERT_TRUE(Pump([&] { return Lines("DONE").size() >= want; })) << json;
  }
  void Send(const std::string& frame) {
    Json::Value cmd;
    cmd["send"] = frame;
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    Command(Json::writeString(b, cmd));
  }
  // Signs on and waits for the login-ack.
  void SignOn() {
    ASSERT_EQ(mgr_->DoSignOn(), 1);
    ASSERT_TRUE(Pump([&] { return mgr_->GetStatus() == 1; })) << server_.Output();
  }
  size_t Sends() {
    size_t n = 0;
    for (const auto& c : ws_.script().Calls()) n += c.op == "SendWebSocket" ? 1 : 0;
    return n;
  }

  plat::clock::fake_clock clock_{1000, RealNowUs()};
  outside::websvc::WebService ws_;
  Helper helper_{&ws_};
  std::unique_ptr<QpnsMgrImpl> mgr_;
  ns_qpns::testing::QpnsTestServer server_;
  size_t commands_ = 0;
  Jvt::MessageLoop* loop_ = nullptr;
};

TEST_F(PushClient, LoginAckGivesLoginedAndTheStatusReachesCallbacks) {
  Callback cb(&ws_);
  mgr_->RegisterCallBack(16, &cb);
  Jvt::CStringW id = L"x";
  EXPECT_EQ(mgr_->SubTopic({L"early"}, 1, &id), 0);  // not logined yet
  EXPECT_TRUE(id.IsEmpty());
  SignOn();
  EXPECT_EQ(cb.events, (std::vector<std::string>{"status 1 0"}));
  const auto frames = Received();
  ASSERT_EQ(frames.size(), 1u);
  const Json::Value login = ParseJson(frames[0]);
  EXPECT_EQ(login["type"].asString(), "login");
  EXPECT_FALSE(login.isMember("subs"));
  EXPECT_EQ(login["user"].asString(), "u1@chat.example.test");
  EXPECT_EQ(login["resource"].asString(), "OrvaChat_pc");
  EXPECT_EQ(login["mail"].asString(), "u1@example.test");
  EXPECT_EQ(login["token"].asString(), "secret-push-token-42");
  EXPECT_TRUE(mgr_->GetSubscribedTopics().empty());
}

TEST_F(PushClient, SubscriptionsSortFilterAndRollBack) {
  Callback cb(&ws_);
  mgr_->RegisterCallBack(1, &cb);
  SignOn();
  Jvt::CStringW id;
  ASSERT_EQ(mgr_->SubTopic({L"b", L"a", L"", L"a"}, 1, &id), 1);
  ASSERT_FALSE(id.IsEmpty());
  ASSERT_TRUE(Pump([&] { return mgr_->GetPendingCount() == 0; }));
  const Json::Value sub = ParseJson(Received().back());
  EXPECT_EQ(sub["type"].asString(), "sub");
  EXPECT_EQ(sub["topics"].size(), 2u);
  EXPECT_EQ(sub["topics"][0].asString(), "a");
  EXPECT_EQ(sub["topics"][1].asString(), "b");
  EXPECT_EQ(mgr_->GetSubscribedTopics(), (ns_qpns::QpnsTopicSet{L"a", L"b"}));

  // Only known topics: true, no id, nothing sent.
  const size_t sends = Sends();
  Jvt::CStringW none = L"x";
  EXPECT_EQ(mgr_->SubTopic({L"a", L"b"}, 1, &none), 1);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(Sends(), sends);
  EXPECT_EQ(mgr_->GetPendingCount(), 0u);

  // A failed sub-ack rolls its topics back, once; the other topics stay.
  Command(R"({"sub_result": 3})");
  ASSERT_EQ(mgr_->SubTopic({L"c"}, 1, &id), 1);
  EXPECT_EQ(mgr_->GetSubscribedTopics().count(L"c"), 1u);  // at once
  ASSERT_TRUE(Pump([&] { return mgr_->GetPendingCount() == 0; }));
  EXPECT_EQ(mgr_->GetSubscribedTopics(), (ns_qpns::QpnsTopicSet{L"a", L"b"}));
  // A failed unsub-ack adds its topic again.
  ASSERT_EQ(mgr_->SubTopic({L"a"}, 0, &id), 1);
  EXPECT_EQ(mgr_->GetSubscribedTopics().count(L"a"), 0u);
  ASSERT_TRUE(Pump([&] { return mgr_->GetPendingCount() == 0; }));
  EXPECT_EQ(mgr_->GetSubscribedTopics(), (ns_qpns::QpnsTopicSet{L"a", L"b"}));
  // The same id again (and an unknown one) only reaches the callbacks.
  const std::string again = std::string(Jvt::WideToUTF8(id.view()).view());
  const size_t events = cb.events.size();
  Send(R"({"type":"unsub-ack","id":")" + again + R"(","result":1})");
  Send(R"({"type":"sub-ack","id":"unknown","result":0})");
  ASSERT_TRUE(Pump([&] { return cb.events.size() == events + 2; }));
  EXPECT_EQ(cb.events.back(), "sub unknown 0");
  EXPECT_EQ(mgr_->GetSubscribedTopics(), (ns_qpns::QpnsTopicSet{L"a", L"b"}));
}

TEST_F(PushClient, PushesAreAcknowledgedFirstAndReachTheirCategories) {
  Callback c16(&ws_), c1(&ws_);
  mgr_->RegisterCallBack(16, &c16);
  mgr_->RegisterCallBack(1, &c1);
  SignOn();
  Send(R"({"type":"push","id":"p16","category":16,"body":{"k":"v"}})");
  ASSERT_TRUE(Pump([&] { return c16.pushes.size() == 1; }));
  EXPECT_TRUE(c16.ackFirst);
  EXPECT_EQ(c16.pushes[0],
            "16 {\"body\":{\"k\":\"v\"},\"category\":16,\"id\":\"p16\",\"type\":\"push\"}\n");
  ASSERT_TRUE(Pump([&] { return Received().size() == 2; }));
  EXPECT_EQ(Received()[1], "{\"id\":\"p16\",\"type\":\"push-ack\"}\n");

  Send(R"({"type":"push","id":"p17","category":17})");
  ASSERT_TRUE(Pump([&] { return c1.pushes.size() == 1 && c16.pushes.size() == 2; }));
  EXPECT_TRUE(c1.ackFirst);
  // Category 2, -1 and 1.5 reach nobody and are still acknowledged.
  Send(R"({"type":"push","id":"p2","category":2})");
  Send(R"({"type":"push","id":"pm","category":-1})");
  Send(R"({"type":"push","category":1.5})");
  ASSERT_TRUE(Pump([&] { return Received().size() == 6; }));
  EXPECT_EQ(Received()[3], "{\"id\":\"p2\",\"type\":\"push-ack\"}\n");
  EXPECT_EQ(Received()[5], "{\"id\":\"\",\"type\":\"push-ack\"}\n");
  EXPECT_EQ(c1.pushes.size(), 1u);
  EXPECT_EQ(c16.pushes.size(), 2u);

  // An array or text that is no JSON sends nothing.
  const size_t sends = Sends();
  Send("[1,2]");
  Send("no json");
  Send(R"({"type":"pub-ack","id":"q","result":0})");
  Send(R"({"type":"push","id":"last","category":16})");
  ASSERT_TRUE(Pump([&] { return c16.pushes.size() == 3; }));
  EXPECT_EQ(Sends(), sends + 1);
}

TEST_F(PushClient, RefusedLoginsReconnectAfterTheBackOff) {
  QpnsWrapper::SetRandomForTesting([] { return 0; });
  Callback cb(&ws_);
  mgr_->RegisterCallBack(16, &cb);
  Command(R"({"login_result": 1})");
  ASSERT_EQ(mgr_->DoSignOn(), 1);
  ASSERT_TRUE(Pump([&] { return cb.events.size() == 1; }));
  EXPECT_EQ(cb.events[0], "status 1 1");
  EXPECT_EQ(mgr_->GetConnection()->GetState(), ns_qpns::kQpnsLoginFailed);
  // A login-ack without a result counts as a failure too.
  Command(R"({"login_result": null})");
  mgr_->OnIdle();  // retry 0: a delay of 0 with the seam's draw
  ASSERT_TRUE(Pump([&] { return cb.events.size() == 2; })) << server_.Output();
  EXPECT_EQ(cb.events[1], "status 1 -1");
  EXPECT_EQ(Opened(), 2u);
  // Retry 1 waits at least 5 s.
  clock_.advance_ms(4000);
  mgr_->OnIdle();
  EXPECT_EQ(mgr_->GetConnection()->GetState(), ns_qpns::kQpnsLoginFailed);
  Command(R"({"login_result": 0})");
  clock_.advance_ms(1000);
  mgr_->OnIdle();
  ASSERT_TRUE(Pump([&] { return mgr_->GetStatus() == 1; }));
  EXPECT_EQ(Opened(), 3u);
  EXPECT_EQ(mgr_->GetConnection()->GetRetryCount(), 0u);
}

TEST_F(PushClient, ReconnectCarriesEverySubscribedTopic) {
  QpnsWrapper::SetRandomForTesting([] { return 0; });
  Callback cb(&ws_);
  mgr_->RegisterCallBack(16, &cb);
  SignOn();
  Jvt::CStringW id;
  ASSERT_EQ(mgr_->SubTopic({L"zeta", L"alpha"}, 1, &id), 1);
  ASSERT_TRUE(Pump([&] { return mgr_->GetPendingCount() == 0; }));
  Command(R"({"close": 4000})");
  ASSERT_TRUE(Pump([&] { return mgr_->GetStatus() == 3 || mgr_->GetConnection()->GetState() == 8; }));
  EXPECT_EQ(cb.events.back(), "status 2 4000");
  mgr_->OnIdle();
  ASSERT_TRUE(Pump([&] { return mgr_->GetStatus() == 1; }));
  const std::string login = Received().back();
  EXPECT_NE(login.find("\"resource\":\"OrvaChat_pc\",\"subs\":[\"alpha\",\"zeta\"],\"token\""),
            std::string::npos)
      << login;
}

TEST_F(PushClient, RateLimitedConnectWaitsLongerOnce) {
  QpnsWrapper::SetRandomForTesting([] { return 0; });
  Command(R"({"refuse": 1})");
  ASSERT_EQ(mgr_->DoSignOn(), 1);
  ASSERT_TRUE(Pump([&] { return mgr_->GetConnection()->GetState() == ns_qpns::kQpnsConnectFailed; }));
  EXPECT_EQ(mgr_->GetConnection()->IsRateLimited(), 1);
  EXPECT_NE(server_.Output().find("REFUSED\n"), std::string::npos);
  clock_.advance_ms(29000);
  mgr_->OnIdle();  // before 30 s: no reconnect, and the flag is gone
  EXPECT_EQ(mgr_->GetConnection()->IsRateLimited(), 0);
  EXPECT_EQ(mgr_->GetConnection()->GetState(), ns_qpns::kQpnsConnectFailed);
  mgr_->OnIdle();  // the table now: retry 0, delay 0
  ASSERT_TRUE(Pump([&] { return mgr_->GetStatus() == 1; }));
  EXPECT_EQ(Opened(), 1u);
}

TEST_F(PushClient, SecondSignOnWhileConnectingOpensNoSecondChannel) {
  ASSERT_EQ(mgr_->DoSignOn(), 1);
  EXPECT_EQ(mgr_->GetConnection()->GetState(), ns_qpns::kQpnsConnecting);
  ASSERT_EQ(mgr_->DoSignOn(), 1);
  EXPECT_EQ(mgr_->GetSignOnCount(), 2u);
  ASSERT_TRUE(Pump([&] { return mgr_->GetStatus() == 1; }));
  EXPECT_EQ(ws_.SocketCount(), 1u);
  EXPECT_EQ(Opened(), 1u);
}

TEST_F(PushClient, TokenRefreshRestartsWithTheTopics) {
  SignOn();
  Jvt::CStringW id;
  ASSERT_EQ(mgr_->SubTopic({L"t1"}, 1, &id), 1);
  ASSERT_TRUE(Pump([&] { return mgr_->GetPendingCount() == 0; }));
  mgr_->NotifyRefreshTokenResult(L"r1", 5);  // a failed refresh changes nothing
  mgr_->OnIdle();
  EXPECT_EQ(mgr_->GetStatus(), 1);
  helper_.token = L"refreshed-token";
  mgr_->NotifyRefreshTokenResult(L"r2", 0);
  mgr_->OnIdle();
  EXPECT_EQ(mgr_->GetStatus(), 2);  // closing
  ASSERT_TRUE(Pump([&] { return Opened() == 2 && mgr_->GetStatus() == 1; }));
  const Json::Value login = ParseJson(Received().back());
  EXPECT_EQ(login["token"].asString(), "refreshed-token");
  EXPECT_EQ(login["subs"][0].asString(), "t1");
}

TEST_F(PushClient, ACloseWithAnErrorAfterARestartOrASignOffStillReconnects) {
  SignOn();
  // After a token-refresh restart.
  mgr_->NotifyRefreshTokenResult(L"r", 0);
  mgr_->OnIdle();
  const int old = mgr_->GetConnection()->GetChannelId();
  ASSERT_EQ(mgr_->GetStatus(), 2);
  mgr_->GetConnection()->OnClose(old, 1006);  // the service reports the close failed
  ASSERT_TRUE(Pump([&] { return Opened() == 2 && mgr_->GetStatus() == 1; }));

  // After a sign-off, then a sign-on.
  ASSERT_EQ(mgr_->DoSignOff(), 1);
  const int second = mgr_->GetConnection()->GetChannelId();
  mgr_->GetConnection()->OnClose(second, 1006);
  EXPECT_EQ(mgr_->GetConnection()->GetState(), ns_qpns::kQpnsCloseFailed);
  ASSERT_EQ(mgr_->DoSignOn(), 1);
  ASSERT_TRUE(Pump([&] { return Opened() == 3 && mgr_->GetStatus() == 1; }));

  // A sign-on while the sign-off is still closing signs on once the close arrives.
  ASSERT_EQ(mgr_->DoSignOff(), 1);
  ASSERT_EQ(mgr_->GetStatus(), 2);
  ASSERT_EQ(mgr_->DoSignOn(), 1);
  ASSERT_TRUE(Pump([&] { return Opened() == 4 && mgr_->GetStatus() == 1; }));
}

TEST_F(PushClient, TheLogHoldsTheTokenByItsLengthOnly) {
  std::vector<std::string> lines;
  outside::jvt::testing::set_log_capture(
      [&](int, const char* line) { lines.emplace_back(line); });
  SignOn();
  outside::jvt::testing::set_log_capture(nullptr);
  bool sawLogin = false;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("secret-push-token-42"), std::string::npos) << l;
    if (l.find("[QpnsWrapper::ComposeLoginRequest]") != std::string::npos) {
      sawLogin = true;
      EXPECT_NE(l.find("\"token\":\"len:20\""), std::string::npos) << l;
    }
  }
  EXPECT_TRUE(sawLogin);
}

// Without a server: the back-off table through the random seam, and the real generator.
TEST(PushBackOff, DelaysLieInTheTableRanges) {
  const int64_t lo[] = {0, 5, 10, 30, 60, 120, 120};
  const int64_t hi[] = {4, 9, 29, 59, 119, 179, 179};
  for (int draw : {0, 1, 4, 19, 29, 59, 60, 12345, 2147483647}) {
    QpnsWrapper::SetRandomForTesting([draw] { return draw; });
    for (uint64_t count = 0; count <= 6; ++count) {
      const int64_t d = QpnsWrapper::GetReconnectDelay(count);
      EXPECT_GE(d, lo[count]) << count << " " << draw;
      EXPECT_LE(d, hi[count]) << count << " " << draw;
    }
  }
  QpnsWrapper::SetRandomForTesting({});
}

TEST(PushBackOff, TwoRoomsInOneSecondDrawDifferentDelays) {
  plat::clock::fake_clock clock;  // time stands still: one second for both
  std::vector<int64_t> a, b;
  for (int i = 0; i < 20; ++i) a.push_back(QpnsWrapper::GetReconnectDelay(5));
  for (int i = 0; i < 20; ++i) b.push_back(QpnsWrapper::GetReconnectDelay(5));
  EXPECT_NE(a, b);
  for (int64_t d : a) {
    EXPECT_GE(d, 120);
    EXPECT_LE(d, 179);
  }
}

}  // namespace
