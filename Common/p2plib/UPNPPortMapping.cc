/*
 * Finds the LAN's UPnP gateway by SSDP multicast, reads its device description for a WAN
 * connection service, and posts SOAP requests to that service's control URL. The free functions
 * build and parse the texts, while the class adds the sockets, the HTTP handler and the results it
 * keeps. supportUpnp drives the search through findDescription, searchOn and readControlUrl, which
 * fills m_serviceType and m_controlUrl; post and the body builders then depend on both.
 * addPortMapping runs supportUpnp itself, but verifyPortMapping, deletePortMapping and
 * getExternalAddress go straight to post, so they need an earlier supportUpnp that succeeded.
 */
#include "Common/p2plib/UPNPPortMapping.h"

#include <netinet/in.h>
#include <cstring>
#include <strings.h>
#include <tinyxml2.h>

#include "Common/p2plib/P2PSocket.h"
#include "Common/p2plib/SyncUrlRequestHandler.h"
#include "outside/jvt/jvt_log.h"
#include "platform/net/socket_ops.h"

namespace p2p {

// Entry i pairs with entry i of kSsdpSearchWords, and supportUpnp loops over exactly 4, so the two
// arrays and that loop change together. The texts differ only in their ST line, with the broadest
// target, any root device, last.
const char* const kSsdpSearches[4] = {
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
    "ST:urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
    "MAN:\"ssdp:discover\"\r\nMX: 3\r\n\r\n\r\n",
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
    "ST:urn:schemas-upnp-org:service:WANPPPConnection:1\r\n"
    "MAN:\"ssdp:discover\"\r\nMX: 3\r\n\r\n\r\n",
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
    "ST:urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
    "MAN:\"ssdp:discover\"\r\nMX: 3\r\n\r\n\r\n",
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
    "ST:upnp:rootdevice\r\n"
    "MAN:\"ssdp:discover\"\r\nMX: 3\r\n\r\n\r\n",
};
const char* const kSsdpSearchWords[4] = {"gateway", "wanpppconnection", "wanipconnection",
                                         "root device"};


std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  // Text made of blanks only must leave here: substr with npos as its start throws
  // std::out_of_range.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

namespace {

constexpr const char* kEnvelopeStart =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
// Needs at <= s.size(), because the unsigned subtraction would otherwise wrap to a huge length.
// Callers pass 0 or an offset inside the text.
bool StartsWithNoCase(const std::string& s, size_t at, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() - at >= n && strncasecmp(s.c_str() + at, prefix, n) == 0;
}

// The value of the first line starting with `name` (case-insensitive, as header names are):
// 0 found, 1 no such line, 2 the line has no end, 3 it has no colon.
int HeaderLine(const std::string& text, const char* name, std::string* value) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    // The name is tested before the line end, so a matching last line without LF gives 2, while a
    // last line that doesn't match ends the loop and gives 1. The name is a plain prefix, which is
    // why one passed without its colon can still end in 3.
    if (StartsWithNoCase(text, at, name)) {
      if (lf == std::string::npos) return 2;
      std::string line = text.substr(at, lf - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      if (colon == std::string::npos) return 3;
      *value = Trim(line.substr(colon + 1));
      return 0;
    }
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  return 1;
}

// Compares the deviceType of each `child` element under parent, case-sensitively, and gives the
// first that equals type1 or type2. A null type2 means there is no alternative; an element without
// deviceType text is skipped. The result points into the caller's document and lives only as long
// as it does.
const tinyxml2::XMLElement* ChildWithType(const tinyxml2::XMLElement* parent, const char* child,
                                  const char* type1, const char* type2) {
  if (parent == nullptr) return nullptr;
  for (const tinyxml2::XMLElement* e = parent->FirstChildElement(child); e != nullptr;
       e = e->NextSiblingElement(child)) {
    const tinyxml2::XMLElement* t = e->FirstChildElement("deviceType");
    const char* text = t != nullptr ? t->GetText() : nullptr;
    if (text == nullptr) continue;
    if (std::strcmp(text, type1) == 0 || (type2 != nullptr && std::strcmp(text, type2) == 0)) {
      return e;
    }
  }
  return nullptr;
}

std::string Line(const std::string& s) { return s + "\r\n"; }

std::string ElementLine(const char* name, const std::string& value) {
  return Line(std::string("<") + name + ">" + value + "</" + name + ">");
}

}  // namespace

// The table is indexed by the kUpnp constants 0 to 6, so a new reason needs its name at the same
// position and a higher bound in the test below.
const char* UpnpReasonName(int reason) {
  static const char* const kNames[] = {"Success",          "NoUPnP",        "NoUrlReqHandler",
                                       "UrlReqFail",       "UrlReqNoResponse", "WrongResponse",
                                       "NotSamePort"};
  return reason >= 0 && reason <= 6 ? kNames[reason] : "Unknown";
}

bool ParseSsdpAnswer(const std::string& text, SsdpAnswer* out) {
  *out = SsdpAnswer();
  std::string location;
  switch (HeaderLine(text, "location", &location)) {
    case 1:
      JVT_LOG(1) << "[UPNPPortMapping::ParseSsdpAnswer] no location line, return directly";
      return false;
    case 2:
      JVT_LOG(1) << "[UPNPPortMapping::ParseSsdpAnswer] no line-feed control char, return directly";
      return false;
    case 3:
      JVT_LOG(1) << "[UPNPPortMapping::ParseSsdpAnswer] no comma char, return directly";
      return false;
    default:
      break;
  }
  // A Location line with nothing after its colon is found by HeaderLine but gives no URL to fetch.
  if (location.empty()) return false;
  out->location = location;
  // In an http URL the scheme's slashes sit at 5 and 6, so a search from 8 meets the slash that
  // starts the path. baseUrl therefore keeps scheme, host and port without a trailing slash; a URL
  // without a path is taken whole.
  const size_t slash = location.size() > 8 ? location.find('/', 8) : std::string::npos;
  out->baseUrl = slash == std::string::npos ? location : location.substr(0, slash);
  std::string st;
  // The search target is informative only: without it the answer still counts and searchTarget
  // stays empty.
  const int r = HeaderLine(text, "st:", &st);
  if (r == 0) {
    out->searchTarget = st;
  } else if (r == 3) {
    JVT_LOG(1) << "[UPNPPortMapping::ParseSsdpAnswer] no comma at str1: " << text.substr(0, 64);
  }
  return true;
}

std::string HttpUrlHost(const std::string& url) {
  if (!StartsWithNoCase(url, 0, "http://")) return {};
  const size_t start = 7;
  // The port is cut off along with path, query and fragment, since searchOn compares the result
  // with the sender's dotted address, which carries no port.
  const size_t end = url.find_first_of(":/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  if (authority.empty() || authority.find('@') != std::string::npos) return {};
  return authority;
}

// Each shift keeps just the network part of a host-order address. For the /12 range, (172 << 4) |
// 1 is 2753: a second octet of 31 gives 44063 >> 4 = 2753 and matches, while 32 gives 2754 and
// doesn't.
bool IsPrivateOrLinkLocal(uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u) ||
         (a >> 16) == ((169u << 8) | 254u);
}

// Walks root, gateway device, WAN device, connection device and service, taking the first match at
// each level. The two outputs are written together, and only on success, so a failed walk leaves
// the caller's values as they were.
bool FindControlUrl(const std::string& description, const std::string& baseUrl,
                    std::string* serviceType, std::string* controlUrl) {
  // Collapsing whitespace also trims the ends of element text, so the exact strcmp tests below
  // still match when a gateway puts a type on an indented line of its own.
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (doc.Parse(description.data(), description.size()) != tinyxml2::XML_SUCCESS || doc.RootElement() == nullptr) {
    return false;
  }
  for (const tinyxml2::XMLElement* igd = doc.RootElement()->FirstChildElement("device"); igd != nullptr;
       igd = igd->NextSiblingElement("device")) {
    const tinyxml2::XMLElement* t = igd->FirstChildElement("deviceType");
    if (t == nullptr || t->GetText() == nullptr ||
        std::strcmp(t->GetText(), "urn:schemas-upnp-org:device:InternetGatewayDevice:1") != 0) {
      continue;
    }
    const tinyxml2::XMLElement* igdList = igd->FirstChildElement("deviceList");
    for (const tinyxml2::XMLElement* wan = igdList != nullptr ? igdList->FirstChildElement("device")
                                                      : nullptr;
         wan != nullptr; wan = wan->NextSiblingElement("device")) {
      const tinyxml2::XMLElement* wt = wan->FirstChildElement("deviceType");
      if (wt == nullptr || wt->GetText() == nullptr ||
          std::strcmp(wt->GetText(), "urn:schemas-upnp-org:device:WANDevice:1") != 0) {
        continue;
      }
      const tinyxml2::XMLElement* conn =
          ChildWithType(wan->FirstChildElement("deviceList"), "device",
                        "urn:schemas-upnp-org:device:WANConnectionDevice:1",
                        "urn:schemas-upnp-org:service:WANPPPConnection:1");
      // A WAN device without a connection device or a service is passed over in favour of the next
      // one. Once a service is found the walk is settled: if its type or control URL is unusable,
      // the function returns false instead of looking further.
      if (conn == nullptr) continue;
      const tinyxml2::XMLElement* list = conn->FirstChildElement("serviceList");
      const tinyxml2::XMLElement* service = list != nullptr ? list->FirstChildElement("service") : nullptr;
      if (service == nullptr) continue;
      const tinyxml2::XMLElement* type = service->FirstChildElement("serviceType");
      const tinyxml2::XMLElement* control = service->FirstChildElement("controlURL");
      if (type == nullptr || type->GetText() == nullptr || control == nullptr ||
          control->GetText() == nullptr) {
        return false;
      }
      // baseUrl has no trailing slash, so a path without a leading one would run into the port: a
      // base ending in 49100 with "1/ctl" would name port 491001.
      const std::string path = control->GetText();
      // The control URL stays on the description's host and port: a path, nothing else.
      if (path.empty() || path[0] != '/' || path.find_first_of("@\\ \t\r\n") != std::string::npos) {
        return false;
      }
      *serviceType = type->GetText();
      *controlUrl = baseUrl + path;
      return true;
    }
  }
  return false;
}

// Goes by position, not by the names of the envelope, body and response elements. A SOAP fault
// takes the response's place and normally lacks the wanted element, so it ends as 1, as does text
// that isn't XML. An element that is present but empty gives 0 with an empty value; on 1 the value
// is untouched.
int ReadSoapAnswerValue(const std::string& answer, const char* name, std::string* value) {
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  const bool parsed = doc.Parse(answer.data(), answer.size()) == tinyxml2::XML_SUCCESS;
  const tinyxml2::XMLElement* root = parsed ? doc.RootElement() : nullptr;
  const tinyxml2::XMLElement* body = root != nullptr ? root->FirstChildElement() : nullptr;
  const tinyxml2::XMLElement* response = body != nullptr ? body->FirstChildElement() : nullptr;
  const tinyxml2::XMLElement* item = response != nullptr ? response->FirstChildElement(name) : nullptr;
  if (item == nullptr) return 1;
  *value = item->GetText() != nullptr ? item->GetText() : "";
  return 0;
}

// Asks for the same UDP port on both sides: port 40000 fills both NewExternalPort and
// NewInternalPort. Arguments stand in the order the UPnP action declares them, which gateways may
// insist on. A lease of 0 asks for a mapping without expiry, so it stays until deletePortMapping
// or the gateway drops it.
std::string AddPortMappingBody(const std::string& serviceType, uint16_t port,
                               const std::string& localAddress) {
  const std::string p = std::to_string(port);
  return Line("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + Line(kEnvelopeStart) +
         Line("<s:Body>") + Line("<u:AddPortMapping xmlns:u=\"" + serviceType + "\">") +
         Line("<NewRemoteHost></NewRemoteHost>") + ElementLine("NewExternalPort", p) +
         Line("<NewProtocol>UDP</NewProtocol>") + ElementLine("NewInternalPort", p) +
         ElementLine("NewInternalClient", localAddress) + Line("<NewEnabled>1</NewEnabled>") +
         ElementLine("NewPortMappingDescription", "Orva UDP at " + localAddress + ":" + p + " ") +
         Line("<NewLeaseDuration>0</NewLeaseDuration>") + Line("</u:AddPortMapping>") +
         Line("</s:Body>") + Line("</s:Envelope>") + Line("");
}

// Serves both GetSpecificPortMappingEntry and DeletePortMapping, since each identifies a mapping
// by remote host, external port and protocol. These values must equal those AddPortMappingBody
// sent, or the gateway looks for another entry.
std::string PortMappingBody(const char* action, const std::string& serviceType, uint16_t port) {
  return Line("<?xml version=\"1.0\"?>") + Line(kEnvelopeStart) + Line("<s:Body>") +
         Line(std::string("<u:") + action + " xmlns:u=\"" + serviceType + "\">") +
         Line("<NewRemoteHost></NewRemoteHost>") +
         ElementLine("NewExternalPort", std::to_string(port)) +
         Line("<NewProtocol>UDP</NewProtocol>") + Line(std::string("</u:") + action + ">") +
         Line("</s:Body>") + Line("</s:Envelope>");
}

std::string ExternalAddressBody(const std::string& serviceType) {
  return Line("<?xml version=\"1.0\"?>") + Line(kEnvelopeStart) + Line("<s:Body>") +
         Line("<u:GetExternalIPAddress xmlns:u=\"" + serviceType +
              "\"></u:GetExternalIPAddress>") +
         Line("</s:Body>") + Line("</s:Envelope>");
}

}  // namespace p2p

bool UPNPPortMapping::searchOn(plat::net::socket_t s, const char* search, p2p::SsdpAnswer* out) {
  // A failed send is logged but doesn't end the search: SendUdp reports on the last of its three
  // sends only, so an earlier one may have gone out and be answered.
  if (!p2p::SendUdp(s, search, std::strlen(search), p2p::AddressFromText(p2p::kSsdpAddress),
                    p2p::kSsdpPort)) {
    JVT_LOG(1) << "Error: Send UPNP Message failed ";
  }
  // Waits at most 10 times 40 ms, 400 ms in all. A timeout, a failed receive and an ignored answer
  // each use up one turn, so a busy network can't prolong the search.
  for (int wait = 0; wait < p2p::kSsdpWaits; ++wait) {
    plat::net::poll_entry e{s, plat::net::kPollRead, 0};
    const int ready = plat::net::poll({&e, 1}, p2p::kSsdpWaitMs);
    if (ready <= 0) continue;
    char buf[2048];
    uint32_t from = 0;
    uint16_t fromPort = 0;
    const int n = p2p::RecvUdp(s, buf, sizeof(buf), &from, &fromPort);
    if (n < 0) continue;
    const std::string text = p2p::Trim(std::string(buf, static_cast<size_t>(n)));
    // An answer that can't be parsed ends this search, while one that parses but fails the sender
    // check below only costs a turn.
    if (!p2p::ParseSsdpAnswer(text, out)) {
      JVT_LOG(1) << "Failed to parse UPNP string";
      break;
    }
    // Only a gateway on this LAN that names itself is asked anything.
    if (!p2p::IsPrivateOrLinkLocal(from) ||
        p2p::HttpUrlHost(out->location) != p2p::AddressText(from)) {
      JVT_LOG(2) << "[UPNPPortMapping::supportUpnp] answer from " << p2p::AddressText(from)
                 << " names another host or is not on the LAN, ignored: " << out->location;
      *out = p2p::SsdpAnswer();
      continue;
    }
    return true;
  }
  JVT_LOG(2) << "Warning: Somehow I did not get any uPNP message reply in current network ";
  return false;
}

// Tries twice: first from any address with a port the system picks, then from this PC's own
// address on a random port with the multicast interface set, for PCs where the default route isn't
// the gateway's LAN. With no answer, one search waits up to 800 ms, and the four of supportUpnp
// about 3.2 seconds plus sending time. Each socket is closed here, whatever searchOn returns.
bool UPNPPortMapping::findDescription(int search, p2p::SsdpAnswer* out) {
  const char* text = p2p::kSsdpSearches[search];
  plat::net::socket_t s = p2p::BindUdpSocket(0, 0);
  if (s != plat::net::kInvalidSocket) {
    const bool found = searchOn(s, text, out);
    plat::net::close_socket(s);
    if (found) return true;
  }
  const std::string local = p2p::GetLocalAddressText();
  const uint32_t localAddress = p2p::AddressFromText(local);
  s = p2p::BindUdpSocket(p2p::RandomPort(), localAddress);
  if (s == plat::net::kInvalidSocket) return false;
  in_addr iface{};
  // in_addr holds network byte order, while p2p addresses are in host order.
  iface.s_addr = htonl(localAddress);
  plat::net::set_option(s, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof(iface));
  const bool found = searchOn(s, text, out);
  plat::net::close_socket(s);
  return found;
}

bool UPNPPortMapping::readControlUrl(const p2p::SsdpAnswer& answer) {
  if (m_handler == nullptr) return false;
  std::string description;
  // No header lines and an empty body make the handler fetch the URL rather than post to it. A
  // description of exactly 65536 bytes is still accepted, one byte more is refused.
  if (m_handler->SyncUrlRequest(answer.location.c_str(), nullptr, 0, std::string(),
                                &description) == 0 ||
      description.size() > p2p::kMaxAnswer) {
    return false;
  }
  return p2p::FindControlUrl(description, answer.baseUrl, &m_serviceType, &m_controlUrl);
}

bool UPNPPortMapping::supportUpnp(int* reason) {
  if (m_checked) {
    if (reason != nullptr) *reason = m_supported ? p2p::kUpnpSuccess : p2p::kUpnpNoUPnP;
    return m_supported;
  }
  // Set before the search, so a failure is remembered too and later calls return at once. The
  // handler must therefore be in place before the first call: without one readControlUrl fails,
  // and a later setHandler doesn't start a new search.
  m_checked = true;
  for (int i = 0; i < 4; ++i) {
    p2p::SsdpAnswer answer;
    if (!findDescription(i, &answer)) {
      JVT_LOG(1) << "[UPNPPortMapping::supportUpnp] fail to listen feedback for "
                 << p2p::kSsdpSearchWords[i];
      continue;
    }
    m_searchTarget = answer.searchTarget;
    if (!readControlUrl(answer)) {
      JVT_LOG(1) << "[UPNPPortMapping::supportUpnp] fail to get control url for "
                 << p2p::kSsdpSearchWords[i] << " desc url:" << answer.location;
      // Another search target may be answered by a different device or with another description
      // URL, so a failed description only ends this turn.
      continue;
    }
    JVT_LOG(1) << "[UPNPPortMapping::supportUpnp] control url:" << m_controlUrl
               << " st:" << m_searchTarget << " service:" << m_serviceType;
    m_supported = true;
    if (reason != nullptr) *reason = p2p::kUpnpSuccess;
    return true;
  }
  if (reason != nullptr) *reason = p2p::kUpnpNoUPnP;
  return false;
}

// Success means only that the handler delivered an answer of acceptable size; its content isn't
// looked at here. Callers that need a value read it with ReadSoapAnswerValue.
int UPNPPortMapping::post(const char* action, bool quoted, const std::string& body,
                          std::string* answer) {
  if (m_handler == nullptr) return p2p::kUpnpNoUrlReqHandler;
  // The body is built in a buffer of 1024 bytes: one that would not fit is never sent.
  if (body.size() >= p2p::kSoapBodyBuffer) {
    JVT_LOG(1) << "[UPNPPortMapping::post] " << action << " body too long: " << body.size();
    return p2p::kUpnpUrlReqFail;
  }
  // The header names the same service type and action as the body, so the action passed here must
  // be the one the body was built with. `quoted` only decides whether the value stands in double
  // quotes.
  const std::string soapAction = quoted
                                     ? "SOAPAction:\"" + m_serviceType + "#" + action + "\""
                                     : "SOAPAction:" + m_serviceType + "#" + action;
  // The first entry points into soapAction, so that string has to outlive the request.
  const char* headers[2] = {soapAction.c_str(), "Content-Type: text/xml"};
  if (m_handler->SyncUrlRequest(m_controlUrl.c_str(), headers, 2, body, answer) == 0 ||
      answer->size() > p2p::kMaxAnswer) {
    return p2p::kUpnpUrlReqFail;
  }
  return p2p::kUpnpSuccess;
}

bool UPNPPortMapping::addPortMapping(uint16_t port, int* reason, const std::string& localAddress) {
  // Must come first, as it fills m_serviceType, which the body below is built from. On failure it
  // has already set *reason to NoUPnP.
  if (!supportUpnp(reason)) return false;
  std::string answer;
  const int r = post("AddPortMapping", true,
                     p2p::AddPortMappingBody(m_serviceType, port, localAddress), &answer);
  if (reason != nullptr) *reason = r;
  return r == p2p::kUpnpSuccess;
}

// Asks the gateway for its entry and compares the internal port as decimal text. For port 40000,
// "40000" succeeds, "40001" gives NotSamePort, an answer without the element WrongResponse, and an
// empty answer UrlReqNoResponse. A failure of post itself is passed on as its own reason.
bool UPNPPortMapping::verifyPortMapping(int* reason, uint16_t port) {
  std::string answer;
  int r = post("GetSpecificPortMappingEntry", false,
               p2p::PortMappingBody("GetSpecificPortMappingEntry", m_serviceType, port), &answer);
  if (r == p2p::kUpnpSuccess) {
    std::string internalPort;
    if (answer.empty()) {
      r = p2p::kUpnpUrlReqNoResponse;
    } else if (p2p::ReadSoapAnswerValue(answer, "NewInternalPort", &internalPort) != 0) {
      r = p2p::kUpnpWrongResponse;
    } else if (internalPort != std::to_string(port)) {
      r = p2p::kUpnpNotSamePort;
    }
  }
  if (reason != nullptr) *reason = r;
  return r == p2p::kUpnpSuccess;
}

// Best effort: the result of post and the gateway's answer are dropped, so a caller can't tell
// whether the mapping is gone.
void UPNPPortMapping::deletePortMapping(uint16_t port) {
  std::string answer;
  post("DeletePortMapping", false,
       p2p::PortMappingBody("DeletePortMapping", m_serviceType, port), &answer);
}

// A missing handler, a failed request and an answer without the element all end as empty text,
// with no reason given.
std::string UPNPPortMapping::getExternalAddress() {
  std::string answer;
  std::string address;
  if (post("GetExternalIPAddress", false, p2p::ExternalAddressBody(m_serviceType), &answer) !=
          p2p::kUpnpSuccess ||
      p2p::ReadSoapAnswerValue(answer, "NewExternalIPAddress", &address) != 0) {
    return {};
  }
  return address;
}
