// The data model's small per-account records and keyed values, on real messenger database
// files checked with sqlite3, with the fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMAcceptedCert.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/asyn_data/testing/AsynLoaderDoubles.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;

// Leaves each test with a model_ already signed in on an empty seed. Tests that need stored rows
// call Start again with a callback that writes them through the DB interface, which also works as
// a sign-out and fresh read of the same file.
class DataModelAccountTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start();
  }

  // The condition is pasted into the SQL as it stands. count(*) yields one row even when nothing
  // matches, so at(0) is valid, and the result is text, which is why callers compare with "1" and
  // not 1.
  std::string Count(const std::string& where) { return Sql("SELECT count(*) FROM rec WHERE " + where).at(0); }
};

TEST_F(DataModelAccountTest, KeyedValuesAbsentPresentUnparsable) {
  struct Case {
    const char* name;
    const wchar_t* stored;  // null: absent
    bool ok;
    int64_t value;
  };
  // A missing key is a success with the default 2, but a key that is there and holds no number,
  // the empty text included, is a failure. For failures the output value is left unchecked.
  for (const Case& c : {Case{"absent", nullptr, true, 2}, Case{"present", L"17", true, 17},
                        Case{"negative", L"-5", true, -5}, Case{"unparsable", L"x1", false, 0},
                        Case{"empty", L"", false, 0}}) {
    SCOPED_TRACE(c.name);
    Start(myJid_, [&](DB* db) {
      db->SetStringByKey(L"tpv2_options", L"0");  // a row the case then replaces or drops
      db->SetStringByKey(L"tpv2_options", c.stored ? CStringW(c.stored) : CStringW(L"gone"));
    });
    // The model is dropped and the database signed off before the row is deleted straight from the
    // file; the Start that follows then has to read a file without the key.
    if (!c.stored) {
      // Absent: the file never held the key.
      model_.reset();
      Db()->SignOff();
      Sql("DELETE FROM rec WHERE fam=21 AND k2='tpv2_options'");
      Start(myJid_, [](DB*) {});
    }
    int64_t v = 0;
    EXPECT_EQ(model_->GetTPV2Options(v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  // The last case left an empty text under this key, so a count of 1 shows that the setter
  // replaces the row and does not add a second one.
  ASSERT_TRUE(model_->SetTPV2Options(-9));
  EXPECT_EQ(Count("fam=21 AND k1='kv' AND k2='tpv2_options'"), "1");
  int64_t v = 0;
  EXPECT_TRUE(model_->GetTPV2Options(v));
  EXPECT_EQ(v, -9);

  // Without a database both getters and setters report failure through their return value, as
  // false or 0, and need no sign-in first.
  COrvaMessengerData bare;  // no database
  EXPECT_FALSE(bare.GetTPV2Options(v));
  EXPECT_FALSE(bare.SetTPV2Options(1));
  EXPECT_EQ(bare.SaveMyOptionFlags(1), 0);
  EXPECT_EQ(bare.GetMyNotesFlag(), 0);
  EXPECT_FALSE(bare.AddAcceptedCertItem(AcceptedCertItem_s{}));
}

TEST_F(DataModelAccountTest, MUCVersionFetchTimeZeroWhileAGroupHasNoVersion) {
  // Has to be in place before the fetch time is stamped. Time then moves only through advance_ms,
  // so the value of now read after the setter equals the stamp.
  plat::clock::fake_clock clock;
  EXPECT_EQ(model_->GetMUCVersionFetchTime(), 0);
  model_->SetMUCVersionFetchTimeNow();
  const int64_t now = static_cast<int64_t>(Jvt::Time::Now().ToTimeT());
  EXPECT_EQ(Count("fam=21 AND k1='int64' AND k2='key_mm_muc_version_fetch_time'"), "1");
  // Five seconds on, the getter must still give the stamp; one that returned the current time
  // would be 5 off.
  clock.advance_ms(5000);
  EXPECT_EQ(model_->GetMUCVersionFetchTime(), now);

  // Read back from the file by a new sign-in.
  Start(myJid_, [](DB*) {});
  // A group with version "3" leaves the stored time visible. One group with an empty version is
  // enough to make the getter return 0, even though a time was stamped earlier.
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"v@conference.h", L"V", L"3", 0, 0), nullptr);
  EXPECT_EQ(model_->GetMUCVersionFetchTime(), now);
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"e@conference.h", L"E", L"", 0, 0), nullptr);
  EXPECT_EQ(model_->GetMUCVersionFetchTime(), 0);
}

TEST_F(DataModelAccountTest, PerAccountValuesKeptApartAndFlags) {
  const CStringW other = myJid_ + L".other";
  ASSERT_TRUE(model_->SaveMyPendingMetrics(L"pending-A"));
  ASSERT_TRUE(model_->SaveMyMetricsCache(L"cache-A"));
  ASSERT_TRUE(model_->SaveMyOptionFlags(0x104000));
  EXPECT_EQ(model_->QueryStoredFlag(), 0);
  EXPECT_EQ(model_->GetMyNotesFlag(), 0);
  EXPECT_TRUE(model_->SetMyNotesFlag());
  EXPECT_EQ(model_->GetMyNotesFlag(), 1);

  // Another account on the same file sees none of them.
  Start(other, [](DB*) {});
  CStringW text;
  int64_t flags = 0;
  // The 0 return tells "nothing stored for this account" apart from a stored value, so callers
  // must look at it before using the output.
  EXPECT_EQ(model_->LoadMyPendingMetrics(text), 0);
  EXPECT_EQ(model_->QueryMyOptionFlags(flags), 0);
  // Written under the second account so that the later read of 0x104000 also proves that 7 did not
  // overwrite the first account's flags.
  ASSERT_TRUE(model_->SaveMyOptionFlags(7));

  // The seed sets the recent-chats mark in the database, and QueryStoredFlag, 0 earlier in this
  // test, now gives 1.
  Start(myJid_, [](DB* db) { db->SetRecentChatsInitialised(); });
  ASSERT_TRUE(model_->LoadMyPendingMetrics(text));
  EXPECT_EQ(text, L"pending-A");
  ASSERT_TRUE(model_->LoadMyMetricsCache(text));
  EXPECT_EQ(text, L"cache-A");
  ASSERT_TRUE(model_->QueryMyOptionFlags(flags));
  EXPECT_EQ(flags, 0x104000);
  EXPECT_EQ(model_->QueryStoredFlag(), 1);
}

TEST_F(DataModelAccountTest, EleventhAcceptedCertificateWipesTheList) {
  // Builds an item whose texts[1] differs by index and is what GetAcceptedCertTexts lists.
  // texts[0] is not part of the encoded form and comes back empty. The explicit length 6 covers a,
  // colon, b and the three escaped bytes.
  auto item = [](int i) {
    AcceptedCertItem_s it;
    it.texts[0] = "memory only";
    it.texts[1] = Jvt::CStringA(std::string("cert-") + std::to_string(i));
    it.texts[2] = Jvt::CStringA(std::string("a:b\x1f\xff\x01", 6));  // separators and high bytes
    it.texts[5] = "last";
    return it;
  };
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(model_->AddAcceptedCertItem(item(i)));
  EXPECT_EQ(Count("fam=20 AND k1='8'"), "10");
  std::vector<Jvt::CStringA> texts;
  model_->GetAcceptedCertTexts(texts);
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts[9], "cert-9");

  // Ten items fit. The next add drops all ten, not just the oldest, and keeps only the new one, in
  // memory and in the file alike.
  ASSERT_TRUE(model_->AddAcceptedCertItem(item(10)));
  texts.clear();
  model_->GetAcceptedCertTexts(texts);
  EXPECT_EQ(texts, std::vector<Jvt::CStringA>{"cert-10"});
  EXPECT_EQ(Count("fam=20 AND k1='8'"), "1");

  // The start-up read brings the stored texts back byte for byte.
  Start(myJid_, [](DB* db) { db->AddToList(DB::kAcceptedCerts, L"not an item"); });
  // The row "not an item" was put in the same list before the read. It is skipped, and it does not
  // stop the valid entry from loading.
  texts.clear();
  model_->GetAcceptedCertTexts(texts);
  EXPECT_EQ(texts, std::vector<Jvt::CStringA>{"cert-10"});
  AcceptedCertItem_s decoded;
  ASSERT_TRUE(DecodeAcceptedCertItem(EncodeAcceptedCertItem(item(3)), &decoded));
  EXPECT_EQ(decoded.texts[2], item(3).texts[2]);
  EXPECT_TRUE(decoded.texts[0].IsEmpty());
  EXPECT_EQ(decoded.texts[5], "last");
  // Both inputs must be refused: the first ends after a single text, and the second announces 99
  // characters where only 15 follow the colon.
  EXPECT_FALSE(DecodeAcceptedCertItem(L"3:abc", &decoded));
  EXPECT_FALSE(DecodeAcceptedCertItem(L"99:abc1:x1:x1:x1:x", &decoded));
}

TEST_F(DataModelAccountTest, DefaultRecentSessionsWithinTwoDays) {
  Start(myJid_, [](DB* db) {
    SaveBuddies(db, {L"a@h", L"b@h", L"c@h", L"d@h", L"e@h", L"old@h", L"future@h", L"never@h"});
  });
  // Freezes time so that the ages set below and the model's own cut-off use the same instant. With
  // a running clock d@h, one second inside the limit, could drop out during the test.
  plat::clock::fake_clock clock;
  const Jvt::Time now = Jvt::Time::Now();
  // The ASSERT inside returns from this lambda only, so a failure is recorded but the test body
  // carries on.
  auto at = [&](const wchar_t* id, int64_t secondsAgo) {
    int32_t created = 0;
    COrvaChatSession* s = model_->GetOrCreateSession(created, id);
    ASSERT_NE(s, nullptr);
    s->SetLastMessageTime(now - Jvt::TimeDelta::FromSeconds(secondsAgo));
  };
  at(L"a@h", 100);
  at(L"b@h", 5000);
  at(L"c@h", 60);
  // Two days are 2 * 86400 = 172800 seconds, so this is the oldest whole-second age that still
  // counts.
  at(L"d@h", 172799);
  at(L"e@h", 90000);
  at(L"old@h", 172800);  // exactly two days: not recent
  // A negative age puts the message 30 seconds ahead of now; such a session is left out, as the
  // lists below show.
  at(L"future@h", -30);
  int32_t created = 0;
  model_->GetOrCreateSession(created, L"never@h");  // no last message time

  std::vector<CStringW> out{L"kept@h"};
  // The limit cuts from the newest end: of five sessions the first two, c@h (60 s) and a@h (100
  // s), are dropped. Entries already in the vector are kept and do not count towards the 3.
  model_->GetDefaultRecentChatSessions(3, out);
  // Later first is c, a, b, e, d; the last three of that order go in front of what was there.
  EXPECT_EQ(out, (std::vector<CStringW>{L"b@h", L"e@h", L"d@h", L"kept@h"}));
  out.clear();
  // A limit above the number of matches returns just the five that qualify.
  model_->GetDefaultRecentChatSessions(10, out);
  EXPECT_EQ(out, (std::vector<CStringW>{L"c@h", L"a@h", L"b@h", L"e@h", L"d@h"}));
}

TEST_F(DataModelAccountTest, GroupMembersFromTheFileOnlyForAnEmptyGroup) {
  Start(myJid_, [](DB* db) {
    orva_data::GroupDBRecord_s g;
    g.groupId = L"g@conference.h";
    g.version = L"1";
    db->SaveGroup(g);
    db->SaveGroupMembers(L"g@conference.h", {L"ann@h", L"bob@h"});
  });
  COrvaGroup empty(L"g@conference.h", model_.get());
  model_->LoadGroupMembers(&empty);
  EXPECT_EQ(empty.GetMemberJIDs(), (std::vector<CStringW>{L"ann@h", L"bob@h"}));

  // This group already holds a member, so the read returns false and zed@h stays, although the
  // file has ann@h and bob@h for the same id. A null group gives false too.
  COrvaGroup held(L"g@conference.h", model_.get());
  held.SetMembers({L"zed@h"});
  EXPECT_FALSE(model_->InitGroupMemberFromDB(&held));
  EXPECT_EQ(held.GetMemberJIDs(), std::vector<CStringW>{L"zed@h"});
  EXPECT_FALSE(model_->InitGroupMemberFromDB(nullptr));
}

TEST_F(DataModelAccountTest, RoomSystemBuddiesFoundAndFreed) {
  model_->CreateRoomSystemBuddies({L"Board room", L"Lab"});
  std::vector<IOrvaBuddy*> all;
  model_->GetRoomSystemBuddies(all);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0]->GetJid(), all[1]->GetJid());
  for (IOrvaBuddy* b : all) {
    EXPECT_TRUE(COrvaMessengerData::IsRoomSystemJID(b->GetJid()));
    // Lookup by JID must return the very same object, not a copy.
    EXPECT_EQ(model_->GetBuddyByJID(b->GetJid(), 0), b);
  }
  auto* first = static_cast<COrvaBuddy*>(all[0]);
  EXPECT_EQ(first->GetFirstName(), L"Board room");
  EXPECT_TRUE(first->IsKind3());
  // These buddies live in memory only; no buddy row with such a JID reaches the file.
  EXPECT_TRUE(Sql("SELECT k1 FROM rec WHERE fam=1 AND k1 LIKE '%roomsystem%'").empty());
  model_->SignOff();  // frees them (the sanitizer checks)
  // The pointers in all, and first with them, dangle after SignOff and must not be read again.
  all.clear();
  model_->GetRoomSystemBuddies(all);
  EXPECT_TRUE(all.empty());
}

TEST_F(DataModelAccountTest, AvailableAlertsOnePerJid) {
  EXPECT_EQ(model_->AddAvailableAlertBuddy(L"", L"1"), 0);
  EXPECT_EQ(model_->AddAvailableAlertBuddy(L"ann@h", L""), 0);
  ASSERT_TRUE(model_->AddAvailableAlertBuddy(L"ann@h", L"100"));
  ASSERT_TRUE(model_->AddAvailableAlertBuddy(L"bob@h", L"200"));
  // Updating ann@h replaces her entry and moves it behind bob@h, so the list reads bob 200, ann
  // 300 and the file still has two rows.
  ASSERT_TRUE(model_->UpdateAvailableAlertBuddy(AvailableAlertEntry_s{L"ann@h", L"300"}));
  EXPECT_EQ(model_->UpdateAvailableAlertBuddy(AvailableAlertEntry_s{L"", L"300"}), 0);
  std::vector<std::pair<CStringW, CStringW>> out;
  ASSERT_TRUE(model_->QueryAvailableAlertBuddyAll(out));
  EXPECT_EQ(out, (std::vector<std::pair<CStringW, CStringW>>{{L"bob@h", L"200"}, {L"ann@h", L"300"}}));
  EXPECT_EQ(Count("fam=20 AND k1='7'"), "2");
}

TEST_F(DataModelAccountTest, DeletedSessionsBuddiesVCardAndMigration) {
  // Declared before Start and kept to the end of the test, so that the model's loaders are the
  // recording doubles inspected below.
  testing::ScopedRecordingAsynLoaders loaders;
  Start(myJid_, [](DB* db) {
    db->AddDeletedSession(L"gone@h");
    SaveBuddies(db, {L"s1@h"});
  });
  EXPECT_TRUE(model_->IsSessionMarkedAsDeleted(L"gone@h"));
  EXPECT_TRUE(model_->MarkAsDelete_Remove(L"gone@h"));
  EXPECT_FALSE(model_->IsSessionMarkedAsDeleted(L"gone@h"));
  // The mark went with the first removal, from the file as well, so a second removal finds nothing
  // and returns false.
  EXPECT_FALSE(model_->MarkAsDelete_Remove(L"gone@h"));
  EXPECT_EQ(Count("fam=8"), "0");

  COrvaBuddy buddy;
  orva_data::BuddyDBRecord_s row;
  row.jid = L"saved@h";
  row.firstName = L"Sav";
  buddy.ReadFrom(row);
  model_->SaveBuddy(&buddy);
  // A null buddy is accepted and ignored.
  model_->SaveBuddy(nullptr);
  EXPECT_EQ(Sql("SELECT k1 FROM rec WHERE fam=1 AND k1='saved@h'"), std::vector<std::string>{"saved@h"});

  tqn_xmpp::VCardInfo_s vcard;
  vcard.fields[8] = L"further";
  vcard.fields[9] = L"unit-1;unit-2";
  // Index 2 is the one that comes back as the alternative phone number.
  vcard.fields[2] = L"+15550002";
  model_->InitMyAccountList(L"unit-0");
  model_->OnGetMyVCard(vcard);
  EXPECT_EQ(model_->GetVCardMgr()->GetAltPhoneNumber(), L"+15550002");

  EXPECT_TRUE(model_->SetMyPresence({1, 2}));
  EXPECT_EQ(model_->GetMyPresencePair(), (std::pair<int32_t, int32_t>{1, 2}));

  int32_t created = 0;
  // Gives the migration a session to cover: its id is the sole entry of the one query recorded.
  // The refused second call must add no query.
  model_->GetOrCreateSession(created, L"s1@h");
  ASSERT_NE(loaders.messages(), nullptr);
  EXPECT_TRUE(model_->StartLocalSearchMigration());
  ASSERT_EQ(loaders.messages()->migrateQueries.size(), 1u);
  EXPECT_EQ(loaders.messages()->migrateQueries[0], std::vector<CStringW>{L"s1@h"});
  EXPECT_FALSE(model_->StartLocalSearchMigration());  // once per file
  EXPECT_EQ(loaders.messages()->migrateQueries.size(), 1u);
}

}  // namespace
}  // namespace ns_orva_messager
