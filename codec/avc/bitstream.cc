/*
 * Extracts numbers from H.264 payload bytes and removes the escaping from such payloads. The
 * reader serves fixed-length and Exp-Golomb codes from its cache, while both unescape entry points
 * share one copy routine. Init must precede reads: it attaches the caller's buffer, which is not
 * copied and so must outlive them. Reads return values without a status, so running past the end
 * shows only in the reader's state.
 */
#include "codec/avc/bitstream.h"

#include <climits>
#include <cstring>
#include <new>

#define HVQ_SITE_BASE 0x6000

namespace ns_avc {

hvqCDecBitstream* hvqCDecBitstream::Create() { return new (std::nothrow) hvqCDecBitstream(); }

hvqCDecBitstream* hvqCDecBitstream::Create(const uint8_t* buffer, int length) {
  hvqCDecBitstream* bs = Create();
  // A null buffer and a failed allocation both reach the caller as null.
  if (bs != nullptr && hvq::Failed(bs->Init(buffer, length))) {
    delete bs;
    return nullptr;
  }
  return bs;
}

hvq::Result hvqCDecBitstream::Init(const uint8_t* buffer, int length) {
  if (buffer == nullptr) return HVQ_FAIL(hvq::kNullArg);
  start_ = buffer;
  length_ = length < 0 ? 0 : length;
  // Bytes missing from a short buffer load as zeros but still count as cached, so the position
  // starts at 4 * 8 - 32 = 0.
  cache_ = (uint32_t{ByteAt(0)} << 24) | (uint32_t{ByteAt(1)} << 16) |
           (uint32_t{ByteAt(2)} << 8) | ByteAt(3);
  cache_bits_ = 32;
  cursor_ = 4;
  ext_ = 0;
  ext_bits_ = 0;
  bad_code_ = false;
  return 0;
}

int hvqCDecBitstream::ByteAlign() {
  // The cache is filled in whole bytes, so its count modulo 8 is the distance to the next byte
  // boundary: 29 cached bits drop 5.
  const int drop = cache_bits_ % 8;
  if (drop) Take(drop);
  return cache_bits_;
}

uint32_t hvqCDecBitstream::ReadUe() {
  // At least 16 bits are cached between reads, so such a code is complete here: 00101 gives m = 2,
  // len = 5 and returns 5 - 1 = 4.
  if ((cache_ >> 27) != 0) {  // at most 4 leading zeros: a code of at most 9 bits
    const int m = __builtin_clz(cache_);
    const int len = 2 * m + 1;
    return Take(len) - 1;
  }
  // Count leading zeros, at most 32 of them.
  int m = 0;
  while (m < 32) {
    const uint32_t p = PeekBits(16);
    if (p == 0) {
      const int step = 32 - m < 16 ? 32 - m : 16;
      Take(step);
      m += step;
      continue;
    }
    const int z = __builtin_clz(p) - 16;
    if (m + z >= 32) {
      Take(32 - m);
      m = 32;
      break;
    }
    if (z) Take(z);
    m += z;
    break;
  }
  if (m >= 32) {
    bad_code_ = true;
    return 0xFFFFFFFFu;
  }
  Take(1);
  const uint64_t v = ReadBits(m);
  // With m at most 31 the result peaks at 0xFFFFFFFE, which keeps 0xFFFFFFFF free to mark a bad
  // code.
  return static_cast<uint32_t>((uint64_t{1} << m) - 1 + v);
}

int32_t hvqCDecBitstream::ReadSe() {
  const uint32_t k = ReadUe();
  if (k == 0xFFFFFFFFu) return INT32_MIN;  // no valid code has this number
  // Odd numbers map to positive values, even ones to zero or negative: 3 gives 2, 4 gives -2.
  if (k & 1) return static_cast<int32_t>((uint64_t{k} + 1) / 2);
  return -static_cast<int32_t>(k / 2);
}

bool hvqCDecBitstream::MoreRbspData() const {
  const int64_t r = BitsLeft();
  if (r <= 0) return false;
  // Longer remainders are not examined, so trailing zero bytes left in the data also count as more
  // data.
  if (r > 8) return true;
  const uint32_t bits = PeekBits(static_cast<int>(r));
  // A lone 1 followed by zeros is the stop pattern: with r = 3, bits 100 equal 1 << 2 and nothing
  // is left.
  return bits != (1u << (r - 1));
}

namespace {

hvq::Result Unescape(const uint8_t* src, uint8_t* dst, int* out_length, int* next_offset,
                     int length, int strip, bool stop_at_start_code) {
  if (src == nullptr || dst == nullptr || out_length == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (length <= 0) return HVQ_FAIL(hvq::kSize);
  int out = 0;
  int zeros = 0;
  int i = 0;
  int next = length;
  bool copied_payload = false;
  while (i < length) {
    // Bytes up to the next zero need no look at: copy the run at once (the copy may be in place,
    // dst never runs ahead of src).
    if (zeros < 2) {
      const void* z = std::memchr(src + i, 0, static_cast<size_t>(length - i));
      const int end = z != nullptr ? static_cast<int>(static_cast<const uint8_t*>(z) - src) : length;
      if (end > i) {
        std::memmove(dst + out, src + i, static_cast<size_t>(end - i));
        out += end - i;
        i = end;
        zeros = 0;
        copied_payload = true;
        continue;
      }
    }
    const uint8_t b = src[i++];
    if (zeros >= 2 && b == 0x03) {
      // Zeros before the dropped byte must not count towards the next escape or start code.
      zeros = 0;
      continue;
    }
    if (stop_at_start_code && zeros >= 2 && b == 0x01) {
      // For 65 00 00 00 01 this leaves one output byte, and next becomes 5.
      out -= zeros;  // take the start code's zeros back out
      if (out < 0) out = 0;
      zeros = 0;
      if (!copied_payload && out == 0) continue;  // a start code at the very beginning
      next = i;  // just behind the 0x01
      break;
    }
    dst[out++] = b;
    if (b == 0) {
      ++zeros;
    } else {
      zeros = 0;
      copied_payload = true;
    }
  }
  if (strip) {
    while (out > 0 && dst[out - 1] == 0) --out;
  }
  *out_length = out;
  if (next_offset) *next_offset = next;
  return 0;
}

}  // namespace

hvq::Result RemoveEmulationPrevention(const uint8_t* src, uint8_t* dst, int* out_length,
                                      int length, int strip) {
  return Unescape(src, dst, out_length, nullptr, length, strip, false);
}

hvq::Result UnescapeUntilStartCode(const uint8_t* src, uint8_t* dst, int* out_length,
                                   int* next_offset, int length, int strip) {
  // Checked here because Unescape accepts null as "offset not wanted".
  if (next_offset == nullptr) return HVQ_FAIL(hvq::kNullArg);
  return Unescape(src, dst, out_length, next_offset, length, strip, true);
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
