// The public decoder (hvqCreateDecoder, Init, SetParam 7, Decode) as the media engine drives it:
// the stream matrix through the whole object against ffmpeg, frame for frame, in the media
// engine's settings and usage modes, whole access units and NAL unit by NAL unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/avc/core_factory.h"
#include "codec/avc/decode_core.h"
#include "codec/tests/decoder_harness.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/tests/stream_edit.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using codec_test::CountingPool;
using codec_test::PublicDecoder;
using codec_test::RecordingSink;
using codec_test::Settings;
using tqn::test::sh;
using tqn::test::tmp_path;

struct Case {
  std::string suite;
  std::string name;
  int width = 352;
  int height = 288;
};

std::vector<Case> LoadMatrix() {
  std::vector<Case> cases;
  std::ifstream f(H264_MATRIX);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    Case c;
    std::string source;
    if (!(words >> c.suite >> c.name >> source) || c.suite[0] == '#') continue;
    const size_t colon = source.find(':');
    if (colon != std::string::npos) std::sscanf(source.c_str() + colon + 1, "%dx%d", &c.width, &c.height);
    cases.push_back(c);
  }
  return cases;
}

std::string Encode(const Case& c) {
  const std::string key = c.suite + "/" + c.name;
  const std::string stream = tmp_path(c.suite + "_" + c.name + ".264");
  const std::string cmd = std::string("X264=") + X264 + " FFMPEG=" + FFMPEG + " GST_LAUNCH=" + GST_LAUNCH + " " +
                          PYTHON + " " + H264_MATRIX_TOOL + " encode " + key + " " + stream;
  EXPECT_EQ(sh(cmd), 0) << cmd;
  return stream;
}

// The plain decode core in place of the screen-content core for usage mode 4.
ns_avc::hvqIDecoderCore* PlainCoreForAnyContent(uint32_t flags, uint32_t cpu, hvq::Result* status) {
  ns_avc::SetDecoderCoreFactoryHook(nullptr);
  ns_avc::hvqIDecoderCore* core = ns_avc::CreateDecoderCore(flags & ~0xFu, cpu, status);
  ns_avc::SetDecoderCoreFactoryHook(&PlainCoreForAnyContent);
  return core;
}

struct Mode {
  const char* label;
  int usage;
  uint16_t connect;
  int input_mode;
  int level;
};

// The media engine's records: usage mode 0 with connect mode 2 and level 2, and connect mode 0
// with decoder sub-mode 3 and level 2 (NAL by NAL); usage modes 2 and 4 with connect mode 2 and
// level 0.
constexpr Mode kModes[] = {
    {"usage 0, connect 2", 0, 2, 0, 2},
    {"usage 0, connect 0 sub-mode 3, NAL by NAL", 0, 0x300, 1, 2},
    {"usage 2, connect 2", 2, 2, 0, 0},
    {"usage 4, connect 2, NAL by NAL", 4, 2, 1, 0},
};

class PublicMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(PublicMatrix, EqualsFfmpegThroughTheObject) {
  const Case& c = GetParam();
  const std::string key = c.suite + "/" + c.name;
  const std::string stream_path = Encode(c);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, stream_path, &expected));
  const std::vector<uint8_t> stream = tqn::test::read_bytes(stream_path);
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.label);
    if (m.usage == 4) ns_avc::SetDecoderCoreFactoryHook(&PlainCoreForAnyContent);
    CountingPool pool;
    RecordingSink sink;
    {
      PublicDecoder d(m.usage, &pool, &sink);
      ASSERT_EQ(d.Init(), 0);
      ASSERT_EQ(d.Set(Settings(m.connect, m.input_mode, m.level)), 0);
      const auto frames = codec_test::DecodeStream(&d, stream, m.input_mode == 1, key);
      EXPECT_GT(codec_test::CompareFrames(frames, expected, key + " " + m.label, c.width, c.height), 0);
      // Buffers of the visible size rounded up to 16, in the caller's pool.
      EXPECT_EQ(pool.last_size, ((c.width + 15) & ~15) * ((c.height + 15) & ~15) * 3 / 2);
      EXPECT_EQ(d.get()->Uninit(), 0);
    }
    EXPECT_EQ(pool.outstanding(), 0u);
    EXPECT_EQ(pool.balance(), 0);
    EXPECT_EQ(sink.Count("[D]"), 0);
    ns_avc::SetDecoderCoreFactoryHook(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, PublicMatrix, ::testing::ValuesIn(LoadMatrix()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.suite + "_" + i.param.name; });


// ---- failure policy on damaged x264 streams ---------------------------------------------------

using codec_test::AccessUnit;

// About 60 frames, IDR every 30, CAVLC baseline, one slice per picture, constant QP 30 on every
// macroblock (stream_edit.h can rewrite their headers).
std::string PolicyStream() {
  const std::string src = tmp_path("policy_src.yuv");
  const std::string out = tmp_path("policy.264");
  if (sh(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 60 "
                                "-pix_fmt yuv420p -f rawvideo " + src) != 0 ||
      sh(std::string(X264) + " --quiet --profile baseline --keyint 30 --min-keyint 30 --scenecut 0 --bframes 0 "
                             "--ref 1 --qp 30 --ipratio 1.0 --input-res 352x288 --fps 25 -o " + out + " " + src +
         " 2>/dev/null") != 0) {
    ADD_FAILURE() << "encoding failed";
  }
  return out;
}

std::vector<std::vector<uint8_t>> FramesOf(const std::vector<uint8_t>& yuv, int width, int height) {
  const size_t frame = static_cast<size_t>(width) * height * 3 / 2;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t i = 0; i + frame <= yuv.size(); i += frame) frames.emplace_back(yuv.begin() + i, yuv.begin() + i + frame);
  return frames;
}

// Index of access unit holding picture `picture` (access units hold one picture each here).
size_t SliceIndex(const AccessUnit& au) {
  for (size_t i = 0; i < au.nals.size(); ++i) {
    const int t = au.nals[i][0] & 31;
    if (t == 1 || t == 5) return i;
  }
  return au.nals.size();
}

struct PolicyFixture : ::testing::Test {
  void SetUp() override {
    path = PolicyStream();
    stream = tqn::test::read_bytes(path);
    aus = codec_test::SplitAccessUnits(stream);
    ASSERT_EQ(aus.size(), 60u);
    std::vector<uint8_t> yuv;
    ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, path, &yuv));
    reference = FramesOf(yuv, 352, 288);
    ASSERT_EQ(reference.size(), 60u);
  }
  void TearDown() override { ns_avc::SetDecoderCoreFactoryHook(nullptr); }
  // Truncates the slice of access unit i to half its bytes.
  void Truncate(std::vector<AccessUnit>* units, size_t i) {
    auto& nal = (*units)[i].nals[SliceIndex((*units)[i])];
    nal.resize(nal.size() / 2);
  }
  std::string path;
  std::vector<uint8_t> stream;
  std::vector<AccessUnit> aus;
  std::vector<std::vector<uint8_t>> reference;
  CountingPool pool;
  RecordingSink sink;
};

TEST_F(PolicyFixture, TruncatedReferencePictureWaitsForTheNextIdr) {
  std::vector<AccessUnit> units = aus;
  Truncate(&units, 10);
  PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 2)), 0);
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    const int32_t r = d.DecodeBytes(codec_test::ToAnnexB(units[i].nals));
    std::vector<uint8_t> frame = d.TakeFrame();
    if (i < 10) {
      EXPECT_EQ(r, 0);
    } else if (i < 30) {
      EXPECT_EQ(r, -640);  // class -128 with the key-frame request, until the IDR picture
      EXPECT_TRUE(frame.empty());
      continue;
    } else {
      EXPECT_EQ(r, 0);
    }
    ASSERT_FALSE(frame.empty());
    EXPECT_TRUE(frame == reference[i]) << "frame " << i;
  }
  EXPECT_EQ(sink.Count("[D]="), 1);  // only the first failure after Init
  for (const auto& t : sink.texts) {
    // result, NAL type 1 (a P slice), its nal_ref_idc, the coded size
    if (t.rfind("[D]=", 0) == 0) {
      EXPECT_NE(t.find(",1,"), std::string::npos) << t;
      EXPECT_NE(t.find(",352x288"), std::string::npos) << t;
    }
  }
}

TEST_F(PolicyFixture, TruncatedNonReferenceCopyDoesNotWait) {
  // A copy of P picture 10 rewritten with nal_ref_idc 0 (its marking dropped), truncated and put
  // before picture 11.
  codec_test::StreamEditor editor(stream);
  ASSERT_TRUE(editor.ok());
  codec_test::SliceHeader h = editor.Header(10);
  ASSERT_TRUE(h.is_p());
  h.nal_ref_idc = 0;
  h.adaptive = false;
  h.mmco.clear();
  editor.SetHeader(10, h);
  std::vector<AccessUnit> edited = codec_test::SplitAccessUnits(editor.AnnexB());
  AccessUnit copy;
  Truncate(&edited, 10);
  copy = edited[10];
  std::vector<AccessUnit> units = aus;
  units.insert(units.begin() + 11, copy);
  PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(0x300, 0, 2)), 0);  // sub-mode 3 also takes the damaged tail's zeros away
  std::vector<std::vector<uint8_t>> frames;
  for (size_t i = 0; i < units.size(); ++i) {
    const int32_t r = d.DecodeBytes(codec_test::ToAnnexB(units[i].nals));
    std::vector<uint8_t> f = d.TakeFrame();
    if (i == 11) {
      EXPECT_EQ(r, -128);  // its class, without the key-frame request
      EXPECT_TRUE(f.empty());
      continue;
    }
    EXPECT_EQ(r, 0) << "unit " << i;
    if (!f.empty()) frames.push_back(std::move(f));
  }
  ASSERT_EQ(frames.size(), 60u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(frames[i] == reference[i]) << "frame " << i;
  // Sub-mode 3: a first failure of class -128 is not reported.
  EXPECT_EQ(sink.Count("[D]="), 0);
}

TEST_F(PolicyFixture, ScreenContentWaitsAfterEveryFailureWithout512) {
  ns_avc::SetDecoderCoreFactoryHook(&PlainCoreForAnyContent);
  std::vector<AccessUnit> units = aus;
  Truncate(&units, 12);
  PublicDecoder d(4, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 0)), 0);
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    const int32_t r = d.DecodeBytes(codec_test::ToAnnexB(units[i].nals));
    std::vector<uint8_t> frame = d.TakeFrame();
    if (i >= 12 && i < 30) {
      EXPECT_EQ(r, -128);
      continue;
    }
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(frame == reference[i]) << "frame " << i;
  }
  EXPECT_EQ(sink.Count("[D]="), 1);
}

TEST_F(PolicyFixture, PictureInfoAndQpPlane) {
  PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 2)), 0);
  int info[6] = {};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(d.DecodeBytes(codec_test::ToAnnexB(aus[i].nals)), 0);
    d.TakeFrame();
    ASSERT_EQ(d.get()->GetParam(10, info), 0);
    EXPECT_EQ(info[0], (1 + 3) * 396 * 768 / 2048);  // max_num_ref_frames 1, 22x18 macroblocks
    EXPECT_EQ(info[2], 30);                          // average QP
    const uint8_t* plane = nullptr;
    ASSERT_EQ(d.get()->GetParam(16, &plane), 0);
    ASSERT_NE(plane, nullptr);
    for (int mb = 0; mb < 396; ++mb) ASSERT_EQ(plane[mb], 30) << "macroblock " << mb;
  }
  // Cleared at the start of every Decode: an access unit without a picture leaves zeros.
  ASSERT_EQ(d.DecodeBytes(codec_test::ToAnnexB({aus[30].nals[0]})), 0);
  ASSERT_EQ(d.get()->GetParam(10, info), 0);
  EXPECT_EQ(info[0], 0);
  int state = -1;
  EXPECT_EQ(d.get()->GetParam(18, &state), 0);
  EXPECT_EQ(state, 0);
}

TEST_F(PolicyFixture, CallsTheMediaEngineGetsWrong) {
  // Decode before Init: the unmapped not-initialised kind.
  {
    PublicDecoder d(0, &pool, &sink);
    EXPECT_EQ(static_cast<uint32_t>(d.DecodeBytes(stream)) & 0xFFFFu, 0xFFF8u);
  }
  PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  EXPECT_EQ(d.Set(Settings(1, 0, 2)), -64);  // connect mode 1
  ASSERT_EQ(d.Set(Settings(2, 1, 2)), 0);    // input mode 1
  EXPECT_EQ(d.DecodeBytes(codec_test::ToAnnexB(aus[0].nals)), -64);  // a byte stream
  EXPECT_EQ(d.DecodeNals({aus[0].nals[0], aus[0].nals[1]}), -64);     // two NAL units
  for (const auto& nal : aus[0].nals) EXPECT_EQ(d.DecodeNals({nal}), 0);
  EXPECT_TRUE(d.TakeFrame() == reference[0]);
}

// ---- side block, buffers and the decode test program ------------------------------------------

TEST(PublicOutput, SideBlockCarriesAspectAndRange) {
  Case c;
  c.suite = "cavlc";
  c.name = "sar_full_range";
  const std::vector<uint8_t> stream = tqn::test::read_bytes(Encode(c));
  CountingPool pool;
  PublicDecoder d(0, &pool, nullptr);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 2)), 0);
  const auto aus = codec_test::SplitAccessUnits(stream);
  ASSERT_EQ(d.DecodeBytes(codec_test::ToAnnexB(aus[0].nals)), 0);
  const ns_avc::hvqDecSideBlock& side = d.side_block();
  EXPECT_EQ(side.sarWidth, 4);
  EXPECT_EQ(side.sarHeight, 3);
  // 352x288 at 4:3 samples is 1.63 wide: the display aspect nearer to it of 4:3 and 16:9.
  EXPECT_EQ(side.darWidth, 16);
  EXPECT_EQ(side.darHeight, 9);
  EXPECT_EQ(side.range, 2);  // full range
  EXPECT_EQ(d.output().regionWidth, 352);
  d.ReleaseOutput();
}

TEST(PublicOutput, DecodeProgramWritesFfmpegsFrames) {
  for (const char* name : {"slices", "wide_1366x768"}) {
    Case c;
    c.suite = "cavlc";
    c.name = name;
    const std::string in = Encode(c);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, in, &expected));
    for (const char* mode : {"DECODE_INPUT_MODE_FRAME", "DECODE_INPUT_MODE_NAL"}) {
      const std::string out = tmp_path(std::string(name) + "_" + mode + ".yuv");
      ASSERT_EQ(sh(std::string(H264_DECODE) + " -i " + in + " -o " + out + " -decode_input_mode " + mode), 0);
      EXPECT_TRUE(tqn::test::read_bytes(out) == expected) << name << " " << mode;
    }
  }
  // Bad command lines get a clear refusal.
  EXPECT_EQ(sh(std::string(H264_DECODE) + " 2>/dev/null"), 2);
  EXPECT_EQ(sh(std::string(H264_DECODE) + " -i " + tmp_path("absent.264") + " -o " + tmp_path("x.yuv") + " 2>/dev/null"),
            1);
  // Decoder sub-mode 3 with hardware decoding is refused by the settings.
  EXPECT_EQ(sh(std::string(H264_DECODE) + " -i " + tmp_path("cavlc_slices.264") + " -o " + tmp_path("x.yuv") +
               " -connect_mode CONNECT_POINT_TO_DEVICE -codec_mode CODEC_MODE_HARDWARE 2>/dev/null"),
            1);
}

}  // namespace
