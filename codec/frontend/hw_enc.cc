#include "codec/frontend/hw_enc.h"

#include <atomic>

#define HVQ_SITE_BASE 0x5800

namespace ns_avc {
namespace {

// The pool of a system without hardware encoding: never started, nothing to hand out.
class NeverStartedManager final : public hvqCHwEncManager {
 public:
  hvq::Result Start() override { return HVQ_FAIL(hvq::kNotInitialised); }
  hvq::Result RegisterConfig(hvqCEncodeConfig*, int) override {
    return HVQ_FAIL(hvq::kNotInitialised);
  }
  hvq::Result UnregisterConfig(hvqCEncodeConfig*) override { return 0; }
  int IsStarted() override { return 0; }
  int ProbesStarted() override { return 0; }
  int GetUsageFlags() override { return 0; }
  int IsHardwareAvailable() override { return 0; }
  int IsProbeDone() override { return 0; }
  int WorkingCoreCount() override { return 0; }
  hvq::Result StartProbes() override { return HVQ_FAIL(hvq::kNotInitialised); }
  hvq::Result Acquire(hvqCEncodeConfig*, hvqCWinHwEncoderCore** core, int* usable) override {
    if (core != nullptr) *core = nullptr;
    if (usable != nullptr) *usable = 0;
    return HVQ_FAIL(hvq::kNotInitialised);
  }
  hvq::Result Release(hvqCEncodeConfig*) override { return 0; }
  hvq::Result MarkUnusable(hvqCEncodeConfig*) override { return 0; }
};

NeverStartedManager g_default_manager;
std::atomic<hvqCHwEncManager*> g_manager{nullptr};
std::atomic<HwEncoderCoreFactory> g_core_factory{nullptr};

}  // namespace

hvqCHwEncManager& HwEncManager() {
  hvqCHwEncManager* m = g_manager.load();
  return m != nullptr ? *m : g_default_manager;
}

void InstallHwEncManager(hvqCHwEncManager* manager) { g_manager.store(manager); }

void InstallHwEncoderCoreFactory(HwEncoderCoreFactory factory) { g_core_factory.store(factory); }

hvqCWinHwEncoderCore* CreateHwEncoderCore(int usage, void* params, hvq::Result* result) {
  if (result != nullptr) *result = 0;
  HwEncoderCoreFactory f = g_core_factory.load();
  return f != nullptr ? f(usage, params, result) : nullptr;
}

}  // namespace ns_avc
