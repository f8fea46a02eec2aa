/*
 * Splits text by searching forward from one separator to the next, and compares strings through
 * strcasecmp; neither function keeps state.
 */
#include "media/engine/text_util.h"

#include <strings.h>

namespace Pelam {

std::vector<std::string> SplitText(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    // After a trailing separator start equals the text size, which substr accepts, so "a;" gives
    // "a" and "".
    start = at + 1;
  }
  return parts;
}

bool EqualsNoCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

}  // namespace Pelam
