// The plain records in which the reliable link keeps its state: acknowledgement range lists,
// the send and receive windows with their slots, sequence histories and the link's counters.
// They have no locks: each belongs to one link and is used only through it.
//
// Sequence numbers are 16-bit; a window's slot for sequence s is slots[s & (capacity - 1)].
#pragma once

#include <cstdint>
#include <vector>

#include "util/thread/tick.h"

namespace tqn {

class msg_db_t;
class postpone_it;

// (first, last) pairs of sequence numbers. Kind 0x0A lists (256 values) are built for every
// outgoing list and hold incoming acknowledgement packets' lists; kind 0x0D lists (32 values)
// hold the lists that incoming data packets carry.
class rlb_ack_list_t {
 public:
  static constexpr uint8_t kAckKind = 0x0A;
  static constexpr uint8_t kDataKind = 0x0D;

  rlb_ack_list_t() : rlb_ack_list_t(32, kDataKind) {}
  rlb_ack_list_t(uint32_t capacity, uint8_t kind);
  ~rlb_ack_list_t();
  rlb_ack_list_t(const rlb_ack_list_t&) = delete;
  rlb_ack_list_t& operator=(const rlb_ack_list_t&) = delete;

  // Empties the list; the values stay as they are.
  void reset() { count = 0; }

  uint8_t kind;
  uint32_t capacity;
  uint8_t count = 0;
  uint16_t* values;
};

struct rlb_send_slot_t {
  static constexpr uint32_t kFree = 0xFFFFFFFFu;

  uint32_t sequence = kFree;
  msg_db_t* data = nullptr;           // owned
  msg_db_t* inverted_copy = nullptr;  // owned; made for the first inverted resend
  postpone_it* postpone = nullptr;    // owned; disposed of when the slot is freed
  tick_stamp_t first_sent;
  uint32_t send_count = 0;
  tick_stamp_t last_sent;
  uint8_t in_use = 0;
  rlb_send_slot_t* newer = nullptr;
  rlb_send_slot_t* older = nullptr;
};

// Packets sent and not yet acknowledged; the slots in use form one list in send order.
class rlb_send_window_t {
 public:
  rlb_send_window_t() = default;
  rlb_send_window_t(const rlb_send_window_t&) = delete;
  rlb_send_window_t& operator=(const rlb_send_window_t&) = delete;

  // Unlinks the slot from the send-order list and frees it (chains released, postpone
  // object disposed of). Returns its former newer neighbour.
  rlb_send_slot_t* remove_slot(rlb_send_slot_t* slot);
  // 0, or 12 while packets are unacknowledged (nothing changes then).
  int set_capacity(uint32_t requested);

  std::vector<rlb_send_slot_t> slots;
  uint32_t capacity = 0;
  uint32_t index_mask = 0;
  rlb_send_slot_t* oldest = nullptr;
  rlb_send_slot_t* newest = nullptr;
  uint16_t blocked_sequence = 0;
  uint8_t blocked = 0;
  tick_stamp_t last_ack;
  uint8_t mode = 0;  // given by the link's set-up
};

struct rlb_recv_slot_t {
  int32_t sequence = -1;
  msg_db_t* data = nullptr;  // owned while delivered is 0
  uint32_t send_time = 0;
  uint32_t reports = 0;
  uint8_t delivered = 1;
  rlb_recv_slot_t* pending_higher = nullptr;
  rlb_recv_slot_t* pending_lower = nullptr;
  rlb_recv_slot_t* ack_higher = nullptr;
  rlb_recv_slot_t* ack_lower = nullptr;
  tick_stamp_t arrival;
};

// Packets received, until they are delivered in order and acknowledged. Two ascending lists
// run through the slots: the undelivered one and the to-acknowledge one.
class rlb_recv_window_t {
 public:
  rlb_recv_window_t() = default;
  rlb_recv_window_t(const rlb_recv_window_t&) = delete;
  rlb_recv_window_t& operator=(const rlb_recv_window_t&) = delete;

  // Both return the slot's former higher neighbour in that list.
  rlb_recv_slot_t* unlink_pending(rlb_recv_slot_t* slot);
  rlb_recv_slot_t* unlink_ack(rlb_recv_slot_t* slot);
  // 0, or 12 while either list is non-empty.
  int set_capacity(uint32_t requested);

  std::vector<rlb_recv_slot_t> slots;
  uint32_t capacity = 0;
  uint32_t m_used_size = 0;  // capacity - 1, the index mask
  rlb_recv_slot_t* pending_lowest = nullptr;
  rlb_recv_slot_t* pending_highest = nullptr;
  rlb_recv_slot_t* ack_lowest = nullptr;
  rlb_recv_slot_t* ack_highest = nullptr;
  uint16_t m_latest = 0;
  uint8_t mode = 1;
  msg_db_t* held_back_data = nullptr;
  int32_t held_back_sequence = -1;
  int32_t delivery_bound = -1;
  int32_t overflow_allowance = 0;  // the link's set-up makes it -1
};

// The last 128 sequence numbers of one kind of event, oldest first.
struct rlb_seq_history_t {
  static constexpr uint32_t kCapacity = 128;
  std::vector<uint16_t> values;
  uint32_t count = 0;
  tick_stamp_t last_push;
  uint32_t capacity = kCapacity;
};

struct rlb_stats_t {
  rlb_stats_t(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3) : link_id{id0, id1, id2, id3} {}
  // Keeps the two packet counters as of now.
  void snapshot() {
    received_at_snapshot = data_received;
    sent_at_snapshot = data_sent;
  }

  uint32_t link_id[4];
  uint32_t option21[4] = {0, 0, 0, 0};
  uint32_t highest_send_count = 0;
  uint32_t data_sent = 0;
  uint32_t resends = 0;
  uint32_t dropped = 0;
  uint32_t data_received = 0;
  uint32_t lower_restarts = 0;
  uint32_t received_at_snapshot = 0;
  uint32_t sent_at_snapshot = 0;
};

}  // namespace tqn
