// What the probe suites share: the host name of this PC answered by the resolver hook, and the
// scripted zone-controller server of tools/p2p started as a peer (in this namespace or, with
// `ip netns exec`, in another).
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/resolver.h"
#include "platform/os/os.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace p2ptest {

constexpr const char* kHostName = "p2p-room-pc";

// While it lives, kHostName resolves to `address`; every other name fails.
class host_address {
 public:
  explicit host_address(std::string address) : override_(kHostName), address_(std::move(address)) {
    plat::net::set_resolver_hook(&host_address::Resolve, this);
  }
  ~host_address() { plat::net::set_resolver_hook(nullptr, nullptr); }
  host_address(const host_address&) = delete;
  host_address& operator=(const host_address&) = delete;

 private:
  static int Resolve(void* user, const char* host, std::vector<plat::net::resolved_address>* out) {
    auto* self = static_cast<host_address*>(user);
    if (std::string(kHostName) != host) return EAI_NONAME;
    plat::net::resolved_address r;
    if (!plat::net::make_resolved(self->address_.c_str(), &r, AF_INET)) return EAI_NONAME;
    out->push_back(r);
    return 0;
  }
  plat::os::scoped_computer_name override_;
  std::string address_;
};

struct listener {
  std::string addr;
  int port;
  std::string action;  // source, map, type1, badlen, silent
  std::string mapped = {};  // for map and badlen
  int from_port = 0;
};

// Starts tools/p2p/nat_probe_server.py with the listeners (inside netns when named) and waits
// until it is bound. record_file collects the datagrams it receives.
inline std::unique_ptr<tqn::test::peer_t> start_server(const std::vector<listener>& listeners,
                                                       const std::string& record_file,
                                                       const std::string& netns = {}) {
  static int serial = 0;
  const std::string tag = std::to_string(++serial);
  std::string json = "{\"record\": \"" + record_file + "\", \"listeners\": [";
  for (size_t i = 0; i < listeners.size(); ++i) {
    const listener& l = listeners[i];
    json += (i ? ", " : "") + std::string("{\"addr\": \"") + l.addr + "\", \"port\": " +
            std::to_string(l.port) + ", \"action\": \"" + l.action + "\", \"mapped\": \"" +
            l.mapped + "\", \"from_port\": " + std::to_string(l.from_port) + "}";
  }
  json += "]}";
  const std::string config = tqn::test::tmp_path("nat_server_" + tag + ".json");
  tqn::test::write_file(config, json);
  const std::string out = tqn::test::tmp_path("nat_server_" + tag + ".out");
  std::unique_ptr<tqn::test::peer_t> peer;
  if (netns.empty()) {
    peer = std::make_unique<tqn::test::peer_t>(
        "/usr/bin/python3", std::vector<std::string>{NAT_PROBE_SERVER, config}, out, out + ".err");
  } else {
    peer = std::make_unique<tqn::test::peer_t>(
        "/usr/sbin/ip",
        std::vector<std::string>{"netns", "exec", netns, "/usr/bin/python3", NAT_PROBE_SERVER,
                                 config},
        out, out + ".err");
  }
  if (!peer->wait_output("ready")) return nullptr;
  return peer;
}

}  // namespace p2ptest
