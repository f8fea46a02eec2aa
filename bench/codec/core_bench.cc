// The encoder core beside libx264, measured in the same run.
//
// Clips: 720p and 1080p camera-like clips (an ImageMagick plasma picture panned under temporal
// noise) and 720p testsrc2. Our core codes each with 1, 2 and 8 threads (as many slices) at the
// front end's derivation of usage 0 and at mode-decision levels 4 and 5; libx264 codes the same
// pictures with `veryfast` and `superfast`, `zerolatency`, the same thread counts and no B
// pictures. Each encoder runs at four fixed QPs (x264 with ipratio and pbratio 1); both streams
// are decoded by the decode core and measured (PSNR) against the source. Our core runs under
// the machine's CPU flag word and again under word 0 (the portable routines). Printed per clip,
// thread count and word: the Bjøntegaard rate difference at equal PSNR (ours against x264; negative is
// fewer bits), the time ratio ours / x264 at equal PSNR, and at 2 Mbit/s with rate control on
// both, both PSNRs and the time ratio. BENCH_FRAMES overrides the clip length (default 20);
// BENCH_CLIP (a clip's name, such as "camera 720p"), BENCH_THREADS (one thread count) and
// BENCH_MACHINE_WORD_ONLY (set: no word-0 runs) narrow the run, for profiling one configuration.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// After <cstdint>: the header uses the fixed-width types without including them.
#include <x264.h>

#include "bench/codec/bench_clip.h"
#include "bench/codec/bench_core.h"
#include "bench/codec/bench_psnr.h"
#include "bench/codec/bench_rate.h"
#include "codec/util/cpu.h"
#include "codec/avc/decode_core.h"
#include "codec/encoder/encoder_core.h"
#include "codec/tests/decode_driver.h"
#include "codec/tests/encoder_fixture.h"

namespace {

using namespace ns_avc;
using Clock = std::chrono::steady_clock;

struct ClipSpec {
  const char* name;
  bool plasma;
  int w, h;
};

// Planar I420 frames of the clip (empty when it could not be made).
std::vector<uint8_t> MakeClip(const ClipSpec& c, int frames) {
  const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
  std::vector<uint8_t> out = codec_bench::RawClip("core_bench", [&](const std::string& png, const std::string& yuv) {
    std::string make;
    if (c.plasma) {
      make = std::string(CONVERT) + " -seed 7 -size " + std::to_string(c.w + 2 * frames + 16) + "x" +
             std::to_string(c.h + frames + 16) + " plasma:fractal " + png + " && " + FFMPEG +
             " -loglevel error -y -loop 1 -framerate 30 -i " + png + " -vf \"crop=" + std::to_string(c.w) + ":" +
             std::to_string(c.h) + ":'2*n':'n',noise=alls=6:allf=t:all_seed=5,format=yuv420p\"";
    } else {
      make = std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=" + size +
             ":rate=30 -vf format=yuv420p";
    }
    return make + " -frames:v " + std::to_string(frames) + " -f rawvideo " + yuv;
  });
  if (out.size() != size_t{static_cast<size_t>(c.w)} * c.h * 3 / 2 * frames) out.clear();
  return out;
}

using codec_bench::Point;
using codec_bench::BdRate;
using codec_bench::TimeRatio;

// Luma and chroma PSNR (6:1:1) of the decode of a stream against the source.
double StreamPsnr(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& clip, int w, int h) {
  hvqDecodeBlock block;
  block.threads = 1;
  hvqCDecodeCore core(block);
  return codec_bench::StreamPsnr(&core, stream, clip, w, h);
}

// Our core over the clip: qp >= 0 fixed, else rate control (mode 1) at kbps on the frame-rate
// clock. Returns the point, or a zero point on failure.
Point Ours(const std::vector<uint8_t>& clip, const ClipSpec& c, int frames, int threads, int level, int qp,
           int kbps) {
  Point p;
  hvq::Result r = 1;
  std::unique_ptr<hvqCEncodeConfig> derive(hvqCEncodeConfig::Create(nullptr, 0, &r));
  if (derive == nullptr) return p;
  codec_test::EncParams params;
  codec_test::ValidParams(&params, 0, c.w, c.h);
  params.l[0].fixqp = qp;
  if (qp < 0) params.l[0].bitrate = kbps * 1000;
  codec_test::TestPicture pic(c.w, c.h);
  if (derive->SetParam(1, params.get()) != 0u || derive->TakePicture(pic.get()) != 0u ||
      derive->Reconfigure() != 0u) {
    return p;
  }
  hvqEncLayerConfig cfg = derive->layer_[0];
  cfg.md_level = cfg.me_level = level;
  cfg.wp = cfg.wp_copy = 0;
  cfg.bgd_ltr = 0;
  cfg.sequence_start = 1;
  cfg.slices.slice_num = cfg.slices.thread_num = threads;
  cfg.slices.slice_mode = 1;
  if (qp < 0) {
    cfg.rc_mode = 1;
    cfg.rc_flags = 4;  // the frame-rate clock: the run is not paced in real time
  }
  std::unique_ptr<hvqCEncoderCore> core(hvqCEncoderCore::Create(0, &r));
  if (core == nullptr || core->Init(&cfg) != 0u) return p;
  std::vector<uint8_t> stream, packed(1 << 22);
  const Clock::time_point start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    if (!codec_bench::EncodeClipFrame(core.get(), &cfg, clip, c.w, c.h, f, &stream, &packed)) return Point{};
  }
  p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  p.kbps = static_cast<double>(stream.size()) * 8 / 1000 / (frames / 30.0);
  p.psnr = StreamPsnr(stream, clip, c.w, c.h);
  return p;
}

Point X264(const std::vector<uint8_t>& clip, const ClipSpec& c, int frames, int threads, const char* preset, int qp,
           int kbps) {
  Point p;
  x264_param_t param;
  if (x264_param_default_preset(&param, preset, "zerolatency") < 0) return p;
  param.i_threads = threads;
  param.i_width = c.w;
  param.i_height = c.h;
  param.i_csp = X264_CSP_I420;
  param.i_bframe = 0;
  param.i_fps_num = 30;
  param.i_fps_den = 1;
  param.i_keyint_max = frames + 1;
  param.i_log_level = X264_LOG_NONE;
  param.b_repeat_headers = 1;
  param.b_annexb = 1;
  if (qp >= 0) {
    param.rc.i_rc_method = X264_RC_CQP;
    param.rc.i_qp_constant = qp;
    param.rc.f_ip_factor = 1;
    param.rc.f_pb_factor = 1;
  } else {
    param.rc.i_rc_method = X264_RC_ABR;
    param.rc.i_bitrate = kbps;
    param.rc.i_vbv_max_bitrate = kbps;
    param.rc.i_vbv_buffer_size = kbps;
  }
  x264_param_apply_profile(&param, "high");
  const Clock::time_point start = Clock::now();
  x264_t* h = x264_encoder_open(&param);
  if (h == nullptr) return p;
  x264_picture_t pic, out;
  x264_picture_init(&pic);
  pic.img.i_csp = X264_CSP_I420;
  pic.img.i_plane = 3;
  pic.img.i_stride[0] = c.w;
  pic.img.i_stride[1] = pic.img.i_stride[2] = c.w / 2;
  std::vector<uint8_t> stream;
  x264_nal_t* nals = nullptr;
  int count = 0;
  const size_t frame = size_t{static_cast<size_t>(c.w)} * c.h * 3 / 2;
  auto take = [&](int n) {
    if (n > 0) stream.insert(stream.end(), nals[0].p_payload, nals[0].p_payload + n);
  };
  for (int f = 0; f < frames; ++f) {
    uint8_t* base = const_cast<uint8_t*>(clip.data()) + frame * static_cast<size_t>(f);
    pic.img.plane[0] = base;
    pic.img.plane[1] = base + size_t{static_cast<size_t>(c.w)} * c.h;
    pic.img.plane[2] = base + size_t{static_cast<size_t>(c.w)} * c.h * 5 / 4;
    pic.i_pts = f;
    take(x264_encoder_encode(h, &nals, &count, &pic, &out));
  }
  while (x264_encoder_delayed_frames(h) > 0) {
    const int n = x264_encoder_encode(h, &nals, &count, nullptr, &out);
    if (n <= 0) break;
    take(n);
  }
  x264_encoder_close(h);
  p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  p.kbps = static_cast<double>(stream.size()) * 8 / 1000 / (frames / 30.0);
  p.psnr = StreamPsnr(stream, clip, c.w, c.h);
  return p;
}

}  // namespace

int main() {
  const char* env = std::getenv("BENCH_FRAMES");
  const int frames = env != nullptr && std::atoi(env) > 1 ? std::atoi(env) : 20;
  const ClipSpec clips[] = {{"camera 720p", true, 1280, 720}, {"camera 1080p", true, 1920, 1080},
                            {"testsrc2 720p", false, 1280, 720}};
  const char* only_clip = std::getenv("BENCH_CLIP");
  const char* only_threads = std::getenv("BENCH_THREADS");
  const bool machine_only = std::getenv("BENCH_MACHINE_WORD_ONLY") != nullptr;
  const int qps[4] = {22, 27, 32, 37};
  const int threads[3] = {1, 2, 8};
  const int levels[2] = {4, 5};
  const char* presets[2] = {"veryfast", "superfast"};
  std::printf("encoder core beside libx264 (zerolatency, no B pictures), %d frames at 30 Hz, QPs 22 27 32 37\n",
              frames);
  int failures = 0;
  for (const ClipSpec& c : clips) {
    if (only_clip != nullptr && std::string(only_clip) != c.name) continue;
    const std::vector<uint8_t> clip = MakeClip(c, frames);
    if (clip.empty()) {
      std::printf("%s: the clip could not be made\n", c.name);
      ++failures;
      continue;
    }
    for (int t : threads) {
      if (only_threads != nullptr && std::atoi(only_threads) != t) continue;
      Point x[2][4];
      for (int k = 0; k < 4; ++k) {
        for (int s = 0; s < 2; ++s) x[s][k] = X264(clip, c, frames, t, presets[s], qps[k], 0);
      }
      // Ours with the machine's flag word, then with word 0 (the portable routines), each set
      // through the processor-query override before the core is made.
      const uint32_t words[2] = {ns_util::CpuFlags(), 0u};
      for (uint32_t word : words) {
        if (machine_only && word != words[0]) continue;
        ns_util::CpuOverride override_word;
        override_word.flags = word;
        ns_util::SetCpuOverride(&override_word);
        Point o[2][4];
        for (int k = 0; k < 4; ++k) {
          for (int l = 0; l < 2; ++l) o[l][k] = Ours(clip, c, frames, t, levels[l], qps[k], 0);
        }
        ns_util::SetCpuOverride(nullptr);
        std::printf("\n%s, %d thread%s, flag word 0x%x\n", c.name, t, t > 1 ? "s" : "", word);
        for (int l = 0; l < 2; ++l) {
          for (int k = 0; k < 4; ++k) {
            std::printf("  ours level %d  qp %2d: %8.0f kbit/s  %6.2f dB  %7.1f fps\n", levels[l], qps[k],
                        o[l][k].kbps, o[l][k].psnr, o[l][k].seconds > 0 ? frames / o[l][k].seconds : 0);
            failures += o[l][k].psnr <= 0 ? 1 : 0;
          }
        }
        for (int s = 0; s < 2; ++s) {
          for (int k = 0; k < 4; ++k) {
            std::printf("  x264 %-9s qp %2d: %8.0f kbit/s  %6.2f dB  %7.1f fps\n", presets[s], qps[k], x[s][k].kbps,
                        x[s][k].psnr, x[s][k].seconds > 0 ? frames / x[s][k].seconds : 0);
          }
        }
        for (int l = 0; l < 2; ++l) {
          for (int s = 0; s < 2; ++s) {
            std::printf("  word 0x%x level %d vs %-9s: rate difference at equal PSNR %+7.1f %%, time ratio ours / x264 %6.2f\n",
                        word, levels[l], presets[s], BdRate(o[l], x[s]), TimeRatio(o[l], x[s]));
          }
        }
      }
      // Both under rate control at 2 Mbit/s (ours at the derivation's level).
      const Point rc_ours = Ours(clip, c, frames, t, 4, -1, 2000);
      const Point rc_x264 = X264(clip, c, frames, t, "veryfast", -1, 2000);
      std::printf("  2 Mbit/s: ours %.0f kbit/s %.2f dB, x264 veryfast %.0f kbit/s %.2f dB, time ratio ours / x264 %.2f\n",
                  rc_ours.kbps, rc_ours.psnr, rc_x264.kbps, rc_x264.psnr,
                  rc_x264.seconds > 0 ? rc_ours.seconds / rc_x264.seconds : NAN);
    }
  }
  return failures == 0 ? 0 : 1;
}
