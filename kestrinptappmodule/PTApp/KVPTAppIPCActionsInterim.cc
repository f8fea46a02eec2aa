// Interim bodies of the launch actions the local IPC actions run, until the web start and launch
// actions are built beside them: each logs its request and does nothing more, except the
// calendar plug-in's meeting request, which answers with the running meeting (or "{}").
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"

void CKVPTApp::HandleWebStartAction(int32_t callType) {
  JVT_LOG(2) << "[CKVPTApp::HandleWebStartAction] not available, callType:" << callType;
}

void CKVPTApp::HandleWebScheduleAction(const Jvt::CStringW& text) {
  JVT_LOG(2) << "[CKVPTApp::HandleWebScheduleAction] not available, text size:"
             << text.GetLength();
}

void CKVPTApp::HandleWebProfileAction(const Jvt::CStringW& text) {
  JVT_LOG(2) << "[CKVPTApp::HandleWebProfileAction] not available, text size:" << text.GetLength();
}

void CKVPTApp::HandleWebScheduleEditAction(const Jvt::CStringW& text) {
  JVT_LOG(2) << "[CKVPTApp::HandleWebScheduleEditAction] not available, text size:"
             << text.GetLength();
}

void CKVPTApp::HandleWebServiceRefreshAction() {
  JVT_LOG(2) << "[CKVPTApp::HandleWebServiceRefreshAction] not available";
}

void CKVPTApp::HandleOrvaLauncher3rdSdkMsg(const Jvt::CStringW& text) {
  JVT_LOG(2) << "[CKVPTApp::HandleOrvaLauncher3rdSdkMsg] not available, params size:"
             << text.GetLength();
}

void CKVPTApp::HandleMeetingInfoRequest(const Jvt::CStringW& text) {
  std::string json = "{}";
  KV_webservice::IMeetingItem* active =
      m_confInstanceMgr != nullptr ? m_confInstanceMgr->GetActiveInstance() : nullptr;
  if (active != nullptr) {
    std::string info;
    const bool phoneProviders = m_accountMgr != nullptr && m_accountMgr->GetProfileListLCount() > 0;
    if (CMeetingInfoSerializer::GetMeetingInfoInJson(active, phoneProviders, &info)) json = info;
  }
  // The plug-in names its host window first: the text up to its first ";".
  const std::wstring params(text.view());
  const Jvt::CStringW handle(params.substr(0, params.find(L';')));
  SendActionToCalendarPlugin(8, Jvt::UTF8ToWide(json), handle);
}
