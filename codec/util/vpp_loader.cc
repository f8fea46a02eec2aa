/*
 * Owns at most one video-processing object, made by the hook if one is set and by the library's
 * factory otherwise. Create loads at once, so the caller gets either a loader with an initialised
 * object or null and a status.
 */
#include "codec/util/vpp_loader.h"

#include <atomic>
#include <new>

#include "vpp/vpp_wrapper.h"

namespace ns_util {
namespace {
std::atomic<VppLoaderFactory> g_factory_hook{nullptr};
// The loader's fixed results (callers and tests rely on them).
constexpr hvq::Result kLoaderAlloc = 0xffd9ffeeu;
constexpr hvq::Result kVppNotLoaded = 0xffb8ffbcu;
}  // namespace

void SetVppLoaderFactoryHook(VppLoaderFactory hook) { g_factory_hook.store(hook); }

hvqCVppLoader* hvqCVppLoader::Create(hvq::Result* status, void* params) {
  hvq::Result dummy = 0;
  if (status == nullptr) status = &dummy;
  *status = 0;
  auto* loader = new (std::nothrow) hvqCVppLoader();
  if (loader == nullptr) {
    *status = kLoaderAlloc;
    return nullptr;
  }
  *status = loader->Load(params);
  if (hvq::Failed(*status)) {
    delete loader;
    return nullptr;
  }
  return loader;
}

hvqCVppLoader::~hvqCVppLoader() { UnloadVpp(); }

hvq::Result hvqCVppLoader::Load(void* params) {
  // The old object goes first, so a failed load leaves the loader empty.
  UnloadVpp();
  VppLoaderFactory hook = g_factory_hook.load();
  hvqIVpp* vpp = hook != nullptr ? hook() : ns_vpp::hvqCVppWrapper::Create();
  if (vpp != nullptr && hvq::Succeeded(vpp->Init(params, 0))) {
    vpp_ = vpp;
    return 0;
  }
  // Covers both failures: no object, where delete does nothing, and an object whose Init failed.
  delete vpp;
  return kVppNotLoaded;
}

hvq::Result hvqCVppLoader::ReinitVpp(void* params) {
  // A failing Init is passed on, and the object stays held.
  return vpp_ != nullptr ? vpp_->Init(params, 0) : 0;
}

void hvqCVppLoader::UnloadVpp() {
  delete vpp_;
  vpp_ = nullptr;
}

}  // namespace ns_util
