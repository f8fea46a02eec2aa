// What the encoder front end needs of the process-wide hardware-encoder pool; the hardware
// encode core is codec/hw/win_hw_enc_core.h. The default pool starts only where the media
// platform module loads (tests register a simulated one); otherwise every layer stays on the
// software path. Tests may install doubles.
#pragma once

#include <cstdint>
#include <functional>

#include "codec/api/hvq_encoder.h"
#include "codec/api/result.h"
#include "codec/hw/win_hw_enc_core.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {

class hvqCEncodeConfig;
struct hvqEncLayerConfig;

class hvqCHwEncManager {
 public:
  virtual ~hvqCHwEncManager() = default;
  virtual hvq::Result Start() = 0;
  virtual hvq::Result RegisterConfig(hvqCEncodeConfig* config, int usage) = 0;
  virtual hvq::Result UnregisterConfig(hvqCEncodeConfig* config) = 0;
  virtual int IsStarted() = 0;
  virtual int ProbesStarted() = 0;
  virtual int GetUsageFlags() = 0;  // bit 0 a usage-0 configuration, bit 1 a usage-2 one
  virtual int IsHardwareAvailable() = 0;
  virtual int IsProbeDone() = 0;
  virtual int WorkingCoreCount() = 0;
  virtual hvq::Result StartProbes() = 0;
  // The pool core handed to the configuration (null: none free); *usable 0 when it failed.
  virtual hvq::Result Acquire(hvqCEncodeConfig* config, hvqCWinHwEncoderCore** core,
                              int* usable) = 0;
  virtual hvq::Result Release(hvqCEncodeConfig* config) = 0;
  virtual hvq::Result MarkUnusable(hvqCEncodeConfig* config) = 0;

  // Accounting of the pool's cores, each step under the pool's lock.
  virtual void SetHardwareAvailable(int value) { (void)value; }
  virtual void SetProbeDone(int value) { (void)value; }
  virtual void SetWorkingCoreCount(int count) { (void)count; }
  virtual int GetVendorMask() { return 0; }  // bit 0 Intel, bit 1 NVIDIA taken by a core
  virtual void SetVendorMask(int mask) { (void)mask; }
  // Sleeps 100 ms of plat::clock holding the pool's lock (serialises encoder activation).
  virtual void PauseLocked() {}
  // A core's encoder choice: the pause, then `choose` (its vendor claims and the activation of
  // the encoder it took). A pool runs both under one hold of its lock, so that the cores choose
  // and activate one after the other: the first to choose takes NVIDIA and activates it first.
  virtual void ChooseLocked(const std::function<void()>& choose) {
    PauseLocked();
    choose();
  }
  // The compound steps a core takes; a pool overrides them to run each under one hold of its
  // lock (two cores must never both take one vendor, nor both miss the last working core).
  // Sets the vendor bit when it is clear: 1 when this caller took it.
  virtual int ClaimVendor(int bit) {
    const int mask = GetVendorMask();
    if ((mask & bit) != 0) return 0;
    SetVendorMask(mask | bit);
    return 1;
  }
  // A core's probe passed: one more working core, probe done.
  virtual void CoreProbed() {
    SetWorkingCoreCount(WorkingCoreCount() + 1);
    SetProbeDone(1);
  }
  // A core's probe failed: with no working core counted, hardware unavailable (read and set
  // under one hold, so that a core counting itself meanwhile is never reported unavailable).
  virtual void CoreUnusable() {
    if (WorkingCoreCount() == 0) SetHardwareAvailable(0);
  }
  // A working core failed: one less; none left: hardware unavailable.
  virtual void CoreFailed() {
    const int n = WorkingCoreCount() - 1;
    SetWorkingCoreCount(n < 0 ? 0 : n);
    if (n <= 0) SetHardwareAvailable(0);
  }
};

// The process-wide manager: the installed one, else the hardware encoder pool
// (codec/hw/hw_enc_manager.h), which starts only where the media platform module loads; unstarted,
// its RegisterConfig, StartProbes and Acquire answer 0xfff8.
hvqCHwEncManager& HwEncManager();
// Null restores the default.
void InstallHwEncManager(hvqCHwEncManager* manager);

// Makes the public encoder's hardware core for usages 0 and 2 (params: its Init record). The
// default makes a hvqCWinHwEncoderCore and runs its Init (a failure deletes it and hands its
// code back; allocation failure 0xffee); a failing factory's code fails Init.
using HwEncoderCoreFactory = hvqCWinHwEncoderCore* (*)(int usage, void* params,
                                                       hvq::Result* result);
void InstallHwEncoderCoreFactory(HwEncoderCoreFactory factory);  // null: the default
hvqCWinHwEncoderCore* CreateHwEncoderCore(int usage, void* params, hvq::Result* result);

}  // namespace ns_avc
