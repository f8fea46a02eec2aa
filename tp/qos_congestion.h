// The rate estimator of one QoS controller at the sender. Each receiver report list yields a new
// target sending rate: the estimator follows round-trip time, queuing delay and loss, lowers the
// rate on congestion, probes upwards for more, tells congestion loss from random loss through a
// confirmation handshake and a loss probe, and falls to a limited mode when delay explodes or
// feedback stops. It also gives the timing byte of every QoS packet header and a statistics
// record with quality scores every 10 s.
//
// Units: rates in bit/s, times in ms of the tqn tick, loss in per mille. Every product is taken
// in 64 bits; a fractional factor is an exact ratio and its product is truncated.
//
// Threads: none of its own and no locks; its entity calls it on the sender's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "tp/qos_loss_window.h"

namespace tqn {

// The sender's view of one receiver report entry.
struct cc_report_entry_t {
  uint8_t media_index = 0;
  uint32_t received_rate = 0;
  uint32_t expected = 0;
  uint32_t lost = 0;
  uint32_t queue_delay = 0;
  uint32_t jitter = 0;
  uint32_t rtt = 1;  // now - echoed send time - idle, 1 when that is not positive
  // received after received, lost after received, received after lost, lost after lost
  uint32_t pattern[4] = {0, 0, 0, 0};
  uint16_t bitmap_length = 0;
  uint16_t span = 0;
};

struct cc_report_list_t {
  uint32_t duration = 0;
  std::vector<cc_report_entry_t> entries;
};

struct cc_result_t {
  uint32_t rate_out = 0;
  uint8_t decision = 0;    // 0 none, 1 keep, 3 hold, 4 decrease
  uint8_t probe_flag = 1;  // 4 probing, 1 otherwise, 0 at the minimum rate
  uint32_t probe_rate = 0;
  bool period = false;          // a statistics period closed
  bool confirm_request = false; // the entity sends a loss-confirmation request
};

// One probe burst and the receiver's single report on it.
struct cc_probe_report_t {
  uint32_t burst_rate = 0;
  uint32_t burst_bytes = 0;
  uint32_t packets_sent = 0;
  uint32_t planned_duration = 0;
  uint32_t duration = 0;
  uint32_t received_rate = 0;
  uint32_t expected = 0;
  uint32_t lost = 0;
  uint32_t queue_delay = 0;
  uint32_t last_send_time = 0;
  uint32_t idle = 0;
};

struct cc_probe_verdict_t {
  bool evaluated = false;  // false: too little came back, the entity keeps its target
  uint8_t verdict = 1;     // 0 passed, 1 inconclusive, 2 failed
  uint32_t result = 0;
};

// Averages, extremes and scores of one 10-s period.
struct cc_statistics_t {
  struct figure_t {
    uint64_t sum = 0;
    uint32_t max = 0;
    uint32_t min = 0;
    uint32_t avg = 0;
    void first(uint32_t v) { sum = max = min = v; }
    void add(uint32_t v);
  };
  bool open = false;
  uint32_t lists = 0;
  figure_t rtt, queue_delay, send_rate, jitter, received_rate, loss;
  uint64_t expected = 0;
  uint64_t c1 = 0;  // lost after received
  uint64_t c3 = 0;  // lost after lost
  uint32_t bursty = 0;
  // Results of the last close; events: loss events, heavy-loss events, high-delay reports and
  // bursty lists of the period.
  uint32_t events[4] = {0, 0, 0, 0};
  uint32_t end = 0;
  uint32_t rate = 0;
  uint8_t reason = 0;
  uint8_t detail = 0;
  uint32_t period_loss = 0;
  uint32_t burst_index = 0;
  uint32_t bandwidth_score = 0;
  uint32_t rtt_score = 0;
  uint32_t loss_score = 0;
  uint32_t quality = 0;

  void add(uint32_t rtt_v, uint32_t q, uint32_t send, uint32_t jit, uint32_t recv, uint32_t l, uint64_t exp,
           uint64_t lost_after_received, uint64_t lost_after_lost, bool is_bursty);
  void close(uint32_t now, uint32_t rate_v, uint8_t reason_v, uint8_t detail_v);

  static uint32_t bandwidth_score_of(uint32_t rate);
  static uint32_t rtt_score_of(uint32_t rtt);
  static uint32_t loss_score_of(uint32_t loss);
};

// The values of the last decision, for the NETCONTROL log line.
struct cc_log_copy_t {
  uint32_t rate_out = 0, probe_rate = 0;
  uint8_t probe_state = 0, reason = 0, detail = 0;
  uint32_t received_kbit = 0, send_kbit = 0, rtt = 0, queue_delay = 0;
  int32_t delay_trend = 0;
  uint32_t loss_time = 0, loss = 0;
  uint32_t pattern[4] = {0, 0, 0, 0};
  uint64_t expected = 0;
  uint32_t duration = 0;
};

class congestion_control_t {
 public:
  static constexpr uint32_t kInitialRate = 133120;
  static constexpr uint32_t kMaxRate = 10485760;
  static constexpr uint32_t kHighRate = 3145728;
  static constexpr uint32_t kLimitedFloor = 40960;
  static constexpr uint32_t kLimitedFloorScene3 = 20480;
  static constexpr uint32_t kUnlimited = 0xFFFFFFFF;

  explicit congestion_control_t(uint8_t mode) : mode_(mode) {}

  cc_result_t on_report(uint32_t now, bool app_limited_input, const cc_report_list_t& list);
  void on_send_rates(uint32_t total, uint32_t media);
  void set_limits(uint32_t max, uint32_t high);
  void set_scene(uint8_t s);
  // Feedback is missing: the entity's *rate is lowered with the target.
  void enter_limited_mode(uint32_t now, uint32_t* rate);
  // The transport refused a packet: *out_rate takes the new output rate.
  void on_backpressure(uint32_t now, uint32_t* out_rate);
  void stop_probe(uint32_t now);
  void on_rtt_only_report(uint32_t now, const cc_report_list_t& list);
  cc_probe_verdict_t evaluate_probe_report(uint32_t now, const cc_probe_report_t& probe);

  // The start-up probe: kind 0 none, 1 probe, 2 probe and restart the calm timers.
  void set_initial_probe(uint8_t kind, uint32_t ceiling) {
    initial_probe_kind_ = kind;
    probe_ceiling_ = ceiling;
  }
  void set_strict_use(bool on) { strict_use_ = on; }

  void set_min_rate(uint32_t v) { min_rate_ = v; }
  void set_rate_cap(uint32_t v);
  void set_remote_cap(uint32_t v) { remote_cap_ = v; }
  void set_target_rate(uint32_t v) { target_rate_ = v; }
  void set_confirmed(bool v) { confirmed_ = v; }

  uint32_t target_rate() const { return target_rate_; }
  uint32_t peak_rate() const { return peak_rate_; }
  uint8_t scene() const { return scene_; }
  uint8_t mode() const { return mode_; }
  uint8_t timing_byte() const { return timing_byte_; }
  bool limited() const { return limited_; }
  uint32_t base_rtt() const { return base_rtt_; }
  uint32_t remote_cap() const { return remote_cap_; }

  // For tests and the log lines.
  uint32_t srtt() const { return srtt_; }
  uint32_t min_rate() const { return min_rate_; }
  uint32_t max_rate() const { return max_rate_; }
  uint32_t recv_rate_avg() const { return recv_rate_avg_; }
  uint8_t probe_state() const { return probe_state_; }
  uint32_t probe_rate() const { return probe_rate_; }
  uint32_t probe_failures() const { return probe_failures_; }
  bool in_initial_probe() const { return in_initial_probe_; }
  bool after_limited() const { return after_limited_; }
  bool app_limited() const { return app_limited_; }
  bool confirmed() const { return confirmed_; }
  bool assume_confirmed() const { return assume_confirmed_; }
  uint32_t confirm_rounds() const { return confirm_rounds_; }
  uint32_t event_loss() const { return event_loss_; }
  uint32_t base_loss() const { return base_loss_; }
  uint32_t loss_probe_loss() const { return loss_probe_loss_; }
  uint32_t current_loss() const { return current_loss_; }
  uint32_t loss_time() const { return loss_time_; }
  int32_t delay_trend() const { return delay_trend_; }
  uint32_t delay_ref() const { return delay_ref_; }
  bool delay_high() const { return delay_high_; }
  uint32_t probe_cap() const { return probe_cap_; }
  bool probe_cap_active() const { return probe_cap_active_; }
  uint32_t settled_rate() const { return settled_rate_; }
  uint32_t limited_resume_rate() const { return limited_resume_rate_; }
  uint32_t limited_prev_rate() const { return limited_prev_rate_; }
  uint8_t reason() const { return log_.reason; }
  uint8_t detail() const { return log_.detail; }
  const cc_log_copy_t& log_copy() const { return log_; }
  const cc_statistics_t& statistics() const { return stats_; }
  // Passed probe bursts that raised the target: (time, previous target), oldest first.
  const std::deque<std::pair<uint32_t, uint32_t>>& probe_history() const { return probe_history_; }

 private:
  struct sums_t;
  bool rate_use_limited(uint32_t now, uint32_t rate) const;
  void update_rtt(uint32_t now, uint32_t rtt, uint32_t interval, bool capped);
  void cut(uint32_t now, cc_result_t& r);
  void close_period(uint32_t now, uint32_t rate, uint8_t reason, uint8_t detail);
  void fail_probe(uint32_t now, uint8_t detail, cc_result_t& r);
  void probe_step(uint32_t now, cc_result_t& r);
  void end_probe(uint32_t now);
  void start_probe(uint32_t now, bool loss_probe, cc_result_t& r);

  uint8_t mode_;
  uint8_t scene_ = 0;
  bool strict_use_ = false;
  uint32_t target_rate_ = kInitialRate;
  uint32_t min_rate_ = kInitialRate;
  uint32_t max_rate_ = kMaxRate;
  uint32_t high_rate_ = kHighRate;
  uint32_t rate_cap_ = kUnlimited;
  uint32_t remote_cap_ = 0;
  uint32_t limited_floor_ = kLimitedFloor;
  uint32_t total_send_rate_ = 0, send_rate_half_ = 0, send_rate_slow_ = 0, media_rate_ = 0;
  bool send_rates_seen_ = false;
  uint32_t srtt_ = 0, base_rtt_ = 65535, window_min_rtt_ = 65535, base_rtt_time_ = 0;
  bool base_rtt_reset_ = false;
  uint8_t rtt_class_ = 0, timing_byte_ = 0;
  uint32_t queue_delay_ = 0, prev_queue_delay_ = 0, delay_ref_ = 0, delay_peak_ = 0, max_queue_delay_ = 0;
  int32_t delay_trend_ = 0;
  uint32_t calm_time_ = 0, rtt_ok_time_ = 0, loss_free_time_ = 0, loss_time_ = 0, heavy_loss_time_ = 0;
  bool delay_ok_ = false, delay_high_ = false, delay_very_high_ = false;
  uint32_t delay_ok_time_ = 0, delay_high_time_ = 0, delay_very_high_time_ = 0, delay_high_count_ = 0;
  uint32_t delay_high_bursts_ = 0;
  // Received-rate history of six samples.
  std::deque<uint32_t> recv_samples_;
  uint64_t recv_sum_ = 0;
  uint32_t recv_rate_avg_ = 0;
  loss_window_t loss_window_;
  uint32_t base_loss_ = 0, loss_half_ = 0, loss_slow_ = 0, current_loss_ = 0, event_loss_ = 0;
  uint64_t base_expected_ = 0, base_lost_ = 0;
  uint32_t base_loss_time_ = 0;
  bool base_loss_measured_ = false;
  uint64_t event_expected_ = 0, event_lost_ = 0, event_send_ = 0, event_received_ = 0;
  uint32_t event_count_ = 0, heavy_event_count_ = 0, delay_stat_count_ = 0, burst_stat_count_ = 0;
  uint32_t bursts_ = 0, burst_time_ = 0;
  uint8_t probe_state_ = 0;
  uint32_t probe_rate_ = 0, probe_start_ = 0, probe_failures_ = 0;
  uint32_t probe_loss_time_ = 0, probe_bursts_ = 0;
  uint64_t lp_expected_ = 0, lp_lost_ = 0, lp_received_ = 0;
  uint8_t initial_probe_kind_ = 0;
  bool initial_probe_done_ = false, in_initial_probe_ = false, slow_start_ = false;
  uint32_t probe_ceiling_ = 0;
  uint32_t probe_cap_ = 0;
  bool probe_cap_active_ = false;
  uint32_t window_lo_ = 0, window_hi_ = 0;
  uint32_t last_change_ = 0, last_probe_end_ = 0, probe_stop_ = 0, last_loss_probe_ = 0;
  uint32_t confirm_sent_ = 0;
  bool confirmed_ = false, assume_confirmed_ = true;
  uint32_t confirm_rounds_ = 0, loss_probe_loss_ = 0;
  bool confirm_hold_ = true;
  bool limited_ = false;
  uint32_t limited_resume_rate_ = 0, limited_prev_rate_ = 0, limited_since_ = 0, limited_left_ = 0;
  bool limited_left_set_ = false;
  uint64_t limited_total_ = 0;
  bool after_limited_ = false;
  bool app_limited_ = false;
  uint32_t peak_rate_ = 0, settled_rate_ = 0;
  uint32_t reports_ = 0;
  uint32_t last_list_time_ = 0;
  uint32_t decreases_ = 0;
  uint32_t very_high_check_ = 0, very_high_cut_ = 0;
  bool very_high_checked_ = false, very_high_cut_done_ = false;
  bool backpressure_ = false;
  uint32_t backpressure_time_ = 0;
  uint8_t prev_decision_ = 0, prev_probe_flag_ = 1;
  uint32_t period_end_ = 0;
  bool period_started_ = false;
  cc_statistics_t stats_;
  cc_log_copy_t log_;
  std::deque<std::pair<uint32_t, uint32_t>> probe_history_;
};

}  // namespace tqn
