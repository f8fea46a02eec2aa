// The shared host library loads on its own with every symbol bound (as the room host opens it),
// and its message-queue entry answers.
#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(SharedHostLibrary, LoadsWithEverySymbolBound) {
  void* lib = ::dlopen(JVTLIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  void* entry = ::dlsym(lib, "JvtMQ_GetService");
  ASSERT_NE(entry, nullptr);
  using get_t = void* (*)();
  EXPECT_NE(reinterpret_cast<get_t>(entry)(), nullptr);
  EXPECT_EQ(::dlclose(lib), 0);
}
