/*
 * Creates the channels of a shared-screen session and passes incoming RTCP to the shared parser.
 * Each Create method takes its function from the installed creator table, or the default one, and
 * calls it with this session as the channel's IASSessionObj while holding the lock of the registry
 * the channel will join. Receive and parse kinds share one path that checks the SSRC and readies
 * the task worker; send kinds check the single sender slot instead. Registries and locks come from
 * the CShareSessionCore base.
 */
#include "media/share/as_session.h"

#include <atomic>
#include <new>

#include "media/engine/module_manager.h"
#include "media/receive/as_channels.h"
#include "media/send/as_send_channel.h"
#include "media/send/share_video_send_channel.h"
#include "media/share/share_session_core.h"

namespace Pelam {
namespace {

// Atomic because a table may be installed while another thread creates a channel. Only the pointer
// is held, so an installed table has to outlive its use.
std::atomic<const ASChannelCreators*> g_asCreators{nullptr};

// The pointer is loaded once into a local, so a concurrent switch back to null cannot fall between
// the test and the dereference.
const ASChannelCreators& AsCreators() {
  const ASChannelCreators* installed = g_asCreators.load();
  return installed != nullptr ? *installed : DefaultASChannelCreators();
}

HRESULT AsCreationResult(HRESULT hr) { return hr < 0 ? hr : PELAM_OK; }

class CASSession final : public CTqnUnknown, public IASSession, public CShareSessionCore<IASSessionObj, IASRecvObj> {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CASSession() = default;

  using CShareSessionCore::Store;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASSession::kIID) return GetInterface(static_cast<IASSession*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t streamId, uint32_t setting1, uint32_t setting2, uintptr_t observer,
                            IASRecvChannel** out) override {
    return CreateReceiver(
        [&](ITimeSchedule* schedule) -> HRESULT {
          // The entry is looked up at each call, so a newly installed table affects the next
          // channel and leaves existing ones alone.
          const auto make = AsCreators().recv;
          if (make == nullptr) return PELAM_E_NOTIMPL;
          return make(ssrc, streamId, setting1, setting2, observer, schedule, this, out);
        },
        ssrc, true);
  }
  HRESULT CreateSendChannel(uint32_t sourceId, uint32_t streamTag, uint32_t usage, uint32_t clockSync,
                            uintptr_t observer, IASSendChannel** out) override {
    Lock s(senderLock_);
    // Test and registration happen under one hold of the lock; otherwise two threads could both
    // find the slot free.
    if (HasSender()) return PELAM_E_FAIL;
    const auto make = AsCreators().send;
    if (make == nullptr) return PELAM_E_NOTIMPL;
    // The channel registers itself with SetSender under this lock (re-entrant for this thread).
    return AsCreationResult(make(sourceId, streamTag, usage, clockSync, observer, this, out));
  }
  HRESULT CreateParseChannel(uint32_t ssrc, uint32_t streamId, uintptr_t observer, IASParseChannel** out) override {
    return CreateReceiver(
        [&](ITimeSchedule*) -> HRESULT {
          // Parse channels take no time schedule, so the null that CreateReceiver passes is
          // ignored.
          const auto make = AsCreators().parse;
          if (make == nullptr) return PELAM_E_NOTIMPL;
          return make(this, ssrc, streamId, observer, out);
        },
        ssrc, false);
  }
  HRESULT CreateVideoRecvChannel(uint32_t ssrc, uint32_t streamId, uint32_t setting, uintptr_t observer,
                                 IASVideoRecvChannel** out) override {
    return CreateReceiver(
        [&](ITimeSchedule* schedule) -> HRESULT {
          const auto make = AsCreators().videoRecv;
          if (make == nullptr) return PELAM_E_NOTIMPL;
          return make(ssrc, streamId, setting, observer, schedule, this, out);
        },
        ssrc, true);
  }
  HRESULT CreateVideoSendChannel(uint32_t sourceId, uint32_t streamTag, uint32_t usage, uint32_t clockSync,
                                 uintptr_t observer, IASVideoSendChannel** out) override {
    Lock s(senderLock_);
    if (HasSender()) return PELAM_E_FAIL;
    const auto make = AsCreators().videoSend;
    if (make == nullptr) return PELAM_E_NOTIMPL;
    return AsCreationResult(make(sourceId, streamTag, usage, clockSync, observer, this, out));
  }
  HRESULT CreateVideoParseChannel(uint32_t ssrc, uint32_t streamId, uintptr_t observer,
                                  IASVideoParseChannel** out) override {
    return CreateReceiver(
        [&](ITimeSchedule*) -> HRESULT {
          const auto make = AsCreators().videoParse;
          if (make == nullptr) return PELAM_E_NOTIMPL;
          return make(this, ssrc, streamId, observer, out);
        },
        ssrc, false);
  }
  HRESULT ProcessRtcp(const uint8_t* data, uint32_t length) override {
    // A null or empty packet is skipped and still answered with PELAM_OK.
    if (data != nullptr && length != 0) RtcpProcessCompound(data, length, this);
    return PELAM_OK;
  }

 private:
  // Receive and parse kinds: under the receivers lock, which the channel re-enters on this
  // thread when it registers itself; the receive kinds borrow the shared time schedule.
  template <class Make>
  HRESULT CreateReceiver(Make make, uint32_t ssrc, bool needsSchedule) {
    Lock r(receiversLock_);
    if (HasReceiver(ssrc)) return PELAM_E_FAIL;
    // The worker has to exist before make runs, because a channel can ask the session for it while
    // it is being created.
    const HRESULT worker = EnsureTaskWorker();
    if (worker < 0) return worker;
    if (!needsSchedule) return AsCreationResult(make(nullptr));
    CModuleManager& mm = CModuleManager::Instance();
    ITimeSchedule* schedule = mm.AcquireTimeSchedule();
    if (schedule == nullptr) return PELAM_E_FAIL;
    const HRESULT hr = make(schedule);
    // The schedule is given back whether or not make succeeded, so the result is kept in hr until
    // after the release.
    mm.ReleaseTimeSchedule(schedule);
    return AsCreationResult(hr);
  }
};

}  // namespace

const ASChannelCreators& DefaultASChannelCreators() {
  // The entries are positional and must follow the field order of ASChannelCreators: recv, send,
  // parse, videoRecv, videoSend, videoParse.
  static const ASChannelCreators kDefault{&CreateASRecvChannel,      &CreateASSendChannel,
                                          &CreateASParseChannel,     &CreateASVideoRecvChannel,
                                          &CreateASVideoSendChannel, &CreateASVideoParseChannel};
  return kDefault;
}

void SetASChannelCreators(const ASChannelCreators* creators) { g_asCreators.store(creators); }

HRESULT CreateASSession(IRtpTransport* transport, IClock* clock, IASSession** out) {
  // CreateSession takes the clock before the transport, the reverse of this function's own
  // parameters.
  return CASSession::CreateSession<CASSession>(clock, transport, IASSession::kIID, out);
}

}  // namespace Pelam
