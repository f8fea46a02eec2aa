// sk_av_server: the audio/video data ports of the admitted RTSP sender. UDP P (audio data),
// P + 1 (audio control) and P + 2 (timing), TCP P + 3 (video data: the mirroring stream) and
// P + 4 (video event), P drawn at every start. Audio datagrams go whole to the owner's
// protocol object (on_audio_packet), stream bytes to its on_mirror_data; the first of each
// after a reset raises event 101 or 103. Everything runs on the server's own thread.
//
// Only the owner's address may use the ports: a connection or datagram sender from another
// address is closed at once (logged once per address), so nobody else can feed the session or
// make the server hold buffers. A new video-data connection of the sender replaces the last.
#pragma once

#include <atomic>
#include <set>
#include <string>

#include "platform/sync/sync.h"
#include "skylent/server/server_base.h"

class sk_av_server : public sk_server {
 public:
  explicit sk_av_server(tqn::thread_wrapper_t* thread);

  // Stores the event and the record and posts the start: whether it was posted.
  bool start(plat::sync::event* ports_ready, const sk_server_init& init);
  // Stops and waits for the stop to have run (refused on the server's own thread).
  bool stop() override;
  bool stop_play();
  bool set_audio_data_ready(bool ready);
  bool set_video_data_ready(bool ready);
  // A set-up of stream 96 (audio) or 110 (video) was answered: the first data of the stream
  // after it raises its event (101 or 103) once, whether it reaches this server's thread before
  // or after any message the set-up sent. Any thread.
  void note_set_up(int32_t stream);
  // The RTSP connection whose protocol object receives the data.
  void set_owner(tqn::transport_t* transport);
  tqn::transport_t* owner();

  int32_t audio_data_port() const { return m_listener.port; }
  int32_t audio_control_port() const { return m_control.port; }
  int32_t timing_port() const { return m_timing.port; }
  int32_t video_data_port() const { return m_video_data.port; }
  int32_t video_event_port() const { return m_video_event.port; }
  bool audio_ready() const { return m_audio_ready; }
  bool video_ready() const { return m_video_ready; }

  void on_msg(const sk_msg_param& param) override;
  void on_connect(int32_t result, tqn::transport_t* transport) override;
  void on_send(int32_t, tqn::transport_t*) override {}
  void on_close(int32_t reason, tqn::transport_t* transport) override;
  int32_t on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) override;
  bool on_stop_server() override;

  // The process-wide port base (7200 plus the number of earlier starts).
  static int32_t port_base();

 private:
  ~sk_av_server() override;
  void on_start_server_av();
  void on_stop_play();
  void on_set_data_ready(const sk_msg_param& param);
  static int32_t local_port(tqn::transport_t* transport);

  sk_listener m_control;
  sk_listener m_timing;
  sk_listener m_video_data;
  sk_listener m_video_event;
  plat::sync::event* m_ports_ready = nullptr;
  tqn::transport_t* m_owner = nullptr;        // under the audio/video lock
  std::string m_owner_peer;                    // under the audio/video lock
  bool m_audio_ready = false;
  bool m_video_ready = false;
  // Set-ups counted by note_set_up, and the count the last event was raised for.
  std::atomic<uint32_t> m_audio_setups{0};
  std::atomic<uint32_t> m_video_setups{0};
  uint32_t m_audio_seen = 0;
  uint32_t m_video_seen = 0;
  tqn::transport_t* m_video_connection = nullptr;
  std::set<std::string> m_refused_peers;
};
