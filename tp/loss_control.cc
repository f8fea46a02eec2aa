/*
 * Releases a lossy media stream in sequence order and answers requests for lost packets. An
 * arriving packet first updates the slots of missing sequences, which may send NACKs, then goes to
 * the reorder buffer, which lets it through or holds it behind a gap. The timer pass works on the
 * same slots: it repeats requests and marks given-up sequences as skipped in the buffer. On the
 * sending side, store() must have kept a packet before on_nack() or resend() can find it.
 */
#include "tp/loss_control.h"

#include "util/thread/tick.h"

namespace tqn {

// ---- reorder buffer ---------------------------------------------------------------------------

reorder_buffer_t::~reorder_buffer_t() { clear(); }

void reorder_buffer_t::release_out() {
  for (msg_db_t* p : out_)
    if (p) p->release();
  out_.clear();
}

void reorder_buffer_t::clear() {
  release_out();
  keep_out_ = false;
  for (entry_t& e : list_)
    if (e.packet) e.packet->release();
  list_.clear();
}

void reorder_buffer_t::restart(uint16_t seq) {
  release_out();
  for (entry_t& e : list_)
    if (e.packet) out_.push_back(e.packet);
  list_.clear();
  // Without this mark the next take() would release these packets before the caller had seen them.
  keep_out_ = !out_.empty();
  next_ = seq;
  high_ = seq;
}

// Stops at the first newer entry, which keeps list_ ascending modulo 65536: 65535 goes in front of
// 0.
void reorder_buffer_t::insert(uint16_t seq, msg_db_t* packet) {
  auto it = list_.begin();
  while (it != list_.end() && !seq_newer(it->seq, seq)) ++it;
  list_.insert(it, {seq, packet});
}

void reorder_buffer_t::release_in_order() {
  // Ends at a gap or at 1024 packets; the rest stays in list_ for a later take(). A null entry
  // moves next_ on without output.
  while (!list_.empty() && list_.front().seq == next_ && out_.size() < kMaxOut) {
    if (list_.front().packet) out_.push_back(list_.front().packet);
    list_.pop_front();
    ++next_;
  }
  if (list_.empty()) high_ = next_;
}

// Example: with next_ and high_ at 10, packet 12 is buffered and high_ becomes 12; 11 is inserted
// before it; 10 then gets drop 0, 11 and 12 leave through out_, and next_ and high_ end at 13.
void reorder_buffer_t::take(uint16_t seq, msg_db_t* packet, bool flush, uint8_t* drop) {
  const bool carried = keep_out_;
  if (!carried) release_out();
  keep_out_ = false;
  *drop = 255;
  if (seq == next_) {
    // Behind packets a restart released, this one leaves through the array too, in order.
    if (!carried) *drop = 0;
    else if (packet) out_.push_back(packet->duplicate());
    if (high_ == next_) ++high_;
    ++next_;
  } else if (seq_newer(high_, seq)) {
    if (seq_newer(next_, seq)) return;  // already past: dropped
    insert(seq, packet ? packet->duplicate() : nullptr);
  } else {
    list_.push_back({seq, packet ? packet->duplicate() : nullptr});
    high_ = seq;
  }
  if (flush) {
    if (list_.empty()) {
      high_ = next_;
      return;
    }
    // A flush passes over gaps: with next_ at 10 and only 100 buffered, 100 leaves and next_
    // becomes 101.
    for (entry_t& e : list_)
      if (e.packet) out_.push_back(e.packet);
    next_ = static_cast<uint16_t>(list_.back().seq + 1);
    list_.clear();
    high_ = next_;
    return;
  }
  // Too many packets wait behind one gap: it is abandoned so that the list can drain.
  if (list_.size() > kMaxOut) next_ = list_.front().seq;
  release_in_order();
}

void reorder_buffer_t::skip(uint16_t seq) {
  if (seq == next_) {
    if (high_ == next_) ++high_;
    ++next_;
    return;
  }
  if (seq_newer(next_, seq)) return;
  // Its turn has not come: the null entry holds the place until release_in_order() steps over it.
  insert(seq, nullptr);
}

// ---- loss control, receiving side -------------------------------------------------------------

loss_control_receiver_t::loss_control_receiver_t(loss_control_receiver_sink_it* sink, uint8_t media_index,
                                                 uint8_t max_nacks)
    : sink_(sink), media_index_(media_index), max_nacks_(max_nacks) {
  timer_result_ = timer_.schedule(this, kTimerMs, 0, false);
}

loss_control_receiver_t::~loss_control_receiver_t() { timer_.cancel(); }

// The top bit is ignored. 0 gives 30 ms, 1 gives 48, 2 gives 80, and the initial timing_ of 100
// gives 4000.
uint32_t loss_control_receiver_t::timeout_ms(uint8_t timing) {
  const uint32_t k = timing & 0x7F;
  const uint32_t t = 32 * k <= 32 ? 48 * k : 40 * k;
  return t == 0 ? 30 : t;
}

// An empty slot has seq -1, which equals no 16-bit sequence.
void loss_control_receiver_t::free_all() {
  for (slot_t& s : missing_) s = slot_t{};
}

void loss_control_receiver_t::send_list() {
  if (list_count_ == 0) return;
  nack_t nack(media_index_, static_cast<uint16_t>(list_count_), list_);
  if (sink_)
    for (uint8_t i = 0; i < copies_; ++i) sink_->send_nack(&nack);
  list_count_ = 0;
}

void loss_control_receiver_t::add_to_list(uint16_t seq) {
  list_[list_count_++] = seq;
  if (list_count_ == nack_t::kMaxCount) send_list();
}

bool loss_control_receiver_t::on_packet(uint32_t now, uint16_t seq, bool retransmission, msg_db_t* packet,
                                        uint8_t* drop, uint32_t* count, msg_db_t*** array) {
  *count = 0;
  *array = nullptr;
  *drop = 255;
  if (!retransmission) fresh_ = true;
  if (!seen_ || tick_diff(now, last_arrival_) > kSilenceMs) {
    free_all();
    pending_ = 0;
    // One below seq, so this packet opens no gap.
    highest_ = static_cast<uint16_t>(seq - 1);
    reorder_.restart(seq);
    seen_ = true;
  }
  last_arrival_ = now;

  bool flush = false;
  if (seq_newer(seq, highest_)) {
    const uint16_t gap = static_cast<uint16_t>(seq - highest_ - 1);
    if (gap > kMaxGap) {
      // Too far to repair: what is buffered leaves and requests stop.
      flush = true;
      free_all();
      pending_ = 0;
      highest_ = seq;
    } else {
      // Example: highest_ 10 and seq 14 open slots for 11, 12 and 13. The scan below covers 8 to
      // 11, so only 11 is requested now; 12 waits for 15 and 13 for 16.
      for (uint16_t s = static_cast<uint16_t>(highest_ + 1); s != seq; ++s) slot(s) = {s, 0, now};
      // A missing sequence s is requested once a packet of s + 3 or newer has come.
      const uint16_t from = static_cast<uint16_t>(highest_ - 2);
      for (uint32_t i = 0; i <= gap; ++i) {
        const uint16_t s = static_cast<uint16_t>(from + i);
        slot_t& e = slot(s);
        if (e.seq == s && e.nacks == 0) {
          e.nacks = 1;
          e.last_nack = now;
          ++pending_;
          add_to_list(s);
        }
      }
      send_list();
      highest_ = seq;
    }
  } else {
    slot_t& e = slot(seq);
    // Only sequences still waited for have a slot, so a mismatch means a repeat or a packet no
    // longer expected.
    if (e.seq != seq) {
      ++duplicates_;
      return false;
    }
    e = slot_t{};
    if (retransmission && pending_ > 0) --pending_;
  }
  ++accepted_;
  reorder_.take(seq, packet, flush, drop);
  *count = reorder_.out_count();
  *array = reorder_.out();
  return true;
}

void loss_control_receiver_t::on_timer(timer_it*) { timer_work(get_tick()); }

void loss_control_receiver_t::timer_work(uint32_t now) {
  if (pending_ == 0) return;
  const uint32_t t = timeout_ms(timing_);
  list_count_ = 0;
  uint32_t given_up = 0;
  // Copied before the loop, because skip() can move the buffer's next() during the walk.
  const uint16_t next = reorder_.next();
  const uint32_t range = static_cast<uint16_t>(reorder_.high() - next);
  for (uint32_t i = 0; i <= range && i < kSlots; ++i) {
    const uint16_t s = static_cast<uint16_t>(next + i);
    slot_t& e = slot(s);
    if (e.seq != s || tick_diff(now, e.last_nack) <= t) continue;
    if (e.nacks < max_nacks_) {
      if (e.nacks != 0 && list_count_ < kSlots - 2) {
        add_to_list(s);
        ++e.nacks;
        e.last_nack = now;
      }
    } else if (fresh_ || e.nacks >= kGiveUpCount) {
      // Releases nothing by itself: packets buffered behind s leave with a later take().
      reorder_.skip(s);
      e = slot_t{};
      ++given_up;
    } else {
      // No first-time packet has set fresh_, so the count rises without a request. last_nack stays
      // as it is: with max_nacks_ at 5, ten passes reach 15 and the next one gives up.
      ++e.nacks;
    }
  }
  given_up_ += given_up;
  pending_ = pending_ > given_up ? pending_ - given_up : 0;
  send_list();
  fresh_ = false;
}

// ---- retransmission store ---------------------------------------------------------------------

void loss_control_sender_t::slot_t::release() {
  if (packet) packet->release();
  packet = nullptr;
}

// With capacity_ held to 1..512, seq % capacity_ never divides by zero or leaves a bank.
loss_control_sender_t::loss_control_sender_t(loss_control_sender_sink_it* sink, uint8_t media_index,
                                             uint32_t capacity)
    : media_index_(media_index), sink_(sink), capacity_(capacity >= 1 && capacity <= 511 ? capacity : kBankSlots) {}

loss_control_sender_t::~loss_control_sender_t() {
  for (auto& bank : banks_)
    for (slot_t& s : bank) s.release();
}

// Sequences capacity_ apart share an index. With 512, storing 517 moves packet 5 to bank 1 if it
// is younger than 2000 ms; otherwise both banks are emptied there.
void loss_control_sender_t::store(const qos_packet_header_t& header, msg_db_t* packet, uint32_t size, uint8_t timing,
                                  uint32_t now) {
  if (header.retransmission() || !packet || size == 0) return;
  const uint32_t i = header.sequence % capacity_;
  slot_t& b0 = banks_[0][i];
  slot_t& b1 = banks_[1][i];
  if (b0.packet) {
    if (tick_diff(now, b0.stored_at) >= kExpiryMs) {
      b0.release();
      b1.release();
      b1 = slot_t{};
    } else {
      b1.release();
      b1 = b0;
      // Bank 1 owns this reference now; keeping it here too would release it twice.
      b0.packet = nullptr;
    }
  }
  msg_db_t* copy = packet->duplicate();
  if (!copy) return;
  b0 = slot_t{};
  b0.seq = header.sequence;
  b0.header = header;
  b0.packet = copy;
  b0.size = size;
  b0.timing = timing;
  b0.stored_at = now;
}

loss_control_sender_t::slot_t* loss_control_sender_t::find(uint16_t seq) {
  const uint32_t i = seq % capacity_;
  if (banks_[0][i].packet && banks_[0][i].seq == seq) return &banks_[0][i];
  if (banks_[1][i].packet && banks_[1][i].seq == seq) return &banks_[1][i];
  return nullptr;
}

const msg_db_t* loss_control_sender_t::stored(int bank, uint16_t seq) const {
  const slot_t& s = banks_[bank & 1][seq % capacity_];
  return s.packet && s.seq == seq ? s.packet : nullptr;
}

void loss_control_sender_t::on_nack(const nack_t* nack, uint32_t now) {
  if (!nack || !sink_) return;
  for (uint32_t k = nack->count(); k-- > 0;) {
    slot_t* s = find(nack->sequences()[k]);
    if (!s) continue;
    // A receiver can send the same NACK up to five times; repeats within 35 ms of the last
    // retransmission go unanswered. A first request never waits.
    if (s->retransmissions != 0 && tick_diff(now, s->last_retransmission) < kMinRetransmitGapMs) continue;
    ++s->retransmissions;
    s->last_retransmission = now;
    sink_->retransmit(media_index_, s->header, s->packet, s->size, s->timing, now);
  }
}

// Ignores the 35-ms limit and leaves the retransmission count alone, so a NACK right after it is
// held back only if an earlier one was answered.
bool loss_control_sender_t::resend(uint16_t seq, uint32_t now) {
  slot_t* s = find(seq);
  if (!s || !sink_) return false;
  s->last_retransmission = now;
  sink_->retransmit(media_index_, s->header, s->packet, s->size, s->timing, now);
  return true;
}

}  // namespace tqn
