// What the room application's set_caps and operate_render_window carry, through the stubs'
// decoding into a receiver instance: the first byte picks the procedure, the rest is the
// argument block as it arrives on the wire. Nothing may be read outside the data given, and no
// window or picture size in a block may make the receiver allocate past what a display needs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Common/skylent_wire.h"
#include "skylent/app/if_skylent_impl.h"
#include "skylent/app/main_window.h"
#include "skylent/app/receiver_servers.h"

namespace {

struct null_proxy final : sk_asproxy {
  void set_auth_code(const std::string&) override {}
  void set_audio_device_idx(int32_t) override {}
  void set_single_sender(bool) override {}
  void set_permit(const std::string&) override {}
  void set_crypto(const uint8_t* key, uint32_t key_length, const uint8_t* iv, uint32_t iv_length) override {
    // Touch every byte the lengths claim: the sanitizers catch a read past the block.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < key_length; ++i) sum = sum + key[i];
    for (uint32_t i = 0; i < iv_length; ++i) sum = sum + iv[i];
    (void)sum;
  }
};

dwx_object<if_skylent_impl>* instance() {
  static null_proxy proxy;
  static dwx_object<if_skylent_impl>* impl = [] {
    auto* i = new dwx_object<if_skylent_impl>();
    i->set_asproxy_for_testing(&proxy);
    i->create(nullptr);
    return i;
  }();
  return impl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  namespace w = skylent_wire;
  const w::block b(data + 1, data + size);
  if (data[0] & 1) {
    w::render_window_args a;
    if (w::decode_render_window(b, &a)) {
      // The stub hands the decoded block with its length: exactly the bytes that came.
      std::vector<uint8_t> block(a.block);
      instance()->operate_render_window(block.empty() ? nullptr : block.data(), a.length);
      // Windows are made on the controller's thread: what this input asked for is made (and
      // closed) before the next one starts, so each input fails or passes on its own.
      main_window::close_video_windows_for_testing();
    }
  } else {
    w::set_caps_args a;
    if (w::decode_set_caps(b, &a)) {
      // A copy of exactly the bytes given, so any read past them is out of bounds.
      std::vector<uint8_t> copy(a.data.data);
      const uint8_t* p = a.data.present ? (copy.empty() ? reinterpret_cast<const uint8_t*>("") : copy.data()) : nullptr;
      instance()->set_caps(a.code, p, a.length);
    }
  }
  return 0;
}
