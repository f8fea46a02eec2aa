// The active saved account in the host's account store: read and changed on demand, never
// kept in the manager. Every operation checks for the store and for an active account first.
#include <fstream>

#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace {

const wchar_t kLarge[] = L"?type=large";

Jvt::CStringW Key(const Jvt::UserAccountRecord& r) {
  Jvt::CStringW key;
  r.GetSNSID(&key);
  return key;
}

// The account the device-user updates change: the data level's first, else the active one.
bool ReadDeviceUser(Jvt::IOrvaAccountManager* store, Jvt::UserAccountRecord* out) {
  if (store == nullptr) return false;
  if (store->ReadActiveAccountFromData(out) != 0) return true;
  return store->ReadActiveAccount(out) != 0;
}

}  // namespace

int32_t COrvaAccountManager::AccountStore_ReadActiveAccount(Jvt::UserAccountRecord* out) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr || out == nullptr) return 0;
  return store->ReadActiveAccount(out) != 0 ? 1 : 0;
}

int32_t COrvaAccountManager::AccountStore_SaveAccount(const Jvt::UserAccountRecord& record) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr) return 0;
  return store->SaveAccount(record, 1) ? 1 : 0;
}

int32_t COrvaAccountManager::AccountStore_SetActiveLoginType(int32_t loginType) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr) return 0;
  return store->SetActiveAccount(loginType, L"") ? 1 : 0;
}

int32_t COrvaAccountManager::AccountStore_SaveAndActivate(const Jvt::UserAccountRecord& record) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr) return 0;
  const Jvt::CStringW key = Key(record);
  if (!store->SaveAccount(record, 1)) return 0;
  return store->SetActiveAccount(record.loginType, key.GetString()) ? 1 : 0;
}

int32_t COrvaAccountManager::AccountStore_ReadFirstAccountOfType(Jvt::UserAccountRecord* out,
                                                                 int32_t loginType) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr || out == nullptr) return 0;
  std::vector<Jvt::UserAccountRecord> list;
  if (!store->ListAccounts(loginType, &list) || list.empty()) return 0;
  *out = list.front();
  return 1;
}

void COrvaAccountManager::AccountStore_RemoveAccountsOfType(int32_t loginType) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr) return;
  std::vector<Jvt::UserAccountRecord> list;
  if (!store->ListAccounts(loginType, &list)) return;
  for (size_t i = 0; i < list.size(); ++i) store->RemoveAccount(loginType, L"");
}

int32_t COrvaAccountManager::AccountStore_GetActiveLoginType() {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr) return Jvt::SNS_NONE;
  Jvt::UserAccountRecord r;
  store->ReadActiveAccount(&r);
  return r.loginType;
}

void COrvaAccountManager::RemoveGoogleAccount() {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord r;
  if (store == nullptr || store->ReadActiveAccount(&r) == 0 || r.loginType != Jvt::SNS_GOOGLE) {
    return;
  }
  store->RemoveAccount(Jvt::SNS_GOOGLE, Key(r).GetString());
}

int32_t COrvaAccountManager::IsOrvaWebServiceLogin() {
  Jvt::UserAccountRecord r;
  if (AccountStore_ReadActiveAccount(&r) == 0) {
    JVT_LOG(2) << "[COrvaAccountManager::IsOrvaWebServiceLogin] Failed to get active account";
    return 0;
  }
  return r.loginType != Jvt::SNS_LOCAL && !r.userId.IsEmpty() ? 1 : 0;
}

int32_t COrvaAccountManager::UpdateUserToken(const Jvt::CStringW& token) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr) return 0;
  Jvt::UserAccountRecord r;
  if (store->ReadActiveAccount(&r) == 0) {
    JVT_LOG(3) << "[COrvaAccountManager::UpdateUserToken] Please call this after login.";
    return 0;
  }
  int32_t answer = 0;
  if (r.loginType == Jvt::SNS_LOCAL || r.loginType == Jvt::SNS_ORVA) {
    r.localToken = Jvt::WideToUTF8(token.view());
    answer = 1;
  } else if (r.loginType == Jvt::SNS_SSO) {
    r.ssoToken = token;
    answer = 1;
  } else {
    JVT_LOG(1) << "[COrvaAccountManager::UpdateUserToken] snsType:" << r.loginType
               << ", orvaRtk: size: " << r.localToken.GetLength();
  }
  store->SaveAccount(r, 1);
  JVT_LOG(1) << "[COrvaAccountManager::UpdateUserToken] Success:" << answer
             << " For login type:" << r.loginType
             << " new refresh token size:" << token.GetLength();
  return answer;
}

void COrvaAccountManager::UpdateDeviceUserPicLocalPath(const Jvt::CStringW& path) {
  JVT_LOG(1) << "[COrvaAccountManager::UpdateDeviceUserPicLocalPath] downloaded file path is:"
             << path;
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord r;
  if (!ReadDeviceUser(store, &r)) {
    JVT_LOG(3) << "[COrvaAccountManager::UpdateDeviceUserPicLocalPath] Failed to find active user "
                  "profile from data level";
    return;
  }
  r.vcardPath = path;
  store->SaveAccount(r, 1);
}

void COrvaAccountManager::UpdateDeviceUserPicUrl(ITQNPTUserProfile* profile,
                                                 const Jvt::CStringW& url,
                                                 const Jvt::CStringW& uploadedFile) {
  JVT_LOG(1) << "[COrvaAccountManager::UpdateDeviceUserPicUrl] Pic URL:" << url
             << " Uploaded file:" << uploadedFile;
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord r;
  if (!ReadDeviceUser(store, &r)) {
    JVT_LOG(3) << "[COrvaAccountManager::UpdateDeviceUserPicUrl] Failed to find active user "
                  "profile from data level";
    return;
  }
  const Jvt::CStringW current = profile != nullptr ? profile->GetLocalPicturePath() : Jvt::CStringW();
  if (!uploadedFile.IsEmpty() && !current.IsEmpty() && !(uploadedFile == current)) {
    // The uploaded file becomes the local picture (overwritten; a failed copy keeps the old).
    std::ifstream in(plat::text::wide_to_utf8(uploadedFile.view()), std::ios::binary);
    std::ofstream out(plat::text::wide_to_utf8(current.view()), std::ios::binary | std::ios::trunc);
    if (in && out) out << in.rdbuf();
  }
  r.smallPictureUrl = url;
  r.bigPictureUrl = url.IsEmpty() ? url : url + kLarge;
  r.vcardPath = uploadedFile;
  store->SaveAccount(r, 1);
}

void COrvaAccountManager::UpdateDeviceUserName(const Jvt::CStringW& lastName,
                                               const Jvt::CStringW& firstName) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord r;
  if (!ReadDeviceUser(store, &r)) {
    JVT_LOG(3) << "[COrvaAccountManager::UpdateDeviceUserName] Failed to find active user profile "
                  "from data level";
    return;
  }
  r.firstName = firstName;
  r.lastName = lastName;
  store->SaveAccount(r, 1);
}

void COrvaAccountManager::UpdateUserColRegion(const Jvt::CStringW& region) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord r;
  if (store == nullptr || store->ReadActiveAccount(&r) == 0) {
    JVT_LOG(2) << "[COrvaAccountManager::UpdateUserColRegion] Failed to get active account";
    return;
  }
  r.coRegion = region;
  store->SaveAccount(r, 0);
}

int32_t COrvaAccountManager::SetAccountName(const Jvt::CStringW& name) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord r;
  if (store == nullptr || store->ReadActiveAccount(&r) == 0) return 0;
  r.screenName = name;
  return store->SaveAccount(r, 1) ? 1 : 0;
}

int32_t COrvaAccountManager::SetAccountLocalPicPath(const Jvt::CStringW& path) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord r;
  if (store == nullptr || store->ReadActiveAccount(&r) == 0) return 0;
  r.vcardPath = path;
  return store->SaveAccount(r, 1) ? 1 : 0;
}

int32_t COrvaAccountManager::GetAccountFurtherTexts(Jvt::CStringW* first, Jvt::CStringW* second) {
  Jvt::UserAccountRecord r;
  if (AccountStore_ReadActiveAccount(&r) == 0) return 0;
  if (first != nullptr) *first = r.mailBody;
  if (second != nullptr) *second = r.mailSubject;
  return 1;
}

int32_t COrvaAccountManager::ApplyPictureUrl(Jvt::UserAccountRecord* r, const Jvt::CStringW& url) {
  const Jvt::CStringW old = r->loginType == Jvt::SNS_FACEBOOK ? r->bigPictureUrl : r->smallPictureUrl;
  r->bigPictureUrl = url;
  if (r->loginType == Jvt::SNS_FACEBOOK) {
    Jvt::CStringW small = url;
    small.Replace(kLarge, L"");
    r->smallPictureUrl = small;
  } else if (r->loginType == Jvt::SNS_ORVA || r->loginType == Jvt::SNS_SSO) {
    r->smallPictureUrl = url;
    if (!url.IsEmpty() && url.Find(L'?') < 0) r->bigPictureUrl = url + kLarge;
  } else {
    r->smallPictureUrl = url;
  }
  return old == url ? 0 : 1;
}

Jvt::CStringW COrvaAccountManager::DisplayName(const Jvt::UserAccountRecord& r) {
  if (!r.screenName.IsEmpty()) return r.screenName;
  if (!r.firstName.IsEmpty() && !r.lastName.IsEmpty()) return r.firstName + L" " + r.lastName;
  if (!r.firstName.IsEmpty()) return r.firstName;
  return r.lastName;
}

Jvt::CStringW COrvaAccountManager::FacebookChatJID(const Jvt::CStringW& facebookId) {
  if (facebookId.IsEmpty()) return Jvt::CStringW();
  return L"-" + facebookId + L"@" + ReadKVPTAppEndpoints().facebookChatDomain;
}

void COrvaAccountManager::ClearCredentials(Jvt::UserAccountRecord* r) {
  r->screenName = Jvt::CStringW();
  r->accountId = Jvt::CStringW();
  r->nosCredential = Jvt::CStringW();
  r->profileText11 = Jvt::CStringW();
  r->mailBody = Jvt::CStringW();
  r->mailSubject = Jvt::CStringW();
  r->role = -1;
  r->userType = 0;
  r->accountType = 0;
  r->canUpgrade = 1;
}

void COrvaAccountManager::FillAccountFromProfile(int32_t* changed,
                                                 const KV_webservice::UserProfile* p,
                                                 Jvt::UserAccountRecord* r) {
  if (p == nullptr || r == nullptr) return;
  r->loginType = p->loginType;
  r->snsUserId = p->snsUserId;
  if (p->loginType != Jvt::SNS_PARTNER && !p->name.IsEmpty()) r->screenName = p->name;
  r->userId = p->userId;
  r->accountId = p->accountId;
  r->role = p->role;
  r->userType = p->userType;
  r->accountType = p->accountType;
  r->nosCredential = p->credential;
  r->mailBody = p->text17a;
  r->mailSubject = p->text17b;
  r->profileText11 = p->text11;
  r->canUpgrade = p->canUpgrade;
  r->firstName = p->firstName;
  r->lastName = p->lastName;
  const int32_t c = ApplyPictureUrl(r, p->pictureUrl);
  if (changed != nullptr) *changed = c;
  r->enableColocation = p->enableColocation;
  r->coRegion = p->coRegion;
}

void COrvaAccountManager::UpdateAccountFromUserProfile(const KV_webservice::UserProfile* p) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (p == nullptr || store == nullptr) return;
  Jvt::UserAccountRecord r;
  if (store->ReadActiveAccount(&r) == 0) {
    store->PrepareAccount(p->loginType);
    r.loginType = p->loginType;
  }
  if (r.loginType != Jvt::SNS_PARTNER && !p->name.IsEmpty()) r.screenName = p->name;
  r.firstName = p->firstName;
  r.lastName = p->lastName;
  m_option2 = p->option2;
  m_profileListD = p->profileListD;
  ApplyPictureUrl(&r, p->pictureUrl);
  store->SaveAccount(r, 1);
}

