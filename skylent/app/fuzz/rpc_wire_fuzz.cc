// The argument blocks of the receiver and callback interfaces as the stubs decode them: the
// first byte picks the procedure, the rest is the block. A block that decodes must encode back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Common/skylent_wire.h"

namespace {

template <class Args, class Decode, class Encode>
void round_trip(const skylent_wire::block& b, Decode decode, Encode encode) {
  Args a;
  if (decode(b, &a) && encode(a) != b) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  namespace w = skylent_wire;
  const w::block b(data + 1, data + size);
  switch (data[0] % 6) {
    case 0: {
      int32_t v = 0;
      if (w::decode_long(b, &v) && w::encode_long(v) != b) std::abort();
      break;
    }
    case 1:
      round_trip<w::set_caps_args>(b, w::decode_set_caps, w::encode_set_caps);
      break;
    case 2:
      round_trip<w::render_window_args>(b, w::decode_render_window, w::encode_render_window);
      break;
    case 3:
      round_trip<w::send_data_args>(b, w::decode_send_data, w::encode_send_data);
      break;
    case 4:
      round_trip<w::on_message_args>(b, w::decode_on_message, w::encode_on_message);
      break;
    default: {
      uint8_t v = 0;
      if (w::decode_small(b, &v) && w::encode_small(v) != b) std::abort();
      break;
    }
  }
  return 0;
}
