// What the web-service module, the notification manager, the messenger and the conference-
// instance manager ask of the application object outside any feature: the service addresses
// from the stored end points (the service's defaults where a sign-in stored none), how TLS
// peers are checked, the certificate prompts and where the user's answer goes, two notices of
// the meeting process and the results of SIP video calls.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMCertPin.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// The prompt the meeting process raises for its own media connection.
constexpr char kMediaConnectionSerial[] = "VTLS.FP.Fake4MediaConnection";
// The request id under which the messenger reports its own connection's certificate.
constexpr char kMessengerCertRequest[] = "swra.apqamzrlt.xsge.bjhvz.lbi.jc";

bool HttpsOf(const Jvt::CStringW& host, Jvt::CStringW* out) {
  if (host.IsEmpty()) return false;
  if (out != nullptr) *out = Jvt::CStringW(std::wstring(L"https://") + std::wstring(host.view()));
  return true;
}

}  // namespace

bool CKVPTApp::GetWebServiceURL(int32_t secure, Jvt::CStringW* out) {
  const Jvt::CStringW& secureHost = m_endPoints.Get(EndPointsRecord::kSecureWebService);
  const Jvt::CStringW& host = secure != 0 && !secureHost.IsEmpty()
                                  ? secureHost
                                  : m_endPoints.Get(EndPointsRecord::kWebService);
  if (host.IsEmpty()) return false;
  if (out != nullptr) {
    *out = Jvt::CStringW(std::wstring(L"https://") + std::wstring(host.view()) + L"/");
  }
  return true;
}

bool CKVPTApp::GetFileServerURL(Jvt::CStringW* out) {
  if (out != nullptr) out->Empty();
  return HttpsOf(m_endPoints.Get(EndPointsRecord::kFileServer), out);
}

bool CKVPTApp::GetAsyncServerURL(Jvt::CStringW* out) {
  if (out != nullptr) out->Empty();
  return HttpsOf(m_endPoints.Get(EndPointsRecord::kAsyncServer), out);
}

int CKVPTApp::GetTLSVerifySettings(TLSVerifySettings* out) {
  TLSVerifySettings settings;
  Jvt::CStringW verify;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->GetStringValue(L"QMSettingsWSVerifyPeer", &verify, L"OrvaChat");
  }
  // Only the exact text counts: "YES" or "1" leave the extra CA file out.
  if (verify == L"yes") {
    settings.verifyPeer = 1;
    // The host library names the certificate file itself; a folder gets the file's name.
    Jvt::CStringW path = Jvt::CFileName::GetAppPubCertPath();
    const std::wstring p(path.view());
    const std::wstring name = L"qcacert.pem";
    if (p.size() < name.size() || p.compare(p.size() - name.size(), name.size(), name) != 0) {
      path = Jvt::CStringW(p + (p.empty() || p.back() == L'/' ? L"" : L"/") + name);
    }
    settings.caFile = path;
  }
  settings.certPinning = JvtConfAgent::DisableCertPin() != 0 ? 0 : 1;
  if (out != nullptr) *out = settings;
  return settings.certPinning;
}

int CKVPTApp::VTLS_NotifyCertItemVerifyFailed(const Jvt::TLSCertItem* item) {
  if (item == nullptr) return 0;
  const int result = m_pKVPTAppSink != nullptr ? m_pKVPTAppSink->AskAcceptCertItem(item) : 0;
  if (m_accountMgr != nullptr) {
    m_accountMgr->AddEventLog("VTLS_Prompt", {item->dns, item->issuer, item->sn, item->subject});
  }
  JVT_LOG(2) << "[CKVPTApp::VTLS_NotifyCertItemVerifyFailed] Cert verified failed: "
             << "\r\n    SN:" << item->sn << "\r\n    ISSUER:" << item->issuer
             << "\r\n    DNS:" << item->dns << "\r\n    CAFP:" << item->cafp
             << "\r\n    FP:" << item->fp << "\r\n    Return:" << result;
  return result;
}

bool CKVPTApp::VTLS_ConfirmAcceptCertItem(const Jvt::TLSCertItem* item, int32_t accept,
                                          int32_t permanent) {
  if (item == nullptr) return false;
  JVT_LOG(1) << "[CKVPTApp::VTLS_ConfirmAcceptCertItem] Cert SN:" << item->sn
             << " accept:" << accept << " permanent:" << permanent;
  // The meeting processes meet certificates of their own (the media connection's among them):
  // every answer reaches them too.
  auto toMeetingProcess = [&]() {
    if (m_confInstanceMgr == nullptr) return false;
    ConfVTLSConfirmRecord cert;
    cert.serialNumber = Jvt::CStringA(item->sn);
    cert.fingerprint = Jvt::CStringA(item->fp);
    cert.caFingerprint = Jvt::CStringA(item->cafp);
    cert.dnsName = Jvt::CStringA(item->dns);
    cert.issuer = Jvt::CStringA(item->issuer);
    cert.moreData = Jvt::CStringA(item->subject);
    cert.requestId = Jvt::CStringA(item->reqId);
    m_confInstanceMgr->SendCertConfirm(cert, accept, permanent);
    return true;
  };
  if (item->sn == kMediaConnectionSerial) return toMeetingProcess();
  if (item->reqId == kMessengerCertRequest) {
    return m_messenger != nullptr &&
           m_messenger->VTLS_ConfirmAcceptCertItem(const_cast<Jvt::TLSCertItem*>(item), accept,
                                                   permanent);
  }
  if (KV_webservice::IKVWebServiceMain* main =
          m_KVWebService != nullptr ? m_KVWebService->GetMain() : nullptr) {
    main->ConfirmCertItem(*item, accept, permanent);
  }
  return toMeetingProcess();
}

int CKVPTApp::GetSecureGateway(Jvt::CStringW* host, int32_t* port) {
  if (host != nullptr) {
    const Jvt::CStringW& stored = m_endPoints.Get(EndPointsRecord::kSecureGateway);
    if (m_endPoints.HasGateway() && !stored.IsEmpty()) {
      *host = stored;
    } else {
      const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
      *host = IsDevelopmentWebDomain() ? e.devSecureGateway : e.secureGateway;
    }
  }
  if (port != nullptr) *port = 443;
  return 1;
}

Jvt::CStringW CKVPTApp::GetAccountText() {
  if (m_accountMgr == nullptr || IsOrvaWebServiceLogin() == 0) return Jvt::CStringW();
  return m_accountMgr->GetChatToken();
}

int CKVPTApp::LookupBuddy(const Jvt::CStringW& jid, BuddyLookupRecord* out) {
  const std::wstring text(jid.view());
  const size_t at = text.find(L'@');
  if (at == std::wstring::npos || at == 0 || at + 1 == text.size()) return 0;
  ns_orva_messager::IOrvaBuddy* buddy = FindMessengerBuddy(jid);
  if (buddy == nullptr) return 0;
  if (out != nullptr) {
    out->jid = jid;
    out->name = buddy->GetDisplayName();
    out->state = buddy->GetPresence();
  }
  return 1;
}

bool CKVPTApp::IsDevelopmentWebDomain() {
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  if (e.devWebAddress.IsEmpty()) return false;
  Jvt::CStringW domain;
  GetWebDomain(&domain, 0);
  const std::wstring dev(e.devWebAddress.view());
  return domain == Jvt::CStringW(L"http://" + dev) || domain == Jvt::CStringW(L"https://" + dev);
}

Jvt::CStringW CKVPTApp::MM_GetXmppServer(int32_t kind) {
  if (kind == 0 && !m_endPoints.Get(EndPointsRecord::kXmppServer).IsEmpty()) {
    return m_endPoints.Get(EndPointsRecord::kXmppServer);
  }
  if (kind == 1 && !m_endPoints.Get(EndPointsRecord::kXmppServer2).IsEmpty()) {
    return m_endPoints.Get(EndPointsRecord::kXmppServer2);
  }
  JVT_LOG(3) << "CKVPTApp::MM_GetXmppServer, unexpected to get default value for xmpp server.";
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  return IsDevelopmentWebDomain() ? e.devXmppHost : e.xmppHost;
}

int CKVPTApp::IPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW& ssoVanityUrl) {
  JVT_LOG(1) << "[CKVPTApp::IPCMessage_OpenLoginPanelForGuest] sso_vanity_url:"
             << LogSafe(ssoVanityUrl);
  if (m_pKVPTAppSink == nullptr) return 0;
  if (!ssoVanityUrl.IsEmpty()) {
    m_pKVPTAppSink->OnAppEventRecord(kAppRecordGuestSignInWithURL, 0, &ssoVanityUrl);
  } else {
    m_pKVPTAppSink->OnAppEventRecord(kAppRecordGuestSignIn, 0, nullptr);
  }
  return 1;
}

int CKVPTApp::HandleIPCMessage_RealNameAuthInfo(int32_t isLogin, const Jvt::CStringW& signUpUrl,
                                                const Jvt::CStringW& bindPhoneUrl) {
  JVT_LOG(1) << "[CKVPTApp::HandleIPCMessage_RealNameAuthInfo] is_login:" << isLogin
             << ", sign_up_url:" << LogSafe(signUpUrl)
             << ", bind_phone_url:" << LogSafe(bindPhoneUrl);
  m_realNameAuthInfo.value = isLogin;
  m_realNameAuthInfo.signUpURL = signUpUrl;
  m_realNameAuthInfo.phoneBindingURL = bindPhoneUrl;
  return 1;
}

namespace {

ns_phone::CSipCallServiceMgr* SipCallServiceOf(ns_phone::OrvaAssistantAppMgr* assistant) {
  if (assistant == nullptr || !assistant->HasCallServiceMgr()) return nullptr;
  return assistant->GetSipCallServiceMgr();
}

}  // namespace

int CKVPTApp::OnStartSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success,
                                        uint64_t meetingNumber, const Jvt::CStringW& password) {
  // The meeting's password is a secret: its length is enough to tell whether one came.
  JVT_LOG(1) << "[CKVPTApp::OnStartSipVideoCallResult] req_id:" << requestId
             << ", succ:" << success << ", meeting_num:" << meetingNumber
             << ", psw:len:" << password.GetLength();
  ns_phone::CSipCallServiceMgr* sip = SipCallServiceOf(m_assistantAppMgr);
  if (sip == nullptr) return 0;
  sip->OnMeetingStartedResult(success, requestId);
  return 1;
}

int CKVPTApp::OnJoinSipVideoCallResult(const Jvt::CStringW& requestId, int32_t success) {
  JVT_LOG(1) << "[CKVPTApp::OnJoinSipVideoCallResult] req_id:" << requestId
             << ", succ:" << success;
  ns_phone::CSipCallServiceMgr* sip = SipCallServiceOf(m_assistantAppMgr);
  if (sip == nullptr) return 0;
  sip->OnMeetingJoinedResult(success, requestId);
  return 1;
}
