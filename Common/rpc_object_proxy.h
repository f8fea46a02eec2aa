// The RPC proxy template: the client half of a callback interface that a process serves on the
// endpoint <prefix><session id><process id>. Derived classes name their interface and endpoint
// prefix (CRTP) and make their calls through call_rpc_func, which turns every failure of the
// transport - nobody serving, the connection lost in the middle of a call, an unknown
// interface - into -9999, the value callers treat as "not delivered".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/rpc_impl.h"

class rpc_object_proxy_base {
 public:
  virtual ~rpc_object_proxy_base() = default;
  // The serving process ended; logs "rpc process exit in proxy".
  virtual bool on_rpc_process_exit();
};

// The binding a proxy calls through (null when there is none).
class rpc_object {
 protected:
  plat::rpc::binding* binding_handle_ = nullptr;
};

namespace rpc_proxy_detail {
// Logs and binds `rpc` to prefix + session + pid; "" when the process has no binding.
std::wstring start_rpc_client(rpc_impl& rpc, rpc_interface_handle iface, const wchar_t* prefix,
                              int32_t pid);
void stop_rpc(const void* proxy, rpc_impl& rpc, int32_t pid);
void stop_process(int32_t pid);
// One call of procedure `proc` with one argument block; the callee's 32-bit answer, or -9999
// after logging "rpc exception happens: %x" with the transport's status.
int32_t call(plat::rpc::binding* binding, const plat::rpc::interface_id& iface, uint32_t proc,
             plat::rpc::block args);
constexpr int32_t kCallFailed = -9999;
}  // namespace rpc_proxy_detail

// T provides: static rpc_interface_handle rpc_interface(); static const wchar_t*
// rpc_endpoint_prefix().
template <class T>
class rpc_object_proxy : public rpc_object_proxy_base {
 public:
  ~rpc_object_proxy() override { stop_rpc(); }

  bool start_rpc(int32_t client_pid) {
    pid_ = client_pid;
    endpoint_ = rpc_proxy_detail::start_rpc_client(rpc_, T::rpc_interface(),
                                                   T::rpc_endpoint_prefix(), client_pid);
    return rpc_.binding() != nullptr;
  }
  // Logs "destroy rpc proxy: %p, %d", frees the binding and ends a started process (Skylent
  // starts none through its proxy, so that only logs).
  void stop_rpc() {
    if (stopped_) return;
    stopped_ = true;
    rpc_proxy_detail::stop_rpc(this, rpc_, pid_);
  }
  void stop_process() { rpc_proxy_detail::stop_process(pid_); }

  plat::rpc::binding* rpc_binding() const { return rpc_.binding(); }
  const std::wstring& rpc_endpoint() const { return endpoint_; }
  int32_t rpc_pid() const { return pid_; }

 protected:
  int32_t call_rpc_func(uint32_t procedure, plat::rpc::block args) {
    return rpc_proxy_detail::call(rpc_.binding(), T::rpc_interface()->id, procedure,
                                  std::move(args));
  }

 private:
  rpc_impl rpc_;
  std::wstring endpoint_;
  int32_t pid_ = 0;
  bool stopped_ = false;
};
