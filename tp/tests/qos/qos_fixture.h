// Test support for the QoS suites: an adopted tqn thread with timers driven by the fake clock
// (step() advances the clock and runs one pass of the thread's loop, so timers fire on it), and
// a receiver sink that decodes and records what the receiver sends and the commands it gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tools/testing/chains.h"
#include "tp/qos_receiver.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/tick.h"

namespace tqn::test {

class QosClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cached_clock::enable(false);
    thread_ = new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true);
  }
  void TearDown() override {
    thread_->stop();
    thread_.reset();
  }
  // Advances the clock in 10-ms steps, running the loop after each.
  void step(uint32_t ms) {
    for (uint32_t done = 0; done < ms; done += 10) {
      fake_.advance_ms(ms - done < 10 ? ms - done : 10);
      thread_->loop_pass();
    }
  }
  uint32_t now() const { return get_tick(); }

  plat::clock::fake_clock fake_{100000};
  ref_auto_ptr<thread_wrapper_t> thread_;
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

class recording_qos_sink : public qos_receiver_sink_it {
 public:
  int on_qos_command(uint8_t media_index, qos_command_block_t* block) override {
    const char* d = static_cast<const char*>(block->data());
    commands.push_back({media_index, block->code(), d ? std::string(d, block->length()) : std::string()});
    return 0;
  }
  int send_qos_data(int kind, uint8_t media_index, msg_db_t* pdu) override {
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
  int reserved() override { return 0; }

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

}  // namespace tqn::test
