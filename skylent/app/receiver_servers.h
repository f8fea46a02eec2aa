// What the receiver instance uses of the receiving servers (the RTSP, AirPlay and mirroring
// servers with their media player) and of the share proxy. The program installs the real
// ones; tests install recording doubles. Every operation but the posted starts runs on the
// instance's server thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "skylent/server/server_base.h"

namespace tqn {
class thread_wrapper_t;
}

class sk_receiver_servers {
 public:
  virtual ~sk_receiver_servers() = default;
  // The starts post their work to the server thread: false only when a post failed. A listen
  // failure moves the port (RTSP, AirPlay) or arrives later as event 116 (mirroring).
  virtual bool start_airtune(const char* password, const char* name, const sk_server_init& init) = 0;
  virtual bool start_airplay(const char* password, const char* name, const sk_server_init& init) = 0;
  virtual bool start_mirror(const sk_server_init& init) = 0;
  virtual void stop_servers() = 0;
  // The "_raop._tcp" (raop) or "_airplay._tcp" registration under the UTF-8 name.
  virtual bool start_bonjour(bool raop, const char* name) = 0;
  virtual void stop_bonjour(bool raop) = 0;
  // Closes each server's connections when it has any (the mirroring server also when the RTSP
  // server's audio/video data server has some), with the reason.
  virtual void close_connections(int32_t reason) = 0;
  virtual void set_password(const char* text) = 0;
  virtual void set_screen_resolution(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
  // The process-wide sender record back to nobody.
  virtual void clear_sender_state() = 0;
  // The media player in the protocol registry.
  virtual bool player_init(void* render_target, const wchar_t* cache_path) = 0;
  virtual void player_uninit(bool destroy) = 0;
  virtual void player_stop() = 0;
  virtual bool player_start(void* render_target, const wchar_t* cache_path) = 0;
  virtual bool config_player(int option, void* value) = 0;
};

// What the instance uses of the share proxy.
class sk_asproxy {
 public:
  virtual ~sk_asproxy() = default;
  virtual void set_auth_code(const std::string& code) = 0;
  virtual void set_audio_device_idx(int32_t index) = 0;
  virtual void set_single_sender(bool single) = 0;
  virtual void set_permit(const std::string& permit) = 0;
  virtual void set_crypto(const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                          uint32_t iv_length) = 0;
  virtual bool start(const char* name, const sk_server_init& init) { (void)name, (void)init; return true; }
  virtual void stop() {}
  virtual void close_all_auth_adaptor(int32_t reason) { (void)reason; }
  virtual void set_screen_size(int32_t width, int32_t height) { (void)width, (void)height; }
  virtual void add_output(void* render) { (void)render; }
  virtual void remove_output(void* render) { (void)render; }
};

using sk_servers_factory = std::function<std::unique_ptr<sk_receiver_servers>(tqn::thread_wrapper_t*)>;
using sk_asproxy_factory = std::function<std::unique_ptr<sk_asproxy>(tqn::thread_wrapper_t*)>;

// Process-wide: what a new instance's create makes. Without a factory the instance has no
// servers (or no share proxy) and refuses what needs them.
void sk_set_servers_factory(sk_servers_factory factory);
void sk_set_asproxy_factory(sk_asproxy_factory factory);
sk_servers_factory sk_get_servers_factory();
sk_asproxy_factory sk_get_asproxy_factory();

// The real servers over skylent/server on the given thread.
std::unique_ptr<sk_receiver_servers> sk_make_real_servers(tqn::thread_wrapper_t* thread);
// The share proxy (asproxy_server) on the given server thread.
std::unique_ptr<sk_asproxy> sk_make_asproxy(tqn::thread_wrapper_t* thread);
