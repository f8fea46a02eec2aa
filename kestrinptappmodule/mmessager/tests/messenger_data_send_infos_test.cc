// The data model's send-info table on real messenger database files: the take-over of the
// loaded rows with the age rules, which cached messages need a send info, and the add, update,
// delete and flag operations with what they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/asyn_data/testing/AsynLoaderDoubles.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using orva_data::MessageSendInfo_s;

class SendInfosTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start([](DB* db) { SaveBuddies(db, {L"ann@h"}); });
    if (HasFatalFailure()) return;
    ASSERT_NE(loaders_.sendInfos(), nullptr);
    start_ = Jvt::Time::Now();
  }

  // The loader's read finishes with these rows.
  void Deliver(const std::vector<MessageSendInfo_s>& rows) {
    loaders_.sendInfos()->rows = rows;
    loaders_.sendInfos()->loaded = true;
  }
  // The message ids of the stored send infos, sorted (sqlite3 on the file).
  std::vector<std::string> StoredIds() { return Keys(15); }
  int64_t StoredTime(const CStringW& id) {
    std::vector<MessageSendInfo_s> rows;
    Db()->QueryAllMessageSendInfos(&rows);
    for (const auto& r : rows)
      if (r.messageId == id) return r.sendTime;
    return -1;
  }
  static int64_t Ago(const Jvt::Time& t, int64_t seconds) {
    return (t - Jvt::TimeDelta::FromSeconds(seconds)).ToInternalValue();
  }
  // An unstored message of ann@h (the caller frees it or hands it to the cache).
  COrvaMessage* Message(int32_t state, int32_t type, int64_t time) {
    int32_t created = 0;
    int32_t isGroup = 0;
    COrvaMessage* m = model_->MakeMessage(created, L"ann@h", isGroup);
    if (!m) return nullptr;
    m->m_senderJid = myJid_;
    m->m_receiverJid = L"ann@h";
    m->m_state = state;
    m->m_type = type;
    m->m_body = L"hi";
    m->m_messageTime = Jvt::Time::FromInternalValue(time);
    return m;
  }
  // A message stored and cached; its id.
  CStringW Stored(int32_t state, int32_t type, int64_t time) {
    COrvaMessage* m = Message(state, type, time);
    if (!m) return CStringW();
    const CStringW id = m->GetMessageID();
    int32_t changed = 0;
    if (!model_->AddMessage(m, changed, 1)) {
      COrvaMessage::DeleteObject(m);
      return CStringW();
    }
    return id;
  }
  static std::vector<CStringW> Ids(const std::vector<MessageSendInfo_s>& v) {
    std::vector<CStringW> out;
    for (const auto& i : v) out.push_back(i.messageId);
    return out;
  }
  static MessageSendInfo_s Row(const CStringW& id, int64_t time) {
    MessageSendInfo_s r;
    r.messageId = id;
    r.sessionId = L"ann@h";
    r.sendTime = time;
    return r;
  }

  plat::clock::fake_clock clock_;
  testing::ScopedRecordingAsynLoaders loaders_;
  Jvt::Time start_;
};

TEST_F(SendInfosTest, BeforeTheRowsArriveEveryOperationAnswersFalseAndChangesNothing) {
  ASSERT_TRUE(Db()->AddMessageSendInfo(Row(L"kept", Ago(start_, 5))));
  std::vector<MessageSendInfo_s> infos;
  std::vector<int32_t> flags;
  EXPECT_FALSE(model_->EnsureMessageSendInfosParsed());
  EXPECT_FALSE(model_->GetAllMessageSendInfos(infos, flags));
  EXPECT_FALSE(model_->GetFlaggedMessageSendInfos(infos));
  EXPECT_FALSE(model_->GetUnflaggedMessageSendInfos(infos));
  EXPECT_FALSE(model_->AddMessageSendInfo(L"new", L"ann@h", 1, Ago(start_, 1)));
  EXPECT_FALSE(model_->UpdateMessageSendInfo(L"kept", 1, Ago(start_, 1)));
  EXPECT_FALSE(model_->DeleteMessageSendInfo(L"kept"));
  EXPECT_FALSE(model_->DeleteMessageSendInfoArray({L"kept"}));
  EXPECT_FALSE(model_->ClearMessageSendInfoFlags());
  COrvaMessage* m = Message(1, 0, Ago(start_, 1));
  EXPECT_FALSE(model_->NeedsMessageSendInfo(m));
  COrvaMessage::DeleteObject(m);
  EXPECT_TRUE(infos.empty());
  EXPECT_TRUE(flags.empty());
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"kept"});
  EXPECT_EQ(StoredTime(L"kept"), Ago(start_, 5));

  // A later call takes the rows over once they are there.
  Deliver({});
  EXPECT_TRUE(model_->EnsureMessageSendInfosParsed());
  EXPECT_TRUE(model_->GetAllMessageSendInfos(infos, flags));
}

TEST_F(SendInfosTest, ParsingKeepsYoungRowsOfUnsentMessagesAndDeletesTheRestInOneCall) {
  const int64_t keptTime = Ago(start_, 31535999);
  const int64_t yearTime = Ago(start_, 31536000);
  const int64_t futureTime = Ago(start_, -10);
  const CStringW kept = Stored(1, 0, keptTime);
  const CStringW year = Stored(4, 0, yearTime);
  const CStringW future = Stored(6, 0, futureTime);
  const CStringW sent = Stored(2, 0, Ago(start_, 60));
  // Cached, unsent and recent, without a row: the scan gives it one.
  const CStringW recent = Stored(4, 1, Ago(start_, 100));
  // Cached but sent: the scan leaves it.
  Stored(2, 0, Ago(start_, 100));
  ASSERT_FALSE(kept.IsEmpty());
  ASSERT_FALSE(recent.IsEmpty());
  const std::vector<MessageSendInfo_s> rows{Row(kept, keptTime), Row(year, yearTime), Row(future, futureTime),
                                            Row(L"gone", Ago(start_, 60)), Row(sent, Ago(start_, 60))};
  for (const auto& r : rows) ASSERT_TRUE(Db()->AddMessageSendInfo(r));
  Deliver(rows);

  tqn::test::log_capture log;
  std::vector<MessageSendInfo_s> infos;
  std::vector<int32_t> flags;
  ASSERT_TRUE(model_->GetAllMessageSendInfos(infos, flags));
  EXPECT_EQ(Ids(infos), (std::vector<CStringW>{kept, recent}));
  EXPECT_EQ(flags, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(infos[0].sendTime, keptTime);
  EXPECT_EQ(infos[1].sendTime, Ago(start_, 100));
  std::vector<std::string> want{U(kept), U(recent)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(StoredIds(), want);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::ParseMessageSendInfos] send info count:5"), 1u);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::ParseMessageSendInfos] auto delete msg count: 4"), 1u);

  // Parsed once: later calls neither parse nor scan again.
  ASSERT_TRUE(model_->DeleteMessageSendInfo(recent));
  infos.clear();
  flags.clear();
  ASSERT_TRUE(model_->GetAllMessageSendInfos(infos, flags));
  EXPECT_EQ(Ids(infos), std::vector<CStringW>{kept});
}

TEST_F(SendInfosTest, WhichMessagesNeedASendInfo) {
  Deliver({});
  struct Case {
    int32_t state;
    int32_t type;
    int64_t age;
    bool needs;
  };
  const Case cases[] = {
      {1, 0, 2592000, true}, {1, 0, 2592001, false}, {4, 15, 0, true},  {4, 3, 10, true},
      {1, 2, 10, true},      {1, 4, 10, false},      {2, 0, 10, false}, {6, 0, 10, false},
      {3, 0, 10, false},     {1, 0, -1, false},
  };
  for (const Case& c : cases) {
    COrvaMessage* m = Message(c.state, c.type, Ago(start_, c.age));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(model_->NeedsMessageSendInfo(m), c.needs) << c.state << " " << c.type << " " << c.age;
    COrvaMessage::DeleteObject(m);
  }
  // The age counts from the start of the data model, not from now.
  clock_.advance_ms(3600 * 1000);
  COrvaMessage* m = Message(1, 0, Ago(start_, 2592000));
  EXPECT_TRUE(model_->NeedsMessageSendInfo(m));
  // One that has an entry already needs none.
  ASSERT_TRUE(model_->AddMessageSendInfo(m->GetMessageID(), L"ann@h", 0, Ago(start_, 1)));
  EXPECT_FALSE(model_->NeedsMessageSendInfo(m));
  COrvaMessage::DeleteObject(m);
}

TEST_F(SendInfosTest, AddingTwiceUpdatesAndWritesTheTimeOnlyWhenItChanged) {
  Deliver({});
  ASSERT_TRUE(model_->AddMessageSendInfo(L"a", L"ann@h", 0, 100));
  ASSERT_TRUE(model_->AddMessageSendInfo(L"b", L"ann@h", 0, 200));
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(StoredTime(L"a"), 100);
  // Behind the model's back, so that a write would show.
  ASSERT_TRUE(Db()->AddMessageSendInfo(Row(L"a", 999)));
  ASSERT_TRUE(model_->AddMessageSendInfo(L"a", L"other@h", 7, 100));
  EXPECT_EQ(StoredTime(L"a"), 999);
  std::vector<MessageSendInfo_s> flagged;
  ASSERT_TRUE(model_->GetFlaggedMessageSendInfos(flagged));
  ASSERT_EQ(Ids(flagged), std::vector<CStringW>{L"a"});
  EXPECT_EQ(flagged[0].sessionId, CStringW(L"ann@h"));  // the first entry stays
  ASSERT_TRUE(model_->AddMessageSendInfo(L"a", L"ann@h", 0, 300));
  EXPECT_EQ(StoredTime(L"a"), 300);
  std::vector<MessageSendInfo_s> infos;
  std::vector<int32_t> flags;
  ASSERT_TRUE(model_->GetAllMessageSendInfos(infos, flags));
  EXPECT_EQ(Ids(infos), (std::vector<CStringW>{L"a", L"b"}));  // still in adding order
  EXPECT_EQ(flags, (std::vector<int32_t>{0, 0}));
  // Updating an id without an entry fails and writes nothing.
  EXPECT_FALSE(model_->UpdateMessageSendInfo(L"none", 1, 5));
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SendInfosTest, DeletingWritesOnlyWhenAnEntryWentAndThenTheWholeVector) {
  Deliver({});
  ASSERT_TRUE(model_->AddMessageSendInfo(L"a", L"ann@h", 0, 100));
  ASSERT_TRUE(model_->AddMessageSendInfo(L"b", L"ann@h", 0, 200));
  ASSERT_TRUE(Db()->AddMessageSendInfo(Row(L"x", 5)));  // a row without an entry
  EXPECT_TRUE(model_->DeleteMessageSendInfoArray({}));
  EXPECT_TRUE(model_->DeleteMessageSendInfoArray({L"x", L"y"}));
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"a", "b", "x"}));
  EXPECT_TRUE(model_->DeleteMessageSendInfoArray({L"x", L"a"}));
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"b"});
  std::vector<MessageSendInfo_s> infos;
  std::vector<int32_t> flags;
  ASSERT_TRUE(model_->GetAllMessageSendInfos(infos, flags));
  EXPECT_EQ(Ids(infos), std::vector<CStringW>{L"b"});
  // An id added again after its delete goes to the end of the listing.
  ASSERT_TRUE(model_->AddMessageSendInfo(L"a", L"ann@h", 0, 100));
  infos.clear();
  flags.clear();
  ASSERT_TRUE(model_->GetAllMessageSendInfos(infos, flags));
  EXPECT_EQ(Ids(infos), (std::vector<CStringW>{L"b", L"a"}));
}

TEST_F(SendInfosTest, ClearingFlagsMovesEveryEntryToTheUnflaggedListingWithoutAWrite) {
  Deliver({});
  ASSERT_TRUE(model_->AddMessageSendInfo(L"a", L"ann@h", 1, 100));
  ASSERT_TRUE(model_->AddMessageSendInfo(L"b", L"ann@h", 0, 200));
  ASSERT_TRUE(model_->AddMessageSendInfo(L"c", L"ann@h", 2, 300));
  std::vector<MessageSendInfo_s> flagged, unflagged;
  ASSERT_TRUE(model_->GetFlaggedMessageSendInfos(flagged));
  ASSERT_TRUE(model_->GetUnflaggedMessageSendInfos(unflagged));
  EXPECT_EQ(Ids(flagged), (std::vector<CStringW>{L"a", L"c"}));
  EXPECT_EQ(Ids(unflagged), std::vector<CStringW>{L"b"});
  ASSERT_TRUE(Db()->DeleteMessageSendInfo(L"b"));  // a write would not bring it back
  ASSERT_TRUE(model_->ClearMessageSendInfoFlags());
  flagged.clear();
  unflagged.clear();
  ASSERT_TRUE(model_->GetFlaggedMessageSendInfos(flagged));
  ASSERT_TRUE(model_->GetUnflaggedMessageSendInfos(unflagged));
  EXPECT_TRUE(flagged.empty());
  EXPECT_EQ(Ids(unflagged), (std::vector<CStringW>{L"a", L"b", L"c"}));
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(SendInfosTest, SignOffEmptiesTheTableUntilTheNextRowsArrive) {
  Deliver({});
  ASSERT_TRUE(model_->AddMessageSendInfo(L"a", L"ann@h", 1, Ago(start_, 10)));
  model_->SignOff();
  std::vector<MessageSendInfo_s> infos;
  std::vector<int32_t> flags;
  EXPECT_FALSE(model_->GetAllMessageSendInfos(infos, flags));
}

}  // namespace
}  // namespace ns_orva_messager
