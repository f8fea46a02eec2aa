// The protocol object's request handling over what a sender controls: the request line, the
// headers and the body. The first input byte chooses a password (bit 0), an attached stream
// session (bit 1) and a remembered peer (bit 2); the rest is a run of requests separated by
// "\n--\n", each a header block, "\r\n\r\n" and a body, handled in order on one object (so
// pair-verify's two steps and the Digest exchange run as sequences).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "skylent/server/air_negotiation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool identity = [] {
    uint8_t seed[32] = {42}, pub[32];
    return set_identity(seed, pub, false);
  }();
  (void)identity;
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  air_negotiation p;
  if (flags & 2) p.attach(nullptr, nullptr, 0);
  if (flags & 1) p.set_password("pw");
  if (flags & 4) p.set_authorized(true);
  while (true) {
    const size_t sep = rest.find("\n--\n");
    const std::string_view one = rest.substr(0, sep);
    const size_t end = one.find("\r\n\r\n");
    tqn::header_map_t headers;
    tqn::protocol_transport_t::parse_header_block(one.data(), end == std::string_view::npos ? one.size() : end,
                                                  &headers);
    const std::string body(end == std::string_view::npos ? std::string_view() : one.substr(end + 4));
    char out[air_negotiation::kResponseCapacity];
    int32_t n = sizeof out;
    const int r = p.handle_headers(headers, body.data(), static_cast<int32_t>(body.size()), out, &n);
    if (r != air_result::failure && r != air_result::unknown_photo_action && (n < 0 || n > static_cast<int32_t>(sizeof out))) {
      std::abort();
    }
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 4);
  }
  uint8_t key[32];
  p.get_verified_sender_key(key);
  p.reset_stream();
  p.on_mirror_data("x", 1);
  p.detach();
  return 0;
}
