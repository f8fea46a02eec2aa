// ns_avc::hvqCDecBitstream - the bit reader every syntax element outside the arithmetic decoder
// comes through, and the routines that turn escaped NAL payload bytes into RBSP bytes.
//
// The reader keeps a 32-bit cache of unread bits (next bit = bit 31) refilled 16 bits at a
// time. It never reads outside its data: past the end it reads zero bits while its position
// keeps counting, so a caller sees the overrun through Overrun() (BitPosition() beyond the
// data, or an Exp-Golomb code with 32 or more leading zeros, which only zero fill or hostile
// data can produce). Such a code reads as 0xFFFFFFFF (ue) or INT32_MIN (se), values every
// caller refuses by range.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/api/result.h"

namespace ns_avc {

// Kind (magnitude) of a NAL unit or slice whose data was over-read.
constexpr uint32_t kKindOverrun = 195;

class hvqCDecBitstream {
 public:
  hvqCDecBitstream() = default;
  virtual ~hvqCDecBitstream() = default;

  static hvqCDecBitstream* Create();
  static hvqCDecBitstream* Create(const uint8_t* buffer, int length);

  hvq::Result Init(const uint8_t* buffer, int length);
  void GetData(const uint8_t** buffer, int* length) const {
    *buffer = start_;
    *length = length_;
  }

  inline uint32_t ReadBits(int n);  // 1..32 bits (0 gives 0)
  uint32_t ReadBit() { return ReadBits(1); }
  uint32_t Read32() { return ReadBits(32); }
  uint32_t PeekBits(int n) const {  // 1..16 bits
    if (n <= 0) return 0;
    if (n > 16) n = 16;
    return cache_ >> (32 - n);
  }
  inline void SkipBits(int n);
  int ByteAlign();
  uint32_t ReadUe();
  int32_t ReadSe();
  uint32_t ReadUeLong() { return ReadUe(); }
  int32_t ReadSeLong() { return ReadSe(); }
  uint32_t ReadTe(int range) { return range < 2 ? 1 - ReadBit() : ReadUe(); }
  bool MoreRbspData() const;

  int64_t BitPosition() const {
    return cursor_ * 8 - cache_bits_;
  }
  int64_t BitsLeft() const { return int64_t{length_} * 8 - BitPosition(); }
  // True once a read went past the data or met an Exp-Golomb code of 32+ leading zeros.
  bool Overrun() const { return bad_code_ || BitPosition() > int64_t{length_} * 8; }
  // True once an Exp-Golomb code of 32+ leading zeros was met.
  bool bad_code() const { return bad_code_; }
  int length() const { return length_; }
  const uint8_t* start() const { return start_; }

  // The read state, for a reader that holds it in locals over a run of reads and hands it
  // back (the CAVLC residual block); the same refill rule applies to the copy.
  struct CacheState {
    int64_t cursor;
    uint32_t cache;
    int cache_bits;
  };
  CacheState cache_state() const { return CacheState{cursor_, cache_, cache_bits_}; }
  void set_cache_state(const CacheState& s) {
    cursor_ = s.cursor;
    cache_ = s.cache;
    cache_bits_ = s.cache_bits;
  }

  // Engine support for the arithmetic decoder: the number of valid bits in the cache.
  int cache_bits() const { return cache_bits_; }
  // Engine support: the next 16 bits, what ReadBits(16) reads and with the same state after it
  // (the cache holds 16 to 32 bits, so below 32 the two bytes after it always come in), each
  // field stored once.
  uint32_t Read16() {
    const int bits = cache_bits_;
    const uint32_t v = cache_ >> 16;
    uint32_t cache = cache_ << 16;
    if (__builtin_expect(bits < 32, 1)) {
      const int64_t p = cursor_;
      const uint32_t two = static_cast<uint64_t>(p) + 2 <= static_cast<uint64_t>(length_)
                               ? BigEndian16(start_ + p)
                               : (uint32_t{ByteAt(p)} << 8) | ByteAt(p + 1);
      cache |= two << (32 - bits);
      cursor_ = p + 2;
    } else {
      cache_bits_ = 16;
    }
    cache_ = cache;
    return v;
  }
  // Moves the reader to a bit position inside (or at the end of) its data.
  void SetBitPosition(int64_t position) {
    if (position < 0) position = 0;
    cursor_ = position / 8;
    cache_ = 0;
    cache_bits_ = 0;
    Refill();
    Refill();
    if (position % 8) Take(static_cast<int>(position % 8));
  }

 private:
  // Two bytes as one big-endian number (one load and a byte swap where the compiler has one).
  static uint32_t BigEndian16(const uint8_t* p) {
#if defined(__GNUC__)
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
#else
    return (uint32_t{p[0]} << 8) | p[1];
#endif
  }
  uint8_t ByteAt(int64_t offset) const {
    return offset >= 0 && offset < length_ ? start_[offset] : 0;
  }
  void Refill() {
    if (cache_bits_ < 16) {
      // Inside the data one bounds test covers both bytes; the edge and beyond read byte by byte.
      const uint32_t two = static_cast<uint64_t>(cursor_) + 2 <= static_cast<uint64_t>(length_)
                               ? (uint32_t{start_[cursor_]} << 8) | start_[cursor_ + 1]
                               : (uint32_t{ByteAt(cursor_)} << 8) | ByteAt(cursor_ + 1);
      cache_ |= two << (16 - cache_bits_);
      cache_bits_ += 16;
      cursor_ += 2;
    }
  }
  uint32_t Take(int n) {  // 1..16
    const uint32_t v = cache_ >> (32 - n);
    cache_ <<= n;
    cache_bits_ -= n;
    Refill();
    return v;
  }

  int64_t cursor_ = 0;  // offset of the next byte not yet in the cache
  uint32_t cache_ = 0;
  int cache_bits_ = 0;
  uint32_t ext_ = 0;      // kept for layout compatibility; the long reads use the cache
  int ext_bits_ = 0;
  const uint8_t* start_ = nullptr;
  int length_ = 0;
  bool bad_code_ = false;
};

inline uint32_t hvqCDecBitstream::ReadBits(int n) {
  if (n <= 0) return 0;
  if (n <= 16) return Take(n);
  if (n > 32) n = 32;
  const uint32_t high = Take(16);
  return (high << (n - 16)) | Take(n - 16);
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void hvqCDecBitstream::SkipBits(int n) {
  if (__builtin_expect(n > 16, 0)) {
    do {
      Take(16);
      n -= 16;
    } while (n > 16);
  }
  if (n > 0) Take(n);
}

// Copies length bytes, dropping every 0x03 that follows two zero bytes; with strip set,
// trailing zero bytes of the output are dropped. Null pointers: null-argument kind; length 0
// or less: size kind.
hvq::Result RemoveEmulationPrevention(const uint8_t* src, uint8_t* dst, int* out_length,
                                      int length, int strip);
// The same copy up to the next start code (a start code at the very beginning is skipped);
// *next_offset is the input offset just behind the terminating 0x01, or length.
hvq::Result UnescapeUntilStartCode(const uint8_t* src, uint8_t* dst, int* out_length,
                                   int* next_offset, int length, int strip);

}  // namespace ns_avc
