// The TLS context of the network library. The TLS layer (its own part of the library) gives it
// its content; the address context and the sockets only hold references to it and ask whether
// the process-wide client and server contexts have been set up.
#pragma once

#include "util/thread/ref_count.h"

namespace tqn {

class ssl_ctx_t : public ref_count_t<null_lock> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, ssl_ctx_t)
  virtual bool is_setup() const { return false; }

 protected:
  ~ssl_ctx_t() override = default;
};

// The process-wide TLS contexts: until the TLS layer exists neither is ever set up, so TLS
// sockets answer 9 and the TLS set-up of the library's start answers "not supported".
bool ssl_client_ctx_ready();
bool ssl_server_ctx_ready();

}  // namespace tqn
