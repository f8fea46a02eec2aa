// The data helper, the social XMPP manager and the messenger's XMPP wrapper as the application
// object uses them (the XMPP subsystem builds them; until then the manager factory gives
// doubles).
#pragma once

#include <cstdint>

#include "outside/jvt/message_loop.h"

class CKVPTDataHelper : public Jvt::IKVIdleHandler {
 public:
  virtual ~CKVPTDataHelper() = default;
};

class CTQNPTXmppMgr : public Jvt::IKVIdleHandler {
 public:
  virtual ~CTQNPTXmppMgr() = default;
  // Stops the XMPP layer at shutdown.
  virtual void Stop() = 0;
};

// The messenger's XMPP wrapper, reached through the messenger.
class COrvaMMXmppWrapper {
 public:
  virtual ~COrvaMMXmppWrapper() = default;
  virtual void NotifyAppActive(int32_t value) = 0;
  // Whether the network is gone (state 0).
  virtual void NotifyNetworkDown(bool down) = 0;
  // Starts the re-login helper when the wrapper holds one.
  virtual void StartReloginHelper() = 0;
};
