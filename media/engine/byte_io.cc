/*
 * Implements bounds-checked cursors over a byte buffer and a stamp generator that never steps
 * backward. Typed reads and writes funnel into Get and Put, which check the space, convert the
 * byte order and advance. Once the error flag is set, later transfers fail too, so a caller can
 * check HasError once after a run of calls.
 */
#include "media/engine/byte_io.h"

#include <algorithm>
#include <cstring>

namespace Pelam {

namespace {
void put_value(uint8_t* dst, const void* src, size_t n, bool swap) {
  std::memcpy(dst, src, n);
  if (swap) std::reverse(dst, dst + n);
}
constexpr bool kLittleHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}  // namespace

void ReverseBytes(size_t n, void* buffer) {
  if (buffer == nullptr || n < 2) return;
  auto* p = static_cast<uint8_t*>(buffer);
  std::reverse(p, p + n);
}

void CByteWriter::Put(const void* bytes, size_t n, bool swap) {
  // pos_ never exceeds capacity_, so the subtraction cannot wrap, whereas pos_ + n could.
  if (error_ || n > capacity_ - pos_) {
    error_ = true;
    return;
  }
  put_value(buffer_ + pos_, bytes, n, swap);
  pos_ += n;
}

void CByteWriter::PutU8(uint8_t v) { Put(&v, 1, false); }
// On a little-endian host 0x1234 lies in memory as 34 12 and is reversed to 12 34.
void CByteWriter::PutU16(uint16_t v) { Put(&v, 2, !host_order_ && kLittleHost); }
void CByteWriter::PutU32(uint32_t v) { Put(&v, 4, !host_order_ && kLittleHost); }
void CByteWriter::PutU64(uint64_t v) { Put(&v, 8, !host_order_ && kLittleHost); }

void CByteWriter::PutBytes(size_t length, const void* data) {
  if (length == 0) return;
  if (data == nullptr) {
    error_ = true;
    return;
  }
  Put(data, length, false);
}

size_t CByteWriter::SetPosition(size_t pos) {
  size_t old = pos_;
  if (pos > capacity_) {
    error_ = true;
  } else {
    pos_ = pos;
  }
  return old;
}

bool CByteReader::Get(void* out, size_t n, bool swap) {
  if (error_ || n > length_ - pos_) {
    error_ = true;
    // Zeroing here is what gives the uninitialised locals of the GetU methods a value on failure.
    std::memset(out, 0, n);
    return false;
  }
  put_value(static_cast<uint8_t*>(out), data_ + pos_, n, swap);
  pos_ += n;
  return true;
}

uint8_t CByteReader::GetU8() {
  uint8_t v;
  Get(&v, 1, false);
  return v;
}
uint16_t CByteReader::GetU16() {
  uint16_t v;
  Get(&v, 2, !host_order_ && kLittleHost);
  return v;
}
uint32_t CByteReader::GetU32() {
  uint32_t v;
  Get(&v, 4, !host_order_ && kLittleHost);
  return v;
}
uint64_t CByteReader::GetU64() {
  uint64_t v;
  Get(&v, 8, !host_order_ && kLittleHost);
  return v;
}

void CByteReader::GetBytes(size_t length, void* out) {
  if (length == 0) return;
  if (out == nullptr) {
    error_ = true;
    return;
  }
  Get(out, length, false);
}

void CByteReader::Skip(size_t length) {
  if (error_ || length > length_ - pos_) {
    error_ = true;
    return;
  }
  pos_ += length;
}

size_t CByteReader::SetPosition(size_t pos) {
  size_t old = pos_;
  if (pos > length_) {
    error_ = true;
  } else {
    pos_ = pos;
  }
  return old;
}

uint32_t CMonotonicStamp::Next(uint32_t value) {
  uint32_t result;
  // After 100, a 90 becomes 101. After 0xFFFFFFFF, a 5 is 6 steps ahead and passes unchanged.
  if (!reset_ && (value == last_ || TsIsBackward32(value - last_))) {
    result = last_ + 1;
  } else {
    result = value;
    reset_ = false;
  }
  last_ = result;
  return result;
}

}  // namespace Pelam
