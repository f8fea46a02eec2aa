// The in-memory process log as one string or as lines, for tests that check log lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/log.h"

namespace tqn_test {

inline std::string memory_log() {
  std::string out;
  tqn::read_memory_log(
      [](void* user, const char* data, uint32_t used) {
        static_cast<std::string*>(user)->assign(data, used);
        return 0;
      },
      &out);
  return out;
}

// The lines of a log text, without their newlines; a last piece without a newline is a line too,
// so a torn tail shows.
inline std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

inline std::vector<std::string> memory_log_lines() { return log_lines(memory_log()); }

}  // namespace tqn_test
