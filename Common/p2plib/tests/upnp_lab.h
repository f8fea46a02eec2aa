// The UPnP tests' network: this process's namespace (the room PC, 192.168.77.2) joined by a
// veth pair to a gateway namespace (192.168.77.1 and 192.168.77.3), the default route and
// multicast going to the gateway; and a URL request handler on the web-service module's
// synchronous request.
#pragma once

#include <string>
#include <vector>

#include "Common/p2plib/SyncUrlRequestHandler.h"
#include "outside/websvc/transfer.h"
#include "tools/testing/netns.h"
#include "tools/testing/shell.h"

namespace p2ptest {

constexpr const char* kPcAddress = "192.168.77.2";
constexpr const char* kGatewayAddress = "192.168.77.1";
constexpr const char* kOtherLanAddress = "192.168.77.3";

class gateway_lan {
 public:
  gateway_lan() : netns_("p2pgw") {
    const std::string g = netns_.name();
    tqn::test::sh("ip link del p2pu0 2>/dev/null");
    ok_ = netns_.ok() &&
          tqn::test::sh("ip link add p2pu0 type veth peer name p2pg0 netns " + g +
                        " && ip addr add 192.168.77.2/24 dev p2pu0 && ip link set p2pu0 up"
                        " && ip route add default via 192.168.77.1"
                        " && ip -n " + g + " link set lo up"
                        " && ip -n " + g + " addr add 192.168.77.1/24 dev p2pg0"
                        " && ip -n " + g + " addr add 192.168.77.3/24 dev p2pg0"
                        " && ip -n " + g + " link set p2pg0 up") == 0;
  }
  ~gateway_lan() { tqn::test::sh("ip link del p2pu0 2>/dev/null"); }
  gateway_lan(const gateway_lan&) = delete;
  gateway_lan& operator=(const gateway_lan&) = delete;

  bool ok() const { return ok_; }
  const std::string& netns() const { return netns_.name(); }

 private:
  tqn::test::peer_netns netns_;
  bool ok_ = false;
};

// Requests through the web-service module's synchronous request, each one recorded.
class curl_handler : public ISyncUrlRequestHandler {
 public:
  int SyncUrlRequest(const char* url, const char* const* headers, int headerCount,
                     const std::string& body, std::string* response) override {
    std::vector<std::string> lines;
    for (int i = 0; i < headerCount; ++i) lines.emplace_back(headers[i]);
    urls.emplace_back(url);
    outside::websvc::transfer_settings s;
    s.connect_timeout_ms = 5000;
    s.total_timeout_ms = 10000;
    return outside::websvc::sync_url_request(url, lines, body, response, s) ? 1 : 0;
  }
  std::vector<std::string> urls;
};

}  // namespace p2ptest
