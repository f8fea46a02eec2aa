// The share proxy's data path per 1200-byte type-1 message as it arrives from the socket:
// AES-256-ECB deciphering, the pad check, the real QoS receiver and the copy into the receive
// channel (a double that takes the packet), against the anchors of deciphering the same bytes
// with EVP alone and of a memcpy of them. The aim is at most three times the decipher alone.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/engine/content.h"
#include "skylent/server/asproxy_server.h"
#include "skylent/server/tests/asproxy_doubles.h"
#include "tp/qos_pdu.h"
#include "util/msg_db.h"

namespace {

constexpr size_t kMessage = 1200;  // plain message: type byte, QoS header, RTP packet
const uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The plain message with QoS and RTP sequence number `seq`.
std::vector<uint8_t> plain_message(uint16_t seq) {
  std::vector<uint8_t> m(kMessage, 0x5a);
  m[0] = 1;
  tqn::qos_packet_header_t h;
  h.sequence = seq;
  h.send_time = 1000u + seq;
  h.store(m.data() + 1);
  uint8_t* rtp = m.data() + 1 + tqn::kQosPacketHeaderSize;
  rtp[0] = 0x80;
  rtp[1] = 99;
  rtp[2] = static_cast<uint8_t>(seq >> 8);
  rtp[3] = static_cast<uint8_t>(seq);
  return m;
}

// Enciphers as the sender does: AES-256-ECB with the key zero-filled to 32 bytes and the
// standard padding.
std::vector<uint8_t> encipher(const std::vector<uint8_t>& plain) {
  uint8_t key[32] = {};
  std::memcpy(key, kKey, sizeof kKey);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_256_ecb(), nullptr, key, nullptr);
  std::vector<uint8_t> out(plain.size() + 16);
  int n = 0, f = 0;
  EVP_EncryptUpdate(c, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(c, out.data() + n, &f);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(n + f));
  return out;
}

// Every QoS sequence number's enciphered message. ECB enciphers each 16-byte block on its own and
// the sequence numbers lie in the first block, so one enciphered tail and 65536 first blocks
// give every message of a wrapping stream without 80 MB of ciphertext.
struct stream_t {
  std::vector<uint8_t> tail;                        // the enciphered message after its first block
  std::vector<std::array<uint8_t, 16>> heads;      // the first block per sequence number
  stream_t() : heads(65536) {
    for (uint32_t s = 0; s < 65536; ++s) {
      const std::vector<uint8_t> e = encipher(plain_message(static_cast<uint16_t>(s)));
      std::memcpy(heads[s].data(), e.data(), 16);
      if (s == 0) tail.assign(e.begin() + 16, e.end());
    }
  }
  size_t size() const { return 16 + tail.size(); }
  void fill(uint16_t seq, uint8_t* out) const {
    std::memcpy(out, heads[seq].data(), 16);
    std::memcpy(out + 16, tail.data(), tail.size());
  }
};

const stream_t& stream() {
  static const stream_t s;
  return s;
}

void BM_DataPath(benchmark::State& state) {
  const stream_t& s = stream();
  Pelam::SetDSSessionCreator(&asproxy_test::create_session);
  asproxy_test::g_copy_rtp = true;
  {
    tqn::ref_auto_ptr<asproxy_server> server(new asproxy_server(nullptr));
    server->set_crypto(kKey, sizeof kKey, kKey, sizeof kKey);
    tqn::ref_auto_ptr<asproxy_data_adaptor> d(new asproxy_data_adaptor(server.get()));
    EVP_CIPHER_CTX* enc = nullptr;
    EVP_CIPHER_CTX* dec = nullptr;
    if (!server->create_data_crypto_ctx(&enc, &dec) || !d->build_pipeline(0, 0)) {
      state.SkipWithError("the pipeline could not be built");
      return;
    }
    d->set_crypto(enc, dec);
    asproxy_test::null_socket socket;
    std::vector<uint8_t> wire(s.size());
    uint16_t seq = 0;
    for (auto _ : state) {
      s.fill(seq++, wire.data());
      tqn::msg_db_t* m = tqn::msg_db_t::new_instance(static_cast<uint32_t>(wire.size()));
      m->_write(wire.data(), static_cast<uint32_t>(wire.size()), nullptr);
      d->on_data_indicate(m, &socket, nullptr);
      m->release();
    }
    if (asproxy_test::g_rtp_copy.size() != kMessage - 1 - tqn::kQosPacketHeaderSize)
      state.SkipWithError("the channel did not receive the packets");
    d->teardown_pipeline();
    server->on_stop_server();
  }
  asproxy_test::g_copy_rtp = false;
  asproxy_test::reset_log();
  Pelam::SetDSSessionCreator(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}

// The anchor: the same bytes deciphered by EVP alone (the server's own context set-up).
void BM_EvpDecipher(benchmark::State& state) {
  const stream_t& s = stream();
  uint8_t key[32] = {};
  std::memcpy(key, kKey, sizeof kKey);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(c, EVP_aes_256_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  std::vector<uint8_t> wire(s.size()), plain(s.size() + 16);
  uint16_t seq = 0;
  for (auto _ : state) {
    s.fill(seq++, wire.data());
    int n = 0;
    EVP_DecryptUpdate(c, plain.data(), &n, wire.data(), static_cast<int>(wire.size()));
    benchmark::DoNotOptimize(plain.data());
  }
  EVP_CIPHER_CTX_free(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}

void BM_Memcpy(benchmark::State& state) { bench::memcpy_anchor(state, stream().size()); }

BENCHMARK(BM_DataPath);
BENCHMARK(BM_EvpDecipher);
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(argc, argv,
                                     {{"data path / EVP decipher (aim <= 3)", "BM_DataPath", "BM_EvpDecipher"},
                                      {"data path / memcpy", "BM_DataPath", "BM_Memcpy"},
                                      {"EVP decipher / memcpy", "BM_EvpDecipher", "BM_Memcpy"}},
                                     "share proxy");
}
