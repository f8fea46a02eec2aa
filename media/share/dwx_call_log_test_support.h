// The capture-engine stand-in's call log as the share tests read it: the whole text, or its
// lines without those of one object's queries.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/capture/screen/dwx_engine.h"

namespace Pelam::sharetest {

inline std::string DwxCallLog(dwx_control* control) {
  std::string all(control->call_log(nullptr, 0), '\0');
  control->call_log(all.data(), static_cast<uint32_t>(all.size()));
  all.resize(std::strlen(all.c_str()));
  return all;
}

// The log's lines; those starting with `skip` (an object's queries, e.g. "viewer.2 ") left out.
inline std::vector<std::string> DwxCallLines(dwx_control* control, const char* skip = nullptr) {
  const std::string all = DwxCallLog(control);
  std::vector<std::string> out;
  size_t at = 0;
  while (at < all.size()) {
    const size_t nl = all.find('\n', at);
    std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (skip == nullptr || line.rfind(skip, 0) != 0) out.push_back(std::move(line));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

}  // namespace Pelam::sharetest
