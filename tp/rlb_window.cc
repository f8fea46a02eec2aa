/*
 * Keeps the books of the reliable link's two windows and its sequence histories. Slots sit in a
 * vector indexed by the low bits of the sequence number, while raw pointers between them form the
 * send-order, undelivered and to-acknowledge lists. Sizing must therefore come before use, and is
 * refused while a list still points into the vector. Removing a slot hands back its neighbour, so
 * a caller can walk a list while taking slots out.
 */
#include "tp/rlb_window.h"

#include "tp/async_socket.h"
#include "tp/rlb.h"
#include "util/msg_db.h"
#include "util/result.h"
#include "util/text_stream.h"

namespace tqn {

rlb_ack_list_t::rlb_ack_list_t(uint32_t cap, uint8_t k)
    : kind(k), capacity(cap), values(new uint16_t[cap]()) {}

rlb_ack_list_t::~rlb_ack_list_t() { delete[] values; }

uint32_t rlb_t::round_window_size(uint32_t requested) {
  uint32_t size = requested;
  // Halving from 65536 stops at the first power of two that fits: 1000 gives 512. A request above
  // 65536 skips the loop and is cut to 4096 below.
  if (requested > 1) {
    size = 65536;
    while (size > requested) size >>= 1;
  }
  if (size < 16) return 16;
  if (size > 4096) return 4096;
  return size;
}

rlb_send_slot_t* rlb_send_window_t::remove_slot(rlb_send_slot_t* slot) {
  rlb_send_slot_t* newer_slot = slot->newer;
  rlb_send_slot_t* older_slot = slot->older;
  if (older_slot) older_slot->newer = newer_slot;
  if (newer_slot) newer_slot->older = older_slot;
  if (oldest == slot) oldest = newer_slot;
  if (newest == slot) newest = older_slot;
  slot->newer = nullptr;
  slot->older = nullptr;

  // The links are already cut and the neighbour saved, so the walk can go on from the return value
  // once the slot is emptied.
  slot->sequence = rlb_send_slot_t::kFree;
  msg_db_t::safe_release(&slot->data);
  msg_db_t::safe_release(&slot->inverted_copy);
  if (postpone_it* p = slot->postpone) {
    // Cleared before the call, so nothing reached from dispose() finds the object through this
    // slot again.
    slot->postpone = nullptr;
    p->dispose();
  }
  slot->in_use = 0;
  return newer_slot;
}

int rlb_send_window_t::set_capacity(uint32_t requested) {
  if (oldest) return rc::wrong_state;
  capacity = rlb_t::round_window_size(requested);
  // Works as a modulus only because the capacity is a power of two: with 64 slots, sequence 130
  // lands in slot 130 & 63 = 2.
  index_mask = capacity - 1;
  slots.resize(capacity);
  return 0;
}

namespace {

// Unlinks a slot from one of the receive window's ascending lists; the list is named by the
// slot's two link members and the window's two ends.
template <rlb_recv_slot_t* rlb_recv_slot_t::*Higher, rlb_recv_slot_t* rlb_recv_slot_t::*Lower>
rlb_recv_slot_t* unlink(rlb_recv_slot_t* slot, rlb_recv_slot_t** lowest, rlb_recv_slot_t** highest) {
  rlb_recv_slot_t* higher = slot->*Higher;
  rlb_recv_slot_t* lower = slot->*Lower;
  if (lower) lower->*Higher = higher;
  if (higher) higher->*Lower = lower;
  if (*lowest == slot) *lowest = higher;
  if (*highest == slot) *highest = lower;
  return higher;
}

}  // namespace

// Unlike unlink_ack, leaves the slot's own two links as they were.
rlb_recv_slot_t* rlb_recv_window_t::unlink_pending(rlb_recv_slot_t* slot) {
  return unlink<&rlb_recv_slot_t::pending_higher, &rlb_recv_slot_t::pending_lower>(
      slot, &pending_lowest, &pending_highest);
}

rlb_recv_slot_t* rlb_recv_window_t::unlink_ack(rlb_recv_slot_t* slot) {
  rlb_recv_slot_t* higher = unlink<&rlb_recv_slot_t::ack_higher, &rlb_recv_slot_t::ack_lower>(
      slot, &ack_lowest, &ack_highest);
  slot->ack_higher = nullptr;
  slot->ack_lower = nullptr;
  return higher;
}

int rlb_recv_window_t::set_capacity(uint32_t requested) {
  if (pending_lowest || ack_lowest) return rc::wrong_state;
  capacity = rlb_t::round_window_size(requested);
  m_used_size = capacity - 1;
  slots.resize(capacity);
  return 0;
}

void rlb_t::record_sent_seq(rlb_seq_history_t* history, uint16_t seq) {
  if (history->count < history->capacity) {
    ++history->count;
  } else if (!history->values.empty()) {
    // The count stays at capacity from here on; one value leaves for each that enters.
    history->values.erase(history->values.begin());
  }
  history->values.push_back(seq);
  history->last_push.set();
}

std::string rlb_t::dump_seq_history(rlb_seq_history_t* history) {
  char buffer[1024];
  text_stream_t s(buffer, sizeof(buffer));
  s << "[" << history->count << "," << history->last_push.elapsed() << "]";
  for (uint16_t v : history->values) {
    s << ",";
    const uint32_t before = s.length();
    s << static_cast<uint32_t>(v);
    // Also stops when a number added nothing, so a full buffer ends the dump early.
    if (!s.ok() || s.length() == before) break;
  }
  return std::string(s.c_str(), s.length());
}

}  // namespace tqn
