// The web service's answers about the user's account, profile and pictures, as the
// web-service sink hands them over: they keep the saved account, the account manager, the
// meeting processes and the user interface in step. Answers to requests that are no longer
// pending are dropped.
#include <cstdint>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/account_info.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/signed_in_account.h"
#include "outside/websvc/user_profile.h"

namespace {

// The login type under which the device user's picture is kept.
constexpr int kDeviceUserLoginType = 97;

// The account changed for the meeting processes (the access key is handed over elsewhere).
void TellMeetingProcessesAccountChanged(CTQNConfInstanceMgr* conf) {
  if (conf != nullptr) conf->OnAccountInfoUpdated(Jvt::CStringW(), 0, 0, 3, 0, 0, 0, Jvt::CStringW());
}

bool NonEmptyFile(const Jvt::CStringW& path) { return GetFileSize64(path.GetString()) > 0; }

}  // namespace

void CKVPTApp::HandleDownloadFile(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                                  int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::HandleDownloadFile] localFilePath: " << localPath
             << " result: " << result << " requestID: " << requestId
             << " m_requestMyPictureID: " << m_requestMyPictureID;
  if (result != 0) {
    // The user's own picture falls back to the cached vCard file when there is one.
    if (requestId.IsEmpty() || requestId != m_requestMyPictureID) return;
    int loginType = 102;
    Jvt::UserAccountRecord active;
    if (Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager()) {
      if (store->ReadActiveAccount(&active) == 1) loginType = active.loginType;
    }
    const Jvt::CStringW userId = m_accountMgr != nullptr ? m_accountMgr->GetUserID() : Jvt::CStringW();
    Jvt::CStringW vcard;
    if (Jvt::QMGetVCardFileName(loginType, userId.GetString(), 0, &vcard) && !vcard.IsEmpty() &&
        NonEmptyFile(vcard)) {
      SetMyAvatarPath(vcard);
    }
    return;
  }
  if (localPath.IsEmpty()) return;
  Jvt::COrvaMainDBTransactionBlock transaction(0);
  if (!requestId.IsEmpty() && requestId == m_roomLogoRequestId) {
    int32_t stored = 0;
    if (m_accountMgr != nullptr && !m_roomLogoURL.IsEmpty()) {
      m_accountMgr->BackgroundPictureDownloaded(&stored, m_roomLogoURL, m_roomLogoPath);
    }
    if (stored != 0 && m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnRoomLogoChanged(m_roomLogoPath);
    m_roomLogoRequestId.Empty();
    m_roomLogoURL.Empty();
    m_roomLogoPath.Empty();
  } else if (!m_devicePicturePath.IsEmpty() && localPath == m_devicePicturePath) {
    if (m_accountMgr != nullptr) m_accountMgr->UpdateDeviceUserPicLocalPath(localPath);
    TellMeetingProcessesAccountChanged(m_confInstanceMgr);
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventPictureChanged, 0);
  } else if (!requestId.IsEmpty() && requestId == m_requestMyPictureID) {
    SetMyAvatarPath(localPath);
  }
}

void CKVPTApp::DispatchDownloadFileByUrl(const Jvt::CStringW& requestId,
                                         const Jvt::CStringW& localPath, int32_t result) {
  if (m_messenger != nullptr) m_messenger->OnDownloadFileByUrl(requestId, localPath, result);
  ns_phone::CSipCallServiceMgr* sip =
      m_assistantAppMgr != nullptr ? m_assistantAppMgr->GetSipCallServiceMgr() : nullptr;
  if (ns_phone::AudioFileDownloadCenter* audio =
          sip != nullptr ? sip->GetAudioDownloadCenter() : nullptr) {
    audio->OnDownloadFileByUrl(requestId, localPath, result);
  }
}

void CKVPTApp::WSRet_GetAccountInfo(const KV_webservice::IAccountInfo* info) {
  if (info == nullptr || m_KVWebService == nullptr) return;
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord active;
  // Without a saved active account the answer belongs to nobody here: saving it would make an
  // empty account the active one.
  const bool haveActive = store != nullptr && store->ReadActiveAccount(&active) == 1;
  const Jvt::CStringW answerId = info->GetUserId();
  if (!haveActive || active.userId != answerId) {
    JVT_LOG(2) << "[CKVPTApp::WSRet_GetAccountInfo] My orva id is:" << active.userId
               << " Ret orva id is:" << answerId;
    return;
  }
  active.accountId = info->GetAccountId();
  active.userType = info->GetUserType();
  active.accountType = info->GetAccountType();
  active.canUpgrade = info->GetCanUpgrade();
  store->SaveAccount(active, 1);
  TellMeetingProcessesAccountChanged(m_confInstanceMgr);
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventAccountUpdated, 0);
}

void CKVPTApp::WSResponseGetUserProfile(const KV_webservice::UserProfile* profile,
                                        int32_t result) {
  if (result != 0 || profile == nullptr || m_accountMgr == nullptr) return;
  if (profile->userId != m_accountMgr->GetUserID()) return;
  const Jvt::CStringW picture = profile->pictureUrl;
  if (picture != m_accountMgr->GetSmallPictureUrl()) {
    if (picture.IsEmpty()) {
      SetMyAvatarPath(Jvt::CStringW());
    } else {
      // The host maps any user id to one file name inside the vCard folder.
      Jvt::CStringW path;
      KV_webservice::IKVWebServiceMain* main =
          m_KVWebService != nullptr ? m_KVWebService->GetMain() : nullptr;
      if (main != nullptr &&
          Jvt::QMGetVCardFileName(profile->loginType, profile->userId.GetString(), 0, &path) &&
          !path.IsEmpty()) {
        const Jvt::CStringW large(std::wstring(picture.view()) + L"?type=large");
        main->DownloadFile(large, path, &m_requestMyPictureID);
      }
    }
  }
  const int before = HasVirtualBackgroundOption();
  m_accountMgr->UpdateAccountFromUserProfile(profile);
  const int after = HasVirtualBackgroundOption();
  JVT_LOG(1) << "[CKVPTApp::WSResponseGetUserProfile] Result:" << 0 << " New VB status:" << after
             << " New Option2:" << m_accountMgr->GetOption2();
  if (after != before && after != 0) DownloadVideoBackgroundImages();
  NotifyConfAccountInfoUpdated(4);
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventProfileChanged, 0);
}

void CKVPTApp::ShowReleaseNote(const Jvt::CStringW& latestVersion, const Jvt::CStringW& note) {
  if (latestVersion == Jvt::GetCurrentVersion()) return;
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnReleaseNote(latestVersion, note);
}

void CKVPTApp::CheckRoomLogo(const Jvt::CStringW& url) {
  if (m_accountMgr == nullptr) return;
  int32_t needDownload = 0;
  m_accountMgr->SetBackgroundPictureURL(&needDownload, url);
  if (needDownload != 0) {
    DownloadRoomLogo(url);
  } else if (url.IsEmpty() && m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnRoomLogoChanged(Jvt::CStringW());
  }
}

void CKVPTApp::NotifyUIProfileUpdated() {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnProfileUpdated();
}

void CKVPTApp::NotifyPhoneActionUnavailable() {
  if (m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnAppEventData(kAppDataSipCallUnavailable, 0, nullptr);
  }
}

void CKVPTApp::WSResponseUploadPicture(const KV_webservice::ISignedInAccount* account,
                                       const Jvt::CStringW& requestId,
                                       const Jvt::CStringW& localPath, int32_t result) {
  if (requestId.IsEmpty() || requestId != m_uploadPictureURL || m_KVWebService == nullptr) return;
  if (result == 0 && account != nullptr && m_accountMgr != nullptr) {
    const Jvt::CStringW picture = account->GetPictureURL();
    JVT_LOG(1) << "[CKVPTApp::WSResponseUploadPicture] Uploaded file:" << localPath
               << " URL:" << picture << " SnsType:" << account->GetAccountType();
    if (!picture.IsEmpty() && picture != m_accountMgr->GetSmallPictureUrl()) {
      // The answer's user id names the file: the host maps any id to one name inside the
      // vCard folder, and without a name nothing is downloaded.
      Jvt::CStringW path;
      const Jvt::CStringW userId = account->GetUserId();
      if (Jvt::QMGetVCardFileName(kDeviceUserLoginType, userId.GetString(), 0, &path) &&
          !path.IsEmpty()) {
        m_devicePicturePath = path;
        m_accountMgr->UpdateDeviceUserPicUrl(m_accountMgr, picture, path);
        if (KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain()) {
          main->DownloadFile(m_accountMgr->GetBigPictureUrl(), m_devicePicturePath,
                             &m_requestMyPictureID);
        }
      } else {
        JVT_LOG(2) << "[CKVPTApp::WSResponseUploadPicture] no file name for the picture";
      }
    }
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventPictureUploaded, result);
}

void CKVPTApp::WSResponseUpdateProfile(const KV_webservice::ISignedInAccount* account,
                                       const Jvt::CStringW& requestId, int32_t result) {
  if (requestId.IsEmpty() || requestId != m_profileUpdateText) return;
  const Jvt::CStringW first = account != nullptr ? account->GetFirstName() : Jvt::CStringW();
  const Jvt::CStringW last = account != nullptr ? account->GetLastName() : Jvt::CStringW();
  const Jvt::CStringW region = account != nullptr ? account->GetRegion() : Jvt::CStringW();
  JVT_LOG(1) << "[CKVPTApp::WSResponseUpdateProfile] Result:" << result << " FirstName:" << first
             << " LastName:" << last << " Regsion:" << region
             << " SnsType:" << (account != nullptr ? account->GetAccountType() : -1);
  if (result == 0 && account != nullptr && m_accountMgr != nullptr) {
    if (!first.IsEmpty() || !last.IsEmpty()) {
      m_accountMgr->UpdateDeviceUserName(last, first);
    } else if (region.IsEmpty()) {
      // Both names empty: the region step runs only for an empty region, which it stores as
      // it is; a non-empty region of this answer is never stored.
      m_accountMgr->UpdateUserColRegion(region);
    }
    const Jvt::CStringW screenName = account->GetScreenName();
    if (!screenName.IsEmpty()) {
      Jvt::UserAccountRecord active;
      Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
      if (store != nullptr && store->ReadActiveAccount(&active) == 1) {
        active.screenName = screenName;
        store->SaveAccount(active, 1);
      }
    }
  }
  if (m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnAppEvent(kAppEventProfileUpdated, result);
    m_pKVPTAppSink->OnAppEvent(kAppEventProfileChanged, result);
  }
}

void CKVPTApp::WSResponse_MM_RefreshToken(const Jvt::CStringW& requestId, int32_t result,
                                          const Jvt::CStringW& token) {
  if (result == 0) {
    if (!requestId.IsEmpty() && requestId == m_refreshTokenReqId) {
      if (m_accountMgr != nullptr) m_accountMgr->SetXmppToken(token);
      // The messenger signs on again with the new token; a connection that is usable at once
      // marks the refresh time.
      if (m_messenger != nullptr) {
        int32_t usable = 0;
        m_messenger->StartSignOn(0, &usable);
        if (usable != 0) {
          m_messenger->SetTokenRefreshTime(ns_orva_messager::GetServerTimeMsNextSecond());
        }
      }
      if (m_qpnsMgr != nullptr) m_qpnsMgr->NotifyRefreshTokenResult(requestId, 0);
      m_refreshTokenReqId.Empty();
    } else if (m_accountMgr != nullptr) {
      m_accountMgr->SetChatToken(token);
    }
  }
  if (m_messenger != nullptr) m_messenger->WSResponse_RefreshTokenResult(requestId, result);
}

void CKVPTApp::WSResponse_MM_RevokeToken(const Jvt::CStringW& requestId, int32_t result) {
  if (result == 124) {
    JVT_LOG(1) << "[CKVPTApp::WSResponse_MM_RevokeToken] reqID:" << requestId
               << ", result:" << result << ",KV_ERROR_VERIFY_TOKEN";
  } else {
    JVT_LOG(1) << "[CKVPTApp::WSResponse_MM_RevokeToken] reqID:" << requestId
               << ", result:" << result;
  }
}

namespace {

// The saved account a Facebook value goes into: the active one, else a fresh record of type 0
// (the type-0 account is removed first).
Jvt::UserAccountRecord FacebookAccountRecord(Jvt::IOrvaAccountManager* store) {
  Jvt::UserAccountRecord record;
  if (store == nullptr) return record;
  // The active account is read before the last Facebook account is dropped: that account may
  // be the active one (its token was stored a moment ago) and the record replaces it.
  if (store->ReadActiveAccount(&record) != 1) {
    record = Jvt::UserAccountRecord();
    record.loginType = 0;
  }
  store->RemoveAccount(0, L"");
  return record;
}

}  // namespace

void CKVPTApp::SaveFacebookToken(int32_t lifetime, const Jvt::CStringW& token) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord record = FacebookAccountRecord(store);
  record.facebookToken = token;
  record.tokenCreateTime = Jvt::Time::Now();
  record.tokenExpiresIn = lifetime != 0 ? lifetime : 3600;
  if (store != nullptr) store->SaveAccount(record, 1);
  LoginWithFacebook(token, Jvt::CStringW(), 1, 0);
}

void CKVPTApp::SaveFacebookUserId(const Jvt::CStringW& userId) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord record = FacebookAccountRecord(store);
  if (userId.IsEmpty()) {
    record.facebookId.Empty();
  } else {
    const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
    record.facebookId = Jvt::CStringW(L"-" + std::wstring(userId.view()) + L"@" +
                                      std::wstring(e.facebookChatDomain.view()));
  }
  if (store != nullptr) store->SaveAccount(record, 1);
}
