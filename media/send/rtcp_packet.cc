// RTCP packets: checks, readers, writers, the compound walk and the dispatch to the sessions.
#include <cstring>
#include <memory>
#include <new>

#include "media/send/rtp_rtcp.h"
#include "media/send/wire.h"

namespace Pelam {

using wire::Get16;
using wire::Get32;
using wire::Put16;
using wire::Put32;

bool RtcpHasValidHeader(const uint8_t* p, uint32_t length) { return p != nullptr && length > 3 && (p[0] >> 6) == 2; }
uint8_t RtcpGetPacketType(const uint8_t* p) { return p[1]; }
uint8_t RtcpGetCount(const uint8_t* p) { return p[0] & 0x1F; }
uint32_t RtcpGetPacketLength(const uint8_t* p) { return (Get16(p + 2) + 1u) * 4; }

uint32_t RtcpGetUnpaddedLength(const uint8_t* p) {
  const uint32_t length = RtcpGetPacketLength(p);
  return (p[0] & 0x20) ? length - p[length - 1] : length;
}

void RtcpSplitCompound(const uint8_t* data, uint32_t length, IRtcpPacketHandler* handler) {
  if (data == nullptr || handler == nullptr) return;
  if (length <= 3) {
    handler->OnRtcpPacket(data, length);
    return;
  }
  while (length != 0) {
    uint32_t n = length >= 4 ? RtcpGetPacketLength(data) : length;
    if (n > length) n = length;
    handler->OnRtcpPacket(data, n);
    if (n == length) break;
    data += n;
    length -= n;
  }
}

namespace {

void ReadBlock(const uint8_t* at, RtcpReportBlock* b) {
  b->ssrc = Get32(at);
  b->lost = uint32_t(at[4]) | (Get32(at + 4) << 8);  // fraction byte, then 24-bit cumulative loss
  b->highestSeq = Get32(at + 8);
  b->jitter = Get32(at + 12);
  b->lsr = Get32(at + 16);
  b->dlsr = Get32(at + 20);
}

void WriteBlock(uint8_t* at, const RtcpReportBlock& b) {
  Put32(at, b.ssrc);
  Put32(at + 4, (b.lost >> 8) | (b.lost << 24));
  Put32(at + 8, b.highestSeq);
  Put32(at + 12, b.jitter);
  Put32(at + 16, b.lsr);
  Put32(at + 20, b.dlsr);
}

uint32_t ReadBlocks(const uint8_t* p, uint32_t offset, RtcpReportBlock* out) {
  const uint32_t count = RtcpGetCount(p);
  if (out != nullptr)
    for (uint32_t i = 0; i < count; ++i) ReadBlock(p + offset + 24 * i, out + i);
  return count;
}

// The common steps of every writer: alignment and size, the size query, the capacity, and the
// header with padding. Returns the padding count, or -1 when the writer must fail.
struct Layout {
  uint32_t size;
  uint32_t pad;
};

bool Plan(uint32_t body, uint8_t alignment, Layout* out) {
  if (alignment > 1 && alignment % 4 != 0) return false;
  uint32_t pad = 0;
  if (alignment > 1 && body % alignment != 0) pad = alignment - body % alignment;
  const uint64_t size = uint64_t(body) + pad;
  if (size > 4u * 0x10000u) return false;  // the length field holds at most 0xFFFF
  out->size = uint32_t(size);
  out->pad = pad;
  return true;
}

// Stores the size; true when the caller may go on and write (a buffer that is large enough).
enum class Go { kFail, kSizeOnly, kWrite };
Go Start(uint8_t* buffer, uint32_t capacity, const Layout& l, uint32_t* outSize) {
  if (buffer == nullptr) {
    if (outSize != nullptr) *outSize = l.size;
    return Go::kSizeOnly;
  }
  if (capacity < l.size) return Go::kFail;
  if (outSize != nullptr) *outSize = l.size;
  return Go::kWrite;
}

void WriteHeader(uint8_t* buffer, uint8_t count, uint8_t type, const Layout& l) {
  buffer[0] = uint8_t(0x80 | (l.pad != 0 ? 0x20 : 0) | (count & 0x1F));
  buffer[1] = type;
  Put16(buffer + 2, uint16_t(l.size / 4 - 1));
  if (l.pad != 0) buffer[l.size - 1] = uint8_t(l.pad);
}

}  // namespace

void RtcpReadSenderInfo(const uint8_t* p, RtcpSenderInfo* out) {
  out->ntp = uint64_t(Get32(p + 8)) << 32 | Get32(p + 12);
  out->rtp = Get32(p + 16);
  out->packets = Get32(p + 20);
  out->octets = Get32(p + 24);
}

uint32_t RtcpReadSRBlocks(const uint8_t* p, RtcpReportBlock* out) { return ReadBlocks(p, 28, out); }
uint32_t RtcpReadRRBlocks(const uint8_t* p, RtcpReportBlock* out) { return ReadBlocks(p, 8, out); }

bool RtcpIsValidRR(const uint8_t* p) {
  return p[1] == 201 && RtcpGetUnpaddedLength(p) == 8 + 24u * RtcpGetCount(p);
}

bool RtcpIsValidSdes(const uint8_t* p) {
  if (p[1] != 202) return false;
  const uint32_t unpadded = RtcpGetUnpaddedLength(p);
  if (unpadded < 4 || unpadded > RtcpGetPacketLength(p)) return false;  // padding count past the packet
  uint32_t n = unpadded - 4;
  const uint8_t* at = p + 4;
  for (uint32_t c = RtcpGetCount(p); c != 0; --c) {
    const uint8_t* chunk = at;
    if (n < 4) return false;
    n -= 4;
    at += 4;
    while (n != 0 && *at != 0) {
      if (n < 2 || n - 2 < at[1]) return false;
      const uint32_t item = at[1] + 2u;
      n -= item;
      at += item;
    }
    if (n == 0) return false;  // the terminating zero
    --n;
    ++at;
    const uint32_t misalign = uint32_t(at - chunk) % 4;
    if (misalign != 0) {
      const uint32_t fill = 4 - misalign;
      if (n < fill) return false;
      n -= fill;
      at += fill;
    }
  }
  return true;
}

uint32_t RtcpReadByeSsrcs(const uint8_t* p, uint32_t* out) {
  const uint32_t count = RtcpGetCount(p);
  if (out != nullptr)
    for (uint32_t i = 0; i < count; ++i) out[i] = Get32(p + 4 + 4 * i);
  return count;
}

bool RtcpIsValidApp(const uint8_t* p) { return p[1] == 204 && RtcpGetUnpaddedLength(p) > 11; }

bool RtcpIsValidFeedback(const uint8_t* p) {
  const uint32_t unpadded = RtcpGetUnpaddedLength(p);
  return unpadded > 12 && (unpadded - 12) % 4 == 0;
}

uint32_t RtcpReadNackList(const uint8_t* p, uint16_t* out) {
  const uint32_t words = (RtcpGetUnpaddedLength(p) - 12) / 4;
  if (out != nullptr)
    for (uint32_t i = 0; i < words; ++i) {
      out[2 * i] = Get16(p + 12 + 4 * i);
      out[2 * i + 1] = Get16(p + 14 + 4 * i);
    }
  return words;
}

uint32_t RtcpReadSliList(const uint8_t* p, uint32_t* out) {
  const uint32_t words = (RtcpGetUnpaddedLength(p) - 12) / 4;
  if (out != nullptr)
    for (uint32_t i = 0; i < words; ++i) {
      // On the wire: First in bits 31..19, Number in 18..6, PictureID in 5..0.
      const uint32_t w = Get32(p + 12 + 4 * i);
      out[i] = (w >> 19) | ((w >> 6) & 0x1FFF) << 13 | (w & 0x3F) << 26;
    }
  return words;
}

// ---- writers ----

bool RtcpWriteSRAligned(const RtcpSenderInfo* info, uint8_t* buffer, uint32_t capacity, uint32_t senderSsrc,
                        const RtcpReportBlock* blocks, uint32_t count, uint8_t alignment, uint32_t* outSize) {
  Layout l{};
  if (count >= 32 || !Plan(28 + 24 * count, alignment, &l)) return false;
  const Go go = Start(buffer, capacity, l, outSize);
  if (go != Go::kWrite) return go == Go::kSizeOnly;
  if ((count != 0 && blocks == nullptr) || info == nullptr) return false;
  WriteHeader(buffer, uint8_t(count), 200, l);
  Put32(buffer + 4, senderSsrc);
  Put32(buffer + 8, uint32_t(info->ntp >> 32));
  Put32(buffer + 12, uint32_t(info->ntp));
  Put32(buffer + 16, info->rtp);
  Put32(buffer + 20, info->packets);
  Put32(buffer + 24, info->octets);
  for (uint32_t i = 0; i < count; ++i) WriteBlock(buffer + 28 + 24 * i, blocks[i]);
  return true;
}

bool RtcpWriteRRAligned(uint32_t* outSize, uint8_t* buffer, uint32_t capacity, uint32_t senderSsrc,
                        const RtcpReportBlock* blocks, uint32_t count, uint8_t alignment) {
  Layout l{};
  if (count >= 32 || !Plan(8 + 24 * count, alignment, &l)) return false;
  const Go go = Start(buffer, capacity, l, outSize);
  if (go != Go::kWrite) return go == Go::kSizeOnly;
  if (count != 0 && blocks == nullptr) return false;
  WriteHeader(buffer, uint8_t(count), 201, l);
  Put32(buffer + 4, senderSsrc);
  for (uint32_t i = 0; i < count; ++i) WriteBlock(buffer + 8 + 24 * i, blocks[i]);
  return true;
}

bool RtcpWriteSdes(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, const RtcpSdesChunk* chunks,
                   uint32_t chunkCount, uint8_t alignment) {
  if (chunkCount >= 32 || (chunkCount != 0 && chunks == nullptr)) return false;
  uint64_t body = 4;
  for (uint32_t c = 0; c < chunkCount; ++c) {
    const RtcpSdesChunk& chunk = chunks[c];
    if (chunk.itemCount != 0 && chunk.items == nullptr) return false;
    uint64_t s = 0;
    for (uint32_t i = 0; i < chunk.itemCount; ++i) {
      if (chunk.items[i].length != 0 && chunk.items[i].data == nullptr) return false;
      s += chunk.items[i].length + 2u;
    }
    body += 4 + s + (4 - s % 4);
  }
  Layout l{};
  if (body > 4u * 0x10000u || !Plan(uint32_t(body), alignment, &l)) return false;
  const Go go = Start(buffer, capacity, l, outSize);
  if (go != Go::kWrite) return go == Go::kSizeOnly;
  WriteHeader(buffer, uint8_t(chunkCount), 202, l);
  uint8_t* at = buffer + 4;
  for (uint32_t c = 0; c < chunkCount; ++c) {
    Put32(at, chunks[c].ssrc);
    at += 4;
    uint32_t s = 0;
    for (uint32_t i = 0; i < chunks[c].itemCount; ++i) {
      const RtcpSdesItem& item = chunks[c].items[i];
      at[0] = item.type;
      at[1] = item.length;
      if (item.length != 0) std::memcpy(at + 2, item.data, item.length);
      at += item.length + 2u;
      s += item.length + 2u;
    }
    const uint32_t zeros = 4 - s % 4;
    std::memset(at, 0, zeros);
    at += zeros;
  }
  return true;
}

bool RtcpWriteBye(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, const uint32_t* ssrcs, uint32_t count,
                  const char* reason, uint32_t reasonLength, uint8_t alignment) {
  // The reason's length travels in one byte.
  if (count >= 32 || reasonLength > 255) return false;
  const bool hasReason = reason != nullptr && reasonLength != 0;
  const uint32_t reasonBytes = hasReason ? (reasonLength / 4 + 1) * 4 : 0;
  Layout l{};
  if (!Plan(4 + 4 * count + reasonBytes, alignment, &l)) return false;
  const Go go = Start(buffer, capacity, l, outSize);
  if (go != Go::kWrite) return go == Go::kSizeOnly;
  if (count != 0 && ssrcs == nullptr) return false;
  WriteHeader(buffer, uint8_t(count), 203, l);
  for (uint32_t i = 0; i < count; ++i) Put32(buffer + 4 + 4 * i, ssrcs[i]);
  if (hasReason) {
    uint8_t* at = buffer + 4 + 4 * count;
    at[0] = uint8_t(reasonLength);
    std::memcpy(at + 1, reason, reasonLength);
    std::memset(at + 1 + reasonLength, 0, reasonBytes - 1 - reasonLength);
  }
  return true;
}

bool RtcpWriteApp(uint8_t* buffer, uint32_t capacity, uint32_t ssrc, uint8_t subtype, const uint8_t* name,
                  const uint8_t* data, uint32_t dataLength, uint8_t alignment, uint32_t* outSize) {
  if (subtype >= 32 || name == nullptr || dataLength % 4 != 0 || dataLength > 4u * 0x10000u) return false;
  Layout l{};
  if (!Plan(12 + dataLength, alignment, &l)) return false;
  const Go go = Start(buffer, capacity, l, outSize);
  if (go != Go::kWrite) return go == Go::kSizeOnly;
  if (dataLength != 0 && data == nullptr) return false;
  WriteHeader(buffer, subtype, 204, l);
  Put32(buffer + 4, ssrc);
  std::memcpy(buffer + 8, name, 4);
  if (dataLength != 0) std::memcpy(buffer + 12, data, dataLength);
  return true;
}

bool RtcpWriteFeedback(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, uint8_t type, uint8_t format,
                       uint32_t senderSsrc, uint32_t mediaSsrc, const uint8_t* fci, uint32_t fciLength,
                       uint8_t alignment) {
  if (format >= 32 || (type != 205 && type != 206) || (fciLength != 0 && fci == nullptr) ||
      fciLength > 4u * 0x10000u)
    return false;
  Layout l{};
  if (!Plan(12 + fciLength, alignment, &l)) return false;
  const Go go = Start(buffer, capacity, l, outSize);
  if (go != Go::kWrite) return go == Go::kSizeOnly;
  WriteHeader(buffer, format, type, l);
  Put32(buffer + 4, senderSsrc);
  Put32(buffer + 8, mediaSsrc);
  if (fciLength != 0) std::memcpy(buffer + 12, fci, fciLength);
  return true;
}

bool RtcpWriteRtpfb(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, uint8_t format, uint32_t senderSsrc,
                    uint32_t mediaSsrc, const uint8_t* fci, uint32_t fciLength, uint8_t alignment) {
  return RtcpWriteFeedback(buffer, outSize, capacity, 205, format, senderSsrc, mediaSsrc, fci, fciLength, alignment);
}

bool RtcpWritePli(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, uint32_t senderSsrc, uint32_t mediaSsrc,
                  uint8_t alignment) {
  return RtcpWriteFeedback(buffer, outSize, capacity, 206, 1, senderSsrc, mediaSsrc, nullptr, 0, alignment);
}

bool RtcpWriteSR(uint32_t senderSsrc, uint32_t* outSize, uint8_t* buffer, uint32_t capacity,
                 const RtcpSenderInfo* info, const RtcpReportBlock* blocks, uint32_t count) {
  return RtcpWriteSRAligned(info, buffer, capacity, senderSsrc, blocks, count, 0, outSize);
}

bool RtcpWriteRR(uint8_t* buffer, uint32_t senderSsrc, uint32_t capacity, const RtcpReportBlock* blocks,
                 uint32_t count, uint32_t* outSize) {
  return RtcpWriteRRAligned(outSize, buffer, capacity, senderSsrc, blocks, count, 0);
}

// ---- walk and dispatch ----

namespace {

class Dispatcher final : public IRtcpPacketHandler {
 public:
  explicit Dispatcher(IRtcpProcessCallback* sink) : sink_(sink) {}
  void OnRtcpPacket(const uint8_t* packet, uint32_t length) override { RtcpProcessPacket(packet, length, sink_); }

 private:
  IRtcpProcessCallback* sink_;
};

// The feedback words of a packet in host order; most packets fit the small buffer.
class FciWords {
 public:
  explicit FciWords(const uint8_t* p) : count_((RtcpGetUnpaddedLength(p) - 12) / 4) {
    words_ = small_;
    if (count_ > kSmall) {
      heap_.reset(new (std::nothrow) uint32_t[count_]);
      words_ = heap_.get();
    }
    if (words_ != nullptr)
      for (uint32_t i = 0; i < count_; ++i) words_[i] = Get32(p + 12 + 4 * i);
  }
  const uint32_t* Words() const { return words_; }
  uint32_t Count() const { return count_; }

 private:
  static constexpr uint32_t kSmall = 64;
  uint32_t count_;
  uint32_t small_[kSmall];
  std::unique_ptr<uint32_t[]> heap_;
  uint32_t* words_;
};

void DispatchBye(const uint8_t* p, uint32_t unpadded, IRtcpProcessCallback* sink) {
  const uint32_t count = RtcpGetCount(p);
  const uint32_t listEnd = 4 + 4 * count;
  if (unpadded < listEnd) return;
  char reason[256];
  const char* given = nullptr;
  if (unpadded > listEnd) {
    const uint32_t n = p[listEnd];
    if (listEnd + 1 + n > unpadded) return;
    std::memcpy(reason, p + listEnd + 1, n);
    reason[n] = 0;
    given = reason;
  }
  uint32_t ssrcs[32];
  RtcpReadByeSsrcs(p, ssrcs);
  sink->OnBye(ssrcs, count, given);
}

}  // namespace

void RtcpProcessCompound(const uint8_t* data, uint32_t length, IRtcpProcessCallback* sink) {
  if (sink == nullptr) return;
  Dispatcher d(sink);
  RtcpSplitCompound(data, length, &d);
}

void RtcpProcessPacket(const uint8_t* p, uint32_t length, IRtcpProcessCallback* sink) {
  if (sink == nullptr || !RtcpHasValidHeader(p, length) || length != RtcpGetPacketLength(p)) return;
  if ((p[0] & 0x20) && (p[length - 1] % 4 != 0 || p[length - 1] > length)) return;
  const uint8_t type = p[1];
  if (type < 192 || type > 206) return;
  const uint32_t unpadded = RtcpGetUnpaddedLength(p);
  const uint32_t count = RtcpGetCount(p);
  switch (type) {
    case 192:
      if (unpadded == 8) sink->OnFir(Get32(p + 4));
      break;
    case 200:
      if (unpadded == 28 + 24 * count) {
        RtcpSenderInfo info{};
        RtcpReportBlock blocks[32];
        RtcpReadSenderInfo(p, &info);
        RtcpReadSRBlocks(p, blocks);
        sink->OnSenderReport(Get32(p + 4), &info, blocks, count);
      }
      break;
    case 201:
      if (RtcpIsValidRR(p)) {
        RtcpReportBlock blocks[32];
        RtcpReadRRBlocks(p, blocks);
        sink->OnReceiverReport(Get32(p + 4), blocks, count);
      }
      break;
    case 203:
      DispatchBye(p, unpadded, sink);
      break;
    case 204:
      if (RtcpIsValidApp(p)) sink->OnApp(Get32(p + 4), uint8_t(count), p + 8, p + 12, unpadded - 12);
      break;
    case 205:
      if (unpadded > 11 && count == 1 && RtcpIsValidFeedback(p)) {
        const FciWords fci(p);
        if (fci.Words() != nullptr) sink->OnNack(Get32(p + 4), Get32(p + 8), fci.Words(), fci.Count());
      }
      break;
    case 206:
      if (unpadded <= 11) break;
      if (count == 1) {
        sink->OnPli(Get32(p + 4), Get32(p + 8));
      } else if (count == 2 && RtcpIsValidFeedback(p)) {
        const FciWords fci(p);
        if (fci.Words() != nullptr) sink->OnPsfbList(Get32(p + 4), Get32(p + 8), fci.Words(), fci.Count());
      }
      break;
    default:
      break;
  }
}

}  // namespace Pelam
