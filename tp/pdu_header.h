// PDU header objects of the packet protocol and the rule that cuts received bytes into PDUs.
//
// Over a datagram transport a PDU is one datagram: a type byte, then the body (the rest of the
// datagram). Over a byte stream the type byte is followed by the body length as a big-endian
// u16. The same header object carries the flag bytes and the extension list that a version 3
// connect request or response transports in its payload.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "util/msg_db.h"

namespace tqn {

// PDU types of the packet protocol.
enum pdu_type_t : uint8_t {
  kPduConnect = 1,
  kPduConnectResp = 2,
  kPduKeepalive = 3,
  kPduKeepaliveResp = 4,
  kPduData = 5,
  kPduIgnored = 6,
  kPduClose = 7,
};

constexpr uint32_t kExtensionDataSize = 512;

struct pdu_extension_t {
  uint8_t tag = 0;
  uint8_t length = 0;
  uint8_t data[kExtensionDataSize] = {};
};

class tp_pdu_base_t {
 public:
  tp_pdu_base_t() = default;
  virtual ~tp_pdu_base_t();

  // Appends the type byte: the _write result (0, 11 out of room, 12 read-only block).
  virtual int write_header(msg_db_t* chain);
  // Consumes the type byte: 0, or 11 when the chain is empty.
  virtual int read_header(msg_db_t* chain);
  // Whether n buffered bytes hold a whole header.
  virtual bool header_complete(uint32_t n) const { return n >= 1; }
  // Whether n bytes behind the header hold the whole body.
  virtual bool body_complete(uint32_t) const { return true; }
  // The body's byte count: everything in the chain (the rest of the datagram).
  virtual uint32_t body_length(const msg_db_t* chain) const;
  virtual uint32_t header_size() const { return 1; }
  // Stores the type (and the body length, length form); set(0, 0) readies the next PDU.
  virtual void set(uint32_t type, uint16_t length);
  // The flag bytes (at least one is emitted: 0 when none is stored), the extension count and
  // the extensions; output beyond capacity is cut off. Returns the bytes produced.
  virtual uint32_t encode_extensions(uint8_t* buffer, uint32_t capacity) const;
  // Appends the flag bytes and extensions read from buffer; never reads past n bytes, and stops
  // at the end of a truncated encoding keeping what was complete. Returns 0.
  virtual int decode_extensions(const uint8_t* buffer, uint32_t n);

  uint32_t type() const { return type_; }
  uint8_t first_flag() const { return flags_.empty() ? 0 : flags_.front(); }
  const std::vector<uint8_t>& flags() const { return flags_; }
  const std::vector<pdu_extension_t>& extensions() const { return extensions_; }
  void add_flag(uint8_t b) { flags_.push_back(b); }
  void add_extension(const pdu_extension_t& e) { extensions_.push_back(e); }
  // Copies the first extension with this tag into out (when given): false when none has it.
  bool find_extension(uint8_t tag, pdu_extension_t* out) const;

 protected:
  uint32_t type_ = 0;

 private:
  std::vector<uint8_t> flags_;
  std::vector<pdu_extension_t> extensions_;
};

class pdu_with_length_t : public tp_pdu_base_t {
 public:
  // The type byte, then the u16 length: 999 when the length did not fit.
  int write_header(msg_db_t* chain) override;
  // The type byte's failure unchanged, the length's as 999.
  int read_header(msg_db_t* chain) override;
  bool header_complete(uint32_t n) const override { return n >= 3; }
  bool body_complete(uint32_t n) const override { return n >= length_; }
  uint32_t body_length(const msg_db_t*) const override { return length_; }
  uint32_t header_size() const override { return 3; }
  void set(uint32_t type, uint16_t length) override;

  uint16_t length() const { return length_; }

 private:
  uint16_t length_ = 0;
};

// Called with each complete PDU: the header (type and length already read) and the body, a
// chain of its own that the cutter releases afterwards. A non-zero result stops the cutting
// and is returned by cut_pdus.
using pdu_dispatch_fn = std::function<int(tp_pdu_base_t& header, msg_db_t* body)>;

// Cuts the bytes buffered in *rx into PDUs and dispatches each complete one; a partial header
// or body stays buffered (a parsed header is kept in the header object) until more bytes come.
// Empty leading blocks of *rx are released. Returns 0, or the dispatcher's first failure.
int cut_pdus(msg_db_t** rx, tp_pdu_base_t& header, const pdu_dispatch_fn& dispatch);

}  // namespace tqn
