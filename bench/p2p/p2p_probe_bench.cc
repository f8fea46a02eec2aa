// One NAT probe against zone controllers on loopback (127.0.0.1:3478, 127.0.0.2:3478 and :3479)
// that answer each request at once, beside the anchor: one UDP round trip on loopback. The
// probe's first cycle waits its 150 ms before it sends, so the figure to read is the cycles
// used: the probe should end in its first readable cycles, not after 20 time-outs.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "Common/p2plib/NatTypeProbe.h"
#include "Common/p2plib/P2PSocket.h"
#include "bench/bench_ratio.h"
#include "platform/net/socket_ops.h"

namespace {

// Answers every datagram with a type-2 message carrying its source as the mapped address.
class Responder {
 public:
  // Opens two addresses, the second on two ports. The worker starts only after sockets_ is
  // complete and the list does not change while it runs, so it is read without a lock.
  Responder() {
    const char* addrs[3] = {"127.0.0.1", "127.0.0.2", "127.0.0.2"};
    const uint16_t ports[3] = {3478, 3478, 3479};
    for (int i = 0; i < 3; ++i) {
      // Bound directly: the probe's bind routine would take 127.0.0.1 as the any-address.
      const plat::net::socket_t s = plat::net::open_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(ports[i]);
      a.sin_addr.s_addr = htonl(p2p::AddressFromText(addrs[i]));
      // A socket that cannot be bound leaves an invalid entry in the list, which makes ok() false;
      // the constructor itself reports nothing.
      if (s != plat::net::kInvalidSocket &&
          !plat::net::bind_socket(s, reinterpret_cast<sockaddr*>(&a), sizeof(a))) {
        plat::net::close_socket(s);
        sockets_.push_back(plat::net::kInvalidSocket);
        continue;
      }
      sockets_.push_back(s);
    }
    worker_ = std::thread([this] { Run(); });
  }
  // The order matters: the worker must have ended before its sockets are closed. After stop_ is
  // set, an idle worker leaves its poll within about 20 ms.
  ~Responder() {
    stop_ = true;
    worker_.join();
    for (auto s : sockets_) plat::net::close_socket(s);
  }
  bool ok() const {
    for (auto s : sockets_) {
      if (s == plat::net::kInvalidSocket) return false;
    }
    return true;
  }

 private:
  void Run() {
    while (!stop_) {
      std::vector<plat::net::poll_entry> e;
      // The entries are built anew each round, so the result flags start from 0.
      for (auto s : sockets_) e.push_back({s, plat::net::kPollRead, 0});
      // A time-out and an error both lead back to the check of stop_.
      if (plat::net::poll(e, 20) <= 0) continue;
      for (auto& x : e) {
        if ((x.got & plat::net::kPollRead) == 0) continue;
        uint8_t buf[2048];
        uint32_t from = 0;
        uint16_t port = 0;
        const int n = p2p::RecvUdp(x.fd, buf, sizeof(buf), &from, &port);
        P2P_Message m;
        if (n <= 0) continue;
        // The request is turned into the answer in place: whatever Read() took from it and the
        // lines below do not overwrite goes back to the sender.
        m.Read(buf, static_cast<size_t>(n));
        m.type = p2p::kMsgResponse;
        m.hasClientToken = false;
        m.hasMappedAddress = true;
        m.mappedFamily = 1;
        m.mappedAddress = 0xCB007105;  // 203.0.113.5, not this PC
        m.mappedPort = 40000;
        const std::vector<uint8_t> out = m.Write();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(from);
        // Sent from the socket the request came in on, so the answer's source is the address and
        // port that was asked.
        plat::net::send_to(x.fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      }
    }
  }
  std::vector<plat::net::socket_t> sockets_;
  // Atomic because the destructor sets it while the worker thread reads it.
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

void BM_NatProbe(benchmark::State& state) {
  // One responder serves all iterations, and its thread and sockets are released on the early
  // return as well.
  Responder responder;
  if (!responder.ok()) {
    state.SkipWithError("the loopback responders could not bind");
    return;
  }
  int cycles = 0;
  for (auto _ : state) {
    // Each iteration uses a new socket and a new probe, so no state is carried over. Opening and
    // closing the socket is part of the measured time.
    const plat::net::socket_t s = p2p::BindUdpSocket(0, 0);
    NatTypeProbe probe;
    probe.setServers(p2p::AddressFromText("127.0.0.1"), p2p::AddressFromText("127.0.0.2"));
    probe.setSocket(s);
    int a1 = 1, a2 = 1, cls = 0;
    benchmark::DoNotOptimize(probe.test(&a1, &a2, &cls));
    // Overwritten each time: the counter and the printed line show the last iteration.
    cycles = probe.cyclesUsed();
    plat::net::close_socket(s);
  }
  state.counters["cycles"] = cycles;
  std::printf("probe cycles used: %d of %d\n", cycles, p2p::kProbeCycles);
}
// Real time is needed because the probe mostly waits, which CPU time would not show.
BENCHMARK(BM_NatProbe)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UdpRoundTrip(benchmark::State& state) {
  const plat::net::socket_t a = p2p::BindUdpSocket(0, 0);
  const plat::net::socket_t b = p2p::BindUdpSocket(0, 0);
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  // Reads back the port b was given, since the first datagram has to be addressed to it.
  plat::net::local_address(b, reinterpret_cast<sockaddr*>(&addr), &len);
  const uint16_t port = ntohs(addr.sin_port);
  uint8_t buf[64] = {};
  for (auto _ : state) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    plat::net::send_to(a, buf, 44, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    plat::net::poll_entry e{b, plat::net::kPollRead, 0};
    // Waits at most a second for the datagram to arrive before it is read.
    plat::net::poll({&e, 1}, 1000);
    uint32_t from = 0;
    uint16_t fromPort = 0;
    p2p::RecvUdp(b, buf, sizeof(buf), &from, &fromPort);
    // The way back goes to the sender's port as RecvUdp reported it. The address in to is still
    // loopback, so only the port changes.
    to.sin_port = htons(fromPort);
    plat::net::send_to(b, buf, 44, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    plat::net::poll_entry f{a, plat::net::kPollRead, 0};
    plat::net::poll({&f, 1}, 1000);
    p2p::RecvUdp(a, buf, sizeof(buf), &from, &fromPort);
  }
  plat::net::close_socket(a);
  plat::net::close_socket(b);
}
BENCHMARK(BM_UdpRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The names carry the suffixes of the registrations above: the probe has a fixed iteration count
  // and real time, the round trip real time only.
  return bench::run_and_print_ratios(
      argc, argv, {{"NAT probe vs one UDP round trip", "BM_NatProbe/iterations:3/real_time",
                    "BM_UdpRoundTrip/real_time"}},
      "probe");
}
