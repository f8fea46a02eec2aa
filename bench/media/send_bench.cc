// The video send channel's packet work beside its anchor, measured in the same run: one 1080p
// frame of 150 KB cut into FU-A packets with the extension elements, in protection groups of at
// most 64, and its parity packets at FEC level 2, beside a memcpy of the frame.
// Aim: at most 1 ms a frame and at most 10 times the memcpy.
// Beside them, the parity rows alone (the frame's media packets in groups of 64, as many rows a
// group as the sender makes at level 2) through each form of the FEC row arithmetic that runs
// here (the portable loop and the vector forms FecCombine chooses from), one row at a time as
// FecCombine and all the rows of a group together as FecCombineRows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/base/buffer_pool.h"
#include "media/receive/fec_code.h"
#include "media/receive/fec_combine_forms.h"
#include "media/send/video_fec.h"
#include "media/send/video_packetizer.h"

namespace {

using namespace Pelam;

constexpr uint32_t kFrameBytes = 150 * 1024;

// The frame, the packetiser and the FEC sender both benchmarks start from.
struct SendRig {
  std::vector<uint8_t> frame = std::vector<uint8_t>(kFrameBytes);
  VideoRtpPacketizer packetizer;
  VideoFecSender fec;
  uint8_t nibbles[2] = {0, 5};
  VideoPacketFrame f;
  CSimpleBufferPoolMostSharing pool{16};
  SendRig() {
    for (uint32_t i = 0; i < kFrameBytes; ++i) frame[i] = static_cast<uint8_t>(i * 131 + 7);
    frame[0] = 0x41;
    packetizer.Init(0x1234, 0, 0);
    fec.OnRemoteRequest(0, 40);  // level 1: tiers 0 and 1
    f.has_fec_level = true;
    f.fec_level = 2;
    f.protect = true;
    f.priorities = nibbles;
    f.priority_count = 2;
  }
  void Packetize(std::vector<CSimpleBuffer*>* list) { packetizer.Packetize(frame.data(), kFrameBytes, f, &pool, list); }
  void AddFec(std::vector<CSimpleBuffer*>* list) {
    uint32_t bytes = 0;
    fec.Build(*list, 0, 0xFF, &pool, list, &bytes);
  }
};

// range(0): 1 with parity packets, 0 the packets alone.
void BM_PacketsAndFec(benchmark::State& state) {
  SendRig rig;
  std::vector<CSimpleBuffer*> list;
  list.reserve(512);
  size_t packets = 0;
  for (auto _ : state) {
    rig.Packetize(&list);
    if (state.range(0) != 0) rig.AddFec(&list);
    packets = list.size();
    for (CSimpleBuffer* b : list) b->Release();
    list.clear();
  }
  state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_PacketsAndFec)->Name("send/packets_fec_1080p")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacketsAndFec)->Name("send/packets_1080p")->Arg(0)->Unit(benchmark::kMicrosecond);

// range(0): the form (FecCombineForm); range(1): 1 for all the rows of a group together.
void BM_FecRows(benchmark::State& state) {
  const auto form = static_cast<FecCombineForm>(state.range(0));
  const bool together = state.range(1) != 0;
  if (!FecCombineFormRuns(form)) {
    state.SkipWithError("the form does not run on this processor");
    return;
  }
  state.SetLabel(FecCombineFormName(form));
  SendRig rig;
  std::vector<CSimpleBuffer*> list;
  rig.Packetize(&list);
  const size_t media = list.size();
  rig.AddFec(&list);  // to learn the rows a group gets
  const uint32_t groups = static_cast<uint32_t>((media + kFecMaxK - 1) / kFecMaxK);
  const uint32_t rows = groups == 0 ? 0 : static_cast<uint32_t>((list.size() - media) / groups);
  std::vector<const uint8_t*> sources;
  std::vector<uint32_t> lengths;
  uint32_t longest = 0;
  for (size_t i = 0; i < media; ++i) {
    sources.push_back(list[i]->Data());
    lengths.push_back(list[i]->Length());
    if (list[i]->Length() > longest) longest = list[i]->Length();
  }
  std::vector<uint8_t> parity(static_cast<size_t>(longest) * (rows > 0 ? rows : 1));
  std::vector<const uint8_t*> coefRows(rows);
  std::vector<uint8_t*> outs(rows);
  for (auto _ : state) {
    for (uint32_t g = 0; g < groups; ++g) {
      const uint32_t first = g * kFecMaxK;
      const uint32_t k = static_cast<uint32_t>(media - first < kFecMaxK ? media - first : kFecMaxK);
      const uint8_t* matrix = FecGetMatrix(k, k + rows);
      for (uint32_t r = 0; r < rows; ++r) {
        coefRows[r] = matrix + static_cast<size_t>(k + r) * k;
        outs[r] = parity.data() + static_cast<size_t>(r) * longest;
        if (!together) {
          FecCombineWithForm(form, coefRows[r], k, sources.data() + first, lengths.data() + first, outs[r], longest);
        }
      }
      if (together) {
        FecCombineRowsWithForm(form, coefRows.data(), rows, k, sources.data() + first, lengths.data() + first,
                               outs.data(), longest);
      }
    }
    benchmark::DoNotOptimize(parity.data());
  }
  state.counters["rows"] = static_cast<double>(rows * groups);
  for (CSimpleBuffer* b : list) b->Release();
}
BENCHMARK(BM_FecRows)
    ->Name("send/fec_rows_1080p")
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_AnchorMemcpy(benchmark::State& state) { bench::memcpy_anchor(state, kFrameBytes); }
BENCHMARK(BM_AnchorMemcpy)->Name("anchor/memcpy_frame")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"packets and FEC vs memcpy (aim: 10)", "send/packets_fec_1080p/1", "anchor/memcpy_frame"},
       {"packets alone vs memcpy", "send/packets_1080p/0", "anchor/memcpy_frame"},
       {"FEC rows one by one, portable", "send/fec_rows_1080p/0/0", "anchor/memcpy_frame"},
       {"FEC rows one by one, ssse3", "send/fec_rows_1080p/1/0", "anchor/memcpy_frame"},
       {"FEC rows one by one, avx2", "send/fec_rows_1080p/2/0", "anchor/memcpy_frame"},
       {"FEC rows one by one, gfni-avx2", "send/fec_rows_1080p/3/0", "anchor/memcpy_frame"},
       {"FEC rows one by one, gfni-avx512", "send/fec_rows_1080p/4/0", "anchor/memcpy_frame"},
       {"FEC rows together, portable", "send/fec_rows_1080p/0/1", "anchor/memcpy_frame"},
       {"FEC rows together, ssse3", "send/fec_rows_1080p/1/1", "anchor/memcpy_frame"},
       {"FEC rows together, avx2", "send/fec_rows_1080p/2/1", "anchor/memcpy_frame"},
       {"FEC rows together, gfni-avx2", "send/fec_rows_1080p/3/1", "anchor/memcpy_frame"},
       {"FEC rows together, gfni-avx512", "send/fec_rows_1080p/4/1", "anchor/memcpy_frame"}},
      "ours");
}
