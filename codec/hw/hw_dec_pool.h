// The process-wide pool of hardware H.264 decode cores.
//
// Every decoder object registers with it when it is created; the first registration of a
// process (or the first after the pool was torn down) probes the machine inline and, when the
// probe passes, makes four cores. Decoders borrow a core for one access unit at a time, keep an
// affinity to the core they used last, may lend it out provisionally (their parameter 8), and
// the pool is torn down when the last decoder goes. The pool never decodes itself: it decides
// which decoder may use which core, makes the cores' devices on first use, and reports two
// statistics texts. Every operation holds the one manager lock from start to end; a borrowed
// core decodes outside it.
//
// The machine-specific steps of the probe (loading the graphics libraries, the display and
// vendor checks, making a core, making its device, its adapter) are one table of functions.
// The product's table is the Windows hardware decode core's (win_hw_decode_core.h): it loads the
// libraries through plat::module, and on Linux "dxva2" loads only where the simulated video
// decoder was registered, so elsewhere the probe fails once (kind 0xFFF8) and every decoder
// decodes in software;
// tests install scripted tables.
#pragma once

#include <cstdint>
#include <map>

#include "codec/avc/hw_dec_manager.h"
#include "codec/hw/hw_decode_core.h"
#include "codec/hw/hw_stream_info.h"
#include "codec/util/os_sync.h"

namespace ns_util {
class hvqCErrHelp;
}

namespace ns_avc {

// Device types a request may name (mode flags bits 4-7) and a core may obtain.
constexpr int kHwDeviceDxva2 = 16;
constexpr int kHwDeviceD3d11 = 32;

struct hvqHwDecPlatform {
  hvq::Result (*load_dxva2)();
  hvq::Result (*load_d3d9)();
  hvq::Result (*load_d3d11)();  // "dxgi" with "d3d11", as a pair
  void (*unload_all)();
  hvq::Result (*display_check)();
  hvq::Result (*vendor_check)();
  // Constructs and initialises the core of pool index `index`; null with *status on failure.
  hvqCHwDecodeCore* (*make_core)(int index, hvq::Result* status);
  // Makes the core's device for the requested type; *obtained gets the type it got.
  hvq::Result (*create_device)(hvqCHwDecodeCore* core, int requested_type, int* obtained);
  // The identifier of the adapter the core's device lives on.
  uint64_t (*adapter_of)(hvqCHwDecodeCore* core);
};

// The product's table.
const hvqHwDecPlatform& DefaultHwDecPlatform();

struct hvqHwDecPoolEntry {
  int32_t width = 0;
  int32_t height = 0;
  void* owner = nullptr;
  hvqCHwDecodeCore* core = nullptr;
  int in_use = 0;
  int recycle = 0;
  int64_t release_time = 0;  // file time / 1000 (units of 100 us): only compared
};

class hvqCHwDecManager final : public hvqIHwDecManager {
 public:
  static constexpr int kEntries = 4;

  hvqCHwDecManager();
  ~hvqCHwDecManager() override;
  hvqCHwDecManager(const hvqCHwDecManager&) = delete;
  hvqCHwDecManager& operator=(const hvqCHwDecManager&) = delete;

  // Probes once per pool life (inline, under the lock); 0 at once when started.
  hvq::Result Start() override;
  // With a passed probe inserts the decoder (a pool torn down since the decoder's Start is
  // started again first); otherwise kind 0xFFF8.
  hvq::Result Register(void* decoder) override;
  hvq::Result Unregister(void* decoder) override;
  // The probe-state query: probe state 1, read under the lock.
  bool IsAvailable() override;
  int ProbeState() override;
  // A core lent to the decoder for one access unit, or 0 with a null core when no entry fits.
  hvq::Result Acquire(void* decoder, const hvqHwDecRequest* request, hvqCHwDecodeCore** core);
  hvq::Result Release(void* decoder);
  // 0: the decoder lends its entries out (stamped with the time); else it claims one back.
  hvq::Result SetRecycle(void* decoder, int flag);
  void ReportProbe(ns_util::hvqCErrHelp* reporter);
  void ReportDevices(ns_util::hvqCErrHelp* reporter);
  // Diagnostic print of the entries to standard output.
  void DumpPool(const char* title);

  // The decoder object's view of the same operations.
  hvq::Result AcquireCore(void* decoder, const hvqHwStreamInfo& stream, int output_options,
                          const int selection[2], hvqIHwDecodeCore** core) override;
  hvq::Result ReleaseCore(void* decoder) override;
  hvq::Result MarkActive(void* decoder, int flag) override;
  int HwState(bool screen_content) override;
  void WorkState(int* check, int* state) override;
  void ReportProbeState(ns_util::hvqCErrHelp* reporter) override { ReportProbe(reporter); }
  void ReportWorkState(ns_util::hvqCErrHelp* reporter) override { ReportDevices(reporter); }

  // Test hooks. The table replaces the product's for the next probe (null: the product's).
  static void SetPlatform(const hvqHwDecPlatform* table);
  // Tears the pool down and forgets the probe, as if the process had just started.
  void ResetForTest();
  // Deletes the core of entry i (an entry without core).
  void DropCoreForTest(int i);
  // Copies of the state, read under the lock.
  size_t registered();
  bool IsRegistered(void* decoder);
  hvqHwDecPoolEntry entry(int i);
  int device_state();
  int device_type();
  bool started();

 private:
  // The decoder object sees a lent core through this link.
  class Link final : public hvqIHwDecodeCore {
   public:
    hvq::Result Configure(const hvqHwStreamInfo& sequence) override;
    void SetDecodeSettings(const hvqDecodeBlock* block) override;
    void SetOutputOption(int bit0) override;
    void SetReporter(ns_util::hvqCErrHelp* reporter) override;
    hvq::Result Decode(const void* input_item, const hvqNalSlot* slots, int count, hvqPictureRecord** picture,
                       int* counter) override;
    hvq::Result FinishFrame() override;
    hvq::Result Param(uint32_t request, intptr_t value, void* out) override;
    hvqCHwDecodeCore* core = nullptr;
  };
  struct Guard;

  hvq::Result StartLocked();
  hvq::Result Probe();
  hvq::Result CreateDevices(int requested_type);
  int Select(void* decoder, const hvqHwDecRequest& request);
  void DeleteCores();
  void ReleaseAll();
  bool AdapterMatches(hvqCHwDecodeCore* core, const hvqHwDecRequest& request) const;

  std::map<void*, int> registered_;
  int probe_state_ = 0;
  int started_ = 0;
  int device_type_ = 0;
  int device_state_ = 0;
  hvqHwDecPoolEntry pool_[kEntries];
  hvq::Result probe_result_ = 0;
  int probe_reported_ = 0;
  hvq::Result device_result_ = 0;
  int device_result_type_ = 0;
  int devices_reported_ = 0;
  int hw_state_[2] = {};  // per usage class: other content, screen content
  Link links_[kEntries];
  const hvqHwDecPlatform* platform_ = nullptr;
  ns_util::hvqLock lock_;
};

// The process-wide pool (made on first use, kept until the process ends).
hvqCHwDecManager& HwDecPool();

}  // namespace ns_avc
