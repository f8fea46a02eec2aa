/*
 * Drives the process-wide module manager through acquiring, using and releasing its libraries and
 * services. Acquiring hands out a shared object and raises the entry's use count, and releasing
 * lowers it; some entries are unloaded at zero while others stay until Uninit. As the cases share
 * one instance, the fixture calls Uninit after each and then forgets the built-in modules that the
 * case registered. Whether a library is really loaded is read from the process's memory map.
 */
#include "media/engine/module_manager.h"
#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "codec/util/trace.h"
#include "media/engine/trace.h"

namespace Pelam {
namespace {

using Id = CModuleManager::EntryId;

// Looks for the name anywhere in a line of the map, so "libpng16.so" also finds a file with a
// version behind that name. The map is read anew on each call, as it changes with each load and
// unload.
bool Mapped(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(file) != std::string::npos) return true;
  }
  return false;
}

class ModuleManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    mm.Uninit();
    // Built-in modules a case registered stay in the process's registry: once unloaded, they
    // are forgotten, so the next case finds the system as it was.
    for (const char* name : builtins_) plat::module::testing::forget_builtin(name);
  }
  // The case registers these built-in modules.
  void Registers(std::initializer_list<const char*> names) { builtins_.insert(builtins_.end(), names); }
  CModuleManager& mm = CModuleManager::Instance();

 private:
  // Holds bare pointers that TearDown still reads, so the names must outlive the case, as string
  // literals do.
  std::vector<const char*> builtins_;
};

TEST_F(ModuleManagerTest, TurboJpegIsBoundFromTheSystemAndUnloadedAtZero) {
  // The platform library's capture seam links TurboJPEG itself, so the library may stay mapped
  // after the engine lets go of it: what is checked is that the engine's own hold ends.
  const bool mapped_before = Mapped("libturbojpeg.so");
  CTurboJpegLib* a = mm.AcquireTurboJpeg();
  ASSERT_NE(a, nullptr);
  CTurboJpegLib* b = mm.AcquireTurboJpeg();
  EXPECT_EQ(a, b);
  EXPECT_EQ(mm.UseCount(Id::kTurboJpeg), 2u);
  EXPECT_TRUE(Mapped("libturbojpeg.so"));

  // The bindings work: a 16x16 grey picture through the encoder and back through the header.
  std::vector<unsigned char> y(16 * 16, 128), u(8 * 8, 128), v(8 * 8, 128);
  const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
  int strides[3] = {16, 8, 8};
  void* enc = a->tjInitCompress();
  ASSERT_NE(enc, nullptr);
  // A null buffer with size 0 makes TurboJPEG allocate the output itself and report its length.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(a->tjCompressFromYUVPlanes(enc, planes, 16, strides, 16, /*420*/ 2, &jpeg, &size, 90, 0), 0)
      << a->tjGetErrorStr();
  void* dec = a->tjInitDecompress();
  int w = 0, h = 0, sub = -1;
  ASSERT_EQ(a->tjDecompressHeader2(dec, jpeg, size, &w, &h, &sub), 0);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(sub, 2);
  // 384 is the picture without row padding: 16 x 16 luma plus two 8 x 8 chroma planes, 256 + 64 +
  // 64. Padding may make it larger.
  EXPECT_GE(a->TJBUFSIZEYUV(16, 16, 2), 384u);
  a->tjDestroy(enc);
  a->tjDestroy(dec);
  std::free(jpeg);

  mm.ReleaseTurboJpeg(reinterpret_cast<CTurboJpegLib*>(&w));  // not the entry's: ignored
  EXPECT_EQ(mm.UseCount(Id::kTurboJpeg), 2u);
  mm.ReleaseTurboJpeg(a);
  // The second acquire still holds the library, so the first release must not unload it.
  EXPECT_TRUE(Mapped("libturbojpeg.so"));
  mm.ReleaseTurboJpeg(b);
  EXPECT_EQ(mm.UseCount(Id::kTurboJpeg), 0u);
  EXPECT_EQ(Mapped("libturbojpeg.so"), mapped_before);
}

void WriteToVector(void* png, unsigned char* data, size_t n);
// The write callback receives only the png handle, yet needs the bound functions to get at its
// vector. This global has to be set before the first write.
CLibPngLib* g_png = nullptr;

void WriteToVector(void* png, unsigned char* data, size_t n) {
  auto* out = static_cast<std::vector<unsigned char>*>(g_png->png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

TEST_F(ModuleManagerTest, LibPngWritesAPicture) {
  // The drawing seam's cairo maps libpng for the whole process; the module manager's own load
  // must still be dropped at its last release.
  const bool mapped_before = Mapped("libpng16.so");
  CLibPngLib* p = mm.AcquireLibPng();
  ASSERT_NE(p, nullptr);
  g_png = p;
  std::vector<unsigned char> out;
  // libpng checks this string against its own version and returns null if the two are
  // incompatible, which the assertion below catches.
  void* png = p->png_create_write_struct("1.6.39", nullptr, nullptr, nullptr);
  ASSERT_NE(png, nullptr);
  void* info = p->png_create_info_struct(png);
  p->png_set_write_fn(png, &out, &WriteToVector, nullptr);
  p->png_set_IHDR(png, info, 2, 2, 8, /*RGB*/ 2, 0, 0, 0);
  p->png_write_info(png, info);
  // Two RGB pixels at 8 bits, red and green, fill the width of 2. The same row is written twice
  // for the height of 2.
  const unsigned char row[6] = {255, 0, 0, 0, 255, 0};
  p->png_write_row(png, row);
  p->png_write_row(png, row);
  p->png_write_end(png, info);
  p->png_destroy_write_struct(&png, &info);
  ASSERT_GT(out.size(), 8u);
  // A PNG file opens with an 8-byte signature whose first byte is not a letter and whose next
  // three spell PNG.
  EXPECT_EQ(std::string(out.begin() + 1, out.begin() + 4), "PNG");
  mm.ReleaseLibPng(p);
  EXPECT_EQ(mm.UseCount(Id::kLibPng), 0u);
  EXPECT_EQ(Mapped("libpng16.so"), mapped_before);
}

TEST_F(ModuleManagerTest, FailedOutsideModuleLoadLeavesNothingMapped) {
  EXPECT_EQ(mm.AcquireFwb(), nullptr);  // the fixture lacks FWBStop
  EXPECT_EQ(mm.UseCount(Id::kFwb), 0u);
  EXPECT_FALSE(Mapped("libfwbagent.so"));
  EXPECT_EQ(mm.AcquireCapture(), nullptr);  // no capture engine beside the program
  // Media Foundation comes from the capture platform; one entry point missing fails it cleanly.
  plat::module::testing::hide_symbols("mfreadwrite.dll", {"MFCreateSourceReaderFromMediaSource"});
  EXPECT_EQ(mm.AcquireMediaFoundation(), nullptr);
  EXPECT_EQ(mm.UseCount(Id::kMediaFoundation), 0u);
  // TearDown does not undo the hidden symbol, so it is taken back here; otherwise it would still
  // be in force for later cases.
  plat::module::testing::reset();
}

// The capture platform's three modules bind all ten entry points and start Media Foundation.
TEST_F(ModuleManagerTest, MediaFoundationBindsTheCaptureFace) {
  CMediaFoundationLib* m = mm.AcquireMediaFoundation();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->started);
  for (void* entry : {m->MFCreateAttributes, m->MFCreateMediaType, m->MFTEnumEx, m->MFCreateSample,
                      m->MFCreateAlignedMemoryBuffer, m->MFCreateDeviceSourceActivate, m->MFEnumDeviceSources,
                      m->MFCreateSourceReaderFromMediaSource})
    EXPECT_NE(entry, nullptr);
  mm.ReleaseMediaFoundation(m);
}

TEST_F(ModuleManagerTest, CodecModuleRegistersItsTraceAndUnloadsAtZero) {
  CKjwWrapper* k = mm.AcquireKjw();
  ASSERT_NE(k, nullptr);
  // Looked up in the loaded module itself, so the pointer is valid only until the release below
  // unmaps the library.
  auto count = reinterpret_cast<int32_t (*)()>(plat::module::symbol(k->module, "kjwTestFeatureCount"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 2);  // decoder and encoder side
  EXPECT_TRUE(Mapped("libkjw.so"));
  mm.ReleaseKjw(k);
  EXPECT_FALSE(Mapped("libkjw.so"));
}

// Keeps what both kinds of observer receive in one record type. The data is read as a terminated
// string and copied, so a record does not depend on the buffer after the callback returns.
class Recorder : public ITraceObserver, public ITraceEventObserver {
 public:
  void OnTrace(uint32_t category, uint32_t level, const void* data, uint32_t) override {
    records.push_back({category, level, static_cast<const char*>(data)});
  }
  void OnTraceEvent(uint32_t category, const void* data, uint32_t length) override {
    // An event carries no level, so its length is stored in that field; the GPU case reads it back
    // from there.
    events.push_back({category, length, std::string(static_cast<const char*>(data))});
  }
  struct R {
    uint32_t category;
    uint32_t level;
    std::string text;
  };
  std::vector<R> records, events;
};

TEST_F(ModuleManagerTest, CodecTraceHookForwardsToTheEngineTrace) {
  Recorder rec;
  SetTraceObserver(&rec);
  CHvqWrapper* w = mm.AcquireCodecLib();
  ASSERT_NE(w, nullptr);
  // The acquired wrapper is itself the codec's trace sink, which is how codec messages come to
  // reach the engine's observer.
  EXPECT_EQ(ns_util::TraceSink(), w);
  ns_util::Trace(ns_util::kTraceWarning, "codec %d", 7);
  // Codec levels are translated on the way: 16 arrives as engine level 4, the same as the warning.
  ns_util::Trace(16, "server");
  ASSERT_EQ(rec.records.size(), 2u);
  EXPECT_EQ(rec.records[0].category, kTraceCodec);
  EXPECT_EQ(rec.records[0].level, 4u);
  EXPECT_EQ(rec.records[0].text, "codec 7");
  EXPECT_EQ(rec.records[1].level, 4u);
  mm.ReleaseCodecLib(w);
  EXPECT_EQ(mm.UseCount(Id::kCodecTrace), 0u);
  // rec goes out of scope here, so the engine must stop pointing to it first.
  SetTraceObserver(nullptr);
}

// Released platforms are deleted: each test's platform lives on the heap.
class FakePlatform : public vwgPlatform {
 public:
  int IsReady() override { return 1; }
};
FakePlatform* g_platform = nullptr;
hvqIEventCallBack* g_platform_callback = nullptr;
bool g_platform_fails = false;

// Stands in for the codec's platform factory. It notes the event sink before it may fail, and
// reports failure through both a non-zero status and a null return.
vwgPlatform* MakePlatform(hvq::Result* status, void* options) {
  g_platform_callback = static_cast<VwgPlatformParams*>(options)->eventSink;
  if (g_platform_fails) {
    *status = 0xFFF0FFC0u;
    return nullptr;
  }
  *status = 0;
  g_platform = new FakePlatform;
  return g_platform;
}

TEST_F(ModuleManagerTest, GpuProcessingPlatform) {
  hvq::InstallPlatformFactories(&MakePlatform, nullptr);
  g_platform_fails = true;
  EXPECT_EQ(mm.AcquireGpuProcessing(), nullptr);
  EXPECT_EQ(mm.UseCount(Id::kCodecTrace), 0u);  // the partial load was undone
  g_platform_fails = false;
  // The same call succeeds once the factory does, so the earlier failure must not have been
  // remembered.
  CHvqVwgWrapper* g = mm.AcquireGpuProcessing();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->platform, g_platform);
  EXPECT_EQ(g_platform_callback, g);
  // GPU processing holds a use of the codec trace entry for itself, although this case never
  // acquired that entry directly.
  EXPECT_EQ(mm.UseCount(Id::kCodecTrace), 1u);

  Recorder rec;
  SetEventObserver(0xFFFFFFFFu, &rec);
  hvqEventRecord event{};
  std::snprintf(event.text, sizeof event.text, "[G];E;%d", 5);
  // The length counts the terminator: "[G];E;5" is 7 characters, so 8 is sent.
  event.length = static_cast<int32_t>(std::strlen(event.text) + 1);
  g_platform_callback->OnEvent(kEventTypeText, &event);
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].category, kTraceGpuEvent);
  EXPECT_EQ(rec.events[0].text, "[G];E;5");
  EXPECT_EQ(rec.events[0].level, 8u);  // the length, terminator included
  SetEventObserver(0xFFFFFFFFu, nullptr);

  mm.ReleaseGpuProcessing(g);
  EXPECT_EQ(mm.UseCount(Id::kGpuProcessing), 0u);
  // The codec trace count is checked only after Uninit, so the case leaves open whether the
  // release or Uninit gives that use back.
  mm.Uninit();
  EXPECT_EQ(mm.UseCount(Id::kCodecTrace), 0u);
  hvq::InstallPlatformFactories(nullptr, nullptr);
}

// Not called by the case: its address alone shows that the binding took place.
void* FakeCreate9(uint32_t) { return nullptr; }

TEST_F(ModuleManagerTest, Direct3D9EntryPointsAreOptional) {
  Registers({"d3d9.dll"});
  // Registers one of the two entry points, so the other has to come out null without failing the
  // load.
  plat::module::register_builtin("d3d9.dll", {{"Direct3DCreate9", reinterpret_cast<void*>(&FakeCreate9)}});
  CD3D9Lib* d = mm.AcquireD3D9();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Direct3DCreate9, reinterpret_cast<void*>(&FakeCreate9));
  EXPECT_EQ(d->Direct3DCreate9Ex, nullptr);
  mm.ReleaseD3D9(d);
  EXPECT_EQ(mm.AcquireD3D9(), d);  // kept loaded until Uninit
  mm.ReleaseD3D9(d);
}

TEST_F(ModuleManagerTest, Direct3D11CreatesTheSeamsDevice) {
  // Without the CPU device's registration there is no Direct3D, as on a machine without it.
  EXPECT_EQ(mm.AcquireD3D11(), nullptr);
  EXPECT_EQ(mm.AcquireDxgi(), nullptr);
  // If these modules stayed registered, the two null checks above would fail when the case is
  // repeated in the same process.
  Registers({"d3d11.dll", "dxgi.dll", "d3d9.dll", "dwmapi.dll"});
  plat::gpu::register_cpu_device();
  CD3D11Lib* d = mm.AcquireD3D11();
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->D3D11CreateDevice, nullptr);
  plat::gpu::d3d11_device* device = nullptr;
  plat::gpu::d3d11_device_context* context = nullptr;
  uint32_t level = 0;
  // The null list with count 0 leaves the choice of feature level to the callee, which reports it
  // through level.
  ASSERT_EQ(d->D3D11CreateDevice(nullptr, 1, nullptr, 0, nullptr, 0, 7, &device, &level, &context), 0);
  EXPECT_EQ(level, 0xB000u);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->get_device_removed_reason(), plat::gpu::s_ok);
  // Context and device are given up before the library that created them is released.
  context->release();
  device->release();
  mm.ReleaseD3D11(d);
  CDxgiLib* dxgi = mm.AcquireDxgi();
  ASSERT_NE(dxgi, nullptr);
  EXPECT_NE(dxgi->CreateDXGIFactory, nullptr);
  mm.ReleaseDxgi(dxgi);
}

TEST_F(ModuleManagerTest, SharedServicesAreKeptUntilUninit) {
  ITimeSchedule* s = mm.AcquireTimeSchedule();
  ASSERT_NE(s, nullptr);
  // This brings the use count to zero, yet the next acquire must return the same object.
  mm.ReleaseTimeSchedule(s);
  EXPECT_EQ(mm.AcquireTimeSchedule(), s);
  ITaskWorker* w = mm.AcquireTaskWorker();
  ASSERT_NE(w, nullptr);
  IVideoFrameAllocator* a = mm.AcquireFrameAllocator();
  ASSERT_NE(a, nullptr);
  mm.ReleaseTaskWorker(w);
  mm.ReleaseFrameAllocator(a);
  mm.ReleaseTimeSchedule(s);
  // Read when each service has been released but is still kept by the manager. A lower count after
  // Uninit shows that objects were really destroyed; the exact number is left open.
  int32_t live = GetLiveObjectCount();
  mm.Uninit();
  EXPECT_LT(GetLiveObjectCount(), live);
}

TEST(VppObject, NullOutPointer) {
  // The cast makes both sides unsigned, as the code has its top bit set and would be negative as a
  // signed value.
  EXPECT_EQ(static_cast<uint32_t>(CreateVppObject(nullptr)), 0xFF60FFBFu);
}

}  // namespace
}  // namespace Pelam
