#include "kestrinptappmodule/browser/3rdSignInRequestIDs.h"

#include <algorithm>
#include <string_view>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "platform/text/text.h"

namespace {

// The answers are sign-in codes and tokens, which are visible ASCII. The cipher carries no
// authentication: about one wrong key in 256 still ends in valid padding, and such garbage must
// not count as an answer (it would spend a kept identifier and hand noise on as a token).
bool IsAnswerText(const Jvt::CStringA& plain) {
  const std::string_view text = plain.view();
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

}  // namespace

C3rdSignInRequestIDs::C3rdSignInRequestIDs(CryptoGetter crypto) : crypto_(std::move(crypto)) {}

C3rdSignInRequestIDs& C3rdSignInRequestIDs::Instance() {
  static C3rdSignInRequestIDs ids;
  return ids;
}

Jvt::IOrvaCryptoUtil* C3rdSignInRequestIDs::Crypto() const {
  return crypto_ ? crypto_() : PTApp_GetCryptoUtil();
}

Jvt::CStringA C3rdSignInRequestIDs::NewRequestId() {
  Jvt::IOrvaCryptoUtil* crypto = Crypto();
  if (crypto == nullptr) return current_;
  const Jvt::JvtGUID guid;
  const Jvt::CStringA text(plat::text::wide_to_utf8(guid.GetStr().view()).c_str());
  Jvt::CStringA bytes, encoded;
  if (crypto->TextToBytes(text, &bytes) == 0 || crypto->Base64Encode(bytes, &encoded) == 0 ||
      encoded.IsEmpty()) {
    return current_;
  }
  encoded.Replace('+', '-');
  encoded.Replace('/', '-');
  encoded.Replace('=', '-');
  current_ = encoded;
  ids_.push_back(encoded);
  while (ids_.size() > kKept) ids_.pop_front();
  return current_;
}

bool C3rdSignInRequestIDs::IsMyRequest(const Jvt::CStringA& id) const {
  if (id.IsEmpty()) return false;
  return id == current_ || std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

int C3rdSignInRequestIDs::TryDecryptAsMyRequest(const Jvt::CStringA& encryptedHex,
                                                Jvt::CStringA* out) {
  if (current_.IsEmpty() || ids_.empty()) {
    JVT_LOG(1) << "[CFBAuthHelper::TryDecryptAsMyRequest] Failed because this is not my request";
    return 0;
  }
  Jvt::IOrvaCryptoUtil* crypto = Crypto();
  if (crypto == nullptr) {
    JVT_LOG(3) << "[C3rdSignInRequestIDs::TryDecryptAsMyRequest] Failed because cannot get "
                  "crypto-util";
    return 0;
  }
  Jvt::CStringA bytes;
  if (crypto->HexDecode(encryptedHex, &bytes) == 0) {
    JVT_LOG(3) << "[C3rdSignInRequestIDs::TryDecryptAsMyRequest] Failed because cannot do "
                  "hex-to-bin";
    return 0;
  }
  for (auto it = ids_.rbegin(); it != ids_.rend(); ++it) {
    const Jvt::CStringA id = *it;
    Jvt::CStringA key, vector, plain;
    if (crypto->TextToBytes(id, &key) != 0 && crypto->TextToBytes(key, &vector) != 0 &&
        crypto->DecryptWithKeyAndVector(bytes, key, vector, &plain) != 0 && IsAnswerText(plain)) {
      JVT_LOG(1) << "[C3rdSignInRequestIDs::TryDecryptAsMyRequest] Success for reqid:" << id
                 << " Decrypted size:" << plain.GetLength();
      if (out != nullptr) *out = plain;
      // An answer opens once: its identifier is spent.
      ids_.erase(std::next(it).base());
      if (current_ == id) current_ = ids_.empty() ? Jvt::CStringA() : ids_.back();
      return 1;
    }
    JVT_LOG(2) << "[C3rdSignInRequestIDs::TryDecryptAsMyRequest] Failed for reqid:" << id;
  }
  return 0;
}
