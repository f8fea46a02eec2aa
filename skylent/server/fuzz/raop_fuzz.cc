// The RAOP audio session with an open session: fp-setup through the key-exchange stand-in and an
// ANNOUNCE that sets the audio key. The first input byte chooses the road: an ANNOUNCE body
// (then a few packets), a SET_PARAMETER body of each content type, or audio datagrams whose
// sizes come from the input's own bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "liveplay/liveplay.h"
#include "skylent/server/air_negotiation.h"
#include "skylent/server/fuzz/touching_player.h"
#include "skylent/server/plist/plist.h"
#include "skylent/server/tests/standin_sender.h"

namespace {

using null_player = fuzz_support::touching_player;

int call(air_negotiation& p, const char* line, const std::string& body, std::string* reply,
         const tqn::header_map_t& extra = {}) {
  tqn::header_map_t h = extra;
  h["MOTHEDS"] = line;
  h["CSeq"] = "1";
  static char out[air_negotiation::kResponseCapacity];
  int32_t n = sizeof out;
  const int r = p.handle_headers(h, body.data(), static_cast<int32_t>(body.size()), out, &n);
  if (reply) reply->assign(out, n > 0 ? static_cast<size_t>(n) : 0);
  return r;
}

std::string one_line(const std::vector<uint8_t>& b) {
  std::string t = Plist::base64_encode(b.data(), b.size());
  std::string out;
  for (char c : t) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  null_player player;
  air_negotiation p;
  p.attach(nullptr, &player, 0);
  skylent_test::standin_sender s;
  const auto first = s.step1();
  std::string reply;
  if (call(p, "POST /fp-setup RTSP/1.0", std::string(first.begin(), first.end()), &reply) != 0 ||
      !s.take_reply1(first, reply)) {
    return 0;
  }
  const auto second = s.step2();
  if (call(p, "POST /fp-setup RTSP/1.0", std::string(second.begin(), second.end()), nullptr) != 0) return 0;
  const std::string key = one_line(s.wrap(std::vector<uint8_t>(16, 7)));
  const std::string iv = one_line(std::vector<uint8_t>(16, 9));
  const std::string announce = "v=0\r\nm=audio 0 RTP/AVP 96\r\na=rtpmap:96 AppleLossless\r\n"
                               "a=fmtp:96 352 0 16 40 10 14 2 255 0 0 44100\r\na=fpaeskey:" + key +
                               "\r\na=aesiv:" + iv + "\r\n";
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      call(p, "ANNOUNCE rtsp://1.2.3.4/1 RTSP/1.0", input, nullptr);
      break;
    case 1:
      call(p, "ANNOUNCE rtsp://1.2.3.4/1 RTSP/1.0", announce, nullptr);
      call(p, "SET_PARAMETER rtsp://1.2.3.4/1 RTSP/1.0", input, nullptr, {{"Content-Type", "application/x-dmap-tagged"}});
      call(p, "SET_PARAMETER rtsp://1.2.3.4/1 RTSP/1.0", input, nullptr, {{"Content-Type", "text/parameters"}});
      call(p, "FLUSH rtsp://1.2.3.4/1 RTSP/1.0", {}, nullptr, {{"RTP-Info", input}});
      call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", {}, nullptr, {{"Transport", input}});
      return 0;
    case 2:
      call(p, "POST /play HTTP/1.1", input, nullptr);
      call(p, "PUT /slideshows/1 HTTP/1.1", input, nullptr);
      call(p, "HTTP/1.1 200 OK", input, nullptr, {{"Content-Length", "1"}});
      return 0;
    default:
      call(p, "ANNOUNCE rtsp://1.2.3.4/1 RTSP/1.0", announce, nullptr);
      break;
  }
  // Datagrams: each length byte then that many bytes.
  size_t at = 1;
  while (at < size) {
    const size_t n = data[at] * 8u;
    ++at;
    const size_t take = n < size - at ? n : size - at;
    p.on_audio_packet(reinterpret_cast<const char*>(data + at), static_cast<int32_t>(take));
    at += take;
  }
  return 0;
}
