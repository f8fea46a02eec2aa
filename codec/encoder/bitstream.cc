/*
 * Gathers bit fields in a 32-bit accumulator, stores them as big-endian words, and wraps finished
 * payloads into start-code units. Syntax elements go through WriteBits, and Store is the one place
 * that checks the capacity. The Exp-Golomb writers only choose a length and pass on the code
 * number plus one, whose leading zeros form the prefix. Pending bits stay in the accumulator until
 * a word fills or Flush runs, so a copy of the buffer lacks the tail before that. The packers work
 * on finished bytes and share no state with the writer.
 */
#include "codec/encoder/bitstream.h"

#include <cstdlib>
#include <cstring>
#include <new>

#define HVQ_SITE_BASE 0x7800

namespace ns_avc {
namespace {

constexpr uint32_t kOverrun = 128;  // 0xff80

// A code whose top set bit is bit n needs n zeros and then its own n + 1 bits. For k = 4 the code
// is 5, n is 2, and the 5 bits are 00101.
constexpr int UeBits(uint32_t code) {  // bits of ue for code = k + 1
  int n = 0;
  while ((code >> n) > 1) ++n;
  return 2 * n + 1;
}

struct SmallTable {
  uint8_t v[256];
  constexpr SmallTable() : v() {
    for (int k = 0; k < 256; ++k) v[k] = static_cast<uint8_t>(UeBits(static_cast<uint32_t>(k) + 1));
  }
};
struct LargeTable {
  uint8_t v[256];
  constexpr LargeTable() : v() {
    // Never read by WriteUe, which takes the small table when the high byte of the code is 0.
    v[0] = 0;
    // The length depends only on the top set bit, so the high byte alone decides it. h = 1 gives
    // 17 bits and h = 255 gives 31, which still fits one WriteBits call.
    for (int h = 1; h < 256; ++h) v[h] = static_cast<uint8_t>(UeBits(static_cast<uint32_t>(h) << 8));
  }
};
constexpr SmallTable kSmall;
constexpr LargeTable kLarge;

}  // namespace

const uint8_t kUeLengthSmall[256] = {
#define R(k) kSmall.v[k]
#define R4(k) R(k), R(k + 1), R(k + 2), R(k + 3)
#define R16(k) R4(k), R4(k + 4), R4(k + 8), R4(k + 12)
#define R64(k) R16(k), R16(k + 16), R16(k + 32), R16(k + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R
};
const uint8_t kUeLengthLarge[256] = {
#define R(k) kLarge.v[k]
    R64(0), R64(64), R64(128), R64(192)
#undef R
#undef R4
#undef R16
#undef R64
};

hvqCEncBitstream* hvqCEncBitstream::Create() { return new (std::nothrow) hvqCEncBitstream(); }

hvqCEncBitstream* hvqCEncBitstream::Create(uint8_t* buffer, int size, hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  if (buffer == nullptr) {
    *result = HVQ_FAIL(hvq::kNullArg);
    return nullptr;
  }
  hvqCEncBitstream* bs = Create();
  if (bs == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  bs->Reset(buffer, size);
  *result = 0;
  return bs;
}

hvqCEncBitstream::~hvqCEncBitstream() { std::free(positions); }

// Keeps the allocated position array for reuse and only empties it. With a null buffer or a size
// of 0 or less, up to 31 bits still collect in acc, and the first store then sets the overflow
// flag.
void hvqCEncBitstream::Reset(uint8_t* buffer, int size) {
  positionCount = 0;
  cur = begin = buffer;
  capacity = buffer != nullptr && size > 0 ? size : 0;
  free = 32;
  acc = 0;
  overflow_ = 0;
}

void hvqCEncBitstream::GetBuffer(uint8_t** out_begin, int* out_capacity) const {
  if (out_begin != nullptr) *out_begin = begin;
  if (out_capacity != nullptr) *out_capacity = capacity;
}

void hvqCEncBitstream::CopyOut(uint8_t* dst, int n) const {
  if (dst == nullptr || begin == nullptr || n <= 0) return;
  std::memcpy(dst, begin, static_cast<size_t>(n < capacity ? n : capacity));
}

void hvqCEncBitstream::CopyIn(const uint8_t* src, int n) {
  if (src == nullptr || begin == nullptr || n <= 0) return;
  std::memcpy(begin, src, static_cast<size_t>(n < capacity ? n : capacity));
}

// Does not move cur: the caller advances it after success. A store that ends exactly at the
// capacity still fits. After one failure each later store fails too, until Reset.
bool hvqCEncBitstream::Store(uint32_t word, int bytes) {
  if (overflow_ || begin == nullptr || (cur - begin) + bytes > capacity) {
    overflow_ = 1;
    return false;
  }
  // Split by shifts, so the byte order in the buffer does not depend on the host. Flush passes its
  // bits left-justified, which makes the leading bytes the valid ones.
  const uint8_t b[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                        static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  std::memcpy(cur, b, static_cast<size_t>(bytes));
  return true;
}

void hvqCEncBitstream::WriteBits(int n, uint32_t value) {
  if (overflow_ || n <= 0) return;
  if (n > 32) n = 32;
  // Stray high bits would corrupt bits already pending. n = 32 skips the mask, since a shift by 32
  // is undefined.
  if (n < 32) value &= (1u << n) - 1;
  // Strictly less, so free stays at least 1 here; a field that exactly fills the word takes the
  // store path and leaves free at 32.
  if (n < free) {
    acc = (acc << n) | value;
    free -= n;
    return;
  }
  // Complete the pending word with the top `free` bits of value.
  const uint32_t high = acc << (free & 31);
  // At free = 32 nothing is pending and acc may hold stale bits, so it is left out. With free = 3,
  // n = 8 and value 0xAB, the top bits 101 complete the word and free becomes 27, with 01011
  // pending.
  const uint32_t word = (free == 32 ? 0 : high) | (value >> (n - free));
  if (!Store(word, 4)) return;
  cur += 4;
  // The bits just stored stay in acc above the pending ones. They do no harm, because later left
  // shifts push them out before the next store.
  acc = value;
  free = free - n + 32;
}

void hvqCEncBitstream::Flush() {
  if (overflow_ || free == 32) {
    free = 32;
    acc = 0;
    return;
  }
  const int pending = 32 - free;
  const uint32_t word = acc << free;
  // Rounds up to whole bytes: 11 pending bits take 2 bytes, the last 5 bits being zero.
  // BitPosition therefore moves up to the next byte boundary.
  const int bytes = (pending + 7) / 8;
  if (Store(word, bytes)) cur += bytes;
  free = 32;
  acc = 0;
}

void hvqCEncBitstream::AlignWithOnes() {
  // Stored data is whole bytes, so free % 8 is the number of bits missing from the current byte: 5
  // pending bits give free = 27 and n = 3.
  const int n = free % 8;
  if (n) WriteBits(n, (1u << n) - 1);
}

void hvqCEncBitstream::AlignWithZeros() {
  const int n = free % 8;
  if (n) WriteBits(n, 0);
}

void hvqCEncBitstream::AlignWithStop() {
  const int n = free % 8;
  // A one followed by n - 1 zeros: n = 3 writes 100.
  if (n) WriteBits(n, 1u << (n - 1));
}

void hvqCEncBitstream::WriteUe(uint32_t k) {
  const uint64_t code = uint64_t{k} + 1;
  if (code < 256) {
    WriteBits(kUeLengthSmall[k], static_cast<uint32_t>(code));
  } else if (code < 65536) {
    WriteBits(kUeLengthLarge[code >> 8], static_cast<uint32_t>(code));
  } else {
    WriteUeLong(k);
  }
}

void hvqCEncBitstream::WriteUeLong(uint32_t k) {
  const uint64_t code = uint64_t{k} + 1;
  int zeros = 0;
  while ((code >> (zeros + 1)) != 0) ++zeros;
  const int len = 2 * zeros + 1;
  // Up to 15 leading zeros the code fits one call. From code 65536 on it has 33 bits or more, so
  // prefix and value are written apart.
  if (len <= 31) {
    WriteBits(len, static_cast<uint32_t>(code));
  } else {
    WriteBits(zeros, 0);
    WriteBits(zeros + 1, static_cast<uint32_t>(code));
  }
}

void hvqCEncBitstream::WriteSe(int32_t v) {
  // Positive values take the odd code numbers and the others the even ones: 0, 1, -1, 2, -2 become
  // 0, 1, 2, 3, 4. SeLength must use the same mapping.
  const uint32_t k = v > 0 ? 2u * static_cast<uint32_t>(v) - 1
                           : static_cast<uint32_t>(-(int64_t{v} * 2));
  WriteUeLong(k);
}

void hvqCEncBitstream::WriteTe(uint32_t v, uint32_t max_value) {
  if (max_value < 2) {
    // With a maximum below 2 the element is one inverted bit: 0 is written as 1, and 1 as 0.
    WriteBit(1 - (v & 1));
  } else {
    WriteUe(v);
  }
}

int hvqCEncBitstream::UeLength(uint32_t k) {
  // Widened to 64 bits so that k = 0xFFFFFFFF does not wrap to code 0.
  const uint64_t code = uint64_t{k} + 1;
  int zeros = 0;
  while ((code >> (zeros + 1)) != 0) ++zeros;
  return 2 * zeros + 1;
}

int hvqCEncBitstream::SeLength(int32_t v) {
  const uint32_t k = v > 0 ? 2u * static_cast<uint32_t>(v) - 1
                           : static_cast<uint32_t>(-(int64_t{v} * 2));
  return UeLength(k);
}

// Takes max_value first, the opposite order to WriteTe.
int hvqCEncBitstream::TeLength(uint32_t max_value, uint32_t v) {
  return max_value < 2 ? 1 : UeLength(v);
}

// The overflow flag is left as it is, so only Reset makes an overflowed writer usable again.
void hvqCEncBitstream::Rewind(uint32_t bit_pos) {
  const uint32_t now = BitPosition();
  if (bit_pos >= now || begin == nullptr) return;
  const uint32_t word_start = static_cast<uint32_t>(cur - begin) * 8;
  if (bit_pos < word_start) {
    // The target lies in bytes already stored, so the partly used byte is loaded back into acc.
    // bit_pos = 13 puts cur at byte 1 with 5 bits pending and free = 27. cur need not stay a
    // multiple of 4 from begin.
    cur = begin + bit_pos / 8;
    const int used = static_cast<int>(bit_pos % 8);
    free = 32 - used;
    acc = used == 0 ? 0 : static_cast<uint32_t>(*cur) >> (8 - used);
  } else {
    const uint32_t excess = now - bit_pos;
    acc = excess >= 32 ? 0 : acc >> excess;
    free += static_cast<int32_t>(excess);
  }
}

hvq::Result hvqCEncBitstream::PushBitPos() {
  if (positionCount >= positionsSize) {
    const uint32_t size = positionsSize == 0 ? 16 : positionsSize * 2;
    // Held in a temporary so that a failed realloc leaves the old list intact and still owned by
    // positions.
    auto* grown = static_cast<uint32_t*>(std::realloc(positions, size * sizeof(uint32_t)));
    if (grown == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
    positions = grown;
    positionsSize = size;
  }
  positions[positionCount++] = BitPosition();
  return 0;
}

hvq::Result hvqCEncBitstream::RemoveBitPos(uint32_t value) {
  if (positionCount == 0) return HVQ_FAIL(hvq::kNullArg);
  for (uint32_t i = 0; i < positionCount; ++i) {
    if (positions[i] != value) continue;
    // Closes the gap and keeps the order, which PackNalUnits relies on. A value that is not found
    // also returns 0.
    std::memmove(&positions[i], &positions[i + 1], (positionCount - i - 1) * sizeof(uint32_t));
    --positionCount;
    return 0;
  }
  return 0;
}

// ---- packers ------------------------------------------------------------------------------------

namespace {

// Copies [src, src + n) behind a start code with emulation prevention; false when dst runs out.
bool PackUnit(const uint8_t* src, int n, uint8_t* dst, int cap, int* pos) {
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  if (*pos + 4 > cap) return false;
  std::memcpy(dst + *pos, kStart, 4);
  *pos += 4;
  int zeros = 0;
  int i = 0;
  while (i < n) {
    // Safe only below two zeros, where a nonzero byte needs no prefix. That byte also makes the
    // run at least 1 long, so the loop advances.
    if (zeros < 2 && src[i] != 0) {
      // A run without zero bytes needs no prevention byte: copy it whole.
      const void* z = std::memchr(src + i, 0, static_cast<size_t>(n - i));
      const int run = z != nullptr ? static_cast<int>(static_cast<const uint8_t*>(z) - (src + i)) : n - i;
      if (*pos + run > cap) return false;
      std::memcpy(dst + *pos, src + i, static_cast<size_t>(run));
      *pos += run;
      i += run;
      zeros = 0;
      continue;
    }
    const uint8_t b = src[i++];
    // After two zeros a byte of 0 to 3 would look like a start code or an escape. 00 00 01 becomes
    // 00 00 03 01, and four zeros become 00 00 03 00 00. The count restarts because the 3 breaks
    // the run.
    if (zeros >= 2 && b <= 3) {
      if (*pos >= cap) return false;
      dst[(*pos)++] = 3;
      zeros = 0;
    }
    if (*pos >= cap) return false;
    dst[(*pos)++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return true;
}

}  // namespace

hvq::Result PackNalUnits(hvqEncNalList* list, const uint32_t* positions, int count, uint8_t* dst,
                         int dst_capacity, const uint8_t* src, int* out_size) {
  int dummy = 0;
  if (out_size == nullptr) out_size = &dummy;
  *out_size = 0;
  if (dst == nullptr || src == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (positions == nullptr) return HVQ_FAIL(hvq::kSize);
  int pos = 0;
  uint32_t start = 0;
  for (int k = 0; k < count; ++k) {
    const uint32_t end = positions[k] / 8;
    // An end at or before the previous one gives an empty unit: its start code is written, but the
    // list does not advance and the next unit reuses the entry.
    const int n = end > start ? static_cast<int>(end - start) : 0;
    if (list != nullptr && (list->entries == nullptr || list->count < 0 ||
                            list->count >= list->capacity)) {
      return HVQ_FAIL(hvq::kSize);
    }
    const int unit_start = pos + 4;
    if (!PackUnit(src + start, n, dst, dst_capacity, &pos)) {
      *out_size = unit_start - 4;
      return HVQ_FAIL(kOverrun);
    }
    if (list != nullptr) {
      hvqEncNalItem& e = list->entries[list->count];
      e.data = dst + unit_start;
      if (n > 0) {
        // The size counts prevention bytes but not the 4-byte start code, which lies just before
        // data.
        e.size = e.size_copy = pos - unit_start;
        ++list->count;
        // Filling the last entry is reported as an error even when no unit remains, so a list
        // needs one entry more than the units it takes.
        if (list->count >= list->capacity) {
          *out_size = pos;
          return HVQ_FAIL(hvq::kSize);
        }
      }
    }
    if (end > start) start = end;
  }
  *out_size = pos;
  return 0;
}

hvq::Result PackSingleNalUnit(int size, const uint8_t* src, uint8_t* dst, int dst_capacity,
                              int* out_size) {
  int dummy = 0;
  if (out_size == nullptr) out_size = &dummy;
  *out_size = 0;
  if (src == nullptr || dst == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (size <= 0) return HVQ_FAIL(hvq::kSize);
  int pos = 0;
  // On overrun out_size stays 0, although dst may hold part of the unit.
  if (!PackUnit(src, size, dst, dst_capacity, &pos)) return HVQ_FAIL(kOverrun);
  *out_size = pos;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
