// The desktop-share session: the receiving container of one shared-screen stream. Its owner
// creates it over a packet transport (through the root object's CreateDSSession), asks it for
// one receive channel per SSRC and feeds it the sender's RTCP.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_recv_channel.h"

namespace Pelam {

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

// What the root's CreateDSSession calls with its transport: the session's creator. None is
// installed by default (the root then answers PELAM_E_NOTIMPL); tests install doubles.
using DSSessionCreator = HRESULT (*)(IRtpTransport* transport, ITqnUnknown** out);
void SetDSSessionCreator(DSSessionCreator creator);

}  // namespace Pelam
