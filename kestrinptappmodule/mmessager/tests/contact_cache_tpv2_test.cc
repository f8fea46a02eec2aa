// The second generation of temporary presence: validity, the subscribe filters, the client's rate
// limit, replies to subscribe and list requests, and the stored option following the server.
#include <gtest/gtest.h>

#include "kestrinptappmodule/mmessager/testing/ContactCacheFixture.h"

namespace ns_orva_messager::testing {
namespace {

using Jvt::CStringW;

// Drives the second generation on the fake clock: a subscribe passes the filters and the rate
// limit, goes out as a "v2 1" call with an id, and takes effect when On_TPV2_TempPresenceV2Handle
// gets the reply under that id. The list request works the same way as "v2 3". SubedPresenceList
// maps each JID to its expiry in milliseconds, while the clock helpers count seconds, hence the
// factor 1000 in the checks. The constructor makes the generation valid, with a time to live of
// 301 seconds, and tests of the invalid state undo one condition.
class TPV2Test : public ContactCacheTest {
 protected:
  TPV2Test() { EnableTPV2(); }
  // Sends a subscribe and answers it with success (kick-outs optional).
  void SubscribeAndConfirm(const std::vector<CStringW>& jids, int32_t type = 1,
                           std::vector<CStringW> kickedOut = {}) {
    ASSERT_EQ(0, cache.TPV2_SubscribePresence(jids, type));
    TPV2PresenceRsp_s reply;
    reply._list = std::move(kickedOut);
    ASSERT_EQ(1, cache.On_TPV2_TempPresenceV2Handle(reply, PendingId(1), 0));
  }
  // `at` throws for a JID that is not in the list, so a missing entry fails the test instead of
  // reading as 0.
  int64_t Expiry(const CStringW& jid) const { return cache.SubedPresenceList().at(jid); }
};

TEST_F(TPV2Test, ExpireTimesByType) {
  const int64_t now = Now();
  const struct {
    int32_t type;
    int64_t seconds;
  } cases[] = {{0, 301}, {1, 301}, {2, 602}, {3, 36 * 301}, {4, 172800}, {8866, 30}, {5, 0}, {-1, 0}};
  // Types 0 to 3 are multiples of the time to live, so 2 gives 2 x 301 = 602; types 4 and 8866 are
  // fixed spans. An unknown type adds nothing and expires at once.
  for (const auto& c : cases) {
    EXPECT_EQ(Jvt::Int64ToStringW((now + c.seconds) * 1000), cache.TPV2_MakeExpireTime(c.type))
        << c.type;
  }
}

TEST_F(TPV2Test, ValidOnlyWithTheFeatureBitTheWebSettingAndATimeToLive) {
  EXPECT_TRUE(cache.TPV2_isValid());
  // Validity is worked out again on each call, so a changed setting takes effect without any
  // notice to the cache.
  helper.webTPV2 = false;
  EXPECT_FALSE(cache.TPV2_isValid());
  helper.webTPV2 = true;
  helper.clientFeatures = 0x20000;
  EXPECT_FALSE(cache.TPV2_isValid());
  CMSGContactCache bare;
  EXPECT_FALSE(bare.TPV2_isValid());
}

TEST_F(TPV2Test, WhenNotValidJidsAreRecordedForOneTimeToLiveAndNothingIsSent) {
  helper.webTPV2 = false;
  const int64_t expiry = (Now() + 301) * 1000;
  // Type 3 would normally give 36 x 301 seconds, but this path ignores the type and records 301.
  // The helper is still told that the JIDs are subscribed.
  EXPECT_EQ(0, cache.TPV2_SubscribePresence({L"a@corp", L"b@corp"}, 3));
  EXPECT_EQ((std::vector<std::string>{"subscribed [a@corp,b@corp]"}), helper.calls);
  EXPECT_EQ(expiry, Expiry(L"a@corp"));
  EXPECT_EQ(expiry, Expiry(L"b@corp"));
  EXPECT_TRUE(cache.PendingRequests().empty());
}

TEST_F(TPV2Test, RefusedWithoutHelperOrConnection) {
  CMSGContactCache bare;
  EXPECT_EQ(3, bare.TPV2_SubscribePresence({L"a@corp"}, 1));
  EXPECT_EQ(3, bare.TPV2_GetSubscribedPresenceList());
  cache.SetXmppConnectResult(5);
  std::vector<CStringW> queried;
  CStringW id;
  // This 12 comes from the cache itself, before any request; elsewhere the same code arrives as
  // the result of a reply.
  EXPECT_EQ(12, cache.TPV2_SubscribePresence({L"a@corp"}, 1));
  EXPECT_EQ(12, cache.TPV2_GetSubscribedPresenceList());
  EXPECT_EQ(12, cache.TPV2_GetContactsPresence({L"a@corp"}, queried, id));
  EXPECT_TRUE(helper.calls.empty());
}

TEST_F(TPV2Test, FiltersReportInvalidAndOtherOrgJidsWithoutRequestingThem) {
  helper.robots = {L"bot@corp"};
  helper.notSameOrg = {L"ext@other", L"hidden@other"};
  helper.otherContacts = {L"hidden@other"};
  const int64_t oneTTL = (Now() + 301) * 1000;
  // Each JID takes one path. The own, conference, domainless and robot JIDs are reported but not
  // stored; ext@other is reported and stored; hidden@other and the empty JID vanish silently;
  // a@corp and b@corp are requested.
  EXPECT_EQ(0, cache.TPV2_SubscribePresence(
                   {L"me@corp", L"a@corp", L"room@conference.corp", L"bare", L"", L"bot@corp",
                    L"hidden@other", L"ext@other", L"b@corp"},
                   4));
  EXPECT_EQ((std::vector<std::string>{
                "subscribed [me@corp,room@conference.corp,bare,bot@corp]",
                "subscribed [ext@other]",
                "v2 1 [a@corp,b@corp] -> 0 r1",
                "sync [a@corp,b@corp] 1 0",
            }),
            helper.calls);
  // Type 4 does not matter for ext@other: it gets one time to live, not 172800 seconds.
  EXPECT_EQ(oneTTL, Expiry(L"ext@other"));
  // a@corp and b@corp are missing here because they wait for the server's reply.
  EXPECT_EQ(1u, cache.SubedPresenceList().size());
  ASSERT_EQ(1u, helper.sentRequests.size());
  EXPECT_EQ(Jvt::Int64ToStringW((Now() + 172800) * 1000), helper.sentRequests[0]._expireTime);
  // The send time is what the on-going check and the time-out measure from.
  EXPECT_EQ(Now(), helper.sentRequests[0].sendTime);
}

TEST_F(TPV2Test, SubscribedJidsAreLeftOutExceptForTypeFour) {
  SubscribeAndConfirm({L"a@corp"});
  helper.calls.clear();
  EXPECT_EQ(0, cache.TPV2_SubscribePresence({L"a@corp"}, 1));
  EXPECT_TRUE(helper.Calls("v2").empty());
  // Type 4 passes the filter although a@corp is subscribed. Its id r2 also shows that the type 1
  // call before it used none.
  EXPECT_EQ(0, cache.TPV2_SubscribePresence({L"a@corp"}, 4));
  EXPECT_EQ((std::vector<std::string>{"v2 1 [a@corp] -> 0 r2"}), helper.Calls("v2"));
}

TEST_F(TPV2Test, AJidInARequestUpToFiveSecondsOldIsLeftOut) {
  ASSERT_EQ(0, cache.TPV2_SubscribePresence({L"a@corp"}, 1));
  Advance(5);
  // The first request is exactly 5 s old and still counts, so b@corp goes out alone.
  ASSERT_EQ(0, cache.TPV2_SubscribePresence({L"a@corp", L"b@corp"}, 1));
  Advance(1);
  // a@corp's request is now 6 s old and b@corp's 1 s, so this time a@corp goes out alone.
  ASSERT_EQ(0, cache.TPV2_SubscribePresence({L"a@corp", L"b@corp"}, 1));
  EXPECT_EQ((std::vector<std::string>{"v2 1 [a@corp] -> 0 r1", "v2 1 [b@corp] -> 0 r2",
                                      "v2 1 [a@corp] -> 0 r3"}),
            helper.Calls("v2"));
  // First-generation requests carry no send time and never count as on-going.
  EXPECT_FALSE(cache.TPv2_IsBuddyInOnGoingReq(L"x@corp"));
}

TEST_F(TPV2Test, SixtyRequestsWithinSixtySecondsSuspendSubscribingForThirtySeconds) {
  const int64_t start = Now();
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(0, cache.TPV2_SubscribePresence({Jid(i)}, 1)) << i;
    // No step after the last request, so the next attempt comes at start + 59, when the first
    // request is still inside the window.
    if (i < 59) Advance(1);
  }
  EXPECT_EQ(60u, helper.Calls("v2 1").size());
  EXPECT_EQ(start + 59, Now());
  // Sixty requests lie within the last 59 s, so this one is refused and starts the suspension,
  // with one "status 2" report.
  EXPECT_EQ(12, cache.TPV2_SubscribePresence({Jid(60)}, 1));
  EXPECT_EQ(12, cache.TPV2_SubscribePresence({Jid(61)}, 1));  // suspended: no second report
  EXPECT_EQ((std::vector<std::string>{"status 2 []"}), helper.Calls("status"));
  EXPECT_EQ(60u, helper.Calls("v2 1").size());

  Advance(29);
  cache.SubSuspendStatusHeartBeat(Now());
  EXPECT_EQ(2, cache.SubPresenceStatus());
  // 30 s after the refusal the heart-beat lifts the suspension; at 29 s it did not.
  Advance(1);
  cache.SubSuspendStatusHeartBeat(Now());
  EXPECT_EQ(1, cache.SubPresenceStatus());
  EXPECT_EQ((std::vector<std::string>{"status 2 []", "status 1 []"}), helper.Calls("status"));
  // The refused JID was not kept as on-going, so it can be sent now, at start + 89.
  EXPECT_EQ(0, cache.TPV2_SubscribePresence({Jid(60)}, 1));
  EXPECT_EQ(61u, helper.Calls("v2 1").size());
}

TEST_F(TPV2Test, SixtyOneRequestsSpreadOverSixtySecondsAreAllSent) {
  for (int i = 0; i < 61; ++i) {
    // The last request comes at start + 60, when the first is 60 s old and no longer counts. One
    // second earlier it would be refused, as in the test above.
    ASSERT_EQ(0, cache.TPV2_SubscribePresence({Jid(i)}, 1)) << i;
    Advance(1);
  }
  EXPECT_TRUE(helper.Calls("status").empty());
}

TEST_F(TPV2Test, SubscribeReplySetsExpiriesAndReportsKickOuts) {
  SubscribeAndConfirm({L"old@corp"});
  Advance(100);
  cache.SetSubingPresenceFailedTimes(4);
  helper.calls.clear();
  const int64_t expiry = (Now() + 301) * 1000;
  // The whole request is confirmed first and the kick-outs are applied after it, so b@corp is
  // reported as subscribed and then removed. z@corp is reported though it was never subscribed;
  // the empty JID is skipped.
  SubscribeAndConfirm({L"a@corp", L"b@corp"}, 1, {L"b@corp", L"", L"old@corp", L"z@corp"});
  EXPECT_EQ((std::vector<std::string>{"v2 1 [a@corp,b@corp] -> 0 r2",
                                      "sync [a@corp,b@corp] 1 0",
                                      "subscribed [a@corp,b@corp]",
                                      "status 4 [b@corp,old@corp,z@corp]"}),
            helper.calls);
  EXPECT_EQ(1u, cache.SubedPresenceList().size());
  EXPECT_EQ(expiry, Expiry(L"a@corp"));
  // The successful reply clears the four failures set above, and with them any longer time-out.
  EXPECT_EQ(0, cache.SubingPresenceFailedTimes());
}

TEST_F(TPV2Test, ListReplyRaisesAShortTimeToLiveAndAppliesPairedEntriesOnly) {
  SubscribeAndConfirm({L"a@corp", L"b@corp"});  // expiries (now + 301) x 1000
  const int64_t mine = Expiry(L"a@corp");
  helper.calls.clear();
  ASSERT_EQ(0, cache.TPV2_GetSubscribedPresenceList());
  TPV2PresenceRsp_s reply;
  reply._list = {L"a@corp", L"b@corp", L"c@corp", L"d@corp"};
  // Three expiries for four JIDs: d@corp has no partner and is not stored. c@corp takes 77,
  // although long past, because it has no earlier entry to compare with.
  reply._jidsExpire = {Jvt::Int64ToStringW(mine + 5000), Jvt::Int64ToStringW(mine - 5000),
                       L"77"};
  reply._ttlBasedSecond = 200;
  EXPECT_EQ(1, cache.On_TPV2_TempPresenceV2Handle(reply, PendingId(3), 0));
  // 200 is below the floor of 301, so 301 stays.
  EXPECT_EQ(301, cache.PresenceTTLBasedSeconds());
  EXPECT_EQ(mine + 5000, Expiry(L"a@corp"));  // later expiry taken
  EXPECT_EQ(mine, Expiry(L"b@corp"));         // earlier one ignored
  EXPECT_EQ(77, Expiry(L"c@corp"));
  EXPECT_EQ(0u, cache.SubedPresenceList().count(L"d@corp"));
  // The stored option was 2 ("not enabled"): the server says otherwise.
  EXPECT_EQ((std::vector<std::string>{"v2 3 [] -> 0 r2", "setOption 1",
                                      "listReply [a@corp,b@corp,c@corp,d@corp]"}),
            helper.calls);

  // A long time to live is taken as it is.
  cache.TPV2_GetSubscribedPresenceList();
  reply._ttlBasedSecond = 900;
  cache.On_TPV2_TempPresenceV2Handle(reply, PendingId(3), 0);
  EXPECT_EQ(900, cache.PresenceTTLBasedSeconds());
}

TEST_F(TPV2Test, ListReplyWithoutTimeToLiveTurnsTheSecondGenerationOff) {
  helper.dbOption = 1;
  cache.TPV2_GetSubscribedPresenceList();
  TPV2PresenceRsp_s reply;
  reply._list = {L"a@corp"};
  // The expiry is far ahead, so the entry is left out because of the absent time to live and not
  // its age.
  reply._jidsExpire = {L"99999999999999"};
  cache.On_TPV2_TempPresenceV2Handle(reply, PendingId(3), 0);
  EXPECT_EQ((std::vector<std::string>{"v2 3 [] -> 0 r1", "setOption 2", "status 6 []"}),
            helper.calls);
  EXPECT_TRUE(cache.SubedPresenceList().empty());
  EXPECT_FALSE(cache.TPV2_isValid());

  // With the option already off nothing more happens.
  helper.calls.clear();
  cache.SetXmppConnectResult(0);
  // The list request goes out although TPV2_isValid is false; it does not depend on a time to
  // live.
  cache.TPV2_GetSubscribedPresenceList();
  cache.On_TPV2_TempPresenceV2Handle(reply, PendingId(3), 0);
  EXPECT_EQ((std::vector<std::string>{"v2 3 [] -> 0 r2"}), helper.calls);
}

TEST_F(TPV2Test, ListAttemptWithTheWebSettingOffTurnsAStoredOptionOff) {
  helper.webTPV2 = false;
  // 3 has bit 0 set, so the option counts as on and is written back as 2.
  helper.dbOption = 3;
  EXPECT_EQ(0, cache.TPV2_GetSubscribedPresenceList());
  EXPECT_EQ((std::vector<std::string>{"setOption 2", "status 6 []"}), helper.calls);
  EXPECT_EQ(0, cache.TPV2_GetSubscribedPresenceList());  // option 2: bit 0 clear
  helper.dbOption = 1;
  // When the option cannot be read nothing is written, although the stored 1 would otherwise be
  // turned off.
  helper.dbOptionRead = false;
  EXPECT_EQ(0, cache.TPV2_GetSubscribedPresenceList());
  EXPECT_EQ(2u, helper.calls.size());
}

TEST_F(TPV2Test, ContactsQueryAsksForJidsNotSubscribed) {
  SubscribeAndConfirm({L"a@corp"});
  helper.calls.clear();
  std::vector<CStringW> queried;
  CStringW id;
  EXPECT_EQ(0, cache.TPV2_GetContactsPresence({L"a@corp", L"", L"b@corp"}, queried, id));
  EXPECT_EQ("[b@corp]", S(queried));
  EXPECT_EQ((std::vector<std::string>{"v2query [b@corp] -> 0"}), helper.calls);
  EXPECT_TRUE(cache.PendingRequests().empty());
  queried.clear();
  // With every JID subscribed the call still returns 0, but no query is sent.
  EXPECT_EQ(0, cache.TPV2_GetContactsPresence({L"a@corp"}, queried, id));
  EXPECT_EQ(1u, helper.calls.size());
}

TEST_F(TPV2Test, NotAcceptableFallsBackToTheFirstGenerationListAndCountsEveryAction) {
  cache.TPV2_SubscribePresence({L"a@corp"}, 1);
  cache.TPV2_GetSubscribedPresenceList();
  helper.calls.clear();
  cache.On_TPV2_TempPresenceV2Handle({}, PendingId(1), 12);
  // The id is written out because the first refusal has left a first-generation fetch pending,
  // also with action 3, so PendingId(3) could not tell the two apart. A refused list request
  // raises the count too, but adds no JID.
  cache.On_TPV2_TempPresenceV2Handle({}, L"r2", 12);
  EXPECT_EQ(2, cache.NotAcceptableTimes());
  EXPECT_EQ(1u, cache.NotAcceptableList().count(L"a@corp"));
  EXPECT_EQ(2u, helper.Calls("tmp 3").size());
  EXPECT_EQ(0, cache.On_TPV2_TempPresenceV2Handle({}, L"r2", 0));  // consumed
}

TEST_F(TPV2Test, UnsubscribeIsLocalAndUnsubscribeAllReportsTheResetList) {
  SubscribeAndConfirm({L"a@corp", L"b@corp", L"c@corp"});
  helper.calls.clear();
  // The unknown x@corp is passed over, and no request tells the server about b@corp.
  EXPECT_EQ(0, cache.TPV2_UnsubscribePresence({L"b@corp", L"x@corp"}));
  EXPECT_TRUE(helper.calls.empty());
  EXPECT_EQ(2u, cache.SubedPresenceList().size());
  EXPECT_EQ(0, cache.TPV2_UnsubscribeAll());
  // The remaining JIDs are reported although the list ends up empty, and again nothing is sent to
  // the server.
  EXPECT_EQ((std::vector<std::string>{"sync [a@corp,c@corp] 1 0"}), helper.calls);
  EXPECT_TRUE(cache.SubedPresenceList().empty());
}

TEST_F(TPV2Test, ConnectMarksSubscribedJidsSyncedAndForgetsFailures) {
  SubscribeAndConfirm({L"a@corp"});
  cache.SetSubingPresenceFailedTimes(7);
  helper.calls.clear();
  cache.OnConnectReturn();
  // The last two numbers are 0 1 after a connect, against 1 0 for a subscribe or an
  // unsubscribe-all. The group refresh comes first.
  EXPECT_EQ((std::vector<std::string>{"refreshGroup 0 1", "sync [a@corp] 0 1"}), helper.calls);
  EXPECT_EQ(0, cache.SubingPresenceFailedTimes());
}

}  // namespace
}  // namespace ns_orva_messager::testing
