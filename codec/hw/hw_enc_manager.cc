/*
 * Lends two hardware encoder cores to encoder configurations and ties the life of the cores to
 * that of the Media Foundation platform. Start brings up the platform and both cores, StartProbes
 * asks the cores to probe, and Acquire binds a usable one to a configuration until Release or
 * UnregisterConfig. When the last registered configuration leaves, the pool is torn down and a
 * later Start can build it again. Two locks are involved: lifecycle_ is taken first and covers the
 * whole of start-up or teardown, while lock_ guards the fields and is not held while cores are
 * made or deleted.
 */
#include "codec/hw/hw_enc_manager.h"

#include <new>

#include "codec/hw/mft_context.h"
#include "codec/hw/win_hw_enc_core.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"

#define HVQ_SITE_BASE 0xC800

namespace ns_avc {

namespace {

constexpr uint32_t kEntryWithoutCore = 0x100;  // 0xff00

}  // namespace

// ---- factories ------------------------------------------------------------------------------

hvqCWinHwEncoderCore* CreatePoolHwEncoderCore(hvq::Result* result) {
  if (result != nullptr) *result = 0;
  auto* core = new (std::nothrow) hvqCWinHwEncoderCore();
  if (core == nullptr) {
    if (result != nullptr) *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  const hvq::Result r = core->StartWorker();
  if (hvq::Failed(r)) {
    delete core;
    if (result != nullptr) *result = r;
    return nullptr;
  }
  return core;
}

// ---- the pool ---------------------------------------------------------------------------------

hvqCHwEncPool::hvqCHwEncPool() { ns_util::InitLock(&lock_); }

// ReleaseAll takes lock_, so the lock may only be deleted after it.
hvqCHwEncPool::~hvqCHwEncPool() {
  ReleaseAll();
  ns_util::DeleteLock(&lock_);
}

hvqCHwEncPool& hvqCHwEncPool::Instance() {
  static hvqCHwEncPool* const pool = new hvqCHwEncPool();
  return *pool;
}

// Returns 0 on an older system without starting anything, so success does not prove that the pool
// runs; IsStarted tells.
hvq::Result hvqCHwEncPool::Start() {
  std::lock_guard<std::mutex> life(lifecycle_);
  // Hardware encoders are driven only from Windows 8.1 (6.3) on.
  if (!plat::os::is_version_at_least(6, 3)) return 0;
  PoolCoreFactory factory = nullptr;
  {
    // lock_ is held just long enough to read the two fields. Loading the library and making cores
    // happen outside it, and lifecycle_ keeps a second Start from doing the same work meanwhile.
    Guard g(&lock_);
    if (started_) return 0;
    factory = pool_factory_;
  }
  hvq::Result r = LoadMediaFoundation();
  if (hvq::Succeeded(r)) {
    const hvqMfLoader& mf = MediaFoundation();
    if (plat::mf::failed(mf.startup(plat::mf::mf_version, plat::mf::mfstartup_full))) {
      r = HVQ_FAIL(hvq::kStartup);
    } else {
      platform_started_ = 1;
    }
  }
  // Both places begin as null so that FinishRelease can take a half-filled array: if the second
  // core fails, made[0] is deleted and deleting the null made[1] does nothing.
  hvqCWinHwEncoderCore* made[2] = {nullptr, nullptr};
  if (hvq::Succeeded(r)) {
    for (hvqCWinHwEncoderCore*& c : made) {
      hvq::Result cr = 0;
      c = factory != nullptr ? factory(&cr) : CreatePoolHwEncoderCore(&cr);
      if (c == nullptr) {
        // A factory may return null without setting an error; the allocation error stands in,
        // because r must be a failure for the cleanup below to run.
        r = hvq::Failed(cr) ? cr : HVQ_FAIL(hvq::kObjectAlloc);
        break;
      }
    }
  }
  if (hvq::Failed(r)) {
    // Everything made so far goes again; the pool stays unstarted.
    FinishRelease(made, platform_started_ != 0);
    platform_started_ = 0;
    // Whatever step failed, the caller sees the start-up error; the finer code in r ends here.
    return HVQ_FAIL(hvq::kStartup);
  }
  Guard g(&lock_);
  // The cores and the cleared counters appear in one locked step, so no reader of started_ sees a
  // half-built pool. The counters are reset here because DetachAllLocked leaves them as they were.
  for (int i = 0; i < 2; ++i) pool_[i] = hvqHwEncPoolEntry{made[i], nullptr, 0};
  working_cores_ = 0;
  vendor_mask_ = 0;
  hardware_available_ = 1;
  probes_started_ = 0;
  probe_done_ = 0;
  started_ = 1;
  return 0;
}

hvq::Result hvqCHwEncPool::StartProbes() {
  Guard g(&lock_);
  if (!started_) return HVQ_FAIL(hvq::kNotInitialised);
  // Both entries are checked before the first request, so this error means that no probe was asked
  // for.
  for (const hvqHwEncPoolEntry& e : pool_)
    if (e.core == nullptr) return HVQ_FAIL(kEntryWithoutCore);
  for (hvqHwEncPoolEntry& e : pool_) {
    // A repeated call skips cores that are already probed or unusable. A failed request is ignored
    // so that the other core still gets its turn.
    if (static_cast<int>(e.core->usable) != 0 && static_cast<int>(e.core->probed) == 0)
      (void)e.core->RequestProbe();
  }
  probes_started_ = 1;
  return 0;
}

// The caller holds lock_ and uses the pointer only while holding it. A null config must not match,
// since free entries have a null owner.
hvqHwEncPoolEntry* hvqCHwEncPool::EntryOf(hvqCEncodeConfig* config) {
  for (hvqHwEncPoolEntry& e : pool_)
    if (e.owner == config && config != nullptr) return &e;
  return nullptr;
}

// Result 0 with a null core means that no core was to be had; the caller has to look at the core
// as well as the result.
hvq::Result hvqCHwEncPool::Acquire(hvqCEncodeConfig* config, hvqCWinHwEncoderCore** core, int* usable) {
  if (core != nullptr) *core = nullptr;
  if (usable != nullptr) *usable = 0;
  Guard g(&lock_);
  if (!started_) return HVQ_FAIL(hvq::kNotInitialised);
  for (const hvqHwEncPoolEntry& e : pool_)
    if (e.core == nullptr) return HVQ_FAIL(kEntryWithoutCore);
  // A configuration that already holds an entry gets the same core again, even if it was marked
  // unusable since; the usable output then reports 0.
  hvqHwEncPoolEntry* chosen = EntryOf(config);
  if (chosen == nullptr) {
    for (hvqHwEncPoolEntry& e : pool_) {
      if (!e.in_use && static_cast<int>(e.core->usable) != 0) {
        chosen = &e;
        break;
      }
    }
    if (chosen == nullptr) return 0;
    chosen->owner = config;
  }
  chosen->in_use = 1;
  if (core != nullptr) *core = chosen->core;
  if (usable != nullptr) *usable = static_cast<int>(chosen->core->usable);
  return 0;
}

hvq::Result hvqCHwEncPool::Release(hvqCEncodeConfig* config) {
  Guard g(&lock_);
  if (hvqHwEncPoolEntry* e = EntryOf(config)) {
    e->owner = nullptr;
    e->in_use = 0;
  }
  return 0;
}

// The entry stays with its owner, but Acquire passes over the core for other configurations while
// the flag is 0.
hvq::Result hvqCHwEncPool::MarkUnusable(hvqCEncodeConfig* config) {
  Guard g(&lock_);
  if (hvqHwEncPoolEntry* e = EntryOf(config); e != nullptr && e->core != nullptr) e->core->usable = 0;
  return 0;
}

hvq::Result hvqCHwEncPool::RegisterConfig(hvqCEncodeConfig* config, int usage) {
  Guard g(&lock_);
  if (!started_) return HVQ_FAIL(hvq::kNotInitialised);
  registry_[config] = usage;
  // Usages 0 and 2 own bits 1 and 2, so one configuration of each gives 3. Other usages are
  // registered without a bit, yet still keep the pool alive.
  if (usage == 0) usage_flags_ |= 1;
  if (usage == 2) usage_flags_ |= 2;
  return 0;
}

hvq::Result hvqCHwEncPool::UnregisterConfig(hvqCEncodeConfig* config) {
  std::lock_guard<std::mutex> life(lifecycle_);
  hvqCWinHwEncoderCore* cores[2] = {nullptr, nullptr};
  {
    Guard g(&lock_);
    if (!started_) return HVQ_FAIL(hvq::kNotInitialised);
    if (hvqHwEncPoolEntry* e = EntryOf(config)) {
      e->owner = nullptr;
      e->in_use = 0;
    }
    if (auto it = registry_.find(config); it != registry_.end()) {
      // The usage's bit goes even when another configuration of that usage remains.
      if (it->second == 0) usage_flags_ &= ~1;
      if (it->second == 2) usage_flags_ &= ~2;
      registry_.erase(it);
    }
    // The teardown belongs to the last configuration: with two registered, the first call returns
    // here and the second goes on to take the cores out.
    if (!registry_.empty()) return 0;
    DetachAllLocked(cores);
  }
  // lifecycle_ is still held here, so a Start on another thread cannot load the platform while
  // this one shuts it down.
  FinishRelease(cores, platform_started_ != 0);
  platform_started_ = 0;
  return 0;
}

// Unlike UnregisterConfig this does not wait for registry_ to become empty. On a pool that never
// started the cores are null and no platform shutdown is made.
void hvqCHwEncPool::ReleaseAll() {
  std::lock_guard<std::mutex> life(lifecycle_);
  hvqCWinHwEncoderCore* cores[2] = {nullptr, nullptr};
  {
    Guard g(&lock_);
    DetachAllLocked(cores);
  }
  FinishRelease(cores, platform_started_ != 0);
  platform_started_ = 0;
}

void hvqCHwEncPool::DetachAllLocked(hvqCWinHwEncoderCore** cores) {
  for (int i = 0; i < 2; ++i) {
    cores[i] = pool_[i].core;
    pool_[i] = hvqHwEncPoolEntry{};
  }
  // Cleared under the same lock as the entries, so Acquire and StartProbes then answer that the
  // pool is not initialised.
  started_ = 0;
  probes_started_ = 0;
}

void hvqCHwEncPool::FinishRelease(hvqCWinHwEncoderCore** cores, bool platform_started) {
  // Deleting a core stops its worker, which releases the encoder context it made.
  for (int i = 0; i < 2; ++i) {
    delete cores[i];
    cores[i] = nullptr;
  }
  const hvqMfLoader& mf = MediaFoundation();
  // The shutdown comes after the cores are gone and before the unload, because the function
  // pointer leads into the library. It is skipped when start-up itself failed.
  if (platform_started && mf.loaded.load() != 0 && mf.shutdown != nullptr) (void)mf.shutdown();
  UnloadMediaFoundation();
}

int hvqCHwEncPool::IsStarted() {
  Guard g(&lock_);
  return started_;
}
int hvqCHwEncPool::ProbesStarted() {
  Guard g(&lock_);
  return probes_started_;
}
int hvqCHwEncPool::GetUsageFlags() {
  Guard g(&lock_);
  return usage_flags_;
}
int hvqCHwEncPool::IsHardwareAvailable() {
  Guard g(&lock_);
  return hardware_available_;
}
int hvqCHwEncPool::IsProbeDone() {
  Guard g(&lock_);
  return probe_done_;
}
int hvqCHwEncPool::WorkingCoreCount() {
  Guard g(&lock_);
  return working_cores_;
}

void hvqCHwEncPool::SetHardwareAvailable(int value) {
  Guard g(&lock_);
  hardware_available_ = value;
}
void hvqCHwEncPool::SetProbeDone(int value) {
  Guard g(&lock_);
  probe_done_ = value;
}
void hvqCHwEncPool::SetWorkingCoreCount(int count) {
  Guard g(&lock_);
  working_cores_ = count;
}
int hvqCHwEncPool::GetVendorMask() {
  Guard g(&lock_);
  return vendor_mask_;
}
void hvqCHwEncPool::SetVendorMask(int mask) {
  Guard g(&lock_);
  vendor_mask_ = mask;
}

// Sleeps with lock_ held on purpose: for these 100 ms other threads wait in any pool method that
// takes the lock.
void hvqCHwEncPool::PauseLocked() {
  Guard g(&lock_);
  plat::clock::sleep_ms(100);
}

// PauseLocked takes lock_ again on the same thread, so this relies on the lock being recursive.
// The pause and the choice form one step that no other thread can enter.
void hvqCHwEncPool::ChooseLocked(const std::function<void()>& choose) {
  Guard g(&lock_);
  PauseLocked();
  choose();
}

// Test and set under one lock, so one caller wins each bit: with mask 1, claiming 2 returns 1 and
// leaves 3, and claiming 2 again returns 0.
int hvqCHwEncPool::ClaimVendor(int bit) {
  Guard g(&lock_);
  if ((vendor_mask_ & bit) != 0) return 0;
  vendor_mask_ |= bit;
  return 1;
}

void hvqCHwEncPool::CoreProbed() {
  Guard g(&lock_);
  ++working_cores_;
  probe_done_ = 1;
}

void hvqCHwEncPool::CoreUnusable() {
  Guard g(&lock_);
  if (working_cores_ == 0) hardware_available_ = 0;
}

// Takes a core out of the count, never below 0: from 2 the first failure leaves 1 and the hardware
// available, the second leaves 0 and clears the flag.
void hvqCHwEncPool::CoreFailed() {
  Guard g(&lock_);
  working_cores_ = working_cores_ > 0 ? working_cores_ - 1 : 0;
  if (working_cores_ == 0) hardware_available_ = 0;
}

// Start reads the factory once, so a change reaches only the cores of a later start.
void hvqCHwEncPool::SetPoolCoreFactoryForTesting(PoolCoreFactory factory) {
  Guard g(&lock_);
  pool_factory_ = factory;
}

hvqHwEncPoolEntry hvqCHwEncPool::EntryForTesting(int index) {
  Guard g(&lock_);
  return index >= 0 && index < 2 ? pool_[index] : hvqHwEncPoolEntry{};
}

int hvqCHwEncPool::RegisteredForTesting() {
  Guard g(&lock_);
  return static_cast<int>(registry_.size());
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
