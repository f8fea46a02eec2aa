// One 1920 x 1080 I420 frame through the GDI drawing context (SetData, Draw stretched to
// 1280 x 720, EndDraw into a window surface), beside libyuv's I420ToARGB of the same frame and a
// memcpy of its BGRA image.
#include <libyuv/convert_argb.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/base/video_process.h"
#include "media/render/draw_gdi.h"
#include "platform/win/win.h"

using namespace Pelam;
namespace pw = plat::win;

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<uint8_t> MakeFrame() {
  std::vector<uint8_t> f(size_t(kW) * kH * 3 / 2);
  // A multiplicative hash of the index gives varied but repeatable bytes: index 1 gives 0x9E,
  // index 2 gives 0x3C.
  for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t((i * 2654435761u) >> 24);
  return f;
}

void BM_GdiFrame(benchmark::State& state) {
  // The class has to be registered before a window can be created by its name.
  pw::wnd_class c;
  c.proc = pw::def_window_proc;
  c.class_name = L"RenderBench";
  pw::register_class(c);
  pw::hwnd w = pw::create_window_ex(0, L"RenderBench", L"", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 1280, 720, 0,
                                    nullptr, nullptr);
  IDrawContext* ctx = nullptr;
  const PelamRect view{0, 0, 1280, 720}, crop{0, 0, kW, kH};
  CDrawCtx_GDI::Create(w, &view, false, &ctx);
  IDrawPicture* pic = nullptr;
  const uint32_t size[2] = {kW, kH};
  ctx->CreatePicture(kDrawI420, 2, size, &crop, 1, 0, &pic);
  // The whole frame is drawn into the whole view, so both axes shrink to two thirds, 1920 to 1280
  // and 1080 to 720.
  pic->SetPlacement(&crop, 0, false, false, 255, &view);
  // Made before the loop, so that filling it is not timed.
  const std::vector<uint8_t> frame = MakeFrame();
  for (auto _ : state) {
    pic->SetData(frame.data());
    ctx->BeginDraw();
    pic->Draw();
    ctx->EndDraw();
  }
  // Teardown runs backwards through the setup: the picture, the context that created it, then the
  // window the context draws into.
  pic->Release();
  ctx->Release();
  pw::destroy_window(w);
}
BENCHMARK(BM_GdiFrame)->Name("gdi/frame")->Unit(benchmark::kMillisecond);

void BM_LibyuvConvert(benchmark::State& state) {
  const std::vector<uint8_t> frame = MakeFrame();
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  for (auto _ : state) {
    // I420 keeps its planes one after another: Y at 0, U at 2073600 and V at 2592000, the last two
    // with rows of 960 bytes.
    libyuv::I420ToARGB(frame.data(), kW, frame.data() + kW * kH, kW / 2, frame.data() + kW * kH * 5 / 4, kW / 2,
                       out.data(), kW * 4, kW, kH);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LibyuvConvert)->Name("anchor/libyuv_i420_to_argb")->Unit(benchmark::kMillisecond);

// Four bytes a pixel, 8294400 in all, the same size as the output of BM_LibyuvConvert.
void BM_Memcpy(benchmark::State& state) { bench::memcpy_anchor(state, size_t(kW) * kH * 4); }
BENCHMARK(BM_Memcpy)->Name("anchor/memcpy_bgra")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Names the conversion code in use, so that figures from different machines can be told apart.
  std::printf("CVideoProcess: %s\n", CVideoProcess::ImplementationName());
  return bench::run_and_print_ratios(argc, argv, {
      {"GDI frame vs libyuv I420ToARGB", "gdi/frame", "anchor/libyuv_i420_to_argb"},
      {"GDI frame vs memcpy of BGRA", "gdi/frame", "anchor/memcpy_bgra"},
  }, "GDI frame");
}
