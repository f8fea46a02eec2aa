// The per-connection protocol object of the AirPlay, mirroring and RAOP servers: each framed
// request goes to handle_request, which answers into the server's response buffer and returns a
// result code telling the server what to do next (air_result). The RTSP connection's object also
// takes the sender's audio packets and mirroring bytes from the audio/video data server's thread;
// every operation holds the object's own lock, so the two threads never overlap inside it.
#pragma once

#include <cstdint>
#include <string>

#include "skylent/base/transport.h"

class liveplay_it;

namespace air_result {
constexpr int send = 0;
constexpr int asset_taken = 1;
constexpr int send_and_reverse = 2;
constexpr int torn_down = 3;
constexpr int raw_mirroring = 4;
constexpr int audio_set_up = 5;
constexpr int not_handled = 6;
constexpr int challenge = 7;
constexpr int unknown_photo_action = 9;
constexpr int failure = 10;
constexpr int reverse_channel = 11;
constexpr int photo_shown = 12;
constexpr int url_playing = 13;
constexpr int stopped = 14;
constexpr int cover_art = 15;
constexpr int metadata = 16;
constexpr int audio_start_failed = 17;
}  // namespace air_result

// The receiver's ports, in the order set_ports takes them.
struct air_ports_t {
  int32_t audio_control = 0;
  int32_t audio_timing = 0;
  int32_t audio_data = 0;
  int32_t video_event = 0;
  int32_t video_data = 0;
};

class if_air_protocol {
 public:
  virtual ~if_air_protocol() = default;
  // Creates the stream session (a copy of headers when given), keeps player and audio sink. 0.
  virtual int attach(const tqn::header_map_t* headers, liveplay_it* player, intptr_t audio_sink) = 0;
  // Destroys the stream session. 0.
  virtual int detach() = 0;
  // One framed request: its header map comes from the transport (option 0), the body follows.
  // out: the response buffer; *out_length its capacity on entry, the bytes to send on return
  // (untouched for results 9 and 10).
  virtual int handle_request(tqn::transport_t* transport, const char* body, int32_t body_length,
                             char* out, int32_t* out_length) = 0;
  virtual void set_authorized(bool authorized) = 0;
  virtual void get_authorized(bool* authorized) = 0;
  virtual void set_password(const std::string& password) = 0;
  virtual void get_session_id(std::string* out) = 0;
  virtual void get_reverse_session_id(std::string* out) = 0;
  virtual void get_reverse_request(const char** data, int32_t* length) = 0;
  virtual void set_ports(const air_ports_t& ports) = 0;
  // Reads the request's "Authorization" header and keeps nothing.
  virtual void peek_authorization(tqn::transport_t* transport) = 0;
  virtual std::string get_title() = 0;
  virtual std::string get_album() = 0;
  virtual std::string get_artist() = 0;
  // Drops the stream keys and the key-exchange progress: 0, -1 without a session or when the
  // key-exchange context cannot be prepared again.
  virtual int reset_stream() = 0;
  // Stream bytes of the mirroring session: 0, 1 a packet that cannot be decoded, 2 more bytes
  // than the packet buffer holds (the buffers are emptied for both), -1 without a session,
  // air_mirror_refused when the stream's parameter sets ask for more than the receiver shows
  // (the session's stream must end).
  virtual int on_mirror_data(const char* data, int32_t length) = 0;
  virtual int on_audio_packet(const char* data, int32_t length) = 0;
  // 96 audio, 110 video, 0 other; -1 without a session.
  virtual int get_torn_down_stream() = 0;
  virtual void set_mobile_display_size(int32_t width, int32_t height) = 0;
  virtual void set_desktop_display_size(int32_t width, int32_t height) = 0;
  // The sender's Ed25519 key that a pair-verify on this object proved (32 bytes into key):
  // false when none did.
  virtual bool get_verified_sender_key(uint8_t* key) = 0;
  // The sender key that proved the password on an earlier connection from the same address
  // (32 bytes; null forgets it). A pair-verify on this object that proves exactly this key
  // authorises the connection as the password would.
  virtual void set_remembered_sender_key(const uint8_t* key) = 0;
  // Why the last request was refused (result 10), for the server's log line: "" after any other
  // result, or when the object gives no reason.
  virtual std::string get_refusal() { return {}; }
};

constexpr int air_mirror_refused = 3;

// A new protocol object, or null when it cannot be allocated.
if_air_protocol* create_air_protocol();

// The receiver's long-lived Ed25519 identity. generate: a new random seed, copied out through
// seed; else the caller's 32-byte seed is taken (false when seed or public_key is null). The
// public key is copied out through public_key. Set once at start-up, before any connection.
bool set_identity(uint8_t* seed, uint8_t* public_key, bool generate);
