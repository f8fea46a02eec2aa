#include "Common/p2plib/NatTypeProbe.h"

#include <openssl/rand.h>

#include <cstring>

#include "Common/p2plib/P2PSocket.h"
#include "outside/jvt/jvt_log.h"

namespace p2p {
const char kDefaultClientToken[kClientTokenSize] = "4072913358160247751";
}  // namespace p2p

NatTypeProbe::NatTypeProbe() { std::memcpy(m_token, p2p::kDefaultClientToken, sizeof(m_token)); }

void NatTypeProbe::setServers(uint32_t a1Address, uint32_t a2Address) {
  m_a1Address = a1Address;
  m_a2Address = a2Address;
}

void NatTypeProbe::setClientToken(const uint8_t token[p2p::kClientTokenSize]) {
  std::memcpy(m_token, token, sizeof(m_token));
}

void NatTypeProbe::sendRequests() {
  uint8_t id[16] = {};
  if (RAND_bytes(id, sizeof(id)) != 1) {
    for (size_t i = 0; i < sizeof(id); i += 4) {
      const uint32_t r = p2p::Random32();
      std::memcpy(id + i, &r, 4);
    }
  }
  const std::vector<uint8_t> request = p2p::MakeTestRequest(id, m_token).Write();
  // A server whose address could not be read gets nothing: address 0 would reach this PC.
  if (m_a1Address != 0) {
    p2p::SendUdp(m_socket, request.data(), request.size(), m_a1Address, p2p::kProbePortA);
  }
  if (m_a2Address != 0) {
    p2p::SendUdp(m_socket, request.data(), request.size(), m_a2Address, p2p::kProbePortA);
    p2p::SendUdp(m_socket, request.data(), request.size(), m_a2Address, p2p::kProbePortB);
  }
  JVT_LOG(0) << "Debug: Sent probe testing messages.";
}

void NatTypeProbe::takeDatagram(Answer answers[3]) {
  uint8_t buf[p2p::kMaxDatagramSize];
  uint32_t from = 0;
  uint16_t fromPort = 0;
  const int n = p2p::RecvUdp(m_socket, buf, sizeof(buf), &from, &fromPort);
  if (n < 0) return;
  P2P_Message msg;
  const bool whole = msg.Read(buf, static_cast<size_t>(n));
  JVT_LOG(0) << "Debug: Got message, type is " << msg.type;
  if (msg.type != p2p::kMsgResponse) return;
  static const char* const kNames[3] = {"Debug: TestI11 got response, mapped port is ",
                                        "Debug: TestI21 got response, mapped port is ",
                                        "Debug: TestI22 got response, mapped port is "};
  int which = -1;
  if (from == m_a1Address && fromPort == p2p::kProbePortA && from != 0) {
    which = 0;
  } else if (from == m_a2Address && from != 0 && fromPort == p2p::kProbePortA) {
    which = 1;
  } else if (from == m_a2Address && from != 0 && fromPort == p2p::kProbePortB) {
    which = 2;
  }
  if (which < 0 || answers[which].got) return;
  Answer& a = answers[which];
  a.got = true;
  if (whole && msg.hasMappedAddress) {
    a.hasMapped = true;
    a.address = msg.mappedAddress;
    a.port = msg.mappedPort;
  }
  JVT_LOG(0) << kNames[which] << a.port;
}

int NatTypeProbe::test(int* a1Reachable, int* a2Reachable, int* natClass) {
  Answer answers[3];
  bool sent = false;
  m_mappedAddress = 0;
  m_cyclesUsed = 0;
  for (int cycle = 0; cycle < p2p::kProbeCycles; ++cycle) {
    ++m_cyclesUsed;
    plat::net::poll_entry e{m_socket, plat::net::kPollRead, 0};
    const int ready = plat::net::poll({&e, 1}, p2p::kProbeCycleMs);
    if (ready < 0) {
      const int err = plat::net::last_error();
      JVT_LOG(1) << "[NatTypeProbe::test]" << "Error " << err << " " << std::strerror(errno)
                 << " in select";
      continue;
    }
    if (ready == 0) {
      if (!sent) {
        sendRequests();
        sent = true;
      }
      continue;
    }
    if ((e.got & plat::net::kPollInvalid) != 0) break;  // no socket to wait on
    takeDatagram(answers);
    if (answers[0].got && answers[1].got && answers[2].got) break;
  }

  const Answer& t11 = answers[0];
  const Answer& t21 = answers[1];
  const Answer& t22 = answers[2];
  m_mappedAddress = t11.hasMapped ? t11.address : 0;

  // Whether the public address is one of this PC's: only with an address to try, as binding
  // the any-address would always succeed.
  bool ownAddress = false;
  if (m_mappedAddress != 0) {
    const plat::net::socket_t s = p2p::BindUdpSocket(0, m_mappedAddress);
    if (s != plat::net::kInvalidSocket) {
      ownAddress = true;
      plat::net::close_socket(s);
    }
  }

  if (t11.got && !t21.got && !t22.got && a2Reachable != nullptr) *a2Reachable = 0;
  if (!t11.got && (t21.got || t22.got) && a1Reachable != nullptr) *a1Reachable = 0;

  int cls = 0;
  int result = 0;
  if (!t11.got && !t21.got) {
    cls = p2p::kNatUdpBlocked;
    result = 1;
  } else if (ownAddress) {
    cls = p2p::kNatNone;
    result = 2;
  } else if (t11.hasMapped && t21.hasMapped && t11.address == t21.address &&
             t11.port == t21.port) {
    cls = p2p::kNatMappedSame;
    result = 5;
  } else {
    cls = p2p::kNatMappedNotSame;
    const int diff = static_cast<int>(t22.port) - static_cast<int>(t21.port);
    switch (diff) {
      case 1: result = 6; break;
      case 2: result = 10; break;
      case -1: result = 9; break;
      case -2: result = 11; break;
      default: result = 7; break;
    }
  }
  if (natClass != nullptr) *natClass = cls;
  return result;
}
