// The first base of a test-code wrapper that stands in for the messenger's XMPP wrapper: while
// the wrapper part is made the client factory answers null, so the wrapper holds no client and
// every client operation answers its failure value. The subclass's constructor calls
// RestoreClientFactory once its wrapper part is made.
#pragma once

#include <utility>

#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"

namespace ns_orva_messager::testing {

class WrapperWithoutClient {
 protected:
  WrapperWithoutClient()
      : previous_(SetXmppClientFactory([]() -> tqn_xmpp::ITQNXmppClient* { return nullptr; })) {}
  void RestoreClientFactory() { SetXmppClientFactory(std::move(previous_)); }

 private:
  XmppClientFactory previous_;
};

}  // namespace ns_orva_messager::testing
