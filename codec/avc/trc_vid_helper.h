// Macroblock-record rescaling for transcoding: the decoder of a source stream keeps one
// hvqMbRecord per macroblock (the source side), and the encoder of the target stream maps them
// onto its own macroblock grid (the target side) as guidance: a QP per target macroblock, type
// and motion-vector hints, and which macroblocks may be skipped. The mapping scales in 1/256
// units, letterboxes, rotates by multiples of 90 degrees and honours a list of changed
// rectangles; it has exact paths for the same size and for 2x and 4x enlargement, QP-only paths
// otherwise, and a final QP adjustment.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/mb_info.h"

namespace ns_avc {

struct hvqEncLayerConfig;

// Result codes of the rescaler (whole results: fixed sites).
enum TrcResult : uint32_t {
  kTrcCreate = 0xFFDEFFEEu,
  kTrcTypeRange = 0xFF1DFFA0u,
  kTrcTypeUnsupported = 0xFF1AFFA0u,
  kTrcTargetState = 0xFF10FFEFu,
  kTrcSourceState = 0xFF07FFEFu,
  kTrcSourceInfo = 0xFFA8FFEFu,
  kTrcSourceRecords = 0xFF9FFFEFu,
  kTrcTargetRecords = 0xFF7EFFEFu,
  kTrcTargetHints = 0xFF75FFEFu,
};

struct hvqTrcSourceState {
  uint16_t mb_width = 0, mb_height = 0;
  int32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;
  uint16_t frame_id = 0;
  uint8_t picture_type = 0;  // low two bits 2: intra
  int32_t weighted = 0;
  uint8_t slice_count = 0;
  uint8_t slice_qp = 0;
  uint8_t* info = nullptr;  // 144 bytes
  uint32_t mb_count = 0;
  hvqMbRecord* records = nullptr;
  uint32_t capacity = 0;
  int32_t prev_rotation = 0, rotation = 0;
};

struct hvqTrcChangeList {
  const int32_t* rects = nullptr;  // x, y, width, height per rectangle, target samples
  int32_t count = 0;
  int32_t static_flag = 0;  // non-zero: only the listed rectangles changed
};

struct hvqMbHint {
  uint16_t word[46];
};

struct hvqTrcTargetState {
  hvqTrcSourceState* source = nullptr;
  const hvqTrcChangeList* changes = nullptr;
  uint16_t refresh_frame_id = 0;
  uint16_t mb_width = 0, mb_height = 0;
  int32_t win_x = 0, win_y = 0, win_width = 0, win_height = 0;
  int32_t off_x = 0, off_y = 0;
  int32_t scaled_width = 0, scaled_height = 0;
  uint32_t mb_count = 0;
  hvqMbRecord* records = nullptr;
  uint32_t capacity = 0;
  hvqMbHint* hints = nullptr;
  int32_t mapping = 0;  // 0 full records, 1 QP only, 2 none
  int32_t scale = 256;
  int32_t intra_source = 0;
  uint8_t refresh = 0;
  uint16_t target_flags = 0;
};

// The encoder's macroblock-information slot (the transcoding hint record the encoder core
// takes): the caller's record of the decoded source picture (its hvqTrcSourceState), the
// secondary record, the layer's size in macroblocks and picture rectangle, the rotation code,
// the frame type and frame id; the content class, consumed and not-found flags are the
// encoder core's. It carries the helper's target side, which the core rescales.
struct hvqTrcHintRecord {
  void* mb_info = nullptr;    // the caller's macroblock-information record
  void* secondary = nullptr;  // option 3's record, or null
  uint16_t mb_width = 0, mb_height = 0;
  int32_t pic_x = 0, pic_y = 0, pic_width = 0, pic_height = 0;
  uint32_t rotation = 0;
  uint8_t frame_type = 0;
  uint16_t frame_id = 0;
  uint16_t pending_frame_id = 0;  // the refresh frame id a key-frame request leaves
  int32_t content_class = 0;
  int32_t consumed = 0;
  int32_t not_found = 0;
  hvqTrcTargetState* target = nullptr;
};

class hvqCTrcVidHelper {
 public:
  // side 0 source, 1 target; null with *result kTrcCreate when it cannot be allocated.
  static hvqCTrcVidHelper* Create(hvq::Result* result, void* alloc_context, int side);
  virtual ~hvqCTrcVidHelper();
  hvqCTrcVidHelper(const hvqCTrcVidHelper&) = delete;
  hvqCTrcVidHelper& operator=(const hvqCTrcVidHelper&) = delete;

  hvq::Result SetType(int type);
  hvq::Result Reserve(uint32_t mb_count);
  static void PrepareFrame(hvqTrcTargetState* t);
  static void UpdateGeometry(hvqTrcTargetState* t);
  static void SelectMapping(hvqTrcTargetState* t);
  static void RescaleMbRecords(hvqTrcTargetState* t);

  // The target side's hint slot; null while the helper has no target state (SetType(1) on a
  // target-side helper makes one).
  hvqTrcHintRecord* CurrentSlot() {
    if (target_ == nullptr) return nullptr;
    slot_.target = target_;
    return &slot_;
  }

  int type() const { return type_; }
  hvqTrcSourceState* source() const { return source_; }
  hvqTrcTargetState* target() const { return target_; }

 private:
  hvqCTrcVidHelper(void* alloc_context, int side) : alloc_context_(alloc_context), side_(side) {}
  void FreeBuffers();

  void* alloc_context_;
  int32_t type_ = 0;
  int32_t side_ = 0;
  hvqTrcSourceState* source_ = nullptr;
  hvqTrcTargetState* target_ = nullptr;
  hvqTrcHintRecord slot_;
};

// The encoder's reading of a hint (kept beside the helper because it reads the helper's target
// side): the content class decides how far the mode decision may trust the hint's records.
// 2 when no record can be mapped (mapping 2) and the source picture is not intra: search as
// usual; 0 when the records map exactly (hint not yet consumed, no rotation, no cropping or
// window offset, same aspect, scale 64, 128 or 256): re-use them; 1 otherwise (QPs only).
// A record without target side or source picture has nothing to map: class 2.
void ClassifyTranscodeHint(hvqTrcHintRecord* hint);

// Maps the hint's source records onto the layer's macroblock grid (the target side's records and
// hints). Nothing to do without a target side or source; kTrcTargetRecords when the target's
// tables are smaller than the layer's macroblock count (nothing written).
hvq::Result RescaleTranscodeHint(hvqTrcHintRecord* hint, const hvqEncLayerConfig& layer);

}  // namespace ns_avc
