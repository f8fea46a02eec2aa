#include "media/engine/engine_settings.h"

#include "media/engine/text_util.h"

namespace Pelam {
namespace {

// Width or height: "*" any; otherwise decimal digits only (empty gives 0).
bool parse_dimension(const std::string& field, uint32_t* any, uint32_t* value) {
  if (field == "*") {
    *any = 1;
    *value = 0;
    return true;
  }
  uint64_t v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  *any = 0;
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

uint32_t PixelFormatFromName(const std::string& name) {
  static const struct {
    const char* name;
    uint32_t code;
  } kNames[] = {{"i420", 1},  {"iyuv", 1},        {"yv12", 2},   {"yuy2", 3},       {"uyvy", 4},
                {"bgr24", 5}, {"bgr24vflip", 6},  {"rgb24", 7},  {"rgb24vflip", 8}, {"rgba32", 9},
                {"bgra32", 10}, {"nv12", 11},     {"nv21", 12},  {"mjpg", 13}};
  for (const auto& n : kNames) {
    if (EqualsNoCase(name, n.name)) return n.code;
  }
  return 0;
}

std::vector<CaptureFormatEntry> ParseFormatList(const std::string& text) {
  std::vector<CaptureFormatEntry> out;
  for (const std::string& item : SplitText(text, ';')) {
    if (item.empty()) continue;
    std::vector<std::string> f = SplitText(item, ',');
    if (f.size() != 4) continue;
    CaptureFormatEntry e;
    if (EqualsNoCase(f[0], "ds")) {
      e.method = 0;
    } else if (EqualsNoCase(f[0], "mf")) {
      e.method = 1;
    } else if (f[0] == "*") {
      e.any_method = 1;
    } else {
      continue;
    }
    if (f[1] == "*") {
      e.any_format = 1;
    } else {
      e.format = PixelFormatFromName(f[1]);
      if (e.format == 0) continue;
    }
    if (!parse_dimension(f[2], &e.any_width, &e.width)) continue;
    if (!parse_dimension(f[3], &e.any_height, &e.height)) continue;
    out.push_back(e);
  }
  return out;
}

}  // namespace Pelam
