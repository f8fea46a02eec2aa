// The three servers that face senders: sk_airtune_server (RTSP, port 50000: RAOP audio and the
// RTSP set-up of mirroring; owns the audio/video data server), sk_airplay_server (AirPlay
// HTTP, port 7000) and sk_airplay_mirror_server (port 7100). They run on the application's
// shared server thread: each admits or refuses a connection under the one-sender rule, gives it
// a context and protocol object, hands every complete request to handle_request, sends the
// response and turns the result code into transport state and application events.
//
// close may be called from any thread: off the server thread it runs there (waiting), so the
// connection table is only ever touched on the server thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/sync.h"
#include "skylent/base/bonjour.h"
#include "skylent/server/server_base.h"

class sk_av_server;

// Common part of the three: close on the server thread, the bounded port walk after a listen
// failure.
class sk_front_server : public sk_server {
 public:
  // A listen failure moves the port at most this many times; then the server stays down.
  static constexpr int kMaxPortMoves = 20;

  using sk_server::sk_server;
  bool close(int32_t reason) override;
  void on_msg(const sk_msg_param& param) override;
  void sweep_connections() override;

 protected:
  // The server's close, run on its thread.
  virtual bool close_here(int32_t reason) = 0;
  // Moves the listener to the next port unless the bound is reached: true when it moved.
  bool move_port(const char* log_text);
  // Sends the response bytes on the transport.
  static void send_response(tqn::transport_t* transport, const char* data, int32_t length);
  // Whether a request whose body gathered so far is body_length bytes long is complete.
  static bool request_complete(tqn::transport_t* transport, size_t body_length);
  bool admitted_peer(tqn::transport_t* transport, const std::string& peer, bool known, bool airplay);
  // Admission while the sender record holds nobody (its connection never completed a
  // request): this server's connections from other addresses are closed, so that the newcomer
  // never shares their session or waits for their bound.
  void make_way(tqn::transport_t* transport, const std::string& peer);
  // Whether the connection may idle between requests without bound (see sk_server's bounds).
  virtual bool idle_unbounded(tqn::transport_t*) const { return false; }
  // The response buffer a protocol object writes into.
  struct response_t {
    static constexpr int32_t kRoom = 4095;
    char data[kRoom + 1] = {};
    int32_t length = kRoom;
  };
  // Hands a complete request to the connection's protocol object (kept in *protocol for the
  // server's further calls): its result, or -1 with *protocol null when the connection has none
  // or the body is short of its "Content-Length" (the transport is reset then, so the next
  // request is framed afresh).
  static int run_request(tqn::transport_t* transport, const char* body, int32_t length,
                         std::shared_ptr<if_air_protocol>* protocol, response_t* response);
  // Hands the password state to a new protocol object.
  void prepare_protocol(if_air_protocol* protocol, tqn::transport_t* transport, bool needs_password);
  // A request the protocol refused (result 10) gets no reply, but its sender must not wait for
  // one: one log line says what was refused and why, and the connection closes, which releases
  // what was set up for the refused stream through the server's close handling.
  static void refuse_request(tqn::transport_t* transport, if_air_protocol* protocol, const char* server);

  int m_moves = 0;
  bool m_gave_up = false;
  std::atomic<bool> m_close_result{false};
};

// What the RTSP and AirPlay servers share: the DNS-SD record, its start and renewal, and the
// start message that fills it.
class sk_registering_server : public sk_front_server {
 public:
  using sk_front_server::sk_front_server;
  bool start_bonjour(const char* service_name);
  bool stop_bonjour();
  const sk_bonjour_record& record() const { return m_record; }

 protected:
  // raop: the "_raop._tcp" registration (plain MAC text, record flag bit 0), else "_airplay._tcp".
  virtual bool is_raop() const = 0;
  // Builds the start information with the adaptor and posts the start.
  bool post_start(tqn::server_adaptor_base_t* adaptor, int32_t port, const char* password,
                  const char* service_name, const sk_server_init& init);
  // The start message: listen, then fill the record and register unless told not to.
  void on_start(const sk_msg_param& param);
  // A listen failure: move to the next port and renew the registration with it.
  void on_listen_failure(const char* log_text);

  sk_bonjour_record m_record{};

 private:
  void register_record();
  void unregister_record();
  bool registration_running();
};

class sk_airtune_server : public sk_registering_server {
 public:
  explicit sk_airtune_server(tqn::thread_wrapper_t* thread);

  bool start(const char* password, const char* service_name, const sk_server_init& init);
  bool stop() override;
  bool set_password(const char* text);
  void set_screen_resolution(int32_t a, int32_t b, int32_t c, int32_t d);

  void on_msg(const sk_msg_param& param) override;
  void on_connect(int32_t result, tqn::transport_t* transport) override;
  void on_send(int32_t result, tqn::transport_t* transport) override;
  void on_close(int32_t reason, tqn::transport_t* transport) override;
  int32_t on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) override;
  bool on_stop_server() override;

  sk_av_server* av_server() const { return m_av_server.get(); }

 protected:
  ~sk_airtune_server() override;
  bool close_here(int32_t reason) override;
  bool is_raop() const override { return true; }
  bool idle_unbounded(tqn::transport_t* transport) const override;

 private:
  // Stops the audio/video server, waiting, and clears ports_ready.
  void stop_av();
  bool wait_ports_ready();

  tqn::ref_auto_ptr<tqn::thread_wrapper_t> m_av_thread;
  tqn::ref_auto_ptr<sk_av_server> m_av_server;
  plat::sync::event m_ports_ready{false, false};
  std::atomic<bool> m_stopping{false};
  std::atomic<int32_t> m_desktop_width{0}, m_desktop_height{0};
  std::atomic<int32_t> m_mobile_width{0}, m_mobile_height{0};
};

class sk_airplay_server : public sk_registering_server {
 public:
  explicit sk_airplay_server(tqn::thread_wrapper_t* thread);

  bool start(const char* password, const char* service_name, const sk_server_init& init);
  bool stop() override;

  void on_msg(const sk_msg_param& param) override;
  void on_connect(int32_t result, tqn::transport_t* transport) override;
  void on_send(int32_t, tqn::transport_t*) override {}
  void on_close(int32_t reason, tqn::transport_t* transport) override;
  int32_t on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) override;
  bool on_stop_server() override;

  // The reverse channel (read on the server's thread).
  tqn::transport_t* reverse() const { return m_reverse.get(); }

 protected:
  ~sk_airplay_server() override;
  bool close_here(int32_t reason) override;
  bool is_raop() const override { return false; }
  // The reverse channel waits for our events; while something is shown the sender may have
  // nothing to ask for as long as it is on screen.
  bool idle_unbounded(tqn::transport_t* transport) const override {
    return transport == m_reverse.get() || m_playing;
  }

 private:
  // Held with its own reference, and dropped whichever connection closes, so that a request on
  // another connection never reaches a closed one.
  tqn::ref_auto_ptr<tqn::transport_t> m_reverse;
  // "address:port" the sender opened the reverse channel from: the "Host" of every request
  // sent on it (HTTP/1.1 servers refuse a request without one).
  std::string m_reverse_host;
  bool m_playing = false;
};

class sk_airplay_mirror_server : public sk_front_server {
 public:
  explicit sk_airplay_mirror_server(tqn::thread_wrapper_t* thread);

  bool start(const sk_server_init& init);
  bool stop() override;

  void on_connect(int32_t result, tqn::transport_t* transport) override;
  void on_send(int32_t, tqn::transport_t*) override {}
  void on_close(int32_t reason, tqn::transport_t* transport) override;
  int32_t on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) override;

 protected:
  ~sk_airplay_mirror_server() override;
  bool close_here(int32_t reason) override;

 private:
  tqn::transport_t* m_stream = nullptr;
};
