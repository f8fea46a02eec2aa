// The QoS receiver's work per media packet (header, loss control at 2 % loss with the lost
// packets repaired a few packets later, accounting and the 300-ms reports with their encoding)
// beside one loopback UDP send and receive of a packet of the same size, measured in the same
// run; the ratio of the two is printed. Beside it, the QoS sender's work per media packet
// (header, retransmission store, queue and pacing) beside one loopback UDP send of the same size.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "tools/testing/clock_thread.h"
#include "tp/qos_receiver.h"
#include "tp/qos_sender.h"
#include "util/thread/tick.h"

namespace {

constexpr uint32_t kPacketSize = 1000;

class releasing_sink final : public tqn::qos_receiver_sink_it {
 public:
  int on_qos_command(uint8_t, tqn::qos_command_block_t*) override { return 0; }
  int send_qos_data(int, uint8_t, tqn::msg_db_t* pdu) override {
    ++sent;
    pdu->release();
    return 0;
  }
  int reserved() override { return 0; }
  uint64_t sent = 0;
};

void BM_QosReceiverPerPacket(benchmark::State& state) {
  tqn::test::clock_thread clock(100000);  // loss control's timers need a thread with timers
  {
    releasing_sink sink;
    tqn::qos_receiver_t rx(&sink);
    std::vector<char> body(kPacketSize, 'x');
    tqn::msg_db_t* packet = tqn::msg_db_t::new_instance(kPacketSize);
    packet->_write(body.data(), kPacketSize, nullptr);
    tqn::qos_packet_header_t h;
    h.control = 3 << 2;
    h.timing = 0x85;
    uint16_t seq = 0;
    uint32_t now = tqn::get_tick();
    std::vector<uint16_t> lost;
    uint64_t packets = 0;
    for (auto _ : state) {
      uint8_t drop = 0;
      uint32_t count = 0;
      tqn::msg_db_t** array = nullptr;
      // Every 50th packet is lost and comes back as a retransmission five packets later.
      if (!lost.empty() && static_cast<uint16_t>(seq - lost.front()) >= 5) {
        h.sequence = lost.front();
        h.flags = 3;
        lost.erase(lost.begin());
      } else {
        if (seq % 50 == 49) lost.push_back(seq++);
        h.sequence = seq++;
        h.flags = 2;
      }
      h.send_time = now;
      now += 1;
      rx.on_media_packet(now, h, packet, &drop, &count, &array, 0);
      benchmark::DoNotOptimize(count);
      ++packets;
    }
    state.counters["pdus_sent"] = static_cast<double>(sink.sent);
    packet->release();
  }
}
BENCHMARK(BM_QosReceiverPerPacket);

// Two UDP sockets on loopback, a connected to b; b's receive buffer raised to rcvbuf when given.
void udp_loopback_pair(int rcvbuf, int* a, int* b) {
  *a = socket(AF_INET, SOCK_DGRAM, 0);
  *b = socket(AF_INET, SOCK_DGRAM, 0);
  if (rcvbuf > 0) setsockopt(*b, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(*b, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(*b, reinterpret_cast<sockaddr*>(&addr), &len);
  connect(*a, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

// The anchor: one datagram of the same size sent and received over loopback.
void BM_UdpLoopbackSendRecv(benchmark::State& state) {
  int a = -1, b = -1;
  udp_loopback_pair(0, &a, &b);
  std::vector<char> out(kPacketSize + tqn::kQosPacketHeaderSize, 'x'), in(2048);
  for (auto _ : state) {
    send(a, out.data(), out.size(), 0);
    benchmark::DoNotOptimize(recv(b, in.data(), in.size(), 0));
  }
  close(a);
  close(b);
}
BENCHMARK(BM_UdpLoopbackSendRecv);

class null_sender_sink final : public tqn::qos_sender_sink_it {
 public:
  int on_qos_command(uint8_t, tqn::qos_command_block_t*) override { return 0; }
  int send_qos_data(int, uint8_t, tqn::msg_db_t* pdu) override {
    pdu->release();
    return 0;
  }
  int reserved() override { return 0; }
  void report_bad_network(uint8_t, uint32_t) override {}
};

class counting_transport final : public tqn::qos_sender_transport {
 public:
  int send(uint8_t, const tqn::qos_packet_header_t& h, tqn::msg_db_t*, uint32_t size) override {
    bytes += size;
    last = h.sequence;
    return 0;
  }
  uint64_t bytes = 0;
  uint16_t last = 0;
};

// One NACK-protected video packet a millisecond through the shared entity's queue; the target
// is high enough that each pacing step hands it on.
void BM_QosSenderPerPacket(benchmark::State& state) {
  tqn::test::clock_thread clock(400000);  // the entity's timers need a thread with timers
  {
    null_sender_sink sink;
    counting_transport transport;
    tqn::qos_sender_t sender(&sink);
    tqn::qos_media_desc_t d;
    d.set_word(12, 100000);
    tqn::qos_command_block_t* add = tqn::qos_command_block_t::create(1, tqn::qos_media_desc_t::kSize, d.bytes);
    sender.on_command(tqn::kQosMediaVideo, add);
    add->release();
    sender.set_transport(tqn::kQosMediaVideo, &transport, false);
    sender.shared_entity()->set_target(20000000);
    sender.shared_entity()->allocate();
    std::vector<char> body(kPacketSize, 'x');
    tqn::msg_db_t* packet = tqn::msg_db_t::new_instance(kPacketSize);
    packet->_write(body.data(), kPacketSize, nullptr);
    uint32_t now = tqn::get_tick();
    for (auto _ : state) {
      ++now;
      sender.shared_entity()->send_media(tqn::kQosMediaVideo, 0, now, packet, kPacketSize, true);
      benchmark::DoNotOptimize(transport.last);
    }
    state.counters["sent_bytes"] = static_cast<double>(transport.bytes);
    packet->release();
  }
}
BENCHMARK(BM_QosSenderPerPacket);

// The anchor of the sender: one datagram of the same size sent over loopback (the receiving
// socket is drained every 64 sends).
void BM_UdpLoopbackSend(benchmark::State& state) {
  int a = -1, b = -1;
  udp_loopback_pair(4 << 20, &a, &b);
  std::vector<char> out(kPacketSize + tqn::kQosPacketHeaderSize, 'x'), in(2048);
  uint32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(send(a, out.data(), out.size(), 0));
    if (++n % 64 == 0)
      while (recv(b, in.data(), in.size(), MSG_DONTWAIT) > 0) {
      }
  }
  close(a);
  close(b);
}
BENCHMARK(BM_UdpLoopbackSend);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"receiver work per media packet", "BM_QosReceiverPerPacket", "BM_UdpLoopbackSendRecv"},
       {"sender work per media packet", "BM_QosSenderPerPacket", "BM_UdpLoopbackSend"}},
      "receiver and sender");
}
