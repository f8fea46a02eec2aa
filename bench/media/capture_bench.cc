// Motion JPEG 1080p 4:2:2 to I420 through the engine's decoder beside TurboJPEG's planar decode
// alone of the same picture and a memcpy of its chroma planes: the conversion should cost at most
// one chroma copy beyond the decode.
#include <turbojpeg.h>

#include <cstdio>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/capture/mjpg_decoder.h"

namespace {

// A synthetic 1080p JPEG is made once and fed to both decode benchmarks, while a third copies as
// many bytes as its two chroma planes hold. Main runs them through a recording reporter and looks
// their times up by benchmark name, so the strings given to Name, print_ratios and find must
// agree. The closing figure takes the plain decode from the engine's time and divides the rest by
// the copy.
constexpr int kW = 1920, kH = 1080;

const std::vector<unsigned char>& Jpeg422() {
  // Built on the first call, which both benchmarks make ahead of their loops, so the compression
  // is never timed.
  static const std::vector<unsigned char> jpeg = [] {
    std::vector<unsigned char> rgb(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        unsigned char* p = &rgb[(size_t(y) * kW + x) * 3];
        p[0] = uint8_t(x + y), p[1] = uint8_t(x * 3), p[2] = uint8_t(y * 5);
      }
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgb.data(), kW, kW * 3, kH, TJPF_RGB, &out, &size, TJSAMP_422, 90, 0);
    // TurboJPEG allocated the buffer, as out went in null, so the bytes are copied before tjFree.
    std::vector<unsigned char> bytes(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return bytes;
  }();
  return jpeg;
}

void BM_MjpgToI420(benchmark::State& state) {
  const auto& jpeg = Jpeg422();
  // Sized for 4:2:2, 4,147,200 bytes, which leaves room for the 3,110,400 of an I420 picture.
  std::vector<uint8_t> dst(tjBufSizeYUV(kW, kH, TJSAMP_422));
  Pelam::CMjpgToI420Decoder decoder;
  if (!decoder.EnsureReady()) {
    state.SkipWithError("TurboJPEG cannot be loaded");
    return;
  }
  for (auto _ : state) {
    const bool ok = decoder.Decode(jpeg.data(), uint32_t(jpeg.size()), kW, kH, dst.data(), uint32_t(dst.size()));
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_MjpgToI420)->Name("capture/mjpg_to_i420")->Unit(benchmark::kMillisecond);

void BM_PlanarDecode(benchmark::State& state) {
  const auto& jpeg = Jpeg422();
  std::vector<uint8_t> dst(tjBufSizeYUV(kW, kH, TJSAMP_422));
  tjhandle h = tjInitDecompress();
  for (auto _ : state) {
    const int rc = tjDecompressToYUV(h, const_cast<unsigned char*>(jpeg.data()), jpeg.size(), dst.data(), 0);
    benchmark::DoNotOptimize(rc);
  }
  tjDestroy(h);
}
BENCHMARK(BM_PlanarDecode)->Name("anchor/tj_planar_decode")->Unit(benchmark::kMillisecond);

// Two planes of 960x1080, 2,073,600 bytes.
void BM_ChromaCopy(benchmark::State& state) { bench::memcpy_anchor(state, size_t(kW / 2) * kH * 2); }
BENCHMARK(BM_ChromaCopy)->Name("anchor/memcpy_chroma")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench::print_ratios(rep,
                      {{"4:2:2 to I420 vs planar decode", "capture/mjpg_to_i420", "anchor/tj_planar_decode"},
                       {"chroma memcpy vs planar decode", "anchor/memcpy_chroma", "anchor/tj_planar_decode"}},
                      "ours");
  const auto ours = rep.seconds.find("capture/mjpg_to_i420");
  const auto decode = rep.seconds.find("anchor/tj_planar_decode");
  const auto copy = rep.seconds.find("anchor/memcpy_chroma");
  // A benchmark filter on the command line can leave a name out, and a zero copy time cannot be
  // divided by. With 6 ms, 5 ms and 0.5 ms the figure is 2.00.
  if (ours != rep.seconds.end() && decode != rep.seconds.end() && copy != rep.seconds.end() && copy->second > 0)
    std::printf("  %-38s %6.2f\n", "beyond decode vs chroma copy (aim: at most 1)",
                (ours->second - decode->second) / copy->second);
  benchmark::Shutdown();
  return 0;
}
