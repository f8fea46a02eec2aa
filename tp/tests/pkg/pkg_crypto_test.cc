#include "tp/pkg_crypto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tqn {
namespace pkg_crypto_test_cases {
namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
std::string hex(const std::vector<uint8_t>& v) { return hex(v.data(), v.size()); }
std::string hex(const std::string& v) {
  return hex(reinterpret_cast<const uint8_t*>(v.data()), v.size());
}

// A 64-bit safe prime with p mod 24 = 23 and two private exponents whose shared secret has a
// leading zero byte, so it is handed over in 7 bytes and left-aligned.
constexpr const char* kPrime = "DB245008168CCF7F";
constexpr const char* kClientX = "C1FEAA10174B5159";
constexpr const char* kServerX = "CF31349AF0692E6B";

TEST(PkgKeyExchange, GoldenVectorWithLeadingZeroSecret) {
  pkg_dh_t client, server;
  ASSERT_EQ(client.accept_group(kPrime, "02"), 0);
  ASSERT_EQ(client.set_private_for_test(kClientX), 0);
  ASSERT_EQ(server.accept_group(kPrime, "02"), 0);
  ASSERT_EQ(server.set_private_for_test(kServerX), 0);
  EXPECT_EQ(client.public_hex(), "6597605BFCA723F9");
  EXPECT_EQ(server.public_hex(), "5715F7339ADAA8C7");
  EXPECT_EQ(client.generator_hex(), "02");

  uint8_t cs[kPkgSecretSize], ss[kPkgSecretSize];
  ASSERT_EQ(client.compute_secret(server.public_hex(), cs), 0);
  ASSERT_EQ(server.compute_secret(client.public_hex(), ss), 0);
  EXPECT_EQ(hex(cs, 8), "153ff49dffb37000");
  EXPECT_EQ(hex(ss, 8), hex(cs, 8));

  const std::vector<uint8_t> key = pkg_session_key(kPkgDefaultKeyConstant, cs);
  EXPECT_EQ(hex(key), "0dcfb5e1019eb5293d30e5de2bda3b7abdf441271c0de1f61ce0f3a7f2b00028");
  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(hex(pkg_encrypt(key, hello, sizeof hello)), "f71be99dbb5fe417c2f5666e4d596195");
  EXPECT_EQ(hex(pkg_connect_digest(0x12345678, uuid_t{1, 2}, 2)),
            "8631d33bad8a12b97e5e337b62a9ff2ca2fe5fc2c20e6e805b5ba4d62d7fa700"
            "dc69472f7104a5c260968cce2c2fbcc1362c7383d53b65b8c697027d370a56eb");
}

TEST(PkgKeyExchange, GeneratedGroupAgreesWithServer) {
  pkg_dh_t client, server;
  ASSERT_EQ(client.generate(), 0);
  ASSERT_EQ(client.prime_hex().size(), 16u);
  EXPECT_EQ(std::strtoull(client.prime_hex().c_str(), nullptr, 16) % 24, 23u);
  EXPECT_EQ(client.generator_hex(), "02");
  ASSERT_EQ(server.accept_group(client.prime_hex(), client.generator_hex()), 0);
  uint8_t cs[kPkgSecretSize], ss[kPkgSecretSize];
  ASSERT_EQ(client.compute_secret(server.public_hex(), cs), 0);
  ASSERT_EQ(server.compute_secret(client.public_hex(), ss), 0);
  EXPECT_EQ(hex(cs, 8), hex(ss, 8));
}

TEST(PkgKeyExchange, ServerRefusesBadGroupsAndValues) {
  const struct {
    const char* p;
    const char* g;
    int want;
  } groups[] = {
      {"01DB245008168CCF7F", "02", 507},  // 65 bits
      {"FFFFFFF", "02", 507},             // below the minimum
      {"DB245008168CCF7E", "02", 507},    // even
      {kPrime, "01", 507},
      {kPrime, "00", 507},
      {kPrime, "DB245008168CCF7E", 507},  // p - 1
      {"DB24500816 8CCF7F", "02", 507},   // not only digits
      {"", "02", 507},
      {kPrime, "05", 0},
  };
  for (const auto& c : groups) {
    pkg_dh_t s;
    EXPECT_EQ(s.accept_group(c.p, c.g), c.want) << c.p << " " << c.g;
  }
  pkg_dh_t s;
  uint8_t out[kPkgSecretSize];
  EXPECT_EQ(s.compute_secret("02", out), 9);
  ASSERT_EQ(s.accept_group(kPrime, "02"), 0);
  for (const char* y : {"00", "01", "DB245008168CCF7E", "DB245008168CCF7F", "FFFFFFFFFFFFFFFF",
                        "-05", "0x10"}) {
    EXPECT_EQ(s.compute_secret(y, out), 507) << y;
  }
  EXPECT_EQ(s.compute_secret("02", out), 0);
}

TEST(PkgCipher, SizesPaddingAndFailures) {
  const std::vector<uint8_t> key(32, 7);
  std::vector<uint8_t> plain(33, 0x41);
  for (uint32_t n : {0u, 15u, 16u, 33u}) {
    const std::vector<uint8_t> c = pkg_encrypt(key, plain.data(), n);
    EXPECT_EQ(c.size(), (n / 16 + 1) * 16u);
    std::vector<uint8_t> back;
    ASSERT_TRUE(pkg_decrypt(key, c.data(), static_cast<uint32_t>(c.size()), &back));
    EXPECT_EQ(back, std::vector<uint8_t>(plain.begin(), plain.begin() + n));
  }
  std::vector<uint8_t> c = pkg_encrypt(key, plain.data(), 5);
  std::vector<uint8_t> back;
  EXPECT_FALSE(pkg_decrypt(key, c.data(), 15, &back));
  EXPECT_FALSE(pkg_decrypt(std::vector<uint8_t>(32, 8), c.data(), 16, &back));  // bad padding
  EXPECT_TRUE(pkg_encrypt(std::vector<uint8_t>(16, 7), plain.data(), 5).empty());
}

TEST(PkgCipher, KeyConstantIsASetting) {
  EXPECT_EQ(pkg_key_constant(), kPkgDefaultKeyConstant);
  EXPECT_EQ(set_pkg_key_constant("too short"), 12);
  ASSERT_EQ(set_pkg_key_constant("ABCDEFGHIJKLMNOPQRSTUVWX"), 0);
  EXPECT_EQ(pkg_key_constant(), "ABCDEFGHIJKLMNOPQRSTUVWX");
  ASSERT_EQ(set_pkg_key_constant(kPkgDefaultKeyConstant), 0);
}

// ---- against the independent Python peer --------------------------------------------------------

std::string json_field(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\": \"";
  const size_t at = json.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  return json.substr(start, json.find('"', start) - start);
}

TEST(PkgKeyExchange, PythonPeerReproducesDigestKeyAndCiphertext) {
  pkg_dh_t client;
  ASSERT_EQ(client.generate(), 0);
  // The peer's private exponent: fixed, inside any 64-bit group we generate.
  const std::string peer_x = "0123456789ABCDEF";
  pkg_dh_t mirror;  // our own computation of the peer's side, to know its public value
  ASSERT_EQ(mirror.accept_group(client.prime_hex(), client.generator_hex()), 0);
  ASSERT_EQ(mirror.set_private_for_test(peer_x), 0);

  uint8_t secret[kPkgSecretSize];
  ASSERT_EQ(client.compute_secret(mirror.public_hex(), secret), 0);
  const std::vector<uint8_t> key = pkg_session_key(pkg_key_constant(), secret);
  std::vector<uint8_t> plain(1000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::vector<uint8_t> ours = pkg_encrypt(key, plain.data(), 1000);
  const uuid_t uid{0x1122334455667788ull, 0x99AABBCCDDEEFF00ull};

  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp ? tmp : ".";
  const std::string in = dir + "/kex_in.json", out = dir + "/kex_out.json";
  {
    std::ofstream f(in);
    f << "{\"p\":\"" << client.prime_hex() << "\",\"g\":\"" << client.generator_hex()
      << "\",\"x\":\"" << peer_x << "\",\"peer_public\":\"" << client.public_hex()
      << "\",\"rand\":4000000001,\"uid_first\":" << uid.first << ",\"uid_second\":" << uid.second
      << ",\"mode\":6,\"constant\":\"" << pkg_key_constant() << "\",\"plaintext\":\""
      << hex(plain) << "\",\"ciphertext\":\"" << hex(ours) << "\"}";
  }
  const std::string cmd = std::string(TQN_PYTHON_PATH) + " " + TQN_KEX_PEER + " < " + in + " > " +
                          out;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::stringstream ss;
  ss << std::ifstream(out).rdbuf();
  const std::string json = ss.str();

  EXPECT_EQ(json_field(json, "public"), mirror.public_hex());
  EXPECT_EQ(json_field(json, "secret8"), hex(secret, 8));
  EXPECT_EQ(json_field(json, "key"), hex(key));
  EXPECT_EQ(json_field(json, "digest"), hex(pkg_connect_digest(4000000001u, uid, 6)));
  EXPECT_EQ(json_field(json, "ciphertext"), hex(ours));
  EXPECT_EQ(json_field(json, "decrypted"), hex(plain));
}

}  // namespace
}  // namespace pkg_crypto_test_cases
}  // namespace tqn
