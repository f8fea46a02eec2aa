// 10,000 chat stanzas with extension elements per iteration: into records (our bounds, the
// parse and the mapping), records into stanzas, and the anchor, libstrophe parsing the same
// stanzas alone.
#include <strophe.h>

#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "outside/xenlink/message_map.h"

namespace {

using namespace tqn_xmpp;

constexpr int kStanzas = 10000;

void fill(XmppMessageData& m, int i) {
  m.type = 1;
  m.to = L"bob@example.test";
  m.from = L"alice@example.test/desk";
  m.messageId = Jvt::IntToStringW(i);
  m.body = L"a chat message of ordinary length, with an accent \u00e9 and a number";
  m.serverTime = L"1700000000123";
  m.senderName = L"Alice";
  m.fileKind = 1;
  m.extensions.push_back({{1, 2, 3, 4}, L"ext", L"value"});
  m.atList = {L"carol@example.test"};
  m.bodyPart.common[7] = L"kind0";
}

const std::vector<std::string>& stanzas() {
  static const std::vector<std::string> s = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kStanzas; ++i) {
      XmppMessageData m;
      fill(m, i);
      v.push_back(outside::xenlink::RecordToStanza(m));
    }
    return v;
  }();
  return s;
}

void BM_StanzasToRecords(benchmark::State& state) {
  const auto& in = stanzas();
  for (auto _ : state) {
    for (const auto& s : in) {
      XmppMessageData m;
      bool ok = outside::xenlink::StanzaToRecord(s, &m, nullptr);
      benchmark::DoNotOptimize(ok);
    }
  }
}

void BM_RecordsToStanzas(benchmark::State& state) {
  std::vector<XmppMessageData> recs(kStanzas);
  for (int i = 0; i < kStanzas; ++i) fill(recs[static_cast<size_t>(i)], i);
  for (auto _ : state) {
    for (const auto& m : recs) {
      std::string s = outside::xenlink::RecordToStanza(m);
      benchmark::DoNotOptimize(s.data());
    }
  }
}

void BM_LibstropheParseAlone(benchmark::State& state) {
  const auto& in = stanzas();
  xmpp_initialize();
  xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
  for (auto _ : state) {
    for (const auto& s : in) {
      xmpp_stanza_t* st = xmpp_stanza_new_from_string(ctx, s.c_str());
      benchmark::DoNotOptimize(st);
      if (st) xmpp_stanza_release(st);
    }
  }
  xmpp_ctx_free(ctx);
}

BENCHMARK(BM_StanzasToRecords)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsToStanzas)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibstropheParseAlone)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"stanzas into records", "BM_StanzasToRecords/real_time", "BM_LibstropheParseAlone/real_time"},
       {"records into stanzas", "BM_RecordsToStanzas/real_time", "BM_LibstropheParseAlone/real_time"}},
      "ours");
}
