// Test doubles of the servers' tests: a scripted protocol object, installed as the factory of
// sk_server_protocol, that answers each request with the result its path names ("/r<N>") and
// records what the servers hand it; and a recording sink for the servers' events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "skylent/server/air_protocol.h"
#include "skylent/server/server_base.h"

namespace skylent_test {

// What one scripted object saw; kept after the object is gone.
struct script_record {
  std::mutex mu;
  int id = 0;
  bool attached = false;
  bool detached = false;
  bool authorized = false;
  int authorized_sets = 0;
  std::string password;
  bool has_remembered_key = false;
  uint8_t remembered_key[32] = {};
  air_ports_t ports;
  int ports_set = 0;
  std::vector<int> results;  // in request order
  std::string mirror_bytes;
  std::vector<std::string> audio_packets;
  int32_t mobile_width = 0, mobile_height = 0, desktop_width = 0, desktop_height = 0;
};

// Requests: the request line's path "/r<N>" chooses result N (no number: 0). Headers steer the
// rest: "X-Torn" the torn-down stream (default -1), "X-Session" and "X-Reverse" the session
// ids, "X-Auth: 1" a proof of the password, "X-Key" (64 hex digits) the key pair-verify proved.
// The response is "RTSP/1.0 200 OK" or "HTTP/1.1 200 OK" with "X-R: <N>" and no body.
// Stream bytes that hold "REFUSE" are refused (air_mirror_refused) and not recorded.
class scripted_protocol : public if_air_protocol {
 public:
  explicit scripted_protocol(std::shared_ptr<script_record> record) : rec_(std::move(record)) {}

  int attach(const tqn::header_map_t*, liveplay_it*, intptr_t) override;
  int detach() override;
  int handle_request(tqn::transport_t* transport, const char* body, int32_t body_length, char* out,
                     int32_t* out_length) override;
  void set_authorized(bool authorized) override;
  void get_authorized(bool* authorized) override;
  void set_password(const std::string& password) override;
  void get_session_id(std::string* out) override;
  void get_reverse_session_id(std::string* out) override;
  void get_reverse_request(const char** data, int32_t* length) override;
  void set_ports(const air_ports_t& ports) override;
  void peek_authorization(tqn::transport_t*) override {}
  std::string get_title() override { return "Title"; }
  std::string get_album() override { return "Album"; }
  std::string get_artist() override { return "Artist"; }
  int reset_stream() override { return 0; }
  int on_mirror_data(const char* data, int32_t length) override;
  int on_audio_packet(const char* data, int32_t length) override;
  int get_torn_down_stream() override;
  void set_mobile_display_size(int32_t width, int32_t height) override;
  void set_desktop_display_size(int32_t width, int32_t height) override;
  bool get_verified_sender_key(uint8_t* key) override;
  void set_remembered_sender_key(const uint8_t* key) override;

 private:
  std::shared_ptr<script_record> rec_;
  std::mutex mu_;
  std::string session_, reverse_session_;
  int torn_ = -1;
  bool has_key_ = false;
  uint8_t key_[32] = {};
};

// Installs the scripted factory (every new protocol object is scripted) and keeps the records.
class script_factory {
 public:
  script_factory();
  ~script_factory();
  // The records of the objects made so far, in creation order.
  std::vector<std::shared_ptr<script_record>> records();
  size_t made();
  std::shared_ptr<script_record> last();

 private:
  static if_air_protocol* make(void* self);
  std::mutex mu_;
  std::vector<std::shared_ptr<script_record>> records_;
};

// The servers' events.
class recording_server_sink : public sk_server_sink {
 public:
  struct event_t {
    int32_t id;
    int32_t type;
    std::string data;  // for 116 the text as UTF-8; for 115 the three texts joined by '|'
  };
  int32_t on_server_msg(int32_t id, int32_t type, void* data, int32_t length) override;

  std::vector<event_t> events();
  // Events with the id.
  size_t count(int32_t id);
  void clear();
  // The answer to event 119 (the password mode).
  int32_t password_mode = 0;
  // Runs on the server's thread at each event (re-entrancy tests).
  std::function<void(int32_t id, int32_t type)> hook;

 private:
  std::mutex mu_;
  std::vector<event_t> events_;
};

}  // namespace skylent_test
