// Helpers shared by the OpenCL layer's sources.
#pragma once

#include "vpp/vwg/vwg_layer.h"

namespace ns_vwg {

// Calls an OpenCL entry; an exception escaping it counts as the call failing with `on_throw`
// (the site's exception code), so that nothing ever crosses the layer's boundary.
template <class F>
cl_int Guard(hvq::Result on_throw, F&& call) {
  try {
    return call();
  } catch (...) {
    return static_cast<cl_int>(on_throw);
  }
}

inline const char* Driver(const vwgDevice* d) { return d != nullptr ? d->driverVersion : ""; }

}  // namespace ns_vwg
