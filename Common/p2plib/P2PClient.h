// The P2P client of the probing thread: the NAT type probe against two zone controllers and
// the UPnP port mapping on the room's gateway. Runs on the P2P probing thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Common/p2plib/NatTypeProbe.h"
#include "Common/p2plib/UPNPPortMapping.h"

class ISyncUrlRequestHandler;

class P2PClient {
 public:
  P2PClient();
  ~P2PClient();
  P2PClient(const P2PClient&) = delete;
  P2PClient& operator=(const P2PClient&) = delete;

  // The token of every test request (20 bytes: the first 19 of the text, NUL-padded).
  void setClientToken(const std::string& token);

  // Probes the NAT against A1 and A2 (host texts; their ports are replaced by 3478 and 3479).
  // The NAT result; *natClass and the reachable flags (set to 1 by the caller) as the probe
  // found them. Class 0 and result 0 when no socket could be made.
  int getNatType(int* a1Reachable, int* a2Reachable, int* natClass, const std::string& a1Host,
                 const std::string& a2Host);

  // The address A1 saw in the last probe, "0.0.0.0" when none.
  std::string getPublicAddress() const;
  // This PC's address as the last probe found it, "0.0.0.0" until known.
  const std::string& getLocalAddress() const { return m_localAddress; }

  // The UPnP operations on the gateway, their HTTP requests through the handler (not owned).
  void setUrlRequestHandler(ISyncUrlRequestHandler* handler);
  bool supportUpnp(int* reason) { return m_upnp.supportUpnp(reason); }
  // Maps UDP port on the gateway to the same port of this PC; true when the request went through.
  bool mapPort(uint16_t port, int* reason);
  bool verifyPortMapping(int* reason, uint16_t port) { return m_upnp.verifyPortMapping(reason, port); }
  void unmapPort(uint16_t port) { m_upnp.deletePortMapping(port); }
  std::string getExternalAddress() { return m_upnp.getExternalAddress(); }

 private:
  void refreshLocalAddress();

  std::string m_localAddress = "0.0.0.0";
  uint16_t m_localPort = 0;
  UPNPPortMapping m_upnp;
  bool m_portMapped = false;     // cleared before each port-mapping attempt
  bool m_portVerified = false;   // cleared before each port-mapping attempt
  ISyncUrlRequestHandler* m_urlRequestHandler = nullptr;
  NatTypeProbe m_probe;
};
