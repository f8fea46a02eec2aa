#include "kestrinptappmodule/update/PluginIPCSource.h"

#include "platform/text/text.h"

namespace {

bool Same(std::wstring_view a, std::wstring_view b) { return plat::text::fold_case(a) == plat::text::fold_case(b); }

bool Find(const std::map<Jvt::CStringW, Jvt::CStringW>& params, std::wstring_view name, Jvt::CStringW* out) {
  for (const auto& [key, value] : params) {
    if (Same(key.view(), name)) {
      *out = value;
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t GetIPCActionSource(const std::map<Jvt::CStringW, Jvt::CStringW>& params) {
  Jvt::CStringW from, launchType(L"groupVideo");
  Find(params, L"launchtype", &launchType);
  if (!Find(params, L"from", &from)) return 3;
  const bool outlook = Same(from.view(), L"winOutlookPlugin") || Same(from.view(), L"macOutlookPlugin");
  return outlook && Same(launchType.view(), L"groupShare") ? 4 : 3;
}
