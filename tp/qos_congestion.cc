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
    send_rate_half_ = send_rate_slow_ = total;
    send_rates_seen_ = true;
  } else {
    send_rate_half_ = static_cast<uint32_t>((uint64_t{total} + send_rate_half_) / 2);
    send_rate_slow_ = static_cast<uint32_t>((uint64_t{total} + 7 * uint64_t{send_rate_slow_}) / 8);
  }
  total_send_rate_ = total;
  media_rate_ = media;
}

void congestion_control_t::set_limits(uint32_t max, uint32_t high) {
  max_rate_ = std::min(max, rate_cap_);
  target_rate_ = std::min(target_rate_, max_rate_);
  high_rate_ = std::min(high, rate_cap_);
}

void congestion_control_t::set_rate_cap(uint32_t v) {
  rate_cap_ = v;
  max_rate_ = std::min(max_rate_, v);
  high_rate_ = std::min(high_rate_, v);
}

void congestion_control_t::set_scene(uint8_t s) {
  scene_ = s;
  limited_floor_ = s == 3 ? kLimitedFloorScene3 : kLimitedFloor;
}

// ---- helpers -----------------------------------------------------------------------------------

bool congestion_control_t::rate_use_limited(uint32_t now, uint32_t rate) const {
  if (rate >= max_rate_) return true;
  if (rate >= high_rate_ && media_rate_ < frac(rate, 7, 10)) return true;
  if (rate >= high_rate_ / 2 && media_rate_ < rate / 2) return true;
  if (limited_left_set_ && ago(now, limited_left_) < 60000 && rate > limited_prev_rate_ &&
      rate > std::max<uint32_t>(limited_prev_rate_ / 2, 262144))
    return true;
  if (strict_use_ && rate >= high_rate_ && media_rate_ < frac(rate, 3, 10)) return true;
  return false;
}

void congestion_control_t::update_rtt(uint32_t now, uint32_t rtt, uint32_t interval, bool capped) {
  srtt_ = srtt_ == 0 ? rtt : static_cast<uint32_t>((3 * uint64_t{srtt_} + rtt) / 4);
  rtt_class_ = rtt_class_of(srtt_);
  if (base_rtt_reset_) {
    base_rtt_reset_ = false;
    window_min_rtt_ = rtt;
  } else {
    window_min_rtt_ = std::min(window_min_rtt_, rtt);
  }
  if (rtt < base_rtt_ || ago(now, base_rtt_time_) > 120000) {
    base_rtt_ = std::min(window_min_rtt_, srtt_);
    base_rtt_reset_ = true;
    base_rtt_time_ = now;
  }
  uint32_t threshold = std::max(frac(base_rtt_, 12, 10) + 20, base_rtt_ + 50);
  if (capped) threshold = std::min<uint32_t>(threshold, 400);
  if (std::max(rtt, srtt_) < threshold) {
    rtt_ok_time_ += interval;
    timing_byte_ = rtt_class_;
  } else {
    rtt_ok_time_ = 0;
    timing_byte_ = rtt_class_ | 0x80;
  }
}

void congestion_control_t::cut(uint32_t now, cc_result_t& r) {
  r.decision = 4;
  log_.reason = 7;
  delay_ref_ = 0;
  delay_trend_ = 0;
  bursts_ = 0;
  last_change_ = now;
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
  probe_state_ = 0;
  in_initial_probe_ = false;
  last_probe_end_ = now;
}

void congestion_control_t::stop_probe(uint32_t now) {
  if (probe_state_ == 0) return;
  end_probe(now);
  probe_stop_ = now;
}

void congestion_control_t::fail_probe(uint32_t now, uint8_t detail, cc_result_t& r) {
  end_probe(now);
  probe_stop_ = now;
  log_.reason = 4;
  log_.detail = detail;
  r.rate_out = std::max(std::min(recv_rate_avg_, probe_rate_), target_rate_);
  probe_cap_active_ = false;
  window_lo_ = frac(target_rate_, 9, 10);
  window_hi_ = frac(target_rate_, 13, 10);
  ++probe_failures_;
}

// ---- on_report ---------------------------------------------------------------------------------

cc_result_t congestion_control_t::on_report(uint32_t now, bool app_limited_input, const cc_report_list_t& list) {
  cc_result_t r;
  // 1. Rate use.
  app_limited_ = app_limited_input || rate_use_limited(now, target_rate_);
  if (after_limited_ && ago(now, limited_left_) > 60000) after_limited_ = false;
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
    r.rate_out = target_rate_;
    r.decision = prev_decision_;
    r.probe_flag = prev_probe_flag_;
    r.probe_rate = probe_state_ ? probe_rate_ : 0;
    return r;
  }
  const bool gap = reports_ != 0 && ago(now, last_list_time_) > 1500;
  const bool stale = reports_ != 0 && ago(now, last_list_time_) > 3000;
  ++reports_;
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
      recv_rate_avg_ = static_cast<uint32_t>(recv_sum_ / 6);
    } else if (!recv_samples_.empty()) {
      recv_samples_.push_back(received_sum);
      recv_sum_ += received_sum;
      recv_rate_avg_ = static_cast<uint32_t>(recv_sum_ / recv_samples_.size());
    } else {
      recv_rate_avg_ = received_sum;
      if (reports_ != 1 && srtt_ / 300 < reports_ - 1) {
        recv_samples_.push_back(received_sum);
        recv_sum_ += received_sum;
      }
    }
  }
  last_list_time_ = now;

  // 4. Round-trip time.
  update_rtt(now, rtt, interval, true);
  const uint32_t B = base_rtt_;

  // 5. Queuing delay.
  queue_delay_ = q;
  {
    const uint32_t small = std::max<uint32_t>(B / 8, 25);
    const uint32_t lo = delay_ref_ < 40 ? frac(delay_ref_, 8, 10) : std::min(delay_ref_ - 40, frac(delay_ref_, 8, 10));
    const uint32_t hi = std::max(delay_ref_ + 40, frac(delay_ref_, 12, 10));
    if (q < small) {
      delay_trend_ = 0;
      delay_ref_ = q;
      delay_peak_ = q;
    } else if (q < delay_peak_ / 4) {
      if (delay_trend_ > 0) {
        delay_ref_ = 0;
        delay_trend_ = 0;
      }
      delay_peak_ = q;
    } else if (q < lo && q < frac(prev_queue_delay_, 11, 10)) {
      if (delay_trend_ == 0) {
        delay_ref_ = q;
      } else {
        delay_ref_ = lo;
        delay_trend_ -= 1;
      }
      delay_peak_ = q;
    } else if (q > hi && q > frac(delay_peak_, 9, 10)) {
      delay_trend_ = delay_trend_ < 0 ? 0 : std::min(delay_trend_ + 1, 32);
      delay_ref_ = hi;
      delay_peak_ = std::max(delay_peak_, q);
    }
    prev_queue_delay_ = q;
    max_queue_delay_ = std::max(max_queue_delay_, q);
    if (q < std::max<uint32_t>(B / 4, 25))
      calm_time_ += interval;
    else if (q > std::max<uint32_t>(B / 2, 100))
      calm_time_ = 0;
  }

  // 6. Delay flags.
  bool delay_high_new = false;
  {
    if (q > std::max<uint32_t>(B / 4, 50)) {
      delay_ok_ = false;
      delay_ok_time_ = now;
    } else if (ago(now, delay_ok_time_) > 2000) {
      delay_ok_ = true;
    }
    const bool rtt_up_500 = rtt > std::max(2 * B, B + 500);
    if (q > std::max<uint32_t>(B, 350) && rtt_up_500)
      ++delay_high_count_;
    else
      delay_high_count_ = 0;
    if (q > std::max<uint32_t>(B, 500) && rtt_up_500 && delay_trend_ > 3) {
      delay_high_new = !delay_high_;
      delay_high_ = true;
      delay_high_time_ = now;
    } else if (delay_high_ && ago(now, delay_high_time_) > 2000) {
      delay_high_ = false;
      delay_high_bursts_ = 0;
    }
    if (q > std::max<uint32_t>(B, 1500) && rtt > std::max(2 * B, B + 2000) && delay_trend_ > 12) {
      delay_very_high_ = true;
      delay_very_high_time_ = now;
    } else if (delay_very_high_ && ago(now, delay_very_high_time_) > 800) {
      delay_very_high_ = false;
    }
    if (q > std::max<uint32_t>(B, 100) && rtt > std::max(2 * B, B + 200)) ++delay_stat_count_;
  }

  // 7. Loss.
  loss_window_.add(static_cast<uint32_t>(std::min<uint64_t>(expected, 0xFFFFFFFFu)),
                   static_cast<uint32_t>(std::min<uint64_t>(lost, 0xFFFFFFFFu)));
  const uint32_t L = loss_window_.loss();
  current_loss_ = L;
  loss_half_ = loss_half_ / 2 + L / 2;
  loss_slow_ = (L + 31 * loss_slow_) / 32;
  if (confirm_rounds_ != 0 && loss_slow_ < 100) {
    confirm_rounds_ = 0;
    assume_confirmed_ = true;
  }
  if (delay_ok_ && !delay_high_ && L < 120 && probe_state_ == 0 && ago(now, probe_stop_) > 2000) {
    base_expected_ += expected;
    base_lost_ += lost;
    if (base_expected_ > 500 && (!base_loss_measured_ || ago(now, base_loss_time_) > 60000)) {
      base_loss_ = std::min<uint32_t>(frac(base_lost_, 1000, base_expected_), 100);
      base_loss_measured_ = true;
      base_loss_time_ = now;
      base_expected_ = base_lost_ = 0;
    }
  }
  if (loss_time_ == 0) event_expected_ = event_lost_ = event_send_ = event_received_ = 0;
  if (L <= base_loss_ && loss_half_ <= base_loss_ + 20) {
    loss_free_time_ += interval;
    loss_time_ = heavy_loss_time_ = 0;
  } else if (L <= std::max<uint32_t>(base_loss_, 20) || lost == 0) {
    loss_time_ = loss_time_ > 100 ? loss_time_ - 100 : 0;
    heavy_loss_time_ = heavy_loss_time_ > 100 ? heavy_loss_time_ - 100 : 0;
  } else if (L > std::max<uint32_t>(2 * base_loss_, 80)) {
    loss_time_ += interval;
    if (probe_state_ != 0) probe_loss_time_ += interval;
    event_expected_ += expected;
    event_lost_ += lost;
    event_send_ += total_send_rate_;
    event_received_ += received;
    ++event_count_;
    loss_free_time_ = 0;
    if (L >= 300 && lost * 1000 / expected >= 300) {
      heavy_loss_time_ += interval;
      ++heavy_event_count_;
    }
  }
  const bool bursty = L > 200 && pattern[3] > std::max<uint64_t>(5 * pattern[1], 8);
  if (bursts_ != 0 && ago(now, burst_time_) > 60000) bursts_ = 0;
  if (bursty) {
    if (delay_high_) ++delay_high_bursts_;
    if (probe_state_ != 0) ++probe_bursts_;
    ++bursts_;
    burst_time_ = now;
    ++burst_stat_count_;
  }

  // 8. Statistics.
  if (!period_started_) {
    period_started_ = true;
    period_end_ = now;
  }
  stats_.add(rtt, q, total_send_rate_, jitter, received_sum, L, expected, pattern[1], pattern[3], bursty);
  bool period_closed = false;
  bool persistent = false;
  if (ago(now, period_end_) > 10000) {
    const uint32_t lists = stats_.lists, period_bursts = stats_.bursty;
    close_period(now, target_rate_, 0, 0);
    period_closed = true;
    r.period = true;
    if (lists > 25 && period_bursts > 4 && stats_.period_loss > std::max<uint32_t>(2 * base_loss_, 80)) {
      event_loss_ = stats_.period_loss;
      persistent = true;
    }
  }

  // 9. Congestion rules.
  r.decision = 1;
  r.probe_flag = 1;
  r.rate_out = target_rate_;
  log_.reason = 0;
  log_.detail = 0;
  bool loss_probe_pending = false;
  if ((calm_time_ > 3000 || rtt_ok_time_ > 3000) && loss_free_time_ > 3000) {
    r.decision = 0;
  } else if (delay_high_ && delay_trend_ > 12 && mode_ == 1 && ago(now, last_change_) > 5000) {
    cut(now, r);  // a
  } else if (delay_high_count_ > 15 && q > 700 && srtt_ > 1200 && ago(now, last_change_) > 5000 &&
             target_rate_ > 524288) {
    cut(now, r);  // b
    log_.detail = 7;
    delay_high_count_ = 0;
  } else if (delay_very_high_ && !limited_ && pattern[3] > 40 &&
             (!very_high_checked_ || ago(now, very_high_check_) > 5000) &&
             [&] {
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
  } else if (scene_ == 3 || (!persistent && loss_time_ <= 4000)) {
    if (delay_high_new) r.decision = 3;  // d
  } else {
    // e. Persistent loss.
    const bool rates_in_use = send_rate_slow_ > frac(target_rate_, 1, 2) || send_rate_half_ > 655360;
    if (ago(now, confirm_sent_) > 10000 &&
        (!confirm_hold_ || loss_slow_ > loss_probe_loss_ + 60 || ago(now, last_loss_probe_) > 60000) &&
        ago(now, last_loss_probe_) > std::min<uint32_t>((confirm_rounds_ + 1) * 30000, 180000) &&
        ago(now, last_change_) > 5000 && rates_in_use && probe_state_ != 3 && !confirmed_) {
      if (assume_confirmed_) {
        confirmed_ = true;
      } else {
        r.confirm_request = true;
        confirm_sent_ = now;
      }
    }
    if (confirmed_ && (send_rate_slow_ > frac(target_rate_, 1, 2) || send_rate_slow_ > 655360)) {
      cut(now, r);
      log_.detail = 2;
      loss_probe_pending = true;
      probe_cap_active_ = false;
      stop_probe(now);
      if (loss_time_ > 4000) event_loss_ = event_expected_ ? frac(event_lost_, 1000, event_expected_) : 0;
      loss_time_ = heavy_loss_time_ = 0;
      last_loss_probe_ = confirm_sent_ = now;
      if ((total_send_rate_ < 65536 && received < 65536 && send_rate_half_ < 65536) ||
          (target_rate_ == settled_rate_ && send_rate_half_ < target_rate_ / 4 && total_send_rate_ < target_rate_ / 4)) {
        r.decision = 1;  // withdrawn
        loss_probe_pending = false;
      }
    }
  }

  // 10. Probe evaluation.
  bool start_rate = false, start_loss = false;
  auto step = [&] {
    uint32_t cand = std::min({probe_rate_, total_send_rate_, send_rate_half_});
    if (after_limited_) cand = std::min(cand, recv_rate_avg_);
    if (probe_rate_ < 131072 || probe_rate_ == max_rate_) cand = std::max(cand, probe_rate_);
    if (cand < target_rate_) {
      r.rate_out = target_rate_;
      probe_rate_ = std::max(probe_rate_ + probe_rate_ / 16, frac(target_rate_, 11, 10));
      probe_start_ = now;
    } else {
      r.rate_out = cand;
      probe_failures_ = 0;
      start_rate = true;
    }
  };
  if (probe_state_ == 2 && probe_cap_active_) {
    // a. A rate probe capped after a loss probe.
    if (srtt_ > std::min(B + 300, frac(B, 3, 2) + 200) || q > 300) {
      fail_probe(now, 1, r);
    } else if (loss_half_ > std::min(loss_probe_loss_ + 80, frac(loss_probe_loss_, 12, 10))) {
      fail_probe(now, 2, r);
    } else if (r.decision == 3 || (probe_failures_ > 1 && !after_limited_ && target_rate_ > 262144 && delay_trend_ > 2) ||
               gap) {
      fail_probe(now, 1, r);
    } else if (ago(now, probe_start_) > 4000) {
      step();
      if (r.rate_out >= probe_cap_) {
        r.rate_out = probe_cap_;
        app_limited_ = true;
        probe_cap_active_ = false;
      }
    }
  } else if (probe_state_ == 2 && in_initial_probe_) {
    // b. The initial probe.
    if ((calm_time_ > 800 && rtt_ok_time_ > 800 && loss_free_time_ > 800) || (slow_start_ && rtt < 150 && q < 100) ||
        ago(now, probe_start_) > 5000) {
      r.rate_out = std::max(probe_rate_, target_rate_);
      if (r.rate_out < probe_ceiling_ && r.rate_out < max_rate_)
        start_rate = true;
      else
        end_probe(now);
      calm_time_ = rtt_ok_time_ = loss_free_time_ = 0;
      probe_failures_ = 0;
      slow_start_ = false;
    } else {
      int detail = -1;
      if ((mode_ == 2 && rtt > B + 1000) || (mode_ == 1 && srtt_ > B + 1000))
        detail = 1;
      else if (mode_ == 0 && slow_start_ && heavy_loss_time_ > 500 && reports_ < 4)
        detail = 0;
      else if (mode_ == 0 && probe_loss_time_ <= 1000 && ((delay_trend_ > 2 && rtt > B + 500) || q > 500 || gap))
        detail = 1;
      else if (mode_ == 0 && probe_loss_time_ > 1000)
        detail = 2;
      if (detail >= 0) {
        const uint32_t c = frac(recv_rate_avg_, 95, 100);
        if (slow_start_) {
          r.rate_out = std::min(target_rate_, c);
          if (r.rate_out <= min_rate_) {
            r.rate_out = min_rate_;
            r.probe_flag = 0;
          }
          if (mode_ == 0) r.rate_out = std::max(r.rate_out, target_rate_ / 2);
          peak_rate_ = r.rate_out;
        } else {
          r.rate_out = std::min(std::max(c, target_rate_), probe_rate_);
        }
        end_probe(now);
        probe_stop_ = now;
        probe_cap_active_ = false;
        log_.reason = 4;
        log_.detail = static_cast<uint8_t>(detail);
        slow_start_ = false;
      }
    }
  } else if (probe_state_ == 2) {
    // c. Other rate probes.
    int detail = -1;
    if (mode_ == 0) {
      if (target_rate_ <= 65535) {
        if (srtt_ > B + 2000 && q > 1500)
          detail = 1;
        else if (heavy_loss_time_ > 500)
          detail = 2;
      } else if (target_rate_ > 2506752) {
        if (srtt_ > std::min(B + 500, frac(B, 3, 2) + 300) || q > 300)
          detail = 1;
        else if (loss_time_ > 500)
          detail = 2;
      } else if (r.decision == 3) {
        detail = 1;
      } else if (probe_bursts_ == 0 && probe_loss_time_ <= 1500 && loss_time_ <= 1000) {
        if (probe_failures_ < 2 || after_limited_ || target_rate_ <= 262144 || (loss_time_ <= 350 && delay_trend_ < 3)) {
          if (gap) detail = 1;
        } else {
          detail = delay_trend_ >= 3 ? 1 : 2;
        }
      } else {
        detail = 2;
      }
    } else if (srtt_ > B + 1000) {
      detail = 1;
    }
    if (detail >= 0) {
      fail_probe(now, static_cast<uint8_t>(detail), r);
    } else if ((r.decision == 0 && probe_rate_ < 524288 && ago(now, probe_start_) > 5000) ||
               ago(now, probe_start_) > 10000 || (after_limited_ && ago(now, probe_start_) > 3000)) {
      step();
      app_limited_ = app_limited_input || rate_use_limited(now, r.rate_out);
    }
  } else if (probe_state_ == 3) {
    // d. The loss probe.
    if (ago(now, probe_start_) > B + 2300) {
      lp_received_ += received;
      lp_expected_ += expected;
      lp_lost_ += lost;
    }
    if (ago(now, probe_start_) > B + 7000) {
      probe_state_ = 0;
      last_probe_end_ = now;
      loss_time_ = heavy_loss_time_ = 0;
      log_.reason = 6;
      const uint32_t P = lp_expected_ ? frac(lp_lost_, 1000, lp_expected_) : 0;
      log_.detail = r.decision == 3 ? 1 : (P >= 201 && P > frac(event_loss_, 3, 2)) ? 2 : 0;
      last_change_ = probe_stop_ = now;
      loss_probe_loss_ = P;
      if (((2 * P < event_loss_ || P + 100 < event_loss_) && target_rate_ > 512000) ||
          (target_rate_ <= 512000 && P < 50)) {
        // Congestion loss.
        const int64_t scaled = (int64_t{P} - int64_t{event_loss_} + 1000) * int64_t{target_rate_} / 1000;
        const uint32_t rr = std::max({recv_rate_avg_, probe_rate_, static_cast<uint32_t>(std::max<int64_t>(scaled, 0))});
        const uint32_t c = target_rate_ <= 524288 ? frac(target_rate_, 3, 4) : target_rate_ / 2;
        const uint32_t floor512 = target_rate_ > 512000 && P > 50 ? 512000 : 0;
        r.rate_out = std::min(std::max({c, rr, floor512}), target_rate_);
        confirm_hold_ = false;
        if (r.rate_out <= min_rate_) {
          r.rate_out = min_rate_;
          r.probe_flag = 0;
        }
        confirm_rounds_ = 0;
      } else {
        // Random loss.
        ++confirm_rounds_;
        auto cap_of = [P](uint32_t b1, uint32_t b2, uint32_t b3) -> uint32_t {
          return P < b1 ? 4194304 : P < b2 ? 2097152 : P < b3 ? 1048576 : 524288;
        };
        const uint32_t capA = cap_of(561, 641, 711), capB = cap_of(601, 681, 751);
        if (target_rate_ > capB) {
          r.rate_out = std::max(target_rate_ / 2, capB);
          confirm_hold_ = frac(capB, 12, 10) > r.rate_out;
        } else if (frac(capA, 85, 100) > target_rate_ && !assume_confirmed_ && calm_time_ > 3000 && srtt_ < 300 &&
                   q < 100) {
          probe_cap_ = capA;
          probe_cap_active_ = true;
          start_rate = true;
        }
        assume_confirmed_ = false;
      }
    }
  } else if (r.decision == 4) {
    // e. A decrease without a probe.
    ++decreases_;
    probe_failures_ = 0;
    if (loss_probe_pending) {
      start_loss = true;
    } else if (log_.detail == 7) {
      r.rate_out = std::max<uint32_t>(static_cast<uint32_t>((uint64_t{target_rate_} + 524288) / 2), 524288);
      confirm_hold_ = true;
    } else {
      const uint32_t c95 = frac(recv_rate_avg_, 95, 100);
      uint32_t rr;
      if (scene_ == 3 || (decreases_ == 1 && total_send_rate_ > frac(target_rate_, 7, 10)))
        rr = c95;
      else
        rr = std::max(c95, target_rate_ <= 524288 ? frac(target_rate_, 3, 4) : target_rate_ / 2);
      r.rate_out = std::min(rr, target_rate_);
      confirm_hold_ = r.rate_out < recv_rate_avg_;
      window_lo_ = frac(target_rate_, 8, 10);
      window_hi_ = frac(target_rate_, 12, 10);
      if (r.rate_out <= min_rate_) {
        r.rate_out = min_rate_;
        r.probe_flag = 0;
      }
    }
    last_change_ = now;
  }

  // 11. Probe scheduling.
  if (probe_state_ == 0 && !start_rate && !start_loss) {
    const uint32_t f = probe_failures_;
    uint32_t g;
    if (target_rate_ > 2506752)
      g = f == 0 ? 60000 : f <= 2 ? f * 120000 : 600000;
    else if (target_rate_ > 1253376)
      g = f <= 2 ? (f + 1) * 60000 : 240000;
    else if (target_rate_ > 262144)
      g = f <= 2 ? (f + 1) * 30000 : 120000;
    else
      g = 30000;
    if (settled_rate_ > 524288 && target_rate_ > settled_rate_ / 2) g = std::max<uint32_t>(g, 120000);
    if (scene_ == 3) g = std::max<uint32_t>(g, 180000);
    if (after_limited_) g = 10000;
    if (!initial_probe_done_ && initial_probe_kind_ != 0) {
      initial_probe_done_ = in_initial_probe_ = slow_start_ = true;
      if (initial_probe_kind_ == 2) loss_free_time_ = calm_time_ = rtt_ok_time_ = 0;
      start_rate = true;
    } else if (r.decision == 0 || (mode_ == 0 && target_rate_ < 65536 && srtt_ < B + 500 && q < 300 &&
                                   delay_trend_ < 2 && loss_time_ == 0)) {
      bool used;
      if (strict_use_ || after_limited_)
        used = true;
      else if (target_rate_ >= high_rate_ || mode_ == 2)
        used = media_rate_ > frac(target_rate_, 7, 10);
      else
        used = media_rate_ > target_rate_ / 2 || uint64_t{target_rate_} < uint64_t{media_rate_} + 32768 ||
               target_rate_ < 131072;
      if (ago(now, last_probe_end_) > g && !app_limited_ && (after_limited_ || now > 300000) && used) start_rate = true;
    }
  }

  // 12. Commit.
  target_rate_ = r.rate_out;
  // 13. Probe start.
  if (start_rate || start_loss) {
    probe_start_ = now;
    r.decision = 1;
    probe_loss_time_ = 0;
    probe_bursts_ = 0;
    if (start_rate) {
      if (!in_initial_probe_ && app_limited_) {
        log_.reason = 4;
        log_.detail = 4;
        probe_state_ = 0;
        after_limited_ = false;
      } else {
        probe_state_ = 2;
        log_.reason = 3;
        const bool in_window = target_rate_ >= window_lo_ && target_rate_ < window_hi_;
        if (in_initial_probe_ && target_rate_ < 512000)
          probe_rate_ = std::max(target_rate_ + 24576, 2 * target_rate_);
        else if (in_window && !after_limited_ && !probe_cap_active_)
          probe_rate_ = std::max(target_rate_ + 16384, frac(target_rate_, 11, 10));
        else
          probe_rate_ = std::max(target_rate_ + 24576, frac(target_rate_, 12, 10));
        probe_rate_ = std::min(probe_rate_, max_rate_);
      }
    } else {
      probe_state_ = 3;
      log_.reason = 5;
      const uint32_t keep = std::max<uint32_t>(1000 - std::min<uint32_t>(event_loss_, 1000), 200);
      probe_rate_ = std::max(std::min({frac(target_rate_, 4, 10), uint32_t{524288}, frac(send_rate_slow_, 8, 10)}),
                             frac(send_rate_slow_, keep, 1000));
      lp_expected_ = lp_lost_ = lp_received_ = 0;
      loss_free_time_ = calm_time_ = rtt_ok_time_ = loss_time_ = heavy_loss_time_ = 0;
      delay_trend_ = 0;
    }
  }
  // 12 (continued). The applied rate keeps a margin above 163840.
  if (target_rate_ > 163840) {
    const bool steep = delay_high_count_ > 5 || delay_trend_ > 5;
    r.rate_out = std::max(frac(target_rate_, steep ? 8 : 9, 10), uint32_t{163840});
  } else {
    r.rate_out = target_rate_;
  }
  if (mode_ == 2 && backpressure_) {
    if (ago(now, backpressure_time_) > 2999)
      backpressure_ = false;
    else
      r.rate_out = frac(target_rate_, 45, 100);
  }

  // 14. Limited mode.
  if (mode_ == 0) {
    if (limited_ && (q < 300 || srtt_ < 500) && !gap) {
      r.rate_out = std::max(std::min(std::max(frac(recv_rate_avg_, 9, 10), limited_resume_rate_), limited_prev_rate_),
                            min_rate_);
      target_rate_ = r.rate_out;
      end_probe(now);
      r.probe_flag = 1;
      limited_left_ = last_change_ = now;
      limited_left_set_ = true;
      probe_failures_ = 0;
      limited_total_ += ago(now, limited_since_);
      limited_ = false;
      after_limited_ = scene_ != 3 && r.rate_out < 1048576;
      log_.reason = 7;
      log_.detail = 5;
    } else {
      if (!limited_ && delay_trend_ > 2 && rtt > B + 4000 && q > 2000) {
        limited_prev_rate_ = target_rate_;
        limited_resume_rate_ =
            std::max({std::min(frac(recv_rate_avg_, 9, 10), target_rate_), min_rate_, target_rate_ / 2});
        limited_since_ = now;
        initial_probe_done_ = true;
        limited_ = true;
      }
      if (limited_) {
        r.rate_out = std::min(r.rate_out, limited_floor_);
        target_rate_ = std::min(target_rate_, limited_floor_);
        end_probe(now);
        r.probe_flag = 1;
      } else if (delay_trend_ > 2 && rtt > B + 2000 && q > 1500) {
        r.rate_out = std::min(r.rate_out, std::max({static_cast<uint32_t>(std::min<uint64_t>(2 * uint64_t{recv_rate_avg_}, 0xFFFFFFFFu)),
                                                    send_rate_half_ / 2, r.rate_out / 3, min_rate_}));
        end_probe(now);
        r.probe_flag = 1;
      }
    }
  }

  // 15. Limits.
  if (probe_failures_ == 3) settled_rate_ = std::max(settled_rate_, target_rate_);
  r.rate_out = std::min(r.rate_out, max_rate_);
  if (remote_cap_ != 0) {
    r.rate_out = target_rate_ = remote_cap_;
    end_probe(now);
  }
  if (r.rate_out < min_rate_ && r.rate_out > limited_floor_) r.rate_out = target_rate_ = min_rate_;
  if (r.decision == 4 && log_.detail != 2)
    peak_rate_ = target_rate_;
  else
    peak_rate_ = std::max(peak_rate_, target_rate_);
  if (probe_state_ != 0) {
    r.probe_flag = 4;
    r.probe_rate = std::min(probe_rate_, max_rate_);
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
  confirmed_ = false;
  log_.rate_out = r.rate_out;
  log_.probe_rate = r.probe_rate;
  log_.probe_state = probe_state_;
  log_.received_kbit = received_sum / 1024;
  log_.send_kbit = total_send_rate_ / 1024;
  log_.rtt = rtt;
  log_.queue_delay = q;
  log_.delay_trend = delay_trend_;
  log_.loss_time = loss_time_;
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
  if (mode_ != 0 || limited_) return;
  limited_resume_rate_ = std::max(target_rate_ / 2, min_rate_);
  limited_prev_rate_ = target_rate_;
  limited_ = true;
  target_rate_ = std::min(target_rate_, limited_floor_);
  if (rate) *rate = std::min(*rate, limited_floor_);
  last_change_ = limited_since_ = now;
  end_probe(now);
  initial_probe_done_ = true;
  if (remote_cap_ != 0) {
    target_rate_ = remote_cap_;
    if (rate) *rate = remote_cap_;
  }
}

void congestion_control_t::on_backpressure(uint32_t now, uint32_t* out_rate) {
  if (ago(now, last_change_) <= 5000) return;
  const bool rate_probe = probe_state_ == 2 && !in_initial_probe_;
  if (mode_ != 2) {
    if (recv_rate_avg_ == 0 || ago(now, last_list_time_) > 2000) recv_rate_avg_ = target_rate_ / 2;
    target_rate_ = std::min(target_rate_, frac(recv_rate_avg_, 95, 100));
  } else if (!rate_probe) {
    const uint32_t old = target_rate_;
    target_rate_ = frac(target_rate_, 2, 3);
    if (in_initial_probe_) {
      const uint32_t avg = recv_rate_avg_ ? recv_rate_avg_ : old / 3;
      target_rate_ = std::min(target_rate_, frac(avg, 95, 100));
    }
  } else {
    probe_failures_ += 3;
    backpressure_ = true;
    backpressure_time_ = now;
    probe_stop_ = last_probe_end_ = now;
  }
  target_rate_ = std::max(target_rate_, min_rate_);
  uint32_t out = mode_ == 2 && backpressure_ ? frac(target_rate_, 6, 10) : frac(target_rate_, 9, 10);
  if (remote_cap_ != 0) out = target_rate_ = remote_cap_;
  if (out_rate) *out_rate = out;
  last_change_ = now;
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
    v.result = target_rate_;
    return v;
  }
  const int64_t raw = int64_t{now} - int64_t{p.last_send_time} - int64_t{p.idle};
  const uint32_t rtt = raw > 0 ? static_cast<uint32_t>(std::min<int64_t>(raw, 0xFFFFFFFF)) : 1;
  rtt_class_ = rtt_class_of(rtt);
  timing_byte_ = rtt >= std::max(frac(base_rtt_, 12, 10) + 20, base_rtt_ + 50) ? (rtt_class_ | 0x80) : rtt_class_;
  const uint32_t r = frac(p.lost, 1000, p.expected);
  const uint32_t o = std::min(r, base_loss_);
  const uint32_t t = frac(p.received_rate, 1000, 1000 - o);
  const uint32_t rate = p.burst_rate;
  const uint32_t q = p.queue_delay;
  if (t > frac(rate, 95, 100) && q < base_rtt_ / 8 + 20) {
    if (r <= base_loss_) {
      v.verdict = 0;
      v.result = std::min(t, rate);
      const uint32_t previous = target_rate_;
      target_rate_ = v.result;
      if (v.result > previous) {
        probe_history_.emplace_back(now, previous);
        if (probe_history_.size() > 10) probe_history_.pop_front();
      }
    } else {
      v.verdict = 2;
      v.result = frac(std::min(rate, t), 875, 1000);
    }
  } else if (r <= base_loss_ && q < base_rtt_ / 4 + 50) {
    v.verdict = 1;
    v.result = std::min(frac(t, 95, 100), rate);
  } else {
    v.verdict = 2;
    v.result = frac(std::min(rate, t), 875, 1000);
  }
  v.result = std::max(v.result, min_rate_);
  return v;
}

}  // namespace tqn
