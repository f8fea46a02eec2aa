#include "media/nodes/video_session.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"
#include "media/engine/rtp_time.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

std::atomic<const VideoChannelMakers*> g_makers{nullptr};

const VideoChannelMakers* ChannelMakers() {
  const VideoChannelMakers* installed = g_makers.load();
  return installed != nullptr ? installed : &DefaultVideoChannelMakers();
}

// The shared time schedule and (unless the caller gives one) the shared frame allocator, given
// back when the creation is done.
class SharedServices {
 public:
  explicit SharedServices(IVideoFrameAllocator* given) : mm_(CModuleManager::Instance()) {
    schedule_ = mm_.AcquireTimeSchedule();
    if (given == nullptr) shared_ = mm_.AcquireFrameAllocator();
    allocator_ = given != nullptr ? given : shared_;
  }
  ~SharedServices() {
    if (shared_ != nullptr) mm_.ReleaseFrameAllocator(shared_);
    if (schedule_ != nullptr) mm_.ReleaseTimeSchedule(schedule_);
  }
  bool Ok() const { return schedule_ != nullptr && allocator_ != nullptr; }
  ITimeSchedule* Schedule() const { return schedule_; }
  IVideoFrameAllocator* Allocator() const { return allocator_; }

 private:
  CModuleManager& mm_;
  ITimeSchedule* schedule_ = nullptr;
  IVideoFrameAllocator* shared_ = nullptr;
  IVideoFrameAllocator* allocator_ = nullptr;
};

HRESULT Normalised(HRESULT hr) { return hr >= 0 ? PELAM_OK : hr; }

// ---- the second-generation session ----

class CVideoSession2 final : public CTqnUnknown,
                             public IVideoSession2,
                             public IRtcpProcessCallback,
                             public IVideoSession2Obj {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CVideoSession2() = default;
  ~CVideoSession2() override {
    // A registration in progress finishes first.
    { Lock a(lockA_); }
    { Lock b(lockB_); }
    if (clock_ != nullptr) clock_->Release();
    transport_ = nullptr;
  }

  bool Init(IClock* clock, IRtpTransport* transport) {
    if (clock == nullptr) return false;
    clock->AddRef();
    clock_ = clock;
    transport_ = transport;
    return true;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoSession2::kIID) return GetInterface(static_cast<IVideoSession2*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uintptr_t p5,
                            IVideoFrameAllocator* allocator, IVideoRecvChannel2** out) override {
    Lock b(lockB_);
    if (records_.count(ssrc) != 0) return PELAM_E_FAIL;
    SharedServices services(allocator);
    if (!services.Ok()) return PELAM_E_FAIL;
    const VideoChannelMakers* makers = ChannelMakers();
    if (makers == nullptr || makers->recv2 == nullptr) return PELAM_E_NOTIMPL;
    const uintptr_t params[5] = {p1, p2, p3, p4, p5};
    const HRESULT hr = makers->recv2(ssrc, params, services.Schedule(), services.Allocator(), this, out);
    if (hr < 0) return hr;
    // The start goes to the side the channel registered (lockB_ is recursive: the channel's
    // registration during the maker took it on this thread).
    auto it = records_.find(ssrc);
    if (out != nullptr && *out != nullptr && it != records_.end() && it->second.channel != nullptr) {
      it->second.channel->Start(NtpTimeNow());
    }
    return PELAM_OK;
  }

  HRESULT CreateSendChannel(uint32_t p1, uint32_t p2, uint32_t p3, uintptr_t p4, IVideoSendChannel2** out) override {
    Lock a(lockA_);
    if (send_ != nullptr) return PELAM_E_FAIL;
    const VideoChannelMakers* makers = ChannelMakers();
    if (makers == nullptr || makers->send2 == nullptr) return PELAM_E_NOTIMPL;
    const uintptr_t params[4] = {p1, p2, p3, p4};
    const HRESULT hr = makers->send2(params, this, out);
    if (hr < 0) return hr;
    // The channel registered its session-facing part; that is what hears the start.
    if (out != nullptr && *out != nullptr && send_ != nullptr) send_->Start(NtpTimeNow());
    return PELAM_OK;
  }

  HRESULT ReceiveRtcp(const uint8_t* data, uint32_t length) override {
    RtcpProcessCompound(data, length, this);
    return PELAM_OK;
  }

  // IVideoSession2Obj
  void SetSendChannel(IVideoSendChannel2Obj* channel) override {
    Lock a(lockA_);
    send_ = channel;
  }
  void AddRecvChannel(uint32_t ssrc, IVideoRecvChannel2Obj* channel) override {
    Lock b(lockB_);
    records_[ssrc] = Record{channel, 0, 0, false};
  }
  void ClearSendChannel() override {
    Lock a(lockA_);
    send_ = nullptr;
  }
  void RemoveRecvChannel(uint32_t ssrc) override {
    Lock b(lockB_);
    records_.erase(ssrc);
  }
  HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) override {
    return transport_ != nullptr ? transport_->SendRtp(stream, data, length) : PELAM_OK;
  }
  IClock** GetClock() override { return &clock_; }

  void SendPeriodicRtcp() override {
    // Lock order: C, then A or B; C is never taken inside A or B.
    Lock c(lockC_);
    const uint32_t now = clock_->GetTime();
    if (!reportDue_ && now - lastReport_ <= 10000) return;
    uint32_t ssrc = 0;
    RtcpSenderInfo info{};
    bool hasInfo = false;
    {
      Lock a(lockA_);
      if (send_ == nullptr) return;
      ssrc = send_->GetSsrc();
      hasInfo = send_->GetSenderInfo(&info);
    }
    RtcpReportBlock blocks[kRtcpMaxReportBlocks];
    uint32_t count = 0;
    {
      Lock b(lockB_);
      for (auto& [key, record] : records_) {
        if (count == kRtcpMaxReportBlocks) break;
        RtcpReportBlock block{};
        if (record.channel == nullptr || !record.channel->GetReceiverReport(&block)) continue;
        if (record.hasSenderReport) {
          block.lsr = static_cast<uint32_t>(record.ntp >> 16);
          // 1/65536 s from the arrival of that report to now.
          block.dlsr = static_cast<uint32_t>(static_cast<uint64_t>(now - record.arrivedMs) * 65536u / 1000u);
        } else {
          block.lsr = 0;
          block.dlsr = 0;
        }
        blocks[count++] = block;
      }
    }
    if (!hasInfo && count == 0) return;
    uint8_t packet[28 + 24 * kRtcpMaxReportBlocks];
    uint32_t size = 0;
    const bool written = hasInfo ? RtcpWriteSR(ssrc, &size, packet, sizeof packet, &info, blocks, count)
                                 : RtcpWriteRR(packet, ssrc, sizeof packet, blocks, count, &size);
    if (!written || size > sizeof packet) return;
    if (transport_ != nullptr) transport_->SendRtcp(ssrc, packet, size, 1, 0);
    lastReport_ = now;
    reportDue_ = false;
  }

  // IRtcpProcessCallback
  void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo* info, const RtcpReportBlock*, uint32_t) override {
    if (info == nullptr) return;
    Lock b(lockB_);
    auto it = records_.find(ssrc);
    if (it == records_.end()) return;
    it->second.hasSenderReport = true;
    it->second.ntp = info->ntp;
    it->second.arrivedMs = clock_->GetTime();
    if (it->second.channel != nullptr) it->second.channel->OnSenderReport(info->ntp, info->rtp);
  }
  void OnReceiverReport(uint32_t, const RtcpReportBlock*, uint32_t) override {}
  void OnUnused() override {}
  void OnBye(const uint32_t*, uint32_t, const char*) override {}
  void OnApp(uint32_t, uint8_t, const uint8_t*, const uint8_t*, uint32_t) override {}
  void OnFir(uint32_t) override {
    Lock a(lockA_);
    if (send_ != nullptr) send_->RequestKeyFrame();
  }
  void OnNack(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}
  void OnPli(uint32_t, uint32_t mediaSsrc) override { KeyFrameFor(mediaSsrc); }
  void OnPsfbList(uint32_t, uint32_t mediaSsrc, const uint32_t*, uint32_t) override { KeyFrameFor(mediaSsrc); }

 private:
  struct Record {
    IVideoRecvChannel2Obj* channel;
    uint32_t arrivedMs;  // clock time of the last sender report
    uint64_t ntp;        // its NTP time
    bool hasSenderReport;
  };

  void KeyFrameFor(uint32_t mediaSsrc) {
    Lock a(lockA_);
    if (send_ != nullptr && send_->GetSsrc() == mediaSsrc) send_->RequestKeyFrame();
  }

  IClock* clock_ = nullptr;
  IRtpTransport* transport_ = nullptr;
  IVideoSendChannel2Obj* send_ = nullptr;  // under lockA_
  plat::sync::critical_section lockA_{0};
  std::map<uint32_t, Record> records_;  // under lockB_
  plat::sync::critical_section lockB_{0};
  plat::sync::critical_section lockC_{0};
  uint32_t lastReport_ = 0;  // under lockC_
  bool reportDue_ = true;    // under lockC_
};

}  // namespace

void SetVideoChannelMakers(const VideoChannelMakers* makers) { g_makers.store(makers); }

// ---- the first-generation session ----

CVideoSession::~CVideoSession() {
  { Lock a(lockA_); }
  { Lock b(lockB_); }
  if (clock_ != nullptr) clock_->Release();
  transport_ = nullptr;
  if (taskWorker_ != nullptr) taskWorker_->Release();
}

bool CVideoSession::Init(IClock* clock, IRtpTransport* transport) {
  if (clock == nullptr) return false;
  clock->AddRef();
  clock_ = clock;
  transport_ = transport;
  return true;
}

HRESULT CVideoSession::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoSession::kIID) return GetInterface(static_cast<IVideoSession*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CVideoSession::EnsureTaskWorker() {
  if (taskWorker_ != nullptr) return PELAM_OK;
  return CreateTaskWorker(&taskWorker_);
}

HRESULT CVideoSession::CreateRecvChannel(uint32_t ssrc, uint32_t p1, uint32_t p2, uintptr_t p3,
                                         IVideoFrameAllocator* allocator, IVideoRecvChannel** out) {
  Lock b(lockB_);
  if (recv_.count(ssrc) != 0 || parse_.count(ssrc) != 0) return PELAM_E_FAIL;
  const HRESULT worker = EnsureTaskWorker();
  if (worker < 0) return worker;
  SharedServices services(allocator);
  if (!services.Ok()) return PELAM_E_FAIL;
  const VideoChannelMakers* makers = ChannelMakers();
  if (makers == nullptr || makers->recv == nullptr) return PELAM_E_NOTIMPL;
  const uintptr_t params[3] = {p1, p2, p3};
  return Normalised(makers->recv(ssrc, params, services.Schedule(), services.Allocator(), this, out));
}

HRESULT CVideoSession::CreateSendChannel(uint32_t p1, uint32_t p2, uint32_t p3, uintptr_t p4,
                                         IVideoSendChannel** out) {
  Lock a(lockA_);
  if (send_ != nullptr) return PELAM_E_FAIL;
  const VideoChannelMakers* makers = ChannelMakers();
  if (makers == nullptr || makers->send == nullptr) return PELAM_E_NOTIMPL;
  const uintptr_t params[4] = {p1, p2, p3, p4};
  return Normalised(makers->send(params, this, out));
}

HRESULT CVideoSession::CreateParseChannel(uint32_t ssrc, uint32_t p1, uintptr_t p2, IVideoParseChannel** out) {
  Lock b(lockB_);
  if (recv_.count(ssrc) != 0 || parse_.count(ssrc) != 0) return PELAM_E_FAIL;
  const HRESULT worker = EnsureTaskWorker();
  if (worker < 0) return worker;
  const VideoChannelMakers* makers = ChannelMakers();
  if (makers == nullptr || makers->parse == nullptr) return PELAM_E_NOTIMPL;
  const uintptr_t params[2] = {p1, p2};
  return Normalised(makers->parse(ssrc, params, this, out));
}

HRESULT CVideoSession::ReceiveRtcp(const uint8_t* data, uint32_t length) {
  RtcpProcessCompound(data, length, this);
  return PELAM_OK;
}

void CVideoSession::SetSendChannel(IVideoSendChannel* channel) {
  Lock a(lockA_);
  send_ = channel;
}
void CVideoSession::ClearSendChannel() {
  Lock a(lockA_);
  send_ = nullptr;
}
void CVideoSession::AddRecvChannel(uint32_t ssrc, IVideoRecvChannel* channel) {
  Lock b(lockB_);
  recv_[ssrc] = channel;
}
void CVideoSession::RemoveRecvChannel(uint32_t ssrc) {
  Lock b(lockB_);
  recv_.erase(ssrc);
}
void CVideoSession::AddParseChannel(uint32_t ssrc, IVideoParseChannel* channel) {
  Lock b(lockB_);
  parse_[ssrc] = channel;
}
void CVideoSession::RemoveParseChannel(uint32_t ssrc) {
  Lock b(lockB_);
  parse_.erase(ssrc);
}
HRESULT CVideoSession::SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) {
  return transport_ != nullptr ? transport_->SendRtp(stream, data, length) : PELAM_OK;
}
HRESULT CVideoSession::SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length) {
  return transport_ != nullptr ? transport_->SendRtcp(stream, data, length, 1, 0) : PELAM_OK;
}

void CVideoSession::OnSenderReport(uint32_t ssrc, const RtcpSenderInfo* info, const RtcpReportBlock*, uint32_t) {
  if (info == nullptr) return;
  Lock b(lockB_);
  auto r = recv_.find(ssrc);
  if (r != recv_.end() && r->second != nullptr) r->second->OnSenderReport(info->ntp, info->rtp);
  auto p = parse_.find(ssrc);
  if (p != parse_.end() && p->second != nullptr) p->second->OnSenderReport(info->ntp, info->rtp);
}

HRESULT CreateVideoSession(IClock* clock, IRtpTransport* transport, IVideoSession** out) {
  return CreateInstance<CVideoSession>(IVideoSession::kIID, reinterpret_cast<void**>(out),
                                       [&](CVideoSession* s) { return s->Init(clock, transport); });
}

HRESULT CreateVideoSession2(IClock* clock, IRtpTransport* transport, IVideoSession2** out) {
  return CreateInstance<CVideoSession2>(IVideoSession2::kIID, reinterpret_cast<void**>(out),
                                        [&](CVideoSession2* s) { return s->Init(clock, transport); });
}

}  // namespace Pelam
