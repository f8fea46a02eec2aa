// RTP and RTCP at the byte level (RFC 3550, RFC 4585, RFC 8285 one-byte header extensions):
// stateless readers, checks and writers, the compound RTCP walker with its callback, and the
// per-source receive statistics. All multi-byte fields are big-endian on the wire. Every writer
// answers the size it would write when given no buffer, and writes nothing when a check fails.
//
// The RTP readers take only the packet: run RtpIsValid on it first (the RTCP readers likewise
// after the packet check of RtcpProcessPacket).
#pragma once

#include <cstdint>

namespace Pelam {

// ---- records ----

// Sender information of a sender report; the NTP time has the seconds in the high half.
struct RtcpSenderInfo {
  uint64_t ntp;
  uint32_t rtp;
  uint32_t packets;
  uint32_t octets;
};

// One 24-byte report block: SSRC, loss word (cumulative loss as 24-bit two's complement in bits
// 31..8, fraction lost in bits 7..0), extended highest sequence number, jitter, LSR, DLSR.
struct RtcpReportBlock {
  uint32_t ssrc;
  uint32_t lost;
  uint32_t highestSeq;
  uint32_t jitter;
  uint32_t lsr;
  uint32_t dlsr;
};

inline constexpr uint32_t kRtcpMaxReportBlocks = 31;

// The sink of the compound walker; a plain callback interface.
class IRtcpProcessCallback {
 public:
  virtual void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo* info, const RtcpReportBlock* blocks,
                              uint32_t count) = 0;
  virtual void OnReceiverReport(uint32_t ssrc, const RtcpReportBlock* blocks, uint32_t count) = 0;
  virtual void OnUnused() = 0;  // never called by the walker
  // reason: zero-terminated, or null when the good-bye carries none.
  virtual void OnBye(const uint32_t* ssrcs, uint32_t count, const char* reason) = 0;
  // name: the four name bytes.
  virtual void OnApp(uint32_t ssrc, uint8_t subtype, const uint8_t* name, const uint8_t* data, uint32_t length) = 0;
  virtual void OnFir(uint32_t ssrc) = 0;
  // list: the feedback words in host order.
  virtual void OnNack(uint32_t senderSsrc, uint32_t mediaSsrc, const uint32_t* list, uint32_t count) = 0;
  virtual void OnPli(uint32_t senderSsrc, uint32_t mediaSsrc) = 0;
  virtual void OnPsfbList(uint32_t senderSsrc, uint32_t mediaSsrc, const uint32_t* list, uint32_t count) = 0;

 protected:
  ~IRtcpProcessCallback() = default;
};

// The state from which an RTP header is written.
struct RtpHeaderTemplate {
  uint32_t timestamp;
  uint32_t ssrc;
  uint32_t csrc[15];
  uint8_t csrcCount;      // 0..15
  uint8_t markerAndType;  // bit 0 marker, bits 7..1 payload type
  uint16_t sequence;
};

// Source description input.
struct RtcpSdesItem {
  uint8_t type;
  uint8_t length;
  const uint8_t* data;
};
struct RtcpSdesChunk {
  uint32_t ssrc;
  const RtcpSdesItem* items;
  uint32_t itemCount;
};

// ---- RTP readers and writers ----

bool RtpIsValid(uint32_t length, const uint8_t* packet);
uint8_t RtpGetVersion(const uint8_t* packet);
uint8_t RtpGetCsrcCount(const uint8_t* packet);
bool RtpGetMarker(const uint8_t* packet);
uint8_t RtpGetPayloadType(const uint8_t* packet);
uint16_t RtpGetSequence(const uint8_t* packet);
uint32_t RtpGetTimestamp(const uint8_t* packet);
uint32_t RtpGetSsrc(const uint8_t* packet);
bool RtpGetPaddingBit(const uint8_t* packet);
bool RtpGetExtensionBit(const uint8_t* packet);
uint32_t RtpGetPayloadOffset(const uint8_t* packet);
const uint8_t* RtpGetPayload(const uint8_t* packet);
// Length minus the payload offset minus the padding count.
uint32_t RtpGetPayloadLength(const uint8_t* packet, uint32_t length);
// The extension block and its byte length 4 + 4 x L when X is set; null and 0 otherwise.
const uint8_t* RtpGetExtBlock(const uint8_t* packet, uint32_t* outLength);
// The extension block (offset 12 + 4 x CC) when X is set, else null.
const uint8_t* RtpGetExtHeader(const uint8_t* packet);
// Copies block over the packet's extension block when both have the same byte length.
bool RtpReplaceExtBlock(uint8_t* packet, const uint8_t* block);
// Fills list with the CC CSRCs; returns CC.
uint32_t RtpReadCsrcList(const uint8_t* packet, uint32_t* list);

void RtpSetVersion(uint8_t* packet);
void RtpSetPayloadType(uint8_t* packet, uint8_t payloadType);
void RtpSetSequence(uint8_t* packet, uint16_t sequence);
void RtpSetTimestamp(uint8_t* packet, uint32_t timestamp);
void RtpSetSsrc(uint8_t* packet, uint32_t ssrc);
// Writes CC words (CC from byte 0) from offset 12; returns the position after them.
uint8_t* RtpWriteCsrcList(uint8_t* packet, const uint32_t* list);
// Succeeds only when count equals the packet's CC.
bool RtpSetCsrcList(uint8_t* packet, const uint32_t* list, uint32_t count);

// Header, CSRCs, extension block, payload and padding to a multiple of alignment (0 or 1: none).
// A null packet only answers the size.
bool RtpWriteHeaderPadded(uint8_t* packet, const RtpHeaderTemplate* header, uint32_t capacity,
                          const uint8_t* extensionBlock, const uint8_t* payload, uint32_t payloadLength,
                          uint8_t alignment, uint32_t* outSize);
// The same without padding; X is set exactly when an extension block is given.
bool RtpWriteHeader(uint8_t* packet, const RtpHeaderTemplate* header, uint32_t capacity,
                    const uint8_t* extensionBlock, const uint8_t* payload, uint32_t payloadLength,
                    uint32_t* outTotalLength);

// One RTP packet, copied or referred to.
class RtpPacketHolder {
 public:
  static constexpr uint32_t kMaxLength = 102400;
  RtpPacketHolder() = default;
  ~RtpPacketHolder() { Release(); }
  RtpPacketHolder(const RtpPacketHolder&) = delete;
  RtpPacketHolder& operator=(const RtpPacketHolder&) = delete;

  // Empties the holder, then copies (copy 1) or refers to the bytes. False (empty) for a length
  // above kMaxLength, null bytes, or a copy that cannot be allocated.
  bool Init(uint32_t length, const uint8_t* bytes, int copy);
  // Frees the holder's own copy; a referring holder is emptied and the caller's bytes stay.
  void Release();

  const uint8_t* Data() const { return data_; }
  uint32_t Length() const { return length_; }
  bool OwnsCopy() const { return owned_; }
  uint16_t GetSequence() const { return RtpGetSequence(data_); }
  uint32_t GetTimestamp() const { return RtpGetTimestamp(data_); }
  uint32_t GetSsrc() const { return RtpGetSsrc(data_); }
  const uint8_t* GetPayload() const { return RtpGetPayload(data_); }
  uint32_t GetPayloadLength() const { return RtpGetPayloadLength(data_, length_); }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
  bool owned_ = false;
};

// ---- one-byte header extension (block marker 0xBEDE) ----

// Builds a block of count elements (each given by its bytes, header byte first). Fails for a
// null element, an id of 14 or 15, a repeated id, or too small a buffer. A null out only
// answers the size.
bool RtpBuildOneByteExt(uint8_t* out, uint32_t capacity, const uint8_t* const* elements, uint32_t count,
                        uint32_t* outSize);
bool RtpIsOneByteExt(const uint8_t* block, uint32_t length);
// The element's header byte and its total size, or null and 0. Only elements that lie wholly
// inside the block's element area are found.
const uint8_t* RtpFindExtElement(const uint8_t* block, uint8_t id, uint32_t* outSize);

// The largest element (element 4) has 9 bytes.
inline constexpr uint32_t kRtpExtMaxElement = 9;

// A bit field of an element: the element id, the byte (0 is the header byte), the lowest bit
// and the width. 16-bit values have width 16 and span the byte and the next.
struct RtpExtField {
  uint8_t id;
  uint8_t byte;
  uint8_t shift;
  uint8_t width;
};
namespace rtp_ext {
inline constexpr RtpExtField kTier{2, 1, 4, 4};
// Elements 3 and 4, byte 1.
inline constexpr RtpExtField kGroup3{3, 1, 7, 1}, kLevel3{3, 1, 4, 3}, kFecFirst3{3, 1, 3, 1}, kFecLast3{3, 1, 2, 1},
    kValue2Bits3{3, 1, 0, 2};
inline constexpr RtpExtField kGroup4{4, 1, 7, 1}, kLevel4{4, 1, 4, 3}, kFecFirst4{4, 1, 3, 1}, kFecLast4{4, 1, 2, 1},
    kValue2Bits4{4, 1, 0, 2};
// Element 3, byte 2 and the two 16-bit values.
inline constexpr RtpExtField kFrameFirst3{3, 2, 7, 1}, kFrameLast3{3, 2, 6, 1}, kFlagA3{3, 2, 5, 1},
    kFlagB3{3, 2, 4, 1}, kFlagC3{3, 2, 3, 1}, kValue3Bits3{3, 2, 0, 3}, kWord1Of3{3, 3, 0, 16},
    kWord2Of3{3, 5, 0, 16};
// Element 4, byte 2 and the three 16-bit values.
inline constexpr RtpExtField kFrameFirst4{4, 2, 7, 1}, kFrameLast4{4, 2, 6, 1}, kFlagA4{4, 2, 5, 1},
    kFlagB4{4, 2, 4, 1}, kFrameKind4{4, 2, 2, 2}, kTemporal4{4, 2, 0, 2}, kWord1Of4{4, 3, 0, 16},
    kWord2Of4{4, 5, 0, 16}, kWord3Of4{4, 7, 0, 16};
inline constexpr RtpExtField kRotation{5, 1, 6, 2};
// Element 6: bytes 1-2 hold the builder's second argument, bytes 3-4 its first.
inline constexpr RtpExtField kSizeSecond{6, 1, 0, 16}, kSizeFirst{6, 3, 0, 16};
inline constexpr RtpExtField kStreamId{7, 1, 0, 8};
}  // namespace rtp_ext

// Field access on an element that passed RtpIsExtElement for the field's id. The setter refuses
// (false, nothing written) a value wider than the field or an element of another id.
uint32_t RtpExtGetField(const uint8_t* element, RtpExtField field);
bool RtpExtSetField(uint8_t* element, RtpExtField field, uint32_t value);

// True when the element is not null, its header byte is that of element id and its total size
// is as the layout says (element 1: also (count / 2) + 2).
bool RtpIsExtElement(const uint8_t* element, uint32_t size, uint8_t id);

// The fields of elements 3 and 4 (element 3 uses flagC and value3, element 4 kind and temporal).
struct RtpExtFrameFields {
  uint8_t group, level, fecFirst, fecLast, value2;
  uint8_t frameFirst, frameLast, flagA, flagB, flagC, value3, kind, temporal;
  uint16_t words[3];
};

// Element builders: the element bytes (at most kRtpExtMaxElement) and their total size; a null
// out answers the size. False, nothing written, when a value exceeds its width.
bool RtpBuildExt1(uint8_t* out, const uint8_t* values, uint32_t n, uint32_t* outSize);
bool RtpBuildExt2(uint8_t* out, uint8_t tier, uint32_t* outSize);
bool RtpBuildExt3(uint8_t* out, const RtpExtFrameFields& fields, uint32_t* outSize);
bool RtpBuildExt4(uint8_t* out, const RtpExtFrameFields& fields, uint32_t* outSize);
bool RtpBuildExt5(uint8_t* out, uint8_t rotation, uint32_t* outSize);
bool RtpBuildExt6(uint8_t* out, uint16_t first, uint16_t second, uint32_t* outSize);
bool RtpBuildExt7(uint8_t* out, uint8_t streamId, uint32_t* outSize);
// Element 1's values (up to 15); returns their count.
uint32_t RtpReadExt1(const uint8_t* element, uint8_t* values);
// Sets value k of element 1 (k below its count, value at most 15).
bool RtpSetExt1Value(uint8_t* element, uint32_t k, uint8_t value);

// ---- RTCP ----

bool RtcpHasValidHeader(const uint8_t* packet, uint32_t length);
uint8_t RtcpGetPacketType(const uint8_t* packet);
// Report count, source count, subtype or feedback format (low five bits of byte 0).
uint8_t RtcpGetCount(const uint8_t* packet);
// (length field + 1) x 4.
uint32_t RtcpGetPacketLength(const uint8_t* packet);
// The packet length minus the padding count when P is set.
uint32_t RtcpGetUnpaddedLength(const uint8_t* packet);

class IRtcpPacketHandler {
 public:
  virtual void OnRtcpPacket(const uint8_t* packet, uint32_t length) = 0;

 protected:
  ~IRtcpPacketHandler() = default;
};
// Hands each packet of a compound to the handler, the last one clipped to the bytes left.
void RtcpSplitCompound(const uint8_t* data, uint32_t length, IRtcpPacketHandler* handler);

void RtcpReadSenderInfo(const uint8_t* packet, RtcpSenderInfo* out);
uint32_t RtcpReadSRBlocks(const uint8_t* packet, RtcpReportBlock* out);
bool RtcpIsValidRR(const uint8_t* packet);
uint32_t RtcpReadRRBlocks(const uint8_t* packet, RtcpReportBlock* out);
bool RtcpIsValidSdes(const uint8_t* packet);
uint32_t RtcpReadByeSsrcs(const uint8_t* packet, uint32_t* out);
bool RtcpIsValidApp(const uint8_t* packet);
bool RtcpIsValidFeedback(const uint8_t* packet);
// Two values per feedback word: PID, then BLP. Returns the number of words.
uint32_t RtcpReadNackList(const uint8_t* packet, uint16_t* out);
// One value per feedback word: First in bits 12..0, Number in 25..13, PictureID in 31..26.
uint32_t RtcpReadSliList(const uint8_t* packet, uint32_t* out);

// Writers. alignment 0 or 1: no padding; otherwise a multiple of 4, and the packet is padded to
// a multiple of it (P set, the count in the last byte). A null buffer only answers the size.
bool RtcpWriteSRAligned(const RtcpSenderInfo* info, uint8_t* buffer, uint32_t capacity, uint32_t senderSsrc,
                        const RtcpReportBlock* blocks, uint32_t count, uint8_t alignment, uint32_t* outSize);
bool RtcpWriteRRAligned(uint32_t* outSize, uint8_t* buffer, uint32_t capacity, uint32_t senderSsrc,
                        const RtcpReportBlock* blocks, uint32_t count, uint8_t alignment);
bool RtcpWriteSdes(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, const RtcpSdesChunk* chunks,
                   uint32_t chunkCount, uint8_t alignment);
bool RtcpWriteBye(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, const uint32_t* ssrcs, uint32_t count,
                  const char* reason, uint32_t reasonLength, uint8_t alignment);
bool RtcpWriteApp(uint8_t* buffer, uint32_t capacity, uint32_t ssrc, uint8_t subtype, const uint8_t* name,
                  const uint8_t* data, uint32_t dataLength, uint8_t alignment, uint32_t* outSize);
bool RtcpWriteFeedback(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, uint8_t type, uint8_t format,
                       uint32_t senderSsrc, uint32_t mediaSsrc, const uint8_t* fci, uint32_t fciLength,
                       uint8_t alignment);
bool RtcpWriteRtpfb(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, uint8_t format, uint32_t senderSsrc,
                    uint32_t mediaSsrc, const uint8_t* fci, uint32_t fciLength, uint8_t alignment);
bool RtcpWritePli(uint8_t* buffer, uint32_t* outSize, uint32_t capacity, uint32_t senderSsrc, uint32_t mediaSsrc,
                  uint8_t alignment);

// Sender and receiver reports without padding, in the sessions' argument orders.
bool RtcpWriteSR(uint32_t senderSsrc, uint32_t* outSize, uint8_t* buffer, uint32_t capacity,
                 const RtcpSenderInfo* info, const RtcpReportBlock* blocks, uint32_t count);
bool RtcpWriteRR(uint8_t* buffer, uint32_t senderSsrc, uint32_t capacity, const RtcpReportBlock* blocks,
                 uint32_t count, uint32_t* outSize);

// Walks a compound packet and dispatches each packet that passes its checks.
void RtcpProcessCompound(const uint8_t* data, uint32_t length, IRtcpProcessCallback* sink);
void RtcpProcessPacket(const uint8_t* packet, uint32_t length, IRtcpProcessCallback* sink);

// ---- receive statistics of one source ----

struct RtpSourceStats {
  uint8_t initialised = 0;
  uint16_t maxSeq = 0;         // highest sequence number
  uint32_t cycles = 0;         // multiples of 0x10000
  uint32_t baseSeq = 0;
  uint32_t received = 0;
  uint32_t expectedPrior = 0;  // at the last report
  uint32_t receivedPrior = 0;  // at the last report
  int32_t transit = 0;         // of the last packet, 90 kHz units
  uint32_t jitter = 0;         // scaled by 16

  void Update(uint32_t arrivalMs, uint16_t sequence, uint32_t rtpTimestamp);
  // False while nothing was received; else fills the loss word, the extended highest sequence
  // number and the jitter, and starts the next report interval.
  bool MakeReportBlock(RtcpReportBlock* out);
};

}  // namespace Pelam
