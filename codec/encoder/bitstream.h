// The encoder's bit writer, through which every bit it emits passes, and the packers that turn
// the raw NAL payloads into a byte stream with start codes and emulation prevention.
//
// Bits go most significant first into a 32-bit accumulator stored big-endian. The writer never
// writes past its buffer: a word or flush that would not fit writes nothing and sets a sticky
// overflow flag, which the slice writer turns into kind 0xff80.
#pragma once

#include <cstdint>

#include "codec/api/hvq_encoder.h"
#include "codec/api/result.h"
#include "codec/avc/sei.h"

namespace ns_avc {

class hvqCEncBitstream {
 public:
  // An empty writer (null when it cannot be allocated).
  static hvqCEncBitstream* Create();
  // A writer bound to the buffer; a null buffer gives the null-argument kind (no writer).
  static hvqCEncBitstream* Create(uint8_t* buffer, int size, hvq::Result* result);
  virtual ~hvqCEncBitstream();
  hvqCEncBitstream(const hvqCEncBitstream&) = delete;
  hvqCEncBitstream& operator=(const hvqCEncBitstream&) = delete;

  // Clears the position list and the overflow flag and binds the buffer.
  void Reset(uint8_t* buffer, int size);
  void GetBuffer(uint8_t** out_begin, int* out_capacity) const;
  // Copy n bytes from / to the buffer's start; n is limited to the capacity.
  void CopyOut(uint8_t* dst, int n) const;
  void CopyIn(const uint8_t* src, int n);

  // 0 <= n <= 32, value < 2^n.
  void WriteBits(int n, uint32_t value);
  void WriteBit(uint32_t bit) { WriteBits(1, bit & 1); }
  void WriteOne() { WriteBits(1, 1); }
  void Flush();
  void AlignWithOnes();
  void AlignWithZeros();
  void AlignWithStop();

  // Code numbers below 65535 (table lengths).
  void WriteUe(uint32_t k);
  // Any code number.
  void WriteUeLong(uint32_t k);
  void WriteSe(int32_t v);
  void WriteTe(uint32_t v, uint32_t max_value);
  static int UeLength(uint32_t k);
  static int SeLength(int32_t v);
  static int TeLength(uint32_t max_value, uint32_t v);

  // Back to an earlier bit position (a later one is ignored).
  void Rewind(uint32_t bit_pos);
  hvq::Result PushBitPos();
  // Removes the first entry equal to value; an empty list gives the null-argument kind.
  hvq::Result RemoveBitPos(uint32_t value);
  void ClearBitPos() { positionCount = 0; }

  uint32_t BitPosition() const {
    return static_cast<uint32_t>(cur - begin) * 8 + 32 - static_cast<uint32_t>(free);
  }
  bool overflow() const { return overflow_ != 0; }
  const uint32_t* bit_positions() const { return positions; }
  uint32_t bit_position_count() const { return positionCount; }

  // Fields (in order).
  uint8_t* cur = nullptr;
  uint32_t acc = 0;
  int32_t free = 32;
  uint32_t* positions = nullptr;
  uint32_t positionsSize = 0;  // entries allocated
  uint8_t* begin = nullptr;
  int32_t capacity = 0;
  uint32_t positionCount = 0;

 private:
  hvqCEncBitstream() = default;
  bool Store(uint32_t word, int bytes);
  int32_t overflow_ = 0;
};

// The Exp-Golomb length tables: [k] for k + 1 < 256, [(k + 1) >> 8] for 256 <= k + 1 < 65536.
extern const uint8_t kUeLengthSmall[256];
extern const uint8_t kUeLengthLarge[256];

// The NAL list the packer fills: entries are the encoder's NAL items.
struct hvqEncNalList {
  hvqEncNalItem* entries;
  int32_t capacity;
  int32_t count;
};

// Packs count NAL units (unit k ends at bit positions[k] of src) into dst with start codes and
// emulation prevention. Null dst or src: null-argument; null positions: size-too-small; a unit
// that would run past dst_capacity: 0xff80 with out_size the bytes written before it; a list
// whose count reaches its capacity: size-too-small.
hvq::Result PackNalUnits(hvqEncNalList* list, const uint32_t* positions, int count, uint8_t* dst,
                         int dst_capacity, const uint8_t* src, int* out_size);
hvq::Result PackSingleNalUnit(int size, const uint8_t* src, uint8_t* dst, int dst_capacity,
                              int* out_size);

// hvqCEncBitstream as the SEI writer's bit sink (value then count there, count then value here).
class hvqCEncBitWriterAdapter : public hvqIBitWriter {
 public:
  explicit hvqCEncBitWriterAdapter(hvqCEncBitstream* bs) : bs_(bs) {}
  void WriteBits(uint32_t value, int n) override { bs_->WriteBits(n, value); }

 private:
  hvqCEncBitstream* bs_;
};

}  // namespace ns_avc
