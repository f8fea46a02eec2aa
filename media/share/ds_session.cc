/*
 * Implements the desktop-share session as one reference-counted object that joins the IDSSession
 * face to the shared core's receiver map, task worker, clock and transport. CreateRecvChannel
 * holds the receivers lock from the duplicate check until the new channel has registered, so two
 * callers cannot both claim one SSRC. Incoming RTCP is parsed with the session itself as the
 * callback, and the core then hands a sender report to the receiver registered for its SSRC.
 */
#include "media/share/ds_session.h"

#include <map>
#include <mutex>

#include "media/base/buffer_pool.h"
#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"
#include "media/receive/ds_channel.h"
#include "media/send/rtp_rtcp.h"
#include "media/share/share_session_core.h"

namespace Pelam {
namespace {

class CDSSession final : public CTqnUnknown,
                         public IDSSession,
                         public CShareSessionCore<IDSSessionObj, IDSRecvObj> {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CDSSession() = default;

  using CShareSessionCore::Store;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IDSSession::kIID) return GetInterface(static_cast<IDSSession*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  // IDSSession
  HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t decoder_mode, IDSRecvChannelObserver_RealTime* observer,
                            IDSRecvChannel** out) override {
    Lock r(receiversLock_);
    if (HasReceiver(ssrc)) return PELAM_E_FAIL;
    // Made before the schedule is acquired, so a failure here returns with nothing to give back
    // and nothing registered.
    const HRESULT worker = EnsureTaskWorker();
    if (worker < 0) return worker;
    CModuleManager& mm = CModuleManager::Instance();
    ITimeSchedule* schedule = mm.AcquireTimeSchedule();
    if (schedule == nullptr) return PELAM_E_FAIL;
    // The channel registers itself under this lock, which is re-entrant for this thread.
    const HRESULT hr = CDSRecvChannel::Create(ssrc, decoder_mode, observer, schedule, this, out);
    // Balances the acquire on success and failure alike, because hr is examined afterwards.
    mm.ReleaseTimeSchedule(schedule);
    return hr < 0 ? hr : PELAM_OK;
  }
  HRESULT CreateSendChannel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ITqnUnknown**) override {
    return PELAM_E_NOTIMPL;
  }
  HRESULT ProcessRtcp(const uint8_t* data, uint32_t length) override {
    if (data != nullptr && length != 0) RtcpProcessCompound(data, length, this);
    return PELAM_OK;
  }
};

}  // namespace

HRESULT CreateDSSession(IClock* clock, IRtpTransport* transport, ITqnUnknown** out) {
  return CDSSession::CreateSession<CDSSession>(clock, transport, IDSSession::kIID, out);
}

HRESULT CreateDefaultDSSession(IRtpTransport* transport, ITqnUnknown** out) {
  return CreateDSSession(CModuleManager::Instance().Clock(), transport, out);
}

}  // namespace Pelam
