// The software encoder core of one spatial layer.
//
// The core turns one source picture into the NAL units of one access unit: per frame it takes
// the picture's stamps, starts the reference and source lists' frame, writes the own SEI, the
// SPS and the PPS family on I pictures, cuts the picture into slices (rows of macroblocks that
// move down by one row on every other frame_num), codes every slice as a job on its worker
// pool, each into its own part of the slice buffer, then deblocks the whole picture, pads and
// marks it. Counters (frame_num, the picture-order counter, idr_pic_id) only advance once a
// frame has succeeded, so a failed frame can be dropped and the next one coded as if it never
// came.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codec/api/result.h"
#include "codec/avc/deblock.h"
#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/avc/sei.h"
#include "codec/avc/trc_vid_helper.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/distortion.h"
#include "codec/encoder/enc_reflist.h"
#include "codec/encoder/enc_srclist.h"
#include "codec/encoder/header_writers.h"
#include "codec/encoder/mb_context.h"
#include "codec/encoder/adapt_quant.h"
#include "codec/encoder/background_detect.h"
#include "codec/encoder/enc_weighted_pred.h"
#include "codec/encoder/ltr_background.h"
#include "codec/encoder/mb_data.h"
#include "codec/encoder/pic_stats.h"
#include "codec/encoder/rate_control.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/pair_list.h"
#include "codec/util/thread_pool.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {

class hvqCEncSlice;

// Kinds the core returns besides the common ones (no PPS writer with the selected id is
// hvq::kNotAvailable, 0xfff5).
enum hvqEncCoreKind : uint32_t {
  kEncCoreProfile = 78,     // 0xffb2: unsupported profile
  kEncCoreMissing = 13,     // 0xfff3: picture missing or in use
  kEncCoreCapacity = 128,   // 0xff80: the frame does not fit the caller's output
  kEncCoreContent = 91,     // 0xffa5: unknown content class in the hint record
  kEncCoreNotPresent = 256, // 0xff00: screen-content core not present
};

// Option ids of SetOption.
enum hvqEncCoreOption : uint32_t {
  kEncOptHint = 0x800001,        // record: transcoding hint (hvqTrcHintRecord), or null
  kEncOptIdrPicId = 0x800002,    // record: first 32-bit word is the next idr_pic_id
  kEncOptReconOutput = 0x800003, // record: hvqPictureRecord receiving the reconstruction, or null
  kEncOptFrameReport = 0x800004, // record (out): the 20-byte frame report
  kEncOptStaticMbs = 0x800005,   // record (out): int32 count of static macroblocks
  kEncOptSliceCount = 0x800006,  // record (out): one byte, the slice count
};

// What EncodeFrame reports: filled bitstreams (a prefix of the array) and slice NAL units; the
// capacity (bytes the caller can take for the whole frame) is read.
struct hvqEncCoreResult {
  int32_t bitstream_count = 0;
  int32_t nal_count = 0;
  int32_t capacity = 0;
};

// The 20-byte frame report of option 0x800004.
struct hvqEncFrameReport {
  uint16_t frame_id;
  uint8_t spatial_layer;
  uint8_t temporal_id;
  uint8_t key;        // IDR or long-term with reset
  uint8_t base_layer; // temporal id 0
  uint16_t frame_id_b;
  uint8_t idr;
  uint8_t average_qp;
  uint8_t reserved[6];
  uint8_t byte16;
  uint8_t tail[3];
};
static_assert(sizeof(hvqEncFrameReport) == 20);

// One slice job, filled per frame.
struct hvqEncSliceJob {
  int32_t index = 0;
  hvqCYuvPicture* source = nullptr;
  hvqCYuvPicture* recon = nullptr;
  hvqCEncBitstream* bs = nullptr;
  hvqCEncSlice* slice = nullptr;
  hvqCEncCollector* result = nullptr;
};

// The interface an encoding session sees.
class hvqIEncoderCore {
 public:
  virtual ~hvqIEncoderCore() = default;
  virtual hvq::Result Init(hvqEncLayerConfig* config) = 0;
  virtual void Uninit() = 0;
  virtual hvq::Result SetLayerConfig(hvqEncLayerConfig* config) = 0;
  virtual hvq::Result GetSourcePicture(hvqCYuvPicture** out) = 0;
  virtual hvq::Result RecycleSourcePicture(int flag) = 0;
  virtual hvq::Result DropSourcePicture(int flag) = 0;
  virtual hvq::Result GetStoredSourcePicture(hvqCYuvPicture** out, int by_index, int index) = 0;
  // bitstreams: 8 entries; each filled entry holds complete NAL units without start codes.
  virtual hvq::Result EncodeFrame(hvqCYuvPicture* picture, hvqCEncBitstream** bitstreams,
                                  hvqEncCoreResult* result) = 0;
  virtual hvq::Result SetOption(uint32_t id, void* record, int32_t* value) = 0;
  virtual hvq::Result CreateTools() = 0;
  virtual void DestroyTools() = 0;
};

// What every slice receives of the frame's layout: the number of slices made, two zero words
// and the slice_type.
struct hvqEncSliceSummary {
  int32_t count = 0;
  int32_t zero_a = 0;
  int32_t zero_b = 0;
  int32_t slice_type = 0;
};

class hvqCEncoderCore : public hvqIEncoderCore, public ns_util::hvqIThreadRoutine {
 public:
  static constexpr int kPpsWriters = 10;
  static constexpr int kMaxSlices = 8;
  static constexpr int kMaxMbs = 139264;
  static constexpr int kMaxSide = 8192;

  // The core of the flag (the screen-content core for flag 1) with its tools; null with
  // *result on failure.
  static hvqCEncoderCore* Create(int screen_content, hvq::Result* result = nullptr);

  hvqCEncoderCore(int screen_content, uint32_t cpu_flags);
  ~hvqCEncoderCore() override;
  hvqCEncoderCore(const hvqCEncoderCore&) = delete;
  hvqCEncoderCore& operator=(const hvqCEncoderCore&) = delete;

  hvq::Result Init(hvqEncLayerConfig* config) override;
  void Uninit() override;
  // Before every frame: the layer's configuration (kept, not owned) and its deblocking values.
  hvq::Result SetLayerConfig(hvqEncLayerConfig* config) override;
  hvq::Result GetSourcePicture(hvqCYuvPicture** out) override;
  hvq::Result RecycleSourcePicture(int flag) override;
  hvq::Result DropSourcePicture(int flag) override;
  hvq::Result GetStoredSourcePicture(hvqCYuvPicture** out, int by_index, int index) override;
  hvq::Result EncodeFrame(hvqCYuvPicture* picture, hvqCEncBitstream** bitstreams,
                          hvqEncCoreResult* result) override;
  hvq::Result SetOption(uint32_t id, void* record, int32_t* value) override;
  // Every tool, in order: allocator, the two pools, reference and source lists, header writers
  // (NAL header, SPS, ten PPS, slice header), deblocking, frame collector, own SEI.
  hvq::Result CreateTools() override;
  void DestroyTools() override;

  // The added operations, in order.
  virtual void ReleaseReconPicture();
  virtual hvq::Result PrepareFrame(hvqCYuvPicture* picture);
  virtual hvq::Result EncodeSlices(hvqCYuvPicture* picture, hvqCEncBitstream** bitstreams,
                                   hvqEncCoreResult* result);
  virtual hvq::Result AllocMbArrays(int mb_count);
  virtual void FreeMbArrays();
  virtual hvq::Result BindSliceAnalysis(hvqCEncSlice* slice);
  virtual hvq::Result AllocSliceBuffers(int mb_count, int slots);
  virtual void FreeSliceBuffers();
  // nal_ref_idc of the frame's slices: 3 for IDR pictures; with a transcoding hint, 0 when the
  // hint's decoded source picture is valid, else 2 for a reference source picture and 1 for
  // another; 0 for a skip picture without `md_quality`; then by temporal layer: 3 for the base,
  // 2 between, 0 for the top layer.
  virtual int ComputeNalRefIdc(int temporal_layers, int temporal_id);

  // The PPS of family position index (writer index mod 10) as a NAL unit of the given kind.
  virtual hvq::Result WritePps(hvqCEncBitstream* bs, hvqCNalHdrWriter* header, int index,
                               int kind);
  // Every PPS of the layer's family, in order; stops at the first failure.
  virtual hvq::Result WritePpsFamily(hvqCEncBitstream* bs, hvqCNalHdrWriter* header);
  // The PPS kind this frame uses.
  virtual hvq::Result SelectPps(int* out_kind);
  virtual hvq::Result AcquireReconPicture();
  virtual hvq::Result PrepareReferences(hvqCYuvPicture* picture);
  virtual hvq::Result PrepareIntraReferences();
  virtual hvq::Result PrepareInterReferences(hvqCYuvPicture* picture);

  // The slice job (argument: the job index) on a worker thread.
  hvq::Result Run(int arg) override { return EncodeSliceJob(arg >= 0 && arg < kMaxSlices ? &jobs_[arg] : nullptr); }
  hvq::Result EncodeSliceJob(hvqEncSliceJob* job);

  hvq::Result EncodePicture(hvqCYuvPicture* picture, hvqCEncBitstream** bitstreams,
                            hvqEncCoreResult* result);
  hvq::Result FinishPicture(hvqEncCoreResult* result, hvqCYuvPicture* picture);
  hvq::Result RunSliceJobs(hvqCEncBitstream** bitstreams, hvqEncCoreResult* result);
  void CollectSliceResults(hvqCEncBitstream** bitstreams, hvqEncCoreResult* result);
  hvq::Result SetupThreadsAndSlices();
  hvq::Result CreateSlices();
  int CountStaticMbs() const;
  // The deferred deblocking of the whole reconstructed picture (slice boundaries' strengths,
  // then the filter), when the frame filters at all.
  hvq::Result DeblockPicture();
  hvq::Result ApplyContentType();
  // The hint's source-picture information record (what the lists read) and the decoded source
  // picture's QP byte (what fixed-QP rate control follows); null without a hint.
  hvqEncRefHint* HintInfo() const;
  const uint8_t* HintQpSource() const;
  hvq::Result AnalyseIntraPicture(hvqCYuvPicture* picture);
  hvq::Result AnalyseInterPicture(hvqCYuvPicture* picture);
  hvq::Result AnalyseSkipPicture(hvqCYuvPicture* picture);
  hvq::Result PrepareIntraAq();
  hvq::Result PrepareInterAq();

  // Test hook: presets frame_num and the picture-order counter (wrap tests).
  void PresetCounters(int frame_num, int poc) {
    frame_num_ = static_cast<uint16_t>(frame_num);
    poc_ = static_cast<uint16_t>(poc);
  }
  int slice_count() const { return slice_count_; }
  int created_slices() const { return created_slices_; }
  int pool_threads() const;
  int slice_part_bytes(int i) const { return i >= 0 && i < kMaxSlices ? part_size_[i] : 0; }
  const hvqEncMbPlanes& mb_planes() const { return planes_; }
  hvqCEncReflist* reflist() const { return reflist_.get(); }
  hvqCEncSrclist* srclist() const { return srclist_.get(); }
  const hvqCLtrBackground* ltr_background() const { return ltr_.get(); }
  const hvqCEncWeightedPred* weighted_pred() const { return wp_.get(); }
  // The frame's luma is predicted with an explicit weight (the estimator's proposal was kept).
  int weighted_frame() const { return wp_kept_; }
  const hvqCRateCtrlBase* rate_control() const { return rc_.get(); }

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

  // Slice i's part of the slice buffer in proportion to its macroblocks (headers and, in slice
  // 0 of I pictures, the parameter sets get a fixed room on top).
  void DivideSliceBuffer();
  bool SliceBlockChanged() const;
  void StoreSliceBlock();

  int32_t screen_content_;
  uint32_t cpu_flags_;
  hvqEncLayerConfig* config_ = nullptr;
  const hvqEncRefHint* hint_ = nullptr;
  hvqTrcHintRecord* hint_record_ = nullptr;
  // The layer's own levels while a hint's content class overrides them.
  bool hint_levels_saved_ = false;
  int32_t saved_md_level_ = 0, saved_me_level_ = 0;

  // Tools.
  std::unique_ptr<ns_util::hvqCAllocator> allocator_;
  std::unique_ptr<hvqCDpbMgr> ref_pool_, src_pool_;
  std::unique_ptr<hvqCEncReflist> reflist_;
  std::unique_ptr<hvqCEncSrclist> srclist_;
  std::unique_ptr<hvqCPicStats> stats_[2];
  std::unique_ptr<hvqCAdaptQuant> aq_;
  std::unique_ptr<hvqCBackgroundDetect> bgd_;
  std::unique_ptr<hvqCLtrBackground> ltr_;
  std::unique_ptr<hvqCEncWeightedPred> wp_;
  std::unique_ptr<hvqCRateCtrlBase> rc_;
  std::unique_ptr<hvqCDeblock> deblock_;
  std::unique_ptr<hvqCEncCollector> collector_;
  ns_util::hvqCThreadMgrWrapper threads_;
  std::unique_ptr<hvqCEncSlice> slices_[kMaxSlices];
  hvqEncSliceJob jobs_[kMaxSlices];

  // Buffers sized at Init.
  int32_t mb_count_ = 0;
  int32_t initialised_ = 0;
  std::vector<uint8_t> slice_buffer_;
  std::unique_ptr<hvqCEncBitstream> bitstreams_[kMaxSlices];
  int32_t part_size_[kMaxSlices] = {};
  int32_t part_offset_[kMaxSlices] = {};
  hvqEncMbPlanes planes_;
  std::vector<uint16_t> coded_;
  std::vector<const void*> ref_pic_;
  int32_t rc_slices_ = 0;
  int32_t created_slices_ = 0;
  int32_t slice_block_[20] = {};

  // The frame.
  hvqCYuvPicture* recon_ = nullptr;
  hvqCYuvPicture* source_ = nullptr;
  hvqPictureRecord* recon_output_ = nullptr;
  uint16_t frame_id_ = 0, frame_id_b_ = 0, frame_id_c_ = 0;
  uint8_t spatial_layer_ = 0, temporal_id_ = 0, marking_kind_ = 0;
  int32_t frame_bits_ = 0, text_bits_ = 0;
  int32_t static_mbs_ = 0;
  // The picture was deblocked already (each pass of a multi-pass picture is filtered before
  // it is scored and saved).
  int32_t deblocked_ = 0;
  // The analysis of the frame: the statistics used (first or second object) and the source
  // pictures' noise levels, which background detection stores with each picture.
  const hvqCPicStats* frame_stats_ = nullptr;
  hvqAnalysisPicture AnalysisOf(const hvqCYuvPicture* p) const;
  void StoreNoise(const hvqCYuvPicture* p, uint16_t level);
  const hvqCYuvPicture* PreviousSourceOrReference() const;
  std::vector<std::pair<const void*, uint16_t>> noise_;
  // The weighted-prediction estimator's luma measure stored with each source picture.
  void StoreLuma(const hvqCYuvPicture* p, uint32_t measure);
  std::vector<std::pair<const void*, uint32_t>> luma_;
  // Weighted prediction of the frame: the proposal was kept, and the weighted reference as a
  // picture (the estimator's luma plane, the reference's chroma).
  int32_t wp_kept_ = 0;
  std::optional<hvqCYuvPicture> weighted_ref_;
  hvq::Result EstimateWeights(hvqCYuvPicture* picture, hvqAnalysisPicture* src);
  hvq::Result UpdateBackground(const hvqAnalysisPicture& src, int weighted);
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
