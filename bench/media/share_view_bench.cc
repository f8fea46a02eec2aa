// The viewer side of screen sharing, each beside what it is made of, in one process:
//   - the web-client lite renderer on a 1080p I420 stream in which about 10 % of the 64 x 64
//     blocks change per frame, beside TurboJPEG compressing the same blocks directly (the changed
//     ones at quality 40, the ones that stopped changing once more at 85, as the renderer does)
//     and beside a memcmp of the frame;
//   - the AS coordinator cropping and scaling 1080p to a 1280 x 720 consumer, beside
//     CVideoProcess's I420 scaler alone and a memcpy of the frame.
// One iteration is one frame. After the table, the ratios (our time / anchor time; below 1 is
// faster) are printed.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/base/ports.h"
#include "media/base/video_process.h"
#include "media/receive/as_web_client_lite_render.h"
#include "media/share/as_coordinator.h"

namespace {

using namespace Pelam;

constexpr int kW = 1920, kH = 1080, kBlock = 64;
constexpr int kBlocksX = (kW + kBlock - 1) / kBlock, kBlocksY = (kH + kBlock - 1) / kBlock;
constexpr int kBlocks = kBlocksX * kBlocksY;
constexpr int kChanged = kBlocks / 10;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3 / 2;

// A textured picture (smooth gradients with detail, as screen content compresses).
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> f(kFrameBytes);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) f[size_t(y) * kW + x] = uint8_t(40 + (x / 3 + y / 5) % 160 + ((x * y) & 7));
  for (size_t i = size_t(kW) * kH; i < f.size(); ++i) f[i] = uint8_t(100 + (i / 97) % 56);
  return f;
}

// Frame n's changed blocks: a tenth of them, a different set each frame.
int ChangedBlock(uint32_t n, int j) { return int((uint64_t(n) * kChanged + uint64_t(j) * 7) % kBlocks); }

// Paints frame n's changed blocks with a value of that frame (the same work for every subject).
void Change(std::vector<uint8_t>& f, uint32_t n) {
  uint8_t* u = f.data() + size_t(kW) * kH;
  uint8_t* v = u + size_t(kW / 2) * (kH / 2);
  for (int j = 0; j < kChanged; ++j) {
    const int b = ChangedBlock(n, j), bx = (b % kBlocksX) * kBlock, by = (b / kBlocksX) * kBlock;
    const int w = std::min(kBlock, kW - bx), h = std::min(kBlock, kH - by);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = f.data() + size_t(by + y) * kW + bx;
      for (int x = 0; x < w; ++x) row[x] = uint8_t(row[x] + 17 + n + (x ^ y));
    }
    for (int y = 0; y < h / 2; ++y) {
      std::memset(u + size_t(by / 2 + y) * (kW / 2) + bx / 2, int(90 + n % 60), size_t(w / 2));
      std::memset(v + size_t(by / 2 + y) * (kW / 2) + bx / 2, int(150 - n % 60), size_t(w / 2));
    }
  }
}

class NullCallback final : public IASWebClientLiteRenderCallback {
 public:
  void OnTile(const uint8_t*, uint32_t length, const ASWebTileRecord*, const PelamSize*, const PelamPoint*,
              const ASWebTileInfo*) override {
    bytes += length;
  }
  void OnCursorImage(const uint8_t*, uint32_t, const PelamSize*, const PelamRect*) override {}
  void OnCursorMove(const PelamRect*) override {}
  uint64_t bytes = 0;
};

void BM_WebRender(benchmark::State& state) {
  NullCallback callback;
  CTqnPtr<ITqnUnknown> render;
  CTqnPtr<IASInput> input;
  if (CreateASWebClientLiteRender(&callback, render.Receive()) != PELAM_OK ||
      QueryInterfaceAs(render.get(), input.Receive()) < 0) {
    state.SkipWithError("the renderer cannot be made");
    return;
  }
  std::vector<uint8_t> f = Picture();
  const VideoFormat fmt{1, 0, kW, kH};
  const PelamRect area{0, 0, kW, kH};
  const PelamPoint sender{kW, kH};
  uint32_t n = 0;
  input->Deliver(n, f.data(), uint32_t(f.size()), &fmt, &area, &area, 1, &sender, 0);  // the whole picture first
  for (auto _ : state) {
    Change(f, ++n);
    input->Deliver(n, f.data(), uint32_t(f.size()), &fmt, &area, &area, 1, &sender, 0);
  }
  state.counters["bytes_per_frame"] = double(callback.bytes) / double(n + 1);
}
BENCHMARK(BM_WebRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurboJpegSameBlocks(benchmark::State& state) {
  std::vector<uint8_t> f = Picture();
  tjhandle h = tjInitCompress();
  std::vector<unsigned char> out(tjBufSize(kBlock, kBlock, TJSAMP_420));
  const int strides[3] = {kW, kW / 2, kW / 2};
  uint8_t* u = f.data() + size_t(kW) * kH;
  uint8_t* v = u + size_t(kW / 2) * (kH / 2);
  auto compress = [&](int b, int quality) {
    const int bx = (b % kBlocksX) * kBlock, by = (b / kBlocksX) * kBlock;
    const int w = std::min(kBlock, kW - bx), hh = std::min(kBlock, kH - by);
    const unsigned char* planes[3] = {f.data() + size_t(by) * kW + bx, u + size_t(by / 2) * (kW / 2) + bx / 2,
                                      v + size_t(by / 2) * (kW / 2) + bx / 2};
    unsigned char* dst = out.data();
    unsigned long size = out.size();
    tjCompressFromYUVPlanes(h, planes, w, strides, hh, TJSAMP_420, &dst, &size, quality, TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(size);
  };
  uint32_t n = 0;
  for (auto _ : state) {
    Change(f, ++n);
    for (int j = 0; j < kChanged; ++j) compress(ChangedBlock(n, j), 40);
    for (int j = 0; j < kChanged; ++j) compress(ChangedBlock(n - 1, j), 85);
  }
  tjDestroy(h);
}
BENCHMARK(BM_TurboJpegSameBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcmpFrame(benchmark::State& state) {
  std::vector<uint8_t> a = Picture(), b = a;
  for (auto _ : state) {
    const int r = std::memcmp(a.data(), b.data(), a.size());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MemcmpFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1280 x 720 consumer that takes pictures and does nothing with them.
class LimitConsumer final : public CTqnUnknown, public IASInput, public IASInputQuery {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    if (iid == IASInputQuery::kIID) return GetInterface(static_cast<IASInputQuery*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t, const CursorImage*, const PelamSize*, const PelamPoint*, uint32_t) override {
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t, const uint8_t* data, uint32_t length, const VideoFormat* format, const PelamRect*,
                  const PelamRect*, uint32_t, const PelamPoint*, uint32_t) override {
    benchmark::DoNotOptimize(data);
    width = format->width;
    bytes = length;
    return PELAM_OK;
  }
  HRESULT GetMaxSize(uint32_t* w, uint32_t* h) override {
    *w = 1280;
    *h = 720;
    return PELAM_OK;
  }
  uint32_t width = 0, bytes = 0;
};

void BM_Coordinator1080To720(benchmark::State& state) {
  CTqnPtr<ITqnUnknown> coordinator;
  CTqnPtr<IASInput> input;
  CTqnPtr<IASOutput> output;
  if (CreateASCoordinator(coordinator.Receive()) != PELAM_OK || QueryInterfaceAs(coordinator.get(), input.Receive()) < 0 ||
      QueryInterfaceAs(coordinator.get(), output.Receive()) < 0) {
    state.SkipWithError("the coordinator cannot be made");
    return;
  }
  auto* consumer = new LimitConsumer;
  consumer->AddRef();
  output->Connect(consumer);
  const std::vector<uint8_t> f = Picture();
  const VideoFormat fmt{1, 0, kW, kH};
  const PelamRect area{0, 0, kW, kH};
  const PelamPoint sender{kW, kH};
  uint32_t n = 0;
  for (auto _ : state) input->Deliver(++n, f.data(), uint32_t(f.size()), &fmt, &area, &area, 1, &sender, 0);
  if (consumer->width != 1280) state.SkipWithError("the picture was not scaled to 1280 wide");
  output->Disconnect();
  consumer->Release();
}
BENCHMARK(BM_Coordinator1080To720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScaleI420Alone(benchmark::State& state) {
  const std::vector<uint8_t> f = Picture();
  std::vector<uint8_t> out(size_t(1280) * 720 * 3 / 2);
  CVideoProcess vp;
  const uint8_t* u = f.data() + size_t(kW) * kH;
  const uint8_t* v = u + size_t(kW / 2) * (kH / 2);
  uint8_t* du = out.data() + size_t(1280) * 720;
  uint8_t* dv = du + size_t(640) * 360;
  for (auto _ : state) {
    const bool ok = vp.ScaleI420(f.data(), u, v, kW, kW / 2, kW, kH, out.data(), du, dv, 1280, 640, 1280, 720);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_ScaleI420Alone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state) { bench::memcpy_anchor(state, kFrameBytes); }
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"lite renderer / TurboJPEG same blocks", "BM_WebRender/real_time", "BM_TurboJpegSameBlocks/real_time"},
       {"lite renderer / memcmp of the frame", "BM_WebRender/real_time", "BM_MemcmpFrame/real_time"},
       {"coordinator 1080p->720p / I420 scaler", "BM_Coordinator1080To720/real_time", "BM_ScaleI420Alone/real_time"},
       {"coordinator 1080p->720p / memcpy", "BM_Coordinator1080To720/real_time", "BM_MemcpyFrame/real_time"}},
      "ours");
}
