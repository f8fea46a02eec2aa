// The executable's resources: the generated table through FindResourceW and its neighbours, the
// icons LoadIconW makes of it, and the engine window's icons.
#include <gtest/gtest.h>

#include <cstring>

#include "nomsiinstaller/kestrin_installer.h"
#include "nomsiinstaller/res/resources.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace resources_test_cases {

namespace {

using namespace plat::winsys;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

class Resources : public ::testing::Test {
 protected:
  void SetUp() override { installer::RegisterResources(nullptr); }
};

TEST_F(Resources, IconGroupsNameTheirImages) {
  for (uint16_t group : {installer::kIconLarge, installer::kIconSmall}) {
    hrsrc r = find_resource(nullptr, group, RT_GROUP_ICON);
    ASSERT_NE(r, nullptr) << group;
    const auto* g = static_cast<const uint8_t*>(lock_resource(load_resource(nullptr, r)));
    ASSERT_NE(g, nullptr);
    uint32_t size = sizeof_resource(nullptr, r);
    ASSERT_GE(size, 6u);
    EXPECT_EQ(U16(g + 2), 1u);  // icons, not cursors
    size_t count = U16(g + 4);
    ASSERT_EQ(size, 6 + 14 * count);
    std::vector<int> widths;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = g + 6 + 14 * i;
      hrsrc image = find_resource(module_handle(), U16(e + 12), RT_ICON);  // the executable by handle too
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(sizeof_resource(nullptr, image), U32(e + 8));
      const auto* bmp = static_cast<const uint8_t*>(lock_resource(load_resource(nullptr, image)));
      EXPECT_EQ(U32(bmp), 40u);
      EXPECT_EQ(U32(bmp + 4), e[0]);
      EXPECT_EQ(U32(bmp + 8), 2u * e[1]);
      widths.push_back(e[0]);
    }
    EXPECT_EQ(widths, (std::vector<int>{16, 32, 48}));
  }
}

TEST_F(Resources, LookUpFailuresSetTheirErrors) {
  static const uint8_t kLogo[] = {1, 2, 3};
  static const uint8_t kBadGroup[] = {0, 0, 1, 0, 2, 0, 32, 32};  // says two entries, holds none
  static const resource_t kTable[] = {{L"ROOMSIMGRES", L"logo.png", kLogo, sizeof kLogo},
                                      {RT_GROUP_ICON, 5, kBadGroup, sizeof kBadGroup}};
  static const char kModule = 0;
  register_resources(&kModule, kTable, 2);

  hrsrc logo = find_resource(&kModule, L"Logo.PNG", L"roomsimgres");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(sizeof_resource(&kModule, logo), 3u);
  EXPECT_EQ(std::memcmp(lock_resource(load_resource(&kModule, logo)), kLogo, 3), 0);

  struct row {
    const void* module;
    res_name name, type;
    uint32_t error;
  } rows[] = {
      {nullptr, 999, RT_GROUP_ICON, ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, installer::kIconLarge, RT_RCDATA, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {&kModule, L"other.png", L"ROOMSIMGRES", ERROR_RESOURCE_NAME_NOT_FOUND},
      {&kModule, 1, 1, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {&kTable, 1, RT_ICON, ERROR_RESOURCE_DATA_NOT_FOUND},  // a module with no resources
  };
  for (const row& r : rows) {
    EXPECT_EQ(find_resource(r.module, r.name, r.type), nullptr);
    EXPECT_EQ(last_error(), r.error);
  }
  EXPECT_EQ(sizeof_resource(nullptr, nullptr), 0u);
  EXPECT_EQ(load_resource(nullptr, nullptr), nullptr);
  EXPECT_EQ(load_icon(&kModule, 5), nullptr);  // a group shorter than its count
  EXPECT_EQ(load_icon(nullptr, 999), nullptr);
  EXPECT_EQ(last_error(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(Resources, IconsDrawTheMarkOnTheirColour) {
  struct row {
    uint16_t id;
    bool blue;  // 201 is blue, 207 green
  } rows[] = {{installer::kIconLarge, true}, {installer::kIconSmall, false}};
  for (const row& r : rows) {
    plat::win::hicon icon = load_icon(nullptr, r.id);
    ASSERT_NE(icon, nullptr);
    plat::win::dib_canvas canvas(32, 32);
    ASSERT_TRUE(canvas.ok());
    canvas.fill(0xFF000000u);
    ASSERT_TRUE(plat::win::draw_icon_ex(canvas.dc(), 0, 0, icon, 32, 32, 0, nullptr, plat::win::DI_NORMAL));
    EXPECT_EQ(canvas.at(0, 0) & 0xFFFFFFu, 0u) << "the rounded corner is transparent";
    EXPECT_EQ(canvas.at(16, 10) & 0xFFFFFFu, 0xFFFFFFu) << "the arrow's shaft is white";
    uint32_t bg = canvas.at(5, 16);
    uint32_t b = bg & 0xFF, g = (bg >> 8) & 0xFF, red = (bg >> 16) & 0xFF;
    EXPECT_LT(red, 0x40u);
    if (r.blue) {
      EXPECT_GT(b, g);
    } else {
      EXPECT_GT(g, b);
    }
    EXPECT_EQ(load_icon(nullptr, r.id), icon);  // shared
  }
}

TEST_F(Resources, EngineWindowCarriesBothIcons) {
  tqn::test::env_pin root_pin{kRootEnv, nullptr};
  tqn::test::env_pin reg_pin{kRegistryRootEnv, nullptr};
  std::string root = tqn::test::tmp_path("iconroot");
  ASSERT_TRUE(tqn::sandbox::machine_builder().build(root));
  ASSERT_TRUE(set_root(root));
  installer::CKestrinInstaller app(L"/silent");
  ASSERT_TRUE(app.Init());
  plat::win::hwnd w = app.EngineWindow();
  intptr_t small = plat::win::send_message(w, plat::win::WM_GETICON, plat::win::ICON_SMALL, 0);
  intptr_t big = plat::win::send_message(w, plat::win::WM_GETICON, plat::win::ICON_BIG, 0);
  EXPECT_NE(small, 0);
  EXPECT_NE(big, 0);
  EXPECT_NE(small, big);
  app.DestroyEngineWindow();
}

}  // namespace
}  // namespace resources_test_cases
