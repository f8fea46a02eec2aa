// Web joins and starts: a browser page, a local program or a URL asks the room to join or start
// a meeting, possibly under the account the page names. The running meeting is only brought to
// the front when the request names it; another meeting makes the user interface ask first.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/accounts/LoginType.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/process/process.h"

namespace {

using Pairs = std::map<Jvt::CStringW, Jvt::CStringW>;

// Lifetime of a token a web page hands over for a switch of account.
constexpr int32_t kWebTokenLifetime = 3600;

int64_t ToInt64(const Jvt::CStringW& text) {
  int64_t value = 0;
  return Jvt::StringToInt64(text.view(), &value) ? value : 0;
}

Jvt::CStringW PairValue(const Pairs& pairs, const wchar_t* key) {
  auto it = pairs.find(Jvt::CStringW(key));
  return it != pairs.end() ? it->second : Jvt::CStringW();
}

// The "qak" of a request: from the extension pairs, else from the URL's own parameters.
Jvt::CStringA RequestQAK(const Pairs& pairs, const KV_webservice::PTJoinParam& param) {
  auto it = pairs.find(Jvt::CStringW(L"qak"));
  if (it != pairs.end()) return Jvt::CStringA(Jvt::WideToUTF8(it->second.view()));
  auto ext = param.extParams.find("qak");
  return ext != param.extParams.end() ? Jvt::CStringA(ext->second) : Jvt::CStringA();
}

// The account a web start or a join of a multi-join process runs under.
std::unique_ptr<Jvt::UserAccountRecord> WebAccount(const KV_webservice::PTJoinParam& param,
                                                   const Jvt::CStringA& accessKey) {
  auto account = std::make_unique<Jvt::UserAccountRecord>();
  account->loginType = LoginTypeFromString(param.snsType);
  account->screenName = param.snsUserName;
  account->snsUserId = param.snsId;
  account->userId = param.snsUserId;
  account->localToken = Jvt::CStringA(Jvt::WideToUTF8(param.snsToken.view()));
  account->accessKey = accessKey;
  return account;
}

}  // namespace

void CKVPTApp::FillLaunchSource(const Pairs& pairs, KV_webservice::IMeetingItem* item,
                                const KV_webservice::PTJoinParam& param) {
  if (item == nullptr) return;
  KV_webservice::MeetingLaunchSource source;
  source.uss = PairValue(pairs, L"uss");
  source.source = Jvt::CStringW(param.int4 != 0 ? L"client" : L"urlscheme");
  item->SetLaunchSource(source);
}

int CKVPTApp::IsRequestForActiveMeeting(const Jvt::CStringW& confNo,
                                        const Jvt::CStringW& panelistKey,
                                        const KV_webservice::PTJoinParam& param) {
  if (confNo.IsEmpty() && param.confId.IsEmpty()) return 1;
  if (m_confInstanceMgr == nullptr) return 0;
  if (!confNo.IsEmpty()) {
    if (static_cast<uint64_t>(ToInt64(confNo)) != m_confInstanceMgr->GetActiveMeetingNumber()) {
      return 0;
    }
  } else {
    Jvt::CStringW active;
    m_confInstanceMgr->GetActiveMeetingID(&active);
    if (param.confId != active) return 0;
  }
  // In a webinar a panelist key asks an attendee to come back as a panelist, and a request
  // without one asks a panelist to come back as an attendee: both need a new join.
  const KV_webservice::IMeetingItem* instance = m_confInstanceMgr->GetActiveInstance();
  if (instance != nullptr && instance->IsWebinar() != 0 &&
      (instance->IsWebinarAttendee() != 0) == !panelistKey.IsEmpty()) {
    return 0;
  }
  return 1;
}

void CKVPTApp::ReceivedWebJoinAction(const KV_webservice::PTJoinParam& param, const Pairs& pairs) {
  const bool inMeeting = GetCallStatus() != 0;
  if (param.confId.IsEmpty() && param.confNo.IsEmpty()) {
    // A join without a meeting starts an instant meeting, unless one runs.
    if (inMeeting) return;
    const int64_t options = ToInt64(param.meetingOptions);
    int32_t reason = 0;
    if (static_cast<IPTMeetingAPI*>(this)->StartMeetingWithArgs(
            &reason, Jvt::CStringW(), 0, Jvt::CStringW(), (options & 8) != 0 ? 1 : 0,
            (options & 16) != 0 ? 1 : 0) == 0) {
      JVT_LOG(3) << "[CKVPTAppModuleClient::ReceivedWebJoinAction] Web join without parameter "
                    "failed, reason: "
                 << reason;
    }
    return;
  }
  if (m_KVWebService == nullptr) return;
  KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
  KV_webservice::IMeetingItem* item =
      meeting != nullptr ? meeting->CreateMeetingItem(nullptr, 0) : nullptr;
  if (item == nullptr) return;
  if (pairs.count(Jvt::CStringW(L"app")) != 0) {
    item->SetAppLaunch({PairValue(pairs, L"app"), PairValue(pairs, L"title"),
                        PairValue(pairs, L"nonce")});
  }
  FillLaunchSource(pairs, item, param);
  if (inMeeting && IsRequestForActiveMeeting(param.confNo, param.panelistKey, param) == 1) {
    ActivateMeetingForWebAction();
    const KV_webservice::MeetingAppLaunch launch = item->GetAppLaunch();
    if (!launch.app.IsEmpty()) {
      // The page's application opens in the running meeting: one with a title through the
      // web-service module on the page's domain, else through the meeting manager.
      KV_webservice::IKVWebServiceLaunch* launcher = m_KVWebService->GetLaunch();
      if (!launch.title.IsEmpty() && launcher != nullptr) {
        m_webJoinText = launch.app;
        launcher->LaunchMeetingApp(launch, PairValue(pairs, L"domain"));
      } else if (m_meetingMgr != nullptr) {
        m_meetingMgr->LaunchAppInMeeting(item, launch, 1);
      }
    }
    meeting->ReleaseMeetingItem(item);
    return;
  }
  item->SetMeetingID(param.confId);
  item->SetMeetingNumber(param.confNo.IsEmpty() ? 0 : ToInt64(param.confNo));
  int64_t option = item->GetMeetingOption();
  // A further meeting process keeps the options the launch gave it.
  if (m_isMultiJoinMeetingProcess == 0) option |= 6;
  item->SetMeetingOption(option);
  item->SetPassword(param.meetingPassword);
  item->SetUserName(param.snsUserName);
  item->SetPanelistKey(param.panelistKey);
  item->SetWebinarToken(param.webinarToken);
  item->SetKeepVoip(param.keepVoip);
  item->SetCurrentBrowser(param.currBrowser);
  if (!param.meetingOptions.IsEmpty()) item->SetMeetingOption2(ToInt64(param.meetingOptions));

  std::unique_ptr<Jvt::UserAccountRecord> account;
  if (!param.snsUserId.IsEmpty() && !param.snsToken.IsEmpty() && !m_multiJoinQAK.IsEmpty()) {
    account = WebAccount(param, m_multiJoinQAK);
  } else {
    JVT_LOG(1) << "[CKVPTApp::ReceivedWebJoinAction] No user info, UID size:"
               << param.snsUserId.GetLength() << " SNS token size:" << param.snsToken.GetLength()
               << " QAK size:" << m_multiJoinQAK.GetLength();
  }
  if (inMeeting) {
    // The user interface asks whether to leave the current meeting; the answer comes back
    // through OnWebActionConfirmed, which owns the item from here on.
    if (m_pKVPTAppSink == nullptr) {
      meeting->ReleaseMeetingItem(item);
      return;
    }
    m_pendingMap[item] = nullptr;
    m_pKVPTAppSink->OnAppEventData(7, 0, item);
    return;
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(15, 0, nullptr);
  int32_t kind = 2;
  if (param.int2 != 0) {
    item->SetMeetingOption(item->GetMeetingOption() | 64);
    kind = 1;
  }
  VideoCallJoinParam join(kind, 0, 0, account.get());
  // The join hands the item over.
  JoinWithItemForWebAction(item, join, nullptr);
}

void CKVPTApp::ReceivedWebStartAction(const KV_webservice::PTJoinParam& param,
                                      const Pairs& pairs) {
  // Tokens are secrets: their lengths only.
  JVT_LOG(1) << "[CKVPTApp::ReceivedWebStartAction] SnsType:" << param.snsType
             << " snsID:" << param.snsId << " token:" << param.snsToken.GetLength()
             << " userID:" << param.snsUserId << " userName:" << param.snsUserName
             << " rtoken:" << param.refreshToken.GetLength() << " confid:" << param.confId
             << " confNo:" << param.confNo << " dostart:" << (param.actionType == 1)
             << " keepVoip:" << param.keepVoip << " currBrowser:" << param.currBrowser;
  if (m_KVWebService == nullptr || CheckCanDoWebStartAction(pairs, param, nullptr) == 0 ||
      !param.HasSnsCredential()) {
    return;
  }
  const bool inMeeting = GetCallStatus() != 0;
  bool busy = false;
  if (inMeeting && m_confInstanceMgr != nullptr) {
    Jvt::CStringW activeId;
    m_confInstanceMgr->GetActiveMeetingID(&activeId);
    const uint64_t activeNumber = m_confInstanceMgr->GetActiveMeetingNumber();
    const bool same = (!param.confId.IsEmpty() && param.confId == activeId) ||
                      (!param.confNo.IsEmpty() &&
                       param.confNo == Jvt::CStringW(std::to_wstring(activeNumber)));
    if (same) {
      const KV_webservice::IMeetingItem* instance = m_confInstanceMgr->GetActiveInstance();
      // A start for the webinar this room attends makes it the host: a new join.
      if (instance == nullptr || instance->IsWebinar() == 0 ||
          instance->IsWebinarAttendee() == 0) {
        ActivateMeetingForWebAction();
        return;
      }
      busy = true;
    } else if (param.confId.IsEmpty() && param.confNo.IsEmpty()) {
      ActivateMeetingForWebAction();
      return;
    } else {
      busy = true;
    }
  }
  int64_t options = 0;
  std::unique_ptr<Jvt::UserAccountRecord> account;
  if (param.actionType == 1) {
    options = ToInt64(param.meetingOptions);
    account = WebAccount(param, RequestQAK(pairs, param));
  }
  if (!param.confId.IsEmpty() || !param.confNo.IsEmpty() || inMeeting) {
    KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
    KV_webservice::IMeetingItem* item =
        meeting != nullptr ? meeting->CreateMeetingItem(nullptr, 0) : nullptr;
    if (item == nullptr) return;
    item->SetMeetingID(param.confId);
    item->SetMeetingNumber(ToInt64(param.confNo));
    item->SetMeetingOption(70);
    item->SetUserName(param.snsUserName);
    item->SetKeepVoip(param.keepVoip);
    item->SetCurrentBrowser(param.currBrowser);
    item->SetMeetingOption2(options);
    FillLaunchSource(pairs, item, param);
    if (!busy) {
      if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(15, 0, nullptr);
      VideoCallJoinParam join(1, 0, 0, account.get());
      int32_t reason = 0;
      // The join hands the item over.
      if (JoinWithItemForWebAction(item, join, &reason) == 0) {
        JVT_LOG(3) << "[CKVPTApp::ReceivedWebStartAction] Failed to launch app to join meeting, "
                      "reason:"
                   << reason;
      }
      return;
    }
    if (m_pKVPTAppSink == nullptr) {
      meeting->ReleaseMeetingItem(item);
      return;
    }
    // The pending map owns the record until the user's answer.
    m_pendingMap[item] = account.release();
    m_pKVPTAppSink->OnAppEventData(7, 0, item);
    return;
  }
  // Nothing named and no meeting: an instant meeting under the page's account.
  StartWebInstantMeeting((options & 16) != 0 ? 6 : 3, account.get());
}

void CKVPTApp::StartWebInstantMeeting(int32_t meetingKind, Jvt::UserAccountRecord* account) {
  StartGroupVideoCallFromWeb({}, {}, Jvt::CStringW(), meetingKind, account);
}

void CKVPTApp::ReceivedWebSwitchAccountAction(const KV_webservice::PTJoinParam& param,
                                              const Pairs& pairs) {
  if (CheckCanDoWebStartAction(pairs, param, nullptr) == 0) return;
  Jvt::CStringW text;
  if (SwitchAccount(param, &text, pairs) == 0 && m_pKVPTAppSink != nullptr &&
      GetCallStatus() == 0) {
    m_pKVPTAppSink->OnAppEvent(38, 0);
  }
}

int CKVPTApp::SwitchAccount(const KV_webservice::PTJoinParam& param, Jvt::CStringW* text,
                            const Pairs& pairs) {
  Jvt::UserAccountRecord old;
  if (m_accountMgr != nullptr) m_accountMgr->AccountStore_ReadActiveAccount(&old);
  JVT_LOG(1) << "[CKVPTApp::SwitchAccount] SnsType:" << param.snsType << " SnsID:" << param.snsId
             << " token:" << param.snsToken.GetLength() << " userID:" << param.snsUserId
             << " userName:" << param.snsUserName << " m_accountAuthState" << m_loginState
             << " OLD data: SnsType:" << old.loginType << " userD:" << old.userId
             << " Email:" << old.email;
  if (!param.HasSnsCredential()) return 0;
  if (IsOrvaWebServiceLogin() != 0 && m_accountMgr != nullptr &&
      m_accountMgr->GetUserID() == param.snsUserId) {
    JVT_LOG(1) << "[CKVPTApp::SwitchAccount] already signed in, OLD data: SnsType:"
               << old.loginType << " userD:" << old.userId;
    return 0;
  }
  if (m_dataHelper == nullptr || m_accountMgr == nullptr) return 0;
  Jvt::UserAccountRecord record;
  record.loginType = LoginTypeFromString(param.snsType);
  record.screenName = param.snsUserName;
  record.snsUserId = param.snsId;
  if (record.loginType == 102) {
    JVT_LOG(3) << "[CKVPTApp::SwitchAccount] Unknown snstype:" << param.snsType;
    return 0;
  }
  // The sign-in variants below read the active saved account: the record becomes it.
  SetPTLoginType(record.loginType);
  const Jvt::CStringW outText = text != nullptr ? *text : Jvt::CStringW();
  const Jvt::CStringA token(Jvt::WideToUTF8(param.snsToken.view()));
  if (param.snsType == L"0") {
    record.facebookToken = param.snsToken;
    record.tokenCreateTime = Jvt::Time::Now();
    record.tokenExpiresIn = kWebTokenLifetime;
    Jvt::QMGetVCardFileName(0, param.snsId.GetString(), 0, &record.vcardPath);
    m_accountMgr->AccountStore_SaveAndActivate(record);
    LoginFacebookWithLocalToken(0, 0);
    if (!param.snsToken.IsEmpty()) m_launchMode = 1;
  } else if (param.snsType == L"1" || param.snsType == L"2") {
    record.googleAccessToken = param.snsToken;
    record.tokenCreateTime = Jvt::Time::Now();
    record.tokenExpiresIn = kWebTokenLifetime;
    Jvt::UserAccountRecord saved;
    if (m_accountMgr->AccountStore_ReadFirstAccountOfType(&saved, 2) == 1 &&
        saved.snsUserId == param.snsId) {
      record.googleRefreshToken = saved.googleRefreshToken;
      record.localToken = saved.localToken;
      record.profile = saved.profile;
    }
    m_accountMgr->AccountStore_SaveAndActivate(record);
    const int result = LoginGoogleWithLocalToken(1, 0);
    if (m_pKVPTAppSink == nullptr || result != 0) {
      m_launchMode = 1;
    } else {
      m_pKVPTAppSink->OnAppEvent(7, 0);
      m_pKVPTAppSink->OnAppEvent(12, 0);
    }
  } else if (param.snsType == L"100") {
    record.localToken = token;
    record.email = outText;
    m_accountMgr->AccountStore_SaveAndActivate(record);
    m_launchMode = LoginOrvaWithLocalToken();
  } else if (param.snsType == L"101") {
    record.ssoToken = param.snsToken;
    m_accountMgr->AccountStore_SaveAndActivate(record);
    m_launchMode = LoginSSOWithLocalToken();
  } else {
    record.localToken = token;
    record.email = outText;
    m_accountMgr->AccountStore_SaveAndActivate(record);
  }
  record.userId = param.snsUserId;
  // Keep what the sign-in already stored in the saved account; add the user id.
  Jvt::UserAccountRecord active;
  if (m_accountMgr->AccountStore_ReadActiveAccount(&active) == 1 &&
      active.loginType == record.loginType) {
    active.userId = param.snsUserId;
    m_accountMgr->AccountStore_SaveAccount(active);
  } else {
    m_accountMgr->AccountStore_SaveAccount(record);
  }
  if (m_confInstanceMgr != nullptr) {
    const Jvt::CStringA qak = RequestQAK(pairs, param);
    m_confInstanceMgr->OnAccountInfoUpdated(Jvt::UTF8ToWide(qak.view()), 0, 0, 2, 0, 0, 0,
                                            Jvt::CStringW());
  }
  return 1;
}

int CKVPTApp::IsOtherMeetingAction(const KV_webservice::PTJoinParam& record) {
  return GetCallStatus() != 0 &&
                 IsRequestForActiveMeeting(record.confNo, record.panelistKey, record) == 0
             ? 1
             : 0;
}

int CKVPTApp::LaunchProcessForAction(const Jvt::CStringW& url) {
  // The command line keeps only what is no secret; the action's URL (tokens, passwords) and
  // the access key go through the child's inherited pipe.
  std::vector<Jvt::CStringW> args{
      Jvt::CStringW(L"--mpid=" + std::to_wstring(plat::process::current_pid())),
      Jvt::CStringW(L"--MultiJoinMeeting=true")};
  Jvt::SecretItems secrets{{"url", std::string(Jvt::WideToUTF8(url.view()).view())}};
  int64_t expires = 0;
  const Jvt::CStringA qak = GetQAK(&expires);
  if (!qak.IsEmpty()) secrets.emplace_back("qak", std::string(qak.view()));
  JVT_LOG(1) << "[CKVPTApp::LaunchProcessForAction] Launch new orva application to process "
                "action:"
             << LogSafe(url);
  const int32_t pid = Jvt::StartRoomProcessWithSecrets(args, secrets);
  // The further process logs through a channel of its own (kind 4).
  if (pid != 0) Jvt::OpenLogChannelForProcess(pid, 4);
  return pid;
}
