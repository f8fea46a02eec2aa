/*
 * Runs the thread wrapper on a real thread, the window iterator on a peer program's windows, and
 * the process iterator on records written into a sandbox machine. Both iterators follow one
 * protocol: First(), then Next() until it returns 0, after which Next() keeps returning 0. Zero is
 * therefore the end mark and can't be reported as an entry.
 */
#include "nomsiinstaller/thread_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/win_peer.h"

namespace iterators_test_cases {

namespace {

using namespace installer;

class Counter : public IThread {
 public:
  uint32_t ThreadProc() override {
    // Runs on the started thread while the test holds the object, hence the atomic counter.
    ++runs;
    return 42;
  }
  std::atomic<int> runs{0};
};

TEST(ThreadWrapper, JoinWithoutStartDoesNothingAndJoinWaits) {
  CThreadWrapper never;
  EXPECT_FALSE(never.IsRunning());
  // With no thread to wait for, this must return at once instead of blocking.
  never.Join();
  never.ReleaseHandle();
  EXPECT_EQ(never.ThreadId(), 0u);

  Counter body;
  CThreadWrapper w;
  ASSERT_TRUE(w.Start(&body));
  // The body may have finished by now, so a wrapper counts as running until it is joined.
  EXPECT_TRUE(w.IsRunning());
  EXPECT_FALSE(w.Start(&body));  // one thread per wrapper
  w.Join();
  EXPECT_FALSE(w.IsRunning());
  EXPECT_EQ(body.runs.load(), 1);
  EXPECT_EQ(w.ExitCode(), 42u);
  w.Join();  // again: nothing
}

TEST(WindowIterator, VisibleWindowsOfOneProcessUpToTheCapacity) {
  tqn::test::win_peer peer(WINPEER_PROGRAM, {"--visible-class", "iter-a", "--visible-class", "iter-b",
                                             "--class", "iter-hidden", "--visible-class", "iter-c"});
  ASSERT_EQ(peer.windows().size(), 4u);
  const uint32_t pid = static_cast<uint32_t>(peer.proc().pid());
  // Index 2 is left out: that window was made with --class and is hidden.
  std::set<uintptr_t> visible = {peer.window(0), peer.window(1), peer.window(3)};

  CMainWindowIterator all(pid, 1024);
  std::set<uintptr_t> got;
  for (uintptr_t w = all.First(); w; w = all.Next()) got.insert(w);
  EXPECT_EQ(got, visible);
  EXPECT_EQ(all.Next(), 0u);

  // Three windows qualify, but a capacity of 2 ends the walk after two. Which two is left open.
  CMainWindowIterator two(pid, 2);
  uintptr_t a = two.First(), b = two.Next();
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_EQ(two.Next(), 0u);
  EXPECT_TRUE(visible.count(a) && visible.count(b));

  CMainWindowIterator none(pid + 1000000, 1024);
  EXPECT_EQ(none.First(), 0u);
}

bool AllLive(uint32_t, uint64_t) { return true; }

TEST(ProcessIterator, EveryEntryOfALongListButNeverTheIdleOne) {
  tqn::test::env_pin root_pin{plat::winsys::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin{plat::winsys::kRegistryRootEnv, nullptr};
  std::string root = tqn::test::tmp_path("machine");
  ASSERT_TRUE(tqn::sandbox::machine_builder().build(root));
  ASSERT_TRUE(plat::winsys::set_root(root));
  // The pids below are made up, so a real liveness check could drop their records.
  plat::winsys::set_liveness_for_testing(&AllLive);
  std::set<uint32_t> written;
  for (uint32_t i = 0; i < 1100; ++i) {
    plat::winsys::process_record r;
    r.pid = 100000 + i * 3;
    r.start_time = 5;
    r.sid = L"S-1-5-18";
    ASSERT_TRUE(plat::winsys::write_process_record(r));
    written.insert(r.pid);
  }
  CProcessIterator it;
  std::set<uint32_t> got;
  size_t n = 0;
  for (uint32_t id = it.First(); id; id = it.Next()) {
    got.insert(id);
    // Fails the test if the iterator cycles, instead of looping forever.
    ASSERT_LT(++n, 5000u);  // ends after its last entry
  }
  plat::winsys::set_liveness_for_testing(nullptr);
  EXPECT_EQ(got.count(0), 0u);
  for (uint32_t pid : written) EXPECT_EQ(got.count(pid), 1u) << pid;
  // 1100 written records plus one make 1101, so nothing else may be listed.
  EXPECT_EQ(got.size(), written.size() + 1);  // and this process's own record
  EXPECT_EQ(it.Next(), 0u);
}

}  // namespace
}  // namespace iterators_test_cases
