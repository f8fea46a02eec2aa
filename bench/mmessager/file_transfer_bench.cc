// The file transfer manager's two hot paths: a progress report of the web-service module's
// download threads (from 1 and from 8 threads, each on its own request) beside an uncontended
// std::mutex lock plus one std::map assignment, the least a locked latest-report map can cost;
// and the transfer-state query of a message over 10,000 kept transfers beside one std::map
// look-up (aim: under 50 us).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"

namespace {

using ns_orva_messager::COrvaFileTransferManager;
using ns_orva_messager::COrvaMessage;
using ns_orva_messager::FileTransferProgressInfo;
using ns_orva_messager::SessionMessageKey_s;

constexpr int kKeptTransfers = 10000;

Jvt::CStringW Id(const wchar_t* prefix, int i) { return Jvt::CStringW(prefix) + Jvt::CStringW(std::to_wstring(i)); }

COrvaFileTransferManager& SharedManager() {
  static COrvaFileTransferManager* manager = new COrvaFileTransferManager;
  return *manager;
}

void BM_OnDownloadingProgress(benchmark::State& state) {
  COrvaFileTransferManager& manager = SharedManager();
  const Jvt::CStringW requestId = Id(L"request-", state.thread_index());
  uint64_t done = 1;
  for (auto _ : state) manager.OnDownloadingProgress(requestId, uint64_t{1} << 32, ++done);
}

void BM_LockedMapAnchor(benchmark::State& state) {
  std::mutex lock;
  std::map<std::wstring, std::pair<uint64_t, uint64_t>> reports;
  const std::wstring requestId = L"request-0";
  uint64_t done = 1;
  for (auto _ : state) {
    std::lock_guard<std::mutex> hold(lock);
    reports[requestId] = {uint64_t{1} << 32, ++done};
    benchmark::DoNotOptimize(reports);
  }
}

void BM_GetTransferInfo(benchmark::State& state) {
  COrvaFileTransferManager manager;
  for (int i = 0; i < kKeptTransfers; ++i) {
    manager.AddMessageFileTransfer(Id(L"r", i), SessionMessageKey_s{Id(L"m", i), L"s@x"}, 1000, 1, 0);
  }
  // The last one: a scan of the kept transfers goes all the way.
  COrvaMessage message(L"s@x", nullptr, &manager);
  message.m_messageId = Id(L"m", kKeptTransfers - 1);
  FileTransferProgressInfo info;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.GetTransferInfo(&message, info));
  }
}

void BM_MapLookupAnchor(benchmark::State& state) {
  std::map<std::pair<std::wstring, std::wstring>, int> items;
  for (int i = 0; i < kKeptTransfers; ++i) items[{L"s@x", L"m" + std::to_wstring(i)}] = i;
  const std::pair<std::wstring, std::wstring> wanted{L"s@x", L"m" + std::to_wstring(kKeptTransfers - 1)};
  for (auto _ : state) benchmark::DoNotOptimize(items.find(wanted));
}

BENCHMARK(BM_OnDownloadingProgress)->Threads(1)->UseRealTime();
BENCHMARK(BM_OnDownloadingProgress)->Threads(8)->UseRealTime();
BENCHMARK(BM_LockedMapAnchor)->UseRealTime();
BENCHMARK(BM_GetTransferInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapLookupAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"progress report, 1 thread", "BM_OnDownloadingProgress/real_time/threads:1", "BM_LockedMapAnchor/real_time"},
       {"progress report, 8 threads", "BM_OnDownloadingProgress/real_time/threads:8", "BM_LockedMapAnchor/real_time"},
       {"GetTransferInfo, 10,000 kept", "BM_GetTransferInfo", "BM_MapLookupAnchor"}},
      "transfer manager");
}
