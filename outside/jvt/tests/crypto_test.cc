#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/jvt/crypto_util.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

using Jvt::CStringA;
using Jvt::IOrvaCryptoUtil;

IOrvaCryptoUtil* cu() { return Jvt::GetOrvaCryptoUtil(); }

std::string hex(const CStringA& b) {
  CStringA h;
  cu()->DoHex(b, &h);
  return h.str();
}

std::string unhex(const char* h) {
  CStringA b;
  EXPECT_TRUE(cu()->HexToBin(h, &b)) << h;
  return b.str();
}

// Runs the second implementation; its printed line.
std::string peer(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {JVT_CRYPTO_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = tqn::test::tmp_path("crypto_peer.txt");
  tqn::test::peer_t p(JVT_PYTHON, argv, out);
  EXPECT_TRUE(p.wait_exit());
  std::string s = tqn::test::read_file(out);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The extension pairs of a web action: one base64url text of percent-encoded pairs (vectors
// made with Python's base64 module); anything malformed gives no pairs at all.
TEST(JvtCrypto, ExtensionPairsDecodeOrGiveNothing) {
  Jvt::IOrvaCryptoUtil* u = Jvt::GetOrvaCryptoUtil();
  std::map<std::string, std::string> pairs;
  ASSERT_EQ(u->DecodeExtKeyValuePairs(Jvt::CStringA("dGlkPXQlMjYxJmNtZD1zaW0"), &pairs), 1);
  EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"tid", "t&1"}, {"cmd", "sim"}}));
  // Standard alphabet with padding reads the same.
  ASSERT_EQ(u->DecodeExtKeyValuePairs(Jvt::CStringA("YT0xJmI9eCUyMHk="), &pairs), 1);
  EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"a", "1"}, {"b", "x y"}}));
  const char* bad[] = {"",          // nothing
                       "YT0xJmE9Mg",  // a repeated key
                       "PTE",         // an empty key
                       "YQ",          // no "="
                       "YT0leno",     // a bad escape
                       "YT0lMg",      // a cut escape
                       "Y",           // not base64
                       "YT0x*"};
  for (const char* text : bad) {
    pairs = {{"stale", "x"}};
    EXPECT_EQ(u->DecodeExtKeyValuePairs(Jvt::CStringA(text), &pairs), 0) << text;
    EXPECT_TRUE(pairs.empty()) << text;
  }
  EXPECT_EQ(u->DecodeExtKeyValuePairs(Jvt::CStringA(std::string(70000, 'A')), &pairs), 0);
  // Whatever the values hold, the encoder's text decodes to the same pairs.
  const std::map<std::string, std::string> hostile{
      {"qak", "a&b=c%d"}, {"nonce", std::string("\0x\xff", 4)}, {"title", "Caf\xc3\xa9 + 1"},
      {"empty", ""}};
  Jvt::CStringA text;
  ASSERT_EQ(u->EncodeExtKeyValuePairs(hostile, &text), 1);
  EXPECT_EQ(text.str().find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  ASSERT_EQ(u->DecodeExtKeyValuePairs(text, &pairs), 1);
  EXPECT_EQ(pairs, hostile);
}

TEST(JvtCrypto, HexDigestAndKeys) {
  struct hex_case {
    const char* text;
    bool ok;
    const char* bytes_hex;
  };
  const hex_case cases[] = {{"", true, ""}, {"00ff10", true, "00ff10"}, {"ABcd", true, "abcd"},
                            {"abc", false, ""}, {"zz", false, ""}, {"0g", false, ""}, {" 0", false, ""}};
  for (const auto& c : cases) {
    CStringA out("junk");
    EXPECT_EQ(cu()->HexToBin(c.text, &out) != 0, c.ok) << c.text;
    EXPECT_EQ(hex(out), c.bytes_hex) << c.text;
  }
  // Every byte value goes through hex and back, in either case of the digits; a digit outside
  // the hex alphabet fails wherever it stands (non-ASCII bytes and NUL included).
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string allHex = hex(CStringA(all));
  ASSERT_EQ(allHex.size(), 512u);
  EXPECT_EQ(allHex.substr(0, 8), "00010203");
  EXPECT_EQ(allHex.substr(504), "fcfdfeff");
  std::string upper = allHex;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  for (const std::string& text : {allHex, upper}) {
    CStringA back;
    ASSERT_EQ(cu()->HexToBin(CStringA(text), &back), 1);
    EXPECT_EQ(back.str(), all);
  }
  for (size_t at : {size_t{0}, size_t{1}, size_t{300}, size_t{511}}) {
    for (char bad : {'\0', 'G', 'x', '/', ':', '@', '`', static_cast<char>(0xc3), static_cast<char>(0xff)}) {
      std::string text = allHex;
      text[at] = bad;
      CStringA out("junk");
      EXPECT_EQ(cu()->HexToBin(CStringA(text), &out), 0) << at << " " << static_cast<int>(bad);
      EXPECT_TRUE(out.IsEmpty());
    }
  }
  // A text of whole blocks and a remainder: a bad digit in the remainder fails too.
  for (size_t at : {size_t{31}, size_t{32}, size_t{33}}) {
    std::string text = allHex.substr(0, 34);
    CStringA out;
    ASSERT_EQ(cu()->HexToBin(CStringA(text), &out), 1);
    EXPECT_EQ(out.str(), all.substr(0, 17));
    text[at] = 'z';
    EXPECT_EQ(cu()->HexToBin(CStringA(text), &out), 0) << at;
    EXPECT_TRUE(out.IsEmpty());
  }
  CStringA d;
  ASSERT_TRUE(cu()->DigestText("abc", &d));
  EXPECT_EQ(d.str(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  CStringA k1, k2;
  ASSERT_TRUE(cu()->GenerateAES256Key(&k1));
  ASSERT_TRUE(cu()->GenerateAES256Key(&k2));
  EXPECT_EQ(k1.str().size(), 32u);
  EXPECT_NE(k1, k2);
  CStringA b64, url;
  ASSERT_TRUE(cu()->Base64Encode(std::string("\xfb\xff", 2), &b64));
  EXPECT_EQ(b64.str(), "+/8=");
  ASSERT_TRUE(cu()->UrlEncode("a b/~", &url));
  EXPECT_EQ(url.str(), "a%20b%2F~");
}

TEST(JvtCrypto, UrlDecodeReversesEscapesAndRefusesBrokenOnes) {
  const std::pair<const char*, const char*> good[] = {
      {"a%20b%2F~", "a b/~"}, {"plain+text", "plain+text"}, {"%c3%A9t%C3%a9", "\xc3\xa9t\xc3\xa9"}, {"", ""}, {"%25", "%"}};
  for (const auto& [in, out] : good) {
    CStringA decoded;
    ASSERT_TRUE(cu()->UrlDecode(in, &decoded)) << in;
    EXPECT_EQ(decoded.str(), out) << in;
  }
  for (const char* bad : {"%", "%2", "abc%g1", "%%41"}) {
    CStringA decoded = "left";
    EXPECT_FALSE(cu()->UrlDecode(bad, &decoded)) << bad;
    EXPECT_TRUE(decoded.IsEmpty()) << bad;
  }
  CStringA round;
  ASSERT_TRUE(cu()->UrlEncode("\x01 \xff%", &round));
  CStringA back;
  ASSERT_TRUE(cu()->UrlDecode(round, &back));
  EXPECT_EQ(back.str(), "\x01 \xff%");
}

TEST(JvtCrypto, AesBlocksRefuseEveryChange) {
  const CStringA key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const CStringA other = unhex("ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const CStringA iv_given = "fixed-iv";
  for (const char* text : {"", "secret text", "0123456789abcdef0123456789abcdef!"}) {
    CStringA gcm, iv, siv, siv2, plain;
    ASSERT_TRUE(cu()->AES256_Encode(text, key, 1, &gcm, &iv));
    ASSERT_TRUE(cu()->AES256_Encode_1(text, key, iv_given, &siv, 0));
    ASSERT_TRUE(cu()->AES256_Encode_1(text, key, iv_given, &siv2, 0));
    EXPECT_EQ(siv, siv2) << "deterministic";
    ASSERT_TRUE(cu()->AES256_Decode(gcm, key, iv, &plain, 1));
    EXPECT_EQ(plain.str(), text);
    ASSERT_TRUE(cu()->AES256_Decode(siv, key, iv_given, &plain, 0));
    EXPECT_EQ(plain.str(), text);
    for (const CStringA* c : {&gcm, &siv}) {
      const CStringA& right_iv = c == &gcm ? iv : iv_given;
      std::string flipped = c->str();
      flipped.back() = static_cast<char>(flipped.back() ^ 1);
      std::string middle = c->str();
      middle[1] = static_cast<char>(middle[1] ^ 0x80);
      EXPECT_FALSE(cu()->AES256_Decode(*c, other, right_iv, &plain, 0)) << "wrong key";
      EXPECT_FALSE(cu()->AES256_Decode(*c, key, "another iv!!", &plain, 0)) << "another IV";
      EXPECT_FALSE(cu()->AES256_Decode(flipped, key, right_iv, &plain, 0)) << "changed tag or text";
      EXPECT_FALSE(cu()->AES256_Decode(middle, key, right_iv, &plain, 0));
      EXPECT_FALSE(cu()->AES256_Decode(c->str().substr(0, c->str().size() - 1), key, right_iv, &plain, 0)) << "cut";
      EXPECT_FALSE(cu()->AES256_Decode("", key, right_iv, &plain, 0));
      EXPECT_TRUE(plain.IsEmpty());
    }
    // The second implementation: the same SIV bytes, and it opens our GCM cipher.
    EXPECT_EQ(peer({"siv", hex(key), hex(iv_given), hex(CStringA(text))}), hex(siv));
    EXPECT_EQ(peer({"gcm-open", hex(key), hex(iv), hex(gcm)}), hex(CStringA(text)));
  }
  CStringA c, iv;
  EXPECT_FALSE(cu()->AES256_Encode("x", "short key", 0, &c, &iv));
}

TEST(JvtCrypto, CbcOpensOpensslOutputAndRefusesBadPadding) {
  const std::string key_hex = "4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b";
  const std::string iv_hex = "31313131313131313131313131313131";
  const std::string in = tqn::test::tmp_path("cbc_in.txt");
  const std::string out = tqn::test::tmp_path("cbc_out.bin");
  ASSERT_TRUE(tqn::test::write_file(in, std::string_view("the sign-in record {\"a\":1}")));
  ASSERT_EQ(tqn::test::run_program({JVT_OPENSSL, "enc", "-aes-256-cbc", "-K", key_hex, "-iv", iv_hex, "-in", in, "-out", out}), 0);
  CStringA plain;
  const CStringA vector = unhex(iv_hex.c_str()) + CStringA("tail ignored");
  ASSERT_TRUE(cu()->DecryptWithKeyAndVector(tqn::test::read_file(out), unhex(key_hex.c_str()), vector, &plain));
  EXPECT_EQ(plain.str(), "the sign-in record {\"a\":1}");
  // A block whose last plain byte is 0 has no valid padding.
  ASSERT_TRUE(tqn::test::write_file(in, std::string(16, '\0')));
  ASSERT_EQ(tqn::test::run_program({JVT_OPENSSL, "enc", "-aes-256-cbc", "-nopad", "-K", key_hex, "-iv", iv_hex, "-in", in, "-out", out}), 0);
  EXPECT_FALSE(cu()->DecryptWithKeyAndVector(tqn::test::read_file(out), unhex(key_hex.c_str()), vector, &plain));
  EXPECT_FALSE(cu()->DecryptWithKeyAndVector(tqn::test::read_file(out).substr(1), unhex(key_hex.c_str()), vector, &plain));
  EXPECT_FALSE(cu()->DecryptWithKeyAndVector(tqn::test::read_file(out), unhex(key_hex.c_str()), "short", &plain));
}

// Seeded secrets: the second implementation opens ours and we open its; a wrong seed, an empty
// seed, a changed byte or text that is not base64 opens nothing.
TEST(JvtCrypto, SeededSecretsAgreeWithTheSecondImplementation) {
  CStringA sealed;
  ASSERT_TRUE(cu()->EncryptWithSeed("req-1234", "p\xC3\xA4ss word", &sealed));
  EXPECT_EQ(peer({"seed-open", "req-1234", sealed.str()}), hex(CStringA("p\xC3\xA4ss word")));
  const std::string theirs = peer({"seed-seal", "app-es-seed", "from the service"});
  CStringA plain;
  ASSERT_TRUE(cu()->DecryptWithSeed("app-es-seed", theirs, &plain));
  EXPECT_EQ(plain.str(), "from the service");
  std::string changed = theirs;
  changed[20] = changed[20] == 'A' ? 'B' : 'A';
  const struct {
    const char* seed;
    std::string text;
  } bad[] = {{"app-es-seed2", theirs}, {"", theirs}, {"app-es-seed", changed},
             {"app-es-seed", theirs.substr(0, 24)}, {"app-es-seed", "not base64!"},
             {"app-es-seed", ""}};
  for (const auto& b : bad) {
    plain = "left";
    EXPECT_FALSE(cu()->DecryptWithSeed(b.seed, b.text, &plain)) << b.seed << " " << b.text;
    EXPECT_TRUE(plain.IsEmpty());
  }
  EXPECT_FALSE(cu()->EncryptWithSeed("", "x", &sealed));
}

struct pki {
  tqn::test::issued_cert root, other_root, a, b, foreign, expired, future;
  std::string roots_pem;
  pki() {
    tqn::test::cert_spec ca{"root", {}, -3600, 86400 * 10, true, 1};
    root = tqn::test::make_cert(ca, nullptr, "root");
    ca.cn = "other root";
    other_root = tqn::test::make_cert(ca, nullptr, "other_root");
    // Device certificates name their user's JID, as the service issues them.
    a = tqn::test::make_cert({"a@x", {}, -3600, 86400, false, 2}, &root, "dev_a", "pw-a");
    b = tqn::test::make_cert({"b@x", {}, -3600, 86400, false, 3}, &root, "dev_b", "pw-b");
    foreign = tqn::test::make_cert({"f@x", {}, -3600, 86400, false, 4}, &other_root, "dev_f", "pw-f");
    expired = tqn::test::make_cert({"e", {}, -7200, -3600, false, 5}, &root, "dev_e", "pw-e");
    future = tqn::test::make_cert({"n", {}, 3600, 86400, false, 6}, &root, "dev_n", "pw-n");
    roots_pem = tqn::test::read_file(root.cert_file);
  }
  static std::string cert(const tqn::test::issued_cert& c) { return tqn::test::read_file(c.cert_file); }
  static std::string key(const tqn::test::issued_cert& c) { return tqn::test::read_file(c.key_file); }
  std::shared_ptr<IOrvaCryptoUtil> device(const tqn::test::issued_cert& c, const char* pw) const {
    auto u = outside::jvt::testing::new_crypto_util();
    int expired_flag = -1;
    EXPECT_TRUE(u->UserCertStore_Init(1, roots_pem));
    EXPECT_TRUE(u->UserCertStore_InitCerts(cert(c), key(c), pw, &expired_flag));
    return u;
  }
};

// A device's key pair and request: openssl verifies the request and reads the subject; the key
// opens with the pass phrase only, and a certificate signed from the request loads with it.
TEST(JvtCrypto, DeviceKeyAndRequestOpenWithOpenssl) {
  CStringA key, pass, req;
  EXPECT_FALSE(cu()->UserCertStore_MakeKeyAndCSR("", "dev-1", &key, &pass, &req));
  EXPECT_FALSE(cu()->UserCertStore_MakeKeyAndCSR("ann@x.test", "", &key, &pass, &req));
  ASSERT_TRUE(cu()->UserCertStore_MakeKeyAndCSR("ann@x.test/desk", "dev-1", &key, &pass, &req));
  EXPECT_EQ(pass.GetLength(), 64);
  EXPECT_EQ(pass.str().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(key.str().find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
  CStringA key2, pass2, req2;
  // A JID longer than the name table's 64 characters is kept whole.
  const std::string longJid = std::string(70, 'a') + "@x.test";
  ASSERT_TRUE(cu()->UserCertStore_MakeKeyAndCSR(longJid.c_str(), "dev-1", &key2, &pass2, &req2));
  EXPECT_NE(pass.str(), pass2.str());

  const std::string reqFile = tqn::test::tmp_path("device.csr");
  const std::string keyFile = tqn::test::tmp_path("device.key");
  const std::string out = tqn::test::tmp_path("device_out.txt");
  ASSERT_TRUE(tqn::test::write_file(reqFile, req.str()));
  ASSERT_TRUE(tqn::test::write_file(keyFile, key.str()));
  ASSERT_EQ(tqn::test::run_program({JVT_OPENSSL, "req", "-in", reqFile, "-verify", "-noout", "-subject",
                                    "-nameopt", "RFC2253"}, out), 0);
  EXPECT_NE(tqn::test::read_file(out).find("OU=dev-1,CN=ann@x.test"), std::string::npos) << tqn::test::read_file(out);
  EXPECT_EQ(tqn::test::run_program({JVT_OPENSSL, "pkcs8", "-in", keyFile, "-passin", "pass:" + pass.str(),
                                    "-out", out}), 0);
  EXPECT_NE(tqn::test::run_program({JVT_OPENSSL, "pkcs8", "-in", keyFile, "-passin", "pass:", "-out", out}), 0);
  ASSERT_TRUE(tqn::test::write_file(reqFile, req2.str()));
  ASSERT_EQ(tqn::test::run_program({JVT_OPENSSL, "req", "-in", reqFile, "-verify", "-noout", "-subject",
                                    "-nameopt", "RFC2253"}, out), 0);
  EXPECT_NE(tqn::test::read_file(out).find("CN=" + longJid), std::string::npos) << tqn::test::read_file(out);
  ASSERT_TRUE(tqn::test::write_file(reqFile, req.str()));

  tqn::test::cert_spec caSpec;
  caSpec.cn = "Signing Root";
  caSpec.ca = true;
  tqn::test::issued_cert ca = tqn::test::issue_cert(caSpec, nullptr);
  tqn::test::write_pem(&ca, "device_ca");
  const std::string certFile = tqn::test::tmp_path("device.pem");
  ASSERT_EQ(tqn::test::run_program({JVT_OPENSSL, "x509", "-req", "-in", reqFile, "-CA", ca.cert_file, "-CAkey",
                                    ca.key_file, "-days", "30", "-out", certFile}), 0);
  int expired = -1;
  EXPECT_TRUE(cu()->UserCertStore_InitCerts(tqn::test::read_file(certFile).c_str(), key, pass, &expired));
  EXPECT_EQ(expired, 0);
  EXPECT_FALSE(cu()->UserCertStore_InitCerts(tqn::test::read_file(certFile).c_str(), key2, pass2, &expired));
  cu()->UserCertStore_Reset();
}

// A peer certificate's verified chain is reused only while it holds: past the end of the
// certificate's validity, or after the roots changed, the certificate is verified again and
// refused, with or without a DH value already known for it.
TEST(JvtCrypto, VerifiedPeerChainsHoldOnlyWhileValidAndForTheSameRoots) {
  pki p;
  plat::clock::fake_clock clock(1000, plat::clock::real_time_us());
  const int64_t now = plat::clock::real_time_us();
  auto a = p.device(p.a, "pw-a");
  CStringA key;
  ASSERT_TRUE(cu()->GenerateAES256Key(&key));
  Jvt::KeyCipherRequest req;
  req.senderCsn = "csn-a";
  req.receiverCsn = "csn-b";
  req.receiverCert = pki::cert(p.b);
  req.keyId = "key-1";
  req.threadId = "b@x";
  Jvt::CipherBlock first;
  first.out1 = key;
  ASSERT_TRUE(a->E2Ev2_EncCipheredKey(req, &first));
  const CStringA dh = first.text;
  ASSERT_EQ(dh.str().size(), 32u);
  auto seal = [&](const Jvt::KeyCipherRequest& r, bool withDh) {
    Jvt::CipherBlock blk;
    blk.out1 = key;
    if (withDh) blk.text = dh;
    return a->E2Ev2_EncCipheredKey(r, &blk) != 0;
  };
  struct Step {
    const char* what;
    int64_t realUs;
    const std::string* roots;
    const tqn::test::issued_cert* receiver;
    bool ok;
  };
  const std::string otherRoots = tqn::test::read_file(p.other_root.cert_file);
  const Step steps[] = {
      {"verified and kept", now, &p.roots_pem, &p.b, true},
      {"past notAfter of the certificate", now + 2LL * 86400 * 1000000, &p.roots_pem, &p.b, false},
      {"back within its validity", now, &p.roots_pem, &p.b, true},
      {"roots replaced", now, &otherRoots, &p.b, false},
      {"a certificate of the new roots", now, &otherRoots, &p.foreign, true},
      {"the first roots again", now, &p.roots_pem, &p.b, true},
      {"the other root's certificate after the change back", now, &p.roots_pem, &p.foreign, false},
      {"not yet valid", now, &p.roots_pem, &p.future, false},
  };
  const std::string* current = &p.roots_pem;
  for (const Step& s : steps) {
    clock.set_real_time_us(s.realUs);
    if (s.roots != current) {
      ASSERT_TRUE(a->UserCertStore_Init(1, *s.roots)) << s.what;
      current = s.roots;
    }
    Jvt::KeyCipherRequest r = req;
    r.receiverCert = pki::cert(*s.receiver);
    EXPECT_EQ(seal(r, false), s.ok) << s.what;
    EXPECT_EQ(seal(r, true), s.ok) << s.what << " (DH value given)";
  }
}

TEST(JvtCrypto, InitCertsFailsOnlyOnKeyOrCertificate) {
  pki p;
  auto u = outside::jvt::testing::new_crypto_util();
  ASSERT_TRUE(u->UserCertStore_Init(1, p.roots_pem));
  struct init_case {
    const tqn::test::issued_cert* cert;
    const tqn::test::issued_cert* key;
    const char* pw;
    bool ok;
    int expired;
  };
  const init_case cases[] = {
      {&p.a, &p.a, "pw-a", true, 0},
      {&p.a, &p.a, "wrong", false, -1},
      {&p.a, &p.b, "pw-b", false, -1},          // mismatched key
      {&p.foreign, &p.foreign, "pw-f", true, 0},  // another root
      {&p.future, &p.future, "pw-n", true, 0},    // not yet valid
      {&p.expired, &p.expired, "pw-e", true, 1},
  };
  for (const auto& c : cases) {
    int expired = -1;
    EXPECT_EQ(u->UserCertStore_InitCerts(pki::cert(*c.cert), pki::key(*c.key), c.pw, &expired) != 0, c.ok);
    EXPECT_EQ(expired, c.expired);
  }
  int expired = -1;
  EXPECT_FALSE(u->UserCertStore_InitCerts("not a certificate", pki::key(p.a), "pw-a", &expired));
}

TEST(JvtCrypto, TwoDevicesAgreeOnKeysAndRefuseForeignPeers) {
  std::vector<std::string> log;
  outside::jvt::testing::set_log_capture([&](int, const char* line) { log.emplace_back(line); });
  pki p;
  auto a = p.device(p.a, "pw-a");
  auto b = p.device(p.b, "pw-b");
  CStringA key;
  ASSERT_TRUE(cu()->GenerateAES256Key(&key));

  // V1.
  CStringA wrapped, exchange, dh_a, got, dh_b, opened;
  ASSERT_TRUE(a->UserCertStore_ExchangeKey_HandleRequest(pki::cert(p.b), "b@x", key, &wrapped, &exchange, &dh_a));
  ASSERT_TRUE(b->UserCertStore_ExchangeKey_HandleResponse(pki::cert(p.a), "a@x", wrapped, exchange, &got, &dh_b));
  EXPECT_EQ(got, key);
  EXPECT_EQ(dh_a, dh_b);
  ASSERT_TRUE(b->UserCertStore_ExchangeKey_OpenIntroducedKey(wrapped, dh_b, &opened));
  EXPECT_EQ(opened, key);
  EXPECT_FALSE(a->UserCertStore_ExchangeKey_HandleRequest(pki::cert(p.foreign), "f@x", key, &wrapped, &exchange, &dh_a));
  EXPECT_FALSE(b->UserCertStore_ExchangeKey_HandleResponse(pki::cert(p.b), "a@x", wrapped, exchange, &got, &dh_b))
      << "exchange data of another certificate";
  // The peer certificate must name the JID the action came from (its resource aside).
  EXPECT_TRUE(a->UserCertStore_ExchangeKey_HandleRequest(pki::cert(p.b), "b@x/desk", key, &wrapped, &exchange, &dh_a));
  for (const char* jid : {"c@x", "", "b@x.other", "b", "/b@x"}) {
    EXPECT_FALSE(a->UserCertStore_ExchangeKey_HandleRequest(pki::cert(p.b), jid, key, &wrapped, &exchange, &dh_a))
        << jid;
    EXPECT_FALSE(b->UserCertStore_ExchangeKey_HandleResponse(pki::cert(p.a), jid, wrapped, exchange, &got, &dh_b))
        << jid;
  }
  ASSERT_TRUE(a->UserCertStore_ExchangeKey_HandleRequest(pki::cert(p.b), "b@x", key, &wrapped, &exchange, &dh_a));
  EXPECT_TRUE(b->UserCertStore_ExchangeKey_HandleResponse(pki::cert(p.a), "a@x/phone", wrapped, exchange, &got, &dh_b));

  // V2 ciphered key for the other device; a filled DH value works when given.
  Jvt::KeyCipherRequest req;
  req.senderCsn = "csn-a";
  req.senderJid = "a@x";
  req.senderCert = pki::cert(p.a);
  req.receiverCsn = "csn-b";
  req.receiverCert = pki::cert(p.b);
  req.receiverJid = "b@x";
  req.keyId = "key-1";
  req.threadId = "b@x";
  Jvt::CipherBlock blk;
  blk.out1 = key;
  ASSERT_TRUE(a->E2Ev2_EncCipheredKey(req, &blk));
  EXPECT_EQ(blk.text.str().size(), 32u) << "the DH value is filled";
  Jvt::CipherBlock in;
  in.out2 = blk.out2;
  in.out3 = blk.out3;
  ASSERT_TRUE(b->E2Ev2_DecCipheredKey(req, &in));
  EXPECT_EQ(in.out1, key);
  EXPECT_EQ(in.text, blk.text);
  Jvt::CipherBlock cached = in;
  cached.out1.Empty();
  ASSERT_TRUE(b->E2Ev2_DecCipheredKey(req, &cached));
  EXPECT_EQ(cached.out1, key);
  Jvt::KeyCipherRequest changed = req;
  changed.keyId = "key-2";
  Jvt::CipherBlock again = in;
  EXPECT_FALSE(b->E2Ev2_DecCipheredKey(changed, &again)) << "a changed context field";
  Jvt::KeyCipherRequest foreign = req;
  foreign.receiverCert = pki::cert(p.foreign);
  Jvt::CipherBlock fb;
  fb.out1 = key;
  EXPECT_FALSE(a->E2Ev2_EncCipheredKey(foreign, &fb)) << "a receiver of another root";
  // The second implementation opens it with the receiver's key file.
  EXPECT_EQ(peer({"v2key-open", p.b.key_file, "pw-b", p.a.cert_file, p.b.cert_file, hex(blk.out2), hex(blk.out3),
                  "csn-a", "csn-b", "key-1", "b@x"}),
            hex(key));

  // V2 messages and file keys.
  Jvt::CipheredMessageContext ctx;
  ctx.senderJid = "a@x";
  ctx.key = key;
  ctx.keyId = "key-1";
  ctx.threadId = "b@x";
  for (const char* text : {"", "hello \xe4\xb8\xad"}) {
    Jvt::CipherBlock m;
    m.text = text;
    ASSERT_TRUE(a->E2Ev2_EncCipheredMessage(ctx, &m));
    EXPECT_FALSE(m.out1.IsEmpty() || m.out2.IsEmpty() || m.out3.IsEmpty());
    m.text.Empty();
    ASSERT_TRUE(b->E2Ev2_DecCipheredMessage(ctx, &m));
    EXPECT_EQ(m.text.str(), text);
    Jvt::CipheredMessageContext other = ctx;
    other.senderJid = "c@x";
    EXPECT_FALSE(b->E2Ev2_DecCipheredMessage(other, &m));
    Jvt::CipherBlock cut = m;
    cut.out3 = cut.out3.str().substr(1);
    EXPECT_FALSE(b->E2Ev2_DecCipheredMessage(ctx, &cut));
  }
  CStringA fk1, info1, fk0, info0("junk");
  ASSERT_TRUE(a->E2Ev2_GenKeyForFileTransfer(ctx, &fk1, &info1, 1));
  ASSERT_TRUE(b->E2Ev2_GenKeyForFileTransfer(ctx, &fk0, &info0, 0));
  EXPECT_EQ(fk1, fk0);
  EXPECT_EQ(info1.str().size(), 16u);
  EXPECT_TRUE(info0.IsEmpty());

  outside::jvt::testing::set_log_capture(nullptr);
  for (const auto& line : log) {
    for (const std::string& secret : {hex(key), key.str(), std::string("pw-a"), std::string("pw-b"), std::string("hello")}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
  ASSERT_TRUE(a->UserCertStore_Reset());
  EXPECT_FALSE(a->E2Ev2_EncCipheredKey(req, &blk)) << "no certificate after Reset";
}

}  // namespace

namespace {

// The keyed message contexts: a session key's context is made on its first message in each
// direction and answers later messages; another key is a miss; a refused message leaves the
// context good for the next; UserCertStore_Reset wipes them all (the next message derives
// again); at most 32 are kept, however many keys pass.
TEST(JvtCrypto, MessageContextsAnswerPerSessionKeyAndGoAtReset) {
  auto u = outside::jvt::testing::new_crypto_util();
  CStringA keys[2];
  ASSERT_TRUE(u->GenerateAES256Key(&keys[0]));
  ASSERT_TRUE(u->GenerateAES256Key(&keys[1]));
  auto context = [&](int k) {
    Jvt::CipheredMessageContext c;
    c.senderJid = "a@x";
    c.key = keys[k];
    c.keyId = k == 0 ? "key-0" : "key-1";
    c.threadId = "room@x";
    return c;
  };
  Jvt::CipherBlock sealed[2];
  enum Op { kSeal, kOpen, kOpenTampered, kReset };
  struct Step {
    const char* what;
    Op op;
    int key;
    bool ok;
    uint64_t hits, misses;  // after the step
    size_t kept;
  };
  const Step steps[] = {
      {"first seal derives", kSeal, 0, true, 0, 1, 1},
      {"first open derives (the other direction)", kOpen, 0, true, 0, 2, 2},
      {"second seal is answered", kSeal, 0, true, 1, 2, 2},
      {"second open is answered", kOpen, 0, true, 2, 2, 2},
      {"another key derives", kSeal, 1, true, 2, 3, 3},
      {"a changed tag is refused", kOpenTampered, 1, false, 2, 4, 4},
      {"the context still opens the sound message", kOpen, 1, true, 3, 4, 4},
      {"the first key after the second", kOpen, 0, true, 4, 4, 4},
      {"reset wipes every context", kReset, 0, true, 4, 4, 0},
      {"after reset the key derives again", kOpen, 0, true, 4, 5, 1},
  };
  for (const Step& s : steps) {
    const Jvt::CipheredMessageContext c = context(s.key);
    bool ok = true;
    if (s.op == kSeal) {
      sealed[s.key] = Jvt::CipherBlock();
      sealed[s.key].text = std::string("text of ") + c.keyId.str();
      ok = u->E2Ev2_EncCipheredMessage(c, &sealed[s.key]) != 0;
    } else if (s.op == kOpen || s.op == kOpenTampered) {
      Jvt::CipherBlock in = sealed[s.key];
      in.text.Empty();
      if (s.op == kOpenTampered) in.out3.str()[0] = static_cast<char>(in.out3.str()[0] ^ 1);
      ok = u->E2Ev2_DecCipheredMessage(c, &in) != 0;
      EXPECT_EQ(in.text.str(), ok ? std::string("text of ") + c.keyId.str() : std::string()) << s.what;
    } else {
      ok = u->UserCertStore_Reset() != 0;
    }
    EXPECT_EQ(ok, s.ok) << s.what;
    const auto n = outside::jvt::testing::crypto_caches(u.get());
    EXPECT_EQ(n.message_hits, s.hits) << s.what;
    EXPECT_EQ(n.message_misses, s.misses) << s.what;
    EXPECT_EQ(n.message_contexts, s.kept) << s.what;
  }
  // Bounded: 40 keys leave 32 contexts, and each key still seals and opens.
  for (int i = 0; i < 40; ++i) {
    Jvt::CipheredMessageContext c = context(0);
    ASSERT_TRUE(u->GenerateAES256Key(&c.key));
    Jvt::CipherBlock b;
    b.text = "x";
    ASSERT_TRUE(u->E2Ev2_EncCipheredMessage(c, &b));
    b.text.Empty();
    ASSERT_TRUE(u->E2Ev2_DecCipheredMessage(c, &b));
    EXPECT_EQ(b.text.str(), "x");
  }
  EXPECT_EQ(outside::jvt::testing::crypto_caches(u.get()).message_contexts, 32u);
}

// The wrap keys of key copies, by DH value: the first copy for a certificate derives, a copy
// with the DH value given (a binding from the DH cache) is answered, another peer is a miss, the
// receiver's opening keeps its own; both stay equal to what a fresh utility makes, and
// UserCertStore_Reset wipes them.
TEST(JvtCrypto, WrapKeysAnswerPerDhValueAndGoAtReset) {
  pki p;
  auto a = p.device(p.a, "pw-a");
  auto b = p.device(p.b, "pw-b");
  CStringA key;
  ASSERT_TRUE(cu()->GenerateAES256Key(&key));
  Jvt::KeyCipherRequest req;
  req.senderCsn = "csn-a";
  req.senderCert = pki::cert(p.a);
  req.receiverCsn = "csn-b";
  req.receiverCert = pki::cert(p.b);
  req.keyId = "key-1";
  req.threadId = "room@x";
  Jvt::KeyCipherRequest toSelf = req;
  toSelf.receiverCsn = "csn-a";
  toSelf.receiverCert = pki::cert(p.a);
  CStringA dh;
  auto seal = [&](const Jvt::KeyCipherRequest& r, bool giveDh, Jvt::CipherBlock* out) {
    *out = Jvt::CipherBlock();
    out->out1 = key;
    if (giveDh) out->text = dh;
    const bool ok = a->E2Ev2_EncCipheredKey(r, out) != 0;
    if (ok && !giveDh && &r == &req) dh = out->text;
    return ok;
  };
  auto opens = [&](const Jvt::CipherBlock& sealedCopy) {
    Jvt::CipherBlock in;
    in.out2 = sealedCopy.out2;
    in.out3 = sealedCopy.out3;
    return b->E2Ev2_DecCipheredKey(req, &in) != 0 && in.out1 == key;
  };
  struct Step {
    const char* what;
    const Jvt::KeyCipherRequest* request;
    bool giveDh;
    uint64_t hits, misses;
    size_t kept;
    size_t contexts;  // wrap keys sealing with a keyed context of their own
  };
  const Step steps[] = {
      {"the first copy derives", &req, false, 0, 1, 1, 0},
      {"a copy from the DH cache is answered, and keys a context", &req, true, 1, 1, 1, 1},
      {"a copy computed again is sealed on that context", &req, false, 2, 1, 1, 1},
      {"a copy from the DH cache again", &req, true, 3, 1, 1, 1},
      {"another certificate derives", &toSelf, false, 3, 2, 2, 1},
  };
  for (const Step& s : steps) {
    Jvt::CipherBlock copy;
    ASSERT_TRUE(seal(*s.request, s.giveDh, &copy)) << s.what;
    if (s.request == &req) {
      EXPECT_TRUE(opens(copy)) << s.what;
    }
    const auto n = outside::jvt::testing::crypto_caches(a.get());
    EXPECT_EQ(n.wrap_hits, s.hits) << s.what;
    EXPECT_EQ(n.wrap_misses, s.misses) << s.what;
    EXPECT_EQ(n.wrap_keys, s.kept) << s.what;
    EXPECT_EQ(n.wrap_contexts, s.contexts) << s.what;
  }
  const auto nb = outside::jvt::testing::crypto_caches(b.get());
  EXPECT_EQ(nb.wrap_keys, 1u) << "the receiver keeps the wrap key of its pair";
  EXPECT_EQ(nb.wrap_misses, 1u);
  EXPECT_EQ(nb.wrap_hits, 3u);  // it opened every copy for req
  // A fresh sender (no cache) makes copies the receiver opens the same way.
  auto fresh = p.device(p.a, "pw-a");
  Jvt::CipherBlock copy;
  copy.out1 = key;
  ASSERT_TRUE(fresh->E2Ev2_EncCipheredKey(req, &copy));
  EXPECT_EQ(copy.text, dh);
  EXPECT_TRUE(opens(copy));
  ASSERT_TRUE(a->UserCertStore_Reset());
  EXPECT_EQ(outside::jvt::testing::crypto_caches(a.get()).wrap_keys, 0u) << "wiped at reset";
  EXPECT_EQ(outside::jvt::testing::crypto_caches(a.get()).wrap_contexts, 0u) << "contexts go at reset";
}

}  // namespace
