// The DS receive channel over a 1080p stream at 20 Mbit/s (x264, one slice a picture, key frame
// every 30, made once a run), measured in the same run as its anchors:
//   CPU per picture of the whole channel (packets in at 30 pictures a second, FEC and assembly,
//     the reference check, our decoder, pacing with synchronisation off, delivery to a
//     consumer), as the process's CPU time over the run per picture;
//   our decoder alone on the same units at the same pace (CPU per picture), so the channel's own
//     cost is the difference;
//   libavcodec decoding the same access units single-threaded in this process (CPU per picture);
//   a memcpy of one picture's packets.
//   the whole channel over a codec that decodes nothing (hands out an untouched picture): the
//     channel's own cost directly.
// Then the ratios, the channel's cost without the decode (aim: under 1 ms a picture) and the
// arrival-to-delivery delay as a distribution (the pacing cap is 300 ms; aim: median under
// 50 ms).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/media/h264_stream_bench.h"
#include "codec/api/hvq_codec.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/util/yuv_picture.h"
#include "media/engine/content.h"
#include "media/receive/ds_channel.h"
#include "media/receive/receive_test_support.h"
#include "media/receive/share_decoders.h"
#include "media/share/ds_session.h"

namespace {

using namespace Pelam;
using namespace h264bench;
using Clock = std::chrono::steady_clock;

const Stream& TheStream() {
  static const Stream s = MakeStream(DS_BENCH_X264, "ds_channel_bench");
  return s;
}

// Counts deliveries and when each came.
class TimingConsumer final : public CTqnUnknown, public IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t, const CursorImage*, const PelamSize*, const PelamPoint*, uint32_t) override {
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t, const uint8_t* data, uint32_t length, const VideoFormat*, const PelamRect*,
                  const PelamRect*, uint32_t, const PelamPoint*, uint32_t) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(length);
    std::lock_guard<std::mutex> g(mu);
    delivered.push_back(Clock::now());
    cond.notify_all();
    return PELAM_OK;
  }
  // Waits (bounded) until n pictures have come.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(mu);
    return cond.wait_for(g, std::chrono::seconds(2), [&] { return delivered.size() >= n; });
  }
  std::mutex mu;
  std::condition_variable cond;
  std::vector<Clock::time_point> delivered;
};

std::vector<double> g_delays_ms;  // arrival of a picture's last packet to its delivery
size_t g_lost = 0;                // pictures that did not come within the bound

// The whole channel at 30 pictures a second, the stream repeated; one iteration a picture, its
// time the process CPU time since the previous one. Argument 1: over the codec that decodes
// nothing (the delays are those of the real decode).
void BM_Channel(benchmark::State& state) {
  const Stream& s = TheStream();
  if (!s.ok) {
    state.SkipWithError("no stream (x264)");
    return;
  }
  const bool null_codec = state.range(0) != 0;
  const DecoderChoice codec(null_codec);
  GetContent(0)->Init();
  ITqnUnknown* out = nullptr;
  if (GetContent(0)->CreateDSSession(nullptr, &out) != PELAM_OK) {
    state.SkipWithError("no session");
    return;
  }
  auto* session = static_cast<IDSSession*>(out);
  IDSRecvChannel* channel = nullptr;
  session->CreateRecvChannel(4660, 0, nullptr, &channel);
  auto* consumer = new TimingConsumer;
  consumer->AddRef();
  channel->Connect(consumer);
  channel->SetAvSyncDisabled(1);
  std::vector<std::vector<Bytes>> packets;  // of each picture, made before the run
  uint16_t seq = 1000;
  uint32_t ts = 90000;
  uint16_t number = 0;
  const size_t rounds = 3;
  for (size_t round = 0; round < rounds; ++round) {
    for (const Picture& p : s.pictures) {
      std::vector<Bytes> all;
      for (size_t u = 0; u < p.units.size(); ++u, ++number) {
        for (Bytes& b : rxtest::DsUnitPackets(p.units[u], number, p.keys[u] ? number : uint16_t(number - 1), p.keys[u],
                                              &seq, ts))
          all.push_back(std::move(b));
        ts += 3000;
      }
      packets.push_back(std::move(all));
    }
  }
  std::vector<double> delays;
  size_t lost = 0;
  size_t at = 0;
  Clock::time_point slot = Clock::now();
  double cpu = ProcessCpuSeconds();
  for (auto _ : state) {
    std::this_thread::sleep_until(slot);
    slot += std::chrono::microseconds(33333);
    const std::vector<Bytes>& picture = packets[at % packets.size()];
    for (const Bytes& b : picture) channel->ReceiveRtp(b.data(), uint32_t(b.size()), 0);
    const Clock::time_point arrival = Clock::now();
    ++at;
    if (consumer->WaitFor(at - lost)) {
      std::lock_guard<std::mutex> g(consumer->mu);
      delays.push_back(std::chrono::duration<double, std::milli>(consumer->delivered.back() - arrival).count());
    } else {
      ++lost;
    }
    const double now = ProcessCpuSeconds();
    state.SetIterationTime(now - cpu);
    cpu = now;
  }
  channel->Release();
  session->Release();
  consumer->Release();
  GetContent(0)->Uninit();
  if (!null_codec) {
    g_delays_ms = delays;
    g_lost = lost;
  }
}
BENCHMARK(BM_Channel)->Name("channel/per_picture")->Arg(0)->UseManualTime()->Iterations(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Channel)
    ->Name("channel/without_decode")
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(180)
    ->Unit(benchmark::kMillisecond);

// Our decoder alone on the same units, paced as the channel is (a picture each 33 ms, decoded on
// a thread of its own, the caller waiting for it), so that both meet the processor in the same
// state; one iteration a picture, its time the process CPU time since the previous one.
void BM_OwnDecode(benchmark::State& state) {
  const Stream& s = TheStream();
  if (!s.ok) {
    state.SkipWithError("no stream (x264)");
    return;
  }
  GetContent(0)->Init();
  CDSDecoder decoder;
  if (!decoder.Init(0, nullptr)) {
    state.SkipWithError("no decoder");
    GetContent(0)->Uninit();
    return;
  }
  std::mutex mu;
  std::condition_variable cond;
  const Picture* next = nullptr;
  bool done = false, stop = false;
  std::thread worker([&] {
    uint16_t number = 0;
    for (;;) {
      const Picture* p = nullptr;
      {
        std::unique_lock<std::mutex> g(mu);
        cond.wait(g, [&] { return next != nullptr || stop; });
        if (stop) return;
        p = next;
        next = nullptr;
      }
      for (size_t u = 0; u < p->units.size(); ++u, ++number) {
        FrameDecodeInfo f;
        f.data = p->units[u].data();
        f.length = uint32_t(p->units[u].size());
        f.keyFrame = p->keys[u];
        f.referenceFrame = 1;
        f.frameNumber = number;
        f.refFrameNumber = p->keys[u] ? number : uint16_t(number - 1);
        CDSDecoder::Picture out;
        bool wait = false;
        benchmark::DoNotOptimize(decoder.Decode(f, &out, &wait));
      }
      std::lock_guard<std::mutex> g(mu);
      done = true;
      cond.notify_all();
    }
  });
  size_t at = 0;
  Clock::time_point slot = Clock::now();
  double cpu = ProcessCpuSeconds();
  for (auto _ : state) {
    std::this_thread::sleep_until(slot);
    slot += std::chrono::microseconds(33333);
    {
      std::unique_lock<std::mutex> g(mu);
      next = &s.pictures[at++ % s.pictures.size()];
      done = false;
      cond.notify_all();
      cond.wait(g, [&] { return done; });
    }
    const double now = ProcessCpuSeconds();
    state.SetIterationTime(now - cpu);
    cpu = now;
  }
  {
    std::lock_guard<std::mutex> g(mu);
    stop = true;
    cond.notify_all();
  }
  worker.join();
  decoder.Uninit();
  GetContent(0)->Uninit();
}
BENCHMARK(BM_OwnDecode)->Name("decode/ours")->UseManualTime()->Iterations(180)->Unit(benchmark::kMillisecond);

// libavcodec, one thread, each access unit one packet; CPU per picture.
void BM_AnchorLibavcodec(benchmark::State& state) { AnchorLibavcodec(state, TheStream()); }
BENCHMARK(BM_AnchorLibavcodec)
    ->Name("anchor/libavcodec_one_thread")
    ->UseManualTime()
    ->Iterations(180)
    ->Unit(benchmark::kMillisecond);

// One picture's packets copied (the average picture of the stream).
void BM_AnchorMemcpy(benchmark::State& state) {
  const Stream& s = TheStream();
  size_t bytes = 0;
  for (const Picture& p : s.pictures)
    for (const Bytes& u : p.units) bytes += u.size();
  bench::memcpy_anchor(state, s.pictures.empty() ? 1 : bytes / s.pictures.size());
}
BENCHMARK(BM_AnchorMemcpy)->Name("anchor/memcpy_picture_packets");

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  static const char kChannel[] = "channel/per_picture/0/iterations:180/manual_time";
  static const char kBare[] = "channel/without_decode/1/iterations:180/manual_time";
  static const char kOwn[] = "decode/ours/iterations:180/manual_time";
  static const char kLibav[] = "anchor/libavcodec_one_thread/iterations:180/manual_time";
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench::print_ratios(rep,
                      {
                          {"channel vs libavcodec (CPU a picture)", kChannel, kLibav},
                          {"our decode vs libavcodec (CPU a picture)", kOwn, kLibav},
                          {"channel without decode vs libavcodec", kBare, kLibav},
                          {"channel without decode vs memcpy", kBare, "anchor/memcpy_picture_packets"},
                      },
                      "ours");
  const auto channel = rep.seconds.find(kChannel), own = rep.seconds.find(kOwn), bare = rep.seconds.find(kBare);
  std::printf("\nstream: 1920x1080, %.1f Mbit/s, %d pictures\n", TheStream().megabits, kPictures);
  if (bare != rep.seconds.end()) {
    std::printf("channel without the decode: %.3f ms a picture (aim: under 1 ms)\n", bare->second * 1e3);
  }
  if (channel != rep.seconds.end() && own != rep.seconds.end()) {
    std::printf("channel minus our decode alone: %.3f ms a picture (two runs: noisy)\n",
                (channel->second - own->second) * 1e3);
  }
  std::printf("arrival to delivery, sync off, 30 pictures a second (ms; cap 300, aim: median under 50): "
              "min %.1f, median %.1f, p90 %.1f, p99 %.1f, max %.1f over %zu pictures, %zu not delivered\n",
              Percentile(g_delays_ms, 0), Percentile(g_delays_ms, 0.5), Percentile(g_delays_ms, 0.9),
              Percentile(g_delays_ms, 0.99), Percentile(g_delays_ms, 1), g_delays_ms.size(), g_lost);
  benchmark::Shutdown();
  return 0;
}
