// sk_server_protocol: the process-wide binding of sender connections to their protocol objects
// (sk_context), and the owner of the media player that every protocol object plays into.
//
// A connection is known by the address of its transport; nothing here calls a transport. The
// RTSP list holds the RTSP session (main: the RTSP connection, second: a port-7100 connection
// that joined it), the AirPlay list the port-7000 sessions (main and the sender's event
// connection). Protocol objects are shared: a caller that found one keeps it alive for its call
// (find_protocol hands out a shared_ptr), so a context destroyed on another thread never frees
// an object in use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "skylent/base/transport.h"
#include "skylent/server/air_protocol.h"
#include "util/lock.h"

class liveplay_it;

// The closed-slot marker of the AirPlay list: a slot whose connection closed while the other
// connection of its session goes on.
inline tqn::transport_t* const sk_closed_slot = reinterpret_cast<tqn::transport_t*>(~static_cast<uintptr_t>(0));

struct sk_context {
  tqn::transport_t* main = nullptr;
  tqn::transport_t* second = nullptr;
  std::shared_ptr<if_air_protocol> protocol;

  // Creates and attaches the protocol object unless there is one.
  void init(const tqn::header_map_t* headers, liveplay_it* player, intptr_t audio_sink);
  // Detaches and drops the protocol object; clears both slots.
  void uninit();
};

// Where protocol objects come from: create_air_protocol unless a test installed a factory.
using sk_protocol_factory = if_air_protocol* (*)(void* context);
void sk_set_protocol_factory(sk_protocol_factory factory, void* context);

// Where the media player comes from (the player library's create and destroy); until the
// receiver application installs them there is no player.
struct sk_player_factory {
  int (*create)(liveplay_it** out) = nullptr;
  int (*destroy)(liveplay_it* player) = nullptr;
};
void sk_set_player_factory(const sk_player_factory& factory);

class sk_server_protocol : public tqn::safe_obj<sk_server_protocol, tqn::thread_mutex_recursive> {
 public:
  static sk_server_protocol* new_instance();

  // render_target: the application's render window, a pointer-sized handle for the player.
  bool init(void* render_target, const wchar_t* cache_path);
  void uninit(bool destroy_player);
  bool start_player(void* render_target, const wchar_t* cache_path);
  bool config_player(int option, void* value);
  void stop_player();
  void destroy_player();

  bool create_context(tqn::transport_t* transport, const tqn::header_map_t* headers,
                      intptr_t audio_sink, bool is_rtsp);
  void create_airplay_context(tqn::transport_t* transport, const tqn::header_map_t* headers,
                              intptr_t audio_sink);
  void destroy_context(tqn::transport_t* transport);
  // The context (valid only under the lock), or null.
  sk_context* find_context(tqn::transport_t* transport);
  std::shared_ptr<if_air_protocol> find_protocol(tqn::transport_t* transport);
  void deliver_audio_packet(tqn::transport_t* transport, const char* data, int32_t length);
  // False when the connection's stream was refused (its parameter sets ask too much).
  bool deliver_mirror_data(tqn::transport_t* transport, const char* data, int32_t length);

  liveplay_it* player() const { return m_player; }
  // Sizes of the lists (tests).
  size_t rtsp_count();
  size_t airplay_count();
  // A copy of the lists (tests).
  std::vector<sk_context> rtsp_contexts();
  std::vector<sk_context> airplay_contexts();

 private:
  sk_server_protocol();
  ~sk_server_protocol() override;

  std::vector<sk_context> m_rtsp;
  std::vector<sk_context> m_airplay;
  liveplay_it* m_player = nullptr;
};
