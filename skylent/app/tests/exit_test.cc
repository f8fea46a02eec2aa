// The main window object at process exit: destroyed in its fields' order once the callers are
// stopped, with per-sender windows still open (freed on the controller's thread; the sanitizers
// of the test build report any leak or use after free), whether or not the window was closed
// first; kept when the callers were not declared stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/tests/problem_log.h"
#include "tools/testing/shell.h"

namespace {

struct exit_case {
  const char* mode;
  bool destroyed;
};

class MainWindowAtExit : public ::testing::TestWithParam<exit_case> {};

// Where `line` occurs in log after `from`, or npos.
size_t at(const std::string& log, const std::string& line, size_t from = 0) { return log.find(line, from); }

TEST_P(MainWindowAtExit, DestroyedInOrderOnlyOnceItsCallersStopped) {
  const exit_case c = GetParam();
  const size_t start = common_test::problem_log().size();
  const std::string err = tqn::test::tmp_path(std::string("exit-") + c.mode + ".err");
  const std::string out =
      tqn::test::sh_out(std::string(EXIT_PROBE) + " " + c.mode + " 2>" + err + "; echo \"rc=$?\"");
  EXPECT_NE(out.find("probe end\nrc=0\n"), std::string::npos) << out << tqn::test::read_file(err);
  EXPECT_EQ(tqn::test::read_file(err).find("Sanitizer"), std::string::npos) << tqn::test::read_file(err);
  const std::string all = common_test::problem_log();
  const std::string log = all.size() > start ? all.substr(start) : std::string();
  if (!c.destroyed) {
    EXPECT_NE(at(log, "main window object kept at exit"), std::string::npos) << log;
    EXPECT_EQ(at(log, "destroy main window object"), std::string::npos) << log;
    return;
  }
  // Closed or not, the windows go first, then the controller's thread (which frees the
  // per-sender windows), and the object last.
  const size_t begin = at(log, "destroy main window object");
  ASSERT_NE(begin, std::string::npos) << log;
  if (std::string(c.mode) == "open") {
    EXPECT_NE(at(log, "get window destroy message", begin), std::string::npos) << log;
  }
  const size_t password = at(log, "password window destroyed.");
  const size_t instruction = at(log, "instruction window destroyed.");
  const size_t controller = at(log, "video window controller thread end: 3 windows freed", begin);
  const size_t end = at(log, "main window object destroyed", begin);
  ASSERT_NE(password, std::string::npos) << log;
  ASSERT_NE(instruction, std::string::npos) << log;
  ASSERT_NE(controller, std::string::npos) << log;
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(password, instruction);
  EXPECT_LT(instruction, controller);
  EXPECT_LT(controller, end);
  EXPECT_EQ(at(log, "kept at exit"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Modes, MainWindowAtExit,
                         ::testing::Values(exit_case{"closed", true}, exit_case{"open", true},
                                           exit_case{"kept", false}),
                         [](const ::testing::TestParamInfo<exit_case>& i) { return std::string(i.param.mode); });

}  // namespace
