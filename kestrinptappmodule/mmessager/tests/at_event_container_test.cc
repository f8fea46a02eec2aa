// The mention events of a chat session: both conversions, the cache kept in step with the
// session's read time, and the rows of the messenger database (read back from the file with the
// sqlite3 program).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/testing/BuddyContainerDouble.h"
#include "kestrinptappmodule/mmessager/testing/ChatSessionDouble.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/msgdb_rows.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using orva_data::AtEventDBRecord_s;
using tqn_xmpp::AtMessageInfo;

// The two groups differ so that the tests can show one session's deletions leaving the other's
// rows alone. Their spelling also fixes expected results: rows are read back sorted by session, so
// "other@..." comes ahead of "team@..." in the key lists below.
const wchar_t kMe[] = L"me@orva.test";
const wchar_t kGroup[] = L"team@conference.orva.test";
const wchar_t kOtherGroup[] = L"other@conference.orva.test";

// Turns a wide string into UTF-8 so that expectations compare and print it as a plain std::string.
std::string N(const CStringW& s) { return Jvt::WideToUTF8(s.view()).str(); }

// Builds the mention record as it would arrive over XMPP. The sender is the same for all tests, so
// none of them can depend on it; the event id goes in through SetAtEventIdOf instead of a plain
// field assignment.
AtMessageInfo Info(const CStringW& session, const CStringW& msgId, const CStringW& eventId,
                   int64_t time, std::vector<CStringW> mentions) {
  AtMessageInfo info;
  info.sessionId = session;
  info.messageId = msgId;
  SetAtEventIdOf(info, eventId);
  info.time = time;
  info.senderJid = L"alice@orva.test";
  info.mentions = std::move(mentions);
  return info;
}

CStringW AtAll(const CStringW& session) { return session + L".atall"; }

// One stored mention as the file holds it: its keys and its decoded row.
struct StoredRow {
  // The session id is the first key and the message id the second, so a message has at most one
  // mention row within its session.
  std::string k1;
  std::string k2;
  AtEventDBRecord_s row;
};

// The mention rows of the open database file, read by the sqlite3 program.
std::vector<StoredRow> StoredMentions() {
  // The file is read by a separate process, so a row shows up here only if the container's write
  // reached the file; nothing is taken from the container's cache.
  const std::string file = Jvt::msgdb::path_for_tests();
  // This has to be an EXPECT: gtest's fatal ASSERT forms return without a value, which a function
  // returning a vector can't do.
  EXPECT_FALSE(file.empty());
  // The data column is fetched as hex so that its bytes can't contain a separator or a line break.
  // The ORDER BY gives the tests a fixed order to compare against, whatever order the rows were
  // written in.
  const std::string out = tqn::test::sh_out(
      "sqlite3 -readonly -separator '|' '" + file +
      "' \"SELECT k1, k2, hex(data) FROM rec WHERE fam = 16 ORDER BY k1, k2\"");
  std::vector<StoredRow> rows;
  for (const std::string& line : tqn::test::log_lines(out)) {
    // Cuts the line at its first two bars. If the first is missing, a + 1 wraps round to 0 and the
    // second search finds nothing either, so the check below catches both cases.
    const size_t a = line.find('|');
    const size_t b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
      ADD_FAILURE() << "unexpected line: " << line;
      continue;
    }
    StoredRow r;
    r.k1 = line.substr(0, a);
    r.k2 = line.substr(a + 1, b - a - 1);
    // A row that fails to decode fails the test but is still added, so the row counts stay true to
    // the file.
    EXPECT_TRUE(jvt_msgdb::unpack(tqn::test::from_hex(line.substr(b + 1)), &r.row)) << line;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<std::string> StoredKeys() {
  std::vector<std::string> keys;
  for (const StoredRow& r : StoredMentions()) keys.push_back(r.k1 + " " + r.k2);
  return keys;
}

std::vector<std::string> Ids(const std::vector<CStringW>& ids) {
  std::vector<std::string> out;
  for (const CStringW& id : ids) out.push_back(N(id));
  return out;
}

// Gives each test a database named after it, so rows of differently named tests don't mix.
// Containers are locals of the test body and are therefore destroyed before TearDown signs off.
class AtEventContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Containers read this value through the pointer they are given, at the time of a call: a test
    // that empties it later changes what an existing container answers.
    data_.myJid = kMe;
    db_ = Jvt::msgdb::instance();
    orva_data::MsgDBOpenInfo_s info;
    info.myJid = CStringW(L"atevents-") +
                 CStringW(Jvt::UTF8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name())) +
                 L"@test.invalid";
    info.mode = 1;
    // A zero answer means the file could not be opened. The fatal check in SetUp makes gtest skip
    // the test body, though TearDown still runs.
    ASSERT_NE(0, db_->InitDBFile(info));
  }
  void TearDown() override { db_->SignOff(); }

  // The session may be null, which several tests use for the case without a session. Otherwise the
  // container keeps the pointer and reads the session's current read time through it, so the
  // session double must outlive the container; the tests declare it first for that reason.
  std::unique_ptr<COrvaAtEventContainer> Make(testing::ChatSessionDouble* session) {
    return std::make_unique<COrvaAtEventContainer>(&data_, session);
  }

  testing::BuddyContainerDouble data_;
  orva_data::IOrvaMessengerDB* db_ = nullptr;
};

// The flags come from comparing each mention with the user's own JID and with the session's at-all
// address, case included. An event that matches neither is still converted successfully, with both
// flags 0.
TEST_F(AtEventContainerTest, XmppConversionSetsTheFlagsByExactComparison) {
  testing::ChatSessionDouble session(kGroup);
  auto c = Make(&session);
  struct Case {
    const char* name;
    std::vector<CStringW> mentions;
    int32_t atMe;
    int32_t atAll;
  };
  const std::vector<Case> cases = {
      {"both", {L"bob@orva.test", kMe, AtAll(kGroup)}, 1, 1},
      {"me only", {kMe}, 1, 0},
      {"all only", {AtAll(kGroup)}, 0, 1},
      {"case differs", {L"ME@orva.test", CStringW(L"TEAM@conference.orva.test.atall")}, 0, 0},
      {"another group's all", {AtAll(kOtherGroup)}, 0, 0},
  };
  for (const Case& k : cases) {
    // A new event for each case, so a flag left from the previous case can't hide a conversion
    // that fails to set it.
    AtEvent_s e;
    ASSERT_TRUE(c->XmppAtEventParamToAtEvent(Info(kGroup, L"m1", L"e1", 1234, k.mentions), e)) << k.name;
    EXPECT_EQ(e.isAtMe, k.atMe) << k.name;
    EXPECT_EQ(e.isAtAll, k.atAll) << k.name;
    EXPECT_EQ(e.msgTime, 1234) << k.name;
    EXPECT_EQ(e.atMsgId, L"m1") << k.name;
    EXPECT_EQ(e.atEventId, L"e1") << k.name;
    EXPECT_EQ(e.atList, k.mentions) << k.name;
  }
}

// Covers the two reasons for refusal separately: first the JID is set and the mentions are
// missing, then the mentions are there and the JID is missing. The log counts therefore show which
// check refused.
TEST_F(AtEventContainerTest, ConversionsRefuseWithoutMyJidOrMentions) {
  testing::ChatSessionDouble session(kGroup);
  auto c = Make(&session);
  AtEvent_s e;
  AtEventDBRecord_s row{kGroup, L"m1", L"e1", L"", 5};

  tqn::test::log_capture log;
  EXPECT_FALSE(c->XmppAtEventParamToAtEvent(Info(kGroup, L"m1", L"e1", 5, {}), e));
  EXPECT_FALSE(c->AtEventForDBToAtEvent(row, e));
  EXPECT_FALSE(c->AddAtEvent(Info(kGroup, L"m1", L"e1", 5, {})));
  data_.myJid = L"";
  EXPECT_FALSE(c->XmppAtEventParamToAtEvent(Info(kGroup, L"m1", L"e1", 5, {kMe}), e));
  // Gives the row a mention, so that the missing JID is the one reason left for the refusals that
  // follow.
  row.atList = kMe;
  EXPECT_FALSE(c->AtEventForDBToAtEvent(row, e));
  EXPECT_FALSE(c->AddAtEventForDBToCache(row));

  // Two entries, because AddAtEvent runs the same conversion as the direct call before it. The
  // count of two for the row conversion below arises likewise, from AddAtEventForDBToCache.
  EXPECT_EQ(2u, log.count("ERROR", "[COrvaAtEventContainer::XmppAtEventParamToAtEvent] atlist Count is zero, sessionID:team@conference.orva.test, atMsgID:m1"));
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaAtEventContainer::AtEventForDBToAtEvent] atlist Count is zero, sessionID:"));
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaAtEventContainer::XmppAtEventParamToAtEvent] myJid is empty, sessionID:"));
  EXPECT_EQ(2u, log.count("ERROR", "[COrvaAtEventContainer::AtEventForDBToAtEvent] myJid is empty, sessionID:"));
  // A refused event leaves no trace: the conversion fails before either the cache or the database
  // is touched.
  EXPECT_TRUE(c->GetCache().empty());
  EXPECT_TRUE(StoredMentions().empty());
}

TEST_F(AtEventContainerTest, RowConversionSplitsAtSemicolons) {
  testing::ChatSessionDouble session(kGroup);
  auto c = Make(&session);
  struct Case {
    const char* name;
    CStringW text;
    std::vector<CStringW> list;
    int32_t atMe;
    int32_t atAll;
  };
  const CStringW all = AtAll(kGroup);
  const std::vector<Case> cases = {
      {"both", CStringW(L"me@orva.test;") + all, {kMe, all}, 1, 1},
      {"all first", all + L";bob@orva.test;" + kMe, {all, L"bob@orva.test", kMe}, 1, 1},
      // Only an empty text is refused: ";;" gives no JIDs and no flags.
      {"only separators", L";;", {}, 0, 0},
      {"empty pieces skipped", CStringW(L";me@orva.test;;bob@orva.test;"), {kMe, L"bob@orva.test"}, 1, 0},
      {"me twice", CStringW(L"me@orva.test;me@orva.test"), {kMe, kMe}, 1, 0},
      {"another session's all", AtAll(kOtherGroup), {AtAll(kOtherGroup)}, 0, 0},
  };
  for (const Case& k : cases) {
    AtEvent_s e;
    ASSERT_TRUE(c->AtEventForDBToAtEvent({kGroup, L"m9", L"e9", k.text, 77}, e)) << k.name;
    EXPECT_EQ(e.atList, k.list) << k.name;
    EXPECT_EQ(e.isAtMe, k.atMe) << k.name;
    EXPECT_EQ(e.isAtAll, k.atAll) << k.name;
    EXPECT_EQ(e.msgTime, 77) << k.name;
    EXPECT_EQ(e.atMsgId, L"m9") << k.name;
    EXPECT_EQ(e.atEventId, L"e9") << k.name;
  }
  // A row loaded at start-up goes into the cache only.
  EXPECT_TRUE(c->AddAtEventForDBToCache({kGroup, L"m9", L"e9", L";;", 77}));
  // An event without flags still counts as cached, so HasAtEvent can be true while HasAtMe and
  // HasAtAll are both false.
  EXPECT_TRUE(c->HasAtEvent(L"m9"));
  EXPECT_FALSE(c->HasAtMe());
  EXPECT_FALSE(c->HasAtAll());
  EXPECT_TRUE(StoredMentions().empty());
}

TEST_F(AtEventContainerTest, AddedEventIsCachedAndStoredAsItsRow) {
  testing::ChatSessionDouble session(kGroup);
  auto c = Make(&session);
  // The container must write to the same database object that the fixture opened, or the rows read
  // back below would come from another file.
  ASSERT_EQ(db_, c->GetDB());
  tqn::test::log_capture log;
  ASSERT_TRUE(c->AddAtEvent(Info(kGroup, L"m1", L"e1", 1000, {L"bob@orva.test", kMe, AtAll(kGroup)})));
  ASSERT_TRUE(c->AddAtEvent(Info(kGroup, L"m2", L"e2", 2000, {kMe})));
  EXPECT_TRUE(c->HasAtMe());
  EXPECT_TRUE(c->HasAtAll());
  EXPECT_TRUE(c->HasAtEvent(L"m1"));
  EXPECT_FALSE(c->HasAtEvent(L""));
  EXPECT_FALSE(c->HasAtEvent(L"m3"));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessengerData::AddToDB] session:team@conference.orva.test, msg time:1000, at msg id:m1, at event id:e1, at list:bob@orva.test;me@orva.test;team@conference.orva.test.atall, isSuccess:1"));
  // The entry mixes two scopes. isAtAll:0 and isAtMe:1 describe m2 alone, while hasAtAll:1 and the
  // times 1000 to 2000 describe the whole cache, which still holds m1.
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::AddAtEventToCache] sessionId:team@conference.orva.test, atMsgID:m2, msgtime:2000,isAtAll:0,isAtMe:1, atEventID:e2, hasAtMe:1, hasAtAll:1, msgTimeNewest:2000, msgTimeOldest:1000"));

  const std::vector<StoredRow> rows = StoredMentions();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].k1, "team@conference.orva.test");
  EXPECT_EQ(rows[0].k2, "m1");
  EXPECT_EQ(rows[0].row.sessionId, kGroup);
  EXPECT_EQ(rows[0].row.atMsgId, L"m1");
  EXPECT_EQ(rows[0].row.atEventId, L"e1");
  // Joined with ";", nothing after the last.
  EXPECT_EQ(N(rows[0].row.atList), "bob@orva.test;me@orva.test;team@conference.orva.test.atall");
  EXPECT_EQ(rows[0].row.msgTime, 1000);
  EXPECT_EQ(N(rows[1].row.atList), "me@orva.test");

  // The same message with another event overwrites the cached entry and its row.
  ASSERT_TRUE(c->AddAtEvent(Info(kGroup, L"m1", L"e1b", 1500, {AtAll(kGroup)})));
  // The cache is keyed by message id, so the second event for m1 replaces the first and the size
  // stays 2. Its flags are worked out afresh: the old mention of the user does not carry over.
  EXPECT_EQ(c->GetCache().size(), 2u);
  EXPECT_EQ(c->GetCache().at(L"m1").atEventId, L"e1b");
  EXPECT_EQ(c->GetCache().at(L"m1").isAtMe, 0);
  const std::vector<StoredRow> again = StoredMentions();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].row.atEventId, L"e1b");
  EXPECT_EQ(again[0].row.msgTime, 1500);

  // A stored row read back gives the event the XMPP record gave.
  auto fresh = Make(&session);
  // A second container starts with an empty cache, so what it holds afterwards comes from the
  // stored row alone. This checks that joining and splitting the list are inverse steps.
  ASSERT_TRUE(fresh->AddAtEventForDBToCache(again[0].row));
  const AtEvent_s& e = fresh->GetCache().at(L"m1");
  EXPECT_EQ(e.atList, std::vector<CStringW>{AtAll(kGroup)});
  EXPECT_EQ(e.isAtAll, 1);
}

TEST_F(AtEventContainerTest, JoinedRowFormHasNoTrailingSeparator) {
  EXPECT_EQ(JoinAtListForDB({}), L"");
  EXPECT_EQ(JoinAtListForDB({L"a"}), L"a");
  EXPECT_EQ(JoinAtListForDB({L"a", L"b", L"c"}), L"a;b;c");
  testing::ChatSessionDouble session(kGroup);
  auto c = Make(&session);
  AtEventDBRecord_s row;
  tqn::test::log_capture log;
  // A list of one empty JID: the event is kept, but there is no row text to store.
  EXPECT_TRUE(c->AddAtEvent(Info(kGroup, L"m1", L"e1", 10, {L""})));
  // The list has one element, so it passes the count check that refuses an empty list. The joined
  // text is what turns out empty, and that stops only the row, not the cached event.
  EXPECT_TRUE(c->HasAtEvent(L"m1"));
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaAtEventContainer::XmppAtEventParamToAtEventForDB] atlist is empty, sessionID:team@conference.orva.test"));
  EXPECT_TRUE(StoredMentions().empty());
}

TEST_F(AtEventContainerTest, UsefulnessByDuplicateAndReadTime) {
  testing::ChatSessionDouble session(kGroup);
  // With the read time at 1000 and m1/e1 cached, the table separates the two tests an event must
  // pass: it must not repeat a cached message and event pair, and it must be later than the read
  // time.
  session.readedTime = 1000;
  auto c = Make(&session);
  ASSERT_TRUE(c->AddAtEvent(Info(kGroup, L"m1", L"e1", 2000, {kMe})));

  struct Case {
    const char* name;
    AtMessageInfo info;
    bool useful;
  };
  // A duplicate needs both ids to match, and a later time does not rescue it. The time limit is
  // strict: 1000 and 999 are refused, 1001 passes.
  const std::vector<Case> cases = {
      {"duplicate", Info(kGroup, L"m1", L"e1", 3000, {kMe}), false},
      {"same message, another event", Info(kGroup, L"m1", L"e2", 3000, {kMe}), true},
      {"new message", Info(kGroup, L"m2", L"e1", 3000, {kMe}), true},
      {"no event id is never a duplicate", Info(kGroup, L"m1", L"", 3000, {kMe}), true},
      {"at the read time", Info(kGroup, L"m3", L"e3", 1000, {kMe}), false},
      {"before the read time", Info(kGroup, L"m3", L"e3", 999, {kMe}), false},
      {"just after", Info(kGroup, L"m3", L"e3", 1001, {kMe}), true},
  };
  for (const Case& k : cases) EXPECT_EQ(c->IsAtEventUseful(k.info), k.useful) << k.name;

  // Capture starts after the table has run, so the counts of 1 belong to the calls below. m1/e1 is
  // still a duplicate here, which also shows that asking about m1/e2 in the table did not replace
  // the cached entry.
  tqn::test::log_capture log;
  EXPECT_FALSE(c->IsAtEventUseful(Info(kGroup, L"m1", L"e1", 3000, {kMe})));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::IsAtEventUseful] duplicate atEventId, ignore, atEventId:e1, atMsgId:m1"));
  EXPECT_FALSE(c->IsAtEventUseful(Info(kGroup, L"m5", L"e5", 900, {kMe})));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::IsAtMsgTimeUseful] atmsg time <= ReadedMsgTime, ignore this request, MsgTime:900, ReadedMsgTime:1000, sessionId:team@conference.orva.test, atMsgId:m5"));

  // Without a session nothing is useful.
  auto orphan = Make(nullptr);
  EXPECT_FALSE(orphan->IsAtEventUseful(Info(kGroup, L"m9", L"e9", 5000, {kMe})));
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaAtEventContainer::UpdateAtEventCache] m_pChatSession is NULL"));
}

// Three events of this session and one of another, stored and cached.
void Fill(COrvaAtEventContainer& mine, COrvaAtEventContainer& other) {
  // The data is chosen for the deletions: m2 is this session's sole at-all event, so HasAtAll must
  // turn false when it goes, and o1 at 500 is older than the rest, so a deletion by time that
  // ignored the session would take it too. A failed ASSERT here returns from this helper only, not
  // from the calling test.
  ASSERT_TRUE(mine.AddAtEvent(Info(kGroup, L"m1", L"e1", 1000, {kMe})));
  ASSERT_TRUE(mine.AddAtEvent(Info(kGroup, L"m2", L"e2", 2000, {AtAll(kGroup)})));
  ASSERT_TRUE(mine.AddAtEvent(Info(kGroup, L"m3", L"e3", 3000, {kMe})));
  ASSERT_TRUE(other.AddAtEvent(Info(kOtherGroup, L"o1", L"f1", 500, {kMe})));
}

TEST_F(AtEventContainerTest, ReadTimeAtTheNewestEmptiesCacheAndRows) {
  testing::ChatSessionDouble session(kGroup);
  testing::ChatSessionDouble otherSession(kOtherGroup);
  auto c = Make(&session);
  auto other = Make(&otherSession);
  Fill(*c, *other);

  tqn::test::log_capture log;
  // Equal to the newest event's time, so all three events count as read and the container takes
  // the short path of clearing the cache and deleting by session.
  session.readedTime = 3000;
  c->UpdateAtEventCache();
  EXPECT_TRUE(c->GetCache().empty());
  EXPECT_FALSE(c->HasAtMe());
  // o1 survives although its time of 500 lies before the read time, because the deletion is
  // limited to this session's id.
  EXPECT_EQ(StoredKeys(), std::vector<std::string>{"other@conference.orva.test o1"});
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::UpdateAtEventCache]before update,AtEventCache size:3"));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::UpdateAtEventCache]AtEventCache clear,DelAtEventBySessionId in db, sessionId:team@conference.orva.test"));
  // An empty cache: nothing more happens.
  c->UpdateAtEventCache();
  // Still 1 from the first call: with an empty cache the second one returns before it logs or
  // deletes.
  EXPECT_EQ(1u, log.count("INFO", "before update"));
}

TEST_F(AtEventContainerTest, ReadTimeBetweenRemovesExactlyTheOlderEvents) {
  testing::ChatSessionDouble session(kGroup);
  testing::ChatSessionDouble otherSession(kOtherGroup);
  auto c = Make(&session);
  auto other = Make(&otherSession);
  Fill(*c, *other);

  tqn::test::log_capture log;
  // Older than every event: nothing changes.
  session.readedTime = 999;
  c->UpdateAtEventCache();
  EXPECT_EQ(c->GetCache().size(), 3u);
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::UpdateAtEventCache]msgTimeOldest > readedMsgTime,ignore, sessionID:team@conference.orva.test"));

  // At the second event: the first two go, from the cache and from this session's rows only
  // (the other session's older event stays).
  session.readedTime = 2000;
  c->UpdateAtEventCache();
  // The limit is inclusive: m2 at exactly 2000 goes along with m1 at 1000, and m3 at 3000 stays.
  // The flags follow what is left, so HasAtAll is false once m2 is gone.
  ASSERT_EQ(c->GetCache().size(), 1u);
  EXPECT_TRUE(c->HasAtEvent(L"m3"));
  EXPECT_FALSE(c->HasAtAll());
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"other@conference.orva.test o1",
                                                    "team@conference.orva.test m3"}));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaChatSession::UpdateAtEventCache]after update,AtEventCache size:1"));

  // Without a session the cache is left alone.
  auto orphan = Make(nullptr);
  ASSERT_TRUE(orphan->AddAtEventForDBToCache({kGroup, L"x", L"y", kMe, 5}));
  orphan->UpdateAtEventCache();
  // Without a session there is no read time to compare with, so even an event at time 5 is kept.
  EXPECT_EQ(orphan->GetCache().size(), 1u);
}

TEST_F(AtEventContainerTest, DeleteByMessageTouchesTheDatabaseOnlyForACachedId) {
  testing::ChatSessionDouble session(kGroup);
  testing::ChatSessionDouble otherSession(kOtherGroup);
  auto c = Make(&session);
  auto other = Make(&otherSession);
  Fill(*c, *other);
  // Same session as the filled container but nothing cached, so the request for m1 below is turned
  // away even though that row exists in the file.
  auto empty = Make(&session);

  tqn::test::log_capture log;
  empty->DelAtEventByAtMsgId(L"m1");
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::DelAtEventByAtMsgId] Cache is empty, no need to del by msgid, msgid:m1"));
  // o1 is stored, but under the other session and in the other container's cache. The lookup is in
  // this container's cache, so all 4 rows remain.
  c->DelAtEventByAtMsgId(L"o1");
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::DelAtEventByAtMsgId] atMsgId not found in cache, no need to delete, msgid:o1"));
  EXPECT_EQ(StoredMentions().size(), 4u);

  c->DelAtEventByAtMsgId(L"m2");
  EXPECT_FALSE(c->HasAtEvent(L"m2"));
  // m2 was the only at-all event, so the cache-wide flag has to be worked out again after the
  // removal.
  EXPECT_FALSE(c->HasAtAll());
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::DelAtEventByAtMsgId] atMsgId deleted, atMsgId:m2"));
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"other@conference.orva.test o1",
                                                    "team@conference.orva.test m1",
                                                    "team@conference.orva.test m3"}));
}

TEST_F(AtEventContainerTest, ClearCacheAndDbDropsThisSessionOnly) {
  testing::ChatSessionDouble session(kGroup);
  testing::ChatSessionDouble otherSession(kOtherGroup);
  auto c = Make(&session);
  auto other = Make(&otherSession);
  Fill(*c, *other);

  // ClearCache keeps the rows; a cleared (empty) container then leaves them alone too.
  auto reloaded = Make(&session);
  // Loads one of the stored events so that ClearCache has something to drop. ClearCacheAndDb then
  // meets an empty cache and leaves the database alone, which is why all 4 rows are still there.
  ASSERT_TRUE(reloaded->AddAtEventForDBToCache({kGroup, L"m1", L"e1", kMe, 1000}));
  reloaded->ClearCache();
  EXPECT_TRUE(reloaded->GetCache().empty());
  reloaded->ClearCacheAndDb();
  EXPECT_EQ(StoredMentions().size(), 4u);

  tqn::test::log_capture log;
  c->ClearCacheAndDb();
  EXPECT_TRUE(c->GetCache().empty());
  EXPECT_EQ(StoredKeys(), std::vector<std::string>{"other@conference.orva.test o1"});
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::ClearCacheAndDb] sessionId:team@conference.orva.test"));

  // Without a session only the cache goes.
  auto orphan = Make(nullptr);
  // This event does have a row in the file, so the final count would fall to 0 if the container
  // deleted anything without a session to name.
  ASSERT_TRUE(orphan->AddAtEventForDBToCache({kOtherGroup, L"o1", L"f1", kMe, 500}));
  orphan->ClearCacheAndDb();
  EXPECT_TRUE(orphan->GetCache().empty());
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaAtEventContainer::ClearCacheAndDb] m_pChatSession is NULL"));
  EXPECT_EQ(StoredMentions().size(), 1u);

  // Destroying a container keeps its rows.
  other.reset();
  EXPECT_EQ(StoredMentions().size(), 1u);
}

TEST_F(AtEventContainerTest, UnreadListsNewestFirstAndStable) {
  testing::ChatSessionDouble session(kGroup);
  auto c = Make(&session);
  const CStringW all = AtAll(kGroup);
  // Cache order is by message id; equal times keep it.
  ASSERT_TRUE(c->AddAtEventForDBToCache({kGroup, L"a", L"1", kMe, 100}));
  ASSERT_TRUE(c->AddAtEventForDBToCache({kGroup, L"b", L"2", all, 300}));
  ASSERT_TRUE(c->AddAtEventForDBToCache({kGroup, L"c", L"3", CStringW(kMe) + L";" + all, 300}));
  ASSERT_TRUE(c->AddAtEventForDBToCache({kGroup, L"d", L"4", kMe, 200}));
  ASSERT_TRUE(c->AddAtEventForDBToCache({kGroup, L"e", L"5", L"bob@orva.test", 900}));
  ASSERT_TRUE(c->AddAtEventForDBToCache({kGroup, L"f", L"6", all, 300}));

  // The leftover entry shows that a list with matches replaces the caller's content and does not
  // append to it.
  std::vector<CStringW> out{L"stale"};
  ASSERT_TRUE(c->GetUnreadAtMeMessages(out));
  EXPECT_EQ(Ids(out), (std::vector<std::string>{"c", "d", "a"}));
  out = {L"stale"};
  ASSERT_TRUE(c->GetUnreadAtAllMessages(out));
  EXPECT_EQ(Ids(out), (std::vector<std::string>{"b", "c", "f"}));
  out = {L"stale"};
  ASSERT_TRUE(c->GetUnreadAllMentionedMessages(out));
  // The three events at 300 come first in message id order, then d at 200 and a at 100.
  EXPECT_EQ(Ids(out), (std::vector<std::string>{"b", "c", "f", "d", "a"}));
}

TEST_F(AtEventContainerTest, UnreadListsWithoutMatches) {
  testing::ChatSessionDouble session(kGroup);
  auto c = Make(&session);
  tqn::test::log_capture log;
  // No event at all, then only an at-all event: the at-me list keeps what the caller had.
  for (int round = 0; round < 2; ++round) {
    std::vector<CStringW> out{L"kept"};
    EXPECT_TRUE(c->GetUnreadAtMeMessages(out));
    EXPECT_EQ(Ids(out), std::vector<std::string>{"kept"}) << round;
    // Runs at the end of the round, so the first pass sees an empty cache and the second an event
    // that does not mention the user. The last repeat just overwrites the same message id.
    ASSERT_TRUE(c->AddAtEventForDBToCache({kGroup, L"b", L"2", AtAll(kGroup), 300}));
  }
  std::vector<CStringW> out{L"gone"};
  // Empties the cache again, since the at-all event from the loop would otherwise be found. Unlike
  // the at-me list, the two lists below drop the caller's content when nothing matches.
  c->ClearCache();
  EXPECT_TRUE(c->GetUnreadAtAllMessages(out));
  EXPECT_TRUE(out.empty());
  out = {L"gone"};
  EXPECT_TRUE(c->GetUnreadAllMentionedMessages(out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(2u, log.count("INFO", "[COrvaAtEventContainer::GetUnreadAtMeMessages]vecAtMe.size:0"));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::GetUnreadAtAllMessages]vecAtAll.size:0"));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaAtEventContainer::GetUnreadAllMentionedMessages]vecMentioned.size:0"));
}

TEST_F(AtEventContainerTest, ClosedDatabaseKeepsTheCacheWorking) {
  testing::ChatSessionDouble session(kGroup);
  auto c = Make(&session);
  // Closes the database under a live container; TearDown then signs off a second time.
  db_->SignOff();
  tqn::test::log_capture log;
  // The write fails and is logged; the event stays cached.
  EXPECT_TRUE(c->AddAtEvent(Info(kGroup, L"m1", L"e1", 1000, {kMe})));
  // AddAtEvent answered true although its row was not written: the result speaks for the cache,
  // and the failed write shows up only as isSuccess:0 in the log.
  EXPECT_TRUE(c->HasAtMe());
  EXPECT_EQ(1u, log.count("INFO", "isSuccess:0"));
  // Equal to the one cached event's time, so the update takes the path that also deletes rows. The
  // cache must be emptied even though the database is closed.
  session.readedTime = 1000;
  c->UpdateAtEventCache();
  EXPECT_TRUE(c->GetCache().empty());
}

}  // namespace
}  // namespace ns_orva_messager
