// Our QoS sender end to end over UDP against our receiver (the receive path's test owner): the
// sender runs on its own tqn thread with a video source that follows command 151 as an encoder
// would, NACK-protected media go through the seeded lossy relay (loss 0.05) on loopback, and
// PDUs go both ways on a second port. The sender's clock carries the test offset, so it may
// probe whatever the machine's uptime. Real-time runs whose ends are events, not durations: every
// check is a count, an inclusion or a direction over what the run held, so a starved machine
// (threads that do not keep real time) changes the counts but not the verdicts.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"
#include "tools/testing/relay.h"
#include "tools/testing/thread_msg.h"
#include "tp/qos_sender.h"
#include "tp/tests/qos/qos_test_owner.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

constexpr uint16_t kSenderRelayPort = 7610;
constexpr uint16_t kSenderMediaPort = 7611;
constexpr uint16_t kSenderPduPort = 7612;
constexpr uint32_t kFrame = 1000;

int udp_to(uint32_t host, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host);
  a.sin_port = htons(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The media sender's side: owns the QoS sender on its thread, sends media and PDUs over UDP,
// polls the receiver's PDUs every 10 ms and makes video at the encoder rate of command 151 (until
// told to stop producing; the sender goes on answering NACKs). It notes the sequences the
// receiver's NACKs asked for and those the sender retransmitted.
class udp_sender_side : public timer_sink_it, public qos_sender_transport, public qos_sender_sink_it {
 public:
  void start(uint32_t host = INADDR_LOOPBACK, uint16_t media_port = kSenderRelayPort, uint16_t pdu_port = kSenderPduPort) {
    media_fd = udp_to(host, media_port);
    pdu_fd = udp_to(host, pdu_port);
    sender = std::make_unique<qos_sender_t>(this);
    qos_media_desc_t d;  // video on the shared controller, queued, NACK-protected
    d.set_word(12, 100000);
    d.bytes[20] = 2;
    qos_command_block_t* add = qos_command_block_t::create(qos_sender_cmd::add_media, 24, d.bytes);
    sender->on_command(kQosMediaVideo, add);
    add->release();
    sender->set_transport(kQosMediaVideo, this, true);
    start_target = sender->shared_entity()->estimator().target_rate();
    // Made and dropped on the sender's thread, whose timer queue it refers to.
    timer = std::make_unique<timer_elem_t>();
    timer->schedule(this, 10, 0, true);
  }
  void stop() {
    timer->cancel();
    timer.reset();
    end_target = sender->shared_entity()->estimator().target_rate();
    sender.reset();
    close(media_fd);
    close(pdu_fd);
  }

  void on_timer(timer_it*) override {
    const uint32_t now = qos_sender_tick();
    uint8_t buf[4096];
    ssize_t n;
    while ((n = recv(pdu_fd, buf, sizeof buf, 0)) > 0) {
      if (buf[0] != test::kDataQos || n < 2) continue;
      msg_db_t* db = msg_db_t::new_instance(static_cast<uint32_t>(n - 1));
      db->_write(buf + 1, static_cast<uint32_t>(n - 1), nullptr);
      note_nack(db);
      if (sender->on_receiver_pdu(now, db) != 0) ++pdu_errors;
      db->release();
    }
    if (++ticks % 100 == 0) targets.push_back(sender->shared_entity()->estimator().target_rate());
    if (!producing) return;
    owed += (encoder_rate ? encoder_rate : 200000) * 10.0 / 8000.0;
    while (owed >= kFrame) {
      owed -= kFrame;
      uint8_t frame[kFrame];
      std::memset(frame, 'v', sizeof frame);
      frame[0] = 'P';
      frame[1] = static_cast<uint8_t>(seq >> 8);
      frame[2] = static_cast<uint8_t>(seq);
      ++seq;
      msg_db_t* p = msg_db_t::new_instance(kFrame);
      p->_write(frame, kFrame, nullptr);
      sender->send_media(kQosMediaVideo, 0, now, p, kFrame, true);
      p->release();
      ++produced;
    }
  }

  int send(uint8_t, const qos_packet_header_t& h, msg_db_t* packet, uint32_t) override {
    std::string out(kQosPacketHeaderSize, '\0');
    h.store(reinterpret_cast<uint8_t*>(out.data()));
    out += test::bytes_of(packet);
    if (h.retransmission()) {
      ++retransmissions;
      resent.insert(h.sequence);
    }
    return ::send(media_fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()) ? 0 : 11;
  }
  int on_qos_command(uint8_t media_index, qos_command_block_t* b) override {
    if (media_index == kQosMediaVideo && b->code() == qos_cmd::encoder_rate && b->length() == 28)
      std::memcpy(&encoder_rate, b->data(), 4);
    return 0;
  }
  int send_qos_data(int, uint8_t, msg_db_t* pdu) override {
    std::string out(1, static_cast<char>(test::kDataQos));
    out += test::bytes_of(pdu);
    pdu->release();
    return ::send(pdu_fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()) ? 0 : 11;
  }
  int reserved() override { return 0; }
  void report_bad_network(uint8_t, uint32_t) override {}

  // The test's own view of a receiver PDU: the sequences a video NACK asks for.
  void note_nack(msg_db_t* pdu) {
    int result = 0;
    std::unique_ptr<pdu_base_t> p = test::peek_qos_pdu(pdu, &result);
    if (result != 0 || !p || p->type() != kPduNack) return;
    const auto* n = static_cast<const nack_t*>(p.get());
    if (n->media_index() == kQosMediaVideo) nacked.insert(n->sequences(), n->sequences() + n->count());
  }
  // On the sender's thread: the video queue is empty (every retransmission asked for has left).
  bool queue_empty() const {
    const qos_app_info_t* rec = sender->shared_entity()->media(kQosMediaVideo);
    return !rec || rec->queue.empty();
  }
  uint32_t target() const { return sender->shared_entity()->estimator().target_rate(); }

  std::unique_ptr<qos_sender_t> sender;
  std::unique_ptr<timer_elem_t> timer;
  int media_fd = -1, pdu_fd = -1;
  uint32_t encoder_rate = 0;
  double owed = 0;
  uint16_t seq = 0;
  uint32_t produced = 0, retransmissions = 0, pdu_errors = 0;
  uint32_t start_target = 0, end_target = 0;
  uint32_t ticks = 0;
  bool producing = true;
  std::vector<uint32_t> targets;  // the shared target once a second
  std::set<uint16_t> nacked, resent;
};

TEST(QosSenderEndToEnd, ProtectedVideoIsRepairedThroughLossyLoopback) {
  ASSERT_TRUE(test::in_private_netns());
  set_qos_sender_tick_offset_for_testing(400000);
  test::library lib;
  thread_wrapper_t* rx_thread = test::make_owner_thread("qos.rx");
  thread_wrapper_t* tx_thread = test::make_owner_thread("qos.tx");
  ASSERT_NE(rx_thread, nullptr);
  ASSERT_NE(tx_thread, nullptr);
  test::test_owner owner;
  ASSERT_TRUE(test::run_on(rx_thread, [&] {
    EXPECT_TRUE(owner.open("127.0.0.1", kSenderMediaPort, kSenderPduPort));
  }));
  ASSERT_TRUE(owner.media_listener);
  ASSERT_TRUE(owner.pdu_listener);
  test::relay_impairment lossy;
  lossy.loss = 0.05;
  lossy.dup = 0;
  lossy.reorder = 0;
  int relay_dropped = 0;
  udp_sender_side side;
  {
    test::udp_relay_t relay(kSenderRelayPort, kSenderMediaPort, 20261214, lossy);
    ASSERT_TRUE(test::run_on(tx_thread, [&] { side.start(); }));
    // The run's length, not a timing rule: the checks below are counts over whatever it held,
    // and it goes on until enough has been delivered to count (a starved sender makes less in a
    // minute). The bound is a hang guard.
    for (int s = 0; s < 60; ++s) std::this_thread::sleep_for(std::chrono::seconds(1));
    auto delivered_enough = [&] {
      size_t n = 0;
      test::run_on(rx_thread, [&] { n = owner.delivered.size(); });
      return n > 1000;
    };
    EXPECT_TRUE(test::wait_until(delivered_enough, 600));
    // Drain: no new media, and the receiver's open requests settle (repaired, or given up once
    // no fresh media come) while the sender still answers them; then the sender's queue empties.
    // Whatever it was asked for has then had its chance to leave, however slowly the threads ran.
    ASSERT_TRUE(test::run_on(tx_thread, [&] { side.producing = false; }));
    EXPECT_TRUE(test::wait_until(
        [&] {
          uint32_t pending = 1;
          bool empty = false;
          test::run_on(rx_thread, [&] { pending = owner.rx->loss_control(3)->pending(); });
          test::run_on(tx_thread, [&] { empty = side.queue_empty(); });
          return pending == 0 && empty;
        },
        600));
    ASSERT_TRUE(test::run_on(tx_thread, [&] { side.stop(); }));
    relay_dropped = relay.dropped();
  }
  uint32_t given_up = 0;
  ASSERT_TRUE(test::run_on(rx_thread, [&] {
    given_up = owner.rx->loss_control(3)->given_up();
    owner.close_all();
  }));
  test::settle_network();
  set_qos_sender_tick_offset_for_testing(0);

  size_t unanswered = 0;
  for (uint16_t s : side.nacked) unanswered += side.resent.count(s) == 0;
  std::printf("sender: produced %u retransmissions %u (of %zu sequences asked for, %zu unanswered) target %u -> "
              "%u; owner: delivered %zu given up %u relay dropped %d\n",
              side.produced, side.retransmissions, side.nacked.size(), unanswered, side.start_target,
              side.end_target, owner.delivered.size(), given_up, relay_dropped);
  // Protected media reach the owner in order, each once; the lost ones came back by NACK, but
  // for those loss control gave up (their retransmissions lost as well, or later than its
  // requests' time-out: how many depends on how promptly the threads ran, so it is no verdict).
  ASSERT_GT(owner.delivered.size(), 1000u);
  ASSERT_LT(side.produced, 65536u);  // no wrap of the frame numbers
  for (size_t i = 1; i < owner.delivered.size(); ++i) ASSERT_LT(owner.delivered[i - 1], owner.delivered[i]) << i;
  EXPECT_LE(owner.delivered.back() + 1 - owner.delivered.size(), given_up + owner.delivered.front());
  // The sender retransmitted every sequence a NACK asked for.
  EXPECT_GT(side.nacked.size(), 0u);
  EXPECT_EQ(unanswered, 0u);
  const auto& first = owner.first_time[{3, true}];
  size_t repaired = 0;
  for (uint16_t s : owner.delivered) repaired += first.count(s) == 0;
  EXPECT_GT(relay_dropped, 0);
  EXPECT_GT(repaired, 0u);
  EXPECT_GT(side.retransmissions, 0u);
  EXPECT_EQ(side.pdu_errors, 0u);
}

// One run to the receiver peer across a veth pair; with a bottleneck, tbf on the sender's egress.
// The run lasts at least 60 s and goes on until reached(target) holds for the sender's shared
// target (the bound is a hang guard: the estimator's steps follow its own clock, and on a starved
// machine they come later in real time), then 10 s more, whose samples *tail takes. The peer's
// counts come back in *peer_counts. Runs of different `lane`s (0 or 1) have a peer namespace, a
// veth pair, a subnet (10.78+lane.0.0/24) and a record file each, so they can go side by side.
void run_across_veth(int lane, udp_sender_side& side, const char* rate, const std::function<bool(uint32_t)>& reached,
                     std::vector<uint32_t>* tail, std::string* peer_counts) {
  test::peer_netns peer(lane == 0 ? "qosp" : "qosq");
  EXPECT_TRUE(peer.ok());
  const std::string veth = (lane == 0 ? "qos" : "qoq") + std::to_string(::getpid() % 100000);
  const std::string net = "10." + std::to_string(78 + lane) + ".0.";
  EXPECT_EQ(test::sh(std::string(TQN_IP) + " link add " + veth + " type veth peer name qosb netns " + peer.name()), 0);
  EXPECT_EQ(test::sh(std::string(TQN_IP) + " addr add " + net + "1/24 dev " + veth), 0);
  EXPECT_EQ(test::sh(std::string(TQN_IP) + " link set " + veth + " up"), 0);
  EXPECT_EQ(test::sh(std::string(TQN_IP) + " -n " + peer.name() + " addr add " + net + "2/24 dev qosb"), 0);
  EXPECT_EQ(test::sh(std::string(TQN_IP) + " -n " + peer.name() + " link set qosb up"), 0);
  EXPECT_EQ(test::sh(std::string(TQN_IP) + " -n " + peer.name() + " link set lo up"), 0);
  if (rate) {
    EXPECT_EQ(test::sh(std::string(TQN_TC) + " qdisc add dev " + veth + " root tbf rate " + rate +
                       " burst 4kb latency 1000ms"),
              0);
  }
  // Both ends carry traffic before anything is sent: the kernel switches a fresh link on a
  // moment after it was set up (later on a busy machine) and drops what it is given before.
  EXPECT_TRUE(test::wait_link_up(veth));
  EXPECT_TRUE(test::wait_link_up("qosb", peer.name()));
  const std::string out = test::tmp_path("qos_peer" + std::to_string(lane) + ".txt");
  thread_wrapper_t* tx_thread = test::make_owner_thread("qos.tx");
  {
    // The peer runs until its standard input ends (the 900 s are its own hang guard).
    test::peer_process receiver(
        {TQN_IP, "netns", "exec", peer.name(), TQN_QOS_RECEIVER_PEER, "7621", "7622", "900"}, out);
    EXPECT_TRUE(receiver.started());
    EXPECT_TRUE(receiver.wait_output("ready")) << receiver.output();
    EXPECT_TRUE(test::run_on(tx_thread, [&] { side.start(0x0A000002u | (78u + lane) << 16, 7621, 7622); }));
    for (int s = 0; s < 60; ++s) std::this_thread::sleep_for(std::chrono::seconds(1));
    size_t from = 0;
    EXPECT_TRUE(test::wait_until(
        [&] {
          bool held = false;
          test::run_on(tx_thread, [&] {
            held = reached(side.target());
            from = side.targets.size();
          });
          return held;
        },
        600));
    // The tail's length, not a timing rule: where the target stays once there.
    for (int s = 0; s < 10; ++s) std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(test::run_on(tx_thread, [&] {
      side.stop();
      tail->assign(side.targets.begin() + static_cast<std::ptrdiff_t>(std::min(from, side.targets.size())),
                   side.targets.end());
      tail->push_back(side.end_target);
    }));
    receiver.close_stdin();
    EXPECT_TRUE(receiver.wait_exit(60)) << receiver.output();
    *peer_counts = receiver.output();
  }
  test::sh(std::string(TQN_IP) + " link del " + veth + " 2>/dev/null");
}

uint64_t mean_of(const std::vector<uint32_t>& v) {
  if (v.empty()) return 0;
  uint64_t sum = 0;
  for (uint32_t x : v) sum += x;
  return sum / v.size();
}

// Without a bottleneck the target rises above its start; through tbf at 300 kbit/s it comes down
// to within half again of the bottleneck and stays there. A sender that does not follow the
// bottleneck never gets there, and the hang guard fails the run. The two runs share nothing but
// the process (senders, threads, namespaces, links and peers are their own), so they go side by
// side: the case lasts as long as the longer run, not as both.
TEST(QosSenderEndToEnd, AcrossVethTheTargetFollowsTheBottleneck) {
  ASSERT_TRUE(test::in_private_netns());
  set_qos_sender_tick_offset_for_testing(400000);
  test::library lib;
  constexpr uint32_t kBottleneck = 300000, kNear = kBottleneck * 3 / 2;
  std::string free_counts, tbf_counts;
  std::vector<uint32_t> open_tail, narrow_tail;
  udp_sender_side open, narrow;
  std::thread open_run([&] {
    run_across_veth(0, open, nullptr, [&](uint32_t t) { return t > open.start_target; }, &open_tail, &free_counts);
  });
  run_across_veth(1, narrow, "300kbit", [&](uint32_t t) { return t < kNear; }, &narrow_tail, &tbf_counts);
  open_run.join();
  test::settle_network();
  set_qos_sender_tick_offset_for_testing(0);
  std::printf("no bottleneck: target %u -> %u after %zu s, tail mean %llu; peer %s\n", open.start_target,
              open.end_target, open.targets.size(), static_cast<unsigned long long>(mean_of(open_tail)),
              free_counts.c_str());
  std::printf("tbf 300 kbit/s: target %u -> %u after %zu s, tail mean %llu; peer %s\n", narrow.start_target,
              narrow.end_target, narrow.targets.size(), static_cast<unsigned long long>(mean_of(narrow_tail)),
              tbf_counts.c_str());
  EXPECT_GT(open.end_target, open.start_target);
  EXPECT_LT(narrow.end_target, narrow.start_target);
  EXPECT_LT(mean_of(narrow_tail), kNear);
  EXPECT_NE(free_counts.find("delivered="), std::string::npos);
  EXPECT_NE(tbf_counts.find("delivered="), std::string::npos);
  EXPECT_EQ(open.pdu_errors + narrow.pdu_errors, 0u);
}

}  // namespace
}  // namespace tqn
