// One platform seam per process: this program links libtqnutil.so and libtqntp.so, and static
// code of its own (the Common library), and every one of them must reach the same process-wide
// state of the seam - the test clock, registrations and hooks, the thread's last error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Common/print_message.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "platform/net/adapters.h"
#include "platform/net/net.h"
#include "platform/os/os.h"
#include "tp/tp_start.h"
#include "util/thread/notifier_sock.h"
#include "util/thread/tick.h"

namespace {

TEST(OneSeam, TheTestClockSetOnceDrivesTheSharedLibraries) {
  plat::clock::fake_clock clock(5000);
  EXPECT_EQ(tqn::raw_tick(), 5000u);  // read inside libtqnutil.so
  clock.advance_ms(1234);
  EXPECT_EQ(tqn::raw_tick(), 6234u);
  EXPECT_EQ(plat::clock::tick32_ms(), 6234u);
}

int g_hook_calls = 0;
int wlan_hook(std::string* ssid) {
  ++g_hook_calls;
  *ssid = "room-net";
  return 71;
}

TEST(OneSeam, AHookTheProgramInstallsIsCalledFromTheNetworkLibrary) {
  plat::net::set_wlan_hook(&wlan_hook);
  char name[32] = {};
  uint32_t size = sizeof name;
  const int quality = tqn::get_wifi_ssid(&size, name);  // inside libtqntp.so
  plat::net::set_wlan_hook(nullptr);
  EXPECT_EQ(quality, 71);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(std::string(name, size), "room-net");
}

TEST(OneSeam, TheOsIdentityTheProgramSetsIsTheOneTheBaseLibrarySees) {
  plat::os::identity_t id;
  id.version = {6, 1, 7601};
  plat::os::scoped_identity scoped(id);
  tqn::notifier_sock_t notifier;  // refuses to open on 6.0-6.3, deciding inside libtqnutil.so
  EXPECT_NE(notifier.open(), 0);
  EXPECT_FALSE(notifier.is_open());
}

TEST(OneSeam, TheLastErrorASharedLibraryLeavesIsTheCallersOwn) {
  // Taking the wake-ups reads the socket pair until a read comes back short; a full first read
  // (256 wake-ups) makes it read again into an empty pair, and that read, made by
  // libtqnutil.so's code, leaves the thread's Winsock error where this program reads it.
  tqn::notifier_sock_t notifier;
  ASSERT_EQ(notifier.open(), 0);
  plat::net::set_last_error(0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(notifier.wake(), 0);
  ASSERT_EQ(notifier.wait(1000, false), 0);
  EXPECT_EQ(plat::net::last_error(), plat::net::kWsaEwouldblock);
}

int g_crash_property_calls = 0;
int add_property(const wchar_t* name, const wchar_t* value, int) {
  ++g_crash_property_calls;
  return std::wcscmp(name, L"room") == 0 && std::wcscmp(value, L"A1") == 0 ? 0 : -2;
}

TEST(OneSeam, AModuleTheProgramRegistersIsFoundByStaticCodeLinkedBesideTheLibraries) {
  plat::module::register_builtin(
      "qCrashReport.dll", {{"crAddPropertyW", reinterpret_cast<void*>(&add_property)}});
  plat::module::module_handle m = plat::module::load("qCrashReport.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(add_crash_property(L"room", L"A1", 0), 0);  // Common looks the module up
  EXPECT_EQ(g_crash_property_calls, 1);
  EXPECT_TRUE(plat::module::unload(m));
}

}  // namespace
