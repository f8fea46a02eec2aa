/*
 * Turns an endpoint, given as address text, as host and port or as a socket address, into a filled
 * context, and links contexts into chains of alternative addresses. Text is first parsed into
 * flags, host and port. Each route then settles the numeric address and applies the version rules,
 * and the setters adjust the result afterwards. A host name passes through without an address and
 * stays unresolved until merge_resolved or set_sock_addr supplies one. Each link in a chain holds
 * a counted reference to the next context, so code that relinks must hand over or take references
 * exactly.
 */
#include "tp/socket_ctx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/net/resolver.h"
#include "tp/ssl_ctx.h"
#include "util/log.h"
#include "util/result.h"

namespace tqn {

namespace {

constexpr const char* kTrimChars = "\r\n \t";

std::string trim_chars(const std::string& s) {
  const size_t b = s.find_first_not_of(kTrimChars);
  // Text made only of trimmed characters gives an empty string; without this exit, substr would be
  // called with npos and throw.
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(kTrimChars);
  return s.substr(b, e - b + 1);
}

// Converts only ASCII letters, so the result does not depend on the process locale.
std::string to_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string to_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Plain substring search: "HTTPS" also contains "HTTP", and "STCP" contains "TCP". Callers must
// therefore test longer layer names before the shorter ones inside them.
bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// atoi of the port text, truncated to 16 bits.
uint16_t port_from(const std::string& text) {
  // The cut to 16 bits wraps large numbers instead of rejecting them: "70000" becomes 70000 -
  // 65536 = 4464. Text without leading digits gives 0.
  return static_cast<uint16_t>(std::atoi(text.c_str()));
}

bool is_v4_literal(const std::string& host) {
  plat::net::resolved_address r;
  if (!plat::net::make_resolved(host.c_str(), &r, AF_INET)) return false;
  // The broadcast address is what inet_addr reports as its failure value: not a literal.
  return reinterpret_cast<const sockaddr_in*>(&r.addr)->sin_addr.s_addr != INADDR_NONE;
}

bool is_v6_literal(const std::string& host) {
  plat::net::resolved_address r;
  return plat::net::make_resolved(host.c_str(), &r, AF_INET6);
}

}  // namespace

socket_ctx_t::~socket_ctx_t() {
  if (m_outband_db) m_outband_db->release();
  if (m_multi_outband_db) m_multi_outband_db->release();
  if (m_ssl_ctx) m_ssl_ctx->release();
  // Release the chain behind us iteratively, so that a long chain cannot exhaust the stack.
  socket_ctx_t* next = m_next;
  m_next = nullptr;
  while (next) {
    // Someone else also holds this context, so it and everything behind it must live on: drop only
    // our reference and stop.
    if (next->count() > 1) {
      next->release();
      break;
    }
    socket_ctx_t* after = next->m_next;
    // Unlinking first leaves the destructor run by this release with no chain to walk. The
    // reference the link held on the following context passes to this loop, which releases it on
    // the next round.
    next->m_next = nullptr;
    next->release();
    next = after;
  }
}

// ---- parsing ------------------------------------------------------------------------------------

bool socket_ctx_t::parse_address(const std::string& text, unsigned options, uint32_t* flags_out,
                                 std::string* host, uint16_t* port) {
  // Everything is upper-cased so that layer names match in any case. The host comes out in upper
  // case too, and the factories lower it again.
  const std::string t = to_upper(trim_chars(text));
  uint32_t flags = 0;
  std::string layers, rest = t;
  if (const size_t sep = t.find("://"); sep != std::string::npos) {
    layers = t.substr(0, sep);
    rest = t.substr(sep + 3);
  }
  // Text without "://" keeps flags at 0, which means a datagram context with no extra layers.
  if (!layers.empty()) {
    const std::string& L = layers;
    if (contains(L, "TUNNEL")) flags |= tp_flag::tunnel;
    bool datagram = false;
    bool stream = false;
    if (contains(L, "DTLS_SCTP")) {
      flags = tp_flag::dtls_sctp;
    } else if (contains(L, "SSL_SCTP")) {
      flags = tp_flag::ssl_sctp;
    } else if (contains(L, "DTLS")) {
      flags = tp_flag::dtls;
      datagram = true;
    }
    if (!datagram) {
      // No stream-type name among the layers means datagram, so "UDP", "RLB" and unknown names all
      // end up there. The two SCTP combinations above match "SCTP" here and go on as streams.
      if (!contains(L, "TCP") && !contains(L, "SSL") && !contains(L, "HTTP") && !contains(L, "SCTP")) {
        datagram = true;
      } else {
        stream = true;
      }
    }
    // Flag values overlap and are ORed together. For "TCP|SSL|HTTP", stream 0x1, http 0x5 and ssl
    // 0x3 combine to 0x7, the same value as https.
    if (stream) {
      flags |= tp_flag::stream;
      if (contains(L, "SCTP")) flags |= tp_flag::sctp;
      // Ordered so that plain "HTTP" comes last, because every other name in this ladder contains
      // it and would otherwise be taken for it.
      if (contains(L, "FHTTP")) flags |= tp_flag::fhttp;
      else if (contains(L, "HTTPS")) flags |= tp_flag::https;
      else if (contains(L, "HTTP_ADAPTOR")) flags |= tp_flag::http_adaptor;
      else if (contains(L, "HTTPT")) flags |= tp_flag::httpt;
      else if (contains(L, "HTTPDT")) flags |= tp_flag::httpdt;
      else if (contains(L, "HTTP")) flags |= tp_flag::http;
      // The rlb value 0x28 already includes the pkg bit 0x8, so PKG needs looking at only when RLB
      // is absent.
      if (contains(L, "RLB")) flags |= tp_flag::rlb;
      else if (!(flags & tp_flag::pkg) && contains(L, "PKG")) flags |= tp_flag::pkg;
      if (!tp_flag::has(flags, tp_flag::ssl) && contains(L, "SSL")) flags |= tp_flag::ssl;
      // STCP counts only for a context that binds its local address. Without that option the same
      // text is an ordinary TCP stream, since "STCP" contains "TCP".
      if (contains(L, "STCP") && (options & kOptBindLocal)) flags |= tp_flag::stcp;
    } else {
      if (contains(L, "UDPV") && (options & kOptKeepNagle)) flags |= tp_flag::udpv;
      if (contains(L, "RLB")) flags |= tp_flag::rlb;
      else if (contains(L, "PKG")) flags |= tp_flag::pkg;
      if (contains(L, "UDT")) flags |= tp_flag::udt;
    }
    if (contains(L, "PEER_ADDR")) flags |= tp_flag::peer_addr;
    if (contains(L, "CURL")) flags |= tp_flag::curl;
    if (contains(L, "MULTI")) flags |= tp_flag::multi;
  }
  *flags_out = flags;
  // Splitting at the last colon lets an unbracketed IPv6 host carry a port: "::1:8080" gives host
  // "::1" and port 8080. An IPv6 address must therefore come with a port, or its last group is
  // taken for one.
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) {
    *host = rest;
    // The host is still delivered but *port is left untouched, so a context built from such text
    // keeps its default port 0.
    return false;
  }
  *host = rest.substr(0, colon);
  *port = port_from(rest.substr(colon + 1));
  return true;
}

// Fills m_addr from m_host and m_port, so both must be set first. Returns 0 for a numeric host, 15
// for a name. The factories ignore the result because an unresolved name is a normal outcome;
// m_resolved tells the two apart.
int socket_ctx_t::fill_numeric_addr() {
  if (m_host.empty()) return rc::invalid;
  int result = 0;
  if (!is_v4_literal(m_host) && is_v6_literal(m_host)) {
    m_addr_ver = 2;
    m_family = AF_INET6;
    m_addr_len = 28;
    plat::net::resolved_address r;
    if (!plat::net::make_resolved(m_host.c_str(), &r, AF_INET6)) {
      result = rc::failed;
    } else {
      std::memcpy(&m_addr.v6, &r.addr, sizeof m_addr.v6);
      m_addr.v6.sin6_family = AF_INET6;
      // A literal carries no port, so the context's own port goes in after the copy, in network
      // byte order.
      m_addr.v6.sin6_port = htons(m_port);
      m_resolved = true;
    }
  } else {
    // Host names take this branch as well: they get an IPv4 address of zero with the port set, and
    // m_resolved stays false. m_addr_ver keeps its default of 1.
    m_family = AF_INET;
    m_addr_len = 16;
    std::memset(&m_addr, 0, sizeof m_addr);
    m_addr.v4.sin_family = AF_INET;
    m_addr.v4.sin_port = htons(m_port);
    plat::net::resolved_address r;
    if (!is_v4_literal(m_host) || !plat::net::make_resolved(m_host.c_str(), &r, AF_INET)) {
      result = 15;  // a host name: unresolved until name resolution
    } else {
      m_addr.v4.sin_addr = reinterpret_cast<const sockaddr_in*>(&r.addr)->sin_addr;
      m_resolved = true;
    }
  }
  m_host = to_lower(trim_chars(m_host));
  return result;
}

// Must run after m_flags is set. MULTI and UDPV raise the default version 2 to 3, while STCP sets
// exactly 3 and also records itself in m_stcp.
void socket_ctx_t::apply_version_rules() {
  const uint32_t f = static_cast<uint32_t>(m_flags);
  if ((tp_flag::has(f, tp_flag::multi) || tp_flag::has(f, tp_flag::udpv)) && m_version < 3)
    m_version = 3;
  if (tp_flag::has(f, tp_flag::stcp)) {
    m_version = 3;
    m_stcp = true;
  }
}

void socket_ctx_t::build_addr_text() {
  if (!m_addr_text.empty()) return;
  const uint32_t f = static_cast<uint32_t>(m_flags);
  std::string t;
  auto add = [&t](const char* name) {
    if (!t.empty()) t += '|';
    t += name;
  };
  if (f & tp_flag::stream) {
    add("TCP");
    if (tp_flag::has(f, tp_flag::ssl)) add("SSL");
    // HTTPDT (0xD001) contains all the bits of HTTPT (0x5001), so it has to be tested first.
    if (tp_flag::has(f, tp_flag::http_adaptor)) add("HTTP_ADAPTOR");
    else if (tp_flag::has(f, tp_flag::httpdt)) add("HTTPDT");
    else if (tp_flag::has(f, tp_flag::httpt)) add("HTTPT");
    else if (tp_flag::has(f, tp_flag::http)) add("HTTP");
    if (tp_flag::has(f, tp_flag::curl)) add("CURL");
  } else {
    add("UDP");
  }
  if (tp_flag::has(f, tp_flag::rlb)) add("RLB");
  else if (f & tp_flag::pkg) add("PKG");
  if (tp_flag::has(f, tp_flag::multi)) add("MULTI");
  if (f & tp_flag::tunnel) add("TUNNEL");
  t += "://";
  t += m_host;
  t += ':';
  t += std::to_string(m_port);
  if (t.size() > 1023) t.resize(1023);  // the text buffer's size
  m_addr_text = t;
}

// Releases the old block before duplicating the new one, so db must not depend on the reference
// this context is giving up.
void socket_ctx_t::set_outband(msg_db_t* db) {
  if (m_outband_db) m_outband_db->release();
  m_outband_db = db ? db->duplicate() : nullptr;
}

// ---- factories ----------------------------------------------------------------------------------

socket_ctx_t* socket_ctx_t::new_instance(const signed char* address, unsigned options,
                                         unsigned retries, msg_db_t* outband) {
  socket_ctx_t* c = new (std::nothrow) socket_ctx_t();
  if (!c) return nullptr;
  const std::string text = address ? reinterpret_cast<const char*>(address) : "";
  // Stored before parsing and never rebuilt, so the text keeps the caller's case and spacing while
  // m_host is trimmed and lower-cased.
  c->m_addr_text = text;
  c->m_options = options;
  c->m_retries = retries;
  uint32_t flags = 0;
  parse_address(text, options, &flags, &c->m_host, &c->m_port);
  c->m_flags = static_cast<int32_t>(flags);
  c->fill_numeric_addr();
  c->m_host = to_lower(trim_chars(c->m_host));
  c->apply_version_rules();
  c->set_outband(outband);
  return c;
}

socket_ctx_t* socket_ctx_t::new_instance(const signed char* host, unsigned short port,
                                         unsigned flags, unsigned options, unsigned retries,
                                         msg_db_t* outband) {
  socket_ctx_t* c = new (std::nothrow) socket_ctx_t();
  if (!c) return nullptr;
  c->m_host = host ? reinterpret_cast<const char*>(host) : "0.0.0.0";
  c->m_port = port;
  c->m_flags = static_cast<int32_t>(flags);
  c->m_options = options;
  c->m_retries = retries;
  c->fill_numeric_addr();
  c->m_host = to_lower(trim_chars(c->m_host));
  c->apply_version_rules();
  c->build_addr_text();
  c->set_outband(outband);
  return c;
}

socket_ctx_t* socket_ctx_t::new_instance(const sockaddr* addr, unsigned flags, unsigned options) {
  socket_ctx_t* c = new (std::nothrow) socket_ctx_t();
  if (!c) return nullptr;
  c->m_flags = static_cast<int32_t>(flags);
  c->m_options = options;
  // Without an address, version 0 makes both is_ipv4 and is_ipv6 false, and host, port and address
  // text stay at their defaults.
  if (!addr) {
    c->m_addr_ver = 0;
    return c;
  }
  c->m_retries = 0xFFFFFFFFu;
  // The order matters: the address must be stored before the port and the host can be read back
  // out of it, and the address text is then built from those two.
  c->set_sock_addr(addr, addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
  c->update_port();
  c->m_host = c->get_display_addr();
  c->apply_version_rules();
  c->build_addr_text();
  return c;
}

// Marks the context resolved and keeps the port held inside addr, but leaves m_port alone;
// update_port brings that in line. addr must not point at this context's own m_addr, which is
// cleared before the copy.
void socket_ctx_t::set_sock_addr(const sockaddr* addr, socklen_t len) {
  if (!addr) return;
  std::memset(&m_addr, 0, sizeof m_addr);
  if (addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    m_addr_ver = 2;
    m_family = AF_INET6;
    m_addr_len = 28;
    std::memcpy(&m_addr.v6, addr, sizeof m_addr.v6);
  } else {
    m_addr_ver = 1;
    m_family = AF_INET;
    m_addr_len = 16;
    // A shorter length copies just the bytes given; the rest stays zero from the memset above.
    std::memcpy(&m_addr.v4, addr, len < sizeof(sockaddr_in) ? len : sizeof(sockaddr_in));
    m_addr.v4.sin_family = AF_INET;
  }
  m_resolved = true;
}

// ---- one context ---------------------------------------------------------------------------------

std::string socket_ctx_t::format_numeric_addr() const {
  char buf[64];
  if (m_addr.sa.sa_family == AF_INET6) {
    const uint8_t* b = m_addr.v6.sin6_addr.s6_addr;
    std::string s;
    for (int i = 0; i < 8; ++i) {
      // Writes all eight groups with four digits and no "::" shortening, so ::1 ends in
      // ":0000:0001". Equal addresses thus always give equal text, which is_avaialbe relies on
      // when it compares.
      std::snprintf(buf, sizeof buf, "%s%02x%02x", i ? ":" : "", b[2 * i], b[2 * i + 1]);
      s += buf;
    }
    return s;
  }
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&m_addr.v4.sin_addr);
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buf;
}

std::string socket_ctx_t::get_display_addr() const {
  return m_resolved ? format_numeric_addr() : m_host;
}

std::string socket_ctx_t::to_stream() const {
  char buf[4096];
  text_stream_t s(buf, sizeof buf);
  s << " SOCKET_CTX:[";
  int i = 0;
  for (const socket_ctx_t* c = this; c; c = c->m_next, ++i) {
    if (i) s << "|";
    s << "*" << i << "*," << static_cast<const void*>(c) << ";" << c->m_addr_ver << ";"
      << c->m_addr_text << ";";
    if (c->m_addr_text.find(c->m_host) != std::string::npos) s << "-";
    else s << c->m_host;
    s << ";";
    if (c->m_resolved) s << c->get_display_addr();
    s << "(" << c->m_port << ")" << c->m_retries << ";";
    // Flags are shown in base 2 so that single layer bits can be read off. The radix must return
    // to 10 before the remaining numbers.
    s.set_radix(2);
    s << static_cast<uint32_t>(c->m_flags);
    s.set_radix(10);
    s << ";" << c->m_family << ";" << c->m_options;
  }
  s << "]";
  return std::string(s.c_str(), s.length());
}

void socket_ctx_t::update_port() {
  m_port = ntohs(m_addr.sa.sa_family == AF_INET6 ? m_addr.v6.sin6_port : m_addr.v4.sin_port);
}

bool socket_ctx_t::needs_resolve() const {
  return !is_v4_literal(m_host) && !is_v6_literal(m_host);
}

int socket_ctx_t::set_multi_count(int n) {
  if (n <= 0 || !tp_flag::has(static_cast<uint32_t>(m_flags), tp_flag::multi)) return rc::invalid;
  m_multi_count = n;
  return 0;
}

// Either bit of 0x28 is enough, so a PKG context qualifies without RLB. Both sizes are checked
// before either is stored, so a refused call leaves the old pair in place; the version is raised
// to 3 even then.
int socket_ctx_t::set_rlb_size(uint16_t rcv, uint16_t snd) {
  if (m_version < 3) m_version = 3;
  if (!(m_flags & 0x28)) return rc::wrong_state;
  auto valid = [](uint16_t v) { return v == 32 || v == 64 || v == 128 || v == 256 || v == 512; };
  if (!valid(rcv) || !valid(snd)) return rc::wrong_state;
  m_rlb_rcv_size = rcv;
  m_rlb_snd_size = snd;
  return 0;
}

int socket_ctx_t::set_alive_time(uint32_t ms) {
  if (m_version < 3) m_version = 3;
  if (!(m_flags & 0x28)) return rc::wrong_state;
  // The limits, 10 seconds and one hour in milliseconds, are themselves accepted. A value outside
  // them gets a different code from a context with the wrong flags.
  if (ms < 10000 || ms > 3600000) return rc::no_room;
  m_alive_time = ms;
  return 0;
}

int socket_ctx_t::set_version(uint16_t v) {
  if (v > 3) return rc::wrong_state;
  m_version = v;
  return 0;
}

int socket_ctx_t::set_qos(uint32_t value, bool replace) {
  m_qos_value = value;
  m_qos_replace = replace;
  return 0;
}

int socket_ctx_t::set_outband_db(msg_db_t* db) {
  // Setting the block already held must do nothing, because set_outband would release it before
  // duplicating it.
  if (db != m_outband_db) set_outband(db);
  return 0;
}

int socket_ctx_t::set_ssl_ctx(ssl_ctx_t* ctx) {
  // The new reference is taken before the old one is dropped, so passing the context already held
  // cannot destroy it. Null just clears the field.
  if (ctx) ctx->add_ref();
  if (m_ssl_ctx) m_ssl_ctx->release();
  m_ssl_ctx = ctx;
  return 0;
}

// ---- chains --------------------------------------------------------------------------------------

socket_ctx_t* socket_ctx_t::get_last() {
  socket_ctx_t* c = this;
  while (c->m_next) c = c->m_next;
  return c;
}

// Counts from this context to the end; contexts linked ahead of it are not included.
int socket_ctx_t::get_count() const {
  int n = 0;
  for (const socket_ctx_t* c = this; c; c = c->m_next) ++n;
  return n;
}

// Tells whether the chain from head on already holds ctx's address, comparing version and display
// text. Unresolved contexts compare by host name. A match under a different host is logged but
// still counts.
bool socket_ctx_t::is_avaialbe(const socket_ctx_t* ctx, const socket_ctx_t* head) {
  if (!ctx || !head) return false;
  const std::string addr = ctx->get_display_addr();
  for (const socket_ctx_t* c = head; c; c = c->m_next) {
    if (c->m_addr_ver != ctx->m_addr_ver || c->get_display_addr() != addr) continue;
    if (c->m_host != ctx->m_host) {
      TQN_LOG_WARNING("socket_ctx_t::is_avaialbe different host with same address, ctx = "
                      << ctx->to_stream() << ", _cursor_ctx = " << c->to_stream()
                      << ", this = " << static_cast<const void*>(head) << "\n");
    }
    return true;
  }
  return false;
}

// Inserts ctx directly behind head, so later additions come earlier: adding A and then B gives
// head, B, A. A refused duplicate returns rc::running with no reference taken, which leaves ctx
// entirely to the caller. Passing head itself as ctx is refused the same way.
int socket_ctx_t::add_ctx(socket_ctx_t* ctx, socket_ctx_t* head) {
  if (!ctx || !head) return rc::invalid;
  if (is_avaialbe(ctx, head)) return rc::running;
  // ctx loses its own chain; hold it while the links change hands.
  ctx->add_ref();
  if (ctx->m_next) {
    ctx->m_next->release();
    ctx->m_next = nullptr;
  }
  ctx->m_next = head->m_next;  // head's reference moves to ctx
  head->m_next = ctx;          // the reference taken above
  return 0;
}

// Builds the copy through the factory, then overwrites what the factory derived, so the resolved
// address and original text survive. The link and the TLS context are not carried over: the copy
// is a chain of one, returned with count 0.
socket_ctx_t* socket_ctx_t::clone(const socket_ctx_t* ctx) {
  if (!ctx) return nullptr;
  socket_ctx_t* c = from_host(ctx->m_host.c_str(), ctx->m_port, static_cast<uint32_t>(ctx->m_flags),
                              ctx->m_options, ctx->m_retries, ctx->m_outband_db);
  if (!c) return nullptr;
  c->m_host = ctx->m_host;
  c->m_addr_text = ctx->m_addr_text;
  c->m_canon_name = ctx->m_canon_name;
  c->m_addr_ver = ctx->m_addr_ver;
  c->m_addr_len = ctx->m_addr_len;
  c->m_family = ctx->m_family;
  c->m_resolved = ctx->m_resolved;
  c->m_options = ctx->m_options;
  c->m_addr = ctx->m_addr;
  c->m_retries = ctx->m_retries;
  c->m_rlb_rcv_size = ctx->m_rlb_rcv_size;
  c->m_rlb_snd_size = ctx->m_rlb_snd_size;
  c->m_alive_time = ctx->m_alive_time;
  c->m_version = ctx->m_version;
  c->m_qos_value = ctx->m_qos_value;
  c->m_qos_replace = ctx->m_qos_replace;
  c->m_verify_mode = ctx->m_verify_mode;
  c->m_verify_param = ctx->m_verify_param;
  c->m_verify_callback = ctx->m_verify_callback;
  c->m_stcp = ctx->m_stcp;
  c->set_outband(ctx->m_outband_db);
  if (c->m_multi_outband_db) c->m_multi_outband_db->release();
  c->m_multi_outband_db = ctx->m_multi_outband_db ? ctx->m_multi_outband_db->duplicate() : nullptr;
  return c;
}

// Because add_ctx inserts behind the head, the copies after it come out reversed: h, b, c becomes
// h, c, b. If a copy cannot be allocated, the chain built so far is returned.
socket_ctx_t* socket_ctx_t::clone_chain(const socket_ctx_t* head) {
  socket_ctx_t* h = clone(head);
  if (!h) return nullptr;
  for (const socket_ctx_t* c = head->m_next; c; c = c->m_next) {
    socket_ctx_t* copy = clone(c);
    if (!copy) break;
    // A clone starts at count 0. Holding it across add_ctx means the release below deletes it when
    // it was refused as a duplicate, and otherwise leaves just the chain's reference.
    copy->add_ref();
    add_ctx(copy, h);
    copy->release();
  }
  return h;
}

// Copies resolved addresses from src into dst's existing contexts pairwise, then clones what is
// left over. With three distinct addresses in src and one context in dst, dst takes the first and
// the chain ends up as dst, third, second. If src is the shorter one, the remaining dst contexts
// keep their values.
void socket_ctx_t::merge_resolved(const socket_ctx_t* src, socket_ctx_t* dst) {
  if (!src || !dst) return;
  const socket_ctx_t* s = src;
  socket_ctx_t* d = dst;
  while (s && d) {
    if (dst->m_host != s->m_host) {
      d = d->m_next;
      continue;
    }
    d->m_canon_name = s->m_canon_name;
    d->m_addr_ver = s->m_addr_ver;
    d->m_addr_len = s->m_addr_len;
    d->m_resolved = s->m_resolved;
    std::memcpy(&d->m_addr, &s->m_addr, dst->m_addr_ver == 1 ? 16 : 28);
    // The copied address brings the source's port along, so the port of the dst head is put back.
    if (d->m_addr.sa.sa_family == AF_INET6) d->m_addr.v6.sin6_port = htons(dst->m_port);
    else d->m_addr.v4.sin_port = htons(dst->m_port);
    d->m_options = s->m_options;
    d->m_family = s->m_family;
    s = s->m_next;
    if (!d->m_next) {
      // Surplus cached addresses go right behind the head (duplicates are dropped by add_ctx).
      for (; s; s = s->m_next) {
        socket_ctx_t* copy = clone(s);
        if (!copy) break;
        copy->add_ref();
        add_ctx(copy, dst);
        copy->release();
      }
      break;
    }
    d = d->m_next;
  }
}

}  // namespace tqn
