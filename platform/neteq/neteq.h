// plat::neteq - a simulation of the NetEQ jitter buffer kit: a plain jitter buffer, no time
// stretching and no adaptive delay.
//
// Packets (RTP, 12-byte header) are ordered by their RTP time stamp; playout starts once the
// extra delay is buffered; a missing packet is concealed with its codec's conceal function, a
// packet behind the playout position is dropped, and an emptied buffer plays silence until the
// delay is buffered again. Output is 10 ms of mono at the current codec's rate (8000 Hz before
// any packet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::neteq {

struct decoder_t {
  int kind = 0;           // the decoder kind (32..36 for payload types 110..114, 14 others)
  int payload_type = 0;
  int (*decode)(void* ctx, const uint8_t* payload, int16_t length, int16_t* out,
                int16_t* speech_type) = nullptr;
  int (*conceal)(void* ctx, int16_t* out, int16_t frames) = nullptr;
  int (*reset)(void* ctx) = nullptr;
  void* context = nullptr;
  int rate = 0;
};

// The instance size the kit asks its user to allocate (the simulation keeps its own state).
int instance_size();
// The recommended packet memory for the decoder kinds, per jitter profile: packets and bytes.
int packet_buffer_size(const int* kinds, int count, int profile, int* max_packets, int* bytes);

class neteq_t {
 public:
  neteq_t();
  ~neteq_t();
  neteq_t(const neteq_t&) = delete;
  neteq_t& operator=(const neteq_t&) = delete;

  int assign_packet_memory(int max_packets, int bytes);
  int init(uint16_t rate);
  // mode 0 only; the extra delay in ms (0..5000).
  int set_playout_mode(int mode, int max_packets, int extra_delay_ms, int setting);
  int add_codec(const decoder_t& d);
  int remove_codec(int kind);
  // An RTP packet (12-byte header and payload) with its arrival time in rate units.
  int insert(const uint8_t* rtp, size_t length, uint32_t arrival);
  // 10 ms of mono into out (room for 960 samples); samples written in *samples.
  int recout(int16_t* out, int* samples);
  // The RTP time stamp of the next sample to be played.
  int playout_timestamp(uint32_t* ts) const;

  // Counters for tests.
  uint32_t concealed() const;
  uint32_t late_dropped() const;

 private:
  struct state_t;
  std::unique_ptr<state_t> s_;
};

}  // namespace plat::neteq

PLAT_API_END
