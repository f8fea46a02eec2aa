// The vCard manager and my own record: fetched vCards, my upload, the look-ups by number and
// e-mail, renaming, the alert walk, and my record's fixed answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/testing/BuddyContainerDouble.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "outside/jvt/jvt_time.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::MsgContextDouble;
using testing::MyProfileSourceDouble;
using testing::PhoneNumberTableHelper;
using testing::VCardHelperDouble;

// Texts built as std::string, such as temporary paths and numbered JIDs, go through these two
// because the records take and return CStringW.
CStringW VcardMgrW(const std::string& s) { return Jvt::UTF8ToWide(s); }
std::string VcardMgrN(const CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }

// The caller owns the returned record until AddBuddy accepts it. A record refused because its JID
// is already present stays with the caller, as the twin in the alert walk test shows.
COrvaBuddy* NewBuddy(const CStringW& jid, const CStringW& phone = {}) {
  COrvaBuddy* b = COrvaBuddy::CreateOrvaBuddy(nullptr);
  b->SetJidAndPhoneNumber(jid, phone);
  return b;
}

// Slots 0, 1, 3 and 7 hold the JID, phone number, first name and picture URL, the same positions
// the upload test checks. The phone is always 555, so a test can tell from the buddy's number
// whether a card was taken over.
tqn_xmpp::VCardInfo_s Card(const CStringW& jid, const CStringW& picture) {
  tqn_xmpp::VCardInfo_s v;
  v.fields[0] = jid;
  v.fields[1] = L"555";
  v.fields[3] = L"Ann";
  v.fields[7] = picture;
  return v;
}

TEST(VCardMgrTest, MyRecordAnswersFromTheProfileSourceAndItsFixedSlots) {
  COrvaVCardMgr mgr;
  MsgContextDouble owner;
  mgr.SetOwner(&owner);
  // Before the source is attached my texts read as empty.
  EXPECT_EQ(L"", mgr.GetJid());
  EXPECT_EQ(L"", mgr.GetDisplayName());

  MyProfileSourceDouble source;
  source.jid = L"me@host";
  source.phoneNumber = L"+1555";
  source.firstName = L"Zoë";
  source.lastName = L"Ng";
  source.screenName = L"zn";
  source.email = L"me@mail";
  source.pictureUrl = L"http://p/me";
  source.localAvatarPath = L"/nowhere/me.png";
  mgr.SetProfileSource(&source);
  mgr.SetAccountIndex(1);

  EXPECT_EQ(L"me@host", mgr.GetJid());
  // One entry after this first read: the source is asked with the index set on the manager, not
  // with a default.
  EXPECT_EQ(std::vector<int32_t>{1}, source.accountIndexes);
  EXPECT_EQ(L"+1555", mgr.GetPhoneNumber());
  EXPECT_EQ(L"me@mail", mgr.GetEmail());
  EXPECT_EQ(L"/nowhere/me.png", mgr.GetLocalAvatarPath());
  EXPECT_EQ(L"Zoë Ng", mgr.GetDisplayName());
  // The owner's flag is consulted on each read rather than when the names are stored. With nothing
  // else changed, the display name goes from first plus last name to the screen name.
  owner.preferScreenNames = 1;
  EXPECT_EQ(L"zn", mgr.GetDisplayName());

  // The cache follows the source on every read and keeps the last value once it is gone.
  source.jid = L"me2@host";
  EXPECT_EQ(L"me2@host", mgr.GetJid());
  mgr.SetProfileSource(nullptr);
  EXPECT_EQ(L"me2@host", mgr.GetJid());
  EXPECT_EQ(L"Zoë Ng", mgr.GetDisplayName());  // no source: the names, not the screen name

  // Fixed answers through the interface, whatever the record holds.
  IOrvaBuddy* me = &mgr;
  // The row is filled with values that differ from the expected answers, so a record that merely
  // echoed its data would fail. For example extraValue 7 must still read as 0, profileValue 9 as 0
  // and the kept text "k" as empty.
  orva_data::BuddyDBRecord_s row;
  row.kind = 1;
  row.subscription = 1;
  row.extraValue = 7;
  row.profileValue = 9;
  row.profileText = L"t";
  row.keptVCardText = L"k";
  mgr.ReadFrom(row);
  EXPECT_EQ(1, me->HasLocalAvatar());
  EXPECT_EQ(1, me->E2EAbility(0));
  EXPECT_EQ(1, me->E2EAbility(2));
  EXPECT_EQ(1, me->GetPresenceSyncStatus());
  EXPECT_EQ(1, me->HasResourceCapability());
  EXPECT_EQ(1, me->HasOnlineResourceWithCapability());
  EXPECT_EQ(0, me->IsSubscriptionType1Or9());
  EXPECT_EQ(0, me->IsSubscriptionType4());
  EXPECT_EQ(0, me->IsSubscriptionNone());
  EXPECT_EQ(0, me->GetExtraValue());
  EXPECT_EQ(0, me->IsRobotListed());
  EXPECT_EQ(0, me->IsRobot());
  EXPECT_EQ(0, me->IsPrefixedRobot());
  // The keyword is the start of my first name, letter case aside, and still does not match: my own
  // record stays out of keyword searches.
  EXPECT_EQ(0, me->MatchKeyword(L"zo"));
  EXPECT_EQ(0, me->MatchKeywords({L"zo"}, 1, 1));
  EXPECT_EQ(L"", me->GetKeptVCardText());
  EXPECT_EQ(0, me->GetProfileValue());
  EXPECT_EQ(L"", me->GetProfileText());

  // Own members.
  mgr.SetPictureText(L"pic");
  // One stored text answers both as picture URL and as local big picture path, so setting it
  // changes both.
  EXPECT_EQ(L"pic", me->GetPictureUrl());
  EXPECT_EQ(L"pic", me->GetLocalBigPicturePath());
  EXPECT_EQ(L"pic", mgr.GetPictureText());
  me->SetAltPhoneNumber(L"222");
  me->SetVCardField8(L"f8");
  EXPECT_EQ(L"222", me->GetAltPhoneNumber());
  EXPECT_EQ(L"f8", me->GetVCardField8());
  EXPECT_EQ(L"", mgr.GetVCard().fields[2]);  // the buddy's own vCard is untouched
}

TEST(VCardMgrTest, MyPbxNumberIsMyOwnRecord) {
  tqn::test::log_capture logs;
  COrvaVCardMgr mgr;
  IOrvaBuddy* me = &mgr;
  // The text is JSON: "cn" becomes the company number, "ext" the extension and "dn" the list of
  // direct numbers. The raw text is kept beside the parsed numbers, and slot 11 of the inherited
  // vCard is not written.
  me->SetPbxNumber(L"{\"cn\":\"77\",\"ext\":\"12\",\"dn\":[\"+1\"]}");
  EXPECT_EQ(L"77", me->GetCloudSIPCallNumber()->GetCompanyNumber());
  EXPECT_EQ(L"{\"cn\":\"77\",\"ext\":\"12\",\"dn\":[\"+1\"]}", mgr.GetPbxNumberText());
  EXPECT_EQ(L"", mgr.GetVCard().fields[11]);
  // Text that does not parse must not disturb the numbers already held, so parsing has to succeed
  // before they are replaced.
  me->SetPbxNumber(L"{oops");
  EXPECT_EQ(L"77", me->GetCloudSIPCallNumber()->GetCompanyNumber());  // old numbers kept
  EXPECT_EQ(1u, logs.count("ERROR",
                           "[COrvaVCardMgr::CMyself::::SetPbxNumber] failed due to invalid data."));
  // Empty text is a request to clear and not a parse failure: both the parsed numbers and the raw
  // text go.
  me->SetPbxNumber(L"");
  EXPECT_EQ(L"", me->GetCloudSIPCallNumber()->GetCompanyNumber());
  EXPECT_EQ(L"", mgr.GetPbxNumberText());
}

// The manager owns the buddy once it is added; the fixture's pointer is only for inspecting it and
// must not be deleted.
struct FetchFixture : ::testing::Test {
  FetchFixture() {
    mgr.SetVCardHelper(&helper);
    buddy = NewBuddy(L"a@h");
    mgr.AddBuddy(buddy);
  }
  // Declared first so that it is in place before the manager is built and is still there when the
  // manager is destroyed.
  plat::clock::fake_clock clock;
  COrvaVCardMgr mgr;
  VCardHelperDouble helper;
  COrvaBuddy* buddy = nullptr;
};

TEST_F(FetchFixture, KindsZeroToFive) {
  // For each fetch kind: whether the buddy is handed back, the fetch state it is left in, and how
  // many notifications the helper gets. Kinds 0 and 3 both end in state 1 and stamp the success
  // time, but only 0 notifies. The others return null, stamp the attempt time and leave state 3, 4
  // or 5.
  struct Case {
    int32_t kind;
    bool returned;
    int32_t state;
    size_t notified;
  } cases[] = {{0, true, 1, 1}, {1, false, 3, 0}, {2, false, 5, 0},
               {3, true, 1, 0}, {4, false, 4, 0}, {5, false, 3, 0}};
  CStringW lastKept;
  for (const Case& c : cases) {
    // Assigning over the double empties its records while its address stays the same, so the
    // pointer the manager holds remains valid.
    helper = VCardHelperDouble();
    // Time moves before each case so that a stamp left over from an earlier case cannot equal the
    // expected one.
    clock.advance_ms(1000);
    const Jvt::Time before = Jvt::Time::MM_Now();
    tqn_xmpp::VCardInfo_s v = Card(L"a@h", L"");
    // Slot 10 differs per kind to show whose text survives. It reads kept-0 after kind 0, still
    // kept-0 after 1 and 2, kept-3 after kind 3, and kept-3 again after 4 and 5.
    v.fields[10] = L"kept-" + VcardMgrW(std::to_string(c.kind));
    COrvaBuddy* r = mgr.OnFetchVCard(c.kind, v);
    EXPECT_EQ(c.returned ? buddy : nullptr, r) << c.kind;
    EXPECT_EQ(c.state, buddy->GetVCardFetchState()) << c.kind;
    EXPECT_EQ(c.notified, helper.notified.size()) << c.kind;
    EXPECT_TRUE(helper.downloads.empty()) << c.kind;  // no picture URL
    if (c.returned) {
      EXPECT_EQ(before, buddy->GetVCardSuccessTime()) << c.kind;
      lastKept = v.fields[10];
    } else {
      EXPECT_EQ(before, buddy->GetVCardAttemptTime()) << c.kind;
    }
    EXPECT_EQ(lastKept, buddy->GetKeptVCardText()) << c.kind;  // only applied cards keep theirs
  }
  EXPECT_EQ(L"555", buddy->GetPhoneNumber());  // only kind 0 applied the card
}

// Three conditions drop a card before the buddy is touched: no JID, a JID the manager does not
// hold, and no helper. The first two each log their own error, and the counts of one show that
// neither also triggers the other.
TEST_F(FetchFixture, DroppedWithoutJidUnknownOrWithoutHelper) {
  tqn::test::log_capture logs;
  EXPECT_EQ(nullptr, mgr.OnFetchVCard(0, Card(L"", L"")));
  EXPECT_EQ(nullptr, mgr.OnFetchVCard(0, Card(L"x@h", L"")));
  EXPECT_EQ(1u, logs.count("ERROR", "[COrvaVCardMgr::OnFetchVCard] JID cannot be EMPTY!"));
  EXPECT_EQ(1u, logs.count("ERROR", "[COrvaVCardMgr::OnFetchVCard] Cannot find buddy from list!"));
  mgr.SetVCardHelper(nullptr);
  // The JID is known and the kind is 0, so the missing helper alone stops the card. The empty
  // number and state 0 below show that nothing was written first.
  EXPECT_EQ(nullptr, mgr.OnFetchVCard(0, Card(L"a@h", L"")));
  EXPECT_EQ(L"", buddy->GetPhoneNumber());
  EXPECT_EQ(0, buddy->GetVCardFetchState());
  EXPECT_EQ(0, helper.calls());
}

TEST_F(FetchFixture, PictureChangeDeletesTheBigPictureAndAsksForTheAvatar) {
  const std::string big = tqn::test::tmp_path("vcard/big.png");
  ASSERT_TRUE(tqn::test::write_file(big, "PNG"));
  // The buddy has no picture URL yet, so the first card with one counts as a change and makes this
  // stored big picture outdated.
  buddy->SetLocalBigPicturePath(VcardMgrW(big));
  ASSERT_EQ(buddy, mgr.OnFetchVCard(0, Card(L"a@h", L"http://p/a/1.png")));
  // The big picture URL is derived from the card's URL by appending "?type=large"; the avatar
  // download below uses the plain URL.
  EXPECT_EQ(L"http://p/a/1.png?type=large", buddy->GetBigPictureUrl());
  EXPECT_EQ(L"", buddy->GetLocalBigPicturePath());
  // The file held "PNG", so an empty read shows that the manager removed the file itself and did
  // not just forget its path.
  EXPECT_TRUE(tqn::test::read_file(big).empty());
  ASSERT_EQ(1u, helper.downloads.size());
  EXPECT_EQ(L"a@h", helper.downloads[0].first);
  EXPECT_EQ(L"http://p/a/1.png", helper.downloads[0].second);
  EXPECT_EQ(std::vector<CStringW>{L"a@h"}, helper.notified);

  // The same picture again with the avatar on disk: no download.
  const std::string avatar = tqn::test::tmp_path("vcard/avatar.png");
  ASSERT_TRUE(tqn::test::write_file(avatar, "PNG"));
  // The double only records the download request, so the test supplies the avatar file and its
  // path.
  buddy->SetLocalAvatarPath(VcardMgrW(avatar));
  helper = VCardHelperDouble();
  ASSERT_EQ(buddy, mgr.OnFetchVCard(0, Card(L"a@h", L"http://p/a/1.png")));
  EXPECT_TRUE(helper.downloads.empty());
  // Unchanged picture but an empty avatar file: download.
  ASSERT_TRUE(tqn::test::write_file(avatar, ""));
  // The avatar check looks at the file's content and not only at the path. The double was not
  // reset since the call before, but that one asked for nothing, so the single download belongs to
  // this call.
  ASSERT_EQ(buddy, mgr.OnFetchVCard(0, Card(L"a@h", L"http://p/a/1.png")));
  EXPECT_EQ(1u, helper.downloads.size());

  // The picture removed: the big picture URL and the avatar path are emptied; no download.
  ASSERT_TRUE(tqn::test::write_file(avatar, "PNG"));
  // The avatar is made valid again first, so that the emptied path below can only come from the
  // picture's removal.
  buddy->SetLocalAvatarPath(VcardMgrW(avatar));
  helper = VCardHelperDouble();
  // Going from a URL to none is also a change, but there is nothing to fetch, so the paths are
  // emptied without a download.
  ASSERT_EQ(buddy, mgr.OnFetchVCard(0, Card(L"a@h", L"")));
  EXPECT_EQ(L"", buddy->GetBigPictureUrl());
  EXPECT_EQ(L"", buddy->GetLocalAvatarPath());
  EXPECT_TRUE(helper.downloads.empty());
}

// Even when the URL is unchanged, the stored big picture is checked: its file name must be the one
// the buddy derives from the current URL, otherwise the file is deleted and the path emptied.
TEST_F(FetchFixture, UnchangedPictureDropsABigPictureOfAnotherUrl) {
  ASSERT_EQ(buddy, mgr.OnFetchVCard(0, Card(L"a@h", L"http://p/a/1.png")));
  // A big picture stored under another URL's name is stale.
  const std::string stale = tqn::test::tmp_path("vcard/pic_other_9.png");
  // The name is taken from the buddy, so the test does not depend on how file names are built from
  // URLs.
  const std::string current = tqn::test::tmp_path("vcard/" + VcardMgrN(buddy->GetBigPictureFileName()));
  ASSERT_TRUE(tqn::test::write_file(stale, "PNG"));
  ASSERT_TRUE(tqn::test::write_file(current, "PNG"));
  buddy->SetLocalBigPicturePath(VcardMgrW(current));
  // Kind 3 runs the picture check as well. The name matches here, so path and file stay.
  ASSERT_EQ(buddy, mgr.OnFetchVCard(3, Card(L"a@h", L"http://p/a/1.png")));
  EXPECT_EQ(VcardMgrW(current), buddy->GetLocalBigPicturePath());
  buddy->SetLocalBigPicturePath(VcardMgrW(stale));
  ASSERT_EQ(buddy, mgr.OnFetchVCard(3, Card(L"a@h", L"http://p/a/1.png")));
  EXPECT_EQ(L"", buddy->GetLocalBigPicturePath());
  EXPECT_TRUE(tqn::test::read_file(stale).empty());
  // Only the file the path pointed to is deleted; the correctly named one beside it is left alone.
  EXPECT_FALSE(tqn::test::read_file(current).empty());
}

TEST(VCardMgrTest, UploadSendsMyFieldsAndTracksFailure) {
  tqn::test::log_capture logs;
  COrvaVCardMgr mgr;
  mgr.NotifyMyVCardNeedUpload();  // no helper: nothing
  // Without a helper the call ends before its INFO line, which is why the total at the end is
  // three for four calls.
  EXPECT_EQ(0u, logs.count("INFO", "[COrvaVCardMgr::NotifyMyVCardNeedUpload]"));

  VCardHelperDouble helper;
  mgr.SetVCardHelper(&helper);
  mgr.SetAltPhoneNumber(L"222");
  mgr.SetVCardField8(L"f8");
  mgr.SetPbxNumber(L"{\"cn\":\"1\"}");
  mgr.NotifyMyVCardNeedUpload();  // no source: my texts are empty, the picture URL too
  ASSERT_EQ(1u, helper.uploads.size());
  EXPECT_EQ(L"", helper.uploads[0].fields[0]);
  EXPECT_EQ(L"", helper.uploads[0].fields[7]);

  MyProfileSourceDouble source;
  source.jid = L"me@h";
  source.phoneNumber = L"1";
  source.firstName = L"F";
  source.lastName = L"L";
  source.screenName = L"S";
  source.email = L"e@m";
  source.pictureUrl = L"http://p";
  source.localAvatarPath = L"/a";
  mgr.SetProfileSource(&source);
  // Slot 7 of the upload comes from the source's picture URL. The picture text set on the record
  // is a separate value and must not appear in the card.
  mgr.SetPictureText(L"not-sent");
  // The helper answers 0 for a failed upload and 1 for a successful one. A failure sets the flag
  // and logs an error, and the next success clears the flag again.
  helper.uploadResult = 0;
  mgr.NotifyMyVCardNeedUpload();
  ASSERT_EQ(2u, helper.uploads.size());
  const tqn_xmpp::VCardInfo_s& v = helper.uploads[1];
  // Slot 5 stays empty although the source has the screen name "S", and the local avatar path "/a"
  // is in no slot. The alternative number, slot 8 and the PBX text come from the record's own
  // members, the other texts from the source.
  const wchar_t* expected[14] = {L"me@h", L"1", L"222", L"F", L"L", L"", L"e@m", L"http://p",
                                 L"f8", L"", L"", L"{\"cn\":\"1\"}", L"", L""};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(CStringW(expected[i]), v.fields[i]) << i;
  EXPECT_EQ(1, mgr.GetUploadFailedFlag());
  EXPECT_EQ(1u, logs.count("ERROR", "[COrvaVCardMgr::NotifyMyVCardNeedUpload] Failed to update my vcard"));
  helper.uploadResult = 1;
  mgr.NotifyMyVCardNeedUpload();
  EXPECT_EQ(0, mgr.GetUploadFailedFlag());
  EXPECT_EQ(3u, logs.count("INFO", "[COrvaVCardMgr::NotifyMyVCardNeedUpload]"));
}

// The same number +1555 is planted in a different place on each of three buddies, so one look-up
// shows every way of matching but the extension.
TEST(VCardMgrTest, LookUpsByNumberAndEmail) {
  COrvaVCardMgr mgr;
  COrvaBuddy* a = NewBuddy(L"a@h", L"+1555");
  a->SetCountryCodeAndProfilePhone(L"1", L"555");  // full number "+1555" as well
  a->SetEmail(L"same@m");
  COrvaBuddy* b = NewBuddy(L"b@h", L"777");
  b->SetAltPhoneNumber(L"+1555");
  b->SetEmail(L"same@m");
  COrvaBuddy* c = NewBuddy(L"c@h");
  c->SetPbxNumber(L"{\"cn\":\"co\",\"ext\":\"12\",\"dn\":[\"0555\",\"+1555\"]}");
  COrvaBuddy* d = NewBuddy(L"d@h");
  d->SetPbxNumber(L"{\"cn\":\"other\",\"ext\":\"12\"}");
  // Added in reverse, so results that come out as a, b, c follow the map's JID order and not the
  // order of adding.
  for (COrvaBuddy* x : {d, c, b, a}) mgr.AddBuddy(x);

  EXPECT_EQ(a, mgr.FindBuddy(L"a@h"));
  EXPECT_EQ(nullptr, mgr.FindBuddy(L""));
  // Each of these two look-ups reads one field only: b holds the same number as its alternative
  // and is not found here, and a is not found by the next one.
  EXPECT_EQ(a, mgr.FindBuddyByPhoneNumber(L"+1555"));
  EXPECT_EQ(b, mgr.FindBuddyByAltPhoneNumber(L"+1555"));
  EXPECT_EQ(nullptr, mgr.FindBuddyByPhoneNumber(L""));
  // The leftover entry shows that the output list is emptied before it is filled, and an empty
  // address below leaves it empty too.
  std::vector<CStringW> jids{L"stale"};
  mgr.FindBuddiesByEmail(L"same@m", jids);
  EXPECT_EQ((std::vector<CStringW>{L"a@h", L"b@h"}), jids);
  mgr.FindBuddiesByEmail(L"", jids);
  EXPECT_TRUE(jids.empty());

  PhoneNumberTableHelper phones;
  std::vector<std::pair<IOrvaBuddy*, int32_t>> found;
  mgr.FindBuddyWithNumber(L"+1555", &phones, found);
  using P = std::pair<IOrvaBuddy*, int32_t>;
  // The second value says which number matched: 1 phone, 2 alternative, 3 direct, 4 extension, 5
  // full number. A buddy appears once per match, so a is listed for its phone and again for "+"
  // with country code 1 and 555.
  EXPECT_EQ((std::vector<P>{{a, 1}, {a, 5}, {b, 2}, {c, 3}}), found);
  EXPECT_EQ(0, phones.lookups);  // compared as stored

  // Extension 12: without my company number nothing matches by extension and the full
  // number test is skipped for those buddies.
  tqn::test::log_capture logs;
  // Extensions are only meaningful within one company. Both c and d have extension 12, so the
  // notice is logged twice while my own company number is unknown.
  mgr.FindBuddyWithNumber(L"12", &phones, found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(2u, logs.count("INFO", "[COrvaVCardMgr::FindBuddyWithNumber], find a buddy's ext "
                                   "number ,but can't find my pbx number"));
  // With my company number "co", extension 12 now means c; d has the same extension at "other" and
  // stays out.
  mgr.SetPbxNumber(L"{\"cn\":\"co\"}");
  mgr.FindBuddyWithNumber(L"12", &phones, found);
  EXPECT_EQ((std::vector<P>{{c, 4}}), found);

  // The helper is required even though this look-up compares numbers as stored. The result list
  // still held c from the call before and must come back empty.
  mgr.FindBuddyWithNumber(L"+1555", nullptr, found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(1u, logs.count("INFO", "[COrvaVCardMgr::FindBuddyWithNumber] phone number helper is null"));
  mgr.FindBuddyWithNumber(L"", &phones, found);
  EXPECT_TRUE(found.empty());
}

TEST(VCardMgrTest, PbxLookUpResolvesDirectNumbers) {
  tqn::test::log_capture logs;
  COrvaVCardMgr mgr;
  COrvaBuddy* c = NewBuddy(L"c@h");
  c->SetPbxNumber(L"{\"cn\":\"co\",\"ext\":\"12\",\"dn\":[\"0555\"]}");
  COrvaBuddy* d = NewBuddy(L"d@h");
  d->SetPbxNumber(L"{\"cn\":\"other\",\"ext\":\"34\"}");
  mgr.AddBuddy(c);
  mgr.AddBuddy(d);
  PhoneNumberTableHelper phones;
  // The table renders the stored direct number 0555 as +49555, and this look-up compares that
  // rendered form, unlike FindBuddyWithNumber, which compares the stored text.
  phones.e164[L"0555"] = L"+49555";

  EXPECT_EQ(c, mgr.FindBuddyWithPbxNumber(&phones, L"+49555"));
  EXPECT_EQ(CStringW(), phones.hints.at(0).first);  // no country or region hints
  EXPECT_EQ(nullptr, mgr.FindBuddyWithPbxNumber(&phones, L"0555"));  // the rendered form counts
  EXPECT_EQ(nullptr, mgr.FindBuddyWithPbxNumber(&phones, L""));
  EXPECT_EQ(nullptr, mgr.FindBuddyWithPbxNumber(nullptr, L"+49555"));
  EXPECT_EQ(1u, logs.count("INFO", "[COrvaVCardMgr::FindBuddyWithPbxNumber] phone number helper is null"));

  // Only d has extension 34, so the missing company number is logged once. The match is refused
  // rather than guessed.
  EXPECT_EQ(nullptr, mgr.FindBuddyWithPbxNumber(&phones, L"34"));
  EXPECT_EQ(1u, logs.count("INFO", "[COrvaVCardMgr::FindBuddyWithPbxNumber], find a buddy's ext "
                                   "number ,but can't find my pbx number"));
  mgr.SetPbxNumber(L"{\"cn\":\"other\"}");
  EXPECT_EQ(d, mgr.FindBuddyWithPbxNumber(&phones, L"34"));
  EXPECT_EQ(nullptr, mgr.FindBuddyWithPbxNumber(&phones, L"12"));  // another company
}

TEST(VCardMgrTest, RenameOntoAnExistingJidFreesTheMovedRecord) {
  COrvaVCardMgr mgr;
  COrvaBuddy* a = NewBuddy(L"a@h", L"1");
  COrvaBuddy* b = NewBuddy(L"b@h", L"2");
  COrvaBuddy* c = NewBuddy(L"c@h", L"3");
  mgr.AddBuddy(a);
  mgr.AddBuddy(b);
  mgr.AddBuddy(c);

  // A rename has to change three things together: the map key, the JID inside the record and the
  // entry in the list, which keeps its position.
  mgr.RenameBuddyJid(L"a@h", L"a2@h");  // free JID: moved, phone kept, list entry replaced
  EXPECT_EQ(a, mgr.FindBuddy(L"a2@h"));
  EXPECT_EQ(nullptr, mgr.FindBuddy(L"a@h"));
  EXPECT_EQ(L"a2@h", a->GetJid());
  EXPECT_EQ(L"1", a->GetPhoneNumber());
  EXPECT_EQ((std::vector<CStringW>{L"a2@h", L"b@h", L"c@h"}), mgr.GetJidList());

  mgr.RenameBuddyJid(L"b@h", L"c@h");  // onto an existing JID: b is freed (ASan sees a leak or
                                       // a double free otherwise), c stays
  EXPECT_EQ(c, mgr.FindBuddy(L"c@h"));
  EXPECT_EQ(nullptr, mgr.FindBuddy(L"b@h"));
  // The moved record's list entry is dropped instead of rewritten; rewriting it would list c@h
  // twice while the map holds it once.
  EXPECT_EQ((std::vector<CStringW>{L"a2@h", L"c@h"}), mgr.GetJidList());
  EXPECT_EQ(2u, mgr.GetBuddyCount());

  mgr.RenameBuddyJid(L"x@h", L"y@h");  // unknown: nothing
  mgr.RenameBuddyJid(L"c@h", L"c@h");  // equal: nothing
  EXPECT_EQ((std::vector<CStringW>{L"a2@h", L"c@h"}), mgr.GetJidList());
  EXPECT_EQ(L"c@h", c->GetJid());
}

TEST(VCardMgrTest, AlertWalkBoundsAndExpiry) {
  plat::clock::fake_clock clock;
  COrvaVCardMgr mgr;
  EXPECT_EQ(Jvt::Time::Now(), mgr.GetCreationTime());
  EXPECT_EQ(0, mgr.GetUploadFailedFlag());
  EXPECT_EQ(nullptr, mgr.GetAvailableAlertBuddyAt(0));
  // The variable names and JIDs are crossed on purpose: a holds b@h and b holds a@h, so list order
  // and JID order give different answers.
  COrvaBuddy* a = NewBuddy(L"b@h");
  COrvaBuddy* b = NewBuddy(L"a@h");
  mgr.AddBuddy(a);
  mgr.AddBuddy(b);
  // A null record is ignored and takes up no position, so index 2 is past the end below.
  mgr.AddBuddy(nullptr);
  EXPECT_EQ(a, mgr.GetAvailableAlertBuddyAt(0));  // list order, not map order
  EXPECT_EQ(b, mgr.GetAvailableAlertBuddyAt(1));
  EXPECT_EQ(nullptr, mgr.GetAvailableAlertBuddyAt(2));
  EXPECT_EQ(nullptr, mgr.GetAvailableAlertBuddyAt(-1));

  // A JID added twice keeps the first record and one list entry, so the walk still reaches
  // every buddy.
  std::unique_ptr<COrvaBuddy> twin(NewBuddy(L"b@h"));
  mgr.AddBuddy(twin.get());
  COrvaBuddy* c = NewBuddy(L"c@h");
  mgr.AddBuddy(c);
  EXPECT_EQ(a, mgr.FindBuddy(L"b@h"));
  EXPECT_EQ((std::vector<CStringW>{L"b@h", L"a@h", L"c@h"}), mgr.GetJidList());
  EXPECT_EQ(c, mgr.GetAvailableAlertBuddyAt(2));

  a->SetAvailableAlertExpiry(Jvt::Time::MM_Now() + Jvt::TimeDelta::FromMinutes(5));
  int on = 0;
  // The walk goes up from 0 until null, which works only while every list entry leads to a buddy;
  // a gap would end it early.
  for (int32_t i = 0; COrvaBuddy* x = mgr.GetAvailableAlertBuddyAt(i); ++i) on += x->IsAvailableAlertOn();
  EXPECT_EQ(1, on);
  clock.advance_ms(5 * 60 * 1000 + 1);
  // This read does more than test the time: finding the expiry passed, it also clears it. The
  // clock then goes back to nearly ten minutes before the expiry, and the alert still stays off.
  EXPECT_EQ(0, a->IsAvailableAlertOn());
  clock.advance_ms(-10 * 60 * 1000);  // an expiry once passed stays cleared
  EXPECT_EQ(0, a->IsAvailableAlertOn());
}

TEST(VCardMgrTest, SortClearAndResources) {
  COrvaVCardMgr mgr;
  testing::BuddyContainerDouble container;
  // The names mix letter case: a plain character comparison would give Bo, Cy, al, while the
  // expected order al, Bo, Cy ignores case.
  for (const wchar_t* name : {L"Cy", L"al", L"Bo"}) {
    COrvaBuddy* x = NewBuddy(CStringW(name) + L"@h");
    x->SetScreenName(name);
    mgr.AddBuddy(x);
    // The container has its own records under the same JIDs, and sorting looks the buddies up
    // there; the lookup count below depends on that.
    container.Add(x->GetJid())->SetScreenName(name);
  }
  int32_t flag = 0;
  mgr.SortBuddyList(&container, &flag);
  EXPECT_EQ((std::vector<CStringW>{L"al@h", L"Bo@h", L"Cy@h"}), mgr.GetJidList());
  EXPECT_EQ(3, container.lookups);  // each JID looked up once

  mgr.SortBuddyList(nullptr, &flag);  // no container: order kept
  EXPECT_EQ((std::vector<CStringW>{L"al@h", L"Bo@h", L"Cy@h"}), mgr.GetJidList());

  PresenceInput_s online;
  online.presence = 1;
  mgr.FindBuddy(L"al@h")->UpdateOrvaResource(L"OrvaChat_pc", online, L"");
  // My own record has resources too, and ClearAllBuddiesResource must empty them along with those
  // of the buddies.
  mgr.UpdateOrvaResource(L"OrvaChat_pc", online, L"");
  ASSERT_EQ(1, mgr.FindBuddy(L"al@h")->GetResourceCount());
  ASSERT_EQ(1, mgr.GetResourceCount());
  mgr.ClearAllBuddiesResource();
  EXPECT_EQ(0, mgr.FindBuddy(L"al@h")->GetResourceCount());
  EXPECT_EQ(0, mgr.GetResourceCount());

  mgr.SetCountryCodeAndProfilePhone(L"1", L"555");
  // Clear also resets my own profile number and country code, not just the buddies and the list.
  mgr.Clear();
  EXPECT_EQ(0u, mgr.GetBuddyCount());
  EXPECT_TRUE(mgr.GetJidList().empty());
  EXPECT_EQ(L"", mgr.GetCountryCode());
  EXPECT_EQ(L"", mgr.GetProfilePhoneNumber());

  // FreeBuddy takes records that never entered the map.
  mgr.FreeBuddy(NewBuddy(L"z@h"));
}

// The number look-up works on a copy of the numbers; after any change of a buddy's numbers or
// of the map it must answer what the records answer now. Random changes through every writer
// of numbers, each followed by look-ups compared with the records themselves.
TEST(VCardMgrTest, NumberLookUpFollowsEveryChange) {
  plat::clock::fake_clock clock;
  // A fixed seed makes each run take the same steps, so a failure can be repeated from the step
  // number in its message.
  std::mt19937 rng(1234);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Few numbers, chosen to collide: country code 1 with 555 gives the full number +1555, and 49
  // with 555 gives +49555, so a full number often equals another buddy's phone.
  const CStringW pool[] = {L"", L"1", L"12", L"555", L"+1555", L"+49555", L"0555"};
  auto number = [&] { return pool[pick(7)]; };
  COrvaVCardMgr mgr;
  mgr.SetPbxNumber(L"{\"cn\":\"co\"}");
  PhoneNumberTableHelper phones;
  std::vector<CStringW> jids;
  for (int step = 0; step < 400; ++step) {
    // Only twelve JIDs, u0@h to u11@h, so the steps keep hitting buddies that already exist.
    const CStringW jid = CStringW(L"u") + VcardMgrW(std::to_string(pick(12))) + L"@h";
    COrvaBuddy* b = mgr.FindBuddy(jid);
    switch (pick(8)) {
      case 0:
        if (!b) mgr.AddBuddy(NewBuddy(jid, number()));
        break;
      case 1:
        // The JID passed is the one the buddy already has, so the record and its map key keep
        // agreeing; only the number changes.
        if (b) b->SetJidAndPhoneNumber(jid, number());
        break;
      case 2:
        if (b) b->SetAltPhoneNumber(number());
        break;
      case 3:
        // About half the buddies get my company number "co". The others have "xx", and their
        // extension must never match.
        if (b) b->SetPbxNumber(L"{\"cn\":\"" + CStringW(pick(2) ? L"co" : L"xx") + L"\",\"ext\":\"" +
                               number() + L"\",\"dn\":[\"" + number() + L"\"]}");
        break;
      case 4:
        if (b) b->SetCountryCodeAndProfilePhone(pick(2) ? L"1" : L"", number());
        break;
      case 5:
        if (b) {
          tqn_xmpp::VCardInfo_s v;
          v.fields[0] = jid;
          v.fields[1] = number();
          v.fields[2] = number();
          v.fields[3] = L"n";
          int32_t pic = 0;
          b->UpdateBuddyInfo(v, &pic, 0);
        }
        break;
      case 6:
        if (b) {
          orva_data::BuddyDBRecord_s row;
          row.jid = jid;
          row.telephone = number();
          row.secondTelephone = number();
          row.countryCode = L"49";
          row.profileTelephone = number();
          b->ReadFrom(row);
        }
        break;
      case 7:
        // Both names are drawn at random, so this reaches unknown, equal, free and occupied
        // targets, including the case that frees a record.
        mgr.RenameBuddyJid(jid, CStringW(L"u") + VcardMgrW(std::to_string(pick(12))) + L"@h");
        break;
    }
    // Every number is looked up after each step, so the look-up's copy has been used before the
    // next change comes. A writer that fails to mark it outdated shows up at once.
    for (const CStringW& wanted : pool) {
      if (wanted.IsEmpty()) continue;
      std::vector<std::pair<IOrvaBuddy*, int32_t>> expected, found;
      std::vector<COrvaBuddy*> inMapOrder;
      // The alert walk serves here as a plain way to list all buddies. It gives list order, so the
      // result is sorted by JID to match the order of the look-up.
      for (int32_t i = 0; COrvaBuddy* x = mgr.GetAvailableAlertBuddyAt(i); ++i) inMapOrder.push_back(x);
      std::sort(inMapOrder.begin(), inMapOrder.end(),
                [](COrvaBuddy* l, COrvaBuddy* r) { return l->GetJid() < r->GetJid(); });
      for (COrvaBuddy* x : inMapOrder) {
        // The tests run in the order 1 to 5 because the lists are compared element by element, so
        // the order of matches within a buddy counts as well.
        if (x->GetPhoneNumber() == wanted) expected.emplace_back(x, 1);
        if (x->GetAltPhoneNumber() == wanted) expected.emplace_back(x, 2);
        ICloudSIPCallNumber* pbx = x->GetCloudSIPCallNumber();
        const auto& dn = pbx->GetDirectNumbers();
        // A direct number gives one match per buddy, however often it occurs in the list.
        if (std::find(dn.begin(), dn.end(), wanted) != dn.end()) expected.emplace_back(x, 3);
        if (pbx->GetExtension() == wanted && pbx->GetCompanyNumber() == L"co")
          expected.emplace_back(x, 4);
        if (x->GetFullPhoneNumber() == wanted) expected.emplace_back(x, 5);
      }
      mgr.FindBuddyWithNumber(wanted, &phones, found);
      ASSERT_EQ(expected, found) << "step " << step << " number " << VcardMgrN(wanted);
    }
  }
}

}  // namespace
}  // namespace ns_orva_messager
