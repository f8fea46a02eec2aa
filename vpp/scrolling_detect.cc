#include "vpp/scrolling_detect.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace ns_vpp {

namespace {

// Rows of 4:2:0 planes need a picture whose three planes exist and whose region lies inside it.
// Both chroma planes are addressed with the second stride, so the third must equal it.
bool Usable(const hvqVppPicture& p) {
  return p.plane[0] != nullptr && p.plane[1] != nullptr && p.plane[2] != nullptr && !RegionOutside(p) &&
         p.stride[1] == p.stride[2];
}

bool SameRegion(const hvqVppPicture& a, const hvqVppPicture& b) {
  return a.regionX == b.regionX && a.regionY == b.regionY && a.regionWidth == b.regionWidth &&
         a.regionHeight == b.regionHeight;
}

// Start of the compared span of a row (rows and columns relative to the region's origin).
const uint8_t* LumaRow(const hvqVppPicture& p, int64_t row, int64_t col) {
  return p.plane[0] + static_cast<ptrdiff_t>(p.regionY + row) * p.stride[0] + (p.regionX + col);
}
// Chroma rows at half position, both chroma planes with the second stride.
const uint8_t* ChromaRow(const hvqVppPicture& p, int plane, int64_t row, int64_t col) {
  return p.plane[plane] + static_cast<ptrdiff_t>((p.regionY + row) >> 1) * p.stride[1] +
         ((p.regionX + col) >> 1);
}

// The first 8 bytes, then the whole span.
bool RowsEqual(const uint8_t* a, const uint8_t* b, int span) {
  return std::memcmp(a, b, 8) == 0 && std::memcmp(a, b, static_cast<size_t>(span)) == 0;
}

}  // namespace

hvqCScrollingDetect* hvqCScrollingDetect::Create() { return new (std::nothrow) hvqCScrollingDetect(); }

hvq::Result hvqCScrollingDetect::SetParam(int type, void* value) {
  if (value == nullptr) return kNullValue;
  if (type == 0) {
    ref_ = static_cast<const hvqVppPicture*>(value);
    return 0;
  }
  if (type == 1) {
    const hvqScrollParams* p = static_cast<const hvqScrollParams*>(value);
    rects_ = p->rects;
    results_ = p->results;
    count_ = p->count;
    return 0;
  }
  return kBadType;
}

void hvqCScrollingDetect::ClearResults() {
  if (results_ == nullptr) return;
  for (int32_t i = 0; i < count_; ++i) results_[i] = hvqScrollResult{0, 0};
}

hvq::Result hvqCScrollingDetect::Process(hvqVppPicture* cur, hvqVppPicture* target) {
  (void)target;
  // No reference yet, another geometry, or pictures whose rows cannot all be read: no shifts.
  if (cur == nullptr || ref_ == nullptr || !SameRegion(*cur, *ref_) || !Usable(*cur) || !Usable(*ref_)) {
    ClearResults();
    return 0;
  }
  if (results_ == nullptr || rects_ == nullptr) return 0;
  for (int32_t i = 0; i < count_; ++i) {
    results_[i] = hvqScrollResult{0, 0};
    results_[i].dy = DetectOne(*cur, rects_[i]);
  }
  return 0;
}

int16_t hvqCScrollingDetect::DetectOne(const hvqVppPicture& cur, const hvqScrollRect& r) const {
  // Snap to even numbers inside the region.
  const int64_t rw = cur.regionWidth, rh = cur.regionHeight;
  const int64_t left = r.x < 2 ? 0 : (r.x & ~1);
  const int64_t right = std::min<int64_t>(int64_t{r.x} + r.width, rw);
  const int64_t w64 = (right - left + 1) & ~int64_t{1};
  const int64_t top = r.y < 2 ? 0 : (r.y & ~1);
  int64_t h64 = (std::min<int64_t>(int64_t{r.y} + r.height, rh) - top + 1) & ~int64_t{1};
  // An odd region height would let the last row fall one past the region.
  if (top + h64 > rh) h64 -= 2;
  if (w64 < 32 || h64 <= 30) return 0;
  const int w = static_cast<int>(w64), h = static_cast<int>(h64);
  const int span = w / 2;
  const int64_t span_left = left + w / 4;

  // Anchor row: the nearest row to the middle with detail, downward candidate first.
  const auto has_detail = [&](int row) {
    const uint8_t* s = LumaRow(cur, top + row, span_left);
    int unequal = 0;
    for (int i = 0; i < span - 4; i += 4) {
      for (int k = 0; k < 4; ++k) unequal += s[i + k] != s[i + k + 1] ? 1 : 0;
      if (unequal > 6) return true;
    }
    return false;
  };
  int anchor = -1;
  for (int j = 0; anchor < 0 && (h / 2 + j < h || h / 2 - j >= 0); ++j) {
    if (h / 2 + j < h && has_detail(h / 2 + j)) anchor = h / 2 + j;
    else if (h / 2 - j >= 0 && has_detail(h / 2 - j)) anchor = h / 2 - j;
  }
  if (anchor < 0) return 0;

  // Candidate reference rows, nearest first, downward first.
  const int reach = std::max(h - anchor - 1, anchor);
  for (int j = 0; j <= reach; ++j) {
    if (anchor + j < h && BandMatches(cur, static_cast<int>(left), static_cast<int>(top), w, h, anchor, anchor + j)) {
      return static_cast<int16_t>(j);
    }
    if (anchor - j >= 0 && BandMatches(cur, static_cast<int>(left), static_cast<int>(top), w, h, anchor, anchor - j)) {
      return static_cast<int16_t>(-j);
    }
  }
  return 0;
}

bool hvqCScrollingDetect::BandMatches(const hvqVppPicture& cur, int left, int top, int w, int h, int a,
                                      int b) const {
  const hvqVppPicture& ref = *ref_;
  const int span = w / 2;
  const int64_t span_left = int64_t{left} + w / 4;
  if (!RowsEqual(LumaRow(cur, top + a, span_left), LumaRow(ref, top + b, span_left), span)) return false;
  if ((a < 16 && h - b < 16) || (b < 16 && h - a < 16)) return false;
  const int f = std::min(a, b), e = h - std::max(a, b);
  if (f + e - 1 < 32) return false;
  int before, after;
  if (f <= 15) {
    before = f;
    after = 32 - f;
  } else if (e >= 17) {
    before = 16;
    after = 16;
  } else {
    before = 33 - e;
    after = e - 1;
  }
  for (int k = -before; k <= after; ++k) {
    if (!RowsEqual(LumaRow(cur, top + a + k, span_left), LumaRow(ref, top + b + k, span_left), span)) {
      return false;
    }
  }
  for (int plane = 1; plane <= 2; ++plane) {
    for (int k = -before; k <= after; ++k) {
      if (!RowsEqual(ChromaRow(cur, plane, top + a + k, span_left), ChromaRow(ref, plane, top + b + k, span_left),
                     span / 2)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace ns_vpp
