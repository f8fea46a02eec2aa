#include "skylent/server/server_base.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Common/critical_section.h"
#include "Common/print_message.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "skylent/base/air_acceptor.h"
#include "skylent/base/bonjour.h"
#include "skylent/base/receiver_services.h"
#include "skylent/base/server_adaptors.h"
#include "skylent/server/air_protocol.h"
#include "skylent/server/server_protocol.h"
#include "tp/net_adaptors.h"
#include "tp/socket_ctx.h"
#include "util/thread/thread_wrapper.h"

#define SK_LOG(fn, ...) print_message(__FILE__, fn, 1, __VA_ARGS__)

namespace {

// Cuts UTF-8 text to at most max bytes at a character boundary.
void copy_cut(char* dst, size_t room, const char* src) {
  std::memset(dst, 0, room);
  if (!src) return;
  size_t n = std::strlen(src);
  if (n > room - 1) {
    n = room - 1;
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dst, src, n);
}

// The process-wide password memory: the password text and, per peer address, whether it proved
// the password and with which verified sender key.
struct auth_entry {
  bool proven = false;
  bool has_key = false;
  uint8_t key[32] = {};
};
struct auth_memory {
  std::mutex mu;
  std::string password;
  std::map<std::string, auth_entry> table;
};
auth_memory& auth() {
  static auth_memory* const m = new auth_memory;
  return *m;
}

std::atomic<sk_server::peer_address_hook> g_peer_hook{nullptr};
std::atomic<uint32_t> g_request_timeout_ms{sk_server::kDefaultRequestTimeoutMs};
std::atomic<uint32_t> g_idle_timeout_ms{sk_server::kDefaultIdleTimeoutMs};
// How often the connections are checked against their time bounds.
constexpr uint32_t kSweepMs = 1000;
std::atomic<bool> g_log_bodies{false};

// The lock every server's close-all holds, for its whole run.
critical_section_t& close_all_lock() {
  static critical_section_t* const cs = new critical_section_t;
  return *cs;
}

bool contains_no_case(const std::string& text, const char* needle) {
  const size_t n = std::strlen(needle);
  if (text.size() < n) return false;
  for (size_t i = 0; i + n <= text.size(); ++i) {
    if (strncasecmp(text.c_str() + i, needle, n) == 0) return true;
  }
  return false;
}

// A body worth logging as text: printable bytes, line breaks and tabs only.
bool is_text(const char* data, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') return false;
    if (c == 0x7F) return false;
  }
  return true;
}

// SDP lines and parameter lines that carry stream keys lose their values.
std::string redact_text_body(const std::string& body) {
  static const char* const kKeyFields[] = {"fpaeskey", "aesiv", "rsaaeskey", "ekey", "eiv"};
  std::string out;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    if (end == std::string::npos) end = body.size();
    else ++end;
    std::string line = body.substr(pos, end - pos);
    for (const char* k : kKeyFields) {
      const size_t at = line.find(k);
      if (at == std::string::npos) continue;
      const size_t sep = line.find_first_of(":=", at);
      if (sep != std::string::npos) line = line.substr(0, sep + 1) + "<redacted>\r\n";
      break;
    }
    out += line;
    pos = end;
  }
  return out;
}

}  // namespace

std::u16string sk_load_string(uint32_t id) {
  char16_t buffer[512] = {};
  const int n = load_string(id, buffer, 512);
  return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

// ---- messages ----------------------------------------------------------------------------------

void sk_start_server_info::set_password(const char* text) { copy_cut(password, sizeof password, text); }
void sk_start_server_info::set_service_name(const char* text) { copy_cut(service_name, sizeof service_name, text); }
sk_start_server_info::~sk_start_server_info() { std::memset(password, 0, sizeof password); }

sk_msg_param::sk_msg_param(int32_t kind, sk_msg_info* info) : kind_(kind), info_(info) {}
sk_msg_param::sk_msg_param(const sk_msg_param& other) : kind_(other.kind_), info_(other.info_.get()) {}
sk_msg_param::~sk_msg_param() {
  if (info_) SK_LOG("sk_msg_param::~sk_msg_param", "server msg param released: %p", static_cast<void*>(info_.get()));
}

sk_msg::sk_msg(const sk_msg_param& param, sk_msg_sink* sink, tqn::ref_count_it* keep)
    : msg_it(tqn::msg_type::generic), param_(param), sink_(sink), keep_(keep) {}

void sk_msg::execute() {
  if (sink_) sink_->on_msg(param_);
}

// ---- sk_server_state ---------------------------------------------------------------------------

sk_server_state& sk_server_state::instance() {
  static sk_server_state* const s = new sk_server_state;
  return *s;
}
bool sk_server_state::is_busy() {
  std::lock_guard<std::mutex> hold(mu_);
  return airplay_busy_ || airtune_busy_ || share_proxy_active_;
}
bool sk_server_state::holds_sender() {
  std::lock_guard<std::mutex> hold(mu_);
  return (airplay_busy_ && airplay_proven_) || (airtune_busy_ && airtune_proven_) || share_proxy_active_;
}
bool sk_server_state::admits(const std::string& address, bool airplay) {
  std::lock_guard<std::mutex> hold(mu_);
  const bool airplay_holds = airplay_busy_ && airplay_proven_;
  const bool airtune_holds = airtune_busy_ && airtune_proven_;
  if (!airplay_holds && !airtune_holds && !share_proxy_active_) return true;
  if ((airplay ? airplay_peer_ : airtune_peer_) != address) return false;
  return (airplay ? airplay_holds : airtune_holds) || (airplay_holds && airplay_peer_ == address) ||
         (airtune_holds && airtune_peer_ == address);
}
void sk_server_state::request_completed(tqn::transport_t* connection) {
  if (!connection) return;
  std::lock_guard<std::mutex> hold(mu_);
  if (airplay_busy_ && connection == airplay_connection_) airplay_proven_ = true;
  if (airtune_busy_ && connection == airtune_connection_) airtune_proven_ = true;
}
bool sk_server_state::is_airplay_peer(const std::string& address) {
  std::lock_guard<std::mutex> hold(mu_);
  return airplay_peer_ == address;
}
bool sk_server_state::is_airtune_peer(const std::string& address) {
  std::lock_guard<std::mutex> hold(mu_);
  return airtune_peer_ == address;
}
void sk_server_state::set_airplay(bool busy, tqn::transport_t* connection, const std::string& address) {
  std::lock_guard<std::mutex> hold(mu_);
  // A further connection of a sender that proved itself keeps the proof.
  airplay_proven_ = busy && airplay_busy_ && airplay_proven_ && airplay_peer_ == address;
  airplay_busy_ = busy;
  airplay_connection_ = connection;
  airplay_peer_ = address;
}
void sk_server_state::set_airtune(bool busy, tqn::transport_t* connection, const std::string& address) {
  std::lock_guard<std::mutex> hold(mu_);
  airtune_proven_ = busy && airtune_busy_ && airtune_proven_ && airtune_peer_ == address;
  airtune_busy_ = busy;
  airtune_connection_ = connection;
  airtune_peer_ = address;
}
void sk_server_state::reset(bool share_proxy_active) {
  std::lock_guard<std::mutex> hold(mu_);
  share_proxy_active_ = share_proxy_active;
  airplay_busy_ = false;
  airtune_busy_ = false;
  airplay_proven_ = false;
  airtune_proven_ = false;
  airtune_connection_ = nullptr;
  airtune_peer_.clear();
}
tqn::transport_t* sk_server_state::airplay_connection() {
  std::lock_guard<std::mutex> hold(mu_);
  return airplay_connection_;
}
tqn::transport_t* sk_server_state::airtune_connection() {
  std::lock_guard<std::mutex> hold(mu_);
  return airtune_connection_;
}
bool sk_server_state::airplay_busy() {
  std::lock_guard<std::mutex> hold(mu_);
  return airplay_busy_;
}
bool sk_server_state::airtune_busy() {
  std::lock_guard<std::mutex> hold(mu_);
  return airtune_busy_;
}
bool sk_server_state::share_proxy_active() {
  std::lock_guard<std::mutex> hold(mu_);
  return share_proxy_active_;
}

// ---- sk_listener -------------------------------------------------------------------------------

sk_listener::sk_listener() = default;
sk_listener::~sk_listener() { reset(); }

bool sk_listener::listen(int32_t p, tqn::server_adaptor_base_t* s, bool tcp) {
  tqn::air_acceptor_t* a = sk_server::start_listen(p, s, tcp);
  if (!a) return false;
  close_acceptor();
  acceptor = a;
  a->release();  // start_listen's reference
  sink = s;
  port = p;
  return true;
}

bool sk_listener::relisten() {
  close_acceptor();
  tqn::ref_auto_ptr<tqn::server_adaptor_base_t> s(sink.get());
  return s && listen(port, s.get(), true);
}

void sk_listener::close_acceptor() {
  if (acceptor) acceptor->close(0);
  acceptor.reset();
}

void sk_listener::reset() {
  close_acceptor();
  sink.reset();
  port = 0;
}

// ---- sk_server ---------------------------------------------------------------------------------

sk_server::sk_server(tqn::thread_wrapper_t* thread) : m_thread(thread) {}

sk_server::~sk_server() = default;

void* sk_server::query_it(uint32_t iid, int version) {
  if (iid == kIidMain && version == 0) return this;
  return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
}

bool sk_server::post_msg(const sk_msg_param& param, bool wait) {
  if (!m_thread) return false;
  auto* m = new sk_msg(param, this, static_cast<tqn::ref_count_t<tqn::null_lock>*>(this));
  SK_LOG("sk_server::post_msg", "build server msg: %d, info: %p, server:%p", param.kind(),
         static_cast<void*>(param.info()), static_cast<void*>(this));
  const int r = wait ? m_thread->send_msg(m) : m_thread->post_msg(m);
  if (r == 0) return true;
  // A sent message that reached the queue belongs to it (13: released unrun at a stop).
  if (!wait || (r != 13 && r != 16 && r != 26)) delete m;
  return false;
}

bool sk_server::stop(bool wait) {
  SK_LOG("sk_server::stop", "sk server stop: %d, %d", m_listener.port.load(), wait ? 1 : 0);
  return post_msg(sk_msg_param(sk_msg_kind::stop, nullptr), wait);
}

void sk_server::on_msg(const sk_msg_param& param) {
  if (param.kind() == sk_msg_kind::start) on_start_server(param);
  else if (param.kind() == sk_msg_kind::stop) on_stop_server();
}

void sk_server::on_start_server(const sk_msg_param& param) {
  SK_LOG("sk_server::on_start_server", "start sk server: %p", static_cast<void*>(this));
  auto* info = static_cast<sk_start_server_info*>(param.info());
  if (!info || !info->port || !info->sink) return;
  if (m_listener.listen(info->port, info->sink.get(), true)) m_bonjour = &bonjour_t::instance();
  // A thread without timers still sweeps before every admission.
  if (!m_sweep_timer) {
    m_sweep_timer = std::make_unique<tqn::timer_elem_t>();
    m_sweep_timer->schedule(&m_sweep_sink, kSweepMs, 0, true);
  }
}

bool sk_server::on_stop_server() {
  SK_LOG("sk_server::on_stop_server", "stop server: %d", m_listener.port.load());
  if (m_sweep_timer) m_sweep_timer->cancel();
  m_sweep_timer.reset();
  m_listener.close_acceptor();
  if (m_bonjour) {
    m_bonjour->stop_at_service();
    m_bonjour->stop_ap_service();
    m_bonjour = nullptr;
  }
  m_listener.reset();
  close_all_transports_and_protocols();
  std::lock_guard<std::mutex> hold(m_init_mu);
  m_init.server_sink = nullptr;
  m_init.window = nullptr;
  return true;
}

tqn::air_acceptor_t* sk_server::start_listen(int32_t port, tqn::server_adaptor_base_t* sink, bool tcp) {
  tqn::ref_auto_ptr<tqn::air_acceptor_t> a(tqn::air_acceptor_t::new_instance(port, tcp, "0.0.0.0"));
  if (!a) return nullptr;
  if (a->listen(sink, 5) != 0) {
    a->close(0);
    return nullptr;
  }
  SK_LOG("sk_server::start_listen", "start listen on port: %p, %d, %d", static_cast<void*>(a.get()), port, tcp ? 1 : 0);
  tqn::air_acceptor_t* out = a.get();
  out->add_ref();
  return out;
}

sk_server::connection_t* sk_server::find_connection(tqn::transport_t* transport) {
  auto it = m_connections.find(transport);
  return it == m_connections.end() ? nullptr : &it->second;
}

void sk_server::add_connection(tqn::transport_t* transport) {
  connection_t& c = m_connections[transport];
  c.transport = transport;
  c.protocol = sk_server_protocol::new_instance();
  c.stream_mode = false;
  c.request.clear();
  c.accepted_us = plat::clock::monotonic_us();
  c.last_request_us = 0;
}

void sk_server::note_request(tqn::transport_t* transport) {
  if (connection_t* c = find_connection(transport)) c->last_request_us = plat::clock::monotonic_us();
  sk_server_state::instance().request_completed(transport);
}

void sk_server::set_connection_timeouts(uint32_t request_ms, uint32_t idle_ms) {
  g_request_timeout_ms = request_ms;
  g_idle_timeout_ms = idle_ms;
}
uint32_t sk_server::request_timeout_ms() { return g_request_timeout_ms.load(); }
uint32_t sk_server::idle_timeout_ms() { return g_idle_timeout_ms.load(); }

bool sk_server::close_protocol(tqn::transport_t* transport) {
  auto it = m_connections.find(transport);
  if (it == m_connections.end()) {
    SK_LOG("sk_server::close_protocol", "fail to find matched protocol: %p", static_cast<void*>(transport));
    return false;
  }
  SK_LOG("sk_server::close_protocol", "find matched protocol: %p, %p", static_cast<void*>(transport),
         static_cast<void*>(it->second.protocol));
  if (it->second.protocol) it->second.protocol->destroy_context(transport);
  // The entry holds the transport's last reference here; erase first, release after.
  tqn::ref_auto_ptr<tqn::transport_t> keep = std::move(it->second.transport);
  m_connections.erase(it);
  return true;
}

bool sk_server::close_all_transports_and_protocols() {
  critical_section_guard hold(close_all_lock());
  const bool had = !m_connections.empty();
  SK_LOG("sk_server::close_all_transports_and_protocols", "close all transports: %d, %p, %p",
         static_cast<int>(m_connections.size()), static_cast<void*>(this), static_cast<void*>(m_thread.get()));
  // Closing may call back into this server (a transport's on_close): work on a moved table.
  std::map<tqn::transport_t*, connection_t> table;
  table.swap(m_connections);
  for (auto& [t, c] : table) {
    if (c.transport) c.transport->close(0);
    SK_LOG("sk_server::close_all_transports_and_protocols", "server close: %p", static_cast<void*>(t));
    if (c.protocol) c.protocol->destroy_context(t);
    c.protocol = nullptr;
    c.stream_mode = false;
  }
  plat::clock::sleep_ms(50);
  table.clear();
  SK_LOG("sk_server::close_all_transports_and_protocols", "close all transports end: %p", static_cast<void*>(this));
  return had;
}

bool sk_server::peer_address(tqn::transport_t* transport, std::string* out) {
  out->clear();
  if (!transport) return false;
  if (auto hook = g_peer_hook.load()) return hook(transport, out);
  tqn::socket_ctx_t* remote = nullptr;
  if (transport->get_opt(tqn::sock_opt::remote_ctx, &remote) != 0 || !remote) return false;
  *out = remote->get_display_addr();
  return !out->empty();
}

void sk_server::set_peer_address_hook(peer_address_hook hook) { g_peer_hook = hook; }

void sk_server::set_password_text(const std::string& text) {
  auth_memory& a = auth();
  std::lock_guard<std::mutex> hold(a.mu);
  if (a.password != text) a.table.clear();
  a.password = text;
}

std::string sk_server::password_text() {
  auth_memory& a = auth();
  std::lock_guard<std::mutex> hold(a.mu);
  return a.password;
}

void sk_server::clear_auth_table() {
  auth_memory& a = auth();
  std::lock_guard<std::mutex> hold(a.mu);
  a.table.clear();
}

size_t sk_server::auth_table_size() {
  auth_memory& a = auth();
  std::lock_guard<std::mutex> hold(a.mu);
  return a.table.size();
}

bool sk_server::need_to_auth(tqn::transport_t* transport) {
  std::string address;
  const bool known = peer_address(transport, &address);
  auth_memory& a = auth();
  std::lock_guard<std::mutex> hold(a.mu);
  int stored = -1;
  if (known) {
    auto it = a.table.find(address);
    if (it != a.table.end()) stored = it->second.proven ? 1 : 0;
  }
  // An earlier proof is never taken on the address alone: the protocol object admits the
  // connection when its pair-verify proves the remembered key (remembered_key).
  const bool result = !a.password.empty();
  SK_LOG("sk_server::need_to_auth", "get auth info: %d, %d, %s", stored, result ? 1 : 0, address.c_str());
  return result;
}

bool sk_server::remembered_key(tqn::transport_t* transport, uint8_t key[32]) {
  std::string address;
  if (!peer_address(transport, &address)) return false;
  auth_memory& a = auth();
  std::lock_guard<std::mutex> hold(a.mu);
  auto it = a.table.find(address);
  if (it == a.table.end() || !it->second.proven || !it->second.has_key) return false;
  std::memcpy(key, it->second.key, 32);
  return true;
}

void sk_server::save_auth_info(tqn::transport_t* transport) {
  int32_t mode = 0;
  {
    std::lock_guard<std::mutex> hold(m_init_mu);
    if (!m_init.server_sink) return;
  }
  send_event(sk_event::password_mode, 0, &mode, 4);
  if (mode != 1) return;
  connection_t* c = find_connection(transport);
  if (!c || !c->protocol) return;
  std::shared_ptr<if_air_protocol> p = c->protocol->find_protocol(transport);
  if (!p) return;
  bool flag = false;
  p->get_authorized(&flag);
  auth_entry e;
  e.has_key = p->get_verified_sender_key(e.key);
  // A proof counts only together with the key the connection's pair-verify proved.
  e.proven = flag && e.has_key;
  std::string address;
  if (!peer_address(transport, &address)) return;
  auth_memory& a = auth();
  std::lock_guard<std::mutex> hold(a.mu);
  a.table[address] = e;
  SK_LOG("sk_server::save_auth_info", "save auth: %s, %d", address.c_str(), e.proven ? 1 : 0);
}

bool sk_server::is_new_device(tqn::transport_t* transport) {
  if (m_connections.empty()) return false;
  std::string mine, first;
  peer_address(transport, &mine);
  peer_address(m_connections.begin()->first, &first);
  return mine != first;
}

bool sk_server::copy_txt_pairs(tqn::header_map_t* headers) {
  if (!m_bonjour || !headers) return false;
  // The list keeps the pairs of every registration in order: the newest value of a key is the
  // advertised one (a re-registration may carry other flags or another identity).
  for (auto& [k, v] : m_bonjour->ap_txt_pairs()) (*headers)[k] = v;
  return true;
}

void sk_server::load_identity(uint8_t public_key[32]) {
  namespace reg = plat::registry;
  reg::key_t key;
  bool created = false;
  const long opened = reg::create_key(reg::hive::current_user, "Software\\Orva\\Sharing",
                                      reg::key_read | reg::key_write, &key, &created);
  uint32_t type = 0;
  std::vector<uint8_t> seed;
  const bool have = opened == reg::ok && !created && reg::query_value(key, "sk", &type, &seed) == reg::ok &&
                    seed.size() == 32;
  uint8_t pub[32] = {};
  if (!have) {
    uint8_t fresh[32] = {};
    set_identity(fresh, pub, true);
    if (opened == reg::ok) reg::set_value(key, "sk", reg::reg_binary, fresh, sizeof fresh);
    std::memset(fresh, 0, sizeof fresh);
  } else {
    set_identity(seed.data(), pub, false);
    std::fill(seed.begin(), seed.end(), 0);
  }
  reg::close_key(&key);
  std::memcpy(public_key, pub, 32);
}

bool sk_server::select_mac_address(const tqn::net_adaptors_t* list, std::string* out, bool colon) {
  bool found = false;
  for (const tqn::net_adaptors_t* a = list; a; a = a->next()) {
    if (a->m_status != 1) continue;
    const std::string ip = tqn::net_adaptors_t::get_address(a, false);
    if (a->m_name.find("Loopback") != std::string::npos || a->m_if_type == 24 || ip == "127.0.0.1") {
      SK_LOG("sk_server::get_mac_address", "skip loopback device: %s, %s", a->m_name.c_str(), ip.c_str());
      continue;
    }
    SK_LOG("sk_server::get_mac_address", "adapter ip: %s", ip.c_str());
    std::string text = tqn::net_adaptors_t::get_mac_string(a, colon ? ":" : "");
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    text.resize(std::min<size_t>(text.size(), colon ? 17 : 12));
    *out = text;
    if (strcasecmp(text.c_str(), "00:00:00:00:00:00") == 0 || strcasecmp(text.c_str(), "000000000000") == 0) {
      SK_LOG("sk_server::get_mac_address", "mac address is 0: %s", a->m_name.c_str());
      continue;
    }
    found = true;
    break;
  }
  SK_LOG("sk_server::get_mac_address", "get mac address: %s", out->c_str());
  return found;
}

bool sk_server::get_mac_address(std::string* out, bool colon) {
  tqn::net_adaptors_t* list = tqn::net_adaptors_t::enum_netadaptors();
  const bool r = select_mac_address(list, out, colon);
  tqn::net_adaptors_t::free_list(&list);
  return r;
}

void sk_server::debug_output_header(tqn::transport_t* transport) {
  tqn::header_map_t* headers = nullptr;
  if (!transport || transport->get_opt(0, &headers) != 0 || !headers) return;
  for (const auto& [k, v] : *headers) {
    const bool secret = strcasecmp(k.c_str(), "Authorization") == 0;
    SK_LOG("sk_server::debug_output_header", "Head: %s, %s", k.c_str(), secret ? "<redacted>" : v.c_str());
  }
}

void sk_server::debug_output_data(int32_t length, const char* data) {
  SK_LOG("sk_server::debug_output_data", "-------------data---------------");
  if (g_log_bodies.load() && data && length > 0 && is_text(data, length)) {
    const std::string body = redact_text_body(std::string(data, static_cast<size_t>(length)));
    SK_LOG("sk_server::debug_output_data", "%.900s", body.c_str());
  } else {
    SK_LOG("sk_server::debug_output_data", "<%d bytes>", length);
  }
  SK_LOG("sk_server::debug_output_data", "-------------data end------------");
}

void sk_server::set_log_bodies(bool on) { g_log_bodies = on; }

void sk_server::log_request(tqn::transport_t* transport, const char* data, int32_t length) {
  SK_LOG("sk_server::log_request", "-------------------receive-------------------");
  debug_output_header(transport);
  // Pairing and key-exchange bodies are secrets whatever the debug setting says.
  tqn::header_map_t* headers = nullptr;
  bool secret = false;
  if (transport && transport->get_opt(0, &headers) == 0 && headers) {
    auto it = headers->find("MOTHEDS");
    if (it != headers->end())
      secret = contains_no_case(it->second, "pair-") || contains_no_case(it->second, "fp-setup");
  }
  debug_output_data(length, secret ? nullptr : data);
  SK_LOG("sk_server::log_request", "--------------------receive end--------------");
}

void sk_server::log_response(const char* data, int32_t length) {
  SK_LOG("sk_server::log_response", "-----------------------response---------------------");
  // Header lines of a response carry no secrets; bodies (keys, signatures) are a length.
  std::string text(data ? data : "", data && length > 0 ? static_cast<size_t>(length) : 0);
  const size_t end = text.find("\r\n\r\n");
  const std::string head = end == std::string::npos ? std::string() : text.substr(0, end);
  if (!head.empty() && is_text(head.data(), static_cast<int32_t>(head.size())))
    SK_LOG("sk_server::log_response", "%.1000s", head.c_str());
  const int32_t body = end == std::string::npos ? length : length - static_cast<int32_t>(end + 4);
  debug_output_data(body, nullptr);
  SK_LOG("sk_server::log_response", "------------------------response end-----------------");
}

int32_t sk_server::send_event(int32_t id, int32_t type, void* data, int32_t length) {
  sk_server_sink* sink;
  {
    std::lock_guard<std::mutex> hold(m_init_mu);
    sink = m_init.server_sink;
  }
  return sink ? sink->on_server_msg(id, type, data, length) : 0;
}

void sk_server::send_text_event(int32_t type, uint32_t text_id) {
  char16_t buffer[512] = {};
  const std::u16string text = sk_load_string(text_id);
  std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), 511) * sizeof(char16_t));
  send_event(sk_event::failure_text, type, buffer, 512);
}

bool sk_server::close(int32_t) { return close_all_transports_and_protocols(); }

#undef SK_LOG
