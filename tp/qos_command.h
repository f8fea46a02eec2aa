// The command record through which QoS commands pass between the QoS layer and the owners of
// its media: a code, a length and a pointer to the data. The data belongs to whoever issues the
// command and is valid only during the call that carries it; a receiver that keeps it copies it.
#pragma once

#include <cstdint>

#include "util/thread/ref_count.h"

namespace tqn {

// Codes the QoS layer uses.
namespace qos_cmd {
constexpr uint32_t report_interval = 101;     // owner to receiver: u32 ms
constexpr uint32_t encoder_rate = 151;        // entity to media owner: 28 bytes
constexpr uint32_t send_queue_delay = 152;    // entity to media owner: u32 ms
constexpr uint32_t desktop_queue_long = 153;  // no data
constexpr uint32_t desktop_queue_short = 154; // no data
constexpr uint32_t uplink_status = 157;       // entity to media owner: 60 bytes
constexpr uint32_t save_shared_rate = 163;
constexpr uint32_t restore_shared_rate = 164;
constexpr uint32_t network_status = 201;      // receiver to owner: 60 bytes
constexpr uint32_t confirm_request = 210;     // receiver to owner: no data
constexpr uint32_t loss_confirmed = 211;      // owner to receiver or sender: no data
constexpr uint32_t video_max_nacks = 212;     // owner to sender: u8
}  // namespace qos_cmd

class qos_command_block_t final : public ref_count_t<null_lock> {
 public:
  // A new block holding one reference; data is not copied.
  static qos_command_block_t* create(uint32_t code, uint32_t length, const void* data) {
    auto* b = new qos_command_block_t(code, length, data);
    b->add_ref();
    return b;
  }
  uint32_t code() const { return code_; }
  uint32_t length() const { return length_; }
  const void* data() const { return data_; }

 private:
  qos_command_block_t(uint32_t code, uint32_t length, const void* data) : code_(code), length_(length), data_(data) {}
  ~qos_command_block_t() override = default;
  uint32_t code_;
  uint32_t length_;
  const void* data_;
};

}  // namespace tqn
