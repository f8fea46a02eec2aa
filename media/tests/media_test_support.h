// Shared media test support (beside test_nodes.h's consumers and sources): a consumer that
// records what it receives with the engine clock's time, and a time schedule that tells the test
// when a timer is armed.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "media/base/ports.h"
#include "media/engine/engine_services.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"

namespace Pelam::testing {

constexpr uint32_t kGenerousMs = 10000;

struct Delivery {
  uint32_t tag;
  uint32_t time_ms;      // the time given with the frame
  uint32_t clock_ms;     // the engine clock when it arrived
  uint32_t flags;
  float frame_rate;      // the frame-rate word given with the frame (30.0 without one)
};

class RecordingConsumer final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit RecordingConsumer(IClock* clock) : clock_(clock) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t time_ms, const VideoFrameExtraInfo* extra) override {
    if (on_receive) on_receive(frame);
    {
      std::lock_guard<std::mutex> g(mu_);
      deliveries_.push_back({frame->GetTag(), time_ms, clock_->GetTime(), extra ? extra->flags : 0,
                             extra ? extra->frameRate : kDefaultFrameRate});
    }
    arrived_.set();
    return PELAM_OK;
  }
  // Waits until at least n frames have arrived.
  bool WaitFor(size_t n) {
    for (;;) {
      if (Count() >= n) return true;
      if (arrived_.wait(kGenerousMs) != plat::sync::wait_object_0) return Count() >= n;
    }
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu_);
    return deliveries_.size();
  }
  std::vector<Delivery> Deliveries() {
    std::lock_guard<std::mutex> g(mu_);
    return deliveries_;
  }
  std::function<void(IVideoFrame*)> on_receive;  // set before frames flow

 private:
  IClock* clock_;
  std::mutex mu_;
  std::vector<Delivery> deliveries_;
  plat::sync::event arrived_{false, false};
};

// Forwards to the real time schedule and tells the test each time a timer is armed, so a test
// moves the fake clock only once the node's wait is in place (otherwise the node could measure
// "now" before an advance and arm its timer after it).
class ArmedSchedule final : public CTqnUnknown, public ITimeSchedule {
 public:
  explicit ArmedSchedule(ITimeSchedule* inner) : inner_(inner) { inner_->AddRef(); }
  ~ArmedSchedule() override { inner_->Release(); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == ITimeSchedule::kIID) return GetInterface(static_cast<ITimeSchedule*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Schedule(uint32_t due, uint8_t periodic, ITimeScheduleSink* sink,
                   TimerHandle* handle) override {
    HRESULT hr = inner_->Schedule(due, periodic, sink, handle);
    armed.set();
    return hr;
  }
  HRESULT Cancel(TimerHandle handle) override { return inner_->Cancel(handle); }

  plat::sync::event armed{false, false};

 private:
  ITimeSchedule* inner_;
};

// A schedule that refuses every timer: a node's thread ends at its first wait.
class RefusingSchedule final : public CTqnUnknown, public ITimeSchedule {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == ITimeSchedule::kIID) return GetInterface(static_cast<ITimeSchedule*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Schedule(uint32_t, uint8_t, ITimeScheduleSink*, TimerHandle*) override { return PELAM_E_FAIL; }
  HRESULT Cancel(TimerHandle) override { return PELAM_OK; }
};

}  // namespace Pelam::testing
