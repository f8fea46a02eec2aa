/*
 * Shares a fixed set of hardware decode cores among the decoders of a process. The first Start or
 * Register probes the platform and builds the cores, the first Acquire creates their devices, and
 * after that Acquire, Release and SetRecycle move entries between owners. The pool's state sits
 * behind one lock, which helpers such as Select, CreateDevices and ReleaseAll expect the caller to
 * hold. When the last registered decoder leaves, cores and libraries go and the next start probes
 * afresh. Decoders work through a Link, which forwards to the core at the same index without
 * taking the lock.
 */
#include "codec/hw/hw_dec_pool.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "codec/hw/win_hw_decode_core.h"
#include "codec/util/err_help.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "platform/os/os.h"

#define HVQ_SITE_BASE 0x6400

namespace ns_avc {
namespace {

// Both kinds are magnitudes; the hex value is the low 16 bits of the negated number, for example
// 0x10000 - 55 = 0xFFC9.
constexpr uint32_t kKindGuarded = 55;  // 0xFFC9: an exception inside the probe or device creation
constexpr uint32_t kKindNoCore = 256;  // 0xFF00: a pool entry without its core

// Atomic because SetPlatform stores it without the pool's lock. Probe copies it into platform_, so
// a new table takes effect at the next probe and must outlive the pool's use of it.
std::atomic<const hvqHwDecPlatform*> g_platform{nullptr};

// A coarse wall-clock stamp for SetRecycle; Select compares it only with the stamps of other
// entries, to find the one idle longest.
int64_t NowReleaseTime() {
  return static_cast<int64_t>(plat::clock::unix_us_to_filetime(plat::clock::real_time_us()) / 1000);
}

}  // namespace

const hvqHwDecPlatform& DefaultHwDecPlatform() { return WinHwDecPlatform(); }

// Holds the lock for a scope, so every early return in the methods below gives it back.
struct hvqCHwDecManager::Guard {
  explicit Guard(ns_util::hvqLock* l) : lock(l) { ns_util::Lock(lock); }
  ~Guard() { ns_util::Unlock(lock); }
  ns_util::hvqLock* lock;
};

hvqCHwDecManager::hvqCHwDecManager() { ns_util::InitLock(&lock_); }

hvqCHwDecManager::~hvqCHwDecManager() {
  {
    // The inner scope releases the lock before DeleteLock destroys it. A probe that failed has
    // already deleted its cores and unloaded its libraries, so only an available pool needs
    // tearing down.
    Guard g(&lock_);
    if (probe_state_ == kProbeAvailable) ReleaseAll();
  }
  ns_util::DeleteLock(&lock_);
}

void hvqCHwDecManager::SetPlatform(const hvqHwDecPlatform* table) { g_platform.store(table); }

// ---- probe -------------------------------------------------------------------------------------

hvq::Result hvqCHwDecManager::Probe() {
  const hvqHwDecPlatform* table = g_platform.load();
  platform_ = table != nullptr ? table : &WinHwDecPlatform();
  const hvqHwDecPlatform& p = *platform_;
  if (!plat::os::is_version_at_least(6, 0)) return HVQ_FAIL(hvq::kGeneric);
  try {
    // The first library is mandatory, while of the next two one is enough; if both fail, the
    // result of the second is returned. Each failure from here on unloads whatever was loaded.
    hvq::Result r = p.load_dxva2();
    if (hvq::Failed(r)) {
      p.unload_all();
      return r;
    }
    const hvq::Result r9 = p.load_d3d9();
    const hvq::Result r11 = p.load_d3d11();
    if (hvq::Failed(r9) && hvq::Failed(r11)) {
      p.unload_all();
      return r11;
    }
    r = p.display_check();
    if (hvq::Succeeded(r)) r = p.vendor_check();
    if (hvq::Failed(r)) {
      p.unload_all();
      return r;
    }
    for (hvqHwDecPoolEntry& e : pool_) e = hvqHwDecPoolEntry{};
    for (int i = 0; i < kEntries; ++i) {
      hvq::Result status = 0;
      pool_[i].core = p.make_core(i, &status);
      // links_ mirrors pool_ index by index; DeleteCores and DropCoreForTest clear both sides
      // together.
      links_[i].core = pool_[i].core;
      if (pool_[i].core == nullptr) {
        DeleteCores();
        p.unload_all();
        return HVQ_FAIL(hvq::kStartup);
      }
    }
  } catch (...) {
    // An exception can arrive with only some cores made. DeleteCores copes with that because
    // deleting a null core does nothing, and it runs before the libraries are unloaded.
    DeleteCores();
    p.unload_all();
    return HVQ_FAIL(kKindGuarded);
  }
  return 0;
}

// Probes once per pool life. started_ is set before the probe, so a failure is remembered and not
// retried, and a repeated call returns 0 whatever the first outcome was; callers that need the
// outcome look at probe_state_.
hvq::Result hvqCHwDecManager::StartLocked() {
  if (started_) return 0;
  started_ = 1;
  probe_result_ = Probe();
  probe_state_ = hvq::Succeeded(probe_result_) ? kProbeAvailable : kProbeUnavailable;
  return probe_result_;
}

hvq::Result hvqCHwDecManager::Start() {
  Guard g(&lock_);
  return StartLocked();
}

hvq::Result hvqCHwDecManager::Register(void* decoder) {
  Guard g(&lock_);
  // The last decoder of another thread may have torn the pool down between this decoder's
  // Start and its registration: the pool is started again here, under the same lock.
  StartLocked();
  if (probe_state_ != kProbeAvailable) return HVQ_FAIL(hvq::kNotInitialised);
  registered_[decoder] = 1;
  return 0;
}

bool hvqCHwDecManager::IsAvailable() {
  Guard g(&lock_);
  return probe_state_ == kProbeAvailable;
}

int hvqCHwDecManager::ProbeState() {
  Guard g(&lock_);
  return probe_state_;
}

// ---- cores and devices -------------------------------------------------------------------------

void hvqCHwDecManager::DeleteCores() {
  for (int i = 0; i < kEntries; ++i) {
    delete pool_[i].core;
    pool_[i].core = nullptr;
    links_[i].core = nullptr;
  }
}

hvq::Result hvqCHwDecManager::CreateDevices(int requested_type) {
  // State 0 means not tried, 2 tried without success, 1 ready. Setting 2 first means a failure
  // stays in force: Acquire calls this only in state 0, and only ReleaseAll goes back to 0.
  device_state_ = 2;
  hvq::Result r = 0;
  int obtained = 0;
  try {
    for (hvqHwDecPoolEntry& e : pool_) {
      if (e.core == nullptr || !e.core->IsUsable()) continue;
      r = platform_->create_device(e.core, requested_type, &obtained);
      if (hvq::Failed(r)) break;
    }
  } catch (...) {
    r = HVQ_FAIL(kKindGuarded);
  }
  device_result_ = r;
  if (hvq::Failed(r)) {
    // One failing core costs the whole pool its cores, including those whose device was already
    // created.
    DeleteCores();
    return r;
  }
  // obtained is what the last usable core reported, and it may differ from the requested type;
  // Acquire checks the two for compatibility.
  device_type_ = obtained;
  device_result_type_ = obtained;
  device_state_ = 1;
  return 0;
}

bool hvqCHwDecManager::AdapterMatches(hvqCHwDecodeCore* core, const hvqHwDecRequest& request) const {
  // Bit 0 or the sign bit of mode_flags lifts the adapter restriction. Otherwise the two halves
  // form one 64-bit id: high 1 and low 2 give 0x100000002.
  if ((request.mode_flags & 1) != 0 || request.mode_flags < 0) return true;
  const uint64_t wanted = (static_cast<uint64_t>(static_cast<uint32_t>(request.adapter_high)) << 32) |
                          request.adapter_low;
  return platform_->adapter_of(core) == wanted;
}

// The first non-empty of eight candidate slots: 0 own entry of the exact class, 1 free entry of
// the exact class, 2 free entry of the same size, 3 own entry, 4 other free entry, 5..7 recycled
// entries (exact class, same size, other), the oldest release time first.
int hvqCHwDecManager::Select(void* decoder, const hvqHwDecRequest& request) {
  const int64_t w = request.info.width, h = request.info.height;
  const int64_t area = w * h;
  // The bounds are inclusive: 480x270 is exactly 129600 and 1920x1088 exactly 2088960.
  if (area < 129600 || area > 2088960) return -1;
  // 1280x720 gives class 2, while 640x368 gives class 1 because the upper test is strict. A shape
  // such as 400x400 passes the area test but gives class 0, which shares no bit with any mask, so
  // no entry is chosen.
  const int cls = (w > 640 && h > 368) ? 2 : (w >= 480 && h >= 270) ? 1 : 0;
  int slot[8];
  for (int& s : slot) s = -1;
  for (int i = 0; i < kEntries; ++i) {
    const hvqHwDecPoolEntry& e = pool_[i];
    if (e.core == nullptr || !e.core->IsUsable() || !AdapterMatches(e.core, request)) continue;
    const int mask = e.core->GetClassMask();
    if ((mask & cls) == 0) continue;
    // A core whose mask is 3 serves both classes but is exact for neither, so a specialised core
    // is preferred to it.
    const bool exact = mask == cls;
    const bool same_size = e.width == request.info.width && e.height == request.info.height;
    // Slots 0 to 4 are overwritten as the loop runs, so the highest matching index wins; the
    // recycled slots below keep the oldest release time instead, and the lower index on a tie.
    if (e.owner == decoder) slot[exact ? 0 : 3] = i;
    if (e.owner == nullptr) slot[exact ? 1 : same_size ? 2 : 4] = i;
    // A recyclable entry may still have an owner, but one in use is not taken from it.
    if (e.recycle == 1 && e.in_use == 0) {
      const int k = exact ? 5 : same_size ? 6 : 7;
      if (slot[k] < 0 || e.release_time < pool_[slot[k]].release_time) slot[k] = i;
    }
  }
  for (int s : slot) {
    if (s >= 0) return s;
  }
  return -1;
}

// Lends a core. Success with *core left null is a normal answer meaning that no entry fits or the
// decoder's entry is still in use, so callers must test both.
hvq::Result hvqCHwDecManager::Acquire(void* decoder, const hvqHwDecRequest* request, hvqCHwDecodeCore** core) {
  if (core == nullptr || request == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *core = nullptr;
  Guard g(&lock_);
  if (probe_state_ != kProbeAvailable) return HVQ_FAIL(hvq::kNotInitialised);
  const int requested = request->mode_flags & 0xF0;
  if (requested == 0) return HVQ_FAIL(hvq::kGeneric);
  if (device_state_ == 0) {
    hvq::Result r = CreateDevices(requested);
    if (hvq::Failed(r)) return r;
  }
  if (device_state_ != 1) return HVQ_FAIL(hvq::kNotInitialised);
  // A request for Direct3D 11 also accepts a pool that ended up with DXVA2 devices; a DXVA2
  // request accepts nothing else.
  const bool compatible = requested == kHwDeviceD3d11 ? (device_type_ == kHwDeviceD3d11 || device_type_ == kHwDeviceDxva2)
                                                      : requested == kHwDeviceDxva2 && device_type_ == kHwDeviceDxva2;
  if (!compatible) return HVQ_FAIL(hvq::kNotInitialised);
  // Checked up front because the loop for a continuing sequence calls e.core without a null test.
  for (const hvqHwDecPoolEntry& e : pool_) {
    if (e.core == nullptr) return HVQ_FAIL(kKindNoCore);
  }
  // Leaves an existing registration alone, and makes sure a decoder that skipped Register still
  // counts when Unregister decides whether the pool is empty.
  registered_.emplace(decoder, 1);
  if (request->info.new_sequence != 0) {
    // Must run before the decoder's entries are given up below, or Select could no longer prefer
    // the decoder's own entry. If nothing is chosen, the decoder still loses the entry it had.
    const int chosen = Select(decoder, *request);
    for (hvqHwDecPoolEntry& e : pool_) {
      if (e.owner == decoder) {
        e.owner = nullptr;
        e.in_use = 0;
      }
    }
    if (chosen >= 0) {
      hvqHwDecPoolEntry& e = pool_[chosen];
      // This may displace the owner of a recycled entry, who is not told: its next request within
      // the same sequence finds no entry and gets a null core.
      e.owner = decoder;
      e.width = request->info.width;
      e.height = request->info.height;
      e.in_use = 1;
      e.recycle = 0;
      *core = e.core;
    }
    return 0;
  }
  // Within a sequence the decoder gets back only the entry it already owns, and only after Release
  // has cleared in_use.
  for (hvqHwDecPoolEntry& e : pool_) {
    if (!e.core->IsUsable() || !AdapterMatches(e.core, *request)) continue;
    if (e.owner != decoder) continue;
    if (e.in_use == 0) {
      e.in_use = 1;
      *core = e.core;
    }
    break;
  }
  return 0;
}

// Clears only in_use. The owner stays, so the decoder can take the same core again for its next
// picture; Unregister or a new sequence gives up ownership.
hvq::Result hvqCHwDecManager::Release(void* decoder) {
  Guard g(&lock_);
  if (probe_state_ != kProbeAvailable) return HVQ_FAIL(hvq::kNotInitialised);
  for (hvqHwDecPoolEntry& e : pool_) {
    if (e.core != nullptr && e.core->IsUsable() && e.owner == decoder) {
      e.in_use = 0;
      break;
    }
  }
  return 0;
}

// Flag 0 offers the decoder's entries for reuse and stamps them with the current time; any other
// flag withdraws the offer on the first entry it owns.
hvq::Result hvqCHwDecManager::SetRecycle(void* decoder, int flag) {
  Guard g(&lock_);
  if (probe_state_ != kProbeAvailable || device_state_ != 1) return HVQ_FAIL(hvq::kNotInitialised);
  const int64_t now = flag == 0 ? NowReleaseTime() : 0;
  for (hvqHwDecPoolEntry& e : pool_) {
    if (e.core == nullptr || !e.core->IsUsable() || e.owner != decoder) continue;
    if (flag == 0) {
      e.recycle = 1;
      e.release_time = now;
    } else {
      e.recycle = 0;
      break;
    }
  }
  return 0;
}

hvq::Result hvqCHwDecManager::Unregister(void* decoder) {
  Guard g(&lock_);
  if (probe_state_ != kProbeAvailable) return HVQ_FAIL(hvq::kNotInitialised);
  if (device_state_ == 1) {
    for (hvqHwDecPoolEntry& e : pool_) {
      if (e.owner == decoder) {
        e.owner = nullptr;
        e.in_use = 0;
      }
    }
  }
  // Only the departure of a registered decoder can empty the registry (a decoder that never
  // got in must not tear down a pool that others are about to join).
  if (registered_.erase(decoder) != 0 && registered_.empty()) {
    ReleaseAll();
    // Lets the next Start or Register probe again, which ReleaseAll alone would not.
    started_ = 0;
  }
  return 0;
}

// Returns the pool to its unprobed state, deleting the cores before the libraries are unloaded.
// The registry and started_ are left to the caller.
void hvqCHwDecManager::ReleaseAll() {
  DeleteCores();
  for (hvqHwDecPoolEntry& e : pool_) e = hvqHwDecPoolEntry{};
  if (platform_ != nullptr) platform_->unload_all();
  probe_state_ = 0;
  device_state_ = 0;
  device_type_ = 0;
  probe_result_ = 0;
  probe_reported_ = 0;
  device_result_ = 0;
  device_result_type_ = 0;
  devices_reported_ = 0;
}

// ---- statistics texts ------------------------------------------------------------------------

void hvqCHwDecManager::ReportProbe(ns_util::hvqCErrHelp* reporter) {
  Guard g(&lock_);
  // One report per pool life: the flag is cleared again only by ReleaseAll. A null reporter does
  // not use it up.
  if (reporter == nullptr || probe_reported_) return;
  reporter->Report(false, "[hwD-is]=%d", static_cast<int>(probe_result_));
  probe_reported_ = 1;
}

void hvqCHwDecManager::ReportDevices(ns_util::hvqCErrHelp* reporter) {
  Guard g(&lock_);
  if (reporter == nullptr || devices_reported_) return;
  reporter->Report(false, "[hwD-ws]=%d,%d", device_result_type_, static_cast<int>(device_result_));
  devices_reported_ = 1;
}

void hvqCHwDecManager::DumpPool(const char* title) {
  Guard g(&lock_);
  if (title != nullptr) std::printf("%s\n", title);
  for (int i = 0; i < kEntries; ++i) {
    const hvqHwDecPoolEntry& e = pool_[i];
    std::printf("[%d] wrapper: %p, decoder: %p, inuse: %d, recycle: %d, avail: %d\n", i, e.owner,
                static_cast<void*>(e.core), e.in_use, e.recycle, e.core != nullptr ? e.core->IsUsable() : 0);
  }
  std::fflush(stdout);
}

// ---- the decoder object's view -----------------------------------------------------------------

hvq::Result hvqCHwDecManager::AcquireCore(void* decoder, const hvqHwStreamInfo& stream, int output_options,
                                          const int selection[2], hvqIHwDecodeCore** core) {
  if (core == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *core = nullptr;
  hvqHwDecRequest request;
  request.info = stream;
  request.mode_flags = output_options;
  if (selection != nullptr) {
    request.adapter_low = static_cast<uint32_t>(selection[0]);
    request.adapter_high = selection[1];
  }
  hvqCHwDecodeCore* lent = nullptr;
  hvq::Result r = Acquire(decoder, &request, &lent);
  if (hvq::Failed(r) || lent == nullptr) return r;
  // Acquire takes and drops the lock itself, so it is taken anew here to translate the core into
  // its Link.
  Guard g(&lock_);
  for (int i = 0; i < kEntries; ++i) {
    if (pool_[i].core == lent) *core = &links_[i];
  }
  return r;
}

// The device finishes the decoder's last picture before the core goes back to the pool (a
// time-out counts a failure on the core; the core goes back all the same).
hvq::Result hvqCHwDecManager::ReleaseCore(void* decoder) {
  hvqCHwDecodeCore* core = nullptr;
  {
    Guard g(&lock_);
    for (hvqHwDecPoolEntry& e : pool_) {
      if (probe_state_ == kProbeAvailable && e.core != nullptr && e.owner == decoder && e.in_use) core = e.core;
    }
  }
  // Waits outside the lock so that other decoders are not held up. Meanwhile in_use is still set,
  // which keeps Select from handing the entry to another decoder.
  if (core != nullptr) core->WaitIdle();
  return Release(decoder);
}

hvq::Result hvqCHwDecManager::MarkActive(void* decoder, int flag) { return SetRecycle(decoder, flag); }

int hvqCHwDecManager::HwState(bool screen_content) {
  Guard g(&lock_);
  return hw_state_[screen_content ? 1 : 0];
}

void hvqCHwDecManager::WorkState(int* check, int* state) {
  Guard g(&lock_);
  if (check != nullptr) *check = device_result_type_;
  if (state != nullptr) *state = static_cast<int>(device_result_);
}

hvq::Result hvqCHwDecManager::Link::Configure(const hvqHwStreamInfo& sequence) { return core->Configure(&sequence); }
void hvqCHwDecManager::Link::SetDecodeSettings(const hvqDecodeBlock* block) { core->SetDecodeParams(block); }
void hvqCHwDecManager::Link::SetOutputOption(int bit0) { core->SetReadBack(bit0); }
void hvqCHwDecManager::Link::SetReporter(ns_util::hvqCErrHelp* reporter) { core->SetEventReporter(reporter); }
hvq::Result hvqCHwDecManager::Link::Decode(const void* input_item, const hvqNalSlot* slots, int count,
                                           hvqPictureRecord** picture, int* counter) {
  return core->Decode(input_item, slots, count, picture, counter);
}
hvq::Result hvqCHwDecManager::Link::FinishFrame() { return core->EndAccessUnit(); }
// With out given, the core works directly on the caller's memory and value is ignored. Otherwise
// value is narrowed to int and passed by the address of a local, valid only during the call.
hvq::Result hvqCHwDecManager::Link::Param(uint32_t request, intptr_t value, void* out) {
  if (out != nullptr) return core->SetParam(request, out);
  int v = static_cast<int>(value);
  return core->SetParam(request, &v);
}

// ---- tests -------------------------------------------------------------------------------------

void hvqCHwDecManager::ResetForTest() {
  Guard g(&lock_);
  ReleaseAll();
  registered_.clear();
  started_ = 0;
  platform_ = nullptr;
}

// Leaves a hole in the pool, which makes a later Acquire fail with kKindNoCore once it reaches the
// check of the entries.
void hvqCHwDecManager::DropCoreForTest(int i) {
  Guard g(&lock_);
  if (i < 0 || i >= kEntries) return;
  delete pool_[i].core;
  pool_[i].core = nullptr;
  links_[i].core = nullptr;
}

size_t hvqCHwDecManager::registered() {
  Guard g(&lock_);
  return registered_.size();
}

bool hvqCHwDecManager::IsRegistered(void* decoder) {
  Guard g(&lock_);
  return registered_.count(decoder) != 0;
}

// Returns a copy taken under the lock; an index out of range gives a default entry.
hvqHwDecPoolEntry hvqCHwDecManager::entry(int i) {
  Guard g(&lock_);
  return i >= 0 && i < kEntries ? pool_[i] : hvqHwDecPoolEntry{};
}

int hvqCHwDecManager::device_state() {
  Guard g(&lock_);
  return device_state_;
}

int hvqCHwDecManager::device_type() {
  Guard g(&lock_);
  return device_type_;
}

bool hvqCHwDecManager::started() {
  Guard g(&lock_);
  return started_ != 0;
}

hvqCHwDecManager& HwDecPool() {
  // Never destroyed: decoders owned by other static objects may unregister during exit, after a
  // function-local pool would already be gone.
  static hvqCHwDecManager* const pool = new hvqCHwDecManager();
  return *pool;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
