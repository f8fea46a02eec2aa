// A program that uses nothing of the library but its start and stop. Linked against the static
// archive, it references no thread-manager symbol of its own, so only library start itself can
// pull the manager in: util_run_once answers 9 when util_init made no manager.
#include <gtest/gtest.h>

#include "util/start.h"

namespace tqn {
namespace {

TEST(MinimalProgram, LibraryStartBringsTheThreadManager) {
  ASSERT_EQ(util_init(), 0);
  EXPECT_EQ(util_run_once(), 0);
  util_uninit();
  EXPECT_EQ(util_run_once(), 9);
}

}  // namespace
}  // namespace tqn
