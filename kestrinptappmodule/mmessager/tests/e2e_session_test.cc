// Session keys, the per-session key state, the session container and the certificate store,
// with the host library's crypto utility and the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "kestrinptappmodule/mmessager/MSGE2ESession.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/messenger_records.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;

// Makes session keys with the host crypto utility and follows them through a session: which one
// becomes current, which is mine, which is shared and when it expires. The last two tests do the
// same for the container's lookups and for a certificate's way from pending to registered. Each
// test builds its own object and shares only the clock and the utility, but its steps build on
// each other, so moving one changes what the later expectations see.
class E2ESessionTest : public ::testing::Test {
 protected:
  // The owner goes to Init first and the thread last, the reverse of this helper's order. A
  // negative ageSeconds dates the key ahead of the clock.
  E2ESessionKey Key(const wchar_t* thread, const wchar_t* owner, int64_t ageSeconds = 0) {
    E2ESessionKey k;
    CStringA bytes;
    EXPECT_TRUE(crypto_->GenerateAES256Key(&bytes));
    k.Init(owner, bytes, thread);
    k.sessionID = L"bob@x.test";
    k.createTime = Jvt::Time::MM_Now() - Jvt::TimeDelta::FromSeconds(ageSeconds);
    return k;
  }

  // Time moves only through advance_ms, so key ages are exact and two keys made in a row carry the
  // same time.
  plat::clock::fake_clock clock_;
  // Borrowed from the host library; the fixture does not delete it.
  Jvt::IOrvaCryptoUtil* crypto_ = Jvt::GetOrvaCryptoUtil();
};

TEST_F(E2ESessionTest, KeyValidityFreshnessAndTheRowFormFieldByField) {
  E2ESessionKey k = Key(L"qc_1", L"client-a", 120);
  EXPECT_TRUE(k.IsValid());
  // The limit is in minutes and exclusive: a key of 120 s is 2 minutes old, which passes under 3
  // and fails under 2.
  EXPECT_TRUE(k.IsFresh(Jvt::Time::MM_Now(), 3));
  EXPECT_FALSE(k.IsFresh(Jvt::Time::MM_Now(), 2));
  // The plus sign turns each lambda into a plain function pointer, giving the list one element
  // type. Each pass spoils one field of a new copy, so any one of the four missing makes the key
  // invalid.
  for (auto clear : {+[](E2ESessionKey& x) { x.threadID.Empty(); }, +[](E2ESessionKey& x) { x.owner.Empty(); },
                     +[](E2ESessionKey& x) { x.key.Empty(); }, +[](E2ESessionKey& x) { x.createTime = Jvt::Time(); }}) {
    E2ESessionKey broken = k;
    clear(broken);
    EXPECT_FALSE(broken.IsValid());
  }

  k.isMine = 1;
  k.creatorJID = L"me@x.test";
  k.creatorCSN = L"csn-7";
  k.bound = 1;
  k.ckDecoded = 1;
  // The row's columns have generic names, so a swapped pair would still compile; these checks pin
  // which field goes where.
  const orva_data::E2ESessionKey_s row = k.ToRecord();
  EXPECT_EQ(row.value1, 1);
  EXPECT_EQ(row.text1, CStringW(L"me@x.test"));
  EXPECT_EQ(row.text2, CStringW(L"csn-7"));
  EXPECT_EQ(row.value2, 1);
  EXPECT_EQ(row.value3, 1);
  EXPECT_EQ(row.createTime, static_cast<int64_t>(k.createTime.ToTimeT()));
  const E2ESessionKey back = E2ESessionKey::FromRecord(row);
  EXPECT_EQ(back.threadID, k.threadID);
  EXPECT_EQ(back.owner, k.owner);
  EXPECT_EQ(back.key, k.key);
  // The row holds whole seconds, so the times are compared as such and not at full precision.
  EXPECT_EQ(back.createTime.ToTimeT(), k.createTime.ToTimeT());
  EXPECT_EQ(back.creatorCSN, k.creatorCSN);
  EXPECT_EQ(back.ckDecoded, 1);
}

TEST_F(E2ESessionTest, TwoDevicesSettleOnOneKeyOfAThreadWhateverTheOrder) {
  // Same thread and same creation time: only the key bytes are left to decide. They are generated,
  // so the winner is not known beforehand and is taken from the first order tried.
  const std::array<E2ESessionKey, 3> keys = {Key(L"qc_t", L"client-a"), Key(L"qc_t", L"client-b"),
                                             Key(L"qc_t", L"client-c")};
  // next_permutation reaches all 3! = 6 orders only when it starts from the sorted one.
  std::array<int, 3> order = {0, 1, 2};
  CStringW chosen;
  int orders = 0;
  do {
    CMSGE2ESessionInfo session(L"bob@x.test");
    // The answer is 1 for a losing key as well: it tells that the key was accepted, not that it
    // became the current one.
    for (int i : order) EXPECT_EQ(session.AddNewKey(crypto_, keys[static_cast<size_t>(i)]), 1);
    if (orders++ == 0) chosen = session.currentKey.owner;
    EXPECT_EQ(session.currentKey.owner, chosen) << "order " << orders;
    EXPECT_EQ(session.state, 3);
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 6);
  // The chosen key is the one whose double digest sorts lowest.
  for (const E2ESessionKey& k : keys) {
    if (k.owner == chosen) continue;
    const E2ESessionKey& winner = *std::find_if(keys.begin(), keys.end(), [&](auto& x) { return x.owner == chosen; });
    // Swapping the arguments must flip the answer; otherwise two devices comparing the same pair
    // from opposite sides would keep different keys.
    EXPECT_EQ(E2EKeyTieBreak(crypto_, winner.key, k.key), 1);
    EXPECT_EQ(E2EKeyTieBreak(crypto_, k.key, winner.key), 0);
  }
  // Without the utility the answer is 0. An empty first key gives 1 and an empty second one 0.
  EXPECT_EQ(E2EKeyTieBreak(nullptr, keys[0].key, keys[1].key), 0);
  EXPECT_EQ(E2EKeyTieBreak(crypto_, CStringA(), keys[1].key), 1);
  EXPECT_EQ(E2EKeyTieBreak(crypto_, keys[0].key, CStringA()), 0);
}

TEST_F(E2ESessionTest, AddNewKeyRefusesAndChoosesTheCurrentKey) {
  CMSGE2ESessionInfo session(L"bob@x.test");
  const E2ESessionKey first = Key(L"qc_1", L"client-a", 60);
  ASSERT_EQ(session.AddNewKey(crypto_, first), 1);
  EXPECT_EQ(session.currentKey.threadID, CStringW(L"qc_1"));

  {
    // The capture lives only in this block, so the count covers the repeated key alone.
    tqn::test::log_capture log;
    E2ESessionKey again = first;
    EXPECT_EQ(session.AddNewKey(crypto_, again), 0);
    EXPECT_EQ(log.count("INFO", "key is duplicated."), 1u);
  }
  E2ESessionKey invalid = Key(L"qc_2", L"client-a");
  invalid.key.Empty();
  EXPECT_EQ(session.AddNewKey(crypto_, invalid), 0);
  // Looked up with count because operator[] would itself create the entry; a refused key must not
  // leave an empty thread behind.
  EXPECT_EQ(session.keysByThread.count(L"qc_2"), 0u);

  // A new thread replaces the current key only when strictly newer.
  E2ESessionKey sameTime = Key(L"qc_3", L"client-b");
  sameTime.createTime = first.createTime;
  ASSERT_EQ(session.AddNewKey(crypto_, sameTime), 1);
  EXPECT_EQ(session.currentKey.threadID, CStringW(L"qc_1"));
  ASSERT_EQ(session.AddNewKey(crypto_, Key(L"qc_4", L"client-b")), 1);
  EXPECT_EQ(session.currentKey.threadID, CStringW(L"qc_4"));
  // None of the keys so far had isMine set, so this slot is still empty although a current key
  // exists.
  EXPECT_FALSE(session.myV2Key.IsValid());

  E2ESessionKey mine = Key(L"qc_5", L"client-me", 10);
  mine.isMine = 1;
  mine.creatorCSN = L"csn-1";
  // The two slots are chosen separately: at 10 s old this key loses to qc_4 as the current key,
  // yet fills myV2Key.
  ASSERT_EQ(session.AddNewKey(crypto_, mine), 1);
  EXPECT_EQ(session.myV2Key.threadID, CStringW(L"qc_5"));
  EXPECT_EQ(session.currentKey.threadID, CStringW(L"qc_4"));  // older than the current one
  // Comparing addresses shows that a reference to the member is returned, not a copy. With no
  // valid share key, asking for one falls back to my own key.
  EXPECT_EQ(&session.GetKeyForV2Encode(1), &session.myV2Key);

  EXPECT_EQ(session.ResetKeys(), 1);
  EXPECT_EQ(session.state, 0);
  EXPECT_FALSE(session.myV2Key.IsValid());
  // 1 means there was something to clear, so a second reset answers 0.
  EXPECT_EQ(session.ResetKeys(), 0);
}

TEST_F(E2ESessionTest, FindKeyAndTheMarks) {
  CMSGE2ESessionInfo session(L"bob@x.test");
  const E2ESessionKey b = Key(L"qc_t", L"client-b");
  const E2ESessionKey a = Key(L"qc_t", L"client-a");
  // Added in reverse owner order, so that "first key" below can only mean the lowest owner and not
  // the earliest added.
  ASSERT_EQ(session.AddNewKey(crypto_, b), 1);
  ASSERT_EQ(session.AddNewKey(crypto_, a), 1);

  E2ESessionKey out;
  EXPECT_EQ(session.FindKey(L"", L"client-a", out), 0);
  EXPECT_EQ(session.FindKey(L"qc_other", L"client-a", out), 0);
  ASSERT_EQ(session.FindKey(L"qc_t", L"client-b", out), 1);
  EXPECT_EQ(out.key, b.key);
  // An owner without a copy gets the thread's first key (lowest owner) under its own name.
  ASSERT_EQ(session.FindKey(L"qc_t", L"client-z", out), 1);
  EXPECT_EQ(out.key, a.key);
  // Only the name in the result changes; the bytes remain those of client-a. An empty owner, as in
  // the next lookup, leaves the stored name in place.
  EXPECT_EQ(out.owner, CStringW(L"client-z"));
  ASSERT_EQ(session.FindKey(L"qc_t", L"", out), 1);
  EXPECT_EQ(out.owner, CStringW(L"client-a"));

  EXPECT_EQ(session.MarkKeyBound(L""), 0);
  EXPECT_EQ(session.MarkKeyBound(L"qc_none"), 0);
  EXPECT_EQ(session.MarkKeyBound(L"qc_t"), 1);
  EXPECT_EQ(session.keysByThread[L"qc_t"][L"client-a"].bound, 1);

  EXPECT_EQ(session.E2Ev3_isDecodeMessageSucceed(L"qc_t"), 0);
  // Besides setting the mark, this makes the thread's first key the share key, which a plain
  // AddNewKey of an unmarked key does not do.
  session.MarkKeyCKDecoded(L"qc_t", crypto_);
  EXPECT_EQ(session.E2Ev3_isDecodeMessageSucceed(L"qc_t"), 1);
  EXPECT_EQ(session.shareKey.owner, CStringW(L"client-a"));

  session.SetPendingInvitation(L"qc_p", 1);
  EXPECT_EQ(session.pendingThread, CStringW(L"qc_p"));
  EXPECT_EQ(session.invitationPending, 1);
}

TEST_F(E2ESessionTest, ShareKeyLivesForItsDurationOnTheServerClock) {
  CMSGE2ESessionInfo session(L"room@conference.x.test");
  session.E2Ev3_setCKDuration(30);
  // Not offered while the key was not obtained by deciphering a ciphered copy.
  ASSERT_EQ(session.AddNewKey(crypto_, Key(L"qc_s", L"client-a")), 1);
  EXPECT_FALSE(session.shareKey.IsValid());
  EXPECT_FALSE(session.GetKeyForV2Encode(1).IsValid());

  E2ESessionKey decoded = Key(L"qc_d", L"client-b");
  decoded.ckDecoded = 1;
  ASSERT_EQ(session.AddNewKey(crypto_, decoded), 1);
  EXPECT_EQ(&session.GetKeyForV2Encode(1), &session.shareKey);
  // Passing 0 rules the share key out and returns myV2Key even though it is unset here, so a
  // caller has to test IsValid on the result.
  EXPECT_EQ(&session.GetKeyForV2Encode(0), &session.myV2Key);

  // The duration of 30 minutes is 1800 s: at 1799 s the key still counts, at exactly 1800 s it
  // does not.
  clock_.advance_ms((30 * 60 - 1) * 1000ULL);
  EXPECT_EQ(session.E2Ev3_hasValidShareKey(), 1);
  clock_.advance_ms(1000);
  EXPECT_EQ(session.E2Ev3_hasValidShareKey(), 0);
  // The question has a side effect: finding the key expired also clears it.
  EXPECT_FALSE(session.shareKey.IsValid());

  // A share key dated ahead of the service's clock is dropped too.
  E2ESessionKey ahead = Key(L"qc_f", L"client-c", -5);
  ahead.ckDecoded = 1;
  // Updating accepts the key dated 5 s ahead; it is the later validity question that drops it.
  session.E2Ev3_UpdateShareKey(crypto_, ahead);
  ASSERT_TRUE(session.shareKey.IsValid());
  EXPECT_EQ(session.E2Ev3_hasValidShareKey(), 0);
  EXPECT_FALSE(session.shareKey.IsValid());
}

TEST_F(E2ESessionTest, ContainerMakesGroupSessionsByTheConferenceDomain) {
  SessionContainer sessions;
  // An empty id gives no session even when creation is asked for with 1.
  EXPECT_EQ(sessions.QuerySessionWithSID(L"", 1), nullptr);
  {
    tqn::test::log_capture log;
    EXPECT_EQ(sessions.QuerySessionWithSID(L"a@x", 0), nullptr);
    EXPECT_EQ(log.count("INFO", "[SessionContainer::QuerySessionWithSID] sessionID:a@x cannot be found."), 1u);
  }
  const struct {
    const wchar_t* id;
    // Expected result: "conference." must directly follow the @. The second id has it before the
    // @, the third lacks the dot.
    int group;
  } rows[] = {{L"a@conference.x", 1}, {L"conference.a@x", 0}, {L"a@conferencex", 0}};
  for (const auto& row : rows) {
    CMSGE2ESessionInfo* s = sessions.QuerySessionWithSID(row.id, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->isGroup, row.group) << std::string(Jvt::WideToUTF8(row.id).view());
    EXPECT_EQ(sessions.QuerySessionWithSID(row.id, 0), s);
  }
  // Three rows, three sessions: the empty id and the lookup without creation added nothing.
  EXPECT_EQ(sessions.size(), 3u);
  sessions.Clear();
  EXPECT_EQ(sessions.size(), 0u);
}

TEST_F(E2ESessionTest, CertificateStoreMovesPendingToCurrentOnRegistration) {
  CMSGE2ECertStore store;
  store.rootCerts.push_back("root-pem");
  const int64_t now = Jvt::Time::Now().ToTimeT();

  // With an empty CSN the certificate counts as not yet registered and goes to pending; the call
  // with a CSN at the end of this test fills current directly and keeps its given time.
  store.InitUserCert("key-pem", "pass", L"cert-1", 12345, L"");
  EXPECT_EQ(store.pending.publicCert, CStringW(L"cert-1"));
  EXPECT_EQ(store.pending.certTime, now);  // the load time, not the given one
  EXPECT_TRUE(store.current.publicCert.IsEmpty());
  EXPECT_EQ(store.IsReady(), 0);

  store.OnSignResult("signed-cert", 0);
  EXPECT_EQ(store.signFailCount, 1);
  EXPECT_EQ(store.lastRegFailureTime, Jvt::Time::Now());
  store.signRequestID = L"sign-1";
  // The second argument selects the kind of request, so a signing id matches only under 0.
  EXPECT_EQ(store.IsMyRequest(L"sign-1", 0), 1);
  EXPECT_EQ(store.IsMyRequest(L"sign-1", 1), 0);
  EXPECT_EQ(store.IsMyRequest(L"sign-1", 2), 0);
  // Moves the clock away from the load time, so the check of certTime below proves that signing
  // dated the certificate anew.
  clock_.advance_ms(5000);
  store.OnSignResult("signed-cert", 1);
  EXPECT_TRUE(store.signRequestID.IsEmpty());
  EXPECT_EQ(store.signFailCount, 0);
  EXPECT_EQ(store.pending.publicCert, CStringW(L"signed-cert"));
  EXPECT_EQ(store.pending.certTime, static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT()));

  store.regRequestID = L"reg-1";
  store.OnRegResult(L"", 0);
  EXPECT_EQ(store.regFailCount, 1);
  EXPECT_TRUE(store.regRequestID.IsEmpty());
  EXPECT_EQ(store.IsReady(), 0);
  // A failed registration clears the request id but keeps the signed certificate, so registering
  // can be tried again without another signing.
  EXPECT_EQ(store.pending.publicCert, CStringW(L"signed-cert"));
  // The request id is already empty here and the result is still taken: OnRegResult does not match
  // ids, which is left to IsMyRequest beforehand.
  store.OnRegResult(L"csn-9", 1);
  EXPECT_EQ(store.regFailCount, 0);
  EXPECT_EQ(store.current.csn, CStringW(L"csn-9"));
  EXPECT_EQ(store.current.privatePem, CStringA("key-pem"));
  EXPECT_TRUE(store.pending.publicCert.IsEmpty());
  EXPECT_EQ(store.IsReady(), 1);

  // An empty id never matches, so answers arriving after a reset are ignored.
  store.ResetFor(L"device-2");
  EXPECT_EQ(store.IsMyRequest(L"", 0), 0);
  EXPECT_EQ(store.IsMyRequest(L"", 1), 0);
  EXPECT_EQ(store.IsReady(), 0);
  EXPECT_EQ(store.deviceID, CStringW(L"device-2"));
  // The root certificates are not tied to a device and survive the reset.
  EXPECT_EQ(store.rootCerts.size(), 1u);

  store.InitUserCert("key-2", "pass-2", L"cert-2", 777, L"csn-2");
  EXPECT_EQ(store.current.certTime, 777);
  EXPECT_EQ(store.IsReady(), 1);
}

}  // namespace
}  // namespace ns_orva_messager
