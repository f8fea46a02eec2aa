// The consumer of played-out sound: the player hands every decoded PCM chunk to it.
#pragma once

#include <cstdint>

// One chunk of PCM as the player played it out.
struct liveplay_sound_chunk_t {
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  uint32_t bits_per_sample = 0;
  uint32_t length = 0;  // bytes at data
  const uint8_t* data = nullptr;
};

class liveplay_data_it {
 public:
  virtual ~liveplay_data_it() = default;
  virtual void on_sound_chunk(const liveplay_sound_chunk_t& chunk) = 0;
};
