#include "codec/avc/hw_dec_manager.h"

#include <atomic>

#define HVQ_SITE_BASE 0x1000

namespace ns_avc {
namespace {

class UnavailableHwDecManager final : public hvqCHwDecManager {
 public:
  hvq::Result Start() override {
    state_.store(kProbeUnavailable, std::memory_order_relaxed);
    return 0;
  }
  hvq::Result Register(void*) override { return HVQ_FAIL(hvq::kNotInitialised); }
  hvq::Result Unregister(void*) override { return HVQ_FAIL(hvq::kNotInitialised); }
  bool IsAvailable() override { return false; }
  int ProbeState() override { return state_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> state_{kProbeNone};
};

UnavailableHwDecManager g_unavailable;
std::atomic<hvqCHwDecManager*> g_installed{nullptr};

}  // namespace

hvqCHwDecManager& HwDecManager() {
  hvqCHwDecManager* m = g_installed.load(std::memory_order_acquire);
  return m ? *m : g_unavailable;
}

void InstallHwDecManager(hvqCHwDecManager* manager) {
  g_installed.store(manager, std::memory_order_release);
}

}  // namespace ns_avc
