// DMAP metadata as a sender sends it: parsed with every callback set.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "skylent/server/dmap.h"

namespace {
size_t touched = 0;
void touch(const char* code, const char* name) { touched += std::strlen(code) + std::strlen(name); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dmap_callbacks_t cb;
  cb.on_container_start = [](void*, const char* c, const char* n) { touch(c, n); };
  cb.on_container_end = [](void*, const char* c, const char* n) { touch(c, n); };
  cb.on_int32 = [](void*, const char* c, const char* n, int32_t) { touch(c, n); };
  cb.on_int64 = [](void*, const char* c, const char* n, int64_t) { touch(c, n); };
  cb.on_uint32 = [](void*, const char* c, const char* n, uint32_t) { touch(c, n); };
  cb.on_uint64 = [](void*, const char* c, const char* n, uint64_t) { touch(c, n); };
  cb.on_date = [](void*, const char* c, const char* n, uint32_t) { touch(c, n); };
  cb.on_string = [](void*, const char* c, const char* n, const char* s, size_t len) {
    touch(c, n);
    for (size_t i = 0; i < len; ++i) touched += static_cast<uint8_t>(s[i]);
  };
  cb.on_data = [](void*, const char* c, const char* n, const char* s, size_t len) {
    touch(c, n);
    for (size_t i = 0; i < len; ++i) touched += static_cast<uint8_t>(s[i]);
  };
  dmap_parse(&cb, data, size);
  return 0;
}
