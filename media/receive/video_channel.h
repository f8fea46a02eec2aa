// The camera-video receive and parse channels' interfaces, their observers and the bitstream
// observer that the share and video channels hand good frames to. The channels themselves are
// media/receive/video_channels.h; a video session (media/nodes/video_session.h) creates them and
// hands each its stream's sender reports.
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"

namespace Pelam {

class IBitstreamEncryptionFilter;

// What a channel tells its bitstream observer of one frame.
struct BitstreamFrameInfo {
  uint32_t width;
  uint32_t height;
  uint16_t frameNumber;
  uint8_t layer;
  uint8_t keyFrame;
  uint8_t referenceFrame;
  uint32_t displayWidth;
  uint32_t displayHeight;
};

// The owner's observer of coded (or parsed) frames: the unit's bytes, the rotation in degrees
// (0 for the share streams), the playout delay in ms, whether the sender time is known and the
// sender time in ms, and the frame's description.
class IBitstreamObserver_RealTime {
 public:
  virtual HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation, uint64_t delay,
                              uint8_t senderKnown, uint64_t senderTime, const BitstreamFrameInfo* info) = 0;

 protected:
  ~IBitstreamObserver_RealTime() = default;
};

// The 6-byte recovery and key-frame request of the video channels: layer, frame number and last
// good frame number (both big-endian), has last good. A key-frame request has 0 for the last two.
inline constexpr uint32_t kVideoRequestSize = 6;

class IVideoParseChannelObserver_RealTime {
 public:
  virtual HRESULT RequestRecovery(const uint8_t* message, uint32_t length) = 0;

 protected:
  ~IVideoParseChannelObserver_RealTime() = default;
};

class IVideoRecvChannelObserver_RealTime {
 public:
  virtual HRESULT RequestRecovery(const uint8_t* message, uint32_t length) = 0;
  // The sender time of a delivered frame in ms, low word then high word.
  virtual HRESULT OnFrameTime(uint32_t low, uint32_t high) = 0;
  // The decoder's event text and its length.
  virtual HRESULT OnDecoderText(const char* text, uint32_t length) = 0;

 protected:
  ~IVideoRecvChannelObserver_RealTime() = default;
};

// GetStats: the last frame's size (after rotation), bytes received, frames, the longest interval
// between two frames since the previous read, and the playout controller's values for the last
// frame.
struct VideoChannelStats {
  uint32_t width;
  uint32_t height;
  uint64_t bytesReceived;
  uint32_t frames;
  uint32_t longestGap;
  uint8_t senderKnown;
  uint64_t senderTime;
  uint8_t audioKnown;
  uint64_t audioTime;
  uint64_t delay;
};

class IVideoParseChannel : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("B69D8CB8-0174-4F96-8659-10E31BBA14AF");
  // PELAM_E_INVALIDARG for null data or a length of 0 or over 2048; PELAM_E_OUTOFMEMORY
  // without a pool buffer; else 0 (also when the packet is later dropped).
  virtual HRESULT ReceiveRtp(const uint8_t* data, uint32_t length) = 0;
  // The audio playout position (64-bit NTP format, low word then high word).
  virtual HRESULT SetTimingParams(uint32_t low, uint32_t high) = 0;
  virtual HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) = 0;
  // PELAM_E_INVALIDARG for a payload type of 128 or above.
  virtual HRESULT SetFec(uint32_t enabled, uint8_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) = 0;
  virtual HRESULT NotImplemented() = 0;
  // 0 with the last frame's time, 1 before any frame; now when asked.
  virtual HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) = 0;
  virtual HRESULT GetStats(VideoChannelStats* out) = 0;
  virtual HRESULT EnableKeyFrameWatchdog(uint8_t on) = 0;
  virtual HRESULT RequestKeyFrame() = 0;
  // The session's entry: a sender report of the stream (NTP time, seconds in the high half).
  virtual void OnSenderReport(uint64_t ntp, uint32_t rtp) = 0;

 protected:
  ~IVideoParseChannel() = default;
};

struct CodecTiming;
struct CodecSummary;
struct QualitySummary;

class IVideoRecvChannel : public IVideoOutput {
 public:
  static constexpr IID kIID = MakeIID("8FAB9EC3-D24A-45CB-A799-DAEDF484C426");
  // As the parse channel's, checked on the calling thread: 1 for a packet that is not valid
  // RTP, of another SSRC, a media packet without the frame extension, or another payload type
  // while FEC is on with a different FEC payload type.
  virtual HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) = 0;
  virtual HRESULT SetTimingParams(uint32_t low, uint32_t high) = 0;
  virtual HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) = 0;
  virtual HRESULT SetFec(uint32_t enabled, uint8_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) = 0;
  virtual HRESULT NotImplemented() = 0;
  virtual HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) = 0;
  virtual HRESULT GetStats(VideoChannelStats* out) = 0;
  virtual HRESULT SetHardwareDecode(uint8_t on) = 0;
  virtual HRESULT EnableKeyFrameWatchdog(uint8_t on) = 0;
  // 0 with the decoder's configuration word, PELAM_E_FAIL when it has none.
  virtual HRESULT GetConfigWord(int32_t* word) = 0;
  virtual HRESULT RequestKeyFrame() = 0;
  virtual HRESULT SetQualityLevel(int8_t level) = 0;
  virtual HRESULT GetQuality(QualitySummary* out) = 0;
  virtual HRESULT GetCodecStats(CodecTiming* out) = 0;
  // Frames older than the timestamp are not delivered for the duration (ms) from now.
  virtual HRESULT SkipUntil(uint32_t timestamp, uint32_t duration) = 0;
  virtual HRESULT SummarizeCodecInfo(CodecSummary* out) = 0;
  virtual HRESULT SetSwitchA(uint8_t on) = 0;
  virtual HRESULT SetSwitchB(uint8_t on) = 0;
  // The session's entry: a sender report of the stream (NTP time, seconds in the high half).
  virtual void OnSenderReport(uint64_t ntp, uint32_t rtp) = 0;

 protected:
  ~IVideoRecvChannel() = default;
};

// ---- the plain RTP receive channel (media/receive/video_recv_channel2.h) ----

class IVideoRecvChannel2Observer_RealTime {
 public:
  virtual HRESULT RequestKeyFrame() = 0;
  // The sender time of a delivered picture in ms, low word then high word.
  virtual HRESULT OnFrameTime(uint32_t low, uint32_t high) = 0;
  // The decoder's event text and its length.
  virtual HRESULT OnDecoderText(const char* text, uint32_t length) = 0;

 protected:
  ~IVideoRecvChannel2Observer_RealTime() = default;
};

class IVideoRecvChannel2 : public IVideoOutput {
 public:
  static constexpr IID kIID = MakeIID("E80B9C5E-4D7E-4222-AD01-A2EF57223931");
  // PELAM_E_INVALIDARG for null data or a length of 0; 1 for a packet that is not valid RTP or
  // carries another SSRC or payload type; PELAM_E_OUTOFMEMORY without a pool buffer; else 0.
  virtual HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) = 0;
  // The local clock's NTP time (low word, high word) at the session's current time.
  virtual HRESULT SetTimeBase(uint32_t low, uint32_t high) = 0;
  // The last delivered picture's size, bytes received and pictures delivered; each output only
  // when its pointer is given.
  virtual HRESULT GetStats(uint32_t* width, uint32_t* height, uint64_t* bytesReceived, uint32_t* frames) = 0;

 protected:
  ~IVideoRecvChannel2() = default;
};

}  // namespace Pelam
