// Where the Common code keeps its files under the test's private APPDATA (set by the shared test
// main), and the problem log it writes there.
#pragma once

#include <cstdlib>
#include <string>

#include "tools/testing/files.h"

namespace common_test {

inline std::string larkel_dir() { return std::string(std::getenv("APPDATA")) + "/Larkel"; }
inline std::string share_dir() { return larkel_dir() + "/logs/share"; }
// The problem log (index 0) or one of its successors.
inline std::string problem_file(int index = 0) {
  return share_dir() + (index == 0 ? "/skylent-problem.log" : "/skylent-problem-" + std::to_string(index) + ".log");
}
inline std::string problem_log() { return tqn::test::read_file(problem_file()); }

}  // namespace common_test
