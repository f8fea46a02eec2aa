/*
 * Gathers a stream's packets into groups by RTP timestamp and turns each group into one frame
 * descriptor. Input adds a packet to its group in groups_, and Drain takes groups off the front
 * through Emit, which picks BuildAccessUnit or FrameBuildNal to make the data. Emit also records
 * the timestamp of the last frame put out, which Input hands to the admission test for later
 * packets. This state has no lock, so calls on one object must not overlap. The functions at the
 * end create, destroy and feed a packet-FEC process that the caller holds.
 */
#include "media/receive/ext_frame_assembler.h"

#include <cstring>
#include <new>

#include "media/base/buffer_pool.h"
#include "media/receive/packet_fec.h"

namespace Pelam {
namespace {

// The H.264 NAL unit type of an FU-A fragment, found in the low five bits of a payload's first
// byte.
constexpr uint8_t kFuA = 28;

const uint8_t* PayloadOf(const FramePacket& p) { return p.buffer->Data() + p.payloadOffset; }

// Whether the frame's packets are the fragments of one NAL unit: FU-A throughout, the start bit on
// the first alone and the end bit on the last alone.
bool OneFragmentRun(const RecvFrameGroup& frame) {
  const auto& list = frame.packets;
  for (size_t i = 0; i < list.size(); ++i) {
    const uint8_t* p = PayloadOf(list[i]);
    if (list[i].payloadLength < 2 || (p[0] & 0x1F) != kFuA) return false;
    // For three fragments the top two bits of the second bytes must read 10, 00 and 01. The start
    // bit of a second unit fails the test, and a complete frame then goes to BuildAccessUnit.
    if (((p[1] & 0x80) != 0) != (i == 0) || ((p[1] & 0x40) != 0) != (i + 1 == list.size())) return false;
  }
  return true;
}

// A frame of several NAL units (a video sender's access unit: parameter sets, SEI and slices),
// each in one packet or in a run of FU-A fragments, becomes the access unit in byte-stream form,
// a start code before every unit. An encrypted frame's units are each encrypted on their own and
// their bytes may hold anything, start codes included: there every unit is preceded by its
// 32-bit big-endian length instead, which the channel turns into start codes as it decrypts.
// A run without its start or end gives no data.
int BuildAccessUnit(const RecvFrameGroup& frame, bool lengthPrefixed, CSimpleBufferPoolBase* pool,
                    CSimpleBuffer** out) {
  static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
  const auto& list = frame.packets;
  // First pass: the size, and whether every run is whole.
  uint64_t size = 0;
  for (size_t i = 0; i < list.size();) {
    // A packet whose frame number differs from the first one's ends the build without a
    // descriptor, and Drain counts the frame as dropped.
    if (list[i].frameNumber != list.front().frameNumber) return kFrameInconsistent;
    const uint8_t* p = PayloadOf(list[i]);
    if ((p[0] & 0x1F) != kFuA) {
      size += sizeof kStartCode + list[i].payloadLength;
      ++i;
      continue;
    }
    if ((p[1] & 0x80) == 0) return kFrameNoData;
    // A run costs one prefix and one rebuilt NAL header byte, and each fragment adds its payload
    // less the two FU bytes. Fragments of 1002, 1002 and 502 bytes give 4 + 1 + 1000 + 1000 + 500
    // = 2505.
    size += sizeof kStartCode + 1;
    for (;; ++i) {
      if (i == list.size()) return kFrameNoData;
      if (list[i].frameNumber != list.front().frameNumber) return kFrameInconsistent;
      const uint8_t* f = PayloadOf(list[i]);
      if ((f[0] & 0x1F) != kFuA || list[i].payloadLength < 2) return kFrameNoData;
      // A start bit on a later fragment means that the run before it never got its end.
      if (f != p && (f[1] & 0x80) != 0) return kFrameNoData;
      size += list[i].payloadLength - 2;
      if ((f[1] & 0x40) != 0) break;
    }
    ++i;
  }
  // The sum is kept in 64 bits so that it cannot wrap before this test; Alloc takes 32.
  if (size > UINT32_MAX) return kFrameNoData;
  CSimpleBuffer* buffer = pool->Alloc(static_cast<uint32_t>(size));
  if (buffer == nullptr) return kFrameNoBuffer;
  uint8_t* w = buffer->Data();
  // The second pass walks the list without the checks, since the first has shown that every run
  // ends inside it. Both passes must count the same bytes, or the writes would not match the
  // buffer's size.
  for (size_t i = 0; i < list.size(); ++i) {
    const uint8_t* p = PayloadOf(list[i]);
    uint8_t* prefix = w;
    std::memcpy(w, kStartCode, sizeof kStartCode);
    w += sizeof kStartCode;
    // A fragment's NAL header is rebuilt from the top three bits of its first byte and the type in
    // the low five bits of its second: 0x7C and 0x85 give 0x65.
    if ((p[0] & 0x1F) != kFuA) {
      std::memcpy(w, p, list[i].payloadLength);
      w += list[i].payloadLength;
    } else {
      *w++ = static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F));
      for (;; ++i) {
        const uint8_t* f = PayloadOf(list[i]);
        std::memcpy(w, f + 2, list[i].payloadLength - 2);
        w += list[i].payloadLength - 2;
        if ((f[1] & 0x40) != 0) break;
      }
    }
    if (lengthPrefixed) {
      // The length replaces the start code written above, four bytes for four, so the size holds
      // for both forms. A unit of 2501 bytes is stored as 00 00 09 C5.
      const uint32_t n = static_cast<uint32_t>(w - prefix - sizeof kStartCode);
      prefix[0] = static_cast<uint8_t>(n >> 24);
      prefix[1] = static_cast<uint8_t>(n >> 16);
      prefix[2] = static_cast<uint8_t>(n >> 8);
      prefix[3] = static_cast<uint8_t>(n);
    }
  }
  buffer->SetLength(static_cast<uint32_t>(size));
  *out = buffer;
  return kFrameBuilt;
}

}  // namespace

void ExtFrameAssembler::Init() { Clear(); }

// Forgets the last output too, so that a restarted stream is not measured against old timestamps.
// streamId stays as it was.
void ExtFrameAssembler::Clear() {
  groups_.clear();
  hasLastOutput_ = false;
  lastOutputTimestamp_ = 0;
}

void ExtFrameAssembler::Input(CSimpleBuffer* packet) {
  FramePacket p;
  if (!FrameRtpAdmitted(packet, 3, streamId, &p)) return;
  const uint32_t timestamp = RtpGetTimestamp(packet->Data());
  // Tested before the group is looked up, so a refused packet leaves no empty group behind.
  if (!FrameTimestampAdmits(groups_, &hasLastOutput_, &lastOutputTimestamp_, timestamp, 900000, true)) return;
  FrameAddPacket(FrameFindOrCreate(groups_, timestamp), p);
}

// Builds one group's data and appends its descriptor, but leaves the group in the list for Drain
// to remove. On any result other than built or no data, neither out nor the last output changes,
// so the same group can be tried again.
void ExtFrameAssembler::Emit(ExtFrameGroup& group, bool forced, CSimpleBufferPoolBase* pool,
                             std::vector<ExtFrameDescriptor>* out, int* result) {
  CSimpleBuffer* unit = nullptr;
  const uint8_t* first = group.packets.empty() ? nullptr : group.packets.front().buffer->Data();
  const uint8_t* e3 = first != nullptr ? FrameFindElement(first, 3) : nullptr;
  const bool encrypted = e3 != nullptr && (e3[1] & 0x03) != 0;
  // Only a complete frame that was not given up can become an access unit. Single packets, one
  // fragment run and unfinished groups go to FrameBuildNal, which also learns whether the frame is
  // forced.
  const bool several = group.Complete() && !group.givenUp && group.packets.size() > 1 && !OneFragmentRun(group);
  *result = several ? BuildAccessUnit(group, encrypted, pool, &unit) : FrameBuildNal(group, forced, pool, &unit);
  if (*result != kFrameBuilt && *result != kFrameNoData) return;
  ExtFrameDescriptor d;
  d.timestamp = group.timestamp;
  d.data = unit;
  d.hasData = unit != nullptr ? 1 : 0;
  d.lengthPrefixed = several && encrypted && unit != nullptr ? 1 : 0;
  if (e3 != nullptr) {
    d.encryption = e3[1] & 0x03;
    // With e3[2] = 0x32 the frame is a key frame and a reference frame in layer 2.
    d.keyFrame = (e3[2] >> 5) & 1;
    d.referenceFrame = (e3[2] >> 4) & 1;
    d.layer = e3[2] & 0x07;
    d.frameNumber = static_cast<uint16_t>(RtpExtGetField(e3, rtp_ext::kWord1Of3));
    d.refFrameNumber = static_cast<uint16_t>(RtpExtGetField(e3, rtp_ext::kWord2Of3));
  }
  if (const uint8_t* e5 = first != nullptr ? FrameFindElement(first, 5) : nullptr) {
    d.rotation = static_cast<uint8_t>(RtpExtGetField(e5, rtp_ext::kRotation));
  }
  if (const uint8_t* e6 = first != nullptr ? FrameFindElement(first, 6) : nullptr) {
    d.extra1 = static_cast<uint16_t>(RtpExtGetField(e6, rtp_ext::kSizeSecond));
    d.extra2 = static_cast<uint16_t>(RtpExtGetField(e6, rtp_ext::kSizeFirst));
  }
  out->push_back(d);
  // A frame without data counts as put out as well, so its timestamp also bears on later packets.
  hasLastOutput_ = true;
  lastOutputTimestamp_ = group.timestamp;
}

void ExtFrameAssembler::Drain(CSimpleBufferPoolBase* pool, std::vector<ExtFrameDescriptor>* out, uint32_t* dropped) {
  if (groups_.empty() || pool == nullptr || out == nullptr) return;
  int result = 0;
  // A forced frame leaves the list whatever the result, even when the pool had no buffer, so the
  // loops below are sure to end.
  const auto forced = [&] {
    Emit(*groups_.front(), true, pool, out, &result);
    if (dropped != nullptr && result != kFrameBuilt && result != kFrameNoData) ++*dropped;
    groups_.pop_front();
  };
  // Once the last group is complete, nothing before it is waited for: all groups go out front to
  // back, unfinished ones included.
  if (groups_.back()->Complete()) {
    while (!groups_.empty()) forced();
    return;
  }
  while (groups_.size() > 2) forced();
  // At most two groups are left here. The front one is tried without force and stays for the next
  // call if it is incomplete or no buffer was free.
  Emit(*groups_.front(), false, pool, out, &result);
  if (result == kFrameIncomplete || result == kFrameNoBuffer) return;
  if (dropped != nullptr && result != kFrameBuilt && result != kFrameNoData) ++*dropped;
  groups_.pop_front();
}

bool PacketHasFrameExtension(const uint8_t* packet, uint32_t length) {
  return RtpIsValid(length, packet) && FrameFindElement(packet, 3) != nullptr;
}

bool CreatePacketFec(ClientRtpPacketProcess** holder) {
  // An earlier pointer in *holder is overwritten, not deleted, so DestroyPacketFec has to come
  // first when one is held.
  if (holder == nullptr) return false;
  *holder = new (std::nothrow) ClientRtpPacketProcess;
  return *holder != nullptr;
}

void DestroyPacketFec(ClientRtpPacketProcess** holder) {
  if (holder == nullptr) return;
  // Deleting null does nothing, and the pointer is cleared afterwards, so a second call has no
  // effect.
  delete *holder;
  *holder = nullptr;
}

bool SetFecPayloadType(ClientRtpPacketProcess* process, uint8_t payloadType) {
  if (process == nullptr || payloadType >= 128) return false;
  process->payloadType = payloadType;
  return true;
}

uint8_t GetFecPayloadType(const ClientRtpPacketProcess* process) {
  return process != nullptr ? process->payloadType : 0;
}

int PacketFecInput(ClientRtpPacketProcess* process, CSimpleBuffer* packet, CSimpleBufferPoolBase* pool,
                   std::vector<CSimpleBuffer*>* out) {
  if (process == nullptr) return 1;
  return process->Input(packet, pool, out);
}

}  // namespace Pelam
