// The room-alert manager on the fake clock: repeats dropped, changed values held back and
// batched a minute after the last send, failed reports put back, a failing report operation
// retried every minute, nothing sent before sign-in, names outside the counters dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mutex>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/update/RoomsEventLogsMgr.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "user_profile_double.h"

namespace {

namespace KW = KV_webservice;

std::string N(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

// The account manager as the report reads it.
class Profile final : public UserProfileDouble {
 public:
  Jvt::CStringW GetUserID() override { return L"user-1"; }
  Jvt::CStringW GetAccountId() override { return L"acct-9"; }
  Jvt::CStringW GetRoomName() override { return L"Board room"; }
};

// The web-service module as far as the alert manager uses it: the event report of the presence
// interface, recorded, answering sent or not.
class FakeReports final : public KW::IKVWebServicePresence, public KW::IKVWebServiceAPI {
 public:
  int PresencePlace0(int32_t, int32_t) override { return 0; }
  int PresencePlace1() override { return 0; }
  int SendPresenceRequest(const KW::PresenceRequestRecord&, Jvt::CStringW*) override { return 0; }
  int QueryRoomAddress(const Jvt::CStringW&, Jvt::CStringW*) override { return 0; }
  int SendProfileRecord(const KW::PresenceProfileRecord&, Jvt::CStringW*) override { return 0; }
  int ReportEvent(const KW::EventReport& report, Jvt::CStringW* requestId) override {
    reports.push_back(report);
    if (!accept) return 0;
    *requestId = Jvt::CStringW(L"req-") + Jvt::CStringW(std::to_wstring(reports.size()).c_str());
    return 1;
  }

  KW::IKVWebServiceMain* GetMain() override { return nullptr; }
  KW::IKVWebServiceMeeting* GetMeeting() override { return nullptr; }
  KW::IKVWebServiceLogin* GetLogin() override { return nullptr; }
  KW::IKVWebServiceMeetingCheck* GetMeetingCheck() override { return nullptr; }
  KW::IKVWebServiceNetwork* GetNetwork() override { return nullptr; }
  KW::IKVWebServiceReport* GetReport() override { return nullptr; }
  KW::IKVWebServicePresence* GetPresence() override { return this; }
  KW::IKVWebServiceRequestRunner* GetRequestRunner() override { return nullptr; }
  KW::IKVWebServiceLaunch* GetLaunch() override { return nullptr; }

  // "name:value" of each alert of report i.
  std::vector<std::string> Alerts(size_t i) const {
    std::vector<std::string> out;
    for (const KW::EventReportAlert& a : reports.at(i).alerts) {
      out.push_back(std::to_string(a.name) + ":" +
                    (a.valueType == 1 ? std::to_string(a.intValue) : N(a.stringValue)));
    }
    return out;
  }

  std::vector<KW::EventReport> reports;
  bool accept = true;
};

RoomAlert Int(int32_t name, int32_t value, int32_t appType = 0, const wchar_t* device = L"cam-1") {
  RoomAlert a;
  a.name = name;
  a.valueType = 1;
  a.intValue = value;
  a.appType = appType;
  a.deviceId = device;
  return a;
}

class RoomAlerts : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.set_real_time_us(1'800'000'000'000'000);
    outside::jvt::testing::set_log_capture([this](int level, const char* line) {
      std::lock_guard<std::mutex> g(mu_);
      lines_.emplace_back(std::to_string(level) + " " + line);
    });
    mgr.SetWebService(&web);
    mgr.SetUserProfile(&profile_);
  }
  void TearDown() override { outside::jvt::testing::set_log_capture(nullptr); }
  void Advance(int seconds) { clock_.advance_ms(static_cast<uint64_t>(seconds) * 1000); }
  void Idle() { mgr.OnIdle(Jvt::Time::Now()); }
  bool LoggedAt(int level, const std::string& text) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& l : lines_) {
      if ((level < 0 || l.rfind(std::to_string(level) + " ", 0) == 0) && l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool Logged(const std::string& text) { return LoggedAt(-1, text); }

  plat::clock::fake_clock clock_;
  Profile profile_;
  FakeReports web;
  COrvaRoomsEventLogsMgr mgr;

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(RoomAlerts, ARepeatIsDroppedAndName35AlwaysGoesOut) {
  mgr.LogOrvaAlerts(Int(4, 7));
  ASSERT_EQ(web.reports.size(), 1u);
  const KW::EventReport& first = web.reports[0];
  EXPECT_EQ(first.kind, 3);
  EXPECT_EQ(N(first.userId), "user-1");
  EXPECT_EQ(N(first.accountId), "acct-9");
  EXPECT_EQ(N(first.roomName), "Board room");
  EXPECT_EQ(web.Alerts(0), (std::vector<std::string>{"4:7"}));
  EXPECT_TRUE(Logged("COrvaRoomsEventLogsMgr::DoSendAlerts,  name:4, value type:1, value:7, appType:0, deviceId:cam-1"));

  Advance(1);
  mgr.LogOrvaAlerts(Int(4, 7));
  EXPECT_EQ(web.reports.size(), 1u);
  EXPECT_TRUE(Logged("COrvaRoomsEventLogsMgr::LogOrvaAlerts,  already sent, dropping. name:4, value:7, appType:0, "
                     "deviceId:cam-1"));
  // Name 35 goes out at once, every time.
  mgr.LogOrvaAlerts(Int(35, 1));
  Advance(1);
  mgr.LogOrvaAlerts(Int(35, 1));
  ASSERT_EQ(web.reports.size(), 3u);
  EXPECT_EQ(web.Alerts(2), (std::vector<std::string>{"35:1"}));
  // Name 1 is never sent.
  mgr.LogOrvaAlerts(Int(1, 3));
  EXPECT_EQ(web.reports.size(), 3u);
}

TEST_F(RoomAlerts, AChangedValueWaitsAMinuteAfterTheLastSend) {
  mgr.LogOrvaAlerts(Int(5, 1));
  ASSERT_EQ(web.reports.size(), 1u);
  Advance(10);
  mgr.LogOrvaAlerts(Int(5, 2));
  Advance(10);
  mgr.LogOrvaAlerts(Int(5, 3));  // replaces the pending one
  EXPECT_EQ(mgr.keyStates["5;0"].pending, 1);
  for (int s = 20; s < 61; ++s) {
    Idle();
    Advance(1);
  }
  // 61 s after the send: the pending value is taken and goes out with this step.
  EXPECT_EQ(web.reports.size(), 1u);
  Idle();
  ASSERT_EQ(web.reports.size(), 2u);
  EXPECT_EQ(web.Alerts(1), (std::vector<std::string>{"5:3"}));
  EXPECT_EQ(mgr.keyStates["5;0"].pending, 0);

  // A change back to the value last sent clears the pending mark: nothing more goes out.
  Advance(5);
  mgr.LogOrvaAlerts(Int(5, 4));
  Advance(5);
  mgr.LogOrvaAlerts(Int(5, 3));
  EXPECT_EQ(mgr.keyStates["5;0"].pending, 0);
  Advance(120);
  Idle();
  EXPECT_EQ(web.reports.size(), 2u);
}

TEST_F(RoomAlerts, TwoApplicationTypesShareOneBatchEntry) {
  web.accept = false;  // the batch stays: both go into one entry
  mgr.LogOrvaAlerts(Int(6, 1, 1));
  mgr.LogOrvaAlerts(Int(6, 2, 2));
  EXPECT_EQ(mgr.keyStates.size(), 2u);
  ASSERT_EQ(mgr.batch.size(), 1u);
  EXPECT_EQ(mgr.batch.at(6).alert.appType, 2);
  EXPECT_EQ(web.Alerts(1), (std::vector<std::string>{"6:2"}));
}

TEST_F(RoomAlerts, AFailingReportOperationIsRetriedEveryMinute) {
  web.accept = false;
  mgr.BatchLogOrvaAlerts(std::vector<RoomAlert>{Int(3, 1), Int(2, 9)});
  ASSERT_EQ(web.reports.size(), 1u);
  EXPECT_EQ(web.Alerts(0), (std::vector<std::string>{"2:9", "3:1"}));  // by name
  EXPECT_TRUE(Logged("COrvaRoomsEventLogsMgr::BatchLogOrvaAlerts name: 3, value type: 1, int value: 1, string value: "));
  Advance(59);
  Idle();
  EXPECT_EQ(web.reports.size(), 1u);
  Advance(1);
  Idle();
  EXPECT_EQ(web.reports.size(), 2u);
  web.accept = true;
  Advance(60);
  Idle();
  EXPECT_EQ(web.reports.size(), 3u);
  EXPECT_TRUE(mgr.batch.empty());
  Advance(60);
  Idle();
  EXPECT_EQ(web.reports.size(), 3u);
  // A batch time in the future (the clock went back) allows the next batch a minute later.
  mgr.lastBatchTime = Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(3600);
  mgr.BatchLogOrvaAlerts(std::vector<RoomAlert>{});
  EXPECT_EQ(web.reports.size(), 4u);  // an empty batch call still reports
  web.accept = false;
  mgr.LogOrvaAlerts(Int(8, 1));
  mgr.lastBatchTime = Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(3600);
  Idle();
  EXPECT_EQ(mgr.lastBatchTime, Jvt::Time::Now() - Jvt::TimeDelta::FromSeconds(60));
  const size_t before = web.reports.size();
  Idle();
  EXPECT_EQ(web.reports.size(), before + 1);
}

TEST_F(RoomAlerts, AFailedReportIsPutBackUnlessANewerAlertWasTaken) {
  mgr.BatchLogOrvaAlerts(std::vector<RoomAlert>{Int(2, 1), Int(3, 1), Int(4, 1)});
  ASSERT_EQ(web.reports.size(), 1u);
  ASSERT_EQ(mgr.sentBatches.size(), 1u);
  // A newer alert of name 3 was taken and is still in the batch; a newer one of name 4 was taken
  // and already sent.
  web.accept = false;
  mgr.BatchLogOrvaAlerts(std::vector<RoomAlert>{Int(3, 2)});
  web.accept = true;
  mgr.batch.erase(3);
  mgr.BatchLogOrvaAlerts(std::vector<RoomAlert>{Int(3, 2), Int(4, 2)});
  ASSERT_EQ(mgr.sentBatches.size(), 2u);
  mgr.OnReportEventResult(L"unknown", 1);  // a foreign id changes nothing
  mgr.OnReportEventResult(L"req-1", 5);
  // Name 2 is back with its old number; names 3 and 4 had newer alerts taken.
  ASSERT_EQ(mgr.batch.size(), 1u);
  EXPECT_EQ(mgr.batch.at(2).alert.intValue, 1);
  EXPECT_EQ(mgr.batch.at(2).sequence, 0u);
  EXPECT_EQ(mgr.sentBatches.size(), 1u);
  // Success only forgets the report.
  mgr.OnReportEventResult(L"req-3", 0);
  EXPECT_TRUE(mgr.sentBatches.empty());
  EXPECT_EQ(mgr.batch.size(), 1u);
  // A failed alert replaces one of its name that holds a lower number.
  mgr.sentBatches[L"req-x"] = {COrvaRoomsEventLogsMgr::Numbered{Int(2, 5), 3}};
  mgr.OnReportEventResult(L"req-x", 1);
  EXPECT_EQ(mgr.batch.at(2).alert.intValue, 5);
  EXPECT_EQ(mgr.batch.at(2).sequence, 3u);
}

TEST_F(RoomAlerts, NothingBeforeSignInAndNamesOutsideTheCountersDropped) {
  COrvaRoomsEventLogsMgr fresh;
  fresh.SetWebService(&web);
  fresh.LogOrvaAlerts(Int(4, 1));
  fresh.BatchLogOrvaAlerts(std::vector<RoomAlert>{Int(5, 1)});
  EXPECT_TRUE(web.reports.empty());
  EXPECT_TRUE(fresh.keyStates.empty());
  EXPECT_EQ(fresh.batch.size(), 1u);  // kept until the first sign-in
  fresh.SetUserProfile(&profile_);
  fresh.OnIdle(Jvt::Time::Now());
  ASSERT_EQ(web.reports.size(), 1u);
  EXPECT_EQ(web.Alerts(0), (std::vector<std::string>{"5:1"}));

  for (int32_t name : {-1, 37}) {
    mgr.LogOrvaAlerts(Int(name, 1));
    mgr.BatchLogOrvaAlerts(std::vector<RoomAlert>{Int(name, 1)});
  }
  EXPECT_TRUE(LoggedAt(2, "[COrvaRoomsEventLogsMgr::LogOrvaAlerts] alert name out of range, dropped: -1"));
  EXPECT_TRUE(LoggedAt(2, "[COrvaRoomsEventLogsMgr::BatchLogOrvaAlerts] alert name out of range, dropped: 37"));
  for (const KW::EventReport& r : web.reports) {
    for (const KW::EventReportAlert& a : r.alerts) EXPECT_TRUE(a.name >= 0 && a.name <= 36);
  }

  // The application object's records: integer and text alerts with their fields.
  AlertEventRecord text;
  text.value1 = 20;
  text.value2 = 2;
  text.text1 = L"offline";
  text.value4 = 3;
  text.text2 = L"mic-2";
  mgr.LogOrvaAlerts(text);
  const KW::EventReportAlert& last = web.reports.back().alerts.back();
  EXPECT_EQ(last.name, 20);
  EXPECT_EQ(N(last.stringValue), "offline");
  EXPECT_EQ(last.appType, 3);
  EXPECT_EQ(N(last.deviceId), "mic-2");
  // Sign-out: nothing more goes out.
  mgr.SetUserProfile(nullptr);
  mgr.LogOrvaAlerts(Int(21, 1));
  const size_t n = web.reports.size();
  Advance(120);
  Idle();
  EXPECT_EQ(web.reports.size(), n);
}

}  // namespace
