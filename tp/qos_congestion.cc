#include "tp/qos_congestion.h"

#include <algorithm>

namespace tqn {
namespace {

// x * num / den in 64 bits, truncated and held to 32 bits.
uint32_t frac(uint64_t x, uint64_t num, uint64_t den) {
  const uint64_t v = den ? x * num / den : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
}

// Milliseconds from then to now on the 32-bit tick.
uint32_t ago(uint32_t now, uint32_t then) { return now - then; }

uint8_t rtt_class_of(uint32_t rtt) { return rtt < 4064 ? static_cast<uint8_t>((rtt + 31) / 32) : 127; }

template <size_t N>
uint32_t score(uint32_t input, const uint32_t (&bounds)[N], const uint32_t (&scores)[N]) {
  uint32_t s = scores[0];
  for (size_t i = 0; i < N; ++i)
    if (input >= bounds[i]) s = scores[i];
  return s;
}

}  // namespace

// ---- statistics record -----------------------------------------------------------------------

void cc_statistics_t::figure_t::add(uint32_t v) {
  sum += v;
  max = std::max(max, v);
  min = std::min(min, v);
}

void cc_statistics_t::add(uint32_t rtt_v, uint32_t q, uint32_t send, uint32_t jit, uint32_t recv, uint32_t l,
                          uint64_t exp, uint64_t lost_after_received, uint64_t lost_after_lost, bool is_bursty) {
  if (!open) {
    open = true;
    lists = 1;
    rtt.first(rtt_v);
    queue_delay.first(q);
    send_rate.first(send);
    jitter.first(jit);
    received_rate.first(recv);
    loss.first(l);
    expected = exp;
    c1 = lost_after_received;
    c3 = lost_after_lost;
    bursty = is_bursty ? 1 : 0;
    return;
  }
  ++lists;
  rtt.add(rtt_v);
  queue_delay.add(q);
  send_rate.add(send);
  jitter.add(jit);
  received_rate.add(recv);
  loss.add(l);
  expected += exp;
  c1 += lost_after_received;
  c3 += lost_after_lost;
  if (is_bursty) ++bursty;
}

uint32_t cc_statistics_t::bandwidth_score_of(uint32_t rate) {
  static const uint32_t b[] = {0, 96000, 160000, 192000, 256000, 384000, 512000, 768000, 1024000, 1536000, 2048000};
  static const uint32_t s[] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  return score(rate, b, s);
}

uint32_t cc_statistics_t::rtt_score_of(uint32_t rtt_v) {
  static const uint32_t b[] = {0, 10, 20, 50, 100, 200, 350, 600, 1000};
  static const uint32_t s[] = {100, 95, 90, 85, 80, 70, 60, 50, 40};
  return score(rtt_v, b, s);
}

uint32_t cc_statistics_t::loss_score_of(uint32_t l) {
  static const uint32_t b[] = {0, 10, 30, 70, 100, 150, 200, 300, 400};
  static const uint32_t s[] = {100, 90, 80, 70, 60, 50, 40, 30, 20};
  return score(l, b, s);
}

void cc_statistics_t::close(uint32_t now, uint32_t rate_v, uint8_t reason_v, uint8_t detail_v) {
  end = now;
  rate = rate_v;
  reason = reason_v;
  detail = detail_v;
  const uint32_t n = std::max<uint32_t>(lists, 1);
  for (figure_t* f : {&rtt, &queue_delay, &send_rate, &jitter, &received_rate, &loss})
    f->avg = static_cast<uint32_t>(f->sum / n);
  // A period without expected packets has no loss, one without a lost-after-received pair no
  // burst index.
  period_loss = expected ? frac(c1 + c3, 1000, expected) : 0;
  burst_index = c1 ? frac(c3, 10, c1) : 0;
  bandwidth_score = bandwidth_score_of(rate_v);
  rtt_score = rtt_score_of(rtt.avg);
  const uint32_t weighted = c1 ? frac(loss.max, c1 + 2 * c3, c1 + c3) : loss.max;
  loss_score = loss_score_of(weighted);
  quality = rtt_score * bandwidth_score * loss_score / 10000;
  open = false;
}

// ---- setters -----------------------------------------------------------------------------------

void congestion_control_t::on_send_rates(uint32_t total, uint32_t media) {
  if (!send_rates_seen_) {
    state_.send_rate_half = state_.send_rate_slow = total;
    send_rates_seen_ = true;
  } else {
    state_.send_rate_half = static_cast<uint32_t>((uint64_t{total} + state_.send_rate_half) / 2);
    state_.send_rate_slow =
        static_cast<uint32_t>((uint64_t{total} + 7 * uint64_t{state_.send_rate_slow}) / 8);
  }
  state_.total_send_rate = total;
  state_.media_rate = media;
}

void congestion_control_t::set_limits(uint32_t max, uint32_t high) {
  state_.max_rate = std::min(max, state_.rate_cap);
  state_.target_rate = std::min(state_.target_rate, state_.max_rate);
  state_.high_rate = std::min(high, state_.rate_cap);
}

void congestion_control_t::set_rate_cap(uint32_t v) {
  state_.rate_cap = v;
  state_.max_rate = std::min(state_.max_rate, v);
  state_.high_rate = std::min(state_.high_rate, v);
}

void congestion_control_t::set_scene(uint8_t s) {
  state_.scene = s;
  state_.limited_floor = s == 3 ? kLimitedFloorScene3 : kLimitedFloor;
}

// ---- helpers -----------------------------------------------------------------------------------

bool congestion_control_t::rate_use_limited(uint32_t now, uint32_t rate) const {
  if (rate >= state_.max_rate) return true;
  if (rate >= state_.high_rate && state_.media_rate < frac(rate, 7, 10)) return true;
  if (rate >= state_.high_rate / 2 && state_.media_rate < rate / 2) return true;
  if (limited_left_set_ && ago(now, state_.limited_left) < 60000 && rate > state_.limited_prev_rate &&
      rate > std::max<uint32_t>(state_.limited_prev_rate / 2, 262144))
    return true;
  if (strict_use_ && rate >= state_.high_rate && state_.media_rate < frac(rate, 3, 10)) return true;
  return false;
}

void congestion_control_t::update_rtt(uint32_t now, uint32_t rtt, uint32_t interval, bool capped) {
  state_.srtt = state_.srtt == 0 ? rtt : static_cast<uint32_t>((3 * uint64_t{state_.srtt} + rtt) / 4);
  state_.rtt_class = rtt_class_of(state_.srtt);
  if (state_.base_rtt_reset) {
    state_.base_rtt_reset = false;
    state_.window_min_rtt = rtt;
  } else {
    state_.window_min_rtt = std::min(state_.window_min_rtt, rtt);
  }
  if (rtt < state_.base_rtt || ago(now, state_.base_rtt_time) > 120000) {
    state_.base_rtt = std::min(state_.window_min_rtt, state_.srtt);
    state_.base_rtt_reset = true;
    state_.base_rtt_time = now;
  }
  uint32_t threshold = std::max(frac(state_.base_rtt, 12, 10) + 20, state_.base_rtt + 50);
  if (capped) threshold = std::min<uint32_t>(threshold, 400);
  if (std::max(rtt, state_.srtt) < threshold) {
    state_.rtt_ok_time += interval;
    state_.timing_byte = state_.rtt_class;
  } else {
    state_.rtt_ok_time = 0;
    state_.timing_byte = state_.rtt_class | 0x80;
  }
}

void congestion_control_t::cut(uint32_t now, cc_result_t& r) {
  r.decision = 4;
  log_.reason = 7;
  state_.delay_ref = 0;
  state_.delay_trend = 0;
  bursts_ = 0;
  state_.last_change = now;
}

void congestion_control_t::close_period(uint32_t now, uint32_t rate, uint8_t reason, uint8_t detail) {
  stats_.events[0] = event_count_;
  stats_.events[1] = heavy_event_count_;
  stats_.events[2] = delay_stat_count_;
  stats_.events[3] = burst_stat_count_;
  stats_.close(now, rate, reason, detail);
  period_end_ = now;
  event_count_ = heavy_event_count_ = delay_stat_count_ = burst_stat_count_ = 0;
}

void congestion_control_t::end_probe(uint32_t now) {
  state_.probe_state = 0;
  state_.in_initial_probe = false;
  state_.last_probe_end = now;
}

void congestion_control_t::stop_probe(uint32_t now) {
  if (state_.probe_state == 0) return;
  end_probe(now);
  state_.probe_stop = now;
}

void congestion_control_t::fail_probe(uint32_t now, uint8_t detail, cc_result_t& r) {
  end_probe(now);
  state_.probe_stop = now;
  log_.reason = 4;
  log_.detail = detail;
  r.rate_out = std::max(std::min(state_.recv_rate_avg, state_.probe_rate), state_.target_rate);
  state_.probe_cap_active = false;
  window_lo_ = frac(state_.target_rate, 9, 10);
  window_hi_ = frac(state_.target_rate, 13, 10);
  ++state_.probe_failures;
}

// ---- on_report ---------------------------------------------------------------------------------

cc_result_t congestion_control_t::on_report(uint32_t now, bool app_limited_input, const cc_report_list_t& list) {
  cc_result_t r;
  // 1. Rate use.
  state_.app_limited = app_limited_input || rate_use_limited(now, state_.target_rate);
  if (state_.after_limited && ago(now, state_.limited_left) > 60000) state_.after_limited = false;
  const uint32_t interval = std::min<uint32_t>(list.duration, 500);

  // 2. Sums and averages; a list without expected packets changes nothing.
  uint64_t lost = 0, expected = 0, received = 0, rtt_sum = 0, q_sum = 0, jitter_sum = 0;
  uint64_t pattern[4] = {0, 0, 0, 0};
  for (const auto& e : list.entries) {
    lost += e.lost;
    expected += e.expected;
    received += e.received_rate;
    rtt_sum += e.rtt;
    q_sum += e.queue_delay;
    jitter_sum += e.jitter;
    for (int i = 0; i < 4; ++i) pattern[i] += e.pattern[i];
  }
  if (list.entries.empty() || expected == 0) {
    r.rate_out = state_.target_rate;
    r.decision = prev_decision_;
    r.probe_flag = prev_probe_flag_;
    r.probe_rate = state_.probe_state ? state_.probe_rate : 0;
    return r;
  }
  const bool gap = state_.reports != 0 && ago(now, last_list_time_) > 1500;
  const bool stale = state_.reports != 0 && ago(now, last_list_time_) > 3000;
  ++state_.reports;
  const uint64_t n = list.entries.size();
  const uint32_t rtt = std::max<uint32_t>(static_cast<uint32_t>(rtt_sum / n), 1);
  const uint32_t q = std::max<uint32_t>(static_cast<uint32_t>(q_sum / n), 1);
  const uint32_t jitter = static_cast<uint32_t>(jitter_sum / n);
  const uint32_t received_sum = static_cast<uint32_t>(std::min<uint64_t>(received, 0xFFFFFFFFu));

  // 3. Received-rate average over six samples.
  if (stale) {
    recv_samples_.clear();
    recv_sum_ = 0;
  }
  const uint32_t k = std::clamp<uint32_t>(list.duration / 400, 1, 3);
  for (uint32_t i = 0; i < k; ++i) {
    if (recv_samples_.size() > 5) {
      recv_sum_ -= recv_samples_.front();
      recv_samples_.pop_front();
      recv_samples_.push_back(received_sum);
      recv_sum_ += received_sum;
      state_.recv_rate_avg = static_cast<uint32_t>(recv_sum_ / 6);
    } else if (!recv_samples_.empty()) {
      recv_samples_.push_back(received_sum);
      recv_sum_ += received_sum;
      state_.recv_rate_avg = static_cast<uint32_t>(recv_sum_ / recv_samples_.size());
    } else {
      state_.recv_rate_avg = received_sum;
      if (state_.reports != 1 && state_.srtt / 300 < state_.reports - 1) {
        recv_samples_.push_back(received_sum);
        recv_sum_ += received_sum;
      }
    }
  }
  last_list_time_ = now;

  // 4. Round-trip time.
  update_rtt(now, rtt, interval, true);
  const uint32_t B = state_.base_rtt;

  // 5. Queuing delay.
  state_.queue_delay = q;
  {
    const uint32_t small = std::max<uint32_t>(B / 8, 25);
    const uint32_t lo = state_.delay_ref < 40
                            ? frac(state_.delay_ref, 8, 10)
                            : std::min(state_.delay_ref - 40, frac(state_.delay_ref, 8, 10));
    const uint32_t hi = std::max(state_.delay_ref + 40, frac(state_.delay_ref, 12, 10));
    if (q < small) {
      state_.delay_trend = 0;
      state_.delay_ref = q;
      state_.delay_peak = q;
    } else if (q < state_.delay_peak / 4) {
      if (state_.delay_trend > 0) {
        state_.delay_ref = 0;
        state_.delay_trend = 0;
      }
      state_.delay_peak = q;
    } else if (q < lo && q < frac(state_.prev_queue_delay, 11, 10)) {
      if (state_.delay_trend == 0) {
        state_.delay_ref = q;
      } else {
        state_.delay_ref = lo;
        state_.delay_trend -= 1;
      }
      state_.delay_peak = q;
    } else if (q > hi && q > frac(state_.delay_peak, 9, 10)) {
      state_.delay_trend = state_.delay_trend < 0 ? 0 : std::min(state_.delay_trend + 1, 32);
      state_.delay_ref = hi;
      state_.delay_peak = std::max(state_.delay_peak, q);
    }
    state_.prev_queue_delay = q;
    state_.max_queue_delay = std::max(state_.max_queue_delay, q);
    if (q < std::max<uint32_t>(B / 4, 25))
      state_.calm_time += interval;
    else if (q > std::max<uint32_t>(B / 2, 100))
      state_.calm_time = 0;
  }

  // 6. Delay flags.
  bool delay_high_new = false;
  {
    if (q > std::max<uint32_t>(B / 4, 50)) {
      state_.delay_ok = false;
      delay_ok_time_ = now;
    } else if (ago(now, delay_ok_time_) > 2000) {
      state_.delay_ok = true;
    }
    const bool rtt_up_500 = rtt > std::max(2 * B, B + 500);
    if (q > std::max<uint32_t>(B, 350) && rtt_up_500)
      ++state_.delay_high_count;
    else
      state_.delay_high_count = 0;
    if (q > std::max<uint32_t>(B, 500) && rtt_up_500 && state_.delay_trend > 3) {
      delay_high_new = !state_.delay_high;
      state_.delay_high = true;
      delay_high_time_ = now;
    } else if (state_.delay_high && ago(now, delay_high_time_) > 2000) {
      state_.delay_high = false;
      delay_high_bursts_ = 0;
    }
    if (q > std::max<uint32_t>(B, 1500) && rtt > std::max(2 * B, B + 2000) && state_.delay_trend > 12) {
      state_.delay_very_high = true;
      delay_very_high_time_ = now;
    } else if (state_.delay_very_high && ago(now, delay_very_high_time_) > 800) {
      state_.delay_very_high = false;
    }
    if (q > std::max<uint32_t>(B, 100) && rtt > std::max(2 * B, B + 200)) ++delay_stat_count_;
  }

  // 7. Loss.
  state_.loss_window.add(static_cast<uint32_t>(std::min<uint64_t>(expected, 0xFFFFFFFFu)),
                         static_cast<uint32_t>(std::min<uint64_t>(lost, 0xFFFFFFFFu)));
  const uint32_t L = state_.loss_window.loss();
  state_.current_loss = L;
  state_.loss_half = state_.loss_half / 2 + L / 2;
  state_.loss_slow = (L + 31 * state_.loss_slow) / 32;
  if (state_.confirm_rounds != 0 && state_.loss_slow < 100) {
    state_.confirm_rounds = 0;
    state_.assume_confirmed = true;
  }
  if (state_.delay_ok && !state_.delay_high && L < 120 && state_.probe_state == 0 &&
      ago(now, state_.probe_stop) > 2000) {
    base_expected_ += expected;
    base_lost_ += lost;
    if (base_expected_ > 500 && (!base_loss_measured_ || ago(now, base_loss_time_) > 60000)) {
      state_.base_loss = std::min<uint32_t>(frac(base_lost_, 1000, base_expected_), 100);
      base_loss_measured_ = true;
      base_loss_time_ = now;
      base_expected_ = base_lost_ = 0;
    }
  }
  if (state_.loss_time == 0) event_expected_ = event_lost_ = event_send_ = event_received_ = 0;
  if (L <= state_.base_loss && state_.loss_half <= state_.base_loss + 20) {
    state_.loss_free_time += interval;
    state_.loss_time = state_.heavy_loss_time = 0;
  } else if (L <= std::max<uint32_t>(state_.base_loss, 20) || lost == 0) {
    state_.loss_time = state_.loss_time > 100 ? state_.loss_time - 100 : 0;
    state_.heavy_loss_time = state_.heavy_loss_time > 100 ? state_.heavy_loss_time - 100 : 0;
  } else if (L > std::max<uint32_t>(2 * state_.base_loss, 80)) {
    state_.loss_time += interval;
    if (state_.probe_state != 0) probe_loss_time_ += interval;
    event_expected_ += expected;
    event_lost_ += lost;
    event_send_ += state_.total_send_rate;
    event_received_ += received;
    ++event_count_;
    state_.loss_free_time = 0;
    if (L >= 300 && lost * 1000 / expected >= 300) {
      state_.heavy_loss_time += interval;
      ++heavy_event_count_;
    }
  }
  const bool bursty = L > 200 && pattern[3] > std::max<uint64_t>(5 * pattern[1], 8);
  if (bursts_ != 0 && ago(now, burst_time_) > 60000) bursts_ = 0;
  if (bursty) {
    if (state_.delay_high) ++delay_high_bursts_;
    if (state_.probe_state != 0) ++probe_bursts_;
    ++bursts_;
    burst_time_ = now;
    ++burst_stat_count_;
  }

  // 8. Statistics.
  if (!period_started_) {
    period_started_ = true;
    period_end_ = now;
  }
  stats_.add(rtt, q, state_.total_send_rate, jitter, received_sum, L, expected, pattern[1], pattern[3],
             bursty);
  bool period_closed = false;
  bool persistent = false;
  if (ago(now, period_end_) > 10000) {
    const uint32_t lists = stats_.lists, period_bursts = stats_.bursty;
    close_period(now, state_.target_rate, 0, 0);
    period_closed = true;
    r.period = true;
    if (lists > 25 && period_bursts > 4 &&
        stats_.period_loss > std::max<uint32_t>(2 * state_.base_loss, 80)) {
      state_.event_loss = stats_.period_loss;
      persistent = true;
    }
  }

  // 9. Congestion rules.
  r.decision = 1;
  r.probe_flag = 1;
  r.rate_out = state_.target_rate;
  log_.reason = 0;
  log_.detail = 0;
  bool loss_probe_pending = false;
  if ((state_.calm_time > 3000 || state_.rtt_ok_time > 3000) && state_.loss_free_time > 3000) {
    r.decision = 0;
  } else if (state_.delay_high && state_.delay_trend > 12 && state_.mode == 1 &&
             ago(now, state_.last_change) > 5000) {
    cut(now, r);  // a
  } else if (state_.delay_high_count > 15 && q > 700 && state_.srtt > 1200 &&
             ago(now, state_.last_change) > 5000 && state_.target_rate > 524288) {
    cut(now, r);  // b
    log_.detail = 7;
    state_.delay_high_count = 0;
  } else if (state_.delay_very_high && !state_.limited && pattern[3] > 40 &&
             (!very_high_checked_ || ago(now, very_high_check_) > 5000) && [&] {
               // c: cuts only when the previous check was recent and the last cut long ago.
               const bool cuts = very_high_checked_ && ago(now, very_high_check_) < 30000 &&
                                 (!very_high_cut_done_ || ago(now, very_high_cut_) > 60000);
               very_high_checked_ = true;
               very_high_check_ = now;
               return cuts;
             }()) {
    cut(now, r);
    log_.detail = 1;
    very_high_cut_done_ = true;
    very_high_cut_ = now;
  } else if (state_.scene == 3 || (!persistent && state_.loss_time <= 4000)) {
    if (delay_high_new) r.decision = 3;  // d
  } else {
    // e. Persistent loss.
    const bool rates_in_use =
        state_.send_rate_slow > frac(state_.target_rate, 1, 2) || state_.send_rate_half > 655360;
    if (ago(now, state_.confirm_sent) > 10000 &&
        (!state_.confirm_hold || state_.loss_slow > state_.loss_probe_loss + 60 ||
         ago(now, state_.last_loss_probe) > 60000) &&
        ago(now, state_.last_loss_probe) > std::min<uint32_t>((state_.confirm_rounds + 1) * 30000, 180000) &&
        ago(now, state_.last_change) > 5000 && rates_in_use && state_.probe_state != 3 && !state_.confirmed) {
      if (state_.assume_confirmed) {
        state_.confirmed = true;
      } else {
        r.confirm_request = true;
        state_.confirm_sent = now;
      }
    }
    if (state_.confirmed &&
        (state_.send_rate_slow > frac(state_.target_rate, 1, 2) || state_.send_rate_slow > 655360)) {
      cut(now, r);
      log_.detail = 2;
      loss_probe_pending = true;
      state_.probe_cap_active = false;
      stop_probe(now);
      if (state_.loss_time > 4000)
        state_.event_loss = event_expected_ ? frac(event_lost_, 1000, event_expected_) : 0;
      state_.loss_time = state_.heavy_loss_time = 0;
      state_.last_loss_probe = state_.confirm_sent = now;
      if ((state_.total_send_rate < 65536 && received < 65536 && state_.send_rate_half < 65536) ||
          (state_.target_rate == state_.settled_rate && state_.send_rate_half < state_.target_rate / 4 &&
           state_.total_send_rate < state_.target_rate / 4)) {
        r.decision = 1;  // withdrawn
        loss_probe_pending = false;
      }
    }
  }

  // 10. Probe evaluation.
  bool start_rate = false, start_loss = false;
  auto step = [&] {
    uint32_t cand = std::min({state_.probe_rate, state_.total_send_rate, state_.send_rate_half});
    if (state_.after_limited) cand = std::min(cand, state_.recv_rate_avg);
    if (state_.probe_rate < 131072 || state_.probe_rate == state_.max_rate)
      cand = std::max(cand, state_.probe_rate);
    if (cand < state_.target_rate) {
      r.rate_out = state_.target_rate;
      state_.probe_rate =
          std::max(state_.probe_rate + state_.probe_rate / 16, frac(state_.target_rate, 11, 10));
      state_.probe_start = now;
    } else {
      r.rate_out = cand;
      state_.probe_failures = 0;
      start_rate = true;
    }
  };
  if (state_.probe_state == 2 && state_.probe_cap_active) {
    // a. A rate probe capped after a loss probe.
    if (state_.srtt > std::min(B + 300, frac(B, 3, 2) + 200) || q > 300) {
      fail_probe(now, 1, r);
    } else if (state_.loss_half >
               std::min(state_.loss_probe_loss + 80, frac(state_.loss_probe_loss, 12, 10))) {
      fail_probe(now, 2, r);
    } else if (r.decision == 3 ||
               (state_.probe_failures > 1 && !state_.after_limited && state_.target_rate > 262144 &&
                state_.delay_trend > 2) ||
               gap) {
      fail_probe(now, 1, r);
    } else if (ago(now, state_.probe_start) > 4000) {
      step();
      if (r.rate_out >= state_.probe_cap) {
        r.rate_out = state_.probe_cap;
        state_.app_limited = true;
        state_.probe_cap_active = false;
      }
    }
  } else if (state_.probe_state == 2 && state_.in_initial_probe) {
    // b. The initial probe.
    if ((state_.calm_time > 800 && state_.rtt_ok_time > 800 && state_.loss_free_time > 800) ||
        (state_.slow_start && rtt < 150 && q < 100) || ago(now, state_.probe_start) > 5000) {
      r.rate_out = std::max(state_.probe_rate, state_.target_rate);
      if (r.rate_out < state_.probe_ceiling && r.rate_out < state_.max_rate)
        start_rate = true;
      else
        end_probe(now);
      state_.calm_time = state_.rtt_ok_time = state_.loss_free_time = 0;
      state_.probe_failures = 0;
      state_.slow_start = false;
    } else {
      int detail = -1;
      if ((state_.mode == 2 && rtt > B + 1000) || (state_.mode == 1 && state_.srtt > B + 1000))
        detail = 1;
      else if (state_.mode == 0 && state_.slow_start && state_.heavy_loss_time > 500 && state_.reports < 4)
        detail = 0;
      else if (state_.mode == 0 && probe_loss_time_ <= 1000 &&
               ((state_.delay_trend > 2 && rtt > B + 500) || q > 500 || gap))
        detail = 1;
      else if (state_.mode == 0 && probe_loss_time_ > 1000)
        detail = 2;
      if (detail >= 0) {
        const uint32_t c = frac(state_.recv_rate_avg, 95, 100);
        if (state_.slow_start) {
          r.rate_out = std::min(state_.target_rate, c);
          if (r.rate_out <= state_.min_rate) {
            r.rate_out = state_.min_rate;
            r.probe_flag = 0;
          }
          if (state_.mode == 0) r.rate_out = std::max(r.rate_out, state_.target_rate / 2);
          state_.peak_rate = r.rate_out;
        } else {
          r.rate_out = std::min(std::max(c, state_.target_rate), state_.probe_rate);
        }
        end_probe(now);
        state_.probe_stop = now;
        state_.probe_cap_active = false;
        log_.reason = 4;
        log_.detail = static_cast<uint8_t>(detail);
        state_.slow_start = false;
      }
    }
  } else if (state_.probe_state == 2) {
    // c. Other rate probes.
    int detail = -1;
    if (state_.mode == 0) {
      if (state_.target_rate <= 65535) {
        if (state_.srtt > B + 2000 && q > 1500)
          detail = 1;
        else if (state_.heavy_loss_time > 500)
          detail = 2;
      } else if (state_.target_rate > 2506752) {
        if (state_.srtt > std::min(B + 500, frac(B, 3, 2) + 300) || q > 300)
          detail = 1;
        else if (state_.loss_time > 500)
          detail = 2;
      } else if (r.decision == 3) {
        detail = 1;
      } else if (probe_bursts_ == 0 && probe_loss_time_ <= 1500 && state_.loss_time <= 1000) {
        if (state_.probe_failures < 2 || state_.after_limited || state_.target_rate <= 262144 ||
            (state_.loss_time <= 350 && state_.delay_trend < 3)) {
          if (gap) detail = 1;
        } else {
          detail = state_.delay_trend >= 3 ? 1 : 2;
        }
      } else {
        detail = 2;
      }
    } else if (state_.srtt > B + 1000) {
      detail = 1;
    }
    if (detail >= 0) {
      fail_probe(now, static_cast<uint8_t>(detail), r);
    } else if ((r.decision == 0 && state_.probe_rate < 524288 && ago(now, state_.probe_start) > 5000) ||
               ago(now, state_.probe_start) > 10000 ||
               (state_.after_limited && ago(now, state_.probe_start) > 3000)) {
      step();
      state_.app_limited = app_limited_input || rate_use_limited(now, r.rate_out);
    }
  } else if (state_.probe_state == 3) {
    // d. The loss probe.
    if (ago(now, state_.probe_start) > B + 2300) {
      lp_received_ += received;
      lp_expected_ += expected;
      lp_lost_ += lost;
    }
    if (ago(now, state_.probe_start) > B + 7000) {
      state_.probe_state = 0;
      state_.last_probe_end = now;
      state_.loss_time = state_.heavy_loss_time = 0;
      log_.reason = 6;
      const uint32_t P = lp_expected_ ? frac(lp_lost_, 1000, lp_expected_) : 0;
      log_.detail = r.decision == 3 ? 1 : (P >= 201 && P > frac(state_.event_loss, 3, 2)) ? 2 : 0;
      state_.last_change = state_.probe_stop = now;
      state_.loss_probe_loss = P;
      if (((2 * P < state_.event_loss || P + 100 < state_.event_loss) && state_.target_rate > 512000) ||
          (state_.target_rate <= 512000 && P < 50)) {
        // Congestion loss.
        const int64_t scaled =
            (int64_t{P} - int64_t{state_.event_loss} + 1000) * int64_t{state_.target_rate} / 1000;
        const uint32_t rr = std::max(
            {state_.recv_rate_avg, state_.probe_rate, static_cast<uint32_t>(std::max<int64_t>(scaled, 0))});
        const uint32_t c =
            state_.target_rate <= 524288 ? frac(state_.target_rate, 3, 4) : state_.target_rate / 2;
        const uint32_t floor512 = state_.target_rate > 512000 && P > 50 ? 512000 : 0;
        r.rate_out = std::min(std::max({c, rr, floor512}), state_.target_rate);
        state_.confirm_hold = false;
        if (r.rate_out <= state_.min_rate) {
          r.rate_out = state_.min_rate;
          r.probe_flag = 0;
        }
        state_.confirm_rounds = 0;
      } else {
        // Random loss.
        ++state_.confirm_rounds;
        auto cap_of = [P](uint32_t b1, uint32_t b2, uint32_t b3) -> uint32_t {
          return P < b1 ? 4194304 : P < b2 ? 2097152 : P < b3 ? 1048576 : 524288;
        };
        const uint32_t capA = cap_of(561, 641, 711), capB = cap_of(601, 681, 751);
        if (state_.target_rate > capB) {
          r.rate_out = std::max(state_.target_rate / 2, capB);
          state_.confirm_hold = frac(capB, 12, 10) > r.rate_out;
        } else if (frac(capA, 85, 100) > state_.target_rate && !state_.assume_confirmed &&
                   state_.calm_time > 3000 && state_.srtt < 300 && q < 100) {
          state_.probe_cap = capA;
          state_.probe_cap_active = true;
          start_rate = true;
        }
        state_.assume_confirmed = false;
      }
    }
  } else if (r.decision == 4) {
    // e. A decrease without a probe.
    ++decreases_;
    state_.probe_failures = 0;
    if (loss_probe_pending) {
      start_loss = true;
    } else if (log_.detail == 7) {
      r.rate_out =
          std::max<uint32_t>(static_cast<uint32_t>((uint64_t{state_.target_rate} + 524288) / 2), 524288);
      state_.confirm_hold = true;
    } else {
      const uint32_t c95 = frac(state_.recv_rate_avg, 95, 100);
      uint32_t rr;
      if (state_.scene == 3 || (decreases_ == 1 && state_.total_send_rate > frac(state_.target_rate, 7, 10)))
        rr = c95;
      else
        rr = std::max(c95,
                      state_.target_rate <= 524288 ? frac(state_.target_rate, 3, 4) : state_.target_rate / 2);
      r.rate_out = std::min(rr, state_.target_rate);
      state_.confirm_hold = r.rate_out < state_.recv_rate_avg;
      window_lo_ = frac(state_.target_rate, 8, 10);
      window_hi_ = frac(state_.target_rate, 12, 10);
      if (r.rate_out <= state_.min_rate) {
        r.rate_out = state_.min_rate;
        r.probe_flag = 0;
      }
    }
    state_.last_change = now;
  }

  // 11. Probe scheduling.
  if (state_.probe_state == 0 && !start_rate && !start_loss) {
    const uint32_t f = state_.probe_failures;
    uint32_t g;
    if (state_.target_rate > 2506752)
      g = f == 0 ? 60000 : f <= 2 ? f * 120000 : 600000;
    else if (state_.target_rate > 1253376)
      g = f <= 2 ? (f + 1) * 60000 : 240000;
    else if (state_.target_rate > 262144)
      g = f <= 2 ? (f + 1) * 30000 : 120000;
    else
      g = 30000;
    if (state_.settled_rate > 524288 && state_.target_rate > state_.settled_rate / 2)
      g = std::max<uint32_t>(g, 120000);
    if (state_.scene == 3) g = std::max<uint32_t>(g, 180000);
    if (state_.after_limited) g = 10000;
    if (!state_.initial_probe_done && state_.initial_probe_kind != 0) {
      state_.initial_probe_done = state_.in_initial_probe = state_.slow_start = true;
      if (state_.initial_probe_kind == 2) state_.loss_free_time = state_.calm_time = state_.rtt_ok_time = 0;
      start_rate = true;
    } else if (r.decision == 0 || (state_.mode == 0 && state_.target_rate < 65536 && state_.srtt < B + 500 &&
                                   q < 300 && state_.delay_trend < 2 && state_.loss_time == 0)) {
      bool used;
      if (strict_use_ || state_.after_limited)
        used = true;
      else if (state_.target_rate >= state_.high_rate || state_.mode == 2)
        used = state_.media_rate > frac(state_.target_rate, 7, 10);
      else
        used = state_.media_rate > state_.target_rate / 2 ||
               uint64_t{state_.target_rate} < uint64_t{state_.media_rate} + 32768 ||
               state_.target_rate < 131072;
      if (ago(now, state_.last_probe_end) > g && !state_.app_limited &&
          (state_.after_limited || now > 300000) && used)
        start_rate = true;
    }
  }

  // 12. Commit.
  state_.target_rate = r.rate_out;
  // 13. Probe start.
  if (start_rate || start_loss) {
    state_.probe_start = now;
    r.decision = 1;
    probe_loss_time_ = 0;
    probe_bursts_ = 0;
    if (start_rate) {
      if (!state_.in_initial_probe && state_.app_limited) {
        log_.reason = 4;
        log_.detail = 4;
        state_.probe_state = 0;
        state_.after_limited = false;
      } else {
        state_.probe_state = 2;
        log_.reason = 3;
        const bool in_window = state_.target_rate >= window_lo_ && state_.target_rate < window_hi_;
        if (state_.in_initial_probe && state_.target_rate < 512000)
          state_.probe_rate = std::max(state_.target_rate + 24576, 2 * state_.target_rate);
        else if (in_window && !state_.after_limited && !state_.probe_cap_active)
          state_.probe_rate = std::max(state_.target_rate + 16384, frac(state_.target_rate, 11, 10));
        else
          state_.probe_rate = std::max(state_.target_rate + 24576, frac(state_.target_rate, 12, 10));
        state_.probe_rate = std::min(state_.probe_rate, state_.max_rate);
      }
    } else {
      state_.probe_state = 3;
      log_.reason = 5;
      const uint32_t keep = std::max<uint32_t>(1000 - std::min<uint32_t>(state_.event_loss, 1000), 200);
      state_.probe_rate = std::max(
          std::min({frac(state_.target_rate, 4, 10), uint32_t{524288}, frac(state_.send_rate_slow, 8, 10)}),
          frac(state_.send_rate_slow, keep, 1000));
      lp_expected_ = lp_lost_ = lp_received_ = 0;
      state_.loss_free_time = state_.calm_time = state_.rtt_ok_time = state_.loss_time =
          state_.heavy_loss_time = 0;
      state_.delay_trend = 0;
    }
  }
  // 12 (continued). The applied rate keeps a margin above 163840.
  if (state_.target_rate > 163840) {
    const bool steep = state_.delay_high_count > 5 || state_.delay_trend > 5;
    r.rate_out = std::max(frac(state_.target_rate, steep ? 8 : 9, 10), uint32_t{163840});
  } else {
    r.rate_out = state_.target_rate;
  }
  if (state_.mode == 2 && backpressure_) {
    if (ago(now, backpressure_time_) > 2999)
      backpressure_ = false;
    else
      r.rate_out = frac(state_.target_rate, 45, 100);
  }

  // 14. Limited mode.
  if (state_.mode == 0) {
    if (state_.limited && (q < 300 || state_.srtt < 500) && !gap) {
      r.rate_out = std::max(std::min(std::max(frac(state_.recv_rate_avg, 9, 10), state_.limited_resume_rate),
                                     state_.limited_prev_rate),
                            state_.min_rate);
      state_.target_rate = r.rate_out;
      end_probe(now);
      r.probe_flag = 1;
      state_.limited_left = state_.last_change = now;
      limited_left_set_ = true;
      state_.probe_failures = 0;
      limited_total_ += ago(now, state_.limited_since);
      state_.limited = false;
      state_.after_limited = state_.scene != 3 && r.rate_out < 1048576;
      log_.reason = 7;
      log_.detail = 5;
    } else {
      if (!state_.limited && state_.delay_trend > 2 && rtt > B + 4000 && q > 2000) {
        state_.limited_prev_rate = state_.target_rate;
        state_.limited_resume_rate =
            std::max({std::min(frac(state_.recv_rate_avg, 9, 10), state_.target_rate), state_.min_rate,
                      state_.target_rate / 2});
        state_.limited_since = now;
        state_.initial_probe_done = true;
        state_.limited = true;
      }
      if (state_.limited) {
        r.rate_out = std::min(r.rate_out, state_.limited_floor);
        state_.target_rate = std::min(state_.target_rate, state_.limited_floor);
        end_probe(now);
        r.probe_flag = 1;
      } else if (state_.delay_trend > 2 && rtt > B + 2000 && q > 1500) {
        r.rate_out =
            std::min(r.rate_out, std::max({static_cast<uint32_t>(std::min<uint64_t>(
                                               2 * uint64_t{state_.recv_rate_avg}, 0xFFFFFFFFu)),
                                           state_.send_rate_half / 2, r.rate_out / 3, state_.min_rate}));
        end_probe(now);
        r.probe_flag = 1;
      }
    }
  }

  // 15. Limits.
  if (state_.probe_failures == 3) state_.settled_rate = std::max(state_.settled_rate, state_.target_rate);
  r.rate_out = std::min(r.rate_out, state_.max_rate);
  if (state_.remote_cap != 0) {
    r.rate_out = state_.target_rate = state_.remote_cap;
    end_probe(now);
  }
  if (r.rate_out < state_.min_rate && r.rate_out > state_.limited_floor)
    r.rate_out = state_.target_rate = state_.min_rate;
  if (r.decision == 4 && log_.detail != 2)
    state_.peak_rate = state_.target_rate;
  else
    state_.peak_rate = std::max(state_.peak_rate, state_.target_rate);
  if (state_.probe_state != 0) {
    r.probe_flag = 4;
    r.probe_rate = std::min(state_.probe_rate, state_.max_rate);
  } else {
    r.probe_rate = 0;
  }

  // 16. Bookkeeping.
  if (period_closed) {
    stats_.reason = log_.reason;
    stats_.detail = log_.detail;
  } else if (log_.reason != 0) {
    close_period(now, r.rate_out, log_.reason, log_.detail);
    if (log_.reason != 3) r.period = true;
  }
  state_.confirmed = false;
  log_.rate_out = r.rate_out;
  log_.probe_rate = r.probe_rate;
  log_.probe_state = state_.probe_state;
  log_.received_kbit = received_sum / 1024;
  log_.send_kbit = state_.total_send_rate / 1024;
  log_.rtt = rtt;
  log_.queue_delay = q;
  log_.delay_trend = state_.delay_trend;
  log_.loss_time = state_.loss_time;
  log_.loss = L;
  for (int i = 0; i < 4; ++i) log_.pattern[i] = static_cast<uint32_t>(std::min<uint64_t>(pattern[i], 0xFFFFFFFFu));
  log_.expected = expected;
  log_.duration = list.duration;
  prev_decision_ = r.decision;
  prev_probe_flag_ = r.probe_flag;
  return r;
}

// ---- other operations --------------------------------------------------------------------------

void congestion_control_t::enter_limited_mode(uint32_t now, uint32_t* rate) {
  if (state_.mode != 0 || state_.limited) return;
  state_.limited_resume_rate = std::max(state_.target_rate / 2, state_.min_rate);
  state_.limited_prev_rate = state_.target_rate;
  state_.limited = true;
  state_.target_rate = std::min(state_.target_rate, state_.limited_floor);
  if (rate) *rate = std::min(*rate, state_.limited_floor);
  state_.last_change = state_.limited_since = now;
  end_probe(now);
  state_.initial_probe_done = true;
  if (state_.remote_cap != 0) {
    state_.target_rate = state_.remote_cap;
    if (rate) *rate = state_.remote_cap;
  }
}

void congestion_control_t::on_backpressure(uint32_t now, uint32_t* out_rate) {
  if (ago(now, state_.last_change) <= 5000) return;
  const bool rate_probe = state_.probe_state == 2 && !state_.in_initial_probe;
  if (state_.mode != 2) {
    if (state_.recv_rate_avg == 0 || ago(now, last_list_time_) > 2000)
      state_.recv_rate_avg = state_.target_rate / 2;
    state_.target_rate = std::min(state_.target_rate, frac(state_.recv_rate_avg, 95, 100));
  } else if (!rate_probe) {
    const uint32_t old = state_.target_rate;
    state_.target_rate = frac(state_.target_rate, 2, 3);
    if (state_.in_initial_probe) {
      const uint32_t avg = state_.recv_rate_avg ? state_.recv_rate_avg : old / 3;
      state_.target_rate = std::min(state_.target_rate, frac(avg, 95, 100));
    }
  } else {
    state_.probe_failures += 3;
    backpressure_ = true;
    backpressure_time_ = now;
    state_.probe_stop = state_.last_probe_end = now;
  }
  state_.target_rate = std::max(state_.target_rate, state_.min_rate);
  uint32_t out =
      state_.mode == 2 && backpressure_ ? frac(state_.target_rate, 6, 10) : frac(state_.target_rate, 9, 10);
  if (state_.remote_cap != 0) out = state_.target_rate = state_.remote_cap;
  if (out_rate) *out_rate = out;
  state_.last_change = now;
  end_probe(now);
}

void congestion_control_t::on_rtt_only_report(uint32_t now, const cc_report_list_t& list) {
  if (list.entries.empty()) return;
  uint64_t sum = 0;
  for (const auto& e : list.entries) sum += e.rtt;
  const uint32_t rtt = std::max<uint32_t>(static_cast<uint32_t>(sum / list.entries.size()), 1);
  update_rtt(now, rtt, std::min<uint32_t>(list.duration, 500), false);
}

cc_probe_verdict_t congestion_control_t::evaluate_probe_report(uint32_t now, const cc_probe_report_t& p) {
  cc_probe_verdict_t v;
  if (p.expected < p.packets_sent / 2 || p.duration < p.planned_duration / 2) return v;
  v.evaluated = true;
  if (p.expected == 0 || p.lost >= p.expected) {
    v.verdict = 1;
    v.result = state_.target_rate;
    return v;
  }
  const int64_t raw = int64_t{now} - int64_t{p.last_send_time} - int64_t{p.idle};
  const uint32_t rtt = raw > 0 ? static_cast<uint32_t>(std::min<int64_t>(raw, 0xFFFFFFFF)) : 1;
  state_.rtt_class = rtt_class_of(rtt);
  state_.timing_byte = rtt >= std::max(frac(state_.base_rtt, 12, 10) + 20, state_.base_rtt + 50)
                           ? (state_.rtt_class | 0x80)
                           : state_.rtt_class;
  const uint32_t r = frac(p.lost, 1000, p.expected);
  const uint32_t o = std::min(r, state_.base_loss);
  const uint32_t t = frac(p.received_rate, 1000, 1000 - o);
  const uint32_t rate = p.burst_rate;
  const uint32_t q = p.queue_delay;
  if (t > frac(rate, 95, 100) && q < state_.base_rtt / 8 + 20) {
    if (r <= state_.base_loss) {
      v.verdict = 0;
      v.result = std::min(t, rate);
      const uint32_t previous = state_.target_rate;
      state_.target_rate = v.result;
      if (v.result > previous) {
        probe_history_.emplace_back(now, previous);
        if (probe_history_.size() > 10) probe_history_.pop_front();
      }
    } else {
      v.verdict = 2;
      v.result = frac(std::min(rate, t), 875, 1000);
    }
  } else if (r <= state_.base_loss && q < state_.base_rtt / 4 + 50) {
    v.verdict = 1;
    v.result = std::min(frac(t, 95, 100), rate);
  } else {
    v.verdict = 2;
    v.result = frac(std::min(rate, t), 875, 1000);
  }
  v.result = std::max(v.result, state_.min_rate);
  return v;
}

}  // namespace tqn
