// A media player double: records every call (kind and payload of each play, options set) and
// answers a configurable result, so tests see what the protocol object hands the player.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "liveplay/liveplay.h"

namespace skylent_test {

class recording_player : public liveplay_it {
 public:
  struct played_t {
    int32_t kind = 0;
    int32_t flags = 0;
    int64_t timestamp = 0;
    int32_t sequence = 0;
    std::string data;
    std::string asset_key;    // pictures: the info record's key ("" when null)
    int32_t picture_flags = 0;  // pictures: the info record's flags
    double start = 0;           // URLs: the start position
  };

  int init(liveplay_init_t* record) override {
    std::lock_guard<std::mutex> hold(mu_);
    inits.push_back(record ? *record : liveplay_init_t{});
    return init_result;
  }
  int play(data_t* item) override {
    std::lock_guard<std::mutex> hold(mu_);
    if (!item) return liveplay_rc::missing_argument;
    played_t p;
    p.kind = item->kind;
    p.flags = item->flags;
    if (item->info && item->kind != liveplay_kind::picture) {
      const auto* info = static_cast<const liveplay_packet_info_t*>(item->info);
      p.timestamp = info->timestamp;
      p.sequence = info->sequence;
    }
    if (item->info && item->kind == liveplay_kind::picture) {
      const auto* info = static_cast<const liveplay_picture_info_t*>(item->info);
      if (info->asset_key) p.asset_key = info->asset_key;
      p.picture_flags = info->flags;
    }
    p.start = item->start;
    if (item->data && item->size > 0) p.data.assign(static_cast<const char*>(item->data), static_cast<size_t>(item->size));
    played.push_back(p);
    return play_result;
  }
  int control(int code, double* value) override {
    std::lock_guard<std::mutex> hold(mu_);
    controls.push_back(code);
    control_values.push_back(value ? *value : 0);
    return 0;
  }
  // 1 the duration, 2 the position as a fraction of it (what the test set).
  int get(int selector, double* out) override {
    if (!out) return liveplay_rc::missing_argument;
    std::lock_guard<std::mutex> hold(mu_);
    if (selector == 1) *out = duration;
    if (selector == 2) *out = fraction;
    return 0;
  }
  int set(int option, void* value) override {
    std::lock_guard<std::mutex> hold(mu_);
    options.push_back(option);
    if (option == 5 && value) volumes.push_back(*static_cast<int*>(value));
    if (option == 9 && value) flushes.push_back(*static_cast<liveplay_packet_info_t*>(value));
    return 0;
  }
  int stop() override {
    std::lock_guard<std::mutex> hold(mu_);
    ++stops;
    return 0;
  }

  // What was played so far, read under the player's lock (the player plays on other threads).
  std::vector<played_t> played_copy() {
    std::lock_guard<std::mutex> hold(mu_);
    return played;
  }

  // Runs f on the player under its lock (the servers' threads call it meanwhile).
  template <class F>
  auto locked(F f) {
    std::lock_guard<std::mutex> hold(mu_);
    return f(*this);
  }

  int init_result = 0;
  int play_result = 0;
  std::vector<liveplay_init_t> inits;
  std::vector<played_t> played;
  std::vector<int> controls;
  std::vector<double> control_values;
  double duration = 0;
  double fraction = 0;
  std::vector<int> options;
  std::vector<int> volumes;                      // values of option 5
  std::vector<liveplay_packet_info_t> flushes;   // records of option 9
  int stops = 0;

 private:
  std::mutex mu_;
};

}  // namespace skylent_test
