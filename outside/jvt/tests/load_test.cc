// The shared host library loads on its own with every symbol bound (as the room host opens it),
// and its message-queue entry answers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "outside/jvt/message_queue.h"

TEST(SharedHostLibrary, LoadsWithEverySymbolBound) {
  void* lib = ::dlopen(JVTLIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  void* entry = ::dlsym(lib, "JvtMQ_GetService");
  ASSERT_NE(entry, nullptr);
  // Called through the entry's own declared type: nothing of this program's is linked to it.
  using get_t = decltype(&JvtMQ_GetService);
  EXPECT_NE(reinterpret_cast<get_t>(entry)(), nullptr);
  EXPECT_EQ(::dlclose(lib), 0);
}
