// The facade's internal helpers: result codes, allocation (with its test hook), the conversion
// of the facade's pointer-sized values to the engine interfaces' parameter types, the direct and
// optional-interface forwarding forms and the observer call of a callback.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "media/base/tqn_unknown.h"

namespace Veneer::detail {

using Pelam::HRESULT;

inline constexpr HRESULT kOk = PELAM_OK;
inline constexpr HRESULT kFail = PELAM_E_FAIL;               // 0x80000001
inline constexpr HRESULT kOutOfMemory = PELAM_E_OUTOFMEMORY;  // 0x80000002
inline constexpr HRESULT kNull = PELAM_E_INVALIDARG;          // 0x80000003
inline constexpr HRESULT kNoInterface = PELAM_E_NOTIMPL;      // 0x80000004

bool AllocationsFailForTesting();

// new without exceptions; null when memory is short or the test hook fails allocations.
template <class T, class... A>
T* Allocate(A&&... args) {
  if (AllocationsFailForTesting()) return nullptr;
  return new (std::nothrow) T(static_cast<A&&>(args)...);
}

// A facade value (pointer-sized: a 32-bit build passed pointers in these values) as the engine
// parameter's type.
template <class P, class A>
P As(A value) {
  if constexpr (std::is_pointer_v<P> && std::is_integral_v<A>) {
    return reinterpret_cast<P>(value);
  } else if constexpr (!std::is_pointer_v<P> && std::is_pointer_v<A>) {
    return static_cast<P>(reinterpret_cast<uintptr_t>(value));
  } else if constexpr (std::is_pointer_v<P>) {
    return static_cast<P>(value);
  } else {
    return static_cast<P>(value);
  }
}

// A value of an engine callback as a facade value.
template <class A>
uintptr_t Word(A value) {
  if constexpr (std::is_pointer_v<A>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uintptr_t>(value);
  }
}

// Direct form: the engine object's operation with the caller's values in order.
template <class I, class Obj, class... P, class... A>
HRESULT Call(Obj* object, HRESULT (I::*op)(P...), A... values) {
  static_assert(sizeof...(P) == sizeof...(A), "the facade passes every value of the slot");
  return (static_cast<I*>(object)->*op)(As<P>(values)...);
}

// Optional-interface form: the interface asked of the object, its operation, the interface
// released; `missing` when the object lacks it.
template <class I, class... P, class... A>
HRESULT CallOptional(Pelam::ITqnUnknown* object, HRESULT missing, HRESULT (I::*op)(P...), A... values) {
  I* face = nullptr;
  if (object->QueryInterface(I::kIID, reinterpret_cast<void**>(&face)) < 0 || face == nullptr) {
    if (face != nullptr) face->Release();
    return missing;
  }
  const HRESULT hr = Call(face, op, values...);
  face->Release();
  return hr;
}

// Releases an engine object held in a field and clears the field.
template <class T>
void ReleaseField(T*& field) {
  if (field != nullptr) {
    T* object = field;
    field = nullptr;
    object->Release();
  }
}

// Callback forwarding: the observer as it is at the time of the call; 0 without one.
template <class Shared, class Obs, class... P, class... A>
HRESULT Notify(Shared* shared, HRESULT (Obs::*op)(P...), A... values) {
  Obs* observer = shared->observer;
  if (observer == nullptr) return kOk;
  return (observer->*op)(As<P>(values)...);
}

}  // namespace Veneer::detail
