// The share proxy: one sender on the room's network shares its screen and sound. It
// authenticates on the command port (8888, enciphered XML documents over the packet layer) and
// receives a bind token; its data connection (8889, datagrams over the packet layer) presents
// the token, and the connection's receive pipeline is built: screen-share RTP through the QoS
// receiver into the desktop-share receive channel, RTCP to the session, cursor packets, and
// audio into the playout engine under the audio/video synchronisation rules.
//
// Threads: one owner thread (the receiver's server thread). The listeners are made there, so
// every socket notification, both timers, the posted messages and every use of the QoS
// receiver run there. The application's setters, attach/detach, close-all and the playout
// engine's pull come from other threads. One process-wide share-proxy lock guards the server's
// and adaptors' state; the audio lock guards the audio queues and sender-report state; the
// data-sink lock the data-sink list. A pipeline is built and torn down on the owner thread only.
#pragma once

#include <openssl/evp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/base/ports.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_recv_channel.h"
#include "skylent/base/air_acceptor.h"
#include "skylent/base/server_adaptors.h"
#include "skylent/server/server_base.h"
#include "tivornplayback/tivornplayback.h"
#include "tp/qos_receiver.h"
#include "util/thread/ref_count.h"
#include "util/thread/timer.h"

class asproxy_server;
class asproxy_cmd_adaptor;
class asproxy_data_adaptor;
class tqn_media_machine_monitor_director;
struct tqn_media_machine_info;
namespace Pelam {
class IDSSession;
}

namespace asproxy {
constexpr int32_t kCmdPort = 8888;
constexpr int32_t kDataPort = 8889;
constexpr uint32_t kMonitorMs = 1280;
constexpr uint32_t kWalkerMs = 5120;
constexpr uint32_t kPendingLimitMs = 10001;
constexpr uint32_t kDeathLimitMs = 10001;
constexpr uint32_t kAsDataSsrc = 4660;
constexpr uint32_t kAudioSsrc = 17185;
// Server events.
constexpr int32_t kEventFirstPicture = 104;
constexpr int32_t kEventSenderEnded = 107;
constexpr int32_t kEventShutDown = 111;
constexpr int32_t kEventBound = 113;
// The audio queue's bound: 10 s of 20-ms packets; beyond it the oldest is dropped.
constexpr size_t kAudioQueueLimit = 500;
// Command documents above this size or nesting are refused before they are parsed.
constexpr size_t kMaxCommandBytes = 8192;
constexpr int kMaxCommandDepth = 16;

// The process-wide locks.
std::recursive_mutex& share_proxy_lock();
std::mutex& audio_lock();

// Whether a command document may be given to the parser: at most kMaxCommandBytes and nested
// at most kMaxCommandDepth elements deep.
bool command_text_acceptable(const char* text, size_t length);
// The playout engine's factory (tests install a double; empty restores the real one).
void set_playout_factory(webrtc::create_tivorn_fn create, webrtc::destroy_tivorn_fn destroy);
}  // namespace asproxy

// The listening sink of one port: 1 command, 0 data.
class asproxy_server_adaptor final : public tqn::server_adaptor_base_t {
 public:
  asproxy_server_adaptor(asproxy_server* server, uint8_t is_cmd);

  void on_connect_ex(int result, tqn::async_socket_it* socket, tqn::thread_wrapper_t* thread,
                     tqn::socket_ctx_t* remote) override;
  int on_data_indicate(tqn::msg_db_t*, tqn::async_socket_it*, tqn::socket_ctx_t*) override { return 0; }
  void on_send(int, tqn::async_socket_it*) override {}
  void on_close(int, tqn::async_socket_it*) override {}

 private:
  ~asproxy_server_adaptor() override;
  tqn::ref_auto_ptr<asproxy_server> server_;
  uint8_t is_cmd_;
};

class asproxy_server final : public tqn::ref_count_t<tqn::null_lock>, public tqn::timer_sink_it {
 public:
  static constexpr uint32_t kIid = 0xD2714AE1u;

  explicit asproxy_server(tqn::thread_wrapper_t* thread);

  void* query_it(uint32_t iid, int version) override;
  TQN_REF_COUNT_FORWARD(tqn::ref_count_t<tqn::null_lock>)

  // ---- the receiver application -------------------------------------------------------------
  // Whether the start message was posted.
  bool start(const char* service_name, const sk_server_init& init);
  bool stop();
  void set_crypto(const uint8_t* key, uint32_t key_length, const uint8_t* iv, uint32_t iv_length);
  void set_password(const char* text);
  void set_single_sender(uint8_t single);
  void set_permit(const char* text);
  void set_audio_device_idx(int32_t index);
  void set_screen_size(int32_t width, int32_t height);
  void attach_render(Pelam::IVideoInput* render);
  void detach_render(Pelam::IVideoInput* render);
  void close_all_auth_adaptor(int32_t code);

  // ---- the adaptors -------------------------------------------------------------------------
  void on_connect(asproxy_cmd_adaptor* cmd, tqn::async_socket_it* socket);
  void on_connect(asproxy_data_adaptor* data);
  void on_close(asproxy_cmd_adaptor* cmd);
  void on_close(asproxy_data_adaptor* data);
  void on_bind(asproxy_data_adaptor* data, const std::string& token);
  void bye_adaptor(asproxy_cmd_adaptor* cmd, const std::string& reason, bool permit, int32_t code);
  void new_client_incoming(asproxy_cmd_adaptor* cmd);
  void new_client_incoming_1(asproxy_cmd_adaptor* cmd);
  // Both contexts (null and null with success when no key is set); false when one failed.
  bool create_cmd_crypto_ctx(EVP_CIPHER_CTX** encrypt, EVP_CIPHER_CTX** decrypt);
  bool create_data_crypto_ctx(EVP_CIPHER_CTX** encrypt, EVP_CIPHER_CTX** decrypt);
  std::string password();
  std::string permit();
  void screen_size(int32_t* width, int32_t* height);
  // "token." and the counter, which is incremented.
  std::string next_bind_token();
  // Whether a device was chosen, and which.
  bool audio_device(int32_t* index);
  // Decoded sender audio to every data sink.
  void deliver_audio(int sample_rate, int channels, int bits, const void* pcm, int length);
  // Posts event 104 to the server thread.
  void asproxy_data_ready();
  void machine_info(uint32_t* cores, int32_t* centi_ghz, uint32_t* hw_type);
  tqn::thread_wrapper_t* thread() const { return thread_.get(); }
  // Runs fn on the server thread now when called there, else posts it (holding the server).
  bool run_on_server_thread(std::function<void()> fn);

  void on_timer(tqn::timer_it* timer) override;
  // The stop itself, on the calling thread: what the posted stop runs on the server thread
  // (and what a server that never started, made without a thread, runs to let go of its
  // connections).
  void on_stop_server();
  // A listen failure reported later by the acceptor (501 without a socket).
  void on_listen_failed(asproxy_server_adaptor* sink, bool is_cmd);

  // Observation for tests (under the lock).
  size_t pending_cmd_count();
  size_t pending_data_count();
  size_t active_count();
  size_t death_count();
  int32_t data_port();
  int32_t cmd_port();
  // Listens that failed, at once or reported later.
  uint32_t listen_failures();

 private:
  struct listener_t {
    tqn::ref_auto_ptr<tqn::air_acceptor_t> acceptor;
    tqn::ref_auto_ptr<asproxy_server_adaptor> sink;
    int32_t port = 0;
    void reset();
  };

  ~asproxy_server() override;
  void on_start_server();
  tqn::air_acceptor_t* start_listen_pkg(int32_t port, asproxy_server_adaptor* sink, const char* address,
                                        bool is_cmd);
  void open_data_port(tqn::async_socket_it* accepted);
  void send_event(int32_t id, int32_t value);
  void mark_dead(asproxy_cmd_adaptor* cmd);
  void mark_dead(asproxy_data_adaptor* data);
  void bye_all_auth_adaptor(const std::string& reason, int32_t code);
  void close_all_active_adaptor(const std::string& reason);
  void close_all_pending_adaptor(const std::string& reason);
  void close_all_death_adaptor();
  void death_walker_job(uint32_t now);
  void pending_checker_job(uint32_t now);
  bool busy();
  void add_data_sink(liveplay_data_it* sink);
  void remove_data_sink(liveplay_data_it* sink);
  // Drops the map's reference (after the lock, as the release may end the adaptor).
  template <class A>
  static void drop_refs(std::vector<A*>& list);

  sk_server_init init_{};
  tqn::ref_auto_ptr<tqn::thread_wrapper_t> thread_;
  listener_t cmd_listener_;
  listener_t data_listener_;
  std::string password_;
  std::string service_name_;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> iv_;
  std::map<asproxy_cmd_adaptor*, uint32_t> pending_cmd_;
  std::map<asproxy_data_adaptor*, uint32_t> pending_data_;
  std::map<asproxy_cmd_adaptor*, asproxy_data_adaptor*> active_cmd_;
  std::map<asproxy_data_adaptor*, asproxy_cmd_adaptor*> active_data_;
  std::map<asproxy_cmd_adaptor*, uint32_t> death_cmd_;
  std::map<asproxy_data_adaptor*, uint32_t> death_data_;
  std::list<Pelam::IVideoInput*> renders_;
  std::mutex data_sink_mu_;
  std::list<liveplay_data_it*> data_sinks_;
  uint32_t bind_token_counter_ = 0;
  int32_t screen_width_ = 1920;
  int32_t screen_height_ = 1080;
  uint8_t audio_device_chosen_ = 0;
  int32_t audio_device_idx_ = -2;
  std::unique_ptr<tqn::timer_elem_t> monitor_timer_;
  std::unique_ptr<tqn_media_machine_monitor_director> cpu_monitor_;
  uint8_t single_sender_ = 0;
  std::string permit_;
  std::unique_ptr<tqn::timer_elem_t> walker_timer_;
  uint32_t listen_failures_ = 0;
};

class asproxy_cmd_adaptor final : public tqn::async_socket_sink_it, public tqn::ref_count_t<tqn::null_lock> {
 public:
  explicit asproxy_cmd_adaptor(asproxy_server* server);

  void* query_it(uint32_t iid, int version) override;
  TQN_REF_COUNT_FORWARD(tqn::ref_count_t<tqn::null_lock>)

  void on_connect(int result, tqn::async_socket_it* socket, tqn::thread_wrapper_t* thread) override;
  int on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it* socket, tqn::socket_ctx_t* peer) override;
  void on_send(int, tqn::async_socket_it*) override {}
  void on_close(int reason, tqn::async_socket_it* socket) override;

  int send_nego();
  int send_authenticate();
  int send_reauthenticate();
  int send_welcome();
  int send_bye(const std::string& reason, bool permit);
  int send_monitor(int32_t cpu);
  // The monitor document's text (without its zero byte).
  static std::string monitor_text(int32_t cpu);
  void close();
  // Processes one deciphered document (up to its first zero byte or the end).
  void on_process(const char* text, size_t length);
  // Takes over the contexts (made by the server for this connection).
  void set_crypto(EVP_CIPHER_CTX* encrypt, EVP_CIPHER_CTX* decrypt);

  // State the server reads and writes under the share-proxy lock.
  uint32_t created_ms = 0;
  uint32_t death_ms = 0;
  uint8_t dead = 0;
  std::string bind_token;
  uint8_t share_audio = 0;
  int32_t as_profile = 0;
  int32_t ext_ver = 0;
  uint8_t authenticated = 0;
  std::string peer_ip;

 private:
  ~asproxy_cmd_adaptor() override;
  int send(const std::string& text);
  void process_negotiate(void* protocol_element);
  void process_authenticate(void* protocol_element);
  void accept_sender();
  bool codec_check(const std::string& offered) const;

  tqn::ref_auto_ptr<asproxy_server> server_;
  tqn::async_socket_ptr socket_;
  std::string password_;
  std::vector<std::string> supported_codecs_{"opus", "silk"};
  EVP_CIPHER_CTX* encrypt_ctx_ = nullptr;
  EVP_CIPHER_CTX* decrypt_ctx_ = nullptr;
  // A buffer per direction: a receive on the socket thread and a send from another thread may
  // run at once.
  std::mutex send_mu_;
  std::vector<uint8_t> send_buffer_;
  std::vector<uint8_t> recv_buffer_;
};

class asproxy_data_adaptor final : public tqn::async_socket_sink_it,
                                   public tqn::ref_count_t<tqn::null_lock>,
                                   public Pelam::IRtpTransport,
                                   public Pelam::IDSRecvChannelObserver_RealTime,
                                   public webrtc::IDataSink,
                                   public tqn::qos_receiver_sink_it,
                                   public Pelam::IVideoInput {
 public:
  explicit asproxy_data_adaptor(asproxy_server* server);

  void* query_it(uint32_t iid, int version) override;
  TQN_REF_COUNT_FORWARD(tqn::ref_count_t<tqn::null_lock>)

  // ---- socket ----
  void on_connect(int result, tqn::async_socket_it* socket, tqn::thread_wrapper_t* thread) override;
  int on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it* socket, tqn::socket_ctx_t* peer) override;
  void on_send(int, tqn::async_socket_it*) override {}
  void on_close(int reason, tqn::async_socket_it* socket) override;
  int set_opt(int, void*) override { return 0; }
  int get_opt(int, void*) override { return 0; }
  bool is_accepting() override { return true; }

  // ---- IRtpTransport ----
  Pelam::HRESULT SendRtp(uint32_t, const uint8_t*, uint32_t) override { return 0; }
  Pelam::HRESULT SendRtcp(uint32_t, const uint8_t* data, uint32_t length, uint32_t, uint32_t) override;
  // ---- IDSRecvChannelObserver_RealTime ----
  Pelam::HRESULT RequestRecovery(uint8_t layer, uint16_t frame_number, uint16_t last_good, bool has_last_good) override;
  Pelam::HRESULT OnFrameTime(uint32_t, uint32_t) override { return 0; }
  Pelam::HRESULT OnDecoderEvent(const char*, uint32_t) override { return 0; }
  Pelam::HRESULT Reserved4() override { return 0; }
  // ---- IDataSink ----
  int on_lack_of_data() override;
  int on_discard_data(const void*) override { return 0; }
  int reserved(void*) override { return 0; }
  int on_rendering_data(int sample_rate, int channels, int bits, const void* pcm, int length) override;
  // ---- qos_receiver_sink_it ----
  int on_qos_command(uint8_t, tqn::qos_command_block_t*) override { return 0; }
  int send_qos_data(int kind, uint8_t media_index, tqn::msg_db_t* pdu) override;
  int reserved() override { return 0; }
  // ---- IVideoInput ----
  Pelam::HRESULT QueryInterface(Pelam::REFIID iid, void** ppv) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  Pelam::HRESULT Receive(Pelam::IVideoFrame* frame, uint32_t time_ms, const Pelam::VideoFrameExtraInfo* extra) override;

  // ---- the server ----
  void close();
  // Builds the receive pipeline (on the server thread): false when a step failed (what was
  // built is torn down again).
  bool build_pipeline(uint8_t share_audio, uint8_t play_locally);
  void teardown_pipeline();
  // Tears the pipeline down on the server thread (now when called there).
  void teardown_pipeline_on_owner();
  void attach_render(Pelam::IVideoInput* render);
  void detach_render(Pelam::IVideoInput* render);
  void set_playout_device(int32_t index);
  void set_crypto(EVP_CIPHER_CTX* encrypt, EVP_CIPHER_CTX* decrypt);
  // Sends one message (type byte and content), padded and enciphered with a context.
  int send(const uint8_t* data, size_t length);
  // One deciphered message.
  void dispatch(const uint8_t* data, size_t length);
  // One audio RTCP packet.
  void on_process_rtcppacket(const uint8_t* packet, uint32_t length);

  // State the server reads and writes under the share-proxy lock.
  uint32_t created_ms = 0;
  uint32_t death_ms = 0;
  uint8_t dead = 0;
  uint8_t binded = 0;
  std::string peer_ip;

  // Observation for tests.
  size_t audio_queue_length();
  uint8_t sync_ready() const { return sync_ready_; }
  uint32_t active_audio_segments() const { return active_audio_segments_; }
  uint8_t av_sync_disabled() const { return av_sync_disabled_; }
  bool has_pipeline();
  Pelam::IDSRecvChannel* receive_channel() const { return _p_ds_rchl; }

 private:
  struct audio_packet_t {
    std::vector<uint8_t> bytes;
  };

  ~asproxy_data_adaptor() override;
  void on_process_bind(const uint8_t* data, size_t length);
  void on_process_media(uint8_t type, const uint8_t* data, size_t length);
  void deliver_media(uint8_t type, const uint8_t* data, size_t length);
  void on_process_asrtcp(const uint8_t* data, size_t length);
  void on_process_ascursor(const uint8_t* data, size_t length);
  void on_process_audiortcp(const uint8_t* data, size_t length);
  void on_process_qossender(const uint8_t* data, size_t length);
  void queue_audio(const uint8_t* data, size_t length);

  tqn::ref_auto_ptr<asproxy_server> server_;
  std::mutex send_mu_;
  // Guards socket_ alone, innermost: send() runs on the channel's threads (recovery requests
  // from the packet task), which a teardown under the share-proxy lock waits for.
  std::mutex socket_mu_;
  tqn::async_socket_ptr socket_;
  Pelam::IDSSession* _p_ds_sess = nullptr;
  Pelam::IDSRecvChannel* _p_ds_rchl = nullptr;
  Pelam::ITqnUnknown* converter_ = nullptr;
  Pelam::ITqnUnknown* deliver_adaptor_ = nullptr;
  // Guards the tee input between the frame path, attach/detach and the teardown.
  std::mutex tee_mu_;
  Pelam::IVideoInput* tee_input_ = nullptr;
  webrtc::ISimpleTivornPlayback* _tivornplayback = nullptr;
  std::list<audio_packet_t> audio_queue_;
  uint32_t audio_dropped_ = 0;
  uint32_t audio_drop_logged_ms_ = 0;
  uint8_t sr_received_ = 0;
  uint32_t sr_rtp_ = 0;
  uint32_t sr_ntp_fraction_ = 0;
  uint32_t sr_ntp_seconds_ = 0;
  uint32_t first_sr_ms_ = 0;
  uint8_t sync_ready_ = 0;
  tqn::qos_receiver_it* _p_qos_receiver = nullptr;
  std::atomic<uint8_t> first_picture_posted_{0};
  bool engine_started_ = false;
  uint8_t av_sync_disabled_ = 1;
  uint32_t last_active_audio_ms_ = 0;
  uint32_t active_audio_segments_ = 0;
  uint8_t play_locally_ = 1;
  EVP_CIPHER_CTX* encrypt_ctx_ = nullptr;
  EVP_CIPHER_CTX* _decrypt_ctx = nullptr;
  std::vector<uint8_t> send_buffer_;
  std::vector<uint8_t> _decrypt_buffer;
};
