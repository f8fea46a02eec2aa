// Benchmarks of the media engine core, each beside its anchor measured in the same run:
//   a 1080p frame from the frame allocator (Alloc, write one byte per page, Release) beside
//     malloc/free of the same bytes with the same writes;
//   delivery of one frame through a tee to four consumers beside four direct virtual calls.
// After the table, the ratios (engine time / anchor time; below 1 is faster) are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/bench_ratio.h"
#include "media/base/video_frame.h"
#include "media/nodes/video_tee.h"

namespace {

using namespace Pelam;

constexpr uint32_t k1080p = 1920 * 1080 * 3 / 2;

void Touch(uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 4096) p[i] = static_cast<uint8_t>(i);
  benchmark::ClobberMemory();
}

void BM_FramePool(benchmark::State& state) {
  IVideoFrameAllocator* allocator = nullptr;
  CreateVideoFrameAllocator(64, &allocator);
  for (auto _ : state) {
    IVideoFrame* f = nullptr;
    allocator->Alloc(k1080p, &f);
    uint8_t* data = nullptr;
    f->GetData(&data);
    Touch(data, k1080p);
    f->Release();
  }
  allocator->Release();
}
BENCHMARK(BM_FramePool)->Name("frame/pool");

void BM_FrameMalloc(benchmark::State& state) {
  for (auto _ : state) {
    auto* p = static_cast<uint8_t*>(std::malloc(k1080p + 64));
    Touch(p, k1080p);
    std::free(p);
  }
}
BENCHMARK(BM_FrameMalloc)->Name("frame/malloc");

class CCountingConsumer final : public CTqnUnknown, public IVideoInput {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo*) override {
    benchmark::DoNotOptimize(frame);
    m_sum += timeMs;
    return PELAM_OK;
  }
  uint64_t m_sum = 0;
};

void BM_TeeDeliver(benchmark::State& state) {
  ITqnUnknown* tee = nullptr;
  CreateVideoTee(&tee);
  IVideoTeeOutput* out = nullptr;
  IVideoInput* in = nullptr;
  QueryInterfaceAs(tee, &out);
  QueryInterfaceAs(tee, &in);
  CCountingConsumer* consumers[4];
  for (auto*& c : consumers) {
    c = new CCountingConsumer();
    c->AddRef();
    out->Add(c);
  }
  uint32_t t = 0;
  for (auto _ : state) in->Receive(nullptr, t++, nullptr);
  for (auto* c : consumers) {
    out->Remove(c);
    c->Release();
  }
  in->Release();
  out->Release();
  tee->Release();
}
BENCHMARK(BM_TeeDeliver)->Name("deliver/tee4");

void BM_DirectDeliver(benchmark::State& state) {
  IVideoInput* consumers[4];
  for (auto*& c : consumers) {
    auto* cc = new CCountingConsumer();
    cc->AddRef();
    c = cc;
  }
  uint32_t t = 0;
  for (auto _ : state) {
    for (auto* c : consumers) c->Receive(nullptr, t, nullptr);
    ++t;
  }
  for (auto* c : consumers) c->Release();
}
BENCHMARK(BM_DirectDeliver)->Name("deliver/direct4");

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(argc, argv, {
      {"1080p frame alloc+touch+release", "frame/pool", "frame/malloc"},
      {"tee delivery to 4 consumers", "deliver/tee4", "deliver/direct4"},
  }, "engine");
}
