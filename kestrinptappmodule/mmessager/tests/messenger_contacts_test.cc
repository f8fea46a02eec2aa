// The messenger's contact handling over its real IM data and a scripted XMPP client: buddies the
// roster adds, updates and removes, mobile devices unregistered, buddies added by JID (the
// subscription text) or into the local groups and removed, and the subscription requests and
// answers of peers with the sync actions they send to my other devices.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedWebService.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace contacts_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

// The tests start one messenger on a fake clock, call its methods directly and compare the call
// list, the local groups and the client's argument strings with literals. ContactUI writes into
// the same vector as the messenger's faked steps, so a single comparison checks both which steps
// ran and their order. Started has to run first, because it attaches that interface, marks the
// client connected and empties the list. Known then seeds buddies straight into the messenger
// data, past the handlers under test. Where one test has several steps, the list is usually
// cleared between them so that each comparison covers its own step.
std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }
std::string Join(const std::vector<Jvt::CStringW>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + U8(s);
  return out;
}

// The user interface's contact slots with their arguments, written into the messenger's call
// list so that they and the faked service-layer steps read in one order.
class ContactUI final : public testing::RecordingMessengerUI {
 public:
  // Keeps a reference and copies nothing: clearing or reading the messenger's calls acts on the
  // very vector the slots write to.
  explicit ContactUI(std::vector<std::string>& log) : log_(log) {}
  void UI_Slot006(const Jvt::CStringW& jid) override { log_.push_back("UI6(" + U8(jid) + ")"); }
  void NotifyBuddyPresenceChanged(const Jvt::CStringW& jid) override { log_.push_back("UI10(" + U8(jid) + ")"); }
  void UI_Slot013(const Jvt::CStringW& key, const std::vector<Jvt::CStringW>& jids) override {
    log_.push_back("UI13(" + U8(key) + ":" + Join(jids) + ")");
  }
  void UI_Slot014(const Jvt::CStringW& key, const std::vector<Jvt::CStringW>& jids) override {
    log_.push_back("UI14(" + U8(key) + ":" + Join(jids) + ")");
  }
  void UI_Slot017(const Jvt::CStringW& jid, const std::vector<Jvt::CStringW>& keys) override {
    log_.push_back("UI17(" + U8(jid) + ":" + Join(keys) + ")");
  }
  void UI_Slot024(const Jvt::CStringW& jid, int32_t value) override {
    log_.push_back("UI24(" + U8(jid) + "," + std::to_string(value) + ")");
  }
  void UI_Slot027() override { log_.push_back("UI27"); }
  void UI_Slot029(const Jvt::CStringW& eMail, int32_t result) override {
    log_.push_back("UI29(" + U8(eMail) + "," + std::to_string(result) + ")");
  }
  void UI_Slot030(const Jvt::CStringW& jid, const Jvt::CStringW& text) override {
    log_.push_back("UI30(" + U8(jid) + "," + U8(text) + ")");
  }
  void UI_Slot031(const Jvt::CStringW& jid) override { log_.push_back("UI31(" + U8(jid) + ")"); }
  void UI_Slot032(const Jvt::CStringW& jid) override { log_.push_back("UI32(" + U8(jid) + ")"); }
  void UI_Slot035(const Jvt::CStringW& jid, int32_t flag) override {
    log_.push_back("UI35(" + U8(jid) + "," + std::to_string(flag) + ")");
  }
  void UI_Slot036(const Jvt::CStringW& id, int32_t failed) override {
    log_.push_back("UI36(" + U8(id) + "," + std::to_string(failed) + ")");
  }
  void UI_Slot040() override { log_.push_back("UI40"); }
  // Writes down only the resource of each device, so a comparison shows which devices were listed
  // but not their names or ids.
  void Indicate_MyDevicesChanged(const std::vector<MyDeviceInfo_s>& devices) override {
    std::vector<Jvt::CStringW> resources;
    for (const MyDeviceInfo_s& d : devices) resources.push_back(d.resource);
    log_.push_back("UI67(" + Join(resources) + ")");
  }

 private:
  // Borrowed from the messenger, which must still exist whenever a slot is called.
  std::vector<std::string>& log_;
};

// Holds the one ContactUI of a test and the helpers that seed and read the messenger's data. The
// users themselves belong to the base fixture.
class MessengerContactsTest : public testing::MessengerFixture {
 protected:
  // Runs before the test body, so the clock is already the fake one when Started adds and starts a
  // user.
  void SetUp() override { UseFakeClock(true); }
  // Order matters here. The user starts under the interface the fixture gave it, ContactUI then
  // takes over, and the list is cleared last so that nothing logged during startup reaches an
  // expectation. Call it once per test: ui_ holds a single interface, and a second call would free
  // the one the first messenger still points to.
  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    u.Start();
    ui_ = std::make_unique<ContactUI>(u.messenger->calls);
    u.messenger->SetMsgUI(ui_.get());
    // Subscriptions and roster changes are refused while this is 0, so tests set it back to 0 to
    // try the offline case.
    u.client->connectionState = 1;
    u.messenger->calls.clear();
    return u;
  }
  // The messenger was given a plain pointer to ui_, so each user is detached first and ui_ is
  // freed only after the base fixture has finished its own teardown.
  void TearDown() override {
    for (auto& u : users_) u->messenger->SetMsgUI(nullptr);
    testing::MessengerFixture::TearDown();
    ui_.reset();
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  // Gives null when the data has no buddy for the JID, which is how a test shows that a peer was
  // not added.
  static COrvaBuddy* Buddy(MessengerUser& u, const Jvt::CStringW& jid) {
    return dynamic_cast<COrvaBuddy*>(Data(u)->GetBuddyByJID(jid, 0));
  }
  // A known buddy; pending (subscription 1) when asked, and in "Friends" when given.
  static COrvaBuddy* Known(MessengerUser& u, const Jvt::CStringW& jid, int32_t subscription, bool inFriends,
                           const Jvt::CStringW& email = Jvt::CStringW()) {
    BuddyInfo_s info;
    info.jid = jid;
    info.firstName = L"Bee";
    info.subscriptionType = subscription;
    info.email = email;
    auto* b = dynamic_cast<COrvaBuddy*>(Data(u)->AddOrUpdateBuddy(info, 0, 0, 0));
    if (inFriends) Data(u)->AddBuddyToFriendBuddyGroupInDB(jid);
    return b;
  }
  static std::vector<std::string> Calls(MessengerUser& u) { return u.messenger->calls; }
  // Looks the id up by name at the time of the call, so for a group made on demand it must be
  // called after the step that makes it. A missing group yields "none", which fails the comparison
  // with a readable text where a null pointer would crash.
  static std::string GroupId(MessengerUser& u, const wchar_t* name) {
    CMessengerBuddyGroup* g = Data(u)->FindBuddyGroup(name, Jvt::CStringW());
    return g != nullptr ? U8(g->GetId()) : std::string("none");
  }
  std::unique_ptr<ContactUI> ui_;
};

// ---- buddy updates ----

TEST_F(MessengerContactsTest, AddedAndUpdatedBuddiesGoIntoTheirGroupsAndTellTheUI) {
  MessengerUser& u = Started("upd");
  // My own JID changes nothing.
  tqn_xmpp::XmppBuddy me;
  me.jid = u.jid;
  me.name = L"Me";
  me.groups = {L"Favorites"};
  // Both the added and the updated road are tried, since each has to recognise my JID by itself;
  // the group name is there to show that not even "Favorites" is touched.
  EXPECT_EQ(u.messenger->OnBuddyAdded(me), 0);
  EXPECT_EQ(u.messenger->OnBuddyUpdated(me), 0);
  EXPECT_TRUE(Calls(u).empty());

  // An added buddy: written with its name, put into "Favorites" (made on demand), slot 17.
  tqn_xmpp::XmppBuddy b;
  b.jid = L"b@core.invalid";
  b.name = L"Bee";
  b.subscription = L"both";
  // The second name matches no local group. Slot 17 is expected to carry the id of "Favorites"
  // alone, so a roster group without a local counterpart is not reported.
  b.groups = {L"Favorites", L"No such group"};
  EXPECT_EQ(u.messenger->OnBuddyAdded(b), 0);
  ASSERT_NE(Buddy(u, b.jid), nullptr);
  EXPECT_EQ(Buddy(u, b.jid)->GetFirstName(), L"Bee");
  EXPECT_TRUE(u.messenger->IsInFavorites(b.jid));
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI17(b@core.invalid:" + GroupId(u, L"Favorites") + ")"}));

  // An update for a JID that is not yet a friend is a new buddy (17); for a friend slot 6.
  u.messenger->calls.clear();
  // The buddy record exists by now, yet the next update still counts as new: what decides is
  // whether the JID is a friend, not whether it is known. With no roster groups the list in slot
  // 17 is empty.
  b.groups.clear();
  EXPECT_EQ(u.messenger->OnBuddyUpdated(b), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI17(b@core.invalid:)"}));
  // The subscription is already "both", so joining "Friends" is the last condition for IsMyFriend,
  // and the same update now takes the slot 6 road.
  Data(u)->AddBuddyToFriendBuddyGroupInDB(b.jid);
  ASSERT_TRUE(u.messenger->IsMyFriend(b.jid));
  u.messenger->calls.clear();
  EXPECT_EQ(u.messenger->OnBuddyUpdated(b), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI6(b@core.invalid)"}));

  // An empty JID is dropped.
  u.messenger->calls.clear();
  EXPECT_EQ(u.messenger->OnBuddyAdded(tqn_xmpp::XmppBuddy()), 0);
  EXPECT_TRUE(Calls(u).empty());
}

TEST_F(MessengerContactsTest, AFriendRemovedLosesStarAndRecentChatOnlyWhenTerminated) {
  // The second argument of HandleFriendRemoved separates the two cases: with 1 the session star
  // and the recent chat are cleared before the interface is told, with 0 only the interface is
  // told. Leaving "Friends" happens either way.
  MessengerUser& u = Started("removed");
  const Jvt::CStringW b = L"b@core.invalid";
  const Jvt::CStringW c = L"c@core.invalid";
  Known(u, b, 3, true);
  Known(u, c, 3, true);
  // Seeded so that the removal has a second group to empty: b must leave "Favorites" as well as
  // "Friends".
  ASSERT_TRUE(Data(u)->AddBuddyToFavorites(b));
  EXPECT_EQ(u.messenger->HandleFriendRemoved(b, 1), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"SetSessionStar(b@core.invalid,0)", "SetRecentChat(b@core.invalid,0)",
                                                "UI24(b@core.invalid,0)"}));
  EXPECT_FALSE(u.messenger->IsInFavorites(b));
  EXPECT_FALSE(u.messenger->IsMyFriend(b));

  u.messenger->calls.clear();
  EXPECT_EQ(u.messenger->HandleFriendRemoved(c, 0), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI24(c@core.invalid,0)"}));

  // Not in "Friends": nothing to tell.
  u.messenger->calls.clear();
  // The step above already took c out of "Friends", so even with 1 the call ends before the star
  // and the recent chat are touched. An empty JID ends the same way.
  EXPECT_EQ(u.messenger->HandleFriendRemoved(c, 1), 0);
  EXPECT_EQ(u.messenger->HandleFriendRemoved(Jvt::CStringW(), 1), 0);
  EXPECT_TRUE(Calls(u).empty());
}

TEST_F(MessengerContactsTest, ARemovedFriendLeftOnlyInTheAutoAcceptGroupLeavesIt) {
  MessengerUser& u = Started("autoaccept");
  const Jvt::CStringW b = L"b@core.invalid";
  Known(u, b, 3, true);
  ASSERT_TRUE(Data(u)->AddBuddyToAutoAccept(b));
  ASSERT_TRUE(Data(u)->AddBuddyToFavorites(b));
  // Fetched after b was put in, so the group certainly exists. The pointer is kept for both halves
  // of the test, which look at the same group.
  CMessengerBuddyGroup* autoAccept = Data(u)->GetAutoAcceptBuddyGroup(0);
  ASSERT_NE(autoAccept, nullptr);
  ASSERT_EQ(autoAccept->GetType(), 50);
  // Out of "Favorites" and "Friends", the auto-accept group is all that is left.
  u.messenger->HandleFriendRemoved(b, 0);
  EXPECT_FALSE(autoAccept->ContainsBuddy(b));
  // A buddy in the auto-accept group and another local group stays in the auto-accept group.
  const Jvt::CStringW d = L"d@core.invalid";
  Known(u, d, 3, true);
  ASSERT_TRUE(Data(u)->AddBuddyToAutoAccept(d));
  CMessengerBuddyGroup* other = Data(u)->CreateBuddyGroup(L"Team", L"team-1", 2);
  ASSERT_NE(other, nullptr);
  other->AddBuddy(d, 1);
  // Only "Team" makes the difference from b. After "Friends" is left, d still belongs to another
  // local group, so the auto-accept membership is not the last one and is kept.
  u.messenger->HandleFriendRemoved(d, 0);
  EXPECT_TRUE(autoAccept->ContainsBuddy(d));
}

TEST_F(MessengerContactsTest, AMobileUnregisterUpdatesMyDevicesOrTheBuddysPresence) {
  MessengerUser& u = Started("mobile");
  auto* devices = u.messenger->member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  ASSERT_NE(devices, nullptr);
  COrvaBuddy* me = Buddy(u, u.jid);
  ASSERT_NE(me, nullptr);
  // The resources are set on my own buddy record first, with the same names the device answer uses
  // below, so that device list and record agree on r_mobile and r_pc.
  me->UpdateOrvaResource(L"r_mobile", {0, 0, 1}, L"");
  me->UpdateOrvaResource(L"r_pc", {3, 0, 1}, L"");
  ASSERT_EQ(devices->GetDevices(), 1);
  // The answer has to carry the id of the request just sent, so it is read back from the manager.
  // The third string of each triple is the resource, the part that slot 67 logs.
  devices->OnGetDevicesDone(devices->GetDevicesRequestId(), 0,
                            {StringTriple_s{{L"Phone", L"dev-1", L"r_mobile"}}, StringTriple_s{{L"Desk", L"dev-2", L"r_pc"}}});
  u.messenger->calls.clear();
  EXPECT_EQ(u.messenger->OnMobileBuddyUnregister(u.jid, L"r_mobile"), 0);
  // r_pc is listed as a device too but does not appear here, so the list in this notice is not the
  // list of devices that remain.
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI67(r_mobile)"}));

  // Another buddy's registered phone: slot 10; an unregistered resource: nothing.
  const Jvt::CStringW b = L"b@core.invalid";
  Known(u, b, 3, true)->UpdateOrvaResource(L"b_mobile", {0, 0, 1}, L"");
  u.messenger->calls.clear();
  // Three calls, one notice: the first takes b_mobile out, the second therefore finds nothing left
  // to unregister, and b_pad was never there.
  EXPECT_EQ(u.messenger->OnMobileBuddyUnregister(b, L"b_mobile"), 0);
  EXPECT_EQ(u.messenger->OnMobileBuddyUnregister(b, L"b_mobile"), 0);
  EXPECT_EQ(u.messenger->OnMobileBuddyUnregister(b, L"b_pad"), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI10(b@core.invalid)"}));

  // An unknown buddy is logged and dropped.
  tqn::test::log_capture log;
  EXPECT_EQ(u.messenger->OnMobileBuddyUnregister(L"x@core.invalid", L"x_mobile"), 0);
  EXPECT_EQ(log.count("INFO", "[COrvaMessenger::OnMobileBuddyUnregister] Buddy:x@core.invalid Is not in my buddy list."),
            1u);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI10(b@core.invalid)"}));
}

TEST_F(MessengerContactsTest, AddBuddyAddsOnlyAnUnknownJidAndVCardNoticesAskForTheCard) {
  MessengerUser& u = Started("addbuddy");
  const Jvt::CStringW b = L"b@core.invalid";
  Known(u, b, 3, false, L"bee@mail.test");
  // For a JID already in the data the call answers 0 and leaves name and e-mail as they were, so a
  // caller cannot use it to update a buddy. An unknown JID, as c below, is stored with all the
  // details and answers 1.
  EXPECT_EQ(u.messenger->AddBuddy(L"+1 555", b, L"Other", L"other@mail.test", 1, 0), 0);
  EXPECT_EQ(Buddy(u, b)->GetFirstName(), L"Bee");
  EXPECT_EQ(Buddy(u, b)->GetEmail(), L"bee@mail.test");

  const Jvt::CStringW c = L"c@core.invalid";
  EXPECT_EQ(u.messenger->AddBuddy(L"+1 555", c, L"Cy", L"cy@mail.test", 1, 0), 1);
  ASSERT_NE(Buddy(u, c), nullptr);
  EXPECT_EQ(Buddy(u, c)->GetFirstName(), L"Cy");
  EXPECT_EQ(Buddy(u, c)->GetEmail(), L"cy@mail.test");
  EXPECT_EQ(Buddy(u, c)->GetPhoneNumber(), L"+1 555");
  // Neither call tells the interface, whether or not a buddy was added.
  EXPECT_TRUE(Calls(u).empty());

  tqn::test::log_capture log;
  EXPECT_EQ(u.messenger->NotifyBuddyVcardUpdated(c), 0);
  u.messenger->HandleMyVcardUpdated();
  EXPECT_EQ(log.count("INFO", "[COrvaMessenger::NotifyBuddyVcardUpdated] jid:c@core.invalid"), 1u);
  // The notice asks for c's card (the web road); then the user interface hears of mine.
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"MicroService_RetrieveVcardInfo", "UI40"}));
}

// ---- adding and removing ----

TEST_F(MessengerContactsTest, AddBuddyByJIDSendsTheSubscriptionTextOutsideTheLocalGroups) {
  MessengerUser& u = Started("addjid");
  // My own record reads my e-mail and names from the application's utility.
  u.util.email = L"amy@mail.test";
  u.util.firstName = L"Amy";
  u.util.screenName = L"Amy";
  ASSERT_NE(u.messenger->GetMyself(), nullptr);
  // Read from my own record rather than written as a literal, so the expectation follows however
  // the display name is put together from the two names set above.
  const std::string myName = U8(u.messenger->GetMyself()->GetDisplayName());
  const Jvt::CStringW b = L"b@core.invalid";
  PeerBuddyInfo_s peer{L"Bee", L"bee@mail.test"};
  // One text handed to AddBuddyByJID and what must be sent for it. An object is kept and
  // completed, while empty text, text that is not JSON and JSON of another kind are replaced by a
  // fresh object.
  struct Row {
    const char* name;
    const wchar_t* text;
    const wchar_t* group;
    std::string screenname;  // expected
    std::string extra;       // a caller member kept ("k"), empty when none
    bool parseFailure;
  };
  const std::vector<Row> rows = {
      {"empty text, Friends", L"", L"Friends", myName, "", false},
      {"empty group", L"", L"", myName, "", false},
      {"the caller's own screen name and members kept", L"{\"screenname\":\"Boss\",\"k\":\"v\"}", L"Friends", "Boss", "v",
       false},
      {"not JSON", L"hello there", L"Friends", myName, "", true},
      {"JSON but not an object", L"[1,2]", L"", myName, "", true},
  };
  // The same JID serves all rows. This works because a subscription request does not make b a
  // friend, so each round takes the same road again.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    u.messenger->calls.clear();
    tqn::test::log_capture log;
    // The text carries its time in milliseconds. Taking the bounds on both sides of the call keeps
    // the check right even if the clock moves on during it.
    const int64_t before = Jvt::Time::MM_Now().ToInternalValue() / 1000;
    ASSERT_TRUE(u.messenger->AddBuddyByJID(b, r.text, r.group, peer));
    const int64_t after = Jvt::Time::MM_Now().ToInternalValue() / 1000;
    const std::string args = u.client->LastArgs("Buddy.Subscribe");
    // The client logs the call as "jid|text". The prefix is asserted, not just expected, because
    // the next line cuts it off by length and would throw on a shorter string.
    ASSERT_EQ(args.rfind("b@core.invalid|", 0), 0u) << args;
    const std::string json = args.substr(std::string("b@core.invalid|").size());
    // Compact, one trailing line feed.
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json.back(), '\n');
    // This looks at values as well as layout, so it holds only while no row yields a name with a
    // space in it. The space in "hello there" does not count, since that text is dropped.
    EXPECT_EQ(json.find(' '), std::string::npos);
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(json, v)) << json;
    ASSERT_TRUE(v["t"].isInt64());
    EXPECT_GE(v["t"].asInt64(), before);
    EXPECT_LE(v["t"].asInt64(), after);
    EXPECT_EQ(v["e"].asString(), "amy@mail.test");
    EXPECT_EQ(v["screenname"].asString(), r.screenname);
    // A member that is absent reads as null, and null as a string is "", so rows without "k" need
    // no case of their own.
    EXPECT_EQ(v["k"].asString(), r.extra);
    // The message also covers valid JSON that is not an object, such as [1,2]. Empty text is an
    // ordinary case and logs nothing.
    EXPECT_EQ(log.count("INFO", "[COrvaMessenger::AddBuddyByJID] parse json failed:"), r.parseFailure ? 1u : 0u);
    // RecordOutgoingBuddyRequest is one of the faked steps: it only logs its arguments here, which
    // is why no sync action follows. Its real body has its own test further down.
    EXPECT_EQ(Calls(u), (std::vector<std::string>{"RecordOutgoingBuddyRequest(b@core.invalid,Bee,bee@mail.test)"}));
  }

  // Not connected: nothing sent, nothing recorded.
  u.client->connectionState = 0;
  u.messenger->calls.clear();
  const int sent = u.client->Count("Buddy.Subscribe");
  EXPECT_FALSE(u.messenger->AddBuddyByJID(b, L"", L"Friends", peer));
  // Compared with the count taken just before, because the rows above have already sent
  // subscriptions through this client.
  EXPECT_EQ(u.client->Count("Buddy.Subscribe"), sent);
  EXPECT_TRUE(Calls(u).empty());
}

TEST_F(MessengerContactsTest, AddBuddyByEmailWaitsForTheAnswerThatNamesTheJid) {
  MessengerUser& u = Started("byemail");
  {
    PTApp_SetServicesTestOverride(true, nullptr, nullptr);  // no web-service module
    EXPECT_EQ(u.messenger->AddBuddyByEmail(L"b@mail.test"), 0);
    // Lifted before the scripted service is set up, so that the missing module is limited to this
    // block.
    PTApp_SetServicesTestOverride(false, nullptr, nullptr);
    EXPECT_TRUE(u.messenger->PendingAddBuddyByEmailRequests.empty());
  }
  testing::ScriptedWebService web;
  const Jvt::CStringW b = L"b@core.invalid";
  // One answer of the service. A subscription goes out only when the result is 0 and a JID is
  // named; the failed row names a JID on purpose, to show that the result outranks it.
  struct Row {
    const char* name;
    const wchar_t* jid;  // the JID the answer names
    int32_t result;
    std::vector<std::string> calls;  // what follows the answer
    bool subscribed;
  };
  const std::vector<Row> rows = {
      {"found", L"b@core.invalid", 0,
       {"UI29(b@mail.test,0)", "RecordOutgoingBuddyRequest(b@core.invalid,,b@mail.test)"}, true},
      {"nobody has the address", L"", 0, {"UI29(b@mail.test,0)"}, false},
      {"the service failed", L"b@core.invalid", 1404, {"UI29(b@mail.test,1404)"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The script keeps its calls across rows, so without this the check for exactly one call would
    // fail from the second row on.
    web.ws.script().ClearCalls();
    u.messenger->calls.clear();
    const int subscribes = u.client->Count("Buddy.Subscribe");
    EXPECT_EQ(u.messenger->AddBuddyByEmail(L"b@mail.test"), 1);
    ASSERT_EQ(web.ws.script().Calls().size(), 1u);
    EXPECT_EQ(web.ws.script().Calls()[0].op + " " + web.ws.script().Calls()[0].args, "AddContactByEmail b@mail.test");
    ASSERT_EQ(u.messenger->PendingAddBuddyByEmailRequests.size(), 1u);
    // The id is made by the messenger and can only be learned from the pending entry. It is
    // copied, because the answer erases that entry and the repeat below needs the id again.
    const Jvt::CStringW id = u.messenger->PendingAddBuddyByEmailRequests.begin()->first;
    EXPECT_EQ(u.messenger->PendingAddBuddyByEmailRequests.begin()->second, L"b@mail.test");
    EXPECT_TRUE(Calls(u).empty());
    // The answer brings no e-mail, only a JID and the id. The address in slot 29 and in the
    // recorded request comes from the pending entry, and the peer's name stays empty.
    u.messenger->WSResponse_AddBuddyByEmail(r.jid, id, r.result);
    EXPECT_EQ(Calls(u), r.calls);
    EXPECT_TRUE(u.messenger->PendingAddBuddyByEmailRequests.empty());
    EXPECT_EQ(u.client->Count("Buddy.Subscribe"), subscribes + (r.subscribed ? 1 : 0));
    if (r.subscribed) {
      EXPECT_EQ(u.client->LastArgs("Buddy.Subscribe").rfind("b@core.invalid|{", 0), 0u);
    }
    // The answer is spent: a repeat is an unknown request.
    u.messenger->calls.clear();
    tqn::test::log_capture log;
    // Uses the JID and result that would succeed for a live request, so only the spent id can be
    // what stops it.
    u.messenger->WSResponse_AddBuddyByEmail(b, id, 0);
    EXPECT_TRUE(Calls(u).empty());
    EXPECT_EQ(log.count("WARNING", "[COrvaMessenger::WSResponse_AddBuddyByEmail], invalid reqID:" + U8(id)), 1u);
  }
  // A refused request answers the service's 0 and leaves nothing to answer to the interface.
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  web.ws.script().On("AddContactByEmail", refused);
  u.messenger->calls.clear();
  EXPECT_EQ(u.messenger->AddBuddyByEmail(L"c@mail.test"), 0);
  u.messenger->WSResponse_AddBuddyByEmail(b, L"unknown-id", 0);
  EXPECT_TRUE(Calls(u).empty());
}

TEST_F(MessengerContactsTest, ContactSearchesPutTheKeyFirstOrSecond) {
  MessengerUser& u = Started("search");
  auto* search = u.messenger->GetBuddySearchData();
  ASSERT_NE(search, nullptr);
  ASSERT_TRUE(u.messenger->SearchBuddyByFirstKey(L"ann"));
  // The fake utility writes each search as "first|second", so the side of the bar shows where the
  // key was put.
  EXPECT_EQ(u.util.contactSearches, (std::vector<std::string>{"ann|"}));
  EXPECT_TRUE(Calls(u).empty());  // no slot 27 for the first key
  // Preset to 0 so that the 1 checked below has to come from GetSearchKey. The flag tells which
  // kind of key was searched: 1 for the first, 0 for the second.
  int32_t first = 0;
  EXPECT_EQ(search->GetSearchKey(first), L"ann");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(search->GetPendingRequestId(), L"search-1");
  // Its answer brings a result; the next search frees it.
  BuddySearchResultItem_s found;
  found.jid = L"ann@core.invalid";
  found.firstName = L"Ann";
  // Carries the id of the pending search. The result it leaves behind gives the next search
  // something to free.
  u.messenger->OnContactSearchResult(L"search-1", 1, {found});
  ASSERT_EQ(search->GetBuddyCount(), 1);

  u.messenger->calls.clear();
  ASSERT_TRUE(u.messenger->SearchBuddyBySecondKey(L"ann@mail.test"));
  EXPECT_EQ(u.util.contactSearches.back(), "|ann@mail.test");
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI27"}));
  EXPECT_EQ(search->GetBuddyCount(), 0);
  first = 0;
  EXPECT_EQ(search->GetSearchKey(first), L"ann@mail.test");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(search->GetPendingRequestId(), L"search-2");

  // A search the service refuses changes nothing and tells nobody.
  u.util.contactSearchResult = 0;
  u.messenger->calls.clear();
  EXPECT_FALSE(u.messenger->SearchBuddyByFirstKey(L"bob"));
  EXPECT_FALSE(u.messenger->SearchBuddyBySecondKey(L"bob@mail.test"));
  EXPECT_TRUE(Calls(u).empty());
  EXPECT_EQ(search->GetPendingRequestId(), L"search-2");
  EXPECT_EQ(search->GetSearchKey(first), L"ann@mail.test");
}

TEST_F(MessengerContactsTest, FavoritesAndAutoAcceptAreLocalGroupsWithoutASubscription) {
  MessengerUser& u = Started("localgroups");
  const Jvt::CStringW b = L"b@core.invalid";
  Known(u, b, 3, true);
  PeerBuddyInfo_s peer;
  // For "Favorites" the text is no subscription message: it goes out as the third field of the
  // roster call, as "Bee" below.
  ASSERT_TRUE(u.messenger->AddBuddyByJID(b, L"Bee", L"Favorites", peer));
  // A friend keeps "Friends" among its roster groups.
  EXPECT_EQ(u.client->LastArgs("Buddy.AllocToGroups"), "b@core.invalid|Favorites,Friends|Bee");
  EXPECT_TRUE(u.messenger->IsInFavorites(b));
  // "AutoAccept" exists only locally, so the roster call count stays at 1 although the interface
  // is told of both groups.
  ASSERT_TRUE(u.messenger->AddBuddyByJID(b, L"", L"AutoAccept", peer));
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI13(" + GroupId(u, L"Favorites") + ":b@core.invalid)",
                                                "UI13(" + GroupId(u, L"AutoAccept") + ":b@core.invalid)"}));
  EXPECT_EQ(u.client->Count("Buddy.Subscribe"), 0);
  EXPECT_EQ(u.client->Count("Buddy.AllocToGroups"), 1);

  // Out again: a friend's roster groups go back to "Friends"; a non-friend leaves the roster.
  u.messenger->calls.clear();
  ASSERT_TRUE(u.messenger->RemoveBuddyFromBuddyGroup(b, L"Favorites"));
  EXPECT_EQ(u.client->LastArgs("Buddy.AllocToGroups"), "b@core.invalid|Friends|");
  ASSERT_TRUE(u.messenger->RemoveBuddyFromBuddyGroup(b, L"AutoAccept"));
  // No group of that name holds b, so the call answers false and adds no slot 14 notice.
  EXPECT_FALSE(u.messenger->RemoveBuddyFromBuddyGroup(b, L"Team"));
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI14(" + GroupId(u, L"Favorites") + ":b@core.invalid)",
                                                "UI14(" + GroupId(u, L"AutoAccept") + ":b@core.invalid)"}));
  const Jvt::CStringW c = L"c@core.invalid";
  // Not a friend, so "Friends" is not added to the roster groups. "Favorites" is then the only
  // reason for the roster item, and leaving it removes the item altogether.
  Known(u, c, 0, false);
  ASSERT_TRUE(u.messenger->AddBuddyByJID(c, L"", L"Favorites", peer));
  EXPECT_EQ(u.client->LastArgs("Buddy.AllocToGroups"), "c@core.invalid|Favorites|");
  ASSERT_TRUE(u.messenger->RemoveBuddyFromBuddyGroup(c, L"Favorites"));
  EXPECT_EQ(u.client->LastArgs("Buddy.RemoveRosterItem"), "c@core.invalid|0");

  // Without the connection the roster side fails and the local group is left alone.
  ASSERT_TRUE(u.messenger->AddBuddyByJID(c, L"", L"AutoAccept", peer));
  u.client->connectionState = 0;
  // The roster is written first, and a failure there ends the call. b had left "Favorites" above,
  // so its absence shows that no local step followed. "AutoAccept" needs no roster and still works
  // offline.
  EXPECT_FALSE(u.messenger->AddBuddyByJID(b, L"", L"Favorites", peer));
  EXPECT_FALSE(u.messenger->IsInFavorites(b));
  ASSERT_TRUE(u.messenger->AddBuddyByJID(b, L"", L"AutoAccept", peer));
}

TEST_F(MessengerContactsTest, RemoveBuddyByWhatTheBuddyIs) {
  MessengerUser& u = Started("remove");
  const Jvt::CStringW pending = L"p@core.invalid";
  const Jvt::CStringW friendJid = L"f@core.invalid";
  const Jvt::CStringW stranger = L"s@core.invalid";
  // The three buddies differ in subscription and "Friends" membership, the two things RemoveBuddy
  // decides by: pending, friend and neither.
  Known(u, pending, 1, true);
  Known(u, friendJid, 3, true);
  Known(u, stranger, 0, false);
  ASSERT_TRUE(Data(u)->AddBuddyToFavorites(friendJid));
  ASSERT_TRUE(Data(u)->AddBuddyToAutoAccept(friendJid));
  EXPECT_TRUE(u.messenger->IsMyContact(pending));
  EXPECT_FALSE(u.messenger->IsMyFriend(pending));
  // The JID was stored with a small f, so the lookup must not depend on the case of its letters.
  EXPECT_TRUE(u.messenger->IsMyFriend(L"F@core.invalid"));

  // Pending: out of "Friends" locally, nothing over XMPP, the UI told.
  ASSERT_TRUE(u.messenger->RemoveBuddy(pending, L"why"));
  EXPECT_EQ(u.client->Count("Buddy.RemoveRosterItem"), 0);
  EXPECT_FALSE(Data(u)->GetFriendsBuddyGroup()->ContainsBuddy(pending));
  // Neither pending nor a friend: false, nobody told.
  EXPECT_FALSE(u.messenger->RemoveBuddy(stranger, L""));
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI24(p@core.invalid,0)"}));
  // A friend: the roster item and every local group go.
  u.messenger->calls.clear();
  ASSERT_TRUE(u.messenger->RemoveBuddy(friendJid, L""));
  EXPECT_EQ(u.client->LastArgs("Buddy.RemoveRosterItem"), "f@core.invalid|0");
  EXPECT_FALSE(u.messenger->IsInFavorites(friendJid));
  EXPECT_FALSE(u.messenger->IsMyFriend(friendJid));
  EXPECT_FALSE(Data(u)->GetAutoAcceptBuddyGroup(0)->ContainsBuddy(friendJid));
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI24(f@core.invalid,0)"}));
  // A friend while not connected: false and the groups stay.
  Known(u, stranger, 3, true);
  u.client->connectionState = 0;
  u.messenger->calls.clear();
  // For a friend the roster item has to go first. When that cannot be sent the local groups are
  // not touched, so roster and groups do not drift apart.
  EXPECT_FALSE(u.messenger->RemoveBuddy(stranger, L""));
  EXPECT_TRUE(u.messenger->IsMyFriend(stranger));
  EXPECT_TRUE(Calls(u).empty());
}

TEST_F(MessengerContactsTest, GroupOfBuddySkipsWhatItsFlagsExclude) {
  MessengerUser& u = Started("groupof");
  const Jvt::CStringW b = L"b@core.invalid";
  Known(u, b, 3, false);
  // A marker value: the id is an output that is written only when a group is found, so a caller
  // must test the returned pointer before using it.
  Jvt::CStringW id = L"untouched";
  EXPECT_EQ(u.messenger->GetAnyBuddyGroupOfBuddy(b, id), nullptr);
  EXPECT_EQ(id, L"untouched");
  // A personal group (type 500) never counts; a plain group does.
  CMessengerBuddyGroup* personal = Data(u)->CreateBuddyGroup(L"Mine", L"mine-1", 500);
  ASSERT_NE(personal, nullptr);
  personal->AddBuddy(b, 1);
  EXPECT_EQ(u.messenger->GetAnyBuddyGroupOfBuddy(b, id), nullptr);
  CMessengerBuddyGroup* team = Data(u)->CreateBuddyGroup(L"Team", L"team-1", 2);
  ASSERT_NE(team, nullptr);
  team->AddBuddy(b, 1);
  // b is now in both groups, and the personal one was made first, so getting "Team" shows that
  // type 500 is passed over.
  EXPECT_EQ(u.messenger->GetAnyBuddyGroupOfBuddy(b, id), team);
  EXPECT_EQ(id, team->GetId());
  EXPECT_EQ(u.messenger->GetBuddyGroupOfBuddy(b, 0, 0), team);
  // Presence is visible to everyone while temporary presence is off; never for no JID.
  EXPECT_TRUE(u.messenger->IsPresenceVisible(b));
  EXPECT_FALSE(u.messenger->IsPresenceVisible(Jvt::CStringW()));
}

// ---- requests and answers of peers ----

TEST_F(MessengerContactsTest, ASubscriptionRequestIsRecordedOnceAndItsEmailNeverReachesABuddy) {
  MessengerUser& u = Started("request");
  const Jvt::CStringW b = L"b@core.invalid";
  const Jvt::CStringW text = L"{\"screenname\":\"Bee\",\"t\":1700000000123,\"e\":\"b@example.invalid\"}";
  EXPECT_EQ(u.messenger->OnSubscriptionRequest(b, text), 0);
  // The identical request again. The list below holds one set of steps for both calls, and the
  // stored count is 1, so the repeat is dropped before the interface hears of it.
  EXPECT_EQ(u.messenger->OnSubscriptionRequest(b, text), 0);
  // The new buddy's card is asked for once.
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"SetNewRequestFlag(0)", "UI30(b@core.invalid," + U8(text) + ")",
                                                "MicroService_RetrieveVcardInfo"}));
  ASSERT_NE(Buddy(u, b), nullptr);
  EXPECT_EQ(Buddy(u, b)->GetFirstName(), L"Bee");
  // The peer wrote the address in "e" itself. It stays in the stored text but must not become the
  // buddy's e-mail, or a search by that address would lead to this JID.
  EXPECT_EQ(Buddy(u, b)->GetEmail(), L"");
  std::vector<Jvt::CStringW> byEmail;
  u.messenger->GetBuddyJIDsByEmail(L"b@example.invalid", byEmail);
  EXPECT_TRUE(byEmail.empty()) << Join(byEmail);
  ASSERT_EQ(Data(u)->GetSubscribeRequestCountOfJID(b), 1);
  const COrvaSubsrcibeRequest* stored = nullptr;
  for (const COrvaSubsrcibeRequest* r : Data(u)->GetSubscribeRequests())
    if (r != nullptr && r->GetJid() == b) stored = r;
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetRequestMessage(), text);
  // The "t" of the text becomes the request time: 1700000000123 milliseconds is 1700000000 in
  // whole seconds, the last 123 being cut off.
  EXPECT_EQ(Jvt::Time::FromInternalValue(*stored->GetRequestTime()).ToTimeT(), 1700000000);
  ASSERT_NE(u.messenger->GetNewFriendData(), nullptr);
  EXPECT_EQ(u.messenger->GetNewFriendData()->GetPendingRequestCount(), 1);

  // A known buddy without an e-mail keeps it empty.
  const Jvt::CStringW c = L"c@core.invalid";
  Known(u, c, 0, false);
  u.messenger->OnSubscriptionRequest(c, L"{\"e\":\"c@example.invalid\"}");
  EXPECT_EQ(Buddy(u, c)->GetEmail(), L"");

  // Texts that are not JSON objects are recorded and announced all the same.
  for (const wchar_t* odd : {L"not json", L"[1]", L""}) {
    SCOPED_TRACE(U8(odd));
    // The length of the text makes the JIDs distinct: odd8 for "not json", odd3 for "[1]" and odd0
    // for the empty text. Each round therefore meets an unknown peer and is not taken for a
    // repeat.
    const Jvt::CStringW jid = Jvt::CStringW(L"odd") + Jvt::CStringW(std::to_wstring(wcslen(odd)).c_str()) + L"@core.invalid";
    u.messenger->calls.clear();
    u.messenger->OnSubscriptionRequest(jid, odd);
    EXPECT_EQ(Calls(u), (std::vector<std::string>{"SetNewRequestFlag(0)", "UI30(" + U8(jid) + "," + U8(odd) + ")"}));
    ASSERT_NE(Buddy(u, jid), nullptr);
    EXPECT_EQ(Buddy(u, jid)->GetFirstName(), L"");
  }
}

TEST_F(MessengerContactsTest, AnAcceptedRequestMakesAFriendAndSyncsKind3) {
  MessengerUser& u = Started("accepted");
  const Jvt::CStringW b = L"b@core.invalid";
  // The screen name in the text serves twice, as first name of the new buddy and as name in the
  // sync action. The last field, the e-mail, stays empty because none is known.
  EXPECT_EQ(u.messenger->OnSubscriptionAccepted(b, L"{\"screenname\":\"Bee\"}"), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"SetNewRequestFlag(0)", "UI31(b@core.invalid)",
                                                "SendSubscriptionSyncAction(3,b@core.invalid,Bee,)"}));
  EXPECT_TRUE(Data(u)->GetFriendsBuddyGroup()->ContainsBuddy(b));
  ASSERT_NE(Buddy(u, b), nullptr);
  EXPECT_EQ(Buddy(u, b)->GetFirstName(), L"Bee");

  // The notice form touches no group and adds nobody.
  const Jvt::CStringW c = L"c@core.invalid";
  u.messenger->calls.clear();
  // This form brings no text and looks for no name, so for an unknown peer both the name and the
  // e-mail of the sync action are empty.
  EXPECT_EQ(u.messenger->OnSubscriptionAcceptedNotify(c, 0), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"SetNewRequestFlag(0)", "UI31(c@core.invalid)",
                                                "SendSubscriptionSyncAction(3,c@core.invalid,,)"}));
  EXPECT_EQ(Buddy(u, c), nullptr);
  EXPECT_FALSE(Data(u)->GetFriendsBuddyGroup()->ContainsBuddy(c));
}

TEST_F(MessengerContactsTest, DenialsByTheirCodePair) {
  // One denial and the steps it must cause, with J standing for the row's JID. An empty list means
  // the denial is ignored, as 425 is for an unknown peer.
  struct Row {
    const char* name;
    int32_t code, second;
    bool known;
    std::vector<std::string> calls;
  };
  // Packs the two numbers the way OnSubscriptionDenied takes them: code in the low 32 bits, second
  // in the high 32. For 424 and 1 this gives 4294967296 + 424 = 4294967720. Going through uint32_t
  // first keeps a negative code from spreading its sign over the upper half.
  auto pair = [](int32_t code, int32_t second) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(second)) << 32) |
                                static_cast<uint32_t>(code));
  };
  const std::vector<Row> rows = {
      {"424/0", 424, 0, false,
       {"RemovePendingBuddy(J)", "SetNewRequestFlag(0)", "UI35(J,1)", "SendSubscriptionSyncAction(4,J,Dee,)"}},
      {"425/0 known", 425, 0, true,
       {"RemovePendingBuddy(J)", "SetNewRequestFlag(0)", "UI35(J,0)", "SendSubscriptionSyncAction(4,J,Bee,k@mail.test)"}},
      {"425/0 unknown", 425, 0, false, {}},
      {"424/1", 424, 1, false,
       {"RemovePendingBuddy(J)", "SetNewRequestFlag(0)", "UI32(J)", "SendSubscriptionSyncAction(4,J,Dee,)"}},
  };
  MessengerUser& u = Started("denied");
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string jid = "d" + std::to_string(n++) + "@core.invalid";
    if (r.known) Known(u, W(jid), 1, true, L"k@mail.test");
    u.messenger->calls.clear();
    EXPECT_EQ(u.messenger->OnSubscriptionDenied(W(jid), L"{\"screenname\":\"Dee\"}", pair(r.code, r.second), L"no"), 0);
    std::vector<std::string> want;
    for (std::string c : r.calls) {
      // Replaces until no J is left, which ends because the JIDs hold no capital J. For the same
      // reason no step name in the rows may contain one.
      for (size_t at; (at = c.find('J')) != std::string::npos;) c.replace(at, 1, jid);
      want.push_back(c);
    }
    EXPECT_EQ(Calls(u), want);
  }
  u.messenger->calls.clear();
  EXPECT_EQ(u.messenger->OnSubscriptionDeniedNotify(L"e@core.invalid", 0, 0), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"RemovePendingBuddy(e@core.invalid)", "SetNewRequestFlag(0)",
                                                "UI32(e@core.invalid)",
                                                "SendSubscriptionSyncAction(4,e@core.invalid,,)"}));
}

TEST_F(MessengerContactsTest, MyOutgoingRequestKeepsThePeerStoresTheRequestAndSyncsKind1) {
  MessengerUser& u = Started("outgoing");
  const Jvt::CStringW b = L"b@core.invalid";
  PeerBuddyInfo_s peer;
  peer.peerName = L"Bee";
  peer.peerEmail = L"bee@mail.test";
  // The qualified name runs the real body. A plain call would reach the fake, which only logs the
  // arguments, as the AddBuddyByJID test shows.
  u.messenger->COrvaMessenger::RecordOutgoingBuddyRequest(b, peer);
  ASSERT_NE(Buddy(u, b), nullptr);
  EXPECT_EQ(Buddy(u, b)->GetFirstName(), L"Bee");
  EXPECT_EQ(Buddy(u, b)->GetEmail(), L"bee@mail.test");
  const COrvaSubsrcibeRequest* stored = nullptr;
  for (const COrvaSubsrcibeRequest* r : Data(u)->GetSubscribeRequests())
    if (r != nullptr && r->GetJid() == b) stored = r;
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetRequestKind(), 1);
  EXPECT_EQ(stored->GetStatus(), 0);
  EXPECT_EQ(stored->GetRequestMessage(), L"");
  // The sync action goes out with the name and e-mail just stored, and the interface gets no
  // notice for my own request.
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"SendSubscriptionSyncAction(1,b@core.invalid,Bee,bee@mail.test)"}));

  // Asking again keeps one buddy and one request, under the first name.
  peer.peerName = L"Other";
  // Both the buddy and the stored request are matched by JID, so the new name "Other" replaces
  // nothing.
  u.messenger->COrvaMessenger::RecordOutgoingBuddyRequest(b, peer);
  EXPECT_EQ(Buddy(u, b)->GetFirstName(), L"Bee");
  EXPECT_EQ(Data(u)->GetSubscribeRequestCountOfJID(b), 1);

  // An empty JID records nothing.
  u.messenger->calls.clear();
  const int32_t before = Data(u)->GetSubscribeRequestCount();
  u.messenger->COrvaMessenger::RecordOutgoingBuddyRequest(Jvt::CStringW(), peer);
  EXPECT_EQ(Data(u)->GetSubscribeRequestCount(), before);
  EXPECT_TRUE(Calls(u).empty());
}

TEST_F(MessengerContactsTest, OnlyAPendingBuddyLeavesFriendsWhenItsRequestEnds) {
  // A buddy's subscription and whether ending its request takes it out of "Friends". Both 1 and 9
  // count as pending; 3 does not.
  struct Row {
    const char* name;
    int32_t subscription;  // -1: not a buddy
    bool removed;
  };
  const std::vector<Row> rows = {
      {"pending (1)", 1, true}, {"pending (9)", 9, true}, {"friend", 3, false}, {"unknown", -1, false}};
  MessengerUser& u = Started("pending");
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string jid = "p" + std::to_string(n++) + "@core.invalid";
    if (r.subscription >= 0) Known(u, W(jid), r.subscription, true);
    u.messenger->calls.clear();
    // Again the real body by its qualified name, since the denial test sees only the logged fake.
    u.messenger->COrvaMessenger::RemovePendingBuddy(W(jid));
    // True for the friend row alone: it was put into "Friends" and must stay. The pending rows
    // were put in and taken out, and the unknown JID never was in.
    EXPECT_EQ(Data(u)->GetFriendsBuddyGroup()->ContainsBuddy(W(jid)), r.subscription >= 0 && !r.removed);
    EXPECT_EQ(Calls(u), r.removed ? std::vector<std::string>{"UI24(" + jid + ",0)"} : std::vector<std::string>{});
  }
}

TEST_F(MessengerContactsTest, BuddyListOperationResultsFlagEveryFailure) {
  MessengerUser& u = Started("oplist");
  // The flag in slot 36 is 0 only when the code is 200 and the last number is 0. Either one alone,
  // 404 with 0 or 200 with 7, gives 1.
  EXPECT_EQ(u.messenger->OnBuddyListOperationResult(L"op", 200, 0), 0);
  EXPECT_EQ(u.messenger->OnBuddyListOperationResult(L"op", 404, 0), 0);
  EXPECT_EQ(u.messenger->OnBuddyListOperationResult(L"op", 200, 7), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI36(op,0)", "UI36(op,1)", "UI36(op,1)"}));
  // Without an interface there is nobody to tell, and the handler answers 3 instead of 0 even for
  // a successful result.
  u.messenger->SetMsgUI(nullptr);
  EXPECT_EQ(u.messenger->OnBuddyListOperationResult(L"op", 200, 0), 3);
  // The buddy-list operation goes out only while connected.
  EXPECT_TRUE(u.messenger->SendBuddyListOperation(L"b@core.invalid"));
  u.client->connectionState = 0;
  EXPECT_FALSE(u.messenger->SendBuddyListOperation(L"b@core.invalid"));
}

TEST_F(MessengerContactsTest, LinkPreviewsGoToTheCrawlerWhenThereIsOne) {
  MessengerUser& u = Started("preview");
  const Jvt::CStringW meta = W(R"({"sessionId":"s@x","messageGuid":"g1","previews":[{"link":"https://a.example/p",)"
                               R"("siteName":"A","type":"article","title":"T","description":"D",)"
                               R"("imageUrl":"https://a.example/i.png","videoUrl":""}]})");
  // With no crawler both forms answer 3, although the text is valid; 1 is kept for text that
  // cannot be used.
  EXPECT_EQ(u.messenger->OnLinkPreviewNotify(meta), 3);
  EXPECT_EQ(u.messenger->OnLinkPreviewNotify(L"s@x", meta), 3);
  LinkCrawlerImpl crawler;
  u.util.linkCrawler = &crawler;
  EXPECT_EQ(u.messenger->OnLinkPreviewNotify(meta), 0);
  // The previews were stored under the messageGuid of the text, so "g1" finds them.
  EXPECT_TRUE(crawler.GetMetaInfo("g1", nullptr));
  EXPECT_EQ(u.messenger->OnLinkPreviewNotify(L"not json"), 1);
  EXPECT_EQ(u.messenger->OnLinkPreviewNotify(L"s@x", meta), 0);
  // Valid JSON is not enough: an array is refused with the same 1 as text that does not parse.
  EXPECT_EQ(u.messenger->OnLinkPreviewNotify(L"s@x", L"[]"), 1);
  // The crawler lives on this function's stack while the utility is still there during teardown,
  // so the pointer is taken back before the crawler goes.
  u.util.linkCrawler = nullptr;
}

}  // namespace
}  // namespace contacts_test
}  // namespace ns_orva_messager
