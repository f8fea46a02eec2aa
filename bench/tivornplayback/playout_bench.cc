// The player's audio path for one 10-ms chunk, as the device's render thread runs it (the
// engine pulls records from the audio output, decodes them with the player's ALAC decoder,
// resamples 44.1 -> 48 kHz and fills its FIFO), beside FFmpeg's ALAC decoder plus libswresample
// producing the same 10 ms. Aim: at most 1.5 times the anchor, and under 5% of real time.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "bench/bench_ratio.h"
#include "liveplay/directplay.h"
#include "platform/audio/audio.h"
#include "tivornplayback/engine.h"
#include "tools/testing/alac_escape.h"

namespace {

constexpr int kFrame = tqn::test::kAlacEscapeFrameSamples;

// The frames are built once, on the first call, and then shared. Frame i starts at sample i *
// kFrame, so the 125 frames follow on from each other, and both benchmarks wrap around them with a
// modulo.
const std::vector<std::vector<uint8_t>>& frames() {
  static const auto f = [] {
    std::vector<std::vector<uint8_t>> v;
    for (int i = 0; i < 125; ++i) v.push_back(tqn::test::alac_escape_frame(long(i) * kFrame));
    return v;
  }();
  return f;
}

struct null_tap_t : liveplay_data_it {
  void on_sound_chunk(const liveplay_sound_chunk_t&) override {}
};

// Every packet is queued before timing starts, so the timed loop only pulls. At 352 samples a
// frame, 16000 packets hold about 127.7 s, while the 300 warm-up and 4000 timed fills take 43 s,
// so the queued audio outlasts the run.
void BM_PlayerAudioFill10ms(benchmark::State& state) {
  plat::audio::set_test_device_factory([](plat::audio::device_kind) {
    return std::make_unique<plat::audio::test_device_t>(plat::audio::test_device_t::script_t{});
  });
  null_tap_t tap;
  auto dp = std::make_unique<ns_liveplay::directplay_t>();
  liveplay_init_t r{};
  r.mode = 1;
  r.channels = 2;
  r.sample_rate = 44100;
  r.pcm_tap = &tap;
  const int32_t alac[11] = {352, 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100};
  std::copy(alac, alac + 11, r.audio_params);
  if (dp->init(&r) != 0) {
    state.SkipWithError("player init failed");
    return;
  }
  auto* engine = static_cast<webrtc::CTivornPlayback*>(dp->audio_sink()->engine());
  int next = 0;
  auto play_more = [&](int n) {
    for (int i = 0; i < n; ++i, ++next) {
      const auto& f = frames()[size_t(next) % frames().size()];
      liveplay_packet_info_t info;
      info.sequence = uint16_t(next + 1);
      // The time in milliseconds is worked out from the running count, so rounding does not build
      // up: with 352-sample frames, packet 100 gets 1 + 35200000 / 44100 = 799. The 64-bit product
      // is needed, since packet 16000 would overflow 32 bits.
      info.timestamp = 1 + int64_t(next) * kFrame * 1000 / 44100;
      data_t d;
      d.kind = liveplay_kind::alac;
      // d only points at info and at the cached frame; info goes out of scope at the end of this
      // pass.
      d.info = &info;
      d.info_size = 24;
      d.data = f.data();
      d.size = int32_t(f.size());
      dp->play(&d);
    }
  };
  play_more(16000);
  // 480 stereo sample pairs, 10 ms at 48 kHz.
  std::vector<int16_t> out(960);
  for (int i = 0; i < 300; ++i) {  // past the start-up buffering
    engine->request_playout_data(480);
    engine->get_playout_data(out.data());
  }
  for (auto _ : state) {
    engine->request_playout_data(480);
    engine->get_playout_data(out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // The player goes first, while the tap it was given and the device factory are still in place.
  dp.reset();
  plat::audio::set_test_device_factory(nullptr);
}

void BM_FfmpegAlacSwr10ms(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  static const uint8_t cookie[36] = {0, 0, 0, 36, 'a', 'l', 'a', 'c', 0, 0, 0, 0,
                                     0, 0, 1, 0x60, 0, 16, 40, 10, 14, 2, 0, 255,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xac, 0x44};
  // FFmpeg wants extradata from its own allocator with zeroed padding behind it, and
  // avcodec_free_context frees it.
  ctx->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(cookie) + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(ctx->extradata, cookie, sizeof(cookie));
  ctx->extradata_size = sizeof(cookie);
  ctx->sample_rate = 44100;
  av_channel_layout_default(&ctx->ch_layout, 2);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    state.SkipWithError("alac decoder does not open");
    return;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  SwrContext* swr = nullptr;
  AVChannelLayout stereo;
  av_channel_layout_default(&stereo, 2);
  // This has to follow avcodec_open2, because the decoder sets ctx->sample_fmt when it opens.
  swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &stereo, ctx->sample_fmt, 44100, 0, nullptr);
  swr_init(swr);
  std::vector<int16_t> out(960 + 64);
  uint8_t* outp[1] = {reinterpret_cast<uint8_t*>(out.data())};
  size_t next = 0;
  for (auto _ : state) {
    // Decode until libswresample holds 10 ms of output, then take it.
    while (swr_get_out_samples(swr, 0) < 480) {
      // A 352-sample frame becomes about 383 samples at 48 kHz, so one fill decodes one or two
      // frames, 1.25 on average.
      const auto& f = frames()[next++ % frames().size()];
      av_new_packet(pkt, int(f.size()));
      std::memcpy(pkt->data, f.data(), f.size());
      avcodec_send_packet(ctx, pkt);
      av_packet_unref(pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) {
        // With no output buffer, libswresample keeps the converted input inside until the call
        // after the loop takes it.
        swr_convert(swr, nullptr, 0, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
      }
    }
    swr_convert(swr, outp, 480, nullptr, 0);
    benchmark::DoNotOptimize(out.data());
  }
  swr_free(&swr);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
}

// The fixed count keeps the run within the queued packets and adds "/iterations:4000" to the names
// that main looks up, so the two must change together.
BENCHMARK(BM_PlayerAudioFill10ms)->Unit(benchmark::kMicrosecond)->Iterations(4000);
BENCHMARK(BM_FfmpegAlacSwr10ms)->Unit(benchmark::kMicrosecond)->Iterations(4000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench::print_ratios(rep, {{"10-ms fill vs ALAC + swresample (aim <= 1.5)", "BM_PlayerAudioFill10ms/iterations:4000",
                             "BM_FfmpegAlacSwr10ms/iterations:4000"}},
                      "player");
  const auto it = rep.times.find("BM_PlayerAudioFill10ms/iterations:4000");
  // Dividing by 10000 takes the time as microseconds, of which 10 ms has 10000: a fill of 50 gives
  // 0.500%. A benchmark that was filtered out prints nothing.
  if (it != rep.times.end())
    std::printf("  share of real time on one core: %.3f%% (aim: under 5%%)\n", it->second / 10000.0 * 100.0);
  benchmark::Shutdown();
  return 0;
}
