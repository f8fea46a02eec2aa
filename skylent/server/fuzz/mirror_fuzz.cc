// The mirroring stream with an open session: fp-setup and a video SETUP through the key-exchange
// stand-in, then the input. SKYLENT_FUZZ_SETUP: the input is a SETUP body (a property list),
// followed by a few packets. Otherwise the input is mirroring bytes, cut into reads whose sizes
// come from the input's own bytes.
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

int call(air_negotiation& p, const char* line, const std::vector<uint8_t>& body, std::string* reply) {
  tqn::header_map_t h{{"MOTHEDS", line}, {"CSeq", "1"}};
  static char out[air_negotiation::kResponseCapacity];
  int32_t n = sizeof out;
  const int r = p.handle_headers(h, reinterpret_cast<const char*>(body.data()), static_cast<int32_t>(body.size()),
                                 out, &n);
  if (reply) reply->assign(out, n > 0 ? static_cast<size_t>(n) : 0);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  null_player player;
  air_negotiation p;
  p.attach(nullptr, &player, 0);
  skylent_test::standin_sender s;
  const auto one = s.step1();
  std::string reply;
  if (call(p, "POST /fp-setup RTSP/1.0", one, &reply) != 0 || !s.take_reply1(one, reply)) return 0;
  if (call(p, "POST /fp-setup RTSP/1.0", s.step2(), nullptr) != 0) return 0;
  const std::vector<uint8_t> key(16, 7);
  const std::vector<uint8_t> wrapped = s.wrap(key);
#ifdef SKYLENT_FUZZ_SETUP
  call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", std::vector<uint8_t>(data, data + size), nullptr);
  std::vector<uint8_t> packet(128 + 64, 0x5a);
  packet[0] = 64;
  packet[1] = packet[2] = packet[3] = 0;
  for (int i = 0; i < 3; ++i) p.on_mirror_data(reinterpret_cast<const char*>(packet.data()), static_cast<int32_t>(packet.size()));
  (void)wrapped;
#else
  Plist::Dictionary stream{{"type", int64_t{110}}, {"streamConnectionID", int64_t{12345}}};
  Plist::Dictionary d{{"ekey", Plist::Data(wrapped.begin(), wrapped.end())},
                      {"eiv", Plist::Data(16, 3)},
                      {"streams", Plist::Array{boost::any(stream)}},
                      {"model", std::string("iPhone")},
                      {"osBuildVersion", std::string("12")}};
  std::vector<char> body;
  Plist::serialize_binary(boost::any(d), body);
  if (call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", std::vector<uint8_t>(body.begin(), body.end()), nullptr) !=
      air_result::raw_mirroring) {
    __builtin_trap();
  }
  size_t at = 0, cut = 0;
  while (at < size) {
    const size_t n = std::min<size_t>(size - at, 1 + data[cut % size] * 131u);
    p.on_mirror_data(reinterpret_cast<const char*>(data + at), static_cast<int32_t>(n));
    at += n;
    ++cut;
  }
#endif
  p.reset_stream();
  p.detach();
  return 0;
}
