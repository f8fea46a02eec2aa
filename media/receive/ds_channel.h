// The desktop-share receive channel: RTP packets of one DS stream repaired by FEC, assembled
// into NAL units, checked against the frames received, decoded on the channel's decode thread,
// paced against the sender's and the audio's clocks and delivered with the pointer through the
// channel's AS output port. Made by the DS session (media/share/ds_session.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/receive/as_frame_list.h"
#include "media/receive/cursor_shape.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/ext_frame_assembler.h"
#include "media/receive/playout_timer.h"
#include "media/receive/share_decoders.h"
#include "media/share/ds_session.h"

namespace Pelam {

class ClientRtpPacketProcess;

// Counters a test reads to account for every frame sent (process-wide, off until installed).
// Every frame ends in exactly one of delivered, skipped, given up or without picture, so a test
// that knows what was sent can add them up exactly.
struct DSRecvChannelCounters {
  std::atomic<uint64_t> packetsRebuilt{0};  // media packets FEC gave back
  std::atomic<uint64_t> framesChecked{0};   // frames that reached the reference check
  std::atomic<uint64_t> framesRefused{0};   // failed the check (incomplete or missing reference)
  std::atomic<uint64_t> framesDropped{0};   // dropped by the timing state before the check
  std::atomic<uint64_t> framesDecoded{0};   // gave a picture
  std::atomic<uint64_t> framesDelivered{0};
  std::atomic<uint64_t> framesSkipped{0};   // decoded, skipped for a busy consumer
  std::atomic<uint64_t> framesDiscarded{0}; // passed the check, still queued when the channel stopped
  std::atomic<uint64_t> framesMissing{0};   // never seen: a gap in the frame numbers, or lost at the ends
  // Every frame that gives no picture although it should have: never seen or never assembled,
  // dropped by the timing state, refused by the check, failed to decode, or held when the
  // channel stopped.
  std::atomic<uint64_t> framesGivenUp{0};
  std::atomic<uint64_t> framesWithoutPicture{0};  // decoded, completed no picture (parameter sets, SEI)
  // The frame numbers the stream starts and ends at, when the test knows them (-1: not known):
  // frames lost before the first and after the last seen frame are then counted as missing.
  std::atomic<int32_t> firstFrameNumber{-1};
  std::atomic<int32_t> lastFrameNumber{-1};
  // The RTP sequence numbers of the media packets that arrived, of those FEC rebuilt, and of the
  // parity packets that arrived, in the order the channel took them.
  std::mutex packetsMutex;
  std::vector<uint16_t> mediaArrived;
  std::vector<uint16_t> mediaRebuilt;
  std::vector<uint16_t> parityArrived;
};
void SetDSRecvChannelCountersForTesting(DSRecvChannelCounters* counters);

class CDSRecvChannel final : public CTqnUnknown,
                             public IDSRecvChannel,
                             public IDumpInfo,
                             public CDSDecoder::IDSDecoderSink,
                             public IDSRecvObj,
                             public ITaskSink {
 public:
  static HRESULT Create(uint32_t ssrc, uint32_t decoderMode, IDSRecvChannelObserver_RealTime* observer,
                        ITimeSchedule* schedule, IDSSessionObj* session, IDSRecvChannel** out);

  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  void FinalRelease() override;

  // IASOutput
  HRESULT Connect(IASInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IASInput** consumer) override { return output_.GetConnected(consumer); }
  // IDSRecvChannel
  HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival_ms) override;
  HRESULT ReceiveCursor(uint32_t flag, const uint8_t* data, uint32_t length, uint32_t arrival_ms) override;
  HRESULT SetAudioClock(uint32_t ntp_low, uint32_t ntp_high) override;
  HRESULT SetAvSyncDisabled(uint8_t disabled) override;
  HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) override;
  HRESULT SetFec(uint32_t mode, uint8_t payload_type) override;
  HRESULT GetFec(uint32_t* mode, uint8_t* payload_type) override;
  HRESULT RequestRefresh() override;
  // IDumpInfo
  HRESULT SetDumpOption(uint32_t value) override;
  // IDSRecvObj
  void OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) override;
  // ITaskSink
  void OnTask() override;
  void OnTaskRemoved() override;
  // CDSDecoder::IDSDecoderSink
  void OnDecoderEvent(const char* text, uint32_t length) override;

  // Test views.
  PlayoutTimer& TimerForTesting() { return timer_; }
  CDSDecoder& DecoderForTesting() { return decoder_; }

 private:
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
    uint16_t width = 0;
    uint16_t height = 0;
  };
  struct PacketItem {
    uint32_t arrival;
    CSimpleBuffer* buffer;
  };
  struct CursorItem {
    uint32_t timestamp;
    CSimpleBuffer* buffer;
  };
  // One-shot wake-ups of the two threads.
  class TimerSink final : public ITimeScheduleSink {
   public:
    TimerSink(plat::sync::critical_section& lock, CConditionVariable& cond, uint8_t& fired)
        : lock_(lock), cond_(cond), fired_(fired) {}
    HRESULT OnTime() override;

   private:
    plat::sync::critical_section& lock_;
    CConditionVariable& cond_;
    uint8_t& fired_;
  };

  CDSRecvChannel() = default;
  ~CDSRecvChannel() override;
  bool Init(uint32_t ssrc, uint32_t decoderMode, IDSRecvChannelObserver_RealTime* observer, ITimeSchedule* schedule,
            IDSSessionObj* session);
  void Stop();
  uint32_t Now();
  void ProcessPacket(CSimpleBuffer* packet, std::vector<FrameItem>* out);
  void OfferToAssembler(CSimpleBuffer* packet);
  void MaybeRequestRecovery(uint8_t layer, uint16_t frameNumber);
  // FEC lock held: counts the frames missing before a frame of this number (the test counters).
  void NoteFrameNumber(uint16_t frameNumber);
  // Control lock held. True with a picture; delay and sender time from the timing step;
  // noPicture when the unit decoded but completes no picture.
  bool DecodeFrame(const FrameItem& item, uint32_t depth, CDSDecoder::Picture* picture, uint64_t* delay,
                   bool* senderKnown, uint64_t* senderTime, bool* noPicture);
  // Waits for a one-shot wake-up; false when the channel stops.
  bool WaitDelay(uint64_t delay, TimerSink* sink, plat::sync::critical_section& lock, CConditionVariable& cond,
                 uint8_t& fired, const uint8_t& stop);
  static void DecodeThreadMain(void* self);
  static void CursorThreadMain(void* self);
  void DecodeThread();
  void CursorThread();
  void DeliverPicture(const FrameItem& item, const CDSDecoder::Picture& picture);

  uint32_t ssrc_ = 0;
  uint8_t mediaPayloadType_ = 99;
  IDSSessionObj* session_ = nullptr;
  ITimeSchedule* schedule_ = nullptr;
  IDSRecvChannelObserver_RealTime* observer_ = nullptr;
  uint32_t fecMode_ = 0;

  plat::sync::critical_section cursorLock_{0};
  CConditionVariable cursorQueueCond_;
  CConditionVariable cursorTimerCond_;
  uint8_t cursorStop_ = 0;
  uint8_t cursorTimerFired_ = 0;
  std::list<CursorItem> cursorQueue_;

  plat::sync::critical_section decodeLock_{0};
  CConditionVariable decodeQueueCond_;
  CConditionVariable decodeTimerCond_;
  uint8_t decodeStop_ = 0;
  std::list<FrameItem> decodeQueue_;
  uint32_t queuedBytes_ = 0;
  uint8_t decodeTimerFired_ = 0;

  TimerSink decodeTimerSink_{decodeLock_, decodeTimerCond_, decodeTimerFired_};
  TimerSink cursorTimerSink_{cursorLock_, cursorTimerCond_, cursorTimerFired_};

  plat::sync::critical_section packetLock_{0};
  std::list<PacketItem> packetQueue_;

  CThread cursorThread_;
  CThread decodeThread_;

  plat::sync::critical_section fecLock_{0};
  ClientRtpPacketProcess* fec_ = nullptr;

  struct Guard {
    uint8_t requested;
    uint32_t time;
  };
  Guard recoveryGuard_[5] = {};
  ExtFrameAssembler assembler_;
  bool seenFrame_ = false;  // the next frame number expected, for the test counters
  uint16_t nextFrame_ = 0;

  plat::sync::critical_section controlLock_{0};
  IBitstreamEncryptionFilter* filter_ = nullptr;
  CHeapMem decryptBuffer_{16};

  CDSDecoder decoder_;
  CSimpleBufferPoolMostSharing framePool_{16};
  CSimpleBufferPoolMostSharing cursorPool_{16};
  PlayoutTimer timer_;
  CursorShapeDecoder cursorDecoder_;
  CASFrameList cursorFrames_;
  uint32_t lastKeyRequest_ = 0;
  uint8_t keyRequested_ = 0;
  std::atomic<uint8_t> avSyncDisabled_{1};

  CASOutput output_;
};

}  // namespace Pelam
