// What a hardware decode core sends the device for a picture: the rebuilt byte stream (start
// codes, emulation prevention back in, padding), the slice entries of both forms, the picture
// parameters with their references named by surface, the matrices, and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/hw/dxva_picture.h"
#include "platform/clock/clock.h"

namespace dxva_picture_test_cases {

namespace {

using ns_avc::hvqCDxvaPicture;
using ns_avc::hvqCPpsNal;
using ns_avc::hvqCSliceNalHeader;
using ns_avc::hvqCSpsNal;
using ns_avc::hvqCYuvPicture;
using ns_avc::hvqDxvaPictureInput;
using ns_avc::hvqNalSlot;

// Values that hvq::KindOf is expected to give for refusals. In the tests below the first comes
// from PrepareAccessUnit, the second from StartPicture and from a failed frame start, the third
// from Slice.
constexpr uint32_t kKindUnit = 0xFF80, kKindDevice = 0xFFCD, kKindNoSurface = 0xFF4E;

// Owns everything an input structure points to. Input() hands out raw pointers into these vectors,
// so the fixture must outlive the call that uses them, and a later AddUnit may move the storage
// and make them stale.
struct Fixture {
  hvqCSpsNal sps;
  hvqCPpsNal pps;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<hvqNalSlot> units;
  std::vector<hvqCSliceNalHeader> headers;
  std::vector<const hvqCSliceNalHeader*> header_ptrs;
  std::vector<int> bits;
  hvqCYuvPicture pics[24];
  // Addresses of the pictures in the array above, in the same order, so pool entry i is pics[i].
  std::vector<hvqCYuvPicture*> pool;
  std::vector<const hvqCYuvPicture*> short_refs, long_refs;

  Fixture() {
    sps.pic_width_in_mbs_minus1 = 19;  // 320 x 240
    sps.pic_height_in_map_units_minus1 = 14;
    sps.max_num_ref_frames = 4;
    sps.level_idc = 31;
    sps.log2_max_frame_num_minus4 = 0;
    sps.pic_order_cnt_type = 2;
    for (hvqCYuvPicture& p : pics) pool.push_back(&p);
  }
  void AddUnit(std::vector<uint8_t> b, bool idr, int slice_type, int header_bits = 13) {
    bytes.push_back(std::move(b));
    hvqCSliceNalHeader h;
    h.nal_unit_type = idr ? 5 : 1;
    h.nal_ref_idc = 3;
    h.slice_type = slice_type;
    h.frame_num = idr ? 0 : 1;
    headers.push_back(h);
    bits.push_back(header_bits);
  }
  // Rebuilds the unit and header pointer lists on each call, because AddUnit can reallocate the
  // vectors they point into. It also fills the units member, which is why it has to run before
  // PrepareAccessUnit reads units.
  hvqDxvaPictureInput Input(hvqCYuvPicture* current) {
    units.clear();
    header_ptrs.clear();
    for (size_t i = 0; i < bytes.size(); ++i) {
      units.push_back({bytes[i].data(), static_cast<int>(bytes[i].size())});
      header_ptrs.push_back(&headers[i]);
    }
    hvqDxvaPictureInput in;
    in.sps = &sps;
    in.pps = &pps;
    in.headers = header_ptrs.data();
    in.header_bits = bits.data();
    in.current = current;
    in.pool = pool.data();
    // Twenty is the largest pool accepted at an IDR picture; ReferenceRefusals raises the count to
    // 21 to go past it.
    in.pool_count = 20;
    in.short_refs = short_refs.data();
    in.short_count = static_cast<int>(short_refs.size());
    in.long_refs = long_refs.data();
    in.long_count = static_cast<int>(long_refs.size());
    return in;
  }
  // Runs one picture in the required order: clear, build the byte stream, then fill the
  // parameters. It returns the kind of the first failure, or 0 when both steps succeed, so a test
  // can't tell from the value alone which step refused.
  uint32_t Run(hvqCDxvaPicture* d, hvqCYuvPicture* current, int raw) {
    hvqDxvaPictureInput in = Input(current);
    d->ClearPicture();
    uint32_t r = d->PrepareAccessUnit(units.data(), static_cast<int>(units.size()), 320, 240);
    if (hvq::Failed(r)) return hvq::KindOf(r);
    return hvq::KindOf(d->StartPicture(in, raw));
  }
};

TEST(DxvaPicture, EscapeBytesGoBackAfterTheSecondZero) {
  // A byte of 3 or less that follows two zeros gets a 3 in front of it, and the count of zeros
  // then starts again. With five zeros in a row that gives 0 0 3 0 0 3 0, while a 4 after two
  // zeros passes unchanged.
  struct Case {
    std::vector<uint8_t> unit;
    std::vector<uint8_t> sent;  // after the start code
  } cases[] = {
      {{0x65, 0, 0, 0, 0x11}, {0x65, 0, 0, 3, 0, 0x11}},
      {{0x65, 0, 0, 4, 0x11}, {0x65, 0, 0, 4, 0x11}},
      {{0x65, 0, 0, 3, 0x11}, {0x65, 0, 0, 3, 3, 0x11}},
      {{0x65, 0, 0, 1, 0, 0, 2, 9}, {0x65, 0, 0, 3, 1, 0, 0, 3, 2, 9}},
      {{0x65, 0, 0, 0, 0, 0x11}, {0x65, 0, 0, 3, 0, 0, 0x11}},
      {{0x65, 0, 0, 0, 0, 0, 0x11}, {0x65, 0, 0, 3, 0, 0, 3, 0, 0x11}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.AddUnit(c.unit, true, 7);
    hvqCDxvaPicture d;
    ASSERT_EQ(f.Run(&d, &f.pics[0], 2), 0u);
    // The length is only a lower bound here, since the stream is padded after the unit.
    ASSERT_GE(d.bitstream_length(), static_cast<int64_t>(c.sent.size() + 3));
    const uint8_t* b = d.bitstream();
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(b + 3, b + 3 + c.sent.size()), c.sent);
    // The long slice entry counts the start code and the inserted bytes but none of the padding.
    // The first case has 6 escaped bytes, so 9 in total.
    EXPECT_EQ(d.long_slices()[0].SliceBytesInBuffer, c.sent.size() + 3);
  }
}

TEST(DxvaPicture, SevenByteUnitPadsTo128InBothForms) {
  // Form 1 submits long slice entries and form 2 short ones, but both arrays are filled either
  // way, so both can be checked in each round.
  for (int raw : {1, 2}) {
    Fixture f;
    f.AddUnit({0x65, 0x88, 0x84, 0x21, 0x43, 0x10, 0x80}, true, 7);
    hvqCDxvaPicture d;
    ASSERT_EQ(f.Run(&d, &f.pics[0], raw), 0u);
    EXPECT_EQ(d.bitstream_length(), 128);
    // Seven bytes plus a three-byte start code make 10, and 118 zeros fill up to 128. The last
    // short entry takes in the padding; the long entry stays at 10.
    EXPECT_EQ(d.short_slices()[0].SliceBytesInBuffer, 128u);
    EXPECT_EQ(d.short_slices()[0].BSNALunitDataLocation, 0u);
    EXPECT_EQ(d.long_slices()[0].SliceBytesInBuffer, 10u);
    for (int i = 10; i < 128; ++i) ASSERT_EQ(d.bitstream()[i], 0) << i;
  }
}

TEST(DxvaPicture, UnitsAndSizeRefused) {
  hvqCDxvaPicture d;
  EXPECT_EQ(hvq::KindOf(d.PrepareAccessUnit(nullptr, 0, 320, 240)), kKindUnit);
  // 16 x 16: a raw picture is 384 bytes; 3 units of 100 bytes make 384 bytes after padding.
  std::vector<uint8_t> b(100, 0x11);
  b[0] = 0x65;
  hvqNalSlot u[3] = {{b.data(), 100}, {b.data(), 100}, {b.data(), 100}};
  // Each unit grows to 103 bytes with its start code: 309 in total, padded to 384. That equals the
  // raw size of 16 x 16 x 3 / 2, so reaching the limit is already a refusal. Two units give 206,
  // padded to 256.
  EXPECT_EQ(hvq::KindOf(d.PrepareAccessUnit(u, 3, 16, 16)), kKindUnit);
  EXPECT_EQ(hvq::KindOf(d.PrepareAccessUnit(u, 2, 16, 16)), 0u);  // 256 bytes
}

TEST(DxvaPicture, SliceArraysGrowToTheUnitCount) {
  Fixture f;
  // The second byte is i + 1, so it identifies the unit and is never zero. No escape byte is
  // inserted, and each unit takes 3 + 3 = 6 bytes.
  for (int i = 0; i < 25; ++i) f.AddUnit({0x65, static_cast<uint8_t>(i + 1), 0x80}, true, 7);
  hvqCDxvaPicture d;
  ASSERT_EQ(f.Run(&d, &f.pics[0], 1), 0u);
  EXPECT_GE(d.slice_capacity(), 25);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(d.long_slices()[i].BSNALunitDataLocation, static_cast<uint32_t>(6 * i));
    EXPECT_EQ(d.long_slices()[i].SliceBytesInBuffer, 6u);
    // Offset 4 within a unit skips the three-byte start code and the NAL header byte.
    EXPECT_EQ(d.bitstream()[6 * i + 4], i + 1);
  }
  // Twenty-five units fill 150 bytes, padded to 256. The last short entry therefore counts its own
  // 6 bytes and 106 of padding.
  EXPECT_EQ(d.short_slices()[24].SliceBytesInBuffer, 6u + (256 - 150));
}

TEST(DxvaPicture, IdrSendsNoReferencesAndTakesSurfaceZero) {
  Fixture f;
  // A leftover tag on a picture that isn't the current one, to show that the IDR picture wipes it.
  f.pics[5].hw_tag = ns_avc::DxvaSurfaceTag(5);
  // The 21 header bits are deliberately not a multiple of 8, so the rounding to 24 in CABAC mode
  // is visible below.
  f.AddUnit({0x65, 0x88, 0x80}, true, 7, 21);
  f.pps.entropy_coding_mode_flag = 1;
  hvqCDxvaPicture d;
  ASSERT_EQ(f.Run(&d, &f.pics[0], 1), 0u);
  const ns_avc::DXVA_PicParams_H264& p = d.pic_params();
  EXPECT_EQ(f.pics[5].hw_tag, 0u);  // an IDR picture clears the pool's tags
  // The tag of surface 0 is not zero, which leaves zero free to mean that a picture has no
  // surface.
  EXPECT_EQ(f.pics[0].hw_tag, 0x57480000u);
  EXPECT_EQ(p.CurrPic, 0);
  EXPECT_EQ(p.CurrFieldOrderCnt[0], 0);
  EXPECT_EQ(p.UsedForReferenceFlags, 0u);
  for (uint8_t e : p.RefFrameList) EXPECT_EQ(e, 0xFF);
  for (int l = 0; l < 2; ++l) {
    for (uint8_t e : d.long_slices()[0].RefPicList[l]) EXPECT_EQ(e, 0xFF);
  }
  EXPECT_EQ(p.Reserved16Bits, 3);
  EXPECT_EQ(p.ContinuationFlag, 1);
  EXPECT_EQ(p.wFrameWidthInMbsMinus1, 19);
  EXPECT_NE(p.wBitFields & ns_avc::kDxvaIntraPic, 0);
  // The fixture's level 3.1 is where the standard begins to limit bi-predicted luma blocks to 8 x
  // 8.
  EXPECT_NE(p.wBitFields & ns_avc::kDxvaMinLumaBipred8x8, 0);
  EXPECT_EQ(d.long_slices()[0].BitOffsetToSliceData, 24);  // CABAC: byte aligned
  // Status report numbers count pictures from 0.
  EXPECT_EQ(p.StatusReportFeedbackNumber, 0u);
  // The same decoder object is used again, because the report number is its own count and must go
  // on across pictures.
  ASSERT_EQ(f.Run(&d, &f.pics[1], 1), 0u);
  EXPECT_EQ(d.pic_params().StatusReportFeedbackNumber, 1u);
}

TEST(DxvaPicture, PPictureNamesItsReferencesBySurface) {
  Fixture f;
  hvqCDxvaPicture d;
  f.AddUnit({0x65, 0x88, 0x80}, true, 7);
  // This run also gives pics[0] its surface tag, without which it could not serve as a reference
  // below.
  ASSERT_EQ(f.Run(&d, &f.pics[0], 1), 0u);  // IDR on surface 0, order 0
  // Units, headers and bit counts run in parallel and must be emptied together. The decoder object
  // is kept, as it goes on with the next picture.
  f.bytes.clear();
  f.headers.clear();
  f.bits.clear();
  f.AddUnit({0x41, 0x9a, 0x80}, false, 5, 17);
  f.pics[0].frame_num = 0;
  f.pics[3].hw_tag = ns_avc::DxvaSurfaceTag(7);
  f.pics[3].hw_order = 9;
  f.pics[3].long_term_frame_idx = 2;
  f.short_refs = {&f.pics[0]};
  f.long_refs = {&f.pics[3]};
  // Two active references in list 0. Only index 1 gets an explicit weight, so index 0 has to show
  // the default.
  f.headers[0].num_ref_idx_l0_active_minus1 = 1;
  f.headers[0].weights.luma_log2_weight_denom = 5;
  f.headers[0].weights.chroma_log2_weight_denom = 3;
  f.headers[0].weights.luma_weight_l0_flag[1] = 1;
  f.headers[0].weights.luma_weight_l0[1] = 40;
  f.headers[0].weights.luma_offset_l0[1] = -3;
  ASSERT_EQ(f.Run(&d, &f.pics[1], 1), 0u);
  const ns_avc::DXVA_PicParams_H264& p = d.pic_params();
  EXPECT_EQ(p.RefFrameList[0], 0);
  // The low bits hold the surface and 0x80 marks a long-term reference, so surface 7 becomes 0x87.
  EXPECT_EQ(p.RefFrameList[1], 7 + 0x80);
  EXPECT_EQ(p.RefFrameList[2], 0xFF);
  // For a long-term reference this list carries its long-term index, here 2, in place of a frame
  // number.
  EXPECT_EQ(p.FrameNumList[1], 2);
  EXPECT_EQ(p.FieldOrderCntList[1][0], 9);
  EXPECT_EQ(p.FieldOrderCntList[1][1], 9);
  // Two bits per reference, one for each field: two frames give 0xF.
  EXPECT_EQ(p.UsedForReferenceFlags, 0xFu);
  EXPECT_EQ(p.CurrFieldOrderCnt[0], 1);
  EXPECT_EQ(p.frame_num, 1);
  EXPECT_EQ(d.used_surfaces(), (1u << 0) | (1u << 7));
  EXPECT_EQ(d.surface(), 1);  // lowest surface no reference holds
  EXPECT_EQ(f.pics[1].hw_tag, ns_avc::DxvaSurfaceTag(1));

  const ns_avc::DXVA_Slice_H264_Long& l = d.long_slices()[0];
  EXPECT_EQ(l.BitOffsetToSliceData, 17);  // CAVLC: not aligned
  // The default weight is 1 shifted by the denominator: 32 for luma (5) and 8 for chroma (3).
  // Index 1 has its explicit 40 and -3, and index 2 lies past the active count and stays zero.
  EXPECT_EQ(l.Weights[0][0][0][0], 32);
  EXPECT_EQ(l.Weights[0][0][1][0], 8);
  EXPECT_EQ(l.Weights[0][1][0][0], 40);
  EXPECT_EQ(l.Weights[0][1][0][1], -3);
  EXPECT_EQ(l.Weights[0][2][0][0], 0);

  // The order is the reverse of the one in RefFrameList. Slice entries are positions in that list
  // and not surface numbers, so pics[3] on surface 7 is written as 1 and pics[0] as 0. The
  // reference l sees the result because Slice writes into the same array.
  const hvqCYuvPicture* list0[2] = {&f.pics[3], &f.pics[0]};
  ASSERT_EQ(hvq::KindOf(d.Slice(0, f.headers[0], list0, 2, 1)), 0u);
  EXPECT_EQ(l.RefPicList[0][0], 1);
  EXPECT_EQ(l.RefPicList[0][1], 0);
  EXPECT_EQ(l.RefPicList[0][2], 0xFF);
  EXPECT_EQ(l.RefPicList[1][0], 0xFF);

  // A reference decoded before the device took over carries no tag.
  const hvqCYuvPicture* untagged[1] = {&f.pics[9]};
  EXPECT_EQ(hvq::KindOf(d.Slice(0, f.headers[0], untagged, 1, 1)), kKindNoSurface);
  // A tagged picture the parameters do not name.
  f.pics[10].hw_tag = ns_avc::DxvaSurfaceTag(12);
  const hvqCYuvPicture* unnamed[1] = {&f.pics[10]};
  EXPECT_EQ(hvq::KindOf(d.Slice(0, f.headers[0], unnamed, 1, 2)), kKindNoSurface);
}

TEST(DxvaPicture, ReferenceRefusals) {
  Fixture f;
  hvqCDxvaPicture d;
  f.AddUnit({0x41, 0x9a, 0x80}, false, 5);
  // A long-term reference without a surface.
  f.long_refs = {&f.pics[4]};
  EXPECT_EQ(f.Run(&d, &f.pics[1], 2), kKindDevice);
  // More than 16 references cannot be named.
  f.long_refs.clear();
  for (int i = 0; i < 17; ++i) {
    // Pictures 2 to 18 take surfaces 0 to 16, which leaves pics[1] free to be the current picture.
    f.pics[2 + i].hw_tag = ns_avc::DxvaSurfaceTag(i);
    f.short_refs.push_back(&f.pics[2 + i]);
  }
  EXPECT_EQ(f.Run(&d, &f.pics[1], 2), kKindDevice);
  // Sixteen are fine; the picture takes surface 16.
  f.short_refs.pop_back();
  ASSERT_EQ(f.Run(&d, &f.pics[1], 2), 0u);
  // pics[18] still carries the tag of surface 16 but is no longer a reference, so its surface can
  // be taken: references alone block a surface.
  EXPECT_EQ(d.surface(), 16);
  // More than 20 pictures in the pool at an IDR picture.
  Fixture g;
  g.AddUnit({0x65, 0x88, 0x80}, true, 7);
  // Input also fills g.units, which the PrepareAccessUnit call below reads. The pool array really
  // has 24 entries, so the count alone is what gets refused.
  hvqDxvaPictureInput in = g.Input(&g.pics[0]);
  in.pool_count = 21;
  ASSERT_EQ(hvq::KindOf(d.PrepareAccessUnit(g.units.data(), 1, 320, 240)), 0u);
  EXPECT_EQ(hvq::KindOf(d.StartPicture(in, 2)), kKindDevice);
}

TEST(DxvaPicture, MatricesFlatOrInScanOrder) {
  Fixture f;
  f.AddUnit({0x65, 0x88, 0x80}, true, 7);
  hvqCDxvaPicture d;
  ASSERT_EQ(f.Run(&d, &f.pics[0], 2), 0u);
  const uint8_t* q = reinterpret_cast<const uint8_t*>(&d.qmatrix());
  // Six 4 x 4 lists and two 8 x 8 lists: 6 x 16 + 2 x 64 = 224 bytes. Flat scaling is 16 in each
  // entry.
  for (int i = 0; i < 224; ++i) ASSERT_EQ(q[i], 16) << i;
  // The matrices sit directly behind the 1040 bytes of picture parameters in the same block.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(d.params_block()) + 1040, q);

  f.pps.pic_scaling_matrix_present_flag = 1;
  f.pps.scaling = ns_avc::NewScalingLists();
  for (int i = 0; i < 6; ++i) {
    // Each value encodes its list and raster position, so a checked entry shows where it came
    // from. In list 2, raster position 4 holds 2 x 16 + 4 = 36 and appears third in scan order.
    for (int k = 0; k < 16; ++k) f.pps.scaling->list4x4[i][k] = static_cast<uint8_t>(i * 16 + k);
    for (int k = 0; k < 64; ++k) f.pps.scaling->list8x8[i][k] = static_cast<uint8_t>(100 + k + i);
  }
  ASSERT_EQ(f.Run(&d, &f.pics[0], 2), 0u);
  // Raster 4 x 4 row by row; the scan begins (0,0) (1,0) (0,1) (0,2).
  EXPECT_EQ(d.qmatrix().bScalingLists4x4[2][0], 32);
  EXPECT_EQ(d.qmatrix().bScalingLists4x4[2][1], 33);
  EXPECT_EQ(d.qmatrix().bScalingLists4x4[2][2], 36);
  EXPECT_EQ(d.qmatrix().bScalingLists4x4[2][3], 40);
  EXPECT_EQ(d.qmatrix().bScalingLists8x8[1][0], 101);
  // The third scan position of an 8 x 8 block is the first sample of the second row, raster index
  // 8.
  EXPECT_EQ(d.qmatrix().bScalingLists8x8[1][2], 101 + 8);
}

// A decoder that records the calls and answers as scripted.
class RecordingTarget : public ns_avc::hvqIDxvaTarget {
 public:
  explicit RecordingTarget(bool d3d9) : d3d9_(d3d9) {}
  bool is_d3d9() const override { return d3d9_; }
  int32_t BeginFrame(int surface) override {
    calls += "B" + std::to_string(surface) + " ";
    // Counted for pending attempts too. The counter is atomic because the retry test polls it from
    // another thread while the submission runs.
    ++begins;
    if (pending > 0) {
      --pending;
      return ns_avc::kDxvaEPending;
    }
    return begin_hr;
  }
  int32_t GetBuffer(uint32_t type, void** data, uint32_t* size) override {
    calls += "G" + std::to_string(type) + " ";
    // The call is recorded before it fails, so a failing buffer shows a G without an R in the log.
    if (type == fail_get) return static_cast<int32_t>(0x80004005u);
    // The 0xEE fill makes bytes the submission did not write stand out. Eight bytes are too few
    // for the slice entries and trigger the size refusal.
    mem[type].assign(type == small_type ? 8 : 100000, 0xEE);
    *data = mem[type].data();
    *size = static_cast<uint32_t>(mem[type].size());
    return 0;
  }
  int32_t ReleaseBuffer(uint32_t type) override {
    calls += "R" + std::to_string(type) + " ";
    return 0;
  }
  int32_t Execute(const void* descs, int count) override {
    calls += "X ";
    count_ = count;
    // The descriptor layout differs between the two interfaces, so the untyped array has to be
    // read with the type that matches the target.
    if (d3d9_) {
      for (int i = 0; i < count; ++i) sizes.push_back(static_cast<const ns_avc::DXVA2_DecodeBufferDesc*>(descs)[i].DataSize);
    } else {
      for (int i = 0; i < count; ++i) {
        sizes.push_back(static_cast<const ns_avc::D3D11_VIDEO_DECODER_BUFFER_DESC*>(descs)[i].DataSize);
      }
    }
    return execute_hr;
  }
  int32_t EndFrame() override {
    calls += "E ";
    return 0;
  }
  int32_t ExecuteStatus() override {
    calls += "S ";
    return 0;
  }

  bool d3d9_;
  std::string calls;
  int pending = 0;
  std::atomic<int> begins{0};
  int32_t begin_hr = 0;
  int32_t execute_hr = 0;
  // 99 matches no buffer type, so by default nothing fails and nothing is small.
  uint32_t fail_get = 99;
  uint32_t small_type = 99;
  int count_ = 0;
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> mem[8];
};

struct Submitted {
  hvq::Result result;
  int32_t hr;
};

// Builds and submits one IDR picture. The copied buffers are compared in here because the decoder
// object ends with this function, and only after a success, since a failed run may not have filled
// them.
Submitted SubmitOne(RecordingTarget* t, int raw) {
  Fixture f;
  f.AddUnit({0x65, 0x88, 0x84, 0x21, 0x43, 0x10, 0x80}, true, 7);
  hvqCDxvaPicture d;
  EXPECT_EQ(f.Run(&d, &f.pics[0], raw), 0u);
  int32_t hr = 0;
  const hvq::Result r = d.Submit(t, raw, 300, &hr);
  if (hvq::Succeeded(r)) {
    EXPECT_EQ(std::memcmp(t->mem[0].data(), d.params_block(), 1040), 0);
    EXPECT_EQ(std::memcmp(t->mem[4].data(), &d.qmatrix(), 224), 0);
    EXPECT_EQ(std::memcmp(t->mem[6].data(), d.bitstream(), 128), 0);
  }
  return {r, hr};
}

TEST(DxvaSubmit, BuffersInOrderWithTheirSizes) {
  for (bool d3d9 : {true, false}) {
    for (int raw : {1, 2}) {
      RecordingTarget t(d3d9);
      ASSERT_EQ(hvq::KindOf(SubmitOne(&t, raw).result), 0u);
      // Types 0, 4, 6 and 5 are picture parameters, matrices, byte stream and slice entries. Each
      // buffer is released before the next is fetched, and only the Direct3D 9 target is asked for
      // its status after the frame ends.
      EXPECT_EQ(t.calls, std::string("B0 G0 R0 G4 R4 G6 R6 G5 R5 X E ") + (d3d9 ? "S " : ""));
      // Without padding the single slice entry is 10 bytes in the short form and 864 in the long
      // one.
      EXPECT_EQ(t.sizes, (std::vector<uint32_t>{1040, 224, 128, raw == 2 ? 10u : 864u}));
    }
  }
}

TEST(DxvaSubmit, FailuresEndTheFrame) {
  {
    RecordingTarget t(false);
    // A buffer that could not be fetched isn't released, nothing is executed, the frame is still
    // ended, and the device's own error code reaches the caller.
    t.fail_get = 6;
    const Submitted s = SubmitOne(&t, 2);
    EXPECT_EQ(hvq::KindOf(s.result), 0xFFEFu);
    EXPECT_EQ(s.hr, static_cast<int32_t>(0x80004005u));
    EXPECT_EQ(t.calls, "B0 G0 R0 G4 R4 G6 E ");
  }
  {
    RecordingTarget t(true);
    // The long entry does not fit in 8 bytes. The buffer was fetched, so it is released before the
    // frame ends without an execute call.
    t.small_type = 5;
    EXPECT_EQ(hvq::KindOf(SubmitOne(&t, 1).result), 0xFFEDu);
    EXPECT_EQ(t.calls, "B0 G0 R0 G4 R4 G6 R6 G5 R5 E ");
  }
  {
    RecordingTarget t(true);
    // After a failed execute the frame is ended, but the status query of the Direct3D 9 path is
    // left out.
    t.execute_hr = static_cast<int32_t>(0x8876086Cu);
    const Submitted s = SubmitOne(&t, 1);
    EXPECT_EQ(hvq::KindOf(s.result), 0xFFCDu);
    EXPECT_EQ(s.hr, static_cast<int32_t>(0x8876086Cu));
    EXPECT_EQ(t.calls, "B0 G0 R0 G4 R4 G6 R6 G5 R5 X E ");
  }
  {
    RecordingTarget t(false);
    t.begin_hr = static_cast<int32_t>(0x80004005u);
    EXPECT_EQ(hvq::KindOf(SubmitOne(&t, 1).result), 0xFFCDu);
    EXPECT_EQ(t.calls, "B0 ");  // no frame was begun, none is ended
  }
}

// E_PENDING: 10 ms on the platform clock between attempts, five attempts in all.
TEST(DxvaSubmit, PendingBeginRetriesOnTheClock) {
  // Four pending answers let the fifth attempt succeed; five use up the attempts.
  for (int pending : {4, 5}) {
    // The fake clock has to exist before the worker starts, so that the worker's sleeps wait on it
    // and not on real time.
    plat::clock::fake_clock clock;
    const uint64_t start = plat::clock::monotonic_us();
    RecordingTarget t(false);
    t.pending = pending;
    Submitted s{};
    std::thread worker([&] { s = SubmitOne(&t, 2); });
    // Each sleep follows an attempt: once attempt i + 1 was made, the only waiter is its sleep.
    for (int i = 0; i < 4; ++i) {
      while (t.begins.load() < i + 1) std::this_thread::yield();
      // Advancing before the worker sleeps would not wake it, so the loop waits until the sleep is
      // registered.
      clock.wait_for_waiters(1);
      clock.advance_ms(10);
    }
    worker.join();
    // Four sleeps of 10 ms. No sleep follows the fifth attempt, whichever way it ends.
    EXPECT_EQ(plat::clock::monotonic_us() - start, 40000u);
    if (pending == 4) {
      EXPECT_EQ(hvq::KindOf(s.result), 0u);
      // Each recorded attempt is three characters, so 15 characters cover all five.
      EXPECT_EQ(t.calls.substr(0, 15), "B0 B0 B0 B0 B0 ");
    } else {
      EXPECT_EQ(hvq::KindOf(s.result), 0xFFCDu);
      EXPECT_EQ(s.hr, ns_avc::kDxvaEPending);
      EXPECT_EQ(t.calls, "B0 B0 B0 B0 B0 ");
    }
  }
}

}  // namespace
}  // namespace dxva_picture_test_cases
