// The media player's video path over a 1080p60 x264 clip (120 frames, no B-frames, as mirroring
// senders send), measured against its anchors in the same run:
// - BM_PlayerDecode1080p: every access unit through the player's play (record, packet copy,
//   queueing on the video source) and the video sink's decode and frame copy into an engine
//   frame, all on this one thread (the source's worker is stopped and its step done here),
//   beside BM_LibavcodecDecode1080p, libavcodec decoding the same units with one thread.
//   Aim: 0.9 of libavcodec's frame rate or more (a time ratio of at most 1.11).
// - BM_PlaneCopy1080p: the frame copy (copy_yuv420_planes) beside memcpy of the same bytes.
// - Latency: the real threads (source worker, delivery, main render, sharing-data handler),
//   units played at 60 per second; from each play to the handler's picture-ready block, p50
//   and p99 after the first second beside one frame interval (16.7 ms), and the first
//   picture's apart. Aim: within one frame interval.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/bench_scratch.h"
#include "bench/bench_ratio.h"
#include "Common/dwx_settings.h"
#include "liveplay/directplay.h"
#include "liveplay/liveplay_player.h"
#include "liveplay/video_sink.h"
#include "media/base/video_frame.h"
#include "media/base/yuv_copy.h"
#include "media/engine/content.h"
#include "skylent/app/sk_sharing_data_handler.h"
#include "skylent/app/windows/video_render.h"

namespace {

using namespace ns_liveplay;
using clock_type = std::chrono::steady_clock;

constexpr int kFrames = 120;
constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kFrameMs = 1000.0 / 60;

std::vector<uint8_t> make_clip() {
  const std::string path = bench::scratch_dir() + "/liveplay_player_bench.h264";
  const std::string cmd = std::string(FFMPEG) +
                          " -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -frames:v " +
                          std::to_string(kFrames) +
                          " -c:v libx264 -tune zerolatency -bf 0 -bsf:v h264_metadata=aud=insert -f h264 " + path;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> clip((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return clip;
}

// The clip's access units, each starting at its delimiter (00 00 00 01 09), as the mirroring
// stream hands them to the player.
const std::vector<std::vector<uint8_t>>& units() {
  static const std::vector<std::vector<uint8_t>> u = [] {
    const std::vector<uint8_t> clip = make_clip();
    std::vector<size_t> starts;
    for (size_t i = 0; i + 5 <= clip.size(); ++i) {
      if (clip[i] == 0 && clip[i + 1] == 0 && clip[i + 2] == 0 && clip[i + 3] == 1 && clip[i + 4] == 9) {
        starts.push_back(i);
      }
    }
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < starts.size(); ++k) {
      const size_t end = k + 1 < starts.size() ? starts[k + 1] : clip.size();
      out.emplace_back(clip.begin() + static_cast<long>(starts[k]), clip.begin() + static_cast<long>(end));
    }
    return out;
  }();
  return u;
}

Pelam::GContent* engine() {
  static Pelam::GContent* e = [] {
    Pelam::GContent* c = Pelam::GetContent(0);
    if (c) c->Init();
    return c;
  }();
  return e;
}

// One access unit as the mirroring session plays it (kind 256, its time in ms).
struct played_unit {
  liveplay_packet_info_t info;
  data_t record;
  played_unit(const std::vector<uint8_t>& unit, int64_t ms) {
    info.timestamp = ms;
    record.kind = liveplay_kind::mirror_h264;
    record.info = &info;
    record.info_size = liveplay_info_size;
    record.data = unit.data();
    record.size = static_cast<int32_t>(unit.size());
  }
};

void BM_PlayerDecode1080p(benchmark::State& state) {
  const auto& u = units();
  Pelam::GContent* e = engine();
  if (u.size() != kFrames || e == nullptr) {
    state.SkipWithError("no clip or no engine");
    return;
  }
  main_video_render render;
  Pelam::IVideoFrameAllocator* allocator = nullptr;
  e->CreateVideoFrameAllocator(16, &allocator);
  liveplay_t player;
  liveplay_init_t init;
  init.mode = 2;
  init.targets.count = 1;
  init.targets.target[0] = static_cast<Pelam::ITqnUnknown*>(&render);
  if (allocator == nullptr || player.init(&init) != 0 || !player.direct() || !player.direct()->video_sink() ||
      !player.direct()->video_sink()->source()) {
    state.SkipWithError("the player did not start");
    if (allocator) allocator->Release();
    return;
  }
  video_sink_t* sink = player.direct()->video_sink();
  // The worker's step is done on this thread: records played stay queued (the oldest freed
  // beyond the source's bound), and the sink decodes the same unit here.
  sink->source()->Stop();
  stream_desc_t desc{0, AV_CODEC_ID_H264, 0, 0, 1, 1000};
  int64_t frames = 0, failed = 0;
  for (auto _ : state) {
    for (int n = 0; n < kFrames; ++n) {
      played_unit p(u[static_cast<size_t>(n)], 1000 + static_cast<int64_t>(n * kFrameMs));
      if (player.play(&p.record) != 0) ++failed;
      AVPacket* packet = av_packet_alloc();
      av_new_packet(packet, static_cast<int>(u[static_cast<size_t>(n)].size()));
      std::memcpy(packet->data, u[static_cast<size_t>(n)].data(), u[static_cast<size_t>(n)].size());
      packet->pts = p.info.timestamp;
      data_t queued;
      queued.kind = liveplay_kind::mirror_h264;
      queued.info = &desc;
      queued.info_size = liveplay_info_size;
      queued.data = packet;  // the sink frees it
      queued.size = 80;
      sink->InputData(reinterpret_cast<const uint8_t*>(&queued), sizeof queued, 0,
                      static_cast<uint32_t>(p.info.timestamp), allocator);
      Pelam::IVideoFrame* frame = nullptr;
      uint32_t t = 0;
      sink->FetchFrame(&frame, &t);
      if (frame) {
        ++frames;
        frame->Release();
      } else {
        ++failed;
      }
    }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  if (failed) state.SkipWithError("a unit was refused or gave no frame");
  player.stop();
  allocator->Release();
}

void BM_LibavcodecDecode1080p(benchmark::State& state) {
  const auto& u = units();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (u.size() != kFrames || ctx == nullptr) {
    state.SkipWithError("no clip or no decoder");
    avcodec_free_context(&ctx);
    return;
  }
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    state.SkipWithError("the decoder did not open");
  } else {
    int64_t frames = 0;
    for (auto _ : state) {
      for (const auto& unit : u) {
        packet->data = const_cast<uint8_t*>(unit.data());
        packet->size = static_cast<int>(unit.size());
        avcodec_send_packet(ctx, packet);
        while (avcodec_receive_frame(ctx, frame) == 0) {
          ++frames;
          av_frame_unref(frame);
        }
      }
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
}

constexpr size_t kPictureBytes = size_t{kWidth} * kHeight * 3 / 2;

void BM_PlaneCopy1080p(benchmark::State& state) {
  // Decoder-like source planes (strides padded) into an engine frame's even-height layout.
  const int sy = kWidth + 64, sc = kWidth / 2 + 32;
  std::vector<uint8_t> y(static_cast<size_t>(sy) * kHeight, 1), cu(static_cast<size_t>(sc) * kHeight / 2, 2),
      cv(static_cast<size_t>(sc) * kHeight / 2, 3);
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth) * 1088 * 3 / 2);
  uint8_t* dy = dst.data();
  uint8_t* du = dy + static_cast<size_t>(kWidth) * 1088;
  uint8_t* dv = du + static_cast<size_t>(kWidth / 2) * 544;
  for (auto _ : state) {
    copy_yuv420_planes(dy, y.data(), cu.data(), cv.data(), sy, sc, sc, du, dv, kWidth, kWidth / 2, kWidth / 2, kWidth,
                       kHeight);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPictureBytes));
}

void BM_Memcpy1080p(benchmark::State& state) {
  bench::memcpy_anchor(state, kPictureBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPictureBytes));
}

// The room's side of the handler: the time of every picture-ready block.
struct ready_sink final : sk_sharing_data_sink {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t blocks = 0;
  int32_t send_data(const uint8_t*, uint32_t length) override {
    if (length == 4) {
      std::lock_guard<std::mutex> g(lock);
      ++blocks;
      changed.notify_all();
    }
    return 0;
  }
  int32_t on_message(int32_t, int32_t, const uint8_t*, uint32_t) override { return 0; }
};

struct latency_result {
  double p50 = -1, p99 = -1, first = -1;
  size_t samples = 0, missed = 0;
};
latency_result g_latency;

void BM_PlayToPictureReady1080p(benchmark::State& state) {
  const auto& u = units();
  Pelam::GContent* e = engine();
  if (u.size() != kFrames || e == nullptr) {
    state.SkipWithError("no clip or no engine");
    return;
  }
  ready_sink sink;
  sk_sharing_data_handler handler(&sink);
  handler.enable_push_as_data(true);
  main_video_render render;
  render.set_listener(&handler);
  render.start();
  std::vector<double> ms;
  size_t missed = 0;
  {
    liveplay_t player;
    liveplay_init_t init;
    init.mode = 2;
    init.targets.count = 1;
    init.targets.target[0] = static_cast<Pelam::ITqnUnknown*>(&render);
    if (player.init(&init) != 0) {
      state.SkipWithError("the player did not start");
    } else {
      for (auto _ : state) {
        // Three passes of the clip at 60 units per second; each unit's picture awaited.
        const auto start = clock_type::now();
        for (int n = 0; n < 3 * kFrames; ++n) {
          const auto due = start + std::chrono::microseconds(static_cast<int64_t>(n * kFrameMs * 1000));
          std::this_thread::sleep_until(due);
          uint64_t before;
          {
            std::lock_guard<std::mutex> g(sink.lock);
            before = sink.blocks;
          }
          played_unit p(u[static_cast<size_t>(n % kFrames)], 1000 + static_cast<int64_t>(n * kFrameMs));
          const auto t0 = clock_type::now();
          player.play(&p.record);
          std::unique_lock<std::mutex> g(sink.lock);
          if (sink.changed.wait_for(g, std::chrono::seconds(1), [&] { return sink.blocks > before; })) {
            const double took = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            // The first second sets things up (the decoder, the picture section): its first
            // picture is reported apart, the rest is the steady state.
            if (n == 0) g_latency.first = took;
            if (n >= 60) ms.push_back(took);
          } else {
            ++missed;
          }
        }
      }
      player.stop();
    }
  }
  render.stop();
  render.set_listener(nullptr);
  handler.on_video_render_stoped();
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    g_latency.p50 = ms[ms.size() / 2];
    g_latency.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    g_latency.samples = ms.size();
    g_latency.missed = missed;
    state.counters["p50_ms"] = g_latency.p50;
    state.counters["p99_ms"] = g_latency.p99;
  }
}

BENCHMARK(BM_PlayerDecode1080p)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(4);
BENCHMARK(BM_LibavcodecDecode1080p)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(4);
BENCHMARK(BM_PlaneCopy1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayToPictureReady1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps the adjusted CPU time of every benchmark too, the best of its repetitions: the decode
// pair runs on one thread each, and on a shared machine that is the steadier figure.
class cpu_reporter : public bench::recording_reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      // The best of the repetitions: interference from other work only ever adds time.
      auto [it, fresh] = cpu.emplace(r.benchmark_name(), r.GetAdjustedCPUTime());
      if (!fresh && r.GetAdjustedCPUTime() < it->second) it->second = r.GetAdjustedCPUTime();
    }
    recording_reporter::ReportRuns(runs);
  }
  // The figure of the benchmark whose name starts with name (its run switches follow a '/').
  static double find(const std::map<std::string, double>& m, const std::string& name) {
    for (const auto& [k, v] : m) {
      if (k == name || k.rfind(name + "/", 0) == 0) return v;
    }
    return -1;
  }
  std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  benchmark::Initialize(&argc, argv);
  cpu_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nratios (player / anchor):\n");
  const double ours = cpu_reporter::find(rep.cpu, "BM_PlayerDecode1080p"),
               anchor = cpu_reporter::find(rep.cpu, "BM_LibavcodecDecode1080p");
  if (ours > 0 && anchor > 0) {
    std::printf("  %-40s %6.2f\n", "1080p60 play+sink+copy CPU / libavcodec", ours / anchor);
    std::printf("  %-40s %6.2f (aim: 0.90 or more)\n", "frame rate, player / libavcodec", anchor / ours);
  } else {
    std::printf("  %-40s (not measured)\n", "1080p60 play+sink+copy / libavcodec");
  }
  const double copy = cpu_reporter::find(rep.times, "BM_PlaneCopy1080p"), mem = cpu_reporter::find(rep.times, "BM_Memcpy1080p");
  if (copy > 0 && mem > 0) {
    std::printf("  %-40s %6.2f\n", "1080p plane copy / memcpy", copy / mem);
  } else {
    std::printf("  %-40s (not measured)\n", "1080p plane copy / memcpy");
  }
  if (g_latency.samples > 0) {
    std::printf("  %-40s %6.2f (p50 %.2f ms over %zu pictures, %zu missed)\n", "latency p50 / frame interval",
                g_latency.p50 / kFrameMs, g_latency.p50, g_latency.samples, g_latency.missed);
    std::printf("  %-40s %6.2f (p99 %.2f ms) (aim <= 1.0: within one interval, 16.7 ms)\n", "latency p99 / frame interval",
                g_latency.p99 / kFrameMs, g_latency.p99);
    std::printf("  %-40s %6.2f (%.2f ms, the set-up included)\n", "first picture / frame interval",
                g_latency.first / kFrameMs, g_latency.first);
  } else {
    std::printf("  %-40s (not measured)\n", "latency / frame interval");
  }
  benchmark::Shutdown();
  return 0;
}
