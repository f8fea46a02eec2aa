// Account requests (activation mail, forgotten and new password), the user's display name and
// the small queries about the saved account and the account's option words. The messenger's
// queries answer 2 for "on" and 1 or 0 for "off", each as its place has always answered.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"

namespace {

// Answers small questions about the user from two sources: the account manager in memory and the
// active account record read from the local store. The password and activation calls go through
// the web service's login interface, keep the request id only in a local, and hand the service's
// result straight back. Option queries test single bits of 64-bit words and map them to the
// numbers their callers expect. Managers are checked for null before use, so a query made without
// them gets a fixed fallback.
bool Bit(uint64_t word, int bit) { return (word >> bit & 1) != 0; }

// Covers both missing pieces, the web service and its login interface, so callers need one null
// check and answer 0.
KV_webservice::IKVWebServiceLogin* SignIn(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetLogin() : nullptr;
}

// Reads the store afresh on each call. With no store the record keeps its default values, and the
// user type queries then answer from those defaults.
Jvt::UserAccountRecord ActiveSaved() {
  Jvt::UserAccountRecord account;
  if (Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager()) {
    store->ReadActiveAccount(&account);
  }
  return account;
}

}  // namespace

int CKVPTApp::IsLoginInProgress() {
  return m_loginState == 2 || m_loginState == 3 || m_loginState == 4 ? 1 : 0;
}
int CKVPTApp::IsSavedUserType3() { return ActiveSaved().userType == 3 ? 1 : 0; }
int CKVPTApp::GetSavedUserType() { return ActiveSaved().userType; }

// Tries the sources in a fixed order and stops at the first non-empty name: account manager, saved
// record, then the contact entry for the user. A null out is ignored.
void CKVPTApp::GetMyDisplayName(Jvt::CStringW* out) {
  if (out == nullptr) return;
  if (m_accountMgr != nullptr) {
    *out = m_accountMgr->GetUserName();
    if (!out->IsEmpty()) return;
  }
  Jvt::UserAccountRecord account;
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store != nullptr && store->ReadActiveAccount(&account) == 1) {
    // Login type 97 is the device user, whose screen name comes from the account manager and goes
    // ahead of the texts in the saved record.
    if (account.loginType == 97 && m_accountMgr != nullptr) {
      *out = m_accountMgr->GetDeviceScreenName();
      if (!out->IsEmpty()) return;
    }
    // The loop holds pointers into account, which outlives it, so no string is copied until one is
    // chosen. The order in the list is the order of preference.
    for (const Jvt::CStringW* name :
         {&account.screenName, &account.profile.texts[0], &account.profile.snsEmail}) {
      if (!name->IsEmpty()) {
        *out = *name;
        return;
      }
    }
  }
  if (m_dataHelper != nullptr) {
    ITQNBuddyItem* me = m_dataHelper->GetMyself();
    *out = me != nullptr ? me->GetDisplayName() : Jvt::CStringW();
  }
}

int CKVPTApp::SendActivationEmail(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                                  const Jvt::CStringW& email) {
  JVT_LOG(1) << "[CKVPTApp::SendActivationEmail] Firstname:" << firstName
             << " lastName:" << lastName << " Email:" << email;
  KV_webservice::IKVWebServiceLogin* sign_in = SignIn(m_KVWebService);
  if (sign_in == nullptr) return 0;
  Jvt::CStringW requestId;
  return sign_in->ActivationRequest(firstName, lastName, email, &requestId);
}

int CKVPTApp::ForgotPassword(const Jvt::CStringW& email) {
  JVT_LOG(1) << "[CKVPTApp::ForgotPassword] Email:" << email;
  KV_webservice::IKVWebServiceLogin* sign_in = SignIn(m_KVWebService);
  if (sign_in == nullptr) return 0;
  Jvt::CStringW requestId;
  return sign_in->ForgotPasswordRequest(email, &requestId);
}

// Both refusals come before any request: 6005 when policy disables the login, 0 when the data
// helper rejects the address.
int CKVPTApp::SetPassword(const Jvt::CStringA& password, const Jvt::CStringW& email,
                          const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                          int value1, int value2) {
  bool disabled = false;
  if (m_dataHelper != nullptr && Jvt::QueryBooleanPolicyValueFromMemory(8, &disabled) == 1 &&
      disabled) {
    JVT_LOG(1) << "[CKVPTApp::SetPassword] work email login is disabled";
    return 6005;
  }
  if (m_dataHelper != nullptr && !m_dataHelper->CanLoginWith(email)) {
    JVT_LOG(1) << "[CKVPTApp::SetPassword] unsupported email domain:" << email;
    return 0;
  }
  // Must stay below the two refusals, so that a refused address leaves the current login type as
  // it was.
  SetPTLoginType(100);
  KV_webservice::IKVWebServiceLogin* sign_in = SignIn(m_KVWebService);
  if (sign_in == nullptr) return 0;
  Jvt::CStringW requestId;
  return sign_in->SetPasswordRequest(password, email, firstName, lastName, value1, value2,
                                     &requestId);
}

int CKVPTApp::GetInvitationMailTexts(Jvt::CStringW* body, Jvt::CStringW* subject) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord account;
  // On failure neither output is touched; on success each may be null if the caller wants only the
  // other.
  if (store == nullptr || store->ReadActiveAccount(&account) != 1) return 0;
  if (body != nullptr) *body = account.mailBody;
  if (subject != nullptr) *subject = account.mailSubject;
  return 1;
}

int CKVPTApp::GetScheduleForUserCount() {
  std::vector<ScheduleForUser> users;
  if (m_accountMgr != nullptr) users = m_accountMgr->GetScheduleForUsers();
  return static_cast<int>(users.size());
}

// Takes its own copy of the list, separate from the one GetScheduleForUserCount measured, so an
// index below that count can still be refused if the list has changed since.
int CKVPTApp::GetScheduleForUser(int index, ScheduleForUser* out) {
  std::vector<ScheduleForUser> users;
  if (m_accountMgr != nullptr) users = m_accountMgr->GetScheduleForUsers();
  // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is past
  // any real list.
  if (static_cast<size_t>(static_cast<unsigned>(index)) >= users.size()) return 0;
  // A null out still answers 1, so the call can also just test whether the index exists.
  if (out != nullptr) *out = users[static_cast<size_t>(index)];
  return 1;
}

// ---- option bits ----

int CKVPTApp::MeetingOrAccountOptionBit24() {
  if (KV_webservice::IMeetingItem* meeting = GetActiveMeetingItem()) {
    // Only a set bit in the meeting decides; a clear one falls through to the account.
    if (Bit(static_cast<uint64_t>(meeting->GetMeetingOption()), 24)) return 1;
  }
  return m_accountMgr != nullptr && m_accountMgr->IsUserOptionBit24Clear() == 0 ? 1 : 0;
}

namespace {
// A missing manager counts as a clear bit. For bit 28, the word 0x10000000 shifted right by 28
// gives 1, so the answer is 1.
int AccountBit(COrvaAccountManager* mgr, int bit) {
  return mgr != nullptr && Bit(mgr->GetUserOption(), bit) ? 1 : 0;
}
}  // namespace

int CKVPTApp::AccountOptionBit28() { return AccountBit(m_accountMgr, 28); }
int CKVPTApp::AccountOptionBit20() { return AccountBit(m_accountMgr, 20); }
int CKVPTApp::AccountOptionBit21() { return AccountBit(m_accountMgr, 21); }
int CKVPTApp::AccountOptionBit31() { return AccountBit(m_accountMgr, 31); }
int CKVPTApp::AccountOptionBit56() { return AccountBit(m_accountMgr, 56); }

int CKVPTApp::MM_GetAccountOptionBit60() { return AccountBit(m_accountMgr, 60) ? 2 : 0; }
// Reversed against bit 60: a set bit answers 1, while a clear bit or a missing manager answers 2.
int CKVPTApp::MM_GetAccountOptionBit61() { return AccountBit(m_accountMgr, 61) ? 1 : 2; }
int CKVPTApp::MM_GetOption2Bit9() {
  return m_accountMgr != nullptr && Bit(m_accountMgr->GetOption2(), 9) ? 2 : 1;
}
int CKVPTApp::MM_GetOption2Bit14() {
  return m_accountMgr != nullptr && Bit(m_accountMgr->GetOption2(), 14) ? 2 : 1;
}
int CKVPTApp::MM_GetOption2Bit52() {
  return m_accountMgr != nullptr && Bit(m_accountMgr->GetOption2(), 52) ? 2 : 1;
}
// The places are ints: the words' low 32 bits, where every bit the messenger reads lies.
int CKVPTApp::MM_GetClientOptionWord() {
  // Going through uint32_t drops the upper half first: 0x100000005 becomes 5. A word with bit 31
  // set comes out negative.
  return m_accountMgr != nullptr ? static_cast<int>(static_cast<uint32_t>(m_accountMgr->GetClientOptionWord())) : 0;
}
int CKVPTApp::MM_IsSignInTaken() { return m_accountMgr != nullptr ? m_accountMgr->IsSignInTaken() : 0; }
// Bit 52 is cut off here, so it has to be asked through MM_GetOption2Bit52.
int CKVPTApp::MM_GetOption2() {
  return m_accountMgr != nullptr ? static_cast<int>(static_cast<uint32_t>(m_accountMgr->GetOption2())) : 0;
}
int CKVPTApp::MM_GetDataHelperValue() {
  return m_dataHelper != nullptr ? m_dataHelper->GetSetting27() : 15;
}

int CKVPTApp::IsInDNDForPresence() {
  // Being turned off now overrides both the window and a snooze, so it is tested first.
  if (m_notificationSettingMgr == nullptr || m_notificationSettingMgr->IsDNDTurnedOffNow() != 0) {
    return 0;
  }
  return m_notificationSettingMgr->IsInDNDWindow() != 0 || m_notificationSettingMgr->IsSnoozed() != 0
             ? 1
             : 0;
}
