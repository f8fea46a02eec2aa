/*
 * Carries length-framed messages over a Unix stream socket, on one thread per channel that sits in
 * a poll loop. Senders on other threads put messages into a locked queue and write to an eventfd,
 * which wakes the loop to frame and send them. Incoming bytes collect in a buffer from which whole
 * frames are cut and handed to the listener on that same thread. The constructor does the
 * validation and, for a server, the binding; Start launches the loop, and Stop ends it before
 * releasing what the loop used. The test helpers at the end replace the folder or supply a
 * connected socket.
 */
#include "outside/jvt/ipc_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/jvt/ipc_testing.h"
#include "outside/jvt/jvt_log.h"
#include "platform/paths/paths.h"
#include "platform/rpc/rpc.h"
#include "platform/rpc/unix_socket.h"

namespace tqn_ipc {
namespace {

namespace det = plat::rpc::detail;

constexpr size_t kFrameHeader = 4;  // length
constexpr size_t kTypeBytes = 4;
// The length word counts the type id but not itself, so the largest legal value is the payload
// limit plus 4.
constexpr size_t kMaxFrameLength = Channel::kMaxMessageBytes + kTypeBytes;
// Outgoing bytes taken from the queue ahead of the socket: small, so that a peer that stops
// reading leaves the rest in the bounded queue.
constexpr size_t kOutBatch = 256u << 10;
constexpr size_t kReadChunk = 64u << 10;

std::mutex g_folder_mu;
std::string g_test_folder;
bool g_test_permissive = false;

// The process id a channel is named after ("..._<pid>"), or -1.
int64_t pid_of_name(const std::string& name) {
  // Reads the digits after the last underscore: "confapp_4711" gives 4711, while "confapp",
  // "confapp_", "confapp_0" and "confapp_47x" give -1. At most 10 digits are accepted, so the
  // 64-bit sum cannot overflow before the INT32_MAX check.
  const size_t us = name.rfind('_');
  if (us == std::string::npos || us + 1 >= name.size() || name.size() - us - 1 > 10) return -1;
  int64_t v = 0;
  for (size_t i = us + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    v = v * 10 + (name[i] - '0');
  }
  return v > 0 && v <= INT32_MAX ? v : -1;
}

bool set_nonblocking(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

// Splits whole frames off the front of data, handing each message (owned) to on_msg until it
// answers false. *used: the bytes of the frames handed over; *bad: why the stream is broken.
template <typename F>
void scan_frames(const uint8_t* data, size_t size, size_t* used, const char** bad, F&& on_msg) {
  *used = 0;
  *bad = nullptr;
  while (size - *used >= kFrameHeader) {
    plat::rpc::reader rd(data + *used, size - *used);
    const uint32_t len = rd.u32();
    if (len < kTypeBytes || len > kMaxFrameLength) {
      *bad = len < kTypeBytes ? "frame too short" : "frame too large";
      return;
    }
    // The rest of the frame has not arrived. It is not counted in *used, so the caller keeps these
    // bytes and scans them again with more data behind them.
    if (rd.remaining() < len) return;
    const uint32_t type = rd.u32();
    Jvt::JvtMQ_Msg* m = Jvt::JvtMQ_Msg::Create(type, data + *used + kFrameHeader + kTypeBytes, len - kTypeBytes);
    *used += kFrameHeader + len;
    // *used has already moved past this frame, so a message that could not be created is skipped
    // and the stream stays aligned on the next length word. For the same reason a message whose
    // handler answers false still counts as consumed.
    if (m == nullptr) continue;
    if (!on_msg(m)) return;
  }
}

}  // namespace

struct CIPCChannelThread::impl {
  Jvt::CStringA name;
  Channel::Listener* listener = nullptr;
  bool server = false;
  bool good = false;
  bool permissive = false;
  std::string path;
  int64_t expected_pid = -1;
  det::held_socket held;
  int wake_fd = -1;
  int conn_fd = -1;     // channel thread (before start: the adopted socket)
  bool adopted = false;
  // Set by the channel thread and compared in Stop, which may run on another thread, hence atomic.
  std::atomic<std::thread::id> thread_id{};

  std::mutex mu;        // guards the fields below
  std::deque<Jvt::JvtMQ_Msg*> queue;
  size_t queued_bytes = 0;
  bool started = false;
  bool stopping = false;
  bool stopped = false;

  // Channel thread only.
  std::vector<uint8_t> in;
  // Bytes of `in` before in_pos are already handed over; out_pos marks the sent part of `out` in
  // the same way.
  size_t in_pos = 0;
  std::vector<uint8_t> out;
  size_t out_pos = 0;

  void wake() {
    const uint64_t one = 1;
    if (::write(wake_fd, &one, sizeof(one)) < 0) {
      // Only fails when the counter would overflow: a wake is pending anyway.
    }
  }
  bool queue_pending() {
    std::lock_guard<std::mutex> l(mu);
    return !queue.empty();
  }
  bool should_stop() {
    std::lock_guard<std::mutex> l(mu);
    return stopping;
  }
  // Both buffers go with the socket, so half a frame from one peer is never joined to the next
  // peer's bytes. Messages already moved into `out` are lost with them, while those still in the
  // queue wait for the next connection.
  void close_conn() {
    if (conn_fd >= 0) ::close(conn_fd);
    conn_fd = -1;
    in.clear();
    in_pos = 0;
    out.clear();
    out_pos = 0;
  }
  void fill_out();
  // false: the connection ended (error already reported).
  bool flush_out();
  bool read_in();
  void accept_peer();
  void drop(const char* why);
};

// The connection is closed before the listener is told, so conn_fd is already -1 during
// OnChannelError.
void CIPCChannelThread::impl::drop(const char* why) {
  JVT_LOG(2) << "[CIPCChannelThread::ThreadProc] channel " << name.str() << ": " << why;
  close_conn();
  listener->OnChannelError();
}

void CIPCChannelThread::impl::fill_out() {
  if (out_pos == out.size()) {
    out.clear();
    out_pos = 0;
  }
  if (out.size() - out_pos >= kOutBatch) return;
  std::deque<Jvt::JvtMQ_Msg*> taken;
  {
    std::lock_guard<std::mutex> l(mu);
    size_t bytes = out.size() - out_pos;
    // The size is tested before each message is taken, so the last one may overshoot the batch.
    // That lets a 16 MiB message through, although the batch is 256 KiB.
    while (!queue.empty() && bytes < kOutBatch) {
      Jvt::JvtMQ_Msg* m = queue.front();
      queue.pop_front();
      queued_bytes -= m->GetSize();
      bytes += m->GetSize() + kFrameHeader + kTypeBytes;
      taken.push_back(m);
    }
  }
  // Framing and copying happen after the lock is released, so a sender does not wait behind a
  // large copy.
  for (Jvt::JvtMQ_Msg* m : taken) {
    plat::rpc::writer w;
    w.u32(static_cast<uint32_t>(m->GetSize() + kTypeBytes)).u32(m->GetTypeID());
    const plat::rpc::block head = w.take();
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), m->GetData(), m->GetData() + m->GetSize());
    m->Release();
  }
}

bool CIPCChannelThread::impl::flush_out() {
  for (;;) {
    fill_out();
    if (out_pos == out.size()) return true;
    // MSG_NOSIGNAL turns a write to a departed peer into an error return; without it SIGPIPE would
    // by default end the process.
    const ssize_t w = ::send(conn_fd, out.data() + out_pos, out.size() - out_pos, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      // A full socket is not a failure: the unsent rest stays in `out`, and ThreadProc asks for
      // POLLOUT until it is gone.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      drop("write failed");
      return false;
    }
    out_pos += static_cast<size_t>(w);
  }
}

bool CIPCChannelThread::impl::read_in() {
  for (;;) {
    if (in_pos > 0 && in_pos == in.size()) {
      in.clear();
      in_pos = 0;
    } else if (in_pos > (1u << 20) && in_pos * 2 > in.size()) {
      // The consumed front is cut off only when it exceeds 1 MiB and is longer than what remains,
      // so each move copies fewer bytes than it frees.
      in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(in_pos));
      in_pos = 0;
    }
    const size_t old = in.size();
    in.resize(old + kReadChunk);
    const ssize_t r = ::recv(conn_fd, in.data() + old, kReadChunk, 0);
    // The buffer was grown by a whole chunk for recv; this trims it to the bytes received, or back
    // to its old size on an error or end of stream.
    in.resize(old + (r > 0 ? static_cast<size_t>(r) : 0));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      drop("read failed");
      return false;
    }
    if (r == 0) {
      drop(in.size() > in_pos ? "peer closed inside a frame" : "peer closed");
      return false;
    }
    // Every whole frame now in the buffer.
    const char* bad = nullptr;
    size_t used = 0;
    scan_frames(in.data() + in_pos, in.size() - in_pos, &used, &bad, [&](Jvt::JvtMQ_Msg* m) {
      listener->OnMessageReceived(m, m->GetTypeID());
      // A listener may call Stop from its callback. Checking after each message keeps the
      // remaining frames of the buffer from being delivered after that.
      return conn_fd >= 0 && !should_stop();
    });
    in_pos += used;
    if (bad != nullptr) {
      drop(bad);
      return false;
    }
    // A requested stop returns true with the connection open, because false means that drop has
    // run. ThreadProc sees the stop at the top of its loop.
    if (conn_fd < 0 || should_stop()) return conn_fd >= 0;
  }
}

void CIPCChannelThread::impl::accept_peer() {
  // A refused peer is accepted first and then closed. Left in the backlog, it would keep the
  // listening socket readable and poll would return at once, over and over.
  const int fd = ::accept4(held.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  int32_t pid = 0;
  uint32_t uid = 0;
  if (!det::peer_credentials(fd, &pid, &uid) || uid != ::geteuid()) {
    JVT_LOG(2) << "[CIPCChannelThread::ThreadProc] channel " << name.str()
               << ": refused a peer of another user, uid " << uid << " pid " << pid;
    ::close(fd);
    return;
  }
  if (expected_pid >= 0 && pid != expected_pid) {
    JVT_LOG(2) << "[CIPCChannelThread::ThreadProc] channel " << name.str()
               << ": refused peer pid " << pid << ", expected " << expected_pid;
    ::close(fd);
    return;
  }
  if (conn_fd >= 0) {
    JVT_LOG(2) << "[CIPCChannelThread::ThreadProc] channel " << name.str()
               << ": refused a second peer, pid " << pid;
    ::close(fd);
    return;
  }
  conn_fd = fd;
  JVT_LOG(1) << "[CIPCChannelThread::ThreadProc] channel " << name.str() << ": peer pid " << pid;
  listener->OnChannelConnected(pid);
}

// With a process id as the id, the prefix "com.orva.ipc.confapp_" and 4711 give a name from which
// pid_of_name recovers 4711. The underscore has to come from the prefix.
Jvt::CStringW CIPCChannelThread::GenChannelName(const Jvt::CStringW& prefix, uint32_t id) {
  return Jvt::CStringW(prefix.str() + std::to_wstring(id));
}

Jvt::CStringA CIPCChannelThread::GenChannelName(const Jvt::CStringA& prefix, uint32_t id) {
  return Jvt::CStringA(prefix.str() + std::to_string(id));
}

CIPCChannelThread::CIPCChannelThread(const char* name, Channel::Listener* listener)
    : CIPCChannelThread(name, 0, listener, 1) {}

CIPCChannelThread::CIPCChannelThread(const char* name, int server, Channel::Listener* listener, int)
    : impl_(std::make_unique<impl>()) {
  impl& s = *impl_;
  s.name = Jvt::CStringA(name ? name : "");
  s.listener = listener;
  s.server = server != 0;
  s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const std::string n = s.name.str();
  // This and each later early return leaves `good` false, which makes Start answer false and
  // SendMessageW release what it is given.
  if (listener == nullptr || s.wake_fd < 0) return;
  if (!det::name_ok(n, Channel::kMaxNameLength)) {
    JVT_LOG(3) << "[CIPCChannelThread::CIPCChannelThread] invalid channel name: " << n;
    return;
  }
  std::string folder;
  {
    std::lock_guard<std::mutex> l(g_folder_mu);
    folder = g_test_folder;
    s.permissive = g_test_permissive;
  }
  if (folder.empty()) {
    s.permissive = false;
    folder = det::private_runtime_folder("tqn-ipc");
    if (folder.empty()) {
      JVT_LOG(3) << "[CIPCChannelThread::CIPCChannelThread] no private socket folder";
      return;
    }
  }
  s.path = folder + "/" + n;
  if (s.path.size() > det::max_socket_path()) {
    JVT_LOG(3) << "[CIPCChannelThread::CIPCChannelThread] socket path too long (" << s.path.size()
               << " bytes): " << s.path;
    return;
  }
  s.expected_pid = pid_of_name(n);
  // The connecting side has only checked its name and path so far; whether a server is there shows
  // when ThreadProc connects.
  if (!s.server) {
    s.good = true;
    return;
  }
  switch (det::hold_and_listen(s.path, s.permissive, 8, &s.held)) {
    case det::hold_result::ok:
      // A peer can vanish between poll and accept4; on a blocking socket accept4 would then hold
      // up the whole channel thread.
      set_nonblocking(s.held.listen_fd);
      s.good = true;
      break;
    case det::hold_result::busy:
      JVT_LOG(3) << "[CIPCChannelThread::CIPCChannelThread] channel " << n << " is served by a live process";
      break;
    case det::hold_result::failed:
      JVT_LOG(3) << "[CIPCChannelThread::CIPCChannelThread] cannot listen on " << s.path;
      break;
  }
}

CIPCChannelThread::~CIPCChannelThread() { Stop(); }

bool CIPCChannelThread::IsServerGood() const { return impl_->good; }

const Jvt::CStringA& CIPCChannelThread::GetName() const { return impl_->name; }

bool CIPCChannelThread::Start() {
  {
    std::lock_guard<std::mutex> l(impl_->mu);
    if (!impl_->good || impl_->started || impl_->stopping) return false;
    // Set under the lock before the thread exists, so a second concurrent Start is refused; it is
    // taken back if creation fails.
    impl_->started = true;
  }
  if (!Create(this, "jvt.ipc")) {
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->started = false;
    return false;
  }
  return true;
}

int CIPCChannelThread::SendMessageW(Jvt::JvtMQ_Msg* msg) {
  if (msg == nullptr) return 0;
  impl& s = *impl_;
  const char* refusal = nullptr;
  {
    std::lock_guard<std::mutex> l(s.mu);
    // `started` is not required: messages sent before Start wait in the queue and go out once a
    // peer is connected.
    if (!s.good || s.stopping) {
      refusal = "channel not running";
    } else if (msg->GetSize() > Channel::kMaxMessageBytes) {
      refusal = "message too large";
    } else if (s.queue.size() >= Channel::kMaxQueuedMessages ||
               s.queued_bytes + msg->GetSize() > Channel::kMaxQueuedBytes) {
      refusal = "send queue full";
    } else {
      // Once the lock is released the channel thread may send and release the message, so the
      // accepted path does not touch msg after that.
      s.queue.push_back(msg);
      s.queued_bytes += msg->GetSize();
    }
  }
  if (refusal != nullptr) {
    JVT_LOG(2) << "[CIPCChannelThread::SendMessageW] channel " << s.name.str() << ": " << refusal
               << ", type " << msg->GetTypeID() << " dropped";
    msg->Release();
    return 0;
  }
  s.wake();
  return 1;
}

void CIPCChannelThread::Stop() {
  impl& s = *impl_;
  bool join = false;
  {
    std::lock_guard<std::mutex> l(s.mu);
    if (s.stopped) return;
    s.stopping = true;
    join = s.started;
  }
  if (s.wake_fd >= 0) s.wake();
  // A thread cannot join itself, so a Stop from a listener callback only requests the end.
  // `stopped` stays false, and a later Stop from another thread, such as the destructor's, joins
  // and does the cleanup below.
  if (join && std::this_thread::get_id() == s.thread_id) return;  // the thread ends by itself
  if (join) Join();
  std::deque<Jvt::JvtMQ_Msg*> left;
  {
    std::lock_guard<std::mutex> l(s.mu);
    s.stopped = true;
    left.swap(s.queue);
    s.queued_bytes = 0;
  }
  for (Jvt::JvtMQ_Msg* m : left) m->Release();
  // conn_fd, the buffers and the listening socket belong to the channel thread, so they are
  // released only after the join.
  s.close_conn();
  det::release_held(s.path, &s.held);
  if (s.wake_fd >= 0) ::close(s.wake_fd);
  s.wake_fd = -1;
}

void CIPCChannelThread::ThreadProc() {
  impl& s = *impl_;
  s.thread_id = std::this_thread::get_id();
  // An adopted socket is connected already; any other connecting channel connects here, and a
  // failure reaches the listener as OnChannelError without a preceding OnChannelConnected.
  if (!s.server && !s.adopted) {
    s.conn_fd = det::connect_socket(s.path);
    if (s.conn_fd < 0 || !set_nonblocking(s.conn_fd)) {
      JVT_LOG(2) << "[CIPCChannelThread::ThreadProc] cannot connect to channel " << s.name.str();
      s.close_conn();
      s.listener->OnChannelError();
      return;
    }
  }
  if (!s.server) {
    int32_t pid = 0;
    uint32_t uid = 0;
    det::peer_credentials(s.conn_fd, &pid, &uid);
    s.listener->OnChannelConnected(pid);
  }
  for (;;) {
    if (s.should_stop()) break;
    pollfd pf[3];
    nfds_t n = 0;
    pf[n++] = {s.wake_fd, POLLIN, 0};
    // The poll set is rebuilt on each pass and its slots shift: the connection is at index 2 on a
    // server but at index 1 on a connecting channel. The indexes are kept to find the results
    // afterwards.
    const int listen_at = s.server ? static_cast<int>(n) : -1;
    if (s.server) pf[n++] = {s.held.listen_fd, POLLIN, 0};
    const int conn_at = s.conn_fd >= 0 ? static_cast<int>(n) : -1;
    if (s.conn_fd >= 0) {
      // POLLOUT is requested only with data waiting; an idle socket is nearly always writable, and
      // poll would then never sleep.
      const bool pending = s.out_pos < s.out.size() || s.queue_pending();
      pf[n++] = {s.conn_fd, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0};
    }
    if (!s.server && s.conn_fd < 0) break;  // a connecting channel ends with its connection
    const int r = ::poll(pf, n, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pf[0].revents & POLLIN) {
      uint64_t v = 0;
      // Reading resets the eventfd counter, so many wakes collapse into one pass; left unread, it
      // would make each poll return at once.
      if (::read(s.wake_fd, &v, sizeof(v)) < 0) {
        // Nothing to read: another pass cleared it.
      }
      if (s.should_stop()) break;
    }
    if (conn_at >= 0 && s.conn_fd >= 0) {
      // Hang-ups and errors also go through read_in, so frames that arrived before the peer left
      // are delivered before the end is reported.
      if (pf[conn_at].revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!s.read_in()) continue;
      }
      // Runs whichever descriptor woke the loop, so a message announced through the eventfd is
      // sent in this pass without first waiting for POLLOUT.
      if (s.conn_fd >= 0 && !s.flush_out()) continue;
    }
    if (listen_at >= 0 && (pf[listen_at].revents & POLLIN)) s.accept_peer();
  }
}

}  // namespace tqn_ipc

namespace tqn_ipc {
struct channel_access {
  // Must run before Start. It overrides the `good` left false by the constructor, and the channel
  // owns fd from here and closes it when the connection ends.
  static void adopt(CIPCChannelThread& c, int fd) {
    CIPCChannelThread::impl& s = *c.impl_;
    s.adopted = true;
    s.conn_fd = fd;
    set_nonblocking(fd);
    s.good = fd >= 0 && s.wake_fd >= 0 && s.listener != nullptr;
  }
};
}  // namespace tqn_ipc

namespace outside::jvt::testing {

// Affects only channels constructed afterwards, since the constructor copies both values. An empty
// folder brings back the private runtime folder, where `permissive` is ignored.
void set_channel_folder(const std::string& folder, bool permissive) {
  std::lock_guard<std::mutex> l(tqn_ipc::g_folder_mu);
  tqn_ipc::g_test_folder = folder;
  tqn_ipc::g_test_permissive = permissive;
  if (!folder.empty() && permissive) ::chmod(folder.c_str(), 0777);
}

int scan_frames(const uint8_t* data, size_t size, const std::function<void(Jvt::JvtMQ_Msg*)>& on_msg) {
  size_t used = 0;
  const char* bad = nullptr;
  int count = 0;
  tqn_ipc::scan_frames(data, size, &used, &bad, [&](Jvt::JvtMQ_Msg* m) {
    ++count;
    on_msg(m);
    return true;
  });
  // A broken frame gives -1 even if earlier messages were already handed to on_msg. An incomplete
  // tail is no error: three bytes alone give 0.
  return bad != nullptr ? -1 : count;
}

std::unique_ptr<tqn_ipc::CIPCChannelThread> make_connected_channel(int fd,
                                                                   tqn_ipc::Channel::Listener* listener) {
  // An invalid name keeps the constructor from touching any folder; the socket is adopted.
  auto c = std::make_unique<tqn_ipc::CIPCChannelThread>("", 0, listener, 1);
  tqn_ipc::channel_access::adopt(*c, fd);
  return c;
}

}  // namespace outside::jvt::testing
