// Test doubles for the mirrored-device video source: a consumer that records what it receives,
// and the binding of the fake clock to the engine's time schedules.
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
      deliveries_.push_back({frame->GetTag(), time_ms, clock_->GetTime(), extra ? extra->flags : 0});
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

}  // namespace Pelam::testing
