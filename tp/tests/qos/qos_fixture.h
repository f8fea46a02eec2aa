// Test support for the QoS suites: the fake clock with an adopted tqn thread whose timers it
// drives (step() moves it on in 10-ms passes), and a receiver sink that decodes and records what the receiver sends and the commands it gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/testing/chains.h"
#include "tools/testing/clock_thread.h"
#include "tp/qos_receiver.h"
#include "util/thread/tick.h"

namespace tqn::test {

class QosClockTest : public ::testing::Test {
 protected:
  void step(uint32_t ms) { clock_.run_for(ms); }
  uint32_t now() const { return get_tick(); }

  clock_thread clock_{100000};
};

// What a receiver sent, decoded.
struct sent_pdu_t {
  int kind;
  uint8_t media_index;
  std::string bytes;
  std::shared_ptr<pdu_base_t> pdu;
  uint16_t type() const { return pdu ? pdu->type() : 0xFFFF; }
};

struct command_t {
  uint8_t media_index;
  uint32_t code;
  std::string data;
};

// Decodes and records the PDUs and commands that a QoS receiver or sender gives its sink.
class qos_recorder {
 public:
  int take_command(uint8_t media_index, qos_command_block_t* block) {
    const char* d = static_cast<const char*>(block->data());
    commands.push_back({media_index, block->code(), d ? std::string(d, block->length()) : std::string()});
    return 0;
  }
  int take_pdu(int kind, uint8_t media_index, msg_db_t* pdu) {
    sent_pdu_t s{kind, media_index, bytes_of(pdu), nullptr};
    msg_db_reader_t r(pdu);
    int result = 0;
    s.pdu = read_qos_pdu(r, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pdu->total_length(), 0u);  // the whole PDU was read
    pdu->release();
    sent.push_back(std::move(s));
    return 0;
  }

  std::vector<const sent_pdu_t*> of_type(uint16_t type) const {
    std::vector<const sent_pdu_t*> out;
    for (const auto& s : sent)
      if (s.type() == type) out.push_back(&s);
    return out;
  }
  std::vector<const command_t*> commands_of(uint32_t code) const {
    std::vector<const command_t*> out;
    for (const auto& c : commands)
      if (c.code == code) out.push_back(&c);
    return out;
  }
  // Every sequence NACKed, in order.
  std::vector<uint16_t> nacked() const {
    std::vector<uint16_t> out;
    for (const auto* s : of_type(kPduNack)) {
      const auto* n = static_cast<const nack_t*>(s->pdu.get());
      out.insert(out.end(), n->sequences(), n->sequences() + n->count());
    }
    return out;
  }

  std::vector<sent_pdu_t> sent;
  std::vector<command_t> commands;
};

class recording_qos_sink : public qos_receiver_sink_it, public qos_recorder {
 public:
  int on_qos_command(uint8_t media_index, qos_command_block_t* block) override { return take_command(media_index, block); }
  int send_qos_data(int kind, uint8_t media_index, msg_db_t* pdu) override { return take_pdu(kind, media_index, pdu); }
  int reserved() override { return 0; }
};

}  // namespace tqn::test
