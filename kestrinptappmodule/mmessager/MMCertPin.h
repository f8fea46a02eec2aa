// The switch that turns certificate pinning off: the boolean policy "qPolicy_DisableCertPin"
// of the host library's policy store (unset reads as 0). The application object's TLS settings
// and the messenger's sign-on both read it through this one copy.
#pragma once

inline constexpr int kPolicyDisableCertPin = 44;

namespace JvtConfAgent {
// The policy's value (logged); non-zero switches pinning off in the caller.
int DisableCertPin();
}  // namespace JvtConfAgent
