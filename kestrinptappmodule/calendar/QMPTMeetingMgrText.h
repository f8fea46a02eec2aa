// Text conversions the meeting manager's sources share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "outside/jvt/jvt_string.h"
#include "platform/text/text.h"

namespace qmpt_text {

inline std::string U8(const Jvt::CStringW& w) {
  return plat::text::wide_to_utf8(std::wstring_view(w.GetString(), static_cast<size_t>(w.GetLength())));
}

inline Jvt::CStringW Decimal(int64_t v) { return Jvt::CStringW(std::to_wstring(v)); }

}  // namespace qmpt_text
