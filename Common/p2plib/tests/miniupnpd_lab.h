// The real UPnP gateway of the tests: miniupnpd (nftables back end) in the gateway namespace of
// gateway_lan, its LAN side on the lab's veth and its WAN side on a second veth pair that stays
// in that namespace (the WAN address is a routable-looking one, as the daemon refuses to map
// behind a reserved address; nothing leaves the namespace). The test makes the daemon's
// nftables table and chains first, starts the daemon in the foreground and stops it with SIGTERM.
#pragma once

#include <memory>
#include <string>

#include "Common/p2plib/tests/upnp_lab.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace p2ptest {

constexpr const char* kWanAddress = "11.22.33.1";

class miniupnpd_gateway {
 public:
  explicit miniupnpd_gateway(const gateway_lan& lan) {
    const std::string g = lan.netns();
    const std::string rules = tqn::test::tmp_path("miniupnpd.nft");
    const std::string conf = tqn::test::tmp_path("miniupnpd.conf");
    log_ = tqn::test::tmp_path("miniupnpd.log");
    tqn::test::write_file(rules,
                          "table inet p2pupnp {\n"
                          " chain forward { type filter hook forward priority 0; policy accept; jump p2pfwd; }\n"
                          " chain p2pfwd { }\n"
                          " chain prerouting { type nat hook prerouting priority -100; policy accept; jump p2ppre; }\n"
                          " chain postrouting { type nat hook postrouting priority 100; policy accept; jump p2ppost; }\n"
                          " chain p2ppre { }\n"
                          " chain p2ppost { }\n"
                          "}\n");
    tqn::test::write_file(conf,
                          "ext_ifname=p2pw0\n"
                          "listening_ip=p2pg0\n"
                          "http_port=49100\n"
                          "enable_natpmp=no\n"
                          "enable_upnp=yes\n"
                          "secure_mode=yes\n"
                          "system_uptime=no\n"
                          "force_igd_desc_v1=yes\n"
                          "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
                          "upnp_table_name=p2pupnp\n"
                          "upnp_nat_table_name=p2pupnp\n"
                          "upnp_forward_chain=p2pfwd\n"
                          "upnp_nat_chain=p2ppre\n"
                          "upnp_nat_postrouting_chain=p2ppost\n"
                          "lease_file=" + tqn::test::tmp_path("miniupnpd.leases") + "\n"
                          "allow 1024-65535 192.168.77.0/24 1024-65535\n"
                          "deny 0-65535 0.0.0.0/0 0-65535\n");
    ok_ = tqn::test::sh("ip -n " + g + " link add p2pw0 type veth peer name p2pw1"
                        " && ip -n " + g + " addr add " + kWanAddress + "/24 dev p2pw0"
                        " && ip -n " + g + " link set p2pw0 up && ip -n " + g + " link set p2pw1 up"
                        " && ip netns exec " + g + " nft -f " + rules) == 0;
    if (!ok_) return;
    daemon_ = std::make_unique<tqn::test::peer_t>(
        "/usr/sbin/ip",
        std::vector<std::string>{"netns", "exec", g, "/usr/sbin/miniupnpd", "-d", "-f", conf, "-P",
                                 tqn::test::tmp_path("miniupnpd.pid")},
        std::string(), log_);
    ok_ = tqn::test::wait_until(
        [&] { return tqn::test::read_file(log_).find("HTTP listening on port") != std::string::npos; });
  }

  bool ok() const { return ok_; }
  std::string log() const { return tqn::test::read_file(log_); }
  tqn::test::peer_t* daemon() const { return daemon_.get(); }

 private:
  bool ok_ = false;
  std::string log_;
  std::unique_ptr<tqn::test::peer_t> daemon_;
};

}  // namespace p2ptest
