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

// Moving gradients under noise that x264 cannot predict away, so the rate holds near 20 Mbit/s
// (x264 overshoots the rate it is given by about a sixth on this content: asked for 17).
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
                                " --quiet --preset veryfast --bframes 0 --keyint 30 --bitrate 17000 --vbv-maxrate 17000 "
                                "--vbv-bufsize 17000 --fps 30 --input-res 1920x1080 -o " +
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

// A codec that decodes nothing: each slice gets a fresh 1080p picture from the lent memory
// (untouched), the previous one released as a decoder that keeps one reference would; other
// units complete no picture. The channel over it costs everything but the decode.
class NullDecoder final : public hvqIDecoder {
 public:
  hvq::Result Init(void* params, int) override {
    pool_ = static_cast<hvqInitRecord*>(params)->pool;
    return 0;
  }
  hvq::Result Uninit() override {
    if (held_ != 0 && pool_ != nullptr) pool_->Release(held_);
    held_ = 0;
    return 0;
  }
  hvq::Result DecodeFrame(void* input, void* output) override { return Decode(input, output); }
  hvq::Result Decode(void* input, void* output) override {
    const ns_avc::hvqDecInputItem& item = static_cast<ns_avc::hvqDecInput*>(input)->items[0];
    const int type = item.length > 0 ? item.data[0] & 0x1F : 0;
    if (type != 1 && type != 5) return 0;
    uintptr_t handle = 0;
    const int size = kWidth * kHeight * 3 / 2;
    if (pool_ == nullptr || pool_->GetBuffer(&handle, size, 32) != 0 || handle == 0) return static_cast<hvq::Result>(-16);
    if (held_ != 0) pool_->Release(held_);
    held_ = handle;
    auto* out = static_cast<hvqPictureRecord*>(output);
    uint8_t* base = reinterpret_cast<uint8_t*>(handle);
    out->width = kWidth;
    out->height = kHeight;
    out->regionX = out->regionY = 0;
    out->regionWidth = kWidth;
    out->regionHeight = kHeight;
    out->stride[0] = kWidth;
    out->stride[1] = out->stride[2] = kWidth / 2;
    out->plane[0] = base;
    out->plane[1] = base + kWidth * kHeight;
    out->plane[2] = base + kWidth * kHeight * 5 / 4;
    return 0;
  }
  hvq::Result SetParam(int, void*) override { return 0; }
  hvq::Result GetParam(int type, void* value) override {
    static const uint8_t kQp[4] = {27, 0, 0, 0};
    if (type == 16) *static_cast<const uint8_t**>(value) = kQp;
    if (type == 10) std::memset(value, 0, 24);
    return 0;
  }
  hvq::Result Configure(int, void*, void*) override { return 0; }

 private:
  hvqIBufferCallBack* pool_ = nullptr;
  uintptr_t held_ = 0;
};

hvqIDecoder* MakeNullDecoder(int) { return new NullDecoder; }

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
  if (null_codec) hvq::InstallDecoderFactory(&MakeNullDecoder);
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
  if (null_codec) {
    hvq::InstallDecoderFactory(&ns_avc::CreateDecoderWrapper);
  } else {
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
