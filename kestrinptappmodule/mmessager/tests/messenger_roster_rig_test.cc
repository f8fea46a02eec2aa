// The roster road against the test server: the buddy-group pages a sign-on fetches into the
// messenger data, pushed member changes applied only when their version continues the stored
// one (a gap makes the wrapper ask the server for the group again), and my presence as a
// subscribed slixmpp peer sees it, up to the offline presence that drops the connection; the
// capability texts that presences carry both ways.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "outside/xenlink/tests/client_driver.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace roster_rig_test {
namespace {

using M = MessengerMember;
using testing::MessengerRigUser;
using xenlink_test::client_driver;

class MessengerRosterRigTest : public testing::MessengerRigFixture {
 protected:
  static COrvaMessengerData* Data(MessengerRigUser& u) {
    return u.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  }
  static int Pages(MessengerRigUser& u) {
    int n = 0;
    for (const std::string& c : u.messenger->calls) n += c.rfind("OnOrvaBuddyGroups(", 0) == 0 ? 1 : 0;
    return n;
  }
  // The host's admin, signed on with a client of ours.
  void OperatorSignOn(client_driver& ops) {
    server_->set_token(xenlink_test::kOperator, Token(xenlink_test::kOperator));
    ASSERT_EQ(ops.client->Connect(xenlink_test::login_for(*server_, xenlink_test::kOperator,
                                                          Token(xenlink_test::kOperator), "bg"),
                                  nullptr),
              tqn_xmpp::kXmppOk);
    ASSERT_TRUE(ops.wait_signed_on()) << ops.describe();
  }
  // An admin's change of a directory group; the answer's type ("result", "error").
  std::string Update(client_driver& ops, const std::string& attrs, const std::string& members) {
    auto* raw = static_cast<outside::xenlink::XmppClient*>(ops.client);
    auto answer = std::make_shared<std::string>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    const std::string id = raw->NewId();
    const std::string xml = "<iq type='set' id='" + id + "' to='" + std::string(xenlink_test::kDomain) +
                            "'><update xmlns='orva:bgroup' " + attrs + ">" + members + "</update></iq>";
    if (raw->SendIq(id, xml, [answer, done](_xmpp_stanza_t* st) {
          *answer = outside::xenlink::StanzaAttr(st, "type");
          done->store(true);
        }) != tqn_xmpp::kXmppOk) {
      return "not sent";
    }
    // The messengers tick on meanwhile: they may be sent the change.
    if (!TickUntil([&] {
          ops.client->Tick();
          return done->load();
        })) {
      return "no answer";
    }
    return *answer;
  }
  static std::string Member(const std::string& jid, const std::string& name) {
    return "<member jid='" + jid + "' name='" + name + "' email='" + name + "@mail.test' subtype='0'/>";
  }
};

TEST_F(MessengerRosterRigTest, SignOnFetchesThePagesAndPushedChangesFollowTheVersionRule) {
  client_driver ops;
  OperatorSignOn(ops);
  const std::string a = Jid("a");
  const std::string c = Jid("c");
  // Five groups list a (and c): three pages of two.
  for (const char* g : {"r1", "r2", "r3", "r4", "r5"}) {
    const std::string id = std::string("bg-") + g + "-" + TestName();
    ASSERT_EQ(Update(ops, "type='0' id='" + id + "' name='G " + g + "' gtype='2'", Member(a, "Amy") + Member(c, "Cy")),
              "result");
  }
  MessengerRigUser& u = AddRigUser("a");
  u.messenger->realRoster = true;
  ASSERT_TRUE(SignIn(u)) << Describe();
  // The roster's arrival also marks the groups complete: the pages are what is waited for.
  ASSERT_TRUE(TickUntil([&] { return Pages(u) >= 3; })) << Describe();
  EXPECT_EQ(Pages(u), 3);
  auto group = [&](const char* g) {
    return Data(u)->FindBuddyGroupByGroupID(Jvt::UTF8ToWide(std::string("bg-") + g + "-" + TestName()));
  };
  for (const char* g : {"r1", "r2", "r3", "r4", "r5"}) {
    SCOPED_TRACE(g);
    CMessengerBuddyGroup* held = group(g);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->ContainsBuddy(Jvt::UTF8ToWide(c)));
    EXPECT_EQ(held->GetVersion(), L"1");
  }

  // A member added at "1:2" on a group stored at 1: applied, stored at 2.
  const std::string b = Jid("b");
  const std::string r1 = std::string("bg-r1-") + TestName();
  ASSERT_EQ(Update(ops, "type='5' id='" + r1 + "'", Member(b, "Ben")), "result");
  ASSERT_TRUE(TickUntil([&] { return group("r1")->GetVersion() == L"2"; })) << Describe();
  EXPECT_TRUE(group("r1")->ContainsBuddy(Jvt::UTF8ToWide(b)));

  // The same on a group stored behind the change: nothing added; the wrapper asks the server for
  // the group, whose page brings it to the server's version with the member.
  group("r2")->SetVersion(L"0");
  const int pagesBefore = Pages(u);
  const std::string r2 = std::string("bg-r2-") + TestName();
  ASSERT_EQ(Update(ops, "type='5' id='" + r2 + "'", Member(b, "Ben")), "result");
  ASSERT_TRUE(TickUntil([&] { return Pages(u) > pagesBefore && group("r2")->GetVersion() == L"2"; }))
      << Describe();
  EXPECT_TRUE(group("r2")->ContainsBuddy(Jvt::UTF8ToWide(b)));
}

TEST_F(MessengerRosterRigTest, ASubscribedPeerSeesMyPresenceAndOfflineDropsTheConnection) {
  MessengerRigUser& u = AddRigUser("a");
  ASSERT_TRUE(SignIn(u)) << Describe();
  tqn::test::peer_t& peer = SlixPeer("watch", "b", {Jid("a"), "xa"});
  ASSERT_TRUE(peer.started());
  // The peer's request reaches the wrapper; the answer goes back through the roster operation.
  const std::string asked = "[COrvaMMXmppWrapper::OnSubscriptionRequest] JID:" + Jid("b");
  ASSERT_TRUE(TickUntil([&] { return tqn::test::count_in_log(asked) > 0; })) << Describe();
  ASSERT_EQ(u.wrapper()->ReplySubscription(Jvt::UTF8ToWide(Jid("b")), 1, L"{\"screenname\":\"Amy\"}"), 1);
  ASSERT_TRUE(TickUntil([&] { return peer.output().find("SUBSCRIBED") != std::string::npos; })) << Describe();

  EXPECT_EQ(u.messenger->SetMyPresence(4), 1);
  ASSERT_TRUE(TickUntil([&] { return peer.output().find("SHOW xa") != std::string::npos; })) << Describe();

  EXPECT_EQ(u.messenger->SetMyPresence(0), 1);
  EXPECT_TRUE(TickUntil([&] { return u.wrapper()->IsXmppConnected() == 0; })) << Describe();
  EXPECT_EQ(u.messenger->GetChosenPresence(), 0);
}

// My presence carries my devices' capability text (my E2E mode, then the room's device id), so a
// buddy's messenger can keep my E2E mode; the offline presence carries none.
TEST_F(MessengerRosterRigTest, MyPresenceCarriesMyCapabilityText) {
  MessengerRigUser& u = AddRigUser("c");
  ASSERT_TRUE(SignIn(u)) << Describe();
  tqn::test::peer_t& peer = SlixPeer("watch", "d", {Jid("c"), "xa"});
  ASSERT_TRUE(peer.started());
  const std::string asked = "[COrvaMMXmppWrapper::OnSubscriptionRequest] JID:" + Jid("d");
  ASSERT_TRUE(TickUntil([&] { return tqn::test::count_in_log(asked) > 0; })) << Describe();
  ASSERT_EQ(u.wrapper()->ReplySubscription(Jvt::UTF8ToWide(Jid("d")), 1, L""), 1);
  ASSERT_TRUE(TickUntil([&] { return peer.output().find("SUBSCRIBED") != std::string::npos; })) << Describe();
  Jvt::CStringW mine;
  u.messenger->GetE2ECapabilityText(mine);
  ASSERT_EQ(Jvt::WideToUTF8(mine.view()).str().rfind("e2e:", 0), 0u);
  EXPECT_EQ(u.messenger->SetMyPresence(4), 1);
  ASSERT_TRUE(TickUntil([&] { return peer.output().find("SHOW xa") != std::string::npos; })) << Describe();
  EXPECT_NE(peer.output().find("CAPS " + Jvt::WideToUTF8(mine.view()).str() + "\nSHOW xa"), std::string::npos)
      << peer.output();
}

// A buddy's desktop announces its capability text with its presence: the messenger takes the
// buddy's E2E mode from it (a changed mode is what writes the buddy to the database).
TEST_F(MessengerRosterRigTest, ABuddysCapabilityTextGivesItsE2EMode) {
  MessengerRigUser& u = AddRigUser("e");
  ASSERT_TRUE(SignIn(u)) << Describe();
  const std::string account = Account("f");
  server_->set_token(account, Token(account));
  const std::string buddy = account + "@" + xenlink_test::kDomain;
  tqn::test::peer_t& peer = peers_.start(*server_, "mutualcaps", buddy + "/desk_pc", Token(account),
                                         {Jid("e"), "xa", "e2e:force;cid:slix"});
  ASSERT_TRUE(peer.started());
  const std::string asked = "[COrvaMMXmppWrapper::OnSubscriptionRequest] JID:" + buddy;
  ASSERT_TRUE(TickUntil([&] { return tqn::test::count_in_log(asked) > 0; })) << Describe();
  ASSERT_EQ(u.wrapper()->ReplySubscription(Jvt::UTF8ToWide(buddy), 1, L""), 1);
  ASSERT_TRUE(TickUntil([&] { return peer.output().find("SUBSCRIBED") != std::string::npos; })) << Describe();
  ASSERT_TRUE(u.messenger->AddBuddyByJID(Jvt::UTF8ToWide(buddy), L"", L"Friends", PeerBuddyInfo_s{}));
  ASSERT_TRUE(TickUntil([&] { return peer.output().find("APPROVED") != std::string::npos; })) << Describe();
  COrvaBuddy* b = nullptr;
  ASSERT_TRUE(TickUntil([&] {
    b = dynamic_cast<COrvaBuddy*>(Data(u)->GetBuddyByJID(Jvt::UTF8ToWide(buddy), 0));
    return b != nullptr && b->GetE2EMode() == 2;
  })) << Describe();
  EXPECT_EQ(b->HasOnlineResourceWithCapability(), 1);
}

}  // namespace
}  // namespace roster_rig_test
}  // namespace ns_orva_messager
