// Invitations the notification manager hands over: each goes to the invitation handler, which
// turns it into one record for the user interface. A received invitation the handler took
// counts once in the IM metrics.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/calendar/InvitationEvent.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"

int CKVPTApp::OnInvitationReceived(KV_webservice::IInvitationItem* invitation,
                                   const Jvt::CStringW& senderId,
                                   const Jvt::CStringW& senderDevice,
                                   const Jvt::CStringW& senderName, const GroupRecord* group) {
  const int32_t handled =
      PostInvitationEvent(invitation, senderId, senderDevice, senderName, group);
  if (handled != 1) return 0;
  // A received invitation counts as the pairs {0, 0} and {1, 0}.
  if (m_metricsCache != nullptr) ns_orva_messager::AddCountPairs(m_metricsCache, 0, 0, 1, 0);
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
