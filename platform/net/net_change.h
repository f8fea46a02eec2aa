// plat::net interface-change notification: what the network-change notifier expects of IP
// Helper's interface-change registration (NotifyIpInterfaceChange) and one-shot address-change
// notification (NotifyAddrChange), both over an rtnetlink socket subscribed to the link and
// address groups of the calling thread's network namespace.
#pragma once

#include <cstdint>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::net {

using change_callback = void (*)(void* context);

class change_registration;

// Starts a thread that calls fn(context) once for every batch of link or address messages.
// Null when the kernel refuses the socket (last_error() set) or the hook says the call is
// missing.
change_registration* register_interface_change(change_callback fn, void* context);
// Stops the thread and waits for a callback in progress to return. Never call it from the
// callback or while holding a lock the callback takes.
void cancel_interface_change(change_registration* registration);

// One-shot address-change notification: arm() subscribes and answers 997 (pending) or an
// error number; wait() answers true once a link or address changed after arming.
class addr_change_t {
 public:
  static constexpr int kPending = 997;
  addr_change_t() = default;
  ~addr_change_t() { close(); }
  addr_change_t(const addr_change_t&) = delete;
  addr_change_t& operator=(const addr_change_t&) = delete;

  int arm();
  bool wait(uint32_t ms);
  void close();

 private:
  int fd_ = -1;
};

// Test hooks, off by default. change_api: 0 the registration is available, 1 the module is
// missing, 2 the registration call is missing. arm_error: non-zero makes arm() answer it.
void set_change_api_hook(int change_api);
int change_api_hook();
void set_arm_error_hook(int arm_error);

}  // namespace plat::net

PLAT_API_END
