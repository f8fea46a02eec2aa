#include "codec/hw/sw_core_parasite.h"

#include <new>

namespace ns_avc {

hvqCSwCoreParasite* hvqCSwCoreParasite::Create(int type, int arg) {
  auto* core = new (std::nothrow) hvqCSwCoreParasite(type, arg);
  // The constructor made the resources; a core without them refuses every Decode.
  if (core != nullptr && core->slice_data(0) == nullptr) {
    delete core;
    return nullptr;
  }
  return core;
}

hvqCSwCoreParasite::hvqCSwCoreParasite(int type, int arg) : type_(type), arg_(arg) {}

hvqCSwCoreParasite::~hvqCSwCoreParasite() = default;

}  // namespace ns_avc
