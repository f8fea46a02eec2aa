// The privacy consent of a sign-in that waits for it (the answer delivered again or dropped,
// the pending record released once, also when a handler answers again during the delivery),
// the privacy-status request, a cancelled re-login and the access-key refresh answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/websvc/app_requests.h"
#include "outside/websvc/app_sinks.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

// The web-service module's user record of a sign-in answer; counts the live ones.
class FakeUser final : public KV_webservice::LoginUserRecord {
 public:
  explicit FakeUser(int* live) : live_(live) { ++*live_; }
  ~FakeUser() override { --*live_; }
  Jvt::CStringW GetText(int32_t place) const override {
    return Jvt::CStringW(L"t" + std::to_wstring(place));
  }
  int32_t GetAccountType() const override { return 100; }

 private:
  int* live_;
};

class ConsentApp : public TestApp {
 public:
  using TestApp::TestApp;
  void GetMyDisplayName(Jvt::CStringW* out) override { *out = displayName; }
  Jvt::CStringW displayName;
};

// The web-service sink's sign-in handler: records each delivery and may answer the consent
// again while it runs.
class RecordingFeature final : public CKVPTApp::FeatureObject {
 public:
  void OnLoginResponse(LoginResponseRecord& response) override {
    deliveries.push_back(W(response.text1) + "|" + (response.user != nullptr ? "user" : "none"));
    if (reenter != nullptr) {
      CKVPTApp* app = reenter;
      reenter = nullptr;
      app->OnUserAgreeGDPR();
      app->OnUserDisagreeGDPR();
    }
  }
  std::vector<std::string> deliveries;
  CKVPTApp* reenter = nullptr;
};

class ConsentTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<ConsentApp>(&factory_);
    app_->SetPTAppSink(&sink_);
    delete app_->m_psoFeatureObject;  // the white-label sink its construction made
    app_->m_psoFeatureObject = &feature_;
    // The privacy request completes at the next pass of the UI loop; its texts are kept.
    outside::websvc::Script::rule r;
    r.delivery = outside::websvc::Script::when::next_pump;
    r.fill = [this](KV_webservice::BaseRequest& b) {
      auto& req = static_cast<KV_webservice::UpdatePrivacyStatusRequest&>(b);
      privacy_.push_back(W(req.texts[0]) + "|" + W(req.texts[1]) + "|" + W(req.texts[2]) + "|" +
                         W(req.texts[3]) + "|" + std::to_string(req.loginType));
    };
    ws_->script().OnRequestType(50, r);
  }
  void TearDown() override {
    DrainQuit();  // completions still queued reach the application object while it lives
    app_->m_psoFeatureObject = nullptr;
    app_->m_KVWebService = nullptr;
    app_.reset();
    EXPECT_EQ(live_, 0);
    PTAppTest::TearDown();
  }
  void Pend(const wchar_t* text) {
    app_->m_pendingLoginResponse.text1 = text;
    app_->m_pendingLoginResponse.user = new FakeUser(&live_);
  }

  int live_ = 0;
  std::unique_ptr<ConsentApp> app_;
  RecordingSink sink_;
  RecordingFeature feature_;
  std::vector<std::string> privacy_;
};

TEST_F(ConsentTest, AgreeingTwiceDeliversOnceAndTheSecondOnlyLogs) {
  app_->m_KVWebService = ws_.get();
  Pend(L"answer-1");
  tqn::test::log_capture cap;
  app_->OnUserAgreeGDPR();
  EXPECT_EQ(live_, 0);
  EXPECT_EQ(feature_.deliveries, std::vector<std::string>{"answer-1|user"});
  EXPECT_EQ(app_->m_pendingLoginResponse.user, nullptr);
  EXPECT_TRUE(app_->m_pendingLoginResponse.text1.IsEmpty());
  app_->OnUserAgreeGDPR();
  EXPECT_EQ(feature_.deliveries.size(), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnUserAgreeGDPR] accepted."), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnUserAgreeGDPR] login_response_.myself is NULL."), 1u);
  // The privacy request carried the pending user's values and its answer reached the UI.
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::NotifyWebPrivacyAccepted] Emit request:"), 1u);
  DrainQuit();
  EXPECT_EQ(privacy_, std::vector<std::string>{"t2|t8|t1|t11|100"});
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(68,0)"});
}

TEST_F(ConsentTest, AHandlerThatAnswersAgainDuringTheDeliveryFreesNothingTwice) {
  Pend(L"answer-2");
  feature_.reenter = app_.get();
  app_->OnUserAgreeGDPR();
  EXPECT_EQ(feature_.deliveries, std::vector<std::string>{"answer-2|user"});
  EXPECT_EQ(live_, 0);
  EXPECT_TRUE(sink_.calls.empty());  // the re-entered refusal found nothing
}

TEST_F(ConsentTest, DisagreeingDiscardsTheSignInAndReleasesTheRecord) {
  Pend(L"answer-3");
  tqn::test::log_capture cap;
  app_->OnUserDisagreeGDPR();
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnLoginDiscarded()"});
  EXPECT_EQ(live_, 0);
  EXPECT_TRUE(feature_.deliveries.empty());
  app_->OnUserDisagreeGDPR();
  EXPECT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnUserDisagreeGDPR] NOT accepted."), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnUserDisagreeGDPR] login_response_.myself is NULL."),
            1u);
}

TEST_F(ConsentTest, APendingRecordLeftAtShutdownIsReleased) {
  Pend(L"answer-4");
  app_->m_psoFeatureObject = nullptr;  // the application object would free it
  app_.reset();
  EXPECT_EQ(live_, 0);
  app_ = std::make_unique<ConsentApp>(&factory_);
  delete app_->m_psoFeatureObject;  // the white-label sink its construction made
  app_->m_psoFeatureObject = &feature_;
}

TEST_F(ConsentTest, PrivacyNotificationWithoutAPendingRecordSendsOnlyTheDisplayName) {
  EXPECT_EQ(app_->NotifyWebPrivacyAccepted(), 0);  // no web-service module
  app_->m_KVWebService = ws_.get();
  EXPECT_EQ(app_->NotifyWebPrivacyAccepted(), 1);
  app_->displayName = L"Room 12";
  EXPECT_EQ(app_->NotifyWebPrivacyAccepted(), 1);
  DrainQuit();
  EXPECT_EQ(privacy_, (std::vector<std::string>{"||||102", "||Room 12||102"}));
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_->script().OnRequestType(50, refused);
  tqn::test::log_capture cap;
  EXPECT_EQ(app_->NotifyWebPrivacyAccepted(), 0);
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::NotifyWebPrivacyAccepted] Failed to emit request"), 1u);
}

TEST_F(ConsentTest, CancelledReloginDropsTheCachedParameters) {
  app_->OnCancelReloginAndRejoin();
  EXPECT_NE(IndexOf(factory_.log, "CTQNConfInstanceMgr::ReleaseCachedReloginAndRejoinParams"),
            factory_.log.size());
}

TEST_F(ConsentTest, AccessKeyRefreshFailureReachesTheUserInterfaceOnly) {
  const size_t before = A().confAccountInfo.size();
  tqn::test::log_capture cap;
  app_->User_OnRefreshQAKReturn(1001, Jvt::CStringA("qak-secret-value-77"));
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnRefreshQAKFailed(1001)"});
  EXPECT_EQ(A().confAccountInfo.size(), before);
  EXPECT_EQ(tqn::test::count_in_log("qak-secret-value-77"), 0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::User_OnRefreshQAKReturn] Result: 1001 Size:19"), 1u);
  sink_.calls.clear();
  app_->User_OnRefreshQAKReturn(0, Jvt::CStringA("qak-secret-value-77"));
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(tqn::test::count_in_log("qak-secret-value-77"), 0);
}

}  // namespace
}  // namespace ptapp_test
