// The update package's MD5 (Halbrek::MD5) over 256 MiB beside OpenSSL's MD5 of the same bytes.
// Aim: our time at most 1.25 times OpenSSL's (at least 0.8 of its speed).
#include <openssl/evp.h>

#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/update/HalbrekMD5.h"

namespace {

constexpr size_t kBytes = size_t(256) << 20;
constexpr size_t kRead = 1024;  // the checksum thread's read size

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kBytes);
    uint32_t x = 2463534242u;
    for (uint8_t& b : d) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    return d;
  }();
  return data;
}

void BM_HalbrekMD5(benchmark::State& state) {
  const std::vector<uint8_t>& d = Data();
  for (auto _ : state) {
    Halbrek::MD5 m;
    for (size_t at = 0; at < d.size(); at += kRead) m.Update(d.data() + at, kRead);
    m.Final();
    benchmark::DoNotOptimize(m.Digest());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_OpenSslMD5(benchmark::State& state) {
  const std::vector<uint8_t>& d = Data();
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (size_t at = 0; at < d.size(); at += kRead) EVP_DigestUpdate(ctx, d.data() + at, kRead);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

BENCHMARK(BM_HalbrekMD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslMD5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(argc, argv, {{"MD5 over 256 MiB (aim <= 1.25)", "BM_HalbrekMD5", "BM_OpenSslMD5"}},
                                     "Halbrek::MD5");
}
