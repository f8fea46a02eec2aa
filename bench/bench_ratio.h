// The shared main of the benchmarks: runs every registered benchmark, then prints the ratio of
// each measured figure to the anchor measured in the same run (time ours / time anchor, so
// below 1.0 is faster than the anchor).
#pragma once

#include <functional>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct ratio_pair {
  const char* what;     // printed description
  const char* subject;  // benchmark name of our figure
  const char* anchor;   // benchmark name of the anchor
};

// Keeps the real time per iteration of every run by name, in the benchmark's display unit
// (times) and in seconds (seconds: a subject shown in milliseconds beside an anchor shown in
// nanoseconds must still compare), and prints as the console does.
class recording_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
      seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> seconds;
};

inline void print_ratios(const recording_reporter& rep, std::initializer_list<ratio_pair> pairs,
                         const char* subject_label) {
  std::printf("\nratios (%s time / anchor time):\n", subject_label);
  for (const auto& p : pairs) {
    const auto a = rep.seconds.find(p.subject), b = rep.seconds.find(p.anchor);
    if (a == rep.seconds.end() || b == rep.seconds.end() || b->second <= 0) {
      std::printf("  %-38s (not measured)\n", p.what);
      continue;
    }
    std::printf("  %-38s %6.2f\n", p.what, a->second / b->second);
  }
}

// The memcpy anchor: one copy of a block of `bytes` per iteration.
inline void memcpy_anchor(benchmark::State& state, size_t bytes) {
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
}

// `before_shutdown` runs after the ratios are printed (e.g. to free what the benchmarks kept).
inline int run_and_print_ratios(int argc, char** argv, std::initializer_list<ratio_pair> pairs,
                                const char* subject_label, const std::function<void()>& before_shutdown = {}) {
  benchmark::Initialize(&argc, argv);
  recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  print_ratios(rep, pairs, subject_label);
  if (before_shutdown) before_shutdown();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
