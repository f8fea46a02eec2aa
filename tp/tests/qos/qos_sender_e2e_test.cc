// Our QoS sender end to end over UDP against our receiver (the receive path's test owner): the
// sender runs on its own tqn thread with a video source that follows command 151 as an encoder
// would, NACK-protected media go through the seeded lossy relay (loss 0.05) on loopback, and
// PDUs go both ways on a second port. The sender's clock carries the test offset, so it may
// probe whatever the machine's uptime. A real-time run of 60 s; every check is a count or a
// direction over the run.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tools/testing/netns.h"
#include "tools/testing/relay.h"
#include "tools/testing/thread_msg.h"
#include "tp/qos_sender.h"
#include "tp/tests/qos/qos_test_owner.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

constexpr uint16_t kRelayPort = 7610;
constexpr uint16_t kMediaPort = 7611;
constexpr uint16_t kPduPort = 7612;
constexpr uint32_t kFrame = 1000;

int udp_to(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The media sender's side: owns the QoS sender on its thread, sends media and PDUs over UDP,
// polls the receiver's PDUs every 10 ms and makes video at the encoder rate of command 151.
class udp_sender_side : public timer_sink_it, public qos_sender_transport, public qos_sender_sink_it {
 public:
  void start() {
    media_fd = udp_to(kRelayPort);
    pdu_fd = udp_to(kPduPort);
    sender = std::make_unique<qos_sender_t>(this);
    qos_media_desc_t d;  // video on the shared controller, queued, NACK-protected
    d.set_word(12, 100000);
    d.bytes[20] = 2;
    qos_command_block_t* add = qos_command_block_t::create(qos_sender_cmd::add_media, 24, d.bytes);
    sender->on_command(kQosMediaVideo, add);
    add->release();
    sender->set_transport(kQosMediaVideo, this, true);
    start_target = sender->shared_entity()->estimator().target_rate();
    timer.schedule(this, 10, 0, true);
  }
  void stop() {
    timer.cancel();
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
      if (sender->on_receiver_pdu(now, db) != 0) ++pdu_errors;
      db->release();
    }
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
    if (h.retransmission()) ++retransmissions;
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

  std::unique_ptr<qos_sender_t> sender;
  timer_elem_t timer;
  int media_fd = -1, pdu_fd = -1;
  uint32_t encoder_rate = 0;
  double owed = 0;
  uint16_t seq = 0;
  uint32_t produced = 0, retransmissions = 0, pdu_errors = 0;
  uint32_t start_target = 0, end_target = 0;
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
    owner.rx = std::make_unique<qos_receiver_t>(&owner);
    owner.media_listener = create_listen_socket(("UDP://127.0.0.1:" + std::to_string(kMediaPort)).c_str(),
                                                &owner.media_sink, 0, nullptr);
    owner.pdu_listener = create_listen_socket(("UDP://127.0.0.1:" + std::to_string(kPduPort)).c_str(),
                                              &owner.pdu_sink, 0, nullptr);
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
    test::udp_relay_t relay(kRelayPort, kMediaPort, 20261214, lossy);
    ASSERT_TRUE(test::run_on(tx_thread, [&] { side.start(); }));
    // The run's length, not a timing rule: the checks below are counts over whatever it held.
    for (int s = 0; s < 60; ++s) std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(test::run_on(tx_thread, [&] { side.stop(); }));
    relay_dropped = relay.dropped();
  }
  uint32_t given_up = 0;
  ASSERT_TRUE(test::run_on(rx_thread, [&] {
    given_up = owner.rx->loss_control(3)->given_up();
    for (auto& c : owner.children) c->close(0);
    owner.children.clear();
    owner.media_listener->close(0);
    owner.pdu_listener->close(0);
    owner.media_listener.reset();
    owner.pdu_listener.reset();
    owner.pdu_peer.reset();
    owner.rx.reset();
  }));
  test::settle_network();
  set_qos_sender_tick_offset_for_testing(0);

  std::printf("sender: produced %u retransmissions %u target %u -> %u; owner: delivered %zu given up %u relay "
              "dropped %d\n",
              side.produced, side.retransmissions, side.start_target, side.end_target, owner.delivered.size(),
              given_up, relay_dropped);
  // Protected media reach the owner in order, each once; the lost ones came back by NACK, but
  // for the few whose retransmissions were lost as well, which loss control gave up.
  ASSERT_GT(owner.delivered.size(), 1000u);
  ASSERT_LT(side.produced, 65536u);  // no wrap of the frame numbers
  for (size_t i = 1; i < owner.delivered.size(); ++i) ASSERT_LT(owner.delivered[i - 1], owner.delivered[i]) << i;
  EXPECT_LE(owner.delivered.back() + 1 - owner.delivered.size(), given_up + owner.delivered.front());
  EXPECT_LT(given_up * 10, static_cast<uint32_t>(relay_dropped));
  const auto& first = owner.first_time[{3, true}];
  size_t repaired = 0;
  for (uint16_t s : owner.delivered) repaired += first.count(s) == 0;
  EXPECT_GT(relay_dropped, 0);
  EXPECT_GT(repaired, 0u);
  EXPECT_GT(side.retransmissions, 0u);
  EXPECT_EQ(side.pdu_errors, 0u);
}

}  // namespace
}  // namespace tqn
