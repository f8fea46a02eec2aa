// Decoding speed of the H.264 decode core (one thread) beside libavcodec's H.264 decoder with
// one thread in the same process: our core with the machine's flag word against libavcodec with
// its optimised code, and our core forced to flag word 0 (plain kernels) against libavcodec
// with av_force_cpu_flags(0). Streams (720p and 1080p, 30 frames, High profile CAVLC with the
// 8x8 transform, and a 720p CABAC stream) are made with x264 at start-up. Screen content: the
// screen-content core on the test-stream generator's 1080p text-macroblock streams (CAVLC and
// CABAC) beside libavcodec on x264's encoding of the same pictures. Frames per second are
// reported as the items_per_second counter; the ratios printed at the end are time ours / time
// anchor. Statistics collection: the decode core in collector mode (parse-only decoders, every
// macroblock record written) on the 1080p CAVLC and CABAC streams beside full decoding (mode 0) of
// the same streams and beside libavcodec (the aim: collector mode at most a quarter of mode 0).
// Profiling one row (release tree; the streams are made by child processes, so read the
// bench's own pid only; bench/codec/README.md has every row):
//   perf record -o core.data bench/codec/codec_bench --benchmark_filter='decode/core/1080p$'
//     --benchmark_min_time=3 (one command line)
//   perf report -i core.data --no-children --sort pid,sym
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

#include "bench/bench_scratch.h"
#include "bench/bench_ratio.h"
#include "codec/avc/core_factory.h"
#include "codec/avc/sc_decode_core.h"
#include "codec/tests/decode_driver.h"
#include "codec/util/cpu.h"

namespace {

constexpr int kFrames = 30;

const std::string& TempDir() { return bench::scratch_dir(); }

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

// The access units for the core and libavcodec's own packets of one stream.
Stream FromBytes(const std::vector<uint8_t>& data) {
  Stream s;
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
  return s;
}

const Stream& GetStream(int height, bool cabac = false) {
  static Stream streams[2][2];
  Stream& s = streams[height == 720 ? 0 : 1][cabac ? 1 : 0];
  if (s.units.empty()) s = FromBytes(MakeStream(height == 720 ? 1280 : 1920, height, cabac));
  return s;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Screen content: the test-stream generator's 1920x1088 screen-like pictures (text macroblocks
// of fills, copies, two-colour bitmaps and palettes; the P pictures skip all but a band of
// changed rows) in CAVLC or CABAC, and x264's encoding of the generator's own decoded pictures
// (the same frames) for libavcodec, with the same entropy mode.
struct ScreenStreams {
  Stream text;    // ours: text macroblocks
  Stream anchor;  // x264's encoding of the same pictures
};

const ScreenStreams& GetScreen(bool cabac) {
  static ScreenStreams streams[2];
  ScreenStreams& s = streams[cabac ? 1 : 0];
  if (s.text.units.empty()) {
    const std::string base = TempDir() + "/codec_bench_screen" + (cabac ? "_cabac" : "_cavlc");
    const std::string cmd = std::string(PYTHON) + " " + SC_STREAM_GEN + " write screen1080_" +
                            (cabac ? "cabac " : "cavlc ") + base + " && " + X264 +
                            " --quiet --bframes 0 --profile high " + (cabac ? "" : "--no-cabac ") +
                            "--input-res 1920x1088 --fps 30 -o " + base + "_x264.264 " + base + ".yuv 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return s;
    s.text = FromBytes(ReadFile(base + ".264"));
    s.anchor = FromBytes(ReadFile(base + "_x264.264"));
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

// Collector mode (Init mode 2's core) with collection on: parse-only decoding and the records.
template <int H, bool Cabac>
void BM_Collector(benchmark::State& state) {
  const Stream& s = GetStream(H, Cabac);
  hvq::Result r = 0;
  std::unique_ptr<ns_avc::hvqIDecoderCore> core(ns_avc::CreateDecoderCore(ns_avc::kCoreCollector, ns_util::CpuFlags(), &r));
  if (!core || core->Param(ns_avc::kParamCollect, 1, nullptr) != 0) {
    state.SkipWithError("no collector core");
    return;
  }
  auto* decode = static_cast<ns_avc::hvqCDecodeCore*>(core.get());
  for (auto _ : state) {
    for (const auto& au : s.units) {
      if (codec_test::DecodeAu(decode, au) != 0) state.SkipWithError("a picture failed");
      benchmark::DoNotOptimize(decode->output());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.units.size()));
}

void DecodeLavcStream(benchmark::State& state, const Stream& s, bool portable);

void DecodeLavc(benchmark::State& state, int height, bool portable, bool cabac = false) {
  DecodeLavcStream(state, GetStream(height, cabac), portable);
}

void DecodeLavcStream(benchmark::State& state, const Stream& s, bool portable) {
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
void BM_Lavc1080Cabac(benchmark::State& state) { DecodeLavc(state, 1080, false, true); }
void BM_LavcPortableCabac(benchmark::State& state) { DecodeLavc(state, 720, true, true); }

// One thread each: the screen-content core on the generated text stream, libavcodec on x264's
// encoding of the same pictures.
template <bool Cabac>
void BM_ScreenCore(benchmark::State& state) {
  const Stream& s = GetScreen(Cabac).text;
  if (s.units.empty()) {
    state.SkipWithError("the generator or x264 failed");
    return;
  }
  ns_avc::hvqCScDecodeCore core;
  for (auto _ : state) {
    for (const auto& au : s.units) {
      if (codec_test::DecodeAu(&core, au) != 0) state.SkipWithError("a picture failed");
      benchmark::DoNotOptimize(core.output());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.units.size()));
}
template <bool Cabac>
void BM_ScreenLavc(benchmark::State& state) {
  const Stream& s = GetScreen(Cabac).anchor;
  if (s.packets.empty()) {
    state.SkipWithError("the generator or x264 failed");
    return;
  }
  DecodeLavcStream(state, s, false);
}

BENCHMARK(BM_ScreenCore<false>)->Name("decode/sc_core/1080p_text_cavlc")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenLavc<false>)->Name("decode/libavcodec/1080p_screen_cavlc")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenCore<true>)->Name("decode/sc_core/1080p_text_cabac")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenLavc<true>)->Name("decode/libavcodec/1080p_screen_cabac")->Unit(benchmark::kMillisecond);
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
BENCHMARK(BM_Collector<1080, false>)->Name("collect/mode2/1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Core<1080, true>)->Name("decode/core/1080p_cabac")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collector<1080, true>)->Name("collect/mode2/1080p_cabac")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lavc1080Cabac)->Name("decode/libavcodec/1080p_cabac")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"720p core / libavcodec (aim <= 1.0)", "decode/core/720p", "decode/libavcodec/720p"},
       {"1080p core / libavcodec (aim <= 1.0)", "decode/core/1080p", "decode/libavcodec/1080p"},
       {"720p CABAC core / libavcodec (aim <= 1.0)", "decode/core/720p_cabac", "decode/libavcodec/720p_cabac"},
       {"1080p CABAC core / libavcodec (aim <= 1.0)", "decode/core/1080p_cabac", "decode/libavcodec/1080p_cabac"},
       {"720p core plain / libavcodec portable (aim <= 1.0)", "decode/core_c/720p", "decode/libavcodec_c/720p"},
       {"1080p core plain / libavcodec portable (aim <= 1.0)", "decode/core_c/1080p", "decode/libavcodec_c/1080p"},
       {"720p CABAC core plain / libavcodec portable (aim <= 1.0)", "decode/core_c/720p_cabac", "decode/libavcodec_c/720p_cabac"},
       {"1080p screen, text CAVLC (sc core) / x264 CAVLC (libavcodec)", "decode/sc_core/1080p_text_cavlc",
        "decode/libavcodec/1080p_screen_cavlc"},
       {"1080p screen, text CABAC (sc core) / x264 CABAC (libavcodec)", "decode/sc_core/1080p_text_cabac",
        "decode/libavcodec/1080p_screen_cabac"},
       {"1080p CAVLC collector mode 2 / mode 0 (aim <= 0.25)", "collect/mode2/1080p", "decode/core/1080p"},
       {"1080p CAVLC collector mode 2 / libavcodec", "collect/mode2/1080p", "decode/libavcodec/1080p"},
       {"1080p CABAC collector mode 2 / mode 0 (aim <= 0.25)", "collect/mode2/1080p_cabac", "decode/core/1080p_cabac"},
       {"1080p CABAC collector mode 2 / libavcodec", "collect/mode2/1080p_cabac", "decode/libavcodec/1080p_cabac"}},
      "core");
}
