#include "media/receive/video_unpacker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/base/buffer_pool.h"
#include "media/engine/byte_io.h"
#include "media/send/wire.h"

namespace Pelam {

UnpackedVideoFrame& UnpackedVideoFrame::operator=(UnpackedVideoFrame&& other) noexcept {
  if (this != &other) {
    ReleaseBuffers();
    timestamp = other.timestamp;
    firstSequence = other.firstSequence;
    lastSequence = other.lastSequence;
    totalBytes = other.totalBytes;
    buffers = std::move(other.buffers);
    other.buffers.clear();
    complete = other.complete;
  }
  return *this;
}

void UnpackedVideoFrame::ReleaseBuffers() { ReleaseBufferList(buffers); }

void VideoFrameGroup::ReleasePackets() {
  unpack::ReleasePackets(packets.begin(), packets.end());
  packets.clear();
  whole = 0;
}

namespace {

// A buffer of exactly n bytes (length set), or null.
CSimpleBuffer* NewCoded(CSimpleBufferPoolBase* pool, uint32_t n) {
  CSimpleBuffer* b = pool->Alloc(n == 0 ? 1 : n);
  if (b != nullptr && !b->SetLength(n)) {
    b->Release();
    return nullptr;
  }
  return b;
}

void ReleaseFrom(std::vector<CSimpleBuffer*>& out, size_t from) {
  for (size_t i = from; i < out.size(); ++i) out[i]->Release();
  out.resize(from);
}

constexpr uint8_t kNalStapA = 24;
constexpr uint8_t kNalFuA = 28;

int UnpackStapA(const uint8_t* p, uint32_t n, CSimpleBufferPoolBase* pool, std::vector<CSimpleBuffer*>& out) {
  const size_t from = out.size();
  uint32_t at = 1;
  while (n - at > 1) {
    const uint32_t size = uint32_t(p[at]) << 8 | p[at + 1];
    if (size == 0 || size > n - at - 2) break;
    CSimpleBuffer* b = NewCoded(pool, size);
    if (b == nullptr) break;
    std::memcpy(b->Data(), p + at + 2, size);
    out.push_back(b);
    at += 2 + size;
  }
  if (at != n) {
    ReleaseFrom(out, from);
    return 2;
  }
  return 0;
}

// RFC 2190 payload header length from its first byte: mode A 4, B 8, C 12.
uint32_t H263HeaderLength(uint8_t b0) { return (b0 & 0x80) == 0 ? 4 : (b0 & 0x40) == 0 ? 8 : 12; }

// The top `bits` bits of a byte (0..8).
constexpr uint8_t kHighMask[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

// Appends n bits of src, starting at bit s (counted from the top of src[0]), at bit d of dst. The
// bits behind the last one written in its byte are left cleared.
void AppendBits(uint8_t* dst, uint64_t d, const uint8_t* src, uint32_t s, uint64_t n) {
  auto chunk = [&](uint32_t limit) {
    const uint32_t sb = s & 7, db = uint32_t(d & 7);
    const uint32_t take = uint32_t(std::min<uint64_t>({n, 8u - sb, 8u - db, limit}));
    const uint8_t bits = uint8_t(uint8_t(src[s >> 3] << sb) & kHighMask[take]);
    uint8_t& o = dst[d >> 3];
    o = uint8_t((o & kHighMask[db]) | (bits >> db));
    s += take;
    d += take;
    n -= take;
  };
  if ((s & 7) == (d & 7)) {
    // The bit positions agree: whole bytes once the first partial byte is written.
    if ((s & 7) != 0 && n > 0) chunk(8);
    const uint64_t whole = n / 8;
    if (whole != 0) {
      std::memcpy(dst + (d >> 3), src + (s >> 3), whole);
      s += uint32_t(whole * 8);
      d += whole * 8;
      n -= whole * 8;
    }
    while (n > 0) chunk(8);
    return;
  }
  while (n > 0) chunk(8);
}

// ReadPacket's steps, inlined into the base unpacker's arrival path.
inline bool ReadRtp(CSimpleBuffer* buffer, VideoPacket* out) {
  if (buffer == nullptr || buffer->Data() == nullptr) return false;
  const uint8_t* p = buffer->Data();
  const uint32_t n = std::min(buffer->Length(), buffer->Size());
  // The header read once, field by field, with RtpIsValid's checks: version 2, the CSRC list,
  // the extension block and the padding count inside the packet.
  if (n < 12 || (p[0] >> 6) != 2) return false;
  uint32_t offset = 12 + 4u * (p[0] & 0x0F);
  if (n < offset) return false;
  if ((p[0] & 0x10) != 0) {
    if (n < offset + 4) return false;
    offset += 4 + 4u * wire::Get16(p + offset + 2);
    if (n < offset) return false;
  }
  const uint32_t padding = (p[0] & 0x20) != 0 ? p[n - 1] : 0;
  if (n < offset + padding) return false;
  out->buffer = buffer;
  out->sequence = wire::Get16(p + 2);
  out->timestamp = wire::Get32(p + 4);
  out->ssrc = wire::Get32(p + 8);
  out->marker = (p[1] & 0x80) != 0 ? 1 : 0;
  out->payloadType = p[1] & 0x7F;
  out->payloadOffset = offset;
  out->payloadLength = n - offset - padding;
  out->payload = p + offset;
  return out->payloadLength != 0;
}

}  // namespace

// ---- H.264 (RFC 6184) ----

bool CVideoUnpacker2Plugin_H264::CheckPacket(const uint8_t* p, uint32_t n) {
  if (p == nullptr || n == 0) return false;
  switch (p[0] & 0x1F) {
    case kNalStapA:
      return n >= 3;
    case kNalFuA:
      return n >= 2;
    case 25:
    case 26:
    case 27:
    case 29:
      return false;
    default:
      return true;
  }
}

bool CVideoUnpacker2Plugin_H264::IsFrameStart(VideoPacketIt first, VideoPacketIt end) {
  if (first == end || first->payloadLength == 0) return false;
  const uint8_t* p = first->Payload();
  if ((p[0] & 0x1F) != kNalFuA) return true;
  return first->payloadLength >= 2 && (p[1] & 0x80) != 0;
}

int CVideoUnpacker2Plugin_H264::Unpack(VideoPacketIt& pos, VideoPacketIt end, CSimpleBufferPoolBase* pool,
                                       std::vector<CSimpleBuffer*>& out) {
  if (pos == end || pos->payloadLength == 0) return 2;
  const uint8_t* p = pos->Payload();
  const uint32_t n = pos->payloadLength;
  const uint8_t type = p[0] & 0x1F;
  if (type == kNalStapA) {
    const int r = UnpackStapA(p, n, pool, out);
    ++pos;
    return r;
  }
  if (type != kNalFuA) {
    CSimpleBuffer* b = NewCoded(pool, n);
    if (b == nullptr) return 3;
    std::memcpy(b->Data(), p, n);
    out.push_back(b);
    ++pos;
    return 0;
  }
  if (n < 2 || (p[1] & 0x80) == 0) return 2;
  // The run up to the fragment with the end bit, measured before one buffer is filled.
  uint64_t size = 1;
  VideoPacketIt last = pos;
  for (;; ++last) {
    if (last == end) return 2;
    const uint8_t* f = last->Payload();
    if (last->payloadLength < 2 || (f[0] & 0x1F) != kNalFuA) return 2;
    size += last->payloadLength - 2;
    if ((f[1] & 0x40) != 0) break;
  }
  if (size > 0xFFFFFFFFu) return 2;
  CSimpleBuffer* b = NewCoded(pool, uint32_t(size));
  if (b == nullptr) return 3;
  uint8_t* o = b->Data();
  *o++ = uint8_t((p[0] & 0xE0) | (p[1] & 0x1F));
  for (VideoPacketIt it = pos;; ++it) {
    std::memcpy(o, it->Payload() + 2, it->payloadLength - 2);
    o += it->payloadLength - 2;
    if (it == last) break;
  }
  out.push_back(b);
  pos = last + 1;
  return 0;
}

// ---- H.263 (RFC 2190) ----

bool CVideoUnpacker2Plugin_H263::CheckPacket(const uint8_t* p, uint32_t n) {
  if (p == nullptr || n == 0) return false;
  const uint32_t sbit = (p[0] >> 3) & 7, ebit = p[0] & 7;
  return n >= H263HeaderLength(p[0]) + (8 + sbit + ebit) / 8;
}

int CVideoUnpacker2Plugin_H263::Unpack(VideoPacketIt& pos, VideoPacketIt end, CSimpleBufferPoolBase* pool,
                                       std::vector<CSimpleBuffer*>& out) {
  if (pos == end) return 2;
  uint64_t bits = 0;
  for (VideoPacketIt it = pos; it != end; ++it) {
    // Packets taken without the input check (a peer's other payload types) are checked here.
    if (!CheckPacket(it->Payload(), it->payloadLength)) return 2;
    const uint8_t b0 = it->Payload()[0];
    bits += uint64_t(it->payloadLength - H263HeaderLength(b0)) * 8 - ((b0 >> 3) & 7) - (b0 & 7);
  }
  const uint64_t bytes = (bits + 7) / 8;
  if (bytes > 0xFFFFFFFFu) return 2;
  CSimpleBuffer* b = NewCoded(pool, uint32_t(bytes));
  if (b == nullptr) return 3;
  uint8_t* o = b->Data();
  if (bytes != 0) o[bytes - 1] = 0;
  uint64_t at = 0;
  for (; pos != end; ++pos) {
    const uint8_t* p = pos->Payload();
    const uint32_t header = H263HeaderLength(p[0]), sbit = (p[0] >> 3) & 7, ebit = p[0] & 7;
    const uint64_t n = uint64_t(pos->payloadLength - header) * 8 - sbit - ebit;
    AppendBits(o, at, p + header, sbit, n);
    at += n;
  }
  out.push_back(b);
  return 0;
}

// ---- H.263+ (RFC 4629) ----

namespace {
uint32_t H263PlusHeaderLength(const uint8_t* p) {
  return 2 + ((p[0] >> 1) & 1) + (uint32_t(p[0] & 1) << 5 | p[1] >> 3);
}
}  // namespace

bool CVideoUnpacker2Plugin_H263Plus::CheckPacket(const uint8_t* p, uint32_t n) {
  return p != nullptr && n >= 2 && n >= H263PlusHeaderLength(p);
}

int CVideoUnpacker2Plugin_H263Plus::Unpack(VideoPacketIt& pos, VideoPacketIt end, CSimpleBufferPoolBase* pool,
                                           std::vector<CSimpleBuffer*>& out) {
  if (pos == end) return 2;
  uint64_t size = 0;
  for (VideoPacketIt it = pos; it != end; ++it) {
    const uint8_t* p = it->Payload();
    if (!CheckPacket(p, it->payloadLength)) return 2;
    size += it->payloadLength - H263PlusHeaderLength(p) + ((p[0] & 0x04) != 0 ? 2 : 0);
  }
  if (size > 0xFFFFFFFFu) return 2;
  CSimpleBuffer* b = NewCoded(pool, uint32_t(size));
  if (b == nullptr) return 3;
  uint8_t* o = b->Data();
  for (; pos != end; ++pos) {
    const uint8_t* p = pos->Payload();
    const uint32_t header = H263PlusHeaderLength(p);
    if ((p[0] & 0x04) != 0) {
      // The picture start code's first two bytes, left out by the sender.
      *o++ = 0;
      *o++ = 0;
    }
    std::memcpy(o, p + header, pos->payloadLength - header);
    o += pos->payloadLength - header;
  }
  out.push_back(b);
  return 0;
}

IVideoUnpacker2Plugin* CreateVideoUnpacker2Plugin(int kind) {
  switch (kind) {
    case 0:
      return new (std::nothrow) CVideoUnpacker2Plugin_H264();
    case 1:
      return new (std::nothrow) CVideoUnpacker2Plugin_H263();
    case 2:
      return new (std::nothrow) CVideoUnpacker2Plugin_H263Plus();
    default:
      return nullptr;
  }
}

// ---- shared steps ----

namespace unpack {

bool ReadPacket(CSimpleBuffer* buffer, VideoPacket* out) { return ReadRtp(buffer, out); }

uint16_t NextStartAfter(const VideoPacket& last) { return uint16_t(last.sequence + (last.marker ? 1 : 2)); }

bool InsertBySequence(VideoPacketList& list, const VideoPacket& packet, size_t* at) {
  auto it = list.end();
  while (it != list.begin()) {
    const uint16_t held = (it - 1)->sequence;
    if (held == packet.sequence) return false;
    if (SeqNewer16(packet.sequence, held)) break;
    --it;
  }
  if (list.size() >= kVideoFrameMaxPackets) return false;
  packet.buffer->AddRef();
  if (at != nullptr) *at = size_t(it - list.begin());
  if (it == list.end()) {
    list.push_back(packet);
  } else {
    list.insert(it, packet);
  }
  return true;
}

bool Whole(IVideoUnpacker2Plugin* plugin, VideoPacketIt first, VideoPacketIt end) {
  if (first == end) return false;
  const VideoPacket& last = *(end - 1);
  const size_t count = size_t(end - first);
  return last.marker && uint16_t(last.sequence - first->sequence + 1) == count && count <= 0xFFFF &&
         plugin->IsFrameStart(first, end);
}

int FrameState(IVideoUnpacker2Plugin* plugin, VideoPacketIt first, VideoPacketIt end, bool hasExpectedStart,
               uint16_t expectedStart) {
  if (!Whole(plugin, first, end)) return kVideoFrameIncomplete;
  return hasExpectedStart && expectedStart == first->sequence ? kVideoFrameInOrder : kVideoFrameUnproven;
}

int BuildFrame(IVideoUnpacker2Plugin* plugin, VideoPacketIt first, VideoPacketIt end, int state,
               CSimpleBufferPoolBase* pool, UnpackedVideoFrame* out) {
  out->ReleaseBuffers();
  out->totalBytes = 0;
  out->complete = 0;
  if (first != end) {
    out->timestamp = first->timestamp;
    out->firstSequence = first->sequence;
    out->lastSequence = (end - 1)->sequence;
  }
  if (state == kVideoFrameIncomplete) return 2;
  for (VideoPacketIt pos = first; pos != end;) {
    const VideoPacketIt before = pos;
    const int r = plugin->Unpack(pos, end, pool, out->buffers);
    if (r != 0 || pos == before) {
      out->ReleaseBuffers();
      return r != 0 ? r : 2;
    }
  }
  uint64_t total = 0;
  for (CSimpleBuffer* b : out->buffers) total += b->Length();
  out->totalBytes = uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
  out->complete = 1;
  return state == kVideoFrameUnproven ? 1 : 0;
}

void ReleasePackets(VideoPacketIt first, VideoPacketIt end) {
  for (; first != end; ++first) first->buffer->Release();
}

VideoFrameGroupList::iterator FindOrCreateGroup(VideoFrameGroupList& groups, uint32_t timestamp, bool hasNextStart,
                                                uint16_t nextStart, IVideoUnpacker2Plugin* plugin,
                                                VideoFrameGroupList& spare) {
  auto it = groups.end();
  while (it != groups.begin()) {
    auto prev = std::prev(it);
    if (prev->timestamp == timestamp) return prev;
    if (TsNewer32(timestamp, prev->timestamp)) break;
    it = prev;
  }
  VideoFrameGroupList::iterator created;
  if (spare.empty()) {
    created = groups.emplace(it);
    // Room for a usual frame of a high-rate stream (a 1080p picture in packets of 1200 bytes),
    // so the list does not grow step by step with the first frames.
    created->packets.reserve(128);
  } else {
    created = spare.begin();
    groups.splice(it, spare, created);
  }
  created->timestamp = timestamp;
  created->plugin = plugin;
  if (created == groups.begin()) {
    created->hasExpectedStart = hasNextStart ? 1 : 0;
    created->expectedStart = nextStart;
  } else {
    const VideoFrameGroup& older = *std::prev(created);
    created->hasExpectedStart = 1;
    created->expectedStart = NextStartAfter(older.packets.back());
  }
  return created;
}

void RetireGroup(VideoFrameGroupList& groups, VideoFrameGroupList::iterator group, VideoFrameGroupList& spare) {
  // Two spare groups serve a stream in order (the frame being received and the next one); a
  // list up to this many packets holds a key frame of a high-rate stream.
  constexpr size_t kSpareGroups = 4, kSparePackets = 1024;
  group->ReleasePackets();
  if (spare.size() >= kSpareGroups || group->packets.capacity() > kSparePackets) {
    groups.erase(group);
    return;
  }
  spare.splice(spare.begin(), groups, group);
}

void InsertIntoGroup(VideoFrameGroupList& groups, VideoFrameGroupList::iterator group, const VideoPacket& packet) {
  if (InsertBySequence(group->packets, packet)) {
    group->whole = Whole(group->plugin, group->packets.begin(), group->packets.end()) ? 1 : 0;
  }
  auto newer = std::next(group);
  if (newer != groups.end() && !group->packets.empty()) {
    newer->hasExpectedStart = 1;
    newer->expectedStart = NextStartAfter(group->packets.back());
  }
}

}  // namespace unpack

// ---- the base unpacker ----

CVideoUnpacker2::CVideoUnpacker2(int pluginKind) : plugin_(CreateVideoUnpacker2Plugin(pluginKind)) {
  if (pluginKind == 0) h264_ = static_cast<CVideoUnpacker2Plugin_H264*>(plugin_);
}

bool CVideoUnpacker2::Start() {
  hasLastOutput_ = 0;
  lastOutputTimestamp_ = 0;
  hasNextStart_ = 0;
  nextStart_ = 0;
  return plugin_ != nullptr;
}

void CVideoUnpacker2::Clear() {
  Start();
  groups_.clear();
  spare_.clear();
  delete plugin_;
  plugin_ = nullptr;
  h264_ = nullptr;
}

void CVideoUnpacker2::InputPacket(CSimpleBuffer* buffer) {
  VideoPacket packet;
  if (plugin_ == nullptr || !ReadRtp(buffer, &packet)) return;
  if (!(h264_ != nullptr ? h264_->CheckPacket(packet.Payload(), packet.payloadLength)
                         : plugin_->CheckPacket(packet.Payload(), packet.payloadLength))) {
    return;
  }
  if (unpack::TimestampLate(hasLastOutput_ != 0, lastOutputTimestamp_, packet.timestamp)) return;
  if (!groups_.empty()) {
    // The usual packet, the next of the newest frame: appended, with no newer group to tell
    // its expected start. A packet without the marker leaves the group short of a whole frame.
    VideoFrameGroup& newest = groups_.back();
    VideoPacketList& packets = newest.packets;
    if (newest.timestamp == packet.timestamp && SeqNewer16(packet.sequence, packets.back().sequence) &&
        packets.size() < kVideoFrameMaxPackets) {
      buffer->AddRef();
      packets.push_back(packet);
      newest.whole = packet.marker != 0 && unpack::Whole(plugin_, packets.begin(), packets.end()) ? 1 : 0;
      return;
    }
  }
  auto group = unpack::FindOrCreateGroup(groups_, packet.timestamp, hasNextStart_ != 0, nextStart_, plugin_, spare_);
  unpack::InsertIntoGroup(groups_, group, packet);
  // A group can be created and then refuse its packet only when full; an empty group has no
  // frame state, so it does not stay.
  if (group->packets.empty()) unpack::RetireGroup(groups_, group, spare_);
}

bool CVideoUnpacker2::Emit(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out, bool forced) {
  VideoFrameGroup& group = groups_.front();
  UnpackedVideoFrame record;
  const int r =
      unpack::BuildFrame(plugin_, group.packets.begin(), group.packets.end(), unpack::GroupState(group), pool, &record);
  if (r == 3 && !forced) return false;
  if (r <= 2) {
    record.timestamp = group.timestamp;
    hasLastOutput_ = 1;
    lastOutputTimestamp_ = group.timestamp;
    out.push_back(std::move(record));
  }
  hasNextStart_ = 1;
  nextStart_ = unpack::NextStartAfter(group.packets.back());
  unpack::RetireGroup(groups_, groups_.begin(), spare_);
  return true;
}

void CVideoUnpacker2::OutputFrames(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out) {
  if (groups_.empty() || plugin_ == nullptr || pool == nullptr) return;
  if (unpack::GroupState(groups_.back()) == kVideoFrameInOrder) {
    while (!groups_.empty()) Emit(pool, out, true);
    return;
  }
  while (groups_.size() > 2) Emit(pool, out, true);
  while (!groups_.empty() && unpack::GroupState(groups_.front()) == kVideoFrameInOrder) {
    if (!Emit(pool, out, false)) break;
  }
}

}  // namespace Pelam
