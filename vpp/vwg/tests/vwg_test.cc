// The OpenCL layer on the system's loader and CPU runtime, and through the simulated GPU
// driver: the switch, loading, device choice, programs and kernels, buffers, the wrapper, both
// methods against plain references, the watchdogs and the release order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <random>

#include "codec/api/hvq_codec.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "vpp/color_kernels.h"
#include "vpp/rotate.h"
#include "vpp/vwg/tests/vwg_fixture.h"
#include "vpp/vwg/tests/vwg_reference.h"

using namespace ns_vwg;
using vwg_test::EventSink;
using vwg_test::MakePlatform;
using vwg_test::Made;

namespace {

// Filler for the memory around a picture and in its row padding. The guard checks see a stray
// write only by a changed value, so a write that happens to store 0xa5 goes unnoticed.
constexpr uint8_t kGuard = 0xa5;
// Guard length on either side of an allocation. HostPicture, the matte and the flags all place
// their data this far into their vector, so a pointer handed to the layer is the vector's start
// plus 64, and 128 extra bytes are allocated in all.
constexpr int kGuardBytes = 64;

// A host picture of the layer's formats: each plane in memory of its own with guard bytes
// before and after, optionally bottom-up (plane pointers at the last row, negative strides).
struct HostPicture {
  int format = 0, w = 0, h = 0;
  int planes = 0;
  // row_bytes counts the bytes that hold samples, stride adds the padding. Both stay positive for
  // a bottom-up picture as well; the sign appears in pic.strides alone.
  int rows[3] = {}, row_bytes[3] = {}, stride[3] = {};
  std::vector<uint8_t> mem[3];
  // Holds pointers into mem. Moving a HostPicture keeps them valid, because a moved vector keeps
  // its heap block; a copy would still point into the memory of the picture it was copied from.
  vwgPicture pic{};
  bool bottom_up = false;

  // Lays out the planes, allocates them and only then points pic at them, since the pointers need
  // the final vectors. A 100x38 I420 picture with pad 4 gets a luma plane of 38 rows with stride
  // 104 and two chroma planes of 19 rows with stride 54.
  HostPicture(int fmt, int width, int height, bool up = false, int pad = 0)
      : format(fmt), w(width), h(height), bottom_up(up) {
    // Chroma sizes round up, so an odd last column or row still has its sample: a width of 5 gives
    // 3 chroma columns, and an interleaved row of 6 bytes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (fmt) {
      case kFormatI420: planes = 3; Set(0, w, h); Set(1, cw, ch); Set(2, cw, ch); break;
      case kFormatNV12: case kFormatNV21: planes = 2; Set(0, w, h); Set(1, 2 * cw, ch); break;
      case kFormatYUYV: planes = 1; Set(0, 2 * w, h); break;
      // Any format not named above is laid out as three full-size planes; the planar RGB pictures
      // come this way.
      default: planes = 3; Set(0, w, h); Set(1, w, h); Set(2, w, h); break;
    }
    for (int i = 0; i < planes; ++i) {
      stride[i] = row_bytes[i] + pad;
      mem[i].assign(static_cast<size_t>(stride[i]) * rows[i] + 2 * kGuardBytes, kGuard);
    }
    pic.width = w;
    pic.height = h;
    pic.sizeInfo[2] = w;
    pic.sizeInfo[3] = h;
    pic.format = fmt;
    for (int i = 0; i < planes; ++i) {
      // The size includes the row padding and is positive for both row orders. Tests that want a
      // plane refused for its size overwrite this value after construction.
      pic.planeSizes[i] = stride[i] * rows[i];
      pic.strides[i] = up ? -stride[i] : stride[i];
      // For a bottom-up picture the pointer goes to the last stored row, so that adding the
      // negative stride walks back through memory. With 64x48 luma the pointer is Top(0) + 64 * 47
      // and the stride -64.
      pic.planes[i] = up ? Top(i) + static_cast<ptrdiff_t>(stride[i]) * (rows[i] - 1) : Top(i);
    }
  }
  void Set(int i, int bytes, int r) {
    row_bytes[i] = bytes;
    rows[i] = r;
  }
  // The lowest address of the plane in either row order. For a bottom-up picture this is the last
  // row seen, not the first. The tests look buffers up by this address, not by pic.planes.
  uint8_t* Top(int i) { return mem[i].data() + kGuardBytes; }
  // Row y of plane i as the picture sees it (top-down order).
  uint8_t* Row(int i, int y) { return Top(i) + static_cast<ptrdiff_t>(stride[i]) * (bottom_up ? rows[i] - 1 - y : y); }
  // Random samples in the row bytes only; padding and guards keep kGuard. Bytes are drawn plane by
  // plane and in top-down order, so one seed gives the same visible picture for both row orders.
  void Fill(std::mt19937* rng) {
    for (int i = 0; i < planes; ++i) {
      for (int y = 0; y < rows[i]; ++y) {
        for (int x = 0; x < row_bytes[i]; ++x) Row(i, y)[x] = static_cast<uint8_t>((*rng)() & 0xff);
      }
    }
  }
  // Used as a prefill, so that samples a kernel does not write can be recognised afterwards.
  // Padding is left as it is.
  void FillAll(uint8_t v) {
    for (int i = 0; i < planes; ++i) {
      for (int y = 0; y < rows[i]; ++y) std::memset(Row(i, y), v, static_cast<size_t>(row_bytes[i]));
    }
  }
  // Looks at the 64 bytes before the first row and the 64 after the last one of each plane. A
  // write into the padding between rows is not noticed here.
  bool GuardsIntact() const {
    for (int i = 0; i < planes; ++i) {
      const auto& m = mem[i];
      for (int k = 0; k < kGuardBytes; ++k) {
        if (m[static_cast<size_t>(k)] != kGuard || m[m.size() - 1 - static_cast<size_t>(k)] != kGuard) return false;
      }
    }
    return true;
  }
  // The planes as one top-down array each (w x rows).
  std::vector<uint8_t> Plane(int i) {
    std::vector<uint8_t> out;
    // Padding is dropped and the row order undone, so the result has a stride of row_bytes[i].
    // Code that indexes it must use that and not stride[i].
    for (int y = 0; y < rows[i]; ++y) out.insert(out.end(), Row(i, y), Row(i, y) + row_bytes[i]);
    return out;
  }
};

// Tests that make their own platforms, often one for each persona setting. Tests that need a
// platform already running use VwgReadyTest.
class VwgPlatformTest : public vwg_test::OpenClTest {};

// ---- the switch ----

TEST_F(VwgPlatformTest, SwitchOffLoadsNothing) {
  // The persona is installed although nothing should reach it: its call log is what shows that no
  // OpenCL entry was called while the switch was off.
  vwgPersona* persona = vwg_test::UsePersona();
  ASSERT_NE(persona, nullptr);
  // Text without a number in it counts as off, just as zero does.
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
  // The last turn of the loop leaves the switch at "abc"; it is taken away again here.
  vwg_test::RemoveSwitch(false);
}

TEST_F(VwgPlatformTest, SwitchOnOrMissingTriesThePath) {
  ASSERT_NE(vwg_test::UsePersona(), nullptr);
  struct Case {
    const char* name;
    void (*set)();
  };
  // A missing value and a missing key both leave the path on. So does a DWORD of 0, in contrast to
  // the string "0" of the test above: only text can switch the path off here.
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
  // This test depends on the machine: it needs an installed OpenCL loader with a runtime that
  // offers no platform of the wanted vendor.
  vwg_test::UseSystemOpenCL();
  EventSink sink;
  Made m = MakePlatform(&sink);
  ASSERT_NE(m.platform, nullptr);
  // Creation and loading have separate results. `created` is 0 as soon as the platform object
  // exists, while `worker` carries the outcome of the work done on its thread, so a platform can
  // exist and never become ready.
  EXPECT_EQ(m.created, 0u);
  // All 39 entries resolved (a missing one ends the load with its own code), then no platform
  // of the right vendor.
  EXPECT_EQ(m.worker, 0xffcbffd0u);
  EXPECT_EQ(m.platform->IsReady(), 0);
  ASSERT_NE(m.platform->entries, nullptr);
  // Reads the entry table as an array of pointers. That holds only while the structure consists of
  // kEntryCount function pointers and nothing else, in the order of kEntryNames; otherwise the
  // names printed on failure would be wrong.
  auto** slots = reinterpret_cast<void**>(m.platform->entries);
  for (int i = 0; i < kEntryCount; ++i) EXPECT_NE(slots[i], nullptr) << kEntryNames[i];
  EXPECT_EQ(vwgReleasePlatform(m.platform), 0);

  // A second platform leaves no thread behind: the runtime's own pool exists since the first.
  const auto threads = [] {
    // One directory entry for each thread of the process, so the distance is the thread count.
    // This path exists on Linux.
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator{});
  };
  const auto before = threads();
  Made again = MakePlatform(&sink);
  ASSERT_NE(again.platform, nullptr);
  EXPECT_EQ(again.worker, 0xffcbffd0u);
  EXPECT_EQ(threads(), before + 1);  // its worker
  delete again.platform;
  // Counted straight after the delete, so the destructor has to wait for its worker to end and not
  // merely ask it to stop.
  EXPECT_EQ(threads(), before);
}

// ---- loading ----

TEST_F(VwgPlatformTest, LoadingFailures) {
  struct Case {
    const char* hidden;
    hvq::Result want;
  };
  // Each entry has a code of its own, so the worker's result alone tells which one could not be
  // found.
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
  // The hidden names of the loop are cleared first, so that the failure below comes from the
  // library file that does not exist and not from a missing entry.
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
  // The first row is accepted, and most others change one property of it. The least number of
  // compute units lies above 16 and at most at 20. "Graphics 5200" also contains "520", so the two
  // names must be told apart: the 5200 is accepted with any driver text, even one without a dot,
  // while the 520 depends on its driver version.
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
    // A fresh persona for each row, so that a text or number set for one case does not reach the
    // next.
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
    // Holds for the refused devices too: the device record is filled in before the decision is
    // made, and stays readable on a platform that is not ready.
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
  // Taken from the text "OpenCL C 1.2 ", trailing blank included.
  EXPECT_EQ(d.cMajor, 1);
  EXPECT_EQ(d.cMinor, 2);
  EXPECT_EQ(d.cLevelBits, 2);
  EXPECT_EQ(d.computeUnits, 24u);
  EXPECT_EQ(d.is64Bit, 1);
  EXPECT_NE(d.extensionFlags & kExtSpir, 0u);
  // The sizes from here on are compared with zero only, except for the dimension count, as their
  // values may differ between machines.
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
  // The part after the colon is the queried parameter in hexadecimal, so a single clGetDeviceInfo
  // query fails and those before it succeed. A failing clGetPlatformIDs gives the same code as
  // finding no platform of the right vendor; the two cannot be told apart by the result.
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
  // The address width decides which set of program images is used; the value 32 selects the one
  // that GetProgramImages(false, ...) returns.
  persona->SetNumber(vwgPersona::kAddressBits, 32);
  EventSink sink;
  Made m = MakePlatform(&sink);
  ASSERT_NE(m.platform, nullptr);
  EXPECT_EQ(m.worker, 0xff05ffcfu);
  EXPECT_EQ(m.platform->device->is64Bit, 0);
  // -42 is CL_INVALID_BINARY: the runtime behind the persona does not take this image, so the
  // worker ends with an error. The test is about which image was handed over, not about running
  // it.
  EXPECT_EQ(sink.Find("[G];E;250;"), "[G];E;250;-42,21.20.0.0");
  const auto images = persona->RecordedImages();
  // One image although the set has four: the failure on group 0 ends the load before the three
  // images of group 1 are tried.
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
  // The event carries the part of the build log before the word "error", cut to 31 characters. In
  // the third log that part is longer and ends in "badly w"; "short: error" leaves the 7
  // characters "short: "; a log that starts with the word, or does not contain it, leaves nothing.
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
    // The literal is the event with an empty log part, so the difference in length is the log part
    // itself, which may have 31 characters at most.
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
    // The tests reach into the wrapper's buffers, kernels and methods, which the interface does
    // not show, hence the cast to the concrete class.
    wrapper = dynamic_cast<vwgWrapper*>(w);
    ASSERT_NE(wrapper, nullptr);
  }
  // The wrapper goes before the platform it was made from. A test that releases one of them itself
  // must set the pointer here to null, as ReleaseOrder does, or it would be released twice.
  void TearDown() override {
    hvqRelease(wrapper);
    if (made.platform != nullptr) hvqRelease(made.platform);
    vwg_test::OpenClTest::TearDown();
  }

  vwgPersona* persona = nullptr;
  // The platform reports into this sink from its creation on, so the sink has to outlive it.
  // TearDown releases the platform while the members still exist.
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
  // The replacement must be in place before MakePlatform, because the worker hands the images to
  // the runtime during the load.
  persona->ReplaceImage(0, image);
  EventSink other_sink;
  Made other = MakePlatform(&other_sink);
  ASSERT_NE(other.platform, nullptr);
  // The load succeeds: the program is valid by itself, and the missing kernel is noticed only when
  // somebody asks for it.
  ASSERT_EQ(other.worker, 0u);
  vwgInterface* w = nullptr;
  ASSERT_EQ(vwgCreateWrapper(other.platform, &w), 0);
  auto* ow = dynamic_cast<vwgWrapper*>(w);
  persona->ClearCallLog();
  int created = -1;
  // On failure nothing is added to the list, so a later request does not find a half-made kernel.
  EXPECT_EQ(ow->kernels.GetOrCreate(ow->program, ow->queue, 0, 0, &created), nullptr);
  EXPECT_TRUE(ow->kernels.kernels.empty());
  EXPECT_EQ(other_sink.Find("[G];E;111;"), "[G];E;111;0,Kernel_1b,21.20.0.0");
  const auto log = persona->CallLog();
  // The kernel is looked for by creating all kernels of the program and asking them for their
  // names. That is why the failure is a name not found, and no failing OpenCL call.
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
  // Setting the mode is what asks for the kernel, so InitMethod above still succeeds and the
  // refusal comes here.
  EXPECT_EQ(static_cast<uint32_t>(ow->SetMethodParam(0, &item, 1)), 0xfef5ffbau);
  hvqRelease(ow);
  hvqRelease(other.platform);
}

TEST_F(VwgReadyTest, KernelsAreSharedByIndex) {
  int created = -1;
  vwgKernel* a = wrapper->kernels.GetOrCreate(wrapper->program, wrapper->queue, 5, 1, &created);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(created, 1);
  // The fourth argument of GetOrCreate names the user of the kernel, and the kernel keeps a mark
  // for each user. Asking again for index 5 returns the same object with `created` at 0.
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
  // With the mark of user 1 gone the kernels have no user left and are deleted; a, b and c must
  // not be used after this line.
  wrapper->kernels.Remove(1);
  EXPECT_TRUE(wrapper->kernels.kernels.empty());
}

TEST_F(VwgReadyTest, WorkSizesAndArguments) {
  int created = 0;
  vwgKernel* k = wrapper->kernels.GetOrCreate(wrapper->program, wrapper->queue, 4, 1, &created);
  ASSERT_NE(k, nullptr);
  const size_t global[3] = {0, 16, 0};
  // The global size is required, while the local size may be null, which leaves hasLocal at 0.
  EXPECT_EQ(k->SetWorkSize(nullptr, nullptr), 0xff6bffbfu);
  EXPECT_EQ(k->SetWorkSize(global, nullptr), 0u);
  EXPECT_EQ(k->dims, 1u);  // the count of non-zero sizes
  EXPECT_EQ(k->hasLocal, 0);
  persona->FailCall("clSetKernelArg", CL_INVALID_ARG_INDEX);
  const cl_int v = 1;
  EXPECT_EQ(k->SetArg(3, &v, sizeof v), 0xff4bffcfu);
  EXPECT_EQ(sink.Find("[G];E;180;"), "[G];E;180;-49,21.20.0.0");
}

// ---- buffers and the wrapper ----

TEST_F(VwgReadyTest, BottomUpPictureBuffer) {
  HostPicture p(kFormatI420, 64, 48, true);
  int changed = -1;
  // The second argument is the mark of the buffer's user, as in MarksKeepABufferAlive. `changed`
  // tells the caller whether the buffer was made or altered by this call.
  vwgBuffer* b = wrapper->buffers.GetForPicture(&p.pic, 4, &changed);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(changed, 1);
  // The buffer stores the lowest address and a positive stride even for a bottom-up picture. The
  // plane pointer lies 47 rows of 64 bytes above it and is moved back by that much.
  EXPECT_EQ(b->host[0], p.pic.planes[0] - 64 * 47);
  EXPECT_EQ(b->host[0], p.Top(0));
  // Each chroma plane from its own row count.
  EXPECT_EQ(b->host[1], p.Top(1));
  EXPECT_EQ(b->host[2], p.Top(2));
  EXPECT_EQ(b->strides[0], 64);
  EXPECT_EQ(b->offsets[1], 64 * 48);
  // The planes lie one after the other in a single memory object: chroma starts at 3072, and the
  // second chroma plane 768 bytes later at 3840.
  EXPECT_EQ(b->offsets[2], 64 * 48 + 32 * 24);
  // Four bytes for each pixel, 12288 in all, although the three planes take only 4608.
  EXPECT_EQ(b->allocSize, 4 * 64 * 48);
  EXPECT_EQ(wrapper->buffers.GetForPicture(&p.pic, 4, &changed), b);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(wrapper->buffers.FindByHost(p.Top(0)), b);
  EXPECT_EQ(wrapper->buffers.buffers.size(), 1u);
}

TEST_F(VwgReadyTest, SmallerPictureKeepsTheMemoryObject) {
  HostPicture big(kFormatI420, 64, 64);
  int changed = -1;
  vwgBuffer* b = wrapper->buffers.GetForPicture(&big.pic, 4, &changed);
  ASSERT_NE(b, nullptr);
  cl_mem mem = b->mem;
  // The same host memory described as a smaller picture.
  HostPicture small(kFormatI420, 32, 32);
  // The first plane's address is what identifies a buffer, so swapping this one pointer is enough
  // to make the layer find the buffer of the big picture.
  small.pic.planes[0] = big.pic.planes[0];
  EXPECT_EQ(wrapper->buffers.GetForPicture(&small.pic, 4, &changed), b);
  EXPECT_EQ(changed, 1);
  // 32x32 needs 4096 bytes and the memory object has 16384, so it is kept and just the description
  // changes; allocSize below still tells the real size. 128x64 needs 32768, which no longer fits.
  EXPECT_EQ(b->mem, mem);
  EXPECT_EQ(b->width, 32);
  EXPECT_EQ(b->allocSize, 4 * 64 * 64);
  // A larger one gets a new memory object.
  HostPicture bigger(kFormatI420, 128, 64);
  bigger.pic.planes[0] = big.pic.planes[0];
  EXPECT_EQ(wrapper->buffers.GetForPicture(&bigger.pic, 4, &changed), b);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(b->allocSize, 4 * 128 * 64);
}

TEST_F(VwgReadyTest, BufferFailures) {
  HostPicture p(kFormatI420, 64, 64);
  p.pic.format = 16;
  int changed = 0;
  EXPECT_EQ(wrapper->buffers.GetForPicture(&p.pic, 4, &changed), nullptr);
  EXPECT_EQ(sink.Find("[G];E;99;"), "[G];E;99;10");
  // A buffer set up by hand, because the buffer list answers a failure with null and keeps the
  // code to itself.
  vwgBuffer b;
  b.queue = wrapper->queue;
  b.context = wrapper->context;
  b.device = wrapper->device;
  b.entries = wrapper->entries;
  b.reporter = wrapper->reporter;
  EXPECT_EQ(b.CreateFromPicture(&p.pic), 0xff9bffffu);
  p.pic.format = kFormatI420;
  ASSERT_EQ(b.CreateFromPicture(&p.pic), 0u);
  // CopyPlanes(1) copies host to device and CopyPlanes(2) device to host. Either needs the buffer
  // mapped, and the map flag must suit the direction: after CL_MAP_READ below, 1 is refused and 2
  // works.
  EXPECT_EQ(b.CopyPlanes(1), 0xfec1ffbfu);  // not mapped
  EXPECT_TRUE(sink.Has("[G];E;317;"));
  ASSERT_EQ(b.Map(CL_MAP_READ), 0u);
  EXPECT_EQ(b.CopyPlanes(1), 0xfeb4fff8u);
  EXPECT_TRUE(sink.Has("[G];E;330;"));
  EXPECT_EQ(b.CopyPlanes(2), 0u);
  EXPECT_EQ(b.Unmap(), 0u);
  // The fourth field is the kind of plane. 1 (a single row) and 2 (rows with a stride) are used
  // elsewhere in these tests; 3 is refused.
  vwgPlaneDesc plane{p.Top(0), nullptr, nullptr, 3, 8, 8, 8};
  EXPECT_EQ(b.CreateFromPlane(&plane), 0xff7affbau);
  EXPECT_EQ(b.CreateFromPlane(nullptr), 0xff7dffbfu);
}

TEST_F(VwgReadyTest, MarksKeepABufferAlive) {
  HostPicture p(kFormatRGBP, 32, 32);
  int changed = 0;
  vwgBuffer* b = wrapper->buffers.GetForPicture(&p.pic, 2, &changed);
  ASSERT_NE(b, nullptr);
  // The second user gets the same buffer and adds a mark of its own, so removing user 2 leaves the
  // buffer in place for user 3.
  EXPECT_EQ(wrapper->buffers.GetForPictureOrHandle(&p.pic, 3, &changed), b);
  wrapper->buffers.Remove(2);
  ASSERT_EQ(wrapper->buffers.buffers.size(), 1u);
  EXPECT_EQ(b->marks[3], 1);
  persona->ClearCallLog();
  wrapper->buffers.Remove(3);
  EXPECT_TRUE(wrapper->buffers.buffers.empty());
  // The memory object is released together with the last mark, not kept for later reuse. `b` is
  // dangling from here on.
  const auto log = persona->CallLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "clReleaseMemObject"), log.end());
}

TEST_F(VwgReadyTest, PlaneBuffersAndHandles) {
  std::vector<uint8_t> m(40 * 30, 0);
  vwgPlaneDesc plane{m.data(), nullptr, nullptr, 2, 40, 30, 40};
  int changed = -1;
  vwgBuffer* b = wrapper->buffers.GetForPlane(&plane, 0, &changed);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(b->sizes[0], 40 * 30);
  EXPECT_EQ(wrapper->buffers.GetForPlane(&plane, 0, &changed), b);
  EXPECT_EQ(changed, 0);
  // Found again by its memory object alone.
  vwgPlaneDesc by_handle{nullptr, nullptr, b->mem, 2, 40, 30, 40};
  EXPECT_EQ(wrapper->buffers.GetForPlane(&by_handle, 1, &changed), b);
  // A single row.
  vwgPlaneDesc row{m.data() + 1, nullptr, nullptr, 1, 40, 0, 40};
  vwgBuffer* r = wrapper->buffers.GetForPlane(&row, 0, &changed);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->height, 1);
  EXPECT_EQ(r->sizes[0], 40);
}

TEST_F(VwgReadyTest, WrapperSlots) {
  // Methods 0 and 1 are the ones that exist. A refused number must leave no entry in the list.
  EXPECT_EQ(static_cast<uint32_t>(wrapper->InitMethod(2)), 0xff16ffbau);
  EXPECT_TRUE(wrapper->methods.methods.empty());
  EXPECT_EQ(static_cast<uint32_t>(wrapper->RunMethod(2)), 0xff06ffbau);
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(5, nullptr, 0)), 0xfeeeffbau);
  EXPECT_EQ(wrapper->RemoveMethod(1), 0);
  EXPECT_TRUE(wrapper->methods.methods.empty());
  int dummy = 0;
  // The address of `dummy` belongs to no buffer. The pointers are preset to 1, which is never
  // dereferenced, so that the test can tell a field set to null from one left alone.
  vwgBufferQuery bq{&dummy, reinterpret_cast<uint8_t*>(1), nullptr,
                    {reinterpret_cast<uint8_t*>(1), reinterpret_cast<uint8_t*>(1),
                     reinterpret_cast<uint8_t*>(1)}};
  vwgQuery q{nullptr, &bq};
  // The fourth argument is the type of query. Type 2 fills the plane pointers and type 1 the
  // mapped pointer; for an unknown host address both succeed and answer with null, so a caller has
  // to look at the pointer and not only at the result.
  EXPECT_EQ(wrapper->QueryMethod(7, &q, 0, 2, 0), 0);
  EXPECT_EQ(bq.planes[0], nullptr);
  EXPECT_EQ(bq.planes[1], nullptr);
  EXPECT_EQ(bq.planes[2], nullptr);
  EXPECT_EQ(wrapper->QueryMethod(7, &q, 0, 1, 0), 0);
  EXPECT_EQ(bq.mapped, nullptr);
  vwgQuery empty{nullptr, nullptr};
  EXPECT_EQ(static_cast<uint32_t>(wrapper->QueryMethod(0, &empty, 0, 1, 0)), 0xfecbffbfu);
  EXPECT_EQ(static_cast<uint32_t>(wrapper->QueryMethod(0, &empty, 0, 2, 0)), 0xfedeffbfu);
  EXPECT_EQ(static_cast<uint32_t>(wrapper->QueryMethod(9, &q, 0, 3, 0)), 0xfebbffbau);
  EXPECT_TRUE(wrapper->methods.methods.empty());  // types 1 and 2 create nothing
  EXPECT_EQ(wrapper->InitMethod(1), 0);
  EXPECT_EQ(wrapper->InitMethod(0), 0);
  EXPECT_EQ(wrapper->methods.methods.size(), 2u);
  EXPECT_EQ(wrapper->RemoveMethod(1), 0);
  EXPECT_EQ(wrapper->methods.methods.size(), 1u);
}

TEST_F(VwgReadyTest, WrapperNeedsALayerPlatform) {
  // Preset to a non-null value to show that a failed call clears the output pointer. Only the
  // lower half of the code is compared in the first two cases; the upper half is left open.
  vwgInterface* w = reinterpret_cast<vwgInterface*>(1);
  EXPECT_EQ(static_cast<uint32_t>(vwgCreateWrapper(nullptr, &w)) & 0xffffu, 0xffbfu);
  EXPECT_EQ(w, nullptr);
  // A platform class that says it is ready but was not made by this layer. Being ready is not
  // enough: the wrapper needs the layer's own platform object.
  class Other : public vwgPlatform {
   public:
    int IsReady() override { return 1; }
  } other;
  w = reinterpret_cast<vwgInterface*>(1);
  EXPECT_EQ(static_cast<uint32_t>(vwgCreateWrapper(&other, &w)) & 0xffffu, 0xffbfu);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(vwgCreateWrapper(made.platform, nullptr)), 0xff12ffbfu);
  EXPECT_EQ(static_cast<uint32_t>(vwgCreatePlatform(nullptr, nullptr)), 0xff34ffbfu);
}

// ---- colour conversion ----

// Largest difference of two planes; where it first reaches more than 1, in *where.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t* where) {
  int worst = 0;
  *where = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Both bytes are widened to int before the subtraction, so the difference can be negative and
    // does not wrap.
    const int d = std::abs(a[i] - b[i]);
    if (d > worst) {
      if (d > 1 && worst <= 1) *where = i;
      worst = d;
    }
  }
  // 1000 is more than two bytes can differ by, so planes of different sizes fail under whatever
  // tolerance the caller uses.
  return a.size() == b.size() ? worst : 1000;
}

// The reference's planes for a source, prefilled as the target is.
std::vector<std::vector<uint8_t>> Expected(HostPicture& src, int rot, uint8_t prefill) {
  const int w = src.w, h = src.h;
  const bool turned = rot == 1 || rot == 3;
  const int tw = turned ? h : w, th = turned ? w : h;
  // The prefill shows where the reference writes nothing. At 100x38 with no turn, 12 blocks cover
  // columns 0 to 95, and columns 96 to 99 keep the prefill in the reference and the target alike.
  std::vector<std::vector<uint8_t>> out(3, std::vector<uint8_t>(static_cast<size_t>(tw) * th, prefill));
  const std::vector<uint8_t> y = src.Plane(0);
  if (src.format == kFormatYUYV) {
    vwg_ref::Convert422(y.data(), 2 * w, w, h, rot, out[0].data(), out[1].data(), out[2].data(), tw);
    return out;
  }
  const std::vector<uint8_t> c1 = src.Plane(1);
  // An interleaved source has no third plane; the copy of c1 only gives the call a valid pointer.
  const std::vector<uint8_t> c2 = src.planes > 2 ? src.Plane(2) : c1;
  const vwg_ref::Chroma layout = src.format == kFormatI420   ? vwg_ref::kPlanar
                                 : src.format == kFormatNV12 ? vwg_ref::kUV
                                                             : vwg_ref::kVU;
  vwg_ref::Convert420(y.data(), w, c1.data(), c2.data(), src.row_bytes[1], layout, w, h, rot,
                      out[0].data(), out[1].data(), out[2].data(), tw);
  return out;
}

// Runs the conversion of src into a prefilled target of the turned size.
int Convert(vwgWrapper* w, HostPicture& src, HostPicture& dst, int rot, int src_keep = 0,
            int dst_keep = 0) {
  // Also called when the method is already there: repeated conversions on one wrapper keep the
  // method with the arguments it has set so far.
  int r = w->InitMethod(1);
  if (r != 0) return r;
  vwgCscParam param{0, &src.pic, src_keep, 0, &dst.pic, dst_keep, 0, &rot};
  // This has to come before the lookup below, since it is what creates the target's buffer.
  r = w->SetMethodParam(1, &param, 1);
  if (r != 0) return r;
  // The target's memory object starts as the host target is (the prefill), so that what the
  // kernel leaves alone comes back unchanged.
  if (vwgBuffer* b = w->buffers.FindByHost(dst.Top(0))) {
    if (b->Map(CL_MAP_WRITE) != 0 || b->CopyPlanes(1) != 0 || b->Unmap() != 0) return -1;
  }
  return w->RunMethod(1);
}

HostPicture TargetFor(const HostPicture& src, int rot, bool bottom_up = false) {
  const bool turned = rot == 1 || rot == 3;
  // The padding of 8 makes the target's stride differ from its width, so that a mix-up of the two
  // shows in the result. The fill value 0x5a has to be the same as the prefill passed to Expected.
  HostPicture dst(kFormatRGBP, turned ? src.h : src.w, turned ? src.w : src.h, bottom_up, 8);
  dst.FillAll(0x5a);
  return dst;
}

TEST_F(VwgReadyTest, ConversionMatchesTheReference) {
  struct Size {
    int w, h;
  };
  // 100x38 is the uneven case: the width is no multiple of 8 and the chroma planes have an odd
  // count of 19 rows.
  const Size sizes[] = {{64, 64}, {640, 360}, {1280, 720}, {100, 38}};
  const int formats[] = {kFormatI420, kFormatNV12, kFormatNV21, kFormatYUYV};
  std::mt19937 rng(7);
  for (const Size& sz : sizes) {
    for (int format : formats) {
      HostPicture src(format, sz.w, sz.h, false, 4);
      src.Fill(&rng);
      for (int rot = 0; rot < 4; ++rot) {
        SCOPED_TRACE(::testing::Message() << sz.w << "x" << sz.h << " format " << format
                                          << " rotation " << rot);
        HostPicture dst = TargetFor(src, rot);
        ASSERT_EQ(Convert(wrapper, src, dst, rot), 0);
        const auto want = Expected(src, rot, 0x5a);
        for (int i = 0; i < 3; ++i) {
          size_t where = 0;
          // One step of difference is allowed for rounding. Plane() has no padding, so the index
          // divides by the width into a column and a row.
          EXPECT_LE(MaxDiff(dst.Plane(i), want[i], &where), 1)
              << "plane " << i << " at " << where % dst.w << "," << where / dst.w;
        }
        EXPECT_TRUE(dst.GuardsIntact());
        EXPECT_TRUE(src.GuardsIntact());
        // Starts the next case with a new method. Otherwise only the arguments that changed would
        // be set, which is the subject of SecondFrameSetsOnlyTheMemoryObjects.
        wrapper->RemoveMethod(1);
      }
    }
  }
}

TEST_F(VwgReadyTest, UniformChromaMatchesTheCpuConversion) {
  std::mt19937 rng(11);
  for (int format : {kFormatI420, kFormatNV12, kFormatNV21}) {
    SCOPED_TRACE(format);
    HostPicture src(format, 128, 64);
    src.Fill(&rng);
    // One chroma value everywhere: the upsampling filter has nothing to do.
    for (int i = 1; i < src.planes; ++i) {
      for (int y = 0; y < src.rows[i]; ++y) {
        for (int x = 0; x < src.row_bytes[i]; ++x) {
          // Tells which bytes belong to V: the whole third plane for I420, the odd bytes for NV12
          // and the even ones for NV21. V becomes 90 and U 170, so swapped chroma would show
          // clearly.
          const bool v_sample = format == kFormatI420 ? i == 2 : ((x & 1) == (format == kFormatNV12 ? 1 : 0));
          src.Row(i, y)[x] = v_sample ? 90 : 170;
        }
      }
    }
    HostPicture dst = TargetFor(src, 0);
    ASSERT_EQ(Convert(wrapper, src, dst, 0), 0);
    const std::vector<uint8_t> y = src.Plane(0);
    std::vector<uint8_t> u(64 * 32, 170), v(64 * 32, 90);
    std::vector<std::vector<uint8_t>> cpu(3, std::vector<uint8_t>(128 * 64));
    ns_vpp::I420ToPlanarRgb<1>(cpu[0].data(), cpu[1].data(), cpu[2].data(), 128, y.data(),
                               u.data(), v.data(), 128, 64, 128, 64);
    for (int i = 0; i < 3; ++i) {
      size_t where = 0;
      EXPECT_LE(MaxDiff(dst.Plane(i), cpu[i], &where), 1) << "plane " << i << " at " << where;
    }
    wrapper->RemoveMethod(1);
  }
}

TEST_F(VwgReadyTest, TurnsEqualTheCpuRotation) {
  std::mt19937 rng(3);
  HostPicture src(kFormatI420, 96, 64);
  src.Fill(&rng);
  HostPicture plain = TargetFor(src, 0);
  ASSERT_EQ(Convert(wrapper, src, plain, 0), 0);
  using RotateFn = void (*)(const uint8_t*, uint8_t*, int, int, int, int);
  // Indexed by the rotation number; entry 0 is never called, as the loop starts at 1.
  const RotateFn cpu[4] = {nullptr, ns_vpp::rotate_90_c, ns_vpp::rotate_180_c, ns_vpp::rotate_270_c};
  for (int rot = 1; rot < 4; ++rot) {
    SCOPED_TRACE(rot);
    HostPicture dst = TargetFor(src, rot);
    ASSERT_EQ(Convert(wrapper, src, dst, rot), 0);
    for (int i = 0; i < 3; ++i) {
      const std::vector<uint8_t> flat = plain.Plane(i);
      std::vector<uint8_t> turned(flat.size());
      cpu[rot](flat.data(), turned.data(), 96, 64, 96, dst.w);
      size_t where = 0;
      // No tolerance here: both sides hold values computed by the same conversion, and only their
      // positions may differ. 96x64 consists of whole blocks, so no prefill is left that would
      // turn differently.
      EXPECT_EQ(MaxDiff(dst.Plane(i), turned, &where), 0) << "plane " << i;
    }
  }
}

TEST_F(VwgReadyTest, ConversionRefusals) {
  HostPicture src(kFormatI420, 1280, 720);
  int rot = 1;
  HostPicture wrong(kFormatRGBP, 1280, 720);
  ASSERT_EQ(wrapper->InitMethod(1), 0);
  // param holds the addresses of rot and of the pictures. Changing rot or a pointer between the
  // calls is therefore enough to describe the next case.
  vwgCscParam param{0, &src.pic, 0, 0, &wrong.pic, 0, 0, &rot};
  // A quarter turn of 1280x720 needs a 720x1280 target. The same target that is accepted below for
  // rotation 1 is refused again once rot is 0.
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(1, &param, 1)), 0xff55ffbau);
  HostPicture right(kFormatRGBP, 720, 1280);
  param.target = &right.pic;
  EXPECT_EQ(wrapper->SetMethodParam(1, &param, 1), 0);
  rot = 0;
  param.target = &right.pic;
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(1, &param, 1)), 0xff5affbau);
  rot = 4;
  // Rotations run from 0 to 3.
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(1, &param, 1)), 0xff52ffbfu);
  rot = 0;
  HostPicture same(kFormatI420, 1280, 720);
  param.target = &same.pic;
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(1, &param, 1)), 0xff47ffbau);
  EXPECT_EQ(sink.Find("[G];E;183;"), "[G];E;183;500 500");
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(1, nullptr, 1)), 0xff6affbfu);
  param.source = nullptr;
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(1, &param, 1)), 0xff62ffbfu);
  // Planes too small for what the kernel reads or writes are refused before any run.
  HostPicture small_src(kFormatI420, 64, 64);
  // A 32x32 chroma plane needs 1024 bytes.
  small_src.pic.planeSizes[1] = 16;  // a chroma plane of 16 bytes
  HostPicture dst(kFormatRGBP, 64, 64);
  param = {0, &small_src.pic, 0, 0, &dst.pic, 0, 0, &rot};
  persona->ClearCallLog();
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(1, &param, 1)) & 0xffffu, 0xffbau);
  HostPicture src64(kFormatI420, 64, 64);
  HostPicture short_dst(kFormatRGBP, 64, 64);
  short_dst.pic.strides[0] = 32;  // rows shorter than the picture
  param = {0, &src64.pic, 0, 0, &short_dst.pic, 0, 0, &rot};
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(1, &param, 1)) & 0xffffu, 0xffbau);
  const auto log = persona->CallLog();
  // The refusal has to come while the parameters are set, before a kernel could touch memory
  // outside the planes.
  EXPECT_EQ(std::find(log.begin(), log.end(), "clEnqueueNDRangeKernel"), log.end());
}

TEST_F(VwgReadyTest, SecondFrameSetsOnlyTheMemoryObjects) {
  std::mt19937 rng(5);
  HostPicture src(kFormatI420, 64, 32);
  src.Fill(&rng);
  HostPicture dst = TargetFor(src, 1);
  ASSERT_EQ(Convert(wrapper, src, dst, 1), 0);
  persona->ClearCallLog();
  ASSERT_EQ(Convert(wrapper, src, dst, 1), 0);
  std::vector<std::string> args;
  for (const std::string& c : persona->CallLog()) {
    // rfind with position 0 matches only at the start of the string, so this keeps the calls whose
    // name comes first.
    if (c.rfind("clSetKernelArg:", 0) == 0) args.push_back(c);
  }
  // Arguments 0 and 5 are the source's and the target's memory objects. They are set for every
  // frame, while offsets, strides, size and rotation are remembered from the first run. The
  // comparison covers the order of the calls too.
  EXPECT_EQ(args, (std::vector<std::string>{"clSetKernelArg:0", "clSetKernelArg:5"}));
  // Another rotation sets it and the target's arguments again.
  HostPicture dst3 = TargetFor(src, 3);
  persona->ClearCallLog();
  ASSERT_EQ(Convert(wrapper, src, dst3, 3), 0);
  args.clear();
  for (const std::string& c : persona->CallLog()) {
    if (c.rfind("clSetKernelArg:", 0) == 0) args.push_back(c);
  }
  EXPECT_EQ(args, (std::vector<std::string>{"clSetKernelArg:0", "clSetKernelArg:5",
                                            "clSetKernelArg:11", "clSetKernelArg:6",
                                            "clSetKernelArg:7", "clSetKernelArg:8",
                                            "clSetKernelArg:9"}));
}

TEST_F(VwgReadyTest, BottomUpPicturesInTurn) {
  std::mt19937 rng(9);
  HostPicture a(kFormatI420, 64, 48, true), b(kFormatI420, 64, 48, true);
  a.Fill(&rng);
  b.Fill(&rng);
  HostPicture da = TargetFor(a, 0, true), db = TargetFor(b, 0, true);
  // Both pairs have the same format and size, so only their addresses tell them apart. The second
  // round comes back to buffers that already exist after the other pair was used, which would show
  // arguments left over from the wrong pair.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Convert(wrapper, a, da, 0), 0);
    ASSERT_EQ(Convert(wrapper, b, db, 0), 0);
  }
  for (HostPicture* p : {&a, &b, &da, &db}) EXPECT_TRUE(p->GuardsIntact());
  const auto want_a = Expected(a, 0, 0x5a), want_b = Expected(b, 0, 0x5a);
  for (int i = 0; i < 3; ++i) {
    size_t where = 0;
    EXPECT_LE(MaxDiff(da.Plane(i), want_a[i], &where), 1);
    EXPECT_LE(MaxDiff(db.Plane(i), want_b[i], &where), 1);
  }
}

// ---- background extraction ----

// A frame whose left part lies around a green key colour and whose right part is random, made
// into planar RGB by the GPU conversion (which leaves it on the device), with a background
// picture, an I420 output, the matte with its border, the block flags and the table.
class VwgBackgroundTest : public VwgReadyTest {
 public:
  // A pass is timed on the test clock: the runtime's first run of a kernel compiles it, which
  // takes what it takes.
  void SetUp() override {
    // The clock has to be in place before the platform and the wrapper are made, and TearDown
    // keeps it until both are gone.
    clock = std::make_unique<plat::clock::fake_clock>();
    VwgReadyTest::SetUp();
  }
  void TearDown() override {
    VwgReadyTest::TearDown();
    clock.reset();
  }

  // Builds the input for one size and may be called again for another one. Its assertions only
  // leave this function, so a caller that goes on must look at HasFatalFailure().
  void Prepare(int width, int height) {
    w = width;
    h = height;
    // Blocks of 16x16 pixels, rounded up: 72x40 gives 5 by 3 blocks, the last ones covered by the
    // picture only in part.
    bw = (w + 15) / 16;
    bh = (h + 15) / 16;
    std::mt19937 rng(21);
    src = std::make_unique<HostPicture>(kFormatI420, w, h);
    src->Fill(&rng);
    for (int y = 0; y < h; ++y) {
      // The left half gets luma 140 to 151, and below chroma of 50 to 59 and 30 to 39, a green
      // with little noise. The chroma loop ends at w / 4 because its planes are half as wide.
      for (int x = 0; x < w / 2; ++x) src->Row(0, y)[x] = static_cast<uint8_t>(140 + rng() % 12);
    }
    for (int y = 0; y < (h + 1) / 2; ++y) {
      for (int x = 0; x < w / 4; ++x) {
        src->Row(1, y)[x] = static_cast<uint8_t>(50 + rng() % 10);
        src->Row(2, y)[x] = static_cast<uint8_t>(30 + rng() % 10);
      }
    }
    rgb = std::make_unique<HostPicture>(kFormatRGBP, w, h);
    // Besides filling rgb this creates its buffer on the device, which the key and composite
    // passes then read without another upload.
    ASSERT_EQ(Convert(wrapper, *src, *rgb, 0), 0);
    background = std::make_unique<HostPicture>(kFormatRGBP, w, h);
    background->Fill(&rng);
    output = std::make_unique<HostPicture>(kFormatI420, w, h, false, 4);
    output->FillAll(0x11);
    // 16 columns of border on the left and 7 on the right of the whole blocks, with 4 rows above
    // and 4 below. For 64x64 this gives a stride of 87 and 72 rows, and picture pixel (0,0) lies
    // at 4 * 87 + 16 = 364.
    mstride = 16 + bw * 16 + 4 + 3;
    mrows = bh * 16 + 8;
    matte.assign(static_cast<size_t>(mstride) * mrows + 2 * kGuardBytes, kGuard);
    flags.assign(static_cast<size_t>(bw * bh) + 2 * kGuardBytes, kGuard);
    // One entry for each hue from 0 to 360 and each grey angle from 0 to 180, found at hue * 181 +
    // angle. The layer is told of these 65341 entries only, not of the 32 behind them.
    table.assign(361 * 181 + 32, 0);
    planes[0] = {matte.data() + kGuardBytes, nullptr, nullptr, 2, mstride, mrows, mstride};
    planes[1] = {flags.data() + kGuardBytes, nullptr, nullptr, 1, bw * bh, 1, bw * bh};
    table_plane = {reinterpret_cast<uint8_t*>(table.data()), nullptr, nullptr, 1,
                   361 * 181 * 4, 1, 361 * 181 * 4};
    bs = {};
    bs.p[0] = -8;
    bs.p[1] = 8;
    bs.p[2] = 6;
    bs.p[3] = 40;
    bs.p[4] = -30;
    bs.p[5] = 30;
    bs.p[6] = 13;
    bs.p[7] = 235;
    bs.p[8] = 16;
    // Most fields pack two signed 16-bit values into one word. The mask keeps the sign bits of a
    // negative low half out of the high half: -300 becomes 0xfed4.
    rv = {120, (70 << 16) | 60, {(600 << 16) | (0xffff & -300), 0xffff & -300},
          {(200 << 16) | 100, (250 << 16) | 150}, 40};
    // The frame is handed over by its host address alone, so this must be the address under which
    // the conversion registered the buffer.
    host_rgb = rgb->Top(0);
    ASSERT_EQ(wrapper->InitMethod(0), 0);
  }

  // Configures and runs one pass; the frame stays on the device.
  int Pass(int mode) {
    // The first field is the item's number, the last is 1 for data already on the device. Item 4
    // changes its type with the mode, rv for mode 3 and bs otherwise, so a wrong pairing would be
    // read as the other structure. Item 6, the table, is added for mode 1 alone.
    std::vector<vwgParamItem> items = {{0, &mode, 0},         {1, &host_rgb, 1},
                                       {2, &output->pic, 0},  {3, &background->pic, 0},
                                       {4, mode == 3 ? static_cast<void*>(&rv) : &bs, 0},
                                       {5, planes, 0}};
    if (mode == 1) items.push_back({6, &table_plane, 0});
    int r = wrapper->SetMethodParam(0, items.data(), static_cast<int>(items.size()));
    if (r != 0) return r;
    if (first_pass) {
      // The matte's memory starts with a pattern, so that what the kernels leave alone shows.
      first_pass = false;
      // Possible only between SetMethodParam, which creates the matte's buffer, and RunMethod,
      // which writes to it.
      vwgBuffer* m = wrapper->buffers.FindByHost(planes[0].host);
      if (m == nullptr || m->Map(CL_MAP_WRITE) != 0) return -1;
      std::memset(m->mapped, 0x33, static_cast<size_t>(m->sizes[0]));
      if (m->Unmap() != 0) return -1;
    }
    return wrapper->RunMethod(0);
  }

  uint8_t* Mapped(void* host) {
    // Asks by host address for the device data mapped to the host. Null stands for a failed query
    // as well as for an address without a buffer.
    vwgBufferQuery bq{host, nullptr, nullptr, {}};
    vwgQuery q{nullptr, &bq};
    return wrapper->QueryMethod(0, &q, 0, 1, 0) == 0 ? bq.mapped : nullptr;
  }

  // Checks a key pass (mode 0 or 1) against the reference; leaves the mapped matte's border
  // as the kernels left it.
  void CheckKey(int mode) {
    uint8_t* m = Mapped(planes[0].host);
    uint8_t* f = Mapped(planes[1].host);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(f, nullptr);
    // Prefilled with the same 0x33 as the device's matte, so the comparison covers the border as
    // well as the picture.
    std::vector<uint8_t> want(static_cast<size_t>(mstride) * mrows, 0x33);
    std::vector<uint8_t> want_flags(static_cast<size_t>(bw * bh), 0);
    const std::vector<uint8_t> R = rgb->Plane(0), G = rgb->Plane(1), B = rgb->Plane(2);
    vwg_ref::Key(mode, R.data(), G.data(), B.data(), w, w, h, bs, table.data(),
                 want.data() + 4 * mstride + 16, mstride, want_flags.data());
    int worst = 0, soft = 0, sure = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      worst = std::max(worst, std::abs(m[i] - want[i]));
      // Turns the index into picture coordinates by taking off the border. With a stride of 87,
      // index 364 gives row 4 - 4 and column 16 - 16, which is pixel (0,0).
      const int y = static_cast<int>(i) / mstride - 4, x = static_cast<int>(i) % mstride - 16;
      // The conditional picks which counter is raised: `sure` for a matte of exactly 0 or 255,
      // `soft` for a value between. The checks below use them to make certain that the frame
      // exercised the formula and did not match trivially.
      if (x >= 0 && x < w && y >= 0 && y < h) (m[i] == 0 || m[i] == 255 ? sure : soft)++;
    }
    EXPECT_LE(worst, 1) << "mode " << mode;
    EXPECT_GT(sure, 0);
    if (mode == 0) {  // the soft formula had work to do
      EXPECT_GT(soft, 0);
    }
    EXPECT_EQ(std::vector<uint8_t>(f, f + bw * bh), want_flags);
  }

  // Runs a composite pass (2 or 3) on the matte left by the last key pass and checks it.
  void CheckComposite(int mode) {
    uint8_t* m = Mapped(planes[0].host);
    ASSERT_NE(m, nullptr);
    // Copied before the pass, so that the reference starts from the matte the pass reads and not
    // from what is there afterwards.
    const std::vector<uint8_t> matte_now(m, m + static_cast<size_t>(mstride) * mrows);
    ASSERT_EQ(Pass(mode), 0);
    // The prefill is that of the output picture, so samples left alone by both sides compare
    // equal.
    std::vector<uint8_t> Y(static_cast<size_t>(w) * h, 0x11);
    std::vector<uint8_t> U(static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2), 0x11), V = U;
    const std::vector<uint8_t> R = rgb->Plane(0), G = rgb->Plane(1), B = rgb->Plane(2);
    const std::vector<uint8_t> bR = background->Plane(0), bG = background->Plane(1),
                               bB = background->Plane(2);
    vwg_ref::Composite(mode, R.data(), G.data(), B.data(), w, bR.data(), bG.data(), bB.data(), w,
                       w, h, matte_now.data() + 4 * mstride + 16, mstride, rv, Y.data(), w,
                       U.data(), V.data(), (w + 1) / 2);
    size_t where = 0;
    EXPECT_LE(MaxDiff(output->Plane(0), Y, &where), 1) << "mode " << mode << " Y at " << where;
    EXPECT_LE(MaxDiff(output->Plane(1), U, &where), 1) << "mode " << mode << " U at " << where;
    EXPECT_LE(MaxDiff(output->Plane(2), V, &where), 1) << "mode " << mode << " V at " << where;
  }

  void CheckGuards() {
    for (HostPicture* p : {src.get(), rgb.get(), background.get(), output.get()}) {
      EXPECT_TRUE(p->GuardsIntact());
    }
    for (const auto* v : {&matte, &flags}) {
      for (int k = 0; k < kGuardBytes; ++k) {
        EXPECT_EQ((*v)[static_cast<size_t>(k)], kGuard);
        EXPECT_EQ((*v)[v->size() - 1 - static_cast<size_t>(k)], kGuard);
      }
    }
  }

  int w = 0, h = 0, bw = 0, bh = 0, mstride = 0, mrows = 0;
  std::unique_ptr<HostPicture> src, rgb, background, output;
  std::vector<uint8_t> matte, flags;
  std::vector<uint32_t> table;
  // The matte first and the block flags second. Item 5 passes the array as a whole, so the order
  // matters.
  vwgPlaneDesc planes[2] = {};
  vwgPlaneDesc table_plane = {};
  vwgBsParams bs = {};
  vwgRvParams rv = {};
  void* host_rgb = nullptr;
  // Set back to true after the method was removed, because the new matte buffer needs the pattern
  // again.
  bool first_pass = true;
  std::unique_ptr<plat::clock::fake_clock> clock;
};

TEST_F(VwgBackgroundTest, AllModesMatchTheReference) {
  for (auto [width, height] : {std::pair{64, 64}, std::pair{72, 40}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    Prepare(width, height);
    if (HasFatalFailure()) return;
    // Thresholds by hue and grey angle, in a few wide bands.
    for (int hue = 0; hue < 361; ++hue) {
      for (int g = 0; g < 181; ++g) {
        const uint32_t lo = 12 + (hue >= 180 ? 4 : 0), hi = 70 + (g >= 90 ? 10 : 0);
        // The lower threshold goes into the low half and the upper one into the high half. Hue 200
        // with angle 100 gives 16 and 80, hue 10 with angle 10 gives 12 and 70. Prepare clears the
        // table, so it must be filled after that call.
        table[static_cast<size_t>(hue) * 181 + g] = lo | (hi << 16);
      }
    }
    for (int mode : {0, 1}) {
      ASSERT_EQ(Pass(mode), 0) << sink.Find("[G];E;");
      CheckKey(mode);
      // The matte's border and every pixel outside the picture keep their pattern.
      uint8_t* m = Mapped(planes[0].host);
      ASSERT_NE(m, nullptr);
      for (int y = -4; y < mrows - 4; ++y) {
        for (int x = -16; x < mstride - 16; ++x) {
          if (x >= 0 && x < w && y >= 0 && y < h) continue;
          ASSERT_EQ(m[(y + 4) * mstride + x + 16], 0x33) << x << "," << y;
        }
      }
      CheckComposite(2);
      // The key pass is repeated so that mode 3 starts from a fresh matte and not from one that a
      // composite pass has already used.
      ASSERT_EQ(Pass(mode), 0);
      CheckComposite(3);
    }
    CheckGuards();
    wrapper->RemoveMethod(0);
    wrapper->RemoveMethod(1);
    first_pass = true;
  }
}

TEST_F(VwgBackgroundTest, EmptyTableKeysEverythingButTheBackgroundColour) {
  Prepare(64, 32);
  // A frame of the background colour with a few other pixels.
  for (int i = 0; i < 3; ++i) std::fill(rgb->mem[i].begin() + kGuardBytes, rgb->mem[i].end() - kGuardBytes, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      rgb->Row(0, y)[x] = 13;
      rgb->Row(1, y)[x] = 235;
      rgb->Row(2, y)[x] = 16;
    }
  }
  rgb->Row(0, 3)[5] = 14;   // L = 1
  rgb->Row(2, 10)[40] = 90;  // far
  // With both thresholds at zero, any distance from the key colour counts as full foreground: even
  // the pixel that is off by 1 in red gets 255.
  std::fill(table.begin(), table.end(), 0u);
  // This pass uploads the frame from the host.
  int mode = 1;
  std::vector<vwgParamItem> items = {{0, &mode, 0}, {1, &host_rgb, 0}, {2, &output->pic, 0},
                                     {3, &background->pic, 0}, {4, &bs, 0}, {5, planes, 0},
                                     {6, &table_plane, 0}};
  ASSERT_EQ(wrapper->SetMethodParam(0, items.data(), static_cast<int>(items.size())), 0);
  ASSERT_EQ(wrapper->RunMethod(0), 0);
  uint8_t* m = Mapped(planes[0].host);
  ASSERT_NE(m, nullptr);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool other = (x == 5 && y == 3) || (x == 40 && y == 10);
      ASSERT_EQ(m[(y + 4) * mstride + 16 + x], other ? 255 : 0) << x << "," << y;
    }
  }
  uint8_t* f = Mapped(planes[1].host);
  ASSERT_NE(f, nullptr);
  // Also the blocks with a foreground pixel: (5,3) lies in block 0 and (40,10) in block 2, and one
  // pixel of 256 does not take the flag away.
  for (int i = 0; i < bw * bh; ++i) EXPECT_EQ(f[i], 1) << i;  // every block is background
}

TEST_F(VwgBackgroundTest, SpillWithoutDirectionLeavesPixelsAlone) {
  Prepare(64, 32);
  rv.f2[0] = (100 << 16) | 100;  // c0 = c1 = 100
  rv.f3[0] = (100 << 16) | 100;  // kA = kB on both sides: D = 0
  rv.f3[1] = (100 << 16) | 100;
  rv.f4 = 0;
  rv.f1 = (180 << 16) | 180;  // every hue in reach
  ASSERT_EQ(Pass(0), 0);
  uint8_t* m = Mapped(planes[0].host);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(Pass(2), 0);
  const std::vector<uint8_t> plain = output->Plane(0);
  // A new key pass, so that both composites start from the same matte and the spill correction is
  // the only difference between them.
  ASSERT_EQ(Pass(0), 0);
  ASSERT_EQ(Pass(3), 0);
  EXPECT_EQ(output->Plane(0), plain);
  // The reference gets the same parameters, to show that it too leaves a pixel alone when there is
  // no direction.
  int r = 200, g = 100, b = 50;
  vwg_ref::Spill(&r, &g, &b, rv);
  EXPECT_EQ(r, 200);
  EXPECT_EQ(g, 100);
  EXPECT_EQ(b, 50);
}

TEST_F(VwgBackgroundTest, RefusesPlanesTooSmallForTheKernels) {
  struct Case {
    const char* what;
    int mode;
    // Called after Prepare, which rebuilds every plane description, so each case spoils one thing
    // in an otherwise valid set.
    std::function<void(VwgBackgroundTest*)> spoil;
  };
  const Case cases[] = {
      {"matte without its border", 0, [](VwgBackgroundTest* t) {
         // Describes just the 64x32 picture, without room for the border. The other cases are as
         // far off: 3 flags where 8 blocks exist, 4000 of 261364 table bytes, rows of 16 bytes for
         // 64 pixels, and 100 bytes for a plane of 2048.
         t->planes[0].stride = t->w;
         t->planes[0].width = t->w;
         t->planes[0].height = t->h;
       }},
      {"too few flags", 0, [](VwgBackgroundTest* t) { t->planes[1].width = t->planes[1].stride = 3; }},
      {"short table", 1, [](VwgBackgroundTest* t) { t->table_plane.width = t->table_plane.stride = 4000; }},
      {"output rows too short", 2, [](VwgBackgroundTest* t) { t->output->pic.strides[0] = 16; }},
      {"small background", 2, [](VwgBackgroundTest* t) { t->background->pic.planeSizes[2] = 100; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(64, 32);
    int mode = c.mode;
    c.spoil(this);
    // Prepare runs a conversion and so leaves an enqueue in the log; without this the check below
    // would find it.
    persona->ClearCallLog();
    std::vector<vwgParamItem> items = {{0, &mode, 0}, {1, &host_rgb, 1}, {2, &output->pic, 0},
                                       {3, &background->pic, 0}, {4, &bs, 0}, {5, planes, 0},
                                       {6, &table_plane, 0}};
    EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(0, items.data(), 7)) & 0xffffu,
              0xffbau);
    const auto log = persona->CallLog();
    EXPECT_EQ(std::find(log.begin(), log.end(), "clEnqueueNDRangeKernel"), log.end());
    wrapper->RemoveMethod(0);
  }
}

TEST_F(VwgBackgroundTest, ItemErrors) {
  Prepare(64, 32);
  int mode = 0;
  vwgParamItem null_value{2, nullptr, 0};
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(0, &null_value, 1)), 0xfefdffbfu);
  // The value is a host address for which no buffer was made. The item carries no size or format,
  // so the frame must be known to the layer beforehand.
  void* unknown = &mode;
  vwgParamItem bad_input[] = {{0, &mode, 0}, {1, &unknown, 0}};
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(0, bad_input, 2)), 0xfeeeffbfu);
  int bad_mode = 7;
  vwgParamItem bad_kernel{0, &bad_mode, 0};
  // The same code as for a kernel missing from its program: an unknown mode fails at getting its
  // kernel.
  EXPECT_EQ(static_cast<uint32_t>(wrapper->SetMethodParam(0, &bad_kernel, 1)), 0xfef5ffbau);
}

// ---- watchdogs ----

TEST_F(VwgReadyTest, SlowKernelRunsFailAfterThirty) {
  std::mt19937 rng(1);
  HostPicture src(kFormatI420, 64, 32);
  src.Fill(&rng);
  HostPicture dst = TargetFor(src, 0);
  // The persona reports this as the run time of a kernel. 16 ms counts as slow and 14 ms as quick,
  // so the limit lies between them.
  persona->SetNumber(vwgPersona::kDurationNs, 16000000);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Convert(wrapper, src, dst, 0), 0) << i;
  persona->SetNumber(vwgPersona::kDurationNs, 14000000);  // one quick run resets the count
  ASSERT_EQ(Convert(wrapper, src, dst, 0), 0);
  persona->SetNumber(vwgPersona::kDurationNs, 16000000);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Convert(wrapper, src, dst, 0), 0) << i;
  EXPECT_EQ(sink.Find("[G];E;259;"), "");
  // The 31st slow run in a row fails. The 30 slow runs before the quick one no longer count, or
  // the failure would have come earlier.
  EXPECT_EQ(static_cast<uint32_t>(Convert(wrapper, src, dst, 0)), 0xff2affcfu);
  EXPECT_EQ(sink.Find("[G];E;259;"), "[G];E;259;-16973873,31");
}

// Called by the persona when a kernel is enqueued, with the fixture's clock as its argument. It
// makes a pass look 600 ms long without any waiting.
void AdvanceClock(void* clock) {
  static_cast<plat::clock::fake_clock*>(clock)->advance_ms(600);
}

TEST_F(VwgBackgroundTest, SlowPassFailsWithItsOutputsWritten) {
  Prepare(64, 32);
  ASSERT_EQ(Pass(0), 0);
  uint8_t* m = Mapped(planes[0].host);
  ASSERT_NE(m, nullptr);
  // Installed after the key pass, so that only the composite appears slow.
  persona->SetEnqueueCallback(&AdvanceClock, clock.get());
  EXPECT_EQ(static_cast<uint32_t>(Pass(2)), 0xff12ffcfu);
  // Taken out before TearDown destroys the clock that the callback points to.
  persona->SetEnqueueCallback(nullptr, nullptr);
  // The 600 ms of a single clock step, given in microseconds.
  EXPECT_EQ(sink.Find("[G];E;236;"), "[G];E;236;600000");
  // The output came back all the same.
  const std::vector<uint8_t> y = output->Plane(0);
  // It is enough that one byte differs from the prefill: the pass returns an error, but its result
  // was still copied to the host.
  EXPECT_NE(std::count(y.begin(), y.end(), 0x11), static_cast<long>(y.size()));
}

// ---- release ----

TEST_F(VwgReadyTest, ReleaseOrder) {
  hvqRelease(wrapper);
  // Keeps TearDown from releasing the wrapper again. Clearing the log next leaves only the
  // platform's own releases to be recorded.
  wrapper = nullptr;
  persona->ClearCallLog();
  EXPECT_EQ(vwgReleasePlatform(made.platform), 0);
  made.platform = nullptr;
  std::vector<std::string> releases;
  for (const std::string& c : persona->CallLog()) {
    if (c.rfind("clRelease", 0) == 0) releases.push_back(c);
  }
  // Four programs, one of group 0 and three of group 1, then the queue, and the context last,
  // since the others were created in it.
  EXPECT_EQ(releases, (std::vector<std::string>{"clReleaseProgram", "clReleaseProgram",
                                                "clReleaseProgram", "clReleaseProgram",
                                                "clReleaseCommandQueue", "clReleaseContext"}));
}

// The third conversion program: "Kernel_8" is "Kernel_2" with a horizontal flip before the turn.
TEST_F(VwgReadyTest, FlippingKernel) {
  ASSERT_EQ(wrapper->program->programs[1].size(), 3u);
  std::mt19937 rng(13);
  HostPicture src(kFormatI420, 64, 32);
  src.Fill(&rng);
  HostPicture plain = TargetFor(src, 0);
  // Run for its buffers as well as its result: the kernel below is started by hand on the same two
  // memory objects, and the unflipped picture serves as the expectation.
  ASSERT_EQ(Convert(wrapper, src, plain, 0), 0);
  vwgBuffer* in = wrapper->buffers.FindByHost(src.Top(0));
  vwgBuffer* out = wrapper->buffers.FindByHost(plain.Top(0));
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  vwgOpenCLEntries* e = wrapper->entries;
  cl_int err = 0;
  cl_kernel k = e->clCreateKernel(wrapper->program->programs[1][2], "Kernel_8", &err);
  ASSERT_EQ(err, CL_SUCCESS);
  const cl_int ints[] = {in->offsets[1], in->offsets[2], in->strides[0], in->strides[1]};
  const cl_int outs[] = {out->offsets[1], out->offsets[2], out->strides[0], out->strides[1]};
  const cl_int size[2] = {64, 32};
  const cl_int rot = 0, flip = 1;
  ASSERT_EQ(e->clSetKernelArg(k, 0, sizeof(cl_mem), &in->mem), CL_SUCCESS);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(e->clSetKernelArg(k, 1 + i, 4, &ints[i]), CL_SUCCESS);
  ASSERT_EQ(e->clSetKernelArg(k, 5, sizeof(cl_mem), &out->mem), CL_SUCCESS);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(e->clSetKernelArg(k, 6 + i, 4, &outs[i]), CL_SUCCESS);
  ASSERT_EQ(e->clSetKernelArg(k, 10, 8, size), CL_SUCCESS);
  ASSERT_EQ(e->clSetKernelArg(k, 11, 4, &rot), CL_SUCCESS);
  ASSERT_EQ(e->clSetKernelArg(k, 12, 4, &flip), CL_SUCCESS);
  // The global size has to be a multiple of the local size in each dimension, here 16 of 8.
  const size_t global[2] = {16, 16}, local[2] = {8, 8};
  ASSERT_EQ(e->clEnqueueNDRangeKernel(wrapper->queue->queue, k, 2, nullptr, global, local, 0,
                                      nullptr, nullptr), CL_SUCCESS);
  // Waits for the kernel, so that the mapping below sees its finished output.
  ASSERT_EQ(e->clFinish(wrapper->queue->queue), CL_SUCCESS);
  e->clReleaseKernel(k);
  // Must be taken before CopyPlanes(2), which overwrites the host picture with the flipped one.
  const std::vector<uint8_t> before = plain.Plane(0);
  ASSERT_EQ(out->Map(CL_MAP_READ), 0u);
  ASSERT_EQ(out->CopyPlanes(2), 0u);
  ASSERT_EQ(out->Unmap(), 0u);
  const std::vector<uint8_t> flipped = plain.Plane(0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Column x moves to 63 - x, so 0 and 63 change places, while the row stays. Plane() drops
      // the target's padding, so 64 is the right stride here.
      ASSERT_EQ(flipped[y * 64 + 63 - x], before[y * 64 + x]) << x << "," << y;
    }
  }
}

}  // namespace
