// Local IPC actions: a local program (a browser's helper, the calendar plug-in, the SDK
// launcher) hands the running room an action code and a parameter text through the local IPC
// window. The dispatcher reads the text's switches, may bring the room's main window to the
// front, hands a request for a further meeting to a new room process when several meetings may
// run at once, and runs the action of the code. The forced-update handler replays held-back
// requests through the same entries.
#include <map>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/ipc/IPCManagers.h"
#include "kestrinptappmodule/update/ForceUpdateHelper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/win/win.h"

namespace {

using Pairs = std::map<Jvt::CStringW, Jvt::CStringW>;

// The room application's main window, and the message that brings it to the front.
constexpr wchar_t kMainWindowClass[] = L"QP_PT_{A974D001-615E-4b27-A829-08D02B826CEA}";
constexpr uint32_t kPopToTopMessage = 0x8001;  // WM_APP + 1

// The local IPC action codes.
enum IPCAction : int32_t {
  kActionFront = 0,
  kActionJoin = 1,
  kActionStart = 2,
  kActionSwitchOrSchedule = 3,
  kActionProfile = 6,
  kActionScheduleParams = 7,
  kActionMeetingInfo = 8,
  kActionWebServiceRefresh = 9,
  kActionLauncherSdk = 10,
  kActionScheduleForList = 11,
};

Jvt::CStringW Value(const Jvt::CommandLine& cl, const char* name) {
  return cl.GetSwitchValueNative(name);
}

Jvt::CStringW PairValue(const Pairs& pairs, const wchar_t* key) {
  auto it = pairs.find(Jvt::CStringW(key));
  return it != pairs.end() ? it->second : Jvt::CStringW();
}

}  // namespace

void CKVPTApp::IPCActionReceived(int32_t action, const Jvt::CStringW& params) {
  JVT_LOG(1) << "[CKVPTApp::IPCActionReceived] Action:" << action
             << "  params:" << LogSafe(params);
  Jvt::GetOrvaAppPropData();
  if (params.IsEmpty()) return;

  const Jvt::CommandLine cl = Jvt::CommandLine::FromString(params.GetString());
  const Jvt::CStringW cid = Value(cl, "cid");
  const Jvt::CStringW confNo = Value(cl, "conf.no");
  const Jvt::CStringW options = Value(cl, "qc");
  const Jvt::CStringW snsType = Value(cl, "stype");
  const Jvt::CStringW snsId = Value(cl, "sid");
  const Jvt::CStringW token = Value(cl, "token");
  const Jvt::CStringW userId = Value(cl, "uid");
  const Jvt::CStringW browser = Value(cl, "browser");
  const Jvt::CStringW minVersion = Value(cl, "mcv");
  const Jvt::CStringW url = Value(cl, "url");
  const bool hasUserName = cl.HasSwitch("uname");
  Jvt::CStringW userName;
  if (hasUserName && m_KVWebService != nullptr) {
    // The page sends the name encoded; the web-service module's decoder gives its UTF-8.
    if (KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain()) {
      Jvt::CStringA decoded;
      const Jvt::CStringA encoded(Jvt::WideToUTF8(Value(cl, "uname").view()));
      if (main->DecodeText(encoded, &decoded, 1) != 0) userName = Jvt::UTF8ToWide(decoded.view());
    }
  }
  bool popToTop = Value(cl, "check_pop_top") == L"1";
  // The token is a secret: its length only.
  JVT_LOG(1) << "[CKVPTApp::IPCActionReceived] SNSID:" << snsId << " snsType:" << snsType
             << " token len:" << token.GetLength() << " userID:" << userId
             << " userName:" << userName << " min-client-v:" << minVersion
             << " needCheckPopToTop:" << popToTop << " browser:" << browser;

  // A sender that needs a newer client waits for the update; the helper replays the request
  // through HandleIPCAction afterwards.
  if (!minVersion.IsEmpty() && m_forceUpdateHelper != nullptr &&
      m_forceUpdateHelper->IsNewerVersion(minVersion) != 0 &&
      m_forceUpdateHelper->LaunchInstaller4IPCAction(params, action) != 0) {
    JVT_LOG(1) << "[CKVPTApp::IPCActionReceived] kept for the update, min-client-v:"
               << minVersion;
    return;
  }
  if (m_dataHelper != nullptr) m_dataHelper->QFCUpdated(options);
  Pairs pairs;
  HandleExtKeyValurePairsForWebActions(&pairs, cid);

  if (popToTop && action == kActionJoin && !url.IsEmpty() && m_KVWebService != nullptr) {
    // Deep links that act inside the running meeting or the chat leave the window where it is.
    KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
    KV_webservice::PTJoinParam record;
    if (main != nullptr && main->ParseURLAction(url, &record) != 0) {
      Pairs urlPairs;
      HandleExtKeyValurePairsForWebActions(&urlPairs, record.confId);
      const Jvt::CStringW cmd = PairValue(urlPairs, L"cmd");
      if (cmd == L"sim") {
        JVT_LOG(1) << "[CKVPTApp::IPCActionReceived], share Dropbox files in meeting, need not pop "
                      "PT Window to Top";
        popToTop = false;
      } else if (cmd == L"chat") {
        JVT_LOG(1) << "[CKVPTApp::IPCActionReceived], chat deep link, need not pop PT Window to "
                      "Top";
        popToTop = false;
      } else if (!PairValue(urlPairs, L"app").IsEmpty()) {
        JVT_LOG(1) << "[CKVPTApp::IPCActionReceived], share Dropbox files by deeplink, need not "
                      "pop PT Window to Top";
        popToTop = false;
      }
    }
  }
  if (popToTop) {
    const plat::win::hwnd window = plat::win::find_window(kMainWindowClass, nullptr);
    if (window != 0) {
      plat::win::post_message(window, kPopToTopMessage, 0, 0);
      JVT_LOG(1) << "[CKVPTApp::IPCActionReceived] Pop PT Window to Top";
    }
  }

  KV_webservice::PTJoinParam param;
  param.confNo = confNo;
  param.meetingOptions = options;
  param.meetingPassword = Value(cl, "pwd");
  param.panelistKey = Value(cl, "pk");
  param.webinarToken = Value(cl, "tk");
  param.snsType = snsType;
  param.snsId = snsId;
  param.snsToken = token;
  param.refreshToken = Value(cl, "rtoken");
  param.snsUserId = userId;
  param.snsUserName = userName;
  param.currBrowser = browser;

  if (url.IsEmpty() && (action == kActionJoin || action == kActionStart) &&
      IsJoinMultiMeetingEnabled() != 0 && GetCallStatus() != 0 &&
      IsRequestForActiveMeeting(param.confNo, param.panelistKey, param) == 0) {
    param.actionType = action == kActionStart ? 1 : 2;
    if (action == kActionJoin && userId.IsEmpty() && IsOrvaWebServiceLogin() != 0 &&
        m_accountMgr != nullptr) {
      // The further process joins as the user signed in here.
      param.snsType = Jvt::CStringW(std::to_wstring(GetPTLoginType()));
      param.snsId = m_accountMgr->GetUserID();
      param.snsUserId = param.snsId;
      param.snsToken = m_accountMgr->GetRefreshToken();
      GetMyDisplayName(&param.snsUserName);
    }
    KV_webservice::PTJoinParam launch = param;
    launch.confId = cid;
    Jvt::CStringW launchURL;
    if (BuildLaunchURL(launch, &launchURL) != 0 && LaunchProcessForAction(launchURL) != 0) {
      JVT_LOG(1) << "[CKVPTApp::IPCActionReceived] Launch new orva application to process "
                    "action:"
                 << LogSafe(params);
      return;
    }
    JVT_LOG(2) << "[CKVPTApp::IPCActionReceived] Failed to launch new orva application to "
                  "process action:"
               << LogSafe(params);
  }

  const bool credential = !userId.IsEmpty() && param.HasSnsCredential();
  switch (action) {
    case kActionJoin:
      if (!cid.IsEmpty() || !confNo.IsEmpty()) {
        ReceivedWebJoinAction(param, pairs);
      } else if (!url.IsEmpty()) {
        HandleUrlAction(url, 0, nullptr);
      }
      break;
    case kActionStart:
      if (credential) {
        param.actionType = 1;
        ReceivedWebStartAction(param, pairs);
      } else if (!url.IsEmpty()) {
        HandleUrlAction(url, 0, nullptr);
      } else {
        HandleWebStartAction(m_ipcWindowFactory != nullptr
                                 ? m_ipcWindowFactory->GetLaunchType(params)
                                 : 0);
      }
      break;
    case kActionSwitchOrSchedule:
      if (credential) {
        ReceivedWebSwitchAccountAction(param, pairs);
      } else if (!url.IsEmpty()) {
        HandleUrlAction(url, 0, nullptr);
      } else {
        HandleWebScheduleAction(hasUserName ? userName : params);
      }
      break;
    case kActionProfile:
      HandleWebProfileAction(hasUserName ? userName : params);
      break;
    case kActionScheduleParams:
      HandleWebScheduleEditAction(params);
      break;
    case kActionMeetingInfo:
      HandleMeetingInfoRequest(params);
      break;
    case kActionWebServiceRefresh:
      HandleWebServiceRefreshAction();
      break;
    case kActionLauncherSdk:
      HandleOrvaLauncher3rdSdkMsg(params);
      break;
    case kActionScheduleForList:
      static_cast<IPTMeetingAPI*>(this)->GetScheduleForList(Jvt::CStringW());
      break;
    default:  // 0 only brings the window to the front; 4, 5 and unknown codes do nothing
      break;
  }
}

int CKVPTApp::HandleIPCAction(int32_t action, const Jvt::CStringW& params) {
  JVT_LOG(1) << "[CKVPTApp::HandleIPCAction] Action:" << action << " Params:" << LogSafe(params);
  IPCActionReceived(action, params);
  return 0;
}

int CKVPTApp::HandleUrlAction(const Jvt::CStringW& url) {
  JVT_LOG(1) << "[CKVPTApp::HandleUrlAction] Url:" << LogSafe(url);
  return HandleUrlAction(url, 0, nullptr);
}

int CKVPTApp::HandleCommandLine(const Jvt::CStringW& commandLine) {
  JVT_LOG(1) << "[CKVPTApp::HandleCommandLine] cmdLine:" << LogSafe(commandLine);
  // An empty text would make the parser read this process's own command line again and re-run
  // its launch: a replay of nothing does nothing.
  if (commandLine.IsEmpty()) return 0;
  ParseCommandLine(commandLine);
  return 0;
}
