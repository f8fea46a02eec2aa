/*
 * Tests the named events, semaphores and mutexes inside one process and between processes.
 * Cross-process cases start a sync_peer child through the peer struct, steer it by lines on its
 * stdin, and read its replies and exit code. Where the child creates the object, the test reads
 * "ready" before opening the name, as it would not exist earlier. The objects live as files in the
 * shared folder object_directory(), and some tests check that folder's contents, so a handle left
 * open elsewhere can change their outcome.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/sync.h"

extern char** environ;

namespace plat::sync {
namespace {

// An upper bound in milliseconds for waits expected to succeed; they return as soon as the signal
// comes, so the size costs time only on failure.
constexpr uint32_t kNamedLong = 30000;

// A peer process (sync_peer) with its stdin and stdout on pipes.
struct peer {
  pid_t pid = -1;
  int in = -1;   // its stdin
  int out = -1;  // its stdout

  // On failure pid stays -1, which the tests check with ASSERT_GT or notice when no "ready"
  // arrives.
  explicit peer(const std::vector<std::string>& args, int keep_fd = -1) {
    int inp[2], outp[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends. With a copy of its own
    // stdin's write end it would never see end of file.
    if (::pipe2(inp, O_CLOEXEC) != 0 || ::pipe2(outp, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inp[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    // dup2 onto itself clears close-on-exec in the child only.
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&fa, keep_fd, keep_fd);
    std::vector<char*> argv;
    std::string prog = PLAT_SYNC_PEER;
    argv.push_back(prog.data());
    // argv needs writable char pointers, so the arguments are copied; the copies must live until
    // posix_spawn returns.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number rather than -1, hence the test against 0.
    if (::posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(inp[0]);
    ::close(outp[1]);
    in = inp[1];
    out = outp[0];
  }
  // A peer not yet collected is killed and reaped, so a test that stops early leaves neither a
  // running child nor a zombie.
  ~peer() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  void say(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(::write(in, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // Stops at a newline or at end of file. The parent has closed its copy of the write end, so a
  // dead peer gives an empty or short line instead of a hang.
  std::string read_line() {
    std::string s;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') s += c;
    return s;
  }
  // The exit code, or -1 when it did not exit normally.
  int wait_exit() {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // Once reaped, the id may be reused; clearing it keeps the destructor from killing an
    // unrelated process.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Kills a peer and waits for its end; collected: reaps it, else leaves it a zombie (its id
// still answers) until the peer object goes.
void kill_peer(peer& p, bool collected) {
  ::kill(p.pid, SIGKILL);
  if (collected) {
    // Death by signal is not a normal exit, so wait_exit() gives -1.
    EXPECT_EQ(p.wait_exit(), -1);
    return;
  }
  siginfo_t info{};
  // Returns once the process has really ended, while WNOWAIT leaves it to be reaped by the
  // destructor, for which p.pid stays set.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOWAIT), 0);
}

// A folder that cannot be opened gives an empty list too.
std::vector<std::string> folder_entries() {
  std::vector<std::string> names;
  DIR* d = ::opendir(object_directory().c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

TEST(ObjectName, Mapping) {
  struct row {
    std::string in;
    bool ok;
    std::string out;
  };
  const std::string max(kMaxObjectName, 'n');
  // One leading prefix is removed, and a backslash left after that is refused, as in the doubled
  // prefix. The length limit applies to the name without its prefix. The row with a NUL passes its
  // length, since a plain literal would end at "a".
  const row rows[] = {
      {"SkylentReady", true, "SkylentReady"},
      {"Global\\SkylentReady", true, "SkylentReady"},
      {"Local\\SkylentReady", true, "SkylentReady"},
      {"global\\x", true, "x"},
      {"Global\\", false, ""},
      {"", false, ""},
      {"a/b", false, ""},
      {"../escape", false, ""},
      {"Global\\Local\\x", false, ""},
      {"a\\b", false, ""},
      {std::string("a\nb"), false, ""},
      {std::string("a\0b", 3), false, ""},
      {max, true, max},
      {max + "n", false, ""},
      {"Global\\" + max, true, max},
      {"..", true, ".."},  // harmless: object files carry a prefix
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    std::string mapped = "unchanged";
    EXPECT_EQ(map_object_name(r.in, &mapped), r.ok);
    if (r.ok) {
      EXPECT_EQ(mapped, r.out);
    }
  }
}

TEST(ObjectName, FolderAndFilesAreOwnerOnly) {
  const std::string dir = object_directory();
  ASSERT_FALSE(dir.empty());
  // lstat is used so that a symbolic link would be examined itself, not its target.
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto ev = named_event::create("perm", true, false);
  ASSERT_NE(ev, nullptr);
  for (const auto& n : folder_entries()) {
    ASSERT_EQ(::lstat((dir + "/" + n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
  }
}

TEST(NamedEvent, CreateOpenAndRemoveWithTheLastHandle) {
  EXPECT_EQ(named_event::open("ne1"), nullptr);
  // Starts as the opposite of the expected value, so the check below passes only if create() wrote
  // to it.
  bool existed = true;
  auto a = named_event::create("Global\\ne1", true, false, &existed);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_EQ(a->name(), "ne1");
  auto b = named_event::create("Local\\ne1", false, true, &existed);  // opens; args ignored
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(existed);
  // The object keeps the settings of its first creation: unset and manual-reset, though this call
  // asked for set and auto-reset.
  EXPECT_FALSE(b->is_set());
  auto c = named_event::open("ne1");
  ASSERT_NE(c, nullptr);

  b->set();
  EXPECT_EQ(c->wait(0), wait_object_0);
  EXPECT_EQ(a->wait(0), wait_object_0);  // manual: seen by every handle
  a->reset();
  EXPECT_EQ(c->wait(0), wait_timeout);

  a.reset();
  b.reset();
  // c still holds the object, so its file must remain; it goes with c below.
  EXPECT_FALSE(folder_entries().empty());
  c.reset();
  EXPECT_TRUE(folder_entries().empty());
  EXPECT_EQ(named_event::open("ne1"), nullptr);
  auto again = named_event::create("ne1", false, false, &existed);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(existed);  // a fresh object, not the old state
  EXPECT_EQ(again->wait(0), wait_timeout);
}

TEST(NamedEvent, RefusedNamesAndKindClash) {
  EXPECT_EQ(named_event::create("a/b", false, false), nullptr);
  EXPECT_EQ(named_event::open(""), nullptr);
  auto ev = named_event::create("clash", false, false);
  ASSERT_NE(ev, nullptr);
  // Events and semaphores share one set of names, so a name in use by one kind is refused for the
  // other, on create as on open.
  EXPECT_EQ(named_semaphore::create("clash", 0, 1), nullptr);
  EXPECT_EQ(named_semaphore::open("clash"), nullptr);
}

TEST(NamedEvent, AutoResetAcrossHandlesReleasesOne) {
  auto a = named_event::create("auto1", false, false);
  auto b = named_event::open("auto1");
  ASSERT_TRUE(a && b);
  a->set();
  // Two handles to one event. The wait takes the signal through the first, and the second wait
  // finds nothing left, so one set() releases one wait even across handles.
  waitable* objs[2] = {b.get(), a.get()};
  EXPECT_EQ(wait_any(objs, 2, kNamedLong), wait_object_0);
  EXPECT_EQ(wait_any(objs, 2, 0), wait_timeout);
}

TEST(NamedEvent, AnotherProcessWaitsOnOurEvent) {
  auto ev = named_event::create("cross1", false, false);
  ASSERT_NE(ev, nullptr);
  peer p({"wait", "cross1", std::to_string(kNamedLong)});
  ASSERT_GT(p.pid, 0);
  // Works whether or not the peer is waiting yet: an auto-reset event stays set until a wait takes
  // it.
  ev->set();
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_FALSE(ev->is_set());  // the peer took the auto-reset signal
}

TEST(NamedEvent, WeWaitOnAnEventAnotherProcessCreated) {
  peer p({"hold", "cross2"});
  ASSERT_GT(p.pid, 0);
  ASSERT_EQ(p.read_line(), "ready");
  auto ev = named_event::open("cross2");
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->wait(0), wait_timeout);
  p.say("set");
  EXPECT_EQ(ev->wait(kNamedLong), wait_object_0);
  p.say("quit");
  // Waiting for the exit makes sure the creator's handle is closed before the name is opened
  // again.
  EXPECT_EQ(p.wait_exit(), 0);
  // We still hold it: the object outlives its creator.
  auto again = named_event::open("cross2");
  EXPECT_NE(again, nullptr);
}

TEST(NamedEvent, HoldersThatCrashedAreDropped) {
  {
    // SIGKILL gives the peer no chance to clean up, so what it left behind has to be recognised as
    // unheld by the next open.
    peer p({"hold", "crashy"});
    ASSERT_EQ(p.read_line(), "ready");
    ::kill(p.pid, SIGKILL);
    EXPECT_EQ(p.wait_exit(), -1);
  }
  // Nobody holds it any more: it does not exist, and creating it gives a fresh object.
  EXPECT_EQ(named_event::open("crashy"), nullptr);
  bool existed = true;
  auto ev = named_event::create("crashy", true, true, &existed);
  ASSERT_NE(ev, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(ev->is_set());
}

TEST(NamedEvent, InheritedDescriptorNamesTheEvent) {
  auto ev = named_event::create("byfd", false, false);
  ASSERT_NE(ev, nullptr);
  const int fd = ev->handle_fd();
  // Must come before the spawn, because the flag is read when the child execs. Turning it off
  // afterwards does not touch the child's copy.
  ASSERT_TRUE(ev->set_inheritable(true));
  peer p({"waitfd", std::to_string(fd), std::to_string(kNamedLong)});
  ASSERT_TRUE(ev->set_inheritable(false));
  ev->set();
  EXPECT_EQ(p.wait_exit(), 0);

  EXPECT_EQ(named_event::from_fd(-1), nullptr);
  EXPECT_EQ(named_event::from_fd(0), nullptr);  // a pipe or a terminal, not an event
  // A second handle made from the same descriptor reaches the same event: setting through one is
  // seen by the other.
  auto same = named_event::from_fd(fd);
  ASSERT_NE(same, nullptr);
  same->set();
  EXPECT_EQ(ev->wait(0), wait_object_0);
}

TEST(NamedEvent, NotInheritedWithoutAsking) {
  auto ev = named_event::create("noinherit", false, false);
  ASSERT_NE(ev, nullptr);
  peer p({"waitfd", std::to_string(ev->handle_fd()), "0"});
  // The descriptor was closed at exec, so from_fd() finds no event and the peer exits with 3, not
  // with the time-out code 1.
  EXPECT_EQ(p.wait_exit(), 3);
}

TEST(NamedSemaphore, CountsAndLimits) {
  // Refused starts: a count above the maximum, a negative count, and a maximum of zero.
  EXPECT_EQ(named_semaphore::create("bad", 2, 1), nullptr);
  EXPECT_EQ(named_semaphore::create("bad", -1, 1), nullptr);
  EXPECT_EQ(named_semaphore::create("bad", 0, 0), nullptr);
  bool existed = true;
  auto s = named_semaphore::create("sem1", 1, 3, &existed);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_EQ(s->count(), 1);
  long prev = -1;
  EXPECT_TRUE(s->release(2, &prev));
  EXPECT_EQ(prev, 1);
  // The count is 1 + 2 = 3, the maximum. A refused release changes nothing, as the count check
  // below shows.
  EXPECT_FALSE(s->release(1, &prev));  // would pass 3
  EXPECT_FALSE(s->release(0));
  EXPECT_EQ(s->count(), 3);
  auto t = named_semaphore::open("sem1");
  ASSERT_NE(t, nullptr);
  // Three units are taken through two handles in turn, so the fourth wait times out.
  EXPECT_EQ(t->wait(0), wait_object_0);
  EXPECT_EQ(s->wait(0), wait_object_0);
  EXPECT_EQ(t->wait(0), wait_object_0);
  EXPECT_EQ(s->wait(0), wait_timeout);
  EXPECT_EQ(s->count(), 0);
}

TEST(NamedSemaphore, AnotherProcessTakesAUnit) {
  auto s = named_semaphore::create("sem2", 0, 5);
  ASSERT_NE(s, nullptr);
  peer p({"semwait", "sem2", std::to_string(kNamedLong)});
  // The order does not matter: a unit released before the peer waits stays in the count.
  ASSERT_TRUE(s->release(1));
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(s->count(), 0);
}



TEST(NamedMutex, OwnershipIsPerThreadAndRecursive) {
  bool existed = true;
  auto m = named_mutex::create("mtx-local", false, &existed);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(m->release());  // not owned
  EXPECT_EQ(m->wait(0), wait_object_0);
  EXPECT_EQ(m->wait(0), wait_object_0);  // recursion
  EXPECT_TRUE(m->owned_by_caller());
  auto other = named_mutex::open("mtx-local");
  ASSERT_NE(other, nullptr);
  uint32_t from_thread = 0;
  bool released_there = true;
  // The other thread uses its own handle in the same process, so its time-out and refused release
  // show that ownership belongs to the thread. Results are checked after join(), when that thread
  // can no longer write them.
  std::thread t([&] {
    from_thread = other->wait(0);
    released_there = other->release();
  });
  t.join();
  EXPECT_EQ(from_thread, wait_timeout);
  EXPECT_FALSE(released_there);
  // Two waits need two releases; after the first the caller still owns the mutex.
  EXPECT_TRUE(m->release());
  EXPECT_TRUE(m->owned_by_caller());  // once more to go
  EXPECT_TRUE(m->release());
  EXPECT_FALSE(m->owned_by_caller());
  bool again_existed = false;
  auto same = named_mutex::create("mtx-local", true, &again_existed);
  ASSERT_NE(same, nullptr);
  EXPECT_TRUE(again_existed);
  EXPECT_FALSE(same->owned_by_caller());  // initial ownership only for the creator
}

TEST(NamedMutex, EndsWithItsLastHandleAndKindsDoNotMix) {
  {
    // The handle goes out of scope while the mutex is still owned, and the name must vanish all
    // the same.
    auto m = named_mutex::create("mtx-life", true);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(named_event::open("mtx-life"), nullptr);
    EXPECT_EQ(named_event::create("mtx-life", false, false), nullptr);
  }
  EXPECT_EQ(named_mutex::open("mtx-life"), nullptr);
  // Searches for a substring because the file names carry a prefix before the object name.
  for (const std::string& n : folder_entries()) EXPECT_EQ(n.find("mtx-life"), std::string::npos) << n;
  EXPECT_EQ(named_mutex::create("bad/name", false), nullptr);
}

TEST(NamedMutex, AnotherProcessWaitsForTheRelease) {
  peer p({"mutexhold", "mtx-cross"});
  ASSERT_GT(p.pid, 0);
  ASSERT_EQ(p.read_line(), "ready");
  auto m = named_mutex::open("mtx-cross");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->wait(0), wait_timeout);
  p.say("release");
  // "ok" is printed after release() returned true, so the mutex is free by the time of the next
  // wait.
  EXPECT_EQ(p.read_line(), "ok");
  EXPECT_EQ(m->wait(kNamedLong), wait_object_0);
  p.say("quit");
  EXPECT_EQ(p.wait_exit(), 0);
}

// Killed, whether its parent has collected it already or not yet (then its end is waited for
// without reaping it): an ended process's handles close with it, so its mutex is abandoned.
TEST(NamedMutex, OwnerKilledWhileAHandleStaysOpenGivesAbandoned) {
  // Runs with the owner reaped and with it left as a zombie, whose process id still answers, so a
  // mere check that the id exists would take the owner for alive.
  for (bool collected : {true, false}) {
    const std::string name = collected ? "mtx-abandon" : "mtx-abandon-uncollected";
    peer p({"mutexhold", name});
    ASSERT_EQ(p.read_line(), "ready");
    // Opened before the kill, so the mutex outlives its owner and can report the abandonment.
    auto m = named_mutex::open(name);
    ASSERT_NE(m, nullptr);
    // A failed ASSERT in a helper returns from the helper alone; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(kill_peer(p, collected));
    // Abandoned still means acquired, as the ownership check that follows confirms.
    EXPECT_EQ(m->wait(kNamedLong), wait_abandoned_0) << collected;
    EXPECT_TRUE(m->owned_by_caller()) << collected;
    peer q({"mutexwait", name, "0"});
    // 1 is the time-out code. An exit of 4 would mean that the abandoned state was reported a
    // second time.
    EXPECT_EQ(q.wait_exit(), 1) << collected;  // we own it now
  }
}

TEST(NamedMutex, OwnerKilledAloneLeavesNothing) {
  for (bool collected : {true, false}) {
    const std::string name = collected ? "mtx-gone" : "mtx-gone-uncollected";
    {
      peer p({"mutexhold", name});
      ASSERT_EQ(p.read_line(), "ready");
      ASSERT_NO_FATAL_FAILURE(kill_peer(p, collected));
      // Checked while p still exists, so in the second round the owner is a zombie; the check
      // after the block runs once it has been reaped.
      EXPECT_EQ(named_mutex::open(name), nullptr) << collected;
    }
    EXPECT_EQ(named_mutex::open(name), nullptr) << collected;
    bool existed = true;
    auto m = named_mutex::create(name, false, &existed);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(existed) << collected;
    // A plain success, not an abandoned one: the new mutex carries nothing over from the killed
    // owner.
    EXPECT_EQ(m->wait(0), wait_object_0) << collected;
  }
}

}  // namespace
}  // namespace plat::sync
