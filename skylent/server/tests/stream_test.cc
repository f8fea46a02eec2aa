// Key exchange, stream set-up and the mirroring stream at the protocol object: the stand-in's
// fp-setup steps, SETUP and POST /stream, the stream key of each sender profile against the
// Python sender's reference, and the packet rules of on_mirror_data.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/engine/rtp_time.h"
#include "skylent/server/air_negotiation.h"
#include "skylent/server/pairing/ed25519.h"
#include "skylent/server/plist/plist.h"
#include "skylent/server/tests/recording_player.h"
#include "skylent/server/tests/standin_sender.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/shell.h"
#include "util/str_util.h"

namespace {

using bytes = std::vector<uint8_t>;

struct stream_reply_t {
  int result;
  int32_t length;
  std::string text;
};

stream_reply_t call(air_negotiation& p, const std::string& line, const bytes& body,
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

// Random frame bytes without a zero byte: no start code can appear in them, so the picture-limit
// check never meets a parameter set made by chance (one in about a hundred runs of many large
// random frames had one, unreadable, and the stream was refused).
bytes random_frame_bytes(size_t n) {
  bytes b = random_bytes(n);
  for (uint8_t& c : b)
    if (c == 0) c = 1;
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
  const stream_reply_t r1 = call(p, "POST /fp-setup RTSP/1.0", one);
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
  const stream_reply_t r = call(p, "POST /pair-verify RTSP/1.0", first);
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
      const stream_reply_t r = call(p, std::string("POST /fp-setup ") + step.version, body);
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
    const stream_reply_t r = call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0",
                           plist(video_setup(s.wrap(key), iv, c.connection_id, c.model, c.build)));
    ASSERT_EQ(r.result, air_result::raw_mirroring);
    const auto [stream_key, stream_iv] = reference(key, iv, c, secret);
    ASSERT_EQ(stream_key.size(), 16u);
    packet_writer w(stream_key, stream_iv);
    const bytes frame1 = random_frame_bytes(1000), frame2 = random_frame_bytes(37);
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
  stream_reply_t r = call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", plist(first));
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
      {"content length larger", plist(good), {{"Content-Length", "100000"}}},
      {"content length negative", plist(good), {{"Content-Length", "-5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const stream_reply_t r = call(p, "SETUP rtsp://1.2.3.4/1 RTSP/1.0", c.body, c.headers);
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
  const bytes frame = random_frame_bytes(300);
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
    const stream_reply_t reply = call(p, "TEARDOWN rtsp://1.2.3.4/1 RTSP/1.0", r.body, r.headers);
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
  const stream_reply_t r = call(p, "POST /stream HTTP/1.1", body);
  EXPECT_EQ(r.result, air_result::raw_mirroring);
  EXPECT_EQ(r.length, 0);
  packet_writer w(key, iv);
  const bytes a = random_frame_bytes(5000), b = random_frame_bytes(17);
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
  const bytes frame = random_frame_bytes(70000);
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
  const bytes frame = random_frame_bytes(64);
  EXPECT_EQ(feed(p, w->packet(frame, 0, true)), 0);
  ASSERT_EQ(player.played.size(), 1u);
  EXPECT_EQ(player.played[0].data, str(frame));
}

TEST_F(MirrorStream, FramePassingTheFrameBufferGivesOne) {
  // Three packets of 400 KiB without the last-packet mark: the third does not fit.
  const bytes part = random_frame_bytes(400 * 1024);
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
  EXPECT_EQ(feed(p, w->packet(random_frame_bytes(10), 0, true)), -15);
  // Many frames in one call keep the buffer's read offset moving; all arrive in order.
  player.play_result = 0;
  bytes stream;
  std::vector<bytes> frames;
  for (int i = 0; i < 200; ++i) {
    frames.push_back(random_frame_bytes(static_cast<size_t>(1 + i * 997 % 40000)));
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
  EXPECT_EQ(feed(p, w.packet(random_frame_bytes(100), 0, true)), 0);
  EXPECT_EQ(p.reset_stream(), 0);
  EXPECT_EQ(feed(p, w.packet(random_frame_bytes(100), 0, true)), 0);
}


// ---- RAOP audio: the RTP clock

// An RTP packet of the audio ports: payload type, sequence, time stamp, then payload bytes.
bytes rtp_packet(uint8_t type, uint16_t seq, uint32_t rtp, const bytes& payload = bytes(4, 0)) {
  bytes p = {0x80, type, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
             static_cast<uint8_t>(rtp >> 24), static_cast<uint8_t>(rtp >> 16), static_cast<uint8_t>(rtp >> 8),
             static_cast<uint8_t>(rtp), 0, 0, 0, 0};
  return cat(p, payload);
}

void put32(bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A sync packet: RTP time, NTP time of ms milliseconds since 1970 (whole seconds, which the
// conversion keeps exactly), the next RTP time.
bytes sync_packet(uint32_t rtp, uint64_t ms_since_1970, uint32_t next) {
  EXPECT_EQ(ms_since_1970 % 1000, 0u);
  bytes p(20, 0);
  p[0] = 0x80;
  p[1] = 0xd4;  // marker bit and type 84
  put32(p, 4, rtp);
  const uint64_t seconds = ms_since_1970 / 1000 + 2208988800ull;
  // A fraction just above the millisecond keeps the shift-based conversion on it.
  const uint64_t fraction = 0;
  put32(p, 8, static_cast<uint32_t>(seconds));
  put32(p, 12, static_cast<uint32_t>(fraction));
  put32(p, 16, next);
  return p;
}

bool take(air_rtp_clock& c, const bytes& b) { return c.take(b.data(), b.size()); }

TEST(RtpClock, SyncPacketsGiveTheNtpMilliseconds) {
  air_rtp_clock c;
  c.clock_rate = 44100;
  const uint64_t ms = 1700000123000ull;
  EXPECT_FALSE(take(c, sync_packet(1000, ms, 1100)));
  EXPECT_EQ(c.sync_count, 1);
  EXPECT_EQ(c.sync_ms[0], static_cast<uint32_t>(ms));
  EXPECT_EQ(c.sync_rtp[0], 1000u);
  EXPECT_EQ(c.next_rtp[0], 1100u);
  take(c, sync_packet(2000, ms + 1000, 2100));
  take(c, sync_packet(3000, ms + 2000, 3100));
  EXPECT_EQ(c.sync_count, 2);
  EXPECT_EQ(c.sync_rtp[0], 2000u);  // the oldest was dropped
  EXPECT_EQ(c.sync_rtp[1], 3000u);
  EXPECT_EQ(c.sync_ms[1], static_cast<uint32_t>(ms + 2000));
  // A fraction of half a second: 500 ms.
  bytes half = sync_packet(1, ms, 2);
  half[12] = 0x80;
  take(c, half);
  EXPECT_EQ(c.sync_ms[1], static_cast<uint32_t>(ms + 500));
  // Short packets and other payload types are ignored.
  air_rtp_clock d;
  d.clock_rate = 44100;
  bytes short_sync = sync_packet(1, ms, 2);
  short_sync.resize(19);
  EXPECT_FALSE(take(d, short_sync));
  EXPECT_EQ(d.sync_count, 0);
  EXPECT_FALSE(take(d, rtp_packet(97, 5, 5)));
  bytes short_rtp = rtp_packet(96, 5, 5);
  short_rtp.resize(11);
  EXPECT_FALSE(take(d, short_rtp));
  EXPECT_FALSE(d.take(nullptr, 100));
}

struct clock_case {
  const char* what;
  std::vector<bytes> before;  // sync and audio packets taken first
  uint32_t rtp;
  uint32_t time_ms;
};

TEST(RtpClock, AudioPacketTimes) {
  const uint64_t base = 1700000000000ull;
  const uint32_t b = static_cast<uint32_t>(base);
  const clock_case cases[] = {
      {"no sync pair", {}, 5000, 0},
      {"one pair, at its next time", {sync_packet(1000, base, 1352)}, 1352, b + 8},  // 352 ticks: 7.98 ms
      {"one pair, one second on", {sync_packet(1000, base, 1352)}, 1000 + 44100, b + 1000},
      {"two pairs: the newer", {sync_packet(1000, base, 1352), sync_packet(45100, base + 1000, 45452)}, 45452,
       b + 1008},
      {"two pairs: the older when before the newer's next",
       {sync_packet(1000, base, 1352), sync_packet(45100, base + 1000, 45452)}, 2000, b + 23},  // 22.68 ms
      {"before next_rtp: extrapolated from the previous packet",
       {sync_packet(1000, base, 1352), rtp_packet(96, 1, 44100 + 1000)}, 1100, b + 1000 - 997},  // -997.7 + 0.5 truncated
      {"extrapolated backwards", {sync_packet(1000, base, 1352), rtp_packet(96, 1, 1352 + 4410)}, 1300,
       b + 108 - 100},  // 108 ms after the pair, then -101.2 + 0.5 truncated
      {"RTP wrap through a pair", {sync_packet(0xffffff00u, base, 0x10u)}, 0x00000100u, b + 12},  // 512 ticks
      {"after a wrap, next_rtp still before the wrap: no pair, no previous packet",
       {sync_packet(0xffffff00u, base, 0xffffff00u)}, 0x00000100u, 0},
      {"last_rtp 0", {sync_packet(1000, base, 1352), rtp_packet(96, 1, 0)}, 500, 0},
  };
  for (const clock_case& c : cases) {
    air_rtp_clock k;
    k.clock_rate = 44100;
    for (const bytes& p : c.before) take(k, p);
    EXPECT_TRUE(take(k, rtp_packet(96, 7, c.rtp))) << c.what;
    EXPECT_EQ(k.time_ms, c.time_ms) << c.what;
    EXPECT_EQ(k.seq, 7) << c.what;
    EXPECT_EQ(k.last_ms, c.time_ms) << c.what;
    EXPECT_EQ(k.last_rtp, c.rtp) << c.what;
  }
  // Without a rate an audio packet is not audio; last_ms 0 gives 0 from the previous packet.
  air_rtp_clock none;
  EXPECT_FALSE(take(none, rtp_packet(96, 1, 1)));
  air_rtp_clock zero;
  zero.clock_rate = 44100;
  take(zero, sync_packet(1000, base, 100000));
  zero.last_rtp = 5000;
  zero.last_ms = 0;
  take(zero, rtp_packet(96, 1, 6000));
  EXPECT_EQ(zero.time_ms, 0u);
}

// ---- RAOP audio: the RTSP methods at the protocol object

// Base64 on one line, as SDP carries it.
std::string b64(const bytes& b) {
  std::string text = Plist::base64_encode(b.data(), b.size());
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

std::string sdp(const std::string& rtpmap, const std::string& fmtp, const std::string& key, const std::string& iv) {
  std::string s = "v=0\r\no=iTunes 1 0 IN IP4 10.0.0.2\r\ns=iTunes\r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\n"
                  "m=audio 0 RTP/AVP 96\r\na=rtpmap:" + rtpmap + "\r\n";
  if (!fmtp.empty()) s += "a=fmtp:" + fmtp + "\r\n";
  if (!key.empty()) s += "a=fpaeskey:" + key + "\r\n";
  if (!iv.empty()) s += "a=aesiv:" + iv + "\r\n";
  return s;
}

const char* const kAlacFmtp = "96 352 0 16 40 10 14 2 255 0 0 44100";

// An attached protocol object with both fp-setup steps done and the audio key sent in
// ANNOUNCE; key and iv are the sender's.
struct raop_session {
  air_negotiation p;
  skylent_test::recording_player player;
  standin_sender sender;
  bytes key = random_bytes(16);
  bytes iv = random_bytes(16);
  raop_session(bool steps = true) {
    p.attach(nullptr, &player, 0);
    air_ports_t ports;
    ports.audio_data = 7201;
    ports.audio_control = 7202;
    ports.audio_timing = 7203;
    ports.video_data = 7204;
    ports.video_event = 7205;
    p.set_ports(ports);
    if (steps) {
      EXPECT_TRUE(fp_setup(p, sender));
    }
  }
  stream_reply_t announce(const std::string& rtpmap, const std::string& fmtp) {
    const std::string body = sdp(rtpmap, fmtp, b64(sender.wrap(key)), b64(iv));
    return call(p, "ANNOUNCE rtsp://10.0.0.1/1 RTSP/1.0", bytes(body.begin(), body.end()));
  }
  int packet(const bytes& b) {
    return p.on_audio_packet(reinterpret_cast<const char*>(b.data()), static_cast<int32_t>(b.size()));
  }
};

TEST(RaopAnnounce, CodecsGiveTheirInitRecords) {
  struct announce_case {
    const char* rtpmap;
    const char* fmtp;
    int result;
    int format;
    int32_t alac, channels, rate;
  } cases[] = {
      {"96 AppleLossless", kAlacFmtp, 0, 1, 1, 2, 44100},
      {"96 applelossless", "96 352 0 16 40 10 14 2 255 0 0 48000", 0, 1, 1, 2, 48000},
      {"96 L16/44100/2", "", 0, 0, 0, 2, 44100},
      {"96 mpeg4-generic/44100/2", "96 mode=AAC-eld", 0, 3, 0, 2, 44100},
      {"96 opus/48000/2", "", 10, -1, 0, 0, 0},
      {"96 L16/44100", "", 10, -1, 0, 0, 0},                 // too few codec fields
      {"96", "", 10, -1, 0, 0, 0},                           // too few rtpmap fields
      {"96 AppleLossless", "96 352 0 16 40", 10, -1, 0, 0, 0},  // too few fmtp fields
  };
  for (const auto& c : cases) {
    raop_session s;
    const stream_reply_t r = s.announce(c.rtpmap, c.fmtp);
    EXPECT_EQ(r.result, c.result) << c.rtpmap;
    if (c.result != 0) {
      EXPECT_TRUE(s.player.inits.empty()) << c.rtpmap;
      continue;
    }
    EXPECT_EQ(r.text.rfind("RTSP/1.0 200 OK\r\nAudio-Jack-Status: connected; type=analog\r\nCSeq: 3\r\n", 0), 0u);
    EXPECT_EQ(r.text.substr(r.text.size() - 4), "\r\n\r\n");
    EXPECT_EQ(s.p.audio_format_for_test(), c.format) << c.rtpmap;
    EXPECT_EQ(s.p.clock_for_test().clock_rate, static_cast<uint32_t>(c.rate)) << c.rtpmap;
    ASSERT_EQ(s.player.inits.size(), 1u) << c.rtpmap;
    const liveplay_init_t& init = s.player.inits[0];
    EXPECT_EQ(init.mode, 1);
    EXPECT_EQ(init.alac, c.alac);
    EXPECT_EQ(init.channels, c.channels);
    EXPECT_EQ(init.sample_rate, c.rate);
    if (c.alac) {
      const int32_t want[11] = {352, 0, 16, 40, 10, 14, 2, 255, 0, 0, c.rate};
      for (int i = 0; i < 11; ++i) EXPECT_EQ(init.audio_params[i], want[i]) << i;
    } else {
      for (int i = 0; i < 11; ++i) EXPECT_EQ(init.audio_params[i], 0) << i;
    }
  }
}

TEST(RaopAnnounce, KeyRulesAndInitFailure) {
  {  // Before the second fp-setup step: 10, key or not, after the player's init has run.
    raop_session s(false);
    EXPECT_EQ(s.announce("96 AppleLossless", kAlacFmtp).result, air_result::failure);
    EXPECT_EQ(s.player.inits.size(), 1u);
    const std::string body = sdp("96 L16/44100/2", "", "", "");
    EXPECT_EQ(call(s.p, "ANNOUNCE rtsp://x RTSP/1.0", bytes(body.begin(), body.end())).result, air_result::failure);
    EXPECT_EQ(s.player.inits.size(), 2u);
  }
  {  // A key that is not 72 bytes, an IV that is not 16: 10.
    raop_session s;
    std::string body = sdp("96 L16/44100/2", "", b64(random_bytes(71)), b64(s.iv));
    EXPECT_EQ(call(s.p, "ANNOUNCE rtsp://x RTSP/1.0", bytes(body.begin(), body.end())).result, air_result::failure);
    body = sdp("96 L16/44100/2", "", b64(s.sender.wrap(s.key)), b64(random_bytes(15)));
    EXPECT_EQ(call(s.p, "ANNOUNCE rtsp://x RTSP/1.0", bytes(body.begin(), body.end())).result, air_result::failure);
    bytes bad = s.sender.wrap(s.key);
    bad[50] ^= 1;  // the key exchange refuses it
    body = sdp("96 L16/44100/2", "", b64(bad), b64(s.iv));
    EXPECT_EQ(call(s.p, "ANNOUNCE rtsp://x RTSP/1.0", bytes(body.begin(), body.end())).result, air_result::failure);
  }
  {  // The player's init failing: 17 with the reply.
    raop_session s;
    s.player.init_result = -5;
    const stream_reply_t r = s.announce("96 L16/44100/2", "");
    EXPECT_EQ(r.result, air_result::audio_start_failed);
    EXPECT_FALSE(r.text.empty());
  }
  {  // No session, no player.
    air_negotiation p;
    const std::string body = sdp("96 L16/44100/2", "", "", "");
    EXPECT_EQ(call(p, "ANNOUNCE rtsp://x RTSP/1.0", bytes(body.begin(), body.end())).result, air_result::failure);
    air_negotiation q;
    q.attach(nullptr, nullptr, 0);
    EXPECT_EQ(call(q, "ANNOUNCE rtsp://x RTSP/1.0", bytes(body.begin(), body.end())).result, air_result::failure);
  }
}

// The payload encrypted by the openssl program over its whole blocks (the tail appended clear).
bytes openssl_cbc(const bytes& key, const bytes& iv, const bytes& plain) {
  const size_t whole = plain.size() & ~size_t{15};
  const std::string in = tqn::test::tmp_path("cbc_plain");
  const std::string out = tqn::test::tmp_path("cbc_out");
  EXPECT_TRUE(tqn::test::write_file(in, bytes(plain.begin(), plain.begin() + static_cast<long>(whole))));
  EXPECT_EQ(tqn::test::sh(std::string(OPENSSL_PROGRAM) + " enc -aes-128-cbc -nopad -K " + tqn::test::to_hex(key.data(), 16) +
                          " -iv " + tqn::test::to_hex(iv.data(), 16) + " -in " + in + " -out " + out),
            0);
  bytes enc = tqn::test::read_bytes(out);
  EXPECT_EQ(enc.size(), whole);
  enc.insert(enc.end(), plain.begin() + static_cast<long>(whole), plain.end());
  return enc;
}

TEST(RaopAudio, PacketsDecryptOverWholeBlocksWithTheTailClear) {
  struct format_case {
    const char* rtpmap;
    const char* fmtp;
    int32_t kind, flags;
  } cases[] = {
      {"96 L16/44100/2", "", liveplay_kind::pcm, 16},
      {"96 AppleLossless", kAlacFmtp, liveplay_kind::alac, 8},
      {"96 mpeg4-generic/44100/2", "96 mode=AAC-eld", liveplay_kind::aac_eld, 8},
  };
  for (const auto& c : cases) {
    raop_session s;
    // Before a format: -1; before the key (format known, no key yet): 0.
    EXPECT_EQ(s.packet(rtp_packet(96, 1, 100)), -1);
    ASSERT_EQ(s.announce(c.rtpmap, c.fmtp).result, 0) << c.rtpmap;
    s.player.play_result = 42;
    for (size_t length : {size_t{100}, size_t{16}, size_t{5}, size_t{0}, size_t{3000}}) {
      const bytes plain = random_bytes(length);
      const bytes payload = openssl_cbc(s.key, s.iv, plain);
      EXPECT_EQ(s.packet(rtp_packet(0x80 | 96, static_cast<uint16_t>(length), 1000, payload)), 42) << length;
      const auto played = s.player.played_copy();
      ASSERT_FALSE(played.empty());
      EXPECT_EQ(played.back().data, str(plain)) << c.rtpmap << " " << length;
      EXPECT_EQ(played.back().kind, c.kind);
      EXPECT_EQ(played.back().flags, c.flags);
      EXPECT_EQ(played.back().sequence, static_cast<int32_t>(length));
    }
    // A 100-byte payload: 96 bytes decrypted, the last 4 passed unchanged.
    const bytes plain = random_bytes(100);
    const bytes payload = openssl_cbc(s.key, s.iv, plain);
    EXPECT_EQ(bytes(payload.end() - 4, payload.end()), bytes(plain.end() - 4, plain.end()));
    EXPECT_NE(bytes(payload.begin(), payload.begin() + 96), bytes(plain.begin(), plain.begin() + 96));
    // Other payload types and sync packets are not audio: 0, nothing played.
    const size_t before = s.player.played_copy().size();
    EXPECT_EQ(s.packet(rtp_packet(84, 1, 1, bytes(8, 0))), 0);
    EXPECT_EQ(s.packet(rtp_packet(97, 1, 1)), 0);
    EXPECT_EQ(s.packet(bytes(11, 0x60)), 0);
    EXPECT_EQ(s.player.played_copy().size(), before);
  }
  // After reset_stream the key is gone: packets are dropped with 0.
  raop_session s;
  ASSERT_EQ(s.announce("96 L16/44100/2", "").result, 0);
  EXPECT_EQ(s.p.reset_stream(), 0);
  EXPECT_EQ(s.packet(rtp_packet(96, 1, 1, bytes(32, 0))), 0);
  EXPECT_TRUE(s.player.played_copy().empty());
  air_negotiation none;
  EXPECT_EQ(none.on_audio_packet("x", 1), -1);
}

TEST(RaopSetup, TransportForms) {
  raop_session s;
  ASSERT_EQ(s.announce("96 L16/44100/2", "").result, 0);
  stream_reply_t r = call(s.p, "SETUP rtsp://x RTSP/1.0", {},
                   {{"Transport", "RTP/AVP/UDP;unicast;interleaved=0-1;mode=record;control_port=6001;timing_port=6002"}});
  EXPECT_EQ(r.result, air_result::audio_set_up);
  EXPECT_NE(r.text.find("\r\nSession: FCBBDAAA\r\nTransport: RTP/AVP/UDP;unicast;mode=record;server_port=7201;"
                        "control_port=7202;timing_port=7203\r\n\r\n"),
            std::string::npos)
      << r.text;
  r = call(s.p, "SETUP rtsp://x RTSP/1.0", {}, {{"Transport", "RTP/AVP/TCP;unicast;mode=record"}});
  EXPECT_EQ(r.result, air_result::audio_set_up);
  EXPECT_NE(r.text.find("\r\nSession: FCBBDAAA\r\nTransport: RTP/AVP/TCP;unicast;mode=record;server_port=7100;\r\n\r\n"),
            std::string::npos)
      << r.text;
  EXPECT_EQ(call(s.p, "SETUP rtsp://x RTSP/1.0", {}, {{"Transport", "RTP/SAVP"}}).result, air_result::failure);
  air_negotiation none;
  EXPECT_EQ(call(none, "SETUP rtsp://x RTSP/1.0", {}, {{"Transport", "RTP/AVP/UDP"}}).result, air_result::failure);
}

TEST(RaopSetup, PropertyListFormSetsUpAudio) {
  for (int64_t ct : {int64_t{2}, int64_t{8}, int64_t{1}}) {
    raop_session s;
    const bytes video_key = random_bytes(16);
    Plist::Dictionary first{{"ekey", data_of(s.sender.wrap(video_key))}, {"eiv", data_of(s.iv)},
                            {"timingPort", int64_t{6000}}};
    // The first SETUP (no streams) sets up the keys; the audio stream follows.
    ASSERT_EQ(call(s.p, "SETUP rtsp://x RTSP/1.0", plist(first)).result, air_result::raw_mirroring);
    Plist::Dictionary stream{{"type", int64_t{96}}, {"ct", ct}, {"controlPort", int64_t{6001}}, {"spf", int64_t{352}}};
    const stream_reply_t r = call(s.p, "SETUP rtsp://x RTSP/1.0", plist(Plist::Dictionary{{"streams", Plist::Array{boost::any(stream)}}}));
    ASSERT_EQ(r.result, air_result::audio_set_up) << ct;
    const size_t at = r.text.find("\r\n\r\n");
    const boost::any reply = Plist::parse(r.text.data() + at + 4, r.text.size() - at - 4);
    const auto& d = boost::any_cast<const Plist::Dictionary&>(reply);
    EXPECT_EQ(d.count("eventPort"), 0u);  // not the first SETUP any more
    const auto& streams = boost::any_cast<const Plist::Array&>(d.at("streams"));
    const auto& s0 = boost::any_cast<const Plist::Dictionary&>(streams.at(0));
    EXPECT_EQ(boost::any_cast<int64_t>(s0.at("dataPort")), 7201);
    EXPECT_EQ(boost::any_cast<int64_t>(s0.at("controlPort")), 7202);
    EXPECT_EQ(boost::any_cast<int64_t>(s0.at("type")), 96);
    ASSERT_EQ(s.player.inits.size(), 1u);
    EXPECT_EQ(s.player.inits[0].sample_rate, 44100);
    EXPECT_EQ(s.player.inits[0].alac, ct == 2 ? 1 : 0);
    EXPECT_EQ(s.player.inits[0].audio_params[0], ct == 2 ? 352 : 0);
    // The audio key is the video key's first 16 bytes (no profile): packets decrypt with it.
    const bytes plain = random_bytes(64);
    ASSERT_EQ(s.packet(rtp_packet(96, 9, 1, openssl_cbc(video_key, s.iv, plain))), 0);
    const auto played = s.player.played_copy();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].data, str(plain));
    EXPECT_EQ(played[0].kind, ct == 2 ? liveplay_kind::alac : ct == 8 ? liveplay_kind::aac_eld : liveplay_kind::pcm);
  }
  {  // Without a player: 17 with the reply.
    air_negotiation p;
    standin_sender sender;
    p.attach(nullptr, nullptr, 0);
    ASSERT_TRUE(fp_setup(p, sender));
    Plist::Dictionary stream{{"type", int64_t{96}}};
    Plist::Dictionary d{{"ekey", data_of(sender.wrap(random_bytes(16)))}, {"streams", Plist::Array{boost::any(stream)}}};
    const stream_reply_t r = call(p, "SETUP rtsp://x RTSP/1.0", plist(d));
    EXPECT_EQ(r.result, air_result::audio_start_failed);
    EXPECT_NE(r.text.find("dataPort"), std::string::npos);
  }
  {  // The player's init failing: 17.
    raop_session s;
    s.player.init_result = 1;
    Plist::Dictionary stream{{"type", int64_t{96}}, {"ct", int64_t{2}}};
    Plist::Dictionary d{{"ekey", data_of(s.sender.wrap(s.key))}, {"eiv", data_of(s.iv)},
                        {"streams", Plist::Array{boost::any(stream)}}};
    const stream_reply_t r = call(s.p, "SETUP rtsp://x RTSP/1.0", plist(d));
    EXPECT_EQ(r.result, air_result::audio_start_failed);
    EXPECT_NE(r.text.find("eventPort"), std::string::npos);  // the first SETUP names the event port
  }
}

TEST(RaopMethods, RecordFlushTeardownAndParameters) {
  raop_session s;
  ASSERT_EQ(s.announce("96 AppleLossless", kAlacFmtp).result, 0);
  stream_reply_t r = call(s.p, "RECORD rtsp://x RTSP/1.0", {});
  EXPECT_EQ(r.result, 0);
  EXPECT_NE(r.text.find("\r\nAudio-Latency: 12\r\n\r\n"), std::string::npos);
  // FLUSH: both fields give option 9; one field, or fields without numbers, give no position.
  struct flush_case {
    const char* info;
    bool flushed;
    int32_t seq;
    int64_t rtp;
  } flushes[] = {
      {"seq=123;rtptime=4294967000", true, 123, 4294967000},
      {"seq=65535;rtptime=0", true, 65535, 0},
      {"seq=123", false, 0, 0},
      {"rtptime=5;seq=6", false, 0, 0},
      {"seq=;rtptime=", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& f : flushes) {
    const size_t before = s.player.flushes.size();
    r = call(s.p, "FLUSH rtsp://x RTSP/1.0", {}, {{"RTP-Info", f.info}});
    EXPECT_EQ(r.result, 0) << f.info;
    ASSERT_EQ(s.player.flushes.size(), before + (f.flushed ? 1 : 0)) << f.info;
    if (f.flushed) {
      EXPECT_EQ(s.player.flushes.back().sequence, f.seq);
      EXPECT_EQ(s.player.flushes.back().timestamp, f.rtp);
    }
  }
  r = call(s.p, "GET_PARAMETER rtsp://x RTSP/1.0", bytes{'v', 'o', 'l', 'u', 'm', 'e', '\r', '\n'});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.text, "RTSP/1.0 200 OK\r\nContent-Type: text/parameters\r\nCSeq: 3\r\nServer: AirTunes/200.54\r\n"
                    "Content-Length: 19\r\n\r\nvolume: -9.375000\r\n");
  // SET_PARAMETER volume as a table.
  struct volume_case {
    const char* body;
    int applied;  // -1 none
  } volumes[] = {{"volume: -144.000000\r\n", -1}, {"volume: 0.000000\r\n", 255}, {"volume: -30.000000\r\n", 8},
                 {"volume: -15.5\r\n", 127},    {"volume: 20\r\n", 255},       {"progress: 1/2/3\r\n", -1}};
  for (const auto& v : volumes) {
    const size_t before = s.player.volumes.size();
    const std::string body = v.body;
    r = call(s.p, "SET_PARAMETER rtsp://x RTSP/1.0", bytes(body.begin(), body.end()),
             {{"Content-Type", "text/parameters"}});
    EXPECT_EQ(r.result, 0) << v.body;
    ASSERT_EQ(s.player.volumes.size(), before + (v.applied >= 0 ? 1 : 0)) << v.body;
    if (v.applied >= 0) {
      EXPECT_EQ(s.player.volumes.back(), v.applied) << v.body;
    }
  }
  // Cover art: a picture "audiophoto" with flags 2.
  const bytes jpeg = {0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9};
  r = call(s.p, "SET_PARAMETER rtsp://x RTSP/1.0", jpeg, {{"Content-Type", "image/jpeg"}});
  EXPECT_EQ(r.result, air_result::cover_art);
  auto played = s.player.played_copy();
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.back().kind, liveplay_kind::picture);
  EXPECT_EQ(played.back().asset_key, "audiophoto");
  EXPECT_EQ(played.back().picture_flags, 2);
  EXPECT_EQ(played.back().data, str(jpeg));
  // DMAP: title, artist and album; empty strings change nothing.
  auto item = [](const std::string& code, const std::string& payload) {
    std::string out = code;
    for (int i = 3; i >= 0; --i) out += static_cast<char>(payload.size() >> (8 * i));
    return out + payload;
  };
  std::string dmap = item("mlit", item("asal", "Album") + item("asar", "Artist") + item("minm", "Title") +
                                      item("astn", std::string("\0\1", 2)));
  r = call(s.p, "SET_PARAMETER rtsp://x RTSP/1.0", bytes(dmap.begin(), dmap.end()),
           {{"Content-Type", "application/x-dmap-tagged"}});
  EXPECT_EQ(r.result, air_result::metadata);
  dmap = item("mlit", item("minm", "") + item("asar", "Other"));
  call(s.p, "SET_PARAMETER rtsp://x RTSP/1.0", bytes(dmap.begin(), dmap.end()),
       {{"Content-Type", "application/x-dmap-tagged"}});
  EXPECT_EQ(s.p.get_title(), "Title");
  EXPECT_EQ(s.p.get_artist(), "Other");
  EXPECT_EQ(s.p.get_album(), "Album");
  EXPECT_EQ(call(s.p, "SET_PARAMETER rtsp://x RTSP/1.0", {}, {{"Content-Type", "text/plain"}}).result, 0);
  // Without a player: FLUSH, a volume and cover art give 10.
  air_negotiation q;
  q.attach(nullptr, nullptr, 0);
  EXPECT_EQ(call(q, "FLUSH rtsp://x RTSP/1.0", {}, {{"RTP-Info", "seq=1;rtptime=2"}}).result, air_result::failure);
  const std::string vol = "volume: -3\r\n";
  EXPECT_EQ(call(q, "SET_PARAMETER rtsp://x RTSP/1.0", bytes(vol.begin(), vol.end()),
                 {{"Content-Type", "text/parameters"}}).result,
            air_result::failure);
  EXPECT_EQ(call(q, "SET_PARAMETER rtsp://x RTSP/1.0", jpeg, {{"Content-Type", "image/jpeg"}}).result,
            air_result::failure);
}

TEST(RaopAudio, SequenceAndTimesFromTheClockReachThePlayer) {
  raop_session s;
  ASSERT_EQ(s.announce("96 L16/44100/2", "").result, 0);
  const uint64_t base = 1700000000000ull;
  s.packet(sync_packet(1000, base, 1000));
  for (uint16_t i = 0; i < 20; ++i) {
    EXPECT_EQ(s.packet(rtp_packet(96, static_cast<uint16_t>(65530 + i), 1000 + 352u * i, openssl_cbc(s.key, s.iv, bytes(32, 1)))), 0);
  }
  const auto played = s.player.played_copy();
  ASSERT_EQ(played.size(), 20u);
  for (uint16_t i = 0; i < 20; ++i) {
    EXPECT_EQ(played[i].sequence, static_cast<uint16_t>(65530 + i));
    EXPECT_EQ(played[i].timestamp, static_cast<uint32_t>(base) + static_cast<uint32_t>(352.0 * i * 1000 / 44100 + 0.5));
  }
}


// Datagrams on the audio/video thread while ANNOUNCE, a second SETUP and FLUSH run on the server
// thread: the object's lock keeps them apart (run under ThreadSanitizer too).
TEST(RaopAudio, DatagramsWhileRequestsRun) {
  raop_session s;
  ASSERT_EQ(s.announce("96 L16/44100/2", "").result, 0);
  const bytes payload = random_bytes(64);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread data([&] {
    uint16_t seq = 0;
    while (!stop.load()) {
      s.packet(sync_packet(1000, 1700000000000ull, 1000));
      s.packet(rtp_packet(96, seq, 1000u + 352u * seq, payload));
      ++seq;
      sent.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(s.announce(round % 2 ? "96 AppleLossless" : "96 L16/44100/2", round % 2 ? kAlacFmtp : "").result, 0);
    EXPECT_EQ(call(s.p, "SETUP rtsp://x RTSP/1.0", {}, {{"Transport", "RTP/AVP/UDP;unicast;mode=record"}}).result,
              air_result::audio_set_up);
    EXPECT_EQ(call(s.p, "FLUSH rtsp://x RTSP/1.0", {}, {{"RTP-Info", "seq=1;rtptime=2"}}).result, 0);
  }
  // Let the data thread run at least once before it stops, whatever the scheduling.
  while (sent.load() == 0) std::this_thread::yield();
  stop = true;
  data.join();
  EXPECT_FALSE(s.player.played_copy().empty());
}

}  // namespace
