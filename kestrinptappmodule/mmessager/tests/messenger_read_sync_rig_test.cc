// Read reports, private storage and blocking over the test server: each user's messenger as the
// product makes it, with the XMPP client stand-in behind its wrapper; slixmpp peers act as the
// user's other device or as a buddy. The fake clock drives the read reports' resends.
#include <gtest/gtest.h>

#include <set>
#include <type_traits>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"

namespace ns_orva_messager {
namespace read_sync_rig_test {
namespace {

using testing::MessengerRigUser;

Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

class ReadSyncRigTest : public testing::MessengerRigFixture {
 protected:
  void SetUp() override {
    MessengerRigFixture::SetUp();
    UseFakeClock();
  }
  MessengerRigUser& SignedIn(const std::string& name) {
    MessengerRigUser& u = AddRigUser(name);
    EXPECT_TRUE(SignIn(u)) << Describe();
    return u;
  }
  static COrvaMessengerData* Data(MessengerRigUser& u) {
    u.Use();
    return u.messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData);
  }
  // The ids of the read reports waiting for the server's answer.
  static std::set<std::string> Running(MessengerRigUser& u) {
    std::set<std::string> ids;
    for (const ReadCountIQRequest& r : u.wrapper()->readCountTracker()->running()) ids.insert(xenlink_test::narrow(r.requestId));
    return ids;
  }
};

// Acknowledged, a read position is sent once; with the acknowledgements withheld it is sent
// again every 10 seconds, eight sends in all with ids of their own, then given up.
TEST_F(ReadSyncRigTest, ReadPositionsAreResentUntilAcknowledgedAndThenGivenUp) {
  MessengerRigUser& a = SignedIn("a");
  const Jvt::CStringW session = W(Jid("b"));
  ASSERT_EQ(1, a.wrapper()->NotifyMessageSetAsReaded(session, L"1000"));
  ASSERT_EQ(1u, Running(a).size());
  ASSERT_TRUE(TickUntil([&] { return Running(a).empty(); })) << Describe();
  {
    tqn::test::log_capture log;
    for (int i = 0; i < 3; ++i) {
      clock_->advance_ms(10000);
      TickAll();
    }
    EXPECT_EQ(0u, log.count("INFO", "new reset count req sent"));
  }

  auto* client = static_cast<outside::xenlink::XmppClient*>(a.wrapper()->GetXmppClient());
  client->SetWithholdReadAcks(true);
  tqn::test::log_capture log;
  ASSERT_EQ(1, a.wrapper()->NotifyMessageSetAsReaded(session, L"2000"));
  std::set<std::string> ids = Running(a);
  ASSERT_EQ(1u, ids.size());
  for (int i = 0; i < 12 && !a.wrapper()->readCountTracker()->running().empty(); ++i) {
    clock_->advance_ms(10000);
    TickAll();
    for (const std::string& id : Running(a)) ids.insert(id);
  }
  EXPECT_EQ(8u, ids.size()) << "eight sends, each with an id of its own";
  EXPECT_EQ(7u, log.count("INFO", "[ReadCountIQRequestTracker::HandleTimeoutRequests] new reset count req sent"));
  EXPECT_EQ(1u, log.count("INFO", "[ReadCountIQRequestTracker::HandleRunningRequests] give up req"));
  EXPECT_TRUE(a.wrapper()->readCountTracker()->running().empty());
  client->SetWithholdReadAcks(false);
}

// Another resource of A's account moves a session's read position and resets its unread
// count: A's read-state manager takes the position, the user interface hears the reset.
TEST_F(ReadSyncRigTest, ReadPositionAndResetFromMyOtherDeviceReachTheMessenger) {
  MessengerRigUser& a = SignedIn("a");
  const std::string session = Jid("b");
  tqn::test::peer_t& peer = SlixPeer("readfrom", "a", {session, "123456", "3"});
  ASSERT_TRUE(peer.started());
  CReadStateMgr* readState = a.messenger->member_as<CReadStateMgr>(MessengerMember::ReadStateMgr);
  ASSERT_TRUE(TickUntil([&] {
    const SessionReadState_s* s = readState->FindReadState(W(session));
    return s != nullptr && s->readTime == 123456 && a.ui.count("NotifySessionUnreadCountReset") == 1;
  })) << Describe();
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  EXPECT_EQ(tqn::test::log_lines("SET\nDONE\n"), tqn::test::log_lines(peer.output())) << Describe();
}

// A request that frees itself when completed, noting the result and what a fetch returned.
template <typename Base>
class NotingRequest final : public Base {
 public:
  NotingRequest(int* done, std::vector<tqn_xmpp::AttrMap>* got) : done_(done), got_(got) {}
  void Done() override {
    ++*done_;
    if constexpr (std::is_same_v<Base, tqn_xmpp::PSFetchRequest>) *got_ = this->results;
    delete this;
  }

 private:
  int* done_;
  std::vector<tqn_xmpp::AttrMap>* got_;
};

// A store through the wrapper's runner is read back by slixmpp's private-storage plugin, and a
// fetch through the runner returns it and tells the messenger the starred sessions arrived.
TEST_F(ReadSyncRigTest, PrivateStorageRequestsRunThroughTheWrapper) {
  MessengerRigUser& a = SignedIn("a");
  int done = 0;
  std::vector<tqn_xmpp::AttrMap> got;
  auto* store = new NotingRequest<tqn_xmpp::PSStoreRequest>(&done, &got);
  store->storageNamespace = "jabber:iq:private";
  store->element = "starsession";
  store->elementNamespace = "orva:iq:starsession";
  store->items.push_back({{"v", Jid("b")}});
  a.wrapper()->RunStore(store);
  ASSERT_TRUE(TickUntil([&] { return done == 1; })) << Describe();

  tqn::test::peer_t& peer = SlixPeer("pselement", "a", {"starsession", "orva:iq:starsession"});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  EXPECT_EQ(tqn::test::log_lines("ITEM v=" + Jid("b") + "\nDONE\n"), tqn::test::log_lines(peer.output())) << Describe();

  auto* fetch = new NotingRequest<tqn_xmpp::PSFetchRequest>(&done, &got);
  fetch->storageNamespace = "jabber:iq:private";
  fetch->element = "starsession";
  fetch->elementNamespace = "orva:iq:starsession";
  a.messenger->calls.clear();
  a.wrapper()->RunFetch(fetch);
  ASSERT_TRUE(TickUntil([&] { return done == 2; })) << Describe();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Jid("b"), got[0]["v"]);
  EXPECT_EQ(1, a.messenger->count("OnStarSessionReady"));
  EXPECT_EQ(0, a.messenger->count("OnRecentChatReady"));
}

// While A blocks B, B's message never reaches A; after A unblocks B, the next one does.
TEST_F(ReadSyncRigTest, ABlockedBuddysMessagesStayAwayUntilUnblocked) {
  MessengerRigUser& a = SignedIn("a");
  const std::string b = Jid("b");
  // The blocked users are in step with the server (the fetch result's handling is the service
  // layer's: the data takes it here).
  ASSERT_TRUE(Data(a)->BlockUsers_NotifyFetch(0, {}));
  ASSERT_EQ(1, a.messenger->BlockUser_BlockUsers({W(b)}));
  // The test messenger only records its list ticks: the product's tick sends the block.
  a.messenger->COrvaMessenger::SyncBlockListTick(Jvt::Time::Now());
  // The block is answered (client sink slot 19) before B writes.
  for (int i = 0; i < 100; ++i) {
    clock_->advance_ms(10);
    TickAll();
  }
  tqn::test::peer_t& blocked = SlixPeer("chat", "b", {Jid("a"), "x-1"});
  ASSERT_TRUE(blocked.started());
  blocked.wait_exit(20);
  for (int i = 0; i < 200; ++i) {
    clock_->advance_ms(10);
    TickAll();
  }
  EXPECT_TRUE(a.im.received.empty()) << Describe();

  // The block's answer, as the service layer's handling will give it to the data.
  std::vector<Jvt::CStringW> added;
  std::vector<Jvt::CStringW> removed;
  Data(a)->BlockUsers_NotifyStore(0, added, removed);
  ASSERT_TRUE(a.messenger->IsUserBlocked(W(b)));
  ASSERT_EQ(1, a.messenger->BlockUser_UnBlockUsers({W(b)}));
  clock_->advance_ms(10000);  // the stores' pause
  a.messenger->COrvaMessenger::SyncBlockListTick(Jvt::Time::Now());
  for (int i = 0; i < 100; ++i) {
    clock_->advance_ms(10);
    TickAll();
  }
  tqn::test::peer_t& freed = SlixPeer("chat", "b", {Jid("a"), "x-2"});
  ASSERT_TRUE(freed.started());
  ASSERT_TRUE(TickUntil([&] { return !a.im.received.empty(); })) << Describe();
  EXPECT_EQ("hello x-2", a.im.received[0].body);
}

// B types to A, pauses, leaves and comes back, then writes: each chat state reaches A's user
// interface in order as the IM manager's notice (slot 76): B's bare JID, the session that typed
// and the state, which is also the value. Then B's text arrives.
TEST_F(ReadSyncRigTest, APeersInputStatesReachTheUserInterfaceInOrder) {
  MessengerRigUser& a = SignedIn("a");
  const std::string b = Jid("b");
  server_->set_token(Account("b"), Token(Account("b")));
  tqn::test::peer_t& peer =
      peers_.start(*server_, "typing", b + "/desk", Token(Account("b")), {Jid("a"), "composing,paused,gone,active"});
  ASSERT_TRUE(TickUntil([&] { return !a.im.received.empty(); }, 60, /*paced=*/true)) << Describe();
  EXPECT_EQ("typed", a.im.received[0].body);
  const std::string from = b + "[" + b + "/desk]";
  EXPECT_EQ((std::vector<std::string>{from + "1|1", from + "2|2", from + "4|4", from + "0|0"}), a.ui.imManagerNotices);
  EXPECT_TRUE(peer.wait_exit(60)) << Describe();
}

// A star that A's other device adds through the item module comes to A as a push (kind 2) and
// reaches the starred-session service the messenger registered on its hub as one addition; its
// removal as one deletion.
TEST_F(ReadSyncRigTest, StarsFromMyOtherDeviceReachTheStarredSessionService) {
  MessengerRigUser& a = SignedIn("a");
  const std::string b = Jid("b");
  // The other device's action, the starred state A must reach, and the one handler of the
  // starred-session service it must run once (the other never).
  const auto pushed = [&](const char* action, int32_t starred, const char* once, const char* never) {
    SCOPED_TRACE(action);
    tqn::test::log_capture log;
    tqn::test::peer_t& peer = SlixPeer("psitem", "a", {action, "starsession", "orva:iq:starsession", b});
    ASSERT_TRUE(peer.started());
    EXPECT_TRUE(TickUntil([&] { return a.messenger->IsSessionStarred(W(b)) == starred; })) << Describe();
    EXPECT_TRUE(peer.wait_exit(60)) << Describe();
    EXPECT_EQ(1u, log.count("INFO", once));
    EXPECT_EQ(0u, log.count("INFO", never));
  };
  pushed("add", 1, "[PrivateStoreSyncService::HandleAddSync]", "[PrivateStoreSyncService::HandleDeleteSync]");
  pushed("remove", 0, "[PrivateStoreSyncService::HandleDeleteSync]", "[PrivateStoreSyncService::HandleAddSync]");
}

}  // namespace
}  // namespace read_sync_rig_test
}  // namespace ns_orva_messager
