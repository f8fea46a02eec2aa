/*
 * Runs the receiver instance: create builds the server thread, the servers, the share proxy and
 * the data handler, start and stop switch them together, and destroy takes them apart again. start
 * refuses until create has supplied these parts. Work on connections, advertising, the timer and
 * the player is passed to the server thread, either waited for or merely posted. Events come back
 * through on_server_msg, which opens or closes the render view, moves the window between its two
 * views and reports to the sink. The room's own requests arrive through set_caps, show, publish
 * and operate_render_window.
 */
#include "skylent/app/if_skylent_impl.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cstring>
#include <mutex>

#include <condition_variable>

#include "Common/print_message.h"
#include "media/base/h264_limits.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "skylent/app/main_window.h"
#include "skylent/app/windows/winhelper.h"
#include "skylent/server/server_base.h"
#include "Common/dwx_util.h"
#include "util/thread/msg.h"
#include "util/thread/thread_mgr.h"

#define IMPL_LOG(...) print_message(__FILE__, __func__, 1, __VA_ARGS__)

namespace {

// The application lock: service name, show, registrations and the window updates.
std::recursive_mutex& app_lock() {
  // Created on first use and never deleted, so the lock stays usable while static objects are
  // destroyed. It is recursive because set_caps holds it while get_service_name_in_utf8 takes it
  // again.
  static std::recursive_mutex* m = new std::recursive_mutex();
  return *m;
}

int32_t read_i32(const uint8_t* p) {
  // Puts the value together low byte first, so the data needs no alignment: 30 00 00 00 (hex)
  // gives 48. The top byte is made unsigned before its shift, as a byte of 0x80 or more would
  // overflow a signed int.
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
uint32_t read_u32(const uint8_t* p) { return static_cast<uint32_t>(read_i32(p)); }

// A narrow string whose terminator lies within the data.
bool narrow_terminated(const uint8_t* data, int32_t length) {
  return std::memchr(data, 0, static_cast<size_t>(length)) != nullptr;
}
// A UTF-16 string whose zero unit lies within the data.
bool wide_terminated(const uint8_t* data, int32_t length) {
  // Looks at whole units only, so two zero bytes that straddle a unit border do not count: 41 00
  // 00 42 holds the units 0x0041 and 0x4200 and has no terminator. An odd last byte is ignored.
  for (int32_t i = 0; i + 1 < length; i += 2) {
    if (data[i] == 0 && data[i + 1] == 0) return true;
  }
  return false;
}

// What senders are allowed, from the room's settings file (section "Skylent"): the time bounds
// of their connections and the largest stream they may send. Missing keys keep the defaults.
void apply_sender_bounds() {
  const std::string root = plat::paths::app_data_root();
  if (root.empty()) return;
  const std::string ini = plat::paths::join(root, "Larkel", "data", "Larkel.ini");
  if (!plat::paths::file_exists(ini)) return;
  const int32_t request_ms = plat::profile::get_int("Skylent", "RequestTimeoutMs",
                                                    static_cast<int32_t>(sk_server::kDefaultRequestTimeoutMs), ini);
  const int32_t idle_ms = plat::profile::get_int("Skylent", "IdleTimeoutMs",
                                                 static_cast<int32_t>(sk_server::kDefaultIdleTimeoutMs), ini);
  // Negative settings are raised to 0 before the cast; -1 would otherwise turn into 4294967295 ms.
  sk_server::set_connection_timeouts(static_cast<uint32_t>(std::max(request_ms, 0)),
                                     static_cast<uint32_t>(std::max(idle_ms, 0)));
  h264_picture_limits limits;
  // Each key's default is the value the limits structure already holds, so a key that is missing
  // leaves its own limit alone.
  limits.max_width = plat::profile::get_int("Skylent", "MaxPictureWidth", limits.max_width, ini);
  limits.max_height = plat::profile::get_int("Skylent", "MaxPictureHeight", limits.max_height, ini);
  limits.max_level = plat::profile::get_int("Skylent", "MaxPictureLevel", limits.max_level, ini);
  h264_set_picture_limits(limits);
  IMPL_LOG("sender bounds: %d, %d, %d, %d, %d", request_ms, idle_ms, limits.max_width, limits.max_height,
           limits.max_level);
}

// Work handed to the server thread. The waiter learns the end of the message either way: run,
// or released unrun because the thread stopped first.
struct call_state {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
};

// Carries one function to the server thread. With a state, someone waits in run_on_server_thread;
// with a null state nobody does and finish returns at once.
class call_msg final : public tqn::msg_it {
 public:
  call_msg(std::function<void()> work, std::shared_ptr<call_state> state)
      : tqn::msg_it(tqn::msg_type::generic), work_(std::move(work)), state_(std::move(state)) {}
  // After a normal run this changes nothing, because execute has already set done. For a message
  // deleted unrun it is what wakes the waiter, with ran left false.
  ~call_msg() override { finish(false); }
  void execute() override {
    work_();
    finish(true);
  }

 private:
  void finish(bool ran) {
    if (!state_) return;
    std::lock_guard<std::mutex> g(state_->mu);
    // The first call wins, so the destructor's finish(false) cannot overwrite the finish(true) of
    // a completed run.
    if (!state_->done) {
      state_->done = true;
      state_->ran = ran;
      state_->cv.notify_all();
    }
  }
  std::function<void()> work_;
  std::shared_ptr<call_state> state_;
};

constexpr uint32_t kRefreshMs = 120000;

bool on_thread(tqn::thread_wrapper_t* t) {
  return t != nullptr && tqn::thread_wrapper_t::current() == t;
}

}  // namespace

if_skylent_impl::if_skylent_impl(if_main_window* window)
    : window_(window ? window : main_window::instance()) {}

if_skylent_impl::~if_skylent_impl() = default;

// Draws two random bytes until they fall below 60000, which holds each of the 10000 codes exactly
// six times, and keeps the last four digits: 50007 becomes "0007", while 61234 is drawn again. The
// text is empty when the random source fails.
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
  // Drops whole characters from the end until the UTF-8 form has at most 62 bytes, so no
  // multi-byte character is cut in half. Thirty characters of three bytes each (90 bytes) end as
  // twenty (60 bytes). The wide name is shortened along with it, so both forms stay the same name.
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
  // The server thread and the servers on it. Without a servers factory (an instance that
  // serves nobody, as in the capability tests) there is no thread either.
  const sk_servers_factory make_servers = sk_get_servers_factory();
  // The bounds are set before the factory builds the servers below.
  apply_sender_bounds();
  // A thread supplied by a test is used as it is. own_thread_ is not set for it, so destroy does
  // not remove it from the thread manager.
  if (test_thread_ != nullptr) {
    server_thread_ = test_thread_;
  } else if (make_servers) {
    tqn::thread_mgr_t* mgr = tqn::thread_mgr_t::instance();
    if (mgr != nullptr) {
      if (dwx_util::get_os() >= 100) mgr->set_all_thread_timeouts();
      server_thread_ = mgr->create_thread(1024, 0x1000002, 8192, true, nullptr, -1);
      own_thread_ = server_thread_.get() != nullptr;
    }
  }
  if (server_thread_ && make_servers) servers_ = make_servers(server_thread_.get());
  // A proxy that was set beforehand is kept; otherwise the factory's proxy is owned by
  // own_asproxy_ and asproxy_ merely points to it. destroy relies on that difference.
  if (asproxy_ == nullptr && server_thread_) {
    const sk_asproxy_factory make_proxy = sk_get_asproxy_factory();
    if (make_proxy) own_asproxy_ = make_proxy(server_thread_.get());
    asproxy_ = own_asproxy_.get();
  }
  handler_ = std::make_unique<sk_sharing_data_handler>(static_cast<sk_sharing_data_sink*>(this));
  sink_ = sink;
  password_ = generate_passcode();
  std::string user = plat::os::user_name();
  // A user name of more than 63 bytes is dropped rather than cut, which leaves the bare prefix as
  // the name.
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

// Takes the instance apart in dependency order: the timer while its thread still runs, then the
// thread, the servers, the proxy's outputs, the proxy, and last the handler, once the window has
// let go of it.
bool if_skylent_impl::destroy() {
  IMPL_LOG("stop server thread");
  // Nothing the thread still holds may outlive the instance's parts: the timer goes first.
  if (server_thread_) run_on_server_thread([this] { refresh_timer_.reset(); });
  if (own_thread_ && server_thread_) {
    tqn::thread_mgr_t* mgr = tqn::thread_mgr_t::existing();
    if (mgr != nullptr) mgr->remove_thread(server_thread_->os_thread_id());
  }
  server_thread_.reset();
  own_thread_ = false;
  IMPL_LOG("destroy skylent");
  servers_.reset();
  {
    // The render windows stay with the main window: the proxy lets go of them first.
    std::lock_guard<std::mutex> g(proxy_outputs_mu_);
    for (const auto& [id, render] : proxy_outputs_)
      if (asproxy_ != nullptr) asproxy_->remove_output(render);
    proxy_outputs_.clear();
  }
  if (own_asproxy_) {  // a test's proxy stays its own
    asproxy_ = nullptr;
    own_asproxy_.reset();
  }
  // The window's render must not hand a frame to a handler that is going.
  if (window_ != nullptr && handler_) window_->set_sharing_data_handler(nullptr);
  handler_.reset();
  sink_ = nullptr;
  // Overwrites the characters before clear(), which by itself only sets the length to 0 and leaves
  // them in the buffer.
  password_.assign(password_.size(), '\0');
  password_.clear();
  return true;
}

// Runs the work on the server thread and returns when it is over, so callers may capture their
// locals by reference. False means that there is no thread, that the message could not be posted,
// or that it was released without running.
bool if_skylent_impl::run_on_server_thread(const std::function<void()>& work) {
  tqn::thread_wrapper_t* t = server_thread_.get();
  if (t == nullptr) return false;
  // A call from the server thread itself runs directly: waiting there for a message that only this
  // thread can execute would never end.
  if (on_thread(t)) {
    work();
    return true;
  }
  // Shared between waiter and message, so the mutex and condition variable last until both are
  // finished with them.
  auto state = std::make_shared<call_state>();
  if (t->post_msg(new call_msg(work, state)) != 0) return false;
  std::unique_lock<std::mutex> g(state->mu);
  state->cv.wait(g, [&] { return state->done; });
  return state->ran;
}

// Does not wait, so the work may run after the caller has returned: it must not capture the
// caller's locals by reference. True says the message was queued, not that it ran.
bool if_skylent_impl::post_to_server_thread(const std::function<void()>& work) {
  tqn::thread_wrapper_t* t = server_thread_.get();
  if (t == nullptr) return false;
  return t->post_msg(new call_msg(work, nullptr)) == 0;
}

void if_skylent_impl::schedule_refresh_timer() {
  // Server-thread message 10: every 120000 ms without limit, not rounded.
  auto work = [this] {
    if (!refresh_timer_) refresh_timer_ = std::make_unique<tqn::timer_elem_t>(1, server_thread_.get());
    // start and publish can both ask for the timer; a second request while it is running must not
    // schedule it again.
    if (!refresh_timer_->is_scheduled()) {
      refresh_timer_->schedule(this, kRefreshMs, static_cast<uint32_t>(-1), true);
    }
  };
  tqn::thread_wrapper_t* t = server_thread_.get();
  if (on_thread(t)) work();
  else post_to_server_thread(work);
}

// Cancels the timer but keeps the object, which schedule_refresh_timer can use again. Since the
// call waits, the cancel is done when true is returned.
bool if_skylent_impl::remove_timer() {
  IMPL_LOG("call %s (%x, %x)", "remove_timer", 0, 0);
  return run_on_server_thread([this] {
    if (refresh_timer_) refresh_timer_->cancel();
  });
}

bool if_skylent_impl::uninit_protocol() {
  IMPL_LOG("call %s (%x, %x)", "uninit_protocol", 0, 0);
  if (!servers_) return false;
  return run_on_server_thread([this] { servers_->player_uninit(true); });
}

// Waits until the server thread has been through on_close_connections. The reason goes to the
// servers unchanged: stop_everything gives 4, event 113 gives 1 or 2.
bool if_skylent_impl::close_connections(int32_t reason) {
  IMPL_LOG("call msg function param %s (%x, %x)", "close_connections", reason, 0);
  return run_on_server_thread([this, reason] { on_close_connections(reason); });
}

bool if_skylent_impl::close_asproxy_connections(int32_t reason) {
  IMPL_LOG("call msg function param %s (%x, %x)", "close_asproxy_connections", reason, 0);
  return run_on_server_thread([this, reason] { on_close_asproxy_connections(reason); });
}

void if_skylent_impl::on_close_connections(int32_t reason) {
  IMPL_LOG("close all connections: %d, %d", reason, 0);
  if (servers_) servers_->close_connections(reason);
}

void if_skylent_impl::on_close_asproxy_connections(int32_t reason) {
  IMPL_LOG("close all asproxy connections: %d", reason);
  if (asproxy_) asproxy_->close_all_auth_adaptor(reason);
}

void if_skylent_impl::restart_player() {
  // init_.window is filled in by start, so before the first start there is nothing to play into
  // and the call does nothing.
  if (!servers_ || init_.window == nullptr) return;
  servers_->player_start(init_.window, cache_folder_.c_str());
}

// Brings up the servers and the share proxy, tells the room application, fills the window and then
// announces the receiver. A second call while started returns true and changes nothing, so new
// flags take effect only after a stop.
bool if_skylent_impl::start(int32_t flags) {
  if (started_) {
    IMPL_LOG("call another start: %d", 1);
    return true;
  }
  if (!servers_ || asproxy_ == nullptr || !handler_ || window_ == nullptr) return false;
  // Two bits of flags are read here: 2 turns on the pushing of audio data, 1 suppresses the
  // advertising. With flags 3 the audio is pushed and the receiver is not advertised.
  handler_->enable_push_audio_data((flags & 2) != 0);
  window_->set_sharing_data_handler(handler_.get());
  // Stays null for pass type 0, so the servers get no password at all even though password_ may
  // hold one.
  const char* password = nullptr;
  if (pass_type_ > 0) {
    window_->set_passcode(password_.c_str(), static_cast<int32_t>(password_.size()));
    password = password_.c_str();
  }
  // Whether the receiver is advertised follows the flag from here on, so an event during the
  // starts cannot advertise a receiver that asked for none.
  published_ = (flags & 1) == 0;
  init_ = sk_server_init{};
  init_.flags = static_cast<uint32_t>(flags);
  init_.window = window_->get_render_target();
  init_.audio_sink = handler_.get();
  init_.data_sink = static_cast<liveplay_data_it*>(handler_.get());
  init_.server_sink = this;
  wchar_t cache[260] = {};
  if (winhelper::get_cache_folder(cache)) std::wmemcpy(init_.cache_path, cache, 260);
  cache_folder_ = init_.cache_path;
  const std::string name = service_name_utf8_;
  // The chain ends at the first start that fails, so the later ones are not tried; stop_everything
  // below clears up after whatever did start.
  bool ok = servers_->start_airtune(password, name.c_str(), init_) &&
            servers_->start_airplay(password, name.c_str(), init_) && servers_->start_mirror(init_) &&
            asproxy_->start(name.c_str(), init_);
  const uintptr_t hwnd = window_->get_hwnd();
  if (ok && sink_ != nullptr) {
    // The room application gets the window handle here. Only a failed call (-9999) ends the start;
    // an undelivered message (1) is accepted.
    if (sink_->on_message(770, static_cast<int32_t>(hwnd), nullptr, 0) == kSinkCallFailed) ok = false;
  }
  if (!ok) {
    // Whatever started is stopped again before the failure is reported.
    stop_everything();
    published_ = true;
    return false;
  }
  handler_->set_main_window(hwnd);
  started_ = true;
  char ssid[33] = {};
  // An SSID has at most 32 bytes; the 33rd element leaves room for the terminator.
  winhelper::get_connected_wifi_ssid(ssid);
  wifi_name_ = std::string(ssid).substr(0, 63);
  window_->set_wifi_name(wifi_name_.c_str(), static_cast<int32_t>(wifi_name_.size()));
  {
    std::lock_guard<std::recursive_mutex> g(app_lock());
    window_->set_service_name(service_name_.c_str(), static_cast<int32_t>(service_name_.size()));
  }
  window_->load_theme();
  window_->reset_view();
  schedule_refresh_timer();
  IMPL_LOG("skylent started: %d, %p, %d, %d", flags, reinterpret_cast<void*>(hwnd), pass_type_,
           published_ ? 1 : 0);
  // The player belongs to the server thread's work: run there (at once when we are on it).
  auto init_player = [this] { servers_->player_init(init_.window, cache_folder_.c_str()); };
  if (on_thread(server_thread_.get())) init_player();
  else if (!post_to_server_thread(init_player)) IMPL_LOG("skylent started: no player");
  int32_t width = 1600, height = 900;
  winhelper::get_monitor_size(&width, &height, hwnd);
  // Senders are offered a size between 1600 x 900 and 1920 x 1080: a 2560 x 1440 monitor gives
  // 1920 x 1080, one of 1366 x 768 gives 1600 x 900. The sides are limited separately, so the
  // monitor's proportions may change.
  width = std::clamp(width, 1600, 1920);
  height = std::clamp(height, 900, 1080);
  servers_->set_screen_resolution(width, height, width, height);
  asproxy_->set_screen_size(width, height);
  if (sink_ != nullptr) sink_->on_message(772, 1, nullptr, 0);
  if ((flags & 1) == 0) {
    uint8_t info[264];
    fill_service_info(info);
    if (sink_ != nullptr) sink_->on_message(773, 0, info, sizeof info);
    published_ = true;
  } else {
    published_ = false;
  }
  IMPL_LOG("skylent started end: %d, %p, %d, %d, %d", flags, reinterpret_cast<void*>(hwnd), pass_type_,
           published_ ? 1 : 0, 1);
  return true;
}

// Stops every part, and also serves a start that got only halfway. The timer goes first so that no
// tick advertises the receiver again meanwhile; connections close before their servers stop, and
// the player is released last.
void if_skylent_impl::stop_everything() {
  remove_timer();
  if (servers_) servers_->clear_sender_state();
  close_connections(4);
  close_asproxy_connections(4);
  if (window_ != nullptr) window_->set_sharing_data_handler(nullptr);
  if (servers_) servers_->stop_servers();
  if (asproxy_ != nullptr) asproxy_->stop();
  uninit_protocol();
  started_ = false;
}

bool if_skylent_impl::stop() {
  IMPL_LOG("impl call stop: %d", started_ ? 1 : 0);
  if (!servers_ || asproxy_ == nullptr) return false;
  // Stopping an instance that is not started counts as success and leaves the window alone.
  if (!started_) {
    IMPL_LOG("call another stop: %d", 0);
    return true;
  }
  stop_everything();
  if (window_ != nullptr) {
    if (window_->is_visible()) window_->show_window(2, false);
    window_->show_window(1, false);
    // Event 112 closes the render view however many senders are still counted, and reports the end
    // to the sink if the view was open.
    on_server_msg(112, 0, nullptr, 0);
    IMPL_LOG("window is invisible: %d", window_->is_visible() ? 0 : 1);
  }
  return true;
}

// Announces or withdraws both services, RAOP and AirPlay, on the server thread, and waits for it.
// Do not call it from another thread with the app lock held: the work takes that lock on the
// server thread while the caller waits, and neither would go on.
bool if_skylent_impl::register_bonjour_service(bool publish) {
  if (!servers_) return false;
  bool result = false;
  auto work = [this, publish, &result] {
    std::lock_guard<std::recursive_mutex> g(app_lock());
    if (publish) {
      // Both results are taken before they are combined, so a failure of the first service does
      // not keep the second from being started.
      const bool raop = servers_->start_bonjour(true, service_name_utf8_.c_str());
      const bool airplay = servers_->start_bonjour(false, service_name_utf8_.c_str());
      result = raop && airplay;
    } else {
      servers_->stop_bonjour(true);
      servers_->stop_bonjour(false);
      result = true;
    }
    IMPL_LOG("register bonjour service: %d, %d", publish ? 1 : 0, result ? 1 : 0);
  };
  if (!run_on_server_thread(work)) return false;
  return result;
}

bool if_skylent_impl::restart_bonjour_service() {
  IMPL_LOG("restart bonjour: %d", published_ ? 1 : 0);
  if (!published_) return false;
  // Withdraws first and then announces again with the current name; the result is that of the
  // announcement alone.
  register_bonjour_service(false);
  return register_bonjour_service(true);
}

// Renews the advertising at each tick. While published_ is false the tick changes nothing, so the
// timer may run for a receiver that is not advertised.
void if_skylent_impl::on_timer(tqn::timer_it*) {
  IMPL_LOG("register bonjour service in timer.");
  restart_bonjour_service();
}

bool if_skylent_impl::publish(bool publish) {
  // published_ and the timer change only when this succeeded; after a failure the earlier state
  // stands.
  const bool ok = register_bonjour_service(publish);
  if (ok) {
    if (publish) {
      if (!published_) schedule_refresh_timer();
      if (window_ != nullptr) {
        std::lock_guard<std::recursive_mutex> g(app_lock());
        window_->set_service_name(service_name_.c_str(), static_cast<int32_t>(service_name_.size()));
      }
      uint8_t info[264];
      fill_service_info(info);
      if (sink_ != nullptr) sink_->on_message(773, 0, info, sizeof info);
      published_ = true;
    } else {
      remove_timer();
      published_ = false;
    }
  }
  IMPL_LOG("skylent publish: %s, %d, %d, %d", publish ? "true" : "false", ok ? 1 : 0,
           published_ ? 1 : 0, started_ ? 1 : 0);
  return ok;
}

// Modes 1 and 3 set show_flag_ and the others clear it; on_server_msg uses the flag later to
// decide whether the render view comes to the foreground. With an active sender view 2 is shown,
// otherwise view 1, and that only when foreground_on_end_ is set.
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
  // Only adding (1) and moving (5) use the rectangle, so the other operations are not refused for
  // what those fields hold.
  if ((op == 1 || op == 5) && !window_rect_fits(r)) {
    // Every window keeps its pixels: a side past the bound would ask for gigabytes.
    IMPL_LOG("operate render window refused: %d x %d at %d, %d is past %d pixels a side", r.width, r.height, r.x,
             r.y, kMaxWindowSide);
    return false;
  }
  switch (op) {
    case 1: {
      const int32_t made = window_->add_window(&r);
      const uint32_t u = static_cast<uint32_t>(made);
      // The new identifier goes back in the caller's block, low byte first: 258 is written as 02
      // 01 00 00. The bytes are written for a failed add as well, so the return value decides.
      for (int i = 0; i < 4; ++i) block[20 + i] = static_cast<uint8_t>(u >> (8 * i));
      return made > 0;
    }
    case 2: {
      // Attached first, then handed to the share proxy. The window is shown only while a sender is
      // active, and then the result is that of showing it, not of attaching.
      bool ok = window_->attach_render(id, true);
      hand_render_to_proxy(id);
      if (sender_active_) ok = window_->show_render_window(id, true);
      return ok;
    }
    case 3:
      // Undoes operation 2 from the outside in: hidden, taken from the proxy, and detached once
      // nothing of the proxy's draws into it.
      window_->show_render_window(id, false);
      take_render_from_proxy(id);
      return window_->attach_render(id, false);
    case 4:
      // A window removed while the share proxy still draws into it would leave the proxy a
      // freed render: it is taken back first.
      take_render_from_proxy(id);
      return window_->remove_window(id);
    case 5:
      return window_->move_window(id, &r);
    default:
      return false;
  }
}

void if_skylent_impl::hand_render_to_proxy(int32_t id) {
  if (asproxy_ == nullptr) return;
  std::lock_guard<std::mutex> g(proxy_outputs_mu_);
  // Each window is handed over at most once, so repeating operation 2 does not add the same output
  // twice.
  if (proxy_outputs_.count(id)) return;
  void* render = window_->get_render_of_render_window(id);
  IMPL_LOG("hand render window to the share proxy: %d, %p", id, render);
  if (render == nullptr) return;
  asproxy_->add_output(render);
  // The pointer itself is kept, so that the removal names exactly the render that was added,
  // without asking the window again.
  proxy_outputs_[id] = render;
}

void if_skylent_impl::take_render_from_proxy(int32_t id) {
  std::lock_guard<std::mutex> g(proxy_outputs_mu_);
  auto it = proxy_outputs_.find(id);
  // Unknown or already returned identifiers end here, which lets operations 3 and 4 follow each
  // other on one window.
  if (it == proxy_outputs_.end()) return;
  IMPL_LOG("take render window from the share proxy: %d, %p", id, it->second);
  if (asproxy_ != nullptr) asproxy_->remove_output(it->second);
  proxy_outputs_.erase(it);
}

// Checks and stores one setting, or passes it to the part it belongs to. The result is false for
// an unknown code, data that is too short or lacks its terminator, or a part that is not there;
// the setting then keeps its old value.
bool if_skylent_impl::set_caps(int32_t code, const uint8_t* data, int32_t length) {
  if (length < 0) length = 0;
  const bool secret = code == sk_caps_password || code == sk_caps_share_auth_code || code == sk_caps_share_crypto;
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
    case sk_caps_service_name:  // service name, UTF-16 with its terminator
      if (has && wide_terminated(data, length)) {
        std::u16string units;
        for (int32_t i = 0; i + 1 < length; i += 2) {
          const char16_t u = static_cast<char16_t>(data[i] | data[i + 1] << 8);
          if (u == 0) break;
          units.push_back(u);
        }
        std::wstring name = plat::text::utf16_to_wide(units);
        // Two limits apply: 63 wide characters here, then 62 UTF-8 bytes in
        // get_service_name_in_utf8. The new name is not advertised from here; the next publish or
        // timer renewal picks it up.
        if (name.size() > 63) name.resize(63);
        {
          std::lock_guard<std::recursive_mutex> g(app_lock());
          service_name_ = name;
          get_service_name_in_utf8();
        }
        result = true;
      }
      break;
    case sk_caps_password:  // password: narrow text or nothing
      // No data is a valid request that removes the password, unlike most codes here, which refuse
      // it.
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
    case sk_caps_pass_type:
      if (has && length >= 4) {
        const int32_t v = read_i32(data);
        IMPL_LOG("pass type: %d", v);
        if (v >= 0 && v <= 2) {
          pass_type_ = v;
          result = true;
        }
      }
      break;
    case sk_caps_suppress_pass_window:
      if (has && length >= 4) {
        suppress_password_window_ = read_i32(data) != 0;
        IMPL_LOG("suppress password window: %d", suppress_password_window_ ? 1 : 0);
        result = true;
      }
      break;
    case sk_caps_screen_rect:
      if (has && length >= 16 && window_) {
        sk_window_rect r{read_i32(data), read_i32(data + 4), read_i32(data + 8),
                         read_i32(data + 12)};
        if (window_rect_fits(r)) {
          result = window_->set_screen_rect(&r);
        } else {
          IMPL_LOG("screen rect refused: %d x %d at %d, %d", r.width, r.height, r.x, r.y);
        }
      }
      break;
    case sk_caps_window_mode:
      if (has && length >= 4 && window_) result = window_->set_option(sk_caps_window_mode, read_i32(data));
      break;
    case sk_caps_window_option:
      // The option is always passed on, but its own result does not count: a value of sufficient
      // length is reported as accepted.
      if (has && length >= 4 && window_) result = window_->set_option(sk_caps_window_option, read_i32(data)) || true;
      break;
    case sk_caps_share_auth_code:
      if (has && asproxy_ && narrow_terminated(data, length)) {
        asproxy_->set_auth_code(reinterpret_cast<const char*>(data));
        result = true;
      }
      break;
    case sk_caps_audio_device:
      // Reports success without changing the device. One to three bytes are too short for an index
      // and are refused.
      if (data == nullptr || length == 0) {
        result = true;  // the player's option 11 without a value
      } else if (length >= 4 && asproxy_) {
        asproxy_->set_audio_device_idx(read_i32(data));
        result = true;
      }
      break;
    case sk_caps_enable_push_as_data:
      if (has && handler_) {
        IMPL_LOG("sk_caps_enable_push_as_data = %d", data[0]);
        handler_->enable_push_as_data(data[0] != 0);
        result = true;
      }
      break;
    case sk_caps_as_shmname:
      if (has && handler_) {
        handler_->set_as_shmname(data, length);
        result = true;
      }
      break;
    case sk_caps_share_single_sender:
      if (has && asproxy_) {
        asproxy_->set_single_sender(data[0] != 0);
        result = true;
      }
      break;
    case sk_caps_share_permit:
      if (has && asproxy_ && narrow_terminated(data, length)) {
        asproxy_->set_permit(reinterpret_cast<const char*>(data));
        result = true;
      }
      break;
    case sk_caps_foreground_on_end:
      if (has) {
        foreground_on_end_ = data[0] != 0;
        result = true;
      }
      break;
    case sk_caps_share_crypto:
      // The 264 bytes are the key field (0 to 127), its length (128), the IV field (132 to 259)
      // and its length (260). Both lengths must be at most 128, or the proxy would be told to read
      // beyond the field it is given.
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

// Replaces the on-screen passcode and gives the new one to the window, the servers and the sink,
// so that all three agree. Pass types 0 and 1 are left alone: the room's own password must not be
// replaced by a random one.
bool if_skylent_impl::change_passcode() {
  if (pass_type_ != 2) return false;
  password_ = generate_passcode();
  if (window_) window_->set_passcode(password_.c_str(), static_cast<int32_t>(password_.size()));
  if (servers_) servers_->set_password(password_.c_str());
  IMPL_LOG("change password");  // the passcode itself is not logged
  if (sink_) {
    // The terminator is sent too: "0042" goes out as 5 bytes.
    sink_->on_message(774, 0, reinterpret_cast<const uint8_t*>(password_.c_str()),
                      static_cast<uint32_t>(password_.size() + 1));
  }
  return true;
}

// Lays out three zero-terminated texts: the Wi-Fi name at 0, the service name at 128 and the
// password at 256. The block is zeroed first and each copy stops short of its field's end, so the
// terminators are always there. A password of more than 7 characters is shortened in this block
// only.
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

// Handles an event in two steps: the switch acts on it and notes whether the render view was
// opened or closed, then the window and the sink are updated for that change. Events that change
// neither, such as a second sender joining, skip the second step.
int32_t if_skylent_impl::on_server_msg(int32_t event, int32_t type, void* data, int32_t length) {
  // Only events 107 to 111 carry a reason for the end: types 1 and 2 pass through, any other type
  // becomes 0.
  const int32_t reason = (event >= 107 && event <= 111) ? (type == 1 ? 1 : type == 2 ? 2 : 0) : 0;
  IMPL_LOG("if_skylent_impl::on_server_msg: %d, %d, %d", event, type, length);
  bool started = false;
  bool ended = false;
  // Hiding of render type n: leave the render view first when this hide closes it.
  auto hide = [&](int32_t n) {
    if (window_ == nullptr) return false;
    // Has to be asked before show_render(false, n), which takes the sender off the count and would
    // make the answer wrong.
    if (show_flag_ && window_->will_render_hide(n)) window_->show_window(2, false);
    return window_->show_render(false, n);
  };
  auto show = [&](int32_t n) {
    // True only when the count of senders goes from 0 to 1. A further sender therefore neither
    // changes the passcode nor sends a second start message.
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
    case 105: ended = hide(4); restart_bonjour_service(); break;
    case 106: ended = hide(6); restart_bonjour_service(); break;
    case 107:
    case 111: ended = hide(7); break;
    case 108: ended = hide(6); restart_bonjour_service(); break;
    case 109:
      if (servers_) {
        // The player is stopped and started again before the view is hidden, so it is ready for
        // the next sender.
        servers_->player_stop();
        restart_player();
      }
      ended = hide(4);
      restart_bonjour_service();
      break;
    case 110: ended = hide(5); restart_bonjour_service(); break;
    case 113:
      if (type == 1) {
        close_asproxy_connections(1);
      } else if (type == 2 || type == 3) {
        // Types 2 and 3 become the close reasons 1 and 2. The player is then released and set up
        // anew on the same render target.
        close_connections(type == 2 ? 1 : 2);
        if (servers_) {
          servers_->player_uninit(false);
          if (init_.window != nullptr) servers_->player_init(init_.window, cache_folder_.c_str());
        }
      }
      break;
    case 115:
      // Three UTF-8 texts (title, artist, album), as the RTSP server sends them.
      if (window_ && data != nullptr && length >= static_cast<int32_t>(3 * sizeof(char*))) {
        const char* const* texts = static_cast<const char* const*>(data);
        sk_song_info song;
        song.title = texts[0];
        song.artist = texts[1];
        song.album = texts[2];
        window_->show_song_info(&song);
      }
      break;
    case 116:
      // A UTF-16 text of at most 512 units for the people in the room.
      if (window_ && data != nullptr && length > 0) {
        const char16_t* units = static_cast<const char16_t*>(data);
        std::u16string text;
        // Ends at a zero unit or at the given length, so the text needs no terminator.
        for (int32_t i = 0; i < length && units[i] != 0; ++i) text.push_back(units[i]);
        const std::wstring wide = plat::text::utf16_to_wide(text);
        window_->show_message(wide.c_str(), type);
      }
      break;
    case 112: ended = window_ != nullptr && window_->show_render(false, 9); break;
    case 118:
      // Only the on-screen passcode (type 2) is ever displayed. When the password window is
      // suppressed and there is a sink, the room application gets the code to show instead; the
      // window's stored passcode is updated in both cases.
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
      // This event is a question: data is the caller's buffer, and the pass type is written into
      // it.
      if (data != nullptr && length >= 4) std::memcpy(data, &pass_type_, 4);
      break;
    default:
      break;
  }
  // Taken only after the switch. The advertising work above runs on the server thread under this
  // same lock, and a caller on another thread that already held it would wait forever.
  std::lock_guard<std::recursive_mutex> g(app_lock());
  if (started && window_) {
    // Once a sender is in, the passcode it used is replaced, so the next one needs a new code.
    // Event 104 leaves the code as it is.
    if (event != 104) change_passcode();
    window_->hide_password_window();
    window_->show_window(2, show_flag_);
    window_->show_render_window(0, true);
    sender_active_ = true;
    if (sink_) sink_->on_message(775, event == 104 ? 1 : 0, nullptr, 0);
  }
  if (ended && window_) {
    // Back to view 1, in the foreground only if the room asked for that. sender_active_ is cleared
    // below, so later calls of show and of operation 2 no longer treat a sender as present.
    window_->show_window(1, foreground_on_end_);
    window_->show_render_window(0, false);
    sender_active_ = false;
    if (sink_) sink_->on_message(776, reason, nullptr, 0);
  }
  IMPL_LOG("on server message: %d, %d, %d, %d, %d", event, type, started ? 1 : 0, ended ? 1 : 0,
           sender_active_ ? 1 : 0);
  return 0;
}
