// Hex decoding and block decoding of the host crypto utility on any input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "outside/jvt/crypto_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Jvt::IOrvaCryptoUtil* cu = Jvt::GetOrvaCryptoUtil();
  const std::string in(reinterpret_cast<const char*>(data), size);
  Jvt::CStringA out;
  cu->HexToBin(in, &out);
  const std::string key(32, 'k');
  cu->AES256_Decode(in, key, std::string(12, 'i'), &out, 0);
  cu->AES256_Decode(in, key, "", &out, 0);
  cu->DecryptWithKeyAndVector(in, key, std::string(16, 'v'), &out);
  Jvt::CipheredMessageContext ctx;
  ctx.key = key;
  Jvt::CipherBlock b;
  const size_t third = size / 3;
  b.out1 = in.substr(0, third);
  b.out2 = in.substr(third, third);
  b.out3 = in.substr(2 * third);
  cu->E2Ev2_DecCipheredMessage(ctx, &b);
  return 0;
}
