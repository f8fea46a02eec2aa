// How rendering's guarded routines run their work: the fault flag is 0 before and 1 when the work
// faulted. The work runs directly (Linux has no safe way to survive an access violation); a fault
// comes from the test hook of render_testing.h, which stops the work after some rows.
#pragma once

#include <algorithm>

#include "media/base/capture_helpers.h"
#include "media/render/render_testing.h"
#include "platform/gpu/gpu.h"

namespace Pelam {

// work(n) does the first n of `rows` rows.
template <class F>
void RunGuarded(int rows, int* fault, F&& work) {
  int local = 0;
  if (fault == nullptr) fault = &local;
  *fault = 0;
  int limit = 0;
  if (TakeInjectedFault(&limit)) {
    if (limit > 0 && rows > 0) work(std::min(rows, limit));
    *fault = 1;
    return;
  }
  if (rows > 0) work(rows);
}

// Runs one device call inside the fault guard: false when it faulted (the device's structured
// exception is plat::gpu's device_fault).
template <class F>
bool GuardCall(F&& call) {
  try {
    call();
    return true;
  } catch (const plat::gpu::device_fault&) {
    return false;
  }
}

// A guarded device call with a result: preset to E_FAIL with the fault flag 0; a fault sets the
// flag and answers E_FAIL.
template <class F>
plat::gpu::hresult GuardedCall(int* fault, F&& call) {
  int local = 0;
  if (fault == nullptr) fault = &local;
  *fault = 0;
  plat::gpu::hresult hr = plat::gpu::e_fail;
  if (!GuardCall([&] { hr = call(); })) {
    *fault = 1;
    return plat::gpu::e_fail;
  }
  return hr;
}

// Releases a kept device object through SehRelease and nulls the pointer; a release that
// faults is ignored.
template <class T>
void SafeRelease(T** p) {
  if (*p != nullptr) {
    int faulted = 0;
    GuardCall([&] { SehRelease(*p, &faulted); });
    *p = nullptr;
  }
}

// One reference held for a scope, given back also when a fault unwinds it.
template <class T>
struct Held {
  T* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { SafeRelease(&p); }
};

}  // namespace Pelam
