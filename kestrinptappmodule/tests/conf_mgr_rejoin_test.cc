// A meeting handed back for a sign-in: cached from the process's status, started again by a
// reconnect meetproc after the same user signed in, dropped on every other path (released
// exactly once: the sanitizer and the release count see a second one).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/tests/conf_mgr_test_support.h"
#include "tools/testing/log_capture.h"

namespace {

using conf_test::MeetProcDriver;

class EmailSink : public conf_test::MgrSink {
 public:
  using MgrSink::MgrSink;
  int GetLoginEmail(Jvt::CStringW* email) override {
    *email = current;
    return 1;
  }
  Jvt::CStringW current = L"a@example.invalid";
};

class ConfMgrRejoinTest : public conf_test::ConfMgrFixture {
 protected:
  void SetUp() override { Attach(mgr, sink, nullptr); }
  void TearDown() override { UninitOnFakeClock(mgr); }

  // A meeting in progress whose process hands it back with the status (51 re-login, 52
  // login to join); the process's driver.
  MeetProcDriver* HandBack(int status) {
    MeetProcDriver* p = JoinInMeeting(mgr, "mid-1", 555);
    if (p == nullptr) return nullptr;
    mgr.InstancesForTesting().front()->SetPendingInvitation(new InviteToVideoCallParam());
    if (!p->Cmd("status\t" + std::to_string(status) + "\tmid-1\t555")) return nullptr;
    if (!PumpUntil(mgr, [&] { return mgr.RejoinCacheForTesting().kind != 0; })) return nullptr;
    // The meeting is over on that process's side.
    if (!p->Cmd("status\t15\tmid-1\t555") ||
        !PumpUntil(mgr, [&] { return mgr.GetCallStatus() == 0; })) {
      return nullptr;
    }
    return p;
  }

  std::vector<std::string> log;
  EmailSink sink{&log};
  CTQNConfInstanceMgrImpl mgr;
};

TEST_F(ConfMgrRejoinTest, SameUserSignInRejoinsWithTheCachedParameters) {
  ASSERT_NE(HandBack(51), nullptr) << Dump(log);
  const RejoinCache& cache = mgr.RejoinCacheForTesting();
  EXPECT_EQ(cache.kind, RejoinCache::kReloginAndRejoin);
  EXPECT_EQ(cache.email.str(), L"a@example.invalid");
  ASSERT_NE(cache.launchParam, nullptr);
  EXPECT_NE(cache.invitation, nullptr);
  const size_t started = procs_.size();

  mgr.CheckReloginAndRejoin();
  ASSERT_EQ(procs_.size(), started + 1) << Dump(log);
  EXPECT_EQ(cache.kind, 0);
  EXPECT_EQ(cache.launchParam, nullptr);
  ASSERT_NE(mgr.ReconnectInstanceForTesting(), nullptr);
  // The new process carries the cached meeting and its invitation.
  EXPECT_EQ(mgr.ReconnectInstanceForTesting()->GetMeetingId().str(), L"mid-1");
  EXPECT_EQ(mgr.ReconnectInstanceForTesting()->GetMeetingNumber(), 555u);
  MeetProcDriver& again = *procs_.back();
  EXPECT_TRUE(again.WaitLine("connected")) << again.Dump();
  EXPECT_EQ(sink.paramsReleased, 0);
}

TEST_F(ConfMgrRejoinTest, OtherUserConnectingMeetingOrExpiryDropTheCacheOnce) {
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"another e-mail",
       [&] {
         sink.current = L"b@example.invalid";
         mgr.CheckReloginAndRejoin();
       }},
      {"a meeting connecting",
       [&] {
         mgr.OnExternalConfStateUpdated(1);
         mgr.CheckReloginAndRejoin();
         mgr.OnExternalConfStateUpdated(0);
       }},
      {"900 s without sign-in",
       [&] {
         Tick(mgr, 899 * 1000);
         EXPECT_NE(mgr.RejoinCacheForTesting().kind, 0);
         Tick(mgr, 1000);
       }},
      {"the end of another meeting", [&] { mgr.OnConfEnd(L"mid-2", L"777", L""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.current = L"a@example.invalid";
    const int released = sink.paramsReleased;
    const size_t started = procs_.size();
    ASSERT_NE(HandBack(51), nullptr) << Dump(log);
    ASSERT_NE(mgr.RejoinCacheForTesting().launchParam, nullptr);
    c.act();
    EXPECT_EQ(mgr.RejoinCacheForTesting().kind, 0);
    EXPECT_EQ(mgr.RejoinCacheForTesting().launchParam, nullptr);
    EXPECT_EQ(sink.paramsReleased, released + 1);
    EXPECT_EQ(procs_.size(), started + 1);  // only the meeting's own process
  }
  // The end of the cached meeting itself keeps it.
  ASSERT_NE(HandBack(51), nullptr);
  mgr.OnConfEnd(L"mid-1", L"555", L"");
  EXPECT_EQ(mgr.RejoinCacheForTesting().kind, RejoinCache::kReloginAndRejoin);
}

TEST_F(ConfMgrRejoinTest, LoginToJoinRejoinsWhoeverSignsInWithoutTheGuestPassword) {
  ASSERT_NE(HandBack(52), nullptr) << Dump(log);
  const RejoinCache& cache = mgr.RejoinCacheForTesting();
  ASSERT_EQ(cache.kind, RejoinCache::kLoginToJoin);
  EXPECT_EQ(cache.guestLogin, 1);
  sink.current = L"someone@example.invalid";
  const size_t started = procs_.size();
  mgr.CheckReloginAndRejoin();
  ASSERT_EQ(procs_.size(), started + 1) << Dump(log);
  ASSERT_NE(mgr.ReconnectInstanceForTesting(), nullptr);
  KV_webservice::IMeetingItem* item = mgr.ReconnectInstanceForTesting()->GetMeetingItem();
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->GetPassword().IsEmpty());
}

}  // namespace
