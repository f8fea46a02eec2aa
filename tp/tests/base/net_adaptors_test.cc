/*
 * Tests adapter enumeration, MAC lookup, classification of local addresses and the wireless query.
 * The fixture creates a veth pair with fixed MAC and IP addresses once for the suite, and the
 * enumeration and device-type tests expect those literals. The MAC test links its own records by
 * hand instead, and the wireless test installs a hook.
 */
#include "tp/net_adaptors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/net/adapters.h"
#include "tools/testing/netns.h"
#include "tools/testing/shell.h"
#include "tp/socket_ctx.h"

namespace tqn {
namespace {

class NetAdaptors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Stops the set-up before the ip commands run unless the process has its own network
    // namespace, so they cannot change the host's interfaces.
    ASSERT_TRUE(test::in_private_netns());
    // "addrgenmode none" stops the kernel from adding a link-local address, leaving fd00:77::1 as
    // the only IPv6 address of tqa0, and "nodad" makes it usable at once. The && chain turns a
    // failure of any step into a failed set-up.
    ASSERT_EQ(test::sh("ip link add tqa0 address 00:1a:2b:3c:4d:5e type veth peer name tqa1 "
                       "address 02:00:00:00:00:02 && ip addr add 10.77.0.1/24 dev tqa0 && "
                       "ip link set tqa0 addrgenmode none && ip -6 addr add fd00:77::1/64 dev tqa0 nodad && "
                       "ip link set tqa0 up && "
                       "ip link set tqa1 up"),
              0);
  }
};

// The result points into the list and dies with free_list; null means no record has that name.
const net_adaptors_t* find(const net_adaptors_t* list, const char* name) {
  for (; list; list = list->next())
    if (list->m_name == name) return list;
  return nullptr;
}

TEST_F(NetAdaptors, EnumeratesTheNamespacesInterfaces) {
  net_adaptors_t* list = net_adaptors_t::enum_netadaptors();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(net_adaptors_t::count(list), 3);  // lo and the veth pair; nothing of the host
  const net_adaptors_t* lo = find(list, "lo");
  ASSERT_NE(lo, nullptr);
  EXPECT_EQ(lo->m_type, 24);
  EXPECT_EQ(lo->m_status, 1);
  EXPECT_EQ(lo->m_ipv4, "127.0.0.1");
  const net_adaptors_t* a = find(list, "tqa0");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->m_type, 6);
  EXPECT_EQ(a->m_if_type, 6);
  EXPECT_EQ(a->m_ipv4, "10.77.0.1");
  EXPECT_EQ(a->m_ipv6, "fd00:77::1");
  EXPECT_EQ(net_adaptors_t::get_address(a, true), "fd00:77::1");
  // The text covers eight address bytes, so the six of the veth are followed by two zero bytes.
  EXPECT_EQ(net_adaptors_t::get_mac_string(a, "-"), "00-1A-2B-3C-4D-5E-00-00");
  EXPECT_EQ(net_adaptors_t::get_mac_string(a), "001A2B3C4D5E0000");
  // The first address byte is the lowest of the number, so 00:1a:2b:3c:4d:5e reads backwards as
  // 0x5E4D3C2B1A00.
  EXPECT_EQ(a->mac_value(), 0x5E4D3C2B1A00ull);
  EXPECT_STREQ(net_adaptors_t::type_name(71), "WIFI");
  EXPECT_STREQ(net_adaptors_t::type_name(99), "Unknown Adapter Type");
  net_adaptors_t::free_list(&list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(NetAdaptors, MacIdentifiers) {
  // Records A (no physical address), B and C.
  net_adaptors_t* a = new net_adaptors_t();
  a->m_next = new net_adaptors_t();
  a->m_next->m_phys_addr[0] = 0xB;
  a->m_next->m_next = new net_adaptors_t();
  a->m_next->m_next->m_phys_addr[0] = 0xC;
  EXPECT_EQ(net_adaptors_t::count_valid_macs(a), 2);
  // This index counts only records with an address: 0 is B, 1 is C, and 2 is past the end and
  // gives 0.
  EXPECT_EQ(net_adaptors_t::get_valid_mac_value(a, 0), 0xBu);
  EXPECT_EQ(net_adaptors_t::get_valid_mac_value(a, 1), 0xCu);
  EXPECT_EQ(net_adaptors_t::get_valid_mac_value(a, 2), 0u);
  // This index counts all records, so B is at 1 and 3 is past the end.
  EXPECT_EQ(net_adaptors_t::get_mac_value(a, 1), 0xBu);
  EXPECT_EQ(net_adaptors_t::get_mac_value(a, 3), 0u);
  // Record A has no address, and for it a non-zero value is made up.
  const uint64_t g1 = net_adaptors_t::get_mac_value(a, 0), g2 = net_adaptors_t::get_mac_value(a, 0);
  EXPECT_NE(g1, 0u);
  EXPECT_NE(g1, g2);  // generated anew at every call
  net_adaptors_t::free_list(&a);
}

TEST_F(NetAdaptors, DeviceTypeOfLocalAddresses) {
  ASSERT_EQ(net_adaptors_t::load_adaptor_list(), 0);
  // A second load is refused with 10 while a list is loaded, so the test has to free the list at
  // its end.
  EXPECT_EQ(net_adaptors_t::load_adaptor_list(), 10);
  unsigned type = 99;
  std::string info, mac;
  socket_ctx_ptr lo(socket_ctx_t::from_text("TCP://127.0.0.1:1", 0, 0));
  // The results checked here are 4 for loopback, 1 for an address of a listed interface and 0 for
  // no match.
  EXPECT_EQ(net_adaptors_t::get_device_type(&type, lo.get(), &info, &mac), 4);
  EXPECT_EQ(info, "IS_LOOPBACK");
  // The last colon starts the port, so this is address ::1 with port 1.
  socket_ctx_ptr lo6(socket_ctx_t::from_text("TCP://::1:1", 0, 0));
  EXPECT_EQ(net_adaptors_t::get_device_type(&type, lo6.get(), &info, &mac), 4);
  socket_ctx_ptr v4(socket_ctx_t::from_text("TCP://10.77.0.1:1", 0, 0));
  EXPECT_EQ(net_adaptors_t::get_device_type(&type, v4.get(), &info, &mac), 1);
  EXPECT_EQ(type, 6u);
  EXPECT_EQ(mac, "001A2B3C4D5E0000");
  // rfind from position 0 matches only at the start, so whatever follows the address is left open.
  EXPECT_EQ(info.rfind("name:tqa0, description:tqa0, type:6, address:10.77.0.1", 0), 0u) << info;
  socket_ctx_ptr v6(socket_ctx_t::from_text("TCP://fd00:77::1:1", 0, 0));
  EXPECT_EQ(net_adaptors_t::get_device_type(&type, v6.get(), &info, &mac), 1);
  socket_ctx_ptr other(socket_ctx_t::from_text("TCP://10.78.0.1:1", 0, 0));
  EXPECT_EQ(net_adaptors_t::get_device_type(&type, other.get(), &info, &mac), 0);
  EXPECT_EQ(info, "not match a valid interface");
  socket_ctx_ptr name(socket_ctx_t::from_text("TCP://unresolved.test:1", 0, 0));
  EXPECT_EQ(net_adaptors_t::get_device_type(&type, name.get(), &info, &mac), 0);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(net_adaptors_t::free_adaptor_list(), 0);
  EXPECT_EQ(net_adaptors_t::free_adaptor_list(), 9);
}

// Hook for the wireless test; both the name and the 77 are expected to come back unchanged.
int fake_wlan(std::string* ssid) {
  *ssid = "Meeting";
  return 77;
}

TEST_F(NetAdaptors, WirelessConnection) {
  std::string ssid = "x";
  EXPECT_EQ(net_adaptors_t::get_wlan_connection(&ssid), -1);  // no wireless interface here
  plat::net::set_wlan_hook(fake_wlan);
  EXPECT_EQ(net_adaptors_t::get_wlan_connection(&ssid), 77);
  EXPECT_EQ(ssid, "Meeting");
  // Removes the hook so that it does not stay in force for tests that run later in the same
  // process.
  plat::net::set_wlan_hook(nullptr);
}

}  // namespace
}  // namespace tqn
