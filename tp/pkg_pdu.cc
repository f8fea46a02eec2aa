/*
 * Writes the connect request and response, keepalive and close bodies into message chains and
 * parses them back. Except for close, the writers put the packet header first; the readers start
 * behind it and must take the fields in exactly the order they were written. Later versions extend
 * the connect bodies through write_tail and read_tail, so a V3 request carries the base fields,
 * the V2 field and then its own, with out-of-band bytes last. Reading consumes the chain, which
 * lets a second reader carry on where the first one stopped.
 */
#include "tp/pkg_pdu.h"

#include <cstring>

#include "util/thread/tick.h"
#include "util/result.h"

namespace tqn {

namespace {

// Links a chain at the tail of msg.
void link_tail(msg_db_t* msg, msg_db_t* tail) {
  if (tail) msg->append(tail);
}

// Links a shallow duplicate of oob (when given) at the tail: 0, or 999 when it cannot be made.
int link_copy(msg_db_t* msg, const msg_db_t* oob) {
  if (!oob) return 0;
  // Only the duplicate is linked, so the caller keeps its own chain and can pass it again with a
  // later request.
  msg_db_t* copy = oob->duplicate();
  if (!copy) return rc::failed;
  link_tail(msg, copy);
  return 0;
}

// An empty payload for null bytes or n == 0, else a copy.
void assign_payload(std::vector<uint8_t>* payload, const uint8_t* bytes, uint16_t n) {
  if (!bytes || n == 0) payload->clear();
  else payload->assign(bytes, bytes + n);
}

// Reads n payload bytes; the old payload stays when they are not all there.
void read_payload(msg_db_reader_t& r, uint16_t n, std::vector<uint8_t>* payload) {
  // The length comes from the peer but is 16 bits wide, so this buffer never exceeds 65535 bytes
  // even when the bytes turn out not to be there.
  std::vector<uint8_t> bytes(n);
  if (n) r.read_bytes(bytes.data(), n);
  if (r.status() == 0) *payload = std::move(bytes);
}

}  // namespace

// ---- connect request --------------------------------------------------------------------------

pdu_request_t::pdu_request_t(tp_pdu_base_t* header, uint16_t version)
    : header_(header), version_(version), send_tick_(get_tick()) {}

pdu_request_t::~pdu_request_t() = default;

int pdu_request_t::write(msg_db_t* chain, const msg_db_t* oob) {
  if (!chain || !header_) return rc::invalid;
  const int h = header_->write_header(chain);
  if (h != 0) return h;
  msg_db_writer_t w(chain);
  w.write_u16(version_)
      .write_uuid(m_uid)
      .write_u32(m_channel_id)
      .write_u32(m_mode)
      .write_u32(rand_)
      .write_u32(send_tick_)
      .write_string(digest_);
  // One check after the last field covers the whole sequence; out-of-band data is linked only
  // behind a complete body.
  if (w.status() != 0) return w.status();
  return link_copy(chain, oob);
}

int pdu_request_t::read(msg_db_t* chain, uint32_t* consumed) {
  if (!chain) return rc::invalid;
  const uint32_t before = chain->total_length();
  msg_db_reader_t r(chain);
  r.read_u16(version_)
      .read_uuid(m_uid)
      .read_u32(m_channel_id)
      .read_u32(m_mode)
      .read_u32(rand_)
      .read_u32(send_tick_)
      .read_string(digest_);
  // Measured from how much the chain shrank, because the digest has a variable length. It is set
  // on a failed read too.
  if (consumed) *consumed = before - chain->total_length();
  return r.status();
}

// The fixed fields take 34 bytes (2 + 16 + 4 * 4) and the digest string 4 more besides its
// characters, so a 64-byte digest gives 102. The packet header is not counted.
uint32_t pdu_request_t::size() const { return 38 + static_cast<uint32_t>(digest_.size()); }

void pdu_request_V2_t::write_tail(msg_db_writer_t& w) const { w.write_u32(retries_); }

uint32_t pdu_request_V2_t::read_tail(msg_db_reader_t& r) {
  r.read_u32(retries_);
  return 4;
}

int pdu_request_V2_t::write(msg_db_t* chain, const msg_db_t* oob) {
  // The base body, then the added fields, then the out-of-band bytes.
  const int r = pdu_request_t::write(chain, nullptr);
  // The base was called without oob, since it would otherwise link those bytes ahead of the tail
  // fields.
  if (r != 0) return r;
  msg_db_writer_t w(chain);
  // Dispatches to the most derived class, so a V3 request goes out through this same function with
  // its longer tail.
  write_tail(w);
  if (w.status() != 0) return w.status();
  return link_copy(chain, oob);
}

int pdu_request_V2_t::read(msg_db_t* chain, uint32_t* consumed) {
  uint32_t n = 0;
  const int r = pdu_request_t::read(chain, &n);
  if (r != 0) {
    if (consumed) *consumed = n;
    return r;
  }
  msg_db_reader_t rd(chain);
  // read_tail adds the nominal sizes of its fields instead of measuring the chain, so the total is
  // exact only when the read succeeds.
  n += read_tail(rd);
  if (consumed) *consumed = n;
  return rd.status();
}

// A payload that is not set goes out as kPduPayloadSize zero bytes, not as an empty one;
// set_payload with null or 0 empties it.
pdu_request_V3_t::pdu_request_V3_t(tp_pdu_base_t* header)
    : pdu_request_V2_t(header, 3), payload_(kPduPayloadSize, 0) {}

void pdu_request_V3_t::set_payload(const uint8_t* bytes, uint16_t n) {
  assign_payload(&payload_, bytes, n);
}

void pdu_request_V3_t::write_tail(msg_db_writer_t& w) const {
  // The V2 field must stay in front, because read_tail also starts with the V2 part.
  pdu_request_V2_t::write_tail(w);
  w.write_u16(rlb_rcv_size_)
      .write_u16(rlb_snd_size_)
      .write_u32(alive_time_)
      .write_u16(min_version_)
      .write_u16(max_version_)
      .write_u16(payload_length())
      .write_raw(payload_.data(), payload_length());
}

uint32_t pdu_request_V3_t::read_tail(msg_db_reader_t& r) {
  uint32_t n = pdu_request_V2_t::read_tail(r);
  uint16_t length = 0;
  r.read_u16(rlb_rcv_size_)
      .read_u16(rlb_snd_size_)
      .read_u32(alive_time_)
      .read_u16(min_version_)
      .read_u16(max_version_)
      .read_u16(length);
  // 2 + 2 + 4 + 2 + 2 + 2 bytes, the payload length included. With the 4 of the V2 part, a 10-byte
  // payload makes a tail of 28.
  n += 14;
  // After a failed read the length cannot be relied on, so the payload is left alone.
  if (r.status() != 0) return n;
  read_payload(r, length, &payload_);
  return n + length;
}

namespace {

int encode_into(const tp_pdu_base_t* header, std::vector<uint8_t>* payload) {
  if (!header) return rc::invalid;
  uint8_t scratch[kExtensionScratchSize] = {};
  const uint32_t n = header->encode_extensions(scratch, sizeof scratch);
  // The payload shrinks or grows to what was encoded, replacing the initial zero bytes. If nothing
  // was encoded it becomes empty, which decode_from answers with rc::failed.
  payload->assign(scratch, scratch + n);
  return 0;
}

int decode_from(tp_pdu_base_t* header, const std::vector<uint8_t>& payload) {
  if (!header || payload.empty()) return rc::failed;
  return header->decode_extensions(payload.data(), static_cast<uint32_t>(payload.size()));
}

}  // namespace

// Neither write nor read converts extensions: call payload_from_header before write, and
// header_from_payload after a successful read.
int pdu_request_V3_t::payload_from_header() { return encode_into(header_, &payload_); }
int pdu_request_V3_t::header_from_payload() { return decode_from(header_, payload_); }

// ---- connect response -------------------------------------------------------------------------

pdu_response_t::pdu_response_t(tp_pdu_base_t* header, uint32_t echo_tick, uint16_t version)
    : header_(header), version_(version), echo_tick_(echo_tick) {}

pdu_response_t::~pdu_response_t() = default;

int pdu_response_t::write(msg_db_t* chain, uint32_t result, msg_db_t* oob) {
  // Stored before any check, so the object keeps the result even when the write fails.
  result_ = result;
  if (!chain || !header_) return rc::invalid;
  const int h = header_->write_header(chain);
  if (h != 0) return h;
  msg_db_writer_t w(chain);
  w.write_u16(version_)
      .write_uuid(m_uid)
      .write_u32(m_channel_id)
      .write_u32(echo_tick_)
      .write_u32(result_)
      .write_string(text_);
  // Runs ahead of the out-of-band link so that the fields a later version adds stay next to the
  // base body.
  write_tail(w);
  // Unlike in the request, the given chain itself is linked, not a duplicate, so it cannot be
  // reused for another response. On a non-zero return it has not been linked.
  if (w.status() == 0) link_tail(chain, oob);
  return w.status();
}

int pdu_response_t::read(msg_db_t* chain, uint32_t* consumed) {
  if (!chain) return rc::invalid;
  const uint32_t before = chain->total_length();
  msg_db_reader_t r(chain);
  r.read_u16(version_)
      .read_uuid(m_uid)
      .read_u32(m_channel_id)
      .read_u32(echo_tick_)
      .read_u32(result_)
      .read_string(text_);
  uint32_t n = before - chain->total_length();
  // The tail is parsed only behind a complete base body; otherwise its fields keep their earlier
  // values.
  if (r.status() == 0) n += read_tail(r);
  if (consumed) *consumed = n;
  return r.status();
}

pdu_response_V3_t::pdu_response_V3_t(tp_pdu_base_t* header, uint32_t echo_tick)
    : pdu_response_t(header, echo_tick, 3), payload_(kPduPayloadSize, 0) {}

void pdu_response_V3_t::set_payload(const uint8_t* bytes, uint16_t n) {
  assign_payload(&payload_, bytes, n);
}

void pdu_response_V3_t::write_tail(msg_db_writer_t& w) const {
  w.write_u16(rlb_rcv_size_)
      .write_u16(rlb_snd_size_)
      .write_u16(payload_length())
      .write_raw(payload_.data(), payload_length());
}

uint32_t pdu_response_V3_t::read_tail(msg_db_reader_t& r) {
  uint16_t length = 0;
  r.read_u16(rlb_rcv_size_).read_u16(rlb_snd_size_).read_u16(length);
  // 6 is the size of the three 16-bit fields, reported even when they were cut short.
  if (r.status() != 0) return 6;
  read_payload(r, length, &payload_);
  // A 10-byte payload gives 16, which read adds to the measured size of the base body.
  return 6 + length;
}

int pdu_response_V3_t::payload_from_header() { return encode_into(header_, &payload_); }
int pdu_response_V3_t::header_from_payload() { return decode_from(header_, payload_); }

// ---- keepalive and close ----------------------------------------------------------------------

int write_keepalive(msg_db_t* chain, tp_pdu_base_t* header, uint32_t tick, uint32_t count,
                    uint32_t channel_id) {
  if (!chain || !header) return rc::invalid;
  const int h = header->write_header(chain);
  if (h != 0) return h;
  msg_db_writer_t w(chain);
  // 12 bytes behind the header, in the order read_keepalive expects: count, tick, channel.
  w.write_u32(count).write_u32(tick).write_u32(channel_id);
  return w.status() == 0 ? 0 : rc::failed;
}

int read_keepalive(msg_db_t* chain, pdu_keepalive_t* out) {
  if (!chain || !out) return rc::invalid;
  msg_db_reader_t r(chain);
  r.read_u32(out->count).read_u32(out->tick).read_u32(out->m_channel_id);
  // Whatever error the reader met is reported as rc::failed, whereas the connect readers pass its
  // status through.
  return r.status() == 0 ? 0 : rc::failed;
}

// Appends just the 4-byte reason. There is no header parameter, so a packet header has to be in
// the chain before this call.
int write_close(msg_db_t* chain, uint32_t reason) {
  if (!chain) return rc::invalid;
  msg_db_writer_t w(chain);
  w.write_u32(reason);
  return w.status() == 0 ? 0 : rc::failed;
}

int read_close(msg_db_t* chain, pdu_close_t* out) {
  if (!chain || !out) return rc::invalid;
  // The chain must already stand at the reason, with any header consumed.
  msg_db_reader_t r(chain);
  r.read_u32(out->reason);
  return r.status() == 0 ? 0 : rc::failed;
}

}  // namespace tqn
