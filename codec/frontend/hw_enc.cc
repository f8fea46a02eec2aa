/*
 * Resolves which hardware-encoder pool and which core constructor the process uses. Each choice
 * sits in an atomic pointer that starts null, and null selects the built-in one. The pointers are
 * loaded on each call, so an install affects later calls only and leaves existing cores alone.
 */
#include "codec/frontend/hw_enc.h"

#include "codec/hw/hw_enc_manager.h"

#include <atomic>
#include <new>

#define HVQ_SITE_BASE 0x5800

namespace ns_avc {
namespace {

std::atomic<hvqCHwEncManager*> g_manager{nullptr};
std::atomic<HwEncoderCoreFactory> g_hw_enc_core_factory{nullptr};

}  // namespace

hvqCHwEncManager& HwEncManager() {
  hvqCHwEncManager* m = g_manager.load();
  return m != nullptr ? *m : hvqCHwEncPool::Instance();
}

void InstallHwEncManager(hvqCHwEncManager* manager) { g_manager.store(manager); }

void InstallHwEncoderCoreFactory(HwEncoderCoreFactory factory) { g_hw_enc_core_factory.store(factory); }

hvqCWinHwEncoderCore* CreateHwEncoderCore(int usage, void* params, hvq::Result* result) {
  if (result != nullptr) *result = 0;
  HwEncoderCoreFactory f = g_hw_enc_core_factory.load();
  // The factory's pointer goes back unchecked; `*result` stays 0 unless the factory stores a code
  // there.
  if (f != nullptr) return f(usage, params, result);
  // The public encoder's own core: made and initialised here, deleted again when Init fails.
  auto* core = new (std::nothrow) hvqCWinHwEncoderCore();
  if (core == nullptr) {
    if (result != nullptr) *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  const hvq::Result r = core->Init(usage, params);
  if (hvq::Failed(r)) {
    delete core;
    if (result != nullptr) *result = r;
    return nullptr;
  }
  return core;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
