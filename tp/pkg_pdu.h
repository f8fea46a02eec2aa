// Bodies of the packet protocol's PDUs: connect request (versions 1 to 3), connect response
// (versions 1 and 3), keepalive and its response, close.
//
// Each PDU object points at (does not own) the header object that frames it. write() writes
// the header first, so the caller sets the header's type and body length before; read() reads
// only the body, the framing having consumed the header already.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tp/pdu.h"
#include "tp/pdu_header.h"

namespace tqn {

constexpr uint32_t kPduPayloadSize = 64;
constexpr uint32_t kExtensionScratchSize = 1024;

class pdu_request_t {
 public:
  explicit pdu_request_t(tp_pdu_base_t* header, uint16_t version = 1);
  virtual ~pdu_request_t();

  // Header, body fields in wire order, then a shallow duplicate of oob (when given) at the
  // tail. The header's failure is returned unchanged; otherwise the writer status.
  virtual int write(msg_db_t* chain, const msg_db_t* oob);
  // Body fields in wire order; *consumed receives the body bytes read. The reader status.
  virtual int read(msg_db_t* chain, uint32_t* consumed);
  // Body size without header and out-of-band bytes.
  virtual uint32_t size() const;
  virtual uint16_t min_version() const { return version_; }
  virtual uint16_t max_version() const { return version_; }
  virtual int32_t retries() const { return -1; }
  virtual uint16_t payload_length() const { return 0; }
  virtual const uint8_t* payload() const { return nullptr; }
  virtual void set_payload(const uint8_t*, uint16_t) {}
  // The header's flag bytes and extensions become the payload (999 before version 3).
  virtual int payload_from_header() { return 999; }
  // The payload's flag bytes and extensions are decoded into the header (999 before version 3
  // and for an empty payload).
  virtual int header_from_payload() { return 999; }
  virtual uint16_t rlb_rcv_size() const { return 0; }
  virtual uint16_t rlb_snd_size() const { return 0; }
  virtual uint32_t alive_time() const { return 0; }

  tp_pdu_base_t* header() const { return header_; }
  uint16_t version() const { return version_; }
  const uuid_t& uid() const { return m_uid; }
  uint32_t channel_id() const { return m_channel_id; }
  uint32_t mode() const { return m_mode; }
  uint32_t rand() const { return rand_; }
  uint32_t send_tick() const { return send_tick_; }
  const std::string& digest() const { return digest_; }

  void set_uid(const uuid_t& id) { m_uid = id; }
  void set_channel_id(uint32_t id) { m_channel_id = id; }
  void set_mode(uint32_t mode) { m_mode = mode; }
  void set_rand(uint32_t r) { rand_ = r; }
  void set_send_tick(uint32_t t) { send_tick_ = t; }
  void set_digest(std::string d) { digest_ = std::move(d); }

 protected:
  tp_pdu_base_t* header_;
  uint16_t version_;
  uuid_t m_uid;
  uint32_t m_channel_id = 0;
  uint32_t m_mode = 0;
  uint32_t rand_ = 0;
  uint32_t send_tick_;
  std::string digest_;
};

class pdu_request_V2_t : public pdu_request_t {
 public:
  explicit pdu_request_V2_t(tp_pdu_base_t* header, uint16_t version = 2)
      : pdu_request_t(header, version) {}
  int write(msg_db_t* chain, const msg_db_t* oob) override;
  int read(msg_db_t* chain, uint32_t* consumed) override;
  uint32_t size() const override { return pdu_request_t::size() + 4; }
  int32_t retries() const override { return static_cast<int32_t>(retries_); }
  void set_retries(uint32_t r) { retries_ = r; }

 protected:
  // Fields of the derived versions, written between the base body and the out-of-band bytes.
  virtual void write_tail(msg_db_writer_t& w) const;
  virtual uint32_t read_tail(msg_db_reader_t& r);

  uint32_t retries_ = 0;
};

class pdu_request_V3_t : public pdu_request_V2_t {
 public:
  explicit pdu_request_V3_t(tp_pdu_base_t* header);
  uint32_t size() const override { return pdu_request_V2_t::size() + 14 + payload_length(); }
  uint16_t min_version() const override { return min_version_; }
  uint16_t max_version() const override { return max_version_; }
  uint16_t payload_length() const override { return static_cast<uint16_t>(payload_.size()); }
  const uint8_t* payload() const override { return payload_.empty() ? nullptr : payload_.data(); }
  void set_payload(const uint8_t* bytes, uint16_t n) override;
  int payload_from_header() override;
  int header_from_payload() override;
  uint16_t rlb_rcv_size() const override { return rlb_rcv_size_; }
  uint16_t rlb_snd_size() const override { return rlb_snd_size_; }
  uint32_t alive_time() const override { return alive_time_; }

  void set_rlb_sizes(uint16_t rcv, uint16_t snd) {
    rlb_rcv_size_ = rcv;
    rlb_snd_size_ = snd;
  }
  void set_alive_time(uint32_t ms) { alive_time_ = ms; }

 protected:
  void write_tail(msg_db_writer_t& w) const override;
  uint32_t read_tail(msg_db_reader_t& r) override;

 private:
  uint16_t rlb_rcv_size_ = 0;
  uint16_t rlb_snd_size_ = 0;
  uint32_t alive_time_ = 0;
  uint16_t min_version_ = 1;
  uint16_t max_version_ = 3;
  std::vector<uint8_t> payload_;
};

class pdu_response_t {
 public:
  pdu_response_t(tp_pdu_base_t* header, uint32_t echo_tick, uint16_t version = 1);
  virtual ~pdu_response_t();

  // Stores result, writes header and body, then links oob itself (when given) at the tail, so
  // the chain takes it over. The header's failure unchanged; otherwise the writer status.
  virtual int write(msg_db_t* chain, uint32_t result, msg_db_t* oob);
  virtual int read_header(msg_db_t* chain) { return header_->read_header(chain); }
  virtual int read(msg_db_t* chain, uint32_t* consumed);
  virtual uint32_t size() const { return 34 + static_cast<uint32_t>(text_.size()); }
  virtual void set_payload(const uint8_t*, uint16_t) {}
  virtual uint16_t payload_length() const { return 0; }
  virtual const uint8_t* payload() const { return nullptr; }
  virtual int payload_from_header() { return 999; }
  virtual int header_from_payload() { return 999; }
  virtual uint16_t rlb_rcv_size() const { return 0; }
  virtual uint16_t rlb_snd_size() const { return 0; }

  tp_pdu_base_t* header() const { return header_; }
  uint16_t version() const { return version_; }
  const uuid_t& uid() const { return m_uid; }
  uint32_t channel_id() const { return m_channel_id; }
  uint32_t echo_tick() const { return echo_tick_; }
  uint32_t result() const { return result_; }
  const std::string& text() const { return text_; }
  void set_uid(const uuid_t& id) { m_uid = id; }
  void set_channel_id(uint32_t id) { m_channel_id = id; }

 protected:
  virtual void write_tail(msg_db_writer_t&) const {}
  virtual uint32_t read_tail(msg_db_reader_t&) { return 0; }

  tp_pdu_base_t* header_;
  uint16_t version_;
  uuid_t m_uid;
  uint32_t m_channel_id = 0;
  uint32_t echo_tick_;
  uint32_t result_ = 0;
  std::string text_;
};

class pdu_response_V3_t : public pdu_response_t {
 public:
  pdu_response_V3_t(tp_pdu_base_t* header, uint32_t echo_tick);
  uint32_t size() const override { return pdu_response_t::size() + 6 + payload_length(); }
  void set_payload(const uint8_t* bytes, uint16_t n) override;
  uint16_t payload_length() const override { return static_cast<uint16_t>(payload_.size()); }
  const uint8_t* payload() const override { return payload_.empty() ? nullptr : payload_.data(); }
  int payload_from_header() override;
  int header_from_payload() override;
  uint16_t rlb_rcv_size() const override { return rlb_rcv_size_; }
  uint16_t rlb_snd_size() const override { return rlb_snd_size_; }
  void set_rlb_sizes(uint16_t rcv, uint16_t snd) {
    rlb_rcv_size_ = rcv;
    rlb_snd_size_ = snd;
  }

 protected:
  void write_tail(msg_db_writer_t& w) const override;
  uint32_t read_tail(msg_db_reader_t& r) override;

 private:
  uint16_t rlb_rcv_size_ = 0;
  uint16_t rlb_snd_size_ = 0;
  std::vector<uint8_t> payload_;
};

struct pdu_keepalive_t {
  uint32_t count = 0;
  uint32_t tick = 0;
  uint32_t m_channel_id = 0;
  static constexpr uint32_t size() { return 12; }
};
// The keepalive response carries the same three fields; it starts as a copy of the keepalive.
struct pdu_keepalive_resp_t : pdu_keepalive_t {
  pdu_keepalive_resp_t() = default;
  explicit pdu_keepalive_resp_t(const pdu_keepalive_t& k) : pdu_keepalive_t(k) {}
};

struct pdu_close_t {
  uint32_t reason = 0;
  static constexpr uint32_t size() { return 4; }
};

// Header, then count, tick and channel id: the header's error first, 999 when a field did not
// fit, else 0.
int write_keepalive(msg_db_t* chain, tp_pdu_base_t* header, uint32_t tick, uint32_t count,
                    uint32_t channel_id);
int read_keepalive(msg_db_t* chain, pdu_keepalive_t* out);
// The reason only: the sender writes the header itself. 999 on failure, else 0.
int write_close(msg_db_t* chain, uint32_t reason);
int read_close(msg_db_t* chain, pdu_close_t* out);

}  // namespace tqn
