// Our QoS sender against our QoS receiver on one thread under the fake clock: a video source
// that follows command 151 as an encoder would, NACK-protected media on the shared entity, every
// 20th media packet lost on the way (a retransmission never), and each side's PDUs handed to the
// other between clock steps. Checks are counts over a 60-s run: protected media reach the
// receiver's owner complete and in order, repaired by NACK, and without a bottleneck the target
// ends above its start.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tools/testing/chains.h"
#include "tools/testing/clock_thread.h"
#include "tp/qos_receiver.h"
#include "tp/qos_sender.h"
#include "util/thread/tick.h"

namespace tqn {
namespace {

// Each side's output waits here until the test hands it over, so neither side is re-entered
// from inside its own callbacks.
struct wire_t {
  struct packet_t {
    qos_packet_header_t header;
    std::string payload;
  };
  std::deque<packet_t> media;
  std::deque<std::string> to_receiver;
  std::deque<std::string> to_sender;
};

class loop_transport : public qos_sender_transport {
 public:
  explicit loop_transport(wire_t* w) : wire_(w) {}
  int send(uint8_t, const qos_packet_header_t& h, msg_db_t* p, uint32_t) override {
    ++sent;
    if (!h.retransmission() && sent % 20 == 0) {
      ++lost;
      return 0;  // lost on the way
    }
    wire_->media.push_back({h, test::bytes_of(p)});
    return 0;
  }
  uint32_t sent = 0;
  uint32_t lost = 0;

 private:
  wire_t* wire_;
};

// The sender's owner: PDUs to the wire, command 151 drives the video source's rate.
class sender_owner : public qos_sender_sink_it {
 public:
  explicit sender_owner(wire_t* w) : wire_(w) {}
  int on_qos_command(uint8_t media_index, qos_command_block_t* b) override {
    if (media_index == kQosMediaVideo && b->code() == qos_cmd::encoder_rate && b->length() == 28)
      std::memcpy(&encoder_rate, b->data(), 4);
    return 0;
  }
  int send_qos_data(int, uint8_t, msg_db_t* pdu) override {
    wire_->to_receiver.push_back(test::bytes_of(pdu));
    pdu->release();
    return 0;
  }
  int reserved() override { return 0; }
  void report_bad_network(uint8_t, uint32_t) override {}
  uint32_t encoder_rate = 0;

 private:
  wire_t* wire_;
};

class receiver_owner : public qos_receiver_sink_it {
 public:
  explicit receiver_owner(wire_t* w) : wire_(w) {}
  int on_qos_command(uint8_t, qos_command_block_t*) override { return 0; }
  int send_qos_data(int, uint8_t, msg_db_t* pdu) override {
    const std::string b = test::bytes_of(pdu);
    if (!b.empty() && b[0] == kPduNack) ++nacks;
    wire_->to_sender.push_back(b);
    pdu->release();
    return 0;
  }
  int reserved() override { return 0; }
  uint32_t nacks = 0;

 private:
  wire_t* wire_;
};

TEST(QosLoop, SenderAgainstReceiverRepairsAndRises) {
  test::clock_thread clock(400000);
  wire_t wire;
  loop_transport transport(&wire);
  sender_owner s_owner(&wire);
  receiver_owner r_owner(&wire);
  qos_sender_t sender(&s_owner);
  qos_receiver_t receiver(&r_owner);
  qos_media_desc_t d;  // video on the shared controller, queued, NACK-protected on request
  d.set_word(12, 100000);
  d.bytes[20] = 2;
  qos_command_block_t* add = qos_command_block_t::create(qos_sender_cmd::add_media, 24, d.bytes);
  ASSERT_EQ(sender.on_command(kQosMediaVideo, add), 0);
  add->release();
  ASSERT_EQ(sender.set_transport(kQosMediaVideo, &transport, true), 0);
  const uint32_t start = sender.shared_entity()->estimator().target_rate();

  std::vector<uint32_t> delivered;
  auto deliver = [&](msg_db_t* p) {
    uint32_t n = 0;
    std::memcpy(&n, test::bytes_of(p).data(), 4);
    delivered.push_back(n);
  };
  uint32_t produced = 0;
  double owed = 0;
  for (uint32_t t = 0; t < 60000; t += 10) {
    // The encoder: its rate's worth of 1000-byte frames.
    owed += (s_owner.encoder_rate ? s_owner.encoder_rate : 200000) * 10.0 / 8000.0;
    while (owed >= 1000) {
      owed -= 1000;
      std::string payload(1000, 'v');
      std::memcpy(payload.data(), &produced, 4);
      ++produced;
      msg_db_t* p = test::chain_of(payload);
      sender.send_media(kQosMediaVideo, 0, get_tick(), p, 1000, true);
      p->release();
    }
    clock.run_for(10);
    while (!wire.media.empty() || !wire.to_receiver.empty() || !wire.to_sender.empty()) {
      while (!wire.media.empty()) {
        wire_t::packet_t m = std::move(wire.media.front());
        wire.media.pop_front();
        msg_db_t* p = test::chain_of(m.payload);
        uint8_t drop = 0;
        uint32_t count = 0;
        msg_db_t** array = nullptr;
        receiver.on_media_packet(get_tick(), m.header, p, &drop, &count, &array, static_cast<uint32_t>(m.payload.size()));
        if (drop != 255) deliver(p);
        for (uint32_t i = 0; i < count; ++i) deliver(array[i]);
        p->release();
      }
      while (!wire.to_receiver.empty()) {
        msg_db_t* p = test::chain_of(wire.to_receiver.front());
        wire.to_receiver.pop_front();
        uint32_t count = 0;
        msg_db_t** array = nullptr;
        receiver.on_sender_pdu(get_tick(), p, &count, &array);
        for (uint32_t i = 0; i < count; ++i) deliver(array[i]);
        p->release();
      }
      while (!wire.to_sender.empty()) {
        msg_db_t* p = test::chain_of(wire.to_sender.front());
        wire.to_sender.pop_front();
        EXPECT_EQ(sender.on_receiver_pdu(get_tick(), p), 0);
        p->release();
      }
    }
  }
  // Every protected packet that left the queue reached the owner once, in order.
  ASSERT_GT(delivered.size(), 1000u);
  for (size_t i = 0; i < delivered.size(); ++i) ASSERT_EQ(delivered[i], i) << i;
  EXPECT_GT(transport.lost, 50u);
  EXPECT_GT(r_owner.nacks, 0u);
  EXPECT_GT(sender.shared_entity()->estimator().target_rate(), start);
  EXPECT_GT(produced, delivered.size() - 1);
}

}  // namespace
}  // namespace tqn
