// The web service's answers about the account, the profile and the pictures: the user's own
// picture and its cached fall-back, the device user's picture, the room logo, stale answers,
// the name update with its region case, the upload's file name from an unchecked user id, the
// chat-token answers, the Facebook values and the release note.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/signed_in_account.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

// A messenger that records the chat-token answers it gets.
class TokenMessenger final : public ns_orva_messager::COrvaMessenger {
 public:
  void WSResponse_RefreshTokenResult(const Jvt::CStringW& id, int32_t result) override {
    answers.push_back(W(id) + "|" + std::to_string(result));
  }
  std::vector<std::string> answers;
};

class ResultsFactory : public RecordingFactory {
 public:
  ns_orva_messager::COrvaMessenger* CreateMessenger() override { return new TokenMessenger(); }
};

class ResultsApp : public TestApp {
 public:
  using TestApp::TestApp;
  int LoginWithFacebook(const Jvt::CStringW& token, const Jvt::CStringW&, int manual,
                        int accepted) override {
    logins.push_back(W(token) + "|" + std::to_string(manual) + "|" + std::to_string(accepted));
    return 1;
  }
  void DownloadRoomLogo(const Jvt::CStringW& url) override { logos.push_back(W(url)); }
  std::vector<std::string> logins;
  std::vector<std::string> logos;
};

class AccountResultsTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<ResultsApp>(&rf_);
    app_->SetPTAppSink(&sink_);
  }
  void TearDown() override {
    app_->m_KVWebService = nullptr;
    app_.reset();
    PTAppTest::TearDown();
  }
  size_t Count(const std::string& op) const {
    return static_cast<size_t>(std::count(rf_.log.begin(), rf_.log.end(), op));
  }
  static Jvt::UserAccountRecord Active() {
    Jvt::UserAccountRecord r;
    Jvt::GetOrvaAccountManager()->ReadActiveAccount(&r);
    return r;
  }
  std::vector<std::string> WebArgs(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      if (c.op == op) out.push_back(c.args);
    }
    return out;
  }

  ResultsFactory rf_;
  std::unique_ptr<ResultsApp> app_;
  RecordingSink sink_;
};

TEST_F(AccountResultsTest, AFailedOwnPictureDownloadFallsBackToTheCachedVCard) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  app_->m_requestMyPictureID = L"pic-1";
  app_->HandleDownloadFile(L"pic-1", L"", 5);  // no cached file yet
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 0u);
  Jvt::CStringW vcard;
  ASSERT_TRUE(Jvt::QMGetVCardFileName(100, L"u-1", 0, &vcard));
  ASSERT_TRUE(tqn::test::write_file(W(vcard), "BEGIN:VCARD"));
  app_->HandleDownloadFile(L"other", L"", 5);  // not the own picture's request
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 0u);
  app_->HandleDownloadFile(L"pic-1", L"", 5);
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 1u);
  app_->HandleDownloadFile(L"pic-1", L"", 0);  // success without a path: nothing
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 1u);
  app_->HandleDownloadFile(L"pic-1", L"/pics/me.png", 0);
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 2u);
}

TEST_F(AccountResultsTest, TheDevicePictureIsUpdatedWithoutTheAvatar) {
  app_->m_requestMyPictureID = L"pic-2";
  app_->m_devicePicturePath = L"/vc/device.vcf";
  const size_t before = KVPTAppDoubleAnswersForTesting().confAccountInfo.size();
  app_->HandleDownloadFile(L"pic-2", L"/vc/device.vcf", 0);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(12,0)"});
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 0u);
  ASSERT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.size(), before + 1);
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.back(), "3|");
}

TEST_F(AccountResultsTest, ARoomLogoForAnOldAddressIsNotStoredButTheRecordIsEmptied) {
  ASSERT_NE(app_->m_accountMgr, nullptr);
  app_->CheckRoomLogo(L"https://logo.example.test/a.png");
  EXPECT_EQ(app_->logos, std::vector<std::string>{"https://logo.example.test/a.png"});
  app_->m_roomLogoRequestId = L"logo-1";
  app_->m_roomLogoURL = L"https://logo.example.test/a.png";
  app_->m_roomLogoPath = L"/docs/roomlogo_1";
  app_->CheckRoomLogo(L"https://logo.example.test/b.png");  // the expected address changed
  app_->HandleDownloadFile(L"logo-1", L"/docs/roomlogo_1", 0);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(app_->m_roomLogoRequestId.IsEmpty());
  EXPECT_TRUE(app_->m_roomLogoURL.IsEmpty());
  EXPECT_TRUE(app_->m_roomLogoPath.IsEmpty());
  EXPECT_EQ(W(app_->m_accountMgr->GetBackgroundPictureUrl()), "https://logo.example.test/b.png");
  // The expected one is stored and shown.
  app_->m_roomLogoRequestId = L"logo-2";
  app_->m_roomLogoURL = L"https://logo.example.test/b.png";
  app_->m_roomLogoPath = L"/docs/roomlogo_2";
  app_->HandleDownloadFile(L"logo-2", L"/docs/roomlogo_2", 0);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnRoomLogoChanged(/docs/roomlogo_2)"});
  // No logo any more.
  sink_.calls.clear();
  app_->CheckRoomLogo(L"");
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnRoomLogoChanged()"});
}

TEST_F(AccountResultsTest, StaleAndFailedProfileAnswers) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  app_->m_KVWebService = ws_.get();
  KV_webservice::SignedInAccount account;
  account.userId = L"u-1";
  account.firstName = L"Ann";
  account.screenName = L"Ann B";
  app_->m_uploadPictureURL = L"up-1";
  app_->m_profileUpdateText = L"upd-1";
  app_->WSResponseUploadPicture(&account, L"up-0", L"/p.png", 0);
  app_->WSResponseUpdateProfile(&account, L"upd-0", 0);
  EXPECT_TRUE(sink_.calls.empty());
  app_->WSResponseUpdateProfile(&account, L"upd-1", 7);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(49,7)", "OnAppEvent(9,7)"}));
  EXPECT_EQ(W(Active().screenName), "Room");
  sink_.calls.clear();
  app_->WSResponseUpdateProfile(&account, L"upd-1", 0);
  EXPECT_EQ(W(Active().screenName), "Ann B");
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(49,0)", "OnAppEvent(9,0)"}));
}

TEST_F(AccountResultsTest, BothNamesEmptyStoreOnlyAnEmptyRegion) {
  Jvt::UserAccountRecord r;
  r.loginType = 100;
  r.email = L"room@example.test";
  r.coRegion = L"old";
  Jvt::GetOrvaAccountManager()->SaveAccount(r, 1);
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"room@example.test");
  app_->m_profileUpdateText = L"upd-2";
  KV_webservice::SignedInAccount account;
  account.region = L"EU";
  app_->WSResponseUpdateProfile(&account, L"upd-2", 0);
  EXPECT_EQ(W(Active().coRegion), "old");
  account.region = L"";
  app_->WSResponseUpdateProfile(&account, L"upd-2", 0);
  EXPECT_EQ(W(Active().coRegion), "");
}

TEST_F(AccountResultsTest, AnUploadAnswersUserIdNeverLeavesTheVCardFolder) {
  app_->m_KVWebService = ws_.get();
  app_->m_uploadPictureURL = L"up-2";
  KV_webservice::SignedInAccount account;
  account.userId = L"../../x";
  account.pictureURL = L"https://127.0.0.1:1/pic.png";
  app_->WSResponseUploadPicture(&account, L"up-2", L"/pics/upload.png", 0);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(48,0)"});
  Jvt::CStringW folderFile;
  ASSERT_TRUE(Jvt::QMGetVCardFileName(97, L"someone", 0, &folderFile));
  const std::string folder = W(folderFile).substr(0, W(folderFile).rfind('/') + 1);
  const std::string path = W(app_->m_devicePicturePath);
  ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
  EXPECT_EQ(path.find('/', folder.size()), std::string::npos) << path;
  for (const std::string& args : WebArgs("DownloadFile")) {
    EXPECT_NE(args.find(" path=" + folder), std::string::npos) << args;
  }
  // An answer without a user id names no file and starts no download.
  sink_.calls.clear();
  app_->m_devicePicturePath.Empty();
  account.userId = L"";
  account.pictureURL = L"https://127.0.0.1:1/other.png";
  const size_t downloads = WebArgs("DownloadFile").size();
  app_->WSResponseUploadPicture(&account, L"up-2", L"/pics/upload.png", 0);
  EXPECT_EQ(WebArgs("DownloadFile").size(), downloads);
  EXPECT_TRUE(app_->m_devicePicturePath.IsEmpty());
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(48,0)"});
}

TEST_F(AccountResultsTest, ChatTokenAnswers) {
  auto* messenger = static_cast<TokenMessenger*>(app_->m_messenger);
  ASSERT_NE(messenger, nullptr);
  app_->m_refreshTokenReqId = L"rt-1";
  app_->WSResponse_MM_RefreshToken(L"rt-1", 0, L"second-text");
  EXPECT_EQ(W(app_->m_accountMgr->GetXmppToken()), "second-text");
  EXPECT_TRUE(app_->m_refreshTokenReqId.IsEmpty());
  EXPECT_EQ(Count("QpnsMgrImpl::NotifyRefreshTokenResult"), 1u);
  app_->WSResponse_MM_RefreshToken(L"rt-2", 0, L"first-text");
  EXPECT_EQ(W(app_->m_accountMgr->GetChatToken()), "first-text");
  app_->WSResponse_MM_RefreshToken(L"rt-3", 9, L"ignored");
  EXPECT_EQ(W(app_->m_accountMgr->GetChatToken()), "first-text");
  EXPECT_EQ(messenger->answers, (std::vector<std::string>{"rt-1|0", "rt-2|0", "rt-3|9"}));
  tqn::test::log_capture cap;
  app_->WSResponse_MM_RevokeToken(L"rv-1", 124);
  app_->WSResponse_MM_RevokeToken(L"rv-2", 3);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::WSResponse_MM_RevokeToken] reqID:rv-1, result:124,"
                              "KV_ERROR_VERIFY_TOKEN"),
            1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::WSResponse_MM_RevokeToken] reqID:rv-2, result:3"), 1u);
}

TEST_F(AccountResultsTest, FacebookTokenAndUserId) {
  app_->SaveFacebookToken(0, L"fb-token");
  EXPECT_EQ(app_->logins, std::vector<std::string>{"fb-token|1|0"});
  Jvt::UserAccountRecord r = Active();
  EXPECT_EQ(r.loginType, 0);
  EXPECT_EQ(r.tokenExpiresIn, 3600);
  EXPECT_EQ(W(r.facebookToken), "fb-token");

  SaveActiveAccount(100, L"Own", L"own@example.test", L"u-9");
  app_->SaveFacebookToken(120, L"fb-2");
  r = Active();
  EXPECT_EQ(r.loginType, 100);
  EXPECT_EQ(W(r.email), "own@example.test");
  EXPECT_EQ(r.tokenExpiresIn, 120);
  EXPECT_EQ(W(r.facebookToken), "fb-2");
  app_->SaveFacebookUserId(L"4711");
  EXPECT_EQ(W(Active().facebookId),
            "-4711@" + W(ReadKVPTAppEndpoints().facebookChatDomain));
  app_->SaveFacebookUserId(L"");
  EXPECT_TRUE(Active().facebookId.IsEmpty());
  EXPECT_EQ(app_->logins.size(), 2u);
}

TEST_F(AccountResultsTest, ReleaseNoteAndSmallNotices) {
  app_->ShowReleaseNote(Jvt::GetCurrentVersion(), L"same");
  EXPECT_TRUE(sink_.calls.empty());
  app_->ShowReleaseNote(L"999.0", L"new things");
  app_->NotifyUIProfileUpdated();
  app_->NotifyPhoneActionUnavailable();
  EXPECT_EQ(sink_.calls,
            (std::vector<std::string>{"OnReleaseNote(999.0,new things)", "OnProfileUpdated()",
                                      "OnAppEventData(27,0,null)"}));
}

}  // namespace
}  // namespace ptapp_test
