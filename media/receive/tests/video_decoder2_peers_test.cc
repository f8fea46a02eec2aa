// H.263 and H.263+ pictures that ffmpeg encodes, decoded by the outside module's stand-in through
// the H.263 decoder of the plain-RTP channel: every picture equals ffmpeg's own decode, a sample
// aspect ratio other than 1:1 is squared, and a frame of two buffers never reaches the module.
// ffmpeg's RFC 2190 packets, cut inside macroblock rows, are joined bit for bit.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/base/video_frame.h"
#include "media/engine/content.h"
#include "media/receive/receive_test_support.h"
#include "media/receive/video_decoder2.h"
#include "media/receive/video_unpacker.h"
#include "platform/module/module.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"

namespace Pelam {
namespace video_decoder2_peers_test_cases {
namespace {

using rxtest::Bytes;

// The pictures of a raw H.263 stream, cut at each byte-aligned picture start code.
std::vector<Bytes> H263Pictures(const Bytes& stream) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && (stream[i + 2] & 0xFC) == 0x80) starts.push_back(i);
  }
  std::vector<Bytes> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    out.emplace_back(stream.begin() + long(starts[k]), stream.begin() + long(end));
  }
  return out;
}

class H263DecoderPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::module::testing::substitute("kjw.dll", KJW_MODULE);
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
  }
  void TearDown() override {
    ReleaseBufferList(units);
    allocator.Release();
    GetContent(0)->Uninit();
    plat::module::testing::reset();
  }
  std::vector<CSimpleBuffer*>& Units(const std::vector<Bytes>& list) {
    ReleaseBufferList(units);
    for (const Bytes& b : list) units.push_back(rxtest::NewBuffer(pool, b));
    return units;
  }
  // A five-picture clip of the codec at the size, written raw; filter: extra video filters.
  std::vector<Bytes> Encode(const std::string& codec, const std::string& size, const std::string& filter,
                            const std::string& path) {
    std::vector<std::string> argv = {
        FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-frames:v", "5"};
    if (!filter.empty()) argv.insert(argv.end(), {"-vf", filter});
    argv.insert(argv.end(), {"-c:v", codec, "-f", "h263", path});
    EXPECT_EQ(tqn::test::run_program(argv), 0);
    return H263Pictures(tqn::test::read_bytes(path));
  }

  CTqnPtr<IVideoFrameAllocator> allocator;
  CSimpleBufferPoolMostSharing pool{16};
  std::vector<CSimpleBuffer*> units;
};

// Square pixels leave as the reference decode, byte for byte; others are squared: CIF's 12:11
// shows 384 wide, 320 x 240 at 16:15 shows 341.3 wide (to even).
TEST_F(H263DecoderPeers, PicturesAsTheReferenceDecodesThemOrSquared) {
  struct Case {
    const char* codec;
    const char* size;
    const char* filter;
    uint32_t width, height;
    bool exact;
  };
  const Case cases[] = {
      {"h263p", "320x240", "setsar=1", 320, 240, true},
      {"h263", "352x288", "", 384, 288, false},
      {"h263p", "320x240", "setsar=16/15", 340, 240, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string what = std::string(c.codec) + " " + c.size + " " + c.filter;
    const std::string clip = tqn::test::tmp_path("clip" + std::to_string(n) + ".h263");
    const std::string raw = tqn::test::tmp_path("clip" + std::to_string(n++) + ".yuv");
    const std::vector<Bytes> pictures = Encode(c.codec, c.size, c.filter, clip);
    ASSERT_EQ(pictures.size(), 5u) << what;
    ASSERT_EQ(
        tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-i", clip, "-f", "rawvideo", "-pix_fmt", "yuv420p", raw}),
        0);
    const Bytes reference = tqn::test::read_bytes(raw);
    const size_t frameBytes = reference.size() / 5;
    CVideoDecoder2_H263 decoder;
    ASSERT_TRUE(decoder.Init(0, nullptr, allocator.get())) << what;
    for (size_t i = 0; i < pictures.size(); ++i) {
      IVideoFrame* frame = nullptr;
      uint8_t needKey = 9;
      ASSERT_TRUE(decoder.Decode(Units({pictures[i]}), &frame, &needKey)) << what << ", picture " << i;
      EXPECT_EQ(needKey, 0);
      VideoFormat f{};
      PelamRect rect{};
      uint8_t* data = nullptr;
      uint32_t length = 0;
      frame->GetFormat(&f);
      frame->GetRect(&rect);
      frame->GetData(&data);
      frame->GetLength(&length);
      const Bytes picture(data, data + length);
      frame->Release();
      EXPECT_EQ(f.format, uint32_t(VIDEO_FORMAT_I420)) << what;
      EXPECT_EQ(f.width, c.width) << what;
      EXPECT_EQ(f.height, c.height) << what;
      EXPECT_EQ(rect.width, int32_t(c.width)) << what;
      EXPECT_EQ(length, c.width * c.height * 3 / 2) << what;
      if (c.exact) {
        EXPECT_TRUE(picture ==
                    Bytes(reference.begin() + long(i * frameBytes), reference.begin() + long((i + 1) * frameBytes)))
            << what << ", picture " << i;
      }
    }
    decoder.Uninit();
  }
}

TEST_F(H263DecoderPeers, OnlyOneBufferReachesTheModule) {
  CVideoDecoder2_H263 decoder;
  ASSERT_TRUE(decoder.Init(0, nullptr, allocator.get()));
  IVideoFrame* frame = nullptr;
  uint8_t needKey = 9;
  EXPECT_FALSE(decoder.Decode(Units({{0, 0, 0x80, 2}, {1, 2}}), &frame, &needKey));
  EXPECT_FALSE(decoder.Decode({}, &frame, &needKey));
  EXPECT_EQ(decoder.ModuleDecodesForTesting(), 0u);
  EXPECT_EQ(frame, nullptr);
  // Garbage does reach it, and is refused.
  EXPECT_FALSE(decoder.Decode(Units({{0x12, 0x34, 0x56}}), &frame, &needKey));
  EXPECT_EQ(decoder.ModuleDecodesForTesting(), 1u);
  EXPECT_EQ(decoder.SetTraceName("trace"), 0);
  decoder.Uninit();
}

// ffmpeg's RFC 2190 packetiser with macroblock information cuts pictures inside macroblock rows
// (mode B, non-zero SBIT and EBIT); the unpacker joins each picture equal to the raw stream of
// the same encode.
TEST(H263RtpPeers, Rfc2190PicturesJoinBitForBit) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const int big = 8 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  sockaddr_in address = tqn::test::loopback(0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string raw = tqn::test::tmp_path("rfc2190.h263");
  // A constant quantiser: with rate control this ffmpeg's packetiser gives one packet of a clip a
  // header of all ones, which no receiver can join.
  const std::vector<std::string> encode = {"-frames:v", "8", "-c:v", "h263", "-g", "5", "-qscale:v", "4"};
  std::vector<std::string> argv = {FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=25",
                                   "-map", "0"};
  argv.insert(argv.end(), encode.begin(), encode.end());
  argv.insert(argv.end(), {"-mb_info", "300", "-rtpflags", "rfc2190", "-pkt_size", "300", "-f", "rtp",
                           "rtp://127.0.0.1:" + port, "-map", "0"});
  argv.insert(argv.end(), encode.begin(), encode.end());
  argv.insert(argv.end(), {"-f", "h263", raw});
  ASSERT_EQ(tqn::test::run_program(argv), 0);
  const std::vector<Bytes> pictures = H263Pictures(tqn::test::read_bytes(raw));
  ASSERT_EQ(pictures.size(), 8u);

  rxtest::BufferSource source;
  CVideoUnpacker2 unpacker(1);
  ASSERT_TRUE(unpacker.Start());
  uint8_t packet[2048];
  int packets = 0, cutInside = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
    if (n <= 0) break;
    ++packets;
    const uint8_t b0 = packet[12];
    if ((b0 & 0x3F) != 0) ++cutInside;  // SBIT or EBIT
    source.Pass(Bytes(packet, packet + n), [&](CSimpleBuffer* b) { unpacker.InputPacket(b); });
  }
  ::close(fd);
  EXPECT_GT(packets, 16);
  EXPECT_GT(cutInside, 0) << "no packet was cut inside a byte";
  UnpackedVideoFrameList frames;
  unpacker.OutputFrames(&source.pool, frames);
  ASSERT_EQ(frames.size(), pictures.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].complete, 1) << "picture " << i;
    ASSERT_EQ(frames[i].buffers.size(), 1u);
    const Bytes joined = rxtest::BytesOf(frames[i].buffers[0]);
    size_t first = 0;
    while (first < joined.size() && first < pictures[i].size() && joined[first] == pictures[i][first]) ++first;
    EXPECT_TRUE(joined == pictures[i]) << "picture " << i << ": " << joined.size() << " against " << pictures[i].size()
                                       << " bytes, the first difference at " << first;
  }
}

}  // namespace
}  // namespace video_decoder2_peers_test_cases
}  // namespace Pelam
