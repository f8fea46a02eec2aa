#include "tp/pkg_cli.h"

#include <algorithm>
#include <cstring>

#include "tp/pkg_checksum.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

constexpr uint32_t kHandshakeTag = 2;
constexpr uint32_t kReconnectTag = 3;

const char kRequestPreamble[] =
    "GET /orva.jpg HTTP/1.1\r\n"
    "Host: media.local\r\n"
    "Content-Type: application\r\n"
    "Connection: Keep-Alive\r\n"
    "\r\n";
static_assert(sizeof kRequestPreamble - 1 == kPkgRequestPreambleSize);

std::string hex16(const uint8_t (&b)[16]) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s += d[v >> 4];
    s += d[v & 15];
  }
  return s;
}

}  // namespace

pkg_cli_t::pkg_cli_t(async_connector_t* connector, uint32_t mode) : pkg_t(mode, 0), m_connector(connector) {
  m_uid = uuid_create();
}

pkg_cli_t::~pkg_cli_t() {
  m_handshake_timer.reset();
  m_reconnect_timer.reset();
}

msg_db_t* pkg_cli_t::http_preamble() {
  if (m_cli_preamble == 0) return nullptr;
  m_cli_preamble = 0;
  msg_db_t* p = msg_db_t::new_instance(kPkgRequestPreambleSize);
  if (p) p->_write(kRequestPreamble, kPkgRequestPreambleSize, nullptr);
  return p;
}

void pkg_cli_t::schedule_handshake() {
  m_handshake_timer.reset(new timer_elem_t(kHandshakeTag, thread_wrapper_t::current()));
  m_handshake_timer->schedule(this, m_shakehands_interval, 1, true);
}

msg_db_t* pkg_cli_t::build_outband(const char* log_text) {
  msg_db_t* oob = nullptr;
  socket_ctx_t* ctx = m_local_ctx.get();
  if (m_channel_id == 0 && ctx && tp_flag::has(static_cast<uint32_t>(ctx->m_flags), tp_flag::multi) &&
      ctx->m_multi_outband_db) {
    oob = ctx->m_multi_outband_db->duplicate();
  }
  msg_db_t* extra = nullptr;
  if (m_sink && m_sink->get_opt(pkg_opt::outband, &extra) == 0 && extra) {
    if (oob) oob->append(extra);
    else oob = extra;
  }
  if (m_channel_id == 0 && ctx && ctx->m_outband_db) {
    TQN_LOG_INFO(log_text << ", m_channel_id = " << m_channel_id << ", m_uid = " << m_uid << "\n");
    if (msg_db_t* first = ctx->m_outband_db->duplicate()) {
      if (oob) oob->append(first);
      else oob = first;
    }
  }
  return oob;
}

void pkg_cli_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                              socket_ctx_t* remote) {
  TQN_LOG_INFO("pkg_cli_t::on_connect_ex reason = "
               << result << ", socket = " << static_cast<const void*>(socket)
               << ", from_thr = " << static_cast<const void*>(thread)
               << ", m_status.second = " << m_status.second
               << ", remote_ctx = " << static_cast<const void*>(remote));
  if (result != 0) TQN_LOG_INFO(", m_send_ticks.elapsed() = " << m_send_ticks.elapsed());
  TQN_LOG_INFO("\n");
  if (!m_keepalive_timer || !m_keepalive_timer->is_scheduled()) schedule_keepalive_timer(m_period, true);
  m_send_ticks.set();
  if (m_status.second == 4) {
    if (result != 0) {
      if (!m_reconnect_timer) {
        m_reconnect_timer.reset(new timer_elem_t(kReconnectTag, thread_wrapper_t::current()));
        m_reconnect_timer->schedule(this, kReconnectWaitMs, 1, true);
      }
      return;
    }
    m_reconnect_timer.reset();
  }
  ref_auto_ptr<pkg_cli_t> keep(this);
  if (remote) m_remote_ctx = remote;
  if (result != 0) {
    drop_keepalive_timer();
    sink_ref sink;
    sink = m_sink.get();
    m_sink.reset();
    if (sink) sink->on_connect_ex(result, this, thread, m_remote_ctx.get());
    close_transport(result);
    return;
  }
  socket_ctx_t* ctx = nullptr;
  if (socket) socket->get_opt(sock_opt::local_ctx, &ctx);
  if (!ctx) return;
  socket_ctx_ptr hold_ctx(ctx);
  const uint32_t flags = static_cast<uint32_t>(ctx->m_flags);
  if (tp_flag::has(flags, tp_flag::stcp)) {
    m_dh.reset(new pkg_dh_t());
    if (m_dh->generate() != 0) {
      TQN_LOG_ERROR("pkg_cli_t::on_connect_ex key pair generation failed, m_uid = " << m_uid << "\n");
      m_dh.reset();
      return;
    }
  }
  set_keepalive_interval(ctx->m_alive_time);
  apply_context(ctx);
  make_headers((flags & tp_flag::stream) != 0);
  m_local_ctx = ctx;
  if (m_is_udp) ctx->m_flags |= static_cast<int32_t>(tp_flag::udp_follow_none);
  if (m_status.first == 0 && m_status.second == 0 && beneath_link()) {
    // The reliable link goes between this layer and the application for the whole channel.
    ref_auto_ptr<rlb_cli_t> link(new rlb_cli_t(ctx->m_retries, this, m_channel_id, m_sink.get(), m_uid));
    set_sink(link->as_sink());
  }
  m_transport = socket;
  msg_db_t* oob = build_outband("pkg_cli_t::on_connect_ex should be not reconnect case");
  set_state(1);
  connect_request(oob);
  if (m_is_udp) schedule_handshake();
}

int pkg_cli_t::connect_request(msg_db_t* oob) {
  if ((m_mode & 4) && m_channel_id == 0 && !oob) return pkg_rc::bad_digest;
  const uint32_t rand = get_tick();
  TQN_LOG_INFO("pkg_cli_t::connect_request, m_status.second = "
               << m_status.second << ", outband_db = " << static_cast<const void*>(oob)
               << ", outband_db->length() = " << (oob ? oob->total_length() : 0u)
               << ", m_is_udp = " << static_cast<unsigned>(m_is_udp) << ", rand = " << rand
               << ", m_app_uid = " << hex16(m_app_uid) << ", m_mode = " << m_mode
               << ", m_uid = " << m_uid << "\n");
  if (!m_transport || !m_local_ctx) {
    if (oob) oob->release();
    return rc::not_init;
  }
  socket_ctx_t* ctx = m_local_ctx.get();
  const uint32_t flags = static_cast<uint32_t>(ctx->m_flags);
  // A fresh transmit header: flag bytes and extensions are those of this request only.
  reset_tx_header();
  std::unique_ptr<pdu_request_t> req;
  if (ctx->m_version == 1) {
    req.reset(new pdu_request_t(m_tx_header.get(), 1));
    TQN_LOG_INFO("pkg_cli_t::connect_request, m_local_ctx->m_version = "
                 << ctx->m_version << ", m_local_ctx->m_retries = " << ctx->m_retries
                 << ", m_channel_id = " << m_channel_id << ", m_mode = " << m_mode << "\n");
  } else if (ctx->m_version == 2) {
    auto* r2 = new pdu_request_V2_t(m_tx_header.get());
    r2->set_retries(ctx->m_retries);
    req.reset(r2);
    TQN_LOG_INFO("pkg_cli_t::connect_request, m_local_ctx->m_version = "
                 << ctx->m_version << ", m_local_ctx->m_retries = " << ctx->m_retries
                 << ", m_channel_id = " << m_channel_id << ", m_mode = " << m_mode << "\n");
  } else {
    auto* r3 = new pdu_request_V3_t(m_tx_header.get());
    r3->set_retries(ctx->m_retries);
    r3->set_rlb_sizes(ctx->m_rlb_rcv_size, ctx->m_rlb_snd_size);
    r3->set_alive_time(ctx->m_alive_time);
    req.reset(r3);
    TQN_LOG_INFO("pkg_cli_t::connect_request, m_local_ctx->m_version = "
                 << ctx->m_version << ", m_local_ctx->m_retries = " << ctx->m_retries
                 << ", m_channel_id = " << m_channel_id << ", m_mode = " << m_mode
                 << ", m_local_ctx->m_alive_time = " << ctx->m_alive_time
                 << ", m_local_ctx->m_rlb_snd_size = " << ctx->m_rlb_snd_size
                 << ", m_local_ctx->m_rlb_rcv_size = " << ctx->m_rlb_rcv_size << "\n");
  }
  req->set_uid(m_uid);
  req->set_channel_id(m_channel_id);
  req->set_mode(m_mode);
  req->set_rand(rand);
  req->set_digest(pkg_connect_digest(rand, m_uid, m_mode));
  if (ctx->m_version >= 3) {
    if (m_is_udp && tp_flag::has(flags, tp_flag::udpv)) {
      std::vector<uint8_t> payload(req->payload(), req->payload() + req->payload_length());
      if (!payload.empty()) {
        payload[0] |= 1;
        req->set_payload(payload.data(), static_cast<uint16_t>(payload.size()));
      }
    }
    if (tp_flag::has(flags, tp_flag::stcp) && m_dh) {
      const uint8_t key_mode = ctx->m_stcp ? 1 : 0;
      m_tx_header->add_flag(static_cast<uint8_t>((key_mode & 0x3F) * 2));
      const std::string* texts[3] = {&m_dh->prime_hex(), &m_dh->generator_hex(), &m_dh->public_hex()};
      for (uint8_t tag = 0; tag < 3; ++tag) {
        pdu_extension_t e;
        e.tag = tag;
        e.length = static_cast<uint8_t>(std::min<size_t>(texts[tag]->size(), 255));
        std::memcpy(e.data, texts[tag]->data(), e.length);
        m_tx_header->add_extension(e);
      }
      req->payload_from_header();
    }
  }
  m_retries = ctx->m_retries;
  const uint32_t oob_len = oob ? oob->total_length() : 0;
  msg_db_t* chain = msg_db_t::new_instance(req->size() + 8);
  if (!chain) {
    if (oob) oob->release();
    return rc::failed;
  }
  m_tx_header->set(kPduConnect, static_cast<uint16_t>(req->size() + oob_len));
  req->write(chain, oob);
  if (oob) oob->release();
  if (msg_db_t* pre = http_preamble()) {
    pre->append(chain);
    chain = pre;
  }
  if (m_is_udp && chain->block_count() > 1) {
    msg_db_t* flat = chain->linearize();
    if (flat) {
      chain->release();
      chain = flat;
    }
  }
  async_socket_ptr t(m_transport);
  async_socket_param_t p;
  p.m_send_len = chain->total_length();
  const int r = t->send_post(chain, nullptr, &p);
  chain->release();
  return r;
}

int pkg_cli_t::check_response(pdu_response_t* response) {
  if (!m_local_ctx || m_local_ctx->m_version < 3) return 0;
  if (response->version() != 3) return pkg_rc::not_acceptable;
  if (beneath_link() && (response->rlb_rcv_size() != m_local_ctx->m_rlb_snd_size ||
                         response->rlb_snd_size() != m_local_ctx->m_rlb_rcv_size))
    return pkg_rc::not_acceptable;
  if (!tp_flag::has(static_cast<uint32_t>(m_local_ctx->m_flags), tp_flag::stcp)) return 0;
  tp_pdu_base_t ext;
  if (!response->payload() ||
      ext.decode_extensions(response->payload(), response->payload_length()) != 0)
    return pkg_rc::not_acceptable;
  const uint8_t key_mode = static_cast<uint8_t>((ext.first_flag() >> 1) & 3);
  if (key_mode != 1) return 0;
  m_key_mode = key_mode;
  pdu_extension_t pub;
  if (!ext.find_extension(2, &pub) || !m_dh) return pkg_rc::not_acceptable;
  uint8_t secret[kPkgSecretSize] = {};
  if (m_dh->compute_secret(std::string(reinterpret_cast<const char*>(pub.data), pub.length), secret) != 0)
    return pkg_rc::not_acceptable;
  if (derive_session_key(secret) != 0) return pkg_rc::not_acceptable;
  m_cipher_on = 1;
  return 0;
}

int pkg_cli_t::on_response(pdu_response_t* response, msg_db_t* oob, int error) {
  if (m_is_udp && uuid_compare(response->uid(), m_uid) != 0) {
    if (oob) oob->release();
    return pkg_rc::malformed;
  }
  m_silence_notice = 0;
  m_handshake_timer.reset();
  m_reconnect_timer.reset();
  if (m_status.second == 3) {
    TQN_LOG_INFO("pkg_cli_t::on_response, already got response before, db = "
                 << static_cast<const void*>(oob) << ", m_is_udp = " << static_cast<unsigned>(m_is_udp) << "\n");
    if (oob) oob->release();
    return 0;
  }
  if (!m_sink) {
    if (oob) oob->release();
    return rc::wrong_state;
  }
  sink_ref sink;
  sink = m_sink.get();
  if (response->result() != 0 || error != 0) {
    const int code = response->result() != 0 ? static_cast<int>(response->result()) : error;
    if (oob) oob->release();
    if (m_status.first != 4) {
      TQN_LOG_INFO("pkg_cli_t::on_response has been reject with status, result = "
                   << code << ", handshake used = " << m_send_ticks.elapsed()
                   << ", m_channel_id = " << m_channel_id << "\n");
      if (response->result() == 0 && error != 0) send_close(static_cast<uint32_t>(error));
      sink->on_connect_ex(code, nullptr, nullptr, m_remote_ctx.get());
    } else {
      TQN_LOG_INFO("pkg_cli_t::on_response has been reject with status, result = "
                   << code << ", handshake used = " << m_send_ticks.elapsed()
                   << ", m_status.second = " << m_status.second
                   << ", m_app_uid = " << hex16(m_app_uid) << "\n");
      sink->on_close(code, this);
    }
    return 0;
  }
  if (response->version() == 3 && response->payload() && response->payload_length() > 0) {
    m_checksum_mode = response->payload()[0] & 1;
    if (m_channel_id == 0 && m_checksum_mode)
      m_checksum_seed = pkg_checksum_seed(response->channel_id(), m_uid);
  }
  if (m_channel_id == 0) {
    if (m_local_ctx && response->version() < m_local_ctx->m_version && m_local_ctx->m_version > 3) {
      TQN_LOG_INFO("pkg_cli_t::on_response downgrade version case, m_local_ctx->m_version = "
                   << m_local_ctx->m_version << ", pdu.get_ver() = " << response->version() << "\n");
      m_local_ctx->m_version = response->version();
    }
    m_channel_id = response->channel_id();
    set_state(3);
    take_rtt_sample(response->echo_tick());
    TQN_LOG_INFO("pkg_cli_t::on_response, new connection, handshake used = "
                 << m_last_rtt << ", m_status.second = " << m_status.second
                 << ", m_mode = " << m_mode << ", m_channel_id = " << m_channel_id
                 << ", db = " << static_cast<const void*>(oob)
                 << ", m_is_udp = " << static_cast<unsigned>(m_is_udp)
                 << ", m_app_uid = " << hex16(m_app_uid) << "\n");
    sink->on_connect_ex(0, this, nullptr, m_remote_ctx.get());
    if (oob) oob->release();
    return 0;
  }
  if (response->channel_id() == m_channel_id) {
    set_state(3);
    take_rtt_sample(response->echo_tick());
    TQN_LOG_INFO("pkg_cli_t::on_response,reconnect case, handshake used = " << m_last_rtt << "\n");
    if (oob) {
      if (sink->on_data_indicate(oob, this, nullptr) == pkg_rc::link_rejected) return 0;
    }
    sink->on_send(pkg_rc::link_resume, this);
    return 0;
  }
  set_state(0);
  TQN_LOG_ERROR("pkg_cli_t::on_response,invalid id, m_channel_id = "
                << m_channel_id << ", response = " << response->channel_id() << "\n");
  if (oob) oob->release();
  sink->on_close(pkg_rc::mode_mismatch, this);
  return 0;
}

void pkg_cli_t::timer_work(timer_it* timer) {
  if (m_connector && m_connector->is_busy()) {
    TQN_LOG_INFO("pkg_cli_t::timer_work pending for authentication and skip it, who_is = "
                 << static_cast<const void*>(timer) << ", m_app_uid = " << hex16(m_app_uid) << "\n");
    return;
  }
  if (timer->tag() == kReconnectTag) {
    m_reconnect_timer.reset();
    if (m_connector) m_connector->close(pkg_rc::link_break);
    if (m_sink) {
      sink_ref sink;
      sink = m_sink.get();
      if (m_recv_ticks.elapsed() < m_alive) sink->on_connect_ex(pkg_rc::link_break, this, nullptr, m_remote_ctx.get());
      else sink->on_close(pkg_rc::silence, this);
    }
    return;
  }
  if (timer->tag() == kHandshakeTag) {
    m_shakehands_interval = std::min(2 * m_shakehands_interval, kHandshakeMaxMs);
    TQN_LOG_INFO("pkg_cli_t::timer_work try connect request, m_shakehands_interval = "
                 << m_shakehands_interval << "\n");
    schedule_handshake();
    connect_request(build_outband("pkg_cli_t::timer_work should be not reconnect case"));
    return;
  }
  const uint32_t quiet = m_recv_ticks.elapsed();
  if (quiet >= kSilenceNoticeMs && m_sink && m_status.second == 3 && !m_silence_notice) {
    m_silence_notice = 1;
    sink_ref sink;
    sink = m_sink.get();
    sink->on_send(pkg_rc::silence_notice, this);
  }
  if (quiet >= m_alive) {
    TQN_LOG_ERROR("pkg_cli_t::timer_work receive nothing in " << quiet
                  << "ms, drop the connection, m_alive = " << m_alive
                  << ", m_channel_id = " << m_channel_id << ", m_uid = " << m_uid << "\n");
    post_release(this);
    drop_keepalive_timer();
    m_reconnect_timer.reset();
    m_handshake_timer.reset();
    // The transport goes too: nothing above closes a layer that reported its own end.
    set_state(0);
    close_transport(pkg_rc::silence);
    if (m_sink) {
      sink_ref sink;
      sink = m_sink.get();
      sink->on_close(pkg_rc::silence, nullptr);
    }
    return;
  }
  const uint32_t s = m_status.second;
  if (beneath_link() && quiet >= m_reliable_alive &&
      (s == 2 || s == 3 || (s == 1 && m_status.first != 0))) {
    TQN_LOG_INFO("pkg_cli_t::timer_work receive nothing in "
                 << quiet << "ms, should start reliable case , m_reliable_alive = " << m_reliable_alive
                 << ", m_status.first = " << m_status.first << ", m_status.second = " << s
                 << ", m_app_uid = " << hex16(m_app_uid) << "\n");
    set_state(4);
    m_handshake_timer.reset();
    close_transport(pkg_rc::link_break);
    if (m_sink) {
      sink_ref sink;
      sink = m_sink.get();
      sink->on_close(pkg_rc::link_break, this);
    }
    return;
  }
  maybe_send_keepalive();
}

int pkg_cli_t::close(int reason) {
  ref_auto_ptr<pkg_cli_t> keep(this);
  m_connector.reset();
  m_handshake_timer.reset();
  drop_keepalive_timer();
  if (reason == 500 && beneath_link() && m_reconnect_timer && m_reconnect_timer->is_scheduled()) {
    TQN_LOG_INFO("pkg_cli_t::close keep reconnect timer for retry, m_app_uid = " << hex16(m_app_uid) << "\n");
  } else {
    m_reconnect_timer.reset();
  }
  return pkg_t::close(reason);
}

void pkg_cli_t::on_close(int reason, async_socket_it* socket) {
  ref_auto_ptr<pkg_cli_t> keep(this);
  m_handshake_timer.reset();
  if (m_status.second == 1) {
    TQN_LOG_INFO("pkg_cli_t::on_close, reason = " << reason << ", m_status.first = " << m_status.first
                 << ", m_status.second = " << m_status.second << ", m_uid = " << m_uid << "\n");
    if (m_status.first == 4) set_state(4);
    on_connect_ex(reason, socket, nullptr, m_remote_ctx.get());
    return;
  }
  if (beneath_link() && reason >= 1 && reason <= 999 && reason != pkg_rc::closed_by_peer &&
      reason != pkg_rc::reconnect_refused && reason != pkg_rc::link_gave_up &&
      reason != pkg_rc::link_rejected) {
    if (m_sink) {
      TQN_LOG_INFO("pkg_cli_t::on_close and should reconnect, reason = "
                   << reason << ", status = " << m_status.second << ", m_channel_id = " << m_channel_id
                   << ", m_uid = " << m_uid << "\n");
      sink_ref sink;
      sink = m_sink.get();
      sink->on_close(pkg_rc::link_break, this);
    } else {
      TQN_LOG_ERROR("pkg_cli_t::on_close and should reconnect sink is emtpy, reason = "
                    << reason << ", status = " << m_status.second << ", m_channel_id = " << m_channel_id
                    << ", m_uid = " << m_uid << "\n");
    }
    return;
  }
  m_connector.reset();
  pkg_t::on_close(reason, socket);
}

int pkg_cli_t::reconnect() {
  if (!m_connector) return rc::not_init;
  set_state(4);
  TQN_LOG_INFO("pkg_cli_t::reconnect(), m_status.first = " << m_status.first
               << ", m_status.second = " << m_status.second << ", m_app_uid = " << hex16(m_app_uid) << "\n");
  m_reconnect_timer.reset(new timer_elem_t(kReconnectTag, thread_wrapper_t::current()));
  m_reconnect_timer->schedule(this, kReconnectWaitMs, 1, true);
  release_buffers();
  ref_auto_ptr<async_connector_t> c(m_connector);
  close_transport(pkg_rc::link_break);
  return c->reconnect(pkg_rc::link_break);
}

}  // namespace tqn
