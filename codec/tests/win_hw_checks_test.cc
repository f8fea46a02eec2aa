// The hardware decode core's libraries and machine checks over the graphics stack's CPU device
// (simulation only: no GPU is used): which GPUs pass the vendor check with which processors,
// and which display layouts pass the display check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/hw/win_hw_checks.h"
#include "codec/util/cpu.h"
#include "platform/gpu/gpu.h"

namespace win_hw_checks_test_cases {

namespace {

using namespace ns_avc;

// Result kinds as the tests below expect them: kRefused when a check ran and turned the machine
// down, kNoCheck when the library it needs is not loaded or a query failed, kNotInit when a
// library load failed.
constexpr uint32_t kRefused = 0xFFFF, kNoCheck = 0xFF00, kNotInit = 0xFFF8;

// The loaded libraries, processor override, adapter list and injected faults outlive a single
// test, so TearDown resets all four. SetUp unloads as well, because another test in the process
// may have left libraries loaded.
class WinHwChecks : public ::testing::Test {
 protected:
  void SetUp() override { UnloadHwDecodeLibraries(); }
  void TearDown() override {
    UnloadHwDecodeLibraries();
    ns_util::SetCpuOverride(nullptr);
    plat::gpu::set_adapters_for_testing({});
    plat::gpu::clear_injections();
  }
  // Only the name, LUID and monitors vary. The ids and driver version stay the same even under an
  // NVIDIA or AMD name.
  static plat::gpu::adapter_config Adapter(const std::string& name, uint64_t luid, std::vector<uintptr_t> monitors) {
    plat::gpu::adapter_config a;
    a.desc.description = name;
    a.desc.luid = luid;
    a.desc.vendor_id = 0x8086;
    a.desc.device_id = 0x5917;
    a.monitors = std::move(monitors);
    // Four 16-bit fields, highest first, which read as 26.20.100.7323. The 64-bit operands are
    // needed because shifting a plain int by 32 or 48 is undefined.
    a.driver_version = (uint64_t{26} << 48) | (uint64_t{20} << 32) | (uint64_t{100} << 16) | 7323;
    return a;
  }
};

// The decision takes two strings, so this test needs no library, adapter or processor override.
// Both are given in lower case, the form GpuVendorText produces.
TEST_F(WinHwChecks, VendorDecisionTable) {
  const std::string driver = ";26.20.100.7323;v-8086;d-5917;s-2212103c;r-7";
  const std::string intel_cpu = "intel(r) core(tm) i5-8250u cpu @ 1.60ghz";
  const std::string gx4 = "amd gx-424cc soc with radeon(tm) r5e graphics";
  // The last two rows share one GPU and differ only in the processor, which shows that the verdict
  // depends on the pair and not on the GPU name alone.
  struct Case {
    const char* gpu;
    const std::string* cpu;
    bool passes;
  } cases[] = {
      {"intel(r) hd graphics 4000", &intel_cpu, true},
      {"intel(r) hd graphics", &intel_cpu, false},
      {"intel(r) hd graphics 3000", &intel_cpu, false},
      {"intel(r) uhd graphics 620", &intel_cpu, true},
      {"nvidia geforce gt 430", &intel_cpu, false},
      {"nvidia geforce gtx 960", &intel_cpu, true},
      {"nvidia geforce gtx 1060", &intel_cpu, true},
      {"nvidia quadro k2000", &intel_cpu, true},
      {"amd radeon hd 7700 series", &intel_cpu, false},
      {"amd radeon hd 7700 series", &gx4, true},
  };
  for (const Case& c : cases) {
    const hvq::Result r = GpuVendorDecision(std::string(c.gpu) + driver, *c.cpu);
    EXPECT_EQ(hvq::KindOf(r), c.passes ? 0u : kRefused) << c.gpu << " / " << *c.cpu;
  }
}

TEST_F(WinHwChecks, GpuTextFromTheIdentifier) {
  plat::gpu::d3d9_adapter_identifier id;
  id.description = "Intel(R) UHD Graphics 620";
  id.driver_version = (uint64_t{26} << 48) | (uint64_t{20} << 32) | (uint64_t{100} << 16) | 7323;
  id.vendor_id = 0x8086;
  id.device_id = 0x5917;
  id.sub_sys_id = 0x2212103C;
  id.revision = 7;
  EXPECT_EQ(GpuVendorText(id), "intel(r) uhd graphics 620;26.20.100.7323;v-8086;d-5917;s-2212103c;r-7");
  // The limit covers the whole text: 300 letters are cut to 255, so the driver version and ids
  // drop out entirely.
  id.description = std::string(300, 'A');
  EXPECT_EQ(GpuVendorText(id), std::string(255, 'a'));
}

TEST_F(WinHwChecks, NothingLoadsWithoutTheStandIn) {
  // Without a registered graphics stack the names do not load (as on a machine without one).
  // The CPU device may have been registered by another test of this process, so only the
  // library that is never built in is checked here.
  EXPECT_EQ(hvq::KindOf(LoadDxva2()), kNotInit);
  EXPECT_EQ(HwLibraryDxva2().loaded, 0);
  // SetUp left everything unloaded, so both checks must report that they could not run, which
  // differs from a refusal.
  EXPECT_EQ(hvq::KindOf(CheckGpuVendor()), kNoCheck);
  EXPECT_EQ(hvq::KindOf(CheckDisplays()), kNoCheck);
}

TEST_F(WinHwChecks, VendorCheckOnTheCpuDevice) {
  plat::gpu::register_cpu_device();
  plat::gpu::set_adapters_for_testing({Adapter("Intel(R) UHD Graphics 620", 7, {1})});
  ASSERT_EQ(LoadD3d9(), 0u);
  EXPECT_EQ(LoadD3d9(), 0u);  // a loaded record answers at once
  ns_util::CpuOverride cpu;
  cpu.brand = "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz";
  ns_util::SetCpuOverride(&cpu);
  EXPECT_EQ(hvq::KindOf(CheckGpuVendor()), 0u);
  // Direct3D 9 stays loaded here, so the check has to read the current adapter and not an earlier
  // answer.
  plat::gpu::set_adapters_for_testing({Adapter("AMD Radeon HD 7700 Series", 7, {1})});
  EXPECT_EQ(hvq::KindOf(CheckGpuVendor()), kRefused);
  cpu.brand = "AMD GX-424CC SOC with Radeon(TM) R5E Graphics";
  ns_util::SetCpuOverride(&cpu);
  EXPECT_EQ(hvq::KindOf(CheckGpuVendor()), 0u);
  // This same machine passed just above, so the changed result comes from the failed query alone.
  plat::gpu::inject_call_result("GetAdapterIdentifier", plat::gpu::d3derr_invalidcall);
  EXPECT_EQ(hvq::KindOf(CheckGpuVendor()), kNoCheck);
}

// Monitors spread over adapters with different LUIDs are refused: 1 on LUID 7 and 2 on LUID 9
// fails. A second adapter without monitors does no harm, and two adapters sharing LUID 7 count as
// one.
TEST_F(WinHwChecks, DisplayLayouts) {
  plat::gpu::register_cpu_device();
  struct Case {
    std::vector<plat::gpu::adapter_config> machine;
    bool dxgi;  // DXGI and Direct3D 11 loaded (else Direct3D 9 only)
    uint32_t kind;
  } cases[] = {
      {{Adapter("Intel(R) UHD Graphics 620", 7, {1, 2})}, true, 0},
      {{Adapter("Intel(R) UHD Graphics 620", 7, {1}), Adapter("NVIDIA GeForce GTX 960", 9, {2})}, true, kRefused},
      {{Adapter("Intel(R) UHD Graphics 620", 7, {1}), Adapter("NVIDIA GeForce GTX 960", 9, {})}, true, 0},
      {{Adapter("Intel(R) UHD Graphics 620", 7, {1, 2})}, false, 0},
      {{Adapter("Intel(R) UHD Graphics 620", 7, {1}), Adapter("NVIDIA GeForce GTX 960", 9, {2})}, false, kRefused},
      {{Adapter("Intel(R) UHD Graphics 620", 7, {1}), Adapter("Same LUID", 7, {2})}, false, 0},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh start: without the unload, the Direct3D 9 rows would still find DXGI
    // and Direct3D 11 loaded by the rows before them.
    UnloadHwDecodeLibraries();
    plat::gpu::set_adapters_for_testing(c.machine);
    ASSERT_EQ(LoadD3d9(), 0u);
    if (c.dxgi) {
      ASSERT_EQ(LoadDxgi(), 0u);
      ASSERT_EQ(LoadD3d11(), 0u);
    }
    EXPECT_EQ(hvq::KindOf(CheckDisplays()), c.kind) << c.machine.size() << " adapters, dxgi " << c.dxgi;
  }
  // A failing identifier query on the Direct3D 9 path.
  UnloadHwDecodeLibraries();
  plat::gpu::set_adapters_for_testing({Adapter("Intel(R) UHD Graphics 620", 7, {1})});
  ASSERT_EQ(LoadD3d9(), 0u);
  // One adapter with one monitor would pass otherwise. DXGI was unloaded above and not loaded
  // again, so the check has to ask Direct3D 9 for the LUID.
  plat::gpu::inject_call_result("GetAdapterLUID", plat::gpu::d3derr_invalidcall);
  EXPECT_EQ(hvq::KindOf(CheckDisplays()), kNoCheck);
}

}  // namespace
}  // namespace win_hw_checks_test_cases
