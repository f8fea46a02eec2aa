// Which processing the Direct3D contexts grant: the settings switches, the deny rules for
// adapters, drivers and processors, request narrowing, and the Direct3D 9 texture-size rule.
#include "media/render/draw_permissions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "media/engine/engine_settings.h"
#include "media/engine/gpu_info.h"
#include "platform/hwinfo/hwinfo.h"
#include "platform/os/os.h"

namespace Pelam {
namespace {

// The fake CPUID is installed as a plain function pointer and cannot carry state, so the brand
// reaches it through this global. Only the pointer is kept, so the text must outlive its use; the
// tests pass literals.
const char* g_brand = "";
void PermissionsFakeCpuid(uint32_t leaf, uint32_t regs[4]) {
  // This leaf asks for the highest extended leaf. Answering 0x80000004 announces that the three
  // brand-string leaves exist.
  if (leaf == 0x80000000u) {
    regs[0] = 0x80000004u;
    regs[1] = regs[2] = regs[3] = 0;
    return;
  }
  // The brand string is 48 bytes, 16 for each of three leaves. Zero filling and copying at most 47
  // characters keep it terminated.
  char text[48] = {};
  std::strncpy(text, g_brand, sizeof text - 1);
  // Leaf 0x80000002 returns bytes 0 to 15, the next leaf 16 to 31. For "Intel(R) Core(TM) i3-4030U
  // CPU" the second leaf therefore starts at ") i3", and the caller has to join the parts before
  // it can find the model.
  std::memcpy(regs, text + 16 * (leaf - 0x80000002u), 16);
}

plat::os::identity_t Windows(uint32_t major, uint32_t minor) {
  plat::os::identity_t id;
  // The build number is the same for all versions, so the cases differ in major and minor only.
  id.version = {major, minor, 7601};
  id.reported = id.version;
  return id;
}

// The GPU information list comes from the Direct3D 9 enumerator (the sysfs inventory fails).
struct GpuList {
  GpuList(const std::vector<GpuAdapterRecord>& records, const char* brand) {
    g_brand = brand;
    CGpuInfo::SetCpuidForTesting(&PermissionsFakeCpuid);
    // A sysfs tree that cannot be read: the Direct3D 9 enumerator fills the list.
    plat::hwinfo::set_sysfs_root_for_testing((std::filesystem::temp_directory_path() / "no-sysfs").string());
    // The lambda owns a copy of the records, so the enumerator does not depend on the caller's
    // vector staying alive.
    CGpuInfo::SetD3D9EnumeratorForTesting([records](std::vector<GpuAdapterRecord>* out) {
      *out = records;
      return true;
    });
    // The query must come after the three hooks above, since it is what fills the list from them.
    // It has to succeed for an empty list too, which one table case uses.
    EXPECT_TRUE(info.StartGpuQuery());
  }
  // The hooks are static and would otherwise carry over into later tests.
  ~GpuList() {
    CGpuInfo::SetD3D9EnumeratorForTesting(nullptr);
    CGpuInfo::SetCpuidForTesting(nullptr);
    plat::hwinfo::set_sysfs_root_for_testing("");
  }
  CGpuInfo info;
};

// The ids here must stay equal to those in Identity, so that the adapter and its list entry
// describe the same card; change them together.
GpuAdapterRecord Record(const char* description, const char* driver) {
  GpuAdapterRecord r;
  r.description = description;
  r.vendor = 0x8086;
  r.device = 0x0166;
  r.subsystem = 0x17AA;
  r.revision = 9;
  r.driver = ParseDriverVersion(driver);
  return r;
}

DrawAdapterIdentity Identity(const char* description) {
  DrawAdapterIdentity a;
  a.description = description;
  a.vendor = 0x8086;
  a.device = 0x0166;
  a.subsystem = 0x17AA;
  a.revision = 9;
  return a;
}

TEST(DrawPermissions, Direct3D11Table) {
  struct Case {
    const char* name;
    uint32_t major, minor;
    const char* description;  // the adapter's and the list's
    const char* driver;       // null: the list has no entry
    const char* brand;
    uint32_t dcc, mipmap, blit;  // settings: 0 unset, 1 enable, 2 disable
    DrawPermissions want;
  };
  const Case cases[] = {
      {"HD 4000, old driver", 6, 1, "Intel(R) HD Graphics 4000", "8.15.10.2696", "AMD", 0, 0, 0, {0, 1, 1}},
      {"HD 4000, driver 9", 6, 1, "Intel(R) HD Graphics 4000", "9.17.10.1", "AMD", 0, 0, 0, {1, 1, 1}},
      {"HD 4000, part two above 15", 6, 1, "Intel(R) HD Graphics 4000", "7.20.10.1", "AMD", 0, 0, 0, {1, 1, 1}},
      {"HD Graphics exactly", 6, 1, "Intel(R) HD Graphics", "8.15.9.99999", "AMD", 0, 0, 0, {0, 1, 1}},
      {"HD Graphics 4600 is not listed", 6, 1, "Intel(R) HD Graphics 4600", "8.15.10.2696", "AMD", 0, 0, 0,
       {1, 1, 1}},
      {"i3-4030U", 6, 1, "Generic", "20.1.1.1", "Intel(R) Core(TM) i3-4030U CPU", 0, 0, 0, {0, 1, 1}},
      {"i3-4330", 6, 1, "Generic", "20.1.1.1", "Intel(R) Core(TM) i3-4330 CPU", 0, 0, 0, {0, 1, 1}},
      {"brand without list entry", 6, 1, "Generic", nullptr, "Intel(R) Core(TM) i3-4030U CPU", 0, 0, 0, {1, 1, 1}},
      {"processing driver", 6, 1, "Intel(R) HD Graphics", "8.15.10.1749", "AMD", 0, 0, 0, {0, 0, 0}},
      {"processing driver, mipmap on", 6, 1, "Intel(R) HD Graphics", "8.15.10.1749", "AMD", 0, 1, 0, {0, 1, 0}},
      {"processing driver, all switched", 6, 1, "Intel(R) HD Graphics", "8.15.10.1749", "AMD", 1, 1, 1, {1, 1, 1}},
      {"disabled by settings", 6, 1, "Generic", "20.1.1.1", "AMD", 2, 2, 2, {0, 0, 0}},
      {"Windows 8 allows", 6, 2, "Intel(R) HD Graphics", "8.15.10.1749", "Intel(R) Core(TM) i3-4030U CPU", 0, 0, 0,
       {1, 1, 1}},
      {"Windows 10 allows", 10, 0, "Intel(R) HD Graphics 4000", "8.15.10.1749", "i3-4330", 0, 0, 0, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GpuAdapterRecord> list;
    // An empty list is a case of its own: the i3-4030U brand denies upscaling when the adapter has
    // an entry, but not without one.
    if (c.driver != nullptr) list.push_back(Record(c.description, c.driver));
    GpuList gpus(list, c.brand);
    // Both this identity and the GPU list are scoped to one pass of the loop, so no case inherits
    // the faked system of the one before.
    plat::os::scoped_identity os(Windows(c.major, c.minor));
    CEngineSettings s;
    s.dcc_upsample = c.dcc;
    s.mipmap = c.mipmap;
    s.custom_blit = c.blit;
    DrawAdapterIdentity adapter = Identity(c.description);
    DrawPermissions p = DecideD3d11Permissions(s, &adapter, gpus.info);
    EXPECT_EQ(p.upscale, c.want.upscale);
    EXPECT_EQ(p.mipmap, c.want.mipmap);
    EXPECT_EQ(p.cubic, c.want.cubic);
  }
}

TEST(DrawPermissions, UnreadableAdapterAllows) {
  GpuList gpus({Record("Intel(R) HD Graphics", "8.15.10.1749")}, "i3-4030U");
  plat::os::scoped_identity os(Windows(6, 1));
  CEngineSettings s;
  DrawPermissions p = DecideD3d11Permissions(s, nullptr, gpus.info);
  // The list holds the entry that denies everything in the table above, yet without an adapter
  // identity all three permissions are granted.
  EXPECT_EQ(p.upscale + p.mipmap + p.cubic, 3);
}

TEST(DrawPermissions, NarrowingTable) {
  const DrawPermissions none{0, 0, 0}, all{1, 1, 1}, mip{0, 1, 0}, blit{0, 0, 1}, dcc{1, 0, 0};
  struct Case {
    DrawPermissions p;
    // Request 1 needs upscale, 2 mipmap and 3 cubic, and each falls to 0 when that is denied.
    // Request 4 wants mipmap and cubic together and shrinks to the half that is granted: 2 with
    // mipmap alone, 3 with cubic alone.
    int want[5];  // for requests 0..4
  };
  const Case cases[] = {
      {none, {0, 0, 0, 0, 0}}, {all, {0, 1, 2, 3, 4}}, {mip, {0, 0, 2, 0, 2}},
      {blit, {0, 0, 0, 3, 3}}, {dcc, {0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases)
    for (int r = 0; r <= 4; ++r) EXPECT_EQ(NarrowProcessing(r, c.p), c.want[r]) << r;
}

TEST(DrawPermissions, Direct3D9MipmapDenyList) {
  struct Case {
    uint32_t vendor, device, subsystem, revision;
    bool allowed;
  };
  // A denial needs all four ids to match. The last two rows repeat denied cards with only the
  // revision or only the vendor changed, and both are allowed.
  const Case cases[] = {
      {0x1002, 0x6760, 0x161B103C, 0, false}, {0x1002, 0x68A0, 0x43A1028, 0, false},
      {0x1002, 0x68D9, 0xE142174B, 0, false}, {0x1002, 0x6898, 0xB001002, 0, false},
      {0x1002, 0x6898, 0xB001002, 1, true},   {0x10DE, 0x6760, 0x161B103C, 0, true},
  };
  for (const Case& c : cases) {
    DrawAdapterIdentity a;
    a.vendor = c.vendor, a.device = c.device, a.subsystem = c.subsystem, a.revision = c.revision;
    EXPECT_EQ(IsMipmapGpuAllowed(&a), c.allowed);
    CEngineSettings s;
    EXPECT_EQ(DecideD3d9Permissions(s, &a).mipmap, c.allowed ? 1 : 0);
    // An explicit enable outranks the deny list, so even the denied cards get mipmaps.
    s.mipmap = 1;
    EXPECT_EQ(DecideD3d9Permissions(s, &a).mipmap, 1);
  }
  // A card that cannot be identified is not denied.
  EXPECT_TRUE(IsMipmapGpuAllowed(nullptr));
  CEngineSettings s;
  s.dcc_upsample = 2;
  s.custom_blit = 1;
  DrawPermissions p = DecideD3d9Permissions(s, nullptr);
  EXPECT_EQ(p.upscale, 0);
  EXPECT_EQ(p.cubic, 1);
  // With mipmap denied, request 4 falls back to cubic, not to upscale, although that is granted as
  // well.
  EXPECT_EQ(NarrowProcessing(4, DrawPermissions{1, 0, 1}), 3);
}

TEST(DrawPermissions, FitTextureSize) {
  struct Case {
    int w, h;
    uint32_t caps;
    bool mip;
    int ow, oh;
  };
  // Power-of-two cards round each side up, so 1280 x 720 becomes 2048 x 1024. The conditional cap
  // waives this unless mipmaps are wanted. Square-only cards then take the larger side for both,
  // giving 2048 x 2048, and a side of 0 becomes 1.
  const Case cases[] = {
      {1280, 720, 0, false, 1280, 720},
      {1280, 720, kD3dTexCapsPow2, false, 2048, 1024},
      {1280, 720, kD3dTexCapsPow2 | kD3dTexCapsNonPow2Conditional, false, 1280, 720},
      {1280, 720, kD3dTexCapsPow2 | kD3dTexCapsNonPow2Conditional, true, 2048, 1024},
      {1280, 720, kD3dTexCapsPow2 | kD3dTexCapsSquareOnly, false, 2048, 2048},
      {300, 700, kD3dTexCapsSquareOnly, false, 700, 700},
      {0, 1, kD3dTexCapsPow2, false, 1, 1},
      {640, 480, kD3dTexCapsPow2, false, 1024, 512},
  };
  for (const Case& c : cases) {
    // The output starts uninitialised, so both sides must be written even when the wanted size
    // already fits.
    int wanted[2] = {c.w, c.h}, out[2];
    FitTextureSize(wanted, out, c.caps, c.mip);
    EXPECT_EQ(out[0], c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(out[1], c.oh) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace Pelam
