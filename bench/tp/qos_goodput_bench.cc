// Goodput of the QoS sender through a bottleneck: two network namespaces that the benchmark
// creates, joined by a veth pair with tbf on the sender's egress. A sender process (video on the
// shared controller, following command 151 as an encoder would) and a receiver process each run
// one pumped tqn thread over plain UDP sockets for 60 s. Printed per bottleneck: the media bytes
// the receiver's owner got as a ratio of the bottleneck rate, and the mean queue delay of the
// receiver's reports. The algorithm is fixed, so there is no aim; one iteration each. Needs root.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tp/qos_receiver.h"
#include "tp/qos_sender.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/tick.h"

namespace {

using namespace tqn;

// Media packets go one way to the first port. The second carries PDUs in both directions, each
// datagram starting with a byte of 8.
constexpr uint16_t kMediaPort = 7631, kPduPort = 7632;
// How long the sender runs, and the divisor of the goodput. The receiver listens 2000 ms longer to
// catch what is still queued in the bottleneck.
constexpr uint32_t kRunMs = 60000;
constexpr uint32_t kFrame = 1000;

int sh(const std::string& c) { return std::system(c.c_str()); }

// setns moves only the calling thread, so this is called in a forked child and the benchmark
// process keeps its own namespace. The descriptor is not needed once the switch is made.
bool enter_netns(const std::string& name) {
  const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// Sockets are non-blocking so that the drain loops end when nothing is waiting. Port 0 skips the
// bind and leaves the choice of local port to the kernel.
int udp_socket(uint16_t bind_port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(bind_port);
  if (bind_port) bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// The caller owns the returned message and releases it. A zero n still allocates one byte, but the
// message stays empty.
msg_db_t* chain_of(const void* data, size_t n) {
  msg_db_t* m = msg_db_t::new_instance(static_cast<uint32_t>(n ? n : 1));
  if (m && n) m->_write(data, static_cast<uint32_t>(n), nullptr);
  return m;
}

// ---- the receiving process -----------------------------------------------------------------------

class rx_owner final : public qos_receiver_sink_it {
 public:
  int on_qos_command(uint8_t, qos_command_block_t*) override { return 0; }
  // Consumes the pdu. The reports are parsed through a duplicate, so the pdu itself can still be
  // read whole for sending.
  int send_qos_data(int, uint8_t, msg_db_t* pdu) override {
    msg_db_t* view = pdu->duplicate();
    msg_db_reader_t r(view);
    int result = 0;
    std::unique_ptr<pdu_base_t> p = read_qos_pdu(r, &result);
    view->release();
    if (p && result == 0 && p->type() == kPduRecvReports) {
      const auto* rep = static_cast<const qos_recv_report_pdu_t*>(p.get());
      for (uint8_t i = 0; i < rep->count(); ++i) {
        q_sum += rep->entry(i).queue_delay;
        ++q_count;
      }
    }
    std::string out(1, '\x08');
    const uint32_t n = pdu->total_length();
    out.resize(1 + n);
    pdu->_read(out.data() + 1, n, nullptr, true);
    pdu->release();
    // The sender's address is learned from its first datagram on this port; until then the pdu is
    // dropped, though its reports have been counted.
    if (peer_known) sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    return 0;
  }
  int reserved() override { return 0; }
  int fd = -1;
  sockaddr_in peer{};
  bool peer_known = false;
  uint64_t q_sum = 0, q_count = 0;
};

// One loop drains both sockets, then pumps the adopted thread, since no other thread runs its
// work. The inner block destroys the receiver before the thread is stopped.
void receiver_process(int out_fd) {
  cached_clock::enable(false);
  ref_auto_ptr<thread_wrapper_t> th(new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true));
  uint64_t bytes = 0;
  rx_owner owner;
  {
    qos_receiver_t rx(&owner);
    const int media = udp_socket(kMediaPort);
    owner.fd = udp_socket(kPduPort);
    const uint32_t end = get_tick() + kRunMs + 2000;
    uint8_t buf[65536];
    auto count = [&](msg_db_t* p) { bytes += p ? p->total_length() : 0; };
    // The signed difference stays right when the tick wraps: end 5 and now 0xFFFFFFFB give 10 ms
    // left.
    while (static_cast<int32_t>(end - get_tick()) > 0) {
      ssize_t n;
      // The signed cast matters: recv returns -1 on an empty socket, which must compare as smaller
      // than the header size to end the loop.
      while ((n = recv(media, buf, sizeof buf, 0)) > static_cast<ssize_t>(kQosPacketHeaderSize)) {
        const qos_packet_header_t h = qos_packet_header_t::load(buf);
        msg_db_t* p = chain_of(buf + kQosPacketHeaderSize, n - kQosPacketHeaderSize);
        uint8_t drop = 0;
        uint32_t c = 0;
        msg_db_t** array = nullptr;
        rx.on_media_packet(get_tick(), h, p, &drop, &c, &array, static_cast<uint32_t>(n));
        // A retransmission is not counted here; its bytes count only if the receiver hands packets
        // back in the array.
        if (drop != 255 && !h.retransmission()) count(p);
        for (uint32_t i = 0; i < c; ++i) count(array[i]);
        p->release();
      }
      socklen_t len = sizeof owner.peer;
      while ((n = recvfrom(owner.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&owner.peer), &len)) > 1) {
        owner.peer_known = true;
        if (buf[0] != 8) continue;
        msg_db_t* p = chain_of(buf + 1, n - 1);
        uint32_t c = 0;
        msg_db_t** array = nullptr;
        // A sender PDU can also make the receiver hand back packets, so they are counted here too.
        rx.on_sender_pdu(get_tick(), p, &c, &array);
        for (uint32_t i = 0; i < c; ++i) count(array[i]);
        p->release();
      }
      th->loop_pass();
      usleep(1000);
    }
    close(media);
    close(owner.fd);
  }
  th->stop();
  // The line is the byte total and the whole-number mean delay, 0 without reports: a sum of 900
  // over 40 entries gives 22. It is short enough for a pipe to take in one piece, so the parent
  // needs a single read.
  char line[128];
  const int len = std::snprintf(line, sizeof line, "%llu %llu\n", static_cast<unsigned long long>(bytes),
                                static_cast<unsigned long long>(owner.q_count ? owner.q_sum / owner.q_count : 0));
  (void)!write(out_fd, line, len);
}

// ---- the sending process -------------------------------------------------------------------------

class tx_side final : public qos_sender_sink_it, public qos_sender_transport {
 public:
  // Keeps the first four bytes of the video rate command, in host byte order, as bits per second;
  // the sending loop reads the value at its next frame step.
  int on_qos_command(uint8_t index, qos_command_block_t* b) override {
    if (index == kQosMediaVideo && b->code() == qos_cmd::encoder_rate && b->length() == 28)
      std::memcpy(&encoder_rate, b->data(), 4);
    return 0;
  }
  int send_qos_data(int, uint8_t, msg_db_t* pdu) override {
    std::string out(1, '\x08');
    const uint32_t n = pdu->total_length();
    out.resize(1 + n);
    pdu->_read(out.data() + 1, n, nullptr, true);
    pdu->release();
    return ::send(pdu_fd, out.data(), out.size(), 0) > 0 ? 0 : 11;
  }
  int reserved() override { return 0; }
  void report_bad_network(uint8_t, uint32_t) override {}
  // Copies header and payload into one datagram, cutting the payload to what fits in buf; kFrame
  // is well below that. Unlike the pdu above, p is not released here.
  int send(uint8_t, const qos_packet_header_t& h, msg_db_t* p, uint32_t) override {
    uint8_t buf[2048];
    h.store(buf);
    const uint32_t n = std::min<uint32_t>(p->total_length(), sizeof buf - kQosPacketHeaderSize);
    p->peek(buf + kQosPacketHeaderSize, n, 0);
    return ::send(media_fd, buf, kQosPacketHeaderSize + n, 0) > 0 ? 0 : 11;
  }
  int media_fd = -1, pdu_fd = -1;
  uint32_t encoder_rate = 0;
};

void sender_process() {
  cached_clock::enable(false);
  set_qos_sender_tick_offset_for_testing(400000);
  ref_auto_ptr<thread_wrapper_t> th(new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true));
  {
    tx_side side;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, "10.79.0.2", &to.sin_addr);
    side.media_fd = udp_socket(0);
    side.pdu_fd = udp_socket(0);
    // connect copies the address, so the same struct serves both sockets with only the port
    // changed.
    to.sin_port = htons(kMediaPort);
    connect(side.media_fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    to.sin_port = htons(kPduPort);
    connect(side.pdu_fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Declared after side, which is both its sink and its transport, so it is destroyed first. The
    // sockets are already connected, so whatever it sends has a destination.
    qos_sender_t sender(&side);
    qos_media_desc_t d;
    d.set_word(12, 100000);
    d.bytes[20] = 2;
    qos_command_block_t* add = qos_command_block_t::create(qos_sender_cmd::add_media, 24, d.bytes);
    sender.on_command(kQosMediaVideo, add);
    add->release();
    sender.set_transport(kQosMediaVideo, &side, true);
    // The loop's own deadlines use get_tick(), while times handed to the sender come from
    // qos_sender_tick(); keep the two apart.
    const uint32_t end = get_tick() + kRunMs;
    uint32_t next_frame = get_tick();
    double owed = 0;
    uint8_t buf[65536];
    uint8_t frame[kFrame];
    std::memset(frame, 'v', sizeof frame);
    while (static_cast<int32_t>(end - get_tick()) > 0) {
      ssize_t n;
      while ((n = recv(side.pdu_fd, buf, sizeof buf, 0)) > 1) {
        if (buf[0] != 8) continue;
        msg_db_t* p = chain_of(buf + 1, n - 1);
        sender.on_receiver_pdu(qos_sender_tick(), p);
        p->release();
      }
      if (static_cast<int32_t>(get_tick() - next_frame) >= 0) {
        // Stepping by 10 rather than restarting from now lets late passes catch up, one step per
        // pass, so the average rate holds.
        next_frame += 10;
        // Bytes due for 10 ms. Before the first rate command, 200000 bit/s gives 250, so a packet
        // leaves every fourth step; 4000000 gives 5000, five packets at once. The remainder
        // carries over.
        owed += (side.encoder_rate ? side.encoder_rate : 200000) * 10.0 / 8000.0;
        for (; owed >= kFrame; owed -= kFrame) {
          msg_db_t* p = chain_of(frame, kFrame);
          sender.send_media(kQosMediaVideo, 0, qos_sender_tick(), p, kFrame, true);
          p->release();
        }
      }
      th->loop_pass();
      usleep(1000);
    }
    close(side.media_fd);
    close(side.pdu_fd);
  }
  th->stop();
}

void BM_QosGoodputThroughTbf(benchmark::State& state) {
  const uint32_t kbit = static_cast<uint32_t>(state.range(0));
  // The process id keeps the names of parallel runs apart, and they stay within the 15 characters
  // Linux allows for an interface.
  const std::string id = std::to_string(getpid());
  const std::string a = "qgA" + id, b = "qgB" + id, va = "qga" + id, vb = "qgb" + id;
  for (auto _ : state) {
    // Each veth end is created straight inside its namespace. Only the sender's end is shaped, so
    // reports travel back without the limit. The 1000 ms latency lets about 125 kB queue at 1000
    // kbit before tbf drops.
    sh("ip netns add " + a + " && ip netns add " + b + " && ip link add " + va + " netns " + a + " type veth peer name " +
       vb + " netns " + b + " && ip -n " + a + " addr add 10.79.0.1/24 dev " + va + " && ip -n " + a + " link set " +
       va + " up && ip -n " + a + " link set lo up && ip -n " + b + " addr add 10.79.0.2/24 dev " + vb +
       " && ip -n " + b + " link set " + vb + " up && ip -n " + b + " link set lo up && ip netns exec " + a +
       " tc qdisc add dev " + va + " root tbf rate " + std::to_string(kbit) + "kbit burst 8kb latency 1000ms");
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    const pid_t rx = fork();
    if (rx == 0) {
      close(fds[0]);
      if (enter_netns(b)) receiver_process(fds[1]);
      // _exit skips the exit handlers and the stdio buffers inherited from the parent, which would
      // otherwise be flushed twice.
      _exit(0);
    }
    // With the parent's write end closed before the second fork, only the receiver holds one, so
    // the read below returns 0 if it exits without a result.
    close(fds[1]);
    usleep(200000);  // the receiver binds its ports first
    const pid_t tx = fork();
    if (tx == 0) {
      if (enter_netns(a)) sender_process();
      _exit(0);
    }
    waitpid(tx, nullptr, 0);
    char line[128] = {};
    const ssize_t got = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    waitpid(rx, nullptr, 0);
    // The semicolon lets the second namespace be removed even when removing the first fails.
    sh("ip netns del " + a + " ; ip netns del " + b);
    unsigned long long bytes = 0, q = 0;
    if (got <= 0 || std::sscanf(line, "%llu %llu", &bytes, &q) != 2) {
      state.SkipWithError("the receiver gave no counts");
      break;
    }
    // Received bits per second over the link rate: 7500000 bytes in 60 s at 1000 kbit gives 1.0.
    // Headers and PDUs use the link but are not counted.
    state.counters["goodput_ratio"] = bytes * 8.0 / (kRunMs / 1000.0) / (kbit * 1000.0);
    state.counters["mean_queue_delay_ms"] = static_cast<double>(q);
  }
}
// Real time is reported because the work happens in child processes, outside this process's CPU
// time.
BENCHMARK(BM_QosGoodputThroughTbf)->Arg(1000)->Arg(4000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
