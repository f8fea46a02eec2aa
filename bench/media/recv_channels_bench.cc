// The AS receive channel (element 4) and the video receive channel (element 3) over a 1080p
// stream at 20 Mbit/s (x264, one slice a picture, key frame every 30, made once a run), each as
// the send side packetises it, measured in the same run as the anchor:
//   CPU per picture of the whole channel (packets in at 30 pictures a second, assembly, the
//     reference checks, our decoder, pacing, delivery to a consumer), as the process's CPU time
//     over the run per picture;
//   the whole channel over a codec that decodes nothing (hands out an untouched picture): the
//     channel's own cost directly (aim: under 1 ms a picture);
//   libavcodec decoding the same access units single-threaded in this process (CPU per picture).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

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
#include "media/base/video_frame.h"
#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"
#include "media/nodes/video_session.h"
#include "media/receive/as_channels.h"
#include "media/receive/receive_test_support.h"
#include "media/receive/video_channels.h"
#include "media/share/as_session.h"

namespace {

using namespace Pelam;
using namespace h264bench;
using Clock = std::chrono::steady_clock;

const Stream& TheStream() {
  static const Stream s = MakeStream(RECV_BENCH_X264, "recv_channels_bench");
  return s;
}

constexpr uint32_t kSsrc = 4660;

// Counts deliveries of either port and wakes the feeder.
class CountingConsumer final : public CTqnUnknown, public IASInput, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t, const CursorImage*, const PelamSize*, const PelamPoint*, uint32_t) override {
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t, const uint8_t* data, uint32_t length, const VideoFormat*, const PelamRect*,
                  const PelamRect*, uint32_t, const PelamPoint*, uint32_t) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(length);
    Count();
    return PELAM_OK;
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    benchmark::DoNotOptimize(frame);
    Count();
    return PELAM_OK;
  }
  // Waits (bounded) until n pictures have come.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(mu_);
    return cond_.wait_for(g, std::chrono::seconds(2), [&] { return delivered_ >= n; });
  }

 private:
  void Count() {
    std::lock_guard<std::mutex> g(mu_);
    ++delivered_;
    cond_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cond_;
  size_t delivered_ = 0;
};

// The packets of each picture, the stream repeated three times: AS framing (parameter sets, SEI
// and IDR units of kind 2, P units with the last IDR's number as key reference) or video framing
// (key units refer to themselves, slices to the unit before); pictures 3000 ticks (33 ms) apart,
// each unit of a picture 1 ms after the one before (the AS frame list tells units apart by their
// time stamps).
std::vector<std::vector<Bytes>> PicturePackets(const Stream& s, bool as) {
  std::vector<std::vector<Bytes>> out;
  uint16_t seq = 1000, number = 0, keyRef = 0;
  uint32_t ts = 90000;
  for (int round = 0; round < 3; ++round) {
    for (const Picture& p : s.pictures) {
      std::vector<Bytes> all;
      for (size_t u = 0; u < p.units.size(); ++u, ++number) {
        const bool key = IsKey(p.units[u]);
        const uint16_t ref = key ? number : uint16_t(number - 1);
        if ((p.units[u][0] & 0x1F) == 5) keyRef = number;
        const uint32_t at = ts + 90 * uint32_t(u);
        std::vector<Bytes> packets =
            as ? rxtest::ASUnitPackets(p.units[u], number, ref, keyRef, uint8_t(key ? 2 : 0), kSsrc, &seq, at)
               : rxtest::VideoUnitPackets(p.units[u], number, ref, key, kSsrc, &seq, at);
        for (Bytes& b : packets) all.push_back(std::move(b));
      }
      ts += 3000;
      out.push_back(std::move(all));
    }
  }
  return out;
}

// Feeds a channel at 30 pictures a second; one iteration a picture, its time the process CPU time
// since the previous one. `receive` takes one packet.
template <class Receive>
void Feed(benchmark::State& state, const std::vector<std::vector<Bytes>>& packets, CountingConsumer* consumer,
          Receive receive) {
  size_t at = 0, lost = 0;
  Clock::time_point slot = Clock::now();
  double cpu = ProcessCpuSeconds();
  for (auto _ : state) {
    std::this_thread::sleep_until(slot);
    slot += std::chrono::microseconds(33333);
    for (const Bytes& b : packets[at % packets.size()]) receive(b);
    ++at;
    if (!consumer->WaitFor(at - lost)) ++lost;
    if (lost >= 5 && lost == at) {
      state.SkipWithError("nothing delivered");
      break;
    }
    const double now = ProcessCpuSeconds();
    state.SetIterationTime(now - cpu);
    cpu = now;
  }
  if (lost != 0) state.SetLabel(std::to_string(lost) + " pictures not delivered");
}

// The AS receive channel of an AS session. Argument 1: over the codec that decodes nothing.
void BM_ASChannel(benchmark::State& state) {
  const Stream& s = TheStream();
  if (!s.ok) {
    state.SkipWithError("no stream (x264)");
    return;
  }
  const DecoderChoice codec(state.range(0) != 0);
  const std::vector<std::vector<Bytes>> packets = PicturePackets(s, true);
  GetContent(0)->Init();  // the engine's clock and codec library
  IASSession* session = nullptr;
  IASRecvChannel* channel = nullptr;
  if (CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session) != PELAM_OK ||
      session->CreateRecvChannel(kSsrc, 0, 0, 0, 0, &channel) != PELAM_OK) {
    state.SkipWithError("no AS session or channel");
  } else {
    auto* consumer = new CountingConsumer;
    consumer->AddRef();
    channel->Connect(consumer);
    Feed(state, packets, consumer,
         [&](const Bytes& b) { channel->ReceiveRtp(b.data(), uint32_t(b.size()), 0); });
    channel->Disconnect();
    consumer->Release();
  }
  if (channel != nullptr) channel->Release();
  if (session != nullptr) session->Release();
  GetContent(0)->Uninit();
}
BENCHMARK(BM_ASChannel)->Name("as/per_picture")->Arg(0)->UseManualTime()->Iterations(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ASChannel)->Name("as/without_decode")->Arg(1)->UseManualTime()->Iterations(180)->Unit(benchmark::kMillisecond);

// The video receive channel of a video session. Argument 1: over the codec that decodes nothing.
void BM_VideoChannel(benchmark::State& state) {
  const Stream& s = TheStream();
  if (!s.ok) {
    state.SkipWithError("no stream (x264)");
    return;
  }
  const DecoderChoice codec(state.range(0) != 0);
  const std::vector<std::vector<Bytes>> packets = PicturePackets(s, false);
  GetContent(0)->Init();
  {
    CTqnPtr<IClock> clock;
    CTqnPtr<IVideoSession> session;
    CTqnPtr<IVideoFrameAllocator> allocator;
    CTqnPtr<IVideoRecvChannel> channel;
    if (CreateClock(clock.Receive()) != PELAM_OK ||
        CreateVideoSession(clock.get(), nullptr, session.Receive()) != PELAM_OK ||
        CreateVideoFrameAllocator(32, allocator.Receive()) != PELAM_OK ||
        session->CreateRecvChannel(kSsrc, 0, 0, 0, allocator.get(), channel.Receive()) != PELAM_OK) {
      state.SkipWithError("no video session or channel");
    } else {
      auto* consumer = new CountingConsumer;
      consumer->AddRef();
      channel->Connect(consumer);
      Feed(state, packets, consumer, [&](const Bytes& b) { channel->ReceiveRtp(b.data(), uint32_t(b.size()), 0); });
      channel->Disconnect();
      consumer->Release();
    }
  }
  GetContent(0)->Uninit();
}
BENCHMARK(BM_VideoChannel)->Name("video/per_picture")->Arg(0)->UseManualTime()->Iterations(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoChannel)
    ->Name("video/without_decode")
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(180)
    ->Unit(benchmark::kMillisecond);

// libavcodec, one thread, each access unit one packet; CPU per picture.
void BM_AnchorLibavcodec(benchmark::State& state) { AnchorLibavcodec(state, TheStream()); }
BENCHMARK(BM_AnchorLibavcodec)
    ->Name("anchor/libavcodec_one_thread")
    ->UseManualTime()
    ->Iterations(180)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  static const char kAs[] = "as/per_picture/0/iterations:180/manual_time";
  static const char kAsBare[] = "as/without_decode/1/iterations:180/manual_time";
  static const char kVideo[] = "video/per_picture/0/iterations:180/manual_time";
  static const char kVideoBare[] = "video/without_decode/1/iterations:180/manual_time";
  static const char kLibav[] = "anchor/libavcodec_one_thread/iterations:180/manual_time";
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench::print_ratios(rep,
                      {
                          {"AS channel vs libavcodec (CPU a picture)", kAs, kLibav},
                          {"AS without decode vs libavcodec", kAsBare, kLibav},
                          {"video channel vs libavcodec (CPU a picture)", kVideo, kLibav},
                          {"video without decode vs libavcodec", kVideoBare, kLibav},
                      },
                      "ours");
  std::printf("\nstream: 1920x1080, %.1f Mbit/s, %d pictures\n", TheStream().megabits, kPictures);
  for (const auto& [name, key] : {std::pair{"AS", kAsBare}, std::pair{"video", kVideoBare}}) {
    const auto it = rep.seconds.find(key);
    if (it != rep.seconds.end() && it->second > 0) {
      std::printf("%s channel without the decode: %.3f ms a picture (aim: under 1 ms)\n", name, it->second * 1e3);
    }
  }
  benchmark::Shutdown();
  return 0;
}
