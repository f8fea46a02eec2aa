// The share send channels' packet work beside its anchor, measured in the same run: one 1080p
// share frame of 150 KB as the AS channel sends it (FU-A packets with elements 1, 4, 6 and 7 in
// three FEC groups, and the parity of the share FEC sender) and as the layered channels send it
// (elements 1, 3, 4, 6 and 7, parity of the video FEC sender), beside a memcpy of the frame.
// Aim: at most 1 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/base/buffer_pool.h"
#include "media/send/share_packetizer.h"
#include "media/send/video_fec.h"

namespace {

using namespace Pelam;

constexpr uint32_t kFrameBytes = 150 * 1024;

struct ShareRig {
  std::vector<uint8_t> frame = std::vector<uint8_t>(kFrameBytes);
  ShareRtpPacketizer packetizer;
  ShareFecSender fec;
  VideoFecSender layered_fec;
  ShareUnitInfo unit;
  CSimpleBufferPoolMostSharing pool{16};
  ShareRig() {
    for (uint32_t i = 0; i < kFrameBytes; ++i) frame[i] = static_cast<uint8_t>(i * 131 + 7);
    frame[0] = 0x41;
    packetizer.Init(4660, 1);
    // Two reports of 10 % loss: level 3 of the loss tracker.
    fec.OnLoss(400, 0);
    fec.OnLoss(400, 100);
    layered_fec.OnRemoteRequest(0, 100);
    unit.data = frame.data();
    unit.length = kFrameBytes;
    unit.timestamp = 90000;
    unit.frameIndex = 12;
    unit.referenceIndex = 11;
    unit.lastKeyIndex = 1;
    unit.temporalLayer = 2;
    unit.priorityCount = 3;
    unit.priorities[2] = 15;
    unit.fecOn = 1;
    unit.fecLevel = 1;
    unit.tagPair[0] = 1920;
    unit.tagPair[1] = 1080;
  }
};

// range(0): 0 the AS form, 1 the layered form; range(1): 1 with parity packets.
void BM_SharePackets(benchmark::State& state) {
  ShareRig rig;
  const bool layered = state.range(0) != 0, parity = state.range(1) != 0;
  SharePacketList media, fec;
  media.reserve(256);
  size_t packets = 0;
  for (auto _ : state) {
    if (layered) {
      rig.packetizer.PacketizeLayeredUnit(rig.unit, &rig.pool, &media);
      uint32_t bytes = 0;
      if (parity) rig.layered_fec.Build(media, 0, 0xFF, &rig.pool, &media, &bytes);
    } else {
      rig.packetizer.PacketizeUnit(rig.unit, &rig.pool, &media);
      if (parity) rig.fec.MakeFecPackets(media, &rig.pool, &fec);
    }
    packets = media.size() + fec.size();
    ReleaseBufferList(media);
    ReleaseBufferList(fec);
  }
  state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_SharePackets)->Name("share_send/as_fec_1080p")->Args({0, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharePackets)->Name("share_send/as_1080p")->Args({0, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharePackets)->Name("share_send/layered_fec_1080p")->Args({1, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharePackets)->Name("share_send/layered_1080p")->Args({1, 0})->Unit(benchmark::kMicrosecond);

void BM_AnchorMemcpy(benchmark::State& state) { bench::memcpy_anchor(state, kFrameBytes); }
BENCHMARK(BM_AnchorMemcpy)->Name("anchor/memcpy_frame")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"AS packets and FEC vs memcpy", "share_send/as_fec_1080p/0/1", "anchor/memcpy_frame"},
       {"AS packets alone vs memcpy", "share_send/as_1080p/0/0", "anchor/memcpy_frame"},
       {"layered packets and FEC vs memcpy", "share_send/layered_fec_1080p/1/1", "anchor/memcpy_frame"},
       {"layered packets alone vs memcpy", "share_send/layered_1080p/1/0", "anchor/memcpy_frame"}},
      "ours");
}
