// The name-resolution observer of a thread-bound socket: the DNS provider tells it, on the
// socket's thread, the resolved context (or null on failure). It holds its socket by a plain
// pointer; the socket cancels it before it goes away, and a cancelled observer is never called.
#pragma once

#include "tp/proxy_ctx.h"
#include "tp/socket_ctx.h"
#include "util/thread/observer.h"

namespace tqn {

class resolve_client_it {
 public:
  virtual void on_resolved(socket_ctx_t* ctx) = 0;
  virtual ~resolve_client_it() = default;
};

class resolve_observer_t final : public observer_t {
 public:
  resolve_observer_t(uint32_t kind, resolve_client_it* client) : observer_t(kind), m_client(client) {}
  void on_notify(const char*, uintptr_t value) override {
    if (!cancelled() && m_client) m_client->on_resolved(reinterpret_cast<socket_ctx_t*>(value));
  }
  void detach() {
    cancel();
    m_client = nullptr;
  }

 private:
  resolve_client_it* m_client;
};

// Step 5 of a wrapper's connect: with a proxy, keep it and the remote context; else hand an
// unresolved remote context to the DNS provider (one more pending lookup when it answers 17).
// 0 to go on, 17 while lookups are pending, or the provider's refusal.
int resolve_step(socket_ctx_t* remote, proxy_ctx_t* proxy, observer_it* observer,
                 socket_ctx_ptr* remote_out, proxy_ctx_ptr* proxy_out, uint32_t* pending);

}  // namespace tqn
