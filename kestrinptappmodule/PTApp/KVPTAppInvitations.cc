// Invitations the notification manager hands over: each goes to the invitation handler, which
// turns it into one record for the user interface. A received invitation the handler took
// counts once in the IM metrics.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/calendar/InvitationEvent.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"

namespace {

// The metrics cache counts in pairs of 32-bit halves; a received invitation is the pairs
// {0, 0} and {1, 0}.
void ReportReceivedInvitation(ns_orva_messager::MetricsCacheBroker* cache) {
  auto pair = [](int32_t low, int32_t high) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(low)) |
                                static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32);
  };
  cache->AddFirstCount(pair(0, 0));
  cache->AddSecondCount(pair(1, 0));
}

}  // namespace

int CKVPTApp::OnInvitationReceived(KV_webservice::IInvitationItem* invitation,
                                   const Jvt::CStringW& senderId,
                                   const Jvt::CStringW& senderDevice,
                                   const Jvt::CStringW& senderName, const GroupRecord* group) {
  const int32_t handled =
      PostInvitationEvent(invitation, senderId, senderDevice, senderName, group);
  if (handled != 1) return 0;
  if (m_metricsCache != nullptr) ReportReceivedInvitation(m_metricsCache);
  return 1;
}

int CKVPTApp::OnInvitationEvent(KV_webservice::IInvitationItem* invitation,
                                const Jvt::CStringW& senderId,
                                const Jvt::CStringW& senderDevice) {
  // An acceptance or a decline carries no sender name and no group.
  PostInvitationEvent(invitation, senderId, senderDevice, Jvt::CStringW(), nullptr);
  return 1;
}

int CKVPTApp::OnInvitationEvent_2(KV_webservice::IInvitationItem* invitation,
                                  const Jvt::CStringW& senderId,
                                  const Jvt::CStringW& senderDevice) {
  return OnInvitationEvent(invitation, senderId, senderDevice);
}
