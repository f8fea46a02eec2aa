// The receiver's texts and icons: the language from the room product's settings, the string
// library and resource module beside the program, and the program's own table behind them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "platform/win/gdi.h"
#include "skylent/app/windows/resource_manager.h"
#include "skylent/base/receiver_services.h"
#include "skylent/app/windows/winhelper.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

struct ResourceFixture : ::testing::Test {
  ResourceFixture() : app_data(tqn::test::tmp_path("appdata")), pin_app("APPDATA", app_data.c_str()) {
    plat::paths::create_directory_chain(plat::paths::join(app_data, "Larkel", "data"));
    std::remove(plat::paths::join(app_data, "Larkel", "data", "Larkel.ini").c_str());
    res_manager::reset_for_testing();
  }
  ~ResourceFixture() override {
    res_manager::reset_for_testing();
    plat::module::testing::reset();
  }
  void write_ini(const std::string& body) {
    tqn::test::write_file(plat::paths::join(app_data, "Larkel", "data", "Larkel.ini"), body);
  }
  static std::wstring text(uint32_t id) {
    wchar_t buffer[512];
    const int n = load_string(id, buffer, 512);
    return std::wstring(buffer, size_t(n));
  }
  std::string app_data;
  tqn::test::env_pin pin_app;
};

TEST_F(ResourceFixture, LanguageFromTheSettings) {
  EXPECT_EQ(res_manager::wanted_language(""), 1033);
  tqn::test::env_pin all("LC_ALL", "de_AT.UTF-8");
  EXPECT_EQ(res_manager::wanted_language(app_data), 3079);  // no ini: the user's language
  write_ini("[DovenaChat]\nother=1\n");
  EXPECT_EQ(res_manager::wanted_language(app_data), 3079);  // no key: the user's language
  write_ini("[DovenaChat]\ncom.client.langid=1031\n");
  EXPECT_EQ(res_manager::wanted_language(app_data), 1031);
}

TEST_F(ResourceFixture, TextsInTheChosenLanguageWithTheOwnTableBehind) {
  write_ini("[DovenaChat]\ncom.client.langid=1031\n");
  EXPECT_EQ(text(60065), L"Passwort");
  EXPECT_EQ(res_manager::instance().language(), 1031);
  // Not known to the string library: the program's own table.
  EXPECT_EQ(text(60059), L"Content is not supported.");
  EXPECT_EQ(text(1), L"");
  // Cut to the buffer.
  wchar_t small[5];
  EXPECT_EQ(load_string(60065, small, 5), 4);
  EXPECT_EQ(std::wstring(small), L"Pass");
  plat::win::hicon icon = res_manager::instance().icon(32, 32);
  ASSERT_NE(icon, nullptr);
  plat::win::destroy_icon(icon);
}

TEST_F(ResourceFixture, RefusedLanguageFallsBackToEnglish) {
  write_ini("[DovenaChat]\ncom.client.langid=9999\n");
  EXPECT_EQ(text(60065), L"Password");
  EXPECT_EQ(res_manager::instance().language(), 1033);
}

TEST_F(ResourceFixture, WithoutTheStringLibraryEnglishAndNoIcons) {
  write_ini("[DovenaChat]\ncom.client.langid=1031\n");
  plat::module::testing::substitute("Pondra.dll", tqn::test::tmp_path("no-such-library.so"));
  EXPECT_EQ(text(60065), L"Password");
  EXPECT_EQ(res_manager::instance().language(), 0);
  EXPECT_EQ(res_manager::instance().icon(32, 32), nullptr);
}

// The AirPlay servers' texts come through the same table, as UTF-16.
TEST_F(ResourceFixture, ServersTextsThroughReceiverServices) {
  write_ini("[DovenaChat]\ncom.client.langid=1033\n");
  winhelper::install_receiver_services();
  char16_t buffer[512];
  const int n = ::load_string(60051, buffer, 512);
  EXPECT_EQ(std::u16string(buffer, size_t(n)),
            u"zUziru/vUvo Ridud failed to start because TCP port 7100 is in use. Close other applications and try again.");
}

}  // namespace

namespace {

// A user without an application-data folder (no passwd entry, no APPDATA, XDG_CONFIG_HOME or
// HOME) gets English whatever the locale says.
TEST(ResourceLanguage, NoAppDataFolderMeansEnglish) {
  const std::string out = tqn::test::sh_out(std::string("env -u APPDATA -u XDG_CONFIG_HOME -u HOME LC_ALL=de_DE.UTF-8 ") +
                                            SETPRIV_PROGRAM + " --reuid=54321 --regid=54321 --clear-groups " +
                                            LANGUAGE_PROBE + " 2>/dev/null");
  EXPECT_EQ(out, "language: 1033 Password\n");
}

}  // namespace
