#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths/paths.h"

namespace pm = plat::module;
namespace pp = plat::paths;
namespace fs = std::filesystem;

namespace {

using add_fn = int (*)(int, int);
using bump_fn = int (*)();

int builtin_answer() { return 42; }

}  // namespace

TEST(PlatModule, NameMap) {
  const std::string dir = pp::program_dir();
  EXPECT_EQ(pm::resolve("PlatModTest.dll"), dir + "/libplatmodtest.so");
  EXPECT_EQ(pm::resolve("platmodtest"), dir + "/libplatmodtest.so");
  EXPECT_EQ(pm::resolve("util.dll"), dir + "/libtqnutil.so");
  EXPECT_EQ(pm::resolve("TP.DLL"), dir + "/libtqntp.so");
  EXPECT_EQ(pm::resolve("OpenCL"), "libOpenCL.so.1");
  EXPECT_EQ(pm::resolve("/opt\\share\\DwxShare.dll"), "/opt/share/libdwxshare.so");
  EXPECT_EQ(pm::resolve("sub\\x.dll"), dir + "/sub/libx.so");
  EXPECT_EQ(pm::resolve(""), "");
  // A system mapping keeps only the soname.
  pm::map_system_library("evil.dll", "/tmp/libevil.so.1");
  EXPECT_EQ(pm::resolve("evil.dll"), "libevil.so.1");
}

TEST(PlatModule, LoadLookUpUnloadBesideTheProgram) {
  pm::module_handle a = pm::load("PlatModTest.dll");
  ASSERT_NE(a, nullptr) << pm::last_error_text();
  EXPECT_EQ(pm::last_error(), 0);
  auto add = reinterpret_cast<add_fn>(pm::symbol(a, "platmod_add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  auto bump = reinterpret_cast<bump_fn>(pm::symbol(a, "platmod_bump"));
  ASSERT_NE(bump, nullptr);
  EXPECT_EQ(bump(), 1);

  EXPECT_EQ(pm::symbol(a, "no_such_export"), nullptr);
  EXPECT_EQ(pm::last_error(), pm::kErrorProcNotFound);

  // The same module under another spelling is the same handle, counted.
  pm::module_handle b = pm::load("PLATMODTEST.DLL");
  EXPECT_EQ(a, b);
  EXPECT_EQ(pm::find_loaded("platmodtest.dll"), a);
  EXPECT_TRUE(pm::unload(b));
  EXPECT_EQ(pm::find_loaded("platmodtest.dll"), a);
  EXPECT_EQ(bump(), 2);  // still mapped
  EXPECT_TRUE(pm::unload(a));
  EXPECT_EQ(pm::find_loaded("platmodtest.dll"), nullptr);
  EXPECT_FALSE(pm::unload(a));
  EXPECT_EQ(pm::last_error(), pm::kErrorInvalidParameter);
  EXPECT_EQ(pm::symbol(nullptr, "platmod_add"), nullptr);

  // Loaded afresh, its state starts again.
  pm::module_handle c = pm::load("platmodtest.dll");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(reinterpret_cast<bump_fn>(pm::symbol(c, "platmod_bump"))(), 1);
  EXPECT_TRUE(pm::unload(c));
}

TEST(PlatModule, MissingModule) {
  EXPECT_EQ(pm::load("kernel32.dll"), nullptr);
  EXPECT_EQ(pm::last_error(), pm::kErrorModNotFound);
  EXPECT_NE(pm::last_error_text().find("kernel32.dll"), std::string::npos);
  EXPECT_EQ(pm::load(""), nullptr);
  EXPECT_EQ(pm::last_error(), pm::kErrorInvalidParameter);
}

TEST(PlatModule, SystemLibraryBySoname) {
  pm::map_system_library("libm-test.dll", "libm.so.6");
  pm::module_handle m = pm::load("libm-test.dll");
  ASSERT_NE(m, nullptr) << pm::last_error_text();
  using cos_fn = double (*)(double);
  auto c = reinterpret_cast<cos_fn>(pm::symbol(m, "cos"));
  ASSERT_NE(c, nullptr);
  EXPECT_DOUBLE_EQ(c(0.0), 1.0);
  EXPECT_TRUE(pm::unload(m));
}

namespace {

// Runs the probe with `dir` first on the library search path; its exit status.
int probe_with_search_path(const std::string& dir, const char* dll, const char* soname) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
    ::execl(MODULE_PROBE, MODULE_PROBE, dll, soname, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(PlatModule, SystemLibraryInAWritableFolderIsRefused) {
  const std::string dir = pp::join(std::getenv("TQN_TEST_HOME"), "libs");
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::copy_file(TEST_LIB_PATH, pp::join(dir, "libplanted.so.1"), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  EXPECT_EQ(probe_with_search_path(dir, "planted.dll", "libplanted.so.1"), 3);
  // Closed to others, the same file is accepted.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(probe_with_search_path(dir, "planted.dll", "libplanted.so.1"), 0);
}

TEST(PlatModule, BuiltinModule) {
  pm::register_builtin("Kernel32.dll", {{"GetAnswer", reinterpret_cast<void*>(&builtin_answer)}});
  pm::module_handle k = pm::load("kernel32");
  ASSERT_NE(k, nullptr);
  auto f = reinterpret_cast<int (*)()>(pm::symbol(k, "GetAnswer"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f(), 42);
  EXPECT_EQ(pm::symbol(k, "GetNativeSystemInfo"), nullptr);
  EXPECT_EQ(pm::last_error(), pm::kErrorProcNotFound);
  EXPECT_TRUE(pm::unload(k));
  // Registered for the process otherwise: the case of the missing module loads this name.
  EXPECT_TRUE(pm::testing::forget_builtin("Kernel32.dll"));
}

// A suite's built-in module can be forgotten once unloaded: the name resolves as before.
TEST(PlatModule, TestingForgetBuiltin) {
  const std::string beside = pm::resolve("Forgotten.dll");
  pm::register_builtin("Forgotten.dll", {{"GetAnswer", reinterpret_cast<void*>(&builtin_answer)}});
  EXPECT_EQ(pm::resolve("Forgotten.dll"), "forgotten");
  pm::module_handle m = pm::load("Forgotten.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(pm::testing::forget_builtin("Forgotten.dll"));  // loaded
  EXPECT_TRUE(pm::unload(m));
  EXPECT_TRUE(pm::testing::forget_builtin("forgotten"));
  EXPECT_EQ(pm::resolve("Forgotten.dll"), beside);
  EXPECT_EQ(pm::find_loaded("Forgotten.dll"), nullptr);
  EXPECT_FALSE(pm::testing::forget_builtin("Forgotten.dll"));  // none registered
}

// The test hooks put a file of the test's in place of a system or built-in name, ahead of every
// entry, and hide named symbols of it; both end with reset.
TEST(PlatModule, TestingSubstituteAndHide) {
  pm::register_builtin("Shadowed.dll", {{"GetAnswer", reinterpret_cast<void*>(&builtin_answer)}});
  EXPECT_EQ(pm::resolve("OpenCL"), "libOpenCL.so.1");  // off by default
  pm::testing::substitute("OpenCL", TEST_LIB_PATH);
  pm::testing::substitute("Shadowed.dll", TEST_LIB_PATH);
  EXPECT_EQ(pm::resolve("opencl.dll"), TEST_LIB_PATH);
  EXPECT_EQ(pm::resolve("shadowed"), TEST_LIB_PATH);
  pm::testing::hide_symbols("OpenCL", {"platmod_bump"});

  pm::module_handle m = pm::load("OpenCL");
  ASSERT_NE(m, nullptr) << pm::last_error_text();
  auto add = reinterpret_cast<add_fn>(pm::symbol(m, "platmod_add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(pm::symbol(m, "platmod_bump"), nullptr);
  EXPECT_EQ(pm::last_error(), pm::kErrorProcNotFound);
  EXPECT_TRUE(pm::unload(m));

  // A substitute that does not exist fails like any missing module.
  pm::testing::substitute("OpenCL", "/nonexistent/libnothing.so");
  EXPECT_EQ(pm::load("OpenCL"), nullptr);
  EXPECT_EQ(pm::last_error(), pm::kErrorModNotFound);

  pm::testing::reset();
  EXPECT_EQ(pm::resolve("OpenCL"), "libOpenCL.so.1");
  EXPECT_EQ(pm::resolve("Shadowed.dll"), "shadowed");  // the built-in again
  pm::module_handle k = pm::load("Shadowed.dll");
  ASSERT_NE(k, nullptr);
  EXPECT_NE(pm::symbol(k, "GetAnswer"), nullptr);
  EXPECT_TRUE(pm::unload(k));
}

// The OpenCL loader stays mapped after its last unload (its runtimes keep threads and state);
// the handle itself is gone as for any module.
TEST(PlatModule, OpenClLoaderStaysMapped) {
  pm::module_handle m = pm::load("OpenCL");
  ASSERT_NE(m, nullptr) << pm::last_error_text();
  ASSERT_NE(pm::symbol(m, "clGetPlatformIDs"), nullptr);
  EXPECT_TRUE(pm::unload(m));
  EXPECT_FALSE(pm::unload(m));
  void* still = ::dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still, nullptr);
  if (still != nullptr) ::dlclose(still);
}
