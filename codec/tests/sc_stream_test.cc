// Screen-content streams written by tools/codec/sc_stream_gen.py (text, I_PCM and P_Skip
// macroblocks in CAVLC and CABAC, one or several slices, with and without deblocking, MMCO lists,
// frame_num gaps and layer tags) decoded through the screen-content core and the public decoder,
// against the pictures and statistics the generator computed. The generator's text-free streams
// decode in ffmpeg to its pictures, which proves its bit writer, arithmetic encoder and
// reference model on a real decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "codec/avc/sc_decode_core.h"
#include "codec/tests/decode_driver.h"
#include "codec/tests/decoder_harness.h"
#include "codec/tests/ffmpeg_compare.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

struct PictureMeta {
  uint32_t result = 0;
  int text_count = 0;
  int text_flag = 0;
  std::vector<std::vector<int>> mmco;  // operation and its arguments, as logged
  int layer = 0;
};

struct Generated {
  std::string path;  // the .264 file
  std::vector<uint8_t> stream;
  std::vector<uint8_t> yuv;
  std::vector<PictureMeta> pictures;
  int width = 0, height = 0;
};

std::vector<PictureMeta> ParseMeta(const std::string& text) {
  std::vector<PictureMeta> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string key, mmco;
    int number = 0;
    PictureMeta m;
    w >> key >> number >> key >> m.result >> key >> m.text_count >> key >> m.text_flag >> key >> mmco >> key >> m.layer;
    if (mmco != "-") {
      std::istringstream ops(mmco);
      std::string op;
      while (std::getline(ops, op, ';')) {
        std::vector<int> v;
        std::istringstream fields(op);
        std::string f;
        while (std::getline(fields, f, ',')) v.push_back(std::stoi(f));
        m.mmco.push_back(v);
      }
    }
    out.push_back(m);
  }
  return out;
}

// The size of a stream from its SPS (the generator writes no cropping).
void StreamSize(const std::vector<uint8_t>& stream, int* w, int* h) {
  for (const auto& nal : codec_test::SplitAnnexB(stream)) {
    if ((nal[0] & 31) != 7) continue;
    ns_avc::hvqCDecBitstream bs;
    bs.Init(nal.data() + 4, static_cast<int>(nal.size()) - 4);
    bs.ReadUe();  // sps id
    bs.ReadUe();  // log2_max_frame_num_minus4
    bs.ReadUe();  // pic_order_cnt_type 2
    bs.ReadUe();  // num_ref_frames
    bs.ReadBits(1);
    *w = (static_cast<int>(bs.ReadUe()) + 1) * 16;
    *h = (static_cast<int>(bs.ReadUe()) + 1) * 16;
    return;
  }
}

// Writes a case once per process.
const Generated& Generate(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, Generated> cache;
  std::lock_guard<std::mutex> hold(lock);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  Generated g;
  const std::string base = tqn::test::tmp_path("sc_" + name);
  const std::string cmd = std::string(PYTHON) + " " + SC_STREAM_GEN + " write " + name + " " + base;
  EXPECT_EQ(tqn::test::sh(cmd), 0) << cmd;
  g.path = base + ".264";
  g.stream = tqn::test::read_bytes(g.path);
  g.yuv = tqn::test::read_bytes(base + ".yuv");
  g.pictures = ParseMeta(tqn::test::read_file(base + ".txt"));
  StreamSize(g.stream, &g.width, &g.height);
  return cache.emplace(name, std::move(g)).first->second;
}

size_t FrameBytes(const Generated& g) { return static_cast<size_t>(g.width) * g.height * 3 / 2; }

// Decodes a generated stream picture by picture through a screen-content core and checks each
// picture's result, samples, text count and text flag against the generator's.
void DecodeAndCompare(const std::string& name, int threads, int input_mode = 0) {
  SCOPED_TRACE(name + " on " + std::to_string(threads) + " workers, input mode " + std::to_string(input_mode));
  const Generated& g = Generate(name);
  ASSERT_FALSE(g.pictures.empty());
  ns_avc::hvqDecodeBlock block;
  block.threads = threads;
  block.input_mode = input_mode;
  ns_avc::hvqCScDecodeCore core(block);
  const auto calls = codec_test::DecodeCalls(codec_test::SplitAccessUnits(g.stream), input_mode);
  size_t picture = 0, frame = 0;
  for (size_t i = 0; i < calls.size() && picture < g.pictures.size(); ++i) {
    const PictureMeta& want = g.pictures[picture];
    const hvq::Result r = codec_test::DecodeAu(&core, calls[i]);
    if (r != 0) {
      EXPECT_EQ(hvq::KindOf(r), want.result) << "picture " << picture;
      EXPECT_EQ(core.output(), nullptr);
      return;
    }
    const std::vector<uint8_t> got = codec_test::OutputFrame(core);
    if (got.empty()) continue;  // a parameter set or a slice of a picture still under way
    ASSERT_EQ(want.result, 0u) << "picture " << picture << " decoded; the generator expected a failure";
    ASSERT_LE((frame + 1) * FrameBytes(g), g.yuv.size());
    const std::vector<uint8_t> expect(g.yuv.begin() + static_cast<long>(frame * FrameBytes(g)),
                                      g.yuv.begin() + static_cast<long>((frame + 1) * FrameBytes(g)));
    EXPECT_TRUE(got == expect) << "picture " << picture << " differs from the generator's";
    if (got != expect) {
      for (size_t b = 0; b < got.size(); ++b) {
        if (got[b] != expect[b]) {
          ADD_FAILURE() << "first difference at byte " << b << ": " << int(got[b]) << " instead of "
                        << int(expect[b]);
          break;
        }
      }
    }
    EXPECT_EQ(core.text_count(), want.text_count) << "picture " << picture;
    EXPECT_EQ(core.text_flag(), want.text_flag) << "picture " << picture;
    ns_avc::hvqPictureInfo info;
    ASSERT_EQ(core.Param(ns_avc::kParamPictureInfo, 0, &info), 0u);
    EXPECT_EQ(info.reserved, want.text_flag);
    ++frame;
    ++picture;
  }
  EXPECT_EQ(picture, g.pictures.size());
  EXPECT_EQ(frame * FrameBytes(g), g.yuv.size());
}

// ------------------------------------------------------------------ the generator's proof

// Text-free streams (text bits 0; I_PCM and P_Skip; CAVLC and CABAC; one and three slices;
// deblocking off, and on at slice QP 30 where no edge is filtered) decode in ffmpeg to exactly
// the generator's pictures.
TEST(ScGenerator, TextFreeStreamsDecodeInFfmpegToItsPictures) {
  for (const char* name : {"plain_cavlc_one_nodeblock", "plain_cavlc_three_nodeblock", "plain_cavlc_one_deblock",
                           "plain_cavlc_three_deblock", "plain_cabac_one_nodeblock", "plain_cabac_three_nodeblock",
                           "plain_cabac_one_deblock", "plain_cabac_three_deblock"}) {
    SCOPED_TRACE(name);
    const Generated& g = Generate(name);
    std::vector<uint8_t> ffmpeg;
    ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, g.path, &ffmpeg));
    EXPECT_EQ(ffmpeg.size(), g.yuv.size());
    EXPECT_TRUE(ffmpeg == g.yuv);
    EXPECT_GT(g.yuv.size(), FrameBytes(g) * 4);
  }
}

// ------------------------------------------------------------------ the screen-content core

class ScGenerated : public ::testing::TestWithParam<const char*> {};

// Every stream decodes to the generator's pictures with one worker, four workers and NAL unit by
// NAL unit; text-free CABAC streams (text bits 0) are read with exactly the standard bins.
TEST_P(ScGenerated, DecodesToTheGeneratorsPictures) {
  DecodeAndCompare(GetParam(), 1);
  DecodeAndCompare(GetParam(), 4);
  DecodeAndCompare(GetParam(), 2, 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, ScGenerated,
                         ::testing::Values("examples_cavlc", "examples_cabac", "mixed_cavlc", "mixed_cabac",
                                           "mixed_slices_cavlc", "mixed_slices_cabac", "mixed_deblock_cavlc",
                                           "mixed_deblock_cabac", "plain_cavlc_three_deblock",
                                           "plain_cabac_three_nodeblock", "plain_cabac_one_deblock"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The worked examples inside the examples picture (8 x 2 macroblocks): macroblock 9 follows an
// I_PCM macroblock and so has no reference, its luma row 5 is colour 100 with slope 16 and its
// Cb row 2 colour 50 with slope -32; macroblock 0 is the fill with 200. In the P picture the
// intra text macroblock (mb_type 31) carries QP 0 and the skips after it keep the slice QP.
TEST(ScGeneratedExamples, RowsAndQpsOfTheWorkedExamples) {
  for (const char* name : {"examples_cavlc", "examples_cabac"}) {
    SCOPED_TRACE(name);
    const Generated& g = Generate(name);
    ns_avc::hvqCScDecodeCore core;
    const auto aus = codec_test::SplitAccessUnits(g.stream);
    ASSERT_EQ(aus.size(), 2u);
    ASSERT_EQ(codec_test::DecodeAu(&core, aus[0]), 0u);
    const std::vector<uint8_t> f = codec_test::OutputFrame(core);
    ASSERT_EQ(f.size(), FrameBytes(g));
    const int w = g.width;
    const std::vector<int> luma{100, 101, 102, 103, 104, 105, 106, 108, 109, 110, 111, 112, 113, 114, 115, 116};
    const std::vector<int> chroma{50, 46, 42, 38, 34, 30, 26, 18};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(f[(16 + 5) * w + 16 + k], luma[k]) << k;
    const size_t cb = static_cast<size_t>(w) * g.height;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(f[cb + (8 + 2) * (w / 2) + 8 + k], chroma[k]) << k;
    for (int r = 0; r < 16; ++r) {
      for (int k = 0; k < 16; ++k) ASSERT_EQ(f[r * w + k], 200);
    }
    ASSERT_EQ(codec_test::DecodeAu(&core, aus[1]), 0u);
    ns_avc::hvqFrameInfo info;
    ASSERT_EQ(core.Param(ns_avc::kParamFrameInfo, 0, &info), 0u);
    EXPECT_EQ(info.mb_type[3], ns_avc::MB_TEXT);
    EXPECT_EQ(info.qp[3], 0);
    EXPECT_EQ(info.mb_type[4], ns_avc::MB_P_SKIP);
    EXPECT_EQ(info.qp[4], 26);
    EXPECT_EQ(info.qp[2], 26);
    EXPECT_EQ(info.qp[8], 0);  // I_PCM
    EXPECT_EQ(info.qp[9], 26);
  }
}

// Streams that must fail: a refused slope (-256, 300, and 2^31 - 1 in CAVLC, whose row is
// computed without overflow), and an empty line mask. The generator records the kind.
TEST(ScGeneratedFailures, RefusedSlopesAndEmptyMasks) {
  const struct {
    const char* name;
    uint32_t kind;
  } cases[] = {{"slope_m256_cavlc", 0xFF20}, {"slope_m256_cabac", 0xFF20}, {"slope_300_cavlc", 0xFF20},
               {"slope_300_cabac", 0xFF20},  {"slope_max_cavlc", 0xFF20},  {"mask_zero_cavlc", 0xFF1F},
               {"mask_zero_cabac", 0xFF1F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Generated& g = Generate(c.name);
    ASSERT_EQ(g.pictures.size(), 1u);
    EXPECT_EQ(g.pictures[0].result, c.kind);
    DecodeAndCompare(c.name, 1);
  }
}

// The text-picture flag: 408 counted macroblocks of 8,160 (exactly 5 %) make a text picture, 99
// of 3,600 do not.
TEST(ScGeneratedTextPicture, FivePercentOfA1088pPicture) {
  for (const char* name : {"text408_cavlc", "text408_cabac", "text99_cavlc", "text99_cabac"}) {
    SCOPED_TRACE(name);
    const Generated& g = Generate(name);
    ASSERT_EQ(g.pictures.size(), 1u);
    const bool big = g.width == 1920;
    EXPECT_EQ(g.pictures[0].text_count, big ? 408 : 99);
    EXPECT_EQ(g.pictures[0].text_flag, big ? 1 : 0);
    DecodeAndCompare(name, 4);
  }
}

// ------------------------------------------------------------------ reference lists

class ExposedScCore : public ns_avc::hvqCScDecodeCore {
 public:
  using hvqCDecodeCore::reflist;
};

void ExpectLog(const ns_avc::hvqDecRefPicMarking& log, const std::vector<std::vector<int>>& ops) {
  ASSERT_LE(ops.size(), 63u);
  for (size_t i = 0; i < ops.size(); ++i) {
    const auto& e = log.entries[i];
    const auto& o = ops[i];
    EXPECT_EQ(e.memory_management_control_operation, o[0]) << "entry " << i;
    switch (o[0]) {
      case 1:
        EXPECT_EQ(e.difference_of_pic_nums_minus1, o[1]) << "entry " << i;
        break;
      case 2:
        EXPECT_EQ(e.long_term_pic_num, o[1]) << "entry " << i;
        break;
      case 3:
        EXPECT_EQ(e.difference_of_pic_nums_minus1, o[1]) << "entry " << i;
        EXPECT_EQ(e.long_term_frame_idx, o[2]) << "entry " << i;
        break;
      case 4:
        EXPECT_EQ(e.max_long_term_frame_idx_plus1, o[1]) << "entry " << i;
        break;
      case 6:
        EXPECT_EQ(e.long_term_frame_idx, o[1]) << "entry " << i;
        break;
      default:
        break;
    }
  }
  // Terminated within its 64 entries.
  EXPECT_EQ(log.entries[ops.size()].memory_management_control_operation, 0);
  EXPECT_EQ(log.entries[63].memory_management_control_operation, 0);
}

// MMCO lists (long-term conversion and marking, removals, a 63-operation list whose overfilling
// long-term marking removes a victim), a frame_num gap and layer tags: every picture and every
// reference keeps its screen-content record, word6 carries the picture's text flag, and the
// marking log after each picture lists what was applied.
TEST(ScGeneratedReferences, RecordsTextFlagsAndMarkingLog) {
  for (const char* name : {"refs_cavlc", "refs_cabac"}) {
    SCOPED_TRACE(name);
    const Generated& g = Generate(name);
    ExposedScCore core;
    size_t picture = 0;
    for (const auto& au : codec_test::SplitAccessUnits(g.stream)) {
      ASSERT_LT(picture, g.pictures.size());
      const PictureMeta& want = g.pictures[picture];
      ASSERT_EQ(core.Param(ns_avc::kParamSideInfo, static_cast<intptr_t>(want.layer) << 24, nullptr), 0u);
      ASSERT_EQ(codec_test::DecodeAu(&core, au), 0u) << "picture " << picture;
      ASSERT_NE(core.output(), nullptr);
      const std::vector<uint8_t> got = codec_test::OutputFrame(core);
      const std::vector<uint8_t> expect(g.yuv.begin() + static_cast<long>(picture * FrameBytes(g)),
                                        g.yuv.begin() + static_cast<long>((picture + 1) * FrameBytes(g)));
      EXPECT_TRUE(got == expect) << "picture " << picture;
      const auto* rec = static_cast<const ns_avc::hvqScPictureInfo*>(core.output()->sc_info);
      ASSERT_NE(rec, nullptr) << "picture " << picture;
      EXPECT_EQ(rec->word6, want.text_flag) << "picture " << picture;
      EXPECT_EQ(core.output()->layer_tag, want.layer);
      const ns_avc::hvqCDecReflist* refs = core.reflist();
      ASSERT_NE(refs, nullptr);
      for (int i = 0; i < refs->short_term_count(); ++i) EXPECT_NE(refs->short_term(i)->sc_info, nullptr);
      for (int i = 0; i < refs->long_term_count(); ++i) EXPECT_NE(refs->long_term(i)->sc_info, nullptr);
      const ns_avc::hvqDecRefPicMarking* log = core.marking_log();
      ASSERT_NE(log, nullptr);
      SCOPED_TRACE("picture " + std::to_string(picture));
      ExpectLog(*log, want.mmco);
      ++picture;
    }
    EXPECT_EQ(picture, g.pictures.size());
    // The 63-operation list: the log is full and its removal entry did not fit.
    EXPECT_EQ(g.pictures[7].mmco.size(), 63u);
  }
}

// ------------------------------------------------------------------ the decoder object

// A generated text stream through hvqIDecoder::Decode in usage mode 4, whole access units and
// NAL unit by NAL unit.
TEST(ScGeneratedDecoder, UsageMode4DecodesTextStreams) {
  for (const char* name : {"mixed_cavlc", "examples_cabac"}) {
    const Generated& g = Generate(name);
    for (bool nal_by_nal : {false, true}) {
      SCOPED_TRACE(std::string(name) + (nal_by_nal ? " NAL by NAL" : ""));
      codec_test::CountingPool pool;
      codec_test::RecordingSink sink;
      codec_test::PublicDecoder d(4, &pool, &sink);
      ASSERT_EQ(d.Init(), 0);
      ASSERT_EQ(d.Set(codec_test::Settings(2, nal_by_nal ? 1 : 0, 0)), 0);
      const auto frames = codec_test::DecodeStream(&d, g.stream, nal_by_nal, name);
      std::vector<uint8_t> all;
      for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
      EXPECT_EQ(frames.size(), g.pictures.size());
      EXPECT_TRUE(all == g.yuv);
      EXPECT_EQ(d.get()->Uninit(), 0);
    }
  }
}

}  // namespace
