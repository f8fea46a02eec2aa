// The messenger's contact handling over its real IM data and a scripted XMPP client: buddies the
// roster adds, updates and removes, mobile devices unregistered, buddies added by JID (the
// subscription text) or into the local groups and removed, and the subscription requests and
// answers of peers with the sync actions they send to my other devices.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace contacts_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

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
  void Indicate_MyDevicesChanged(const std::vector<MyDeviceInfo_s>& devices) override {
    std::vector<Jvt::CStringW> resources;
    for (const MyDeviceInfo_s& d : devices) resources.push_back(d.resource);
    log_.push_back("UI67(" + Join(resources) + ")");
  }

 private:
  std::vector<std::string>& log_;
};

class MessengerContactsTest : public testing::MessengerFixture {
 protected:
  void SetUp() override { UseFakeClock(true); }
  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    u.Start();
    ui_ = std::make_unique<ContactUI>(u.messenger->calls);
    u.messenger->SetMsgUI(ui_.get());
    u.client->connectionState = 1;
    u.messenger->calls.clear();
    return u;
  }
  void TearDown() override {
    for (auto& u : users_) u->messenger->SetMsgUI(nullptr);
    testing::MessengerFixture::TearDown();
    ui_.reset();
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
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
  EXPECT_EQ(u.messenger->OnBuddyAdded(me), 0);
  EXPECT_EQ(u.messenger->OnBuddyUpdated(me), 0);
  EXPECT_TRUE(Calls(u).empty());

  // An added buddy: written with its name, put into "Favorites" (made on demand), slot 17.
  tqn_xmpp::XmppBuddy b;
  b.jid = L"b@core.invalid";
  b.name = L"Bee";
  b.subscription = L"both";
  b.groups = {L"Favorites", L"No such group"};
  EXPECT_EQ(u.messenger->OnBuddyAdded(b), 0);
  ASSERT_NE(Buddy(u, b.jid), nullptr);
  EXPECT_EQ(Buddy(u, b.jid)->GetFirstName(), L"Bee");
  EXPECT_TRUE(u.messenger->IsInFavorites(b.jid));
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI17(b@core.invalid:" + GroupId(u, L"Favorites") + ")"}));

  // An update for a JID that is not yet a friend is a new buddy (17); for a friend slot 6.
  u.messenger->calls.clear();
  b.groups.clear();
  EXPECT_EQ(u.messenger->OnBuddyUpdated(b), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI17(b@core.invalid:)"}));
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
  MessengerUser& u = Started("removed");
  const Jvt::CStringW b = L"b@core.invalid";
  const Jvt::CStringW c = L"c@core.invalid";
  Known(u, b, 3, true);
  Known(u, c, 3, true);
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
  u.messenger->HandleFriendRemoved(d, 0);
  EXPECT_TRUE(autoAccept->ContainsBuddy(d));
}

TEST_F(MessengerContactsTest, AMobileUnregisterUpdatesMyDevicesOrTheBuddysPresence) {
  MessengerUser& u = Started("mobile");
  auto* devices = u.messenger->member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  ASSERT_NE(devices, nullptr);
  COrvaBuddy* me = Buddy(u, u.jid);
  ASSERT_NE(me, nullptr);
  me->UpdateOrvaResource(L"r_mobile", {0, 0, 1}, L"");
  me->UpdateOrvaResource(L"r_pc", {3, 0, 1}, L"");
  ASSERT_EQ(devices->GetDevices(), 1);
  devices->OnGetDevicesDone(devices->GetDevicesRequestId(), 0,
                            {StringTriple_s{{L"Phone", L"dev-1", L"r_mobile"}}, StringTriple_s{{L"Desk", L"dev-2", L"r_pc"}}});
  u.messenger->calls.clear();
  EXPECT_EQ(u.messenger->OnMobileBuddyUnregister(u.jid, L"r_mobile"), 0);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI67(r_mobile)"}));

  // Another buddy's registered phone: slot 10; an unregistered resource: nothing.
  const Jvt::CStringW b = L"b@core.invalid";
  Known(u, b, 3, true)->UpdateOrvaResource(L"b_mobile", {0, 0, 1}, L"");
  u.messenger->calls.clear();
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
  EXPECT_EQ(u.messenger->AddBuddy(L"+1 555", b, L"Other", L"other@mail.test", 1, 0), 0);
  EXPECT_EQ(Buddy(u, b)->GetFirstName(), L"Bee");
  EXPECT_EQ(Buddy(u, b)->GetEmail(), L"bee@mail.test");

  const Jvt::CStringW c = L"c@core.invalid";
  EXPECT_EQ(u.messenger->AddBuddy(L"+1 555", c, L"Cy", L"cy@mail.test", 1, 0), 1);
  ASSERT_NE(Buddy(u, c), nullptr);
  EXPECT_EQ(Buddy(u, c)->GetFirstName(), L"Cy");
  EXPECT_EQ(Buddy(u, c)->GetEmail(), L"cy@mail.test");
  EXPECT_EQ(Buddy(u, c)->GetPhoneNumber(), L"+1 555");
  EXPECT_TRUE(Calls(u).empty());

  tqn::test::log_capture log;
  EXPECT_EQ(u.messenger->NotifyBuddyVcardUpdated(c), 0);
  u.messenger->HandleMyVcardUpdated();
  EXPECT_EQ(log.count("INFO", "[COrvaMessenger::NotifyBuddyVcardUpdated] jid:c@core.invalid"), 1u);
  EXPECT_EQ(Calls(u), (std::vector<std::string>{"UI40"}));
}

}  // namespace
}  // namespace contacts_test
}  // namespace ns_orva_messager
