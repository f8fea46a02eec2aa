#include "codec/avc/dec_collector.h"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0xE800

namespace ns_avc {

namespace {
// Each macroblock's record is 2 KiB from the last, so with small pages every other one lies on
// a page of its own, and a 1080p picture's 8160 records take more pages than the translation
// caches hold: each record's stores would wait for a page walk. Large pages (2 MiB) cover a
// picture's records with eight entries.
constexpr size_t kLargePage = size_t{2} << 20;

// Asks for large pages over the whole pages of [p, p + bytes), before they are first touched;
// a system without them keeps small pages.
void AdviseLargePages(uint8_t* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const size_t whole = bytes / 4096 * 4096;
  if (whole > 0) madvise(p, whole, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}
}  // namespace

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
  // The allocation is aligned to 32 bytes; the slots start at its first cache-line boundary, or
  // for a buffer of large pages at its first large-page boundary.
  const size_t bytes = static_cast<size_t>(mb_count) * kCollectorRecordSize;
  const size_t align = bytes >= kLargePage ? kLargePage : kCollectorLine;
  mb_block_ = ns_util::AlignedMalloc(static_cast<int64_t>(bytes + align), tag_, 0);
  if (mb_block_ != nullptr) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(mb_block_);
    info_.mb_buffer = static_cast<uint8_t*>(mb_block_) + ((align - at % align) % align);
    if (align == kLargePage) AdviseLargePages(info_.mb_buffer, bytes);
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
