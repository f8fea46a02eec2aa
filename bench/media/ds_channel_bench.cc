// The DS receive channel over a 1080p stream at 20 Mbit/s (x264, one slice a picture, key frame
// every 30, made once a run), measured in the same run as its anchors:
//   CPU per picture of the whole channel (packets in at 30 pictures a second, FEC and assembly,
//     the reference check, our decoder, pacing with synchronisation off, delivery to a
//     consumer), as the process's CPU time over the run per picture;
//   our decoder alone on the same units (CPU per picture), so the channel's own cost is the
//     difference;
//   libavcodec decoding the same access units single-threaded in this process (CPU per picture);
//   a memcpy of one picture's packets.
// Then the ratios, the channel's cost without the decode (aim: under 1 ms a picture) and the
// arrival-to-delivery delay as a distribution (the pacing cap is 300 ms; aim: median under
// 50 ms).
extern "C" {
#include <libavcodec/avcodec.h>
}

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
#include "media/engine/content.h"
#include "media/receive/ds_channel.h"
#include "media/receive/receive_test_support.h"
#include "media/receive/share_decoders.h"
#include "media/share/ds_session.h"

namespace {

using namespace Pelam;
using rxtest::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080, kPictures = 60;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One picture of the stream: the units before it that give no picture (parameter sets, SEI)
// and its slice, with the DS numbering of the units (key units refer to themselves, slices to
// the unit before).
struct Picture {
  std::vector<Bytes> units;
  std::vector<uint16_t> numbers;
  std::vector<bool> keys;
  Bytes annexB;  // the access unit for libavcodec
  size_t packetBytes = 0;
};

struct Stream {
  std::vector<Picture> pictures;
  bool ok = false;
  double megabits = 0;
};

bool IsKey(const Bytes& nal) {
  const int type = nal[0] & 0x1F;
  return type == 5 || type == 6 || type == 7 || type == 8;
}

// Moving gradients under noise that x264 cannot predict away, so the rate holds near 20 Mbit/s.
const Stream& TheStream() {
  static Stream s = [] {
    Stream out;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ds_channel_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string raw = (dir / "in.yuv").string(), coded = (dir / "out.264").string();
    {
      std::ofstream f(raw, std::ios::binary);
      std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3 / 2);
      uint32_t noise = 12345;
      for (int n = 0; n < kPictures; ++n) {
        uint8_t* y = picture.data();
        for (int r = 0; r < kHeight; ++r)
          for (int c = 0; c < kWidth; ++c) {
            noise = noise * 1664525u + 1013904223u;
            y[size_t(r) * kWidth + c] = uint8_t(((c + 4 * n) ^ (r + 2 * n)) / 2 + (noise >> 28));
          }
        uint8_t* uv = y + size_t(kWidth) * kHeight;
        for (size_t i = 0; i < size_t(kWidth) * kHeight / 2; ++i) uv[i] = uint8_t(128 + ((i / 11 + size_t(n)) % 48));
        f.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
      }
    }
    const std::string command = std::string(DS_BENCH_X264) +
                                " --quiet --preset veryfast --bframes 0 --keyint 30 --bitrate 20000 --vbv-maxrate 20000 "
                                "--vbv-bufsize 20000 --fps 30 --input-res 1920x1080 -o " +
                                coded + " " + raw + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return out;
    std::ifstream in(coded, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    out.megabits = double(bytes.size()) * 8 / 1e6 / (kPictures / 30.0);
    Picture p;
    uint16_t number = 0;
    for (Bytes& nal : rxtest::AnnexBUnits(bytes)) {
      if (nal.empty()) continue;
      const int type = nal[0] & 0x1F;
      p.keys.push_back(IsKey(nal));
      p.numbers.push_back(number++);
      static const uint8_t kStart[4] = {0, 0, 0, 1};
      p.annexB.insert(p.annexB.end(), kStart, kStart + 4);
      p.annexB.insert(p.annexB.end(), nal.begin(), nal.end());
      p.units.push_back(std::move(nal));
      if (type == 1 || type == 5) {
        out.pictures.push_back(std::move(p));
        p = Picture{};
      }
    }
    out.ok = out.pictures.size() == size_t(kPictures);
    return out;
  }();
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
// time the process CPU time since the previous one.
void BM_Channel(benchmark::State& state) {
  const Stream& s = TheStream();
  if (!s.ok) {
    state.SkipWithError("no stream (x264)");
    return;
  }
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
  g_delays_ms.clear();
  g_lost = 0;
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
    if (consumer->WaitFor(at - g_lost)) {
      std::lock_guard<std::mutex> g(consumer->mu);
      g_delays_ms.push_back(std::chrono::duration<double, std::milli>(consumer->delivered.back() - arrival).count());
    } else {
      ++g_lost;
    }
    const double now = ProcessCpuSeconds();
    state.SetIterationTime(now - cpu);
    cpu = now;
  }
  channel->Release();
  session->Release();
  consumer->Release();
  GetContent(0)->Uninit();
}
BENCHMARK(BM_Channel)->Name("channel/per_picture")->UseManualTime()->Iterations(180)->Unit(benchmark::kMillisecond);

// Our decoder alone on the same units; CPU per picture.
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
  size_t at = 0;
  uint16_t number = 0;
  for (auto _ : state) {
    const Picture& p = s.pictures[at++ % s.pictures.size()];
    const double cpu = ProcessCpuSeconds();
    for (size_t u = 0; u < p.units.size(); ++u, ++number) {
      FrameDecodeInfo f;
      f.data = p.units[u].data();
      f.length = uint32_t(p.units[u].size());
      f.keyFrame = p.keys[u];
      f.referenceFrame = 1;
      f.frameNumber = number;
      f.refFrameNumber = p.keys[u] ? number : uint16_t(number - 1);
      CDSDecoder::Picture out;
      bool wait = false;
      benchmark::DoNotOptimize(decoder.Decode(f, &out, &wait));
    }
    state.SetIterationTime(ProcessCpuSeconds() - cpu);
  }
  decoder.Uninit();
  GetContent(0)->Uninit();
}
BENCHMARK(BM_OwnDecode)->Name("decode/ours")->UseManualTime()->Iterations(180)->Unit(benchmark::kMillisecond);

// libavcodec, one thread, each access unit one packet; CPU per picture.
void BM_AnchorLibavcodec(benchmark::State& state) {
  const Stream& s = TheStream();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (!s.ok || ctx == nullptr) {
    state.SkipWithError("no stream or no libavcodec decoder");
    return;
  }
  ctx->thread_count = 1;
  ctx->thread_type = 0;
  if (avcodec_open2(ctx, codec, nullptr) != 0) {
    avcodec_free_context(&ctx);
    state.SkipWithError("libavcodec decoder did not open");
    return;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  size_t at = 0;
  for (auto _ : state) {
    Picture const& p = s.pictures[at++ % s.pictures.size()];
    const double cpu = ProcessCpuSeconds();
    packet->data = const_cast<uint8_t*>(p.annexB.data());
    packet->size = int(p.annexB.size());
    avcodec_send_packet(ctx, packet);
    while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
    state.SetIterationTime(ProcessCpuSeconds() - cpu);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
}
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
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench::print_ratios(rep,
                      {
                          {"channel vs libavcodec (CPU a picture)", "channel/per_picture/iterations:180/manual_time",
                           "anchor/libavcodec_one_thread/iterations:180/manual_time"},
                          {"our decode vs libavcodec (CPU a picture)", "decode/ours/iterations:180/manual_time",
                           "anchor/libavcodec_one_thread/iterations:180/manual_time"},
                          {"channel vs memcpy of its packets", "channel/per_picture/iterations:180/manual_time",
                           "anchor/memcpy_picture_packets"},
                      },
                      "ours");
  const auto channel = rep.seconds.find("channel/per_picture/iterations:180/manual_time");
  const auto own = rep.seconds.find("decode/ours/iterations:180/manual_time");
  const auto copy = rep.seconds.find("anchor/memcpy_picture_packets");
  std::printf("\nstream: 1920x1080, %.1f Mbit/s, %d pictures\n", TheStream().megabits, kPictures);
  if (channel != rep.seconds.end() && own != rep.seconds.end()) {
    const double rest = channel->second - own->second;
    std::printf("channel without the decode: %.3f ms a picture (aim: under 1 ms)", rest * 1e3);
    if (copy != rep.seconds.end() && copy->second > 0) std::printf(", %.1f times the memcpy", rest / copy->second);
    std::printf("\n");
  }
  std::printf("arrival to delivery, sync off, 30 pictures a second (ms; cap 300, aim: median under 50): "
              "min %.1f, median %.1f, p90 %.1f, p99 %.1f, max %.1f over %zu pictures, %zu not delivered\n",
              Percentile(g_delays_ms, 0), Percentile(g_delays_ms, 0.5), Percentile(g_delays_ms, 0.9),
              Percentile(g_delays_ms, 0.99), Percentile(g_delays_ms, 1), g_delays_ms.size(), g_lost);
  benchmark::Shutdown();
  return 0;
}
