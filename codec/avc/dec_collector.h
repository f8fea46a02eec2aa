// The decode core's collector: per picture an info block, a reference record and one record per
// macroblock, for transcoding and stream analysis; and the parse-only picture pool that lets
// collector-mode pictures exist without pixel memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "codec/api/result.h"
#include "codec/avc/mb_info.h"

namespace ns_avc {

// The reference record: 68 bytes (flag, count, two pad bytes, 16 frame_nums).
struct hvqCollectorRefRecord {
  uint8_t reference = 0;    // nal_ref_idc above 0
  uint8_t entry_count = 0;  // num_ref_idx_l0_active of the last P slice dispatched
  uint8_t pad[2] = {};
  int32_t frame_num[16] = {};  // RefPicList0's frame_nums (low 16 bits, sign-extended)
};
static_assert(sizeof(hvqCollectorRefRecord) == 68);

// One macroblock's record (a slot of 2,048 bytes per macroblock in the per-macroblock buffer).
struct hvqCollectorRecord {
  int32_t address = 0;
  uint16_t mb_x = 0, mb_y = 0;
  int32_t slice_number = 0;
  uint8_t mb_type = 0;
  uint8_t intra_modes[16] = {};  // raster order, I_4x4 only
  uint8_t cbp_luma = 0;
  uint8_t cbp_chroma = 0;
  uint8_t qp = 0;
  uint8_t qp_chroma = 0;
  hvqMv mv[16] = {};
  int8_t ref_idx[4] = {};
  uint8_t luma_pred[512] = {};
  uint8_t chroma_pred[256] = {};
  uint8_t zero_luma[512] = {};
  uint8_t zero_chroma[256] = {};
  // Screen content: the luma plane's fields of the last text macroblock.
  uint8_t text_mode = 0;
  uint16_t text_mask = 0;
  uint8_t text_line_count = 0;
  uint8_t text_first_line = 0;
  uint8_t text_line_flags[3] = {};  // copy_lines, solid_lines, single_colour
};
constexpr int kCollectorRecordSize = 2048;
static_assert(sizeof(hvqCollectorRecord) <= kCollectorRecordSize);
// The slots start on cache lines, so a record's written fields lie in three whole lines.
constexpr int kCollectorLine = 64;

// The info block as the core fills it per picture (request 0x80000D).
struct hvqCollectorInfo {
  uint16_t frame_num = 0;
  uint8_t slice_class = 0;  // slice_type % 5 of the first slice; | 0x8 a long-term reference
  int32_t data_length = 0;  // bytes of the picture's slices
  int32_t mb_count = 0;
  hvqCollectorRefRecord* ref_record = nullptr;
  uint8_t* mb_buffer = nullptr;  // mb_count slots of kCollectorRecordSize bytes, from a cache-line boundary

  hvqCollectorRecord* record(int mb) const {
    return mb_buffer != nullptr && mb >= 0 && mb < mb_count
               ? reinterpret_cast<hvqCollectorRecord*>(mb_buffer + static_cast<size_t>(mb) * kCollectorRecordSize)
               : nullptr;
  }
};

class hvqCDecCollector {
 public:
  explicit hvqCDecCollector(uint32_t tag = 0) : tag_(tag) {}
  ~hvqCDecCollector() { FreeBuffers(); }
  hvqCDecCollector(const hvqCDecCollector&) = delete;
  hvqCDecCollector& operator=(const hvqCDecCollector&) = delete;

  // The collection switch; either way the buffers are freed (a sequence allocates them again).
  void SetCollecting(bool on) {
    FreeBuffers();
    on_ = on;
  }
  bool collecting() const { return on_; }
  // Per sequence, while collecting: the reference record and mb_count records (both zeroed).
  // Kind 0xFFEF when they cannot be had (none kept); nothing while collection is off.
  hvq::Result AllocSequence(int mb_count);
  // Buffers in place (collection on and a sequence allocated).
  bool active() const { return on_ && info_.mb_buffer != nullptr; }
  hvqCollectorInfo* info() { return &info_; }
  const hvqCollectorInfo* info() const { return &info_; }

 private:
  void FreeBuffers();
  uint32_t tag_;
  bool on_ = false;
  int capacity_ = 0;
  void* mb_block_ = nullptr;  // the allocation mb_buffer lies in
  hvqCollectorInfo info_;
};

// The parse-only picture pool: every GetBuffer succeeds with the address of a field of the
// pool as the handle; nothing is counted.
class hvqCFakePool : public hvqIBufferCallBack {
 public:
  hvq::Result GetBuffer(uintptr_t* handle, int, int) override {
    if (handle != nullptr) *handle = reinterpret_cast<uintptr_t>(&anchor_);
    return 0;
  }
  hvq::Result AddRef(uintptr_t) override { return 0; }
  hvq::Result Release(uintptr_t) override { return 0; }

 private:
  alignas(32) uint8_t anchor_[32] = {};
};

}  // namespace ns_avc
