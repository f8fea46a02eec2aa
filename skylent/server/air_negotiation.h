// air_negotiation: the one implementation of if_air_protocol, and its stream session.
#pragma once

#include <cstdint>
#include <memory>

#include <openssl/types.h>
#include <string>

#include "platform/fairplay/fairplay.h"
#include "skylent/server/air_protocol.h"
#include "util/lock.h"

// The RTP clock of RAOP audio: RTP time stamps to wall-clock milliseconds.
// Times are the low 32 bits of milliseconds since 1970; sums wrap at 32 bits.
struct air_rtp_clock {
  uint32_t clock_rate = 0;  // ticks per second; 0 unknown
  uint32_t sync_ms[2] = {};  // of the last two sync packets, the newer last
  uint32_t sync_rtp[2] = {};
  uint32_t next_rtp[2] = {};
  uint8_t sync_count = 0;  // sync pairs held, 0 to 2
  uint32_t last_ms = 0;
  uint32_t last_rtp = 0;
  uint32_t rtp = 0;
  uint32_t time_ms = 0;
  uint16_t seq = 0;

  // Forgets the sync pairs and the previous packet (the rate stays).
  void clear();
  // Takes one datagram of the audio ports: a sync packet (payload type 84, at least 20 bytes)
  // becomes the newest pair; an audio packet (96, at least 12 bytes) gets seq, rtp and time_ms.
  // True for an audio packet while the rate is known; anything else (shorter packets included)
  // is not audio.
  bool take(const uint8_t* packet, size_t length);
};

// What a sender sets up for its streams; created by attach, destroyed by detach.
struct air_stream_session {
  uint8_t video_wrapped_key[72] = {};
  uint8_t stream_iv[16] = {};
  uint8_t stream_iv_copy[16] = {};
  std::unique_ptr<uint8_t[]> video_key;
  size_t video_key_length = 0;
  // The mirroring stream's AES-128-ECB encryption context, made once at each key set-up.
  EVP_CIPHER_CTX* video_aes = nullptr;
  uint8_t audio_format = 100;  // 0 PCM, 1 Apple Lossless, 3 AAC, 100 none yet
  uint8_t audio_wrapped_key[72] = {};
  uint8_t audio_iv[16] = {};
  std::unique_ptr<uint8_t[]> audio_key;
  size_t audio_key_length = 0;
  uint8_t audio_aes[16] = {};
  // AES-128-CBC decryption of audio payloads (no padding), keyed once at each audio key set-up;
  // every packet restarts it from audio_iv.
  EVP_CIPHER_CTX* audio_cipher = nullptr;
  bool fp_rtsp_step1 = false;
  bool fp_http_step1 = false;
  bool fp_rtsp_step2 = false;
  bool fp_http_step2 = false;
  bool audio_ready = false;
  bool video_ready = false;
  uint8_t scratch[2048] = {};
  // The 1 MiB frame and 5 MiB packet buffers: made when a mirroring stream is set up, so that
  // idle connections hold none.
  std::unique_ptr<uint8_t[]> frame;
  liveplay_it* player = nullptr;
  std::unique_ptr<uint8_t[]> packets;
  uint32_t buffered = 0;
  uint32_t packet_start = 0;  // read offset of the buffered bytes in packets
  uint32_t payload_size = 0;
  uint32_t frame_length = 0;
  uint8_t mirror_state[32] = {};
  uint32_t mirror_counter[2] = {};
  double rate = 0;
  air_rtp_clock clock;
  std::string url;
  double start_position = 0;
  uint32_t start_date[2] = {};
  bool start_from_date = false;
  int32_t slide_duration = 0;
  std::string slide_theme;
  bool slideshow_playing = false;
  std::unique_ptr<uint8_t[]> slide_data;
  int32_t slide_size = 0;
  int32_t slide_capacity = 0;  // bytes held at slide_data
  int32_t slide_id = 0;
  plat::fairplay::context_t fp_context{};
  uint64_t video_connection_id = 0;
  uint64_t audio_connection_id = 0;
  uint64_t video_stream_type = 0;
  uint64_t audio_stream_type = 0;
  std::string model;
  std::string os_build;
  bool legacy_mode = false;
  bool keys_opened = false;
  bool hash_with_shared_secret = false;
  bool direct_key = false;
  tqn::header_map_t txt;
  uint8_t torn_down_stream = 0;
  uint8_t pv_secret[32] = {};
  uint8_t pv_public[32] = {};
  uint8_t peer_public[32] = {};
  uint8_t shared_secret[32] = {};
  int32_t mobile_width = 0;
  int32_t mobile_height = 0;
  int32_t desktop_width = 0;
  int32_t desktop_height = 0;

  ~air_stream_session();
};

// The server's MAC address in its colon form, for replies whose session has no "deviceid"
// (installed by the server base; "" while none is).
void air_set_mac_text_hook(std::string (*hook)());

// The packet decode on_mirror_data calls (plat::fairplay::decode's signature). Benchmarks put
// a plain copy in its place to measure the assembly alone; null restores the module's.
using air_mirror_decode_fn = int (*)(plat::fairplay::context_t*, const void*, uint8_t*, const uint8_t*, uint32_t*,
                                     uint32_t*, const uint8_t*, size_t, uint8_t*, size_t*, bool*);
void air_set_mirror_decode_for_bench(air_mirror_decode_fn decode);

class air_negotiation final : public if_air_protocol {
 public:
  static constexpr int32_t kResponseCapacity = 4095;

  air_negotiation();
  ~air_negotiation() override;

  int attach(const tqn::header_map_t* headers, liveplay_it* player, intptr_t audio_sink) override;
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
  void peek_authorization(tqn::transport_t* transport) override;
  std::string get_title() override;
  std::string get_album() override;
  std::string get_artist() override;
  int reset_stream() override;
  int on_mirror_data(const char* data, int32_t length) override;
  int on_audio_packet(const char* data, int32_t length) override;
  int get_torn_down_stream() override;
  void set_mobile_display_size(int32_t width, int32_t height) override;
  void set_desktop_display_size(int32_t width, int32_t height) override;
  std::string get_refusal() override;
  bool get_verified_sender_key(uint8_t* key) override;
  void set_remembered_sender_key(const uint8_t* key) override;

  // handle_request over an already parsed header map (the request line under "MOTHEDS").
  int handle_headers(const tqn::header_map_t& headers, const char* body, int32_t body_length,
                     char* out, int32_t* out_length);

  // Test probe: the name of the route the last request matched ("" before any).
  std::string last_route();
  // Test hook: the sender's model as SETUP would record it (needs an attached session).
  void set_model_for_test(const std::string& model);
  // Test probe: the Digest nonce this connection issued last ("" when none).
  std::string last_nonce();
  // Test probe: a copy of the session's RTP clock (zeros without a session).
  air_rtp_clock clock_for_test();
  // Test probe: the session's audio format (100 none yet; -1 without a session).
  int audio_format_for_test();
  // Test probe: the slide the sender's last asset answer gave (false without a session).
  bool slide_for_test(std::string* data, int32_t* id);
  // Test probe: the URL and start position of the last /play.
  std::string url_for_test(double* start_position);
  // Test probe: the fp-setup flags, bit 0 RTSP step 1, 1 HTTP step 1, 2 RTSP step 2, 3 HTTP step 2.
  int fp_steps();

 private:
  struct request_t;

  int dispatch(request_t& r);
  int reset_stream_locked();
  // The Digest check of SETUP and OPTIONS: true when the request may proceed; else the response
  // is replaced by the challenge (result 7).
  bool check_digest(request_t& r, const char* realm, const char* status_line);
  int pair_setup(request_t& r);
  int pair_verify(request_t& r);
  int refuse_pairing(request_t& r);
  int rtsp_method(request_t& r);
  int fp_setup(request_t& r);
  int post_stream(request_t& r);
  // TEARDOWN: 3 with the torn-down stream set, or 0.
  int teardown(request_t& r);
  int setup_plist(request_t& r);
  int setup_transport(request_t& r);
  int announce(request_t& r);
  int flush(request_t& r);
  int set_parameter(request_t& r);
  // AirPlay media, photos, slide shows and the reverse channel.
  int post_play(request_t& r);
  int post_rate(request_t& r);
  int post_volume(request_t& r);
  int post_stop(request_t& r);
  int post_scrub(request_t& r);
  int get_scrub(request_t& r);
  int get_playback_info(request_t& r);
  int put_photo(request_t& r);
  int put_slideshow(request_t& r);
  int post_reverse(request_t& r);
  int reverse_reply(request_t& r);
  // The reverse requests: each replaces the previous one, and is written only when it fits.
  void build_event(int state);
  void build_asset_request();
  void set_reverse_request(const std::string& text);
  // The sender profile (direct key, or hashed with the pair-verify secret) from the mode, model
  // and OS build.
  void choose_profile();
  // The audio key from the opened key (and stream IV), then its cipher: false on failure.
  bool set_audio_key();
  // The player's init for an audio session: its result, or -1 without a player.
  int init_audio_player(int32_t alac, int32_t channels, int32_t sample_rate, const int32_t* alac_params);
  // Opens the wrapped video key into video_key (audio_key too when both is set); false on failure.
  bool open_keys(bool both);
  // The sender profile, then the stream key and IV, the cipher and empty buffers: false on failure.
  bool set_mirror_key();
  void empty_mirror_buffers();
  // Whether the complete frame's parameter sets stay within what the receiver shows; when not,
  // logs, ends the stream and frees its buffers.
  bool frame_within_limits(uint32_t frame_length);
  int info(request_t& r);
  int server_info(request_t& r);
  int stream_xml(request_t& r);

  tqn::thread_mutex_recursive m_lock;
  std::unique_ptr<air_stream_session> session;
  std::string album, artist, title;
  // Set and read by the stream, media and audio handlers.
  [[maybe_unused]] bool raw_stream = false;
  char reverse_request[1024] = {};
  int32_t reverse_request_length = 0;
  std::string session_id, reverse_session_id;
  int32_t event_session = 1;  // "sessionID" of reverse events
  int32_t sender_timing_port = 0;
  int32_t sender_control_port = 0;
  air_ports_t ports;
  std::string password;
  bool authorized = false;
  std::string nonce;
  intptr_t audio_sink = 0;
  uint8_t pair_verify_step = 0;
  bool first_setup = true;
  int32_t mobile_width = 0, mobile_height = 0, desktop_width = 0, desktop_height = 0;
  // The sender key the last pair-verify proved.
  uint8_t m_verified_key[32] = {};
  bool m_has_verified_key = false;
  uint8_t m_remembered_key[32] = {};
  bool m_has_remembered_key = false;
  // The sender's Ed25519 key from the pending pair-verify's first request.
  uint8_t m_peer_signing_key[32] = {};
  std::string m_last_route;
  // Why the last request was refused ("" unless its result was 10).
  std::string m_refusal;
  // Notes why the request is refused; result 10.
  int refuse(const char* why);
};
