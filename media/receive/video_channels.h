// The camera-video channels of a video session: one RTP stream framed with the extension of
// element 3, repaired with packet FEC and rebuilt into one NAL unit per frame. The parse channel
// checks each frame with a parse-only decoder and hands good ones to a bitstream observer; the
// receive channel decodes them on its own thread, paces the pictures and delivers them through
// its video output port (software frames, or hardware frames to the accelerated input). Both
// ask the sender for recovery and key frames through their observer at their own rates.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/ext_frame_assembler.h"
#include "media/receive/playout_timer.h"
#include "media/receive/quality_stats.h"
#include "media/receive/video_channel.h"
#include "media/receive/video_decoder.h"

namespace Pelam {

class CVideoSession;
class ClientRtpPacketProcess;

// Test hook: the channels run their packet task on the caller's thread instead of posting it
// to the session's task worker (off by default).
void SetVideoChannelInlineTasksForTesting(bool inlineTasks);

// The request rules both channels share: one recovery request per layer (0-4) per 201 ms, one
// key-frame request per 3000 ms after decode errors, and the key-frame watchdog.
class VideoRequestRules {
 public:
  // Whether a recovery request of the layer may go now (and notes it).
  bool RecoveryDue(uint8_t layer, uint32_t now);
  // Whether a key-frame request after a decode error may go now (and notes it).
  bool ErrorKeyDue(uint32_t now);
  // A frame passed: true when the watchdog asks for a key frame.
  bool Watchdog(bool keyFrame, uint32_t now);
  // Switching the watchdog on: interval 30000 ms when the last key frame is at most 500 ms
  // old, else 1000 ms.
  void EnableWatchdog(bool on, uint32_t now);
  void Clear();
  uint32_t Interval() const { return interval_; }

 private:
  struct Guard {
    uint8_t requested;
    uint32_t time;
  };
  Guard guards_[5] = {};
  uint8_t errorRequested_ = 0;
  uint32_t lastErrorRequest_ = 0;
  uint8_t enabled_ = 0;
  uint32_t lastKeyFrame_ = 0;
  uint32_t interval_ = 30000;
};

// The 6-byte request.
void BuildVideoRequest(uint8_t out[6], uint8_t layer, uint16_t frameNumber, uint16_t lastGood, bool hasLastGood);

class CVideoParseChannel final : public CTqnUnknown, public IVideoParseChannel, public ITaskSink, public IDumpInfo {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  void FinalRelease() override;

  // IVideoParseChannel
  HRESULT ReceiveRtp(const uint8_t* data, uint32_t length) override;
  HRESULT SetTimingParams(uint32_t low, uint32_t high) override;
  HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) override;
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) override;
  HRESULT SetFec(uint32_t enabled, uint8_t payloadType) override;
  HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) override;
  HRESULT NotImplemented() override { return PELAM_E_NOTIMPL; }
  HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) override;
  HRESULT GetStats(VideoChannelStats* out) override;
  HRESULT EnableKeyFrameWatchdog(uint8_t on) override;
  HRESULT RequestKeyFrame() override;
  void OnSenderReport(uint64_t ntp, uint32_t rtp) override;
  // ITaskSink
  void OnTask() override;
  void OnTaskRemoved() override;
  // IDumpInfo
  HRESULT SetDumpOption(uint32_t value) override;

  static uint32_t LiveCount();

 private:
  friend HRESULT CVideoParseChannelFactory(CVideoSession*, uint32_t, uint8_t, IVideoParseChannelObserver_RealTime*,
                                           IVideoParseChannel**);
  CVideoParseChannel();
  ~CVideoParseChannel() override;
  bool Init(CVideoSession* session, uint32_t ssrc, uint8_t streamId, IVideoParseChannelObserver_RealTime* sink);
  uint32_t Now();
  void ProcessPacket(CSimpleBuffer* packet);
  void HandleFrame(const ExtFrameDescriptor& d);
  void Send(uint8_t layer, uint16_t frameNumber, uint16_t lastGood, bool hasLastGood);

  uint32_t ssrc_ = 0;
  uint32_t mediaPayloadType_ = 98;
  CVideoSession* session_ = nullptr;
  plat::sync::critical_section lockA_{0};
  std::list<CSimpleBuffer*> packets_;  // under lockA_
  IVideoParseChannelObserver_RealTime* sink_ = nullptr;
  uint32_t fecEnabled_ = 0;
  plat::sync::critical_section lockB_{0};
  ClientRtpPacketProcess* fec_ = nullptr;
  VideoRequestRules rules_;
  ExtFrameAssembler assembler_;
  uint8_t firstFrame_ = 1;
  IBitstreamEncryptionFilter* filter_ = nullptr;
  CHeapMem decryptBuffer_{16};
  IBitstreamObserver_RealTime* observer_ = nullptr;
  VideoBitstreamParser parser_;
  CSimpleBufferPoolMostSharing framePool_{16};
  PlayoutTimer timer_;
  // statistics (lockB_)
  uint8_t hasFrame_ = 0;
  uint32_t lastFrameTime_ = 0;
  uint32_t width_ = 0, height_ = 0, frames_ = 0, longestGap_ = 0, previousFrame_ = 0;
  uint8_t senderKnown_ = 0, audioKnown_ = 0;
  uint64_t senderTime_ = 0, audioTime_ = 0, delay_ = 0;
  uint64_t bytesReceived_ = 0;
  uint8_t parsedLayer_ = 0;
  uint16_t parsedFrame_ = 0;
  uint8_t parsed_ = 0;
};

HRESULT CVideoParseChannelFactory(CVideoSession* session, uint32_t ssrc, uint8_t streamId,
                                  IVideoParseChannelObserver_RealTime* sink, IVideoParseChannel** out);

class CVideoRecvChannel final : public CTqnUnknown,
                                public IVideoRecvChannel,
                                public CVideoDecoder::IVideoDecoderSink,
                                public ITimeScheduleSink,
                                public ITaskSink,
                                public IDumpInfo {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  void FinalRelease() override;

  // IVideoOutput
  HRESULT Connect(IVideoInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return output_.GetConnected(consumer); }
  // IVideoRecvChannel
  HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) override;
  HRESULT SetTimingParams(uint32_t low, uint32_t high) override;
  HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) override;
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) override;
  HRESULT SetFec(uint32_t enabled, uint8_t payloadType) override;
  HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) override;
  HRESULT NotImplemented() override { return PELAM_E_NOTIMPL; }
  HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) override;
  HRESULT GetStats(VideoChannelStats* out) override;
  HRESULT SetHardwareDecode(uint8_t on) override;
  HRESULT EnableKeyFrameWatchdog(uint8_t on) override;
  HRESULT GetConfigWord(int32_t* word) override;
  HRESULT RequestKeyFrame() override;
  HRESULT SetQualityLevel(int8_t level) override;
  HRESULT GetQuality(QualitySummary* out) override;
  HRESULT GetCodecStats(CodecTiming* out) override;
  HRESULT SkipUntil(uint32_t timestamp, uint32_t duration) override;
  HRESULT SummarizeCodecInfo(CodecSummary* out) override;
  HRESULT SetSwitchA(uint8_t on) override;
  HRESULT SetSwitchB(uint8_t on) override;
  void OnSenderReport(uint64_t ntp, uint32_t rtp) override;
  // CVideoDecoder::IVideoDecoderSink
  void OnDecoderText(const char* text, uint32_t length) override;
  void OnDecoderPath(int32_t) override {}
  // ITimeScheduleSink
  HRESULT OnTime() override;
  // ITaskSink
  void OnTask() override;
  void OnTaskRemoved() override;
  // IDumpInfo
  HRESULT SetDumpOption(uint32_t value) override;

  static uint32_t LiveCount();
  // Per-second counters: media packets and bytes, FEC packets and bytes.
  void CountersForTesting(uint32_t out[4]);
  CVideoDecoder& DecoderForTesting() { return decoder_; }
  // Frames the decode thread has finished with (decoded or not, delivered or not).
  uint32_t DecodeAttemptsForTesting() const { return attempts_.load(); }
  // Frames handed to the decode thread so far.
  uint32_t FramesQueuedForTesting() const { return queuedTotal_.load(); }

 private:
  friend HRESULT CVideoRecvChannelFactory(uint32_t, uint8_t, uint32_t, IVideoRecvChannelObserver_RealTime*,
                                          ITimeSchedule*, IVideoFrameAllocator*, CVideoSession*, IVideoRecvChannel**);
  struct FrameItem {
    uint32_t timestamp = 0;
    CSimpleBuffer* data = nullptr;
    uint8_t referenceFrame = 0;
    uint8_t keyFrame = 0;
    uint8_t layer = 0;
    uint16_t frameNumber = 0;
    uint16_t refFrameNumber = 0;
    uint8_t rotation = 0;
    uint8_t encryption = 0;
    uint8_t lengthPrefixed = 0;
  };
  struct PacketItem {
    uint32_t arrival;
    CSimpleBuffer* buffer;
  };
  struct Decoded {
    CVideoDecoder::Result result;
    int32_t rotation = 0;
    uint32_t width = 0, height = 0;
    bool senderKnown = false, audioKnown = false;
    uint64_t senderTime = 0, audioTime = 0, delay = 0;
    bool hardware = false;  // hardware decoding was requested (read under the decode lock)
  };

  CVideoRecvChannel();
  ~CVideoRecvChannel() override;
  bool Init(uint32_t ssrc, uint8_t streamId, uint32_t mode, IVideoRecvChannelObserver_RealTime* sink,
            ITimeSchedule* schedule, IVideoFrameAllocator* allocator, CVideoSession* session);
  void Stop();
  uint32_t Now();
  void ProcessPacket(CSimpleBuffer* packet, std::vector<FrameItem>* out);
  void Send(uint8_t layer, uint16_t frameNumber, uint16_t lastGood, bool hasLastGood);
  static void DecodeThreadMain(void* self);
  void DecodeThread();
  // Decode lock held. True with a picture.
  bool DecodeFrame(const FrameItem& item, uint32_t depth, uint32_t queuedBytes, Decoded* out);
  bool WaitDelay(uint64_t delay);
  void Deliver(const FrameItem& item, Decoded& d);

  uint32_t ssrc_ = 0;
  uint32_t mediaPayloadType_ = 98;
  CVideoSession* session_ = nullptr;
  ITimeSchedule* schedule_ = nullptr;
  IVideoFrameAllocator* allocator_ = nullptr;
  IVideoRecvChannelObserver_RealTime* sink_ = nullptr;

  plat::sync::critical_section lockA_{0};
  CConditionVariable queuedCond_;
  CConditionVariable timerCond_;
  uint8_t stop_ = 0;
  uint8_t timerFired_ = 0;
  std::list<FrameItem> decodeQueue_;
  uint32_t queuedBytes_ = 0;

  plat::sync::critical_section packetLock_{0};
  std::list<PacketItem> packets_;
  CThread decodeThread_;

  plat::sync::critical_section lockB_{0};
  ClientRtpPacketProcess* fec_ = nullptr;
  std::atomic<uint32_t> fecEnabled_{0};
  std::atomic<uint8_t> fecPayloadType_{0};
  VideoRequestRules rules_;  // recovery under lockB_, the rest under the decode lock
  ExtFrameAssembler assembler_;
  uint8_t firstFrame_ = 1;

  plat::sync::critical_section decodeLock_{0};
  IBitstreamEncryptionFilter* filter_ = nullptr;
  CHeapMem decryptBuffer_{16};
  IBitstreamObserver_RealTime* observer_ = nullptr;
  CVideoDecoder decoder_;
  uint8_t hardware_ = 0;
  CSimpleBufferPoolMostSharing framePool_{16};
  plat::sync::critical_section timerLock_{0};
  PlayoutTimer timer_;

  plat::sync::critical_section statsLock_{0};
  uint8_t hasFrame_ = 0;
  uint32_t lastFrameTime_ = 0;
  uint32_t width_ = 0, height_ = 0, frames_ = 0, longestGap_ = 0, previousFrame_ = 0;
  uint8_t senderKnown_ = 0, audioKnown_ = 0;
  uint64_t senderTime_ = 0, audioTime_ = 0, delay_ = 0;
  uint64_t bytesReceived_ = 0;
  uint32_t assembled_ = 0, assembledEmpty_ = 0;
  uint32_t windowStart_ = 0, mediaPackets_ = 0, mediaBytes_ = 0, fecPackets_ = 0, fecBytes_ = 0;

  plat::sync::critical_section skipLock_{0};
  uint32_t skipUntil_ = 0, skipStart_ = 0, skipDuration_ = 0;
  uint8_t skipActive_ = 0;

  CSubjectiveQualityAssess quality_;
  CCodecInfoCollection codecInfo_;

  CVideoOutput output_;
  std::atomic<uint32_t> attempts_{0};
  std::atomic<uint32_t> queuedTotal_{0};
};

HRESULT CVideoRecvChannelFactory(uint32_t ssrc, uint8_t streamId, uint32_t mode,
                                 IVideoRecvChannelObserver_RealTime* sink, ITimeSchedule* schedule,
                                 IVideoFrameAllocator* allocator, CVideoSession* session, IVideoRecvChannel** out);

}  // namespace Pelam
