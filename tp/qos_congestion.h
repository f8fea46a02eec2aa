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

  explicit congestion_control_t(uint8_t mode) { state_.mode = mode; }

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
    state_.initial_probe_kind = kind;
    state_.probe_ceiling = ceiling;
  }
  void set_strict_use(bool on) { strict_use_ = on; }

  void set_min_rate(uint32_t v) { state_.min_rate = v; }
  void set_rate_cap(uint32_t v);
  void set_remote_cap(uint32_t v) { state_.remote_cap = v; }
  void set_target_rate(uint32_t v) { state_.target_rate = v; }
  void set_confirmed(bool v) { state_.confirmed = v; }

  uint32_t target_rate() const { return state_.target_rate; }
  uint32_t peak_rate() const { return state_.peak_rate; }
  uint8_t scene() const { return state_.scene; }
  uint8_t mode() const { return state_.mode; }
  uint8_t timing_byte() const { return state_.timing_byte; }
  bool limited() const { return state_.limited; }
  uint32_t base_rtt() const { return state_.base_rtt; }
  uint32_t remote_cap() const { return state_.remote_cap; }

  // For tests and the log lines.
  uint32_t srtt() const { return state_.srtt; }
  uint32_t min_rate() const { return state_.min_rate; }
  uint32_t max_rate() const { return state_.max_rate; }
  uint32_t recv_rate_avg() const { return state_.recv_rate_avg; }
  uint8_t probe_state() const { return state_.probe_state; }
  uint32_t probe_rate() const { return state_.probe_rate; }
  uint32_t probe_failures() const { return state_.probe_failures; }
  bool in_initial_probe() const { return state_.in_initial_probe; }
  bool after_limited() const { return state_.after_limited; }
  bool app_limited() const { return state_.app_limited; }
  bool confirmed() const { return state_.confirmed; }
  bool assume_confirmed() const { return state_.assume_confirmed; }
  uint32_t confirm_rounds() const { return state_.confirm_rounds; }
  uint32_t event_loss() const { return state_.event_loss; }
  uint32_t base_loss() const { return state_.base_loss; }
  uint32_t loss_probe_loss() const { return state_.loss_probe_loss; }
  uint32_t current_loss() const { return state_.current_loss; }
  uint32_t loss_time() const { return state_.loss_time; }
  int32_t delay_trend() const { return state_.delay_trend; }
  uint32_t delay_ref() const { return state_.delay_ref; }
  bool delay_high() const { return state_.delay_high; }
  uint32_t probe_cap() const { return state_.probe_cap; }
  bool probe_cap_active() const { return state_.probe_cap_active; }
  uint32_t settled_rate() const { return state_.settled_rate; }
  uint32_t limited_resume_rate() const { return state_.limited_resume_rate; }
  uint32_t limited_prev_rate() const { return state_.limited_prev_rate; }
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

  // The estimator's state, by the names of its rules; initial values as the estimator starts.
  struct state_t {
    uint8_t mode = 0;
    uint8_t scene = 0;
    uint32_t target_rate = kInitialRate;
    uint32_t min_rate = kInitialRate;
    uint32_t max_rate = kMaxRate;
    uint32_t high_rate = kHighRate;
    uint32_t rate_cap = kUnlimited;
    uint32_t remote_cap = 0;
    uint32_t limited_floor = kLimitedFloor;
    uint32_t total_send_rate = 0, send_rate_half = 0, send_rate_slow = 0, media_rate = 0;
    uint32_t srtt = 0, base_rtt = 65535, window_min_rtt = 65535, base_rtt_time = 0;
    bool base_rtt_reset = false;
    uint8_t rtt_class = 0, timing_byte = 0;
    uint32_t queue_delay = 0, prev_queue_delay = 0, delay_ref = 0, delay_peak = 0, max_queue_delay = 0;
    int32_t delay_trend = 0;
    uint32_t calm_time = 0, rtt_ok_time = 0, loss_free_time = 0, loss_time = 0, heavy_loss_time = 0;
    bool delay_ok = false, delay_high = false, delay_very_high = false;
    uint32_t delay_high_count = 0;
    uint32_t recv_rate_avg = 0;
    loss_window_t loss_window;
    uint32_t base_loss = 0, loss_half = 0, loss_slow = 0, current_loss = 0, event_loss = 0;
    uint8_t probe_state = 0;
    uint32_t probe_rate = 0, probe_start = 0, probe_failures = 0;
    uint8_t initial_probe_kind = 0;
    bool initial_probe_done = false, in_initial_probe = false, slow_start = false;
    uint32_t probe_ceiling = 0;
    uint32_t probe_cap = 0;
    bool probe_cap_active = false;
    uint32_t last_change = 0, last_probe_end = 0, probe_stop = 0, last_loss_probe = 0;
    uint32_t confirm_sent = 0;
    bool confirmed = false, assume_confirmed = true;
    uint32_t confirm_rounds = 0, loss_probe_loss = 0;
    bool confirm_hold = true;
    bool limited = false;
    uint32_t limited_resume_rate = 0, limited_prev_rate = 0, limited_since = 0, limited_left = 0;
    bool after_limited = false;
    bool app_limited = false;
    uint32_t peak_rate = 0, settled_rate = 0;
    uint32_t reports = 0;
  };
  state_t state_;
  bool strict_use_ = false;
  bool send_rates_seen_ = false;
  uint32_t delay_ok_time_ = 0, delay_high_time_ = 0, delay_very_high_time_ = 0;
  uint32_t delay_high_bursts_ = 0;
  // Received-rate history of six samples.
  std::deque<uint32_t> recv_samples_;
  uint64_t recv_sum_ = 0;
  uint64_t base_expected_ = 0, base_lost_ = 0;
  uint32_t base_loss_time_ = 0;
  bool base_loss_measured_ = false;
  uint64_t event_expected_ = 0, event_lost_ = 0, event_send_ = 0, event_received_ = 0;
  uint32_t event_count_ = 0, heavy_event_count_ = 0, delay_stat_count_ = 0, burst_stat_count_ = 0;
  uint32_t bursts_ = 0, burst_time_ = 0;
  uint32_t probe_loss_time_ = 0, probe_bursts_ = 0;
  uint64_t lp_expected_ = 0, lp_lost_ = 0, lp_received_ = 0;
  uint32_t window_lo_ = 0, window_hi_ = 0;
  bool limited_left_set_ = false;
  uint64_t limited_total_ = 0;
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
