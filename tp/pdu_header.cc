/*
 * Encodes and parses PDU headers and cuts buffered bytes into PDUs for a dispatcher. The base
 * class treats the rest of the chain as the body, as suits datagrams, while the derived class adds
 * a 16-bit length for byte streams. cut_pdus drives either through the virtual methods and keeps
 * its parsing progress in the header object, so the same object must be passed on each call for
 * one stream.
 */
#include "tp/pdu_header.h"

#include <algorithm>
#include <cstring>

#include "tp/pdu.h"
#include "util/result.h"

namespace tqn {

tp_pdu_base_t::~tp_pdu_base_t() = default;

int tp_pdu_base_t::write_header(msg_db_t* chain) {
  if (!chain) return rc::invalid;
  const uint8_t t = static_cast<uint8_t>(type_);
  uint32_t written = 0;
  return chain->_write(&t, 1, &written);
}

int tp_pdu_base_t::read_header(msg_db_t* chain) {
  if (!chain || chain->total_length() == 0) return rc::would_block;
  uint8_t t = 0;
  uint32_t got = 0;
  const int r = chain->_read(&t, 1, &got, true);
  if (r != 0) return r;
  type_ = t;
  return 0;
}

uint32_t tp_pdu_base_t::body_length(const msg_db_t* chain) const {
  return chain ? chain->total_length() : 0;
}

void tp_pdu_base_t::set(uint32_t type, uint16_t) { type_ = type; }

uint32_t tp_pdu_base_t::encode_extensions(uint8_t* buffer, uint32_t capacity) const {
  uint32_t pos = 0;
  // pos counts past capacity while the store is suppressed, so the callers need no bounds checks;
  // the return value is clamped at the end.
  auto put = [&](uint8_t b) {
    if (pos < capacity) buffer[pos] = b;
    ++pos;
  };
  if (flags_.empty()) {
    put(0);
  } else {
    for (uint8_t f : flags_) put(f);
  }
  put(static_cast<uint8_t>(extensions_.size()));
  for (const pdu_extension_t& e : extensions_) {
    put(e.tag);
    put(e.length);
    for (uint32_t i = 0; i < e.length; ++i) put(e.data[i]);
  }
  return std::min(pos, capacity);
}

int tp_pdu_base_t::decode_extensions(const uint8_t* buffer, uint32_t n) {
  if (!buffer) return 0;
  uint32_t pos = 0;
  // Flag bytes: bit 7 announces a successor.
  while (pos < n) {
    const uint8_t f = buffer[pos++];
    flags_.push_back(f);
    if ((f & 0x80) == 0) break;
  }
  if (pos >= n) return 0;
  const uint32_t count = buffer[pos++];
  for (uint32_t i = 0; i < count; ++i) {
    // pos never exceeds n here, so the unsigned difference cannot wrap.
    if (n - pos < 2) return 0;
    pdu_extension_t e;
    e.tag = buffer[pos];
    e.length = buffer[pos + 1];
    pos += 2;
    if (n - pos < e.length) return 0;
    // length is one byte, at most 255, so it fits the 512-byte data array.
    std::memcpy(e.data, buffer + pos, e.length);
    pos += e.length;
    extensions_.push_back(e);
  }
  return 0;
}

bool tp_pdu_base_t::find_extension(uint8_t tag, pdu_extension_t* out) const {
  for (const pdu_extension_t& e : extensions_) {
    if (e.tag != tag) continue;
    if (out) *out = e;
    return true;
  }
  return false;
}

int pdu_with_length_t::write_header(msg_db_t* chain) {
  const int r = tp_pdu_base_t::write_header(chain);
  if (r != 0) return r;
  msg_db_writer_t w(chain);
  w.write_u16(length_);
  return w.status() == 0 ? 0 : rc::failed;
}

int pdu_with_length_t::read_header(msg_db_t* chain) {
  const int r = tp_pdu_base_t::read_header(chain);
  if (r != 0) return r;
  msg_db_reader_t rd(chain);
  uint16_t length = 0;
  rd.read_u16(length);
  if (rd.status() != 0) return rc::failed;
  length_ = length;
  return 0;
}

void pdu_with_length_t::set(uint32_t type, uint16_t length) {
  type_ = type;
  length_ = length;
}

int cut_pdus(msg_db_t** rx, tp_pdu_base_t& header, const pdu_dispatch_fn& dispatch) {
  if (!rx) return rc::invalid;
  while (*rx) {
    msg_db_t::release_empty(rx);
    if (!*rx) break;
    uint32_t n = (*rx)->total_length();
    // Type 0 means no header has been parsed yet. If 05 00 04 AA BB arrives in length form, the
    // header is consumed and kept, and two body bytes are fewer than four, so the loop stops; the
    // next call goes straight to the body check.
    if (header.type() == 0) {
      if (!header.header_complete(n)) break;
      const int r = header.read_header(*rx);
      if (r != 0) return r;
      n = (*rx)->total_length();
    }
    if (!header.body_complete(n)) break;
    const uint32_t body_n = header.body_length(*rx);
    // An empty body still gets a chain (of no bytes) so the dispatcher sees one kind of input.
    msg_db_t* body = body_n ? (*rx)->split_front(body_n) : msg_db_t::new_instance(1);
    if (!body) return rc::failed;
    const int r = dispatch ? dispatch(header, body) : 0;
    body->release();
    // The body is released and the header reset before the result is examined, so a dispatcher
    // failure leaves neither a leaked chain nor a stale type.
    header.set(0, 0);
    msg_db_t::release_empty(rx);
    if (r != 0) return r;
  }
  return 0;
}

}  // namespace tqn
