// UPnP port mapping on the room's gateway: the gateway is found with SSDP, its description read
// for the WAN connection service, and AddPortMapping, GetSpecificPortMappingEntry,
// DeletePortMapping and GetExternalIPAddress are called over SOAP through the synchronous URL
// request handler. Only a gateway on this PC's LAN is believed: an SSDP answer counts when its
// Location is an http URL on the very (private or link-local) address it came from, and the
// control URL stays on that host and port. Runs on the P2P probing thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/net.h"

class ISyncUrlRequestHandler;

namespace p2p {

// Reasons of a failed UPnP operation.
constexpr int kUpnpSuccess = 0;
constexpr int kUpnpNoUPnP = 1;
constexpr int kUpnpNoUrlReqHandler = 2;
constexpr int kUpnpUrlReqFail = 3;
constexpr int kUpnpUrlReqNoResponse = 4;
constexpr int kUpnpWrongResponse = 5;
constexpr int kUpnpNotSamePort = 6;

// "Success", "NoUPnP", ... "NotSamePort"; "Unknown" for any other value.
const char* UpnpReasonName(int reason);

constexpr const char* kSsdpAddress = "239.255.255.250";
constexpr uint16_t kSsdpPort = 1900;
constexpr int kSsdpWaits = 10;
constexpr int kSsdpWaitMs = 40;
constexpr size_t kSoapBodyBuffer = 1024;
constexpr size_t kMaxAnswer = 64u << 10;  // a gateway's description or answer is never larger
// Without blanks, tabs, CR and LF at either end.

std::string Trim(const std::string& s);

// The four searches in the order they are tried, and the words their log lines name them by.
extern const char* const kSsdpSearches[4];
extern const char* const kSsdpSearchWords[4];

struct SsdpAnswer {
  std::string location;      // the description URL
  std::string baseUrl;       // up to the first "/" at or after its ninth character
  std::string searchTarget;  // the "ST:" line's value, when present
};
// Reads an SSDP answer (already trimmed); false when it has no usable Location line.
bool ParseSsdpAnswer(const std::string& text, SsdpAnswer* out);

// The host of an "http://host[:port]/..." URL, or empty when the URL is no such text.
std::string HttpUrlHost(const std::string& url);
// True for 10/8, 172.16/12, 192.168/16 and 169.254/16 (host byte order).
bool IsPrivateOrLinkLocal(uint32_t address);

// The WAN connection service of a device description: its type and the control URL (the base
// URL followed by the service's controlURL). False when the walk finds none or the control URL
// would leave the base URL's host and port.
bool FindControlUrl(const std::string& description, const std::string& baseUrl,
                    std::string* serviceType, std::string* controlUrl);

// The text of element `name` in a SOAP answer: root, its first child (the body), that one's
// first child (the response), then `name`. 0 found, 1 the path or the element is missing.
int ReadSoapAnswerValue(const std::string& answer, const char* name, std::string* value);

// The SOAP request bodies, and whether they fit the 1024-byte buffer.
std::string AddPortMappingBody(const std::string& serviceType, uint16_t port,
                               const std::string& localAddress);
std::string PortMappingBody(const char* action, const std::string& serviceType, uint16_t port);
std::string ExternalAddressBody(const std::string& serviceType);

}  // namespace p2p

class UPNPPortMapping {
 public:
  explicit UPNPPortMapping(ISyncUrlRequestHandler* handler = nullptr) : m_handler(handler) {}
  void setHandler(ISyncUrlRequestHandler* handler) { m_handler = handler; }

  // True when a control URL is known. The first call searches; later calls give its result.
  bool supportUpnp(int* reason);
  // Maps UDP port to the same port of localAddress; true when the request went through.
  bool addPortMapping(uint16_t port, int* reason, const std::string& localAddress);
  // True when the gateway maps port to the same internal port.
  bool verifyPortMapping(int* reason, uint16_t port);
  void deletePortMapping(uint16_t port);
  // The gateway's external address, empty when it gives none.
  std::string getExternalAddress();

  const std::string& controlUrl() const { return m_controlUrl; }
  const std::string& serviceType() const { return m_serviceType; }

 private:
  // The description URL answered to one search from one socket.
  bool searchOn(plat::net::socket_t s, const char* search, p2p::SsdpAnswer* out);
  bool findDescription(int search, p2p::SsdpAnswer* out);
  bool readControlUrl(const p2p::SsdpAnswer& answer);
  // Posts a SOAP body: 0 with the answer, or reason 2 or 3.
  int post(const char* action, bool quoted, const std::string& body, std::string* answer);

  std::string m_controlUrl;
  std::string m_searchTarget;
  std::string m_serviceType;
  bool m_checked = false;
  bool m_supported = false;
  ISyncUrlRequestHandler* m_handler = nullptr;
};
