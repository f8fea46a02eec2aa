// The part of the messenger's XMPP wrapper that the application object hands to the managers
// it owns: the XMPP client object and its stanza processing.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace tqn_xmpp {
class ITQNXmppClient;
}  // namespace tqn_xmpp

namespace ns_orva_messager {

class IOrvaMMXmppWrapper {
 public:
  // Hands the stanza to the client as a message received from the server: 1, or 0 without a
  // client.
  virtual int32_t ProcessXmppStanza(const Jvt::CStringA& stanza) = 0;
  // The client object, or null.
  virtual tqn_xmpp::ITQNXmppClient* GetXmppClient() = 0;

 protected:
  ~IOrvaMMXmppWrapper() = default;
};

}  // namespace ns_orva_messager
