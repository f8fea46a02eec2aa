#include "kestrinptappmodule/update/HalbrekMD5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace Halbrek {
namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

}  // namespace

MD5::~MD5() {
  if (ctx_) EVP_MD_CTX_free(ctx_);
}

void MD5::Init() {
  if (!ctx_) ctx_ = EVP_MD_CTX_new();
  if (ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  bits_ = 0;
  finished_ = false;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(digest_, 0, sizeof digest_);
}

// The four rounds written out: one step per line, as RFC 1321 lists them.
#define MD5_STEP(F, a, b, c, d, x, s, t) \
  a += F(b, c, d) + (x) + (t);           \
  a = Rotl(a, s) + b;
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

void MD5::Transform(const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 16; i += 4) {
    MD5_STEP(MD5_F, a, b, c, d, m[i], 7, kSine[i])
    MD5_STEP(MD5_F, d, a, b, c, m[i + 1], 12, kSine[i + 1])
    MD5_STEP(MD5_F, c, d, a, b, m[i + 2], 17, kSine[i + 2])
    MD5_STEP(MD5_F, b, c, d, a, m[i + 3], 22, kSine[i + 3])
  }
  for (int i = 16; i < 32; i += 4) {
    MD5_STEP(MD5_G, a, b, c, d, m[(5 * i + 1) & 15], 5, kSine[i])
    MD5_STEP(MD5_G, d, a, b, c, m[(5 * i + 6) & 15], 9, kSine[i + 1])
    MD5_STEP(MD5_G, c, d, a, b, m[(5 * i + 11) & 15], 14, kSine[i + 2])
    MD5_STEP(MD5_G, b, c, d, a, m[(5 * i + 16) & 15], 20, kSine[i + 3])
  }
  for (int i = 32; i < 48; i += 4) {
    MD5_STEP(MD5_H, a, b, c, d, m[(3 * i + 5) & 15], 4, kSine[i])
    MD5_STEP(MD5_H, d, a, b, c, m[(3 * i + 8) & 15], 11, kSine[i + 1])
    MD5_STEP(MD5_H, c, d, a, b, m[(3 * i + 11) & 15], 16, kSine[i + 2])
    MD5_STEP(MD5_H, b, c, d, a, m[(3 * i + 14) & 15], 23, kSine[i + 3])
  }
  for (int i = 48; i < 64; i += 4) {
    MD5_STEP(MD5_I, a, b, c, d, m[(7 * i) & 15], 6, kSine[i])
    MD5_STEP(MD5_I, d, a, b, c, m[(7 * i + 7) & 15], 10, kSine[i + 1])
    MD5_STEP(MD5_I, c, d, a, b, m[(7 * i + 14) & 15], 15, kSine[i + 2])
    MD5_STEP(MD5_I, b, c, d, a, m[(7 * i + 21) & 15], 21, kSine[i + 3])
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

void MD5::Update(const void* data, size_t length) {
  if (finished_ || data == nullptr) return;
  if (ctx_) {
    EVP_DigestUpdate(ctx_, data, length);
    return;
  }
  UpdateOwn(static_cast<const uint8_t*>(data), length);
}

void MD5::UpdateOwn(const uint8_t* p, size_t length) {
  size_t used = static_cast<size_t>((bits_ >> 3) & 63);
  bits_ += static_cast<uint64_t>(length) << 3;
  if (used != 0) {
    const size_t take = std::min<size_t>(64 - used, length);
    std::memcpy(buffer_ + used, p, take);
    p += take;
    length -= take;
    if (used + take < 64) return;
    Transform(buffer_);
  }
  for (; length >= 64; p += 64, length -= 64) Transform(p);
  std::memcpy(buffer_, p, length);
}

void MD5::Final() {
  if (finished_) return;
  if (ctx_) {
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, digest_, &n);
    finished_ = true;
    return;
  }
  FinalOwn();
}

void MD5::FinalOwn() {
  const uint64_t bits = bits_;
  static const uint8_t kPad[64] = {0x80};
  const size_t used = static_cast<size_t>((bits >> 3) & 63);
  UpdateOwn(kPad, used < 56 ? 56 - used : 120 - used);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  UpdateOwn(length, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest_[i * 4 + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
  }
  finished_ = true;
}

std::string MD5::ToString() {
  Final();
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest_) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace Halbrek
