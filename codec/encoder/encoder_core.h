// The software encoder core of one spatial layer.
//
// So far this holds what the core writes besides the slices: the own SEI, the SPS and the PPS
// family of every I picture, the choice of a PPS per frame, the slice-header template and the
// slice layout (rows of macroblocks that move down by one row on every other frame_num). The
// frame loop, the tools and the slice jobs build on it.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/api/result.h"
#include "codec/avc/nal.h"
#include "codec/avc/sei.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/enc_reflist.h"
#include "codec/encoder/header_writers.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/pair_list.h"

namespace ns_avc {

// Kinds the core returns besides the common ones (no PPS writer with the selected id is
// hvq::kNotAvailable, 0xfff5).
enum hvqEncCoreKind : uint32_t {
  kEncCoreProfile = 78,  // 0xffb2: unsupported profile
};

// What every slice receives of the frame's layout: the number of slices made, two zero words
// and the slice_type.
struct hvqEncSliceSummary {
  int32_t count = 0;
  int32_t zero_a = 0;
  int32_t zero_b = 0;
  int32_t slice_type = 0;
};

class hvqCEncoderCore {
 public:
  static constexpr int kPpsWriters = 10;
  static constexpr int kMaxSlices = 8;

  hvqCEncoderCore(int screen_content, uint32_t cpu_flags);
  virtual ~hvqCEncoderCore();
  hvqCEncoderCore(const hvqCEncoderCore&) = delete;
  hvqCEncoderCore& operator=(const hvqCEncoderCore&) = delete;

  // Before every frame: the layer's configuration (kept, not owned) and its deblocking values.
  virtual hvq::Result SetLayerConfig(const hvqEncLayerConfig* config);
  // The header writers (the NAL header template, SPS, ten PPS, slice header, own SEI).
  virtual hvq::Result CreateTools();
  virtual void DestroyTools();

  // The PPS of family position index (writer index mod 10) as a NAL unit of the given kind.
  virtual hvq::Result WritePps(hvqCEncBitstream* bs, hvqCNalHdrWriter* header, int index,
                               int kind);
  // Every PPS of the layer's family, in order; stops at the first failure.
  virtual hvq::Result WritePpsFamily(hvqCEncBitstream* bs, hvqCNalHdrWriter* header);
  // The PPS kind this frame uses.
  virtual hvq::Result SelectPps(int* out_kind);
  // nal_ref_idc of the frame's slices: 3 for IDR pictures; with a transcoding hint, 0 when the
  // hint's decoded source picture is valid, else 2 for a reference source picture and 1 for
  // another; 0 for a skip picture without `md_quality`; then by temporal layer: 3 for the base,
  // 2 between, 0 for the top layer.
  virtual int ComputeNalRefIdc(int temporal_layers, int temporal_id);

  // frame_num and the picture-order counter start again at an IDR picture.
  void ResetIdrCounters() {
    frame_num_ = 0;
    poc_ = 0;
  }
  // After a coded frame: the picture-order counter steps on every picture, frame_num after
  // reference pictures (both modulo 65536); after an IDR picture idr_pic_id steps on, never to
  // 0 or 1.
  void AdvanceFrameCounters(int is_reference, int idr) {
    poc_ = static_cast<uint16_t>(poc_ + 1);
    if (is_reference) frame_num_ = static_cast<uint16_t>(frame_num_ + 1);
    if (idr) {
      idr_pic_id_ = static_cast<uint16_t>(idr_pic_id_ + 1);
      if (idr_pic_id_ < 2) idr_pic_id_ = 2;
    }
  }
  // Option 0x800002: the next IDR picture's idr_pic_id.
  void SetIdrPicId(int value) { idr_pic_id_ = static_cast<uint16_t>(value); }
  void SetHint(const hvqEncRefHint* hint) { hint_ = hint; }
  int frame_num() const { return frame_num_; }
  int poc() const { return poc_; }
  int idr_pic_id() const { return idr_pic_id_; }

  hvq::Result WriteAssistInfoSei(hvqCEncBitstream* bs);
  hvq::Result WriteSps(hvqCEncBitstream* bs);
  // The first PPS writer carrying the id of the selected kind becomes the frame's PPS.
  hvq::Result FindPps(int kind);
  // The frame's slice-header template and slice layout.
  hvq::Result SetupSliceHeader(int nal_ref_idc, int nal_unit_type);

  // The family the layer writes: kinds in writing order; the unsupported-profile kind for a
  // profile other than 66, 77 and 100.
  hvq::Result PpsFamily(int* kinds, int* count) const;

  // Per-frame values the frame loop sets before SetupSliceHeader.
  void SetFrameType(int frame_type) { frame_type_ = static_cast<uint8_t>(frame_type); }
  void SetFrameValues(int frame_type, int frame_num, int poc, int idr_pic_id, int active_refs) {
    frame_type_ = static_cast<uint8_t>(frame_type);
    frame_num_ = static_cast<uint16_t>(frame_num);
    poc_ = static_cast<uint16_t>(poc);
    idr_pic_id_ = static_cast<uint16_t>(idr_pic_id);
    active_refs_ = active_refs;
  }
  void SetSliceCount(int count) { slice_count_ = count; }
  hvqRefPicListModification& modification() { return modification_; }
  hvqDecRefPicMarking& marking() { return marking_; }
  hvqPredWeightTable& weights() { return weights_; }

  const hvqCSpsWriter* sps() const { return sps_.get(); }
  const hvqCPpsWriter* pps(int i) const { return pps_[i].get(); }
  const hvqCPpsWriter* selected_pps() const { return selected_pps_; }
  const hvqCSliceHdrWriter* slice_header() const { return slice_header_.get(); }
  const hvqCNalHdrWriter* nal_header() const { return nal_header_.get(); }
  const ns_util::hvqCPairList& partition() const { return partition_; }
  const hvqEncSliceSummary& slice_summary() const { return summary_; }
  int pps_kind() const { return pps_kind_; }

 protected:
  // The fields of a PPS of that kind.
  virtual void FillPps(hvqCPpsWriter* pps, int kind) const;
  void FillSps();

  int32_t screen_content_;
  uint32_t cpu_flags_;
  const hvqEncLayerConfig* config_ = nullptr;
  const hvqEncRefHint* hint_ = nullptr;
  std::unique_ptr<hvqCNalHdrWriter> nal_header_;
  std::unique_ptr<hvqCSpsWriter> sps_;
  std::unique_ptr<hvqCPpsWriter> pps_[kPpsWriters];
  std::unique_ptr<hvqCSliceHdrWriter> slice_header_;
  std::unique_ptr<hvqCVideoAssistInfoSEIWriter> sei_;
  ns_util::hvqCPairList partition_;
  hvqEncSliceSummary summary_;

  // The frame.
  uint8_t frame_type_ = 2;
  uint8_t nal_ref_idc_ = 3;
  uint8_t slice_type_ = 2;
  int32_t pps_kind_ = 0;
  const hvqCPpsWriter* selected_pps_ = nullptr;
  uint16_t frame_num_ = 0;
  uint16_t poc_ = 0;
  uint16_t idr_pic_id_ = 2;
  int32_t active_refs_ = 1;
  int32_t slice_count_ = 1;
  int32_t disable_deblocking_filter_idc_ = 0;
  int32_t slice_alpha_c0_offset_div2_ = 0;
  int32_t slice_beta_offset_div2_ = 0;
  hvqRefPicListModification modification_;
  hvqDecRefPicMarking marking_;
  hvqPredWeightTable weights_;
};

}  // namespace ns_avc
