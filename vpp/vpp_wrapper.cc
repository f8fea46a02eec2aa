/*
 * Routes processing, parameter and option calls to one algorithm object per method id, built on
 * first use and kept until Uninit. The facade passes calls on to its engine and answers with a
 * code of its own when it has none. Init tears the engine down before it makes the event reporter,
 * which an algorithm receives only at its creation. The shared value survives Uninit, while
 * algorithms, pool and reporter do not. The test hooks are process-wide and locked, apart from the
 * engine's state.
 */
#include "vpp/vpp_wrapper.h"

#include <atomic>
#include <mutex>
#include <new>

#include "codec/util/cpu.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bilinear.h"
#include "vpp/clahe.h"
#include "vpp/blending.h"
#include "vpp/chroma_upsample.h"
#include "vpp/color_adaption.h"
#include "vpp/color_convert.h"
#include "vpp/dcc.h"
#include "vpp/deinterlace.h"
#include "vpp/denoise.h"
#include "vpp/dering.h"
#include "vpp/face_beautification.h"
#include "vpp/gv_downsample.h"
#include "vpp/post_deblock.h"
#include "vpp/rotate.h"
#include "vpp/scrolling_detect.h"
#include "vpp/sharpen.h"
#include "vpp/temporal_denoise.h"
#include "vpp/upsample.h"

namespace ns_vpp {

namespace {

// Test seams. The hooks are set by a test before engines exist; the lock only keeps a hook
// change and a lookup apart.
struct HookEntry {
  int method;
  AlgoFactoryHook hook;
  void* context;
};
constexpr int kMaxHooks = 8;
std::mutex g_hook_lock;
HookEntry g_hooks[kMaxHooks];
int g_hook_count = 0;
std::atomic<bool> g_hooks_set{false};
std::atomic<bool> g_fail_engine{false};
std::atomic<bool> g_fail_reporter{false};

bool FindHook(int method, HookEntry* out) {
  if (!g_hooks_set.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> g(g_hook_lock);
  for (int i = 0; i < g_hook_count; ++i) {
    if (g_hooks[i].method == method) {
      *out = g_hooks[i];
      return true;
    }
  }
  return false;
}

}  // namespace

// Keeps one entry per id: a second hook for the same id replaces the first in place. With all 8
// slots taken, a hook for a further id is dropped.
void SetAlgoFactoryHook(int method, AlgoFactoryHook hook, void* context) {
  std::lock_guard<std::mutex> g(g_hook_lock);
  for (int i = 0; i < g_hook_count; ++i) {
    if (g_hooks[i].method == method) {
      g_hooks[i] = {method, hook, context};
      return;
    }
  }
  if (g_hook_count < kMaxHooks) g_hooks[g_hook_count++] = {method, hook, context};
  g_hooks_set.store(true, std::memory_order_release);
}

void ClearAlgoFactoryHooks() {
  std::lock_guard<std::mutex> g(g_hook_lock);
  g_hook_count = 0;
  g_hooks_set.store(false, std::memory_order_release);
}

void FailEngineAllocation(bool fail) { g_fail_engine.store(fail); }
void FailReporterAllocation(bool fail) { g_fail_reporter.store(fail); }

// ---- engine ----

hvqCVppWrapperImpl::~hvqCVppWrapperImpl() { Uninit(); }

// Can be called again: the Uninit at the top drops the algorithms, pool and reporter of the
// previous round, so the next use of an id builds an algorithm that gets the new reporter.
hvq::Result hvqCVppWrapperImpl::Init(void* params, int reserved) {
  (void)reserved;
  Uninit();
  // A null record is taken as one without an event sink.
  hvqIEventCallBack* sink =
      params != nullptr ? static_cast<const hvqInitRecord*>(params)->eventSink : nullptr;
  reporter_ = g_fail_reporter.load() ? nullptr : new (std::nothrow) ns_util::hvqCErrHelp(sink);
  if (reporter_ == nullptr) {
    Uninit();
    return 0xff2afff0u;
  }
  return 0;
}

hvq::Result hvqCVppWrapperImpl::Uninit() {
  // The algorithms go first: they may still hold the engine's pool as a borrowed one.
  algos_.clear();
  pool_wrapper_.ReleasePool();
  // The algorithms were given this raw pointer too, so it goes after them. Setting it to null lets
  // Uninit run again, as Init and the destructor both call it.
  delete reporter_;
  reporter_ = nullptr;
  return 0;
}

hvqIVppAlgoBase* hvqCVppWrapperImpl::NewAlgo(int method) {
  HookEntry hook;
  // A hook wins over the switch, even for an id without a case there, and its null answer is
  // returned as it is.
  if (FindHook(method, &hook)) return hook.hook(method, hook.context);
  const uint32_t flags = ns_util::CpuFlags();
  switch (method) {
    case 1: return hvqCColorSpaceCvt::Create(flags);
    case 2: return hvqCRotate::Create(flags);
    case 3: return hvqCBilinear::Create(flags);
    case 4: return hvqCDenoise::Create(flags);
    case 5: return hvqCUpsample::Create(flags);
    case 6: return hvqCScrollingDetect::Create();  // reads no flags
    case 7: return hvqCBlending::Create(flags);
    case 8: return hvqCPostDeblock::Create(flags);
    case 9: return hvqCCLAHE::Create();  // reads no flags
    case 10: return hvqCSharpen::Create(flags);
    case 11: return hvqCDeinterlace::Create(flags);
    case 12: return hvqCChromaUpsample::Create(flags);
    case 13: return hvqCColorAdaption::Create(flags);
    case 14: return hvqCBackgroundExtraction::Create(flags);
    case 15: return hvqCFaceBeautification::Create(flags);
    case 16: return hvqCDCC::Create(flags);
    case 17: return hvqCGvdownsample::Create(flags);
    case 18: return hvqCDering::Create(flags);
    case 20: return hvqCTemporalDenoise::Create(flags);
    default:  // 0, 19, negative ids, ids above 20
      return nullptr;
  }
}

hvqIVppAlgoBase* hvqCVppWrapperImpl::GetAlgo(int method) {
  auto it = algos_.find(method);
  // Also returns a remembered null, so an id whose creation failed is not tried again until Uninit
  // empties the map.
  if (it != algos_.end()) return it->second.get();
  hvqIVppAlgoBase* algo = NewAlgo(method);
  if (algo != nullptr) {
    if (pool_wrapper_.pool() == nullptr) {
      pool_wrapper_.Create(pool_wrapper_.thread_count());  // a failure here is harmless
    }
    // Refusals of the creation-time parameters are the algorithm's business.
    algo->SetParam(kParamThreadMgr, &pool_wrapper_);
    algo->SetParam(kParamErrHelp, reporter_);
    // Passes the address of the engine's member, which stays the same for the engine's life;
    // SetOption with id 4 writes there.
    algo->SetParam(kParamSharedValue, &shared_value_);
  }
  algos_[method].reset(algo);
  return algo;
}

hvq::Result hvqCVppWrapperImpl::Process(int method, hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return 0xfe41ffbfu;  // a null record
  // Drops the top byte, so 0x02000005 is handled as method 5.
  const int m = method & 0xffffff;
  if (m != 5) {
    const auto odd = [](const hvqVppPicture* p) {
      // The OR has bit 0 set when at least one of the four is odd: 16, 8, 640 and 361 give 1, and
      // the call is refused. Method 5 skips this check.
      return ((p->regionX | p->regionY | p->regionWidth | p->regionHeight) & 1) != 0;
    };
    if (odd(src) || odd(dst)) return 0xfe90ffbdu;
  }
  hvqIVppAlgoBase* algo = GetAlgo(m);
  if (algo == nullptr) return 0xff0bffbfu;
  // The algorithm works on copies of the records, so the caller's paramBlock fields keep their
  // values and changes to the records are not seen outside.
  hvqVppPicture s = *src;
  hvqVppPicture t = *dst;
  // Lives on this stack frame, so the algorithm may use the block only until its Process returns.
  int32_t region[4] = {dst->regionX, dst->regionY, dst->regionWidth, dst->regionHeight};
  t.paramBlock = region;
  t.paramBlockSize = sizeof(region);
  const hvq::Result r = algo->Process(&s, &t);
  // Without a successful Init there is no reporter, and the code reaches the caller only as the
  // return value.
  if (hvq::Failed(r) && reporter_ != nullptr) {
    reporter_->Report(true, "[P]=%d", static_cast<int>(r));
  }
  return r;
}

// Splits the id: the low 24 bits are the method, the top 8 the parameter type, so 0x07000003 is
// type 7 of method 3. The mask after the shift brings a negative id's type back to 128 to 255.
hvq::Result hvqCVppWrapperImpl::SetParam(int packed_id, void* value) {
  hvqIVppAlgoBase* algo = GetAlgo(packed_id & 0xffffff);
  if (algo == nullptr) return 0xfef9ffbfu;
  return algo->SetParam((packed_id >> 24) & 0xff, value);
}

hvq::Result hvqCVppWrapperImpl::SetParam(int method, int type, void* value) {
  hvqIVppAlgoBase* algo = GetAlgo(method);
  if (algo == nullptr) return 0xfeeaffbfu;
  return algo->SetParam(type, value);
}

hvq::Result hvqCVppWrapperImpl::GetParam(int packed_id, void* out) {
  hvqIVppAlgoBase* algo = GetAlgo(packed_id & 0xffffff);
  if (algo == nullptr) return 0xfedbffbfu;
  return algo->GetParam((packed_id >> 24) & 0xff, out);
}

hvq::Result hvqCVppWrapperImpl::GetParam(int method, int type, void* out) {
  hvqIVppAlgoBase* algo = GetAlgo(method);
  if (algo == nullptr) return 0xfeccffbfu;
  return algo->GetParam(type, out);
}

hvq::Result hvqCVppWrapperImpl::SetOption(int id, void* value, void* extra) {
  // Compared with the whole id, so option 0 of method 4 cannot be reached here, while 0x01000004
  // goes on to method 4 as option 1.
  if (id == 4) {
    if (value == nullptr) return 0xfeafffc0u;
    shared_value_ = *static_cast<const int32_t*>(value);
    return 0;
  }
  // Accepted without effect; further down it would be read as option 0x70 of method 1.
  if (id == 0x70000001) return 0;
  hvqIVppAlgoBase* algo = GetAlgo(id & 0xffffff);
  if (algo == nullptr) return 0xfea7ffbfu;
  return algo->Option((id >> 24) & 0xff, value, extra);
}

// ---- facade ----

hvqCVppWrapper::hvqCVppWrapper() {
  // A failed allocation leaves a facade whose methods each return a different code, such as
  // 0xfe50ffbf from Init and 0xfe49ffbf from Uninit, so the code tells which call was made.
  engine_ = g_fail_engine.load() ? nullptr : new (std::nothrow) hvqCVppWrapperImpl();
}

hvqCVppWrapper::~hvqCVppWrapper() { delete engine_; }

hvqCVppWrapper* hvqCVppWrapper::Create() { return new (std::nothrow) hvqCVppWrapper(); }

hvq::Result hvqCVppWrapper::Init(void* params, int reserved) {
  return engine_ ? engine_->Init(params, reserved) : 0xfe50ffbfu;
}
hvq::Result hvqCVppWrapper::Uninit() { return engine_ ? engine_->Uninit() : 0xfe49ffbfu; }
hvq::Result hvqCVppWrapper::Process(int method, hvqVppPicture* src, hvqVppPicture* dst) {
  return engine_ ? engine_->Process(method, src, dst) : 0xfe42ffbfu;
}
hvq::Result hvqCVppWrapper::SetParam(int method, int type, void* value) {
  return engine_ ? engine_->SetParam(method, type, value) : 0xfe34ffbfu;
}
hvq::Result hvqCVppWrapper::SetParam(int packed_id, void* value) {
  return engine_ ? engine_->SetParam(packed_id, value) : 0xfe3bffbfu;
}
hvq::Result hvqCVppWrapper::GetParam(int method, int type, void* out) {
  return engine_ ? engine_->GetParam(method, type, out) : 0xfe26ffbfu;
}
hvq::Result hvqCVppWrapper::GetParam(int packed_id, void* out) {
  return engine_ ? engine_->GetParam(packed_id, out) : 0xfe2dffbfu;
}
hvq::Result hvqCVppWrapper::SetOption(int id, void* value, void* extra) {
  return engine_ ? engine_->SetOption(id, value, extra) : 0xfe1fffbfu;
}

}  // namespace ns_vpp
