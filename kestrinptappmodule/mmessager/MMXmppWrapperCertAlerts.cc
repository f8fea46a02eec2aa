// The untrusted server certificate's summary for the trust prompt, and availability alerts.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

// Milliseconds since 1970 of a host time, as the alert's wire text.
bool CertAlertsTimeToText(Jvt::Time t, Jvt::CStringW& out) {
  // The internal value counts microseconds, so the division gives whole milliseconds:
  // 1700000000123456 becomes the text "1700000000123".
  const int64_t ms = t.ToInternalValue() / 1000;
  // A time before 1970 or within its first millisecond has no wire text; out then keeps what it
  // held.
  if (ms <= 0) return false;
  out = Jvt::UTF8ToWide(std::to_string(ms));
  return true;
}

// A wire text of milliseconds since 1970 as a host time; empty or unreadable text is 0.
Jvt::Time CertAlertsTextToTime(const Jvt::CStringW& text) {
  if (text.IsEmpty()) return Jvt::Time();
  // wcstoll reports overflow through errno but does not reset it on success, so a value left by an
  // earlier call would make good text look unreadable.
  errno = 0;
  wchar_t* end = nullptr;
  const long long ms = std::wcstoll(text.GetString(), &end, 10);
  // The whole text must be one positive number: "12x" stops at the x, "abc" leaves end at the
  // start, and "0" or "-5" falls to the last test.
  if (errno != 0 || end == text.GetString() || *end != L'\0' || ms <= 0) return Jvt::Time();
  return Jvt::Time::FromInternalValue(static_cast<int64_t>(ms) * 1000);
}

}  // namespace

// Text ahead of the first "SN:" is skipped, and without that mark info stays untouched. The rest
// is cut at each semicolon into key and value. Keys must match exactly, including case and spaces,
// unknown keys are passed over, and a repeated key leaves its last value.
void COrvaMMXmppWrapper::ParseCertSummary(const Jvt::CStringA& summary, CertSummaryInfo& info) {
  if (summary.IsEmpty()) return;
  const std::string_view whole = summary.view();
  const size_t start = whole.find("SN:");
  if (start == std::string_view::npos) return;
  std::string_view rest = whole.substr(start);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view segment = rest.substr(0, end);
    // The last segment has no semicolon after it; emptying rest there ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t colon = segment.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = segment.substr(0, colon);
    // Splitting at the first colon keeps later ones in the value: "FingerPrint:AA:BB" gives
    // "AA:BB". The std::string supplies the terminating zero that a string_view piece lacks.
    const Jvt::CStringA value(std::string(segment.substr(colon + 1)).c_str());
    if (key == "SN") {
      info.sn = value;
    } else if (key == "Subject") {
      info.subject = value;
    } else if (key == "Issuer") {
      info.issuer = value;
    } else if (key == "FingerPrint") {
      info.fingerPrint = value;
    } else if (key == "CA FingerPrint") {
      info.caFingerPrint = value;
    } else if (key == "Request Host") {
      info.requestHost = value;
    } else if (key == "DNS Names") {
      info.dnsNames = value;
    }
  }
}

int32_t COrvaMMXmppWrapper::OnSSLVerifyCertFail(const tqn_xmpp::NText& summary) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnSSLVerifyCertFail] cert: " << summary;
  ParseCertSummary(summary, m_certSummary);
  return 0;
}

// Returns 1 once the request is both sent and tracked, and 0 on each earlier exit. The final
// outcome comes later through OnAvailableAlertAdded.
int32_t COrvaMMXmppWrapper::AddAvailableAlertBuddy(Jvt::Time expiry, const Jvt::CStringW& jid) {
  if (m_alertRequests == nullptr) return 0;
  if (!IsXmppConnected() || jid.IsEmpty() || expiry.is_null()) return 0;
  if (!m_alertsSupported) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::AddAvailableAlertBuddy], server dont' support";
    return 0;
  }
  Jvt::CStringW expiryText;
  if (!CertAlertsTimeToText(expiry, expiryText)) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::AddAvailableAlertBuddy], Int64ToString failed";
    return 0;
  }
  Jvt::CStringW reqId;
  if (m_client->AddAvailableAlert(jid, expiryText, &reqId) != 0) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::AddAvailableAlertBuddy], xmpp client OrvaExt_AddAvailableAlertBuddy failed";
    return 0;
  }
  // The id is known only after the client call has filled it. Tracking JID and expiry under it
  // lets OnAvailableAlertAdded report the values asked for here.
  if (!m_alertRequests->AddAlertRequestWithTime(jid, expiry, reqId)) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::AddAvailableAlertBuddy], track request id failed";
    return 0;
  }
  return 1;
}

int32_t COrvaMMXmppWrapper::RemoveAvailableAlertBuddy(const Jvt::CStringW& jid) {
  if (m_alertRequests == nullptr) return 0;
  if (!IsXmppConnected() || jid.IsEmpty()) return 0;
  if (!m_alertsSupported) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::RemoveAvailableAlertBuddy], server dont' support";
    return 0;
  }
  Jvt::CStringW reqId;
  if (m_client->RemoveAvailableAlert(jid, &reqId) != 0) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::RemoveAvailableAlertBuddy], xmpp client OrvaExt_RemoveAvailableAlertBuddy "
                  "failed";
    return 0;
  }
  // No expiry is kept for a removal; OnAvailableAlertRemoved needs just the JID back.
  if (!m_alertRequests->AddAlertRequest(jid, reqId)) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::RemoveAvailableAlertBuddy], track request id failed";
    return 0;
  }
  return 1;
}

int32_t COrvaMMXmppWrapper::OnQueryAvailableAlertResult(const tqn_xmpp::WText& reqId, int32_t a, int32_t b) {
  if (m_sink == nullptr || m_alertRequests == nullptr) return 2;
  // An answer whose id is not being tracked stops here with 2 and does not reach the sink.
  if (!m_alertRequests->RemoveAlertRequest(reqId)) return 2;
  (void)b;
  m_sink->OnQueryAvailableAlertBuddyAll({}, a);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnAvailableAlertAdded(const tqn_xmpp::WText& reqId, const tqn_xmpp::AvailableAlert& alert,
                                                  int32_t result) {
  if (m_sink == nullptr || m_alertRequests == nullptr) return 2;
  Jvt::CStringW jid;
  Jvt::Time expiry;
  // A tracked id means this client asked, so the sink gets the remembered values and 0 as third
  // argument; the other branch passes 1.
  if (m_alertRequests->TakeAlertRequestWithTime(reqId, jid, expiry)) {
    m_sink->OnAddAvailableAlertBuddy(jid, expiry, 0, result);
  } else {
    // Added by another resource of mine: the record carries the JID and the expiry.
    m_sink->OnAddAvailableAlertBuddy(alert.jid, CertAlertsTextToTime(alert.expiry), 1, result);
  }
  return 0;
}

int32_t COrvaMMXmppWrapper::OnAvailableAlertRemoved(const tqn_xmpp::WText& reqId, const tqn_xmpp::WText& jid,
                                                    int32_t result) {
  if (m_sink == nullptr || m_alertRequests == nullptr) return 2;
  Jvt::CStringW asked;
  // As with additions, 0 marks a removal asked for here and 1 one that was not, which takes its
  // JID from the notification.
  if (m_alertRequests->TakeAlertRequest(reqId, asked)) {
    m_sink->OnRemoveAvailableAlertBuddy(asked, 0, result);
  } else {
    m_sink->OnRemoveAvailableAlertBuddy(jid, 1, result);
  }
  return 0;
}

}  // namespace ns_orva_messager
