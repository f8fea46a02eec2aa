// The encoder core of the screen-content usage modes.
//
// It keeps the per-frame flow of the camera core but uses the screen-content slices, reference
// and source lists, its own nal_ref_idc rule (references unless the lists ask otherwise,
// whatever the temporal layer), its own PPS family (CAVLC or CABAC, with or without the
// encoder's scaling lists), three per-macroblock screen maps from the content detector handed to
// every slice, and for the first IDR picture after creation up to three passes: the rate
// control may search a higher QP, and a pass is kept only while its reconstruction keeps the
// texture of pass 0's (small text stays readable).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codec/encoder/enc_evaluation.h"
#include "codec/encoder/encoder_core.h"
#include "codec/encoder/sc_enc_slice.h"

namespace ns_avc {

// What the layer's md_hint points at: the content detector's three per-macroblock maps (the text
// class, 255 where no result; the detected level; the detected colour count) and their grid.
struct hvqEncMdHintMaps {
  uint8_t* map[3];
  int32_t mb_columns;
  int32_t mb_rows;
};

class hvqCScEncoderCore : public hvqCEncoderCore {
 public:
  static constexpr int kMaxPasses = 3;
  // Kinds of the pass snapshots.
  static constexpr uint32_t kMagSnapshotFormat = 69;  // 0xffbb: not an I420 picture
  static constexpr uint32_t kMagSnapshotSize = 67;    // 0xffbd: smaller than the reconstruction

  explicit hvqCScEncoderCore(uint32_t cpu_flags);
  ~hvqCScEncoderCore() override;

  hvq::Result SetOption(uint32_t id, void* record, int32_t* value) override;
  hvq::Result CreateTools() override;
  void DestroyTools() override;
  hvq::Result PrepareFrame(hvqCYuvPicture* picture) override;
  hvq::Result EncodeSlices(hvqCYuvPicture* picture, hvqCEncBitstream** bitstreams,
                           hvqEncCoreResult* result) override;
  hvq::Result AllocMbArrays(int mb_count) override;
  void FreeMbArrays() override;
  hvq::Result BindSliceAnalysis(hvqCEncSlice* slice) override;
  hvq::Result AllocSliceBuffers(int mb_count, int slots) override;
  void FreeSliceBuffers() override;
  // IDR 3; a skip picture without md_quality 0; otherwise the lists' reset request: above 0 3,
  // 0 2, below 0 0.
  int ComputeNalRefIdc(int temporal_layers, int temporal_id) override;
  hvq::Result WritePps(hvqCEncBitstream* bs, hvqCNalHdrWriter* header, int index, int kind) override;
  hvq::Result WritePpsFamily(hvqCEncBitstream* bs, hvqCNalHdrWriter* header) override;
  hvq::Result SelectPps(int* out_kind) override;
  hvq::Result AcquireReconPicture() override;
  hvq::Result PrepareReferences(hvqCYuvPicture* picture) override;
  hvq::Result PrepareIntraReferences() override;
  hvq::Result PrepareInterReferences(hvqCYuvPicture* picture) override;

  // The screen-content family: kinds in writing order (kind 0xffb2 for an unsupported profile).
  hvq::Result ScPpsFamily(int* kinds, int* count) const;

  // What the last IDR picture's passes did: passes run, the pass kept, the last score.
  int passes_run() const { return passes_run_; }
  int kept_pass() const { return kept_pass_; }
  double last_score() const { return last_score_; }
  int first_idr() const { return first_idr_; }
  hvqCEncEvaluation* evaluation() const { return evaluation_.get(); }
  const uint8_t* screen_map(int i) const { return i >= 0 && i < 3 ? screen_[i].data() : nullptr; }

 protected:
  void FillPps(hvqCPpsWriter* pps, int kind) const override;

 private:
  void RefreshScreenMaps();
  hvq::Result SavePass(int k, const uint32_t* start_bits, const uint32_t* start_count, hvqEncCoreResult* result);
  hvq::Result RestorePass(int k, const uint32_t* start_bits, const uint32_t* start_count, hvqEncCoreResult* result);
  hvq::Result RunPass(hvqCEncBitstream** bitstreams, hvqEncCoreResult* result);

  std::unique_ptr<hvqCEncEvaluation> evaluation_;
  std::vector<uint8_t> save_area_;     // the slices' bitstream parts of the saved pass
  std::vector<uint8_t> mb_save_;       // one byte per macroblock of the saved pass
  int32_t first_idr_ = 1;
  std::vector<uint8_t> screen_[3];
  int32_t grid_w_ = 0, grid_h_ = 0;
  hvqEncScreenMaps maps_;
  hvqEncScreenAnalysis screen_record_{};

  // The saved pass.
  struct SavedSlice {
    uint32_t end_bits = 0;
    std::vector<uint32_t> positions;
    size_t offset = 0;
  };
  SavedSlice saved_[kMaxSlices];
  std::vector<uint8_t> saved_planes_;
  int32_t saved_frame_bits_ = 0, saved_text_bits_ = 0;
  hvqEncCoreResult saved_result_{};
  uint32_t saved_words_[hvqCEncCollector::kWords] = {};
  std::vector<uint8_t> saved_mb_types_;
  std::optional<hvqCYuvPicture> snapshots_[kMaxPasses];
  int32_t passes_run_ = 0, kept_pass_ = 0;
  double last_score_ = 1.0;
};

}  // namespace ns_avc
