// Pictures for the video processing tests, the fuzz target and the benchmark: a record with planes of exactly
// the size the caller contract asks (|stride| times the plane's rows, no margins), top-down or
// bottom-up (negative strides, the plane pointer at the last row in memory).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"

namespace vpp_test {

inline int PlaneCount(uint32_t f) {
  switch (f) {
    case I420: case YV12: case I444: case RGBP: case OVERLAY: return 3;
    case NV12: case NV21: return 2;
    default: return 1;
  }
}

// Bytes of one row of plane p and the plane's rows.
inline void PlaneShape(uint32_t f, int w, int h, int p, int64_t* row_bytes, int64_t* rows) {
  const int64_t cw = (int64_t{w} + 1) / 2, ch = (int64_t{h} + 1) / 2;
  *rows = h;
  switch (f) {
    case RGB565: case RGB555: case RGB444: case BGR565: case BGR555: case BGR444:
      *row_bytes = 2 * int64_t{w};
      return;
    case BGR24: case RGB24: *row_bytes = 3 * int64_t{w}; return;
    case BGRX32: case XRGB32: case RGBX32: case XBGR32: case XYUV: *row_bytes = 4 * int64_t{w}; return;
    case YUY2: case YUYV: case YVYU: case UYVY: *row_bytes = 4 * cw; return;
    case I420: case YV12:
      *row_bytes = p == 0 ? w : cw;
      if (p > 0) *rows = ch;
      return;
    case NV12: case NV21:
      *row_bytes = p == 0 ? w : 2 * cw;
      if (p > 0) *rows = ch;
      return;
    case OVERLAY:  // plane 0: the alpha plane, then the luma plane; 4:2:0 chroma
      *row_bytes = p == 0 ? w : cw;
      *rows = p == 0 ? 2 * int64_t{h} : ch;
      return;
    default:  // I444, RGBP and anything else: full planes of one byte
      *row_bytes = w;
      return;
  }
}

class Pic {
 public:
  // pad: extra bytes a row; bottom_up: negative strides; offset >= 0: each plane starts that
  // many bytes after a 16-byte boundary.
  Pic(uint32_t format, int w, int h, bool bottom_up = false, int pad = 0, int offset = -1) {
    std::memset(&rec, 0, sizeof(rec));
    rec.format = format;
    rec.width = w;
    rec.height = h;
    rec.regionWidth = w;
    rec.regionHeight = h;
    rec.bitDepth = 8;
    for (int p = 0; p < PlaneCount(format); ++p) {
      int64_t row_bytes, rows;
      PlaneShape(format, w, h, p, &row_bytes, &rows);
      const int64_t stride = row_bytes + pad;
      row_bytes_[p] = row_bytes;
      rows_[p] = rows;
      buf[p].assign(static_cast<size_t>(stride * rows + (offset >= 0 ? 16 + offset : 0)), 0);
      uint8_t* start = buf[p].data();
      if (offset >= 0) {
        start += (16 - (reinterpret_cast<uintptr_t>(start) & 15)) % 16 + offset;
      }
      rec.stride[p] = static_cast<int32_t>(bottom_up ? -stride : stride);
      rec.plane[p] = start + (bottom_up && rows > 0 ? (rows - 1) * stride : 0);
      rec.planeSize[p] = static_cast<int32_t>(stride * rows);
    }
  }
  Pic(const Pic&) = delete;
  Pic& operator=(const Pic&) = delete;

  int planes() const { return PlaneCount(rec.format); }
  int64_t row_bytes(int p) const { return row_bytes_[p]; }
  int64_t rows(int p) const { return rows_[p]; }
  // Row y of plane p counted from the top of the picture.
  uint8_t* row(int p, int64_t y) { return rec.plane[p] + static_cast<ptrdiff_t>(y) * rec.stride[p]; }
  const uint8_t* row(int p, int64_t y) const {
    return rec.plane[p] + static_cast<ptrdiff_t>(y) * rec.stride[p];
  }
  uint8_t& at(int p, int64_t x, int64_t y) { return row(p, y)[x]; }

  void Fill(uint32_t seed) {
    uint32_t s = seed * 2654435761u + 1;
    for (int p = 0; p < planes(); ++p) {
      for (auto& b : buf[p]) {
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(s >> 16);
      }
    }
  }
  void FillPlane(int p, uint8_t v) { std::memset(buf[p].data(), v, buf[p].size()); }
  void FillAll(uint8_t v) {
    for (int p = 0; p < planes(); ++p) FillPlane(p, v);
  }
  void SetRegion(int x, int y, int w, int h) {
    rec.regionX = x;
    rec.regionY = y;
    rec.regionWidth = w;
    rec.regionHeight = h;
  }
  // Plane p's rows top-down, row_bytes each (strides and margins left out).
  std::vector<uint8_t> Packed(int p) const {
    std::vector<uint8_t> out(static_cast<size_t>(row_bytes_[p] * rows_[p]));
    CopyRows(p, out.data());
    return out;
  }
  // Every plane packed, one after the other. The rows are copied with memcpy into a vector made
  // at its full size: a vector's range insert moves bytes through memmove, which the address
  // sanitizer's runtime replaces with a loop of single bytes (most of a parity case's time).
  std::vector<uint8_t> PackedAll() const {
    size_t total = 0;
    for (int p = 0; p < planes(); ++p) total += static_cast<size_t>(row_bytes_[p] * rows_[p]);
    std::vector<uint8_t> out(total);
    size_t at = 0;
    for (int p = 0; p < planes(); ++p) {
      CopyRows(p, out.data() + at);
      at += static_cast<size_t>(row_bytes_[p] * rows_[p]);
    }
    return out;
  }
  // Loads plane p from top-down packed rows.
  void Load(int p, const uint8_t* data) {
    for (int64_t y = 0; y < rows_[p]; ++y) {
      std::memcpy(row(p, y), data + y * row_bytes_[p], static_cast<size_t>(row_bytes_[p]));
    }
  }

  hvqVppPicture rec;
  std::vector<uint8_t> buf[3];

 private:
  void CopyRows(int p, uint8_t* out) const {
    for (int64_t y = 0; y < rows_[p]; ++y) {
      std::memcpy(out + y * row_bytes_[p], row(p, y), static_cast<size_t>(row_bytes_[p]));
    }
  }

  int64_t row_bytes_[3] = {};
  int64_t rows_[3] = {};
};

// `count` copies of `clean` (a three-plane picture) with Gaussian noise of sigma added to every
// sample of the three planes and clamped, the generator seeded with `seed`.
inline std::vector<std::unique_ptr<Pic>> NoisyCopies(const Pic& clean, double sigma, int count,
                                                    uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<std::unique_ptr<Pic>> out;
  for (int i = 0; i < count; ++i) {
    auto pic = std::make_unique<Pic>(clean.rec.format, clean.rec.width, clean.rec.height);
    for (int p = 0; p < 3; ++p) {
      for (int64_t y = 0; y < clean.rows(p); ++y) {
        for (int64_t x = 0; x < clean.row_bytes(p); ++x) {
          const double v = std::round(clean.row(p, y)[x] + noise(rng));
          pic->row(p, y)[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    }
    out.push_back(std::move(pic));
  }
  return out;
}

// Makes the processor queries answer `cores` physical cores while it lives (objects read the
// count when they are made).
class CoreOverride {
 public:
  explicit CoreOverride(int cores) {
    ns_util::CpuOverride o;
    o.physical_cores = cores;
    ns_util::SetCpuOverride(&o);
  }
  ~CoreOverride() { ns_util::SetCpuOverride(nullptr); }
  CoreOverride(const CoreOverride&) = delete;
  CoreOverride& operator=(const CoreOverride&) = delete;
};

}  // namespace vpp_test
