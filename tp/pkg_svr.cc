#include "tp/pkg_svr.h"

#include <algorithm>
#include <cstring>

#include "tp/channel_slots.h"
#include "tp/pkg_checksum.h"
#include "tp/rlb.h"
#include "tp/svr_socket_container.h"
#include "util/log.h"
#include "util/result.h"

namespace tqn {

namespace {

const char kResponsePreamble[] =
    "HTTP/1.1 200 OK\r\n"
    "Server: media.local\r\n"
    "Content-Length: 4294967295\r\n"
    "Connection: Keep-Alive\r\n"
    "\r\n";
static_assert(sizeof kResponsePreamble - 1 == kPkgResponsePreambleSize);

// The multi-connection block in front of the out-of-band data of a MULTI connection.
constexpr uint32_t kMultiBlockSize = 25;

std::string ext_text(const pdu_extension_t& e) {
  return std::string(reinterpret_cast<const char*>(e.data), e.length);
}

}  // namespace

namespace {
svr_socket_container_t* choose_container(bool process_wide) {
  if (process_wide) return process_container();
  return thread_container();
}
}  // namespace

pkg_svr_t::pkg_svr_t(uint32_t mode) : pkg_t(mode, 1) {
  // Server links register in the containers of this library.
  static const bool installed = [] {
    rlb_registry_t r;
    r.choose = &choose_container;
    r.drop_thread_container = &drop_thread_container;
    rlb_set_registry(r);
    return true;
  }();
  (void)installed;
}

msg_db_t* pkg_svr_t::http_preamble() {
  if (m_svr_preamble == 0) return nullptr;
  m_svr_preamble = 0;
  msg_db_t* p = msg_db_t::new_instance(kPkgResponsePreambleSize);
  if (p) p->_write(kResponsePreamble, kPkgResponsePreambleSize, nullptr);
  return p;
}

void pkg_svr_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                              socket_ctx_t* peer) {
  ref_auto_ptr<pkg_svr_t> keep(this);
  // An HTTP tunnel below failed, or its connection joined another one's tunnel: the socket
  // above hears it and lets go of this layer.
  if (result != 0) {
    sink_ref up;  // the sink may let go of this layer, and this layer of it, during the call
    up = m_sink.get();
    if (up) up->on_connect_ex(result, this, thread, peer);
    return;
  }
  if (!socket) return;
  set_state(1);
  socket_ctx_t* ctx = nullptr;
  socket->get_opt(sock_opt::local_ctx, &ctx);
  if (!ctx) return;
  make_headers((ctx->m_flags & tp_flag::stream) != 0);
  m_local_ctx = ctx;
  if (result == 0) apply_context(ctx);
  socket_ctx_t* remote = nullptr;
  socket->get_opt(sock_opt::remote_ctx, &remote);
  m_remote_ctx = remote;
  m_transport = socket;
}

int pkg_svr_t::accept_key_exchange(const tp_pdu_base_t& ext) {
  pdu_extension_t prime, generator, client_public;
  if (!ext.find_extension(0, &prime) || !ext.find_extension(1, &generator) ||
      !ext.find_extension(2, &client_public))
    return pkg_rc::bad_digest;
  m_dh.reset(new pkg_dh_t());
  // The client's group and public value are checked (a 64-bit safe group, 1 < g, y < p - 1):
  // anything else is refused rather than computed with.
  if (m_dh->accept_group(ext_text(prime), ext_text(generator)) != 0) return pkg_rc::bad_digest;
  uint8_t secret[kPkgSecretSize] = {};
  if (m_dh->compute_secret(ext_text(client_public), secret) != 0) return pkg_rc::bad_digest;
  if (derive_session_key(secret) != 0) return pkg_rc::bad_digest;
  m_cipher_on = 1;
  return 0;
}

int pkg_svr_t::on_request(pdu_request_t* req, msg_db_t* oob) {
  if (!m_uid.is_zero() && uuid_compare(m_uid, req->uid()) != 0) {
    if (oob) oob->release();
    return pkg_rc::malformed;
  }
  ref_auto_ptr<pkg_svr_t> keep(this);
  int result = 0;
  if (req->digest().size() != kPkgDigestSize ||
      req->digest() != pkg_connect_digest(req->rand(), req->uid(), req->mode())) {
    if (m_uid.is_zero() || !m_is_udp) {
      result = pkg_rc::bad_digest;
    } else {
      if (oob) oob->release();
      return pkg_rc::malformed;
    }
  }
  if (m_mode != 0) {
    const uint32_t merged = m_mode | (req->mode() & 4);
    m_mode = merged;
    if (merged != req->mode() && result == 0) result = pkg_rc::mode_mismatch;
  } else {
    m_mode = req->mode();
  }
  async_socket_ptr link;
  if (req->channel_id() != 0) {
    if (m_uid.is_zero() || uuid_compare(m_uid, req->uid()) == 0) {
      if (beneath_link()) {
        uint8_t process_wide = 0;
        if (m_transport) m_transport->get_opt(pkg_opt::process_container, &process_wide);
        async_socket_it* found = nullptr;
        if (!find_link(process_wide, req->channel_id(), &found)) {
          if (result == 0) result = pkg_rc::reconnect_refused;
        } else {
          link = found;
          found->release();
          uuid_t link_uid;
          if (link->get_opt(35, &link_uid) != 0 || uuid_compare(link_uid, req->uid()) != 0) {
            if (result == 0) result = pkg_rc::reconnect_refused;
            link.reset();
          }
        }
      } else if (m_channel_id != 0 && m_channel_id != req->channel_id()) {
        if (result == 0) result = pkg_rc::reconnect_refused;
      }
    } else if (result == 0) {
      result = pkg_rc::reconnect_refused;
    }
    if (result == pkg_rc::reconnect_refused) {
      m_channel_id = 0;
    } else {
      m_uid = req->uid();
      if (beneath_link()) m_channel_id = req->channel_id();
    }
  } else {
    if (m_status.second == 4) {
      if (oob) oob->release();
      return pkg_rc::malformed;
    }
    m_uid = req->uid();
    if (beneath_link() && m_channel_id == 0) {
      if (channel_slots_t* slots = process_channel_slots()) m_channel_id = slots->acquire();
    }
  }
  socket_ctx_t* remote = m_remote_ctx.get();
  const uint16_t version = req->version();
  if (remote) remote->m_version = version;
  if (result == 0 && version == 3 && remote) {
    remote->m_rlb_rcv_size = req->rlb_snd_size();
    remote->m_rlb_snd_size = req->rlb_rcv_size();
    remote->m_alive_time = req->alive_time();
    tp_pdu_base_t ext;
    if (req->payload() && req->payload_length())
      ext.decode_extensions(req->payload(), req->payload_length());
    const uint8_t key_mode = static_cast<uint8_t>((ext.first_flag() >> 1) & 3);
    if (key_mode == 1) {
      m_key_mode = key_mode;
      result = accept_key_exchange(ext);
    }
  }
  // The response.
  reset_tx_header();
  std::unique_ptr<pdu_response_t> resp;
  const uint16_t remote_version = remote ? remote->m_version : 1;
  if (remote_version > 2) {
    auto* r3 = new pdu_response_V3_t(m_tx_header.get(), req->send_tick());
    r3->set_rlb_sizes(remote->m_rlb_rcv_size, remote->m_rlb_snd_size);
    r3->set_payload(req->payload(), req->payload_length());
    if (m_is_udp && req->payload() && req->payload_length()) {
      m_checksum_mode = req->payload()[0] & 1;
      if (m_checksum_seed == 0 && m_checksum_mode)
        m_checksum_seed = pkg_checksum_seed(m_channel_id, req->uid());
    }
    if (m_cipher_on && m_dh) {
      m_tx_header->add_flag(static_cast<uint8_t>((m_key_mode & 0x3F) * 2));
      pdu_extension_t e;
      e.tag = 2;
      e.length = static_cast<uint8_t>(std::min<size_t>(m_dh->public_hex().size(), 255));
      std::memcpy(e.data, m_dh->public_hex().data(), e.length);
      m_tx_header->add_extension(e);
      r3->payload_from_header();
    }
    resp.reset(r3);
  } else {
    resp.reset(new pdu_response_t(m_tx_header.get(), req->send_tick(), 1));
  }
  resp->set_uid(req->uid());
  resp->set_channel_id(m_channel_id);
  msg_db_t* resp_oob = nullptr;
  if (link && result == 0) link->get_opt(pkg_opt::outband, &resp_oob);
  const uint32_t resp_oob_len = resp_oob ? resp_oob->total_length() : 0;
  msg_db_t* chain = msg_db_t::new_instance(resp->size() + 8);
  if (!chain) {
    if (resp_oob) resp_oob->release();
    if (oob) oob->release();
    return rc::failed;
  }
  m_tx_header->set(kPduConnectResp, static_cast<uint16_t>(resp->size() + resp_oob_len));
  resp->write(chain, static_cast<uint32_t>(result), resp_oob);
  if (msg_db_t* pre = http_preamble()) {
    pre->append(chain);
    chain = pre;
  }
  if (m_is_udp && chain->block_count() > 1) {
    if (msg_db_t* flat = chain->linearize()) {
      chain->release();
      chain = flat;
    }
  }
  if (m_pending) {
    m_pending->append(chain);
  } else {
    m_pending = chain;
  }
  flush_pending();
  if (result != 0) {
    on_close(0, this);
    if (oob) oob->release();
    return result;
  }
  if (m_status.second == 3) {
    if (m_is_udp) send_keepalive();
    if (oob) oob->release();
    return 0;
  }
  set_state(3);
  if (m_is_udp) send_keepalive();
  if (!m_sink) {
    if (oob) oob->release();
    return 0;
  }
  sink_ref sink;
  sink = m_sink.get();
  set_keepalive_interval(remote ? remote->m_alive_time : 30000);
  if (beneath_link()) {
    if (remote) {
      remote->m_flags |= static_cast<int32_t>(tp_flag::rlb);
      if (m_mode & 4) remote->m_flags |= static_cast<int32_t>(tp_flag::multi);
    }
    if (req->channel_id() != 0) {
      auto* link_sink = link ? dynamic_cast<async_socket_sink_it*>(link.get()) : nullptr;
      if (link_sink) {
        if (oob) {
          if (link_sink->on_data_indicate(oob, this, nullptr) == pkg_rc::link_rejected) {
            close(pkg_rc::link_rejected);
            return 0;
          }
        }
        link_sink->on_connect_ex(pkg_rc::link_resume, this, nullptr, remote);
      } else if (oob) {
        oob->release();
      }
      return 0;
    }
    // A new channel: the server link goes between this layer and the application.
    const int32_t retries = req->retries();
    m_retries = static_cast<uint32_t>(retries);
    if (remote) remote->m_retries = static_cast<uint32_t>(retries);
    ref_auto_ptr<rlb_svr_t> server_link(new rlb_svr_t(static_cast<uint32_t>(retries), this, m_channel_id,
                                                      m_sink.get(), process_channel_slots(), m_uid));
    set_sink(server_link->as_sink());
    sink = server_link->as_sink();
    if ((m_mode & 4) && remote) {
      msg_db_t::safe_release(&remote->m_multi_outband_db);
      remote->m_multi_outband_db = oob ? oob->duplicate() : nullptr;
    }
    sink->on_connect_ex(0, this, nullptr, remote);
    if (oob) {
      if (m_mode & 4) {
        if (oob->total_length() > kMultiBlockSize) {
          oob->skip(kMultiBlockSize);
          msg_db_t::release_empty(&oob);
        } else {
          msg_db_t::safe_release(&oob);
        }
      }
      if (oob) sink->on_data_indicate(oob, this, nullptr);
    }
    return 0;
  }
  if (req->channel_id() != 0) {
    if (oob) oob->release();
    sink->on_connect_ex(0, this, nullptr, remote);
    return 0;
  }
  if (m_mode & 4) {
    if (remote) {
      remote->m_flags |= static_cast<int32_t>(tp_flag::multi);
      msg_db_t::safe_release(&remote->m_multi_outband_db);
      remote->m_multi_outband_db = oob ? oob->duplicate() : nullptr;
    }
    sink->on_connect_ex(0, this, nullptr, remote);
    if (oob) {
      if (oob->total_length() > kMultiBlockSize) {
        oob->skip(kMultiBlockSize);
        msg_db_t::release_empty(&oob);
        sink->on_data_indicate(oob, this, nullptr);
      } else {
        oob->release();
      }
    }
    return 0;
  }
  sink->on_connect_ex(0, this, nullptr, remote);
  if (oob) sink->on_data_indicate(oob, this, nullptr);
  return 0;
}

void pkg_svr_t::timer_work(timer_it*) {
  const uint32_t quiet = m_recv_ticks.elapsed();
  if (quiet < m_alive) {
    const uint32_t s = m_status.second;
    if (beneath_link() && quiet >= m_reliable_alive && (s == 2 || s == 3)) {
      if (m_is_udp) {
        send_close(pkg_rc::link_break);
      } else {
        set_state(4);
        send_close(pkg_rc::link_break);
        close_transport(pkg_rc::link_break);
      }
      return;
    }
    maybe_send_keepalive();
    return;
  }
  post_release(this);
  close_transport(pkg_rc::silence);
  set_state(0);
  drop_keepalive_timer();
  if (m_sink) {
    sink_ref sink;
    sink = m_sink.get();
    sink->on_close(pkg_rc::silence, this);
  }
}

int pkg_svr_t::close(int reason) {
  ref_auto_ptr<pkg_svr_t> keep(this);
  if (reason == pkg_rc::link_resume) m_channel_id = 0;
  return pkg_t::close(reason);
}

void pkg_svr_t::on_close(int reason, async_socket_it* socket) {
  if (beneath_link() && reason >= 1 && reason <= 999 && reason != pkg_rc::receive_failed &&
      reason != pkg_rc::closed_by_peer && reason != pkg_rc::not_acceptable &&
      reason != pkg_rc::link_gave_up && reason != 518 && reason != pkg_rc::link_rejected) {
    ref_auto_ptr<pkg_svr_t> keep(this);
    close_transport(pkg_rc::link_break);
    if (m_sink) {
      sink_ref sink;
      sink = m_sink.get();
      sink->on_send(pkg_rc::link_break, this);
    }
    set_state(4);
    return;
  }
  pkg_t::on_close(reason, socket);
}

}  // namespace tqn
