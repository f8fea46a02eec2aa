#include "Common/skylent_wire.h"

namespace skylent_wire {

namespace {

plat::rpc::interface_id make_id(const char* uuid) {
  plat::rpc::interface_id id;
  plat::rpc::interface_id::parse(uuid, 1, 0, &id);
  return id;
}

void put_array(plat::rpc::writer& w, const std::vector<uint8_t>& data) {
  w.u32(static_cast<uint32_t>(data.size()));
  if (!data.empty()) w.bytes(data.data(), data.size());
}

bool get_array(plat::rpc::reader& r, std::vector<uint8_t>* data) {
  const uint32_t count = r.u32();
  if (!r.ok() || count > r.remaining()) return false;
  data->resize(count);
  return count == 0 || r.bytes(data->data(), count);
}

void put_optional(plat::rpc::writer& w, const optional_bytes& o) {
  w.u8(o.present ? 1 : 0);
  if (o.present) put_array(w, o.data);
}

bool get_optional(plat::rpc::reader& r, optional_bytes* o) {
  const uint8_t flag = r.u8();
  if (!r.ok() || flag > 1) return false;
  o->present = flag == 1;
  o->data.clear();
  return !o->present || get_array(r, &o->data);
}

// The array's own count must equal its length argument.
bool count_matches(const optional_bytes& o, int64_t length) {
  return !o.present || static_cast<int64_t>(o.data.size()) == length;
}

}  // namespace

const plat::rpc::interface_id& receiver_interface() {
  static const plat::rpc::interface_id id = make_id("738f55c6-0607-41ad-a00e-1ffd721e8588");
  return id;
}

const plat::rpc::interface_id& callback_interface() {
  static const plat::rpc::interface_id id = make_id("b8a6bc21-bbb7-4070-8965-c96324d25e80");
  return id;
}

block encode_long(int32_t value) { return plat::rpc::writer().i32(value).take(); }

bool decode_long(const block& b, int32_t* value) {
  plat::rpc::reader r(b);
  *value = r.i32();
  return r.done();
}

block encode_empty() { return block(); }
bool decode_empty(const block& b) { return b.empty(); }

block encode_set_caps(const set_caps_args& a) {
  plat::rpc::writer w;
  w.i32(a.code);
  put_optional(w, a.data);
  w.i32(a.length);
  return w.take();
}

bool decode_set_caps(const block& b, set_caps_args* a) {
  plat::rpc::reader r(b);
  a->code = r.i32();
  if (!get_optional(r, &a->data)) return false;
  a->length = r.i32();
  return r.done() && a->length >= 0 && count_matches(a->data, a->length);
}

block encode_render_window(const render_window_args& a) {
  plat::rpc::writer w;
  put_array(w, a.block);
  w.i32(a.length);
  return w.take();
}

bool decode_render_window(const block& b, render_window_args* a) {
  plat::rpc::reader r(b);
  if (!get_array(r, &a->block)) return false;
  a->length = r.i32();
  return r.done() && static_cast<int64_t>(a->block.size()) == a->length;
}

block encode_small(uint8_t value) { return plat::rpc::writer().u8(value).take(); }

bool decode_small(const block& b, uint8_t* value) {
  plat::rpc::reader r(b);
  *value = r.u8();
  return r.done();
}

block encode_send_data(const send_data_args& a) {
  plat::rpc::writer w;
  w.i32(a.instance);
  put_array(w, a.data);
  w.u32(a.length);
  return w.take();
}

bool decode_send_data(const block& b, send_data_args* a) {
  plat::rpc::reader r(b);
  a->instance = r.i32();
  if (!get_array(r, &a->data)) return false;
  a->length = r.u32();
  return r.done() && a->data.size() == a->length;
}

block encode_on_message(const on_message_args& a) {
  plat::rpc::writer w;
  w.i32(a.instance).i32(a.message).i32(a.value);
  put_optional(w, a.data);
  w.u32(a.length);
  return w.take();
}

bool decode_on_message(const block& b, on_message_args* a) {
  plat::rpc::reader r(b);
  a->instance = r.i32();
  a->message = r.i32();
  a->value = r.i32();
  if (!get_optional(r, &a->data)) return false;
  a->length = r.u32();
  return r.done() && count_matches(a->data, a->length);
}

}  // namespace skylent_wire
