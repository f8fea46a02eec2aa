/*
 * Allocates the zeroed per-macroblock arrays of a picture record and frees them, with count left
 * at zero unless all the requested arrays were obtained.
 */
#include "codec/encoder/mb_data.h"

#include <cstdlib>
#include <cstring>

#define HVQ_SITE_BASE 0x9C00

namespace ns_avc {

namespace {

void* Zeroed(size_t bytes) {
  // aligned_alloc needs a size that is a multiple of the alignment, so the byte count is rounded
  // up: 33 becomes 64, 32 stays 32.
  const size_t size = (bytes + 31) & ~size_t{31};
  void* p = std::aligned_alloc(32, size);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

}  // namespace

hvq::Result hvqEncMbDataRecord::Allocate(int mb_count, int screen_content) {
  Free();
  if (mb_count <= 0) return HVQ_FAIL(hvq::kSize);
  const size_t n = static_cast<size_t>(mb_count);
  mb_type = static_cast<uint8_t*>(Zeroed(n));
  ref_idx = static_cast<uint8_t*>(Zeroed(n));
  mv = static_cast<hvqMv*>(Zeroed(4 * n));
  word = static_cast<uint32_t*>(Zeroed(4 * n));
  if (screen_content != 0) sc_word = static_cast<uint32_t*>(Zeroed(4 * n));
  if (mb_type == nullptr || ref_idx == nullptr || mv == nullptr || word == nullptr ||
      (screen_content != 0 && sc_word == nullptr)) {
    // Free also nulls the pointers, so a partial failure leaves an empty record that can be
    // allocated again.
    Free();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  count = mb_count;
  return 0;
}

void hvqEncMbDataRecord::Free() {
  std::free(mb_type);
  std::free(ref_idx);
  std::free(mv);
  std::free(word);
  std::free(sc_word);
  mb_type = ref_idx = nullptr;
  mv = nullptr;
  word = sc_word = nullptr;
  count = 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
