// The social buddy list's search runs on every keystroke of the user interface's search box:
// the helper's SearchBuddies over 20,000 buddy items with a three-letter text. Anchor: a plain
// loop lower-casing the same names and searching the text in them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/xmpp/KVPTDataHelper.h"
#include "kestrinptappmodule/xmpp/TQNIMItems.h"
#include "outside/xenlink/xmpp_client.h"

namespace {

constexpr int kBuddies = 20000;

std::wstring SearchBenchName(int i) { return L"Buddy Person " + std::to_wstring(i * 7919 % 100000); }

void BM_SearchBuddies(benchmark::State& state) {
  CKVPTDataHelper helper;
  std::vector<tqn_xmpp::XmppBuddy> roster(kBuddies);
  for (int i = 0; i < kBuddies; ++i) {
    roster[static_cast<size_t>(i)].jid = Jvt::CStringW(L"u" + std::to_wstring(i) + L"@h");
    roster[static_cast<size_t>(i)].name = Jvt::CStringW(SearchBenchName(i));
  }
  helper.SetXmppBuddylist(roster);
  std::vector<ITQNBuddyItem*> found;
  for (auto _ : state) {
    found.clear();
    helper.SearchBuddies(Jvt::CStringW(L"567"), &found);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_SearchBuddies)->Unit(benchmark::kMillisecond);

void BM_LowerAndFindLoop(benchmark::State& state) {
  std::vector<Jvt::CStringW> names;
  for (int i = 0; i < kBuddies; ++i) names.emplace_back(SearchBenchName(i));
  std::vector<const Jvt::CStringW*> found;
  for (auto _ : state) {
    found.clear();
    Jvt::CStringW needle(L"567");
    needle.MakeLower();
    for (const Jvt::CStringW& n : names) {
      Jvt::CStringW lower(n);
      lower.MakeLower();
      if (lower.str().find(needle.str()) != std::wstring::npos) found.push_back(&n);
    }
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_LowerAndFindLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"SearchBuddies / lower-case-and-find loop", "BM_SearchBuddies", "BM_LowerAndFindLoop"}},
      "social buddy search");
}
