// Contacts against the test server with slixmpp peers: a buddy added by JID or by an e-mail
// address the web service resolves reaches the peer as a subscription request whose status text
// Python's json reads, "Favorites" goes into my roster groups without a request, a peer's
// request and its acceptance of mine reach the messenger with what they carry (a claimed e-mail
// never reaching a buddy), my answer to a request reaches the peer and my other device, and a
// friend removed leaves my roster.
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
#include "kestrinptappmodule/mmessager/testing/ScriptedWebService.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace contacts_rig_test {
namespace {

using M = MessengerMember;
using testing::MessengerRigUser;

// Each helper takes the user or peer it works on, because one test signs in two devices of the
// same account. Peers are separate scripts, seen here just through the text they print.
class MessengerContactsRigTest : public testing::MessengerRigFixture {
 protected:
  static COrvaMessengerData* Data(MessengerRigUser& u) {
    return u.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  }
  static Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }
  // The peer's first output line that starts with `prefix`, without it; empty until there is one.
  static std::string LineAfter(tqn::test::peer_t& peer, const std::string& prefix, int nth = 0) {
    // Works on a copy of the output, so the offsets stay valid while the search runs. A line
    // holding nothing but the prefix also gives an empty string, so waiting for a non-empty result
    // waits for content after the prefix.
    const std::string out = peer.output();
    size_t at = 0;
    while ((at = out.find(prefix, at)) != std::string::npos) {
      // Counts a match just at the start of a line, so the prefix appearing inside a status text
      // or after other words on a line is passed over.
      if (at == 0 || out[at - 1] == '\n') {
        const size_t end = out.find('\n', at);
        // nth counts down once per matching line: with nth 1 the first match compares 1 and leaves
        // 0, and the second match is returned. A last line with no newline yet is returned as far
        // as it goes.
        if (nth-- == 0) return out.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
      }
      // Steps past this match; without it find would return the same position again and the loop
      // would not end.
      at += prefix.size();
    }
    return std::string();
  }
  bool Ready(tqn::test::peer_t& peer) {
    return TickUntil([&] { return peer.output().find("READY") != std::string::npos; });
  }
  // The user's stored request of the JID, null while there is none.
  static const COrvaSubsrcibeRequest* Stored(MessengerRigUser& u, const Jvt::CStringW& jid) {
    // Switches to this user before reading its data, and leaves it switched. A test that polls two
    // users must call Use() again before acting as the other one.
    u.Use();
    for (const COrvaSubsrcibeRequest* r : Data(u)->GetSubscribeRequests())
      if (r != nullptr && r->GetJid() == jid) return r;
    return nullptr;
  }
  // The JIDs of the user's roster as the server keeps it (the client's copy).
  static std::vector<Jvt::CStringW> RosterJids(MessengerRigUser& u) {
    std::vector<Jvt::CStringW> jids;
    // Asks the XMPP client and not the messenger's own buddy groups, so a test can tell a change
    // in the roster from a change in local data.
    tqn_xmpp::ITQNXmppBuddyListMgr* roster = u.wrapper()->GetXmppClient()->GetBuddyListMgr();
    if (roster == nullptr) return jids;
    std::vector<tqn_xmpp::WText> groups;
    std::vector<tqn_xmpp::XmppBuddy> buddies;
    roster->GetRoster(&groups, &buddies, nullptr);
    for (const tqn_xmpp::XmppBuddy& b : buddies) jids.push_back(b.jid);
    return jids;
  }
  static bool Has(const std::vector<Jvt::CStringW>& jids, const Jvt::CStringW& jid) {
    for (const Jvt::CStringW& j : jids)
      if (j == jid) return true;
    return false;
  }
};

// Three peers cover the three kinds of request text: empty, a JSON object with its own screenname,
// and text that is not JSON. Each must still lead to a status with the same three fields.
TEST_F(MessengerContactsRigTest, AddBuddyByJIDReachesThePeerAsASubscribeWithTheJsonStatus) {
  MessengerRigUser& u = AddRigUser("a");
  u.util.email = L"amy@mail.test";
  u.util.firstName = L"Amy";
  u.util.screenName = L"Amy";
  ASSERT_TRUE(SignIn(u)) << Describe();
  // Read back from the messenger instead of written as a literal, so the expectation follows
  // however the display name is built from the profile.
  const std::string myName = Jvt::WideToUTF8(u.messenger->GetMyself()->GetDisplayName().view()).GetString();
  struct Row {
    const char* peer;
    const wchar_t* text;
    std::string screenname;
    size_t parseFailures;
  };
  // Empty text falls back to my display name without a parse attempt being logged as failed; a
  // given screenname replaces my name; plain words log one failure, are dropped, and my name is
  // used.
  const std::vector<Row> rows = {
      {"b", L"", myName, 0},
      {"c", L"{\"screenname\":\"Boss\"}", "Boss", 0},
      {"d", L"plain words", myName, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.peer);
    // As the tests use them, the arguments are the JID to deal with, the status of a request the
    // peer sends, and its answer to a request; a dash leaves that part out. This peer just listens
    // and prints.
    tqn::test::peer_t& peer = SlixPeer("substatus", r.peer, {Jid("a"), "-", "-"});
    ASSERT_TRUE(Ready(peer)) << Describe();
    // Created anew in each pass, so the count at the end of the loop belongs to this row alone.
    tqn::test::log_capture log;
    // The time in the status is compared in the internal value divided by 1000. Taking it before
    // and after the call gives a range that t must fall in, which avoids guessing the exact
    // moment.
    const int64_t before = Jvt::Time::MM_Now().ToInternalValue() / 1000;
    ASSERT_TRUE(u.messenger->AddBuddyByJID(W(Jid(r.peer)), r.text, L"Friends", PeerBuddyInfo_s{}));
    const int64_t after = Jvt::Time::MM_Now().ToInternalValue() / 1000;
    ASSERT_TRUE(TickUntil([&] { return !LineAfter(peer, "SUBSCRIBE ").empty(); })) << Describe();
    const std::string status = LineAfter(peer, "SUBSCRIBE ");
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(status, v)) << status;
    ASSERT_TRUE(v.isObject()) << status;
    // jsoncpp returns member names in sorted order, so this one comparison proves that all three
    // fields are there and that no other field is sent.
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
  // Checked straight after the call with no tick in between: the interface is told during
  // AddBuddyByJID, before the roster change has come back.
  EXPECT_EQ(u.ui.count("UI_Slot013"), 1);
  tqn_xmpp::ITQNXmppBuddyListMgr* roster = u.wrapper()->GetXmppClient()->GetBuddyListMgr();
  ASSERT_NE(roster, nullptr);
  // Gives an empty list both when the roster has no such item and when the item has no groups, so
  // waiting for a non-empty list covers both steps.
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
  // XMPP keeps the order of stanzas between two parties. Had the Favorites call sent a request, it
  // would be the first SUBSCRIBE line and the check for "Later" would fail, so no waiting time is
  // needed to prove that nothing was sent.
  ASSERT_TRUE(TickUntil([&] { return !LineAfter(peer, "SUBSCRIBE ").empty(); })) << Describe();
  EXPECT_NE(LineAfter(peer, "SUBSCRIBE ").find("\"screenname\":\"Later\""), std::string::npos) << Describe();
}

TEST_F(MessengerContactsRigTest, APeersRequestIsRecordedWithoutItsEmailAndItsAcceptanceMakesAFriend) {
  MessengerRigUser& u = AddRigUser("a");
  ASSERT_TRUE(SignIn(u)) << Describe();
  const Jvt::CStringW b = W(Jid("b"));
  // Here t is in milliseconds: 1700000000123 is second 1700000000 plus 123 ms, and the stored time
  // is checked below in whole seconds.
  const std::string status = "{\"screenname\":\"Bee\",\"t\":1700000000123,\"e\":\"b@example.invalid\"}";
  tqn::test::peer_t& peer = SlixPeer("substatus", "b", {Jid("a"), status, "-"});
  ASSERT_TRUE(TickUntil([&] { return u.ui.count("UI_Slot030") > 0; })) << Describe();
  // A repeat of the same request tells nobody.
  u.messenger->OnSubscriptionRequest(b, W(status));
  // The direct call has already returned, so a second notification would show in the count now.
  EXPECT_EQ(u.ui.count("UI_Slot030"), 1);
  const COrvaSubsrcibeRequest* stored = nullptr;
  for (const COrvaSubsrcibeRequest* r : Data(u)->GetSubscribeRequests())
    if (r != nullptr && r->GetJid() == b) stored = r;
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(Jvt::Time::FromInternalValue(*stored->GetRequestTime()).ToTimeT(), 1700000000);
  // The request alone creates a buddy entry. The address the peer claims for itself must be
  // missing from that entry and also from the lookup by e-mail, which are checked separately.
  IOrvaBuddy* buddy = Data(u)->GetBuddyByJID(b, 0);
  ASSERT_NE(buddy, nullptr);
  EXPECT_EQ(buddy->GetEmail(), L"");
  std::vector<Jvt::CStringW> byEmail;
  u.messenger->GetBuddyJIDsByEmail(L"b@example.invalid", byEmail);
  EXPECT_TRUE(byEmail.empty());

  // C accepts my request: slot 31, C in "Friends" in the database, a kind-3 sync.
  tqn::test::peer_t& c = SlixPeer("substatus", "c", {Jid("a"), "-", "subscribed"});
  // The peer has to be listening before the request goes out, since its acceptance is what the
  // rest of the test waits for.
  ASSERT_TRUE(Ready(c)) << Describe();
  const Jvt::CStringW cJid = W(Jid("c"));
  ASSERT_TRUE(u.messenger->AddBuddyByJID(cJid, L"", L"Friends", PeerBuddyInfo_s{L"Cy", L""}));
  ASSERT_TRUE(TickUntil([&] { return u.ui.count("UI_Slot031") > 0; })) << Describe();
  EXPECT_TRUE(Data(u)->GetFriendsBuddyGroup()->ContainsBuddy(cJid));
  // The recorded call is matched as a whole string, so the two empty fields after the JID are part
  // of the expectation.
  EXPECT_EQ(u.messenger->count("SendSubscriptionSyncAction(3," + Jid("c") + ",,)"), 1);
  (void)peer;
}

TEST_F(MessengerContactsRigTest, AnAddByEmailAnswerNamingAJidSendsTheSubscriptionThere) {
  MessengerRigUser& u = AddRigUser("a");
  u.util.email = L"amy@mail.test";
  ASSERT_TRUE(SignIn(u)) << Describe();
  tqn::test::peer_t& peer = SlixPeer("substatus", "b", {Jid("a"), "-", "-"});
  ASSERT_TRUE(Ready(peer)) << Describe();
  testing::ScriptedWebService web;
  const Jvt::CStringW b = W(Jid("b"));
  // Starts one lookup and returns its request id, the key of the pending map. EXPECT is used
  // because gtest's ASSERT macros cannot return from a lambda that yields a value. The size of 1
  // also shows, on the second use, that the failed answer removed its own entry.
  const auto request = [&] {
    EXPECT_EQ(u.messenger->AddBuddyByEmail(L"bee@mail.test"), 1);
    EXPECT_EQ(u.messenger->PendingAddBuddyByEmailRequests.size(), 1u);
    return u.messenger->PendingAddBuddyByEmailRequests.empty() ? Jvt::CStringW()
                                                               : u.messenger->PendingAddBuddyByEmailRequests.begin()->first;
  };
  // An answer to no request of mine is only logged.
  const Jvt::CStringW failing = request();
  {
    tqn::test::log_capture log;
    // The JID and the result code 0 are those of a good answer, so the unknown id is the one thing
    // that can stop it.
    u.messenger->WSResponse_AddBuddyByEmail(b, L"no-such-request", 0);
    EXPECT_EQ(log.count("WARNING", "[COrvaMessenger::WSResponse_AddBuddyByEmail], invalid reqID:no-such-request"), 1u);
    EXPECT_EQ(u.ui.count("UI_Slot029"), 0);
  }
  // A failed answer reaches only the interface.
  u.messenger->WSResponse_AddBuddyByEmail(b, failing, 1404);
  // One more notification but no recorded outgoing request, although the failed answer also names
  // a JID: the code 1404 decides, not the JID.
  EXPECT_EQ(u.ui.count("UI_Slot029"), 1);
  EXPECT_EQ(u.messenger->count("RecordOutgoingBuddyRequest(" + Jid("b") + ",,bee@mail.test)"), 0);
  // A good one with a JID asks that JID, with my e-mail in the request text.
  const Jvt::CStringW found = request();
  u.messenger->WSResponse_AddBuddyByEmail(b, found, 0);
  EXPECT_EQ(u.ui.count("UI_Slot029"), 2);
  EXPECT_TRUE(u.messenger->PendingAddBuddyByEmailRequests.empty());
  ASSERT_TRUE(TickUntil([&] { return !LineAfter(peer, "SUBSCRIBE ").empty(); })) << Describe();
  Json::Value v;
  ASSERT_TRUE(Json::Reader().parse(LineAfter(peer, "SUBSCRIBE "), v)) << Describe();
  EXPECT_EQ(v["e"].asString(), "amy@mail.test");
  EXPECT_EQ(u.messenger->count("RecordOutgoingBuddyRequest(" + Jid("b") + ",,bee@mail.test)"), 1);
  // The failed answer sent nothing: this was the peer's only request.
  for (int i = 0; i < 20; ++i) TickUntil([] { return true; });
  // Index 1 asks for a second SUBSCRIBE line; the first is the one parsed above.
  EXPECT_EQ(LineAfter(peer, "SUBSCRIBE ", 1), "") << Describe();
}

TEST_F(MessengerContactsRigTest, MyAnswerReachesThePeerWithMyNameAndMyOtherDeviceAppliesIt) {
  // Both users sign in to account "a" under different resources, so the server treats them as two
  // devices of one person.
  MessengerRigUser& one = AddRigResource("a", "one", "a1");
  MessengerRigUser& two = AddRigResource("a", "two", "a2");
  one.util.firstName = L"Amy";  // my name, from the application's profile
  one.messenger->wireSubscriptionSync = true;
  two.messenger->wireSubscriptionSync = true;
  ASSERT_TRUE(SignIn(one)) << Describe();
  ASSERT_TRUE(SignIn(two)) << Describe();
  one.Use();
  ASSERT_NE(one.messenger->GetMyself(), nullptr);
  const std::string myName = Jvt::WideToUTF8(one.messenger->GetMyself()->GetDisplayName().view()).GetString();
  // An empty name would make the acceptance go out with no status at all, and the JSON check
  // further down would have nothing to parse.
  ASSERT_FALSE(myName.empty());
  struct Row {
    const char* peer;
    int32_t accept;
    int32_t kind;    // of the sync action my other device gets
    int32_t status;  // of the request stored there
  };
  // Accepting (1) gives sync kind 7 and stored status 1; refusing (0) gives kind 8 and status 2.
  // Each row uses its own peer and kind, so the exact counts of 1 below hold in both passes.
  for (const Row& r : {Row{"b", 1, 7, 1}, Row{"c", 0, 8, 2}}) {
    SCOPED_TRACE(r.peer);
    const Jvt::CStringW peerJid = W(Jid(r.peer));
    tqn::test::peer_t& peer = SlixPeer("substatus", r.peer, {Jid("a"), "{\"screenname\":\"Pat\"}", "-"});
    // The request reaches both of my devices.
    ASSERT_TRUE(TickUntil([&] { return Stored(one, peerJid) != nullptr && Stored(two, peerJid) != nullptr; }))
        << Describe();
    // Taken after the request has arrived, since earlier events may already have raised the count.
    // What matters is that it grows once the answer is synced.
    const int told = two.ui.count("NotifySubscriptionRequestsChanged");
    // The wait above ended on the second device, so the first has to be selected again before it
    // answers.
    one.Use();
    ASSERT_EQ(one.messenger->AckSubscriptionRequest(peerJid, r.accept), 1);
    // "Pat" comes from the status of the peer's request: the stored screenname travels on to my
    // other device in the sync action.
    EXPECT_EQ(one.messenger->count("SendSubscriptionSyncAction(" + std::to_string(r.kind) + "," + Jid(r.peer) + ",Pat,)"), 1);
    ASSERT_TRUE(TickUntil([&] {
      // Looked up afresh on each poll, so no pointer to a stored request is held while ticks may
      // change the list.
      const COrvaSubsrcibeRequest* stored = Stored(two, peerJid);
      return stored != nullptr && stored->GetStatus() == r.status;
    })) << Describe();
    EXPECT_EQ(two.messenger->count("SubscriptionSyncActionRcvd(" + std::to_string(r.kind) + ")"), 1);
    EXPECT_GT(two.ui.count("NotifySubscriptionRequestsChanged"), told);
    if (r.accept != 0) {
      ASSERT_TRUE(TickUntil([&] { return !LineAfter(peer, "SUBSCRIBED ").empty(); })) << Describe();
      Json::Value v;
      ASSERT_TRUE(Json::Reader().parse(LineAfter(peer, "SUBSCRIBED "), v)) << Describe();
      // Compares the whole object: unlike a request, an acceptance carries the screenname alone,
      // with no e-mail or time.
      Json::Value want(Json::objectValue);
      want["screenname"] = myName;
      EXPECT_EQ(v, want) << Describe();
    }
  }
}

TEST_F(MessengerContactsRigTest, WithoutAScreenNameMyAnswerCarriesNoStatus) {
  MessengerRigUser& u = AddRigUser("a");
  ASSERT_TRUE(SignIn(u)) << Describe();
  ASSERT_NE(u.messenger->GetMyself(), nullptr);
  // The case under test depends on this: no name is set in the profile, so the display name must
  // be empty.
  ASSERT_TRUE(u.messenger->GetMyself()->GetDisplayName().IsEmpty());
  const Jvt::CStringW b = W(Jid("b"));
  tqn::test::peer_t& peer = SlixPeer("substatus", "b", {Jid("a"), "{\"screenname\":\"Bee\"}", "-"});
  ASSERT_TRUE(TickUntil([&] { return Stored(u, b) != nullptr; })) << Describe();
  ASSERT_EQ(u.messenger->AckSubscriptionRequest(b, 1), 1);
  ASSERT_TRUE(TickUntil([&] { return !LineAfter(peer, "SUBSCRIBED ").empty(); })) << Describe();
  // "NONE" is the word the peer prints for an acceptance without a status, so the line itself
  // still proves that the acceptance arrived.
  EXPECT_EQ(LineAfter(peer, "SUBSCRIBED "), "NONE") << Describe();
}

TEST_F(MessengerContactsRigTest, RemovingAFriendRemovesTheRosterItemAndTheLocalGroups) {
  MessengerRigUser& u = AddRigUser("a");
  ASSERT_TRUE(SignIn(u)) << Describe();
  tqn::test::peer_t& peer = SlixPeer("substatus", "b", {Jid("a"), "-", "subscribed"});
  ASSERT_TRUE(Ready(peer)) << Describe();
  const Jvt::CStringW b = W(Jid("b"));
  ASSERT_TRUE(u.messenger->AddBuddyByJID(b, L"", L"Friends", PeerBuddyInfo_s{L"Bee", L""}));
  // Waits for both, because the local friend state and the roster item are separate records, and
  // the removal below is to be seen in each.
  ASSERT_TRUE(TickUntil([&] { return u.messenger->IsMyFriend(b) && Has(RosterJids(u), b); })) << Describe();
  // Puts the buddy in two more local groups, so that the checks after the removal have something
  // to find gone.
  ASSERT_TRUE(Data(u)->AddBuddyToFavorites(b));
  ASSERT_TRUE(Data(u)->AddBuddyToAutoAccept(b));
  ASSERT_TRUE(u.messenger->IsMyContact(b));
  const int removed = u.ui.count("UI_Slot024");
  ASSERT_TRUE(u.messenger->RemoveBuddy(b, L"not a friend any more"));
  // The interface and the local groups are checked without ticking, so they must change within
  // RemoveBuddy itself; just the roster needs a wait for the server.
  EXPECT_EQ(u.ui.count("UI_Slot024"), removed + 1);
  EXPECT_FALSE(u.messenger->IsMyFriend(b));
  EXPECT_FALSE(u.messenger->IsInFavorites(b));
  EXPECT_FALSE(Data(u)->GetFriendsBuddyGroup()->ContainsBuddy(b));
  CMessengerBuddyGroup* autoAccept = Data(u)->GetAutoAcceptBuddyGroup(0);
  // Having no auto-accept group at all counts as the buddy being gone from it.
  EXPECT_TRUE(autoAccept == nullptr || !autoAccept->ContainsBuddy(b));
  // The server dropped the item: my roster, read back, no longer has it.
  ASSERT_TRUE(TickUntil([&] { return !Has(RosterJids(u), b); })) << Describe();
}

}  // namespace
}  // namespace contacts_rig_test
}  // namespace ns_orva_messager
