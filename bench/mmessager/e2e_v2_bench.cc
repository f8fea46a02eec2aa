// The certificate protocol's hot paths. Binding one session key for 50, 500 and 1,000 buddies
// with 10 certificates each (10 copies each): cold, with no DH value known (every copy derives
// one), beside the same number of P-256 ECDH derivations through EVP; warm, every DH value
// cached, beside the same number of AES-256-GCM seals of 32 bytes with their hex conversion.
// Decoding a 1 KiB V2 text beside one EVP AES-256-GCM open. The device lists are the context's
// own (as after the service answered), the request runner is the web-service stand-in, which
// keeps the requests; no database stores the DH values (the cache alone counts).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/mmessager/MME2EDBAPI.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/BuddyContainerDouble.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2ESink.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/xms_requests.h"

namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using ns_orva_messager::CMSGE2EContext;

// Also the factor for the copies the two anchors make: 50 buddies give 500 copies on both sides of
// a ratio. The benchmarks read it in four places besides the device loop, so changing it keeps the
// pairs equal.
constexpr int kCertsPerBuddy = 10;
// Peer certificates are reused in rotation, since issuing one per device would mean 10,000 openssl
// runs for 1,000 buddies. It must stay at least kCertsPerBuddy, or one buddy would hold the same
// certificate twice.
constexpr int kPeerCerts = 16;
// It reaches a shell command inside single quotes: the spaces are fine there, a single quote in
// the text would end the argument early.
const char kPass[] = "bench pass phrase";

// Reads in binary, in pieces of up to 4096 bytes, until fread gives 0. A file that cannot be
// opened gives an empty string, so a failed openssl step shows up later as empty PEM text and not
// here.
std::string ReadAll(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// The test CA, my certificate and key (PKCS#8 under kPass) and the peers' certificates, made
// once with the openssl CLI.
struct Certs {
  std::string dir, ca, myCert, myKey;
  std::vector<std::string> peers, peerKeys;
};

// The certificates are made by the initialiser of a function-level static, so the first caller
// pays for all the openssl runs and later callers get the same object. Each benchmark calls this
// in its set-up, before its timed loop.
const Certs& MakeCerts() {
  static const Certs made = [] {
    Certs c;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/e2e_v2_bench_XXXXXX";
    c.dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    // A failing command is reported on stderr and the run goes on; the commands' own output is
    // discarded, so the printed command line is what there is to diagnose with.
    auto run = [](const std::string& cmd) {
      if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    };
    const std::string d = c.dir;
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -days 2 -subj /CN=bench-ca");
    // Makes a P-256 key and a request, then has the CA sign it, so ca.pem and ca.key must exist
    // before the first call. The key is written unencrypted as stem.plain; with `encrypted` a
    // second, PKCS#8 copy under kPass goes to stem.key.
    auto issue = [&](const std::string& stem, const std::string& cn, bool encrypted) {
      run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/" + stem +
          ".plain -out " + d + "/" + stem + ".csr -subj /CN=" + cn);
      run("openssl x509 -req -in " + d + "/" + stem + ".csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -days 2 -out " +
          d + "/" + stem + ".pem");
      if (encrypted)
        run("openssl pkcs8 -topk8 -v2 aes-256-cbc -in " + d + "/" + stem + ".plain -passout pass:'" + kPass +
            "' -out " + d + "/" + stem + ".key");
    };
    issue("me", "alice@x.test", true);
    c.ca = ReadAll(d + "/ca.pem");
    c.myCert = ReadAll(d + "/me.pem");
    // Reads the .key file, which exists because "me" was issued with encrypted set; the peers
    // below have just a .plain file.
    c.myKey = ReadAll(d + "/me.key");
    for (int i = 0; i < kPeerCerts; ++i) {
      const std::string stem = "peer" + std::to_string(i);
      issue(stem, "peer" + std::to_string(i) + "@x.test", false);
      c.peers.push_back(ReadAll(d + "/" + stem + ".pem"));
      c.peerKeys.push_back(ReadAll(d + "/" + stem + ".plain"));
    }
    return c;
  }();
  return made;
}

// A database that keeps nothing: the benchmark measures the context and the crypto utility.
class NullE2EDB final : public ns_orva_messager::IMessengerE2EDBAPI {
 public:
  // Answers 1 with the map untouched: the call succeeds but adds no device, so the devices the
  // context works with are those the Bench constructor puts in its list.
  int DL_QueryUserLivingDevices(const CStringW&, orva_data::PeerDeviceMap&) override { return 1; }
  int DL_QueryDevice(orva_data::PeerDeviceInfo_s&) override { return 0; }
  int DL_AddDevice(const orva_data::PeerDeviceInfo_s&, int32_t) override { return 1; }
  int DL_UpdateDevice(const orva_data::PeerDeviceInfo_s&, int32_t) override { return 1; }
  int DL_DeviceStoreCallA(int32_t, int32_t) override { return 1; }
  int DL_ClearDevices() override { return 1; }
  int DL_QueryDeviceListVersion(const CStringW&, orva_data::DeviceListVersion_s&) override { return 0; }
  int DL_StoreDeviceListVersion(const orva_data::DeviceListVersion_s&) override { return 1; }
  int DL_StoreDevices(const orva_data::PeerDeviceMap&, const orva_data::PeerDeviceMap&,
                      const orva_data::DeviceListVersion_s&) override {
    return 1;
  }
  // A DH value handed over here is dropped and the query below answers 0, so emptying
  // ctx.dhConfigCache is enough to make the next bind derive every value again.
  int E2E_DHConfig_Store(const orva_data::StringQuad_s&) override { return 1; }
  int E2E_DHConfig_Query(const CStringW&, orva_data::StringQuad_s&) override { return 0; }
  int E2E_DHConfig_ClearAll() override { return 1; }
  int E2ESessionKey_AddKey(const orva_data::E2ESessionKey_s&) override { return 1; }
  int StoreMyCertAndKeys(const CStringA&, const CStringA&, const CStringA&) override { return 1; }
  int LoadMyCertAndKeys(CStringA&, CStringA&, CStringA&) override { return 0; }
  int E2ESessionKey_LoadAll(std::vector<orva_data::E2ESessionKey_s>&) override { return 0; }
  int E2ESessionKey_ClearAll() override { return 1; }
  bool GetE2Ev2MyCSN(CStringW&, int64_t&) override { return false; }
  bool SetE2Ev2MyCSN(const CStringW&, int64_t) override { return true; }
  int E2ESessionKey_MarkBound(const CStringW&) override { return 1; }
  int E2ESessionKey_StoreCallC(const CStringW&) override { return 1; }
};

// One signed-in context with my registered certificate and `buddies` buddies of 10 devices each.
struct Bench {
  // The declaration order matters: the context is given a pointer to the sink, and the sink
  // pointers to the runner, the buddies and the database. Members are destroyed in reverse order,
  // so ctx goes before everything it can reach through them.
  outside::websvc::WebService ws;
  ns_orva_messager::testing::ScriptedE2ESink sink;
  ns_orva_messager::testing::BuddyContainerDouble buddies;
  NullE2EDB db;
  CMSGE2EContext ctx;
  ns_orva_messager::E2ESessionKey key;
  std::set<CStringW> jids;
  const CStringW session = L"bench@conference.x.test";

  explicit Bench(int buddyCount) {
    const Certs& c = MakeCerts();
    // The sink gets its three pointers before InitWith hands it to the context, so no call made
    // during the set-up can find them unset.
    sink.runner = &ws;
    sink.buddies = &buddies;
    sink.db = &db;
    ctx.InitWith(Jvt::GetOrvaCryptoUtil(), &sink);
    ctx.BindDeviceListMgr();
    ctx.InitRootCerts({CStringA(c.ca.c_str())});
    ctx.ResetFor(L"alice@x.test", L"desk", L"random-1", L"cid-a1", L"cid-a1", 0);
    int expired = 0;
    ctx.crypto->UserCertStore_InitCerts(c.myCert.c_str(), c.myKey.c_str(), kPass, &expired);
    ctx.certStore.InitUserCert(c.myKey.c_str(), kPass, Jvt::UTF8ToWide(c.myCert), Jvt::Time::Now().ToTimeT(),
                               L"1700000000000");
    // Microseconds to milliseconds, the unit in which the certificate serials below are spaced.
    const int64_t nowMs = Jvt::Time::MM_Now().ToInternalValue() / 1000;
    for (int b = 0; b < buddyCount; ++b) {
      const CStringW jid = Jvt::UTF8ToWide("buddy" + std::to_string(b) + "@x.test");
      jids.insert(jid);
      orva_data::PeerDeviceMap& devices = ctx.deviceListMgr.living_devices_[jid];
      for (int i = 0; i < kCertsPerBuddy; ++i) {
        orva_data::PeerDeviceInfo_s d;
        d.jid_ = jid;
        d.device_id_ = Jvt::UTF8ToWide("dev" + std::to_string(i));
        // Each device gets its own serial, one second apart and in the past. Buddy 2, device 3
        // gives 2 * 10 + 3 + 1 = 24, so 24 seconds before now. The serial is the key of the device
        // map: with equal ones emplace would drop the second device and the copy count would fall
        // short.
        d.csn_ = Jvt::UTF8ToWide(std::to_string(nowMs - 1000 * (b * kCertsPerBuddy + i + 1)));
        // Runs through the 16 certificates across buddies: buddy 1, device 7 gives 17 % 16 = 1,
        // the second certificate. Ten consecutive indexes never repeat modulo 16, so a buddy's
        // devices all differ.
        d.cert_ = Jvt::UTF8ToWide(c.peers[static_cast<size_t>(b * kCertsPerBuddy + i) % c.peers.size()]);
        devices.emplace(d.csn_, d);
      }
    }
    ctx.crypto->GenerateAES256Key(&key.key);
    key.threadID = L"qc_bench";
    // The same id that ResetFor was given above, which together with isMine makes this a key of
    // the signed-in user.
    key.owner = L"cid-a1";
    key.sessionID = session;
    key.createTime = Jvt::Time::MM_Now();
    key.isMine = 1;
  }
  // The copies in the requests in flight.
  size_t Copies() const {
    // Walks the trackers to the requests they point at, skips requests of another type, and counts
    // the key entries whose cipher is not empty. A copy that failed to encrypt therefore lowers
    // the count.
    size_t n = 0;
    for (const auto& [id, tracker] : ctx.bindTrackers) {
      const auto* r = dynamic_cast<const KV_webservice::XMS_BindCertsWithKey*>(tracker->request);
      if (r == nullptr) continue;
      for (const auto& buddy : r->_buddies)
        for (const auto& info : buddy._key_infos) n += info._cipher.IsEmpty() ? 0 : 1;
    }
    return n;
  }
  // The requests the runner keeps go back, with their trackers.
  void Release() {
    // The request is taken out of the runner and deleted here, then its tracker. The map is
    // cleared last because until then it holds pointers to deleted trackers; Copies must not run
    // in between.
    for (auto& [id, tracker] : ctx.bindTrackers) {
      delete ws.TakeRequest(id, 0);
      delete tracker;
    }
    ctx.bindTrackers.clear();
  }
};

void BM_BindCold(benchmark::State& state) {
  Bench b(static_cast<int>(state.range(0)));
  // An untimed first bind checks the work before it is measured: 50 buddies must yield 500
  // non-empty copies, or the ratio to the anchor would compare different amounts of work.
  b.ctx.E2Ev2_DoBindCipheredKey(b.key, b.session, b.jids);
  if (b.Copies() != b.jids.size() * kCertsPerBuddy) state.SkipWithError("not every copy was made");
  for (auto _ : state) {
    state.PauseTiming();
    // Both steps stay outside the timing. Release frees the previous round's requests so that they
    // do not pile up, and clearing the cache makes the round cold. Anything else the context
    // retains from earlier rounds is left in place.
    b.Release();
    b.ctx.dhConfigCache.clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.ctx.E2Ev2_DoBindCipheredKey(b.key, b.session, b.jids));
  }
  // The last round's requests are still in flight when the loop ends and have to be released while
  // the context and the runner exist.
  b.Release();
}

void BM_BindWarm(benchmark::State& state) {
  Bench b(static_cast<int>(state.range(0)));
  // Fills the DH cache before the timing. The loop differs from the cold one in leaving
  // dhConfigCache alone, so its rounds find the values this call derived.
  b.ctx.E2Ev2_DoBindCipheredKey(b.key, b.session, b.jids);
  for (auto _ : state) {
    state.PauseTiming();
    b.Release();
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.ctx.E2Ev2_DoBindCipheredKey(b.key, b.session, b.jids));
  }
  b.Release();
}

// Cold anchor: one P-256 ECDH derivation per copy, my key against the peers' public keys.
void BM_EcdhAnchor(benchmark::State& state) {
  // Parsing the key and the certificates happens before the loop, so the anchor times derivations
  // and their context set-up alone.
  const Certs& c = MakeCerts();
  BIO* kb = BIO_new_mem_buf(c.myKey.data(), static_cast<int>(c.myKey.size()));
  EVP_PKEY* mine = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, const_cast<char*>(kPass));
  BIO_free(kb);
  std::vector<EVP_PKEY*> peers;
  for (const std::string& pem : c.peers) {
    BIO* pb = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* x = PEM_read_bio_X509(pb, nullptr, nullptr, nullptr);
    // X509_get_pubkey returns a reference of its own, which is why the certificate can be freed at
    // once and the keys are freed after the loop.
    peers.push_back(X509_get_pubkey(x));
    X509_free(x);
    BIO_free(pb);
  }
  const int copies = static_cast<int>(state.range(0)) * kCertsPerBuddy;
  unsigned char secret[32];
  for (auto _ : state) {
    for (int i = 0; i < copies; ++i) {
      EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new(mine, nullptr);
      // Reset for every derivation: EVP_PKEY_derive reads it as the room in the buffer and
      // overwrites it with the length written. A P-256 secret takes 32 bytes, exactly the buffer.
      size_t len = sizeof secret;
      EVP_PKEY_derive_init(pc);
      EVP_PKEY_derive_set_peer(pc, peers[static_cast<size_t>(i) % peers.size()]);
      EVP_PKEY_derive(pc, secret, &len);
      EVP_PKEY_CTX_free(pc);
      benchmark::DoNotOptimize(secret);
    }
  }
  for (EVP_PKEY* p : peers) EVP_PKEY_free(p);
  EVP_PKEY_free(mine);
}

// Lower-case hex, high half of the byte first: 0xa7 becomes "a7". The string is sized up front, so
// the loop only overwrites characters.
std::string Hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 15];
  }
  return out;
}

// Warm anchor: one AES-256-GCM seal of the 32-byte key per copy, nonce and cipher in hex.
void BM_SealAnchor(benchmark::State& state) {
  unsigned char key[32] = {1}, nonce[12] = {2}, plain[32] = {3}, out[32], tag[16];
  const int copies = static_cast<int>(state.range(0)) * kCertsPerBuddy;
  for (auto _ : state) {
    for (int i = 0; i < copies; ++i) {
      EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
      int len = 0;
      EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, nonce);
      EVP_EncryptUpdate(c, out, &len, plain, sizeof plain);
      // In GCM this writes no further bytes, but it completes the tag, so it must come before the
      // tag is fetched.
      EVP_EncryptFinal_ex(c, out + len, &len);
      EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
      EVP_CIPHER_CTX_free(c);
      // For each copy 24 characters of nonce, a colon, 64 of cipher and 32 of tag, 121 in all.
      std::string text = Hex(nonce, sizeof nonce) + ":" + Hex(out, sizeof out) + Hex(tag, sizeof tag);
      benchmark::DoNotOptimize(text);
    }
  }
}

// One 1 KiB text from a buddy whose certificate the context knows.
void BM_Decode1K(benchmark::State& state) {
  Bench b(1);
  const Certs& c = MakeCerts();
  // The sender: buddy0's first device, its key the peer key of that certificate.
  const CStringW sender = L"buddy0@x.test";
  // Certificate and serial are both taken from this one entry, so the serial in the message leads
  // to the certificate the text was encrypted with.
  const orva_data::PeerDeviceInfo_s& device = b.ctx.deviceListMgr.living_devices_[sender].begin()->second;
  // The same key material, filed as the sender's key and not as my own, so that decoding looks it
  // up as it would for a received message.
  ns_orva_messager::E2ESessionKey received = b.key;
  received.isMine = 0;
  received.owner = sender;
  b.ctx.sessions.QuerySessionWithSID(b.session, 1)->AddNewKey(b.ctx.crypto, received);
  Jvt::CipheredMessageContext cm;
  cm.senderJid = "buddy0@x.test";
  cm.senderCert = Jvt::WideToUTF8(device.cert_.view());
  cm.key = b.key.key;
  // The names cross here: keyId carries what E2ESessionKey calls threadID, while threadId below
  // carries the session's id. This value, the threadID set in Bench and the keyId of the body must
  // be equal for the key to be found.
  cm.keyId = "qc_bench";
  cm.threadId = Jvt::WideToUTF8(b.session.view());
  Jvt::CipherBlock block;
  block.text = CStringA(std::string(1024, 'm'));
  b.ctx.crypto->E2Ev2_EncCipheredMessage(cm, &block);
  // The first two outputs swap places: text1 carries out2 and text2 carries out1, with out3 in
  // text3. Putting them in numeric order would hand the decoder its fields exchanged.
  CStringA h1, h2, h3;
  b.ctx.crypto->DoHex(block.out2, &h1);
  b.ctx.crypto->DoHex(block.out1, &h2);
  b.ctx.crypto->DoHex(block.out3, &h3);
  tqn_xmpp::MessageBodyData body;
  body.bodyKind = 1;
  ns_orva_messager::actionType(body) = ns_orva_messager::kE2Ev2CipheredText;
  ns_orva_messager::keyId(body) = "qc_bench";
  ns_orva_messager::senderCsn(body) = Jvt::WideToUTF8(device.csn_.view());
  tqn_xmpp::MessageBodyExtItem item;
  item.text1 = Jvt::UTF8ToWide(h1.view());
  item.text2 = Jvt::UTF8ToWide(h2.view());
  item.text3 = Jvt::UTF8ToWide(h3.view());
  ns_orva_messager::cmItems(body).push_back(item);
  (void)c;
  CStringW out;
  // Checked once before the timing, since the loop does not look at the result: a decode that
  // fails early would otherwise be timed as a fast one.
  if (b.ctx.E2Ev2_DecodeMessage(body, sender, b.session, out, 0) != 0) state.SkipWithError("decode failed");
  int64_t decoded = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.ctx.E2Ev2_DecodeMessage(body, sender, b.session, out, 0));
    // The scripted sink records every call it gets (a messenger keeps none): emptied now and
    // then, so that the run does not time a record growing to a million entries.
    if ((++decoded & 4095) == 0) b.sink.calls.clear();
  }
}

void BM_GcmOpenAnchor(benchmark::State& state) {
  unsigned char key[32] = {1}, nonce[12] = {2}, plain[1024] = {3}, sealed[1024], tag[16], back[1024];
  int len = 0;
  // The text is sealed once, outside the timing; the loop then opens the same 1024 bytes over and
  // over with a new context each time, as a one-off open would.
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, nonce);
  EVP_EncryptUpdate(c, sealed, &len, plain, sizeof plain);
  EVP_EncryptFinal_ex(c, sealed + len, &len);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
  EVP_CIPHER_CTX_free(c);
  for (auto _ : state) {
    EVP_CIPHER_CTX* d = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(d, EVP_aes_256_gcm(), nullptr, key, nonce);
    EVP_DecryptUpdate(d, back, &len, sealed, sizeof sealed);
    // The expected tag has to be set before the final call, because that is where GCM compares it
    // and reports success or failure.
    EVP_CIPHER_CTX_ctrl(d, EVP_CTRL_GCM_SET_TAG, 16, tag);
    benchmark::DoNotOptimize(EVP_DecryptFinal_ex(d, back + len, &len));
    EVP_CIPHER_CTX_free(d);
  }
}

// Argument and iteration count become part of the reported name, as in
// "BM_BindCold/50/iterations:3". main looks the results up by those names, so a change here has to
// be repeated there.
BENCHMARK(BM_BindCold)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EcdhAnchor)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BindWarm)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SealAnchor)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
// No fixed iteration count: the library picks one, and the name stays the bare "BM_Decode1K" that
// main uses.
BENCHMARK(BM_Decode1K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GcmOpenAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // Each entry holds a label, the measured benchmark and its anchor. Both names carry the same
  // buddy count, so the two sides handle the same number of copies.
  bench::print_ratios(rep,
                      {{"bind cold, 50 buddies / ECDH", "BM_BindCold/50/iterations:3", "BM_EcdhAnchor/50/iterations:3"},
                       {"bind cold, 500 buddies / ECDH", "BM_BindCold/500/iterations:3",
                        "BM_EcdhAnchor/500/iterations:3"},
                       {"bind cold, 1000 buddies / ECDH", "BM_BindCold/1000/iterations:3",
                        "BM_EcdhAnchor/1000/iterations:3"},
                       {"bind warm, 50 buddies / GCM+hex", "BM_BindWarm/50/iterations:3",
                        "BM_SealAnchor/50/iterations:3"},
                       {"bind warm, 500 buddies / GCM+hex", "BM_BindWarm/500/iterations:3",
                        "BM_SealAnchor/500/iterations:3"},
                       {"bind warm, 1000 buddies / GCM+hex", "BM_BindWarm/1000/iterations:3",
                        "BM_SealAnchor/1000/iterations:3"},
                       {"decode 1 KiB / GCM open", "BM_Decode1K", "BM_GcmOpenAnchor"}},
                      "ours");
  // The entry is missing when a command-line filter left this benchmark out, hence the check
  // before printing. The aim of 100 ms for 10,000 copies allows 10 microseconds per copy.
  const auto cold = rep.seconds.find("BM_BindCold/1000/iterations:3");
  if (cold != rep.seconds.end())
    std::printf("\nbind cold, 1000 buddies: %.1f ms (aim: at most 100 ms)\n", cold->second * 1000.0);
  benchmark::Shutdown();
  return 0;
}
