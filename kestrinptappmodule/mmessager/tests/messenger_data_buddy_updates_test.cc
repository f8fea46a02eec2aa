// Buddy updates in the data model on real database files (rows read back with sqlite3 and the
// database's own reads): the move of a contact from its old-scheme JID to a new one, add-or-
// update with its changed test, the field-by-field update, group members, the profile service,
// the web search, the connection resets and fetched vCards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;

// Asks for the instance on every call and keeps no pointer, because the tests reopen the database
// through Start.
DB* Db() { return Jvt::msgdb::instance(); }

// The stored row of a buddy, as the database reads it (an empty JID when there is none).
orva_data::BuddyDBRecord_s Row(const CStringW& jid) {
  std::vector<orva_data::BuddyDBRecord_s> rows;
  Db()->QueryAllBuddies(&rows);
  for (const auto& r : rows) {
    if (r.jid == jid) return r;
  }
  // Callers check that a row is absent by comparing the JID with an empty text.
  return {};
}

// Puts a text into the stored row that memory does not know: a later write of the buddy's row
// overwrites it, so the mark tells whether anything was written since.
void MarkRow(const CStringW& jid) {
  orva_data::BuddyDBRecord_s r = Row(jid);
  // Without this check a missing row would be saved back as a record with an empty JID. A failed
  // ASSERT leaves just this helper, not the calling test.
  ASSERT_EQ(r.jid, jid);
  r.profileText = L"untouched";
  ASSERT_TRUE(Db()->SaveBuddy(r));
}
// A row that does not exist counts as written too, because its empty text differs from the mark.
// MarkRow must therefore have run for the same JID first.
bool RowWritten(const CStringW& jid) { return Row(jid).profileText != L"untouched"; }

// The common baseline: every compared field has a definite value, so a test that alters one field
// can put the outcome down to that field alone.
BuddyInfo_s Info(const wchar_t* jid) {
  BuddyInfo_s info;
  info.jid = jid;
  info.phoneNumber = L"+4930111";
  info.pictureUrl = L"http://pic/1";
  info.firstName = L"Ann";
  info.lastName = L"Lee";
  info.subscriptionType = 1;
  info.kind = 0;
  info.phoneNumber2 = L"+4930222";
  info.email = L"ann@mail";
  info.savedText = L"saved";
  info.vcardText2 = L"v8";
  info.extensionJson = L"{\"a\":1}";
  info.accountStatus = 0;
  return info;
}

class DataModelBuddyUpdatesTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    // The domain is what turns a phone number into an old-scheme JID. Without it no upgrade is
    // looked for, as the test with the emptied domain shows.
    sink_.domain = L"dom";
  }
  COrvaBuddy* Buddy(const CStringW& jid) { return model_->GetVCardMgr()->FindBuddy(jid); }
  // Builds a message without storing it; the caller hands it to AddMessage. Sender and receiver
  // are given separately so that the old JID can be placed on either side.
  COrvaMessage* Message(const CStringW& session, const wchar_t* id, const CStringW& from, const CStringW& to) {
    int32_t created = 0, isGroup = 0;
    COrvaMessage* m = model_->MakeMessage(created, session, isGroup);
    if (!m) return nullptr;
    m->m_messageId = id;
    m->m_senderJid = from;
    m->m_receiverJid = to;
    m->m_type = 0;
    m->m_state = 3;
    m->m_body = L"hi";
    m->m_messageTime = Jvt::Time::FromTimeT(1000);
    m->SetServerTime(1000000);
    return m;
  }
};

// The old-scheme JID of the number 5551234 is "5551234@dom".
const CStringW kOld = L"5551234@dom";
const CStringW kNew = L"new@dom";

// The old JID is planted in every place that can hold it: the buddy's row, a session, a group's
// member list, a buddy group, and messages where it is sender, receiver or sender within a group.
// One update with the same phone number must then move them all.
TEST_F(DataModelBuddyUpdatesTest, JidUpgradeMovesEverythingInOrder) {
  Start([](DB* db) {
    orva_data::BuddyDBRecord_s b;
    b.jid = kOld;
    b.telephone = L"5551234";
    b.firstName = L"Old";
    b.subscription = 1;
    ASSERT_TRUE(db->SaveBuddy(b));
  });
  int32_t created = 0;
  ASSERT_NE(model_->GetOrCreateSession(created, kOld), nullptr);
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g@conference.h", L"G", L"1", 0, 0), nullptr);
  ASSERT_TRUE(model_->AddGroupMember(L"g@conference.h", kOld));
  CMessengerBuddyGroup* team = model_->CheckBuddyGroup(L"Team##2##srv1");
  team->AddBuddy(kOld, 1);
  model_->AddBuddyToGroupInDB(team, kOld);
  int32_t changed = 0;
  ASSERT_TRUE(model_->AddMessage(Message(kOld, L"in1", kOld, myJid_), changed, 1));
  ASSERT_TRUE(model_->AddMessage(Message(kOld, L"out1", myJid_, kOld), changed, 1));
  ASSERT_TRUE(model_->AddMessage(Message(L"g@conference.h", L"g1", kOld, L"g@conference.h"), changed, 1));

  // What the user interface sees when it hears of the move: every earlier step is done.
  std::vector<std::string> atCallback;
  // The callback runs in the middle of AddOrUpdateBuddy. It adds a word for each condition that
  // holds instead of asserting, so comparing the list afterwards shows at once which step was not
  // finished in time.
  sink_.onJidUpgraded = [&] {
    const auto lines = tqn::test::memory_log_lines();
    int start = -1, end = -1, uiStart = -1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      if (lines[i].find("HandleBuddyJIDUpgrade] DB do upgrade start") != std::string::npos) start = i;
      if (lines[i].find("HandleBuddyJIDUpgrade] DB do upgrade end") != std::string::npos) end = i;
      if (lines[i].find("HandleBuddyJIDUpgrade] Callback to UI start") != std::string::npos) uiStart = i;
    }
    // Positions start at -1, and the chain start >= 0, start < end, end < uiStart therefore also
    // fails when one of the three lines is missing. For example, without an end line the test
    // start < -1 cannot hold.
    if (start >= 0 && start < end && end < uiStart) atCallback.push_back("log order");
    if (Buddy(kNew) && !Buddy(kOld)) atCallback.push_back("store");
    if (model_->FindChatSessionByID(kNew) && !model_->FindChatSessionByID(kOld)) atCallback.push_back("session");
    if (model_->GetGroupByID(L"g@conference.h")->IsMember(kNew)) atCallback.push_back("group");
    IOrvaMessage* g1 = model_->FindMessage(L"g@conference.h", L"g1");
    if (g1 && g1->GetSenderJID() == kNew) atCallback.push_back("sender");
    IOrvaMessage* out1 = model_->FindMessage(kNew, L"out1");
    if (out1 && out1->GetReceiverJID() == kNew) atCallback.push_back("receiver and map");
    if (Sql("SELECT count(*) FROM rec WHERE k1='" + plat::text::wide_to_utf8(kOld.view()) + "' OR k2='" +
            plat::text::wide_to_utf8(kOld.view()) + "'")
            .at(0) == "0")
      atCallback.push_back("rows");
  };
  // Has to exist before the update, because the lines counted below are written while it runs.
  tqn::test::log_capture log;
  BuddyInfo_s info;
  info.jid = kNew;
  info.phoneNumber = L"5551234";
  info.firstName = L"New";
  // The first flag permits the move. The number 5551234 and the domain "dom" give "5551234@dom",
  // which is a known buddy, while the update carries another JID.
  IOrvaBuddy* b = model_->AddOrUpdateBuddy(info, 1, 0, 0);
  EXPECT_EQ(atCallback, (std::vector<std::string>{"log order", "store", "session", "group", "sender",
                                                    "receiver and map", "rows"}));
  // This line belongs after the callback returns, so it is counted here and not inside the
  // callback.
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::HandleBuddyJIDUpgrade] Callback to UI End"), 1u);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::HandleBuddyJIDUpgrade] End for PhoneNo:5551234 OldJID:" +
                                  plat::text::wide_to_utf8(kOld.view()) + " NewJID:new@dom"),
            1u);
  EXPECT_EQ(sink_.Calls("NotifyBuddyJIDUpgraded"),
            std::vector<std::string>{"NotifyBuddyJIDUpgraded:5551234:5551234@dom:new@dom"});

  // The moved buddy took the update.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, Buddy(kNew));
  EXPECT_EQ(b->GetFirstName(), L"New");
  EXPECT_EQ(model_->GetBuddyByJID(kOld, 1), nullptr);
  // Messages are found through their session, so the old session id must no longer lead to the
  // message, while the new one does.
  EXPECT_EQ(model_->FindMessage(kOld, L"in1"), nullptr);
  IOrvaMessage* in = model_->FindMessage(kNew, L"in1");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->GetSenderJID(), kNew);
  EXPECT_TRUE(team->ContainsBuddy(kNew));
  EXPECT_FALSE(team->ContainsBuddy(kOld));

  // Nothing of the old JID is left in the file after a reopen.
  const int32_t teamId = team->GetLocalId();
  Start({});
  const std::string old = plat::text::wide_to_utf8(kOld.view());
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE k1='" + old + "' OR k2='" + old + "'").at(0), "0");
  EXPECT_EQ(Sql("SELECT count(*) FROM msg WHERE session='" + old + "'").at(0), "0");
  EXPECT_NE(model_->GetBuddyByJID(kNew, 1), nullptr);
  EXPECT_NE(model_->FindChatSessionByID(kNew), nullptr);
  EXPECT_EQ(model_->FindChatSessionByID(kOld), nullptr);
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE k1='g@conference.h' AND k2='new@dom'").at(0), "1");
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE k1='" + std::to_string(teamId) + "' AND k2='new@dom'").at(0),
            "1");
}

// With both JIDs known, a session under the new one decides: if it exists, the two buddies stay
// side by side and the old one is marked; if not, the old buddy is moved. The steps build on each
// other, so their order must stay.
TEST_F(DataModelBuddyUpdatesTest, BothJidsKnownLegacyMarkOrUpgrade) {
  Start([](DB* db) { SaveBuddies(db, {L"5551234@dom", L"new@dom"}); });
  int32_t created = 0;
  ASSERT_NE(model_->GetOrCreateSession(created, kNew), nullptr);

  // A session under the new JID: the old buddy is marked and saved, nothing moves.
  EXPECT_EQ(model_->FindBuddyForInfoUpdate(L"5551234", kNew, 1), Buddy(kNew));
  ASSERT_NE(Buddy(kOld), nullptr);
  EXPECT_EQ(Buddy(kOld)->GetExtraValue(), 1);
  EXPECT_EQ(Row(kOld).extraValue, 1);
  EXPECT_TRUE(sink_.Calls("NotifyBuddyJIDUpgraded").empty());
  // Without the upgrade flag nothing is looked at.
  MarkRow(kOld);
  EXPECT_EQ(model_->FindBuddyForInfoUpdate(L"5551234", kNew, 0), Buddy(kNew));
  EXPECT_FALSE(RowWritten(kOld));

  // The old JID itself with the upgrade flag loses its mark.
  EXPECT_EQ(model_->FindBuddyForInfoUpdate(L"5551234", kOld, 1), Buddy(kOld));
  EXPECT_EQ(Buddy(kOld)->GetExtraValue(), 0);
  EXPECT_EQ(Row(kOld).extraValue, 0);

  // Without a session under the new JID the old buddy moves: the new one stays.
  ASSERT_TRUE(model_->DeleteSession(kNew));
  // Kept to prove that the move leaves the existing buddy object under the new JID in place and
  // does not replace it with the old one.
  COrvaBuddy* fresh = Buddy(kNew);
  EXPECT_EQ(model_->FindBuddyForInfoUpdate(L"5551234", kNew, 1), fresh);
  EXPECT_EQ(Buddy(kOld), nullptr);
  EXPECT_EQ(sink_.Calls("NotifyBuddyJIDUpgraded").size(), 1u);

  // No domain, no number: a plain look-up.
  sink_.domain.Empty();
  // With an empty domain no old JID can be formed from the number, so the unknown JID is simply
  // not found. The next call leaves out the number as well and still finds the buddy by its JID.
  EXPECT_EQ(model_->FindBuddyForInfoUpdate(L"5551234", L"x@dom", 1), nullptr);
  EXPECT_EQ(model_->FindBuddyForInfoUpdate(L"", kNew, 1), fresh);
}

TEST_F(DataModelBuddyUpdatesTest, UpgradeKeepsOneSessionPerJid) {
  Start([](DB* db) {
    SaveBuddies(db, {L"5551234@dom"});
    for (const wchar_t* id : {L"5551234@dom", L"new@dom"}) {
      orva_data::SessionDBRecord_s row;
      row.sessionId = id;
      ASSERT_TRUE(db->SaveSession(row));
    }
  });
  ASSERT_NE(model_->FindChatSessionByID(kNew), nullptr);
  ASSERT_NE(model_->FindChatSessionByID(kOld), nullptr);
  COrvaChatSession* kept = model_->FindChatSessionByID(kNew);
  // Called directly, because with a session under the new JID the look-up for an update would mark
  // the old buddy and move nothing, as the test before shows.
  model_->HandleBuddyJIDUpgrade(L"5551234", kOld, kNew);
  int withNewId = 0;
  // Counts over the whole session list, since a look-up by id returns a single session and would
  // hide a duplicate.
  for (COrvaChatSession* s : model_->GetSessions()) withNewId += s->GetSessionID() == kNew ? 1 : 0;
  EXPECT_EQ(withNewId, 1);
  EXPECT_EQ(model_->FindChatSessionByID(kNew), kept);
  EXPECT_EQ(model_->FindChatSessionByID(kOld), nullptr);
  EXPECT_NE(Buddy(kNew), nullptr);
}

// The row is written only if a compared field differs. Each case saves the baseline, marks the
// row, sends the baseline again with one change and then checks whether the mark survived.
TEST_F(DataModelBuddyUpdatesTest, AddOrUpdateChangedTest) {
  Start({});
  struct Case {
    const char* what;
    std::function<void(BuddyInfo_s&)> change;
    bool written;
  };
  const std::vector<Case> cases = {
      {"nothing", [](BuddyInfo_s&) {}, false},
      {"picture", [](BuddyInfo_s& i) { i.pictureUrl = L"http://pic/2"; }, true},
      {"first name", [](BuddyInfo_s& i) { i.firstName = L"Anne"; }, true},
      {"last name", [](BuddyInfo_s& i) { i.lastName = L"Li"; }, true},
      {"subscription", [](BuddyInfo_s& i) { i.subscriptionType = 4; }, true},
      {"subscription unknown", [](BuddyInfo_s& i) { i.subscriptionType = -1; }, false},
      {"kind", [](BuddyInfo_s& i) { i.kind = 3; }, true},
      {"kept vCard text", [](BuddyInfo_s& i) { i.vcardText = L"kept"; }, true},
      {"further vCard text", [](BuddyInfo_s& i) { i.vcardText2 = L"v9"; }, true},
      {"saved text", [](BuddyInfo_s& i) { i.savedText = L"other"; }, true},
      {"extension", [](BuddyInfo_s& i) { i.extensionJson = L"{}"; }, true},
      {"account status unknown", [](BuddyInfo_s& i) { i.accountStatus = -1; }, false},
      {"account status", [](BuddyInfo_s& i) { i.accountStatus = 2; }, true},
      // The number is compared only while the buddy has none.
      {"another number", [](BuddyInfo_s& i) { i.phoneNumber = L"+1999"; }, false},
      {"no number", [](BuddyInfo_s& i) { i.phoneNumber.Empty(); }, false},
      // Not compared at all.
      {"second number", [](BuddyInfo_s& i) { i.phoneNumber2 = L"+1888"; }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own buddy, named after its position in the table. The checks after the
    // loop rely on this: c0 is "nothing", c4 is "subscription" with 4 and c12 is "account status"
    // with 2. A case inserted further up would shift these names.
    const std::wstring jid = L"c" + std::to_wstring(n++) + L"@h";
    BuddyInfo_s first = Info(jid.c_str());
    ASSERT_NE(model_->AddOrUpdateBuddy(first, 0, 0, 0), nullptr);
    MarkRow(CStringW(jid));
    BuddyInfo_s info = Info(jid.c_str());
    c.change(info);
    // The buddy is returned whether or not anything was written, so the return value does not tell
    // if there was a change; the mark does.
    ASSERT_EQ(model_->AddOrUpdateBuddy(info, 0, 0, 0), Buddy(CStringW(jid)));
    EXPECT_EQ(RowWritten(CStringW(jid)), c.written);
  }

  // An unknown subscription keeps the buddy's; on a change the version is emptied.
  BuddyInfo_s info = Info(L"c4@h");
  info.subscriptionType = -1;
  info.firstName = L"Changed";
  // Set directly in memory, so that the changed first name has a version to empty.
  Buddy(L"c4@h")->SetVCardVersion(L"v7");
  model_->AddOrUpdateBuddy(info, 0, 0, 0);
  EXPECT_EQ(Buddy(L"c4@h")->GetSubscription(), 4);
  EXPECT_EQ(Buddy(L"c4@h")->GetVCardVersion(), L"");

  // Reset-status brings a deactivated buddy back.
  info = Info(L"c12@h");
  // -1 means the status is unknown, so the first call leaves the buddy at 2. The second call
  // differs just in its last flag, which is what brings the status back to 0 in memory and in the
  // row.
  info.accountStatus = -1;
  model_->AddOrUpdateBuddy(info, 0, 0, 0);
  EXPECT_EQ(Buddy(L"c12@h")->GetAccountStatus(), 2);
  model_->AddOrUpdateBuddy(info, 0, 0, 1);
  EXPECT_EQ(Buddy(L"c12@h")->GetAccountStatus(), 0);
  EXPECT_EQ(Row(L"c12@h").accountStatus, 0);

  // The mark flag lists the buddy in the robots group; my own JID is no buddy.
  info = Info(L"c0@h");
  EXPECT_EQ(Buddy(L"c0@h")->IsRobotListed(), 0);
  model_->AddOrUpdateBuddy(info, 0, 1, 0);
  EXPECT_EQ(Buddy(L"c0@h")->IsRobotListed(), 1);
  info = Info(L"");
  info.jid = myJid_;
  EXPECT_EQ(model_->AddOrUpdateBuddy(info, 0, 0, 0), nullptr);
  EXPECT_EQ(Row(myJid_).jid, L"");
}

// The table shows how a new buddy's values are adjusted before they are stored: subscription 9
// becomes 1 and sets security option 17, -1 becomes 0, and kind 0 turns into 1 for a JID starting
// with "robot_". A kind that is given, such as 3, stays as it is.
TEST_F(DataModelBuddyUpdatesTest, NewBuddies) {
  Start({});
  struct Case {
    const wchar_t* jid;
    int32_t subscription;
    int32_t kind;
    int32_t storedSubscription;
    int32_t storedKind;
    int64_t securityOption;
  };
  for (const Case& c : {Case{L"p@h", 9, 0, 1, 0, 17}, Case{L"q@h", -1, 0, 0, 0, 0}, Case{L"robot_a@h", 1, 0, 1, 1, 0},
                        Case{L"robot_b@h", 1, 3, 1, 3, 0}}) {
    SCOPED_TRACE(plat::text::wide_to_utf8(c.jid));
    BuddyInfo_s info = Info(c.jid);
    info.subscriptionType = c.subscription;
    info.kind = c.kind;
    // The row keeps this text unchanged, while the buddy in memory takes it apart: the extension
    // read below is the "ext" value, 12.
    info.pbxNumber = L"{\"cn\":\"+4930\",\"ext\":\"12\"}";
    info.accountStatus = -1;
    IOrvaBuddy* b = model_->AddOrUpdateBuddy(info, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, model_->GetBuddyByJID(c.jid, 1));
    const orva_data::BuddyDBRecord_s row = Row(c.jid);
    EXPECT_EQ(row.subscription, c.storedSubscription);
    EXPECT_EQ(row.kind, c.storedKind);
    EXPECT_EQ(row.securityOption, c.securityOption);
    EXPECT_EQ(row.telephone, L"+4930111");
    EXPECT_EQ(row.secondTelephone, L"+4930222");
    EXPECT_EQ(row.email, L"ann@mail");
    EXPECT_EQ(row.pbxNumber, info.pbxNumber);
    EXPECT_EQ(row.savedText, L"saved");
    EXPECT_EQ(row.vcardField8, L"v8");
    EXPECT_EQ(row.firstName, L"Ann");
    EXPECT_EQ(b->GetCloudSIPCallNumber()->GetExtension(), L"12");
  }
  // A group JID is refused, and so is an empty one.
  BuddyInfo_s group = Info(L"g@conference.h");
  EXPECT_EQ(model_->AddOrUpdateBuddy(group, 0, 0, 0), nullptr);
  EXPECT_EQ(Row(L"g@conference.h").jid, L"");
  BuddyInfo_s empty = Info(L"");
  EXPECT_EQ(model_->DoAddBuddy(empty), nullptr);
  // The four rows are those of the table; neither the group JID nor the empty one left anything
  // behind.
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=1").at(0), "4");

  // A deactivated newcomer stays deactivated.
  BuddyInfo_s gone = Info(L"gone@h");
  gone.accountStatus = 2;
  ASSERT_NE(model_->AddOrUpdateBuddy(gone, 0, 0, 0), nullptr);
  EXPECT_EQ(Row(L"gone@h").accountStatus, 2);

  // Without a database the buddy is still made.
  COrvaMessengerData bare;
  BuddyInfo_s info = Info(L"solo@h");
  tqn::test::log_capture log;
  EXPECT_NE(bare.DoAddBuddy(info), nullptr);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::DoAddBuddy] Error, no Msg Data object"), 1u);
}

TEST_F(DataModelBuddyUpdatesTest, UpdateFromInfoItemByItem) {
  Start({});
  BuddyInfo_s first = Info(L"ann@h");
  COrvaBuddy* b = static_cast<COrvaBuddy*>(model_->AddOrUpdateBuddy(first, 0, 0, 0));
  ASSERT_NE(b, nullptr);

  // No change writes nothing.
  MarkRow(L"ann@h");
  BuddyInfo_s same = Info(L"ann@h");
  // The method returns 1 even when nothing changed, which is why the mark in the row and not the
  // result shows whether it wrote.
  EXPECT_EQ(model_->UpdateBuddyFromInfo(same, b), 1);
  EXPECT_FALSE(RowWritten(L"ann@h"));

  // Empty texts: the second number and the saved text clear, names, picture, kept text and
  // e-mail never do.
  BuddyInfo_s empties = Info(L"ann@h");
  empties.phoneNumber2.Empty();
  empties.savedText.Empty();
  empties.firstName.Empty();
  empties.lastName.Empty();
  empties.pictureUrl.Empty();
  empties.email.Empty();
  empties.phoneNumber.Empty();
  EXPECT_EQ(model_->UpdateBuddyFromInfo(empties, b), 1);
  EXPECT_TRUE(RowWritten(L"ann@h"));
  const orva_data::BuddyDBRecord_s row = Row(L"ann@h");
  EXPECT_EQ(row.secondTelephone, L"");
  EXPECT_EQ(row.savedText, L"");
  EXPECT_EQ(row.firstName, L"Ann");
  EXPECT_EQ(row.lastName, L"Lee");
  EXPECT_EQ(row.pictureUrl, L"http://pic/1");
  EXPECT_EQ(row.email, L"ann@mail");
  // The phone number was emptied as well and is kept too, unlike the second number.
  EXPECT_EQ(row.telephone, L"+4930111");

  // One name given: both are copied.
  BuddyInfo_s lastOnly = Info(L"ann@h");
  lastOnly.firstName.Empty();
  lastOnly.lastName = L"Ng";
  model_->UpdateBuddyFromInfo(lastOnly, b);
  // With both names empty, as above, the old ones stayed. Here the last name is given, so the
  // empty first name is taken over with it and "Ann" is lost.
  EXPECT_EQ(b->GetFirstName(), L"");
  EXPECT_EQ(b->GetLastName(), L"Ng");

  // A robot stays a robot; subscription 9 is kept as 1.
  BuddyInfo_s robot = Info(L"robot_r@h");
  // The information says kind 0, but the prefix of the JID makes this buddy a robot, which the
  // later update with kind 0 must not undo.
  ASSERT_NE(model_->AddOrUpdateBuddy(robot, 0, 0, 0), nullptr);
  COrvaBuddy* r = Buddy(L"robot_r@h");
  ASSERT_EQ(r->GetKind(), 1);
  BuddyInfo_s person = Info(L"robot_r@h");
  person.kind = 0;
  // As for a new buddy, subscription 9 does not reach the row as such; 1 is stored.
  person.subscriptionType = 9;
  model_->UpdateBuddyFromInfo(person, r);
  EXPECT_EQ(r->GetKind(), 1);
  EXPECT_EQ(Row(L"robot_r@h").subscription, 1);
}

TEST_F(DataModelBuddyUpdatesTest, GroupMembersFilledOnlyWhenNameless) {
  // The record is reused: the first save happens before a name is set, so "bare@h" is stored
  // without one, and "named@h" gets its name just before the second save.
  Start([](DB* db) {
    orva_data::BuddyDBRecord_s b;
    b.jid = L"bare@h";
    db->SaveBuddy(b);
    b.jid = L"named@h";
    b.firstName = L"Named";
    db->SaveBuddy(b);
  });
  testing::VCardHelperDouble helper;
  model_->GetVCardMgr()->SetVCardHelper(&helper);
  struct Case {
    const wchar_t* jid;
    int32_t kind;
    bool updated;
  };
  // The order matters, because the last case gives "bare@h" a name. Kind 0 does not fill the empty
  // name, an existing name is not replaced, and just an empty name together with kind 1 leads to
  // an update.
  for (const Case& c : {Case{L"bare@h", 0, false}, Case{L"named@h", 1, false}, Case{L"bare@h", 1, true}}) {
    SCOPED_TRACE(plat::text::wide_to_utf8(c.jid) + " kind " + std::to_string(c.kind));
    BuddyInfo_s info;
    info.jid = c.jid;
    info.kind = c.kind;
    info.firstName = L"Member";
    helper.notified.clear();
    model_->EnsureBuddyForGroupMember(info);
    EXPECT_EQ(Buddy(c.jid)->GetFirstName() == L"Member", c.updated);
    // The helper hears of a member exactly when its data was filled in. The list is cleared in
    // each round, so an earlier notice cannot leak into this comparison.
    EXPECT_EQ(helper.notified, c.updated ? std::vector<CStringW>{c.jid} : std::vector<CStringW>{});
  }
  // An unknown member becomes a buddy with subscription 0; myself never does.
  BuddyInfo_s stranger;
  stranger.jid = L"stranger@h";
  model_->EnsureBuddyForGroupMember(stranger);
  ASSERT_NE(Buddy(L"stranger@h"), nullptr);
  EXPECT_EQ(Row(L"stranger@h").subscription, 0);
  BuddyInfo_s me;
  me.jid = myJid_;
  model_->EnsureBuddyForGroupMember(me);
  EXPECT_EQ(Row(myJid_).jid, L"");
  // The helper is a local object while the model lives on in the fixture, so it is taken out
  // before it goes out of scope. The other tests with a helper end the same way.
  model_->GetVCardMgr()->SetVCardHelper(nullptr);
}

TEST_F(DataModelBuddyUpdatesTest, ProfileAndWebSearch) {
  Start([](DB* db) {
    orva_data::BuddyDBRecord_s b;
    b.jid = L"ann@h";
    b.firstName = L"Ann";
    db->SaveBuddy(b);
  });
  BuddyUserProfile_s profile;
  profile.jid = L"ann@h";
  profile.profileValue = 77;
  profile.profileText = L"text";
  profile.countryCode = L"49";
  profile.phoneNumber = L"301234";
  profile.email = L"ann@mail";
  profile.firstName = L"Other";
  profile.lastName = L"Lee";
  ASSERT_EQ(model_->BuddyUserProfileUpdated(profile), Buddy(L"ann@h"));
  orva_data::BuddyDBRecord_s row = Row(L"ann@h");
  EXPECT_EQ(row.profileValue, 77);
  EXPECT_EQ(row.profileText, L"text");
  EXPECT_EQ(row.countryCode, L"49");
  EXPECT_EQ(row.profileTelephone, L"301234");
  EXPECT_EQ(row.email, L"ann@mail");
  EXPECT_EQ(row.firstName, L"Ann");  // only an empty name is filled
  EXPECT_EQ(row.lastName, L"Lee");
  // The same profile again changes nothing and writes nothing.
  MarkRow(L"ann@h");
  Buddy(L"ann@h")->SetProfileText(L"untouched");
  profile.profileText = L"untouched";
  model_->BuddyUserProfileUpdated(profile);
  EXPECT_FALSE(RowWritten(L"ann@h"));
  // A profile does not create a buddy: an unknown JID and an empty one both give null.
  profile.jid = L"stranger@h";
  EXPECT_EQ(model_->BuddyUserProfileUpdated(profile), nullptr);
  profile.jid.Empty();
  EXPECT_EQ(model_->BuddyUserProfileUpdated(profile), nullptr);

  // My own profile reaches myself in memory only.
  profile.jid = myJid_;
  profile.countryCode = L"44";
  EXPECT_EQ(model_->BuddyUserProfileUpdated(profile), model_->GetVCardMgr());
  EXPECT_EQ(model_->GetVCardMgr()->GetCountryCode(), L"44");
  EXPECT_EQ(Row(myJid_).jid, L"");

  // The web search fills memory and writes nothing; empty values change nothing.
  WebSearchBuddyInfo_s found;
  found.jid = L"ann@h";
  found.pbxText = L"{\"cn\":\"+4930\",\"ext\":\"55\"}";
  found.phoneNumber2 = L"+4930999";
  found.countryCode = L"33";
  model_->BuddyInfoUpdatedByWebSearch(found);
  COrvaBuddy* ann = Buddy(L"ann@h");
  EXPECT_EQ(ann->GetCloudSIPCallNumber()->GetExtension(), L"55");
  EXPECT_EQ(ann->GetAltPhoneNumber(), L"+4930999");
  EXPECT_EQ(ann->GetCountryCode(), L"33");
  // The search result gave no profile number, so the one from the profile above stays.
  EXPECT_EQ(ann->GetProfilePhoneNumber(), L"301234");
  EXPECT_FALSE(RowWritten(L"ann@h"));
  tqn::test::log_capture log;
  found.jid = L"stranger@h";
  model_->BuddyInfoUpdatedByWebSearch(found);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::BuddyInfoUpdatedByWebSearch] cannot find buddy with jid:stranger@h"),
            1u);
}

TEST_F(DataModelBuddyUpdatesTest, ConnectionResets) {
  Start([](DB* db) { SaveBuddies(db, {L"ann@h"}); });
  testing::VCardHelperDouble helper;
  model_->GetVCardMgr()->SetVCardHelper(&helper);
  COrvaBuddy* ann = Buddy(L"ann@h");
  PresenceInput_s online;
  online.presence = 1;
  // Gives the buddy one online resource, so that the reset on connect has something to remove.
  ann->UpdateOrvaResource(L"OrvaChat_pc", online, L"");
  ASSERT_EQ(ann->GetResourceCount(), 1);
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g1@conference.h", L"G1", L"1", 0, 0), nullptr);
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g2@conference.h", L"G2", L"1", 0, 0), nullptr);
  auto* g1 = static_cast<COrvaGroup*>(model_->GetGroupByID(L"g1@conference.h"));
  auto* g2 = static_cast<COrvaGroup*>(model_->GetGroupByID(L"g2@conference.h"));
  // The two groups differ in their sync state alone: 3 goes back to 0 on connect, while 2 is left
  // as it is.
  g1->syncState = 3;
  g2->syncState = 2;
  model_->ResetStatesOnConnect();
  EXPECT_EQ(ann->GetResourceCount(), 0);
  EXPECT_EQ(g1->syncState, 0);
  EXPECT_EQ(g2->syncState, 2);

  // A failed upload of my vCard is retried once the connection is back, and only then.
  helper.uploadResult = 0;
  model_->GetVCardMgr()->NotifyMyVCardNeedUpload();
  ASSERT_EQ(model_->GetVCardMgr()->GetUploadFailedFlag(), 1);
  helper.uploadResult = 1;
  // Drops the failed attempt from the record, so that the count of 1 below stands for the retry.
  // The second reset then adds no further upload, because the retry succeeded.
  helper.uploads.clear();
  model_->GetUserData().SetBlockAllState(2);
  model_->ResetLoginResource();
  model_->ResetSessionsOnConnect();
  EXPECT_EQ(helper.uploads.size(), 1u);
  EXPECT_EQ(model_->GetUserData().GetBlockAllState(), 0);
  CStringW resource;
  ASSERT_TRUE(Db()->GetLoginResource(&resource));
  EXPECT_EQ(resource, model_->GetLoginResource());
  model_->ResetSessionsOnConnect();
  EXPECT_EQ(helper.uploads.size(), 1u);
  model_->GetVCardMgr()->SetVCardHelper(nullptr);
}

// Both buddies start with the same number and receive the same vCard. The single difference is
// membership in the address book group, which protects the number but not the name.
TEST_F(DataModelBuddyUpdatesTest, FetchedVCardKeepsAddressBookNumber) {
  Start([](DB* db) {
    orva_data::BuddyDBRecord_s b;
    b.jid = L"book@h";
    b.telephone = L"+49301";
    db->SaveBuddy(b);
    b.jid = L"plain@h";
    db->SaveBuddy(b);
  });
  testing::VCardHelperDouble helper;
  model_->GetVCardMgr()->SetVCardHelper(&helper);
  CMessengerBuddyGroup* book = model_->GetAddressBookBuddyGroup(1);
  // Membership in memory is enough here; no membership row is written.
  book->AddBuddy(L"book@h", 1);
  for (const wchar_t* jid : {L"book@h", L"plain@h"}) {
    tqn_xmpp::VCardInfo_s v;
    // Field 0 carries the JID, 1 the phone number and 3 the first name, as the rows read back
    // below show.
    v.fields[0] = jid;
    v.fields[1] = L"+1555";
    v.fields[3] = L"Fetched";
    model_->OnBuddyVCardFetched(jid, v, 0);
  }
  EXPECT_EQ(Row(L"book@h").telephone, L"+49301");
  EXPECT_EQ(Row(L"book@h").firstName, L"Fetched");
  EXPECT_EQ(Row(L"plain@h").telephone, L"+1555");
  // Other fetch states are not saved.
  MarkRow(L"plain@h");
  tqn_xmpp::VCardInfo_s v;
  v.fields[0] = L"plain@h";
  v.fields[3] = L"Again";
  // The same call with fetch state 1 instead of 0: the new name must not lead to a write, so the
  // mark stays in the row.
  model_->OnBuddyVCardFetched(L"plain@h", v, 1);
  EXPECT_FALSE(RowWritten(L"plain@h"));
  model_->GetVCardMgr()->SetVCardHelper(nullptr);
}

}  // namespace
}  // namespace ns_orva_messager
