/*
 * Adapts the RTSP, AirPlay and mirroring servers and the share proxy to the two abstract
 * interfaces a receiver instance works through, mostly by passing calls on. The factories that
 * make these adapters sit in two process-wide slots behind one mutex and are handed out as copies.
 * Calls for the media player go to a protocol object looked up at each call, not to one of the
 * three servers. Renders arrive as untyped pointers and are turned into video inputs before the
 * proxy gets them.
 */
#include "skylent/app/receiver_servers.h"

#include <mutex>

#include "skylent/server/asproxy_server.h"
#include "skylent/server/av_server.h"
#include "skylent/server/server_protocol.h"
#include "skylent/server/servers.h"

namespace {

// Made on first use and never deleted, as are both slots below, so a call during static
// construction or process exit still finds a live mutex and slot.
std::mutex& factory_lock() {
  static std::mutex* m = new std::mutex();
  return *m;
}
sk_servers_factory& servers_factory() {
  static sk_servers_factory* f = new sk_servers_factory();
  return *f;
}
sk_asproxy_factory& asproxy_factory() {
  static sk_asproxy_factory* f = new sk_asproxy_factory();
  return *f;
}

// The three servers share one thread and live as long as this object holds its references.
// Constructing it starts nothing: each start is a separate call, and its result is handed back
// unchanged.
class real_servers final : public sk_receiver_servers {
 public:
  explicit real_servers(tqn::thread_wrapper_t* thread)
      : airtune_(new sk_airtune_server(thread)),
        airplay_(new sk_airplay_server(thread)),
        mirror_(new sk_airplay_mirror_server(thread)) {}

  bool start_airtune(const char* password, const char* name, const sk_server_init& init) override {
    return airtune_->start(password, name, init);
  }
  bool start_airplay(const char* password, const char* name, const sk_server_init& init) override {
    return airplay_->start(password, name, init);
  }
  bool start_mirror(const sk_server_init& init) override { return mirror_->start(init); }
  void stop_servers() override {
    airtune_->stop();
    airplay_->stop();
    mirror_->stop();
  }
  bool start_bonjour(bool raop, const char* name) override {
    return raop ? airtune_->start_bonjour(name) : airplay_->start_bonjour(name);
  }
  void stop_bonjour(bool raop) override {
    if (raop) airtune_->stop_bonjour();
    else airplay_->stop_bonjour();
  }
  // A server without connections is not asked to close. The mirroring server also closes on behalf
  // of the audio/video data server, which may be absent: with no mirroring connection but
  // audio_ready() true, mirror_->close still runs with the same reason.
  void close_connections(int32_t reason) override {
    if (airtune_->connection_count() > 0) airtune_->close(reason);
    if (airplay_->connection_count() > 0) airplay_->close(reason);
    sk_av_server* av = airtune_->av_server();
    const bool av_busy = av != nullptr && (av->audio_ready() || av->video_ready());
    if (mirror_->connection_count() > 0 || av_busy) mirror_->close(reason);
  }
  void set_password(const char* text) override { airtune_->set_password(text); }
  void set_screen_resolution(int32_t a, int32_t b, int32_t c, int32_t d) override {
    airtune_->set_screen_resolution(a, b, c, d);
  }
  void clear_sender_state() override {
    sk_server_state& s = sk_server_state::instance();
    s.set_airplay(false, nullptr, std::string());
    s.set_airtune(false, nullptr, std::string());
    s.reset(false);
  }
  // The protocol object may be null. The player calls that return a bool then report false, and
  // the void ones do nothing.
  bool player_init(void* target, const wchar_t* cache) override {
    sk_server_protocol* p = sk_server_protocol::new_instance();
    return p != nullptr && p->init(target, cache);
  }
  void player_uninit(bool destroy) override {
    if (sk_server_protocol* p = sk_server_protocol::new_instance()) p->uninit(destroy);
  }
  void player_stop() override {
    if (sk_server_protocol* p = sk_server_protocol::new_instance()) p->stop_player();
  }
  bool player_start(void* target, const wchar_t* cache) override {
    sk_server_protocol* p = sk_server_protocol::new_instance();
    return p != nullptr && p->start_player(target, cache);
  }
  bool config_player(int option, void* value) override {
    sk_server_protocol* p = sk_server_protocol::new_instance();
    return p != nullptr && p->config_player(option, value);
  }

 private:
  tqn::ref_auto_ptr<sk_airtune_server> airtune_;
  tqn::ref_auto_ptr<sk_airplay_server> airplay_;
  tqn::ref_auto_ptr<sk_airplay_mirror_server> mirror_;
};

// The video consumer behind a render the main window hands out (its ITqnUnknown), or null. The
// renders are not reference counted: the reference the query gives needs no release, but one
// is given back all the same for a consumer that counts.
Pelam::IVideoInput* video_input_of(void* render) {
  if (render == nullptr) return nullptr;
  Pelam::IVideoInput* input = nullptr;
  if (static_cast<Pelam::ITqnUnknown*>(render)->QueryInterface(Pelam::IVideoInput::kIID,
                                                               reinterpret_cast<void**>(&input)) < 0)
    return nullptr;
  if (input) input->Release();
  return input;
}

// The share proxy over asproxy_server. The start record's window is the main window's render: a
// video consumer that the proxy attaches to every bound data connection, as the player draws
// into it; render windows join through add_output.
class real_asproxy final : public sk_asproxy {
 public:
  explicit real_asproxy(tqn::thread_wrapper_t* thread) : server_(new asproxy_server(thread)) {}
  ~real_asproxy() override = default;

  void set_auth_code(const std::string& code) override { server_->set_password(code.c_str()); }
  void set_audio_device_idx(int32_t index) override { server_->set_audio_device_idx(index); }
  void set_single_sender(bool single) override { server_->set_single_sender(single ? 1 : 0); }
  void set_permit(const std::string& permit) override { server_->set_permit(permit.c_str()); }
  void set_crypto(const uint8_t* key, uint32_t key_length, const uint8_t* iv, uint32_t iv_length) override {
    server_->set_crypto(key, key_length, iv, iv_length);
  }
  // The record is copied because the caller's is const and its window has to be replaced by the
  // video input. A render without such an input leaves the window null, and the start still goes
  // ahead.
  bool start(const char* name, const sk_server_init& init) override {
    sk_server_init copy = init;
    copy.window = video_input_of(init.window);
    return server_->start(name, copy);
  }
  void stop() override { server_->stop(); }
  void close_all_auth_adaptor(int32_t reason) override { server_->close_all_auth_adaptor(reason); }
  void set_screen_size(int32_t width, int32_t height) override { server_->set_screen_size(width, height); }
  void add_output(void* render) override {
    if (Pelam::IVideoInput* input = video_input_of(render)) server_->attach_render(input);
  }
  // The input is queried again instead of being remembered from add_output, so the render must
  // still be alive when it is removed. A render without a video input is ignored in both calls.
  void remove_output(void* render) override {
    if (Pelam::IVideoInput* input = video_input_of(render)) server_->detach_render(input);
  }

 private:
  tqn::ref_auto_ptr<asproxy_server> server_;
};

}  // namespace

// Affects later lookups only: a copy already taken keeps working. An empty factory clears the
// slot.
void sk_set_servers_factory(sk_servers_factory factory) {
  std::lock_guard<std::mutex> g(factory_lock());
  servers_factory() = std::move(factory);
}
void sk_set_asproxy_factory(sk_asproxy_factory factory) {
  std::lock_guard<std::mutex> g(factory_lock());
  asproxy_factory() = std::move(factory);
}
// Returns a copy, so the caller runs the factory after the lock is released, and a factory may
// itself use these functions without deadlock. The copy can be empty and must be tested before it
// is called.
sk_servers_factory sk_get_servers_factory() {
  std::lock_guard<std::mutex> g(factory_lock());
  return servers_factory();
}
sk_asproxy_factory sk_get_asproxy_factory() {
  std::lock_guard<std::mutex> g(factory_lock());
  return asproxy_factory();
}

std::unique_ptr<sk_receiver_servers> sk_make_real_servers(tqn::thread_wrapper_t* thread) {
  return std::make_unique<real_servers>(thread);
}
std::unique_ptr<sk_asproxy> sk_make_asproxy(tqn::thread_wrapper_t* thread) {
  return std::make_unique<real_asproxy>(thread);
}
