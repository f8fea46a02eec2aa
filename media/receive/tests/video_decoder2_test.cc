// The plain-RTP H.264 decoder over the scripted codec: its configuration, the unit lists of the
// batch and per-unit modes, the key-frame verdicts, and square pixels (no copy for 1:1, the
// display aspect otherwise, refused sizes beyond the codec's limit).
#include "media/receive/video_decoder2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/base/video_frame.h"
#include "media/engine/content.h"
#include "media/receive/receive_codec_double.h"
#include "media/receive/receive_test_support.h"

namespace Pelam {
namespace video_decoder2_test_cases {
namespace {

using rxtest::Bytes;

// Each test gets a new fixture, so scripts don't leak between tests; inside one test the script
// outlives every decoder, which is why the loops reset it. Decoders are locals of the test body
// and are gone before TearDown drops the allocator.
class VideoDecoder2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
  }
  void TearDown() override {
    // The list holds plain pointers, which the vector would not give back itself. They must be
    // released here, while the pool is still alive.
    ReleaseBufferList(units);
    allocator.Release();
    GetContent(0)->Uninit();
  }
  // Returns the fixture's own list. The next call releases the buffers of the previous one, so a
  // list is good only until Units is called again.
  std::vector<CSimpleBuffer*>& Units(const std::vector<Bytes>& list) {
    ReleaseBufferList(units);
    for (const Bytes& b : list) units.push_back(rxtest::NewBuffer(pool, b));
    return units;
  }
  static VideoFormat FormatOf(IVideoFrame* f) {
    VideoFormat v{};
    f->GetFormat(&v);
    return v;
  }

  rxtest::ScriptedCodec codec;
  CTqnPtr<IVideoFrameAllocator> allocator;
  CSimpleBufferPoolMostSharing pool{16};
  std::vector<CSimpleBuffer*> units;
};

// The low five bits of the first byte are the H.264 unit type: 0x67 gives 7 (sequence parameters),
// 0x68 gives 8 (picture parameters), 0x65 gives 5 (key-frame slice). The differing lengths expose
// a mixed-up order or size.
const std::vector<Bytes> kThree = {{0x67, 1, 2}, {0x68, 3}, {0x65, 4, 5, 6}};

TEST_F(VideoDecoder2Test, ConfigurationByModeAndUnitMode) {
  for (uint32_t mode : {0u, 1u}) {
    for (bool perUnit : {false, true}) {
      // Emptied each round, so the size check below proves that one Init configures the codec
      // exactly once.
      codec.script.configs.clear();
      CVideoDecoder2 decoder(perUnit);
      ASSERT_TRUE(decoder.Init(mode, nullptr, allocator.get()));
      EXPECT_EQ(codec.script.usage, mode == 1 ? 1 : 0);
      EXPECT_EQ(codec.script.initMode, 0);
      ASSERT_EQ(codec.script.configs.size(), 1u);
      // The block is read as a 16-bit value at offset 0 and 32-bit words at offsets 4 to 20, so it
      // must hold at least 24 bytes. words[0] stays unused, and bytes 2 and 3 are not checked.
      uint16_t first = 0;
      uint32_t words[6] = {};
      std::memcpy(&first, codec.script.configs[0].data(), 2);
      for (int i = 1; i < 6; ++i) std::memcpy(&words[i], codec.script.configs[0].data() + 4 * i, 4);
      EXPECT_EQ(first, 768);
      EXPECT_EQ(words[1], perUnit ? 1u : 0u);
      EXPECT_EQ(words[2], 0u);
      // The word at offset 12 follows the mode alone, the one at offset 4 the unit mode alone; the
      // four combinations show that neither affects the other.
      EXPECT_EQ(words[3], mode == 1 ? 0u : 2u);
      EXPECT_EQ(words[4], 0u);
      EXPECT_EQ(words[5], 0u);
      decoder.Uninit();
    }
  }
  CVideoDecoder2 decoder(false);
  EXPECT_FALSE(decoder.Init(0, nullptr, nullptr));
}

TEST_F(VideoDecoder2Test, BatchAndPerUnitUnitLists) {
  struct Case {
    bool perUnit;
    // One entry per expected codec call, each holding the units passed in that call: batch is one
    // call of three units, per-unit three calls of one.
    std::vector<std::vector<Bytes>> calls;
  };
  const Case cases[] = {{false, {kThree}}, {true, {{kThree[0]}, {kThree[1]}, {kThree[2]}}}};
  for (const Case& c : cases) {
    codec.script.nalLists.clear();
    CVideoDecoder2 decoder(c.perUnit);
    ASSERT_TRUE(decoder.Init(0, nullptr, allocator.get()));
    IVideoFrame* frame = nullptr;
    // 9 is neither verdict, so reading 0 afterwards proves that Decode wrote the value.
    uint8_t needKey = 9;
    ASSERT_TRUE(decoder.Decode(Units(kThree), &frame, &needKey));
    EXPECT_EQ(needKey, 0);
    EXPECT_EQ(codec.script.lastKind, ns_avc::kInputNalList);
    EXPECT_EQ(codec.script.nalLists, c.calls);
    // Every descriptor's side block has its fourth word 1.
    ASSERT_EQ(codec.script.lastSide.size(), 20u);
    // The fourth 32-bit word starts at byte 3 * 4 = 12; this reads its low byte on a little-endian
    // machine.
    EXPECT_EQ(codec.script.lastSide[12], 1);
    EXPECT_EQ(FormatOf(frame).format, uint32_t(VIDEO_FORMAT_I420));
    frame->Release();
    decoder.Uninit();
    // Counted after both the frame's release and Uninit: by then no buffer may still be lent.
    EXPECT_EQ(decoder.LentBuffersForTesting(), 0u);
  }
}

TEST_F(VideoDecoder2Test, FailuresRefuseTheFrame) {
  struct Case {
    const char* what;
    bool perUnit;
    // Codec results in call order. With {0, -1} the second call fails and the count must stop at
    // 2. The rows with no results still reach their full count, so there the missing picture alone
    // causes the refusal.
    std::vector<int32_t> results;
    rxtest::Out out;
    int decodes;
    uint8_t needKey;
  };
  const Case cases[] = {
      {"per unit, the second fails: the third is not decoded", true, {0, -1}, rxtest::Out::kPicture, 2, 0},
      {"per unit, the second fails for good", true, {0, -600}, rxtest::Out::kPicture, 2, 1},
      {"batch, an error", false, {-3}, rxtest::Out::kPicture, 1, 0},
      {"batch, a key-frame error", false, {-512}, rxtest::Out::kPicture, 1, 1},
      {"no picture", false, {}, rxtest::Out::kNone, 1, 0},
      {"no picture after the last unit", true, {}, rxtest::Out::kNone, 3, 0},
  };
  for (const Case& c : cases) {
    codec.script.decodes = 0;
    codec.script.results.assign(c.results.begin(), c.results.end());
    codec.script.out = c.out;
    CVideoDecoder2 decoder(c.perUnit);
    ASSERT_TRUE(decoder.Init(0, nullptr, allocator.get()));
    IVideoFrame* frame = nullptr;
    uint8_t needKey = 9;
    EXPECT_FALSE(decoder.Decode(Units(kThree), &frame, &needKey)) << c.what;
    EXPECT_EQ(frame, nullptr) << c.what;
    EXPECT_EQ(codec.script.decodes, c.decodes) << c.what;
    // -512 and -600 ask for a key frame, -1 and -3 do not; the rows leave the values between -3
    // and -512 untested.
    EXPECT_EQ(needKey, c.needKey) << c.what;
    EXPECT_FALSE(decoder.Decode({}, &frame, &needKey)) << c.what << ": an empty list";
    decoder.Uninit();
  }
}

TEST_F(VideoDecoder2Test, SquarePixels) {
  struct Case {
    int width, height;
    int32_t a, b;
    bool delivered;
    bool same;  // the codec's own picture, without a copy
    uint32_t outWidth, outHeight;
  };
  // The larger side of the ratio decides which dimension grows: 16:15 widens 720 to 720 * 16 / 15
  // = 768, while 8:9 raises 576 to 576 * 9 / 8 = 648. A zero on either side counts as square.
  // 1:65535 would need 16 * 65535 = 1048560 rows and is refused.
  const Case cases[] = {
      {32, 16, 1, 1, true, true, 32, 16},        {32, 16, 0, 0, true, true, 32, 16},
      {32, 16, 0, 1, true, true, 32, 16},        {32, 16, 1, 0, true, true, 32, 16},
      {720, 576, 16, 15, true, false, 768, 576}, {720, 576, 8, 9, true, false, 720, 648},
      {32, 16, 2, 1, true, false, 64, 16},       {32, 16, 1, 65535, false, false, 0, 0},
      {32, 16, 65535, 1, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    codec.script.width = c.width;
    codec.script.height = c.height;
    codec.script.sar[0] = c.a;
    codec.script.sar[1] = c.b;
    CVideoDecoder2 decoder(false);
    ASSERT_TRUE(decoder.Init(0, nullptr, allocator.get()));
    IVideoFrame* frame = nullptr;
    uint8_t needKey = 0;
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.a) +
                             ":" + std::to_string(c.b);
    ASSERT_EQ(decoder.Decode(Units({kThree[2]}), &frame, &needKey), c.delivered) << what;
    if (c.delivered) {
      const VideoFormat f = FormatOf(frame);
      PelamRect rect{};
      frame->GetRect(&rect);
      EXPECT_EQ(rect.width, int32_t(c.outWidth)) << what;
      EXPECT_EQ(rect.height, int32_t(c.outHeight)) << what;
      if (c.same) {
        // The codec's bordered picture, described in place.
        EXPECT_GT(f.width, c.outWidth) << what;
      } else {
        // A scaled copy has no border, and the plane offsets below depend on that.
        EXPECT_EQ(f.width, c.outWidth) << what;
        EXPECT_EQ(f.height, c.outHeight) << what;
        uint8_t* data = nullptr;
        frame->GetData(&data);
        // A flat picture stays flat through the scaler.
        EXPECT_EQ(data[0], codec.script.fill) << what;
        // The last luma byte, then the first chroma byte right behind it: for 768x576 these are
        // offsets 442367 and 442368. 0x80 is neutral chroma.
        EXPECT_EQ(data[c.outWidth * c.outHeight - 1], codec.script.fill) << what;
        EXPECT_EQ(data[c.outWidth * c.outHeight], 0x80) << what;
      }
      frame->Release();
    }
    decoder.Uninit();
  }
}

TEST(VideoDecoder2SquareSize, RoundingAndLimits) {
  struct Case {
    int32_t w, h, a, b;
    bool changed, refused;
    int32_t width, height;
  };
  // Results are cut down to an even number: 720 * 12 / 11 = 785.45 gives 784. A negative term
  // leaves the size alone, like 1:1, and 8000 * 2 = 16000 is over the limit.
  const Case cases[] = {
      {720, 576, 16, 15, true, false, 768, 576},   {720, 576, 12, 11, true, false, 784, 576},
      {720, 480, 10, 11, true, false, 720, 528},   {1440, 1080, 4, 3, true, false, 1920, 1080},
      {352, 288, 1, 1, false, false, 352, 288},    {352, 288, 0, 0, false, false, 352, 288},
      {352, 288, -4, 3, false, false, 352, 288},   {8000, 8000, 2, 1, false, true, 8000, 8000},
      {720, 576, 1, 65535, false, true, 720, 576},
  };
  for (const Case& c : cases) {
    int32_t width = 0, height = 0;
    bool refused = false;
    // False means either already square or refused, so a caller has to look at the refused flag as
    // well.
    EXPECT_EQ(SquarePixelSize(c.w, c.h, c.a, c.b, &width, &height, &refused), c.changed) << c.w << "x" << c.h;
    EXPECT_EQ(refused, c.refused) << c.w << "x" << c.h;
    if (c.changed) {
      EXPECT_EQ(width, c.width) << c.w << "x" << c.h << " at " << c.a << ":" << c.b;
      EXPECT_EQ(height, c.height) << c.w << "x" << c.h << " at " << c.a << ":" << c.b;
    }
  }
}

}  // namespace
}  // namespace video_decoder2_test_cases
}  // namespace Pelam
