// The main of every GoogleTest program. Each test process gets a private, fresh home: APPDATA
// (the app-data root of plat::paths), XDG_RUNTIME_DIR, TMPDIR, HOME, XDG_CONFIG_HOME and the
// documents and desktop folders (XDG_DOCUMENTS_DIR, XDG_DESKTOP_DIR) point into one temporary
// folder, so tests never touch the user's files and never meet each other when ctest runs
// them in parallel. The folder is removed at exit unless TQN_KEEP_TEST_DIRS is set.
// Under ThreadSanitizer, the programs a test starts get the test programs' own suppressions
// through TSAN_OPTIONS (see pass_tsan_suppressions).
// `make test` runs every program with its cases shuffled and reruns a failed one once in the
// written order (see choose_order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// What no one here can mend: libdbus (under the DNS-SD client library) takes its connection lock
// and its shared-connection lock in both orders, in every process that talks to the system bus,
// tests and the programs they start alike; none of our locks take part.
static constexpr const char kTsanSuppressions[] = "deadlock:libdbus-1.so\n";
// Read by the sanitizer before main, for the test program itself; weak, so that a suite with a
// list of its own (the OpenCL one) replaces it.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() { return kTsanSuppressions; }
#endif

namespace {

std::string g_home;
std::string g_tsan_dir;

void remove_home() {
  if (g_home.empty() || std::getenv("TQN_KEEP_TEST_DIRS") != nullptr) return;
  std::error_code ec;
  std::filesystem::remove_all(g_home, ec);
  if (!g_tsan_dir.empty()) std::filesystem::remove_all(g_tsan_dir, ec);
}

// A test program names its suppressions in code; the programs it starts (receiver, room) are
// products and carry none, so they get the same list through TSAN_OPTIONS, which every child
// inherits. Added to what the caller already set (halt_on_error and the like).
// The file lies outside the private home, readable by all: a test may start a program as
// another user, and a sanitizer that cannot read its suppressions stops the program.
void pass_tsan_suppressions(const std::string& base) {
#if defined(__SANITIZE_THREAD__)
  std::string tmpl = base + "/tqn-tsan-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  g_tsan_dir = tmpl;
  ::chmod(g_tsan_dir.c_str(), 0755);
  const std::string file = g_tsan_dir + "/tsan.supp";
  {
    std::ofstream out(file);
    out << kTsanSuppressions;
    if (!out) {
      std::perror("tsan.supp");
      std::exit(2);
    }
  }
  ::chmod(file.c_str(), 0644);
  const char* old = std::getenv("TSAN_OPTIONS");
  std::string opts = old && *old ? std::string(old) + " " : std::string();
  opts += "suppressions=" + file;
  ::setenv("TSAN_OPTIONS", opts.c_str(), 1);
#else
  (void)base;
#endif
}

void make_home() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tqn-test-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  g_home = tmpl;
  pass_tsan_suppressions(base && *base ? base : "/tmp");
  const std::string appdata = g_home + "/appdata";
  const std::string runtime = g_home + "/run";
  const std::string tmp = g_home + "/tmp";
  const std::string documents = g_home + "/documents";
  const std::string desktop = g_home + "/desktop";
  const std::string home = g_home + "/home";
  const std::string config = g_home + "/config";
  for (const auto& d : {appdata, runtime, tmp, documents, desktop, home, config}) {
    ::mkdir(d.c_str(), 0700);
  }
  ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  ::setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
  ::setenv("APPDATA", appdata.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // Programs a test starts (and libraries that fall back on them) find their dot-files here.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("TQN_TEST_HOME", g_home.c_str(), 1);
  // Programs a test starts never show windows on the desktop of whoever runs the tests: a test
  // that wants a display starts its own Xvfb and names it.
  ::unsetenv("DISPLAY");
  std::atexit(remove_home);
}

// A ctest test is its command and its environment: one program may be several tests (its shards,
// other arguments, another time zone), and a test's rerun has the same of both. The mark is
// named by the program and a hash of the two.
std::string mark_name(int argc, char** argv) {
  std::string key;
  for (int i = 1; i < argc; ++i) key += std::string(argv[i]) + '\0';
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::sort(env.begin(), env.end());
  for (const std::string& e : env) key += e + '\0';
  char hash[32];
  std::snprintf(hash, sizeof hash, ".%016zx", std::hash<std::string>{}(key));
  return std::filesystem::path(argv[0]).filename().string() + hash;
}

// `make test` shuffles the cases of every program (GTEST_SHUFFLE, GTEST_RANDOM_SEED) and names
// a folder in TQN_TEST_RERUN_DIR where each run leaves a mark for its ctest test. ctest
// runs a failed test once more: that second run finds its mark and runs the cases in the order
// they were written, so a case that fails only after another one shows as an order fault
// (tools/testing/passed_on_rerun.py names it with the seed) and does not sink the run. The
// folder is taken out of the environment, so the programs a test starts decide nothing here.
// True for the rerun (GoogleTest read its flags from the environment before main: the caller
// turns the shuffling off after InitGoogleTest).
bool rerun_in_written_order(int argc, char** argv) {
  const char* dir = std::getenv("TQN_TEST_RERUN_DIR");
  const char* shuffle = std::getenv("GTEST_SHUFFLE");
  if (dir == nullptr || *dir == 0 || shuffle == nullptr || std::string(shuffle) == "0") {
    ::unsetenv("TQN_TEST_RERUN_DIR");
    return false;
  }
  const std::string mark = std::string(dir) + "/" + mark_name(argc, argv);
  std::error_code ec;
  const bool rerun = std::filesystem::exists(mark, ec);
  if (rerun) {
    const char* seed = std::getenv("GTEST_RANDOM_SEED");
    std::printf("Rerun in the written order: the run shuffled with seed %s failed\n", seed ? seed : "?");
    std::fflush(stdout);
    ::unsetenv("GTEST_SHUFFLE");
    ::unsetenv("GTEST_RANDOM_SEED");
  } else {
    std::filesystem::create_directories(dir, ec);
    std::ofstream(mark).put('\n');
  }
  ::unsetenv("TQN_TEST_RERUN_DIR");
  return rerun;
}

}  // namespace

int main(int argc, char** argv) {
  const bool rerun = rerun_in_written_order(argc, argv);
  make_home();
  ::testing::InitGoogleTest(&argc, argv);
  if (rerun) GTEST_FLAG_SET(shuffle, false);
  return RUN_ALL_TESTS();
}
