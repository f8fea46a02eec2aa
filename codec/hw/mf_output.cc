// The transform's output rewritten into the session's byte stream: access-unit delimiters and
// prefix units dropped (a prefix unit tells the temporal id), every start code four bytes, the
// own SEI in front of the first IDR slice, and the frame kind and layer boundary noted.
#include <cstring>

#include "codec/hw/mft_context.h"
#include "codec/hw/win_hw_enc_core.h"
#include "codec/util/err_help.h"

#define HVQ_SITE_BASE 0xDC00

namespace ns_avc {

hvq::Result hvqCWinHwEncoderCore::RewriteOutput(const uint8_t* src, int n, hvqEncLayerOutput* out) {
  // 1.
  prev_temporal_id = temporal_id;
  temporal_id = 0;
  frame_kind = 0;
  out->size = 0;
  uint8_t* dst = out->buffer;
  const int capacity = out->capacity;
  int written = 0;
  bool sei_done = false;
  hvq::Result r = 0;
  if (src != nullptr && n >= 5 && dst != nullptr) {
    // The unit being read: where its start code begins (4 bytes, or 3 with one zero added),
    // where its payload begins, its type and whether it is kept.
    int unit_code = -1, unit_begin = -1, unit_type = -1, code_zeros = 0;
    bool wanted = false;
    auto emit = [&](int end) -> bool {
      // Trailing zero bytes belong to no unit.
      while (end > unit_begin && src[end - 1] == 0) --end;
      if (unit_type == 5) {
        frame_kind = 2;
        if (!sei_done) {
          sei_done = true;
          int grown = written;
          r = InsertOwnSei(dst, written, capacity, &grown);
          if (hvq::Failed(r)) return false;
          written = grown;
        }
      }
      const int code = code_zeros == 2 ? 3 : 4;
      const int payload = end - unit_begin;
      if (int64_t{written} + 4 + payload > capacity) {
        r = HVQ_FAIL(kHwOutputSize);
        return false;
      }
      if (code == 3) dst[written++] = 0;
      std::memcpy(dst + written, src + unit_begin - code, static_cast<size_t>(code + payload));
      written += code + payload;
      return true;
    };
    // 2.
    int zeros = 0;
    for (int i = 0; i < n && hvq::Succeeded(r); ++i) {
      const uint8_t b = src[i];
      if (b == 1 && zeros >= 2) {
        const int start_zeros = zeros >= 3 ? 3 : 2;
        if (unit_begin >= 0 && wanted && !emit(i - start_zeros)) break;
        // 3.
        unit_code = i - start_zeros;
        unit_begin = i + 1;
        code_zeros = start_zeros;
        unit_type = i + 1 < n ? (src[i + 1] & 0x1F) : -1;
        wanted = unit_type >= 0 && unit_type != 14 && unit_type != 9;
        if (unit_type == 14 && i + 2 < n) temporal_id = static_cast<uint8_t>(src[i + 2] & 0x3);
        zeros = 0;
        continue;
      }
      zeros = b == 0 ? zeros + 1 : 0;
    }
    (void)unit_code;
    if (hvq::Succeeded(r) && unit_begin >= 0 && wanted) (void)emit(n);
  }
  if (hvq::Failed(r)) {
    if (reporter != nullptr) {
      reporter->Report(false, "[hwE]=%d,%d,%d,%p,BitStrErr", 0, n, capacity, static_cast<const void*>(src));
    }
    out->size = 0;
    return r;
  }
  // 4.
  out->size = written;
  // 5.
  if (context != nullptr) {
    const int layers = context->layer_count;
    context->at_layer_boundary = (layers == 1 || (layers == 2 && temporal_id == 1) ||
                                  (layers == 3 && temporal_id == 2 && prev_temporal_id == 1))
                                     ? 1
                                     : 0;
  }
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
