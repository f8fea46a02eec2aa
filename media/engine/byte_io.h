// Network-order byte writer and reader, and the wrap-around comparisons of sequence numbers
// and time stamps that the media channels share.
//
// Both cursors know the size of their buffer: an access that would pass its end does nothing
// (a read yields 0 or zero bytes) and sets a sticky error flag, since the channels parse RTP and
// RTCP packets from the network with them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pelam {

class CByteWriter {
 public:
  // host_order false: multi-byte values are written big-endian.
  CByteWriter(uint8_t* buffer, size_t capacity, bool host_order = false)
      : buffer_(buffer), capacity_(buffer ? capacity : 0), host_order_(host_order) {}

  void PutU8(uint8_t v);
  void PutU16(uint16_t v);
  void PutU32(uint32_t v);
  void PutU64(uint64_t v);
  // Copies a block; nothing for length 0.
  void PutBytes(size_t length, const void* data);
  // Moves the position; returns the old one. A position past the end sets the error flag and
  // leaves the position where it was.
  size_t SetPosition(size_t pos);

  size_t Position() const { return pos_; }
  size_t Remaining() const { return capacity_ - pos_; }
  bool HasError() const { return error_; }

 private:
  void Put(const void* bytes, size_t n, bool swap);
  uint8_t* buffer_;
  size_t capacity_;
  size_t pos_ = 0;
  bool host_order_;
  bool error_ = false;
};

class CByteReader {
 public:
  CByteReader(const uint8_t* data, size_t length, bool host_order = false)
      : data_(data), length_(data ? length : 0), host_order_(host_order) {}

  uint8_t GetU8();
  uint16_t GetU16();
  uint32_t GetU32();
  uint64_t GetU64();
  // Copies length bytes out; past the end the destination is zero-filled and nothing is read.
  void GetBytes(size_t length, void* out);
  void Skip(size_t length);
  size_t SetPosition(size_t pos);

  size_t Position() const { return pos_; }
  size_t Remaining() const { return length_ - pos_; }
  bool HasError() const { return error_; }

 private:
  bool Get(void* out, size_t n, bool swap);
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  bool host_order_;
  bool error_ = false;
};

// Reverses n bytes in place.
void ReverseBytes(size_t n, void* buffer);

// 16-bit sequence numbers and 32-bit time stamps, compared by wrap-around difference.
inline bool SeqIsBackward16(uint32_t d) { return (d & 0xFFFFu) > 0x8000u; }
inline bool SeqNewer16(uint16_t a, uint16_t b) {
  return a != b && !SeqIsBackward16(static_cast<uint16_t>(a - b));
}
inline bool TsIsBackward32(uint32_t d) { return d > 0x80000000u; }
inline bool TsNewer32(uint32_t a, uint32_t b) { return a != b && !TsIsBackward32(a - b); }

// Makes a stream of 32-bit stamps strictly increasing: a stamp equal to or older than the last
// one becomes last + 1.
class CMonotonicStamp {
 public:
  uint32_t Next(uint32_t value);
  void Reset() { reset_ = true; }

 private:
  bool reset_ = true;
  uint32_t last_ = 0;
};

}  // namespace Pelam
