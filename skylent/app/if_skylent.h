// The receiver instance as the RPC layer sees it, and the callback sink as the instance sees it.
#pragma once

#include <atomic>
#include <cstdint>

// The callback interface towards the room application. A result of 1 or -9999 means the call
// was not delivered.
class if_skylent_sink {
 public:
  virtual int32_t send_data(const uint8_t* bytes, uint32_t length) = 0;
  virtual int32_t on_message(int32_t message, int32_t value, const uint8_t* bytes,
                             uint32_t length) = 0;

 protected:
  ~if_skylent_sink() = default;
};

constexpr int32_t kSinkNotDelivered = 1;
constexpr int32_t kSinkCallFailed = -9999;

// The capability codes of set_caps.
enum sk_caps_code : int32_t {
  sk_caps_service_name = 48,          // wide text: the advertised name
  sk_caps_password = 49,              // narrow text (at most 15 characters) or none
  sk_caps_pass_type = 50,             // 0 none, 1 the room's password, 2 on-screen passcode
  sk_caps_suppress_pass_window = 51,  // 32-bit flag
  sk_caps_screen_rect = 52,           // left, top, width, height
  sk_caps_window_mode = 53,
  sk_caps_window_option = 54,
  sk_caps_share_auth_code = 55,       // narrow text a share sender must present
  sk_caps_audio_device = 56,          // 32-bit device index
  sk_caps_enable_push_as_data = 57,   // 1 byte
  sk_caps_as_shmname = 58,            // wide text: the share's shared-memory name
  sk_caps_share_single_sender = 59,   // 1 byte
  sk_caps_share_permit = 60,          // narrow text of the share proxy's "bye"
  sk_caps_foreground_on_end = 61,     // 1 byte
  sk_caps_share_crypto = 62,          // key (128), key length, IV (128), IV length
};

class iunknown {
 public:
  virtual int32_t add_ref() = 0;
  virtual int32_t release() = 0;
  // 0 with a new reference in *out, or -1.
  virtual int32_t query(uint32_t iid, void** out) = 0;

 protected:
  virtual ~iunknown() = default;
};

constexpr uint32_t kIidObject = 0x10000;
constexpr uint32_t kIidSkylent = 0x71000000;

class if_skylent : public iunknown {
 public:
  virtual bool create(if_skylent_sink* sink) = 0;
  virtual bool destroy() = 0;
  virtual bool start(int32_t flags) = 0;
  virtual bool stop() = 0;
  virtual bool publish(bool publish) = 0;
  virtual bool show(int32_t mode) = 0;
  // The 24-byte block (operation, left, top, width, height, window id), changed in place; any
  // other length is refused.
  virtual bool operate_render_window(uint8_t* block, int32_t length) = 0;
  virtual bool set_caps(int32_t code, const uint8_t* data, int32_t length) = 0;
};

// The reference-counted object around an implementation: the count starts at 0, release
// deletes at 0; query answers 0x10000 with the object itself and 0x71000000 with the
// interface and a new reference; any other id fails with -1.
template <class T>
class dwx_object final : public T {
 public:
  using T::T;
  int32_t add_ref() override { return ++refs_; }
  int32_t release() override {
    const int32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  int32_t query(uint32_t iid, void** out) override {
    if (out == nullptr) return -1;
    if (iid == kIidObject) {
      *out = this;
      return 0;
    }
    if (iid == kIidSkylent) {
      add_ref();
      *out = static_cast<if_skylent*>(this);
      return 0;
    }
    *out = nullptr;
    return -1;
  }

 private:
  std::atomic<int32_t> refs_{0};
};
