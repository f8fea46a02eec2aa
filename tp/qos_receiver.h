// The receiving half of the QoS layer. Its owner hands it every media packet with the packet's
// 9-byte QoS header and every QoS PDU of the remote sender. The receiver counts packets per
// media index, measures jitter, queuing-delay growth and loss, sends a receiver report every
// report interval (300 ms), repairs NACK-protected packets through loss control, answers each
// probe burst with one report, marks duplicate audio packets, takes the sender's network
// information and retransmission settings, and gives its owner a network status every 5 s.
//
// Threads: created, used and destroyed on its owner's tqn thread (which needs timers for loss
// control); no locks apart from the process-wide table of the remote override.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tp/loss_control.h"
#include "tp/qos_command.h"
#include "tp/qos_loss_window.h"
#include "tp/qos_pdu.h"

namespace tqn {

class qos_receiver_sink_it {
 public:
  virtual int on_qos_command(uint8_t media_index, qos_command_block_t* block) = 0;
  // kind 1: single reports, capability notes, confirmation notifications, bandwidth requests;
  // kind 2: media reports and NACKs. The sink takes the chain.
  virtual int send_qos_data(int kind, uint8_t media_index, msg_db_t* pdu) = 0;
  // Not called by the receiver.
  virtual int reserved() = 0;

 protected:
  virtual ~qos_receiver_sink_it() = default;
};

// Measures one stream: the packets of one media index (kind 0) or those one controller sent
// during a probe burst (kind 1).
class receiver_report_t {
 public:
  static constexpr uint32_t kMapSize = 5000;

  // Two sequence spaces: 1 unprotected packets, 2 NACK-protected ones.
  struct space_t {
    bool first = true;  // waits for its first packet
    uint16_t lowest = 0;
    uint16_t highest = 0;
    uint16_t base = 0;
    uint16_t offset = 0;  // of the last packet from the base
    uint32_t count = 0;
    uint8_t map[kMapSize];  // 1 missing, 0 received
  };

  // Delay-trend estimate: how much later than their send times packets arrive, smoothed.
  struct delay_estimator_t {
    uint32_t last_send = 0;
    uint32_t last_arrival = 0;
    int64_t accumulator = 0;  // 1/1024 ms
    int32_t output = 0;
    void reset() { *this = delay_estimator_t{}; }
    int32_t feed(uint32_t send_time, uint32_t arrival);
  };

  receiver_report_t(uint8_t kind, uint8_t controller_id, uint8_t media_index, uint32_t now);

  // 0 counted; 255 the offset from the base is 5000 or more (nothing changes).
  int count_packet(uint32_t now, const qos_packet_header_t& h, uint16_t seq);
  void restart(uint32_t now, bool restart_flag);
  void close(uint32_t now);

  uint8_t controller_id = 0;
  uint8_t media_index = 0;
  qos_report_entry_t entry;
  bool active = false;
  uint32_t start = 0;
  uint16_t generation = 0xFFFF;
  uint64_t bytes = 0;
  uint32_t last_arrival = 0;
  uint32_t last_send_time = 0;
  float jitter = 0;
  delay_estimator_t delay;
  int32_t delay_max = 0;
  space_t spaces[2];
  bool track_lowest = true;
  loss_window_t loss_window;
  // 5-s aggregates.
  struct aggregate_t {
    uint64_t jitter = 0, queue_delay = 0, received_rate = 0, expected = 0, lost = 0;
    uint32_t count = 0;
    uint32_t max_window_loss = 0;
    uint32_t max_lost_after_lost = 0;
  } agg;
  // From the sender's network information.
  uint32_t net_rate = 0;
  uint32_t net_rtt = 0;
  uint8_t net_level = 255;
  uint8_t bw_level = 2;
  // Over the report's whole life.
  uint64_t life_expected = 0;
  uint64_t life_lost = 0;
  // Loss history: digits of loss / 100 of bad periods, and their weight.
  std::string history;
  uint32_t history_weight = 0;
  uint8_t status_block[60] = {};
};

class qos_receiver_it {
 public:
  virtual ~qos_receiver_it() = default;
  // 101: the report interval (the block's u32, native order); 211: loss confirmed. -1 for other
  // codes, an index above 6, no block, or a 101 block without 4 bytes of data.
  virtual int on_command(uint8_t media_index, qos_command_block_t* block) = 0;
  // Statistics of one packet: 1 for a burst packet with the padding bit, -1 for an invalid
  // header, else 0.
  virtual int account(uint32_t now, const qos_packet_header_t& h, uint32_t size) = 0;
  // Every media packet. The owner delivers the packet itself unless *drop is 255, then the
  // *count packets of *array in order; the array's references are valid until the next call
  // (an owner that keeps them duplicates them). -1 for an invalid header (nothing delivered).
  virtual int on_media_packet(uint32_t now, const qos_packet_header_t& h, msg_db_t* packet, uint8_t* drop,
                              uint32_t* count, msg_db_t*** array, uint32_t size) = 0;
  // Every QoS PDU of the sender: 0, -1 without data, or the PDU's read error. A padding PDU can
  // release buffered packets: *count and *array (when given) are then delivered by the owner in
  // order, as after on_media_packet; the padding itself is never delivered.
  virtual int on_sender_pdu(uint32_t now, msg_db_t* data, uint32_t* count = nullptr, msg_db_t*** array = nullptr) = 0;
  virtual void reset_stream(uint8_t media_index, bool desktop_loss_control, uint8_t history_off) = 0;
  virtual void clear_history(uint8_t media_index, int code) = 0;
};

class qos_receiver_t final : public qos_receiver_it, public loss_control_receiver_sink_it {
 public:
  static constexpr uint32_t kReportIntervalMs = 300;
  static constexpr uint32_t kEvaluationMs = 5000;
  static constexpr uint8_t kStreams = 7;

  explicit qos_receiver_t(qos_receiver_sink_it* sink);
  ~qos_receiver_t() override;

  int on_command(uint8_t media_index, qos_command_block_t* block) override;
  int account(uint32_t now, const qos_packet_header_t& h, uint32_t size) override;
  int on_media_packet(uint32_t now, const qos_packet_header_t& h, msg_db_t* packet, uint8_t* drop, uint32_t* count,
                      msg_db_t*** array, uint32_t size) override;
  int on_sender_pdu(uint32_t now, msg_db_t* data, uint32_t* count = nullptr, msg_db_t*** array = nullptr) override;
  void reset_stream(uint8_t media_index, bool desktop_loss_control, uint8_t history_off) override;
  void clear_history(uint8_t media_index, int code) override;

  void send_nack(nack_t* nack) override;
  int reserved() override { return 100; }

  // Reads the diagnostic override and asks the sender for a fixed rate when its value changed.
  void apply_remote_qos_override();

  // For tests and diagnostics.
  uint32_t report_interval() const { return report_interval_; }
  const receiver_report_t* media_report(uint8_t i) const { return i < kStreams ? media_[i].get() : nullptr; }
  const receiver_report_t* burst_report(uint8_t i) const { return i < kStreams ? burst_[i].get() : nullptr; }
  const loss_control_receiver_t* loss_control(uint8_t i) const { return i < kStreams ? loss_[i].get() : nullptr; }
  uint8_t max_nacks(uint8_t i) const { return max_nacks_[i]; }
  uint8_t nack_copies(uint8_t i) const { return nack_copies_[i]; }
  uint8_t minimum_level() const { return minimum_level_; }

 private:
  void send_pdu(int kind, uint8_t media_index, pdu_base_t& pdu);
  void restart_media(uint32_t now, bool restart_flag);
  void send_media_report();
  void evaluate(uint32_t now);
  loss_control_receiver_t* loss_control_for(uint8_t index);

  qos_receiver_sink_it* sink_;
  uint32_t report_interval_ = kReportIntervalMs;
  std::unique_ptr<receiver_report_t> burst_[kStreams];
  std::unique_ptr<receiver_report_t> media_[kStreams];
  std::unique_ptr<loss_control_receiver_t> loss_[kStreams];
  bool no_timer_[kStreams] = {};  // loss control could not get a timer: the index is unprotected
  uint8_t max_nacks_[kStreams] = {1, 0, 3, 2, 1, 1, 1};
  uint8_t nack_copies_[kStreams] = {255, 255, 255, 255, 255, 255, 255};
  bool capability_sent_[kStreams] = {};
  uint8_t history_off_[kStreams] = {255, 255, 255, 255, 255, 255, 255};
  bool desktop_loss_control_ = false;
  uint16_t audio_seq_[kStreams][256] = {};
  bool audio_seen_[256] = {};  // entries of audio_seq_[1] that hold a sequence
  uint32_t last_report_time_ = 0;
  uint32_t level_timer_ = 0;
  bool level_started_ = false;
  uint8_t minimum_level_ = 255;
};

// 0, with *out the new receiver; 2 without out.
int create_qos_receiver(qos_receiver_sink_it* sink, qos_receiver_it** out);
// 0; deletes the receiver.
int destroy_qos_receiver(qos_receiver_it* receiver);

// The diagnostic override file: <app data root>/orva/remote_qos.ini, line 1 a media index
// (1..6), line 2 a bandwidth in bit/s. Absent by default.
std::string remote_qos_override_path();
// Forgets the values last sent (the table is process-wide): for tests.
void reset_remote_qos_override_for_testing();

}  // namespace tqn
