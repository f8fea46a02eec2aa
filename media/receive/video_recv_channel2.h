// The plain RTP video receive channel of a second-generation video session: one stream (one
// SSRC, one payload type, no header extension, no FEC) unpacked into frames on one thread,
// decoded on another (H.264 through the codec, H.263 and H.263+ through the outside module),
// paced by the sender's clock and delivered through its video output port. It keeps the RTP
// receive statistics of its session's receiver reports and asks for key frames at most every
// 500 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/engine/rtp_time.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/video_channel.h"
#include "media/receive/video_decoder2.h"
#include "media/receive/video_unpacker.h"

namespace Pelam {

// When a decoded picture is due. The sender-report mapping turns a frame's RTP time into the
// sender's clock, the local mapping turns now into the same clock; without them the channel's
// own millisecond clock paces. A frame never moves before the previous one plus a share of the
// time-stamp step that shrinks as frames queue up (none from ten on), and a step of 200 ms or
// more (300 ms without mappings) starts over.
class VideoRenderEstimator {
 public:
  struct Result {
    uint64_t delay = 0;     // ms to wait before delivery
    bool mapped = false;    // the sender-report mapping was valid
    uint64_t target = 0;    // the target time in the sender's clock (ms) when mapped
  };
  // The frame's RTP time stamp, the frames still queued behind it and the channel's clock now.
  Result Step(const CRtpClock& clock, uint32_t timestamp, uint32_t queued, uint32_t nowMs);
  void Clear() { *this = VideoRenderEstimator{}; }
  // The weight of the time-stamp step with n frames queued.
  static double Weight(uint32_t queued);

 private:
  uint64_t previousTarget_ = 0;
  uint32_t previousFallback_ = 0;
  uint32_t previousFrame_ = 0;
};

class CVideoRecvChannel2 final : public CTqnUnknown,
                                 public IVideoRecvChannel2,
                                 public IVideoDecoder2::IVideoDecoder2Sink,
                                 public ITimeScheduleSink,
                                 public IVideoRecvChannel2Obj,
                                 public IDumpInfo {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  // IVideoOutput
  HRESULT Connect(IVideoInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return output_.GetConnected(consumer); }
  // IVideoRecvChannel2
  HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) override;
  HRESULT SetTimeBase(uint32_t low, uint32_t high) override;
  HRESULT GetStats(uint32_t* width, uint32_t* height, uint64_t* bytesReceived, uint32_t* frames) override;
  // IVideoRecvChannel2Obj
  bool GetReceiverReport(RtcpReportBlock* block) override;
  void OnSenderReport(uint64_t ntp, uint32_t rtp) override;
  // Nothing to do: both threads run from the creation on.
  void Start(uint64_t) override {}
  // IVideoDecoder2Sink
  void OnDecoderText(const char* text, uint32_t length) override;
  // ITimeScheduleSink
  HRESULT OnTime() override;
  // IDumpInfo: this channel's trace setting is a name (SetTraceName), not a number.
  HRESULT SetDumpOption(uint32_t) override { return PELAM_E_NOTIMPL; }
  // Passes the name to the decoder (and the unpacker, which keeps none).
  HRESULT SetTraceName(const char* text);

  static uint32_t LiveCount();
  IVideoDecoder2* DecoderForTesting() { return decoder_.get(); }
  IVideoUnpacker2* UnpackerForTesting() { return unpacker_.get(); }
  // Packets the unpacking thread has offered to the unpacker so far.
  uint32_t PacketsUnpackedForTesting() const { return unpacked_.load(); }
  // Frames the decoding thread has finished with (delivered or not).
  uint32_t FramesDoneForTesting() const { return framesDone_.load(); }
  // Frames queued for decoding so far.
  uint32_t FramesQueuedForTesting() const { return framesQueued_.load(); }

 private:
  friend HRESULT CVideoRecvChannel2Factory(uint32_t, int8_t, uint32_t, uint32_t, uint32_t,
                                           IVideoRecvChannel2Observer_RealTime*, ITimeSchedule*,
                                           IVideoFrameAllocator*, IVideoSession2Obj*, IVideoRecvChannel2**);
  struct PacketItem {
    uint32_t arrival;
    CSimpleBuffer* buffer;
  };

  CVideoRecvChannel2();
  ~CVideoRecvChannel2() override;
  bool Init(uint32_t ssrc, int8_t payloadType, uint32_t unpackerKind, uint32_t codecKind, uint32_t decoderMode,
            IVideoRecvChannel2Observer_RealTime* observer, ITimeSchedule* schedule, IVideoFrameAllocator* allocator,
            IVideoSession2Obj* session);
  void Stop();
  uint32_t Now();
  void RequestKeyFrame();
  static void UnpackThreadMain(void* self);
  static void DecodeThreadMain(void* self);
  void UnpackThread();
  void DecodeThread();
  // False when a stop ended the wait.
  bool WaitDelay(uint64_t delay);

  // 1.
  uint32_t ssrc_ = 0;
  uint8_t payloadType_ = 0;
  IVideoSession2Obj* session_ = nullptr;
  uint8_t registered_ = 0;
  ITimeSchedule* schedule_ = nullptr;
  IVideoFrameAllocator* allocator_ = nullptr;
  IVideoRecvChannel2Observer_RealTime* observer_ = nullptr;
  // 2.
  plat::sync::critical_section frameLock_{0};
  CConditionVariable frameQueued_;
  CConditionVariable pacing_;
  uint8_t stop_ = 0;
  std::list<UnpackedVideoFrame> frames_;
  uint32_t queuedBytes_ = 0;
  uint8_t timerFired_ = 0;
  // 3.
  plat::sync::critical_section packetLock_{0};
  CConditionVariable packetQueued_;
  uint8_t unpackStop_ = 0;
  std::list<PacketItem> packets_;
  // 4.
  CThread decodeThread_;
  CThread unpackThread_;
  // 5.
  plat::sync::critical_section codecLock_{0};
  std::unique_ptr<IVideoUnpacker2> unpacker_;
  std::unique_ptr<IVideoDecoder2> decoder_;
  // 6.
  plat::sync::critical_section clockLock_{0};
  CRtpClock clock_;
  VideoRenderEstimator estimator_;  // the decoding thread's
  CSimpleBufferPoolMostSharing packetPool_{16};
  CSimpleBufferPoolMostSharing framePool_{16};
  // 7.
  plat::sync::critical_section requestLock_{0};
  uint8_t requested_ = 0;
  uint32_t lastRequest_ = 0;
  // 8.
  plat::sync::critical_section statsLock_{0};
  uint32_t width_ = 0, height_ = 0;
  uint64_t bytesReceived_ = 0;
  uint32_t delivered_ = 0;
  RtpSourceStats source_;

  CVideoOutput output_;
  std::atomic<uint32_t> unpacked_{0};
  std::atomic<uint32_t> framesDone_{0};
  std::atomic<uint32_t> framesQueued_{0};
};

// codecKind: 0 H.264 one call per frame, 2 H.264 one call per NAL unit, 1 H.263, 3 H.263+;
// unpackerKind: 0 CVideoUnpacker2, 1 CVideoUnpacker2_NoTs, 2 CVideoUnpacker2_NoMarker.
// PELAM_E_INVALIDARG for a null out, PELAM_E_OUTOFMEMORY, PELAM_E_FAIL for a failed start.
HRESULT CVideoRecvChannel2Factory(uint32_t ssrc, int8_t payloadType, uint32_t unpackerKind, uint32_t codecKind,
                                  uint32_t decoderMode, IVideoRecvChannel2Observer_RealTime* observer,
                                  ITimeSchedule* schedule, IVideoFrameAllocator* allocator,
                                  IVideoSession2Obj* session, IVideoRecvChannel2** out);

// The default maker of the second-generation session's receive channels: the parameters are
// payload type, unpacker kind, codec kind, decoder mode and observer.
HRESULT MakeVideoRecv2(uint32_t ssrc, const uintptr_t params[5], ITimeSchedule* schedule,
                       IVideoFrameAllocator* allocator, IVideoSession2Obj* session, IVideoRecvChannel2** out);

}  // namespace Pelam
