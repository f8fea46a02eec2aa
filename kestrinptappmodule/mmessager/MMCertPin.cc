/*
 * Queries the policy and logs it on every call, keeping nothing; a query that returns 0 counts as
 * false, leaving pinning on.
 */
#include "kestrinptappmodule/mmessager/MMCertPin.h"

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/policy.h"

namespace JvtConfAgent {

int DisableCertPin() {
  bool value = false;
  if (Jvt::QueryBooleanPolicyValueFromMemory(kPolicyDisableCertPin, &value) == 0) value = false;
  JVT_LOG(1) << "[JvtConfAgent::DisableCertPin] qPolicy_DisableCertPin:" << (value ? 1 : 0);
  return value ? 1 : 0;
}

}  // namespace JvtConfAgent
