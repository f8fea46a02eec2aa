// Web join and start actions: the join by a special mode the user interface offers, the join by
// number of the forced-update handler, the join from the command line, the nonce of a web
// action and the user's answer to leaving the current meeting for a web start.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// Joins meetings on request from the web, the command line or the user interface, and does the
// checks around that. HandlePTJoinMeeting, DoWebStartOrJoin and an accepted OnWebActionConfirmed
// end in JoinWithItemForWebAction, which hands a meeting item to the join;
// JoinMeetingBySpecialMode uses StartMeetingWithParams instead and turns the outcome into a code.
// HandleExtKeyValurePairsForWebActions decodes text into the kind of pair map that
// VerifyWebActionNonce and CheckCanDoWebStartAction take. m_pendingMap ties an item that waits for
// the user's answer to its account record. BuildLaunchURL writes a parsed record back into a URL.
const wchar_t kWebJoinReason[] = L"Web Join";
// The option ints of a mode-0 join (its low and high words).
constexpr uint64_t kSpecialModeOption = (uint64_t{96} << 32) | 130;

// Zero stands for "no number": text that does not parse, "0" and "-5" all give 0, while
// "123456789" gives 123456789.
uint64_t ToUInt64(const Jvt::CStringW& text) {
  int64_t value = 0;
  return Jvt::StringToInt64(text.view(), &value) && value > 0 ? static_cast<uint64_t>(value) : 0;
}

}  // namespace

void CKVPTApp::ActivateMeetingForWebAction() {
  if (m_confInstanceMgr == nullptr) return;
  const uint64_t number = m_confInstanceMgr->GetActiveMeetingNumber();
  m_confInstanceMgr->ActivateConferenceWindow(Jvt::CStringW(), &number,
                                              Jvt::CStringW(kWebJoinReason));
}

// The item goes with the join (JoinWithMeetingItem's hand-over).
int CKVPTApp::JoinWithItemForWebAction(KV_webservice::IMeetingItem* item,
                                       const VideoCallJoinParam& join, int32_t* failReason) {
  // The reason goes into a local first, so that the check for 4 also works for callers that pass a
  // null failReason.
  int32_t reason = 0;
  const int ok = JoinWithMeetingItem(item, this, join, &reason);
  // A meeting process that refused while preloading is also told to the meeting manager's
  // listeners.
  if (ok == 0 && reason == 4) ReportConfAction(4, 0);
  if (failReason != nullptr) *failReason = reason;
  return ok;
}

// Answers 0 when the start succeeded, 6 without a number and vanity URL, 17 when the meeting with
// this number is already active, and 16 when another one is. A failed start gives 8 while a forced
// update is due, 14 for fail reason 4 and 7 for the rest.
int CKVPTApp::JoinMeetingBySpecialMode(int32_t mode, uint64_t meetingNumber,
                                       const Jvt::CStringW& password,
                                       const Jvt::CStringW& vanityUrl) {
  JVT_LOG(1) << "[CKVPTApp::JoinMeetingBySpecialMode]";
  // The password is a secret: its length only.
  JVT_LOG(1) << "[CKVPTApp::JoinMeetingBySpecialMode] specialMode:" << mode
             << ", meetingNumber:" << meetingNumber << ", psw:" << password.GetLength()
             << ", vanityMeetingUrl:" << vanityUrl;
  if (meetingNumber == 0 && vanityUrl.IsEmpty()) return 6;
  const int status = GetCallStatus();
  if (status != 0) {
    JVT_LOG(1) << "[CKVPTApp::JoinMeetingBySpecialMode] cur_conf_status:" << status;
    const uint64_t active =
        m_confInstanceMgr != nullptr ? m_confInstanceMgr->GetActiveMeetingNumber() : 0;
    ActivateMeetingForWebAction();
    if (active == meetingNumber) {
      JVT_LOG(1) << "[CKVPTApp::JoinMeetingBySpecialMode] already in same meeting.";
      return 17;
    }
    JVT_LOG(1) << "[CKVPTApp::JoinMeetingBySpecialMode] already in other meeting.";
    return 16;
  }
  SpecialJoinParam param;
  // The number wins when both are given; the vanity URL is then left out of the parameters, though
  // it was logged.
  if (meetingNumber != 0) {
    param.meetingNumber = meetingNumber;
  } else {
    param.vanityUrl = vanityUrl;
  }
  param.password = password;
  if (mode == 0) param.meetingOption = kSpecialModeOption;
  int32_t failReason = 0;
  const int ok = static_cast<IPTMeetingAPI*>(this)->StartMeetingWithParams(&failReason, param);
  JVT_LOG(1) << "[CKVPTApp::JoinMeetingBySpecialMode] bSuccess:" << ok
             << ", fail_reason:" << failReason;
  if (ok != 0) return 0;
  // Tested before the fail reason, so a due update hides reason 4: the answer is then 8 and not
  // 14.
  if (m_webNotifyClientNeedForceUpdate != 0) return 8;
  return failReason == 4 ? 14 : 7;
}

// Only mode 0 can be enabled, and only with the account option set; without an account manager the
// answer is 0.
int CKVPTApp::IsJoinMeetingBySpecialModeEnabled(int32_t mode) {
  const int ret = mode == 0 && m_accountMgr != nullptr && m_accountMgr->IsOption3Bit11() != 0;
  JVT_LOG(1) << "[CKVPTApp::IsJoinMeetingBySpecialModeEnabled] specialMode:" << mode
             << ", ret:" << ret;
  return ret;
}

// Takes the user's answer for an item in m_pendingMap. Accepting ends the running meeting and
// joins with the item; refusing releases the item. Either way the item is no longer the caller's
// to use.
void CKVPTApp::OnWebActionConfirmed(KV_webservice::IMeetingItem* item, int32_t accept,
                                    int32_t resetCallState) {
  if (item == nullptr || m_KVWebService == nullptr) return;
  // This comes before the lookup, so the call state is reset even when the answer is then ignored.
  // The state is updated first because GetCallStatus is read for the notification right after.
  if (resetCallState != 0 && m_confInstanceMgr != nullptr) {
    m_confInstanceMgr->OnExternalConfStateUpdated(0);
    NotifyCallStatusChange(GetCallStatus());
  }
  // Only an item this object handed out and has not taken back is used: a second answer, or
  // an answer for an item never sent, must not reach an item that may be gone.
  auto it = m_pendingMap.find(item);
  if (it == m_pendingMap.end()) {
    JVT_LOG(2) << "[CKVPTApp::OnWebActionConfirmed] not a pending web action; ignored";
    return;
  }
  // The map holds a plain pointer, so the record is taken over here before erase makes the
  // iterator invalid. It is then freed on both the accept and the refuse path, and a repeated
  // answer finds no entry.
  std::unique_ptr<Jvt::UserAccountRecord> account(it->second);
  m_pendingMap.erase(it);
  if (accept != 0) {
    static_cast<IPTMeetingAPI*>(this)->StopGroupVideoCall(Jvt::CStringW(),
                                                          Jvt::CStringW(kWebJoinReason));
    if (m_meetingMgr != nullptr) m_meetingMgr->History_HandleMeetingEnded();
    // Bit 64 of the option picks the kind: option 70 (64 + 6) gives 1, option 6 gives 2. The join
    // gets the account as a plain pointer; the record lives until this method returns.
    const int32_t kind = (item->GetMeetingOption() & 64) != 0 ? 1 : 2;
    VideoCallJoinParam join(kind, 0, 0, account.get());
    // The join hands the item over.
    JoinWithItemForWebAction(item, join, nullptr);
    return;
  }
  ReleaseMeetingItem(item);
}

// Answers 0 without a number, the web-service module or a new item, else the result of the join.
// The fail reason is not passed back to the caller.
int CKVPTApp::HandlePTJoinMeeting(uint64_t meetingNumber, const Jvt::CStringW& password) {
  JVT_LOG(1) << "[CKVPTApp::HandlePTJoinMeeting] meetNO: " << meetingNumber
             << " PSW:" << password.GetLength();
  if (meetingNumber == 0 || m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
  KV_webservice::IMeetingItem* item =
      meeting != nullptr ? meeting->CreateMeetingItem(nullptr, 0) : nullptr;
  if (item == nullptr) return 0;
  item->SetPassword(password);
  item->SetMeetingNumber(static_cast<int64_t>(meetingNumber));
  item->SetMeetingOption(6);
  VideoCallJoinParam join(2, 0, 0);
  // The join hands the item over.
  return JoinWithItemForWebAction(item, join, nullptr);
}

// Runs only for a launch with the join action. The configuration file is read first and the launch
// values fill in what it lacks, each on its own: a file with "confid" but no "confno" keeps its id
// and takes the number from m_launchConfNo. The password comes from the file alone.
void CKVPTApp::DoWebStartOrJoin() {
  if (m_KVWebService == nullptr || m_launchAction != kLaunchJoin) return;
  Jvt::CStringW confId, password;
  int64_t confNo = 0;
  if (!m_configFile.IsEmpty()) {
    if (Jvt::IAppContext* config = Jvt::CreateAppContext(m_configFile.GetString(), 0, 0)) {
      config->ReadString(L"confid", &confId, L"DovenaVideo");
      config->ReadInt64(L"confno", &confNo, L"DovenaVideo");
      config->ReadString(L"pwd", &password, L"DovenaVideo");
    }
  }
  if (confId.IsEmpty()) confId = m_launchConfId;
  if (confNo == 0) confNo = static_cast<int64_t>(ToUInt64(m_launchConfNo));
  // Either an id or a number is enough to go on.
  if (confId.IsEmpty() && confNo == 0) return;
  KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
  KV_webservice::IMeetingItem* item =
      meeting != nullptr ? meeting->CreateMeetingItem(nullptr, 0) : nullptr;
  if (item == nullptr) return;
  item->SetMeetingID(confId);
  item->SetPassword(password);
  item->SetMeetingNumber(confNo);
  item->SetMeetingOption(6);
  int32_t reason = 0;
  VideoCallJoinParam join(2, 0, 0);
  if (JoinWithItemForWebAction(item, join, &reason) == 0) {
    JVT_LOG(1) << "[CKVPTApp::DoWebStartOrJoin] Something wrong, we failed to launch conference "
                  "to join, reason:"
               << reason;
  }
}

// Answers 1 only when the pairs hold a "cnonce" that equals the stored nonce. An empty value on
// either side counts as no match, so two missing nonces are not taken as equal.
int CKVPTApp::VerifyWebActionNonce(const std::map<Jvt::CStringW, Jvt::CStringW>& pairs) {
  if (m_KVWebService == nullptr || pairs.empty() || m_confInstanceMgr == nullptr) return 0;
  auto it = pairs.find(Jvt::CStringW(L"cnonce"));
  if (it == pairs.end() || it->second.IsEmpty()) return 0;
  // The nonce the meeting process stored for the current meeting.
  Jvt::CStringW nonce;
  if (m_confInstanceMgr->ReadRecord(L"nonce", L"lcp.record.section.pt", &nonce) == 0) return 0;
  return !nonce.IsEmpty() && nonce == it->second ? 1 : 0;
}

void CKVPTApp::HandleExtKeyValurePairsForWebActions(
    std::map<Jvt::CStringW, Jvt::CStringW>* pairs, const Jvt::CStringW& text) {
  if (pairs == nullptr || text.IsEmpty() || m_KVWebService == nullptr) return;
  KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
  Jvt::IOrvaCryptoUtil* coding = main != nullptr ? main->GetWebServiceUtility() : nullptr;
  if (coding == nullptr) return;
  // Decoding goes into a separate map, so a failure leaves the caller's pairs as they were. On
  // success the new pairs are merged in, and an existing key gets the new value.
  std::map<std::string, std::string> decoded;
  if (coding->DecodeExtKeyValuePairs(Jvt::WideToUTF8(text.view()), &decoded) == 0) {
    JVT_LOG(3) << "[CKVPTApp::HandleExtKeyValurePairsForWebActions] Fail to parse extend kv "
                  "params.";
    return;
  }
  for (const auto& [key, value] : decoded) {
    (*pairs)[Jvt::UTF8ToWide(key)] = Jvt::UTF8ToWide(value);
  }
  JVT_LOG(1) << "[CKVPTApp::HandleExtKeyValurePairsForWebActions] KVs count:" << pairs->size();
  // A missing "tid" only skips the tracking code; the caller still gets the decoded pairs.
  auto tid = pairs->find(Jvt::CStringW(L"tid"));
  if (tid == pairs->end()) {
    JVT_LOG(2) << "[CKVPTApp::HandleExtKeyValurePairsForWebActions] failed to find tid from "
                  "params";
    return;
  }
  JVT_LOG(1) << "[CKVPTApp::HandleExtKeyValurePairsForWebActions] tid is:" << tid->second;
  Jvt::UpdateOrvaJoinMeetingTrackingCode(tid->second);
}

// Answers 1 when the start may go on. A refusal answers 0 after telling the sink why: the error of
// the login type check, or 6001 for an e-mail that CanLoginWith turns down. Without an "email"
// pair only the login type counts.
int CKVPTApp::CheckCanDoWebStartAction(const std::map<Jvt::CStringW, Jvt::CStringW>& pairs,
                                       const KV_webservice::PTJoinParam& param,
                                       Jvt::CStringW* email) {
  if (m_dataHelper == nullptr) return 1;
  int32_t error = 0;
  if (m_dataHelper->CheckLoginTypeAllowed(param.snsType, &error)) {
    auto it = pairs.find(Jvt::CStringW(L"email"));
    if (it == pairs.end()) return 1;
    // Set before the domain check, so the caller has the address even when the answer is 0.
    if (email != nullptr) *email = it->second;
    if (m_dataHelper->CanLoginWith(it->second)) return 1;
    JVT_LOG(1) << "[CKVPTApp::CheckCanDoWebStartAction] Restricted login domain:" << it->second;
    error = 6001;
  } else {
    JVT_LOG(1) << "[CKVPTApp::CheckCanDoWebStartAction] CanDoWebStartForLoginType return "
                  "failure, err:"
               << error;
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnLoginError(1, error);
  return 0;
}

// The account option decides first; otherwise the setting must read "true", so a value such as "1"
// leaves the feature off.
int CKVPTApp::IsJoinMultiMeetingEnabled() {
  if (m_accountMgr != nullptr && m_accountMgr->IsOption3Bit1() != 0) return 1;
  Jvt::IAppContext* context = Jvt::GetAppContext();
  Jvt::CStringW value;
  if (context == nullptr ||
      !context->ReadString(L"com.orva.client.user.joinMultiMeeting", &value, L"DovenaChat")) {
    return 0;
  }
  return value == L"true" ? 1 : 0;
}

namespace {

// The host of a web address ("https://user@host:443/x" gives "host"); empty when none.
std::wstring WebHost(const Jvt::CStringW& address) {
  const std::wstring text(address.view());
  const size_t sep = text.find(L"://");
  if (sep == std::wstring::npos) return {};
  std::wstring authority = text.substr(sep + 3, text.find_first_of(L"/?#", sep + 3) - (sep + 3));
  // The user part goes before the colon is looked for, since "user:pw@host" has a colon of its
  // own.
  const size_t at = authority.rfind(L'@');
  if (at != std::wstring::npos) authority.erase(0, at + 1);
  const size_t colon = authority.find(L':');
  if (colon != std::wstring::npos) authority.erase(colon);
  return authority;
}

}  // namespace

int CKVPTApp::BuildLaunchURL(const KV_webservice::PTJoinParam& record, Jvt::CStringW* url) {
  if (url == nullptr || m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
  Jvt::IOrvaCryptoUtil* coding = main != nullptr ? main->GetWebServiceUtility() : nullptr;
  if (coding == nullptr) return 0;
  std::wstring text = L"dovena://" + WebHost(ReadKVPTAppEndpoints().whiteLabelWebAddress) + L"/";
  if (record.actionType == 2) {
    text += L"join";
  } else if (record.actionType == 1) {
    text += L"start";
  }
  text += L"?";
  // The table points into the record instead of copying it, and its order is the order of the
  // parameters in the URL.
  const std::pair<const wchar_t*, const Jvt::CStringW*> params[] = {
      {L"confid", &record.confId},        {L"confno", &record.confNo},
      {L"qc", &record.meetingOptions},    {L"pwd", &record.meetingPassword},
      {L"pk", &record.panelistKey},       {L"tk", &record.webinarToken},
      {L"sid", &record.snsId},            {L"stype", &record.snsType},
      {L"token", &record.snsToken},       {L"rtoken", &record.refreshToken},
      {L"uid", &record.snsUserId},        {L"uname", &record.snsUserName},
      {L"mcv", &record.text1},            {L"browser", &record.currBrowser},
      {L"keep_voip", &record.keepVoip},   {L"from", &record.text2},
      {L"launchtype", &record.text3}};
  bool first = true;
  for (const auto& [key, value] : params) {
    // An empty value, or one that cannot be encoded, is left out without failing the whole URL.
    // The first flag changes only after this test, so skipped entries at the start leave no stray
    // "&".
    Jvt::CStringA encoded;
    if (value->IsEmpty() ||
        coding->UrlEncode(Jvt::WideToUTF8(value->view()), &encoded) == 0) {
      continue;
    }
    if (!first) text += L"&";
    first = false;
    text += key;
    text += L"=";
    text += std::wstring(Jvt::UTF8ToWide(encoded.view()).view());
  }
  *url = Jvt::CStringW(text);
  return 1;
}
