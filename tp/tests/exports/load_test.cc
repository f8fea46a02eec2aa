// The shared network library loads on its own: every tqn symbol it takes from libtqnutil.so is
// exported there, so a program (Parlane) that loads it at run time finds nothing missing.
#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(SharedNetworkLibrary, LoadsWithEverySymbolBound) {
  void* lib = ::dlopen(TQNTP_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  EXPECT_EQ(::dlclose(lib), 0);
}
