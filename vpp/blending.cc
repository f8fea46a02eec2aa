/*
 * Blends a picture that carries its own alpha plane onto a background picture, which is changed in
 * place. Process checks the placement and both pictures before it writes to the background, then
 * either uses the overlay where it lies or scales it into a scratch picture owned by the object.
 * Colour goes through one of two scaling objects and alpha through ScaleNearest, after which
 * Composite mixes both into the background. The scratch picture grows on demand and is reused, so
 * one object must not run two calls at once.
 */
#include "vpp/blending.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "codec/util/memory.h"
#include "vpp/bilinear.h"
#include "vpp/upsample.h"

namespace ns_vpp {

namespace {

constexpr hvq::Result kBlendFormatCode = 0xffc2ffbbu;
// Covers two cases: a parameter block shorter than BlendPlacement, and a width or height below 1.
constexpr hvq::Result kEmptyCode = 0xffbdffbdu;
constexpr hvq::Result kOutsideCode = 0xffb9ffbdu;
constexpr hvq::Result kOddCode = 0xffb6ffbeu;
constexpr hvq::Result kScratchCode = 0xff04ffefu;
// The overlay's region does not lie inside the overlay.
constexpr hvq::Result kOverlayRegionCode = 0xffb8ffbdu;
// A background or overlay plane is null.
constexpr hvq::Result kBlendNullPlaneCode = 0xffb5ffbfu;

}  // namespace

hvqCBlending* hvqCBlending::Create(uint32_t cpu_flags) {
  hvqCBlending* b = new (std::nothrow) hvqCBlending();
  if (b == nullptr) return nullptr;
  b->scaler_ = hvqCBilinear::Create(cpu_flags);
  b->resampler_ = hvqCUpsample::Create(cpu_flags);
  // The destructor copes with either pointer being null, so a half-built object can simply be
  // deleted.
  if (b->scaler_ == nullptr || b->resampler_ == nullptr) {
    delete b;
    return nullptr;
  }
  return b;
}

hvqCBlending::~hvqCBlending() {
  delete scaler_;
  delete resampler_;
  // Planes 1 and 2 point into the same allocation, so freeing plane 0 releases all of them.
  ns_util::AlignedFree(scratch_.plane[0]);
}

// Gives scratch_ room for alpha, luma and 4:2:0 chroma at the placement's size; l is the size of
// one full plane. For 100 by 50 the stride is 112 and l is 5600, so 14000 bytes are allocated,
// with the chroma planes at offsets 11200 and 12600.
hvq::Result hvqCBlending::PrepareScratch(const BlendPlacement& p) {
  const int64_t s = (int64_t{p.width} + 15) & ~int64_t{15};
  const int64_t l = int64_t{p.height} * s;
  if (scratch_.planeSize[0] < l) {
    ns_util::AlignedFree(scratch_.plane[0]);
    // Cleared before the allocation, so that after a failure the next call allocates again and the
    // old block is not freed twice.
    scratch_.plane[0] = scratch_.plane[1] = scratch_.plane[2] = nullptr;
    scratch_.planeSize[0] = scratch_.planeSize[1] = scratch_.planeSize[2] = 0;
    uint8_t* buf = static_cast<uint8_t*>(ns_util::AlignedCalloc(l * 5 / 2, 0, 0));
    if (buf == nullptr) return kScratchCode;
    scratch_.plane[0] = buf;
    scratch_.plane[1] = buf + 2 * l;
    scratch_.plane[2] = buf + 2 * l + l / 4;
    // Records l although plane 0 spans 2 * l, because the size check above compares against l.
    scratch_.planeSize[0] = static_cast<int32_t>(l);
    scratch_.planeSize[1] = scratch_.planeSize[2] = static_cast<int32_t>(l / 4);
    scratch_.format = I420;
  }
  scratch_.stride[0] = static_cast<int32_t>(s);
  scratch_.stride[1] = scratch_.stride[2] = ((p.width + 15) >> 4) * 8;
  scratch_.width = scratch_.regionWidth = p.width;
  scratch_.height = scratch_.regionHeight = p.height;
  return 0;
}

// Truncates index times ratio: going from 4 columns to 8 the ratio is 0.5, and target column 5
// reads source column 2.
void hvqCBlending::ScaleNearest(const hvqVppPicture& src, const hvqVppPicture& dst) {
  const float rx = static_cast<float>(static_cast<double>(src.regionWidth) / dst.regionWidth);
  const float ry = static_cast<float>(static_cast<double>(src.regionHeight) / dst.regionHeight);
  if (src.plane[0] == nullptr || dst.plane[0] == nullptr) return;
  const uint8_t* so = src.plane[0] + static_cast<ptrdiff_t>(src.regionY) * src.stride[0] + src.regionX;
  uint8_t* to = dst.plane[0] + static_cast<ptrdiff_t>(dst.regionY) * dst.stride[0] + dst.regionX;
  for (int i = 0; i < dst.regionHeight; ++i) {
    const uint8_t* s = so + static_cast<ptrdiff_t>(std::trunc(i * double{ry})) * src.stride[0];
    uint8_t* t = to + static_cast<ptrdiff_t>(i) * dst.stride[0];
    for (int j = 0; j < dst.regionWidth; ++j) {
      t[j] = s[static_cast<ptrdiff_t>(std::trunc(j * double{rx}))];
    }
  }
}

void hvqCBlending::Composite(const uint8_t* alpha, hvqVppPicture* t, const hvqVppPicture& b,
                             const BlendPlacement& p) {
  const int apitch = b.stride[0];
  for (int r = 0; r < p.height; ++r) {
    const uint8_t* a = alpha + static_cast<ptrdiff_t>(r) * apitch;
    const uint8_t* v = b.plane[0] + static_cast<ptrdiff_t>(r) * b.stride[0];
    uint8_t* d = t->plane[0] + static_cast<ptrdiff_t>(p.y + r) * t->stride[0] + p.x;
    for (int c = 0; c < p.width; ++c) {
      const int al = a[c];
      // Both terms work on the distance from 16 and are truncated separately. With d 100, v 200
      // and alpha 128 they give 41 + 92 + 16 = 149; alpha 0 keeps d and alpha 255 yields v
      // exactly.
      d[c] = static_cast<uint8_t>((d[c] - 16) * (255 - al) / 255 + (v[c] - 16) * al / 255 + 16);
    }
  }
  for (int pl = 1; pl < 3; ++pl) {
    const int ts = t->stride[pl], bs = b.stride[pl];
    for (int r = 0; r < p.height / 2; ++r) {
      const uint8_t* a = alpha + static_cast<ptrdiff_t>(2 * r) * apitch;
      const uint8_t* u = b.plane[pl] + static_cast<ptrdiff_t>(r) * bs;
      uint8_t* d = t->plane[pl] + static_cast<ptrdiff_t>(p.y / 2 + r) * ts + p.x / 2;
      for (int c = 0; c < p.width / 2; ++c) {
        // One chroma sample covers 2x2 alpha samples and takes the top left one, without
        // averaging.
        const int al = a[2 * c];
        d[c] = static_cast<uint8_t>((d[c] - 128) * (255 - al) / 255 + (u[c] - 128) * al / 255 +
                                    128);
      }
    }
  }
}

hvq::Result hvqCBlending::Process(hvqVppPicture* overlay, hvqVppPicture* background) {
  if (overlay == nullptr || background == nullptr) return kBlendNullPlaneCode;
  // Without a placement there is nothing to blend: the call succeeds and the background stays as
  // it was.
  if (overlay->paramBlock == nullptr) return 0;
  if (overlay->format != OVERLAY) return kBlendFormatCode;
  // The block must hold the whole placement.
  if (overlay->paramBlockSize < static_cast<int32_t>(sizeof(BlendPlacement))) return kEmptyCode;
  BlendPlacement p;
  std::memcpy(&p, overlay->paramBlock, sizeof(p));
  if (p.width < 1 || p.height < 1) return kEmptyCode;
  // Summed in 64 bits, since x + width could overflow 32 bits and slip past the bounds test.
  const int64_t right = int64_t{p.x} + p.width, bottom = int64_t{p.y} + p.height;
  if (p.x < 0 || p.y < 0 || right > background->regionWidth ||
      bottom > background->regionHeight || right > background->width ||
      bottom > background->height) {
    return kOutsideCode;
  }
  // The OR has its low bit set if one of the four is odd; Composite halves them all for the chroma
  // planes.
  if (((p.x | p.y | p.width | p.height) & 1) != 0) return kOddCode;
  // The overlay's region is read in place or by the scalers: it must lie in the overlay.
  if (overlay->regionWidth < 1 || overlay->regionHeight < 1 || RegionOutside(*overlay)) {
    return kOverlayRegionCode;
  }
  for (int i = 0; i < 3; ++i) {
    if (background->plane[i] == nullptr || overlay->plane[i] == nullptr) return kBlendNullPlaneCode;
  }
  const hvq::Result prepared = PrepareScratch(p);
  if (hvq::Failed(prepared)) return prepared;

  hvqVppPicture a = *overlay;
  // Steps over the alpha plane, so a is a plain I420 view of the overlay's colour.
  a.plane[0] += static_cast<ptrdiff_t>(overlay->height) * overlay->stride[0];
  a.format = I420;
  hvqVppPicture b = scratch_;
  // The scratch luma follows p.height rows of alpha, the layout the overlay itself has.
  b.plane[0] += static_cast<ptrdiff_t>(p.height) * scratch_.stride[0];
  int32_t region[4] = {b.regionX, b.regionY, b.regionWidth, b.regionHeight};
  b.paramBlock = region;
  b.paramBlockSize = sizeof(region);
  const hvqVppPicture& c = *overlay;
  hvqVppPicture d = scratch_;
  // At equal size nothing is copied: d supplies the overlay's alpha and b its colour, both with
  // the overlay's stride.
  if (overlay->regionWidth == p.width && overlay->regionHeight == p.height) {
    d = *overlay;
    b = a;
  } else {
    hvqVppPicture bs = b;
    // The scaler runs only if both dimensions shrink. Going from 200x100 to 100x100 the height is
    // unchanged, so the resampler is used.
    const hvq::Result r = overlay->regionWidth > p.width && overlay->regionHeight > p.height
                              ? scaler_->Process(&a, &bs)
                              : resampler_->Process(&a, &bs);
    if (hvq::Failed(r)) return r;
    ScaleNearest(c, d);
  }
  Composite(d.plane[0], background, b, p);
  return 0;
}

}  // namespace ns_vpp
