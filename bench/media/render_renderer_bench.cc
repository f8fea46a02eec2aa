// The video renderer: a 1920 x 1080 I420 frame from Receive (delivery mode 0) to pixels in the
// window surface, fit into 1920 x 1080 and into 1280 x 720, beside one 60 Hz frame interval and
// a memcpy of the BGRA frame.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/base/video_frame.h"
#include "media/base/video_process.h"
#include "media/render/video_renderer.h"
#include "platform/win/win.h"

using namespace Pelam;
namespace pw = plat::win;

namespace {

constexpr int kW = 1920, kH = 1080;

void RunRenderer(benchmark::State& state, int width, int height) {
  pw::wnd_class c;
  c.proc = pw::def_window_proc;
  c.class_name = L"RendererBench";
  pw::register_class(c);
  pw::hwnd w = pw::create_window_ex(0, L"RendererBench", L"", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, width, height, 0,
                                    nullptr, nullptr);
  CTqnPtr<IVideoRenderer> renderer;
  CreateVideoRenderer(w, renderer.Receive());
  CTqnPtr<IVideoRendererWin> rwin;
  QueryInterfaceAs(renderer.get(), rwin.Receive());
  rwin->SetDeliveryMode(DeliverDirect);
  renderer->SetAspectRatio(kAspectFit);
  CTqnPtr<IVideoFrameAllocator> alloc;
  CreateVideoFrameAllocator(16, alloc.Receive());
  // Two frames in turn, so every delivery hands new pixels over.
  CTqnPtr<IVideoFrame> frames[2];
  const uint32_t bytes = uint32_t(kW) * kH * 3 / 2;
  for (auto& f : frames) {
    alloc->Alloc(bytes, f.Receive());
    uint8_t* d = nullptr;
    f->GetData(&d);
    for (uint32_t i = 0; i < bytes; ++i) d[i] = uint8_t((i * 2654435761u) >> 24);
    const VideoFormat vf{VIDEO_FORMAT_I420, 0, kW, kH};
    f->SetFormat(&vf);
    f->SetLength(bytes);
  }
  int n = 0;
  for (auto _ : state) renderer->Receive(frames[n++ & 1].get(), 0, nullptr);
  rwin.Release();
  renderer.Release();
  pw::destroy_window(w);
}
void BM_Fit1080(benchmark::State& state) { RunRenderer(state, 1920, 1080); }
void BM_Fit720(benchmark::State& state) { RunRenderer(state, 1280, 720); }
BENCHMARK(BM_Fit1080)->Name("renderer/fit_1920x1080")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fit720)->Name("renderer/fit_1280x720")->Unit(benchmark::kMillisecond);

// One frame interval at 60 Hz, as a measured figure of the same run.
void BM_FrameInterval(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0 / 60.0);
}
BENCHMARK(BM_FrameInterval)->Name("anchor/frame_interval_60hz")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) { bench::memcpy_anchor(state, size_t(kW) * kH * 4); }
BENCHMARK(BM_Memcpy)->Name("anchor/memcpy_bgra")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::printf("CVideoProcess: %s\n", CVideoProcess::ImplementationName());
  return bench::run_and_print_ratios(argc, argv, {
      {"1920x1080 vs a 60 Hz frame interval", "renderer/fit_1920x1080", "anchor/frame_interval_60hz/manual_time"},
      {"1280x720 vs a 60 Hz frame interval", "renderer/fit_1280x720", "anchor/frame_interval_60hz/manual_time"},
      {"1920x1080 vs memcpy of BGRA", "renderer/fit_1920x1080", "anchor/memcpy_bgra"},
      {"1280x720 vs memcpy of BGRA", "renderer/fit_1280x720", "anchor/memcpy_bgra"},
  }, "renderer");
}
