// The messenger's end-to-end receive hooks: decrypting received messages with the E2E context,
// the queues of messages that wait for their key, and the key-arrival callbacks.
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"

namespace ns_orva_messager {

using M = MessengerMember;

IMessengerE2EContextOps* COrvaMessenger::E2EContextOps() const {
  if (m_e2eContextOps != nullptr) return m_e2eContextOps;
  return member_as<CMSGE2EContext>(M::E2EContext);
}

}  // namespace ns_orva_messager
