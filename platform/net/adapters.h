// plat::net network adapters: what the network core expects of the adapter enumeration of IP
// Helper, taken from the kernel by rtnetlink (RTM_GETLINK: name, index, hardware type, physical
// address, operational state) and getifaddrs (unicast addresses). Both answer for the calling
// thread's network namespace (sysfs would describe the namespace it was mounted in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::net {

// Interface types (IANA ifType numbers), as the code tests them.
enum if_type : int {
  kIfOther = 1,
  kIfEthernet = 6,
  kIfTokenRing = 9,
  kIfFddi = 15,
  kIfPpp = 23,
  kIfLoopback = 24,
  kIfSlip = 28,
  kIfWifi = 71,
};

// Operational status numbers (1 up, 2 down, 3 testing, 4 unknown, 5 dormant, 6 not present,
// 7 lower layer down).
struct adapter_t {
  std::string name;         // the interface name ("eth0")
  std::string description;  // the interface alias when one is set, else the name
  int index = 0;
  int type = kIfOther;
  int oper_status = 4;
  uint8_t mac[8] = {};
  uint32_t mac_len = 0;  // bytes of mac in use (0..8)
  std::string ipv4;      // the last IPv4 unicast address, dotted; empty when none
  std::string ipv6;      // the last IPv6 unicast address, inet_ntop form; empty when none
};

// The adapters in kernel order. false (last_error() set) when the kernel cannot be asked.
bool enum_adapters(std::vector<adapter_t>* out);

// The connected wireless network: its name (SSID bytes) and signal quality 0..100; -1 when no
// wireless interface is connected. A test hook may stand in for the kernel.
int wlan_connection(std::string* ssid);
using wlan_hook_fn = int (*)(std::string* ssid);
void set_wlan_hook(wlan_hook_fn hook);  // null: the kernel again

}  // namespace plat::net

PLAT_API_END
