/*
 * Runs hardware H.264 encoding through Media Foundation transforms, with the library's entry
 * points bound at run time. A worker thread picks a transform, proves it on two frame sizes,
 * publishes the verdict to the encoder pool, then holds the context until it is told to stop. Per
 * frame, SetFrameContext turns the layer settings into change flags; EncodePicture converts the
 * picture into the input buffer, and Process applies the flags and trades one input for one
 * output. Transform events arrive through a callback that only counts and signals, while EventLoop
 * consumes the counts. The last platform HRESULT stays in hresult_ so that Report can log it
 * beside the result code.
 */
#include "codec/hw/win_hw_enc_core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/frontend/enc_config.h"
#include "codec/frontend/hw_enc.h"
#include "codec/hw/mft_context.h"
#include "codec/util/cpu.h"
#include "codec/util/err_help.h"
#include "codec/util/memory.h"
#include "codec/util/timing.h"
#include "codec/util/yuv_picture.h"
#include "vpp/color_convert.h"

#define HVQ_SITE_BASE 0xD800

namespace ns_avc {

namespace mf = plat::mf;

// ---- loader -----------------------------------------------------------------------------------

hvqMfLoader& MediaFoundation() {
  // A function-local static is built on first use, and the language makes that construction
  // thread-safe; the loading itself is a separate step.
  static hvqMfLoader loader;
  return loader;
}

// The loaded flag drops before the module and its pointers go, so a caller that tests the flag
// afterwards never reaches for a pointer that has been cleared. It also serves as the cleanup path
// of a load that got only part of the way.
void UnloadMediaFoundation() {
  hvqMfLoader& l = MediaFoundation();
  l.loaded.store(0);
  if (l.module != nullptr) (void)plat::module::unload(l.module);
  l.module = nullptr;
  l.startup = nullptr;
  l.shutdown = nullptr;
  l.enum_ex = nullptr;
  l.create_media_type = nullptr;
  l.create_memory_buffer = nullptr;
  l.create_sample = nullptr;
}

// All or nothing: the flag is set only once the module and all six entry points are found. If one
// is absent, everything is undone and the call fails, so users of the loader test the flag alone
// and not each pointer. A repeated call after success returns at once.
hvq::Result LoadMediaFoundation() {
  hvqMfLoader& l = MediaFoundation();
  if (l.loaded.load() != 0) return 0;
  UnloadMediaFoundation();
  l.module = plat::module::load("mfplat");
  if (l.module != nullptr) {
    l.startup = reinterpret_cast<mf::mf_startup_fn>(plat::module::symbol(l.module, mf::mf_startup_name()));
    l.shutdown = reinterpret_cast<mf::mf_shutdown_fn>(plat::module::symbol(l.module, mf::mf_shutdown_name()));
    l.enum_ex = reinterpret_cast<mf::mft_enum_ex_fn>(plat::module::symbol(l.module, mf::mft_enum_ex_name()));
    l.create_media_type = reinterpret_cast<mf::mf_create_media_type_fn>(
        plat::module::symbol(l.module, mf::mf_create_media_type_name()));
    l.create_memory_buffer = reinterpret_cast<mf::mf_create_memory_buffer_fn>(
        plat::module::symbol(l.module, mf::mf_create_memory_buffer_name()));
    l.create_sample =
        reinterpret_cast<mf::mf_create_sample_fn>(plat::module::symbol(l.module, mf::mf_create_sample_name()));
    if (l.startup != nullptr && l.shutdown != nullptr && l.enum_ex != nullptr && l.create_media_type != nullptr &&
        l.create_memory_buffer != nullptr && l.create_sample != nullptr) {
      l.loaded.store(1);
      return 0;
    }
  }
  UnloadMediaFoundation();
  return HVQ_FAIL(hvq::kNotInitialised);
}

// ---- callbacks --------------------------------------------------------------------------------

hvqHmftEncoderCallbacks::~hvqHmftEncoderCallbacks() { Destroy(); }

// Hands out no other interface; the out pointer is nulled so that the caller is not left with a
// stale value.
mf::hresult hvqHmftEncoderCallbacks::query_interface(const mf::guid&, void** out) {
  if (out != nullptr) *out = nullptr;
  return mf::e_notimpl;
}

mf::hresult hvqHmftEncoderCallbacks::get_parameters(uint32_t* flags, uint32_t* queue) {
  if (flags != nullptr) *flags = 2;
  if (queue != nullptr) *queue = mf::mfasync_callback_queue_io;
  return mf::s_ok;
}

// Takes one finished event, counts it and asks for the next. Each begin_get_event delivers a
// single event, so without the renewed request at the end the counters would stop moving and
// EventLoop would run into its time limit. An event that could not be fetched is skipped, but the
// request is still renewed.
mf::hresult hvqHmftEncoderCallbacks::invoke(mf::async_result* result) {
  if (generator == nullptr || wake == nullptr) return mf::s_false;
  try {
    mf::media_event* event = nullptr;
    const mf::hresult hr = generator->end_get_event(result, &event);
    if (mf::succeeded(hr) && event != nullptr) {
      uint32_t type = 0;
      (void)event->get_type(&type);
      // The count goes up before the wake event is signalled, so a loop that wakes finds it. The
      // event is auto-reset and several signals can merge into one, which is why the counters, not
      // the number of wake-ups, say how much is outstanding.
      if (type == mf::me_transform_need_input) need_input.fetch_add(1);
      if (type == mf::me_transform_have_output) have_output.fetch_add(1);
      event->release();
      (void)ns_util::SignalEvent(&wake);
    }
    return generator->begin_get_event(this, nullptr);
  } catch (...) {
    // Exceptions must not travel back into the platform's work queue that makes this call.
    return mf::s_false;
  }
}

// Returns 0 on success and 1 on failure. The counters and the wake event are ready before the
// first event is requested, because invoke may run on another thread as soon as begin_get_event is
// called, and it gives up when wake or generator is null.
int hvqHmftEncoderCallbacks::Init(mf::transform* transform) {
  need_input.store(0);
  have_output.store(0);
  if (transform == nullptr) return 1;
  if (wake == nullptr && hvq::Failed(ns_util::CreateAutoEvent(&wake))) return 1;
  if (generator == nullptr &&
      mf::failed(mf::query(transform, mf::iid_media_event_generator(), &generator))) {
    return 1;
  }
  return mf::failed(generator->begin_get_event(this, nullptr)) ? 1 : 0;
}

void hvqHmftEncoderCallbacks::Destroy() {
  mf::safe_release(&generator);
  ns_util::CloseEventHandle(&wake);
}

// ---- core -------------------------------------------------------------------------------------

namespace {

// Limits in microseconds: 2 s for applying changed settings, 5 s for one pass of the event loop,
// and 200 ms as the highest tolerated average per frame, judged only once 30 frames have been
// timed.
constexpr int64_t kReconfigureLimitUs = 2000000;
constexpr int64_t kEventLoopLimitUs = 5000000;
constexpr int64_t kOverloadUs = 200000;
constexpr int kOverloadFrames = 30;
constexpr uint32_t kEventWaitMs = 10;
constexpr int64_t kMaxInputArea = 2088960;  // 1920 x 1088

int64_t NowUs() { return static_cast<int64_t>(ns_util::GetTimeUs()); }

// A case-sensitive search, so callers pass the three spellings they accept; any other mix of upper
// and lower case does not match.
bool Contains(const char* name, const char* a, const char* b, const char* c) {
  return std::strstr(name, a) != nullptr || std::strstr(name, b) != nullptr || std::strstr(name, c) != nullptr;
}

}  // namespace

hvqCWinHwEncoderCore::hvqCWinHwEncoderCore() = default;

// The qualified call names this class's Free outright, since virtual dispatch in a destructor
// would not reach a derived class anyway.
hvqCWinHwEncoderCore::~hvqCWinHwEncoderCore() { hvqCWinHwEncoderCore::Free(); }

// Passes the result through unchanged, so it can wrap a return statement; only failures are
// logged.
hvq::Result hvqCWinHwEncoderCore::Report(hvq::Result r) {
  if (hvq::Failed(r) && reporter != nullptr) {
    reporter->Report(false, "[hwE]=%d,%x", static_cast<int>(r), static_cast<unsigned>(hresult_));
  }
  return r;
}

int hvqCWinHwEncoderCore::GetUsage() { return context != nullptr ? context->usage : 0; }
void hvqCWinHwEncoderCore::SetUsage(int usage) {
  if (context != nullptr) context->usage = usage;
}
hvqMftContext* hvqCWinHwEncoderCore::GetMftContext() { return context; }
// Only the pointer changes: a context held before is not released here, and ReleaseContext later
// deletes whichever one is held at that time.
void hvqCWinHwEncoderCore::SetMftContext(hvqMftContext* c) { context = c; }
// With no context the getters still answer: one slice here, and a layer boundary of 1 below, so
// callers need no null test of their own.
int hvqCWinHwEncoderCore::GetSliceCount() { return context != nullptr ? context->slice_count : 1; }
int hvqCWinHwEncoderCore::GetVendor() { return context != nullptr ? context->vendor : 0; }
int hvqCWinHwEncoderCore::AtLayerBoundary() { return context != nullptr ? context->at_layer_boundary : 1; }

hvq::Result hvqCWinHwEncoderCore::Init(int usage, void* params) {
  hvq::Result r = hvqCHwEncoderCore::Init(usage, params);
  if (hvq::Failed(r)) return r;
  // Deleting first lets Init be called again without leaking the earlier picture or converter. If
  // either allocation fails, Free takes back both along with the base class's state.
  delete input_picture;
  input_picture = new (std::nothrow) hvqPictureRecord{};
  delete converter;
  converter = ns_vpp::hvqCColorSpaceCvt::Create(ns_util::CpuFlags());
  if (input_picture == nullptr || converter == nullptr) {
    Free();
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  return 0;
}

hvq::Result hvqCWinHwEncoderCore::Free() {
  // The worker must be joined before anything else is freed, because it uses the context and
  // releases it on its way out.
  StopWorker();
  hvqCHwEncoderCore::Free();
  delete input_picture;
  input_picture = nullptr;
  delete converter;
  converter = nullptr;
  configured = 0;
  return 0;
}

// ---- worker -----------------------------------------------------------------------------------

void hvqCWinHwEncoderCore::StopWorker() {
  // The stop flag is set under the lock that the worker holds while testing it, so the request
  // cannot slip in between its test and its wait. The join follows with worker_lock released,
  // since the worker needs that lock to leave.
  if (worker_thread.handle != nullptr) {
    ns_util::Lock(&worker_lock);
    worker_stop = 1;
    ns_util::Unlock(&worker_lock);
    (void)ns_util::SignalEvent(&worker_wake);
    ns_util::JoinThread(&worker_thread, &join_lock);
  }
  ns_util::CloseEventHandle(&worker_wake);
  ns_util::CloseEventHandle(&worker_second);
  // The flag records that both locks exist, so a stop before any start, or a second stop, does not
  // delete them.
  if (locks_made_) {
    ns_util::DeleteLock(&worker_lock);
    ns_util::DeleteLock(&join_lock);
    locks_made_ = false;
  }
  worker_stop = 0;
  probe_request = 0;
}

hvq::Result hvqCWinHwEncoderCore::StartWorker() {
  StopWorker();
  ns_util::InitLock(&worker_lock);
  ns_util::InitLock(&join_lock);
  // Set before the events and the thread are made, so that when one of those fails, StopWorker
  // also deletes the locks.
  locks_made_ = true;
  worker_stop = 0;
  probe_request = 0;
  if (hvq::Failed(ns_util::CreateAutoEvent(&worker_wake)) || hvq::Failed(ns_util::CreateAutoEvent(&worker_second)) ||
      hvq::Failed(ns_util::StartThread(this, &hvqCWinHwEncoderCore::WorkerMain, &worker_thread))) {
    StopWorker();
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  return 0;
}

// Only posts the request and returns 0, also when there is no worker. The outcome appears later in
// usable and in the pool, not in this return value.
hvq::Result hvqCWinHwEncoderCore::RequestProbe() {
  if (worker_thread.handle == nullptr) return 0;
  ns_util::Lock(&worker_lock);
  probe_request = 1;
  ns_util::Unlock(&worker_lock);
  (void)ns_util::SignalEvent(&worker_wake);
  return 0;
}

void hvqCWinHwEncoderCore::WorkerMain(void* self) { static_cast<hvqCWinHwEncoderCore*>(self)->WorkerRun(); }

void hvqCWinHwEncoderCore::WorkerRun() {
  // 1.
  ns_util::Lock(&worker_lock);
  while (!probe_request && !worker_stop) (void)ns_util::WaitEventUnlocked(&worker_wake, &worker_lock);
  // Read while the lock is still held. A probe requested before the stop still runs, even if the
  // stop flag is already set; a stop with no request ends the thread without touching a context.
  const bool run = probe_request != 0;
  ns_util::Unlock(&worker_lock);
  // 2.
  if (!run) return;
  // 3.
  hvq::Result r = 0;
  // An exception leaving the thread function would end the process, so it is turned into an
  // ordinary platform failure and handled like any other failed probe.
  try {
    r = Probe();
  } catch (...) {
    r = HVQ_FAIL(kHwPlatformCall);
  }
  // 4. A slow reconfiguration is no reason to give the encoder up.
  hvqCHwEncManager& pool = HwEncManager();
  const uint32_t kind = hvq::KindOf(r);
  if (kind != 0 && kind != 0xffcbu) {
    usable = 0;
    pool.CoreUnusable();
  } else {
    usable = 1;
    pool.SetHardwareAvailable(1);
  }
  // 5.
  ns_util::Lock(&worker_lock);
  while (!worker_stop) (void)ns_util::WaitEventUnlocked(&worker_wake, &worker_lock);
  ns_util::Unlock(&worker_lock);
  // The worker has slept since the probe, while the context served frames. It is taken down here,
  // on the thread that created one in Probe, before StopWorker's join returns.
  ReleaseContext();
  ns_util::Lock(&worker_lock);
  probe_request = 0;
  ns_util::Unlock(&worker_lock);
}

// Builds a context, encodes one frame at 1920x1080 in 4 slices, then switches to 1280x720 in 2
// slices and encodes another. The second pass shows that the transform survives a change of size
// while running, which SetFrameContext later relies on. Kind 0xffcb is let through after either
// pass, and the last result is returned.
hvq::Result hvqCWinHwEncoderCore::Probe() {
  // 1.
  ReleaseContext();
  context = new (std::nothrow) hvqMftContext();
  if (context == nullptr) return HVQ_FAIL(hvq::kObjectAlloc);
  context->width = 1920;
  context->height = 1080;
  context->layer_count = 1;
  context->slice_count = 4;
  context->change_flags = 0;
  // 2.
  hvq::Result r = ChooseEncoder();
  if (hvq::Succeeded(r)) r = ConfigureEncoder();
  if (hvq::Failed(r)) return r;
  // 3.
  r = Process();
  if (hvq::Failed(r) && hvq::KindOf(r) != 0xffcbu) return r;
  // 4.
  context->change_flags = kMftSize | kMftSliceSize;
  // The input buffer is not made again: the one for 1920x1080 holds 3110400 bytes and a 1280x720
  // picture needs 1382400. SetFrameContext therefore also accepts a first frame of 1280x720
  // without a new allocation.
  context->width = 1280;
  context->height = 720;
  context->layer_count = 1;
  context->slice_count = 2;
  r = Process();
  if (hvq::Failed(r) && hvq::KindOf(r) != 0xffcbu) return r;
  // 5.
  mf::safe_release(&context->output_buffer);
  probed = 1;
  HwEncManager().CoreProbed();
  return r;
}

hvq::Result hvqCWinHwEncoderCore::ChooseEncoder() {
  hvqMfLoader& l = MediaFoundation();
  if (l.loaded.load() == 0) return HVQ_FAIL(hvq::kNotInitialised);
  // 1.
  mf::activate** activates = nullptr;
  uint32_t count = 0;
  const mf::register_type_info out_type{mf::mf_media_type_video(), mf::mf_video_format_h264()};
  hresult_ = l.enum_ex(mf::mft_category_video_encoder(), mf::mft_enum_flag_hardware, nullptr, &out_type,
                       &activates, &count);
  if (mf::failed(static_cast<mf::hresult>(hresult_)) || activates == nullptr) {
    if (activates != nullptr) mf::free_memory(activates);
    return HVQ_FAIL(kHwPlatformCall);
  }
  // The enumeration gives the caller both the array and a reference on each entry, so every exit
  // below has to run this once. Entries may be null.
  auto release_all = [&]() {
    for (uint32_t k = 0; k < count; ++k) {
      if (activates[k] != nullptr) activates[k]->release();
    }
    mf::free_memory(activates);
    activates = nullptr;
  };
  // 2.
  int intel = -1, nvidia = -1;
  // One entry whose name cannot be read fails the whole choice. When several entries match the
  // same vendor, the last one wins, because each match overwrites the stored index.
  for (uint32_t k = 0; k < count; ++k) {
    char* name = nullptr;
    uint32_t length = 0;
    hresult_ = activates[k] != nullptr
                   ? activates[k]->get_allocated_string(mf::mft_friendly_name_attribute(), &name, &length)
                   : mf::e_pointer;
    if (mf::failed(static_cast<mf::hresult>(hresult_)) || name == nullptr) {
      if (name != nullptr) mf::free_memory(name);
      release_all();
      return HVQ_FAIL(kHwPlatformCall);
    }
    if (Contains(name, "Intel", "intel", "INTEL")) intel = static_cast<int>(k);
    if (Contains(name, "Nvidia", "nvidia", "NVIDIA")) nvidia = static_cast<int>(k);
    mf::free_memory(name);
  }
  // 3. and 4., under one hold of the pool's lock.
  hvqCHwEncManager& pool = HwEncManager();
  int chosen = -1;
  // On failure chosen stays negative, which lets the caller go on to the next vendor. The HRESULT
  // of the last attempt is kept.
  auto activate = [&](int index, int vendor) {
    void* p = nullptr;
    hresult_ = activates[index]->activate_object(mf::iid_transform(), &p);
    if (mf::succeeded(static_cast<mf::hresult>(hresult_)) && p != nullptr) {
      context->transform = static_cast<mf::transform*>(p);
      context->vendor = vendor;
      chosen = index;
    }
  };
  // Vendor 2 is tried before vendor 1. With a single encoder in the list no claim is made; with
  // several, the pool must grant the vendor first, so the claims and the activation happen under
  // the same hold of its lock. An encoder of neither vendor is never activated, and the choice
  // then fails.
  pool.ChooseLocked([&] {
    if (count == 1) {
      if (nvidia == 0) activate(0, 2);
      if (chosen < 0 && intel == 0) activate(0, 1);
    } else {
      if (nvidia >= 0 && pool.ClaimVendor(2)) activate(nvidia, 2);
      if (chosen < 0 && intel >= 0 && pool.ClaimVendor(1)) activate(intel, 1);
    }
  });
  // 5.
  if (chosen < 0) {
    release_all();
    return HVQ_FAIL(kHwPlatformCall);
  }
  // 6.
  char* name = nullptr;
  hresult_ = activates[chosen]->get_allocated_string(mf::mft_friendly_name_attribute(), &name, nullptr);
  const bool named = mf::succeeded(static_cast<mf::hresult>(hresult_)) && name != nullptr;
  if (name != nullptr) mf::free_memory(name);
  release_all();
  if (!named) return HVQ_FAIL(kHwPlatformCall);
  // 7.
  if (context->transform == nullptr) return HVQ_FAIL(kHwPlatformMissing);
  mf::attributes* attributes = nullptr;
  hresult_ = context->transform->get_attributes(&attributes);
  if (mf::failed(static_cast<mf::hresult>(hresult_)) || attributes == nullptr) return HVQ_FAIL(kHwPlatformCall);
  // An asynchronous transform refuses further work until its client sets the unlock attribute, so
  // this comes before the events are requested and the types are set. The chain stops at the first
  // failure and keeps that HRESULT.
  mf::hresult hr = attributes->set_uint32(mf::mf_transform_async_unlock(), 1);
  if (mf::succeeded(hr)) hr = attributes->set_uint32(mf::mft_support_dynamic_format_change(), 1);
  if (mf::succeeded(hr)) hr = attributes->set_uint32(mf::codecapi_av_low_latency_mode(), 1);
  attributes->release();
  hresult_ = hr;
  if (mf::failed(hr)) return HVQ_FAIL(kHwPlatformCall);
  // 8.
  context->callbacks = new (std::nothrow) hvqHmftEncoderCallbacks();
  if (context->callbacks == nullptr) return HVQ_FAIL(kHwPlatformMissing);
  // Failures from here on leave the transform and the callback object in the context;
  // ReleaseContext frees them.
  if (context->callbacks->Init(context->transform) != 0) return HVQ_FAIL(kHwPlatformCall);
  return 0;
}

// Records the HRESULT and tests it in one go, so in a chain joined by || the recorded value is
// that of the step that failed.
bool hvqCWinHwEncoderCore::Ok(mf::hresult hr) {
  hresult_ = hr;
  return mf::succeeded(hr);
}

// Uses the context's one shared variant, overwriting its type and value. The HRESULT is only
// returned; a caller that wants it recorded wraps the call in Ok.
mf::hresult hvqCWinHwEncoderCore::SetCodecUi4(const mf::guid& key, uint32_t v) {
  context->value.vt = mf::vt_ui4;
  context->value.value = v;
  return context->codec->set_value(key, &context->value);
}

// Runs once per context, right after ChooseEncoder. Codec settings come first, then the input
// sample and buffer, then the output type before the input type, as encoder transforms expect, and
// last the flush and the start of the stream, after which the transform begins to ask for input.
hvq::Result hvqCWinHwEncoderCore::ConfigureEncoder() {
  hvqMfLoader& l = MediaFoundation();
  hvqMftContext& c = *context;
  // 1.
  if (!Ok(mf::query(c.transform, mf::iid_codec_api(), &c.codec))) return HVQ_FAIL(kHwPlatformCall);
  // 2.
  if (!Ok(SetCodecUi4(mf::codecapi_av_enc_video_temporal_layer_count(), static_cast<uint32_t>(c.layer_count)))) {
    return HVQ_FAIL(kHwPlatformCall);
  }
  if (!Ok(SetCodecUi4(mf::codecapi_av_enc_common_quality_vs_speed(), 100))) return HVQ_FAIL(kHwPlatformCall);
  (void)SetCodecUi4(mf::codecapi_av_enc_video_min_qp(), 12);
  (void)SetCodecUi4(mf::codecapi_av_enc_video_max_qp(), 36);
  // The largest group length leaves key frames to explicit requests, made through the
  // force-key-frame setting in ApplyReconfiguration. The two QP bounds just above are optional:
  // their results are dropped, so a transform that rejects them is still used.
  if (!Ok(SetCodecUi4(mf::codecapi_av_enc_mpv_gop_size(), 0xFFFFFFFFu))) return HVQ_FAIL(kHwPlatformCall);
  if (Ok(SetCodecUi4(mf::codecapi_av_enc_slice_control_mode(), mf::slice_control_mode_mb_row))) {
    mf::variant v;
    // The mode is read back because a transform may accept the call and still keep another mode.
    // The size is a count of macroblock rows only in this mode, so otherwise it is left unset and
    // configuration carries on.
    if (Ok(c.codec->get_value(mf::codecapi_av_enc_slice_control_mode(), &v)) &&
        static_cast<uint32_t>(v.value) == mf::slice_control_mode_mb_row && (v.value >> 32) == 0) {
      const int slices = c.slice_count > 0 ? c.slice_count : 1;
      // Rounds up to whole macroblock rows per slice: 1080 / 4 = 270 lines, and (270 + 15) / 16 =
      // 17 rows, so four slices cover the 68 rows of the picture. For 720 lines in 2 slices it
      // gives 23 rows.
      const int rows = c.height / slices;
      if (!Ok(SetCodecUi4(mf::codecapi_av_enc_slice_control_size(), static_cast<uint32_t>((rows + 15) / 16)))) {
        return HVQ_FAIL(kHwPlatformCall);
      }
    }
  } else {
    return HVQ_FAIL(kHwPlatformCall);
  }
  // 3.
  mf::safe_release(&c.input_sample);
  if (!Ok(l.create_sample(&c.input_sample))) return HVQ_FAIL(kHwPlatformCall);
  mf::safe_release(&c.input_buffer);
  // NV12 takes one and a half bytes per pixel. The product is formed in 64 bits before it is
  // narrowed, so it cannot overflow on the way.
  const uint32_t bytes = static_cast<uint32_t>(int64_t{c.width} * c.height * 3 / 2);
  if (!Ok(l.create_memory_buffer(bytes, &c.input_buffer))) return HVQ_FAIL(kHwPlatformCall);
  (void)c.input_buffer->set_current_length(bytes);
  // 4.
  c.profile = 100;
  mf::safe_release(&c.output_type);
  if (!Ok(l.create_media_type(&c.output_type))) return HVQ_FAIL(kHwPlatformCall);
  mf::media_type* o = c.output_type;
  if (!Ok(o->set_guid(mf::mf_mt_major_type(), mf::mf_media_type_video())) ||
      !Ok(o->set_guid(mf::mf_mt_subtype(), mf::mf_video_format_h264())) ||
      !Ok(o->set_uint32(mf::mf_mt_mpeg2_profile(), static_cast<uint32_t>(c.profile))) ||
      !Ok(o->set_uint32(mf::mf_mt_compressed(), 1)) ||
      !Ok(o->set_uint32(mf::mf_mt_interlace_mode(), mf::mf_video_interlace_progressive)) ||
      !Ok(mf::set_attribute_size(o, mf::mf_mt_frame_size(), static_cast<uint32_t>(c.width),
                                 static_cast<uint32_t>(c.height))) ||
      !Ok(mf::set_attribute_ratio(o, mf::mf_mt_frame_rate(), 30, 1)) ||
      !Ok(mf::set_attribute_ratio(o, mf::mf_mt_pixel_aspect_ratio(), 1, 1)) ||
      !Ok(c.transform->set_output_type(0, o, 0))) {
    return HVQ_FAIL(kHwPlatformCall);
  }
  // 5.
  mf::safe_release(&c.input_type);
  if (!Ok(l.create_media_type(&c.input_type))) return HVQ_FAIL(kHwPlatformCall);
  mf::media_type* i = c.input_type;
  if (!Ok(i->set_guid(mf::mf_mt_major_type(), mf::mf_media_type_video())) ||
      !Ok(i->set_guid(mf::mf_mt_subtype(), mf::mf_video_format_nv12())) ||
      !Ok(i->set_uint32(mf::mf_mt_compressed(), 0)) ||
      !Ok(i->set_uint32(mf::mf_mt_interlace_mode(), mf::mf_video_interlace_progressive)) ||
      !Ok(mf::set_attribute_size(i, mf::mf_mt_frame_size(), static_cast<uint32_t>(c.width),
                                 static_cast<uint32_t>(c.height))) ||
      !Ok(mf::set_attribute_ratio(i, mf::mf_mt_frame_rate(), 30, 1)) ||
      !Ok(mf::set_attribute_ratio(i, mf::mf_mt_pixel_aspect_ratio(), 1, 1)) ||
      !Ok(c.transform->set_input_type(0, i, 0))) {
    return HVQ_FAIL(kHwPlatformCall);
  }
  // 6.
  if (!Ok(c.transform->process_message(mf::mft_message_command_flush, 0)) ||
      !Ok(c.transform->process_message(mf::mft_message_notify_start_of_stream, 0))) {
    return HVQ_FAIL(kHwPlatformCall);
  }
  return 0;
}

void hvqCWinHwEncoderCore::ReleaseContext() {
  if (context == nullptr) return;
  hvqMftContext* c = context;
  // The end messages and the shutdown need a live library and transform. Errors and exceptions
  // here are ignored, because the releases below have to happen in any case.
  if (MediaFoundation().loaded.load() != 0 && c->transform != nullptr) {
    try {
      (void)c->transform->process_message(mf::mft_message_notify_end_of_stream, 0);
      (void)c->transform->process_message(mf::mft_message_notify_end_streaming, 0);
      mf::shutdown_iface* s = nullptr;
      if (mf::succeeded(mf::query(c->transform, mf::iid_shutdown(), &s)) && s != nullptr) {
        (void)s->shutdown();
        s->release();
      }
    } catch (...) {
    }
  }
  // If a release throws, the pointer is still nulled and the remaining objects still get their
  // turn.
  auto guarded = [](auto** p) {
    try {
      mf::safe_release(p);
    } catch (...) {
      *p = nullptr;
    }
  };
  guarded(&c->transform);
  guarded(&c->input_buffer);
  guarded(&c->output_buffer);
  guarded(&c->input_sample);
  guarded(&c->input_type);
  guarded(&c->output_type);
  guarded(&c->codec);
  // The callback object goes after the transform has been shut down, since the standing event
  // request names it.
  delete c->callbacks;
  c->callbacks = nullptr;
  delete c;
  context = nullptr;
  probed = 0;
}

// ---- per frame --------------------------------------------------------------------------------

void hvqCWinHwEncoderCore::RecomputeBitrate() {
  if (layer_config == nullptr || context == nullptr) return;
  // 1.
  const double f = layer_config->frame_rate;
  const int64_t r = layer_config->bitrate;
  if (std::fabs(f) <= 1e-6 || r == 0) return;
  // 2. The transform runs at 30 frames per second: scale the mean to the real rate.
  const double scaled = std::llround(static_cast<double>(r) * 30.0 / f);
  // Example: 1500000 bits per second at 15 frames per second become 3000000, because the transform
  // believes it gets 30 frames per second and would otherwise spend half the budget on each
  // picture. Values beyond the 32-bit range are capped at 2147483647.
  const int64_t now = scaled > 2147483647.0 ? 2147483647 : static_cast<int64_t>(scaled);
  // 3.
  if (last_bitrate != 0 && std::llabs(now - last_bitrate) * 100 / std::llabs(int64_t{last_bitrate}) <= 10) return;
  // 4.
  last_bitrate = static_cast<int32_t>(now);
  // Reached on the first call or when the rate moved by more than 10 percent in whole numbers.
  // From 2000000, a new 2200000 gives 10 and is ignored, while 2220000 gives 11 and is taken. The
  // comparison is with the last rate taken, so slow drift adds up until it counts.
  if (now != context->mean_bitrate) {
    context->change_flags |= kMftBitrate;
    context->mean_bitrate = static_cast<int32_t>(now);
  }
}

hvq::Result hvqCWinHwEncoderCore::ConfigureRateControl() {
  hvqMftContext& c = *context;
  hvqEncLayerConfig& l = *layer_config;
  // 1.
  input_picture->width = input_picture->regionWidth = c.width;
  input_picture->height = input_picture->regionHeight = c.height;
  input_picture->stride[0] = input_picture->stride[1] = input_picture->stride[2] = c.width;
  input_picture->format = 2048;
  if (c.codec == nullptr || c.transform == nullptr) return HVQ_FAIL(kHwPlatformCall);
  // 2.
  if (l.cavlc != 0) {
    c.value.vt = mf::vt_bool;
    c.value.value = static_cast<uint16_t>(mf::variant_false);
    if (!Ok(c.codec->set_value(mf::codecapi_av_enc_h264_cabac_enable(), &c.value))) return HVQ_FAIL(kHwPlatformCall);
  }
  // 3.
  c.change_flags = 0;
  // The flags were cleared just above because those left by the probe have already been applied. A
  // nonzero bitrate selects constant bitrate; zero selects constant quality with the layer's fixed
  // QP.
  if (l.bitrate != 0) {
    c.value.vt = mf::vt_ui4;
    c.value.value = mf::rate_control_mode_cbr;
    if (!Ok(c.codec->set_value(mf::codecapi_av_enc_common_rate_control_mode(), &c.value))) {
      return HVQ_FAIL(kHwPlatformCall);
    }
    c.mean_bitrate = 0;
    RecomputeBitrate();
    // The rate is sent directly below, so the flag that RecomputeBitrate may have raised would
    // only send it a second time.
    c.change_flags &= ~kMftBitrate;
    c.value.vt = mf::vt_ui4;
    c.value.value = static_cast<uint32_t>(c.mean_bitrate);
    if (!Ok(c.codec->set_value(mf::codecapi_av_enc_common_mean_bit_rate(), &c.value))) {
      return HVQ_FAIL(kHwPlatformCall);
    }
  } else {
    c.value.vt = mf::vt_ui4;
    c.value.value = mf::rate_control_mode_quality;
    if (!Ok(c.codec->set_value(mf::codecapi_av_enc_common_rate_control_mode(), &c.value))) {
      return HVQ_FAIL(kHwPlatformCall);
    }
    c.value.vt = mf::vt_ui8;
    c.value.value = static_cast<uint64_t>(l.fixqp);
    if (!Ok(c.codec->set_value(mf::codecapi_av_enc_video_encode_qp(), &c.value))) return HVQ_FAIL(kHwPlatformCall);
    // 4. The field holds the last value set.
    c.mean_bitrate = l.fixqp;
    // From now on mean_bitrate holds a QP. The flag outlives the per-frame clearing and keeps
    // ApplyReconfiguration from sending that number as a bitrate.
    c.change_flags |= kMftFixedQp;
  }
  if (!Ok(c.transform->set_output_type(0, c.output_type, 0)) || !Ok(c.transform->set_input_type(0, c.input_type, 0))) {
    return HVQ_FAIL(kHwPlatformCall);
  }
  // 5.
  if (reporter != nullptr) reporter->Report(false, "[S]=%d,%d", 1, c.vendor);
  return 0;
}

// Call it before EncodePicture for each frame: it sets the flags that ApplyReconfiguration acts on
// and makes the input buffer fit. Rate control is set up on the first call only. Bitrate and layer
// count change only at a layer boundary; between boundaries the old values stay in force.
hvq::Result hvqCWinHwEncoderCore::SetFrameContext(hvqEncLayerConfig* config, int measure_flag, int kind) {
  // 1.
  if (context == nullptr || input_picture == nullptr || config == nullptr) return HVQ_FAIL(hvq::kNullArg);
  hvqCHwEncoderCore::SetFrameContext(config, measure_flag, kind);
  hvqMftContext& c = *context;
  // 2.
  if (!configured) {
    if (hvq::Result r = ConfigureRateControl(); hvq::Failed(r)) return Report(r);
    configured = 1;
  }
  // 3.
  c.change_flags &= kMftFixedQp;
  if (kind == 2) c.change_flags |= kMftKeyFrame;
  // 4.
  if (config->bitrate != 0 && c.at_layer_boundary) RecomputeBitrate();
  // 5.
  if (config->temporal_layers != c.layer_count && c.at_layer_boundary) {
    c.change_flags |= kMftLayers;
    c.layer_count = config->temporal_layers;
  }
  // 6. Compared as the transform takes it, so an unlisted profile does not restart every frame.
  const int profile = config->profile_idc == 66 || config->profile_idc == 77 ? config->profile_idc : 100;
  if (profile != c.profile) {
    c.change_flags |= kMftProfile;
    c.profile = profile;
  }
  // 7.
  const int w = config->width, h = config->height;
  if (w == input_picture->width && h == input_picture->height && w == c.width && h == c.height) {
    // The slice count is decided here and not by the caller, so it is written back into the
    // configuration on this path as well as after a change of size.
    config->slices.slice_num = c.slice_count;
    return 0;
  }
  // 8. A key frame asked for stays asked for: a transform that carries its stream on across the
  // restart would otherwise give no IDR, and the key-frame wait after a hand-over needs one.
  c.change_flags |= kMftSize | kMftSliceSize;
  input_picture->width = input_picture->regionWidth = w;
  input_picture->height = input_picture->regionHeight = h;
  input_picture->regionX = input_picture->regionY = 0;
  input_picture->stride[0] = input_picture->stride[1] = input_picture->stride[2] = w;
  input_picture->format = 2048;
  c.width = w;
  c.height = h;
  // The limit is on the area, not on each side: 1920x1080 and 1088x1920 pass, while 2048x1024,
  // with 2097152 pixels, is refused.
  if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxInputArea) return Report(HVQ_FAIL(hvq::kSize));
  mf::safe_release(&c.input_buffer);
  const uint32_t bytes = static_cast<uint32_t>(int64_t{w} * h * 3 / 2);
  hvqMfLoader& l = MediaFoundation();
  // Without the library the call is replaced by a failure code, so that hresult_ has something to
  // report.
  mf::hresult hr = l.loaded.load() != 0 ? l.create_memory_buffer(bytes, &c.input_buffer) : mf::e_fail;
  hresult_ = hr;
  if (mf::failed(hr) || c.input_buffer == nullptr) return Report(HVQ_FAIL(kHwPlatformCall));
  (void)c.input_buffer->set_current_length(bytes);
  const int64_t area = int64_t{(w + 15) / 16 * 16} * ((h + 15) / 16 * 16);
  // Both sides are first rounded up to 16. 1920x1080 counts as 1920x1088 and gets 4 slices,
  // 1280x720 has 921600 pixels and gets 2, and 640x360 counts as 640x368 and gets 1.
  c.slice_count = area >= int64_t{1600} * 912 ? 4 : area >= int64_t{1120} * 640 ? 2 : 1;
  config->slices.slice_num = c.slice_count;
  return 0;
}

// Turns the frame's flags into transform calls. Size, profile, slice size or a hand-over need the
// stream ended and started again, while key frame, bitrate and layer count are set on the running
// stream. The first failing call ends it, with the earlier ones already in effect.
hvq::Result hvqCWinHwEncoderCore::ApplyReconfiguration() {
  hvqMftContext& c = *context;
  const int32_t f = c.change_flags;
  // 1.
  if ((f & kMftKeyFrame) && !Ok(SetCodecUi4(mf::codecapi_av_enc_video_force_key_frame(), 1))) {
    return HVQ_FAIL(kHwPlatformCall);
  }
  // 2.
  if ((f & (kMftSize | kMftProfile | kMftSliceSize)) || hand_over) {
    if (!Ok(c.transform->process_message(mf::mft_message_notify_end_of_stream, 0))) return HVQ_FAIL(kHwPlatformCall);
    if (f & kMftSize) {
      if (!Ok(mf::set_attribute_size(c.output_type, mf::mf_mt_frame_size(), static_cast<uint32_t>(c.width),
                                     static_cast<uint32_t>(c.height))) ||
          !Ok(mf::set_attribute_size(c.input_type, mf::mf_mt_frame_size(), static_cast<uint32_t>(c.width),
                                     static_cast<uint32_t>(c.height)))) {
        return HVQ_FAIL(kHwPlatformCall);
      }
    }
    if ((f & kMftProfile) && !Ok(c.output_type->set_uint32(mf::mf_mt_mpeg2_profile(), static_cast<uint32_t>(c.profile)))) {
      return HVQ_FAIL(kHwPlatformCall);
    }
    if (f & kMftSliceSize) {
      mf::variant v;
      // Here a failed read is an error, unlike in ConfigureEncoder; a different mode still only
      // skips the size.
      if (!Ok(c.codec->get_value(mf::codecapi_av_enc_slice_control_mode(), &v))) return HVQ_FAIL(kHwPlatformCall);
      if (static_cast<uint32_t>(v.value) == mf::slice_control_mode_mb_row && (v.value >> 32) == 0) {
        const int slices = c.slice_count > 0 ? c.slice_count : 1;
        const int rows = c.height / slices;
        if (!Ok(SetCodecUi4(mf::codecapi_av_enc_slice_control_size(), static_cast<uint32_t>((rows + 15) / 16)))) {
          return HVQ_FAIL(kHwPlatformCall);
        }
      }
    }
    if (!Ok(c.transform->set_output_type(0, c.output_type, 0)) || !Ok(c.transform->set_input_type(0, c.input_type, 0)) ||
        !Ok(c.transform->process_message(mf::mft_message_command_flush, 0))) {
      return HVQ_FAIL(kHwPlatformCall);
    }
    // The counts belong to the stream that was just flushed. They are zeroed before the start
    // message, because that message makes the transform ask for input again and clearing them
    // later could lose the new request.
    c.callbacks->need_input.store(0);
    c.callbacks->have_output.store(0);
    if (!Ok(c.transform->process_message(mf::mft_message_notify_start_of_stream, 0))) return HVQ_FAIL(kHwPlatformCall);
    if (hand_over) {
      // After a hand-over the timing starts afresh, so frames timed earlier do not weigh on the
      // overload check.
      timed_frames = 0;
      average_time_us = 0;
      last_time_us = 0;
    }
  }
  // 3.
  if ((f & kMftBitrate) && !(f & kMftFixedQp) &&
      !Ok(SetCodecUi4(mf::codecapi_av_enc_common_mean_bit_rate(), static_cast<uint32_t>(c.mean_bitrate)))) {
    return HVQ_FAIL(kHwPlatformCall);
  }
  if ((f & kMftLayers) &&
      !Ok(SetCodecUi4(mf::codecapi_av_enc_video_temporal_layer_count(), static_cast<uint32_t>(c.layer_count)))) {
    return HVQ_FAIL(kHwPlatformCall);
  }
  return 0;
}

// Feeds exactly one input and collects exactly one output, in whichever order the events allow.
// Requests beyond that stay counted for the next frame. It relies on the low-latency mode set in
// ChooseEncoder, since a transform that held pictures back would never deliver the awaited output.
hvq::Result hvqCWinHwEncoderCore::EventLoop() {
  hvqMftContext& c = *context;
  hvqCHwEncManager& pool = HwEncManager();
  (void)pool;
  bool input_pending = true, output_pending = true;
  const int64_t start = NowUs();
  while (input_pending || output_pending) {
    // The short wait only paces the loop: after 10 ms the counters and the clock are looked at
    // even if no signal came.
    if (c.callbacks->wake != nullptr) (void)c.callbacks->wake->wait(kEventWaitMs);
    while (c.callbacks->need_input.load() > 0 && input_pending) {
      input_pending = false;
      c.callbacks->need_input.fetch_sub(1);
      hresult_ = c.input_sample->add_buffer(c.input_buffer);
      if (mf::failed(static_cast<mf::hresult>(hresult_))) return HVQ_FAIL(kHwPlatformCall);
      hresult_ = c.transform->process_input(0, c.input_sample, 0);
      if (static_cast<mf::hresult>(hresult_) == mf::mf_e_notaccepting) break;
      if (mf::failed(static_cast<mf::hresult>(hresult_))) return HVQ_FAIL(kHwPlatformCall);
    }
    while (c.callbacks->have_output.load() > 0 && output_pending) {
      mf::output_data_buffer buffer{};
      uint32_t status = 0;
      const mf::hresult hr = c.transform->process_output(0, 1, &buffer, &status);
      hresult_ = hr;
      // The transform wants its output type confirmed before it hands over data. The output count
      // is not lowered here, so the same output is fetched on a later turn.
      if (hr == mf::mf_e_transform_stream_change && (buffer.status & mf::mft_output_data_buffer_format_change) != 0) {
        mf::safe_release(&buffer.out_sample);
        mf::safe_release(&buffer.events);
        hresult_ = c.transform->set_output_type(0, c.output_type, 0);
        if (mf::failed(static_cast<mf::hresult>(hresult_))) return HVQ_FAIL(kHwPlatformCall);
        break;  // tried again after the time check
      }
      if (mf::failed(hr) || buffer.out_sample == nullptr) {
        mf::safe_release(&buffer.out_sample);
        mf::safe_release(&buffer.events);
        return HVQ_FAIL(kHwPlatformCall);
      }
      // Only the newest output is kept, so the previous buffer must go before its pointer is
      // overwritten.
      mf::safe_release(&c.output_buffer);
      hresult_ = buffer.out_sample->convert_to_contiguous_buffer(&c.output_buffer);
      mf::safe_release(&buffer.out_sample);
      mf::safe_release(&buffer.events);
      if (mf::failed(static_cast<mf::hresult>(hresult_))) return HVQ_FAIL(kHwPlatformCall);
      c.callbacks->have_output.fetch_sub(1);
      output_pending = false;
    }
    // Checked once per turn, so repeated format changes are bounded by the same 5 s as missing
    // events.
    if (NowUs() - start >= kEventLoopLimitUs) {
      if (reporter != nullptr) {
        reporter->Report(false, "[hwE]=%d,overtime", static_cast<int>(kHwEventLoopOvertimeCode));
      }
      return kHwEventLoopOvertimeCode;
    }
  }
  return 0;
}

// One frame from settings to output. The input buffer must already be filled; on success the
// encoded data is in context->output_buffer, which the caller releases.
hvq::Result hvqCWinHwEncoderCore::Process() {
  if (context == nullptr || context->transform == nullptr || context->codec == nullptr ||
      context->callbacks == nullptr || context->input_sample == nullptr || context->input_buffer == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  const int64_t start = NowUs();
  // 1.-3.
  if (hvq::Result r = ApplyReconfiguration(); hvq::Failed(r)) return r;
  // 4.
  if (NowUs() - start >= kReconfigureLimitUs) {
    // The new settings are already in effect at this point; only the encoding of this frame is
    // given up.
    if (reporter != nullptr) {
      reporter->Report(false, "[hwE]=%d,SetOutputType overtime", static_cast<int>(kHwReconfigOvertimeCode));
    }
    return kHwReconfigOvertimeCode;
  }
  // 5.
  const int64_t loop_start = NowUs();
  hvq::Result r = EventLoop();
  // 6.
  const mf::hresult removed = context->input_sample->remove_all_buffers();
  // The buffer was taken off the sample before this test, whatever the loop returned. EventLoop
  // adds it again for every frame, so a leftover would make the next sample carry it twice.
  if (hvq::Failed(r)) return r;
  if (mf::failed(removed)) {
    hresult_ = removed;
    return HVQ_FAIL(kHwPlatformCall);
  }
  // 7.
  if (measure == 1) {
    const int64_t d = NowUs() - loop_start;
    last_time_us = d;
    // A moving average in which the new frame weighs one twentieth. The first value is capped at
    // 200000, so one slow start does not count as overload by itself. With 300000 per frame the
    // second average is (3800000 + 300000) * 5 / 100 = 205000.
    average_time_us = timed_frames == 0 ? std::min<int64_t>(d, kOverloadUs) : (average_time_us * 19 + d) * 5 / 100;
    ++timed_frames;
    if (timed_frames >= kOverloadFrames && average_time_us > kOverloadUs) {
      if (reporter != nullptr) {
        reporter->Report(false, "[hwE]=%d,%d,%lld,%lld,overload", 0, timed_frames,
                         static_cast<long long>(average_time_us), static_cast<long long>(d));
      }
      // The frame itself was encoded, but the failure tells the caller that this encoder is too
      // slow to keep using.
      return HVQ_FAIL(kHwPlatformCall);
    }
  } else {
    // A frame that is not measured resets the series, so the 30 frames must follow one another.
    timed_frames = 0;
    average_time_us = 0;
  }
  return 0;
}

// Converts the picture into the locked input buffer, runs Process and has RewriteOutput fill the
// caller's buffer. Every failure goes through Report. out->kind and out->size are written only
// after everything succeeded, because the work is done on a local copy.
hvq::Result hvqCWinHwEncoderCore::EncodePicture(hvqPictureRecord* picture, hvqEncLayerOutput* out) {
  // 1.
  if (context == nullptr || input_picture == nullptr || converter == nullptr || picture == nullptr ||
      out == nullptr || context->input_buffer == nullptr) {
    return Report(HVQ_FAIL(hvq::kNullArg));
  }
  hvqEncLayerOutput local{};
  local.kind = 1;
  local.capacity = out->capacity;
  hvqMftContext& c = *context;
  // 2.
  uint8_t* data = nullptr;
  uint32_t max_length = 0, length = 0;
  hresult_ = c.input_buffer->lock(&data, &max_length, &length);
  if (mf::failed(static_cast<mf::hresult>(hresult_)) || data == nullptr) return Report(HVQ_FAIL(kHwPlatformCall));
  const int64_t luma = int64_t{c.width} * c.height;
  hvq::Result r = 0;
  // Compares the buffer's real capacity with the NV12 size before the converter writes: 1280x720
  // has 921600 luma bytes and needs 1382400. A larger buffer is fine.
  if (int64_t{max_length} < luma * 3 / 2) {
    r = HVQ_FAIL(hvq::kSize);
  } else {
    input_picture->plane[0] = data;
    input_picture->plane[1] = data + luma;
    input_picture->plane[2] = data + luma + luma / 4;
    input_picture->width = input_picture->regionWidth = c.width;
    input_picture->height = input_picture->regionHeight = c.height;
    input_picture->regionX = input_picture->regionY = 0;
    input_picture->stride[0] = input_picture->stride[1] = input_picture->stride[2] = c.width;
    input_picture->format = 2048;
    r = converter->Process(picture, input_picture);
  }
  // Unlocked on both paths, so the conversion result is examined only afterwards; returning
  // earlier would leave the buffer locked.
  hresult_ = c.input_buffer->unlock();
  if (hvq::Failed(r)) return Report(r);
  if (mf::failed(static_cast<mf::hresult>(hresult_))) return Report(HVQ_FAIL(kHwPlatformCall));
  (void)c.input_buffer->set_current_length(static_cast<uint32_t>(luma * 3 / 2));
  // 3.
  r = Process();
  if (hvq::Failed(r)) return Report(r);
  // 4.
  if (c.output_buffer == nullptr) return Report(HVQ_FAIL(kHwPlatformCall));
  uint8_t* bytes = nullptr;
  hresult_ = c.output_buffer->lock(&bytes, &max_length, &length);
  if (mf::failed(static_cast<mf::hresult>(hresult_))) return Report(HVQ_FAIL(kHwPlatformCall));
  if (bytes == nullptr) {
    (void)c.output_buffer->unlock();
    return Report(HVQ_FAIL(kHwPlatformCall));
  }
  // Tested before any byte is rewritten, so an oversized frame fails as a whole instead of being
  // cut off.
  if (static_cast<int64_t>(length) > local.capacity) {
    if (reporter != nullptr) {
      reporter->Report(false, "[hwE]=%d,%d,%d,%p,BitStrErr", 0, static_cast<int>(length), local.capacity,
                       static_cast<void*>(bytes));
    }
    (void)c.output_buffer->unlock();
    mf::safe_release(&c.output_buffer);
    return Report(HVQ_FAIL(kHwOutputSize));
  }
  // 5.
  local.buffer = out->buffer;
  local.info = out->info;
  r = RewriteOutput(bytes, static_cast<int>(length), &local);
  // 6.
  hresult_ = c.output_buffer->unlock();
  // RewriteOutput reads straight from the locked memory, so the unlock and release wait until it
  // is done, and its result is tested after them to keep the error path from leaking the buffer.
  mf::safe_release(&c.output_buffer);
  if (hvq::Failed(r)) return Report(r);
  if (mf::failed(static_cast<mf::hresult>(hresult_))) return Report(HVQ_FAIL(kHwPlatformCall));
  out->kind = 1;
  out->size = local.size;
  // 7.
  if (hand_over) {
    // Cleared only once a frame has been delivered, so a failed frame leaves the hand-over pending
    // and the next one restarts the stream again. If the delivered frame was not of kind 2, the
    // kind that requests a key frame, key_wait is set.
    hand_over = 0;
    dropped = 0;
    key_wait = frame_kind != 2 ? 1 : 0;
  }
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
