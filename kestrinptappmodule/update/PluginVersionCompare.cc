#include "kestrinptappmodule/update/PluginVersionCompare.h"

#include <array>
#include <string_view>

namespace {

std::array<int, 3> Triple(const Jvt::CStringW& text) {
  std::array<int, 3> out{};
  std::wstring_view rest = text.view();
  for (size_t i = 0; i < out.size() && !rest.empty(); ++i) {
    const size_t dot = rest.find(L'.');
    const std::wstring_view piece = rest.substr(0, dot);
    int value = 0;
    if (!Jvt::StringToInt(piece, &value)) value = 0;
    out[i] = value;
    if (dot == std::wstring_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

int32_t CompareVersion(const Jvt::CStringW& a, const Jvt::CStringW& b) {
  const std::array<int, 3> x = Triple(a), y = Triple(b);
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i]) return x[i] > y[i] ? 1 : -1;
  }
  return 0;
}
