/*
 * Checks the adapter query and the core count against fake sysfs trees, and then against the
 * running machine. The fixture writes two display adapters and an audio device and points the
 * library at that tree. The root and the failure count are process-wide, so tests that change them
 * must restore them, or later ones would read a fake tree.
 */
#include "platform/hwinfo/hwinfo.h"
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include "tools/testing/files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace hwinfo_test_cases {

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& text) { tqn::test::write_file(p, text + "\n"); }

// Writes one PCI function the way sysfs lays it out; the subsystem ids and the revision are the
// same for each device. A null driver leaves out the driver link.
void add_device(const fs::path& root, const std::string& addr, const std::string& cls,
                const std::string& vendor, const std::string& device, const char* driver) {
  fs::path d = root / "bus/pci/devices" / addr;
  put(d / "class", cls);
  put(d / "vendor", vendor);
  put(d / "device", device);
  put(d / "subsystem_vendor", "0x1028");
  put(d / "subsystem_device", "0x0a2b");
  put(d / "revision", "0x0c");
  if (driver != nullptr) {
    fs::create_directories(root / "bus/pci/drivers" / driver);
    fs::create_symlink(root / "bus/pci/drivers" / driver, d / "driver");
  }
}

class HwInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(tqn::test::tmp_path("sysfs"));
    // Leftovers of an earlier run must go, since create_symlink throws when the link already
    // exists.
    fs::remove_all(root);
    // i915 gets no module/i915/version file, so its version has to come from kernel/osrelease.
    add_device(root, "0000:00:02.0", "0x030000", "0x8086", "0x3e92", "i915");
    add_device(root, "0000:00:1f.3", "0x040300", "0x8086", "0xa348", nullptr);  // audio
    // The subclass differs from the first adapter's, which shows that the whole display class is
    // accepted.
    add_device(root, "0000:01:00.0", "0x030200", "0x10de", "0x1eb8", "nvidia");
    put(root / "module/nvidia/version", "535.183.01");
    put(root / "kernel/osrelease", "6.1.0-18-amd64");
    plat::hwinfo::set_sysfs_root_for_testing(root.string());
  }
  void TearDown() override {
    plat::hwinfo::set_sysfs_root_for_testing("");
    plat::hwinfo::fail_query_after_for_testing(-1);
  }
  fs::path root;
};

TEST_F(HwInfo, DisplayClassDevicesInBusOrder) {
  std::vector<plat::hwinfo::video_controller> v;
  ASSERT_TRUE(plat::hwinfo::query_video_controllers(&v));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].pnp_device_id, "PCI\\VEN_8086&DEV_3E92&SUBSYS_0A2B1028&REV_0C\\0000:00:02.0");
  EXPECT_EQ(v[0].description, "Intel display adapter 3E92");
  EXPECT_EQ(v[0].driver_version, "6.1.0.18");  // in-tree driver: the kernel's version
  EXPECT_EQ(v[1].pnp_device_id, "PCI\\VEN_10DE&DEV_1EB8&SUBSYS_0A2B1028&REV_0C\\0000:01:00.0");
  // The leading zero of "01" is dropped and a fourth number is padded on.
  EXPECT_EQ(v[1].driver_version, "535.183.1.0");
}

TEST_F(HwInfo, FailureReturnsNothing) {
  // The tree holds two display adapters, so the query fails with one record already collected; the
  // empty vector shows that this record is not handed out.
  plat::hwinfo::fail_query_after_for_testing(1);
  std::vector<plat::hwinfo::video_controller> v;
  EXPECT_FALSE(plat::hwinfo::query_video_controllers(&v));
  EXPECT_TRUE(v.empty());
  plat::hwinfo::set_sysfs_root_for_testing((root / "missing").string());
  // With the hook off, the next failure can only come from the missing directory.
  plat::hwinfo::fail_query_after_for_testing(-1);
  EXPECT_FALSE(plat::hwinfo::query_video_controllers(&v));
}

TEST(HwInfoReal, QueryRunsOnThisMachine) {
  std::vector<plat::hwinfo::video_controller> v;
  // Machines without PCI (containers) may fail; one with it lists only display devices.
  if (plat::hwinfo::query_video_controllers(&v)) {
    // rfind with position 0 matches only at the start, so this is a prefix test.
    for (const auto& c : v) EXPECT_EQ(c.pnp_device_id.rfind("PCI\\VEN_", 0), 0u);
  }
}

}  // namespace

TEST(PlatHwinfoCores, DistinctPackageAndCorePairs) {
  const std::string root = std::string(std::getenv("TMPDIR")) + "/fake_sys_cores";
  struct cpu {
    const char* name;
    const char* package;
    const char* core;
  };
  // Two packages, hyper-threaded siblings share a core id; "cpufreq" is no CPU.
  const cpu cpus[] = {{"cpu0", "0", "0"}, {"cpu1", "0", "1"}, {"cpu2", "0", "0"},
                      {"cpu3", "1", "0"}, {"cpu10", "1", "0"}, {"cpufreq", "9", "9"}};
  // The distinct pairs are (0,0), (0,1) and (1,0): cpu2 repeats cpu0, and cpu10 repeats cpu3 while
  // also covering a two-digit number. Counting cpufreq would add (9,9) and give 4.
  for (const cpu& c : cpus) {
    const std::string dir = root + "/devices/system/cpu/" + c.name + "/topology";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/physical_package_id") << c.package << "\n";
    std::ofstream(dir + "/core_id") << c.core << "\n";
  }
  plat::hwinfo::set_sysfs_root_for_testing(root);
  EXPECT_EQ(plat::hwinfo::processor_core_count(), 3u);
  // A directory that cannot be listed yields 0 cores.
  plat::hwinfo::set_sysfs_root_for_testing(root + "/none");
  EXPECT_EQ(plat::hwinfo::processor_core_count(), 0u);
  // Must come before the comparison below, which needs the real /sys.
  plat::hwinfo::set_sysfs_root_for_testing("");
  // The real machine: the same pairs as the shell finds.
  FILE* f = ::popen("for d in /sys/devices/system/cpu/cpu[0-9]*/topology; do "
                    "echo $(cat $d/physical_package_id),$(cat $d/core_id); done | sort -u | wc -l",
                    "r");
  ASSERT_NE(f, nullptr);
  unsigned expected = 0;
  ASSERT_EQ(std::fscanf(f, "%u", &expected), 1);
  ::pclose(f);
  // `sort -u` drops repeated package,core lines just as the set of pairs does, so both counts
  // should agree.
  EXPECT_EQ(plat::hwinfo::processor_core_count(), expected);
}
}  // namespace hwinfo_test_cases
