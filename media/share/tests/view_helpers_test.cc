// The view's free helpers: rectangles from edges as a table, and the Direct3D 11 and DXGI
// creators through the engine's bound entry points (plat::gpu's CPU device) and through a test
// entry point that records what it is passed.
#include "media/share/view_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/base/video_frame.h"
#include "media/engine/module_manager.h"
#include "platform/gpu/gpu.h"
#include "platform/win/win.h"

namespace Pelam {
namespace {

// The five rows cover a negative width, a negative height, both at once, an ordinary area, and an
// empty one at negative coordinates, where a size of zero must not shift the origin.
TEST(ViewHelpers, RectFromEdges) {
  struct Case {
    plat::win::rect edges;
    PelamRect expected;
  } cases[] = {
      {{10, 10, 5, 20}, {9, 10, -5, 10}},
      {{10, 20, 30, 5}, {10, 19, 20, -15}},
      {{10, 20, 0, 0}, {9, 19, -10, -20}},
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {{-5, -5, -5, -5}, {-5, -5, 0, 0}},
  };
  for (const Case& c : cases) {
    PelamRect out{};
    RectFromEdges(&out, &c.edges);
    EXPECT_EQ(out, c.expected) << c.edges.left << "," << c.edges.top << "," << c.edges.right << "," << c.edges.bottom;
  }
}

// What the recording entry points were given.
struct Seen {
  // The starting values differ from what the test expects (a non-null module, flags 99, zeros
  // elsewhere), so a check cannot pass merely because the entry point was never called.
  void* software = reinterpret_cast<void*>(1);
  uint32_t flags = 99, sdk = 0, driverType = 0, count = 0;
  const void* iid = nullptr;
} g_seen;

// Matches D3D11CreateDeviceEntry. It leaves the out parameters alone and returns a distinctive
// number, so the test can tell that the answer comes from here.
int32_t RecordingCreateDevice(void*, uint32_t driverType, void* software, uint32_t flags, const uint32_t*,
                              uint32_t count, uint32_t sdk, plat::gpu::d3d11_device**, uint32_t*,
                              plat::gpu::d3d11_device_context**) {
  g_seen.software = software;
  g_seen.flags = flags;
  g_seen.sdk = sdk;
  g_seen.driverType = driverType;
  g_seen.count = count;
  return 0x1234;
}

// Keeps only the pointer to the identifier. Reading it after the call works because
// kIID_IDXGIFactory has static storage.
int32_t RecordingCreateFactory(const void* iid, void** factory) {
  g_seen.iid = iid;
  *factory = nullptr;
  return 0x4321;
}

TEST(ViewHelpers, CreatorsPassTheirFixedArguments) {
  const uint32_t levels[] = {plat::gpu::d3d_feature_level_11_0, plat::gpu::d3d_feature_level_10_1};
  plat::gpu::d3d11_device* device = nullptr;
  plat::gpu::d3d11_device_context* context = nullptr;
  uint32_t level = 0;
  EXPECT_EQ(CreateD3D11Device(RecordingCreateDevice, nullptr, 1, levels, 2, &device, &level, &context), 0x1234);
  EXPECT_EQ(g_seen.software, nullptr);
  EXPECT_EQ(g_seen.flags, 0u);
  EXPECT_EQ(g_seen.sdk, 7u);
  EXPECT_EQ(g_seen.driverType, 1u);
  EXPECT_EQ(g_seen.count, 2u);

  void* factory = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDxgiFactory(RecordingCreateFactory, &factory), 0x4321);
  // Stops the test here on null, since memcmp below reads through the pointer.
  ASSERT_NE(g_seen.iid, nullptr);
  const IID expected = MakeIID("7B7166EC-21C7-44AE-B21A-C9AE321AE369");
  EXPECT_EQ(std::memcmp(g_seen.iid, &expected, sizeof(IID)), 0);

  // Without an entry point both creators must answer by themselves instead of calling through
  // null.
  EXPECT_EQ(CreateD3D11Device(nullptr, nullptr, 1, levels, 2, &device, &level, &context), PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateDxgiFactory(nullptr, &factory), PELAM_E_INVALIDARG);
}

TEST(ViewHelpers, CreatorsMakeTheCpuDeviceThroughTheBoundEntryPoints) {
  // Registered before the library is acquired, so that the entry points used below lead to the CPU
  // device.
  plat::gpu::register_cpu_device();
  CD3D11Lib* d3d11 = CModuleManager::Instance().AcquireD3D11();
  ASSERT_NE(d3d11, nullptr);
  const uint32_t levels[] = {plat::gpu::d3d_feature_level_11_0};
  plat::gpu::d3d11_device* device = nullptr;
  plat::gpu::d3d11_device_context* context = nullptr;
  uint32_t level = 0;
  // ASSERT rather than EXPECT, because the lines below call through device and context.
  ASSERT_EQ(CreateD3D11Device(d3d11->D3D11CreateDevice, nullptr, plat::gpu::d3d_driver_type_hardware, levels, 1,
                              &device, &level, &context),
            0);
  ASSERT_NE(device, nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(level, plat::gpu::d3d_feature_level_11_0);
  EXPECT_EQ(device->feature_level(), plat::gpu::d3d_feature_level_11_0);
  // The objects are released before the library whose entry point made them is handed back.
  context->release();
  device->release();
  CModuleManager::Instance().ReleaseD3D11(d3d11);

  CDxgiLib* dxgi = CModuleManager::Instance().AcquireDxgi();
  ASSERT_NE(dxgi, nullptr);
  void* factory = nullptr;
  // The bound pointer has a different declared type, so it is cast to the signature that
  // CreateDxgiFactory takes.
  ASSERT_EQ(CreateDxgiFactory(reinterpret_cast<CreateDXGIFactoryEntry>(dxgi->CreateDXGIFactory), &factory), 0);
  ASSERT_NE(factory, nullptr);
  plat::gpu::dxgi_adapter* adapter = nullptr;
  EXPECT_EQ(static_cast<plat::gpu::dxgi_factory*>(factory)->enum_adapters(0, &adapter), 0);
  // A failed EXPECT above does not end the test, so adapter can still be null here.
  if (adapter != nullptr) adapter->release();
  static_cast<plat::gpu::dxgi_factory*>(factory)->release();
  CModuleManager::Instance().ReleaseDxgi(dxgi);
}

}  // namespace
}  // namespace Pelam
