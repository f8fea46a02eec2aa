// RTP packets: readers, setters, header writers, the packet holder and the one-byte extension.
#include <cstdlib>
#include <cstring>

#include "media/send/rtp_rtcp.h"
#include "media/send/wire.h"

namespace Pelam {

using wire::Get16;
using wire::Get32;
using wire::Put16;
using wire::Put32;

// Adds up the header part by part and checks that each one fits before reading a length from it.
// With CC 2 and an extension of one word, h goes from 12 + 8 = 20 to 20 + 4 + 4 = 28. The readers
// below do no such checks, so they depend on this having passed.
bool RtpIsValid(uint32_t length, const uint8_t* packet) {
  if (packet == nullptr || length <= 11) return false;
  if ((packet[0] >> 6) != 2) return false;
  uint32_t h = 12 + 4u * (packet[0] & 0x0F);
  if (length < h) return false;
  if (packet[0] & 0x10) {
    if (length < h + 4) return false;
    h += 4 + 4u * Get16(packet + h + 2);
    if (length < h) return false;
  }
  // The last byte is the padding count. It must fit behind the header, or RtpGetPayloadLength
  // would wrap below zero.
  if ((packet[0] & 0x20) && length < h + packet[length - 1]) return false;
  return true;
}

uint8_t RtpGetVersion(const uint8_t* p) { return p[0] >> 6; }
uint8_t RtpGetCsrcCount(const uint8_t* p) { return p[0] & 0x0F; }
bool RtpGetMarker(const uint8_t* p) { return (p[1] & 0x80) != 0; }
uint8_t RtpGetPayloadType(const uint8_t* p) { return p[1] & 0x7F; }
uint16_t RtpGetSequence(const uint8_t* p) { return Get16(p + 2); }
uint32_t RtpGetTimestamp(const uint8_t* p) { return Get32(p + 4); }
uint32_t RtpGetSsrc(const uint8_t* p) { return Get32(p + 8); }
bool RtpGetPaddingBit(const uint8_t* p) { return (p[0] & 0x20) != 0; }
bool RtpGetExtensionBit(const uint8_t* p) { return (p[0] & 0x10) != 0; }

uint32_t RtpGetPayloadOffset(const uint8_t* p) {
  uint32_t h = 12 + 4u * RtpGetCsrcCount(p);
  if (RtpGetExtensionBit(p)) h += 4 + 4u * Get16(p + h + 2);
  return h;
}

const uint8_t* RtpGetPayload(const uint8_t* p) { return p + RtpGetPayloadOffset(p); }

// Pass the same length that RtpIsValid accepted, since the padding count is read from its last
// byte. 100 bytes with an offset of 20 and a padding count of 4 leave a payload of 76.
uint32_t RtpGetPayloadLength(const uint8_t* p, uint32_t length) {
  return length - RtpGetPayloadOffset(p) - (RtpGetPaddingBit(p) ? p[length - 1] : 0u);
}

const uint8_t* RtpGetExtBlock(const uint8_t* p, uint32_t* outLength) {
  const uint8_t* block = RtpGetExtHeader(p);
  if (outLength != nullptr) *outLength = block != nullptr ? 4 + 4u * Get16(block + 2) : 0;
  return block;
}

const uint8_t* RtpGetExtHeader(const uint8_t* p) {
  return RtpGetExtensionBit(p) ? p + 12 + 4u * RtpGetCsrcCount(p) : nullptr;
}

bool RtpReplaceExtBlock(uint8_t* p, const uint8_t* block) {
  uint32_t length = 0;
  const uint8_t* old = RtpGetExtBlock(p, &length);
  if (old == nullptr || block == nullptr || 4 + 4u * Get16(block + 2) != length) return false;
  // The offset from p gives a writable pointer without a cast. memmove also allows a block that
  // overlaps the packet, such as the packet's own.
  std::memmove(p + (old - p), block, length);
  return true;
}

// A null list only asks for the count. Otherwise the list needs room for CC words, at most 15.
uint32_t RtpReadCsrcList(const uint8_t* p, uint32_t* list) {
  const uint32_t cc = RtpGetCsrcCount(p);
  if (list != nullptr)
    for (uint32_t i = 0; i < cc; ++i) list[i] = Get32(p + 12 + 4 * i);
  return cc;
}

void RtpSetVersion(uint8_t* p) { p[0] = (p[0] & 0x3F) | 0x80; }
void RtpSetPayloadType(uint8_t* p, uint8_t pt) { p[1] = (p[1] & 0x80) | (pt & 0x7F); }
void RtpSetSequence(uint8_t* p, uint16_t v) { Put16(p + 2, v); }
void RtpSetTimestamp(uint8_t* p, uint32_t v) { Put32(p + 4, v); }
void RtpSetSsrc(uint8_t* p, uint32_t v) { Put32(p + 8, v); }

// The count comes from byte 0, so that byte must be written before this is called, and list must
// hold at least that many words. The result is where an extension block or the payload goes.
uint8_t* RtpWriteCsrcList(uint8_t* p, const uint32_t* list) {
  const uint32_t cc = RtpGetCsrcCount(p);
  uint8_t* at = p + 12;
  for (uint32_t i = 0; i < cc; ++i, at += 4) Put32(at, list[i]);
  return at;
}

bool RtpSetCsrcList(uint8_t* p, const uint32_t* list, uint32_t count) {
  if (count != RtpGetCsrcCount(p) || (count != 0 && list == nullptr)) return false;
  RtpWriteCsrcList(p, list);
  return true;
}

bool RtpWriteHeaderPadded(uint8_t* packet, const RtpHeaderTemplate* t, uint32_t capacity, const uint8_t* ext,
                          const uint8_t* payload, uint32_t payloadLength, uint8_t alignment, uint32_t* outSize) {
  if (t == nullptr || t->csrcCount >= 16) return false;
  const uint32_t extBytes = ext != nullptr ? 4 + 4u * Get16(ext + 2) : 0;
  const uint32_t header = 12 + 4u * t->csrcCount + extBytes;
  // Summed in 64 bits, so a huge payload length is refused below instead of wrapping to a small
  // size.
  const uint64_t unpadded = uint64_t(header) + payloadLength;
  uint32_t pad = 0;
  // 12 header bytes and 5 of payload make 17; with alignment 4 the remainder is 1, so pad is 3 and
  // the size 20. As alignment is a uint8_t, pad is at most 254 and fits the count byte.
  if (alignment > 1 && unpadded % alignment != 0) pad = alignment - uint32_t(unpadded % alignment);
  if (unpadded + pad > UINT32_MAX) return false;
  const uint32_t size = uint32_t(unpadded + pad);
  // Set before the capacity check, so a caller whose buffer is too small still learns the size
  // needed.
  if (outSize != nullptr) *outSize = size;
  if (packet == nullptr) return true;
  if (capacity < size) return false;
  packet[0] = 0x80 | (ext != nullptr ? 0x10 : 0) | (pad != 0 ? 0x20 : 0) | t->csrcCount;
  // The template keeps the marker in the lowest bit, the packet in the highest. Type 98 with the
  // marker is 0xC5 in the template and becomes 0xE2 here.
  packet[1] = uint8_t((t->markerAndType & 1) << 7) | (t->markerAndType >> 1);
  Put16(packet + 2, t->sequence);
  Put32(packet + 4, t->timestamp);
  Put32(packet + 8, t->ssrc);
  // Reads CC back from packet[0], which therefore has to be complete by now.
  uint8_t* at = RtpWriteCsrcList(packet, t->csrc);
  if (ext != nullptr) std::memcpy(at, ext, extBytes);
  // With a null payload the range keeps its content but still counts in the size, so the caller
  // can fill it in afterwards.
  if (payload != nullptr && payloadLength != 0) std::memcpy(packet + header, payload, payloadLength);
  if (pad != 0) packet[size - 1] = uint8_t(pad);
  return true;
}

bool RtpWriteHeader(uint8_t* packet, const RtpHeaderTemplate* t, uint32_t capacity, const uint8_t* ext,
                    const uint8_t* payload, uint32_t payloadLength, uint32_t* outTotalLength) {
  return RtpWriteHeaderPadded(packet, t, capacity, ext, payload, payloadLength, 0, outTotalLength);
}

// ---- packet holder ----

bool RtpPacketHolder::Init(uint32_t length, const uint8_t* bytes, int copy) {
  // Runs before the arguments are looked at, so a failed Init leaves the holder empty. The bytes
  // must not point into a copy this holder owns, because that copy is freed here.
  Release();
  if (length > kMaxLength || (bytes == nullptr && length != 0)) return false;
  // Any value of copy other than 1 refers to the caller's bytes, which must then outlive their use
  // through the holder. An empty packet is not allocated either.
  if (copy == 1 && length != 0) {
    auto* own = static_cast<uint8_t*>(std::malloc(length));
    if (own == nullptr) return false;
    std::memcpy(own, bytes, length);
    data_ = own;
    owned_ = true;
  } else {
    data_ = bytes;
  }
  length_ = length;
  return true;
}

void RtpPacketHolder::Release() {
  // The const is only that of the member; an owned buffer came from malloc in Init. Clearing
  // owned_ below makes a second Release harmless.
  if (owned_) std::free(const_cast<uint8_t*>(data_));
  data_ = nullptr;
  length_ = 0;
  owned_ = false;
}

// ---- one-byte header extension ----

namespace {

// The low four bits hold the data length minus one; adding that one and the header byte gives the
// total, so 0x35 is 5 + 2 = 7 bytes.
uint32_t ElementSize(uint8_t header) { return (header & 0x0F) + 2u; }

// Header byte and total size of elements 2..7.
struct ElementShape {
  uint8_t header;
  uint8_t size;
};
// Indexed by element id. Entry 1 stays empty because the size of element 1 varies with its count;
// RtpIsExtElement handles it separately.
constexpr ElementShape kShapes[8] = {{0, 0}, {0, 0}, {0x20, 2}, {0x35, 7}, {0x47, 9}, {0x50, 2}, {0x63, 5}, {0x70, 2}};

}  // namespace

bool RtpBuildOneByteExt(uint8_t* out, uint32_t capacity, const uint8_t* const* elements, uint32_t count,
                        uint32_t* outSize) {
  if (count != 0 && elements == nullptr) return false;
  uint32_t used = 0;  // bit per id
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (elements[i] == nullptr) return false;
    const uint8_t id = elements[i][0] >> 4;
    // The bit set refuses a repeated id, since RtpFindExtElement would only ever return the first.
    // It also limits the block to 14 elements of at most 17 bytes, so sum cannot overflow.
    if (id >= 14 || (used & (1u << id))) return false;
    used |= 1u << id;
    sum += ElementSize(elements[i][0]);
  }
  // The block length counts 32-bit words, rounded up: elements of 9 bytes take 3 words, and with
  // the 4-byte block header the size is 16.
  const uint32_t words = (sum + 3) / 4;
  const uint32_t padded = words * 4;
  if (words > 0xFFFF) return false;
  const uint32_t size = padded + 4;
  if (outSize != nullptr) *outSize = size;
  if (out == nullptr) return true;
  if (capacity < size) return false;
  out[0] = 0xBE;
  out[1] = 0xDE;
  Put16(out + 2, uint16_t(words));
  uint8_t* at = out + 4;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = ElementSize(elements[i][0]);
    std::memcpy(at, elements[i], n);
    at += n;
  }
  // The gap up to the word boundary must be zero, because the search skips zero bytes and would
  // take anything else for an element header.
  std::memset(at, 0, out + size - at);
  return true;
}

// The length must match the block's own word count exactly. RtpFindExtElement gets no length and
// relies on that count, so run this check first.
bool RtpIsOneByteExt(const uint8_t* block, uint32_t length) {
  return block != nullptr && length > 3 && length == 4 + 4u * Get16(block + 2) && block[0] == 0xBE &&
         block[1] == 0xDE;
}

const uint8_t* RtpFindExtElement(const uint8_t* block, uint8_t id, uint32_t* outSize) {
  if (outSize != nullptr) *outSize = 0;
  if (block == nullptr) return nullptr;
  const uint32_t area = 4u * Get16(block + 2);
  const uint8_t* elements = block + 4;
  uint32_t at = 0;
  while (at < area) {
    const uint8_t header = elements[at];
    // A zero byte is padding and has no length, so the search moves on by one byte, not by an
    // element size.
    if (header == 0) {
      ++at;
      continue;
    }
    const uint32_t size = ElementSize(header);
    // An element running past the area ends the search: its readers would leave the packet.
    if (size > area - at) return nullptr;
    if ((header >> 4) == id) {
      if (outSize != nullptr) *outSize = size;
      return elements + at;
    }
    at += size;
  }
  return nullptr;
}

// Neither the id nor the size is checked. For kLevel4 (shift 4, width 3) a byte of 0xD8 gives 0xD,
// and the mask leaves 5.
uint32_t RtpExtGetField(const uint8_t* e, RtpExtField f) {
  if (f.width == 16) return Get16(e + f.byte);
  return (e[f.byte] >> f.shift) & ((1u << f.width) - 1);
}

bool RtpExtSetField(uint8_t* e, RtpExtField f, uint32_t value) {
  if (e == nullptr || (e[0] >> 4) != f.id) return false;
  // Any bit left above the width means the value does not fit. The test for 32 comes first because
  // shifting a 32-bit value by its full width is undefined.
  if (f.width < 32 && value >> f.width != 0) return false;
  if (f.width == 16) {
    Put16(e + f.byte, uint16_t(value));
  } else {
    // Clears only the field's own bits, so its neighbours in the same byte keep their values.
    // kLevel4 has the mask 0x70.
    const uint32_t mask = ((1u << f.width) - 1) << f.shift;
    e[f.byte] = uint8_t((e[f.byte] & ~mask) | (value << f.shift));
  }
  return true;
}

bool RtpIsExtElement(const uint8_t* e, uint32_t size, uint8_t id) {
  if (e == nullptr || id == 0 || id > 7) return false;
  if (id == 1) {
    // Two bytes hold the header, the count and the first value; the rest are packed two to a byte.
    // Counts 4 and 5 therefore both need 4 bytes.
    const uint32_t count = e[1] >> 4;
    return (e[0] >> 4) == 1 && size == ElementSize(e[0]) && size == count / 2 + 2;
  }
  return e[0] == kShapes[id].header && size == kShapes[id].size;
}

namespace {

// Writes an element built in a scratch copy only when every field fitted.
bool Finish(uint8_t* out, const uint8_t* built, bool ok, uint32_t* outSize) {
  if (!ok) return false;
  const uint32_t size = ElementSize(built[0]);
  if (outSize != nullptr) *outSize = size;
  if (out != nullptr) std::memcpy(out, built, size);
  return true;
}

// The header byte has to be in place first, because RtpExtSetField compares its id with the
// field's. The remaining bytes start as zero.
bool BuildSimple(uint8_t* out, uint8_t id, RtpExtField field, uint32_t value, uint32_t* outSize) {
  uint8_t e[kRtpExtMaxElement] = {kShapes[id].header};
  return Finish(out, e, RtpExtSetField(e, field, value), outSize);
}

// Stops at the first value that is too wide, leaving e half filled; that is harmless because
// callers pass a scratch element that Finish then does not copy. Members that belong only to the
// other element are not checked.
bool SetFrameFields(uint8_t* e, const RtpExtFrameFields& f, bool four) {
  using namespace rtp_ext;
  bool ok = RtpExtSetField(e, four ? kGroup4 : kGroup3, f.group) && RtpExtSetField(e, four ? kLevel4 : kLevel3, f.level) &&
            RtpExtSetField(e, four ? kFecFirst4 : kFecFirst3, f.fecFirst) &&
            RtpExtSetField(e, four ? kFecLast4 : kFecLast3, f.fecLast) &&
            RtpExtSetField(e, four ? kValue2Bits4 : kValue2Bits3, f.value2) &&
            RtpExtSetField(e, four ? kFrameFirst4 : kFrameFirst3, f.frameFirst) &&
            RtpExtSetField(e, four ? kFrameLast4 : kFrameLast3, f.frameLast) &&
            RtpExtSetField(e, four ? kFlagA4 : kFlagA3, f.flagA) && RtpExtSetField(e, four ? kFlagB4 : kFlagB3, f.flagB);
  if (four) {
    ok = ok && RtpExtSetField(e, kFrameKind4, f.kind) && RtpExtSetField(e, kTemporal4, f.temporal) &&
         RtpExtSetField(e, kWord1Of4, f.words[0]) && RtpExtSetField(e, kWord2Of4, f.words[1]) &&
         RtpExtSetField(e, kWord3Of4, f.words[2]);
  } else {
    ok = ok && RtpExtSetField(e, kFlagC3, f.flagC) && RtpExtSetField(e, kValue3Bits3, f.value3) &&
         RtpExtSetField(e, kWord1Of3, f.words[0]) && RtpExtSetField(e, kWord2Of3, f.words[1]);
  }
  return ok;
}

}  // namespace

// The count sits in the high half of byte 1 and the first value in the low half. Four values a, b,
// c, d become 0x12, 4|a, b|c, d|0, and 15 values fill exactly the 9 bytes of kRtpExtMaxElement.
bool RtpBuildExt1(uint8_t* out, const uint8_t* values, uint32_t n, uint32_t* outSize) {
  if (n > 15 || (n != 0 && values == nullptr)) return false;
  uint8_t e[kRtpExtMaxElement] = {uint8_t(0x10 + n / 2), uint8_t(n << 4)};
  for (uint32_t i = 0; i < n; ++i)
    if (values[i] > 15) return false;
  if (n != 0) e[1] |= values[0];
  for (uint32_t k = 1; k <= n / 2; ++k) {
    const uint8_t high = values[2 * k - 1];
    // With an even count the last byte has no second value, and its low half is zero.
    const uint8_t low = 2 * k < n ? values[2 * k] : 0;
    e[1 + k] = uint8_t(high << 4 | low);
  }
  return Finish(out, e, true, outSize);
}

// Undoes the packing of RtpBuildExt1. A null values array only asks for the count; otherwise it
// needs room for that many, at most 15.
uint32_t RtpReadExt1(const uint8_t* e, uint8_t* values) {
  const uint32_t n = e[1] >> 4;
  if (values != nullptr && n != 0) {
    values[0] = e[1] & 0x0F;
    for (uint32_t k = 1; 2 * k - 1 < n; ++k) {
      values[2 * k - 1] = e[1 + k] >> 4;
      // Keeps the unused low half of the last byte from being written past the count.
      if (2 * k < n) values[2 * k] = e[1 + k] & 0x0F;
    }
  }
  return n;
}

bool RtpSetExt1Value(uint8_t* e, uint32_t k, uint8_t value) {
  if (e == nullptr || (e[0] >> 4) != 1 || k >= uint32_t(e[1] >> 4) || value > 15) return false;
  if (k == 0) {
    e[1] = uint8_t((e[1] & 0xF0) | value);
  } else {
    // Odd k is in the high half and even k in the low half: k = 3 is the high half of byte 3, k =
    // 2 the low half of byte 2.
    uint8_t& b = e[1 + (k + 1) / 2];
    b = (k % 2 == 1) ? uint8_t((b & 0x0F) | value << 4) : uint8_t((b & 0xF0) | value);
  }
  return true;
}

bool RtpBuildExt2(uint8_t* out, uint8_t tier, uint32_t* outSize) {
  return BuildSimple(out, 2, rtp_ext::kTier, tier, outSize);
}

bool RtpBuildExt3(uint8_t* out, const RtpExtFrameFields& fields, uint32_t* outSize) {
  uint8_t e[kRtpExtMaxElement] = {kShapes[3].header};
  return Finish(out, e, SetFrameFields(e, fields, false), outSize);
}

bool RtpBuildExt4(uint8_t* out, const RtpExtFrameFields& fields, uint32_t* outSize) {
  uint8_t e[kRtpExtMaxElement] = {kShapes[4].header};
  return Finish(out, e, SetFrameFields(e, fields, true), outSize);
}

bool RtpBuildExt5(uint8_t* out, uint8_t rotation, uint32_t* outSize) {
  return BuildSimple(out, 5, rtp_ext::kRotation, rotation, outSize);
}

bool RtpBuildExt6(uint8_t* out, uint16_t first, uint16_t second, uint32_t* outSize) {
  uint8_t e[kRtpExtMaxElement] = {kShapes[6].header};
  // Both arguments are 16 bits wide, like their fields, so neither can be refused for its value.
  const bool ok = RtpExtSetField(e, rtp_ext::kSizeSecond, second) && RtpExtSetField(e, rtp_ext::kSizeFirst, first);
  return Finish(out, e, ok, outSize);
}

bool RtpBuildExt7(uint8_t* out, uint8_t streamId, uint32_t* outSize) {
  return BuildSimple(out, 7, rtp_ext::kStreamId, streamId, outSize);
}

}  // namespace Pelam
