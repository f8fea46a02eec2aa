#include "skylent/server/air_negotiation.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>
#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Common/print_message.h"
#include "liveplay/liveplay.h"
#include "media/base/h264_limits.h"
#include "media/engine/rtp_time.h"
#include "platform/clock/clock.h"
#include "skylent/base/receiver_services.h"
#include "skylent/server/device_info.h"
#include "skylent/server/dmap.h"
#include "skylent/server/pairing/ed25519.h"
#include "skylent/server/plist/plist.h"
#include "util/msg_db.h"
#include "util/str_util.h"
#include "util/text_stream.h"

namespace {

constexpr const char* kServerLine = "Server: AirTunes/200.54\r\n";
constexpr const char* kPublic =
    "Public: ANNOUNCE, SETUP, PLAY, DESCRIBE, REDIRECT, RECORD, PAUSE, FLUSH, TEARDOWN, OPTIONS, "
    "GET_PARAMETER, SET_PARAMETER, POST, GET\r\n";

// The process-wide identity: written once at start-up, read by every connection afterwards.
uint8_t identity_seed[32];
uint8_t identity_public[32];

std::string hex(const uint8_t* bytes, size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string md5_hex(const std::string& text) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  return hex(digest, length, false);
}

// SHA-512 over label then the 32 bytes of secret; the first 16 bytes into out.
bool derive16(const char* label, const uint8_t* secret, uint8_t* out) {
  std::string material(label);
  material.append(reinterpret_cast<const char*>(secret), 32);
  uint8_t digest[64];
  unsigned int length = 0;
  const bool ok = EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha512(), nullptr) == 1;
  OPENSSL_cleanse(&material[0], material.size());
  if (ok) std::memcpy(out, digest, 16);
  OPENSSL_cleanse(digest, sizeof digest);
  return ok;
}

// AES-128-CTR from the IV as the initial counter block: in (n bytes) -> out.
bool aes128_ctr(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, int n) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int written = 0;
  const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, iv) == 1 &&
                  EVP_EncryptUpdate(ctx, out, &written, in, n) == 1 && written == n;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// The "Date" text: UTC in the C library's asctime form, without its line feed.
std::string asctime_utc() {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  plat::clock::local_time_t t;
  if (!plat::clock::to_utc(plat::clock::real_time_us(), &t)) return "Thu Jan  1 00:00:00 1970";
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[(t.day_of_week % 7 + 7) % 7],
                months[((t.month - 1) % 12 + 12) % 12], t.day, t.hour, t.minute, t.second, t.year);
  return text;
}

// Token i of the request line, empty when the line has fewer.
const std::string& token(const std::vector<std::string>& tokens, size_t i) {
  static const std::string empty;
  return i < tokens.size() ? tokens[i] : empty;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The fields of a Digest "Authorization" header by parameter name (a name that is part of
// another, as "nonce" of "cnonce", never matches). Missing: empty.
tqn::header_map_t digest_fields(const std::string& header) {
  tqn::header_map_t fields;
  const size_t at = header.find("Digest ");
  if (at == std::string::npos) return fields;
  const std::string text = header.substr(at + 7);
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string name = lower(tqn::str_trim(text.substr(i, eq - i)));
    size_t j = eq + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    std::string value;
    if (j < text.size() && text[j] == '"') {
      const size_t close = text.find('"', j + 1);
      if (close == std::string::npos) {
        value = text.substr(j + 1);  // no closing quote: up to the end
        j = text.size();
      } else {
        value = text.substr(j + 1, close - j - 1);
        j = close + 1;
      }
      const size_t comma = text.find(',', j);
      i = comma == std::string::npos ? text.size() : comma + 1;
    } else {
      const size_t comma = text.find(',', j);
      value = tqn::str_trim(text.substr(j, comma == std::string::npos ? std::string::npos : comma - j));
      i = comma == std::string::npos ? text.size() : comma + 1;
    }
    if (!name.empty() && !fields.count(name)) fields[name] = value;
  }
  return fields;
}

bool equal_constant_time(const std::string& a, const std::string& b) {
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool set_identity(uint8_t* seed, uint8_t* public_key, bool generate) {
  if (generate) {
    uint8_t fresh[32];
    if (RAND_bytes(fresh, sizeof fresh) != 1) return false;
    std::memcpy(identity_seed, fresh, 32);
    OPENSSL_cleanse(fresh, sizeof fresh);
    ed25519_derive_public_key(identity_seed, identity_public);
    if (seed) std::memcpy(seed, identity_seed, 32);
  } else {
    if (!seed || !public_key) return false;
    std::memcpy(identity_seed, seed, 32);
    ed25519_derive_public_key(identity_seed, identity_public);
  }
  if (public_key) std::memcpy(public_key, identity_public, 32);
  return true;
}

if_air_protocol* create_air_protocol() { return new (std::nothrow) air_negotiation; }

air_stream_session::~air_stream_session() {
  OPENSSL_cleanse(pv_secret, sizeof pv_secret);
  OPENSSL_cleanse(shared_secret, sizeof shared_secret);
  EVP_CIPHER_CTX_free(video_aes);
  EVP_CIPHER_CTX_free(audio_cipher);
  OPENSSL_cleanse(audio_aes, sizeof audio_aes);
  if (video_key) OPENSSL_cleanse(video_key.get(), video_key_length);
  if (audio_key) OPENSSL_cleanse(audio_key.get(), audio_key_length);
}

// One request as the handlers see it.
struct air_negotiation::request_t {
  const tqn::header_map_t& headers;
  std::vector<std::string> tokens;
  const char* body;
  int32_t body_length;
  char* out;
  int32_t capacity;
  int32_t* out_length;
  tqn::text_stream_t text;

  request_t(const tqn::header_map_t& h, const char* b, int32_t bl, char* o, int32_t* ol)
      : headers(h), body(b), body_length(bl), out(o), capacity(*ol), out_length(ol),
        text(o, static_cast<uint32_t>(*ol)) {}

  const std::string& method() const { return token(tokens, 0); }
  const std::string& path() const { return token(tokens, 1); }
  const std::string& version() const { return token(tokens, 2); }
  const std::string& header(const char* name) const {
    static const std::string empty;
    auto it = headers.find(name);
    return it == headers.end() ? empty : it->second;
  }
  void cseq_if_any() {
    const std::string& cseq = header("CSeq");
    if (!cseq.empty()) text << "CSeq: " << cseq << "\r\n";
  }
  // The header text's length becomes the response length.
  int done(int result) {
    *out_length = static_cast<int32_t>(text.length());
    return result;
  }
  // Appends bytes behind the header text through a data block over the same buffer; the
  // block's length becomes the response length.
  int done_with_body(const uint8_t* bytes, uint32_t n, int result) {
    tqn::msg_db_t* block = tqn::msg_db_t::new_instance(static_cast<uint32_t>(capacity), out,
                                                       text.length(), tqn::kDbWrapsBuffer, nullptr);
    if (!block) return air_result::failure;
    uint32_t written = 0;
    block->_write(bytes, n, &written);
    *out_length = static_cast<int32_t>(block->total_length());
    block->release();
    return result;
  }
};

air_negotiation::air_negotiation() = default;

air_negotiation::~air_negotiation() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  session.reset();
  OPENSSL_cleanse(m_verified_key, sizeof m_verified_key);
}

int air_negotiation::attach(const tqn::header_map_t* headers, liveplay_it* player, intptr_t sink) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  auto s = std::unique_ptr<air_stream_session>(new (std::nothrow) air_stream_session);
  if (!s) return 0;
  if (!plat::fairplay::init(&s->fp_context)) {
    print_message(__FILE__, "air_negotiation::attach", 1, "key-exchange context failed");
    session.reset();
    return 0;
  }
  if (headers) s->txt = *headers;
  s->player = player;
  session = std::move(s);
  audio_sink = sink;
  return 0;
}

int air_negotiation::detach() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  session.reset();
  return 0;
}

int air_negotiation::handle_request(tqn::transport_t* transport, const char* body,
                                    int32_t body_length, char* out, int32_t* out_length) {
  tqn::header_map_t* headers = nullptr;
  if (!transport || transport->get_opt(0, &headers) != 0 || !headers) return air_result::failure;
  return handle_headers(*headers, body, body_length, out, out_length);
}

int air_negotiation::handle_headers(const tqn::header_map_t& headers, const char* body,
                                    int32_t body_length, char* out, int32_t* out_length) {
  if (!out || !out_length || *out_length <= 0) return air_result::failure;
  static const char empty_body[1] = {0};
  if (!body || body_length < 0) {
    body = empty_body;
    body_length = 0;
  }
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  request_t r(headers, body, body_length, out, out_length);
  // The request line: a token before every blank (empty ones too), the rest when not empty.
  const std::string& line = r.header("MOTHEDS");
  size_t start = 0;
  for (size_t blank; (blank = line.find(' ', start)) != std::string::npos; start = blank + 1) {
    r.tokens.push_back(tqn::str_trim(line.substr(start, blank - start)));
  }
  if (start < line.size()) r.tokens.push_back(tqn::str_trim(line.substr(start)));
  if (r.tokens.empty()) {
    m_last_route = "empty";
    return air_result::failure;
  }
  m_refusal.clear();
  const int result = dispatch(r);
  if (result != air_result::failure) m_refusal.clear();
  else if (m_refusal.empty()) m_refusal = "not accepted in this form or at this point of the session";
  return result;
}

int air_negotiation::refuse(const char* why) {
  m_refusal = why;
  return air_result::failure;
}

std::string air_negotiation::get_refusal() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return m_refusal;
}

int air_negotiation::dispatch(request_t& r) {
  const std::string& method = r.method();
  const std::string path = lower(r.path());
  auto is = [&](const char* m) { return strcasecmp(method.c_str(), m) == 0; };
  auto route = [&](const char* name) { m_last_route = name; };
  print_message(__FILE__, "air_negotiation::handle_request", 1, "%.16s %.64s", method.c_str(),
                r.path().c_str());

  // What later handlers answer until they are built: as the defaults of their methods.
  auto post_default = [&] {
    r.text << "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: " << asctime_utc() << "\r\n\r\n";
    return r.done(air_result::send);
  };
  if (is("POST")) {
    if (path == "/pair-setup") return route("POST /pair-setup"), pair_setup(r);
    if (path == "/pair-verify") return route("POST /pair-verify"), pair_verify(r);
    if (path == "/fp-setup") return route("POST /fp-setup"), fp_setup(r);
    if (path == "/stream") return route("POST /stream"), post_stream(r);
    if (path == "/reverse") return route("POST /reverse"), post_reverse(r);
    if (path == "/feedback") {
      route("POST /feedback");
      r.text << "RTSP/1.0 200 OK\r\n";
      r.cseq_if_any();
      r.text << "Content-Length: 0\r\n" << kServerLine << "\r\n";
      return r.done(air_result::send);
    }
    if (path == "/play") return route("POST /play"), post_play(r);
    if (path.find("/rate") != std::string::npos) return route("POST /rate"), post_rate(r);
    if (path.find("/volume") != std::string::npos) return route("POST /volume"), post_volume(r);
    if (path == "/stop") return route("POST /stop"), post_stop(r);
    if (path.find("/scrub") != std::string::npos) return route("POST /scrub"), post_scrub(r);
    route("POST default");
    return post_default();
  }
  if (is("GET")) {
    if (path == "/info") return route("GET /info"), info(r);
    if (path == "/server-info") return route("GET /server-info"), server_info(r);
    if (path == "/stream.xml") return route("GET /stream.xml"), stream_xml(r);
    if (path == "/scrub") return route("GET /scrub"), get_scrub(r);
    if (path == "/playback-info") return route("GET /playback-info"), get_playback_info(r);
    m_last_route = "GET default";
    *r.out_length = 0;
    return air_result::send;
  }
  if (is("PUT")) {
    if (path == "/photo") return route("PUT /photo"), put_photo(r);
    if (path == "/slideshows/1") return route("PUT /slideshows/1"), put_slideshow(r);
    m_last_route = "PUT default";
    r.text << "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nDate: " << asctime_utc() << "\r\n\r\n";
    return r.done(air_result::send);
  }
  return rtsp_method(r);
}

int air_negotiation::info(request_t& r) {
  int32_t width = desktop_width, height = desktop_height;
  if (session) {
    session->mobile_width = mobile_width;
    session->mobile_height = mobile_height;
    session->desktop_width = desktop_width;
    session->desktop_height = desktop_height;
    const std::string& m = session->model;
    if (m.find("iPad") != std::string::npos || m.find("iPhone") != std::string::npos ||
        m.find("iPod") != std::string::npos) {
      width = mobile_width;
      height = mobile_height;
    }
  }
  device_info::info_input in;
  in.txt = session ? &session->txt : nullptr;
  in.public_key = identity_public;
  in.width = width;
  in.height = height;
  const std::vector<char> plist = device_info::info_plist(in);
  const std::string head = "RTSP/1.0 200 OK\r\nContent-Type: application/x-apple-binary-plist\r\n"
                           "Content-Length: " + std::to_string(plist.size()) + "\r\n" + kServerLine +
                           "CSeq: " + r.header("CSeq") + "\r\n\r\n";
  r.text.reset();
  // The header and the list together fit the response buffer, or nothing is sent.
  if (head.size() + plist.size() <= static_cast<size_t>(r.capacity)) r.text << head;
  if (r.text.length() != head.size()) {
    print_message(__FILE__, "air_negotiation::info", 1, "info reply too large: %u bytes",
                  static_cast<unsigned>(head.size() + plist.size()));
    *r.out_length = 0;
    return air_result::failure;
  }
  return r.done_with_body(reinterpret_cast<const uint8_t*>(plist.data()),
                          static_cast<uint32_t>(plist.size()), air_result::send);
}

namespace {
std::atomic<std::string (*)()> g_mac_text_hook{nullptr};
}  // namespace

static std::atomic<air_mirror_decode_fn> g_mirror_decode{&plat::fairplay::decode};

void air_set_mirror_decode_for_bench(air_mirror_decode_fn decode) {
  g_mirror_decode = decode ? decode : &plat::fairplay::decode;
}

void air_set_mac_text_hook(std::string (*hook)()) { g_mac_text_hook = hook; }

int air_negotiation::server_info(request_t& r) {
  session_id = r.header("X-Apple-Session-ID");
  // The same identity as the advertisement: its "deviceid", else the server's MAC address.
  std::string deviceid;
  if (session) {
    auto it = session->txt.find("deviceid");
    if (it != session->txt.end()) deviceid = it->second;
  }
  if (deviceid.empty()) {
    if (auto hook = g_mac_text_hook.load()) deviceid = hook();
  }
  const std::string body = device_info::server_info_body(deviceid);
  r.text << "HTTP/1.1 200 OK\r\nContent-Type: text/x-apple-plist+xml\r\nContent-Length: "
         << static_cast<int32_t>(body.size()) << "\r\nDate: " << asctime_utc() << "\r\n\r\n"
         << body;
  return r.done(air_result::send);
}

int air_negotiation::stream_xml(request_t& r) {
  if (session) session->legacy_mode = true;
  int32_t width = 0, height = 0;
  get_screen_size(&width, &height);
  const std::string body = device_info::stream_xml_body(width, height);
  r.text << "HTTP/1.1 200 OK\r\nContent-Type: text/x-apple-plist+xml\r\nContent-Length: "
         << static_cast<int32_t>(body.size()) << "\r\n\r\n" << body;
  return r.done(air_result::send);
}

void air_negotiation::set_model_for_test(const std::string& model) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (session) session->model = model;
}

int air_negotiation::rtsp_method(request_t& r) {
  const std::string& method = r.method();
  auto is = [&](const char* m) { return strcasecmp(method.c_str(), m) == 0; };
  r.text << "RTSP/1.0 200 OK\r\n";
  if (!is("OPTIONS") && !is("GET_PARAMETER")) r.text << "Audio-Jack-Status: connected; type=analog\r\n";
  if (is("GET_PARAMETER")) r.text << "Content-Type: text/parameters\r\n";
  r.text << "CSeq: " << r.header("CSeq") << "\r\n" << kServerLine;
  if (is("OPTIONS")) {
    m_last_route = "OPTIONS";
    if (!check_digest(r, "itunes", "HTTP/1.1 401 Unauthorized")) return air_result::challenge;
    r.text << kPublic << "\r\n";
    return r.done(air_result::send);
  }
  if (is("SETUP")) {
    m_last_route = "SETUP";
    if (!check_digest(r, "AirPlay", "RTSP/1.0 401 Unauthorized")) return air_result::challenge;
    if (!session) return air_result::failure;
    if (!session->legacy_mode) {
      r.text.reset();
      return setup_plist(r);
    }
    return setup_transport(r);
  }
  if (is("ANNOUNCE")) return m_last_route = "ANNOUNCE", announce(r);
  if (is("RECORD")) {
    m_last_route = "RECORD";
    r.text << "Audio-Latency: 12\r\n\r\n";
    return r.done(air_result::send);
  }
  if (is("FLUSH")) return m_last_route = "FLUSH", flush(r);
  if (is("GET_PARAMETER")) {
    // Whatever was asked: the volume, as a fixed text.
    m_last_route = "GET_PARAMETER";
    r.text << "Content-Length: 19\r\n\r\nvolume: -9.375000\r\n";
    return r.done(air_result::send);
  }
  if (is("SET_PARAMETER")) return m_last_route = "SET_PARAMETER", set_parameter(r);
  if (is("TEARDOWN")) {
    m_last_route = "TEARDOWN";
    r.text << "\r\n";
    return r.done(teardown(r));
  }
  m_last_route = "unknown method";
  if (method == "HTTP/1.1") {
    m_last_route = "reverse reply";
    r.text.reset();
    return reverse_reply(r);
  }
  *r.out_length = 0;
  return air_result::not_handled;
}

bool air_negotiation::check_digest(request_t& r, const char* realm, const char* status_line) {
  if (password.empty() || authorized) return true;
  const tqn::header_map_t f = digest_fields(r.header("Authorization"));
  auto field = [&](const char* name) {
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
  };
  const std::string ha1 = md5_hex(field("username") + ":" + field("realm") + ":" + password);
  const std::string ha2 = md5_hex(r.method() + ":" + r.path());
  const std::string expected = md5_hex(ha1 + ":" + field("nonce") + ":" + ha2);
  // Only the nonce issued on this connection counts, so a header seen elsewhere cannot be
  // replayed; both comparisons take the same time whatever matches.
  const bool nonce_ok = equal_constant_time(field("nonce"), nonce);
  const bool response_ok = equal_constant_time(lower(field("response")), expected);
  if (nonce_ok && response_ok) {
    authorized = true;
    return true;
  }
  uint8_t fresh[16];
  if (RAND_bytes(fresh, sizeof fresh) != 1) {
    nonce.clear();
  } else {
    nonce = hex(fresh, sizeof fresh, true);
  }
  r.text.reset();
  r.text << status_line << "\r\nDate: " << asctime_utc() << "\r\nContent-Length: 0\r\n"
         << "WWW-Authenticate: Digest realm=\"" << realm << "\", nonce=\"" << nonce << "\"\r\n\r\n";
  r.done(air_result::challenge);
  return false;
}

int air_negotiation::pair_setup(request_t& r) {
  pair_verify_step = 0;
  if (r.body_length != 32) {
    r.text << "RTSP/1.0 400 Bad Request\r\nContent-Length: 0\r\n" << kServerLine;
    r.cseq_if_any();
    r.text << "\r\n";
    return r.done(air_result::send);
  }
  r.text << "RTSP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 32\r\n"
         << kServerLine;
  r.cseq_if_any();
  r.text << "\r\n";
  uint8_t key[32] = {};
  if (session) std::memcpy(key, identity_public, 32);
  return r.done_with_body(key, 32, air_result::send);
}

int air_negotiation::refuse_pairing(request_t& r) {
  pair_verify_step = 0;
  if (session) OPENSSL_cleanse(session->shared_secret, sizeof session->shared_secret);
  OPENSSL_cleanse(m_verified_key, sizeof m_verified_key);
  m_has_verified_key = false;
  print_message(__FILE__, "air_negotiation::pair_verify", 1, "pairing refused");
  r.text.reset();
  r.text << "RTSP/1.0 403 Forbidden\r\nContent-Length: 0\r\n" << kServerLine;
  r.cseq_if_any();
  r.text << "\r\n";
  return r.done(air_result::send);
}

int air_negotiation::pair_verify(request_t& r) {
  if (pair_verify_step == 0) {
    pair_verify_step = 1;
    first_setup = true;
    m_has_verified_key = false;
    OPENSSL_cleanse(m_verified_key, sizeof m_verified_key);
    r.text << "RTSP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 96\r\n"
           << kServerLine;
    r.cseq_if_any();
    r.text << "\r\n";
    uint8_t reply[96] = {};
    if (session && r.body_length == 68) {
      air_stream_session& s = *session;
      const auto* body = reinterpret_cast<const uint8_t*>(r.body);
      std::memcpy(s.peer_public, body + 4, 32);
      std::memcpy(m_peer_signing_key, body + 36, 32);
      if (RAND_bytes(s.pv_secret, 32) != 1) return refuse_pairing(r);
      x25519(s.pv_public, s.pv_secret, x25519_base_point);
      x25519(s.shared_secret, s.pv_secret, s.peer_public);
      if (x25519_is_zero(s.shared_secret)) return refuse_pairing(r);
      uint8_t message[64];
      std::memcpy(message, s.pv_public, 32);
      std::memcpy(message + 32, s.peer_public, 32);
      uint8_t signature[64];
      ed25519_sign(signature, message, 64, identity_seed, identity_public);
      uint8_t key[16], iv[16];
      if (!derive16("Pair-Verify-AES-Key", s.shared_secret, key) ||
          !derive16("Pair-Verify-AES-IV", s.shared_secret, iv) ||
          !aes128_ctr(key, iv, signature, reply + 32, 64)) {
        OPENSSL_cleanse(key, sizeof key);
        return refuse_pairing(r);
      }
      OPENSSL_cleanse(key, sizeof key);
      std::memcpy(reply, s.pv_public, 32);
    }
    return r.done_with_body(reply, 96, air_result::send);
  }

  // Step 1: the sender proves its Ed25519 key by its signature over its X25519 key followed by
  // ours, encrypted with the same key and IV, the counter going on after the 64 bytes of ours.
  pair_verify_step = 0;
  if (!session || r.body_length != 68 || x25519_is_zero(session->shared_secret)) return refuse_pairing(r);
  air_stream_session& s = *session;
  uint8_t key[16], iv[16];
  uint8_t in[128] = {}, plain[128];
  std::memcpy(in + 64, r.body + 4, 64);
  const bool decrypted = derive16("Pair-Verify-AES-Key", s.shared_secret, key) &&
                         derive16("Pair-Verify-AES-IV", s.shared_secret, iv) &&
                         aes128_ctr(key, iv, in, plain, 128);
  OPENSSL_cleanse(key, sizeof key);
  uint8_t message[64];
  std::memcpy(message, s.peer_public, 32);
  std::memcpy(message + 32, s.pv_public, 32);
  if (!decrypted || ed25519_verify(message, 64, m_peer_signing_key, plain + 64) != 0) {
    return refuse_pairing(r);
  }
  std::memcpy(m_verified_key, m_peer_signing_key, 32);
  m_has_verified_key = true;
  // A sender that proved the password before with this very key needs no password now.
  if (m_has_remembered_key && CRYPTO_memcmp(m_remembered_key, m_verified_key, 32) == 0) authorized = true;
  r.text << "RTSP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 0\r\n"
         << kServerLine;
  r.cseq_if_any();
  r.text << "\r\n";
  return r.done(air_result::send);
}

int air_negotiation::reset_stream_locked() {
  if (!session) return -1;
  air_stream_session& s = *session;
  if (s.video_key) OPENSSL_cleanse(s.video_key.get(), s.video_key_length);
  if (s.audio_key) OPENSSL_cleanse(s.audio_key.get(), s.audio_key_length);
  s.video_key.reset();
  s.audio_key.reset();
  s.video_key_length = s.audio_key_length = 0;
  EVP_CIPHER_CTX_free(s.video_aes);
  s.video_aes = nullptr;
  OPENSSL_cleanse(s.audio_aes, sizeof s.audio_aes);
  EVP_CIPHER_CTX_free(s.audio_cipher);
  s.audio_cipher = nullptr;
  s.fp_rtsp_step1 = s.fp_http_step1 = s.fp_rtsp_step2 = s.fp_http_step2 = false;
  s.audio_ready = s.video_ready = false;
  if (!plat::fairplay::init(&s.fp_context)) return -1;
  empty_mirror_buffers();
  s.video_aes = EVP_CIPHER_CTX_new();
  if (!s.video_aes) return -1;
  return 0;
}

int air_negotiation::reset_stream() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return reset_stream_locked();
}

namespace {

constexpr uint32_t kFrameCapacity = 1048576;
constexpr uint32_t kPacketCapacity = 5242880;
constexpr uint32_t kPacketHeader = 128;

// A "Content-Length" header, when there is one, must name exactly the delivered body's length
// (the framing takes the body from its own reading of the header; "-5" frames as 0).
bool content_length_matches(const std::string& header, int32_t delivered) {
  const std::string text = tqn::str_trim(header);
  if (text.empty()) return true;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0x7fffffff) return false;
  }
  return value == static_cast<uint64_t>(delivered);
}

// The value under key when it has the kind T; null when absent or of another kind.
template <class T>
const T* field_as(const Plist::Dictionary& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : boost::any_cast<T>(&it->second);
}

// SHA-512 over a then b; the first 16 bytes into out.
bool sha512_16(const uint8_t* a, size_t an, const uint8_t* b, size_t bn, uint8_t* out) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (!md) return false;
  uint8_t digest[64];
  unsigned int n = 0;
  const bool ok = EVP_DigestInit_ex(md, EVP_sha512(), nullptr) == 1 && EVP_DigestUpdate(md, a, an) == 1 &&
                  EVP_DigestUpdate(md, b, bn) == 1 && EVP_DigestFinal_ex(md, digest, &n) == 1;
  EVP_MD_CTX_free(md);
  if (ok) std::memcpy(out, digest, 16);
  OPENSSL_cleanse(digest, sizeof digest);
  return ok;
}

// label, the decimal digits of id, then 16 bytes of base: SHA-512, first 16 bytes.
bool stream_derive(const char* label, uint64_t id, const uint8_t* base, uint8_t* out) {
  const std::string prefix = label + std::to_string(id);
  return sha512_16(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size(), base, 16, out);
}

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t le64(const uint8_t* p) { return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32; }

}  // namespace

int air_negotiation::fp_setup(request_t& r) {
  if (!session) return air_result::failure;
  air_stream_session& s = *session;
  size_t reply_length = 0;
  if (r.body_length == 16) {
    reply_length = 142;
  } else if (r.body_length == 164 && s.fp_rtsp_step1) {
    reply_length = 32;
  } else {
    return air_result::failure;
  }
  uint8_t reply[142] = {};
  if (!plat::fairplay::setup(&s.fp_context, reinterpret_cast<const uint8_t*>(r.body),
                             static_cast<size_t>(r.body_length), reply, reply_length)) {
    return air_result::failure;
  }
  const bool http = r.version() == "HTTP/1.1";
  if (http) {
    (reply_length == 142 ? s.fp_http_step1 : s.fp_http_step2) = true;
  } else {
    (reply_length == 142 ? s.fp_rtsp_step1 : s.fp_rtsp_step2) = true;
  }
  r.text << (http ? "HTTP/1.1 200 OK\r\n" : "RTSP/1.0 200 OK\r\n")
         << "Content-Type: application/octet-stream\r\nX-Apple-ET: 32\r\nContent-Length: "
         << static_cast<uint32_t>(reply_length) << "\r\n\r\n";
  return r.done_with_body(reply, static_cast<uint32_t>(reply_length), air_result::send);
}

bool air_negotiation::open_keys(bool both) {
  air_stream_session& s = *session;
  uint8_t* opened = nullptr;
  size_t n = 0;
  const uint8_t* wrapped = both ? s.audio_wrapped_key : s.video_wrapped_key;
  const bool ok = plat::fairplay::open_key(&s.fp_context, wrapped, 72, &opened, &n) && opened && n >= 16;
  if (ok) {
    auto install = [&](std::unique_ptr<uint8_t[]>& key, size_t& length) {
      if (key) OPENSSL_cleanse(key.get(), length);
      key.reset(new uint8_t[n]);
      std::memcpy(key.get(), opened, n);
      length = n;
    };
    install(s.video_key, s.video_key_length);
    if (both) install(s.audio_key, s.audio_key_length);
  }
  if (opened) {
    OPENSSL_cleanse(opened, n);
    std::free(opened);
  }
  return ok;
}

bool air_negotiation::frame_within_limits(uint32_t frame_length) {
  air_stream_session& s = *session;
  const h264_picture_limits limits = h264_get_picture_limits();
  h264_sps_info sps;
  const h264_stream_check check = h264_check_annexb(s.frame.get(), frame_length, limits, &sps);
  if (check != h264_stream_check::too_large && check != h264_stream_check::malformed) return true;
  if (check == h264_stream_check::malformed) {
    print_message(__FILE__, "air_negotiation::on_mirror_data", 1,
                  "mirroring stream refused: a sequence parameter set cannot be read");
  } else {
    print_message(__FILE__, "air_negotiation::on_mirror_data", 1,
                  "mirroring stream refused: %lldx%lld at level %d, the receiver shows up to %dx%d at level %d",
                  static_cast<long long>(sps.width), static_cast<long long>(sps.height), sps.level_idc,
                  limits.max_width, limits.max_height, limits.max_level);
  }
  // The stream ends: nothing more of it is taken, and its buffers go until a new set-up.
  empty_mirror_buffers();
  s.video_ready = false;
  s.frame.reset();
  s.packets.reset();
  return false;
}

void air_negotiation::empty_mirror_buffers() {
  air_stream_session& s = *session;
  s.buffered = s.packet_start = s.payload_size = s.frame_length = 0;
}

void air_negotiation::choose_profile() {
  air_stream_session& s = *session;
  if (s.legacy_mode) {
    s.direct_key = true;
  } else {
    const int number = std::atoi(s.os_build.substr(0, 2).c_str());
    auto has = [&](const char* name) { return s.model.find(name) != std::string::npos; };
    if (has("Mac")) {
      s.hash_with_shared_secret = number > 14;
    } else if (has("iPad") || has("iPhone") || has("iPod")) {
      if (static_cast<uint8_t>(number) > 10) {
        s.hash_with_shared_secret = number > 12;
      } else {
        s.direct_key = true;
      }
    }
  }
}

bool air_negotiation::set_mirror_key() {
  air_stream_session& s = *session;
  if (!s.video_key || s.video_key_length < 16) return false;
  choose_profile();
  uint8_t key[16];
  if (s.direct_key || s.video_connection_id == 0) {
    std::memcpy(key, s.video_key.get(), 16);
  } else {
    uint8_t base[16];
    if (s.hash_with_shared_secret) {
      // Without a pair-verify that succeeded there is no secret to hash with (it is cleared).
      if (!m_has_verified_key || x25519_is_zero(s.shared_secret)) return false;
      if (!sha512_16(s.video_key.get(), 16, s.shared_secret, 32, base)) return false;
    } else {
      std::memcpy(base, s.video_key.get(), 16);
    }
    uint8_t iv[16];
    const bool ok = stream_derive("AirPlayStreamKey", s.video_connection_id, base, key) &&
                    stream_derive("AirPlayStreamIV", s.video_connection_id, base, iv);
    OPENSSL_cleanse(base, sizeof base);
    if (!ok) {
      OPENSSL_cleanse(key, sizeof key);
      return false;
    }
    std::memcpy(s.stream_iv, iv, 16);
    std::memcpy(s.stream_iv_copy, iv, 16);
  }
  if (!s.video_aes) s.video_aes = EVP_CIPHER_CTX_new();
  const bool cipher_ok = s.video_aes &&
                         EVP_EncryptInit_ex(s.video_aes, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1 &&
                         EVP_CIPHER_CTX_set_padding(s.video_aes, 0) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!cipher_ok) return false;
  if (!s.frame) s.frame.reset(new (std::nothrow) uint8_t[kFrameCapacity]);
  if (!s.packets) s.packets.reset(new (std::nothrow) uint8_t[kPacketCapacity]);
  if (!s.frame || !s.packets) return false;
  std::memset(s.mirror_state, 0, sizeof s.mirror_state);
  s.mirror_counter[0] = s.mirror_counter[1] = 0;
  empty_mirror_buffers();
  s.video_ready = true;
  return true;
}

int air_negotiation::post_stream(request_t& r) {
  if (!session || !session->fp_http_step2) return air_result::failure;
  air_stream_session& s = *session;
  if (!content_length_matches(r.header("Content-Length"), r.body_length)) return air_result::failure;
  boost::any root;
  try {
    root = Plist::parse(r.body, r.body_length);
  } catch (...) {
    return air_result::failure;
  }
  const auto* dict = boost::any_cast<Plist::Dictionary>(&root);
  if (!dict) return air_result::failure;
  const auto* key = field_as<Plist::Data>(*dict, "param1");
  const auto* iv = field_as<Plist::Data>(*dict, "param2");
  if (!key || key->size() != 72 || !iv || iv->size() != 16) return air_result::failure;
  std::memcpy(s.video_wrapped_key, key->data(), 72);
  std::memcpy(s.stream_iv, iv->data(), 16);
  std::memcpy(s.stream_iv_copy, iv->data(), 16);
  if (!open_keys(false) || !set_mirror_key()) return air_result::failure;
  raw_stream = true;
  *r.out_length = 0;
  return air_result::raw_mirroring;
}

int air_negotiation::teardown(request_t& r) {
  // A binary property list names the stream: the first dictionary of "streams", its "type".
  if (!session || r.header("Content-Type") != "application/x-apple-binary-plist") return air_result::send;
  boost::any root;
  try {
    root = Plist::parse(r.body, r.body_length);
  } catch (...) {
    return air_result::send;
  }
  const auto* dict = boost::any_cast<Plist::Dictionary>(&root);
  const Plist::Array* list = nullptr;
  if (dict) {
    auto streams = dict->find("streams");
    if (streams != dict->end()) list = boost::any_cast<Plist::Array>(&streams->second);
  }
  if (!list || list->empty()) return air_result::send;
  const auto* stream = boost::any_cast<Plist::Dictionary>(&list->front());
  // A "type" of another kind than an integer counts as absent: some other stream.
  const int64_t* type = stream ? field_as<int64_t>(*stream, "type") : nullptr;
  session->torn_down_stream = type && (*type == 96 || *type == 110) ? static_cast<uint8_t>(*type) : 0;
  return air_result::torn_down;
}

int air_negotiation::setup_plist(request_t& r) {
  air_stream_session& s = *session;
  if (!content_length_matches(r.header("Content-Length"), r.body_length)) return air_result::failure;
  boost::any root;
  try {
    root = Plist::parse(r.body, r.body_length);
  } catch (...) {
    return air_result::failure;
  }
  const auto* dict = boost::any_cast<Plist::Dictionary>(&root);
  if (!dict) return air_result::failure;
  bool audio = false;
  auto streams = dict->find("streams");
  if (streams == dict->end()) {
    s.video_connection_id = s.audio_connection_id = 0;
    s.video_stream_type = s.audio_stream_type = 0;
  } else if (const auto* list = boost::any_cast<Plist::Array>(&streams->second)) {
    if (list->empty()) return air_result::failure;
    if (const auto* stream = boost::any_cast<Plist::Dictionary>(&list->front())) {
      // Values of another kind than named count as absent.
      const int64_t* type = field_as<int64_t>(*stream, "type");
      const int64_t* id = field_as<int64_t>(*stream, "streamConnectionID");
      if (type && *type == 96) {
        audio = true;
        s.audio_stream_type = 96;
        if (const int64_t* ct = field_as<int64_t>(*stream, "ct")) {
          s.audio_format = 255;
          for (uint8_t bit = 0; bit < 63; ++bit) {
            if (*ct == (int64_t{1} << bit)) s.audio_format = bit;
          }
        }
        if (id) s.audio_connection_id = static_cast<uint64_t>(*id);
      } else if (type) {
        s.video_stream_type = static_cast<uint64_t>(*type);
        if (id) s.video_connection_id = static_cast<uint64_t>(*id);
      }
    }
  }
  auto ekey = dict->find("ekey");
  if (ekey != dict->end()) {
    s.keys_opened = false;
    const auto* data = boost::any_cast<Plist::Data>(&ekey->second);
    if (!data || data->size() != 72) return air_result::failure;
    std::memcpy(s.video_wrapped_key, data->data(), 72);
    std::memcpy(s.audio_wrapped_key, data->data(), 72);
  }
  if (const auto* eiv = field_as<Plist::Data>(*dict, "eiv")) {
    if (eiv->size() != 16) return air_result::failure;
    std::memcpy(s.stream_iv, eiv->data(), 16);
    std::memcpy(s.stream_iv_copy, eiv->data(), 16);
    std::memcpy(s.audio_iv, eiv->data(), 16);
  }
  if (const int64_t* port = field_as<int64_t>(*dict, "timingPort")) sender_timing_port = static_cast<int32_t>(*port);
  if (const auto* model = field_as<std::string>(*dict, "model")) s.model = *model;
  if (const auto* build = field_as<std::string>(*dict, "osBuildVersion")) s.os_build = *build;
  if (!s.keys_opened) {
    if (!open_keys(true)) return air_result::failure;
    s.keys_opened = true;
  }
  if (audio) {
    Plist::Dictionary reply;
    if (first_setup) {
      reply["eventPort"] = int64_t{ports.video_event};
      reply["timingPort"] = int64_t{ports.audio_timing};
    }
    Plist::Dictionary stream;
    stream["controlPort"] = int64_t{ports.audio_control};
    stream["dataPort"] = int64_t{ports.audio_data};
    stream["type"] = int64_t{96};
    reply["streams"] = Plist::Array{boost::any(stream)};
    first_setup = false;
    if (!set_audio_key()) return air_result::failure;
    s.clock.clear();
    // This form names no rate: the stream is 44.1 kHz, so the clock runs at that rate (without
    // one every packet would count as not audio).
    s.clock.clock_rate = 44100;
    static const int32_t alac_params[11] = {352, 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100};
    const int init = init_audio_player(s.audio_format == 1 ? 1 : 0, 2, 44100,
                                       s.audio_format == 1 ? alac_params : nullptr);
    std::vector<char> bytes;
    Plist::serialize_binary(boost::any(reply), bytes);
    r.text << "RTSP/1.0 200 OK\r\nContent-Type: application/x-apple-binary-plist\r\nContent-Length: "
           << static_cast<uint32_t>(bytes.size()) << "\r\n" << kServerLine << "CSeq: " << r.header("CSeq")
           << "\r\n\r\n";
    return r.done_with_body(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                            init == 0 ? air_result::audio_set_up : air_result::audio_start_failed);
  }

  Plist::Dictionary reply;
  if (first_setup) reply["eventPort"] = int64_t{ports.video_event};
  if (s.video_connection_id != 0) {
    Plist::Dictionary stream;
    stream["dataPort"] = int64_t{ports.video_data};
    stream["type"] = int64_t{110};
    reply["streams"] = Plist::Array{boost::any(stream)};
  }
  reply["timingPort"] = int64_t{ports.audio_timing};
  first_setup = false;
  if (!set_mirror_key()) return air_result::failure;
  raw_stream = true;
  std::vector<char> bytes;
  Plist::serialize_binary(boost::any(reply), bytes);
  r.text << "RTSP/1.0 200 OK\r\nContent-Type: application/x-apple-binary-plist\r\nContent-Length: "
         << static_cast<uint32_t>(bytes.size()) << "\r\n" << kServerLine << "CSeq: " << r.header("CSeq")
         << "\r\n\r\n";
  return r.done_with_body(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                          air_result::raw_mirroring);
}

int air_negotiation::on_mirror_data(const char* data, int32_t length) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (!session) return -1;
  air_stream_session& s = *session;
  if (!s.video_ready || !data || length <= 0) return 0;
  const auto n = static_cast<uint32_t>(length);
  if (uint64_t{s.buffered} + n > kPacketCapacity) {
    empty_mirror_buffers();
    return 2;
  }
  // The buffered bytes sit at a read offset; they move to the front only when the new bytes
  // would pass the end, which keeps the moves to less than one packet's bytes per packet.
  if (uint64_t{s.packet_start} + s.buffered + n > kPacketCapacity) {
    std::memmove(s.packets.get(), s.packets.get() + s.packet_start, s.buffered);
    s.packet_start = 0;
  }
  std::memcpy(s.packets.get() + s.packet_start + s.buffered, data, n);
  s.buffered += n;
  auto consume = [&](uint32_t k) {
    s.packet_start += k;
    s.buffered -= k;
    if (s.buffered == 0) s.packet_start = 0;
  };
  int result = 0;
  while (s.buffered > 0) {
    const uint8_t* packet = s.packets.get() + s.packet_start;
    if (s.payload_size == 0) {
      if (s.buffered < kPacketHeader) break;
      const uint32_t size = le32(packet);
      if (size == 0) {
        consume(kPacketHeader);
        continue;
      }
      if (size > kFrameCapacity) {
        empty_mirror_buffers();
        return 1;
      }
      s.payload_size = size;
    }
    const uint32_t whole = s.payload_size + kPacketHeader;
    if (s.buffered < whole) break;
    size_t room = kFrameCapacity - s.frame_length;
    bool complete = false;
    if (g_mirror_decode.load()(&s.fp_context, s.video_aes, s.mirror_state, s.stream_iv, &s.mirror_counter[0],
                               &s.mirror_counter[1], packet, whole, s.frame.get() + s.frame_length, &room,
                               &complete) != 0 ||
        room > kFrameCapacity - s.frame_length) {
      empty_mirror_buffers();
      return 1;
    }
    s.frame_length += static_cast<uint32_t>(room);
    const uint64_t ntp = le64(packet + 8);
    consume(whole);
    s.payload_size = 0;
    if (!complete) continue;
    const uint32_t frame_length = s.frame_length;
    s.frame_length = 0;
    if (!frame_within_limits(frame_length)) return air_mirror_refused;
    if (!s.player) continue;  // no player: the frame is dropped
    liveplay_packet_info_t info;
    info.timestamp = static_cast<uint32_t>(ntp_time_to_ms(ntp));
    data_t item;
    item.kind = liveplay_kind::mirror_h264;
    item.flags = 8;
    item.info_size = liveplay_info_size;
    item.info = &info;
    item.data = s.frame.get();
    item.size = static_cast<int32_t>(frame_length);
    result = s.player->play(&item);
  }
  return result;
}

namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// round(): add 0.5 and truncate toward zero.
int64_t round_half_up(double v) { return static_cast<int64_t>(v + 0.5); }

// The text after key up to the next CR LF (or the end), trimmed; empty when key is missing.
std::string sdp_value(const std::string& sdp, const char* key) {
  const size_t at = sdp.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + std::strlen(key);
  const size_t end = sdp.find("\r\n", start);
  return tqn::str_trim(sdp.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Splits on runs of blanks (or on one separator character when sep is given).
std::vector<std::string> split(const std::string& text, char sep = 0) {
  std::vector<std::string> out;
  if (sep) {
    size_t start = 0;
    for (size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + 1) {
      out.push_back(text.substr(start, at - start));
    }
    out.push_back(text.substr(start));
    return out;
  }
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// The decimal number at the start of text (after blanks): false when there is none.
template <class T>
bool leading_number(const std::string& text, T* out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, *out);
  return ec == std::errc() && end != first;
}

// The value after name= up to the next ';' or the end; empty when missing.
std::string transport_value(const std::string& text, const char* name) {
  const size_t at = text.find(name);
  if (at == std::string::npos) return {};
  const size_t start = at + std::strlen(name);
  const size_t end = text.find(';', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The receiver's three metadata strings from a DMAP tree.
struct track_text_t {
  std::string* album;
  std::string* artist;
  std::string* title;
};

}  // namespace

void air_rtp_clock::clear() {
  std::memset(sync_ms, 0, sizeof sync_ms);
  std::memset(sync_rtp, 0, sizeof sync_rtp);
  std::memset(next_rtp, 0, sizeof next_rtp);
  sync_count = 0;
  last_ms = last_rtp = 0;
}

bool air_rtp_clock::take(const uint8_t* p, size_t length) {
  if (!p || length < 12) return false;
  const uint8_t type = p[1] & 0x7f;
  if (type == 84) {
    if (length < 20) return false;
    const uint64_t ntp = uint64_t{be32(p + 8)} << 32 | be32(p + 12);
    // NTP seconds and fraction to milliseconds: ntp * 1000 / 2^32, from 1900 to 1970.
    const uint64_t ms = (ntp >> 22) - (ntp >> 28) - (ntp >> 29) - 2208988800000ull;
    if (sync_count == 2) {
      sync_ms[0] = sync_ms[1];
      sync_rtp[0] = sync_rtp[1];
      next_rtp[0] = next_rtp[1];
    } else {
      ++sync_count;
    }
    const int newest = sync_count - 1;
    sync_ms[newest] = static_cast<uint32_t>(ms);
    sync_rtp[newest] = be32(p + 4);
    next_rtp[newest] = be32(p + 16);
    return false;
  }
  if (type != 96) return false;
  seq = be16(p + 2);
  rtp = be32(p + 4);
  if (clock_rate == 0) return false;
  // From a sync pair: the difference and its product with 1000 wrap at 32 bits, unsigned.
  auto from_pair = [&](int i) {
    const uint32_t product = (rtp - sync_rtp[i]) * 1000u;
    return sync_ms[i] + static_cast<uint32_t>(round_half_up(static_cast<double>(product) / clock_rate));
  };
  int pair = -1;
  if (sync_count == 2) {
    if (rtp >= next_rtp[1]) pair = 1;
    else if (rtp >= next_rtp[0]) pair = 0;
  } else if (sync_count == 1 && rtp >= next_rtp[0]) {
    pair = 0;
  }
  if (pair >= 0) {
    time_ms = from_pair(pair);
  } else if (sync_count == 0 || last_rtp == 0 || last_ms == 0) {
    time_ms = 0;
  } else {
    // From the previous packet: the wrapped product counts as signed, so an older packet moves
    // the time back; a sum that is not positive gives 0.
    const auto product = static_cast<int32_t>((rtp - last_rtp) * 1000u);
    const int64_t sum = int64_t{last_ms} + round_half_up(static_cast<double>(product) / clock_rate);
    time_ms = sum > 0 ? static_cast<uint32_t>(sum) : 0;
  }
  last_rtp = rtp;
  last_ms = time_ms;
  return true;
}

int air_negotiation::init_audio_player(int32_t alac, int32_t channels, int32_t sample_rate,
                                       const int32_t* alac_params) {
  air_stream_session& s = *session;
  if (!s.player) return -1;
  liveplay_init_t init;
  init.mode = 1;  // audio only
  init.alac = alac;
  init.channels = channels;
  init.sample_rate = sample_rate;
  init.pcm_tap = reinterpret_cast<liveplay_data_it*>(audio_sink);
  if (alac_params) std::memcpy(init.audio_params, alac_params, sizeof init.audio_params);
  return s.player->init(&init);
}

bool air_negotiation::set_audio_key() {
  air_stream_session& s = *session;
  if (!s.audio_key || s.audio_key_length < 16) return false;
  choose_profile();
  if (!s.direct_key) {
    if (!s.video_key || s.video_key_length < 16) return false;
    // The material: the opened video key's first 16 bytes, then the stream IV.
    uint8_t material[32];
    std::memcpy(material, s.video_key.get(), 16);
    std::memcpy(material + 16, s.stream_iv, 16);
    bool ok = true;
    if (s.hash_with_shared_secret) {
      ok = m_has_verified_key && !x25519_is_zero(s.shared_secret) &&
           sha512_16(material, 16, s.shared_secret, 32, s.audio_key.get());
    } else {
      std::memcpy(s.audio_key.get(), material, 16);
    }
    OPENSSL_cleanse(material, sizeof material);
    if (!ok) return false;
  }
  std::memcpy(s.audio_aes, s.audio_key.get(), 16);
  if (!s.audio_cipher) s.audio_cipher = EVP_CIPHER_CTX_new();
  s.audio_ready = s.audio_cipher &&
                  EVP_DecryptInit_ex(s.audio_cipher, EVP_aes_128_cbc(), nullptr, s.audio_aes, s.audio_iv) == 1 &&
                  EVP_CIPHER_CTX_set_padding(s.audio_cipher, 0) == 1;
  return s.audio_ready;
}

int air_negotiation::announce(request_t& r) {
  if (!session) return refuse("no stream session");
  air_stream_session& s = *session;
  s.legacy_mode = true;
  const std::string sdp(r.body, static_cast<size_t>(r.body_length));
  const std::vector<std::string> rtpmap = split(sdp_value(sdp, "rtpmap:"));
  const std::vector<std::string> fmtp = split(sdp_value(sdp, "fmtp:"));
  // Fields are counted before they are read: too few refuse the stream.
  if (rtpmap.size() < 2) return refuse("the SDP has no rtpmap with a codec");
  int32_t alac = 0, channels = 0, rate = 0;
  int32_t params[11] = {};
  uint8_t format;
  if (strcasecmp(rtpmap[1].c_str(), "AppleLossless") == 0) {
    if (fmtp.size() < 12) return refuse("the SDP's fmtp has too few fields");
    for (int i = 0; i < 11; ++i) params[i] = std::atoi(fmtp[static_cast<size_t>(i) + 1].c_str());
    rate = params[10];
    channels = 2;
    alac = 1;
    format = 1;
  } else {
    const std::vector<std::string> codec = split(rtpmap[1], '/');
    if (codec.size() < 3) return refuse("the SDP's codec has no rate and channels");
    if (codec[0] == "mpeg4-generic") {
      format = 3;
    } else if (codec[0] == "L16") {
      format = 0;
    } else {
      return refuse("unknown codec");
    }
    rate = std::atoi(codec[1].c_str());
    channels = std::atoi(codec[2].c_str());
  }
  s.audio_format = format;
  s.clock.clear();
  s.clock.clock_rate = rate > 0 ? static_cast<uint32_t>(rate) : 0;
  if (!s.player) return refuse("no player");
  const int init = init_audio_player(alac, channels, rate, alac ? params : nullptr);
  const std::string key64 = sdp_value(sdp, "fpaeskey:");
  const std::string iv64 = sdp_value(sdp, "aesiv:");
  if (!s.fp_rtsp_step2) return refuse("no fp-setup key exchange preceded it");
  const std::vector<char> key = Plist::base64_decode(key64.data(), key64.size());
  const std::vector<char> iv = Plist::base64_decode(iv64.data(), iv64.size());
  if (key.size() != 72 || iv.size() != 16) return refuse("its audio key or IV has the wrong length");
  std::memcpy(s.audio_wrapped_key, key.data(), 72);
  std::memcpy(s.audio_iv, iv.data(), 16);
  uint8_t* opened = nullptr;
  size_t n = 0;
  const bool ok = plat::fairplay::open_key(&s.fp_context, s.audio_wrapped_key, 72, &opened, &n) && opened && n >= 16;
  if (ok) {
    if (s.audio_key) OPENSSL_cleanse(s.audio_key.get(), s.audio_key_length);
    s.audio_key.reset(new uint8_t[n]);
    std::memcpy(s.audio_key.get(), opened, n);
    s.audio_key_length = n;
  }
  if (opened) {
    OPENSSL_cleanse(opened, n);
    std::free(opened);
  }
  if (!ok || !set_audio_key()) return refuse("its audio key does not open");
  r.text << "\r\n";
  return r.done(init != 0 ? air_result::audio_start_failed : air_result::send);
}

int air_negotiation::setup_transport(request_t& r) {
  const std::string& transport = r.header("Transport");
  if (transport.find("RTP/AVP/UDP") != std::string::npos) {
    int32_t port = 0;
    if (leading_number(transport_value(transport, "timing_port="), &port)) sender_timing_port = port;
    port = 0;
    if (leading_number(transport_value(transport, "control_port="), &port)) sender_control_port = port;
    const std::string mode = transport_value(transport, "mode=");
    r.text << "Session: FCBBDAAA\r\nTransport: RTP/AVP/UDP;unicast;mode=" << mode
           << ";server_port=" << ports.audio_data << ";control_port=" << ports.audio_control
           << ";timing_port=" << ports.audio_timing << "\r\n";
  } else if (transport.find("RTP/AVP/TCP") != std::string::npos) {
    r.text << "Session: FCBBDAAA\r\nTransport: RTP/AVP/TCP;unicast;mode=record;server_port=7100;\r\n";
  } else {
    return air_result::failure;
  }
  first_setup = false;
  r.text << "\r\n";
  return r.done(air_result::audio_set_up);
}

int air_negotiation::flush(request_t& r) {
  if (!session || !session->player) return air_result::failure;
  // "seq=N;rtptime=M": both fields must be there; one field alone gives no flush position.
  const std::vector<std::string> fields = split(r.header("RTP-Info"), ';');
  if (fields.size() >= 2) {
    const size_t seq_at = fields[0].find("seq=");
    const size_t rtp_at = fields[1].find("rtptime=");
    uint32_t seq = 0;
    int64_t rtptime = 0;
    if (seq_at != std::string::npos && rtp_at != std::string::npos &&
        leading_number(fields[0].substr(seq_at + 4), &seq) && leading_number(fields[1].substr(rtp_at + 8), &rtptime)) {
      liveplay_packet_info_t position;
      position.sequence = static_cast<int32_t>(seq);
      position.timestamp = rtptime;
      session->player->set(9, &position);
    }
  }
  r.text << "\r\n";
  return r.done(air_result::send);
}

int air_negotiation::set_parameter(request_t& r) {
  const std::string type = r.header("Content-Type");
  const std::string body(r.body, static_cast<size_t>(r.body_length));
  liveplay_it* player = session ? session->player : nullptr;
  int result = air_result::send;
  if (type == "text/parameters") {
    const size_t at = body.find("volume");
    if (at != std::string::npos) {
      const size_t colon = body.find("volume:");
      double number = 0;
      if (colon != std::string::npos) number = std::strtod(body.c_str() + colon + 7, nullptr);
      const double scaled = std::trunc((number / 31 + 1) * 255);
      const int v = scaled <= 0 || std::isnan(scaled) ? 0 : scaled >= 255 ? 255 : static_cast<int>(scaled);
      if (v != 0) {
        if (!player) return air_result::failure;
        int volume = v;
        player->set(5, &volume);
      }
    }
  } else if (type == "image/jpeg") {
    if (!player) return air_result::failure;
    liveplay_picture_info_t info;
    info.asset_key = "audiophoto";
    info.flags = 2;
    data_t item;
    item.kind = liveplay_kind::picture;
    item.flags = 8;
    item.info_size = liveplay_info_size;
    item.info = &info;
    item.data = r.body;
    item.size = r.body_length;
    player->play(&item);
    result = air_result::cover_art;
  } else if (type == "application/x-dmap-tagged") {
    track_text_t track{&album, &artist, &title};
    dmap_callbacks_t cb;
    cb.ctx = &track;
    cb.on_string = [](void* ctx, const char*, const char* name, const char* text, size_t length) {
      if (length == 0) return;
      auto* t = static_cast<track_text_t*>(ctx);
      std::string* field = nullptr;
      if (std::strcmp(name, "daap.songalbum") == 0) field = t->album;
      else if (std::strcmp(name, "daap.songartist") == 0) field = t->artist;
      else if (std::strcmp(name, "dmap.itemname") == 0) field = t->title;
      if (field) field->assign(text, length);
    };
    dmap_parse(&cb, r.body, static_cast<size_t>(r.body_length));
    result = air_result::metadata;
  }
  r.text << "\r\n";
  return r.done(result);
}

int air_negotiation::on_audio_packet(const char* data, int32_t length) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (!session) return -1;
  air_stream_session& s = *session;
  const auto* packet = reinterpret_cast<const uint8_t*>(data);
  const size_t n = data && length > 0 ? static_cast<size_t>(length) : 0;
  const bool audio = s.clock.take(packet, n);
  if (s.audio_format == 100) return -1;
  if (!audio || !s.audio_ready) return 0;
  if (!s.player) return -1;
  int32_t kind, flags = 8;
  switch (s.audio_format) {
    case 0: kind = liveplay_kind::pcm, flags = 16; break;
    case 1: kind = liveplay_kind::alac; break;
    case 3: kind = liveplay_kind::aac_eld; break;
    default: return -1;
  }
  const size_t payload = n - 12;
  std::unique_ptr<uint8_t[]> large;
  uint8_t* plain = s.scratch;
  if (payload > sizeof s.scratch) {
    large.reset(new (std::nothrow) uint8_t[payload]);
    if (!large) return -1;
    plain = large.get();
  }
  // Whole 16-byte blocks are decrypted, each packet from the IV afresh; the tail stays clear.
  const size_t whole = payload & ~size_t{15};
  int written = 0;
  if (whole > 0 && (EVP_DecryptInit_ex(s.audio_cipher, nullptr, nullptr, nullptr, s.audio_iv) != 1 ||
                    EVP_DecryptUpdate(s.audio_cipher, plain, &written, packet + 12, static_cast<int>(whole)) != 1 ||
                    static_cast<size_t>(written) != whole)) {
    return -1;
  }
  std::memcpy(plain + whole, packet + 12 + whole, payload - whole);
  liveplay_packet_info_t info;
  info.sequence = s.clock.seq;
  info.timestamp = s.clock.time_ms;
  data_t item;
  item.kind = kind;
  item.flags = flags;
  item.info_size = liveplay_info_size;
  item.info = &info;
  item.data = plain;
  item.size = static_cast<int32_t>(payload);
  return s.player->play(&item);
}

void air_negotiation::set_authorized(bool value) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  authorized = value;
}
void air_negotiation::get_authorized(bool* out) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (out) *out = authorized;
}
void air_negotiation::set_password(const std::string& value) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  password = value;
}
void air_negotiation::get_session_id(std::string* out) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (out) *out = session_id;
}
void air_negotiation::get_reverse_session_id(std::string* out) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (out) *out = reverse_session_id;
}
void air_negotiation::get_reverse_request(const char** data, int32_t* length) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (data) *data = reverse_request;
  if (length) *length = reverse_request_length;
}
void air_negotiation::set_ports(const air_ports_t& value) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  ports = value;
}
void air_negotiation::peek_authorization(tqn::transport_t* transport) {
  tqn::header_map_t* headers = nullptr;
  if (transport) transport->get_opt(0, &headers);
}
std::string air_negotiation::get_title() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return title;
}
std::string air_negotiation::get_album() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return album;
}
std::string air_negotiation::get_artist() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return artist;
}
int air_negotiation::get_torn_down_stream() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return session ? session->torn_down_stream : -1;
}
void air_negotiation::set_mobile_display_size(int32_t width, int32_t height) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  mobile_width = width;
  mobile_height = height;
}
void air_negotiation::set_desktop_display_size(int32_t width, int32_t height) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  desktop_width = width;
  desktop_height = height;
}
void air_negotiation::set_remembered_sender_key(const uint8_t* key) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  m_has_remembered_key = key != nullptr;
  if (key) std::memcpy(m_remembered_key, key, 32);
  else OPENSSL_cleanse(m_remembered_key, sizeof m_remembered_key);
}

bool air_negotiation::get_verified_sender_key(uint8_t* key) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (!m_has_verified_key) return false;
  if (key) std::memcpy(key, m_verified_key, 32);
  return true;
}
std::string air_negotiation::last_route() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return m_last_route;
}
std::string air_negotiation::last_nonce() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return nonce;
}
air_rtp_clock air_negotiation::clock_for_test() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return session ? session->clock : air_rtp_clock{};
}
int air_negotiation::audio_format_for_test() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  return session ? session->audio_format : -1;
}
int air_negotiation::fp_steps() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (!session) return 0;
  const air_stream_session& s = *session;
  return (s.fp_rtsp_step1 ? 1 : 0) | (s.fp_http_step1 ? 2 : 0) | (s.fp_rtsp_step2 ? 4 : 0) | (s.fp_http_step2 ? 8 : 0);
}

// ---- AirPlay media, photos, slide shows and the reverse channel

namespace {

const char* const kEventStates[] = {"playing", "paused", "loading", "stopped"};
constexpr int kStateLoading = 2;
constexpr const char* kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n";

// The number after key in text ("value=", "position="): false when key is missing.
bool number_after(const std::string& text, const char* key, double* out) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return false;
  *out = std::strtod(text.c_str() + at + std::strlen(key), nullptr);
  return true;
}

// A real as "%f" text.
std::string real_text(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

}  // namespace

void air_negotiation::set_reverse_request(const std::string& text) {
  // A request that does not fit is neither kept nor sent: a cut request would confuse the sender.
  if (text.size() > sizeof reverse_request - 1) {
    print_message(__FILE__, "air_negotiation::set_reverse_request", 1, "reverse request of %u bytes dropped",
                  static_cast<unsigned>(text.size()));
    reverse_request[0] = 0;
    reverse_request_length = 0;
    return;
  }
  std::memcpy(reverse_request, text.data(), text.size());
  reverse_request[text.size()] = 0;
  reverse_request_length = static_cast<int32_t>(text.size());
}

void air_negotiation::build_event(int state) {
  const std::string body = std::string(kPlistHead) + "<plist version=\"1.0\">\r\n<dict>\r\n"
                           "<key>category</key>\r\n<string>video</string>\r\n"
                           "<key>sessionID</key>\r\n<integer>" + std::to_string(event_session) + "</integer>\r\n"
                           "<key>state</key>\r\n<string>" + kEventStates[state] + "</string>\r\n"
                           "</dict>\r\n</plist>\r\n";
  set_reverse_request("POST /event HTTP/1.1\r\nContent-Type: text/x-apple-plist+xml\r\nX-Apple-Session-ID: " +
                      reverse_session_id + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void air_negotiation::build_asset_request() {
  set_reverse_request("GET /slideshows/1/assets/1 HTTP/1.1\r\nAccept: application/x-apple-binary-plist\r\n"
                      "Content-Length: 0\r\nX-Apple-Session-ID: " + reverse_session_id + "\r\n\r\n");
}

namespace {
void http_ok(tqn::text_stream_t& text) {
  text << "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: " << asctime_utc() << "\r\n\r\n";
}
}  // namespace

int air_negotiation::post_play(request_t& r) {
  if (!session) return air_result::failure;
  air_stream_session& s = *session;
  // The body as delivered (never as long as "Content-Length" alone says).
  const std::string body(r.body, static_cast<size_t>(r.body_length));
  std::string url;
  if (body.find("bplist") != std::string::npos) {
    boost::any root;
    try {
      root = Plist::parse(r.body, r.body_length);
    } catch (...) {
      return air_result::failure;
    }
    const auto* dict = boost::any_cast<Plist::Dictionary>(&root);
    if (!dict) return air_result::failure;
    // Values of another kind than named count as absent.
    if (const auto* data = field_as<Plist::Data>(*dict, "Content-Location")) {
      url.assign(data->begin(), data->end());
    } else if (const auto* text = field_as<std::string>(*dict, "Content-Location")) {
      url = *text;
    } else {
      const auto* host = field_as<std::string>(*dict, "host");
      const auto* path = field_as<std::string>(*dict, "path");
      if (host && path) url = "http://" + *host + *path;
    }
    if (const auto* position = field_as<double>(*dict, "Start-Position")) {
      s.start_position = *position;
      s.start_from_date = false;
    }
    if (const auto* date = field_as<Plist::Date>(*dict, "Start-Estimated-Date")) {
      const int64_t seconds = date->time_as_epoch();
      s.start_date[0] = static_cast<uint32_t>(seconds);
      s.start_date[1] = static_cast<uint32_t>(static_cast<uint64_t>(seconds) >> 32);
      s.start_from_date = true;
    }
  } else {
    const size_t location = body.find("Content-Location");
    if (location == std::string::npos || location + 18 > body.size()) return refuse("a /play without a Content-Location");
    const size_t start = location + 18;
    size_t end;
    const size_t position = body.find("Start-Position", start);
    if (position != std::string::npos) {
      end = position;
      s.start_position = position + 16 <= body.size() ? std::strtod(body.c_str() + position + 16, nullptr) : 0;
      s.start_from_date = false;
    } else {
      end = body.find("Start-Estimated-Date", start);
      if (end == std::string::npos) return refuse("a /play with neither a start position nor a start date");
      s.start_from_date = true;
    }
    url = body.substr(start, end - start);
    // The line end before the next key is not part of the URL.
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
  }
  s.url = url;
  if (!s.player) return refuse("no player");
  if (s.start_from_date) return refuse("a /play with a start date and no start position");
  data_t item;
  item.kind = liveplay_kind::url;
  item.flags = 8;
  item.data = s.url.data();
  item.size = static_cast<int32_t>(s.url.size());
  item.start = s.start_position;
  s.player->play(&item);
  build_event(kStateLoading);
  http_ok(r.text);
  return r.done(air_result::url_playing);
}

int air_negotiation::post_rate(request_t& r) {
  if (!session || !session->player) return air_result::failure;
  double rate = 0;
  if (number_after(r.path(), "value=", &rate)) {
    double none = 0;
    session->player->control(rate >= 0.5 ? 3 : 2, &none);
    session->rate = rate;
  }
  http_ok(r.text);
  return r.done(air_result::send);
}

int air_negotiation::post_volume(request_t& r) {
  if (!session || !session->player) return air_result::failure;
  double value = 0;
  if (number_after(r.path(), "value=", &value)) {
    const double scaled = std::trunc(value * 100);
    int volume = std::isnan(scaled) ? 0 : scaled > 1e6 ? 1000000 : scaled < -1e6 ? -1000000 : static_cast<int>(scaled);
    session->player->set(5, &volume);
  }
  http_ok(r.text);
  return r.done(air_result::send);
}

int air_negotiation::post_stop(request_t& r) {
  if (!session || !session->player) return air_result::failure;
  double none = 0;
  session->player->control(4, &none);
  http_ok(r.text);
  return r.done(air_result::stopped);
}

int air_negotiation::post_scrub(request_t& r) {
  if (!session || !session->player) return air_result::failure;
  double position = 0;
  if (number_after(r.path(), "position=", &position)) {
    double duration = 0;
    session->player->get(1, &duration);
    const auto whole = static_cast<uint32_t>(static_cast<int32_t>(duration));
    if (whole != 0) {
      double fraction = position / whole;
      session->player->control(1, &fraction);
    }
  }
  http_ok(r.text);
  return r.done(air_result::send);
}

int air_negotiation::get_scrub(request_t& r) {
  if (!session || !session->player) return air_result::failure;
  double duration = 0, fraction = 0;
  session->player->get(1, &duration);
  session->player->get(2, &fraction);
  duration = static_cast<int32_t>(duration);
  char body[128];
  const int n = std::snprintf(body, sizeof body, "duration: %.6f\r\nposition: %.6f", duration, fraction * duration);
  r.text << "HTTP/1.1 200 OK\r\nContent-Type: text/parameters\r\nDate: " << asctime_utc()
         << "\r\nContent-Length: " << n << "\r\n\r\n" << body;
  return r.done(air_result::send);
}

int air_negotiation::get_playback_info(request_t& r) {
  if (!session || !session->player) return air_result::failure;
  double duration = 0, fraction = 0;
  session->player->get(1, &duration);
  session->player->get(2, &fraction);
  duration = static_cast<int32_t>(duration);
  const double position = fraction * duration;
  const std::string body = std::string(kPlistHead) + "<plist version=\"1.0\">\r\n<dict>\r\n"
                           "<key>duration</key>\r\n<real>" + real_text(duration) + "</real>\r\n"
                           "<key>playbackBufferEmpty</key>\r\n<true/>\r\n"
                           "<key>playbackBufferFull</key>\r\n<false/>\r\n"
                           "<key>playbackLikelyToKeepUp</key>\r\n<false/>\r\n"
                           "<key>position</key>\r\n<real>" + real_text(position) + "</real>\r\n"
                           "<key>rate</key>\r\n<real>" + real_text(session->rate) + "</real>\r\n"
                           "<key>readyToPlay</key>\r\n" + (duration > 0.000001 ? "<true/>" : "<false/>") + "\r\n"
                           "</dict>\r\n</plist>\r\n";
  r.text << "HTTP/1.1 200 OK\r\nContent-Type: text/x-apple-plist+xml\r\nDate: " << asctime_utc()
         << "\r\nContent-Length: " << static_cast<int32_t>(body.size()) << "\r\n\r\n" << body;
  build_event(kStateLoading);
  return r.done(air_result::send_and_reverse);
}

int air_negotiation::put_photo(request_t& r) {
  // A photo that needs a password not yet given is refused, and no "photo shown" follows.
  if (!password.empty() && !authorized) {
    r.text << "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nDate: " << asctime_utc() << "\r\n\r\n";
    return r.done(air_result::send);
  }
  const std::string& key = r.header("X-Apple-AssetKey");
  const std::string& action_text = r.header("X-Apple-AssetAction");
  int32_t action;
  if (action_text.empty()) action = 3;
  else if (action_text == "cacheOnly") action = 1;
  else if (action_text == "displayCached") action = 2;
  else return air_result::unknown_photo_action;
  // The key names a file in the player's photo cache.
  if (!liveplay_asset_key_ok(key.data(), key.size())) {
    r.text << "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nDate: " << asctime_utc() << "\r\n\r\n";
    return r.done(air_result::send);
  }
  if (!session || !session->player) return air_result::failure;
  liveplay_picture_info_t info;
  info.asset_key = key.c_str();
  info.flags = action;
  data_t item;
  item.kind = liveplay_kind::picture;
  item.flags = 8;
  item.info_size = liveplay_info_size;
  item.info = &info;
  if (action != 2) {
    item.data = r.body;
    item.size = r.body_length;
  }
  session->player->play(&item);
  http_ok(r.text);
  return r.done(action == 1 ? air_result::send : air_result::photo_shown);
}

int air_negotiation::put_slideshow(request_t& r) {
  static const char kEmptyPlist[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\"></plist>";
  static_assert(sizeof kEmptyPlist - 1 == 169, "the empty list is 169 bytes");
  r.text << "HTTP/1.1 200 OK\r\nContent-Length: 169\r\nDate: " << asctime_utc() << "\r\n\r\n" << kEmptyPlist;
  if (!session) return r.done(air_result::send);
  air_stream_session& s = *session;
  const std::string body(r.body, static_cast<size_t>(r.body_length));
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  doc.Parse(body.data(), body.size());  // a body that does not parse leaves an empty document
  const tinyxml2::XMLElement* plist = doc.RootElement();
  const tinyxml2::XMLElement* dict = plist ? plist->FirstChildElement("dict") : nullptr;
  auto text_of = [](const tinyxml2::XMLElement* e) { return e && e->GetText() ? std::string(e->GetText()) : std::string(); };
  for (const tinyxml2::XMLElement* k = dict ? dict->FirstChildElement() : nullptr; k; k = k->NextSiblingElement()) {
    if (std::strcmp(k->Name(), "key") != 0) continue;
    const std::string name = text_of(k);
    const tinyxml2::XMLElement* value = k->NextSiblingElement();
    if (!value) break;
    if (name == "settings" && std::strcmp(value->Name(), "dict") == 0) {
      for (const tinyxml2::XMLElement* sk = value->FirstChildElement(); sk; sk = sk->NextSiblingElement()) {
        if (std::strcmp(sk->Name(), "key") != 0) continue;
        const tinyxml2::XMLElement* sv = sk->NextSiblingElement();
        if (!sv) break;
        if (text_of(sk) == "slideDuration") s.slide_duration = std::atoi(text_of(sv).c_str());
        if (text_of(sk) == "theme") s.slide_theme = text_of(sv);
      }
    } else if (name == "state") {
      s.slideshow_playing = strcasecmp(text_of(value).c_str(), "playing") == 0;
    }
  }
  if (!s.slideshow_playing) return r.done(air_result::send);
  build_asset_request();
  return r.done(air_result::send_and_reverse);
}

int air_negotiation::post_reverse(request_t& r) {
  reverse_session_id = r.header("X-Apple-Session-ID");
  r.text << "HTTP/1.1 101 Switching Protocols\r\nDate: " << asctime_utc()
         << "\r\nUpgrade: PTTH/1.0\r\nConnection: Upgrade\r\n\r\n";
  return r.done(air_result::reverse_channel);
}

int air_negotiation::reverse_reply(request_t& r) {
  const std::string length = tqn::str_trim(r.header("Content-Length"));
  if (length.empty() || length == "0") {
    *r.out_length = 0;
    return air_result::not_handled;
  }
  *r.out_length = 0;
  if (session && r.body_length > 0 &&
      std::string(r.body, static_cast<size_t>(r.body_length)).find("bplist") != std::string::npos) {
    air_stream_session& s = *session;
    try {
      const boost::any root = Plist::parse(r.body, r.body_length);
      if (const auto* dict = boost::any_cast<Plist::Dictionary>(&root)) {
        // Values of another kind than named count as absent.
        if (const auto* data = field_as<Plist::Data>(*dict, "data")) {
          const auto n = static_cast<int32_t>(data->size());
          if (n > s.slide_capacity) {
            s.slide_data.reset(new (std::nothrow) uint8_t[data->size()]);
            s.slide_capacity = s.slide_data ? n : 0;
          }
          s.slide_size = s.slide_data ? n : 0;
          if (s.slide_data && n > 0) std::memcpy(s.slide_data.get(), data->data(), data->size());
        }
        if (const auto* info = field_as<Plist::Dictionary>(*dict, "info")) {
          if (const int64_t* id = field_as<int64_t>(*info, "id")) s.slide_id = static_cast<int32_t>(*id);
        }
      }
    } catch (...) {
      // A list that does not parse leaves the slide as it was.
    }
  }
  // The next slide is asked for only while the slide show plays: a sender that stopped it is
  // not asked again.
  if (session && session->slideshow_playing) {
    build_asset_request();
  } else {
    reverse_request[0] = 0;
    reverse_request_length = 0;
  }
  return air_result::asset_taken;
}

bool air_negotiation::slide_for_test(std::string* data, int32_t* id) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (!session) return false;
  if (data) data->assign(reinterpret_cast<const char*>(session->slide_data.get()), session->slide_data ? static_cast<size_t>(session->slide_size) : 0);
  if (id) *id = session->slide_id;
  return true;
}

std::string air_negotiation::url_for_test(double* start_position) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(m_lock);
  if (!session) return {};
  if (start_position) *start_position = session->start_position;
  return session->url;
}
