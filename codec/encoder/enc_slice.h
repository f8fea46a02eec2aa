// The slice encoders of the encoder core.
//
// ns_avc::hvqCEncSlice turns one slice job (a range of macroblocks of the picture) into slice NAL
// units: it copies the core's slice-header template, asks the rate control for the QPs and
// drives its macroblock loop, ns_avc::hvqCEncSliceData, over the range in raster order. Under a
// byte limit (slice mode 2) one range becomes several slice NAL units: a macroblock that would
// take the unit past the limit is taken back (bitstream and entropy coder return to the restore
// point after the macroblock before it) and starts the next unit, with a new slice header and
// fresh CABAC contexts. A unit always keeps its first macroblock, whatever its size, so the loop
// always makes progress.
//
// Each macroblock's deblocking strengths are computed as it completes (the core filters the
// whole picture after all slices), and its type, first reference index and first vector go to
// the reconstructed picture's macroblock record, which later pictures read of their reference.
// The counters' MB-type histogram stays empty (counting is disabled in the encoder). The
// screen-content variants are in sc_enc_slice.h.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/api/result.h"
#include "codec/avc/deblock.h"
#include "codec/avc/picture.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/distortion.h"
#include "codec/encoder/encoder_core.h"
#include "codec/encoder/header_writers.h"
#include "codec/encoder/mb_context.h"
#include "codec/encoder/mb_data.h"
#include "codec/encoder/mb_encoder.h"
#include "codec/encoder/mode_decision.h"
#include "codec/encoder/rate_control.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/pair_list.h"

namespace ns_avc {

enum hvqEncSliceKind : uint32_t {
  kEncSliceNoPps = 129,     // 0xff7f: no PPS linked to the slice header
  kEncSliceMode = 94,       // 0xffa2: unknown slice mode
  kEncSliceNotPresent = 256,  // 0xff00: not present
};

// What the analysis chain gives the slices for a frame, one entry per macroblock (null: none).
struct hvqEncSliceAnalysis {
  const int32_t* background_flags = nullptr;  // long-term background: macroblocks it captures
  const int8_t* background_offsets = nullptr; // and their QP offsets
  const uint8_t* static_map = nullptr;        // background detection
  const int8_t* aq_offsets = nullptr;         // adaptive quantisation
  int32_t qp_max = 51;                        // the MB QP upper bound
  const void* stats = nullptr;                // picture statistics (8 bytes per macroblock)
};

class hvqCEncSliceData {
 public:
  static constexpr int kMaxRefs = 16;

  // The loop and its macroblock encoder; null with *result on failure.
  static hvqCEncSliceData* Create(int screen_content, void* alloc_context, hvqCDeblock* deblock,
                                  uint32_t cpu_flags, hvq::Result* result);
  virtual ~hvqCEncSliceData();
  hvqCEncSliceData(const hvqCEncSliceData&) = delete;
  hvqCEncSliceData& operator=(const hvqCEncSliceData&) = delete;

  // The four analysis inputs; the plain loop keeps none of them yet.
  virtual void SetBackgroundAnalysis(const void* /*input*/) {}
  virtual void SetQuantAnalysis(const void* /*input*/) {}
  virtual void SetStatsAnalysis(const void* /*input*/) {}
  virtual void SetSourceAnalysis(const void* /*input*/) {}
  virtual void SetCounters(hvqCEncCollector* counters) { counters_ = counters; }
  virtual void EnableCounters(int on) { count_enabled_ = on; }
  virtual void BindMbAnalysis() {}
  virtual void CountMb();
  virtual hvq::Result BeginSlice(int slice_type, int slice_id, hvqCEncBitstream* bs);
  virtual hvq::Result BeginMb(int argument);

  hvq::Result Init();
  // Picture size and macroblock counts; the macroblock encoder's line buffers.
  hvq::Result SetPictureSize(const hvqEncLayerConfig* config);
  // Slice mode, byte limit and QP rule of the layer.
  hvq::Result BindConfiguration(const hvqEncLayerConfig* config);
  // The PPS values the loop copies; the entropy coder follows the PPS.
  void BindPps(const hvqCPpsNal* pps);
  void SetPlanes(hvqEncMbPlanes* planes) { planes_ = planes; }
  // The core's per-macroblock strength inputs: coded 4x4 blocks and four reference identities.
  void SetStrengthInputs(uint16_t* coded, const void** ref_pic) {
    coded_ = coded;
    ref_pic_ = ref_pic;
  }
  void SetRateControl(hvqCRateCtrlBase* rc) { rc_ = rc; }
  void SetSliceIndex(int index) { slice_index_ = index; }
  // The first macroblock of the whole slice job: edges between its slice NAL units are
  // computed in the loop (this worker wrote both sides).
  void SetJobFirst(int first) { job_first_ = first; }
  void SetRange(int first, int last) {
    first_mb_ = first;
    last_mb_ = last;
  }
  hvq::Result BindList0(hvqCYuvPicture* const* list, int count);
  hvq::Result BindSourceList(hvqCYuvPicture* const* list, int count);
  void BindWeightedRef(const hvqCYuvPicture* picture, int luma_weighted) {
    weighted_ = picture;
    luma_weighted_ = luma_weighted;
  }
  // Reference 0's luma weight, offset and log2 denominator of the slice header's table.
  void SetLumaWeight(int weight, int offset, int log2_denom) {
    luma_weight_ = weight;
    luma_offset_ = offset;
    luma_log2_denom_ = log2_denom;
  }
  hvq::Result EncodeMbs(hvqCYuvPicture* recon, hvqCYuvPicture* source, int slice_type,
                        int slice_id, hvqCEncBitstream* bs);
  hvq::Result CompleteMb(hvqCEncBitstream* bs);

  // The transcoding hint's per-MB arrays on the layer's grid (null: no hint) and its consumed
  // flag; the guided mode decision reads the current MB's entries.
  void BindHints(const hvqMbRecord* blocks, const hvqMbHint* records, int consumed) {
    hint_blocks_ = blocks;
    hint_records_ = records;
    hint_consumed_ = consumed;
  }
  void SetAnalysis(const hvqEncSliceAnalysis& analysis) {
    analysis_ = analysis;
    qp_max_ = analysis.qp_max;
  }
  // The MB QP rules: the rate control's QP clipped around the slice QP.
  int PlainMbQp(int qp) const;
  int AdaptiveMbQp(int qp) const;

  int last_mb() const { return last_mb_; }
  int current_mb() const { return cur_mb_; }
  hvqCEncCollector* counters() const { return counters_; }
  int slice_qp() const { return slice_qp_; }
  hvqCMbEncoder* mb_encoder() const { return encoder_.get(); }
  hvqEncMbContext& context() { return ctx_; }

 protected:
  hvqCEncSliceData(int screen_content, void* alloc_context, hvqCDeblock* deblock, uint32_t cpu_flags);
  void MbStrength();
  void StoreMbData();
  hvq::Result EncodeOneMb(int slice_type);
  int BackgroundOffset() const;
  hvq::Result EndOfSliceFlag(int last);

  void* alloc_context_;
  hvqCDeblock* deblock_;
  uint16_t* coded_ = nullptr;
  int32_t job_first_ = 0;
  const void** ref_pic_ = nullptr;
  uint32_t cpu_flags_;
  int32_t screen_content_;
  std::unique_ptr<hvqCMbEncoder> encoder_;
  hvqCRateCtrlBase* rc_ = nullptr;
  hvqEncMbPlanes* planes_ = nullptr;
  const hvqEncLayerConfig* config_ = nullptr;
  hvqCYuvPicture* source_ = nullptr;
  hvqCYuvPicture* recon_ = nullptr;
  hvqEncMbDataRecord* mb_data_ = nullptr;  // the reconstructed picture's macroblock record
  int32_t slice_mode_ = 0;
  int32_t max_slice_bytes_ = 0;
  int32_t slice_type_ = 2, slice_id_ = 0, slice_index_ = -1;
  int32_t first_mb_ = 0, last_mb_ = 0, cur_mb_ = 0, mb_row_ = 0, mb_col_ = 0;
  int32_t width_mbs_ = 0, height_mbs_ = 0, width_ = 0, height_ = 0;
  int32_t slice_qp_ = 26, qp_max_ = 51;
  int32_t scaling_matrix_ = 0;  // the PPS carries the encoder's scaling lists
  int32_t chroma_qp_index_offset_ = 0, constrained_intra_pred_flag_ = 0;
  int32_t transform_8x8_mode_flag_ = 0, cabac_ = 0;
  hvqEncMbContext ctx_;
  int (hvqCEncSliceData::*mb_qp_rule_)(int) const = &hvqCEncSliceData::PlainMbQp;
  hvqCEncCollector* counters_ = nullptr;
  int32_t count_enabled_ = 0;
  hvqCYuvPicture* list0_[kMaxRefs] = {};
  int32_t list0_count_ = 0;
  hvqCYuvPicture* sources_[kMaxRefs] = {};
  int32_t source_count_ = 0;
  const hvqCYuvPicture* weighted_ = nullptr;
  int32_t luma_weighted_ = 0;
  int32_t luma_weight_ = 32, luma_offset_ = 0, luma_log2_denom_ = 5;
  const hvqMbRecord* hint_blocks_ = nullptr;
  const hvqMbHint* hint_records_ = nullptr;
  int32_t hint_consumed_ = 1;
  hvqEncHintBlock hint_block_;    // the current MB's entries, in the mode decision's form
  hvqEncHintRecord hint_record_;
  hvqEncRefPlanes ref_planes_[kMaxRefs];
  hvqEncFrameRecord frame_;
  hvqCEncBitstream* bs_ = nullptr;
  hvqEncSliceAnalysis analysis_;
  int32_t qp_offset_used_ = 0;  // offsets added to the macroblock's QP (given back to EndMb)
};

class hvqCEncSlice {
 public:
  static hvqCEncSlice* Create(hvqCDeblock* deblock, const hvqCSliceHdrWriter* header_template,
                              void* alloc_context, int screen_content, uint32_t cpu_flags,
                              const hvqCNalHdrWriter* nal_template, hvq::Result* result);
  virtual ~hvqCEncSlice();
  hvqCEncSlice(const hvqCEncSlice&) = delete;
  hvqCEncSlice& operator=(const hvqCEncSlice&) = delete;
  virtual void SetSourceAnalysis(const void* /*value*/) {}

  hvq::Result Init();
  void Release();
  hvq::Result SetPictureSize(const hvqEncLayerConfig* config);
  hvq::Result BindConfiguration(const hvqEncLayerConfig* config);
  hvq::Result BindPps();
  // which 1: reference list 0, 0: the reference source pictures.
  hvq::Result BindRefList(hvqCYuvPicture* const* list, int count, int which);
  hvq::Result BindWeightedRef(hvqCYuvPicture* picture, int flag);
  void SetAnalysis(const hvqEncSliceAnalysis& analysis) { data_->SetAnalysis(analysis); }
  void SetFrame(int index, const hvqEncSliceSummary& summary, unsigned first, unsigned last,
                hvqCRateCtrlBase* rc, hvqEncMbPlanes* planes);
  hvq::Result EncodeRange(hvqCYuvPicture* source, hvqCYuvPicture* recon, hvqCEncBitstream* bs);
  hvq::Result EncodeSliceNal(hvqCYuvPicture* source, hvqCYuvPicture* recon, hvqCEncBitstream* bs);
  hvq::Result WriteSliceHeader(int first_mb, hvqCEncBitstream* bs);
  hvq::Result SetupSliceData(int slice_type, hvqCEncBitstream* bs);

  hvqCEncSliceData* slice_data() const { return data_.get(); }
  const hvqCEncCollector* counters() const { return counters_.get(); }
  hvqCEncCollector* result_counters() { return counters_.get(); }
  const hvqCSliceHdrWriter& header() const { return *header_; }

 protected:
  hvqCEncSlice(hvqCDeblock* deblock, const hvqCSliceHdrWriter* header_template,
               void* alloc_context, int screen_content, uint32_t cpu_flags,
               const hvqCNalHdrWriter* nal_template);

  std::unique_ptr<hvqCEncSliceData> data_;
  void* alloc_context_;
  hvqCDeblock* deblock_;
  const hvqCNalHdrWriter* nal_template_;
  const hvqCSliceHdrWriter* template_;
  std::unique_ptr<hvqCSliceHdrWriter> header_;
  hvqCRateCtrlBase* rc_ = nullptr;
  int32_t screen_content_;
  uint32_t cpu_flags_;
  int32_t index_ = 0;
  hvqEncSliceSummary summary_;
  int32_t last_written_ = 0;
  ns_util::hvq_pair_t<unsigned> range_;
  int32_t initialised_ = 0;
  hvqCYuvPicture* list0_[16] = {};
  uint8_t list0_count_ = 0;
  hvqCYuvPicture* sources_[16] = {};
  uint8_t source_count_ = 0;
  hvqCYuvPicture* weighted_ = nullptr;
  int32_t weighted_flag_ = 0;
  std::unique_ptr<hvqCEncCollector> counters_;
};

}  // namespace ns_avc
