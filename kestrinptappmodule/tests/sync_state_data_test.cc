// The sync state data: the retry back-off, the list state data (call history and the
// private-storage lists) and the single-item state data, all on the fake clock. The run's leak
// check counts every entity these tests make.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kestrinptappmodule/sync/SingleItemSyncableServiceData.h"
#include "kestrinptappmodule/sync/SyncRetryBackoff.h"
#include "kestrinptappmodule/sync/SyncableServiceData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"

namespace ns_orva_syncer {
namespace {

using Jvt::Time;
using Jvt::TimeDelta;

// ---------------------------------------------------------------------------------------------
// Items of the list kinds, by identity and a value beside it.

template <int N>
SyncItem<N> MakeItem(const std::string& id, const std::string& value = "") {
  // Call history keeps the identity in texts[0] and the value in texts[1]. The strings are widened
  // character by character, which is enough for the plain ASCII ids used here.
  if constexpr (N == CallHistory) {
    orva_data::CallHistoryInfo info;
    info.texts[0] = Jvt::CStringW(std::wstring(id.begin(), id.end()).c_str());
    info.texts[1] = Jvt::CStringW(std::wstring(value.begin(), value.end()).c_str());
    return info;
  } else {
    // Items of one kind share the key that MakePSSyncKey fills in, so the "v" attribute is what
    // tells them apart. "x" is left out for an empty value, and ValueOf then reads back an empty
    // string, so the item shows as "a=".
    PSSyncItem_s item;
    MakePSSyncKey(N, &item.key);
    item.attributes["v"] = id;
    if (!value.empty()) item.attributes["x"] = value;
    return item;
  }
}

// An item the kind refuses: an empty call id, or a private-storage item without a full key.
template <int N>
SyncItem<N> MakeInvalid() {
  if constexpr (N == CallHistory) {
    return MakeItem<N>("", "some value");
  } else {
    // Starts from a valid "a" and blanks one part of the key, so the incomplete key is the sole
    // reason for a refusal.
    SyncItem<N> item = MakeItem<N>("a");
    item.key.storageNs = Jvt::CStringW();
    return item;
  }
}

// Undoes the widening in MakeItem. Each wide character is cut down to one char, so the text must
// stay within ASCII to survive the round trip.
std::string Narrow(const Jvt::CStringW& w) {
  std::string out;
  for (wchar_t c : w.str()) out.push_back(static_cast<char>(c));
  return out;
}

// Reads the identity from the place where MakeItem<N> wrote it: texts[0] for call history, the
// default attribute "v" otherwise. A change to the layout in one of them needs the same change in
// the other.
template <int N>
std::string IdOf(const SyncItem<N>& item) {
  if constexpr (N == CallHistory) return Narrow(item.texts[0]);
  else return GetItemValue(item);
}

template <int N>
std::string ValueOf(const SyncItem<N>& item) {
  if constexpr (N == CallHistory) return Narrow(item.texts[1]);
  else return GetItemValue(item, "x");
}

// "id=value" per item, in list order.
template <int N>
std::vector<std::string> Show(const std::vector<SyncItem<N>>& list) {
  // Order and duplicates are kept, so comparing the result with a Strings list also checks the
  // position of each item and any repeated identity.
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(IdOf<N>(item) + "=" + ValueOf<N>(item));
  return out;
}

// Unpacks an entity and shows it like a plain list. An entity that cannot be read as kind N
// records a test failure, but the function still returns and the caller's own comparison runs as
// well.
template <int N>
std::vector<std::string> ShowEntity(const SyncEntityPtr& entity) {
  std::vector<SyncItem<N>> items;
  EXPECT_TRUE(GetSyncEntityData<N>(entity, &items));
  return Show<N>(items);
}

template <int N>
SyncEntityPtr Entity(const std::vector<SyncItem<N>>& items) {
  return SyncEntityPtr(MakeSyncEntity<N>(items));
}

using Strings = std::vector<std::string>;

// The host log lines of level 1 written while it lives.
class LogLines {
 public:
  // The capture holds `this`, so the object must stay where it was built. The destructor passes
  // nullptr instead of putting an earlier capture back, so use one instance at a time and give
  // each its own scope.
  LogLines() {
    outside::jvt::testing::set_log_capture([this](int level, const char* line) {
      if (level == 1) lines_.emplace_back(line);
    });
  }
  ~LogLines() { outside::jvt::testing::set_log_capture(nullptr); }
  // Counts matching lines, not matches: each comparison adds 0 or 1, so a line that holds the text
  // twice still counts once.
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  std::vector<std::string> lines_;
};

// ---------------------------------------------------------------------------------------------
// Retry back-off.

TEST(SyncRetryBackoffTest, EdgeCases) {
  // Operation 1 is the store and 2 the fetch. `delays` is the whole map expected after the call,
  // so a missing or an extra entry fails the case just as a wrong delay does.
  struct Case {
    const char* what;
    std::function<bool(SyncRetryBackoff&)> run;  // answers what the last call answered
    bool answer;
    std::map<int32_t, int64_t> delays;
  };
  // The elapsed time must be greater than the delay, not equal to it. With no entry the delay
  // counts as 0: 0 s is refused but still leaves an entry {2, 0}, while 1 s passes and moves the
  // delay on to 3.
  const Case cases[] = {
      {"fresh fetch, 0 s", [](SyncRetryBackoff& b) { return b.CheckAndAdvance(2, 0); }, false,
       {{2, 0}}},
      {"fresh fetch, 1 s", [](SyncRetryBackoff& b) { return b.CheckAndAdvance(2, 1); }, true,
       {{2, 3}}},
      {"six hours stay",
       [](SyncRetryBackoff& b) {
         // 21600 is the last step of the schedule: 21601 s passes and the delay stays where it is.
         b.delays[2] = 21600;
         return b.CheckAndAdvance(2, 21601);
       },
       true, {{2, 21600}}},
      {"six hours not passed",
       [](SyncRetryBackoff& b) {
         // Exactly the delay is not enough: 21600 > 21600 is false, and a refused call does not
         // move the delay.
         b.delays[2] = 21600;
         return b.CheckAndAdvance(2, 21600);
       },
       false, {{2, 21600}}},
      {"unknown operation",
       [](SyncRetryBackoff& b) {
         // Resetting an operation that has no entry must not create one. The check that follows
         // creates it, starts from 0 and, as 1 > 0, advances it to 3.
         b.ResetDelay(7);
         const bool none = b.delays.empty();
         return none && b.CheckAndAdvance(7, 1);
       },
       true, {{7, 3}}},
      {"fresh store advance", [](SyncRetryBackoff& b) { return b.AdvanceStoreDelay() == 3; }, true,
       {{1, 3}}},
      {"-1 advances to 0",
       [](SyncRetryBackoff& b) {
         // AdvanceStoreDelay steps the delay without looking at any elapsed time. From -1 the next
         // step is 0, not 3.
         b.delays[1] = -1;
         return b.AdvanceStoreDelay() == 0;
       },
       true, {{1, 0}}},
      {"21600 stays through advance",
       [](SyncRetryBackoff& b) {
         b.delays[1] = 21600;
         return b.AdvanceStoreDelay() == 21600;
       },
       true, {{1, 21600}}},
      {"negative elapsed against delay 0",
       [](SyncRetryBackoff& b) { return b.CheckAndAdvance(1, -5); }, false, {{1, 0}}},
      {"reset both",
       [](SyncRetryBackoff& b) {
         // A reset writes 0 into an existing entry and does not erase it, so both keys are still
         // expected in the map.
         b.delays[1] = 120;
         b.delays[2] = 30;
         b.ResetDelay(1);
         b.ResetDelay(2);
         return true;
       },
       true, {{1, 0}, {2, 0}}},
  };
  // Each case gets its own back-off object, so what one case writes into `delays` cannot reach the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyncRetryBackoff b;
    EXPECT_EQ(c.answer, c.run(b));
    EXPECT_EQ(c.delays, b.delays);
  }
}

// NextDelay is a fixed chain, 0, 3, 10, 30, 120, 21600, and the last value maps to itself. -1
// leads back to 0. Other values that are not on the chain, shown by 5 and -7, come back unchanged.
TEST(SyncRetryBackoffTest, ScheduleSteps) {
  const std::pair<int64_t, int64_t> steps[] = {{0, 3},     {3, 10},      {10, 30},      {30, 120},
                                               {120, 21600}, {21600, 21600}, {-1, 0},   {5, 5},
                                               {-7, -7}};
  for (auto [before, after] : steps) EXPECT_EQ(after, SyncRetryBackoff::NextDelay(before)) << before;
}

// ---------------------------------------------------------------------------------------------
// List state data: the pace of fetches and stores on the fake clock.

// Steps the clock one second at a time and answers the offsets (seconds since the previous
// allowed attempt) at which `due` allowed, until `count` were allowed.
std::vector<int64_t> AllowedSpacing(plat::clock::fake_clock& clock,
                                    const std::function<bool(Time)>& due, int count) {
  // `due` is asked after each step, so the smallest possible spacing is 1. It has to record its
  // own attempts, and it must allow again at some point, as the loop ends only when `count` is
  // reached. Seven attempts on the full schedule take 1+4+11+31+121+21601+21601 = 43370 steps.
  std::vector<int64_t> spacing;
  int64_t since = 0;
  while (static_cast<int>(spacing.size()) < count) {
    clock.advance_ms(1000);
    ++since;
    if (due(Time::Now())) {
      spacing.push_back(since);
      since = 0;
    }
  }
  return spacing;
}

// The call at the start has no earlier attempt to measure from and leaves the delay at 0. The next
// one therefore needs more than 0 s, which is 1, and raises the delay to 3. Then more than 3 s is
// needed, which is 4, and so on up to 21601.
TEST(SyncableServiceDataTest, FailingFetchBacksOffAndSuccessResets) {
  plat::clock::fake_clock clock;
  SyncableServiceData<MucNotify> data;
  ASSERT_TRUE(data.ShouldFetch(Time::Now()));  // the first call at once
  auto fetch_due = [&](Time now) {
    const bool due = data.ShouldFetch(now);
    if (due) {
      bool changed = false;
      // An error code leaves the state at Initial, and that keeps ShouldFetch open for the next
      // round. A successful answer here would move the state to Clean and the spacing loop would
      // not finish.
      data.NotifyFetch(1, SyncEntityPtr(), &changed);  // keeps failing
      EXPECT_EQ(Initial, data.state);
    }
    return due;
  };
  EXPECT_EQ((std::vector<int64_t>{1, 4, 11, 31, 121, 21601, 21601}),
            AllowedSpacing(clock, fetch_due, 7));
  // Seven allowed attempts walk the delay to its last step, where the final two spacings are
  // equal.
  EXPECT_EQ(21600, data.backoff.delays[SyncRetryBackoff::kFetch]);

  // The clock stepped back an hour allows at once and becomes the new reference.
  clock.set_real_time_us(Time::Now().ToInternalValue() - 3600LL * 1000000);
  const Time back = Time::Now();
  // The permission comes from the clock being earlier than the last attempt, not from the delay,
  // which is still 21600 s. CheckAndAdvance refuses a negative elapsed time, as the -5 case above
  // shows, so this case cannot be left to it.
  EXPECT_TRUE(data.ShouldFetch(back));
  EXPECT_EQ(back, data.lastFetchTime);
  // The step back does not clear the delay. One second after the new reference is far below 21600
  // s, so the fetch is refused; with a delay of 0 it would have been allowed.
  EXPECT_FALSE(data.ShouldFetch(back + TimeDelta::FromSeconds(1)));

  // A successful fetch puts the delay back to 0: after a reset the next fetch goes out once
  // more than 0 seconds passed.
  bool changed = false;
  // An empty list with code 0 is a full success: it resets the fetch delay and moves the state on
  // just as a filled list does.
  data.NotifyFetch(0, Entity<MucNotify>({}), &changed);
  EXPECT_EQ(0, data.backoff.delays[SyncRetryBackoff::kFetch]);
  EXPECT_EQ(Clean, data.state);
  EXPECT_FALSE(data.ShouldFetch(back + TimeDelta::FromSeconds(100)));  // not in state 1
  // ResetState reopens fetching but keeps lastFetchTime, or the call at 999 ms would pass as a
  // first attempt. Elapsed time counts in whole seconds here: 999 ms gives 0, which is not more
  // than the delay of 0, and 1 s gives 1.
  data.ResetState();
  EXPECT_FALSE(data.ShouldFetch(back + TimeDelta::FromMilliseconds(999)));
  EXPECT_TRUE(data.ShouldFetch(back + TimeDelta::FromSeconds(1)));
}

TEST(SyncableServiceDataTest, FailingStoreBacksOffInStateTwoOnly) {
  plat::clock::fake_clock clock;
  SyncableServiceData<CallHistory> data;
  // The add leaves an entry in the pending list for the whole test. The states below are then set
  // by hand, so the refusals come from the state and not from a lack of something to store.
  EXPECT_TRUE(data.AddItem(MakeItem<CallHistory>("c1")));
  data.state = Clean;
  EXPECT_FALSE(data.ShouldStore(Time::Now()));
  data.state = DirtyBeforeFetch;
  EXPECT_FALSE(data.ShouldStore(Time::Now()));
  data.state = Initial;
  EXPECT_FALSE(data.ShouldStore(Time::Now()));
  // A refused probe must not record an attempt. As the time is still null, the first probe in
  // state Dirty is allowed at once.
  EXPECT_TRUE(data.lastStoreTime.is_null());
  data.state = Dirty;
  EXPECT_FALSE(data.ShouldFetch(Time::Now()));
  ASSERT_TRUE(data.ShouldStore(Time::Now()));

  auto store_due = [&](Time now) {
    const bool due = data.ShouldStore(now);
    if (due) {
      bool changed = false;
      SyncEntityPtr added;
      EXPECT_TRUE(data.GetAddedEntity(&added));
      // The acknowledgement is passed along with an error code, so it is not applied. "c1" stays
      // pending, and GetAddedEntity can deliver it again in each round while the state stays
      // Dirty.
      data.NotifyStore(5, {SyncChange(Add, added)}, &changed);
      EXPECT_EQ(Dirty, data.state);
    }
    return due;
  };
  EXPECT_EQ((std::vector<int64_t>{1, 4, 11, 31, 121, 21601, 21601}),
            AllowedSpacing(clock, store_due, 7));

  clock.set_real_time_us(Time::Now().ToInternalValue() - 3600LL * 1000000);
  // Stores treat a clock that went back as fetches do: allowed at once, and the earlier time
  // becomes lastStoreTime.
  EXPECT_TRUE(data.ShouldStore(Time::Now()));

  SyncEntityPtr added;
  ASSERT_TRUE(data.GetAddedEntity(&added));
  bool changed = false;
  // A change later than the start of the store would keep the data Dirty. Putting both times on
  // the same value means nothing changed since the start, so the hour taken off the clock cannot
  // decide the outcome.
  data.lastChangeTime = data.lastStoreTime;
  data.NotifyStore(0, {SyncChange(Add, added)}, &changed);
  EXPECT_EQ(0, data.backoff.delays[SyncRetryBackoff::kStore]);
  EXPECT_EQ(Clean, data.state);
  EXPECT_TRUE(changed);
}

// ---------------------------------------------------------------------------------------------
// List state data: the transition table, for a private-storage kind and the call history.

template <typename K>
class ListKindTest : public ::testing::Test {};
// Typed tests are parameterised by types, not by numbers, so each kind is wrapped in an
// integral_constant and the tests get it back as TypeParam::value.
template <int N>
using Kind = std::integral_constant<int, N>;
using ListKinds = ::testing::Types<Kind<StarSession>, Kind<CallHistory>>;
TYPED_TEST_SUITE(ListKindTest, ListKinds);

// A failing row prints its event as a number counted from 0 in this order, for example 5 for
// StoreOkChangedSinceStart. A new event needs a branch in the switch of TransitionTable, or its
// rows run without doing anything.
enum class Event {
  LocalChange,
  FetchOk,
  FetchFailed,
  StoreFailed,
  StoreOkAllAcknowledged,
  StoreOkChangedSinceStart,
  StoreOkSomeLeft,
  StoreOkEmptyList,
  Clear,
  Reset,
};

// States appear as numbers: 0 is Initial, 1 Clean, 2 Dirty and 3 DirtyBeforeFetch.
struct Row {
  int32_t from;
  Event event;
  int32_t to;
  std::optional<bool> changed;  // none: the flag is not written
};

// Where a row gives a flag, it is true exactly when `from` and `to` differ. State 3 means local
// changes made before the first good fetch: a fetch turns it into 2 because those changes still
// have to be stored, and a complete store leaves it at 3 because the fetch is still missing. A
// failed store leads to 2 from every state.
const Row kTransitions[] = {
    {0, Event::LocalChange, 3, {}},
    {1, Event::LocalChange, 2, {}},
    {2, Event::LocalChange, 2, {}},
    {3, Event::LocalChange, 3, {}},
    {0, Event::FetchOk, 1, true},
    {1, Event::FetchOk, 1, false},
    {2, Event::FetchOk, 2, false},
    {3, Event::FetchOk, 2, true},
    {0, Event::FetchFailed, 0, {}},
    {1, Event::FetchFailed, 1, {}},
    {2, Event::FetchFailed, 2, {}},
    {3, Event::FetchFailed, 3, {}},
    {0, Event::StoreFailed, 2, {}},
    {1, Event::StoreFailed, 2, {}},
    {2, Event::StoreFailed, 2, {}},
    {3, Event::StoreFailed, 2, {}},
    {0, Event::StoreOkAllAcknowledged, 1, true},
    {1, Event::StoreOkAllAcknowledged, 1, false},
    {2, Event::StoreOkAllAcknowledged, 1, true},
    {2, Event::StoreOkChangedSinceStart, 2, false},
    {3, Event::StoreOkAllAcknowledged, 3, false},
    {0, Event::StoreOkSomeLeft, 0, {}},
    {1, Event::StoreOkSomeLeft, 1, {}},
    {2, Event::StoreOkSomeLeft, 2, {}},
    {3, Event::StoreOkSomeLeft, 3, {}},
    {1, Event::StoreOkEmptyList, 1, {}},
    {2, Event::StoreOkEmptyList, 2, {}},
    {0, Event::Clear, 0, {}},
    {1, Event::Clear, 0, {}},
    {2, Event::Clear, 0, {}},
    {3, Event::Clear, 0, {}},
    {1, Event::Reset, 0, {}},
    {2, Event::Reset, 0, {}},
    {3, Event::Reset, 0, {}},
};

TYPED_TEST(ListKindTest, TransitionTable) {
  constexpr int N = TypeParam::value;
  plat::clock::fake_clock clock;
  for (const Row& row : kTransitions) {
    // Each row runs with the flag preset to both values. With one preset alone, a flag written
    // with that same value would look like a flag that was not touched.
    for (bool sentinel : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "from " << row.from << " event "
                                        << static_cast<int>(row.event) << " sentinel " << sentinel);
      SyncableServiceData<N> data;
      // Two local adds are pending; the store of "a" started when the change was made.
      ASSERT_TRUE(data.AddItem(MakeItem<N>("a")));
      // The second add is what remains pending when a store acknowledges just "a".
      ASSERT_TRUE(data.AddItem(MakeItem<N>("b")));
      // Equal times stand for no change since the store began. StoreOkChangedSinceStart breaks
      // this on purpose by moving the clock before it marks another change.
      data.lastStoreTime = data.lastChangeTime;
      // Must come after the adds, since those have already moved the state from 0 to 3.
      data.state = row.from;
      const SyncChange ack_a(Add, Entity<N>({MakeItem<N>("a")}));
      const SyncChange ack_both(Add, Entity<N>({MakeItem<N>("a"), MakeItem<N>("b")}));
      bool changed = sentinel;
      switch (row.event) {
        case Event::LocalChange:
          // MarkChanged answers the state it found, not the one it sets: from 0 it answers 0 and
          // leaves 3.
          EXPECT_EQ(row.from, data.MarkChanged());
          break;
        case Event::FetchOk:
          data.NotifyFetch(0, Entity<N>({MakeItem<N>("a"), MakeItem<N>("c")}), &changed);
          break;
        case Event::FetchFailed:
          // The failed fetch carries a usable list all the same, so the code alone has to keep the
          // state as it was.
          data.NotifyFetch(1, Entity<N>({MakeItem<N>("c")}), &changed);
          break;
        case Event::StoreFailed:
          data.NotifyStore(1, {ack_both}, &changed);
          break;
        case Event::StoreOkAllAcknowledged:
          data.NotifyStore(0, {ack_both}, &changed);
          break;
        case Event::StoreOkChangedSinceStart:
          // Without this second the new change time would equal the store time and the row would
          // end in 1. With it the state stays 2, although both adds are acknowledged.
          clock.advance_ms(1000);
          data.MarkChanged();
          data.NotifyStore(0, {ack_both}, &changed);
          break;
        case Event::StoreOkSomeLeft:
          data.NotifyStore(0, {ack_a}, &changed);
          // Acknowledgements are matched by identity. "a" leaves the pending list, "b" stays, and
          // so the store does not count as complete.
          EXPECT_EQ(Strings{"b="}, Show<N>(data.added));
          break;
        case Event::StoreOkEmptyList:
          data.NotifyStore(0, {}, &changed);
          break;
        case Event::Clear:
          data.ClearData();
          break;
        case Event::Reset:
          data.ResetState();
          break;
      }
      EXPECT_EQ(row.to, data.state);
      // A row without a flag expects the preset value back; a row with one expects that value
      // whatever the preset was.
      EXPECT_EQ(row.changed.value_or(sentinel), changed);
      // State 3 counts as waiting for a fetch and not as dirty, even though it has local changes.
      // Code that looks for unsaved changes cannot rely on IsDirty alone.
      EXPECT_EQ(row.to == 0 || row.to == 3, data.IsWaitingForFetch());
      EXPECT_EQ(row.to == 2, data.IsDirty());
    }
  }
}

TYPED_TEST(ListKindTest, InvalidItemsAreRefusedEverywhere) {
  constexpr int N = TypeParam::value;
  SyncableServiceData<N> data;
  const auto bad = MakeInvalid<N>();
  // A present item of the same identity, so only validity refuses.
  SyncItem<N> present = bad;
  // Completing the key gives a valid item with the same "v" as `bad`, so the remove and update
  // calls below cannot fail merely because nothing is there. Call history has no such twin, as its
  // invalid item is the one with the empty id.
  if constexpr (N != CallHistory) {
    MakePSSyncKey(N, &present.key);
    // The silent form is needed: AddItem would fill a pending list, change the state and stamp the
    // change time, which the last three checks expect untouched.
    ASSERT_TRUE(data.SilentAddItem(present));
  }
  EXPECT_FALSE(data.AddItem(bad));
  EXPECT_FALSE(data.RemoveItem(bad));
  EXPECT_FALSE(data.UpdateItem(bad));
  EXPECT_FALSE(data.SilentAddItem(bad));
  EXPECT_FALSE(data.SilentRemoveItem(bad));
  EXPECT_FALSE(data.SilentUpdateItem(bad));
  EXPECT_FALSE(data.HasPendingChanges());
  // A refused operation has no side effect at all: no state change and no time stamp that could
  // later make a running store look outdated.
  EXPECT_EQ(Initial, data.state);
  EXPECT_TRUE(data.lastChangeTime.is_null());
}

TYPED_TEST(ListKindTest, PresentAndAbsentItemsAreRefused) {
  constexpr int N = TypeParam::value;
  SyncableServiceData<N> data;
  EXPECT_FALSE(data.RemoveItem(MakeItem<N>("a")));
  EXPECT_FALSE(data.UpdateItem(MakeItem<N>("a")));
  EXPECT_FALSE(data.SilentRemoveItem(MakeItem<N>("a")));
  EXPECT_FALSE(data.SilentUpdateItem(MakeItem<N>("a")));
  EXPECT_TRUE(data.AddItem(MakeItem<N>("a", "1")));
  // The same identity with another value is still a duplicate. AddItem never acts as an update, so
  // the value "1" stays.
  EXPECT_FALSE(data.AddItem(MakeItem<N>("a", "2")));
  EXPECT_FALSE(data.SilentAddItem(MakeItem<N>("a", "2")));
  // Acknowledged-later adds stay refused while pending, also when the item is gone meanwhile.
  EXPECT_TRUE(data.SilentRemoveItem(MakeItem<N>("a")));
  // The item is no longer in `items`, but "a=1" still waits in `added`, and AddItem checks both.
  // The silent removal does not touch the pending list.
  EXPECT_FALSE(data.AddItem(MakeItem<N>("a", "3")));
  EXPECT_EQ(Strings{}, Show<N>(data.items));
  EXPECT_EQ(Strings{"a=1"}, Show<N>(data.added));
}

// ---------------------------------------------------------------------------------------------
// List state data: merging a fetch into dirty data.

TYPED_TEST(ListKindTest, LocalAddBeforeFirstFetchIsKeptAndStored) {
  constexpr int N = TypeParam::value;
  plat::clock::fake_clock clock;
  SyncableServiceData<N> data;
  ASSERT_TRUE(data.AddItem(MakeItem<N>("mine")));
  EXPECT_EQ(DirtyBeforeFetch, data.state);
  EXPECT_TRUE(data.ShouldFetch(Time::Now()));
  bool changed = false;
  // The server does not know "mine", but it is a pending add and so survives the merge. Local
  // items keep their place at the front and new server items are appended. The result is Dirty,
  // not Clean, because "mine" still has to go out.
  data.NotifyFetch(0, Entity<N>({MakeItem<N>("theirs")}), &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Dirty, data.state);
  EXPECT_EQ((Strings{"mine=", "theirs="}), Show<N>(data.items));
  EXPECT_EQ(Strings{"mine="}, Show<N>(data.added));
  EXPECT_EQ(1, data.loaded);
  EXPECT_TRUE(data.ShouldStore(Time::Now()));
}

TYPED_TEST(ListKindTest, MergeRespectsPendingLists) {
  constexpr int N = TypeParam::value;
  SyncableServiceData<N> data;
  bool changed = false;
  // From Initial without local changes the server's list is taken as it is, which gives a Clean
  // base for the four local changes below.
  data.NotifyFetch(0, Entity<N>({MakeItem<N>("a", "1"), MakeItem<N>("b", "1"),
                                 MakeItem<N>("c", "1")}),
                   &changed);
  ASSERT_EQ(Clean, data.state);
  ASSERT_TRUE(data.RemoveItem(MakeItem<N>("a")));       // pending removal
  ASSERT_TRUE(data.UpdateItem(MakeItem<N>("b", "2")));  // local value on both sides
  ASSERT_TRUE(data.UpdateItem(MakeItem<N>("c", "2")));  // local only after the fetch, not added
  ASSERT_TRUE(data.AddItem(MakeItem<N>("d", "1")));     // local only, pending add
  ASSERT_EQ(Dirty, data.state);

  // Traced by item: "a" is on the server but pending removal, so it does not return; "b" is on
  // both sides and keeps the local 2 over 9; "c" is missing on the server and not a pending add,
  // so it goes despite its pending update; "d" is a pending add and stays; "e" is new and is
  // appended.
  data.NotifyFetch(0, Entity<N>({MakeItem<N>("a", "9"), MakeItem<N>("b", "9"),
                                 MakeItem<N>("e", "9")}),
                   &changed);
  // The flag reports a change of state, not of the list. The items did change here, but the state
  // went from Dirty to Dirty.
  EXPECT_FALSE(changed);
  EXPECT_EQ(Dirty, data.state);
  EXPECT_EQ((Strings{"b=2", "d=1", "e=9"}), Show<N>(data.items));
  EXPECT_EQ((Strings{"b=2", "d=1", "e=9"}), ShowEntity<N>(data.snapshot));
  // The pending lists are not touched by a merge.
  EXPECT_EQ(Strings{"d=1"}, Show<N>(data.added));
  // The pending entry is the item handed to RemoveItem, which had no value, and not the stored
  // "a=1".
  EXPECT_EQ(Strings{"a="}, Show<N>(data.removed));
  EXPECT_EQ((Strings{"b=2", "c=2"}), Show<N>(data.updated));
}

TYPED_TEST(ListKindTest, FetchedDuplicatesAreTakenOverAndTheFirstIsRemoved) {
  constexpr int N = TypeParam::value;
  SyncableServiceData<N> data;
  bool changed = false;
  // A fetch without local changes copies the list as sent and does not fold repeated identities.
  // Later updates and removals act on the first match: "a=1" becomes "a=3" and is then removed,
  // while "a=2" stays throughout.
  data.NotifyFetch(0, Entity<N>({MakeItem<N>("a", "1"), MakeItem<N>("b"), MakeItem<N>("a", "2")}),
                   &changed);
  EXPECT_EQ((Strings{"a=1", "b=", "a=2"}), Show<N>(data.items));
  ASSERT_TRUE(data.UpdateItem(MakeItem<N>("a", "3")));
  EXPECT_EQ((Strings{"a=3", "b=", "a=2"}), Show<N>(data.items));
  ASSERT_TRUE(data.RemoveItem(MakeItem<N>("a")));
  EXPECT_EQ((Strings{"b=", "a=2"}), Show<N>(data.items));
  EXPECT_EQ(Strings{"a="}, Show<N>(data.removed));
}

// The owner loads its store by replacing `items` and rebuilding the snapshot; lookups then see
// the new list, not the identities of the one it replaced (even at the same length).
TYPED_TEST(ListKindTest, LookupsFollowAListTheOwnerReplaced) {
  constexpr int N = TypeParam::value;
  SyncableServiceData<N> data;
  ASSERT_TRUE(data.SilentAddItem(MakeItem<N>("a")));
  data.items = {MakeItem<N>("b")};
  // Follows the replacement of `items`. Both lists have one entry, so their length gives no hint
  // that the content is different.
  data.RebuildSnapshot();
  EXPECT_FALSE(data.SilentAddItem(MakeItem<N>("b")));
  EXPECT_TRUE(data.SilentAddItem(MakeItem<N>("a")));
  EXPECT_EQ((Strings{"b=", "a="}), Show<N>(data.items));
  data.items.push_back(MakeItem<N>("c"));  // changed in place, longer
  // No rebuild came between the push_back and this call, yet "c" is found and refused.
  EXPECT_FALSE(data.AddItem(MakeItem<N>("c")));
  EXPECT_TRUE(data.SilentRemoveItem(MakeItem<N>("c")));
  // Works because "c" was taken out silently and is in no pending list. Had it been waiting in
  // `added`, the add would be refused.
  EXPECT_TRUE(data.AddItem(MakeItem<N>("c", "1")));
  EXPECT_EQ((Strings{"b=", "a=", "c=1"}), Show<N>(data.items));
  EXPECT_EQ((Strings{"b=", "a=", "c=1"}), ShowEntity<N>(data.snapshot));
}

// A merge takes one item per server identity, drops every local copy of an identity the server
// lacks, and keeps local duplicates of an identity it has.
TYPED_TEST(ListKindTest, MergeWithDuplicatesOnBothSides) {
  constexpr int N = TypeParam::value;
  SyncableServiceData<N> data;
  bool changed = false;
  data.NotifyFetch(0, Entity<N>({MakeItem<N>("a", "1"), MakeItem<N>("b", "1"),
                                 MakeItem<N>("a", "2"), MakeItem<N>("b", "2")}),
                   &changed);
  ASSERT_TRUE(data.AddItem(MakeItem<N>("d")));  // state 2
  // Both local copies of "a" stay with their own values since the server has that identity, both
  // copies of "b" go, "d" stays as a pending add, and of the two "e" items the first, "e=1", is
  // taken.
  data.NotifyFetch(0, Entity<N>({MakeItem<N>("a", "9"), MakeItem<N>("e", "1"),
                                 MakeItem<N>("e", "2")}),
                   &changed);
  EXPECT_EQ((Strings{"a=1", "a=2", "d=", "e=1"}), Show<N>(data.items));
  EXPECT_EQ((Strings{"a=1", "a=2", "d=", "e=1"}), ShowEntity<N>(data.snapshot));
  // Lookups must match the merged list: "e" now counts as present, and "b" can be added again as
  // no copy of it is left.
  EXPECT_FALSE(data.AddItem(MakeItem<N>("e")));
  EXPECT_TRUE(data.AddItem(MakeItem<N>("b")));
}

TYPED_TEST(ListKindTest, FetchInCleanStateReplacesItemsEvenByNothing) {
  constexpr int N = TypeParam::value;
  SyncableServiceData<N> data;
  bool changed = false;
  data.NotifyFetch(0, Entity<N>({MakeItem<N>("a")}), &changed);
  // Picks a kind other than N, so the entity is valid in itself but of the wrong kind for this
  // data.
  constexpr int kOther = N == CallHistory ? MucNotify : CallHistory;
  changed = true;
  // An entity of another kind counts as an empty list, not as a failure: the old items go and the
  // state stays Clean. The flag was set to true beforehand to show that false is really written.
  data.NotifyFetch(0, Entity<kOther>({MakeItem<kOther>("x")}), &changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(Clean, data.state);
  EXPECT_EQ(Strings{}, Show<N>(data.items));
  ASSERT_TRUE(data.snapshot);  // an entity of an empty list, not an empty reference
  EXPECT_EQ(Strings{}, ShowEntity<N>(data.snapshot));
  // Fills the list again, so that the null entity in the next call has something to clear.
  data.NotifyFetch(0, Entity<N>({MakeItem<N>("b")}), &changed);
  data.NotifyFetch(0, SyncEntityPtr(), &changed);
  EXPECT_EQ(Strings{}, Show<N>(data.items));
}

// ---------------------------------------------------------------------------------------------
// List state data: pending lists and acknowledgements.

TYPED_TEST(ListKindTest, PendingListsKeepTheirFirstEntries) {
  constexpr int N = TypeParam::value;
  SyncableServiceData<N> data;
  // Added silently, so "a" exists without an entry in `added` and the lists below contain just
  // what the later calls put there.
  ASSERT_TRUE(data.SilentAddItem(MakeItem<N>("a", "0")));
  ASSERT_TRUE(data.UpdateItem(MakeItem<N>("a", "1")));
  ASSERT_TRUE(data.UpdateItem(MakeItem<N>("a", "2")));
  // The second update of "a" changes `items` but not the entry that is already pending, so
  // `updated` keeps 1 while the item itself holds 2.
  EXPECT_EQ(Strings{"a=1"}, Show<N>(data.updated));
  EXPECT_EQ(Strings{"a=2"}, Show<N>(data.items));

  ASSERT_TRUE(data.AddItem(MakeItem<N>("b")));
  ASSERT_TRUE(data.RemoveItem(MakeItem<N>("b")));
  // An add and a later removal do not cancel each other out. "b" stays in both pending lists, and
  // each entry needs its own acknowledgement.
  EXPECT_EQ(Strings{"b="}, Show<N>(data.added));
  EXPECT_EQ(Strings{"b="}, Show<N>(data.removed));
  EXPECT_EQ(Strings{"a=2"}, Show<N>(data.items));

  // The pending entities are copies of the lists; an empty list gives none.
  SyncEntityPtr added, removed, updated;
  ASSERT_TRUE(data.GetAddedEntity(&added));
  ASSERT_TRUE(data.GetRemovedEntity(&removed));
  ASSERT_TRUE(data.GetUpdatedEntity(&updated));
  EXPECT_EQ(Strings{"a=1"}, ShowEntity<N>(updated));
  EXPECT_EQ(N, added->kind());

  // An acknowledgement of an update that matches nothing changes no list and no state.
  bool changed = true;
  data.NotifyStore(0, {SyncChange(Update, Entity<N>({MakeItem<N>("zz")})),
                       SyncChange(OverWrite, Entity<N>({MakeItem<N>("a")}))},
                   &changed);
  // The flag was set to true before the call and is left alone, as pending entries remain. "a" is
  // still in `updated` too: an OverWrite acknowledgement does not clear it, even with a matching
  // identity.
  EXPECT_TRUE(changed);
  EXPECT_EQ(Strings{"b="}, Show<N>(data.added));
  EXPECT_EQ(Strings{"b="}, Show<N>(data.removed));
  EXPECT_EQ(Strings{"a=1"}, Show<N>(data.updated));
  EXPECT_EQ(DirtyBeforeFetch, data.state);

  // Acknowledging all three completes the store.
  data.state = Dirty;
  // The state was set to Dirty by hand because a complete store in DirtyBeforeFetch would leave it
  // there. Equal times then let the store count as up to date.
  data.lastStoreTime = data.lastChangeTime;
  data.NotifyStore(0, {SyncChange(Add, added), SyncChange(Delete, removed),
                       SyncChange(Update, updated)},
                   &changed);
  EXPECT_FALSE(data.HasPendingChanges());
  EXPECT_EQ(Clean, data.state);
  EXPECT_TRUE(changed);
  SyncEntityPtr none;
  EXPECT_FALSE(data.GetAddedEntity(&none));
  EXPECT_FALSE(none);
}

TEST(SyncableServiceDataTest, ChangeStrictlyAfterForcedStoreKeepsItDirty) {
  plat::clock::fake_clock clock;
  // Runs once with the change at the very moment of the store and once a microsecond later. The
  // comparison is strict and uses full clock precision, unlike the back-off, which counts whole
  // seconds.
  for (int64_t later_us : {0, 1}) {
    SCOPED_TRACE(later_us);
    SyncableServiceData<RecentChat> data;
    bool changed = false;
    data.NotifyFetch(0, Entity<RecentChat>({MakeItem<RecentChat>("a")}), &changed);
    ASSERT_TRUE(data.UpdateItem(MakeItem<RecentChat>("a", "1")));
    ASSERT_EQ(Dirty, data.state);
    // Sets the time of the store directly, without asking the back-off, and this is the time that
    // the later change is compared with.
    data.ForceStore(Time::Now());
    EXPECT_EQ(Time::Now(), data.lastStoreTime);
    clock.advance_us(later_us);
    data.MarkChanged();
    SyncEntityPtr updated;
    ASSERT_TRUE(data.GetUpdatedEntity(&updated));
    data.NotifyStore(0, {SyncChange(Update, updated)}, &changed);
    // In the second round the state stays Dirty although the one pending update was acknowledged,
    // because the change time is 1 µs past the store time.
    EXPECT_EQ(later_us ? Dirty : Clean, data.state);
    EXPECT_EQ(later_us == 0, changed);
  }
}

TEST(SyncableServiceDataTest, ForceStoreOutsideDirtyLogsAndKeepsTheTime) {
  plat::clock::fake_clock clock;
  // The minimum level outlives this test, so the old value is kept and put back at the end. Left
  // at 2, it would suppress the level 1 lines that other tests count.
  const int min_level = logging::GetMinLogLevel();
  SyncableServiceData<MucNotify> data;
  data.state = Clean;
  {
    // The inner scope ends this capture before the next one is installed.
    LogLines log;
    data.ForceStore(Time::Now());
    EXPECT_EQ(1, log.Count("[SyncableServiceData::ForceStore] state NOT dirty, ignore. "));
  }
  EXPECT_TRUE(data.lastStoreTime.is_null());
  {
    // Above level 1 the host writes none of the three lines.
    logging::SetMinLogLevel(2);
    LogLines log;
    data.ForceStore(Time::Now());
    bool changed = false;
    data.NotifyFetch(0, SyncEntityPtr(), &changed);
    data.NotifyStore(0, {}, &changed);
    // Searches for the prefix that the lines of all three methods share, so one check covers them
    // together.
    EXPECT_EQ(0, log.Count("SyncableServiceData::"));
    logging::SetMinLogLevel(min_level);
  }
}

TEST(SyncableServiceDataTest, NotificationLogLines) {
  plat::clock::fake_clock clock;
  LogLines log;
  SyncableServiceData<MucNotify> data;
  bool changed = false;
  data.NotifyFetch(7, SyncEntityPtr(), &changed);
  data.NotifyFetch(
      0, Entity<MucNotify>({MakeItem<MucNotify>("a"), MakeItem<MucNotify>("b")}), &changed);
  data.NotifyStore(0, {}, &changed);
  data.NotifyStore(3, {}, &changed);
  // The text must match character by character, including the missing space in "0new" and the
  // trailing one. The item count is that of the list after the fetch.
  EXPECT_EQ(1, log.Count("[SyncableServiceData::NotifyFetch] old state: 0new state: 1 , data "
                         "item count: 2 "));
  EXPECT_EQ(1, log.Count("[SyncableServiceData::NotifyFetch]"));  // the failure logs nothing
  // Just the successful store with an empty list logs this line; the failed one with code 3 and an
  // equally empty list does not.
  EXPECT_EQ(1, log.Count("[SyncableServiceData::NotifyStore] sync change list size 0. "));
}

TEST(SyncableServiceDataTest, ClearDataKeepsUpdatesChangeTimeLoadedAndBackoff) {
  plat::clock::fake_clock clock;
  SyncableServiceData<NotifyKeywords> data;
  bool changed = false;
  // Called for its side effect: it sets lastFetchTime, so that the null time expected after
  // ClearData proves something.
  data.ShouldFetch(Time::Now());
  data.NotifyFetch(0, Entity<NotifyKeywords>({MakeItem<NotifyKeywords>("a"),
                                              MakeItem<NotifyKeywords>("b")}),
                   &changed);
  // One change of each sort, so all three pending lists hold an entry when ClearData runs and the
  // one it keeps can be told from the two it empties.
  ASSERT_TRUE(data.UpdateItem(MakeItem<NotifyKeywords>("a", "1")));
  ASSERT_TRUE(data.RemoveItem(MakeItem<NotifyKeywords>("b")));
  ASSERT_TRUE(data.AddItem(MakeItem<NotifyKeywords>("c")));
  ASSERT_TRUE(data.ShouldStore(Time::Now()));
  // A delay other than 0 shows that ClearData leaves the back-off alone. After clearing, a server
  // that keeps failing is still approached at the slower pace.
  data.backoff.delays[SyncRetryBackoff::kStore] = 30;
  const Time changed_at = data.lastChangeTime;
  SyncEntityPtr before;
  data.GetSyncEntity(&before);

  data.ClearData();
  EXPECT_EQ(Initial, data.state);
  EXPECT_TRUE(data.items.empty());
  EXPECT_TRUE(data.added.empty());
  EXPECT_TRUE(data.removed.empty());
  EXPECT_EQ(Strings{"a=1"}, Show<NotifyKeywords>(data.updated));
  EXPECT_EQ(changed_at, data.lastChangeTime);
  EXPECT_EQ(1, data.loaded);
  EXPECT_EQ(30, data.backoff.delays[SyncRetryBackoff::kStore]);
  EXPECT_TRUE(data.lastFetchTime.is_null());
  EXPECT_TRUE(data.lastStoreTime.is_null());
  EXPECT_FALSE(data.snapshot);
  // Starts out holding an entity, so the empty reference afterwards shows that GetSyncEntity
  // overwrites its argument even when there is no snapshot.
  SyncEntityPtr after(MakeSyncEntity<NotifyKeywords>({}));
  data.GetSyncEntity(&after);
  EXPECT_FALSE(after);
  // The reference taken before the clearing still shows the old list: "a" updated, "b" removed and
  // "c" added.
  EXPECT_EQ((Strings{"a=1", "c="}), ShowEntity<NotifyKeywords>(before));
}

TEST(SyncableServiceDataTest, SnapshotReferencesKeepTheirDataSet) {
  SyncEntityPtr old_ref;
  {
    SyncableServiceData<CallHistory> data;
    ASSERT_TRUE(data.SilentAddItem(MakeItem<CallHistory>("c1")));
    data.GetSyncEntity(&old_ref);
    EXPECT_EQ(2, old_ref->ref_count());  // the object's and ours
    // Each change builds a new entity instead of editing the shared one. The object lets go of the
    // old entity, so its count drops from 2 to 1 and the holder keeps seeing the list as it was.
    ASSERT_TRUE(data.SilentAddItem(MakeItem<CallHistory>("c2")));
    EXPECT_EQ(Strings{"c1="}, ShowEntity<CallHistory>(old_ref));
    SyncEntityPtr new_ref;
    data.GetSyncEntity(&new_ref);
    // The caller gets a reference to the very same entity, not a copy, so an entity handed out
    // must not be modified.
    EXPECT_EQ(new_ref.get(), data.snapshot.get());
    EXPECT_EQ((Strings{"c1=", "c2="}), ShowEntity<CallHistory>(new_ref));
    EXPECT_EQ(1, old_ref->ref_count());
  }
  EXPECT_EQ(1, old_ref->ref_count());  // the only holder; its release frees it (leak check)
  old_ref.Release();
  EXPECT_FALSE(old_ref);
}

// ---------------------------------------------------------------------------------------------
// Single-item state data.

PSSyncItem_s DndItem(const std::string& value) {
  // Fills the fixed Dnd key and puts the text in "v", which GetItemValue reads by default.
  PSSyncItem_s item;
  PSSyncItemKey::MakeDnd(&item.key);
  item.attributes["v"] = value;
  return item;
}

TEST(SingleItemSyncableDataTest, TenSecondsBetweenAttempts) {
  plat::clock::fake_clock clock;
  SingleItemSyncableData<9> data;
  const Time t0 = Time::Now();
  EXPECT_TRUE(data.ShouldFetch(t0));
  EXPECT_FALSE(data.ShouldFetch(t0 + TimeDelta::FromSeconds(9)));
  // One millisecond short is refused and exactly 10 s is allowed. The limit itself passes here,
  // whereas the back-off of the list data needs more than its delay.
  EXPECT_FALSE(data.ShouldFetch(t0 + TimeDelta::FromMilliseconds(9999)));
  EXPECT_TRUE(data.ShouldFetch(t0 + TimeDelta::FromSeconds(10)));
  // The last attempt was recorded at t0 + 10, so t0 + 5 lies before it. It is allowed at once, and
  // the reference moves back to t0 + 5.
  EXPECT_TRUE(data.ShouldFetch(t0 + TimeDelta::FromSeconds(5)));  // the clock went back
  EXPECT_EQ(t0 + TimeDelta::FromSeconds(5), data.lastFetchTime);
  EXPECT_FALSE(data.ShouldStore(t0));  // state 0

  data.state = Dirty;
  EXPECT_FALSE(data.ShouldFetch(t0 + TimeDelta::FromSeconds(100)));
  // The store has its own reference time. This is its first attempt, so the fetches above do not
  // hold it up.
  EXPECT_TRUE(data.ShouldStore(t0));
  EXPECT_FALSE(data.ShouldStore(t0 + TimeDelta::FromSeconds(9)));
  EXPECT_TRUE(data.ShouldStore(t0 + TimeDelta::FromSeconds(10)));
  EXPECT_TRUE(data.ShouldStore(t0 - TimeDelta::FromHours(1)));
}

TEST(SingleItemSyncableDataTest, UnusableFetchesLeaveTheItemAndStillMoveToClean) {
  plat::clock::fake_clock clock;
  // Four lists that yield no single usable item: one of another kind, none at all, one with two
  // items and an empty one.
  const std::function<SyncEntityPtr()> unusable[] = {
      [] { return SyncEntityPtr(MakeSyncEntity<Snooze>({DndItem("other kind")})); },
      [] { return SyncEntityPtr(); },
      [] { return SyncEntityPtr(MakeSyncEntity<Dnd>({DndItem("1"), DndItem("2")})); },
      [] { return SyncEntityPtr(MakeSyncEntity<Dnd>({})); },
  };
  for (const auto& make : unusable) {
    SingleItemSyncableData<Dnd> data;
    // A new item gets an id of its own, so an unchanged id shows that the item was not even
    // replaced by another blank one.
    const std::wstring id = data.item.id.str();
    bool changed = false;
    data.NotifyFetch(0, make(), &changed);
    EXPECT_EQ(id, data.item.id.str());
    EXPECT_TRUE(data.item.attributes.empty());
    EXPECT_FALSE(data.snapshot);
    // The code was 0, so the fetch counts as done even without a usable item: the state moves on,
    // the flag is written and `loaded` is set. The list data differs in that it empties its list
    // in such a case.
    EXPECT_EQ(Clean, data.state);
    EXPECT_TRUE(changed);
    EXPECT_EQ(1, data.loaded);
  }
}

TEST(SingleItemSyncableDataTest, AcknowledgementCompletesOnlyWithAnUpdate) {
  plat::clock::fake_clock clock;
  SingleItemSyncableData<Dnd> data;
  bool changed = false;
  data.NotifyFetch(0, SyncEntityPtr(MakeSyncEntity<Dnd>({DndItem("0")})), &changed);
  ASSERT_TRUE(data.UpdateItem(DndItem("1")));
  // UpdateItem of the single-item data replaces the item and the snapshot but neither raises this
  // flag nor changes the state. The caller has to set the flag and call MarkChanged itself.
  data.updatePending = 1;
  EXPECT_EQ(Clean, data.MarkChanged());
  ASSERT_EQ(Dirty, data.state);
  // The fake clock has not moved since MarkChanged, so store and change time are equal and the
  // change does not count as made after the store.
  data.ForceStore(Time::Now());

  SyncEntityPtr sent;
  data.GetSyncEntity(&sent);
  changed = true;
  // Acknowledged adds and deletes do not clear updatePending, so the store stays incomplete and
  // neither the state nor the flag is written.
  data.NotifyStore(0, {SyncChange(Add, sent), SyncChange(Delete, sent)}, &changed);
  EXPECT_EQ(1, data.updatePending);
  EXPECT_EQ(Dirty, data.state);
  EXPECT_TRUE(changed);
  // What counts is the type of the change, not its content: an Update with an empty reference is
  // enough to finish the store.
  data.NotifyStore(0, {SyncChange(Add, sent), SyncChange(Update, SyncEntityPtr())}, &changed);
  EXPECT_EQ(0, data.updatePending);
  EXPECT_EQ(Clean, data.state);
  EXPECT_TRUE(changed);
}

TEST(SingleItemSyncableDataTest, FailedStoreMarksDirtyAndKeepsTheFlag) {
  for (int32_t flag : {0, 1}) {
    // Covers the eight combinations of state and flag. The Update acknowledgement would clear
    // updatePending if the code were 0; with an error code it is ignored.
    for (int32_t from : {0, 1, 2, 3}) {
      SingleItemSyncableData<HintLine> data;
      data.state = from;
      data.updatePending = flag;
      bool changed = true;
      data.NotifyStore(1, {SyncChange(Update, SyncEntityPtr())}, &changed);
      EXPECT_EQ(Dirty, data.state);
      EXPECT_EQ(flag, data.updatePending);
      EXPECT_TRUE(changed);
    }
  }
}

TEST(SingleItemSyncableDataTest, ServerItemOverwritesAnUnstoredLocalChange) {
  plat::clock::fake_clock clock;
  SingleItemSyncableData<Dnd> data;
  bool changed = false;
  data.NotifyFetch(0, SyncEntityPtr(MakeSyncEntity<Dnd>({DndItem("server-old")})), &changed);
  ASSERT_EQ(Clean, data.state);
  // Follows the order a local edit needs: replace the item, raise updatePending, then mark the
  // change.
  ASSERT_TRUE(data.UpdateItem(DndItem("local")));
  data.updatePending = 1;
  data.MarkChanged();
  EXPECT_EQ(Dirty, data.state);
  const Time t0 = Time::Now();
  EXPECT_TRUE(data.ShouldStore(t0));

  // The store has not gone out; a fetch brings the server's older item back.
  data.NotifyFetch(0, SyncEntityPtr(MakeSyncEntity<Dnd>({DndItem("server-old")})), &changed);
  // The state was Dirty and stays so, hence false, even though the item was replaced. A caller
  // cannot use this flag to learn whether the value is different.
  EXPECT_FALSE(changed);
  EXPECT_EQ(Dirty, data.state);
  EXPECT_EQ("server-old", GetItemValue(data.item));
  // The pending flag survives the fetch, but item and snapshot now both hold the server's value.
  // There is no merge here that keeps the local one, as there is for lists.
  EXPECT_EQ(1, data.updatePending);
  std::vector<PSSyncItem_s> held;
  ASSERT_TRUE(GetSyncEntityData<Dnd>(data.snapshot, &held));
  ASSERT_EQ(1u, held.size());
  EXPECT_EQ("server-old", GetItemValue(held[0]));
  // The fetch leaves lastStoreTime alone, so the ten seconds still run from the attempt at t0.
  EXPECT_FALSE(data.ShouldStore(t0 + TimeDelta::FromSeconds(9)));
  EXPECT_TRUE(data.ShouldStore(t0 + TimeDelta::FromSeconds(10)));
}

TEST(SingleItemSyncableDataTest, ItemOperations) {
  plat::clock::fake_clock clock;
  SingleItemSyncableData<UnreadPos> data;
  PSSyncItem_s bad = DndItem("x");
  // An incomplete key makes the item invalid. The refusal leaves no trace, and no snapshot is
  // built.
  bad.key.element = Jvt::CStringW();
  EXPECT_FALSE(data.UpdateItem(bad));
  EXPECT_FALSE(data.snapshot);

  PSSyncItem_s good;
  PSSyncItemKey::MakeUnreadPos(&good.key);
  good.attributes["v"] = "12";
  good.containerAttributes["t"] = "1";
  EXPECT_TRUE(data.IsItemChanged(good));
  ASSERT_TRUE(data.UpdateItem(good));
  EXPECT_EQ(Initial, data.state);
  EXPECT_EQ(0, data.updatePending);
  // The item is taken over together with its id and does not get a new one.
  EXPECT_EQ(good.id.str(), data.item.id.str());
  EXPECT_FALSE(data.IsItemChanged(good));
  PSSyncItem_s other_map = good;
  other_map.containerAttributes["t"] = "2";
  // The container attributes take part in the comparison, so a difference there is a change even
  // when the item's own attributes are equal.
  EXPECT_TRUE(data.IsItemChanged(other_map));
  EXPECT_EQ(UnreadPos, data.snapshot->kind());

  // ClearData: a fresh item with a new id; equality never looks at the id.
  const std::wstring old_id = data.item.id.str();
  // These values differ from those of a fresh object, so the checks after ClearData show what it
  // resets, and that `loaded` is not among it.
  data.updatePending = 1;
  data.state = Dirty;
  data.loaded = 1;
  data.ClearData();
  EXPECT_NE(old_id, data.item.id.str());
  EXPECT_EQ(Initial, data.state);
  EXPECT_EQ(0, data.updatePending);
  EXPECT_EQ(1, data.loaded);
  EXPECT_FALSE(data.snapshot);
  // Two items made without arguments have different ids but are otherwise equal, which is why
  // IsItemChanged must answer false here.
  PSSyncItem_s blank;
  EXPECT_NE(blank.id.str(), data.item.id.str());
  EXPECT_FALSE(data.IsItemChanged(blank));
}

TEST(SingleItemSyncableDataTest, LogLines) {
  plat::clock::fake_clock clock;
  LogLines log;
  SingleItemSyncableData<Dnd> data;
  data.ForceStore(Time::Now());
  EXPECT_TRUE(data.lastStoreTime.is_null());
  bool changed = false;
  data.NotifyFetch(0, SyncEntityPtr(), &changed);
  data.NotifyStore(0, {}, &changed);
  EXPECT_EQ(1, log.Count("[SingleItemSyncableData::ForceStore] state NOT dirty, ignore. "));
  // An empty reference with code 0 still counts as a completed fetch and logs the transition. The
  // line ends after the states, without the item count that the list data adds.
  EXPECT_EQ(1, log.Count("[SingleItemSyncableData::NotifyFetch] old state: 0new state: 1 "));
  EXPECT_EQ(1, log.Count("[SingleItemSyncableData::NotifyStore] sync change list size 0. "));
  EXPECT_EQ(0, log.Count("data item count"));
}

// ---------------------------------------------------------------------------------------------
// A long seeded run of random steps keeps the list data's invariants.

TEST(SyncableServiceDataTest, RandomStepsKeepTheInvariants) {
  constexpr int N = MucNotify;
  plat::clock::fake_clock clock;
  // The fixed seed makes a failing step repeatable. `pick` takes a plain remainder, as the
  // standard distributions may give other numbers on another library. Adding or removing a pick
  // shifts all the steps after it.
  std::mt19937 rng(20261214);
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  // Eight identities and four values keep collisions frequent, so duplicates, refusals and
  // repeated pending entries come up often within the run.
  auto item = [&] {
    SyncItem<N> it = MakeItem<N>(std::string(1, static_cast<char>('a' + pick(8))),
                                 std::to_string(pick(4)));
    if (pick(20) == 0) it.key.element = Jvt::CStringW();  // now and then an invalid one
    return it;
  };
  std::vector<SyncItem<N>> server;  // what the server holds
  SyncableServiceData<N> data;

  for (int step = 0; step < 10000; ++step) {
    SCOPED_TRACE(step);
    const int what = pick(12);
    bool changed = false;
    bool stored_all = false;
    switch (what) {
      case 0: data.AddItem(item()); break;
      case 1: data.RemoveItem(item()); break;
      case 2: data.UpdateItem(item()); break;
      case 3: data.SilentAddItem(item()); break;
      case 4: data.SilentRemoveItem(item()); break;
      case 5: data.SilentUpdateItem(item()); break;
      case 6: {  // the server's list changes behind our back
        server.clear();
        // Zero to five items, with possible duplicates and now and then an invalid one, so fetches
        // have to cope with lists that the local operations would not produce.
        for (int i = pick(6); i > 0; --i) server.push_back(item());
        break;
      }
      case 7: {
        if (data.ShouldFetch(Time::Now())) {
          EXPECT_TRUE(data.state == Initial || data.state == DirtyBeforeFetch);
          // About one fetch in three fails, which lets the back-off grow and then be reset in the
          // same run.
          data.NotifyFetch(pick(3) == 0 ? 1 : 0, Entity<N>(server), &changed);
        }
        break;
      }
      case 8:
      case 9: {
        // A forced store goes on whenever something is pending, whatever the state. ForceStore
        // ignores states other than Dirty, but NotifyStore still runs, so acknowledgements also
        // arrive in the other states.
        const bool forced = what == 9 && data.HasPendingChanges();
        if (forced) data.ForceStore(Time::Now());
        if (!forced && !data.ShouldStore(Time::Now())) break;
        if (!forced) {
          EXPECT_EQ(Dirty, data.state);
        }
        // Built from all that is pending at this moment, with no step in between. A successful
        // store must therefore leave the three lists empty, which is checked after the switch.
        SyncChangeList changes;
        SyncEntityPtr e;
        if (data.GetAddedEntity(&e)) changes.emplace_back(Add, e);
        if (data.GetRemovedEntity(&e)) changes.emplace_back(Delete, e);
        if (data.GetUpdatedEntity(&e)) changes.emplace_back(Update, e);
        const bool ok = pick(3) != 0;
        data.NotifyStore(ok ? 0 : 1, changes, &changed);
        stored_all = ok && !changes.empty();
        break;
      }
      case 10: clock.advance_ms(1000ULL * pick(200)); break;
      case 11:
        // Rare on purpose: one in fifty of these steps sets the clock back by up to 3999 s, and
        // about as many clear the data. More frequent clearing would keep long histories from
        // building up.
        if (pick(50) == 0) {
          clock.set_real_time_us(Time::Now().ToInternalValue() - 1000000LL * pick(4000));
        } else if (pick(50) == 0) {
          data.ClearData();
        }
        break;
    }
    ASSERT_GE(data.state, 0);
    ASSERT_LE(data.state, 3);
    // The snapshot must equal `items` after every step, whichever method ran. It may be missing
    // only while the list is empty, as at the start or after ClearData.
    if (data.snapshot) {
      std::vector<SyncItem<N>> snap;
      ASSERT_TRUE(GetSyncEntityData<N>(data.snapshot, &snap));
      ASSERT_EQ(data.items, snap);
    } else {
      ASSERT_TRUE(data.items.empty());
    }
    for (const auto* list : {&data.added, &data.removed, &data.updated})
      for (const auto& it : *list) ASSERT_TRUE(it.IsValid());
    if (stored_all) {
      ASSERT_FALSE(data.HasPendingChanges());
    }
    // Outside their states the two probes answer false without touching times or back-off.
    const Time fetched_at = data.lastFetchTime, stored_at = data.lastStoreTime;
    // The guards matter: a probe in a state where it may allow would record an attempt and so
    // change the rest of the run.
    if (data.state != Initial && data.state != DirtyBeforeFetch) {
      ASSERT_FALSE(data.ShouldFetch(Time::Now()));
    }
    if (data.state != Dirty) {
      ASSERT_FALSE(data.ShouldStore(Time::Now()));
    }
    ASSERT_EQ(fetched_at, data.lastFetchTime);
    ASSERT_EQ(stored_at, data.lastStoreTime);
  }
}

}  // namespace
}  // namespace ns_orva_syncer
