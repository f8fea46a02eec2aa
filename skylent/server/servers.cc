/*
 * Runs the RTSP, AirPlay and mirroring servers, which accept a sender's connections, pass its
 * requests to a protocol object and turn the results into replies and application events. A start
 * or stop call posts a message, and the work is done when the server handles it. on_connect sweeps
 * out stale connections, checks admission and binds the transport to a context; on_data_indicate
 * then goes through run_request, whose result code selects the reply and the event; on_close
 * undoes the binding. The servers share the sender record in sk_server_state and the contexts in
 * sk_server_protocol. Handlers hold counted references to the transport, and mostly to the server,
 * because closing a connection or sending an event can release either.
 */
#include "skylent/server/servers.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "Common/print_message.h"
#include "platform/clock/clock.h"
#include "skylent/base/server_adaptors.h"
#include "skylent/server/air_protocol.h"
#include "skylent/server/av_server.h"
#include "skylent/server/server_protocol.h"
#include "tp/async_socket.h"
#include "tp/socket_ctx.h"
#include "util/thread/thread_mgr.h"
#include "util/thread/thread_wrapper.h"

#define SK_LOG(fn, ...) print_message(__FILE__, fn, 1, __VA_ARGS__)

namespace {

// Runs a server's close on its thread and waits.
constexpr int32_t kCloseKind = 1100;

// The first two ports are starting points: when listening fails, move_port counts up from them,
// for example from 7000 to 7001.
constexpr int32_t kRtspPort = 50000;
constexpr int32_t kAirplayPort = 7000;
constexpr int32_t kMirrorPort = 7100;
constexpr uint32_t kPortsReadyMs = 5000;

// Null means no header table could be had; request_complete then treats the request as complete,
// and refuse_request logs it without its request line.
tqn::header_map_t* headers_of(tqn::transport_t* transport) {
  tqn::header_map_t* h = nullptr;
  if (!transport || transport->get_opt(0, &h) != 0) return nullptr;
  return h;
}

// Waits for the event up to ms on plat::clock (the fake clock in tests): true when it was set.
bool wait_on_clock(plat::sync::event& ev, uint32_t ms) {
  if (!plat::clock::is_fake()) return ev.wait(ms) == plat::sync::wait_object_0;
  // Widened before multiplying, because a product in 32 bits would wrap above about 4.29 million
  // ms. 5000 ms become 5,000,000 us.
  const uint64_t deadline = plat::clock::monotonic_us() + static_cast<uint64_t>(ms) * 1000;
  plat::sync::event moved(false, false);
  // Installed before the loop first reads the clock, so a change that comes just before the wait
  // still sets the event and is not lost.
  plat::clock::change_watch watch([&moved] { moved.set(); });
  plat::sync::waitable* objects[2] = {&ev, &moved};
  while (plat::clock::monotonic_us() < deadline) {
    // No timeout is needed, since fake time passes only by a change, and a change sets the second
    // object. Result 0 is the awaited event, 1 sends the loop back to compare the clock with the
    // deadline.
    const uint32_t r = plat::sync::wait_any(objects, 2, plat::sync::kInfinite);
    if (r == plat::sync::wait_object_0) return true;
    if (r != plat::sync::wait_object_0 + 1) return false;
  }
  // Catches an event that was set together with the clock change that reached the deadline.
  return ev.wait(0) == plat::sync::wait_object_0;
}

// Translates init flags into start flags: 2 says a password is present, 0x10 keeps on_start from
// registering the service. A password with init flag 1 adds 0x12. A null password leaves 2 clear,
// while an empty string sets it.
void fill_start_info(sk_start_server_info* info, int32_t port, tqn::server_adaptor_base_t* sink,
                     const char* name, const char* password, const sk_server_init& init) {
  info->port = port;
  info->sink = sink;
  info->set_service_name(name);
  if (password) {
    info->set_password(password);
    info->flags |= 2;
  }
  if (init.flags & 1) info->flags |= 0x10;
}

// "address:port" of the transport's remote end ("[address]:port" for IPv6); "" when unknown.
std::string srv_remote_host(tqn::transport_t* transport) {
  tqn::socket_ctx_t* remote = nullptr;
  if (!transport || transport->get_opt(tqn::sock_opt::remote_ctx, &remote) != 0 || !remote) return {};
  const sockaddr* sa = remote->sock_addr();
  // The IPv6 size is the larger of the two, so one buffer serves both address families.
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
    if (!inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return {};
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (!inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return {};
    // The brackets keep the port apart from the colons inside an IPv6 address.
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return {};
}

// The request with a "Host" line right behind its request line (unchanged without a host).
std::string srv_with_host(const char* data, int32_t length, const std::string& host) {
  // Copied by length, so a body with zero bytes survives. The length must not be negative; the
  // caller tests for that.
  std::string request(data, static_cast<size_t>(length));
  const size_t eol = request.find("\r\n");
  if (host.empty() || eol == std::string::npos) return request;
  // Two is the length of the line end. With the request line "GET / HTTP/1.1" the line end is at
  // 14, so the header goes in at 16, ahead of the others.
  request.insert(eol + 2, "Host: " + host + "\r\n");
  return request;
}

}  // namespace

// ---- sk_front_server ---------------------------------------------------------------------------

bool sk_front_server::close(int32_t reason) {
  if (!m_thread) return false;
  // On the server's own thread the close runs directly: posting a message and waiting for it there
  // would block the very thread that has to handle it.
  if (tqn::thread_wrapper_t::current() == m_thread.get()) return close_here(reason);
  // Cleared first, so a result left by an earlier close is not returned if this message is never
  // handled.
  m_close_result = false;
  if (!post_msg(sk_msg_param(kCloseKind, new sk_msg_info_buf(reason, 0)), true)) return false;
  return m_close_result.load();
}

void sk_front_server::on_msg(const sk_msg_param& param) {
  if (param.kind() == kCloseKind) {
    auto* info = static_cast<sk_msg_info_buf*>(param.info());
    m_close_result = close_here(info ? info->word(0) : 0);
    return;
  }
  sk_server::on_msg(param);
}

// Tries the next port after a failed listen. True means only that a new attempt was made; if that
// fails too, on_connect brings it back here. Two failures from 50000 lead to 50002. At the limit
// the acceptor is closed, and m_gave_up keeps the log to one line until on_start resets both
// counters.
bool sk_front_server::move_port(const char* log_text) {
  if (m_moves >= kMaxPortMoves || !m_listener.sink) {
    if (!m_gave_up) {
      m_gave_up = true;
      SK_LOG("sk_front_server::move_port", "%s: no port after %d moves, the server stays down", log_text, m_moves);
    }
    m_listener.close_acceptor();
    return false;
  }
  ++m_moves;
  ++m_listener.port;
  m_listener.relisten();
  return true;
}

void sk_front_server::send_response(tqn::transport_t* transport, const char* data, int32_t length) {
  if (transport && data && length > 0) transport->send_bytes(data, length);
}

// Without headers or a Content-Length there is nothing to wait for, so the request counts as
// complete. With Content-Length 120, a body of 50 bytes gives false and one of 120 gives true.
bool sk_front_server::request_complete(tqn::transport_t* transport, size_t body_length) {
  tqn::header_map_t* h = headers_of(transport);
  if (!h) return true;
  auto it = h->find("Content-Length");
  if (it == h->end()) return true;
  const int64_t want = tqn::protocol_transport_t::parse_content_length(it->second);
  return static_cast<int64_t>(body_length) >= want;
}

// Only decides; closing a refused transport is left to the caller.
bool sk_front_server::admitted_peer(tqn::transport_t* transport, const std::string& peer, bool known,
                                    bool airplay) {
  sk_server_state& s = sk_server_state::instance();
  // A record whose connection never completed a request holds nobody out.
  if (!s.holds_sender()) return true;
  // The current sender may open further connections; an unknown address is nobody's.
  return known && s.admits(peer, airplay) && transport;
}

void sk_front_server::sweep_connections() {
  const uint64_t request_us = uint64_t{request_timeout_ms()} * 1000;
  const uint64_t idle_us = uint64_t{idle_timeout_ms()} * 1000;
  const uint64_t now = plat::clock::monotonic_us();
  // A zero bound switches a limit off, and a zero start time means nothing is running. The test
  // now >= since keeps the unsigned subtraction from wrapping. With a bound of 10,000,000 and a
  // start at 5,000,000, the limit is reached at 15,000,000.
  auto past = [now](uint64_t since, uint64_t bound) { return bound && since && now >= since && now - since >= bound; };
  // Collected first and closed afterwards, because a close would invalidate the loop over the
  // table. The counted references keep the transports alive until their turn.
  std::vector<std::pair<tqn::ref_auto_ptr<tqn::transport_t>, const char*>> expired;
  for (auto& [t, c] : m_connections) {
    // A connection in stream mode sends raw data and no further requests, so the request and idle
    // limits would wrongly end it.
    if (!c.transport || c.stream_mode) continue;
    const uint64_t started = c.transport->request_started_us();
    const char* why = nullptr;
    // The checks go from a request under way, to a connection that has not completed its first, to
    // one that is idle. The idle limit applies only while no request has started, so a request in
    // progress is measured by its own limit.
    if (past(started, request_us)) why = "request not completed in time";
    else if (c.last_request_us == 0 && past(c.accepted_us, request_us)) why = "no request completed in time";
    else if (!started && past(c.last_request_us, idle_us) && !idle_unbounded(t)) why = "idle past the bound";
    if (why) expired.emplace_back(c.transport, why);
  }
  // Each close runs the server's own close handling (on_close), which edits the table.
  for (auto& [t, why] : expired) {
    SK_LOG("sk_front_server::sweep_connections", "close connection: %p, %s", static_cast<void*>(t.get()), why);
    t->expire(why, tqn::air_rc::timed_out);
  }
}

// Clears out connections from other addresses when the record is held by a connection that has not
// completed a request. Those of the newcomer's own address stay; those whose address cannot be
// read go.
void sk_front_server::make_way(tqn::transport_t* transport, const std::string& peer) {
  sk_server_state& s = sk_server_state::instance();
  // With no record there is nobody to displace. If a sender is held, admitted_peer has already let
  // in only that sender, whose connections must stay.
  if (!s.is_busy() || s.holds_sender()) return;
  std::vector<tqn::ref_auto_ptr<tqn::transport_t>> others;
  for (auto& [t, c] : m_connections) {
    if (t == transport || !c.transport) continue;
    std::string address;
    if (peer_address(t, &address) && address == peer) continue;
    others.emplace_back(c.transport);
  }
  // As in sweep_connections, closing happens outside the loop over the table, on transports held
  // by reference.
  for (auto& t : others) {
    SK_LOG("sk_front_server::make_way", "close connection: %p, another sender is admitted", static_cast<void*>(t.get()));
    t->expire("another sender is admitted", tqn::air_rc::timed_out);
  }
}

// Looks up the protocol object, checks that the body is whole and lets the object handle the
// request. A result of -1 with *protocol empty means the request was not run and the transport has
// been reset; callers then return without a reply. Otherwise the caller gets shared ownership, so
// it can still read titles or stream numbers if the context goes meanwhile.
int sk_front_server::run_request(tqn::transport_t* transport, const char* body, int32_t length,
                                 std::shared_ptr<if_air_protocol>* protocol, response_t* response) {
  *protocol = sk_server_protocol::new_instance()->find_protocol(transport);
  if (!*protocol || !request_complete(transport, static_cast<size_t>(length > 0 ? length : 0))) {
    protocol->reset();
    transport->reset();
    return -1;
  }
  const int result = (*protocol)->handle_request(transport, body, length, response->data, &response->length);
  // A length outside the buffer becomes 0, so send_response sends nothing and does not read past
  // the data.
  if (response->length < 0 || response->length > response_t::kRoom) response->length = 0;
  return result;
}

// Prepares a new connection's object for authentication. Without a password it is authorized at
// once. Otherwise it gets the password and, if one is found, the key remembered for this sender;
// m_password_copy keeps the text for the challenge event.
void sk_front_server::prepare_protocol(if_air_protocol* p, tqn::transport_t* transport, bool needs_password) {
  if (!p) return;
  p->set_authorized(!needs_password);
  if (!needs_password) return;
  const std::string password = password_text();
  p->set_password(password);
  m_password_copy = password;
  uint8_t key[32];
  // The key buffer is not initialised, so it may be used only when the lookup succeeds.
  if (remembered_key(transport, key)) p->set_remembered_sender_key(key);
}

void sk_front_server::refuse_request(tqn::transport_t* transport, if_air_protocol* protocol, const char* server) {
  tqn::header_map_t* h = headers_of(transport);
  // Without a header table the iterator is a default one, which must not be compared; the test of
  // h in the next statement comes first for that reason.
  auto line = h ? h->find("MOTHEDS") : tqn::header_map_t::iterator{};
  const std::string request = h && line != h->end() ? line->second : std::string("a request");
  std::string peer;
  peer_address(transport, &peer);
  const std::string why = protocol ? protocol->get_refusal() : std::string();
  SK_LOG("sk_front_server::refuse_request", "%s refused %.120s from %s: %s; connection closed", server,
         request.c_str(), peer.empty() ? "an unknown address" : peer.c_str(), why.empty() ? "no reason given" : why.c_str());
  // Expiring closes the connection, which may drop the other references while the call is still
  // running.
  tqn::ref_auto_ptr<tqn::transport_t> keep(transport);
  transport->expire("request refused", 0);
}

// ---- sk_registering_server ---------------------------------------------------------------------

bool sk_registering_server::post_start(tqn::server_adaptor_base_t* adaptor, int32_t port, const char* password,
                                       const char* service_name, const sk_server_init& init) {
  // The message is posted without waiting, so a true result says that the start was queued, not
  // that the server is listening.
  tqn::ref_auto_ptr<sk_start_server_info> info(new sk_start_server_info);
  fill_start_info(info.get(), port, adaptor, service_name, password, init);
  {
    // The caller's thread writes the settings here, hence the mutex. They are stored before the
    // message is posted, so the start handler finds them in place.
    std::lock_guard<std::mutex> hold(m_init_mu);
    m_init = init;
  }
  return post_msg(sk_msg_param(sk_msg_kind::start, info.get()), false);
}

void sk_registering_server::on_start(const sk_msg_param& param) {
  m_moves = 0;
  m_gave_up = false;
  // Comes before the record is filled, because the record takes its port from the listener.
  on_start_server(param);
  auto* info = static_cast<sk_start_server_info*>(param.info());
  if (!m_bonjour || !info) return;
  // Zeroing the record gives the strncpy calls below their terminator: each copies at most the
  // field size less one.
  m_record = sk_bonjour_record{};
  // The record holds the port in network byte order: 7000 is 0x1B58 and is stored as the bytes 1B
  // 58.
  m_record.port = htons(static_cast<uint16_t>(m_listener.port));
  SK_LOG("sk_registering_server::on_start_server", "get server info: %p, %d", static_cast<void*>(this),
         m_listener.port.load());
  std::strncpy(m_record.service_name, info->service_name, sizeof m_record.service_name - 1);
  m_record.flags = is_raop() ? info->flags | 1 : info->flags;
  load_identity(m_record.public_key);
  std::string mac;
  get_mac_address(&mac, !is_raop());
  std::strncpy(m_record.mac, mac.c_str(), sizeof m_record.mac - 1);
  if (info->flags & 2) {
    std::memcpy(m_record.password, info->password, sizeof m_record.password);
    set_password_text(info->password);
  } else {
    // The text is the process's, not this server's: a start without a password must not keep
    // asking senders for the one an earlier start had.
    set_password_text("");
  }
  // With 0x10 set the record is complete but stays unregistered until start_bonjour is called.
  if (!(info->flags & 0x10)) register_record();
}

void sk_registering_server::on_listen_failure(const char* log_text) {
  // A zero port means no start has filled the record yet, so there is no registration to correct.
  if (!move_port(log_text) || !m_bonjour || !m_record.port) return;
  // The registration follows the port, or senders would connect where nobody listens.
  m_record.port = htons(static_cast<uint16_t>(m_listener.port));
  // A registration that was held back is not started here, but the record already has the new port
  // for a later start_bonjour.
  if (registration_running()) {
    unregister_record();
    register_record();
  }
}

// Returns false until a start has filled in the record. A null name keeps the one given at the
// start.
bool sk_registering_server::start_bonjour(const char* name) {
  if (!m_bonjour || !m_record.port) return false;
  if (name) {
    // strncpy is limited to the field size less one and does not touch the last byte, so that byte
    // must be zeroed here.
    std::memset(m_record.service_name, 0, sizeof m_record.service_name);
    std::strncpy(m_record.service_name, name, sizeof m_record.service_name - 1);
  }
  register_record();
  return true;
}

// Returns true even when nothing was registered.
bool sk_registering_server::stop_bonjour() {
  if (m_bonjour) unregister_record();
  return true;
}

// This and the two helpers that follow use m_bonjour unchecked, so callers have to test it first.
void sk_registering_server::register_record() {
  if (is_raop()) m_bonjour->start_at_service(m_record);
  else m_bonjour->start_ap_service(m_record);
}

void sk_registering_server::unregister_record() {
  if (is_raop()) m_bonjour->stop_at_service();
  else m_bonjour->stop_ap_service();
}

bool sk_registering_server::registration_running() {
  return is_raop() ? m_bonjour->at_running() : m_bonjour->ap_running();
}

// ---- sk_airtune_server -------------------------------------------------------------------------

sk_airtune_server::sk_airtune_server(tqn::thread_wrapper_t* thread) : sk_registering_server(thread) {}

sk_airtune_server::~sk_airtune_server() = default;

bool sk_airtune_server::start(const char* password, const char* service_name, const sk_server_init& init) {
  tqn::ref_auto_ptr<tqn::server_adaptor_base_t> adaptor(new tqn::sk_airtune_server_adaptor(this));
  SK_LOG("sk_airtune_server::start", "start airtune server: %p", static_cast<void*>(this));
  // The audio/video server and its thread are made by the start message, on the server thread,
  // which alone touches them: a start right behind a stop then finds the stop's work done.
  return post_start(adaptor.get(), kRtspPort, password, service_name, init);
}

bool sk_airtune_server::stop() {
  // Set on the caller's thread, ahead of the stop message, so an on_connect already under way
  // gives up at its next check. on_stop_server clears it.
  m_stopping = true;
  return sk_server::stop(false);
}

bool sk_airtune_server::set_password(const char* text) {
  tqn::ref_auto_ptr<sk_start_server_info> info(new sk_start_server_info);
  info->set_password(text);
  // Posted as a message, so the text and the authentication table change together when the server
  // handles it.
  return post_msg(sk_msg_param(sk_msg_kind::password, info.get()), false);
}

// A zero or negative value keeps the earlier size. The sizes reach a protocol object in
// on_connect, so a change applies from the next connection on.
void sk_airtune_server::set_screen_resolution(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (a > 0) m_desktop_width = a;
  if (b > 0) m_desktop_height = b;
  if (c > 0) m_mobile_width = c;
  if (d > 0) m_mobile_height = d;
  SK_LOG("sk_airtune_server::set_screen_resolution", "set screen res: %d, %d, %d, %d", a, b, c, d);
}

void sk_airtune_server::on_msg(const sk_msg_param& param) {
  switch (param.kind()) {
    case sk_msg_kind::start:
      // A repeated start keeps the existing pair. If no thread can be made m_av_server stays null,
      // and on_connect then goes no further.
      if (!m_av_server) {
        m_av_thread = tqn::thread_mgr_t::instance()->create_thread(1024, 0x1000002, 8192, true, nullptr, -1);
        if (m_av_thread) m_av_server = new sk_av_server(m_av_thread.get());
      }
      on_start(param);
      return;
    case sk_msg_kind::stop: on_stop_server(); return;
    case sk_msg_kind::password: {
      auto* info = static_cast<sk_start_server_info*>(param.info());
      set_password_text(info ? info->password : "");
      // Without this, an authentication made with the old password could outlast the change.
      clear_auth_table();
      return;
    }
    default: sk_registering_server::on_msg(param);
  }
}

void sk_airtune_server::stop_av() {
  if (m_av_server) m_av_server->stop();
  // Otherwise the signal of an earlier session could satisfy the next wait before the new ports
  // exist.
  m_ports_ready.reset();
}

bool sk_airtune_server::wait_ports_ready() { return wait_on_clock(m_ports_ready, kPortsReadyMs); }

bool sk_airtune_server::on_stop_server() {
  SK_LOG("sk_airtune_server::on_stop_server", "stop airtune server");
  stop_av();
  if (m_av_thread) {
    SK_LOG("sk_airtune_server::on_stop_server", "stop audio thread: %d", 0);
    m_av_thread->stop();
    m_av_thread.reset();
  }
  // Releasing both the server and its thread makes the next start message build a fresh pair.
  m_av_server.reset();
  sk_server::on_stop_server();
  // Cleared last, so a connection that arrives during the shutdown still sees the flag and backs
  // out.
  m_stopping = false;
  SK_LOG("sk_airtune_server::on_stop_server", "stop airtune server end: %p", static_cast<void*>(this));
  return true;
}

// Takes in an RTSP connection, or handles a failed listen, which arrives as a nonzero result or a
// null transport. The order is admission, context, data ports, sender record, protocol set-up and
// at last the connection table. A failure after the context was made has to destroy it again, or
// m_rtsp would stay occupied and refuse the next session.
void sk_airtune_server::on_connect(int32_t result, tqn::transport_t* transport) {
  std::string peer;
  const bool known = transport && peer_address(transport, &peer);
  SK_LOG("sk_airtune_server::on_connect", "airtune server connect: %d, %p, %p, %s, %d, %d", result,
         static_cast<void*>(transport), static_cast<void*>(this), peer.c_str(), m_listener.port.load(), 0);
  // Done before the admission check, so that a connection past its limit gives up its record and
  // does not keep the newcomer out.
  if (transport) sweep_connections();
  if (transport && !admitted_peer(transport, peer, known, false)) {
    SK_LOG("sk_airtune_server::on_connect", "server is busy, reject this connection.");
    transport->close(0);
    return;
  }
  // Tested before the failure branch, so a listen that fails during a stop does not move the port
  // and listen again.
  if (m_stopping || !m_av_server) return;
  if (result != 0 || !transport) {
    SK_LOG("sk_airtune_server::on_connect", "airtune listen fail: %d, %p", result, static_cast<void*>(transport));
    on_listen_failure("airtune listen fail");
    return;
  }
  tqn::ref_auto_ptr<tqn::transport_t> keep(transport);
  make_way(transport, peer);
  // Closing connections in make_way runs their close handlers, so the state is tested again.
  if (m_stopping || !m_av_server) return;
  // The application may end the earlier session here (close, uninit, init).
  const bool new_device = is_new_device(transport);
  if (new_device) SK_LOG("sk_airtune_server::on_connect", "new device is connecting. %d", 1);
  send_event(sk_event::airtune_admitted, new_device ? 2 : 1, nullptr, 0);
  // If the event led to a stop, m_av_server is null by now and the start further down would
  // dereference it.
  if (m_stopping || !m_av_server) return;

  tqn::header_map_t headers;
  copy_txt_pairs(&headers);
  headers["srvname"] = m_record.service_name;
  // This is flag 2 of the init settings, which says that data_sink is to be used; it is unrelated
  // to flag 2 of the start info, which marks a password.
  const intptr_t data_sink = (m_init.flags & 2) ? reinterpret_cast<intptr_t>(m_init.data_sink) : 0;
  sk_server_protocol* sp = sk_server_protocol::new_instance();
  if (!sp->create_context(transport, &headers, data_sink, true)) {
    // An earlier session of this sender is still open: refused like a busy one.
    SK_LOG("sk_airtune_server::on_connect", "server is busy, reject this connection.");
    transport->close(0);
    return;
  }
  // Cleared just before the start that is to signal it, so the wait reacts to this session's
  // ports.
  m_ports_ready.reset();
  if (!m_av_server->start(&m_ports_ready, m_init)) {
    SK_LOG("sk_airtune_server::on_connect", "fail to start av server: %p", static_cast<void*>(m_av_server.get()));
    sp->destroy_context(transport);
    transport->close(0);
    return;
  }
  // The port numbers read below are handed to the protocol object, so the data server first gets
  // up to 5 seconds to open them.
  wait_ports_ready();
  SK_LOG("sk_airtune_server::on_connect", "ready to set audio server ports");
  // on_close compares against this record to tell the session's own connection from others.
  sk_server_state::instance().set_airtune(true, transport, peer);
  SK_LOG("sk_airtune_server::on_connect", "airtune server, set server state:%d", 1);
  const bool needs_password = need_to_auth(transport);
  if (auto p = sp->find_protocol(transport)) {
    air_ports_t ports;
    ports.audio_control = m_av_server->audio_control_port();
    ports.audio_timing = m_av_server->timing_port();
    ports.audio_data = m_av_server->audio_data_port();
    ports.video_event = m_av_server->video_event_port();
    ports.video_data = m_av_server->video_data_port();
    p->set_ports(ports);
    p->set_mobile_display_size(m_mobile_width, m_mobile_height);
    p->set_desktop_display_size(m_desktop_width, m_desktop_height);
    prepare_protocol(p.get(), transport, needs_password);
  }
  // Until the connection is in the table, on_data_indicate ignores its data and on_close treats it
  // as unknown.
  add_connection(transport);
  // Keep-alive is what ends a vanished sender, and with it the busy record.
  uint32_t keepalive = 60;
  transport->set_opt(tqn::sock_opt::keepalive, &keepalive);
  m_av_server->set_owner(transport);
  SK_LOG("sk_airtune_server::on_connect", "airtune server connect end: %d, %p, %s", result,
         static_cast<void*>(transport), peer.c_str());
}

void sk_airtune_server::on_send(int32_t result, tqn::transport_t*) {
  SK_LOG("sk_airtune_server::on_send", "airtune server send: %d", result);
}

// Exempts the session's own RTSP connection from the idle limit, as it may stay quiet for long
// while media flows elsewhere. The limits on completing a request still apply to it.
bool sk_airtune_server::idle_unbounded(tqn::transport_t* transport) const {
  return transport == sk_server_state::instance().airtune_connection();
}

void sk_airtune_server::on_close(int32_t reason, tqn::transport_t* transport) {
  SK_LOG("sk_airtune_server::on_close", "sk_airtune_server::on_close, %d, %p, %p", reason,
         static_cast<void*>(transport), static_cast<void*>(this));
  // The event at the end may make the application release this server while the method is still
  // running.
  tqn::ref_auto_ptr<sk_server> keep_self(this);
  if (transport != sk_server_state::instance().airtune_connection()) {
    // Not the sender's live connection: its context goes at once, and the data server no
    // longer hands anything to it (the record may have been reset under a live session).
    if (m_av_server && transport && m_av_server->owner() == transport) m_av_server->set_owner(nullptr);
    if (find_connection(transport)) close_protocol(transport);
    return;
  }
  // A close reported for a connection no longer in the table must not end the session or raise the
  // event a second time.
  if (!find_connection(transport)) {
    SK_LOG("sk_airtune_server::on_close", "airtune server on close: %d, %p, %p", reason,
           static_cast<void*>(transport), static_cast<void*>(this));
    return;
  }
  // The data server stops first, so it no longer delivers packets while the protocol object is
  // being closed. The authentication details are saved while the transport still has that object.
  stop_av();
  save_auth_info(transport);
  close_protocol(transport);
  // The record is cleared before the event, so an application that reacts to it finds the server
  // free.
  sk_server_state::instance().set_airtune(false, nullptr, "");
  SK_LOG("sk_airtune_server::on_close", "airtune server, set server state:%d", 0);
  send_event(sk_event::airtune_closed, 0, nullptr, 0);
}

int32_t sk_airtune_server::on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) {
  log_request(transport, data, length);
  connection_t* c = find_connection(transport);
  if (!data || !c || !m_av_server) return 0;
  tqn::ref_auto_ptr<tqn::transport_t> keep(transport);
  tqn::ref_auto_ptr<sk_server> keep_self(this);
  // Pieces are gathered until the body is whole: with Content-Length 300, a first piece of 200
  // bytes returns 0 and the next 100 let the request run with all 300.
  c->request.append(data, static_cast<size_t>(length > 0 ? length : 0));
  if (!request_complete(transport, c->request.size())) return 0;
  const std::string body = std::move(c->request);
  // A moved-from string has an unspecified value, so it is cleared before the next request is
  // appended. From here on the local body is used, since handling the request may change the
  // connection table.
  c->request.clear();
  note_request(transport);
  std::shared_ptr<if_air_protocol> p;
  response_t response;
  const int result = run_request(transport, body.data(), static_cast<int32_t>(body.size()), &p, &response);
  if (result < 0 && !p) return 0;
  const char* out = response.data;
  const int32_t out_length = response.length;
  SK_LOG("sk_airtune_server::on_data_indicate", "airtune server response: %d, %d", result, out_length);
  log_response(out, out_length);
  // The data server learns of the set-up before its reply leaves: a sender may send its first
  // data the moment it has the reply, and that data must raise its event (101 or 103) once.
  // (A reset message could reach the data server's thread after that data, whose event would
  // then come twice.)
  if (m_av_server && result == air_result::audio_set_up) m_av_server->note_set_up(96);
  // 96 and 110 are the same stream numbers that get_torn_down_stream reports further down, for
  // audio and for video.
  if (m_av_server && result == air_result::raw_mirroring) m_av_server->note_set_up(110);
  // A failed request gets no reply; the connection is closed, so the reset below is skipped.
  if (result == air_result::failure) {
    refuse_request(transport, p.get(), "RTSP server");
    return 0;
  }
  // Replies go out in this switch, while metadata, challenge and audio failure events wait for the
  // second one. By then the sender has its answer and the transport is ready for the next request,
  // however long the application takes.
  switch (result) {
    case air_result::send:
    case air_result::audio_set_up:
    case air_result::challenge:
    case air_result::cover_art:
    case air_result::metadata:
    case air_result::audio_start_failed:
      send_response(transport, out, out_length);
      break;
    case air_result::torn_down: {
      send_response(transport, out, out_length);
      const int stream = p->get_torn_down_stream();
      // A torn-down stream with another number is answered but raises no event.
      if (stream == 96) send_event(sk_event::audio_torn_down, 0, nullptr, 0);
      else if (stream == 110) send_event(sk_event::video_torn_down, 0, nullptr, 0);
      break;
    }
    case air_result::raw_mirroring:
      send_response(transport, out, out_length);
      break;
    default: break;
  }
  SK_LOG("sk_airtune_server::on_data_indicate", "call transport reset");
  transport->reset();
  switch (result) {
    case air_result::metadata: {
      // The array below holds pointers into these locals, so the texts are valid only until the
      // case ends. The length passed is the size of the array in bytes, 24 with 8-byte pointers,
      // not the length of the texts.
      const std::string title = p->get_title(), artist = p->get_artist(), album = p->get_album();
      const char* texts[3] = {title.c_str(), artist.c_str(), album.c_str()};
      send_event(sk_event::metadata, 0, texts, static_cast<int32_t>(sizeof texts));
      break;
    }
    case air_result::audio_start_failed: send_text_event(2, sk_text_no_audio_device); break;
    case air_result::challenge: {
      // The event takes a writable buffer, so it gets a copy and m_password_copy cannot be altered
      // through it. The size does not count the terminator.
      std::string copy = m_password_copy;
      send_event(sk_event::challenge, 0, copy.data(), static_cast<int32_t>(copy.size()));
      break;
    }
    default: break;
  }
  return 0;
}

// Sends the closed event and returns true even if no connection was open, unlike the AirPlay
// server.
bool sk_airtune_server::close_here(int32_t reason) {
  SK_LOG("sk_airtune_server::close", "airtune server close.");
  stop_av();
  close_all_transports_and_protocols();
  send_event(sk_event::airtune_closed, reason, nullptr, 0);
  return true;
}

// ---- sk_airplay_server -------------------------------------------------------------------------

sk_airplay_server::sk_airplay_server(tqn::thread_wrapper_t* thread) : sk_registering_server(thread) {}

sk_airplay_server::~sk_airplay_server() = default;

bool sk_airplay_server::start(const char* password, const char* service_name, const sk_server_init& init) {
  tqn::ref_auto_ptr<tqn::server_adaptor_base_t> adaptor(new tqn::sk_airplay_server_adaptor(this));
  SK_LOG("sk_airplay_server::start", "start airplay server: %p, %p", static_cast<void*>(this),
         static_cast<void*>(adaptor.get()));
  return post_start(adaptor.get(), kAirplayPort, password, service_name, init);
}

bool sk_airplay_server::stop() { return sk_server::stop(false); }

bool sk_airplay_server::on_stop_server() {
  // The counted reference would otherwise keep the reverse transport alive beyond the stop.
  m_reverse.reset();
  return sk_server::on_stop_server();
}

void sk_airplay_server::on_msg(const sk_msg_param& param) {
  if (param.kind() == sk_msg_kind::start) {
    // A fresh start must raise the playing event again for its first photo or video.
    m_playing = false;
    on_start(param);
    return;
  }
  sk_front_server::on_msg(param);
}

void sk_airplay_server::on_connect(int32_t result, tqn::transport_t* transport) {
  std::string peer;
  const bool known = transport && peer_address(transport, &peer);
  SK_LOG("sk_airplay_server::on_connect", "airplay server connect: %d, %s, %p, %d", result, peer.c_str(),
         static_cast<void*>(transport), m_listener.port.load());
  if (transport) sweep_connections();
  if (transport && !admitted_peer(transport, peer, known, true)) {
    SK_LOG("sk_airplay_server::on_connect", "server is busy, reject this connection.");
    transport->close(0);
    return;
  }
  if (result != 0 || !transport) {
    SK_LOG("sk_airplay_server::on_connect", "airplay listen fail: %d, %p", result, static_cast<void*>(transport));
    on_listen_failure("airplay listen fail");
    return;
  }
  make_way(transport, peer);
  tqn::header_map_t headers;
  if (!copy_txt_pairs(&headers)) return;  // no DNS-SD binding: not admitted
  headers["srvname"] = m_record.service_name;
  const intptr_t data_sink = (m_init.flags & 2) ? reinterpret_cast<intptr_t>(m_init.data_sink) : 0;
  sk_server_protocol* sp = sk_server_protocol::new_instance();
  // May join the newcomer to the latest session instead of opening a new one; the headers and the
  // sink then go unused.
  sp->create_airplay_context(transport, &headers, data_sink);
  // Replaces the recorded connection, so the newest one is the one whose close ends the session in
  // on_close.
  sk_server_state::instance().set_airplay(true, transport, peer);
  SK_LOG("sk_airplay_server::on_connect", "airplay server, set server state:%d", 1);
  const bool needs_password = need_to_auth(transport);
  if (auto p = sp->find_protocol(transport)) prepare_protocol(p.get(), transport, needs_password);
  add_connection(transport);
}

void sk_airplay_server::on_close(int32_t reason, tqn::transport_t* transport) {
  SK_LOG("sk_airplay_server::on_close", "airplay server close: %d, %p, %p", reason, static_cast<void*>(transport),
         static_cast<void*>(this));
  tqn::ref_auto_ptr<sk_server> keep_self(this);
  // The reverse channel is forgotten whichever connection is the newest.
  const bool was_reverse = transport && transport == m_reverse.get();
  if (was_reverse) {
    SK_LOG("sk_airplay_server::on_close", "The reversal transport is closed.");
    m_reverse.reset();
  }
  // An older connection gives up just its own slot or context; the session and its record stay.
  if (transport != sk_server_state::instance().airplay_connection()) {
    if (find_connection(transport)) close_protocol(transport);
    return;
  }
  save_auth_info(transport);
  close_protocol(transport);
  sk_server_state::instance().set_airplay(false, nullptr, "");
  SK_LOG("sk_airplay_server::on_close", "airplay server, set server state:%d", 0);
  // The flag was taken before m_reverse was cleared, as the comparison would fail now. Losing the
  // reverse channel does not tell the application that the session ended.
  if (!was_reverse) send_event(sk_event::airplay_closed, 0, nullptr, 0);
}

// Runs one AirPlay request. Unlike the RTSP server it gathers no pieces: the data of this call is
// the body that run_request measures against Content-Length.
int32_t sk_airplay_server::on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) {
  log_request(transport, data, length);
  connection_t* c = find_connection(transport);
  if (!data || !c) return 0;
  tqn::ref_auto_ptr<tqn::transport_t> keep(transport);
  tqn::ref_auto_ptr<sk_server> keep_self(this);
  note_request(transport);
  std::shared_ptr<if_air_protocol> p;
  response_t response;
  const int result = run_request(transport, data, length, &p, &response);
  if (result < 0 && !p) return 0;
  const char* out = response.data;
  const int32_t out_length = response.length;
  if (result != air_result::not_handled && result >= 0) {
    SK_LOG("sk_airplay_server::on_data_indicate", "airplay server response: %d, %d", result, out_length);
    log_response(out, out_length);
  }
  if (result == air_result::failure) {
    refuse_request(transport, p.get(), "AirPlay server");
    return 0;
  }
  // Decides the reply. Results outside these cases send nothing and go on to the reset at the end.
  switch (result) {
    case air_result::send:
    case air_result::photo_shown:
    case air_result::stopped:
      send_response(transport, out, out_length);
      break;
    case air_result::asset_taken:
    case air_result::send_and_reverse:
    case air_result::url_playing: {
      // The sender's slide answer (result 1) has no reply of its own; the next asset request
      // it built (only while the slide show plays) goes out on the reverse channel, so a slide
      // show moves on past its first slide.
      if (result != air_result::asset_taken) send_response(transport, out, out_length);
      tqn::ref_auto_ptr<tqn::transport_t> reverse(m_reverse.get());
      // The local reference keeps the transport alive during the send; the table lookup makes sure
      // it is still a connection of this server.
      if (reverse && find_connection(reverse.get())) {
        const char* rdata = nullptr;
        int32_t rlength = 0;
        p->get_reverse_request(&rdata, &rlength);
        if (rdata && rlength > 0) {
          SK_LOG("sk_airplay_server::on_data_indicate", "get reverse data: %.200s, %d", rdata, rlength);
          // m_reverse_host is empty when the remote address could not be read, and the request
          // then goes out unchanged.
          const std::string request = srv_with_host(rdata, rlength, m_reverse_host);
          reverse->send_bytes(request.data(), static_cast<int32_t>(request.size()));
        }
      }
      break;
    }
    case air_result::reverse_channel: {
      send_response(transport, out, out_length);
      std::string session, reverse_session;
      p->get_session_id(&session);
      p->get_reverse_session_id(&reverse_session);
      // A connection becomes the reverse channel only if both session ids agree. On a mismatch the
      // reply has already gone, and an earlier channel stays in use.
      if (session == reverse_session) {
        m_reverse = transport;
        m_reverse_host = srv_remote_host(transport);
      } else
        SK_LOG("sk_airplay_server::on_data_indicate", "reverse transport isn't right: %s, %s", session.c_str(),
               reverse_session.c_str());
      transport->reset();
      return 0;
    }
    default: break;
  }
  // Only the change to playing raises an event: two photos followed by a stop give one playing and
  // one stopped event. The flag is set before the event is sent.
  if ((result == air_result::photo_shown || result == air_result::url_playing) && !m_playing) {
    m_playing = true;
    send_event(sk_event::playing, 0, nullptr, 0);
  } else if (result == air_result::stopped) {
    m_playing = false;
    send_event(sk_event::stopped, 0, nullptr, 0);
  }
  transport->reset();
  return 0;
}

// The closed event is sent only if there was something to close, and the return value says the
// same.
bool sk_airplay_server::close_here(int32_t reason) {
  SK_LOG("sk_airplay_server::close", "airplay server close.");
  m_reverse.reset();
  const bool had = close_all_transports_and_protocols();
  if (had) send_event(sk_event::airplay_closed, reason, nullptr, 0);
  return had;
}

// ---- sk_airplay_mirror_server ------------------------------------------------------------------

sk_airplay_mirror_server::sk_airplay_mirror_server(tqn::thread_wrapper_t* thread) : sk_front_server(thread) {}

sk_airplay_mirror_server::~sk_airplay_mirror_server() = default;

bool sk_airplay_mirror_server::start(const sk_server_init& init) {
  tqn::ref_auto_ptr<tqn::server_adaptor_base_t> adaptor(new tqn::sk_airplay_mirror_server_adaptor(this));
  tqn::ref_auto_ptr<sk_start_server_info> info(new sk_start_server_info);
  // The copy with its flags cleared keeps 0x10 out of the start info, while m_init below keeps the
  // caller's flags. This server passes neither a name nor a password.
  sk_server_init none = init;
  none.flags = 0;
  fill_start_info(info.get(), kMirrorPort, adaptor.get(), nullptr, nullptr, none);
  {
    std::lock_guard<std::mutex> hold(m_init_mu);
    m_init = init;
  }
  SK_LOG("sk_airplay_mirror_server::start", "start airplay mirror server: %p", static_cast<void*>(this));
  return post_msg(sk_msg_param(sk_msg_kind::start, info.get()), false);
}

bool sk_airplay_mirror_server::stop() { return sk_server::stop(false); }

void sk_airplay_mirror_server::on_connect(int32_t result, tqn::transport_t* transport) {
  std::string peer;
  if (transport) peer_address(transport, &peer);
  SK_LOG("sk_airplay_mirror_server::on_connect", "airplay mirror server connect: %d, %p, %s", result,
         static_cast<void*>(transport), peer.c_str());
  if (transport) sweep_connections();
  // Any record keeps this port closed, a trickling one too: a connection here joins the RTSP
  // session's context, which a newcomer must find free (the record goes within the bounds).
  if (transport && sk_server_state::instance().is_busy()) {
    SK_LOG("sk_airplay_mirror_server::on_connect", "server is busy, reject this connection.");
    transport->close(0);
    return;
  }
  if (result != 0 || !transport) {
    // Port 7100 is fixed: the application tells the user; no retry.
    send_text_event(1, sk_text_port_in_use);
    return;
  }
  // The null headers and zero sink do no harm: this connection joins the RTSP session's context as
  // second, and create_context uses them only when it makes a protocol object.
  sk_server_protocol::new_instance()->create_context(transport, nullptr, 0, false);
  add_connection(transport);
  // The latest connection counts as the stream, and on_close raises the mirror event for that one
  // alone.
  m_stream = transport;
}

void sk_airplay_mirror_server::on_close(int32_t reason, tqn::transport_t* transport) {
  SK_LOG("sk_airplay_mirror_server::on_close", "airplay mirror server close: %d, %p", reason,
         static_cast<void*>(transport));
  tqn::ref_auto_ptr<sk_server> keep_self(this);
  if (transport != m_stream) {
    if (find_connection(transport)) close_protocol(transport);
    return;
  }
  // Cleared before the event, so a handler that closes or restarts the server does not meet the
  // old pointer.
  m_stream = nullptr;
  close_protocol(transport);
  send_event(sk_event::mirror_closed, 0, nullptr, 0);
}

int32_t sk_airplay_mirror_server::on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) {
  connection_t* c = find_connection(transport);
  if (!data || !c) return 0;
  sk_server_protocol* sp = sk_server_protocol::new_instance();
  // In stream mode the bytes are raw mirroring data and skip request handling and its logging.
  // deliver_mirror_data returns false only for a refusal, so data without a protocol object does
  // not close the connection.
  if (c->stream_mode) {
    // A refused stream ends its connection (and with it the session: event 108).
    if (!sp->deliver_mirror_data(transport, data, length)) {
      tqn::ref_auto_ptr<tqn::transport_t> keep(transport);
      transport->expire("mirroring stream refused", 0);
    }
    return 0;
  }
  log_request(transport, data, length);
  tqn::ref_auto_ptr<tqn::transport_t> keep(transport);
  tqn::ref_auto_ptr<sk_server> keep_self(this);
  note_request(transport);
  std::shared_ptr<if_air_protocol> p;
  response_t response;
  const int result = run_request(transport, data, length, &p, &response);
  if (result < 0 && !p) return 0;
  const char* out = response.data;
  const int32_t out_length = response.length;
  SK_LOG("sk_airplay_mirror_server::on_data_indicate", "airplay mirror server response: %d, %d", result, out_length);
  log_response(out, out_length);
  if (result == air_result::send) {
    send_response(transport, out, out_length);
    // Readies the transport for another request; the connection stays in request mode.
    transport->reset();
  } else if (result == air_result::raw_mirroring) {
    // Looked up again because handling the request may have changed the table and left c stale.
    // This result sends no reply and does not reset the transport; from the next call on, data
    // goes to deliver_mirror_data.
    if (connection_t* again = find_connection(transport)) again->stream_mode = true;
    send_event(sk_event::video_data, 0, nullptr, 0);
  } else {
    // Failures and other results are dropped without a reply, and the connection stays open.
    transport->reset();
  }
  return 0;
}

bool sk_airplay_mirror_server::close_here(int32_t reason) {
  SK_LOG("sk_airplay_mirror_server::close", "airplay mirror server close.");
  m_stream = nullptr;
  const bool had = close_all_transports_and_protocols();
  // Sent whether or not a connection was open; only the return value tells the two apart.
  send_event(sk_event::mirror_closed, reason, nullptr, 0);
  return had;
}

#undef SK_LOG
