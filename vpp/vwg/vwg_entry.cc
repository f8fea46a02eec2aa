// The flat entry points of the OpenCL layer and the factories behind them. They live with the
// layer, not with the codec's other entry points, so that the library's own algorithms (the
// background extraction makes its wrapper through vwgCreateWrapper) reach them without linking
// the codec, which links this library.
#include <atomic>

#include "codec/api/hvq_codec.h"
#include "codec/api/result.h"
#include "vpp/vwg/vwg_layer.h"

#define HVQ_SITE_BASE 0x2300

namespace hvq {
namespace {

// The OpenCL layer of the video-processing library, unless a test installs its own.
std::atomic<PlatformFactory> g_platform_factory{&ns_vwg::CreatePlatform};
std::atomic<WrapperFactory> g_wrapper_factory{&ns_vwg::CreateWrapper};

}  // namespace

void InstallPlatformFactories(PlatformFactory p, WrapperFactory w) {
  g_platform_factory.store(p);
  g_wrapper_factory.store(w);
}

}  // namespace hvq

int32_t vwgCreatePlatform(vwgPlatform** platform, void* options) {
  if (platform == nullptr) return static_cast<int32_t>(0xff34ffbfu);
  hvq::PlatformFactory factory = hvq::g_platform_factory.load();
  if (factory == nullptr) return static_cast<int32_t>(HVQ_FAIL(hvq::kNotAvailable));
  hvq::Result status = 0;
  *platform = factory(&status, options);
  return static_cast<int32_t>(status);
}

int32_t vwgReleasePlatform(vwgPlatform* platform) {
  delete platform;  // the destructor waits for the worker and releases in order
  return 0;
}

int32_t vwgCreateWrapper(vwgPlatform* platform, vwgInterface** wrapper) {
  if (wrapper == nullptr) return static_cast<int32_t>(0xff12ffbfu);
  hvq::WrapperFactory factory = hvq::g_wrapper_factory.load();
  if (factory == nullptr) return static_cast<int32_t>(HVQ_FAIL(hvq::kNotAvailable));
  hvq::Result status = 0;
  *wrapper = factory(platform, &status);
  return static_cast<int32_t>(status);
}
