/*
 * Picks the hardware-decoder manager that serves the process: the installed one, or the pool while
 * none is installed. The base class refuses core requests and answers state queries with zeros, so
 * a manager overrides just what it supports. Its two report methods share one lock and keep a flag
 * each, whichever manager object they are called on.
 */
#include "codec/avc/hw_dec_manager.h"

#include <atomic>
#include <mutex>

#include "codec/hw/hw_dec_pool.h"
#include "codec/util/err_help.h"

#define HVQ_SITE_BASE 0x1000

namespace ns_avc {
namespace {

class UnavailableManager final : public hvqIHwDecManager {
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

UnavailableManager g_unavailable;
std::atomic<hvqIHwDecManager*> g_installed{nullptr};

std::mutex g_report_lock;
bool g_probe_reported = false;
bool g_work_reported = false;

}  // namespace

hvq::Result hvqIHwDecManager::AcquireCore(void*, const hvqHwStreamInfo&, int, const int*,
                                          hvqIHwDecodeCore** core) {
  // Cleared before the refusal, so a caller that tests just the pointer sees that it has no core.
  if (core != nullptr) *core = nullptr;
  return HVQ_FAIL(hvq::kNotInitialised);
}

hvq::Result hvqIHwDecManager::ReleaseCore(void*) { return HVQ_FAIL(hvq::kNotInitialised); }

hvq::Result hvqIHwDecManager::MarkActive(void*, int) { return HVQ_FAIL(hvq::kNotInitialised); }

int hvqIHwDecManager::HwState(bool) { return 0; }

void hvqIHwDecManager::WorkState(int* check, int* state) {
  if (check != nullptr) *check = 0;
  if (state != nullptr) *state = 0;
}

void hvqIHwDecManager::ReportProbeState(ns_util::hvqCErrHelp* reporter) {
  std::lock_guard<std::mutex> lock(g_report_lock);
  if (g_probe_reported) return;
  // The flag is set even when reporter is null, so such a call uses up the report. ProbeState runs
  // under this non-recursive lock, so an override must not call either report method.
  g_probe_reported = true;
  if (reporter != nullptr) reporter->Report(false, "[hwD-is]=%d", ProbeState());
}

void hvqIHwDecManager::ReportWorkState(ns_util::hvqCErrHelp* reporter) {
  std::lock_guard<std::mutex> lock(g_report_lock);
  if (g_work_reported) return;
  g_work_reported = true;
  int check = 0, state = 0;
  WorkState(&check, &state);
  if (reporter != nullptr) reporter->Report(false, "[hwD-ws]=%d,%d", check, state);
}

void hvqIHwDecManager::ResetReportsForTest() {
  std::lock_guard<std::mutex> lock(g_report_lock);
  g_probe_reported = false;
  g_work_reported = false;
}

hvqIHwDecManager& HwDecManager() {
  // The acquire load pairs with the release store in InstallHwDecManager, so fields the manager
  // wrote before installation are visible here.
  hvqIHwDecManager* m = g_installed.load(std::memory_order_acquire);
  return m ? *m : HwDecPool();
}

hvqIHwDecManager& UnavailableHwDecManager() { return g_unavailable; }

void InstallHwDecManager(hvqIHwDecManager* manager) {
  g_installed.store(manager, std::memory_order_release);
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
