// The hardware-decoder pool, the hardware decode core base and the light parser: the pool's
// probe, selection, lending and teardown rules with a scripted platform table and scripted
// cores that decode with the software core; the decoder object's hardware path through the real
// pool; and the product's table on this machine, where no graphics library loads and every
// decoder decodes in software.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec/avc/decode_core.h"
#include "codec/avc/hw_dec_manager.h"
#include "codec/hw/hw_dec_pool.h"
#include "codec/hw/hw_decode_core.h"
#include "codec/hw/lite_parse.h"
#include "codec/hw/sw_core_parasite.h"
#include "codec/tests/bit_writer.h"
#include "codec/tests/decoder_harness.h"
#include "codec/tests/ffmpeg_compare.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using codec_test::AccessUnit;
using codec_test::CountingPool;
using codec_test::PublicDecoder;
using codec_test::RecordingSink;
using codec_test::Settings;
using ns_avc::hvqCHwDecManager;
using ns_avc::hvqHwDecRequest;
using ns_avc::hvqHwStreamInfo;
using ns_avc::HwDecPool;

constexpr uint32_t kKindNotInit = 0xFFF8, kKindGeneric = 0xFFFF, kKindGuarded = 0xFFC9, kKindNoCore = 0xFF00,
                   kKindStartup = 0xFFF0, kKindSize = 0xFFBD;

// ---- crafted units ---------------------------------------------------------------------------

// Main profile, POC type 2, one reference frame, frame cropping (left, right, top, bottom) when
// any offset is set; full range when asked (a VUI with only the video signal type).
std::vector<uint8_t> Sps(int mb_w, int mb_h, int l = 0, int r = 0, int t = 0, int b = 0, bool full = false) {
  codec_test::BitWriter w;
  w.u(8, 0x67).u(8, 77).u(8, 0).u(8, 40).ue(0);
  w.ue(0).ue(2).ue(1).u(1, 0);
  w.ue(static_cast<uint64_t>(mb_w - 1)).ue(static_cast<uint64_t>(mb_h - 1)).u(1, 1).u(1, 1);
  const bool crop = l || r || t || b;
  w.u(1, crop);
  if (crop) w.ue(l).ue(r).ue(t).ue(b);
  w.u(1, full);
  if (full) {
    w.u(1, 0);                    // aspect_ratio_info_present_flag
    w.u(1, 0);                    // overscan_info_present_flag
    w.u(1, 1).u(3, 5).u(1, 1).u(1, 0);  // video signal type: format, full range, no colour description
    w.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0);  // chroma loc, timing, nal hrd, vcl hrd, pic struct, restriction
  }
  w.trailing();
  return w.bytes();
}

// The codec's own SEI with hint words a and b.
std::vector<uint8_t> OwnSei(uint32_t a, uint32_t b) {
  codec_test::BitWriter w;
  w.u(8, 0x06).u(8, 5).u(8, 20);
  for (char c : {'O', 'R', 'V', 'A'}) w.u(8, static_cast<uint8_t>(c));
  for (int i = 0; i < 4; ++i) w.u(16, i + 1);
  w.u(32, a).u(32, b).trailing();
  return w.bytes();
}

std::vector<ns_avc::hvqNalSlot> Slots(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<ns_avc::hvqNalSlot> s;
  for (const auto& u : units) s.push_back({u.data(), static_cast<int>(u.size())});
  return s;
}

// ---- core base -------------------------------------------------------------------------------

class PlainCore : public ns_avc::hvqCHwDecodeCore {
 public:
  PlainCore() : hvqCHwDecodeCore(2) {}
  hvq::Result DecodeFrame(const void*, const ns_avc::hvqNalSlot*, int, hvqPictureRecord** p, int*) override {
    *p = &output_;
    return 0;
  }
  hvq::Result AllocOutput() override {
    ++allocs;
    return hvqCHwDecodeCore::AllocOutput();
  }
  hvq::Result Reset() override {
    ++resets;
    return 0;
  }
  int allocs = 0, resets = 0;
};

hvqHwStreamInfo Info(int w, int h) {
  hvqHwStreamInfo i;
  i.width = w;
  i.height = h;
  i.new_sequence = 1;
  i.crop_width = w;
  i.crop_height = h;
  i.sar_width = 1;
  i.sar_height = 1;
  i.dar_width = 16;
  i.dar_height = 9;
  i.range = 2;
  return i;
}

TEST(HwDecodeCore, ConfigureKeepsTheBufferForTheSameSize) {
  PlainCore core;
  EXPECT_EQ(core.progress_a(), -1);
  EXPECT_EQ(core.GetClassMask(), 255);
  hvqHwStreamInfo info = Info(1920, 1088);
  info.crop_height = 1080;
  ASSERT_EQ(core.Configure(&info), 0u);
  EXPECT_EQ(core.allocs, 1);
  EXPECT_EQ(core.output_size(), 30 * 17 * 12288);
  EXPECT_EQ(core.output_size(), 6266880);
  ASSERT_NE(core.output_buffer(), nullptr);
  EXPECT_EQ(core.output_picture().regionHeight, 1080);
  EXPECT_EQ(core.output_picture().paramBlockSize, 24);
  const int32_t* ext = static_cast<const int32_t*>(core.output_picture().paramBlock);
  EXPECT_EQ(ext, core.extension());
  EXPECT_EQ(ext[2], 16);
  EXPECT_EQ(ext[4], 2);
  // The same size (other cropping) keeps the buffer; another height makes it again.
  info.crop_height = 1088;
  ASSERT_EQ(core.Configure(&info), 0u);
  EXPECT_EQ(core.allocs, 1);
  EXPECT_EQ(core.output_picture().regionHeight, 1088);
  info = Info(1920, 1072);
  ASSERT_EQ(core.Configure(&info), 0u);
  EXPECT_EQ(core.allocs, 2);
  EXPECT_EQ(core.output_size(), 30 * 17 * 12288);
  info = Info(640, 360);
  ASSERT_EQ(core.Configure(&info), 0u);
  EXPECT_EQ(core.output_size(), 10 * 6 * 12288);
  ASSERT_EQ(core.FreeOutput(), 0u);
  EXPECT_EQ(core.output_size(), 0);
  EXPECT_EQ(hvq::KindOf(core.Configure(nullptr)), 0xFFBFu);
}

TEST(HwDecodeCore, FailuresParametersAndSoftwareCore) {
  PlainCore core;
  EXPECT_EQ(core.IsUsable(), 1);
  EXPECT_EQ(core.AddFailures(1), 1);
  EXPECT_EQ(core.IsUsable(), 1);
  EXPECT_EQ(core.AddFailures(1), 2);
  EXPECT_EQ(core.IsUsable(), 0);
  int progress[2] = {9, 9};
  EXPECT_EQ(core.SetParam(ns_avc::kHwParamProgress, progress), 0u);
  EXPECT_EQ(progress[0], -1);
  EXPECT_EQ(progress[1], 0);
  int one = 1, two = 2;
  EXPECT_EQ(core.SetParam(ns_avc::kHwParamResync, &one), 0u);
  EXPECT_EQ(core.resync(), 1);
  EXPECT_EQ(core.resets, 1);
  EXPECT_EQ(core.SetParam(ns_avc::kHwParamResync, &two), 0u);
  EXPECT_EQ(core.resync(), 0);
  EXPECT_EQ(core.SetParam(0x123, &one), 0u);
  core.SetReadBack(1);
  EXPECT_EQ(core.GetReadBack(), 1);
  EXPECT_EQ(core.software_core(), nullptr);
  ASSERT_EQ(core.Init(), 0u);
  ASSERT_NE(core.software_core(), nullptr);
  EXPECT_EQ(core.Uninit(), 0u);
  EXPECT_EQ(core.software_core(), nullptr);
  hvqPictureRecord* picture = nullptr;
  EXPECT_EQ(core.Decode(nullptr, nullptr, 0, &picture, nullptr), 0u);  // forwarded to DecodeFrame
  EXPECT_EQ(picture, &core.output_picture());
}

// ---- light parser ----------------------------------------------------------------------------

TEST(HwLiteParse, SizesCroppingSeiAndNewSequence) {
  std::unique_ptr<ns_avc::hvqCLiteParse> lite(ns_avc::hvqCLiteParse::Create(0));
  ASSERT_NE(lite, nullptr);
  hvqHwStreamInfo out;
  const std::vector<std::vector<uint8_t>> none;
  EXPECT_EQ(hvq::KindOf(lite->Parse(nullptr, 0, &out)), kKindSize);

  // Cropping 0, 0, 0, 4 at 1920x1088.
  const std::vector<std::vector<uint8_t>> seq = {OwnSei(0x200, 0x7), Sps(120, 68, 0, 0, 0, 4, true)};
  auto s = Slots(seq);
  ASSERT_EQ(lite->Parse(s.data(), static_cast<int>(s.size()), &out), 0u);
  EXPECT_EQ(out.width, 1920);
  EXPECT_EQ(out.height, 1088);
  EXPECT_EQ(out.new_sequence, 1);
  EXPECT_EQ(out.crop_x, 0);
  EXPECT_EQ(out.crop_y, 0);
  EXPECT_EQ(out.crop_width, 1920);
  EXPECT_EQ(out.crop_height, 1080);
  EXPECT_EQ(out.sar_width, 1);
  EXPECT_EQ(out.dar_width, 1920);
  EXPECT_EQ(out.dar_height, 1080);
  EXPECT_EQ(out.range, 2);
  EXPECT_EQ(out.packed_size, 1088 << 16 | 1920);
  EXPECT_EQ(out.sei_value_a, 0x200);
  EXPECT_EQ(out.sei_value_b, 7);

  // An SEI without a sequence parameter set: the previous size, no new sequence, the new values.
  const std::vector<std::vector<uint8_t>> sei = {OwnSei(0x400, 0x9), {0x41, 0x9A}};
  s = Slots(sei);
  ASSERT_EQ(lite->Parse(s.data(), static_cast<int>(s.size()), &out), 0u);
  EXPECT_EQ(out.width, 1920);
  EXPECT_EQ(out.crop_height, 1080);
  EXPECT_EQ(out.new_sequence, 0);
  EXPECT_EQ(out.sei_value_a, 0x400);
  EXPECT_EQ(out.sei_value_b, 9);

  // A set beyond the limits (513 macroblocks wide; 600 x 300 macroblocks) is refused and changes
  // nothing.
  for (const auto& big : {Sps(513, 2), Sps(500, 300)}) {
    const std::vector<std::vector<uint8_t>> units = {big};
    s = Slots(units);
    EXPECT_TRUE(hvq::Failed(lite->Parse(s.data(), 1, &out)));
    EXPECT_EQ(lite->stored().width, 1920);
    EXPECT_EQ(lite->stored().height, 1088);
  }
  // A broken NAL header is returned at once.
  const std::vector<std::vector<uint8_t>> bad = {{0x80, 0x00}};
  s = Slots(bad);
  EXPECT_TRUE(hvq::Failed(lite->Parse(s.data(), 1, &out)));
  // Scanning stops at the first set: a second one in the unit list is not read.
  const std::vector<std::vector<uint8_t>> two = {Sps(40, 23, 0, 0, 0, 4), Sps(80, 45)};
  s = Slots(two);
  ASSERT_EQ(lite->Parse(s.data(), 2, &out), 0u);
  EXPECT_EQ(out.width, 640);
  EXPECT_EQ(out.crop_height, 360);
  EXPECT_EQ(out.range, 1);
}

// ---- the scripted platform table --------------------------------------------------------------

struct Script {
  std::atomic<int> probes{0}, unloads{0}, devices{0}, cores_alive{0}, cores_made{0};
  hvq::Result dxva2 = 0, d3d9 = 0, d3d11 = 0, display = 0, vendor = 0, device = 0;
  int make_fail_at = -1;
  bool throw_in_probe = false;
  int obtained = 32;
  uint64_t adapter = 0x0000000500000007ull;
  void Reset() {
    probes = unloads = devices = cores_alive = cores_made = 0;
    dxva2 = d3d9 = d3d11 = display = vendor = device = 0;
    make_fail_at = -1;
    throw_in_probe = false;
    obtained = 32;
  }
};
Script g_script;

// A hardware core that decodes with its software core and can be told to fail.
class ScriptedCore : public ns_avc::hvqCHwDecodeCore {
 public:
  explicit ScriptedCore(int index) : hvqCHwDecodeCore(index) { ++g_script.cores_alive; }
  ~ScriptedCore() override { --g_script.cores_alive; }
  hvq::Result Configure(const hvqHwStreamInfo* info) override {
    ++configures;
    return hvqCHwDecodeCore::Configure(info);
  }
  hvq::Result EndAccessUnit() override {
    ++ends;
    return 0;
  }
  hvq::Result DecodeFrame(const void*, const ns_avc::hvqNalSlot* units, int count, hvqPictureRecord** picture,
                          int* platform_error) override {
    *picture = nullptr;
    ++decodes;
    if (fail_next.exchange(false)) {
      AddFailures(1);
      progress_a_ = 5;
      progress_b_ = 3;
      return 0x0001FFC4u;  // a device failure (magnitude 60)
    }
    if (decode_params_ != nullptr) sw_core_->SetDecodeSettings(decode_params_);
    const ns_avc::hvqCYuvPicture* out = nullptr;
    hvq::Result r = sw_core_->Decode(units, count, &out);
    progress_a_ = decodes;
    progress_b_ = 1;
    if (platform_error != nullptr) *platform_error = decodes;
    if (hvq::Failed(r)) return r;
    if (out != nullptr) {
      ns_util::PictureToRecord(&output_, *out);
      *picture = &output_;
    }
    return 0;
  }
  std::atomic<bool> fail_next{false};
  std::atomic<int> configures{0}, ends{0}, decodes{0};
};

hvq::Result Load(hvq::Result* r) {
  if (g_script.throw_in_probe) throw std::runtime_error("scripted");
  return *r;
}
const ns_avc::hvqHwDecPlatform kScripted = {
    [] { ++g_script.probes; return Load(&g_script.dxva2); },
    [] { return Load(&g_script.d3d9); },
    [] { return Load(&g_script.d3d11); },
    [] { ++g_script.unloads; },
    [] { return g_script.display; },
    [] { return g_script.vendor; },
    [](int index, hvq::Result* status) -> ns_avc::hvqCHwDecodeCore* {
      if (index == g_script.make_fail_at) {
        *status = 0xFFF0u;
        return nullptr;
      }
      auto* core = new ScriptedCore(index);
      if (hvq::Failed(core->Init())) {
        delete core;
        return nullptr;
      }
      ++g_script.cores_made;
      return core;
    },
    [](ns_avc::hvqCHwDecodeCore*, int requested, int* obtained) {
      ++g_script.devices;
      (void)requested;
      *obtained = g_script.obtained;
      return g_script.device;
    },
    [](ns_avc::hvqCHwDecodeCore*) { return g_script.adapter; },
};

hvqHwDecRequest Req(int w, int h, int new_sequence, int flags = 0x20) {
  hvqHwDecRequest r;
  r.info = Info(w, h);
  r.info.new_sequence = new_sequence;
  r.mode_flags = flags;
  r.adapter_low = 7;
  r.adapter_high = 5;
  return r;
}

void* D(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 * n)); }

struct HwPool : ::testing::Test {
  void SetUp() override {
    os.emplace(plat::os::identity_t{});  // 10.0
    HwDecPool().ResetForTest();
    g_script.Reset();
    hvqCHwDecManager::SetPlatform(&kScripted);
  }
  void TearDown() override {
    HwDecPool().ResetForTest();
    hvqCHwDecManager::SetPlatform(nullptr);
  }
  // Starts the pool and registers decoders 1..n.
  void Started(int n) {
    ASSERT_EQ(HwDecPool().Start(), 0u);
    for (int i = 1; i <= n; ++i) ASSERT_EQ(HwDecPool().Register(D(i)), 0u);
  }
  // The index of the entry whose core was handed out (-1: none).
  int Claim(int decoder, const hvqHwDecRequest& r, hvq::Result* result = nullptr) {
    ns_avc::hvqCHwDecodeCore* core = nullptr;
    const hvq::Result res = HwDecPool().Acquire(D(decoder), &r, &core);
    if (result != nullptr) *result = res;
    return core != nullptr ? core->index() : -1;
  }
  std::optional<plat::os::scoped_identity> os;
};

TEST_F(HwPool, ProbeMakesFourCoresAndTeardownProbesAgain) {
  RecordingSink sink;
  CountingPool pool;
  {
    PublicDecoder a(0, &pool, &sink);
    PublicDecoder b(0, &pool, &sink);
    EXPECT_EQ(g_script.probes, 1);
    EXPECT_EQ(g_script.cores_alive, 4);
    EXPECT_EQ(HwDecPool().ProbeState(), 1);
    EXPECT_EQ(HwDecPool().registered(), 2u);
    EXPECT_TRUE(HwDecPool().IsRegistered(a.wrapper()));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(HwDecPool().entry(i).core->index(), i);
    EXPECT_EQ(HwDecPool().device_state(), 0);  // devices come with the first Acquire
  }
  // The last decoder tore the pool down: cores gone, libraries unloaded, not started.
  EXPECT_EQ(HwDecPool().registered(), 0u);
  EXPECT_EQ(g_script.cores_alive, 0);
  EXPECT_EQ(g_script.unloads, 1);
  EXPECT_FALSE(HwDecPool().started());
  EXPECT_EQ(HwDecPool().ProbeState(), 0);
  {
    PublicDecoder c(0, &pool, &sink);
    EXPECT_EQ(g_script.probes, 2);
    EXPECT_EQ(g_script.cores_alive, 4);
  }
}

TEST_F(HwPool, FailedProbesAndTheirKinds) {
  struct Case {
    const char* what;
    void (*set)();
    uint32_t kind;
    int unloads;
  } cases[] = {
      {"dxva2 missing", [] { g_script.dxva2 = 0x0001FFF8u; }, kKindNotInit, 1},
      {"neither d3d9 nor d3d11", [] { g_script.d3d9 = g_script.d3d11 = 0x0002FFF8u; }, kKindNotInit, 1},
      {"display check", [] { g_script.display = 0x0003FFFEu; }, 0xFFFE, 1},
      {"vendor check", [] { g_script.vendor = 0x0003FFFDu; }, 0xFFFD, 1},
      {"a core cannot be made", [] { g_script.make_fail_at = 2; }, kKindStartup, 1},
      {"an exception", [] { g_script.throw_in_probe = true; }, kKindGuarded, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HwDecPool().ResetForTest();
    g_script.Reset();
    c.set();
    const hvq::Result r = HwDecPool().Start();
    EXPECT_EQ(hvq::KindOf(r), c.kind);
    EXPECT_EQ(HwDecPool().ProbeState(), 2);
    EXPECT_EQ(g_script.unloads, c.unloads);
    EXPECT_EQ(g_script.cores_alive, 0);
    // Nothing is served, and the pool never probes again in this life.
    EXPECT_EQ(hvq::KindOf(HwDecPool().Register(D(1))), kKindNotInit);
    EXPECT_EQ(hvq::KindOf(HwDecPool().Release(D(1))), kKindNotInit);
    EXPECT_EQ(hvq::KindOf(HwDecPool().SetRecycle(D(1), 0)), kKindNotInit);
    EXPECT_EQ(hvq::KindOf(HwDecPool().Unregister(D(1))), kKindNotInit);
    EXPECT_EQ(Claim(1, Req(640, 360, 1)), -1);
    EXPECT_EQ(HwDecPool().Start(), 0u);
    EXPECT_EQ(g_script.probes, 1);
  }
  // An operating system of major version 5 fails before any library.
  HwDecPool().ResetForTest();
  g_script.Reset();
  plat::os::identity_t xp;
  xp.version = {5, 1, 2600};
  os.reset();
  os.emplace(xp);
  EXPECT_EQ(hvq::KindOf(HwDecPool().Start()), kKindGeneric);
  EXPECT_EQ(g_script.probes, 0);
}

TEST_F(HwPool, SelectionAndRequestChecks) {
  struct Case {
    const char* what;
    hvqHwDecRequest request;
    int obtained;  // the device type the cores obtain
    uint32_t kind;
    bool served;
    bool drop_core;
  } cases[] = {
      {"640x360: class 1, eligible", Req(640, 360, 1), 32, 0, true, false},
      {"470x400: class 0, never served", Req(470, 400, 1), 32, 0, false, false},
      {"480x270: the smallest area", Req(480, 270, 1), 32, 0, true, false},
      {"1920x1080 eligible", Req(1920, 1080, 1), 32, 0, true, false},
      {"1920x1088 eligible", Req(1920, 1088, 1), 32, 0, true, false},
      {"2048x1080: area too large", Req(2048, 1080, 1), 32, 0, false, false},
      {"type 32 accepts 16", Req(640, 360, 1, 0x20), 16, 0, true, false},
      {"type 16 with 16", Req(640, 360, 1, 0x10), 16, 0, true, false},
      {"type 16 refuses 32", Req(640, 360, 1, 0x10), 32, kKindNotInit, false, false},
      {"no type", Req(640, 360, 1, 0x01), 32, kKindGeneric, false, false},
      {"another adapter", [] { hvqHwDecRequest r = Req(640, 360, 1); r.adapter_low = 8; return r; }(), 32, 0, false,
       false},
      {"another adapter, read back", [] { hvqHwDecRequest r = Req(640, 360, 1, 0x21); r.adapter_low = 8; return r; }(),
       32, 0, true, false},
      {"another adapter, negative flags",
       [] { hvqHwDecRequest r = Req(640, 360, 1, static_cast<int32_t>(0x80000020u)); r.adapter_low = 8; return r; }(),
       32, 0, true, false},
      {"an entry without core", Req(640, 360, 1), 32, kKindNoCore, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HwDecPool().ResetForTest();
    g_script.Reset();
    g_script.obtained = c.obtained;
    Started(1);
    if (c.drop_core) {
      hvqHwDecRequest warm = Req(640, 360, 1);
      Claim(1, warm);  // devices made
      HwDecPool().DropCoreForTest(3);
    }
    hvq::Result r = 0;
    const int entry = Claim(1, c.request, &r);
    EXPECT_EQ(hvq::KindOf(r), c.kind);
    EXPECT_EQ(entry >= 0, c.served);
    if (c.served) {
      EXPECT_EQ(HwDecPool().entry(entry).owner, D(1));
      EXPECT_EQ(HwDecPool().entry(entry).in_use, 1);
      EXPECT_EQ(HwDecPool().entry(entry).width, c.request.info.width);
    }
  }
  // The device type the pool obtained; devices are made once.
  HwDecPool().ResetForTest();
  g_script.Reset();
  Started(1);
  EXPECT_EQ(Claim(1, Req(640, 360, 1)), 3);  // free entries of another size: the last one
  EXPECT_EQ(HwDecPool().device_type(), 32);
  EXPECT_EQ(HwDecPool().device_state(), 1);
  EXPECT_EQ(Claim(1, Req(640, 360, 1)), 3);  // its own entry before other free ones
  EXPECT_EQ(g_script.devices, 4);
  // A failed device creation deletes the cores and leaves hardware decoding off.
  HwDecPool().ResetForTest();
  g_script.Reset();
  g_script.device = 0x0004FFE0u;
  Started(1);
  hvq::Result r = 0;
  EXPECT_EQ(Claim(1, Req(640, 360, 1), &r), -1);
  EXPECT_EQ(r, 0x0004FFE0u);
  EXPECT_EQ(g_script.cores_alive, 0);
  EXPECT_EQ(HwDecPool().device_state(), 2);
  EXPECT_EQ(hvq::KindOf(HwDecPool().Acquire(D(1), nullptr, nullptr)), 0xFFBFu);
  ns_avc::hvqCHwDecodeCore* core = nullptr;
  const hvqHwDecRequest again = Req(640, 360, 1);
  EXPECT_EQ(hvq::KindOf(HwDecPool().Acquire(D(1), &again, &core)), kKindNotInit);
}

TEST_F(HwPool, AffinityLendingAndMoves) {
  plat::clock::fake_clock clock;
  Started(6);
  // Four decoders take the four entries (free entries of another size: a later entry wins); a
  // fifth finds none while none is lent out.
  EXPECT_EQ(Claim(1, Req(640, 360, 1)), 3);
  EXPECT_EQ(Claim(2, Req(640, 360, 1)), 2);
  EXPECT_EQ(Claim(3, Req(640, 360, 1)), 1);
  EXPECT_EQ(Claim(4, Req(1280, 720, 1)), 0);
  EXPECT_EQ(Claim(5, Req(640, 360, 1)), -1);
  // The same sequence: only the decoder's own entry, and only when it is not in use.
  EXPECT_EQ(Claim(1, Req(640, 360, 0)), -1);
  EXPECT_EQ(HwDecPool().Release(D(1)), 0u);
  EXPECT_EQ(HwDecPool().entry(3).in_use, 0);
  EXPECT_EQ(Claim(1, Req(640, 360, 0)), 3);
  EXPECT_EQ(Claim(5, Req(640, 360, 0)), -1);
  for (int d = 1; d <= 4; ++d) EXPECT_EQ(HwDecPool().Release(D(d)), 0u);

  // Lent entries: 0 (another size) first, 2 and 3 at one time, 1 later.
  EXPECT_EQ(HwDecPool().SetRecycle(D(4), 0), 0u);
  clock.advance_ms(10);
  EXPECT_EQ(HwDecPool().SetRecycle(D(2), 0), 0u);
  EXPECT_EQ(HwDecPool().SetRecycle(D(1), 0), 0u);
  clock.advance_ms(10);
  EXPECT_EQ(HwDecPool().SetRecycle(D(3), 0), 0u);
  EXPECT_LT(HwDecPool().entry(0).release_time, HwDecPool().entry(3).release_time);
  EXPECT_EQ(HwDecPool().entry(2).release_time, HwDecPool().entry(3).release_time);
  EXPECT_LT(HwDecPool().entry(2).release_time, HwDecPool().entry(1).release_time);
  // A lent entry of the same size, the oldest first, a tie to the lower index.
  EXPECT_EQ(Claim(5, Req(640, 360, 1)), 2);
  EXPECT_EQ(HwDecPool().entry(2).recycle, 0);
  EXPECT_EQ(HwDecPool().Release(D(5)), 0u);
  EXPECT_EQ(Claim(6, Req(640, 360, 1)), 3);
  // The owner lost its entry: its same sequence finds nothing.
  EXPECT_EQ(Claim(1, Req(640, 360, 0)), -1);
  // Claiming back: decoder 3 un-recycles; a new 640x360 sequence then takes the other size.
  EXPECT_EQ(HwDecPool().SetRecycle(D(3), 1), 0u);
  EXPECT_EQ(HwDecPool().entry(1).recycle, 0);
  EXPECT_EQ(Claim(1, Req(640, 360, 1)), 0);
  // A lent entry in use is never taken.
  EXPECT_EQ(HwDecPool().SetRecycle(D(6), 0), 0u);  // entry 3, in use
  EXPECT_EQ(HwDecPool().entry(3).recycle, 1);
  EXPECT_EQ(Claim(2, Req(640, 360, 1)), -1);

  // A new sequence moves to a free entry of its size and frees its old one.
  EXPECT_EQ(HwDecPool().Unregister(D(5)), 0u);  // entry 2 free, 640x360
  EXPECT_EQ(HwDecPool().entry(2).owner, nullptr);
  for (int d : {1, 2, 3, 6}) HwDecPool().Release(D(d));
  EXPECT_EQ(Claim(3, Req(640, 360, 1)), 2);
  EXPECT_EQ(HwDecPool().entry(1).owner, nullptr);
  EXPECT_EQ(HwDecPool().entry(2).owner, D(3));
  // Without a free entry of its size the decoder keeps its own before any other free one.
  EXPECT_EQ(HwDecPool().Release(D(3)), 0u);
  EXPECT_EQ(Claim(3, Req(800, 600, 1)), 2);
  EXPECT_EQ(HwDecPool().entry(2).width, 800);
  // An unusable core is not lent.
  HwDecPool().Release(D(3));
  HwDecPool().entry(2).core->AddFailures(2);
  EXPECT_EQ(Claim(3, Req(800, 600, 0)), -1);
  EXPECT_EQ(Claim(3, Req(800, 600, 1)), 1);
  // Unregistering every decoder tears the pool down.
  for (int d = 1; d <= 6; ++d) HwDecPool().Unregister(D(d));
  EXPECT_EQ(g_script.cores_alive, 0);
  EXPECT_FALSE(HwDecPool().started());
}

TEST_F(HwPool, ReportsOncePerPoolLifeAndDump) {
  ns_util::hvqCErrHelp* none = nullptr;
  Started(1);
  HwDecPool().ReportProbe(none);  // no reporter: nothing, and the flag stays unset
  RecordingSink sink;
  CountingPool pool;
  {
    PublicDecoder d(0, &pool, &sink);
    ASSERT_EQ(d.Init(), 0);
    ASSERT_EQ(d.Set(Settings(2, 0, 2)), 0);  // software decoding: the probe text still goes out
    const std::vector<std::vector<uint8_t>> units = {Sps(40, 23)};
    d.DecodeBytes(codec_test::ToAnnexB(units));
    d.DecodeBytes(codec_test::ToAnnexB(units));
    EXPECT_EQ(sink.Count("[hwD-is]=0"), 1);
    EXPECT_EQ(sink.Count("[hwD-ws]"), 0);  // only after a hardware attempt
  }
  HwDecPool().Unregister(D(1));  // teardown: the texts may go out again
  EXPECT_EQ(HwDecPool().Start(), 0u);
  EXPECT_EQ(HwDecPool().Register(D(2)), 0u);  // keeps the pool alive past the decoder
  {
    PublicDecoder d(0, &pool, &sink);
    ASSERT_EQ(d.Init(), 0);
    const std::vector<std::vector<uint8_t>> units = {Sps(40, 23)};
    d.DecodeBytes(codec_test::ToAnnexB(units));
  }
  EXPECT_EQ(sink.Count("[hwD-is]=0"), 2);
  testing::internal::CaptureStdout();
  HwDecPool().DumpPool("pool");
  const std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dump.rfind("pool\n[0] wrapper: ", 0), 0u) << dump;
  EXPECT_NE(dump.find("[3] wrapper: "), std::string::npos);
  EXPECT_NE(dump.find("inuse: 0, recycle: 0, avail: 1\n"), std::string::npos);
}

// ---- the decoder object through the pool ------------------------------------------------------

// 640x360 (class 1), 12 frames, IDR (with its parameter sets) every 6, CAVLC, one slice.
struct Stream {
  std::vector<AccessUnit> aus;
  std::vector<std::vector<uint8_t>> frames;
};
Stream MakeStream(const std::string& name, const std::string& x264_args) {
  Stream st;
  const std::string src = tqn::test::tmp_path("hw_src.yuv");
  const std::string out = tqn::test::tmp_path(name + ".264");
  if (tqn::test::sh(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25 "
                                          "-frames:v 12 -pix_fmt yuv420p -f rawvideo " + src) != 0 ||
      tqn::test::sh(std::string(X264) + " --quiet --keyint 6 --min-keyint 6 --scenecut 0 --bframes 0 --qp 30 " +
                    x264_args + " --input-res 640x360 --fps 25 -o " + out + " " + src + " 2>/dev/null") != 0) {
    ADD_FAILURE() << "encoding failed";
    return st;
  }
  st.aus = codec_test::SplitAccessUnits(tqn::test::read_bytes(out));
  std::vector<uint8_t> yuv;
  EXPECT_TRUE(codec_test::FfmpegFrames(FFMPEG, out, &yuv));
  const size_t frame = 640 * 360 * 3 / 2;
  for (size_t i = 0; i + frame <= yuv.size(); i += frame) st.frames.emplace_back(yuv.begin() + i, yuv.begin() + i + frame);
  return st;
}
const Stream& TestStream() {
  static const Stream s = MakeStream("hw", "--profile baseline --ref 1");
  return s;
}
// Two slices per picture, CABAC, two reference frames.
const Stream& SlicedStream() {
  static const Stream s = MakeStream("hw_slices", "--profile main --slices 2 --ref 2");
  return s;
}

constexpr uint16_t kHardware = 1;
constexpr int kD3d11ReadBack = 0x21;

TEST_F(HwPool, DecoderStepsThroughTheRealPool) {
  const Stream& s = TestStream();
  ASSERT_EQ(s.aus.size(), 12u);
  ASSERT_EQ(s.frames.size(), 12u);
  RecordingSink sink;
  CountingPool pool;
  PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 2, 0, kHardware, kD3d11ReadBack)), 0);
  int adapter[2] = {7, 5};
  ASSERT_EQ(d.get()->SetParam(19, adapter), 0);
  ScriptedCore* core = nullptr;
  int slot = -1;
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(d.DecodeBytes(codec_test::ToAnnexB(s.aus[i].nals)), 0);
    EXPECT_TRUE(d.TakeFrame() == s.frames[i]);
    EXPECT_TRUE(d.wrapper()->hw_active());
    if (i == 0) {
      for (int e = 0; e < 4; ++e) {
        if (HwDecPool().entry(e).owner == d.wrapper()) slot = e;
      }
      ASSERT_GE(slot, 0);
      core = static_cast<ScriptedCore*>(HwDecPool().entry(slot).core);
    }
    EXPECT_EQ(HwDecPool().entry(slot).in_use, 1);  // lent until the caller is done with the picture
    EXPECT_EQ(d.get()->Configure(12, nullptr, nullptr), 0);
    EXPECT_EQ(HwDecPool().entry(slot).in_use, 0);
  }
  EXPECT_EQ(core->configures, 1);  // only on the new sequence
  EXPECT_EQ(core->decodes, 6);
  EXPECT_EQ(core->ends, 6);
  EXPECT_EQ(core->GetReadBack(), 1);
  EXPECT_EQ(core->stream_info().width, 640);
  EXPECT_EQ(core->stream_info().crop_height, 360);
  EXPECT_EQ(sink.Count("[hwD-is]=0"), 1);
  EXPECT_EQ(sink.Count("[hwD-ws]=32,0"), 1);
  // A device failure on the next sequence: "[hwD]" with the two progress values and the coded
  // size, the unit ends,
  // the core goes back, the software core waits for the next IDR picture.
  core->fail_next = true;
  const int32_t r = d.DecodeBytes(codec_test::ToAnnexB(s.aus[6].nals));
  EXPECT_LT(r, 0);
  EXPECT_EQ(sink.Count("[hwD]="), 1);
  EXPECT_NE(sink.texts.back().find(",5,3,640x368"), std::string::npos) << sink.texts.back();
  EXPECT_EQ(core->ends, 8);  // after the decode, and again on the failure
  EXPECT_EQ(HwDecPool().entry(slot).in_use, 0);
  EXPECT_EQ(core->failures(), 1);
  EXPECT_EQ(core->IsUsable(), 1);
  // Hardware decoding off: the rest decodes in software once an IDR picture comes.
  ASSERT_EQ(d.Set(Settings(2, 0, 2)), 0);
  for (size_t i = 7; i < 12; ++i) d.DecodeBytes(codec_test::ToAnnexB(s.aus[i].nals)), d.TakeFrame();
  EXPECT_EQ(core->decodes, 7);
  EXPECT_EQ(sink.Count("[hwD-is]"), 1);
}

TEST_F(HwPool, ThreadsCreateDecodeLendAndDestroy) {
  const Stream& s = TestStream();
  ASSERT_EQ(s.aus.size(), 12u);
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<PublicDecoder>> kept(kThreads);
  std::vector<CountingPool> pools(kThreads);
  std::vector<RecordingSink> sinks(kThreads);
  std::atomic<int> hardware_frames{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        auto d = std::make_unique<PublicDecoder>(0, &pools[t], &sinks[t]);
        if (d->Init() != 0 || d->Set(Settings(2, 0, 2, 0, kHardware, kD3d11ReadBack)) != 0) {
          ADD_FAILURE() << "init";
          return;
        }
        for (size_t i = 0; i < 4; ++i) {
          if (d->DecodeBytes(codec_test::ToAnnexB(s.aus[i].nals)) == 0 && d->wrapper()->hw_active()) ++hardware_frames;
          d->TakeFrame();
          d->get()->Configure(12, nullptr, nullptr);
          int lend = (round + t + static_cast<int>(i)) % 2;
          d->get()->SetParam(8, &lend);
        }
        if (round == 2) kept[t] = std::move(d);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_GT(hardware_frames.load(), 0);
  EXPECT_EQ(HwDecPool().registered(), static_cast<size_t>(kThreads));
  for (const auto& d : kept) EXPECT_TRUE(HwDecPool().IsRegistered(d->wrapper()));
  kept.clear();
  EXPECT_EQ(HwDecPool().registered(), 0u);
  EXPECT_EQ(g_script.cores_alive, 0);
}

// ---- the parse-only software core -------------------------------------------------------------

class RecordingViewer : public ns_avc::hvqIInfoViewer {
 public:
  hvq::Result Notify(int event, int zero, int index) override {
    EXPECT_EQ(zero, 0);
    events.push_back(event == ns_avc::kInfoSlice ? 10 + index : event);
    if (event == fail_event && --fail_countdown == 0) return 0x0001FFC4u;
    return 0;
  }
  std::vector<int> events;  // 0, 1, 10 + slice index, 3
  int fail_event = -1;
  int fail_countdown = 0;
};

TEST(HwSwCoreParasite, ParseOnlyNotifiesPerPictureAndSlice) {
  const Stream& s = SlicedStream();
  ASSERT_EQ(s.aus.size(), 12u);
  std::unique_ptr<ns_avc::hvqCSwCoreParasite> core(ns_avc::hvqCSwCoreParasite::Create(16, 0));
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->type(), 16);
  RecordingViewer viewer;
  core->SetInfoViewer(&viewer);
  ASSERT_EQ(core->Param(ns_avc::kParamParseOnly, 1, nullptr), 0u);
  EXPECT_TRUE(core->parse_only());
  const std::vector<int> per_picture = {0, 1, 10, 11, 3};
  // The average QP of each picture: the slices' QPs here, the macroblocks' in full decoding
  // (x264 at a fixed QP keeps every macroblock at its slice's QP).
  std::unique_ptr<ns_avc::hvqCSwCoreParasite> full(ns_avc::hvqCSwCoreParasite::Create(16, 0));
  ASSERT_NE(full, nullptr);
  for (size_t i = 0; i < s.aus.size(); ++i) {
    SCOPED_TRACE(i);
    viewer.events.clear();
    ASSERT_EQ(codec_test::DecodeAu(core.get(), s.aus[i]), 0u);
    EXPECT_EQ(viewer.events, per_picture);
    EXPECT_EQ(core->mbs_to_decode(), 0);
    ASSERT_EQ(codec_test::DecodeAu(full.get(), s.aus[i]), 0u);
    ns_avc::hvqPictureInfo parsed, decoded;
    ASSERT_EQ(core->Param(ns_avc::kParamPictureInfo, 0, &parsed), 0u);
    ASSERT_EQ(full->Param(ns_avc::kParamPictureInfo, 0, &decoded), 0u);
    EXPECT_EQ(parsed.average_qp, decoded.average_qp);
    EXPECT_GT(parsed.average_qp, 20);
    core->ReleasePicture();
    full->ReleasePicture();
  }
  // A failed answer aborts the picture with it; the next IDR picture goes on.
  viewer.fail_event = ns_avc::kInfoSlice;
  viewer.fail_countdown = 2;  // the second slice of the next picture
  viewer.events.clear();
  EXPECT_EQ(codec_test::DecodeAu(core.get(), s.aus[0]), 0x0001FFC4u);
  EXPECT_EQ(viewer.events, (std::vector<int>{0, 1, 10, 11}));
  EXPECT_EQ(core->mbs_to_decode(), 0);
  viewer.events.clear();
  ASSERT_EQ(codec_test::DecodeAu(core.get(), s.aus[0]), 0u);
  EXPECT_EQ(viewer.events, per_picture);
}

TEST(HwSwCoreParasite, FullDecodingWithAViewerStillDecodes) {
  const Stream& s = SlicedStream();
  ASSERT_EQ(s.frames.size(), 12u);
  std::unique_ptr<ns_avc::hvqCSwCoreParasite> core(ns_avc::hvqCSwCoreParasite::Create(16, 0));
  ASSERT_NE(core, nullptr);
  RecordingViewer viewer;
  core->SetInfoViewer(&viewer);
  for (size_t i = 0; i < s.aus.size(); ++i) {
    SCOPED_TRACE(i);
    viewer.events.clear();
    ASSERT_EQ(codec_test::DecodeAu(core.get(), s.aus[i]), 0u);
    EXPECT_TRUE(codec_test::OutputFrame(*core) == s.frames[i]);
    EXPECT_EQ(viewer.events, (std::vector<int>{0, 1, 10, 11, 3}));
    core->ReleasePicture();
  }
}

// ---- the product's table on this machine --------------------------------------------------------

std::atomic<int> g_default_probes{0};
hvq::Result CountingDxva2() {
  ++g_default_probes;
  return ns_avc::DefaultHwDecPlatform().load_dxva2();
}

TEST(HwPoolOnThisMachine, ProbesOnceFailsAndDecodesInSoftware) {
  HwDecPool().ResetForTest();
  ns_avc::hvqHwDecPlatform counting = ns_avc::DefaultHwDecPlatform();
  counting.load_dxva2 = CountingDxva2;
  hvqCHwDecManager::SetPlatform(&counting);
  // The process's pool keeps the table its probe took: it lets go of it before the table goes,
  // however the case ends (a later case's reset would call into it).
  struct ForgetTheTable {
    ~ForgetTheTable() {
      HwDecPool().ResetForTest();
      hvqCHwDecManager::SetPlatform(nullptr);
    }
  } forget;
  const Stream& s = TestStream();
  ASSERT_EQ(s.aus.size(), 12u);
  auto run = [&](RecordingSink* sink) {
    CountingPool pool;
    std::vector<std::vector<uint8_t>> frames;
    PublicDecoder d(0, &pool, sink);
    EXPECT_EQ(d.Init(), 0);
    EXPECT_EQ(d.Set(Settings(2, 0, 2, 0, kHardware, kD3d11ReadBack)), 0);
    for (const AccessUnit& au : s.aus) {
      EXPECT_EQ(d.DecodeBytes(codec_test::ToAnnexB(au.nals)), 0);
      frames.push_back(d.TakeFrame());
    }
    return frames;
  };
  RecordingSink sink;
  const auto frames = run(&sink);
  EXPECT_EQ(g_default_probes, 1);
  EXPECT_EQ(HwDecPool().ProbeState(), 2);
  EXPECT_EQ(hvq::KindOf(HwDecPool().Register(D(1))), kKindNotInit);
  ASSERT_EQ(sink.Count("[hwD-is]="), 1);
  std::string text;
  for (const auto& t : sink.texts) {
    if (t.rfind("[hwD-is]=", 0) == 0) text = t;
  }
  int code = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "[hwD-is]=%d", &code), 1);
  EXPECT_EQ(hvq::KindOf(static_cast<hvq::Result>(code)), kKindNotInit);
  EXPECT_EQ(sink.Count("[hwD-ws]"), 0);
  EXPECT_TRUE(frames == s.frames);
  // Later decoders do not probe, and say nothing more.
  RecordingSink later;
  EXPECT_TRUE(run(&later) == s.frames);
  EXPECT_EQ(g_default_probes, 1);
  EXPECT_EQ(later.Count("[hwD-"), 0);
  // The same output as with the manager that never has hardware.
  ns_avc::InstallHwDecManager(&ns_avc::UnavailableHwDecManager());
  RecordingSink plain;
  EXPECT_TRUE(run(&plain) == frames);
  ns_avc::InstallHwDecManager(nullptr);
  // The pool keeps the table it probed with: forget it while the table still lives.
  HwDecPool().ResetForTest();
  hvqCHwDecManager::SetPlatform(nullptr);
}

}  // namespace
