// Rate and time comparisons of two encoders over four fixed-QP points each: the Bjontegaard
// rate difference at equal PSNR and the time ratio at equal PSNR.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace codec_bench {

struct Point {
  double kbps = 0, psnr = 0, seconds = 0;
};

// The cubic through four points (x, y), coefficients low to high (Gaussian elimination).
inline bool Cubic(const double* x, const double* y, double* k) {
  double m[4][5];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) m[i][j] = std::pow(x[i], j);
    m[i][4] = y[i];
  }
  for (int c = 0; c < 4; ++c) {
    int piv = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
    }
    if (std::fabs(m[piv][c]) < 1e-12) return false;
    std::swap(m[c], m[piv]);
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int j = c; j < 5; ++j) m[r][j] -= f * m[c][j];
    }
  }
  for (int i = 0; i < 4; ++i) k[i] = m[i][4] / m[i][i];
  return true;
}

inline double Integral(const double* k, double a, double b) {
  auto F = [&](double x) { return k[0] * x + k[1] * x * x / 2 + k[2] * x * x * x / 3 + k[3] * x * x * x * x / 4; };
  return F(b) - F(a);
}

// Bjøntegaard rate difference of `ours` against `anchor` in percent (NaN without overlap).
inline double BdRate(const Point* ours, const Point* anchor) {
  double px[4], py[4], ax[4], ay[4], kp[4], ka[4];
  for (int i = 0; i < 4; ++i) {
    px[i] = ours[i].psnr;
    py[i] = std::log(ours[i].kbps);
    ax[i] = anchor[i].psnr;
    ay[i] = std::log(anchor[i].kbps);
  }
  const double lo = std::max(*std::min_element(px, px + 4), *std::min_element(ax, ax + 4));
  const double hi = std::min(*std::max_element(px, px + 4), *std::max_element(ax, ax + 4));
  if (!(hi > lo) || !Cubic(px, py, kp) || !Cubic(ax, ay, ka)) return NAN;
  const double diff = (Integral(kp, lo, hi) - Integral(ka, lo, hi)) / (hi - lo);
  return (std::exp(diff) - 1) * 100;
}

// Piecewise-linear log time of the anchor at a PSNR (clamped to its range).
inline double TimeAt(const Point* pts, double psnr) {
  std::vector<Point> v(pts, pts + 4);
  std::sort(v.begin(), v.end(), [](const Point& a, const Point& b) { return a.psnr < b.psnr; });
  if (psnr <= v.front().psnr) return v.front().seconds;
  if (psnr >= v.back().psnr) return v.back().seconds;
  for (size_t i = 1; i < v.size(); ++i) {
    if (psnr <= v[i].psnr) {
      const double t = (psnr - v[i - 1].psnr) / std::max(v[i].psnr - v[i - 1].psnr, 1e-9);
      return std::exp(std::log(v[i - 1].seconds) * (1 - t) + std::log(v[i].seconds) * t);
    }
  }
  return v.back().seconds;
}

// Mean over our points inside the anchor's PSNR range of our time / the anchor's time there.
inline double TimeRatio(const Point* ours, const Point* anchor) {
  double lo = anchor[0].psnr, hi = anchor[0].psnr;
  for (int i = 1; i < 4; ++i) lo = std::min(lo, anchor[i].psnr), hi = std::max(hi, anchor[i].psnr);
  double sum = 0;
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (ours[i].psnr < lo || ours[i].psnr > hi) continue;
    sum += ours[i].seconds / TimeAt(anchor, ours[i].psnr);
    ++n;
  }
  return n > 0 ? sum / n : NAN;
}

}  // namespace codec_bench
