// Parse-only decoding (collector mode, decode-core mode values 32..47) against full decoding on the
// screen-content generator's streams (text, I_PCM and P_Skip macroblocks in both entropy modes,
// one or several slices): equal collector records, text macroblocks rebuilt into the two-row ring
// exactly as full decoding rebuilds them and nothing else written there, the same refusals; and
// crafted pictures for the intra 16x16 availability check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/avc/core_factory.h"
#include "codec/avc/decode_core.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/sc_decode_core.h"
#include "codec/tests/bit_writer.h"
#include "codec/tests/collector_compare.h"
#include "codec/tests/decode_driver.h"
#include "codec/tests/decoder_harness.h"
#include "codec/transcode/parse_decoder.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using codec_test::AccessUnit;

std::vector<uint8_t> Generated(const std::string& name) {
  const std::string base = tqn::test::tmp_path("parse_" + name);
  const std::string cmd = std::string(PYTHON) + " " + SC_STREAM_GEN + " write " + name + " " + base;
  EXPECT_EQ(tqn::test::sh(cmd), 0) << cmd;
  return tqn::test::read_bytes(base + ".264");
}

std::unique_ptr<ns_avc::hvqCDecodeCore> Core(uint32_t flags) {
  hvq::Result r = 0;
  auto* core = dynamic_cast<ns_avc::hvqCDecodeCore*>(ns_avc::CreateDecoderCore(flags, 0, &r));
  EXPECT_EQ(r, 0u);
  return std::unique_ptr<ns_avc::hvqCDecodeCore>(core);
}

constexpr uint8_t kGuard = 0xA5;

// The ring of worker 0 of a screen-content collector core (null before its first sequence).
const ns_avc::hvqCParseScDecSliceData* Ring(const ns_avc::hvqCDecodeCore& core) {
  return dynamic_cast<const ns_avc::hvqCParseScDecSliceData*>(core.slice_data(0));
}

void FillGuard(const ns_avc::hvqCParseScDecSliceData& ring) {
  const int w = ring.ring_width();
  std::memset(ring.ring(0), kGuard, static_cast<size_t>(w) * 32);
  std::memset(ring.ring(1), kGuard, static_cast<size_t>(w) * 8);
  std::memset(ring.ring(2), kGuard, static_cast<size_t>(w) * 8);
}

// What the ring must hold after a picture whose guard-filled ring took the text macroblocks of
// the full decoder's picture (in raster order: a later row of the same parity overwrites).
std::vector<std::vector<uint8_t>> ExpectedRing(const ns_avc::hvqCYuvPicture& pic, const ns_avc::hvqCollectorInfo& info,
                                               int mb_width) {
  const int w = mb_width * 16, cw = w / 2;
  std::vector<std::vector<uint8_t>> ring = {std::vector<uint8_t>(static_cast<size_t>(w) * 32, kGuard),
                                            std::vector<uint8_t>(static_cast<size_t>(w) * 8, kGuard),
                                            std::vector<uint8_t>(static_cast<size_t>(w) * 8, kGuard)};
  for (int mb = 0; mb < info.mb_count; ++mb) {
    if (info.record(mb)->mb_type != ns_avc::MB_TEXT) continue;
    const int mx = mb % mb_width, my = mb / mb_width, half = my & 1;
    for (int r = 0; r < 16; ++r) {
      std::memcpy(&ring[0][static_cast<size_t>((half * 16 + r) * w + mx * 16)],
                  pic.y() + (my * 16 + r) * pic.luma_stride() + mx * 16, 16);
    }
    for (int c = 1; c < 3; ++c) {
      const uint8_t* plane = c == 1 ? pic.u() : pic.v();
      for (int r = 0; r < 8; ++r) {
        std::memcpy(&ring[c][static_cast<size_t>((half * 8 + r) * cw + mx * 8)],
                    plane + (my * 8 + r) * pic.chroma_stride() + mx * 8, 8);
      }
    }
  }
  return ring;
}

class ParseScGenerated : public testing::TestWithParam<const char*> {};

// Twice through the stream: the first pass makes the ring, the second guard-fills it before each
// picture and compares it afterwards.
TEST_P(ParseScGenerated, RecordsAndTextRingAsFullDecoding) {
  const std::vector<uint8_t> stream = Generated(GetParam());
  ASSERT_FALSE(stream.empty());
  const std::vector<AccessUnit> aus = codec_test::SplitAccessUnits(stream);
  std::unique_ptr<ns_avc::hvqCDecodeCore> full = Core(ns_avc::kCoreScreenContent);
  std::unique_ptr<ns_avc::hvqCDecodeCore> parse = Core(ns_avc::kCoreCollector | ns_avc::kCoreScreenContent);
  ASSERT_TRUE(full && parse);
  ASSERT_NE(Ring(*parse), nullptr);
  ASSERT_EQ(full->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  ASSERT_EQ(parse->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  ns_avc::hvqCollectorInfo* info = nullptr;
  ASSERT_EQ(parse->Param(ns_avc::kParamCollectorInfo, 0, &info), 0u);
  int text_seen = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < aus.size(); ++i) {
      SCOPED_TRACE("pass " + std::to_string(pass) + " picture " + std::to_string(i));
      const ns_avc::hvqCParseScDecSliceData& ring = *Ring(*parse);
      if (pass == 1) {
        ASSERT_NE(ring.ring(0), nullptr);
        FillGuard(ring);
      }
      ASSERT_EQ(codec_test::DecodeAu(full.get(), aus[i]), 0u);
      ASSERT_EQ(codec_test::DecodeAu(parse.get(), aus[i]), 0u);
      ASSERT_NE(full->output(), nullptr);
      ASSERT_NE(parse->output(), nullptr);
      const ns_avc::hvqCollectorInfo& want = *full->collector()->info();
      codec_test::ExpectSameCollection(want, *info);
      ns_avc::hvqPictureInfo a{}, b{};
      ASSERT_EQ(full->Param(ns_avc::kParamPictureInfo, 0, &a), 0u);
      ASSERT_EQ(parse->Param(ns_avc::kParamPictureInfo, 0, &b), 0u);
      EXPECT_EQ(b.average_qp, a.average_qp);
      if (pass == 1) {
        const int mb_width = ring.ring_width() / 16;
        const auto expected = ExpectedRing(*full->output(), want, mb_width);
        const size_t sizes[3] = {static_cast<size_t>(ring.ring_width()) * 32, static_cast<size_t>(ring.ring_width()) * 8,
                                 static_cast<size_t>(ring.ring_width()) * 8};
        for (int p = 0; p < 3; ++p) {
          const std::vector<uint8_t> got(ring.ring(p), ring.ring(p) + sizes[p]);
          EXPECT_TRUE(got == expected[static_cast<size_t>(p)]) << "plane " << p;
        }
        for (int mb = 0; mb < want.mb_count; ++mb) text_seen += want.record(mb)->mb_type == ns_avc::MB_TEXT;
      }
      full->ReleasePicture();
      parse->ReleasePicture();
    }
  }
  // The plain streams hold I_PCM and P_Skip macroblocks only.
  if (std::string(GetParam()).rfind("plain", 0) != 0) {
    EXPECT_GT(text_seen, 0);
  }
}

// Screen content streams the text line of each record as well.
TEST_P(ParseScGenerated, StreamedRecordsHoldThePlainStoresBytes) {
  const std::vector<uint8_t> stream = Generated(GetParam());
  ASSERT_FALSE(stream.empty());
  codec_test::ExpectStreamedRecordsAsPlain(ns_avc::kCoreCollector | ns_avc::kCoreScreenContent,
                                           codec_test::SplitAccessUnits(stream));
}

INSTANTIATE_TEST_SUITE_P(Streams, ParseScGenerated,
                         testing::Values("examples_cavlc", "examples_cabac", "mixed_cavlc", "mixed_cabac",
                                         "mixed_slices_cavlc", "mixed_slices_cabac",
                                         "plain_cabac_three_nodeblock"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The generator's text-free streams (I_PCM pictures, then skip and PCM mixes) are plain H.264:
// the camera/movie parse-only decoder collects them as the full one does, in both entropy modes
// (under CABAC every macroblock after an I_PCM one needs the restarted engine).
TEST(ParsePcm, CameraDecodersCollectPcmStreamsAsFullDecoding) {
  for (const char* name : {"plain_cavlc_one_nodeblock", "plain_cabac_three_nodeblock", "plain_cabac_one_deblock"}) {
    SCOPED_TRACE(name);
    const std::vector<AccessUnit> aus = codec_test::SplitAccessUnits(Generated(name));
    ASSERT_FALSE(aus.empty());
    std::unique_ptr<ns_avc::hvqCDecodeCore> full = Core(0);
    std::unique_ptr<ns_avc::hvqCDecodeCore> parse = Core(ns_avc::kCoreCollector);
    ASSERT_EQ(full->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
    ASSERT_EQ(parse->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
    ns_avc::hvqCollectorInfo* info = nullptr;
    ASSERT_EQ(parse->Param(ns_avc::kParamCollectorInfo, 0, &info), 0u);
    int pcm = 0;
    for (size_t i = 0; i < aus.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(codec_test::DecodeAu(full.get(), aus[i]), 0u);
      ASSERT_EQ(codec_test::DecodeAu(parse.get(), aus[i]), 0u);
      codec_test::ExpectSameCollection(*full->collector()->info(), *info);
      for (int mb = 0; mb < info->mb_count; ++mb) pcm += info->record(mb)->mb_type == ns_avc::MB_I_PCM;
      full->ReleasePicture();
      parse->ReleasePicture();
    }
    EXPECT_GT(pcm, 0);
  }
}

// Slices spread over four workers, each with its own ring: the same records as full decoding on
// four workers (the text fields are those of the last text macroblock of each worker).
TEST(ParseScWorkers, FourWorkersCollectAsFullDecoding) {
  for (const char* name : {"mixed_slices_cavlc", "mixed_slices_cabac"}) {
    SCOPED_TRACE(name);
    const std::vector<AccessUnit> aus = codec_test::SplitAccessUnits(Generated(name));
    std::unique_ptr<ns_avc::hvqCDecodeCore> full = Core(ns_avc::kCoreScreenContent);
    std::unique_ptr<ns_avc::hvqCDecodeCore> parse = Core(ns_avc::kCoreCollector | ns_avc::kCoreScreenContent);
    full->set_threads(4);
    parse->set_threads(4);
    ASSERT_NE(Ring(*parse), nullptr);
    ASSERT_EQ(full->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
    ASSERT_EQ(parse->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
    ns_avc::hvqCollectorInfo* info = nullptr;
    ASSERT_EQ(parse->Param(ns_avc::kParamCollectorInfo, 0, &info), 0u);
    for (size_t i = 0; i < aus.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(codec_test::DecodeAu(full.get(), aus[i]), 0u);
      ASSERT_EQ(codec_test::DecodeAu(parse.get(), aus[i]), 0u);
      codec_test::ExpectSameCollection(*full->collector()->info(), *info);
      full->ReleasePicture();
      parse->ReleasePicture();
    }
  }
}

// Streams the full decoder refuses are refused with the same kind.
TEST(ParseScRefusals, SameKindsAsFullDecoding) {
  for (const char* name : {"slope_m256_cavlc", "slope_300_cabac", "mask_zero_cavlc", "mask_zero_cabac"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> stream = Generated(name);
    std::unique_ptr<ns_avc::hvqCDecodeCore> full = Core(ns_avc::kCoreScreenContent);
    std::unique_ptr<ns_avc::hvqCDecodeCore> parse = Core(ns_avc::kCoreCollector | ns_avc::kCoreScreenContent);
    int refused = 0;
    for (const AccessUnit& au : codec_test::SplitAccessUnits(stream)) {
      const hvq::Result a = codec_test::DecodeAu(full.get(), au);
      const hvq::Result b = codec_test::DecodeAu(parse.get(), au);
      EXPECT_EQ(b & 0xFFFFu, a & 0xFFFFu);
      refused += hvq::Failed(a);
      full->ReleasePicture();
      parse->ReleasePicture();
    }
    EXPECT_GT(refused, 0);
  }
}

// Bit-flipped x264-free streams: every unit of the generator's mixed streams with one byte of its
// slice data inverted gives the same result in both decoders.
TEST(ParseScRefusals, FlippedSliceDataGivesTheSameResults) {
  for (const char* name : {"mixed_cavlc", "mixed_cabac"}) {
    SCOPED_TRACE(name);
    const std::vector<AccessUnit> aus = codec_test::SplitAccessUnits(Generated(name));
    std::unique_ptr<ns_avc::hvqCDecodeCore> full = Core(ns_avc::kCoreScreenContent);
    std::unique_ptr<ns_avc::hvqCDecodeCore> parse = Core(ns_avc::kCoreCollector | ns_avc::kCoreScreenContent);
    for (size_t i = 0; i < aus.size(); ++i) {
      AccessUnit au = aus[i];
      for (auto& nal : au.nals) {
        const int type = nal[0] & 31;
        if ((type == 1 || type == 5) && nal.size() > 24) nal[nal.size() * (3 + i) / 8] ^= 0xFF;
      }
      const hvq::Result a = codec_test::DecodeAu(full.get(), au);
      const hvq::Result b = codec_test::DecodeAu(parse.get(), au);
      EXPECT_EQ(b & 0xFFFFu, a & 0xFFFFu) << "unit " << i;
      full->ReleasePicture();
      parse->ReleasePicture();
    }
  }
}

// The public decoder in Init mode 2 for usage modes 2 and 4: every picture is collected as the
// decode core alone collects it, and the caller's counting pool sees no GetBuffer.
TEST(ParsePublicDecoder, UsageModesTwoAndFourCollectWithoutTheCallersPool) {
  struct Case {
    int usage;
    const char* stream;
    uint32_t core_flags;
  };
  for (const Case& c : {Case{2, "plain_cabac_three_nodeblock", ns_avc::kCoreCollector},
                        Case{4, "mixed_cabac", ns_avc::kCoreCollector | ns_avc::kCoreScreenContent}}) {
    SCOPED_TRACE(c.stream);
    const std::vector<AccessUnit> aus = codec_test::SplitAccessUnits(Generated(c.stream));
    codec_test::CountingPool pool;
    codec_test::RecordingSink sink;
    codec_test::PublicDecoder d(c.usage, &pool, &sink);
    ASSERT_EQ(d.Init(2), 0);
    ASSERT_EQ(d.Set(codec_test::Settings(2, 0, 0)), 0);
    ns_avc::hvqIDecoderCore* inner = d.wrapper()->core();
    ASSERT_EQ(inner->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
    ns_avc::hvqCollectorInfo* got = nullptr;
    ASSERT_EQ(inner->Param(ns_avc::kParamCollectorInfo, 0, &got), 0u);
    std::unique_ptr<ns_avc::hvqCDecodeCore> alone = Core(c.core_flags);
    ASSERT_EQ(alone->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
    ns_avc::hvqCollectorInfo* want = nullptr;
    ASSERT_EQ(alone->Param(ns_avc::kParamCollectorInfo, 0, &want), 0u);
    for (size_t i = 0; i < aus.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(d.DecodeBytes(codec_test::ToAnnexB(aus[i].nals)), 0);
      ASSERT_EQ(codec_test::DecodeAu(alone.get(), aus[i]), 0u);
      EXPECT_EQ(d.output().plane[0], nullptr);
      EXPECT_GT(d.output().regionWidth, 0);
      codec_test::ExpectSameCollection(*want, *got);
      alone->ReleasePicture();
    }
    EXPECT_EQ(pool.gets, 0);
  }
}

// ------------------------------------------------------------------ intra 16x16 availability

using codec_test::BitWriter;

// A 2 x 2 macroblock IDR picture in CAVLC: slice 1 is macroblock 0, slice 2 starts at
// macroblock 1, so macroblock 3 has its left and top neighbours but not the top-left one.
// Macroblocks 0 to 2 are Intra 16x16 DC without residual; macroblock 3 uses last_mode (3: plane).
std::vector<uint8_t> TwoSlicePicture(int first_of_second, int last_mode) {
  std::vector<uint8_t> out;
  auto slice = [&](int first, int count, int mode_of_last) {
    BitWriter w;
    w.u(8, 0x65).ue(static_cast<uint64_t>(first)).ue(7).ue(0).u(4, 0).ue(0);  // IDR, I, frame_num 0
    w.u(1, 0).u(1, 0);                                                      // marking
    w.se(0).ue(1);                                                          // QP delta, no deblocking
    for (int k = 0; k < count; ++k) {
      const int mode = k == count - 1 ? mode_of_last : 2;
      w.ue(static_cast<uint64_t>(1 + mode));  // I_16x16, cbp 0
      w.ue(0);                                // intra_chroma_pred_mode DC
      w.se(0);                                // mb_qp_delta
      w.u(1, 1);                              // Intra16x16DCLevel: coeff_token 0,0 (nC 0)
    }
    w.trailing();
    return w.bytes();
  };
  AccessUnit au;
  au.nals.push_back(codec_test::CraftedSps(2, 2));
  au.nals.push_back(codec_test::CraftedPps(false, 26));
  au.nals.push_back(slice(0, first_of_second, 2));
  au.nals.push_back(slice(first_of_second, 4 - first_of_second, last_mode));
  return codec_test::ToAnnexB(au.nals);
}

TEST(ParseIntra16x16, PlaneWithoutTopLeftIsRefusedAsInFullDecoding) {
  struct Case {
    int first_of_second;
    int last_mode;
    uint32_t kind;  // 0: decodes
  };
  const Case cases[] = {
      {1, 3, 0xFF39},  // plane: the top-left neighbour lies in the other slice
      {1, 0, 0},       // vertical needs only the top
      {1, 1, 0},       // horizontal needs only the left
      {1, 2, 0},       // DC needs nothing
      {3, 3, 0xFF39},  // second slice of one macroblock: no neighbour at all
      {3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("second slice from " + std::to_string(c.first_of_second) + ", mode " + std::to_string(c.last_mode));
    const auto aus = codec_test::SplitAccessUnits(TwoSlicePicture(c.first_of_second, c.last_mode));
    ASSERT_EQ(aus.size(), 1u);
    for (uint32_t flags : {0u, static_cast<uint32_t>(ns_avc::kCoreCollector)}) {
      std::unique_ptr<ns_avc::hvqCDecodeCore> core = Core(flags);
      EXPECT_EQ(codec_test::DecodeAu(core.get(), aus[0]) & 0xFFFFu, c.kind) << "flags " << flags;
    }
  }
}

// ------------------------------------------------------------------ single active reference

// A 1 x 1 macroblock IDR picture (Intra 16x16 DC) and a P picture of one P_Skip macroblock with
// frame_num p_frame_num, over an SPS with ref_frames reference frames that allows frame_num gaps:
// after a gap the first reference is the frame made for the gap. active: the P slice's active
// reference count (above 1 by the override in its header).
std::vector<uint8_t> SkipAfterGap(int p_frame_num, int ref_frames = 1, int active = 1) {
  BitWriter sps;
  sps.u(8, 0x67).u(8, 77).u(8, 0).u(8, 30).ue(0);
  sps.ue(0).ue(2).ue(static_cast<uint64_t>(ref_frames)).u(1, 1);  // frame_num of 4 bits, POC type 2, gaps allowed
  sps.ue(0).ue(0).u(1, 1).u(1, 1).u(1, 0).u(1, 0).trailing();
  BitWriter idr;
  idr.u(8, 0x65).ue(0).ue(7).ue(0).u(4, 0).ue(0);  // IDR, I, frame_num 0
  idr.u(1, 0).u(1, 0);                              // marking
  idr.se(0).ue(1);                                  // QP delta, no deblocking
  idr.ue(3).ue(0).se(0).u(1, 1);                    // I_16x16 DC, cbp 0, chroma DC, DC level empty
  idr.trailing();
  BitWriter p;
  p.u(8, 0x41).ue(0).ue(5).ue(0).u(4, static_cast<uint64_t>(p_frame_num));  // P, frame_num
  if (active > 1) {
    p.u(1, 1).ue(static_cast<uint64_t>(active - 1));  // active references by the override
  } else {
    p.u(1, 0);  // default active references (one)
  }
  p.u(1, 0).u(1, 0);          // no list modification, sliding window
  p.se(0).ue(1);              // QP delta, no deblocking
  p.ue(1).trailing();         // mb_skip_run 1: the picture's one macroblock
  return codec_test::ToAnnexB({sps.bytes(), codec_test::CraftedPps(false, 26), idr.bytes(), p.bytes()});
}

// A skip that refers to the frame made for a frame_num gap: full decoding refuses it. With one
// active reference the parse-only decoders do not test its kind and collect it in mode 2; with
// more than one (one gap frame and the IDR picture, or two gap frames, in the list) the first
// one's kind is tested as in full decoding and the skip run is refused with the same kind.
TEST(ParseReferences, ASkipOnAGapFrameIsTestedWhereFullDecodingTestsIt) {
  struct Case {
    int p_frame_num;
    int ref_frames, active;
    uint32_t full_kind;     // 0: decodes
    uint32_t collect_kind;  // 0: collected
  };
  for (const Case& c : {Case{1, 1, 1, 0, 0}, Case{2, 1, 1, 0xFF4E, 0}, Case{2, 2, 2, 0xFF4E, 0xFF4E},
                        Case{3, 2, 2, 0xFF4E, 0xFF4E}}) {
    SCOPED_TRACE("frame_num " + std::to_string(c.p_frame_num) + ", active " + std::to_string(c.active));
    const auto aus = codec_test::SplitAccessUnits(SkipAfterGap(c.p_frame_num, c.ref_frames, c.active));
    ASSERT_EQ(aus.size(), 2u);
    for (uint32_t flags : {0u, static_cast<uint32_t>(ns_avc::kCoreCollector)}) {
      SCOPED_TRACE(flags);
      std::unique_ptr<ns_avc::hvqCDecodeCore> core = Core(flags);
      ASSERT_EQ(core->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
      ASSERT_EQ(codec_test::DecodeAu(core.get(), aus[0]), 0u);
      core->ReleasePicture();
      const uint32_t kind = flags == 0 ? c.full_kind : c.collect_kind;
      EXPECT_EQ(codec_test::DecodeAu(core.get(), aus[1]) & 0xFFFFu, kind);
      if (flags != 0 && kind == 0) {
        ns_avc::hvqCollectorInfo* info = nullptr;
        ASSERT_EQ(core->Param(ns_avc::kParamCollectorInfo, 0, &info), 0u);
        EXPECT_EQ(info->record(0)->mb_type, ns_avc::MB_P_SKIP);
        EXPECT_EQ(info->record(0)->ref_idx[0], 0);
      }
    }
  }
}

}  // namespace
