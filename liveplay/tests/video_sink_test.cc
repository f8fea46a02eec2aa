// The player's video output against the media engine's Skylent video source and frame pool:
// geometry, times, refused records and render targets.
#include "liveplay/video_sink.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "liveplay/tests/av_test_support.h"
#include "media/base/ports.h"
#include "media/engine/content.h"
#include "tools/testing/wait.h"

namespace {

using namespace ns_liveplay;
using namespace liveplay_test;

// Plays the media engine's part by hand: most tests feed records straight into the sink's
// callbacks with a real frame pool, so decoding runs on the test's own thread. Only the last test
// goes through a video source.
class VideoSink : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = Pelam::GetContent(0);
    ASSERT_EQ(engine->Init(), 0);
    ASSERT_EQ(engine->CreateVideoFrameAllocator(16, &allocator), 0);
  }
  void TearDown() override {
    if (allocator) allocator->Release();
    engine->Uninit();
  }
  // A record as the source queues it: its packet a copy the sink frees.
  data_t queued(const std::vector<uint8_t>& bytes, int kind, int64_t pts = 0, int64_t duration = 0) {
    // The packet goes with the record: InputData frees it unless it refuses the record by its
    // length, and ReleasePacket frees it when nothing was decoded. info points at the fixture's
    // desc, which outlives the records.
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, static_cast<int>(bytes.size()));
    std::memcpy(p->data, bytes.data(), bytes.size());
    p->pts = pts;
    p->duration = duration;
    data_t d;
    d.kind = kind;
    d.info = &desc;
    d.info_size = 24;
    d.data = p;
    d.size = 80;
    return d;
  }
  Pelam::HRESULT input(video_sink_t& sink, const data_t& d) {
    return sink.InputData(reinterpret_cast<const uint8_t*>(&d), sizeof d, 0, 0, allocator);
  }
  // Renders one test picture at the given size. The file name is fixed, so each call overwrites
  // the last, and the frame test reads that file again for its reference. ffmpeg's scale filter
  // wants 64:48 where the caller writes 64x48.
  static std::vector<uint8_t> jpeg(const std::string& size, const char* format) {
    const std::string path = dir() + "/sink.jpg";
    std::string scale = size;
    scale[scale.find('x')] = ':';
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "1", "-vf", "scale=" + scale,
                        "-pix_fmt", format, path}));
    return tqn::test::read_bytes(path);
  }
  Pelam::GContent* engine = nullptr;
  Pelam::IVideoFrameAllocator* allocator = nullptr;
  // The time base is 1/1000, so pts and duration in these tests are already milliseconds.
  stream_desc_t desc{0, AV_CODEC_ID_MJPEG, 0, 0, 1, 1000};
};

TEST_F(VideoSink, FramesHaveEvenSizesInAlignedBuffersAndTheirOwnRectangle) {
  // Sizes go up to even, then to a multiple of 16: 1365x767 becomes 1366x768 and then 1376x768,
  // which takes 1376 * 768 * 3 / 2 = 1585152 bytes. 1080 rows become 1088. The rectangle keeps the
  // picture's own size, odd or not.
  struct {
    const char* size;
    const char* format;
    uint32_t stride, rows, bytes;
    int32_t w, h;
  } cases[] = {
      {"1366x768", "yuvj420p", 1376, 768, 1585152, 1366, 768},
      {"1365x767", "yuvj444p", 1376, 768, 1376 * 768 * 3 / 2, 1365, 767},
      {"1920x1080", "yuvj420p", 1920, 1088, 1920 * 1088 * 3 / 2, 1920, 1080},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = jpeg(c.size, c.format);
    const std::string ref = dir() + "/sink.yuv";
    // The reference is made from the same JPEG and converted to 4:2:0, so the 4:4:4 case can be
    // compared too.
    ASSERT_TRUE(ffmpeg({"-i", dir() + "/sink.jpg", "-f", "rawvideo", "-pix_fmt", "yuvj420p", ref}));
    const std::vector<uint8_t> want = tqn::test::read_bytes(ref);
    ff_videodec_t dec;
    ASSERT_EQ(dec.init(liveplay_kind::picture, nullptr), 0);
    video_sink_t sink;
    sink.add_decoder(&dec);
    ASSERT_EQ(input(sink, queued(bytes, liveplay_kind::picture)), 0) << c.size;
    Pelam::IVideoFrame* frame = nullptr;
    uint32_t t = 0;
    ASSERT_EQ(sink.FetchFrame(&frame, &t), 0);
    ASSERT_NE(frame, nullptr);
    Pelam::VideoFormat f{};
    Pelam::PelamRect r{};
    uint32_t length = 0;
    uint8_t* data = nullptr;
    frame->GetFormat(&f);
    frame->GetRect(&r);
    frame->GetLength(&length);
    frame->GetBuffer(&data);
    EXPECT_EQ(f.format, static_cast<uint32_t>(Pelam::VIDEO_FORMAT_I420));
    EXPECT_EQ(f.colorSpace, 1u) << "full range";
    EXPECT_EQ(f.width, c.stride) << c.size;
    EXPECT_EQ(f.height, c.rows) << c.size;
    EXPECT_EQ(length, c.bytes) << c.size;
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
    // The pixels are ffmpeg's, row by row at the frame's stride.
    bool same = true;
    // Only luma is compared. Reference rows are packed at c.w bytes while the frame's lie f.width
    // apart, so the padding is not looked at.
    for (int32_t y = 0; y < c.h && same; ++y) same = std::memcmp(data + y * f.width, &want[y * c.w], c.w) == 0;
    EXPECT_TRUE(same) << c.size;
    frame->Release();
    // An empty slot is no error: the call succeeds and clears frame, so a caller has to test the
    // pointer, not the result.
    EXPECT_EQ(sink.FetchFrame(&frame, &t), 0);
    EXPECT_EQ(frame, nullptr) << "handed over once";
  }
}

// The first picture ends at 500 + 40 = 540. The second has pts 0, which is earlier, so it is moved
// up to 540.
TEST_F(VideoSink, APictureWithoutTimeTakesThePreviousEnd) {
  const std::vector<uint8_t> bytes = jpeg("64x48", "yuvj420p");
  ff_videodec_t dec;
  ASSERT_EQ(dec.init(liveplay_kind::picture, nullptr), 0);
  video_sink_t sink;
  sink.add_decoder(&dec);
  Pelam::IVideoFrame* frame = nullptr;
  uint32_t t = 0;
  ASSERT_EQ(input(sink, queued(bytes, liveplay_kind::picture, 500, 40)), 0);
  ASSERT_EQ(sink.FetchFrame(&frame, &t), 0);
  EXPECT_EQ(t, 500u);
  frame->Release();
  ASSERT_EQ(input(sink, queued(bytes, liveplay_kind::picture, 0, 0)), 0);
  ASSERT_EQ(sink.FetchFrame(&frame, &t), 0);
  EXPECT_EQ(t, 540u);
  frame->Release();
}

TEST_F(VideoSink, RefusedRecordsFailAndFreeTheirPackets) {
  const std::vector<uint8_t> bytes = jpeg("64x48", "yuvj420p");
  video_sink_t sink;
  data_t d = queued(bytes, liveplay_kind::picture);
  // A record of the wrong size is not read (its packet stays with the test).
  EXPECT_EQ(sink.InputData(reinterpret_cast<const uint8_t*>(&d), 56 - 1, 0, 0, allocator), PELAM_E_INVALIDARG);
  EXPECT_EQ(sink.ReleasePacket(reinterpret_cast<const uint8_t*>(&d), 3), PELAM_E_INVALIDARG);
  // No decoder for its kind: refused, packet freed.
  EXPECT_EQ(input(sink, d), PELAM_E_FAIL);
  // Undecodable bytes.
  ff_videodec_t pictures;
  ASSERT_EQ(pictures.init(liveplay_kind::picture, nullptr), 0);
  sink.add_decoder(&pictures);
  EXPECT_EQ(input(sink, queued(std::vector<uint8_t>(100, 0x42), liveplay_kind::picture)), PELAM_E_FAIL);
  // A kind switch: records queued under the old kind fail and their packets go.
  ff_videodec_t mirror, h264;
  ASSERT_EQ(mirror.init(liveplay_kind::mirror_h264, nullptr), 0);
  ASSERT_EQ(h264.init(liveplay_kind::h264, nullptr), 0);
  sink.add_decoder(&mirror);
  EXPECT_EQ(sink.find_decoder(256), &mirror);
  sink.add_decoder(&h264);
  EXPECT_EQ(sink.find_decoder(256), nullptr);
  EXPECT_EQ(sink.find_decoder(257), &h264);
  EXPECT_EQ(sink.find_decoder(4096), &pictures) << "pictures keep their decoder";
  EXPECT_EQ(input(sink, queued(bytes, liveplay_kind::mirror_h264)), PELAM_E_FAIL);
  // A record the source gives back undecoded.
  data_t back = queued(bytes, liveplay_kind::h264);
  EXPECT_EQ(sink.ReleasePacket(reinterpret_cast<const uint8_t*>(&back), sizeof back), 0);
  sink.remove_decoder(&h264);
  EXPECT_EQ(sink.find_decoder(257), nullptr);
}

TEST_F(VideoSink, TargetsAttachOnceAndCountsAreChecked) {
  video_sink_t sink;
  liveplay_render_list_t list;
  list.count = 17;
  EXPECT_EQ(sink.update(&list), liveplay_rc::invalid_count);
  list.count = 0;
  EXPECT_EQ(sink.update(&list), liveplay_rc::invalid_count);
  // The source is checked before the record, so even a null record gives create_failed here and
  // not missing_argument.
  EXPECT_EQ(sink.receive(nullptr), liveplay_rc::create_failed) << "no source before init";

  counting_consumer* consumer = new counting_consumer;
  consumer->AddRef();
  counting_consumer* other = new counting_consumer;
  other->AddRef();
  list.count = 1;
  list.target[0] = consumer->GetUnknown();
  ASSERT_EQ(sink.init(&list), 0);
  ASSERT_NE(sink.source(), nullptr);
  EXPECT_EQ(sink.target_count(), 1u);
  list.action = 1;
  EXPECT_EQ(sink.update(&list), 0);
  EXPECT_EQ(sink.target_count(), 1u) << "attached twice is attached once";
  list.action = 0;
  list.target[0] = other->GetUnknown();
  EXPECT_EQ(sink.update(&list), 0);
  EXPECT_EQ(sink.target_count(), 1u) << "detaching an unknown target changes nothing";
  // A picture travels through the source to the consumer.
  const std::vector<uint8_t> bytes = jpeg("64x48", "yuvj420p");
  ff_videodec_t dec;
  ASSERT_EQ(dec.init(liveplay_kind::picture, nullptr), 0);
  sink.add_decoder(&dec);
  record r(bytes, liveplay_kind::picture, AV_CODEC_ID_MJPEG);
  // A time below 1 would be replaced by the sink's last one; 1 is the smallest that is passed on
  // unchanged.
  r.packet->pts = 1;
  EXPECT_EQ(sink.receive(&r.d), 0);
  EXPECT_TRUE(tqn::test::wait_until([&] { return consumer->frames.load() >= 1; }, 60));
  list.target[0] = consumer->GetUnknown();
  EXPECT_EQ(sink.update(&list), 0);
  EXPECT_EQ(sink.target_count(), 0u);
  // The source is stopped and released first, then the decoder is taken out while dec still
  // exists.
  sink.uninit();
  sink.remove_decoder(&dec);
  consumer->Release();
  other->Release();
}

}  // namespace
