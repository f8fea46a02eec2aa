// One congestion-controlled flow of the QoS sender. The shared entity (controller id 0) carries
// every media index configured for the shared controller; an own entity carries exactly one (its
// controller id). The entity stamps outgoing packets with the QoS packet header, paces queued
// media, keeps NACK-protected packets for repair, feeds receiver reports to its estimator, splits
// the target among its media and tells each owner its encoder rate and network state, sends
// probe padding and probe bursts, judges network levels every 5 s and writes the uplink log lines
// that travel to the receiver.
//
// Threads: everything runs on the sender's tqn thread (which needs timers); no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "tp/loss_control.h"
#include "tp/qos_command.h"
#include "tp/qos_congestion.h"
#include "tp/qos_loss_window.h"
#include "tp/qos_pdu.h"
#include "util/thread/msg.h"
#include "util/thread/timer.h"

namespace tqn {

class qos_sender_t;

// The tick the sender's own timers read: the tqn tick plus an offset that only tests set (a
// real-time test puts the sender's clock above 300000 ms, where probes may start, whatever the
// machine's uptime). The sender's owner passes the same tick as `now`.
uint32_t qos_sender_tick();
void set_qos_sender_tick_offset_for_testing(uint32_t ms);

// Implemented by a media owner: sends one media packet with its QoS header. 0 when sent; any
// other value means the transport refused it.
class qos_sender_transport {
 public:
  virtual int send(uint8_t media_index, const qos_packet_header_t& header, msg_db_t* packet, uint32_t size) = 0;

 protected:
  virtual ~qos_sender_transport() = default;
};

// The owner's sink for commands to its media owners.
class qos_command_sink_it {
 public:
  virtual int on_qos_command(uint8_t media_index, qos_command_block_t* block) = 0;

 protected:
  virtual ~qos_command_sink_it() = default;
};

// The 24-byte media description of the sender's add and update commands: word 0 kind (0 shared
// controller, 1 or 2 own controller), word 4 send mode (1 direct), word 8 queue limit (ms), word
// 12 clear limit of the video queue (ms), byte 20 maximum NACKs, bytes 21 and 22 the desktop
// high-quality and extra-high-quality flags. Words are in the caller's byte order.
struct qos_media_desc_t {
  static constexpr uint32_t kSize = 24;
  uint8_t bytes[kSize] = {};

  uint32_t word(uint32_t offset) const;
  void set_word(uint32_t offset, uint32_t v);
  uint32_t kind() const { return word(0); }
  uint32_t send_mode() const { return word(4); }
  uint32_t queue_limit() const { return word(8); }
  uint32_t clear_limit() const { return word(12); }
  uint8_t max_nacks() const { return bytes[20]; }
  bool high_quality() const { return bytes[21] != 0; }
  bool extra_high_quality() const { return bytes[22] != 0; }
};

// A queued packet. Copying takes another reference on the packet; destruction releases it.
struct st_qos_packet {
  uint8_t media_index = 0;
  uint8_t timing = 0;
  uint32_t enqueue_time = 0;
  uint32_t protect = 0;
  uint32_t size = 0;
  msg_db_t* packet = nullptr;
  uint16_t flags = 0;  // bit 0 retransmission, bit 1 as stored (its header's flags)
  uint16_t sequence = 0;

  st_qos_packet() = default;
  st_qos_packet(const st_qos_packet& o);
  st_qos_packet& operator=(const st_qos_packet& o);
  st_qos_packet(st_qos_packet&& o) noexcept;
  st_qos_packet& operator=(st_qos_packet&& o) noexcept;
  ~st_qos_packet();
};

// One media index of an entity.
struct qos_app_info_t {
  explicit qos_app_info_t(uint8_t index) : media_index(index) {}

  uint8_t media_index;
  qos_media_desc_t desc;
  qos_sender_transport* transport = nullptr;
  qos_command_sink_it* control = nullptr;
  bool active = true;
  bool pending_reset = true;
  uint32_t app_limited_value = 0;
  uint32_t minimum = 0, maximum = 0;
  uint32_t allotted = 0;
  uint8_t allot_state = 0;  // 0 free, 1 below its minimum, 2 at a bound
  uint16_t seq_unprotected = 0, seq_protected = 0;
  std::deque<st_qos_packet> queue;
  uint64_t queued_bytes = 0;
  uint32_t queue_delay = 0;
  bool queue_full = false;
  uint64_t carried = 0;  // the pacing remainder of its share
  std::unique_ptr<loss_control_sender_t> store;
  // Audio redundancy: the last 20 unprotected audio packets by sequence.
  struct redundancy_slot_t {
    st_qos_packet p;
    qos_packet_header_t header;
    bool used = false;
  };
  std::unique_ptr<redundancy_slot_t[]> redundancy;  // 20 slots
  uint8_t redundancy_level = 0;
  uint8_t max_nacks = 0;
  // The 1-s rate window.
  uint64_t window_bytes = 0, window_retrans_bytes = 0;
  uint32_t measured_rate = 0, retrans_rate = 0;
  // Report statistics.
  uint32_t last_expected = 0, last_effective_lost = 0;
  loss_window_t effective_window;  // over the effective lost counts
  loss_window_t raw_window;        // L2, over the raw lost counts
  bool stats_seen = false;
  uint32_t srtt16 = 0, loss16 = 0, loss4 = 0;
  struct period_t {
    uint32_t reports = 0;
    uint64_t expected = 0, lost = 0, jitter = 0, queue_delay = 0;
    uint32_t q_min = 0, q_max = 0;
    uint32_t base_rtt = 0, rtt_max = 0, l2_max = 0, c3_max = 0;
    uint64_t rtt_sum = 0, rate_sum = 0, measured_sum = 0;
    uint32_t bad_reports = 0;
    uint32_t rate_reports = 0;
  } period;
  // Network levels.
  uint8_t level = 255, bw_level = 255, min_level = 255;
  bool bw_held = false;
  std::string history;
  uint32_t history_weight = 0;
  bool bad_network_reported = false;
  uint32_t send_seconds = 0, last_send_second = 0xFFFFFFFF;
  uint8_t status_block[60] = {};
  uint8_t encoder_block[28] = {};

  bool direct() const { return desc.send_mode() == 1; }
};

// The period figures of one media record at a network tick.
struct qos_period_view_t {
  uint32_t rate = 0, jitter = 0, rtt = 0, queue_delay = 0, media_rate = 0, loss = 0;
};

class qos_entity_t final : public timer_sink_it, public loss_control_sender_sink_it {
 public:
  static constexpr uint32_t kStoreSlots = 512;
  static constexpr uint32_t kRedundancySlots = 20;
  static constexpr uint32_t kPaddingBlock = 1000;
  static constexpr uint8_t kTableOrder[7] = {1, 2, 3, 4, 5, 6, 0};

  qos_entity_t(qos_sender_t* sender, uint8_t controller_id, uint8_t kind);
  ~qos_entity_t() override;
  qos_entity_t(const qos_entity_t&) = delete;
  qos_entity_t& operator=(const qos_entity_t&) = delete;

  int add_media(uint8_t index, const qos_media_desc_t& desc, qos_command_sink_it* control);
  void remove_media(uint8_t index);
  void set_transport(uint8_t index, qos_sender_transport* transport, bool feedback);
  void set_rate_range(uint8_t index, uint32_t minimum, uint32_t maximum);
  void set_app_limited(uint8_t index, uint32_t value);
  void set_active(uint8_t index, bool active);
  void set_scene(uint8_t scene, uint8_t type);
  void reset(uint8_t index, bool rebuild);

  // -1 when the transport refused the packet (its sequence stepped back) or no record.
  int send_media(uint8_t index, uint8_t timing, uint32_t now, msg_db_t* packet, uint32_t size, bool protect);
  void on_report_list(uint32_t now, const cc_report_list_t& list, bool* confirm_request);
  void on_probe_report(uint32_t now, const qos_report_entry_t& entry);
  void on_nack(uint8_t index, const nack_t* nack, uint32_t now);
  void start_probe_burst(uint32_t rate, uint32_t value, uint32_t duration, bool check);
  // The 5-s judgement of one media record: its level (255 when not judged).
  uint8_t network_tick(uint8_t index, uint32_t now);
  void update_level_history(uint8_t index, uint8_t min_level);
  void restart_period(uint8_t index);

  void pace(uint32_t now);
  void allocate();
  void send_encoder_commands();
  void send_padding(uint32_t bytes, uint32_t now);

  // Log lines: written into 1024 bytes and sent in a monitor PDU. Each returns the text sent.
  std::string write_netcontrol_line();
  std::string write_qos_line();
  std::string write_uplink_line(uint8_t index, uint32_t now);
  // The ";"-group of one record for the 60-s line; false when it has no reports this period.
  bool write_center_group(uint8_t index, text_stream_t& s) const;

  void on_timer(timer_it* timer) override;
  void retransmit(uint8_t media_index, const qos_packet_header_t& header, msg_db_t* packet, uint32_t size,
                  uint8_t timing, uint32_t now) override;

  // Builds the header of the next packet of a record: the probe sequence during a burst, the
  // kept sequence of a retransmission, else the record's counter (advanced).
  qos_packet_header_t make_header(qos_app_info_t& rec, uint32_t now, bool protect, bool padding);
  void step_back(qos_app_info_t& rec, const qos_packet_header_t& h);

  uint8_t controller_id() const { return controller_id_; }
  uint8_t kind() const { return kind_; }
  congestion_control_t& estimator() { return *estimator_; }
  const congestion_control_t& estimator() const { return *estimator_; }
  qos_app_info_t* media(uint8_t i) const { return i < 7 ? media_[i].get() : nullptr; }
  uint32_t media_count() const;
  uint32_t target() const { return target_; }
  void set_target(uint32_t t) { target_ = t; }
  uint32_t probe_rate() const { return probe_rate_; }
  bool probing() const { return probing_; }
  bool burst_active() const { return burst_active_; }
  uint32_t burst_interval() const { return burst_interval_; }
  bool app_limited() const { return app_limited_; }
  bool long_rtt() const { return long_rtt_; }
  bool feedback() const { return feedback_; }
  bool waiting_for_feedback() const { return waiting_feedback_; }
  uint8_t scene() const { return scene_; }
  uint8_t asked_scene() const { return asked_scene_; }
  bool redundancy_enabled() const { return redundancy_enabled_; }
  void enable_redundancy(bool on) { redundancy_enabled_ = on; }
  bool desktop_high_quality() const { return desktop_hq_; }
  bool desktop_extra_high_quality() const { return desktop_xhq_; }
  void set_desktop_flags(bool hq, bool xhq) {
    desktop_hq_ = hq;
    desktop_xhq_ = xhq;
  }
  uint32_t total_rate() const { return total_rate_; }
  uint32_t media_rate() const { return media_rate_; }
  uint64_t debt() const { return debt_; }
  uint64_t carry() const { return carry_; }
  uint8_t timing_byte() const { return timing_byte_; }
  uint8_t audio_bw_level() const;
  // The estimator is rebuilt as at creation.
  void rebuild_estimator();
  // Keeps the entity alive for posted pacing messages: they find it gone once it is deleted.
  std::weak_ptr<qos_entity_t*> alive_token() const { return alive_; }

 private:
  int send_packet(qos_app_info_t& rec, st_qos_packet& p, uint32_t now);
  void on_refused(qos_app_info_t& rec, uint32_t now);
  void command(qos_app_info_t& rec, uint32_t code, uint32_t length, const void* data);
  void count_sent(qos_app_info_t& rec, uint32_t bytes, uint32_t now, bool retransmission);
  void trim_queue(qos_app_info_t& rec, uint32_t now);
  void update_queue_delay(qos_app_info_t& rec);
  void send_monitor(uint8_t items, const char* text);
  void send_retrans_redundancy(qos_app_info_t& rec, uint16_t seq, uint32_t now);
  uint32_t effective_lost(const qos_app_info_t& rec, uint32_t expected, uint32_t lost, uint32_t c1, uint32_t c3) const;
  void stop_probing() {
    probing_ = false;
    waiting_feedback_ = false;
  }

  qos_sender_t* sender_;
  uint8_t controller_id_;
  uint8_t kind_;
  std::unique_ptr<qos_app_info_t> media_[7];
  std::unique_ptr<congestion_control_t> estimator_;
  uint32_t target_ = 256000;
  uint32_t probe_rate_ = 0;
  bool probing_ = false;
  uint32_t probe_begin_ = 0;
  uint32_t probing_stamp_ = 0;
  uint8_t timing_byte_ = 0;
  bool app_limited_ = false;
  // Probe burst.
  bool burst_active_ = false;
  uint32_t burst_duration_ = 0;
  uint16_t burst_seq_ = 0;
  uint16_t burst_generation_ = 0;
  uint32_t burst_value_ = 0;
  uint32_t burst_stamp_ = 0;
  bool probe_report_received_ = false;
  uint32_t burst_interval_ = 5000;
  uint32_t burst_interval_stamp_ = 0;
  uint32_t burst_bytes_ = 0;
  // Pacing.
  bool pace_started_ = false;
  uint32_t last_tick_ = 0;
  uint64_t carry_ = 0, debt_ = 0, direct_ = 0;
  uint32_t window_start_ = 0;
  uint64_t window_total_ = 0;
  uint32_t total_rate_ = 0, media_rate_ = 0;
  uint32_t consecutive_failures_ = 0;
  uint64_t padding_carry_ = 0;
  uint32_t padding_number_ = 0;
  // Feedback.
  bool report_received_ = false;
  bool waiting_feedback_ = false;
  uint32_t wait_start_ = 0;
  bool wait_started_ = false;
  bool feedback_ = false;
  bool feedback_set_ = false;
  // Desktop.
  bool desktop_hq_ = false, desktop_xhq_ = false;
  bool desktop_signal_ = false;
  bool desktop_empty_sent_ = false;
  // Audio redundancy.
  bool redundancy_enabled_ = false;
  uint8_t votes_[6] = {};
  uint32_t vote_count_ = 0;
  uint8_t scene_ = 0, asked_scene_ = 0;
  bool long_rtt_ = false;
  timer_elem_t pacing_timer_;
  timer_elem_t burst_timer_;
  std::shared_ptr<qos_entity_t*> alive_;
};

// A thread message that runs an entity's pacing step on the thread it is posted to; it finds
// the entity gone when the entity was deleted before it ran.
class qos_msg_t final : public msg_it {
 public:
  static constexpr int32_t kType = 3002;
  explicit qos_msg_t(const qos_entity_t& entity) : msg_it(kType), entity_(entity.alive_token()) {}
  void execute() override;

 private:
  std::weak_ptr<qos_entity_t*> entity_;
};

// The media table: share of the spare rate (percent), minimum and maximum, by media index.
struct qos_media_range_t {
  uint32_t share, minimum, maximum;
};
qos_media_range_t qos_media_table(uint8_t index);

}  // namespace tqn
