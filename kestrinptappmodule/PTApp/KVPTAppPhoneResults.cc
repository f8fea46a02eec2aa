// The web service's answers about the room's own telephone number. The address-book helper
// keeps the binding; the notification manager learns a bound number; the messenger rebuilds its
// address-book buddies from a match; the user interface gets every answer (kinds 0, 2 and 3).
// Tokens reach the log by their length only.
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/calendar/OrvaAddressBookHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "outside/jvt/extra_stores.h"
#include "outside/jvt/jvt_log.h"

namespace {

// Results of a match after which the messenger drops its address-book buddy group.
constexpr int32_t kMatchResultGroupGone1 = 1102;
constexpr int32_t kMatchResultGroupGone2 = 1104;

// A token in the log: its length, or "EMPTY".
Jvt::CStringW TokenForLog(const Jvt::CStringW& token) {
  if (token.IsEmpty()) return Jvt::CStringW(L"EMPTY");
  return Jvt::CStringW(L"<" + std::to_wstring(token.GetLength()) + L" chars>");
}

}  // namespace

void CKVPTApp::WSResponseRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                             int32_t needVerifySMS,
                                             const Jvt::CStringW& phoneNumber,
                                             const Jvt::CStringW& countryCode,
                                             const Jvt::CStringW& token, const Jvt::CStringW& jid) {
  int32_t bound = 0;
  if (m_abContactsHelper != nullptr) {
    m_abContactsHelper->WSResponseRegisterPhoneNumber(requestId, result, needVerifySMS,
                                                      countryCode, phoneNumber, &bound);
  }
  if (bound != 0) {
    JVT_LOG(1) << "[CKVPTApp::WSResponseRegisterPhoneNumber] JID:" << jid
               << " Token:" << TokenForLog(token);
    if (m_notificationMgr != nullptr) {
      m_notificationMgr->UpdatePhoneNumber(m_abContactsHelper->GetBindPhoneNumber());
    }
  }
  if (m_pKVPTAppSink != nullptr) {
    PhoneRegisterResult answer;
    answer.needVerifySMS = needVerifySMS;
    answer.countryCode = countryCode;
    answer.phoneNumber = phoneNumber;
    m_pKVPTAppSink->OnPhoneNumberResult(0, result, &answer);
  }
}

void CKVPTApp::WSResponseVerifyPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                           const Jvt::CStringW& token, const Jvt::CStringW& jid) {
  int32_t bound = 0;
  if (m_abContactsHelper != nullptr) {
    m_abContactsHelper->WSResponseVerifyPhoneNumber(requestId, result, &bound);
  }
  if (bound != 0) {
    JVT_LOG(1) << "[CKVPTApp::WSResponseVerifyPhoneNumber] JID:" << jid
               << " Token:" << TokenForLog(token);
    if (m_notificationMgr != nullptr) {
      m_notificationMgr->UpdatePhoneNumber(m_abContactsHelper->GetBindPhoneNumber());
    }
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnPhoneNumberResult(2, result, nullptr);
}

void CKVPTApp::WSResponseMatchPhoneNumbers(const Jvt::CStringW& requestId, int32_t result,
                                           const std::vector<Jvt::ABMatchEntry>& matched) {
  if (m_abContactsHelper == nullptr || m_abContactsHelper->GetBindPhoneNumber().IsEmpty()) {
    JVT_LOG(1) << "[CKVPTApp::WSResponseMatchPhoneNumbers] Ignore the response, because of user "
                  "have unregistried his phone number.";
    return;
  }
  std::vector<Jvt::ABMatchEntry> list;
  for (const Jvt::ABMatchEntry& e : matched) {
    if (!e.number.IsEmpty()) list.push_back(e);
  }
  const int32_t matchFlag = m_abContactsHelper->GetMatchFlag();
  m_abContactsHelper->WSResponseMatchPhoneNumbers(requestId, list, result);
  if (m_messenger != nullptr) {
    if (result == 0) {
      if (matchFlag != 0) m_messenger->MatchPhoneNumbersResultToBuddies();
      std::vector<ns_orva_messager::BuddyInfo_s> buddies;
      for (const Jvt::ABMatchEntry& e : list) {
        ns_orva_messager::BuddyInfo_s b;
        b.jid = e.jid;
        b.phoneNumber = e.number;
        b.firstName = e.name;
        buddies.push_back(b);
      }
      m_messenger->WSResponseMatchPhoneNumbers(buddies);
    } else if (result == kMatchResultGroupGone1 || result == kMatchResultGroupGone2) {
      m_messenger->MatchPhoneNumbersResultToBuddies();
    }
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnPhoneNumberResult(3, result, &list);
}
