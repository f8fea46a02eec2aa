// The engine's own packet buffer: slot arrays and a payload area in one block per payload type,
// late-packet dropping against the expected sequence number, and the Opus in-band redundancy
// copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace webrtc {

struct tivorn_packet_t {
  int32_t payload_type = -1;
  uint16_t sequence = 0;
  int64_t timestamp = 0;
  int32_t ssrc = 0;
  const uint8_t* payload = nullptr;
  int16_t length = 0;
  int16_t rank = 0;   // 0 as received; k for a copy rebuilt from a packet k frames later
  int16_t extra = 0;
  int16_t split = 0;  // 1 once the redundancy handling has been applied
};

// The maximum bytes and slots per payload type, before they are multiplied by 50.
struct codec_settings_t {
  int bytes;
  int slots;
};
codec_settings_t codec_settings(int payload_type);

// True when an Opus packet carries in-band redundancy for the frame before it.
bool opus_has_redundancy(const uint8_t* payload, int length);

class packet_buffer_t {
 public:
  // Told of every record the buffer accepted and then dropped (late, flushed, removed).
  using discard_fn = std::function<void(const uint8_t* payload, int length)>;

  packet_buffer_t() = default;
  ~packet_buffer_t();
  packet_buffer_t(const packet_buffer_t&) = delete;
  packet_buffer_t& operator=(const packet_buffer_t&) = delete;

  void set_discard(discard_fn fn) { discard_ = std::move(fn); }
  // Makes the buffer for a payload type: frees the old block (its records discarded first);
  // -1 when the block cannot be made.
  int make(int payload_type);
  int made_for() const { return payload_type_; }
  int insert(const tivorn_packet_t& p);
  void flush();
  // Discards and frees everything (the buffer is made again by the next make()).
  void release();
  int take_out(int slot, tivorn_packet_t* record, uint8_t* payload_out);
  // The next packet for expected sequence E (an integer: 65535 + 1 = 65536); late packets are
  // dropped and counted. Slot -1 when none is left.
  int find_next(int expected, int* slot, int* payload_type, int64_t* timestamp);

  int held() const { return held_; }
  int slots() const { return m_; }
  uint32_t payload_area() const { return area_; }
  uint16_t discard_count16() const { return discard16_; }
  uint32_t discard_count() const { return discard32_; }
  uint32_t flushed() const { return flushed_; }
  bool has_memory() const { return block_ != nullptr; }

  // Test access to a slot's sequence number and whether it is occupied.
  bool occupied(int i) const;
  uint16_t sequence(int i) const;
  int16_t rank(int i) const;

 private:
  int setup(size_t bytes, int slots);
  int insert_one(const tivorn_packet_t& p);
  void drop_slot(int i, bool notify);
  bool holds_sequence(uint16_t seq, int16_t* rank_out = nullptr, int* slot_out = nullptr) const;
  // Calls fn(slot) for held slots until it answers false or every held slot was visited.
  template <typename F>
  void each_held(F&& fn) const;

  std::unique_ptr<uint8_t[]> block_;
  size_t block_bytes_ = 0;
  int m_ = 0;
  // The slot arrays, inside the block.
  int64_t* ts_ = nullptr;
  uint32_t* loc_ = nullptr;  // offsets into the payload area
  uint16_t* seq_ = nullptr;
  int16_t* pt_ = nullptr;
  int16_t* len_ = nullptr;
  int16_t* rank_ = nullptr;
  int16_t* extra_ = nullptr;
  uint8_t* payload_ = nullptr;
  uint32_t area_ = 0;  // bytes
  uint32_t write_ = 0;
  int held_ = 0;
  int insert_slot_ = 0;
  uint16_t discard16_ = 0;
  uint32_t discard32_ = 0;
  uint32_t flushed_ = 0;
  int payload_type_ = -1;
  discard_fn discard_;
};

}  // namespace webrtc
