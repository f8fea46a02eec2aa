/*
 * Checks the bus rule and the name mapping through the calls that other code uses. The address
 * cases need no bus, while the other two change DBUS_SYSTEM_BUS_ADDRESS or the publication flag,
 * which are process-wide, and end with the variable unset and publication off. The last case needs
 * the client library to be loadable.
 */
#include "platform/dnssd/dnssd.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace dnssd_test_cases {

namespace {

TEST(PlatDnssd, HostBusRecognised) {
  struct case_t {
    const char* address;
    bool host;
  } cases[] = {
      {nullptr, true},
      {"", true},
      {"unix:path=/run/dbus/system_bus_socket", true},
      {"unix:path=/var/run/dbus/system_bus_socket", true},
      {"unix:path=/tmp/x/bus;unix:path=/run/dbus/system_bus_socket", true},
      {"unix:path=/run/dbus/system_bus_socket,guid=1234", true},
      {"unix:path=/tmp/lab/system_bus", false},
      {"unix:abstract=/run/dbus/system_bus_socket", false},
      {"unix:path=/run/dbus/system_bus_socket.other", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::dnssd::is_host_bus(c.address), c.host) << (c.address ? c.address : "(unset)");
  }
}

// Without a private bus and without publication nothing is loaded, whichever name is asked.
TEST(PlatDnssd, HostBusRefusedUnlessPublishing) {
  // An unset variable counts as the host's bus, so with publication off both names must be
  // refused.
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  plat::dnssd::set_publication(false);
  EXPECT_FALSE(plat::dnssd::bus_allowed());
  EXPECT_EQ(plat::dnssd::load("dnssd.dll"), nullptr);
  EXPECT_EQ(plat::dnssd::load("Brevlo.dll"), nullptr);
  // A null handle alone would not show that no module was left behind, so the module table is
  // asked as well.
  EXPECT_EQ(plat::module::find_loaded("dnssd.dll"), nullptr);
  EXPECT_EQ(plat::module::find_loaded("Brevlo.dll"), nullptr);

  plat::dnssd::set_publication(true);
  EXPECT_TRUE(plat::dnssd::bus_allowed());
  plat::dnssd::set_publication(false);
}

// With a private bus both names map to the one client library.
TEST(PlatDnssd, BothNamesLoadTheClientLibrary) {
  // The socket need not exist: is_host_bus compares the path text only, and the symbols below are
  // looked up but not called.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  plat::module::module_handle a = plat::dnssd::load("dnssd.dll");
  ASSERT_NE(a, nullptr) << plat::module::last_error_text();
  EXPECT_EQ(plat::module::resolve("dnssd.dll"), std::string(plat::dnssd::client_library()));
  plat::module::module_handle b = plat::dnssd::load("Brevlo.dll");
  EXPECT_EQ(a, b);
  for (const char* name : {"DNSServiceRegister", "DNSServiceRefDeallocate", "DNSServiceRefSockFD",
                           "DNSServiceProcessResult", "DNSServiceBrowse", "DNSServiceResolve",
                           "DNSServiceQueryRecord", "TXTRecordCreate", "TXTRecordSetValue",
                           "TXTRecordGetLength", "TXTRecordGetBytesPtr", "TXTRecordDeallocate"}) {
    EXPECT_NE(plat::module::symbol(a, name), nullptr) << name;
  }
  // Each load is paired with its own unload, although both handles are equal.
  EXPECT_TRUE(plat::module::unload(b));
  EXPECT_TRUE(plat::module::unload(a));
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace dnssd_test_cases
