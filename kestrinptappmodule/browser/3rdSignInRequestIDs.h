// The request identifiers of the sign-ins that leave the module (the Facebook server flow and
// the Google sign-in page) and the decryption of the answers addressed to them. The service
// encrypts such an answer (AES-256-CBC) under a key and vector derived from the identifier: the
// key is the crypto utility's text-to-bytes transform of the identifier, the vector the same
// transform of the key.
//
// Every sign-in gets a fresh identifier; the list keeps the three newest, and an identifier that
// opened an answer is dropped at once, so each answer opens only once. One process-wide list
// (Instance); tests make their own with their own crypto utility. UI thread only.
#pragma once

#include <deque>
#include <functional>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
class IOrvaCryptoUtil;
}  // namespace Jvt

class C3rdSignInRequestIDs {
 public:
  using CryptoGetter = std::function<Jvt::IOrvaCryptoUtil*()>;
  static constexpr size_t kKept = 3;

  // The crypto utility comes from the getter at each use (the application object's by default).
  explicit C3rdSignInRequestIDs(CryptoGetter crypto = {});
  static C3rdSignInRequestIDs& Instance();

  // A fresh identifier (the current one unchanged when there is no crypto utility).
  Jvt::CStringA NewRequestId();
  bool IsMyRequest(const Jvt::CStringA& id) const;
  // 1 when the hexadecimal text opened under one of the kept identifiers (newest first); that
  // identifier is then dropped.
  int TryDecryptAsMyRequest(const Jvt::CStringA& encryptedHex, Jvt::CStringA* out);

  const Jvt::CStringA& current() const { return current_; }
  const std::deque<Jvt::CStringA>& ids() const { return ids_; }

 private:
  Jvt::IOrvaCryptoUtil* Crypto() const;

  CryptoGetter crypto_;
  Jvt::CStringA current_;
  std::deque<Jvt::CStringA> ids_;  // oldest first
};
