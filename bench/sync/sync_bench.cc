// The list state data rebuilds its snapshot by copying every item after each change, so loading
// a list one AddItem at a time is quadratic. Anchor: one copy of a std::vector of the same
// call-history records. Printed: the time of one AddItem (averaged over loading the whole list)
// as a multiple of one copy of the full list (aim: at most 1.5), and one MergeFetched of 5,000
// fetched against 5,000 local records differing in 10% as a multiple of the same copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/sync/SyncableServiceData.h"

namespace {

using ns_orva_syncer::SyncableServiceData;
using Record = orva_data::CallHistoryInfo;

Record MakeRecord(int n) {
  Record r;
  r.value1 = n;
  r.value2 = n % 3;
  const std::wstring id = L"call-" + std::to_wstring(100000000 + n) + L"-4b1c-9e2f-3a7d";
  r.texts[0] = id;
  r.texts[1] = L"+1 408 555 " + std::to_wstring(1000 + n % 9000);
  r.texts[2] = L"Meeting room number " + std::to_wstring(n % 50);
  r.texts[3] = L"someone" + std::to_wstring(n) + L"@example.invalid";
  r.texts[4] = L"2026-12-14T10:00:00Z";
  r.value6 = 1700000000000LL + n;
  return r;
}

std::vector<Record> MakeRecords(int count, int first = 0) {
  std::vector<Record> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) out.push_back(MakeRecord(first + i));
  return out;
}

void BM_CopyList(benchmark::State& state) {
  const std::vector<Record> records = MakeRecords(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<Record> copy = records;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyList)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_AddItemOneByOne(benchmark::State& state) {
  const std::vector<Record> records = MakeRecords(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SyncableServiceData<2> data;
    for (const Record& r : records) data.AddItem(r);
    benchmark::DoNotOptimize(data.items.data());
  }
}
BENCHMARK(BM_AddItemOneByOne)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_MergeFetched(benchmark::State& state) {
  constexpr int kCount = 5000;
  const std::vector<Record> local = MakeRecords(kCount);
  // The server lacks the last 10% of the local records and has 10% of its own.
  std::vector<Record> fetched = MakeRecords(kCount - kCount / 10);
  for (const Record& r : MakeRecords(kCount / 10, 10 * kCount)) fetched.push_back(r);
  for (auto _ : state) {
    state.PauseTiming();
    auto data = std::make_unique<SyncableServiceData<2>>();
    data->items = local;  // as the owner loads its store
    data->RebuildSnapshot();
    data->state = ns_orva_syncer::Dirty;
    state.ResumeTiming();
    data->MergeFetched(fetched);
    benchmark::DoNotOptimize(data->items.data());
    state.PauseTiming();
    data.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MergeFetched)->Unit(benchmark::kMicrosecond);

double TimeOf(const bench::recording_reporter& rep, const std::string& name) {
  auto it = rep.times.find(name);
  return it == rep.times.end() ? 0 : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nratios (our time / one copy of the list):\n");
  for (int n : {500, 5000}) {
    const double add = TimeOf(rep, "BM_AddItemOneByOne/" + std::to_string(n));
    const double copy = TimeOf(rep, "BM_CopyList/" + std::to_string(n));
    if (add > 0 && copy > 0)
      std::printf("  one AddItem while loading %5d records   %6.2f (aim <= 1.5)\n", n,
                  add / n / copy);
  }
  const double merge = TimeOf(rep, "BM_MergeFetched");
  const double copy = TimeOf(rep, "BM_CopyList/5000");
  if (merge > 0 && copy > 0)
    std::printf("  MergeFetched 5000 vs 5000, 10%% differ   %6.2f\n", merge / copy);
  benchmark::Shutdown();
  return 0;
}
