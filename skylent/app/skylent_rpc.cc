/*
 * Serves the receiver's remote calls by decoding each request block, running a routine on the
 * caller's instance and encoding the reply. Creation ties an instance to a callback client and
 * stores the pair in a registry; the call's context then carries the instance into later requests.
 * Explicit destruction and context rundown both end in the same destroy routine, where the
 * registry entry decides who does the teardown. A separate locked slot holds the exit event, which
 * a rundown sets once no instance is left.
 */
#include "skylent/app/skylent_rpc.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "Common/print_message.h"
#include "Common/skylent_wire.h"
#include "platform/sync/sync.h"
#include "skylent/app/if_skylent.h"
#include "skylent/app/rpc_dwx_client.h"

#define RPC_LOG(...) print_message(__FILE__, __func__, 0, __VA_ARGS__)

namespace skylent_rpc {

namespace {

using plat::rpc::status_t;

// instance -> its callback client. Overlapping creates, destroys and rundowns of different
// instances (several room applications, or one that does not serialise) meet here.
struct registry {
  // Guards both the map and the factory. It is released before calls into an instance, a client or
  // the factory, so one of these may use the registry again without deadlocking on this
  // non-recursive mutex.
  std::mutex lock;
  std::map<if_skylent*, rpc_dwx_client*> instance_map;
  instance_factory factory;
};

registry& the_registry() {
  static registry* r = new registry();  // outlives every RPC thread
  return *r;
}

struct exit_slot {
  std::mutex lock;
  std::unique_ptr<plat::sync::named_event> event;
};

exit_slot& the_exit_slot() {
  static exit_slot* s = new exit_slot();
  return *s;
}

// Null until a create has succeeded and again after a destroy, so the stubs test it before use.
// The cast is valid because the context is stored from an if_skylent pointer, not from a derived
// type.
if_skylent* handle_of(plat::rpc::call& c) { return static_cast<if_skylent*>(c.context()); }

void reply_small(plat::rpc::call& c, bool ok) {
  c.results().push_back(skylent_wire::encode_small(ok ? 1 : 0));
}

// Two kinds of failure stay apart here: a malformed request returns an RPC status and runs no
// routine, while a routine that refuses, or a missing instance, returns status 0 with a small
// reply of 0.
status_t dispatch(plat::rpc::call& c) {
  if (c.args().size() != 1) return plat::rpc::status_bad_stub_data;
  const plat::rpc::block& in = c.args()[0];
  if_skylent* h = handle_of(c);
  switch (c.procedure()) {
    case skylent_wire::proc_create: {
      int32_t id = 0;
      if (!skylent_wire::decode_long(in, &id)) return plat::rpc::status_bad_stub_data;
      if_skylent* made = if_skylent_create(c.client_pid(), id);
      // A failed create still returns 0; the caller's context is simply left unset.
      if (made) c.set_context(made);
      return 0;
    }
    case skylent_wire::proc_start:
    case skylent_wire::proc_publish:
    case skylent_wire::proc_show: {
      int32_t v = 0;
      if (!skylent_wire::decode_long(in, &v)) return plat::rpc::status_bad_stub_data;
      bool ok = false;
      if (c.procedure() == skylent_wire::proc_start) {
        RPC_LOG("if_skylent_start: %p, %d", static_cast<void*>(h), v);
        ok = h && h->start(v);
      } else if (c.procedure() == skylent_wire::proc_publish) {
        RPC_LOG("if_skylent_publish: %p, %d", static_cast<void*>(h), v);
        ok = h && h->publish(v != 0);
      } else {
        RPC_LOG("if_skylent_show: %p, %d", static_cast<void*>(h), v);
        ok = h && h->show(v);
      }
      reply_small(c, ok);
      return 0;
    }
    case skylent_wire::proc_stop: {
      if (!skylent_wire::decode_empty(in)) return plat::rpc::status_bad_stub_data;
      RPC_LOG("if_skylent_stop: %p", static_cast<void*>(h));
      reply_small(c, h && h->stop());
      return 0;
    }
    case skylent_wire::proc_set_caps: {
      skylent_wire::set_caps_args a;
      if (!skylent_wire::decode_set_caps(in, &a)) return plat::rpc::status_bad_stub_data;
      // The data may be a secret (password, auth code, key): its code and length only.
      RPC_LOG("if_skylent_set_caps: %p, %d, %d", static_cast<void*>(h), a.code, a.length);
      const uint8_t* data = a.data.present ? a.data.data.data() : nullptr;
      // An absent block is passed on as null with length 0, whatever length the request stated.
      reply_small(c, h && h->set_caps(a.code, data, a.data.present ? a.length : 0));
      return 0;
    }
    case skylent_wire::proc_operate_render_window: {
      skylent_wire::render_window_args a;
      if (!skylent_wire::decode_render_window(in, &a)) return plat::rpc::status_bad_stub_data;
      const bool ok = h && h->operate_render_window(a.block.data(), a.length);
      // Six 32-bit fields take 24 bytes; a shorter block is still handled and answered, just not
      // logged.
      if (ok && a.block.size() >= 24) {
        int32_t f[6];
        for (int i = 0; i < 6; ++i) {
          // Little-endian: bytes 34 12 00 00 (hex) give 0x1234. The top byte is widened to
          // unsigned first, since 0x80 or more shifted by 24 does not fit a signed int.
          f[i] = static_cast<int32_t>(a.block[i * 4] | (a.block[i * 4 + 1] << 8) |
                                      (a.block[i * 4 + 2] << 16) |
                                      (static_cast<uint32_t>(a.block[i * 4 + 3]) << 24));
        }
        RPC_LOG("operate render window: %x, %d, %d,(%d, %d, %d, %d)", f[0], f[5], a.length,
                f[1], f[2], f[3], f[4]);
      }
      // Encoded after the routine has run, so changes it makes to the block go back to the caller.
      // The block comes first in the results, the small reply second.
      c.results().push_back(skylent_wire::encode_render_window(a));
      reply_small(c, ok);
      return 0;
    }
    case skylent_wire::proc_destroy: {
      if (!skylent_wire::decode_empty(in)) return plat::rpc::status_bad_stub_data;
      if_skylent* handle = h;
      const uint8_t r = if_skylent_destroy(&handle);
      // Cleared only on success, so that later calls on this context find null and not the
      // released instance.
      if (r == 1) c.set_context(nullptr);
      reply_small(c, r == 1);
      return 0;
    }
    default:
      return plat::rpc::status_procnum_out_of_range;
  }
}

}  // namespace

const plat::rpc::interface_spec& receiver_spec() {
  static const plat::rpc::interface_spec spec = [] {
    plat::rpc::interface_spec s;
    s.id = skylent_wire::receiver_interface();
    // One entry for each of the eight procedures dispatch handles.
    s.procedure_takes_context = {false, true, true, true, true, true, true, true};
    s.dispatch = dispatch;
    s.rundown = [](void* context) { context_rundown(static_cast<if_skylent*>(context)); };
    return s;
  }();
  return spec;
}

void set_instance_factory(instance_factory factory) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.factory = std::move(factory);
}

size_t instance_count() {
  registry& r = the_registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.instance_map.size();
}

void store_exit_event(std::unique_ptr<plat::sync::named_event> ev) {
  exit_slot& s = the_exit_slot();
  std::lock_guard<std::mutex> g(s.lock);
  s.event = std::move(ev);
}

std::unique_ptr<plat::sync::named_event> take_exit_event() {
  exit_slot& s = the_exit_slot();
  std::lock_guard<std::mutex> g(s.lock);
  return std::move(s.event);
}

bool set_exit_event() {
  exit_slot& s = the_exit_slot();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.event) return false;
  // Set with the lock held, so take_exit_event cannot hand the event to someone who closes it
  // halfway through.
  s.event->set();
  return true;
}

plat::sync::named_event* peek_exit_event() {
  exit_slot& s = the_exit_slot();
  std::lock_guard<std::mutex> g(s.lock);
  return s.event.get();
}

if_skylent* if_skylent_create(int32_t client_pid, int32_t instance_id) {
  RPC_LOG("skylent create: %x, %x, %s", static_cast<unsigned>(client_pid),
          static_cast<unsigned>(instance_id), "dwxhostsink");
  auto* client = new rpc_dwx_client(client_pid);
  client->set_instance_id(instance_id);
  // The client process is told this process's id before any instance exists. Only kSinkCallFailed
  // abandons the create; other results are accepted.
  const int32_t sent = client->on_message(769, static_cast<int32_t>(::getpid()), nullptr, 0);
  if (sent == kSinkCallFailed) {
    RPC_LOG("fail to send back: %d", sent);
    delete client;
    return nullptr;
  }
  instance_factory factory;
  {
    registry& r = the_registry();
    std::lock_guard<std::mutex> g(r.lock);
    factory = r.factory;
  }
  if_skylent* made = factory ? factory() : nullptr;
  void* queried = nullptr;
  if (made == nullptr || made->query(kIidSkylent, &queried) != 0 || queried == nullptr) {
    RPC_LOG("skylent create: no receiver instance");
    delete client;
    return nullptr;
  }
  auto* instance = static_cast<if_skylent*>(queried);
  // The instance gets its client before it enters the registry, so a registered instance has been
  // through create. From the insertion on, if_skylent_destroy is what deletes the client.
  instance->create(client);
  size_t count = 0;
  {
    registry& r = the_registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.instance_map[instance] = client;
    count = r.instance_map.size();
  }
  RPC_LOG("skylent create end: %lld, %d, %p, %d", static_cast<long long>(count), instance_id,
          static_cast<void*>(instance), client_pid);
  return instance;
}

// Returns 1 only to the caller that removed the registry entry; a null, unknown or already
// destroyed handle gives 0 and is left unchanged.
uint8_t if_skylent_destroy(if_skylent** handle) {
  if (handle == nullptr || *handle == nullptr) return 0;
  if_skylent* instance = *handle;
  rpc_dwx_client* client = nullptr;
  {
    registry& r = the_registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.instance_map.find(instance);
    if (it == r.instance_map.end()) return 0;
    client = it->second;
    // Taken out first: a rundown racing with an explicit destroy finds it gone.
    r.instance_map.erase(it);
  }
  instance->destroy();
  instance->release();
  // Deleted last, because the instance was handed this pointer in create and may call it until it
  // is released.
  delete client;
  *handle = nullptr;
  RPC_LOG("destroy skylent: %p", static_cast<void*>(instance));
  return 1;
}

void context_rundown(if_skylent* handle) {
  RPC_LOG("rundown: %p", static_cast<void*>(handle));
  bool known = false;
  {
    registry& r = the_registry();
    std::lock_guard<std::mutex> g(r.lock);
    known = r.instance_map.count(handle) != 0;
  }
  if (known) handle->stop();
  if_skylent* h = handle;
  // With two instances, the first rundown leaves a count of 1 and sets nothing; the second leaves
  // 0 and sets the event. An explicit destroy never sets it, even for the last instance.
  if (if_skylent_destroy(&h) == 1 && instance_count() == 0) set_exit_event();
}

}  // namespace skylent_rpc
