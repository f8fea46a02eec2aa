// Where the Common code keeps its files under the test's private APPDATA (set by the shared test
// main), and the problem log it writes there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "Common/dwx_settings.h"
#include "tools/testing/files.h"

namespace common_test {

inline std::string larkel_dir() { return std::string(std::getenv("APPDATA")) + "/Larkel"; }
inline std::string share_dir() { return larkel_dir() + "/logs/share"; }
// The problem log (index 0) or one of its successors.
inline std::string problem_file(int index = 0) {
  return share_dir() + (index == 0 ? "/skylent-problem.log" : "/skylent-problem-" + std::to_string(index) + ".log");
}
inline std::string problem_log() { return tqn::test::read_file(problem_file()); }

// The settings object and its problem log live for the whole process: a test that reads the
// log, the settings file or the stored log index starts from here, with the log closed and the
// Larkel folder gone, so it never reads what an earlier test of its program wrote.
inline void fresh_larkel() {
  if (dwx_logger* log = dwx_settings::instance().logger()) log->close();
  std::error_code ec;
  std::filesystem::remove_all(larkel_dir(), ec);
}

}  // namespace common_test
