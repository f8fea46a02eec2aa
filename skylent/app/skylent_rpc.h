// The receiver interface's server side: its stubs (arguments decoded, then the routines), the
// registry of live instances and the context rundown. The interface is served by the RPC
// thread of the process frame through rpc_impl::start_server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rpc/rpc.h"

class if_skylent;

namespace plat::sync {
class named_event;
}

namespace skylent_rpc {

const plat::rpc::interface_spec& receiver_spec();

// Makes a new receiver instance (no reference taken yet: dwx_object's count is 0), or null.
using instance_factory = std::function<if_skylent*()>;
void set_instance_factory(instance_factory factory);

// Live instances (the size of the instance registry).
size_t instance_count();

// The exit event's one slot. Whoever closes the event takes it out first, so a later set never
// reaches a closed (or reused) handle: set_exit_event sets the event only while it is stored.
void store_exit_event(std::unique_ptr<plat::sync::named_event> ev);
std::unique_ptr<plat::sync::named_event> take_exit_event();
bool set_exit_event();
// The event in the slot (nullptr when taken); valid only while nobody takes it.
plat::sync::named_event* peek_exit_event();

// The routines, as the stubs call them after decoding (the tests call them directly too).
if_skylent* if_skylent_create(int32_t client_pid, int32_t instance_id);
uint8_t if_skylent_destroy(if_skylent** handle);
void context_rundown(if_skylent* handle);

}  // namespace skylent_rpc
