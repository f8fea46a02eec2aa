// The message-mark sync service on real messenger database files, with the service's marks
// behind the web-service stand-in (FakeMarks answering the 1040 fetch and the mark calls) and the
// fake clock: flag merges and clears written through, the fetch's conversion, counts, the
// listener, failed calls, cancelled fetches, the unbound database, reloading, the back-off of
// fetches and stores, and the whole road from the marks manager to the mark interface and back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/mark_message/MarkMSGMgrImpl.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/sync/MarkUnreadSyncService.h"
#include "kestrinptappmodule/sync/testing/FakeMarks.h"
#include "kestrinptappmodule/sync/testing/SyncServiceFixture.h"
#include "outside/jvt/message_loop.h"
#include "outside/websvc/webservice.h"

namespace ns_orva_syncer {
namespace {

using orva_data::MarkUnreadItem_s;
using testing::FakeMarks;

constexpr int kMarkFamily = 24;  // the mark rows of the record table

// By the tests' use of the flags, bit 1 is the unread mark and bit 2 the star, so 3 carries both.
MarkUnreadItem_s Mark(const wchar_t* session, const wchar_t* message, int64_t time, uint64_t flags) {
  MarkUnreadItem_s m;
  m.sessionId = session;
  m.messageId = message;
  m.serverTime = time;
  m.flags = flags;
  return m;
}

// Flattens each mark to "session/message@time:flags", so one comparison checks a whole list, its
// order included. A mark without a message id shows as "bob@h/@1000:1".
std::vector<std::string> Describe(const std::vector<MarkUnreadItem_s>& marks) {
  std::vector<std::string> out;
  for (const auto& m : marks) {
    out.push_back(plat::text::wide_to_utf8(m.sessionId.view()) + "/" + plat::text::wide_to_utf8(m.messageId.view()) +
                  "@" + std::to_string(m.serverTime) + ":" + std::to_string(m.flags));
  }
  return out;
}

// All the marks travel in one entity of one change, so a list of two marks is still a single
// change. Tests of the single-change handlers take element [0].
SyncChangeList MarkChange(int32_t type, const std::vector<MarkUnreadItem_s>& marks) {
  return {SyncChange(type, SyncEntityPtr(MakeSyncEntity<MarkUnread>(marks)))};
}

// The completions of mark calls, handed to the service as the marks manager does.
struct ReturnsToService : KV_webservice::IOrvaMarkMessageSink {
  // Keeps the service's answer as well as passing the result on: 1 for a request the service was
  // waiting for. The service pointer must be set, as Bind does, before a completion runs.
  void OnMarkMessageReturned(const Jvt::CStringW& id, int32_t result) override {
    answers.push_back(svc->OnMarkRequestReturned(id, result));
  }
  MarkUnreadSyncService* svc = nullptr;
  std::vector<int32_t> answers;
};

struct CountingListener : MarkUnreadSyncService::EventListener {
  void OnMarkUnreadDataReady() override { ++calls; }
  int calls = 0;
};

class MarkSyncTest : public testing::SyncServiceFixture {
 protected:
  void SetUp() override {
    SyncServiceFixture::SetUp();
    svc_ = std::make_unique<MarkUnreadSyncService>();
    Bind(svc_.get(), Db());
  }
  // The service goes while ws_ still lives, since a service that ends with a fetch outstanding
  // takes it back from there.
  void TearDown() override {
    svc_.reset();
    SyncServiceFixture::TearDown();
  }
  // Closes the loop for one service: database below, request channel out, completions back through
  // returns_. That sink holds one plain pointer, so a second Bind redirects the completions, and
  // none may arrive through it once the service is gone.
  void Bind(MarkUnreadSyncService* svc, orva_data::IOrvaMessengerDB* db) {
    svc->SetMessengerDB(db);
    svc->GetServerCommunicator()->SetRequestChannel(ws_.GetRequestRunner(), ws_.GetMarkMessageAPI());
    returns_.svc = svc;
    ws_.SetMarkSink(&returns_);
  }
  // Completions run only here, so between a request and Pump() a test can look at the state with
  // the call still in flight.
  void Pump() { Jvt::MessageLoop::current()->RunPendingWork(); }
  // A due fetch, completed.
  void Fetch() {
    // SyncIfDue() answers 1 when a fetch went out. An ASSERT in a helper ends only the helper, so
    // the calling test goes on after a failure here. The fetch may complete with a failure, as
    // scripted.
    ASSERT_EQ(svc_->SyncIfDue(), 1);
    Pump();
  }
  std::vector<std::string> Held() { return Describe(svc_->data()->items); }
  // The marks of the database file, read back by a new service.
  std::vector<std::string> Rows() {
    // Asks the database directly, past the service's memory, so it shows what was really written
    // through.
    std::vector<MarkUnreadItem_s> rows;
    Db()->QueryAllMarks(&rows);
    return Describe(rows);
  }
  // The mark calls the stand-in logged.
  std::vector<std::string> MarkCalls() {
    // An entry reads "action|session:time:flags", with action 1 to mark and 2 to unmark. Other
    // operations in the log, such as fetches, are passed over.
    std::vector<std::string> out;
    for (const auto& c : ws_.script().Calls())
      if (c.op == "MarkMessage") out.push_back(c.args);
    return out;
  }

  // Must stay ahead of fake_, which takes its address: members are built in the order of
  // declaration.
  outside::websvc::WebService ws_;
  FakeMarks fake_{&ws_};
  ReturnsToService returns_;
  std::unique_ptr<MarkUnreadSyncService> svc_;
};

TEST_F(MarkSyncTest, AnUnreadMarkOnAStarredMessageUpdatesItsRowAndStoresOneMarkCall) {
  fake_.Put("bob@h", "m1", 1000, 2);
  Fetch();
  ASSERT_EQ(Held(), std::vector<std::string>{"bob@h/m1@1000:2"});
  // Put in place only after the fetch, so its call log holds just the writes of the local change
  // and not the insert of the fetched mark.
  ns_orva_messager::testing::FailingMessengerDB db(Db());
  svc_->SetMessengerDB(db.db());

  // As the manager's MarkAsUnread sends it.
  EXPECT_EQ(svc_->ApplyLocalChanges(MarkChange(Add, {Mark(L"bob@h", L"m1", 1000, 1)})), 1);
  EXPECT_EQ(svc_->StoreNow(), 0);  // the mark interface's code: sent

  EXPECT_EQ(Held(), std::vector<std::string>{"bob@h/m1@1000:3"});
  // The fetch already made a row for time 1000, so the merge 2 | 1 = 3 has to update that row. An
  // insert would mean that the mark was taken for a new one.
  EXPECT_EQ(db.CallsOf("UpdateMark").size(), 1u);
  EXPECT_TRUE(db.CallsOf("InsertMark").empty());
  EXPECT_EQ(Keys(kMarkFamily), std::vector<std::string>{"1000"});
  EXPECT_EQ(Rows(), std::vector<std::string>{"bob@h/m1@1000:3"});
  // The call carries the merged flags 3, not just the bit 1 that was added.
  EXPECT_EQ(MarkCalls(), std::vector<std::string>{"1|bob@h:1000:3"});
  // The request is remembered until its completion comes, which is how the returned id is matched
  // to the marks it stored.
  EXPECT_EQ(svc_->GetServerCommunicator()->pending().size(), 1u);

  Pump();  // the call completes
  EXPECT_EQ(returns_.answers, std::vector<int32_t>{1});
  EXPECT_TRUE(svc_->GetServerCommunicator()->pending().empty());
  EXPECT_FALSE(svc_->data()->HasPendingChanges());
  EXPECT_EQ(svc_->data()->state, Clean);
  EXPECT_EQ(fake_.Marks(), std::vector<std::string>{"bob@h/m1@1000:3"});
}

TEST_F(MarkSyncTest, UnmarkingTheUnreadBitKeepsTheStarAndStoresAnUnmarkOfThatBit) {
  fake_.Put("bob@h", "m1", 1000, 3);
  Fetch();
  // Clears only the bits named in the change: 3 without 1 leaves 2, so the mark and its row stay.
  EXPECT_EQ(svc_->ApplyLocalChanges(MarkChange(Delete, {Mark(L"bob@h", L"m1", 1000, 1)})), 1);
  EXPECT_EQ(Held(), std::vector<std::string>{"bob@h/m1@1000:2"});
  // The removed list keeps the bit that was cleared, not the flags that are left. The unmark call
  // below is built from it and so sends 1, leaving the star on the server.
  EXPECT_EQ(Describe(svc_->data()->removed), std::vector<std::string>{"bob@h/m1@1000:1"});
  EXPECT_EQ(Rows(), std::vector<std::string>{"bob@h/m1@1000:2"});
  EXPECT_EQ(svc_->StoreNow(), 0);
  EXPECT_EQ(MarkCalls(), std::vector<std::string>{"2|bob@h:1000:1"});
  Pump();
  EXPECT_EQ(fake_.Marks(), std::vector<std::string>{"bob@h/m1@1000:2"});

  // The last bit gone: the mark and its row go.
  EXPECT_EQ(svc_->ApplyLocalChanges(MarkChange(Delete, {Mark(L"bob@h", L"m1", 1000, 2)})), 1);
  EXPECT_TRUE(Held().empty());
  EXPECT_TRUE(Keys(kMarkFamily).empty());
}

TEST_F(MarkSyncTest, MarkingAMarkStillPendingAsAnAddLeavesItAbsentUntilTheNextFetch) {
  Fetch();  // nothing on the server
  // The first call answers 1 and records the mark as a pending add. The second finds that add
  // still pending and answers 0, and its flag 2 is merged nowhere: the added list still shows 1.
  EXPECT_EQ(svc_->DoAddChange(MarkChange(Add, {Mark(L"bob@h", L"m1", 1000, 1)})[0]), 1);
  EXPECT_EQ(svc_->DoAddChange(MarkChange(Add, {Mark(L"bob@h", L"m1", 1000, 2)})[0]), 0);
  EXPECT_TRUE(Held().empty());
  EXPECT_EQ(Describe(svc_->data()->added), std::vector<std::string>{"bob@h/m1@1000:1"});

  EXPECT_EQ(svc_->StoreNow(), 0);
  Pump();
  // Makes the service due for a fetch again, which Fetch() asserts. Only the server's list then
  // brings the mark into the items.
  svc_->ResetState();
  clock_.advance_ms(1000);
  Fetch();
  EXPECT_EQ(Held(), std::vector<std::string>{"bob@h/@1000:1"});  // the service keeps no message id
}

TEST_F(MarkSyncTest, TheFetchMergesOneTimeListedTwiceAndOrdersEachSessionByTime) {
  // Put in out of order, with time 200 listed twice. The two entries become one mark with 1 | 2 =
  // 3, and within s1@h time 100 comes before 200. One row per time remains, three in all.
  fake_.Put("s2@h", "c", 300, 1);
  fake_.Put("s1@h", "b", 200, 1);
  fake_.Put("s1@h", "a", 100, 2);
  fake_.Put("s1@h", "b", 200, 2);
  Fetch();
  EXPECT_EQ(Held(), (std::vector<std::string>{"s1@h/a@100:2", "s1@h/b@200:3", "s2@h/c@300:1"}));
  EXPECT_EQ(Keys(kMarkFamily), (std::vector<std::string>{"100", "200", "300"}));
  EXPECT_EQ(svc_->data()->state, Clean);
}

TEST_F(MarkSyncTest, CountsAndSessionEntitiesFollowTheSessionIndex) {
  fake_.Put("s1@h", "a", 100, 1);
  fake_.Put("s1@h", "b", 200, 2);
  fake_.Put("s1@h", "c", 300, 3);
  fake_.Put("s2@h", "d", 400, 1);
  Fetch();
  // A mark counts when it has at least one bit of the mask. s1@h holds the flags 1, 2 and 3, so
  // mask 1 finds times 100 and 300, mask 2 finds 200 and 300, and mask 3 finds all three. An
  // unknown session, or kind 2, gives 0.
  struct Case {
    int32_t kind;
    const wchar_t* session;
    uint64_t mask;
    int64_t count;
  } cases[] = {{3, L"s1@h", 1, 2}, {3, L"s1@h", 2, 2}, {3, L"s1@h", 3, 3}, {3, L"s2@h", 2, 0},
               {3, L"none@h", 1, 0}, {2, L"s1@h", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::SyncServiceFixture::U(c.session) + " mask " + std::to_string(c.mask));
    EXPECT_EQ(svc_->CountEntities(c.kind, c.session, c.mask), c.count);
  }

  SyncEntityList s1 = svc_->GetEntitiesByKey(MarkUnread, L"s1@h");
  ASSERT_EQ(s1.size(), 1u);
  std::vector<MarkUnreadItem_s> marks;
  ASSERT_TRUE(MarkUnreadEntityCast(s1[0], &marks));
  EXPECT_EQ(Describe(marks), (std::vector<std::string>{"s1@h/a@100:1", "s1@h/b@200:2", "s1@h/c@300:3"}));
  // An unknown session gives a list with one null entity, while a kind the service does not handle
  // gives an empty list. A caller must therefore test the entity, not just the size.
  SyncEntityList none = svc_->GetEntitiesByKey(MarkUnread, L"none@h");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0]);
  EXPECT_TRUE(svc_->GetEntitiesByKey(CallHistory, L"s1@h").empty());

  // A mark unmarked locally leaves its session's count at once.
  svc_->ApplyLocalChanges(MarkChange(Delete, {Mark(L"s1@h", L"a", 100, 1)}));
  // Bit 1 was on times 100 and 300; with the first cleared, one is left, before any store has run.
  EXPECT_EQ(svc_->CountEntities(MarkUnread, L"s1@h", 1), 1);
}

TEST_F(MarkSyncTest, TheListenerHearsServerChangesAndSuccessfulFetchesNotFailedOnes) {
  CountingListener listener;
  svc_->SetEventListener(&listener);
  fake_.FailFetches(7);
  // The request does reach the server, but its failure leaves the state at Initial, so a later
  // check fetches again.
  Fetch();
  EXPECT_EQ(fake_.fetches, 1);
  EXPECT_EQ(listener.calls, 0);
  EXPECT_EQ(svc_->data()->state, Initial);

  fake_.FailFetches(0);
  fake_.Put("bob@h", "m1", 1000, 2);
  // Moves past the first wait of the back-off; without it the next fetch would not be due.
  clock_.advance_ms(1000);
  Fetch();
  EXPECT_EQ(listener.calls, 1);

  // Server changes: OR-ed in and cleared, written through, never pending.
  EXPECT_EQ(svc_->ApplyServerChanges(MarkChange(Add, {Mark(L"bob@h", L"m1", 1000, 1), Mark(L"bob@h", L"m2", 2000, 1)})), 1);
  EXPECT_EQ(Held(), (std::vector<std::string>{"bob@h/m1@1000:3", "bob@h/m2@2000:1"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"bob@h/m1@1000:3", "bob@h/m2@2000:1"}));
  EXPECT_EQ(svc_->ApplyServerChanges(MarkChange(Delete, {Mark(L"bob@h", L"m2", 2000, 1)})), 1);
  // The update brings flags 1 to a mark holding 3, and the row keeps 3: the star is not lost to
  // the narrower value.
  EXPECT_EQ(svc_->ApplyServerChanges(MarkChange(Update, {Mark(L"bob@h", L"m1", 1000, 1)})), 1);
  EXPECT_EQ(Rows(), std::vector<std::string>{"bob@h/m1@1000:3"});
  // A server change recorded as pending would be sent back to the server by the next store.
  EXPECT_FALSE(svc_->data()->HasPendingChanges());
  // One call for the good fetch and one for each of the three server changes. The add with two
  // marks counts once, as the listener is told per batch and not per mark.
  EXPECT_EQ(listener.calls, 4);

  // The handlers refuse another type.
  EXPECT_EQ(svc_->HandleAddSync(MarkChange(Delete, {})[0]), 0);
  EXPECT_EQ(svc_->HandleDeleteSync(MarkChange(Add, {})[0]), 0);
  // This one gets its own type, but with no marks in it, and answers 0 as well.
  EXPECT_EQ(svc_->HandleUpdateSync(MarkChange(Update, {})[0]), 0);
  EXPECT_EQ(Logged("[MarkUnreadSyncService::HandleAddSync] change type NOT match."), 1);
  EXPECT_EQ(Logged("[MarkUnreadSyncService::HandleDeleteSync] change type NOT match."), 1);
}

TEST_F(MarkSyncTest, AMarkCallAnsweringNonZeroRecordsNothingPendingAndTheDataStaysDirty) {
  Fetch();
  // The call itself answers 9 here. FailMarkCalls(), used further down, lets the call go out and
  // reports the failure in its completion instead.
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  refused.code = 9;
  ws_.script().On("MarkMessage", refused);
  svc_->ApplyLocalChanges(MarkChange(Add, {Mark(L"bob@h", L"m1", 1000, 1)}));
  // StoreNow() hands on the mark interface's own code, so anything but 0 means that nothing was
  // sent.
  EXPECT_EQ(svc_->StoreNow(), 9);
  // With no request outstanding no completion will come, so the mark has to stay in the added list
  // for a later store.
  EXPECT_TRUE(svc_->GetServerCommunicator()->pending().empty());
  EXPECT_TRUE(svc_->data()->IsDirty());
  EXPECT_EQ(svc_->data()->added.size(), 1u);
  // A result of 0 under an unknown id is answered with 0 and must not pass for the end of this
  // store; the data stays dirty.
  EXPECT_EQ(svc_->OnMarkRequestReturned(L"no-such-id", 0), 0);
  EXPECT_TRUE(svc_->data()->IsDirty());
}

TEST_F(MarkSyncTest, CancelFetchesTakesTheFetchesBackAndNoCompletionRuns) {
  // There is no Pump() after this, so the request waits in the web service's queue.
  ASSERT_EQ(svc_->SyncIfDue(), 1);
  EXPECT_EQ(svc_->GetServerCommunicator()->fetches().size(), 1u);
  EXPECT_EQ(ws_.PendingCount(), 1u);
  // Both sides have to forget the fetch: the communicator's own list and the web service's queue.
  // A request left in the queue would still complete at the next Pump().
  svc_->GetServerCommunicator()->CancelFetches();
  EXPECT_TRUE(svc_->GetServerCommunicator()->fetches().empty());
  EXPECT_EQ(ws_.PendingCount(), 0u);
  Pump();
  EXPECT_EQ(fake_.fetches, 0);
  EXPECT_EQ(svc_->data()->state, Initial);

  // A service that goes with a fetch outstanding takes it back too.
  clock_.advance_ms(1000);
  ASSERT_EQ(svc_->SyncIfDue(), 1);
  // A completion that ran after this would call into a destroyed service, so the destructor has to
  // empty the queue too.
  svc_.reset();
  EXPECT_EQ(ws_.PendingCount(), 0u);
  Pump();
  EXPECT_EQ(fake_.fetches, 0);
}

TEST_F(MarkSyncTest, WithTheDatabaseUnboundTheOperationsAnswerNotReadyAndWriteNothing) {
  svc_->SetMessengerDB(nullptr);
  const SyncChangeList add = MarkChange(Add, {Mark(L"bob@h", L"m1", 1000, 1)});
  // Local changes report the missing database with 3, while server changes answer 1 all the same,
  // so that 1 does not prove that a row was written.
  EXPECT_EQ(svc_->ApplyLocalChanges(add), 3);
  EXPECT_EQ(svc_->ApplyServerChanges(add), 1);
  EXPECT_TRUE(svc_->GetEntities(MarkUnread).empty());
  // The list itself is empty here, unlike the one null entity given for an unknown session when a
  // database is bound.
  EXPECT_TRUE(svc_->GetEntitiesByKey(MarkUnread, L"bob@h").empty());
  EXPECT_EQ(svc_->CountEntities(MarkUnread, L"bob@h", 1), 0);
  EXPECT_EQ(svc_->StoreNow(), 0);
  EXPECT_TRUE(Keys(kMarkFamily).empty());
  EXPECT_TRUE(MarkCalls().empty());

  // Without state data either.
  struct NoData : MarkUnreadSyncService {
    NoData() { data_.reset(); }
  } bare;
  EXPECT_EQ(bare.ApplyLocalChanges(add), 4);
  EXPECT_EQ(bare.SyncIfDue(), 0);
  EXPECT_EQ(bare.StoreNow(), 0);
  EXPECT_EQ(bare.MergeSnapshot(MarkUnread, {SyncEntityPtr(MakeSyncEntity<MarkUnread>({}))}, &bare), 3);
  EXPECT_EQ(bare.OnMarkRequestReturned(L"x", 0), 0);
}

TEST_F(MarkSyncTest, ANewServiceOnTheSameFileLoadsTheMarks) {
  // No fetch or store has run, so the rows written by this call are all that the second service
  // can find.
  svc_->ApplyLocalChanges(MarkChange(Add, {Mark(L"s1@h", L"a", 100, 1), Mark(L"s2@h", L"b", 200, 2)}));
  MarkUnreadSyncService again;
  // This service has no request channel and never fetches: its marks can come only from the file.
  // One entity holds the marks of both sessions.
  again.SetMessengerDB(Db());
  SyncEntityList all = again.GetEntities(MarkUnread);
  ASSERT_EQ(all.size(), 1u);
  std::vector<MarkUnreadItem_s> marks;
  ASSERT_TRUE(MarkUnreadEntityCast(all[0], &marks));
  EXPECT_EQ(Describe(marks), (std::vector<std::string>{"s1@h/a@100:1", "s2@h/b@200:2"}));
  EXPECT_EQ(again.CountEntities(MarkUnread, L"s2@h", 2), 1);
}

// ---- the back-off of fetches and stores on the fake clock

TEST_F(MarkSyncTest, AFailingFetchGoesOutAgainOnTheBackOffScheduleUntilOneSucceeds) {
  fake_.FailFetches(5);
  std::vector<int64_t> spacing;
  // Seconds since the last send. The loop asks once per second, so a gap is exact to one tick.
  int64_t since = 0;
  int sent = 0;
  while (sent < 8) {
    if (svc_->SyncIfDue() == 1) {
      // The first send has nothing before it to measure from, so eight sends give seven gaps.
      if (sent++ > 0) spacing.push_back(since);
      since = 0;
      Pump();
    }
    clock_.advance_ms(1000);
    ++since;
  }
  // The gaps fit delays of 0, 3, 10, 30, 120 and 21600 seconds, each passed by one tick: a fetch
  // goes out when more than the delay has gone by, so a delay of 3 gives a gap of 4. The last
  // delay repeats, so the waiting stops growing at six hours.
  EXPECT_EQ(spacing, (std::vector<int64_t>{1, 4, 11, 31, 121, 21601, 21601}));
  EXPECT_EQ(svc_->data()->state, Initial);

  // The long delay still applies to the next fetch, so the loop steps the clock until it is due.
  // Only a success sets the delay back to 0.
  fake_.FailFetches(0);
  while (svc_->SyncIfDue() != 1) clock_.advance_ms(1000);
  Pump();
  EXPECT_EQ(svc_->data()->state, Clean);
  EXPECT_EQ(svc_->data()->backoff.delays[SyncRetryBackoff::kFetch], 0);
}

TEST_F(MarkSyncTest, AFailingStoreWaitsSixHoursAfterFiveChecksWhileStoreNowStillSends) {
  Fetch();
  // The call is accepted with 0 and its completion then reports 5, so the failure shows only after
  // Pump().
  fake_.FailMarkCalls(5);
  svc_->ApplyLocalChanges(MarkChange(Add, {Mark(L"bob@h", L"m1", 1000, 1)}));
  // A fetch answers 1, but a store hands on the interface's code. A 0 here therefore does not mean
  // that nothing was sent.
  EXPECT_EQ(svc_->SyncIfDue(), 0);  // sent: the code 0
  Pump();
  ASSERT_EQ(MarkCalls().size(), 1u);
  EXPECT_TRUE(svc_->data()->IsDirty());

  std::vector<int64_t> intervals;
  // Each check lengthens the store's delay by one step even though it sends nothing. Five checks
  // in five seconds thus reach 21600, and the call count stays at 1.
  for (int check = 0; check < 5; ++check) {
    clock_.advance_ms(1000);
    svc_->SyncIfDue();
    intervals.push_back(svc_->data()->backoff.delays[SyncRetryBackoff::kStore]);
  }
  EXPECT_EQ(intervals, (std::vector<int64_t>{3, 10, 30, 120, 21600}));
  EXPECT_EQ(MarkCalls().size(), 1u);

  fake_.FailMarkCalls(0);
  clock_.advance_ms(1000);
  // Sends at once in spite of the six-hour delay, and the completed store sets that delay back to
  // 0.
  svc_->StoreNow();
  EXPECT_EQ(MarkCalls().size(), 2u);
  Pump();
  EXPECT_EQ(svc_->data()->state, Clean);
  EXPECT_EQ(svc_->data()->backoff.delays[SyncRetryBackoff::kStore], 0);
}

TEST_F(MarkSyncTest, AChangeBeforeTheFirstFetchIsFetchedFirstMergedAndThenStored) {
  fake_.Put("bob@h", "m1", 1000, 2);
  svc_->ApplyLocalChanges(MarkChange(Add, {Mark(L"bob@h", L"m2", 2000, 1)}));
  // This state keeps the change apart from plain Dirty: the server's list is still unknown, so the
  // next due step is a fetch.
  EXPECT_EQ(svc_->data()->state, DirtyBeforeFetch);

  clock_.advance_ms(1000);
  EXPECT_EQ(svc_->SyncIfDue(), 1);  // the fetch, not the store
  EXPECT_TRUE(MarkCalls().empty());
  Pump();
  // Not Clean, because the fetch does not settle the pending add. Dirty makes the next SyncIfDue()
  // choose the store.
  EXPECT_EQ(svc_->data()->state, Dirty);
  // The plain merge: the server's mark comes in, the local one waits for its store.
  EXPECT_EQ(Held(), std::vector<std::string>{"bob@h/m1@1000:2"});
  EXPECT_EQ(Describe(svc_->data()->added), std::vector<std::string>{"bob@h/m2@2000:1"});

  clock_.advance_ms(1000);
  EXPECT_EQ(svc_->SyncIfDue(), 0);  // the store: sent
  EXPECT_EQ(MarkCalls(), std::vector<std::string>{"1|bob@h:2000:1"});
  Pump();
  EXPECT_EQ(svc_->data()->state, Clean);
  // The mark call carries session, time and flags only, so the new mark is listed without its
  // message id.
  EXPECT_EQ(fake_.Marks(), (std::vector<std::string>{"bob@h/m1@1000:2", "bob@h/@2000:1"}));
}

// The state data alone: the end of a store against the changes made meanwhile, and an empty
// acknowledgement.
TEST_F(MarkSyncTest, AStoreEndsCleanUnlessTheDataChangedAfterItsAttempt) {
  for (bool changedAfter : {false, true}) {
    SCOPED_TRACE(changedAfter ? "changed after the attempt" : "no later change");
    MarkUnreadStateData data;
    data.state = Clean;
    const MarkUnreadItem_s mark = Mark(L"bob@h", L"m1", 1000, 1);
    ASSERT_TRUE(data.AddItem(mark));
    // The clock moves between the steps to give the change, the store attempt and the later change
    // different times. With the change at t, the attempt falls at t+1 and MarkChanged() at t+2;
    // being later than the attempt, it keeps the data dirty.
    clock_.advance_ms(1000);
    ASSERT_TRUE(data.ShouldStore(Jvt::Time::Now()));
    clock_.advance_ms(1000);
    if (changedAfter) data.MarkChanged();
    bool changed = false;
    data.NotifyStore(0, MarkChange(Add, {mark}), &changed);
    // The acknowledged mark leaves the pending lists in both cases, so only the state tells that a
    // newer change is waiting.
    EXPECT_FALSE(data.HasPendingChanges());
    EXPECT_EQ(data.state, changedAfter ? Dirty : Clean);
    EXPECT_EQ(changed, !changedAfter);
  }

  // An acknowledgement with no changes still ends the back-off, taking the delay from 30 to 0, but
  // it settles nothing: the state stays Dirty and no change is reported.
  MarkUnreadStateData data;
  data.state = Dirty;
  data.backoff.delays[SyncRetryBackoff::kStore] = 30;
  bool changed = false;
  data.NotifyStore(0, {}, &changed);
  EXPECT_EQ(data.backoff.delays[SyncRetryBackoff::kStore], 0);
  EXPECT_EQ(data.state, Dirty);
  EXPECT_FALSE(changed);
  EXPECT_EQ(Logged("[MarkUnreadStateData::NotifyStore] sync change list size 0."), 1);
  data.state = Clean;
  data.ForceStore(Jvt::Time::Now());
  EXPECT_EQ(Logged("[MarkUnreadStateData::ForceStore] state NOT dirty, ignore."), 1);
}

// ---- through the marks manager, bound as at sign-in

TEST_F(MarkSyncTest, MarkAsUnreadReachesTheMarkInterfaceAndItsCompletionEmptiesThePendingCall) {
  // The manager makes its own service, so the fixture's one is dropped first.
  svc_.reset();
  ns_orva_messager::MarkMSGMgrImpl mgr;  // the default hook: the real service
  ASSERT_NE(mgr.GetSyncService(), nullptr);
  // Also replaces the mark sink, so completions go to the manager and no longer to returns_, whose
  // service is gone. This has to come before the first Pump().
  mgr.Init(ws_.GetRequestRunner(), ws_.GetMarkMessageAPI(), nullptr, nullptr);
  EXPECT_EQ(ws_.MarkSink(), static_cast<KV_webservice::IOrvaMarkMessageSink*>(&mgr));

  orva_data::MessageSendInfo_s message;
  message.sessionId = L"bob@h";
  message.messageId = L"m1";
  message.sendTime = 1700000000123;
  EXPECT_TRUE(mgr.MarkAsUnread(message));
  // The manager stores at once, with no fetch before it. The message's send time serves both as
  // the mark's time and as the key of its row.
  EXPECT_EQ(MarkCalls(), std::vector<std::string>{"1|bob@h:1700000000123:1"});
  EXPECT_EQ(Keys(kMarkFamily), std::vector<std::string>{"1700000000123"});
  MarkUnreadServerCommunicator* comm = mgr.GetSyncService()->GetServerCommunicator();
  EXPECT_EQ(comm->pending().size(), 1u);
  // The count already includes the mark while its call is still pending.
  EXPECT_EQ(mgr.GetSessionMarkedUnreadCount(L"bob@h"), 1);

  Pump();  // the scripted completion, through the manager's sink
  EXPECT_TRUE(comm->pending().empty());
  EXPECT_EQ(fake_.Marks(), std::vector<std::string>{"bob@h/@1700000000123:1"});
}

}  // namespace
}  // namespace ns_orva_syncer
