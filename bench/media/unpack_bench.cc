// The plain RTP unpacker (timestamp groups, H.264 payload format) over a 1080p stream at 20
// Mbit/s (x264, made once a run) cut into RTP packets as a standards-based sender cuts them:
// parameter sets and SEI aggregated in STAP-A, slices in FU-A runs of 1200 bytes. Measured in the
// same run as the anchor:
//   the stream's packets in order, each offered to the unpacker with the frames drained after
//     it, as the receive channel's unpacking thread does (packets a second);
//   the same with every twentieth pair of packets swapped (light reordering);
//   the anchor: a memcpy of every packet's payload bytes (the one copy per NAL unit the
//     unpacker makes). Aim: at most 2 times the anchor.
// Beside them, the same packets in order through the marker-cut and the timestamp-cut unpackers
// (the stream's markers and timestamps serve both), each beside the same anchor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/media/h264_stream_bench.h"
#include "media/base/buffer_pool.h"
#include "media/receive/receive_test_support.h"
#include "media/receive/video_unpacker.h"

namespace {

using namespace Pelam;
using namespace h264bench;

constexpr size_t kFuPayload = 1200;

// The stream's packets, each a pooled buffer held for the whole run.
struct Packets {
  std::vector<CSimpleBuffer*> inOrder;
  std::vector<CSimpleBuffer*> reordered;
  size_t payloadBytes = 0;
  size_t stapA = 0, fuA = 0, single = 0;
  bool ok = false;
};

Bytes RtpPacket(uint16_t seq, uint32_t ts, bool marker, const Bytes& payload) {
  rxtest::RtpSpec s;
  s.payloadType = 96;
  s.sequence = seq;
  s.timestamp = ts;
  s.ssrc = 0x1080;
  s.marker = marker;
  s.payload = payload;
  return rxtest::MakeRtp(s);
}

const Packets& ThePackets() {
  static CSimpleBufferPoolMostSharing pool{16};
  static const Packets packets = [] {
    Packets out;
    const Stream s = MakeStream(UNPACK_BENCH_X264, "unpack_bench");
    if (!s.ok) return out;
    std::vector<Bytes> wire;
    uint16_t seq = 65000;  // the numbers wrap inside the run
    uint32_t ts = 0xFFF00000u;
    for (const Picture& p : s.pictures) {
      // Units that give no picture go together in one STAP-A; the slice alone or in FU-A.
      Bytes stap{0x18};
      for (size_t i = 0; i + 1 < p.units.size(); ++i) {
        const Bytes& u = p.units[i];
        stap.push_back(uint8_t(u.size() >> 8));
        stap.push_back(uint8_t(u.size()));
        stap.insert(stap.end(), u.begin(), u.end());
      }
      if (stap.size() > 1) {
        wire.push_back(RtpPacket(seq++, ts, false, stap));
        ++out.stapA;
      }
      const Bytes& slice = p.units.back();
      if (slice.size() <= kFuPayload) {
        wire.push_back(RtpPacket(seq++, ts, true, slice));
        ++out.single;
      } else {
        for (size_t at = 1; at < slice.size(); at += kFuPayload) {
          const size_t n = std::min(kFuPayload, slice.size() - at);
          Bytes fu{uint8_t((slice[0] & 0xE0) | 28),
                   uint8_t((at == 1 ? 0x80 : 0) | (at + n == slice.size() ? 0x40 : 0) | (slice[0] & 0x1F))};
          fu.insert(fu.end(), slice.begin() + long(at), slice.begin() + long(at + n));
          wire.push_back(RtpPacket(seq++, ts, at + n == slice.size(), fu));
          ++out.fuA;
        }
      }
      ts += 3000;
    }
    for (const Bytes& w : wire) {
      out.inOrder.push_back(rxtest::NewBuffer(pool, w));
      out.payloadBytes += w.size() - 12;
    }
    out.reordered = out.inOrder;
    for (size_t i = 10; i + 1 < out.reordered.size(); i += 20) std::swap(out.reordered[i], out.reordered[i + 1]);
    out.ok = true;
    return out;
  }();
  return packets;
}

// Each packet offered, then the frames drained, as the receive channel's unpacking thread does.
template <class Unpacker>
size_t UnpackAll(Unpacker& unpacker, const std::vector<CSimpleBuffer*>& list, CSimpleBufferPoolBase& frames) {
  size_t pictures = 0;
  unpacker.Start();
  UnpackedVideoFrameList out;
  for (CSimpleBuffer* packet : list) {
    unpacker.InputPacket(packet);
    unpacker.OutputFrames(&frames, out);
    pictures += out.size();
    out.clear();  // gives the buffers back
  }
  return pictures;
}

// unpackerKind as CreateVideoUnpacker2 (0 the timestamp-grouping base unpacker).
void Unpack(benchmark::State& state, bool reordered, int unpackerKind) {
  const Packets& p = ThePackets();
  if (!p.ok) {
    state.SkipWithError("no stream (x264 missing?)");
    return;
  }
  const std::vector<CSimpleBuffer*>& list = reordered ? p.reordered : p.inOrder;
  CSimpleBufferPoolMostSharing frames{16};
  size_t pictures = 0;
  for (auto _ : state) {
    // A new unpacker each time round: the stream's numbers start over.
    if (unpackerKind == 0) {
      CVideoUnpacker2 unpacker(0);
      pictures += UnpackAll(unpacker, list, frames);
    } else {
      std::unique_ptr<IVideoUnpacker2> unpacker(CreateVideoUnpacker2(unpackerKind, 0));
      pictures += UnpackAll(*unpacker, list, frames);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
  state.counters["pictures"] = double(pictures) / double(state.iterations());
}

void AnchorMemcpy(benchmark::State& state) {
  const Packets& p = ThePackets();
  if (!p.ok) {
    state.SkipWithError("no stream (x264 missing?)");
    return;
  }
  std::vector<uint8_t> to(p.payloadBytes);
  for (auto _ : state) {
    size_t at = 0;
    for (CSimpleBuffer* packet : p.inOrder) {
      std::memcpy(to.data() + at, packet->Data() + 12, packet->Length() - 12);
      at += packet->Length() - 12;
    }
    benchmark::DoNotOptimize(to.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.inOrder.size()));
}

BENCHMARK_CAPTURE(Unpack, in_order, false, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Unpack, reordered, true, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Unpack, marker_cut_in_order, false, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Unpack, timestamp_cut_in_order, false, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(AnchorMemcpy)->Name("anchor/memcpy_payload")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench::print_ratios(rep,
                      {
                          {"unpack in order vs memcpy of payloads", "Unpack/in_order", "anchor/memcpy_payload"},
                          {"unpack reordered vs memcpy of payloads", "Unpack/reordered", "anchor/memcpy_payload"},
                          {"marker-cut in order vs memcpy", "Unpack/marker_cut_in_order", "anchor/memcpy_payload"},
                          {"timestamp-cut in order vs memcpy", "Unpack/timestamp_cut_in_order",
                           "anchor/memcpy_payload"},
                      },
                      "unpacker");
  const Packets& p = ThePackets();
  std::printf("\nstream: 1920x1080, %d pictures, %zu packets (%zu STAP-A, %zu FU-A, %zu single), %zu payload bytes\n",
              kPictures, p.inOrder.size(), p.stapA, p.fuA, p.single, p.payloadBytes);
  for (CSimpleBuffer* b : p.inOrder) b->Release();
  benchmark::Shutdown();
  return 0;
}
