#include "Common/rpc_impl.h"

#include <cstdlib>

#include "Common/print_message.h"
#include "platform/text/text.h"

rpc_impl::~rpc_impl() { free_binding(); }

int32_t rpc_impl::start_server(rpc_interface_handle iface, const std::wstring& endpoint) {
  int32_t st = plat::rpc::use_endpoint(plat::text::wide_to_utf8(endpoint));
  if (st == plat::rpc::status_duplicate_endpoint) st = 0;
  if (st != 0) return static_cast<int32_t>(error_hander("RpcServerUseProtseqEp:", st));
  return register_interface(iface);
}

int32_t rpc_impl::register_interface(rpc_interface_handle iface) {
  if (!iface) return static_cast<int32_t>(error_hander("RpcServerRegisterIf2:", plat::rpc::status_invalid_parameter));
  const int32_t st = plat::rpc::register_interface(*iface);
  if (st != 0) return static_cast<int32_t>(error_hander("RpcServerRegisterIf2:", st));
  interfaces_.push_back(iface);
  return 0;
}

int32_t rpc_impl::end_server() {
  int32_t last = 0;
  for (rpc_interface_handle iface : interfaces_) {
    print_message(__FILE__, "rpc_impl::end_server", 1, "stop rpc server: %p",
                  static_cast<const void*>(iface));
    last = plat::rpc::unregister_interface(iface->id, true);
    if (last != 0) error_hander("RpcServerUnregisterIfEx:", last);
    print_message(__FILE__, "rpc_impl::end_server", 1, "stop rpc server end: %p",
                  static_cast<const void*>(iface));
  }
  interfaces_.clear();
  return last;
}

void rpc_impl::stop() {
  end_server();
  free_binding();
}

int32_t rpc_impl::bind_client(rpc_interface_handle, const std::wstring& endpoint) {
  std::unique_ptr<plat::rpc::binding> b;
  const int32_t st = plat::rpc::binding::compose(plat::text::wide_to_utf8(endpoint), &b);
  if (st != 0) return static_cast<int32_t>(error_hander("RpcStringBindingComposeW:", st));
  endpoint_ = endpoint.substr(0, plat::rpc::kMaxEndpointName);
  binding_ = std::move(b);
  return 0;
}

void rpc_impl::free_binding() { binding_.reset(); }

void* midl_user_allocate(size_t size) { return std::malloc(size); }

void midl_user_free(void* p) { std::free(p); }
