// The white-label layer's partner side: phone registration and the e-mail sign-in it hands
// over, the sign-in with a locally stored token, the partner's results, the task queues and the
// meetings started and joined through the partner web interface.
#include <map>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/pso/KVPTAppPso.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/pso_web.h"

namespace {

constexpr wchar_t kRememberOrvaKey[] = L"com.orva.account.rememberOrva";
constexpr wchar_t kOrvaChatSection[] = L"OrvaChat";

bool IsAsciiAlnum(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

void DeleteTasks(std::vector<ITaskBase*>* tasks, bool run) {
  // Swapped out first: a task queued while these run waits for the next flush.
  std::vector<ITaskBase*> now;
  now.swap(*tasks);
  for (ITaskBase* task : now) {
    if (run && task != nullptr) task->Run();
    delete task;
  }
}

}  // namespace

void ForceRunCheckReJoinParamTask::Run() {
  if (m_mgr != nullptr) m_mgr->CheckReloginAndRejoin();
}

// ---- task queues ----

void CKVPTAppPso::QueuePostLoginTask(ITaskBase* task) {
  if (task != nullptr) m_postLoginTasks.push_back(task);
}

void CKVPTAppPso::QueueRejoinTask(ITaskBase* task) {
  if (task != nullptr) m_rejoinTasks.push_back(task);
}

void CKVPTAppPso::FlushPostLoginTasks(bool run) { DeleteTasks(&m_postLoginTasks, run); }

void CKVPTAppPso::FlushRejoinTasks(bool run) { DeleteTasks(&m_rejoinTasks, run); }

void CKVPTAppPso::ForceRunCheckReJoinParam() {
  if (IsWebServiceLoginForConf() == 0) return;
  auto* task = new ForceRunCheckReJoinParamTask(m_confInstanceMgr);
  if (GetCallStatus() != 0) {  // a meeting under way: after it ends
    QueueRejoinTask(task);
    return;
  }
  task->Run();
  delete task;
}

// ---- the partner interface ----

IKVPTAppPartnerEventSink* CKVPTAppPso::PartnerEvents() {
  return m_pKVPTAppSink != nullptr ? m_pKVPTAppSink->PartnerEvents() : nullptr;
}

int CKVPTAppPso::PhoneRegistrationUnavailable(const char* op,
                                               KV_webservice::IOrvaPSOPhoneRegistration** out) {
  KV_webservice::IKVWebServiceAPI* api = FetchPartnerWebServiceAPI();
  if (api == nullptr) {
    JVT_LOG(1) << "[CKVPTApp::" << op << "] Please Init web service first";
    return 1;
  }
  KV_webservice::IOrvaPSOWebAPI* partner = api->GetPSOWebAPI();
  *out = partner != nullptr ? partner->GetPhoneRegistration() : nullptr;
  if (*out == nullptr) {
    JVT_LOG(1) << "[CKVPTApp::" << op << "] Please Init PSO web service first";
    return 1;
  }
  return 0;
}

int CKVPTAppPso::HUVANE_SendVCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  KV_webservice::IOrvaPSOPhoneRegistration* reg = nullptr;
  if (PhoneRegistrationUnavailable("HUVANE_SendVCode", &reg) != 0) return 0;
  return reg->SendVCode(a, b, c, d);
}

int CKVPTAppPso::HUVANE_RegUser(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                intptr_t f, intptr_t g) {
  KV_webservice::IOrvaPSOPhoneRegistration* reg = nullptr;
  if (PhoneRegistrationUnavailable("HUVANE_RegUser", &reg) != 0) return 0;
  return reg->RegUser(a, b, c, d, e, f, g);
}

int CKVPTAppPso::HUVANE_ForgotPassword(intptr_t a, intptr_t b) {
  KV_webservice::IOrvaPSOPhoneRegistration* reg = nullptr;
  if (PhoneRegistrationUnavailable("HUVANE_ForgotPassword", &reg) != 0) return 0;
  return reg->ForgotPassword(a, b);
}

int CKVPTAppPso::HUVANE_GetValidationCode(intptr_t a) {
  KV_webservice::IOrvaPSOPhoneRegistration* reg = nullptr;
  if (PhoneRegistrationUnavailable("HUVANE_GetValidationCode", &reg) != 0) return 0;
  return reg->GetValidationCode(a);
}

bool CKVPTAppPso::IsValidEmailAddress(const Jvt::CStringW& address) {
  const std::wstring text(address.view());
  if (text.size() < 5) return false;
  if (!IsAsciiAlnum(text[0]) && text[0] != L'_') return false;
  size_t at = std::wstring::npos;
  for (size_t i = 1; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (!IsAsciiAlnum(c) && std::wstring(L"_-.@+'/").find(c) == std::wstring::npos) return false;
    if (c == L'@') {
      if (at != std::wstring::npos) return false;  // two at-signs
      at = i;
    }
  }
  if (at == std::wstring::npos) return false;
  if (text.find(L'.', at) == std::wstring::npos) return false;
  if (text.back() == L'.') return false;
  return text.find(L"@.") == std::wstring::npos && text.find(L".@") == std::wstring::npos;
}

void CKVPTAppPso::TakePartnerLoginError(intptr_t result, int32_t flag) {
  KV_webservice::IKVWebServiceAPI* api = FetchPartnerWebServiceAPI();
  KV_webservice::IOrvaPSOWebAPI* partner = api != nullptr ? api->GetPSOWebAPI() : nullptr;
  if (partner == nullptr) return;
  Jvt::CStringW text;
  if (partner->ExtractLoginError(result, &text, flag) == 0 || text.IsEmpty()) return;
  // The partner's code is a 64-bit number; the error keeps its low 32 bits.
  int64_t number = 0;
  Jvt::StringToInt64(text.view(), &number);
  m_lastPartnerError.value =
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(number)));
  m_lastPartnerError.text.Empty();
}

void CKVPTAppPso::HUVANE_OnGetEmail(intptr_t result, int32_t flag, intptr_t,
                                    const Jvt::CStringW& email) {
  if (IsValidEmailAddress(email)) {
    int32_t remember = 0;
    if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
      props->GetIntValue(kRememberOrvaKey, &remember, kOrvaChatSection);
    }
    const int error = LoginOrva(email, Jvt::CStringA(""), remember);
    if (error == 0) return;
    JVT_LOG(1) << "[CKVPTApp::HUVANE_OnGetEmail] Login Orva failed.";
    m_lastPartnerError.value = error;
    m_lastPartnerError.text.Empty();
  } else {
    JVT_LOG(1) << "[CKVPTApp::HUVANE_OnGetEmail] email:" << email;
    if (flag != 0) TakePartnerLoginError(result, 1);
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventAutoLoginFailed, 2);
}

int CKVPTAppPso::LoginOrvaWithLocalToken(const LocalTokenRecord& record) {
  // Neither the token nor the extra pairs reach the log.
  JVT_LOG(1) << "[CKVPTApp::LoginOrvaWithLocalToken]";
  KV_webservice::IKVWebServiceAPI* api = FetchPartnerWebServiceAPI();
  KV_webservice::IOrvaPSOWebAPI* partner = api != nullptr ? api->GetPSOWebAPI() : nullptr;
  if (api == nullptr) return 1;
  SetPTLoginType(record.loginType);
  SetLoginStateRequested();  // 4 unless signed in (5, 6, 7)
  KV_webservice::PSOLocalTokenRequest request;
  request.loginType = record.loginType;
  request.token = record.token;
  for (const auto& [key, value] : record.extra) request.extra.emplace(key, value);  // first wins
  return partner != nullptr && partner->LoginWithLocalToken(request) == 1 ? 0 : 11;
}

void CKVPTAppPso::GetLastPartnerLoginError(PartnerLoginError* out) {
  if (out != nullptr) *out = m_lastPartnerError;
}

void CKVPTAppPso::PSO_OnSendVCode(intptr_t a, intptr_t b, intptr_t c) {
  if (IKVPTAppPartnerEventSink* events = PartnerEvents()) events->OnPartnerEvent0(a, b, c);
}

void CKVPTAppPso::PSO_OnRegUser(intptr_t a, intptr_t b, intptr_t c) {
  if (IKVPTAppPartnerEventSink* events = PartnerEvents()) events->OnPartnerEvent1(a, b, c);
}

void CKVPTAppPso::PSO_OnForgotPassword(intptr_t a, intptr_t b, intptr_t c) {
  if (IKVPTAppPartnerEventSink* events = PartnerEvents()) events->OnPartnerEvent2(a, b, c);
}

void CKVPTAppPso::PSO_OnValidationCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                       intptr_t e) {
  if (IKVPTAppPartnerEventSink* events = PartnerEvents()) events->OnPartnerEvent3(a, b, c, d, e);
}

// ---- the running meeting ----

int CKVPTAppPso::SendKeyValueToConf(const Jvt::CStringW& key, const Jvt::CStringW& value) {
  if (m_confInstanceMgr == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::SendKeyValueToConf] Error! failed to find active instance";
    return 0;
  }
  return m_confInstanceMgr->SendKeyValueToConf(key, value);
}

int CKVPTAppPso::NotifyCallStatusChange(int32_t status) {
  const int result = CKVPTApp::NotifyCallStatusChange(status);
  if (m_pKVPTAppSink == nullptr) return result;
  PartnerCallStatusRecord meeting;
  if (m_confInstanceMgr != nullptr) {
    if (KV_webservice::IMeetingItem* item = m_confInstanceMgr->GetActiveInstance()) {
      meeting.meetingNumber = item->GetMeetingNumber();
      meeting.meetingId = item->GetMeetingID();
    }
  }
  if (IKVPTAppPartnerEventSink* events = PartnerEvents()) {
    events->OnPartnerCallStatus(status, meeting);
  }
  return result;
}

void CKVPTAppPso::OnConfInstanceGone() {
  CKVPTApp::OnConfInstanceGone();
  MeetingInfoStorage::Instance().Clear();
  FlushRejoinTasks(true);
}

void CKVPTAppPso::StartPartnerMeeting(const PartnerMeetingRecord& record) {
  KV_webservice::IKVWebServiceAPI* api = GetWebServiceAPI();
  if (api == nullptr || record.meetingNumber == 0) return;
  KV_webservice::IMeetingItem* item = CreateMeetingItem();
  if (item == nullptr) return;
  item->SetMeetingNumber(record.meetingNumber);
  if (!record.first.IsEmpty()) item->SetMeetingID(record.first);
  if (!record.second.IsEmpty()) item->SetPassword(record.second);
  StopGroupVideoCall(Jvt::CStringW(), Jvt::CStringW());
  if (CQMPTMeetingMgr* meetings = GetMeetingHelper()) meetings->History_HandleMeetingEnded();
  // The item settles its number text (what the start shows and reports) before it goes.
  const Jvt::CStringW numberText = item->GetMeetingNumberText();
  JVT_LOG(1) << "[CKVPTAppPso::StartPartnerMeeting] meeting:" << numberText;
  // The item is handed over here: the start releases it on every path that keeps it.
  int32_t status = 0;
  VideoCallJoinParam join(4, 0, 0);
  JoinWithMeetingItem(item, this, join, &status);
  if (status == 4) ReportConfAction(4, 0);
}

int CKVPTAppPso::JoinPartnerMeeting(int32_t* result, const PartnerJoinRecord& record) {
  int32_t code = 0;
  int ok = 0;
  VideoCallJoinParam join(4, 0, 0);
  if (m_confInstanceMgr == nullptr) {
    code = 5;
  } else if (record.meetingNumber == 0 && record.third.IsEmpty()) {
    ok = m_confInstanceMgr->LaunchConfAppToJoinMeeting(nullptr, join, &code);
  } else if (GetWebServiceAPI() == nullptr) {
    code = 5;
  } else if (KV_webservice::IMeetingItem* item = CreateMeetingItem(); item == nullptr) {
    code = 1;
  } else {
    item->SetMeetingNumber(record.meetingNumber);
    item->SetMeetingType(6);
    if (!record.first.IsEmpty()) item->SetMeetingID(record.first);
    if (!record.second.IsEmpty()) item->SetPassword(record.second);
    int64_t option = 0;
    if (record.flag1 != 0) option |= 8;
    if (record.flag2 != 0) option |= 0x10;
    if (record.last != 0) option |= 1;
    item->SetMeetingOption(option);
    join.text4 = record.third;
    join.value = record.option;
    join.text5 = record.fourth;
    // Handed over: released here only when the manager leaves it with us.
    ok = JoinWithMeetingItem(item, this, join, &code);
  }
  if (result != nullptr) *result = code;
  return ok;
}
