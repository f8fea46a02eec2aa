#include "Common/p2plib/P2PClient.h"

#include <algorithm>
#include <cstring>

#include "Common/p2plib/P2PSocket.h"
#include "outside/jvt/jvt_log.h"

P2PClient::P2PClient() = default;
P2PClient::~P2PClient() = default;

void P2PClient::setClientToken(const std::string& token) {
  uint8_t t[p2p::kClientTokenSize] = {};
  std::memcpy(t, token.data(), std::min(token.size(), p2p::kClientTokenSize - 1));
  m_probe.setClientToken(t);
}

int P2PClient::getNatType(int* a1Reachable, int* a2Reachable, int* natClass,
                          const std::string& a1Host, const std::string& a2Host) {
  refreshLocalAddress();
  m_localPort = p2p::RandomPort();
  uint32_t a1 = 0;
  uint32_t a2 = 0;
  p2p::ParseHostAndPort(a1Host, &a1);
  p2p::ParseHostAndPort(a2Host, &a2);
  m_probe.setServers(a1, a2);

  const uint32_t localAddress = p2p::AddressFromText(m_localAddress);
  plat::net::socket_t s = p2p::BindUdpSocket(m_localPort, localAddress);
  if (s == plat::net::kInvalidSocket) {
    m_localPort = p2p::RandomPort();
    s = p2p::BindUdpSocket(m_localPort, localAddress);
  }
  if (s == plat::net::kInvalidSocket) {
    JVT_LOG(1) << "P2PClient::getNatType, createSocket failed: " << m_localPort;
    if (natClass != nullptr) *natClass = p2p::kNatNoSocket;
    return 0;
  }
  m_probe.setSocket(s);
  const int result = m_probe.test(a1Reachable, a2Reachable, natClass);
  m_probe.setSocket(plat::net::kInvalidSocket);
  plat::net::close_socket(s);
  return result;
}

std::string P2PClient::getPublicAddress() const {
  return p2p::AddressText(m_probe.mappedAddress());
}

void P2PClient::refreshLocalAddress() {
  const std::string local = p2p::GetLocalAddressText();
  if (!local.empty()) m_localAddress = local;
}

void P2PClient::setUrlRequestHandler(ISyncUrlRequestHandler* handler) {
  m_urlRequestHandler = handler;
  m_upnp.setHandler(handler);
}

bool P2PClient::mapPort(uint16_t port, int* reason) {
  m_portMapped = false;
  m_portVerified = false;
  refreshLocalAddress();
  m_portMapped = m_upnp.addPortMapping(port, reason, m_localAddress);
  return m_portMapped;
}
