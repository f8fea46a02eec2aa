// The protocol object in-process: Ed25519 and X25519 against the RFCs' vectors and the openssl
// program, the dispatch table through the routing probe, the Digest challenge's form on the fake
// clock, and the pairing step rules driven by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "skylent/server/air_negotiation.h"
#include "skylent/server/device_info.h"
#include "skylent/server/pairing/ed25519.h"
#include "skylent/server/plist/plist.h"
#include "skylent/server/tests/app_doubles.h"
#include "skylent/server/tests/recording_player.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"

namespace {

std::vector<uint8_t> unhex(const std::string& h) { return tqn::test::from_hex(h); }
std::string hex(const uint8_t* p, size_t n) { return tqn::test::to_hex(p, n); }

struct ed_case {
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};
// RFC 8032 section 7.1, tests 1 to 3.
const ed_case kEdCases[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, RfcVectorsDeriveSignAndVerify) {
  for (const auto& c : kEdCases) {
    SCOPED_TRACE(c.public_key);
    const auto seed = unhex(c.seed);
    const auto msg = unhex(c.message);
    uint8_t pub[32], sig[64], again[64];
    ed25519_derive_public_key(seed.data(), pub);
    EXPECT_EQ(hex(pub, 32), c.public_key);
    ed25519_sign(sig, msg.data(), static_cast<uint32_t>(msg.size()), seed.data(), pub);
    EXPECT_EQ(hex(sig, 64), c.signature);
    ed25519_sign(again, msg.data(), static_cast<uint32_t>(msg.size()), seed.data(), pub);
    EXPECT_EQ(std::memcmp(sig, again, 64), 0) << "signing is deterministic";
    EXPECT_EQ(ed25519_verify(msg.data(), static_cast<uint32_t>(msg.size()), pub, sig), 0);
    sig[0] ^= 1;
    EXPECT_EQ(ed25519_verify(msg.data(), static_cast<uint32_t>(msg.size()), pub, sig), -1);
    sig[0] ^= 1;
    sig[63] |= 0xe0;  // S far above the group order
    EXPECT_EQ(ed25519_verify(msg.data(), static_cast<uint32_t>(msg.size()), pub, sig), -1);
  }
}

// The openssl program accepts our signature over the key wrapped as SPKI.
TEST(Ed25519, OpensslProgramVerifiesOurSignature) {
  uint8_t seed[32], pub[32], sig[64];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i * 7 + 1);
  ed25519_derive_public_key(seed, pub);
  const std::string text = "pv_public followed by peer_public, 64 bytes of it.............!";
  ed25519_sign(sig, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), seed, pub);
  std::vector<uint8_t> spki = unhex("302a300506032b6570032100");
  spki.insert(spki.end(), pub, pub + 32);
  const std::string key = tqn::test::tmp_path("pub.der"), msg = tqn::test::tmp_path("msg"),
                    sigf = tqn::test::tmp_path("sig");
  ASSERT_TRUE(tqn::test::write_file(key, spki));
  ASSERT_TRUE(tqn::test::write_file(msg, text));
  ASSERT_TRUE(tqn::test::write_file(sigf, std::vector<uint8_t>(sig, sig + 64)));
  EXPECT_EQ(tqn::test::run_program({OPENSSL_PROGRAM, "pkeyutl", "-verify", "-pubin", "-inkey", key, "-keyform",
                                    "DER", "-rawin", "-in", msg, "-sigfile", sigf}),
            0);
  sig[10] ^= 4;
  ASSERT_TRUE(tqn::test::write_file(sigf, std::vector<uint8_t>(sig, sig + 64)));
  EXPECT_NE(tqn::test::run_program({OPENSSL_PROGRAM, "pkeyutl", "-verify", "-pubin", "-inkey", key, "-keyform",
                                    "DER", "-rawin", "-in", msg, "-sigfile", sigf}),
            0);
}

std::string x(const std::string& k, const std::string& u) {
  uint8_t out[32];
  EXPECT_EQ(x25519(out, unhex(k).data(), unhex(u).data()), 0);
  return hex(out, 32);
}

TEST(X25519, RfcVectors) {
  struct {
    const char *k, *u, *out;
  } cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      // u with its top bit set (ignored)
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
      // section 6.1: both public values and the shared secret from both sides
      {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "0900000000000000000000000000000000000000000000000000000000000000",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
      {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "0900000000000000000000000000000000000000000000000000000000000000",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"},
      {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
       "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
      {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
       "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x(c.k, c.u), c.out) << c.u;
  }
}

TEST(X25519, IteratedOnceAndAThousandTimes) {
  std::vector<uint8_t> k(32, 0), u(32, 0), out(32);
  k[0] = u[0] = 9;
  for (int i = 1; i <= 1000; ++i) {
    x25519(out.data(), k.data(), u.data());
    u = k;
    k = out;
    if (i == 1) {
      EXPECT_EQ(hex(k.data(), 32), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(hex(k.data(), 32), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// u at or above 2^255 - 19 counts reduced; small-order u gives 32 zero bytes and 0.
TEST(X25519, NonCanonicalAndSmallOrderU) {
  const std::string k = "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4";
  // p + 9 = 2^255 - 10 and p + 1.
  EXPECT_EQ(x(k, "f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
            x(k, "0900000000000000000000000000000000000000000000000000000000000000"));
  EXPECT_EQ(x(k, "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
            x(k, "0100000000000000000000000000000000000000000000000000000000000000"));
  const std::string zero(64, '0');
  for (const char* u : {"0000000000000000000000000000000000000000000000000000000000000000",
                        "0100000000000000000000000000000000000000000000000000000000000000",
                        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    EXPECT_EQ(x(k, u), zero) << u;
  }
}

// ---- the dispatcher

struct reply_t {
  int result;
  std::string text;
};

reply_t request(air_negotiation& p, const std::string& line, const std::string& body = {},
                const tqn::header_map_t& extra = {}) {
  tqn::header_map_t h = extra;
  h["MOTHEDS"] = line;
  if (!h.count("CSeq")) h["CSeq"] = "7";
  char out[air_negotiation::kResponseCapacity];
  int32_t n = sizeof out;
  const int r = p.handle_headers(h, body.data(), static_cast<int32_t>(body.size()), out, &n);
  return {r, (r == air_result::failure || n < 0) ? std::string() : std::string(out, static_cast<size_t>(n))};
}

struct route_case {
  const char* line;
  const char* route;
  int result;
  const char* reply_start;  // "" for an empty reply
};

TEST(Dispatch, RoutingTable) {
  const route_case cases[] = {
      {"POST /pair-setup RTSP/1.0", "POST /pair-setup", 0, "RTSP/1.0 400 Bad Request\r\n"},
      {"post /PAIR-VERIFY RTSP/1.0", "POST /pair-verify", 0, "RTSP/1.0 200 OK\r\n"},
      {"POST /fp-setup RTSP/1.0", "POST /fp-setup", 10, ""},
      {"POST /stream HTTP/1.1", "POST /stream", 10, ""},
      {"POST /reverse HTTP/1.1", "POST /reverse", 11, "HTTP/1.1 101 Switching Protocols\r\nDate: "},
      {"POST /feedback RTSP/1.0", "POST /feedback", 0, "RTSP/1.0 200 OK\r\nCSeq: 7\r\nContent-Length: 0\r\n"},
      // Media routes without a player answer nothing (10).
      {"POST /play HTTP/1.1", "POST /play", 10, ""},
      {"POST /rate?value=1.000000 HTTP/1.1", "POST /rate", 10, ""},
      {"POST /x/Volume HTTP/1.1", "POST /volume", 10, ""},
      {"POST /stop HTTP/1.1", "POST /stop", 10, ""},
      {"POST /stopper HTTP/1.1", "POST default", 0, "HTTP/1.1 200 OK\r\n"},
      {"POST /scrub?position=2.5 HTTP/1.1", "POST /scrub", 10, ""},
      {"POST /anything HTTP/1.1", "POST default", 0, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: "},
      {"GET /info RTSP/1.0", "GET /info", 0,
       "RTSP/1.0 200 OK\r\nContent-Type: application/x-apple-binary-plist\r\nContent-Length: "},
      {"get /Stream.xml HTTP/1.1", "GET /stream.xml", 0,
       "HTTP/1.1 200 OK\r\nContent-Type: text/x-apple-plist+xml\r\nContent-Length: "},
      {"GET /server-info HTTP/1.1", "GET /server-info", 0,
       "HTTP/1.1 200 OK\r\nContent-Type: text/x-apple-plist+xml\r\nContent-Length: "},
      {"GET /scrub HTTP/1.1", "GET /scrub", 10, ""},
      {"GET /scrub?x HTTP/1.1", "GET default", 0, ""},
      {"GET /playback-info HTTP/1.1", "GET /playback-info", 10, ""},
      {"GET /nothing HTTP/1.1", "GET default", 0, ""},
      {"PUT /photo HTTP/1.1", "PUT /photo", 0, "HTTP/1.1 400 Bad Request\r\n"},  // no asset key
      {"PUT /slideshows/1 HTTP/1.1", "PUT /slideshows/1", 0, "HTTP/1.1 200 OK\r\nContent-Length: 169\r\n"},
      {"PUT /setProperty?forwardEndTime HTTP/1.1", "PUT default", 0,
       "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nDate: "},
      {"OPTIONS * RTSP/1.0", "OPTIONS", 0, "RTSP/1.0 200 OK\r\nCSeq: 7\r\nServer: AirTunes/200.54\r\nPublic: "},
      {"options * RTSP/1.0", "OPTIONS", 0, "RTSP/1.0 200 OK\r\nCSeq: 7\r\n"},
      {"SETUP rtsp://x/1 RTSP/1.0", "SETUP", 10, ""},
      {"ANNOUNCE rtsp://x/1 RTSP/1.0", "ANNOUNCE", 10, ""},
      {"TEARDOWN rtsp://x/1 RTSP/1.0", "TEARDOWN", 0,
       "RTSP/1.0 200 OK\r\nAudio-Jack-Status: connected; type=analog\r\nCSeq: 7\r\nServer: AirTunes/200.54\r\n\r\n"},
      {"GET_PARAMETER rtsp://x/1 RTSP/1.0", "GET_PARAMETER", 0,
       "RTSP/1.0 200 OK\r\nContent-Type: text/parameters\r\nCSeq: 7\r\nServer: AirTunes/200.54\r\n"},
      {"RECORD rtsp://x/1 RTSP/1.0", "RECORD", 0, "RTSP/1.0 200 OK\r\nAudio-Jack-Status: connected; type=analog\r\n"},
      {"SET_PARAMETER rtsp://x/1 RTSP/1.0", "SET_PARAMETER", 0, "RTSP/1.0 200 OK\r\n"},
      {"FLUSH rtsp://x/1 RTSP/1.0", "FLUSH", 10, ""},
      {"HTTP/1.1 200 OK", "reverse reply", 6, ""},
      {"BREW /pot HTCPCP/1.0", "unknown method", 6, ""},
      {"", "empty", 10, ""},
      // Short lines: missing tokens read as empty.
      {"POST", "POST default", 0, "HTTP/1.1 200 OK\r\n"},
      {"GET", "GET default", 0, ""},
      {"PUT", "PUT default", 0, "HTTP/1.1 204 No Content\r\n"},
      {"OPTIONS", "OPTIONS", 0, "RTSP/1.0 200 OK\r\n"},
      {" ", "unknown method", 6, ""},
      {"POST  /pair-verify", "POST default", 0, "HTTP/1.1 200 OK\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    air_negotiation p;
    p.attach(nullptr, nullptr, 0);
    const reply_t r = request(p, c.line);
    EXPECT_EQ(p.last_route(), c.route);
    EXPECT_EQ(r.result, c.result);
    if (*c.reply_start) {
      EXPECT_EQ(r.text.rfind(c.reply_start, 0), 0u) << r.text;
      // Bodies (pair-verify's 96 bytes, the device information) follow the header and are as
      // long as it says.
      const size_t head_end = r.text.find("\r\n\r\n");
      const size_t length_at = r.text.find("Content-Length: ");
      const size_t body = length_at < head_end ? std::stoul(r.text.substr(length_at + 16)) : 0;
      EXPECT_EQ(head_end + 4, r.text.size() - body);
    } else if (c.result != air_result::failure) {
      EXPECT_EQ(r.text, "");
    }
  }
}

TEST(Dispatch, RtspHeadLines) {
  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  EXPECT_EQ(request(p, "OPTIONS * RTSP/1.0").text,
            "RTSP/1.0 200 OK\r\nCSeq: 7\r\nServer: AirTunes/200.54\r\nPublic: ANNOUNCE, SETUP, PLAY, DESCRIBE, "
            "REDIRECT, RECORD, PAUSE, FLUSH, TEARDOWN, OPTIONS, GET_PARAMETER, SET_PARAMETER, POST, GET\r\n\r\n");
}

// The "Date" lines are UTC in asctime form from the system clock (the fake one here), also in
// a zone far from UTC.
TEST(Dispatch, DateLinesFollowTheClock) {
  plat::clock::fake_clock clock;  // 2021-03-07 09:05:07 UTC, a Sunday
  air_negotiation p;
  EXPECT_NE(request(p, "POST /x HTTP/1.1").text.find("\r\nDate: Sun Mar  7 09:05:07 2021\r\n"), std::string::npos);
  clock.advance_ms(5ull * 86400 * 1000 + 3600 * 1000);
  EXPECT_NE(request(p, "PUT /x HTTP/1.1").text.find("\r\nDate: Fri Mar 12 10:05:07 2021\r\n"), std::string::npos);
  p.set_password("pw");
  EXPECT_NE(request(p, "OPTIONS * RTSP/1.0").text.find("\r\nDate: Fri Mar 12 10:05:07 2021\r\n"), std::string::npos);
}

// The challenges' exact form, a fresh nonce each time, and fields read by name.
TEST(Digest, ChallengeFormAndFields) {
  plat::clock::fake_clock clock;
  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  p.set_password("secret");
  reply_t r = request(p, "OPTIONS * RTSP/1.0");
  EXPECT_EQ(r.result, air_result::challenge);
  const std::string n1 = p.last_nonce();
  ASSERT_EQ(n1.size(), 32u);
  EXPECT_EQ(n1.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(r.text, "HTTP/1.1 401 Unauthorized\r\nDate: Sun Mar  7 09:05:07 2021\r\nContent-Length: 0\r\n"
                    "WWW-Authenticate: Digest realm=\"itunes\", nonce=\"" + n1 + "\"\r\n\r\n");
  r = request(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0");
  EXPECT_EQ(r.result, air_result::challenge);
  EXPECT_NE(p.last_nonce(), n1);
  EXPECT_EQ(r.text.rfind("RTSP/1.0 401 Unauthorized\r\n", 0), 0u);
  EXPECT_NE(r.text.find("Digest realm=\"AirPlay\", nonce=\"" + p.last_nonce() + "\"\r\n"), std::string::npos);
  // Headers that lack fields, values shorter than their quotes: challenged, never crashing.
  for (const char* bad : {"Digest ", "Digest username=\"", "Digest nonce=\"\", response=\"", "Basic abc",
                          "Digest response=", "Digest =,=,,,\"\"\"", "Digest nonce"}) {
    SCOPED_TRACE(bad);
    r = request(p, "OPTIONS * RTSP/1.0", {}, {{"Authorization", bad}});
    EXPECT_EQ(r.result, air_result::challenge);
  }
  bool authorized = true;
  p.get_authorized(&authorized);
  EXPECT_FALSE(authorized);
  // PUT, GET and POST never look at the password.
  EXPECT_EQ(request(p, "GET /info RTSP/1.0").result, 0);
  // set_authorized (a remembered peer) lets SETUP through to its handler.
  p.set_authorized(true);
  EXPECT_EQ(request(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0").result, air_result::failure);
  EXPECT_EQ(p.last_route(), "SETUP");
}

// pair-setup answers the identity; step rules of pair-verify without a valid sender.
TEST(Pairing, SetupAnswersTheIdentityAndStepRules) {
  uint8_t seed[32] = {1, 2, 3}, pub[32], expected[32];
  ASSERT_TRUE(set_identity(seed, pub, false));
  ed25519_derive_public_key(seed, expected);
  EXPECT_EQ(std::memcmp(pub, expected, 32), 0);
  EXPECT_FALSE(set_identity(nullptr, pub, false));
  uint8_t generated[32] = {}, gpub[32];
  ASSERT_TRUE(set_identity(generated, gpub, true));
  ed25519_derive_public_key(generated, expected);
  EXPECT_EQ(std::memcmp(gpub, expected, 32), 0);
  ASSERT_TRUE(set_identity(seed, pub, false));

  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  reply_t r = request(p, "POST /pair-setup RTSP/1.0", std::string(32, 'k'));
  ASSERT_EQ(r.result, 0);
  const std::string head = "RTSP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 32\r\n"
                           "Server: AirTunes/200.54\r\nCSeq: 7\r\n\r\n";
  EXPECT_EQ(r.text, head + std::string(reinterpret_cast<char*>(pub), 32));

  // Step 0 with a body of the wrong size: 96 zero bytes. Step 1 then cannot verify: 403.
  r = request(p, "POST /pair-verify RTSP/1.0", std::string(10, 'x'));
  EXPECT_EQ(r.text.substr(r.text.size() - 96), std::string(96, '\0'));
  r = request(p, "POST /pair-verify RTSP/1.0", std::string(68, 'x'));
  EXPECT_EQ(r.text.rfind("RTSP/1.0 403 Forbidden\r\n", 0), 0u);
  uint8_t key[32];
  EXPECT_FALSE(p.get_verified_sender_key(key));

  // Without a stream session: the key is 32 zero bytes.
  air_negotiation detached;
  r = request(detached, "POST /pair-setup RTSP/1.0", std::string(32, 'k'));
  EXPECT_EQ(r.text, head + std::string(32, '\0'));
  EXPECT_EQ(detached.get_torn_down_stream(), -1);
  EXPECT_EQ(detached.reset_stream(), -1);
  EXPECT_EQ(detached.on_mirror_data("x", 1), -1);
  EXPECT_EQ(p.reset_stream(), 0);
  EXPECT_EQ(p.get_torn_down_stream(), 0);
}

// The player is shared, not owned: detaching the session neither stops nor plays it.
TEST(Session, PlayerIsNotOwned) {
  skylent_test::recording_player player;
  {
    air_negotiation p;
    tqn::header_map_t txt{{"srvname", "room"}};
    EXPECT_EQ(p.attach(&txt, &player, 5), 0);
    EXPECT_EQ(p.on_mirror_data("abc", 3), 0);
    EXPECT_EQ(p.on_audio_packet("abc", 3), -1);  // no audio format yet
    EXPECT_EQ(p.detach(), 0);
    EXPECT_EQ(p.on_audio_packet("abc", 3), -1);
  }
  EXPECT_TRUE(player.played.empty());
  EXPECT_EQ(player.stops, 0);
}

// Requests on the server thread and stream data on the audio/video thread reach one object at
// the same time; its lock keeps them apart (run under the thread sanitizer).
TEST(Session, RequestsAndStreamDataFromTwoThreads) {
  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  p.set_password("pw");
  std::thread av([&] {
    for (int i = 0; i < 2000; ++i) {
      p.on_mirror_data("0123", 4);
      p.on_audio_packet("0123", 4);
      if (i % 100 == 0) p.reset_stream();
    }
  });
  for (int i = 0; i < 300; ++i) {
    request(p, "POST /pair-verify RTSP/1.0", std::string(68, static_cast<char>(i)));
    request(p, "OPTIONS * RTSP/1.0");
    p.set_authorized(i % 2 == 0);
    if (i % 50 == 0) {
      p.detach();
      p.attach(nullptr, nullptr, 0);
    }
  }
  av.join();
}

// ---- device information

// The body behind a reply's header.
std::string body_of(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// A property list as Python's plistlib reads it: leaf path -> value.
std::map<std::string, std::string> plistlib_view(const std::string& bytes, const char* name) {
  const std::string path = tqn::test::tmp_path(name);
  EXPECT_TRUE(tqn::test::write_file(path, bytes));
  const std::string out =
      tqn::test::sh_out(std::string(TQN_PYTHON_PATH) + " " + PLIST_PEER + " flat " + path);
  std::map<std::string, std::string> m;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return m;
}

std::string bytes_of_hex(const std::string& h) {
  const auto v = unhex(h);
  return std::string(v.begin(), v.end());
}

tqn::header_map_t advertised_txt(const uint8_t* pub) {
  return {{"deviceid", "A1:B2:C3:D4:E5:F6"}, {"features", "0x4A7FFFF7"}, {"model", "AppleTV2,1"},
          {"srcvers", "200.54"}, {"pk", hex(pub, 32)}, {"vv", "2"}, {"flags", "0x44"},
          {"srvname", "Room 1"}};
}

std::string test_mac_text() { return "0A:0B:0C:0D:0E:0F"; }

TEST(DeviceInfo, InfoListAsPlistlibReadsIt) {
  skylent_test::install_app_doubles();
  const auto seed = unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  std::vector<uint8_t> s = seed;
  uint8_t pub[32];
  ASSERT_TRUE(set_identity(s.data(), pub, false));
  tqn::header_map_t txt = advertised_txt(pub);
  air_negotiation p;
  p.set_desktop_display_size(1920, 1080);
  p.set_mobile_display_size(750, 1334);
  ASSERT_EQ(p.attach(&txt, nullptr, 0), 0);

  reply_t r = request(p, "GET /info RTSP/1.0", {}, {{"CSeq", "3"}});
  ASSERT_EQ(r.result, 0);
  EXPECT_NE(r.text.find("\r\nServer: AirTunes/200.54\r\nCSeq: 3\r\n\r\nbplist00"), std::string::npos);
  auto m = plistlib_view(body_of(r.text), "info.bin");
  EXPECT_EQ(m["#keys"], "audioFormats,deviceID,displays,features,model,name,pk,sourceVersion,statusFlags,vv");
  EXPECT_EQ(m["audioFormats.0.audioInputFormats"], "67108860");
  EXPECT_EQ(m["audioFormats.0.audioOutputFormats"], "67108860");
  EXPECT_EQ(m["audioFormats.0.type"], "100");
  EXPECT_EQ(m["audioFormats.1.type"], "101");
  EXPECT_EQ(m["deviceID"], "A1:B2:C3:D4:E5:F6");
  EXPECT_EQ(m["features"], "1249902583");
  EXPECT_EQ(m["model"], "AppleTV2,1");
  EXPECT_EQ(m["name"], "Room 1");
  EXPECT_EQ(m["sourceVersion"], "200.54");
  EXPECT_EQ(m["statusFlags"], "68");
  EXPECT_EQ(m["vv"], "2");
  EXPECT_EQ(m["displays#count"], "1");
  EXPECT_EQ(m["displays.0#keys"],
            "edid,features,height,heightPhysical,heightPixels,overscanned,refreshRate,rotation,uuid,"
            "width,widthPhysical,widthPixels");
  EXPECT_EQ(m["displays.0.features"], "14");
  EXPECT_EQ(m["displays.0.width"], "1920");  // no model yet: the desktop size
  EXPECT_EQ(m["displays.0.widthPixels"], "1920");
  EXPECT_EQ(m["displays.0.height"], "1080");
  EXPECT_EQ(m["displays.0.heightPixels"], "1080");
  EXPECT_EQ(m["displays.0.widthPhysical"], "0");
  EXPECT_EQ(m["displays.0.overscanned"], "true");
  EXPECT_EQ(m["displays.0.rotation"], "false");
  EXPECT_EQ(m["displays.0.refreshRate"], "0.03333333333333333");
  EXPECT_EQ(m["displays.0.uuid"], "e5f7a68d-7b0f-4305-984b-974f677a150b");
  // "pk": the base64 text of the identity key, the key the TXT record carries in hexadecimal
  // and pair-setup answers.
  const std::string pk_text = bytes_of_hex(m["pk"]);
  EXPECT_EQ(pk_text.size(), 44u);
  const Plist::Data pk = Plist::base64_decode(pk_text.data(), pk_text.size());
  ASSERT_EQ(pk.size(), 32u);
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(pk.data()), 32), txt["pk"]);
  const reply_t setup = request(p, "POST /pair-setup RTSP/1.0", std::string(32, 'k'));
  EXPECT_EQ(body_of(setup.text), std::string(pk.begin(), pk.end()));
  // The EDID passes a conformity check.
  const std::string edid_text = bytes_of_hex(m["displays.0.edid"]);
  const Plist::Data edid = Plist::base64_decode(edid_text.data(), edid_text.size());
  ASSERT_EQ(edid.size(), 256u);
  const std::string edid_path = tqn::test::tmp_path("edid.bin");
  ASSERT_TRUE(tqn::test::write_file(edid_path, std::string(edid.begin(), edid.end())));
  const std::string check = tqn::test::sh_out(std::string(EDID_DECODE) + " --check " + edid_path + "; echo exit=$?");
  EXPECT_NE(check.find("EDID conformity: PASS"), std::string::npos) << check;
  EXPECT_NE(check.find("exit=0"), std::string::npos) << check;

  // A sender that said it is a phone gets the mobile size.
  p.set_model_for_test("iPhone10,4");
  m = plistlib_view(body_of(request(p, "GET /info RTSP/1.0").text), "info2.bin");
  EXPECT_EQ(m["displays.0.width"], "750");
  EXPECT_EQ(m["displays.0.height"], "1334");
}

TEST(DeviceInfo, InfoWithoutTxtKeys) {
  uint8_t pub[32];
  std::vector<uint8_t> seed(32, 3);
  ASSERT_TRUE(set_identity(seed.data(), pub, false));
  struct case_t {
    const char* drop;
    const char* keys;
  } cases[] = {
      {"features", "audioFormats,deviceID,displays,model,name,pk,sourceVersion,statusFlags,vv"},
      {"flags", "audioFormats,deviceID,displays,features,model,name,pk,sourceVersion,vv"},
  };
  for (const auto& c : cases) {
    tqn::header_map_t txt = advertised_txt(pub);
    txt.erase(c.drop);
    air_negotiation p;
    p.attach(&txt, nullptr, 0);
    auto m = plistlib_view(body_of(request(p, "GET /info RTSP/1.0").text), "info.bin");
    EXPECT_EQ(m["#keys"], c.keys);
    EXPECT_EQ(m["displays.0.features"], "14");
  }
  // Hexadecimal values: a "0x" prefix or none; above 31 bits the largest signed value.
  EXPECT_EQ(device_info::hex_value("0x4A7FFFF7"), 1249902583);
  EXPECT_EQ(device_info::hex_value("44"), 68);
  EXPECT_EQ(device_info::hex_value("0xFFFFFFFF"), 2147483647);
  EXPECT_EQ(device_info::hex_value(""), 0);
}

// A reply that would not fit the response buffer answers 10 and writes nothing past it.
TEST(DeviceInfo, OversizedInfoReplyFails) {
  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  for (size_t cseq : {10u, 3900u, 5000u}) {
    tqn::header_map_t h{{"MOTHEDS", "GET /info RTSP/1.0"}, {"CSeq", std::string(cseq, '7')}};
    std::vector<char> out(air_negotiation::kResponseCapacity + 64, '#');
    int32_t n = air_negotiation::kResponseCapacity;
    const int r = p.handle_headers(h, "", 0, out.data(), &n);
    EXPECT_EQ(r, cseq == 10u ? 0 : 10) << cseq;
    for (size_t i = air_negotiation::kResponseCapacity; i < out.size(); ++i) ASSERT_EQ(out[i], '#') << cseq;
  }
}

TEST(DeviceInfo, ServerInfoAndStreamXml) {
  skylent_test::install_app_doubles();
  skylent_test::set_screen_size(2560, 1440);
  air_set_mac_text_hook(&test_mac_text);
  uint8_t pub[32] = {};
  tqn::header_map_t txt = advertised_txt(pub);
  struct case_t {
    const tqn::header_map_t* map;
    const char* deviceid;
  } cases[] = {{&txt, "A1:B2:C3:D4:E5:F6"}, {nullptr, "0A:0B:0C:0D:0E:0F"}};
  for (const auto& c : cases) {
    air_negotiation p;
    p.attach(c.map, nullptr, 0);
    const reply_t r = request(p, "GET /server-info HTTP/1.1", {}, {{"X-Apple-Session-ID", "s-1"}});
    ASSERT_EQ(r.result, 0);
    EXPECT_NE(r.text.find("\r\nDate: "), std::string::npos);
    const std::string body = body_of(r.text);
    EXPECT_EQ(body.find('\n'), std::string::npos);  // one line
    auto m = plistlib_view(body, "server-info.xml");
    EXPECT_EQ(m["#keys"], "deviceid,features,model,protovers,srcvers");
    EXPECT_EQ(m["deviceid"], c.deviceid);
    EXPECT_EQ(m["features"], "10743");
    EXPECT_EQ(m["model"], "AppleTV3,1");
    EXPECT_EQ(m["protovers"], "1.0");
    EXPECT_EQ(m["srcvers"], "200.54");
    std::string id;
    p.get_session_id(&id);
    EXPECT_EQ(id, "s-1");
  }
  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  const reply_t r = request(p, "GET /stream.xml HTTP/1.1");
  ASSERT_EQ(r.result, 0);
  const std::string body = body_of(r.text);
  EXPECT_EQ(r.text.find("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"),
            r.text.find("Content-Length: "));
  EXPECT_EQ(body.back(), '\n');
  EXPECT_NE(body.find("\n\t<key>width</key>\n\t<integer>2560</integer>\n"), std::string::npos) << body;
  auto m = plistlib_view(body, "stream.xml");
  EXPECT_EQ(m["#keys"], "width,height,overscanned,refreshRate,version");
  EXPECT_EQ(m["width"], "2560");
  EXPECT_EQ(m["height"], "1440");
  EXPECT_EQ(m["overscanned"], "false");
  EXPECT_EQ(m["refreshRate"], "59.999999");
  EXPECT_EQ(m["version"], "200.54");
  air_set_mac_text_hook(nullptr);
}

}  // namespace
