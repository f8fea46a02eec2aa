// Test support of the suites that connect over TLS to peers of their own: the library started
// with its TLS client context trusting a test CA only. Certificates come from
// tools/testing/certs.h, the openssl peers from tools/testing/peer.h.
#pragma once

#include "tools/testing/certs.h"

namespace tqn::test {

// Makes a test CA ("ca" files), trusts it as the only root and starts the library with its TLS
// client context set up (verifying by default): false when a step failed.
bool start_tls_client_with_test_ca(issued_cert* ca);

}  // namespace tqn::test
