// The first generation of temporary presence: what is subscribed and queried, the first list
// fetch, the ranked clean-up past 299, results matched by request id, the not-acceptable loop.
#include <gtest/gtest.h>

#include "kestrinptappmodule/mmessager/testing/ContactCacheFixture.h"

namespace ns_orva_messager::testing {
namespace {

using Jvt::CStringW;
using orva_data::FriendshipInfo_s;
using orva_data::TmpPresenceChange_s;

// Drives the first generation through a helper that records calls: the cache sends a request, the
// helper notes it as "tmp action [jids] -> result id", and the test answers by passing that id to
// OnTempPresenceHandled. Action 1 subscribes, 2 unsubscribes and 3 fetches the list; result 0 is
// success and 12 a refusal. Subscribed seeds the list without a request. FirstFetchDone spends the
// one list fetch that would otherwise go with a test's first subscribe and uses up ids r1 and r2,
// so the next request is r3.
class TmpSubTest : public ContactCacheTest {
 protected:
  // Restoring keeps the stored version instead of raising it, so later version checks count on
  // from `version`.
  void Subscribed(const std::vector<CStringW>& jids, int32_t version = 4) {
    TmpPresenceChange_s stored;
    stored.added = jids;
    stored.version = version;
    cache.RestoreTmpSubList(stored);
  }
  // Sends the first subscribe and answers it and the one list fetch that goes with it, so that
  // "first@corp" is subscribed (version 0) and nothing is pending; forgets the calls.
  void FirstFetchDone() {
    cache.SubBuddiesPresence({L"first@corp"});
    cache.OnTempPresenceHandled({}, PendingId(1), 0);
    // A list reply replaces the whole set, so it has to name first@corp again; an empty one would
    // drop it.
    cache.OnTempPresenceHandled({L"first@corp"}, PendingId(3), 0);
    ASSERT_TRUE(cache.PendingRequests().empty());
    helper.calls.clear();
  }
};

TEST_F(TmpSubTest, OnlyEmptyJidsSendNothingAndRaiseNoEvent) {
  // Friendship data for the empty JID would allow a contact entry, so the empty ContactEntries
  // below comes from the filter.
  helper.friendship[L""] = FriendshipInfo_s();
  EXPECT_EQ(0, cache.SubBuddiesPresence({L"", L""}));
  EXPECT_TRUE(helper.calls.empty());
  EXPECT_TRUE(cache.ContactEntries().empty());
}

TEST_F(TmpSubTest, SubscribedJidIsNotSentAgainButItsRequestCountRises) {
  helper.friendship[L"a@corp"] = FriendshipInfo_s();
  Subscribed({L"a@corp"});
  // With nothing left to subscribe no list fetch goes out either, although one subscribed JID is
  // within its limit of five.
  EXPECT_EQ(0, cache.SubBuddiesPresence({L"a@corp"}));
  EXPECT_EQ(0, cache.SubBuddiesPresence({L"a@corp"}));
  EXPECT_EQ((std::vector<std::string>{"entry a@corp new1 buf1", "entry a@corp new0 buf1"}),
            helper.calls);
  EXPECT_EQ(2, cache.ContactEntries().at(L"a@corp").info.presenceRequests);
}

TEST_F(TmpSubTest, FirstSubscribeWithFewSubscribedAlsoFetchesTheListOnce) {
  Subscribed(Jids(0, 5));
  EXPECT_EQ(0, cache.SubBuddiesPresence({L"x@corp", L"me@corp", L"y@corp"}));
  EXPECT_EQ((std::vector<std::string>{"tmp 3 [] -> 0 r1", "tmp 1 [x@corp,y@corp] -> 0 r2"}),
            helper.calls);
  EXPECT_EQ(2u, cache.PendingRequests().size());
  // Never again, also after the list emptied.
  cache.RemoveAllTmpPresenceData();
  helper.calls.clear();
  cache.SubBuddiesPresence({L"z@corp"});
  EXPECT_EQ((std::vector<std::string>{"tmp 1 [z@corp] -> 0 r3"}), helper.calls);
}

TEST_F(TmpSubTest, NoFirstFetchWithMoreThanFiveSubscribed) {
  Subscribed(Jids(0, 6));
  cache.SubBuddiesPresence({L"x@corp"});
  cache.RemoveAllTmpPresenceData();
  // The list is empty by now, as x@corp has had no answer and was not added; zero is within the
  // limit, so this subscribe fetches.
  cache.SubBuddiesPresence({L"y@corp"});
  // Only the fetch sets the flag, so the first subscribe with five or fewer subscribed fetches.
  EXPECT_EQ(1u, helper.Calls("tmp 3").size());
}

TEST_F(TmpSubTest, PastTwoHundredNinetyNineTheFiftyLowestRankedAreUnsubscribedFirst) {
  // u000 ranks lowest, u294 highest.
  for (int i = 0; i < 295; ++i) {
    FriendshipInfo_s f;
    f.SharedMUC = i;
    helper.friendship[Jid(i)] = f;
  }
  // u000 goes in last, so a clean-up by insertion order would take u001 to u050 instead of u000 to
  // u049.
  std::vector<CStringW> subscribed = Jids(1, 294);
  subscribed.push_back(Jid(0));
  Subscribed(subscribed);

  cache.SubBuddiesPresence(Jids(400, 4));  // 295 + 4 = 299: no clean-up
  EXPECT_TRUE(helper.Calls("tmp 2").empty());
  EXPECT_EQ(1u, helper.Calls("tmp 1").size());

  helper.calls.clear();
  helper.sentRequests.clear();
  // The four JIDs sent above are unanswered and so not in the list, which still holds 295; 295 + 5
  // = 300 is past 299.
  cache.SubBuddiesPresence(Jids(500, 5));  // 300: clean-up first
  ASSERT_EQ(2u, helper.sentRequests.size());
  EXPECT_EQ(2, helper.sentRequests[0].action);
  EXPECT_EQ(S(Jids(0, 50)), S(helper.sentRequests[0]._jids));
  EXPECT_EQ(1, helper.sentRequests[1].action);
  EXPECT_EQ(S(Jids(500, 5)), S(helper.sentRequests[1]._jids));

  // The unsubscribe's result takes the fifty out of the list.
  const CStringW gcId = PendingId(2);
  EXPECT_EQ(1, cache.OnTempPresenceHandled({}, gcId, 0));
  // 295 - 50 = 245: the nine new JIDs still wait for their answers and do not count yet.
  EXPECT_EQ(245u, cache.TmpSubList().size());
  EXPECT_EQ(0u, cache.TmpSubList().count(Jid(49)));
  EXPECT_EQ(1u, cache.TmpSubList().count(Jid(50)));
}

TEST_F(TmpSubTest, ListResultsReplaceTheSetAndCountVersionsOnlyOnChange) {
  Subscribed({L"a@corp", L"b@corp"}, 7);
  EXPECT_EQ(0, cache.FetchTmpPresence());
  // The same JIDs in another order are no change: the version stays 7 and no event is raised.
  EXPECT_EQ(1, cache.OnTempPresenceHandled({L"b@corp", L"a@corp"}, PendingId(3), 0));
  EXPECT_EQ(7, cache.TmpSubListVersion());
  EXPECT_TRUE(helper.Calls("listChanged").empty());

  cache.FetchTmpPresence();
  // Against a@corp and b@corp this adds c@corp, named twice but reported once, and drops b@corp.
  // Both changes share one step from version 7 to 8.
  cache.OnTempPresenceHandled({L"c@corp", L"a@corp", L"c@corp"}, PendingId(3), 0);
  EXPECT_EQ((std::vector<std::string>{"listChanged +[c@corp] -[b@corp] v8"}),
            helper.Calls("listChanged"));
  EXPECT_EQ(8, cache.TmpSubListVersion());

  // A result nobody asked for, or asked for twice, is ignored.
  EXPECT_EQ(0, cache.OnTempPresenceHandled({}, L"r99", 0));
  // r2 was the second fetch and its answer used it up. A repeat returns 0 like the unknown r99, so
  // its empty list cannot wipe the set.
  EXPECT_EQ(0, cache.OnTempPresenceHandled({}, L"r2", 0));
  EXPECT_EQ(2u, cache.TmpSubList().size());
}

TEST_F(TmpSubTest, SubscribeAndUnsubscribeResultsApplyTheRequestsJids) {
  FirstFetchDone();
  cache.SubBuddiesPresence({L"a@corp", L"b@corp"});
  // The success reply carries no JIDs; a@corp and b@corp are taken from the pending request.
  cache.OnTempPresenceHandled({}, PendingId(1), 0);
  EXPECT_EQ((std::vector<std::string>{"tmp 1 [a@corp,b@corp] -> 0 r3",
                                      "listChanged +[a@corp,b@corp] -[] v1"}),
            helper.calls);
  TmpPresenceChange_s change;
  // x@corp is not in the list, so the change names b@corp alone; that one removal raises the
  // version to 2.
  EXPECT_TRUE(cache.ApplyTmpSubChange({L"b@corp", L"x@corp"}, CMSGContactCache::Change_Remove,
                                      change));
  EXPECT_EQ("[b@corp]", S(change.removed));
  EXPECT_EQ(2, change.version);
  TmpPresenceChange_s none;
  // Adding a JID already present returns false, yet still fills in the current version.
  EXPECT_FALSE(cache.ApplyTmpSubChange({L"a@corp"}, CMSGContactCache::Change_Add, none));
  EXPECT_EQ(2, none.version);
}

TEST_F(TmpSubTest, NotAcceptableToAnUnsubscribeFetchesTheListWithoutCounting) {
  Subscribed(Jids(0, 10));
  cache.GCTmpPresence();  // nothing ranked: nothing to send
  EXPECT_TRUE(helper.calls.empty());
  // The clean-up ranks by friendship data, so the JIDs can be chosen once they have some. Called
  // directly, it also works far below 299.
  for (int i = 0; i < 10; ++i) helper.friendship[Jid(i)] = FriendshipInfo_s();
  EXPECT_EQ(0, cache.GCTmpPresence());
  helper.calls.clear();
  EXPECT_EQ(1, cache.OnTempPresenceHandled({}, PendingId(2), 12));
  EXPECT_EQ((std::vector<std::string>{"tmp 3 [] -> 0 r2"}), helper.calls);
  EXPECT_EQ(0, cache.NotAcceptableTimes());
  EXPECT_TRUE(cache.NotAcceptableList().empty());

  // Other errors change nothing and fetch nothing.
  cache.OnTempPresenceHandled({}, PendingId(3), 4);
  EXPECT_EQ(1u, helper.calls.size());
}

TEST_F(TmpSubTest, RefusedJidsAreRetriedTenTimesThenForgotten) {
  FirstFetchDone();
  cache.SubBuddiesPresence({L"x@corp"});
  int rounds = 0;
  // The bound of 20 ends the test if the retries never stop; normally the loop ends when no
  // subscribe is pending.
  while (!PendingId(1).IsEmpty() && rounds < 20) {
    ++rounds;
    cache.OnTempPresenceHandled({}, PendingId(1), 12);  // refused: count and fetch the list
    EXPECT_EQ(std::min(rounds, 11), cache.NotAcceptableTimes());
    // Up to a count of 10 this reply sends x@corp again. In round 11 the count is 11, so x@corp is
    // dropped, the count returns to 0 and no subscribe follows.
    cache.OnTempPresenceHandled({}, PendingId(3), 0);   // the list retries the refused
  }
  EXPECT_EQ(11, rounds);
  EXPECT_EQ(11u, helper.Calls("tmp 1 [x@corp]").size());
  EXPECT_TRUE(cache.NotAcceptableList().empty());
  EXPECT_EQ(0, cache.NotAcceptableTimes());
  EXPECT_TRUE(cache.PendingRequests().empty());
}

TEST_F(TmpSubTest, ASuccessfulSubscribeResetsTheRefusalCount) {
  FirstFetchDone();
  cache.SubBuddiesPresence({L"x@corp"});
  cache.OnTempPresenceHandled({}, PendingId(1), 12);
  cache.SubBuddiesPresence({L"y@corp"});
  // Sending y@corp leaves the count alone; its success is what resets it.
  EXPECT_EQ(1, cache.NotAcceptableTimes());
  cache.OnTempPresenceHandled({}, PendingId(1), 0);
  EXPECT_EQ(0, cache.NotAcceptableTimes());
  EXPECT_EQ(1u, cache.NotAcceptableList().size());  // still retried at the next list
}

TEST_F(TmpSubTest, ResultsOfRequestsSentBeforeAConnectAreIgnored) {
  FirstFetchDone();
  cache.SubBuddiesPresence({L"a@corp"});
  // The id is saved first because the connect forgets the pending requests, after which it could
  // not be looked up.
  const CStringW id = PendingId(1);
  cache.OnConnectReturn();
  EXPECT_EQ(0, cache.OnTempPresenceHandled({}, id, 0));
  EXPECT_EQ(0u, cache.TmpSubList().count(L"a@corp"));
  EXPECT_EQ(Jvt::Time::MM_Now(), cache.ConnectedTime());
  EXPECT_EQ("refreshGroup 0 1", helper.calls.back());
}

TEST_F(TmpSubTest, FailuresAndMissingHelperLeaveNothingPending) {
  // Each send takes one result: the fetch fails with the first 4, the subscribe with the second,
  // and the later subscribe succeeds.
  helper.sendResults = {4, 4};
  EXPECT_EQ(4, cache.SubBuddiesPresence({L"a@corp"}));  // the fetch failed too, and is logged
  EXPECT_TRUE(cache.PendingRequests().empty());
  EXPECT_EQ(0, cache.SubBuddiesPresence({L"a@corp"}));  // the one fetch was spent
  EXPECT_EQ(1u, cache.PendingRequests().size());

  // A cache without a helper answers 3 from each entry point.
  CMSGContactCache bare;
  std::vector<CStringW> queried;
  CStringW id;
  EXPECT_EQ(3, bare.SubBuddiesPresence({L"a@corp"}));
  EXPECT_EQ(3, bare.GetBuddiesPresence({L"a@corp"}, queried, id));
  EXPECT_EQ(3, bare.ForceGetBuddiesPresence({L"a@corp"}, id));
  EXPECT_EQ(3, bare.FetchTmpPresence());
  EXPECT_EQ(3, bare.GCTmpPresence());
}

TEST_F(TmpSubTest, PresenceQueriesSkipTheSubscribedAndThoseThatNeedNone) {
  Subscribed({L"s@corp"});
  helper.noSubNeeded = {L"group-member@corp"};
  std::vector<CStringW> queried;
  CStringW id;
  EXPECT_EQ(0, cache.GetBuddiesPresence({L"s@corp", L"", L"q@corp", L"group-member@corp"},
                                        queried, id));
  EXPECT_EQ("[q@corp]", S(queried));
  EXPECT_EQ(L"r1", id);
  // The forced query skips the subscription check, so s@corp is asked for as well.
  EXPECT_EQ(0, cache.ForceGetBuddiesPresence({L"s@corp", L"q@corp"}, id));
  EXPECT_EQ((std::vector<std::string>{"query [q@corp] -> 0", "query [s@corp,q@corp] -> 0"}),
            helper.calls);
  EXPECT_TRUE(cache.PendingRequests().empty());  // the messenger keeps query ids

  // While the second generation is valid the first does nothing.
  EnableTPV2();
  helper.calls.clear();
  queried.clear();
  // 0 here means nothing went wrong, not that a query was sent.
  EXPECT_EQ(0, cache.GetBuddiesPresence({L"q@corp"}, queried, id));
  EXPECT_EQ(0, cache.SubBuddiesPresence({L"q@corp"}));
  EXPECT_TRUE(helper.calls.empty());
}

TEST_F(TmpSubTest, RemovingAllReportsTheRemovalAndSendsNothing) {
  Subscribed({L"a@corp", L"b@corp"}, 3);
  EXPECT_EQ(1, cache.RemoveAllTmpPresenceData());
  EXPECT_EQ((std::vector<std::string>{"listChanged +[] -[a@corp,b@corp] v4"}), helper.calls);
  // The second call still returns 1, but an empty list has nothing to report, so no event follows.
  EXPECT_EQ(1, cache.RemoveAllTmpPresenceData());
  EXPECT_EQ(1u, helper.calls.size());
}

TEST_F(TmpSubTest, ClearEmptiesTheListsButSignOffOnlyTheSecondGeneration) {
  helper.friendship[L"a@corp"] = FriendshipInfo_s();
  EnableTPV2();
  cache.TPV2_SubscribePresence({L"t@corp"}, 1);
  // The confirmation is needed because a second-generation JID enters the list with the reply, not
  // with the request.
  cache.On_TPV2_TempPresenceV2Handle({}, PendingId(1), 0);
  ASSERT_EQ(1u, cache.SubedPresenceList().size());
  Subscribed({L"a@corp"}, 2);
  cache.IncUserRequestCount(L"a@corp", 1);
  cache.SignOff();
  EXPECT_TRUE(cache.SubedPresenceList().empty());
  EXPECT_EQ(1u, cache.TmpSubList().size());
  EXPECT_EQ(1u, cache.ContactEntries().size());
  cache.Clear();
  EXPECT_TRUE(cache.TmpSubList().empty());
  EXPECT_TRUE(cache.ContactEntries().empty());
  // Clear keeps the version at 2, whereas RemoveAllTmpPresenceData counts its removal as a change
  // and raises it.
  EXPECT_EQ(2, cache.TmpSubListVersion());
}

}  // namespace
}  // namespace ns_orva_messager::testing
