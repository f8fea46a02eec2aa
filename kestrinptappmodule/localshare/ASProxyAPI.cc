/*
 * Loads the sharing-proxy library on demand and forwards calls to its exported entry points.
 * module_ is the one loaded flag: DoInitLib sets it, DoUninitLib clears it, and the other calls
 * test it before they touch the library. Proxies and texts made by the library must go back
 * through DoDestoryASProxy and DoASPMemFree before DoUninitLib, because afterwards those calls do
 * nothing.
 */
#include "kestrinptappmodule/localshare/ASProxyAPI.h"

#include <string>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "platform/module/module.h"

namespace {
constexpr const wchar_t* kLibraryName = L"tarvix.dll";
}  // namespace

bool CASProxyAPI::DoInitLib() {
  if (module_ != nullptr) return true;
  JVT_LOG(1) << "[CASProxyAPI::DoInitLib] no module loaded, now load it.";
  const Jvt::CStringW path =
      Jvt::CFileName::Join(Jvt::CFileName::GetModuleFolder().GetString(), kLibraryName);
  const std::string file(Jvt::WideToUTF8(path.view()).view());
  module_ = plat::module::load(file);
  if (module_ == nullptr) {
    JVT_LOG(3) << "[CASProxyAPI::DoInitLib] Fail to load module, path:" << path;
    return false;
  }
  auto init = reinterpret_cast<ASProxyInitLibFn>(plat::module::symbol(module_, "InitLib"));
  // A missing InitLib counts as a failed start, and the && keeps the null pointer from being
  // called.
  bool ok = init != nullptr && init();
  if (ok) {
    dispatch_ = reinterpret_cast<ASProxyDispatchFn>(plat::module::symbol(module_, "Dispatch"));
    if (dispatch_ == nullptr) {
      JVT_LOG(3) << "[CASProxyAPI::DoInitLib] Fail to find api entry:" << "Dispatch";
      ok = false;
    }
  }
  // Both pointers go back to null, so the next API_CreateASProxy tries the whole load again
  // instead of finding a half-ready library.
  if (!ok) {
    JVT_LOG(3) << "[CASProxyAPI::DoInitLib] Failed to init.";
    plat::module::unload(module_);
    module_ = nullptr;
    dispatch_ = nullptr;
    return false;
  }
  return true;
}

void CASProxyAPI::DoUninitLib() {
  if (module_ == nullptr) return;
  JVT_LOG(1) << "[CASProxyAPI::CAPIInvoker::DoUninitLib] Has module handler.";
  auto uninit = reinterpret_cast<ASProxyUninitLibFn>(plat::module::symbol(module_, "UninitLib"));
  if (uninit != nullptr) {
    JVT_LOG(1) << "[CASProxyAPI::DoUninitLib] Start to call func_uninit";
    uninit();
    JVT_LOG(1) << "[CASProxyAPI::DoUninitLib] End to call func_uninit";
  } else {
    JVT_LOG(3) << "[CASProxyAPI::DoUninitLib] No Uninit API found:" << "UninitLib";
  }
  plat::module::unload(module_);
  module_ = nullptr;
  dispatch_ = nullptr;
}

// Callers check module_ first, since the lookup needs a loaded library; method serves the log line
// alone.
void* CASProxyAPI::Resolve(const char* name, const char* method) {
  void* f = plat::module::symbol(module_, name);
  if (f == nullptr) JVT_LOG(3) << "[CASProxyAPI::" << method << "] Failed to find API:" << name;
  return f;
}

IASProxy* CASProxyAPI::API_CreateASProxy(IASProxyCallback* callback) {
  if (!DoInitLib()) {
    JVT_LOG(3) << "[CASProxyAPI::API_CreateASProxy] call DoInitLib failed.";
    return nullptr;
  }
  auto create = reinterpret_cast<ASProxyCreateFn>(Resolve("CreateASProxy", "API_CreateASProxy"));
  return create != nullptr ? create(callback) : nullptr;
}

void CASProxyAPI::DoDestoryASProxy(IASProxy* proxy) {
  if (module_ == nullptr || proxy == nullptr) return;
  auto destroy =
      reinterpret_cast<ASProxyDestroyFn>(Resolve("DestroyASProxy", "DoDestoryASProxy"));
  if (destroy != nullptr) destroy(proxy);
}

void CASProxyAPI::DoASPMemFree(char* text) {
  if (module_ == nullptr || text == nullptr) return;
  auto free_text = reinterpret_cast<ASProxyMemFreeFn>(Resolve("ASPMemFree", "DoASPMemFree"));
  if (free_text != nullptr) free_text(text);
}

// Does nothing before the first load and after DoUninitLib, so an idle tick may call it at any
// time.
void CASProxyAPI::CallDispatch() {
  if (module_ != nullptr && dispatch_ != nullptr) dispatch_();
}
