// The search's highlight decoding over arbitrary position lists (each input byte one wide
// character: digits, signs, blanks and anything else): a decoded list gives ranges that start at
// 0 or later and never end before they start, and a refused one leaves the outputs untouched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/search/SearchMessageMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i]));
  const Jvt::CStringW positions(text);
  std::vector<ns_orva_messager::SearchHighlightRange> ranges;
  int32_t state = 2;
  if (ns_orva_messager::DecodeSearchHighlights(positions, ranges, state)) {
    if (state != 1 || ranges.empty()) __builtin_trap();
    for (const auto& [start, end] : ranges) {
      if (start < 0 || end < start) __builtin_trap();
    }
  } else if (state != 2 || !ranges.empty()) {
    __builtin_trap();
  }
  return 0;
}
