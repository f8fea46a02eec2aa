// The room application's callback endpoint for Skylent's tests: it records every message and
// data block and answers with a chosen value.
#pragma once

#include <mutex>
#include <vector>

#include "Common/skylent_wire.h"

namespace skylent_test {

struct callback_log {
  std::mutex lock;
  std::vector<skylent_wire::on_message_args> messages;
  std::vector<skylent_wire::send_data_args> blocks;
  int32_t answer = 0;
  size_t message_count() {
    std::lock_guard<std::mutex> g(lock);
    return messages.size();
  }
};

inline callback_log& callbacks() {
  static callback_log c;
  return c;
}

inline const plat::rpc::interface_spec& callback_server_spec() {
  namespace wire = skylent_wire;
  static const plat::rpc::interface_spec spec = [] {
    plat::rpc::interface_spec s;
    s.id = wire::callback_interface();
    s.procedure_takes_context = {false, false};
    s.dispatch = [](plat::rpc::call& c) -> plat::rpc::status_t {
      if (c.args().size() != 1) return plat::rpc::status_bad_stub_data;
      callback_log& log = callbacks();
      std::lock_guard<std::mutex> g(log.lock);
      if (c.procedure() == wire::proc_on_message) {
        wire::on_message_args a;
        if (!wire::decode_on_message(c.args()[0], &a)) return plat::rpc::status_bad_stub_data;
        log.messages.push_back(a);
      } else {
        wire::send_data_args a;
        if (!wire::decode_send_data(c.args()[0], &a)) return plat::rpc::status_bad_stub_data;
        log.blocks.push_back(a);
      }
      c.results().push_back(wire::encode_long(log.answer));
      return 0;
    };
    return s;
  }();
  return spec;
}

}  // namespace skylent_test
