// The process log (the base library's in-memory log) as tests read it: the whole text, how often
// a text occurs, and the lines of a level written since a point. Header-only: a test that reads
// the log links the base library anyway, and the helper library itself depends on no part of
// the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/log.h"

namespace tqn::test {

// The in-memory log as one string.
inline std::string memory_log() {
  std::string out;
  read_memory_log(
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

// How often needle occurs in the in-memory log.
inline int count_in_log(const std::string& needle) {
  const std::string all = memory_log();
  int n = 0;
  for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
  return n;
}

// The log lines written since the capture was made. The in-memory log drops every line once
// full, which would leave a capture in a long test program empty: a capture made while the log
// is over half full first drops what the log holds.
class log_capture {
 public:
  log_capture() {
    if (memory_log().size() > kTrimAbove) keep_last(0);
    start_ = memory_log().size();
  }
  // Lines of the level (its name, e.g. "WARNING") that contain part.
  size_t count(const char* level, const std::string& part) const {
    const std::string all = memory_log();
    const std::string tag = std::string("\t") + level + "\t";
    size_t n = 0;
    for (const std::string& line : log_lines(all.substr(start_ < all.size() ? start_ : all.size())))
      if (line.find(tag) != std::string::npos && line.find(part) != std::string::npos) ++n;
    return n;
  }

 private:
  static constexpr size_t kTrimAbove = 0x400000;
  size_t start_ = 0;
};

}  // namespace tqn::test
