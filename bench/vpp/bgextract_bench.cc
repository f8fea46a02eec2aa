// Speed of the background extraction's frame (the machine's kernels): block statistics, regions,
// mask, refinement and composition, with the truth seam standing in for region selection and
// classification, on 1280 x 720 and 1920 x 1080 scenes with one and four workers (a fresh
// object per case, the core count overridden), beside a memcpy of the I420 frame and the
// converter's NV12-to-planar-RGB conversion of it, measured in the same run. Then mode B from
// end to end (its own region stages) on 640 x 360, 1280 x 720 and 1920 x 1080 clips with one and
// four workers beside libavfilter's colorkey (one thread, on the clip's BGRX32 frames, key = the
// backdrop's colour, blend 0.05, the similarity of 0.05, 0.1, 0.2 and 0.3 that keys the clip
// best) and a memcpy of the frame; the quality of both (mask IoU, mean |alpha error| against the
// scene's truth) is printed before the times. Last, mode A's analysis of a frame (background
// region selection by hue, neighbour lists, region classification) on the 1080p green-screen
// clip beside the block statistics of the same frame, and mode A from end to end on 640 x 360,
// 1280 x 720 and 1920 x 1080 green-screen clips with one and four workers beside libavfilter's
// chromakey on the same yuv420p frames (one thread, key = the screen's colour, blend 0.05, the
// best similarity of 0.05, 0.1, 0.2 and 0.3), chromakey followed by despill on the spill clip,
// a memcpy of the frame and the 33 ms of a 30-fps camera; the quality of both (mask IoU, mean
// |alpha error|, green excess inside the person's edge) is printed before the times. Last, both
// modes at each size with the kernel flag words 0 (portable), SSE2 alone and the machine's, one
// and four workers: the SIMD kernels' time over the portable ones'. Last, the OpenCL twin's frame
// time (one worker, modes A and B, 720p and 1080p) through the simulated GPU driver on the CPU
// runtime: the layer's overhead on a CPU device, not a GPU's speed; beside it the CPU objects'
// frame and bench/vwg's CPU row (I420 to planar RGB, portable).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mem.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "bench/bench_ratio.h"
#include "codec/util/cpu.h"
#include "platform/module/module.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/tests/bg_truth_seam.h"
#include "vpp/color_convert.h"
#include "vpp/color_kernels.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/tests/vpp_scenes.h"
#include "vpp/vwg/vwg_layer.h"

namespace ns_vpp {

// The benchmark's reach into the extraction's stages (the product befriends this probe; each
// program that uses it defines its own).
struct hvqBgStageProbe {
  static hvq::Result BlockStats(hvqCBackgroundExtraction* e) { return e->CollectBlockStats(); }
  static hvq::Result Regions(hvqCBackgroundExtraction* e) {
    uint32_t count = 0;
    return e->BuildColorRegions(&count);
  }
  // Selection, neighbours and classification; false when no background region was found.
  static bool AnalyseModeA(hvqCBackgroundExtraction* e) {
    e->m_usBgRegion = e->SelectBgRegionByHue();
    if (e->m_usBgRegion == 0xffff) return false;
    e->BuildRegionNeighbours();
    (void)e->ClassifyRegions();
    return true;
  }
};

}  // namespace ns_vpp

namespace {

using vpp_test::Pic;

vpp_test::SceneFrame Scene(int w, int h) {
  vpp_test::SceneSpec spec;
  spec.width = w;
  spec.height = h;
  spec.noise_sigma = 3.0;
  vpp_test::SceneGenerator gen(spec);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  return f;
}

void BM_memcpy_i420(benchmark::State& state) {
  const size_t w = static_cast<size_t>(state.range(0)), h = static_cast<size_t>(state.range(1));
  bench::memcpy_anchor(state, w * h * 3 / 2);
}

void BM_nv12_to_rgbp(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto src = vpp_test::ScenePicture(Scene(w, h), NV12);
  Pic dst(RGBP, w, h);
  std::unique_ptr<ns_vpp::hvqCColorSpaceCvt> cvt(ns_vpp::hvqCColorSpaceCvt::Create(ns_util::CpuFlags()));
  for (auto _ : state) {
    if ((cvt->Process(&src->rec, &dst.rec) & 0xffff) != 0) state.SkipWithError("conversion failed");
  }
}

void BM_extract(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int workers = static_cast<int>(state.range(2));
  const vpp_test::SceneFrame f = Scene(w, h);
  auto src = vpp_test::ScenePicture(f, NV12);
  Pic dst(I420, (w + 15) & ~15, (h + 15) & ~15);  // the destination holds whole blocks
  std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> e;
  {
    vpp_test::CoreOverride cpu(workers == 1 ? 1 : 8);
    e.reset(static_cast<ns_vpp::hvqCBackgroundExtraction*>(
        ns_vpp::hvqCBackgroundExtraction::Create(ns_util::CpuFlags())));
  }
  vpp_test::TruthSeam seam;
  seam.mask = f.mask.data();
  seam.width = w;
  seam.height = h;
  seam.Attach(e.get());
  hvqBgKeyColor key{};
  key.uFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25);
  key.u8Rgb[0] = key.u8Rgb[1] = key.u8Rgb[2] = 128;
  if (e->SetParam(1, &key) != 0) state.SkipWithError("key colour refused");
  for (auto _ : state) {
    if (e->Process(&src->rec, &dst.rec) != 0) state.SkipWithError("frame failed");
  }
  const int used = e->multi_thread() ? e->thread_num() : 1;
  if (used != workers) state.SkipWithError("unexpected worker count");
}

// ---- mode B from end to end beside colorkey ----

constexpr int kClipFrames = 8;
const double kSimilarities[4] = {0.05, 0.1, 0.2, 0.3};

vpp_test::SceneSpec ModeBSpec(int w, int h) {
  vpp_test::SceneSpec spec;
  spec.width = w;
  spec.height = h;
  spec.noise_sigma = 3.0;
  spec.moving = true;
  spec.frames = kClipFrames;
  return spec;
}

std::vector<vpp_test::SceneFrame> ModeBClip(int w, int h) {
  vpp_test::SceneGenerator gen(ModeBSpec(w, h));
  std::vector<vpp_test::SceneFrame> frames(kClipFrames);
  for (int i = 0; i < kClipFrames; ++i) gen.Render(i, &frames[i]);
  return frames;
}

// The kernel flag word of a row: 0 none (the portable kernels), 1 SSE2 alone, 2 the machine's.
uint32_t KernelWord(int64_t which) {
  return which == 0 ? 0u : (which == 1 ? static_cast<uint32_t>(ns_util::kCpuSse2) : ns_util::CpuFlags());
}

std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> ModeBObject(int w, int h, int workers,
                                                              uint32_t flags = ns_util::CpuFlags()) {
  std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> e;
  {
    vpp_test::CoreOverride cpu(workers == 1 ? 1 : 8);
    e.reset(static_cast<ns_vpp::hvqCBackgroundExtraction*>(ns_vpp::hvqCBackgroundExtraction::Create(flags)));
  }
  hvqBgKeyColor key{};
  key.uFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25);
  vpp_test::SceneGenerator(ModeBSpec(w, h)).KeyColour(key.u8Rgb);
  if (e->SetParam(1, &key) != 0) return nullptr;
  return e;
}

// One colorkey graph (buffer -> colorkey -> buffersink) on BGRA frames.
class ColorKey {
 public:
  ColorKey(int w, int h, const uint8_t key[3], double similarity) : w_(w), h_(h) {
    graph_ = avfilter_graph_alloc();
    if (graph_ != nullptr) graph_->nb_threads = 1;  // one thread, as the comparison states
    char args[160];
    std::snprintf(args, sizeof args, "color=0x%02x%02x%02x:similarity=%.2f:blend=0.05", key[0], key[1], key[2],
                  similarity);
    const std::string in = "video_size=" + std::to_string(w) + "x" + std::to_string(h) +
                           ":pix_fmt=" + std::to_string(AV_PIX_FMT_BGRA) + ":time_base=1/30:pixel_aspect=1/1";
    ok_ = graph_ != nullptr &&
          avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", in.c_str(), nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&flt_, avfilter_get_by_name("colorkey"), "key", args, nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) >= 0 &&
          avfilter_link(src_, 0, flt_, 0) >= 0 && avfilter_link(flt_, 0, sink_, 0) >= 0 &&
          avfilter_graph_config(graph_, nullptr) >= 0;
    in_ = av_frame_alloc();
    out_ = av_frame_alloc();
  }
  ~ColorKey() {
    av_frame_free(&in_);
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
  }
  bool ok() const { return ok_; }
  // Keys one BGRX picture; the alpha (0 key .. 255 person) goes to `alpha` when given.
  bool Run(const Pic& bgrx, std::vector<uint8_t>* alpha) {
    in_->format = AV_PIX_FMT_BGRA;
    in_->width = w_;
    in_->height = h_;
    if (av_frame_get_buffer(in_, 32) < 0) return false;
    for (int y = 0; y < h_; ++y) {
      std::memcpy(in_->data[0] + static_cast<int64_t>(y) * in_->linesize[0], bgrx.row(0, y), static_cast<size_t>(4 * w_));
    }
    in_->pts = pts_++;
    if (av_buffersrc_add_frame(src_, in_) < 0 || av_buffersink_get_frame(sink_, out_) < 0) return false;
    if (alpha != nullptr) {
      alpha->resize(static_cast<size_t>(w_) * h_);
      for (int y = 0; y < h_; ++y) {
        const uint8_t* row = out_->data[0] + static_cast<int64_t>(y) * out_->linesize[0];
        for (int x = 0; x < w_; ++x) (*alpha)[static_cast<size_t>(y) * w_ + x] = row[4 * x + 3];
      }
    }
    av_frame_unref(out_);
    av_frame_unref(in_);
    return true;
  }

 private:
  int w_, h_;
  bool ok_ = false;
  int64_t pts_ = 0;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *src_ = nullptr, *flt_ = nullptr, *sink_ = nullptr;
  AVFrame *in_ = nullptr, *out_ = nullptr;
};

struct Quality {
  double iou = 0, err = 0;
};

// The similarity that keys the clip best (highest mean IoU) and its figures.
double BestSimilarity(int w, int h, Quality* q) {
  const auto clip = ModeBClip(w, h);
  uint8_t key[3];
  vpp_test::SceneGenerator(ModeBSpec(w, h)).KeyColour(key);
  double best = kSimilarities[0];
  Quality best_q{-1, 0};
  for (double s : kSimilarities) {
    ColorKey ck(w, h, key, s);
    if (!ck.ok()) continue;
    Quality sum;
    std::vector<uint8_t> alpha;
    for (const auto& f : clip) {
      if (!ck.Run(*vpp_test::ScenePicture(f, BGRX32), &alpha)) return best;
      sum.iou += vpp_test::MaskIoU(alpha, f.mask) / kClipFrames;
      sum.err += vpp_test::MeanAlphaError(alpha, f.alpha) / kClipFrames;
    }
    if (sum.iou > best_q.iou) best_q = sum, best = s;
  }
  *q = best_q;
  return best;
}

// Two objects in lockstep, composing over black (0) and over white (1), so that each frame's
// alpha can be recovered from their outputs: fn(frame, output over black, alpha) per frame, until
// an object is missing or refuses its replacement or a frame.
template <class Clip, class Fn>
void LockstepFrames(std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> (&e)[2], const Clip& clip, int w, int h,
                    Fn fn) {
  for (int k = 0; k < 2; ++k) {
    if (!e[k]) return;
    auto repl = vpp_test::SceneReplacement(k, w, h);
    if (e[k]->SetParam(0, &repl->rec) != 0) return;
  }
  for (const auto& f : clip) {
    auto src = vpp_test::ScenePicture(f, I420);
    Pic out[2] = {Pic(I420, (w + 15) & ~15, (h + 15) & ~15), Pic(I420, (w + 15) & ~15, (h + 15) & ~15)};
    for (int k = 0; k < 2; ++k) {
      if (e[k]->Process(&src->rec, &out[k].rec) != 0) return;
    }
    fn(f, out[0], vpp_test::RecoverAlpha(out[0], out[1], w, h));
  }
}

// Our figures on the clip: two objects in lockstep over black and over white.
Quality OurQuality(int w, int h) {
  const auto clip = ModeBClip(w, h);
  std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> e[2] = {ModeBObject(w, h, 1), ModeBObject(w, h, 1)};
  Quality q;
  LockstepFrames(e, clip, w, h, [&](const vpp_test::SceneFrame& f, const Pic&, const std::vector<uint8_t>& alpha) {
    q.iou += vpp_test::MaskIoU(alpha, f.mask) / kClipFrames;
    q.err += vpp_test::MeanAlphaError(alpha, f.alpha) / kClipFrames;
  });
  return q;
}

// Times the object's frames over the clip's pictures, cycled. The object chooses its own worker
// count from the picture size: a small picture may use fewer than asked, which the row then says.
template <class Clip, class Object>
void TimeFrames(benchmark::State& state, const Clip& clip, Object e, int w, int h, int workers) {
  std::vector<std::unique_ptr<Pic>> pool;
  for (const auto& f : clip) pool.push_back(vpp_test::ScenePicture(f, I420));
  Pic dst(I420, (w + 15) & ~15, (h + 15) & ~15);
  if (!e) {
    state.SkipWithError("key colour refused");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    if (e->Process(&pool[i++ % pool.size()]->rec, &dst.rec) != 0) state.SkipWithError("frame failed");
  }
  const int used = e->multi_thread() ? e->thread_num() : 1;
  if (used != workers) state.SetLabel(std::to_string(used) + " worker(s) used");
}

void ModeBRun(benchmark::State& state, uint32_t flags) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int workers = static_cast<int>(state.range(2));
  const auto clip = ModeBClip(w, h);
  TimeFrames(state, clip, ModeBObject(w, h, workers, flags), w, h, workers);
}

void BM_modeb(benchmark::State& state) { ModeBRun(state, ns_util::CpuFlags()); }
// (w, h, workers, kernel word as KernelWord takes it)
void BM_modeb_words(benchmark::State& state) { ModeBRun(state, KernelWord(state.range(3))); }

void BM_colorkey(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Quality q;
  const double similarity = BestSimilarity(w, h, &q);
  const auto clip = ModeBClip(w, h);
  std::vector<std::unique_ptr<Pic>> pool;
  for (const auto& f : clip) pool.push_back(vpp_test::ScenePicture(f, BGRX32));
  uint8_t key[3];
  vpp_test::SceneGenerator(ModeBSpec(w, h)).KeyColour(key);
  ColorKey ck(w, h, key, similarity);
  if (!ck.ok()) {
    state.SkipWithError("no colorkey graph");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    if (!ck.Run(*pool[i++ % pool.size()], nullptr)) {
      state.SkipWithError("colorkey failed");
      break;
    }
  }
}

void BM_memcpy_bgrx(benchmark::State& state) {
  bench::memcpy_anchor(state, static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 4);
}

void PrintModeBQuality() {
  const int sizes[3][2] = {{640, 360}, {1280, 720}, {1920, 1080}};
  for (const auto& s : sizes) {
    Quality ck;
    const double similarity = BestSimilarity(s[0], s[1], &ck);
    const Quality ours = OurQuality(s[0], s[1]);
    std::printf("[mode B quality] %dx%d: ours IoU %.4f |alpha error| %.2f; colorkey (similarity %.2f) IoU %.4f "
                "|alpha error| %.2f; error ratio ours / colorkey %.3f\n",
                s[0], s[1], ours.iou, ours.err, similarity, ck.iou, ck.err, ck.err > 0 ? ours.err / ck.err : 0.0);
  }
  std::fflush(stdout);
}

// A mode A object after the first frame of the 1080p green-screen clip: its working picture
// holds that frame.
std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> ModeAFrameObject(std::unique_ptr<Pic>* keep) {
  vpp_test::SceneSpec spec;
  spec.width = 1920;
  spec.height = 1080;
  spec.backdrop = vpp_test::Backdrop::kGreenScreen;
  spec.noise_sigma = 3.0;
  vpp_test::SceneGenerator gen(spec);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  vpp_test::CoreOverride one(1);
  std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> e(
      static_cast<ns_vpp::hvqCBackgroundExtraction*>(ns_vpp::hvqCBackgroundExtraction::Create(ns_util::CpuFlags())));
  hvqBgKeyColor kc{};
  kc.uFlags = 20u | (24u << 8) | (24u << 16) | (3u << 24);
  gen.KeyColour(kc.u8Rgb);
  if (e->SetParam(1, &kc) != 0) return nullptr;
  *keep = vpp_test::ScenePicture(f, I420);
  Pic dst(I420, 1920, 1088);
  if (e->Process(&(*keep)->rec, &dst.rec) != 0) return nullptr;
  return e;
}

void BM_modea_block_stats(benchmark::State& state) {
  std::unique_ptr<Pic> keep;
  auto e = ModeAFrameObject(&keep);
  if (!e) {
    state.SkipWithError("no mode A frame");
    return;
  }
  for (auto _ : state) {
    if (ns_vpp::hvqBgStageProbe::BlockStats(e.get()) != 0) state.SkipWithError("statistics failed");
  }
}

void BM_modea_analysis(benchmark::State& state) {
  std::unique_ptr<Pic> keep;
  auto e = ModeAFrameObject(&keep);
  if (!e) {
    state.SkipWithError("no mode A frame");
    return;
  }
  for (auto _ : state) {
    // The regions are rebuilt outside the timing: the analysis changes their classes.
    state.PauseTiming();
    const bool ok = ns_vpp::hvqBgStageProbe::BlockStats(e.get()) == 0 && ns_vpp::hvqBgStageProbe::Regions(e.get()) == 0;
    state.ResumeTiming();
    if (!ok || !ns_vpp::hvqBgStageProbe::AnalyseModeA(e.get())) {
      state.SkipWithError("no background region");
      break;
    }
  }
}

// ---- mode A from end to end beside chromakey ----

constexpr int kModeAFrames = 8;

vpp_test::SceneSpec ModeASpec(int w, int h, bool spill) {
  vpp_test::SceneSpec spec;
  spec.width = w;
  spec.height = h;
  spec.backdrop = vpp_test::Backdrop::kGreenScreen;
  spec.noise_sigma = 3.0;
  spec.moving = true;
  spec.frames = kModeAFrames;
  spec.spill = spill ? 0.25 : 0.0;
  return spec;
}

std::vector<vpp_test::SceneFrame> ModeAClip(int w, int h, bool spill) {
  vpp_test::SceneGenerator gen(ModeASpec(w, h, spill));
  std::vector<vpp_test::SceneFrame> frames(kModeAFrames);
  for (int i = 0; i < kModeAFrames; ++i) gen.Render(i, &frames[i]);
  return frames;
}

std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> ModeAObject(int w, int h, int workers,
                                                              uint32_t flags = ns_util::CpuFlags()) {
  std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> e;
  {
    vpp_test::CoreOverride cpu(workers == 1 ? 1 : 8);
    e.reset(static_cast<ns_vpp::hvqCBackgroundExtraction*>(ns_vpp::hvqCBackgroundExtraction::Create(flags)));
  }
  hvqBgKeyColor key{};
  key.uFlags = 20u | (24u << 8) | (24u << 16) | (3u << 24);  // mode A given
  vpp_test::SceneGenerator(ModeASpec(w, h, false)).KeyColour(key.u8Rgb);
  if (e->SetParam(1, &key) != 0) return nullptr;
  return e;
}

// Mean green excess (G over the larger of R and B) of the person's own colour in the band inside
// the truth edge, over the pixels an alpha keeps (>= 128).
double GreenExcessKept(const std::vector<uint8_t> rgb[3], const std::vector<uint8_t>& alpha,
                       const vpp_test::SceneFrame& f) {
  const std::vector<uint8_t> band = vpp_test::EdgeBand(f.mask, f.width, f.height, 4);
  int64_t sum = 0, n = 0;
  for (size_t i = 0; i < band.size(); ++i) {
    if (!band[i] || !f.mask[i] || alpha[i] < 128) continue;
    sum += std::max(0, int{rgb[1][i]} - std::max(int{rgb[0][i]}, int{rgb[2][i]}));
    ++n;
  }
  return n == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(n);
}

// One chromakey graph (buffer -> chromakey [-> despill] -> format -> buffersink) on yuv420p
// frames; with despill the output is planar RGB with alpha, else yuv420p with alpha.
class ChromaKey {
 public:
  ChromaKey(int w, int h, const uint8_t key[3], double similarity, bool despill) : w_(w), h_(h), despill_(despill) {
    graph_ = avfilter_graph_alloc();
    if (graph_ != nullptr) graph_->nb_threads = 1;  // one thread, as the comparison states
    char desc[200];
    std::snprintf(desc, sizeof desc, "chromakey=color=0x%02x%02x%02x:similarity=%.2f:blend=0.05%s", key[0], key[1],
                  key[2], similarity, despill ? ",despill=type=green,format=gbrap" : ",format=yuva420p");
    const std::string in = "video_size=" + std::to_string(w) + "x" + std::to_string(h) +
                           ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUV420P) + ":time_base=1/30:pixel_aspect=1/1";
    ok_ = graph_ != nullptr &&
          avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", in.c_str(), nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) >= 0;
    if (ok_) {
      AVFilterInOut* outputs = avfilter_inout_alloc();
      AVFilterInOut* inputs = avfilter_inout_alloc();
      ok_ = outputs != nullptr && inputs != nullptr;
      if (ok_) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        ok_ = avfilter_graph_parse_ptr(graph_, desc, &inputs, &outputs, nullptr) >= 0 &&
              avfilter_graph_config(graph_, nullptr) >= 0;
      }
      avfilter_inout_free(&inputs);
      avfilter_inout_free(&outputs);
    }
    in_ = av_frame_alloc();
    out_ = av_frame_alloc();
  }
  ~ChromaKey() {
    av_frame_free(&in_);
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
  }
  bool ok() const { return ok_; }
  // Keys one I420 picture; the alpha (0 key .. 255 person) and, with despill, the output's R, G,
  // B go where given.
  bool Run(const Pic& i420, std::vector<uint8_t>* alpha, std::vector<uint8_t>* rgb) {
    in_->format = AV_PIX_FMT_YUV420P;
    in_->width = w_;
    in_->height = h_;
    if (av_frame_get_buffer(in_, 32) < 0) return false;
    for (int p = 0; p < 3; ++p) {
      const int rows = p == 0 ? h_ : (h_ + 1) / 2, bytes = p == 0 ? w_ : (w_ + 1) / 2;
      for (int y = 0; y < rows; ++y) {
        std::memcpy(in_->data[p] + static_cast<int64_t>(y) * in_->linesize[p], i420.row(p, y), static_cast<size_t>(bytes));
      }
    }
    in_->pts = pts_++;
    if (av_buffersrc_add_frame(src_, in_) < 0 || av_buffersink_get_frame(sink_, out_) < 0) return false;
    const size_t n = static_cast<size_t>(w_) * h_;
    if (alpha != nullptr) {
      alpha->resize(n);
      for (int y = 0; y < h_; ++y) {
        std::memcpy(alpha->data() + static_cast<size_t>(y) * w_, out_->data[3] + static_cast<int64_t>(y) * out_->linesize[3],
                    static_cast<size_t>(w_));
      }
    }
    if (rgb != nullptr && despill_) {
      static const int kPlaneOf[3] = {2, 0, 1};  // gbrap: G, B, R planes
      for (int k = 0; k < 3; ++k) {
        rgb[k].resize(n);
        for (int y = 0; y < h_; ++y) {
          std::memcpy(rgb[k].data() + static_cast<size_t>(y) * w_,
                      out_->data[kPlaneOf[k]] + static_cast<int64_t>(y) * out_->linesize[kPlaneOf[k]], static_cast<size_t>(w_));
        }
      }
    }
    av_frame_unref(out_);
    av_frame_unref(in_);
    return true;
  }

 private:
  int w_, h_;
  bool despill_;
  bool ok_ = false;
  int64_t pts_ = 0;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *src_ = nullptr, *sink_ = nullptr;
  AVFrame *in_ = nullptr, *out_ = nullptr;
};

struct KeyQuality {
  double iou = 0, err = 0, excess = 0;
};

// chromakey's figures on a clip at one similarity (with despill: the output's own colour).
KeyQuality ChromaKeyQuality(const std::vector<vpp_test::SceneFrame>& clip, double similarity, bool despill) {
  const int w = clip[0].width, h = clip[0].height;
  uint8_t key[3];
  vpp_test::SceneGenerator(ModeASpec(w, h, false)).KeyColour(key);
  ChromaKey ck(w, h, key, similarity, despill);
  KeyQuality q{-1, 0, 0};
  if (!ck.ok()) return q;
  q.iou = 0;
  std::vector<uint8_t> alpha, rgb[3];
  for (const auto& f : clip) {
    auto src = vpp_test::ScenePicture(f, I420);
    if (!ck.Run(*src, &alpha, rgb)) return KeyQuality{-1, 0, 0};
    if (!despill) vpp_test::SceneRgb(*src, w, h, rgb);
    q.iou += vpp_test::MaskIoU(alpha, f.mask) / kModeAFrames;
    q.err += vpp_test::MeanAlphaError(alpha, f.alpha) / kModeAFrames;
    q.excess += GreenExcessKept(rgb, alpha, f) / kModeAFrames;
  }
  return q;
}

double BestChromaKey(const std::vector<vpp_test::SceneFrame>& clip, bool despill, KeyQuality* best_q) {
  double best = kSimilarities[0];
  *best_q = KeyQuality{-1, 0, 0};
  for (double s : kSimilarities) {
    const KeyQuality q = ChromaKeyQuality(clip, s, despill);
    if (q.iou > best_q->iou) *best_q = q, best = s;
  }
  return best;
}

// Our figures on a clip: two objects in lockstep over black and over white; the person's own
// colour is the output over black divided by the alpha.
KeyQuality ModeAQuality(const std::vector<vpp_test::SceneFrame>& clip) {
  const int w = clip[0].width, h = clip[0].height;
  std::unique_ptr<ns_vpp::hvqCBackgroundExtraction> e[2] = {ModeAObject(w, h, 1), ModeAObject(w, h, 1)};
  KeyQuality q;
  LockstepFrames(e, clip, w, h, [&](const vpp_test::SceneFrame& f, const Pic& over_black,
                                    const std::vector<uint8_t>& alpha) {
    std::vector<uint8_t> rgb[3];
    vpp_test::SceneRgb(over_black, w, h, rgb);
    for (size_t i = 0; i < alpha.size(); ++i) {
      if (alpha[i] == 0) continue;
      for (int k = 0; k < 3; ++k) rgb[k][i] = vpp_test::SceneByte(rgb[k][i] * 255.0 / alpha[i]);
    }
    q.iou += vpp_test::MaskIoU(alpha, f.mask) / kModeAFrames;
    q.err += vpp_test::MeanAlphaError(alpha, f.alpha) / kModeAFrames;
    q.excess += GreenExcessKept(rgb, alpha, f) / kModeAFrames;
  });
  return q;
}

// Frame time of mode A on a clip (cycled).
void ModeARun(benchmark::State& state, uint32_t flags) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int workers = static_cast<int>(state.range(2));
  const bool spill = state.range(3) != 0;
  const auto clip = ModeAClip(w, h, spill);
  TimeFrames(state, clip, ModeAObject(w, h, workers, flags), w, h, workers);
}

void BM_modea(benchmark::State& state) { ModeARun(state, ns_util::CpuFlags()); }
// (w, h, workers, spill, kernel word as KernelWord takes it)
void BM_modea_words(benchmark::State& state) { ModeARun(state, KernelWord(state.range(4))); }

void BM_chromakey(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool despill = state.range(2) != 0;
  const auto clip = ModeAClip(w, h, despill);
  KeyQuality q;
  const double similarity = BestChromaKey(clip, despill, &q);
  std::vector<std::unique_ptr<Pic>> pool;
  for (const auto& f : clip) pool.push_back(vpp_test::ScenePicture(f, I420));
  uint8_t key[3];
  vpp_test::SceneGenerator(ModeASpec(w, h, false)).KeyColour(key);
  ChromaKey ck(w, h, key, similarity, despill);
  if (!ck.ok()) {
    state.SkipWithError("no chromakey graph");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    if (!ck.Run(*pool[i++ % pool.size()], nullptr, nullptr)) {
      state.SkipWithError("chromakey failed");
      break;
    }
  }
}

// The frame period of a 30-fps camera, as a figure to set the frame time against.
void BM_camera_frame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0 / 30.0);
}

void PrintModeAQuality() {
  const int sizes[3][2] = {{640, 360}, {1280, 720}, {1920, 1080}};
  for (const auto& s : sizes) {
    for (bool spill : {false, true}) {
      if (spill && s[0] != 1280) continue;
      const auto clip = ModeAClip(s[0], s[1], spill);
      KeyQuality ck;
      const double similarity = BestChromaKey(clip, spill, &ck);
      const KeyQuality ours = ModeAQuality(clip);
      std::printf("[mode A quality] %dx%d%s: ours IoU %.4f |alpha error| %.2f green excess %.2f; %s (similarity "
                  "%.2f) IoU %.4f |alpha error| %.2f green excess %.2f; error ratio ours / theirs %.3f\n",
                  s[0], s[1], spill ? " spill" : "", ours.iou, ours.err, ours.excess,
                  spill ? "chromakey+despill" : "chromakey", similarity, ck.iou, ck.err, ck.excess,
                  ck.err > 0 ? ours.err / ck.err : 0.0);
    }
  }
  std::fflush(stdout);
}


// The OpenCL twin on the CPU runtime (the simulated GPU driver in place of "OpenCL"): one
// platform for the whole run.
vwgPlatform* TwinPlatform() {
  static vwgPlatform* platform = [] {
    ::setenv("POCL_CACHE_DIR", VWG_POCL_CACHE, 1);
    plat::module::testing::substitute("OpenCL", VWG_PERSONA);
    hvq::Result status = 0;
    vwgPlatformParams params;
    vwgPlatform* p = ns_vwg::CreatePlatform(&status, &params);
    auto* imp = dynamic_cast<ns_vwg::vwgPlatformImp*>(p);
    return imp != nullptr && imp->WaitForWorker() == 0 ? p : static_cast<vwgPlatform*>(nullptr);
  }();
  return platform;
}

// The twin's frame time (w, h, mode A): one worker as the twin runs, the clip's frames cycled,
// after warm-up frames (the runtime compiles each kernel at its first run, which may fail a frame
// and switch the twin off: it is switched on again before timing).
void BM_twin(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool mode_a = state.range(2) != 0;
  vwgPlatform* platform = TwinPlatform();
  if (platform == nullptr) {
    state.SkipWithError("no OpenCL platform");
    return;
  }
  const auto clip = mode_a ? ModeAClip(w, h, false) : ModeBClip(w, h);
  auto e = mode_a ? ModeAObject(w, h, 1) : ModeBObject(w, h, 1);
  int32_t on = 1;
  if (!e || e->SetParam(254, &on) != 0 || e->SetParam(255, platform) != 0) {
    state.SkipWithError("twin refused");
    return;
  }
  std::vector<std::unique_ptr<Pic>> pool;
  for (const auto& f : clip) pool.push_back(vpp_test::ScenePicture(f, I420));
  Pic dst(I420, (w + 15) & ~15, (h + 15) & ~15);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) (void)e->Process(&pool[static_cast<size_t>(i) % pool.size()]->rec, &dst.rec);
    if (e->use_vwg() == 1) break;
    e->SetParam(254, &on);
  }
  size_t i = 0;
  for (auto _ : state) {
    if (e->Process(&pool[i++ % pool.size()]->rec, &dst.rec) != 0) state.SkipWithError("frame failed");
  }
  if (e->use_vwg() != 1) state.SetLabel("twin off: CPU path");
}

// bench/vwg's CPU row: 1080p I420 to planar RGB through the portable conversion.
void BM_cpu_i420_to_rgbp(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto src = vpp_test::ScenePicture(Scene(w, h), I420);
  std::vector<uint8_t> rgb(static_cast<size_t>(3) * w * h);
  for (auto _ : state) {
    ns_vpp::I420ToPlanarRgb<1>(rgb.data(), rgb.data() + w * h, rgb.data() + 2 * w * h, w, src->row(0, 0),
                               src->row(1, 0), src->row(2, 0), w, h, src->rec.stride[0], src->rec.stride[1]);
    benchmark::DoNotOptimize(rgb.data());
  }
}

BENCHMARK(BM_memcpy_i420)->Name("memcpy_i420")->Args({640, 360})->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(BM_nv12_to_rgbp)->Name("nv12_to_rgbp")->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(BM_extract)
    ->Name("extract_seam")
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 4})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_modeb)
    ->Name("modeb")
    ->Args({640, 360, 1})
    ->Args({640, 360, 4})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 4})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_colorkey)
    ->Name("colorkey")
    ->Args({640, 360})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_memcpy_bgrx)->Name("memcpy_bgrx")->Args({640, 360})->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(BM_modea_block_stats)->Name("modea_block_stats_1080p")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_modea_analysis)->Name("modea_analysis_1080p")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_modea)
    ->Name("modea")
    ->Args({640, 360, 1, 0})
    ->Args({640, 360, 4, 0})
    ->Args({1280, 720, 1, 0})
    ->Args({1280, 720, 4, 0})
    ->Args({1920, 1080, 1, 0})
    ->Args({1920, 1080, 4, 0})
    ->Args({1280, 720, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_chromakey)
    ->Name("chromakey")
    ->Args({640, 360, 0})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Each mode at every size with the kernel flag words 0, SSE2 and the machine's, one and four
// workers (a fresh object per row).
void KernelWordArgs(benchmark::internal::Benchmark* b, bool mode_a) {
  const int sizes[3][2] = {{640, 360}, {1280, 720}, {1920, 1080}};
  for (const auto& s : sizes) {
    for (int workers : {1, 4}) {
      for (int word = 0; word < 3; ++word) {
        if (mode_a) {
          b->Args({s[0], s[1], workers, 0, word});
        } else {
          b->Args({s[0], s[1], workers, word});
        }
      }
    }
  }
}
BENCHMARK(BM_modea_words)
    ->Name("modea_words")
    ->Apply([](benchmark::internal::Benchmark* b) { KernelWordArgs(b, true); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_modeb_words)
    ->Name("modeb_words")
    ->Apply([](benchmark::internal::Benchmark* b) { KernelWordArgs(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_twin)
    ->Name("twin_pocl")
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_cpu_i420_to_rgbp)->Name("cpu_i420_to_rgbp")->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_camera_frame)->Name("camera_frame_30fps")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  PrintModeBQuality();
  PrintModeAQuality();
  return bench::run_and_print_ratios(
      argc, argv,
      {{"720p, 1 worker / memcpy", "extract_seam/1280/720/1/real_time", "memcpy_i420/1280/720"},
       {"720p, 4 workers / memcpy", "extract_seam/1280/720/4/real_time", "memcpy_i420/1280/720"},
       {"1080p, 1 worker / memcpy", "extract_seam/1920/1080/1/real_time", "memcpy_i420/1920/1080"},
       {"1080p, 4 workers / memcpy", "extract_seam/1920/1080/4/real_time", "memcpy_i420/1920/1080"},
       {"720p, 1 worker / NV12 to RGB", "extract_seam/1280/720/1/real_time", "nv12_to_rgbp/1280/720"},
       {"720p, 4 workers / NV12 to RGB", "extract_seam/1280/720/4/real_time", "nv12_to_rgbp/1280/720"},
       {"1080p, 1 worker / NV12 to RGB", "extract_seam/1920/1080/1/real_time", "nv12_to_rgbp/1920/1080"},
       {"1080p, 4 workers / NV12 to RGB", "extract_seam/1920/1080/4/real_time", "nv12_to_rgbp/1920/1080"},
       {"mode B 360p, 1 worker / colorkey", "modeb/640/360/1/real_time", "colorkey/640/360/real_time"},
       {"mode B 360p, 4 workers / colorkey", "modeb/640/360/4/real_time", "colorkey/640/360/real_time"},
       {"mode B 720p, 1 worker / colorkey", "modeb/1280/720/1/real_time", "colorkey/1280/720/real_time"},
       {"mode B 720p, 4 workers / colorkey", "modeb/1280/720/4/real_time", "colorkey/1280/720/real_time"},
       {"mode B 1080p, 1 worker / colorkey", "modeb/1920/1080/1/real_time", "colorkey/1920/1080/real_time"},
       {"mode B 1080p, 4 workers / colorkey", "modeb/1920/1080/4/real_time", "colorkey/1920/1080/real_time"},
       {"mode B 360p, 1 worker / memcpy", "modeb/640/360/1/real_time", "memcpy_bgrx/640/360"},
       {"mode B 720p, 1 worker / memcpy", "modeb/1280/720/1/real_time", "memcpy_bgrx/1280/720"},
       {"mode B 1080p, 1 worker / memcpy", "modeb/1920/1080/1/real_time", "memcpy_bgrx/1920/1080"},
       {"mode A analysis 1080p / block stats", "modea_analysis_1080p/real_time", "modea_block_stats_1080p/real_time"},
       {"mode A 360p, 1 worker / chromakey", "modea/640/360/1/0/real_time", "chromakey/640/360/0/real_time"},
       {"mode A 360p, 4 workers / chromakey", "modea/640/360/4/0/real_time", "chromakey/640/360/0/real_time"},
       {"mode A 720p, 1 worker / chromakey", "modea/1280/720/1/0/real_time", "chromakey/1280/720/0/real_time"},
       {"mode A 720p, 4 workers / chromakey", "modea/1280/720/4/0/real_time", "chromakey/1280/720/0/real_time"},
       {"mode A 1080p, 1 worker / chromakey", "modea/1920/1080/1/0/real_time", "chromakey/1920/1080/0/real_time"},
       {"mode A 1080p, 4 workers / chromakey", "modea/1920/1080/4/0/real_time", "chromakey/1920/1080/0/real_time"},
       {"mode A spill 720p / chromakey+despill", "modea/1280/720/1/1/real_time", "chromakey/1280/720/1/real_time"},
       {"mode A 360p, 1 worker / memcpy", "modea/640/360/1/0/real_time", "memcpy_i420/640/360"},
       {"mode A 720p, 1 worker / memcpy", "modea/1280/720/1/0/real_time", "memcpy_i420/1280/720"},
       {"mode A 1080p, 1 worker / memcpy", "modea/1920/1080/1/0/real_time", "memcpy_i420/1920/1080"},
       {"mode A 720p, 1 worker / 30-fps frame", "modea/1280/720/1/0/real_time", "camera_frame_30fps/iterations:3/manual_time"},
       {"mode A 720p, 4 workers / 30-fps frame", "modea/1280/720/4/0/real_time", "camera_frame_30fps/iterations:3/manual_time"},
       {"mode A 360p, 1 worker, SSE2 / flag word 0", "modea_words/640/360/1/0/1/real_time", "modea_words/640/360/1/0/0/real_time"},
       {"mode A 360p, 1 worker, machine word / flag word 0", "modea_words/640/360/1/0/2/real_time", "modea_words/640/360/1/0/0/real_time"},
       {"mode A 360p, 4 workers, SSE2 / flag word 0", "modea_words/640/360/4/0/1/real_time", "modea_words/640/360/4/0/0/real_time"},
       {"mode A 360p, 4 workers, machine word / flag word 0", "modea_words/640/360/4/0/2/real_time", "modea_words/640/360/4/0/0/real_time"},
       {"mode A 720p, 1 worker, SSE2 / flag word 0", "modea_words/1280/720/1/0/1/real_time", "modea_words/1280/720/1/0/0/real_time"},
       {"mode A 720p, 1 worker, machine word / flag word 0", "modea_words/1280/720/1/0/2/real_time", "modea_words/1280/720/1/0/0/real_time"},
       {"mode A 720p, 4 workers, SSE2 / flag word 0", "modea_words/1280/720/4/0/1/real_time", "modea_words/1280/720/4/0/0/real_time"},
       {"mode A 720p, 4 workers, machine word / flag word 0", "modea_words/1280/720/4/0/2/real_time", "modea_words/1280/720/4/0/0/real_time"},
       {"mode A 1080p, 1 worker, SSE2 / flag word 0", "modea_words/1920/1080/1/0/1/real_time", "modea_words/1920/1080/1/0/0/real_time"},
       {"mode A 1080p, 1 worker, machine word / flag word 0", "modea_words/1920/1080/1/0/2/real_time", "modea_words/1920/1080/1/0/0/real_time"},
       {"mode A 1080p, 4 workers, SSE2 / flag word 0", "modea_words/1920/1080/4/0/1/real_time", "modea_words/1920/1080/4/0/0/real_time"},
       {"mode A 1080p, 4 workers, machine word / flag word 0", "modea_words/1920/1080/4/0/2/real_time", "modea_words/1920/1080/4/0/0/real_time"},
       {"mode B 360p, 1 worker, SSE2 / flag word 0", "modeb_words/640/360/1/1/real_time", "modeb_words/640/360/1/0/real_time"},
       {"mode B 360p, 1 worker, machine word / flag word 0", "modeb_words/640/360/1/2/real_time", "modeb_words/640/360/1/0/real_time"},
       {"mode B 360p, 4 workers, SSE2 / flag word 0", "modeb_words/640/360/4/1/real_time", "modeb_words/640/360/4/0/real_time"},
       {"mode B 360p, 4 workers, machine word / flag word 0", "modeb_words/640/360/4/2/real_time", "modeb_words/640/360/4/0/real_time"},
       {"mode B 720p, 1 worker, SSE2 / flag word 0", "modeb_words/1280/720/1/1/real_time", "modeb_words/1280/720/1/0/real_time"},
       {"mode B 720p, 1 worker, machine word / flag word 0", "modeb_words/1280/720/1/2/real_time", "modeb_words/1280/720/1/0/real_time"},
       {"mode B 720p, 4 workers, SSE2 / flag word 0", "modeb_words/1280/720/4/1/real_time", "modeb_words/1280/720/4/0/real_time"},
       {"mode B 720p, 4 workers, machine word / flag word 0", "modeb_words/1280/720/4/2/real_time", "modeb_words/1280/720/4/0/real_time"},
       {"mode B 1080p, 1 worker, SSE2 / flag word 0", "modeb_words/1920/1080/1/1/real_time", "modeb_words/1920/1080/1/0/real_time"},
       {"mode B 1080p, 1 worker, machine word / flag word 0", "modeb_words/1920/1080/1/2/real_time", "modeb_words/1920/1080/1/0/real_time"},
       {"mode B 1080p, 4 workers, SSE2 / flag word 0", "modeb_words/1920/1080/4/1/real_time", "modeb_words/1920/1080/4/0/real_time"},
       {"mode B 1080p, 4 workers, machine word / flag word 0", "modeb_words/1920/1080/4/2/real_time", "modeb_words/1920/1080/4/0/real_time"},
       {"twin B 720p (PoCL) / mode B 720p, 1 worker", "twin_pocl/1280/720/0/real_time", "modeb/1280/720/1/real_time"},
       {"twin A 720p (PoCL) / mode A 720p, 1 worker", "twin_pocl/1280/720/1/real_time", "modea/1280/720/1/0/real_time"},
       {"twin B 1080p (PoCL) / mode B 1080p, 1 worker", "twin_pocl/1920/1080/0/real_time", "modeb/1920/1080/1/real_time"},
       {"twin A 1080p (PoCL) / mode A 1080p, 1 worker", "twin_pocl/1920/1080/1/real_time", "modea/1920/1080/1/0/real_time"},
       {"twin B 720p (PoCL) / CPU I420 to RGBP", "twin_pocl/1280/720/0/real_time", "cpu_i420_to_rgbp/1280/720/real_time"},
       {"twin A 720p (PoCL) / CPU I420 to RGBP", "twin_pocl/1280/720/1/real_time", "cpu_i420_to_rgbp/1280/720/real_time"},
       {"twin B 1080p (PoCL) / CPU I420 to RGBP", "twin_pocl/1920/1080/0/real_time", "cpu_i420_to_rgbp/1920/1080/real_time"},
       {"twin A 1080p (PoCL) / CPU I420 to RGBP", "twin_pocl/1920/1080/1/real_time", "cpu_i420_to_rgbp/1920/1080/real_time"}},
      "extraction");
}
