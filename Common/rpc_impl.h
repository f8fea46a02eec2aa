// rpc_impl - the Common library's thin layer over the local RPC run time (plat::rpc), for
// both directions: registering interfaces on a local endpoint and binding a client to one.
// Every failure is logged through error_hander and its status returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rpc/rpc.h"

using rpc_interface_handle = const plat::rpc::interface_spec*;

class rpc_impl {
 public:
  rpc_impl() = default;
  ~rpc_impl();
  rpc_impl(const rpc_impl&) = delete;
  rpc_impl& operator=(const rpc_impl&) = delete;

  // Serves the interface on the endpoint (listening is automatic). An endpoint this process
  // already serves counts as success.
  int32_t start_server(rpc_interface_handle iface, const std::wstring& endpoint);
  // Registers one more interface on the endpoints already in use.
  int32_t register_interface(rpc_interface_handle iface);
  // Unregisters every registered interface, running down their context handles; the status
  // of the last unregistration (0 when there was none).
  int32_t end_server();
  void stop();

  // Makes a binding to the endpoint without contacting it (the first call connects).
  int32_t bind_client(rpc_interface_handle iface, const std::wstring& endpoint);
  void free_binding();

  plat::rpc::binding* binding() const { return binding_.get(); }
  const std::wstring& endpoint() const { return endpoint_; }

 private:
  std::vector<rpc_interface_handle> interfaces_;
  std::unique_ptr<plat::rpc::binding> binding_;
  std::wstring endpoint_;  // at most 63 characters
};

// The memory routines of the interfaces' stubs.
void* midl_user_allocate(size_t size);
void midl_user_free(void* p);
