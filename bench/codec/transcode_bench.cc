// The transcoding core beside what it replaces, measured in the same run.
//
// A 1080p screen stream (an ImageMagick text page, fonts-dejavu-core, scrolled 8 rows a frame
// by ffmpeg, coded by our screen-content encoder core as the front end derives usage 4 at QP
// 26) is transcoded access unit by access unit (decode, then the output request) on a 1080p
// canvas. The anchor is codec III's screen-content decode of the same stream plus libx264
// (`veryfast`, `zerolatency`, no B pictures, one thread, CQP at the input's QP) encoding every
// decoded picture. Printed: both times per frame and the ratio transcoder / anchor (aim: at most
// 1.0), with the transcoder on one and on two workers, in three rounds and as the best of them.
// BENCH_FRAMES overrides the clip length (default 24).
#include <chrono>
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
#include "codec/avc/sc_decode_core.h"
#include "codec/frontend/enc_config.h"
#include "codec/tests/decode_driver.h"
#include "codec/tests/encoder_fixture.h"
#include "codec/transcode/trc_core.h"
#include "codec/util/cpu.h"

namespace {

using namespace ns_avc;
using Clock = std::chrono::steady_clock;

constexpr int kW = 1920, kH = 1080;
constexpr int kQp = 26;

std::vector<uint8_t> ScrollingText(int frames) {
  return codec_bench::RawClip("transcode_bench", [&](const std::string& png, const std::string& yuv) {
    const int ph = kH + 8 * frames + 16;
    std::string cmd = std::string(CONVERT) + " -size " + std::to_string(kW) + "x" + std::to_string(ph) +
                      " xc:white -fill black -font DejaVu-Sans -pointsize 18";
    for (int i = 0; 24 * i + 24 < ph; ++i) {
      cmd += " -annotate +16+" + std::to_string(24 + 24 * i) + " 'Line " + std::to_string(i) +
             ": a shared screen is text, flat colours and sharp edges'";
    }
    cmd += " -fill '#3060c0' -draw 'rectangle 1500,100 1800,400' " + png;
    return cmd + " && " + std::string(FFMPEG) + " -loglevel error -y -loop 1 -framerate 30 -i " + png +
           " -vf \"crop=" + std::to_string(kW) + ":" + std::to_string(kH) + ":0:'8*n',format=yuv420p\" -frames:v " +
           std::to_string(frames) + " -f rawvideo " + yuv;
  });
}

// The screen-content encoder's stream of the clip.
std::vector<uint8_t> ScreenStream(const std::vector<uint8_t>& clip, int frames) {
  std::vector<uint8_t> stream;
  hvqEncLayerConfig cfg{};
  if (!codec_bench::ScreenLayer(kW, kH, kQp, &cfg)) return stream;
  hvq::Result r = 1;
  std::unique_ptr<hvqCEncoderCore> core(hvqCEncoderCore::Create(1, &r));
  if (core == nullptr || core->Init(&cfg) != 0u) return stream;
  std::vector<uint8_t> packed(1 << 22);
  for (int f = 0; f < frames; ++f) {
    if (!codec_bench::EncodeClipFrame(core.get(), &cfg, clip, kW, kH, f, &stream, &packed)) return {};
  }
  return stream;
}

// Seconds for decoding and transcoding every access unit; bytes of the output.
double Transcode(const std::vector<codec_test::AccessUnit>& aus, int workers, size_t* bytes) {
  hvq::Result r = 1;
  std::unique_ptr<hvqCScTranscodeCore> core(hvqCScTranscodeCore::Create(17, ns_util::CpuFlags(), &r));
  if (core == nullptr) return -1;
  hvqDecodeBlock block;
  block.threads = workers;
  core->SetDecodeSettings(&block);
  hvqTranscodeSize size{0, kW, kH, 0, 0, 0, 0, 4};
  if (core->Param(kTrcSize, reinterpret_cast<intptr_t>(&size), nullptr) != 0u) return -1;
  hvqTranscodeOutput out{};
  hvqTranscodeEmit emit{&out, 0};
  *bytes = 0;
  const Clock::time_point start = Clock::now();
  for (const auto& au : aus) {
    if (codec_test::DecodeAu(core.get(), au) != 0u) return -1;
    if (core->Param(kTrcEmit, reinterpret_cast<intptr_t>(&emit), nullptr) != 0u) return -1;
    *bytes += static_cast<size_t>(out.length);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for codec III's decode of every access unit plus libx264 encoding each picture.
double DecodeAndX264(const std::vector<codec_test::AccessUnit>& aus, size_t* bytes) {
  x264_param_t param;
  if (x264_param_default_preset(&param, "veryfast", "zerolatency") < 0) return -1;
  param.i_threads = 1;
  param.i_width = kW;
  param.i_height = kH;
  param.i_csp = X264_CSP_I420;
  param.i_bframe = 0;
  param.i_fps_num = 30;
  param.i_fps_den = 1;
  param.i_keyint_max = static_cast<int>(aus.size()) + 1;
  param.i_log_level = X264_LOG_NONE;
  param.b_repeat_headers = 1;
  param.b_annexb = 1;
  param.rc.i_rc_method = X264_RC_CQP;
  param.rc.i_qp_constant = kQp;
  x264_param_apply_profile(&param, "high");
  hvqCScDecodeCore core;
  *bytes = 0;
  const Clock::time_point start = Clock::now();
  x264_t* h = x264_encoder_open(&param);
  if (h == nullptr) return -1;
  x264_picture_t pic, out;
  x264_picture_init(&pic);
  pic.img.i_csp = X264_CSP_I420;
  pic.img.i_plane = 3;
  x264_nal_t* nals = nullptr;
  int count = 0;
  int64_t pts = 0;
  for (const auto& au : aus) {
    if (codec_test::DecodeAu(&core, au) != 0u || core.output() == nullptr) {
      x264_encoder_close(h);
      return -1;
    }
    const hvqCYuvPicture* p = core.output();
    pic.img.plane[0] = p->y();
    pic.img.plane[1] = p->u();
    pic.img.plane[2] = p->v();
    pic.img.i_stride[0] = p->luma_stride();
    pic.img.i_stride[1] = pic.img.i_stride[2] = p->chroma_stride();
    pic.i_pts = pts++;
    const int n = x264_encoder_encode(h, &nals, &count, &pic, &out);
    if (n > 0) *bytes += static_cast<size_t>(n);
  }
  while (x264_encoder_delayed_frames(h) > 0) {
    const int n = x264_encoder_encode(h, &nals, &count, nullptr, &out);
    if (n <= 0) break;
    *bytes += static_cast<size_t>(n);
  }
  x264_encoder_close(h);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const char* env = std::getenv("BENCH_FRAMES");
  const int frames = env != nullptr && std::atoi(env) > 1 ? std::atoi(env) : 24;
  const std::vector<uint8_t> clip = ScrollingText(frames);
  if (clip.size() != static_cast<size_t>(kW) * kH * 3 / 2 * frames) {
    std::fprintf(stderr, "clip could not be made\n");
    return 1;
  }
  const std::vector<uint8_t> stream = ScreenStream(clip, frames);
  if (stream.empty()) {
    std::fprintf(stderr, "the screen-content encoder failed\n");
    return 1;
  }
  const auto aus = codec_test::SplitAccessUnits(stream);
  std::printf("1080p scrolling text, %d frames, input %zu bytes\n", frames, stream.size());
  // The machine may be shared: three rounds, each anchor next to both transcoder runs, and the
  // best time of each kind.
  double best_anchor = 0, best[3] = {};
  for (int round = 0; round < 3; ++round) {
    size_t anchor_bytes = 0;
    const double anchor = DecodeAndX264(aus, &anchor_bytes);
    if (anchor <= 0) {
      std::fprintf(stderr, "the anchor failed\n");
      return 1;
    }
    if (best_anchor == 0 || anchor < best_anchor) best_anchor = anchor;
    std::printf("anchor (decode + x264 veryfast zerolatency): %.2f ms/frame, %zu bytes\n", 1000 * anchor / frames,
                anchor_bytes);
    for (const int workers : {1, 2}) {
      size_t bytes = 0;
      const double t = Transcode(aus, workers, &bytes);
      if (t <= 0) {
        std::fprintf(stderr, "the transcoder failed on %d worker(s)\n", workers);
        return 1;
      }
      if (best[workers] == 0 || t < best[workers]) best[workers] = t;
      std::printf("transcoder, %d worker(s): %.2f ms/frame, %zu bytes; ratio %.2f\n", workers, 1000 * t / frames,
                  bytes, t / anchor);
    }
  }
  for (const int workers : {1, 2}) {
    std::printf("best of three, %d worker(s): ratio transcoder / anchor %.2f (aim <= 1.0)\n", workers,
                best[workers] / best_anchor);
  }
  return 0;
}
