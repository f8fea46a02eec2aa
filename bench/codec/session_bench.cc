// The public encoder: one 720p layer through hvqCreateEncoder's Encode beside the encoder core
// alone on the same clip (aim: at most 5 % more time), and three simulcast layers (320x240,
// 640x480, 1280x720 from a 1280x720 source) on a one- and a four-core machine beside libx264
// encoding the same three layers, scaled with libswscale, in the same run. Fixed QP 26, eight
// pictures per iteration, synthetic pacing (every picture is coded).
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

#include <x264.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/bench_ratio.h"
#include "bench/codec/bench_clip.h"
#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/encoder_core.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/cpu.h"

namespace {

// Both coders and the libx264 anchor read these values, so a change here keeps the two sides of
// each ratio on the same size, picture count and QP.
constexpr int kW = 1280, kH = 720, kFrames = 8, kQp = 26;
// One I420 picture: 1280 * 720 * 3 / 2 = 1,382,400 bytes. Picture f of the clip starts at f times
// this value.
constexpr size_t kFrameBytes = size_t{kW} * kH * 3 / 2;

const std::vector<uint8_t>& Clip() {
  // Built on the first call and kept for the whole run. The benchmarks call this before their
  // timing loops, so making the clip is not measured, and they check the size before reading from
  // it.
  static const std::vector<uint8_t> clip =
      codec_bench::ZoomingPlasma720p("session_bench", CONVERT, FFMPEG, 30, kFrames);
  return clip;
}

// Sets the core count for as long as the object lives. The destructor passes null instead of
// putting back an earlier override, so two of these must not be nested.
struct Cores {
  explicit Cores(int n) {
    ns_util::CpuOverride o;
    o.physical_cores = o.processors = n;
    o.brand = "";
    ns_util::SetCpuOverride(&o);
  }
  ~Cores() { ns_util::SetCpuOverride(nullptr); }
};

// Public and CoreAlone both fill their layers here, which keeps their settings equal. The whole
// struct is cleared first, so a field not named below is zero.
void Layer(hvqEncSpatialParam* p, int w, int h) {
  *p = hvqEncSpatialParam{};
  p->target_width = w;
  p->target_height = h;
  p->frame_rate = 30;
  p->profile_idx = 2;
  p->level_idx = -1;
  p->temporal_layer_num = 1;
  p->fixqp = kQp;
  p->qos_level = 2;
  p->complexity_level = 2;
  p->ref_frame_num = 1;
  p->single_ref_used = 1;
}

// The public encoder over the clip: `layers` sizes, connect mode 2 for one layer, 3 for more.
class Public {
 public:
  // Each early return leaves ok_ false, so ok() must be checked before Encode. layers_ has room
  // for five sizes, and the loop does not check the count.
  Public(std::initializer_list<std::pair<int, int>> sizes) {
    if (hvqCreateEncoder(&enc_, 0) != 0 || enc_ == nullptr) return;
    hvqEncInitParam init{};
    if (enc_->Init(&init, 0) != 0u) return;
    uint32_t expert = 1;  // synthetic pacing: every picture is coded however fast it comes
    enc_->SetOption(4, &expert, nullptr);
    int i = 0;
    for (const auto& [w, h] : sizes) Layer(&layers_[i++], w, h);
    common_.source_frame_rate = common_.max_frame_rate = 30;
    common_.connect_mode = i > 1 ? 3 : 2;
    common_.source_level = 1;
    common_.preproc_level = 2;
    common_.spatial_layer_num = i;
    // common_ now points into this same object, and the destructor releases enc_. The object
    // therefore has to stay where it was built; a plain copy would share both pointers.
    common_.layers = layers_;
    ok_ = enc_->SetParam(1, &common_) == 0u;
    info_.range = 1;
  }
  ~Public() { hvqRelease(enc_); }
  bool ok() const { return ok_; }
  // One picture; the bytes of every layer's access unit.
  size_t Encode(const uint8_t* frame) {
    hvqVideoPicture pic{};
    pic.width = pic.regionWidth = kW;
    pic.height = pic.regionHeight = kH;
    pic.format = I420;
    pic.bitDepth = 8;
    pic.plane[0] = const_cast<uint8_t*>(frame);
    // The three planes lie back to back: U starts at byte 921,600 and V 230,400 bytes later, at
    // 1,152,000.
    pic.plane[1] = pic.plane[0] + kW * kH;
    pic.plane[2] = pic.plane[1] + kW * kH / 4;
    pic.stride[0] = kW;
    pic.stride[1] = pic.stride[2] = kW / 2;
    pic.paramBlock = &info_;
    pic.paramBlockSize = 16;
    hvqEncOutput out{};
    if (enc_->Encode(&pic, &out) != 0) return 0;
    size_t bytes = 0;
    // All five slots are summed whatever the number of layers; out starts zeroed, so a slot that
    // Encode leaves alone adds nothing.
    for (int i = 0; i < 5; ++i) bytes += static_cast<size_t>(out.layers[i].size);
    return bytes;
  }

 private:
  hvqIEncoder* enc_ = nullptr;
  hvqEncCommonParam common_{};
  hvqEncSpatialParam layers_[5]{};
  hvqRegionInfo info_{};
  bool ok_ = false;
};

// The encoder core alone: the same layer configuration as the public encoder derives, the
// clip's frames copied into its source pictures, the NAL units packed as a session packs them.
class CoreAlone {
 public:
  // Runs the front end's configuration once to get the layer settings, then builds a bare core
  // from them. As in Public, any failure leaves ok_ false.
  CoreAlone() {
    hvq::Result r = 0;
    std::unique_ptr<ns_avc::hvqCEncodeConfig> cfg(ns_avc::hvqCEncodeConfig::Create(nullptr, 0, &r));
    hvqEncSpatialParam layer{};
    Layer(&layer, kW, kH);
    hvqEncCommonParam c{};
    c.source_frame_rate = c.max_frame_rate = 30;
    c.connect_mode = 2;
    c.source_level = 1;
    c.preproc_level = 2;
    c.spatial_layer_num = 1;
    c.layers = &layer;
    hvqRegionInfo info{};
    info.range = 1;
    // This picture only tells the configuration the source size and format, so no planes are set;
    // the pixels come later, in Encode.
    hvqVideoPicture pic{};
    pic.width = pic.regionWidth = kW;
    pic.height = pic.regionHeight = kH;
    pic.format = I420;
    pic.paramBlock = &info;
    // The order matters: parameters first, then the picture, then Reconfigure, and layer_[0] is
    // read only after all three succeeded. The null test comes first because the other calls go
    // through cfg.
    if (cfg == nullptr || cfg->SetParam(1, &c) != 0u || cfg->TakePicture(&pic) != 0u ||
        cfg->Reconfigure() != 0u) {
      return;
    }
    // Kept in a member because cfg is destroyed when the constructor returns, while Encode changes
    // and passes on this configuration for every picture.
    config_ = cfg->layer_[0];
    core_.reset(ns_avc::hvqCEncoderCore::Create(0, &r));
    ok_ = core_ != nullptr && core_->Init(&config_) == 0u;
    // 1280 * 720 * 2 = 1,843,200 bytes, more than a raw picture. It is allocated once here, so
    // Encode does not have to allocate it per picture.
    packed_.resize(size_t{kW} * kH * 2);
  }
  bool ok() const { return ok_; }
  // Borrows a source picture from the core, fills it, encodes it and packs the result. Once
  // borrowed, the picture is given back on both paths: dropped after a failed encode, recycled
  // after a good one.
  size_t Encode(const uint8_t* frame) {
    config_.sequence_start = n_ == 0 ? 1 : 0;  // what the per-frame control sets
    core_->SetLayerConfig(&config_);
    ns_avc::hvqCYuvPicture* src = nullptr;
    if (core_->GetSourcePicture(&src) != 0u) return 0;
    // The V plane starts at 921,600 * 5 / 4 = 1,152,000, just after Y and U.
    const uint8_t* planes[3] = {frame, frame + kW * kH, frame + kW * kH * 5 / 4};
    uint8_t* dst[3] = {src->y(), src->u(), src->v()};
    for (int p = 0; p < 3; ++p) {
      const int w = p ? kW / 2 : kW, h = p ? kH / 2 : kH;
      const int stride = p ? src->chroma_stride() : src->luma_stride();
      // Copied row by row because the core's picture has its own stride, which need not equal the
      // width; the clip's rows are packed tightly.
      for (int y = 0; y < h; ++y) std::memcpy(dst[p] + y * stride, planes[p] + y * w, static_cast<size_t>(w));
    }
    src->frame_id = static_cast<uint16_t>(n_);
    src->layer_tag = 0;
    src->temporal_id = 0;
    // Goes with sequence_start above: both single out picture 0, and both depend on n_ being
    // raised only after this line.
    src->frame_type = n_ == 0 ? 2 : 0;
    ++n_;
    ns_avc::hvqCEncBitstream* out[8] = {};
    ns_avc::hvqEncCoreResult result;
    result.capacity = static_cast<int>(packed_.size());
    if (core_->EncodeFrame(src, out, &result) != 0u) {
      core_->DropSourcePicture(1);
      return 0;
    }
    size_t bytes = 0;
    for (int i = 0; i < result.bitstream_count; ++i) {
      uint8_t* begin = nullptr;
      int cap = 0;
      out[i]->GetBuffer(&begin, &cap);
      int size = 0;
      // Each bitstream is packed from the start of packed_ again, so only the sizes are added up
      // and the packed bytes are not kept.
      ns_avc::PackNalUnits(nullptr, out[i]->bit_positions(), static_cast<int>(out[i]->bit_position_count()),
                           packed_.data(), static_cast<int>(packed_.size()), begin, &size);
      bytes += static_cast<size_t>(size);
    }
    core_->RecycleSourcePicture(1);
    return bytes;
  }

 private:
  ns_avc::hvqEncLayerConfig config_{};
  // Declared after config_ so that it is destroyed first; the core was given a pointer to config_.
  std::unique_ptr<ns_avc::hvqCEncoderCore> core_;
  std::vector<uint8_t> packed_;
  int n_ = 0;
  bool ok_ = false;
};

// Every iteration makes a coder with `make` and codes the whole clip with it.
template <typename Make>
void EncodeClip(benchmark::State& state, int cores_used, const char* missing, Make make) {
  // Must come before make(), so that the coder is created under the chosen core count, and it
  // outlives every coder made in the loop.
  Cores cores(cores_used);
  const std::vector<uint8_t>& clip = Clip();
  for (auto _ : state) {
    // Creating and destroying the coder are part of the measured time. The coder is built directly
    // in this variable without a copy, which its inner pointers rely on.
    auto coder = make();
    if (clip.size() < kFrameBytes * kFrames || !coder.ok()) {
      // SkipWithError only marks the run as failed and does not leave the loop, so the return is
      // needed.
      state.SkipWithError(missing);
      return;
    }
    size_t bytes = 0;
    for (int f = 0; f < kFrames; ++f) bytes += coder.Encode(clip.data() + kFrameBytes * f);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_PublicEncode720p(benchmark::State& state) {
  EncodeClip(state, 1, "no clip or encoder", [] { return Public({{kW, kH}}); });
}
// UseRealTime measures wall time, which also covers work done on other threads, and adds
// "/real_time" to the name that main looks up.
BENCHMARK(BM_PublicEncode720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreAlone720p(benchmark::State& state) {
  EncodeClip(state, 1, "no clip or core", [] { return CoreAlone(); });
}
BENCHMARK(BM_CoreAlone720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Simulcast(benchmark::State& state) {
  EncodeClip(state, static_cast<int>(state.range(0)), "no clip or encoder",
             [] { return Public({{320, 240}, {640, 480}, {kW, kH}}); });
}
// Each Arg is the core count given to EncodeClip and becomes part of the name, as in
// BM_Simulcast/4/real_time.
BENCHMARK(BM_Simulcast)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// libx264 (veryfast, zero latency, fixed QP) on the three layers, the smaller two scaled from
// the source picture by libswscale (bilinear) per picture.
void BM_X264Simulcast(benchmark::State& state) {
  // Given to each of the three encoders separately. They are called one after another, so the
  // layers themselves do not run in parallel.
  const int threads = static_cast<int>(state.range(0));
  const std::vector<uint8_t>& clip = Clip();
  const int sizes[3][2] = {{320, 240}, {640, 480}, {kW, kH}};
  for (auto _ : state) {
    if (clip.size() < kFrameBytes * kFrames) {
      state.SkipWithError("no clip");
      return;
    }
    // Encoders and scalers are opened and closed in every iteration, so set-up is timed here just
    // as it is for the coders above.
    x264_t* enc[3] = {};
    SwsContext* sws[2] = {};
    std::vector<uint8_t> scaled[2];
    for (int l = 0; l < 3; ++l) {
      x264_param_t param;
      // The preset fills the whole struct, so it must come before the single settings below; the
      // profile is applied last, on top of them.
      x264_param_default_preset(&param, "veryfast", "zerolatency");
      param.i_threads = threads;
      param.i_width = sizes[l][0];
      param.i_height = sizes[l][1];
      param.i_csp = X264_CSP_I420;
      param.i_bframe = 0;
      param.i_fps_num = 30;
      param.i_fps_den = 1;
      param.i_log_level = X264_LOG_NONE;
      param.b_annexb = 1;
      param.rc.i_rc_method = X264_RC_CQP;
      param.rc.i_qp_constant = kQp;
      x264_param_apply_profile(&param, "high");
      enc[l] = x264_encoder_open(&param);
      if (l < 2) {
        sws[l] = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, sizes[l][0], sizes[l][1], AV_PIX_FMT_YUV420P,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
        // I420 sizes again: 115,200 bytes for 320x240 and 460,800 for 640x480. The full-size layer
        // needs no buffer, as it reads the clip directly.
        scaled[l].resize(static_cast<size_t>(sizes[l][0]) * sizes[l][1] * 3 / 2);
      }
    }
    size_t bytes = 0;
    for (int f = 0; f < kFrames; ++f) {
      uint8_t* base = const_cast<uint8_t*>(clip.data()) + kFrameBytes * f;
      uint8_t* src_planes[3] = {base, base + kW * kH, base + kW * kH * 5 / 4};
      const int src_strides[3] = {kW, kW / 2, kW / 2};
      for (int l = 0; l < 3; ++l) {
        const int w = sizes[l][0], h = sizes[l][1];
        uint8_t* planes[3];
        if (l < 2) {
          planes[0] = scaled[l].data();
          planes[1] = planes[0] + w * h;
          planes[2] = planes[1] + w * h / 4;
          const int strides[3] = {w, w / 2, w / 2};
          // Scales all 720 source rows in one call, inside the measured time.
          sws_scale(sws[l], src_planes, src_strides, 0, kH, planes, strides);
        } else {
          for (int p = 0; p < 3; ++p) planes[p] = src_planes[p];
        }
        x264_picture_t pic, out;
        x264_picture_init(&pic);
        pic.img.i_csp = X264_CSP_I420;
        pic.img.i_plane = 3;
        pic.img.i_stride[0] = w;
        pic.img.i_stride[1] = pic.img.i_stride[2] = w / 2;
        for (int p = 0; p < 3; ++p) pic.img.plane[p] = planes[p];
        pic.i_pts = f;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int n = x264_encoder_encode(enc[l], &nals, &count, &pic, &out);
        // The return value is the size of the NAL units in bytes; zero means no output yet and a
        // negative value an error, and neither is added.
        if (n > 0) bytes += static_cast<size_t>(n);
      }
    }
    for (int l = 0; l < 3; ++l) {
      x264_picture_t out;
      x264_nal_t* nals = nullptr;
      int count = 0;
      // A null picture asks for output still held back. The loop ends when nothing is delayed or a
      // call yields no bytes.
      while (x264_encoder_delayed_frames(enc[l]) > 0 &&
             x264_encoder_encode(enc[l], &nals, &count, nullptr, &out) > 0) {
      }
      x264_encoder_close(enc[l]);
    }
    for (SwsContext* s : sws) sws_freeContext(s);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_X264Simulcast)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Each row holds a label and two benchmark names. The names must match the registered ones
  // exactly, including the Arg value and "/real_time", so renaming a benchmark or changing its
  // options means changing its row too.
  return bench::run_and_print_ratios(
      argc, argv,
      {{"public Encode 720p vs core alone (aim <= 1.05)", "BM_PublicEncode720p/real_time", "BM_CoreAlone720p/real_time"},
       {"simulcast 3 layers, 1 core vs libx264", "BM_Simulcast/1/real_time", "BM_X264Simulcast/1/real_time"},
       {"simulcast 3 layers, 4 cores vs libx264", "BM_Simulcast/4/real_time", "BM_X264Simulcast/4/real_time"}},
      "ours");
}
