#include "tp/net_adaptors.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/net/adapters.h"
#include "platform/net/net.h"
#include "platform/net/resolver.h"
#include "tp/pdu.h"
#include "tp/socket_ctx.h"
#include "util/log.h"

namespace tqn {

namespace {

std::mutex g_list_mu;
net_adaptors_t* g_list = nullptr;

const net_adaptors_t* at(const net_adaptors_t* list, int index) {
  for (int i = 0; list && i < index; ++i) list = list->m_next;
  return list;
}

}  // namespace

uint64_t generate_mac_value() {
  const uuid_t id = uuid_create();
  uint8_t b[16];
  std::memcpy(b, &id.first, 8);
  std::memcpy(b + 8, &id.second, 8);
  uint64_t v = 0;
  for (int i = 11; i >= 4; --i) v = (v << 8) | b[i];
  return v;
}

const char* net_adaptors_t::type_name(int type) {
  switch (type) {
    case 1: return "Other";
    case 6: return "Ethernet";
    case 9: return "Token Ring";
    case 15: return "FDDI";
    case 23: return "PPP";
    case 24: return "Loopback";
    case 28: return "SLIP";
    case 71: return "WIFI";
    default: return "Unknown Adapter Type";
  }
}

net_adaptors_t* net_adaptors_t::enum_netadaptors() {
  std::vector<plat::net::adapter_t> adapters;
  if (!plat::net::enum_adapters(&adapters)) {
    TQN_LOG_ERROR("net_adaptors_t* net_adaptors_t::enum_netadaptors() failed to enum interfaces"
                  << ", rv = " << 999 << ", get_last_errno() = " << plat::net::last_error()
                  << "\n");
    return nullptr;
  }
  net_adaptors_t* head = nullptr;
  net_adaptors_t** tail = &head;
  for (const plat::net::adapter_t& a : adapters) {
    net_adaptors_t* r = new (std::nothrow) net_adaptors_t();
    if (!r) break;  // the list ends here
    r->m_name = a.name;
    r->m_description = a.description;
    r->m_index = a.index;
    r->m_type = a.type;
    r->m_if_type = a.type;
    std::memcpy(r->m_phys_addr, a.mac, a.mac_len < 8 ? a.mac_len : 8);
    r->m_status = a.oper_status;
    r->m_ipv4 = a.ipv4;
    r->m_ipv6 = a.ipv6;
    dump(r);
    *tail = r;
    tail = &r->m_next;
  }
  return head;
}

void net_adaptors_t::free_list(net_adaptors_t** head) {
  if (!head) return;
  net_adaptors_t* r = *head;
  while (r) {
    net_adaptors_t* next = r->m_next;
    delete r;
    r = next;
  }
  *head = nullptr;
}

int net_adaptors_t::count(const net_adaptors_t* list) {
  int n = 0;
  for (; list; list = list->m_next) ++n;
  return n;
}

uint64_t net_adaptors_t::mac_value() const {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | m_phys_addr[i];
  return v;
}

int net_adaptors_t::count_valid_macs(const net_adaptors_t* list) {
  int n = 0, seen = 0;
  for (; list && seen < 11; list = list->m_next, ++seen)
    if (list->mac_value() != 0) ++n;
  return n;
}

uint64_t net_adaptors_t::get_mac_value(const net_adaptors_t* list, int index) {
  if (index < 0 || index >= count(list)) return 0;
  const net_adaptors_t* r = at(list, index);
  if (const uint64_t v = r->mac_value()) return v;
  const uint64_t v = generate_mac_value();
  TQN_LOG_INFO("net_adaptors_t::get_mac_value MAC address is empty, generate one , idx = "
               << index << ", _val = " << static_cast<unsigned long long>(v) << "\n");
  return v;
}

uint64_t net_adaptors_t::get_valid_mac_value(const net_adaptors_t* list, int index) {
  if (index < 0 || index >= count_valid_macs(list)) return 0;
  int valid = 0, seen = 0;
  for (const net_adaptors_t* r = list; r && seen < 11; r = r->m_next, ++seen) {
    const uint64_t v = r->mac_value();
    if (v == 0) continue;
    if (valid++ == index) return v;
  }
  const uint64_t v = generate_mac_value();
  TQN_LOG_INFO("net_adaptors_t::get_valid_mac_value MAC address is empty, generate one , idx = "
               << index << ", _val = " << static_cast<unsigned long long>(v) << "\n");
  return v;
}

int net_adaptors_t::get_device_type_from_registry(const std::string&, int*) { return 10; }

int net_adaptors_t::get_wlan_connection(std::string* ssid) {
  return plat::net::wlan_connection(ssid);
}

std::string net_adaptors_t::get_address(const net_adaptors_t* record, bool ipv6) {
  if (!record) return {};
  return ipv6 ? record->m_ipv6 : record->m_ipv4;
}

std::string net_adaptors_t::get_mac_string(const net_adaptors_t* record, const char* separator) {
  if (!record) return {};
  std::string s;
  char hex[3];
  for (int i = 0; i < 8; ++i) {
    if (i && separator) s += separator;
    std::snprintf(hex, sizeof hex, "%02X", record->m_phys_addr[i]);
    s += hex;
  }
  return s;
}

void net_adaptors_t::dump(const net_adaptors_t* r) {
  if (!r) return;
  if (r->m_status == 1) {
    TQN_LOG_INFO("net_adaptors_t::dump() Up,, m_name = "
                 << r->m_name << ", m_description = " << r->m_description << ", IP = " << r->m_ipv4
                 << ", IPV6 = " << r->m_ipv6 << ", mask = " << r->m_mask
                 << ", m_index = " << r->m_index << ", type = " << type_name(r->m_type)
                 << ", m_dhcp_enabled = " << (r->m_dhcp_enabled ? "true" : "false")
                 << ", MAC = " << get_mac_string(r) << "\n");
  } else {
    TQN_LOG_INFO("net_adaptors_t::dump() Down,, m_name = "
                 << r->m_name << ", m_description = " << r->m_description
                 << ", m_status = " << r->m_status << ", IP = " << r->m_ipv4 << ", IPV6 = "
                 << r->m_ipv6 << ", mask = " << r->m_mask << ", m_index = " << r->m_index
                 << ", type = " << type_name(r->m_type)
                 << ", m_dhcp_enabled = " << (r->m_dhcp_enabled ? "true" : "false")
                 << ", MAC = " << get_mac_string(r) << "\n");
  }
}

int net_adaptors_t::load_adaptor_list() {
  std::lock_guard<std::mutex> hold(g_list_mu);
  if (g_list) return 10;
  g_list = enum_netadaptors();
  return 0;
}

int net_adaptors_t::free_adaptor_list() {
  std::lock_guard<std::mutex> hold(g_list_mu);
  if (!g_list) return 9;
  free_list(&g_list);
  return 0;
}

bool net_adaptors_t::has_adaptor_list() {
  std::lock_guard<std::mutex> hold(g_list_mu);
  return g_list != nullptr;
}

int net_adaptors_t::get_device_type(unsigned* if_type, const socket_ctx_t* ctx,
                                    std::string* info, std::string* mac) {
  if (if_type) *if_type = 0;
  if (!ctx || !ctx->m_resolved) return 0;
  if (info) *info = "undefined";
  const std::string addr = ctx->get_display_addr();
  const bool v6 = ctx->m_family == AF_INET6;
  // The display form of an IPv6 address is written without compression: test the address.
  if ((!v6 && addr == "127.0.0.1") ||
      (v6 && (addr == "::1" || IN6_IS_ADDR_LOOPBACK(&ctx->m_addr.v6.sin6_addr)))) {
    if (info) *info = "IS_LOOPBACK";
    return 4;
  }
  std::lock_guard<std::mutex> hold(g_list_mu);
  for (int pass = 0; pass < 2; ++pass) {
    for (const net_adaptors_t* r = g_list; r; r = r->m_next) {
      // The record's IPv6 text is inet_ntop's form; compare addresses, not spellings.
      bool match;
      if (v6) {
        plat::net::resolved_address ra;
        match = !r->m_ipv6.empty() && plat::net::make_resolved(r->m_ipv6.c_str(), &ra, AF_INET6) &&
                std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&ra.addr)->sin6_addr,
                            &ctx->m_addr.v6.sin6_addr, 16) == 0;
      } else {
        match = r->m_ipv4 == addr;
      }
      if (!match) continue;
      if (info) {
        *info = "name:" + r->m_name + ", description:" + r->m_description +
                ", type:" + std::to_string(r->m_if_type) + ", address:" + addr;
      }
      if (if_type) *if_type = static_cast<unsigned>(r->m_if_type);
      if (mac) *mac = get_mac_string(r);
      switch (r->m_if_type) {
        case 6: {
          int kind = 0;
          if (get_device_type_from_registry(r->m_name, &kind) == 0 && kind == 2) return 2;
          return 1;
        }
        case 23: return 3;
        case 24: return 4;
        case 71: return 2;
        default: return 0;
      }
    }
    if (pass == 0) {
      free_list(&g_list);
      g_list = enum_netadaptors();
    }
  }
  if (info) *info = "not match a valid interface";
  return 0;
}

}  // namespace tqn
