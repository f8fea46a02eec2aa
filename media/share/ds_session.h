// The desktop-share session: the receiving container of one shared-screen stream. Its owner
// creates it over a packet transport (through the root object's CreateDSSession), asks it for
// one receive channel per SSRC and feeds it the sender's RTCP.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_recv_channel.h"

namespace Pelam {

class CSimpleBufferPoolBase;
class CSimpleBufferPoolMostSharing;
class IClock;
class ITaskWorker;

// What a receive channel registers with its session: the sender reports of its SSRC.
class IDSRecvObj {
 public:
  // The sender's NTP time (low word, high word) and RTP timestamp.
  virtual void OnSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp) = 0;

 protected:
  ~IDSRecvObj() = default;
};

// The session's face towards its channels: the shared pieces and the registration.
class IDSSessionObj {
 public:
  virtual void SetSender(void* sender) = 0;
  virtual void RegisterReceiver(uint32_t ssrc, IDSRecvObj* receiver) = 0;
  virtual void ClearSender() = 0;
  virtual void UnregisterReceiver(uint32_t ssrc) = 0;
  virtual HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length) = 0;
  virtual CSimpleBufferPoolMostSharing* GetBufferPool() = 0;
  virtual ITaskWorker** GetTaskWorker() = 0;
  virtual IClock** GetClock() = 0;

 protected:
  ~IDSSessionObj() = default;
};

class IDSSession : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("27F6ACA6-2124-4ACE-8067-3F56895F803D");
  // PELAM_E_FAIL when the SSRC is already registered.
  virtual HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t decoder_mode,
                                    IDSRecvChannelObserver_RealTime* observer, IDSRecvChannel** out) = 0;
  // The DS session makes no send channels: PELAM_E_NOTIMPL.
  virtual HRESULT CreateSendChannel(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                    ITqnUnknown** out) = 0;
  // A (compound) RTCP packet of the sender; 0.
  virtual HRESULT ProcessRtcp(const uint8_t* data, uint32_t length) = 0;

 protected:
  ~IDSSession() = default;
};

// What the root's CreateDSSession calls with its transport: the session's creator. The default
// is CreateDefaultDSSession; tests may install doubles (null makes the root answer
// PELAM_E_NOTIMPL).
using DSSessionCreator = HRESULT (*)(IRtpTransport* transport, ITqnUnknown** out);
void SetDSSessionCreator(DSSessionCreator creator);

// The session over the transport (not held) with the clock (held): PELAM_E_INVALIDARG for a
// null out-pointer, PELAM_E_FAIL without a clock, else the IDSSession face with one reference.
HRESULT CreateDSSession(IClock* clock, IRtpTransport* transport, ITqnUnknown** out);
// The product's creator: CreateDSSession with the module manager's clock.
HRESULT CreateDefaultDSSession(IRtpTransport* transport, ITqnUnknown** out);

}  // namespace Pelam
