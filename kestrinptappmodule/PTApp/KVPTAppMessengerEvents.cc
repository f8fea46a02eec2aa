// The notifications the service pushes over the chat connection (the messenger hands each one
// over as a name and a payload) and the profile amendment they start: the telephone
// configuration, remote-control requests of the service's management side, the changed profile
// the room fetches a random few seconds later and merges, and the file integrations.
//
// Payloads carry credentials (an amendment holds room and Exchange passwords and an AES key, the
// telephone configuration SIP credentials, a remote-control request the encrypted sign-in
// password), so they are logged by length only.
#include <cwctype>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRequests.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/update/AutoUpdateMgr.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/push_records.h"

namespace {

constexpr int32_t kRemoteControlGetProfileAmendment = 5;
constexpr int32_t kRemoteControlSetAutoLogin = 11;
constexpr int32_t kRemoteControlUpdate = 13;
// The acknowledgement's code: received, handled later.
constexpr int32_t kRemoteControlReceived = 2;
// The update kind that asks for the configured check interval.
constexpr int32_t kUpdateKindConfigured = 3;

bool SameName(const Jvt::CStringW& a, const wchar_t* b) {
  const std::wstring_view x = a.view();
  const std::wstring_view y(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(x[i])) != std::towlower(static_cast<wint_t>(y[i]))) {
      return false;
    }
  }
  return true;
}

Jvt::CStringA Narrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }

}  // namespace

void CKVPTApp::NotifyEvent(const WStringPair& event) {
  JVT_LOG(1) << "[CKVPTApp::NotifyEvent] Event:" << event.first
             << " Payload length:" << event.second.GetLength();
  if (m_KVWebService == nullptr) return;
  const Jvt::CStringW& name = event.first;
  if (SameName(name, L"profile")) {
    KV_webservice::IKVWebServiceLogin* login = m_KVWebService->GetLogin();
    Jvt::CStringW requestId;
    if (login != nullptr) login->RequestUserProfile(&requestId);
  } else if (SameName(name, L"CloudPbxConfig")) {
    HandleCloudPbxConfig(event.second);
  } else if (SameName(name, L"ProfileAmendment")) {
    KV_webservice::ProfileAmendment amendment;
    const Jvt::CStringA payload = Narrow(event.second);
    Jvt::IOrvaCryptoUtil* coding = MM_GetWebServiceUtility();
    if (coding == nullptr || coding->ParseProfileAmendment(payload, &amendment) == 0) {
      JVT_LOG(3) << "[CKVPTApp::NotifyEvent] Failed to parse Profile Amendmet event.";
      return;
    }
    OnGetProfileAmendment(amendment, payload);
  } else if (SameName(name, L"RemoteControlRequestProto")) {
    HandleRemoteControlRequest(Narrow(event.second));
  } else if (SameName(name, L"FileIntegrationSettings")) {
    OnFileIntegrationSettingUpdate(event.second);
  }
}

void CKVPTApp::HandleCloudPbxConfig(const Jvt::CStringW& payload) {
  KV_webservice::IKVPbxWebAPI* pbx = m_KVWebService->GetPbxWebAPI();
  if (pbx == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::NotifyEvent] Failed to get pbxwebapi";
    return;
  }
  const Jvt::CStringA text = Narrow(payload);
  if (text.IsEmpty()) return;
  KV_webservice::SipPhoneStatus status;
  KV_webservice::CloudPbxInfo info;
  if (pbx->ParseCloudPbxConfig(text, &status, &info) == 0) {
    JVT_LOG(3) << "[CKVPTApp::NotifyEvent] Failed to update Pbx Info";
    return;
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnCloudPbxConfig(text, &status, &info);
}

void CKVPTApp::HandleRemoteControlRequest(const Jvt::CStringA& payload) {
  KV_webservice::RemoteControlRequest request;
  Jvt::IOrvaCryptoUtil* coding = MM_GetWebServiceUtility();
  if (coding == nullptr || coding->ParseRemoteControlRequest(payload, &request) == 0) {
    JVT_LOG(3) << "[CKVPTApp::NotifyEvent] Failed to parse RemoteControlRequest event.";
    return;
  }
  if (request.options.has != 0 && (request.options.value & 1u) != 0) {
    KV_webservice::RemoteControlResponse response;
    response.requestId = request.requestId;
    response.resultCode = kRemoteControlReceived;
    OrvaPresence_ResponseToRemoteControl(response);
  }
  if (request.type == kRemoteControlGetProfileAmendment) {
    // The account manager draws the moment of the fetch; the user interface is not told.
    if (request.amendmentRequest.has != 0) {
      if (m_accountMgr != nullptr) m_accountMgr->OnProfileAmendmentRequest(request.amendmentRequest.value);
    } else {
      JVT_LOG(3) << "[CKVPTApp::NotifyEvent] RC_GET_PROFILE_AMENDMENT but has no amendment object.";
    }
    return;
  }
  if (m_pKVPTAppSink == nullptr) return;
  if (request.type == kRemoteControlSetAutoLogin && request.autoLogin.has != 0 &&
      request.autoLogin.value.password.has != 0) {
    // The service encrypts with the stored "app_es" value, or with the request's id when the
    // account has none.
    Jvt::CStringW seedText;
    if (m_accountMgr == nullptr || m_accountMgr->GetKeyValueItem(L"app_es", &seedText) == 0 ||
        seedText.IsEmpty()) {
      seedText = request.requestId;
    }
    const Jvt::CStringA seed = Narrow(seedText);
    const Jvt::CStringA encrypted = Narrow(request.autoLogin.value.password.value);
    Jvt::CStringA plain;
    if (coding->DecryptWithSeed(seed, encrypted, &plain) != 0) {
      request.autoLogin.value.password.Set(Jvt::UTF8ToWide(plain.view()));
    } else {
      JVT_LOG(3) << "[CKVPTApp::NotifyEvent] RC_SET_AUTO_LOGIN fail to decrypt psw: length "
                 << encrypted.GetLength() << " Seed: length " << seed.GetLength();
    }
  }
  if (request.type == kRemoteControlUpdate && request.update.has != 0 &&
      request.update.value.updateKind.has != 0 && m_autoUpdateMgr != nullptr) {
    m_autoUpdateMgr->NotifyNeedUpdate(
        request.update.value.updateKind.value == kUpdateKindConfigured ? 1 : 0);
  }
  m_pKVPTAppSink->OnRemoteControlRequest(payload, &request);
}

void CKVPTApp::CheckIfNeedGetProfileAmendment(const Jvt::Time& now) {
  std::vector<KV_webservice::ProfileAmendmentField> fields;
  if (m_accountMgr == nullptr || !m_accountMgr->TakeDueProfileAmendment(now, &fields)) return;
  if (m_KVWebService == nullptr) return;
  KV_webservice::IKVWebServiceRequestRunner* runner = m_KVWebService->GetRequestRunner();
  auto* request = new (std::nothrow)
      MyProfileAmendentRequest(this, &CKVPTApp::OnProfileAmendentRequestDone);
  if (request == nullptr) return;
  request->fields = fields;
  if (runner != nullptr && runner->RunRequest(request, 1) != 0) {
    JVT_LOG(1) << "[CKVPTApp::CheckIfNeedGetProfileAmendment] Emit request:" << request->requestId
               << " Params size:" << static_cast<int64_t>(fields.size());
    return;
  }
  delete request;
  JVT_LOG(3) << "[CKVPTApp::CheckIfNeedGetProfileAmendment] Failed to emit request";
}

void CKVPTApp::OnProfileAmendentRequestDone(KV_webservice::ProfileAmendentRequest* request) {
  if (request == nullptr) return;
  std::unique_ptr<KV_webservice::ProfileAmendentRequest> owned(request);
  if (request->resultCode != 0) {
    JVT_LOG(3) << "[CKVPTApp::OnProfileAmendentRequestDone] return failed:" << request->resultCode;
    return;
  }
  OnGetProfileAmendment(request->amendment, Jvt::CStringA());
}

void CKVPTApp::OnGetProfileAmendment(const KV_webservice::ProfileAmendment& amendment,
                                     const Jvt::CStringA& payload) {
  if (m_KVWebService == nullptr) return;
  // Everything the reactions write lands in one transaction (theirs nest as savepoints).
  Jvt::COrvaMainDBTransactionBlock transaction(0);
  if (m_pKVPTAppSink != nullptr) {
    Jvt::CStringA text = payload;
    if (text.IsEmpty()) {
      if (Jvt::IOrvaCryptoUtil* coding = MM_GetWebServiceUtility()) {
        if (coding->SerializeProfileAmendment(amendment, &text) == 0) text.Empty();
      }
    }
    m_pKVPTAppSink->OnProfileAmendment(text, &amendment);
  }
  AmendmentMergeResult result;
  if (m_accountMgr != nullptr) m_accountMgr->MergeProfileAmendment(&result, amendment);

  if (result.pictureChanged != 0 && m_accountMgr != nullptr) {
    const Jvt::CStringW url = m_accountMgr->GetBigPictureUrl();
    if (!url.IsEmpty()) {
      Jvt::CStringW path;
      KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
      if (Jvt::QMGetVCardFileName(GetPTLoginType(), m_accountMgr->GetUserID().GetString(), 0,
                                  &path) &&
          main != nullptr) {
        main->DownloadFile(url, path, &m_requestMyPictureID);
      }
    } else {
      SetMyAvatarPath(Jvt::CStringW());
    }
  }
  if (result.logoChanged != 0) DownloadRoomLogo(result.logoURL);
  if (result.profileChanged != 0) {
    if (m_pKVPTAppSink != nullptr) {
      m_pKVPTAppSink->OnAppEvent(kAppEventProfileChanged, 0);
      m_pKVPTAppSink->OnProfileUpdated();
    }
    if (result.logoChanged == 0 && amendment.hasBackground != 0 && m_accountMgr != nullptr) {
      Jvt::CStringW url;
      if (amendment.backgroundUrl2.has != 0 && !amendment.backgroundUrl2.value.IsEmpty()) {
        url = amendment.backgroundUrl2.value;
      } else if (amendment.backgroundUrl1.has != 0) {
        url = amendment.backgroundUrl1.value;
      }
      int32_t fetch = 0;
      m_accountMgr->SetBackgroundPictureURL(&fetch, url);
      if (fetch != 0) {
        DownloadRoomLogo(url);
      } else if (url.IsEmpty() && m_pKVPTAppSink != nullptr) {
        m_pKVPTAppSink->OnRoomLogoChanged(Jvt::CStringW());
      }
    }
    NotifyConfAccountInfoUpdated(4);
  }
  if (result.calendarUpdated != 0) {
    JVT_LOG(1) << "[CKVPTApp::OnGetProfileAmendment] Calendar updated:" << result.calendarUpdated;
    if (m_meetingMgr != nullptr) m_meetingMgr->ResetCalendarHelpers();
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventCalendarConfigChanged, 1);
    if (m_meetingMgr != nullptr && m_accountMgr != nullptr) {
      if (m_accountMgr->IsOutlookExchangeCalendarIntegration() != 0) {
        m_meetingMgr->ListOutlookCalendarEvents();
      } else if (m_accountMgr->IsGoogleCalendarIntegration() != 0) {
        m_meetingMgr->ListGoogleCalendarEvents();
      }
    }
  }
}
