// Decoding speed of the H.264 decode core (one thread) beside libavcodec's H.264 decoder with
// one thread in the same process: our core with the machine's flag word against libavcodec with
// its optimised code, and our core forced to flag word 0 (plain kernels) against libavcodec
// with av_force_cpu_flags(0). Streams (720p and 1080p, 30 frames, High profile CAVLC with the
// 8x8 transform, and a 720p CABAC stream) are made with x264 at start-up. Frames per second are
// reported as the items_per_second counter; the ratios printed at the end are time ours / time
// anchor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

#include "bench/bench_ratio.h"
#include "codec/tests/decode_driver.h"
#include "codec/util/cpu.h"

namespace {

constexpr int kFrames = 30;

std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

std::vector<uint8_t> MakeStream(int w, int h, bool cabac) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string base = TempDir() + "/codec_bench_" + size + (cabac ? "_cabac" : "");
  const std::string cmd = std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                          ":rate=30 -frames:v " + std::to_string(kFrames) +
                          " -pix_fmt yuv420p -f rawvideo " + base + ".yuv && " + X264 +
                          " --quiet --bframes 0 --profile high " + (cabac ? "" : "--no-cabac ") +
                          "--8x8dct --weightp 0 --input-res " +
                          size + " --fps 30 -o " + base + ".264 " + base + ".yuv 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(base + ".264", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Stream {
  std::vector<codec_test::AccessUnit> units;  // for the core
  std::vector<std::vector<uint8_t>> packets;  // escaped access units for libavcodec
};

const Stream& GetStream(int height, bool cabac = false) {
  static Stream streams[2][2];
  Stream& s = streams[height == 720 ? 0 : 1][cabac ? 1 : 0];
  if (s.units.empty()) {
    const std::vector<uint8_t> data = MakeStream(height == 720 ? 1280 : 1920, height, cabac);
    s.units = codec_test::SplitAccessUnits(data);
    // Packets through libavcodec's own parser.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    const uint8_t* p = data.data();
    int left = static_cast<int>(data.size());
    while (left >= 0) {
      uint8_t* out = nullptr;
      int out_size = 0;
      const int used = av_parser_parse2(parser, ctx, &out, &out_size, left ? p : nullptr, left,
                                        AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (out_size > 0) s.packets.emplace_back(out, out + out_size);
      if (left == 0) break;
      p += used;
      left -= used;
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
  }
  return s;
}

// Portable: the core's objects are made with flag word 0 (the processor queries' test seam).
template <int H, bool Cabac = false, bool Portable = false>
void BM_Core(benchmark::State& state) {
  const Stream& s = GetStream(H, Cabac);
  ns_util::CpuOverride plain;
  plain.flags = 0;
  if (Portable) ns_util::SetCpuOverride(&plain);
  {
    ns_avc::hvqCDecodeCore core;
    for (auto _ : state) {
      for (const auto& au : s.units) {
        codec_test::DecodeAu(&core, au);
        benchmark::DoNotOptimize(core.output());
      }
    }
  }
  if (Portable) ns_util::SetCpuOverride(nullptr);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.units.size()));
}

void DecodeLavc(benchmark::State& state, int height, bool portable, bool cabac = false) {
  const Stream& s = GetStream(height, cabac);
  if (portable) av_force_cpu_flags(0);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    state.PauseTiming();
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    state.ResumeTiming();
    for (const auto& packet : s.packets) {
      av_new_packet(pkt, static_cast<int>(packet.size()));
      std::copy(packet.begin(), packet.end(), pkt->data);
      avcodec_send_packet(ctx, pkt);
      av_packet_unref(pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) av_frame_unref(frame);
    }
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, frame) == 0) av_frame_unref(frame);
    state.PauseTiming();
    avcodec_free_context(&ctx);
    state.ResumeTiming();
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  if (portable) av_force_cpu_flags(-1);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.packets.size()));
}

template <int H>
void BM_Lavc(benchmark::State& state) { DecodeLavc(state, H, false); }
template <int H>
void BM_LavcPortable(benchmark::State& state) { DecodeLavc(state, H, true); }
void BM_LavcCabac(benchmark::State& state) { DecodeLavc(state, 720, false, true); }
void BM_LavcPortableCabac(benchmark::State& state) { DecodeLavc(state, 720, true, true); }

BENCHMARK(BM_Core<720>)->Name("decode/core/720p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Core<720, false, true>)->Name("decode/core_c/720p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lavc<720>)->Name("decode/libavcodec/720p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LavcPortable<720>)->Name("decode/libavcodec_c/720p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Core<1080>)->Name("decode/core/1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Core<1080, false, true>)->Name("decode/core_c/1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lavc<1080>)->Name("decode/libavcodec/1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LavcPortable<1080>)->Name("decode/libavcodec_c/1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Core<720, true>)->Name("decode/core/720p_cabac")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Core<720, true, true>)->Name("decode/core_c/720p_cabac")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LavcCabac)->Name("decode/libavcodec/720p_cabac")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LavcPortableCabac)->Name("decode/libavcodec_c/720p_cabac")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"720p core / libavcodec", "decode/core/720p", "decode/libavcodec/720p"},
       {"1080p core / libavcodec", "decode/core/1080p", "decode/libavcodec/1080p"},
       {"720p CABAC core / libavcodec", "decode/core/720p_cabac", "decode/libavcodec/720p_cabac"},
       {"720p core plain / libavcodec portable", "decode/core_c/720p", "decode/libavcodec_c/720p"},
       {"1080p core plain / libavcodec portable", "decode/core_c/1080p", "decode/libavcodec_c/1080p"},
       {"720p CABAC core plain / libavcodec portable", "decode/core_c/720p_cabac", "decode/libavcodec_c/720p_cabac"}},
      "core");
}
