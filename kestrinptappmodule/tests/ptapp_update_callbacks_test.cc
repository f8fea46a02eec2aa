// The update manager's callbacks as the user interface sees them (the thinned download
// progress on its 0-95 scale, the busy and signed-in questions) and the forced-update
// helper's last four places.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_results_fixture.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/opener.h"

namespace ptapp_test {
namespace {

KVPTAppDoubleAnswers& UpdateCallbacksA() { return KVPTAppDoubleAnswersForTesting(); }

class SignedInApp : public TestApp {
 public:
  using TestApp::TestApp;
  int IsOrvaWebServiceLogin() override { return webLogin; }
  int webLogin = 1;
};

// Keeps the new-version record the user interface was handed.
class UpdateSink : public RecordingSink {
 public:
  void OnNewVersionReady(const void* info) override {
    RecordingSink::OnNewVersionReady(info);
    const auto* i = static_cast<const NewVersionInfo*>(info);
    version = std::to_string(i->force) + "|" + W(i->version) + "|" + W(i->url) + "|" + W(i->note);
  }
  std::string version;
};

using UpdateCallbackTest = AppResultsTest<SignedInApp, UpdateSink>;

// The last percentage is the process's and other cases set it: its start value is read before
// any case runs (a constant initialiser, so it is in place before this file's dynamic ones).
const int kStartPercent = g_lastDownloadPercent;

TEST_F(UpdateCallbackTest, TheLastPercentageStartsAtMinusOne) {
  EXPECT_EQ(kStartPercent, -1);
  g_lastDownloadPercent = kStartPercent;
  int32_t changed = 0;
  app_->NotifyDownloadProgress(1000, 1, &changed);  // 0 %: differs from the start value
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(27,0)"});
}

TEST_F(UpdateCallbackTest, DownloadProgressTable) {
  struct Step {
    double total, downloaded;
    int changed;  // the out flag after the call
    const char* event;  // nullptr: nothing sent
  };
  struct Row {
    const char* name;
    int last;  // set through the seam first
    std::vector<Step> steps;
  };
  const double big = 1e300;
  const std::vector<Row> rows = {
      {"total 0 reports 0 once", 5, {{0, 10, 1, "OnAppEvent(27,0)"}, {0, 20, 0, nullptr}}},
      {"equal percentages report once", -1,
       {{200, 20, 1, "OnAppEvent(27,9)"}, {200, 21, 0, nullptr}, {200, 21.04, 0, nullptr}}},
      {"a completed download reports 95", 50, {{100, 100, 1, "OnAppEvent(27,95)"}}},
      {"far above its total stays at 95", 94,
       {{1, big, 1, "OnAppEvent(27,95)"}, {2, 1e9, 0, nullptr}}},
      {"nothing downloaded sends nothing", -1, {{100, 0, 0, nullptr}, {100, 0.00001, 0, nullptr}}},
      {"not a number is 0", 3,
       {{std::numeric_limits<double>::quiet_NaN(), 10, 1, "OnAppEvent(27,0)"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_lastDownloadPercent = row.last;
    for (const Step& s : row.steps) {
      sink_.calls.clear();
      int32_t changed = 0;
      app_->NotifyDownloadProgress(s.total, s.downloaded, &changed);
      EXPECT_EQ(changed, s.changed);
      EXPECT_EQ(sink_.calls, s.event != nullptr ? std::vector<std::string>{s.event}
                                                : std::vector<std::string>{});
    }
  }
}

TEST_F(UpdateCallbackTest, NoSinkNoProgressAndNoOtherEvent) {
  app_->SetPTAppSink(nullptr);
  g_lastDownloadPercent = 10;
  int32_t changed = 0;
  app_->NotifyDownloadProgress(100, 50, &changed);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(g_lastDownloadPercent, 10);
  app_->NewVersionReady(L"9.0", 1, L"https://u.test/", L"n");
  app_->NewVersionFound();
  app_->NoNewVersionFound();
  app_->AutoUpdateCheckFailed(1);
  app_->NotifyDownloadPause(1);
  app_->NotifyUIForceUpdateTriggered(4);
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(UpdateCallbackTest, BusyInCallStatesOneAndTwoAndWhileMarked) {
  for (int state : {0, 1, 2, 3}) {
    UpdateCallbacksA().confCallState = state;
    EXPECT_EQ(app_->IsBusyForUpdate(), state == 1 || state == 2 ? 1 : 0) << state;
  }
  UpdateCallbacksA().confCallState = 0;
  app_->m_busyForUpdate = 1;
  EXPECT_EQ(app_->IsBusyForUpdate(), 1);
  app_->webLogin = 0;
  EXPECT_EQ(app_->IsSignedInForUpdate(), 0);
  app_->webLogin = 1;
  EXPECT_EQ(app_->IsSignedInForUpdate(), 1);
}

TEST_F(UpdateCallbackTest, EventsOfTheUpdateManager) {
  tqn::test::log_capture cap;
  app_->NewVersionReady(L"9.1.2", 1, L"https://u.test/r?token=tok-secret-77", L"four");
  app_->NewVersionFound();
  app_->NoNewVersionFound();
  app_->AutoUpdateCheckFailed(1);
  app_->NotifyDownloadPause(1);
  app_->NotifyDownloadPause(0);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{
                             "OnAppEvent(25,1)", "OnNewVersionReady(p)", "OnAppEvent(30,0)",
                             "OnAppEvent(28,0)", "OnAppEvent(26,1)", "OnAppEvent(31,0)",
                             "OnAppEvent(32,0)"}));
  EXPECT_EQ(sink_.version, "1|9.1.2|https://u.test/r?token=tok-secret-77|four");
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::NewVersionReady] version:9.1.2 force:1 refUrl:"), 1u);
  EXPECT_EQ(cap.count("INFO", "size of relesenote:4"), 1u);
  EXPECT_EQ(tqn::test::count_in_log("tok-secret-77"), 0);
  EXPECT_EQ(cap.count("INFO", "[CTQNAutoUpdataMgr::NotifyDownloadPause] Pause"), 1u);
  EXPECT_EQ(cap.count("INFO", "[CTQNAutoUpdataMgr::NotifyDownloadPause] Resume"), 1u);
}

TEST_F(UpdateCallbackTest, ForcedUpdatePlaces) {
  tqn::test::recording_opener opener;
  tqn::test::log_capture cap;
  app_->NotifyUIForceUpdateTriggered(17001);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEventData(17,17001,null)"});
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::NotifyUIForceUpdateTriggered] actionID: 17001"), 1u);

  app_->m_KVWebService = ws_.get();
  ws_->SetWebDomain(L"https://web.example.test");
  app_->NavDownloadPage();
  ASSERT_FALSE(opener.arguments().empty());
  EXPECT_EQ(opener.arguments().back(), "https://web.example.test/support/down4j");
  app_->m_KVWebService = nullptr;

  AppUpdateRequest request;
  request.meetingNumber = 123456789;
  request.isJoin = 1;
  app_->m_webNotifyClientNeedForceUpdate = 1;
  EXPECT_EQ(app_->HandleAppUpdate(request), 0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::HandleAppUpdate] meetingNo:123456789, isJoin1, "
                              "isForceUpdateByWeb:0, m_webNotifyClientNeedForceUpdate:1"),
            1u);
}

TEST_F(UpdateCallbackTest, HeldBackGroupCallStartsWithCallTypeThree) {
  UpdateCallbacksA().confStartOk = 1;
  UpdateCallbacksA().roster.push_back({L"rob@x.test", L"Rob", L"https://p.test/rob.png"});
  app_->HandleStartGroupVideoCall({L"rob@x.test"}, 99, L"Held", 4242);
  ASSERT_EQ(UpdateCallbacksA().confRequests.size(), 1u);
  EXPECT_EQ(UpdateCallbacksA().confRequests[0].rfind("start option=6 number=4242 type=3 ", 0), 0u)
      << UpdateCallbacksA().confRequests[0];
  EXPECT_NE(UpdateCallbacksA().confRequests[0].find("caption=Held invitee=Rob|rob@x.test"), std::string::npos);
  ASSERT_EQ(UpdateCallbacksA().confStartParams.size(), 1u);
  EXPECT_EQ(UpdateCallbacksA().confStartParams[0], "kind=0 emails= session=");
}

}  // namespace
}  // namespace ptapp_test
