// URL actions: a URL of the application's own protocol from a page, the browser, the user
// interface or the command line. The web-service module parses it into a record; the
// telephone handler, the extension-pair commands and the user interface's filter may take it
// first; the browser's sign-in answers go back to the user interface; a further meeting may go
// to a second room process; everything else runs as a parsed action.
#include <json/json.h>

#include <map>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/KVPTAppWebStart.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/accounts/FBAuthHelper.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/update/ForceUpdateHelper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// The module's error for an answer it could not decrypt or check.
constexpr int kOAuthCheckFailed = 6000;

uint64_t ToUInt64(const Jvt::CStringW& text) {
  int64_t value = 0;
  return Jvt::StringToInt64(text.view(), &value) && value > 0 ? static_cast<uint64_t>(value) : 0;
}

// The answer's error number (0 when empty or not a number).
int ErrorNumber(const Jvt::CStringA& text) {
  int64_t value = 0;
  if (text.IsEmpty() || !Jvt::StringToInt64(Jvt::UTF8ToWide(text.view()).view(), &value)) {
    return 0;
  }
  return static_cast<int>(value);
}

// Decodes the record's extension pairs (its confId) and offers them, as one JSON object, to the
// extension-pair commands; true when a command took them.
bool OfferExtActionCommand(CKVPTApp* app, const KV_webservice::PTJoinParam& record) {
  std::map<Jvt::CStringW, Jvt::CStringW> pairs;
  app->HandleExtKeyValurePairsForWebActions(&pairs, record.confId);
  if (pairs.empty()) return false;
  Json::Value command(Json::objectValue);
  for (const auto& [key, value] : pairs) {
    command[std::string(Jvt::WideToUTF8(key.view()).view())] =
        std::string(Jvt::WideToUTF8(value.view()).view());
  }
  return app->HandleExtActionCommand(command) != 0;
}

}  // namespace

int CKVPTApp::HandleWebActionURL(const wchar_t* url) {
  const Jvt::CStringW text(url != nullptr ? url : L"");
  if (!text.IsEmpty() && m_KVWebService != nullptr) {
    KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
    KV_webservice::PTJoinParam record;
    if (main != nullptr && main->ParseURLAction(text, &record) != 0 &&
        OfferExtActionCommand(this, record)) {
      return 1;
    }
  }
  int start = 0, signedInStart = 0, launch = 0;
  return HandleUrlAction(text, &start, &signedInStart, &launch, 0, 0);
}

int CKVPTApp::HandleUrlAction(const Jvt::CStringW& url, int source, int* launchKind) {
  int start = 0, signedInStart = 0, launch = 0;
  const int result = HandleUrlAction(url, &start, &signedInStart, &launch, source == 1 ? 1 : 0, 0);
  if (launchKind != nullptr) *launchKind = UrlActionLaunchKind(start, signedInStart);
  return result;
}

int CKVPTApp::HandleUrlAction(const Jvt::CStringW& url, int* start, int* signedInStart,
                              int* launch, int clickOnce, int /*value*/) {
  // The URL can carry tokens and passwords: the log-safe form.
  JVT_LOG(1) << "[CKVPTApp::HandleUrlAction] action:" << LogSafe(url);
  if (HandleUrlActionForPBX(url) != 0) return 0;
  int startLocal = 0, signedInLocal = 0, launchLocal = 0;
  if (start == nullptr) start = &startLocal;
  if (signedInStart == nullptr) signedInStart = &signedInLocal;
  if (launch == nullptr) launch = &launchLocal;
  *start = 0;
  *signedInStart = 0;
  if (m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
  if (main == nullptr) return 0;
  KV_webservice::PTJoinParam record;
  if (main->ParseURLAction(url, &record) == 0) {
    JVT_LOG(3) << "[CKVPTAppModuleClient::HandleUrlAction] Failed to parse action for error:"
               << main->GetLastParseError();
    return 0;
  }
  if (OfferExtActionCommand(this, record)) return 1;
  if (m_pKVPTAppSink != nullptr && m_pKVPTAppSink->FilterUrlAction(&record) == 1) {
    JVT_LOG(1) << "[CKVPTAppModuleClient::HandleUrlAction] filtered by app sink";
    return 1;
  }
  switch (record.actionType) {
    case 8:
      HandleURLAction_GoogleOAuth(record);
      return 0;
    case 10:
      HandleURLAction_FacebookOAuth(record);
      return 0;
    case 11:
      if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnUrlActionValue(record.text4);
      return 0;
    default:
      break;
  }

  if (clickOnce != 0 && record.int3 != 0) {
    if (KV_webservice::IKVWebServiceNetwork* network = m_KVWebService->GetNetwork()) {
      network->ClickOnceNotice(record.text7);
    }
  }
  // A page that needs a newer client: the helper keeps the action for after the update.
  if (!record.text1.IsEmpty() && m_forceUpdateHelper != nullptr &&
      m_forceUpdateHelper->IsNewerVersion(record.text1) != 0 &&
      m_forceUpdateHelper->LaunchInstaller4UrlAction(
          url, AppUpdateRequest{ToUInt64(record.confNo), record.actionType == 2 ? 1 : 0, 0}) != 0) {
    return 0;
  }
  if (m_dataHelper != nullptr) m_dataHelper->QFCUpdated(record.meetingOptions);
  if (record.int1 != 0 && m_localShareService != nullptr &&
      m_localShareService->DirectShareByUrlAction(record) != 0) {
    static_cast<IPTMeetingAPI*>(this)->StopGroupVideoCall(Jvt::CStringW(),
                                                          Jvt::CStringW(L"Web Join"));
    if (m_meetingMgr != nullptr) m_meetingMgr->History_HandleMeetingEnded();
    return 1;
  }
  // A further meeting while one runs goes to a second room process when that is allowed.
  if (IsJoinMultiMeetingEnabled() != 0 && (record.actionType == 1 || record.actionType == 2) &&
      IsOtherMeetingAction(record) != 0) {
    Jvt::CStringW launchUrl = url;
    if (record.actionType == 2 && IsOrvaWebServiceLogin() != 0 && record.snsUserId.IsEmpty() &&
        m_accountMgr != nullptr) {
      // A join by the signed-in user: the second process signs in as this one.
      KV_webservice::PTJoinParam filled = record;
      filled.snsType = Jvt::CStringW(std::to_wstring(GetPTLoginType()));
      filled.snsId = m_accountMgr->GetUserID();
      filled.snsUserId = filled.snsId;
      filled.snsToken = m_accountMgr->GetRefreshToken();
      GetMyDisplayName(&filled.snsUserName);
      Jvt::CStringW rebuilt;
      if (BuildLaunchURL(filled, &rebuilt) != 0) launchUrl = rebuilt;
    }
    if (LaunchProcessForAction(launchUrl) != 0) {
      JVT_LOG(1) << "[CKVPTApp::HandleUrlAction] Launch new orva application to process action:"
                 << LogSafe(url);
      return 1;
    }
    JVT_LOG(2) << "[CKVPTApp::HandleUrlAction] Failed to launch new orva application to process "
                  "action:"
               << LogSafe(url);
  }
  return RunParsedUrlAction(record, signedInStart, launch, start);
}

void CKVPTApp::HandleURLAction_GoogleOAuth(const KV_webservice::PTJoinParam& record) {
  // Token and code are secrets: their lengths only.
  JVT_LOG(1) << "[CKVPTAppModuleClient::HandleURLAction_GoogleOAuth] Google OAuth responsed, "
                "error:"
             << record.errorCode << " Token:" << record.snsToken.GetLength()
             << " Code:" << record.oauthCode.GetLength();
  if (m_pKVPTAppSink == nullptr || m_fbAuthHelper == nullptr) return;
  int error = 0;
  Jvt::CStringW errorText;
  if (!record.oauthCode.IsEmpty() && !record.oauthState.IsEmpty()) {
    // A room's sign-in: the code goes on as it came, for a state this client issued only.
    std::string code(record.oauthCode.view());
    if (!code.empty() && code.back() == '#') code.pop_back();
    if (!m_fbAuthHelper->IsIssuedState(Jvt::UTF8ToWide(record.oauthState.view()))) {
      code.clear();
      error = kOAuthCheckFailed;
    }
    JVT_LOG(1) << "[CKVPTAppModuleClient::HandleURLAction_GoogleOAuth] QR branch, err_code:"
               << error;
    m_pKVPTAppSink->OnGoogleOAuthCode(Jvt::UTF8ToWide(code), error, errorText);
    return;
  }
  error = ErrorNumber(record.errorCode);
  if (!record.errorDescription.IsEmpty()) errorText = Jvt::UTF8ToWide(record.errorDescription.view());
  if (!record.oauthCode.IsEmpty()) {
    Jvt::CStringA code;
    if (error == 0 && !m_fbAuthHelper->Decrypt(record.oauthCode, &code)) {
      code.Empty();
      error = kOAuthCheckFailed;
    }
    JVT_LOG(1) << "[CKVPTAppModuleClient::HandleURLAction_GoogleOAuth] After decrypt, original "
                  "code:"
               << record.oauthCode.GetLength() << " code:" << code.GetLength() << " err:" << error
               << " str:" << errorText;
    m_pKVPTAppSink->OnGoogleOAuthCode(Jvt::UTF8ToWide(code.view()), error, errorText);
    return;
  }
  // The token answer: "access,refresh" once decrypted.
  Jvt::CStringA plain;
  std::string access, refresh;
  if (error == 0) {
    if (!m_fbAuthHelper->Decrypt(Jvt::WideToUTF8(record.snsToken.view()), &plain)) {
      plain.Empty();
      error = kOAuthCheckFailed;
    } else {
      const std::string text(plain.view());
      const size_t comma = text.find(',');
      if (comma == std::string::npos || comma == 0 || comma + 1 == text.size()) {
        error = kOAuthCheckFailed;
      } else {
        access = text.substr(0, comma);
        refresh = text.substr(comma + 1);
      }
    }
  }
  JVT_LOG(1) << "[CKVPTAppModuleClient::HandleURLAction_GoogleOAuth] decrypted token size:"
             << plain.GetLength() << " access token size:" << access.size()
             << " refresh token size:" << refresh.size() << " err:" << error
             << " str:" << errorText << " err_code:" << record.errorCode;
  m_pKVPTAppSink->OnGoogleOAuthTokens(Jvt::UTF8ToWide(access), Jvt::UTF8ToWide(refresh), error,
                                      errorText);
}

void CKVPTApp::HandleURLAction_FacebookOAuth(const KV_webservice::PTJoinParam& record) {
  JVT_LOG(1) << "[CKVPTAppModuleClient::HandleURLAction_FacebookOAuth] Facebook OAuth "
                "responsed, error:"
             << record.errorCode << " Token:" << record.snsToken.GetLength();
  if (m_pKVPTAppSink == nullptr || m_fbAuthHelper == nullptr) return;
  int error = ErrorNumber(record.errorCode);
  Jvt::CStringW errorText;
  if (!record.errorDescription.IsEmpty()) errorText = Jvt::UTF8ToWide(record.errorDescription.view());
  Jvt::CStringA plain;
  if (error == 0 && !m_fbAuthHelper->Decrypt(Jvt::WideToUTF8(record.snsToken.view()), &plain)) {
    plain.Empty();
    error = kOAuthCheckFailed;
  }
  int64_t expiresIn = 0;
  auto it = record.extParams.find("expires_in");
  if (it == record.extParams.end() ||
      !Jvt::StringToInt64(Jvt::UTF8ToWide(it->second).view(), &expiresIn)) {
    expiresIn = 0;
  }
  JVT_LOG(1) << "[CKVPTAppModuleClient::HandleURLAction_FacebookOAuth] decrypted token size:"
             << plain.GetLength() << " err:" << error << " str:" << errorText
             << " err_code:" << record.errorCode << " Expires in:" << expiresIn;
  m_pKVPTAppSink->OnFacebookOAuthToken(Jvt::UTF8ToWide(plain.view()), static_cast<int>(expiresIn),
                                       error, errorText);
}
