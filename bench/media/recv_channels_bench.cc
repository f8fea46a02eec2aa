// The AS receive channel (element 4) and the video receive channel (element 3) over a 1080p
// stream at 20 Mbit/s (x264, one slice a picture, key frame every 30, made once a run), each as
// the send side packetises it, measured in the same run as the anchor:
//   CPU per picture of the whole channel (packets in at 30 pictures a second, assembly, the
//     reference checks, our decoder, pacing, delivery to a consumer), as the process's CPU time
//     over the run per picture;
//   the whole channel over a codec that decodes nothing (hands out an untouched picture): the
//     channel's own cost directly (aim: under 1 ms a picture);
//   libavcodec decoding the same access units single-threaded in this process (CPU per picture).
extern "C" {
#include <libavcodec/avcodec.h>
}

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
using rxtest::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080, kPictures = 60;
constexpr uint32_t kSsrc = 4660;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One picture of the stream: the units before it that give no picture (parameter sets, SEI)
// and its slice.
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
        std::filesystem::temp_directory_path() / ("recv_channels_bench_" + std::to_string(getpid()));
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
    const std::string command = std::string(RECV_BENCH_X264) +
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

// A codec that decodes nothing: each slice gets a fresh 1080p picture from the lent memory
// (untouched), the previous one released before, as a decoder that keeps one reference would; other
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
    // The previous picture goes back first: a pool whose delivered picture took the codec's
    // reference may lend the same memory again, which must not be released afterwards.
    if (pool_ != nullptr && held_ != 0) pool_->Release(held_);
    held_ = 0;
    uintptr_t handle = 0;
    const int size = kWidth * kHeight * 3 / 2;
    if (pool_ == nullptr || pool_->GetBuffer(&handle, size, 32) != 0 || handle == 0) return static_cast<hvq::Result>(-16);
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
  const bool null_codec = state.range(0) != 0;
  if (null_codec) hvq::InstallDecoderFactory(&MakeNullDecoder);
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
  if (null_codec) hvq::InstallDecoderFactory(&ns_avc::CreateDecoderWrapper);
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
  const bool null_codec = state.range(0) != 0;
  if (null_codec) hvq::InstallDecoderFactory(&MakeNullDecoder);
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
  if (null_codec) hvq::InstallDecoderFactory(&ns_avc::CreateDecoderWrapper);
}
BENCHMARK(BM_VideoChannel)->Name("video/per_picture")->Arg(0)->UseManualTime()->Iterations(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoChannel)
    ->Name("video/without_decode")
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(180)
    ->Unit(benchmark::kMillisecond);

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
