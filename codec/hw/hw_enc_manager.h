// The process-wide hardware H.264 encoder pool: it loads the media platform module once, keeps
// exactly two Media Foundation encode cores, lets each probe its GPU encoder on its own worker
// thread, counts the working ones, and lends a probed core to an encoder configuration, which
// then takes over the core's encoder context. Without the media platform module (every machine
// this builds on; tests register a simulated one) or on an operating system older than 6.3 the
// pool never starts and every layer stays in software.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "codec/api/result.h"
#include "codec/frontend/hw_enc.h"
#include "codec/util/os_sync.h"

namespace ns_avc {

class hvqCWinHwEncoderCore;

// One of the pool's two places.
struct hvqHwEncPoolEntry {
  hvqCWinHwEncoderCore* core = nullptr;  // owned
  hvqCEncodeConfig* owner = nullptr;     // the configuration holding it; null when free
  int32_t in_use = 0;
};

class hvqCHwEncPool final : public hvqCHwEncManager {
 public:
  hvqCHwEncPool();
  ~hvqCHwEncPool() override;
  hvqCHwEncPool(const hvqCHwEncPool&) = delete;
  hvqCHwEncPool& operator=(const hvqCHwEncPool&) = delete;

  // The process's pool (never destroyed: encoders owned by static objects may unregister
  // during exit).
  static hvqCHwEncPool& Instance();

  hvq::Result Start() override;
  hvq::Result StartProbes() override;
  hvq::Result Acquire(hvqCEncodeConfig* config, hvqCWinHwEncoderCore** core, int* usable) override;
  hvq::Result Release(hvqCEncodeConfig* config) override;
  hvq::Result MarkUnusable(hvqCEncodeConfig* config) override;
  hvq::Result RegisterConfig(hvqCEncodeConfig* config, int usage) override;
  hvq::Result UnregisterConfig(hvqCEncodeConfig* config) override;
  // Deletes both cores, shuts the media platform down and unloads it; not started afterwards.
  void ReleaseAll();

  int IsStarted() override;
  int ProbesStarted() override;
  int GetUsageFlags() override;
  int IsHardwareAvailable() override;
  int IsProbeDone() override;
  int WorkingCoreCount() override;

  void SetHardwareAvailable(int value) override;
  void SetProbeDone(int value) override;
  void SetWorkingCoreCount(int count) override;
  int GetVendorMask() override;
  void SetVendorMask(int mask) override;
  void PauseLocked() override;
  void ChooseLocked(const std::function<void()>& choose) override;
  int ClaimVendor(int bit) override;
  void CoreProbed() override;
  void CoreUnusable() override;
  void CoreFailed() override;

  // Test hooks: the pool's cores come from this factory (null: the Media Foundation cores),
  // and the entries can be read.
  using PoolCoreFactory = hvqCWinHwEncoderCore* (*)(hvq::Result* result);
  void SetPoolCoreFactoryForTesting(PoolCoreFactory factory);
  hvqHwEncPoolEntry EntryForTesting(int index);
  int RegisteredForTesting();

 private:
  struct Guard {
    explicit Guard(ns_util::hvqLock* l) : lock(l) { ns_util::Lock(lock); }
    ~Guard() { ns_util::Unlock(lock); }
    ns_util::hvqLock* lock;
  };
  // Takes both cores out of the entries and clears the started state (lock held); the cores are
  // deleted and the platform shut down by FinishRelease after the lock is left, because a core's
  // worker may be waiting for the lock while its deletion joins it.
  void DetachAllLocked(hvqCWinHwEncoderCore** cores);
  void FinishRelease(hvqCWinHwEncoderCore** cores, bool platform_started);
  hvqHwEncPoolEntry* EntryOf(hvqCEncodeConfig* config);

  // Fields, in order.
  int32_t started_ = 0;
  hvqHwEncPoolEntry pool_[2];
  ns_util::hvqLock lock_;
  std::map<hvqCEncodeConfig*, int> registry_;
  int32_t usage_flags_ = 0;
  int32_t working_cores_ = 0;
  int32_t vendor_mask_ = 0;
  int32_t hardware_available_ = 1;
  int32_t probes_started_ = 0;
  int32_t probe_done_ = 0;

  // Serialises start-up against the release that runs outside the lock.
  std::mutex lifecycle_;
  int32_t platform_started_ = 0;
  PoolCoreFactory pool_factory_ = nullptr;
};

// The pool's factory: construction, then StartWorker; a failing core is deleted and null
// returned with its result.
hvqCWinHwEncoderCore* CreatePoolHwEncoderCore(hvq::Result* result);

}  // namespace ns_avc
