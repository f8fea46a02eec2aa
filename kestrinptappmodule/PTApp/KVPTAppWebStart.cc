// Web starts and launch actions: a web page, the calendar plug-in, an outside SDK's launcher
// or a telephone link asks for a start, the schedule dialog, the profile or a call at a moment
// when nobody may be signed in. Such a request is kept in the host's application properties
// (section "OrvaChat") until the sign-in; the user interface then asks NeedDoWebStart and runs
// DoWebStart, which clears the request before it acts so that it runs at most once.
#include "kestrinptappmodule/PTApp/KVPTAppWebStart.h"

#include <json/json.h>

#include <cwchar>
#include <map>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/accounts/LoginType.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "util/json/json_parse.h"

namespace {

using Pairs = std::map<Jvt::CStringW, Jvt::CStringW>;

constexpr wchar_t kSection[] = L"OrvaChat";
constexpr wchar_t kLaunchAction[] = L"com.orva.client.launchAction";
constexpr wchar_t kLoginAction[] = L"com.orva.client.loginAction";
constexpr wchar_t kMeetID[] = L"com.orva.client.loginAction.meetID";
constexpr wchar_t kMeetNO[] = L"com.orva.client.loginAction.meetNO";
constexpr wchar_t kMeetPsw[] = L"com.orva.client.loginAction.meetPsw";
constexpr wchar_t kMeetPanelistKey[] = L"com.orva.client.loginAction.meetPanelistKey";
constexpr wchar_t kMeetWebinarToken[] = L"com.orva.client.loginAction.meetWebinarToken";
constexpr wchar_t kSchedulePara[] = L"com.orva.client.schdulePara";
constexpr wchar_t kFrom[] = L"from";
constexpr wchar_t kLaunchType[] = L"launchtype";
// The caption the group-call start of a web start carries.
constexpr wchar_t kWebStartCaption[] = L"fake message template";

// A read of the store: whether the key exists, with its value.
bool Read(Jvt::IOrvaAppPropData* props, const wchar_t* key, Jvt::CStringW* value) {
  value->Empty();
  return props->GetStringValue(key, value, kSection) == 1;
}
// Clearing writes the empty text (the store then drops the key).
void Clear(Jvt::IOrvaAppPropData* props, const wchar_t* key) {
  props->SetStringValue(key, L"", kSection, 0);
}

Jvt::CStringW RemoveBlanks(const Jvt::CStringW& text) {
  std::wstring out;
  for (wchar_t c : text.view()) {
    if (c != L' ' && c != L'\t' && c != L'\r' && c != L'\n') out.push_back(c);
  }
  return Jvt::CStringW(out);
}

}  // namespace

int32_t GetLauncherMessageFrom(const Jvt::CStringW& text) {
  const std::string utf8(Jvt::WideToUTF8(text.view()).view());
  Json::Value root;
  if (!tqn::json::parse(utf8, &root) || !root.isObject() || !root.isMember("from")) {
    return 1;
  }
  // The member's text read as a 64-bit number and cut to 32 bits; a value without a text (an
  // object or an array) gives the default.
  const Json::Value& from = root["from"];
  int64_t value = 0;
  if (from.isInt64()) {
    value = from.asInt64();
  } else if (from.isUInt64()) {
    value = static_cast<int64_t>(from.asUInt64());
  } else if (from.isString()) {
    value = std::strtoll(from.asCString(), nullptr, 10);
  } else if (from.isDouble()) {
    std::ostringstream text;
    text << from.asDouble();
    value = std::strtoll(text.str().c_str(), nullptr, 10);
  } else if (from.isArray() || from.isObject()) {
    return 1;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int32_t ParsePBXUrlText(const Jvt::CStringW& text, Jvt::CStringW* number) {
  static constexpr struct {
    const wchar_t* prefix;
    int32_t kind;
  } kPrefixes[] = {{L"tel:", 1}, {L"callto:", 2}, {L"orvaphonecall:", 3}};
  const std::wstring_view view = text.view();
  for (const auto& p : kPrefixes) {
    const size_t at = view.find(p.prefix);
    if (at == std::wstring_view::npos) continue;
    std::wstring digits(RemoveBlanks(Jvt::CStringW(view.substr(at + wcslen(p.prefix)))).view());
    std::erase(digits, L'/');
    if (number != nullptr) *number = Jvt::CStringW(digits);
    return p.kind;
  }
  if (number != nullptr) number->Empty();
  return 0;
}

// ---- across the sign-in ----

int CKVPTApp::NeedDoWebStart() {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return 0;
  Jvt::CStringW value;
  if (Read(props, kLoginAction, &value)) {
    JVT_LOG(1) << "[CKVPTApp::NeedDoWebStart]  loginAction: " << value;
    if (value == L"start") return 1;
  }
  JVT_LOG(1) << "[CKVPTApp::NeedDoWebStart]  no loginAction: ";
  if (!Read(props, kLaunchAction, &value)) return 0;
  const int state = GetCallStatus();
  JVT_LOG(1) << "[CKVPTApp::NeedDoWebStart]  loadMBReason: " << value
             << " conf state: " << state;
  return value == L"start-no-login" && state == 0 ? 1 : 0;
}

int CKVPTApp::DoWebStart() {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return 7;
  Clear(props, kLaunchAction);
  if (m_webStartMeetingNumber != 0) {
    // Taken before the start: a start that has to wait for a sign-in again keeps its number.
    const int64_t number = m_webStartMeetingNumber;
    m_webStartMeetingNumber = 0;
    return StartGroupVideoCall_ID({}, {}, Jvt::CStringW(kWebStartCaption), number, 3);
  }
  Jvt::CStringW loginAction;
  if (Read(props, kLoginAction, &loginAction) && loginAction == L"start") {
    Jvt::CStringW meetID, meetNO, meetPsw, panelistKey, webinarToken;
    Read(props, kMeetID, &meetID);
    Read(props, kMeetNO, &meetNO);
    Read(props, kMeetPsw, &meetPsw);
    Read(props, kMeetPanelistKey, &panelistKey);
    Read(props, kMeetWebinarToken, &webinarToken);
    for (const wchar_t* key :
         {kLoginAction, kMeetID, kMeetNO, kMeetPsw, kMeetPanelistKey, kMeetWebinarToken}) {
      Clear(props, key);
    }
    Pairs pairs;
    HandleExtKeyValurePairsForWebActions(&pairs, meetID);
    KV_webservice::PTJoinParam record;
    record.confNo = meetNO;
    record.meetingPassword = meetPsw;
    record.panelistKey = panelistKey;
    record.webinarToken = webinarToken;
    record.int2 = 1;  // start
    record.int4 = 1;  // from the client itself
    ReceivedWebJoinAction(record, pairs);
    return 0;
  }
  Jvt::CStringW from, launchType;
  if (Read(props, kFrom, &from)) Clear(props, kFrom);
  if (Read(props, kLaunchType, &launchType)) Clear(props, kLaunchType);
  const bool groupShare = (from == L"winOutlookPlugin" || from == L"macOutlookPlugin") &&
                          launchType == L"groupShare";
  return StartGroupVideoCall_ID({}, {}, Jvt::CStringW(kWebStartCaption), 0, groupShare ? 4 : 3);
}

// ---- local launch actions ----

void CKVPTApp::HandleWebStartAction(int32_t callType) {
  if (GetCallStatus() != 0) {
    ActivateMeetingForWebAction();
    return;
  }
  if (IsOrvaWebServiceLogin() != 0) {
    StartGroupVideoCallFromWeb({}, {}, Jvt::CStringW(), callType, nullptr);
    return;
  }
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetStringValue(kLaunchAction, L"start-no-login", kSection, 0);
  }
  if (m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnAppEventData(12, 0, nullptr);
  } else {
    // The idle work asks for the sign-in once a user interface is there.
    m_pendingWebStart = 1;
  }
}

namespace {

// The schedule and profile requests: recorded for after the sign-in when nobody is signed in
// through the web service, the parameters kept for the calendar plug-in's command.
void RecordScheduleRequest(int signedIn, const wchar_t* launchAction, const Jvt::CStringW& text) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return;
  if (signedIn == 0) props->SetStringValue(kLaunchAction, launchAction, kSection, 0);
  if (!text.IsEmpty()) props->SetStringValue(kSchedulePara, text.GetString(), kSection, 0);
}

}  // namespace

void CKVPTApp::HandleWebScheduleAction(const Jvt::CStringW& text) {
  RecordScheduleRequest(IsOrvaWebServiceLogin(), L"schdule-no-login", text);
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(21, 0, nullptr);
}

void CKVPTApp::HandleWebProfileAction(const Jvt::CStringW& text) {
  RecordScheduleRequest(IsOrvaWebServiceLogin(), L"get-user-profile", text);
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(24, 0, nullptr);
}

void CKVPTApp::HandleWebScheduleEditAction(const Jvt::CStringW& text) {
  if (IsOrvaWebServiceLogin() == 0) return;
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (!text.IsEmpty() && props != nullptr) {
    props->SetStringValue(kSchedulePara, text.GetString(), kSection, 0);
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(25, 0, nullptr);
}

void CKVPTApp::HandleMeetingInfoRequest(const Jvt::CStringW& text) {
  std::string json = "{}";
  KV_webservice::IMeetingItem* item =
      m_confInstanceMgr != nullptr ? m_confInstanceMgr->GetActiveInstance() : nullptr;
  if (item != nullptr) {
    const bool telephone = m_accountMgr != nullptr && m_accountMgr->GetProfileListLCount() > 0;
    std::string answer;
    if (CMeetingInfoSerializer::GetMeetingInfoInJson(item, telephone, &answer)) {
      json = std::move(answer);
    }
  }
  const int semicolon = text.Find(L';');
  const Jvt::CStringW window =
      semicolon < 0 ? text : Jvt::CStringW(text.view().substr(0, static_cast<size_t>(semicolon)));
  SendActionToCalendarPlugin(8, Jvt::UTF8ToWide(json), window);
}

void CKVPTApp::HandleWebServiceRefreshAction() {
  if (m_KVWebService == nullptr) return;
  if (KV_webservice::IKVWebServiceLogin* login = m_KVWebService->GetLogin()) {
    login->RefreshWebService(Jvt::CStringW());
  }
}

void CKVPTApp::HandleOrvaLauncher3rdSdkMsg(const Jvt::CStringW& text) {
  JVT_LOG(1) << "[CKVPTApp::HandleOrvaLauncher3rdSdkMsg]  params: " << LogSafe(text);
  const int32_t from = GetLauncherMessageFrom(text);
  if (m_meetingMgr != nullptr) m_meetingMgr->GetImPresenceStatusNotifyFor3rdClient(from);
}

// ---- URL actions ----

int CKVPTApp::IsDigitalSignageAction(const Jvt::CStringW& url) {
  if (url.IsEmpty() || m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
  KV_webservice::PTJoinParam record;
  if (main == nullptr || main->ParseURLAction(url, &record) == 0) return 0;
  Pairs pairs;
  HandleExtKeyValurePairsForWebActions(&pairs, record.confId);
  auto cmd = pairs.find(Jvt::CStringW(L"cmd"));
  return cmd != pairs.end() && cmd->second == L"ds" ? 1 : 0;
}

int CKVPTApp::RunParsedUrlAction(const KV_webservice::PTJoinParam& parsed, int* signedIn,
                                 int* launch, int* start) {
  int signedInOut = 0, launchOut = 0, startOut = start != nullptr ? *start : 0;
  KV_webservice::PTJoinParam record = parsed;
  // A URL action's meeting id carries its extension pairs.
  Pairs pairs;
  HandleExtKeyValurePairsForWebActions(&pairs, record.confId);
  record.confId.Empty();
  const bool credential = record.HasSnsCredential();
  if (credential && !record.snsUserId.IsEmpty()) {
    signedInOut = 1;
    // A join under the page's user starts it, except in a further meeting process.
    if (m_isMultiJoinMeetingProcess == 0 && record.actionType == 2) record.actionType = 1;
  }
  int result = 1;
  switch (record.actionType) {
    case 2:
      ReceivedWebJoinAction(record, pairs);
      break;
    case 3:
      launchOut = 1;
      if (!credential) {
        HandleWebScheduleAction(record.snsUserName);
        result = 0;
      } else {
        ReceivedWebSwitchAccountAction(record, pairs);
      }
      break;
    case 6:
      HandleWebProfileAction(record.snsUserId);
      result = 0;
      break;
    default:
      if (record.actionType == 1) startOut = 1;
      if (startOut == 0 || credential) {
        ReceivedWebStartAction(record, pairs);
        if (LoginTypeFromString(record.snsType) == Jvt::SNS_LOCAL) startOut = 0;
      } else if (!record.text2.IsEmpty() && !record.text3.IsEmpty()) {
        // A start that waits for the sign-in: its launch source and type decide its call
        // type then.
        if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
          props->SetStringValue(kFrom, record.text2.GetString(), kSection, 0);
          props->SetStringValue(kLaunchType, record.text3.GetString(), kSection, 0);
        }
      }
      break;
  }
  if (signedIn != nullptr) *signedIn = signedInOut;
  if (launch != nullptr) *launch = launchOut;
  if (start != nullptr) *start = startOut;
  return result;
}

int CKVPTApp::HandleUrlActionForPBX(const Jvt::CStringW& url) {
  if (url.IsEmpty()) return 0;
  // Every URL action passes here first: its secrets reach the log as lengths.
  JVT_LOG(1) << "[CKVPTApp::HandleUrlActionForPBX] urlAction : " << LogSafe(url);
  Jvt::CStringW text = url;
  text.MakeLower();
  KV_webservice::IKVWebServiceMain* main =
      m_KVWebService != nullptr ? m_KVWebService->GetMain() : nullptr;
  if (main != nullptr) {
    Jvt::CStringA decoded;
    if (main->DecodeText(Jvt::WideToUTF8(text.view()), &decoded, 0) != 0) {
      text = Jvt::UTF8ToWide(decoded.view());
    }
  }
  Jvt::CStringW number;
  const int32_t kind = ParsePBXUrlText(text, &number);
  if (number.IsEmpty()) return 0;
  m_pendingPBXNumber.Empty();
  m_pendingPBXKind = 0;
  if (IsLoggedIn() == 0) {
    // The sign-in dials it.
    m_pendingPBXNumber = number;
    m_pendingPBXKind = kind;
  } else if (IsSipCallEnabled() != 0) {
    if (m_assistantAppMgr != nullptr && m_assistantAppMgr->HasCallServiceMgr()) {
      if (ns_phone::CSipCallServiceMgr* sip = m_assistantAppMgr->GetSipCallServiceMgr()) {
        sip->HandleUrlActionForPBX(number, kind);
      }
    }
  } else if (m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnAppEventData(27, 0, nullptr);
  }
  return 1;
}
