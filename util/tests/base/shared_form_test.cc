// Uses only what libtqnutil.so exports: linking this program is part of the check.
#include <gtest/gtest.h>

#include <cstring>

#include "util/lock.h"
#include "util/msg_db.h"
#include "util/start.h"

namespace {

TEST(SharedForm, StartLogRegisterAndStopNested) {
  // The program's own start and stop around the module's.
  ASSERT_EQ(tqn::util_init(25, 0, 0, "log", 0x2800000, 9), 0);
  ASSERT_EQ(tqn::util_init(25, 0, 0, "log", 0x2800000, 9), 0);
  EXPECT_EQ(tqn::register_logger(25, "CALL", 31, nullptr, 3), 0);
  {
    tqn::thread_mutex_recursive lock;  // constructor and destructor bound from the library
  }
  const int r = tqn::q_rand();
  EXPECT_GE(r, 0);
  EXPECT_LE(r, 32767);

  tqn::msg_db_t* m = tqn::msg_db_t::new_instance(16);
  ASSERT_NE(m, nullptr);
  uint32_t n = 0;
  EXPECT_EQ(m->_write("hello", 5, &n), 0);
  EXPECT_EQ(n, 5u);
  char buf[8] = {};
  EXPECT_EQ(m->peek(buf, 5, 0), 0);
  EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
  EXPECT_EQ(m->_read(buf, 8, &n, true), 11);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(m->release(), nullptr);

  tqn::util_uninit(25);
  EXPECT_EQ(tqn::register_logger(25, "CALL", 31, nullptr, 3), 0);  // still started
  tqn::util_uninit(25);
  EXPECT_EQ(tqn::register_logger(25, "CALL", 31, nullptr, 3), 9);  // stopped
}

}  // namespace
