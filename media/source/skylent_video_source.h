// The mirrored-device video source: the graph node through which every picture of a mirroring
// session enters the engine. The media player pushes one compressed-packet record per video
// packet; the source's worker has the player's plug-in decode it into an engine frame, holds
// the frame until its presentation time comes due against the sound clock, and delivers it
// through a deliver adaptor and a tee to any number of consumers.
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"
#include "media/base/video_frame.h"
#include "media/engine/engine_services.h"

namespace Pelam {

// Implemented by the producer (the media player's video sink). Held without a reference.
class ISkylentVideoSourceTranscodePlugin {
 public:
  // Called once while the source is set up; anything but 0 makes creation fail.
  virtual HRESULT Prepare() = 0;
  // Called once while the source is destroyed: drop any decoded frame still held.
  virtual HRESULT Reset() = 0;
  // Decodes the packet a queued record describes into a frame from the allocator and keeps it
  // (with its presentation time) until fetched. The result is not examined.
  virtual HRESULT InputData(const uint8_t* data, uint32_t length, int32_t rotation, uint32_t pts_ms,
                            IVideoFrameAllocator* allocator) = 0;
  // 0 with the decoded frame (its reference passes to the caller) or with null when none.
  virtual HRESULT FetchFrame(IVideoFrame** frame, uint32_t* pts_ms) = 0;
  // A record that will never be decoded: free what it refers to.
  virtual HRESULT ReleasePacket(const uint8_t* data, uint32_t length) = 0;

 protected:
  ~ISkylentVideoSourceTranscodePlugin() = default;
};

// Implemented by the producer; told the stream time each frame was scheduled against.
class ISkylentVideoSourceObserver_RealTime {
 public:
  virtual HRESULT OnUpdateSyncTimestamp(uint32_t stream_ms) = 0;

 protected:
  ~ISkylentVideoSourceObserver_RealTime() = default;
};

class ISkylentVideoSource : public IVideoTeeOutput {
 public:
  static constexpr IID kIID = MakeIID("1B0938AB-8683-4423-9EE4-F99ABF368865");
  virtual HRESULT Start() = 0;
  // Ends the worker; queued records stay queued for a later Start.
  virtual HRESULT Stop() = 0;
  virtual HRESULT PushData(const uint8_t* data, uint32_t length, int32_t rotation,
                           uint32_t pts_ms) = 0;
  // The sound's current playback position in stream milliseconds.
  virtual HRESULT SetSyncTimestamp(uint32_t stream_ms) = 0;
  virtual HRESULT ClearSyncTimestamp() = 0;

 protected:
  ~ISkylentVideoSource() = default;
};

// A frame stamped further ahead of the sound clock than this is a discontinuity of the stream
// (a seek, a new stream, a clock jump), not a frame to wait for: it is delivered at once and the
// mapping is left to the producer's next SetSyncTimestamp. Well above audio buffering and
// device delay.
inline constexpr uint32_t kSkylentMaxAheadMs = 8000;
// At most this many packet records wait for decoding (seconds of video); on overflow the oldest
// go back to the producer through ReleasePacket.
inline constexpr uint32_t kSkylentMaxQueuedPackets = 600;

// Builds a source on the given shared services (references of its own are taken). The root
// factory's CreateSkylentVideoSource calls it with the engine's shared clock, time schedule and,
// when the caller gives none, frame allocator.
HRESULT CreateSkylentVideoSourceNode(ISkylentVideoSourceTranscodePlugin* plugin,
                                     ISkylentVideoSourceObserver_RealTime* observer,
                                     IVideoFrameAllocator* allocator, IClock* clock,
                                     ITimeSchedule* schedule, ISkylentVideoSource** out);

// The source's delivery stage, a one-frame mailbox with a thread of its own: a slow consumer
// sees the newest frame, never a backlog. The out-pointer receives its ITqnUnknown.
HRESULT CreateVideoDeliverAdaptorNode(IClock* clock, ITqnUnknown** out);

}  // namespace Pelam
