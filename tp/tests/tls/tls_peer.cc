/*
 * Makes the CA and its only-root status first, then starts the library; the && chain skips every
 * later step once one fails.
 */
#include "tp/tests/tls/tls_peer.h"

#include "platform/trust/trust.h"
#include "tp/ssl_ctx.h"
#include "tp/tp_start.h"

namespace tqn::test {

bool start_tls_client_with_test_ca(issued_cert* ca) {
  *ca = make_cert({"Test CA", {}, -3600, 30 * 86400, true, 1}, nullptr, "ca");
  return plat::trust::set_trusted_roots({ca->cert_file}, false) &&
         tp_init(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) == 0 &&
         ssl_client_ctx_ready();
}

}  // namespace tqn::test
