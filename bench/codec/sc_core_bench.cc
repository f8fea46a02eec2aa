// The screen-content encoder core beside libx264, measured in the same run.
//
// Clips (1080p, ImageMagick text pages with fonts-dejavu-core, moved by ffmpeg): typing (a
// white box uncovering a line of text), scrolling (16 rows a frame) and a text window moving over
// a text page. Our screen-content core codes each at the front end's derivation of usage 4 (mode
// decision as derived, with and without the level 5 decision); libx264 codes the same pictures
// with `veryfast`, `zerolatency`, no B pictures, and again with `--tune stillimage`. Ours runs at
// four fixed QPs (22 27 32 37), x264 at six (22 .. 47); both streams are decoded by codec III's
// screen-content decoder and measured (PSNR) against the source; our core runs under the
// machine's CPU flag word and again under word 0 (the portable routines). Printed per clip and
// word: the rate difference at equal PSNR (ours against x264; negative is fewer bits) and the
// time ratio ours / x264 at equal PSNR, each against the four consecutive x264 QPs whose PSNR
// range overlaps ours the most (named in the line): at equal QPs the two encoders' PSNR ranges
// need not meet at all (the scrolling page: ours 44-49 dB, x264 49-60 dB), and the comparison
// at equal PSNR needs a common range. Then the
// time per frame of a still screen, of a full-screen change and of the first IDR picture in up to
// three passes, beside libx264's time for the same frames. BENCH_FRAMES overrides the clip length
// (default 12).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "codec/avc/sc_decode_core.h"
#include "codec/encoder/sc_encoder_core.h"
#include "codec/tests/decode_driver.h"
#include "codec/tests/encoder_fixture.h"

namespace {

using namespace ns_avc;
using codec_bench::Point;
using Clock = std::chrono::steady_clock;

constexpr int kW = 1920, kH = 1080;

enum class Kind { kTyping, kScrolling, kWindow, kStill, kChange };

// The ImageMagick text page (w x h) as a command writing `png`.
std::string Page(const std::string& png, int w, int h, const char* fill, int seed) {
  std::string cmd = std::string(CONVERT) + " -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + fill +
                    " -fill black -font DejaVu-Sans -pointsize 18";
  for (int i = 0; 24 * i + 24 < h; ++i) {
    cmd += " -annotate +16+" + std::to_string(24 + 24 * i) + " 'Line " + std::to_string(i + seed) +
           ": screen content is text, flat colours and sharp edges; x264 and ours code it'";
  }
  return cmd + " " + png;
}

std::vector<uint8_t> MakeClip(Kind kind, int frames) {
  std::vector<uint8_t> out = codec_bench::RawClip("sc_core_bench", [&](const std::string& png, const std::string& yuv) {
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    const std::string tail = " -frames:v " + std::to_string(frames) + " -f rawvideo " + yuv;
    const std::string ff = std::string(FFMPEG) + " -loglevel error -y ";
    switch (kind) {
      case Kind::kScrolling:
        return Page(png, kW, kH + 16 * frames + 16, "white", 0) + " && " + ff + "-loop 1 -framerate 30 -i " + png +
               " -vf \"crop=" + std::to_string(kW) + ":" + std::to_string(kH) + ":0:'16*n',format=yuv420p\"" + tail;
      case Kind::kTyping:
        // A white box uncovers one line twelve samples a frame.
        return Page(png, kW, kH, "white", 0) + " && " + ff + "-loop 1 -framerate 30 -i " + png +
               " -f lavfi -i color=white:size=1900x26:rate=30 -filter_complex \"[0][1]overlay=x='20+12*n':y=500,"
               "format=yuv420p\"" + tail;
      case Kind::kWindow: {
        const std::string win = png + ".win.png";
        return Page(png, kW, kH, "white", 0) + " && " + Page(win, 640, 400, "'#e0e8ff'", 40) + " && " + ff +
               "-loop 1 -framerate 30 -i " + png + " -loop 1 -framerate 30 -i " + win +
               " -filter_complex \"[0][1]overlay=x='100+8*n':y='100+4*n',format=yuv420p\"" + tail + " && rm -f " + win;
      }
      case Kind::kStill:
        return Page(png, kW, kH, "white", 0) + " && " + ff + "-loop 1 -framerate 30 -i " + png +
               " -vf format=yuv420p" + tail;
      case Kind::kChange: {
        // Every frame a different page: the page scrolled by a whole screen.
        return Page(png, kW, kH * 2, "white", 0) + " && " + ff + "-loop 1 -framerate 30 -i " + png +
               " -vf \"crop=" + std::to_string(kW) + ":" + std::to_string(kH) + ":0:'mod(n,2)*" + std::to_string(kH) +
               "',format=yuv420p\"" + tail;
      }
    }
    return std::string("false");
  });
  if (out.size() != static_cast<size_t>(kW) * kH * 3 / 2 * frames) out.clear();
  return out;
}

// Luma and chroma PSNR (6:1:1) of the screen-content decode of a stream against the source.
double StreamPsnr(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& clip) {
  hvqCScDecodeCore core;
  return codec_bench::StreamPsnr(&core, stream, clip, kW, kH);
}

struct Run {
  Point point;
  std::vector<double> frame_seconds;
};

// Our screen-content core over the clip at a fixed QP; level 0 keeps the derived decision level.
Run Ours(const std::vector<uint8_t>& clip, int frames, int qp, int level, int reencode) {
  Run run;
  hvqEncLayerConfig cfg{};
  if (!codec_bench::ScreenLayer(kW, kH, qp, &cfg)) return run;
  if (level > 0) cfg.md_level = cfg.me_level = level;
  cfg.idr_reencoding = reencode;
  hvq::Result r = 1;
  std::unique_ptr<hvqCEncoderCore> core(hvqCEncoderCore::Create(1, &r));
  if (core == nullptr || core->Init(&cfg) != 0u) return run;
  std::vector<uint8_t> stream, packed(1 << 22);
  for (int f = 0; f < frames; ++f) {
    const Clock::time_point start = Clock::now();
    if (!codec_bench::EncodeClipFrame(core.get(), &cfg, clip, kW, kH, f, &stream, &packed)) return Run{};
    run.frame_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  for (double s : run.frame_seconds) run.point.seconds += s;
  run.point.kbps = static_cast<double>(stream.size()) * 8 / 1000 / (frames / 30.0);
  run.point.psnr = StreamPsnr(stream, clip);
  return run;
}

Run X264(const std::vector<uint8_t>& clip, int frames, int qp, bool still_image) {
  Run run;
  x264_param_t param;
  if (x264_param_default_preset(&param, "veryfast", still_image ? "zerolatency,stillimage" : "zerolatency") < 0) {
    return run;
  }
  param.i_threads = 1;
  param.i_width = kW;
  param.i_height = kH;
  param.i_csp = X264_CSP_I420;
  param.i_bframe = 0;
  param.i_fps_num = 30;
  param.i_fps_den = 1;
  param.i_keyint_max = frames + 1;
  param.i_log_level = X264_LOG_NONE;
  param.b_repeat_headers = 1;
  param.b_annexb = 1;
  param.rc.i_rc_method = X264_RC_CQP;
  param.rc.i_qp_constant = qp;
  param.rc.f_ip_factor = 1;
  param.rc.f_pb_factor = 1;
  x264_param_apply_profile(&param, "high");
  Clock::time_point start = Clock::now();
  x264_t* h = x264_encoder_open(&param);
  if (h == nullptr) return run;
  x264_picture_t pic, out;
  x264_picture_init(&pic);
  pic.img.i_csp = X264_CSP_I420;
  pic.img.i_plane = 3;
  pic.img.i_stride[0] = kW;
  pic.img.i_stride[1] = pic.img.i_stride[2] = kW / 2;
  std::vector<uint8_t> stream;
  x264_nal_t* nals = nullptr;
  int count = 0;
  const size_t frame = static_cast<size_t>(kW) * kH * 3 / 2;
  auto take = [&](int n) {
    if (n > 0) stream.insert(stream.end(), nals[0].p_payload, nals[0].p_payload + n);
  };
  for (int f = 0; f < frames; ++f) {
    uint8_t* base = const_cast<uint8_t*>(clip.data()) + frame * static_cast<size_t>(f);
    pic.img.plane[0] = base;
    pic.img.plane[1] = base + static_cast<size_t>(kW) * kH;
    pic.img.plane[2] = base + static_cast<size_t>(kW) * kH * 5 / 4;
    pic.i_pts = f;
    take(x264_encoder_encode(h, &nals, &count, &pic, &out));
    const Clock::time_point now = Clock::now();
    run.frame_seconds.push_back(std::chrono::duration<double>(now - start).count());
    start = now;
  }
  while (x264_encoder_delayed_frames(h) > 0) {
    const int n = x264_encoder_encode(h, &nals, &count, nullptr, &out);
    if (n <= 0) break;
    take(n);
  }
  x264_encoder_close(h);
  for (double s : run.frame_seconds) run.point.seconds += s;
  run.point.kbps = static_cast<double>(stream.size()) * 8 / 1000 / (frames / 30.0);
  run.point.psnr = StreamPsnr(stream, clip);
  return run;
}

// The first of the four consecutive anchor points (of `count`) whose PSNR range overlaps the
// range of our four points the most; the lowest QPs on a tie.
int AnchorWindow(const Point* ours, const Point* anchor, int count) {
  double lo = ours[0].psnr, hi = ours[0].psnr;
  for (int i = 1; i < 4; ++i) lo = std::min(lo, ours[i].psnr), hi = std::max(hi, ours[i].psnr);
  int best = 0;
  double best_overlap = -1e9;
  for (int first = 0; first + 4 <= count; ++first) {
    double alo = anchor[first].psnr, ahi = anchor[first].psnr;
    for (int i = first + 1; i < first + 4; ++i) alo = std::min(alo, anchor[i].psnr), ahi = std::max(ahi, anchor[i].psnr);
    const double overlap = std::min(hi, ahi) - std::max(lo, alo);
    if (overlap > best_overlap) best_overlap = overlap, best = first;
  }
  return best;
}

double MeanAfterFirst(const std::vector<double>& v) {
  if (v.size() < 2) return NAN;
  double s = 0;
  for (size_t i = 1; i < v.size(); ++i) s += v[i];
  return s / static_cast<double>(v.size() - 1);
}

}  // namespace

int main() {
  const char* env = std::getenv("BENCH_FRAMES");
  const int frames = env != nullptr && std::atoi(env) > 1 ? std::atoi(env) : 12;
  const int qps[4] = {22, 27, 32, 37};
  constexpr int kAnchorQps = 6;
  const int anchor_qps[kAnchorQps] = {22, 27, 32, 37, 42, 47};
  const struct {
    const char* name;
    Kind kind;
  } clips[] = {{"typing 1080p", Kind::kTyping}, {"scrolling 1080p", Kind::kScrolling}, {"window move 1080p", Kind::kWindow}};
  std::printf("screen-content core (usage 4) beside libx264 veryfast (zerolatency, no B pictures, one thread), "
              "%d frames at 30 Hz, QPs 22 27 32 37 (x264 also 42 47)\n",
              frames);
  int failures = 0;
  for (const auto& c : clips) {
    const std::vector<uint8_t> clip = MakeClip(c.kind, frames);
    if (clip.empty()) {
      std::printf("%s: the clip could not be made\n", c.name);
      ++failures;
      continue;
    }
    Point x[2][kAnchorQps];
    const int levels[2] = {0, 5};
    for (int k = 0; k < kAnchorQps; ++k) {
      for (int s = 0; s < 2; ++s) x[s][k] = X264(clip, frames, anchor_qps[k], s == 1).point;
    }
    // Ours with the machine's flag word, then with word 0 (the portable routines), each set
    // through the processor-query override before the core is made.
    const uint32_t words[2] = {ns_util::CpuFlags(), 0u};
    for (uint32_t word : words) {
      ns_util::CpuOverride override_word;
      override_word.flags = word;
      ns_util::SetCpuOverride(&override_word);
      Point o[2][4];
      for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 2; ++l) o[l][k] = Ours(clip, frames, qps[k], levels[l], 0).point;
      }
      ns_util::SetCpuOverride(nullptr);
      std::printf("\n%s, flag word 0x%x\n", c.name, word);
      for (int l = 0; l < 2; ++l) {
        for (int k = 0; k < 4; ++k) {
          std::printf("  ours %-7s qp %2d: %8.0f kbit/s  %6.2f dB  %6.1f fps\n", l == 0 ? "derived" : "level 5", qps[k],
                      o[l][k].kbps, o[l][k].psnr, o[l][k].seconds > 0 ? frames / o[l][k].seconds : 0);
          failures += o[l][k].psnr <= 0 ? 1 : 0;
        }
      }
      for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < kAnchorQps; ++k) {
          std::printf("  x264 %-10s qp %2d: %8.0f kbit/s  %6.2f dB  %6.1f fps\n", s == 0 ? "veryfast" : "stillimage",
                      anchor_qps[k], x[s][k].kbps, x[s][k].psnr, x[s][k].seconds > 0 ? frames / x[s][k].seconds : 0);
        }
      }
      for (int l = 0; l < 2; ++l) {
        for (int s = 0; s < 2; ++s) {
          const int w = AnchorWindow(o[l], x[s], kAnchorQps);
          const double rate = codec_bench::BdRate(o[l], x[s] + w), time = codec_bench::TimeRatio(o[l], x[s] + w);
          std::printf("  word 0x%x ours %-7s vs x264 %-10s (qp %d-%d): ", word, l == 0 ? "derived" : "level 5",
                      s == 0 ? "veryfast" : "stillimage", anchor_qps[w], anchor_qps[w + 3]);
          if (std::isnan(rate) || std::isnan(time)) {
            // Not even the widest anchor ladder reaches our PSNR range: say so, and fail the run.
            std::printf("no common PSNR range\n");
            ++failures;
          } else {
            std::printf("rate difference at equal PSNR %+7.1f %%, time ratio ours / x264 %6.2f\n", rate, time);
          }
        }
      }
    }
  }
  // Time per frame: a still screen (P pictures after the IDR), a full-screen change every frame,
  // and the first IDR picture in up to three passes against one.
  const std::vector<uint8_t> still = MakeClip(Kind::kStill, frames), change = MakeClip(Kind::kChange, frames);
  if (still.empty() || change.empty()) {
    std::printf("the still or change clip could not be made\n");
    return 1;
  }
  const Run os = Ours(still, frames, 27, 0, 0), xs = X264(still, frames, 27, false);
  const Run oc = Ours(change, frames, 27, 0, 0), xc = X264(change, frames, 27, false);
  const Run o3 = Ours(still, 2, 22, 0, 1), o1 = Ours(still, 2, 22, 0, 0);
  failures += os.frame_seconds.empty() || oc.frame_seconds.empty() || o3.frame_seconds.empty() ? 1 : 0;
  if (failures == 0) {
    std::printf("\ntime per frame (ms), QP 27:\n");
    std::printf("  still screen:       ours %7.2f  x264 %7.2f  ratio %5.2f\n", 1000 * MeanAfterFirst(os.frame_seconds),
                1000 * MeanAfterFirst(xs.frame_seconds), MeanAfterFirst(os.frame_seconds) / MeanAfterFirst(xs.frame_seconds));
    std::printf("  full-screen change: ours %7.2f  x264 %7.2f  ratio %5.2f\n", 1000 * MeanAfterFirst(oc.frame_seconds),
                1000 * MeanAfterFirst(xc.frame_seconds), MeanAfterFirst(oc.frame_seconds) / MeanAfterFirst(xc.frame_seconds));
    std::printf("  first IDR (QP 22):  ours three passes %7.2f, one pass %7.2f, x264 %7.2f  ratio (three passes / x264) %5.2f\n",
                1000 * o3.frame_seconds[0], 1000 * o1.frame_seconds[0], 1000 * xs.frame_seconds[0],
                o3.frame_seconds[0] / xs.frame_seconds[0]);
  }
  return failures == 0 ? 0 : 1;
}
