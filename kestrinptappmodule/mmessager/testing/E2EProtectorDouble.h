// A data protector for tests over the host library's crypto utility, with a storage key the
// test sets: mode 1 is AES-256-GCM under a fresh IV (stored in front of the cipher), mode 0
// AES-256-SIV without associated data (deterministic); either is stored as base64 text.
// `failing` makes every protection fail, as when the storage key is not ready.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MME2EDataProtector.h"
#include "outside/jvt/crypto_util.h"
#include "outside/websvc/byte_form.h"

namespace ns_orva_messager::testing {

class E2EProtectorDouble final : public IE2EDataProtector {
 public:
  explicit E2EProtectorDouble(std::string storageKey = std::string(32, 'k')) : key_(storageKey) {}

  int Protect(const Jvt::CStringA& plain, Jvt::CStringW& out, int mode) override {
    ++protects;
    if (failing) return 0;
    Jvt::CStringA cipher;
    Jvt::CStringA iv;
    Jvt::IOrvaCryptoUtil* crypto = Jvt::GetOrvaCryptoUtil();
    const int ok = mode == 0 ? crypto->AES256_Encode_1(plain, key_, Jvt::CStringA(), &cipher, 0)
                             : crypto->AES256_Encode(plain, key_, 1, &cipher, &iv);
    if (!ok) return 0;
    const std::string bytes = std::string(iv.view()) + std::string(cipher.view());
    const std::string text =
        outside::websvc::base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    out = Jvt::CStringW(std::wstring(text.begin(), text.end()).c_str());
    return 1;
  }

  int Unprotect(const Jvt::CStringW& text, Jvt::CStringA& out, int mode) override {
    std::vector<uint8_t> bytes;
    const std::wstring wide(text.view());
    if (!outside::websvc::base64_decode(std::string(wide.begin(), wide.end()), &bytes)) return 0;
    std::string all(bytes.begin(), bytes.end());
    std::string iv;
    if (mode != 0) {
      if (all.size() < 12) return 0;
      iv = all.substr(0, 12);
      all = all.substr(12);
    }
    return Jvt::GetOrvaCryptoUtil()->AES256_Decode(Jvt::CStringA(all), key_, Jvt::CStringA(iv), &out, mode);
  }

  bool failing = false;
  int protects = 0;

 private:
  Jvt::CStringA key_;
};

}  // namespace ns_orva_messager::testing
