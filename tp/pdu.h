// PDU cursors over data chains, 128-bit identifiers and the tunnel request.
//
// msg_db_writer_t appends big-endian fields to a chain, msg_db_reader_t consumes them. Both keep
// a sticky status: the first failure is stored and every later operation of that cursor does
// nothing, so a sequence of fields is issued unchecked and the status tested once at the end.
// Neither cursor owns its chain. The shared library exports the operations the room call-out
// messages use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tp/export.h"
#include "util/msg_db.h"
#include "util/str_util.h"

namespace tqn {

// A 128-bit identifier (group, session and request ids): two 64-bit halves, each the
// little-endian number of 8 consecutive bytes of the identifier's 16 bytes, so that an
// identifier made in memory keeps its byte order. On the wire: first half, then second, each
// most significant byte first.
using uuid_t = uuid128_t;

class msg_db_writer_t {
 public:
  explicit msg_db_writer_t(msg_db_t* chain) : chain_(chain) {}

  msg_db_writer_t& write_bytes(const void* data, uint32_t n);
  // write_bytes, except that n == 0 writes nothing even for null data.
  msg_db_writer_t& write_raw(const void* data, uint32_t n);
  TQN_TP_API msg_db_writer_t& write_u8(uint8_t value);
  msg_db_writer_t& write_u16(uint16_t value);
  TQN_TP_API msg_db_writer_t& write_u32(uint32_t value);
  msg_db_writer_t& write_u64(uint64_t value);
  msg_db_writer_t& write_uuid(const uuid_t& id);
  // 32-bit length, then the bytes (none for n == 0).
  msg_db_writer_t& write_buffer(const void* data, uint32_t n);
  // write_buffer of the text's bytes, no terminator.
  TQN_TP_API msg_db_writer_t& write_string(const std::string& text);

  int status() const { return status_; }
  msg_db_t* chain() const { return chain_; }

 private:
  msg_db_t* chain_;
  int status_ = 0;
};

class msg_db_reader_t {
 public:
  explicit msg_db_reader_t(msg_db_t* chain) : chain_(chain) {}

  // Copies and consumes n bytes: 11 when the chain held fewer (those are consumed all the same).
  msg_db_reader_t& read_bytes(void* destination, uint32_t n);
  TQN_TP_API msg_db_reader_t& read_u8(uint8_t& value);
  msg_db_reader_t& read_u16(uint16_t& value);
  TQN_TP_API msg_db_reader_t& read_u32(uint32_t& value);
  msg_db_reader_t& read_u64(uint64_t& value);
  msg_db_reader_t& read_uuid(uuid_t& id);
  // 32-bit length, then that many bytes into text. A length longer than the data left sets 11
  // and consumes none of the data (the length itself is consumed). Length 0 leaves text as is.
  TQN_TP_API msg_db_reader_t& read_string(std::string& text);
  // Consumes n bytes: 11 when the chain held fewer (what it held is consumed).
  msg_db_reader_t& skip(uint32_t n);
  // Sets the status (when none is set yet): a caller's own check of data from the wire failed.
  msg_db_reader_t& fail(int status);
  // Unread bytes left in the chain (0 without a chain).
  uint32_t remaining() const;

  int status() const { return status_; }
  msg_db_t* chain() const { return chain_; }

 private:
  msg_db_t* chain_;
  int status_ = 0;
};

// ---- identifiers ------------------------------------------------------------------------------

// A new random (version 4) identifier.
uuid_t uuid_create();
// 1 when a's word is smaller, -1 when larger, 0 equal; the 32-bit words are compared in the
// order second, first, fourth, third. Only equality is meaningful.
int uuid_compare(const uuid_t& a, const uuid_t& b);
// Parses "8-4-4-4-12" hexadecimal text into two 64-bit values: the digits before the dash at
// position 18 (without the dashes at 8 and 13) and the digits after it (without the one at 23).
// 0 on success; -1 when the text is 35 characters or shorter (both 0) or the first number is
// not followed by that dash (the first value stays set).
int uuid_parse(const char* text, uint64_t* first, uint64_t* second);
// Reverses 8 bytes in place.
void reverse8(void* bytes);
// Stores value most significant byte first.
void store_u32_be(uint8_t* out, uint32_t value);

// ---- the tunnel request of the TUNNEL transport ----------------------------------------------

constexpr uint32_t kTunnelRequestSize = 1024;
constexpr uint32_t kTunnelValueCount = 16;
constexpr uint8_t kTunnelRequestTag = 'C';

// Writes 'C', 0, the address text (32-bit length and bytes), the count 16 and 16 values (the
// first is retries, the rest 0) into message. The whole request (L + 4 * 16 + 13 bytes) must
// fit in the room behind the message's write position: otherwise nothing is written and the
// result is 2. 0 when written.
int write_tunnel_request(msg_db_t* message, const std::string& addr_text, uint32_t retries);

struct tunnel_request_t {
  uint32_t reserved = 0;
  std::string addr_text;
  std::vector<uint32_t> values;
};
// Reads a request behind its first byte: 0, or 507 when the data ends early.
int read_tunnel_request(msg_db_t* chain, tunnel_request_t* out);
// Reads one byte: 2 when the chain is null or empty, else 0.
int read_tunnel_tag(msg_db_t* chain, uint8_t* tag);

// ---- the header record of the HTTP tunnelling socket ------------------------------------------

struct http_tunnel_header_t {
  std::string first_line;
  std::string host;
  std::string user_agent;
  uint64_t client_uuid[2] = {0, 0};
  uint64_t session_id[2] = {0, 0};
};

}  // namespace tqn
