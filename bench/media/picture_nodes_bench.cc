// The composing and fitting nodes, each beside its anchors in the same run:
//   one mixer composition of four 1280x720 inputs into a 1920x1080 picture (2x2 rectangles of
//     960x540; the mixer runs in trigger mode, so a frame at its first port composes at once and
//     one iteration is one composition and its hand-over), beside libyuv's I420Scale and
//     swscale (one thread, area) scaling the same four inputs into the same picture;
//   one coordinator reduction of a 1920x1080 frame to 1280x720 (its consumer's limit), beside
//     libyuv's I420Scale and swscale of the same picture.
// After the table, the ratios (our time / anchor time; below 1 is faster) are printed.
#include <benchmark/benchmark.h>
#include <libyuv/scale.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/engine/engine_services.h"
#include "media/nodes/picture_nodes.h"
#include "media/nodes/video_mixers.h"

namespace {

using namespace Pelam;

// Seeded I420 pictures are scaled by the engine's nodes and by two libraries. The nodes get them
// as allocator frames, the libraries as bare plane pointers into vectors. One sink type ends both
// node graphs: its delivery count tells the mixer benchmark when a composition has come out, and
// its size answer gives the coordinator the limit to reduce to. Sources, graphs and scaler
// contexts are set up ahead of the timed loops, so set-up cost stays out of the figures.
constexpr int kInW = 1280, kInH = 720, kOutW = 1920, kOutH = 1080, kCellW = 960, kCellH = 540;

std::vector<uint8_t> Picture(int w, int h, int seed) {
  std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
  // The pattern repeats every 256 bytes and the shift moves it on by one every 2048, so rows
  // differ; the seed sets the inputs apart. Byte 2048 with seed 1 is (14336 + 31 + 1) & 0xff = 32.
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 7 + seed * 31 + (i >> 11)) & 0xff);
  return p;
}

// Copies a packed picture into a new frame and sets its length and format. The reference from
// Alloc passes to the caller, and the frame does not depend on the vector afterwards, so a
// temporary will do.
IVideoFrame* Frame(IVideoFrameAllocator* a, const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h) {
  IVideoFrame* f = nullptr;
  a->Alloc(uint32_t(bytes.size()), &f);
  uint8_t* d = nullptr;
  f->GetData(&d);
  std::memcpy(d, bytes.data(), bytes.size());
  f->SetLength(uint32_t(bytes.size()));
  const VideoFormat fmt{1, 0, w, h};
  f->SetFormat(&fmt);
  return f;
}

// Counts deliveries; optionally answers a size limit.
class CSink final : public CTqnUnknown, public IVideoInput, public IVideoInputQuery {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    // Offering this second interface is what lets a node ask the sink for its size limit. Each
    // cast picks the matching base, as the bases lie at different addresses in the object.
    if (iid == IVideoInputQuery::kIID) return GetInterface(static_cast<IVideoInputQuery*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Receive(IVideoFrame*, uint32_t, const VideoFrameExtraInfo*) override {
    {
      // The lock covers just the count and is dropped before the notify, so a woken waiter does
      // not run straight into a held mutex.
      std::lock_guard<std::mutex> g(mu);
      ++count;
    }
    cv.notify_all();
    return PELAM_OK;
  }
  // Writes width, then height, so the caller's array needs room for two values.
  HRESULT QueryInputInfo(uint32_t* size) override {
    size[0] = 1280;
    size[1] = 720;
    return PELAM_OK;
  }
  // Returns at once if the count has already passed n, so a delivery that comes before the wait is
  // not missed. There is no time limit: it returns only after a further delivery.
  void WaitBeyond(uint64_t n) {
    std::unique_lock<std::mutex> g(mu);
    cv.wait(g, [&] { return count > n; });
  }
  std::mutex mu;
  std::condition_variable cv;
  uint64_t count = 0;
};

// Plane pointers of a tightly packed I420 picture.
struct Planes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
};
// The pointers look into p, which must outlive them. For 1280x720, U starts at byte 921,600 and V
// at 1,152,000.
Planes Of(const std::vector<uint8_t>& p, int w, int h) {
  return {p.data(), p.data() + size_t(w) * h, p.data() + size_t(w) * h * 5 / 4};
}

void BM_MixerFourInputs(benchmark::State& state) {
  CTqnPtr<IClock> clock;
  CTqnPtr<ITimeSchedule> schedule;
  CTqnPtr<IVideoFrameAllocator> alloc;
  CreateClock(clock.Receive());
  CreateTimeSchedule(schedule.Receive());
  CreateVideoFrameAllocator(64, alloc.Receive());
  CTqnPtr<IVideoMixer> mixer;
  CreateVideoMixer(clock.get(), schedule.get(), alloc.get(), mixer.Receive());
  std::vector<uint8_t> bg(size_t(kOutW) * kOutH * 3 / 2, 16);
  mixer->SetBackground(bg.data(), kOutW, kOutH);
  mixer->SetTriggerMode(1);
  CTqnPtr<CSink> sink(new CSink);
  sink->AddRef();
  ConnectVideo(mixer.get(), static_cast<IVideoInput*>(sink.get()));
  {
    // An inner scope, so that the frames and then the ports are let go before the mixer is
    // disconnected.
    std::vector<CTqnPtr<IVideoMixerInputPort>> ports(4);
    std::vector<CTqnPtr<IVideoFrame>> frames;
    for (int i = 0; i < 4; ++i) {
      mixer->CreateInputPort(ports[i].Receive());
      // Left, top, right and bottom follow the first field: input 3 gets 960, 540, 1920, 1080. The
      // four cells cover the whole output.
      const VideoMixerPosition pos{1, (i % 2) * kCellW, (i / 2) * kCellH, (i % 2 + 1) * kCellW, (i / 2 + 1) * kCellH};
      ports[i]->SetPosition(&pos);
      frames.emplace_back(Frame(alloc.get(), Picture(kInW, kInH, i), kInW, kInH));
      // Ports 1 to 3 get their one frame here, before Start. Port 0 gets none yet, since its frame
      // is what sets off a composition.
      if (i > 0) ports[i]->Receive(frames.back().get(), 0, nullptr);
    }
    mixer->Start();
    for (auto _ : state) {
      uint64_t n;
      {
        std::lock_guard<std::mutex> g(sink->mu);
        // Read before the trigger. Read after it, the count could already include the new picture,
        // and the wait would be for one that nothing sets off.
        n = sink->count;
      }
      ports[0]->Receive(frames[0].get(), 0, nullptr);  // the first of the equal ports triggers
      sink->WaitBeyond(n);
    }
    mixer->Stop();
  }
  DisconnectAllVideo(mixer.get());
}
// Wall-clock time, because the calling thread sleeps in WaitBeyond and its CPU time would leave
// that wait out.
BENCHMARK(BM_MixerFourInputs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibyuvFourInputs(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> in;
  for (int i = 0; i < 4; ++i) in.push_back(Picture(kInW, kInH, i));
  std::vector<uint8_t> out(size_t(kOutW) * kOutH * 3 / 2, 16);
  uint8_t* oy = out.data();
  uint8_t* ou = oy + size_t(kOutW) * kOutH;
  uint8_t* ov = ou + size_t(kOutW) * kOutH / 4;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      const Planes p = Of(in[i], kInW, kInH);
      const int x = (i % 2) * kCellW, y = (i / 2) * kCellH;
      // The destination strides are those of the full picture, so each scaled row lands in its own
      // cell and skips its neighbour. Input 3 starts at luma byte 540 * 1920 + 960 = 1,037,760 and
      // chroma byte 270 * 960 + 480 = 259,680.
      libyuv::I420Scale(p.y, kInW, p.u, kInW / 2, p.v, kInW / 2, kInW, kInH, oy + size_t(y) * kOutW + x, kOutW,
                        ou + size_t(y / 2) * (kOutW / 2) + x / 2, kOutW / 2, ov + size_t(y / 2) * (kOutW / 2) + x / 2,
                        kOutW / 2, kCellW, kCellH, libyuv::kFilterBox);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LibyuvFourInputs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwscaleFourInputs(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> in;
  for (int i = 0; i < 4; ++i) in.push_back(Picture(kInW, kInH, i));
  std::vector<uint8_t> out(size_t(kOutW) * kOutH * 3 / 2, 16);
  // One context serves all four inputs, as their sizes and formats are the same. Area scaling is
  // the counterpart of libyuv's box filter.
  SwsContext* ctx = sws_getContext(kInW, kInH, AV_PIX_FMT_YUV420P, kCellW, kCellH, AV_PIX_FMT_YUV420P, SWS_AREA,
                                   nullptr, nullptr, nullptr);
  uint8_t* oy = out.data();
  uint8_t* ou = oy + size_t(kOutW) * kOutH;
  uint8_t* ov = ou + size_t(kOutW) * kOutH / 4;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      const Planes p = Of(in[i], kInW, kInH);
      const int x = (i % 2) * kCellW, y = (i / 2) * kCellH;
      const uint8_t* sp[3] = {p.y, p.u, p.v};
      const int ss[3] = {kInW, kInW / 2, kInW / 2};
      uint8_t* dp[3] = {oy + size_t(y) * kOutW + x, ou + size_t(y / 2) * (kOutW / 2) + x / 2,
                        ov + size_t(y / 2) * (kOutW / 2) + x / 2};
      const int ds[3] = {kOutW, kOutW / 2, kOutW / 2};
      // The whole input goes in as a single slice, from row 0 for kInH rows.
      sws_scale(ctx, sp, ss, 0, kInH, dp, ds);
    }
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(ctx);
}
BENCHMARK(BM_SwscaleFourInputs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Coordinator1080To720(benchmark::State& state) {
  CTqnPtr<IVideoFrameAllocator> alloc;
  CreateVideoFrameAllocator(64, alloc.Receive());
  CTqnPtr<ITqnUnknown> coordinator;
  CreateVideoCoordinator(alloc.get(), coordinator.Receive());
  CTqnPtr<CSink> sink(new CSink);
  sink->AddRef();
  // Connected before the first frame, so the 1280x720 limit can be asked for when the coordinator
  // needs it.
  ConnectVideo(coordinator.get(), static_cast<IVideoInput*>(sink.get()));
  CTqnPtr<IVideoInput> in;
  QueryInterfaceAs(coordinator.get(), in.Receive());
  CTqnPtr<IVideoFrame> frame(Frame(alloc.get(), Picture(kOutW, kOutH, 9), kOutW, kOutH));
  // The same frame goes in each time, and the loop times the Receive call itself, without waiting
  // on the sink's count as the mixer benchmark does.
  for (auto _ : state) in->Receive(frame.get(), 0, nullptr);
  DisconnectAllVideo(coordinator.get());
}
BENCHMARK(BM_Coordinator1080To720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Libyuv1080To720(benchmark::State& state) {
  // The same size and seed as the coordinator's frame, so both reduce identical bytes.
  const std::vector<uint8_t> in = Picture(kOutW, kOutH, 9);
  std::vector<uint8_t> out(size_t(1280) * 720 * 3 / 2);
  const Planes p = Of(in, kOutW, kOutH);
  for (auto _ : state) {
    libyuv::I420Scale(p.y, kOutW, p.u, kOutW / 2, p.v, kOutW / 2, kOutW, kOutH, out.data(), 1280,
                      out.data() + 1280 * 720, 640, out.data() + 1280 * 720 * 5 / 4, 640, 1280, 720,
                      libyuv::kFilterBox);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Libyuv1080To720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Swscale1080To720(benchmark::State& state) {
  const std::vector<uint8_t> in = Picture(kOutW, kOutH, 9);
  std::vector<uint8_t> out(size_t(1280) * 720 * 3 / 2);
  SwsContext* ctx = sws_getContext(kOutW, kOutH, AV_PIX_FMT_YUV420P, 1280, 720, AV_PIX_FMT_YUV420P, SWS_AREA,
                                   nullptr, nullptr, nullptr);
  const Planes p = Of(in, kOutW, kOutH);
  const uint8_t* sp[3] = {p.y, p.u, p.v};
  const int ss[3] = {kOutW, kOutW / 2, kOutW / 2};
  // Packed 1280x720 output: U at byte 921,600 and V at 1,152,000, with chroma rows of 640 bytes.
  uint8_t* dp[3] = {out.data(), out.data() + 1280 * 720, out.data() + 1280 * 720 * 5 / 4};
  const int ds[3] = {1280, 640, 640};
  for (auto _ : state) {
    sws_scale(ctx, sp, ss, 0, kOutH, dp, ds);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(ctx);
}
BENCHMARK(BM_Swscale1080To720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // UseRealTime adds "/real_time" to the reported names, so the lookups must carry it too. Each
  // row is a title, our benchmark and its anchor: 2 ms against 4 ms gives 0.5.
  return bench::run_and_print_ratios(
      argc, argv,
      {{"mixer 4x720p -> 1080p / libyuv", "BM_MixerFourInputs/real_time", "BM_LibyuvFourInputs/real_time"},
       {"mixer 4x720p -> 1080p / swscale", "BM_MixerFourInputs/real_time", "BM_SwscaleFourInputs/real_time"},
       {"coordinator 1080p -> 720p / libyuv", "BM_Coordinator1080To720/real_time", "BM_Libyuv1080To720/real_time"},
       {"coordinator 1080p -> 720p / swscale", "BM_Coordinator1080To720/real_time",
        "BM_Swscale1080To720/real_time"}},
      "node");
}
