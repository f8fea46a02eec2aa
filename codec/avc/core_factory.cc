#include "codec/avc/core_factory.h"

#include <atomic>
#include <new>

#include "codec/avc/decode_core.h"
#include "codec/avc/sc_decode_core.h"
#include "codec/transcode/trc_core.h"

#define HVQ_SITE_BASE 0x1400

namespace ns_avc {
namespace {
std::atomic<DecoderCoreFactory> g_core_hook{nullptr};
}  // namespace

void SetDecoderCoreFactoryHook(DecoderCoreFactory hook) { g_core_hook.store(hook); }

hvqIDecoderCore* CreateDecoderCore(uint32_t flags, uint32_t cpu_flags, hvq::Result* status) {
  hvq::Result dummy = 0;
  if (status == nullptr) status = &dummy;
  *status = 0;
  if (DecoderCoreFactory hook = g_core_hook.load()) return hook(flags, cpu_flags, status);
  hvqCDecodeCore* core = (flags & 0xF) == kCoreScreenContent ? new (std::nothrow) hvqCScDecodeCore()
                                                             : new (std::nothrow) hvqCDecodeCore();
  if (core == nullptr) {
    *status = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  // Flags 32..47: collector mode (collection is switched on by the owner through 0x800005).
  core->SetCollectorMode((flags & 0xF0) == kCoreCollector);
  // The constructor already made the resources; a core without them refuses every Decode, so
  // the factory refuses it here instead.
  if (core->slice_data(0) == nullptr) {
    delete core;
    *status = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  return core;
}

hvqIDecoderCore* CreateScTranscodeCore(uint32_t flags, uint32_t cpu_flags, hvq::Result* status) {
  hvq::Result dummy = 0;
  if (status == nullptr) status = &dummy;
  *status = 0;
  hvqIDecoderCore* core = hvqCScTranscodeCore::Create(flags, cpu_flags, status);
  if (core == nullptr && hvq::Succeeded(*status)) *status = HVQ_FAIL(hvq::kObjectAlloc);
  return core;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
