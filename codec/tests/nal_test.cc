#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "codec/avc/nal.h"
#include "codec/avc/sei.h"
#include "codec/tests/bit_writer.h"

namespace nal_test_cases {

namespace {

using codec_test::BitWriter;
using namespace ns_avc;

struct SpsSpec {
  int profile = 100, level = 40, id = 0, cfi = 1, bit_depth = 0, log2_fn = 0, poc_type = 2;
  int refs = 1, width_mbs = 22, height_mbs = 18, frame_mbs_only = 1;
  int crop[4] = {0, 0, 0, 0};
  bool vui = false;
  std::function<void(BitWriter&)> write_vui;
};

std::vector<uint8_t> MakeSps(const SpsSpec& s) {
  BitWriter w;
  w.u(8, s.profile).u(8, 0).u(8, s.level).ue(s.id);
  if (s.profile == 100) w.ue(s.cfi).ue(s.bit_depth).ue(s.bit_depth).u(1, 0).u(1, 0);
  w.ue(s.log2_fn).ue(s.poc_type);
  if (s.poc_type == 0) w.ue(0);
  w.ue(s.refs).u(1, 0).ue(s.width_mbs - 1).ue(s.height_mbs - 1).u(1, s.frame_mbs_only);
  if (!s.frame_mbs_only) w.u(1, 0);
  w.u(1, 1);
  const bool crop = s.crop[0] || s.crop[1] || s.crop[2] || s.crop[3];
  w.u(1, crop);
  if (crop) w.ue(s.crop[0]).ue(s.crop[1]).ue(s.crop[2]).ue(s.crop[3]);
  w.u(1, s.vui);
  if (s.vui) s.write_vui(w);
  w.trailing();
  return w.bytes();
}

hvq::Result AddSps(hvqCNalManager& m, const std::vector<uint8_t>& rbsp) {
  hvqCDecBitstream bs;
  bs.Init(rbsp.data(), static_cast<int>(rbsp.size()));
  hvqCNalUnitHeader h;
  h.nal_ref_idc = 3;
  h.nal_unit_type = kNalSps;
  return m.AddNal(&bs, h, 0);
}

uint32_t Kind(hvq::Result r) { return hvq::MagnitudeOf(r); }

TEST(NalHeader, Refusals) {
  struct Case {
    uint8_t byte;
    int tolerant;
    uint32_t kind;
  } cases[] = {{0x67, 0, 0},   {0x80 | 0x67, 0, 130}, {0x07, 0, 131}, {0x05, 0, 131},
               {0x26, 0, 131}, {0x26, 1, 0},          {0x06, 0, 0},   {0x62, 0, 132},
               {0x60, 0, 132}, {0x6D, 0, 132},        {0x6E, 0, 0},   {0x70, 0, 132},
               {0x41, 0, 0},   {0x0C, 0, 0}};
  for (const Case& c : cases) {
    hvqCDecBitstream bs;
    bs.Init(&c.byte, 1);
    hvqCNalHdrParser p(0, c.tolerant);
    EXPECT_EQ(Kind(p.Process(&bs)), c.kind) << std::hex << int(c.byte);
  }
  hvqCNalHdrParser p;
  EXPECT_EQ(Kind(p.Process(nullptr)), 65u);
}

TEST(Sps, LimitsAndUnsupportedFeatures) {
  struct Case {
    const char* what;
    std::function<void(SpsSpec&)> change;
    uint32_t kind;
  } cases[] = {
      {"plain", [](SpsSpec&) {}, 0},
      {"extended profile", [](SpsSpec& s) { s.profile = 88; }, 1},
      {"interlace", [](SpsSpec& s) { s.frame_mbs_only = 0; }, 1},
      {"4:4:4", [](SpsSpec& s) { s.cfi = 3; }, 135},
      {"4:0:0", [](SpsSpec& s) { s.cfi = 0; }, 1},
      {"10 bit", [](SpsSpec& s) { s.bit_depth = 2; }, 137},
      {"level", [](SpsSpec& s) { s.level = 60; }, 133},
      {"sps id", [](SpsSpec& s) { s.id = 32; }, 134},
      {"frame num bits", [](SpsSpec& s) { s.log2_fn = 13; }, 138},
      {"poc type", [](SpsSpec& s) { s.poc_type = 3; }, 141},
      {"1080p 22 refs", [](SpsSpec& s) { s.width_mbs = 120; s.height_mbs = 68; s.refs = 22; }, 142},
      {"1080p 16 refs", [](SpsSpec& s) { s.width_mbs = 120; s.height_mbs = 68; s.refs = 16; }, 0},
      {"2160p 5 refs", [](SpsSpec& s) { s.width_mbs = 240; s.height_mbs = 135; s.refs = 5; }, 0},
      {"2160p 6 refs", [](SpsSpec& s) { s.width_mbs = 240; s.height_mbs = 135; s.refs = 6; }, 142},
      {"too wide", [](SpsSpec& s) { s.width_mbs = 513; s.height_mbs = 2; }, 1},
      {"too many mbs", [](SpsSpec& s) { s.width_mbs = 512; s.height_mbs = 512; }, 1},
      {"crop leaves nothing", [](SpsSpec& s) { s.crop[2] = 72; s.crop[3] = 72; }, 1},
      {"crop leaves one row", [](SpsSpec& s) { s.crop[2] = 71; s.crop[3] = 72; }, 0},
  };
  for (const Case& c : cases) {
    SpsSpec s;
    c.change(s);
    hvqCNalManager m;
    EXPECT_EQ(Kind(AddSps(m, MakeSps(s))), c.kind) << c.what;
  }
}

TEST(Sps, VuiAspectRules) {
  auto vui_sar = [](int w, int h) {
    return [w, h](BitWriter& b) {
      b.u(1, 1).u(8, 255).u(16, w).u(16, h);  // aspect
      b.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    };
  };
  struct Case {
    int w, h;
    uint32_t kind;
    int dar_w, dar_h;
  } cases[] = {{20, 22, 164, 0, 0}, {10, 11, 0, 4, 3}, {0, 11, 0, 352, 288}, {16, 11, 0, 16, 9}};
  for (const Case& c : cases) {
    SpsSpec s;
    s.vui = true;
    s.write_vui = vui_sar(c.w, c.h);
    hvqCNalManager m;
    ASSERT_EQ(Kind(AddSps(m, MakeSps(s))), c.kind) << c.w << ":" << c.h;
    if (c.kind) continue;
    const hvqCSpsNal* sps = m.FindSps(0);
    EXPECT_EQ(sps->display_aspect_width, c.dar_w) << c.w << ":" << c.h;
    EXPECT_EQ(sps->display_aspect_height, c.dar_h);
  }
}

TEST(NalManager, ReplacementMarks) {
  hvqCNalManager m;
  EXPECT_EQ(m.last_replaced_sps_id(), 32);
  SpsSpec s;
  s.id = 3;
  s.vui = true;
  s.write_vui = [](BitWriter& b) { for (int i = 0; i < 9; ++i) b.u(1, 0); };
  ASSERT_EQ(AddSps(m, MakeSps(s)), 0u);
  EXPECT_EQ(m.last_replaced_sps_id(), 32);
  ASSERT_EQ(AddSps(m, MakeSps(s)), 0u);
  EXPECT_EQ(m.last_replaced_sps_id(), 3);
  EXPECT_FALSE(m.replaced_sps_differs());
  // Only the VUI's contents change (overscan information): not compared.
  s.write_vui = [](BitWriter& b) { b.u(1, 0).u(1, 1).u(1, 1); for (int i = 0; i < 7; ++i) b.u(1, 0); };
  ASSERT_EQ(AddSps(m, MakeSps(s)), 0u);
  EXPECT_FALSE(m.replaced_sps_differs());
  s.refs = 2;
  ASSERT_EQ(AddSps(m, MakeSps(s)), 0u);
  EXPECT_TRUE(m.replaced_sps_differs());
  EXPECT_EQ(m.FindSps(3)->max_num_ref_frames, 2);
  // A refused SPS stores nothing and keeps the old one.
  s.level = 99;
  EXPECT_EQ(Kind(AddSps(m, MakeSps(s))), 133u);
  EXPECT_EQ(m.FindSps(3)->max_num_ref_frames, 2);
}

std::vector<uint8_t> MakePps(int sps_id, int cabac, int second_offset_delta, bool extended) {
  BitWriter w;
  w.ue(0).ue(sps_id).u(1, cabac).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0);
  w.se(0).se(0).se(2).u(1, 1).u(1, 0).u(1, 0);
  if (extended) w.u(1, 0).u(1, 0).se(2 + second_offset_delta);
  w.trailing();
  return w.bytes();
}

hvq::Result AddPps(hvqCNalManager& m, const std::vector<uint8_t>& rbsp) {
  hvqCDecBitstream bs;
  bs.Init(rbsp.data(), static_cast<int>(rbsp.size()));
  hvqCNalUnitHeader h;
  h.nal_ref_idc = 3;
  h.nal_unit_type = kNalPps;
  return m.AddNal(&bs, h, 0);
}

TEST(Pps, Refusals) {
  hvqCNalManager m;
  EXPECT_EQ(Kind(AddPps(m, MakePps(0, 0, 0, false))), 129u);  // no SPS yet
  SpsSpec high;
  ASSERT_EQ(AddSps(m, MakeSps(high)), 0u);
  EXPECT_EQ(AddPps(m, MakePps(0, 1, 0, true)), 0u);
  EXPECT_EQ(Kind(AddPps(m, MakePps(0, 1, 1, true))), 1u);  // second offset differs
  SpsSpec base;
  base.profile = 66;
  base.id = 1;
  ASSERT_EQ(AddSps(m, MakeSps(base)), 0u);
  EXPECT_EQ(Kind(AddPps(m, MakePps(1, 1, 0, false))), 144u);  // CABAC in Baseline
  EXPECT_EQ(Kind(AddPps(m, MakePps(1, 0, 0, true))), 128u);   // trailing data in Baseline
  m.set_tolerant(1);
  EXPECT_EQ(AddPps(m, MakePps(1, 0, 0, true)), 0u);
}

struct SliceSpec {
  int first_mb = 0, type = 5, frame_num = 1, refs_minus1 = -1;
  int qp_delta = 0;
  std::vector<std::array<int, 2>> modification;  // idc, value
  std::vector<std::array<int, 2>> mmco;          // op, value
};

std::vector<uint8_t> MakeSlice(const SliceSpec& s, bool idr) {
  BitWriter w;
  w.ue(s.first_mb).ue(s.type).ue(0).u(4, s.frame_num);
  if (idr) w.ue(0);
  if (s.type % 5 == 0) {
    w.u(1, s.refs_minus1 >= 0);
    if (s.refs_minus1 >= 0) w.ue(s.refs_minus1);
    w.u(1, !s.modification.empty());
    for (const auto& e : s.modification) {
      w.ue(e[0]);
      if (e[0] != 3) w.ue(e[1]);
    }
  }
  if (idr) {
    w.u(1, 0).u(1, 0);
  } else {
    w.u(1, !s.mmco.empty());
    for (const auto& e : s.mmco) {
      w.ue(e[0]);
      if (e[0] == 1 || e[0] == 2 || e[0] == 4) w.ue(e[1]);
      if (e[0] == 3) w.ue(e[1]).ue(0);
      if (e[0] == 6) w.ue(e[1]);
    }
  }
  w.se(s.qp_delta).ue(0).se(0).se(0);
  w.u(8, 0x80);
  return w.bytes();
}

TEST(SliceHeader, Refusals) {
  hvqCNalManager m;
  SpsSpec sps;
  sps.refs = 2;
  ASSERT_EQ(AddSps(m, MakeSps(sps)), 0u);
  ASSERT_EQ(AddPps(m, MakePps(0, 0, 0, false)), 0u);
  auto parse = [&](const SliceSpec& s, bool idr, int index = 0) {
    const std::vector<uint8_t> rbsp = MakeSlice(s, idr);
    hvqCDecBitstream bs;
    bs.Init(rbsp.data(), static_cast<int>(rbsp.size()));
    hvqCNalUnitHeader h;
    h.nal_ref_idc = 2;
    h.nal_unit_type = idr ? kNalIdr : kNalSlice;
    return Kind(m.AddNal(&bs, h, index));
  };
  SliceSpec ok;
  EXPECT_EQ(parse(ok, false), 0u);
  EXPECT_EQ(m.slices()[0].header->slice_qp, 26);
  EXPECT_EQ(m.slices()[0].sps->max_num_ref_frames, 2);
  struct Case {
    const char* what;
    std::function<void(SliceSpec&)> change;
    bool idr;
    uint32_t kind;
  } cases[] = {
      {"B slice", [](SliceSpec& s) { s.type = 1; }, false, 1},
      {"B slice 6", [](SliceSpec& s) { s.type = 6; }, false, 1},
      {"slice type 10", [](SliceSpec& s) { s.type = 10; }, false, 153},
      {"first mb", [](SliceSpec& s) { s.first_mb = 22 * 18; }, false, 152},
      {"idr frame num", [](SliceSpec& s) { s.type = 7; }, true, 154},
      // More active indices than max_num_ref_frames (2) is legal: one picture under several.
      {"refs above max", [](SliceSpec& s) { s.refs_minus1 = 15; }, false, 0},
      {"refs 17", [](SliceSpec& s) { s.refs_minus1 = 16; }, false, 146},
      {"qp", [](SliceSpec& s) { s.qp_delta = 26; }, false, 162},
      {"mod idc 4", [](SliceSpec& s) { s.modification = {{4, 0}}; }, false, 158},
      {"mod first 3", [](SliceSpec& s) { s.modification = {{3, 0}}; }, false, 158},
      {"mod diff", [](SliceSpec& s) { s.modification = {{0, 16}, {3, 0}}; }, false, 158},
      {"mod ok", [](SliceSpec& s) { s.modification = {{0, 15}, {3, 0}}; }, false, 0},
      {"mmco 7", [](SliceSpec& s) { s.mmco = {{7, 0}}; }, false, 160},
      {"mmco 5 twice", [](SliceSpec& s) { s.mmco = {{5, 0}, {5, 0}, {0, 0}}; }, false, 160},
      {"mmco 5 with 1", [](SliceSpec& s) { s.mmco = {{1, 0}, {5, 0}, {0, 0}}; }, false, 160},
      {"mmco ok", [](SliceSpec& s) { s.mmco = {{1, 0}, {6, 0}, {0, 0}}; }, false, 0},
  };
  for (const Case& c : cases) {
    SliceSpec s;
    c.change(s);
    EXPECT_EQ(parse(s, c.idr), c.kind) << c.what;
  }
  // Many modification or marking entries end with a refusal, never past the arrays.
  SliceSpec many;
  many.refs_minus1 = 1;
  for (int i = 0; i < 40; ++i) many.modification.push_back({0, 0});
  EXPECT_EQ(parse(many, false), 158u);
  SliceSpec marks;
  for (int i = 0; i < 70; ++i) marks.mmco.push_back({1, 0});
  EXPECT_EQ(parse(marks, false), 160u);
  // Replacing the parameter sets of the current slices drops those slices.
  EXPECT_EQ(parse(ok, false), 0u);
  ASSERT_EQ(m.slices().size(), 1u);
  ASSERT_EQ(AddPps(m, MakePps(0, 0, 0, false)), 0u);
  EXPECT_TRUE(m.slices().empty());
  EXPECT_EQ(parse(ok, false), 0u);
  ASSERT_EQ(AddSps(m, MakeSps(sps)), 0u);
  EXPECT_TRUE(m.slices().empty());
  // A slice index beyond the entries.
  EXPECT_EQ(parse(ok, false, 0), 0u);
  EXPECT_EQ(parse(ok, false, 2), 11u);
  EXPECT_TRUE(m.slices().empty());
}

TEST(Sei, OwnMessage) {
  auto make = [](int type, int size, const char* magic, int payload_bytes) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(type), static_cast<uint8_t>(size)};
    for (int i = 0; i < 4 && i < payload_bytes; ++i) b.push_back(static_cast<uint8_t>(magic[i]));
    const uint8_t rest[] = {0, 1, 0, 2, 0x05, 0x00, 0x02, 0xD0, 0, 0, 0x02, 0, 0xAB, 0xCD, 0xEF, 0x01};
    for (int i = 4; i < payload_bytes; ++i) b.push_back(rest[i - 4]);
    b.push_back(0x80);
    return b;
  };
  hvqCVideoAssistInfoSEIParser sei;
  auto run = [&](const std::vector<uint8_t>& b) {
    hvqCDecBitstream bs;
    bs.Init(b.data(), static_cast<int>(b.size()));
    return sei.Process(&bs);
  };
  EXPECT_EQ(run(make(5, 20, "ORVA", 20)), 0u);
  EXPECT_EQ(sei.value[0], 1);
  EXPECT_EQ(sei.value[1], 2);
  EXPECT_EQ(sei.value[2], 1280);
  EXPECT_EQ(sei.value[3], 720);
  EXPECT_EQ(sei.hint[0], 0x200u);
  EXPECT_EQ(sei.hint[1], 0xABCDEF01u);
  // Short, cut or foreign messages change nothing; the type is not compared.
  const std::vector<uint8_t> other = {5, 20, 'O', 'R', 'V', 'A', 0, 9, 0, 9, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  EXPECT_EQ(run(make(5, 19, "ORVA", 20)), 0u);
  EXPECT_EQ(run(make(5, 20, "ORVA", 19)), 0u);
  EXPECT_EQ(run(make(5, 20, "UUID", 20)), 0u);
  EXPECT_EQ(sei.value[0], 1);
  EXPECT_EQ(sei.hint[0], 0x200u);
  EXPECT_EQ(run(make(4, 20, "ORVA", 20)), 0u);
  EXPECT_EQ(sei.payload_type, 4);
  EXPECT_EQ(run(other), 0u);
  EXPECT_EQ(sei.value[0], 9);
  EXPECT_EQ(sei.Process(nullptr) & 0xFFFF, 0xFFBFu);
}

class VectorWriter : public hvqIBitWriter {
 public:
  void WriteBits(uint32_t value, int n) override { w.u(n, value); }
  BitWriter w;
};

TEST(Sei, WriterRoundTrip) {
  hvqCVideoAssistInfoSEIWriter out;
  out.value[0] = 3;
  out.value[1] = 0x1FFFF;  // only the low 16 bits are written
  out.value[2] = 1920;
  out.value[3] = 1088;
  out.hint[0] = 0x400;
  out.hint[1] = 0xDEADBEEF;
  VectorWriter vw;
  vw.w.u(8, 0x06);  // NAL header, then the message, then the stop bit
  ASSERT_EQ(out.Process(&vw), 0u);
  vw.w.trailing();
  const std::vector<uint8_t> bytes = vw.w.bytes();
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes[1], 5);
  EXPECT_EQ(bytes[2], 20);
  EXPECT_EQ(bytes[3], 'O');
  EXPECT_EQ(bytes[23], 0x80);
  hvqCDecBitstream bs;
  bs.Init(bytes.data() + 1, static_cast<int>(bytes.size()) - 1);
  hvqCVideoAssistInfoSEIParser in;
  ASSERT_EQ(in.Process(&bs), 0u);
  EXPECT_EQ(in.value[1], 0xFFFF);
  EXPECT_EQ(in.value[2], 1920);
  EXPECT_EQ(in.hint[0], 0x400u);
  EXPECT_EQ(in.hint[1], 0xDEADBEEFu);
  EXPECT_EQ(out.Process(static_cast<hvqIBitWriter*>(nullptr)) & 0xFFFF, 0xFFBFu);
}

}  // namespace
}  // namespace nal_test_cases
