// Random input as a probe datagram, an SSDP answer, a device description and a SOAP answer: the
// readers stay within their input and never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/p2plib/P2PMessage.h"
#include "Common/p2plib/UPNPPortMapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  P2P_Message m;
  m.Read(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  p2p::SsdpAnswer answer;
  if (p2p::ParseSsdpAnswer(p2p::Trim(text), &answer)) (void)p2p::HttpUrlHost(answer.location);
  std::string type, url, value;
  p2p::FindControlUrl(text, "http://192.168.1.1:5000", &type, &url);
  p2p::ReadSoapAnswerValue(text, "NewInternalPort", &value);
  return 0;
}
