// The presence heart-beats on the fake clock: subscribe time-outs with their back-off, the end of
// the suspension, subscriptions close to expiry, the list fetch after a connect, the self-test.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kestrinptappmodule/mmessager/testing/ContactCacheFixture.h"

namespace ns_orva_messager::testing {
namespace {

using Jvt::CStringW;

class HeartBeatTest : public ContactCacheTest {
 protected:
  // A first-generation subscribe left pending (the list fetch that goes with the first one is
  // answered, so only subscribes stay).
  void PendingTmpSubscribe(const CStringW& jid) {
    cache.SubBuddiesPresence({jid});
    const CStringW fetch = PendingId(3);
    if (!fetch.IsEmpty()) cache.OnTempPresenceHandled({}, fetch, 0);
  }
  size_t TimeOutReports() const { return helper.Calls("status 5").size(); }
  // Puts one subscribed entry expiring `seconds` from now (a list reply, as the server sends).
  void EntryExpiringIn(const CStringW& jid, int64_t seconds) {
    ASSERT_EQ(0, cache.TPV2_GetSubscribedPresenceList());
    TPV2PresenceRsp_s reply;
    reply._list = {jid};
    reply._jidsExpire = {Jvt::Int64ToStringW((Now() + seconds) * 1000)};
    reply._ttlBasedSecond = 301;
    ASSERT_EQ(1, cache.On_TPV2_TempPresenceV2Handle(reply, PendingId(3), 0));
  }
};

TEST_F(HeartBeatTest, SubscribingCheckRunsAtMostEveryFifteenSeconds) {
  cache.SubingPresenceStatusHeartBeat(Now());  // the first tick checks (nothing pending)
  PendingTmpSubscribe(L"a@corp");
  Advance(14);
  cache.SubingPresenceStatusHeartBeat(Now());
  EXPECT_EQ(0u, TimeOutReports());
  Advance(1);
  cache.SubingPresenceStatusHeartBeat(Now());
  EXPECT_EQ((std::vector<std::string>{"status 5 [a@corp]"}), helper.Calls("status"));
  EXPECT_TRUE(cache.PendingRequests().empty());
  EXPECT_EQ(1, cache.SubingPresenceFailedTimes());
  EXPECT_EQ(Now(), cache.SubingPresenceLastFailTime());
}

TEST_F(HeartBeatTest, APendingSubscribeWaitsWhileTheLastFailureIsWithinOneTimeOut) {
  PendingTmpSubscribe(L"a@corp");
  PendingTmpSubscribe(L"a@corp");  // a second request for the same JID: reported once
  cache.SubingPresenceStatusHeartBeat(Now());
  EXPECT_EQ((std::vector<std::string>{"status 5 [a@corp]"}), helper.Calls("status"));

  PendingTmpSubscribe(L"b@corp");
  Advance(15);
  cache.SubingPresenceStatusHeartBeat(Now());
  EXPECT_EQ(1u, TimeOutReports());
  Advance(15);  // 30 s after the failure: one time-out
  cache.SubingPresenceStatusHeartBeat(Now());
  EXPECT_EQ(2u, TimeOutReports());
  EXPECT_EQ("status 5 [b@corp]", helper.Calls("status").back());
}

TEST_F(HeartBeatTest, SecondGenerationSubscribeTimesOutAfterThirtySeconds) {
  EnableTPV2();
  ASSERT_EQ(0, cache.TPV2_SubscribePresence({L"a@corp", L"b@corp"}, 1));
  Advance(29);
  cache.SubingPresenceStatusHeartBeat(Now());
  EXPECT_EQ(0u, TimeOutReports());
  Advance(15);
  cache.SubingPresenceStatusHeartBeat(Now());
  EXPECT_EQ((std::vector<std::string>{"status 5 [a@corp,b@corp]"}), helper.Calls("status"));
  // List requests are not timed out.
  cache.TPV2_GetSubscribedPresenceList();
  Advance(3600);
  cache.SubingPresenceStatusHeartBeat(Now());
  EXPECT_EQ(1u, cache.PendingRequests().size());
}

TEST_F(HeartBeatTest, WithoutHelperTimedOutRequestsGoButNothingIsCounted) {
  PendingTmpSubscribe(L"a@corp");
  cache.SetHelper(nullptr);
  cache.SubingPresenceStatusHeartBeat(Now());
  EXPECT_TRUE(cache.PendingRequests().empty());
  EXPECT_EQ(0, cache.SubingPresenceFailedTimes());
  EXPECT_EQ(0u, TimeOutReports());
}

TEST_F(HeartBeatTest, TimeOutBacksOffWithFailuresUpToSixTimesToLive) {
  const struct {
    int64_t failures;
    int64_t ttl;  // 0: the default
    int64_t seconds;
  } cases[] = {{0, 0, 30},   {2, 0, 30},    {3, 0, 30},     {4, 0, 330},
               {5, 0, 630},  {10, 0, 1806}, {10, 1000, 2130}, {30, 1000, 6000}};
  for (const auto& c : cases) {
    CMSGContactCache fresh;
    ContactCacheHelperDouble h;
    fresh.SetHelper(&h);
    fresh.SetXmppConnectResult(0);
    h.webTPV2 = true;
    if (c.ttl != 0) {
      ASSERT_EQ(0, fresh.TPV2_GetSubscribedPresenceList());
      TPV2PresenceRsp_s reply;
      reply._ttlBasedSecond = c.ttl;
      fresh.On_TPV2_TempPresenceV2Handle(reply, L"r1", 0);
      ASSERT_EQ(c.ttl, fresh.PresenceTTLBasedSeconds());
    }
    fresh.SetSubingPresenceFailedTimes(c.failures);
    EXPECT_EQ(c.seconds, fresh.TPV2_GetCurSubingPresenceTimeOutDuration())
        << c.failures << " failures, ttl " << c.ttl;
  }
}

TEST_F(HeartBeatTest, EntriesLessThanAMinuteFromExpiryAreDroppedAndReturned) {
  EnableTPV2();
  EntryExpiringIn(L"keep@corp", 60);
  EntryExpiringIn(L"drop@corp", 59);
  EntryExpiringIn(L"gone@corp", -10);
  std::vector<CStringW> expired = {L"stale"};
  cache.SubedPresenceStatusHeartBeat(Now(), expired);
  EXPECT_EQ("[drop@corp,gone@corp]", S(expired));
  EXPECT_EQ(1u, cache.SubedPresenceList().count(L"keep@corp"));
  EXPECT_EQ(1u, cache.SubedPresenceList().size());

  // At most every 30 s.
  Advance(29);
  cache.SubedPresenceStatusHeartBeat(Now(), expired);
  EXPECT_TRUE(expired.empty());
  EXPECT_EQ(1u, cache.SubedPresenceList().size());
  Advance(1);
  cache.SubedPresenceStatusHeartBeat(Now(), expired);
  EXPECT_EQ("[keep@corp]", S(expired));
}

TEST_F(HeartBeatTest, NoSubscribedCheckWhileSuspendedOrDisconnected) {
  EnableTPV2();
  EntryExpiringIn(L"a@corp", 0);
  std::vector<CStringW> expired;
  cache.SetXmppConnectResult(7);
  cache.SubedPresenceStatusHeartBeat(Now(), expired);
  EXPECT_TRUE(expired.empty());

  cache.SetXmppConnectResult(0);
  for (int i = 0; i < 61; ++i) cache.TPV2_SubscribePresence({Jid(i)}, 1);
  ASSERT_EQ(2, cache.SubPresenceStatus());
  cache.SubedPresenceStatusHeartBeat(Now(), expired);
  EXPECT_TRUE(expired.empty());

  Advance(30);
  cache.SubSuspendStatusHeartBeat(Now());
  cache.SubedPresenceStatusHeartBeat(Now(), expired);
  EXPECT_EQ("[a@corp]", S(expired));
}

TEST_F(HeartBeatTest, SuspensionEndsWithoutReportWhenNoHelper) {
  EnableTPV2();
  for (int i = 0; i < 61; ++i) cache.TPV2_SubscribePresence({Jid(i)}, 1);
  ASSERT_EQ(2, cache.SubPresenceStatus());
  cache.SetHelper(nullptr);
  Advance(30);
  cache.SubSuspendStatusHeartBeat(Now());
  EXPECT_EQ(1, cache.SubPresenceStatus());
  EXPECT_EQ(1u, helper.Calls("status").size());  // only the suspension
}

TEST_F(HeartBeatTest, OneListFetchOnTheFirstTickMoreThanAMinuteAfterAConnect) {
  EnableTPV2();
  cache.TPV2_CheckListAfterConnect();  // no connect yet
  cache.OnConnectReturn();
  helper.calls.clear();
  Advance(60);
  cache.TPV2_CheckListAfterConnect();
  EXPECT_TRUE(helper.calls.empty());
  clock.advance_ms(1);
  cache.TPV2_CheckListAfterConnect();
  cache.TPV2_CheckListAfterConnect();
  Advance(600);
  cache.TPV2_CheckListAfterConnect();
  EXPECT_EQ((std::vector<std::string>{"v2 3 [] -> 0 r1"}), helper.calls);
  EXPECT_TRUE(cache.ConnectedTime().is_null());
}

TEST_F(HeartBeatTest, SelfTestSettingsBelowTheirDefaultsAreIgnored) {
  PresenceSelfTestConfig_s config;
  for (int32_t& v : config.values) v = 0;
  config.values[0] = 45;
  config.values[7] = 31;
  cache.TPV2_SetTestConfig({L"a@corp", L"", L"b@corp"}, config);
  EXPECT_EQ("[a@corp,b@corp]", S(cache.TestJids()));
  const int32_t want[8] = {45, 30, 3, 1, 30, 3, 60, 31};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(want[i], cache.TestConfig().values[i]) << i;
}

TEST_F(HeartBeatTest, SelfTestRunsEachActionByItsIntervalAcrossTheProcess) {
  EnableTPV2();
  cache.TPV2_TestHeartBeat();  // no test JIDs: inert
  EXPECT_TRUE(helper.calls.empty());

  cache.TPV2_SetTestConfig(Jids(0, 20), PresenceSelfTestConfig_s());
  cache.TPV2_TestHeartBeat();
  // The list, then two subscribes of every step-th test JID from index 0 (step 3 to 5), one
  // contacts query and a local unsubscribe.
  ASSERT_FALSE(helper.calls.empty());
  EXPECT_EQ("v2 3 [] -> 0 r1", helper.calls[0]);
  const std::vector<TmpPresenceReq_s> sent = helper.sentRequests;
  ASSERT_GE(sent.size(), 2u);
  ASSERT_LE(sent.size(), 3u);
  const std::vector<CStringW>& first = sent[1]._jids;
  ASSERT_GE(first.size(), 4u);
  const int step = std::stoi(ContactCacheHelperDouble::Narrow(first[1]).substr(1, 3));
  EXPECT_GE(step, 3);
  EXPECT_LE(step, 5);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(Jid(static_cast<int>(i) * step), first[i]);
  EXPECT_EQ(Jvt::Int64ToStringW((Now() + 30) * 1000), sent[1]._expireTime);  // type 8866
  // The second subscribe (when its pick was not all in flight) leaves out the first's JIDs.
  if (sent.size() == 3) {
    for (const CStringW& jid : sent[2]._jids) {
      EXPECT_EQ(first.end(), std::find(first.begin(), first.end(), jid));
    }
  }
  EXPECT_EQ(1u, helper.Calls("v2query").size());
  // Answer everything with an error, so that nothing is in flight for the next round.
  std::vector<CStringW> ids;
  for (const auto& [id, req] : cache.PendingRequests()) ids.push_back(id);
  for (const CStringW& id : ids) cache.On_TPV2_TempPresenceV2Handle({}, id, 4);

  // A second cache of the process shares the last-run times.
  CMSGContactCache other;
  other.SetHelper(&helper);
  other.SetXmppConnectResult(0);
  other.TPV2_SetTestConfig(Jids(0, 20), PresenceSelfTestConfig_s());
  helper.calls.clear();
  other.TPV2_TestHeartBeat();
  cache.TPV2_TestHeartBeat();
  EXPECT_TRUE(helper.calls.empty());

  // 1 s is not more than the subscribe interval; 2 s is. Only the subscribe runs then.
  Advance(1);
  cache.TPV2_TestHeartBeat();
  EXPECT_TRUE(helper.calls.empty());
  Advance(1);
  cache.TPV2_TestHeartBeat();
  EXPECT_TRUE(helper.Calls("v2 3").empty());
  EXPECT_TRUE(helper.Calls("v2query").empty());
  EXPECT_FALSE(helper.calls.empty());
}

}  // namespace
}  // namespace ns_orva_messager::testing
