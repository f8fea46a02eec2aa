// The web service's answers about the account, the profile and the pictures: the user's own
// picture and its cached fall-back, the device user's picture, the room logo, stale answers,
// the name update with its region case, the upload's file name from an unchecked user id, the
// account information, the user-profile answer with its picture and background downloads, the
// downloads by URL, the chat-token answers with the messenger's sign-on, the Facebook values and
// the release note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "kestrinptappmodule/tests/ptapp_results_fixture.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/account_info.h"
#include "outside/websvc/signed_in_account.h"
#include "outside/websvc/user_profile.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

// A messenger that records the chat-token answers, its sign-ons (answering whether the
// connection is usable at once) and the downloads by URL it is offered.
class TokenMessenger final : public WrapperDoubleMessenger {
 public:
  // Keeps each answer as "id|result", so one comparison of the whole vector checks the order of
  // the answers as well as their codes, failures included.
  void WSResponse_RefreshTokenResult(const Jvt::CStringW& id, int32_t result) override {
    answers.push_back(W(id) + "|" + std::to_string(result));
  }
  // The chosen answer goes out twice, through the optional pointer and as the return value, so a
  // caller that reads either one sees the same state. A test sets usableAtOnce to 1 to reach the
  // branch that marks the token refresh time.
  int32_t StartSignOn(int32_t value, int32_t* usable) override {
    signOns.push_back(value);
    if (usable != nullptr) *usable = usableAtOnce;
    return usableAtOnce;
  }
  // The "messenger " prefix names the receiver, because the audio double may write into the same
  // list. With no list set, the call leaves no trace.
  int32_t OnDownloadFileByUrl(const Jvt::CStringW& id, const Jvt::CStringW& path,
                              int32_t result) override {
    if (downloads != nullptr) {
      downloads->push_back("messenger " + W(id) + "|" + W(path) + "|" + std::to_string(result));
    }
    return 0;
  }
  std::vector<std::string> answers;
  std::vector<int32_t> signOns;
  int32_t usableAtOnce = 0;
  // Not owned: a test points this at its own vector, which therefore has to outlive the dispatches
  // that follow.
  std::vector<std::string>* downloads = nullptr;
};

// The SIP service's audio downloads, recording what they are offered.
class AudioDownloads final : public ns_phone::AudioFileDownloadCenter {
 public:
  // Same record shape as the messenger's, with its own prefix, so a shared list shows which
  // receiver was offered a download first.
  void OnDownloadFileByUrl(const Jvt::CStringW& id, const Jvt::CStringW& path,
                           int32_t result) override {
    if (out != nullptr) {
      out->push_back("audio " + W(id) + "|" + W(path) + "|" + std::to_string(result));
    }
  }
  std::vector<std::string>* out = nullptr;
};

// A SIP helper-process manager whose call service (when it has one) holds the audio downloads
// (when they exist).
class AudioAssistant final : public ns_phone::OrvaAssistantAppMgr,
                             public ns_phone::CSipCallServiceMgr {
 public:
  // Follows the same switch as the getter below, so the yes-or-no answer and the pointer cannot
  // contradict each other.
  bool HasCallServiceMgr() override { return hasService; }
  // The one object plays both roles: it hands itself out as the call service, so the service lives
  // exactly as long as the assistant and must not be deleted separately.
  ns_phone::CSipCallServiceMgr* GetSipCallServiceMgr() override {
    return hasService ? this : nullptr;
  }
  // The overrides with empty bodies swallow what the application object passes on, so such calls
  // add nothing to the recorded lists.
  void SetCallServiceApp(IKVPTAppAPI*) override {}
  void SetCallServiceWebService(KV_webservice::IKVWebServiceAPI*) override {}
  void OnAppWillTerm() override {}
  void PeriodicStep() override {}
  void SetPTAppAPI(IKVPTAppAPI*) override {}
  void SetWebServiceAPI(KV_webservice::IKVWebServiceAPI*) override {}
  void OnMeetingStartedResult(int32_t, const Jvt::CStringW&) override {}
  void OnMeetingJoinedResult(int32_t, const Jvt::CStringW&) override {}
  void NotifyConfStateChanged(int32_t) override {}
  int32_t IsPhoneCallInProgress(int32_t) override { return 0; }
  void OnOtherSameTypeDeviceLogin() override {}
  void OnNetWorkStateChanged(const Jvt::CStringW&, int32_t) override {}
  void HandleUrlActionForPBX(const Jvt::CStringW&, int32_t) override {}
  ns_phone::SipCallConfiguration* GetConfiguration() override { return nullptr; }
  // Points at a member of this object, so the result is valid as long as the assistant is. Null
  // stands for audio downloads that do not exist.
  ns_phone::AudioFileDownloadCenter* GetAudioDownloadCenter() override {
    return hasAudio ? &audio : nullptr;
  }
  // Two independent switches. With hasService off the audio downloads are out of reach too,
  // because the pointer to ask through is missing, whatever hasAudio says.
  bool hasService = true;
  bool hasAudio = true;
  AudioDownloads audio;
};

// Replaces two products of the recording factory. The unchecked casts in the fixture's Messenger()
// and Assistant() rely on exactly these types being created here.
class ResultsFactory : public RecordingFactory {
 public:
  ns_orva_messager::COrvaMessenger* CreateMessenger() override { return new TokenMessenger(); }
  ns_phone::OrvaAssistantAppMgr* CreateAssistantAppMgr() override { return new AudioAssistant(); }
};

// Turns the Facebook sign-in and the logo download into records instead of carrying them out, and
// lets a test script the virtual-background answers.
class ResultsApp : public TestApp {
 public:
  using TestApp::TestApp;
  // Records token, manual flag and accepted flag; the second text is left out, so a test cannot
  // see it. The answer is always 1.
  int LoginWithFacebook(const Jvt::CStringW& token, const Jvt::CStringW&, int manual,
                        int accepted) override {
    logins.push_back(W(token) + "|" + std::to_string(manual) + "|" + std::to_string(accepted));
    return 1;
  }
  // No request is started, so no request id, address or path gets filled in here. A test that
  // wants a logo answer sets those members by hand.
  void DownloadRoomLogo(const Jvt::CStringW& url) override { logos.push_back(W(url)); }
  // The virtual-background status: the queued answers in turn, then the last one again.
  int HasVirtualBackgroundOption() override {
    if (!vbStatus.empty()) {
      vbLast = vbStatus.front();
      vbStatus.erase(vbStatus.begin());
    }
    return vbLast;
  }
  std::vector<VideoBackgroundEntry> VideoBackgroundEntries() override { return backgrounds; }
  std::vector<std::string> logins;
  std::vector<std::string> logos;
  std::vector<int> vbStatus;
  int vbLast = 0;
  std::vector<VideoBackgroundEntry> backgrounds;
};

// Binds the results application, the recording sink and the results factory into one fixture;
// app_, sink_ and ws_ come from its base.
class AccountResultsTest : public AppResultsTest<ResultsApp, RecordingSink, ResultsFactory> {
 protected:
  // The result of the read is not looked at. A test that must tell "no active account" from "empty
  // field" calls ReadActiveAccount itself, as the other-user case does.
  static Jvt::UserAccountRecord Active() {
    Jvt::UserAccountRecord r;
    Jvt::GetOrvaAccountManager()->ReadActiveAccount(&r);
    return r;
  }
  // An unchecked cast, valid because ResultsFactory makes the messenger; a null member stays null,
  // which a test can still assert on.
  TokenMessenger* Messenger() { return static_cast<TokenMessenger*>(app_->m_messenger); }
  AudioAssistant* Assistant() { return static_cast<AudioAssistant*>(app_->m_assistantAppMgr); }
  // Login type 100 matches the account the profile tests save. The option word 0x42 is not zero,
  // so a profile that was taken over can be told from the initial 0; the log shows it in decimal
  // as 66.
  static KV_webservice::UserProfile Profile(const wchar_t* userId, const wchar_t* picture) {
    KV_webservice::UserProfile p;
    p.loginType = 100;
    p.userId = userId;
    p.pictureUrl = picture;
    p.option2 = 0x42;
    return p;
  }
};

// The request id decides whether an answer concerns the own picture. The avatar count moves 0, 0,
// 1, 1, 2: failure without a cached file, foreign id, failure with the file, success without a
// path, success with one.
TEST_F(AccountResultsTest, AFailedOwnPictureDownloadFallsBackToTheCachedVCard) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  app_->m_requestMyPictureID = L"pic-1";
  app_->HandleDownloadFile(L"pic-1", L"", 5);  // no cached file yet
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 0u);
  Jvt::CStringW vcard;
  // The name is asked for with the login type and user id of the account saved above; with other
  // values the fall-back would look for a different file.
  ASSERT_TRUE(Jvt::QMGetVCardFileName(100, L"u-1", 0, &vcard));
  ASSERT_TRUE(tqn::test::write_file(W(vcard), "BEGIN:VCARD"));
  app_->HandleDownloadFile(L"other", L"", 5);  // not the own picture's request
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 0u);
  // The same id as in the first call: the earlier failure did not use up the request, and the only
  // thing that has changed since is the file on disk.
  app_->HandleDownloadFile(L"pic-1", L"", 5);
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 1u);
  app_->HandleDownloadFile(L"pic-1", L"", 0);  // success without a path: nothing
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 1u);
  app_->HandleDownloadFile(L"pic-1", L"/pics/me.png", 0);
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 2u);
}

// The id matches the own picture's request, but the path equals m_devicePicturePath, and that
// decides: event 12 and an account update for the conference side instead of a new avatar.
TEST_F(AccountResultsTest, TheDevicePictureIsUpdatedWithoutTheAvatar) {
  app_->m_requestMyPictureID = L"pic-2";
  app_->m_devicePicturePath = L"/vc/device.vcf";
  // The list may already hold entries from earlier calls, so the test measures its growth and not
  // its length.
  const size_t before = KVPTAppDoubleAnswersForTesting().confAccountInfo.size();
  app_->HandleDownloadFile(L"pic-2", L"/vc/device.vcf", 0);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(12,0)"});
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 0u);
  ASSERT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.size(), before + 1);
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.back(), "3|");
}

TEST_F(AccountResultsTest, ARoomLogoForAnOldAddressIsNotStoredButTheRecordIsEmptied) {
  ASSERT_NE(app_->m_accountMgr, nullptr);
  // Passes the address to DownloadRoomLogo, which merely records it here. The next lines set up
  // the pending request by hand.
  app_->CheckRoomLogo(L"https://logo.example.test/a.png");
  EXPECT_EQ(app_->logos, std::vector<std::string>{"https://logo.example.test/a.png"});
  app_->m_roomLogoRequestId = L"logo-1";
  app_->m_roomLogoURL = L"https://logo.example.test/a.png";
  app_->m_roomLogoPath = L"/docs/roomlogo_1";
  // The new address reaches the account manager while the answer for the old one is still
  // outstanding. The answer is then judged against this stored address and not against the one it
  // was requested with.
  app_->CheckRoomLogo(L"https://logo.example.test/b.png");  // the expected address changed
  app_->HandleDownloadFile(L"logo-1", L"/docs/roomlogo_1", 0);
  EXPECT_TRUE(sink_.calls.empty());
  // All three parts of the request record are emptied even though the logo was refused, so the
  // next logo starts from a blank record.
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
  // An empty address needs no download answer: the user interface is told at once, with an empty
  // path.
  app_->CheckRoomLogo(L"");
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnRoomLogoChanged()"});
}

// An answer counts when its id equals the pending one. Foreign ids cause no event at all, whereas
// a failure under the right id does reach the user interface but leaves the saved name alone.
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
  // The code 7 travels in both events, 49 first and then 9. The saved name must still be the one
  // from SaveActiveAccount.
  app_->WSResponseUpdateProfile(&account, L"upd-1", 7);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(49,7)", "OnAppEvent(9,7)"}));
  EXPECT_EQ(W(Active().screenName), "Room");
  sink_.calls.clear();
  // The same id is accepted a second time, so the failure before it did not clear
  // m_profileUpdateText.
  app_->WSResponseUpdateProfile(&account, L"upd-1", 0);
  EXPECT_EQ(W(Active().screenName), "Ann B");
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(49,0)", "OnAppEvent(9,0)"}));
}

TEST_F(AccountResultsTest, BothNamesEmptyStoreOnlyAnEmptyRegion) {
  Jvt::UserAccountRecord r;
  r.loginType = 100;
  r.email = L"room@example.test";
  // A known old value makes both outcomes visible: kept after the first answer, emptied after the
  // second.
  r.coRegion = L"old";
  Jvt::GetOrvaAccountManager()->SaveAccount(r, 1);
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"room@example.test");
  app_->m_profileUpdateText = L"upd-2";
  // The name fields are left unset on purpose. In that case a region with text is ignored, and an
  // empty one is stored.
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
  // Climbs two folders if it is pasted into a path unchanged, which is what the checks on the
  // stored path below would notice.
  account.userId = L"../../x";
  account.pictureURL = L"https://127.0.0.1:1/pic.png";
  app_->WSResponseUploadPicture(&account, L"up-2", L"/pics/upload.png", 0);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(48,0)"});
  Jvt::CStringW folderFile;
  ASSERT_TRUE(Jvt::QMGetVCardFileName(97, L"someone", 0, &folderFile));
  // Cuts the name after its last slash, so "/a/b/x" gives "/a/b/". An ordinary user id supplies
  // the expected folder.
  const std::string folder = W(folderFile).substr(0, W(folderFile).rfind('/') + 1);
  const std::string path = W(app_->m_devicePicturePath);
  // rfind with position 0 matches at the very start or not at all, so this is a "starts with"
  // test.
  ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
  // No further slash may follow the folder, so the file lies directly in it and not in a subfolder
  // or above it.
  EXPECT_EQ(path.find('/', folder.size()), std::string::npos) << path;
  for (const std::string& args : WebArgs("DownloadFile")) {
    EXPECT_NE(args.find(" path=" + folder), std::string::npos) << args;
  }
  // An answer without a user id names no file and starts no download.
  sink_.calls.clear();
  app_->m_devicePicturePath.Empty();
  account.userId = L"";
  // A different picture address, so that an unchanged picture cannot be the reason why no download
  // starts.
  account.pictureURL = L"https://127.0.0.1:1/other.png";
  const size_t downloads = WebArgs("DownloadFile").size();
  app_->WSResponseUploadPicture(&account, L"up-2", L"/pics/upload.png", 0);
  EXPECT_EQ(WebArgs("DownloadFile").size(), downloads);
  EXPECT_TRUE(app_->m_devicePicturePath.IsEmpty());
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(48,0)"});
}

// The pending id picks the store: an answer that matches m_refreshTokenReqId sets the messenger
// token, any other successful one sets the chat token. The messenger hears of all three answers,
// including the failed one.
TEST_F(AccountResultsTest, ChatTokenAnswers) {
  TokenMessenger* messenger = Messenger();
  ASSERT_NE(messenger, nullptr);
  app_->m_refreshTokenReqId = L"rt-1";
  app_->WSResponse_MM_RefreshToken(L"rt-1", 0, L"second-text");
  EXPECT_EQ(W(app_->m_accountMgr->GetXmppToken()), "second-text");
  EXPECT_TRUE(app_->m_refreshTokenReqId.IsEmpty());
  EXPECT_EQ(app_->GetQpnsMgr()->IsRestartPending(), 1);
  // The messenger signs on again; a connection not usable at once sets no refresh time.
  EXPECT_EQ(messenger->signOns, std::vector<int32_t>{0});
  EXPECT_EQ(messenger->GetTokenRefreshTime(), 0);
  // The pending id was emptied by the first answer, so this one takes the other path and causes no
  // further sign-on.
  app_->WSResponse_MM_RefreshToken(L"rt-2", 0, L"first-text");
  EXPECT_EQ(W(app_->m_accountMgr->GetChatToken()), "first-text");
  EXPECT_EQ(messenger->signOns.size(), 1u);
  app_->WSResponse_MM_RefreshToken(L"rt-3", 9, L"ignored");
  EXPECT_EQ(W(app_->m_accountMgr->GetChatToken()), "first-text");
  EXPECT_EQ(messenger->answers, (std::vector<std::string>{"rt-1|0", "rt-2|0", "rt-3|9"}));
  tqn::test::log_capture cap;
  // Result 124 gets a name appended in the log line, while 3 is logged as a bare number.
  app_->WSResponse_MM_RevokeToken(L"rv-1", 124);
  app_->WSResponse_MM_RevokeToken(L"rv-2", 3);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::WSResponse_MM_RevokeToken] reqID:rv-1, result:124,"
                              "KV_ERROR_VERIFY_TOKEN"),
            1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::WSResponse_MM_RevokeToken] reqID:rv-2, result:3"), 1u);
}

TEST_F(AccountResultsTest, AccountInformationOfTheSignedInUserIsSaved) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  KV_webservice::AccountInfo info;
  info.userId = L"u-1";
  info.accountId = L"acc-7";
  info.userType = 2;
  info.accountType = 5;
  info.canUpgrade = 0;
  const size_t told = KVPTAppDoubleAnswersForTesting().confAccountInfo.size();
  // Neither this call nor the one with a null pointer may save or announce anything, which the
  // empty event list and account id confirm.
  app_->WSRet_GetAccountInfo(&info);  // no web-service module
  app_->m_KVWebService = ws_.get();
  app_->WSRet_GetAccountInfo(nullptr);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(Active().accountId.IsEmpty());
  app_->WSRet_GetAccountInfo(&info);
  const Jvt::UserAccountRecord r = Active();
  EXPECT_EQ(W(r.accountId), "acc-7");
  EXPECT_EQ(r.userType, 2);
  EXPECT_EQ(r.accountType, 5);
  EXPECT_EQ(r.canUpgrade, 0);
  // The answer carries no screen name here. That the old one survives shows the save works on the
  // stored record and does not replace it with a fresh one.
  EXPECT_EQ(W(r.screenName), "Room");
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(50,0)"});
  ASSERT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.size(), told + 1);
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.back(), "3|");
}

TEST_F(AccountResultsTest, AccountInformationOfAnotherUserChangesNothing) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  app_->m_KVWebService = ws_.get();
  KV_webservice::AccountInfo info;
  info.userId = L"u-2";
  info.accountId = L"acc-9";
  const size_t told = KVPTAppDoubleAnswersForTesting().confAccountInfo.size();
  tqn::test::log_capture cap;
  app_->WSRet_GetAccountInfo(&info);
  EXPECT_EQ(cap.count("WARNING",
                      "[CKVPTApp::WSRet_GetAccountInfo] My orva id is:u-1 Ret orva id is:u-2"),
            1u);
  EXPECT_TRUE(Active().accountId.IsEmpty());
  // Without an active saved account nothing is saved (it would become the active one).
  Jvt::GetOrvaAccountManager()->SetActiveAccount(102, L"");
  // Without an account the own user id is empty as well. Equal ids rule out the mismatch as the
  // reason, so the refusal has to come from the missing account.
  info.userId = L"";
  app_->WSRet_GetAccountInfo(&info);
  Jvt::UserAccountRecord none;
  EXPECT_EQ(Jvt::GetOrvaAccountManager()->ReadActiveAccount(&none), 0);
  // The search text is the common beginning of both warnings, so it also counts the earlier one
  // with its two ids: 1 + 1 = 2.
  EXPECT_EQ(cap.count("WARNING", "[CKVPTApp::WSRet_GetAccountInfo] My orva id is:"), 2u);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.size(), told);
}

TEST_F(AccountResultsTest, TheUserProfileDownloadsANewPictureLargeAndTakesTheProfileOver) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  app_->m_KVWebService = ws_.get();
  const size_t told = KVPTAppDoubleAnswersForTesting().confAccountInfo.size();
  KV_webservice::UserProfile p = Profile(L"u-1", L"https://127.0.0.1:1/me.png");
  KV_webservice::UserProfile other = Profile(L"u-2", L"https://127.0.0.1:1/other.png");
  // Three answers to be ignored: an error code, no profile, and a foreign user id. The option word
  // staying 0 shows that nothing was taken over from them.
  app_->WSResponseGetUserProfile(&p, 5);  // failed
  app_->WSResponseGetUserProfile(nullptr, 0);
  app_->WSResponseGetUserProfile(&other, 0);  // another user's
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(WebArgs("DownloadFile").empty());
  EXPECT_EQ(app_->m_accountMgr->GetOption2(), 0u);
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.size(), told);

  tqn::test::log_capture cap;
  app_->WSResponseGetUserProfile(&p, 0);
  Jvt::CStringW vcard;
  ASSERT_TRUE(Jvt::QMGetVCardFileName(100, L"u-1", 0, &vcard));
  // The download asks for the address with a size suffix, and the web double records its length
  // instead of the text: 26 characters plus 11 for the suffix, so "url=<37 bytes>".
  const std::string large = "https://127.0.0.1:1/me.png?type=large";
  EXPECT_EQ(WebArgs("DownloadFile"),
            std::vector<std::string>{"url=<" + std::to_string(large.size()) +
                                     " bytes> path=" + W(vcard)});
  EXPECT_FALSE(app_->m_requestMyPictureID.IsEmpty());
  EXPECT_EQ(app_->m_accountMgr->GetOption2(), 0x42u);
  // The account manager keeps the address without the suffix; the suffix belongs to the download.
  EXPECT_EQ(W(app_->m_accountMgr->GetSmallPictureUrl()), "https://127.0.0.1:1/me.png");
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::WSResponseGetUserProfile] Result:0 New VB status:0 "
                              "New Option2:66"),
            1u);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(9,0)"});
  ASSERT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.size(), told + 1);
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.back(), "4|");
  // Its completion sets the avatar.
  app_->HandleDownloadFile(app_->m_requestMyPictureID, vcard, 0);
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 1u);

  // The same picture again downloads nothing; no picture any more clears the avatar.
  app_->WSResponseGetUserProfile(&p, 0);
  EXPECT_EQ(WebArgs("DownloadFile").size(), 1u);
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 1u);
  p.pictureUrl = L"";
  app_->WSResponseGetUserProfile(&p, 0);
  EXPECT_EQ(WebArgs("DownloadFile").size(), 1u);
  EXPECT_EQ(Count("CKVPTDataHelper::SetMyAvatarPath"), 2u);
}

// The status is read once before the profile is taken over and once after it. A download needs a
// new value that differs from the old one and is not 0, so 2 to 1 downloads while 1 to 0 and 1 to
// 1 do not.
TEST_F(AccountResultsTest, BackgroundsAreDownloadedOnlyForAChangedNonZeroStatus) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  app_->m_KVWebService = ws_.get();
  // A single entry, so a list size of 1 means that it was requested and 0 that it was not.
  app_->backgrounds = {{0, L"https://127.0.0.1:1/bg.jpg", L"Beach", L"", L""}};
  struct Row {
    int before, after;
    bool download;
  };
  const Row rows[] = {{0, 0, false}, {0, 1, true}, {1, 0, false}, {1, 1, false}, {2, 1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.before) + "->" + std::to_string(row.after));
    // The list would otherwise carry the download of one row into the count of the next.
    app_->m_backgroundDownloads.Clear();
    app_->vbStatus = {row.before, row.after};
    KV_webservice::UserProfile p = Profile(L"u-1", L"");
    app_->WSResponseGetUserProfile(&p, 0);
    EXPECT_EQ(app_->m_backgroundDownloads.size(), row.download ? 1u : 0u);
  }
}

TEST_F(AccountResultsTest, ADownloadByUrlIsOfferedToTheMessengerAndTheAudioDownloads) {
  std::vector<std::string> got;
  Messenger()->downloads = &got;
  ASSERT_NE(Assistant(), nullptr);
  // Both receivers write into one vector, which makes their order part of the comparison:
  // messenger first, then audio.
  Assistant()->audio.out = &got;
  app_->DispatchDownloadFileByUrl(L"d-1", L"/dl/a.wav", 0);
  EXPECT_EQ(got, (std::vector<std::string>{"messenger d-1|/dl/a.wav|0", "audio d-1|/dl/a.wav|0"}));
  // Without the audio downloads, or without the SIP call service, only the messenger.
  got.clear();
  Assistant()->hasAudio = false;
  app_->DispatchDownloadFileByUrl(L"d-2", L"/dl/b.wav", 7);
  // Switched back on, so that the missing call service alone explains why the audio downloads hear
  // nothing of the third file.
  Assistant()->hasAudio = true;
  Assistant()->hasService = false;
  app_->DispatchDownloadFileByUrl(L"d-3", L"", 1);
  EXPECT_EQ(got, (std::vector<std::string>{"messenger d-2|/dl/b.wav|7", "messenger d-3||1"}));
}

TEST_F(AccountResultsTest, AUsableConnectionAfterATokenRefreshMarksTheRefreshTime) {
  // The fixed wall time ends in 907.042 seconds, so rounding up has to give 908.000; a time
  // already on a full second would not show the rounding.
  plat::clock::fake_clock clock(1000, 1615107907042000LL);
  TokenMessenger* messenger = Messenger();
  messenger->usableAtOnce = 1;
  app_->m_refreshTokenReqId = L"rt-5";
  app_->WSResponse_MM_RefreshToken(L"rt-5", 0, L"tok");
  EXPECT_EQ(messenger->signOns, std::vector<int32_t>{0});
  // Now rounded up to the next second, in ms.
  EXPECT_EQ(messenger->GetTokenRefreshTime(), 1615107908000LL);
  // A failed refresh signs nothing on, leaves the time and keeps the request pending.
  clock.advance_ms(5000);
  app_->m_refreshTokenReqId = L"rt-6";
  app_->WSResponse_MM_RefreshToken(L"rt-6", 3, L"");
  EXPECT_EQ(messenger->signOns.size(), 1u);
  EXPECT_EQ(messenger->GetTokenRefreshTime(), 1615107908000LL);
  EXPECT_EQ(W(app_->m_refreshTokenReqId), "rt-6");
  EXPECT_EQ(messenger->answers, (std::vector<std::string>{"rt-5|0", "rt-6|3"}));
}

TEST_F(AccountResultsTest, FacebookTokenAndUserId) {
  // A lifetime of 0 is replaced by 3600 seconds, and with no account set up by the test the token
  // lands in a record of login type 0.
  app_->SaveFacebookToken(0, L"fb-token");
  EXPECT_EQ(app_->logins, std::vector<std::string>{"fb-token|1|0"});
  Jvt::UserAccountRecord r = Active();
  EXPECT_EQ(r.loginType, 0);
  EXPECT_EQ(r.tokenExpiresIn, 3600);
  EXPECT_EQ(W(r.facebookToken), "fb-token");

  SaveActiveAccount(100, L"Own", L"own@example.test", L"u-9");
  // With an account of type 100 active, the token and its lifetime of 120 are added to that
  // record; type and e-mail stay as they are.
  app_->SaveFacebookToken(120, L"fb-2");
  r = Active();
  EXPECT_EQ(r.loginType, 100);
  EXPECT_EQ(W(r.email), "own@example.test");
  EXPECT_EQ(r.tokenExpiresIn, 120);
  EXPECT_EQ(W(r.facebookToken), "fb-2");
  // The id is stored as "-4711@" plus the chat domain from the end points. The empty id further
  // down clears the field instead of storing a bare domain.
  app_->SaveFacebookUserId(L"4711");
  EXPECT_EQ(W(Active().facebookId),
            "-4711@" + W(ReadKVPTAppEndpoints().facebookChatDomain));
  app_->SaveFacebookUserId(L"");
  EXPECT_TRUE(Active().facebookId.IsEmpty());
  // Two token saves, two sign-ins: saving the user id does not start one.
  EXPECT_EQ(app_->logins.size(), 2u);
}

TEST_F(AccountResultsTest, ReleaseNoteAndSmallNotices) {
  // The running version itself is no news, so the sink stays silent; the high number in the next
  // call does get through.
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
