// The members the user interface and the managers ask the application object for: each is
// the member as it is (null when it is not made).
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"

IKVPTMeetingHelper* CKVPTApp::GetMeetingMgr() { return m_meetingMgr; }
CKVPTDataHelper* CKVPTApp::GetBuddyHelper() { return m_dataHelper; }
CKVPTDataHelper* CKVPTApp::GetSettingHelper() { return m_dataHelper; }
ns_phone::CSipCallServiceMgr* CKVPTApp::GetSipCallServiceMgr() { return m_assistantAppMgr != nullptr ? m_assistantAppMgr->GetSipCallServiceMgr() : nullptr; }
ns_orva_messager::MSGFileContentMgr* CKVPTApp::GetFileContentMgr() { return m_fileContentMgr; }
ns_orva_messager::MSGFileInfoChecker* CKVPTApp::GetFileInfoChecker() { return m_fileInfoChecker; }
ns_orva_messager::PrivateStickerMgrImp* CKVPTApp::GetPrivateStickerMgr() { return m_privateStickerMgr; }
ns_im_notification::NotificationSettingMgrImpl* CKVPTApp::GetNotificationSettingMgr() { return m_notificationSettingMgr; }
ns_orva_messager::LinkCrawlerImpl* CKVPTApp::GetLinkCrawler() { return m_linkCrawler; }
int CKVPTApp::GetCallHistoryMgr() { return 0; }
ns_orva_messager::LinkCrawlerImpl* CKVPTApp::GetLinkCrawler_34() { return m_linkCrawler; }
ns_orva_messager::LinkCrawlerImpl* CKVPTApp::GetLinkCrawler_33() { return m_linkCrawler; }
ns_phone::CallHistoryMgrImp* CKVPTApp::GetCallHistoryMgr_31() { return m_callHistoryMgr; }
ns_orva_messager::SyncGroupMemberImpl* CKVPTApp::GetSyncGroupMember() { return m_syncGroupMember; }
ns_orva_messager::COrvaMessageTemplate* CKVPTApp::GetMessageTemplate() { return m_messageTemplate; }
ns_unsupport_message::UnsupportMessageMgrImpl* CKVPTApp::GetUnsupportMessageMgr() { return m_unsupportMessageMgr; }
ns_orva_messager::ISearchMgr* CKVPTApp::GetSearchMgr() { return m_searchMgr; }
ns_qpns::QpnsMgrImpl* CKVPTApp::GetQpnsMgr() { return m_qpnsMgr; }
CFBAuthHelper* CKVPTApp::GetFBAuthHelper() { return m_fbAuthHelper; }
COrvaAccountManager* CKVPTApp::GetAccountManager() { return m_accountMgr; }
CTQNPTXmppMgr* CKVPTApp::GetXmppMgr() { return m_xmppMgr; }
COrvaABContactsHelper* CKVPTApp::GetABContactsHelper() { return m_abContactsHelper; }
// The messaging utility has operations of these two names with an int result; they answer
// nothing until that interface gives them their member types.

namespace {

constexpr wchar_t kChatSection[] = L"OrvaChat";
constexpr wchar_t kConfAgentSection[] = L"lcp.record.section.confagent";
constexpr wchar_t kPTSection[] = L"lcp.record.section.pt";

bool BooleanPolicy(int id) {
  bool value = false;
  return Jvt::QueryBooleanPolicyValueFromMemory(id, &value) == 1 && value;
}

}  // namespace

int CKVPTApp::IsSipCallEnabled() {
  ns_phone::CSipCallServiceMgr* sip = GetSipCallServiceMgr();
  ns_phone::SipCallConfiguration* config = sip != nullptr ? sip->GetConfiguration() : nullptr;
  return config != nullptr && config->IsSipCallAvailable() != 0 ? 1 : 0;
}

int CKVPTApp::IsCloudPbxEnabled() {
  ns_phone::CSipCallServiceMgr* sip = GetSipCallServiceMgr();
  ns_phone::SipCallConfiguration* config = sip != nullptr ? sip->GetConfiguration() : nullptr;
  return config != nullptr && config->IsCloudPbxEnabled() != 0 ? 1 : 0;
}

// The running meeting process, when there is one that has not ended and is not a preloaded one.
bool CKVPTApp::HasLiveConfInstance() {
  return m_confInstanceMgr != nullptr && m_confInstanceMgr->HasInstanceEnded() == 0 &&
         m_confInstanceMgr->IsPreloadedProcess() == 0;
}

ITQNConfRecordStore* CKVPTApp::GetActiveInstanceRecords() {
  return m_confInstanceMgr != nullptr ? m_confInstanceMgr->GetActiveInstanceRecords() : nullptr;
}

int CKVPTApp::IsInComputerAudio() {
  if (m_confInstanceMgr == nullptr || m_confInstanceMgr->HasInstanceEnded() != 0) return 0;
  Jvt::CStringW value;
  if (m_confInstanceMgr->ReadRecord(L"recordkey.in.computer.audio", kConfAgentSection, &value) ==
      0) {
    return 0;
  }
  return value == L"1" ? 1 : 0;
}

int CKVPTApp::QueryBooleanPolicyFlag() { return BooleanPolicy(18) ? 1 : 0; }

int CKVPTApp::IsActiveMeetingCallOutInProgress(int32_t* status) {
  if (!HasLiveConfInstance()) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::IsActiveMeetingCallOutInProgress] Error! failed to find "
                  "active instance";
    return 0;
  }
  if (status != nullptr) *status = m_confInstanceMgr->GetCallOutStatus();
  return m_confInstanceMgr->IsCallOutInProgress();
}

int CKVPTApp::InviteCallOutUser(const Jvt::CStringW& a, const Jvt::CStringW& b, int32_t c,
                                int32_t d) {
  return m_confInstanceMgr != nullptr ? m_confInstanceMgr->InviteCallOutUser(a, b, c, d) : 0;
}

int CKVPTApp::CancelCallOut() {
  return m_confInstanceMgr != nullptr ? m_confInstanceMgr->CancelCallOut() : 0;
}

int CKVPTApp::SetDeviceScreenName(const Jvt::CStringW& name) {
  if (m_accountMgr == nullptr) return 0;
  m_accountMgr->SetDeviceScreenName(name);
  return 1;
}

int CKVPTApp::GetDeviceScreenName(Jvt::CStringW* out) {
  if (m_accountMgr == nullptr || out == nullptr) return 0;
  *out = m_accountMgr->GetDeviceScreenName();
  return 1;
}

int CKVPTApp::QueryCallerNamePolicy() { return BooleanPolicy(67) ? 1 : 0; }

void CKVPTApp::GetCallerNameForRoomDevice(Jvt::CStringW* out) {
  if (out == nullptr) return;
  out->Empty();
  if (QueryCallerNamePolicy() == 0) return;
  if (m_accountMgr != nullptr) *out = m_accountMgr->GetAccountName();
  if (out->IsEmpty()) {
    if (ITQNConfRecordStore* records = GetActiveInstanceRecords()) {
      records->ReadRecord(L"user_input_name", kPTSection, out);
    }
  }
  if (out->IsEmpty()) {
    if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
      props->GetStringValue(L"com.orva.client.saved.username.forjoin", out, kChatSection);
    }
  }
}

Jvt::CStringW CKVPTApp::GetNotificationStatusText() {
  // One channel: the notification manager's own answer.
  return m_notificationMgr != nullptr ? m_notificationMgr->GetStatusText() : Jvt::CStringW(L"**NA**");
}

int CKVPTApp::IsWebServiceLoginForConf() { return IsOrvaWebServiceLogin(); }

// ---- the running meeting's texts ----

int CKVPTApp::GetActiveMeetingCallInInfo(Jvt::CStringW* callInNumber, Jvt::CStringW* text,
                                         int32_t* type, uint64_t* meetingNumber,
                                         Jvt::CStringW* secondNumber) {
  KV_webservice::IMeetingItem* item = GetActiveMeetingItem();
  if (item == nullptr) return 0;
  Jvt::CStringW info = item->GetCallInText();
  if (type != nullptr) *type = item->GetCallInType();
  if (meetingNumber != nullptr) *meetingNumber = static_cast<uint64_t>(item->GetMeetingNumber());
  Jvt::CStringW first, second;
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->GetActivePhoneCallInNo(&first, &second);
  if (first.IsEmpty()) first = item->GetCallInNumber();
  if (second.IsEmpty()) second = item->GetSecondCallInNumber();
  const int found = !first.IsEmpty() || !info.IsEmpty() ? 1 : 0;
  if (callInNumber != nullptr) *callInNumber = first;
  if (text != nullptr) *text = info;
  if (secondNumber != nullptr) *secondNumber = second;
  return found;
}

int CKVPTApp::GetTeleconferenceURL(Jvt::CStringW* out) {
  KV_webservice::IMeetingItem* item = GetActiveMeetingItem();
  if (item == nullptr) return 0;
  if (out != nullptr) *out = item->GetTeleconferenceURL();
  return 1;
}

int CKVPTApp::GetActiveMeetingInfoText(Jvt::CStringW* out) {
  KV_webservice::IMeetingItem* item = GetActiveMeetingItem();
  if (item == nullptr) return 0;
  if (out != nullptr) *out = item->GetMeetingInfoText();
  return 1;
}

// ---- the meeting interface for the conference-instance manager ----

KV_webservice::IMeetingItem* CKVPTApp::ReadMeetingItemFromFile(const Jvt::CStringW& path) {
  JVT_LOG(1) << "[CKVPTApp::ReadMeetingItemFromFile] File:" << path;
  if (m_KVWebService == nullptr || path.IsEmpty()) return nullptr;
  KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
  if (meeting == nullptr) return nullptr;
  KV_webservice::IMeetingItem* item = nullptr;
  int32_t value = 1;
  if (meeting->ReadMeetingItemFromFile(path, &item, &value) == 0) return nullptr;
  return item;
}

int CKVPTApp::GetMeetingItemValue() {
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  return meeting != nullptr ? meeting->GetMeetingItemValue() : 0;
}

int CKVPTApp::SetMeetingItemValue(int32_t value) {
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  if (meeting != nullptr && value != 0) meeting->SetMeetingItemValue(value);
  return 0;
}

int CKVPTApp::GetWebServiceWideText(Jvt::CStringW* out) {
  // The network interface gives no such text in this module; the copy stays empty.
  if (out != nullptr) out->Empty();
  return 0;
}
