// Property lists as a sender sends them: parsed through the C-level interface, every node read
// with every getter whatever its kind, and a parsed tree written back and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "skylent/server/plist/plist_c.h"

namespace {

void walk(plist_t node, int depth) {
  int64_t i = 0;
  uint8_t b = 0;
  double d = 0;
  char* s = nullptr;
  char* data = nullptr;
  uint64_t n = 0;
  int32_t sec = 0;
  float frac = 0;
  plist_get_integer(node, &i);
  plist_get_bool(node, &b);
  plist_get_real(node, &d);
  plist_get_string(node, &s);
  plist_get_data(node, &data, &n);
  plist_get_date(node, &sec, &frac);
  std::free(s);
  std::free(data);
  plist_dict_get(node, "key");
  if (depth > 64) return;
  for (uint32_t k = 0; k < 64; ++k) {
    plist_t e = plist_array_get(node, k);
    if (!e) break;
    walk(e, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plist_t root = nullptr;
  plist_parse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &root);
  if (!root) return 0;
  walk(root, 0);
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_binary(root, &bin, &len);
  if (bin) {
    plist_t again = nullptr;
    plist_parse(bin, len, &again);
    if (!again) std::abort();  // what we write, we read
    plist_free(again);
    std::free(bin);
  }
  plist_free(root);
  return 0;
}
