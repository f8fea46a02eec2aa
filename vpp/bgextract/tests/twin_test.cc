// The extraction's OpenCL twin through the simulated GPU driver on the system's CPU runtime: the
// quality of generated 1280 x 720 clips composed through the twin beside the CPU path, the
// items each pass hands over, the background's uploads, every fallback (frames compared with an
// object that never had the twin, destinations prefilled with a sentinel) and the release.
// The wrappers are made through the wrapper factory: a hooked wrapper forwards every call to
// the layer's own wrapper, records the parameter items and, when a test scripts it, answers
// codes or no buffer in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "platform/clock/clock.h"
#include "tools/testing/proc.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/tests/bg_test_objects.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/tests/vpp_scenes.h"
#include "vpp/vwg/tests/vwg_fixture.h"

namespace ns_vpp {
namespace {

using ns_vwg::vwgBsParams;
using ns_vwg::vwgParamItem;
using ns_vwg::vwgPicture;
using ns_vwg::vwgPlaneDesc;
using ns_vwg::vwgRvParams;
using vpp_test::Backdrop;
using vpp_test::Pic;
using vpp_test::SceneSpec;

// Mode B from a grey key colour; mode A from the screen's colour.
constexpr uint32_t kModeBFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25);
constexpr uint32_t kModeAFlags = kModeBFlags | (1u << 24);
constexpr uint8_t kSentinel = 0x5a;

// ---- the hooked wrapper ----

// One parameter item as the wrapper saw it (the record behind its pointer copied).
struct SeenItem {
  int type = 0;
  int noTransfer = 0;
  int mode = -1;
  void* host = nullptr;
  vwgPicture pic{};
  vwgBsParams bs{};
  vwgRvParams rv{};
  vwgPlaneDesc planes[2] = {};
};
struct SeenParams {
  int method = 0;
  std::vector<SeenItem> items;     // method 0
  vwgPicture source{}, target{};  // method 1
  int targetNoTransfer = -1, rotation = -1;
};

// What a test scripts; zero answers forward to the layer.
struct Script {
  int32_t make_code = 0;        // the factory makes nothing and answers this
  int init_code[2] = {0, 0};    // InitMethod (0) and (1)
  int run0_code = 0;            // RunMethod (0) answers this at its call number run0_at
  int run0_at = -1;
  bool no_flags = false;        // no buffer for the block flags' host pointer
  bool no_matte = false;        // no buffer for the matte's host pointer
  bool no_work = false;         // no mapped planes for the working picture
};

struct Hooks {
  Script script;
  int made = 0;
  int run0_calls = 0;
  std::vector<std::string> events;  // "init 0", "run 1", "remove 0", "delete", ...
  std::vector<SeenParams> params;
  void Clear() {
    script = Script{};
    made = run0_calls = 0;
    events.clear();
    params.clear();
  }
  int Count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
};
Hooks g_hooks;

class HookedWrapper : public vwgInterface {
 public:
  explicit HookedWrapper(vwgInterface* real) : real_(real) {}
  ~HookedWrapper() override {
    g_hooks.events.push_back("delete");
    hvqRelease(real_);
  }
  int InitMethod(int method) override {
    g_hooks.events.push_back("init " + std::to_string(method));
    const int code = method == 0 || method == 1 ? g_hooks.script.init_code[method] : 0;
    return code != 0 ? code : real_->InitMethod(method);
  }
  int RunMethod(int method) override {
    g_hooks.events.push_back("run " + std::to_string(method));
    if (method == 0 && g_hooks.run0_calls++ == g_hooks.script.run0_at) return g_hooks.script.run0_code;
    return real_->RunMethod(method);
  }
  int RemoveMethod(int method) override {
    g_hooks.events.push_back("remove " + std::to_string(method));
    return real_->RemoveMethod(method);
  }
  int SetMethodParam(int method, void* params, int count) override {
    SeenParams seen;
    seen.method = method;
    if (method == 1) {
      const auto* p = static_cast<const ns_vwg::vwgCscParam*>(params);
      seen.source = *p->source;
      seen.target = *p->target;
      seen.targetNoTransfer = p->targetNoTransfer;
      seen.rotation = *p->rotation;
    } else {
      const auto* items = static_cast<const vwgParamItem*>(params);
      int mode = -1;
      for (int i = 0; i < count; ++i) {
        SeenItem s;
        s.type = items[i].type;
        s.noTransfer = items[i].noTransfer;
        switch (s.type) {
          case 0: mode = s.mode = *static_cast<int*>(items[i].value); break;
          case 1: s.host = *static_cast<void**>(items[i].value); break;
          case 2: case 3: s.pic = *static_cast<vwgPicture*>(items[i].value); break;
          case 4:
            if (mode == 3) s.rv = *static_cast<vwgRvParams*>(items[i].value);
            else s.bs = *static_cast<vwgBsParams*>(items[i].value);
            break;
          case 5:
            std::memcpy(s.planes, items[i].value, sizeof s.planes);
            matte_ = s.planes[0].host;
            flags_ = s.planes[1].host;
            break;
          case 6: s.planes[0] = *static_cast<vwgPlaneDesc*>(items[i].value); break;
          default: break;
        }
        seen.items.push_back(s);
      }
    }
    g_hooks.params.push_back(seen);
    return real_->SetMethodParam(method, params, count);
  }
  int QueryMethod(int method, void* query, int a, int type, int b) override {
    auto* q = static_cast<ns_vwg::vwgQuery*>(query);
    const Script& s = g_hooks.script;
    if (type == 1 && q != nullptr && q->buffer != nullptr &&
        ((s.no_flags && q->buffer->host == flags_) || (s.no_matte && q->buffer->host == matte_))) {
      q->buffer->mapped = nullptr;
      return 0;
    }
    if (type == 2 && s.no_work && q != nullptr && q->buffer != nullptr) {
      for (auto& p : q->buffer->planes) p = nullptr;
      return 0;
    }
    return real_->QueryMethod(method, query, a, type, b);
  }

 private:
  vwgInterface* real_;
  void* matte_ = nullptr;
  void* flags_ = nullptr;
};

vwgInterface* HookedFactory(vwgPlatform* platform, hvq::Result* status) {
  ++g_hooks.made;
  if (g_hooks.script.make_code != 0) {
    *status = static_cast<hvq::Result>(g_hooks.script.make_code);
    return nullptr;
  }
  vwgInterface* real = ns_vwg::CreateWrapper(platform, status);
  if (real == nullptr) return nullptr;
  return new HookedWrapper(real);
}

class UnreadyPlatform : public vwgPlatform {
 public:
  int IsReady() override { return 0; }
};

// ---- clips and objects ----

SceneSpec Clip(Backdrop b, int frames, int w, int h) {
  SceneSpec s;
  s.backdrop = b;
  s.noise_sigma = 3.0;
  s.moving = true;
  s.frames = frames;
  s.width = w;
  s.height = h;
  return s;
}

// An object of one worker started from the clip's key colour with replacement picture `kind`
// (0 black, 1 white); `platform` is given as type 255 when set.
std::unique_ptr<hvqCBackgroundExtraction> Started(const vpp_test::SceneGenerator& gen, const SceneSpec& spec,
                                                  bool mode_a, int kind, vwgPlatform* platform) {
  auto e = bg_test::MakeObject(1);
  hvqBgKeyColor kc{};
  kc.uFlags = mode_a ? kModeAFlags : kModeBFlags;
  gen.KeyColour(kc.u8Rgb);
  EXPECT_EQ(e->SetParam(1, &kc), 0);
  auto repl = vpp_test::SceneReplacement(kind, spec.width, spec.height);
  EXPECT_EQ(e->SetParam(0, &repl->rec), 0);
  if (platform != nullptr) {
    int32_t on = 1;
    EXPECT_EQ(e->SetParam(254, &on), 0);
    EXPECT_EQ(e->SetParam(255, platform), 0);
  }
  return e;
}

std::unique_ptr<Pic> Target(int w, int h) {
  auto p = std::make_unique<Pic>(I420, (w + 15) & ~15, (h + 15) & ~15);
  p->FillAll(kSentinel);
  return p;
}

// True when every 16 x 16 luma block of the w x h area was written (no block left all sentinel).
bool WholeFrameWritten(const Pic& out, int w, int h) {
  for (int by = 0; by + 16 <= h; by += 16) {
    for (int bx = 0; bx + 16 <= w; bx += 16) {
      bool all = true;
      for (int y = 0; y < 16 && all; ++y) {
        const uint8_t* row = out.row(0, by + y) + bx;
        all = std::all_of(row, row + 16, [](uint8_t v) { return v == kSentinel; });
      }
      if (all) return false;
    }
  }
  return true;
}

bool Untouched(const Pic& out) {
  const auto all = out.PackedAll();
  return std::all_of(all.begin(), all.end(), [](uint8_t v) { return v == kSentinel; });
}

class BgTwinTest : public vwg_test::OpenClTest {
 protected:
  // The passes are timed on the test clock: the runtime's first run of a kernel compiles it,
  // which takes what it takes.
  void SetUp() override {
    clock = std::make_unique<plat::clock::fake_clock>();
    persona = vwg_test::UsePersona();
    ASSERT_NE(persona, nullptr);
    made = vwg_test::MakePlatform(&sink);
    ASSERT_NE(made.platform, nullptr);
    ASSERT_EQ(made.worker, 0u);
    ASSERT_EQ(made.platform->IsReady(), 1);
    g_hooks.Clear();
    hvq::InstallPlatformFactories(&ns_vwg::CreatePlatform, &HookedFactory);
  }
  void TearDown() override {
    hvq::InstallPlatformFactories(&ns_vwg::CreatePlatform, &ns_vwg::CreateWrapper);
    if (made.platform != nullptr) hvqRelease(made.platform);
    g_hooks.Clear();
    vwg_test::OpenClTest::TearDown();
    clock.reset();
  }

  // Runs `frames` frames of the clip through the twin object and a CPU-only one; the first
  // `expect` results of the twin object are checked in order (the rest must be 0), and every
  // frame from `equal_from` on must be the CPU object's. The CPU object starts at frame
  // `cpu_from`.
  void Compare(const SceneSpec& spec, bool mode_a, vwgPlatform* platform, const std::vector<uint32_t>& expect,
               int equal_from, int cpu_from = 0) {
    vpp_test::SceneGenerator gen(spec);
    auto twin = Started(gen, spec, mode_a, 0, platform);
    auto cpu = Started(gen, spec, mode_a, 0, nullptr);
    vpp_test::SceneFrame f;
    for (int i = 0; i < spec.frames; ++i) {
      SCOPED_TRACE(::testing::Message() << "frame " << i);
      gen.Render(i, &f);
      auto src = vpp_test::ScenePicture(f, I420);
      auto a = Target(spec.width, spec.height), b = Target(spec.width, spec.height);
      const uint32_t want = i < static_cast<int>(expect.size()) ? expect[static_cast<size_t>(i)] : 0u;
      ASSERT_EQ(static_cast<uint32_t>(twin->Process(&src->rec, &a->rec)), want);
      if (want != 0) {
        EXPECT_TRUE(Untouched(*a));
      }
      if (i < cpu_from) continue;
      ASSERT_EQ(cpu->Process(&src->rec, &b->rec), 0);
      if (i >= equal_from) {
        ASSERT_TRUE(a->PackedAll() == b->PackedAll());
      }
    }
  }

  std::unique_ptr<plat::clock::fake_clock> clock;
  vwgPersona* persona = nullptr;
  vwg_test::EventSink sink;
  vwg_test::Made made;
};

// ---- quality ----

struct Figures {
  std::vector<double> iou, err;
};

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

TEST_F(BgTwinTest, ClipsThroughTheTwinBesideTheCpuPath) {
  struct Case {
    const char* name;
    Backdrop backdrop;
    bool mode_a;
  };
  const Case cases[] = {{"green screen", Backdrop::kGreenScreen, true}, {"plain grey", Backdrop::kGrey, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SceneSpec spec = Clip(c.backdrop, 10, 1280, 720);
    const int w = spec.width, h = spec.height;
    vpp_test::SceneGenerator gen(spec);
    // Over black and over white, through the twin and on the CPU.
    std::unique_ptr<hvqCBackgroundExtraction> twin[2], cpu[2];
    for (int k = 0; k < 2; ++k) {
      twin[k] = Started(gen, spec, c.mode_a, k, made.platform);
      cpu[k] = Started(gen, spec, c.mode_a, k, nullptr);
    }
    g_hooks.events.clear();
    Figures ft, fc;
    vpp_test::SceneFrame f;
    for (int i = 0; i < spec.frames; ++i) {
      gen.Render(i, &f);
      auto src = vpp_test::ScenePicture(f, I420);
      Pic ot[2] = {Pic(I420, w, h), Pic(I420, w, h)}, oc[2] = {Pic(I420, w, h), Pic(I420, w, h)};
      for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(twin[k]->Process(&src->rec, &ot[k].rec), 0) << sink.Find("[G];E;");
        ASSERT_EQ(cpu[k]->Process(&src->rec, &oc[k].rec), 0);
      }
      if (i <= 2) continue;
      const auto at = vpp_test::RecoverAlpha(ot[0], ot[1], w, h);
      const auto ac = vpp_test::RecoverAlpha(oc[0], oc[1], w, h);
      ft.iou.push_back(vpp_test::MaskIoU(at, f.mask));
      ft.err.push_back(vpp_test::MeanAlphaError(at, f.alpha));
      fc.iou.push_back(vpp_test::MaskIoU(ac, f.mask));
      fc.err.push_back(vpp_test::MeanAlphaError(ac, f.alpha));
    }
    for (int k = 0; k < 2; ++k) EXPECT_EQ(twin[k]->use_vwg(), 1);
    // Every frame of both twin objects: conversion, classification and composition.
    EXPECT_EQ(g_hooks.Count("run 1"), 2 * spec.frames);
    EXPECT_EQ(g_hooks.Count("run 0"), 4 * spec.frames);
    std::printf("[twin] %-12s %dx%d mode %c: twin IoU mean %.4f worst %.4f, |alpha error| mean %.2f; "
                "CPU IoU mean %.4f worst %.4f, |alpha error| mean %.2f\n",
                c.name, w, h, c.mode_a ? 'A' : 'B', Mean(ft.iou), *std::min_element(ft.iou.begin(), ft.iou.end()),
                Mean(ft.err), Mean(fc.iou), *std::min_element(fc.iou.begin(), fc.iou.end()), Mean(fc.err));
    for (size_t i = 0; i < ft.iou.size(); ++i) EXPECT_GE(ft.iou[i], 0.8) << "frame " << i + 3;
  }
}

// ---- the items of each pass ----

const SeenItem* ItemOf(const SeenParams& p, int type) {
  for (const SeenItem& s : p.items) {
    if (s.type == type) return &s;
  }
  return nullptr;
}

std::vector<int> TypesOf(const SeenParams& p) {
  std::vector<int> t;
  for (const SeenItem& s : p.items) t.push_back(s.type);
  return t;
}

TEST_F(BgTwinTest, EachPassHandsOverItsItems) {
  for (bool mode_a : {true, false}) {
    SCOPED_TRACE(mode_a ? "mode A" : "mode B");
    const SceneSpec spec = Clip(mode_a ? Backdrop::kGreenScreen : Backdrop::kGrey, 2, 1280, 714);
    vpp_test::SceneGenerator gen(spec);
    auto e = Started(gen, spec, mode_a, 0, made.platform);
    g_hooks.params.clear();
    vpp_test::SceneFrame f;
    gen.Render(0, &f);
    auto src = vpp_test::ScenePicture(f, I420);
    src->SetRegion(0, 0, 1280, 714);
    auto out = Target(1280, 714);
    ASSERT_EQ(e->Process(&src->rec, &out->rec), 0) << sink.Find("[G];E;");
    ASSERT_EQ(g_hooks.params.size(), 3u);
    const int W = e->width16(), H = e->height16();
    ASSERT_EQ(W, 1280);
    ASSERT_EQ(H, 720);
    // The conversion: the source's area into the working picture, left on the device.
    const SeenParams& cvt = g_hooks.params[0];
    EXPECT_EQ(cvt.method, 1);
    EXPECT_EQ(cvt.source.planes[0], src->rec.plane[0]);
    EXPECT_EQ(cvt.source.format, 1280);
    EXPECT_EQ(cvt.source.sizeInfo[2], 1280);
    EXPECT_EQ(cvt.source.sizeInfo[3], 714);
    EXPECT_EQ(cvt.target.planes[0], e->scaled_picture().plane[0]);
    EXPECT_EQ(cvt.target.format, 13);
    EXPECT_EQ(cvt.target.width, 1280);
    EXPECT_EQ(cvt.target.height, 714);
    EXPECT_EQ(cvt.target.strides[2], W);
    EXPECT_EQ(cvt.target.planeSizes[1], W * H);
    EXPECT_EQ(cvt.targetNoTransfer, 1);
    EXPECT_EQ(cvt.rotation, 0);
    // Classification.
    const SeenParams& key = g_hooks.params[1];
    EXPECT_EQ(key.method, 0);
    EXPECT_EQ(TypesOf(key), mode_a ? std::vector<int>({0, 1, 2, 3, 4, 5, 6}) : std::vector<int>({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ItemOf(key, 0)->mode, mode_a ? 1 : 0);
    EXPECT_EQ(ItemOf(key, 1)->host, e->scaled_picture().plane[0]);
    EXPECT_EQ(ItemOf(key, 1)->noTransfer, 1);
    const vwgPicture& d = ItemOf(key, 2)->pic;
    EXPECT_EQ(d.planes[0], out->rec.plane[0]);
    EXPECT_EQ(d.planes[2], out->rec.plane[2]);
    EXPECT_EQ(d.format, 1280);
    EXPECT_EQ(d.width, 1280);
    EXPECT_EQ(d.height, 714);
    EXPECT_EQ(d.strides[1], out->rec.stride[1]);
    const SeenItem& bg = *ItemOf(key, 3);
    EXPECT_EQ(bg.pic.planes[0], e->background_rgb().plane[0]);
    EXPECT_EQ(bg.pic.format, 13);
    EXPECT_EQ(bg.noTransfer, 0);  // uploaded with the first frame
    const vwgBsParams& bs = ItemOf(key, 4)->bs;
    EXPECT_EQ(bs.p[4], bs.p[0] - 24);
    EXPECT_EQ(bs.p[5], bs.p[1] + 24);
    EXPECT_GE(bs.p[3], bs.p[2] + 8);
    EXPECT_LE(bs.p[3], bs.p[2] + 12);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bs.p[6 + k], e->pure_bg_rgb()[k]);
    EXPECT_EQ(bs.p[9], e->key_max_channel());
    EXPECT_GE(bs.p[10], 0);
    EXPECT_LE(bs.p[10], 255);
    const vwgPlaneDesc* planes = ItemOf(key, 5)->planes;
    EXPECT_EQ(planes[0].host, e->mask() - 4 * e->mask_stride() - 16);
    EXPECT_EQ(planes[0].kind, 2);
    EXPECT_EQ(planes[0].stride, W + 32);
    EXPECT_EQ(planes[0].width, W + 32);
    EXPECT_EQ(planes[0].height, H + 8);
    EXPECT_EQ(planes[1].kind, 1);
    EXPECT_EQ(planes[1].width, e->block_cols() * e->block_rows());
    if (mode_a) {
      ASSERT_NE(ItemOf(key, 6), nullptr);
      EXPECT_EQ(ItemOf(key, 6)->planes[0].width, 361 * 181 * 4);
    }
    // Composition: mode 3 with the key block while spill correction is on, else mode 2.
    const SeenParams& comp = g_hooks.params[2];
    const SeenItem* m = ItemOf(comp, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mode, e->spill_fix() ? 3 : 2);
    if (e->spill_fix()) {
      ASSERT_NE(ItemOf(comp, 4), nullptr);
      EXPECT_EQ(ItemOf(comp, 4)->rv.f4, 81);
    }
    EXPECT_EQ(ItemOf(comp, 3)->noTransfer, 1);
    // The block flags gave the frame's background blocks.
    int bg_blocks = 0;
    for (int i = 0; i < e->block_cols() * e->block_rows(); ++i) bg_blocks += e->blocks()[i].iWasBg;
    EXPECT_EQ(bg_blocks, e->bg_blocks_last());
    EXPECT_GT(bg_blocks, 0);
    EXPECT_EQ(e->vwg_has_bg(), 1);
  }
}

TEST_F(BgTwinTest, BackgroundIsUploadedOnceUntilItChanges) {
  const SceneSpec spec = Clip(Backdrop::kGrey, 8, 1280, 720);
  vpp_test::SceneGenerator gen(spec);
  auto e = Started(gen, spec, false, 0, made.platform);
  vpp_test::SceneFrame f;
  // Per frame: what is done before it, and whether its classification uploads the background.
  struct Step {
    const char* what;
    int change;  // 0 none, 1 new replacement picture, 2 new rotation, 3 same rotation, 4 new size
    int uploads;
  };
  const Step steps[] = {{"first frame", 0, 1}, {"second", 0, 0}, {"type 0", 1, 1}, {"after it", 0, 0},
                        {"new rotation", 2, 1}, {"same rotation", 3, 0}, {"new size", 4, 1}, {"after it", 0, 0}};
  int w = 1280, h = 720;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(steps[i].what);
    if (steps[i].change == 1) {
      auto repl = vpp_test::SceneReplacement(1, 1280, 720);
      ASSERT_EQ(e->SetParam(0, &repl->rec), 0);
    } else if (steps[i].change == 2 || steps[i].change == 3) {
      int32_t rot = 2;
      ASSERT_EQ(e->SetParam(4, &rot), 0);
    } else if (steps[i].change == 4) {
      w = 960;
      h = 544;
    }
    gen.Render(i, &f);
    auto src = vpp_test::ScenePicture(f, I420);
    src->SetRegion(0, 0, w, h);
    auto out = Target(w, h);
    g_hooks.params.clear();
    ASSERT_EQ(e->Process(&src->rec, &out->rec), 0) << sink.Find("[G];E;");
    ASSERT_EQ(g_hooks.params.size(), 3u);
    EXPECT_EQ(ItemOf(g_hooks.params[1], 3)->noTransfer, steps[i].uploads ? 0 : 1);
    EXPECT_EQ(e->use_vwg(), 1);
  }
}

// ---- fallbacks ----

TEST_F(BgTwinTest, UnusablePlatformLeavesTheTwinUntried) {
  UnreadyPlatform unready;
  Compare(Clip(Backdrop::kGrey, 4, 640, 360), false, &unready, {}, 0);
  EXPECT_EQ(g_hooks.made, 0);
}

TEST_F(BgTwinTest, TwinThatCannotStartFailsTheFirstFrameOnce) {
  struct Case {
    const char* what;
    int32_t make_code;
    int init0, init1;
    uint32_t first;  // the first Process's result
  };
  const Case cases[] = {
      {"no wrapper", static_cast<int32_t>(0xfe30ffeeu), 0, 0, 0xfe30ffeeu},
      {"method 1 fails", 0, 0, static_cast<int>(0xff16ffbau), 0xff16ffbau},
      {"both fail", 0, static_cast<int>(0xffcdffbfu), static_cast<int>(0xff16ffbau), 0xff16ffbau},
      {"method 0 fails alone", 0, static_cast<int>(0xffcdffbfu), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_hooks.Clear();
    g_hooks.script.make_code = c.make_code;
    g_hooks.script.init_code[0] = c.init0;
    g_hooks.script.init_code[1] = c.init1;
    const bool fails = c.first != 0;
    Compare(Clip(Backdrop::kGrey, 4, 640, 360), false, made.platform, {c.first}, fails ? 1 : 0, fails ? 1 : 0);
    EXPECT_EQ(g_hooks.made, 1);  // never tried again
    EXPECT_EQ(g_hooks.Count("run 0") + g_hooks.Count("run 1"), 0);
  }
}

TEST_F(BgTwinTest, SmallSourceSwitchesTheTwinOff) {
  Compare(Clip(Backdrop::kGrey, 4, 320, 240), false, made.platform, {}, 0);
  EXPECT_EQ(g_hooks.made, 1);
  EXPECT_EQ(g_hooks.Count("run 0") + g_hooks.Count("run 1"), 0);
}

void AdvanceClock(void* clock) { static_cast<plat::clock::fake_clock*>(clock)->advance_ms(600); }
// Called at the conversion's kernel enqueue: the next one, the classification's, fails.
void FailNextEnqueue(void* persona) { static_cast<vwgPersona*>(persona)->FailCall("clEnqueueNDRangeKernel", -5); }

TEST_F(BgTwinTest, FailedFrameIsWrittenOnTheCpuAndTheTwinStaysOff) {
  struct Case {
    const char* what;
    int kind;  // 0 scripted classification code, 1 scripted composition code, 2 no flags,
               // 3 no matte, 4 the conversion's kernel enqueue fails, 5 a slow pass, 6 the
               // classification's kernel enqueue fails
  };
  const Case cases[] = {{"classification fails", 0},      {"composition fails", 1}, {"no block flags", 2},
                        {"no matte", 3},                   {"conversion enqueue fails", 4}, {"slow pass", 5},
                        {"classification enqueue fails", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_hooks.Clear();
    persona->Reset();
    const SceneSpec spec = Clip(Backdrop::kGrey, 5, 640, 360);
    vpp_test::SceneGenerator gen(spec);
    auto e = Started(gen, spec, false, 0, made.platform);
    vpp_test::SceneFrame f;
    for (int i = 0; i < spec.frames; ++i) {
      SCOPED_TRACE(::testing::Message() << "frame " << i);
      const int before = g_hooks.run0_calls;
      if (i == 1) {
        // Frame 1 fails; frame 3 is after type 254 allows the twin again.
        switch (c.kind) {
          case 0: g_hooks.script.run0_at = before, g_hooks.script.run0_code = static_cast<int>(0xfe11ffcfu); break;
          case 1: g_hooks.script.run0_at = before + 1, g_hooks.script.run0_code = static_cast<int>(0xfe11ffcfu); break;
          case 2: g_hooks.script.no_flags = true; break;
          case 3: g_hooks.script.no_matte = true; break;
          case 4: persona->FailCall("clEnqueueNDRangeKernel", -5); break;
          case 5:
            persona->SetEnqueueCallback(&AdvanceClock, clock.get());
            break;
          case 6: persona->SetEnqueueCallback(&FailNextEnqueue, persona); break;
          default: break;
        }
      }
      if (i == 3) {
        int32_t on = 1;
        ASSERT_EQ(e->SetParam(254, &on), 0);
      }
      gen.Render(i, &f);
      auto src = vpp_test::ScenePicture(f, I420);
      auto out = Target(640, 360);
      const int runs = g_hooks.Count("run 0") + g_hooks.Count("run 1");
      ASSERT_EQ(e->Process(&src->rec, &out->rec), 0);
      EXPECT_TRUE(WholeFrameWritten(*out, 640, 360));
      const int ran = g_hooks.Count("run 0") + g_hooks.Count("run 1") - runs;
      if (i == 1) {
        EXPECT_EQ(e->use_vwg(), 0);
        // The runs up to the failed one: the conversion's alone, or both passes for the
        // composition, else the conversion and the classification.
        EXPECT_EQ(ran, c.kind == 4 ? 1 : (c.kind == 1 ? 3 : 2));
        g_hooks.script = Script{};
        persona->FailCall("clEnqueueNDRangeKernel", 0);
        persona->SetEnqueueCallback(nullptr, nullptr);
      } else if (i == 2) {
        EXPECT_EQ(ran, 0);  // off until type 254
      } else {
        EXPECT_EQ(ran, 3);
        EXPECT_EQ(e->use_vwg(), 1);
      }
    }
    if (c.kind == 5) {
      EXPECT_EQ(sink.Find("[G];E;236;"), "[G];E;236;600000");
    }
  }
}

TEST_F(BgTwinTest, MissingWorkingPictureFailsItsFrame) {
  const SceneSpec spec = Clip(Backdrop::kGrey, 3, 640, 360);
  vpp_test::SceneGenerator gen(spec);
  auto e = Started(gen, spec, false, 0, made.platform);
  vpp_test::SceneFrame f;
  for (int i = 0; i < spec.frames; ++i) {
    SCOPED_TRACE(::testing::Message() << "frame " << i);
    g_hooks.script.no_work = i == 1;
    gen.Render(i, &f);
    auto src = vpp_test::ScenePicture(f, I420);
    auto out = Target(640, 360);
    const hvq::Result rc = e->Process(&src->rec, &out->rec);
    if (i == 1) {
      EXPECT_EQ(rc, 0xee9effc0u);
      EXPECT_TRUE(Untouched(*out));
      EXPECT_EQ(e->use_vwg(), 0);
    } else {
      EXPECT_EQ(rc, 0u);
      EXPECT_TRUE(WholeFrameWritten(*out, 640, 360));
    }
  }
}

// ---- release ----

TEST_F(BgTwinTest, DestructionRemovesBothMethodsBeforeTheWrapperGoes) {
  const int threads = tqn::test::thread_count();
  {
    const SceneSpec spec = Clip(Backdrop::kGrey, 2, 640, 360);
    vpp_test::SceneGenerator gen(spec);
    auto e = Started(gen, spec, false, 0, made.platform);
    vpp_test::SceneFrame f;
    for (int i = 0; i < spec.frames; ++i) {
      gen.Render(i, &f);
      auto src = vpp_test::ScenePicture(f, I420);
      auto out = Target(640, 360);
      ASSERT_EQ(e->Process(&src->rec, &out->rec), 0);
    }
    persona->ClearCallLog();
    g_hooks.events.clear();
  }
  EXPECT_EQ(g_hooks.events, std::vector<std::string>({"remove 0", "remove 1", "delete"}));
  const auto log = persona->CallLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "clReleaseMemObject"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "clReleaseKernel"), log.end());
  EXPECT_EQ(tqn::test::thread_count(), threads);
}

}  // namespace
}  // namespace ns_vpp
