// The AS coordinator between a producer and a consumer with a size limit: crops and scales of
// planar 4:2:0 pictures, what passes unchanged, and the argument checks.
#include "media/share/as_coordinator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/base/ports.h"
#include "media/base/video_process.h"
#include "media/tests/test_nodes.h"

namespace Pelam {
namespace {

using testing::CTestASConsumer;
using testing::CTestASSource;

// An I420 picture whose every sample differs from its neighbours', so a wrong window shows.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3 / 2);
  // Neighbours in a row differ by 7. In a 1920-wide picture the sample one row down differs by
  // 1920 x 7 + 13 = 13453, which is 141 modulo 256, so a window that is off by one column or one
  // row no longer compares equal.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + i / width * 13) & 0xFF);
  return p;
}

// The Y, U and V windows of a picture copied row by row.
std::string Window(const std::vector<uint8_t>& pic, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                   uint32_t cw, uint32_t ch) {
  // The planes come out packed without gaps: cw x ch bytes of Y, then a quarter of that for U and
  // again for V. x0, y0, cw and ch must be even, because the chroma window is found by halving all
  // four.
  std::string out;
  for (uint32_t r = 0; r < ch; ++r) out.append(reinterpret_cast<const char*>(&pic[(y0 + r) * width + x0]), cw);
  // U starts after width x height bytes and V a quarter of that later: for 1920 x 1080 at 2073600
  // and 2592000.
  const size_t u = static_cast<size_t>(width) * height;
  for (size_t plane : {u, u + u / 4}) {
    for (uint32_t r = 0; r < ch / 2; ++r) {
      out.append(reinterpret_cast<const char*>(&pic[plane + (y0 / 2 + r) * (width / 2) + x0 / 2]), cw / 2);
    }
  }
  return out;
}

// A coordinator already connected to one test consumer. The cases build a fresh one each, so the
// frames seen belong to that case alone.
struct Graph {
  explicit Graph(testing::ASConsumerOptions options) {
    // gtest's fatal ASSERT macros cannot be used in a constructor, so a failure here is recorded
    // and construction goes on.
    EXPECT_EQ(CreateASCoordinator(coordinator.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(coordinator.get(), input.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(coordinator.get(), output.Receive()), PELAM_OK);
    consumer = CTestASConsumer::Make(options);
    EXPECT_EQ(output->Connect(consumer), PELAM_OK);
  }
  static testing::ASConsumerOptions Limit(uint32_t w, uint32_t h) {
    testing::ASConsumerOptions o;
    o.query = true;
    o.limit[0] = w;
    o.limit[1] = h;
    return o;
  }
  // The consumer is disconnected while it is still referenced; only then is the reference held
  // since Make given back.
  ~Graph() {
    output->Disconnect();
    consumer->Release();
  }
  // Picture id 7, the 1920 x 1080 cursor space and time 99 are fixed here; the scaling test looks
  // for the same values at the consumer.
  HRESULT Send(const std::vector<uint8_t>& pic, VideoFormat format, PelamRect region,
               std::vector<PelamRect> rects = {{0, 0, 8, 8}}) {
    const PelamPoint space{1920, 1080};
    return input->Deliver(7, pic.data(), static_cast<uint32_t>(pic.size()), &format, &region, rects.data(),
                          static_cast<uint32_t>(rects.size()), &space, 99);
  }
  CTqnPtr<ITqnUnknown> coordinator;
  CTqnPtr<IASInput> input;
  CTqnPtr<IASOutput> output;
  CTestASConsumer* consumer = nullptr;
};

TEST(ASCoordinator, ScalesToTheConsumersLimitKeepingTheAspect) {
  const auto pic = Pattern(1920, 1080);
  struct Case {
    uint32_t maxW, maxH;
    PelamRect region;
    VideoFormat out;
    PelamRect outRegion;
  };
  // Each row gives the limit, the region sent, the format expected at the consumer and the visible
  // region inside it. In the last row 400 x 1.7777778 = 711.1 becomes 711 and then the even 710.
  const Case cases[] = {
      // Equal aspect: exactly the limit.
      {1280, 720, {0, 0, 1920, 1080}, {1, 0, 1280, 720}, {0, 0, 1280, 720}},
      // 1280 / 1.7777778 = 719.99999: 719, made even.
      {1280, 1024, {0, 0, 1920, 1080}, {1, 0, 1280, 718}, {0, 0, 1280, 718}},
      // Odd offsets with even sizes give up one more column and row.
      {1280, 720, {1, 1, 1918, 1078}, {1, 0, 1280, 718}, {1, 1, 1278, 716}},
      // A taller box than the picture: the height is the limit.
      {1280, 400, {0, 0, 1920, 1080}, {1, 0, 710, 400}, {0, 0, 710, 400}},
  };
  for (const Case& c : cases) {
    Graph g(Graph::Limit(c.maxW, c.maxH));
    // Two small rectangles go in. After scaling they no longer match the pixels, so one rectangle
    // covering the whole visible region is expected in their place.
    ASSERT_EQ(g.Send(pic, {1, 0, 1920, 1080}, c.region, {{5, 5, 10, 10}, {20, 20, 4, 4}}), PELAM_OK);
    const auto seen = g.consumer->Seen();
    ASSERT_EQ(seen.size(), 1u);
    const auto& f = seen[0];
    EXPECT_EQ(f.format.width, c.out.width);
    EXPECT_EQ(f.format.height, c.out.height);
    EXPECT_EQ(f.format.format, 1u);
    EXPECT_EQ(f.visible, c.outRegion);
    ASSERT_EQ(f.changedCount, 1u);
    // The changed rectangle starts at 0,0 even where the visible region does not: the third case
    // has {1, 1, 1278, 716} visible and {0, 0, 1278, 716} changed.
    EXPECT_EQ(f.changed[0], (PelamRect{0, 0, c.outRegion.width, c.outRegion.height}));
    EXPECT_EQ(f.frameId, 7u);
    EXPECT_EQ(f.cursorSpace.x, 1920);
    EXPECT_EQ(f.timeMs, 99u);

    // The same window through the scaler directly.
    const uint32_t w = c.out.width, h = c.out.height;
    std::vector<uint8_t> direct(static_cast<size_t>(w) * h * 3 / 2);
    // Clearing the lowest bit moves an odd offset back to the even one before it (1 becomes 0),
    // since a chroma sample covers two columns and two rows.
    const uint32_t x0 = c.region.x & ~1, y0 = c.region.y & ~1;
    const uint8_t* u = pic.data() + 1920 * 1080;
    const uint8_t* v = u + 1920 * 1080 / 4;
    CVideoProcess vp;
    ASSERT_TRUE(vp.ScaleI420(pic.data() + y0 * 1920 + x0, u + (y0 / 2) * 960 + x0 / 2, v + (y0 / 2) * 960 + x0 / 2,
                             1920, 960, c.region.width, c.region.height, direct.data(), direct.data() + w * h,
                             direct.data() + w * h + w * h / 4, w, w / 2, w, h));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pictures, 1382400 bytes
    // each at 1280 x 720.
    EXPECT_TRUE(f.data == std::string(direct.begin(), direct.end())) << c.maxW << "x" << c.maxH;
  }
}

TEST(ASCoordinator, CropsTheRegionWhenThatIsEnough) {
  const auto pic = Pattern(1920, 1080);
  struct Case {
    PelamRect region;
    uint32_t x0, y0, cw, ch;
    PelamRect outRegion;
  };
  // The window starts at the offset rounded down to even, and its size is the region's plus the
  // column or row gained, rounded up to even. For {101, 101, 1000, 600} that is 100,100 and 1001 x
  // 601, made 1002 x 602. The last row ends exactly at 920 + 1000 = 1920 and 480 + 600 = 1080.
  const Case cases[] = {
      {{100, 100, 1000, 600}, 100, 100, 1000, 600, {0, 0, 1000, 600}},
      {{101, 101, 1000, 600}, 100, 100, 1002, 602, {1, 1, 1000, 600}},
      // Odd x alone: one more column, rounded to even.
      {{11, 20, 999, 600}, 10, 20, 1000, 600, {1, 0, 999, 600}},
      // Odd size at an even offset: rounded up to even.
      {{0, 0, 1279, 719}, 0, 0, 1280, 720, {0, 0, 1279, 719}},
      // Up to the picture's edge at odd offsets.
      {{921, 481, 999, 599}, 920, 480, 1000, 600, {1, 1, 999, 599}},
  };
  for (const Case& c : cases) {
    Graph g(Graph::Limit(1280, 720));
    const std::vector<PelamRect> rects{{3, 4, 5, 6}, {7, 8, 9, 10}};
    ASSERT_EQ(g.Send(pic, {1, 2, 1920, 1080}, c.region, rects), PELAM_OK);
    const auto seen = g.consumer->Seen();
    ASSERT_EQ(seen.size(), 1u);
    const auto& f = seen[0];
    EXPECT_EQ(f.format.format, 1u);
    EXPECT_EQ(f.format.colorSpace, 2u);
    EXPECT_EQ(f.format.width, c.cw);
    EXPECT_EQ(f.format.height, c.ch);
    EXPECT_EQ(f.visible, c.outRegion);
    // Unlike after scaling, the changed rectangles arrive exactly as they were sent.
    EXPECT_EQ(f.changed, rects);
    EXPECT_TRUE(f.data == Window(pic, 1920, 1080, c.x0, c.y0, c.cw, c.ch)) << c.region.x << "," << c.region.y;
  }
}

TEST(ASCoordinator, PassesUnchangedWhatNeedsNoFitting) {
  const auto pic = Pattern(1920, 1080);
  testing::ASConsumerOptions noQuery;
  // The limit is a third of the picture each way, so the picture would have to be fitted if the
  // size query had succeeded.
  testing::ASConsumerOptions failing = Graph::Limit(640, 360);
  failing.queryResult = PELAM_E_FAIL;
  struct Case {
    const char* name;
    testing::ASConsumerOptions options;
    uint32_t type;
  };
  const Case cases[] = {
      {"type 2 over the limit", Graph::Limit(640, 360), 2},
      {"type 6 over the limit", Graph::Limit(640, 360), 6},
      {"no size query", noQuery, 1},
      {"failing size query", failing, 1},
      {"within the limit", Graph::Limit(1920, 1080), 1},
  };
  for (const Case& c : cases) {
    Graph g(c.options);
    const std::vector<PelamRect> rects{{1, 2, 3, 4}};
    // For types 2 and 6 the data keeps its 4:2:0 length and still arrives whole.
    ASSERT_EQ(g.Send(pic, {c.type, 0, 1920, 1080}, {0, 0, 1920, 1080}, rects), PELAM_OK) << c.name;
    const auto seen = g.consumer->Seen();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_TRUE(seen[0].data == std::string(pic.begin(), pic.end())) << c.name;
    EXPECT_EQ(seen[0].format.width, 1920u) << c.name;
    EXPECT_EQ(seen[0].visible, (PelamRect{0, 0, 1920, 1080})) << c.name;
    EXPECT_EQ(seen[0].changed, rects) << c.name;
  }
}

TEST(ASCoordinator, RefusesBadArgumentsAndDeliversNothing) {
  const auto pic = Pattern(1920, 1080);
  const PelamPoint space{0, 0};
  const PelamRect one{0, 0, 4, 4};
  struct Case {
    const char* name;
    const uint8_t* data;
    uint32_t length;
    VideoFormat format;
    PelamRect region;
    const PelamRect* rects;
    uint32_t count;
  };
  // n is 3110400, exactly what a 1920 x 1080 picture of type 1 needs, so n - 1 is the longest
  // length that is too short.
  const auto n = static_cast<uint32_t>(pic.size());
  const uint8_t* d = pic.data();
  // The position and size rows use type 2, so their refusal cannot come from the checks made for
  // type 1 alone. In {1000, 0, 1000, 100} each value fits by itself and only the sum, 2000, passes
  // 1920. The huge picture has 0x10000 x 0x10000 = 2^32 samples, which a 32-bit product would turn
  // into 0.
  const Case cases[] = {
      {"no data", nullptr, n, {1, 0, 1920, 1080}, {0, 0, 1920, 1080}, &one, 1},
      {"no length", d, 0, {1, 0, 1920, 1080}, {0, 0, 1920, 1080}, &one, 1},
      {"count without rectangles", d, n, {1, 0, 1920, 1080}, {0, 0, 1920, 1080}, nullptr, 1},
      {"zero width", d, n, {1, 0, 0, 1080}, {0, 0, 10, 10}, &one, 1},
      {"zero height", d, n, {1, 0, 1920, 0}, {0, 0, 10, 10}, &one, 1},
      {"x beyond the width", d, n, {2, 0, 1920, 1080}, {1921, 0, 10, 10}, &one, 1},
      {"y beyond the height", d, n, {2, 0, 1920, 1080}, {0, 1081, 10, 10}, &one, 1},
      {"region wider than the picture", d, n, {2, 0, 1920, 1080}, {0, 0, 1921, 10}, &one, 1},
      {"region higher than the picture", d, n, {2, 0, 1920, 1080}, {0, 0, 10, 1081}, &one, 1},
      {"zero region width", d, n, {1, 0, 1920, 1080}, {0, 0, 0, 10}, &one, 1},
      {"zero region height", d, n, {1, 0, 1920, 1080}, {0, 0, 10, 0}, &one, 1},
      {"odd width", d, n, {1, 0, 1919, 1080}, {0, 0, 100, 100}, &one, 1},
      {"odd height", d, n, {1, 0, 1920, 1079}, {0, 0, 100, 100}, &one, 1},
      // Type 1 is read: its region must lie inside and its data hold the picture.
      {"x + width beyond the picture", d, n, {1, 0, 1920, 1080}, {1000, 0, 1000, 100}, &one, 1},
      {"y + height beyond the picture", d, n, {1, 0, 1920, 1080}, {0, 500, 100, 600}, &one, 1},
      {"negative x", d, n, {1, 0, 1920, 1080}, {-2, 0, 100, 100}, &one, 1},
      {"data short of the planes", d, n - 1, {1, 0, 1920, 1080}, {0, 0, 100, 100}, &one, 1},
      {"data short of a huge picture", d, n, {1, 0, 0x10000, 0x10000}, {0, 0, 100, 100}, &one, 1},
  };
  for (const Case& c : cases) {
    Graph g(Graph::Limit(640, 360));
    // Deliver is called directly because Send takes its pointers and lengths from real vectors and
    // could not pass a null pointer or a wrong length.
    EXPECT_EQ(g.input->Deliver(1, c.data, c.length, &c.format, &c.region, c.rects, c.count, &space, 0),
              PELAM_E_INVALIDARG)
        << c.name;
    EXPECT_EQ(g.consumer->m_frames.load(), 0) << c.name;
  }
}

TEST(ASCoordinator, CursorsPassAndNothingGoesWithoutAConsumer) {
  CTqnPtr<ITqnUnknown> coordinator;
  ASSERT_EQ(CreateASCoordinator(nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(CreateASCoordinator(coordinator.Receive()), PELAM_OK);
  CTqnPtr<IASInput> input;
  CTqnPtr<IASOutput> output;
  CTqnPtr<IASInputGuard> guard;
  ASSERT_EQ(QueryInterfaceAs(coordinator.get(), input.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(coordinator.get(), output.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(coordinator.get(), guard.Receive()), PELAM_OK);

  // Without a consumer even an odd-width picture is accepted and dropped.
  const auto pic = Pattern(1920, 1080);
  // The same odd width is refused once a consumer is connected. Here it is accepted, along with no
  // rectangles and a null cursor space.
  const VideoFormat odd{1, 0, 1919, 1080};
  const PelamRect region{0, 0, 100, 100};
  EXPECT_EQ(input->Deliver(1, pic.data(), static_cast<uint32_t>(pic.size()), &odd, &region, nullptr, 0, nullptr, 0),
            PELAM_OK);

  // One producer at a time.
  CTestASSource* a = CTestASSource::Make();
  CTestASSource* b = CTestASSource::Make();
  EXPECT_EQ(a->Connect(input.get()), PELAM_OK);
  // The input already has its producer, so the second connection must fail, whatever the error
  // code.
  EXPECT_NE(b->Connect(input.get()), PELAM_OK);

  CTestASConsumer* consumer = CTestASConsumer::Make();
  ASSERT_EQ(output->Connect(consumer), PELAM_OK);
  const PelamSize size{32, 32};
  const PelamPoint position{5, 6};
  // A cursor without an image is still passed on with its id and time.
  EXPECT_EQ(input->DeliverCursor(42, nullptr, &size, &position, 3), PELAM_OK);
  EXPECT_EQ(consumer->m_lastCursor.load(), 42u);
  EXPECT_EQ(consumer->m_lastCursorTime.load(), 3u);
  // b is disconnected too although its connection was refused, so Disconnect has to cope with a
  // source that never connected.
  a->Disconnect();
  b->Disconnect();
  output->Disconnect();
  EXPECT_EQ(consumer->m_disconnects.load(), 1);
  a->Release();
  b->Release();
  consumer->Release();
}

}  // namespace
}  // namespace Pelam
