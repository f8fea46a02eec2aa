// The IPC channel between processes (with the channel peer program) and on a socket pair, and
// the policy IPC adaptor between two processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "outside/jvt/ipc_channel.h"
#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/ipc_testing.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/policy_ipc.h"
#include "outside/jvt/testing.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "tools/ipc_peer/peer_proc.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace {

using namespace Jvt::Archive;
using tqn::test::wait_until;

constexpr int kHang = ipc_peer_test::kPeerHang;  // hang guard of every wait on a peer (never a timing rule)
// Followed by the process id of the peer that may connect. The peer is given the same prefix with
// {pid}, which has to come out as the name that name_for builds from its pid.
const char kPrefix[] = "com.orva.ipc.confapp_";

// The channel peer (or `program` running it), always killed and reaped.
struct peer_proc : ipc_peer_test::peer_proc {
  explicit peer_proc(std::vector<std::string> args, const std::string& program = JVT_IPC_PEER,
                     std::vector<std::string> env = {})
      : ipc_peer_test::peer_proc(program, std::move(args), std::move(env)) {}
};

// Records what the channel tells, with the thread it was told on.
class recorder : public tqn_ipc::Channel::Listener {
 public:
  struct event {
    char kind;  // 'm' message, 'c' connected, 'e' error
    uint32_t type = 0;
    std::vector<uint8_t> payload;
    int32_t pid = 0;
  };
  void OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t type) override {
    EXPECT_NE(msg, nullptr);
    EXPECT_EQ(msg->GetTypeID(), type);
    // The payload is copied because the listener owns the message and releases it right below;
    // events stay readable after that.
    add({'m', type, std::vector<uint8_t>(msg->GetData(), msg->GetData() + msg->GetSize()), 0});
    msg->Release();
  }
  void OnChannelConnected(int32_t pid) override { add({'c', 0, {}, pid}); }
  void OnChannelError() override { add({'e', 0, {}, 0}); }

  bool wait_count(char kind, size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    // Waits for at least n events of the kind, so events that came before the call count too.
    // Returns false only when the hang guard runs out.
    return cv_.wait_for(l, std::chrono::seconds(kHang), [&] { return count_locked(kind) >= n; });
  }
  size_t count(char kind) {
    std::lock_guard<std::mutex> l(mu_);
    return count_locked(kind);
  }
  std::vector<event> events() {
    // Returns a copy, so a test can walk the events while the channel thread keeps adding new
    // ones.
    std::lock_guard<std::mutex> l(mu_);
    return events_;
  }
  // Every event came on one thread, not the test's.
  bool on_channel_thread() {
    std::lock_guard<std::mutex> l(mu_);
    // Also true when nothing was recorded yet, so a caller first waits for an event.
    return threads_.size() <= 1 && threads_.count(std::this_thread::get_id()) == 0;
  }

 private:
  void add(event e) {
    {
      // The inner block drops the lock before notify_all, so a woken waiter can take the mutex at
      // once.
      std::lock_guard<std::mutex> l(mu_);
      events_.push_back(std::move(e));
      threads_.insert(std::this_thread::get_id());
    }
    cv_.notify_all();
  }
  // The caller holds mu_. The mutex is not recursive, so calling count() from inside wait_count
  // would deadlock.
  size_t count_locked(char kind) const {
    size_t n = 0;
    for (const auto& e : events_) n += e.kind == kind;
    return n;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<event> events_;
  std::set<std::thread::id> threads_;
};

// Collects log lines for as long as the object lives. The capture holds a pointer to this object,
// so the destructor has to take it out before the lines go away. Lines may arrive from the channel
// thread, hence the mutex.
struct log_lines {
  log_lines() {
    outside::jvt::testing::set_log_capture([this](int level, const char* line) {
      std::lock_guard<std::mutex> l(mu);
      lines.emplace_back(level, line);
    });
  }
  ~log_lines() { outside::jvt::testing::set_log_capture(nullptr); }
  // A line of the level (any when -1) holding the text.
  bool has(const std::string& text, int level = -1) {
    std::lock_guard<std::mutex> l(mu);
    for (const auto& [lv, x] : lines)
      if ((level < 0 || lv == level) && x.find(text) != std::string::npos) return true;
    return false;
  }
  std::mutex mu;
  std::vector<std::pair<int, std::string>> lines;
};

std::string name_for(uint32_t pid) {
  return tqn_ipc::CIPCChannelThread::GenChannelName(Jvt::CStringA(kPrefix), pid).str();
}

// The caller gets a new message and the tests pass it straight to SendMessageW. They do not
// release it afterwards, not even when the send returns 0.
Jvt::JvtMQ_Msg* key_value(const std::wstring& k, const std::wstring& v) {
  CKVMBMessage_UpdateKeyValueInfo m;
  m.Set_Key(k);
  m.Set_Value(v);
  return m.FlatternToMsg();
}

TEST(IpcChannel, ChannelNames) {
  EXPECT_EQ(tqn_ipc::CIPCChannelThread::GenChannelName(Jvt::CStringW(L"com.orva.ipc.confapp_"), 4711).str(),
            L"com.orva.ipc.confapp_4711");
  EXPECT_EQ(name_for(0), "com.orva.ipc.confapp_0");
  recorder r;
  log_lines logs;
  for (const char* bad : {"", "a/b", ".hidden", "sp ace", "x\n"}) {
    tqn_ipc::CIPCChannelThread c(bad, 1, &r, 1);
    EXPECT_FALSE(c.IsServerGood()) << bad;
    EXPECT_FALSE(c.Start()) << bad;
    EXPECT_EQ(c.SendMessageW(key_value(L"k", L"v")), 0) << bad;
  }
  // A name may have at most 63 characters: 64 are refused and 63 pass.
  EXPECT_FALSE(tqn_ipc::CIPCChannelThread(std::string(64, 'a').c_str(), 1, &r, 1).IsServerGood());
  EXPECT_TRUE(tqn_ipc::CIPCChannelThread(std::string(63, 'a').c_str(), 1, &r, 1).IsServerGood());
  // A socket path of 108 bytes or more.
  const std::string deep = tqn::test::tmp_path(std::string(60, 'd'));
  std::filesystem::create_directories(deep);
  outside::jvt::testing::set_channel_folder(deep, false);
  // The path is the folder, a slash and the name. With a folder of 80 characters, fits has 26
  // letters and gives 80 + 1 + 26 = 107, which leaves one of the 108 bytes of sun_path for the
  // terminator; too_long gives 108. The long folder keeps both names well under 63 characters, so
  // the name rule does not interfere.
  const std::string fits(107 - deep.size() - 1, 'n'), too_long(108 - deep.size() - 1, 'n');
  EXPECT_TRUE(tqn_ipc::CIPCChannelThread(fits.c_str(), 1, &r, 1).IsServerGood());
  EXPECT_FALSE(tqn_ipc::CIPCChannelThread(too_long.c_str(), 1, &r, 1).IsServerGood());
  EXPECT_TRUE(logs.has("[CIPCChannelThread::CIPCChannelThread] socket path too long", 3));
  outside::jvt::testing::set_channel_folder("", false);
  // None of these channels was started with success, so the listener must not have been called at
  // all.
  EXPECT_EQ(r.count('c') + r.count('e') + r.count('m'), 0u);
}

TEST(IpcChannel, SocketFolderIsPrivate) {
  recorder r;
  tqn_ipc::CIPCChannelThread c("folder.check", 1, &r, 1);
  ASSERT_TRUE(c.IsServerGood());
  // The test needs XDG_RUNTIME_DIR in its environment.
  const std::string dir = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tqn-ipc";
  struct stat st {};
  // lstat does not follow links, so a symbolic link in place of the folder would fail the S_ISDIR
  // check. The socket is checked the same way, and it exists from the constructor on, before any
  // Start.
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat((dir + "/folder.check").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Only the group and other bits must be clear; the owner's bits are left open.
  EXPECT_EQ(st.st_mode & 077, 0u);
  c.Stop();
  // Stop removes the socket file, so the lookup must fail now.
  EXPECT_NE(::lstat((dir + "/folder.check").c_str(), &st), 0);
}

// A served channel named after a started peer, connected by it.
struct served {
  explicit served(std::vector<std::string> extra = {}) : peer(with(std::move(extra))) {
    // The peer has to run first because its pid is part of the channel name. If it did not start,
    // channel stays null and connect() returns false.
    if (!peer.ok()) return;
    channel = std::make_unique<tqn_ipc::CIPCChannelThread>(name_for(peer.pid()).c_str(), 1, &rec, 1);
  }
  static std::vector<std::string> with(std::vector<std::string> extra) {
    // With --deferred the peer waits for the line "start" before it connects, which gives the test
    // time to create and start the channel.
    std::vector<std::string> a = {"connect", std::string(kPrefix) + "{pid}", "--deferred"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // Starts both ends and waits for the connection.
  bool connect() {
    if (!channel || !channel->IsServerGood() || !channel->Start()) return false;
    peer.line("start");
    // Both ends have to report the connection: the listener through its event and the peer through
    // its output. After that either side may send.
    return rec.wait_count('c', 1) && peer.wait_output("connected\t");
  }
  // Members are destroyed in reverse order: the channel goes first, then the peer, and the
  // recorder last, because the channel's thread calls it until it ends.
  recorder rec;
  peer_proc peer;
  std::unique_ptr<tqn_ipc::CIPCChannelThread> channel;
};

TEST(IpcChannel, ExchangesMessagesBothWaysInOrderWithTheNamedProcess) {
  served s;
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.rec.events()[0].pid, static_cast<int32_t>(s.peer.pid()));
  constexpr int kEach = 200;
  // The test thread sends while the channel thread receives the peer's messages.
  std::thread peer_feed([&] {
    for (int i = 0; i < kEach; ++i) s.peer.line("send\tUpdateKeyValueInfo\tpeer\t" + std::to_string(i));
  });
  for (int i = 0; i < kEach; ++i)
    ASSERT_EQ(s.channel->SendMessageW(key_value(L"module", std::to_wstring(i) + L"\U0001F600")), 1);
  peer_feed.join();
  ASSERT_TRUE(s.rec.wait_count('m', kEach));
  int next = 0;
  for (const auto& e : s.rec.events()) {
    if (e.kind != 'm') continue;
    // The recorded type and bytes are turned into a message again so that the message class can
    // parse them on the test thread.
    Jvt::JvtMQ_Msg* m = Jvt::JvtMQ_Msg::Create(e.type, e.payload.data(), e.payload.size());
    CKVMBMessage_UpdateKeyValueInfo kv;
    EXPECT_EQ(kv.ParseMsg(m), 1);
    m->Release();
    EXPECT_EQ(kv.Get_Key().str(), L"peer");
    // The values must run 0, 1, 2 and so on, so a lost, doubled or swapped message shows at the
    // first wrong number.
    EXPECT_EQ(kv.Get_Value().str(), std::to_wstring(next++));
  }
  EXPECT_EQ(next, kEach);
  // Waiting for the last value is enough: messages arrive in order, so the earlier lines are in
  // the output by then.
  ASSERT_TRUE(s.peer.wait_output("Value=" + std::to_string(kEach - 1) + "\xF0\x9F\x98\x80\n"));
  const std::string out = s.peer.output();
  size_t at = 0;
  for (int i = 0; i < kEach; ++i) {
    // Each search starts at the previous hit, so a line that comes too early is not found. The
    // text after the number keeps Value=1 from matching Value=10.
    at = out.find("recv\t10027\tCKVMBMessage_UpdateKeyValueInfo\tKey=module\tValue=" + std::to_string(i) + "\xF0\x9F\x98\x80\n", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  EXPECT_TRUE(s.rec.on_channel_thread());
  EXPECT_EQ(s.rec.count('e'), 0u);
}

TEST(IpcChannel, KilledPeerGivesChannelErrorOnTheChannelThread) {
  served s;
  ASSERT_TRUE(s.connect());
  // SIGKILL leaves the peer no chance to say goodbye; the kernel closes its socket, and the
  // channel has to notice from that alone.
  ASSERT_TRUE(s.peer.proc().send_signal(SIGKILL));
  ASSERT_TRUE(s.rec.wait_count('e', 1));
  EXPECT_TRUE(s.rec.on_channel_thread());
  EXPECT_EQ(s.rec.count('c'), 1u);
}

TEST(IpcChannel, StaleSocketIsReplacedLiveOneIsNot) {
  // This name ends in no process id, and a client of any pid is expected to get through, unlike
  // with the names built by name_for.
  const std::string name = "com.orva.ipc.stale_check";
  const std::string sock = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tqn-ipc/" + name;
  peer_proc server({"serve", name});
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(server.wait_output("serving"));
  recorder r;
  log_lines logs;
  {
    // The constructor has to find out that somebody still answers on the socket. It must leave the
    // file alone, also when this object is destroyed at the end of the block.
    tqn_ipc::CIPCChannelThread live(name.c_str(), 1, &r, 1);
    EXPECT_FALSE(live.IsServerGood());
    EXPECT_TRUE(logs.has("is served by a live process"));
  }
  struct stat st {};
  EXPECT_EQ(::lstat(sock.c_str(), &st), 0) << "a live server's socket stays";
  ASSERT_TRUE(server.proc().send_signal(SIGKILL));
  // Wait until the process is really gone. Until then its socket could still answer, and the new
  // channel would take the name as served.
  ASSERT_EQ(server.proc().wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  ASSERT_EQ(::lstat(sock.c_str(), &st), 0) << "the killed server left its socket";
  tqn_ipc::CIPCChannelThread fresh(name.c_str(), 1, &r, 1);
  ASSERT_TRUE(fresh.IsServerGood());
  ASSERT_TRUE(fresh.Start());
  peer_proc client({"connect", name});
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(r.wait_count('c', 1));
  client.line("send\tNotifyClaimHost\t-3");
  ASSERT_TRUE(r.wait_count('m', 1));
  EXPECT_EQ(r.events().back().type, 10037u);
}

TEST(IpcChannel, PeerOfAnotherProcessIsClosedBeforeTheListenerHears) {
  served s;
  ASSERT_TRUE(s.channel && s.channel->IsServerGood() && s.channel->Start());
  log_lines logs;
  // Another process of this user on the channel named after the first peer.
  peer_proc intruder({"connect", name_for(s.peer.pid())});
  ASSERT_TRUE(intruder.wait_output("error"));
  // The line is logged on another thread than the test's, so it may come a little after the
  // intruder has seen its error.
  EXPECT_TRUE(wait_until([&] { return logs.has("refused peer pid " + std::to_string(intruder.pid())); }, kHang));
  EXPECT_EQ(s.rec.count('c'), 0u);
  EXPECT_EQ(s.rec.count('m'), 0u);
  // The named process still gets through.
  s.peer.line("start");
  ASSERT_TRUE(s.rec.wait_count('c', 1));
  EXPECT_EQ(s.rec.events()[0].pid, static_cast<int32_t>(s.peer.pid()));
  // A second connection while one is open is closed too.
  peer_proc second({"connect", name_for(s.peer.pid())});
  ASSERT_TRUE(second.wait_output("error"));
  EXPECT_EQ(s.rec.count('c'), 1u);
  // A message over the first connection shows that closing the second one did not disturb it.
  s.peer.line("send\tNotifyEndSetting\t4");
  ASSERT_TRUE(s.rec.wait_count('m', 1));
}

TEST(IpcChannel, PeerOfAnotherUserIsClosedByTheUidCheck) {
  // Changing to uid 65534 needs root, so the test fails at once without it.
  ASSERT_EQ(::geteuid(), 0u) << "runs a peer as another user";
  // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/tqn-ipc-open-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  outside::jvt::testing::set_channel_folder(folder, true);
  const std::string copy = folder + "/peer";
  // The peer is copied into the test folder and made executable for others, so uid 65534 does not
  // depend on access to the build folder.
  std::filesystem::copy_file(JVT_IPC_PEER, copy);
  ::chmod(copy.c_str(), 0755);
  {
    recorder r;
    log_lines logs;
    // setpriv runs the peer in its own process, so the channel is named after it and only the
    // uid differs.
    peer_proc other({"--reuid=65534", "--regid=65534", "--clear-groups", copy, "connect",
                     std::string(kPrefix) + "{pid}", "--deferred", "--folder", folder},
                    JVT_SETPRIV);
    ASSERT_TRUE(other.ok());
    tqn_ipc::CIPCChannelThread c(name_for(other.pid()).c_str(), 1, &r, 1);
    ASSERT_TRUE(c.IsServerGood());
    ASSERT_TRUE(c.Start());
    other.line("start");
    ASSERT_TRUE(other.wait_output("error"));
    EXPECT_TRUE(wait_until([&] { return logs.has("refused a peer of another user, uid 65534"); }, kHang));
    EXPECT_EQ(r.count('c'), 0u);
    EXPECT_EQ(r.count('m'), 0u);
  }
  outside::jvt::testing::set_channel_folder("", false);
  // Runs after the block above, so the channel and the peer that use the folder are gone before it
  // is deleted.
  std::filesystem::remove_all(folder);
}

TEST(IpcChannel, PeerThatStopsReadingFillsTheQueueAndTheSenderNeverBlocks) {
  served s;
  ASSERT_TRUE(s.connect());
  // A stopped process keeps its socket open but reads nothing, so the kernel's buffers fill first
  // and then the channel's own queue. No error event comes from this.
  ASSERT_TRUE(s.peer.proc().send_signal(SIGSTOP));
  log_lines logs;
  // With 1 KiB each, the 200000 rounds below offer about 195 MiB in total.
  const std::wstring kib(512, L'x');  // 1 KiB as UTF-16
  int queued = 0;
  bool refused = false;
  // Bounded by far more than the queue, socket buffers and batch hold together.
  for (int i = 0; i < 200000 && !refused; ++i) {
    if (s.channel->SendMessageW(key_value(L"k", kib))) ++queued;
    else refused = true;
  }
  EXPECT_TRUE(refused);
  // The count is a lower bound, since messages already handed to the socket no longer take a place
  // in the queue.
  EXPECT_GE(queued, static_cast<int>(tqn_ipc::Channel::kMaxQueuedMessages));
  EXPECT_TRUE(logs.has("[CIPCChannelThread::SendMessageW] channel " + name_for(s.peer.pid()) + ": send queue full", 2));
  // Still refused while the peer sleeps; the queued messages are released by the stop.
  EXPECT_EQ(s.channel->SendMessageW(key_value(L"k", L"v")), 0);
  s.channel->Stop();
  EXPECT_EQ(s.channel->SendMessageW(key_value(L"k", L"v")), 0);
  s.peer.proc().send_signal(SIGCONT);
}

// --- on a socket pair ---

struct pair_channel {
  pair_channel() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    far = sv[1];
    // The channel works on sv[0]; the test keeps sv[1] as the raw far end, where it can write
    // bytes that no real sender would produce.
    channel = outside::jvt::testing::make_connected_channel(sv[0], &rec);
    EXPECT_TRUE(channel->IsServerGood());
    EXPECT_TRUE(channel->Start());
  }
  ~pair_channel() {
    // The channel ends before the far socket is closed, so closing it cannot cause one more error
    // event.
    channel.reset();
    if (far >= 0) ::close(far);
  }
  void write(const std::vector<uint8_t>& b) {
    // The socket blocks, so a large frame is sent as fast as the channel thread reads it, and one
    // call takes the whole vector. MSG_NOSIGNAL turns a write to a closed channel into a failed
    // assertion instead of a SIGPIPE that ends the test program.
    ASSERT_EQ(::send(far, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
  }
  recorder rec;
  int far = -1;
  std::unique_ptr<tqn_ipc::CIPCChannelThread> channel;
};

// Builds a length, a type id and a filler payload, both numbers lowest byte first. The length
// counts the 4 bytes of the type id plus the payload, and is a separate argument so that it can
// lie. frame(7, 10055, 3) gives 07 00 00 00, 47 27 00 00 and three bytes 5a.
std::vector<uint8_t> frame(uint32_t len_field, uint32_t type, size_t payload) {
  std::vector<uint8_t> b;
  for (uint32_t v : {len_field, type})
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  b.resize(b.size() + payload, 0x5a);
  return b;
}

TEST(IpcChannel, BrokenFramesGiveChannelErrorAndCloseTheChannel) {
  struct kase {
    const char* what;
    std::vector<uint8_t> bytes;
    // The first two cases are broken by the length field alone. The cut ones look like frames
    // still on their way until the stream ends, so there the test has to close its side.
    bool close_after;
  };
  std::vector<uint8_t> short_len = {3, 0, 0, 0, 1, 2, 3};
  // The largest valid length is 4 + 16777216 = 16777220, and the second case claims one more. The
  // last one announces 100 payload bytes and delivers 10.
  const std::vector<kase> cases = {
      {"length below the type id", short_len, false},
      {"length above 16 MiB", frame((16u << 20) + 5, 10008, 0), false},
      {"cut inside the header", {8, 0}, true},
      {"cut inside the payload", frame(104, 10008, 10), true},
  };
  for (const auto& c : cases) {
    pair_channel p;
    // A good frame first: delivered before the break.
    p.write(frame(4 + 3, 10055, 3));
    p.write(c.bytes);
    // Only the writing half is closed; the test still reads from this socket further down.
    if (c.close_after) ::shutdown(p.far, SHUT_WR);
    ASSERT_TRUE(p.rec.wait_count('e', 1)) << c.what;
    const auto ev = p.rec.events();
    ASSERT_GE(ev.size(), 3u) << c.what;
    EXPECT_EQ(ev[0].kind, 'c');
    EXPECT_EQ(ev[1].kind, 'm');
    EXPECT_EQ(ev[1].type, 10055u);
    EXPECT_EQ(ev[1].payload.size(), 3u);
    EXPECT_EQ(p.rec.count('m'), 1u) << c.what;
    // The channel closed its end.
    uint8_t b;
    // recv gives 0 once the other end is closed. While it is open and silent, MSG_DONTWAIT makes
    // it return -1, and the wait goes on.
    EXPECT_TRUE(wait_until([&] { return ::recv(p.far, &b, 1, MSG_DONTWAIT) == 0; }, kHang)) << c.what;
  }
}

TEST(IpcChannel, LargestFrameAndEmptyPayloadPass) {
  pair_channel p;
  p.write(frame(4, 10023, 0));
  p.write(frame(4 + (16u << 20), 10055, 16u << 20));
  ASSERT_TRUE(p.rec.wait_count('m', 2));
  const auto ev = p.rec.events();
  // Event 0 is the connection, so the two messages are events 1 and 2.
  EXPECT_EQ(ev[1].type, 10023u);
  EXPECT_TRUE(ev[1].payload.empty());
  EXPECT_EQ(ev[2].payload.size(), 16u << 20);
  // One byte more is refused.
  Jvt::JvtMQ_Msg* big = Jvt::JvtMQ_Msg::Create(10055, std::vector<uint8_t>((16u << 20) + 1).data(), (16u << 20) + 1);
  EXPECT_EQ(p.channel->SendMessageW(big), 0);
  EXPECT_EQ(p.channel->SendMessageW(nullptr), 0);
}

// --- policy IPC between two processes ---

class policy_side : public tqn_ipc::Channel::Listener,
                    public Jvt::IPolicySettingIPCAdaptor,
                    public Jvt::IPolicySettingObserver,
                    public qpref::IPolicyUpdateObserver {
 public:
  // Received messages wait here for the test thread, as the module's listener queues them.
  void OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t) override {
    std::lock_guard<std::mutex> l(mu_);
    queue_.push_back(msg);
  }
  // Set on the channel thread and read by the test thread, hence atomic. The plain counters are
  // only touched on the test thread, through pump_until.
  void OnChannelConnected(int32_t) override { connected_ = true; }
  void OnChannelError() override {}
  int SendPolicyIPCMessage(Jvt::JvtMQ_Msg* msg) override { return channel->SendMessageW(msg); }
  void OnPolicySettingChanged(int) override { ++setting_told; }
  void OnPolicyUpdated(const std::set<qpref::qPolicyId>& ids) override { updates.push_back(ids); }

  // Handles what arrived (on the test thread) until a message of the type was handled.
  bool pump_until(uint32_t type) {
    bool seen = false;
    const bool ok = wait_until([&] {
      std::deque<Jvt::JvtMQ_Msg*> q;
      {
        std::lock_guard<std::mutex> l(mu_);
        // The queue is swapped out under the lock and handled outside it, so the channel thread
        // can go on adding messages while the handlers run.
        q.swap(queue_);
      }
      for (Jvt::JvtMQ_Msg* m : q) {
        if (m->GetTypeID() == tqn_ipc::kMsgPolicyUpdated) HandlePolicyUpdatedMessage(m);
        if (m->GetTypeID() == tqn_ipc::kMsgInitUserPolicySettings) HandleInitUserPolicySettingsMessage(m);
        // The batch is handled to its end even after the wanted type was seen, so no message taken
        // from the queue is lost.
        seen = seen || m->GetTypeID() == type;
        policy_received += m->GetTypeID() == tqn_ipc::kMsgPolicyUpdated ||
                           m->GetTypeID() == tqn_ipc::kMsgInitUserPolicySettings;
        // The handlers only read the message; it is released here, once, whatever its type.
        m->Release();
      }
      // Policy observers are told through the message loop, so its pending work has to run before
      // updates can be checked.
      Jvt::MessageLoop::current()->RunPendingWork();
      return seen;
    }, kHang);
    Jvt::MessageLoop::current()->RunPendingWork();
    return ok;
  }
  ~policy_side() override {
    // Resetting the channel first ends its calls into this object. After that nothing adds to the
    // queue, and it is emptied without the lock.
    channel.reset();
    for (Jvt::JvtMQ_Msg* m : queue_) m->Release();
  }

  std::unique_ptr<tqn_ipc::CIPCChannelThread> channel;
  std::atomic<bool> connected_{false};
  int setting_told = 0;
  int policy_received = 0;
  std::vector<std::set<qpref::qPolicyId>> updates;

 private:
  std::mutex mu_;
  std::deque<Jvt::JvtMQ_Msg*> queue_;
};

TEST(PolicyIpc, UserValuesCrossBothWaysForcedOnesStayNothingEchoes) {
  // Policy 7 is forced to true in this process only. The peer's user value 0 for it must not win
  // later.
  ASSERT_TRUE(outside::jvt::testing::push_policies("{\"7\": true}"));
  // The peer gets its own data folder, so a value can reach this process only through the channel
  // and not through a shared store.
  const std::string peer_appdata = tqn::test::tmp_path("peer_appdata");
  std::filesystem::create_directories(peer_appdata);
  peer_proc peer({"connect", std::string(kPrefix) + "{pid}", "--deferred"}, JVT_IPC_PEER,
                 {"APPDATA=" + peer_appdata});
  ASSERT_TRUE(peer.ok());
  policy_side side;
  side.channel = std::make_unique<tqn_ipc::CIPCChannelThread>(name_for(peer.pid()).c_str(), 1, &side, 1);
  ASSERT_TRUE(side.channel->IsServerGood());
  ASSERT_TRUE(side.channel->Start());
  ASSERT_TRUE(Jvt::RegisterPolicySettingObserver(&side));
  ASSERT_TRUE(qpref::GetPolicyProvider()->RegisterObserver(&side, {5, 6, 7, 8}));
  peer.line("start");
  ASSERT_TRUE(wait_until([&] { return side.connected_.load(); }, kHang));

  // A user update with notify on the peer's side reaches this one through 30010.
  peer.line("policy-set\t5\t1");
  ASSERT_TRUE(side.pump_until(tqn_ipc::kMsgPolicyUpdated));
  Jvt::CStringW v;
  // Starts as true so that the query has to write false; an untouched variable would fail the
  // check.
  bool forced = true;
  ASSERT_EQ(Jvt::QueryStringPolicyValueFromMemory(5, &v, &forced), 1);
  EXPECT_EQ(v.str(), L"1");
  EXPECT_FALSE(forced);
  ASSERT_EQ(side.updates.size(), 1u);
  EXPECT_EQ(side.updates[0], std::set<qpref::qPolicyId>{5});

  // Every user value through 30011; the forced value stays.
  peer.line("policy-set\t6\t\xC3\xBC text");
  peer.line("policy-set\t7\t0");
  peer.line("policy-init");
  ASSERT_TRUE(side.pump_until(tqn_ipc::kMsgInitUserPolicySettings));
  ASSERT_EQ(Jvt::QueryStringPolicyValueFromMemory(6, &v, &forced), 1);
  EXPECT_EQ(v.str(), L"\u00fc text");
  bool b = false;
  ASSERT_EQ(Jvt::QueryBooleanPolicyValueFromMemory(7, &b, &forced), 1);
  EXPECT_TRUE(b);
  EXPECT_TRUE(forced);
  // The changes may be told in one set or in several, so they are merged. 7 is missing because its
  // forced value hides the new user value and nothing changed for a reader.
  std::set<qpref::qPolicyId> told;
  for (const auto& u : side.updates) told.insert(u.begin(), u.end());
  EXPECT_EQ(told, (std::set<qpref::qPolicyId>{5, 6}));
  // Nothing was told to the setting observers here, so nothing went back.
  EXPECT_EQ(side.setting_told, 0);

  // This side's values reach the peer's store the same way.
  ASSERT_TRUE(Jvt::UpdateUserSettingAsText(8, Jvt::CStringW(L"x"), 0));
  ASSERT_TRUE(side.InitRemoteUserPolicySettings());
  // The list holds user values: 7 appears as 0, although a query on this side answers the forced
  // true.
  ASSERT_TRUE(peer.wait_output("recv\t30011\tCKVMBMessage_InitUserPolicySettings\t5=1\t6=\xC3\xBC text\t7=0\t8=x\n"));
  peer.line("policy-get\t8");
  ASSERT_TRUE(peer.wait_output("policy\t8\tx\tforced=0\n"));
  // The peer's adaptor did not send it back: a marker round trip shows the stream is drained.
  const int policy_before = side.policy_received;
  // Messages keep their order, so anything the peer had sent back would arrive before this marker,
  // and pump_until would have counted it.
  peer.line("send\tNotifyLeaveConf\tmarker");
  ASSERT_TRUE(side.pump_until(10022));
  EXPECT_EQ(side.policy_received, policy_before);
  EXPECT_EQ(side.setting_told, 0);
  // The observers are raw pointers to a local object, so they are taken out before it is
  // destroyed.
  qpref::GetPolicyProvider()->UnregisterObserver(&side);
  Jvt::UnregisterPolicySettingObserver(&side);
  outside::jvt::testing::push_policies("{}");
}

}  // namespace
