// The application-share session: the container of one shared-screen conversation. Its owner
// (the share logic that holds the network transport) creates it and asks it for channels:
// receive, send and parse channels for plain share data and for share video. The session lends
// every channel the same task worker, buffer pool, clock and transport, keeps at most one send
// channel and one receiver per SSRC, and routes RTCP sender reports to the receiver of their
// SSRC. Nothing in this system creates one; it stands ready for an owner.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"

namespace Pelam {

class CSimpleBufferPoolMostSharing;
class IClock;
class IRtpTransport;
class ITaskWorker;
class ITimeSchedule;
class IASRecvChannel;
class IASParseChannel;
class IASVideoRecvChannel;
class IASVideoParseChannel;
class IASSendChannel;
class IASVideoSendChannel;

// What a receive or parse channel registers with its session: the sender reports of its SSRC.
class IASRecvObj {
 public:
  // The sender's NTP time (low word, high word) and RTP timestamp.
  virtual void OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) = 0;

 protected:
  ~IASRecvObj() = default;
};

// The session's face towards its channels: the shared pieces and the registration.
class IASSessionObj {
 public:
  virtual void SetSender(void* sender) = 0;
  virtual void RegisterReceiver(uint32_t ssrc, IASRecvObj* receiver) = 0;
  virtual void ClearSender() = 0;
  virtual void UnregisterReceiver(uint32_t ssrc) = 0;
  virtual HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length) = 0;
  virtual CSimpleBufferPoolMostSharing* GetBufferPool() = 0;
  virtual ITaskWorker** GetTaskWorker() = 0;
  virtual IClock** GetClock() = 0;

 protected:
  ~IASSessionObj() = default;
};

// The numeric channel parameters pass through as 32-bit values in this order; the observer is
// a pointer. Receive and parse kinds: PELAM_E_FAIL when the SSRC has a receiver; send kinds:
// PELAM_E_FAIL while a send channel is registered. A channel's negative result is returned,
// any other becomes PELAM_OK.
class IASSession : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("D33D629F-9F26-4EF6-A4AB-D281F0BB5266");
  virtual HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t streamId, uint32_t setting1, uint32_t setting2,
                                    uintptr_t observer, IASRecvChannel** out) = 0;
  virtual HRESULT CreateSendChannel(uint32_t sourceId, uint32_t streamTag, uint32_t usage, uint32_t clockSync,
                                    uintptr_t observer, IASSendChannel** out) = 0;
  virtual HRESULT CreateParseChannel(uint32_t ssrc, uint32_t streamId, uintptr_t observer, IASParseChannel** out) = 0;
  virtual HRESULT CreateVideoRecvChannel(uint32_t ssrc, uint32_t streamId, uint32_t setting, uintptr_t observer,
                                         IASVideoRecvChannel** out) = 0;
  virtual HRESULT CreateVideoSendChannel(uint32_t sourceId, uint32_t streamTag, uint32_t usage, uint32_t clockSync,
                                         uintptr_t observer, IASVideoSendChannel** out) = 0;
  virtual HRESULT CreateVideoParseChannel(uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                                          IASVideoParseChannel** out) = 0;
  // A (compound) RTCP packet of the far end; 0.
  virtual HRESULT ProcessRtcp(const uint8_t* data, uint32_t length) = 0;

 protected:
  ~IASSession() = default;
};

// The channels' creation functions the session calls. The receive and parse entries are the
// channels of media/receive (media/receive/as_channels.h); the send entries are filled by the
// send channels once they exist (until then, and for any null entry, the operation answers
// PELAM_E_NOTIMPL).
struct ASChannelCreators {
  HRESULT (*recv)(uint32_t ssrc, uint32_t streamId, uint32_t setting1, uint32_t setting2, uintptr_t observer,
                  ITimeSchedule* schedule, IASSessionObj* session, IASRecvChannel** out);
  HRESULT (*send)(uint32_t sourceId, uint32_t streamTag, uint32_t usage, uint32_t clockSync, uintptr_t observer,
                  IASSessionObj* session, IASSendChannel** out);
  HRESULT (*parse)(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                   IASParseChannel** out);
  HRESULT (*videoRecv)(uint32_t ssrc, uint32_t streamId, uint32_t setting, uintptr_t observer, ITimeSchedule* schedule,
                       IASSessionObj* session, IASVideoRecvChannel** out);
  HRESULT (*videoSend)(uint32_t sourceId, uint32_t streamTag, uint32_t usage, uint32_t clockSync, uintptr_t observer,
                       IASSessionObj* session, IASVideoSendChannel** out);
  HRESULT (*videoParse)(IASSessionObj* session, uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                        IASVideoParseChannel** out);
};
// The default table.
const ASChannelCreators& DefaultASChannelCreators();
// Installs a table (null: the default). Not owned; tests install doubles.
void SetASChannelCreators(const ASChannelCreators* creators);

// PELAM_E_INVALIDARG for a null out-pointer, PELAM_E_OUTOFMEMORY, PELAM_E_FAIL without a
// clock; else the IASSession face with one reference. The clock is held, the transport not.
HRESULT CreateASSession(IRtpTransport* transport, IClock* clock, IASSession** out);

}  // namespace Pelam
