// The data grabbers and the share-to-video converter: cursor conversion, callbacks before the
// consumer, the six share formats, refusals of bad share data, repeats, cursor drawing (against
// the blend formula and ImageMagick's composite), the region step and the connection hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/engine/pixel_routines.h"
#include "media/nodes/as_converter.h"
#include "media/nodes/data_grabbers.h"
#include "media/tests/test_nodes.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- cursors ----

struct Cursor {
  // image points into these two vectors, so they must not be resized while it is in use. Moving a
  // Cursor keeps the buffers, but the image of a copy would still point into the original.
  Bytes mask, color;
  CursorImage image{};
};

// A 32-bit cursor of w x h with the given stride; pixel (x, y) from fn.
template <class Fn>
Cursor Cursor32(int w, int h, int stride, Fn fn, int hotX = 0, int hotY = 0) {
  Cursor c;
  // A mask row is rounded up to whole 32-bit words: 33 pixels take (33 + 31) / 32 x 4 = 8 bytes.
  c.mask.assign(size_t((w + 31) / 32 * 4) * h, 0);
  // Bytes between the end of a row and the stride keep the value 0xCD, so a conversion that
  // ignored the stride would show it. A width of 3 with stride 16 leaves 4 such bytes a row.
  c.color.assign(size_t(stride) * h, 0xCD);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = fn(x, y);
      std::memcpy(&c.color[size_t(y) * stride + size_t(x) * 4], &p, 4);
    }
  c.image = CursorImage{hotX, hotY, w, h, stride, 0, 32, c.mask.data(), uint32_t(c.mask.size()), c.color.data(),
                        uint32_t(c.color.size())};
  return c;
}

// Blue is the lowest byte, so on a little-endian machine the memcpy in Cursor32 lays a pixel down
// as blue, green, red, alpha.
uint32_t Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

TEST(CursorConversion, OneBitTable) {
  // Four pixels: (M, C) = (1, 0), (0, 0), (0, 1), (1, 1); rows step by the stride (4).
  Cursor c;
  // The first pixel is the highest bit. The mask 0x90 starts with 1001 and the colour 0x30 with
  // 0011, which read column by column give the four pairs.
  c.mask = {0x90, 0, 0, 0};
  c.color = {0x30, 0, 0, 0};
  c.image = CursorImage{0, 0, 4, 1, 4, 0, 1, c.mask.data(), 4, c.color.data(), 4};
  ASSERT_TRUE(IsValidCursorImage(&c.image));
  uint8_t out[16];
  // The buffer starts with a value that is not expected anywhere in the result, so a pixel left
  // unwritten is noticed, even the transparent one.
  std::memset(out, 0x77, sizeof out);
  ConvertCursorToBgra(c.image, out);
  // Mask 1 with colour 0 is transparent and mask 0 gives opaque black or white. Mask 1 with colour
  // 1 has no counterpart in BGRA and comes out as opaque black.
  const uint8_t want[16] = {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  EXPECT_EQ(0, std::memcmp(out, want, 16));
}

TEST(CursorConversion, ThirtyTwoBitRowsCopiedWithTheirStride) {
  const Cursor c = Cursor32(3, 2, 16, [](int x, int y) { return Bgra(uint8_t(x), uint8_t(y), 9, 200); });
  uint8_t out[3 * 2 * 4];
  ConvertCursorToBgra(c.image, out);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // The output rows are packed: the second row starts at byte 12, although it starts at byte
      // 16 in the source.
      const uint8_t* p = out + (y * 3 + x) * 4;
      EXPECT_EQ(p[0], x);
      EXPECT_EQ(p[1], y);
      EXPECT_EQ(p[3], 200);
    }
}

// ---- grabbers ----

struct Log {
  // The sink and the consumer write to the same list, so their order relative to each other can be
  // compared.
  std::vector<std::string> events;
};

// Serves both grabbers. It notes each callback in the log and keeps the last arguments for the
// checks.
class CGrabberSink final : public IASDataGrabberSink, public IVideoDataGrabberSink {
 public:
  // The log is borrowed and has to outlive the sink.
  explicit CGrabberSink(Log* log) : m_log(log) {}
  HRESULT OnCursorData(uint32_t id, const uint8_t* pixels, uint32_t length, const PelamSize* size,
                       const PelamRect* place, uint32_t) override {
    m_log->events.push_back("cursor " + std::to_string(id));
    // The cursor pixels are copied, so they can be read after the callback. OnVideoData keeps the
    // bare pointer instead, which is good for as long as the frame lives.
    lastPixels.assign(pixels, pixels + length);
    lastSize = *size;
    lastPlace = *place;
    return PELAM_E_FAIL;  // not examined
  }
  HRESULT OnFrameData(uint32_t id, const uint8_t*, uint32_t, const VideoFormat*, const PelamRect*, const PelamRect*,
                      uint32_t, const PelamPoint*, uint32_t) override {
    m_log->events.push_back("frame " + std::to_string(id));
    return PELAM_OK;
  }
  HRESULT OnVideoData(const uint8_t* data, uint32_t length, const VideoFormat* format, const PelamRect* rect,
                      int32_t rotation, uint32_t timeMs, const VideoFrameExtraInfo*) override {
    m_log->events.push_back("video");
    videoData = data;
    videoLength = length;
    videoFormat = *format;
    videoRect = *rect;
    videoRotation = rotation;
    videoTime = timeMs;
    return PELAM_OK;
  }
  Bytes lastPixels;
  PelamSize lastSize{};
  PelamRect lastPlace{};
  const uint8_t* videoData = nullptr;
  uint32_t videoLength = 0;
  VideoFormat videoFormat{};
  PelamRect videoRect{};
  int32_t videoRotation = -1;
  uint32_t videoTime = 0;

 private:
  Log* m_log;
};

// A share consumer that writes to the same log.
class CLoggingASConsumer final : public CTqnUnknown, public IASInput {
 public:
  // Borrows the log as well. The object itself is reference counted, so a test that keeps a
  // pointer has to AddRef it.
  explicit CLoggingASConsumer(Log* log) : m_log(log) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT DeliverCursor(uint32_t id, const CursorImage*, const PelamSize*, const PelamPoint*, uint32_t) override {
    m_log->events.push_back("consumer cursor " + std::to_string(id));
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t id, const uint8_t*, uint32_t, const VideoFormat*, const PelamRect*, const PelamRect*,
                  uint32_t, const PelamPoint*, uint32_t) override {
    m_log->events.push_back("consumer frame " + std::to_string(id));
    return PELAM_OK;
  }

 private:
  Log* m_log;
};

template <class I>
CTqnPtr<I> As(ITqnUnknown* u) {
  // p owns the queried reference and passes it to the caller. EXPECT is used because a gtest
  // ASSERT cannot stand in a function that returns a value.
  CTqnPtr<I> p;
  EXPECT_GE(QueryInterfaceAs(u, p.Receive()), 0);
  return p;
}

TEST(ASDataGrabber, CursorPlaceConversionsAndOrder) {
  Log log;
  // Declared before the grabber, so at the end of the test the grabber is destroyed while the sink
  // and the log still exist.
  CGrabberSink sink(&log);
  CTqnPtr<ITqnUnknown> g;
  EXPECT_EQ(CreateASDataGrabber(nullptr, g.Receive()), PELAM_E_FAIL);
  ASSERT_EQ(CreateASDataGrabber(&sink, g.Receive()), PELAM_OK);
  auto* consumer = new CLoggingASConsumer(&log);
  consumer->AddRef();
  ASSERT_TRUE(ConnectAS(g.get(), consumer->GetUnknown()));
  auto in = As<IASInput>(g.get());

  Cursor c = Cursor32(32, 32, 128, [](int x, int y) { return Bgra(uint8_t(x), uint8_t(y), 1, 255); }, 4, 4);
  const PelamSize drawn{64, 64};
  const PelamPoint at{100, 100};
  ASSERT_EQ(in->DeliverCursor(1, &c.image, &drawn, &at, 5), PELAM_OK);
  // The 32-pixel cursor is drawn at 64, so its hot spot of 4 counts 4 x 64 / 32 = 8, and the place
  // starts at 100 - 8 = 92.
  EXPECT_EQ(sink.lastPlace, (PelamRect{92, 92, 64, 64}));
  // The size reported is that of the cursor's own pixels. The drawn size of 64 shows in the place.
  EXPECT_EQ(sink.lastSize.width, 32);
  ASSERT_EQ(sink.lastPixels.size(), 32u * 32 * 4);
  // Blue holds the x of the pixel, so the pixel in column 7 of row 5 reads 7.
  EXPECT_EQ(sink.lastPixels[(5 * 32 + 7) * 4], 7);
  // The same identifier and size: not converted again (the old pixels are shown).
  c.color[0] = 99;
  ASSERT_EQ(in->DeliverCursor(1, &c.image, &drawn, &at, 6), PELAM_OK);
  EXPECT_EQ(sink.lastPixels[0], 0);
  // A new identifier converts again.
  ASSERT_EQ(in->DeliverCursor(2, &c.image, &drawn, &at, 7), PELAM_OK);
  EXPECT_EQ(sink.lastPixels[0], 99);
  // The same identifier with a new size converts again.
  Cursor small = Cursor32(8, 8, 32, [](int, int) { return Bgra(50, 0, 0, 255); });
  // Identifier 2 is already known, so the new size alone has to trigger the conversion. Reusing
  // the old pixels would give 4096 bytes instead of 256.
  ASSERT_EQ(in->DeliverCursor(2, &small.image, &drawn, &at, 8), PELAM_OK);
  EXPECT_EQ(sink.lastPixels.size(), 8u * 8 * 4);
  EXPECT_EQ(sink.lastPixels[0], 50);
  // An invalid record: PELAM_E_FAIL and nothing called.
  const size_t before = log.events.size();
  CursorImage bad = small.image;
  bad.bitsPerPixel = 8;
  EXPECT_EQ(in->DeliverCursor(3, &bad, &drawn, &at, 9), PELAM_E_FAIL);
  EXPECT_EQ(log.events.size(), before);

  const VideoFormat f{2, 0, 4, 4};
  const PelamRect r{0, 0, 4, 4};
  uint8_t px[64] = {};
  ASSERT_EQ(in->Deliver(11, px, 64, &f, &r, nullptr, 0, nullptr, 10), PELAM_OK);
  // In each call the sink comes before the consumer. The sink's cursor callback returns a failure
  // and the consumer is still served, so that result must not stop the delivery. A cursor that is
  // not converted again still reaches both.
  const std::vector<std::string> want = {"cursor 1",        "consumer cursor 1", "cursor 1", "consumer cursor 1",
                                         "cursor 2",        "consumer cursor 2", "cursor 2", "consumer cursor 2",
                                         "frame 11",        "consumer frame 11"};
  EXPECT_EQ(log.events, want);
  DisconnectAllAS(g.get());
  consumer->Release();
}

TEST(VideoDataGrabber, CallbackThenConsumerAndNullFrames) {
  Log log;
  CGrabberSink sink(&log);
  CTqnPtr<ITqnUnknown> g;
  EXPECT_EQ(CreateVideoDataGrabber(nullptr, g.Receive()), PELAM_E_FAIL);
  ASSERT_EQ(CreateVideoDataGrabber(&sink, g.Receive()), PELAM_OK);
  CTqnPtr<testing::CTestConsumer> consumer(testing::CTestConsumer::Make());
  ASSERT_TRUE(ConnectVideo(g.get(), consumer->GetUnknown()));
  auto in = As<IVideoInput>(g.get());
  // A null frame has to be refused before the callback, which reads the frame, and before the
  // consumer.
  EXPECT_EQ(in->Receive(nullptr, 1, nullptr), PELAM_E_INVALIDARG);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(consumer->FrameCount(), 0u);

  CTqnPtr<IVideoFrameAllocator> alloc;
  ASSERT_EQ(CreateVideoFrameAllocator(16, alloc.Receive()), PELAM_OK);
  CTqnPtr<IVideoFrame> frame;
  ASSERT_EQ(alloc->Alloc(64 * 48 * 3 / 2, frame.Receive()), PELAM_OK);
  // Alloc sets the room and not the length. The length passed to the sink below is the one set
  // here.
  frame->SetLength(64 * 48 * 3 / 2);
  const VideoFormat f{VIDEO_FORMAT_I420, 1, 64, 48};
  frame->SetFormat(&f);
  frame->SetRotation(180);
  const VideoFrameExtraInfo info{25.0f, 1};
  ASSERT_EQ(in->Receive(frame.get(), 33, &info), PELAM_OK);
  EXPECT_EQ(log.events, std::vector<std::string>{"video"});
  EXPECT_EQ(sink.videoRect, (PelamRect{0, 0, 64, 48}));  // no rectangle: the whole frame
  EXPECT_EQ(sink.videoFormat, f);
  EXPECT_EQ(sink.videoRotation, 180);
  EXPECT_EQ(sink.videoLength, 64u * 48 * 3 / 2);
  EXPECT_EQ(sink.videoTime, 33u);
  ASSERT_EQ(consumer->FrameCount(), 1u);
  // The grabber looks at the frame and passes on the same object, not a copy.
  EXPECT_EQ(consumer->Frames()[0], frame.get());
  DisconnectAllVideo(g.get());
}

// ---- the converter ----

// Keeps the frames it receives with their flags.
class CFrameKeeper final : public CTqnUnknown, public IVideoInput {
 public:
  // Offers IVideoInput and leaves the other identifiers to the base class. A null out pointer is
  // answered before anything is written.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    // The reference keeps the frame alive until the destructor. This also makes pointer
    // comparisons between frames meaningful, since a released frame's address could come back for
    // a new one.
    frame->AddRef();
    frames.push_back(frame);
    // 0xFFFF marks a delivery without extra information, which keeps it apart from flags of 0.
    flags.push_back(extra != nullptr ? extra->flags : 0xFFFF);
    times.push_back(timeMs);
    return PELAM_OK;
  }
  ~CFrameKeeper() override {
    for (auto* f : frames) f->Release();
  }
  // The last frame's bytes, format and rectangle.
  Bytes Data(size_t i) const {
    // Copies the bytes of frame i from its data pointer, so the result can be compared with a
    // whole expected picture.
    uint8_t* d = nullptr;
    uint32_t n = 0;
    frames[i]->GetData(&d);
    frames[i]->GetLength(&n);
    return Bytes(d, d + n);
  }
  VideoFormat Format(size_t i) const {
    VideoFormat f{};
    frames[i]->GetFormat(&f);
    return f;
  }
  PelamRect Rect(size_t i) const {
    PelamRect r{};
    frames[i]->GetRect(&r);
    return r;
  }
  std::vector<IVideoFrame*> frames;
  std::vector<uint32_t> flags, times;
};

// A region selector with a preset answer. It stores what the converter passed in, so that a test
// can check the visible size and the cursor point.
struct Selector final : IASRegionSelector {
  HRESULT SelectRegion(const PelamSize* visible, const PelamPoint* point, const PelamRect* rect,
                       PelamRect* region) override {
    ++calls;
    lastVisible = *visible;
    // The point and the rectangle may be null. lastPoint keeps its earlier value in that case, so
    // a test has to look at hadPoint first.
    hadPoint = point != nullptr;
    hadRect = rect != nullptr;
    if (point != nullptr) lastPoint = *point;
    *region = answer;
    // The region is written even when result is a failure, so the converter has to judge by the
    // result and not by the region.
    return result;
  }
  PelamRect answer{0, 0, 0, 0};
  HRESULT result = PELAM_OK;
  int calls = 0;
  PelamSize lastVisible{};
  PelamPoint lastPoint{};
  bool hadPoint = false, hadRect = false;
};

// Joins a fresh converter to a CFrameKeeper. Send and SendCursor call the converter's input
// directly, without a producer port, and the composed frames collect in keeper.
class Converter : public ::testing::Test {
 protected:
  void SetUp() override { Make(nullptr); }
  // SetUp calls this without a selector. A test calls it again to get a selector or to start with
  // no stored picture, cursor or frames.
  void Make(IASRegionSelector* selector) {
    keeper.Release();
    // The old converter can live a little longer, because in still refers to it until the end of
    // this function.
    conv.Release();
    ASSERT_EQ(CreateVideoFrameAllocator(16, alloc.Receive()), PELAM_OK);
    ASSERT_EQ(CreateASData2VideoFrameConverter(selector, alloc.get(), conv.Receive()), PELAM_OK);
    auto* k = new CFrameKeeper();
    k->AddRef();
    // Attach takes over the reference from AddRef without adding another.
    keeper.Attach(k);
    ASSERT_TRUE(ConnectVideo(conv.get(), keeper->GetUnknown()));
    in = As<IASInput>(conv.get());
  }
  void TearDown() override {
    // conv can be empty when Make stopped at a failed ASSERT.
    if (conv) DisconnectAllVideo(conv.get());
    in.Release();
  }
  CASData2VideoFrameConverter* Object() {
    // Goes from the interface down to the concrete class. This holds because in comes from the
    // converter's factory.
    return static_cast<CASData2VideoFrameConverter*>(static_cast<IASInput*>(in.get()));
  }
  HRESULT Send(uint32_t id, const Bytes& data, VideoFormat f, PelamRect r, uint32_t n = 0, PelamPoint space = {0, 0},
               uint32_t length = 0xFFFFFFFF) {
    // The list has a single rectangle, so n has to be 0 or 1. With 0 the list is passed as null.
    // The length 0xFFFFFFFF means the full size of data.
    const PelamRect changed{0, 0, 1, 1};
    return in->Deliver(id, data.data(), length == 0xFFFFFFFF ? uint32_t(data.size()) : length, &f, &r,
                       n ? &changed : nullptr, n, &space, 40);
  }
  HRESULT SendCursor(uint32_t id, const Cursor& c, PelamSize drawn, PelamPoint at) {
    return in->DeliverCursor(id, &c.image, &drawn, &at, 50);
  }
  CTqnPtr<IVideoFrameAllocator> alloc;
  CTqnPtr<ITqnUnknown> conv;
  CTqnPtr<IASInput> in;
  CTqnPtr<CFrameKeeper> keeper;
};

Bytes Pattern(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  // i * 31 alone would repeat after 256 bytes. The part with i >> 5 changes along the way, so
  // swapped or shifted rows are noticed.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 31 + seed * 7) ^ (i >> 5));
  return b;
}

TEST_F(Converter, SixShareFormats) {
  const int W = 3, H = 4;
  const int S = 12;  // 3 x 3 rounded up to 4
  const Bytes px32 = Pattern(W * H * 4);
  struct Case {
    uint32_t code;
    bool bottomUp, swap;
  } packed[] = {{2, false, false}, {3, true, false}, {4, false, true}, {5, true, true}};
  // Each picture gets a new identifier. With an old one and no changed rectangles the converter
  // would answer with the last frame instead of converting.
  uint32_t id = 1;
  for (const auto& c : packed) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(Send(id++, px32, {c.code, 1, W, H}, {0, 0, W, H}), PELAM_OK);
    const size_t i = keeper->frames.size() - 1;
    // The colour-space word 1 that was sent becomes 0 for the BGR24 result. The I420 results below
    // keep it.
    EXPECT_EQ(keeper->Format(i), (VideoFormat{VIDEO_FORMAT_BGR24, 0, W, H}));
    EXPECT_EQ(keeper->flags[i], 1u);
    const Bytes out = keeper->Data(i);
    ASSERT_EQ(out.size(), size_t(S * H));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Bottom-up codes store the last row first: output row 0 comes from source row 3. With
        // swap the bytes 0 and 2 change places, and the fourth byte is dropped in all four codes.
        const int sy = c.bottomUp ? H - 1 - y : y;
        const uint8_t* s = &px32[(sy * W + x) * 4];
        const uint8_t* d = &out[y * S + x * 3];
        for (int k = 0; k < 3; ++k) EXPECT_EQ(d[k], s[c.swap ? 2 - k : k]);
      }
  }
  // Code 1: the bytes as received, colour-space word kept.
  const Bytes i420 = Pattern(8 * 6 * 3 / 2, 3);
  ASSERT_EQ(Send(id++, i420, {1, 1, 8, 6}, {0, 0, 8, 6}), PELAM_OK);
  EXPECT_EQ(keeper->Format(keeper->frames.size() - 1), (VideoFormat{VIDEO_FORMAT_I420, 1, 8, 6}));
  EXPECT_EQ(keeper->Data(keeper->frames.size() - 1), i420);
  // Code 6: 9 x 7 becomes 8 x 6 I420; the rectangle {1, 1, 7, 5} is made even.
  const int W6 = 9, H6 = 7, P = 8 * 6;
  // The planes have the even size already, so 3 x 48 = 144 bytes go with a format that says 9 x 7.
  Bytes i444(3 * P);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < P; ++j) i444[k * P + j] = uint8_t(k == 0 ? 16 + j * 3 : 100 + k * 20);
  ASSERT_EQ(Send(id++, i444, {6, 1, W6, H6}, {1, 1, 7, 5}), PELAM_OK);
  const size_t i = keeper->frames.size() - 1;
  EXPECT_EQ(keeper->Format(i), (VideoFormat{VIDEO_FORMAT_I420, 1, 8, 6}));
  // The left and top edges move up from 1 to 2 while the right edge 1 + 7 = 8 and the bottom edge
  // 1 + 5 = 6 are even and stay. That leaves 8 - 2 = 6 by 6 - 2 = 4.
  EXPECT_EQ(keeper->Rect(i), (PelamRect{2, 2, 6, 4}));
  const Bytes out = keeper->Data(i);
  ASSERT_EQ(out.size(), size_t(P * 3 / 2));
  EXPECT_EQ(0, std::memcmp(out.data(), i444.data(), P));  // luma kept
  EXPECT_EQ(out[P], 120);                                   // flat chroma stays flat
  // A chroma plane of the I420 result has 48 / 4 = 12 bytes, so the second one starts at 60. The
  // flat values 120 and 140 also show that the planes are not exchanged.
  EXPECT_EQ(out[P + P / 4], 140);
}

TEST_F(Converter, RefusalsChangeNothing) {
  const Bytes good = Pattern(8 * 6 * 4);
  ASSERT_EQ(Send(7, good, {2, 0, 8, 6}, {0, 0, 8, 6}), PELAM_OK);
  IVideoFrame* first = keeper->frames[0];
  // Large enough for the widest row, 20000 x 2 x 4 bytes, so that row is refused for its width and
  // not for missing data.
  const Bytes big(20000 * 2 * 4);
  // The rectangle rows miss by one: 4 + 5 = 9 is past the width 8 and 1 + 6 = 7 past the height 6.
  // The short length is 191 of 192 bytes, and an 8 x 6 I420 picture would need 72 bytes where 48
  // are given.
  struct Case {
    const char* what;
    VideoFormat f;
    PelamRect r;
    uint32_t length;
    uint32_t n;
    const Bytes* data;
  } cases[] = {
      {"code 1 width 641", {1, 0, 641, 2}, {0, 0, 2, 2}, 641 * 2 * 2, 0, &big},
      {"colour-space word 2", {2, 2, 8, 6}, {0, 0, 8, 6}, 0xFFFFFFFF, 0, &good},
      {"x = W + 1", {2, 0, 8, 6}, {9, 0, 1, 1}, 0xFFFFFFFF, 0, &good},
      {"x + w = W + 1", {2, 0, 8, 6}, {4, 0, 5, 6}, 0xFFFFFFFF, 0, &good},
      {"y + h = H + 1", {2, 0, 8, 6}, {0, 1, 8, 6}, 0xFFFFFFFF, 0, &good},
      {"width 0", {2, 0, 8, 6}, {0, 0, 0, 6}, 0xFFFFFFFF, 0, &good},
      {"short length", {2, 0, 8, 6}, {0, 0, 8, 6}, 8 * 6 * 4 - 1, 0, &good},
      {"length 0", {2, 0, 8, 6}, {0, 0, 8, 6}, 0, 0, &good},
      {"20000 wide", {2, 0, 20000, 2}, {0, 0, 1, 1}, 20000 * 2 * 4, 0, &big},
      {"code 0", {0, 0, 8, 6}, {0, 0, 8, 6}, 0xFFFFFFFF, 0, &good},
      {"code 7", {7, 0, 8, 6}, {0, 0, 8, 6}, 0xFFFFFFFF, 0, &good},
      {"width 0 picture", {2, 0, 0, 6}, {0, 0, 1, 1}, 0xFFFFFFFF, 0, &good},
      {"code 6 past the even size", {6, 0, 9, 7}, {0, 0, 9, 7}, 9 * 7 * 3, 0, &big},
      {"code 1 short", {1, 0, 8, 6}, {0, 0, 8, 6}, 8 * 6, 0, &good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The identifier 8 differs from the stored 7, so a refused call that still stored it would
    // spoil the repeat at the end of the test.
    EXPECT_EQ(Send(8, *c.data, c.f, c.r, c.n, {0, 0}, c.length), PELAM_E_INVALIDARG);
  }
  // A list count without a list.
  const VideoFormat f{2, 0, 8, 6};
  const PelamRect r{0, 0, 8, 6};
  EXPECT_EQ(in->Deliver(8, good.data(), uint32_t(good.size()), &f, &r, nullptr, 2, nullptr, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(in->Deliver(8, nullptr, 10, &f, &r, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(in->Deliver(8, good.data(), 10, nullptr, &r, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(keeper->frames.size(), 1u);
  // The last frame and identifier are as they were: the repeat answers with the same object.
  ASSERT_EQ(Send(7, good, {2, 0, 8, 6}, {0, 0, 8, 6}), PELAM_OK);
  ASSERT_EQ(keeper->frames.size(), 2u);
  // Getting the same object back needs both the old identifier and the old frame, so neither was
  // touched by the refusals.
  EXPECT_EQ(keeper->frames[1], first);
}

TEST_F(Converter, RepeatsAndChangedRectangles) {
  const Bytes px = Pattern(8 * 6 * 4);
  ASSERT_EQ(Send(5, px, {2, 0, 8, 6}, {0, 0, 8, 6}), PELAM_OK);
  // The same identifier without changed rectangles is a repeat: the converter sends the frame it
  // already has and adds 2 to the flags, 1 | 2 = 3.
  ASSERT_EQ(Send(5, px, {2, 0, 8, 6}, {0, 0, 8, 6}), PELAM_OK);
  ASSERT_EQ(keeper->frames.size(), 2u);
  EXPECT_EQ(keeper->frames[0], keeper->frames[1]);
  EXPECT_EQ(keeper->flags[0], 1u);
  EXPECT_EQ(keeper->flags[1], 3u);
  EXPECT_EQ(keeper->times[1], 40u);
  // One changed rectangle means new content under the old identifier, so a new frame is composed
  // and the repeat bit is absent.
  ASSERT_EQ(Send(5, px, {2, 0, 8, 6}, {0, 0, 8, 6}, 1), PELAM_OK);
  ASSERT_EQ(keeper->frames.size(), 3u);
  EXPECT_NE(keeper->frames[2], keeper->frames[1]);
  EXPECT_EQ(keeper->flags[2], 1u);
}

// The blend formula of the share cursor, written out: alpha 0 leaves the frame pixel alone.
void ExpectedBlend(Bytes* frame, int S, const Bytes& cursor, int cw, int ch, int dx, int dy) {
  // There is no clipping here, so the cursor has to lie wholly inside the frame.
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      const uint8_t* s = &cursor[(y * cw + x) * 4];
      const int A = s[3];
      // The skip matters: with alpha 0 the formula would still darken the pixel, 200 x 255 / 256 =
      // 199.
      if (A == 0) continue;
      uint8_t* d = &(*frame)[(dy + y) * S + (dx + x) * 3];
      // Both products are divided by 256 and truncated separately. With alpha 128, 200 under 100
      // gives 99 + 50 = 149. Opaque white gives 255 x 255 / 256 = 254, the value that other tests
      // expect.
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(d[k] * (255 - A) / 256 + s[k] * A / 256);
    }
}

TEST_F(Converter, CursorBeforeFrameRepeatedAndOnBgr24) {
  // The alpha runs from 0 at the first pixel through many partial values, so the skip and the
  // blend are both exercised.
  Cursor c = Cursor32(16, 12, 64, [](int x, int y) {
    return Bgra(uint8_t(x * 15), uint8_t(y * 20), uint8_t(200 - x * 5), uint8_t((x * 17 + y * 29) % 256));
  }, 2, 3);
  // Before any frame: 0 and nothing delivered.
  ASSERT_EQ(SendCursor(1, c, {16, 12}, {12, 13}), PELAM_OK);
  EXPECT_TRUE(keeper->frames.empty());
  const int W = 40, H = 30, S = 120;
  const Bytes px = Pattern(W * H * 4, 9);
  // The cursor sent earlier is kept and drawn into this first frame. The cursor space equals the
  // picture size, so positions need no scaling: 12 - 2 and 13 - 3 give the origin (10, 10).
  ASSERT_EQ(Send(1, px, {2, 0, W, H}, {0, 0, W, H}, 0, {W, H}), PELAM_OK);
  ASSERT_EQ(keeper->frames.size(), 1u);
  // Expected: the stored picture with the cursor at origin (10, 10), its own size.
  Bytes stored(S * H);
  Convert32To24(H, px.data(), W * 4, stored.data(), S, W);
  // stored stays without a cursor, because the moved cursor below is expected on a clean picture.
  Bytes want = stored;
  Bytes cursor(16 * 12 * 4);
  ConvertCursorToBgra(c.image, cursor.data());
  ExpectedBlend(&want, S, cursor, 16, 12, 10, 10);
  EXPECT_EQ(keeper->Data(0), want);

  // ImageMagick's composite of the same pixels (straight alpha, "over") is within 3.
  auto ppm = [](const Bytes& bgr, int w, int h, int stride) {
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    // The file format wants red first and rows without padding, so the channels are written from 2
    // down to 0.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 2; k >= 0; --k) s.push_back(char(bgr[y * stride + x * 3 + k]));
    return s;
  };
  std::string pam = "P7\nWIDTH 16\nHEIGHT 12\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (int i = 0; i < 16 * 12; ++i) {
    pam.push_back(char(cursor[i * 4 + 2]));
    pam.push_back(char(cursor[i * 4 + 1]));
    pam.push_back(char(cursor[i * 4 + 0]));
    pam.push_back(char(cursor[i * 4 + 3]));
  }
  const std::string bg = tqn::test::tmp_path("bg.ppm"), fg = tqn::test::tmp_path("cursor.pam");
  const std::string out = tqn::test::tmp_path("out.ppm");
  ASSERT_TRUE(tqn::test::write_file(bg, ppm(stored, W, H, S)));
  ASSERT_TRUE(tqn::test::write_file(fg, pam));
  ASSERT_EQ(tqn::test::run_program({CONVERT, bg, fg, "-geometry", "+10+10", "-compose", "over", "-composite",
                                    "-depth", "8", out}),
            0);
  const Bytes im = tqn::test::read_bytes(out);
  ASSERT_GE(im.size(), size_t(W * H * 3));
  // The length of the header that the program writes is not fixed here, so the pixels are taken
  // from the end of the file.
  const uint8_t* rgb = im.data() + im.size() - W * H * 3;
  const Bytes ours = keeper->Data(0);
  int worst = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(int(ours[y * S + x * 3 + k]) - int(rgb[(y * W + x) * 3 + 2 - k])));
  // Dividing by 256 instead of 255 costs less than 1 and the two truncations less than 1 each, so
  // our value stays less than 3 below the exact blend.
  EXPECT_LE(worst, 3);

  // The same cursor again at the same place and size: nothing.
  ASSERT_EQ(SendCursor(1, c, {16, 12}, {12, 13}), PELAM_OK);
  EXPECT_EQ(keeper->frames.size(), 1u);
  // Moved: recomposed from the stored picture (the old cursor is not left behind).
  ASSERT_EQ(SendCursor(1, c, {16, 12}, {22, 13}), PELAM_OK);
  ASSERT_EQ(keeper->frames.size(), 2u);
  Bytes moved = stored;
  // The hot spot (2, 3) taken from (22, 13) gives the origin (20, 10).
  ExpectedBlend(&moved, S, cursor, 16, 12, 20, 10);
  EXPECT_EQ(keeper->Data(1), moved);
  // A frame sent because of a cursor carries the cursor's time, 50, and not the 40 of the picture.
  EXPECT_EQ(keeper->times[1], 50u);
}

TEST_F(Converter, CursorClippedOrOutsideAndScaled) {
  const int W = 20, H = 10, S = 60;
  const Bytes px = Pattern(W * H * 4, 4);
  Bytes stored(S * H);
  Convert32To24(H, px.data(), W * 4, stored.data(), S, W);
  Cursor c = Cursor32(8, 8, 32, [](int, int) { return Bgra(255, 255, 255, 255); });
  ASSERT_EQ(Send(1, px, {2, 0, W, H}, {0, 0, W, H}, 0, {W, H}), PELAM_OK);
  // Partly outside, bottom right: only the visible part drawn.
  ASSERT_EQ(SendCursor(1, c, {8, 8}, {16, 6}), PELAM_OK);
  // The 8 x 8 cursor at (16, 6) leaves 4 columns and 4 rows inside the 20 x 10 picture.
  Bytes part = stored;
  for (int y = 6; y < H; ++y)
    for (int x = 16; x < W; ++x)
      for (int k = 0; k < 3; ++k) part[y * S + x * 3 + k] = 254;
  EXPECT_EQ(keeper->Data(1), part);
  // Wholly outside: nothing drawn, the frame still sent.
  ASSERT_EQ(SendCursor(1, c, {8, 8}, {100, 100}), PELAM_OK);
  ASSERT_EQ(keeper->frames.size(), 3u);
  EXPECT_EQ(keeper->Data(2), stored);
  // Drawn at twice its size through the bilinear scaler: a flat cursor stays flat.
  ASSERT_EQ(SendCursor(1, c, {16, 8}, {0, 0}), PELAM_OK);
  const Bytes scaled = keeper->Data(3);
  EXPECT_EQ(scaled[0], 254);
  // Column 15 is the last one covered by the 16-pixel cursor and column 16 has to show the stored
  // picture, so the scaled width is exact.
  EXPECT_EQ(scaled[15 * 3], 254);
  EXPECT_EQ(scaled[16 * 3], stored[16 * 3]);
  // Extreme positions and sizes are clipped without reading or writing outside.
  for (PelamPoint at : {PelamPoint{INT32_MIN, INT32_MIN}, PelamPoint{INT32_MAX, 5}, PelamPoint{-3, INT32_MAX}})
    EXPECT_EQ(SendCursor(2, c, {INT32_MAX, INT32_MAX}, at), PELAM_OK);
  // A drawn size that is negative or zero is accepted as well. These last calls check the answer
  // and not the pixels.
  EXPECT_EQ(SendCursor(3, c, {-5, 0}, {1, 1}), PELAM_OK);
}

// Hot spot (4, 4), 32 x 32 drawn 64 x 64 at (100, 100): origin (92, 92), drawn at (x + 92,
// y + 92) over 64 x 64 when the cursor space is the rectangle's size.
TEST_F(Converter, CursorOriginFromTheHotSpot) {
  const int W = 200, H = 180, S = 600;
  const Bytes px = Pattern(W * H * 4, 6);
  Bytes stored(S * H);
  Convert32To24(H, px.data(), W * 4, stored.data(), S, W);
  Cursor c = Cursor32(32, 32, 128, [](int, int) { return Bgra(255, 255, 255, 255); }, 4, 4);
  // The cursor comes before the frame here, so the origin has to be worked out from the kept
  // cursor when the frame arrives.
  ASSERT_EQ(SendCursor(1, c, {64, 64}, {100, 100}), PELAM_OK);
  ASSERT_EQ(Send(1, px, {2, 0, W, H}, {10, 5, 180, 170}, 0, {180, 170}), PELAM_OK);
  const Bytes out = keeper->Data(0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The origin 92 is relative to the visible rectangle at (10, 5): 92 + 10 = 102 and 92 + 5 =
      // 97. Adding 64 gives the ends 166 and 161.
      const bool inside = x >= 102 && x < 166 && y >= 97 && y < 161;
      const size_t i = size_t(y) * S + size_t(x) * 3;
      ASSERT_EQ(out[i], inside ? 254 : stored[i]) << x << "," << y;
    }
}

TEST_F(Converter, PlanarCursorAtTheEvenRectangleWithTheFramesRange) {
  const int W = 32, H = 16;
  Bytes i420(W * H * 3 / 2);
  // The luma stays between 60 and 109, far from the expected white, so a pixel drawn or missed by
  // mistake stands out.
  for (size_t i = 0; i < i420.size(); ++i) i420[i] = uint8_t(60 + i % 50);
  Cursor white = Cursor32(6, 6, 24, [](int, int) { return Bgra(255, 255, 255, 255); });
  for (uint32_t cs : {0u, 1u}) {
    SCOPED_TRACE(cs);
    // A new converter for each colour-space word, so Data(0) is the frame of this round.
    Make(nullptr);
    ASSERT_EQ(SendCursor(1, white, {6, 6}, {5, 3}), PELAM_OK);
    ASSERT_EQ(Send(1, i420, {1, cs, W, H}, {0, 0, W, H}, 0, {W, H}), PELAM_OK);
    const Bytes out = keeper->Data(0);
    // Destination {5, 3, 6, 6}: left 4, top 2, right 10, bottom 8.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The edges 5, 3, 11 and 9 are all rounded down to even. The tolerance of 2 below allows
        // for rounding in the colour conversion.
        const bool inside = x >= 4 && x < 10 && y >= 2 && y < 8;
        if (inside) {
          EXPECT_NEAR(out[y * W + x], cs == 0 ? 235 : 255, 2) << x << "," << y;  // limited for word 0
        } else {
          ASSERT_EQ(out[y * W + x], i420[y * W + x]) << x << "," << y;
        }
      }
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W / 2; ++x) {
          const size_t i = W * H + p * W * H / 4 + y * W / 2 + x;
          // The chroma planes have half the size, so the drawn area 4 to 10 by 2 to 8 becomes 2 to
          // 5 by 1 to 4. Samples outside it must be untouched; those inside are not checked.
          if (!(x >= 2 && x < 5 && y >= 1 && y < 4)) {
            ASSERT_EQ(out[i], i420[i]);
          }
        }
  }
  // Code 6 takes the same road.
  Make(nullptr);
  Bytes i444(3 * W * H, 128);
  ASSERT_EQ(Send(1, i444, {6, 0, W, H}, {0, 0, W, H}, 0, {W, H}), PELAM_OK);
  ASSERT_EQ(SendCursor(1, white, {6, 6}, {5, 3}), PELAM_OK);
  // Frame 0 is the picture alone, and the cursor sent after it produced frame 1.
  const Bytes out6 = keeper->Data(1);
  EXPECT_NEAR(out6[4 * W + 6], 235, 2);
  EXPECT_EQ(out6[0], 128);
}

TEST_F(Converter, RegionSelectorJumps) {
  Selector sel;
  Make(&sel);
  const Bytes px = Pattern(400 * 200 * 3 / 2);
  // Alpha 0 leaves the picture alone, so this cursor serves to give the selector a point.
  Cursor c = Cursor32(4, 4, 16, [](int, int) { return Bgra(1, 2, 3, 0); });
  sel.answer = {0, 0, 100, 100};
  ASSERT_EQ(Send(1, px, {1, 0, 400, 200}, {10, 20, 200, 100}, 0, {400, 200}), PELAM_OK);
  EXPECT_EQ(keeper->flags.back(), 5u);  // a new size
  // The selector sees the size of the visible rectangle, 200, and not the 400 of the picture.
  EXPECT_EQ(sel.lastVisible.width, 200);
  EXPECT_FALSE(sel.hadPoint);
  // The region is relative to the visible rectangle, so its origin is moved by (10, 20).
  EXPECT_EQ(keeper->Rect(0), (PelamRect{10, 20, 100, 100}));
  // I420 regions are rounded down to even before they are compared.
  struct Step {
    PelamRect answer;
    // 1 is plain content and 5 is content with a jump, 1 | 4. Each step is compared with the
    // region of the step before, and a move has to exceed 80: from 160 to 242 is 82.
    uint32_t flags;
  } steps[] = {
      {{80, 0, 100, 100}, 1},    // a move of 80: no jump
      {{161, 0, 100, 100}, 1},   // 161 becomes 160: 80 again
      {{242, 0, 100, 100}, 5},   // 82
      {{242, 80, 100, 100}, 1},
      {{242, 80, 102, 100}, 5},  // a new size
  };
  uint32_t id = 2;
  for (const auto& s : steps) {
    sel.answer = s.answer;
    ASSERT_EQ(Send(id++, px, {1, 0, 400, 200}, {10, 20, 200, 100}, 0, {400, 200}), PELAM_OK);
    EXPECT_EQ(keeper->flags.back(), s.flags) << s.answer.x << "," << s.answer.y;
  }
  // bgr24 frames are not rounded: a move of exactly 81 jumps.
  Make(&sel);
  const Bytes px32 = Pattern(200 * 10 * 4);
  sel.answer = {0, 0, 50, 10};
  ASSERT_EQ(Send(1, px32, {2, 0, 200, 10}, {0, 0, 200, 10}, 0, {200, 10}), PELAM_OK);
  sel.answer = {81, 0, 50, 10};
  ASSERT_EQ(Send(2, px32, {2, 0, 200, 10}, {0, 0, 200, 10}, 0, {200, 10}), PELAM_OK);
  EXPECT_EQ(keeper->flags.back(), 5u);
  sel.answer = {161, 0, 50, 10};
  ASSERT_EQ(Send(3, px32, {2, 0, 200, 10}, {0, 0, 200, 10}, 0, {200, 10}), PELAM_OK);
  // From 81 to 161 is 80 again, which is not more than the limit.
  EXPECT_EQ(keeper->flags.back(), 1u);
  // With a cursor: its point in visible pixels (cursor space 100 x 5 over 200 x 10: factor 2).
  const PelamSize drawn{4, 4};
  const PelamPoint at{7, 3};
  // The cursor alone makes the converter compose again and ask the selector. The last picture had
  // a cursor space equal to its size, so x stays 7.
  ASSERT_EQ(in->DeliverCursor(1, &c.image, &drawn, &at, 0), PELAM_OK);
  EXPECT_TRUE(sel.hadPoint);
  EXPECT_EQ(sel.lastPoint.x, 7);
  ASSERT_EQ(Send(4, px32, {2, 0, 200, 10}, {0, 0, 200, 10}, 0, {100, 5}), PELAM_OK);
  // 7 x 200 / 100 = 14 and 3 x 10 / 5 = 6.
  EXPECT_EQ(sel.lastPoint.x, 14);
  EXPECT_EQ(sel.lastPoint.y, 6);
  EXPECT_TRUE(sel.hadRect);
  // A cursor space of 0: no cursor point, no cursor drawn.
  ASSERT_EQ(Send(5, px32, {2, 0, 200, 10}, {0, 0, 200, 10}, 0, {0, 5}), PELAM_OK);
  // A width of 0 gives no factor to scale by, so the selector gets no point, although a cursor is
  // still stored.
  EXPECT_FALSE(sel.hadPoint);
  // A failing selector: delivered as composed, no jump.
  sel.result = PELAM_E_FAIL;
  ASSERT_EQ(Send(6, px32, {2, 0, 200, 10}, {0, 0, 200, 10}, 0, {0, 5}), PELAM_OK);
  EXPECT_EQ(keeper->flags.back(), 1u);
  // The whole visible rectangle is used. This is a new size after the 50 x 10 region, but without
  // a region from the selector it does not count as a jump.
  EXPECT_EQ(keeper->Rect(keeper->frames.size() - 1), (PelamRect{0, 0, 200, 10}));
}

TEST_F(Converter, ProducerConnectionHooks) {
  CTqnPtr<testing::CTestASSource> producer(testing::CTestASSource::Make());
  // Connecting through a port runs the converter's connect and disconnect hooks, which the direct
  // calls of the fixture pass by.
  ASSERT_TRUE(ConnectAS(producer->GetUnknown(), conv.get()));
  const Bytes px = Pattern(8 * 6 * 4);
  Cursor c = Cursor32(2, 2, 8, [](int, int) { return Bgra(9, 9, 9, 255); });
  const VideoFormat f{2, 0, 8, 6};
  const PelamRect r{0, 0, 8, 6};
  const PelamPoint space{8, 6};
  producer->out.Deliver(3, px.data(), uint32_t(px.size()), &f, &r, nullptr, 0, &space, 0);
  ASSERT_EQ(keeper->frames.size(), 1u);
  // Disconnecting the producer empties the converter: a cursor delivers nothing.
  ASSERT_TRUE(DisconnectAllAS(producer->GetUnknown()));
  // The cursor is accepted and stored, but there is no picture to draw it on.
  ASSERT_EQ(SendCursor(1, c, {2, 2}, {1, 1}), PELAM_OK);
  EXPECT_EQ(keeper->frames.size(), 1u);
  // After a reconnect the same identifier is composed anew.
  ASSERT_TRUE(ConnectAS(producer->GetUnknown(), conv.get()));
  producer->out.Deliver(3, px.data(), uint32_t(px.size()), &f, &r, nullptr, 0, &space, 0);
  ASSERT_EQ(keeper->frames.size(), 2u);
  EXPECT_NE(keeper->frames[1], keeper->frames[0]);
  // Had the identifier 3 survived the disconnect, this would be a repeat with the flags 3 and the
  // old frame object.
  EXPECT_EQ(keeper->flags[1], 1u);
  ASSERT_TRUE(DisconnectAllAS(producer->GetUnknown()));
}

TEST_F(Converter, FailedI444ConversionLeavesNoPicture) {
  const Bytes px = Pattern(8 * 6 * 4);
  ASSERT_EQ(Send(1, px, {2, 0, 8, 6}, {0, 0, 8, 6}, 0, {8, 6}), PELAM_OK);
  // Makes the conversion of the next code 6 picture fail, which well-formed data would not do.
  Object()->FailNextI444ConversionForTesting();
  const Bytes i444 = Pattern(3 * 16 * 8);
  EXPECT_EQ(Send(2, i444, {6, 0, 16, 8}, {0, 0, 16, 8}, 0, {16, 8}), PELAM_E_FAIL);
  Cursor c = Cursor32(2, 2, 8, [](int, int) { return Bgra(9, 9, 9, 255); });
  // The picture of frame 1 is gone too, so the cursor has nothing to be drawn on and no frame
  // follows. This differs from refused input, which leaves the last picture in place.
  ASSERT_EQ(SendCursor(1, c, {2, 2}, {1, 1}), PELAM_OK);
  EXPECT_EQ(keeper->frames.size(), 1u);
  // An invalid cursor record: PELAM_E_FAIL.
  CursorImage bad = c.image;
  bad.width = 0;
  const PelamSize d{2, 2};
  const PelamPoint p{0, 0};
  EXPECT_EQ(in->DeliverCursor(2, &bad, &d, &p, 0), PELAM_E_FAIL);
  // The cursor record is good here. The missing drawn size alone causes the failure.
  EXPECT_EQ(in->DeliverCursor(2, &c.image, nullptr, &p, 0), PELAM_E_FAIL);
}

TEST(ConverterCreation, AllocatorAndOutPointer) {
  CTqnPtr<ITqnUnknown> out;
  // The selector may be null but the allocator may not. The missing allocator answers PELAM_E_FAIL
  // and the missing out pointer PELAM_E_INVALIDARG.
  EXPECT_EQ(CreateASData2VideoFrameConverter(nullptr, nullptr, out.Receive()), PELAM_E_FAIL);
  CTqnPtr<IVideoFrameAllocator> alloc;
  ASSERT_EQ(CreateVideoFrameAllocator(16, alloc.Receive()), PELAM_OK);
  EXPECT_EQ(CreateASData2VideoFrameConverter(nullptr, alloc.get(), nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(CreateASData2VideoFrameConverter(nullptr, alloc.get(), out.Receive()), PELAM_OK);
  // Interfaces in their order, and none other.
  CTqnPtr<IASInput> a;
  CTqnPtr<IVideoOutput> v;
  CTqnPtr<IASInputGuard> g;
  CTqnPtr<IVideoInput> none;
  EXPECT_EQ(QueryInterfaceAs(out.get(), a.Receive()), PELAM_OK);
  EXPECT_EQ(QueryInterfaceAs(out.get(), v.Receive()), PELAM_OK);
  EXPECT_EQ(QueryInterfaceAs(out.get(), g.Receive()), PELAM_OK);
  // The converter takes share data and puts out video, so asking it for a video input has to give
  // a negative code.
  EXPECT_LT(QueryInterfaceAs(out.get(), none.Receive()), 0);
}

TEST(PackAnnotationColor, LowBytesAndClampedOpacity) {
  struct Case {
    // The opacity is limited to 0 to 1 and then scaled with truncation: 0.5 x 255 = 127.5 becomes
    // 127. NaN has no place in that range and counts as 0.
    float opacity;
    uint32_t alpha;
  } cases[] = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {1.5f, 255}, {-2.0f, 0}, {NAN, 0}, {INFINITY, 255}};
  for (const auto& c : cases) {
    const AnnotationColor col{c.opacity, {0x1234, 0x00FF, 0xAB01}};
    // Each 16-bit component keeps its low byte, and the first goes lowest: 0x1234 gives 0x34,
    // 0x00FF gives 0xFF and 0xAB01 gives 0x01, together 0x0001FF34 below the alpha.
    EXPECT_EQ(PackAnnotationColor(&col), 0x0001FF34u | (c.alpha << 24)) << c.opacity;
  }
}

}  // namespace
}  // namespace Pelam
