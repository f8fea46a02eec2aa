// A snapshot of the machine's network adapters (name, description, index, type, status,
// physical address, one IPv4 and one IPv6 address in text form) as a singly linked list, and
// the queries around it: 64-bit machine identifiers from physical addresses, the device class
// of a local address, the connected wireless network. The records are never updated; a list
// belongs to the code that enumerated it. The process-wide list is guarded by a lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tqn {

class socket_ctx_t;

class net_adaptors_t {
 public:
  struct address_entry_t {
    std::string a, b, c;
  };

  // ---- the list ------------------------------------------------------------------------------
  // A new list (its head) or null; free it with free_list.
  static net_adaptors_t* enum_netadaptors();
  static void free_list(net_adaptors_t** head);
  static int count(const net_adaptors_t* list);
  // Records with a non-zero physical address; counting stops at 11.
  static int count_valid_macs(const net_adaptors_t* list);
  static uint64_t get_mac_value(const net_adaptors_t* list, int index);
  static uint64_t get_valid_mac_value(const net_adaptors_t* list, int index);
  // 10: the pre-Vista registry check does not apply here (nor on any Windows of today).
  static int get_device_type_from_registry(const std::string& adapter_name, int* kind);
  // Signal quality 0..100 of the connected wireless network, its name in *ssid; -1 when none.
  static int get_wlan_connection(std::string* ssid);
  static void dump(const net_adaptors_t* record);
  static const char* type_name(int type);

  // ---- the process-wide list -----------------------------------------------------------------
  // 10 when it exists already, else builds it; 0.
  static int load_adaptor_list();
  // 9 when there is none, else frees it; 0.
  static int free_adaptor_list();
  static bool has_adaptor_list();
  // Device class of a local address: 0 unknown, 1 wired, 2 wireless, 3 PPP, 4 loopback.
  static int get_device_type(unsigned* if_type, const socket_ctx_t* ctx, std::string* info,
                             std::string* mac);

  // ---- one record ----------------------------------------------------------------------------
  std::string get_description() const { return m_description; }
  static std::string get_address(const net_adaptors_t* record, bool ipv6);
  static std::string get_mac_string(const net_adaptors_t* record, const char* separator);
  static std::string get_mac_string(const net_adaptors_t* record) {
    return get_mac_string(record, "");
  }
  // The 8 physical-address bytes as a little-endian number.
  uint64_t mac_value() const;
  const net_adaptors_t* next() const { return m_next; }

  // Fields in the order of the record; unfilled ones stay empty.
  std::string m_name;
  std::string m_description;
  std::string m_text3, m_text4, m_text5;
  std::string m_ipv4;
  std::string m_ipv6;
  std::string m_mask;
  int32_t m_index = 0;
  int32_t m_type = 0;
  bool m_dhcp_enabled = false;
  bool m_flag2 = false;
  std::vector<address_entry_t> m_addresses;
  std::vector<std::string> m_list1, m_list2;
  uint64_t m_counter1 = 0, m_counter2 = 0;
  int32_t m_if_type = 0;
  uint8_t m_phys_addr[8] = {};
  int32_t m_status = 0;
  net_adaptors_t* m_next = nullptr;
};

// A generated identifier: bytes 4..11 of a new random UUID, read as a little-endian number.
uint64_t generate_mac_value();

}  // namespace tqn
