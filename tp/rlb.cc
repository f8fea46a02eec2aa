/*
 * Gives messages a 16-bit sequence number, keeps each one until the peer acknowledges it, and
 * hands received messages up in order whatever order they arrived in. A sent message goes from
 * send_post into a window slot, through build_data and send_packet, to the lower socket; a
 * received one goes through on_data_indicate, insert_received and deliver. The link timer finishes
 * a half-written packet, resends on datagram transports, watches for stalls on stream transports
 * and sends acknowledgements when no data carries them. With m_retries at 0 messages pass straight
 * through. The client form reconnects after a break, while the server form waits for a replacement
 * socket.
 */
#include "tp/rlb.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "tp/async_socket_mt.h"
#include "tp/channel_slots.h"
#include "tp/svr_socket_container.h"
#include "util/log.h"
#include "util/log_file.h"
#include "util/result.h"
#include "util/text_stream.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/tick.h"

namespace tqn {

namespace {

// The layer below may be inside one of its own callbacks: its reference goes on a later pass of
// this thread, so it is never freed there.
void release_later(async_socket_ptr* lower) {
  // The reference leaves the caller's pointer before the release is posted, so the link no longer
  // reaches the old socket through its own member. An empty pointer posts nothing.
  async_socket_ptr s = std::move(*lower);
  if (s) async_socket_mt::post_deferred_release(thread_wrapper_t::current(), s.get());
}

// Sequence a comes before b (16-bit serial order).
bool seq_before(uint16_t a, uint16_t b) {
  // The distance is taken modulo 65536, so order survives the wrap: 65535 comes before 2 because
  // the distance is 3. Equal numbers give 0 and count as not before.
  const uint16_t d = rlb_t::distance(a, b);
  return d >= 1 && d <= 32767;
}

rlb_registry_t& registry() {
  // Built on first use and shared by the whole process. rlb_set_registry has to fill it before a
  // server link connects, because a link that finds no choose function joins no container.
  static rlb_registry_t r;
  return r;
}

// Reads u8 n and n u16 values into list; n must be even and below limit.
int read_ranges_into(msg_db_reader_t& r, rlb_ack_list_t* list, uint32_t limit) {
  uint8_t n = 0;
  r.read_u8(n);
  // The values are first/last pairs, so an odd count cannot be valid. A limit of 32 admits at most
  // 30 values, that is 15 ranges. The count is stored last, so a packet that ends early leaves no
  // half-filled list marked as filled.
  if (r.status() != 0 || (n & 1) || n >= limit || n > list->capacity) return rlb_rc::protocol_error;
  list->reset();
  for (uint8_t i = 0; i < n; ++i) r.read_u16(list->values[i]);
  if (r.status() != 0) return rlb_rc::protocol_error;
  list->count = n;
  return 0;
}

}  // namespace

void rlb_set_registry(const rlb_registry_t& r) { registry() = r; }

// Expects the kind byte to have been read already. Bytes behind the ranges stay in the chain, and
// on_data_indicate relies on that to find a payload following an acknowledgement.
int rlb_read_ranges(msg_db_t* chain, rlb_ack_list_t* list, uint32_t limit) {
  if (!chain || !list) return rc::invalid;
  msg_db_reader_t r(chain);
  return read_ranges_into(r, list, limit);
}

// Reads fields in the order build_data writes them. The extended form has a send time in front of
// the sequence, so with one range it takes 2 + 2 + 1 + 4 = 9 bytes after the kind byte. Both ends
// must agree on extended, or the send time would be read as the sequence.
int rlb_read_data_header(msg_db_t* chain, bool extended, rlb_data_header_t* header,
                         rlb_ack_list_t* piggyback) {
  if (!chain || !header || !piggyback) return rc::invalid;
  msg_db_reader_t r(chain);
  if (extended) r.read_u16(header->send_time);
  r.read_u16(header->sequence);
  if (r.status() != 0) return rlb_rc::protocol_error;
  return read_ranges_into(r, piggyback, 32);
}

// ---- construction ------------------------------------------------------------------------------

rlb_t::rlb_t(uint32_t retries, uint32_t channel_id, async_socket_sink_it* sink, const uuid_t& id,
             uint8_t client)
    : m_channel_id(channel_id),
      m_id(id),
      m_retries(retries),
      m_client(client),
      m_stats(static_cast<uint32_t>(id.first), static_cast<uint32_t>(id.first >> 32),
              static_cast<uint32_t>(id.second), static_cast<uint32_t>(id.second >> 32)) {
  m_upper = sink;
  // The link keeps one reference of its own on the scratch block. new_header depends on this: a
  // count of 1 means that no packet is using the block.
  m_scratch = data_block_t::create(kScratchSize, nullptr, 0, 0, nullptr);
  if (m_scratch) m_scratch->add_ref();
  m_recv.overflow_allowance = -1;
  m_last_send = get_tick();
}

rlb_t::~rlb_t() {
  // The timer goes first, so that no tick can walk slots that are being emptied.
  m_timer.cancel();
  release_buffers();
  if (m_scratch) m_scratch->release();
}

void rlb_t::release_buffers() {
  msg_db_t::safe_release(&m_pending);
  while (m_send.oldest) m_send.remove_slot(m_send.oldest);
  for (rlb_send_slot_t& s : m_send.slots) {
    if (s.in_use || s.data || s.postpone) m_send.remove_slot(&s);
  }
  for (rlb_recv_slot_t& s : m_recv.slots) {
    // The payload of a delivered slot belongs to the layer above, so only undelivered ones are
    // released here.
    if (!s.delivered) msg_db_t::safe_release(&s.data);
    s.data = nullptr;
  }
  m_recv.pending_lowest = m_recv.pending_highest = nullptr;
  m_recv.ack_lowest = m_recv.ack_highest = nullptr;
  m_resume_cursor = nullptr;
}

void* rlb_t::query_it(uint32_t iid, int version) {
  if (iid == kIidAsyncSocket && version == 0) return static_cast<async_socket_it*>(this);
  return ref_count_t<null_lock>::query_it(iid, version);
}

uint32_t rlb_t::outstanding() const {
  uint32_t n = 0;
  for (const rlb_send_slot_t* s = m_send.oldest; s; s = s->newer) ++n;
  return n;
}

// m_latest holds the next sequence to deliver, not the last one received. The receive value must
// therefore equal the peer's next send value, or deliver waits for a number that is not coming.
void rlb_t::set_next_sequences(uint16_t send, uint16_t receive) {
  m_next_seq = send;
  m_recv.m_latest = receive;
}

std::string rlb_t::self_text() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016" PRIxPTR, reinterpret_cast<uintptr_t>(this));
  return buf;
}

std::string rlb_t::peer_text() const {
  return m_log_ctx ? m_log_ctx->get_display_addr() : std::string("NULL");
}

void rlb_t::schedule_timer() {
  // Both start_link and a resume come through here; a timer already running keeps its schedule.
  if (!m_timer.is_scheduled()) m_timer.schedule(this, 10, 0, true);
}

void rlb_t::cancel_timer() {
  if (m_timer.is_scheduled()) m_timer.cancel();
}

// ---- packets -----------------------------------------------------------------------------------

msg_db_t* rlb_t::new_header(bool own_block) {
  // The scratch block carries one header at a time; while anyone else still holds it (a packet
  // pending below, or a layer that kept a reference) a block of its own is used instead.
  if (!own_block && m_scratch && m_scratch->count() == 1) {
    msg_db_t* h = msg_db_t::new_instance(m_scratch);
    if (h) h->reset();
    return h;
  }
  return msg_db_t::new_instance(kScratchSize);
}

// Writes kind, optional send time, sequence, range count, ranges and then the payload. The
// acknowledgements are collected at this moment, so a resent packet carries current ones and not
// those of its first send. A limit of 8 values allows up to four ranges.
msg_db_t* rlb_t::build_data(uint8_t kind, msg_db_t* payload, uint16_t seq, postpone_it* postpone) {
  // Only the first send passes a postpone object; resends pass null. The callback therefore runs
  // once per message, just before the payload is duplicated.
  if (postpone) postpone->before_send(payload);
  msg_db_t* h = new_header(false);
  if (!h) return nullptr;
  msg_db_writer_t w(h);
  w.write_u8(kind);
  if (m_extended) w.write_u16(static_cast<uint16_t>(get_tick()));
  w.write_u16(seq);
  collect_ranges(8, 1);
  w.write_u8(m_ack_list.count);
  for (uint8_t i = 0; i < m_ack_list.count; ++i) w.write_u16(m_ack_list.values[i]);
  if (w.status() != 0) {
    h->release();
    return nullptr;
  }
  if (payload && payload->total_length() > 0) {
    // The window slot keeps the original for later resends, while send_packet may skip bytes of
    // this duplicate or release it. An empty payload goes out as a bare header.
    msg_db_t* body = payload->duplicate();
    if (!body) {
      h->release();
      return nullptr;
    }
    h->append(body);
  }
  return h;
}

// Returns null when the link keeps no window or the header cannot be built. With nothing to
// acknowledge it still builds a packet, with a count of 0, so on_timer checks the list before
// calling.
msg_db_t* rlb_t::build_ack(uint32_t limit, uint32_t minimum, bool own_block) {
  if (m_retries == 0) return nullptr;
  msg_db_t* h = new_header(own_block);
  if (!h) return nullptr;
  collect_ranges(limit, minimum);
  msg_db_writer_t w(h);
  w.write_u8(kAck);
  w.write_u8(m_ack_list.count);
  for (uint8_t i = 0; i < m_ack_list.count; ++i) w.write_u16(m_ack_list.values[i]);
  if (w.status() != 0) {
    h->release();
    return nullptr;
  }
  return h;
}

void rlb_t::collect_ranges(uint32_t limit, uint32_t minimum) {
  m_ack_list.reset();
  if (m_retries == 0 || !m_recv.ack_lowest) return;
  auto append = [this](uint16_t first, uint16_t last) {
    if (m_ack_list.count + 2u > m_ack_list.capacity) return false;
    m_ack_list.values[m_ack_list.count++] = first;
    m_ack_list.values[m_ack_list.count++] = last;
    return true;
  };
  // A stream transport gets a single range from the lowest to the highest entry, and the entries
  // are dropped after this one report. Datagram packets can be lost, so the code below repeats
  // each entry over several reports.
  if (m_mode == 0) {
    append(static_cast<uint16_t>(m_recv.ack_lowest->sequence),
           static_cast<uint16_t>(m_recv.ack_highest->sequence));
    while (m_recv.ack_lowest) m_recv.unlink_ack(m_recv.ack_lowest);
    return;
  }
  int32_t budget = static_cast<int32_t>(limit);
  uint16_t first = 0, last = 0, last_reported_first = 0;
  bool have_run = false;
  uint32_t appended = 0;
  rlb_recv_slot_t* e = m_recv.ack_lowest;
  while (e && budget > 0) {
    // The successor is saved first because the entry may leave the list two lines down.
    rlb_recv_slot_t* next = e->ack_higher;
    const uint16_t seq = static_cast<uint16_t>(e->sequence);
    // The ninth report takes the entry off the list, yet its sequence was read before and still
    // counts in this one. A duplicate arrival sets the count back to 0 in insert_received.
    if (++e->reports > 8) m_recv.unlink_ack(e);
    // Neighbouring sequences merge into runs, and a run is written when the next gap shows up.
    // Entries 5, 6, 7 and 9 give the values 5, 7, 9, 9: the first pair at the gap, the second
    // after the loop.
    if (!have_run) {
      first = last = seq;
      have_run = true;
    } else if (seq == static_cast<uint16_t>(last + 1)) {
      last = seq;
    } else {
      if (append(first, last)) {
        ++appended;
        last_reported_first = first;
      }
      budget -= 2;
      first = last = seq;
    }
    e = next;
  }
  // The last run has no gap behind it to close it. It is written only if the loop reached the end
  // of the list with budget left.
  if (have_run && !e && budget > 0 && append(first, last)) {
    ++appended;
    last_reported_first = first;
  }
  // The minimum counts ranges, not values. If 5 to 7 is the only range and the minimum is 3, the
  // list becomes 5, 7, 5, 5, 5, 5. Nothing is padded when there was no range at all.
  while (appended > 0 && appended < minimum && append(last_reported_first, last_reported_first)) {
    ++appended;
  }
}

// Takes over the packet whatever the result. Callers must make sure m_pending is empty first,
// since a packet the lower socket cannot finish is stored there. On 0 the packet is released here;
// on accepted the lower socket has taken it.
int rlb_t::send_packet(msg_db_t* packet) {
  m_pending_param.m_send_len = packet->total_length();
  const int r = m_lower ? m_lower->send_post(packet, nullptr, &m_pending_param) : rc::not_init;
  if (r == 0 || r == rlb_rc::accepted) {
    if (r == 0) packet->release();
    return r;
  }
  if (r == rc::would_block) {
    // m_send_len now tells how much the lower socket took. If it took 500 of 1200 bytes, the
    // remaining 700 become m_pending and must go out before any other packet.
    packet->skip(m_pending_param.m_send_len);
  } else if (r != rc::pending) {
    // The layer below refused the packet (no transport): it stays in the send window and goes
    // again with the next resend or retransmission.
    packet->release();
    return r;
  }
  if (packet->total_length() == 0) {
    packet->release();
    return 0;
  }
  m_pending = packet;
  return r;
}

bool rlb_t::flush_pending() {
  if (!m_pending) return true;
  msg_db_t* p = m_pending;
  // Cleared before the attempt because send_packet fills the field again if the lower socket still
  // cannot take everything. True means that nothing is left over, also when the packet was refused
  // and dropped.
  m_pending = nullptr;
  send_packet(p);
  return m_pending == nullptr;
}

// ---- socket side -------------------------------------------------------------------------------

int rlb_t::send_post(msg_db_t* msg, postpone_it* postpone, async_socket_param_t* param) {
  if (!msg) return rc::invalid;
  if (!m_lower) return rc::not_init;
  async_socket_param_t local;
  if (!param) {
    local.m_send_len = msg->total_length();
    param = &local;
  }
  // Without a window nothing waits for an acknowledgement, so the postpone object is disposed of
  // as soon as the lower socket reports 0.
  if (m_retries == 0) {
    if (postpone) postpone->before_send(msg);
    const int r = m_lower->send_post(msg, nullptr, param);
    if (r == 0 && postpone) postpone->dispose();
    return r;
  }
  // A new packet must not start in the middle of a half-written one. The message stays with the
  // caller, as it does for would_block below.
  if (m_pending) return rc::pending;
  // The windows get their size in connect_common, so posts made earlier are turned away with a
  // sent length of 0.
  if (m_send.capacity == 0) {
    param->m_send_len = 0;
    return rc::would_block;
  }
  const uint16_t s = m_next_seq;
  // The slot follows from the low bits of the sequence. With a mask of 63, sequence 70 needs slot
  // 6 and has to wait while packet 6 is unacknowledged. Noting the blocking sequence lets
  // acknowledge see when that very packet goes, which brings on_send(0) to the layer above.
  rlb_send_slot_t* slot = &m_send.slots[s & m_send.index_mask];
  if (slot->in_use) {
    m_send.blocked_sequence = static_cast<uint16_t>(slot->sequence);
    m_send.blocked = 1;
    param->m_send_len = 0;
    return rc::would_block;
  }
  slot->sequence = s;
  // From here the window holds the caller's reference. That is why the method answers accepted
  // even if building or sending the packet fails: the stored message can be sent again.
  slot->data = msg;
  slot->postpone = nullptr;
  slot->send_count = 1;
  slot->first_sent.set();
  slot->last_sent.set();
  slot->in_use = 1;
  slot->newer = nullptr;
  slot->older = m_send.newest;
  if (m_send.newest) m_send.newest->newer = slot;
  m_send.newest = slot;
  if (!m_send.oldest) m_send.oldest = slot;
  // Data packets carry acknowledgements too, so sending one puts off the separate acknowledgement
  // in on_timer.
  m_last_send = get_tick();
  param->m_send_len = msg->total_length();

  msg_db_t* packet = build_data(kData, msg, s, postpone);
  slot->postpone = postpone;  // disposed of when the packet is acknowledged
  ++m_stats.data_sent;
  if (packet) send_packet(packet);
  ++m_next_seq;
  return rlb_rc::accepted;
}

int rlb_t::close(int reason) {
  ref_auto_ptr<rlb_t> hold(this);
  // Set before anything else so that a deliver loop further up the stack stops. The lower socket
  // is taken out of the member before it is closed, so callbacks raised by that close find none.
  // The layer above gets no on_close from this method.
  m_closed = true;
  cancel_timer();
  async_socket_ptr lower = std::move(m_lower);
  if (lower) lower->close(reason);
  return 0;
}

int rlb_t::set_opt(int option, void* value) {
  if (!value) return rc::invalid;
  switch (option) {
    case rlb_opt::lower:
      // The value is the socket pointer itself, not the address of one. It must have been an
      // async_socket_it pointer when it became void*, because the cast back adjusts nothing.
      m_lower = static_cast<async_socket_it*>(value);
      return 0;
    case 7:
    case 20:
      return m_lower ? m_lower->set_opt(option, value) : rc::not_init;
    case rlb_opt::step: {
      // A rise takes effect at once, a fall only halfway: from 200, a value of 400 gives 400 but
      // 100 gives 150. The result also goes to the layer above.
      uint32_t v = std::clamp<uint32_t>(*static_cast<uint32_t*>(value), 30, 1000);
      m_step = v < m_step ? (v + m_step) / 2 : v;
      if (m_upper) m_upper->set_opt(rlb_opt::step, &m_step);
      return 0;
    }
    case rlb_opt::set_send_capacity:
      return m_send.set_capacity(*static_cast<uint32_t*>(value));
    case rlb_opt::set_recv_capacity:
      return m_recv.set_capacity(*static_cast<uint32_t*>(value));
    case rlb_opt::max_timeout:
      m_max_timeout = std::clamp<uint32_t>(*static_cast<uint32_t*>(value), 2000, 5000);
      return 0;
    case rlb_opt::record21: {
      // The value must point to four 32-bit numbers. The link keeps a copy because the server form
      // has to repeat the option on each replacement socket.
      const uint32_t* v = static_cast<const uint32_t*>(value);
      std::copy(v, v + 4, m_record21);
      std::copy(v, v + 4, m_stats.option21);
      m_have_record21 = true;
      return m_lower ? m_lower->set_opt(option, m_record21) : 0;
    }
    default:
      return m_lower ? m_lower->set_opt(option, value) : rc::failed;
  }
}

int rlb_t::get_opt(int option, void* out) {
  if (!out) return rc::invalid;
  switch (option) {
    // Asking has a side effect: the entries collected count as reported, and in stream mode they
    // leave the list. The packet gets a block of its own since the caller keeps it. The result is
    // null, still with code 0, when m_retries is 0.
    case rlb_opt::ack_packet:
      *static_cast<msg_db_t**>(out) = build_ack(16, 1, true);
      return 0;
    case rlb_opt::send_capacity:
      *static_cast<uint32_t*>(out) = m_send.capacity;
      return 0;
    case rlb_opt::recv_capacity:
      *static_cast<uint32_t*>(out) = m_recv.capacity;
      return 0;
    case rlb_opt::link_id:
      *static_cast<uuid_t*>(out) = m_id;
      return 0;
    default:
      return m_lower ? m_lower->get_opt(option, out) : rc::not_init;
  }
}

// ---- receiving ---------------------------------------------------------------------------------

void rlb_t::protocol_error(msg_db_t* msg) {
  if (msg) msg->release();
  // On a datagram transport a malformed packet costs only itself. On a stream the link is taken
  // down.
  if (m_mode != 0) return;
  ref_auto_ptr<rlb_t> hold(this);
  async_socket_ptr lower = std::move(m_lower);
  cancel_timer();
  if (lower) lower->close(rlb_rc::protocol_error);
  release_later(&lower);
  if (m_upper) {
    m_upper->on_error(0, rlb_rc::protocol_error, this);
    // Checked again because the on_error callback may have cleared the sink.
    if (m_upper) m_upper->on_close(rlb_rc::protocol_error, this);
  }
}

int rlb_t::on_data_indicate(msg_db_t* msg, async_socket_it*, socket_ctx_t* ctx) {
  if (!m_upper) {
    if (msg) msg->release();
    return rc::not_init;
  }
  if (!msg) return rc::invalid;
  if (m_retries == 0) return m_upper->on_data_indicate(msg, this, ctx);
  ref_auto_ptr<rlb_t> hold(this);
  uint8_t kind = 0;
  // The first byte selects the path: ranges alone, or data that carries ranges as well. The
  // message is consumed on each path below, either stored, handed up or released.
  if (msg->_read(&kind, 1, nullptr, true) != 0) {
    msg->release();
    return rc::would_block;
  }
  if (kind == kAck) {
    if (rlb_read_ranges(msg, &m_ack_list, 256) != 0) {
      protocol_error(msg);
      return rlb_rc::protocol_error;
    }
    process_ranges(&m_ack_list);
    // Bytes behind the ranges have no sequence number, so they go up at once, outside the ordered
    // delivery.
    if (msg->total_length() > 0 && m_upper) {
      m_upper->on_data_indicate(msg, this, ctx);
    } else {
      msg->release();
    }
    return 0;
  }
  if (kind != kData && kind != kDataInverted) {
    protocol_error(msg);
    return rlb_rc::protocol_error;
  }
  // Five of these make on_timer send an acknowledgement without waiting for the quiet period.
  ++m_data_since_ack;
  rlb_data_header_t h;
  if (rlb_read_data_header(msg, m_extended != 0, &h, &m_piggyback) != 0) {
    protocol_error(msg);
    return rlb_rc::protocol_error;
  }
  ++m_stats.data_received;
  // The ranges are used before the payload is judged, so a duplicate or refused packet still
  // acknowledges what it carries.
  process_ranges(&m_piggyback);
  if (kind == kDataInverted) msg->invert_bytes();
  const int r = insert_received(h.sequence, h.send_time, msg);
  // 1 means a duplicate and 2 means no place for it. In both cases the receive window did not take
  // the message, so it is released here.
  if (r != 0) {
    ++m_stats.dropped;
    msg->release();
  }
  deliver(ctx);
  return 0;
}

int rlb_t::insert_received(uint16_t seq, uint16_t send_time, msg_db_t* msg) {
  const uint32_t cap = m_recv.capacity;
  if (cap == 0) return 2;
  const uint16_t next = m_recv.m_latest;
  // Accepts one window behind the next expected sequence and one window ahead. With a capacity of
  // 64 and 100 expected next, 36 to 163 pass. The lower half lets late duplicates through, so that
  // they can be acknowledged again.
  if (distance(static_cast<uint16_t>(next - cap), seq) >= 2 * cap) {
    char buf[256];
    text_stream_t s(buf, sizeof buf);
    s << ",RLB-OVEFFLOW,"
      << ", m_latest = " << static_cast<uint32_t>(next) << ","
      << ", ack = " << static_cast<uint32_t>(seq) << ","
      << ", distance = " << static_cast<uint32_t>(distance(next, seq)) << ","
      << ", m_used_size = " << m_recv.m_used_size << ","
      << (m_mode != 0 ? "true" : "false");
    monitor_log(s.c_str());
    return 2;
  }
  // m_used_size serves as the index mask here.
  rlb_recv_slot_t* slot = &m_recv.slots[seq & m_recv.m_used_size];
  const bool same = slot->sequence == static_cast<int32_t>(seq);
  // The slot still holds another packet that waits for delivery, so the newcomer must not
  // overwrite it. A sequence of -1 marks a slot not used yet.
  if (!same && slot->sequence != -1 && !slot->delivered) return 2;
  const bool in_ack = slot->ack_lower || slot->ack_higher || m_recv.ack_lowest == slot;
  // A slot taken over by another sequence must leave its old place in the ordered list. On
  // datagram transports a duplicate leaves too and is entered afresh with its report count at 0,
  // since its return suggests that the earlier acknowledgement was lost.
  if (in_ack && (m_mode != 0 || !same)) m_recv.unlink_ack(slot);
  const bool still_in_ack = slot->ack_lower || slot->ack_higher || m_recv.ack_lowest == slot;
  slot->sequence = seq;
  slot->send_time = send_time;
  slot->reports = 0;
  slot->arrival.set();
  if (!still_in_ack) {
    // The search starts at the highest entry, so a packet arriving in order finds its place at
    // once.
    rlb_recv_slot_t* at = m_recv.ack_highest;
    while (at && seq_before(seq, static_cast<uint16_t>(at->sequence))) at = at->ack_lower;
    if (!at || at->sequence != static_cast<int32_t>(seq)) {
      // Insert after at (or first).
      slot->ack_lower = at;
      slot->ack_higher = at ? at->ack_higher : m_recv.ack_lowest;
      if (slot->ack_higher) slot->ack_higher->ack_lower = slot;
      else m_recv.ack_highest = slot;
      if (at) at->ack_higher = slot;
      else m_recv.ack_lowest = slot;
    }
  }
  // A duplicate only renews the acknowledgement. Its payload is not stored, and the caller
  // releases it.
  if (same) return 1;
  slot->data = msg;
  slot->delivered = 0;
  rlb_recv_slot_t* at = m_recv.pending_highest;
  while (at && seq_before(seq, static_cast<uint16_t>(at->sequence))) at = at->pending_lower;
  slot->pending_lower = at;
  slot->pending_higher = at ? at->pending_higher : m_recv.pending_lowest;
  if (slot->pending_higher) slot->pending_higher->pending_lower = slot;
  else m_recv.pending_highest = slot;
  if (at) at->pending_higher = slot;
  else m_recv.pending_lowest = slot;
  return 0;
}

void rlb_t::deliver(socket_ctx_t* ctx) {
  // Hands up the unbroken run that starts at the expected sequence. If 11 and 12 wait and 10
  // arrives, all three go up in one call and m_latest becomes 13; without 10 nothing moves.
  // m_closed is tested on each pass because a callback may close the link.
  while (!m_closed && m_recv.pending_lowest &&
         m_recv.pending_lowest->sequence == static_cast<int32_t>(m_recv.m_latest)) {
    rlb_recv_slot_t* slot = m_recv.pending_lowest;
    slot->delivered = 1;
    msg_db_t* data = slot->data;
    slot->data = nullptr;  // handed on: the application owns it now
    m_recv.unlink_pending(slot);
    slot->pending_higher = slot->pending_lower = nullptr;
    // The slot is unlinked and the counter advanced before the callback, so a nested call sees
    // this packet as already delivered.
    ++m_recv.m_latest;
    if (m_upper) {
      m_upper->on_data_indicate(data, this, ctx);
    } else {
      data->release();
    }
  }
}

// ---- acknowledgements ----------------------------------------------------------------------------

rlb_t::ack_result rlb_t::acknowledge(uint16_t seq, uint16_t* oldest) {
  if (m_send.capacity == 0) return ack_result::not_set_up;
  rlb_send_slot_t* slot = &m_send.slots[seq & m_send.index_mask];
  if (slot->in_use && slot->sequence == seq) {
    // The cursor has to step on before its slot is removed, or a running resend would continue
    // from an emptied slot.
    if (m_resume_cursor == slot) m_resume_cursor = slot->newer;
    m_send.remove_slot(slot);
    m_send.last_ack.set();
    if (m_send.blocked && m_send.blocked_sequence == seq) {
      m_send.blocked = 0;
      return ack_result::released_blocked;
    }
    return m_send.oldest ? ack_result::outstanding : ack_result::none_outstanding;
  }
  // oldest is written only together with not_stored, so callers must not read it after another
  // result.
  if (!m_send.oldest) return ack_result::none_outstanding;
  *oldest = static_cast<uint16_t>(m_send.oldest->sequence);
  return ack_result::not_stored;
}

void rlb_t::process_ranges(rlb_ack_list_t* list) {
  if (m_send.capacity == 0) return;
  // The callback waits until the walk is over. The layer above may send from it, and a send
  // refills m_ack_list, which is the list being walked when an acknowledgement packet came in.
  bool notify = false;
  for (uint32_t i = 0; i + 1 < list->count; i += 2) {
    const uint16_t first = list->values[i];
    // One past the last sequence, in 16 bits: a range ending at 65535 gets end 0. The walk
    // therefore compares with != and not with <.
    const uint16_t end = static_cast<uint16_t>(list->values[i + 1] + 1);
    // No valid range is longer than the send window. A reversed one shows up here too: 10 to 8 has
    // end 9 and distance 65535. A stream link breaks on it, while a datagram link only logs it and
    // goes on.
    if (distance(first, end) > m_send.capacity) {
      char buf[256];
      text_stream_t s(buf, sizeof buf);
      s << ",RLB-SENDBUF_ACK_INVALID," << static_cast<uint32_t>(first) << ","
        << static_cast<uint32_t>(end) << "," << static_cast<uint32_t>(distance(first, end)) << ","
        << peer_text().c_str() << "," << self_text().c_str();
      monitor_log(s.c_str());
      if (m_mode == 0) {
        link_break(this);
        return;
      }
    }
    uint16_t s = first;
    // On a stream an acknowledgement also covers what came earlier. With 5 as the oldest
    // outstanding packet, a range of 8 to 10 acknowledges 5 to 10.
    if (m_mode == 0 && m_send.oldest && m_send.oldest->sequence != first) {
      s = static_cast<uint16_t>(m_send.oldest->sequence);
    }
    // Each step either acknowledges a stored packet or jumps forward, so the walk is bounded by
    // the range's length.
    while (s != end) {
      // An acknowledgement has reached the packet that caused the stall, so the count of link
      // breaks starts over.
      if (m_stall_attempts > 0 && m_stuck_seq == s) {
        m_stall_attempts = 0;
        m_stuck_seq = 0;
      }
      uint16_t oldest = 0;
      const ack_result r = acknowledge(s, &oldest);
      if (r == ack_result::released_blocked) notify = true;
      // Skips numbers that are no longer stored. For a range of 70 to 95 with 90 as the oldest
      // outstanding, the walk goes from 70 straight to 90, as 20 is less than 26.
      if (r == ack_result::not_stored && distance(s, oldest) < distance(s, end)) {
        s = oldest;
      } else {
        ++s;
      }
    }
  }
  if (notify && m_upper) m_upper->on_send(0, this);
}

// ---- events from below -----------------------------------------------------------------------------

void rlb_t::start_link(async_socket_it* socket) {
  // Has to run before connect_common, which copies m_mode into both windows and derives the header
  // form from it.
  uint8_t datagram = 0;
  socket->get_opt(rlb_opt::datagram, &datagram);
  m_mode = datagram ? 1 : 0;
  m_step = kDefaultStep;
  schedule_timer();
}

void rlb_t::connect_common(int result, async_socket_it* socket, thread_wrapper_t* thread,
                           socket_ctx_t* ctx, int ctx_option) {
  ref_auto_ptr<rlb_t> hold(this);
  if (socket) m_lower = socket;
  if (result != 0) {
    if (m_upper) m_upper->on_connect_ex(result, this, thread, ctx);
    return;
  }
  socket_ctx_t* own = nullptr;
  if (socket) socket->get_opt(ctx_option, &own);
  if (!own) return;
  // The context's version decides the window sizes and, further down, whether data headers carry a
  // send time. Versions below 3 use fixed windows of 64. All of this is set before on_connect_ex,
  // so the layer above can post from inside that callback.
  if (own->m_version < 3) {
    m_recv.set_capacity(64);
    m_send.set_capacity(64);
  } else {
    m_recv.set_capacity(own->m_rlb_rcv_size);
    m_send.set_capacity(own->m_rlb_snd_size);
  }
  m_send.mode = m_mode;
  m_recv.mode = m_mode;
  m_extended = (m_mode == 1 && own->m_version >= 3) ? 1 : 0;
  if (m_upper) m_upper->on_connect_ex(0, this, thread, ctx ? ctx : own);
}

void rlb_t::resend_from_cursor() {
  while (m_resume_cursor && !m_pending) {
    rlb_send_slot_t* slot = m_resume_cursor;
    // Moved on before the send, so if this packet is left half-written the rest goes through
    // flush_pending, and the next call resumes with the packet after it.
    m_resume_cursor = slot->newer;
    if (!slot->data) continue;
    slot->last_sent.set();
    ++slot->send_count;
    msg_db_t* packet = build_data(kData, slot->data, static_cast<uint16_t>(slot->sequence), nullptr);
    if (!packet) break;
    ++m_stats.data_sent;
    ++m_stats.resends;
    const int r = send_packet(packet);
    if (r != 0 && r != rlb_rc::accepted && !m_pending) {
      // No transport: resume again from this packet with the next on_send.
      m_resume_cursor = slot;
      break;
    }
  }
}

void rlb_t::on_send_common(int code) {
  ref_auto_ptr<rlb_t> hold(this);
  // The window keeps its packets through a break. Only the timer stops, until a resume starts it
  // again.
  if (code == rlb_rc::link_break) {
    if (m_upper) m_upper->on_send(rlb_rc::link_break, this);
    cancel_timer();
    return;
  }
  if (code == rlb_rc::resumed) {
    ++m_stats.lower_restarts;
    // The rest of a half-written packet means nothing on a new transport. The whole message is
    // still in the window and is sent again from there, by the cursor on a stream and by the timer
    // on datagrams.
    msg_db_t::safe_release(&m_pending);
    m_step = kDefaultStep;
    schedule_timer();
    if (m_mode == 0 && m_send.oldest) {
      m_resume_cursor = m_send.oldest;
      // Restarts the stale check in on_timer, so the time spent disconnected does not count
      // against the new transport.
      m_send.oldest->last_sent.set();
    }
  }
  flush_pending();
  if (!m_pending && m_mode == 0 && (code == rlb_rc::resumed || m_resume_cursor)) {
    resend_from_cursor();
  }
  if (!m_upper) return;
  m_upper->on_send(code, this);
  // A code other than 0 reports an event. The extra call with 0 then tells the layer above that it
  // may write again, provided nothing is pending.
  if (code != 0 && !m_pending && m_upper) m_upper->on_send(0, this);
}

void rlb_t::on_send(int code, async_socket_it*) { on_send_common(code); }

void rlb_t::on_close(int reason, async_socket_it*) {
  ref_auto_ptr<rlb_t> hold(this);
  m_closed = true;
  cancel_timer();
  async_socket_ptr lower = std::move(m_lower);
  if (lower) lower->close(reason);
  // This may run inside a callback of the lower socket, hence the delayed release. The layer above
  // is told last, when the link has already let go of the socket.
  release_later(&lower);
  if (m_upper) m_upper->on_close(reason, this);
}

void rlb_t::on_error(int sys_err, int user_err, async_socket_it* socket) {
  if (!m_upper) return;
  TQN_LOG_INFO("rlb_t::on_error has error to notify, sys_err = " << sys_err << ", user_err = "
               << user_err << ", socket = " << static_cast<void*>(socket)
               << ", this = " << static_cast<void*>(this));
  m_upper->on_error(sys_err, user_err, this);
}

// The call is virtual, so the client and server forms run their own part of closing first.
void rlb_t::give_up() { on_close(rlb_rc::gave_up, this); }

// ---- the link timer ------------------------------------------------------------------------------

void rlb_t::timer_retransmit() {
  uint32_t budget = m_budget;
  rlb_send_slot_t* slot = m_send.oldest;
  while (slot && budget > 0) {
    // The wait grows with each send. With a step of 200 a packet sent three times waits 700; with
    // a maximum of 2000 the tenth send would give 2100 and is held at 2000.
    const uint32_t timeout = std::min(m_step * slot->send_count + 100, m_max_timeout);
    if (slot->last_sent.elapsed() < timeout) {
      slot = slot->newer;
      continue;
    }
    if (slot->send_count >= m_retries) {
      // Sent as often as allowed and still unacknowledged after its last time-out. Dropping it
      // would leave a hole that the receiver waits on forever, so the link gives up instead.
      give_up();
      return;
    }
    --budget;
    slot->last_sent.set();
    uint8_t kind = kData;
    msg_db_t* payload = slot->data;
    // After more than ten sends, odd counts carry the inverted payload and even counts the plain
    // one. The copy is made once and kept in the slot; the kind byte tells the receiver to turn it
    // back.
    if (m_extended && slot->send_count > 10) {
      if (!slot->inverted_copy && slot->data) slot->inverted_copy = slot->data->inverted_copy();
      if ((slot->send_count & 1) && slot->inverted_copy) {
        kind = kDataInverted;
        payload = slot->inverted_copy;
      }
    }
    msg_db_t* packet = build_data(kind, payload, static_cast<uint16_t>(slot->sequence), nullptr);
    if (!packet) return;
    ++m_stats.data_sent;
    ++m_stats.resends;
    const int r = send_packet(packet);
    // The send count stays as it was, but last_sent has been renewed, so this packet waits a full
    // time-out before its next turn.
    if (r != 0 && r != rlb_rc::accepted) return;
    ++slot->send_count;
    if (slot->send_count >= kStallSends) {
      if (m_stall_attempts < kStallAttempts) {
        m_stuck_seq = slot->sequence;
        // Counts are cut to at most 30 before the break, which shortens the time-outs and moves
        // the packets away from the retry limit. After kStallAttempts breaks without progress on
        // the stuck packet, the link gives up.
        for (rlb_send_slot_t* o = m_send.oldest; o; o = o->newer) {
          o->send_count = std::min<uint32_t>(o->send_count, 30);
        }
        ++m_stall_attempts;
        link_break(this);
      } else {
        give_up();
      }
      // The break or the close may have changed the window, so the walk must not go on with this
      // slot.
      return;
    }
    if (slot->send_count > m_stats.highest_send_count) {
      m_stats.highest_send_count = slot->send_count;
      // Once a packet has needed more than ten sends, later ticks resend at most one packet each.
      if (slot->send_count > 10) m_budget = 1;
    }
  }
}

void rlb_t::on_timer(timer_it*) {
  ref_auto_ptr<rlb_t> hold(this);
  // Nothing else may be written while part of an earlier packet is left, so the whole tick is
  // skipped.
  if (!flush_pending()) return;
  if (m_retries == 0) {
    cancel_timer();
    return;
  }
  if (m_mode == 1) {
    timer_retransmit();
    // The retransmission may have closed or broken the link, and then no acknowledgement should
    // follow.
    if (m_closed || !m_timer.is_scheduled()) return;
  } else if (rlb_send_slot_t* oldest = m_send.oldest) {
    // A stream transport does its own resending, so nothing is repeated here. An oldest packet
    // that stays unacknowledged for kStaleMs is taken as a sign of a dead connection.
    if (oldest->last_sent.elapsed() >= kStaleMs) {
      oldest->last_sent.set();
      char buf[128];
      text_stream_t s(buf, sizeof buf);
      s << ",RLB-SENDBUF," << oldest->sequence << "," << self_text().c_str();
      monitor_log(s.c_str());
      link_break(m_lower.get());
      return;
    }
  }
  // Sends a separate acknowledgement after 50 ticks without a send or after five data packets. On
  // datagrams it is padded to three ranges.
  if (tick_diff(get_tick(), m_last_send) >= 50 || m_data_since_ack >= 5) {
    m_data_since_ack = 0;
    if (m_recv.ack_lowest && !m_pending && m_lower) {
      m_last_send = get_tick();
      msg_db_t* packet = build_ack(128, m_mode == 1 ? 3 : 1, false);
      if (packet) send_packet(packet);
    }
  }
}

// ---- the client form -----------------------------------------------------------------------------

rlb_cli_t::rlb_cli_t(uint32_t retries, async_socket_it* pkg, uint32_t channel_id,
                     async_socket_sink_it* sink, const uuid_t& id)
    : rlb_t(retries, channel_id, sink, id, 1) {
  // Null if the socket cannot reconnect. m_pkg stays empty until a connect succeeds, so
  // reconnect_pkg does nothing before that.
  m_reconnector = dynamic_cast<rlb_reconnect_it*>(pkg);
}

bool rlb_cli_t::reconnect_pkg() {
  if (!m_pkg || !m_reconnector) return false;
  m_reconnector->reconnect();
  return true;
}

void rlb_cli_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                              socket_ctx_t* ctx) {
  ref_auto_ptr<rlb_t> hold(this);
  if (ctx) m_log_ctx = ctx;
  if (result == 0) {
    if (!socket) return;
    start_link(socket);
    if (rlb_reconnect_it* r = dynamic_cast<rlb_reconnect_it*>(socket)) {
      // Both refer to the same object. m_pkg holds the reference and m_reconnector is a plain
      // pointer, so they must be set and cleared together.
      m_pkg = socket;
      m_reconnector = r;
    }
    uint32_t channel = m_channel_id;
    if (socket->get_opt(rlb_opt::channel_id, &channel) == 0) m_channel_id = channel;
    connect_common(0, socket, thread, ctx, sock_opt::local_ctx);
    return;
  }
  if (result == rlb_rc::link_break) {
    // With a known socket the link reconnects by itself, and the layer above hears only a
    // link_break through on_send. Without one it is told that reconnecting is impossible.
    if (m_pkg) {
      cancel_timer();
      rlb_t::on_send(rlb_rc::link_break, this);
      reconnect_pkg();
    } else if (m_upper) {
      m_upper->on_connect_ex(rlb_rc::cannot_reconnect, this, nullptr, ctx);
    }
    return;
  }
  if (result == rlb_rc::resumed) {
    // Only the timer is handled here; the resend of the window starts when on_send brings the same
    // code.
    if (m_retries != 0 && !m_timer.is_scheduled()) schedule_timer();
    return;
  }
  if (m_upper) m_upper->on_connect_ex(result, this, nullptr, ctx);
}

void rlb_cli_t::on_send(int code, async_socket_it* socket) {
  ref_auto_ptr<rlb_t> hold(this);
  if (code == rlb_rc::silence) {
    if (m_upper) m_upper->on_send(code, this);
    return;
  }
  if (code == rlb_rc::resumed && m_retries != 0 && !m_timer.is_scheduled()) schedule_timer();
  on_send_common(code);
  if (code == rlb_rc::resumed && m_mode == 0) {
    if (m_resumes == 0) m_burst_start = get_tick();
    ++m_resumes;
    // The fourth resume within 10000 ticks of the first is reported. Resumes at 0, 2000, 5000 and
    // 8000 trigger it at the last one, and the count starts again.
    if (m_resumes > 3 && tick_diff(get_tick(), m_burst_start) < 10000) {
      m_resumes = 0;
      if (m_upper) m_upper->on_send(rlb_rc::resumes_too_often, socket ? socket : this);
    }
  }
}

void rlb_cli_t::on_close(int reason, async_socket_it* socket) {
  // These reasons mean a lost transport, not the end of the link. The window is kept and a
  // reconnect starts, so the layer above sees no on_close. Once m_closed is set, the link closes
  // for good.
  if ((reason == rlb_rc::link_break || reason == rlb_rc::cannot_reconnect || reason == 15) && m_pkg &&
      !m_closed) {
    ref_auto_ptr<rlb_t> hold(this);
    cancel_timer();
    rlb_t::on_send(rlb_rc::link_break, this);
    reconnect_pkg();
    return;
  }
  m_pkg.reset();
  m_reconnector = nullptr;
  rlb_t::on_close(reason, socket);
}

int rlb_cli_t::close(int reason) {
  ref_auto_ptr<rlb_t> hold(this);
  // Dropped before the lower socket is closed, so an on_close raised by that close cannot start a
  // reconnect.
  m_pkg.reset();
  m_reconnector = nullptr;
  return rlb_t::close(reason);
}

void rlb_cli_t::link_break(async_socket_it*) { on_close(rlb_rc::link_break, this); }

// ---- the server form -----------------------------------------------------------------------------

rlb_svr_t::rlb_svr_t(uint32_t retries, async_socket_it*, uint32_t channel_id,
                     async_socket_sink_it* sink, channel_slots_t* slots, const uuid_t& id)
    : rlb_t(retries, channel_id, sink, id, 0), m_slots(slots) {}

void rlb_svr_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                              socket_ctx_t* ctx) {
  ref_auto_ptr<rlb_t> hold(this);
  if (ctx) m_log_ctx = ctx;
  if (!socket) return;
  uint8_t process_wide = 0;
  socket->get_opt(rlb_opt::process_container, &process_wide);
  if (result == 0) {
    start_link(socket);
    uint32_t channel = m_channel_id;
    if (socket->get_opt(rlb_opt::channel_id, &channel) == 0) m_channel_id = channel;
    // The link joins a container once, however often it connects. m_container is set only after a
    // successful insert, so leave_container erases nothing that this link did not enter.
    if (!m_container && registry().choose) {
      svr_socket_container_t* c = registry().choose(process_wide != 0);
      if (c && c->insert(m_channel_id, this) == 0) {
        m_container = c;
        m_process_container = process_wide != 0;
      }
    }
    connect_common(0, socket, thread, ctx, sock_opt::remote_ctx);
    return;
  }
  if (result == rlb_rc::resumed) {
    // The new socket replaces the old one under the same window. The sink and the stored option
    // are set before on_send, because that call may already resend packets on the new socket.
    async_socket_ptr old = std::move(m_lower);
    if (old && old.get() != socket) old->close(rlb_rc::resumed);
    release_later(&old);
    m_lower = socket;
    socket->set_sink(this);
    if (m_have_record21) socket->set_opt(rlb_opt::record21, m_record21);
    on_send(rlb_rc::resumed, socket);
    return;
  }
  connect_common(result, socket, thread, ctx, sock_opt::remote_ctx);
}

// Runs from both close and on_close, possibly one inside the other. Each member is cleared once
// used, so a second pass finds nothing to do. An emptied container is dropped only if it belongs
// to the thread, not to the whole process.
void rlb_svr_t::leave_container() {
  if (m_container) {
    svr_socket_container_t* c = m_container;
    m_container = nullptr;
    // The entry holds a reference on this link; keep it alive until the close is done.
    ref_auto_ptr<rlb_t> hold(this);
    c->erase(m_channel_id);
    if (!m_process_container && c->is_empty() && registry().drop_thread_container) {
      registry().drop_thread_container();
    }
  }
  if (m_slots && m_channel_id != 0) {
    m_slots->release(m_channel_id);
    m_slots = nullptr;
  }
}

void rlb_svr_t::on_close(int reason, async_socket_it* socket) {
  // Erasing the container entry may drop the last other reference, so the link holds itself until
  // the base class has finished.
  ref_auto_ptr<rlb_t> hold(this);
  leave_container();
  rlb_t::on_close(reason, socket);
}

int rlb_svr_t::close(int reason) {
  ref_auto_ptr<rlb_t> hold(this);
  leave_container();
  return rlb_t::close(reason);
}

void rlb_svr_t::link_break(async_socket_it* about) {
  ref_auto_ptr<rlb_t> hold(this);
  // The server cannot reconnect by itself. It closes the transport but keeps the link and its
  // window until on_connect_ex brings a new socket with the resumed code.
  if (m_lower) m_lower->close(rlb_rc::link_break);
  if (m_mode == 1 || !about || about == this) release_later(&m_lower);
  // Passes through on_send_common, which tells the layer above and stops the timer.
  on_send(rlb_rc::link_break, about ? about : this);
}

}  // namespace tqn
