/*
 * Encodes QoS messages into a message chain and decodes them again. pdu_base_t::write and read set
 * the frame: header, then the derived class's write_body or read_body, then the keyed parameter
 * table that the object holds one reference to. encode_pdu sizes a chain and runs that path for
 * sending, while read_qos_pdu reads a bare header, picks the class from its type and lets the new
 * object read the rest. body_size, write_body and read_body of a class describe one layout, so
 * they have to change together. Failures come back as ints, either the status kept by the reader
 * or writer, or kOutOfRange for a field the code refuses.
 */
#include "tp/qos_pdu.h"

#include <cstring>

#include "util/result.h"

namespace tqn {

namespace {

// A refused field is not recorded in the reader or writer, whose status can still be 0. The value
// therefore has to be passed up as a return code, and pdu_base_t tests for it separately from
// status().
constexpr int kOutOfRange = -1;

// Accepts 0 to 6, so 0 passes and 7, the largest value the three-bit header fields can hold, does
// not. Controller ids are checked against the same limit.
bool valid_index(uint8_t v) { return v <= kQosMaxMediaIndex; }

}  // namespace

// ---- QoS packet header ------------------------------------------------------------------------

void qos_packet_header_t::store(uint8_t out[kQosPacketHeaderSize]) const {
  // High byte first: sequence 0x1234 puts 0x12 in out[2] and 0x34 in out[3]. load has to undo
  // exactly this layout.
  out[0] = control;
  out[1] = timing;
  out[2] = static_cast<uint8_t>(sequence >> 8);
  out[3] = static_cast<uint8_t>(sequence);
  store_u32_be(out + 4, send_time);
  out[8] = flags;
}

qos_packet_header_t qos_packet_header_t::load(const uint8_t in[kQosPacketHeaderSize]) {
  qos_packet_header_t h;
  h.control = in[0];
  h.timing = in[1];
  h.sequence = static_cast<uint16_t>((in[2] << 8) | in[3]);
  // Each byte is widened to uint32_t before the shift. As a plain int, a first byte of 0x80 or
  // more shifted by 24 would run into the sign bit.
  h.send_time = (uint32_t{in[4]} << 24) | (uint32_t{in[5]} << 16) | (uint32_t{in[6]} << 8) | in[7];
  h.flags = in[8];
  return h;
}

// Writes the fields in the order store uses, 1 + 1 + 2 + 4 + 1 = 9 bytes. read must keep the same
// order.
void qos_packet_header_t::write(msg_db_writer_t& w) const {
  w.write_u8(control).write_u8(timing).write_u16(sequence).write_u32(send_time).write_u8(flags);
}

void qos_packet_header_t::read(msg_db_reader_t& r) {
  r.read_u8(control).read_u8(timing).read_u16(sequence).read_u32(send_time).read_u8(flags);
}

// ---- parameter values -------------------------------------------------------------------------

dyna_para_value_t& dyna_para_value_t::operator=(const dyna_para_value_t& o) {
  // Without this test a self-assignment would free the array below and then have nothing left to
  // copy.
  if (this == &o) return *this;
  kind_ = o.kind_;
  count_ = o.count_;
  scalar_ = o.scalar_;
  array_.reset();
  // A moved-from value keeps its kind and count but has lost its array. Such a source is copied as
  // it stands, without an array, and write copes with that state.
  if (o.array_ && o.count_ != 0) {
    // Rounds the byte length up to whole 64-bit words: three u16 elements take 6 bytes, so one
    // word. of_array allocates by the same formula, which keeps the word-wise copy inside both
    // buffers.
    const size_t words = (size_t{o.count_} * width(o.kind_) + 7) / 8;
    array_ = std::make_unique<uint64_t[]>(words);
    std::memcpy(array_.get(), o.array_.get(), words * 8);
  }
  return *this;
}

dyna_para_value_t dyna_para_value_t::scalar(uint8_t kind, uint64_t v) {
  dyna_para_value_t out;
  out.kind_ = kind;
  out.scalar_ = v;
  return out;
}

dyna_para_value_t dyna_para_value_t::of_array(uint8_t kind, const uint64_t* values, uint16_t count) {
  dyna_para_value_t out;
  const uint32_t w = width(kind);
  // An unknown kind, a zero count or a null source gives an empty value. A zero-length array has
  // no form of its own, because count 0 marks a scalar.
  if (w == 0 || count == 0 || !values) return out;
  out.kind_ = kind;
  out.count_ = count;
  out.array_ = std::make_unique<uint64_t[]>((size_t{count} * w + 7) / 8);
  auto* bytes = reinterpret_cast<uint8_t*>(out.array_.get());
  for (uint16_t i = 0; i < count; ++i) {
    // Stores the elements packed at their own width, which is what the typed array getters and
    // element expect. Higher bits are dropped, so 0x1FF stored as u8 becomes 0xFF.
    switch (w) {
      case 1: bytes[i] = static_cast<uint8_t>(values[i]); break;
      case 2: reinterpret_cast<uint16_t*>(bytes)[i] = static_cast<uint16_t>(values[i]); break;
      case 4: reinterpret_cast<uint32_t*>(bytes)[i] = static_cast<uint32_t>(values[i]); break;
      default: reinterpret_cast<uint64_t*>(bytes)[i] = values[i]; break;
    }
  }
  return out;
}

void dyna_para_value_t::clear() {
  kind_ = 0;
  count_ = 0;
  scalar_ = 0;
  array_.reset();
}

// The 0 for other kinds is the signal that no payload follows. encoded_size, write and read each
// test for it and stop after kind and count.
uint32_t dyna_para_value_t::width(uint8_t kind) {
  switch (kind) {
    case k_u8: return 1;
    case k_u16: return 2;
    case k_u32: return 4;
    case k_u64: return 8;
    default: return 0;
  }
}

uint32_t dyna_para_value_t::encoded_size() const {
  const uint32_t w = width(kind_);
  if (w == 0) return 3;
  // The 3 is the kind byte and the two count bytes. A u16 scalar takes 3 + 2 = 5 bytes, an array
  // of five u32 takes 3 + 20 = 23.
  return 3 + (count_ == 0 ? w : w * count_);
}

// Checks neither the array nor the index: the caller makes sure that array_ is set and i is below
// count_.
uint64_t dyna_para_value_t::element(uint16_t i) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(array_.get());
  switch (width(kind_)) {
    case 1: return bytes[i];
    case 2: return reinterpret_cast<const uint16_t*>(bytes)[i];
    case 4: return reinterpret_cast<const uint32_t*>(bytes)[i];
    default: return reinterpret_cast<const uint64_t*>(bytes)[i];
  }
}

namespace {

void write_width(msg_db_writer_t& w, uint32_t width, uint64_t v) {
  switch (width) {
    case 1: w.write_u8(static_cast<uint8_t>(v)); break;
    case 2: w.write_u16(static_cast<uint16_t>(v)); break;
    case 4: w.write_u32(static_cast<uint32_t>(v)); break;
    case 8: w.write_u64(v); break;
    default: break;
  }
}

// The default branch reads eight bytes, so a width of 0 must be ruled out before the call, as
// dyna_para_value_t::read does.
uint64_t read_width(msg_db_reader_t& r, uint32_t width) {
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  uint64_t d = 0;
  switch (width) {
    case 1: r.read_u8(a); return a;
    case 2: r.read_u16(b); return b;
    case 4: r.read_u32(c); return c;
    default: r.read_u64(d); return d;
  }
}

}  // namespace

void dyna_para_value_t::write(msg_db_writer_t& w) const {
  w.write_u8(kind_).write_u16(count_);
  const uint32_t wd = width(kind_);
  if (wd == 0) return;
  if (count_ == 0) {
    write_width(w, wd, scalar_);
    return;
  }
  // With the array gone after a move, zeros go out in its place, so the bytes written still agree
  // with the count and with encoded_size.
  for (uint16_t i = 0; i < count_; ++i) write_width(w, wd, array_ ? element(i) : 0);
}

void dyna_para_value_t::read(msg_db_reader_t& r) {
  // Clearing first means that a failed read leaves an empty value; the result is assigned only
  // once the reader's status is known to be 0.
  clear();
  uint8_t kind = 0;
  uint16_t count = 0;
  r.read_u8(kind).read_u16(count);
  const uint32_t wd = width(kind);
  if (r.status() != 0 || wd == 0) return;
  if (count == 0) {
    const uint64_t v = read_width(r, wd);
    if (r.status() == 0) *this = scalar(kind, v);
    return;
  }
  // The array must be there before it is allocated.
  if (uint64_t{count} * wd > r.remaining()) {
    // For example, a count of 1000 with kind u32 needs 4000 bytes; with 100 left the read stops
    // here, before the vector is created.
    r.fail(rc::would_block);
    return;
  }
  // Elements are widened to 64 bits for of_array, which packs them again. The 16-bit count limits
  // this buffer to 65535 x 8 bytes.
  std::vector<uint64_t> values(count);
  for (uint16_t i = 0; i < count; ++i) values[i] = read_width(r, wd);
  if (r.status() == 0) *this = of_array(kind, values.data(), count);
}

// ---- parameter table --------------------------------------------------------------------------

dyna_para_table_t* dyna_para_table_t::create() {
  auto* t = new dyna_para_table_t();
  // This is the caller's reference, to be given back with release(). The destructor is private,
  // and the table is deleted through its counter's delete_this.
  t->add_ref();
  return t;
}

void* dyna_para_table_t::query_it(uint32_t iid, int version) {
  // The pointer type behind the void* depends on the id: the concrete table here, the interface on
  // the next line. Neither of these two answers adds a reference.
  if (iid == kIidMain && version == kIidMainVersion) return this;
  if (iid == kIidDynaParaTable && version == kIidDynaParaTableVersion) return static_cast<dyna_para_table_it*>(this);
  return counter_.query_it(iid, version);
}

void dyna_para_table_t::set(const std::string& key, const dyna_para_value_t& value) {
  // Replaces the value of an existing key, unlike read, where the first value of a key stays.
  // Inserting into a map leaves iterators valid, so a walk in progress goes on.
  entries_[key] = value;
}

dyna_para_value_t dyna_para_table_t::get(const std::string& key) const {
  auto it = entries_.find(key);
  // The result is a copy, so changing it does not touch the table. A missing key looks the same as
  // a stored empty value.
  return it == entries_.end() ? dyna_para_value_t() : it->second;
}

void dyna_para_table_t::remove(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  // Erasing would leave the cursor dangling. Moving it to the end makes the following next()
  // return null, so removing the current entry during a walk ends that walk.
  if (cursor_ == it) cursor_ = entries_.end();
  entries_.erase(it);
}

const char* dyna_para_table_t::first(dyna_para_value_t* out) {
  // The table has one cursor, so two walks at a time would disturb each other. The returned key
  // points into the entry and lasts only until that entry is removed or the table is cleared or
  // deleted.
  cursor_ = entries_.begin();
  if (cursor_ == entries_.end()) {
    if (out) out->clear();
    return nullptr;
  }
  if (out) *out = cursor_->second;
  return cursor_->first.c_str();
}

const char* dyna_para_table_t::next(dyna_para_value_t* out) {
  // A cursor at the end is not moved, so calling next() again after the last entry, or before any
  // first(), gives null.
  if (cursor_ != entries_.end()) ++cursor_;
  if (cursor_ == entries_.end()) {
    if (out) out->clear();
    return nullptr;
  }
  if (out) *out = cursor_->second;
  return cursor_->first.c_str();
}

uint32_t dyna_para_table_t::encoded_size() const {
  uint32_t n = 4;
  // Each entry has a 4-byte key length, the key and the value. A table with just "bw_level_ds" and
  // a u8 scalar takes 4 + (4 + 11 + 4) = 23 bytes.
  for (const auto& [key, value] : entries_) n += 4 + static_cast<uint32_t>(key.size()) + value.encoded_size();
  return n;
}

void dyna_para_table_t::write(msg_db_writer_t& w) const {
  w.write_u32(static_cast<uint32_t>(entries_.size()));
  for (const auto& [key, value] : entries_) {
    w.write_string(key);
    value.write(w);
  }
}

int dyna_para_table_t::read(msg_db_reader_t& r) {
  entries_.clear();
  // clear() invalidates the cursor, so it has to be set again before first or next can use it. The
  // old entries are gone even when the read then fails.
  cursor_ = entries_.end();
  uint32_t n = 0;
  r.read_u32(n);
  // Each entry takes at least 7 bytes, so the loop ends with the data whatever n says.
  for (uint32_t i = 0; i < n && r.status() == 0; ++i) {
    std::string key;
    dyna_para_value_t value;
    r.read_string(key);
    value.read(r);
    // An entry cut off by the end of the data is dropped, while those read before it stay in the
    // table.
    if (r.status() == 0) entries_.emplace(std::move(key), std::move(value));
  }
  return r.status();
}

const char* bw_level_key(uint8_t media_index) {
  switch (media_index) {
    case kQosMediaAudio: return kKeyBwLevelAudio;
    case kQosMediaDesktop: return kKeyBwLevelDesktop;
    case kQosMediaVideo: return kKeyBwLevelVideo;
    default: return nullptr;
  }
}

// ---- PDU base ---------------------------------------------------------------------------------

pdu_base_t::pdu_base_t(uint16_t type) : type_(type & 0x8000 ? 0x7FFF : type) {}

// Without a table the object stands for a header alone: size, write and read then leave out the
// body as well.
pdu_base_t::pdu_base_t(uint16_t type, bool with_table) : pdu_base_t(type) {
  if (with_table) table_ = dyna_para_table_t::create();
}

// The version is copied along with the type because read uses it to decide whether a table
// follows, and a body_only read does not see the version byte itself.
pdu_base_t::pdu_base_t(const pdu_base_t& header, bool with_table)
    : type_(header.type_), version_(header.version_), table_(with_table ? dyna_para_table_t::create() : nullptr) {}

pdu_base_t::~pdu_base_t() {
  // Drops only this object's reference; a holder that called add_ref on the table keeps it alive.
  if (table_) table_->release();
}

void* pdu_base_t::query_it(uint32_t iid, int version) {
  if (iid == kIidMain && version == kIidMainVersion) return this;
  if (iid == kIidPduBase && version == kIidPduBaseVersion) return this;
  return nullptr;
}

uint32_t pdu_base_t::size(bool body_only) const {
  uint32_t n = body_only ? 0 : header_size();
  if (table_) n += body_size() + table_->encoded_size();
  return n;
}

int pdu_base_t::write(msg_db_writer_t& w, bool body_only) {
  if (!body_only) {
    // The top bit of the first byte marks the two-byte form, which leaves 15 bits for the type.
    // Type 50 is the byte 0x32; type 300 (0x012C) becomes 0x81 0x2C.
    if (type_ <= 127) {
      w.write_u8(static_cast<uint8_t>(type_));
    } else {
      w.write_u8(static_cast<uint8_t>(0x80 | (type_ >> 8))).write_u8(static_cast<uint8_t>(type_));
    }
    w.write_u8(version_);
  }
  if (!table_) return w.status();
  // By now the header may already be in the chain, so after a refusal the caller has to discard
  // what was written, as encode_pdu does. Other write failures show up in the writer's status
  // below.
  if (write_body(w) == kOutOfRange) return kOutOfRange;
  table_->write(w);
  return w.status();
}

int pdu_base_t::read(msg_db_reader_t& r, bool body_only) {
  if (!body_only) {
    uint8_t first = 0, second = 0;
    r.read_u8(first);
    if (r.status() == 0 && (first & 0x80)) {
      r.read_u8(second);
      // The mask removes the marker bit: 0x81 0x2C gives 0x0100 | 0x2C = 300.
      type_ = static_cast<uint16_t>(((first << 8) & 0x7FFF) | second);
    } else {
      type_ = first;
    }
    r.read_u8(version_);
    if (r.status() != 0) return r.status();
  }
  if (!table_) return r.status();
  if (read_body(r) == kOutOfRange) return kOutOfRange;
  if (r.status() != 0) return r.status();
  // Only the low five bits count as the version, so a version byte of 0xE0 has flags set but means
  // that no table follows. The table then stays as it was, empty in a newly built object.
  if (version() != 0) table_->read(r);
  return r.status();
}

msg_db_t* encode_pdu(pdu_base_t& pdu) {
  const uint32_t n = pdu.size(false);
  msg_db_t* db = msg_db_t::new_instance(n ? n : 1);
  if (!db) return nullptr;
  msg_db_writer_t w(db);
  // release() gives up the partly written chain and also supplies the return value for the
  // failure.
  if (pdu.write(w, false) != 0) return db->release();
  return db;
}

// ---- nack_t -----------------------------------------------------------------------------------

nack_t::nack_t(uint8_t media_index, uint16_t count, const uint16_t* sequences)
    : pdu_base_t(kPduNack, true), media_index_(media_index), count_(count > kMaxCount ? kMaxCount : count),
      sequences_(sequences) {}

int nack_t::write_body(msg_db_writer_t& w) {
  if (!valid_index(media_index_)) return kOutOfRange;
  w.write_u8(media_index_).write_u16(count_);
  // The caller's array is read here and not in the constructor, so it must live until the PDU is
  // written. Without an array zeros are sent, which keeps the length equal to body_size.
  for (uint16_t i = 0; i < count_; ++i) w.write_u16(sequences_ ? sequences_[i] : 0);
  return w.status();
}

int nack_t::read_body(msg_db_reader_t& r) {
  uint8_t index = 0;
  uint16_t count = 0;
  r.read_u8(index);
  if (r.status() != 0) return r.status();
  if (!valid_index(index)) return kOutOfRange;
  r.read_u16(count);
  if (r.status() != 0) return r.status();
  if (count > kMaxCount) count = kMaxCount;
  // Checked after the clamp, so at most 512 x 2 = 1024 bytes have to be present.
  if (uint64_t{count} * 2 > r.remaining()) return r.fail(rc::would_block).status();
  owned_.assign(count, 0);
  for (uint16_t i = 0; i < count; ++i) r.read_u16(owned_[i]);
  if (r.status() != 0) return r.status();
  // The fields the getters show change only after the last sequence has been read. sequences_ then
  // points into owned_ and is valid until this object is destroyed or read again.
  media_index_ = index;
  count_ = count;
  sequences_ = owned_.data();
  return 0;
}

// ---- probe end --------------------------------------------------------------------------------

qos_probe_end_pdu_t::qos_probe_end_pdu_t(uint8_t controller_id, uint16_t probe_sequence, uint16_t generation)
    : pdu_base_t(kPduProbeEnd, true), controller_id_(controller_id), probe_sequence_(probe_sequence),
      generation_(generation) {}

int qos_probe_end_pdu_t::write_body(msg_db_writer_t& w) {
  if (!valid_index(controller_id_)) return kOutOfRange;
  w.write_u8(controller_id_).write_u16(probe_sequence_).write_u16(generation_);
  return w.status();
}

int qos_probe_end_pdu_t::read_body(msg_db_reader_t& r) {
  // The id goes straight into the member, so a refused value stays visible in the object. The
  // read's result has to be checked before the getters are used; the index and value PDUs below
  // work the same way.
  r.read_u8(controller_id_);
  if (r.status() != 0) return r.status();
  if (!valid_index(controller_id_)) return kOutOfRange;
  r.read_u16(probe_sequence_).read_u16(generation_);
  return r.status();
}

// ---- probe padding ----------------------------------------------------------------------------

qos_probe_dummy_data_pdu_t::qos_probe_dummy_data_pdu_t(const qos_packet_header_t& header, uint32_t padding_length,
                                                       const uint8_t* block)
    : pdu_base_t(kPduProbeDummyData, true), header_(header), padding_length_(padding_length), block_(block) {}

int qos_probe_dummy_data_pdu_t::write_body(msg_db_writer_t& w) {
  // The limit is also the size of the zero buffer below, so a longer padding would read past its
  // end.
  if (padding_length_ > kMaxPadding) return kOutOfRange;
  header_.write(w);
  w.write_u32(padding_length_);
  if (padding_length_ == 0) return w.status();
  if (block_) {
    w.write_bytes(block_, padding_length_);
  } else {
    const uint8_t zeros[kMaxPadding] = {};
    w.write_bytes(zeros, padding_length_);
  }
  return w.status();
}

int qos_probe_dummy_data_pdu_t::read_body(msg_db_reader_t& r) {
  header_.read(r);
  r.read_u32(padding_length_);
  if (r.status() != 0) return r.status();
  if (padding_length_ > kMaxPadding) return kOutOfRange;
  // The padding content is not kept. block_ remains null in a received PDU, and writing it out
  // again would send zeros of the same length.
  r.skip(padding_length_);
  return r.status();
}

// ---- monitor ----------------------------------------------------------------------------------

qos_monitor_pdu_t::qos_monitor_pdu_t(uint8_t item_count, std::string text)
    : pdu_base_t(kPduMonitor, true), item_count_(item_count), text_(std::move(text)) {}

int qos_monitor_pdu_t::write_body(msg_db_writer_t& w) {
  w.write_u8(item_count_).write_string(text_);
  return w.status();
}

int qos_monitor_pdu_t::read_body(msg_db_reader_t& r) {
  r.read_u8(item_count_).read_string(text_);
  return r.status();
}

// ---- network information ----------------------------------------------------------------------

qos_network_info_pdu_t::qos_network_info_pdu_t() : pdu_base_t(kPduNetworkInfo, true) {}

bool qos_network_info_pdu_t::add(const entry_t& e, uint8_t bw_level) {
  if (count_ >= kMaxEntries) return false;
  entries_[count_++] = e;
  // Only indexes 1 to 3 have a key. An entry for index 5 is still added, but its level is not
  // stored and bw_level(5) gives 255. With two entries for one index the later level wins.
  if (const char* key = bw_level_key(e.media_index); key && table()) table()->set(key, dyna_para_value_t::of_u8(bw_level));
  return true;
}

uint8_t qos_network_info_pdu_t::bw_level(uint8_t media_index) const {
  const char* key = bw_level_key(media_index);
  if (!table() || !key) return 255;
  const dyna_para_value_t v = table()->get(key);
  if (v.kind() == dyna_para_value_t::empty) return 255;
  return v.u8();
}

int qos_network_info_pdu_t::write_body(msg_db_writer_t& w) {
  if (count_ > kMaxEntries) return kOutOfRange;
  // Checks all entries before the count is written, so a bad index in the last one does not leave
  // a partial body in the chain.
  for (uint8_t i = 0; i < count_; ++i)
    if (!valid_index(entries_[i].media_index)) return kOutOfRange;
  w.write_u8(count_);
  for (uint8_t i = 0; i < count_; ++i) {
    const entry_t& e = entries_[i];
    w.write_u8(e.media_index).write_u32(e.rate).write_u32(e.rtt).write_u8(e.level);
  }
  return w.status();
}

int qos_network_info_pdu_t::read_body(msg_db_reader_t& r) {
  uint8_t count = 0;
  r.read_u8(count);
  if (r.status() != 0) return r.status();
  if (count > kMaxEntries) return kOutOfRange;
  // The count grows only with each complete entry. If the third of four is cut off, count() is 2
  // and both entries are whole.
  count_ = 0;
  for (uint8_t i = 0; i < count; ++i) {
    entry_t e;
    r.read_u8(e.media_index);
    if (r.status() != 0) return r.status();
    if (!valid_index(e.media_index)) return kOutOfRange;
    r.read_u32(e.rate).read_u32(e.rtt).read_u8(e.level);
    if (r.status() != 0) return r.status();
    entries_[count_++] = e;
  }
  return 0;
}

// ---- index and value --------------------------------------------------------------------------

int qos_index_value_pdu_t::write_body(msg_db_writer_t& w) {
  if (!valid_index(media_index_)) return kOutOfRange;
  w.write_u8(media_index_).write_u32(value_);
  return w.status();
}

int qos_index_value_pdu_t::read_body(msg_db_reader_t& r) {
  r.read_u8(media_index_);
  if (r.status() != 0) return r.status();
  if (!valid_index(media_index_)) return kOutOfRange;
  r.read_u32(value_);
  return r.status();
}

// ---- retransmission info and capability -------------------------------------------------------

qos_retrans_info_pdu_t::qos_retrans_info_pdu_t(uint16_t type, uint8_t media_index, uint8_t value)
    : pdu_base_t(type, true), media_index_(media_index), value_(value) {
  // The capability PDU is built through this constructor too, so it also carries the key for
  // video. A PDU built from a received header does not set it and has only what the peer sent.
  if (media_index == kQosMediaVideo && table()) table()->set(kKeyMaxAckNum, dyna_para_value_t::of_u8(3));
}

uint8_t qos_retrans_info_pdu_t::max_ack_num() const {
  if (!table()) return 255;
  const dyna_para_value_t v = table()->get(kKeyMaxAckNum);
  if (v.kind() == dyna_para_value_t::empty) return 255;
  return v.u8();
}

int qos_retrans_info_pdu_t::write_body(msg_db_writer_t& w) {
  if (!valid_index(media_index_)) return kOutOfRange;
  w.write_u8(media_index_).write_u8(value_);
  return w.status();
}

int qos_retrans_info_pdu_t::read_body(msg_db_reader_t& r) {
  r.read_u8(media_index_);
  if (r.status() != 0) return r.status();
  if (!valid_index(media_index_)) return kOutOfRange;
  r.read_u8(value_);
  return r.status();
}

// ---- receiver reports -------------------------------------------------------------------------

namespace {

void write_entry(msg_db_writer_t& w, const qos_report_entry_t& e) {
  w.write_u8(e.kind)
      .write_u32(e.duration)
      .write_u32(e.received_rate)
      .write_u32(e.expected)
      .write_u32(e.lost)
      .write_u32(e.queue_delay)
      .write_u32(e.jitter)
      .write_u32(e.last_send_time)
      .write_u32(e.idle);
  for (uint16_t c : e.pattern) w.write_u16(c);
  w.write_u16(e.span).write_u16(e.bitmap_length);
  // Copies bitmap_length bytes from a 1400-byte array, so write_body must check the length first.
  // The fields before it take 1 + 8 x 4 + 4 x 2 + 2 + 2 = 45 bytes.
  w.write_raw(e.bitmap, e.bitmap_length);
}

// strict: a bitmap of 1400 bytes or more or a span of 10000 or more is out of range; otherwise
// such a bitmap is skipped.
int read_entry(msg_db_reader_t& r, qos_report_entry_t& e, bool strict) {
  r.read_u8(e.kind)
      .read_u32(e.duration)
      .read_u32(e.received_rate)
      .read_u32(e.expected)
      .read_u32(e.lost)
      .read_u32(e.queue_delay)
      .read_u32(e.jitter)
      .read_u32(e.last_send_time)
      .read_u32(e.idle);
  for (uint16_t& c : e.pattern) r.read_u16(c);
  r.read_u16(e.span).read_u16(e.bitmap_length);
  if (r.status() != 0) return r.status();
  if (e.bitmap_length >= qos_report_entry_t::kMaxBitmap) {
    if (strict) return kOutOfRange;
    // The bitmap keeps its former content, zeros in a new object, while bitmap_length still holds
    // the length from the wire. That length is therefore no bound for indexing the array; lost_at
    // uses kMaxBitmap instead.
    r.skip(e.bitmap_length);
    return r.status();
  }
  if (strict && e.span >= qos_report_entry_t::kMaxSpan) return kOutOfRange;
  // Clears what an earlier read may have left, so that lost_at gives false for positions beyond a
  // shorter bitmap.
  std::memset(e.bitmap, 0, sizeof e.bitmap);
  r.read_bytes(e.bitmap, e.bitmap_length);
  return r.status();
}

}  // namespace

qos_recv_report_pdu_t::qos_recv_report_pdu_t(uint16_t type) : pdu_base_t(type, true) {}

bool qos_recv_report_pdu_t::add_entry(uint8_t position, uint8_t marker, uint8_t controller_id, uint8_t media_index,
                                      const qos_report_entry_t& entry) {
  if (position >= kMaxEntries) return false;
  markers_[position] = marker;
  controller_ids_[position] = controller_id;
  media_indexes_[position] = media_index;
  entries_[position] = entry;
  // The count follows the last position written, not the highest: filling position 4 and then
  // position 1 leaves a count of 2. Entries should be added in rising order from 0.
  count_ = static_cast<uint8_t>(position + 1);
  return true;
}

void qos_recv_report_pdu_t::set_entry(uint8_t controller_id, uint8_t media_index, const qos_report_entry_t& entry) {
  markers_[0] = 0;
  controller_ids_[0] = controller_id;
  media_indexes_[0] = media_index;
  entries_[0] = entry;
  count_ = 1;
}

uint32_t qos_recv_report_pdu_t::body_size() const {
  // This is room for the largest entry, not the exact length: 3 + 45 + 1399 = 1447 bytes fit in
  // 1451. Two entries give 1 + 2902 = 2903. The single form needs at most 2 + 45 + 1400 = 1447 of
  // its 1450.
  if (type() == kPduRecvReports) return 1u + 1451u * count_;
  return 1450u;
}

int qos_recv_report_pdu_t::write_body(msg_db_writer_t& w) {
  if (type() == kPduRecvReports) {
    // Validate first, then write, so a refused report leaves no half entry behind.
    for (uint8_t i = 0; i < count_; ++i) {
      const qos_report_entry_t& e = entries_[i];
      if (e.bitmap_length >= qos_report_entry_t::kMaxBitmap || e.span >= qos_report_entry_t::kMaxSpan ||
          !valid_index(controller_ids_[i]) || !valid_index(media_indexes_[i]))
        return kOutOfRange;
    }
    w.write_u8(count_);
    for (uint8_t i = 0; i < count_; ++i) {
      w.write_u8(markers_[i]).write_u8(controller_ids_[i]).write_u8(media_indexes_[i]);
      write_entry(w, entries_[i]);
    }
    return w.status();
  }
  // One entry. The in-memory bitmap holds at most 1400 bytes: a longer length cannot be written.
  if (entries_[0].bitmap_length > qos_report_entry_t::kMaxBitmap) return kOutOfRange;
  // The single form has neither a count nor a marker byte, so the reader must know the type before
  // it can parse the body.
  w.write_u8(controller_ids_[0]).write_u8(media_indexes_[0]);
  write_entry(w, entries_[0]);
  return w.status();
}

int qos_recv_report_pdu_t::read_body(msg_db_reader_t& r) {
  if (type() == kPduRecvReports) {
    uint8_t count = 0;
    r.read_u8(count);
    if (r.status() != 0) return r.status();
    if (count >= kMaxEntries) return kOutOfRange;
    count_ = 0;
    for (uint8_t i = 0; i < count; ++i) {
      r.read_u8(markers_[i]).read_u8(controller_ids_[i]).read_u8(media_indexes_[i]);
      if (r.status() != 0) return r.status();
      if (!valid_index(controller_ids_[i]) || !valid_index(media_indexes_[i])) return kOutOfRange;
      const int rr = read_entry(r, entries_[i], true);
      if (rr != 0) return rr;
      // Raised only after the whole entry has been accepted, so entries below count() are complete
      // even when a later one fails.
      count_ = static_cast<uint8_t>(i + 1);
    }
    return 0;
  }
  r.read_u8(controller_ids_[0]).read_u8(media_indexes_[0]);
  if (r.status() != 0) return r.status();
  if (!valid_index(controller_ids_[0]) || !valid_index(media_indexes_[0])) return kOutOfRange;
  const int rr = read_entry(r, entries_[0], false);
  if (rr != 0) return rr;
  count_ = 1;
  return 0;
}

// ---- reading any QoS PDU ----------------------------------------------------------------------

std::unique_ptr<pdu_base_t> read_qos_pdu(msg_db_reader_t& r, int* result) {
  // A bare header has no table, so its read stops after the version byte and leaves the reader at
  // the body. The chosen object then reads with body_only set; otherwise it would take body bytes
  // for a second header.
  pdu_base_t header;
  *result = header.read(r, false);
  if (*result != 0) return nullptr;
  std::unique_ptr<pdu_base_t> pdu;
  switch (header.type()) {
    case kPduRecvReports:
    // Both report types share one class, which takes its layout from type(), so the type copied
    // from the header decides how the body is parsed.
    case kPduRecvReport: pdu = std::make_unique<qos_recv_report_pdu_t>(header); break;
    case kPduNack: pdu = std::make_unique<nack_t>(header); break;
    case kPduProbeEnd: pdu = std::make_unique<qos_probe_end_pdu_t>(header); break;
    case kPduProbeDummyData: pdu = std::make_unique<qos_probe_dummy_data_pdu_t>(header); break;
    case kPduMonitor: pdu = std::make_unique<qos_monitor_pdu_t>(header); break;
    case kPduNetworkInfo: pdu = std::make_unique<qos_network_info_pdu_t>(header); break;
    case kPduSetRemoteBw: pdu = std::make_unique<qos_set_remote_bw_pdu_t>(header); break;
    case kPduRetransInfo: pdu = std::make_unique<qos_retrans_info_pdu_t>(header); break;
    case kPduReceiverCapability: pdu = std::make_unique<qos_receiver_capability_pdu_t>(header); break;
    case kPduConfirmRequest: pdu = std::make_unique<qos_loss_congestion_confirm_request_pdu_t>(header); break;
    case kPduConfirmNotification:
      pdu = std::make_unique<qos_loss_congestion_confirm_notification_pdu_t>(header);
      break;
    default: return nullptr;
  }
  *result = pdu->read(r, true);
  // The object is returned even when reading its body failed, possibly with some fields filled in.
  // A non-null pointer is no sign of success; *result has to be checked.
  return pdu;
}

}  // namespace tqn
