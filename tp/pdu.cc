/*
 * Turns integers, identifiers and strings into big-endian fields on a message chain and reads them
 * back. The writer and reader methods funnel into write_bytes and read_bytes, which test the
 * cursor's stored status first, so calls can be chained and checked once at the end. The
 * identifier functions create, compare and parse 128-bit values held as two 64-bit halves. The
 * tunnel request functions sit on top of both cursors: read_tunnel_tag must take the leading tag
 * byte before read_tunnel_request is called, because the latter starts at the field behind it.
 */
#include "tp/pdu.h"

#include <openssl/rand.h>

#include <cstring>

#include "util/result.h"

namespace tqn {

namespace {

// Fills from the last byte backwards while shifting value down, so bits above n bytes are dropped:
// put_be(out, 0x0102, 2) stores 01 then 02.
void put_be(uint8_t* out, uint64_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint64_t get_be(const uint8_t* in, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | in[i];
  return v;
}

}  // namespace

// ---- writer -----------------------------------------------------------------------------------

msg_db_writer_t& msg_db_writer_t::write_bytes(const void* data, uint32_t n) {
  // An earlier failure must win: writing on after a lost field would shift the fields that follow
  // it.
  if (status_ != 0) return *this;
  if (!chain_) {
    status_ = rc::invalid;
    return *this;
  }
  uint32_t written = 0;
  status_ = chain_->_write(data, n, &written);
  return *this;
}

msg_db_writer_t& msg_db_writer_t::write_raw(const void* data, uint32_t n) {
  if (n == 0) return *this;
  return write_bytes(data, n);
}

msg_db_writer_t& msg_db_writer_t::write_u8(uint8_t value) { return write_bytes(&value, 1); }

msg_db_writer_t& msg_db_writer_t::write_u16(uint16_t value) {
  uint8_t b[2];
  put_be(b, value, 2);
  return write_bytes(b, 2);
}

msg_db_writer_t& msg_db_writer_t::write_u32(uint32_t value) {
  uint8_t b[4];
  put_be(b, value, 4);
  return write_bytes(b, 4);
}

msg_db_writer_t& msg_db_writer_t::write_u64(uint64_t value) {
  uint8_t b[8];
  put_be(b, value, 8);
  return write_bytes(b, 8);
}

msg_db_writer_t& msg_db_writer_t::write_uuid(const uuid_t& id) {
  return write_u64(id.first).write_u64(id.second);
}

msg_db_writer_t& msg_db_writer_t::write_buffer(const void* data, uint32_t n) {
  // The length goes out even for n == 0, so the reader finds a length field in any case; null data
  // is then fine because no bytes are written.
  write_u32(n);
  if (n != 0) write_bytes(data, n);
  return *this;
}

msg_db_writer_t& msg_db_writer_t::write_string(const std::string& text) {
  return write_buffer(text.data(), static_cast<uint32_t>(text.size()));
}

// ---- reader -----------------------------------------------------------------------------------

msg_db_reader_t& msg_db_reader_t::read_bytes(void* destination, uint32_t n) {
  if (status_ != 0) return *this;
  if (!chain_ || !destination) {
    status_ = rc::invalid;
    return *this;
  }
  uint32_t got = 0;
  status_ = chain_->_read(destination, n, &got, true);
  return *this;
}

msg_db_reader_t& msg_db_reader_t::read_u8(uint8_t& value) {
  uint8_t b = 0;
  read_bytes(&b, 1);
  // The caller's variable changes only on success, so a default set beforehand survives a short
  // chain. The wider reads below follow the same rule.
  if (status_ == 0) value = b;
  return *this;
}

msg_db_reader_t& msg_db_reader_t::read_u16(uint16_t& value) {
  uint8_t b[2];
  read_bytes(b, 2);
  if (status_ == 0) value = static_cast<uint16_t>(get_be(b, 2));
  return *this;
}

msg_db_reader_t& msg_db_reader_t::read_u32(uint32_t& value) {
  uint8_t b[4];
  read_bytes(b, 4);
  if (status_ == 0) value = static_cast<uint32_t>(get_be(b, 4));
  return *this;
}

msg_db_reader_t& msg_db_reader_t::read_u64(uint64_t& value) {
  uint8_t b[8];
  read_bytes(b, 8);
  if (status_ == 0) value = get_be(b, 8);
  return *this;
}

msg_db_reader_t& msg_db_reader_t::read_uuid(uuid_t& id) {
  return read_u64(id.first).read_u64(id.second);
}

msg_db_reader_t& msg_db_reader_t::read_string(std::string& text) {
  uint32_t length = 0;
  read_u32(length);
  if (status_ != 0 || length == 0) return *this;
  // The length comes from the wire, so it is compared with the bytes really present before a
  // string of that size is allocated. A claimed length of 4 GB in a 20-byte chain fails here
  // without allocating.
  if (chain_->total_length() < length) {
    status_ = rc::would_block;
    return *this;
  }
  std::string value(length, '\0');
  read_bytes(value.data(), length);
  // Reading into a local string first keeps text unchanged when the read fails.
  if (status_ == 0) text = std::move(value);
  return *this;
}

msg_db_reader_t& msg_db_reader_t::skip(uint32_t n) {
  if (status_ != 0) return *this;
  if (!chain_) {
    status_ = rc::invalid;
    return *this;
  }
  if (chain_->skip(n) != 0) status_ = rc::would_block;
  return *this;
}

msg_db_reader_t& msg_db_reader_t::fail(int status) {
  // Keeps the first failure, so a later check by the caller cannot hide the original cause.
  if (status_ == 0) status_ = status;
  return *this;
}

uint32_t msg_db_reader_t::remaining() const { return chain_ ? chain_->total_length() : 0; }

// ---- identifiers ------------------------------------------------------------------------------

uuid_t uuid_create() {
  uint8_t b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    // The random source failed: fall back on the library's generator rather than hand out zeros.
    random_id(b);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  uuid_t id;
  // Loads each half little-endian: b[7] is shifted in first and ends up on top, b[0] stays lowest.
  // The version bits in b[6] therefore land in bits 48 to 55 of first.
  for (int i = 7; i >= 0; --i) id.first = (id.first << 8) | b[i];
  for (int i = 15; i >= 8; --i) id.second = (id.second << 8) | b[i];
  return id;
}

int uuid_compare(const uuid_t& a, const uuid_t& b) {
  const uint32_t wa[4] = {static_cast<uint32_t>(a.first), static_cast<uint32_t>(a.first >> 32),
                          static_cast<uint32_t>(a.second), static_cast<uint32_t>(a.second >> 32)};
  const uint32_t wb[4] = {static_cast<uint32_t>(b.first), static_cast<uint32_t>(b.first >> 32),
                          static_cast<uint32_t>(b.second), static_cast<uint32_t>(b.second >> 32)};
  // Index 1 is the upper 32 bits of first and index 0 the lower, likewise 3 and 2 for second. With
  // first 1 against 2, the upper words tie, the lower word is smaller and the result is 1, the
  // reverse of memcmp's sign.
  for (int i : {1, 0, 3, 2}) {
    if (wa[i] < wb[i]) return 1;
    if (wa[i] > wb[i]) return -1;
  }
  return 0;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses leading white space, an optional sign or "0x" and hexadecimal digits as strtoull does
// (saturating); returns the position behind the digits.
size_t parse_hex(const std::string& s, size_t pos, uint64_t* out) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  if (pos + 1 < s.size() && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X') &&
      pos + 2 < s.size() && hex_value(s[pos + 2]) >= 0) {
    pos += 2;
  }
  uint64_t v = 0;
  bool saturated = false;
  for (; pos < s.size(); ++pos) {
    const int d = hex_value(s[pos]);
    if (d < 0) break;
    // Tested before the shift: a value above UINT64_MAX >> 4 has its top four bits in use, and the
    // next digit would push them out.
    if (v > (UINT64_MAX >> 4)) saturated = true;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  *out = saturated ? UINT64_MAX : v;
  return pos;
}

}  // namespace

int uuid_parse(const char* text, uint64_t* first, uint64_t* second) {
  uint64_t a = 0, b = 0;
  int result = -1;
  const size_t n = text ? std::strlen(text) : 0;
  // At least 36 characters are required, which also keeps the erase positions below inside the
  // string.
  if (n > 35) {
    std::string s(text, n);
    // Erased from back to front so that each removal leaves the earlier positions valid. The dash
    // at 18 moves to 16, where parse_hex stops after the first 16 digits.
    s.erase(23, 1);
    s.erase(13, 1);
    s.erase(8, 1);
    const size_t end = parse_hex(s, 0, &a);
    if (end < s.size() && s[end] == '-') {
      parse_hex(s, end + 1, &b);
      result = 0;
    }
  }
  if (first) *first = a;
  if (second) *second = b;
  return result;
}

void reverse8(void* bytes) {
  uint8_t* p = static_cast<uint8_t*>(bytes);
  for (int i = 0; i < 4; ++i) std::swap(p[i], p[7 - i]);
}

void store_u32_be(uint8_t* out, uint32_t value) { put_be(out, value, 4); }

// ---- tunnel request ---------------------------------------------------------------------------

int write_tunnel_request(msg_db_t* message, const std::string& addr_text, uint32_t retries) {
  if (!message) return rc::invalid;
  // The 13 fixed bytes are the tag (1), the zero word (4), the text length (4) and the count (4).
  // A 20-byte address needs 20 + 64 + 13 = 97 bytes. Checking up front avoids leaving half a
  // request in the message.
  const uint64_t need = addr_text.size() + 4ull * kTunnelValueCount + 13;
  if (need > message->total_space()) return rc::invalid;
  msg_db_writer_t w(message);
  w.write_bytes(&kTunnelRequestTag, 1).write_u32(0).write_string(addr_text).write_u32(
      kTunnelValueCount);
  for (uint32_t i = 0; i < kTunnelValueCount; ++i) w.write_u32(i == 0 ? retries : 0);
  return w.status() == 0 ? 0 : rc::invalid;
}

int read_tunnel_request(msg_db_t* chain, tunnel_request_t* out) {
  if (!chain || !out) return rc::invalid;
  msg_db_reader_t r(chain);
  uint32_t count = 0;
  r.read_u32(out->reserved).read_string(out->addr_text).read_u32(count);
  // One test covers all three fields thanks to the sticky status. On failure out may already hold
  // the fields that were read.
  if (r.status() != 0) return 507;
  // Never trust the count for an allocation: it must be covered by the data that is left.
  if (static_cast<uint64_t>(count) * 4 > chain->total_length()) return 507;
  // Values are appended, so a reused out keeps its earlier entries; pass a fresh one to get just
  // this request.
  out->values.reserve(out->values.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    r.read_u32(v);
    if (r.status() != 0) return 507;
    out->values.push_back(v);
  }
  return 0;
}

int read_tunnel_tag(msg_db_t* chain, uint8_t* tag) {
  if (!chain || !tag || chain->total_length() == 0) return rc::invalid;
  msg_db_reader_t r(chain);
  r.read_u8(*tag);
  return r.status() == 0 ? 0 : rc::invalid;
}

}  // namespace tqn
