#include "media/share/ds_session.h"

#include <map>
#include <mutex>

#include "media/base/buffer_pool.h"
#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"
#include "media/receive/ds_channel.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

class CDSSession final : public CTqnUnknown, public IDSSession, public IRtcpProcessCallback, public IDSSessionObj {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CDSSession() = default;
  ~CDSSession() override {
    // A call in progress on another thread finishes first.
    { Lock s(senderLock_); }
    { Lock r(receiversLock_); }
    if (taskWorker_ != nullptr) taskWorker_->Release();
    taskWorker_ = nullptr;
    if (clock_ != nullptr) clock_->Release();
    clock_ = nullptr;
    transport_ = nullptr;
  }

  void Store(IClock* clock, IRtpTransport* transport) {
    clock->AddRef();
    clock_ = clock;
    transport_ = transport;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IDSSession::kIID) return GetInterface(static_cast<IDSSession*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  // IDSSession
  HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t decoder_mode, IDSRecvChannelObserver_RealTime* observer,
                            IDSRecvChannel** out) override {
    Lock r(receiversLock_);
    if (receivers_.count(ssrc) != 0) return PELAM_E_FAIL;
    if (taskWorker_ == nullptr) {
      const HRESULT hr = CreateTaskWorker(&taskWorker_);
      if (hr < 0) return hr;
      if (taskWorker_ == nullptr) return PELAM_E_FAIL;
    }
    CModuleManager& mm = CModuleManager::Instance();
    ITimeSchedule* schedule = mm.AcquireTimeSchedule();
    if (schedule == nullptr) return PELAM_E_FAIL;
    // The channel registers itself under this lock, which is re-entrant for this thread.
    const HRESULT hr = CDSRecvChannel::Create(ssrc, decoder_mode, observer, schedule, this, out);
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

  // IRtcpProcessCallback: only sender reports matter to the receivers.
  void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo* info, const RtcpReportBlock*, uint32_t) override {
    if (info == nullptr) return;
    Lock r(receiversLock_);
    auto it = receivers_.find(ssrc);
    if (it == receivers_.end() || it->second == nullptr) return;
    it->second->OnSenderReport(static_cast<uint32_t>(info->ntp), static_cast<uint32_t>(info->ntp >> 32), info->rtp);
  }
  void OnReceiverReport(uint32_t, const RtcpReportBlock*, uint32_t) override {}
  void OnUnused() override {}
  void OnBye(const uint32_t*, uint32_t, const char*) override {}
  void OnApp(uint32_t, uint8_t, const uint8_t*, const uint8_t*, uint32_t) override {}
  void OnFir(uint32_t) override {}
  void OnNack(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}
  void OnPli(uint32_t, uint32_t) override {}
  void OnPsfbList(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}

  // IDSSessionObj
  void SetSender(void* sender) override {
    Lock s(senderLock_);
    sender_ = sender;
  }
  void RegisterReceiver(uint32_t ssrc, IDSRecvObj* receiver) override {
    Lock r(receiversLock_);
    receivers_[ssrc] = receiver;
  }
  void ClearSender() override {
    Lock s(senderLock_);
    sender_ = nullptr;
  }
  void UnregisterReceiver(uint32_t ssrc) override {
    Lock r(receiversLock_);
    receivers_.erase(ssrc);
  }
  HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) override {
    return transport_ != nullptr ? transport_->SendRtp(stream, data, length) : PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length) override {
    return transport_ != nullptr ? transport_->SendRtcp(stream, data, length, 1, 0) : PELAM_OK;
  }
  CSimpleBufferPoolMostSharing* GetBufferPool() override { return &pool_; }
  ITaskWorker** GetTaskWorker() override { return &taskWorker_; }
  IClock** GetClock() override { return &clock_; }

  // Test view.
  void ClearTransport() { transport_ = nullptr; }

 private:
  CSimpleBufferPoolMostSharing pool_{0};
  ITaskWorker* taskWorker_ = nullptr;
  IClock* clock_ = nullptr;
  IRtpTransport* transport_ = nullptr;
  void* sender_ = nullptr;
  plat::sync::critical_section senderLock_{0};
  std::map<uint32_t, IDSRecvObj*> receivers_;
  plat::sync::critical_section receiversLock_{0};
};

}  // namespace

HRESULT CreateDSSession(IClock* clock, IRtpTransport* transport, ITqnUnknown** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  auto* session = new (std::nothrow) CDSSession;
  if (session == nullptr) return PELAM_E_OUTOFMEMORY;
  session->AddRef();
  if (clock == nullptr) {
    session->Release();
    return PELAM_E_FAIL;
  }
  session->Store(clock, transport);
  const HRESULT hr = session->QueryInterface(IDSSession::kIID, reinterpret_cast<void**>(out));
  session->Release();
  return hr;
}

HRESULT CreateDefaultDSSession(IRtpTransport* transport, ITqnUnknown** out) {
  return CreateDSSession(CModuleManager::Instance().Clock(), transport, out);
}

}  // namespace Pelam
