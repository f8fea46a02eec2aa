// Synthetic scenes for the background extraction's tests and benchmark: a person in front of a
// plain or textured backdrop, with the truth alpha, rendered as I420, NV12 and BGRX32 pictures,
// and the metrics that compare an extraction's mask and alpha with the truth. Every scene comes
// from its own seeded generator (xoshiro256** with Box-Muller), so it is the same on every
// machine and library version.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "vpp/tests/vpp_pictures.h"

namespace vpp_test {

// xoshiro256** seeded through splitmix64; Gaussian samples by Box-Muller.
class SceneRng {
 public:
  explicit SceneRng(uint64_t seed) {
    for (auto& v : s_) {
      seed += 0x9e3779b97f4a7c15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      v = z ^ (z >> 31);
    }
  }
  uint64_t Next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Gauss() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    double u1 = Uniform();
    while (u1 <= 1e-300) u1 = Uniform();
    const double u2 = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(2.0 * M_PI * u2);
    has_spare_ = true;
    return r * std::cos(2.0 * M_PI * u2);
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
  bool has_spare_ = false;
  double spare_ = 0.0;
};

enum class Backdrop { kGrey, kBeige, kWhite, kDark, kGreenScreen, kBlueScreen, kWeave, kMottle, kWrinkles };

struct SceneSpec {
  int width = 1280;
  int height = 720;
  Backdrop backdrop = Backdrop::kGrey;
  bool gradient = false;     // lighting gradient across the backdrop
  bool shadow = false;       // the person's cast shadow on the backdrop
  bool person = true;
  bool moving = false;       // the person moves along a path (else still)
  bool key_garment = false;  // the shirt takes the backdrop's hue at low chroma
  bool wrinkles = false;     // folds of +-12 levels on any backdrop (the wrinkles backdrop has them)
  double noise_sigma = 0.0;  // camera noise per channel
  double gain_drift = 0.0;   // lighting gain change over the clip (0.1: 10 % brighter at the end)
  double temp_drift = 0.0;   // colour temperature ramp over the clip (red up, blue down)
  double spill = 0.0;        // key-colour spill in the band inside the person's edge (0..1)
  int frames = 30;
  uint64_t seed = 1;
};

// One rendered frame: 8-bit R, G, B planes (stride width), the truth alpha (0..255) and mask
// (255 where alpha >= 128, else 0).
struct SceneFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb[3];
  std::vector<uint8_t> alpha;
  std::vector<uint8_t> mask;
};

// std::clamp(std::lround(v), 0, 255) for the finite values the scenes hold, without the library
// call per sample (most of a frame's time went into it). v - trunc(v) is exact, so halves round
// away from zero as lround does.
inline uint8_t SceneRoundByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  const int whole = static_cast<int>(v);
  return static_cast<uint8_t>(whole + (v - whole >= 0.5 ? 1 : 0));
}

inline void SceneBackdropColour(Backdrop b, double rgb[3]) {
  static const double kColours[][3] = {{128, 128, 128}, {222, 205, 170}, {235, 235, 235}, {40, 40, 40},
                                       {40, 170, 70},   {30, 70, 190},   {150, 150, 146}, {176, 168, 150},
                                       {196, 196, 200}};
  const auto* c = kColours[static_cast<int>(b)];
  for (int k = 0; k < 3; ++k) rgb[k] = c[k];
}

class SceneGenerator {
 public:
  explicit SceneGenerator(const SceneSpec& spec) : spec_(spec) { BuildBackdrop(); }
  const SceneSpec& spec() const { return spec_; }
  void KeyColour(uint8_t rgb[3]) const {
    double c[3];
    SceneBackdropColour(spec_.backdrop, c);
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>(c[k]);
  }

  // Frame `index` of the clip.
  void Render(int index, SceneFrame* f) const {
    const int w = spec_.width, h = spec_.height;
    f->width = w;
    f->height = h;
    // Every sample is written below: sized, not cleared (a caller renders into one frame).
    for (auto& p : f->rgb) p.resize(static_cast<size_t>(w) * h);
    f->mask.resize(static_cast<size_t>(w) * h);
    const double t = spec_.frames > 1 ? static_cast<double>(index) / (spec_.frames - 1) : 0.0;
    // A still clip without lighting drift has one clean frame: it is drawn once and only the
    // camera noise differs from frame to frame.
    const bool still = !spec_.moving && spec_.gain_drift == 0.0 && spec_.temp_drift == 0.0;
    if (!still || clean_[0].empty()) DrawClean(t);
    SceneRng noise(spec_.seed * 1000003ull + static_cast<uint64_t>(index) * 7919ull + 17);
    const size_t n = static_cast<size_t>(w) * h;
    // The loops over samples go through plain pointers held in locals: a byte store may alias
    // anything, so through the vectors every store made the compiler load their data pointers
    // (and the sigma) again, each load checked by the address sanitizer.
    uint8_t* const out[3] = {f->rgb[0].data(), f->rgb[1].data(), f->rgb[2].data()};
    const float* const clean[3] = {clean_[0].data(), clean_[1].data(), clean_[2].data()};
    const double sigma = spec_.noise_sigma;
    if (sigma > 0.0) {
      for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) out[k][i] = SceneRoundByte(clean[k][i] + sigma * noise.Gauss());
      }
    } else {
      for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < n; ++i) out[k][i] = SceneRoundByte(clean[k][i]);
      }
    }
    f->alpha = alpha_;
    const uint8_t* const alpha = alpha_.data();
    uint8_t* const mask = f->mask.data();
    for (size_t i = 0; i < n; ++i) mask[i] = alpha[i] >= 128 ? 255 : 0;
  }

 private:
  // The frame at time t (0..1 over the clip) before the camera noise, into clean_ and alpha_.
  void DrawClean(double t) const {
    const int w = spec_.width, h = spec_.height;
    // Every sample of clean_ and alpha_ is written below; the work planes are kept between
    // frames (a fresh plane per frame cost its page faults every time).
    for (auto& p : clean_) p.resize(static_cast<size_t>(w) * h);
    alpha_.resize(static_cast<size_t>(w) * h);
    const double cx = 0.5 * w + (spec_.moving ? 0.15 * w * std::sin(2.0 * M_PI * t) : 0.0);
    const double sx = 0.06 * h, sy = 0.03 * h;  // shadow offset
    // Cover of the person (and of its offset twin for the shadow).
    std::vector<float>& cover = cover_;
    std::vector<float>& dist = dist_;
    std::vector<float>& shade = shade_;
    cover.assign(static_cast<size_t>(w) * h, 0.0f);
    dist.assign(static_cast<size_t>(w) * h, 1e9f);
    shade.clear();
    float* const cover_p = cover.data();
    float* const dist_p = dist.data();
    if (spec_.person) {
      // Only the person's bounding box (with the soft edge) needs the distances.
      const int x0 = std::max(0, static_cast<int>(cx - 0.25 * h) - 4), x1 = std::min(w, static_cast<int>(cx + 0.36 * h) + 4);
      const int y0 = std::max(0, static_cast<int>(0.19 * h) - 4);
      for (int y = y0; y < h; ++y) {
        for (int x = x0; x < x1; ++x) {
          const double d = PersonDistance(x + 0.5, y + 0.5, cx);
          dist_p[static_cast<size_t>(y) * w + x] = static_cast<float>(d);
          cover_p[static_cast<size_t>(y) * w + x] = static_cast<float>(std::clamp(0.5 - d / 2.0, 0.0, 1.0));
        }
      }
      AddHair(cx, &cover);
      if (spec_.shadow) {
        shade.assign(static_cast<size_t>(w) * h, 0.0f);
        float* const shade_p = shade.data();
        for (int y = std::min(h, y0 + static_cast<int>(sy)); y < h; ++y) {
          for (int x = std::min(w, x0 + static_cast<int>(sx)); x < std::min(w, x1 + static_cast<int>(sx) + 1); ++x) {
            const double d = PersonDistance(x + 0.5 - sx, y + 0.5 - sy, cx);
            shade_p[static_cast<size_t>(y) * w + x] = d < 0 ? 1.0f : 0.0f;
          }
        }
        BoxBlur(&shade, w, h, 8);
      }
    }
    double key[3];
    SceneBackdropColour(spec_.backdrop, key);
    const double gain = 1.0 + spec_.gain_drift * t;
    const double warm = spec_.temp_drift * t;
    const double spill = spec_.spill;
    const float* const backdrop[3] = {backdrop_[0].data(), backdrop_[1].data(), backdrop_[2].data()};
    const float* const shade_p = shade.empty() ? nullptr : shade.data();
    float* const clean[3] = {clean_[0].data(), clean_[1].data(), clean_[2].data()};
    uint8_t* const alpha = alpha_.data();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        double bg[3], fg[3];
        for (int k = 0; k < 3; ++k) bg[k] = backdrop[k][i];
        if (shade_p) {
          for (double& v : bg) v *= 1.0 - 0.3 * shade_p[i];
        }
        const double a = cover_p[i];
        double px[3];
        if (a > 0.0) {
          PersonColour(x, y, cx, fg);
          if (spill > 0.0 && dist_p[i] > -6.0f && dist_p[i] < -1.0f) {
            const double s = spill * (1.0 - (-dist_p[i]) / 6.0);
            for (int k = 0; k < 3; ++k) fg[k] = fg[k] * (1.0 - s) + key[k] * s;
          }
          for (int k = 0; k < 3; ++k) px[k] = a * fg[k] + (1.0 - a) * bg[k];
        } else {
          for (int k = 0; k < 3; ++k) px[k] = bg[k];
        }
        px[0] *= gain * (1.0 + warm);
        px[1] *= gain;
        px[2] *= gain * (1.0 - warm);
        for (int k = 0; k < 3; ++k) clean[k][i] = static_cast<float>(px[k]);
        alpha[i] = SceneRoundByte(255.0 * a);
      }
    }
  }


 private:
  // Signed distance (negative inside) to the silhouette: head, neck, shoulders and torso, one
  // raised arm.
  double PersonDistance(double x, double y, double cx) const {
    const double h = spec_.height;
    const double hx = (x - cx) / (0.075 * h), hy = (y - 0.30 * h) / (0.095 * h);
    const double head = (std::sqrt(hx * hx + hy * hy) - 1.0) * 0.075 * h;
    const double neck = Box(x - cx, y - 0.415 * h, 0.035 * h, 0.04 * h, 0.0);
    const double torso = Box(x - cx, y - 0.80 * h, 0.20 * h, 0.36 * h, 0.07 * h);
    const double arm = Capsule(x, y, cx + 0.16 * h, 0.52 * h, cx + 0.30 * h, 0.22 * h, 0.035 * h);
    return std::min(std::min(head, neck), std::min(torso, arm));
  }
  static double Box(double px, double py, double hw, double hh, double r) {
    const double qx = std::fabs(px) - hw + r, qy = std::fabs(py) - hh + r;
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
  }
  static double Capsule(double x, double y, double ax, double ay, double bx, double by, double r) {
    const double px = x - ax, py = y - ay, vx = bx - ax, vy = by - ay;
    const double k = std::clamp((px * vx + py * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    const double dx = px - k * vx, dy = py - k * vy;
    return std::sqrt(dx * dx + dy * dy) - r;
  }
  // A few one-pixel strands of partial alpha rising from the top of the head.
  void AddHair(double cx, std::vector<float>* cover) const {
    const int w = spec_.width, h = spec_.height;
    const double top = 0.30 * h - 0.095 * h;
    for (int s = 0; s < 5; ++s) {
      const double x0 = cx + (s - 2) * 0.02 * h, lean = (s - 2) * 0.15;
      for (int k = 0; k < static_cast<int>(0.04 * h); ++k) {
        const int y = static_cast<int>(top + 2 - k), x = static_cast<int>(x0 + lean * k);
        if (y < 0 || y >= h || x < 0 || x >= w) continue;
        float& c = (*cover)[static_cast<size_t>(y) * w + x];
        c = std::max(c, 0.4f);
      }
    }
  }
  // Skin, hair and clothing, each with its own fine texture, fixed to the person.
  void PersonColour(int x, int y, double cx, double out[3]) const {
    const double h = spec_.height;
    const double rx = x - cx, ry = y;
    static const double kSkin[3] = {214, 160, 130}, kHair[3] = {58, 40, 30}, kShirt[3] = {44, 62, 118};
    const double* base = kShirt;
    double shirt[3];
    if (spec_.key_garment) {
      double key[3];
      SceneBackdropColour(spec_.backdrop, key);
      const double m = (key[0] + key[1] + key[2]) / 3.0;
      for (int k = 0; k < 3; ++k) shirt[k] = 0.8 * m + 0.25 * (key[k] - m);
      base = shirt;
    }
    int amplitude = 5;
    if (ry < 0.45 * h && std::fabs(rx) < 0.09 * h) {
      base = ry < 0.25 * h ? kHair : kSkin;
      amplitude = ry < 0.25 * h ? 8 : 3;
    }
    // A hash of the person's own coordinates: the texture moves with the person.
    uint32_t v = static_cast<uint32_t>(static_cast<int>(std::floor(rx))) * 73856093u ^
                 static_cast<uint32_t>(y) * 19349663u ^ static_cast<uint32_t>(spec_.seed);
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    const double n = static_cast<double>(static_cast<int>(v % (2 * amplitude + 1)) - amplitude);
    for (int k = 0; k < 3; ++k) out[k] = base[k] + n;
  }
  // A (2r + 1)-wide running mean along the rows, then down the columns, edges repeated. Each
  // line keeps its own running sum in double, of float differences. The columns go down all at
  // once, a row at a time (one sum per column), which is the same arithmetic per column as one
  // column after the other without striding through the plane a sample at a time.
  static void BoxBlur(std::vector<float>* p, int w, int h, int r) {
    std::vector<float> tmp(p->size());
    const double span = 2 * r + 1;
    {
      const float* const src = p->data();
      float* const dst = tmp.data();
      for (int y = 0; y < h; ++y) {
        const float* const row = src + static_cast<size_t>(y) * w;
        float* const out = dst + static_cast<size_t>(y) * w;
        const auto at = [&](int k) { return row[std::clamp(k, 0, w - 1)]; };
        double acc = 0;
        for (int k = -r; k <= r; ++k) acc += at(k);
        for (int k = 0; k < w; ++k) {
          out[k] = static_cast<float>(acc / span);
          acc += at(k + r + 1) - at(k - r);
        }
      }
    }
    p->swap(tmp);
    {
      const float* const src = p->data();
      float* const dst = tmp.data();
      const auto row = [&](int k) { return src + static_cast<size_t>(std::clamp(k, 0, h - 1)) * w; };
      std::vector<double> acc(static_cast<size_t>(w), 0.0);
      double* const sum = acc.data();
      for (int k = -r; k <= r; ++k) {
        const float* const in = row(k);
        for (int x = 0; x < w; ++x) sum[x] += in[x];
      }
      for (int k = 0; k < h; ++k) {
        float* const out = dst + static_cast<size_t>(k) * w;
        const float* const enter = row(k + r + 1);
        const float* const leave = row(k - r);
        for (int x = 0; x < w; ++x) {
          out[x] = static_cast<float>(sum[x] / span);
          sum[x] += enter[x] - leave[x];
        }
      }
    }
    p->swap(tmp);
  }
  void BuildBackdrop() {
    const int w = spec_.width, h = spec_.height;
    double base[3];
    SceneBackdropColour(spec_.backdrop, base);
    SceneRng rng(spec_.seed * 31 + 5);
    double phase[8], freq[8];
    for (int i = 0; i < 8; ++i) {
      phase[i] = 2.0 * M_PI * rng.Uniform();
      freq[i] = 0.5 + 2.5 * rng.Uniform();
    }
    for (auto& p : backdrop_) p.assign(static_cast<size_t>(w) * h, 0.0f);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
        double delta = 0.0, shading = 1.0;
        switch (spec_.backdrop) {
          case Backdrop::kWeave:
            delta = 6.0 * ((((x >> 1) + (y >> 1)) & 1) ? 1.0 : -1.0);
            break;
          case Backdrop::kMottle:
            for (int i = 0; i < 4; ++i) delta += 3.0 * std::sin(2 * M_PI * freq[i] * u + phase[i]) *
                                                 std::cos(2 * M_PI * freq[i + 4] * v + phase[i + 4]);
            shading = 1.0 - 0.05 * v;
            break;
          default:
            break;
        }
        if (spec_.backdrop == Backdrop::kWrinkles || spec_.wrinkles) {
          const double s = u * 9.0 + 0.6 * std::sin(2 * M_PI * (v * 2.0 + phase[0]));
          delta = 12.0 * std::sin(2 * M_PI * s) * std::fabs(std::sin(M_PI * (v * 3.0 + phase[1])));
          shading = 0.95 + 0.05 * std::cos(2 * M_PI * s);
        }
        const double light = spec_.gradient ? 0.85 + 0.3 * u : 1.0;
        for (int k = 0; k < 3; ++k) {
          backdrop_[k][static_cast<size_t>(y) * w + x] = static_cast<float>((base[k] + delta) * shading * light);
        }
      }
    }
  }

  SceneSpec spec_;
  std::vector<float> backdrop_[3];
  mutable std::vector<float> clean_[3];
  mutable std::vector<uint8_t> alpha_;
  mutable std::vector<float> cover_, dist_, shade_;  // DrawClean's work planes
};

// ---- pictures (BT.601 full range) ----

inline void SceneYuv(double r, double g, double b, double* y, double* u, double* v) {
  *y = 0.299 * r + 0.587 * g + 0.114 * b;
  *u = -0.168736 * r - 0.331264 * g + 0.5 * b + 128.0;
  *v = 0.5 * r - 0.418688 * g - 0.081312 * b + 128.0;
}
inline uint8_t SceneByte(double v) { return SceneRoundByte(v); }

// I420 or NV12 of the frame (chroma from the 2 x 2 mean of the colours). The loops read and
// write through plain pointers held in locals (rows of the picture, the frame's planes): a byte
// store may alias anything, so through the vectors and the picture's record every store made
// the compiler load their pointers again, each load checked by the address sanitizer.
inline std::unique_ptr<Pic> ScenePicture(const SceneFrame& f, uint32_t format) {
  const int w = f.width, h = f.height;
  auto pic = std::make_unique<Pic>(format, w, h);
  const uint8_t* const rgb[3] = {f.rgb[0].data(), f.rgb[1].data(), f.rgb[2].data()};
  if (format == BGRX32) {
    for (int y = 0; y < h; ++y) {
      uint8_t* row = pic->row(0, y);
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        row[4 * x] = rgb[2][i];
        row[4 * x + 1] = rgb[1][i];
        row[4 * x + 2] = rgb[0][i];
        row[4 * x + 3] = 0;
      }
    }
    return pic;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* const out = pic->row(0, y);
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      double yy, u, v;
      SceneYuv(rgb[0][i], rgb[1][i], rgb[2][i], &yy, &u, &v);
      out[x] = SceneByte(yy);
    }
  }
  for (int y = 0; y < (h + 1) / 2; ++y) {
    uint8_t* const out_u = pic->row(1, y);
    uint8_t* const out_v = format == NV12 ? nullptr : pic->row(2, y);
    for (int x = 0; x < (w + 1) / 2; ++x) {
      double c[3] = {};
      int n = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const int px = std::min(2 * x + dx, w - 1), py = std::min(2 * y + dy, h - 1);
          const size_t i = static_cast<size_t>(py) * w + px;
          for (int k = 0; k < 3; ++k) c[k] += rgb[k][i];
          ++n;
        }
      }
      double yy, u, v;
      SceneYuv(c[0] / n, c[1] / n, c[2] / n, &yy, &u, &v);
      if (format == NV12) {
        out_u[2 * x] = SceneByte(u);
        out_u[2 * x + 1] = SceneByte(v);
      } else {
        out_u[x] = SceneByte(u);
        out_v[x] = SceneByte(v);
      }
    }
  }
  return pic;
}

// A short clip's frames, drawn once, for cases that run one clip through many objects (worker
// counts, kernel flag words, repeated runs). Picture(i) is a fresh I420 picture of frame i for
// each object, as ScenePicture gives. About 6 MB a frame at 1280 x 720: for a few frames only.
class SceneClip {
 public:
  explicit SceneClip(const SceneSpec& spec) : gen_(spec), frames_(static_cast<size_t>(spec.frames)) {
    for (int i = 0; i < spec.frames; ++i) {
      gen_.Render(i, &frames_[static_cast<size_t>(i)]);
      const auto pic = ScenePicture(frames_[static_cast<size_t>(i)], I420);
      for (int p = 0; p < 3; ++p) planes_[p].push_back(pic->Packed(p));
    }
  }
  const SceneGenerator& generator() const { return gen_; }
  const SceneFrame& frame(int i) const { return frames_[static_cast<size_t>(i)]; }
  std::unique_ptr<Pic> Picture(int i) const {
    const SceneFrame& f = frame(i);
    auto pic = std::make_unique<Pic>(I420, f.width, f.height);
    for (int p = 0; p < 3; ++p) pic->Load(p, planes_[p][static_cast<size_t>(i)].data());
    return pic;
  }

 private:
  SceneGenerator gen_;
  std::vector<SceneFrame> frames_;
  std::vector<std::vector<uint8_t>> planes_[3];
};

// R, G, B planes of an I420 picture's w x h area: the inverse of the scenes' full-range BT.601
// conversion, each sample with its 2 x 2 chroma.
inline void SceneRgb(const Pic& p, int w, int h, std::vector<uint8_t> rgb[3]) {
  for (int k = 0; k < 3; ++k) rgb[k].assign(static_cast<size_t>(w) * h, 0);
  uint8_t* const out[3] = {rgb[0].data(), rgb[1].data(), rgb[2].data()};
  for (int y = 0; y < h; ++y) {
    const uint8_t* const in_y = p.row(0, y);
    const uint8_t* const in_u = p.row(1, y / 2);
    const uint8_t* const in_v = p.row(2, y / 2);
    for (int x = 0; x < w; ++x) {
      const double yy = in_y[x], u = in_u[x / 2] - 128.0, v = in_v[x / 2] - 128.0;
      const size_t i = static_cast<size_t>(y) * w + x;
      out[0][i] = SceneByte(yy + 1.402 * v);
      out[1][i] = SceneByte(yy - 0.344136 * u - 0.714136 * v);
      out[2][i] = SceneByte(yy + 1.772 * u);
    }
  }
}

// Replacement pictures: 0 solid black, 1 solid white, 2 a picture (colour ramps and rings).
inline std::unique_ptr<Pic> SceneReplacement(int kind, int w, int h) {
  SceneFrame f;
  f.width = w;
  f.height = h;
  for (auto& p : f.rgb) p.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (kind == 0 || kind == 1) {
        for (auto& p : f.rgb) p[i] = kind == 0 ? 0 : 255;
      } else {
        const double r = std::hypot(x - 0.3 * w, y - 0.4 * h);
        f.rgb[0][i] = SceneByte(255.0 * x / w);
        f.rgb[1][i] = SceneByte(128 + 100 * std::sin(r / 20.0));
        f.rgb[2][i] = SceneByte(255.0 * y / h);
      }
    }
  }
  return ScenePicture(f, I420);
}

// ---- metrics ----

// Intersection over union of the person (nonzero / >= 128 in `ours`, 255 in `truth`).
inline double MaskIoU(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& truth) {
  int64_t both = 0, any = 0;
  for (size_t i = 0; i < truth.size(); ++i) {
    const bool a = ours[i] >= 128, b = truth[i] != 0;
    both += a && b;
    any += a || b;
  }
  return any == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(any);
}

// Pixels within `r` of the truth edge: where the mask's (2r + 1)-square neighbourhood holds
// both values (counted with an integral image).
inline std::vector<uint8_t> EdgeBand(const std::vector<uint8_t>& mask, int w, int h, int r) {
  std::vector<int32_t> sums(static_cast<size_t>(w + 1) * (h + 1), 0);
  int32_t* const sum = sums.data();
  const uint8_t* const in = mask.data();
  for (int y = 0; y < h; ++y) {
    int32_t row = 0;
    for (int x = 0; x < w; ++x) {
      row += in[static_cast<size_t>(y) * w + x] != 0;
      sum[static_cast<size_t>(y + 1) * (w + 1) + x + 1] = sum[static_cast<size_t>(y) * (w + 1) + x + 1] + row;
    }
  }
  std::vector<uint8_t> band(mask.size());
  uint8_t* const out = band.data();
  for (int y = 0; y < h; ++y) {
    const int ya = std::max(0, y - r), yb = std::min(h, y + r + 1);
    for (int x = 0; x < w; ++x) {
      const int xa = std::max(0, x - r), xb = std::min(w, x + r + 1);
      const int32_t n = sum[static_cast<size_t>(yb) * (w + 1) + xb] - sum[static_cast<size_t>(ya) * (w + 1) + xb] -
                        sum[static_cast<size_t>(yb) * (w + 1) + xa] + sum[static_cast<size_t>(ya) * (w + 1) + xa];
      out[static_cast<size_t>(y) * w + x] = (n > 0 && n < (yb - ya) * (xb - xa)) ? 1 : 0;
    }
  }
  return band;
}

// Mean |ours - truth| over the pixels where `where` is nonzero (all when it is empty).
inline double MeanAlphaError(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& truth,
                             const std::vector<uint8_t>& where = {}) {
  int64_t sum = 0, n = 0;
  for (size_t i = 0; i < truth.size(); ++i) {
    if (!where.empty() && where[i] == 0) continue;
    sum += std::abs(int{ours[i]} - int{truth[i]});
    ++n;
  }
  return n == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(n);
}

// Share of pixels whose mask changes between two frames.
inline double Flicker(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int64_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += (a[i] >= 128) != (b[i] >= 128);
  return a.empty() ? 0.0 : static_cast<double>(n) / static_cast<double>(a.size());
}

// Mean of max(0, G - max(R, B)) over the band inside the truth edge (r pixels), from R, G, B
// planes of stride w.
inline double GreenExcess(const std::vector<uint8_t> rgb[3], const std::vector<uint8_t>& truth_mask, int w, int h,
                          int r = 4) {
  const std::vector<uint8_t> band = EdgeBand(truth_mask, w, h, r);
  int64_t sum = 0, n = 0;
  for (size_t i = 0; i < band.size(); ++i) {
    if (!band[i] || !truth_mask[i]) continue;
    sum += std::max(0, int{rgb[1][i]} - std::max(int{rgb[0][i]}, int{rgb[2][i]}));
    ++n;
  }
  return n == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(n);
}

// The foreground weight of each pixel from two outputs of the same frame over a black and over
// a white replacement picture (I420 luma of w x h): 255 minus their luma difference, scaled by
// 256/255.
inline std::vector<uint8_t> RecoverAlpha(const Pic& over_black, const Pic& over_white, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* const white = over_white.row(0, y);
    const uint8_t* const black = over_black.row(0, y);
    uint8_t* const row = out.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const int d = std::abs(int{white[x]} - int{black[x]});
      const int a = ((255 - d) * 256 + 127) / 255;
      row[x] = static_cast<uint8_t>(std::clamp(a, 0, 255));
    }
  }
  return out;
}

}  // namespace vpp_test
