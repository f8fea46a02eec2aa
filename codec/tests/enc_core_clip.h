// The encoder core over generated clips, for the core's matrix, rate-control, allocation and
// thread suites: clips made by ImageMagick and ffmpeg in the test's temporary folder, layer
// configurations derived by the front end, a driver that feeds the clip's frames through the
// core's own interface (source picture, stamps, EncodeFrame, NAL packing as the session packs
// them, reconstruction through option 0x800003), and the two decoders that must give exactly
// that reconstruction.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/avc/decode_core.h"
#include "codec/encoder/encoder_core.h"
#include "codec/tests/decode_driver.h"
#include "codec/tests/encoder_fixture.h"
#include "codec/tests/ffmpeg_compare.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace codec_test {

enum class Clip { kPlasma, kTestSrc2, kFade };

inline const char* ClipName(Clip c) {
  return c == Clip::kPlasma ? "plasma" : c == Clip::kTestSrc2 ? "testsrc2" : "fade";
}

// Planar I420 frames of a clip, made once per kind, size and length:
// - plasma: an ImageMagick plasma picture (fixed seed) panned by (2, 1) pixels per frame under
//   temporal noise, the camera-like clip;
// - testsrc2: ffmpeg's synthetic pattern with its moving parts;
// - fade: the plasma picture fading in from black over the clip.
inline std::vector<uint8_t> MakeClip(Clip kind, int w, int h, int frames, int fps = 30) {
  using tqn::test::sh;
  using tqn::test::tmp_path;
  const std::string tag = std::string(ClipName(kind)) + "_" + std::to_string(w) + "x" + std::to_string(h) + "_" +
                          std::to_string(frames);
  const std::string yuv = tmp_path(tag + ".yuv");
  const size_t want = static_cast<size_t>(w) * h * 3 / 2 * frames;
  std::vector<uint8_t> have = tqn::test::read_bytes(yuv);
  if (have.size() == want) return have;
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  std::string input, filter;
  if (kind == Clip::kTestSrc2) {
    input = "-f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(fps);
    filter = "format=yuv420p";
  } else {
    // The plasma is larger than the frame by what the pan travels.
    const int pw = w + 2 * frames + 16, ph = h + frames + 16;
    const std::string png = tmp_path(tag + ".png");
    EXPECT_EQ(sh(std::string(CONVERT) + " -seed 7 -size " + std::to_string(pw) + "x" + std::to_string(ph) +
                 " plasma:fractal " + png),
              0);
    input = "-loop 1 -framerate " + std::to_string(fps) + " -i " + png;
    filter = "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":'2*n':'n',noise=alls=6:allf=t:all_seed=5";
    if (kind == Clip::kFade) filter += ",fade=t=in:s=0:n=" + std::to_string(frames);
    filter += ",format=yuv420p";
  }
  EXPECT_EQ(sh(std::string(FFMPEG) + " -loglevel error -y " + input + " -vf \"" + filter + "\" -frames:v " +
               std::to_string(frames) + " -f rawvideo " + yuv),
            0);
  have = tqn::test::read_bytes(yuv);
  EXPECT_EQ(have.size(), want) << tag;
  return have;
}

// A layer configuration as the front end derives it for the usage, size and QP (-1: rate
// control at the bit rate), on a two-core machine whatever this one has (the derivation reads
// the core count), as CI runs.
inline bool DeriveLayer(uint32_t usage, int w, int h, int fixqp, int bitrate, ns_avc::hvqEncLayerConfig* out,
                        float fps = 30) {
  CoreOverride cores(2, "");
  hvq::Result r = 1;
  std::unique_ptr<ns_avc::hvqCEncodeConfig> derive(ns_avc::hvqCEncodeConfig::Create(nullptr, usage, &r));
  if (derive == nullptr) return false;
  EncParams params;
  ValidParams(&params, usage, w, h, fps);
  params.l[0].fixqp = fixqp;
  if (fixqp < 0) params.l[0].bitrate = bitrate;
  if (derive->SetParam(1, params.get()) != 0u) return false;
  TestPicture pic(w, h);
  if (derive->TakePicture(pic.get()) != 0u || derive->Reconfigure() != 0u) return false;
  *out = derive->layer_[0];
  return true;
}

// Drives one core over a clip. The reconstruction (visible window, I420) of every coded frame
// and the packed Annex-B stream are kept.
class ClipCore {
 public:
  // screen: the screen-content core.
  ClipCore(const ns_avc::hvqEncLayerConfig& config, const std::vector<uint8_t>* clip, int clip_w, int clip_h,
           int screen = 0)
      : cfg_(config), clip_(clip), w_(clip_w), h_(clip_h) {
    hvq::Result r = 1;
    core_.reset(ns_avc::hvqCEncoderCore::Create(screen, &r));
    EXPECT_EQ(r, 0u);
    packed_.resize(1 << 16);
  }

  ns_avc::hvqEncLayerConfig& config() { return cfg_; }
  const ns_avc::hvqEncLayerConfig& config() const { return cfg_; }
  ns_avc::hvqCEncoderCore& core() { return *core_; }

  bool Init(bool want_recon = true) {
    if (core_ == nullptr || core_->Init(&cfg_) != 0u) return false;
    const int cw = cfg_.coded_width, ch = cfg_.coded_height;
    recon_.resize(static_cast<size_t>(cw) * ch * 3 / 2);
    record_ = codec_test::I420RecordOver(recon_.data(), cw, ch);
    keep_recon_ = want_recon && keep_stream_;
    return core_->SetOption(ns_avc::kEncOptReconOutput, want_recon ? &record_ : nullptr, nullptr) == 0u;
  }

  // Frames are taken from the clip in order, round trip (forwards, then backwards) when the run
  // is longer than the clip.
  int ClipFrames() const { return static_cast<int>(clip_->size() / (static_cast<size_t>(w_) * h_ * 3 / 2)); }
  const uint8_t* ClipFrame(int index) const {
    const int n = ClipFrames();
    const int period = n > 1 ? 2 * n - 2 : 1;
    int k = index % period;
    if (k >= n) k = period - k;
    return clip_->data() + static_cast<size_t>(k) * w_ * h_ * 3 / 2;
  }

  // One frame of the given type (2 IDR, 0 P, 4 skip picture), temporal id and marking byte.
  // Packs the output; keeps the reconstruction on success.
  hvq::Result Frame(int type, int tid = 0, int marking = 0, int capacity = 1 << 26) {
    EXPECT_EQ(core_->SetLayerConfig(&cfg_), 0u);
    ns_avc::hvqCYuvPicture* src = nullptr;
    hvq::Result r = core_->GetSourcePicture(&src);
    if (hvq::Failed(r)) return r;
    FillSource(src, ClipFrame(frame_));
    src->frame_id = static_cast<uint16_t>(frame_);
    src->layer_tag = 0;
    src->temporal_id = static_cast<uint8_t>(tid);
    src->frame_type = static_cast<uint8_t>(type);
    src->marking_kind = static_cast<uint8_t>(marking);
    ns_avc::hvqCEncBitstream* out[8] = {};
    ns_avc::hvqEncCoreResult result;
    result.capacity = capacity;
    r = core_->EncodeFrame(src, out, &result);
    ++frame_;
    last_ = result;
    if (hvq::Failed(r)) {
      EXPECT_EQ(core_->DropSourcePicture(1), 0u);
      return r;
    }
    frame_bytes_ = 0;
    for (int i = 0; i < result.bitstream_count; ++i) {
      uint8_t* begin = nullptr;
      int cap = 0;
      out[i]->GetBuffer(&begin, &cap);
      const size_t need = static_cast<size_t>(cap) * 3 / 2 + 64;
      if (packed_.size() < need) packed_.resize(need);
      int size = 0;
      EXPECT_EQ(ns_avc::PackNalUnits(nullptr, out[i]->bit_positions(), static_cast<int>(out[i]->bit_position_count()),
                                     packed_.data(), static_cast<int>(packed_.size()), begin, &size),
                0u);
      if (keep_stream_) stream_.insert(stream_.end(), packed_.begin(), packed_.begin() + size);
      frame_bytes_ += size;
    }
    if (result.bitstream_count > 0 && keep_recon_) AppendVisibleRecon();
    EXPECT_EQ(core_->RecycleSourcePicture(1), 0u);
    return 0;
  }

  // Keeps no stream or reconstructions (long runs that only count bytes).
  void KeepNothing() { keep_stream_ = false; keep_recon_ = false; }

  const std::vector<uint8_t>& stream() const { return stream_; }
  const std::vector<uint8_t>& recons() const { return recons_; }
  const ns_avc::hvqEncCoreResult& last() const { return last_; }
  int frame_bytes() const { return frame_bytes_; }
  int frames_coded() const { return static_cast<int>(recons_.size() / (static_cast<size_t>(cfg_.width) * cfg_.height * 3 / 2)); }

 private:
  // The clip frame into the coded picture, edges repeated into the rows and columns below and
  // right of the visible window.
  void FillSource(ns_avc::hvqCYuvPicture* p, const uint8_t* frame) {
    const int cw = cfg_.coded_width, ch = cfg_.coded_height;
    const uint8_t* planes[3] = {frame, frame + w_ * h_, frame + w_ * h_ + w_ * h_ / 4};
    uint8_t* dst[3] = {p->y(), p->u(), p->v()};
    for (int c = 0; c < 3; ++c) {
      const int sw = c ? w_ / 2 : w_, sh = c ? h_ / 2 : h_;
      const int dw = c ? cw / 2 : cw, dh = c ? ch / 2 : ch;
      const int stride = c ? p->chroma_stride() : p->luma_stride();
      for (int y = 0; y < dh; ++y) {
        const uint8_t* s = planes[c] + std::min(y, sh - 1) * sw;
        uint8_t* d = dst[c] + y * stride;
        std::memcpy(d, s, static_cast<size_t>(std::min(sw, dw)));
        for (int x = sw; x < dw; ++x) d[x] = s[sw - 1];
      }
    }
  }

  void AppendVisibleRecon() {
    const int cw = cfg_.coded_width, ch = cfg_.coded_height;
    const int x0 = cfg_.pic_x, y0 = cfg_.pic_y, w = cfg_.width, h = cfg_.height;
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = recon_.data() + (y0 + y) * cw + x0;
      recons_.insert(recons_.end(), s, s + w);
    }
    for (int c = 0; c < 2; ++c) {
      const uint8_t* plane = recon_.data() + cw * ch + c * (cw * ch / 4);
      for (int y = 0; y < h / 2; ++y) {
        const uint8_t* s = plane + (y0 / 2 + y) * (cw / 2) + x0 / 2;
        recons_.insert(recons_.end(), s, s + w / 2);
      }
    }
  }

  ns_avc::hvqEncLayerConfig cfg_;
  const std::vector<uint8_t>* clip_;
  int w_, h_;
  std::unique_ptr<ns_avc::hvqCEncoderCore> core_;
  std::vector<uint8_t> recon_, packed_;
  hvqPictureRecord record_{};
  std::vector<uint8_t> stream_, recons_;
  ns_avc::hvqEncCoreResult last_;
  bool keep_recon_ = true, keep_stream_ = true;
  int frame_ = 0;
  int frame_bytes_ = 0;
};

// ffmpeg and the decode core both decode the stream exactly to the reconstruction, frame by
// frame. Returns false after reporting the first difference.
inline bool BothDecodersGiveTheReconstruction(const ClipCore& run, const std::string& name) {
  const std::string path = tqn::test::tmp_path(name + ".264");
  if (!tqn::test::write_file(path, run.stream())) return false;
  std::vector<uint8_t> ffmpeg;
  if (!FfmpegFrames(FFMPEG, path, &ffmpeg)) {
    ADD_FAILURE() << name << ": ffmpeg failed";
    return false;
  }
  const int w = run.config().width, h = run.config().height;
  const std::vector<uint8_t>& recons = run.recons();
  std::vector<std::vector<uint8_t>> split;
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  for (size_t o = 0; o + frame <= recons.size(); o += frame) split.emplace_back(recons.begin() + o, recons.begin() + o + frame);
  if (CompareFrames(split, ffmpeg, name + " (ffmpeg)", w, h) != static_cast<int>(split.size())) return false;

  ns_avc::hvqDecodeBlock block;
  block.threads = 1;
  ns_avc::hvqCDecodeCore core(block);
  std::vector<std::vector<uint8_t>> ours;
  for (const auto& au : SplitAccessUnits(run.stream())) {
    const hvq::Result r = DecodeAu(&core, au);
    if (r != 0) {
      ADD_FAILURE() << name << ": the decode core failed on frame " << ours.size() << " with 0x" << std::hex << r;
      return false;
    }
    std::vector<uint8_t> got = OutputFrame(core);
    if (!got.empty()) ours.push_back(std::move(got));
  }
  std::vector<uint8_t> flat;
  for (const auto& f : split) flat.insert(flat.end(), f.begin(), f.end());
  return CompareFrames(ours, flat, name + " (decode core)", w, h) == static_cast<int>(split.size());
}

}  // namespace codec_test
