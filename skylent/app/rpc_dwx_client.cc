/*
 * Sends a receiver instance's data and messages to the room application as remote calls, by
 * packing the arguments into a wire record and passing the encoded bytes to the proxy base.
 * Nothing is sent until there is both a binding and a non-zero instance id; before that the
 * callers get kSinkNotDelivered.
 */
#include "skylent/app/rpc_dwx_client.h"

#include "Common/print_message.h"
#include "Common/skylent_wire.h"
#include "platform/thread/thread.h"

namespace {

// Built once and kept for the life of the process, since rpc_interface() hands out its address. No
// callback procedure takes a context, so each flag is false.
const plat::rpc::interface_spec& callback_spec() {
  static const plat::rpc::interface_spec spec = [] {
    plat::rpc::interface_spec s;
    s.id = skylent_wire::callback_interface();
    s.procedure_takes_context.assign(skylent_wire::callback_procedure_count, false);
    return s;
  }();
  return spec;
}

}  // namespace

// The binding is read after start_rpc, which has to set it up first.
rpc_dwx_client::rpc_dwx_client(int32_t client_pid) {
  start_rpc(client_pid);
  binding_handle_ = rpc_binding();
}

rpc_dwx_client::~rpc_dwx_client() {
  stop_rpc();
  binding_handle_ = nullptr;
}

rpc_interface_handle rpc_dwx_client::rpc_interface() { return &callback_spec(); }

int32_t rpc_dwx_client::send_data(const uint8_t* bytes, uint32_t length) {
  const int32_t id = instance_id_.load();
  if (binding_handle_ == nullptr || id == 0) return kSinkNotDelivered;
  skylent_wire::send_data_args a;
  a.instance = id;
  if (bytes != nullptr) a.data.assign(bytes, bytes + length);
  // The length is taken from the copied data, so null bytes with a length of 5 go out as an empty
  // block of length 0.
  a.length = static_cast<uint32_t>(a.data.size());
  return call_rpc_func(skylent_wire::proc_send_data, skylent_wire::encode_send_data(a));
}

int32_t rpc_dwx_client::on_message(int32_t message, int32_t value, const uint8_t* bytes,
                                   uint32_t length) {
  const int32_t id = instance_id_.load();
  if (binding_handle_ == nullptr || id == 0) return kSinkNotDelivered;
  print_message(__FILE__, __func__, 0, "sink on message: 0x%x, %d, %d",
                static_cast<unsigned>(message), value,
                static_cast<int>(plat::thread::current_id()));
  skylent_wire::on_message_args a;
  a.instance = id;
  a.message = message;
  a.value = value;
  // Keeps null apart from empty: null is sent as not present, while a non-null pointer with length
  // 0 is present and empty.
  a.data.present = bytes != nullptr;
  if (bytes != nullptr) a.data.data.assign(bytes, bytes + length);
  a.length = bytes != nullptr ? length : 0;
  return call_rpc_func(skylent_wire::proc_on_message, skylent_wire::encode_on_message(a));
}
