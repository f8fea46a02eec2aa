// The OpenCL layer on the system's loader and CPU runtime, and through the simulated GPU
// driver: the switch, loading, device choice, programs and kernels, buffers, the wrapper, both
// methods against plain references, the watchdogs and the release order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "codec/api/hvq_codec.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "vpp/vwg/tests/vwg_fixture.h"
#include "vpp/vwg/tests/vwg_reference.h"

using namespace ns_vwg;
using vwg_test::EventSink;
using vwg_test::MakePlatform;
using vwg_test::Made;

namespace {

class VwgPlatformTest : public vwg_test::OpenClTest {};

// ---- the switch ----

TEST_F(VwgPlatformTest, SwitchOffLoadsNothing) {
  vwgPersona* persona = vwg_test::UsePersona();
  ASSERT_NE(persona, nullptr);
  for (const char* off : {"0", "00", "abc"}) {
    SCOPED_TRACE(off);
    vwg_test::SetSwitch(off);
    persona->ClearCallLog();
    EventSink sink;
    Made m = MakePlatform(&sink);
    EXPECT_EQ(m.platform, nullptr);
    EXPECT_EQ(m.created, 0xffa0ffffu);
    EXPECT_TRUE(persona->CallLog().empty());
  }
  vwg_test::RemoveSwitch(false);
}

TEST_F(VwgPlatformTest, SwitchOnOrMissingTriesThePath) {
  ASSERT_NE(vwg_test::UsePersona(), nullptr);
  struct Case {
    const char* name;
    void (*set)();
  };
  const Case cases[] = {
      {"1", [] { vwg_test::SetSwitch("1"); }},
      {"10", [] { vwg_test::SetSwitch("10"); }},
      {"no value", [] { vwg_test::RemoveSwitch(false); }},
      {"no key", [] { vwg_test::RemoveSwitch(true); }},
      {"dword 0", [] { vwg_test::SetSwitchDword(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EventSink sink;
    Made m = MakePlatform(&sink);
    ASSERT_NE(m.platform, nullptr);
    EXPECT_EQ(m.created, 0u);
    EXPECT_EQ(m.worker, 0u);
    EXPECT_EQ(m.platform->IsReady(), 1);
    EXPECT_TRUE(sink.Has("[G];S;170;"));
    delete m.platform;
  }
  vwg_test::RemoveSwitch(true);
}

// ---- the real loader and CPU runtime ----

TEST_F(VwgPlatformTest, SystemRuntimeHasNoIntelPlatform) {
  vwg_test::UseSystemOpenCL();
  EventSink sink;
  Made m = MakePlatform(&sink);
  ASSERT_NE(m.platform, nullptr);
  EXPECT_EQ(m.created, 0u);
  // All 39 entries resolved (a missing one ends the load with its own code), then no platform
  // of the right vendor.
  EXPECT_EQ(m.worker, 0xffcbffd0u);
  EXPECT_EQ(m.platform->IsReady(), 0);
  ASSERT_NE(m.platform->entries, nullptr);
  auto** slots = reinterpret_cast<void**>(m.platform->entries);
  for (int i = 0; i < kEntryCount; ++i) EXPECT_NE(slots[i], nullptr) << kEntryNames[i];
  EXPECT_EQ(vwgReleasePlatform(m.platform), 0);
}

// ---- loading ----

TEST_F(VwgPlatformTest, LoadingFailures) {
  struct Case {
    const char* hidden;
    hvq::Result want;
  };
  const Case cases[] = {{"clBuildProgram", 0xffb3fff8u},
                        {"clCreateBuffer", 0xffb2fff8u},
                        {"clGetProgramBuildInfo", 0xff9ffff8u},
                        {"clCompileProgram", 0xff8efff8u},
                        {"clLinkProgram", 0xff8dfff8u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden);
    ASSERT_NE(vwg_test::UsePersona(), nullptr);
    plat::module::testing::hide_symbols("OpenCL", {c.hidden});
    EventSink sink;
    Made m = MakePlatform(&sink);
    ASSERT_NE(m.platform, nullptr);
    EXPECT_EQ(m.worker, c.want);
    EXPECT_EQ(m.platform->IsReady(), 0);
    delete m.platform;
  }
  plat::module::testing::reset();
  plat::module::testing::substitute("OpenCL", "/nonexistent/libOpenCL.so.1");
  EventSink sink;
  Made m = MakePlatform(&sink);
  ASSERT_NE(m.platform, nullptr);
  EXPECT_EQ(m.worker, 0xffb5fff8u);
  delete m.platform;
}

// ---- device choice through the simulated GPU ----

TEST_F(VwgPlatformTest, Suitability) {
  struct Case {
    const char* what;
    uint64_t units;
    const char* extensions;  // null: the runtime's own plus "cl_khr_spir"
    const char* c_version;
    const char* name;
    const char* driver;
    hvq::Result want;
  };
  const char* kHd630 = "Intel(R) HD Graphics 630";
  const Case cases[] = {
      {"accepted", 24, nullptr, "OpenCL C 1.2 ", kHd630, "21.20.0.0", 0},
      {"16 compute units", 16, nullptr, "OpenCL C 1.2 ", kHd630, "21.20.0.0", 0xffbbffd0u},
      {"20 compute units", 20, nullptr, "OpenCL C 1.2 ", kHd630, "21.20.0.0", 0},
      {"no spir", 24, "cl_khr_fp64 cl_khr_global_int32_base_atomics", "OpenCL C 1.2 ", kHd630,
       "21.20.0.0", 0xffbbffd0u},
      {"OpenCL C 1.1", 24, nullptr, "OpenCL C 1.1 ", kHd630, "21.20.0.0", 0xffbbffd0u},
      {"OpenCL C 2.0", 24, nullptr, "OpenCL C 2.0 ", kHd630, "21.20.0.0", 0},
      {"520 old driver", 24, nullptr, "OpenCL C 1.2 ", "Intel(R) HD Graphics 520",
       "20.19.15.4531", 0xffbbffd0u},
      {"520 new driver", 24, nullptr, "OpenCL C 1.2 ", "Intel(R) HD Graphics 520",
       "21.20.16.4542", 0},
      {"5200 any driver", 24, nullptr, "OpenCL C 1.2 ", "Intel(R) Iris(TM) Pro Graphics 5200",
       "10.18.14.4280", 0},
      {"5200 no dot", 24, nullptr, "OpenCL C 1.2 ", "Intel(R) Iris(TM) Pro Graphics 5200", "x", 0},
      {"630 driver without dot", 24, nullptr, "OpenCL C 1.2 ", kHd630, "2120", 0xffbbffd0u},
      {"630 driver dot first", 24, nullptr, "OpenCL C 1.2 ", kHd630, ".21.20", 0xffbbffd0u},
      {"unknown device", 24, nullptr, "OpenCL C 1.2 ", "Intel(R) UHD Graphics 770", "31.0.1",
       0xffbbffd0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vwgPersona* persona = vwg_test::UsePersona();
    ASSERT_NE(persona, nullptr);
    persona->SetNumber(vwgPersona::kComputeUnits, c.units);
    if (c.extensions != nullptr) persona->SetText(vwgPersona::kExtensions, c.extensions);
    persona->SetText(vwgPersona::kCVersion, c.c_version);
    persona->SetText(vwgPersona::kDeviceName, c.name);
    persona->SetText(vwgPersona::kDriverVersion, c.driver);
    EventSink sink;
    Made m = MakePlatform(&sink);
    ASSERT_NE(m.platform, nullptr);
    EXPECT_EQ(m.worker, c.want);
    EXPECT_EQ(m.platform->IsReady(), c.want == 0 ? 1 : 0);
    EXPECT_EQ(m.platform->device->vendorKind, 2);
    delete m.platform;
  }
}

TEST_F(VwgPlatformTest, ProbeFillsTheDevice) {
  vwgPersona* persona = vwg_test::UsePersona();
  ASSERT_NE(persona, nullptr);
  EventSink sink;
  Made m = MakePlatform(&sink);
  ASSERT_NE(m.platform, nullptr);
  ASSERT_EQ(m.worker, 0u);
  const vwgDevice& d = *m.platform->device;
  EXPECT_STREQ(d.name, "Intel(R) HD Graphics 630");
  EXPECT_STREQ(d.driverVersion, "21.20.0.0");
  EXPECT_EQ(d.cMajor, 1);
  EXPECT_EQ(d.cMinor, 2);
  EXPECT_EQ(d.cLevelBits, 2);
  EXPECT_EQ(d.computeUnits, 24u);
  EXPECT_EQ(d.is64Bit, 1);
  EXPECT_NE(d.extensionFlags & kExtSpir, 0u);
  EXPECT_NE(d.maxWorkGroupSize, 0u);
  EXPECT_EQ(d.maxWorkItemDims, 3u);
  EXPECT_NE(d.maxWorkItemSizes[0], 0u);
  EXPECT_NE(d.globalMemMiB, 0u);
  delete m.platform;
}

TEST_F(VwgPlatformTest, FailingDeviceQueries) {
  struct Case {
    const char* call;
    hvq::Result want;
  };
  const Case cases[] = {
      {"clGetDeviceInfo:0x1002", 0xfeacffcfu},  // compute units
      {"clGetDeviceInfo:0x103d", 0xfed4ffcfu},  // OpenCL C version, size query
      {"clGetDeviceInfo:0x1004", 0xfe9affcfu},  // work-group size
      {"clGetDeviceInfo:0x1005", 0xfe92ffcfu},  // work-item sizes
      {"clGetDeviceInfo:0x102d", 0xfe54ffcfu},  // driver version
      {"clGetDeviceInfo:0x1030", 0xfe43ffcfu},  // extensions
      {"clGetDeviceInfo:0x100d", 0xfde1ffcfu},  // address bits
      {"clGetPlatformIDs", 0xffcbffd0u},
      {"clGetDeviceIDs", 0xffc5ffd0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    vwgPersona* persona = vwg_test::UsePersona();
    ASSERT_NE(persona, nullptr);
    persona->FailCall(c.call, CL_INVALID_VALUE);
    EventSink sink;
    Made m = MakePlatform(&sink);
    ASSERT_NE(m.platform, nullptr);
    EXPECT_EQ(m.worker, c.want);
    EXPECT_EQ(m.platform->IsReady(), 0);
    EXPECT_TRUE(sink.Texts().empty());  // this part of the routine reports nothing
    delete m.platform;
  }
}

TEST_F(VwgPlatformTest, ThirtyTwoBitDeviceHandsOverTheSpirImage) {
  vwgPersona* persona = vwg_test::UsePersona();
  ASSERT_NE(persona, nullptr);
  persona->SetNumber(vwgPersona::kAddressBits, 32);
  EventSink sink;
  Made m = MakePlatform(&sink);
  ASSERT_NE(m.platform, nullptr);
  EXPECT_EQ(m.worker, 0xff05ffcfu);
  EXPECT_EQ(m.platform->device->is64Bit, 0);
  EXPECT_EQ(sink.Find("[G];E;250;"), "[G];E;250;-42,21.20.0.0");
  const auto images = persona->RecordedImages();
  ASSERT_EQ(images.size(), 1u);
  std::vector<vwgImage> g0, g1;
  GetProgramImages(false, &g0, &g1);
  ASSERT_EQ(g0.size(), 1u);
  ASSERT_EQ(g1.size(), 3u);
  EXPECT_EQ(images[0], std::vector<unsigned char>(g0[0].data, g0[0].data + g0[0].size));
  // The 64-bit set is another image.
  std::vector<vwgImage> h0, h1;
  GetProgramImages(true, &h0, &h1);
  EXPECT_NE(images[0], std::vector<unsigned char>(h0[0].data, h0[0].data + h0[0].size));
  delete m.platform;
}

// ---- programs and kernels ----

TEST_F(VwgPlatformTest, BuildFailureReportsTheLogHead) {
  struct Case {
    const char* log;
    const char* want;
  };
  const Case cases[] = {
      {"error: no such kernel", "[G];E;338;-11,,0 0,21.20.0.0"},
      {"no complaint at all", "[G];E;338;-11,,0 0,21.20.0.0"},
      {"line 12: something went badly wrong here: error 5",
       "[G];E;338;-11,line 12: something went badly w,0 0,21.20.0.0"},
      {"short: error", "[G];E;338;-11,short: ,0 0,21.20.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    vwgPersona* persona = vwg_test::UsePersona();
    ASSERT_NE(persona, nullptr);
    persona->FailCall("clBuildProgram", CL_BUILD_PROGRAM_FAILURE);
    persona->SetBuildLog(c.log);
    EventSink sink;
    Made m = MakePlatform(&sink);
    ASSERT_NE(m.platform, nullptr);
    EXPECT_EQ(m.worker, 0xfeaaffcfu);
    EXPECT_EQ(sink.Find("[G];E;338;"), c.want);
    EXPECT_LE(sink.Find("[G];E;338;").size(), std::string("[G];E;338;-11,,0 0,21.20.0.0").size() + 31);
    EXPECT_EQ(m.platform->IsReady(), 0);
    delete m.platform;
  }
}

// A ready platform on the simulated GPU with one wrapper.
class VwgReadyTest : public vwg_test::OpenClTest {
 protected:
  void SetUp() override {
    persona = vwg_test::UsePersona();
    ASSERT_NE(persona, nullptr);
    made = MakePlatform(&sink);
    ASSERT_NE(made.platform, nullptr);
    ASSERT_EQ(made.worker, 0u);
    ASSERT_EQ(made.platform->IsReady(), 1);
    vwgInterface* w = nullptr;
    ASSERT_EQ(vwgCreateWrapper(made.platform, &w), 0);
    wrapper = dynamic_cast<vwgWrapper*>(w);
    ASSERT_NE(wrapper, nullptr);
  }
  void TearDown() override {
    hvqRelease(wrapper);
    if (made.platform != nullptr) hvqRelease(made.platform);
    vwg_test::OpenClTest::TearDown();
  }

  vwgPersona* persona = nullptr;
  EventSink sink;
  Made made;
  vwgWrapper* wrapper = nullptr;
};

TEST_F(VwgReadyTest, KernelMissingFromTheProgram) {
  // A platform whose group-0 program lacks "Kernel_1b".
  std::ifstream in(VWG_NO_KEY_IMAGE, std::ios::binary);
  std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  ASSERT_FALSE(image.empty());
  persona->Reset();
  persona->ReplaceImage(0, image);
  EventSink other_sink;
  Made other = MakePlatform(&other_sink);
  ASSERT_NE(other.platform, nullptr);
  ASSERT_EQ(other.worker, 0u);
  vwgInterface* w = nullptr;
  ASSERT_EQ(vwgCreateWrapper(other.platform, &w), 0);
  auto* ow = dynamic_cast<vwgWrapper*>(w);
  persona->ClearCallLog();
  int created = -1;
  EXPECT_EQ(ow->kernels.GetOrCreate(ow->program, ow->queue, 0, 0, &created), nullptr);
  EXPECT_TRUE(ow->kernels.kernels.empty());
  EXPECT_EQ(other_sink.Find("[G];E;111;"), "[G];E;111;0,Kernel_1b,21.20.0.0");
  const auto log = persona->CallLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "clCreateKernelsInProgram"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "clGetKernelInfo"), log.end());
  // The same through a kernel of its own: the code.
  vwgKernel k;
  k.reporter = ow->reporter;
  k.entries = ow->entries;
  k.program = ow->program;
  k.queue = ow->queue;
  EXPECT_EQ(k.Create(), 0xff8fffcfu);
  // Mode 0 of background extraction cannot be configured.
  ASSERT_EQ(ow->InitMethod(0), 0);
  int mode = 0;
  vwgParamItem item{0, &mode, 0};
  EXPECT_EQ(static_cast<uint32_t>(ow->SetMethodParam(0, &item, 1)), 0xfef5ffbau);
  hvqRelease(ow);
  hvqRelease(other.platform);
}

TEST_F(VwgReadyTest, KernelsAreSharedByIndex) {
  int created = -1;
  vwgKernel* a = wrapper->kernels.GetOrCreate(wrapper->program, wrapper->queue, 5, 1, &created);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(a->marks[1], 1);
  vwgKernel* b = wrapper->kernels.GetOrCreate(wrapper->program, wrapper->queue, 5, 1, &created);
  EXPECT_EQ(b, a);
  EXPECT_EQ(created, 0);
  vwgKernel* c = wrapper->kernels.GetOrCreate(wrapper->program, wrapper->queue, 8, 1, &created);
  ASSERT_NE(c, nullptr);  // element 1 of group 1
  EXPECT_NE(c, a);
  EXPECT_EQ(wrapper->kernels.kernels.size(), 2u);
  wrapper->kernels.Remove(0);  // not theirs
  EXPECT_EQ(wrapper->kernels.kernels.size(), 2u);
  wrapper->kernels.Remove(1);
  EXPECT_TRUE(wrapper->kernels.kernels.empty());
}

TEST_F(VwgReadyTest, WorkSizesAndArguments) {
  int created = 0;
  vwgKernel* k = wrapper->kernels.GetOrCreate(wrapper->program, wrapper->queue, 4, 1, &created);
  ASSERT_NE(k, nullptr);
  const size_t global[3] = {0, 16, 0};
  EXPECT_EQ(k->SetWorkSize(nullptr, nullptr), 0xff6bffbfu);
  EXPECT_EQ(k->SetWorkSize(global, nullptr), 0u);
  EXPECT_EQ(k->dims, 1u);  // the count of non-zero sizes
  EXPECT_EQ(k->hasLocal, 0);
  persona->FailCall("clSetKernelArg", CL_INVALID_ARG_INDEX);
  const cl_int v = 1;
  EXPECT_EQ(k->SetArg(3, &v, sizeof v), 0xff4bffcfu);
  EXPECT_EQ(sink.Find("[G];E;180;"), "[G];E;180;-49,21.20.0.0");
}

}  // namespace
