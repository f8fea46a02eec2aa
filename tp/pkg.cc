/*
 * Runs a packet connection on top of a lower transport: it frames outgoing messages as PDUs,
 * optionally encrypts them and adds a checksum prefix, and takes received bytes apart again for
 * the sink. Sending passes through offer, which queues what the transport did not accept in
 * m_pending; that queue must drain before anything else goes out. Receiving runs from
 * on_data_indicate through cut_pdus to dispatch and the handlers, whose result codes decide
 * whether the connection survives. m_status.second steers both directions: messages are accepted
 * in state 3, state 2 means the transport is blocked, state 1 precedes the completed handshake and
 * 0 is closed.
 */
#include "tp/pkg.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "tp/async_socket_mt.h"
#include "tp/pkg_checksum.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/deferred_timer_op.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

constexpr uint32_t kKeepaliveTag = 1;

// A deep copy of chain without its first skip bytes (null when nothing remains).
msg_db_t* copy_rest(const msg_db_t* chain, uint32_t skip) {
  // With 100 bytes in chain and skip 40 this yields a new 60-byte message; the source is only
  // peeked at and stays as it was.
  const uint32_t total = chain ? chain->total_length() : 0;
  if (skip >= total) return nullptr;
  msg_db_t* m = msg_db_t::new_instance(total - skip);
  if (!m) return nullptr;
  chain->peek(m->wr(), total - skip, skip);
  m->commit_write(total - skip);
  return m;
}

void append_chain(msg_db_t** holder, msg_db_t* chain) {
  // The holder takes over chain, so the caller must not release it afterwards.
  if (!chain) return;
  if (*holder) (*holder)->append(chain);
  else *holder = chain;
}

}  // namespace

int pkg_check_message_size(uint32_t n, bool cipher, bool datagram, bool checksum, bool link) {
  // The padded size grows even at a block boundary: 15 bytes become 16, but 16 become 32. The
  // limits below are checked against this size, not the plain one.
  const uint32_t body = cipher ? (n / 16 + 1) * 16 : n;
  if (cipher && n > kPkgMaxCipherPlain) return rc::wrong_state;
  if (body > kPkgMaxBody) return rc::wrong_state;
  if (datagram) {
    // The leading 1 is the type byte; a datagram carries no length field.
    const uint32_t whole = 1 + (checksum ? kPkgChecksumPrefixSize : 0) +
                           (link ? kPkgRlbHeaderRoom : 0) + body;
    if (whole > kPkgDatagramRead) return rc::wrong_state;
  }
  return 0;
}

pkg_t::pkg_t(uint32_t mode, uint32_t role) : m_mode(mode), m_role(role) {
  // Also starts the keepalive timer on the constructing thread. Outside a link, role 1 doubles
  // 30000 to 60000 and gets a period of 10000; role 0 gets 30000 / 4 = 7500.
  set_keepalive_interval(30000);
}

pkg_t::~pkg_t() {
  m_keepalive_timer.reset();
  msg_db_t::safe_release(&m_pending);
  msg_db_t::safe_release(&m_rx);
}

void* pkg_t::query_it(uint32_t iid, int version) {
  if (iid == kIidAsyncSocket && version == 0) return static_cast<async_socket_it*>(this);
  return ref_count_t<null_lock>::query_it(iid, version);
}

void pkg_t::set_sink(async_socket_sink_it* sink) {
  m_sink = sink;
  if (!sink) drop_keepalive_timer();
}

// Each direction has its own header object, because the receiving one may hold a half-received PDU
// while the sending one is rewritten for each send.
void pkg_t::make_headers(bool byte_stream) {
  if (byte_stream) {
    m_rx_header.reset(new pdu_with_length_t());
    m_tx_header.reset(new pdu_with_length_t());
  } else {
    m_rx_header.reset(new tp_pdu_base_t());
    m_tx_header.reset(new tp_pdu_base_t());
  }
  m_is_udp = byte_stream ? 0 : 1;
}

void pkg_t::reset_tx_header() {
  if (m_is_udp) m_tx_header.reset(new tp_pdu_base_t());
  else m_tx_header.reset(new pdu_with_length_t());
}

msg_db_t* pkg_t::header_chain() { return msg_db_t::new_instance(sizeof m_header_block); }

void pkg_t::defer_release(async_socket_it* s) { deferred_timer_op_t::schedule(s); }

void pkg_t::post_release(async_socket_it* s) {
  async_socket_mt::post_deferred_release(thread_wrapper_t::current(), s);
}

void pkg_t::close_transport(int reason) {
  // The member is cleared before the transport is closed, so a callback that re-enters this object
  // finds no transport and cannot close it twice. The local pointer carries it through the calls
  // below.
  async_socket_ptr t(m_transport);
  m_transport.reset();
  if (!t) return;
  post_release(t.get());
  t->close(reason);
  t->set_sink(nullptr);
}

void pkg_t::release_buffers() {
  msg_db_t::safe_release(&m_pending);
  msg_db_t::safe_release(&m_rx);
}

// ---- sending ------------------------------------------------------------------------------------

int pkg_t::flush_pending() {
  if (!m_pending) return 0;
  async_socket_ptr t(m_transport);
  if (!t) return rc::not_init;
  async_socket_param_t p;
  p.m_send_len = m_pending->total_length();
  // On would_block, p.m_send_len tells how many bytes the transport took. Those are skipped, and
  // if nothing remains the flush counts as complete.
  const int r = t->send_post(m_pending, nullptr, &p);
  if (r == 0) {
    msg_db_t::safe_release(&m_pending);
    return 0;
  }
  if (r == rc::would_block) {
    if (m_pending) {
      m_pending->skip(p.m_send_len);
      msg_db_t::release_empty(&m_pending);
    }
    return m_pending ? rc::would_block : 0;
  }
  return r;
}

int pkg_t::offer(msg_db_t* chain) {
  async_socket_ptr t(m_transport);
  if (!t) return rc::not_init;
  msg_db_t* whole = chain;
  msg_db_t* flat = nullptr;
  // A datagram is sent as at most 16 ranges: a longer chain goes out as one block.
  if (m_is_udp && chain->block_count() > 8) {
    flat = chain->linearize();
    if (!flat) return rc::failed;
    whole = flat;
  }
  async_socket_param_t p;
  p.m_send_len = whole->total_length();
  const int r = t->send_post(whole, nullptr, &p);
  // Only the part not accepted is queued, as a copy, so the caller may release its chain whatever
  // the result. Of 100 bytes with 40 accepted, 60 wait in m_pending. Other errors queue nothing.
  if (r == rc::would_block) append_chain(&m_pending, copy_rest(whole, p.m_send_len));
  if (flat) flat->release();
  return r;
}

msg_db_t* pkg_t::add_checksum_prefix(msg_db_t* chain) {
  // The prefix is computed from at most the first 16 bytes of the PDU, not from the whole of it.
  uint8_t head[16];
  const uint32_t n = std::min<uint32_t>(chain->total_length(), sizeof head);
  if (n) chain->peek(head, n, 0);
  uint8_t prefix[kPkgChecksumPrefixSize];
  pkg_checksum_prefix(m_checksum_seed, head, n, prefix);
  msg_db_t* p = msg_db_t::new_instance(kPkgChecksumPrefixSize);
  if (!p) return chain;
  p->_write(prefix, sizeof prefix, nullptr);
  // The prefix block now heads the chain and owns it: releasing the returned chain releases both.
  p->append(chain);
  return p;
}

int pkg_t::send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) {
  ref_auto_ptr<pkg_t> keep(this);
  auto finish_postpone = [&] {
    if (postpone) {
      postpone->before_send(data);
      postpone->dispose();
      postpone = nullptr;
    }
  };
  const uint32_t plain_len = data ? data->total_length() : 0;
  // State 2 is refused as well: the sender has to wait for on_send, which restores state 3.
  if (m_status.second != 3) {
    if (param) param->m_send_len = 0;
    if (postpone) postpone->dispose();
    return pkg_rc::pending;
  }
  // Refuse what the framing cannot carry rather than wrapping the 16-bit length or losing a
  // datagram the receiver cannot read whole.
  if (data && pkg_check_message_size(plain_len, m_cipher_on != 0, m_is_udp != 0,
                                     m_checksum_mode != 0, beneath_link()) != 0) {
    if (param) param->m_send_len = 0;
    if (postpone) postpone->dispose();
    return rc::wrong_state;
  }
  msg_db_t* body = data;
  msg_db_t* cipher = nullptr;
  uint32_t body_len = param ? param->m_send_len : plain_len;
  if (m_cipher_on && data) {
    // Encryption works on a flat copy, leaving the caller's message in plain form for a later
    // retry.
    std::vector<uint8_t> plain(plain_len);
    if (plain_len) data->peek(plain.data(), plain_len, 0);
    const std::vector<uint8_t> enc = pkg_encrypt(m_session_key, plain.data(), plain_len);
    if (enc.empty() || !(cipher = msg_db_t::new_instance(static_cast<uint32_t>(enc.size())))) {
      if (param) param->m_send_len = 0;
      if (postpone) postpone->dispose();
      return pkg_rc::pending;
    }
    cipher->_write(enc.data(), static_cast<uint32_t>(enc.size()), nullptr);
    body = cipher;
    // The header must announce the encrypted size, while param gets the plain size back at the
    // end, since that is what the caller handed in.
    body_len = static_cast<uint32_t>(enc.size());
  }
  if (!data || body_len == 0) {
    if (cipher) cipher->release();
    if (postpone) postpone->dispose();
    return rc::invalid;
  }
  if (!m_transport) {
    if (cipher) cipher->release();
    if (postpone) postpone->dispose();
    return rc::not_init;
  }
  m_send_ticks.set();
  // Runs before_send only once the checks above have passed; the refusals before this point just
  // dispose of the postpone object.
  finish_postpone();
  if (m_pending) {
    // Older bytes go first, or a new PDU would land in the middle of a partly sent one. If they
    // still do not fit, this message is not queued: the length 0 tells the caller to offer it
    // again.
    const int f = flush_pending();
    if (f != 0) {
      if (param) param->m_send_len = 0;
      set_state(2);
      if (cipher) cipher->release();
      return rc::would_block;
    }
  }
  msg_db_t* chain = header_chain();
  if (!chain) {
    if (cipher) cipher->release();
    return rc::failed;
  }
  m_tx_header->set(kPduData, static_cast<uint16_t>(body_len));
  m_tx_header->write_header(chain);
  chain->append(body);
  msg_db_t* head = m_checksum_mode ? add_checksum_prefix(chain) : chain;
  const int r = offer(head);
  // The unsent rest is already queued, so this message counts as sent and param reports its full
  // length. State 2 only holds back the next one.
  if (r == rc::would_block) set_state(2);
  // Detach the message from the header chain: the caller keeps its message.
  chain->cut_tail();
  head->release();
  if (cipher) cipher->release();
  if (r != 0 && r != rc::would_block) {
    if (param) param->m_send_len = 0;
    if (!param) data->release();
    return r;
  }
  if (param) {
    param->m_send_len = plain_len;
    return 0;
  }
  // The direct form without a parameter record takes the message over.
  data->release();
  return rc::invalid;
}

// length must equal the bytes fill appends, since a byte-stream receiver cuts the body by it. The
// header object of a datagram ignores it. The chain is released here on success and failure alike.
int pkg_t::send_control(uint8_t type, uint16_t length, const std::function<int(msg_db_t*)>& fill) {
  msg_db_t* chain = header_chain();
  if (!chain) return rc::failed;
  m_tx_header->set(type, length);
  int r = m_tx_header->write_header(chain);
  if (r == 0 && fill) r = fill(chain);
  if (r != 0) {
    chain->release();
    return r;
  }
  msg_db_t* head = m_checksum_mode ? add_checksum_prefix(chain) : chain;
  r = offer(head);
  head->release();
  return r;
}

int pkg_t::send_keepalive() {
  if (m_status.second != 2 && m_status.second != 3) return rc::wrong_state;
  if (!m_transport || !m_tx_header) return rc::not_init;
  ref_auto_ptr<pkg_t> keep(this);
  m_send_ticks.set();
  // A keepalive may not cut into a half-sent PDU, so it is given up while older bytes are still
  // blocked.
  if (flush_pending() != 0) return rc::would_block;
  ++m_keepalive_count;
  const uint32_t count = m_keepalive_count;
  const int r = send_control(kPduKeepalive, pdu_keepalive_t::size(), [&](msg_db_t* c) {
    msg_db_writer_t w(c);
    // The tick comes back unchanged in the response, where handle_keepalive turns it into a
    // round-trip sample.
    w.write_u32(count).write_u32(get_tick()).write_u32(m_channel_id);
    return w.status() == 0 ? 0 : rc::failed;
  });
  // A keepalive that went through shows that the transport accepts data again, so the blocked
  // state is ended as if the transport had signalled it.
  if (r == 0 && m_status.second == 2) on_send(0, m_transport.get());
  return r;
}

int pkg_t::send_close(uint32_t reason) {
  if (!m_transport || !m_tx_header) return rc::not_init;
  // Closing is best effort: with a blocked queue the close PDU is dropped, and the result is still
  // 0.
  if (flush_pending() != 0) return 0;
  send_control(kPduClose, pdu_close_t::size(), [&](msg_db_t* c) { return write_close(c, reason); });
  return 0;
}

// ---- options ------------------------------------------------------------------------------------

void pkg_t::schedule_keepalive_timer(uint32_t interval, bool precise) {
  // Replacing the element discards the previous timer, so one keepalive timer exists at a time.
  m_keepalive_timer.reset(new timer_elem_t(kKeepaliveTag, thread_wrapper_t::current()));
  m_keepalive_timer->schedule(this, interval, 0, precise);
}

int pkg_t::set_keepalive_interval(uint32_t a) {
  if (a < 10000 || a > 3600000) return rc::wrong_state;
  // Role 1 works with twice the interval given: 30000 becomes 60000. The range check above applies
  // to the value before doubling.
  if (m_role == 1) a *= 2;
  m_alive = a;
  m_divisor = 4;
  m_reliable_alive = a;
  // Beneath a link the interval is shortened. Starting from 30000, role 0 gets 30000 / 2 = 15000,
  // and role 1 gets 60000 / 3 = 20000.
  if (beneath_link()) m_reliable_alive = std::max<uint32_t>(15000, m_role == 1 ? a / 3 : a / 2);
  // A quarter of the interval, capped at 10000 and then raised to at least 3000: 20000 gives 5000,
  // 40000 gives 10000.
  m_period = m_reliable_alive < 40000 ? m_reliable_alive / 4 : 10000;
  m_period = std::max<uint32_t>(m_period, 3000);
  schedule_keepalive_timer(m_period, true);
  return 0;
}

void pkg_t::apply_context(socket_ctx_t* ctx) {
  if (!ctx || !tp_flag::has(static_cast<uint32_t>(ctx->m_flags), tp_flag::fhttp)) return;
  // The values mirror each other: what one side sends as its preamble is what the other side must
  // skip before the first PDU.
  m_svr_skip = kPkgRequestPreambleSize;
  m_cli_preamble = kPkgRequestPreambleSize;
  m_cli_skip = kPkgResponsePreambleSize;
  m_svr_preamble = kPkgResponsePreambleSize;
}

int pkg_t::set_opt(int option, void* value) {
  switch (option) {
    case sock_opt::attach_lower:
      m_transport = static_cast<async_socket_it*>(value);
      return 0;
    case pkg_opt::alive: {
      // The number travels in the pointer itself; value is not dereferenced here.
      uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
      v = std::max<uint32_t>(v, 10000);
      m_alive = v;
      set_keepalive_interval(v);
      m_send_ticks.set();
      m_recv_ticks.set();
      return 0;
    }
    // Accepted without effect and not passed on to the transport.
    case 8:
    case 9:
    case 14:
    case 16:
      return 0;
    case pkg_opt::keepalive_divisor:
    case pkg_opt::keepalive_restart: {
      if (option == pkg_opt::keepalive_divisor) {
        m_divisor = std::max<uint32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)), 4);
        // With a reliable interval of 30000, a divisor of 5 gives a period of 6000, and 20 gives
        // 1500, which is raised to 3000. The restart option skips this and reschedules with the
        // present period.
        m_period = std::clamp<uint32_t>(m_reliable_alive / m_divisor, 3000, 10000);
        m_send_ticks.set();
        m_recv_ticks.set();
      }
      const uint32_t interval = m_period >= 640 ? round_interval_640(m_period, false) : m_period;
      schedule_keepalive_timer(interval, true);
      return 0;
    }
    case pkg_opt::app_uid:
      if (value) std::memcpy(m_app_uid, value, sizeof m_app_uid);
      return 0;
    default:
      if (!m_transport) return rc::failed;
      return m_transport->set_opt(option, value);
  }
}

int pkg_t::get_opt(int option, void* out) {
  // Checked before the switch, so even values held by this object can be read only while a
  // transport is attached.
  if (!m_transport) return rc::not_init;
  switch (option) {
    case pkg_opt::min_rtt:
      if (!out) return rc::failed;
      *static_cast<uint32_t*>(out) = m_min_rtt;
      return 0;
    case pkg_opt::channel_id:
      if (!out) return rc::failed;
      *static_cast<uint32_t*>(out) = m_channel_id;
      return 0;
    case pkg_opt::is_udp:
      if (!out) return rc::invalid;
      *static_cast<uint8_t*>(out) = m_is_udp;
      return 0;
    case 13:
    case 15:
      return rc::wrong_state;
    default:
      return m_transport->get_opt(option, out);
  }
}

int pkg_t::on_request(pdu_request_t*, msg_db_t* oob) {
  // The handler owns oob, so this default refusal has to release it.
  if (oob) oob->release();
  return rc::wrong_state;
}

int pkg_t::on_response(pdu_response_t*, msg_db_t* oob, int) {
  if (oob) oob->release();
  return rc::wrong_state;
}

// ---- closing ------------------------------------------------------------------------------------

int pkg_t::close(int reason) {
  ref_auto_ptr<pkg_t> keep(this);
  // Must come before set_state(0) and before the transport is dropped, since both would keep the
  // close PDU from going out.
  if (m_status.second == 3) send_close(static_cast<uint32_t>(reason));
  async_socket_ptr t(m_transport);
  if (m_status.second != 0 && t) {
    set_state(0);
    close_transport(reason);
  }
  release_buffers();
  // After a link break the sink and the keepalive timer are kept; any other reason ends both.
  if (reason != pkg_rc::link_break) {
    m_sink.reset();
    drop_keepalive_timer();
  }
  if (m_transport) {
    // Never connected: the transport still goes, after this call.
    post_release(m_transport.get());
    m_transport->set_sink(nullptr);
    m_transport.reset();
  }
  return 0;
}

void pkg_t::on_send(int code, async_socket_it*) {
  // In state 1 the handshake is still open, and a writable transport must not push the connection
  // into state 3.
  if (m_status.second == 1) return;
  ref_auto_ptr<pkg_t> keep(this);
  set_state(3);
  if (m_pending) {
    if (flush_pending() == rc::would_block) set_state(2);
  }
  // The state is tested again because the flush may have blocked and put it back to 2; the sink
  // then hears nothing until the queue has drained.
  if (m_sink && m_status.second == 3) m_sink->on_send(code, this);
}

void pkg_t::on_close(int reason, async_socket_it*) {
  ref_auto_ptr<pkg_t> keep(this);
  // A second reference to the sink, because the calls below may clear m_sink before the
  // notification is made.
  sink_ref sink;
  sink = m_sink.get();
  if (m_status.first == 0 && m_status.second == 1) {
    set_state(0);
    // A connection lost during the handshake is reported to role 0 as a failed connect, not as a
    // close.
    if (m_role == 0) {
      if (sink) sink->on_connect_ex(reason, this, nullptr, m_remote_ctx.get());
      return;
    }
    close_transport(reason);
    if (sink) sink->on_close(reason, this);
    return;
  }
  set_state(0);
  drop_keepalive_timer();
  close_transport(reason);
  if (sink) sink->on_close(reason, this);
}

void pkg_t::on_error(int sys_err, int user_err, async_socket_it* socket) {
  TQN_LOG_INFO("pkg_t::on_error has error to notify, sys_err = "
               << sys_err << ", user_err = " << user_err
               << ", socket = " << static_cast<const void*>(socket)
               << ", this = " << static_cast<const void*>(this) << "\n");
  if (m_sink) m_sink->on_error(sys_err, user_err, this);
}

void pkg_t::on_timer(timer_it* timer) {
  ref_auto_ptr<pkg_t> keep(this);
  timer_work(timer);
}

void pkg_t::maybe_send_keepalive() {
  if (m_status.second != 3) return;
  const bool always = beneath_link() && m_is_udp && m_retries != 0;
  // The period set in this code is at least 3000, so the minimum comes to 3000: a connection that
  // sent something more recently stays quiet. Over datagrams beneath a link, with retries counted,
  // the idle time does not matter.
  if (always || m_send_ticks.elapsed() >= std::min<uint32_t>(m_period, 3000)) send_keepalive();
}

// ---- receiving ----------------------------------------------------------------------------------

int pkg_t::on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t*) {
  if (!data) return 0;
  ref_auto_ptr<pkg_t> keep(this);
  // A reference, so the count carries over between calls. With 100 bytes to skip, a read of 60 is
  // dropped whole and leaves 40; a following read of 50 loses 40 and passes on 10.
  uint32_t& skip = m_role == 1 ? m_svr_skip : m_cli_skip;
  if (skip) {
    const uint32_t n = data->total_length();
    if (n <= skip) {
      skip -= n;
      data->release();
      return 0;
    }
    data->skip(skip);
    skip = 0;
  }
  msg_db_t::release_front(&m_rx);
  m_recv_ticks.set();
  if (!m_sink || !m_rx_header) {
    data->release();
    return 0;
  }
  if (m_checksum_mode && m_is_udp) {
    uint8_t buf[kPkgDatagramRead + 16];
    const uint32_t n = std::min<uint32_t>(data->total_length(), sizeof buf);
    uint32_t offset = 0;
    if (n == 0 || data->peek(buf, n, 0) != 0 || pkg_checksum_check(m_checksum_seed, buf, n, &offset) != 0) {
      // A datagram that fails the check is counted and dropped; the connection goes on.
      ++m_checksum_errors;
      data->release();
      return 0;
    }
    data->skip(offset);
  }
  // From here m_rx owns data, so none of the paths below may release data itself.
  append_chain(&m_rx, data);
  const int r = cut_pdus(&m_rx, *m_rx_header,
                         [this](tp_pdu_base_t& h, msg_db_t* body) { return dispatch(h, body); });
  switch (r) {
    case 0:
    case pkg_rc::closed_by_peer:
      return 0;
    // Passed up as it is, leaving the bytes not yet cut in m_rx.
    case 3:
      return 3;
    default:
      break;
  }
  // After a failure the position within the framing is lost, so the buffered rest is discarded and
  // the header made ready for a fresh PDU.
  msg_db_t::safe_release(&m_rx);
  if (m_rx_header) m_rx_header->set(0, 0);
  // The next datagram starts at a PDU boundary again, so one malformed datagram costs only itself.
  // A byte stream has no such point and is closed below.
  if (r == pkg_rc::malformed && m_is_udp) {
    ++m_checksum_errors;
    return 0;
  }
  sink_ref sink;
  sink = m_sink.get();
  if (r == pkg_rc::malformed && beneath_link()) {
    send_close(pkg_rc::link_break);
    set_state(0);
    close_transport(pkg_rc::link_break);
    // Beneath a link the break is reported through on_send with link_break, not through on_close.
    if (sink) sink->on_send(pkg_rc::link_break, this);
    return 0;
  }
  if (r == pkg_rc::not_acceptable) send_close(pkg_rc::not_acceptable);
  set_state(0);
  if (m_transport) defer_release(m_transport.get());
  close_transport(pkg_rc::receive_failed);
  if (sink) sink->on_close(pkg_rc::receive_failed, nullptr);
  return 0;
}

int pkg_t::dispatch(tp_pdu_base_t& header, msg_db_t* body) {
  const uint32_t type = header.type();
  const uint32_t state = m_status.second;
  switch (type) {
    case kPduConnect:
      // Connect requests are valid for role 1 and responses for role 0; the wrong side falls
      // through to malformed.
      if (m_role != 1) break;
      return handle_request(body);
    case kPduConnectResp:
      if (m_role != 0) break;
      return handle_response(body);
    case kPduKeepalive:
      if (state == 0) break;
      // Before the handshake is done a keepalive is malformed on a byte stream. Over datagrams
      // role 1 answers with a close, while role 0 goes on to the normal handling.
      if (state == 1) {
        if (!m_is_udp) return pkg_rc::malformed;
        if (m_role == 1) {
          send_close(pkg_rc::link_break);
          return 0;
        }
      }
      return handle_keepalive(body, false);
    case kPduKeepaliveResp:
      if (state == 0) break;
      return handle_keepalive(body, true);
    case kPduData:
      if (state == 2 || state == 3) return handle_data(body);
      if (state == 1) {
        if (!m_is_udp) return pkg_rc::malformed;
        if (m_role == 0) return 0;
        // The 1 stands for the type byte already consumed: a body of 10 bytes makes 11 and is
        // answered with a close, one of 9 is malformed.
        if (body->total_length() + 1 >= 11) {
          send_close(pkg_rc::link_break);
          return 0;
        }
        return pkg_rc::malformed;
      }
      break;
    case kPduIgnored:
      if (state == 0) break;
      return 0;
    case kPduClose:
      return handle_close(body);
    default:
      break;
  }
  if (state != 0) header.set(0, 0);
  return pkg_rc::malformed;
}

int pkg_t::handle_request(msg_db_t* body) {
  uint8_t v[2] = {0, 0};
  // Only peeked at, because read below parses the body from its start, version included. The bytes
  // 00 03 select version 3.
  if (body->peek(v, 2, 0) != 0) return pkg_rc::malformed;
  const uint16_t version = static_cast<uint16_t>(v[0] << 8 | v[1]);
  std::unique_ptr<pdu_request_t> req;
  switch (version) {
    case 1: req.reset(new pdu_request_t(m_rx_header.get(), 1)); break;
    case 2: req.reset(new pdu_request_V2_t(m_rx_header.get())); break;
    case 3: req.reset(new pdu_request_V3_t(m_rx_header.get())); break;
    // On datagrams an unknown version just drops the datagram; on a stream not_acceptable makes
    // on_data_indicate send a close and end the connection.
    default: return m_is_udp ? pkg_rc::malformed : pkg_rc::not_acceptable;
  }
  uint32_t used = 0;
  if (req->read(body, &used) != 0) return pkg_rc::malformed;
  // What read left over becomes the out-of-band data. It needs a chain of its own, since cut_pdus
  // releases body after the dispatch, and on_request takes it over.
  msg_db_t* oob = body->total_length() ? body->duplicate() : nullptr;
  if (oob) msg_db_t::release_empty(&oob);
  return on_request(req.get(), oob);
}

int pkg_t::handle_response(msg_db_t* body) {
  std::unique_ptr<pdu_response_t> resp;
  // The response layout is chosen by the version in the local context, not by anything in the
  // received bytes.
  if (m_local_ctx && m_local_ctx->m_version >= 3) resp.reset(new pdu_response_V3_t(m_rx_header.get(), 0));
  else resp.reset(new pdu_response_t(m_rx_header.get(), 0));
  uint32_t used = 0;
  if (resp->read(body, &used) != 0) return pkg_rc::malformed;
  msg_db_t* oob = body->total_length() ? body->duplicate() : nullptr;
  if (oob) msg_db_t::release_empty(&oob);
  // Only an accepting response is checked; for a refusal error stays 0 and the result itself
  // carries the reason.
  const int error = resp->result() == 0 ? check_response(resp.get()) : 0;
  // A refusal ends the connection from a callback: this object outlives it.
  if (resp->result() != 0) defer_release(this);
  return on_response(resp.get(), oob, error);
}

int pkg_t::handle_keepalive(msg_db_t* body, bool response) {
  pdu_keepalive_t k;
  if (read_keepalive(body, &k) != 0) return pkg_rc::malformed;
  if (m_is_udp && body->total_length() != 0) return pkg_rc::malformed;
  if (!response) {
    if (beneath_link() && (m_channel_id == 0 || k.m_channel_id == 0)) return 0;
    // A keepalive for another channel means the two ends no longer agree on the connection, so it
    // goes to state 0 and no response is sent.
    if (k.m_channel_id != m_channel_id) {
      set_state(0);
      return 0;
    }
    if (!m_transport) return 0;
    m_send_ticks.set();
    if (flush_pending() != 0) return 0;
    send_control(kPduKeepaliveResp, pdu_keepalive_t::size(), [&](msg_db_t* c) {
      msg_db_writer_t w(c);
      // Echoes the sender's count and tick, but with this side's own channel id.
      w.write_u32(k.count).write_u32(k.tick).write_u32(m_channel_id);
      return w.status() == 0 ? 0 : rc::failed;
    });
    return 0;
  }
  if (m_channel_id == 0 || k.m_channel_id == 0) return 0;
  if (k.m_channel_id != m_channel_id) {
    set_state(0);
    return 0;
  }
  take_rtt_sample(k.tick);
  return 0;
}

void pkg_t::take_rtt_sample(uint32_t echoed_tick) {
  const uint32_t now = get_tick();
  // An echoed tick from the future (or a wrapped one) gives no sample.
  if (static_cast<int32_t>(now - echoed_tick) < 0) return;
  const uint32_t sample = tick_diff(now, echoed_tick);
  // 0 stands for no sample yet, so the first sample is taken whatever its size.
  if (m_min_rtt == 0 || sample < m_min_rtt) m_min_rtt = sample;
  m_last_rtt = sample;
  if (m_sink) m_sink->set_opt(pkg_opt::rtt_sample, &m_last_rtt);
}

int pkg_t::handle_data(msg_db_t* body) {
  msg_db_t* message = nullptr;
  if (m_cipher_on) {
    const uint32_t n = body->total_length();
    std::vector<uint8_t> enc(n);
    if (n) body->peek(enc.data(), n, 0);
    std::vector<uint8_t> plain;
    // An empty plain text is rejected too, so a message that reaches the sink through the cipher
    // has at least one byte.
    if (n == 0 || !pkg_decrypt(m_session_key, enc.data(), n, &plain) || plain.empty())
      return pkg_rc::malformed;
    message = msg_db_t::new_instance(static_cast<uint32_t>(plain.size()));
    if (!message) return rc::failed;
    message->_write(plain.data(), static_cast<uint32_t>(plain.size()), nullptr);
  } else {
    message = body->total_length() ? body->duplicate() : msg_db_t::new_instance(1);
    if (!message) return rc::failed;
  }
  if (!m_sink) {
    message->release();
    return 0;
  }
  sink_ref sink;
  sink = m_sink.get();
  // The sink receives a message of its own, independent of body, which cut_pdus releases after the
  // dispatch.
  const int r = sink->on_data_indicate(message, this, m_local_ctx.get());
  // Only 3 is passed on; any other sink result becomes 0, so a sink cannot tear the connection
  // down through its return value.
  return r == 3 ? 3 : 0;
}

int pkg_t::handle_close(msg_db_t* body) {
  pdu_close_t c;
  if (read_close(body, &c) != 0) return pkg_rc::malformed;
  // cut_pdus works through the address of m_rx, so it sees the null afterwards and finds no more
  // bytes to cut.
  msg_db_t::safe_release(&m_rx);
  async_socket_ptr t(m_transport);
  // With the transport detached and closed here, the close_transport call inside on_close finds
  // nothing left to do.
  m_transport.reset();
  if (t) {
    post_release(t.get());
    t->close(static_cast<int>(c.reason));
    t->set_sink(nullptr);
  }
  on_close(static_cast<int>(c.reason), this);
  // Non-zero to stop the cutting; on_data_indicate turns it into 0, since a close by the peer is a
  // normal end.
  return pkg_rc::closed_by_peer;
}

int pkg_t::derive_session_key(const uint8_t (&secret)[kPkgSecretSize]) {
  // The size check catches a failed derivation before the key is used for encryption.
  m_session_key = pkg_session_key(pkg_key_constant(), secret);
  return m_session_key.size() == kPkgSessionKeySize ? 0 : rc::failed;
}

}  // namespace tqn
