// What the user interface reads about the automatic update and the small values beside it:
// the update state and checks, the leave action, the computer's name (asked of the system
// until it gives one), an account flag and the application object's own downloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "platform/os/os.h"

namespace ptapp_test {
namespace {

KVPTAppDoubleAnswers& UpdateInfoA() { return KVPTAppDoubleAnswersForTesting(); }

class UpdateInfoTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    Props()->RemoveValue(kLeaveKey, L"OrvaChat");
    app_ = std::make_unique<TestApp>(&factory_);
  }
  void TearDown() override {
    Props()->RemoveValue(kLeaveKey, L"OrvaChat");
    app_->m_KVWebService = nullptr;
    app_.reset();
    PTAppTest::TearDown();
  }
  static Jvt::IOrvaAppPropData* Props() { return Jvt::GetOrvaAppPropData(); }
  size_t Count(const std::string& op) const {
    return static_cast<size_t>(std::count(factory_.log.begin(), factory_.log.end(), op));
  }
  static constexpr const wchar_t* kLeaveKey = L"com.orva.client.leaveAction";
  std::unique_ptr<TestApp> app_;
};

TEST_F(UpdateInfoTest, CheckAndQueryTheUpdateState) {
  const std::string check = "CTQNAutoUpdataMgr::CheckForUpdate";
  struct Row {
    int32_t state, force;
    int32_t busy;   // expected
    bool checks;    // a check was started
  };
  for (const Row& r : {Row{2, 1, 1, true}, Row{2, 0, 1, false}, Row{1, 0, 0, true},
                       Row{0, 1, 0, true}}) {
    SCOPED_TRACE(std::to_string(r.state) + "/" + std::to_string(r.force));
    UpdateInfoA().updateCheckState = r.state;
    const size_t before = Count(check);
    int32_t busy = -1;
    const int answer = app_->CheckUpdateState(&busy, 7, r.force);
    EXPECT_EQ(busy, r.busy);
    EXPECT_EQ(Count(check) - before, r.checks ? 1u : 0u);
    if (!r.checks) {
      EXPECT_EQ(answer, 1);
    }
  }
  UpdateInfoA().updateCheckState = 2;
  int32_t busy = 0;
  size_t before = Count(check);
  EXPECT_EQ(app_->QueryUpdateState(0, &busy), 1);
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(Count(check), before);
  UpdateInfoA().updateCheckState = 0;
  app_->QueryUpdateState(1, &busy);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(Count(check), before + 1);
}

TEST_F(UpdateInfoTest, TheDescriptionAsksForTheReleaseNoteWhileEmpty) {
  EXPECT_TRUE(app_->GetNewVersionDescription().IsEmpty());
  app_->m_KVWebService = ws_.get();
  EXPECT_TRUE(app_->GetNewVersionDescription().IsEmpty());
  EXPECT_NE(IndexOf(WebServiceCalls(), "Query58"), WebServiceCalls().size());
  EXPECT_TRUE(app_->GetClientVersion().IsEmpty());
  EXPECT_EQ(app_->GetUpdateValue(), 0);
  EXPECT_EQ(app_->CanXmppAutoReconnect(), 0);
}

TEST_F(UpdateInfoTest, LeaveActionWritesRestartOrNoneOnly) {
  Jvt::CStringW value;
  app_->SetLeaveAction(2, 9);
  EXPECT_EQ(Props()->GetStringValue(kLeaveKey, &value, L"OrvaChat"), 0);
  app_->SetLeaveAction(0, 0);
  ASSERT_EQ(Props()->GetStringValue(kLeaveKey, &value, L"OrvaChat"), 1);
  EXPECT_EQ(W(value), "restart");
  app_->SetLeaveAction(1, 0);
  Props()->GetStringValue(kLeaveKey, &value, L"OrvaChat");
  EXPECT_EQ(W(value), "none");
  app_->SetLeaveAction(-1, 0);
  Props()->GetStringValue(kLeaveKey, &value, L"OrvaChat");
  EXPECT_EQ(W(value), "none");
}

TEST_F(UpdateInfoTest, ComputerNameIsAskedOnceWhileNotEmpty) {
  {
    plat::os::scoped_computer_name none("");
    const uint64_t before = plat::os::computer_name_calls();
    EXPECT_TRUE(app_->GetComputerName().IsEmpty());
    EXPECT_TRUE(app_->GetComputerName().IsEmpty());
    EXPECT_EQ(plat::os::computer_name_calls() - before, 2u);  // an empty answer is asked again
  }
  plat::os::scoped_computer_name named("ROOM-12");
  const uint64_t before = plat::os::computer_name_calls();
  EXPECT_EQ(W(app_->GetComputerName()), "ROOM-12");
  EXPECT_EQ(W(app_->GetComputerName()), "ROOM-12");
  EXPECT_EQ(plat::os::computer_name_calls() - before, 1u);
}

TEST_F(UpdateInfoTest, SmallValues) {
  app_->SetRoomDeviceCallState(3);
  EXPECT_EQ(app_->m_roomDeviceCallState, 3);

  EXPECT_FALSE(app_->IsAccountFlagClear(0));  // no active account: the default 1
  Jvt::UserAccountRecord r;
  r.loginType = 100;
  r.email = L"a@example.test";
  r.canUpgrade = 0;
  Jvt::GetOrvaAccountManager()->SaveAccount(r, 1);
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"a@example.test");
  EXPECT_TRUE(app_->IsAccountFlagClear(0));

  EXPECT_FALSE(app_->IsMyDownloadRequest(L""));
  EXPECT_FALSE(app_->IsMyDownloadRequest(L"dl-1"));
  app_->m_requestMyPictureID = L"dl-1";
  app_->m_roomLogoRequestId = L"dl-2";
  EXPECT_TRUE(app_->IsMyDownloadRequest(L"dl-1"));
  EXPECT_TRUE(app_->IsMyDownloadRequest(L"dl-2"));
  EXPECT_FALSE(app_->IsMyDownloadRequest(L"dl-3"));
}

}  // namespace
}  // namespace ptapp_test
