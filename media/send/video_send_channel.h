// The video send channels' interfaces as their owners and the video sessions see them. The
// channels themselves are media/send/video_send_channels.h; a video session
// (media/nodes/video_session.h) creates them. Every setter that changes what the encode thread
// works with is queued and applied before the next picture, so these calls return at once.
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"

namespace Pelam {

class IBitstreamEncryptionFilter;
class IBitstreamObserver_RealTime;
struct CodecSummary;
struct CpuReport;
struct EncodeLevel;
struct EncodeSessionSettings;
struct EncodeStatus;
struct RtcpSenderInfo;
struct VideoReceiverInfo;

// Who hears the encoder's text events (the channel's creator may give none).
class IVideoSendEventSink {
 public:
  virtual void OnEncoderEvent(const char* text, int32_t length) = 0;

 protected:
  ~IVideoSendEventSink() = default;
};

// What GetFrameStatistics reports: the source and top-layer sizes, the top-layer frames encoded
// and sent, and the values of the last sender report.
struct VideoSendFrameStats {
  uint32_t source_width = 0, source_height = 0;
  uint32_t top_width = 0, top_height = 0;
  uint32_t frames_encoded = 0, frames_sent = 0;
  uint64_t report_ntp = 0;
  uint32_t report_rtp = 0, report_packets = 0, report_octets = 0;
};

// Encryption modes of SetEncryption.
enum : uint32_t {
  kVideoEncryptNone = 0,
  kVideoEncryptAll = 1,
  kVideoEncryptReference = 2,  // only frames with the codec's second reference flag
};

// The first-generation channel: a video input (Receive is its frame entry) with the controls of
// the engine's own receivers (FEC, priorities, recovery messages).
class IVideoSendChannel : public IVideoInput {
 public:
  static constexpr IID kIID = MakeIID("CF30BCF3-CEA2-4B92-89CE-CCE2A85938AC");
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
  // Mode 0 needs no filter; 1 and 2 do (PELAM_E_INVALIDARG).
  virtual HRESULT SetEncryption(uint32_t mode, IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) = 0;
  // PELAM_E_INVALIDARG for a payload type of 128 or more.
  virtual HRESULT SetFec(uint32_t enable, uint32_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* enable, uint8_t* payloadType) = 0;
  // The NTP time (low word, high word) of the current clock time: the sender reports' base.
  virtual HRESULT SetNtpReference(uint32_t low, uint32_t high) = 0;
  virtual HRESULT ForceKeyFrame() = 0;
  virtual HRESULT RequestReceiverKeyFrame(int32_t width, int32_t height) = 0;
  // The receivers' 6-byte request (media/receive/video_channel.h); PELAM_E_FAIL for another length.
  virtual HRESULT OnRecoveryMessage(const uint8_t* message, uint32_t length) = 0;
  virtual HRESULT SetCpuReport(const CpuReport* report) = 0;
  // Loss in thousandths.
  virtual HRESULT SetBandwidth(uint32_t bps, uint16_t loss) = 0;
  virtual HRESULT SetRoundTripTime(uint32_t ms) = 0;
  virtual HRESULT RequestFecLevel(uint32_t loss) = 0;
  virtual HRESULT SetSecondBandwidth(uint32_t bps, uint16_t loss) = 0;
  virtual HRESULT OnTransportReport(uint32_t congestion, uint32_t offered, uint32_t delivered, uint32_t overhead,
                                    uint32_t intervalMs) = 0;
  virtual HRESULT SetHdBitrateLimit(uint32_t bps) = 0;
  virtual HRESULT SetRateMode(uint32_t mode, uint32_t n) = 0;
  // Bytes sent and bytes the send budget dropped.
  virtual HRESULT GetStatistics(uint64_t* sent, uint64_t* dropped) = 0;
  virtual HRESULT GetFrameStatistics(VideoSendFrameStats* out) = 0;
  virtual HRESULT SetLevels(const EncodeLevel* table, uint32_t count, const EncodeSessionSettings* settings) = 0;
  virtual HRESULT SetMaxLevel(uint32_t index) = 0;
  // 1 to 8 receivers; other counts are ignored when applied.
  virtual HRESULT SetReceivers(const VideoReceiverInfo* receivers, uint32_t count) = 0;
  // The top layer of the record in use; PELAM_E_FAIL before the first record.
  virtual HRESULT GetCurrentEncoding(int32_t* level, uint32_t* width, uint32_t* height, float* frameRate,
                                     uint32_t* bitrate) = 0;
  virtual HRESULT SetComplexitySwitchA(uint8_t on) = 0;
  virtual HRESULT SetComplexitySwitchB(uint8_t on) = 0;
  // Up to 5 entries; longer lists are ignored when applied.
  virtual HRESULT SetLayerOverride(const uint8_t* list, uint32_t count) = 0;
  virtual HRESULT SetHdFeature(uint8_t on) = 0;
  virtual HRESULT SetResolutionFloor(int32_t code) = 0;
  virtual HRESULT SetControllerOption(uint8_t on) = 0;
  virtual HRESULT SetRecording(uint8_t on) = 0;
  virtual HRESULT SetCpuMarkStyle(uint8_t on) = 0;
  virtual HRESULT SetCpuResolutionFeature(uint8_t on) = 0;
  virtual HRESULT GetControllerStatus(EncodeStatus* out) = 0;
  // The most distinct parity packets a protection group gets.
  virtual HRESULT SetFecOption(uint8_t count) = 0;
  virtual HRESULT GetCodecInfo(CodecSummary* out) = 0;

 protected:
  ~IVideoSendChannel() = default;
};

// The capabilities of a standards-based endpoint as its H.241 signalling gives them. Each value
// goes to both stream parameter sets with its index (media/send/h241_params.h). mode 0 limits
// the packet size to 1100 (1100 when none is given), mode 1 takes it as given; other modes are
// refused.
struct H241Capabilities {
  uint32_t mode = 0;
  uint32_t profile = 0;             // index 0
  uint32_t level = 0;               // index 1
  uint32_t max_bitrate = 0;         // bit/s; 0 none
  uint32_t custom_mbps = 0;         // index 2, units of 500 macroblocks/s
  uint32_t custom_fs = 0;           // index 3, units of 256 macroblocks
  uint32_t custom_dpb = 0;          // index 4
  uint32_t custom_bitrate = 0;      // index 5, units of 30000 bit/s
  uint32_t custom_static_mbps = 0;  // index 6
  uint32_t max_packet = 0;          // index 8
  uint32_t candidate_count = 0;     // sizes the endpoint asked for (up to 16)
  struct {
    uint32_t width, height;
  } candidates[16] = {};
};

// The second-generation channel: plain RFC 6184 video (or shared content: flag bit 0 of a
// frame's extra information) for a standards-based endpoint. The session reads its sender
// information and asks it for key frames through IVideoSendChannel2Obj.
class IVideoSendChannel2 : public IVideoInput {
 public:
  static constexpr IID kIID = MakeIID("3FF79C64-D874-40F6-9DE7-EB7650A68DF2");
  virtual HRESULT SetNtpReference(uint32_t low, uint32_t high) = 0;
  virtual HRESULT ForceKeyFrame() = 0;
  // PELAM_E_FAIL for a mode other than 0 or 1.
  virtual HRESULT SetCapabilities(const H241Capabilities* caps) = 0;
  virtual HRESULT SetContentRateOption(uint8_t on) = 0;
  virtual HRESULT SetVideo1080Allowed(uint8_t on) = 0;
  virtual HRESULT SetCapabilityFlags(uint32_t flags) = 0;
  virtual HRESULT SetContentSizeOption(uint8_t on) = 0;
  virtual HRESULT SetContentMotion(uint8_t on) = 0;
  virtual HRESULT SetMaxBitrate(uint32_t bps) = 0;
  virtual HRESULT SetCpuReport(const CpuReport* report) = 0;
  // The top layer of the current mode's record; PELAM_E_FAIL without a mode or record.
  virtual HRESULT GetCurrentEncoding(uint32_t* width, uint32_t* height, float* frameRate, uint32_t* bitrate) = 0;

 protected:
  ~IVideoSendChannel2() = default;
};

class CVideoSession;
class IVideoSession2Obj;

// The first-generation channel on its session: SSRC, the stream byte of extension element 7,
// the encoder usage (1: the codec's second camera usage) and the event sink (may be null).
// PELAM_E_INVALIDARG for a null out, PELAM_E_OUTOFMEMORY, PELAM_E_FAIL when it cannot start.
HRESULT CreateVideoSendChannel(uint32_t ssrc, uint8_t streamByte, uint32_t usage, IVideoSendEventSink* events,
                               CVideoSession* session, IVideoSendChannel** out);

// The second-generation channel: SSRC, payload type, encoder usage, event sink (may be null).
HRESULT CreateVideoSendChannel2(uint32_t ssrc, uint8_t payloadType, uint32_t usage, IVideoSendEventSink* events,
                                IVideoSession2Obj* session, IVideoSendChannel2** out);

}  // namespace Pelam
