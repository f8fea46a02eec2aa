// The application-share channels of an AS session: one shared-screen stream (element 4 framing)
// repaired with packet FEC and reassembled into units. The parse channel parses each unit with
// the share decoder's parse-only codec and hands it, with its size and the playout values, to a
// bitstream observer; its pointer shapes are decoded and delivered through its AS output port.
// Recovery requests go to the sender through the observer, one per index per 1000 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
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
#include "media/receive/quality_stats.h"
#include "media/receive/share_decoders.h"
#include "media/receive/video_channel.h"
#include "media/receive/video_channels.h"
#include "media/receive/video_decoder.h"
#include "media/send/rtp_dump.h"
#include "media/share/as_session.h"

namespace Pelam {

class ClientRtpPacketProcess;

// The 10-byte recovery request of the AS channels (big-endian): layer, frame number, reference
// flag, last good frame number, has last good, key frame number, key seen.
inline constexpr uint32_t kASRequestSize = 10;

class IASParseChannelObserver_RealTime {
 public:
  virtual HRESULT RequestRecovery(const uint8_t* message, uint32_t length) = 0;

 protected:
  ~IASParseChannelObserver_RealTime() = default;
};

// What the share decoders call when a unit cannot be used; index 0-4 is rate-limited apart.
class IRequestRecovering {
 public:
  virtual void RequestRecovering(uint8_t referenceFlag, uint32_t index, uint8_t layer, uint16_t frameNumber,
                                 uint16_t lastGood, uint8_t hasLastGood, uint16_t keyFrameNumber, uint8_t keySeen) = 0;

 protected:
  ~IRequestRecovering() = default;
};

// GetStatistics of the parse channel.
struct ASParseStats {
  uint32_t width;
  uint32_t height;
  uint64_t bytesReceived;
  uint32_t framesParsed;
  uint32_t longestGap;  // since the previous read
  uint8_t senderKnown;
  uint64_t senderTime;
  uint8_t audioKnown;
  uint64_t audioTime;
  uint64_t delay;
};

class IASParseChannel : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("AC703488-6163-43F6-965F-AC19FC652277");
  // PELAM_E_INVALIDARG for null bytes or a length of 0 or over 2048, PELAM_E_OUTOFMEMORY without
  // a pool buffer; else 0.
  virtual HRESULT ReceiveRtp(const uint8_t* data, uint32_t length) = 0;
  // flags must be 0.
  virtual HRESULT ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT SetAudioClock(uint32_t low, uint32_t high) = 0;
  virtual HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) = 0;
  // A null input disconnects.
  virtual HRESULT ConnectOutput(IASInput* input) = 0;
  virtual HRESULT SetFec(uint32_t enabled, uint8_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) = 0;
  virtual HRESULT NotImplemented() = 0;
  virtual HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) = 0;
  virtual HRESULT GetStatistics(ASParseStats* out) = 0;
  virtual HRESULT RequestRefresh() = 0;

 protected:
  ~IASParseChannel() = default;
};

// Test hook of the AS channels: the packet task runs on the caller's thread (off by default).
void SetASChannelInlineTasksForTesting(bool inlineTasks);

// The per-index rate limit of the AS recovery requests.
class ASRecoveryTable {
 public:
  // Whether a request of the index may go now (and notes it): index below 5, more than 1000 ms
  // after the index's last one.
  bool Due(uint32_t index, uint32_t now);
  void Clear();

 private:
  struct Entry {
    uint8_t used;
    uint32_t time;
  };
  Entry entries_[5] = {};
};
void BuildASRequest(uint8_t out[10], uint8_t layer, uint16_t frameNumber, uint8_t referenceFlag, uint16_t lastGood,
                    uint8_t hasLastGood, uint16_t keyFrameNumber, uint8_t keySeen);

// What the AS parse channel and the AS-video parse channel share: the session clock, the FEC
// settings, the filter and bitstream observer, the playout timer, the statistics and the output
// port, with the operations of both interfaces that only touch them, all under the processing
// lock lock_.
template <class Interface>
class ASParseChannelBase : public Interface {
 public:
  HRESULT SetAudioClock(uint32_t low, uint32_t high) override;
  HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) override;
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) override;
  HRESULT ConnectOutput(IASInput* input) override;
  HRESULT SetFec(uint32_t enabled, uint8_t payloadType) override;
  HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) override;
  HRESULT NotImplemented() override { return PELAM_E_NOTIMPL; }
  HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) override;
  HRESULT GetStatistics(ASParseStats* out) override;

 protected:
  ASParseChannelBase() = default;
  ~ASParseChannelBase() = default;
  uint32_t Now();

  IASSessionObj* session_ = nullptr;
  uint32_t fecEnabled_ = 0;
  plat::sync::critical_section lock_{0};  // the processing lock
  ClientRtpPacketProcess* fec_ = nullptr;
  IBitstreamEncryptionFilter* filter_ = nullptr;
  CHeapMem decryptBuffer_{16};
  IBitstreamObserver_RealTime* bitstreams_ = nullptr;
  PlayoutTimer timer_;
  uint8_t hasFrame_ = 0;
  uint32_t lastFrameTime_ = 0, width_ = 0, height_ = 0;
  uint64_t bytesReceived_ = 0;
  uint32_t framesParsed_ = 0, longestGap_ = 0, previousFrame_ = 0;
  uint8_t senderKnown_ = 0, audioKnown_ = 0;
  uint64_t senderTime_ = 0, audioTime_ = 0, delay_ = 0;
  CASOutput output_;
};
extern template class ASParseChannelBase<IASParseChannel>;

class CASParseChannel final : public CTqnUnknown,
                              public ASParseChannelBase<IASParseChannel>,
                              public IRequestRecovering,
                              public IASRecvObj,
                              public ITaskSink,
                              public IDumpInfo,
                              public CASDecoder::IASDecoderSink {
 public:
  static HRESULT Create(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                        IASParseChannel** out);

  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  void FinalRelease() override;

  HRESULT ReceiveRtp(const uint8_t* data, uint32_t length) override;
  HRESULT ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length) override;
  HRESULT RequestRefresh() override;
  // IRequestRecovering
  void RequestRecovering(uint8_t referenceFlag, uint32_t index, uint8_t layer, uint16_t frameNumber, uint16_t lastGood,
                         uint8_t hasLastGood, uint16_t keyFrameNumber, uint8_t keySeen) override;
  // IASRecvObj
  void OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) override;
  // ITaskSink
  void OnTask() override;
  void OnTaskRemoved() override;
  // IDumpInfo
  HRESULT SetDumpOption(uint32_t value) override;
  // CASDecoder::IASDecoderSink: the parser's requests become IRequestRecovering calls.
  void OnRecoveryRequest(const ASRecoveryRequest& r) override;
  void OnDecoderPath(int32_t) override {}
  void OnDecoderEvent(const char*, uint32_t) override {}

 private:
  struct Entry {
    uint32_t kind;  // 0 media, 1 cursor
    CSimpleBuffer* buffer;
  };
  CASParseChannel() = default;
  ~CASParseChannel() override;
  bool Init(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, IASParseChannelObserver_RealTime* observer);
  HRESULT Queue(uint32_t kind, const uint8_t* data, uint32_t length);
  void ProcessMedia(CSimpleBuffer* packet);
  void ProcessCursor(CSimpleBuffer* packet);
  void HandleUnit(const ASUnit& unit);

  uint32_t ssrc_ = 0;
  uint8_t mediaPayloadType_ = 99;
  IASParseChannelObserver_RealTime* observer_ = nullptr;
  plat::sync::critical_section queueLock_{0};
  std::list<Entry> queue_;
  ASRecoveryTable recovery_;
  CASFrameList mediaFrames_;
  CASParseDecoder parser_;
  CSimpleBufferPoolMostSharing unitPool_{16};
  CSimpleBufferPoolMostSharing cursorPool_{16};
  uint8_t hasGood_ = 0;  // the last good unit, for RequestRefresh
  uint8_t goodLayer_ = 0, goodReference_ = 0;
  uint16_t goodFrame_ = 0;
  CASFrameList cursorFrames_;
  CursorShapeDecoder cursorDecoder_;
};

HRESULT CreateASParseChannel(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                             IASParseChannel** out);

// ==== the AS receive channel ====

class IASRecvChannelObserver_RealTime {
 public:
  virtual HRESULT RequestRecovery(const uint8_t* message, uint32_t length) = 0;
  // The sender time of a decoded image in ms, low word then high word.
  virtual HRESULT OnFrameTime(uint32_t low, uint32_t high) = 0;
  virtual HRESULT OnDecoderEvent(const char* text, uint32_t length) = 0;

 protected:
  ~IASRecvChannelObserver_RealTime() = default;
};

// GetStatistics of the receive channel; the reserved words are not written.
struct ASRecvStats {
  uint32_t reserved0, reserved1;
  uint32_t width, height;
  uint64_t bytesReceived;
  uint32_t framesDelivered;
  uint32_t longestGap;  // since the previous read
  uint32_t reserved2;
  uint32_t queuedUnits;  // the backlog at the last delivery
  uint8_t senderKnown;
  uint64_t senderTime;
  uint8_t audioKnown;
  uint64_t audioTime;
  uint64_t delay;
  uint32_t unitsProduced;
  uint32_t unitsLost;
};

class IASRecvChannel : public IASOutput {
 public:
  static constexpr IID kIID = MakeIID("806DF79D-1A77-479D-A627-920A89603A21");
  // Checked on the caller's thread: PELAM_E_INVALIDARG for bad arguments, 1 for an invalid RTP
  // packet, another SSRC, a refused payload type or a media packet without element 4.
  virtual HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) = 0;
  virtual HRESULT ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length, uint32_t unused) = 0;
  virtual HRESULT SetAudioClock(uint32_t low, uint32_t high) = 0;
  virtual HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) = 0;
  virtual HRESULT SetFec(uint32_t enabled, uint8_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) = 0;
  virtual HRESULT NotImplemented() = 0;
  virtual HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) = 0;
  virtual HRESULT GetStatistics(ASRecvStats* out) = 0;
  virtual HRESULT GetDecoderInfo(uint32_t* value) = 0;
  virtual HRESULT RequestRefresh() = 0;
  virtual HRESULT SetQualityLevel(int32_t level) = 0;
  virtual HRESULT GetQuality(QualitySummary* out) = 0;
  virtual HRESULT GetCodecSummary(CodecTiming* out) = 0;
  virtual HRESULT SummarizeCodecInfo(CodecSummary* out) = 0;

 protected:
  ~IASRecvChannel() = default;
};

// What the AS receive channel and the AS-video receive channel share: the session clock, the FEC
// settings, the decoder-side filter and observer, the statistics, the quality and codec records,
// the diagnostic dumps and the output port, with the operations of both interfaces that only
// touch them. The locks keep their roles: lock_ processing, decoderLock_ decoding, statsLock_
// the statistics.
template <class Interface>
class ASRecvChannelBase : public Interface {
 public:
  HRESULT Connect(IASInput* input) override { return output_.Connect(input); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IASInput** input) override { return output_.GetConnected(input); }
  HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) override;
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) override;
  HRESULT SetFec(uint32_t enabled, uint8_t payloadType) override;
  HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) override;
  HRESULT NotImplemented() override { return PELAM_E_NOTIMPL; }
  HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) override;
  HRESULT GetStatistics(ASRecvStats* out) override;
  HRESULT SetQualityLevel(int32_t level) override;
  HRESULT GetQuality(QualitySummary* out) override;
  HRESULT GetCodecSummary(CodecTiming* out) override;
  HRESULT SummarizeCodecInfo(CodecSummary* out) override;

  // Test views: records the decode thread has finished with (decoded, skipped or dropped at the
  // take) and records handed to it.
  uint32_t RecordsDoneForTesting() const { return done_.load(); }
  uint32_t RecordsQueuedForTesting() const { return queuedTotal_.load(); }

  // The cursor packets, reassembled on the caller's thread into units for the cursor thread.
  HRESULT ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length, uint32_t unused) override;

 protected:
  struct CursorItem {
    uint32_t timestamp;
    CSimpleBuffer* buffer;
  };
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

  ASRecvChannelBase() = default;
  ~ASRecvChannelBase() = default;
  uint32_t Now();
  // Waits the delay (ms) on the schedule; false when stop was set meanwhile.
  bool WaitDelay(uint64_t delay, TimerSink* sink, plat::sync::critical_section& lock, CConditionVariable& cond,
                 uint8_t& fired, const uint8_t& stop);

  ITimeSchedule* schedule_ = nullptr;
  CASFrameList cursorFrames_;  // the caller's thread (ReceiveCursor), under cursorFramesLock_
  plat::sync::critical_section cursorFramesLock_{0};
  CSimpleBufferPoolMostSharing cursorPool_{16};
  plat::sync::critical_section cursorLock_{0};
  CConditionVariable cursorWake_;
  CConditionVariable cursorPacing_;
  uint8_t cursorStop_ = 0;
  uint8_t cursorTimerFired_ = 0;
  std::list<CursorItem> cursorUnits_;

  IASSessionObj* session_ = nullptr;
  plat::sync::critical_section lock_{0};  // the processing lock
  std::atomic<uint32_t> fecEnabled_{0};
  std::atomic<uint8_t> fecPayloadType_{0};
  ClientRtpPacketProcess* fec_ = nullptr;

  plat::sync::critical_section decoderLock_{0};
  IBitstreamEncryptionFilter* filter_ = nullptr;
  CHeapMem decryptBuffer_{16};
  IBitstreamObserver_RealTime* bitstreams_ = nullptr;

  plat::sync::critical_section statsLock_{0};
  uint8_t hasFrame_ = 0;
  uint32_t lastFrameTime_ = 0, width_ = 0, height_ = 0;
  uint64_t bytesReceived_ = 0;
  uint32_t framesDelivered_ = 0, longestGap_ = 0, previousFrame_ = 0, queuedUnits_ = 0;
  uint8_t senderKnown_ = 0, audioKnown_ = 0;
  uint64_t senderTime_ = 0, audioTime_ = 0, delay_ = 0;
  uint32_t unitsProduced_ = 0, unitsLost_ = 0;

  CSubjectiveQualityAssess quality_;
  CCodecInfoCollection codecInfo_;
  // Diagnostic dumps; closed unless something opens them (nothing in this system does).
  RtpDumpWriter receiveDump_;
  RtpDumpWriter recoverDump_;
  char receiveDumpName_[64] = {};
  char recoverDumpName_[64] = {};

  std::atomic<uint32_t> done_{0};
  std::atomic<uint32_t> queuedTotal_{0};
  CASOutput output_;
};
extern template class ASRecvChannelBase<IASRecvChannel>;

class CASRecvChannel final : public CTqnUnknown,
                             public ASRecvChannelBase<IASRecvChannel>,
                             public IRequestRecovering,
                             public CASDecoder::IASDecoderSink,
                             public IASRecvObj,
                             public ITaskSink,
                             public IDumpInfo {
 public:
  static HRESULT Create(uint32_t ssrc, uint32_t streamId, uint32_t setting1, uint32_t setting2, uintptr_t observer,
                        ITimeSchedule* schedule, IASSessionObj* session, IASRecvChannel** out);

  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  void FinalRelease() override;

  HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) override;
  HRESULT SetAudioClock(uint32_t low, uint32_t high) override;
  HRESULT GetDecoderInfo(uint32_t* value) override;
  HRESULT RequestRefresh() override;
  // IRequestRecovering
  void RequestRecovering(uint8_t referenceFlag, uint32_t index, uint8_t layer, uint16_t frameNumber, uint16_t lastGood,
                         uint8_t hasLastGood, uint16_t keyFrameNumber, uint8_t keySeen) override;
  // CASDecoder::IASDecoderSink
  void OnRecoveryRequest(const ASRecoveryRequest& r) override;
  void OnDecoderPath(int32_t) override {}
  void OnDecoderEvent(const char* text, uint32_t length) override;
  // IASRecvObj
  void OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) override;
  // ITaskSink
  void OnTask() override;
  void OnTaskRemoved() override;
  // IDumpInfo
  HRESULT SetDumpOption(uint32_t value) override;

  // Test views.
  uint8_t DropLevelForTesting();
  void SetDropLevelForTesting(uint8_t level);
  RtpDumpWriter& ReceiveDumpForTesting() { return receiveDump_; }
  const char* ReceiveDumpNameForTesting() const { return receiveDumpName_; }

 private:
  struct Record {
    uint32_t timestamp = 0;
    CSimpleBuffer* data = nullptr;
    uint8_t hasData = 0;
    uint8_t referenceFlag = 0;
    uint8_t kind = 0;
    uint8_t layer = 0;
    uint16_t frameNumber = 0;
    uint16_t refFrameNumber = 0;
    uint16_t keyReference = 0;
    uint8_t encryption = 0;
  };
  struct PacketItem {
    uint32_t arrival;
    CSimpleBuffer* buffer;
  };
  struct Decoded {
    CDSDecoder::Picture picture;
    bool senderKnown = false, audioKnown = false;
    uint64_t senderTime = 0, audioTime = 0, delay = 0;
  };

  CASRecvChannel() = default;
  ~CASRecvChannel() override;
  bool Init(uint32_t ssrc, uint32_t streamId, uint32_t setting1, uint32_t setting2,
            IASRecvChannelObserver_RealTime* observer, ITimeSchedule* schedule, IASSessionObj* session);
  void Stop();
  void ProcessPacket(CSimpleBuffer* packet, std::vector<Record>* out);
  static void DecodeThreadMain(void* self);
  static void CursorThreadMain(void* self);
  void DecodeThread();
  void CursorThread();
  // Decoder lock held. True with an image.
  bool DecodeRecord(const Record& r, uint32_t backlog, uint32_t newest, Decoded* out);
  void Deliver(const Decoded& d, uint32_t backlog);

  uint32_t ssrc_ = 0;
  uint8_t mediaPayloadType_ = 99;
  IASRecvChannelObserver_RealTime* observer_ = nullptr;
  plat::sync::critical_section packetLock_{0};
  std::list<PacketItem> packets_;
  ASRecoveryTable recovery_;
  plat::sync::critical_section recoveryLock_{0};
  CASFrameList mediaFrames_;

  plat::sync::critical_section decodeListLock_{0};
  CConditionVariable decodeWake_;
  CConditionVariable decodePacing_;
  uint8_t decodeStop_ = 0;
  std::list<Record> decodeList_;
  uint32_t queuedBytes_ = 0;
  uint8_t dropLevel_ = 255;
  uint8_t decodeTimerFired_ = 0;
  TimerSink decodeTimerSink_{decodeListLock_, decodePacing_, decodeTimerFired_};
  TimerSink cursorTimerSink_{cursorLock_, cursorPacing_, cursorTimerFired_};
  CThread cursorThread_;
  CThread decodeThread_;

  CASDecoder decoder_;
  CSimpleBufferPoolMostSharing unitPool_{16};
  PlayoutTimer timer_;
  CursorShapeDecoder cursorDecoder_;  // the cursor thread's

};

HRESULT CreateASRecvChannel(uint32_t ssrc, uint32_t streamId, uint32_t setting1, uint32_t setting2, uintptr_t observer,
                            ITimeSchedule* schedule, IASSessionObj* session, IASRecvChannel** out);

// ==== the AS-video parse channel ====

// The AS-video channels' observer: recovery and key-frame requests as (layer, frame number,
// last good frame number, has last good); a key-frame request has 0 for the last two.
class IASVideoParseChannelObserver_RealTime {
 public:
  virtual HRESULT RequestRecovery(uint8_t layer, uint16_t frameNumber, uint16_t lastGood, uint8_t hasLastGood) = 0;

 protected:
  ~IASVideoParseChannelObserver_RealTime() = default;
};

class IASVideoParseChannel : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("43CFCFC7-A608-4373-9D1D-21BF318C6F0C");
  virtual HRESULT ReceiveRtp(const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT SetAudioClock(uint32_t low, uint32_t high) = 0;
  virtual HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) = 0;
  virtual HRESULT ConnectOutput(IASInput* input) = 0;
  virtual HRESULT SetFec(uint32_t enabled, uint8_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) = 0;
  virtual HRESULT NotImplemented() = 0;
  virtual HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) = 0;
  virtual HRESULT GetStatistics(ASParseStats* out) = 0;
  virtual HRESULT RequestKeyFrame() = 0;
  virtual HRESULT SetPeriodicKeyRequests(uint8_t on) = 0;

 protected:
  ~IASVideoParseChannel() = default;
};

extern template class ASParseChannelBase<IASVideoParseChannel>;

class CASVideoParseChannel final : public CTqnUnknown,
                                   public ASParseChannelBase<IASVideoParseChannel>,
                                   public IASRecvObj,
                                   public ITaskSink,
                                   public IDumpInfo {
 public:
  static HRESULT Create(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                        IASVideoParseChannel** out);

  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  void FinalRelease() override;
  // The class's own operations after the base's: one video-share unit, one cursor unit.
  virtual void HandleMediaUnit(const ExtFrameDescriptor& unit);
  virtual void HandleCursorUnit(const ASCursorUnit& unit);

  HRESULT ReceiveRtp(const uint8_t* data, uint32_t length) override;
  HRESULT ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length) override;
  HRESULT RequestKeyFrame() override;
  HRESULT SetPeriodicKeyRequests(uint8_t on) override;
  void OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) override;
  void OnTask() override;
  void OnTaskRemoved() override;
  HRESULT SetDumpOption(uint32_t value) override;

 private:
  struct Entry {
    uint32_t kind;
    CSimpleBuffer* buffer;
  };
  CASVideoParseChannel() = default;
  ~CASVideoParseChannel() override;
  bool Init(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, IASVideoParseChannelObserver_RealTime* observer);
  HRESULT Queue(uint32_t kind, const uint8_t* data, uint32_t length);
  void ProcessMedia(CSimpleBuffer* packet);
  void ProcessCursor(CSimpleBuffer* packet);

  uint32_t ssrc_ = 0;
  uint8_t mediaPayloadType_ = 98;
  IASVideoParseChannelObserver_RealTime* observer_ = nullptr;
  plat::sync::critical_section queueLock_{0};
  std::list<Entry> queue_;
  VideoRequestRules rules_;  // 200 ms per layer, key frames after errors, periodic requests
  ExtFrameAssembler assembler_;
  uint8_t firstUnit_ = 1;
  VideoBitstreamParser parser_;
  CSimpleBufferPoolMostSharing unitPool_{16};
  CSimpleBufferPoolMostSharing cursorPool_{16};
  uint8_t hasGood_ = 0, goodLayer_ = 0;
  uint16_t goodFrame_ = 0;
  CASFrameList cursorFrames_;
  CursorShapeDecoder cursorDecoder_;
};

HRESULT CreateASVideoParseChannel(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                                  IASVideoParseChannel** out);

// ==== the AS-video receive channel ====

class IASVideoRecvChannelObserver_RealTime {
 public:
  virtual HRESULT RequestRecovery(uint8_t layer, uint16_t frameNumber, uint16_t lastGood, uint8_t hasLastGood) = 0;
  virtual HRESULT OnFrameTime(uint32_t low, uint32_t high) = 0;
  virtual HRESULT OnDecoderEvent(const char* text, uint32_t length) = 0;
  // The arrival-delay estimator's threshold in ms, at most 5000.
  virtual HRESULT OnDelayEstimate(uint32_t ms) = 0;

 protected:
  ~IASVideoRecvChannelObserver_RealTime() = default;
};

class IASVideoRecvChannel : public IASOutput {
 public:
  static constexpr IID kIID = MakeIID("A94B4972-BC9B-43C3-A8EF-B4EA6317AF79");
  virtual HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) = 0;
  virtual HRESULT ReceiveCursor(uint32_t flags, const uint8_t* data, uint32_t length, uint32_t unused) = 0;
  virtual HRESULT SetAudioClock(uint32_t low, uint32_t high) = 0;
  virtual HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) = 0;
  virtual HRESULT SetFec(uint32_t enabled, uint8_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) = 0;
  virtual HRESULT NotImplemented() = 0;
  virtual HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) = 0;
  virtual HRESULT GetStatistics(ASRecvStats* out) = 0;
  virtual HRESULT GetDecoderInfo(uint32_t* value) = 0;
  virtual HRESULT RequestKeyFrame() = 0;
  virtual HRESULT SetPeriodicKeyRequests(uint8_t on) = 0;
  // Images older than the time stamp are not delivered for the duration (ms) from now.
  virtual HRESULT SkipFramesBefore(uint32_t timestamp, uint32_t duration) = 0;
  virtual HRESULT SetQualityLevel(int32_t level) = 0;
  virtual HRESULT GetQuality(QualitySummary* out) = 0;
  virtual HRESULT GetCodecSummary(CodecTiming* out) = 0;
  virtual HRESULT SummarizeCodecInfo(CodecSummary* out) = 0;

 protected:
  ~IASVideoRecvChannel() = default;
};

extern template class ASRecvChannelBase<IASVideoRecvChannel>;

class CASVideoRecvChannel final : public CTqnUnknown,
                                  public ASRecvChannelBase<IASVideoRecvChannel>,
                                  public CDSDecoder::IDSDecoderSink,
                                  public IASRecvObj,
                                  public ITaskSink,
                                  public IDumpInfo {
 public:
  static HRESULT Create(uint32_t ssrc, uint32_t streamId, uint32_t setting, uintptr_t observer, ITimeSchedule* schedule,
                        IASSessionObj* session, IASVideoRecvChannel** out);

  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  void FinalRelease() override;

  HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival) override;
  HRESULT SetAudioClock(uint32_t low, uint32_t high) override;
  HRESULT GetDecoderInfo(uint32_t* value) override;
  HRESULT RequestKeyFrame() override;
  HRESULT SetPeriodicKeyRequests(uint8_t on) override;
  HRESULT SkipFramesBefore(uint32_t timestamp, uint32_t duration) override;
  void OnDecoderEvent(const char* text, uint32_t length) override;
  void OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) override;
  void OnTask() override;
  void OnTaskRemoved() override;
  HRESULT SetDumpOption(uint32_t value) override;

  // Test views.
  bool ReadyForTesting() const { return timer_.Ready(); }

 private:
  struct Record {
    uint32_t timestamp = 0;
    CSimpleBuffer* data = nullptr;
    uint8_t referenceFrame = 0, keyFrame = 0, layer = 0, encryption = 0;
    uint16_t frameNumber = 0, refFrameNumber = 0;
    uint16_t displayWidth = 0, displayHeight = 0;
  };
  struct PacketItem {
    uint32_t arrival;
    CSimpleBuffer* buffer;
  };
  struct Decoded {
    CDSDecoder::Picture picture;
    bool senderKnown = false, audioKnown = false;
    uint64_t senderTime = 0, audioTime = 0, delay = 0;
  };

  CASVideoRecvChannel() = default;
  ~CASVideoRecvChannel() override;
  bool Init(uint32_t ssrc, uint32_t streamId, uint32_t setting, IASVideoRecvChannelObserver_RealTime* observer,
            ITimeSchedule* schedule, IASSessionObj* session);
  void Stop();
  void ProcessPacket(CSimpleBuffer* packet, std::vector<Record>* out);
  static void DecodeThreadMain(void* self);
  static void CursorThreadMain(void* self);
  void DecodeThread();
  void CursorThread();
  bool DecodeRecord(const Record& r, uint32_t backlog, uint32_t newest, Decoded* out);
  void Deliver(const Record& r, const Decoded& d, uint32_t backlog);
  void WakeThreads();

  uint32_t ssrc_ = 0;
  uint8_t mediaPayloadType_ = 98;
  IASVideoRecvChannelObserver_RealTime* observer_ = nullptr;
  plat::sync::critical_section packetLock_{0};
  std::list<PacketItem> packets_;
  ExtFrameAssembler assembler_;
  VideoRequestRules rules_;      // recovery and periodic requests (processing lock)
  VideoRequestRules errorKeys_;  // key frames after decode errors (decoder lock)
  uint8_t firstUnit_ = 1;
  DelayEstimator estimator_;
  uint32_t lastEstimateReport_ = 0;

  plat::sync::critical_section decodeListLock_{0};
  CConditionVariable decodeWake_;
  CConditionVariable decodePacing_;
  uint8_t decodeStop_ = 0;
  std::list<Record> decodeList_;
  uint32_t queuedBytes_ = 0;
  uint8_t decodeTimerFired_ = 0;
  TimerSink decodeTimerSink_{decodeListLock_, decodePacing_, decodeTimerFired_};
  TimerSink cursorTimerSink_{cursorLock_, cursorPacing_, cursorTimerFired_};
  CThread cursorThread_;
  CThread decodeThread_;

  CASVideoDecoder decoder_;
  CSimpleBufferPoolMostSharing unitPool_{16};
  PlayoutTimer timer_;
  CursorShapeDecoder cursorDecoder_;

  plat::sync::critical_section skipLock_{0};
  uint8_t skipActive_ = 0;
  uint32_t skipTimestamp_ = 0, skipSet_ = 0, skipDuration_ = 0;

};

HRESULT CreateASVideoRecvChannel(uint32_t ssrc, uint32_t streamId, uint32_t setting, uintptr_t observer,
                                 ITimeSchedule* schedule, IASSessionObj* session, IASVideoRecvChannel** out);

}  // namespace Pelam
