// ".reg" export text reduced to what a comparison of registry states needs: each key that holds
// values, with its values; the header, blank lines and keys without values are left out (a key
// an operation created stays behind empty, as on Windows, after its values are gone).
#pragma once

#include <string>

namespace tqn::test {

inline std::string reg_values_only(const std::string& text) {
  std::string out, header;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line.rfind("Windows Registry Editor", 0) == 0) continue;
    if (line[0] == '[') {
      header = line;
      continue;
    }
    if (!header.empty()) out += header + "\n";
    header.clear();
    out += line + "\n";
  }
  return out;
}

}  // namespace tqn::test
