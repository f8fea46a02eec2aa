// The unpacker variants: marker-cut and timestamp-cut single lists, and per-source groups.
#include <algorithm>
#include <new>

#include "media/base/buffer_pool.h"
#include "media/engine/byte_io.h"
#include "media/receive/video_unpacker.h"

namespace Pelam {

namespace {

// The sequence rule of the single-list unpackers: a packet equal to or older than the last
// output frame's last sequence comes too late.
bool SequenceLate(bool hasLastOutput, uint16_t lastOutput, uint16_t sequence) {
  return hasLastOutput && (sequence == lastOutput || SeqNewer16(lastOutput, sequence));
}

bool Dense(VideoPacketIt first, VideoPacketIt end) {
  const size_t count = size_t(end - first);
  return count != 0 && count <= 0xFFFF && uint16_t((end - 1)->sequence - first->sequence + 1) == count;
}

void TotalOf(UnpackedVideoFrame* record) {
  uint64_t total = 0;
  for (CSimpleBuffer* b : record->buffers) total += b->Length();
  record->totalBytes = uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

}  // namespace

IVideoUnpacker2* CreateVideoUnpacker2(int unpackerKind, int pluginKind) {
  switch (unpackerKind) {
    case 0:
      return new (std::nothrow) CVideoUnpacker2(pluginKind);
    case 1:
      return new (std::nothrow) CVideoUnpacker2_NoTs(pluginKind);
    case 2:
      return new (std::nothrow) CVideoUnpacker2_NoMarker(pluginKind);
    default:
      return nullptr;
  }
}

// ---- marker-cut ----

CVideoUnpacker2_NoTs::CVideoUnpacker2_NoTs(int pluginKind) : plugin_(CreateVideoUnpacker2Plugin(pluginKind)) {}

bool CVideoUnpacker2_NoTs::Start() {
  hasLastOutput_ = 0;
  lastOutputSequence_ = 0;
  hasNextStart_ = 0;
  nextStart_ = 0;
  frozen_ = 0;
  heldTimestamp_ = 0;
  return plugin_ != nullptr;
}

void CVideoUnpacker2_NoTs::Clear() {
  Start();
  unpack::ReleasePackets(list_.begin(), list_.end());
  list_.clear();
  markers_ = 0;
  delete plugin_;
  plugin_ = nullptr;
}

void CVideoUnpacker2_NoTs::InputPacket(CSimpleBuffer* buffer) {
  VideoPacket packet;
  if (plugin_ == nullptr || !unpack::ReadPacket(buffer, &packet)) return;
  if (!plugin_->CheckPacket(packet.Payload(), packet.payloadLength)) return;
  if (SequenceLate(hasLastOutput_ != 0, lastOutputSequence_, packet.sequence)) return;
  if (unpack::InsertBySequence(list_, packet)) markers_ += packet.marker != 0 ? 1 : 0;
}

VideoPacketIt CVideoUnpacker2_NoTs::FirstFrameEnd() const {
  auto it = std::find_if(list_.begin(), list_.end(), [](const VideoPacket& p) { return p.marker != 0; });
  return it == list_.end() ? it : it + 1;
}

int CVideoUnpacker2_NoTs::FirstFrameState() const {
  // Without a marker the first frame is the whole list, whose last packet has none.
  if (markers_ == 0) return kVideoFrameIncomplete;
  return unpack::FrameState(plugin_, list_.begin(), FirstFrameEnd(), hasNextStart_ != 0, nextStart_);
}

int CVideoUnpacker2_NoTs::NewestFrameState() const {
  // A frame is whole only up to a marker packet.
  if (list_.empty() || list_.back().marker == 0) return kVideoFrameIncomplete;
  // Back from the last packet to just after the marker packet before it.
  auto first = list_.end() - 1;
  while (first != list_.begin() && (first - 1)->marker == 0) --first;
  if (first == list_.begin()) return unpack::FrameState(plugin_, first, list_.end(), hasNextStart_ != 0, nextStart_);
  return unpack::FrameState(plugin_, first, list_.end(), true, uint16_t((first - 1)->sequence + 1));
}

bool CVideoUnpacker2_NoTs::MoreThanTwoFrames() const {
  // Packets after the second marker: a third marker, or a last packet without one.
  return markers_ >= 3 || (markers_ == 2 && list_.back().marker == 0);
}

bool CVideoUnpacker2_NoTs::Emit(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out, bool forced) {
  const VideoPacketIt end = FirstFrameEnd();
  UnpackedVideoFrame record;
  const int r = unpack::BuildFrame(plugin_, list_.begin(), end, FirstFrameState(), pool, &record);
  if (r == 3 && !forced) return false;
  const VideoPacket& last = *(end - 1);
  if (r <= 2) {
    hasLastOutput_ = 1;
    lastOutputSequence_ = last.sequence;
    if (r <= 1 && frozen_ == 0) {
      const uint32_t ts = list_.front().timestamp;
      const bool agree = std::all_of(list_.cbegin(), end, [ts](const VideoPacket& p) { return p.timestamp == ts; });
      if (agree) {
        heldTimestamp_ = ts;
      } else {
        frozen_ = 1;
      }
    }
    record.timestamp = frozen_ != 0 ? heldTimestamp_ : list_.front().timestamp;
    out.push_back(std::move(record));
  }
  hasNextStart_ = 1;
  nextStart_ = unpack::NextStartAfter(last);
  markers_ -= last.marker != 0 ? 1 : 0;  // the first frame's only marker is its last packet
  unpack::ReleasePackets(list_.begin(), end);
  list_.erase(list_.begin(), end);
  return true;
}

void CVideoUnpacker2_NoTs::OutputFrames(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out) {
  if (list_.empty() || plugin_ == nullptr || pool == nullptr) return;
  if (NewestFrameState() == kVideoFrameInOrder) {
    while (!list_.empty()) Emit(pool, out, true);
    return;
  }
  // A full list whose first frame never ends would otherwise refuse every packet from now on.
  while (!list_.empty() && (MoreThanTwoFrames() || list_.size() >= kVideoFrameMaxPackets)) Emit(pool, out, true);
  while (!list_.empty() && FirstFrameState() == kVideoFrameInOrder) {
    if (!Emit(pool, out, false)) break;
  }
}

// ---- timestamp-cut ----

CVideoUnpacker2_NoMarker::CVideoUnpacker2_NoMarker(int pluginKind) : plugin_(CreateVideoUnpacker2Plugin(pluginKind)) {}

bool CVideoUnpacker2_NoMarker::Start() {
  hasLastOutput_ = 0;
  lastOutputSequence_ = 0;
  hasNextStart_ = 0;
  nextStart_ = 0;
  return plugin_ != nullptr;
}

void CVideoUnpacker2_NoMarker::Clear() {
  Start();
  unpack::ReleasePackets(list_.begin(), list_.end());
  list_.clear();
  changes_ = 0;
  delete plugin_;
  plugin_ = nullptr;
}

void CVideoUnpacker2_NoMarker::InputPacket(CSimpleBuffer* buffer) {
  VideoPacket packet;
  if (plugin_ == nullptr || !unpack::ReadPacket(buffer, &packet)) return;
  if (!plugin_->CheckPacket(packet.Payload(), packet.payloadLength)) return;
  if (SequenceLate(hasLastOutput_ != 0, lastOutputSequence_, packet.sequence)) return;
  size_t at = 0;
  if (!unpack::InsertBySequence(list_, packet, &at)) return;
  // The packet between two neighbours replaces their boundary (if any) by its own two.
  const uint32_t ts = packet.timestamp;
  const bool hasOlder = at > 0, hasNewer = at + 1 < list_.size();
  if (hasOlder && hasNewer && list_[at - 1].timestamp != list_[at + 1].timestamp) --changes_;
  if (hasOlder && list_[at - 1].timestamp != ts) ++changes_;
  if (hasNewer && list_[at + 1].timestamp != ts) ++changes_;
}

VideoPacketIt CVideoUnpacker2_NoMarker::FirstFrameEnd() const {
  if (list_.empty()) return list_.end();
  const uint32_t ts = list_.front().timestamp;
  return std::find_if(list_.begin(), list_.end(), [ts](const VideoPacket& p) { return p.timestamp != ts; });
}

int CVideoUnpacker2_NoMarker::FirstFrameState() const {
  const VideoPacketIt end = FirstFrameEnd();
  if (!Dense(list_.begin(), end) || !plugin_->IsFrameStart(list_.begin(), end)) return kVideoFrameIncomplete;
  const bool endKnown = end != list_.end();
  if (hasNextStart_ != 0 && nextStart_ == list_.front().sequence && endKnown &&
      (end - 1)->sequence == uint16_t(end->sequence - 1)) {
    return kVideoFrameInOrder;
  }
  return kVideoFrameUnproven;
}

bool CVideoUnpacker2_NoMarker::MoreThanThreeFrames() const { return changes_ >= 3; }

bool CVideoUnpacker2_NoMarker::Emit(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out, bool forced) {
  const VideoPacketIt end = FirstFrameEnd();
  UnpackedVideoFrame record;
  const int r = unpack::BuildFrame(plugin_, list_.begin(), end, FirstFrameState(), pool, &record);
  if (r == 3 && !forced) return false;
  const uint16_t last = (end - 1)->sequence;
  if (r <= 2) {
    hasLastOutput_ = 1;
    lastOutputSequence_ = last;
    out.push_back(std::move(record));
  }
  hasNextStart_ = 1;
  nextStart_ = uint16_t(last + 1);
  if (end != list_.end()) --changes_;  // the first frame's boundary with the next
  unpack::ReleasePackets(list_.begin(), end);
  list_.erase(list_.begin(), end);
  return true;
}

void CVideoUnpacker2_NoMarker::OutputFrames(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out) {
  if (list_.empty() || plugin_ == nullptr || pool == nullptr) return;
  while (!list_.empty() && (MoreThanThreeFrames() || list_.size() >= kVideoFrameMaxPackets)) Emit(pool, out, true);
  // The first frame is in order only once the next frame's first packet is held.
  while (!list_.empty() && changes_ != 0 && FirstFrameState() == kVideoFrameInOrder) {
    if (!Emit(pool, out, false)) break;
  }
}

// ---- per source ----

CVideoUnpacker2_Lync::CVideoUnpacker2_Lync(int pluginKind)
    : dropsNal30_(pluginKind == 0), plugin_(CreateVideoUnpacker2Plugin(pluginKind)) {}

bool CVideoUnpacker2_Lync::Start() {
  hasLastOutput_ = 0;
  lastOutputTimestamp_ = 0;
  return plugin_ != nullptr;
}

void CVideoUnpacker2_Lync::Clear() {
  Start();
  sources_.clear();
  spare_.clear();
  delete plugin_;
  plugin_ = nullptr;
}

void CVideoUnpacker2_Lync::InputPacket(CSimpleBuffer* buffer) {
  VideoPacket packet;
  if (plugin_ == nullptr || !unpack::ReadPacket(buffer, &packet)) return;
  if (packet.payloadType == kPayloadType && !plugin_->CheckPacket(packet.Payload(), packet.payloadLength)) return;
  if (unpack::TimestampLate(hasLastOutput_ != 0, lastOutputTimestamp_, packet.timestamp)) return;
  auto it = sources_.find(packet.ssrc);
  if (it == sources_.end()) {
    if (sources_.size() >= kMaxSources) {
      sources_.erase(std::min_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
        return a.second.lastFed < b.second.lastFed;
      }));
    }
    it = sources_.emplace(packet.ssrc, Source{}).first;
  }
  Source& source = it->second;
  source.lastFed = ++fed_;
  auto group = unpack::FindOrCreateGroup(source.groups, packet.timestamp, source.hasNextStart != 0, source.nextStart,
                                         plugin_, spare_);
  unpack::InsertIntoGroup(source.groups, group, packet);
  if (group->packets.empty()) unpack::RetireGroup(source.groups, group, spare_);
}

CVideoUnpacker2_Lync::SourceMap::iterator CVideoUnpacker2_Lync::OldestFront() {
  auto oldest = sources_.end();
  for (auto it = sources_.begin(); it != sources_.end(); ++it) {
    if (it->second.groups.empty()) continue;
    if (oldest == sources_.end() ||
        TsNewer32(oldest->second.groups.front().timestamp, it->second.groups.front().timestamp)) {
      oldest = it;
    }
  }
  return oldest;
}

size_t CVideoUnpacker2_Lync::HeldGroups() const {
  size_t n = 0;
  for (const auto& [ssrc, source] : sources_) n += source.groups.size();
  return n;
}

int CVideoUnpacker2_Lync::Build(Source& source, CSimpleBufferPoolBase* pool, UnpackedVideoFrame* record) {
  const VideoFrameGroup& group = source.groups.front();
  // Only up to the last packet of the peer's video payload type; what follows it is not unpacked.
  auto end = group.packets.end();
  while (end != group.packets.begin() && (end - 1)->payloadType != kPayloadType) --end;
  const int r = unpack::BuildFrame(plugin_, group.packets.begin(), end, unpack::GroupState(group), pool, record);
  record->timestamp = group.timestamp;
  return r;
}

void CVideoUnpacker2_Lync::Emit(Source& source, int result, UnpackedVideoFrame&& record, UnpackedVideoFrameList& out) {
  const VideoFrameGroup& group = source.groups.front();
  source.hasNextStart = 1;
  source.nextStart = unpack::NextStartAfter(group.packets.back());
  if (result <= 2) {
    hasLastOutput_ = 1;
    lastOutputTimestamp_ = group.timestamp;
    if (dropsNal30_) {
      auto& buffers = record.buffers;
      auto kept = std::remove_if(buffers.begin(), buffers.end(), [](CSimpleBuffer* b) {
        if (b->Length() == 0 || (b->Data()[0] & 0x1F) != 30) return false;
        b->Release();
        return true;
      });
      buffers.erase(kept, buffers.end());
      TotalOf(&record);
    }
    if (!record.buffers.empty()) out.push_back(std::move(record));
  }
  unpack::RetireGroup(source.groups, source.groups.begin(), spare_);
}

void CVideoUnpacker2_Lync::OutputFrames(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out) {
  if (plugin_ == nullptr || pool == nullptr) return;
  const VideoFrameGroup* newest = nullptr;
  for (const auto& [ssrc, source] : sources_) {
    if (!source.groups.empty() && (newest == nullptr || TsNewer32(source.groups.back().timestamp, newest->timestamp))) {
      newest = &source.groups.back();
    }
  }
  if (newest == nullptr) return;
  auto forced = [&] {
    auto it = OldestFront();
    UnpackedVideoFrame record;
    const int r = Build(it->second, pool, &record);
    Emit(it->second, r, std::move(record), out);
  };
  if (unpack::GroupState(*newest) == kVideoFrameInOrder) {
    while (OldestFront() != sources_.end()) forced();
    return;
  }
  while (HeldGroups() > 2) forced();
  for (auto it = OldestFront(); it != sources_.end(); it = OldestFront()) {
    if (unpack::GroupState(it->second.groups.front()) != kVideoFrameInOrder) break;
    UnpackedVideoFrame record;
    const int r = Build(it->second, pool, &record);
    if (r > 1) break;  // the record's buffers go with it; the group stays
    Emit(it->second, r, std::move(record), out);
  }
}

}  // namespace Pelam
