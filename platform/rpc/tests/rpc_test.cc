/*
 * Exercises the run time end to end over real sockets, with a small interface whose context
 * handles are heap-allocated ints called tags. The fixture registers that interface before each of
 * its tests, then stops the endpoints and unregisters it afterwards. Rundown callbacks come from
 * the run time's own threads and record their tags in server_state, where tests wait for them.
 * Cases that need another process or user start the peer program through child and read its one
 * line of output. The last two tests need no server and check the runtime folder and the wire
 * reader directly.
 */
#include "platform/rpc/rpc.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/rpc/rpc_test_iface.h"
#include "platform/rpc/rpc_testing.h"
#include "platform/thread/thread.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

// Passed on to spawned peers, so they see the same environment and work out the same default
// runtime folder.
extern char** environ;

namespace {

using plat::rpc::binding;
using plat::rpc::block;
using plat::rpc::context_handle;
using plat::rpc::reader;
using plat::rpc::writer;

// The served objects: an int tag each; rundowns are recorded.
struct server_state {
  std::mutex mu;
  std::condition_variable cv;
  std::multiset<int> run_down;

  // Waits for the callback, which arrives on a connection thread some time after the client has
  // gone. Returns false if the tag has not been recorded within 20 seconds.
  bool wait_run_down(int tag) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, std::chrono::seconds(20), [&] { return run_down.count(tag) != 0; });
  }
};

// How the rundown callback finds the current fixture. It is set before the interface is registered
// and cleared only after the endpoints have stopped, because a rundown dereferences it.
server_state* g_state = nullptr;

plat::rpc::interface_spec test_spec() {
  plat::rpc::interface_spec s;
  s.id = rpc_test::iface();
  // Indexed by procedure number: create takes no handle, echo and destroy do. The size also sets
  // the valid range, so 3 and above are out of range.
  s.procedure_takes_context = {false, true, true};
  s.dispatch = [](plat::rpc::call& c) -> plat::rpc::status_t {
    switch (c.procedure()) {
      case rpc_test::kCreate: {
        if (c.args().size() != 1) return plat::rpc::status_bad_stub_data;
        reader r(c.args()[0]);
        const int tag = r.i32();
        if (!r.done()) return plat::rpc::status_bad_stub_data;
        // The int now belongs to the handle. It is freed either by the destroy routine or by the
        // rundown callback.
        c.set_context(new int(tag));
        c.results().push_back(writer().i32(tag).take());
        return 0;
      }
      case rpc_test::kEcho: {
        if (c.args().size() != 1) return plat::rpc::status_bad_stub_data;
        block b(c.args()[0].rbegin(), c.args()[0].rend());
        c.results().push_back(b);
        // Sending the tag back as a second result lets a test see that the handle led to the right
        // object.
        c.results().push_back(writer().i32(*static_cast<int*>(c.context())).take());
        return 0;
      }
      case rpc_test::kDestroy:
        delete static_cast<int*>(c.context());
        // Tells the run time to forget the handle. Without this the entry would stay and a later
        // rundown would delete the same int again.
        c.set_context(nullptr);
        c.results().push_back(writer().u8(1).take());
        return 0;
    }
    return plat::rpc::status_procnum_out_of_range;
  };
  s.rundown = [](void* ctx) {
    int* p = static_cast<int*>(ctx);
    {
      std::lock_guard<std::mutex> l(g_state->mu);
      // The tag is read before the delete at the end of the callback.
      g_state->run_down.insert(*p);
    }
    g_state->cv.notify_all();
    delete p;
  };
  return s;
}

// A child process with a pipe on its stdin and one on its stdout.
struct child {
  pid_t pid = -1;
  int in = -1;   // write end: the child's stdin
  int out = -1;  // read end: the child's stdout

  // Starts argv[0], which must be a path because posix_spawn does not search PATH. The pipes are
  // close-on-exec, so the child keeps only the copies duplicated onto 0 and 1; a stray copy of its
  // own stdin's write end would keep it from seeing end of file.
  bool start(const std::vector<std::string>& argv) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(to[0]);
    ::close(from[1]);
    in = to[1];
    out = from[0];
    return rc == 0;
  }

  // One line of output, waiting at most 20 s.
  std::string line() {
    std::string s;
    for (;;) {
      pollfd pf{out, POLLIN, 0};
      // On a timeout, an error or end of file, whatever has been read so far is returned, so a
      // comparison with the expected line fails instead of hanging.
      if (::poll(&pf, 1, 20000) <= 0) return s;
      char c;
      if (::read(out, &c, 1) != 1 || c == '\n') return s;
      s.push_back(c);
    }
  }

  // Closes stdin before waiting, since a serving or holding peer runs until that happens.
  // Resetting the members makes a second call, such as the destructor's, harmless. The result is
  // the raw wait status, where 0 means a normal exit with code 0.
  int finish() {
    if (in >= 0) ::close(in);
    in = -1;
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    pid = -1;
    if (out >= 0) ::close(out);
    out = -1;
    return status;
  }

  // Only sends the signal; finish or the destructor still has to collect the process.
  void kill9() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
  ~child() { finish(); }
};

// The process id keeps parallel test runs apart and the counter keeps names within one run apart:
// "rt" in process 1234 gives "rpctrt1234x1" on the first call.
std::string unique_endpoint(const char* what) {
  static int n = 0;
  return std::string("rpct") + what + std::to_string(::getpid()) + "x" + std::to_string(++n);
}

class RpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_state = &state_;
    ASSERT_EQ(plat::rpc::register_interface(test_spec()), 0);
  }
  // Stopping comes first: it joins the connection threads, whose rundowns still need g_state and
  // the registered interface.
  void TearDown() override {
    plat::rpc::stop_all_endpoints();
    plat::rpc::unregister_interface(rpc_test::iface(), true);
    plat::rpc::testing::set_endpoint_folder("", false);
    g_state = nullptr;
  }

  // The create procedure takes no handle, so ctx can be null on the way in. On success it holds
  // the new handle.
  static plat::rpc::status_t create(binding& b, int tag, context_handle* ctx) {
    std::vector<block> res;
    return b.call(rpc_test::iface(), rpc_test::kCreate, ctx, {writer().i32(tag).take()}, &res);
  }

  server_state state_;
};

TEST_F(RpcTest, RoundTripWithHandle) {
  const std::string ep = unique_endpoint("rt");
  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  std::unique_ptr<binding> b;
  ASSERT_EQ(binding::compose(ep, &b), 0);

  context_handle ctx;
  ASSERT_EQ(create(*b, 41, &ctx), 0);
  ASSERT_FALSE(ctx.is_null());

  std::vector<block> res;
  ASSERT_EQ(b->call(rpc_test::iface(), rpc_test::kEcho, &ctx, {block{1, 2, 3, 0, 9}}, &res), 0);
  ASSERT_EQ(res.size(), 2u);
  EXPECT_EQ(res[0], (block{9, 0, 3, 2, 1}));
  reader r(res[1]);
  EXPECT_EQ(r.i32(), 41);

  // A copy is needed because the destroy call overwrites ctx with zeros.
  context_handle old = ctx;
  ASSERT_EQ(b->call(rpc_test::iface(), rpc_test::kDestroy, &ctx, {}, &res), 0);
  EXPECT_TRUE(ctx.is_null());
  // A closed handle is gone: the run time refuses it before the routine sees it.
  EXPECT_EQ(b->call(rpc_test::iface(), rpc_test::kEcho, &old, {block{1}}, &res),
            plat::rpc::status_invalid_handle);
  // Closed by the routine, so no rundown for it.
  b.reset();
  std::lock_guard<std::mutex> l(state_.mu);
  EXPECT_EQ(state_.run_down.count(41), 0u);
}

TEST_F(RpcTest, RefusedCallsNeverReachTheRoutine) {
  const std::string ep = unique_endpoint("ref");
  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  std::unique_ptr<binding> b;
  ASSERT_EQ(binding::compose(ep, &b), 0);
  context_handle ctx;
  ASSERT_EQ(create(*b, 1, &ctx), 0);
  std::vector<block> res;
  // The interface has procedures 0 to 2, so 9 is refused before the handle is looked at.
  EXPECT_EQ(b->call(rpc_test::iface(), 9, &ctx, {}, &res), plat::rpc::status_procnum_out_of_range);
  plat::rpc::interface_id other;
  ASSERT_TRUE(plat::rpc::interface_id::parse("b8a6bc21-bbb7-4070-8965-c96324d25e80", 1, 0, &other));
  EXPECT_EQ(b->call(other, 0, nullptr, {}, &res), plat::rpc::status_unknown_if);
  // Another version of the same interface is another interface.
  plat::rpc::interface_id v2 = rpc_test::iface();
  v2.major = 2;
  EXPECT_EQ(b->call(v2, 0, nullptr, {}, &res), plat::rpc::status_unknown_if);
  context_handle null_ctx;
  EXPECT_EQ(b->call(rpc_test::iface(), rpc_test::kEcho, &null_ctx, {block{1}}, &res),
            plat::rpc::status_null_context);
  context_handle forged;
  // One non-zero byte is enough to make the handle non-null, so it passes the null check and fails
  // the lookup instead.
  forged.bytes[3] = 7;
  EXPECT_EQ(b->call(rpc_test::iface(), rpc_test::kEcho, &forged, {block{1}}, &res),
            plat::rpc::status_invalid_handle);
  // Bad arguments come back as the routine's status; the connection stays usable.
  EXPECT_EQ(b->call(rpc_test::iface(), rpc_test::kCreate, nullptr, {block{1}}, &res),
            plat::rpc::status_bad_stub_data);
  // The first handle still works, which shows that none of the refusals above ended the
  // connection.
  EXPECT_EQ(b->call(rpc_test::iface(), rpc_test::kEcho, &ctx, {block{5}}, &res), 0);
}

// Two bindings have two connections, and handles are looked up in the map of the connection the
// call came in on. A handle from one is therefore unknown on the other, even within the same
// process.
TEST_F(RpcTest, HandlesBelongToTheirConnection) {
  const std::string ep = unique_endpoint("conn");
  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  std::unique_ptr<binding> a, b;
  ASSERT_EQ(binding::compose(ep, &a), 0);
  ASSERT_EQ(binding::compose(ep, &b), 0);
  context_handle ctx;
  ASSERT_EQ(create(*a, 5, &ctx), 0);
  std::vector<block> res;
  EXPECT_EQ(b->call(rpc_test::iface(), rpc_test::kEcho, &ctx, {block{1}}, &res),
            plat::rpc::status_invalid_handle);
}

TEST_F(RpcTest, SecondStartOnTheSameEndpointIsTheDuplicateStatus) {
  const std::string ep = unique_endpoint("dup");
  EXPECT_EQ(plat::rpc::use_endpoint(ep), 0);
  // Found in this process's own endpoint map, before the socket is touched. An endpoint held by
  // another process gives a different status, as a later test shows.
  EXPECT_EQ(plat::rpc::use_endpoint(ep), plat::rpc::status_duplicate_endpoint);
  EXPECT_EQ(plat::rpc::register_interface(test_spec()), plat::rpc::status_already_registered);
}

// compose checks the name and makes no connection, so a missing server shows up at the first call.
TEST_F(RpcTest, BindingIsLazy) {
  std::unique_ptr<binding> b;
  ASSERT_EQ(binding::compose(unique_endpoint("none"), &b), 0);
  context_handle ctx;
  EXPECT_EQ(create(*b, 1, &ctx), plat::rpc::status_server_unavailable);
}

TEST_F(RpcTest, BadEndpointNamesAreRefused) {
  std::unique_ptr<binding> b;
  for (const std::string& name : {std::string(), std::string("../x"), std::string("a/b"),
                                 std::string(".hidden"), std::string(64, 'a')}) {
    EXPECT_EQ(binding::compose(name, &b), plat::rpc::status_invalid_endpoint_format) << name;
    EXPECT_EQ(plat::rpc::use_endpoint(name), plat::rpc::status_invalid_endpoint_format) << name;
  }
  // One character under the refused 64. It succeeds although nothing serves that name.
  EXPECT_EQ(binding::compose(std::string(63, 'a'), &b), 0);
}

TEST_F(RpcTest, LiveEndpointOfAnotherProcessIsRefusedStaleOneIsReclaimed) {
  const std::string ep = unique_endpoint("stale");
  child peer;
  ASSERT_TRUE(peer.start({RPC_TEST_PEER, "serve", "-", ep}));
  ASSERT_EQ(peer.line(), "ready");
  // The peer's endpoint is not in this process's map, so the refusal comes from the attempt to
  // hold the socket.
  EXPECT_EQ(plat::rpc::use_endpoint(ep), plat::rpc::status_cant_create_endpoint);

  peer.kill9();
  // Waits until the killed process is gone, so its descriptors are closed before the endpoint is
  // claimed again.
  peer.finish();
  const std::string sock = plat::rpc::runtime_folder() + "/" + ep;
  struct stat st {};
  ASSERT_EQ(::lstat(sock.c_str(), &st), 0) << "the killed server leaves its socket file";
  ASSERT_TRUE(S_ISSOCK(st.st_mode));

  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  std::unique_ptr<binding> b;
  ASSERT_EQ(binding::compose(ep, &b), 0);
  context_handle ctx;
  EXPECT_EQ(create(*b, 3, &ctx), 0);
}

// Each connection has its own thread. An ended connection's thread must be joined when the
// connection ends, not when a later client happens to connect: otherwise a long-lived server
// keeps them all, and a process that exits leaves them unjoined (a thread leak).
TEST_F(RpcTest, EndedConnectionThreadsAreJoinedWithoutWaitingForTheNextClient) {
  // Counts are compared with this starting value, so threads that already existed do not matter.
  const size_t before = plat::thread::unjoined_count();
  const std::string ep = unique_endpoint("reap");
  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  const size_t serving = plat::thread::unjoined_count();  // the accept thread
  EXPECT_EQ(serving, before + 1);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<binding>> clients(8);
    for (size_t i = 0; i < clients.size(); ++i) {
      ASSERT_EQ(binding::compose(ep, &clients[i]), 0);
      context_handle ctx;
      // A successful call proves that the server has started the thread for this client, which
      // composing alone would not. Tags run from 0 to 7, 100 to 107 and 200 to 207.
      ASSERT_EQ(create(*clients[i], 100 * round + static_cast<int>(i), &ctx), 0);
    }
    EXPECT_GE(plat::thread::unjoined_count(), serving + clients.size());
    clients.clear();
    // No new client arrives: the server itself must join the ended threads.
    EXPECT_TRUE(tqn::test::wait_until([&] { return plat::thread::unjoined_count() == serving; }))
        << "round " << round << ": " << plat::thread::unjoined_count() - serving
        << " connection threads left unjoined";
  }
  // A connection still open when the server stops is joined by the stop.
  std::unique_ptr<binding> open;
  ASSERT_EQ(binding::compose(ep, &open), 0);
  context_handle ctx;
  ASSERT_EQ(create(*open, 7, &ctx), 0);
  // Called here so the count can be checked inside the test; the second stop in TearDown finds
  // nothing to do.
  plat::rpc::stop_all_endpoints();
  EXPECT_EQ(plat::thread::unjoined_count(), before);
}

TEST_F(RpcTest, ClosingTheBindingRunsDownItsHandles) {
  const std::string ep = unique_endpoint("close");
  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  std::unique_ptr<binding> b;
  ASSERT_EQ(binding::compose(ep, &b), 0);
  // Two handles on one connection, to show that its end runs down more than one.
  context_handle c1, c2;
  ASSERT_EQ(create(*b, 11, &c1), 0);
  ASSERT_EQ(create(*b, 12, &c2), 0);
  b.reset();
  EXPECT_TRUE(state_.wait_run_down(11));
  EXPECT_TRUE(state_.wait_run_down(12));
}

TEST_F(RpcTest, KilledClientIsRunDown) {
  const std::string ep = unique_endpoint("kill");
  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  child peer;
  ASSERT_TRUE(peer.start({RPC_TEST_PEER, "hold", "-", ep}));
  ASSERT_EQ(peer.line(), "ready");
  {
    std::lock_guard<std::mutex> l(state_.mu);
    // The peer creates its handle with tag 7 and is still holding it, so a rundown seen later must
    // come from the kill.
    EXPECT_EQ(state_.run_down.count(7), 0u);
  }
  peer.kill9();
  EXPECT_TRUE(state_.wait_run_down(7));
}

TEST_F(RpcTest, UnregisterWithRundownEndsOpenHandles) {
  const std::string ep = unique_endpoint("unreg");
  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  std::unique_ptr<binding> b;
  ASSERT_EQ(binding::compose(ep, &b), 0);
  context_handle ctx;
  ASSERT_EQ(create(*b, 21, &ctx), 0);
  ASSERT_EQ(plat::rpc::unregister_interface(rpc_test::iface(), true), 0);
  EXPECT_TRUE(state_.wait_run_down(21));
  std::vector<block> res;
  // The connection is still open, but the interface is looked up before the handle, so the status
  // names the interface.
  EXPECT_EQ(b->call(rpc_test::iface(), rpc_test::kEcho, &ctx, {block{1}}, &res),
            plat::rpc::status_unknown_if);
  EXPECT_EQ(plat::rpc::unregister_interface(rpc_test::iface(), true), plat::rpc::status_unknown_if);
  ASSERT_EQ(plat::rpc::register_interface(test_spec()), 0);  // for TearDown
}

TEST_F(RpcTest, OversizedRequestIsRefusedWithAClearStatus) {
  const std::string ep = unique_endpoint("big");
  // A create request has a length of 60 and fits in 1024. The echo below, with a 65536-byte block,
  // has a length of 65592 and does not.
  ASSERT_EQ(plat::rpc::use_endpoint(ep, 1024), 0);
  std::unique_ptr<binding> b;
  ASSERT_EQ(binding::compose(ep, &b), 0);
  context_handle ctx;
  ASSERT_EQ(create(*b, 1, &ctx), 0);
  std::vector<block> res;
  EXPECT_EQ(b->call(rpc_test::iface(), rpc_test::kEcho, &ctx, {block(64 * 1024, 0x41)}, &res),
            plat::rpc::status_request_too_large);
  // The refused connection is gone with its handles; a new one works.
  EXPECT_TRUE(state_.wait_run_down(1));
  context_handle ctx2;
  // The same binding connects again by itself, because the refusal made it drop its socket.
  EXPECT_EQ(create(*b, 2, &ctx2), 0);
}

TEST_F(RpcTest, RuntimeFolderIsPrivate) {
  const std::string ep = unique_endpoint("mode");
  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  const std::string dir = plat::rpc::runtime_folder();
  ASSERT_FALSE(dir.empty());
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Group and others get nothing on the folder. The socket inside is checked separately below for
  // the same bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  ASSERT_EQ(::lstat((dir + "/" + ep).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(RpcTest, ClientOfAnotherUserIsRefusedByThePeerCheck) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  // A folder anyone can reach, so only the peer check stands between the other user and the
  // server.
  char tmpl[] = "/tmp/tqn-rpc-open-XXXXXX";
  // mkdtemp makes the folder with mode 0700; set_endpoint_folder then opens it to others through
  // its permissive flag.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  plat::rpc::testing::set_endpoint_folder(folder, true);
  // A copy in the open folder can be started by the other user even if the built program lies
  // where that user cannot go.
  const std::string peer_copy = folder + "/peer";
  std::filesystem::copy_file(RPC_TEST_PEER, peer_copy);
  ::chmod(peer_copy.c_str(), 0755);

  const std::string ep = unique_endpoint("uid");
  ASSERT_EQ(plat::rpc::use_endpoint(ep), 0);
  {
    // The same client as this user gets through.
    child own;
    // The control case: it shows that the folder, the copied program and the endpoint work, so the
    // refusal below comes from the user id.
    ASSERT_TRUE(own.start({peer_copy, "call", folder, ep}));
    EXPECT_EQ(own.line(), "status 0");
  }
  child other;
  ASSERT_TRUE(other.start({SETPRIV_PROGRAM, "--reuid=65534", "--regid=65534", "--clear-groups",
                           peer_copy, "call", folder, ep}));
  EXPECT_EQ(other.line(), "status " + std::to_string(plat::rpc::status_access_denied));
  // The peer prints the refusal and exits normally, so a crash or a failed start would show up
  // here.
  EXPECT_EQ(other.finish(), 0);
  plat::rpc::stop_all_endpoints();
  std::filesystem::remove_all(folder);
}

// A runtime folder so deep that 64-byte endpoint names would not fit in a socket address is
// refused as a whole, before any endpoint is made there.
TEST(RpcFolder, RuntimeFolderLeavesRoomForEndpointNames) {
  const std::string deep = tqn::test::tmp_path(std::string(60, 'd'));
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  tqn::test::env_pin rt("XDG_RUNTIME_DIR", deep.c_str());
  EXPECT_EQ(plat::rpc::runtime_folder(), "");
  // The refusal comes before the subfolder is created, so nothing is left behind.
  EXPECT_FALSE(std::filesystem::exists(deep + "/tqn-rpc"));
}

TEST(RpcWire, ReaderIsBoundedAndSticky) {
  const block b{1, 0, 0, 0, 2};
  reader r(b);
  EXPECT_EQ(r.u32(), 1u);
  // This failed read also gives up the remaining byte, which is why the u8 below yields 0 and not
  // 2.
  EXPECT_EQ(r.u32(), 0u);  // only one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0u);
  plat::rpc::interface_id id;
  // One digit short, 35 characters in all. The next text has the right length but an x where the
  // first dash belongs, and the third shows that upper case is accepted.
  EXPECT_FALSE(plat::rpc::interface_id::parse("738f55c6-0607-41ad-a00e-1ffd721e858", 1, 0, &id));
  EXPECT_FALSE(plat::rpc::interface_id::parse("738f55c6x0607-41ad-a00e-1ffd721e8588", 1, 0, &id));
  ASSERT_TRUE(plat::rpc::interface_id::parse("738F55C6-0607-41ad-a00e-1ffd721e8588", 1, 0, &id));
  EXPECT_EQ(id.uuid[0], 0x73);
  EXPECT_EQ(id.uuid[15], 0x88);
}

}  // namespace
