// The update package's MD5 (Halbrek::MD5) over 256 MiB beside OpenSSL's MD5 of the same bytes.
// Aim: our time at most 1.25 times OpenSSL's (at least 0.8 of its speed). And the package
// checksum thread over a 4 MiB package beside its floor, 4,096 pauses of 1 ms (one before each
// 1024-byte read): the digest and the reads should add little to the pauses.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kestrinptappmodule/update/AutoUpdateMgr.h"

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

constexpr size_t kPackage = size_t(4) << 20;

const std::string& PackageFile() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "update_bench_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    const std::vector<uint8_t>& d = Data();
    for (size_t at = 0; fd >= 0 && at < kPackage;) {
      const ssize_t n = ::write(fd, d.data() + at, kPackage - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    return std::string(name.data());
  }();
  return path;
}

void BM_CheckSumThread(benchmark::State& state) {
  const Jvt::CStringW path = Jvt::UTF8ToWide(PackageFile());
  for (auto _ : state) {
    PackageCheckSumJob job;
    job.filePath = path;
    job.expectedSum = L"-";  // never matches: the signature check is not part of this figure
    CTQNAutoUpdataMgr::CValidatePackageCheckSumThread thread(&job);
    thread.ThreadProc();
    benchmark::DoNotOptimize(job.computedSum);
  }
}

void BM_CheckSumFloor(benchmark::State& state) {
  for (auto _ : state) {
    for (size_t i = 0; i < kPackage / 1024; ++i) Jvt::CThread::Sleep(1);
  }
}

BENCHMARK(BM_HalbrekMD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslMD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckSumThread)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CheckSumFloor)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  const int rc = bench::run_and_print_ratios(
      argc, argv,
      {{"MD5 over 256 MiB (aim <= 1.25)", "BM_HalbrekMD5", "BM_OpenSslMD5"},
       // A fixed iteration count is part of the name the runner reports.
       {"checksum thread, 4 MiB package, beside 4,096 pauses of 1 ms",
        "BM_CheckSumThread/iterations:2", "BM_CheckSumFloor/iterations:2"}},
      "Halbrek::MD5 / checksum thread");
  ::unlink(PackageFile().c_str());
  return rc;
}
