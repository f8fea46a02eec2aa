// The process log (the base library's in-memory log) as a program reads it: the whole text, its
// lines and how often a text occurs. Without GoogleTest, so helper programs that tests start can
// read their own log too; tests include log_capture.h. Header-only: a program that reads the log
// links the base library anyway, and the helper library itself depends on no part of the tree.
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

}  // namespace tqn::test
