// The binding of the sharing-proxy library "tarvix.dll": loaded from the module's own folder
// on the first connection attempt, kept until the local-share service is torn down. Only
// Dispatch is cached; the other entry points are looked up at each call.
#pragma once

#include "kestrinptappmodule/localshare/ASProxy.h"

namespace plat::module {
struct module_t;
}  // namespace plat::module

class CASProxyAPI {
 public:
  CASProxyAPI() = default;
  CASProxyAPI(const CASProxyAPI&) = delete;
  CASProxyAPI& operator=(const CASProxyAPI&) = delete;

  // Loads and initialises the library (true when it is ready).
  bool DoInitLib();
  // UninitLib, then unload; nothing while unloaded.
  void DoUninitLib();
  // A new proxy (loading the library first), or null.
  IASProxy* API_CreateASProxy(IASProxyCallback* callback);
  void DoDestoryASProxy(IASProxy* proxy);
  void DoASPMemFree(char* text);
  // The cached Dispatch, when loaded.
  void CallDispatch();
  bool IsLoaded() const { return module_ != nullptr; }

 private:
  void* Resolve(const char* name, const char* method);

  plat::module::module_t* module_ = nullptr;
  ASProxyDispatchFn dispatch_ = nullptr;
};
