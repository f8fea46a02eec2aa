// The contact-service wrapper's push side against the push test server (wss on loopback with a
// test CA, in this program's own network namespace) through the real push manager: the sign-on
// and the queued topics, the login status, notifications of the buddy-group category and the
// topics that follow my groups.
#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/testing/UcsWrapperFixture.h"
#include "kestrinptappmodule/qpns/QpnsHelper.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "platform/clock/clock.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace {

using testing::ucs::U8;

struct PushCerts {
  tqn::test::issued_cert ca, server;
};
// Makes the certificates once per process, on the first call, and never frees them, so the
// returned reference stays valid for every test. The CA comes first because it signs the server's
// certificate, and its file is named in PLAT_TRUST_ROOTS before a test's manager exists.
const tqn::test::issued_cert& PushServerCert() {
  static const PushCerts* made = [] {
    auto* c = new PushCerts;
    c->ca = tqn::test::make_cert({"Ucs Push Test CA", {}, -3600, 86400, true, 1}, nullptr, "ucs_push_ca");
    c->server = tqn::test::make_cert({"localhost", {"localhost"}, -3600, 86400, false, 2}, &c->ca, "ucs_push_server");
    ::setenv("PLAT_TRUST_ROOTS", c->ca.cert_file.c_str(), 1);
    return c;
  }();
  return made->server;
}

// The application object's side of the push manager: the signed-in user and the server.
class PushHelper final : public ns_qpns::IQpnsHelper {
 public:
  explicit PushHelper(KV_webservice::IKVWebServiceAPI* ws) : ws_(ws) {}
  Jvt::CStringW QpnsText0() override { return L"me@chat.example.test"; }
  Jvt::CStringW QpnsText1() override { return L"push-token-of-me"; }
  Jvt::CStringW QpnsEmptyText() override { return L"OrvaChat_pc"; }
  KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() override { return ws_; }
  Jvt::CStringW QpnsNotifyURL() override { return url; }
  Jvt::CStringW QpnsAccountOp41() override { return L"me@example.test"; }
  Jvt::CStringW url;

 private:
  // Not owned; the fixture's web service object must outlive the helper.
  KV_webservice::IKVWebServiceAPI* ws_;
};

// A callback registered for the category before the wrapper.
class EarlierCallback final : public ns_qpns::QpnsCallBack {
 public:
  void OnStatus(int32_t, int32_t) override {}
  void OnPushData(uint64_t, const Jvt::CStringW&) override { ++pushes; }
  void OnSubResult(const Jvt::CStringW&, int32_t) override {}
  // Stays 0 when the wrapper has replaced this callback for the category.
  int pushes = 0;
};

int64_t RealNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class UcsPushTest : public testing::ucs::UcsWrapperFixture {
 protected:
  // The order matters: the server must print its port before the URL can be built, and the URL
  // must be set before the manager is attached to the helper. The base SetUp comes last, so mgr_
  // already exists for anything in it that calls Qpns().
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    const tqn::test::issued_cert& cert = PushServerCert();
    // Gives each test's server its own output file, so lines from an earlier test are not read as
    // this one's.
    static int n = 0;
    server_ = std::make_unique<tqn::test::peer_process>(
        std::vector<std::string>{PARLANE_PYTHON, PARLANE_QPNS_SERVER, "--cert", cert.cert_file, "--key", cert.key_file},
        tqn::test::tmp_path("ucs_qpns_server_" + std::to_string(++n) + ".txt"));
    ASSERT_TRUE(server_->wait_output("PORT ")) << server_->output();
    const std::string text = server_->output();
    helper_.url = Jvt::UTF8ToWide("wss://localhost:" + std::to_string(std::atoi(text.c_str() + text.find("PORT ") + 5)) +
                                  "/push");
    mgr_ = std::make_unique<ns_qpns::QpnsMgrImpl>();
    mgr_->Attach(&helper_);
    UcsWrapperFixture::SetUp();
  }
  // The manager goes before the server it is connected to. server_ can be null, since gtest calls
  // TearDown even when an ASSERT ended SetUp early.
  void TearDown() override {
    PTApp_SetServicesTestOverride(true, &ws_, nullptr);
    mgr_.reset();
    if (server_) server_->stop();
    UcsWrapperFixture::TearDown();
  }
  ns_qpns::QpnsMgr* Qpns() override { return mgr_.get(); }

  // Runs the loop before each check, because results reach the wrapper only while the loop turns.
  // A plain wait would never see them.
  bool PumpUntil(const std::function<bool()>& cond) {
    return tqn::test::wait_until([&] {
      loop_->RunOnce(10);
      return cond();
    });
  }
  // Returns the rest of each output line that starts with the word and a space. It reads the whole
  // output every time, so counts built on it cover everything since the server started, not just
  // the last step.
  std::vector<std::string> Lines(const std::string& word) const {
    std::vector<std::string> out;
    std::istringstream in(server_->output());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(word + " ", 0) == 0) out.push_back(line.substr(word.size() + 1));
    }
    return out;
  }
  // The frames the server received, read as JSON.
  std::vector<Json::Value> Received() const {
    std::vector<Json::Value> out;
    for (const auto& l : Lines("RECV")) {
      // Drops the first field and decodes the hex after it: "1 7b7d" becomes the text {}.
      const auto bytes = tqn::test::from_hex(l.substr(l.find(' ') + 1));
      Json::Value v;
      tqn::json::parse(std::string(bytes.begin(), bytes.end()), &v);
      out.push_back(v);
    }
    return out;
  }
  // "sub g1,g2" per sub or unsub frame the server saw.
  std::vector<std::string> TopicFrames() const {
    std::vector<std::string> out;
    for (const Json::Value& f : Received()) {
      // A frame that is not a JSON object gets an empty type and is skipped, since its fields
      // cannot be read by name.
      const std::string type = f.isObject() ? f["type"].asString() : "";
      if (type != "sub" && type != "unsub") continue;
      std::string topics;
      for (const Json::Value& t : f["topics"]) topics += (topics.empty() ? "" : ",") + t.asString();
      out.push_back(type + " " + topics);
    }
    return out;
  }
  size_t Acks() const {
    size_t n = 0;
    for (const Json::Value& f : Received()) n += f.isObject() && f["type"].asString() == "push-ack" ? 1 : 0;
    return n;
  }
  // Has the server push one frame and returns once it reports the command done. The client may not
  // have handled the frame by then, so callers still pump for its effect.
  void Send(const std::string& frame) {
    Json::Value cmd;
    cmd["send"] = frame;
    Json::StreamWriterBuilder b;
    // Without indentation the command is a single line, which the newline then ends.
    b["indentation"] = "";
    ASSERT_TRUE(server_->write_stdin(Json::writeString(b, cmd) + "\n"));
    // The DONE lines add up over the test, so the nth command waits for n of them.
    const size_t want = ++commands_;
    ASSERT_TRUE(PumpUntil([&] { return Lines("DONE").size() >= want; }));
  }
  // The full sync done and the channel logged in with my groups subscribed.
  void SyncedAndSignedOn() {
    wrapper_->SyncBuddyGroupVersions(L"");
    ASSERT_TRUE(PumpUntil([&] {
      // All four are needed for a quiet start: the sync is done, the channel is logged in, the
      // wrapper's queue is empty and the manager has nothing outstanding. Otherwise a late sign-on
      // frame could slip into the counts a test takes next.
      return ucsSink_.already == 1 && mgr_->GetStatus() == 1 && wrapper_->pendingSubTopics().empty() &&
             mgr_->GetPendingCount() == 0;
    })) << server_->output();
  }

  // Wall time starts at the real time of day and then moves only when a test advances it.
  plat::clock::fake_clock clock_{1000, RealNowUs()};
  PushHelper helper_{&ws_};
  // Declared after helper_, whose address it holds, so it is destroyed first.
  std::unique_ptr<ns_qpns::QpnsMgrImpl> mgr_;
  std::unique_ptr<tqn::test::peer_process> server_;
  size_t commands_ = 0;
};

TEST_F(UcsPushTest, MyGroupsWaitForTheLoginAndGoOutInOneSubscription) {
  ASSERT_EQ(mgr_->GetStatus(), 3);
  wrapper_->SyncBuddyGroupVersions(L"");
  // The sync queues my groups at once, though the channel is not logged in.
  EXPECT_EQ(wrapper_->pendingSubTopics(), (std::set<Jvt::CStringW>{L"g1", L"g2", L"g3"}));
  // A failed login leaves them queued.
  wrapper_->OnStatus(1, 4);
  EXPECT_EQ(wrapper_->pendingSubTopics().size(), 3u);
  // Both conditions are awaited, because the queue is emptied by the wrapper's own status callback
  // and not by the manager's status alone.
  ASSERT_TRUE(PumpUntil([&] { return mgr_->GetStatus() == 1 && wrapper_->pendingSubTopics().empty(); }))
      << server_->output();
  ASSERT_TRUE(PumpUntil([&] { return mgr_->GetPendingCount() == 0; }));
  // One frame for all three, in the sorted order of the std::set that held them.
  EXPECT_EQ(TopicFrames(), std::vector<std::string>{"sub g1,g2,g3"});
  EXPECT_TRUE(wrapper_->pendingUnsubTopics().empty());
}

TEST_F(UcsPushTest, PushedGroupsAreSyncedByTheNextHeartBeat) {
  EarlierCallback earlier;
  mgr_->RegisterCallBack(16, &earlier);  // the wrapper's sign-on takes the category over
  SyncedAndSignedOn();
  // Taken after the sign-on, so a request made by the pushes themselves would show.
  const size_t asked = service_.Asked().size();
  tqn::test::log_capture log;
  // With type 1 only my groups are accepted: g1 is queued, and "other" is logged as not
  // subscribed.
  Send(R"({"type":"push","id":"t1","category":16,"encoding":"json","event":{"type":1,"groups":["g1","other"]}})");
  // Type 0 takes its groups without that check, so x1 and x2 are queued although they are not
  // mine.
  Send(R"({"type":"push","id":"u1","category":16,"encoding":"json","event":{"type":0,"groups":["x1","x2"]}})");
  // Another category is acknowledged but never reaches the wrapper, so c17 must not appear among
  // the queued groups.
  Send(R"({"type":"push","id":"c17","category":17,"encoding":"json","event":{"type":0,"groups":["c17"]}})");
  // Without a type the notification is refused, so g2 is not queued. The next push lacks its
  // encoding and fails earlier, in parsing, so g3 is not queued either.
  Send(R"({"type":"push","id":"n1","category":16,"encoding":"json","event":{"groups":["g2"]}})");
  Send(R"({"type":"push","id":"e1","category":16,"event":{"type":0,"groups":["g3"]}})");
  ASSERT_TRUE(PumpUntil([&] { return Acks() == 5; }));
  // An acknowledgement does not prove that the wrapper has handled the push, so the test also
  // waits for the error that the last one causes.
  ASSERT_TRUE(PumpUntil([&] { return log.count("ERROR", "[COrvaUcsWrapper::ParseNotification], invalid event") == 1; }));
  EXPECT_EQ(wrapper_->pendingSyncGroups(), (std::set<Jvt::CStringW>{L"g1", L"x1", L"x2"}));
  EXPECT_EQ(log.count("ERROR", "[COrvaUcsWrapper::OnPushData], unsub group id:other"), 1u);
  EXPECT_EQ(log.count("ERROR", "[COrvaUcsWrapper::OnPushData], invalid nofitication type:"), 1u);
  EXPECT_EQ(earlier.pushes, 0);
  // Pushes only queue groups. The service is asked at the next heartbeat, once for all of them
  // together.
  EXPECT_EQ(service_.Asked().size(), asked);
  wrapper_->HeartBeat();
  EXPECT_EQ(service_.Asked().back(), "cursor=0 versions=g1//,x1//,x2//");
  EXPECT_TRUE(wrapper_->pendingSyncGroups().empty());
}

TEST_F(UcsPushTest, TopicsFollowMyGroups) {
  SyncedAndSignedOn();
  ASSERT_EQ(TopicFrames(), std::vector<std::string>{"sub g1,g2,g3"});
  // Groups that are mine already change nothing and send nothing.
  wrapper_->SubscribeBuddyGroup({L"g1", L"g2"}, 1);
  // g9 is not mine, so there is nothing to remove and no frame goes out.
  wrapper_->SubscribeBuddyGroup({L"g9"}, 0);
  // The 1 adds and the 0 removes. Only the ids that change my groups are sent, so g1 is left out
  // here and g9 in the next call.
  wrapper_->SubscribeBuddyGroup({L"g4", L"g1"}, 1);
  wrapper_->SubscribeBuddyGroup({L"g2", L"g9"}, 0);
  // Three frames in all: the one from the sign-on and one for each of the two calls that changed
  // something.
  ASSERT_TRUE(PumpUntil([&] { return TopicFrames().size() == 3 && mgr_->GetPendingCount() == 0; }));
  EXPECT_EQ(TopicFrames(), (std::vector<std::string>{"sub g1,g2,g3", "sub g4", "unsub g2"}));
  EXPECT_EQ(wrapper_->userGroups(), (std::set<Jvt::CStringW>{L"g1", L"g3", L"g4"}));
  // A sync started now asks for the groups that are mine now.
  EXPECT_TRUE(wrapper_->IsUserGroup(L"g2"));  // the sign-in's groups stay as they were
}

TEST_F(UcsPushTest, WhileTheChannelIsDownTopicsWaitAndAFailedReconnectDropsThem) {
  ASSERT_EQ(mgr_->GetStatus(), 3);
  wrapper_->SubscribeBuddyGroup({L"g4"}, 1);
  wrapper_->SubscribeBuddyGroup({L"g1"}, 0);
  EXPECT_EQ(wrapper_->pendingSubTopics(), (std::set<Jvt::CStringW>{L"g4"}));
  EXPECT_EQ(wrapper_->pendingUnsubTopics(), (std::set<Jvt::CStringW>{L"g1"}));
  // My groups change at once, whatever the channel does: g1, g2 and g3 plus g4 less g1. Only the
  // topics wait.
  EXPECT_EQ(wrapper_->userGroups(), (std::set<Jvt::CStringW>{L"g2", L"g3", L"g4"}));
  wrapper_->OnConnectReturn(0);
  EXPECT_EQ(wrapper_->pendingSubTopics().size(), 1u);
  // 0 keeps the queues and 6 drops both, the unsubscriptions included. My groups are not rolled
  // back.
  wrapper_->OnConnectReturn(6);
  EXPECT_TRUE(wrapper_->pendingSubTopics().empty());
  EXPECT_TRUE(wrapper_->pendingUnsubTopics().empty());
  EXPECT_EQ(wrapper_->userGroups(), (std::set<Jvt::CStringW>{L"g2", L"g3", L"g4"}));
  // A "Connect" status with the channel not taking topics empties the queues all the same.
  wrapper_->SubscribeBuddyGroup({L"g5"}, 1);
  wrapper_->SubscribeBuddyGroup({L"g2"}, 0);
  tqn::test::log_capture log;
  wrapper_->OnStatus(1, 0);
  // One failure for the queued subscription and one for the queued unsubscription. The manager is
  // still at status 3, since this test never pumps the loop, so it takes neither.
  EXPECT_EQ(log.count("ERROR", "[COrvaUcsWrapper::SubQpnsTopic], SubTopic failed"), 2u);
  EXPECT_TRUE(wrapper_->pendingSubTopics().empty());
  EXPECT_TRUE(wrapper_->pendingUnsubTopics().empty());
  // Nothing queued in this test ever reached the server.
  EXPECT_TRUE(TopicFrames().empty());
}

}  // namespace
}  // namespace ns_orva_messager
