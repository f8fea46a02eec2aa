// rpc_dwx_client - the callback client of one receiver instance: the room application's
// "dwxhostsink<session><pid>" endpoint, reached through the RPC proxy template.
#pragma once

#include <cstdint>
#include <mutex>

#include "Common/rpc_object_proxy.h"
#include "skylent/app/if_skylent.h"

class rpc_dwx_client final : public rpc_object_proxy<rpc_dwx_client>,
                             public if_skylent_sink,
                             public rpc_object {
 public:
  // Binds to the callback endpoint of the process client_pid (no binding for 0).
  explicit rpc_dwx_client(int32_t client_pid);
  ~rpc_dwx_client() override;

  void set_instance_id(int32_t id) { instance_id_.store(id); }
  int32_t instance_id() const { return instance_id_.load(); }

  int32_t send_data(const uint8_t* bytes, uint32_t length) override;
  int32_t on_message(int32_t message, int32_t value, const uint8_t* bytes,
                     uint32_t length) override;

  static rpc_interface_handle rpc_interface();
  static const wchar_t* rpc_endpoint_prefix() { return L"dwxhostsink"; }

 private:
  std::mutex lock_;
  std::atomic<int32_t> instance_id_{0};
};
