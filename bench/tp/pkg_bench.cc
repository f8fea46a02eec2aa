// Packet-protocol throughput over loopback TCP, plain and with the body cipher, beside raw tqn
// TCP measured in the same run: 64 MiB sent one way in 16 KiB messages from a socket on the
// network thread to a counting listener. Each figure is printed with its ratio to raw TCP.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "bench/bench_ratio.h"
#include "tools/testing/thread_msg.h"
#include "tp/async_socket.h"
#include "util/start.h"
#include "util/thread/msg.h"
#include "util/thread/thread_wrapper.h"

namespace {

constexpr uint32_t kMessage = 16 * 1024;
constexpr uint64_t kTotal = 64ull << 20;

using tqn::test::run_on;

// Counts what arrives on every accepted connection.
class counting_sink : public tqn::async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int result, tqn::async_socket_it* s, tqn::thread_wrapper_t*) override {
    if (result == 0) s->add_ref();  // the benchmark's connections live until the process ends
  }
  int on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it*, tqn::socket_ctx_t*) override {
    std::lock_guard<std::mutex> hold(mu);
    received += data->total_length();
    if (received >= goal) cv.notify_all();
    return 0;
  }
  void on_send(int, tqn::async_socket_it*) override {}
  void on_close(int, tqn::async_socket_it*) override {}
  std::mutex mu;
  std::condition_variable cv;
  uint64_t received = 0;
  uint64_t goal = ~0ull;
};

// Sends kTotal bytes in kMessage chunks, resuming on on_send(0) whenever the socket pushes back.
class sending_sink : public tqn::async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int result, tqn::async_socket_it*, tqn::thread_wrapper_t*) override {
    std::lock_guard<std::mutex> hold(mu);
    connected = result == 0 ? 1 : -1;
    cv.notify_all();
  }
  int on_data_indicate(tqn::msg_db_t*, tqn::async_socket_it*, tqn::socket_ctx_t*) override { return 0; }
  void on_send(int code, tqn::async_socket_it*) override {
    if (code == 0) pump();
  }
  void on_close(int, tqn::async_socket_it*) override {}
  // Network thread.
  void pump() {
    while (left > 0) {
      if (!cur) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kMessage, left));
        cur = tqn::msg_db_t::new_instance(n);
        std::memset(cur->wr(), 0x5A, n);
        cur->commit_write(n);
      }
      tqn::async_socket_param_t p;
      p.m_send_len = cur->total_length();
      const int r = socket->send_post(cur, nullptr, &p);
      if (r == 0) {
        left -= cur->total_length();
        cur->release();
        cur = nullptr;
        continue;
      }
      if (r == 11 && p.m_send_len) {
        left -= p.m_send_len;
        cur->skip(p.m_send_len);
      }
      return;  // pushed back: on_send(0) resumes
    }
  }
  tqn::async_socket_it* socket = nullptr;
  tqn::msg_db_t* cur = nullptr;
  uint64_t left = 0;
  std::mutex mu;
  std::condition_variable cv;
  int connected = 0;
};

struct link_t {
  counting_sink server;
  sending_sink client;
  tqn::async_socket_it* listener = nullptr;
};

// One listener and one connection per layer text, made on first use.
link_t* link_for(const std::string& layers, uint16_t port) {
  static std::map<std::string, link_t*> links;
  auto it = links.find(layers);
  if (it != links.end()) return it->second;
  static const int started = tqn::util_init();
  (void)started;
  tqn::thread_wrapper_t* net = tqn::network_thread(nullptr);
  auto* l = new link_t();
  const std::string where = "127.0.0.1:" + std::to_string(port);
  run_on(net, [&] {
    l->listener = tqn::create_listen_socket((layers + "://" + where).c_str(), &l->server, 16, net);
    tqn::socket_ctx_ptr local(tqn::socket_ctx_t::from_text(layers + "://0.0.0.0:0", tqn::kOptBindLocal, 3));
    tqn::socket_ctx_ptr remote(tqn::socket_ctx_t::from_text(layers + "://" + where, 0, 3));
    l->client.socket = tqn::async_socket_it::new_instance(local.get(), net);
    l->client.socket->add_ref();
    l->client.socket->connect(remote.get(), &l->client, 10000, nullptr);
  });
  std::unique_lock<std::mutex> lock(l->client.mu);
  l->client.cv.wait_for(lock, std::chrono::seconds(30), [&] { return l->client.connected != 0; });
  links[layers] = l;
  return l;
}

void transfer(benchmark::State& state, const char* layers, uint16_t port) {
  link_t* l = link_for(layers, port);
  if (l->client.connected != 1) {
    state.SkipWithError("connection failed");
    return;
  }
  tqn::thread_wrapper_t* net = tqn::network_thread(nullptr);
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> hold(l->server.mu);
      l->server.goal = l->server.received + kTotal;
    }
    run_on(net, [&] {
      l->client.left = kTotal;
      l->client.pump();
    });
    std::unique_lock<std::mutex> lock(l->server.mu);
    l->server.cv.wait_for(lock, std::chrono::seconds(60), [&] { return l->server.received >= l->server.goal; });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_RawTcp(benchmark::State& state) { transfer(state, "TCP", 7801); }
void BM_PkgTcp(benchmark::State& state) { transfer(state, "PKG|TCP", 7802); }
void BM_PkgTcpCipher(benchmark::State& state) { transfer(state, "STCP|PKG|TCP", 7803); }

BENCHMARK(BM_RawTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PkgTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PkgTcpCipher)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  const int result = bench::run_and_print_ratios(
      argc, argv,
      {{"packet protocol / raw tcp", "BM_PkgTcp/min_time:1.000/real_time", "BM_RawTcp/min_time:1.000/real_time"},
       {"packet protocol + cipher / raw tcp", "BM_PkgTcpCipher/min_time:1.000/real_time",
        "BM_RawTcp/min_time:1.000/real_time"}},
      "packet protocol");
  // The network thread stops (and is joined) before the process tears down its statics and
  // the TLS library's state.
  while (tqn::util_is_initialised()) tqn::util_uninit();
  return result;
}
