// IPC channel: one-way throughput of 1 KiB messages (sender queues as fast as the channel
// takes them) and round trips (one message there, one back), each beside the same frames
// written and read on a plain Unix socket pair between two threads, with one heap copy per
// received message as the channel makes.
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "outside/jvt/ipc_channel.h"

namespace {

// Measures a channel pair against a socket pair, for throughput and for round trips. On the
// channel side a counter listens at each end, counting arrivals under a mutex, while the benchmark
// thread waits for a running total. On the socket side write_frame and read_frame carry the
// frames, with a second thread as the peer. main sets the socket folder before any benchmark runs,
// since channels are created inside them.
constexpr int kMessages = 20000;
constexpr int kRoundTrips = 2000;
constexpr size_t kSize = 1024;
constexpr uint32_t kType = 10055;

struct counter : tqn_ipc::Channel::Listener {
  void OnMessageReceived(Jvt::JvtMQ_Msg* m, uint32_t) override {
    // The listener owns the message it is handed and has to give it up.
    m->Release();
    {
      // The lock ends before the notify and the echo, so a woken waiter can take it at once and no
      // send happens under it.
      std::lock_guard<std::mutex> l(mu);
      ++got;
    }
    cv.notify_all();
    // In the round trip the next message is sent only after this echo has arrived, so at most one
    // is under way.
    if (echo_to) echo_to->SendMessageW(Jvt::JvtMQ_Msg::Create(kType, payload.data(), payload.size()));
  }
  void OnChannelConnected(int32_t) override {
    {
      std::lock_guard<std::mutex> l(mu);
      connected = true;
    }
    cv.notify_all();
  }
  void OnChannelError() override {}
  // n is a running total, as got is never reset. wait_for(0) waits for the connection alone.
  void wait_for(int n) {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return got >= n && connected; });
  }
  std::mutex mu;
  std::condition_variable cv;
  int got = 0;
  bool connected = false;
  // Null means count only. It is borrowed and read without the lock, so it must be set before the
  // first message is sent.
  tqn_ipc::CIPCChannelThread* echo_to = nullptr;
  std::vector<uint8_t> payload = std::vector<uint8_t>(kSize, 0x5a);
};

// A served channel and its connecting end in this process.
struct channel_pair {
  channel_pair() {
    // The library may call a benchmark function several times, so each pair gets its own name:
    // bench.ipc.0, bench.ipc.1 and so on.
    static int n = 0;
    const std::string name = "bench.ipc." + std::to_string(n++);
    server = std::make_unique<tqn_ipc::CIPCChannelThread>(name.c_str(), 1, &at_server, 1);
    server->Start();
    client = std::make_unique<tqn_ipc::CIPCChannelThread>(name.c_str(), &at_client);
    client->Start();
    // Waiting for both ends here keeps the connection set-up out of the timed loops.
    at_server.wait_for(0);
    at_client.wait_for(0);
  }
  // Declared before the channels, so destroyed after them: the channels hold pointers to these
  // listeners.
  counter at_server, at_client;
  std::unique_ptr<tqn_ipc::CIPCChannelThread> server, client;
};

void send_blocking(tqn_ipc::CIPCChannelThread& c, const std::vector<uint8_t>& p) {
  // The queue is bounded: a refused message is made again once the channel drained some.
  while (!c.SendMessageW(Jvt::JvtMQ_Msg::Create(kType, p.data(), p.size()))) std::this_thread::yield();
}

void BM_ChannelThroughput(benchmark::State& state) {
  channel_pair cp;
  const std::vector<uint8_t> p(kSize, 0x5a);
  int total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) send_blocking(*cp.client, p);
    total += kMessages;
    // An iteration ends when everything has arrived, not when it is queued. The total grows across
    // iterations: 20000, then 40000.
    cp.at_server.wait_for(total);
  }
  state.SetBytesProcessed(state.iterations() * kMessages * static_cast<int64_t>(kSize));
}

void BM_ChannelRoundTrip(benchmark::State& state) {
  channel_pair cp;
  cp.at_server.echo_to = cp.server.get();
  const std::vector<uint8_t> p(kSize, 0x5a);
  int total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      send_blocking(*cp.client, p);
      cp.at_client.wait_for(++total);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

// The anchor: frames of the same layout on a socket pair.
void write_frame(int fd, const std::vector<uint8_t>& p) {
  std::vector<uint8_t> f(8 + p.size());
  // The length counts the type and the payload but not itself: 1024 bytes give 1028, in a frame of
  // 1032.
  const uint32_t len = static_cast<uint32_t>(p.size() + 4);
  std::memcpy(f.data(), &len, 4);
  std::memcpy(f.data() + 4, &kType, 4);
  std::memcpy(f.data() + 8, p.data(), p.size());
  size_t off = 0;
  // A stream socket may take only part of the buffer, so the rest is offered again.
  while (off < f.size()) {
    const ssize_t w = ::write(fd, f.data() + off, f.size() - off);
    if (w <= 0) return;
    off += static_cast<size_t>(w);
  }
}

// A read may return less than asked for, since a stream keeps no frame borders. False means the
// stream ended or failed before n bytes came.
bool read_exact(int fd, uint8_t* p, size_t n) {
  while (n) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The caller deletes the result; null means no whole frame could be read.
std::vector<uint8_t>* read_frame(int fd) {
  uint8_t head[8];
  if (!read_exact(fd, head, 8)) return nullptr;
  uint32_t len;
  std::memcpy(&len, head, 4);
  // Takes off the type, already read with the head: 1028 becomes 1024. The length must be at least
  // 4, which write_frame ensures.
  auto* v = new std::vector<uint8_t>(len - 4);
  if (!read_exact(fd, v->data(), v->size())) {
    delete v;
    return nullptr;
  }
  return v;
}

void BM_PlainThroughput(benchmark::State& state) {
  int sv[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  const std::vector<uint8_t> p(kSize, 0x5a);
  for (auto _ : state) {
    // The reader must run while frames are written: the socket buffer holds far less than 20000
    // frames, and write_frame blocks when it is full.
    std::thread reader([&] {
      for (int i = 0; i < kMessages; ++i) delete read_frame(sv[1]);
    });
    for (int i = 0; i < kMessages; ++i) write_frame(sv[0], p);
    // Inside the timed loop, so delivery of the last frame counts, as with wait_for on the channel
    // side.
    reader.join();
  }
  state.SetBytesProcessed(state.iterations() * kMessages * static_cast<int64_t>(kSize));
  ::close(sv[0]);
  ::close(sv[1]);
}

void BM_PlainRoundTrip(benchmark::State& state) {
  int sv[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  const std::vector<uint8_t> p(kSize, 0x5a);
  std::thread echo([&] {
    // One thread serves all iterations and leaves when read_frame returns null.
    while (auto* m = read_frame(sv[1])) {
      write_frame(sv[1], *m);
      delete m;
    }
  });
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      write_frame(sv[0], p);
      delete read_frame(sv[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
  ::shutdown(sv[0], SHUT_WR);
  // The shutdown above ends the echo thread's input; without it this join would wait forever. The
  // descriptors are closed only once the thread is done with them.
  echo.join();
  ::close(sv[0]);
  ::close(sv[1]);
}

BENCHMARK(BM_ChannelThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Sockets in a folder of this run.
  char dir[] = "/tmp/tqn-ipc-bench-XXXXXX";
  if (::mkdtemp(dir) != nullptr) ::setenv("XDG_RUNTIME_DIR", dir, 1);
  const int rc = bench::run_and_print_ratios(
      argc, argv,
      {{"throughput, 1 KiB one way", "BM_ChannelThroughput/real_time", "BM_PlainThroughput/real_time"},
       {"round trip, 1 KiB each way", "BM_ChannelRoundTrip/real_time", "BM_PlainRoundTrip/real_time"}},
      "channel");
  std::error_code ec;
  // The error_code form does not throw on a file system error, so a failed clean-up leaves rc as
  // it was.
  std::filesystem::remove_all(dir, ec);
  return rc;
}
