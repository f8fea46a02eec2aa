// The screen-content decode core on crafted pictures of 2x2 macroblocks: text macroblocks next
// to I_PCM and P_Skip macroblocks, predicted from a left text neighbour, counted for the
// text-picture flag, split over slices and workers; and the refusals of its slice data.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/avc/reflist.h"
#include "codec/avc/sc_decode_core.h"
#include "codec/avc/trc_vid_helper.h"
#include "codec/tests/bit_writer.h"
#include "codec/tests/cabac_encoder.h"
#include "codec/tests/decode_driver.h"

namespace {

using codec_test::BitWriter;
using Nals = std::vector<std::vector<uint8_t>>;

constexpr int kW = 32, kH = 32;  // 2x2 macroblocks

// CraftedSps with the three text bits after constraint_set4_flag.
std::vector<uint8_t> ScSps(int text_bits) {
  BitWriter w;
  w.u(8, 0x67).u(8, 77).u(8, text_bits & 7).u(8, 30).ue(0);
  w.ue(0).ue(2).ue(1).u(1, 0);
  w.ue(1).ue(1).u(1, 1).u(1, 1).u(1, 0).u(1, 0).trailing();
  return w.bytes();
}

// IDR I slice, deblocking off (disable_deblocking_filter_idc 1).
void ScIdrHeader(int first_mb, BitWriter* w) {
  w->u(8, 0x65).ue(first_mb).ue(7).ue(0).u(4, 0).ue(0);
  w->u(1, 0).u(1, 0);
  w->se(0).ue(1);
}

// Non-IDR I slice (a reference) with frame_num fn.
void IHeader(int first_mb, int fn, BitWriter* w) {
  w->u(8, 0x61).ue(first_mb).ue(7).ue(0).u(4, fn);
  w->u(1, 0);  // sliding window
  w->se(0).ue(1);
}

// P slice with frame_num fn, one active reference.
void ScPHeader(int first_mb, int fn, BitWriter* w) {
  w->u(8, 0x41).ue(first_mb).ue(5).ue(0).u(4, fn);
  w->u(1, 0).u(1, 0);  // no override, no reordering
  w->u(1, 0);          // sliding window
  w->se(0).ue(1);
}

// Plane descriptions in CAVLC bits.
void FillPlane(BitWriter* w, int colour) { w->u(1, 1).u(1, 1).u(1, 1).u(1, 0).u(1, 1).u(8, colour); }
// Rows 10, 15, 20, ...: per-line colours (first 10, then +5) without slope.
void StepRows(BitWriter* w, int n) {
  w->u(1, 1).u(1, 1).u(1, 0).u(8, 10).se(0);
  for (int i = 1; i < n; ++i) w->se(5).se(0);
}
// One colour: with a left text neighbour, its sample of line 0 plus a delta.
void FillDelta(BitWriter* w, int delta) { w->u(1, 1).u(1, 1).u(1, 1).u(1, 0).u(1, 1).se(delta); }
// Every line copied from the left text neighbour's samples.
void CopyLeft(BitWriter* w) { w->u(1, 1).u(1, 1).u(1, 1).u(1, 1); }
// No lines; a two-colour bitmap of a and b (no prediction list) with alternating columns.
void Bitmap(BitWriter* w, int n, int a, int b) {
  w->u(1, 0).u(1, 0).u(1, 1).u(8, a).u(8, b);
  for (int i = 0; i < n; ++i) w->u(n, n == 16 ? 0xAAAA : 0xAA);
}

struct Frame {
  std::vector<uint8_t> y = std::vector<uint8_t>(kW * kH), u = std::vector<uint8_t>(kW * kH / 4),
                       v = std::vector<uint8_t>(kW * kH / 4);
  void FillMb(int mb, int cy, int cu, int cv) {
    const int x = (mb % 2) * 16, yy = (mb / 2) * 16;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) y[(yy + r) * kW + x + c] = static_cast<uint8_t>(cy);
    }
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        u[(yy / 2 + r) * kW / 2 + x / 2 + c] = static_cast<uint8_t>(cu);
        v[(yy / 2 + r) * kW / 2 + x / 2 + c] = static_cast<uint8_t>(cv);
      }
    }
  }
  std::vector<uint8_t> I420() const {
    std::vector<uint8_t> out(y);
    out.insert(out.end(), u.begin(), u.end());
    out.insert(out.end(), v.begin(), v.end());
    return out;
  }
};

// The I picture: text fill, I_PCM, stepped rows, rows copied from the left.
Nals IPicture(int slices) {
  Nals out;
  BitWriter w;
  ScIdrHeader(0, &w);
  w.ue(26);
  FillPlane(&w, 200);
  FillPlane(&w, 50);
  FillPlane(&w, 60);
  w.ue(25);
  while (w.bit_count() % 8) w.u(1, 0);
  for (int i = 0; i < 256; ++i) w.u(8, i);
  for (int i = 0; i < 128; ++i) w.u(8, 255 - i);
  if (slices == 2) {
    w.trailing();
    out.push_back(w.bytes());
    w = BitWriter();
    ScIdrHeader(2, &w);
  }
  w.ue(26);
  StepRows(&w, 16);
  FillPlane(&w, 128);
  FillPlane(&w, 129);
  w.ue(26);
  CopyLeft(&w);
  CopyLeft(&w);
  CopyLeft(&w);
  w.trailing();
  out.push_back(w.bytes());
  return out;
}

Frame IFrame() {
  Frame f;
  f.FillMb(0, 200, 50, 60);
  for (int i = 0; i < 256; ++i) f.y[(i / 16) * kW + 16 + i % 16] = static_cast<uint8_t>(i);
  for (int i = 0; i < 64; ++i) {
    f.u[(i / 8) * kW / 2 + 8 + i % 8] = static_cast<uint8_t>(255 - i);
    f.v[(i / 8) * kW / 2 + 8 + i % 8] = static_cast<uint8_t>(255 - 64 - i);
  }
  f.FillMb(2, 0, 128, 129);
  f.FillMb(3, 0, 128, 129);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 32; ++c) f.y[(16 + r) * kW + c] = static_cast<uint8_t>(10 + 5 * r);
  }
  return f;
}

class ScDecode : public ::testing::Test {
 protected:
  hvq::Result Decode(const Nals& slices, bool with_params = true, int text_bits = 1) {
    codec_test::AccessUnit au;
    if (with_params) {
      au.nals.push_back(ScSps(text_bits));
      au.nals.push_back(codec_test::CraftedPps(false, 26));
    }
    for (const auto& s : slices) au.nals.push_back(s);
    return codec_test::DecodeAu(&core_, au);
  }
  // One decoding thread, with every record the collector hook receives appended to *recs.
  void CollectHookRecords(std::vector<ns_avc::hvqScCollectorRecord>* recs) {
    core_.set_threads(1);
    core_.SetCollectorHook(
        [](void* user, const ns_avc::hvqScCollectorRecord& r) {
          static_cast<std::vector<ns_avc::hvqScCollectorRecord>*>(user)->push_back(r);
        },
        recs);
  }
  ns_avc::hvqCScDecodeCore core_;
};

TEST_F(ScDecode, TextPcmAndPredictedTextMacroblocks) {
  ASSERT_EQ(Decode(IPicture(1)), 0u);
  ASSERT_NE(core_.output(), nullptr);
  EXPECT_EQ(codec_test::OutputFrame(core_), IFrame().I420());
  // Text and I_PCM macroblocks carry QP 0; fills alone count for nothing.
  ns_avc::hvqFrameInfo info;
  ASSERT_EQ(core_.Param(ns_avc::kParamFrameInfo, 0, &info), 0u);
  for (int mb = 0; mb < 4; ++mb) EXPECT_EQ(info.qp[mb], 0) << mb;
  EXPECT_EQ(info.mb_type[0], ns_avc::MB_TEXT);
  EXPECT_EQ(info.mb_type[1], ns_avc::MB_I_PCM);
  EXPECT_EQ(core_.text_count(), 0);
  EXPECT_EQ(core_.text_flag(), 0);
}

TEST_F(ScDecode, PlainCoreRefusesWhatTheScreenContentCoreReads) {
  ns_avc::hvqCDecodeCore plain;
  codec_test::AccessUnit au{{ScSps(1), codec_test::CraftedPps(false, 26)}};
  for (auto& s : IPicture(1)) au.nals.push_back(s);
  EXPECT_EQ(hvq::KindOf(codec_test::DecodeAu(&plain, au)), 0xFF3Bu);
  EXPECT_EQ(Decode(IPicture(1)), 0u);
}

// A P picture: skip, an intra text macroblock read as mb_type 31, a skip run ending the slice.
// The text picture's flag makes every skipped macroblock that refers to it count.
TEST_F(ScDecode, TextInAPSliceAndTheTextPictureFlag) {
  // I picture with one counted text macroblock (flat luma, a chroma bitmap of 0 and 100).
  BitWriter w;
  ScIdrHeader(0, &w);
  w.ue(26);
  FillPlane(&w, 90);
  Bitmap(&w, 8, 0, 100);
  FillPlane(&w, 60);
  // Macroblock 1 predicts from macroblock 0 (its Cb column ends in 100), 3 from 2.
  w.ue(26);
  FillDelta(&w, 0);
  FillDelta(&w, -40);
  FillDelta(&w, 0);
  w.ue(26);
  FillPlane(&w, 90);
  FillPlane(&w, 60);
  FillPlane(&w, 60);
  w.ue(26);
  FillDelta(&w, 0);
  FillDelta(&w, 0);
  FillDelta(&w, 0);
  w.trailing();
  ASSERT_EQ(Decode({w.bytes()}), 0u);
  EXPECT_EQ(core_.text_count(), 1);
  EXPECT_EQ(core_.text_flag(), 1);  // 1 of 4 is at least 5 %
  const auto* rec = static_cast<const ns_avc::hvqScPictureInfo*>(core_.output()->sc_info);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->word6, 1);
  ns_avc::hvqPictureInfo pinfo;
  ASSERT_EQ(core_.Param(ns_avc::kParamPictureInfo, 0, &pinfo), 0u);
  EXPECT_EQ(pinfo.reserved, 1);
  const std::vector<uint8_t> first = codec_test::OutputFrame(core_);

  BitWriter p;
  ScPHeader(0, 1, &p);
  p.ue(1);  // macroblock 0 skipped
  p.ue(31);
  FillPlane(&p, 7);
  FillPlane(&p, 8);
  FillPlane(&p, 9);
  p.ue(2);  // macroblocks 2 and 3 skipped, end of slice
  p.trailing();
  ASSERT_EQ(Decode({p.bytes()}, false), 0u);
  std::vector<uint8_t> expect = first;
  for (int r = 0; r < 16; ++r) {
    for (int c = 16; c < 32; ++c) expect[r * kW + c] = 7;
  }
  for (int r = 0; r < 8; ++r) {
    for (int c = 8; c < 16; ++c) {
      expect[kW * kH + r * 16 + c] = 8;
      expect[kW * kH * 5 / 4 + r * 16 + c] = 9;
    }
  }
  EXPECT_EQ(codec_test::OutputFrame(core_), expect);
  EXPECT_EQ(core_.text_count(), 3);  // the three skips refer to a text picture
  EXPECT_EQ(core_.text_flag(), 1);
}

// The screen-content core starts a new sequence at any I picture: a new SPS of another size is
// taken on at a non-IDR I picture, which the plain core refuses.
TEST_F(ScDecode, NonIdrIntraPictureStartsASequence) {
  ASSERT_EQ(Decode(IPicture(1)), 0u);
  BitWriter sps;
  sps.u(8, 0x67).u(8, 77).u(8, 1).u(8, 30).ue(0);
  sps.ue(0).ue(2).ue(1).u(1, 0);
  sps.ue(0).ue(1).u(1, 1).u(1, 1).u(1, 0).u(1, 0).trailing();  // 1x2 macroblocks
  BitWriter w;
  IHeader(0, 1, &w);
  for (int mb = 0; mb < 2; ++mb) {
    w.ue(26);
    FillPlane(&w, 33);
    FillPlane(&w, 34);
    FillPlane(&w, 35);
  }
  w.trailing();
  codec_test::AccessUnit au{{sps.bytes(), codec_test::CraftedPps(false, 26), w.bytes()}};
  ASSERT_EQ(codec_test::DecodeAu(&core_, au), 0u);
  EXPECT_EQ(core_.visible_width(), 16);
  const std::vector<uint8_t> out = codec_test::OutputFrame(core_);
  ASSERT_EQ(out.size(), 16u * 32 * 3 / 2);
  EXPECT_EQ(out[0], 33);
  EXPECT_EQ(out[16 * 32], 34);

  ns_avc::hvqCDecodeCore plain;
  codec_test::AccessUnit first{{ScSps(0), codec_test::CraftedPps(false, 26)}};
  BitWriter pcm;
  ScIdrHeader(0, &pcm);
  for (int mb = 0; mb < 4; ++mb) {
    pcm.ue(25);
    while (pcm.bit_count() % 8) pcm.u(1, 0);
    for (int i = 0; i < 384; ++i) pcm.u(8, 1);
  }
  pcm.trailing();
  first.nals.push_back(pcm.bytes());
  ASSERT_EQ(codec_test::DecodeAu(&plain, first), 0u);
  BitWriter pcm2;
  IHeader(0, 1, &pcm2);
  for (int mb = 0; mb < 2; ++mb) {
    pcm2.ue(25);
    while (pcm2.bit_count() % 8) pcm2.u(1, 0);
    for (int i = 0; i < 384; ++i) pcm2.u(8, 1);
  }
  pcm2.trailing();
  codec_test::AccessUnit second{{sps.bytes(), codec_test::CraftedPps(false, 26), pcm2.bytes()}};
  EXPECT_EQ(hvq::KindOf(codec_test::DecodeAu(&plain, second)), 0x10000u - ns_avc::kKindSequenceChange);
}

// Slices of text macroblocks decode the same on one worker and on four.
TEST_F(ScDecode, SlicesOnOneAndOnFourWorkers) {
  core_.set_threads(1);
  ASSERT_EQ(Decode(IPicture(2)), 0u);
  const std::vector<uint8_t> one = codec_test::OutputFrame(core_);
  ns_avc::hvqCScDecodeCore four;
  four.set_threads(4);
  codec_test::AccessUnit au{{ScSps(1), codec_test::CraftedPps(false, 26)}};
  for (auto& s : IPicture(2)) au.nals.push_back(s);
  ASSERT_EQ(codec_test::DecodeAu(&four, au), 0u);
  // The second slice starts at macroblock 2: its first macroblock has no left text neighbour
  // in the slice, and its copy of the left column reads the stepped rows of its own slice.
  EXPECT_EQ(codec_test::OutputFrame(four), one);
  EXPECT_EQ(one, IFrame().I420());
}

TEST_F(ScDecode, EmptyLineMaskFailsTheSlice) {
  BitWriter w;
  ScIdrHeader(0, &w);
  w.ue(26).u(1, 1).u(1, 0).u(16, 0);
  w.trailing();
  EXPECT_EQ(hvq::KindOf(Decode({w.bytes()})), 0xFF1Fu);
  EXPECT_EQ(core_.output(), nullptr);
}

// The collector hook receives each macroblock with the luma text fields of the last text
// macroblock.
TEST_F(ScDecode, CollectorRecordCarriesTheTextFields) {
  std::vector<ns_avc::hvqScCollectorRecord> recs;
  CollectHookRecords(&recs);
  ASSERT_EQ(Decode(IPicture(1)), 0u);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].mb_type, ns_avc::MB_TEXT);
  EXPECT_EQ(recs[0].text_mode, 0);
  EXPECT_EQ(recs[0].text_mask, 0xFFFF);
  EXPECT_EQ(recs[0].text_line_flags[1], 1);  // solid
  EXPECT_EQ(recs[0].text_line_flags[2], 1);  // single colour
  EXPECT_EQ(recs[2].address, 2);
  EXPECT_EQ(recs[2].mb_y, 1);
  EXPECT_EQ(recs[2].text_line_flags[1], 0);  // per-line colours
  EXPECT_EQ(recs[3].text_line_flags[0], 1);  // copied lines
}

// The collector's per-macroblock records carry the same text fields as the hook.
TEST_F(ScDecode, CollectorBufferMatchesTheHook) {
  std::vector<ns_avc::hvqScCollectorRecord> recs;
  CollectHookRecords(&recs);
  ASSERT_EQ(core_.Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  ASSERT_EQ(Decode(IPicture(1)), 0u);
  const ns_avc::hvqCollectorInfo* info = core_.collector()->info();
  ASSERT_EQ(info->mb_count, 4);
  ASSERT_EQ(recs.size(), 4u);
  for (int mb = 0; mb < 4; ++mb) {
    const ns_avc::hvqCollectorRecord& c = *info->record(mb);
    EXPECT_EQ(c.address, recs[mb].address);
    EXPECT_EQ(c.mb_type, recs[mb].mb_type);
    EXPECT_EQ(c.qp, recs[mb].qp);
    EXPECT_EQ(c.text_mode, recs[mb].text_mode);
    EXPECT_EQ(c.text_mask, recs[mb].text_mask);
    EXPECT_EQ(c.text_line_count, recs[mb].text_line_count);
    EXPECT_EQ(c.text_first_line, recs[mb].text_first_line);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c.text_line_flags[k], recs[mb].text_line_flags[k]) << mb;
  }
}

// A picture of w x h macroblocks, all text, where the macroblocks at the given count of
// positions (x % 20 == 5, in raster order) carry a chroma bitmap and so count; the others fill or
// copy their left neighbour, which counts for nothing.
std::vector<uint8_t> CountedTextPicture(int w_mbs, int h_mbs, int counted) {
  BitWriter w;
  ScIdrHeader(0, &w);
  int left = counted;
  for (int mb = 0; mb < w_mbs * h_mbs; ++mb) {
    const int x = mb % w_mbs;
    w.ue(26);
    if (x == 0) {
      FillPlane(&w, 90);
      FillPlane(&w, 60);
      FillPlane(&w, 60);
    } else if (x % 20 == 5 && left > 0) {
      --left;
      CopyLeft(&w);
      // No lines; a two-colour bitmap whose colours are not taken from the prediction list.
      w.u(1, 0).u(1, 0).u(1, 1).u(1, 0).u(8, 0).u(1, 0).u(8, 100);
      for (int i = 0; i < 8; ++i) w.u(8, 0xAA);
      CopyLeft(&w);
    } else {
      CopyLeft(&w);
      CopyLeft(&w);
      CopyLeft(&w);
    }
  }
  w.trailing();
  return w.bytes();
}

std::vector<uint8_t> SizedSps(int w_mbs, int h_mbs) {
  BitWriter w;
  w.u(8, 0x67).u(8, 77).u(8, 1).u(8, 40).ue(0);
  w.ue(0).ue(2).ue(1).u(1, 0);
  w.ue(w_mbs - 1).ue(h_mbs - 1).u(1, 1).u(1, 1).u(1, 0).u(1, 0).trailing();
  return w.bytes();
}

// At least 100 counted macroblocks or 5 % of them make a text picture.
TEST(ScTextPicture, FivePercentOrAHundred) {
  const struct {
    int w, h, counted, flag;
  } cases[] = {{120, 68, 408, 1}, {120, 68, 407, 1}, {80, 45, 99, 0}, {80, 45, 100, 1}, {20, 10, 9, 0},
               {20, 10, 10, 1}};
  for (const auto& c : cases) {
    ns_avc::hvqCScDecodeCore core;
    codec_test::AccessUnit au{{SizedSps(c.w, c.h), codec_test::CraftedPps(false, 26),
                               CountedTextPicture(c.w, c.h, c.counted)}};
    ASSERT_EQ(codec_test::DecodeAu(&core, au), 0u) << c.w << "x" << c.h;
    EXPECT_EQ(core.text_count(), c.counted) << c.w << "x" << c.h;
    EXPECT_EQ(core.text_flag(), c.flag) << c.w << "x" << c.h << " with " << c.counted;
  }
}

// Records on every picture, the text flag in each, and the marking log after each picture: a
// list of 63 operations whose last one (long-term marking of the current picture) overfills the
// store keeps the 63 entries, drops the removal's and leaves the closing entry 0.
TEST_F(ScDecode, ReferenceRecordsAndTheMarkingLog) {
  ASSERT_EQ(Decode(IPicture(1)), 0u);
  const auto* first = static_cast<const ns_avc::hvqScPictureInfo*>(core_.output()->sc_info);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->word6, 0);
  ASSERT_NE(core_.marking_log(), nullptr);
  EXPECT_EQ(core_.marking_log()->entries[0].memory_management_control_operation, 0);

  BitWriter p;
  p.u(8, 0x41).ue(0).ue(5).ue(0).u(4, 1);
  p.u(1, 0).u(1, 0);
  p.u(1, 1);  // adaptive marking
  for (int i = 0; i < 61; ++i) p.ue(2).ue(7);  // long-term picture 7 (none) unused
  p.ue(4).ue(1);                               // long-term indices up to 0
  p.ue(6).ue(0);                               // the current picture long-term 0
  p.ue(0);
  p.se(0).ue(1);
  p.ue(4);  // every macroblock skipped
  p.trailing();
  ASSERT_EQ(Decode({p.bytes()}, false), 0u);
  ASSERT_NE(core_.output()->sc_info, nullptr);
  const ns_avc::hvqDecRefPicMarking* log = core_.marking_log();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->adaptive_ref_pic_marking_mode_flag, 1);
  EXPECT_EQ(log->entries[0].memory_management_control_operation, 2);
  EXPECT_EQ(log->entries[61].memory_management_control_operation, 4);
  EXPECT_EQ(log->entries[62].memory_management_control_operation, 6);
  EXPECT_EQ(log->entries[63].memory_management_control_operation, 0);
  // The output picture is the I picture's content (all skipped).
  EXPECT_EQ(codec_test::OutputFrame(core_), IFrame().I420());
}

// The rescaler's source side through the core: one record per macroblock as decoded, the
// picture's class, size and slices, and the picture's decode number; mapped onto a target of
// half the size, the QPs are the means the decoded QP plane predicts.
TEST_F(ScDecode, RescalerSourceRecordsFollowTheDecodedPicture) {
  ns_avc::hvqTrcSourceState* st = nullptr;
  ASSERT_EQ(core_.Param(ns_avc::kParamRescalerRecord, 0, &st), 0u);
  EXPECT_EQ(st, nullptr);
  ASSERT_EQ(core_.Param(ns_avc::kParamRescaler, 1, nullptr), 0u);
  ASSERT_EQ(core_.Param(ns_avc::kParamRescalerRecord, 0, &st), 0u);
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(Decode(IPicture(2)), 0u);
  EXPECT_EQ(st->mb_width, 2);
  EXPECT_EQ(st->mb_height, 2);
  EXPECT_EQ(st->crop_width, 32);
  EXPECT_EQ(st->picture_type & 3, 2);
  EXPECT_EQ(st->slice_count, 2);
  EXPECT_EQ(st->slice_qp, 26);
  EXPECT_EQ(st->frame_id, core_.output()->decode_number);
  ASSERT_EQ(st->mb_count, 4u);
  EXPECT_EQ(st->records[0].type, ns_avc::MB_TEXT);
  EXPECT_EQ(st->records[1].type, ns_avc::MB_I_PCM);
  EXPECT_EQ(st->records[1].ref_idx[0], -1);

  // A P picture: skips and a text macroblock; the records carry type, QP and vectors.
  BitWriter p;
  ScPHeader(0, 1, &p);
  p.ue(1).ue(31);
  FillPlane(&p, 7);
  FillPlane(&p, 8);
  FillPlane(&p, 9);
  p.ue(2);
  p.trailing();
  ASSERT_EQ(Decode({p.bytes()}, false), 0u);
  EXPECT_EQ(st->picture_type & 3, 0);
  EXPECT_EQ(st->slice_count, 1);
  EXPECT_EQ(st->weighted, 0);
  EXPECT_EQ(st->records[0].type, ns_avc::MB_P_SKIP);
  EXPECT_EQ(st->records[0].qp, 26);
  EXPECT_EQ(st->records[0].ref_idx[0], 0);
  EXPECT_EQ(st->records[1].type, ns_avc::MB_TEXT);
  EXPECT_EQ(st->records[1].qp, 0);
  ns_avc::hvqFrameInfo info;
  ASSERT_EQ(core_.Param(ns_avc::kParamFrameInfo, 0, &info), 0u);

  std::unique_ptr<ns_avc::hvqCTrcVidHelper> dst(ns_avc::hvqCTrcVidHelper::Create(nullptr, nullptr, 1));
  ASSERT_EQ(dst->SetType(1), 0u);
  ns_avc::hvqTrcTargetState* t = dst->target();
  t->source = st;
  t->mb_width = 1;
  t->mb_height = 1;
  t->win_width = 16;
  t->win_height = 16;
  t->refresh_frame_id = static_cast<uint16_t>(st->frame_id + 1);  // a new source picture
  ASSERT_EQ(dst->Reserve(1), 0u);
  ns_avc::hvqCTrcVidHelper::PrepareFrame(t);
  ns_avc::hvqCTrcVidHelper::UpdateGeometry(t);
  ns_avc::hvqCTrcVidHelper::SelectMapping(t);
  ns_avc::hvqCTrcVidHelper::RescaleMbRecords(t);
  EXPECT_EQ(t->scale, 512);
  // Target macroblock 0 centres on source (1, 1) and takes it four times (no column 2, row 2).
  EXPECT_EQ(t->records[0].qp, info.qp[3]);
  ASSERT_EQ(core_.Param(ns_avc::kParamRescaler, 0, nullptr), 0u);
}

// A reference list entry without its screen-content record is refused.
TEST(ScSliceData, ReferenceWithoutRecordIsRefused) {
  ns_avc::hvqMbInfoPlanes planes;
  ASSERT_EQ(planes.Allocate(4, false), 0);
  std::unique_ptr<ns_avc::hvqCScDecSliceData> sd(ns_avc::hvqCScDecSliceData::Create(&planes, 0));
  ASSERT_NE(sd, nullptr);
  ns_avc::hvqCYuvPicture pic;
  pic.ref_state = ns_avc::kRefShortOrLong;
  ns_avc::hvqCYuvPicture* list[1] = {&pic};
  EXPECT_EQ(hvq::KindOf(sd->SetReferences(list, 1)), 0xFFBFu);
  ns_avc::hvqScPictureInfo info{};
  info.word6 = 1;
  pic.sc_info = &info;
  // With its record it passes on to the plane check of the plain slice data.
  EXPECT_EQ(hvq::KindOf(sd->SetReferences(list, 1)), 0xFFBFu);
  ns_avc::hvqCYuvPicture* none[1] = {nullptr};
  EXPECT_EQ(sd->SetReferences(none, 1), 0u);
}

// CABAC: the text bin of mb_type on its three contexts (by left and top text neighbours), the
// plane descriptions on the 34 text contexts written out below, end_of_slice after each.
class ScCabacPicture {
 public:
  void TextMb(int inc) { enc_.EncodeDecision(&mb_ctx_[inc], 1); }
  void Bin(int ctx, int bin) { enc_.EncodeDecision(&ctx_[ctx], bin); }
  void Colour(int c) { codec_test::EncodeBypassBits(&enc_, static_cast<uint32_t>(c), 8); }
  void Delta(int v) { codec_test::EncodeBypassSe(&enc_, v); }
  // One colour without a left text neighbour (contexts 0, 3, 7, 9, 11).
  void Fill(int colour) {
    Bin(0, 1);
    Bin(3, 1);
    Bin(7, 1);
    Bin(9, 0);
    Bin(11, 1);
    Colour(colour);
  }
  // One colour after a left text neighbour that was a one-colour fill (contexts 1, 4, 8, 9, 12).
  void FillAfterFill(int delta) {
    Bin(1, 1);
    Bin(4, 1);
    Bin(8, 1);
    Bin(9, 0);
    Bin(12, 1);
    Delta(delta);
  }
  void EndOfSlice(int last) { enc_.EncodeTerminate(last); }
  std::vector<uint8_t> Nal(BitWriter header) {
    while (header.bit_count() % 8) header.u(1, 1);  // cabac_alignment_one_bit
    std::vector<uint8_t> out = header.bytes();
    const std::vector<uint8_t> data = enc_.bytes();
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

 private:
  codec_test::Encoder enc_;
  uint8_t mb_ctx_[3] = {68, 9, 89};
  uint8_t ctx_[34] = {29, 89, 113, 16, 89, 8,  49, 41, 97, 48, 57, 48, 64, 32, 33, 8,  8,
                      32, 14, 0,  15, 15, 15, 15, 17, 15, 15, 9,  15, 9,  8,  124, 7, 57};
};

TEST_F(ScDecode, CabacTextMacroblocksWithTheirNeighbourContexts) {
  ScCabacPicture pic;
  pic.TextMb(0);
  pic.Fill(200);
  pic.Fill(50);
  pic.Fill(60);
  pic.EndOfSlice(0);
  pic.TextMb(1);
  pic.FillAfterFill(-190);
  pic.FillAfterFill(0);
  pic.FillAfterFill(0);
  pic.EndOfSlice(0);
  pic.TextMb(1);  // the top neighbour is text
  pic.Fill(77);
  pic.Fill(78);
  pic.Fill(79);
  pic.EndOfSlice(0);
  pic.TextMb(2);
  pic.FillAfterFill(0);
  pic.FillAfterFill(0);
  pic.FillAfterFill(0);
  pic.EndOfSlice(1);
  BitWriter h;
  ScIdrHeader(0, &h);
  codec_test::AccessUnit au{{ScSps(1), codec_test::CraftedPps(true, 26), pic.Nal(h)}};
  ASSERT_EQ(codec_test::DecodeAu(&core_, au), 0u);
  Frame f;
  f.FillMb(0, 200, 50, 60);
  f.FillMb(1, 10, 50, 60);
  f.FillMb(2, 77, 78, 79);
  f.FillMb(3, 77, 78, 79);
  EXPECT_EQ(codec_test::OutputFrame(core_), f.I420());
}

}  // namespace
