#include "tp/socket_http.h"

#include <cstring>
#include <vector>

#include "tp/socket_http_dual.h"
#include "tp/url.h"
#include "util/log.h"
#include "util/result.h"
#include "util/str_util.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

constexpr char kUserAgent[] = "Mozilla/5.0 Orva.App";
constexpr char kBlankLine[] = "\r\n\r\n";

const void* ptr(const void* p) { return p; }

std::string host_port(const std::string& host, uint16_t port) {
  // An IPv6 literal is bracketed, as request targets and Host fields write it.
  const bool v6 = host.find(':') != std::string::npos && (host.empty() || host[0] != '[');
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A status line "HTTP/1.x 200 ..." (what proxies answer to CONNECT: "200 Connection
// established").
bool status_is_200(const std::string& h) {
  if (h.size() < 12 || h.compare(8, 4, " 200") != 0) return false;
  return h.size() == 12 || h[12] == ' ' || h[12] == '\r';
}

int header_error(const char* what) {
  TQN_LOG_ERROR("socket_http_t::decode_http_header " << what << "\n");
  return http_rc::bad_header;
}

struct header_field {
  std::string name;
  std::string value;  // without surrounding blanks
};

// The field lines from `from` up to the blank line. A line is a field by its name (up to its
// first ':'), never by a text found somewhere inside it or inside another field's value.
std::vector<header_field> header_fields(const std::string& h, size_t from) {
  std::vector<header_field> out;
  while (from < h.size()) {
    size_t end = h.find("\r\n", from);
    if (end == std::string::npos) end = h.size();
    if (end == from) break;
    const size_t colon = h.find(':', from);
    if (colon < end) out.push_back({h.substr(from, colon - from), str_trim(h.substr(colon + 1, end - colon - 1))});
    from = end + 2;
  }
  return out;
}

// The value of the named field (names compare in any case): 0 found once, 1 absent, 2 repeated
// (two values for one field leave the header ambiguous).
int field_value(const std::vector<header_field>& fields, const char* name, std::string* value) {
  int seen = 0;
  for (const auto& f : fields) {
    if (!str_equal_nocase(f.name, name)) continue;
    if (seen++) return 2;
    *value = f.value;
  }
  return seen ? 0 : 1;
}

// The value of the cookie named `name` in a Cookie field's value ("a=1; b=2"): the first pair
// with exactly that name.
bool cookie_value(const std::string& cookies, const char* name, std::string* value) {
  size_t from = 0;
  while (from <= cookies.size()) {
    size_t end = cookies.find(';', from);
    if (end == std::string::npos) end = cookies.size();
    const std::string pair = str_trim(cookies.substr(from, end - from));
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && std::strlen(name) == eq) {
      *value = pair.substr(eq + 1);
      return true;
    }
    from = end + 1;
  }
  return false;
}

// An identifier cookie; false when the cookie is absent or its value is no identifier.
bool read_id(const std::string& cookies, const char* name, uuid_t* id, bool* found) {
  std::string text;
  *found = cookie_value(cookies, name, &text);
  return *found && uuid_parse(text.c_str(), &id->first, &id->second) == 0;
}

}  // namespace

// ---- header texts -------------------------------------------------------------------------------

std::string http_connect_request(const std::string& target_host, uint16_t target_port,
                                 const uuid_t& uuid) {
  if (!host_text_ok(target_host)) return {};
  // The request line carries a version and the request a Host field: without them neither
  // standard proxies nor this library's own decoder accept the request.
  const std::string target = host_port(target_host, target_port);
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
         "\r\nProxy-Connection: keep-alive\r\nCache-Control: no-cache, no-store\r\nUser-Agent: " +
         kUserAgent + "\r\nCookie: uuid=" + uuid_to_string(uuid) + ";HttpOnly;secure\r\n\r\n";
}

std::string http_get_request(const std::string& host, const uuid_t& uuid, const uuid_t& session) {
  if (!host_text_ok(host)) return {};
  const std::string u = uuid_to_string(uuid), s = uuid_to_string(session);
  return "GET /meeting/__get__?id=" + u + "&session_id=" + s +
         "&post=0 HTTP/1.1\r\nAccept: */*\r\nHost: " + host +
         "\r\nConnection: keep-alive\r\nCache-Control: no-cache, no-store\r\nUser-Agent: " +
         kUserAgent + "\r\nCookie: uuid=" + u + ";session-id=" + s + ";HttpOnly;secure\r\n\r\n";
}

std::string http_post_request(const std::string& host, const uuid_t& uuid, const uuid_t& session) {
  if (!host_text_ok(host)) return {};
  const std::string u = uuid_to_string(uuid), s = uuid_to_string(session);
  return "POST /__post__?id=" + u + "&session_id=" + s +
         "&post=1 HTTP/1.1\r\nAccept: */*\r\nHost: " + host +
         "\r\nConnection: keep-alive\r\nCache-Control: no-cache, no-store\r\nContent-Type: "
         "application/octet-stream\r\nContent-Length: 2147483647\r\nUser-Agent: " +
         kUserAgent + "\r\nCookie: uuid=" + u + ";session-id=" + s + ";HttpOnly;secure\r\n\r\n";
}

std::string http_tunnel_response(const uuid_t& uuid, const uuid_t& session) {
  return "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Type: application/octet-stream\r\n"
         "Cookie: uuid=" + uuid_to_string(uuid) + ";session-id=" + uuid_to_string(session) +
         "\r\n\r\n";
}

int decode_http_header(const std::string& h, http_header_t* out) {
  if (!out) return rc::invalid;
  http_header_t r;
  size_t offset = 0;
  if (starts_with(h, "GET")) {
    r.kind = http_header_t::get;
    offset = 4;
  } else if (starts_with(h, "POST")) {
    r.kind = http_header_t::post;
    offset = 5;
  } else if (starts_with(h, "CONNECT")) {
    r.kind = http_header_t::connect;
    offset = 8;
  } else if (!starts_with(h, "HTTP/1.")) {
    return header_error("cannot cover this format");
  } else {
    if (h.find("200 OK") == std::string::npos && !status_is_200(h))
      return header_error("cannot cover this format without 200 OK");
    r.kind = http_header_t::response;
    *out = std::move(r);
    return 0;
  }
  // The request line alone holds the version: the last "HTTP/1." on it.
  size_t line_end = h.find("\r\n");
  if (line_end == std::string::npos) line_end = h.size();
  const size_t version = h.rfind("HTTP/1.", line_end);
  if (version == std::string::npos || version + 7 > line_end)
    return header_error("not found HTTP/1.1 in first field");
  if (version > offset) r.target = str_trim(h.substr(offset, version - offset));
  const std::vector<header_field> fields = header_fields(h, line_end + 2);
  std::string cookie;
  switch (field_value(fields, "Host", &r.host)) {
    case 1: return header_error("not found HOST field");
    case 2: return header_error("more than one HOST field");
  }
  switch (field_value(fields, "User-Agent", &r.user_agent)) {
    case 1: return header_error("not found User-Agent field");
    case 2: return header_error("more than one User-Agent field");
  }
  switch (field_value(fields, "Cookie", &cookie)) {
    case 1: return header_error("not found Cookie field");
    case 2: return header_error("more than one Cookie field");
  }
  bool found = false;
  if (!read_id(cookie, "uuid", &r.uuid, &found))
    return header_error(found ? "unreadable uuid" : "not found uuid field");
  if (r.kind != http_header_t::connect && !read_id(cookie, "session-id", &r.session_id, &found))
    return header_error(found ? "unreadable session-id" : "not found session-id field");
  *out = std::move(r);
  return 0;
}

// ---- the socket ---------------------------------------------------------------------------------

socket_http_t::socket_http_t(async_socket_sink_it* upper, socket_ctx_t* local, socket_ctx_t* remote,
                             uint32_t mode, const uuid_t& uuid, const uuid_t& session)
    : m_local_ctx(local), m_remote_ctx(remote), m_mode(mode), m_uuid(uuid), m_session_id(session) {
  m_sink = upper;
  TQN_LOG_INFO("socket_http_t::socket_http_t(), sink = " << ptr(upper) << ", local_ctx = " << ptr(local)
               << ", remote_ctx = " << ptr(remote) << ", mode = " << mode << ", uid = " << uuid
               << ", sessionid = " << session << ", this = " << ptr(this) << "\n");
}

socket_http_t::~socket_http_t() {
  TQN_LOG_INFO("socket_http_t::~socket_http_t(), m_mode = " << m_mode << ", m_uuid = " << m_uuid
               << ", m_sessionid = " << m_session_id << ", this = " << ptr(this) << "\n");
  drop_timer();
  if (m_pending) m_pending->release();
}

socket_http_t* socket_http_t::new_joined(async_socket_it* lower, async_socket_sink_it* upper,
                                         socket_ctx_t* local, socket_ctx_t* remote, uint32_t mode,
                                         const uuid_t& uuid, const uuid_t& session) {
  socket_http_t* s = new socket_http_t(upper, local, remote, mode, uuid, session);
  s->m_lower = lower;
  s->m_header_done = true;
  return s;
}

void socket_http_t::arm_timer() {
  if (!m_header_timer) m_header_timer.reset(new timer_elem_t(0, thread_wrapper_t::current()));
  if (!m_header_timer->is_scheduled()) m_header_timer->schedule(this, kHttpHeaderTimeoutMs, 1, true);
}

void socket_http_t::drop_timer() {
  // Cancelled, not deleted: this may run inside the timer's own callback.
  if (m_header_timer && m_header_timer->is_scheduled()) m_header_timer->cancel();
}

int socket_http_t::send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) {
  if (!m_lower) {
    if (postpone) postpone->dispose();
    return rc::missing;
  }
  if (m_pending) {
    async_socket_param_t p;
    p.m_send_len = m_pending->total_length();
    const int r = m_lower->send_post(m_pending, nullptr, &p);
    if (r != 0) {
      if (r == rc::would_block && m_pending) m_pending->skip(p.m_send_len);
      if (postpone) postpone->dispose();
      return r;
    }
    if (m_pending) m_pending->release();
    m_pending = nullptr;
  }
  if (!data) {
    if (postpone) postpone->dispose();
    return rc::would_block;
  }
  return m_lower->send_post(data, postpone, param);
}

int socket_http_t::send_header(const std::string& text) {
  msg_db_t* db = msg_db_t::new_instance(static_cast<uint32_t>(text.size()));
  if (!db) return rc::failed;
  db->_write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
  if (m_pending) m_pending->append(db);
  else m_pending = db;
  return send_post(nullptr, nullptr, nullptr);
}

int socket_http_t::send_response() { return send_header(http_tunnel_response(m_uuid, m_session_id)); }

int socket_http_t::close(int reason) {
  ref_auto_ptr<socket_http_t> keep(this);
  drop_timer();
  if (reason == 509) {
    // A reconnection exchanges headers again.
    m_header_buf.clear();
    m_header_done = false;
    m_failed = false;
  }
  if (m_pending) {
    m_pending->release();
    m_pending = nullptr;
  }
  if (!m_lower) return rc::not_init;
  async_socket_ptr lower = m_lower;
  m_lower.reset();
  return lower->close(reason);
}

int socket_http_t::set_opt(int option, void* value) {
  switch (option) {
    case http_opt::session_id:
      if (!value) return rc::invalid;
      m_session_id = *static_cast<const uuid_t*>(value);
      return 0;
    case http_opt::uuid:
      if (!value) return rc::invalid;
      m_uuid = *static_cast<const uuid_t*>(value);
      return 0;
    case sock_opt::attach_lower:
      m_lower = static_cast<async_socket_it*>(value);
      return 0;
    default:
      if (!m_lower) return rc::missing;
      return m_lower->set_opt(option, value);
  }
}

int socket_http_t::get_opt(int option, void* out) {
  if (!m_lower) return rc::missing;
  return m_lower->get_opt(option, out);
}

void socket_http_t::fail(int code) {
  m_failed = true;
  drop_timer();
  if (m_lower) {
    async_socket_ptr lower = m_lower;
    m_lower.reset();
    lower->close(code);
  }
  sink_ref upper;
  upper = m_sink.get();
  if (upper) upper->on_connect_ex(code, this, nullptr, m_remote_ctx.get());
}

void socket_http_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                                  socket_ctx_t* remote) {
  ref_auto_ptr<socket_http_t> keep(this);
  TQN_LOG_INFO("socket_http_t::on_connect_ex, reason = " << result << ", socket = " << ptr(socket)
               << ", remote_ctx = " << ptr(remote) << ", m_mode = " << m_mode << ", m_sink.get() = "
               << ptr(m_sink.get()) << ", this = " << ptr(this) << "\n");
  // The header time-out runs only for a connection that is there: a failed attempt has been
  // reported once already.
  if (result == 0 && m_mode != upload) arm_timer();
  m_lower = socket;
  if (result != 0) {
    if (m_sink) m_sink->on_connect_ex(result, this, thread, remote);
    return;
  }
  m_failed = false;
  std::string header;
  const char* head = nullptr;
  if (m_mode == single) {
    // The tunnel server is the first context; the destination follows it. Without one the
    // tunnel server itself is the destination.
    socket_ctx_t* target = m_remote_ctx ? m_remote_ctx->m_next : nullptr;
    if (!target) target = m_remote_ctx.get();
    header = http_connect_request(target ? target->m_host : std::string(), target ? target->m_port : 0,
                                  m_uuid);
    head = "socket_http_t::on_connect_ex generate CONNECT HTTP header ";
  } else if (m_mode == download) {
    header = http_get_request(m_remote_ctx ? m_remote_ctx->m_host : std::string(), m_uuid, m_session_id);
    head = "socket_http_t::on_connect_ex generate GET HTTP header ";
  } else if (m_mode == upload) {
    header = http_post_request(m_remote_ctx ? m_remote_ctx->m_host : std::string(), m_uuid, m_session_id);
    head = "socket_http_t::on_connect_ex generate POSTHTTP header ";
  } else {
    return;
  }
  if (header.empty()) {
    TQN_LOG_ERROR(head << "refused: the host cannot stand in a request, this = " << ptr(this) << "\n");
    fail(rc::invalid);
    return;
  }
  TQN_LOG_INFO(head << ", buf = " << header << ", this = " << ptr(this) << "\n");
  const int r = send_header(header);
  if (r != 0 && r != rc::would_block) return;  // the socket below reports its own failure
  if (m_mode == upload && m_sink) m_sink->on_connect_ex(0, this, thread, remote);
}

int socket_http_t::on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t* peer) {
  ref_auto_ptr<socket_http_t> keep(this);
  if (!m_sink) {
    if (data) data->release();
    if (m_lower) {
      async_socket_ptr lower = m_lower;
      m_lower.reset();
      lower->close(rc::invalid);
    }
    return rc::missing;
  }
  if (m_header_done) return m_sink->on_data_indicate(data, this, peer);
  if (!data) return 0;
  if (m_failed || m_handed_over) {
    data->release();
    return 0;
  }
  const size_t before = m_header_buf.size();
  const uint32_t n = data->total_length();
  m_header_buf.resize(before + n);
  if (n) data->peek(&m_header_buf[before], n, 0);
  data->release();
  const size_t end = m_header_buf.find(kBlankLine);
  if (end == std::string::npos) {
    if (m_header_buf.size() > kHttpHeaderMaxPeer) {
      TQN_LOG_ERROR("socket_http_t::on_data_indicate no end of the HTTP header in "
                    << m_header_buf.size() << " bytes, this = " << ptr(this) << "\n");
      m_header_buf.clear();
      fail(http_rc::bad_header);
    }
    return 0;
  }
  on_header(m_header_buf.substr(0, end + 4), end + 4, peer);
  return 0;
}

void socket_http_t::on_header(const std::string& header, size_t length, socket_ctx_t* peer) {
  TQN_LOG_INFO("socket_http_t::on_data_indicate, _http_header = " << header << ", m_sink.get() = "
               << ptr(m_sink.get()) << ", pos = " << length << ", _length = " << m_header_buf.size()
               << ", this = " << ptr(this) << "\n");
  m_header_done = true;
  drop_timer();
  http_header_t h;
  int rv = decode_http_header(header, &h);
  // A server reads requests and a client responses: anything else is not this protocol.
  const bool request = h.kind == http_header_t::connect || h.kind == http_header_t::get ||
                       h.kind == http_header_t::post;
  if (rv == 0 && (m_mode == server) != request) {
    TQN_LOG_ERROR("socket_http_t::on_data_indicate unexpected header kind, kind = " << h.kind
                  << ", m_mode = " << m_mode << ", this = " << ptr(this) << "\n");
    rv = http_rc::bad_header;
  }
  if (rv != 0) {
    TQN_LOG_ERROR("socket_http_t::on_data_indicate decode header failed, rv = " << rv
                  << ", this = " << ptr(this) << "\n");
    m_header_buf.clear();
    fail(rv);
    return;
  }
  m_decoded = h;
  if (request) {
    // A response carries no identifiers: the client keeps its own.
    m_uuid = h.uuid;
    m_session_id = h.session_id;
  }
  if (m_mode == server && h.kind != http_header_t::connect) {
    m_mode = h.kind == http_header_t::get ? upload : download;
    TQN_LOG_INFO("socket_http_t::on_data_indicate get the mode, m_mode = " << m_mode
                 << ", this = " << ptr(this) << "\n");
  }
  std::string rest = m_header_buf.substr(length);
  m_header_buf.clear();
  if (h.kind == http_header_t::connect) {
    send_response();
  } else if (h.kind == http_header_t::get || h.kind == http_header_t::post) {
    join_tunnel(h, rest);
    if (m_handed_over || m_failed) return;
  }
  // The upload side of a client was announced when its request went out.
  if (!(h.kind == http_header_t::response && m_mode == upload)) {
    sink_ref upper;
    upper = m_sink.get();
    if (upper) upper->on_connect_ex(0, this, nullptr, m_remote_ctx.get());
  }
  if (!rest.empty() && m_sink && m_lower) {
    msg_db_t* db = msg_db_t::new_instance(static_cast<uint32_t>(rest.size()));
    if (!db) return;
    db->_write(rest.data(), static_cast<uint32_t>(rest.size()), nullptr);
    m_sink->on_data_indicate(db, this, peer);
  }
}

void socket_http_t::on_send(int code, async_socket_it*) {
  ref_auto_ptr<socket_http_t> keep(this);
  // The socket below has room again: the rest of a header goes first.
  if (m_pending && m_lower) send_post(nullptr, nullptr, nullptr);
  if (m_sink) m_sink->on_send(code, this);
}

void socket_http_t::on_close(int reason, async_socket_it*) {
  ref_auto_ptr<socket_http_t> keep(this);
  drop_timer();
  if (m_lower) {
    async_socket_ptr lower = m_lower;
    m_lower.reset();
    lower->close(reason);
  }
  if (m_handed_over || m_failed) return;
  sink_ref upper;
  upper = m_sink.get();
  if (!upper) return;
  if (m_mode == upload || m_header_done) upper->on_close(reason, this);
  else upper->on_connect_ex(reason ? reason : http_rc::closed_early, this, nullptr, nullptr);
}

void socket_http_t::on_error(int sys_err, int user_err, async_socket_it*) {
  if (m_sink && !m_handed_over) m_sink->on_error(sys_err, user_err, this);
}

void socket_http_t::timer_work() {
  ref_auto_ptr<socket_http_t> keep(this);
  if (m_header_done || m_failed) return;
  TQN_LOG_WARNING("socket_http_t::timer_work could not get header in time, close it, this = "
                  << ptr(this) << "\n");
  fail(http_rc::header_timeout);
}

}  // namespace tqn
