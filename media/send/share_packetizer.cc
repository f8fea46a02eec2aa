/*
 * Cuts an encoded unit into RTP packets, cuts a cursor message into numbered fragments, and
 * computes FEC packets for the RTP ones. Packetize marks the first and last packet of each FEC
 * group in element 4, and MakeFecPackets finds the groups by those marks, so it needs the packets
 * in the order Packetize left them. Loss reports reach OnLoss, which picks the level the next
 * MakeFecPackets call uses. An output list owns its buffers: each call first releases what the
 * list holds, and a failed call leaves it empty.
 */
#include "media/send/share_packetizer.h"

#include <openssl/rand.h>

#include <cstring>

#include "media/receive/packet_fec.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/wire.h"
#include "platform/clock/clock.h"

namespace Pelam {

namespace share_pkt {
namespace {

// How long the largest reported loss holds the FEC level up when no larger one follows.
constexpr uint32_t kLossWindowMs = 10000;

// Passes over null entries and empties the list, so a second call cannot release a buffer twice.
void ReleaseAll(SharePacketList* list) {
  for (CSimpleBuffer* b : *list) {
    if (b != nullptr) b->Release();
  }
  list->clear();
}

// Takes n packet buffers into `out`; false (nothing kept) when the pool cannot give them all.
bool TakeBuffers(CSimpleBufferPoolBase* pool, uint32_t n, SharePacketList* out) {
  // The list must arrive empty: callers index it from 0, and a failed Alloc releases everything in
  // it.
  out->reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    CSimpleBuffer* b = pool->Alloc(kSharePacketBuffer);
    if (b == nullptr) {
      ReleaseAll(out);
      return false;
    }
    out->push_back(b);
  }
  return true;
}

// Piece f (0-based) of `total` bytes split into n pieces: the first total mod n one byte longer.
uint32_t PieceSize(uint32_t total, uint32_t n, uint32_t f) { return total / n + (f < total % n ? 1 : 0); }

}  // namespace
}  // namespace share_pkt

uint32_t ShareRandomWord() {
  uint32_t v = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
    // Without the random source the values are only less surprising, never wrong.
    v = static_cast<uint32_t>(plat::clock::monotonic_us());
  }
  return v;
}

// ---- packetiser ----

bool ShareRtpPacketizer::Init(uint32_t ssrc, uint8_t streamTag) {
  ssrc_ = ssrc;
  stream_tag_ = streamTag;
  // Both start equal and Packetize raises sequence_ before using it, so the first packet carries
  // first_sequence_ + 1.
  first_sequence_ = sequence_ = static_cast<uint16_t>(ShareRandomWord());
  return true;
}

bool ShareRtpPacketizer::PacketizeUnit(const ShareUnitInfo& unit, CSimpleBufferPoolBase* pool,
                                       SharePacketList* out) {
  return Packetize(unit, false, pool, out);
}

bool ShareRtpPacketizer::PacketizeLayeredUnit(const ShareUnitInfo& unit, CSimpleBufferPoolBase* pool,
                                              SharePacketList* out) {
  return Packetize(unit, true, pool, out);
}

bool ShareRtpPacketizer::Packetize(const ShareUnitInfo& unit, bool layered, CSimpleBufferPoolBase* pool,
                                   SharePacketList* out) {
  if (out == nullptr) return false;
  share_pkt::ReleaseAll(out);
  if (pool == nullptr || unit.data == nullptr || unit.length == 0) return false;
  // The group size is checked even with FEC off. Its upper limit keeps each group within the
  // kFecMaxK packets that MakeFecPackets accepts.
  if (unit.priorityCount > 15 || unit.fecGroupSize == 0 || unit.fecGroupSize > kFecMaxK) return false;
  const uint32_t n = (unit.length + kShareMaxPayload - 1) / kShareMaxPayload;

  // FEC groups: ceil(n / group size) groups, the first n mod groups one packet longer.
  const bool fec = unit.fecOn != 0;
  // 7 packets with a group size of 3 give 3 groups, base 2 and larger 1: groups of 3, 2 and 2.
  // There are never more groups than packets, so base is at least 1 and can serve as a divisor
  // below.
  const uint32_t groups = fec ? (n + unit.fecGroupSize - 1) / unit.fecGroupSize : 1;
  const uint32_t base = n / groups, larger = n % groups;

  // Elements 1, 6 and 7 are the unit's; 3 and 4 are filled per packet.
  uint8_t e1[kRtpExtMaxElement], e6[kRtpExtMaxElement], e7[kRtpExtMaxElement];
  uint32_t size = 0;
  if (!RtpBuildExt1(e1, unit.priorities, unit.priorityCount, &size) ||
      !RtpBuildExt6(e6, unit.tagPair[1], unit.tagPair[0], &size) || !RtpBuildExt7(e7, stream_tag_, &size)) {
    return false;
  }
  RtpExtFrameFields f3{}, f4{};
  f3.group = f4.group = unit.fecOn != 0 ? 1 : 0;
  f3.level = f4.level = unit.fecLevel;
  f3.value2 = f4.value2 = unit.cipherKind;
  // The two elements place the reference flags differently: B then A sit in flagB and flagC of
  // element 3, but in flagA and flagB of element 4. Only element 3 has the key flag; only element
  // 4 has the last key index.
  f3.flagA = unit.keyFrame != 0 ? 1 : 0;
  f3.flagB = unit.refFlagB != 0 ? 1 : 0;
  f3.flagC = unit.refFlagA != 0 ? 1 : 0;
  f3.value3 = unit.layer;
  f3.words[0] = unit.frameIndex;
  f3.words[1] = unit.referenceIndex;
  f4.flagA = unit.refFlagB != 0 ? 1 : 0;
  f4.flagB = unit.refFlagA != 0 ? 1 : 0;
  f4.kind = unit.frameKind;
  f4.temporal = unit.temporalLayer;
  f4.words[0] = unit.frameIndex;
  f4.words[1] = unit.referenceIndex;
  f4.words[2] = unit.lastKeyIndex;

  if (!share_pkt::TakeBuffers(pool, n, out)) return false;
  // Kept so that a failure part-way hands back the numbers already used; otherwise the next unit
  // would start after a gap.
  const uint16_t sequence_before = sequence_;
  const auto fail = [&] {
    share_pkt::ReleaseAll(out);
    sequence_ = sequence_before;
    return false;
  };

  // A split unit does not carry its first byte as it is: two bytes before each piece hold its
  // bits, so only the rest is divided.
  const uint8_t header = unit.data[0];
  const uint32_t rest = unit.length - 1;
  uint32_t offset = 1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t number = i + 1;  // 1-based, as the group rule counts
    uint32_t position = 0;
    // position is 1 on a group's first packet and 0 on its last. With groups of 3, 2 and 2, packet
    // 3 gives 3 % 3 = 0 and packet 4 gives (4 - 3) % 2 = 1.
    if (number <= (base + 1) * larger) {
      position = number % (base + 1);
    } else {
      position = (number - (base + 1) * larger) % base;
    }
    // A group of one packet (a one-packet unit) is its own first and last.
    const bool single = base == 1 && number > (base + 1) * larger;
    // With base 1, position is 0 for each packet past the longer groups, so single supplies the
    // first mark. 3 packets with a group size of 2 form groups of 2 and 1, and packet 3 gets both
    // marks.
    const uint8_t group_first = fec && (position == 1 || single) ? 1 : 0;
    const uint8_t group_last = fec && (position == 0 || single) ? 1 : 0;
    const uint8_t first = i == 0 ? 1 : 0, last = i + 1 == n ? 1 : 0;
    f3.fecFirst = f4.fecFirst = group_first;
    f3.fecLast = f4.fecLast = group_last;
    f3.frameFirst = f4.frameFirst = first;
    f3.frameLast = f4.frameLast = last;
    uint8_t e3[kRtpExtMaxElement], e4[kRtpExtMaxElement];
    if ((layered && !RtpBuildExt3(e3, f3, &size)) || !RtpBuildExt4(e4, f4, &size)) return fail();
    const uint8_t* as_elements[] = {e1, e4, e6, e7};
    const uint8_t* layered_elements[] = {e1, e3, e4, e6, e7};
    uint8_t block[kShareMaxExtBlock];
    uint32_t block_size = 0;
    if (!RtpBuildOneByteExt(block, sizeof block, layered ? layered_elements : as_elements, layered ? 5 : 4,
                            &block_size)) {
      return fail();
    }

    const uint32_t piece = n == 1 ? 0 : share_pkt::PieceSize(rest, n, i);
    const uint32_t payload_length = n == 1 ? unit.length : piece + 2;
    RtpHeaderTemplate h{};
    h.timestamp = unit.timestamp;
    h.ssrc = ssrc_;
    // The template keeps the marker in bit 0, below the payload type; it is set on the unit's last
    // packet.
    h.markerAndType = static_cast<uint8_t>((payload_type_ << 1) | last);
    h.sequence = ++sequence_;
    CSimpleBuffer* buffer = (*out)[i];
    uint8_t* packet = buffer->Data();
    uint32_t written = 0;
    if (!RtpWriteHeader(packet, &h, kSharePacketBuffer, block, nullptr, payload_length, &written) ||
        !buffer->SetLength(written)) {
      return fail();
    }
    // written counts header and payload together, so the payload starts payload_length bytes
    // before the end.
    uint8_t* payload = packet + (written - payload_length);
    if (n == 1) {
      std::memcpy(payload, unit.data, unit.length);
    } else {
      // The FU-A form of H.264 over RTP: type 28 under the unit's top three bits, then start and
      // end bits over the unit's own type. A unit starting with 0x65 gives 0x7C 0x85 first, 0x7C
      // 0x05 in between and 0x7C 0x45 last.
      payload[0] = static_cast<uint8_t>((header & 0xE0) | 28);
      payload[1] = static_cast<uint8_t>((first != 0 ? 0x80 : 0) | (last != 0 ? 0x40 : 0) | (header & 0x1F));
      std::memcpy(payload + 2, unit.data + offset, piece);
      offset += piece;
    }
  }
  return true;
}

// ---- cursor-message fragments ----

void ShareMessageFragmenter::Init() { first_sequence_ = sequence_ = static_cast<uint16_t>(ShareRandomWord()); }

bool ShareMessageFragmenter::Fragment(const uint8_t* message, uint32_t length, uint32_t timestamp,
                                      CSimpleBufferPoolBase* pool, SharePacketList* out) {
  if (out == nullptr) return false;
  share_pkt::ReleaseAll(out);
  if (message == nullptr || length == 0 || pool == nullptr) return false;
  const uint32_t n = (length + kShareMaxPayload - 1) / kShareMaxPayload;
  // All buffers are taken before sequence_ moves, so a pool that runs short leaves no gap in the
  // numbers.
  if (!share_pkt::TakeBuffers(pool, n, out)) return false;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t piece = share_pkt::PieceSize(length, n, i);
    CSimpleBuffer* buffer = (*out)[i];
    uint8_t* p = buffer->Data();
    // 0x20 marks the first fragment and 0x10 the last, so a message in one fragment has 0x30. The
    // fields fill bytes 0 to 7, which kShareFragmentHeader must cover.
    p[0] = static_cast<uint8_t>((i == 0 ? 0x20 : 0) | (i + 1 == n ? 0x10 : 0));
    p[1] = 0;
    wire::Put16(p + 2, ++sequence_);
    wire::Put32(p + 4, timestamp);
    std::memcpy(p + kShareFragmentHeader, message + offset, piece);
    offset += piece;
    buffer->SetLength(kShareFragmentHeader + piece);
  }
  return true;
}

// ---- FEC ----

void ShareFecSender::Init() {
  FecSenderInit(&coder_);
  // Puts the default back, so a SetPayloadType made before Init is lost.
  payload_type_ = kShareFecPayloadType;
  window_started_ = false;
  window_max_ = next_max_ = 0;
  window_start_ = 0;
  level_ = 0;
}

bool ShareFecSender::SetPayloadType(uint8_t type) {
  // An RTP payload type has seven bits; a larger value is refused and the old type stays.
  if (type >= 128) return false;
  payload_type_ = type;
  return true;
}

// From the second report on, the level rises at once but falls only when the window has passed.
// Losses of 40 at 0 ms, 20 at 4000 and 8 at 10001 become 10, 5 and 2: the second report sets the
// level from 10, the third from 5, as the 10 has aged out.
void ShareFecSender::OnLoss(uint32_t loss, uint32_t now_ms) {
  const uint16_t value = static_cast<uint16_t>(loss >> 2);
  if (!window_started_) {
    // One report says too little: the level waits for the second.
    window_started_ = true;
    window_max_ = value;
    window_start_ = now_ms;
    return;
  }
  if (value > window_max_) {
    window_max_ = value;
    window_start_ = now_ms;
    next_max_ = 0;
  } else if (value > next_max_) {
    // A value equal to window_max_ lands here too, so a steady loss survives the ageing below.
    next_max_ = value;
  }
  // Unsigned subtraction keeps the age right when now_ms wraps. Age is checked only when a report
  // arrives, so the level holds while none come.
  if (now_ms - window_start_ > share_pkt::kLossWindowMs) {
    // The window's largest loss ages out; the largest since then stands in for it.
    window_max_ = next_max_;
    next_max_ = 0;
    window_start_ = now_ms;
  }
  level_ = static_cast<uint8_t>(FecBitrateLevel(window_max_));
}

namespace share_pkt {

// Element 4 of a share media packet, or null.
static const uint8_t* ShareElement4(const CSimpleBuffer* packet) {
  if (packet == nullptr || !RtpIsValid(packet->Length(), packet->Data()) || !RtpGetExtensionBit(packet->Data())) {
    return nullptr;
  }
  uint32_t block_length = 0, size = 0;
  const uint8_t* block = RtpGetExtBlock(packet->Data(), &block_length);
  if (!RtpIsOneByteExt(block, block_length)) return nullptr;
  const uint8_t* e4 = RtpFindExtElement(block, 4, &size);
  return RtpIsExtElement(e4, size, 4) ? e4 : nullptr;
}

}  // namespace share_pkt

bool ShareFecSender::MakeFecPackets(const SharePacketList& media, CSimpleBufferPoolBase* pool, SharePacketList* fec) {
  if (fec == nullptr) return false;
  share_pkt::ReleaseAll(fec);
  if (pool == nullptr || media.empty()) return false;

  // The groups, by their first and last positions in the list.
  struct Group {
    size_t first, last;
  };
  std::vector<Group> groups;
  bool open = false;
  size_t first = 0;
  for (size_t i = 0; i < media.size(); ++i) {
    const uint8_t* e4 = share_pkt::ShareElement4(media[i]);
    if (e4 == nullptr) return false;
    // Testing the first mark before the last lets a one-packet group open and close in the same
    // pass.
    if (RtpExtGetField(e4, rtp_ext::kFecFirst4) == 1) {
      open = true;
      first = i;
    }
    if (open && RtpExtGetField(e4, rtp_ext::kFecLast4) == 1) {
      groups.push_back({first, i});
      open = false;
    }
  }
  // A group without its last packet fails the call, so the list must hold whole groups.
  if (open) return false;

  uint8_t level = 0;
  // The level read from the first packet serves every group in the list.
  if (FecReadLevel(&coder_, media[0]->Data(), media[0]->Length(), &level) != 0) return false;

  for (const Group& g : groups) {
    const uint32_t k = static_cast<uint32_t>(g.last - g.first + 1);
    // The 16-bit arithmetic allows for wrapping: a group from 65534 to 1 gives 4. The limit on k
    // also bounds the data and lengths arrays below.
    const uint16_t base = RtpGetSequence(media[g.first]->Data());
    // The group's numbers must run on without a gap: the receiver counts k from them.
    if (k > kFecMaxK || static_cast<uint16_t>(RtpGetSequence(media[g.last]->Data()) - base + 1) != k) {
      share_pkt::ReleaseAll(fec);
      return false;
    }
    const uint32_t count = FecCountPackets(level, k, level_, FecDefaultLevelTable());
    // A group may need no FEC packets; the call still succeeds.
    if (count == 0) continue;
    const uint8_t* data[kFecMaxK];
    uint32_t lengths[kFecMaxK];
    for (uint32_t j = 0; j < k; ++j) {
      data[j] = media[g.first + j]->Data();
      lengths[j] = media[g.first + j]->Length();
    }
    SharePacketList buffers;
    if (!share_pkt::TakeBuffers(pool, count, &buffers)) {
      share_pkt::ReleaseAll(fec);
      return false;
    }
    uint8_t* packets[128];
    for (uint32_t j = 0; j < count; ++j) packets[j] = buffers[j]->Data();
    uint32_t total = 0, length = 0;
    uint16_t parities[128];
    // The order matters: FecBuildPackets sets total, which must be checked against the buffers
    // taken before FecEncodeLengths makes one parity per packet.
    const bool built = FecBuildPackets(packets, kSharePacketBuffer, &total, &length, &coder_, base, k, lengths, level_,
                                       data, payload_type_) == 0 &&
                       total <= count && FecEncodeLengths(&coder_, lengths, k, parities, total) == 0;
    if (!built) {
      share_pkt::ReleaseAll(&buffers);
      share_pkt::ReleaseAll(fec);
      return false;
    }
    FecWriteLengths(packets, total, parities);
    // Built packets pass to the caller's list; buffers beyond total, or whose length cannot be
    // set, go back here.
    for (uint32_t j = 0; j < count; ++j) {
      if (j < total && buffers[j]->SetLength(length)) {
        fec->push_back(buffers[j]);
      } else {
        buffers[j]->Release();
      }
    }
  }
  return true;
}

}  // namespace Pelam
