// Deciding and encoding a 720p camera-like clip (an I picture and two P pictures: a plasma
// picture panned and zoomed, with noise) through a small slice loop at mode-decision levels 2
// to 5, beside libx264 coding the same pictures with the veryfast and the medium preset; one
// thread each, fixed QP 26, no B pictures. The ratios track the encoder's progress until its
// own benchmark exists.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// After <cstdint>: the header uses the fixed-width types without including them.
#include <x264.h>

#include "bench/bench_ratio.h"
#include "bench/codec/bench_clip.h"
#include "codec/encoder/header_writers.h"
#include "codec/encoder/mb_encoder.h"
#include "codec/encoder/mode_decision.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/cpu.h"

namespace {

using namespace ns_avc;

// Both sizes are multiples of 16, so the picture is exactly 80 x 45 = 3600 macroblocks and needs
// no padding or cropping; other sizes would need both.
constexpr int kW = 1280, kH = 720, kFrames = 3, kQp = 26;
// The first factor is a size_t so that the whole product is computed in that type: 1382400 bytes a
// picture, 4147200 for the three.
constexpr size_t kFrameBytes = size_t{kW} * kH * 3 / 2;

const std::vector<uint8_t>& Clip() {
  // Made on the first call and kept for the run. A clip that could not be made is kept too, so
  // each benchmark compares the size before it reads a picture.
  static const std::vector<uint8_t> clip =
      codec_bench::ZoomingPlasma720p("decision_bench", CONVERT, FFMPEG, 25, kFrames);
  return clip;
}

// One picture after another through the macroblock encoder, decided by the searching decision.
class SliceLoop {
 public:
  explicit SliceLoop(int level) {
    // 8 MiB for the coded clip, about twice the 4147200 raw bytes. The bitstream writes through a
    // bare pointer into this vector, which must therefore not be resized afterwards.
    raw_.resize(8u << 20);
    bs_.reset(hvqCEncBitstream::Create(raw_.data(), static_cast<int>(raw_.size()), nullptr));
    planes_.Allocate(mbw_ * mbh_, true);
    hvq::Result r = 0;
    // The encoder is handed the address of ctx_; EncodePicture later sets the position, planes and
    // QP there and passes none of them as arguments.
    enc_.reset(hvqCMbEncoder::Create(nullptr, 0, ns_util::CpuFlags(), &ctx_, &r));
    if (enc_ == nullptr) return;
    enc_->AllocLineBuffers(kW);
    enc_->SetBitstream(bs_.get());
    layer_.md_level = layer_.me_level = level;
    layer_.mv_range = 64;
    // The level takes effect only if the encoder's decision object is the searching one; with
    // another kind the cast gives null and nothing is configured.
    if (auto* d = dynamic_cast<hvqCModeDecision*>(enc_->mode_decision())) d->Configure(&layer_);
    sps_.profile_idc = 77;
    sps_.level_idc = 40;
    // Gives frame_num 4 bits (0 to 15) and, with the next line, the picture order count 6 bits (0
    // to 63). Three pictures reach 2 and 4, so neither wraps.
    sps_.log2_max_frame_num_minus4 = 0;
    sps_.log2_max_pic_order_cnt_lsb_minus4 = 2;
    sps_.max_num_ref_frames = 1;
    sps_.pic_width_in_mbs_minus1 = mbw_ - 1;
    sps_.pic_height_in_map_units_minus1 = mbh_ - 1;
    pps_.sps = &sps_;
    // Without this flag the slice header has no field for switching the loop filter off, and a
    // decoder would infer that it is on.
    pps_.deblocking_filter_control_present_flag = 1;
  }
  bool ok() const { return enc_ != nullptr; }

  // The clip's pictures; returns the coded bits.
  size_t EncodeClip(const std::vector<uint8_t>& clip) {
    // Starts again at bit 0 of the same buffer, so every run of the clip writes the same span. The
    // old bitstream object is deleted here, so the encoder must be given the new one before it
    // codes anything.
    bs_.reset(hvqCEncBitstream::Create(raw_.data(), static_cast<int>(raw_.size()), nullptr));
    enc_->SetBitstream(bs_.get());
    // The order matters: each P picture predicts from the reconstruction the call before it left
    // in recon_.
    for (int f = 0; f < kFrames; ++f) EncodePicture(clip.data() + kFrameBytes * static_cast<size_t>(f), f);
    return bs_->BitPosition();
  }

 private:
  void EncodePicture(const uint8_t* src, int f) {
    const bool p = f > 0;
    const int ys = kW, cs = kW / 2;
    const uint8_t* su = src + size_t{kW} * kH;
    const uint8_t* sv = su + size_t{kW} * kH / 4;
    // The two buffers swap roles: picture 1 writes recon_[1] and reads recon_[0], picture 2 writes
    // recon_[0] and reads recon_[1].
    std::vector<uint8_t>& rec = recon_[f & 1];
    rec.resize(kFrameBytes);
    hvqEncRefPlanes ref;
    const std::vector<uint8_t>& last = recon_[(f & 1) ^ 1];
    ref.y = last.data();
    ref.u = ref.y + size_t{kW} * kH;
    ref.v = ref.u + size_t{kW} * kH / 4;
    ref.luma_stride = ys;
    ref.chroma_stride = cs;
    hvqEncFrameRecord frame;
    frame.refs = &ref;
    frame.ref_count = p ? 1 : 0;
    // The record and the planes it points to are locals, which stay alive until the last
    // macroblock of this picture is coded.
    enc_->SetFrame(&frame);
    // Each picture uses slice number 1, so ids left from the previous picture would look like
    // neighbours already coded in this one.
    planes_.ClearSliceIds();
    ctx_.width = kW;
    ctx_.height = kH;
    ctx_.num_ref_idx_active = 1;
    hvqCNalHdrWriter hdr;
    hvqCSliceHdrWriter sh;
    sh.sps = &sps_;
    sh.pps = &pps_;
    sh.nal_ref_idc = 3;
    sh.nal_unit_type = p ? 1 : 5;
    sh.slice_type = p ? 0 : 2;
    sh.frame_num = f;
    // Counts two per frame (0, 2, 4), one step for each field, as H.264 usually does.
    sh.pic_order_cnt_lsb = 2 * f;
    sh.slice_qp_delta = kQp - 26;
    sh.slice_qp = kQp;
    // No filter pass runs over the reconstruction in this loop, so the header must say so;
    // otherwise a decoder's references would drift from the ones used here.
    sh.disable_deblocking_filter_idc = 1;
    hdr.nal_ref_idc = 3;
    hdr.nal_unit_type = sh.nal_unit_type;
    hdr.Write(bs_.get());
    sh.Write(bs_.get());
    enc_->SelectEntropyCoder(0);
    enc_->sliceType = p ? 0 : 2;
    ctx_.slice_num = 1;
    ctx_.skipRun = 0;
    // The first macroblock's QP difference is taken from the slice QP, so this must match
    // sh.slice_qp.
    ctx_.qpPrev = kQp;
    for (int mb = 0; mb < mbw_ * mbh_; ++mb) {
      const int mx = mb % mbw_, my = mb / mbw_;
      if (mb == 0) enc_->BindMbPlanes(&planes_, 0, mbw_);
      ctx_.mb.mb_x = static_cast<uint16_t>(mx);
      ctx_.mb.mb_y = static_cast<uint16_t>(my);
      // Macroblock 85 is column 5 of row 1: its luma starts at 16 * 1280 + 80 = 20560, and its
      // chroma at 8 * 640 + 40 = 5160 within each chroma plane.
      ctx_.recon[0] = rec.data() + my * 16 * ys + mx * 16;
      ctx_.recon[1] = rec.data() + size_t{kW} * kH + my * 8 * cs + mx * 8;
      ctx_.recon[2] = rec.data() + size_t{kW} * kH * 5 / 4 + my * 8 * cs + mx * 8;
      ctx_.recon_stride = ys;
      ctx_.src_luma = src + my * 16 * ys + mx * 16;
      ctx_.src_chroma[0] = su + my * 8 * cs + mx * 8;
      ctx_.src_chroma[1] = sv + my * 8 * cs + mx * 8;
      ctx_.src_stride = ys;
      planes_.qp[mb] = kQp;
      enc_->InitMbContext();
      enc_->EncodeMb(p ? 0 : 2);
      enc_->FinishMb();
      enc_->AdvanceMb();
    }
    // A picture that ends in skipped macroblocks still holds their count, since no coded
    // macroblock followed to carry it. It must go out before the trailing bits close the slice.
    if (ctx_.skipRun > 0) enc_->WriteSkipRun();
    WriteTrailingBits(bs_.get());
  }

  int mbw_ = kW / 16, mbh_ = kH / 16;
  std::vector<uint8_t> raw_;
  std::unique_ptr<hvqCEncBitstream> bs_;
  hvqEncMbPlanes planes_;
  hvqEncMbContext ctx_;
  // Declared after bs_, planes_ and ctx_ so that it is destroyed before them, as it holds pointers
  // into them.
  std::unique_ptr<hvqCMbEncoder> enc_;
  hvqEncLayerConfig layer_{};
  hvqCSpsWriter sps_;
  hvqCPpsWriter pps_;
  std::vector<uint8_t> recon_[2];
};

void BM_Ours(benchmark::State& state, int level) {
  const std::vector<uint8_t>& clip = Clip();
  if (clip.size() != kFrameBytes * kFrames) {
    state.SkipWithError("the clip could not be made");
    return;
  }
  SliceLoop loop(level);
  if (!loop.ok()) {
    state.SkipWithError("no macroblock encoder");
    return;
  }
  size_t bits = 0;
  // Only the coding is timed: the clip, the buffers and the encoder are made before the loop.
  for (auto _ : state) bits = loop.EncodeClip(clip);
  state.counters["kbit"] = static_cast<double>(bits) / 1000.0;
}

void BM_X264(benchmark::State& state, const char* preset) {
  const std::vector<uint8_t>& clip = Clip();
  if (clip.size() != kFrameBytes * kFrames) {
    state.SkipWithError("the clip could not be made");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    x264_param_t param;
    x264_param_default_preset(&param, preset, nullptr);
    param.i_threads = 1;
    param.i_lookahead_threads = 1;
    param.b_sliced_threads = 0;
    param.i_width = kW;
    param.i_height = kH;
    param.i_csp = X264_CSP_I420;
    param.i_bframe = 0;
    param.i_frame_reference = 1;
    param.rc.i_rc_method = X264_RC_CQP;
    param.rc.i_qp_constant = kQp;
    param.rc.i_lookahead = 0;
    param.i_log_level = X264_LOG_NONE;
    // Applied after the other settings because it restricts whatever they ask for to the profile's
    // tools.
    x264_param_apply_profile(&param, "main");
    x264_t* h = x264_encoder_open(&param);
    if (h == nullptr) {
      state.SkipWithError("x264_encoder_open failed");
      return;
    }
    x264_picture_t pic, out;
    x264_picture_init(&pic);
    pic.img.i_csp = X264_CSP_I420;
    pic.img.i_plane = 3;
    pic.img.i_stride[0] = kW;
    pic.img.i_stride[1] = pic.img.i_stride[2] = kW / 2;
    x264_nal_t* nals = nullptr;
    int count = 0;
    // Cleared for each iteration, so the counter gives the size of one clip and not the sum over
    // iterations.
    bytes = 0;
    for (int f = 0; f < kFrames; ++f) {
      uint8_t* base = const_cast<uint8_t*>(clip.data()) + kFrameBytes * static_cast<size_t>(f);
      pic.img.plane[0] = base;
      pic.img.plane[1] = base + size_t{kW} * kH;
      pic.img.plane[2] = base + size_t{kW} * kH * 5 / 4;
      pic.i_pts = f;
      const int n = x264_encoder_encode(h, &nals, &count, &pic, &out);
      if (n > 0) bytes += static_cast<size_t>(n);
    }
    // A null picture asks for pictures still held back. Stopping at zero or an error keeps a
    // failed flush from looping for ever.
    while (x264_encoder_delayed_frames(h) > 0) {
      const int n = x264_encoder_encode(h, &nals, &count, nullptr, &out);
      if (n <= 0) break;
      bytes += static_cast<size_t>(n);
    }
    x264_encoder_close(h);
  }
  state.counters["kbit"] = static_cast<double>(bytes) * 8 / 1000.0;
}

BENCHMARK_CAPTURE(BM_Ours, level2, 2)->Name("ours/level2/720p_ipp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, level3, 3)->Name("ours/level3/720p_ipp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, level4, 4)->Name("ours/level4/720p_ipp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, level5, 5)->Name("ours/level5/720p_ipp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_X264, veryfast, "veryfast")->Name("x264/veryfast/720p_ipp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_X264, medium, "medium")->Name("x264/medium/720p_ipp")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry is a label, the benchmark on top of the ratio and the one below it; the names must
  // match the registered ones to the letter.
  return bench::run_and_print_ratios(
      argc, argv,
      {{"level 2 / x264 veryfast", "ours/level2/720p_ipp", "x264/veryfast/720p_ipp"},
       {"level 3 / x264 veryfast", "ours/level3/720p_ipp", "x264/veryfast/720p_ipp"},
       {"level 4 / x264 veryfast", "ours/level4/720p_ipp", "x264/veryfast/720p_ipp"},
       {"level 5 / x264 veryfast", "ours/level5/720p_ipp", "x264/veryfast/720p_ipp"},
       {"level 2 / x264 medium", "ours/level2/720p_ipp", "x264/medium/720p_ipp"},
       {"level 3 / x264 medium", "ours/level3/720p_ipp", "x264/medium/720p_ipp"},
       {"level 4 / x264 medium", "ours/level4/720p_ipp", "x264/medium/720p_ipp"},
       {"level 5 / x264 medium", "ours/level5/720p_ipp", "x264/medium/720p_ipp"}},
      "encoder");
}
