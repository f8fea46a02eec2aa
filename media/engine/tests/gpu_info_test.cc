/*
 * Checks the parsing of device ids and driver versions on fixed strings, then runs the whole GPU
 * query against a made-up sysfs tree. The fixture puts three adapters in the tree and one in a
 * substitute D3D9 enumerator, so the result shows which source it came from. These overrides are
 * static and outlive a case, hence TearDown puts them back.
 */
#include "media/engine/gpu_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/hwinfo/hwinfo.h"
#include "tools/testing/files.h"

namespace Pelam {
namespace {

namespace fs = std::filesystem;

TEST(GpuInfoParse, PnpDeviceIds) {
  uint32_t v = 1, d = 1, s = 1, r = 1;
  ASSERT_TRUE(ParsePnpDeviceId("PCI\\VEN_8086&DEV_3E92&SUBSYS_0A2B1028&REV_0C\\3&11583659&0&10",
                               &v, &d, &s, &r));
  EXPECT_EQ(v, 0x8086u);
  EXPECT_EQ(d, 0x3E92u);
  EXPECT_EQ(s, 0x0A2B1028u);
  EXPECT_EQ(r, 0x0Cu);
  ASSERT_TRUE(ParsePnpDeviceId("pci\\ven_10de&dev_1eb8&subsys_00000000&rev_a1", &v, &d, &s, &r));
  EXPECT_EQ(r, 0xA1u);
  // A failed parse must leave the outputs alone: VEN_8086 is readable in the next string, yet v
  // stays 7 because SUBSYS and REV are absent.
  v = d = s = r = 7;
  EXPECT_FALSE(ParsePnpDeviceId("PCI\\VEN_8086&DEV_3E92", &v, &d, &s, &r));
  EXPECT_EQ(v, 7u);
  EXPECT_FALSE(ParsePnpDeviceId("ROOT\\BasicDisplay\\0000", &v, &d, &s, &r));
}

TEST(GpuInfoParse, DriverVersions) {
  GpuDriverVersion a = ParseDriverVersion("27.21.14.600");
  EXPECT_EQ(a.numbers[0], 27u);
  EXPECT_EQ(a.numbers[3], 600u);
  GpuDriverVersion b = ParseDriverVersion("27.21");
  EXPECT_EQ(b.numbers[1], 21u);
  EXPECT_EQ(b.numbers[2], 0u);
  EXPECT_EQ(b.numbers[3], 0u);
  // Four 16-bit numbers packed from the top down: 27, 21, 14, 600. The first two need 64-bit
  // operands, as their shifts reach past 32 bits.
  GpuDriverVersion c = DriverVersionFromD3D9((uint64_t{27} << 48) | (uint64_t{21} << 32) | (14u << 16) | 600u);
  EXPECT_EQ(c.text, "27.21.14.600");
  EXPECT_EQ(c.numbers[2], 14u);
}

void put(const fs::path& p, const std::string& text) { tqn::test::write_file(p, text + "\n"); }

// Reports 0x80000001 as the highest extended leaf. The brand string sits in leaves 0x80000002 to
// 0x80000004, so this processor has no name to offer.
void no_extended_leaves(uint32_t leaf, uint32_t regs[4]) {
  regs[0] = leaf >= 0x80000000u ? 0x80000001u : 0;
  regs[1] = regs[2] = regs[3] = 0;
}

class GpuQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(tqn::test::tmp_path("gpu-sysfs"));
    fs::remove_all(root);
    for (const char* addr : {"0000:00:02.0", "0000:01:00.0", "0000:02:00.0"}) {
      fs::path d = root / "bus/pci/devices" / addr;
      put(d / "class", "0x030000");
      put(d / "vendor", "0x8086");
      put(d / "device", "0x3e92");
      put(d / "label", std::string("Adapter ") + addr);
    }
    // The inventory case expects 600 as the fourth number, so the dash has to separate numbers
    // just as a dot does.
    put(root / "kernel/osrelease", "27.21.14-600");
    plat::hwinfo::set_sysfs_root_for_testing(root.string());
    CGpuInfo::SetD3D9EnumeratorForTesting([](std::vector<GpuAdapterRecord>* out) {
      GpuAdapterRecord r;
      r.description = "D3D9 adapter";
      r.vendor = 0x1002;
      // Unpacks to 1.2.3.4.
      r.driver = DriverVersionFromD3D9(0x0001000200030004ull);
      out->push_back(r);
      return true;
    });
  }
  void TearDown() override {
    plat::hwinfo::set_sysfs_root_for_testing("");
    plat::hwinfo::fail_query_after_for_testing(-1);
    CGpuInfo::SetD3D9EnumeratorForTesting(nullptr);
    CGpuInfo::SetCpuidForTesting(nullptr);
  }
  fs::path root;
};

TEST_F(GpuQuery, InventoryAdaptersAndLookup) {
  CGpuInfo info;
  ASSERT_TRUE(info.StartGpuQuery());
  ASSERT_EQ(info.Adapters().size(), 3u);
  GpuDriverVersion v;
  ASSERT_TRUE(info.FindGpuDriver("Adapter 0000:01:00.0", 0x8086, 0x3E92, 0, 0, &v));
  EXPECT_EQ(v.numbers[0], 27u);
  EXPECT_EQ(v.numbers[3], 600u);
  // Differs from the lookup above only in the case of its first letter: descriptions have to match
  // exactly.
  EXPECT_FALSE(info.FindGpuDriver("adapter 0000:01:00.0", 0x8086, 0x3E92, 0, 0, &v));
  EXPECT_FALSE(info.FindGpuDriver("Adapter 0000:01:00.0", 0x8086, 0x3E93, 0, 0, &v));
  info.ClearGpuList();
  EXPECT_FALSE(info.FindGpuDriver("Adapter 0000:01:00.0", 0x8086, 0x3E92, 0, 0, &v));
}

TEST_F(GpuQuery, FailingInventoryFallsBackToD3D9) {
  // The inventory breaks off partway. One adapter in the result means that nothing read from the
  // tree before the failure is mixed with the D3D9 list.
  plat::hwinfo::fail_query_after_for_testing(2);
  CGpuInfo info;
  ASSERT_TRUE(info.StartGpuQuery());
  ASSERT_EQ(info.Adapters().size(), 1u);
  EXPECT_EQ(info.Adapters()[0].description, "D3D9 adapter");
  // With neither source left the query still succeeds and gives an empty list: finding no adapter
  // is not an error.
  CGpuInfo::SetD3D9EnumeratorForTesting(nullptr);
  CGpuInfo none;
  ASSERT_TRUE(none.StartGpuQuery());
  EXPECT_TRUE(none.Adapters().empty());
}

TEST_F(GpuQuery, ProcessorName) {
  CGpuInfo info;
  ASSERT_TRUE(info.StartGpuQuery());
  std::string direct;
  // Not every processor offers a brand string, so the names are compared only where one can be
  // read.
  if (ReadCpuBrand(&direct)) {
    EXPECT_EQ(info.GetCpuName(), direct);
  }
  CGpuInfo::SetCpuidForTesting(&no_extended_leaves);
  CGpuInfo old_cpu;
  EXPECT_TRUE(old_cpu.StartGpuQuery());
  EXPECT_EQ(old_cpu.GetCpuName(), "");
}

}  // namespace
}  // namespace Pelam
