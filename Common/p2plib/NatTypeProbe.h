// The NAT type probe: three test requests to two zone controllers (A1 port 3478, A2 ports 3478
// and 3479) and the NAT class read from which of them answered and with which mapped address.
// Runs on the P2P probing thread only.
#pragma once

#include <cstdint>

#include "Common/p2plib/P2PMessage.h"
#include "platform/net/net.h"

namespace p2p {

// NAT classes.
constexpr int kNatNoSocket = 0;
constexpr int kNatMappedSame = 1;
constexpr int kNatMappedNotSame = 2;
constexpr int kNatNone = 3;
constexpr int kNatUdpBlocked = 4;

constexpr uint16_t kProbePortA = 3478;
constexpr uint16_t kProbePortB = 3479;
constexpr int kProbeCycles = 20;
constexpr int kProbeCycleMs = 150;

// The 19 digits and the NUL every test request carries unless a setting gives another token.
extern const char kDefaultClientToken[kClientTokenSize];

}  // namespace p2p

class NatTypeProbe {
 public:
  NatTypeProbe();

  void setServers(uint32_t a1Address, uint32_t a2Address);
  void setClientToken(const uint8_t token[p2p::kClientTokenSize]);
  void setSocket(plat::net::socket_t s) { m_socket = s; }

  // Runs the probe on the socket: the NAT result, with *natClass set and the reachable flags
  // cleared as the answers say (the caller sets them to 1).
  int test(int* a1Reachable, int* a2Reachable, int* natClass);

  // The address A1 saw the request come from; 0 when it did not answer with one.
  uint32_t mappedAddress() const { return m_mappedAddress; }
  // How many wait cycles the last run used.
  int cyclesUsed() const { return m_cyclesUsed; }

 private:
  struct Answer {
    bool got = false;
    bool hasMapped = false;
    uint32_t address = 0;
    uint16_t port = 0;
  };
  void sendRequests();
  void takeDatagram(Answer answers[3]);

  uint32_t m_a1Address = 0;
  uint16_t m_a1Port = p2p::kProbePortA;
  uint32_t m_a2Address = 0;
  uint16_t m_a2Port = p2p::kProbePortA;
  uint32_t m_mappedAddress = 0;
  plat::net::socket_t m_socket = plat::net::kInvalidSocket;
  uint8_t m_token[p2p::kClientTokenSize] = {};
  int m_cyclesUsed = 0;
};
