// The application-share channels of an AS session: one shared-screen stream (element 4 framing)
// repaired with packet FEC and reassembled into units. The parse channel parses each unit with
// the share decoder's parse-only codec and hands it, with its size and the playout values, to a
// bitstream observer; its pointer shapes are decoded and delivered through its AS output port.
// Recovery requests go to the sender through the observer, one per index per 1000 ms.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/engine/engine_services.h"
#include "media/receive/as_frame_list.h"
#include "media/receive/cursor_shape.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/playout_timer.h"
#include "media/receive/share_decoders.h"
#include "media/receive/video_channel.h"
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

class CASParseChannel final : public CTqnUnknown,
                              public IASParseChannel,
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
  HRESULT SetAudioClock(uint32_t low, uint32_t high) override;
  HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) override;
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) override;
  HRESULT ConnectOutput(IASInput* input) override;
  HRESULT SetFec(uint32_t enabled, uint8_t payloadType) override;
  HRESULT GetFec(uint32_t* enabled, uint8_t* payloadType) override;
  HRESULT NotImplemented() override { return PELAM_E_NOTIMPL; }
  HRESULT GetLastFrameTime(uint32_t* time, uint32_t* now) override;
  HRESULT GetStatistics(ASParseStats* out) override;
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
  uint32_t Now();
  HRESULT Queue(uint32_t kind, const uint8_t* data, uint32_t length);
  void ProcessMedia(CSimpleBuffer* packet);
  void ProcessCursor(CSimpleBuffer* packet);
  void HandleUnit(const ASUnit& unit);

  uint32_t ssrc_ = 0;
  uint8_t mediaPayloadType_ = 99;
  IASSessionObj* session_ = nullptr;
  IASParseChannelObserver_RealTime* observer_ = nullptr;
  plat::sync::critical_section queueLock_{0};
  std::list<Entry> queue_;
  uint32_t fecEnabled_ = 0;
  plat::sync::critical_section lock_{0};  // the processing lock
  ClientRtpPacketProcess* fec_ = nullptr;
  ASRecoveryTable recovery_;
  CASFrameList mediaFrames_;
  IBitstreamEncryptionFilter* filter_ = nullptr;
  CHeapMem decryptBuffer_{16};
  IBitstreamObserver_RealTime* bitstreams_ = nullptr;
  CASParseDecoder parser_;
  CSimpleBufferPoolMostSharing unitPool_{16};
  CSimpleBufferPoolMostSharing cursorPool_{16};
  PlayoutTimer timer_;
  uint8_t hasFrame_ = 0;
  uint32_t lastFrameTime_ = 0, width_ = 0, height_ = 0;
  uint64_t bytesReceived_ = 0;
  uint32_t framesParsed_ = 0, longestGap_ = 0, previousFrame_ = 0;
  uint8_t senderKnown_ = 0, audioKnown_ = 0;
  uint64_t senderTime_ = 0, audioTime_ = 0, delay_ = 0;
  uint8_t hasGood_ = 0;  // the last good unit, for RequestRefresh
  uint8_t goodLayer_ = 0, goodReference_ = 0;
  uint16_t goodFrame_ = 0;
  CASFrameList cursorFrames_;
  CursorShapeDecoder cursorDecoder_;
  CASOutput output_;
};

HRESULT CreateASParseChannel(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                             IASParseChannel** out);

}  // namespace Pelam
