// What the share sessions (desktop share and application share) lend their channels, written
// once for both: the buffer pool, the task worker made on first need, the clock and the
// transport, the registration of one sender and of one receiver per SSRC, and the routing of
// RTCP sender reports to the receiver of their SSRC. Included only by the sessions' sources.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <new>

#include "media/base/buffer_pool.h"
#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/send/rtp_rtcp.h"
#include "platform/sync/sync.h"

namespace Pelam {

// SessionObj: the channels' face (IDSSessionObj or IASSessionObj); RecvObj: what a receiver
// registers (its first operation takes the sender reports of its SSRC).
template <class SessionObj, class RecvObj>
class CShareSessionCore : public IRtcpProcessCallback, public SessionObj {
 protected:
  using Lock = std::lock_guard<plat::sync::critical_section>;

  CShareSessionCore() = default;
  ~CShareSessionCore() {
    // A call in progress on another thread finishes first; the locks, the map and the pool then
    // go in the reverse order of their declaration.
    { Lock s(senderLock_); }
    { Lock r(receiversLock_); }
    if (taskWorker_ != nullptr) taskWorker_->Release();
    taskWorker_ = nullptr;
    if (clock_ != nullptr) clock_->Release();
    clock_ = nullptr;
    transport_ = nullptr;
  }

  // The clock (one reference taken; not null) and the transport (not held).
  void Store(IClock* clock, IRtpTransport* transport) {
    clock->AddRef();
    clock_ = clock;
    transport_ = transport;
  }

  // Receivers lock held: whether a receiver is registered for the SSRC.
  bool HasReceiver(uint32_t ssrc) const { return receivers_.count(ssrc) != 0; }
  // Receivers lock held: the task worker, made by the first receive or parse channel.
  HRESULT EnsureTaskWorker() {
    if (taskWorker_ != nullptr) return PELAM_OK;
    const HRESULT hr = CreateTaskWorker(&taskWorker_);
    if (hr < 0) return hr;
    return taskWorker_ != nullptr ? PELAM_OK : PELAM_E_FAIL;
  }
  bool HasSender() const { return sender_ != nullptr; }

 public:
  // Creation as both sessions do it: a new Session (derived from this core) keeps the clock (one
  // reference) and the transport and is handed out as the interface of the IID with one
  // reference. PELAM_E_INVALIDARG for a null out-pointer, PELAM_E_FAIL without a clock.
  template <class Session, class Out>
  static HRESULT CreateSession(IClock* clock, IRtpTransport* transport, REFIID iid, Out** out) {
    if (out == nullptr) return PELAM_E_INVALIDARG;
    *out = nullptr;
    auto* session = new (std::nothrow) Session;
    if (session == nullptr) return PELAM_E_OUTOFMEMORY;
    session->AddRef();
    if (clock == nullptr) {
      session->Release();
      return PELAM_E_FAIL;
    }
    session->Store(clock, transport);
    const HRESULT hr = session->QueryInterface(iid, reinterpret_cast<void**>(out));
    session->Release();
    return hr;
  }

  // IRtcpProcessCallback: only sender reports matter, to the receiver of their SSRC. It is
  // called under the receivers lock, so an unregistration returns only after a report in
  // progress for that SSRC has been delivered.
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

  // SessionObj
  void SetSender(void* sender) override {
    Lock s(senderLock_);
    sender_ = sender;
  }
  void RegisterReceiver(uint32_t ssrc, RecvObj* receiver) override {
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

 protected:
  CSimpleBufferPoolMostSharing pool_{0};
  ITaskWorker* taskWorker_ = nullptr;
  IClock* clock_ = nullptr;
  IRtpTransport* transport_ = nullptr;
  void* sender_ = nullptr;  // under senderLock_
  plat::sync::critical_section senderLock_{0};
  std::map<uint32_t, RecvObj*> receivers_;  // under receiversLock_
  plat::sync::critical_section receiversLock_{0};
};

}  // namespace Pelam
