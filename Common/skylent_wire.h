// The two local RPC interfaces between the room application and Skylent, as bytes: Skylent's
// receiver interface (the room application calls it) and the room application's callback
// interface (Skylent calls it). Both sides encode and decode here, so they cannot drift.
//
// Every procedure's arguments travel as one block, field by field, little-endian. A byte array
// whose size another argument gives ([size_is]) carries its own element count first; a
// [unique] array is preceded by a presence byte (0: null pointer, nothing follows). A decoder
// refuses a block with too few or too many bytes and an array whose count differs from its
// length argument: the stub then answers status 1783 and no routine runs.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rpc/rpc.h"

namespace skylent_wire {

using plat::rpc::block;

// 738f55c6-0607-41ad-a00e-1ffd721e8588 version 1.0.
const plat::rpc::interface_id& receiver_interface();
// b8a6bc21-bbb7-4070-8965-c96324d25e80 version 1.0.
const plat::rpc::interface_id& callback_interface();

enum receiver_procedure : uint32_t {
  proc_create = 0,
  proc_start = 1,
  proc_stop = 2,
  proc_publish = 3,
  proc_show = 4,
  proc_set_caps = 5,
  proc_operate_render_window = 6,
  proc_destroy = 7,
  receiver_procedure_count = 8,
};

enum callback_procedure : uint32_t {
  proc_send_data = 0,
  proc_on_message = 1,
  callback_procedure_count = 2,
};

// A [unique, size_is(length)] byte array with its length argument.
struct optional_bytes {
  bool present = false;
  std::vector<uint8_t> data;
};

// --- receiver interface ---
block encode_long(int32_t value);  // create (instance id), start, publish, show
bool decode_long(const block& b, int32_t* value);
block encode_empty();                // stop, destroy
bool decode_empty(const block& b);

struct set_caps_args {
  int32_t code = 0;
  optional_bytes data;
  int32_t length = 0;
};
block encode_set_caps(const set_caps_args& a);
bool decode_set_caps(const block& b, set_caps_args* a);

// operate_render_window: the [in, out, ref] block and its length; the answer returns the block.
struct render_window_args {
  std::vector<uint8_t> block;
  int32_t length = 0;
};
plat::rpc::block encode_render_window(const render_window_args& a);
bool decode_render_window(const plat::rpc::block& b, render_window_args* a);

// The 8-bit results of procedures 1-7.
block encode_small(uint8_t value);
bool decode_small(const block& b, uint8_t* value);

// --- callback interface ---
struct send_data_args {
  int32_t instance = 0;
  std::vector<uint8_t> data;
  uint32_t length = 0;
};
block encode_send_data(const send_data_args& a);
bool decode_send_data(const block& b, send_data_args* a);

struct on_message_args {
  int32_t instance = 0;
  int32_t message = 0;
  int32_t value = 0;
  optional_bytes data;
  uint32_t length = 0;
};
block encode_on_message(const on_message_args& a);
bool decode_on_message(const block& b, on_message_args* a);

}  // namespace skylent_wire
