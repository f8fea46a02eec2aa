// Encoder preprocessing: the stage plans it builds (read back from its stage table) for the
// settings that shape them, what each plan writes, and its refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec/frontend/enc_preprocess.h"
#include "codec/tests/enc_session_fixture.h"
#include "codec/util/vpp_loader.h"

namespace codec_test {
namespace {

using ns_avc::hvqCEncPreprocess;

uint32_t Kind(hvq::Result r) { return hvq::KindOf(r); }

// Process works through raw pointers that Run sets to this object's own members, so a Plan has to
// stay alive and in place while pre is used. A test changes seq, layer, src or pre between
// construction and Run to shape the stage plan.
struct Plan {
  std::unique_ptr<hvqCEncPreprocess> pre;
  ns_avc::hvqEncSeqConfig seq{};
  ns_avc::hvqEncLayerConfig layer{};
  int32_t values[2] = {};
  std::vector<uint8_t> dst_buf;
  hvqVideoPicture dst{};
  SourcePicture src;
  std::vector<uint8_t> frame;

  // A w x h caller picture (flat grey with a bright square) into a layer of lw x lh.
  Plan(int w, int h, int lw, int lh) {
    hvq::Result r = 1;
    pre.reset(hvqCEncPreprocess::Create(nullptr, nullptr, &r));
    EXPECT_EQ(r, 0u);
    seq.scale_q16 = 65536;
    seq.color_convert = 2;
    seq.target_width = lw;
    seq.target_height = lh;
    layer.width = lw;
    layer.height = lh;
    layer.scale_q16 = 65536;
    // Rounds up to whole macroblocks: 300 would give 315 & ~15 = 304, while the 320 and 240 used
    // here stay as they are.
    layer.coded_width = (lw + 15) & ~15;
    layer.coded_height = (lh + 15) & ~15;
    // One luma plane plus two quarter-size chroma planes make 3/2 of the area. The fill 0x55
    // differs from both picture values, 128 and 200, so a sample nobody wrote can be recognised.
    dst_buf.assign(static_cast<size_t>(layer.coded_width) * layer.coded_height * 3 / 2, 0x55);
    dst = I420RecordOver(dst_buf.data(), layer.coded_width, layer.coded_height);
    dst.regionWidth = lw;
    dst.regionHeight = lh;
    frame.assign(static_cast<size_t>(w) * h * 3 / 2, 128);
    for (int y = h / 4; y < h / 2; ++y) {
      for (int x = w / 4; x < w / 2; ++x) frame[static_cast<size_t>(y) * w + x] = 200;
    }
    src.From(frame.data(), w, h, I420);
  }
  // Rewires all four pointers on each call, so a test that wants a null seq_ has to call Process
  // itself, as Refusals does; Run would put the pointer back.
  hvq::Result Run() {
    pre->seq_ = &seq;
    pre->layer_ = &layer;
    pre->seq_value_ = &values[0];
    pre->layer_value_ = &values[1];
    return pre->Process(&dst, src.get());
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> c;
    for (int i = 0; i < pre->stage_count(); ++i) c.push_back(pre->stages()[i].code);
    return c;
  }
};

using Codes = std::vector<uint32_t>;

TEST(EncPreprocess, StagePlans) {
  struct Row {
    const char* name;
    int w, h, lw, lh;
    // A plain function pointer, so the setup lambdas cannot capture. They run after the Plan is
    // built and before Run.
    void (*setup)(Plan*);
    Codes codes;
    // In these rows a stage code below 32 shows up as bit 1 << code: codes 1, 4 and 10 give 0x2 +
    // 0x10 + 0x400 = 0x412. Codes with 0x80000 set add no bit, so {1, 6, 0x80004} gives 0x42.
    uint32_t tools;  // bits of the layer's preprocessing value
  };
  const Row rows[] = {
      {"same size, no scaling, straight into the destination", 320, 240, 320, 240,
       [](Plan*) {}, {1}, 0x2},
      {"a window off the layer rectangle is padded and cropped", 384, 288, 320, 240,
       [](Plan* p) {
         p->src.pic.regionX = 32;
         p->src.pic.regionY = 16;
         p->src.pic.regionWidth = 320;
         p->src.pic.regionHeight = 240;
       },
       {1, 0x80002}, 0x2},
      {"down-scaling by half into a small view takes the reduced-area scaler", 640, 480, 320, 240,
       [](Plan* p) { p->seq.scale_q16 = 32768; }, {1, 17}, 0x20002},
      {"down-scaling by half without the reduced-area switch", 640, 480, 320, 240,
       [](Plan* p) {
         // Scales are 16.16 fixed point: 65536 is 1.0 and 32768 is one half, which takes 640x480
         // to the layer's 320x240.
         p->seq.scale_q16 = 32768;
         // The row before keeps the value set at creation and gets stage 17; with the switch
         // cleared the same sizes must give stage 3.
         p->pre->gv_downsample_ = 0;
       },
       {1, 3}, 0xa},
      {"grid-matched up-scaling", 320, 240, 640, 480,
       [](Plan* p) {
         p->seq.scale_q16 = 131072;
         p->seq.grid_match = 1;
       },
       {1, 5}, 0x22},
      {"rotation code 1 turns the picture", 240, 320, 320, 240,
       [](Plan* p) {
         p->seq.rotate = 1;
         p->src.info.rotation = 1;
       },
       {1, 2}, 0x6},
      {"rotation code 3 turns the picture", 240, 320, 320, 240,
       [](Plan* p) {
         p->seq.rotate = 1;
         p->src.info.rotation = 3;
       },
       {1, 2}, 0x6},
      {"denoise and sharpen", 320, 240, 320, 240,
       [](Plan* p) {
         p->seq.spatial_denoise = 1;
         p->layer.sharpen = 1;
       },
       {1, 4, 10}, 0x412},
      {"scroll and scene stages that do not apply", 320, 240, 320, 240,
       [](Plan* p) {
         p->seq.scroll_detect = 1;
         p->layer.scene_change = 1;
       },
       {1, 6, 0x80004}, 0x42},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Plan p(r.w, r.h, r.lw, r.lh);
    r.setup(&p);
    ASSERT_EQ(p.Run(), 0u);
    EXPECT_EQ(p.Codes(), r.codes);
    EXPECT_EQ(static_cast<uint32_t>(p.values[1]), r.tools);
    // The last picture-writing stage writes the destination's planes, at the layer rectangle.
    const ns_avc::hvqPreStage& last = p.pre->stages()[p.pre->stage_count() - 1];
    EXPECT_EQ(last.out.plane[0], p.dst.plane[0]);
    EXPECT_EQ(last.out.regionWidth, r.lw);
    EXPECT_EQ(last.out.regionHeight, r.lh);
    // The grey picture reached the destination: its middle-left sample is grey, not the fill.
    EXPECT_NE(p.dst_buf[static_cast<size_t>(r.lh - 4) * p.dst.stride[0] + 4], 0x55);
  }
}

// A turned picture must carry its rectangles along. Code 1 gives left = 320 - 16 - 48 = 256, top =
// 8 and swaps width with height; code 3 gives left = 16 and top = 240 - 8 - 32 = 200, swapped too;
// code 2 mirrors both positions and keeps the size.
TEST(EncPreprocess, RotationTurnsEveryRectangle) {
  struct Row {
    uint32_t code;
    ns_avc::hvqEncRegionList* unused;
    hvqRegionRect want;
  };
  // A 240x320 window: rectangle (8, 16, 32, 48).
  const Row rows[] = {{1, nullptr, {320 - 16 - 48, 8, 48, 32}},
                      {2, nullptr, {240 - 8 - 32, 320 - 16 - 48, 32, 48}},
                      {3, nullptr, {16, 240 - 8 - 32, 48, 32}}};
  for (const Row& r : rows) {
    // A half turn keeps 240x320, while the quarter turns of codes 1 and 3 need a 320x240 layer;
    // with these sizes no scaling comes into play.
    Plan p(240, 320, r.code == 2 ? 240 : 320, r.code == 2 ? 320 : 240);
    p.seq.rotate = 1;
    p.src.info.rotation = r.code;
    p.src.rects = {{8, 16, 32, 48}};
    ASSERT_EQ(p.Run(), 0u) << r.code;
    ASSERT_NE(p.layer.regions, nullptr);
    ASSERT_EQ(p.layer.regions->count, 1);
    const hvqRegionRect& got = p.layer.regions->rects[0];
    EXPECT_EQ(got.left, r.want.left) << r.code;
    EXPECT_EQ(got.top, r.want.top) << r.code;
    EXPECT_EQ(got.width, r.want.width) << r.code;
    EXPECT_EQ(got.height, r.want.height) << r.code;
  }
}

TEST(EncPreprocess, AnalysisOnlyLeavesTheDestinationAndClearsTheFlag) {
  Plan p(320, 240, 320, 240);
  p.seq.content_detect = 1;
  p.seq.detect_complx = 1;
  p.src.rects = {{0, 0, 320, 240}};
  p.pre->analysis_only_ = 1;
  const std::vector<uint8_t> before = p.dst_buf;
  ASSERT_EQ(p.Run(), 0u);
  EXPECT_EQ(p.Codes(), (Codes{1, 0x80003}));
  EXPECT_EQ(p.dst_buf, before);
  EXPECT_EQ(p.pre->analysis_only_, 0);
  EXPECT_NE(p.seq.content_maps, nullptr);
  // The next call builds by the full rule again.
  ASSERT_EQ(p.Run(), 0u);
  EXPECT_NE(p.dst_buf, before);
}

TEST(EncPreprocess, Refusals) {
  {
    // A detection stage with nothing before it.
    Plan p(320, 240, 320, 240);
    // Without colour conversion the plan has no leading stage 1, which leaves the detection stage
    // first.
    p.seq.color_convert = 0;
    p.seq.content_detect = 1;
    EXPECT_EQ(Kind(p.Run()), 0xfff5u);
  }
  {
    Plan p(320, 240, 320, 240);
    p.pre->seq_ = nullptr;
    EXPECT_EQ(Kind(p.pre->Process(&p.dst, p.src.get())), 0xfff5u);
    p.pre->seq_ = &p.seq;
    p.pre->role_ = 3;
    EXPECT_EQ(Kind(p.pre->Process(&p.dst, p.src.get())), 0xffc0u);
  }
  {
    Plan p(320, 240, 320, 240);
    // Padding fills from the given size out to the picture's edge, so 322 columns in a 320-wide
    // picture are refused.
    EXPECT_EQ(Kind(hvqCEncPreprocess::PadToSize(&p.dst, p.dst.width + 2, 240)), 0xffbdu);
    ASSERT_EQ(hvqCEncPreprocess::PadToSize(&p.dst, 300, 200), 0u);
    EXPECT_EQ(p.dst_buf[static_cast<size_t>(10) * p.dst.stride[0] + 310], 0);    // right margin
    EXPECT_EQ(p.dst_buf[static_cast<size_t>(220) * p.dst.stride[0] + 10], 0);    // bottom margin
    // Chroma row 110 belongs to luma row 220, below the 200 rows kept. The margin is black: luma
    // 0, chroma 128.
    EXPECT_EQ(p.dst.plane[1][static_cast<size_t>(110) * p.dst.stride[1] + 5], 128);
    EXPECT_EQ(p.dst_buf[static_cast<size_t>(10) * p.dst.stride[0] + 10], 0x55);  // inside
  }
  {
    // Without the library the creation fails with the library-load kind.
    ns_util::SetVppLoaderFactoryHook([]() -> hvqIVpp* { return nullptr; });
    hvq::Result r = 0;
    EXPECT_EQ(hvqCEncPreprocess::Create(nullptr, nullptr, &r), nullptr);
    EXPECT_EQ(Kind(r), 0xffbcu);
    // The hook is global state; left in place it would make creation fail in the tests that run
    // afterwards.
    ns_util::SetVppLoaderFactoryHook(nullptr);
  }
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// Scaling a rectangle whose position overflows 32 bits gives position 0 (no wrap into a
// negative or small value); widths are clipped to the scaled picture.
TEST(EncPreprocess, ScaledRectanglesDoNotOverflow) {
  Plan p(640, 480, 320, 240);
  p.seq.scale_q16 = 32768;
  p.pre->gv_downsample_ = 0;
  // At scale one half, the first rectangle's width 1000 becomes 500 and is clipped to 320, and its
  // top 64 becomes 32. In the second, 0x40000000 times 32768 is 2^45, far past 32 bits, so top
  // becomes 0 while left 100 still becomes 50.
  p.src.rects = {{0x7fff0000, 64, 1000, 32}, {100, 0x40000000, 16, 16}};
  ASSERT_EQ(p.Run(), 0u);
  ASSERT_NE(p.layer.regions, nullptr);
  ASSERT_EQ(p.layer.regions->count, 2);
  const hvqRegionRect* r = p.layer.regions->rects;
  EXPECT_EQ(r[0].left, 0);
  EXPECT_EQ(r[0].top, 32);
  EXPECT_EQ(r[0].width, 320);
  EXPECT_EQ(r[0].height, 16);
  EXPECT_EQ(r[1].left, 50);
  EXPECT_EQ(r[1].top, 0);
}

}  // namespace
}  // namespace codec_test
