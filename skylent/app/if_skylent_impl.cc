#include "skylent/app/if_skylent_impl.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Common/print_message.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "skylent/app/main_window.h"

#define IMPL_LOG(...) print_message(__FILE__, __func__, 1, __VA_ARGS__)

namespace {

// The application lock: service name, show, registrations and the window updates.
std::recursive_mutex& app_lock() {
  static std::recursive_mutex* m = new std::recursive_mutex();
  return *m;
}

int32_t read_i32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
uint32_t read_u32(const uint8_t* p) { return static_cast<uint32_t>(read_i32(p)); }

// A narrow string whose terminator lies within the data.
bool narrow_terminated(const uint8_t* data, int32_t length) {
  return std::memchr(data, 0, static_cast<size_t>(length)) != nullptr;
}
// A UTF-16 string whose zero unit lies within the data.
bool wide_terminated(const uint8_t* data, int32_t length) {
  for (int32_t i = 0; i + 1 < length; i += 2) {
    if (data[i] == 0 && data[i + 1] == 0) return true;
  }
  return false;
}

}  // namespace

if_skylent_impl::if_skylent_impl(if_main_window* window)
    : window_(window ? window : main_window::instance()) {}

if_skylent_impl::~if_skylent_impl() = default;

std::string if_skylent_impl::generate_passcode() {
  // 65536 - 65536 % 10000: values at or above it would favour the low codes.
  constexpr uint32_t kLimit = 60000;
  uint32_t v = kLimit;
  while (v >= kLimit) {
    uint8_t b[2] = {0, 0};
    if (RAND_bytes(b, 2) != 1) return std::string();
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(v % 10000));
  return text;
}

bool if_skylent_impl::get_service_name_in_utf8() {
  std::lock_guard<std::recursive_mutex> g(app_lock());
  std::string utf8 = plat::text::wide_to_utf8(service_name_);
  while (utf8.size() > 62) {
    service_name_.pop_back();
    IMPL_LOG("error: reduce name length: %d", static_cast<int>(service_name_.size()));
    utf8 = plat::text::wide_to_utf8(service_name_);
  }
  service_name_utf8_ = utf8;
  return true;
}

bool if_skylent_impl::create(if_skylent_sink* sink) {
  IMPL_LOG("create skylent: %p", static_cast<void*>(this));
  handler_ = std::make_unique<sk_sharing_data_handler>(static_cast<sk_sharing_data_sink*>(this));
  sink_ = sink;
  password_ = generate_passcode();
  std::string user = plat::os::user_name();
  if (user.size() > 63) user.clear();
  std::wstring name = L"Dovena-" + plat::text::utf8_to_wide(user);
  if (name.size() > 63) name.resize(63);
  {
    std::lock_guard<std::recursive_mutex> g(app_lock());
    service_name_ = name;
  }
  get_service_name_in_utf8();
  return true;
}

bool if_skylent_impl::destroy() {
  IMPL_LOG("stop server thread");
  IMPL_LOG("destroy skylent");
  handler_.reset();
  sink_ = nullptr;
  password_.assign(password_.size(), '\0');
  password_.clear();
  return true;
}

// The receiving servers are not attached to this instance: start, stop and publish refuse as
// they do when a server is missing.
bool if_skylent_impl::start(int32_t) {
  if (started_) {
    IMPL_LOG("call another start: %d", 1);
    return true;
  }
  return false;
}

bool if_skylent_impl::stop() {
  IMPL_LOG("impl call stop: %d", started_ ? 1 : 0);
  return false;
}

bool if_skylent_impl::publish(bool publish) {
  IMPL_LOG("register bonjour service: %d, %d", publish ? 1 : 0, 0);
  IMPL_LOG("skylent publish: %s, %d, %d, %d", publish ? "true" : "false", 0, published_ ? 1 : 0,
           started_ ? 1 : 0);
  return false;
}

bool if_skylent_impl::show(int32_t mode) {
  if (window_ == nullptr) return false;
  std::lock_guard<std::recursive_mutex> g(app_lock());
  show_flag_ = mode == 1 || mode == 3;
  IMPL_LOG("show window: %d, %d, %d", mode, show_flag_ ? 1 : 0, sender_active_ ? 1 : 0);
  if (mode == 3) return true;  // every sender dropped; no window changes
  const bool foreground = mode == 1;
  if (sender_active_) return window_->show_window(2, foreground);
  window_->hide_password_window();
  if (foreground_on_end_) return window_->show_window(1, foreground);
  return false;
}

bool if_skylent_impl::operate_render_window(uint8_t* block, int32_t length) {
  // The block is (operation, left, top, width, height, identifier): anything else is refused.
  if (block == nullptr || length != 24 || window_ == nullptr) return false;
  const int32_t op = read_i32(block);
  sk_window_rect r{read_i32(block + 4), read_i32(block + 8), read_i32(block + 12),
                   read_i32(block + 16)};
  const int32_t id = read_i32(block + 20);
  IMPL_LOG("operate render window impl: %d, %d, %d, %d, %d, %d", op, r.x, r.y, r.width, r.height,
           id);
  switch (op) {
    case 1: {
      const int32_t made = window_->add_window(&r);
      const uint32_t u = static_cast<uint32_t>(made);
      for (int i = 0; i < 4; ++i) block[20 + i] = static_cast<uint8_t>(u >> (8 * i));
      return made > 0;
    }
    case 2: {
      bool ok = window_->attach_render(id, true);
      if (sender_active_) ok = window_->show_render_window(id, true);
      return ok;
    }
    case 3:
      window_->show_render_window(id, false);
      return window_->attach_render(id, false);
    case 4:
      return window_->remove_window(id);
    case 5:
      return window_->move_window(id, &r);
    default:
      return false;
  }
}

bool if_skylent_impl::set_caps(int32_t code, const uint8_t* data, int32_t length) {
  if (length < 0) length = 0;
  const bool secret = code == 49 || code == 55 || code == 62;
  if (data != nullptr && length >= 4 && !secret) {
    IMPL_LOG("set skylent caps: %p, %d, %d", static_cast<void*>(this), code, read_i32(data));
  } else if (data != nullptr && secret) {
    // A password, auth code or key: its code and length only.
    IMPL_LOG("set skylent caps: %p, %d, length %d", static_cast<void*>(this), code, length);
  } else {
    IMPL_LOG("set skylent caps: %p, %d", static_cast<void*>(this), code);
  }
  bool result = false;
  const bool has = data != nullptr && length > 0;
  switch (code) {
    case 48:  // service name, UTF-16 with its terminator
      if (has && wide_terminated(data, length)) {
        std::u16string units;
        for (int32_t i = 0; i + 1 < length; i += 2) {
          const char16_t u = static_cast<char16_t>(data[i] | data[i + 1] << 8);
          if (u == 0) break;
          units.push_back(u);
        }
        std::wstring name = plat::text::utf16_to_wide(units);
        if (name.size() > 63) name.resize(63);
        {
          std::lock_guard<std::recursive_mutex> g(app_lock());
          service_name_ = name;
          get_service_name_in_utf8();
        }
        result = true;
      }
      break;
    case 49:  // password: narrow text or nothing
      if (!has) {
        password_.clear();
        result = true;
      } else if (narrow_terminated(data, length)) {
        std::string p(reinterpret_cast<const char*>(data));
        if (p.size() > 15) p.resize(15);
        password_ = p;
        result = true;
      }
      break;
    case 50:
      if (has && length >= 4) {
        const int32_t v = read_i32(data);
        IMPL_LOG("pass type: %d", v);
        if (v >= 0 && v <= 2) {
          pass_type_ = v;
          result = true;
        }
      }
      break;
    case 51:
      if (has && length >= 4) {
        suppress_password_window_ = read_i32(data) != 0;
        IMPL_LOG("suppress password window: %d", suppress_password_window_ ? 1 : 0);
        result = true;
      }
      break;
    case 52:
      if (has && length >= 16 && window_) {
        sk_window_rect r{read_i32(data), read_i32(data + 4), read_i32(data + 8),
                         read_i32(data + 12)};
        result = window_->set_screen_rect(&r);
      }
      break;
    case 53:
      if (has && length >= 4 && window_) result = window_->set_option(53, read_i32(data));
      break;
    case 54:
      if (has && length >= 4 && window_) result = window_->set_option(54, read_i32(data)) || true;
      break;
    case 55:
      if (has && asproxy_ && narrow_terminated(data, length)) {
        asproxy_->set_auth_code(reinterpret_cast<const char*>(data));
        result = true;
      }
      break;
    case 56:
      if (data == nullptr || length == 0) {
        result = true;  // the player's option 11 without a value
      } else if (length >= 4 && asproxy_) {
        asproxy_->set_audio_device_idx(read_i32(data));
        result = true;
      }
      break;
    case 57:
      if (has && handler_) {
        IMPL_LOG("sk_caps_enable_push_as_data = %d", data[0]);
        handler_->enable_push_as_data(data[0] != 0);
        result = true;
      }
      break;
    case 58:
      if (has && handler_) {
        handler_->set_as_shmname(data, length);
        result = true;
      }
      break;
    case 59:
      if (has && asproxy_) {
        asproxy_->set_single_sender(data[0] != 0);
        result = true;
      }
      break;
    case 60:
      if (has && asproxy_ && narrow_terminated(data, length)) {
        asproxy_->set_permit(reinterpret_cast<const char*>(data));
        result = true;
      }
      break;
    case 61:
      if (has) {
        foreground_on_end_ = data[0] != 0;
        result = true;
      }
      break;
    case 62:
      if (has && length >= 264 && asproxy_) {
        const uint32_t key_length = read_u32(data + 128);
        const uint32_t iv_length = read_u32(data + 260);
        if (key_length <= 128 && iv_length <= 128) {
          asproxy_->set_crypto(data, key_length, data + 132, iv_length);
          result = true;
        }
      }
      break;
    default:
      break;
  }
  IMPL_LOG("set skylent caps end: %d, %d", code, result ? 1 : 0);
  return result;
}

bool if_skylent_impl::change_passcode() {
  if (pass_type_ != 2) return false;
  password_ = generate_passcode();
  if (window_) window_->set_passcode(password_.c_str(), static_cast<int32_t>(password_.size()));
  IMPL_LOG("change password");  // the passcode itself is not logged
  if (sink_) {
    sink_->on_message(774, 0, reinterpret_cast<const uint8_t*>(password_.c_str()),
                      static_cast<uint32_t>(password_.size() + 1));
  }
  return true;
}

void if_skylent_impl::fill_service_info(uint8_t out[264]) const {
  std::memset(out, 0, 264);
  std::memcpy(out, wifi_name_.data(), std::min<size_t>(wifi_name_.size(), 127));
  std::memcpy(out + 128, service_name_utf8_.data(), std::min<size_t>(service_name_utf8_.size(), 62));
  std::memcpy(out + 256, password_.data(), std::min<size_t>(password_.size(), 7));
}

int32_t if_skylent_impl::send_data(const uint8_t* bytes, uint32_t length) {
  return sink_ ? sink_->send_data(bytes, length) : kSinkNotDelivered;
}

int32_t if_skylent_impl::on_message(int32_t message, int32_t value, const uint8_t* bytes,
                                    uint32_t length) {
  return sink_ ? sink_->on_message(message, value, bytes, length) : kSinkNotDelivered;
}

int32_t if_skylent_impl::on_server_msg(int32_t event, int32_t type, void* data, int32_t length) {
  const int32_t reason = (event >= 107 && event <= 111) ? (type == 1 ? 1 : type == 2 ? 2 : 0) : 0;
  IMPL_LOG("if_skylent_impl::on_server_msg: %d, %d, %d", event, type, length);
  bool started = false;
  bool ended = false;
  // Hiding of render type n: leave the render view first when this hide closes it.
  auto hide = [&](int32_t n) {
    if (window_ == nullptr) return false;
    if (show_flag_ && window_->will_render_hide(n)) window_->show_window(2, false);
    return window_->show_render(false, n);
  };
  auto show = [&](int32_t n) {
    const bool opened = window_ != nullptr && window_->show_render(true, n);
    if (opened && !first_sender_notified_ && sink_) {
      first_sender_notified_ = true;
      sink_->on_message(771, 0, nullptr, 0);
    }
    return opened;
  };
  switch (event) {
    case 101: started = show(0); break;
    case 102: started = show(1); break;
    case 103: started = show(2); break;
    case 104: started = show(3); break;
    case 105: ended = hide(4); break;
    case 106: ended = hide(6); break;
    case 107:
    case 111: ended = hide(7); break;
    case 108: ended = hide(6); break;
    case 109: ended = hide(4); break;
    case 110: ended = hide(5); break;
    case 112: ended = window_ != nullptr && window_->show_render(false, 9); break;
    case 118:
      if (pass_type_ == 2 && window_) {
        if (suppress_password_window_ && sink_) {
          sink_->on_message(777, 0, reinterpret_cast<const uint8_t*>(password_.c_str()),
                            static_cast<uint32_t>(password_.size() + 1));
        } else {
          window_->show_password_window(static_cast<const char*>(data), length);
        }
        window_->set_passcode(static_cast<const char*>(data), length);
      }
      break;
    case 119:
      if (data != nullptr && length >= 4) std::memcpy(data, &pass_type_, 4);
      break;
    default:
      break;
  }
  std::lock_guard<std::recursive_mutex> g(app_lock());
  if (started && window_) {
    if (event != 104) change_passcode();
    window_->hide_password_window();
    window_->show_window(2, show_flag_);
    window_->show_render_window(0, true);
    sender_active_ = true;
    if (sink_) sink_->on_message(775, event == 104 ? 1 : 0, nullptr, 0);
  }
  if (ended && window_) {
    window_->show_window(1, foreground_on_end_);
    window_->show_render_window(0, false);
    sender_active_ = false;
    if (sink_) sink_->on_message(776, reason, nullptr, 0);
  }
  IMPL_LOG("on server message: %d, %d, %d, %d, %d", event, type, started ? 1 : 0, ended ? 1 : 0,
           sender_active_ ? 1 : 0);
  return 0;
}
