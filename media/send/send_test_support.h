// Doubles shared by the send-side tests and fuzz targets. Header-only and light: no test
// framework, only the interfaces the doubles stand in for.
#pragma once

#include <cstdint>

#include "media/receive/ds_recv_channel.h"

namespace Pelam::sendtest {

// A stand-in cipher that turns every byte over, the same way both ways: the ciphertext holds
// start codes where the units held 0xFF runs, so a unit decrypted whole across its neighbours'
// lengths would come out wrong, and a peer undoes it by inverting again. `grow` widens what
// Measure reports and `fail` makes Measure fail, for the inputs that ask for either.
class InvertCipher final : public IBitstreamEncryptionFilter {
 public:
  HRESULT Measure(uint8_t, const uint8_t*, uint32_t length, uint32_t* out) override {
    *out = length + grow;
    return fail ? PELAM_E_FAIL : PELAM_OK;
  }
  HRESULT Encrypt(uint8_t, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override {
    for (uint32_t i = 0; i < length; ++i) out[i] = uint8_t(~in[i]);
    *outLength = length;
    return PELAM_OK;
  }
  HRESULT GetOutputSize(uint8_t, const uint8_t*, uint32_t length, uint32_t* out) override {
    *out = length;
    return PELAM_OK;
  }
  HRESULT Transform(uint8_t m, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override {
    return Encrypt(m, in, length, out, outLength);
  }
  bool fail = false;
  uint32_t grow = 0;
};

}  // namespace Pelam::sendtest
