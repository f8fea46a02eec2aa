// The request identifiers of outgoing sign-ins: fresh for every sign-in, the three newest kept,
// and an answer the test encrypts with the openssl program under the key and vector Python
// derives from an identifier opens once and only under a kept identifier.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kestrinptappmodule/browser/3rdSignInRequestIDs.h"
#include "outside/jvt/crypto_util.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace {

struct CountingCrypto {
  int uses = 0;
  bool present = true;
  Jvt::IOrvaCryptoUtil* Get() {
    ++uses;
    return present ? Jvt::GetOrvaCryptoUtil() : nullptr;
  }
};

// The service's side: AES-256-CBC of the plain text under sha256(id) and sha256(sha256(id))'s
// first 16 bytes, as lower-case hex.
std::string EncryptFor(const std::string& id, const std::string& plain) {
  const std::string derive =
      std::string(PARLANE_PYTHON) +
      " -c 'import hashlib,sys; k=hashlib.sha256(sys.argv[1].encode()).digest(); "
      "print(k.hex(), hashlib.sha256(k).digest()[:16].hex())' '" + id + "'";
  const std::string kv = tqn::test::sh_out(derive);
  const size_t space = kv.find(' ');
  if (space == std::string::npos) return {};
  const std::string key = kv.substr(0, space);
  std::string iv = kv.substr(space + 1);
  while (!iv.empty() && (iv.back() == '\n' || iv.back() == '\r')) iv.pop_back();
  std::string hex = tqn::test::sh_out("printf '%s' '" + plain +
                                      "' | " + std::string(PARLANE_OPENSSL) + " enc -aes-256-cbc -K " + key + " -iv " + iv +
                                      " | od -An -v -tx1 | tr -d ' \\n'");
  return hex;
}

TEST(SignInRequestIds, EverySignInGetsAFreshIdentifierAndTheNewestThreeAreKept) {
  CountingCrypto crypto;
  C3rdSignInRequestIDs ids([&] { return crypto.Get(); });
  std::set<std::string> seen;
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) {
    const Jvt::CStringA id = ids.NewRequestId();
    ASSERT_FALSE(id.IsEmpty());
    // Base64 of 32 bytes with its "+", "/" and "=" replaced: 44 characters, URL-safe.
    EXPECT_EQ(id.GetLength(), 44);
    EXPECT_EQ(std::string(id.view()).find_first_of("+/="), std::string::npos);
    seen.insert(std::string(id.view()));
    order.push_back(std::string(id.view()));
  }
  EXPECT_EQ(seen.size(), 5u);
  ASSERT_EQ(ids.ids().size(), 3u);
  EXPECT_EQ(std::string(ids.ids()[0].view()), order[2]);
  EXPECT_EQ(std::string(ids.ids()[2].view()), order[4]);
  EXPECT_TRUE(ids.IsMyRequest(Jvt::CStringA(order[4].c_str())));
  EXPECT_FALSE(ids.IsMyRequest(Jvt::CStringA(order[0].c_str())));
  EXPECT_FALSE(ids.IsMyRequest(Jvt::CStringA()));

  crypto.present = false;
  EXPECT_EQ(std::string(ids.NewRequestId().view()), order[4]);
}

TEST(SignInRequestIds, AnAnswerOpensOnceUnderItsIdentifier) {
  CountingCrypto crypto;
  C3rdSignInRequestIDs ids([&] { return crypto.Get(); });
  const std::string older(ids.NewRequestId().view());
  const std::string newest(ids.NewRequestId().view());
  const std::string plain = "{\"token\":\"answer-secret-1\"}";
  const std::string hex = EncryptFor(older, plain);
  ASSERT_FALSE(hex.empty());

  Jvt::CStringA out;
  EXPECT_EQ(ids.TryDecryptAsMyRequest(Jvt::CStringA(hex.c_str()), &out), 1);
  EXPECT_EQ(std::string(out.view()), plain);
  // Newest first: the newest identifier failed before the older one opened it.
  EXPECT_GE(tqn::test::count_in_log("[C3rdSignInRequestIDs::TryDecryptAsMyRequest] Failed for reqid:" + newest), 1);
  EXPECT_FALSE(ids.IsMyRequest(Jvt::CStringA(older.c_str())));
  EXPECT_EQ(ids.TryDecryptAsMyRequest(Jvt::CStringA(hex.c_str()), &out), 0);
  // The log holds neither the answer nor its clear text.
  EXPECT_EQ(tqn::test::count_in_log(hex.substr(0, 32)), 0);
  EXPECT_EQ(tqn::test::count_in_log("answer-secret-1"), 0);
}

TEST(SignInRequestIds, DroppedIdentifiersAndBadTextFail) {
  CountingCrypto crypto;
  C3rdSignInRequestIDs ids([&] { return crypto.Get(); });
  const std::string first(ids.NewRequestId().view());
  const std::string hex = EncryptFor(first, "late answer");
  for (int i = 0; i < 3; ++i) ids.NewRequestId();  // the first is dropped
  Jvt::CStringA out;
  EXPECT_EQ(ids.TryDecryptAsMyRequest(Jvt::CStringA(hex.c_str()), &out), 0);
  EXPECT_TRUE(out.IsEmpty());

  // The cipher is unauthenticated: about one wrong key in 256 ends in valid padding. Such
  // garbage is no answer, however many fresh identifiers try it.
  for (int round = 0; round < 1500; ++round) {
    ids.NewRequestId();
    ASSERT_EQ(ids.TryDecryptAsMyRequest(Jvt::CStringA(hex.c_str()), &out), 0) << "round " << round;
    ASSERT_TRUE(out.IsEmpty());
  }

  const int hexFailures = tqn::test::count_in_log("Failed because cannot do hex-to-bin");
  EXPECT_EQ(ids.TryDecryptAsMyRequest("zz12", &out), 0);
  EXPECT_EQ(ids.TryDecryptAsMyRequest("abc", &out), 0);
  EXPECT_EQ(tqn::test::count_in_log("Failed because cannot do hex-to-bin") - hexFailures, 2);

  crypto.present = false;
  const int noCrypto = tqn::test::count_in_log("Failed because cannot get crypto-util");
  EXPECT_EQ(ids.TryDecryptAsMyRequest(Jvt::CStringA(hex.c_str()), &out), 0);
  EXPECT_EQ(tqn::test::count_in_log("Failed because cannot get crypto-util") - noCrypto, 1);
}

TEST(SignInRequestIds, BeforeAnyIdentifierNothingTouchesTheCryptoUtility) {
  CountingCrypto crypto;
  C3rdSignInRequestIDs ids([&] { return crypto.Get(); });
  Jvt::CStringA out;
  const int before = tqn::test::count_in_log("Failed because this is not my request");
  EXPECT_EQ(ids.TryDecryptAsMyRequest("00112233445566778899aabbccddeeff", &out), 0);
  EXPECT_EQ(crypto.uses, 0);
  EXPECT_EQ(tqn::test::count_in_log("Failed because this is not my request") - before, 1);
}

}  // namespace
