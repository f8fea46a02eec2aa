// The QoS protocol's wire forms: the 9-byte QoS packet header in front of every media packet of
// a QoS-controlled flow, the keyed parameter table that ends every QoS PDU, and the QoS PDUs
// exchanged between a media sender and its receiver.
//
// A PDU is a header (type in one or two bytes, version byte), a class-specific body and the
// parameter table. Receiving: read the header alone into a bare pdu_base_t, pick the class by
// type, build it from that header and read the body (body_only). Sending: size(false), a chain
// of that size, write(false).
//
// Everything read here comes from the remote peer: every count, length and array size is
// checked against the bytes present before anything is allocated or copied, and a failed read
// gives the reader's status (or -1 for a field out of range).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tp/export.h"
#include "tp/pdu.h"
#include "util/thread/ref_count.h"

namespace tqn {

constexpr uint32_t kIidPduBase = 0x8202069Eu;
constexpr int kIidPduBaseVersion = 10;
constexpr uint32_t kIidDynaParaTable = 0xE822C27u;
constexpr int kIidDynaParaTableVersion = 2;

// The log module of the QoS sender and receiver.
constexpr int kQosLogModule = 12;

constexpr uint8_t kQosMaxMediaIndex = 6;
constexpr uint8_t kQosMediaAudio = 1;
constexpr uint8_t kQosMediaDesktop = 2;
constexpr uint8_t kQosMediaVideo = 3;

// ---- QoS packet header ------------------------------------------------------------------------

constexpr uint32_t kQosPacketHeaderSize = 9;

struct qos_packet_header_t {
  uint8_t control = 0;   // bit 0 padding, bit 1 probe burst, bits 2-4 media index, 5-7 controller
  uint8_t timing = 0;    // bits 0-6 smoothed rtt in 32-ms units, bit 7 rtt inflated
  uint16_t sequence = 0;
  uint32_t send_time = 0;
  uint8_t flags = 0;     // bit 0 retransmission, bit 1 NACK-protected

  uint8_t media_index() const { return static_cast<uint8_t>((control >> 2) & 7); }
  uint8_t controller_id() const { return static_cast<uint8_t>(control >> 5); }
  bool padding() const { return control & 1; }
  bool in_burst() const { return control & 2; }
  bool retransmission() const { return flags & 1; }
  bool nack_protected() const { return flags & 2; }

  // The nine bytes, big-endian.
  void store(uint8_t out[kQosPacketHeaderSize]) const;
  static qos_packet_header_t load(const uint8_t in[kQosPacketHeaderSize]);
  void write(msg_db_writer_t& w) const;
  void read(msg_db_reader_t& r);
};

// ---- parameter values and the parameter table -------------------------------------------------

// {kind, count, scalar or owned array}. Kinds: 0 empty, 1 u8, 2 u16, 3 u32, 4 u64; count 0 is a
// scalar, n > 0 an array of n elements.
class dyna_para_value_t {
 public:
  enum kind_t : uint8_t { empty = 0, k_u8 = 1, k_u16 = 2, k_u32 = 3, k_u64 = 4 };

  dyna_para_value_t() = default;
  dyna_para_value_t(const dyna_para_value_t& o) { *this = o; }
  dyna_para_value_t& operator=(const dyna_para_value_t& o);
  dyna_para_value_t(dyna_para_value_t&&) noexcept = default;
  dyna_para_value_t& operator=(dyna_para_value_t&&) noexcept = default;

  static dyna_para_value_t of_u8(uint8_t v) { return scalar(k_u8, v); }
  static dyna_para_value_t of_u16(uint16_t v) { return scalar(k_u16, v); }
  static dyna_para_value_t of_u32(uint32_t v) { return scalar(k_u32, v); }
  static dyna_para_value_t of_u64(uint64_t v) { return scalar(k_u64, v); }
  // An array of count elements of the kind (count > 0; the values are cut to the kind's width).
  static dyna_para_value_t of_array(uint8_t kind, const uint64_t* values, uint16_t count);

  void clear();
  uint8_t kind() const { return kind_; }
  uint16_t count() const { return count_; }
  // The scalar when the kind matches and it is a scalar, else 0.
  uint8_t u8() const { return kind_ == k_u8 && count_ == 0 ? static_cast<uint8_t>(scalar_) : 0; }
  uint16_t u16() const { return kind_ == k_u16 && count_ == 0 ? static_cast<uint16_t>(scalar_) : 0; }
  uint32_t u32() const { return kind_ == k_u32 && count_ == 0 ? static_cast<uint32_t>(scalar_) : 0; }
  uint64_t u64() const { return kind_ == k_u64 && count_ == 0 ? scalar_ : 0; }
  // The array when the kind matches and count is not 0, else null.
  const uint8_t* u8_array() const { return typed_array<uint8_t>(k_u8); }
  const uint16_t* u16_array() const { return typed_array<uint16_t>(k_u16); }
  const uint32_t* u32_array() const { return typed_array<uint32_t>(k_u32); }
  const uint64_t* u64_array() const { return typed_array<uint64_t>(k_u64); }

  // Bytes of one element of the kind (0 for empty and unknown kinds).
  static uint32_t width(uint8_t kind);
  uint32_t encoded_size() const;
  void write(msg_db_writer_t& w) const;
  // An unknown kind reads nothing after kind and count and leaves the value empty.
  void read(msg_db_reader_t& r);

 private:
  static dyna_para_value_t scalar(uint8_t kind, uint64_t v);
  template <class T>
  const T* typed_array(uint8_t kind) const {
    return kind_ == kind && count_ != 0 && array_ ? reinterpret_cast<const T*>(array_.get()) : nullptr;
  }
  uint64_t element(uint16_t i) const;

  uint8_t kind_ = 0;
  uint16_t count_ = 0;
  uint64_t scalar_ = 0;
  // count elements of the kind's width, stored natively (64-bit words keep every width aligned).
  std::unique_ptr<uint64_t[]> array_;
};

class dyna_para_table_it : public queriable_it {
 public:
  void* query_it(uint32_t iid, int version) override = 0;
  virtual uint32_t count() const = 0;
  virtual void set(const std::string& key, const dyna_para_value_t& value) = 0;
  virtual dyna_para_value_t get(const std::string& key) const = 0;
  virtual void remove(const std::string& key) = 0;
  // Key of the first / next entry and a copy of its value (when out is given); null with an
  // empty value at the end.
  virtual const char* first(dyna_para_value_t* out) = 0;
  virtual const char* next(dyna_para_value_t* out) = 0;

 protected:
  ~dyna_para_table_it() override = default;
};

// Reference counted through its counter (query 0x7034D58D version 1), whose last release
// deletes the table; add_ref and release forward to it.
class dyna_para_table_t final : public dyna_para_table_it {
 public:
  // A new table holding one reference.
  static dyna_para_table_t* create();

  void* query_it(uint32_t iid, int version) override;
  int add_ref() { return counter_.add_ref(); }
  int release() { return counter_.release(); }
  uint32_t count() const override { return static_cast<uint32_t>(entries_.size()); }
  void set(const std::string& key, const dyna_para_value_t& value) override;
  dyna_para_value_t get(const std::string& key) const override;
  void remove(const std::string& key) override;
  const char* first(dyna_para_value_t* out) override;
  const char* next(dyna_para_value_t* out) override;

  // u32 count, then each entry in key order: key (u32 length and bytes), value.
  uint32_t encoded_size() const;
  void write(msg_db_writer_t& w) const;
  // Clears the table, reads a u32 count n and up to n entries while the reader's status is 0
  // (a repeated key keeps its first value). Returns the reader's status.
  int read(msg_db_reader_t& r);

 private:
  class counter_t final : public ref_count_t<null_lock> {
   public:
    explicit counter_t(dyna_para_table_t* owner) : owner_(owner) {}
    ~counter_t() override = default;
    void delete_this() override { delete owner_; }

   private:
    dyna_para_table_t* owner_;
  };
  dyna_para_table_t() = default;
  ~dyna_para_table_t() override = default;
  counter_t counter_{this};
  std::map<std::string, dyna_para_value_t> entries_;
  std::map<std::string, dyna_para_value_t>::const_iterator cursor_ = entries_.end();
};

// The keys in use.
inline constexpr const char* kKeyMaxAckNum = "qos_mx_ack_num";
inline constexpr const char* kKeyBwLevelAudio = "bw_level_audio";
inline constexpr const char* kKeyBwLevelDesktop = "bw_level_ds";
inline constexpr const char* kKeyBwLevelVideo = "bw_level_video";
// The bandwidth-level key of a media index (1, 2, 3), else null.
const char* bw_level_key(uint8_t media_index);

// ---- PDUs -------------------------------------------------------------------------------------

enum qos_pdu_type : uint16_t {
  kPduRecvReports = 0,
  kPduRecvReport = 1,
  kPduNack = 2,
  kPduProbeEnd = 50,
  kPduProbeDummyData = 51,
  kPduMonitor = 52,
  kPduNetworkInfo = 53,
  kPduSetRemoteBw = 54,
  kPduRetransInfo = 55,
  kPduReceiverCapability = 56,
  kPduConfirmRequest = 57,
  kPduConfirmNotification = 58,
};

// The PDU header in memory, and the base of every QoS PDU. A bare pdu_base_t reads and writes
// the header alone; the PDU classes add their body and own one parameter table.
class TQN_TP_API pdu_base_t {
 public:
  // A type with bit 15 set is stored as 0x7FFF. The version is 1.
  explicit pdu_base_t(uint16_t type = 0);
  // For reading a body: type and version byte of an already-read header.
  explicit pdu_base_t(const pdu_base_t& header, bool with_table);
  pdu_base_t& operator=(const pdu_base_t&) = delete;

  virtual void* query_it(uint32_t iid, int version);
  virtual ~pdu_base_t();
  // Encoded length: the header (unless body_only), the body and the table.
  virtual uint32_t size(bool body_only) const;
  // The writer's or reader's status, or -1 when a field is out of range.
  virtual int write(msg_db_writer_t& w, bool body_only);
  // The table is read only when the version is not 0.
  virtual int read(msg_db_reader_t& r, bool body_only);

  uint16_t type() const { return type_; }
  uint8_t version_byte() const { return version_; }
  uint8_t version() const { return version_ & 0x1F; }
  // Keeps the three flag bits, sets the version to 1.
  void set_version() { version_ = static_cast<uint8_t>((version_ & 0xE0) | 1); }
  void set_version_byte(uint8_t v) { version_ = v; }
  uint32_t header_size() const { return type_ <= 127 ? 2 : 3; }
  dyna_para_table_t* table() const { return table_; }

 protected:
  // A PDU class for sending: the type and a new, empty table.
  pdu_base_t(uint16_t type, bool with_table);
  virtual uint32_t body_size() const { return 0; }
  virtual int write_body(msg_db_writer_t&) { return 0; }
  virtual int read_body(msg_db_reader_t&) { return 0; }

 private:
  uint16_t type_ = 0;
  uint8_t version_ = 1;
  dyna_para_table_t* table_ = nullptr;  // one reference; null for a bare header
};

// Encodes a PDU into a new chain of its size: null when allocation or encoding fails.
msg_db_t* encode_pdu(pdu_base_t& pdu);

// Type 2: a NACK.
class nack_t final : public pdu_base_t {
 public:
  static constexpr uint16_t kMaxCount = 512;
  // For sending: refers to the caller's sequences (count clamped to 512).
  nack_t(uint8_t media_index, uint16_t count, const uint16_t* sequences);
  explicit nack_t(const pdu_base_t& header) : pdu_base_t(header, true) {}
  uint8_t media_index() const { return media_index_; }
  uint16_t count() const { return count_; }
  const uint16_t* sequences() const { return sequences_; }

 protected:
  uint32_t body_size() const override { return 3u + 2u * count_; }
  int write_body(msg_db_writer_t& w) override;
  int read_body(msg_db_reader_t& r) override;

 private:
  uint8_t media_index_ = 0;
  uint16_t count_ = 0;
  const uint16_t* sequences_ = nullptr;
  std::vector<uint16_t> owned_;
};

// Type 50: the end of a probe burst.
class qos_probe_end_pdu_t final : public pdu_base_t {
 public:
  qos_probe_end_pdu_t(uint8_t controller_id, uint16_t probe_sequence, uint16_t generation);
  explicit qos_probe_end_pdu_t(const pdu_base_t& header) : pdu_base_t(header, true) {}
  uint8_t controller_id() const { return controller_id_; }
  uint16_t probe_sequence() const { return probe_sequence_; }
  uint16_t generation() const { return generation_; }

 protected:
  uint32_t body_size() const override { return 5; }
  int write_body(msg_db_writer_t& w) override;
  int read_body(msg_db_reader_t& r) override;

 private:
  uint8_t controller_id_ = 0;
  uint16_t probe_sequence_ = 0;
  uint16_t generation_ = 0;
};

// Type 51: probe padding, with the QoS packet header it stands for.
class qos_probe_dummy_data_pdu_t final : public pdu_base_t {
 public:
  static constexpr uint32_t kMaxPadding = 1600;
  // The padding bytes come from block (zeros when null); block holds at least padding_length.
  qos_probe_dummy_data_pdu_t(const qos_packet_header_t& header, uint32_t padding_length, const uint8_t* block);
  explicit qos_probe_dummy_data_pdu_t(const pdu_base_t& header) : pdu_base_t(header, true) {}
  const qos_packet_header_t& packet_header() const { return header_; }
  uint32_t padding_length() const { return padding_length_; }

 protected:
  uint32_t body_size() const override { return 13u + padding_length_; }
  int write_body(msg_db_writer_t& w) override;
  int read_body(msg_db_reader_t& r) override;

 private:
  qos_packet_header_t header_;
  uint32_t padding_length_ = 0;
  const uint8_t* block_ = nullptr;
};

// Type 52: one of the sender's log lines.
class qos_monitor_pdu_t final : public pdu_base_t {
 public:
  qos_monitor_pdu_t(uint8_t item_count, std::string text);
  explicit qos_monitor_pdu_t(const pdu_base_t& header) : pdu_base_t(header, true) {}
  uint8_t item_count() const { return item_count_; }
  const std::string& text() const { return text_; }

 protected:
  uint32_t body_size() const override { return 5u + static_cast<uint32_t>(text_.size()); }
  int write_body(msg_db_writer_t& w) override;
  int read_body(msg_db_reader_t& r) override;

 private:
  uint8_t item_count_ = 0;
  std::string text_;
};

// Type 53: the sender's view of the network per media index.
class qos_network_info_pdu_t final : public pdu_base_t {
 public:
  struct entry_t {
    uint8_t media_index = 0;
    uint32_t rate = 0;
    uint32_t rtt = 0;
    uint8_t level = 255;
  };
  static constexpr uint8_t kMaxEntries = 6;
  qos_network_info_pdu_t();
  explicit qos_network_info_pdu_t(const pdu_base_t& header) : pdu_base_t(header, true) {}
  // Appends an entry and stores its bandwidth level in the table (indexes 1-3). False when full.
  bool add(const entry_t& e, uint8_t bw_level);
  uint8_t count() const { return count_; }
  const entry_t& entry(uint8_t i) const { return entries_[i]; }
  // 255 when the table, the key or the index is missing; 0 when the stored kind is not u8.
  uint8_t bw_level(uint8_t media_index) const;

 protected:
  uint32_t body_size() const override { return 1u + 10u * count_; }
  int write_body(msg_db_writer_t& w) override;
  int read_body(msg_db_reader_t& r) override;

 private:
  uint8_t count_ = 0;
  entry_t entries_[kMaxEntries + 1];
};

// Media index and a u32: types 54 (bandwidth, bit/s), 57 and 58 (value 0).
class qos_index_value_pdu_t : public pdu_base_t {
 public:
  uint8_t media_index() const { return media_index_; }
  uint32_t value() const { return value_; }

 protected:
  qos_index_value_pdu_t(uint16_t type, uint8_t media_index, uint32_t value)
      : pdu_base_t(type, true), media_index_(media_index), value_(value) {}
  explicit qos_index_value_pdu_t(const pdu_base_t& header) : pdu_base_t(header, true) {}
  uint32_t body_size() const override { return 5; }
  int write_body(msg_db_writer_t& w) override;
  int read_body(msg_db_reader_t& r) override;

 private:
  uint8_t media_index_ = 0;
  uint32_t value_ = 0;
};

class qos_set_remote_bw_pdu_t final : public qos_index_value_pdu_t {
 public:
  qos_set_remote_bw_pdu_t(uint8_t media_index, uint32_t bandwidth)
      : qos_index_value_pdu_t(kPduSetRemoteBw, media_index, bandwidth) {}
  explicit qos_set_remote_bw_pdu_t(const pdu_base_t& header) : qos_index_value_pdu_t(header) {}
  uint32_t bandwidth() const { return value(); }
};

class qos_loss_congestion_confirm_request_pdu_t final : public qos_index_value_pdu_t {
 public:
  explicit qos_loss_congestion_confirm_request_pdu_t(uint8_t media_index)
      : qos_index_value_pdu_t(kPduConfirmRequest, media_index, 0) {}
  explicit qos_loss_congestion_confirm_request_pdu_t(const pdu_base_t& header) : qos_index_value_pdu_t(header) {}
};

class qos_loss_congestion_confirm_notification_pdu_t final : public qos_index_value_pdu_t {
 public:
  explicit qos_loss_congestion_confirm_notification_pdu_t(uint8_t media_index)
      : qos_index_value_pdu_t(kPduConfirmNotification, media_index, 0) {}
  explicit qos_loss_congestion_confirm_notification_pdu_t(const pdu_base_t& header)
      : qos_index_value_pdu_t(header) {}
};

// Media index and a byte: types 55 (maximum NACKs per packet) and 56 (redundancy flag).
class qos_retrans_info_pdu_t : public pdu_base_t {
 public:
  // For media index 3 the table carries "qos_mx_ack_num" = 3.
  qos_retrans_info_pdu_t(uint8_t media_index, uint8_t max_nacks)
      : qos_retrans_info_pdu_t(kPduRetransInfo, media_index, max_nacks) {}
  explicit qos_retrans_info_pdu_t(const pdu_base_t& header) : pdu_base_t(header, true) {}
  uint8_t media_index() const { return media_index_; }
  uint8_t max_nacks() const { return value_; }
  // "qos_mx_ack_num": 255 when missing, 0 when its kind is not u8.
  uint8_t max_ack_num() const;

 protected:
  qos_retrans_info_pdu_t(uint16_t type, uint8_t media_index, uint8_t value);
  uint32_t body_size() const override { return 2; }
  int write_body(msg_db_writer_t& w) override;
  int read_body(msg_db_reader_t& r) override;

 private:
  uint8_t media_index_ = 0;
  uint8_t value_ = 0;
};

class qos_receiver_capability_pdu_t final : public qos_retrans_info_pdu_t {
 public:
  // redundancy 1: the receiver accepts redundant audio copies.
  qos_receiver_capability_pdu_t(uint8_t media_index, uint8_t redundancy)
      : qos_retrans_info_pdu_t(kPduReceiverCapability, media_index, redundancy) {}
  explicit qos_receiver_capability_pdu_t(const pdu_base_t& header) : qos_retrans_info_pdu_t(header) {}
  uint8_t redundancy() const { return max_nacks(); }
};

// One report entry. Pattern counters: received after received, lost after received, received
// after lost, lost after lost. Bitmap: one bit per sequence position, most significant first,
// 1 = lost.
struct qos_report_entry_t {
  static constexpr uint16_t kMaxBitmap = 1400;
  static constexpr uint16_t kMaxSpan = 10000;
  static constexpr uint32_t kWireFixed = 45;

  uint8_t kind = 0;  // 1 probe burst of one controller, 0 one media index
  uint32_t duration = 0;
  uint32_t received_rate = 0;
  uint32_t expected = 0;
  uint32_t lost = 0;
  uint32_t queue_delay = 0;
  uint32_t jitter = 0;
  uint32_t last_send_time = 0;
  uint32_t idle = 0;
  uint16_t pattern[4] = {0, 0, 0, 0};
  uint16_t span = 0;
  uint16_t bitmap_length = 0;
  uint8_t bitmap[kMaxBitmap] = {};

  void clear() { *this = qos_report_entry_t{}; }
  bool lost_at(uint32_t position) const {
    return position / 8 < kMaxBitmap && (bitmap[position / 8] >> (7 - position % 8)) & 1;
  }
};

// Types 0 (up to seven entries) and 1 (one entry).
class qos_recv_report_pdu_t final : public pdu_base_t {
 public:
  static constexpr uint8_t kMaxEntries = 7;
  static constexpr uint8_t kMarker = 0xAA;
  explicit qos_recv_report_pdu_t(uint16_t type);
  explicit qos_recv_report_pdu_t(const pdu_base_t& header) : pdu_base_t(header, true) {}
  // Type 0: the entry at position (count becomes position + 1); false past the last position.
  bool add_entry(uint8_t position, uint8_t marker, uint8_t controller_id, uint8_t media_index,
                 const qos_report_entry_t& entry);
  // Type 1: the single entry.
  void set_entry(uint8_t controller_id, uint8_t media_index, const qos_report_entry_t& entry);

  uint8_t count() const { return count_; }
  uint8_t marker(uint8_t i) const { return markers_[i]; }
  uint8_t controller_id(uint8_t i) const { return controller_ids_[i]; }
  uint8_t media_index(uint8_t i) const { return media_indexes_[i]; }
  const qos_report_entry_t& entry(uint8_t i) const { return entries_[i]; }

 protected:
  uint32_t body_size() const override;
  int write_body(msg_db_writer_t& w) override;
  int read_body(msg_db_reader_t& r) override;

 private:
  uint8_t count_ = 0;
  uint8_t markers_[kMaxEntries] = {};
  uint8_t controller_ids_[kMaxEntries] = {};
  uint8_t media_indexes_[kMaxEntries] = {};
  std::unique_ptr<qos_report_entry_t[]> entries_ = std::make_unique<qos_report_entry_t[]>(kMaxEntries);
};

// Reads a PDU header and body from the chain: the PDU of its class (null when the type is none
// of the above: *result then 0 with the header read), with *result the read's status.
std::unique_ptr<pdu_base_t> read_qos_pdu(msg_db_reader_t& r, int* result);

}  // namespace tqn
