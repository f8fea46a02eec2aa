// The MD5 digest of RFC 1321: the update package's checksum (and the voicemail download's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace Halbrek {

class MD5 {
 public:
  MD5() { Init(); }
  virtual ~MD5();
  MD5(const MD5&) = delete;
  MD5& operator=(const MD5&) = delete;

  void Init();
  void Update(const void* data, size_t length);
  // Finishes the digest; a second call does nothing.
  void Final();
  // The 16 digest bytes as 32 lower-case hex digits ("%02x" each), finishing the digest when
  // needed.
  std::string ToString();
  const uint8_t* Digest() const { return digest_; }

 private:
  void Transform(const uint8_t block[64]);
  void UpdateOwn(const uint8_t* p, size_t length);
  void FinalOwn();

  // OpenSSL's digest (assembly transforms) when the library offers MD5; the own transform
  // otherwise (a provider set without MD5), with the same results.
  evp_md_ctx_st* ctx_ = nullptr;

  uint32_t state_[4] = {};
  uint64_t bits_ = 0;
  uint8_t buffer_[64] = {};
  uint8_t digest_[16] = {};
  bool finished_ = false;
};

}  // namespace Halbrek
