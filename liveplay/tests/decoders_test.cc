// The player's decoders beside ffmpeg: every clip and picture is made by ffmpeg in the test, and
// what the decoders hand out is compared with ffmpeg's own decode of the same bytes.
#include "liveplay/decoders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Common/dwx_settings.h"
#include "liveplay/tests/av_test_support.h"
#include "Common/tests/problem_log.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "util/lock.h"

namespace {

using namespace ns_liveplay;
using namespace liveplay_test;

// The planes of an output frame as tightly packed I420 of width x height.
std::vector<uint8_t> packed(const liveplay_frame_t& f) {
  std::vector<uint8_t> out;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (f.width + 1) / 2 : f.width, h = p ? (f.height + 1) / 2 : f.height;
    for (int y = 0; y < h; ++y) out.insert(out.end(), f.plane[p] + y * f.stride[p], f.plane[p] + y * f.stride[p] + w);
  }
  return out;
}

std::vector<uint8_t> picture_of(ff_videodec_t& dec, const std::vector<uint8_t>& bytes, liveplay_frame_t* f) {
  record r(bytes, liveplay_kind::picture, AV_CODEC_ID_MJPEG);
  EXPECT_GE(dec.decode(&r.d, f), 0);
  EXPECT_EQ(dec.output(f), 0);
  return f->plane[0] ? packed(*f) : std::vector<uint8_t>();
}

TEST(Decoders, H264AccessUnitsGiveFfmpegsPlanes) {
  const std::string clip = dir() + "/clip.h264", ref = dir() + "/clip.yuv";
  for (const char* size : {"320x240", "1366x768"}) {
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", std::string("testsrc2=size=") + size + ":rate=30", "-frames:v", "12",
                        "-c:v", "libx264", "-tune", "zerolatency", "-bf", "0", "-f", "h264", clip}));
    ASSERT_TRUE(ffmpeg({"-i", clip, "-f", "rawvideo", "-pix_fmt", "yuv420p", ref}));
    const demuxed d = demux(clip);
    ASSERT_EQ(d.packets.size(), 12u);
    const std::vector<uint8_t> yuv = tqn::test::read_bytes(ref);
    const int w = std::atoi(size), h = std::atoi(std::strchr(size, 'x') + 1);
    const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
    ASSERT_EQ(yuv.size(), frame * 12);
    ff_videodec_t dec;
    tqn::thread_mutex_recursive lock;
    ASSERT_EQ(dec.init(liveplay_kind::mirror_h264, &lock), 0);
    liveplay_frame_t f;
    EXPECT_EQ(dec.output(&f), liveplay_rc::unsupported_format) << "no picture yet";
    for (size_t i = 0; i < d.packets.size(); ++i) {
      record r(d.packets[i], liveplay_kind::mirror_h264, AV_CODEC_ID_H264);
      r.packet->pts = static_cast<int64_t>(i) * 33;
      ASSERT_GE(dec.decode(&r.d, &f), 0);
      ASSERT_EQ(dec.output(&f), 0) << "one packet in, its frame out: " << i;
      EXPECT_EQ(f.format, liveplay_format::yuv420);
      EXPECT_EQ(f.width, w);
      EXPECT_EQ(f.height, h);
      EXPECT_TRUE(packed(f) == std::vector<uint8_t>(yuv.begin() + i * frame, yuv.begin() + (i + 1) * frame)) << i;
      liveplay_timing_t t;
      dec.timing(&t);
      EXPECT_EQ(t.pts, static_cast<int64_t>(i) * 33);
    }
    EXPECT_TRUE(dec.is_limited_range());
  }
}

TEST(Decoders, FullRange420JpegIsHandedOutUnconverted) {
  const std::string jpg = dir() + "/a.jpg", ref = dir() + "/a.yuv";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", "-pix_fmt", "yuvj420p", jpg}));
  ASSERT_TRUE(ffmpeg({"-i", jpg, "-f", "rawvideo", "-pix_fmt", "yuvj420p", ref}));
  ff_videodec_t dec;  // initialises itself from the stream description
  liveplay_frame_t f;
  EXPECT_EQ(picture_of(dec, tqn::test::read_bytes(jpg), &f), tqn::test::read_bytes(ref));
  EXPECT_EQ(dec.kind(), liveplay_kind::picture);
  EXPECT_FALSE(dec.is_limited_range());
}

TEST(Decoders, Jpeg422IsConvertedTo420AndOddSizesStayInside) {
  // 4:2:2 needs an even width; 4:4:4 makes odd sizes.
  const std::pair<const char*, const char*> cases[] = {
      {"320x240", "yuvj422p"}, {"322x241", "yuvj422p"}, {"321x241", "yuvj444p"}, {"1365x767", "yuvj444p"}};
  for (const auto& [size, format] : cases) {
    const std::string jpg = dir() + "/b.jpg", ref = dir() + "/b.yuv";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "1", "-vf",
                        std::string("scale=") + std::string(size).replace(std::string(size).find('x'), 1, ":"),
                        "-pix_fmt", format, jpg}));
    ASSERT_TRUE(ffmpeg({"-i", jpg, "-f", "rawvideo", "-pix_fmt", "yuvj420p", ref}));
    ff_videodec_t dec;
    ASSERT_EQ(dec.init(liveplay_kind::picture, nullptr), 0);
    liveplay_frame_t f;
    const std::vector<uint8_t> got = picture_of(dec, tqn::test::read_bytes(jpg), &f);
    const std::vector<uint8_t> want = tqn::test::read_bytes(ref);
    const int w = std::atoi(size), h = std::atoi(std::strchr(size, 'x') + 1);
    ASSERT_EQ(f.width, w) << size;
    ASSERT_EQ(f.height, h) << size;
    ASSERT_EQ(got.size(), want.size()) << size;
    const size_t luma = static_cast<size_t>(w) * h;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + luma, want.begin())) << size << ": luma equal";
    int worst = 0;
    for (size_t i = luma; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, 1) << size;
    // An odd height: the row below the last is there to read, a copy of the last.
    if (h % 2) {
      EXPECT_EQ(std::memcmp(f.plane[0] + h * f.stride[0], f.plane[0] + (h - 1) * f.stride[0], w), 0);
    }
  }
}

TEST(Decoders, BrokenPicturesAndStreamsFailCleanly) {
  const std::string jpg = dir() + "/c.jpg";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", jpg}));
  std::vector<uint8_t> bytes = tqn::test::read_bytes(jpg);
  std::srand(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> bad = bytes;
    if (round % 2) bad.resize(bad.size() * round / 41);
    else for (int k = 0; k < 8; ++k) bad[std::rand() % bad.size()] ^= static_cast<uint8_t>(1 << (std::rand() % 8));
    ff_videodec_t dec;
    ASSERT_EQ(dec.init(liveplay_kind::picture, nullptr), 0);
    record r(bad, liveplay_kind::picture, AV_CODEC_ID_MJPEG);
    liveplay_frame_t f;
    dec.decode(&r.d, &f);
    dec.output(&f);
  }
  ff_videodec_t h264;
  ASSERT_EQ(h264.init(liveplay_kind::h264, nullptr), 0);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> bad(100 + round * 13);
    for (auto& b : bad) b = static_cast<uint8_t>(std::rand());
    bad[0] = 0, bad[1] = 0, bad[2] = 1, bad[3] = 0x65;
    record r(bad, liveplay_kind::h264, AV_CODEC_ID_H264);
    liveplay_frame_t f;
    h264.decode(&r.d, &f);
  }
  data_t none;
  liveplay_frame_t f;
  EXPECT_EQ(h264.decode(&none, &f), liveplay_rc::missing_argument);
}

// The eleven words as the direct player keeps them: word 0 channels, 1..11 the fmtp order.
std::vector<int32_t> alac_words(const std::vector<uint8_t>& cookie) {
  auto be32 = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(cookie[at]) << 24 | cookie[at + 1] << 16 | cookie[at + 2] << 8 |
                                cookie[at + 3]);
  };
  // The cookie may come with a leading 12-byte frma/alac atom header; the parameters follow
  // "alac" and a version word.
  size_t at = 0;
  for (size_t i = 0; i + 4 <= cookie.size(); ++i) {
    if (std::memcmp(&cookie[i], "alac", 4) == 0) at = i + 8;
  }
  std::vector<int32_t> w(40, 0);
  w[1] = be32(at);
  for (int i = 0; i < 6; ++i) w[2 + i] = cookie[at + 4 + i];
  w[8] = cookie[at + 10] << 8 | cookie[at + 11];
  w[9] = be32(at + 12);
  w[10] = be32(at + 16);
  w[11] = be32(at + 20);
  w[0] = w[7];
  return w;
}

TEST(Decoders, AlacPacketsDecodeToFfmpegsPcm) {
  const std::string m4a = dir() + "/a.m4a", ref = dir() + "/a.pcm";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5", "-ac", "2",
                      "-c:a", "alac", "-sample_fmt", "s16p", m4a}));
  ASSERT_TRUE(ffmpeg({"-i", m4a, "-f", "s16le", "-ac", "2", ref}));
  const demuxed d = demux(m4a);
  ASSERT_GE(d.packets.size(), 2u);
  std::vector<int32_t> w = alac_words(d.extradata);
  EXPECT_EQ(w[1], 4096) << "ffmpeg's encoder writes 4096-sample frames";
  EXPECT_EQ(w[3], 16);
  alac_t dec;
  ASSERT_EQ(dec.init(liveplay_kind::alac, w.data()), 0);
  std::vector<uint8_t> pcm;
  std::vector<uint8_t> buffer(4096 * 4);
  for (const auto& p : d.packets) {
    record r(p, liveplay_kind::alac);
    liveplay_frame_t f;
    f.data = buffer.data();
    f.size = static_cast<int32_t>(buffer.size());
    ASSERT_EQ(dec.decode(&r.d, &f), 0);
    EXPECT_EQ(f.format, 4);
    EXPECT_EQ(f.bits, 16);
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + f.size);
  }
  EXPECT_TRUE(pcm == tqn::test::read_bytes(ref)) << pcm.size() << " vs " << tqn::test::read_bytes(ref).size();

  // A buffer too small for the frame: refused, nothing written past it.
  record r(d.packets[0], liveplay_kind::alac);
  liveplay_frame_t f;
  f.data = buffer.data();
  f.size = 100;
  EXPECT_EQ(dec.decode(&r.d, &f), liveplay_rc::unsupported_format);
  EXPECT_EQ(f.size, 0);
  // Garbage gives an error, never a crash.
  std::vector<uint8_t> junk(300, 0xA5);
  record j(junk, liveplay_kind::alac);
  f.size = static_cast<int32_t>(buffer.size());
  EXPECT_NE(dec.decode(&j.d, &f), 0);
}

// The RAOP test sender's frames: 352 samples each in the uncompressed (escape) form, with the
// words of its SDP ("96 352 0 16 40 10 14 2 255 0 0 44100"). The sender itself makes them and
// their samples, so the decoder is checked against what a sender really puts on the wire.
TEST(Decoders, AlacEscapeFramesOfTheTestSenderDecodeToTheirSamples) {
  const std::string frames = dir() + "/escape.txt";
  const std::string script =
      "import sys, struct\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import air_sender as s\n"
      "with open(sys.argv[2], 'w') as out:\n"
      "    for n in range(4):\n"
      "        samples = s.sine_frame(n * s.FRAME + 37)\n"
      "        pcm = b''.join(struct.pack('<hh', v, v) for v in samples)\n"
      "        out.write('%s %s\\n' % (s.alac_frame(samples).hex(), pcm.hex()))\n";
  ASSERT_TRUE(tqn::test::write_file(dir() + "/escape.py", script));
  ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", dir() + "/escape.py", AIR_SENDER_DIR, frames}), 0);
  const std::string text = tqn::test::read_file(frames);
  auto from_hex = [](const std::string& h) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
  };
  std::vector<int32_t> w(40, 0);
  const int32_t sdp[12] = {2, 352, 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100};
  std::memcpy(w.data(), sdp, sizeof sdp);
  alac_t dec;
  ASSERT_EQ(dec.init(liveplay_kind::alac, w.data()), 0);
  size_t at = 0;
  int decoded = 0;
  std::vector<uint8_t> buffer(352 * 4 + 64, 0xEE);
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find(' ');
    const std::vector<uint8_t> frame = from_hex(line.substr(0, space)), pcm = from_hex(line.substr(space + 1));
    ASSERT_EQ(pcm.size(), 352u * 4);
    // 3+4+12+1+2+1 header bits, 352 x 2 x 16 sample bits, 3 end bits, padded to a byte.
    EXPECT_EQ(frame.size(), (23u + 352 * 32 + 3 + 7) / 8);
    record r(frame, liveplay_kind::alac);
    liveplay_frame_t f;
    f.data = buffer.data();
    f.size = static_cast<int32_t>(buffer.size());
    ASSERT_EQ(dec.decode(&r.d, &f), 0) << decoded;
    ASSERT_EQ(f.size, 352 * 4);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), buffer.begin())) << "frame " << decoded;
    EXPECT_EQ(buffer[352 * 4], 0xEE) << "nothing written past the frame";
    ++decoded;
  }
  EXPECT_EQ(decoded, 4);
}

TEST(Decoders, AlacRefusesWhatItCannotPlay) {
  std::vector<int32_t> w(40, 0);
  const int32_t good[12] = {2, 352, 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100};
  std::memcpy(w.data(), good, sizeof good);
  struct {
    int word;
    int32_t value;
  } cases[] = {{3, 24}, {0, 1}, {1, 0}};
  for (const auto& c : cases) {
    std::vector<int32_t> bad = w;
    bad[c.word] = c.value;
    alac_t dec;
    EXPECT_EQ(dec.init(liveplay_kind::alac, bad.data()), liveplay_rc::unsupported_format) << c.word;
    data_t d;
    liveplay_frame_t f;
    EXPECT_EQ(dec.decode(&d, &f), liveplay_rc::not_supported) << "left uninitialised";
  }
  alac_t dec;
  EXPECT_EQ(dec.init(liveplay_kind::alac, nullptr), liveplay_rc::missing_argument);
  EXPECT_EQ(dec.init(liveplay_kind::alac, w.data()), 0);
}

TEST(Decoders, AacEldOpensAsConfiguredAndGarbageGivesNoOutput) {
  dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  fdk_wrapper_t dec;
  ASSERT_EQ(dec.init(liveplay_kind::aac_eld, nullptr), 0);
  EXPECT_EQ(dec.info().channels, 2);
  EXPECT_EQ(dec.info().sample_rate, 44100);
  EXPECT_EQ(dec.info().frame_size, 480);
  EXPECT_EQ(dec.info().aot, 39);
  EXPECT_NE(common_test::problem_log().find("> stream info: channel = 2\tsample_rate = 44100\tframe_size = 480\taot = 39"),
            std::string::npos);
  std::vector<uint8_t> buffer(1920, 0x11);
  std::srand(3);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> junk(20 + round * 7);
    for (auto& b : junk) b = static_cast<uint8_t>(std::rand());
    record r(junk, liveplay_kind::aac_eld);
    liveplay_frame_t f;
    f.data = buffer.data();
    f.size = 1920;
    const int rc = dec.decode(&r.d, &f);
    if (rc != 0) {
      EXPECT_EQ(rc, liveplay_rc::decoder_failed);
      EXPECT_EQ(f.size, 0);
    } else {
      EXPECT_EQ(f.size, 1920);
    }
  }
  std::vector<uint8_t> empty;
  record r(empty, liveplay_kind::aac_eld);
  liveplay_frame_t f;
  f.data = buffer.data();
  f.size = 1920;
  EXPECT_EQ(dec.decode(&r.d, &f), liveplay_rc::decoder_failed) << "an empty packet returns at once";
  EXPECT_EQ(f.size, 0);
}

TEST(Decoders, PcmIsCopiedWhenItFits) {
  std::vector<uint8_t> pcm(1408);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i);
  decoder_base_t dec;
  ASSERT_EQ(dec.init(liveplay_kind::pcm, nullptr), 0);
  record r(pcm, liveplay_kind::pcm);
  std::vector<uint8_t> buffer(2048);
  liveplay_frame_t f;
  f.data = buffer.data();
  f.size = 2048;
  ASSERT_EQ(dec.decode(&r.d, &f), 0);
  EXPECT_EQ(f.size, 1408);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), buffer.begin()));
  f.size = 1000;
  EXPECT_EQ(dec.decode(&r.d, &f), liveplay_rc::unsupported_format);
}

TEST(Decoders, KindsAndCodecIds) {
  EXPECT_EQ(kind_for_codec_id(AV_CODEC_ID_AAC), 3);
  EXPECT_EQ(AV_CODEC_ID_AAC, 86018);
  EXPECT_EQ(kind_for_codec_id(AV_CODEC_ID_H264), 257);
  EXPECT_EQ(kind_for_codec_id(AV_CODEC_ID_MJPEG), 4096);
  EXPECT_EQ(kind_for_codec_id(12345), -31);
  EXPECT_EQ(make_decoder(5), nullptr);
  EXPECT_EQ(make_decoder(256)->kind(), 257);
  EXPECT_EQ(ffmpeg_result(AVERROR(EINVAL)), 22 - 463);
  EXPECT_LT(ffmpeg_result(AVERROR_INVALIDDATA), 0);
}

}  // namespace
