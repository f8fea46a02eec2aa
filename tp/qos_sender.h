// The sending half of the QoS layer, the counterpart of the QoS receiver. A media sender creates
// it with a sink, adds its media indexes (audio 1, desktop share 2, video 3) with a media
// description, gives each a transport, and hands it every outgoing media packet and every QoS
// PDU that the receiver sends back. Media configured for the shared controller share one entity;
// every other media has an entity of its own. The sender dispatches the receiver's PDUs, runs a
// 5-s network tick and a 60-s log line, and passes commands and encoded PDUs to its sink.
//
// Threads: every call comes on the media sender's tqn thread (which needs timers); no locks apart
// from the process-wide table of the local override.
#pragma once

#include <cstdint>
#include <string>

#include "tp/qos_entity.h"
#include "util/str_util.h"

namespace tqn {

class qos_sender_sink_it : public qos_command_sink_it {
 public:
  // Kinds: 0 log PDUs, 1 control PDUs, 2 probe padding and network information. The sink takes
  // the chain; a non-zero answer means it could not send it.
  virtual int send_qos_data(int kind, uint8_t media_index, msg_db_t* pdu) = 0;
  // Not called by the sender.
  virtual int reserved() = 0;
  // A media's network stayed bad: code is the loss history's digits, or the maximum queue delay
  // when that exceeded 5000 ms.
  virtual void report_bad_network(uint8_t media_index, uint32_t code) = 0;
};

namespace qos_sender_cmd {
constexpr uint32_t add_media = 1;
constexpr uint32_t remove_media = 2;
constexpr uint32_t rate_range = 4;
constexpr uint32_t app_limited = 5;
constexpr uint32_t activate = 6;
constexpr uint32_t deactivate = 7;
constexpr uint32_t update_media = 8;
}  // namespace qos_sender_cmd

class qos_sender_it {
 public:
  virtual ~qos_sender_it() = default;
  virtual int on_command(uint8_t media_index, qos_command_block_t* block) = 0;
  virtual int set_transport(uint8_t media_index, qos_sender_transport* transport, bool feedback) = 0;
  virtual int reset_media(int flag, uint8_t media_index) = 0;
  virtual int set_scene(uint8_t media_index, uint8_t scene, uint8_t type) = 0;
  // 0 session id (16 bytes), 1 sender id (u32), 2 high bandwidth (u32), 3 accepted, 4 initial rate
  // (u32), 5 minimum rate (u32), 6 video's maximum NACKs (u8), 7 rate cap (u32).
  virtual int set_option(int type, const void* data, uint32_t length) = 0;
  virtual int on_receiver_pdu(uint32_t now, msg_db_t* data) = 0;
  virtual int send_media(uint8_t media_index, uint8_t timing, uint32_t now, msg_db_t* packet, uint32_t size,
                         bool protect) = 0;
  virtual void set_value(uint32_t v) = 0;
  virtual int clear_history(uint8_t media_index, int code) = 0;
};

class qos_sender_t final : public qos_sender_it {
 public:
  static constexpr uint32_t kTickMs = 5000;
  static constexpr uint32_t kLogMs = 60000;
  static constexpr uint32_t kUnlimited = 0xFFFFFFFF;

  explicit qos_sender_t(qos_sender_sink_it* sink);
  ~qos_sender_t() override;
  qos_sender_t(const qos_sender_t&) = delete;
  qos_sender_t& operator=(const qos_sender_t&) = delete;

  int on_command(uint8_t media_index, qos_command_block_t* block) override;
  int set_transport(uint8_t media_index, qos_sender_transport* transport, bool feedback) override;
  int reset_media(int flag, uint8_t media_index) override;
  int set_scene(uint8_t media_index, uint8_t scene, uint8_t type) override;
  int set_option(int type, const void* data, uint32_t length) override;
  int on_receiver_pdu(uint32_t now, msg_db_t* data) override;
  int send_media(uint8_t media_index, uint8_t timing, uint32_t now, msg_db_t* packet, uint32_t size,
                 bool protect) override;
  void set_value(uint32_t v) override { value_ = v; }
  int clear_history(uint8_t media_index, int code) override;

  // The 5-s tick (also run after each send_media).
  void tick(uint32_t now);
  // Reads the diagnostic override and caps an entity's estimator when its value changed.
  void apply_local_qos_override();

  // For the entities.
  qos_sender_sink_it* sink() const { return sink_; }
  // Encodes and sends a PDU: 0, or -1 without a sink, on an encode failure or a refusal.
  int send_pdu(int kind, uint8_t media_index, pdu_base_t& pdu);
  uint32_t rate_cap() const { return rate_cap_; }
  uint32_t initial_rate() const { return initial_rate_; }
  uint32_t min_rate_option() const { return min_rate_; }
  bool high_bandwidth() const { return high_bandwidth_; }
  bool feedback() const { return feedback_; }
  const uuid128_t& session_id() const { return session_id_; }
  uint32_t sender_id() const { return sender_id_; }
  // The scene limits an entity takes outside scene 3.
  void apply_scene_limits(qos_entity_t& e) const;

  qos_entity_t* entity(uint8_t i) const { return i < 7 ? entities_[i] : nullptr; }
  qos_entity_t* shared_entity() const { return shared_; }
  uint32_t saved_shared_rate() const { return saved_shared_rate_; }
  uint32_t saved_audio_rate() const { return saved_audio_rate_; }

 private:
  int add_media(uint8_t index, const qos_media_desc_t& desc);
  int remove_media(uint8_t index);
  int update_media(uint8_t index, const qos_media_desc_t& desc);
  void send_retrans_info(uint8_t index, uint8_t max_nacks);
  void desktop_split();
  void restore_shared_rate();
  // refused: the list's read stopped at a bad entry; its shared part is dropped and -1 returned.
  int on_report_pdu(uint32_t now, const qos_recv_report_pdu_t& pdu, bool refused);
  void delete_entity_at(uint8_t index);

  qos_sender_sink_it* sink_;
  qos_entity_t* entities_[7] = {};
  qos_entity_t* shared_ = nullptr;
  uuid128_t session_id_{};
  uint32_t sender_id_ = 0;
  bool high_bandwidth_ = false;
  uint32_t initial_rate_ = 0, min_rate_ = 0;
  uint32_t rate_cap_ = kUnlimited;
  bool feedback_ = false;
  uint32_t saved_shared_rate_ = 0;
  uint32_t saved_audio_rate_ = 0;
  bool tick_started_ = false;
  uint32_t last_tick_ = 0, last_log_ = 0;
  uint32_t value_ = 0;
};

// 0 with *out the new sender (null when allocation failed); 2 without out.
int create_qos_sender(qos_sender_sink_it* sink, qos_sender_it** out);

// The diagnostic override file: <app data root>/orva/local_qos.ini, line 1 a media index (1..6),
// line 2 a bandwidth in bit/s. Absent by default.
std::string local_qos_override_path();
void reset_local_qos_override_for_testing();

}  // namespace tqn
