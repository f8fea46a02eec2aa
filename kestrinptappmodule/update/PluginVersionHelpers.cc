#include "kestrinptappmodule/update/PluginVersionHelpers.h"

#include <string>

#include "platform/trust/pe_version.h"

namespace {

constexpr size_t kRegistryStringRoom = 1040;

}  // namespace

long ReadRegistryString(const Jvt::CStringW& name, const plat::registry::key_t& key,
                        Jvt::CStringW* out) {
  std::wstring text;
  const long r = plat::registry::query_text_w(key, name.view(), kRegistryStringRoom, &text);
  if (r == plat::registry::ok && out != nullptr) *out = Jvt::CStringW(text.c_str());
  return r;
}

void GetFileProductVersion(const Jvt::CStringW& path, int32_t* major, int32_t* minor,
                           int32_t* build, int32_t* revision) {
  plat::trust::fixed_file_version v;
  if (!plat::trust::read_fixed_version_file(std::string(Jvt::WideToUTF8(path.view()).GetString()),
                                            &v)) {
    return;
  }
  if (major != nullptr) *major = static_cast<uint16_t>(v.product_ms >> 16);
  if (minor != nullptr) *minor = static_cast<uint16_t>(v.product_ms & 0xFFFF);
  if (build != nullptr) *build = static_cast<uint16_t>(v.product_ls >> 16);
  if (revision != nullptr) *revision = static_cast<uint16_t>(v.product_ls & 0xFFFF);
}
