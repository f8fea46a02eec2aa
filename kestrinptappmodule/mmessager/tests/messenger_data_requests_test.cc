// Contact requests in the data model on real messenger database files (rows read back with
// sqlite3), with the fake clock: counts per JID, the order after each change, the update rule,
// the counters, the start-up read and the requests that live on until sign-off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;

constexpr int64_t kSecond = 1000000;
// A time with a fraction of a second, so that whole seconds are what the order looks at.
Jvt::Time At(int64_t seconds, int64_t fractionUs = 0) {
  return Jvt::Time::FromInternalValue(1700000000 * kSecond + seconds * kSecond + fractionUs);
}

class DataModelRequestsTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start();
  }
  IOrvaSubscribeRequest* Add(const wchar_t* jid, int32_t kind, const wchar_t* message, Jvt::Time time,
                             int32_t status = 0, int32_t flag = 0) {
    int32_t unchanged = -1;
    return model_->AddOrUpdateSubscribeRequest(unchanged, jid, kind, message, time, status, flag);
  }
  std::vector<std::wstring> Order() {
    std::vector<std::wstring> out;
    for (const COrvaSubsrcibeRequest* r : model_->GetSubscribeRequests()) out.push_back(r->message.str());
    return out;
  }
  std::string Rows() { return Sql("SELECT count(*) FROM rec WHERE fam=14").at(0); }
  std::string RowData(int32_t id) {
    return Sql("SELECT hex(data) FROM rec WHERE fam=14 AND k1='" + std::to_string(id) + "'").at(0);
  }
};

TEST_F(DataModelRequestsTest, CountsPerJidFollowAddsAndRemovals) {
  IOrvaSubscribeRequest* in = Add(L"ann@h", 0, L"hi", At(1));
  IOrvaSubscribeRequest* out = Add(L"ann@h", 1, L"hello", At(2));
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(in, out);
  EXPECT_GT(in->GetRequestId(), 0);
  EXPECT_EQ(model_->GetSubscribeRequestCountOfJID(L"ann@h"), 2);
  EXPECT_EQ(Rows(), "2");

  EXPECT_TRUE(model_->RemoveSubscribeRequest(in->GetRequestId()));
  EXPECT_EQ(model_->GetSubscribeRequestCountOfJID(L"ann@h"), 1);
  EXPECT_EQ(Rows(), "1");
  // The removed request stays readable for whoever still holds it.
  EXPECT_EQ(in->GetRequestMessage(), L"hi");

  EXPECT_TRUE(model_->RemoveSubscribeRequest(out->GetRequestId()));
  EXPECT_EQ(model_->GetSubscribeRequestCountOfJID(L"ann@h"), 0);
  EXPECT_EQ(model_->GetSubscribeRequestCount(), 0);
  EXPECT_EQ(Rows(), "0");

  EXPECT_FALSE(model_->RemoveSubscribeRequest(-1));
  int32_t unchanged = -1;
  EXPECT_EQ(model_->AddOrUpdateSubscribeRequest(unchanged, L"", 0, L"x", At(1), 0, 0), nullptr);
}

TEST_F(DataModelRequestsTest, TimeZeroTakesTheClockAndAnUnchangedUpdateWritesNothing) {
  plat::clock::fake_clock clock;
  IOrvaSubscribeRequest* r = Add(L"bob@h", 0, L"please", Jvt::Time());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*r->GetRequestTime(), Jvt::Time::MM_Now().ToInternalValue());
  const std::string stored = RowData(r->GetRequestId());

  clock.advance_ms(5000);
  int32_t unchanged = -1;
  EXPECT_EQ(model_->AddOrUpdateSubscribeRequest(unchanged, L"bob@h", 0, L"please", Jvt::Time(), 0, 0), r);
  EXPECT_EQ(unchanged, 1);
  EXPECT_EQ(RowData(r->GetRequestId()), stored);
  EXPECT_EQ(model_->GetSubscribeRequestCount(), 1);

  // A changed message with time 0 takes the clock's time and is written.
  EXPECT_EQ(model_->AddOrUpdateSubscribeRequest(unchanged, L"bob@h", 0, L"please!", Jvt::Time(), 0, 0), r);
  EXPECT_EQ(unchanged, 0);
  EXPECT_EQ(*r->GetRequestTime(), Jvt::Time::MM_Now().ToInternalValue());
  EXPECT_NE(RowData(r->GetRequestId()), stored);

  // A given time not later than the request's, nothing else changed: left alone.
  EXPECT_EQ(model_->AddOrUpdateSubscribeRequest(unchanged, L"bob@h", 0, L"please!", At(-100000000), 0, 0), r);
  EXPECT_EQ(unchanged, 1);
}

TEST_F(DataModelRequestsTest, OrderAfterEachChangeIsWholeSecondsLatestFirst) {
  Add(L"a@h", 0, L"a", At(10, 900000));
  Add(L"b@h", 0, L"b", At(20));
  EXPECT_EQ(Order(), (std::vector<std::wstring>{L"b", L"a"}));
  // Same whole second as "a", later within it: equivalent, so it keeps its place after "a".
  Add(L"c@h", 0, L"c", At(10, 100));
  EXPECT_EQ(Order(), (std::vector<std::wstring>{L"b", L"a", L"c"}));
  Add(L"d@h", 0, L"d", At(5));
  EXPECT_EQ(Order(), (std::vector<std::wstring>{L"b", L"a", L"c", L"d"}));
  // An update moves a request to its new place.
  orva_data::SubscribeReqDBRecord_s update;
  update.kind = 0;
  update.message = L"d";
  update.status = 1;
  update.requestTime = At(30).ToInternalValue();
  EXPECT_TRUE(model_->UpdateSubscribeRequestOfJID(L"d@h", update));
  EXPECT_EQ(Order(), (std::vector<std::wstring>{L"d", L"b", L"a", L"c"}));
  // Status 1 is no longer open: a second update of that kind finds nothing.
  EXPECT_FALSE(model_->UpdateSubscribeRequestOfJID(L"d@h", update));
  EXPECT_FALSE(model_->UpdateSubscribeRequestOfJID(L"", update));
}

TEST_F(DataModelRequestsTest, UnreadAndOpenCountsOverKindsStatusesAndFlags) {
  struct Case {
    int32_t kind, status, flag;
    bool unread;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, true},  {0, 0, 1, false}, {0, 1, 0, false}, {0, 2, 0, false}, {1, 0, 0, false},
      {1, 1, 0, true},  {1, 2, 0, true},  {1, 1, 1, false}, {1, 3, 0, false}, {2, 0, 0, false},
  };
  int32_t unread = 0;
  int32_t open[3] = {0, 0, 0};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::wstring jid = L"p" + std::to_wstring(i) + L"@h";
    ASSERT_NE(Add(jid.c_str(), c.kind, L"m", At(static_cast<int64_t>(i)), c.status, c.flag), nullptr);
    if (c.unread) ++unread;
    if (c.status == 0) ++open[c.kind];
  }
  EXPECT_EQ(model_->CountUnreadSubscribeRequests(), unread);
  for (int32_t kind = 0; kind < 3; ++kind) EXPECT_EQ(model_->CountOpenSubscribeRequests(kind), open[kind]) << kind;

  std::vector<CStringW> pending{L"p4@h"};  // already in the list: not appended twice
  EXPECT_FALSE(model_->GetPendingRequestJIDs(pending));
  EXPECT_EQ(pending.size(), 1u);
  EXPECT_NE(model_->FindSubscribeRequest(L"p4@h", 1), nullptr);
  EXPECT_EQ(model_->FindSubscribeRequest(L"p5@h", 1), nullptr);  // status 1
}

TEST_F(DataModelRequestsTest, VisitingSetsEveryFlagAndTheStoredStatusesStay) {
  Add(L"a@h", 0, L"a", At(1), 0);
  Add(L"b@h", 1, L"b", At(2), 2);
  EXPECT_EQ(model_->CountUnreadSubscribeRequests(), 2);
  EXPECT_NE(model_->VisitSubscribeRequests(), 0);
  EXPECT_EQ(model_->CountUnreadSubscribeRequests(), 0);
  for (const COrvaSubsrcibeRequest* r : model_->GetSubscribeRequests()) EXPECT_TRUE(r->IsFlagSet());

  // After the next sign-in: still seen, still open and answered as before.
  Start(myJid_, {});
  EXPECT_EQ(model_->GetSubscribeRequestCount(), 2);
  EXPECT_EQ(model_->CountUnreadSubscribeRequests(), 0);
  EXPECT_EQ(model_->CountOpenSubscribeRequests(0), 1);
  ASSERT_NE(model_->FindSubscribeRequest(L"a@h", 0), nullptr);

  COrvaMessengerData bare;
  EXPECT_EQ(bare.VisitSubscribeRequests(), 0);
}

TEST_F(DataModelRequestsTest, StartupReadGivesTheSameRequestsAndPendingBuddiesJoinFriendsInMemory) {
  Start(myJid_, [](DB* db) {
    for (const auto& [jid, sub] : std::vector<std::pair<const wchar_t*, int>>{
             {L"one@h", 1}, {L"nine@h", 9}, {L"four@h", 4}}) {
      orva_data::BuddyDBRecord_s b;
      b.jid = jid;
      b.subscription = sub;
      db->SaveBuddy(b);
    }
    struct Row {
      const wchar_t* jid;
      int32_t kind, status;
      int64_t seconds;
    };
    for (const Row& r : {Row{L"one@h", 1, 0, 3}, Row{L"nine@h", 1, 0, 1}, Row{L"four@h", 1, 0, 2},
                         Row{L"one@h", 0, 1, 4}, Row{L"gone@h", 1, 0, 5}, Row{L"", 0, 0, 6}}) {
      orva_data::SubscribeReqDBRecord_s row;
      row.peerJid = r.jid;
      row.kind = r.kind;
      row.status = r.status;
      row.message = r.jid;
      row.requestTime = At(r.seconds).ToInternalValue();
      ASSERT_GT(db->AddSubscribeRequest(row), 0);
    }
  });
  // The row without a JID cannot become a request.
  std::vector<std::wstring> jids;
  for (const COrvaSubsrcibeRequest* r : model_->GetSubscribeRequests()) jids.push_back(r->jid.str());
  EXPECT_EQ(jids, (std::vector<std::wstring>{L"gone@h", L"one@h", L"one@h", L"four@h", L"nine@h"}));
  EXPECT_EQ(model_->GetSubscribeRequestCountOfJID(L"one@h"), 2);
  EXPECT_EQ(model_->CountOpenSubscribeRequests(1), 4);

  CMessengerBuddyGroup* friends = model_->GetFriendsBuddyGroup();
  ASSERT_NE(friends, nullptr);
  EXPECT_TRUE(friends->ContainsBuddy(L"one@h"));
  EXPECT_TRUE(friends->ContainsBuddy(L"nine@h"));
  EXPECT_FALSE(friends->ContainsBuddy(L"four@h"));
  EXPECT_FALSE(friends->ContainsBuddy(L"gone@h"));
  // Memory only: no member rows.
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=5 AND k2 IN ('one@h','nine@h')").at(0), "0");
}

// Requests the vector let go of, and requests made without a database, are freed at sign-off
// (the leak checker of the sanitizer build sees any that are not).
TEST_F(DataModelRequestsTest, RetiredRequestsLiveUntilSignOff) {
  IOrvaSubscribeRequest* r = Add(L"x@h", 0, L"x", At(1));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(model_->RemoveSubscribeRequest(r->GetRequestId()));
  EXPECT_EQ(r->GetJid(), L"x@h");
  model_->SignOff();

  COrvaMessengerData bare;
  int32_t unchanged = -1;
  IOrvaSubscribeRequest* loose = bare.AddOrUpdateSubscribeRequest(unchanged, L"y@h", 1, L"y", At(2), 0, 0);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(unchanged, 0);
  EXPECT_EQ(bare.GetSubscribeRequestCount(), 0);
  EXPECT_EQ(loose->GetRequestMessage(), L"y");
  EXPECT_FALSE(bare.RemoveSubscribeRequest(loose->GetRequestId()));
}

}  // namespace
}  // namespace ns_orva_messager
