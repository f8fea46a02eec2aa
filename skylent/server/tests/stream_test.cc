// Key exchange, stream set-up and the mirroring stream at the protocol object: the stand-in's
// fp-setup steps, SETUP and POST /stream, the stream key of each sender profile against the
// Python sender's reference, and the packet rules of on_mirror_data.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/engine/rtp_time.h"
#include "skylent/server/air_negotiation.h"
#include "skylent/server/pairing/ed25519.h"
#include "skylent/server/plist/plist.h"
#include "skylent/server/tests/recording_player.h"
#include "skylent/server/tests/standin_sender.h"
#include "tools/testing/hex.h"
#include "tools/testing/shell.h"
#include "util/str_util.h"

namespace {

using bytes = std::vector<uint8_t>;

struct reply_t {
  int result;
  int32_t length;
  std::string text;
};

reply_t call(air_negotiation& p, const std::string& line, const bytes& body,
             const tqn::header_map_t& extra = {}) {
  tqn::header_map_t h = extra;
  h["MOTHEDS"] = line;
  h["CSeq"] = "3";
  char out[air_negotiation::kResponseCapacity];
  int32_t n = sizeof out;
  const int r = p.handle_headers(h, reinterpret_cast<const char*>(body.data()), static_cast<int32_t>(body.size()),
                                 out, &n);
  return {r, n, (r == air_result::failure || n <= 0) ? std::string() : std::string(out, static_cast<size_t>(n))};
}

bytes random_bytes(size_t n) {
  bytes b(n);
  EXPECT_EQ(RAND_bytes(b.data(), static_cast<int>(n)), 1);
  return b;
}

bytes sha(const EVP_MD* md, const bytes& a) {
  bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(a.data(), a.size(), out.data(), &n, md, nullptr), 1);
  out.resize(n);
  return out;
}

bytes cat(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using skylent_test::standin_sender;

// Both fp-setup steps over RTSP (or the second over HTTP): true when both answered.
bool fp_setup(air_negotiation& p, standin_sender& s, const char* second = "RTSP/1.0") {
  const bytes one = s.step1();
  const reply_t r1 = call(p, "POST /fp-setup RTSP/1.0", one);
  if (r1.result != 0 || !s.take_reply1(one, r1.text)) return false;
  return call(p, std::string("POST /fp-setup ") + second, s.step2()).result == 0;
}

// A sender's pair-verify in-process; the shared secret into secret.
bool pair_verify(air_negotiation& p, bytes* secret) {
  uint8_t seed[32], pub[32], x_secret[32], x_public[32];
  RAND_bytes(seed, 32);
  RAND_bytes(x_secret, 32);
  ed25519_derive_public_key(seed, pub);
  x25519(x_public, x_secret, x25519_base_point);
  bytes first = {1, 0, 0, 0};
  first.insert(first.end(), x_public, x_public + 32);
  first.insert(first.end(), pub, pub + 32);
  const reply_t r = call(p, "POST /pair-verify RTSP/1.0", first);
  if (r.text.size() < 96) return false;
  const std::string body = r.text.substr(r.text.size() - 96);
  uint8_t receiver_public[32], shared[32];
  std::memcpy(receiver_public, body.data(), 32);
  x25519(shared, x_secret, receiver_public);
  secret->assign(shared, shared + 32);
  auto derive = [&](const char* label) {
    bytes d = sha(EVP_sha512(), cat(bytes(label, label + std::strlen(label)), *secret));
    d.resize(16);
    return d;
  };
  const bytes key = derive("Pair-Verify-AES-Key"), iv = derive("Pair-Verify-AES-IV");
  uint8_t message[64], sig[64], in[128] = {}, out[128];
  std::memcpy(message, x_public, 32);
  std::memcpy(message + 32, receiver_public, 32);
  ed25519_sign(sig, message, 64, seed, pub);
  std::memcpy(in + 64, sig, 64);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, key.data(), iv.data());
  EVP_EncryptUpdate(c, out, &n, in, 128);
  EVP_CIPHER_CTX_free(c);
  bytes second = {0, 0, 0, 0};
  second.insert(second.end(), out + 64, out + 128);
  return call(p, "POST /pair-verify RTSP/1.0", second).text.rfind("RTSP/1.0 200 OK", 0) == 0;
}

bytes plist(const Plist::Dictionary& d) {
  std::vector<char> out;
  Plist::serialize_binary(boost::any(d), out);
  return bytes(out.begin(), out.end());
}

Plist::Data data_of(const bytes& b) { return Plist::Data(b.begin(), b.end()); }

Plist::Dictionary video_setup(const bytes& ekey, const bytes& eiv, int64_t id, const std::string& model,
                              const std::string& build) {
  Plist::Dictionary stream{{"type", int64_t{110}}, {"streamConnectionID", id}};
  return Plist::Dictionary{{"ekey", data_of(ekey)},
                           {"eiv", data_of(eiv)},
                           {"streams", Plist::Array{boost::any(stream)}},
                           {"model", model},
                           {"osBuildVersion", build},
                           {"timingPort", int64_t{6000}}};
}

// The sender's packet stream: AES-128-CTR continuing over every payload.
struct packet_writer {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  packet_writer(const bytes& key, const bytes& iv) {
    EXPECT_EQ(EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, key.data(), iv.data()), 1);
  }
  ~packet_writer() { EVP_CIPHER_CTX_free(c); }
  bytes packet(const bytes& plain, uint64_t ntp, bool last) {
    bytes p(128 + plain.size(), 0);
    const auto n = static_cast<uint32_t>(plain.size());
    for (int i = 0; i < 4; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    p[4] = last ? 1 : 0;
    for (int i = 0; i < 8; ++i) p[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(ntp >> (8 * i));
    int out = 0;
    if (n) EVP_EncryptUpdate(c, p.data() + 128, &out, plain.data(), static_cast<int>(n));
    return p;
  }
};

int feed(air_negotiation& p, const bytes& b) {
  return p.on_mirror_data(reinterpret_cast<const char*>(b.data()), static_cast<int32_t>(b.size()));
}

std::string str(const bytes& b) { return std::string(b.begin(), b.end()); }

// ---- fp-setup

struct fp_step {
  const char* version;
  size_t length;
  int result;
};
struct fp_case {
  const char* name;
  std::vector<fp_step> steps;
  int flags;  // after the last step
};

TEST(FpSetup, LengthAndStepRules) {
  const fp_case cases[] = {
      {"rtsp first", {{"RTSP/1.0", 16, 0}}, 1},
      {"http first", {{"HTTP/1.1", 16, 0}}, 2},
      {"rtsp then rtsp", {{"RTSP/1.0", 16, 0}, {"RTSP/1.0", 164, 0}}, 1 | 4},
      {"rtsp then http", {{"RTSP/1.0", 16, 0}, {"HTTP/1.1", 164, 0}}, 1 | 8},
      {"http then http", {{"HTTP/1.1", 16, 0}, {"HTTP/1.1", 164, 10}}, 2},
      {"164 first rtsp", {{"RTSP/1.0", 164, 10}}, 0},
      {"164 first http", {{"HTTP/1.1", 164, 10}}, 0},
      {"empty", {{"RTSP/1.0", 0, 10}}, 0},
      {"15", {{"RTSP/1.0", 15, 10}}, 0},
      {"17", {{"RTSP/1.0", 17, 10}}, 0},
      {"165 after step 1", {{"RTSP/1.0", 16, 0}, {"RTSP/1.0", 165, 10}}, 1},
      {"142", {{"RTSP/1.0", 142, 10}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    air_negotiation p;
    p.attach(nullptr, nullptr, 0);
    standin_sender s;
    for (const auto& step : c.steps) {
      bytes body;
      if (step.length == 16) body = s.step1();
      if (step.length == 164 && !s.nonces.empty()) body = s.step2();
      body.resize(step.length, 'z');
      const reply_t r = call(p, std::string("POST /fp-setup ") + step.version, body);
      ASSERT_EQ(r.result, step.result);
      if (step.result != 0) continue;
      const size_t reply_length = step.length == 16 ? 142 : 32;
      const std::string head = std::string(step.version) + " 200 OK\r\nContent-Type: application/octet-stream\r\n"
                               "X-Apple-ET: 32\r\nContent-Length: " + std::to_string(reply_length) + "\r\n\r\n";
      EXPECT_EQ(r.text.substr(0, head.size()), head);
      EXPECT_EQ(r.text.size(), head.size() + reply_length);
      if (step.length == 16) {
        ASSERT_TRUE(s.take_reply1(body, r.text));
      }
    }
    EXPECT_EQ(p.fp_steps(), c.flags);
  }
  // The stand-in refuses a first step without its magic and a second step with other nonces.
  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  EXPECT_EQ(call(p, "POST /fp-setup RTSP/1.0", bytes(16, 'x')).result, air_result::failure);
  standin_sender s;
  ASSERT_TRUE(fp_setup(p, s));
  standin_sender other;
  other.nonces = bytes(28, 1);
  EXPECT_EQ(call(p, "POST /fp-setup RTSP/1.0", other.step2()).result, air_result::failure);
}

// ---- SETUP and the stream key

struct profile_case {
  const char* model;
  const char* build;
  int64_t connection_id;
};

// The key and IV of each profile as the Python sender derives them.
std::pair<bytes, bytes> reference(const bytes& key, const bytes& iv, const profile_case& c, const bytes& secret) {
  const std::string out = tqn::test::sh_out(std::string(TQN_PYTHON_PATH) + " " + AIR_SENDER + " stream-key " +
                                            tqn::test::to_hex(key.data(), 16) + " " +
                                            tqn::test::to_hex(iv.data(), 16) + " " + std::to_string(c.connection_id) +
                                            " '" + c.model + "' '" + c.build + "' " +
                                            tqn::test::to_hex(secret.data(), secret.size()));
  const size_t blank = out.find(' ');
  EXPECT_NE(blank, std::string::npos) << out;
  if (blank == std::string::npos) return {};
  return {tqn::test::from_hex(out.substr(0, blank)), tqn::test::from_hex(tqn::str_trim(out.substr(blank + 1)))};
}

TEST(StreamSetup, KeyAndIvOfEachProfileMatchTheReference) {
  const profile_case cases[] = {
      {"iPhone7,2", "10", 1234}, {"iPhone7,2", "11", 1234},  {"iPhone7,2", "12", 1234},
      {"iPhone7,2", "9B206", 1234}, {"iPhone7,2", "13A452", 1234}, {"MacBookPro11,1", "14", 77},
      {"MacBookPro11,1", "15", 77}, {"AppleTV3,1", "13A452", 5}, {"iPad4,1", "", 5},
      {"iPod5,1", "1", 5},          {"iPhone7,2", "13A452", 0}, {"Mac", "16", -2},
      {"iPhone7,2", "13A452", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.build + " " + std::to_string(c.connection_id));
    skylent_test::recording_player player;
    air_negotiation p;
    p.attach(nullptr, &player, 0);
    bytes secret;
    ASSERT_TRUE(pair_verify(p, &secret));
    standin_sender s;
    ASSERT_TRUE(fp_setup(p, s));
    const bytes key = random_bytes(16), iv = random_bytes(16);
    const reply_t r = call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0",
                           plist(video_setup(s.wrap(key), iv, c.connection_id, c.model, c.build)));
    ASSERT_EQ(r.result, air_result::raw_mirroring);
    const auto [stream_key, stream_iv] = reference(key, iv, c, secret);
    ASSERT_EQ(stream_key.size(), 16u);
    packet_writer w(stream_key, stream_iv);
    const bytes frame1 = random_bytes(1000), frame2 = random_bytes(37);
    EXPECT_EQ(feed(p, w.packet(frame1, 0, true)), 0);
    EXPECT_EQ(feed(p, w.packet(frame2, 0, true)), 0);
    ASSERT_EQ(player.played.size(), 2u);
    EXPECT_EQ(player.played[0].data, str(frame1));
    EXPECT_EQ(player.played[1].data, str(frame2));
  }
}

TEST(StreamSetup, ReplyPortsAndEvents) {
  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  air_ports_t ports;
  ports.audio_timing = 7011;
  ports.video_event = 7012;
  ports.video_data = 7013;
  p.set_ports(ports);
  standin_sender s;
  ASSERT_TRUE(fp_setup(p, s));
  const bytes ekey = s.wrap(random_bytes(16));
  // A first SETUP without streams: event port and timing port.
  Plist::Dictionary first{{"ekey", data_of(ekey)}, {"eiv", data_of(random_bytes(16))}};
  reply_t r = call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", plist(first));
  ASSERT_EQ(r.result, air_result::raw_mirroring);
  const std::string head = "RTSP/1.0 200 OK\r\nContent-Type: application/x-apple-binary-plist\r\nContent-Length: ";
  ASSERT_EQ(r.text.rfind(head, 0), 0u);
  size_t end = r.text.find("\r\n\r\n");
  boost::any reply = Plist::parse(r.text.data() + end + 4, static_cast<int64_t>(r.text.size() - end - 4));
  auto d = boost::any_cast<Plist::Dictionary>(reply);
  EXPECT_EQ(boost::any_cast<int64_t>(d["eventPort"]), 7012);
  EXPECT_EQ(boost::any_cast<int64_t>(d["timingPort"]), 7011);
  EXPECT_EQ(d.count("streams"), 0u);
  EXPECT_NE(r.text.find("Server: AirTunes/200.54\r\nCSeq: 3\r\n\r\n"), std::string::npos);
  // The video SETUP: the data port, no event port any more.
  r = call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", plist(video_setup(ekey, random_bytes(16), 9, "iPhone", "12")));
  ASSERT_EQ(r.result, air_result::raw_mirroring);
  end = r.text.find("\r\n\r\n");
  d = boost::any_cast<Plist::Dictionary>(Plist::parse(r.text.data() + end + 4, static_cast<int64_t>(r.text.size() - end - 4)));
  EXPECT_EQ(d.count("eventPort"), 0u);
  auto streams = boost::any_cast<Plist::Array>(d["streams"]);
  ASSERT_EQ(streams.size(), 1u);
  auto stream = boost::any_cast<Plist::Dictionary>(streams[0]);
  EXPECT_EQ(boost::any_cast<int64_t>(stream["dataPort"]), 7013);
  EXPECT_EQ(boost::any_cast<int64_t>(stream["type"]), 110);
}

// Bodies that fail: each gives 10 and no reply.
TEST(StreamSetup, RefusedBodies) {
  standin_sender s;
  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  ASSERT_TRUE(fp_setup(p, s));
  const bytes key = random_bytes(16), iv = random_bytes(16);
  const Plist::Dictionary good = video_setup(s.wrap(key), iv, 9, "iPhone", "12");
  auto with = [&](const char* name, boost::any value) {
    Plist::Dictionary d = good;
    d[name] = value;
    return plist(d);
  };
  standin_sender elsewhere;
  air_negotiation other;
  other.attach(nullptr, nullptr, 0);
  ASSERT_TRUE(fp_setup(other, elsewhere));
  std::vector<char> root;
  Plist::serialize_binary(boost::any(Plist::Array{boost::any(int64_t{1})}), root);
  const bytes array_root(root.begin(), root.end());
  bytes tampered = s.wrap(key);
  tampered[45] ^= 1;
  const struct {
    const char* name;
    bytes body;
    tqn::header_map_t headers;
  } cases[] = {
      {"not a plist", bytes{'x', 'y'}, {}},
      {"array root", array_root, {}},
      {"empty streams", with("streams", Plist::Array{}), {}},
      {"short ekey", with("ekey", data_of(bytes(71, 0))), {}},
      {"ekey as string", with("ekey", std::string(72, 'k')), {}},
      {"short eiv", with("eiv", data_of(bytes(15, 0))), {}},
      {"key wrapped for another session", with("ekey", data_of(elsewhere.wrap(key))), {}},
      {"altered wrapped key", with("ekey", data_of(tampered)), {}},
      {"hashed profile without pairing", with("osBuildVersion", std::string("13A452")), {}},
      {"audio stream", with("streams", Plist::Array{boost::any(Plist::Dictionary{{"type", int64_t{96}}})}), {}},
      {"content length larger", plist(good), {{"Content-Length", "100000"}}},
      {"content length negative", plist(good), {{"Content-Length", "-5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const reply_t r = call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", c.body, c.headers);
    EXPECT_EQ(r.result, air_result::failure);
    EXPECT_EQ(r.text, "");
  }
  // The well-formed body still works afterwards, with a matching Content-Length.
  const bytes body = plist(good);
  EXPECT_EQ(call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", body, {{"Content-Length", std::to_string(body.size())}}).result,
            air_result::raw_mirroring);
}

// Values of another kind than named count as absent instead of failing the handler.
TEST(StreamSetup, ValuesOfAnotherKindCountAsAbsent) {
  air_negotiation p;
  skylent_test::recording_player player;
  p.attach(nullptr, &player, 0);
  standin_sender s;
  ASSERT_TRUE(fp_setup(p, s));
  const bytes key = random_bytes(16), iv = random_bytes(16);
  Plist::Dictionary d = video_setup(s.wrap(key), iv, 0, "iPhone", "12");
  d["streams"] = Plist::Array{boost::any(Plist::Dictionary{{"type", std::string("110")},
                                                           {"streamConnectionID", std::string("9")},
                                                           {"ct", 1.5}, {"spf", std::string("x")}})};
  ASSERT_EQ(call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", plist(d)).result, air_result::raw_mirroring);
  // No connection id: the opened key and IV as received.
  packet_writer w(key, iv);
  const bytes frame = random_bytes(300);
  EXPECT_EQ(feed(p, w.packet(frame, 0, true)), 0);
  ASSERT_EQ(player.played.size(), 1u);
  EXPECT_EQ(player.played[0].data, str(frame));
}

// TEARDOWN names the torn-down stream through a binary property list; a "type" of another kind
// than an integer counts as absent (some other stream) instead of failing the handler.
TEST(StreamSetup, TeardownNamesTheStream) {
  const tqn::header_map_t bplist{{"Content-Type", "application/x-apple-binary-plist"}};
  auto streams = [](boost::any type) {
    Plist::Dictionary stream;
    if (!type.empty()) stream["type"] = type;
    return plist(Plist::Dictionary{{"streams", Plist::Array{boost::any(stream)}}});
  };
  struct row {
    const char* what;
    bytes body;
    tqn::header_map_t headers;
    int result;
    int stream;
  } rows[] = {
      {"audio", streams(int64_t{96}), bplist, air_result::torn_down, 96},
      {"video", streams(int64_t{110}), bplist, air_result::torn_down, 110},
      {"another type", streams(int64_t{5}), bplist, air_result::torn_down, 0},
      {"type as text", streams(std::string("110")), bplist, air_result::torn_down, 0},
      {"type as real", streams(110.0), bplist, air_result::torn_down, 0},
      {"no type", streams(boost::any()), bplist, air_result::torn_down, 0},
      {"no streams", plist(Plist::Dictionary{{"x", int64_t{1}}}), bplist, air_result::send, 0},
      {"not a property list", bytes{'x', 'y'}, bplist, air_result::send, 0},
      {"another content type", streams(int64_t{96}), {}, air_result::send, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    air_negotiation p;
    p.attach(nullptr, nullptr, 0);
    const reply_t reply = call(p, "TEARDOWN rtsp://1.2.3.4/1 RTSP/1.0", r.body, r.headers);
    EXPECT_EQ(reply.result, r.result);
    EXPECT_EQ(reply.text, "RTSP/1.0 200 OK\r\nAudio-Jack-Status: connected; type=analog\r\nCSeq: 3\r\n"
                          "Server: AirTunes/200.54\r\n\r\n");
    EXPECT_EQ(p.get_torn_down_stream(), r.stream);
  }
  air_negotiation detached;
  EXPECT_EQ(call(detached, "TEARDOWN rtsp://1.2.3.4/1 RTSP/1.0", streams(int64_t{96}), bplist).result, air_result::send);
  EXPECT_EQ(detached.get_torn_down_stream(), -1);
}

// POST /stream after the RTSP first step and the HTTP second step.
TEST(StreamSetup, PostStreamSetsUpTheSameStream) {
  skylent_test::recording_player player;
  air_negotiation p;
  p.attach(nullptr, &player, 0);
  standin_sender s;
  const bytes key = random_bytes(16), iv = random_bytes(16);
  Plist::Dictionary d{{"param1", data_of(bytes(72, 0))}, {"param2", data_of(iv)}};
  EXPECT_EQ(call(p, "POST /stream HTTP/1.1", plist(d)).result, air_result::failure) << "before fp-setup";
  ASSERT_TRUE(fp_setup(p, s, "HTTP/1.1"));
  d["param1"] = data_of(s.wrap(key));
  d["param2"] = data_of(bytes(15, 0));
  EXPECT_EQ(call(p, "POST /stream HTTP/1.1", plist(d)).result, air_result::failure);
  d["param2"] = data_of(iv);
  const bytes body = plist(d);
  EXPECT_EQ(call(p, "POST /stream HTTP/1.1", body, {{"Content-Length", "-5"}}).result, air_result::failure);
  const reply_t r = call(p, "POST /stream HTTP/1.1", body);
  EXPECT_EQ(r.result, air_result::raw_mirroring);
  EXPECT_EQ(r.length, 0);
  packet_writer w(key, iv);
  const bytes a = random_bytes(5000), b = random_bytes(17);
  const uint64_t ntp = (uint64_t{3900000000} << 32) | 0x80000000u;
  EXPECT_EQ(feed(p, w.packet(bytes(a.begin(), a.begin() + 100), ntp, false)), 0);
  EXPECT_EQ(feed(p, w.packet(bytes(a.begin() + 100, a.end()), ntp, true)), 0);
  EXPECT_EQ(feed(p, w.packet(b, ntp + 1, true)), 0);
  ASSERT_EQ(player.played.size(), 2u);
  EXPECT_EQ(player.played[0].data, str(a));
  EXPECT_EQ(player.played[0].kind, 256);
  EXPECT_EQ(player.played[0].flags, 8);
  EXPECT_EQ(player.played[0].timestamp, static_cast<int64_t>(static_cast<uint32_t>(ntp_time_to_ms(ntp))));
  EXPECT_EQ(player.played[1].data, str(b));
}

// ---- on_mirror_data

struct MirrorStream : ::testing::Test {
  skylent_test::recording_player player;
  air_negotiation p;
  bytes key = random_bytes(16), iv = random_bytes(16);
  std::unique_ptr<packet_writer> w;

  void SetUp() override {
    p.attach(nullptr, &player, 0);
    standin_sender s;
    ASSERT_TRUE(fp_setup(p, s));
    ASSERT_EQ(call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", plist(video_setup(s.wrap(key), iv, 0, "iPhone", "12"))).result,
              air_result::raw_mirroring);
    w = std::make_unique<packet_writer>(key, iv);
  }
};

TEST_F(MirrorStream, HeaderOnlyPacketsAndSplitReads) {
  const bytes frame = random_bytes(70000);
  bytes stream = w->packet({}, 0, false);
  const bytes packet = w->packet(frame, 42ull << 32, true);
  stream.insert(stream.end(), packet.begin(), packet.end());
  const bytes empty = w->packet({}, 0, true);
  stream.insert(stream.end(), empty.begin(), empty.end());
  // One byte, then growing pieces: the frame comes out once, whole.
  size_t at = 0, piece = 1;
  while (at < stream.size()) {
    const size_t n = std::min(piece, stream.size() - at);
    EXPECT_EQ(feed(p, bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n))), 0);
    at += n;
    piece = piece * 3 + 1;
    EXPECT_EQ(player.played.size(), at >= 128 + packet.size() ? 1u : 0u) << at;
  }
  ASSERT_EQ(player.played.size(), 1u);
  EXPECT_EQ(player.played[0].data, str(frame));
  EXPECT_EQ(player.played[0].timestamp, 42000);
}

TEST_F(MirrorStream, OversizedPayloadGivesOneAndTheNextHeaderStartsClean) {
  bytes big(128, 0);
  const uint32_t size = 1048577;
  for (int i = 0; i < 4; ++i) big[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  EXPECT_EQ(feed(p, big), 1);
  const bytes frame = random_bytes(64);
  EXPECT_EQ(feed(p, w->packet(frame, 0, true)), 0);
  ASSERT_EQ(player.played.size(), 1u);
  EXPECT_EQ(player.played[0].data, str(frame));
}

TEST_F(MirrorStream, FramePassingTheFrameBufferGivesOne) {
  // Three packets of 400 KiB without the last-packet mark: the third does not fit.
  const bytes part = random_bytes(400 * 1024);
  EXPECT_EQ(feed(p, w->packet(part, 0, false)), 0);
  EXPECT_EQ(feed(p, w->packet(part, 0, false)), 0);
  EXPECT_EQ(feed(p, w->packet(part, 0, true)), 1);
  EXPECT_TRUE(player.played.empty());
}

TEST_F(MirrorStream, MoreThanFiveMebibytesBufferedGivesTwo) {
  bytes header(128, 0);
  const uint32_t size = 1048576;
  for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  EXPECT_EQ(feed(p, header), 0);
  EXPECT_EQ(feed(p, bytes(5 * 1048576, 0)), 2);
  EXPECT_TRUE(player.played.empty());
}

TEST_F(MirrorStream, PlayerResultAndDroppedFrames) {
  player.play_result = -15;
  EXPECT_EQ(feed(p, w->packet(random_bytes(10), 0, true)), -15);
  // Many frames in one call keep the buffer's read offset moving; all arrive in order.
  player.play_result = 0;
  bytes stream;
  std::vector<bytes> frames;
  for (int i = 0; i < 200; ++i) {
    frames.push_back(random_bytes(static_cast<size_t>(1 + i * 997 % 40000)));
    const bytes pk = w->packet(frames.back(), static_cast<uint64_t>(i) << 32, true);
    stream.insert(stream.end(), pk.begin(), pk.end());
  }
  for (size_t at = 0; at < stream.size(); at += 32754) {
    feed(p, bytes(stream.begin() + static_cast<long>(at),
                  stream.begin() + static_cast<long>(std::min(stream.size(), at + 32754))));
  }
  ASSERT_EQ(player.played.size(), 201u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(player.played[i + 1].data, str(frames[i])) << i;
}

TEST(MirrorData, BytesBeforeTheKeyAreIgnoredAndNoPlayerDropsFrames) {
  air_negotiation p;
  p.attach(nullptr, nullptr, 0);
  EXPECT_EQ(feed(p, bytes(300, 1)), 0);
  standin_sender s;
  ASSERT_TRUE(fp_setup(p, s));
  const bytes key = random_bytes(16), iv = random_bytes(16);
  ASSERT_EQ(call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", plist(video_setup(s.wrap(key), iv, 0, "iPhone", "12"))).result,
            air_result::raw_mirroring);
  packet_writer w(key, iv);
  EXPECT_EQ(feed(p, w.packet(random_bytes(100), 0, true)), 0);
  EXPECT_EQ(p.reset_stream(), 0);
  EXPECT_EQ(feed(p, w.packet(random_bytes(100), 0, true)), 0);
}

}  // namespace
