// The reshaper, the effector, the directional cubic converter, the face beautifier, the
// temporal denoiser and the coordinator on the real processing library (the processor queries
// pinned where the library's decisions depend on the machine).
#include "media/nodes/picture_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/util/cpu.h"
#include "media/tests/picture_test_support.h"
#include "media/tests/test_nodes.h"

namespace Pelam {
namespace picture_nodes_test_cases {
namespace {

using testing::AlphaI420;
using testing::FlatI420;
using testing::FrameSink;
using testing::MakeFrame;
using testing::Sample;
using testing::Seen;
using testing::SmoothI420;
using testing::TestAllocator;

// Pins the processor queries while it lives (the library reads them when its objects are made).
class PinnedCpu {
 public:
  // fast: a machine the directional cubic converter runs on (4 cores, 2.5 GHz, SSE2 flag);
  // otherwise a single slow core.
  explicit PinnedCpu(bool fast) {
    // Physical cores and processors are set alike, so the two counts agree whichever one the
    // library reads.
    ns_util::CpuOverride o;
    o.brand = "Plain Test Processor";
    o.physical_cores = fast ? 4 : 1;
    o.processors = fast ? 4 : 1;
    o.ghz = fast ? 2.5f : 1.0f;
    if (fast) o.flags = 0x2;
    ns_util::SetCpuOverride(&o);
  }
  // Clears the pin instead of bringing back an earlier one, so two of these must not overlap.
  ~PinnedCpu() { ns_util::SetCpuOverride(nullptr); }
  // A copy would end the pin as soon as either of the two was destroyed.
  PinnedCpu(const PinnedCpu&) = delete;
  PinnedCpu& operator=(const PinnedCpu&) = delete;
};

// The common bench: one node between the test, which calls its input directly, and a sink that
// records what comes out.
class PictureNodeTest : public ::testing::Test {
 protected:
  PictureNodeTest() { EXPECT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK); }
  ~PictureNodeTest() override {
    // The node goes first, while the fixture's own reference still keeps the sink alive.
    node.Release();
    if (sink != nullptr) sink->Release();
  }
  // Connects the node (any single-output node) to a sink and takes its input.
  void Wire(FrameSink* s) {
    // Takes over the caller's reference without releasing a sink already held; a test that wires
    // twice has to release the first one itself.
    sink = s;
    ASSERT_TRUE(ConnectVideo(node.get(), static_cast<IVideoInput*>(sink)));
    ASSERT_EQ(QueryInterfaceAs(node.get(), input.Receive()), PELAM_OK);
  }
  HRESULT Send(IVideoFrame* frame, uint32_t flags = 0) {
    // The rate 24 and the time 7 are the same for each frame, and 24 differs from the default rate
    // of 30, so a test can tell whether the record was carried through.
    const VideoFrameExtraInfo info{24.0f, flags};
    return input->Receive(frame, 7, &info);
  }
  // A rectangle of zeros stands for the whole picture. The caller owns the returned frame, and the
  // tests put it straight into a CTqnPtr.
  IVideoFrame* Frame(const std::vector<uint8_t>& bytes, VideoFormat f, PelamRect r = {0, 0, 0, 0},
                     int32_t rotation = 0) {
    return MakeFrame(allocator.get(), bytes, f, r, rotation);
  }

  CTqnPtr<IVideoFrameAllocator> allocator;
  CTqnPtr<ITqnUnknown> node;
  CTqnPtr<IVideoInput> input;
  // Null until Wire runs, which is why the destructor checks it.
  FrameSink* sink = nullptr;
};

// ---- reshaper ----

class ReshaperTest : public PictureNodeTest {
 protected:
  void Make() {
    ASSERT_EQ(CreateVideoReshaper(allocator.get(), reshaper.Receive()), PELAM_OK);
    // Two pointers to one object: reshaper for its settings, node for the wiring shared with the
    // other fixtures.
    ASSERT_EQ(QueryInterfaceAs(reshaper.get(), node.Receive()), PELAM_OK);
    Wire(FrameSink::Make());
  }
  Seen Through(IVideoFrame* f, uint32_t flags = 0) {
    const size_t n = sink->Count();
    EXPECT_EQ(Send(f, flags), PELAM_OK);
    // The sink is read without any waiting, so the node has to deliver within the Receive call
    // itself, and exactly once.
    EXPECT_EQ(sink->Count(), n + 1);
    return sink->Last();
  }
  CTqnPtr<IVideoReshaper> reshaper;
};

TEST_F(ReshaperTest, WithoutLimitsFramesPassWithTheRepeatBitCleared) {
  Make();
  CTqnPtr<IVideoFrame> f(Frame(FlatI420(64, 48, 1, 2, 3), {1, 0, 64, 48}));
  // The incoming repeat bit does not survive, because this is the first frame the node passes on
  // and its consumer has nothing to repeat.
  const Seen s = Through(f.get(), VIDEO_EXTRA_REPEATED | VIDEO_EXTRA_CONTENT);
  EXPECT_EQ(s.frame, f.get());
  EXPECT_EQ(s.flags, uint32_t(VIDEO_EXTRA_CONTENT));
  // 64 * 48 * 3 / 2 bytes is the right length for format 11 as well, so the refusal is about the
  // format and not the size.
  CTqnPtr<IVideoFrame> nv12(Frame(FlatI420(64, 48, 1, 2, 3), {11, 0, 64, 48}));
  EXPECT_EQ(Send(nv12.get()), PELAM_E_INVALIDARG);
  EXPECT_EQ(input->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);
  CTqnPtr<IVideoReshaper> r;
  // The two null arguments give different codes: a null allocator fails the creation, a null out
  // pointer is an invalid argument.
  EXPECT_EQ(CreateVideoReshaper(nullptr, r.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateVideoReshaper(allocator.get(), nullptr), PELAM_E_INVALIDARG);
}

TEST_F(ReshaperTest, MaximumLimitsScaleIntoTheirAspectWithBars) {
  Make();
  // A limit of 0 is no limit, so only the maximum is set here.
  ASSERT_EQ(reshaper->SetSizeLimits(1280, 720, 0, 0), PELAM_OK);
  CTqnPtr<IVideoFrame> big(Frame(FlatI420(1920, 1080, 200, 60, 190), {1, 1, 1920, 1080}));
  const Seen a = Through(big.get(), VIDEO_EXTRA_REPEATED);
  EXPECT_EQ(a.format, (VideoFormat{1, 1, 1280, 720}));
  EXPECT_EQ(a.rect, (PelamRect{0, 0, 0, 0}));
  EXPECT_EQ(a.flags, 0u);
  // 1920 x 1080 has the shape of the limits, so the picture fills the output; the outermost
  // columns and rows show that no bar was added.
  for (uint32_t x : {0u, 640u, 1279u})
    for (uint32_t y : {0u, 719u}) EXPECT_EQ(Sample(a.bytes, 1280, 720, 0, x, y), 200) << x << "," << y;

  // Already below the maximum, yet it is reshaped to 16:9. At height 486 a 4:3 picture is 486 * 4
  // / 3 = 648 wide; the output is 864, which leaves (864 - 648) / 2 = 108 columns of bar on each
  // side. The picture covers columns 108 to 755.
  CTqnPtr<IVideoFrame> small(Frame(FlatI420(640, 480, 200, 60, 190), {1, 0, 640, 480}));
  const Seen b = Through(small.get());
  ASSERT_EQ(b.format, (VideoFormat{1, 0, 864, 486}));
  auto Y = [&](uint32_t x, uint32_t y) { return Sample(b.bytes, 864, 486, 0, x, y); };
  EXPECT_EQ(Y(107, 200), 0);
  EXPECT_EQ(Y(108, 200), 200);
  EXPECT_EQ(Y(755, 485), 200);
  EXPECT_EQ(Y(756, 200), 0);
  // A bar is black: luma 0 with neutral chroma. This sample lies inside the left bar.
  EXPECT_EQ(Sample(b.bytes, 864, 486, 1, 50, 100), 128);
  // A repeated picture gets the same output object.
  const Seen c = Through(small.get(), VIDEO_EXTRA_REPEATED);
  // The repeat bit may stay only because the sink gets the very object it got before.
  EXPECT_EQ(c.frame, b.frame);
  EXPECT_EQ(c.flags, uint32_t(VIDEO_EXTRA_REPEATED));
}

TEST_F(ReshaperTest, MinimumLimitsAndStoredRounding) {
  Make();
  ASSERT_EQ(reshaper->SetSizeLimits(0, 0, 320, 240), PELAM_OK);
  CTqnPtr<IVideoFrame> tiny(Frame(FlatI420(160, 120, 90, 128, 128), {1, 0, 160, 120}));
  EXPECT_EQ(Through(tiny.get()).format, (VideoFormat{1, 0, 320, 240}));
  CTqnPtr<IVideoFrame> same(Frame(FlatI420(640, 480, 90, 128, 128), {1, 0, 640, 480}));
  // Already above the minimum, and there is no maximum, so the frame itself goes through.
  EXPECT_EQ(Through(same.get()).frame, same.get());
  // (1283, 721, 100, 99) is kept as 1280 x 720 and 112 x 100.
  ASSERT_EQ(reshaper->SetSizeLimits(1283, 721, 100, 99), PELAM_OK);
  CTqnPtr<IVideoFrame> big(Frame(FlatI420(1920, 1080, 90, 128, 128), {1, 0, 1920, 1080}));
  EXPECT_EQ(Through(big.get()).format, (VideoFormat{1, 0, 1280, 720}));
  CTqnPtr<IVideoFrame> little(Frame(FlatI420(50, 40, 90, 128, 128), {1, 0, 50, 40}));
  EXPECT_EQ(Through(little.get()).format, (VideoFormat{1, 0, 112, 100}));
}

// A 24-bit picture: top half red, bottom half blue, rows padded to 4 bytes, top row first
// unless flipped.
std::vector<uint8_t> Bgr24(uint32_t w, uint32_t h, bool flip) {
  // Rounds the row up to a multiple of 4 bytes: 638 * 3 = 1914 becomes 1916.
  const uint32_t S = (w * 3 + 3) & ~3u;
  std::vector<uint8_t> p(size_t(S) * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    // y counts rows of the picture as seen. When flipped, row 0 is stored last, so both orders
    // describe the same image.
    uint8_t* row = &p[size_t(flip ? h - 1 - y : y) * S];
    for (uint32_t x = 0; x < w; ++x) {
      const bool top = y < h / 2;
      // Byte 0 of a pixel is blue and byte 2 is red; green and the padding keep their 0.
      row[x * 3 + 0] = top ? 0 : 255;
      row[x * 3 + 2] = top ? 255 : 0;
    }
  }
  return p;
}

TEST_F(ReshaperTest, Bgr24InEitherRowOrderAndTurnedInputs) {
  Make();
  ASSERT_EQ(reshaper->SetSizeLimits(1280, 720, 0, 0), PELAM_OK);
  // Both row orders have to give the same upright result, with red at the top; a node that ignored
  // the order would swap the two colours.
  for (int code : {VIDEO_FORMAT_BGR24, VIDEO_FORMAT_BGR24VFLIP}) {
    // 638 wide: rows padded to 1916 bytes.
    CTqnPtr<IVideoFrame> f(Frame(Bgr24(638, 480, code == VIDEO_FORMAT_BGR24VFLIP), {uint32_t(code), 1, 638, 480}));
    const Seen s = Through(f.get());
    ASSERT_EQ(s.format.format, 1u) << code;
    // The frame came in with colour-space 1; the converted one has 0, unlike the I420 frames
    // above, which keep theirs.
    EXPECT_EQ(s.format.colorSpace, 0u) << code;
    const uint32_t W = s.format.width, H = s.format.height;
    // 82 and 41 are the luma of pure red and pure blue in limited-range BT.601. The samples keep
    // 60 rows away from the edges and far from the border between the halves, where scaling mixes
    // the colours.
    EXPECT_NEAR(Sample(s.bytes, W, H, 0, W / 2, 60), 82, 3) << code;    // red
    EXPECT_NEAR(Sample(s.bytes, W, H, 0, W / 2, H - 60), 41, 3) << code;  // blue
  }
  // A 480x640 picture turned by 90 degrees is upright 640x480: its bottom rows become the left.
  std::vector<uint8_t> tall = FlatI420(480, 640, 40, 128, 128);
  // Rows 600 to 639 are bright: the last 40 of the tall picture.
  std::memset(tall.data() + size_t(600) * 480, 220, size_t(40) * 480);
  CTqnPtr<IVideoFrame> turned(Frame(tall, {1, 0, 480, 640}, {0, 0, 0, 0}, 90));
  const Seen t = Through(turned.get());
  ASSERT_EQ(t.format, (VideoFormat{1, 0, 864, 486}));
  // The turn is now in the pixels, so the output must not ask for it again.
  EXPECT_EQ(t.rotation, 0);
  // The 40 bright columns become 40 * 648 / 640 = 40.5 and start after the bar at 108, so column
  // 112 lies among them. Column 500 is ordinary picture and column 20 is bar.
  EXPECT_NEAR(Sample(t.bytes, 864, 486, 0, 112, 240), 220, 2);
  EXPECT_NEAR(Sample(t.bytes, 864, 486, 0, 500, 240), 40, 2);
  EXPECT_EQ(Sample(t.bytes, 864, 486, 0, 20, 240), 0);
  // A frame whose bytes do not hold its padded rows is refused.
  CTqnPtr<IVideoFrame> shortRows(Frame(std::vector<uint8_t>(size_t(638) * 3 * 480), {5, 0, 638, 480}));
  EXPECT_EQ(Send(shortRows.get()), PELAM_E_INVALIDARG);
}

// ---- effector ----

class EffectorTest : public PictureNodeTest {
 protected:
  // A test can bring an allocator of its own; otherwise the fixture's is used.
  void Make(IVideoFrameAllocator* a = nullptr) {
    ASSERT_EQ(CreateVideoEffector(a ? a : allocator.get(), effector.Receive()), PELAM_OK);
    ASSERT_EQ(QueryInterfaceAs(effector.get(), node.Receive()), PELAM_OK);
    Wire(FrameSink::Make());
  }
  Seen Through(IVideoFrame* f) {
    const size_t n = sink->Count();
    EXPECT_EQ(Send(f), PELAM_OK);
    EXPECT_EQ(sink->Count(), n + 1);
    return sink->Last();
  }
  CTqnPtr<IVideoEffector> effector;
};

TEST_F(EffectorTest, EffectRulesAndKeyOrder) {
  Make();
  const std::vector<uint8_t> low = AlphaI420(32, 32, 255, 40, 128, 128);
  const std::vector<uint8_t> high = AlphaI420(32, 32, 255, 160, 128, 128);
  // The four fractions are left, top, right and bottom.
  VideoEffect e{low.data(), 31, 32, 0, 0, 0.5f, 0.5f};
  EXPECT_EQ(effector->SetEffect(1, &e), PELAM_E_INVALIDARG);  // odd width
  e.width = 32;
  e.image = nullptr;
  EXPECT_EQ(effector->SetEffect(1, &e), PELAM_E_INVALIDARG);
  EXPECT_EQ(effector->SetEffect(1, nullptr), PELAM_E_INVALIDARG);
  VideoEffect got{};
  // The answer for an unknown key, which also shows that the refused calls above stored nothing
  // under key 1.
  EXPECT_EQ(effector->GetEffect(1, &got), PELAM_S_FALSE);
  EXPECT_EQ(effector->GetEffect(1, nullptr), PELAM_E_INVALIDARG);

  // Without effects the frame passes as it is.
  CTqnPtr<IVideoFrame> f(Frame(FlatI420(256, 192, 200, 128, 128), {1, 0, 256, 192}));
  EXPECT_EQ(Through(f.get()).frame, f.get());

  // A quarter to a half of 256 x 192 is columns 64 to 127 and rows 48 to 95. The sample at (80,
  // 60) lies inside and the one at (200, 150) outside.
  const VideoEffect lowE{low.data(), 32, 32, 0.25f, 0.25f, 0.5f, 0.5f};
  const VideoEffect highE{high.data(), 32, 32, 0.25f, 0.25f, 0.5f, 0.5f};
  // The larger key is set first, so a drawing order that followed the calls would leave the darker
  // image on top and fail below.
  ASSERT_EQ(effector->SetEffect(5, &highE), PELAM_OK);
  ASSERT_EQ(effector->SetEffect(3, &lowE), PELAM_OK);
  ASSERT_EQ(effector->GetEffect(5, &got), PELAM_OK);
  // The caller's own pointer comes back, and the test's image buffers live on through each Send.
  EXPECT_EQ(got.image, high.data());
  const Seen s = Through(f.get());
  EXPECT_NE(s.frame, f.get());
  EXPECT_NEAR(Sample(s.bytes, 256, 192, 0, 80, 60), 160, 2);  // the larger key on top
  EXPECT_EQ(Sample(s.bytes, 256, 192, 0, 200, 150), 200);
  // An effect of zero width (left 0.5, right 0.5) is skipped.
  ASSERT_EQ(effector->RemoveEffect(5), PELAM_OK);
  ASSERT_EQ(effector->RemoveEffect(3), PELAM_OK);
  const VideoEffect flat{high.data(), 32, 32, 0.5f, 0.0f, 0.5f, 1.0f};
  ASSERT_EQ(effector->SetEffect(1, &flat), PELAM_OK);
  const Seen k = Through(f.get());
  // One effect is set, so a new frame is made even though there is nothing to draw; its bytes must
  // equal the input's.
  EXPECT_NE(k.frame, f.get());
  const std::vector<uint8_t> original = FlatI420(256, 192, 200, 128, 128);
  EXPECT_EQ(k.bytes, original);
}

TEST_F(EffectorTest, FractionsBeyondThePictureAreClippedToTheVisibleRectangle) {
  // Its guards show whether drawing wrote outside a frame's buffer, which the sampled pixels alone
  // could not prove.
  CTqnPtr<TestAllocator> guarded(TestAllocator::Make(64));
  Make(guarded.get());
  const std::vector<uint8_t> img = AlphaI420(32, 32, 255, 20, 128, 128);
  // Fractions count from the visible rectangle, 128 x 96 at (64, 48). This one spans columns 0 to
  // 127 and rows 0 to 95, of which columns 64 to 127 and rows 48 to 95 remain after clipping.
  const VideoEffect over{img.data(), 32, 32, -0.5f, -0.5f, 0.5f, 0.5f};
  // Starts at 64 + 96 = 160 and 48 + 72 = 120; clipping ends it at column 191 and row 143.
  const VideoEffect under{img.data(), 32, 32, 0.75f, 0.75f, 1.5f, 1.5f};
  ASSERT_EQ(effector->SetEffect(1, &over), PELAM_OK);
  ASSERT_EQ(effector->SetEffect(2, &under), PELAM_OK);
  // The visible rectangle is {64, 48, 128, 96} of a 256x192 picture.
  CTqnPtr<IVideoFrame> f(MakeFrame(guarded.get(), FlatI420(256, 192, 200, 128, 128), {1, 0, 256, 192},
                                   {64, 48, 128, 96}));
  const Seen s = Through(f.get());
  EXPECT_TRUE(guarded->AllGuardsIntact());
  EXPECT_EQ(s.rect, (PelamRect{64, 48, 128, 96}));
  auto Y = [&](uint32_t x, uint32_t y) { return Sample(s.bytes, 256, 192, 0, x, y); };
  EXPECT_NEAR(Y(64, 48), 20, 2);    // the visible corner
  EXPECT_NEAR(Y(127, 95), 20, 2);
  EXPECT_EQ(Y(128, 96), 200);       // beyond the first effect's half
  EXPECT_EQ(Y(62, 48), 200);        // left of the visible rectangle: untouched
  EXPECT_EQ(Y(64, 46), 200);
  EXPECT_NEAR(Y(190, 142), 20, 2);  // the second effect's visible quarter
  EXPECT_EQ(Y(192, 100), 200);      // right of the visible rectangle
  EXPECT_EQ(Y(100, 144), 200);      // below it
}

// ---- directional cubic converter ----

TEST_F(PictureNodeTest, DirectionalCubicConverterDoublesSmallPicturesThatAsk) {
  // Made before the converter, because the library reads the processor when its objects are
  // created.
  PinnedCpu cpu(true);
  ASSERT_EQ(CreateVideoDirectionalCubicConverter(allocator.get(), node.Receive()), PELAM_OK);
  Wire(FrameSink::Make());
  CTqnPtr<IVideoFrame> f(Frame(SmoothI420(640, 360), {1, 1, 640, 360}, {0, 0, 0, 0}, 180));
  ASSERT_EQ(Send(f.get(), VIDEO_EXTRA_DOUBLE_REQUEST), PELAM_OK);
  Seen s = sink->Last();
  EXPECT_EQ(s.format, (VideoFormat{1, 1, 1280, 720}));
  // The input had no rectangle; the output names its whole area.
  EXPECT_EQ(s.rect, (PelamRect{0, 0, 1280, 720}));
  EXPECT_EQ(s.rotation, 180);
  // The request has been met, so its bit is gone.
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.rate, 24.0f);
  // Too large, a width not a multiple of 8, or no request: unchanged.
  struct Case {
    uint32_t w, h, flags;
  } cases[] = {{964, 540, VIDEO_EXTRA_DOUBLE_REQUEST}, {642, 360, VIDEO_EXTRA_DOUBLE_REQUEST}, {640, 360, 0}};
  // A frame that is not doubled keeps its flags too, so an unmet request is still set when it
  // reaches the consumer.
  for (const Case& c : cases) {
    CTqnPtr<IVideoFrame> g(Frame(FlatI420(c.w, c.h, 9, 128, 128), {1, 0, c.w, c.h}));
    ASSERT_EQ(Send(g.get(), c.flags), PELAM_OK);
    s = sink->Last();
    EXPECT_EQ(s.frame, g.get()) << c.w;
    EXPECT_EQ(s.flags, c.flags) << c.w;
  }
  CTqnPtr<ITqnUnknown> none;
  EXPECT_EQ(CreateVideoDirectionalCubicConverter(nullptr, none.Receive()), PELAM_E_FAIL);
}

TEST_F(PictureNodeTest, DirectionalCubicConverterPassesWhenTheMachineIsTooSlowAndForwardsAccelerated) {
  PinnedCpu cpu(false);
  // Creation succeeds on the slow machine as well; the converter then just passes frames along.
  ASSERT_EQ(CreateVideoDirectionalCubicConverter(allocator.get(), node.Receive()), PELAM_OK);
  Wire(FrameSink::Make());
  CTqnPtr<IVideoFrame> f(Frame(FlatI420(640, 360, 9, 128, 128), {1, 0, 640, 360}));
  ASSERT_EQ(Send(f.get(), VIDEO_EXTRA_DOUBLE_REQUEST), PELAM_OK);
  EXPECT_EQ(sink->Last().frame, f.get());
  EXPECT_EQ(sink->Last().flags, uint32_t(VIDEO_EXTRA_DOUBLE_REQUEST));

  // Accelerated frames reach the consumer's accelerated input unchanged.
  CTqnPtr<ITqnUnknown> dcc;
  // A second converter, since node is already connected to the sink.
  ASSERT_EQ(CreateVideoDirectionalCubicConverter(allocator.get(), dcc.Receive()), PELAM_OK);
  testing::ConsumerOptions o;
  o.accel = true;
  o.accelMode = ACCEL_TARGET_D3D;
  o.device[0] = 5;
  CTqnPtr<testing::CTestConsumer> consumer(testing::CTestConsumer::Make(o));
  ASSERT_TRUE(ConnectVideo(dcc.get(), static_cast<IVideoInput*>(consumer.get())));
  CTqnPtr<IVideoAccelInput> accel;
  ASSERT_EQ(QueryInterfaceAs(dcc.get(), accel.Receive()), PELAM_OK);
  // Mode and device are the values put into the consumer's options, so the node must be passing on
  // its consumer's answer.
  uint32_t mode = 0, device[2] = {0, 0};
  EXPECT_EQ(accel->GetAccelTarget(&mode, device), PELAM_OK);
  EXPECT_EQ(mode, uint32_t(ACCEL_TARGET_D3D));
  EXPECT_EQ(device[0], 5u);
  // Not a real object: the test only compares the pointer, so the node has to hand it on without
  // looking into it.
  auto* marker = reinterpret_cast<IVideoAccelFrame*>(0x10);
  EXPECT_EQ(accel->ReceiveAccel(marker, 3, nullptr), PELAM_OK);
  EXPECT_EQ(consumer->AccelFrames(), std::vector<IVideoAccelFrame*>{marker});
  // The fixture's destructor knows only node and sink, so this pair is taken apart here.
  DisconnectAllVideo(dcc.get());
}

// ---- face beautifier ----

TEST_F(PictureNodeTest, FaceBeautifierMarksWhatItMadeAndPassesTaggedFrames) {
  ASSERT_EQ(CreateVideoFaceBeautifier(allocator.get(), node.Receive()), PELAM_OK);
  Wire(FrameSink::Make());
  CTqnPtr<IVideoFrame> f(Frame(SmoothI420(640, 360), {1, 1, 640, 360}, {0, 0, 640, 360}, 90));
  ASSERT_EQ(Send(f.get(), VIDEO_EXTRA_CONTENT), PELAM_OK);
  Seen s = sink->Last();
  EXPECT_NE(s.frame, f.get());
  // The new bit is added to the incoming flags and does not replace them.
  EXPECT_EQ(s.flags, uint32_t(VIDEO_EXTRA_CONTENT | VIDEO_EXTRA_BEAUTIFIED));
  EXPECT_EQ(s.format, (VideoFormat{1, 1, 640, 360}));
  EXPECT_EQ(s.rotation, 90);
  // A tagged frame is neither converted nor beautified.
  CTqnPtr<IVideoFrame> tagged(Frame(SmoothI420(640, 360), {1, 0, 640, 360}));
  // Apart from the tag this is a frame the node would work on, so the tag alone makes it pass.
  tagged->SetTag(3);
  ASSERT_EQ(Send(tagged.get(), VIDEO_EXTRA_CONTENT), PELAM_OK);
  s = sink->Last();
  EXPECT_EQ(s.frame, tagged.get());
  EXPECT_EQ(s.flags, uint32_t(VIDEO_EXTRA_CONTENT));
  // A bgra32 frame is converted first; without information the default record gains the bit.
  std::vector<uint8_t> bgra(size_t(320) * 240 * 4, 90);
  CTqnPtr<IVideoFrame> rgb(Frame(bgra, {VIDEO_FORMAT_BGRA32, 0, 320, 240}));
  // No record comes with the frame, so the outgoing one starts from the default, with rate 30 and
  // no flags.
  ASSERT_EQ(input->Receive(rgb.get(), 1, nullptr), PELAM_OK);
  s = sink->Last();
  EXPECT_EQ(s.format.format, 1u);
  EXPECT_EQ(s.flags, uint32_t(VIDEO_EXTRA_BEAUTIFIED));
  EXPECT_EQ(s.rate, 30.0f);
}

// ---- temporal denoiser ----

TEST_F(PictureNodeTest, TemporalDenoiserPassesUntilTheLibraryAsksThenMarksItsFrames) {
  // Pinned so that the library decides alike on different machines.
  PinnedCpu cpu(false);
  CTqnPtr<IVideoTemporalDenoise> denoise;
  ASSERT_EQ(CreateVideoTemporalDenoise(allocator.get(), denoise.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(denoise.get(), node.Receive()), PELAM_OK);
  Wire(FrameSink::Make());
  EXPECT_EQ(denoise->SetDenoiseParam(nullptr), PELAM_E_INVALIDARG);
  const VideoDenoiseParam p{0, 10, 0};
  EXPECT_EQ(denoise->SetDenoiseParam(&p), PELAM_OK);  // a low load keeps it enabled

  // A still picture with fresh noise (sigma 6) in every frame.
  const std::vector<uint8_t> clean = SmoothI420(640, 360, 11);
  std::mt19937 rng(1234);
  std::normal_distribution<double> noise(0.0, 6.0);
  std::vector<std::vector<uint8_t>> pool;
  for (int k = 0; k < 12; ++k) {
    std::vector<uint8_t> n = clean;
    // Rounded and clamped before the conversion, since 258 would otherwise wrap to 2 and put a
    // dark speck in a bright area.
    for (uint8_t& b : n) b = uint8_t(std::clamp(int(std::lround(b + noise(rng))), 0, 255));
    pool.push_back(std::move(n));
  }
  int firstDenoised = -1;
  for (int i = 0; i < 300 && firstDenoised < 0; ++i) {
    // Twelve noisy versions take turns, so neighbouring frames share the picture but not the
    // noise.
    CTqnPtr<IVideoFrame> f(Frame(pool[size_t(i) % pool.size()], {1, 0, 640, 360}));
    ASSERT_EQ(Send(f.get(), VIDEO_EXTRA_CONTENT), PELAM_OK);
    const Seen s = sink->Last();
    if ((s.flags & VIDEO_EXTRA_DENOISED) != 0) {
      firstDenoised = i;
      EXPECT_EQ(s.flags, uint32_t(VIDEO_EXTRA_CONTENT | VIDEO_EXTRA_DENOISED));
      EXPECT_NE(s.frame, f.get());
      EXPECT_EQ(s.format, (VideoFormat{1, 0, 640, 360}));
    } else {
      // The library said no: the frame itself with the incoming flags.
      ASSERT_EQ(s.frame, f.get()) << i;
      ASSERT_EQ(s.flags, uint32_t(VIDEO_EXTRA_CONTENT)) << i;
    }
  }
  // This also fails when nothing was denoised in 300 frames, because the index is then still -1.
  EXPECT_GT(firstDenoised, 100);  // only after the library's warm-up
}

// ---- coordinator ----

class CoordinatorTest : public PictureNodeTest {
 protected:
  void Make(FrameSink* s) {
    ASSERT_EQ(CreateVideoCoordinator(allocator.get(), node.Receive()), PELAM_OK);
    // The sink is the caller's choice here, because the size limit is part of the consumer and not
    // of the node.
    Wire(s);
  }
  Seen Through(IVideoFrame* f, uint32_t flags = 0) {
    const size_t n = sink->Count();
    EXPECT_EQ(Send(f, flags), PELAM_OK);
    EXPECT_EQ(sink->Count(), n + 1);
    return sink->Last();
  }
};

TEST_F(CoordinatorTest, CropsOrScalesToTheConsumersLimit) {
  Make(FrameSink::WithLimit(1280, 720));
  const std::vector<uint8_t> pic = SmoothI420(1920, 1080, 5);
  // The visible rectangle is exactly as large as the limit, so cutting it out is enough and the
  // pixels must match the source one to one, shifted by (320, 180).
  CTqnPtr<IVideoFrame> cropped(Frame(pic, {1, 1, 1920, 1080}, {320, 180, 1280, 720}, 270));
  const Seen c = Through(cropped.get(), VIDEO_EXTRA_REPEATED | VIDEO_EXTRA_CONTENT);
  ASSERT_EQ(c.format, (VideoFormat{1, 1, 1280, 720}));
  EXPECT_EQ(c.rect, (PelamRect{0, 0, 1280, 720}));
  EXPECT_EQ(c.rotation, 270);
  EXPECT_EQ(c.flags, uint32_t(VIDEO_EXTRA_CONTENT));
  bool same = true;
  // Steps of 7 and 5 reach even and odd positions without visiting each pixel; the loops end at
  // the first difference.
  for (uint32_t y = 0; y < 720 && same; y += 7)
    for (uint32_t x = 0; x < 1280 && same; x += 5) {
      same = Sample(c.bytes, 1280, 720, 0, x, y) == Sample(pic, 1920, 1080, 0, x + 320, y + 180) &&
             Sample(c.bytes, 1280, 720, 2, x, y) == Sample(pic, 1920, 1080, 2, x + 320, y + 180);
    }
  EXPECT_TRUE(same);

  CTqnPtr<IVideoFrame> whole(Frame(pic, {1, 0, 1920, 1080}));
  const Seen w = Through(whole.get());
  EXPECT_EQ(w.format, (VideoFormat{1, 0, 1280, 720}));
  EXPECT_EQ(w.rect, (PelamRect{0, 0, 1280, 720}));
  // Here the height decides: 720 / 1200 = 0.6, and 1920 * 0.6 = 1152.
  CTqnPtr<IVideoFrame> tall(Frame(SmoothI420(1920, 1200), {2, 0, 1920, 1200}));
  const Seen t = Through(tall.get());
  EXPECT_EQ(t.format, (VideoFormat{2, 0, 1152, 720}));  // YV12 stays YV12
  // Small enough: unchanged.
  CTqnPtr<IVideoFrame> fits(Frame(FlatI420(1280, 720, 1, 2, 3), {1, 0, 1280, 720}));
  EXPECT_EQ(Through(fits.get()).frame, fits.get());
  // Other formats pass unchanged whatever their size.
  CTqnPtr<IVideoFrame> bgr(Frame(std::vector<uint8_t>(size_t(1921) * 1081 * 3 + 4000), {5, 0, 1921, 1081}));
  EXPECT_EQ(Through(bgr.get()).frame, bgr.get());
}

TEST_F(CoordinatorTest, RefusesWhatDoesNotDescribeAPicture) {
  Make(FrameSink::WithLimit(1280, 720));
  // Two bytes per pixel are more than I420 needs, so the odd width is the only reason to refuse.
  CTqnPtr<IVideoFrame> odd(Frame(std::vector<uint8_t>(size_t(641) * 480 * 2), {1, 0, 641, 480}));
  EXPECT_EQ(Send(odd.get()), PELAM_E_INVALIDARG);
  // Each part fits, the rectangle does not: refused, nothing read past the picture.
  CTqnPtr<IVideoFrame> beyond(Frame(FlatI420(1920, 1080, 1, 2, 3), {1, 0, 1920, 1080}, {960, 0, 1280, 720}));
  EXPECT_EQ(Send(beyond.get()), PELAM_E_INVALIDARG);
  CTqnPtr<IVideoFrame> negative(Frame(FlatI420(1920, 1080, 1, 2, 3), {1, 0, 1920, 1080}, {-2, 0, 100, 100}));
  EXPECT_EQ(Send(negative.get()), PELAM_E_INVALIDARG);
  // I420 at this size needs 3110400 bytes; the node has to compare lengths before it reads.
  CTqnPtr<IVideoFrame> shortData(Frame(std::vector<uint8_t>(100), {1, 0, 1920, 1080}));
  EXPECT_EQ(Send(shortData.get()), PELAM_E_INVALIDARG);
  EXPECT_EQ(input->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);
  // None of the refused frames reached the consumer.
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(CoordinatorTest, ConsumersWithoutALimitOrAZeroWordAndNoConsumer) {
  // Without a consumer nothing is delivered.
  ASSERT_EQ(CreateVideoCoordinator(allocator.get(), node.Receive()), PELAM_OK);
  // Wire has not run yet, so the input is fetched by hand.
  ASSERT_EQ(QueryInterfaceAs(node.get(), input.Receive()), PELAM_OK);
  CTqnPtr<IVideoFrame> f(Frame(FlatI420(1920, 1080, 1, 2, 3), {1, 0, 1920, 1080}));
  EXPECT_EQ(Send(f.get()), PELAM_OK);
  // A consumer without a size answer takes frames unchanged.
  Wire(FrameSink::Make());
  EXPECT_EQ(Send(f.get()), PELAM_OK);
  EXPECT_EQ(sink->Count(), 1u);
  EXPECT_EQ(sink->Last().frame, f.get());
  // {1280, 0}: the 0 is no limit, so the width decides.
  ASSERT_TRUE(DisconnectAllVideo(node.get()));
  sink->Release();
  Wire(FrameSink::WithLimit(1280, 0));
  EXPECT_EQ(Through(f.get()).format, (VideoFormat{1, 0, 1280, 720}));
  // An odd corner: the output keeps the region in place from {1, 1}.
  CTqnPtr<IVideoFrame> oddCorner(Frame(SmoothI420(1920, 1080), {1, 0, 1920, 1080}, {321, 181, 1000, 600}));
  const Seen o = Through(oddCorner.get());
  EXPECT_EQ(o.format, (VideoFormat{1, 0, 1002, 602}));
  EXPECT_EQ(o.rect, (PelamRect{1, 1, 1000, 600}));
  EXPECT_EQ(Sample(o.bytes, 1002, 602, 0, 1, 1), Sample(SmoothI420(1920, 1080), 1920, 1080, 0, 321, 181));
}

}  // namespace
}  // namespace picture_nodes_test_cases
}  // namespace Pelam
