// A page of 100 older messages arriving in a session that already caches 10,000: what
// COrvaChatSession::AddMessage costs for the whole page, beside std::sort of the 10,100 ids (the
// least an ordered insert of them can cost). The aim is a page under 2 ms.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/testing/MessageContainerStub.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::COrvaChatSession;
using ns_orva_messager::COrvaMessage;
using ns_orva_messager::IOrvaFile;
using ns_orva_messager::IOrvaMessage;

const wchar_t kSession[] = L"peer@corp.example";
constexpr int kCached = 10000;
constexpr int kPage = 100;

// The data model's message cache reduced to what the session asks of it.
class Messages : public ns_orva_messager::testing::MessageContainerStub {
 public:
  Messages() {
    for (int i = 0; i < kCached + kPage; ++i) {
      auto m = std::make_unique<COrvaMessage>(kSession, nullptr, nullptr);
      // Guid-like ids; the page (i < kPage) is older than everything cached.
      m->m_messageId = CStringW(L"0f3c" + std::to_wstring(1000003LL * i % 9999991) + L"-a1b2-" + std::to_wstring(i));
      m->m_messageTime = Jvt::Time::FromTimeT(static_cast<time_t>(1600000000 + i));
      m->SetServerTime(1600000000000LL + i * 1000LL);
      m->m_isReaded = 1;
      order.push_back(m.get());
      byId[m->m_messageId] = std::move(m);
    }
  }
  IOrvaMessage* GetMessage(const CStringW&, const CStringW& id) override { return Find(id); }
  IOrvaMessage* FindMessage(const CStringW&, const CStringW& id) override { return Find(id); }
  IOrvaMessage* QueryMessageByServerTime(const CStringW&, int64_t, int32_t) override { return nullptr; }
  IOrvaMessage* FindMessageByServerTime(const CStringW&, int64_t) override { return nullptr; }
  IOrvaMessage* QueryMessageByXMPPGuid(const CStringW&, const CStringW& id) override { return Find(id); }
  void SaveMessage(IOrvaMessage*) override {}
  void UpdateFileOfMessage(IOrvaFile*) override {}
  bool SetSessionText(const CStringW&, const CStringW&) override { return false; }
  bool GetSessionText(const CStringW&, CStringW&) override { return false; }
  COrvaMessage* Find(const CStringW& id) {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second.get();
  }
  std::map<CStringW, std::unique_ptr<COrvaMessage>> byId;
  std::vector<COrvaMessage*> order;  // oldest first
};

Messages& Shared() {
  static Messages m;
  return m;
}

void BM_AddOlderPage(benchmark::State& state) {
  Messages& m = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<COrvaChatSession>(nullptr, nullptr, &m, nullptr);
    session->SetOneToOneSessionID(kSession);
    for (int i = kPage; i < kCached + kPage; ++i) session->AddMessage(m.order[static_cast<size_t>(i)], 0);
    state.ResumeTiming();
    // The older page, newest of it first, as a history page arrives.
    for (int i = kPage - 1; i >= 0; --i) session->AddMessage(m.order[static_cast<size_t>(i)], 0);
    state.PauseTiming();
    if (session->GetMessageCount() != kCached + kPage) state.SkipWithError("page not cached");
    session.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddOlderPage)->Unit(benchmark::kMicrosecond);

void BM_SortIdsAnchor(benchmark::State& state) {
  std::vector<CStringW> ids;
  for (COrvaMessage* msg : Shared().order) ids.push_back(msg->m_messageId);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CStringW> copy = ids;
    state.ResumeTiming();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_SortIdsAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"older page of 100 into 10,000", "BM_AddOlderPage", "BM_SortIdsAnchor"}}, "chat session");
}
