// tqn sockets on loopback beside a plain epoll echo written here: throughput of 1 GiB echoed,
// the round trip of one small message, and 1,000 concurrent connections on one network thread.
// The tqn echo runs twice: on the network thread itself, and owned by a message thread of its
// own (the thread-bound proxy every server thread uses). Each figure is printed with its ratio
// to the epoll anchor measured in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/testing/thread_msg.h"
#include "tp/async_socket.h"
#include "util/start.h"
#include "util/thread/thread_mgr.h"
#include "util/thread/thread_wrapper.h"

namespace {

using clock_type = std::chrono::steady_clock;

// ---- the anchor: a plain epoll echo server --------------------------------------------------

class epoll_echo {
 public:
  explicit epoll_echo(uint16_t port) {
    lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lfd_, 1024);
    ep_ = epoll_create1(0);
    epoll_event ev{EPOLLIN, {.fd = lfd_}};
    epoll_ctl(ep_, EPOLL_CTL_ADD, lfd_, &ev);
    thread_ = std::thread([this] { run(); });
  }
  ~epoll_echo() {
    stop_ = true;
    thread_.join();
    close(ep_);
    close(lfd_);
  }

 private:
  void run() {
    std::vector<char> buf(65536);
    epoll_event evs[256];
    while (!stop_) {
      const int n = epoll_wait(ep_, evs, 256, 10);
      for (int i = 0; i < n; ++i) {
        const int fd = evs[i].data.fd;
        if (fd == lfd_) {
          for (;;) {
            const int c = accept4(lfd_, nullptr, nullptr, SOCK_NONBLOCK);
            if (c < 0) break;
            int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            epoll_event ev{EPOLLIN, {.fd = c}};
            epoll_ctl(ep_, EPOLL_CTL_ADD, c, &ev);
          }
          continue;
        }
        const ssize_t r = recv(fd, buf.data(), buf.size(), 0);
        if (r <= 0) {
          epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
          close(fd);
          continue;
        }
        // Blocking-style completion of the echo keeps the anchor simple and fast.
        ssize_t off = 0;
        while (off < r) {
          const ssize_t w = send(fd, buf.data() + off, r - off, MSG_NOSIGNAL);
          if (w > 0) off += w;
          else if (errno != EAGAIN) break;
        }
      }
    }
  }
  int lfd_, ep_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- the tqn echo server on the network thread ------------------------------------------------

class tqn_echo_sink : public tqn::async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int result, tqn::async_socket_it* s, tqn::thread_wrapper_t*) override {
    if (result == 0) {
      s->add_ref();
      conns_.push_back(s);
    }
  }
  int on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it* s, tqn::socket_ctx_t*) override {
    auto& q = pending_[s];
    if (!q.empty()) {
      q.push_back(data->duplicate());
      return 0;
    }
    tqn::async_socket_param_t p;
    p.m_send_len = data->total_length();
    const int r = s->send_post(data, nullptr, &p);
    if (r == 11 || r == 3) {
      // Not all taken (11: m_send_len went out) or refused by a full queue (3): the rest waits
      // for on_send(0).
      tqn::msg_db_t* rest = data->duplicate();
      if (r == 11) rest->skip(p.m_send_len);
      q.push_back(rest);
    }
    return 0;
  }
  void on_send(int code, tqn::async_socket_it* s) override {
    if (code != 0) return;
    auto& q = pending_[s];
    while (!q.empty()) {
      tqn::async_socket_param_t p;
      p.m_send_len = q.front()->total_length();
      const int r = s->send_post(q.front(), nullptr, &p);
      if (r == 11 || r == 3) {
        if (r == 11) q.front()->skip(p.m_send_len);
        return;
      }
      q.front()->release();
      q.pop_front();
    }
  }
  void on_close(int, tqn::async_socket_it*) override {}
  std::vector<tqn::async_socket_it*> conns_;
  std::map<tqn::async_socket_it*, std::deque<tqn::msg_db_t*>> pending_;
};

using tqn::test::run_on;

// The echo runs on owner: the network thread itself, or a message thread (its sockets are then
// thread-bound proxies whose events cross to it as messages).
struct tqn_server {
  tqn_server(uint16_t port, tqn::thread_wrapper_t* owner) : net(owner) {
    run_on(net, [&] {
      listener = tqn::create_listen_socket(("TCP://127.0.0.1:" + std::to_string(port)).c_str(), &sink, 1024,
                                           nullptr);
    });
  }
  // Every socket closes on the network thread before the server goes: none of them may call
  // the sink afterwards, nor be running when the library stops.
  ~tqn_server() {
    run_on(net, [&] {
      for (tqn::async_socket_it* c : sink.conns_) {
        c->close(0);
        c->release();
      }
      sink.conns_.clear();
      for (auto& [s, q] : sink.pending_) {
        for (tqn::msg_db_t* d : q) d->release();
      }
      sink.pending_.clear();
      if (listener) listener->close(0);
      listener.reset();
    });
  }
  tqn::thread_wrapper_t* net;
  tqn_echo_sink sink;
  tqn::async_socket_ptr listener;
};

// ---- clients ------------------------------------------------------------------------------------

int connect_to(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 1000; ++i) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return fd;
}

// Echoes total bytes through one connection: a writer thread and the reading caller.
double throughput_mib_s(uint16_t port, uint64_t total) {
  const int fd = connect_to(port);
  const auto t0 = clock_type::now();
  std::thread writer([&] {
    std::vector<char> buf(65536, 'x');
    uint64_t sent = 0;
    while (sent < total) {
      const ssize_t w = send(fd, buf.data(), std::min<uint64_t>(buf.size(), total - sent), MSG_NOSIGNAL);
      if (w <= 0) break;
      sent += w;
    }
  });
  std::vector<char> buf(65536);
  uint64_t got = 0;
  while (got < total) {
    const ssize_t r = recv(fd, buf.data(), buf.size(), 0);
    if (r <= 0) break;
    got += r;
  }
  writer.join();
  const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
  close(fd);
  return (got / 1048576.0) / s;
}

double round_trip_us(uint16_t port, int rounds) {
  const int fd = connect_to(port);
  char b[64] = {};
  const auto t0 = clock_type::now();
  for (int i = 0; i < rounds; ++i) {
    send(fd, b, sizeof b, MSG_NOSIGNAL);
    size_t got = 0;
    while (got < sizeof b) got += recv(fd, b + got, sizeof b - got, 0);
  }
  const double us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count() / rounds;
  close(fd);
  return us;
}

double many_connections_ms(uint16_t port, int n) {
  const auto t0 = clock_type::now();
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) fds.push_back(connect_to(port));
  char b[64] = {};
  for (int fd : fds) send(fd, b, sizeof b, MSG_NOSIGNAL);
  for (int fd : fds) {
    size_t got = 0;
    while (got < sizeof b) {
      const ssize_t r = recv(fd, b + got, sizeof b - got, 0);
      if (r <= 0) break;
      got += r;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
  for (int fd : fds) close(fd);
  return ms;
}

void BM_LoopbackEcho(benchmark::State& state) {
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max < 8192 ? rl.rlim_max : 8192;
  setrlimit(RLIMIT_NOFILE, &rl);
  tqn::util_init();
  for (auto _ : state) {
    epoll_echo anchor(7801);
    tqn_server server(7802, tqn::network_thread(nullptr));
    tqn::thread_wrapper_t* owner = tqn::thread_mgr_t::instance()->create_thread(
        tqn::thread_type::message, tqn::thread_flag::event, 4096, true, "bench.owner", -1);
    tqn_server proxied(7803, owner);
    const uint64_t total = 1ull << 30;
    const double a_tp = throughput_mib_s(7801, total), t_tp = throughput_mib_s(7802, total);
    const double p_tp = throughput_mib_s(7803, total);
    const double a_rt = round_trip_us(7801, 20000), t_rt = round_trip_us(7802, 20000);
    const double p_rt = round_trip_us(7803, 20000);
    const double a_mc = many_connections_ms(7801, 1000), t_mc = many_connections_ms(7802, 1000);
    state.counters["epoll_MiB_s"] = a_tp;
    state.counters["tqn_MiB_s"] = t_tp;
    state.counters["throughput_ratio"] = t_tp / a_tp;
    state.counters["tqn_proxy_MiB_s"] = p_tp;
    state.counters["proxy_throughput_ratio"] = p_tp / a_tp;
    state.counters["tqn_proxy_rtt_us"] = p_rt;
    state.counters["proxy_rtt_ratio"] = p_rt / a_rt;
    state.counters["epoll_rtt_us"] = a_rt;
    state.counters["tqn_rtt_us"] = t_rt;
    state.counters["rtt_ratio"] = t_rt / a_rt;
    state.counters["epoll_1000conn_ms"] = a_mc;
    state.counters["tqn_1000conn_ms"] = t_mc;
    state.counters["conn_ratio"] = t_mc / a_mc;
    std::printf("throughput: tqn %.0f MiB/s, epoll %.0f MiB/s, ratio %.2f\n", t_tp, a_tp, t_tp / a_tp);
    std::printf("throughput through a thread-bound proxy: tqn %.0f MiB/s, ratio %.2f\n", p_tp, p_tp / a_tp);
    std::printf("round trip: tqn %.1f us, epoll %.1f us, ratio %.2f\n", t_rt, a_rt, t_rt / a_rt);
    std::printf("round trip through a thread-bound proxy: tqn %.1f us, ratio %.2f\n", p_rt, p_rt / a_rt);
    std::printf("1000 connections: tqn %.1f ms, epoll %.1f ms, ratio %.2f\n", t_mc, a_mc, t_mc / a_mc);
  }
  // The network thread stops before the process tears down its statics.
  tqn::util_uninit();
}
BENCHMARK(BM_LoopbackEcho)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
