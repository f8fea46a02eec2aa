// The RTP unpackers of plain video streams: each turns the packets of one received stream back
// into coded frames with a payload plugin (H.264, H.263, H.263+) that strips the payload format.
// The base unpacker groups packets by timestamp and cuts frames at the marker bit; its variants
// trust only markers, only timestamp changes, or keep one reorder buffer per source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

namespace Pelam {

class CSimpleBuffer;
class CSimpleBufferPoolBase;

// One held RTP packet: its buffer (one reference while held) and the fields read on arrival.
struct VideoPacket {
  CSimpleBuffer* buffer = nullptr;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t marker = 0;
  uint8_t payloadType = 0;
  uint32_t payloadOffset = 0;
  uint32_t payloadLength = 0;
  // The buffer's bytes from payloadOffset on, kept from the arrival (a held buffer is neither
  // written nor resized: its readers share it by reference), so the plugins read them inline.
  const uint8_t* payload = nullptr;
  const uint8_t* Payload() const { return payload; }
};
// A vector rather than a deque: groups are recycled with their capacity, so a stream in steady
// state inserts without allocating, and the runs are walked as plain arrays.
using VideoPacketList = std::vector<VideoPacket>;
using VideoPacketIt = VideoPacketList::const_iterator;

// A sender that never completes a frame would otherwise pin one buffer per new sequence number:
// a frame group or frame candidate holds at most this many packets.
inline constexpr uint32_t kVideoFrameMaxPackets = 8192;

class IVideoUnpacker2Plugin {
 public:
  virtual ~IVideoUnpacker2Plugin() = default;
  // Consumes one or more packets from pos, appends the coded buffers made and advances pos:
  // 0, 2 malformed, 3 no pool buffer.
  virtual int Unpack(VideoPacketIt& pos, VideoPacketIt end, CSimpleBufferPoolBase* pool,
                     std::vector<CSimpleBuffer*>& out) = 0;
  virtual bool IsFrameStart(VideoPacketIt first, VideoPacketIt end) = 0;
  virtual bool CheckPacket(const uint8_t* payload, uint32_t length) = 0;
  virtual void Reserved() {}
};

class CVideoUnpacker2Plugin_H264 final : public IVideoUnpacker2Plugin {
 public:
  int Unpack(VideoPacketIt& pos, VideoPacketIt end, CSimpleBufferPoolBase* pool,
             std::vector<CSimpleBuffer*>& out) override;
  bool IsFrameStart(VideoPacketIt first, VideoPacketIt end) override;
  bool CheckPacket(const uint8_t* payload, uint32_t length) override;
};

class CVideoUnpacker2Plugin_H263 final : public IVideoUnpacker2Plugin {
 public:
  int Unpack(VideoPacketIt& pos, VideoPacketIt end, CSimpleBufferPoolBase* pool,
             std::vector<CSimpleBuffer*>& out) override;
  bool IsFrameStart(VideoPacketIt, VideoPacketIt) override { return true; }
  bool CheckPacket(const uint8_t* payload, uint32_t length) override;
};

class CVideoUnpacker2Plugin_H263Plus final : public IVideoUnpacker2Plugin {
 public:
  int Unpack(VideoPacketIt& pos, VideoPacketIt end, CSimpleBufferPoolBase* pool,
             std::vector<CSimpleBuffer*>& out) override;
  bool IsFrameStart(VideoPacketIt, VideoPacketIt) override { return true; }
  bool CheckPacket(const uint8_t* payload, uint32_t length) override;
};

// Kind 0 H.264, 1 H.263, 2 H.263+; null for any other kind.
IVideoUnpacker2Plugin* CreateVideoUnpacker2Plugin(int kind);

// One frame as an unpacker returns it. The record owns one reference on each buffer.
struct UnpackedVideoFrame {
  UnpackedVideoFrame() = default;
  UnpackedVideoFrame(UnpackedVideoFrame&& other) noexcept { *this = std::move(other); }
  UnpackedVideoFrame& operator=(UnpackedVideoFrame&& other) noexcept;
  UnpackedVideoFrame(const UnpackedVideoFrame&) = delete;
  UnpackedVideoFrame& operator=(const UnpackedVideoFrame&) = delete;
  ~UnpackedVideoFrame() { ReleaseBuffers(); }
  void ReleaseBuffers();

  uint32_t timestamp = 0;
  uint16_t firstSequence = 0;  // filled by every unpacker here
  uint16_t lastSequence = 0;
  uint32_t totalBytes = 0;
  std::vector<CSimpleBuffer*> buffers;  // H.264: one NAL unit each, no start code
  uint8_t complete = 0;
};
using UnpackedVideoFrameList = std::vector<UnpackedVideoFrame>;

class IVideoUnpacker2 {
 public:
  virtual ~IVideoUnpacker2() = default;
  virtual bool Start() = 0;
  virtual void Clear() = 0;
  virtual void InputPacket(CSimpleBuffer* packet) = 0;
  virtual void OutputFrames(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out) = 0;
  virtual void SetTraceName(const char*) {}
};

// The packets of one frame of a timestamp-grouping unpacker.
struct VideoFrameGroup {
  VideoFrameGroup() = default;
  VideoFrameGroup(const VideoFrameGroup&) = delete;
  VideoFrameGroup& operator=(const VideoFrameGroup&) = delete;
  ~VideoFrameGroup() { ReleasePackets(); }
  void ReleasePackets();

  uint32_t timestamp = 0;
  uint8_t hasExpectedStart = 0;
  uint16_t expectedStart = 0;
  // The packets are a whole frame (marker on the last, dense, a frame start first): kept by
  // every insert, so the state asked for after each packet reads it instead of the run.
  uint8_t whole = 0;
  VideoPacketList packets;  // ascending sequence order, no duplicates
  IVideoUnpacker2Plugin* plugin = nullptr;
};
using VideoFrameGroupList = std::list<VideoFrameGroup>;

// Frame states of a group or candidate.
enum : int { kVideoFrameInOrder = 0, kVideoFrameIncomplete = 1, kVideoFrameUnproven = 2 };

// What the unpackers share: reading a packet on arrival, the expected start after a frame,
// ordered insertion, the frame state and the building of a record.
namespace unpack {
// False for a null buffer, a packet that is not valid RTP, or an empty payload.
bool ReadPacket(CSimpleBuffer* buffer, VideoPacket* out);
// Last sequence + 1, + 1 more when the last packet has no marker.
uint16_t NextStartAfter(const VideoPacket& last);
// Inserts by sequence from the newest end, taking one reference; false for a duplicate (or a
// full list), which is not taken. *at (when given) receives the index of the inserted packet.
bool InsertBySequence(VideoPacketList& list, const VideoPacket& packet, size_t* at = nullptr);
// The run [first, end) is a whole frame: marker on the last, dense, IsFrameStart.
bool Whole(IVideoUnpacker2Plugin* plugin, VideoPacketIt first, VideoPacketIt end);
// The state of the run [first, end): incomplete unless whole; then in order when the expected
// start is known and equals the first sequence.
int FrameState(IVideoUnpacker2Plugin* plugin, VideoPacketIt first, VideoPacketIt end, bool hasExpectedStart,
               uint16_t expectedStart);
// Builds the record from the run: 0 or 1 (state 2) with complete 1, 2 for state 1 or malformed
// packets (complete 0, no buffers), 3 when the pool gives no buffer (no buffers).
int BuildFrame(IVideoUnpacker2Plugin* plugin, VideoPacketIt first, VideoPacketIt end, int state,
               CSimpleBufferPoolBase* pool, UnpackedVideoFrame* out);
void ReleasePackets(VideoPacketIt first, VideoPacketIt end);
// The group with the packet's timestamp, found from the newest; a new one goes after the newest
// group older than it (or to the front) with its expected start from that group, or from the
// unpacker's next start when it becomes the oldest.
// A new group is taken from spare when it has one (its packet list keeps its capacity).
VideoFrameGroupList::iterator FindOrCreateGroup(VideoFrameGroupList& groups, uint32_t timestamp, bool hasNextStart,
                                                uint16_t nextStart, IVideoUnpacker2Plugin* plugin,
                                                VideoFrameGroupList& spare);
// Releases the group's packets and moves it to spare, or destroys it when spare holds enough
// groups or its list grew past what a usual frame needs (memory a burst would otherwise pin).
void RetireGroup(VideoFrameGroupList& groups, VideoFrameGroupList::iterator group, VideoFrameGroupList& spare);
// Inserts the packet into its group and passes the group's expected start on to the newer one.
void InsertIntoGroup(VideoFrameGroupList& groups, VideoFrameGroupList::iterator group, const VideoPacket& packet);
inline int GroupState(const VideoFrameGroup& group) {
  if (group.whole == 0) return kVideoFrameIncomplete;
  return group.hasExpectedStart != 0 && group.expectedStart == group.packets.front().sequence ? kVideoFrameInOrder
                                                                                             : kVideoFrameUnproven;
}
// A packet is late when a frame was output and its timestamp equals the last output timestamp or
// lies at most 0x7FFFFFFE behind it.
inline bool TimestampLate(bool hasLastOutput, uint32_t lastOutput, uint32_t timestamp) {
  return hasLastOutput && (timestamp == lastOutput || uint32_t(lastOutput - timestamp) <= 0x7FFFFFFEu);
}
}  // namespace unpack

// Groups by RTP timestamp; a group is a frame once its last packet has the marker bit.
class CVideoUnpacker2 final : public IVideoUnpacker2 {
 public:
  explicit CVideoUnpacker2(int pluginKind);
  ~CVideoUnpacker2() override { Clear(); }
  bool Start() override;
  void Clear() override;
  void InputPacket(CSimpleBuffer* packet) override;
  void OutputFrames(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out) override;

  size_t HeldGroupsForTesting() const { return groups_.size(); }

 private:
  // False when a build on the in-order path found no pool buffer: the group stays.
  bool Emit(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out, bool forced);

  VideoFrameGroupList groups_;
  VideoFrameGroupList spare_;
  uint8_t hasLastOutput_ = 0;
  uint32_t lastOutputTimestamp_ = 0;
  uint8_t hasNextStart_ = 0;
  uint16_t nextStart_ = 0;
  IVideoUnpacker2Plugin* plugin_ = nullptr;
  // The plugin when it is the H.264 one: its check of every arriving packet is then a direct
  // call the compiler can inline.
  CVideoUnpacker2Plugin_H264* h264_ = nullptr;
};

}  // namespace Pelam

namespace Pelam {

// One list by sequence number, frames cut at the marker bit; for senders whose timestamps cannot
// be trusted. Once a frame's packets disagree on their timestamp, every later record carries the
// timestamp of the last frame whose packets agreed.
class CVideoUnpacker2_NoTs final : public IVideoUnpacker2 {
 public:
  explicit CVideoUnpacker2_NoTs(int pluginKind);
  ~CVideoUnpacker2_NoTs() override { Clear(); }
  bool Start() override;
  void Clear() override;
  void InputPacket(CSimpleBuffer* packet) override;
  void OutputFrames(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out) override;

 private:
  // The end of the first frame: just after the first marker packet, or the list's end.
  VideoPacketIt FirstFrameEnd() const;
  int FirstFrameState() const;
  int NewestFrameState() const;
  bool MoreThanTwoFrames() const;
  bool Emit(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out, bool forced);

  VideoPacketList list_;
  // Marker packets in list_, kept at each insert and emit: the frame counts asked for after
  // every packet then need no walk of the list.
  size_t markers_ = 0;
  uint8_t hasLastOutput_ = 0;
  uint16_t lastOutputSequence_ = 0;
  uint8_t hasNextStart_ = 0;
  uint16_t nextStart_ = 0;
  uint8_t frozen_ = 0;
  uint32_t heldTimestamp_ = 0;
  IVideoUnpacker2Plugin* plugin_ = nullptr;
};

// One list by sequence number, frames cut where the timestamp changes; for senders whose marker
// bits cannot be trusted. A frame is known to be whole only once the next frame's first packet
// is held.
class CVideoUnpacker2_NoMarker final : public IVideoUnpacker2 {
 public:
  explicit CVideoUnpacker2_NoMarker(int pluginKind);
  ~CVideoUnpacker2_NoMarker() override { Clear(); }
  bool Start() override;
  void Clear() override;
  void InputPacket(CSimpleBuffer* packet) override;
  void OutputFrames(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out) override;

 private:
  VideoPacketIt FirstFrameEnd() const;
  int FirstFrameState() const;
  bool MoreThanThreeFrames() const;
  bool Emit(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out, bool forced);

  VideoPacketList list_;
  // Neighbours in list_ whose timestamps differ (frame boundaries), kept at each insert and
  // emit like the marker count of the marker-cut list.
  size_t changes_ = 0;
  uint8_t hasLastOutput_ = 0;
  uint16_t lastOutputSequence_ = 0;
  uint8_t hasNextStart_ = 0;
  uint16_t nextStart_ = 0;
  IVideoUnpacker2Plugin* plugin_ = nullptr;
};

// One timestamp-grouping reorder buffer per SSRC, for a peer that sends its video as payload
// type 122 beside packets of other types and NAL units of type 30 that carry no picture.
class CVideoUnpacker2_Lync final : public IVideoUnpacker2 {
 public:
  // A peer that sends from ever new SSRCs would otherwise grow the map without bound: the
  // source fed longest ago gives way to a new one.
  static constexpr size_t kMaxSources = 16;
  static constexpr uint8_t kPayloadType = 122;

  explicit CVideoUnpacker2_Lync(int pluginKind);
  ~CVideoUnpacker2_Lync() override { Clear(); }
  bool Start() override;
  void Clear() override;
  void InputPacket(CSimpleBuffer* packet) override;
  void OutputFrames(CSimpleBufferPoolBase* pool, UnpackedVideoFrameList& out) override;

  size_t SourcesForTesting() const { return sources_.size(); }

 private:
  struct Source {
    VideoFrameGroupList groups;
    uint8_t hasNextStart = 0;
    uint16_t nextStart = 0;
    uint64_t lastFed = 0;
  };
  using SourceMap = std::map<uint32_t, Source>;
  // The source whose front group has the oldest timestamp, or end.
  SourceMap::iterator OldestFront();
  size_t HeldGroups() const;
  // Builds the front group of the source: the build result (the record left in *record).
  int Build(Source& source, CSimpleBufferPoolBase* pool, UnpackedVideoFrame* record);
  void Emit(Source& source, int result, UnpackedVideoFrame&& record, UnpackedVideoFrameList& out);

  SourceMap sources_;
  VideoFrameGroupList spare_;
  uint64_t fed_ = 0;
  uint8_t hasLastOutput_ = 0;
  uint32_t lastOutputTimestamp_ = 0;
  bool dropsNal30_ = false;
  IVideoUnpacker2Plugin* plugin_ = nullptr;
};

// Kind 0 CVideoUnpacker2, 1 CVideoUnpacker2_NoTs, 2 CVideoUnpacker2_NoMarker (null otherwise);
// the plugin kind as CreateVideoUnpacker2Plugin.
IVideoUnpacker2* CreateVideoUnpacker2(int unpackerKind, int pluginKind);

}  // namespace Pelam
