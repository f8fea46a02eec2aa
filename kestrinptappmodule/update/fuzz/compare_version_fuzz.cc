// Version comparison over arbitrary texts: the first byte splits the rest into the two versions;
// the answer is -1, 0 or 1 and antisymmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kestrinptappmodule/update/PluginVersionCompare.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = size > 1 ? data[0] % (rest.size() + 1) : 0;
  const Jvt::CStringW a(plat::text::utf8_to_wide(rest.substr(0, cut)).c_str());
  const Jvt::CStringW b(plat::text::utf8_to_wide(rest.substr(cut)).c_str());
  const int32_t ab = CompareVersion(a, b), ba = CompareVersion(b, a);
  if (ab < -1 || ab > 1 || ab != -ba || CompareVersion(a, a) != 0) std::abort();
  return 0;
}
