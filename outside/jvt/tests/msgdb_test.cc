/*
 * Drives the messenger database through the one instance db() returns, mostly by writing records,
 * reopening the file and comparing what comes back in packed form. MsgDb opens the file of a JID
 * made from the test's name and signs off at the end; the plain TEST cases need no file or open
 * and sign off their own. Asynchronous reads answer through the thread's MessageLoop, so those
 * tests construct a loop first, start reads with a callback object and pump until it has the
 * answers. The kill tests sign off, let a second process work on the same file, then reopen it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/msgdb_conn.h"
#include "outside/jvt/msgdb_rows.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace {

using namespace orva_data;
using Jvt::CStringW;

// The open file is state of this shared instance: later calls read and write the file of the JID
// opened last.
IOrvaMessengerDB* db() { return Jvt::msgdb::instance(); }

// Answers false when InitDBFile refuses the file, which the damaged-file test relies on. The
// second process opens its file with the same mode.
bool open_as(const wchar_t* jid) {
  MsgDBOpenInfo_s info;
  info.myJid = jid;
  info.mode = 1;
  return db()->InitDBFile(info) != 0;
}

// Each test works on its own JID's file; the database is signed off afterwards.
class MsgDb : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    jid_ = plat::text::utf8_to_wide(std::string(t->name()) + "@test.invalid");
    ASSERT_TRUE(open_as(jid_.c_str()));
  }
  // Some tests have already signed off by themselves when this runs, so SignOff is also called
  // with no file open.
  void TearDown() override { db()->SignOff(); }
  // Closes and opens the same file, so reads after it depend on what was written to disk and not
  // on what the instance held in memory.
  void reopen() {
    db()->SignOff();
    ASSERT_TRUE(open_as(jid_.c_str()));
  }
  // Kept for opening the same file again after a sign-off, and for naming it to the second
  // process.
  std::wstring jid_;
};

// Whole records are compared as packed bytes, so one equality covers the fields pack writes. It
// also takes a message's extension list or end-to-end part alone. A field added to a record but
// not to its packing goes unnoticed by these comparisons.
template <class R>
std::vector<uint8_t> bytes(const R& r) {
  return jvt_msgdb::pack(r);
}

// Builds a row from whole seconds. For seconds = 30, messageTime is 30250000 microseconds and
// serverTime is the text 30000, in milliseconds. The session goes into peerJid, which is what
// QueryMessages selects by.
MessageDBRecordEx_s message(const wchar_t* id, const wchar_t* session, int64_t seconds, const wchar_t* body = L"") {
  MessageDBRecordEx_s m;
  m.messageId = id;
  m.peerJid = session;
  m.messageTime = seconds * 1000000 + 250000;  // sub-second part: compared in whole seconds
  m.body = body;
  m.serverTime = Jvt::Int64ToStringW(seconds * 1000);
  return m;
}

// Keeps the order of the rows, so comparing the result checks the sort order as well as the
// selection.
std::vector<std::wstring> ids(const std::vector<MessageDBRecordEx_s>& rows) {
  std::vector<std::wstring> v;
  for (const auto& r : rows) v.push_back(r.messageId.str());
  return v;
}

// --- round trips: every field of every record survives a write and a reopen ---

TEST_F(MsgDb, RecordsRoundTripFieldByField) {
  // The values sit at the edges of their types: negative numbers, INT64_MIN, UINT64_MAX and a
  // character outside the BMP. A column that narrows, drops the sign or cuts the text would return
  // different bytes.
  BuddyDBRecord_s b;
  b.jid = L"b@x";
  b.email = L"e\u00e9";
  b.kind = -7;
  b.screenName = L"\U0001F600 name";
  b.accountStatus = INT64_MIN;
  SessionDBRecord_s s{L"s@x", 1, 1700000000, L"m1", 3, 1700000000123, 99};
  GroupDBRecord_s g{L"g@conference.x", L"name", L"owner@x", L"12", 5, {L"a@x", L"b@x"}};
  WebFileInfo_s w;
  w.webFileId = L"wf1";
  w.flags = UINT64_MAX;
  w.kind = 192;
  w.fileSize = int64_t{5} << 30;  // sizes of 4 GiB and more are kept whole
  FileDBRecord_s f;
  f.messageFileId = L"mf1";
  f.fileName = L"report.pdf";
  f.pictureTag = -3;
  f.timestamp = 42;
  f.fileSize = int64_t{5} << 30;
  // One byte less than fileSize, so the two sizes cannot be mixed up unseen. Both are above 32
  // bits: 5 GiB cut to 32 bits would read back as 1 GiB, 1073741824.
  f.transferredSize = (int64_t{5} << 30) - 1;
  MessageSendInfo_s si{L"m9", L"s@x", 77};
  FileDownloadInfoDBRecord_s d{L"t1", L"t2", 1, 2, 10, int64_t{5} << 30, L"wf1"};
  AtEventDBRecord_s at{L"g@conference.x", L"m5", L"ev", L"a@x;b@x", 123};
  CallHistoryInfo call;
  call.texts[0] = L"call-1";
  call.value6 = -5;
  MarkUnreadItem_s mark{L"s@x", L"m1", 1700000000001, 3, 0};
  PSSyncRow_s ps{L"id1", L"ns", L"el", L"elns", L"{\"a\":1}", L"{}"};
  DeviceListVersion_s dv{L"p@x", 1700000000, L"v7"};

  // Every kind of record is written before the single reopen, so the reads below also show that
  // the kinds do not overwrite one another in the shared file.
  ASSERT_TRUE(db()->SaveBuddy(b));
  ASSERT_TRUE(db()->SaveSession(s));
  ASSERT_TRUE(db()->SaveGroup(g));
  ASSERT_TRUE(db()->SaveWebFile(w));
  ASSERT_TRUE(db()->SaveMessageFile(f));
  ASSERT_TRUE(db()->AddMessageSendInfo(si));
  ASSERT_TRUE(db()->SaveDownloadInfo(d));
  ASSERT_TRUE(db()->AddAtEventRow(at));
  ASSERT_TRUE(db()->InsertCallHistory(call));
  ASSERT_TRUE(db()->InsertMark(mark));
  ASSERT_TRUE(db()->PS_InsertRow(ps));
  ASSERT_TRUE(db()->GetE2EStore()->StoreDeviceListVersion(dv));
  reopen();

  std::vector<BuddyDBRecord_s> bs;
  ASSERT_TRUE(db()->QueryAllBuddies(&bs));
  ASSERT_EQ(bs.size(), 1u);
  // The packed form is compared with the record still held in memory, which never went through the
  // database, so a loss on the way in shows as well as one on the way out.
  EXPECT_EQ(bytes(bs[0]), bytes(b));
  std::vector<SessionDBRecord_s> ss;
  ASSERT_TRUE(db()->QueryAllSessions(&ss));
  ASSERT_EQ(ss.size(), 1u);
  EXPECT_EQ(bytes(ss[0]), bytes(s));
  std::vector<GroupDBRecord_s> gs;
  ASSERT_TRUE(db()->QueryAllGroups(&gs));
  ASSERT_EQ(gs.size(), 1u);
  EXPECT_EQ(bytes(gs[0]), bytes(g));
  WebFileInfo_s w2;
  ASSERT_TRUE(db()->QueryWebFile(L"wf1", &w2));
  EXPECT_EQ(bytes(w2), bytes(w));
  EXPECT_EQ(w2.fileSize, int64_t{5} << 30);
  std::vector<FileDBRecord_s> fs;
  ASSERT_TRUE(db()->QueryAllMessageFiles(&fs));
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_EQ(bytes(fs[0]), bytes(f));
  EXPECT_EQ(fs[0].fileSize, int64_t{5} << 30);
  EXPECT_EQ(fs[0].transferredSize, (int64_t{5} << 30) - 1);
  std::vector<MessageSendInfo_s> sis;
  ASSERT_TRUE(db()->QueryAllMessageSendInfos(&sis));
  ASSERT_EQ(sis.size(), 1u);
  EXPECT_EQ(bytes(sis[0]), bytes(si));
  FileDownloadInfoDBRecord_s d2;
  ASSERT_TRUE(db()->QueryDownloadInfo(L"wf1", &d2));
  EXPECT_EQ(bytes(d2), bytes(d));  // stored as given: the state mapping is the data model's
  EXPECT_EQ(d2.number3, int64_t{5} << 30);
  std::vector<AtEventDBRecord_s> ats;
  ASSERT_TRUE(db()->QueryAllAtEvents(&ats));
  ASSERT_EQ(ats.size(), 1u);
  EXPECT_EQ(bytes(ats[0]), bytes(at));
  std::vector<CallHistoryInfo> calls;
  ASSERT_TRUE(db()->QueryAllCallHistory(&calls));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(bytes(calls[0]), bytes(call));
  std::vector<MarkUnreadItem_s> marks;
  ASSERT_TRUE(db()->QueryAllMarks(&marks));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(bytes(marks[0]), bytes(mark));
  std::vector<PSSyncRow_s> pss;
  ASSERT_TRUE(db()->PS_QueryRows(L"ns", L"el", L"elns", &pss));
  ASSERT_EQ(pss.size(), 1u);
  EXPECT_EQ(bytes(pss[0]), bytes(ps));
  DeviceListVersion_s dv2;
  ASSERT_TRUE(db()->GetE2EStore()->QueryDeviceListVersion(L"p@x", &dv2));
  EXPECT_EQ(bytes(dv2), bytes(dv));
}

TEST_F(MsgDb, MessageRowKeepsExtensionsAndE2EPart) {
  MessageDBRecordEx_s m = message(L"m1", L"p@x", 100, L"hello");
  m.flags = 3;
  m.extensions.push_back({L"", 1, 2, 3, 4, L"t1", L"t2"});
  m.e2e.cipherText = L"c";
  // The explicit length 2 matters: built from the literal alone, the string would end at the zero
  // byte and be empty. The pair checks that the field is kept as raw bytes, since 0xff is not
  // valid UTF-8 either.
  m.e2e.v2FileText5 = std::string("\x00\xff", 2);
  m.atList = L"a@x;";
  ASSERT_TRUE(db()->AddMessage(m));
  // AddMessage refuses an id that is already stored. Code that wants to write whether or not the
  // row exists uses UpdateMessage, as the messages family further down does.
  EXPECT_FALSE(db()->AddMessage(m)) << "a second add of one id";
  reopen();
  MessageDBRecordEx_s back;
  ASSERT_TRUE(db()->QueryMessageByGuid(L"m1", &back));
  EXPECT_EQ(bytes(back), bytes(m));
  // The server time is matched as text in milliseconds: message() was given 100 seconds and stored
  // 100000.
  ASSERT_TRUE(db()->QueryMessageByServerTime(L"p@x", L"100000", &back));
  EXPECT_EQ(back.messageId, L"m1");
  ASSERT_TRUE(db()->SetMessageState(L"m1", 4));
  // The row held flags 3, so reading back 1 shows that the new value replaces the old one; an or
  // of the two would have left 3. An id that is not stored makes the setter answer 0, as the last
  // line checks for the state.
  ASSERT_TRUE(db()->UpdateMessageFlag(L"m1", 1));
  ASSERT_TRUE(db()->QueryMessageByGuid(L"m1", &back));
  EXPECT_EQ(back.state, 4);
  EXPECT_EQ(back.flags, 1);
  EXPECT_FALSE(db()->SetMessageState(L"missing", 4));
}

// The buddy rows handed over one by one are the rows the whole-table read returns, in its order,
// and a row with fewer texts than the one before it carries none of that row's texts.
TEST_F(MsgDb, ForEachBuddyHandsOverTheStoredRowsInOrder) {
  BuddyDBRecord_s full;
  full.jid = L"b@x";
  full.firstName = L"A first name longer than any short-string buffer";
  full.robotCommandsJson = L"[{\"c\":1}]";
  full.screenName = L"Screen";
  full.vcardTime = 1700000000;
  BuddyDBRecord_s bare;
  bare.jid = L"a@x";
  ASSERT_TRUE(db()->SaveBuddy(full));
  ASSERT_TRUE(db()->SaveBuddy(bare));
  reopen();
  std::vector<BuddyDBRecord_s> all;
  ASSERT_TRUE(db()->QueryAllBuddies(&all));
  ASSERT_EQ(all.size(), 2u);
  std::vector<std::vector<uint8_t>> seen;
  ASSERT_TRUE(db()->ForEachBuddy([&](BuddyDBRecord_s&& row) {
    // The packed copy is taken before the row is moved from; after the move its texts may be gone.
    seen.push_back(bytes(row));
    BuddyDBRecord_s taken = std::move(row);  // the reader may take the texts away
  }));
  EXPECT_EQ(seen, (std::vector<std::vector<uint8_t>>{bytes(all[0]), bytes(all[1])}));
  // a@x sorts before b@x but was saved second. Its place at the end shows that rows come in the
  // order they were saved, not in JID order.
  EXPECT_EQ(seen.back(), bytes(bare));

  // With the file closed the call has to report failure and hand over no row, so a reader can tell
  // this from an empty table, where it would succeed.
  db()->SignOff();
  size_t visits = 0;
  EXPECT_EQ(db()->ForEachBuddy([&](BuddyDBRecord_s&&) { ++visits; }), 0) << "no file open";
  EXPECT_EQ(visits, 0u);
}

// Many buddies saved out of JID order and some saved again: the rows handed over one by one
// come in the whole-table read's order.
TEST_F(MsgDb, ForEachBuddyKeepsTheStoredOrderOfManyRows) {
  // 7919 shares no factor with 1000, so the 300 values of i give 300 different JIDs in scattered
  // order: i = 300 gives u700, 299 gives u781, 298 gives u862, 297 gives u943 and 296 gives u24.
  for (int i = 300; i > 0; --i) {
    BuddyDBRecord_s b;
    b.jid = CStringW(L"u" + std::to_wstring(i * 7919 % 1000) + L"@x");
    b.firstName = CStringW(L"F" + std::to_wstring(i));
    ASSERT_TRUE(db()->SaveBuddy(b));
  }
  // The same formula names rows already stored, so these eight saves (i = 10, 47, up to 269)
  // replace rows. The count of 300 below would be 308 if they added new ones.
  for (int i = 10; i < 300; i += 37) {
    BuddyDBRecord_s b;
    b.jid = CStringW(L"u" + std::to_wstring(i * 7919 % 1000) + L"@x");
    b.firstName = L"again";
    ASSERT_TRUE(db()->SaveBuddy(b));
  }
  reopen();
  std::vector<BuddyDBRecord_s> all;
  ASSERT_TRUE(db()->QueryAllBuddies(&all));
  ASSERT_EQ(all.size(), 300u);
  std::vector<CStringW> expected;
  for (const auto& b : all) expected.push_back(b.jid);
  std::vector<CStringW> seen;
  ASSERT_TRUE(db()->ForEachBuddy([&](BuddyDBRecord_s&& row) { seen.push_back(row.jid); }));
  EXPECT_EQ(seen, expected);
}

// The members of every buddy group in one read are, group by group, what the one-group read
// gives: stored order, removals, a group emptied, a group deleted.
TEST_F(MsgDb, AllBuddyGroupMembersInOneReadMatchEachGroupsRead) {
  // Holds the numbers AddBuddyGroup hands out, indexed by the order of creation; the members are
  // filed under these numbers and not under the group names.
  std::vector<int> ids;
  for (int g = 0; g < 6; ++g) {
    BuddyGroupRecord_s row;
    row.name = CStringW(L"G" + std::to_wstring(g));
    const int id = db()->AddBuddyGroup(row);
    ASSERT_GT(id, 0);
    ids.push_back(id);
  }
  // Interleaved adds, so each group's rows are spread over the table.
  for (int round = 0; round < 3; ++round) {
    for (size_t g = 0; g < ids.size(); ++g) {
      std::set<CStringW> members;
      // The number in a name falls as rounds go on: 9 to 6 in round 0, 5 to 2 in round 1, 1 to -2
      // in round 2. Each group thus gets twelve distinct members, and later rounds add names that
      // sort differently from the order of adding.
      for (int m = 0; m < 4; ++m) members.insert(CStringW(L"z" + std::to_wstring(9 - m - round * 4) + L"_" + std::to_wstring(g) + L"@x"));
      ASSERT_TRUE(db()->AddBuddyGroupMembers(ids[g], members));
    }
  }
  // One name comes from round 0 and one from round 1, so the removal reaches rows that lie apart
  // in the table.
  ASSERT_TRUE(db()->RemoveBuddyGroupMembers(ids[1], {L"z9_1@x", L"z2_1@x"}));
  ASSERT_TRUE(db()->DeleteBuddyGroupMembers(ids[2]));
  ASSERT_TRUE(db()->DeleteBuddyGroup(ids[3]));
  reopen();
  std::map<int32_t, std::vector<CStringW>> all;
  ASSERT_TRUE(db()->QueryAllBuddyGroupMembers(&all));
  for (int id : ids) {
    std::vector<CStringW> one;
    // The read succeeds for each id, also for the group just deleted; no members is an empty list
    // and not a failure.
    ASSERT_TRUE(db()->QueryBuddyGroupMembers(id, &one));
    // Uses find because indexing the map would insert an empty entry, and the size check after the
    // loop counts entries.
    auto it = all.find(id);
    if (one.empty()) {
      EXPECT_EQ(it, all.end()) << "group " << id;
    } else {
      ASSERT_NE(it, all.end()) << "group " << id;
      EXPECT_EQ(it->second, one) << "group " << id;
    }
  }
  EXPECT_EQ(all.size(), 4u);  // the emptied and the deleted group have no entry
  // Twelve members were added to this group and two removed.
  EXPECT_EQ(all[ids[1]].size(), 10u);

  db()->SignOff();
  // Puts in a stale entry to show that a failed read still empties the caller's map, so old
  // members cannot be taken for an answer. A null map is refused with 0.
  all[7] = {L"stale@x"};
  EXPECT_EQ(db()->QueryAllBuddyGroupMembers(&all), 0) << "no file open";
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(db()->QueryAllBuddyGroupMembers(nullptr), 0);
}

TEST(MsgDbRows, RowsStoredWithThirtyTwoBitSizesReadBack) {
  Jvt::Archive::CJvtArchiveObjHelper h;
  h.WriteString(CStringW(L"old.png"));
  h.WriteString(CStringW(L"png"));
  h.WriteString(CStringW(L"w-old"));
  // The size is written here as a 32-bit field, while the record's size is 64 bits wide, so unpack
  // has to accept either width at this place. The sign is kept: -1 comes back as -1 and not as
  // 4294967295.
  h.WriteInt32(-1);  // a size that wrapped before the widening reads as it was stored
  h.WriteInt64(42);
  h.WriteInt64(7);
  h.WriteString(CStringW(L"o@x"));
  h.WriteUInt64(1);
  h.WriteUInt64(128);
  h.WriteString(CStringW(L""));
  WebFileInfo_s old;
  ASSERT_TRUE(jvt_msgdb::unpack(h.TakeBytes(), &old));
  EXPECT_EQ(old.webFileId, L"w-old");
  EXPECT_EQ(old.fileSize, -1);
  EXPECT_EQ(old.timestamp, 42);
  EXPECT_EQ(old.kind, 128u);
}

TEST(MsgDbRows, RowsUseTheMessageQueuesArchiveFormat) {
  // The four numbers are written by hand below in the record's own field order, two of 32 bits and
  // two of 64. Equal bytes mean that pack adds no header or padding of its own, so changing the
  // field order or a width changes the stored format.
  HistoryBlock_s b{7, 0, -5, INT64_MAX};
  WebFileInfo_s w;
  w.fileName = L"a\U0001F600\u00e9";
  w.flags = UINT64_MAX;
  Jvt::Archive::CJvtArchiveObjHelper h;
  h.WriteInt32(7);
  h.WriteInt32(0);
  h.WriteInt64(-5);
  h.WriteInt64(INT64_MAX);
  EXPECT_EQ(jvt_msgdb::pack(b), h.TakeBytes());
  Jvt::Archive::CJvtArchiveObjHelper g;
  g.WriteString(w.fileName);
  const auto name = g.TakeBytes();
  const auto packed = jvt_msgdb::pack(w);
  ASSERT_GE(packed.size(), name.size());
  // The file name is the record's first field, so the packed row has to begin with exactly the
  // bytes WriteString makes for it.
  EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(name.size())), name);
  WebFileInfo_s back;
  ASSERT_TRUE(jvt_msgdb::unpack(packed, &back));
  EXPECT_EQ(jvt_msgdb::pack(back), packed);
  // Every proper prefix is tried, the empty one included, so a row cut short anywhere is refused
  // and never read as a record with default values at the end.
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    EXPECT_FALSE(jvt_msgdb::unpack(std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(cut)), &back));
  }
}

// The second stage's reader of a message row takes its extension items and end-to-end part as
// the full reader does, and refuses every row the full reader refuses.
TEST(MsgDbRows, ExtraPartsReaderAgreesWithTheFullReader) {
  MessageDBRecordEx_s m = message(L"m\U0001F600", L"p@x", 5, L"body");
  // Two items of different content, one with an empty text, check that the short reader walks the
  // list item by item and finds where it ends. The texts set after them check that it also passes
  // over the other fields correctly.
  m.extensions.push_back({L"n", 1, 2, 3, 4, L"t1", L"t2"});
  m.extensions.push_back({L"n2", 5, 6, 7, 8, L"", L"t\u00e9"});
  m.e2e.cipherText = L"cipher";
  m.e2e.keyText3 = std::string("\x00\x01", 2);
  m.giphyInfo = L"g";
  m.sessionId = L"p@x";
  const auto packed = jvt_msgdb::pack(m);
  MessageDBRecordEx_s extra;
  ASSERT_TRUE(jvt_msgdb::unpack_extra(packed, &extra));
  EXPECT_EQ(bytes(extra.extensions), bytes(m.extensions));
  EXPECT_EQ(bytes(extra.e2e), bytes(m.e2e));
  EXPECT_TRUE(extra.body.IsEmpty()) << "the other texts are passed over";
  auto bad_type = packed;
  // Both readers must notice this, although the short one does not return the text: passing over a
  // field still includes checking its type.
  bad_type[9] = 0x06;  // the first text (after the time's nine bytes) marked narrow
  std::vector<std::vector<uint8_t>> refused{bad_type};
  for (size_t cut = 0; cut < packed.size(); ++cut)
    refused.emplace_back(packed.begin(), packed.begin() + static_cast<long>(cut));
  auto longer = packed;
  longer.push_back(0);
  refused.push_back(longer);
  // Holds the wrong type, each shorter cut and the row with one extra byte. Both readers get every
  // one of them, each time into fresh records, so neither may be laxer than the other.
  for (const auto& b : refused) {
    MessageDBRecordEx_s full, part;
    EXPECT_FALSE(jvt_msgdb::unpack(std::span<const uint8_t>(b), &full));
    EXPECT_FALSE(jvt_msgdb::unpack_extra(std::span<const uint8_t>(b), &part)) << b.size();
  }
}

// --- one property harness over a table of families ---

struct family {
  const char* name;
  // Must insert a new key and also replace the value of an existing one, because the harness draws
  // from just eight keys and writes them again and again.
  std::function<bool(const std::wstring& key, int value)> put;
  // Must answer true for a key that is not stored too: the harness deletes keys without looking
  // whether they exist.
  std::function<bool(const std::wstring& key)> del;
  // Adds the stored keys and values to an empty map, so a leftover or missing row shows as a
  // difference from the model.
  std::function<bool(std::map<std::wstring, int>* out)> all;
};

// Adapts each table to the same three operations, with one integer field standing for the whole
// row. A new family needs a put, a del and an all that keep the rules of the struct above; the
// harness itself does not change.
std::vector<family> families() {
  return {
      {"buddies",
       [](const std::wstring& k, int v) { BuddyDBRecord_s r; r.jid = k; r.extraValue = v; return db()->SaveBuddy(r) != 0; },
       [](const std::wstring& k) { return db()->DeleteBuddy(k) != 0; },
       [](std::map<std::wstring, int>* out) {
         std::vector<BuddyDBRecord_s> v;
         if (!db()->QueryAllBuddies(&v)) return false;
         for (auto& r : v) (*out)[r.jid.str()] = r.extraValue;
         return true;
       }},
      {"sessions",
       [](const std::wstring& k, int v) { SessionDBRecord_s r; r.sessionId = k; r.unreadCount = v; return db()->SaveSession(r) != 0; },
       [](const std::wstring& k) { return db()->DeleteSession(k) != 0; },
       [](std::map<std::wstring, int>* out) {
         std::vector<SessionDBRecord_s> v;
         if (!db()->QueryAllSessions(&v)) return false;
         for (auto& r : v) (*out)[r.sessionId.str()] = r.unreadCount;
         return true;
       }},
      {"web files",
       [](const std::wstring& k, int v) { WebFileInfo_s r; r.webFileId = k; r.fileSize = v; return db()->SaveWebFile(r) != 0; },
       [](const std::wstring& k) { return db()->DeleteWebFile(k) != 0; },
       [](std::map<std::wstring, int>* out) {
         std::vector<WebFileInfo_s> v;
         if (!db()->QueryAllWebFiles(&v)) return false;
         for (auto& r : v) (*out)[r.webFileId.str()] = r.fileSize;
         return true;
       }},
      {"messages",
       [](const std::wstring& k, int v) {
         // All messages share one session and one time, so the single query in this family's read
         // finds them; only the state varies. UpdateMessage serves for new ids as well as stored
         // ones, which AddMessage would not.
         MessageDBRecordEx_s r = message(k.c_str(), L"p@x", 10);
         r.state = v;
         return db()->UpdateMessage(r) != 0;
       },
       [](const std::wstring& k) { return db()->DeleteMessage(k) != 0; },
       [](std::map<std::wstring, int>* out) {
         std::vector<MessageDBRecordEx_s> v;
         // Start 0 means from the newest, and the count is far above the eight possible keys, so
         // paging leaves nothing out.
         if (!db()->QueryMessages(L"p@x", &v, 0, 100000)) return false;
         for (auto& r : v) (*out)[r.messageId.str()] = r.state;
         return true;
       }},
      {"send infos",
       [](const std::wstring& k, int v) { return db()->AddMessageSendInfo({k, L"s", v}) != 0; },
       [](const std::wstring& k) { return db()->DeleteMessageSendInfo(k) != 0; },
       [](std::map<std::wstring, int>* out) {
         std::vector<MessageSendInfo_s> v;
         if (!db()->QueryAllMessageSendInfos(&v)) return false;
         for (auto& r : v) (*out)[r.messageId.str()] = static_cast<int>(r.sendTime);
         return true;
       }},
      {"keyed texts",
       [](const std::wstring& k, int v) { return db()->SetStringByKey(k, std::to_wstring(v)) != 0; },
       [](const std::wstring& k) { return db()->SetStringByKey(k, L"-1") != 0; },
       [](std::map<std::wstring, int>* out) {
         // Looks up k0 to k7 one at a time, which are the keys the harness can draw; with more
         // keys there, this bound has to grow too. The text -1 stands for a deleted key, as this
         // family's del writes it, and cannot clash with a value since those run from 0 to 999.
         for (int i = 0; i < 8; ++i) {
           const std::wstring k = L"k" + std::to_wstring(i);
           CStringW v;
           if (db()->GetStringByKey(k, &v) && v != L"-1") (*out)[k] = std::stoi(v.str());
         }
         return true;
       }},
      {"call history",
       [](const std::wstring& k, int v) {
         CallHistoryInfo r;
         r.texts[0] = k;
         r.value1 = v;
         // The insert has to fail for an id that is already stored, since only then does the
         // update run. An insert that answered true and kept the old row would leave the old value
         // and break the comparison with the model.
         return db()->InsertCallHistory(r) || db()->UpdateCallHistory(r);
       },
       [](const std::wstring& k) { CallHistoryInfo r; r.texts[0] = k; db()->DeleteCallHistory(r); return true; },
       [](std::map<std::wstring, int>* out) {
         std::vector<CallHistoryInfo> v;
         if (!db()->QueryAllCallHistory(&v)) return false;
         for (auto& r : v) (*out)[r.texts[0].str()] = r.value1;
         return true;
       }},
  };
}

TEST_F(MsgDb, RandomSequencesMatchTheModelBeforeAndAfterReopen) {
  // Runs one random sequence per family against a plain map that receives the same changes. The
  // generator is made anew with a fixed seed for each family, so all of them see the same steps
  // and a failure repeats on the next run.
  for (const family& f : families()) {
    SCOPED_TRACE(f.name);
    std::map<std::wstring, int> model;
    std::mt19937 rng(1234);
    for (int step = 0; step < 300; ++step) {
      const std::wstring key = L"k" + std::to_wstring(rng() % 8);
      // About one step in three deletes, so keys are removed, written again and deleted twice in
      // the course of 300 steps on eight keys.
      if (rng() % 3 == 0) {
        ASSERT_TRUE(f.del(key));
        model.erase(key);
      } else {
        const int v = static_cast<int>(rng() % 1000);
        ASSERT_TRUE(f.put(key, v));
        model[key] = v;
      }
      // True at steps 49, 99 and so on to 299: six comparisons on the way, which narrow a failure
      // down to 50 steps. The one after the reopen checks the file.
      if (step % 50 == 49) {
        std::map<std::wstring, int> got;
        ASSERT_TRUE(f.all(&got));
        ASSERT_EQ(got, model) << "step " << step;
      }
    }
    reopen();
    std::map<std::wstring, int> got;
    ASSERT_TRUE(f.all(&got));
    EXPECT_EQ(got, model);
  }
}

// --- paging ---

TEST_F(MsgDb, QueryMessagesPagesOldestFirst) {
  // The rows lie at 10.25, 20.25, 30.25, 40.25 and 50.25 seconds. A query takes the newest count
  // rows below the start and returns them oldest first: for start 35 and count 2, m1, m2 and m3
  // are below, and m2 and m3 are the newest two.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(db()->AddMessage(message((L"m" + std::to_wstring(i)).c_str(), L"p@x", i * 10)));
  }
  // Lies in time between m2 and m3 but in another session, so it would appear in several of the
  // answers if the session were not checked.
  ASSERT_TRUE(db()->AddMessage(message(L"other", L"q@x", 25)));
  struct paging_case {
    int64_t start;
    int count;
    std::vector<std::wstring> want;
  };
  const paging_case cases[] = {
      {0, 2, {L"m4", L"m5"}},                            // newest
      {35, 2, {L"m2", L"m3"}},                           // between rows
      {10, 5, {}},                                       // before the first
      {30, 5, {L"m1", L"m2"}},                           // equal to a row's time: below only
      {0, 100, {L"m1", L"m2", L"m3", L"m4", L"m5"}},     // count above the rows
      {31, 1, {L"m3"}},                                  // the row at 30.25 s is below 31
  };
  for (const auto& c : cases) {
    std::vector<MessageDBRecordEx_s> rows;
    ASSERT_TRUE(db()->QueryMessages(L"p@x", &rows, c.start, c.count));
    EXPECT_EQ(ids(rows), c.want) << "start " << c.start << " count " << c.count;
  }
  // Three rows are there beforehand to show that a refused count of 0 still clears the caller's
  // list.
  std::vector<MessageDBRecordEx_s> rows(3);
  EXPECT_FALSE(db()->QueryMessages(L"p@x", &rows, 0, 0));
  EXPECT_TRUE(rows.empty());
}

// --- asynchronous reads ---

struct recorder : IAsyncReadMsgDataCallBack, IAsyncReadSearchDataCallBack, ISearchMessageIndexCallBack,
                  ISearchFileIndexCallBack {
  // Each callback appends one entry here and one to results, so results[i] is the answer to the
  // request order[i].
  std::vector<std::wstring> order;
  std::vector<std::vector<std::wstring>> results;
  std::vector<std::wstring> positions;
  std::vector<std::wstring> file_hits;
  // Points to a flag that the test holds true while it starts reads; a null pointer turns the
  // check off. It catches a message answer delivered from within the starting call, before the
  // caller has its request id.
  bool* inside = nullptr;
  int OnQueryMessages(const CStringW& id, int, MessageSessionResult* r) override {
    EXPECT_FALSE(inside && *inside) << "called inside the start";
    order.push_back(id.str());
    std::vector<std::wstring> v;
    for (auto& [s, m] : *r) {
      // Flattens sessions and their messages into one list in the order of the result's maps; the
      // session itself is not recorded.
      for (auto& [mid, row] : m) v.push_back(mid.str());
    }
    results.push_back(v);
    return 1;
  }
  int OnQueryMessagesExtraData(const CStringW& id, int, MessageExtraDataMap* r) override {
    order.push_back(id.str());
    std::vector<std::wstring> v;
    // Records the id with its number of extension items, so m1:0 is a message that has none.
    for (auto& [mid, x] : *r) v.push_back(mid.str() + L":" + std::to_wstring(x.extensions.size()));
    results.push_back(v);
    return 1;
  }
  int OnQueryAllSearchItems(std::vector<SearchItem_s>* items) override {
    std::vector<std::wstring> v;
    for (auto& i : *items) v.push_back(i.text.str());
    results.push_back(v);
    order.push_back(L"items");
    return 1;
  }
  int OnSearchMessageIndexResult(const CStringW& id, std::vector<MessageIndexHit_s>* hits,
                                 MessageSessionResult* sessions) override {
    order.push_back(id.str());
    std::vector<std::wstring> v;
    // Holds the positions of the latest answer alone, whereas results grows with every answer.
    positions.clear();
    for (auto& h : *hits) {
      v.push_back(h.messageId.str());
      positions.push_back(h.positions.str());
      // Indexing creates an empty entry for a session that is missing, so the count is then 0 and
      // the check fails in the ordinary way.
      EXPECT_EQ((*sessions)[h.sessionId].count(h.messageId), 1u) << "the hit's row comes with it";
    }
    results.push_back(v);
    return 1;
  }
  int OnSearchFileIndexResult(const CStringW& id, std::vector<FileIndexHit_s>* hits) override {
    order.push_back(id.str());
    std::vector<std::wstring> v;
    for (auto& h : *hits) v.push_back(h.fileId.str());
    results.push_back(v);
    return 1;
  }
};

// Answers reach the callbacks only while this thread runs its loop, so each try runs a pass before
// it looks at the condition; waiting without the passes would see nothing arrive.
bool pump_until(Jvt::MessageLoop& loop, const std::function<bool()>& cond) {
  return tqn::test::wait_until([&] {
    loop.RunOnce(10);
    return cond();
  });
}

TEST_F(MsgDb, AsyncReadsAnswerOnTheLoopInStartOrder) {
  // Constructed before the first start because a read needs a loop on the calling thread to answer
  // on. It is declared before the recorder, so the recorder is destroyed first.
  Jvt::MessageLoop loop;
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(db()->AddMessage(message((L"m" + std::to_wstring(i)).c_str(), L"p@x", i)));
  recorder r;
  bool inside = true;
  r.inside = &inside;
  CStringW a, b, c;
  // Four reads of different kinds are queued with no loop pass in between. The first asks for the
  // newest two rows, giving m2 and m3; the second names m2 as its end, and that row is included,
  // giving m1 and m2. The third takes its request id from the caller, while the others write
  // theirs to the last argument.
  ASSERT_TRUE(db()->AsyncQueryMessagesCtx(L"p@x", 0, 2, &r, &a));
  ASSERT_TRUE(db()->AsyncQueryMessages({{L"p@x", L"m2"}}, &r, &b));
  ASSERT_TRUE(db()->AsyncQueryMessagesExtraData({{L"m1", L"p@x", 0}}, &r, L"second"));
  ASSERT_TRUE(db()->AsyncQueryMessagesForLocalSearch({L"p@x"}, &r, 1000, &c));
  inside = false;
  EXPECT_TRUE(r.order.empty()) << "no answer before the loop runs";
  ASSERT_TRUE(pump_until(loop, [&] { return r.order.size() == 4; }));
  EXPECT_EQ(r.order, (std::vector<std::wstring>{a.str(), b.str(), L"second", c.str()}));
  EXPECT_EQ(r.results[0], (std::vector<std::wstring>{L"m2", L"m3"}));
  EXPECT_EQ(r.results[1], (std::vector<std::wstring>{L"m1", L"m2"}));
  EXPECT_EQ(r.results[2], (std::vector<std::wstring>{L"m1:0"}));
  EXPECT_EQ(r.results[3], (std::vector<std::wstring>{L"m1", L"m2", L"m3"}));
  // Further passes give a callback delivered twice the chance to show.
  for (int i = 0; i < 5; ++i) loop.RunOnce(5);
  EXPECT_EQ(r.order.size(), 4u) << "each callback once";
}

// The second stage's batched read answers what a look-up per id answers: over more ids than
// one statement takes (several chunks, the last one short), with ids asked twice (in one chunk
// and across chunks), ids not stored and an empty id, every stored id comes back once with its
// own extension items and end-to-end part.
TEST_F(MsgDb, ExtraDataOverSeveralChunksAnswersEveryStoredIdOnceWithItsParts) {
  Jvt::MessageLoop loop;
  constexpr int kRows = 450;
  std::map<std::wstring, MessageDBRecordEx_s> stored;
  {
    // The inner scope ends the block, so the 450 rows are committed together before the read
    // starts.
    Jvt::COrvaCurrMessengerDBTransactionBlock block;
    for (int i = 0; i < kRows; ++i) {
      const std::wstring id = L"x" + std::to_wstring(i) + (i % 7 == 0 ? L"\u00e9\U0001F600" : L"");
      MessageDBRecordEx_s m = message(id.c_str(), i % 2 ? L"p@x" : L"q@x", 1000 + i, L"body");
      // The flags match the parts set below: remainder 0 gives 1 with items only, remainder 1
      // gives 2 with the end-to-end part only, and remainder 2 gives 3 with both. A reader that
      // mixes up rows or fills in a part that was never stored is found by the comparison at the
      // end.
      m.flags = 1 + i % 3;
      if (i % 3 != 1) m.extensions.push_back({L"n" + std::to_wstring(i), i, 2, 3, 4, L"t1", L"t2"});
      if (i % 3 != 0) {
        m.e2e.cipherText = L"c" + std::to_wstring(i);
        m.e2e.v2FileText5 = std::string("\x00\xff", 2) + std::to_string(i);
      }
      ASSERT_TRUE(db()->AddMessage(m));
      stored[id] = m;
    }
  }
  std::vector<MessageSendInfo_s> keys;
  // One key for each stored row, then five more, 455 in all. Neither 3 nor 400 divides by 7, so x3
  // and x400 have no suffix and the repeated keys name rows that exist.
  for (const auto& [id, m] : stored) keys.push_back({id, m.peerJid, m.flags});
  keys.push_back({L"x3", L"p@x", 1});    // again, far from its first place
  keys.push_back({L"x400", L"q@x", 1});  // again, next to itself below
  keys.push_back({L"x400", L"q@x", 1});
  keys.push_back({L"not-stored", L"p@x", 1});
  keys.push_back({L"", L"p@x", 1});
  struct extra_sink : recorder {
    MessageExtraDataMap answer;
    int answers = 0;
    int OnQueryMessagesExtraData(const CStringW&, int, MessageExtraDataMap* r) override {
      // Copies the whole answer, as the base class keeps only ids and item counts. The answers are
      // counted because the many chunks must still end in a single callback.
      answer = *r;
      ++answers;
      return 1;
    }
  } r;
  ASSERT_TRUE(db()->AsyncQueryMessagesExtraData(keys, &r, L"req"));
  ASSERT_TRUE(pump_until(loop, [&] { return r.answers == 1; }));
  // The size rules out extra ids and the loop below finds each stored one, so together they prove
  // an exact match.
  ASSERT_EQ(r.answer.size(), stored.size()) << "each stored id once, nothing for the others";
  for (const auto& [id, m] : stored) {
    const auto it = r.answer.find(CStringW(id));
    ASSERT_NE(it, r.answer.end()) << plat::text::wide_to_utf8(id);
    EXPECT_EQ(bytes(it->second.extensions), bytes(m.extensions));
    EXPECT_EQ(bytes(it->second.e2e), bytes(m.e2e));
    EXPECT_TRUE(it->second.text.IsEmpty());
  }
}

// The first stage reads the rows the synchronous read answers, every field of them.
TEST_F(MsgDb, AsyncMessageReadAnswersTheStoredRowsWhole) {
  Jvt::MessageLoop loop;
  // Sixty rows are more than one answer carries: the synchronous read of 50 gives m10 to m59, and
  // the asynchronous one must give the same. The remainders by 3 produce plain rows, rows with an
  // item and rows with an end-to-end part.
  for (int i = 0; i < 60; ++i) {
    MessageDBRecordEx_s m = message((L"m" + std::to_wstring(i)).c_str(), L"p@x", 100 + i, L"b\u00e9");
    m.flags = i % 3;
    if (i % 3 == 1) m.extensions.push_back({L"n", 1, 2, 3, 4, L"t1", L"t2"});
    if (i % 3 == 2) m.e2e.cipherText = L"c";
    m.atList = L"a@x;";
    ASSERT_TRUE(db()->AddMessage(m));
  }
  ASSERT_TRUE(db()->AddMessage(message(L"other", L"q@x", 5)));
  std::vector<MessageDBRecordEx_s> sync;
  ASSERT_TRUE(db()->QueryMessages(L"p@x", &sync, 0, 50));
  ASSERT_EQ(sync.size(), 50u);
  struct rows_sink : recorder {
    MessageSessionResult answer;
    int OnQueryMessages(const CStringW&, int, MessageSessionResult* r) override {
      // Moves the result out, so the callback may take the rows over instead of copying them.
      answer = std::move(*r);
      return 1;
    }
  } r;
  CStringW id;
  // An empty message id sets no end, so the newest rows are read. The session without messages
  // still gets its entry in the answer, which is why the wait below counts three.
  ASSERT_TRUE(db()->AsyncQueryMessages({{L"p@x", L""}, {L"q@x", L""}, {L"none@x", L""}}, &r, &id));
  ASSERT_TRUE(pump_until(loop, [&] { return r.answer.size() == 3; }));
  const auto& rows = r.answer[L"p@x"];
  ASSERT_EQ(rows.size(), sync.size());
  for (const auto& m : sync) {
    const auto it = rows.find(m.messageId);
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(bytes(it->second), bytes(m));
  }
  EXPECT_EQ(r.answer[L"q@x"].size(), 1u);
  EXPECT_TRUE(r.answer[L"none@x"].empty());
}

TEST_F(MsgDb, AReadStartedInsideABlockSeesItsRows) {
  Jvt::MessageLoop loop;
  recorder r;
  {
    // The read is started while the row is uncommitted and the loop is pumped only after the scope
    // has committed it. Another connection cannot see rows of an open block, so a read that fixed
    // its view of the file at the start would come back without this one.
    Jvt::COrvaCurrMessengerDBTransactionBlock block;
    ASSERT_TRUE(db()->AddMessage(message(L"in-block", L"p@x", 5)));
    CStringW id;
    ASSERT_TRUE(db()->AsyncQueryMessagesCtx(L"p@x", 0, 10, &r, &id));
  }
  ASSERT_TRUE(pump_until(loop, [&] { return r.results.size() == 1; }));
  EXPECT_EQ(r.results[0], (std::vector<std::wstring>{L"in-block"}));
}

TEST_F(MsgDb, SignOffDropsPendingReadsAndAStartNeedsALoop) {
  recorder r;
  CStringW id;
  {
    Jvt::MessageLoop loop;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(db()->AsyncQueryMessagesCtx(L"p@x", 0, 10, &r, &id));
    // Twenty reads are pending at this point. After the sign-off none of them may call the
    // recorder, however often the loop runs, so the callback object need not outlive the sign-off
    // on their account.
    db()->SignOff();
    for (int i = 0; i < 20; ++i) loop.RunOnce(5);
    EXPECT_TRUE(r.order.empty());
    // Opens the file again so that the refusal after this scope comes from the missing loop and
    // not from a closed database.
    ASSERT_TRUE(open_as(jid_.c_str()));
  }
  EXPECT_FALSE(db()->AsyncQueryMessagesCtx(L"p@x", 0, 10, &r, &id)) << "no loop on this thread";
}

// --- transactions ---

TEST_F(MsgDb, NestedBlocksCommitTogether) {
  {
    // Only the end of the outermost block commits. The inner one has already ended when the second
    // connection counts, and the count is still 0, so closing it did not write anything out early.
    Jvt::COrvaCurrMessengerDBTransactionBlock outer;
    ASSERT_TRUE(db()->AddMessage(message(L"a", L"p@x", 1)));
    {
      Jvt::COrvaCurrMessengerDBTransactionBlock inner;
      ASSERT_TRUE(db()->AddMessage(message(L"b", L"p@x", 2)));
    }
    // Not yet visible to another connection.
    jvt_msgdb::conn other;
    ASSERT_TRUE(other.open(Jvt::msgdb::path_for_tests(), true));
    // The query and its connection are declared after outer, so they are destroyed before it and
    // are gone when the commit happens.
    jvt_msgdb::q count(other, "SELECT COUNT(*) FROM msg");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.i64(0), 0);
  }
  reopen();
  std::vector<MessageDBRecordEx_s> rows;
  ASSERT_TRUE(db()->QueryMessages(L"p@x", &rows, 0, 10));
  EXPECT_EQ(ids(rows), (std::vector<std::wstring>{L"a", L"b"}));
}

// Has the sqlite3 program check the file from outside this process, so the verdict does not depend
// on the code under test. It waits for the exit before reading the output; an intact file gives
// the single line ok.
std::string integrity(const std::string& path) {
  const std::string out = tqn::test::tmp_path("integrity.txt");
  tqn::test::peer_t sqlite(JVT_SQLITE3, {path, "PRAGMA integrity_check;"}, out);
  EXPECT_TRUE(sqlite.wait_exit());
  return tqn::test::read_file(out);
}

TEST_F(MsgDb, SigkillInsideABlockLeavesNothing) {
  // Uses the same session as the rows the second process adds, so the final query would show any
  // of the 200 that survived next to this one.
  ASSERT_TRUE(db()->AddMessage(message(L"before", L"peer@x", 1)));
  const std::string path = Jvt::msgdb::path_for_tests();
  // Closes the file here before the second process opens the same one.
  db()->SignOff();
  const std::string out = tqn::test::tmp_path("peer_block.txt");
  {
    tqn::test::peer_t peer(JVT_MSGDB_PEER, {"block", plat::text::wide_to_utf8(jid_)}, out);
    // The word is printed after all 200 rows are added and flushed at once, so seeing it means
    // that both blocks are open with their rows written but not committed. SIGKILL cannot be
    // caught, so no destructor gets to end the blocks.
    ASSERT_TRUE(tqn::test::wait_until([&] { return tqn::test::read_file(out).find("inside") != std::string::npos; }))
        << tqn::test::file_tail(out);
    ASSERT_TRUE(peer.signal(SIGKILL));
    ASSERT_TRUE(peer.wait_exit());
  }
  EXPECT_EQ(integrity(path), "ok\n");
  ASSERT_TRUE(open_as(jid_.c_str()));
  std::vector<MessageDBRecordEx_s> rows;
  // The limit is above the 201 rows that would be there if the killed transaction had counted.
  ASSERT_TRUE(db()->QueryMessages(L"peer@x", &rows, 0, 1000));
  EXPECT_EQ(ids(rows), (std::vector<std::wstring>{L"before"}));
}

TEST_F(MsgDb, SigkillHalfwayThroughABuddyUpgradeLeavesAllOrNothing) {
  BuddyDBRecord_s b;
  b.jid = L"old@x";
  ASSERT_TRUE(db()->SaveBuddy(b));
  ASSERT_TRUE(db()->AddMessage(message(L"m1", L"old@x", 1)));
  const std::string path = Jvt::msgdb::path_for_tests();
  db()->SignOff();
  const std::string out = tqn::test::tmp_path("peer_upgrade.txt");
  {
    tqn::test::peer_t peer(JVT_MSGDB_PEER, {"upgrade", plat::text::wide_to_utf8(jid_), "old@x", "new@x"}, out);
    // The hook prints this in the middle of the upgrade and then never returns, so the kill always
    // falls before the upgrade can commit.
    ASSERT_TRUE(tqn::test::wait_until([&] { return tqn::test::read_file(out).find("halfway") != std::string::npos; }))
        << tqn::test::file_tail(out);
    ASSERT_TRUE(peer.signal(SIGKILL));
    ASSERT_TRUE(peer.wait_exit());
  }
  EXPECT_EQ(integrity(path), "ok\n");
  ASSERT_TRUE(open_as(jid_.c_str()));
  std::vector<BuddyDBRecord_s> bs;
  // Checks the buddy after the kill: one row under the old JID. A half-done upgrade could show the
  // new JID or both.
  ASSERT_TRUE(db()->QueryAllBuddies(&bs));
  ASSERT_EQ(bs.size(), 1u);
  EXPECT_EQ(bs[0].jid, L"old@x") << "nothing moved";
  // The upgrade itself moves everything.
  ASSERT_TRUE(Jvt::GetOrvaClientData()->UpgradeBuddyJID(L"", L"old@x", L"new@x"));
  ASSERT_TRUE(db()->QueryAllBuddies(&bs));
  ASSERT_EQ(bs.size(), 1u);
  EXPECT_EQ(bs[0].jid, L"new@x");
  std::vector<MessageDBRecordEx_s> rows;
  ASSERT_TRUE(db()->QueryMessages(L"new@x", &rows, 0, 10));
  ASSERT_EQ(ids(rows), (std::vector<std::wstring>{L"m1"}));
  // The message must have moved inside the row too, not just under the session it is found by.
  EXPECT_EQ(rows[0].peerJid, L"new@x");
}

TEST(MsgDbUpgrade, MyJidUpgradeKeepsTheHistory) {
  // Works on three JIDs in turn, so it opens and closes the files itself, and it signs off before
  // each upgrade because the upgrade works on files by JID.
  ASSERT_TRUE(open_as(L"me-old@x"));
  ASSERT_TRUE(db()->AddMessage(message(L"old-1", L"p@x", 1)));
  db()->SignOff();
  // Renamed when the new file is absent.
  ASSERT_TRUE(Jvt::GetOrvaClientData()->HandleMyJIDUpgrade(L"", L"me-old@x", L"me-new@x"));
  ASSERT_TRUE(open_as(L"me-new@x"));
  ASSERT_TRUE(db()->AddMessage(message(L"new-1", L"p@x", 2)));
  BuddyGroupRecord_s mine;
  mine.name = L"mine";
  // Numbers are given out per file, so this group and the one in the older file can have the same
  // number. A merge that kept the numbers would then put both groups' members together.
  const int mine_id = db()->AddBuddyGroup(mine);
  ASSERT_GT(mine_id, 0);
  ASSERT_TRUE(db()->AddBuddyGroupMembers(mine_id, {L"m@x"}));
  db()->SignOff();
  // Merged when both exist: numbered rows of the old file get fresh numbers.
  ASSERT_TRUE(open_as(L"me-older@x"));
  // Second 0 makes this the oldest message although it is merged last, so the expected order
  // older-1, old-1, new-1 shows that the history is sorted by time and not by arrival.
  ASSERT_TRUE(db()->AddMessage(message(L"older-1", L"p@x", 0)));
  BuddyGroupRecord_s theirs;
  theirs.name = L"theirs";
  const int theirs_id = db()->AddBuddyGroup(theirs);
  ASSERT_TRUE(db()->AddBuddyGroupMembers(theirs_id, {L"t@x"}));
  db()->SignOff();
  ASSERT_TRUE(Jvt::GetOrvaClientData()->HandleMyJIDUpgrade(L"", L"me-older@x", L"me-new@x"));
  ASSERT_TRUE(open_as(L"me-new@x"));
  std::vector<MessageDBRecordEx_s> rows;
  ASSERT_TRUE(db()->QueryMessages(L"p@x", &rows, 0, 10));
  EXPECT_EQ(ids(rows), (std::vector<std::wstring>{L"older-1", L"old-1", L"new-1"}));
  std::vector<BuddyGroupRecord_s> groups;
  ASSERT_TRUE(db()->QueryAllBuddyGroups(&groups));
  ASSERT_EQ(groups.size(), 2u);
  std::map<std::wstring, std::vector<CStringW>> members;
  // The members are collected by group name, because the merge may have given a group another
  // number than the one it was created with.
  for (const auto& g : groups) ASSERT_TRUE(db()->QueryBuddyGroupMembers(g.localId, &members[g.name.str()]));
  EXPECT_EQ(members[L"mine"], (std::vector<CStringW>{L"m@x"}));
  EXPECT_EQ(members[L"theirs"], (std::vector<CStringW>{L"t@x"}));
  db()->SignOff();
}

// --- files on disk ---

TEST(MsgDbFiles, DamagedFilesAreRefusedAndKeptAndModesAreOwnerOnly) {
  ASSERT_TRUE(open_as(L"files@x"));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(db()->AddMessage(message((L"m" + std::to_wstring(i)).c_str(), L"p@x", i, L"text text text")));
  const std::string path = Jvt::msgdb::path_for_tests();
  struct stat st {};
  // The history is private to its owner: the file must be 0600 and its directory 0700, with the
  // mask leaving just the permission bits.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string dir = path.substr(0, path.rfind('/'));
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The sign-off comes before the copy is read, so the bytes are those of a closed file.
  db()->SignOff();
  const std::string good = tqn::test::read_file(path);
  ASSERT_GT(good.size(), 4096u);

  // Two kinds of damage: a file that was never a database, and one with a valid beginning that is
  // cut short. SQLite pages are at least 512 bytes, so half of the whole file plus one byte ends
  // inside a page.
  const std::string cases[] = {std::string("this is no database at all, just text\n"), good.substr(0, good.size() / 2 + 1)};
  for (const std::string& content : cases) {
    ASSERT_TRUE(tqn::test::write_file(path, content));
    EXPECT_FALSE(open_as(L"files@x"));
    // A refused open may not repair, empty or replace the file, so whatever can still be recovered
    // from it stays there.
    EXPECT_EQ(tqn::test::read_file(path), content) << "kept byte for byte";
  }
}

// --- search ---

TEST_F(MsgDb, SearchFindsWordsPrefixesAndLiterals) {
  Jvt::MessageLoop loop;
  const std::vector<LocalSearchIndexRow_s> rows = {
      {L"s1", L"m1", L"alice@x", L"Hello World", 1},
      {L"s1", L"m2", L"bob@x", L"\u6211\u4eec\u5728\u5317\u4eac\u89c1\u9762", 2},
      {L"s2", L"m3", L"alice@x", L"say \"quoted\" and star* and 50% OR minus -x", 3},
      {L"s2", L"m4", L"bob@x", L"worldwide world", 4},
      {L"s1", L"m5", L"bob@x", L"\U0001F600\U0001F600 hello", 5},
  };
  // Adding a message does not stand in for indexing it here: the rows go to both the message table
  // and the index. The recorder checks that each hit comes with its message row, so a text that
  // was only indexed would fail there.
  for (const auto& r : rows) ASSERT_TRUE(db()->AddMessage(message(r.messageId, r.sessionId, r.time, r.body)));
  ASSERT_TRUE(db()->AddMessagesToLocalSearchIndex(rows));
  struct search_case {
    const wchar_t* keyword;
    const wchar_t* session;
    const wchar_t* sender;
    std::vector<std::wstring> want;
  };
  // The sender JIDs all contain an x, yet the last keyword with a hit finds m3 alone, so only the
  // body is searched. In the filter cases hello is in both m1 and m5 of session s1, and the sender
  // leaves m5.
  const search_case cases[] = {
      {L"hello", L"", L"", {L"m1", L"m5"}},          // word, case folded
      {L"wor", L"", L"", {L"m1", L"m4"}},            // prefix
      {L"WORLD", L"", L"", {L"m1", L"m4"}},          // case
      {L"hello world", L"", L"", {L"m1"}},           // two words
      {L"\u5317\u4eac", L"", L"", {L"m2"}},          // CJK inside a longer run
      {L"hello", L"s1", L"bob@x", {L"m5"}},          // filters
      {L"world", L"s2", L"", {L"m4"}},
      {L"\"quoted\"", L"", L"", {L"m3"}},            // quotes are no syntax
      {L"star*", L"", L"", {L"m3"}},
      {L"OR", L"", L"", {L"m3"}},                    // no operator
      {L"50%", L"", L"", {L"m3"}},
      {L"-x", L"", L"", {L"m3"}},
      {L"nothing", L"", L"", {}},
  };
  for (const auto& c : cases) {
    // A new recorder for each case, so one result means that this case was answered. The wait
    // keeps it alive until the callback has come.
    recorder r;
    CStringW id;
    // The request takes session, sender and keyword in this order, while the table lists the
    // keyword first.
    ASSERT_TRUE(db()->SearchMessageIndex({c.session, c.sender, c.keyword}, &id, &r));
    ASSERT_TRUE(pump_until(loop, [&] { return r.results.size() == 1; }));
    EXPECT_EQ(r.results[0], c.want) << plat::text::wide_to_utf8(c.keyword);
  }
  recorder r;
  CStringW id;
  // A keyword without any text is refused at the start, so there is no callback to wait for.
  EXPECT_FALSE(db()->SearchMessageIndex({L"", L"", L""}, &id, &r)) << "empty keyword";
}

TEST_F(MsgDb, SearchPositionsCountWideCharactersInOffsetOrder) {
  Jvt::MessageLoop loop;
  // "world" twice, after two non-BMP characters: offsets in wide characters.
  ASSERT_TRUE(db()->AddMessage(message(L"m1", L"s", 1, L"\U0001F600\U0001F600 world, World")));
  ASSERT_TRUE(db()->AddMessagesToLocalSearchIndex({{L"s", L"m1", L"a", L"\U0001F600\U0001F600 world, World", 1}}));
  recorder r;
  CStringW id;
  ASSERT_TRUE(db()->SearchMessageIndex({L"", L"", L"world"}, &id, &r));
  ASSERT_TRUE(pump_until(loop, [&] { return r.results.size() == 1; }));
  ASSERT_EQ(r.positions.size(), 1u);
  // Four numbers per match, the last two being offset and length. The two emoji take places 0 and
  // 1 and the space 2, so world starts at 3; the comma and space at 8 and 9 put World at 10.
  // Counted in UTF-8 bytes the first offset would be 9, so a caller marking wide text can use
  // these numbers directly.
  EXPECT_EQ(r.positions[0], L"0 0 3 5 0 0 10 5");
}

TEST_F(MsgDb, FileSearchByNameAndType) {
  Jvt::MessageLoop loop;
  FileDBRecord_s f;
  f.messageFileId = L"mf1";
  f.webFileId = L"wf1";
  f.fileName = L"Quarterly Report.pdf";
  f.type = 4;
  f.sessionId = L"s1";
  // Saving the file row is enough to make it searchable; unlike messages, no separate index call
  // is made.
  ASSERT_TRUE(db()->SaveMessageFile(f));
  f.messageFileId = L"mf2";
  f.webFileId = L"wf2";
  f.fileName = L"report photo.png";
  f.type = 1;
  ASSERT_TRUE(db()->SaveMessageFile(f));
  struct file_case {
    const wchar_t* keyword;
    int32_t type;
    std::vector<std::wstring> want;
  };
  // Type -1 accepts files of any type. The keyword ignores case and matches the start of a word,
  // and the answers carry the web file id, not the message file id.
  const file_case cases[] = {{L"report", -1, {L"wf1", L"wf2"}}, {L"report", 1, {L"wf2"}}, {L"quart", -1, {L"wf1"}}};
  for (const auto& c : cases) {
    recorder r;
    CStringW id;
    ASSERT_TRUE(db()->SearchFileIndex({L"", L"", c.keyword, c.type}, &id, &r));
    ASSERT_TRUE(pump_until(loop, [&] { return r.results.size() == 1; }));
    EXPECT_EQ(r.results[0], c.want);
  }
}

TEST_F(MsgDb, ShareActionsAreAddedAndDeletedOneRowAtATime) {
  auto share = [](const wchar_t* id, const wchar_t* session, int64_t time) {
    FileShareInfoDBRecord_s r;
    r.webFileId = id;
    r.firstText = session;
    r.shareTime = time;
    r.lastText = L"last";
    return r;
  };
  // SaveShareInfos takes the list for one file id, while AddShareAction appends a single row to
  // what is there.
  ASSERT_TRUE(db()->SaveShareInfos(L"w1", {share(L"w1", L"s1", 1)}));
  ASSERT_TRUE(db()->AddShareAction(share(L"w1", L"s2", 2)));
  ASSERT_TRUE(db()->AddShareAction(share(L"w1", L"s2", 2)));  // a second equal row
  ASSERT_TRUE(db()->AddShareAction(share(L"w2", L"s1", 3)));
  EXPECT_FALSE(db()->AddShareAction(share(L"", L"s1", 3)));
  // Shows each row as session and time, so s2:2 appearing twice stands for two equal rows.
  auto sessions = [](const wchar_t* id) {
    std::vector<FileShareInfoDBRecord_s> rows;
    db()->QueryShareInfos(id, &rows);
    std::vector<std::wstring> v;
    for (const auto& r : rows) v.push_back(r.firstText.str() + L":" + std::to_wstring(r.shareTime));
    return v;
  };
  EXPECT_EQ(sessions(L"w1"), (std::vector<std::wstring>{L"s1:1", L"s2:2", L"s2:2"}));
  // Two equal rows are stored and one delete takes away just one of them, so each delete undoes
  // one add.
  EXPECT_TRUE(db()->DeleteShareAction(share(L"w1", L"s2", 2)));
  EXPECT_EQ(sessions(L"w1"), (std::vector<std::wstring>{L"s1:1", L"s2:2"}));
  FileShareInfoDBRecord_s otherLast = share(L"w1", L"s1", 1);
  otherLast.lastText = L"other";
  EXPECT_FALSE(db()->DeleteShareAction(otherLast));  // every field must match
  EXPECT_FALSE(db()->DeleteShareAction(share(L"w3", L"s1", 1)));
  reopen();
  EXPECT_EQ(sessions(L"w1"), (std::vector<std::wstring>{L"s1:1", L"s2:2"}));
  EXPECT_EQ(sessions(L"w2"), (std::vector<std::wstring>{L"s1:3"}));
}

TEST_F(MsgDb, QueryWebFilesAnswersTheRowOfTheIdUpToTheLimit) {
  WebFileInfo_s w;
  w.webFileId = L"w1";
  w.fileName = L"doc.pdf";
  ASSERT_TRUE(db()->SaveWebFile(w));
  std::vector<WebFileInfo_s> rows;
  ASSERT_TRUE(db()->QueryWebFiles(L"w1", 1024, &rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fileName, CStringW(L"doc.pdf"));
  // An id that is not stored is a successful read with no rows, and the row from the query before
  // is cleared. A limit of 0 is an error instead, though it clears the list as well.
  ASSERT_TRUE(db()->QueryWebFiles(L"w9", 1024, &rows));
  EXPECT_TRUE(rows.empty());
  rows.push_back(w);
  EXPECT_FALSE(db()->QueryWebFiles(L"w1", 0, &rows));
  EXPECT_TRUE(rows.empty());
}

TEST(MsgDbTokenizer, FtsQueryQuotesEveryToken) {
  // Each word is lowercased and put in quotes with a star for prefix matching. Quoted, OR and NEAR
  // are ordinary words to the full-text engine and not operators, and quotes or stars typed by the
  // user only separate words.
  EXPECT_EQ(jvt_msgdb::fts_query(L"a\" OR b* NEAR"), "\"a*\" \"or*\" \"b*\" \"near*\"");
  // No word is left, so the query is empty.
  EXPECT_EQ(jvt_msgdb::fts_query(L"***"), "");
  // Each Chinese character is a token of its own, even between Latin letters. This is how two
  // characters from the middle of a longer run are found in the search test.
  EXPECT_EQ(jvt_msgdb::fts_query(L"x\u4e2d\u6587y"), "\"x*\" \"\xe4\xb8\xad*\" \"\xe6\x96\x87*\" \"y*\"");
}

// --- groups of the E2E store ---

TEST_F(MsgDb, StoreDevicesAddsLivingKeepsRemovedAsHistoricAndStoresTheVersion) {
  auto* e2e = db()->GetE2EStore();
  PeerDeviceInfo_s d1{L"p@x", L"dev1", L"csn1", L"cert", L"", L"", 0};
  ASSERT_TRUE(e2e->AddLivingDevice(d1));
  PeerDeviceInfo_s d0{L"p@x", L"dev0", L"csn0", L"old", L"", L"", 0};
  ASSERT_TRUE(e2e->AddLivingDevice(d0));
  PeerDeviceInfo_s d2{L"p@x", L"dev2", L"csn2", L"cert2", L"", L"", 0};
  const DeviceListVersion_s version{L"p@x", 1700000000, L"4"};
  // Taken before the call so that, with the clock read again after it, the time of removal is
  // enclosed from both sides. The removed device was stored with time 0, so passing the check
  // needs a newly set value.
  const int64_t before = Jvt::Time::Now().ToTimeT();
  ASSERT_TRUE(e2e->StoreDevices({{L"csn2", d2}}, {{L"csn0", d0}}, version));
  // The device still living stays, the added one joins, the removed one is historic from now.
  PeerDeviceMap living;
  ASSERT_TRUE(e2e->QueryLivingDevices(L"p@x", &living));
  ASSERT_EQ(living.size(), 2u);
  EXPECT_EQ(living.count(L"csn1"), 1u);
  EXPECT_EQ(living.count(L"csn2"), 1u);
  // Only the JID and csn0 are filled in; QueryDevice finds the device by them and writes the rest
  // into the same record. The old certificate is still there, so removal changes the device's
  // standing and keeps its data.
  PeerDeviceInfo_s q{L"p@x", L"", L"csn0", L"", L"", L"", 0};
  ASSERT_TRUE(e2e->QueryDevice(&q));
  EXPECT_GE(q.add_time_, before);
  EXPECT_LE(q.add_time_, static_cast<int64_t>(Jvt::Time::Now().ToTimeT()));
  EXPECT_EQ(q.cert_, L"old");
  DeviceListVersion_s stored;
  ASSERT_TRUE(e2e->QueryDeviceListVersion(L"p@x", &stored));
  EXPECT_EQ(stored.version_, L"4");
  EXPECT_EQ(stored.sync_time_, 1700000000);
  StringQuad_s dh{{L"cid", L"q1", L"value", L"q3"}};
  ASSERT_TRUE(e2e->StoreDHConfig(dh));
  // The third text is left empty and filled by the query. Changing the fourth makes the query
  // fail, so that one is part of what is matched and not of what is returned.
  StringQuad_s find{{L"cid", L"q1", L"", L"q3"}};
  ASSERT_TRUE(e2e->QueryDHConfig(&find));
  EXPECT_EQ(find.s[2], L"value");
  find.s[3] = L"other";
  EXPECT_FALSE(e2e->QueryDHConfig(&find));
}

}  // namespace

namespace {

// A membership written again (a friendship completed for a contact already filed in memory)
// keeps one row per (group, JID); a keyed text can be removed.
TEST_F(MsgDb, BuddyGroupMemberAddedTwiceKeepsOneRowAndKeyedTextDeletes) {
  BuddyGroupRecord_s g;
  g.name = L"Friends";
  const int id = db()->AddBuddyGroup(g);
  ASSERT_GE(id, 0);
  ASSERT_TRUE(db()->AddBuddyGroupMembers(id, {L"ann@h"}));
  // The second call repeats ann@h beside a new member and still succeeds; the list read back has
  // each JID once, in the order first added.
  ASSERT_TRUE(db()->AddBuddyGroupMembers(id, {L"ann@h", L"bob@h"}));
  reopen();
  std::vector<CStringW> members;
  ASSERT_TRUE(db()->QueryBuddyGroupMembers(id, &members));
  EXPECT_EQ(members, (std::vector<CStringW>{L"ann@h", L"bob@h"}));

  ASSERT_TRUE(db()->SetStringByKey(L"k", L"v"));
  ASSERT_TRUE(db()->DeleteStringByKey(L"k"));
  // Deleting a key that is already gone succeeds as well, so callers need not look first. Reading
  // it then fails, which tells a removed key from one holding an empty text.
  EXPECT_TRUE(db()->DeleteStringByKey(L"k"));
  CStringW v;
  EXPECT_FALSE(db()->GetStringByKey(L"k", &v));
}

}  // namespace
