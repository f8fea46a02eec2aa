// The video send channel's packet work beside its anchor, measured in the same run: one 1080p
// frame of 150 KB cut into FU-A packets with the extension elements, in protection groups of at
// most 64, and its parity packets at FEC level 2, beside a memcpy of the frame.
// Aim: at most 1 ms a frame and at most 10 times the memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/base/buffer_pool.h"
#include "media/send/video_fec.h"
#include "media/send/video_packetizer.h"

namespace {

using namespace Pelam;

constexpr uint32_t kFrameBytes = 150 * 1024;

// range(0): 1 with parity packets, 0 the packets alone.
void BM_PacketsAndFec(benchmark::State& state) {
  std::vector<uint8_t> frame(kFrameBytes);
  for (uint32_t i = 0; i < kFrameBytes; ++i) frame[i] = static_cast<uint8_t>(i * 131 + 7);
  frame[0] = 0x41;
  VideoRtpPacketizer packetizer;
  packetizer.Init(0x1234, 0, 0);
  VideoFecSender fec;
  fec.OnRemoteRequest(0, 40);  // level 1: tiers 0 and 1
  const uint8_t nibbles[2] = {0, 5};
  VideoPacketFrame f;
  f.has_fec_level = true;
  f.fec_level = 2;
  f.protect = true;
  f.priorities = nibbles;
  f.priority_count = 2;
  CSimpleBufferPoolMostSharing pool(16);
  std::vector<CSimpleBuffer*> list;
  list.reserve(512);
  size_t packets = 0;
  for (auto _ : state) {
    packetizer.Packetize(frame.data(), kFrameBytes, f, &pool, &list);
    uint32_t bytes = 0;
    if (state.range(0) != 0) fec.Build(list, 0, 0xFF, &pool, &list, &bytes);
    packets = list.size();
    for (CSimpleBuffer* b : list) b->Release();
    list.clear();
  }
  state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_PacketsAndFec)->Name("send/packets_fec_1080p")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacketsAndFec)->Name("send/packets_1080p")->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_AnchorMemcpy(benchmark::State& state) { bench::memcpy_anchor(state, kFrameBytes); }
BENCHMARK(BM_AnchorMemcpy)->Name("anchor/memcpy_frame")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"packets and FEC vs memcpy (aim: 10)", "send/packets_fec_1080p/1", "anchor/memcpy_frame"},
       {"packets alone vs memcpy", "send/packets_1080p/0", "anchor/memcpy_frame"}},
      "ours");
}
