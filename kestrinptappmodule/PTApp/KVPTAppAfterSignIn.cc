// After a successful sign-in: the result's take-over (account state, the saved password traded
// for the service's token, security mode, avatar, crash-report properties), the module's move
// into a signed-in client, the service end points, the data helper's reset and the small
// operations that keep avatar, screen name and the meetings' account copy in step.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "platform/text/text.h"

namespace {

constexpr wchar_t kSection[] = L"OrvaChat";

template <typename T>
void DeleteAndNull(T*& p) {
  delete p;
  p = nullptr;
}

Jvt::CStringW JoinWithSemicolons(const std::vector<Jvt::CStringW>& list) {
  std::wstring out;
  for (const Jvt::CStringW& item : list) {
    out += item.view();
    out += L';';
  }
  return Jvt::CStringW(out);
}

bool FileMissingOrEmpty(const Jvt::CStringW& path) {
  if (path.IsEmpty()) return true;
  std::error_code ec;
  const auto size = std::filesystem::file_size(
      std::filesystem::path(plat::text::wide_to_utf8(path.view())), ec);
  return ec || size == 0;
}

}  // namespace

// ---- the sign-in result ----

void CKVPTApp::CopyCurrentUserInfo(const KV_webservice::SignInResult& result) {
  if (m_KVWebService == nullptr) return;
  m_reloginCount = 0;
  const KV_webservice::ISignedInAccount* account = result.account;
  if (m_dataHelper == nullptr || account == nullptr) return;

  m_currentUserInfo.first = result.userText1;
  m_currentUserInfo.second = result.userText2;
  int pictureChanged = 0;
  if (m_accountMgr != nullptr) {
    if (result.profile != nullptr) pictureChanged = m_accountMgr->TakeOverLoginResult(*result.profile);
    // The password typed at the first sign-in is only kept until the service issues its own
    // token: from then on the saved account signs in by token and holds no password.
    Jvt::UserAccountRecord saved;
    if (m_accountMgr->AccountStore_ReadActiveAccount(&saved) == 1 && saved.loginType == 100 &&
        !saved.password.IsEmpty() && !result.signInToken.IsEmpty()) {
      saved.localToken = result.signInToken;
      saved.password.Empty();
      m_accountMgr->AccountStore_SaveAccount(saved);
      JVT_LOG(1) << "[CKVPTApp::CopyCurrentUserInfo] saved password replaced by a token of size "
                 << result.signInToken.GetLength();
    }
    int32_t fetch = 0;
    m_accountMgr->SetBackgroundPictureURL(&fetch, result.backgroundPictureURL);
    if (fetch == 1) {
      // The background picture's download comes with the download results.
      JVT_LOG(1) << "[CKVPTApp::CopyCurrentUserInfo] background picture changed";
    }
  }
  if (pictureChanged) SetMyAvatarPath(Jvt::CStringW());

  // The account's web options: what the messenger's policy and option queries answer from.
  m_webPolicyWord = account->GetWebPolicies();
  m_webOptionsLoaded = 1;
  if (m_accountMgr != nullptr) m_accountMgr->TakeOverSignedInAccount(*account);
  JVT_LOG(1) << "[CKVPTApp::CopyCurrentUserInfo] web options loaded, policies:" << m_webPolicyWord;

  const bool security = KV_webservice::IsSecurityModeAccount(account->GetAccountOptions());
  Jvt::BAASecurity_SetEnabled(security);

  const Jvt::CStringW picture = account->GetPictureURL();
  JVT_LOG(1) << "[CKVPTApp::CopyCurrentUserInfo] Begin : URL =" << LogSafe(picture);
  const int type = account->GetAccountType();
  if (type != 99 && type != 102) {
    if (!picture.IsEmpty()) {
      Jvt::CStringW vcard;
      Jvt::QMGetVCardFileName(type, account->GetUserId().GetString(), 0, &vcard);
      KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
      if ((pictureChanged || FileMissingOrEmpty(vcard)) && main != nullptr) {
        main->DownloadFile(picture, vcard, &m_requestMyPictureID);
      } else {
        SetMyAvatarPath(vcard);
      }
    } else if (pictureChanged) {
      SetMyAvatarPath(Jvt::CStringW());
    }
  }

  if (security) {
    CrashReport_AddProperty(L"mac_addr", L"XXX", 0);
    CrashReport_AddProperty(L"E-Mail", L"XXX", 1);
    CrashReport_AddProperty(L"USER", L"XXX", 1);
    CrashReport_AddProperty(L"Client ID", L"XXX", 1);
  } else {
    const Jvt::CStringW email = account->GetEmail();
    if (!email.IsEmpty()) CrashReport_AddProperty(L"E-Mail", email.GetString(), 1);
    const Jvt::CStringW userId = account->GetUserId();
    if (!userId.IsEmpty()) {
      const std::wstring user = L"user type:" + std::to_wstring(account->GetUserType()) +
                                L" acc type:" + std::to_wstring(account->GetAccountKind()) +
                                L" user id:" + std::wstring(userId.view());
      CrashReport_AddProperty(L"USER", user.c_str(), 1);
    }
  }
}

// ---- the signed-in client ----

void CKVPTApp::HandMessengerLoginInfo(const ns_orva_messager::MessengerLoginInfo& info) {
  if (m_messenger == nullptr) return;
  m_messenger->InitWithLoginInfo(info);
  m_messenger->UpdateOptionBitState();
  m_messenger->PrepareAfterWebLogin();
}

void CKVPTApp::CopyMessengerSettings(const KV_webservice::MessengerSignInSettings& settings) {
  if (m_messenger == nullptr) return;
  ns_orva_messager::SignInOptionRecord_s options;
  options.settingsPresent = settings.settingsPresent;
  options.optionWordPresent = settings.optionWordPresent;
  options.optionWord = settings.optionWord;
  options.subRecord = settings.subRecord;
  options.numberTextPresent = settings.numberTextPresent;
  options.numberText = settings.numberText;
  m_messenger->SetSignInOptions(options);
  // The lifetimes are the account's; the short-lifetime accounts stay the messenger's own.
  ns_orva_messager::E2ESettings_s e2e = m_messenger->GetE2ESettings();
  e2e.present = settings.e2ePresent;
  e2e.certLifetime = settings.certLifetime;
  e2e.sessionKeyLifetime = settings.sessionKeyLifetime;
  m_messenger->SetE2ESettings(e2e);
}

void CKVPTApp::SignMessengerOn(int manual) {
  if (m_messenger == nullptr) return;
  int32_t flag = 0;
  m_messenger->StartSignOn(manual, &flag);
}

void CKVPTApp::SignMessengerOut() {
  if (m_messenger != nullptr) m_messenger->SignOff();
}

void CKVPTApp::NotifyWebLoginOK(const KV_webservice::ISignedInAccount* account) {
  if (account == nullptr) {
    if (m_confInstanceMgr != nullptr) {
      m_confInstanceMgr->OnAccountInfoUpdated(Jvt::CStringW(), 0, 0, 1, 0, 0, 0,
                                              Jvt::CStringW());
    }
    return;
  }
  const bool metrics = MM_GetAccountOptionBit61() == 1;
  JVT_LOG(1) << (metrics ? "[CKVPTApp::NotifyWebLoginOK] IM Metrics Option Enabled"
                         : "[CKVPTApp::NotifyWebLoginOK] IM Metrics Option Disabled");
  wchar_t zone[128] = {};
  Jvt::CTime::GetTimeZoneText(zone, sizeof zone / sizeof zone[0]);
  JVT_LOG(1) << "Current Time Zone:" << zone;
  if (m_metricsCache == nullptr && metrics) {
    m_metricsCache = m_factory->CreateMetricsCacheBroker();
    // The messenger binds it to its data object and web-service interface when it signs in.
    if (m_metricsCache != nullptr && m_confInstanceMgr != nullptr) {
      m_confInstanceMgr->SetMetricsBroker(m_metricsCache);
    }
  }

  // Nothing of the previous user survives in the per-user managers. The messenger's sync hub
  // keeps a plain pointer to the sticker sync service: it lets go of it first.
  if (m_privateStickerMgr != nullptr && m_messenger != nullptr) {
    if (void* service = m_privateStickerMgr->GetSyncService()) {
      m_messenger->UnregisterSyncableService(static_cast<ns_orva_syncer::SyncableService*>(service));
    }
  }
  DeleteAndNull(m_privateStickerMgr);
  UnregisterCallHistorySync();
  DeleteAndNull(m_callHistoryMgr);
  DeleteAndNull(m_notificationSettingMgr);
  if (m_linkCrawler != nullptr) m_linkCrawler->Stop();
  DeleteAndNull(m_linkCrawler);
  if (m_syncGroupMember != nullptr) m_syncGroupMember->Reset();
  if (m_privateStickerMgr == nullptr) m_privateStickerMgr = m_factory->CreatePrivateStickerMgr();
  if (m_callHistoryMgr == nullptr) m_callHistoryMgr = m_factory->CreateCallHistoryMgr();
  // The history lives in the messenger database, which the messenger opens for this user.
  if (m_callHistoryMgr != nullptr) m_callHistoryMgr->BindDatabase(Jvt::msgdb::instance());
  if (m_notificationSettingMgr == nullptr) {
    m_notificationSettingMgr = m_factory->CreateNotificationSettingMgr();
    if (m_notificationSettingMgr != nullptr && m_notificationSettingListener != nullptr) {
      m_notificationSettingMgr->AddListener(m_notificationSettingListener);
    }
  }
  if (m_linkCrawler == nullptr) m_linkCrawler = m_factory->CreateLinkCrawler();

  SetLoginStateWebLoginOK();

  Jvt::CStringW phone;
  if (m_abContactsHelper != nullptr) phone = m_abContactsHelper->GetBindPhoneNumber();
  Jvt::CStringW oldJid = account->GetOldJID();
  const Jvt::CStringW jid = account->GetJID();
  JVT_LOG(1) << "[CKVPTApp::NotifyWebLoginOK] PhoneNo at local DB:" << phone
             << " JID for 2.5:" << oldJid << " My new JID:" << jid;
  if (m_abContactsHelper != nullptr) {
    m_abContactsHelper->SetBindPhoneInfor(account->GetBoundPhoneNumber(),
                                          account->GetPhoneBindingText(1), 1);
  }
  // Only a JID that moved from the earlier protocol's keeps the phone number and old JID for
  // the messenger, which carries the user's data over.
  if (jid.IsEmpty() || oldJid.IsEmpty() || jid == oldJid) {
    phone.Empty();
    oldJid.Empty();
  }
  const Jvt::CStringW xmppToken = account->GetXmppToken();
  if (m_accountMgr != nullptr) m_accountMgr->SetMyJID(jid, xmppToken);

  ns_orva_messager::MessengerLoginInfo info;
  info.myJid = jid;
  info.text2 = phone;
  info.text3 = oldJid;
  info.value = 1;
  info.e2eValue = account->GetValue66();
  info.further = account->GetMessengerRecord();
  // The account's messenger record names this sign-in (the end-to-end context's random id):
  // an account that carries one has its messages end-to-end encrypted on this device.
  info.text4 = Jvt::UTF8ToWide(std::string(info.further.begin(), info.further.end()));
  info.myGroups = account->GetUserGroups();
  CopyMessengerSettings(account->GetMessengerSettings());
  HandMessengerLoginInfo(info);

  Jvt::CStringW marketplace;
  if (const int answer = GetMarketplaceURL(&marketplace); answer != 0) {
    JVT_LOG(0) << "[CKVPTApp::NotifyWebLoginOK]  bRet:" << answer
               << "    marketplaceURL:" << AddressWithoutQuery(marketplace);
  }

  AttachCompanionsAfterLogin(account);

  if (m_qpnsMgr != nullptr) m_qpnsMgr->Attach(static_cast<ns_qpns::IQpnsHelper*>(this));
  if (Jvt::IOrvaClientData* data = Jvt::GetOrvaClientData()) {
    data->LoadUserData();
    data->SetUserDataSynced(0);
  }
  NotifyConfAccountInfoUpdated(0);

  if (!jid.IsEmpty() && !xmppToken.IsEmpty()) SignMessengerOn(m_isManualLogin);
  m_isManualLogin = 0;
  SignSocialChatOn();

  if (m_meetingMgr != nullptr) {
    m_meetingMgr->ListMeetingUpcoming(1);
    m_meetingMgr->ListCMR();
    m_meetingMgr->RefreshMeetingLists();
    m_meetingMgr->Slot76();
  }
  // The manager reads the account from the account manager whenever it needs it: a meeting
  // handed back until this sign-in is what it takes up now.
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->CheckReloginAndRejoin();
  if (m_notificationMgr != nullptr) m_notificationMgr->NotifyWebLoginSuccess();

  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    Jvt::CStringW area = account->GetDialInAreaCode();
    if (area.CompareNoCase(L"US") == 0) area.Empty();
    props->SetStringValue(L"com.conf.selectedcallin.areacode", area, kSection, 0);
    const KV_webservice::DialInCountryInfo dial = account->GetDialInCountries();
    if (!dial.hash.IsEmpty()) {
      const Jvt::CStringW selected = JoinWithSemicolons(dial.selectedCountries);
      const Jvt::CStringW all = JoinWithSemicolons(dial.allCountries);
      props->SetStringValue(L"com.conf.availabledailincountry.hash", dial.hash, kSection, 0);
      props->SetBoolValue(L"com.conf.availabledailincountry.includetollfree",
                          dial.includeTollFree, kSection);
      props->SetBoolValue(L"com.conf.availabledailincountry.enableshowincludetollfree",
                          dial.enableShowIncludeTollFree, kSection);
      props->SetStringValue(L"com.conf.availabledailincountry.selectedcountries", selected,
                            kSection, 0);
      props->SetStringValue(L"com.conf.availabledailincountry.allcountries", all, kSection, 0);
      JVT_LOG(1) << "[CKVPTApp::NotifyWebLoginOK] save availableDialinCountry hash:" << dial.hash
                 << " includeTollfree:" << dial.includeTollFree
                 << " selectedCountries:" << selected << " allCountries:" << all
                 << " to local DB.";
    }
  }

  UpdateMeetingMgrAfterLogin();

  if (m_roomEventLogsMgr != nullptr) {
    m_roomEventLogsMgr->SetAccountManager(m_accountMgr);
    m_roomEventLogsMgr->Clear();
  }
  if (m_autoUpdateMgr != nullptr) {
    // The next update check comes soon after a sign-in.
    if (const int64_t last = m_autoUpdateMgr->GetLastCheckTime(); last != 0) {
      m_autoUpdateMgr->SetLastCheckTime(last - 100'000'000);
    }
    m_autoUpdateMgr->SetCheckIntervalInMinutes(m_autoUpdateMgr->GetCheckIntervalInMinutes());
  }
  if (!m_pendingPBXNumber.IsEmpty()) {
    if (IsSipCallEnabled() != 0) {
      if (ns_phone::CSipCallServiceMgr* sip = GetSipCallServiceMgr()) {
        sip->HandleUrlActionForPBX(m_pendingPBXNumber, m_pendingPBXKind);
      }
    } else if (m_pKVPTAppSink != nullptr) {
      m_pKVPTAppSink->OnAppEventData(27, 0, nullptr);
    }
    m_pendingPBXNumber.Empty();
    m_pendingPBXKind = 0;
  }
  // The pre-scheduled meetings belonged to whoever was signed in before.
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->ClearPreScheduledPool();
}

void CKVPTApp::UpdateMeetingMgrAfterLogin() {
  if (m_meetingMgr == nullptr) return;
  // The meeting processes' state object is the account manager (the conference sink's 41).
  if (m_accountMgr == nullptr) return;
  if (m_accountMgr->IsOutlookExchangeCalendarIntegration() != 0) {
    m_meetingMgr->ListOutlookCalendarEvents();
  } else if (m_accountMgr->IsGoogleCalendarIntegration() != 0) {
    m_meetingMgr->ListGoogleCalendarEvents();
  }
}

void CKVPTApp::NotifyEndPointUpdated(const EndPointsRecord& record) {
  m_endPoints = record;
  const auto& v = record.values;
  JVT_LOG(1) << "[CKVPTApp::NotifyEndPointUpdated] XMPP:" << v[0] << " NOS_SSL:" << v[2]
             << " NOS:" << v[1] << " FILE:" << v[3] << " Xmpp Desktop:" << v[4]
             << " Xmpp Mobile:" << v[5] << " Room Alert:" << v[7] << " ExpressFile:" << v[8]
             << " Async:" << v[9];
  if (m_notificationMgr != nullptr) m_notificationMgr->SetServer(GetGatewayHost());
  Jvt::CStringW domain = v[10];
  if (!domain.IsEmpty() && m_confInstanceMgr != nullptr) {
    if (domain.Find(L"https://") < 0) domain = Jvt::CStringW(L"https://" + std::wstring(domain.view()));
    m_confInstanceMgr->SwitchWebDomain(domain);
  }
}

int CKVPTApp::LoginXmppServer() {
  JVT_LOG(1) << "[CKVPTApp::LoginXmppServer] : " << m_multiJoinQAK.GetLength();
  SetPTLoginType(0);
  return 1;
}

void CKVPTApp::ResetDataHelper(int reason) {
  JVT_LOG(1) << "[CKVPTApp::ResetDataHelper] reason: " << reason;
  Jvt::CStringW domains;
  // The new helper takes the old one's place among the idle handlers (none before start-up).
  bool registered = m_started;
  if (m_dataHelper != nullptr) {
    domains = m_dataHelper->GetRestrictedDomainText();
    registered = std::find(m_idleHandlers.begin(), m_idleHandlers.end(),
                           static_cast<Jvt::IKVIdleHandler*>(m_dataHelper)) != m_idleHandlers.end();
    RemoveIdle(m_dataHelper);
    DeleteAndNull(m_dataHelper);
  }
  m_dataHelper = m_factory->CreateDataHelper();
  if (m_dataHelper != nullptr) {
    if (registered) AddIdle(m_dataHelper);
    m_dataHelper->SetRestrictedLoginDomain(domains);
  }
  if (m_accountMgr == nullptr) return;
  if (reason == 1) {
    m_accountMgr->SignOutActiveAccount();
  } else if (reason == 0) {
    m_accountMgr->SetRoomPresenceValue(Jvt::CStringW(), m_currentLoginType);
  }
}

Jvt::CStringA CKVPTApp::GetQAK(int64_t* expiresAt) {
  if (expiresAt != nullptr) *expiresAt = 0;
  Jvt::CStringA key;
  KV_webservice::IKVWebServiceMain* main =
      m_KVWebService != nullptr ? m_KVWebService->GetMain() : nullptr;
  if (main == nullptr || main->GetMeetingCredential(&key, expiresAt) != 1) return {};
  return key;
}

void CKVPTApp::NotifyConfAccountInfoUpdated(int reason) {
  if (m_confInstanceMgr == nullptr) return;
  int64_t expires = 0;
  const Jvt::CStringA qak = GetQAK(&expires);
  uint64_t options = 0, option2 = 0;
  Jvt::CStringW profile;
  if (m_accountMgr != nullptr) {
    options = m_accountMgr->GetUserOption();
    option2 = m_accountMgr->GetOption2();
    Jvt::CStringA b64;
    m_accountMgr->GetUserProfileB64(&b64);
    profile = Jvt::UTF8ToWide(b64.view());
  }
  m_confInstanceMgr->OnAccountInfoUpdated(Jvt::UTF8ToWide(qak.GetString()), expires, 0, reason,
                                          options, option2, IsMessengerReady_26(), profile);
}

void CKVPTApp::SignSocialChatOn() {
  const int loginType = GetPTLoginType();
  if ((loginType != 0 && loginType != 2) || m_xmppMgr == nullptr || m_accountMgr == nullptr) return;
  Jvt::UserAccountRecord account;
  if (m_accountMgr->AccountStore_ReadActiveAccount(&account) != 1) return;
  // A Facebook account chats under its chat JID, a Google account under its e-mail; each with
  // the access token of its sign-in.
  const Jvt::CStringW jid = loginType == 0 ? account.facebookId : account.profile.snsEmail;
  const Jvt::CStringW token = loginType == 0 ? account.facebookToken : account.googleAccessToken;
  if (!m_xmppMgr->SignOnIM(loginType, jid, token)) {
    JVT_LOG(2) << "[CKVPTApp::SignSocialChatOn] the social chat did not start, login type:" << loginType;
  }
}

void CKVPTApp::OnIMSignedOffByServer() {
  JVT_LOG(1) << "[CKVPTApp::OnIMSignedOffByServer]";
  if (m_dataHelper == nullptr) return;
  if (GetPTLoginType() == 0 && m_accountMgr != nullptr) {
    Jvt::UserAccountRecord account;
    if (m_accountMgr->AccountStore_ReadActiveAccount(&account) == 1) {
      account.profile.flag = 0;
      m_accountMgr->AccountStore_SaveAccount(account);
    }
  }
  ResetDataHelper(2);
}

void CKVPTApp::SetMyAvatarPath(const Jvt::CStringW& path) {
  if (m_accountMgr != nullptr) {
    Jvt::UserAccountRecord account;
    if (m_accountMgr->AccountStore_ReadActiveAccount(&account) == 1) {
      account.vcardPath = path;
      m_accountMgr->AccountStore_SaveAccount(account);
    }
  }
  if (m_dataHelper != nullptr) m_dataHelper->SetMyAvatarPath(path);
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(12, 0);
}

void CKVPTApp::SetMyScreenName(const Jvt::CStringW& name) {
  if (name.IsEmpty()) return;
  if (m_accountMgr != nullptr) {
    Jvt::UserAccountRecord account;
    if (m_accountMgr->AccountStore_ReadActiveAccount(&account) == 1) {
      account.screenName = name;
      m_accountMgr->AccountStore_SaveAccount(account);
    }
  }
  if (m_dataHelper != nullptr) m_dataHelper->SetMyScreenName(name);
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(9, 0);
}
