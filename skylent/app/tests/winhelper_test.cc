// The receiver's questions about the room PC: the Wi-Fi name, the cache folder, the responder.
#include "skylent/app/windows/winhelper.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/net/adapters.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "tools/testing/env.h"

namespace {

using namespace winhelper;

std::string g_ssid;
int g_quality = -1;
int fake_wlan(std::string* ssid) {
  *ssid = g_ssid;
  return g_quality;
}

struct wlan_case {
  int quality;
  std::string ssid;
  bool copied;
};

TEST(WinHelper, WifiNameCopiedWholeOrLeftAlone) {
  plat::net::set_wlan_hook(&fake_wlan);
  const std::string full(32, 'S');
  const std::vector<wlan_case> cases = {
      {80, full, true},               // 32 bytes and the zero in byte 33
      {80, "Room", true},
      {80, "", false},                // a connection without a name
      {-1, "", false},                // cable only
      {80, std::string(33, 'x'), false},
  };
  for (const wlan_case& c : cases) {
    SCOPED_TRACE(c.ssid.size());
    g_quality = c.quality;
    g_ssid = c.ssid;
    char buffer[34];
    std::memset(buffer, '#', sizeof buffer);
    get_connected_wifi_ssid(buffer);
    if (c.copied) {
      EXPECT_EQ(std::string(buffer), c.ssid);
      EXPECT_EQ(buffer[c.ssid.size()], '\0');
    } else {
      EXPECT_EQ(buffer[0], '#') << "the buffer stays as it was";
    }
  }
  plat::net::set_wlan_hook(nullptr);
}

TEST(WinHelper, CacheFolderAndTheTempFallback) {
  // No "orva/data" under the application data: the temp folder's skcache.
  wchar_t buffer[260] = {};
  ASSERT_TRUE(get_cache_folder(buffer));
  const std::string temp_choice = plat::text::wide_to_utf8(buffer);
  EXPECT_EQ(temp_choice, plat::paths::join(plat::paths::user_temp_dir(), "skcache") + "/");
  // With "Orva/Data" present (whatever its letter case), the folder beneath it.
  const std::string data = plat::paths::join(plat::paths::app_data_root(), "Orva", "Data");
  ASSERT_TRUE(plat::paths::create_directory_chain(data, 0700));
  ASSERT_TRUE(get_cache_folder(buffer));
  EXPECT_EQ(plat::text::wide_to_utf8(buffer), plat::paths::join(data, "skcache") + "/");
  // Unwritable: back to temp.
  ASSERT_EQ(::chmod(data.c_str(), 0500), 0);
  ::rmdir(plat::paths::join(data, "skcache").c_str());
  if (::geteuid() != 0) {
    ASSERT_TRUE(get_cache_folder(buffer));
    EXPECT_EQ(plat::text::wide_to_utf8(buffer), temp_choice);
  }
  ::chmod(data.c_str(), 0700);
  // Nothing stays behind for the next case (another case writes "orva/DATA" in other letters,
  // which this folder would shadow).
  std::filesystem::remove_all(plat::paths::join(plat::paths::app_data_root(), "Orva"));
}

TEST(WinHelper, NoResponderOnAPrivateBusWithoutAvahi) {
  // A bus address where nobody listens: the library may load, but no daemon answers.
  const std::string socket = plat::paths::join(plat::paths::runtime_dir(), "no-bus");
  const std::string address = "unix:path=" + socket;
  tqn::test::env_pin bus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
  tqn::test::env_pin quiet("AVAHI_COMPAT_NOWARN", "1");
  EXPECT_FALSE(is_bonjour_service_running());
}

TEST(WinHelper, UserNameAndWake) {
  wchar_t name[63];
  get_user_name(name);
  EXPECT_GT(std::wcslen(name), 0u);
  const int32_t before = wake_requests_for_testing(nullptr);
  EXPECT_TRUE(make_system_wake(true));
  bool last = false;
  EXPECT_EQ(wake_requests_for_testing(&last), before + 1);
  EXPECT_TRUE(last);
}

}  // namespace
