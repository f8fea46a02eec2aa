#include "skylent/base/transport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <utility>

#include "Common/print_message.h"
#include "platform/clock/clock.h"
#include "util/result.h"

namespace tqn {

namespace {
constexpr char kRequestLineKey[] = "MOTHEDS";
constexpr char kContentLength[] = "Content-Length";
// What an empty body points at: requests always arrive with a pointer.
constexpr char kEmpty[1] = {0};
}  // namespace

// ---- transport_t ------------------------------------------------------------------------------

transport_t::transport_t(base_transport_t* upper) : m_upper(upper) {}

transport_t::~transport_t() {
  drop_pending();
  if (m_socket) m_socket->close(0);
}

void* transport_t::query_it(uint32_t iid, int version) {
  if (iid == kIidAsyncSocket && version == 0) return static_cast<async_socket_it*>(this);
  return ref_count_t<null_lock>::query_it(iid, version);
}

int transport_t::send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) {
  if (!m_socket) {
    if (postpone) postpone->dispose();
    return air_rc::no_socket;
  }
  if (!data) {
    if (postpone) postpone->dispose();
    return air_rc::missing_argument;
  }
  if (m_pending.empty()) {
    const int r = m_socket->send_post(data, postpone, param);
    if (r != rc::would_block && r != rc::full) return r;
    // Nothing was taken (the socket disposed of the postpone object).
  } else if (postpone) {
    postpone->dispose();  // queued replies are sent without one
  }
  const uint32_t n = data->total_length();
  if (m_pending_bytes + n > kMaxPendingSend) {
    fail("refused replies past the bound");
    return air_rc::too_long;
  }
  // A copy: the caller may reuse its buffer (a wrapped response buffer) once we return.
  msg_db_t* copy = msg_db_t::new_instance(n ? n : 1);
  if (!copy) return rc::failed;
  for (const msg_db_t* h = data; h; h = h->next()) copy->_write(h->rd(), h->length(), nullptr);
  m_pending.push_back(copy);
  m_pending_bytes += n;
  if (param) param->m_send_len = n;
  return 0;
}

bool transport_t::flush_pending() {
  while (!m_pending.empty() && m_socket) {
    msg_db_t* front = m_pending.front();
    async_socket_param_t p;
    p.m_send_len = front->total_length();
    const int r = m_socket->send_post(front, nullptr, &p);
    if (r == rc::would_block || r == rc::full) return false;  // on_send(0) comes again
    m_pending.pop_front();
    m_pending_bytes -= front->total_length();
    front->release();
  }
  return m_pending.empty();
}

void transport_t::drop_pending() {
  for (msg_db_t* m : m_pending) m->release();
  m_pending.clear();
  m_pending_bytes = 0;
}

int transport_t::close(int reason) {
  if (!m_socket) {
    m_upper.reset();
    return air_rc::closed_without_socket;
  }
  m_closed = true;
  drop_pending();
  async_socket_ptr s = std::move(m_socket);
  s->close(reason);
  return 0;
}

int transport_t::set_opt(int option, void* value) {
  if (!m_socket) return air_rc::no_socket;
  return m_socket->set_opt(option, value);
}

int transport_t::get_opt(int option, void* out) {
  if (!m_socket) return air_rc::no_socket;
  return m_socket->get_opt(option, out);
}

int transport_t::send_bytes(const void* data, int32_t length) {
  if (!m_socket) return air_rc::no_socket;
  if (!data || length <= 0) return air_rc::missing_argument;
  msg_db_t* block = msg_db_t::new_instance(static_cast<uint32_t>(length));
  if (!block) return rc::failed;
  block->_write(data, static_cast<uint32_t>(length), nullptr);
  async_socket_param_t p;
  p.m_send_len = static_cast<uint32_t>(length);
  const int r = send_post(block, nullptr, &p);
  block->release();
  return r;
}

void transport_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t*,
                                socket_ctx_t*) {
  if (!m_upper) return;
  ref_auto_ptr<transport_t> keep(this);
  ref_auto_ptr<base_transport_t> upper(m_upper.get());
  m_socket = result == 0 ? socket : nullptr;
  upper->on_connect(result, this);
}

void transport_t::on_send(int code, async_socket_it*) {
  ref_auto_ptr<transport_t> keep(this);
  if (code == 0 && !m_pending.empty() && !flush_pending()) return;
  ref_auto_ptr<base_transport_t> upper(m_upper.get());
  if (upper) upper->on_send(code, this);
}

void transport_t::on_close(int reason, async_socket_it*) {
  ref_auto_ptr<transport_t> keep(this);
  drop_pending();
  ref_auto_ptr<base_transport_t> upper(m_upper.get());
  if (upper) upper->on_close(reason, this);
}

int32_t transport_t::deliver(const char* data, size_t length) {
  ref_auto_ptr<base_transport_t> upper(m_upper.get());
  if (!upper) return air_rc::no_socket;
  return upper->on_data_indicate(data ? data : kEmpty, static_cast<int32_t>(length), this);
}

void transport_t::deliver_block(msg_db_t* block) {
  bool one_piece = true;
  for (const msg_db_t* h = block->next(); h; h = h->next()) {
    if (h->length() != 0) {
      one_piece = false;
      break;
    }
  }
  if (one_piece) {
    deliver(block->rd(), block->length());
    return;
  }
  std::string joined;
  joined.reserve(block->total_length());
  for (const msg_db_t* h = block; h; h = h->next()) joined.append(h->rd(), h->length());
  deliver(joined.data(), joined.size());
}

void transport_t::fail(const char* what) { expire(what, air_rc::too_long); }

void transport_t::expire(const char* what, int reason) {
  print_message(__FILE__, "transport_t::fail", 1, "transport closes the connection: %s, this = %p",
                what, static_cast<void*>(this));
  ref_auto_ptr<transport_t> keep(this);
  m_closed = true;
  drop_pending();
  ref_auto_ptr<base_transport_t> upper(m_upper.get());
  if (m_socket) {
    async_socket_ptr s = std::move(m_socket);
    s->close(reason);
  }
  if (upper) upper->on_close(reason, this);
}

// ---- protocol_transport_t ---------------------------------------------------------------------

protocol_transport_t::protocol_transport_t(base_transport_t* upper) : transport_t(upper) {
  m_buffer.reserve(kReserve);
}

int protocol_transport_t::get_opt(int option, void* out) {
  if (option == 0) {
    if (!out) return air_rc::missing_argument;
    *static_cast<header_map_t**>(out) = &m_headers;
    return 0;
  }
  return transport_t::get_opt(option, out);
}

int protocol_transport_t::send_bytes(const void* data, int32_t length) {
  if (!m_socket) return air_rc::no_socket;
  if (!data || length <= 0) return air_rc::not_supported;
  return transport_t::send_bytes(data, length);
}

void protocol_transport_t::reset() {
  m_started_us = 0;
  m_header_done = false;
  m_content_length = 0;
  m_buffer.clear();
  m_offset = 0;
  m_scan = 0;
  m_headers.clear();
  ++m_resets;
}

void protocol_transport_t::parse_header_block(const char* data, size_t length, header_map_t* out) {
  const std::string_view block(data, length);
  size_t pos = 0;
  const size_t first = block.find("\r\n");
  if (first != std::string_view::npos) {
    (*out)[kRequestLineKey] = std::string(block.substr(0, first));
    pos = first + 2;
  }
  auto trim = [](std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  };
  while (pos <= block.size()) {
    size_t end = block.find("\r\n", pos);
    const bool last = end == std::string_view::npos;
    if (last) end = block.size();
    const std::string_view line = block.substr(pos, end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      (*out)[std::string(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
    }
    if (last) break;
    pos = end + 2;
  }
}

int64_t protocol_transport_t::parse_content_length(const std::string& text) {
  // As a decimal conversion of the C library reads it: blanks, a sign, digits up to the first
  // other character; but an overflow is caught instead of being undefined.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t value = 0;
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ptr == begin) return 0;
  if (negative) return 0;
  if (ec == std::errc::result_out_of_range || value > static_cast<uint64_t>(kMaxBody)) return kMaxBody + 1;
  return static_cast<int64_t>(value);
}

int protocol_transport_t::on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t*) {
  return receive(data, false);
}

int protocol_transport_t::receive(msg_db_t* data, bool rtsp) {
  if (!data) return air_rc::missing_argument;
  if (!m_upper) return air_rc::no_socket;
  if (closed()) return 0;
  ref_auto_ptr<transport_t> keep(this);
  if (m_header_done && m_content_length == 0) {
    // The last request was delivered and the server did not reset: a stream follows.
    deliver_block(data);
    return 0;
  }
  if (buffered() == 0 && !m_header_done) m_started_us = plat::clock::monotonic_us();
  const uint64_t delivered = m_delivered;
  for (const msg_db_t* h = data; h; h = h->next()) m_buffer.append(h->rd(), h->length());
  frame(rtsp);
  compact();
  // Bytes left behind a delivered request are the start of the next one.
  if (buffered() == 0 && !(m_header_done && m_content_length > 0)) m_started_us = 0;
  else if (m_delivered != delivered) m_started_us = plat::clock::monotonic_us();
  return 0;
}

uint64_t protocol_transport_t::request_started_us() const {
  // A stream that follows the last request is no request.
  if (m_header_done && m_content_length == 0 && buffered() == 0) return 0;
  return m_started_us;
}

void protocol_transport_t::frame(bool rtsp) {
  while (!closed() && m_upper) {
    if (!m_header_done) {
      const size_t from = std::max(m_offset, m_scan);
      const size_t end = m_buffer.find("\r\n\r\n", from);
      if (end == std::string::npos) {
        if (m_buffer.size() - m_offset > kMaxHeader) {
          drop_buffer();
          fail("header block without its end past the bound");
          return;
        }
        m_scan = m_buffer.size() >= 3 ? std::max(m_offset, m_buffer.size() - 3) : m_offset;
        return;
      }
      if (end - m_offset > kMaxHeader) {
        drop_buffer();
        fail("header block past the bound");
        return;
      }
      // A new request: the fields of an earlier one (when the server did not reset) go.
      m_headers.clear();
      parse_header_block(m_buffer.data() + m_offset, end - m_offset, &m_headers);
      m_header_done = true;
      m_offset = end + 4;
      m_scan = m_offset;
      int64_t length = 0;
      const auto it = m_headers.find(kContentLength);
      if (it != m_headers.end()) length = parse_content_length(it->second);
      if (length > kMaxBody) {
        drop_buffer();
        fail("Content-Length past the bound");
        return;
      }
      m_content_length = static_cast<int32_t>(length);
    }
    const size_t body = static_cast<size_t>(m_content_length);
    if (m_buffer.size() - m_offset < body) return;  // the body is not complete yet

    // Deliver the body. A reset during the call empties the buffer, so the bytes still to be
    // framed are taken out of it first and put back after.
    std::string work;
    work.swap(m_buffer);
    const size_t start = m_offset;
    const size_t after = start + body;
    m_offset = 0;
    m_scan = 0;
    m_content_length = 0;
    const uint64_t resets = m_resets;
    ++m_delivered;
    deliver(work.data() + start, body);
    if (closed() || !m_upper) {
      m_buffer.clear();
      m_offset = 0;
      return;
    }
    const bool was_reset = m_resets != resets;
    // Anything the upper layer left in the buffer meanwhile cannot be (nothing appends to it
    // during a delivery); the rest of the read goes back in.
    work.swap(m_buffer);
    m_offset = after;
    m_scan = after;
    if (after == m_buffer.size()) return;
    if (rtsp || was_reset) {
      m_header_done = false;  // the rest is the next request
      continue;
    }
    // Not reset: the connection switched to a stream; the rest passes through unframed.
    std::string rest = m_buffer.substr(after);
    m_buffer.clear();
    m_offset = 0;
    m_scan = 0;
    deliver(rest.data(), rest.size());
    return;
  }
}

void protocol_transport_t::drop_buffer() {
  std::string().swap(m_buffer);
  m_offset = 0;
  m_scan = 0;
}

void protocol_transport_t::compact() {
  if (m_offset == 0) return;
  if (m_offset >= m_buffer.size()) {
    m_buffer.clear();
  } else {
    m_buffer.erase(0, m_offset);
  }
  m_scan = m_scan > m_offset ? m_scan - m_offset : 0;
  m_offset = 0;
}

// ---- airtune_protocol_transport_t -------------------------------------------------------------

int airtune_protocol_transport_t::on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t*) {
  return receive(data, true);
}

// ---- raw_transport_t --------------------------------------------------------------------------

int raw_transport_t::on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t*) {
  if (!data) return air_rc::missing_argument;
  if (!m_upper) return air_rc::no_upper;
  ref_auto_ptr<transport_t> keep(this);
  deliver_block(data);
  return 0;
}

}  // namespace tqn
