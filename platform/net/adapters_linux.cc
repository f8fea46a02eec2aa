/*
 * Builds the adapter list from two kernel sources and reads the wireless link separately.
 * enum_adapters first has dump_links turn an rtnetlink dump into one entry per link, with map_type
 * and map_oper_state translating the kernel's numbers, and then has add_addresses match getifaddrs
 * results to those entries by name. The order matters, because addresses are attached only to
 * entries that already exist. wlan_connection stands apart from that path, and the state it
 * depends on is the hook, which answers instead of the kernel when set.
 */
#include "platform/net/adapters.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/wireless.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/net.h"

namespace plat::net {
namespace {

// Atomic so that a hook can be set while other threads ask; wlan_connection loads it once, so the
// pointer it tests is the one it calls.
std::atomic<wlan_hook_fn> g_wlan_hook{nullptr};

// Answers SIOCGIWNAME only for interfaces with a wireless driver; namespace-correct.
bool is_wireless(int ctl, const std::string& name) {
  iwreq req{};
  std::snprintf(req.ifr_name, IFNAMSIZ, "%s", name.c_str());
  return ::ioctl(ctl, SIOCGIWNAME, &req) == 0;
}

// Wireless interfaces commonly report the Ethernet hardware type, so the caller's driver probe
// decides between kIfWifi and kIfEthernet; for other types the flag is ignored.
int map_type(unsigned hw_type, bool wireless) {
  switch (hw_type) {
    case ARPHRD_ETHER:
    case ARPHRD_EETHER: return wireless ? kIfWifi : kIfEthernet;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP: return kIfWifi;
    case ARPHRD_LOOPBACK: return kIfLoopback;
    case ARPHRD_PPP: return kIfPpp;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP: return kIfSlip;
    case ARPHRD_FDDI: return kIfFddi;
    case ARPHRD_IEEE802_TR: return kIfTokenRing;
    default: return kIfOther;
  }
}

// An unknown state with IFF_UP and IFF_RUNNING both set gives 1; with IFF_UP alone it gives 4.
int map_oper_state(int state, unsigned flags) {
  switch (state) {
    case IF_OPER_UP: return 1;
    case IF_OPER_DOWN: return 2;
    case IF_OPER_TESTING: return 3;
    case IF_OPER_DORMANT: return 5;
    case IF_OPER_NOTPRESENT: return 6;
    case IF_OPER_LOWERLAYERDOWN: return 7;
    default:
      // Drivers without carrier reporting (loopback among them) say "unknown": their flags tell.
      return (flags & IFF_UP) && (flags & IFF_RUNNING) ? 1 : 4;
  }
}

bool dump_links(std::vector<adapter_t>* out) {
  const int nl = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (nl < 0) {
    set_last_error(winsock_error(errno));
    return false;
  }
  struct {
    nlmsghdr h;
    ifinfomsg i;
  } req{};
  req.h.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  req.h.nlmsg_type = RTM_GETLINK;
  req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.h.nlmsg_seq = 1;
  req.i.ifi_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    set_last_error(winsock_error(errno));
    ::close(nl);
    return false;
  }
  // Used only for the wireless probe. If it cannot be opened the dump still goes on, and a
  // wireless interface of Ethernet type is then listed as kIfEthernet.
  const int ctl = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::vector<char> buf(32768);
  bool done = false, good = true;
  // The kernel may split a dump over several datagrams, so reading goes on until NLMSG_DONE or an
  // error; stopping after one recv could lose links.
  while (!done) {
    const ssize_t n = ::recv(nl, buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      set_last_error(winsock_error(errno));
      good = false;
      break;
    }
    int left = static_cast<int>(n);
    for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        const nlmsgerr* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        set_last_error(winsock_error(-e->error));
        done = true;
        good = false;
        break;
      }
      if (h->nlmsg_type != RTM_NEWLINK) continue;
      const ifinfomsg* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
      adapter_t a;
      a.index = info->ifi_index;
      // Stays unknown when the message has no IFLA_OPERSTATE, which makes map_oper_state fall back
      // on the flags.
      int oper = IF_OPER_UNKNOWN;
      std::string alias;
      int alen = static_cast<int>(IFLA_PAYLOAD(h));
      for (rtattr* at = IFLA_RTA(info); RTA_OK(at, alen); at = RTA_NEXT(at, alen)) {
        const char* data = static_cast<const char*>(RTA_DATA(at));
        const size_t dlen = RTA_PAYLOAD(at);
        switch (at->rta_type) {
          case IFLA_IFNAME: a.name.assign(data, strnlen(data, dlen)); break;
          case IFLA_IFALIAS: alias.assign(data, strnlen(data, dlen)); break;
          case IFLA_OPERSTATE:
            if (dlen >= 1) oper = static_cast<unsigned char>(data[0]);
            break;
          case IFLA_ADDRESS:
            // mac holds 8 bytes: a 6-byte Ethernet address fits whole, a 20-byte InfiniBand one
            // keeps its first 8.
            a.mac_len = static_cast<uint32_t>(dlen < 8 ? dlen : 8);
            std::memcpy(a.mac, data, a.mac_len);
            break;
          default: break;
        }
      }
      a.description = alias.empty() ? a.name : alias;
      a.type = map_type(info->ifi_type, ctl >= 0 && is_wireless(ctl, a.name));
      a.oper_status = map_oper_state(oper, info->ifi_flags);
      out->push_back(std::move(a));
    }
  }
  if (ctl >= 0) ::close(ctl);
  ::close(nl);
  return good;
}

void add_addresses(std::vector<adapter_t>* list) {
  ifaddrs* all = nullptr;
  // On failure the adapters are still returned, with ipv4 and ipv6 left empty.
  if (::getifaddrs(&all) != 0) return;
  std::map<std::string, adapter_t*> by_name;
  // These pointers go into the vector's storage, so the list must not grow or shrink while the map
  // is in use.
  for (adapter_t& a : *list) by_name[a.name] = &a;
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_name) continue;
    std::string name = i->ifa_name;
    // Labelled IPv4 addresses ("eth0:1") belong to their interface.
    if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    auto it = by_name.find(name);
    if (it == by_name.end()) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) it->second->ipv4 = text;
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      if (inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text)) it->second->ipv6 = text;
    }
  }
  ::freeifaddrs(all);
}

}  // namespace

bool enum_adapters(std::vector<adapter_t>* out) {
  if (!out) return false;
  out->clear();
  if (!dump_links(out)) return false;
  add_addresses(out);
  set_last_error(0);
  return true;
}

void set_wlan_hook(wlan_hook_fn hook) { g_wlan_hook.store(hook); }

int wlan_connection(std::string* ssid) {
  if (wlan_hook_fn hook = g_wlan_hook.load()) return hook(ssid);
  // /proc/net/wireless lists the wireless interfaces of this namespace with their link quality
  // (on the wireless-extensions scale of 0..70).
  FILE* f = std::fopen("/proc/net/wireless", "re");
  if (!f) return -1;
  const int ctl = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int result = -1;
  char line[256];
  int row = 0;
  while (ctl >= 0 && std::fgets(line, sizeof line, f)) {
    if (++row <= 2) continue;  // two header lines
    // IFNAMSIZ is 16, so the 15 characters the scan may store leave room for the terminating zero.
    char name[IFNAMSIZ] = {};
    unsigned status = 0;
    float link = 0;
    if (std::sscanf(line, " %15[^:]: %x %f", name, &status, &link) < 3) continue;
    char essid[IW_ESSID_MAX_SIZE + 1] = {};
    iwreq req{};
    std::snprintf(req.ifr_name, IFNAMSIZ, "%s", name);
    // On input the length is the buffer's size; on return it is the SSID's, and zero means no
    // network name to report. The copy goes by that length since an SSID may contain zero bytes.
    req.u.essid.pointer = essid;
    req.u.essid.length = IW_ESSID_MAX_SIZE;
    if (::ioctl(ctl, SIOCGIWESSID, &req) != 0 || req.u.essid.length == 0) continue;
    // A later connected interface replaces an earlier one, as the adapter walk does.
    if (ssid) ssid->assign(essid, req.u.essid.length);
    // For example 35 gives 50 and 54 gives 77, the fraction being cut; a driver reporting 80 gives
    // 114, held to 100.
    int q = static_cast<int>(link * 100 / 70);
    result = q < 0 ? 0 : (q > 100 ? 100 : q);
  }
  if (ctl >= 0) ::close(ctl);
  std::fclose(f);
  return result;
}

}  // namespace plat::net
