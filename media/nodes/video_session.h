// Video sessions: the RTP channels of one video call (one send channel, receive and parse
// channels keyed by SSRC), the transport they send through, incoming RTCP dispatched to the
// channel it concerns, and (second generation) the periodic RTCP report.
//
// Incoming compounds go through the RTCP walker of media/send, and reports are written with its
// writers. The channels belong to the send and receive channel libraries; until those exist
// here, the session reaches them through a seam that a process installs (tests install
// recording doubles): SetVideoChannelMakers. Without it the default table is used, whose missing
// entries give PELAM_E_NOTIMPL.
#pragma once

#include <cstdint>
#include <map>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/base/video_frame.h"
#include "media/receive/video_channel.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/video_send_channel.h"
#include "platform/sync/sync.h"

namespace Pelam {

class IClock;
class ITaskWorker;
class ITimeSchedule;

// The transport a session sends through (not held; its creator keeps it alive).
class IRtpTransport {
 public:
  virtual HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t word1,
                           uint32_t word2) = 0;

 protected:
  ~IRtpTransport() = default;
};

// ---- channels ----

// First generation: the receive and parse channels (media/receive/video_channel.h) take sender
// reports through their last operation; the send channel is media/send/video_send_channel.h.

// Second generation. A receive channel hands out IVideoRecvChannel2 (media/receive/
// video_channel.h) and registers this, its session-facing side, with AddRecvChannel; the session
// holds it without a reference between the registration and the removal.
class IVideoRecvChannel2Obj {
 public:
  // Fills SSRC, loss, sequence and jitter of a report block; false: no block.
  virtual bool GetReceiverReport(RtcpReportBlock* block) = 0;
  virtual void OnSenderReport(uint64_t ntp, uint32_t rtp) = 0;
  virtual void Start(uint64_t ntpNow) = 0;

 protected:
  ~IVideoRecvChannel2Obj() = default;
};
// What the session keeps of its second-generation send channel (the channel registers it with
// SetSendChannel); what the session's creator gets is IVideoSendChannel2 of
// media/send/video_send_channel.h.
class IVideoSendChannel2Obj {
 public:
  virtual uint32_t GetSsrc() = 0;
  virtual bool GetSenderInfo(RtcpSenderInfo* info) = 0;
  virtual void RequestKeyFrame() = 0;
  virtual void Start(uint64_t ntpNow) = 0;

 protected:
  ~IVideoSendChannel2Obj() = default;
};

class CVideoSession;
class IVideoSession2Obj;

// The channels' creation functions. Each channel registers itself with its session. The
// parameters arrive in the creation operation's order; the last of each is the channel's
// observer (channel sink, feedback sink or event consumer), a pointer, so the arrays hold
// pointer-sized words and the 32-bit values before it are widened unchanged.
struct VideoChannelMakers {
  HRESULT (*recv)(uint32_t ssrc, const uintptr_t params[3], ITimeSchedule* schedule, IVideoFrameAllocator* allocator,
                  CVideoSession* session, IVideoRecvChannel** out);
  HRESULT (*send)(const uintptr_t params[4], CVideoSession* session, IVideoSendChannel** out);
  HRESULT (*parse)(uint32_t ssrc, const uintptr_t params[2], CVideoSession* session, IVideoParseChannel** out);
  HRESULT (*recv2)(uint32_t ssrc, const uintptr_t params[5], ITimeSchedule* schedule,
                   IVideoFrameAllocator* allocator, IVideoSession2Obj* session, IVideoRecvChannel2** out);
  HRESULT (*send2)(const uintptr_t params[4], IVideoSession2Obj* session, IVideoSendChannel2** out);
};
// Installs the channel makers (null: the default table). Not owned.
void SetVideoChannelMakers(const VideoChannelMakers* makers);
// The default table: the receive, parse and plain RTP receive channels of media/receive and
// both send channels of media/send.
const VideoChannelMakers& DefaultVideoChannelMakers();

// ---- sessions ----

class IVideoSession : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("7DFF29DE-301B-4C68-8654-7F30AAD72A76");
  virtual HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t p1, uint32_t p2, uintptr_t observer,
                                    IVideoFrameAllocator* allocator, IVideoRecvChannel** out) = 0;
  virtual HRESULT CreateSendChannel(uint32_t p1, uint32_t p2, uint32_t p3, uintptr_t observer,
                                    IVideoSendChannel** out) = 0;
  virtual HRESULT CreateParseChannel(uint32_t ssrc, uint32_t p1, uintptr_t observer, IVideoParseChannel** out) = 0;
  virtual HRESULT ReceiveRtcp(const uint8_t* data, uint32_t length) = 0;

 protected:
  ~IVideoSession() = default;
};

class IVideoSession2 : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("A448A8EA-0A12-4183-A9D8-3C4C1EA1B4D6");
  virtual HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                                    uintptr_t observer, IVideoFrameAllocator* allocator,
                                    IVideoRecvChannel2** out) = 0;
  virtual HRESULT CreateSendChannel(uint32_t p1, uint32_t p2, uint32_t p3, uintptr_t observer,
                                    IVideoSendChannel2** out) = 0;
  virtual HRESULT ReceiveRtcp(const uint8_t* data, uint32_t length) = 0;

 protected:
  ~IVideoSession2() = default;
};

// What the second-generation channels call on their session.
class IVideoSession2Obj {
 public:
  virtual void SetSendChannel(IVideoSendChannel2Obj* channel) = 0;
  virtual void AddRecvChannel(uint32_t ssrc, IVideoRecvChannel2Obj* channel) = 0;
  virtual void ClearSendChannel() = 0;
  virtual void RemoveRecvChannel(uint32_t ssrc) = 0;
  virtual HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) = 0;
  // A receive channel's arrival notification: sends the periodic report when one is due (at
  // most one per 10 s).
  virtual void SendPeriodicRtcp() = 0;
  virtual IClock** GetClock() = 0;

 protected:
  ~IVideoSession2Obj() = default;
};

// The first-generation session; channels call its member functions.
class CVideoSession final : public CTqnUnknown, public IVideoSession, public IRtcpProcessCallback {
 public:
  CVideoSession() = default;
  ~CVideoSession() override;
  bool Init(IClock* clock, IRtpTransport* transport);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t p1, uint32_t p2, uintptr_t observer,
                            IVideoFrameAllocator* allocator, IVideoRecvChannel** out) override;
  HRESULT CreateSendChannel(uint32_t p1, uint32_t p2, uint32_t p3, uintptr_t observer,
                            IVideoSendChannel** out) override;
  HRESULT CreateParseChannel(uint32_t ssrc, uint32_t p1, uintptr_t observer, IVideoParseChannel** out) override;
  HRESULT ReceiveRtcp(const uint8_t* data, uint32_t length) override;

  void SetSendChannel(IVideoSendChannel* channel);
  void ClearSendChannel();
  void AddRecvChannel(uint32_t ssrc, IVideoRecvChannel* channel);
  void RemoveRecvChannel(uint32_t ssrc);
  void AddParseChannel(uint32_t ssrc, IVideoParseChannel* channel);
  void RemoveParseChannel(uint32_t ssrc);
  HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length);
  HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length);
  // What the channels borrow: the clock, the task worker (made by the first receive or parse
  // channel) and the packet buffer pool.
  IClock** GetClock() { return &clock_; }
  ITaskWorker** GetTaskWorker() { return &taskWorker_; }
  CSimpleBufferPoolMostSharing* GetBufferPool() { return &pool_; }

  void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo* info, const RtcpReportBlock*, uint32_t) override;
  void OnReceiverReport(uint32_t, const RtcpReportBlock*, uint32_t) override {}
  void OnUnused() override {}
  void OnBye(const uint32_t*, uint32_t, const char*) override {}
  void OnApp(uint32_t, uint8_t, const uint8_t*, const uint8_t*, uint32_t) override {}
  void OnFir(uint32_t) override {}
  void OnNack(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}
  void OnPli(uint32_t, uint32_t) override {}
  void OnPsfbList(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}

 private:
  // Creates the task worker on first need; lock B held.
  HRESULT EnsureTaskWorker();

  CSimpleBufferPoolMostSharing pool_{16};  // for the channels
  ITaskWorker* taskWorker_ = nullptr;
  IClock* clock_ = nullptr;
  IRtpTransport* transport_ = nullptr;
  IVideoSendChannel* send_ = nullptr;  // under lockA_
  plat::sync::critical_section lockA_{0};
  std::map<uint32_t, IVideoParseChannel*> parse_;  // under lockB_
  std::map<uint32_t, IVideoRecvChannel*> recv_;    // under lockB_
  plat::sync::critical_section lockB_{0};
};

HRESULT CreateVideoSession(IClock* clock, IRtpTransport* transport, IVideoSession** out);
HRESULT CreateVideoSession2(IClock* clock, IRtpTransport* transport, IVideoSession2** out);

}  // namespace Pelam
