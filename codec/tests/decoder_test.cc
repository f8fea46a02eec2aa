// The public decoder (hvqCreateDecoder, Init, SetParam 7, Decode) as the media engine drives it:
// the stream matrix through the whole object against ffmpeg, frame for frame, in the media
// engine's settings and usage modes, whole access units and NAL unit by NAL unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/avc/core_factory.h"
#include "codec/avc/decode_core.h"
#include "codec/avc/hw_dec_manager.h"
#include "codec/util/err_help.h"
#include "codec/tests/decoder_harness.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/tests/h264_matrix.h"
#include "codec/tests/stream_edit.h"
#include "codec/tests/vpp_double.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using codec_test::CountingPool;
using codec_test::PublicDecoder;
using codec_test::RecordingSink;
using codec_test::Settings;
using tqn::test::sh;
using tqn::test::tmp_path;

using Case = codec_test::MatrixCase;
using codec_test::LoadMatrix;

std::string Encode(const Case& c) {
  std::string cmd;
  const std::string stream = codec_test::EncodeMatrixCase(c, &cmd);
  EXPECT_FALSE(stream.empty()) << cmd;
  return stream;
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
  const std::string key = c.key();
  const std::string stream_path = Encode(c);
  ASSERT_FALSE(stream_path.empty());
  const std::vector<uint8_t> stream = tqn::test::read_bytes(stream_path);
  for (const Mode& m : kModes) {
    // Usage mode 4 decodes with the screen-content core, which reads plain streams only.
    if (m.usage == 4 && !codec_test::PlainForScreenContent(c)) continue;
    SCOPED_TRACE(m.label);
    CountingPool pool;
    RecordingSink sink;
    {
      PublicDecoder d(m.usage, &pool, &sink);
      ASSERT_EQ(d.Init(), 0);
      ASSERT_EQ(d.Set(Settings(m.connect, m.input_mode, m.level)), 0);
      const auto frames = codec_test::DecodeStream(&d, stream, m.input_mode == 1, key);
      EXPECT_GT(codec_test::CompareWithMatrix(c, frames, key + " " + m.label), 0);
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
                         [](const ::testing::TestParamInfo<Case>& i) { return codec_test::MatrixCaseName(i.param); });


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

// Init mode 2 (collector mode) meets the same failures with the same results as mode 0, reports
// its first failure as "[C]=", hands out only the picture's window and size and takes no buffer
// from the caller's pool.
TEST_F(PolicyFixture, CollectorModeFailsAsDecodingDoes) {
  std::vector<AccessUnit> units = aus;
  Truncate(&units, 10);
  RecordingSink collector_sink;
  CountingPool collector_pool;
  PublicDecoder plain(0, &pool, &sink), collector(0, &collector_pool, &collector_sink);
  ASSERT_EQ(plain.Init(0), 0);
  ASSERT_EQ(collector.Init(2), 0);
  ASSERT_EQ(plain.Set(Settings(2, 0, 2)), 0);
  ASSERT_EQ(collector.Set(Settings(2, 0, 2)), 0);
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> bytes = codec_test::ToAnnexB(units[i].nals);
    const int32_t want = plain.DecodeBytes(bytes);
    plain.ReleaseOutput();
    EXPECT_EQ(collector.DecodeBytes(bytes), want);
    if (want == 0) {
      const hvqPictureRecord& o = collector.output();
      EXPECT_EQ(o.plane[0], nullptr);
      EXPECT_EQ(o.regionWidth, 352);
      EXPECT_EQ(o.regionHeight, 288);
      EXPECT_EQ(o.width, 352);
      EXPECT_EQ(o.height, 288);
    }
  }
  EXPECT_EQ(collector_sink.Count("[C]="), 1);
  EXPECT_EQ(collector_sink.Count("[D]="), 0);
  EXPECT_EQ(sink.Count("[D]="), 1);
  // The collector's pictures come from its parse-only pool: the caller's pool is never asked.
  EXPECT_EQ(collector_pool.gets, 0);
  EXPECT_GT(pool.gets, 0);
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

// Whether the first slice of an access unit is an I slice.
bool StartsWithISlice(const AccessUnit& au) {
  for (const auto& nal : au.nals) {
    const int type = nal[0] & 31;
    if (type != 1 && type != 5) continue;
    ns_avc::hvqCDecBitstream bs;
    bs.Init(nal.data() + 1, static_cast<int>(nal.size()) - 1);
    bs.ReadUe();
    return bs.ReadUe() % 5 == 2;
  }
  return false;
}

// The screen-content core (the product's, in usage mode 4) waits after a failure for the next
// picture whose first slice is an I slice, IDR or not.
TEST_F(PolicyFixture, ScreenContentWaitsAfterEveryFailureWithout512) {
  std::vector<AccessUnit> units = aus;
  Truncate(&units, 12);
  size_t resume = 13;
  while (resume < units.size() && !StartsWithISlice(units[resume])) ++resume;
  ASSERT_LT(resume, units.size());
  PublicDecoder d(4, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 0)), 0);
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    const int32_t r = d.DecodeBytes(codec_test::ToAnnexB(units[i].nals));
    std::vector<uint8_t> frame = d.TakeFrame();
    if (i >= 12 && i < resume) {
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
  const std::vector<uint8_t> stream = tqn::test::read_bytes(Encode(codec_test::FindMatrixCase("cavlc/sar_full_range")));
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
    const std::string in = Encode(codec_test::FindMatrixCase(std::string("cavlc/") + name));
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
  EXPECT_EQ(sh(std::string(H264_DECODE) + " -i " + codec_test::FindMatrixCase("cavlc/slices").stream() + " -o " + tmp_path("x.yuv") +
               " -connect_mode CONNECT_POINT_TO_DEVICE -codec_mode CODEC_MODE_HARDWARE 2>/dev/null"),
            1);
}


// ---- hardware path with a scripted double ----------------------------------------------------

class ScriptedHwCore : public ns_avc::hvqIHwDecodeCore {
 public:
  ScriptedHwCore() { ns_util::ReallocPictureRecord(&picture, 352, 288, I420); }
  ~ScriptedHwCore() override { ns_util::FreePictureRecord(&picture); }
  hvq::Result Configure(const ns_avc::hvqHwStreamInfo& seq) override {
    ++configures;
    width = seq.width;
    height = seq.height;
    return 0;
  }
  void SetDecodeSettings(const ns_avc::hvqDecodeBlock*) override {}
  void SetOutputOption(int bit0) override { option = bit0; }
  void SetReporter(ns_util::hvqCErrHelp* r) override { reporter = r; }
  hvq::Result Decode(const void*, const ns_avc::hvqNalSlot*, int, hvqPictureRecord** out, int* counter) override {
    *counter = ++decodes;
    hvq::Result r = 0;
    if (!results.empty()) {
      r = results.front();
      results.erase(results.begin());
    }
    *out = hvq::Succeeded(r) ? &picture : nullptr;
    for (int i = 0; i < 352 * 288; ++i) picture.plane[0][i] = static_cast<uint8_t>(decodes + i);
    picture.paramBlock = side;
    picture.paramBlockSize = sizeof side;
    return r;
  }
  hvq::Result FinishFrame() override {
    ++finishes;
    return 0;
  }
  hvq::Result Param(uint32_t request, intptr_t, void* out) override {
    if (request == 0x800009 && out != nullptr) {
      static_cast<int*>(out)[0] = 5;
      static_cast<int*>(out)[1] = 3;
    }
    return 0;
  }
  hvqPictureRecord picture{};
  int32_t side[6] = {1, 1, 16, 9, 2, 0};
  std::vector<hvq::Result> results;
  int configures = 0, decodes = 0, finishes = 0, option = -1, width = 0, height = 0;
  ns_util::hvqCErrHelp* reporter = nullptr;
};

class ScriptedHwManager : public ns_avc::hvqIHwDecManager {
 public:
  hvq::Result Start() override { return 0; }
  hvq::Result Register(void*) override {
    ++registered;
    return 0;
  }
  hvq::Result Unregister(void*) override {
    --registered;
    return 0;
  }
  bool IsAvailable() override { return true; }
  int ProbeState() override { return kProbeAvailable; }
  hvq::Result AcquireCore(void*, const ns_avc::hvqHwStreamInfo&, int, const int selection[2],
                          ns_avc::hvqIHwDecodeCore** out) override {
    last_selection[0] = selection[0];
    last_selection[1] = selection[1];
    *out = nullptr;
    if (hvq::Failed(acquire_result)) return acquire_result;
    if (!held) ++acquires;
    held = true;
    *out = other_core ? static_cast<ns_avc::hvqIHwDecodeCore*>(&spare) : &core;
    return 0;
  }
  hvq::Result ReleaseCore(void*) override {
    if (held) ++releases;
    held = false;
    return 0;
  }
  hvq::Result MarkActive(void*, int flag) override {
    marks.push_back(flag);
    return 0;
  }
  int HwState(bool screen) override { return screen ? 7 : 5; }
  void WorkState(int* check, int* state) override {
    *check = 3;
    *state = 4;
  }
  ScriptedHwCore core, spare;
  hvq::Result acquire_result = 0;
  bool other_core = false;
  bool held = false;
  int acquires = 0, releases = 0, registered = 0;
  int last_selection[2] = {};
  std::vector<int> marks;
};

struct HwFixture : PolicyFixture {
  void SetUp() override {
    PolicyFixture::SetUp();
    ns_avc::hvqIHwDecManager::ResetReportsForTest();
    ns_avc::InstallHwDecManager(&manager);
  }
  void TearDown() override {
    ns_avc::InstallHwDecManager(nullptr);
    PolicyFixture::TearDown();
  }
  int32_t Au(PublicDecoder* d, size_t i) { return d->DecodeBytes(codec_test::ToAnnexB(aus[i].nals)); }
  ScriptedHwManager manager;
};

TEST_F(HwFixture, SequenceOnTheHardwareCoreThenFallBack) {
  PublicDecoder d(0, &pool, &sink);
  EXPECT_EQ(manager.registered, 1);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 2, 0, 1, 1)), 0);  // hardware decoding, output option bit 0
  int selection[2] = {6, 7};
  ASSERT_EQ(d.get()->SetParam(19, selection), 0);
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(Au(&d, i), 0) << i;
    EXPECT_EQ(d.wrapper()->hw_core(), &manager.core);  // the core stays current
    // Option bit 0: the hardware picture converted into the caller's buffer.
    const std::vector<uint8_t> f = d.TakeFrame();
    ASSERT_EQ(f.size(), 352u * 288 * 3 / 2);
    EXPECT_EQ(f[1], static_cast<uint8_t>(manager.core.decodes + 1));
  }
  EXPECT_EQ(manager.acquires, 1);
  EXPECT_EQ(manager.core.configures, 1);
  EXPECT_EQ(manager.core.width, 352);
  EXPECT_EQ(manager.core.option, 1);
  EXPECT_EQ(manager.last_selection[0], 6);
  EXPECT_EQ(manager.last_selection[1], 7);
  EXPECT_EQ(d.side_block().darWidth, 16);  // the core's colour side block
  EXPECT_TRUE(d.wrapper()->hw_active());
  // Hardware decoding switched off while a hardware sequence runs: the fall-back, 0x4C0 with the
  // key-frame request, no report; the software core then waits for the IDR picture.
  ASSERT_EQ(d.Set(Settings(2, 0, 2)), 0);
  EXPECT_EQ(Au(&d, 5), -640);
  EXPECT_FALSE(d.wrapper()->hw_active());
  EXPECT_EQ(Au(&d, 6), -640);
  EXPECT_EQ(sink.Count("[D]="), 1);  // the second failure, a plain one, is the first report
  for (size_t i = 7; i < 30; ++i) EXPECT_EQ(Au(&d, i), -640);
  ASSERT_EQ(Au(&d, 30), 0);
  EXPECT_TRUE(d.TakeFrame() == reference[30]);
  // Configure 12 gives the core back.
  EXPECT_EQ(d.get()->Configure(12, selection, nullptr), 0);
  EXPECT_EQ(manager.releases, manager.acquires);
  int flag = 1;
  EXPECT_EQ(d.get()->SetParam(8, &flag), 0);
  EXPECT_EQ(manager.marks, std::vector<int>{1});
  int state = 0;
  EXPECT_EQ(d.get()->GetParam(18, &state), 0);
  EXPECT_EQ(state, 5);
}

TEST_F(HwFixture, OnceReportsAndBalanceAtDeletion) {
  for (int round = 0; round < 2; ++round) {
    PublicDecoder d(4, &pool, &sink);
    d.OfferDescribedBlock(true);
    ASSERT_EQ(d.Init(), 0);
    ASSERT_EQ(d.Set(Settings(0x400, 0, 0, 0, 1)), 0);  // connect mode 0, sub-mode 4, hardware
    ASSERT_EQ(Au(&d, 0), 0);
    ASSERT_EQ(Au(&d, 1), 0);
    int state = 0;
    EXPECT_EQ(d.get()->GetParam(18, &state), 0);
    EXPECT_EQ(state, 7);  // the screen-content class
  }
  EXPECT_EQ(sink.Count("[hwD-is]=1"), 1);
  EXPECT_EQ(sink.Count("[hwD-ws]=3,4"), 1);
  EXPECT_EQ(sink.Count("[hwD-"), 2);
  EXPECT_EQ(manager.acquires, 2);
  EXPECT_EQ(manager.releases, 2);  // deletion gave each core back
  EXPECT_EQ(manager.registered, 0);
}

TEST_F(HwFixture, FailuresOnTheHardwarePath) {
  struct Case {
    const char* what;
    hvq::Result result;
    int32_t want;
    int hwd_reports;
  } cases[] = {
      {"magnitude 53 keeps its own code", 0x0001FFCBu, -53, 0},
      {"magnitude 53 with 512", 0x0001FDCBu, -565, 0},
      {"magnitude 54 gets the key-frame request", 0x0001FFCAu, -566, 1},
      {"a platform failure on a new sequence", 0x0001FFC4u, -560, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink s;
    const int releases = manager.releases;
    PublicDecoder d(0, &pool, &s);
    d.OfferDescribedBlock(true);
    ASSERT_EQ(d.Init(), 0);
    ASSERT_EQ(d.Set(Settings(2, 0, 2, 0, 1, 0)), 0);
    manager.core.results = {c.result};
    EXPECT_EQ(Au(&d, 0), c.want);
    EXPECT_EQ(s.Count("[hwD]="), c.hwd_reports);
    if (c.hwd_reports) {
      EXPECT_EQ(s.texts.back(), "[hwD]=" + std::to_string(static_cast<int>(c.result)) + "," +
                                    std::to_string(manager.core.decodes) + ",5,3,352x288");
    }
    EXPECT_EQ(s.Count("[D]="), 0);
    EXPECT_EQ(manager.releases, releases + 1);  // the core went back at once
    EXPECT_FALSE(manager.held);
  }
  // Option bit 0 clear: the caller's buffer for the hardware picture, its geometry copied.
  PublicDecoder d(0, &pool, &sink);
  d.OfferDescribedBlock(true);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 2, 0, 1, 0)), 0);
  ASSERT_EQ(Au(&d, 0), 0);
  EXPECT_EQ(d.output().regionWidth, 352);
  EXPECT_EQ(d.output().regionHeight, 288);
  EXPECT_EQ(pool.last_size, 352 * 288 * 3 / 2);
  EXPECT_EQ(manager.core.option, 0);
  d.ReleaseOutput();
}

TEST_F(HwFixture, NoCoreFreeOrAnotherCoreGoesToSoftware) {
  PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 2, 0, 1, 1)), 0);
  manager.acquire_result = hvq::MakeResult(1, 256);
  ASSERT_EQ(Au(&d, 0), 0);  // decoded in software
  EXPECT_TRUE(d.TakeFrame() == reference[0]);
  ASSERT_EQ(sink.Count("[hwD]="), 1);
  for (const auto& t : sink.texts) {
    if (t.rfind("[hwD]=", 0) == 0) {
      EXPECT_EQ(t, "[hwD]=" + std::to_string(static_cast<int>(hvq::MakeResult(1, 256))) + ",1, ");
    }
  }
  EXPECT_FALSE(d.wrapper()->hw_active());
  manager.acquire_result = 0;
  // A running hardware sequence whose next access unit gets another core: the fall-back.
  ASSERT_EQ(Au(&d, 30), 0);
  EXPECT_TRUE(d.wrapper()->hw_active());
  manager.other_core = true;
  EXPECT_EQ(Au(&d, 31), -640);
  EXPECT_EQ(manager.releases, manager.acquires);
}


// ---- tools on the object, against the recording video-processor double ------------------------

TEST_F(PolicyFixture, ToolsFollowTheFlagAndTheOwnSei) {
  codec_test::InstallVppDouble();
  PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 2, 1)), 0);  // usage mode 0, level 2, flag 1: all four tools
  auto run = [&](size_t i, const std::vector<std::vector<uint8_t>>& nals) {
    codec_test::DoubleState().events.clear();
    EXPECT_EQ(d.DecodeBytes(codec_test::ToAnnexB(nals)), 0) << i;
    EXPECT_TRUE(d.TakeFrame() == reference[i]) << "frame " << i;
    return codec_test::DoubleState().processes();
  };
  // 352x288 at QP 30: PostDeblock (above 26), ContrastEnhance; Deringing only off intra
  // pictures; no Sharpen at this size.
  EXPECT_EQ(run(0, aus[0].nals), (std::vector<int>{8, 9}));
  EXPECT_EQ(codec_test::DoubleState().events[0].what, "set");
  EXPECT_EQ(codec_test::DoubleState().events[0].value, 30);
  EXPECT_EQ(run(1, aus[1].nals), (std::vector<int>{8, 18, 9}));
  // SetParam 8 turns the tools off from the next Decode on, and on again.
  int flag = 0;
  ASSERT_EQ(d.get()->SetParam(8, &flag), 0);
  EXPECT_EQ(run(2, aus[2].nals), std::vector<int>{});
  flag = 1;
  ASSERT_EQ(d.get()->SetParam(8, &flag), 0);
  EXPECT_EQ(run(3, aus[3].nals), (std::vector<int>{8, 18, 9}));
  // The codec's own SEI with hint bit 0x200 switches ContrastEnhance off for the pictures after
  // it.
  const std::vector<uint8_t> sei = {0x06, 5,    20,   'O', 'R', 'V', 'A', 0, 1, 0, 2, 0x01, 0x60,
                                    0x01, 0x20, 0,    0,   0x02, 0,   0,   0, 0, 0, 0, 0x80};
  std::vector<std::vector<uint8_t>> with_sei = aus[4].nals;
  with_sei.insert(with_sei.begin(), sei);
  EXPECT_EQ(run(4, with_sei), (std::vector<int>{8, 18}));
  EXPECT_EQ(run(5, aus[5].nals), (std::vector<int>{8, 18}));
  ns_vpp::ClearAlgoFactoryHooks();
}


TEST_F(PolicyFixture, LiteParseOfAccessUnits) {
  std::unique_ptr<ns_avc::hvqCLiteParse> made(ns_avc::hvqCLiteParse::Create(0));
  ASSERT_NE(made, nullptr);
  ns_avc::hvqCLiteParse& lite = *made;
  auto slots_of = [](const AccessUnit& au) {
    std::vector<ns_avc::hvqNalSlot> slots;
    for (const auto& n : au.nals) slots.push_back({n.data(), static_cast<int>(n.size())});
    return slots;
  };
  ns_avc::hvqHwStreamInfo r;
  std::vector<ns_avc::hvqNalSlot> idr = slots_of(aus[0]), p = slots_of(aus[1]);
  EXPECT_EQ(hvq::KindOf(lite.Parse(idr.data(), 0, &r)), 0xFFBDu);
  ASSERT_EQ(lite.Parse(p.data(), static_cast<int>(p.size()), &r), 0u);
  EXPECT_EQ(r.new_sequence, 0);
  EXPECT_EQ(r.width, 0);  // no sequence seen yet
  ASSERT_EQ(lite.Parse(idr.data(), static_cast<int>(idr.size()), &r), 0u);
  EXPECT_EQ(r.new_sequence, 1);
  EXPECT_EQ(r.width, 352);
  EXPECT_EQ(r.height, 288);
  EXPECT_EQ(r.crop_width, 352);
  EXPECT_EQ(r.packed_size, 288 << 16 | 352);
  ASSERT_EQ(lite.Parse(p.data(), static_cast<int>(p.size()), &r), 0u);
  EXPECT_EQ(r.new_sequence, 0);
  EXPECT_EQ(r.width, 352);  // the last sequence's size
}

}  // namespace
