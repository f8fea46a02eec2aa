// Contacts against the test server with slixmpp peers: a buddy added by JID reaches the peer as a
// subscription request whose status text Python's json reads, "Favorites" goes into my roster
// groups without a request, and a peer's request and its acceptance of mine reach the messenger
// with what they carry (a claimed e-mail never reaching a buddy).
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace contacts_rig_test {
namespace {

using M = MessengerMember;
using testing::MessengerRigUser;

class MessengerContactsRigTest : public testing::MessengerRigFixture {
 protected:
  static COrvaMessengerData* Data(MessengerRigUser& u) {
    return u.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  }
  static Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }
  // The peer's first output line that starts with `prefix`, without it; empty until there is one.
  static std::string LineAfter(tqn::test::peer_t& peer, const std::string& prefix, int nth = 0) {
    const std::string out = peer.output();
    size_t at = 0;
    while ((at = out.find(prefix, at)) != std::string::npos) {
      if (at == 0 || out[at - 1] == '\n') {
        const size_t end = out.find('\n', at);
        if (nth-- == 0) return out.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
      }
      at += prefix.size();
    }
    return std::string();
  }
  bool Ready(tqn::test::peer_t& peer) {
    return TickUntil([&] { return peer.output().find("READY") != std::string::npos; });
  }
};

TEST_F(MessengerContactsRigTest, AddBuddyByJIDReachesThePeerAsASubscribeWithTheJsonStatus) {
  MessengerRigUser& u = AddRigUser("a");
  u.util.email = L"amy@mail.test";
  u.util.firstName = L"Amy";
  u.util.screenName = L"Amy";
  ASSERT_TRUE(SignIn(u)) << Describe();
  const std::string myName = Jvt::WideToUTF8(u.messenger->GetMyself()->GetDisplayName().view()).GetString();
  struct Row {
    const char* peer;
    const wchar_t* text;
    std::string screenname;
    size_t parseFailures;
  };
  const std::vector<Row> rows = {
      {"b", L"", myName, 0},
      {"c", L"{\"screenname\":\"Boss\"}", "Boss", 0},
      {"d", L"plain words", myName, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.peer);
    tqn::test::peer_t& peer = SlixPeer("substatus", r.peer, {Jid("a"), "-", "-"});
    ASSERT_TRUE(Ready(peer)) << Describe();
    tqn::test::log_capture log;
    const int64_t before = Jvt::Time::MM_Now().ToInternalValue() / 1000;
    ASSERT_TRUE(u.messenger->AddBuddyByJID(W(Jid(r.peer)), r.text, L"Friends", PeerBuddyInfo_s{}));
    const int64_t after = Jvt::Time::MM_Now().ToInternalValue() / 1000;
    ASSERT_TRUE(TickUntil([&] { return !LineAfter(peer, "SUBSCRIBE ").empty(); })) << Describe();
    const std::string status = LineAfter(peer, "SUBSCRIBE ");
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(status, v)) << status;
    ASSERT_TRUE(v.isObject()) << status;
    EXPECT_EQ(v.getMemberNames(), (std::vector<std::string>{"e", "screenname", "t"})) << status;
    ASSERT_TRUE(v["t"].isInt64()) << status;
    EXPECT_GE(v["t"].asInt64(), before);
    EXPECT_LE(v["t"].asInt64(), after);
    EXPECT_EQ(v["e"].asString(), "amy@mail.test");
    EXPECT_EQ(v["screenname"].asString(), r.screenname);
    EXPECT_EQ(log.count("INFO", "[COrvaMessenger::AddBuddyByJID] parse json failed:"), r.parseFailures);
  }
}

TEST_F(MessengerContactsRigTest, FavoritesSetsMyRosterGroupsWithoutASubscription) {
  MessengerRigUser& u = AddRigUser("a");
  ASSERT_TRUE(SignIn(u)) << Describe();
  tqn::test::peer_t& peer = SlixPeer("substatus", "b", {Jid("a"), "-", "-"});
  ASSERT_TRUE(Ready(peer)) << Describe();
  const Jvt::CStringW b = W(Jid("b"));
  // A contact I know of (the favourites hold known buddies only).
  u.messenger->AddBuddy(Jvt::CStringW(), b, L"Bee", Jvt::CStringW(), 1, 0);
  ASSERT_TRUE(u.messenger->AddBuddyByJID(b, L"Bee", L"Favorites", PeerBuddyInfo_s{}));
  EXPECT_EQ(u.ui.count("UI_Slot013"), 1);
  tqn_xmpp::ITQNXmppBuddyListMgr* roster = u.wrapper()->GetXmppClient()->GetBuddyListMgr();
  ASSERT_NE(roster, nullptr);
  auto groupsOfB = [&] {
    std::vector<tqn_xmpp::WText> groups;
    std::vector<tqn_xmpp::XmppBuddy> buddies;
    roster->GetRoster(&groups, &buddies, nullptr);
    for (const tqn_xmpp::XmppBuddy& x : buddies)
      if (x.jid == b) return x.groups;
    return std::vector<tqn_xmpp::WText>();
  };
  ASSERT_TRUE(TickUntil([&] { return !groupsOfB().empty(); })) << Describe();
  EXPECT_EQ(groupsOfB(), (std::vector<tqn_xmpp::WText>{L"Favorites"}));
  // Nothing asked of the peer: a later request of mine is the first it sees.
  ASSERT_TRUE(u.messenger->AddBuddyByJID(b, L"{\"screenname\":\"Later\"}", L"", PeerBuddyInfo_s{}));
  ASSERT_TRUE(TickUntil([&] { return !LineAfter(peer, "SUBSCRIBE ").empty(); })) << Describe();
  EXPECT_NE(LineAfter(peer, "SUBSCRIBE ").find("\"screenname\":\"Later\""), std::string::npos) << Describe();
}

TEST_F(MessengerContactsRigTest, APeersRequestIsRecordedWithoutItsEmailAndItsAcceptanceMakesAFriend) {
  MessengerRigUser& u = AddRigUser("a");
  ASSERT_TRUE(SignIn(u)) << Describe();
  const Jvt::CStringW b = W(Jid("b"));
  const std::string status = "{\"screenname\":\"Bee\",\"t\":1700000000123,\"e\":\"b@example.invalid\"}";
  tqn::test::peer_t& peer = SlixPeer("substatus", "b", {Jid("a"), status, "-"});
  ASSERT_TRUE(TickUntil([&] { return u.ui.count("UI_Slot030") > 0; })) << Describe();
  // A repeat of the same request tells nobody.
  u.messenger->OnSubscriptionRequest(b, W(status));
  EXPECT_EQ(u.ui.count("UI_Slot030"), 1);
  const COrvaSubsrcibeRequest* stored = nullptr;
  for (const COrvaSubsrcibeRequest* r : Data(u)->GetSubscribeRequests())
    if (r != nullptr && r->GetJid() == b) stored = r;
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(Jvt::Time::FromInternalValue(*stored->GetRequestTime()).ToTimeT(), 1700000000);
  IOrvaBuddy* buddy = Data(u)->GetBuddyByJID(b, 0);
  ASSERT_NE(buddy, nullptr);
  EXPECT_EQ(buddy->GetEmail(), L"");
  std::vector<Jvt::CStringW> byEmail;
  u.messenger->GetBuddyJIDsByEmail(L"b@example.invalid", byEmail);
  EXPECT_TRUE(byEmail.empty());

  // C accepts my request: slot 31, C in "Friends" in the database, a kind-3 sync.
  tqn::test::peer_t& c = SlixPeer("substatus", "c", {Jid("a"), "-", "subscribed"});
  ASSERT_TRUE(Ready(c)) << Describe();
  const Jvt::CStringW cJid = W(Jid("c"));
  ASSERT_TRUE(u.messenger->AddBuddyByJID(cJid, L"", L"Friends", PeerBuddyInfo_s{L"Cy", L""}));
  ASSERT_TRUE(TickUntil([&] { return u.ui.count("UI_Slot031") > 0; })) << Describe();
  EXPECT_TRUE(Data(u)->GetFriendsBuddyGroup()->ContainsBuddy(cJid));
  EXPECT_EQ(u.messenger->count("SendSubscriptionSyncAction(3," + Jid("c") + ",,)"), 1);
  (void)peer;
}

}  // namespace
}  // namespace contacts_rig_test
}  // namespace ns_orva_messager
