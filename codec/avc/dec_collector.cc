#include "codec/avc/dec_collector.h"

#include <cstring>

#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0xE800

namespace ns_avc {

void hvqCDecCollector::FreeBuffers() {
  ns_util::AlignedFree(info_.ref_record);
  ns_util::AlignedFree(mb_block_);
  mb_block_ = nullptr;
  info_.ref_record = nullptr;
  info_.mb_buffer = nullptr;
  capacity_ = 0;
}

hvq::Result hvqCDecCollector::AllocSequence(int mb_count) {
  if (!on_) return 0;
  if (mb_count <= 0) return HVQ_FAIL(hvq::kBufferAlloc);
  if (info_.mb_buffer != nullptr && capacity_ == mb_count) {
    std::memset(info_.mb_buffer, 0, static_cast<size_t>(mb_count) * kCollectorRecordSize);
    *info_.ref_record = hvqCollectorRefRecord{};
    info_.mb_count = mb_count;
    return 0;
  }
  FreeBuffers();
  info_.ref_record = static_cast<hvqCollectorRefRecord*>(ns_util::AlignedCalloc(sizeof(hvqCollectorRefRecord), tag_, 0));
  // The allocation is aligned to 32 bytes; the slots start at its first cache-line boundary.
  // Each record is 2 KiB from the last, so with small pages every other one would lie on a
  // page of its own; a buffer of 2 MiB or more comes in large pages (see AlignedMalloc).
  const size_t bytes = static_cast<size_t>(mb_count) * kCollectorRecordSize;
  mb_block_ = ns_util::AlignedMalloc(static_cast<int64_t>(bytes + kCollectorLine), tag_, 0);
  if (mb_block_ != nullptr) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(mb_block_);
    info_.mb_buffer = static_cast<uint8_t*>(mb_block_) + ((kCollectorLine - at % kCollectorLine) % kCollectorLine);
    std::memset(info_.mb_buffer, 0, bytes);
  }
  if (info_.ref_record == nullptr || info_.mb_buffer == nullptr) {
    FreeBuffers();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  capacity_ = mb_count;
  info_.mb_count = mb_count;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
