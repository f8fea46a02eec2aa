// Contact ranking: scores, the counters the contact events move, the order of a ranking, and the
// friendship buffer with the messenger's flush check.
#include <gtest/gtest.h>

#include "kestrinptappmodule/mmessager/testing/ContactCacheFixture.h"

namespace ns_orva_messager::testing {
namespace {

using Jvt::CStringW;
using orva_data::FriendshipInfo_s;

// The expected scores are worked by hand from the weights, so changing a weight means reworking
// the cases. One-to-one messages weigh 300 each for the first 10 and 30 after that: 12 sent by a
// friend give 15000 + 10 x 300 + 2 x 30 = 18060. Group messages weigh 100 each for the first 10,
// then 10.
TEST(ContactScoreTest, ScoresFollowTheWeightsInUnsigned32BitArithmetic) {
  struct Case {
    const char* what;
    FriendshipInfo_s info;
    uint32_t score;
  };
  auto info = [](auto fill) {
    FriendshipInfo_s i;
    fill(i);
    return i;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"friend with 12 sent one-to-one",
       info([](FriendshipInfo_s& i) { i.IsFriend = 1; i.sentOneToOne = 12; }), 18060},
      {"101 received group messages", info([](FriendshipInfo_s& i) { i.recvGroup = 101; }), 1910},
      {"9 received one-to-one", info([](FriendshipInfo_s& i) { i.recvOneToOne = 9; }), 2700},
      {"10 received one-to-one", info([](FriendshipInfo_s& i) { i.recvOneToOne = 10; }), 3000},
      {"100 received one-to-one", info([](FriendshipInfo_s& i) { i.recvOneToOne = 100; }), 5700},
      {"10 sent group", info([](FriendshipInfo_s& i) { i.sentGroup = 10; }), 1000},
      {"shared buddy group, 2 group chats, 1 vCard and 3 presence requests",
       info([](FriendshipInfo_s& i) {
         // The shared buddy group counts as yes or no, so 5 adds 8000 once. The others scale with
         // their counters: 2 group chats x 1500, 1 vCard request x 1000 and 3 presence requests x
         // 500.
         i.HasSharedBG = 5;
         i.SharedMUC = 2;
         i.vcardRequests = 1;
         i.presenceRequests = 3;
       }),
       8000 + 500 * (6 + 2 + 3)},
      {"the refresh flag and the reserved field weigh nothing",
       info([](FriendshipInfo_s& i) { i.refresh = 1; i.reserved = 77; }), 0},
      // A counter read back as -1 counts as 2^32 - 1: 10 x 100 + 90 x 10 + 10 x (2^32 - 101)
      // wraps to 890.
      {"a wrapped counter", info([](FriendshipInfo_s& i) { i.sentGroup = -1; }), 890},
  };
  for (const Case& c : cases) {
    ContactCacheEntry_s e;
    e.info = c.info;
    EXPECT_EQ(c.score, e.CalcScore()) << c.what;
    // CalcScore both returns the score and keeps it in the entry, where the ranking tests read it.
    EXPECT_EQ(c.score, e.score) << c.what;
  }
}

class ContactRankingTest : public ContactCacheTest {
 protected:
  // Sets the facts at the helper only. The cache takes them over when a message event or a ranking
  // first needs an entry, so a later change here stays unseen until the contact is ranked again.
  void Known(const CStringW& jid, int isFriend, int sharedBG = 0, int sharedMUC = 0) {
    FriendshipInfo_s i;
    i.IsFriend = isFriend;
    i.HasSharedBG = sharedBG;
    i.SharedMUC = sharedMUC;
    helper.friendship[jid] = i;
  }
  // The at() throws for a contact without an entry, so a missing entry fails the test instead of
  // reading as score 0.
  uint32_t Score(const CStringW& jid) { return cache.ContactEntries().at(jid).score; }
};

TEST_F(ContactRankingTest, MessageEventsMakeAnEntryOnlyForContactsWithFacts) {
  Known(L"a@corp", 1);
  cache.IncUserMessageCount(L"a@corp", 0, 0);
  cache.IncUserMessageCount(L"a@corp", 1, 1);
  cache.IncUserMessageCount(L"x@corp", 0, 0);  // no facts: nothing kept, nothing reported
  // The first event creates the entry and reports it as new; the second finds it. Both go through
  // the buffer (buf1), unlike the entries a ranking reports.
  EXPECT_EQ((std::vector<std::string>{"entry a@corp new1 buf1", "entry a@corp new0 buf1"}),
            helper.Calls("entry"));
  ASSERT_EQ(1u, cache.ContactEntries().size());
  const FriendshipInfo_s& i = cache.ContactEntries().at(L"a@corp").info;
  EXPECT_EQ(1, i.sentOneToOne);
  EXPECT_EQ(1, i.recvGroup);
  EXPECT_EQ(15000u + 300u + 100u, Score(L"a@corp"));

  cache.IncUserRequestCount(L"a@corp", 2);
  cache.IncUserRequestCount(L"a@corp", 7);  // counts nothing but still reports
  EXPECT_EQ(1, cache.ContactEntries().at(L"a@corp").info.vcardRequests);
  // Two message events and two request events, the uncounted type 7 included.
  EXPECT_EQ(4u, helper.Calls("entry").size());

  CMSGContactCache bare;  // without a helper message events change nothing
  // The entry is restored first so that the 0 below shows an event that was not counted, not an
  // entry that is absent.
  bare.RestoreContactEntries({{L"a@corp", FriendshipInfo_s()}});
  bare.IncUserMessageCount(L"a@corp", 0, 0);
  EXPECT_EQ(0, bare.ContactEntries().at(L"a@corp").info.sentOneToOne);
}

TEST_F(ContactRankingTest, LostFriendshipIsReportedEachTimeAndKeepsTheBonusUntilRanked) {
  Known(L"f@corp", 1);
  std::vector<CStringW> ranked, unranked;
  // Ranking creates the entry with the friend bonus; its own report is cleared so that only the
  // friendship events are compared.
  cache.RankContacts({L"f@corp"}, ranked, unranked);
  helper.calls.clear();
  cache.OnUserBeFriends(L"nobody@corp", 0);  // no entry: nothing
  cache.OnUserBeFriends(L"f@corp", 0);
  cache.OnUserBeFriends(L"f@corp", 0);
  EXPECT_EQ((std::vector<std::string>{"entry f@corp new0 buf0", "store f@corp",
                                      "entry f@corp new0 buf0", "store f@corp"}),
            helper.calls);
  // The loss only sets the refresh flag. The old 15000 stands until a ranking reads the facts
  // again and clears the flag.
  EXPECT_EQ(15000u, Score(L"f@corp"));
  EXPECT_EQ(1, cache.ContactEntries().at(L"f@corp").info.refresh);

  // The next ranking reads fresh facts: no friend any more.
  helper.friendship[L"f@corp"].IsFriend = 0;
  cache.RankContacts({L"f@corp"}, ranked, unranked);
  EXPECT_EQ(0u, Score(L"f@corp"));
  EXPECT_EQ(0, cache.ContactEntries().at(L"f@corp").info.refresh);
  helper.calls.clear();
  cache.OnUserBeFriends(L"f@corp", 0);  // nothing lost any more: no report
  EXPECT_TRUE(helper.calls.empty());
  cache.OnUserBeFriends(L"f@corp", 1);
  // A friendship gained counts at once, without waiting for a ranking.
  EXPECT_EQ(15000u, Score(L"f@corp"));
  EXPECT_EQ(1u, helper.Calls("entry").size());
}

TEST_F(ContactRankingTest, SharedGroupChatsNeverGoBelowZero) {
  Known(L"m@corp", 0, 0, 1);
  std::vector<CStringW> ranked, unranked;
  cache.RankContacts({L"m@corp"}, ranked, unranked);
  cache.OnUserSharedMUCChanged(L"m@corp", 0);
  // The count is already 0 here. If it went to -1, the increment below would only bring it back to
  // 0 and the score would miss its 1500.
  cache.OnUserSharedMUCChanged(L"m@corp", 0);
  EXPECT_EQ(0, cache.ContactEntries().at(L"m@corp").info.SharedMUC);
  EXPECT_EQ(0u, Score(L"m@corp"));
  cache.OnUserSharedMUCChanged(L"m@corp", 1);
  EXPECT_EQ(1500u, Score(L"m@corp"));
  // A shared buddy group that appears counts at once.
  cache.OnUserBeSharedGroupContact(L"m@corp", 1);
  // 1500 for the one group chat plus 8000 for the buddy group.
  EXPECT_EQ(9500u, Score(L"m@corp"));
}

TEST_F(ContactRankingTest, RankingSortsByScoreKeepsInputOrderOfEqualsAndListsTheUnknown) {
  Known(L"a@corp", 0);
  Known(L"b@corp", 1);
  Known(L"c@corp", 0);
  Known(L"d@corp", 0, 1);
  // The stale element shows that the output list is replaced, not appended to.
  std::vector<CStringW> ranked, unranked = {L"stale"};
  cache.RankContacts({L"c@corp", L"", L"x@corp", L"a@corp", L"b@corp", L"d@corp", L"y@corp"},
                     ranked, unranked);
  // The scores are 15000 for b, 8000 for d and 0 for both c and a, which stay in input order. The
  // empty JID appears in neither list.
  EXPECT_EQ("[b@corp,d@corp,c@corp,a@corp]", S(ranked));
  EXPECT_EQ("[x@corp,y@corp]", S(unranked));
  // New entries are stored at once, as new.
  EXPECT_EQ(4u, helper.Calls("entry").size());
  // Entries are reported in input order, before sorting has any say, and unbuffered.
  EXPECT_EQ("entry c@corp new1 buf0", helper.Calls("entry")[0]);

  EXPECT_TRUE(cache.CompareContactRank(L"a@corp", L"x@corp"));   // entry before none
  EXPECT_FALSE(cache.CompareContactRank(L"x@corp", L"a@corp"));
  // Equal scores must compare false both ways, as a strict weak ordering requires of a sort's
  // comparison.
  EXPECT_FALSE(cache.CompareContactRank(L"a@corp", L"c@corp"));  // equal scores
  EXPECT_FALSE(cache.CompareContactRank(L"c@corp", L"a@corp"));
}

TEST_F(ContactRankingTest, ManyEqualScoresKeepTheirInputOrder) {
  // Enough contacts that an unstable sort would reorder equals: every fifth one is a friend.
  std::vector<CStringW> input;
  for (int i = 0; i < 60; ++i) {
    // 37 and 60 share no factor, so the 60 values are all different: 0, 37, 14, 51 and so on.
    const CStringW jid = Jid((i * 37) % 60);  // input order differs from JID order
    Known(jid, i % 5 == 0 ? 1 : 0);
    input.push_back(jid);
  }
  std::vector<CStringW> ranked, unranked, friends, others;
  for (int i = 0; i < 60; ++i) (i % 5 == 0 ? friends : others).push_back(input[i]);
  cache.RankContacts(input, ranked, unranked);
  // The expected order is the 12 friends followed by the 48 others, each group as it came in.
  friends.insert(friends.end(), others.begin(), others.end());
  EXPECT_EQ(S(friends), S(ranked));
}

TEST_F(ContactRankingTest, RestoredEntriesAreRescoredAndNotOverwritten) {
  FriendshipInfo_s stored;
  stored.IsFriend = 1;
  stored.sentOneToOne = 12;
  // Only facts are handed over, so the score has to be computed on restoring. The entry with the
  // empty JID is dropped.
  cache.RestoreContactEntries({{L"a@corp", stored}, {L"", stored}});
  EXPECT_EQ(1u, cache.ContactEntries().size());
  EXPECT_EQ(18060u, Score(L"a@corp"));
  // Adding a contact that already has an entry changes nothing; taking over these blank facts
  // would drop the score to 0.
  cache.AddContactCacheEntry(L"a@corp", FriendshipInfo_s());
  EXPECT_EQ(18060u, Score(L"a@corp"));
  EXPECT_TRUE(helper.calls.empty());  // restoring stores nothing
}

TEST_F(ContactRankingTest, HundredMessageEventsOfOneContactFlushOnceWithOneEntry) {
  Known(L"a@corp", 0);
  // The clock stands still here, so only the number of buffered actions can cause the flush: 99
  // are not enough, the 100th is.
  for (int i = 0; i < 99; ++i) cache.IncUserMessageCount(L"a@corp", 0, 0);
  EXPECT_TRUE(helper.stored.empty());
  cache.IncUserMessageCount(L"a@corp", 0, 0);
  ASSERT_EQ(1u, helper.stored.size());
  EXPECT_EQ(L"a@corp", helper.stored[0].jid);
  // The buffer holds one entry per JID with its latest facts, so the single store carries all 100
  // messages.
  EXPECT_EQ(100, helper.stored[0].info.sentOneToOne);
  EXPECT_EQ(0u, helper.buffer.ActionCount());
  // A flush also clears the timer, so the next buffered action starts a new period.
  EXPECT_TRUE(helper.buffer.FlushTimer().is_null());
}

TEST_F(ContactRankingTest, BufferFlushesThreeHundredSecondsAfterItsTimerStarted) {
  FriendshipActionBuffer buffer;
  buffer.Add({L"a@corp", {}, 1});
  buffer.Add({L"a@corp", {}, 0});
  buffer.Add({L"b@corp", {}, 1});
  // Each Add counts as an action, even when it replaces the entry of the same JID.
  EXPECT_EQ(3u, buffer.ActionCount());
  ASSERT_EQ(2u, buffer.Entries().size());
  EXPECT_EQ(0, buffer.Entries().at(L"a@corp").isNew);  // the latest wins

  EXPECT_FALSE(buffer.IsFlushDue());  // starts the timer
  Advance(299);
  EXPECT_FALSE(buffer.IsFlushDue());
  // The limit is inclusive: due at exactly 300 seconds.
  Advance(1);
  EXPECT_TRUE(buffer.IsFlushDue());

  // A wall clock set back before the timer's start flushes at once.
  buffer.Reset();
  EXPECT_TRUE(buffer.Entries().empty());
  // After the reset this check starts the timer again at the current time, which gives the clock
  // something to fall behind.
  EXPECT_FALSE(buffer.IsFlushDue());
  // Sets the wall clock back by one second, given in microseconds.
  clock.set_real_time_us(Jvt::Time::Now().ToInternalValue() - 1000000);
  EXPECT_TRUE(buffer.IsFlushDue());
}

TEST_F(ContactRankingTest, MessengerFlushCheckStoresBufferedEntriesInJidOrderAfterTheTimer) {
  Known(L"b@corp", 0);
  Known(L"a@corp", 0);
  cache.IncUserMessageCount(L"b@corp", 0, 0);  // the first check starts the timer
  Advance(299);
  // This event does not restart the timer; the 300 seconds still run from the first one.
  cache.IncUserMessageCount(L"a@corp", 1, 0);
  EXPECT_TRUE(helper.stored.empty());
  Advance(1);
  // The event is buffered before the check, and the flush then writes both contacts, a before b
  // although b came first.
  cache.IncUserMessageCount(L"b@corp", 1, 0);
  EXPECT_EQ((std::vector<std::string>{"store a@corp", "store b@corp"}), helper.Calls("store"));
}

}  // namespace
}  // namespace ns_orva_messager::testing
