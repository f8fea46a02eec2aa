// The process log as tests read it: what log_read.h reads, and the lines of a level written since
// a point. Every test program that includes it makes room in a full in-memory log at the start of
// each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/testing/log_read.h"
#include "util/log.h"

namespace tqn::test {

// The in-memory log drops every new line once it is full, so a whole program's earlier tests
// could leave a later one reading nothing: a count before and after an action would not move,
// and a "this never appears" check would pass without testing anything. Once the log is three
// quarters full it keeps only its newest megabyte (the earlier tests' lines).
inline void make_room_in_memory_log() {
  constexpr size_t kFullFrom = 0x600000;
  constexpr uint32_t kKept = 0x100000;
  if (memory_log().size() > kFullFrom) keep_last(kKept);
}

// Every program that reads the log makes room at the start of each test, so counts taken within
// a test (count_in_log before and after) see that test's lines.
class memory_log_room_listener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { make_room_in_memory_log(); }
};
inline const bool memory_log_room_listener_added = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new memory_log_room_listener);
  return true;
}();

// The log lines written since the capture was made.
class log_capture {
 public:
  // Made after a test already logged much, the capture makes room too.
  log_capture() {
    make_room_in_memory_log();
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
  // How often needle occurs in what was written since (a needle may span a line's end), as
  // count_in_log counts over the whole log.
  int occurrences(const std::string& needle) const {
    const std::string all = memory_log();
    const std::string text = all.substr(start_ < all.size() ? start_ : all.size());
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  // Lines of any level that contain part.
  size_t count(const std::string& part) const {
    const std::string all = memory_log();
    size_t n = 0;
    for (const std::string& line : log_lines(all.substr(start_ < all.size() ? start_ : all.size())))
      if (line.find(part) != std::string::npos) ++n;
    return n;
  }

 private:
  size_t start_ = 0;
};

}  // namespace tqn::test
