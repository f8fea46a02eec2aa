#include "tp/ssl_ctx.h"

namespace tqn {

bool ssl_client_ctx_ready() { return false; }
bool ssl_server_ctx_ready() { return false; }

}  // namespace tqn
