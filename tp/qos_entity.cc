/*
 * Divides an estimated send rate among media records, paces their packets, and turns receiver
 * reports into new rates, encoder commands, quality levels and log lines. Packets enter through
 * send_media(), which sends at once for direct records and queues for the others; pace() then
 * spends a byte budget taken from target_ or, in a probe, probe_rate_. Reports refresh target_
 * from the estimator, and allocate() turns it into the allotments that pace() uses. Rates are bits
 * per second and times milliseconds, so rate * ms / 8000 gives bytes. network_tick() and
 * update_level_history() read the period counts that restart_period() clears, so it has to come
 * last.
 */
#include "tp/qos_entity.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "tp/qos_sender.h"
#include "util/text_stream.h"
#include "util/thread/tick.h"

namespace tqn {
namespace {

// Computes x * num / den, capped at the 32-bit maximum; a zero den gives 0 instead of a division
// fault. The product is formed in 64 bits before the divide, so x * num has to fit there. With
// bytes, 8000 and milliseconds it yields a bit rate: 125000 bytes in 1250 ms give 800000.
uint32_t entity_frac(uint64_t x, uint64_t num, uint64_t den) {
  const uint64_t v = den ? x * num / den : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
}

// Unsigned subtraction keeps the age right when the tick counter wraps: now = 5 and then =
// 0xFFFFFFFB give 10. A "then" later than "now" comes out as a huge age, so callers must pass a
// time already reached.
uint32_t qos_entity_ago(uint32_t now, uint32_t then) { return now - then; }

// Copies in the machine's own byte order and works at unaligned offsets of the command blocks.
void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put_u16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A record with no allotment has an unbounded queue delay.
uint32_t queue_delay_of(uint64_t bytes, uint32_t allotted) {
  // An empty queue has no delay even with no allotment. Otherwise bytes * 8000 / allotted gives
  // milliseconds: 1000 bytes at 64000 bit/s wait 125 ms.
  if (allotted == 0) return bytes ? 0xFFFFFFFFu : 0;
  return entity_frac(bytes, 8000, allotted);
}

// Relaxed order is enough because the offset is a lone value that guards no other data.
std::atomic<uint32_t> g_tick_offset{0};

}  // namespace

constexpr uint8_t qos_entity_t::kTableOrder[7];

uint32_t qos_sender_tick() { return get_tick() + g_tick_offset.load(std::memory_order_relaxed); }

void set_qos_sender_tick_offset_for_testing(uint32_t ms) { g_tick_offset.store(ms, std::memory_order_relaxed); }

qos_media_range_t qos_media_table(uint8_t index) {
  switch (index) {
    case kQosMediaAudio: return {100, 40960, 61440};
    case kQosMediaDesktop: return {60, 65536, 1572864};
    case kQosMediaVideo: return {100, 24576, 2097152};
    // An index outside the three media gets zeros, so such a record starts with an empty range
    // until set_rate_range() gives it one.
    default: return {0, 0, 0};
  }
}

// ---- media description and queued packets -----------------------------------------------------

uint32_t qos_media_desc_t::word(uint32_t offset) const {
  // memcpy allows an offset that is not aligned for a 32-bit read. The offset is not checked:
  // offset + 4 must stay inside bytes.
  uint32_t v = 0;
  std::memcpy(&v, bytes + offset, 4);
  return v;
}

void qos_media_desc_t::set_word(uint32_t offset, uint32_t v) { std::memcpy(bytes + offset, &v, 4); }

// The assignment tests packet before it writes it, so the member must already be null when this
// body runs. The move constructor relies on the same.
st_qos_packet::st_qos_packet(const st_qos_packet& o) { *this = o; }

// Each copy holds its own duplicate of the message and releases it on its own. If duplicate()
// yields null the copy still has size and sequence but no packet, which is why users of a copy
// test packet.
st_qos_packet& st_qos_packet::operator=(const st_qos_packet& o) {
  if (this == &o) return *this;
  msg_db_t* dup = o.packet ? o.packet->duplicate() : nullptr;
  if (packet) packet->release();
  media_index = o.media_index;
  timing = o.timing;
  enqueue_time = o.enqueue_time;
  protect = o.protect;
  size = o.size;
  packet = dup;
  flags = o.flags;
  sequence = o.sequence;
  return *this;
}

st_qos_packet::st_qos_packet(st_qos_packet&& o) noexcept { *this = std::move(o); }

st_qos_packet& st_qos_packet::operator=(st_qos_packet&& o) noexcept {
  if (this == &o) return *this;
  if (packet) packet->release();
  media_index = o.media_index;
  timing = o.timing;
  enqueue_time = o.enqueue_time;
  protect = o.protect;
  size = o.size;
  packet = o.packet;
  flags = o.flags;
  sequence = o.sequence;
  // Ownership moves without a duplicate. Clearing the source keeps its destructor from releasing
  // the message a second time; its other fields stay as they were.
  o.packet = nullptr;
  return *this;
}

st_qos_packet::~st_qos_packet() {
  if (packet) packet->release();
}

// ---- creation ------------------------------------------------------------------------------------

qos_entity_t::qos_entity_t(qos_sender_t* sender, uint8_t controller_id, uint8_t kind)
    : sender_(sender), controller_id_(controller_id), kind_(kind), alive_(std::make_shared<qos_entity_t*>(this)) {
  // The estimator has to exist before the pacing timer is scheduled, since a tick runs pace(),
  // which uses it without a null check.
  rebuild_estimator();
  // Arms the watchdog in pace() for the shared controller, the one with id 0.
  if (controller_id_ == 0) waiting_feedback_ = true;
  // Pacing runs every 10 ms unless kind_ is 1. Then the interval depends on the controller id: 100
  // ms for desktop, 20 ms for video and 640 ms for the rest. add_media() later shortens the
  // desktop interval if the description asks for high quality.
  uint32_t interval = 10;
  if (kind_ == 1)
    interval = controller_id_ == kQosMediaDesktop ? 100 : controller_id_ == kQosMediaVideo ? 20 : 640;
  pacing_timer_.schedule(this, interval, 0, true);
}

qos_entity_t::~qos_entity_t() {
  // Both timers were scheduled with this object as their target, so they are cancelled before its
  // members go away.
  pacing_timer_.cancel();
  burst_timer_.cancel();
}

// Replaces the estimator and with it everything it had learned, then restarts target_ and
// probe_rate_ from its fresh state. Records, queues and sequence numbers are not touched. It does
// not call allocate(), so allotments keep their old values until the next split.
void qos_entity_t::rebuild_estimator() {
  uint32_t initial = controller_id_ == 1 ? 73728 : controller_id_ == 2 ? 1048576 : 524288;
  // A nonzero rate from the sender overrides the default for the controller id. For the shared
  // controller the result is then held to the sender's cap.
  if (sender_ && sender_->initial_rate()) initial = sender_->initial_rate();
  if (controller_id_ == 0 && sender_) initial = std::min(initial, sender_->rate_cap());
  estimator_ = std::make_unique<congestion_control_t>(kind_);
  if (controller_id_ == 0 && sender_) estimator_->set_rate_cap(sender_->rate_cap());
  const bool high = sender_ && sender_->high_bandwidth();
  estimator_->set_limits(20971520, high ? 6291456 : 3145728);
  // max_rate() is read after the cap and the limits have been set, so the starting rate is clamped
  // against the new settings. Keep this order.
  estimator_->set_target_rate(std::min(initial, estimator_->max_rate()));
  if (sender_ && sender_->min_rate_option()) estimator_->set_min_rate(sender_->min_rate_option());
  uint8_t probe_kind = 0;
  if (controller_id_ == 0)
    probe_kind = 1;
  else if (kind_ == 1 && controller_id_ != kQosMediaAudio)
    probe_kind = 2;
  estimator_->set_initial_probe(probe_kind, kind_ == 1 ? 2097152 : high ? 4194304 : 2097152);
  // A new estimator knows nothing of the current scene, so it is handed over again. set_scene()
  // stores scene_ before it rebuilds, which makes this the new scene and not the one being left.
  estimator_->set_scene(scene_);
  target_ = estimator_->target_rate();
  // The first probe rate lies a tenth above the target: 524288 gives 576716.
  probe_rate_ = entity_frac(target_, 11, 10);
  timing_byte_ = 0;
}

uint32_t qos_entity_t::media_count() const {
  uint32_t n = 0;
  for (const auto& m : media_) n += m ? 1 : 0;
  return n;
}

// ---- media records -------------------------------------------------------------------------------

int qos_entity_t::add_media(uint8_t index, const qos_media_desc_t& desc, qos_command_sink_it* control) {
  // This bound protects the media_ array; kQosMaxMediaIndex itself is still a valid index.
  if (index > kQosMaxMediaIndex) return -1;
  auto rec = std::make_unique<qos_app_info_t>(index);
  rec->desc = desc;
  rec->control = control;
  const qos_media_range_t range = qos_media_table(index);
  rec->minimum = range.minimum;
  rec->maximum = range.maximum;
  rec->max_nacks = desc.max_nacks();
  // Adding an index that is already present destroys the old record together with its queue, store
  // and sequence counters.
  media_[index] = std::move(rec);
  if (index == kQosMediaDesktop) {
    desktop_hq_ = desc.high_quality();
    desktop_xhq_ = desc.extra_high_quality();
    // The record must already be in media_ here because command() is given a reference to it. A
    // desktop without high quality is told at once that its queue is short, so it need not wait
    // for the first pacing step.
    if (!desktop_hq_ && control) command(*media_[index], qos_cmd::desktop_queue_short, 0, nullptr);
    // An own desktop controller paces every 100 ms, every 20 ms for high quality.
    if (kind_ == 1 && controller_id_ == kQosMediaDesktop && desktop_hq_) {
      pacing_timer_.cancel();
      pacing_timer_.schedule(this, 20, 0, true);
    }
  }
  return 0;
}

void qos_entity_t::remove_media(uint8_t index) {
  if (index <= kQosMaxMediaIndex) media_[index].reset();
}

void qos_entity_t::set_transport(uint8_t index, qos_sender_transport* transport, bool feedback) {
  qos_app_info_t* rec = media(index);
  // The feedback flag belongs to the entity, so it is stored even when the index has no record.
  feedback_ = feedback;
  feedback_set_ = true;
  if (!rec) return;
  rec->transport = transport;
  // Carries out a reset asked for earlier through reset(). Numbering restarts at 0, and the store
  // and redundancy slots go because they are keyed by the old sequence numbers.
  if (rec->pending_reset) {
    rec->pending_reset = false;
    rec->seq_unprotected = rec->seq_protected = 0;
    rec->store.reset();
    rec->redundancy.reset();
    std::deque<st_qos_packet> kept;
    for (auto& p : rec->queue) {
      // Bit 0 marks a queued repair, which carries a sequence number from the old numbering and is
      // dropped. New media has no number until it is sent, so it is kept in its order. The min()
      // keeps queued_bytes from wrapping below zero.
      if (p.flags & 1) {
        rec->queued_bytes -= std::min<uint64_t>(rec->queued_bytes, p.size);
      } else {
        kept.push_back(std::move(p));
      }
    }
    rec->queue.swap(kept);
  }
}

void qos_entity_t::set_rate_range(uint8_t index, uint32_t minimum, uint32_t maximum) {
  if (qos_app_info_t* rec = media(index)) {
    rec->minimum = minimum;
    rec->maximum = maximum;
  }
}

void qos_entity_t::set_app_limited(uint8_t index, uint32_t value) {
  qos_app_info_t* rec = media(index);
  if (!rec) return;
  // One record with another value is enough to make the entity not limited. The result is
  // provisional: allocate() recomputes app_limited_ from the rates, and a report list clears it
  // first if there is a desktop record.
  rec->app_limited_value = value;
  // The entity is application-limited when every present record says so.
  bool all = true;
  for (const auto& r : media_)
    if (r) all = all && r->app_limited_value == 1;
  app_limited_ = all;
}

void qos_entity_t::set_active(uint8_t index, bool active) {
  if (qos_app_info_t* rec = media(index)) rec->active = active;
}

// The record is only marked here; its counters and queue are handled when set_transport() next
// runs for the index. The estimator, in contrast, is rebuilt at once if asked.
void qos_entity_t::reset(uint8_t index, bool rebuild) {
  if (qos_app_info_t* rec = media(index)) rec->pending_reset = true;
  if (rebuild) rebuild_estimator();
}

void qos_entity_t::set_scene(uint8_t s, uint8_t type) {
  // Keeps the scene as requested for the QOS log line, while scene_ holds the one in force after
  // the mapping below.
  asked_scene_ = s;
  // With feedback on, a request other than 3 is remapped: type 3 forces scene 3, and type 1 or a
  // current scene of 1 forces scene 1. So once in scene 1, a request for 2 stays in 1 unless the
  // type is 3.
  if (feedback_ && s != 3) {
    if (type == 3)
      s = 3;
    else if (scene_ == 1 || type == 1)
      s = 1;
  }
  const uint8_t old = scene_;
  scene_ = s;
  // Scene 3 narrows the estimator's limits, so leaving it starts from a new estimator instead of
  // undoing the settings one by one.
  if (old == 3 && s != 3) rebuild_estimator();
  // Entering scene 3 fixes both limits to one value and starts at half of it: controller 0 or 2
  // gets 1048576 and begins at 524288. A running burst is ended here without the end PDU that
  // on_timer() would send.
  if (s == 3 && old != 3) {
    const uint32_t limit = controller_id_ == 0 || controller_id_ == 2 ? 1048576 : 921600;
    estimator_->set_limits(limit, limit);
    estimator_->set_target_rate(limit / 2);
    estimator_->set_initial_probe(1, limit);
    target_ = limit / 2;
    burst_timer_.cancel();
    burst_active_ = false;
    estimator_->stop_probe(qos_sender_tick());
    stop_probing();
  }
  if (controller_id_ == 0 && (s == 1 || s == 3))
    estimator_->set_min_rate(sender_ && sender_->min_rate_option() ? sender_->min_rate_option() : 20480);
  estimator_->set_scene(s);
  allocate();
}

// Wraps the data in a block, hands it to the record's sink and drops this reference as soon as the
// callback returns. A record without a sink ignores the command, so callers need no check of their
// own.
void qos_entity_t::command(qos_app_info_t& rec, uint32_t code, uint32_t length, const void* data) {
  if (!rec.control) return;
  qos_command_block_t* b = qos_command_block_t::create(code, length, data);
  rec.control->on_qos_command(rec.media_index, b);
  b->release();
}

// ---- packet headers --------------------------------------------------------------------------------

qos_packet_header_t qos_entity_t::make_header(qos_app_info_t& rec, uint32_t now, bool protect, bool padding) {
  qos_packet_header_t h;
  // Control byte: controller id from bit 5 up, media index in bits 2 to 4, burst in bit 1, padding
  // in bit 0. Controller 1 with media 1 outside a burst gives 32 + 4 = 36.
  h.control = static_cast<uint8_t>((controller_id_ << 5) | ((rec.media_index & 7) << 2) | (burst_active_ ? 2 : 0) |
                                   (padding ? 1 : 0));
  h.timing = estimator_->timing_byte();
  h.send_time = now;
  // A burst has its own numbering, which takes precedence over protect. The number uses 15 bits
  // and bit 15 carries the generation, so packets of two successive bursts can be told apart.
  // Outside a burst, protected and unprotected packets count separately.
  if (burst_active_) {
    h.sequence = static_cast<uint16_t>((burst_seq_ & 0x7FFF) | (burst_generation_ ? 0x8000 : 0));
    h.flags = 0;
    burst_seq_ = static_cast<uint16_t>((burst_seq_ + 1) & 0x7FFF);
  } else if (protect) {
    h.sequence = rec.seq_protected++;
    h.flags = 2;
  } else {
    h.sequence = rec.seq_unprotected++;
    h.flags = 0;
  }
  return h;
}

// Gives back the number drawn by make_header() after a failed send, so the refusal leaves no gap
// that would look like loss. It must run before another header is made for the same counter. The
// counter is chosen from the header, not from the current state, and a repair drew no number.
void qos_entity_t::step_back(qos_app_info_t& rec, const qos_packet_header_t& h) {
  if (h.retransmission()) return;
  if (h.in_burst())
    burst_seq_ = static_cast<uint16_t>((burst_seq_ - 1) & 0x7FFF);
  else if (h.nack_protected())
    --rec.seq_protected;
  else
    --rec.seq_unprotected;
}

void qos_entity_t::count_sent(qos_app_info_t& rec, uint32_t bytes, uint32_t now, bool retransmission) {
  // window_bytes is per record and window_total_ covers the entity; pace() turns both into rates.
  rec.window_bytes += bytes;
  if (retransmission) rec.window_retrans_bytes += bytes;
  window_total_ += bytes;
  if (burst_active_) burst_bytes_ += bytes;
  // Counts distinct seconds with traffic, not elapsed time: sends at 1200, 1900 and 2100 ms touch
  // two seconds. pace() and network_tick() use this count to skip records that have hardly sent.
  const uint32_t second = now / 1000;
  if (second != rec.last_send_second) {
    rec.last_send_second = second;
    ++rec.send_seconds;
  }
}

// ---- sending ---------------------------------------------------------------------------------------

int qos_entity_t::send_media(uint8_t index, uint8_t timing, uint32_t now, msg_db_t* packet, uint32_t size,
                             bool protect) {
  // Takes a packet in one of two ways. A direct record sends immediately and its bytes are charged
  // to the budget afterwards; any other record queues a duplicate and leaves the sending to
  // pace(). The caller keeps its own reference in both cases.
  qos_app_info_t* rec = media(index);
  if (!rec || !packet) return -1;
  // Only the shared entity protects: desktop always, others when asked.
  protect = controller_id_ == 0 && (index == kQosMediaDesktop || protect);
  if (rec->direct()) {
    int result = 0;
    qos_packet_header_t h = make_header(*rec, now, protect, false);
    if (protect) {
      if (!rec->store) rec->store = std::make_unique<loss_control_sender_t>(this, index, kStoreSlots);
      rec->store->store(h, packet, size, timing, now);
    } else if (index == kQosMediaAudio && controller_id_ == 0 && rec->redundancy_level > 0) {
      if (!rec->redundancy) rec->redundancy = std::make_unique<qos_app_info_t::redundancy_slot_t[]>(kRedundancySlots);
      // The farthest copy first: 16, 12, 8, 4 sequences back for level 4.
      for (int back = 4 * rec->redundancy_level; back >= 4; back -= 4)
        send_retrans_redundancy(*rec, static_cast<uint16_t>(h.sequence - back), now);
      auto& slot = rec->redundancy[h.sequence % kRedundancySlots];
      // Assigning an empty packet releases the message of the older sequence that used this slot.
      slot.p = st_qos_packet{};
      slot.p.packet = packet->duplicate();
      slot.p.size = size;
      slot.p.sequence = h.sequence;
      slot.header = h;
      // A failed duplicate leaves the slot unused, so it is skipped when its turn to be repeated
      // comes.
      slot.used = slot.p.packet != nullptr;
    }
    if (rec->transport && rec->transport->send(index, h, packet, size) != 0) {
      step_back(*rec, h);
      result = -1;
    }
    count_sent(*rec, size, now, false);
    // pace() subtracts these bytes from the next budget, so direct traffic reduces what the queues
    // may send.
    direct_ += size;
    pace(now);
    return result;
  }
  st_qos_packet p;
  p.media_index = index;
  p.timing = timing;
  p.enqueue_time = now;
  p.protect = protect ? 1 : 0;
  p.size = size;
  p.packet = packet->duplicate();
  // Checked before the queue is touched, so a failed duplicate leaves the queue and its byte count
  // unchanged.
  if (!p.packet) return -1;
  rec->queue.push_back(std::move(p));
  rec->queued_bytes += size;
  // The delay has to be current before trim_queue(), which decides from it whether to clear the
  // queue.
  update_queue_delay(*rec);
  trim_queue(*rec, now);
  pace(now);
  return 0;
}

void qos_entity_t::send_retrans_redundancy(qos_app_info_t& rec, uint16_t seq, uint32_t now) {
  auto& slot = rec.redundancy[seq % kRedundancySlots];
  // The slot is shared by sequences that are equal modulo the slot count, so the stored number is
  // compared before use.
  if (!slot.used || slot.p.sequence != seq || !rec.transport) return;
  // A copy of the header is changed, so the slot keeps its original flags for the later repeats.
  // The sequence stays the same, which lets the copy stand in for the original.
  qos_packet_header_t h = slot.header;
  h.flags |= 1;
  h.send_time = now;
  h.timing = estimator_->timing_byte();
  if (rec.transport->send(rec.media_index, h, slot.p.packet, slot.p.size) == 0)
    count_sent(rec, slot.p.size, now, true);
}

void qos_entity_t::update_queue_delay(qos_app_info_t& rec) {
  rec.queue_delay = queue_delay_of(rec.queued_bytes, rec.allotted);
  const uint32_t limit = rec.desc.queue_limit();
  // Two thresholds keep queue_full from flickering: it is set at the described limit and cleared
  // below 50 ms, and in between it keeps its value. With a limit of 300, a queue at 320 ms is full
  // and stays so at 100 ms. A limit of 0 means it is not set here.
  if (limit && rec.queue_delay >= limit)
    rec.queue_full = true;
  else if (rec.queue_delay < 50)
    rec.queue_full = false;
}

void qos_entity_t::trim_queue(qos_app_info_t& rec, uint32_t now) {
  // Media other than desktop loses packets older than 10 s from the front. The loop stops at the
  // first younger packet, so a fresh repair at the front holds it up until that repair has left.
  if (rec.media_index != kQosMediaDesktop) {
    bool dropped = false;
    while (!rec.queue.empty() && qos_entity_ago(now, rec.queue.front().enqueue_time) > 10000) {
      rec.queued_bytes -= std::min<uint64_t>(rec.queued_bytes, rec.queue.front().size);
      rec.queue.pop_front();
      dropped = true;
    }
    if (dropped) update_queue_delay(rec);
  }
  // Clearing empties the whole queue, repairs included. The byte threshold spares small queues
  // even with no allotment: video with 9000 queued bytes and allotted 0 is cleared, with 7000 it
  // is kept.
  bool clear = false;
  if (rec.media_index == kQosMediaVideo)
    clear = rec.queued_bytes > 8000 && (rec.queue_delay > rec.desc.clear_limit() || rec.allotted == 0);
  else if (rec.media_index == kQosMediaDesktop && desktop_hq_)
    clear = rec.queued_bytes > 10000 && (rec.queue_delay > 3000 || rec.allotted == 0);
  if (clear) {
    rec.queue.clear();
    rec.queued_bytes = 0;
    update_queue_delay(rec);
  }
}

// Sends the given packet without removing it; the caller pops it on success and leaves it at the
// front on failure. New media gets its number here and not when queued, so numbers follow the
// order of sending.
int qos_entity_t::send_packet(qos_app_info_t& rec, st_qos_packet& p, uint32_t now) {
  qos_packet_header_t h;
  const bool retrans = p.flags & 1;
  // A repair keeps the sequence and flags it was queued with, and only the send time and timing
  // byte are fresh. It is not stored again.
  if (retrans) {
    h.control = static_cast<uint8_t>((controller_id_ << 5) | ((rec.media_index & 7) << 2));
    h.timing = estimator_->timing_byte();
    h.send_time = now;
    h.sequence = p.sequence;
    h.flags = static_cast<uint8_t>(p.flags);
  } else {
    h = make_header(rec, now, p.protect != 0, false);
    if (p.protect) {
      if (!rec.store) rec.store = std::make_unique<loss_control_sender_t>(this, rec.media_index, kStoreSlots);
      rec.store->store(h, p.packet, p.size, p.timing, now);
    }
  }
  if (rec.transport && rec.transport->send(rec.media_index, h, p.packet, p.size) != 0) {
    step_back(rec, h);
    return -1;
  }
  count_sent(rec, p.size, now, retrans);
  return 0;
}

// Reacts to a refused send for kinds 1 and 2 by ending the probe and letting the estimator lower
// the target. An own desktop without high quality keeps its rate, and its source is told that the
// queue is long instead.
void qos_entity_t::on_refused(qos_app_info_t& rec, uint32_t now) {
  const bool desktop_case = kind_ == 1 && rec.media_index == kQosMediaDesktop && !desktop_hq_;
  if (desktop_case) {
    command(rec, qos_cmd::desktop_queue_long, 0, nullptr);
    desktop_signal_ = false;
  }
  if (kind_ == 1 || kind_ == 2) {
    stop_probing();
    if (!desktop_case) {
      // The local starts as target_, so the target stays unchanged if the estimator leaves it
      // alone.
      uint32_t out = target_;
      estimator_->on_backpressure(now, &out);
      target_ = out;
    }
  }
}

void qos_entity_t::retransmit(uint8_t media_index, const qos_packet_header_t& header, msg_db_t* packet, uint32_t size,
                              uint8_t timing, uint32_t now) {
  // A direct record resends at once with the original sequence and bit 0 set in the flags. Other
  // records queue the repair, which send_packet() recognises later by the same bit.
  qos_app_info_t* rec = media(media_index);
  if (!rec || !packet) return;
  if (rec->direct()) {
    qos_packet_header_t h = header;
    h.flags |= 1;
    h.send_time = now;
    h.timing = estimator_->timing_byte();
    if (rec->transport && rec->transport->send(media_index, h, packet, size) == 0) count_sent(*rec, size, now, true);
    return;
  }
  st_qos_packet p;
  p.media_index = media_index;
  p.timing = timing;
  p.enqueue_time = now;
  p.size = size;
  p.packet = packet->duplicate();
  p.flags = static_cast<uint16_t>(header.flags | 1);
  p.sequence = header.sequence;
  if (!p.packet) return;
  // A repair goes ahead of new media.
  rec->queue.push_front(std::move(p));
  rec->queued_bytes += size;
  update_queue_delay(*rec);
}

void qos_entity_t::on_nack(uint8_t index, const nack_t* nack, uint32_t now) {
  qos_app_info_t* rec = media(index);
  // No store before the first protected packet, nor on an own entity: nothing to repair.
  if (!rec || !rec->store || !nack) return;
  rec->store->on_nack(nack, now);
  // Pacing runs right away so that queued repairs need not wait for the next timer tick.
  pace(now);
}

// ---- pacing ----------------------------------------------------------------------------------------

void qos_entity_t::pace(uint32_t now) {
  // The first call just starts the clocks; there is no elapsed time yet from which a budget could
  // be worked out.
  if (!pace_started_) {
    pace_started_ = true;
    last_tick_ = now;
    window_start_ = now;
    if (!wait_started_) {
      wait_started_ = true;
      wait_start_ = now;
    }
    return;
  }
  uint32_t e = qos_entity_ago(now, last_tick_);
  const bool burst_or_probe = probing_ || burst_active_;
  // Limits the credit after a stall on the shared controller. At 800000 bit/s a gap of 700 ms
  // would release 70000 bytes at once; capped at 200 ms it releases 20000. A probe is held to 100
  // ms.
  if (controller_id_ == 0 && e > 100) e = burst_or_probe ? 100 : std::min<uint32_t>(e, 200);
  // Calls within the same millisecond stop here before last_tick_ moves. Bytes already added to
  // direct_ stay there for the next step.
  if (e == 0) return;
  last_tick_ = now;

  // 2. Feedback watchdog.
  if (waiting_feedback_ && !report_received_ && qos_entity_ago(now, wait_start_) > 3000 && (scene_ == 1 || scene_ == 3)) {
    for (uint8_t m : kTableOrder) {
      qos_app_info_t* rec = media(m);
      if (rec && rec->send_seconds > 2) {
        stop_probing();
        estimator_->enter_limited_mode(now, &target_);
        break;
      }
    }
  }
  // 3. A probe without news for 5 s ends.
  if (controller_id_ == 0 && probing_ && qos_entity_ago(now, probing_stamp_) > 5000) {
    estimator_->stop_probe(now);
    stop_probing();
  }
  // 4. Desktop queue signals.
  if (qos_app_info_t* d = media(kQosMediaDesktop); d && !desktop_hq_) {
    if (kind_ == 1) {
      if (d->queue.empty() && !desktop_empty_sent_) {
        desktop_empty_sent_ = true;
        command(*d, qos_cmd::desktop_queue_short, 0, nullptr);
      }
    } else if (!desktop_signal_ && d->queue_delay < 500) {
      command(*d, qos_cmd::desktop_queue_short, 0, nullptr);
      desktop_signal_ = true;
    } else if (desktop_signal_ && d->queue_delay > 600) {
      command(*d, qos_cmd::desktop_queue_long, 0, nullptr);
      desktop_signal_ = false;
    }
  }
  // 5. The rate window.
  const uint32_t w = qos_entity_ago(now, window_start_);
  if (w > 1000) {
    // Rates are measured when the window closes between 1 and 2 s. A longer window means pacing
    // had stalled and the average would mislead, so its counts are dropped and the previous rates
    // stay.
    if (w < 2000) {
      total_rate_ = entity_frac(window_total_, 8000, w);
      uint64_t media_sum = 0;
      bool resplit = false;
      for (auto& r : media_) {
        if (!r) continue;
        r->measured_rate = entity_frac(r->window_bytes, 8000, w);
        const uint32_t fresh = entity_frac(r->window_retrans_bytes, 8000, w);
        // The repair rate is smoothed as three parts old and one part new. Without repairs it
        // falls by a quarter per window and drops to 0 below 1024, since integer decay would
        // otherwise leave a small remainder for long.
        r->retrans_rate = r->window_retrans_bytes ? static_cast<uint32_t>((3 * uint64_t{r->retrans_rate} + fresh) / 4)
                                                  : entity_frac(r->retrans_rate, 3, 4);
        if (r->retrans_rate < 1024 && !r->window_retrans_bytes) r->retrans_rate = 0;
        media_sum += r->measured_rate;
        if (r->media_index == kQosMediaAudio) {
          // The audio maximum follows what audio really sends plus a tenth, with a floor of 8192:
          // a measured 40000 gives 44000. The minimum is pulled down with it so the range stays
          // valid, and the split is redone so other media can use the difference.
          const uint32_t top = std::max<uint32_t>(entity_frac(r->measured_rate, 11, 10), 8192);
          if (top != r->maximum) {
            r->maximum = top;
            r->minimum = std::min(r->minimum, top);
            resplit = true;
          }
        }
      }
      media_rate_ = static_cast<uint32_t>(std::min<uint64_t>(media_sum, 0xFFFFFFFFu));
      if (resplit) allocate();
      // During a burst, and for 1.5 s after burst_stamp_, the rates would include burst traffic,
      // so the estimator is not given them.
      if (!burst_active_ && qos_entity_ago(now, burst_stamp_) > 1500) estimator_->on_send_rates(total_rate_, media_rate_);
    }
    window_start_ = now;
    window_total_ = 0;
    for (auto& r : media_)
      if (r) r->window_bytes = r->window_retrans_bytes = 0;
  }

  // 6. Budget.
  const bool prob = probing_ || burst_active_;
  uint64_t queued = 0;
  for (auto& r : media_)
    if (r) queued += r->queued_bytes;
  uint64_t rate;
  if (prob) {
    rate = probe_rate_;
    // For the first 2 s of a probe the rate does not fall below the target.
    if (target_ > rate && qos_entity_ago(now, probe_begin_) < 2000) rate = target_;
    // Leftover budget is kept only in a probe, at most 2048 bytes. Otherwise it is dropped, so
    // quiet steps cannot add up to a later burst.
    carry_ = std::min<uint64_t>(carry_, 2048);
  } else {
    // With nothing queued and no probe there is nothing to pace, so bytes already sent directly
    // are forgiven.
    if (queued == 0) {
      direct_ = debt_ = 0;
      return;
    }
    rate = target_;
    carry_ = 0;
  }
  // Budget in bytes for the elapsed time: 524288 bit/s over 10 ms gives 655.
  int64_t b = static_cast<int64_t>(rate * e / 8000 + carry_);
  // Direct traffic has used more than this step allows, so the queues wait and the excess becomes
  // debt. Debt worth more than 100 ms of the rate is written off, so one large direct packet
  // cannot block the queues for long. After a gap of 100 ms or more this branch is skipped.
  if (e < 100 && direct_ + debt_ > static_cast<uint64_t>(b)) {
    debt_ = direct_ + debt_ - static_cast<uint64_t>(b);
    if (debt_ > rate * 100 / 8000) debt_ = 0;
    direct_ = 0;
    carry_ = 0;
    // The time still passed for the queues: their shares wait for the next step, so a run of
    // debt steps does not cost the queues their part of the rate.
    for (uint8_t m : kTableOrder)
      if (qos_app_info_t* rec = media(m); rec && !rec->direct() && !rec->queue.empty())
        rec->carried += uint64_t{rec->allotted} * e / 8000;
    return;
  }
  b -= static_cast<int64_t>(debt_ + direct_);
  debt_ = direct_ = 0;
  // The budget can go negative when the step was 100 ms or longer; the shortfall is kept as debt.
  if (b < 0) {
    debt_ = static_cast<uint64_t>(-b);
    b = 0;
  }
  // Remembered from before the passes, so that step 9 can compare the whole budget with what was
  // queued at the start.
  const int64_t first_budget = b;

  // 7. First pass: each queue its own share.
  for (uint8_t m : kTableOrder) {
    qos_app_info_t* rec = media(m);
    if (!rec || rec->direct()) continue;
    if (rec->queue.empty()) {
      // A record with an empty queue loses its saved share and cannot hoard credit while idle.
      rec->carried = 0;
      continue;
    }
    uint64_t share = uint64_t{rec->allotted} * e / 8000 + rec->carried;
    uint64_t used = 0;
    rec->carried = 0;
    while (!rec->queue.empty()) {
      st_qos_packet& p = rec->queue.front();
      // A packet larger than the share waits, and the unspent part is carried over. With 80000
      // allotted and 10 ms steps the share grows by 100 bytes, so a 1000-byte packet passes on the
      // tenth step at the latest unless the second pass sends it sooner. used stays within share,
      // so the subtraction cannot wrap.
      if (p.size > share - used) {
        rec->carried = share - used;
        break;
      }
      if (send_packet(*rec, p, now) != 0) {
        // The refused packet stays at the front for a later step. The rest of this share is not
        // carried over.
        on_refused(*rec, now);
        break;
      }
      used += p.size;
      // p refers to the front element, so its size has to be read before pop_front() destroys it.
      rec->queued_bytes -= std::min<uint64_t>(rec->queued_bytes, p.size);
      rec->queue.pop_front();
    }
    update_queue_delay(*rec);
    b -= static_cast<int64_t>(used);
  }
  // Carried shares can take the pass above this step's budget; the excess is repaid from the next
  // one.
  if (b < 0) {
    debt_ += static_cast<uint64_t>(-b);
    b = 0;
  }
  // 8. Second pass with what is left.
  if (b > 0) {
    for (uint8_t m : kTableOrder) {
      qos_app_info_t* rec = media(m);
      if (!rec || rec->direct()) continue;
      while (!rec->queue.empty() && b > 0) {
        st_qos_packet& p = rec->queue.front();
        // A front packet that does not fit takes the whole remainder as credit for its record, and
        // the pass ends. Smaller packets of later records do not slip past it.
        if (p.size > static_cast<uint64_t>(b)) {
          rec->carried += static_cast<uint64_t>(b);
          b = 0;
          break;
        }
        // A refusal here is counted and, for an own desktop without high quality, signalled, but
        // it does not lower the target as on_refused() does.
        if (send_packet(*rec, p, now) != 0) {
          ++consecutive_failures_;
          if (kind_ == 1 && m == kQosMediaDesktop && !desktop_hq_) command(*rec, qos_cmd::desktop_queue_long, 0, nullptr);
          break;
        }
        consecutive_failures_ = 0;
        b -= p.size;
        rec->queued_bytes -= std::min<uint64_t>(rec->queued_bytes, p.size);
        rec->queue.pop_front();
      }
      update_queue_delay(*rec);
      if (b == 0) break;
    }
  }
  // 9. Carry, or pad a probe.
  if (prob && b > 0 && static_cast<uint64_t>(first_budget) > queued) {
    carry_ = 0;
    send_padding(static_cast<uint32_t>(std::min<int64_t>(b, 0xFFFFFFF)), now);
  } else {
    carry_ = static_cast<uint64_t>(b);
  }
}

void qos_entity_t::send_padding(uint32_t bytes, uint32_t now) {
  qos_app_info_t* rec = nullptr;
  // Padding belongs to no media, so the present record with the highest index lends its index and
  // sequence counter.
  for (int i = 6; i >= 0 && !rec; --i) rec = media(static_cast<uint8_t>(i));
  if (!rec || !sender_) return;
  // Whole blocks are sent and the remainder waits in padding_carry_, so small budgets add up to a
  // block over several steps.
  uint64_t n = padding_carry_ + bytes;
  uint8_t block[kPaddingBlock];
  while (n >= kPaddingBlock) {
    std::memset(block, static_cast<uint8_t>(padding_number_), sizeof block);
    qos_packet_header_t h = make_header(*rec, now, false, true);
    qos_probe_dummy_data_pdu_t pdu(h, kPaddingBlock, block);
    if (sender_->send_pdu(2, rec->media_index, pdu) != 0) {
      step_back(*rec, h);
      on_refused(*rec, now);
      // After a refusal the remaining padding is discarded, so it is not tried again in the next
      // step.
      n = 0;
      break;
    }
    ++padding_number_;
    count_sent(*rec, kPaddingBlock, now, false);
    // count_sent() added the block to both the record and the total. Taking it off the record
    // leaves it in total_rate_ but out of media_rate_, and the estimator receives both figures.
    rec->window_bytes -= kPaddingBlock;  // padding is no media
    n -= kPaddingBlock;
  }
  padding_carry_ = n;
}

void qos_msg_t::execute() {
  // The message holds a weak link to the entity's alive_ pointer. If the entity is gone, lock()
  // gives null and the message does nothing.
  if (auto e = entity_.lock()) (*e)->pace(qos_sender_tick());
}

void qos_entity_t::on_timer(timer_it* timer) {
  const uint32_t now = qos_sender_tick();
  if (timer == &burst_timer_) {
    // The burst timer is repeating but should act once, so it cancels itself first. burst_active_
    // may already be false because set_scene() can end a burst early.
    burst_timer_.cancel();
    if (!burst_active_) return;
    burst_active_ = false;
    burst_stamp_ = now;
    // Closes the burst for the receiver with the next sequence and the generation, which tell it
    // how many packets to expect and from which burst.
    qos_probe_end_pdu_t pdu(controller_id_, burst_seq_, burst_generation_);
    if (sender_) sender_->send_pdu(1, kQosMediaAudio, pdu);
    return;
  }
  pace(now);
}

// ---- probe bursts ----------------------------------------------------------------------------------

void qos_entity_t::start_probe_burst(uint32_t rate, uint32_t value, uint32_t duration, bool check) {
  const uint32_t now = qos_sender_tick();
  if (burst_active_) return;
  // With check set, a new burst must wait 2 s after the last one ended or was reported, provided a
  // probe report has been seen. The very first burst is therefore not delayed.
  if (check && probe_report_received_ && qos_entity_ago(now, burst_stamp_) < 2000) return;
  probe_rate_ = rate;
  burst_active_ = true;
  burst_value_ = value;
  burst_duration_ = duration;
  burst_bytes_ = 0;
  // Flipping the generation separates this burst from late packets of the previous one, whose
  // numbers also began at 0.
  burst_generation_ ^= 1;
  burst_seq_ = 0;
  burst_timer_.cancel();
  // No packets are sent here. pace() switches to probe_rate_ because burst_active_ is set, and
  // on_timer() ends the burst after at least 10 ms.
  burst_timer_.schedule(this, std::max<uint32_t>(duration, 10), 0, true);
}

void qos_entity_t::on_probe_report(uint32_t now, const qos_report_entry_t& entry) {
  burst_stamp_ = now;
  probe_report_received_ = true;
  const uint32_t sent = burst_seq_ + 1u;
  // A report covering less than half of the packets or of the planned time is too thin to judge.
  // With 40 burst packets sent is 41, so an expected count of 19 is ignored and 20 is used. The
  // time stamp above is taken in either case.
  if (entry.expected < sent / 2 || entry.duration < burst_duration_ / 2) return;
  cc_probe_report_t p;
  p.burst_rate = probe_rate_;
  p.burst_bytes = burst_bytes_;
  p.packets_sent = sent;
  p.planned_duration = burst_duration_;
  p.duration = entry.duration;
  p.received_rate = entry.received_rate;
  p.expected = entry.expected;
  p.lost = entry.lost;
  p.queue_delay = entry.queue_delay;
  p.last_send_time = entry.last_send_time;
  p.idle = entry.idle;
  const cc_probe_verdict_t v = estimator_->evaluate_probe_report(now, p);
  target_ = estimator_->target_rate();
  for (auto& r : media_) {
    if (!r) continue;
    r->last_expected = entry.expected;
    // Duplicates or odd counts could make lost exceed expected, so it is clamped for the encoder
    // command.
    r->last_effective_lost = std::min(entry.lost, entry.expected);
  }
  allocate();
  timing_byte_ = estimator_->timing_byte();
  // allocate() has just refreshed app_limited_, so this must stay after it. A poor or unusable
  // result lengthens the interval by 10 s up to 20 s (5000, 15000, 20000); a good one returns it
  // to 5 s.
  if (v.verdict != 0 || app_limited_ || burst_active_)
    burst_interval_ = std::min<uint32_t>(burst_interval_ + 10000, 20000);
  else
    burst_interval_ = 5000;
}

// ---- reports -----------------------------------------------------------------------------------------

uint32_t qos_entity_t::effective_lost(const qos_app_info_t& rec, uint32_t expected, uint32_t lost, uint32_t c1,
                                      uint32_t c3) const {
  // Estimates the loss passed to the encoder from two pattern counts; audio takes the raw count.
  // When c3 dominates, only c1 counts. Otherwise c3 is added, at one and a half times unless video
  // can be repaired, and the sum is held to expected. For desktop with expected 100 and c1 = 4: c3
  // = 6 gives 13, while c3 = 30 exceeds 5 * 4 and gives 4.
  if (rec.media_index == kQosMediaAudio) return lost;
  const bool video_retrans = rec.media_index == kQosMediaVideo && rec.max_nacks > 0;
  const uint64_t b = video_retrans ? 30 : 5;
  if (uint64_t{c3} > b * c1) return std::min(expected, c1);
  const uint64_t v = video_retrans ? uint64_t{c1} + c3 : uint64_t{c1} + uint64_t{c3} * 3 / 2;
  return static_cast<uint32_t>(std::min<uint64_t>(expected, v));
}

void qos_entity_t::on_report_list(uint32_t now, const cc_report_list_t& list, bool* confirm_request) {
  if (confirm_request) *confirm_request = false;
  // 1.
  if (!long_rtt_ && controller_id_ == 0 && scene_ == 1) {
    bool all = true;
    for (const auto& e : list.entries) all = all && e.rtt >= 3000;
    long_rtt_ = all;
  }
  report_received_ = true;
  if (media(kQosMediaDesktop)) app_limited_ = false;
  // 2.
  cc_result_t r;
  // An own desktop controller without high quality runs at a fixed rate. The estimator is still
  // given the round trips, but it does not choose the target, and the loss figures for the
  // encoder, the split and the encoder commands are skipped.
  const bool desktop_fixed = kind_ == 1 && controller_id_ == kQosMediaDesktop && !desktop_hq_;
  if (desktop_fixed) {
    estimator_->on_rtt_only_report(now, list);
    target_ = desktop_xhq_ ? 2560000 : 10485760;
    r.rate_out = target_;
    r.probe_flag = 1;
    r.decision = 1;
  } else {
    r = estimator_->on_report(now, app_limited_, list);
    target_ = r.rate_out;
    if (r.probe_flag == 4) probe_rate_ = r.probe_rate;
    if (r.confirm_request) {
      estimator_->set_confirmed(true);
      if (confirm_request) *confirm_request = true;
    }
  }
  timing_byte_ = estimator_->timing_byte();
  if (!desktop_fixed) {
    if (estimator_->reason() != 0) write_netcontrol_line();
    if (r.period) write_qos_line();
  }
  // 3 and 4, per entry of a present record.
  for (const auto& e : list.entries) {
    qos_app_info_t* rec = media(e.media_index);
    if (!rec) continue;
    const uint32_t c1 = e.pattern[1], c3 = e.pattern[3];
    if (!desktop_fixed) {
      rec->last_expected = e.expected;
      rec->last_effective_lost = effective_lost(*rec, e.expected, e.lost, c1, c3);
      rec->effective_window.add(e.expected, rec->last_effective_lost);
    }
    auto& p = rec->period;
    ++p.reports;
    p.expected += e.expected;
    p.lost += e.lost;
    p.jitter += e.jitter;
    p.queue_delay += e.queue_delay;
    // The period starts from zeros, so the first report has to set the minimum; min() alone would
    // leave it at 0. reports has already been incremented at this point.
    p.q_min = p.reports == 1 ? e.queue_delay : std::min(p.q_min, e.queue_delay);
    p.q_max = std::max(p.q_max, e.queue_delay);
    rec->raw_window.add(e.expected, e.lost);
    const uint32_t l2 = rec->raw_window.loss();
    // The first report seeds the averages so they need not climb from zero. Round trip starts at
    // the reported value, while loss starts at a half and three quarters so that one bad list does
    // not look like lasting loss.
    if (!rec->stats_seen) {
      rec->stats_seen = true;
      rec->srtt16 = e.rtt;
      rec->loss16 = l2 / 2;
      rec->loss4 = l2 * 3 / 4;
    } else {
      // Weighted 15 to 1 with 8 added for rounding: 160 followed by 320 gives 170. loss16 moves
      // slowly and drives audio redundancy; loss4 reacts faster and drives the room for repairs.
      rec->srtt16 = static_cast<uint32_t>((15 * uint64_t{rec->srtt16} + e.rtt + 8) / 16);
      rec->loss16 = (l2 + 15 * rec->loss16) / 16;
      rec->loss4 = (l2 + 3 * rec->loss4) / 4;
    }
    p.base_rtt = estimator_->base_rtt();
    p.rtt_max = std::max(p.rtt_max, e.rtt);
    p.l2_max = std::max(p.l2_max, l2);
    p.c3_max = std::max(p.c3_max, c3);
    p.rtt_sum += e.rtt;
    const bool desktop_kind1 = rec->media_index == kQosMediaDesktop && rec->desc.kind() == 1 && !desktop_hq_;
    if (!desktop_kind1) {
      // A direct record is not paced by its allotment, so the entity's target is counted as its
      // rate.
      p.rate_sum += rec->direct() ? target_ : rec->allotted;
      ++p.rate_reports;
    }
    p.measured_sum += rec->measured_rate;
    const bool audio = rec->media_index == kQosMediaAudio;
    // A report is bad when loss is above 200 per thousand and c3 is far larger than c1, or when
    // both the window and this entry are above 400. For audio with c1 = 1 the factor is 10, so c3
    // = 11 at loss 250 counts as bad and c3 = 10 does not.
    const uint64_t k = c1 <= 2 ? (audio ? 10 : 15) : (audio ? 4 : 5);
    const uint32_t entry_loss = e.expected ? entity_frac(e.lost, 1000, e.expected) : 0;
    if ((l2 > 200 && uint64_t{c3} > k * c1) || (l2 > 400 && entry_loss > 400)) ++p.bad_reports;
    if (audio && controller_id_ == 0) {
      const uint32_t s = rec->loss16;
      // Higher loss buys more repeated audio packets: 400 per thousand gives level 2, so
      // send_media() repeats the packets 8 and 4 back. The first level starts at 150 where the
      // target leaves room, otherwise at 250.
      const uint32_t low = (target_ > 524288 || (target_ > 262144 && !desktop_hq_)) ? 150 : 250;
      rec->redundancy_level = !redundancy_enabled_ ? 0 : s > 750 ? 4 : s > 550 ? 3 : s > 350 ? 2 : s > low ? 1 : 0;
    }
  }
  if (!desktop_fixed) {
    // Runs after the loop because the split uses the fresh srtt16, and the encoder commands in
    // turn use the fresh allotments.
    allocate();
    send_encoder_commands();
  }
  // 5.
  if (r.decision == 4) {
    burst_interval_ = 5000;
    burst_interval_stamp_ = now;
  }
  if (r.probe_flag == 4) {
    // The start is stamped once per probe, since pace() measures its first 2 s from it; the other
    // stamp is renewed by each list that keeps the probe going.
    if (!probing_) probe_begin_ = now;
    probing_ = true;
    probing_stamp_ = now;
  } else {
    stop_probing();
  }
}

// ---- the rate split ------------------------------------------------------------------------------

void qos_entity_t::allocate() {
  // Splits the target among active records in table order. Below the sum of minimums, records are
  // served in turn; above the sum of maximums, maximums are scaled up; in between, each gets its
  // minimum plus a part of the spare. Inactive records end with 0, which makes any bytes they
  // still have queued count as unbounded delay.
  uint32_t a = target_;
  if (probing_) a = std::min(a, probe_rate_);
  app_limited_ = false;
  for (auto& r : media_) {
    if (!r) continue;
    r->allotted = 0;
    r->allot_state = 0;
  }
  uint64_t min_sum = 0, max_sum = 0;
  qos_app_info_t* last_active = nullptr;
  for (uint8_t m : kTableOrder) {
    qos_app_info_t* rec = media(m);
    if (!rec || !rec->active) continue;
    if (rec->desc.kind() != 0) {
      // The single record of an own controller.
      rec->allotted = a;
      // The entity is application-limited when the rate is more than one and a half times what the
      // media can use: for a maximum of 100000 that starts at 150001. A maximum of 0 does not
      // count.
      app_limited_ = rec->maximum && uint64_t{a} * 2 > 3 * uint64_t{rec->maximum};
      if (m == kQosMediaDesktop && desktop_xhq_) {
        const uint32_t cap = desktop_hq_ ? 3584000 : 2560000;
        rec->allotted = std::min(rec->allotted, cap);
        target_ = std::min(target_, cap);
        estimator_->set_limits(cap, cap);
      }
      return;
    }
    min_sum += rec->minimum;
    max_sum += rec->maximum;
    last_active = rec;
  }
  if (!last_active) return;
  // Earlier records get their full minimum, the first that does not fit takes the remainder and
  // later ones get what is left of it, normally nothing. With 90000 and minimums of 40960 then
  // 65536 the result is 40960 and 49040.
  if (a < min_sum) {
    uint64_t left = a;
    for (uint8_t m : kTableOrder) {
      qos_app_info_t* rec = media(m);
      if (!rec || !rec->active) continue;
      if (left >= rec->minimum) {
        rec->allotted = rec->minimum;
        rec->allot_state = 2;
        left -= rec->minimum;
      } else {
        rec->allotted = static_cast<uint32_t>(left);
        rec->allot_state = 1;
        left = 0;
      }
    }
  } else if (a > max_sum) {
    for (uint8_t m : kTableOrder) {
      qos_app_info_t* rec = media(m);
      if (!rec || !rec->active) continue;
      // Keeps the proportions of the maximums: 100000 and 300000 with a rate of 800000 become
      // 200000 and 600000.
      rec->allotted = entity_frac(rec->maximum, a, max_sum);
      rec->allot_state = 0;
    }
    app_limited_ = uint64_t{a} * 2 > 3 * max_sum;
  } else {
    uint64_t spare = a - min_sum;
    for (uint8_t m : kTableOrder) {
      qos_app_info_t* rec = media(m);
      if (!rec || !rec->active) continue;
      // The last active record is offered the whole remaining spare, so its table share does not
      // leave rate unused.
      const uint32_t share = rec == last_active ? 100 : qos_media_table(m).share;
      // A record takes its percentage of the spare or the room up to its maximum, whichever is
      // smaller: spare 100000 at share 60 adds 60000. The inner min() makes the room 0 if the
      // minimum is above the maximum, where an unsigned subtraction would wrap.
      const uint64_t g = std::min<uint64_t>(spare * share / 100, rec->maximum - std::min(rec->minimum, rec->maximum));
      rec->allotted = static_cast<uint32_t>(rec->minimum + g);
      spare -= g;
      rec->allot_state = rec->allotted < rec->maximum ? 2 : 0;
    }
    // Room can be left when later records reach their maximum early. The first record still below
    // its maximum takes it all; amounts up to 1024 are ignored.
    if (spare > 1024) {
      for (uint8_t m : kTableOrder) {
        qos_app_info_t* rec = media(m);
        if (rec && rec->active && rec->allot_state == 2) {
          rec->allotted = static_cast<uint32_t>(std::min<uint64_t>(rec->allotted + spare, 0xFFFFFFFFu));
          break;
        }
      }
    }
  }
  // These desktop caps come after the split, so the rate they cut off is not given to other media
  // in this round.
  if (controller_id_ == 0) {
    if (qos_app_info_t* d = media(kQosMediaDesktop)) {
      if (!desktop_hq_ && d->srtt16 > 700) d->allotted = std::min<uint32_t>(d->allotted, 524288);
      if (desktop_xhq_) d->allotted = std::min<uint32_t>(d->allotted, desktop_hq_ ? 3584000 : 2560000);
    }
  }
  // Delay depends on the allotment, so queue_full has to be brought up to date before the encoder
  // commands read it.
  for (auto& r : media_)
    if (r) update_queue_delay(*r);
}

void qos_entity_t::send_encoder_commands() {
  uint32_t active = 0;
  for (auto& r : media_) active += r && r->active ? 1 : 0;
  for (uint8_t m : kTableOrder) {
    qos_app_info_t* rec = media(m);
    if (!rec || !rec->active || !rec->control) continue;
    // In limited mode the estimator's rate is no basis for video, so video gets no command until
    // that mode ends.
    if (m == kQosMediaVideo && estimator_->limited()) continue;
    // 1. The rate.
    uint64_t r;
    if (rec->direct()) {
      r = target_;
      const uint32_t floor = scene_ == 3 ? 20480 : 40960;
      if (desktop_hq_ && target_ <= 2097152 && active > 1 && rec->redundancy_level >= 1) {
        // With audio repeats each packet goes out level + 1 times, so the encoder gets that
        // fraction of a 30 percent share. A target of 1000000 at level 2 gives 300000 / 3 =
        // 100000. The floor keeps the result usable at low targets.
        r = std::max<uint64_t>(entity_frac(target_, 3, 10) / (rec->redundancy_level + 1u), floor);
      } else if (!desktop_hq_ && target_ <= 131072 && active > 1) {
        r = scene_ == 3 ? std::max<uint64_t>(entity_frac(target_, 3, 10), 20480) : 40960;
      }
    } else {
      r = rec->allotted;
      // Above 131071 the encoder is asked for less than its allotment so the queue can drain:
      // 1000000 becomes 950000, or 900000 while the queue is full.
      if (r > 131071) r = rec->queue_full ? r * 9 / 10 : r * 95 / 100;
    }
    // 2. Room for repairs.
    const uint64_t d = rec->retrans_rate;
    if (probing_ && uint64_t{probe_rate_} * 10 < uint64_t{target_} * 6) {
      // h estimates the extra traffic per thousand packets, counting repairs of repairs up to
      // max_nacks. At loss 100 with two tries h is 100 + 10 = 110, so r = 1110000 gives t =
      // 110000.
      const uint64_t l4 = rec->loss4;
      uint64_t h;
      switch (rec->max_nacks) {
        case 1: h = l4; break;
        case 2: h = l4 + l4 * l4 / 1000; break;
        case 3: h = l4 + l4 * l4 / 1000 + l4 * l4 * l4 / 1000000; break;
        default: h = 1000; break;
      }
      const uint64_t t = r - r * 1000 / (h + 1000);
      // The measured repair rate is used within bounds of 60 and 110 percent of t, then a tenth is
      // added. With r = 1110000 and t = 110000, a measured 100000 takes off 110000, while 50000 is
      // raised to 66000 and takes off 72600.
      uint64_t mm = std::min<uint64_t>(d, t * 11 / 10);
      if (d < t * 6 / 10) mm = t * 6 / 10;
      if (mm * 11 / 10 < r)
        r -= mm * 11 / 10;
      else
        r = std::min<uint64_t>(r, rec->minimum);
    } else if (d < r) {
      r -= d;
    } else {
      // Repairs would eat the whole rate, so the encoder is held to the record's minimum and the
      // subtraction cannot wrap.
      r = std::min<uint64_t>(r, rec->minimum);
    }
    // 3. Commands 151 and 152.
    uint8_t* b = rec->encoder_block;
    put_u32(b + 0, static_cast<uint32_t>(std::min<uint64_t>(r, 0xFFFFFFFFu)));
    put_u32(b + 4, rec->last_expected);
    put_u32(b + 8, rec->last_effective_lost);
    put_u16(b + 12, static_cast<uint16_t>(rec->raw_window.loss()));
    put_u16(b + 14, static_cast<uint16_t>(rec->loss4));
    put_u32(b + 16, rec->allot_state);
    put_u32(b + 20, rec->srtt16);
    put_u16(b + 24, static_cast<uint16_t>(rec->effective_window.loss()));
    put_u16(b + 26, static_cast<uint16_t>(rec->loss16));
    command(*rec, qos_cmd::encoder_rate, 28, b);
    uint32_t qd = queue_delay_of(rec->queued_bytes, rec->allotted);
    // Without an allotment the delay is reported as unbounded even for an empty queue, where
    // queue_delay_of() would say 0.
    if (rec->allotted == 0) qd = 0xFFFFFFFFu;
    command(*rec, qos_cmd::send_queue_delay, 4, &qd);
  }
}

// ---- network levels --------------------------------------------------------------------------------

uint8_t qos_entity_t::audio_bw_level() const {
  // Sums the last six votes at most. No votes or all zeros give the best level 2, a sum of 1 or 2
  // gives 1, and 3 or more gives 0. A single vote of 3 therefore holds the level at 0 until six
  // newer votes have replaced it.
  const uint32_t n = std::min<uint32_t>(vote_count_, 6);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += votes_[i];
  return sum == 0 ? 2 : sum < 3 ? 1 : 0;
}

uint8_t qos_entity_t::network_tick(uint8_t index, uint32_t now) {
  // Judges one period and returns a level from 0 (worst) to 5, or 255 for a record that cannot be
  // judged. It reads the period counts but does not clear them.
  qos_app_info_t* rec = media(index);
  if (!rec) return 255;
  auto& p = rec->period;
  const uint32_t n = std::max<uint32_t>(p.reports, 1);
  const uint32_t rate_avg = p.rate_reports ? static_cast<uint32_t>(p.rate_sum / p.rate_reports) : rec->measured_rate;
  const uint32_t loss = p.expected ? entity_frac(p.lost, 1000, p.expected) : 0;
  rec->queue_delay = queue_delay_of(rec->queued_bytes, rec->allotted);
  const uint8_t before = rec->level;
  auto vote = [&](uint8_t v) {
    // votes_ is a ring of six; the count keeps growing, and the remainder picks the oldest place
    // to overwrite.
    votes_[vote_count_ % 6] = v;
    ++vote_count_;
  };
  // 2. Only a record that sent in more than 3 s and is active is judged.
  if (rec->send_seconds <= 3 || !rec->active) {
    uint8_t level = 255;
    // Too little was sent to judge the path, but active video with 32768 or less allotted is known
    // to be starved and gets level 1 instead of 255.
    if (index == kQosMediaVideo && rec->active && rec->allotted <= 32768) {
      level = 1;
      if (!estimator_->limited()) rec->bw_level = 0;
    }
    if (rec->bw_level < 2 && level > 1 && level != 255) level = 1;
    rec->level = level;
  } else if (p.reports == 0) {
    // 3. No report in the period.
    rec->level = 0;
    if (controller_id_ == 0) {
      estimator_->enter_limited_mode(now, &target_);
      estimator_->stop_probe(now);
      stop_probing();
      allocate();
    }
    if (index == kQosMediaAudio) vote(1);
  } else {
    // 4.
    const uint32_t L = loss;
    // The smaller of the two peaks is used, so a spike in just the queue delay or just the round
    // trip does not lower the level.
    const uint32_t d = std::min(p.q_max, p.rtt_max);
    const uint32_t B = estimator_->base_rtt();
    uint8_t level;
    if (index == kQosMediaAudio) {
      if (L > 600 || p.bad_reports > 5 || d > 5000)
        level = 0;
      else if (L > 400 || p.bad_reports > 1 || d > 2000)
        level = 1;
      else if (L > 200)
        level = 2;
      else
        level = (p.bad_reports > 0 || B / 2 + d > 1000) ? 2 : 5;
      uint8_t v;
      if (p.c3_max > 200 || (p.rtt_max > 5000 && p.q_max > 5000))
        v = 3;
      else if (p.c3_max >= 101)
        v = 2;
      else if (L > 700 || p.c3_max > 25 || (p.rtt_max > 2000 && p.q_max > 2000))
        v = 1;
      else
        v = 0;
      vote(v);
      rec->bw_level = audio_bw_level();
    } else if (index == kQosMediaVideo || (index == kQosMediaDesktop && (feedback_ || desktop_hq_))) {
      // c is the percentage held back for loss. e is what remains of the target after audio and
      // this reserve: target 1000000, audio 44000 and c = 8 give 956000 * 92 / 100 = 879520.
      uint32_t c = 0;
      if (kind_ != 1) {
        if (L > 200)
          c = 50;
        else
          c = p.l2_max > 79 ? 30 : p.l2_max > 39 ? 25 : p.l2_max > 19 ? 15 : 8;
      }
      uint64_t base = target_;
      if (controller_id_ == 0)
        if (qos_app_info_t* a = media(kQosMediaAudio)) base -= std::min<uint64_t>(base, a->allotted);
      const uint64_t e = base * (100 - c) / 100;
      static const uint32_t with_fb[5] = {32768, 65536, 131072, 307200, 655360};
      static const uint32_t without_fb[5] = {32768, 92160, 184320, 460800, 870400};
      const uint32_t* f = feedback_ ? with_fb : without_fb;
      if (!estimator_->limited()) {
        const uint8_t prev = rec->bw_level;
        uint8_t next;
        // Rising needs 1.6 times the threshold, falling happens at the threshold itself. From
        // level 0 with f[0] = 32768, e must pass 52428 to reach 1 and then fall below 32768 to
        // return, so small swings change nothing.
        if (prev == 0)
          next = e * 10 > uint64_t{f[0]} * 16 ? 1 : 0;
        else if (prev == 1)
          next = e < f[0] ? 0 : e * 10 > uint64_t{f[1]} * 16 ? 2 : 1;
        else
          next = e < f[0] ? 0 : e < f[1] ? 1 : 2;
        // The step to 2 has to be earned in two successive ticks: the first sets bw_held and stays
        // at 1, the second passes. A tick that does not qualify clears the flag, and the wait
        // starts over.
        if (next > 1 && prev <= 1 && !rec->bw_held) {
          next = 1;
          rec->bw_held = true;
        } else {
          rec->bw_held = false;
        }
        rec->bw_level = next;
      }
      if (L > 500 || d > 5000)
        level = 0;
      else if (L > 300 || p.bad_reports > 1 || d > 2000)
        level = 1;
      else if (e < f[2] || p.c3_max > 8 || (L > 150 && p.c3_max > 2) || (L > 80 && B > 500))
        level = 2;
      else if (e > f[4] && L < 50 && p.l2_max < 200 && p.c3_max < 5 && p.rtt_max < 300)
        level = 5;
      else
        level = e > f[3] ? 4 : 3;
      // A poor bandwidth level caps the network level at 1, however good loss and delay look.
      if (rec->bw_level < 2) level = std::min<uint8_t>(level, 1);
    } else if (rec->desc.kind() == 1) {
      level = p.rtt_max > 15000 ? 0 : p.rtt_max > 7000 ? 1 : p.rtt_max < 3001 ? 5 : 2;
    } else {
      const uint32_t t = target_;
      if (t <= 73727 && p.rtt_max >= 10001)
        level = 0;
      else if (t < 131072 && p.rtt_max > 5000)
        level = 1;
      else
        level = t > 655359 ? 5 : t > 327679 ? 4 : t > 184319 ? 3 : 2;
    }
    // At most one step up per period.
    if (before != 255 && level > before + 1) level = static_cast<uint8_t>(before + 1);
    rec->level = level;
    (void)rate_avg;
    write_uplink_line(index, now);
  }
  (void)n;
  return rec->level;
}

void qos_entity_t::update_level_history(uint8_t index, uint8_t min_level) {
  qos_app_info_t* rec = media(index);
  if (!rec) return;
  auto& p = rec->period;
  const uint32_t loss = p.expected ? entity_frac(p.lost, 1000, p.expected) : 0;
  if (controller_id_ == 0) {
    // Builds a history of lossy periods in a row, one digit per period for the hundreds of loss.
    // Loss 450 then 650 gives "46" with weight 1 + 2 = 3. A period at 300 or below starts it
    // afresh.
    if (loss <= 300) {
      rec->history.clear();
      rec->history_weight = 0;
    } else {
      rec->history_weight += loss > 700 ? 3 : loss > 500 ? 2 : 1;
      rec->history += static_cast<char>('0' + std::min<uint32_t>(loss / 100, 9));
    }
  }
  rec->min_level = min_level;
  // Command 157.
  uint8_t* b = rec->status_block;
  // Zeroing first keeps bytes of the previous period out of the block. The last field ends at byte
  // 60, the length passed on.
  std::memset(b, 0, 60);
  // At least 1, so the averages below divide safely into 0 when no report came.
  const uint32_t n = std::max<uint32_t>(p.reports, 1);
  b[0] = min_level;
  b[1] = rec->level;
  b[2] = rec->media_index == kQosMediaAudio ? audio_bw_level() : rec->bw_level;
  b[3] = long_rtt_ ? 1 : 0;
  put_u32(b + 4, p.rate_reports ? static_cast<uint32_t>(p.rate_sum / p.rate_reports) : rec->measured_rate);
  put_u32(b + 8, loss);
  put_u32(b + 12, p.l2_max);
  put_u16(b + 16, static_cast<uint16_t>(std::min<uint32_t>(p.c3_max, 0xFFFF)));
  put_u16(b + 18, static_cast<uint16_t>(std::min<uint32_t>(p.bad_reports, 0xFFFF)));
  put_u32(b + 20, static_cast<uint32_t>(p.rtt_sum / n));
  put_u32(b + 24, static_cast<uint32_t>(p.jitter / n));
  put_u32(b + 28, static_cast<uint32_t>(p.queue_delay / n));
  put_u32(b + 32, static_cast<uint32_t>(p.measured_sum / n));
  put_u32(b + 36, estimator_->base_rtt());
  put_u32(b + 40, 0);
  put_u32(b + 44, p.q_min);
  put_u32(b + 48, p.q_max);
  put_u32(b + 52, static_cast<uint32_t>(std::min<uint64_t>(p.expected, 0xFFFFFFFFu)));
  put_u32(b + 56, static_cast<uint32_t>(std::min<uint64_t>(p.lost, 0xFFFFFFFFu)));
  command(*rec, qos_cmd::uplink_status, 60, b);
  // Reports a bad network once per record, for the shared controller with feedback and a target
  // below 307200. It takes a history weight above 2 or a peak queue delay between 5 and 60 s. The
  // code is that delay if it exceeds 5000, otherwise the history digits read as a number, such as
  // 46.
  if (controller_id_ == 0 && feedback_ && !rec->bad_network_reported && target_ < 307200) {
    const bool long_queue = p.q_max > 5000 && p.q_max < 60000;
    if (rec->history_weight > 2 || long_queue) {
      const uint32_t code = p.q_max > 5000 ? p.q_max : static_cast<uint32_t>(std::strtoul(rec->history.c_str(), nullptr, 10));
      rec->bad_network_reported = true;
      if (sender_ && sender_->sink()) sender_->sink()->report_bad_network(rec->media_index, code);
      rec->history.clear();
      rec->history_weight = 0;
    }
  }
  // Comes after the report check so a heavy history can still trigger it; clearing then keeps the
  // digit string short.
  if (rec->history_weight > 5) {
    rec->history.clear();
    rec->history_weight = 0;
  }
}

void qos_entity_t::restart_period(uint8_t index) {
  // Call this after the level and history of the period have been read. It clears one record's
  // counts, while long_rtt_ belongs to the entity and is reset whichever index is given.
  if (qos_app_info_t* rec = media(index)) rec->period = qos_app_info_t::period_t{};
  long_rtt_ = false;
}

// ---- log lines -------------------------------------------------------------------------------------

void qos_entity_t::send_monitor(uint8_t items, const char* text) {
  if (!sender_) return;
  // Log text travels to the receiver side as a monitor PDU under the audio index, whatever media
  // or controller it describes.
  qos_monitor_pdu_t pdu(items, text);
  sender_->send_pdu(0, kQosMediaAudio, pdu);
}

std::string qos_entity_t::write_uplink_line(uint8_t index, uint32_t now) {
  qos_app_info_t* rec = media(index);
  if (!rec || !sender_) return {};
  const auto& p = rec->period;
  const uint32_t n = std::max<uint32_t>(p.reports, 1);
  char buf[1024];
  text_stream_t s(buf, sizeof buf);
  // Fields are told apart by position, so their order must stay. unsigned{} makes one-byte values
  // print as numbers and not as characters. The averages divide by n, which is at least 1.
  s << sender_->session_id() << ",UPLINK_NETWORK," << sender_->sender_id() << ',' << unsigned{index} << ','
    << unsigned{kind_} << ',' << now << ',' << unsigned{rec->level} << ',' << rec->allotted << ','
    << rec->measured_rate << ',' << (p.expected ? entity_frac(p.lost, 1000, p.expected) : 0u) << ',' << p.l2_max << ','
    << p.c3_max << ',' << static_cast<uint32_t>(p.queue_delay / n) << ',' << p.q_max << ','
    << static_cast<uint32_t>(p.rtt_sum / n) << ',' << p.rtt_max << ',' << static_cast<uint64_t>(p.expected) << ','
    << static_cast<uint64_t>(p.lost) << ',' << p.bad_reports << ','
    << unsigned{index == kQosMediaAudio ? audio_bw_level() : rec->bw_level};
  send_monitor(20, s.c_str());
  // The returned std::string copies the text before the local buffer goes out of scope.
  return s.c_str();
}

bool qos_entity_t::write_center_group(uint8_t index, text_stream_t& s) const {
  qos_app_info_t* rec = media(index);
  // Records without reports are left out, which also makes the divisions by n below valid. On
  // false nothing has been written to the caller's stream.
  if (!rec || !rec->active || rec->period.reports == 0) return false;
  const auto& p = rec->period;
  const uint32_t n = p.reports;
  s << ';' << unsigned{index} << ',' << unsigned{kind_} << ',' << unsigned{rec->level} << ',' << rec->allotted << ','
    << rec->measured_rate << ',' << (p.expected ? entity_frac(p.lost, 1000, p.expected) : 0u) << ',' << p.l2_max << ','
    << p.c3_max << ',' << static_cast<uint32_t>(p.queue_delay / n) << ',' << p.q_max << ','
    << static_cast<uint32_t>(p.rtt_sum / n) << ',' << p.rtt_max << ','
    << unsigned{index == kQosMediaAudio ? audio_bw_level() : rec->bw_level};
  return true;
}

std::string qos_entity_t::write_netcontrol_line() {
  if (!sender_) return {};
  const cc_log_copy_t& l = estimator_->log_copy();
  char buf[1024];
  text_stream_t s(buf, sizeof buf);
  // Written from on_report_list() whenever the estimator gives a nonzero reason. The field after
  // the controller id is 0 once set_transport() has announced feedback and 1 otherwise.
  s << sender_->session_id() << ",NETCONTROL," << sender_->sender_id() << ',' << unsigned{controller_id_} << ','
    << unsigned{feedback_set_ && feedback_ ? 0u : 1u} << ',' << unsigned{estimator_->mode()} << ','
    << unsigned{estimator_->scene()} << ", event," << unsigned{l.reason} << ',' << unsigned{l.detail} << ",bw,"
    << l.rate_out << ',' << l.probe_rate << ", rate," << l.received_kbit << ',' << l.send_kbit << ",delay," << l.rtt
    << ',' << l.queue_delay << ',' << l.delay_trend << ", loss," << l.loss << ',' << static_cast<uint64_t>(l.expected)
    << ',' << l.pattern[1] << ',' << l.pattern[3] << ", itv," << l.loss_time << ',' << l.duration;
  send_monitor(28, s.c_str());
  return s.c_str();
}

std::string qos_entity_t::write_qos_line() {
  if (!sender_) return {};
  const cc_statistics_t& st = estimator_->statistics();
  char buf[1024];
  text_stream_t s(buf, sizeof buf);
  // Written when the estimator closes a period. It shows the requested scene, whereas the
  // NETCONTROL line shows the one the estimator uses; rates are divided by 1024.
  s << sender_->session_id() << ",QOS," << sender_->sender_id() << ',' << unsigned{controller_id_} << ','
    << unsigned{feedback_set_ && feedback_ ? 0u : 1u} << ',' << unsigned{estimator_->mode()} << ','
    << unsigned{asked_scene_} << ',' << st.quality << ',' << unsigned{st.reason} << ',' << unsigned{st.detail} << ','
    << st.rate / 1024 << ',' << st.send_rate.avg / 1024 << ',' << st.rtt.avg << ',' << st.rtt.min << ','
    << st.queue_delay.avg << ',' << st.queue_delay.max << ',' << st.period_loss << ',' << st.loss.max << ','
    << st.burst_index << ',' << st.lists << ',' << st.events[0] << ',' << st.events[1] << ',' << st.events[2] << ','
    << st.events[3];
  send_monitor(24, s.c_str());
  return s.c_str();
}

}  // namespace tqn
