/*
 * Sits between a picture source and one consumer and makes I420 pictures respect the size limit
 * the consumer reports. Deliver checks the arguments, asks output_ for the limit and, when the
 * picture exceeds it, has Fit write a cropped or scaled copy into buffer_; other pictures go on
 * untouched. scaled_ carries Fit's choice back to Deliver, which picks the changed rectangles to
 * match. Both rely on the output's lock, held for the whole delivery. Cursor calls and connection
 * calls are simply forwarded.
 */
#include "media/share/as_coordinator.h"

#include <cstring>
#include <mutex>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/base/video_process.h"

namespace Pelam {
namespace {

constexpr uint32_t kFormatI420 = 1;

class CASCoordinator final : public CTqnUnknown, public IASInput, public IASInputGuard, public IASOutput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    if (iid == IASOutput::kIID) return GetInterface(static_cast<IASOutput*>(this), ppv);
    if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  // The cursor image, its drawn size and its position pass unchanged, even while pictures are
  // being scaled.
  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                        const PelamPoint* position, uint32_t timeMs) override {
    output_.DeliverCursor(cursorId, image, drawnSize, position, timeMs);
    return PELAM_OK;
  }

  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t timeMs) override;

  HRESULT OnConnect() override { return guard_.OnConnect(); }
  HRESULT OnDisconnect() override { return guard_.OnDisconnect(); }
  HRESULT Connect(IASInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IASInput** consumer) override { return output_.GetConnected(consumer); }

 private:
  // Fills the output buffer with the picture cut or scaled to the limit; false when the buffer
  // cannot be grown or the scaler fails (the picture then goes as received).
  bool Fit(const uint8_t* data, const VideoFormat& format, const PelamRect& region, uint32_t maxWidth,
           uint32_t maxHeight, VideoFormat* outFormat, PelamRect* outRegion, PelamRect* outRect, uint32_t* outLength);

  CASInputGuard guard_;
  CASOutput output_;
  CVideoProcess process_;
  // Reused from picture to picture: the next fitted one overwrites what the consumer was last
  // given a pointer to.
  CHeapMem buffer_{16};
  // 1 when the last successful Fit scaled, 0 when it cropped; meaningful to Deliver only right
  // after Fit returned true.
  uint8_t scaled_ = 0;
};

// A type-1 picture's region must lie inside it and its data must hold the three planes: the
// crop below reads the whole region window.
bool I420FitsData(uint32_t length, const VideoFormat& format, const PelamRect& region) {
  // Must come before the sums: converted to unsigned 64 bits, an x of -2 with a width of 100 would
  // wrap round to 98 and pass.
  if (region.x < 0 || region.y < 0) return false;
  if (static_cast<uint64_t>(region.x) + static_cast<uint64_t>(region.width) > format.width) return false;
  if (static_cast<uint64_t>(region.y) + static_cast<uint64_t>(region.height) > format.height) return false;
  // A full-size luma plane plus two quarter-size chroma planes: 1920 by 1080 needs 3110400 bytes.
  return static_cast<uint64_t>(format.width) * format.height * 3 / 2 <= length;
}

HRESULT CASCoordinator::Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                                const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                                const PelamPoint* cursorSpace, uint32_t timeMs) {
  if (data == nullptr || length == 0 || format == nullptr || visible == nullptr) return PELAM_E_INVALIDARG;
  if (changed == nullptr && changedCount != 0) return PELAM_E_INVALIDARG;
  if (format->width == 0 || format->height == 0) return PELAM_E_INVALIDARG;
  const PelamRect& r = *visible;
  // Compared as signed 64-bit values, since the region is signed and the format unsigned. Each
  // value is checked by itself here; the sums of offset and size are checked for I420 only, in
  // I420FitsData.
  if (r.x > static_cast<int64_t>(format->width) || r.y > static_cast<int64_t>(format->height) ||
      r.width > static_cast<int64_t>(format->width) || r.height > static_cast<int64_t>(format->height)) {
    return PELAM_E_INVALIDARG;
  }
  if (r.width <= 0 || r.height <= 0) return PELAM_E_INVALIDARG;

  // Held to the end, because buffer_ and scaled_ are shared by all deliveries and must not change
  // before the consumer has been called.
  std::lock_guard<plat::sync::critical_section> lock(output_.Lock());
  CTqnPtr<IASInput> consumer;
  output_.GetConnected(consumer.Receive());
  // With no consumer the picture is dropped and counts as a success, before the I420 checks are
  // made.
  if (!consumer) return PELAM_OK;

  bool fitted = false;
  VideoFormat outFormat{};
  PelamRect outRegion{};
  PelamRect outRect{};
  uint32_t outLength = 0;
  if (format->format == kFormatI420) {
    // The chroma planes have half the width and height, so the plane arithmetic in Fit holds only
    // for even sizes.
    if ((format->width & 1) != 0 || (format->height & 1) != 0) return PELAM_E_INVALIDARG;
    if (!I420FitsData(length, *format, r)) return PELAM_E_INVALIDARG;
    uint32_t maxWidth = kNoSizeLimit;
    uint32_t maxHeight = kNoSizeLimit;
    output_.QueryMaxSize(&maxWidth, &maxHeight);
    // The whole picture is compared with the limit, not its visible region, so a small region of a
    // large picture still goes through Fit and is cropped. A zero in either limit turns fitting
    // off.
    if ((format->width > maxWidth || format->height > maxHeight) && maxWidth != 0 && maxHeight != 0) {
      fitted = Fit(data, *format, r, maxWidth, maxHeight, &outFormat, &outRegion, &outRect, &outLength);
    }
  }
  if (!fitted) {
    scaled_ = 0;
    output_.Deliver(frameId, data, length, format, visible, changed, changedCount, cursorSpace, timeMs);
  } else if (scaled_ != 0) {
    // Scaling makes the received changed rectangles useless, so a single one covering the whole
    // visible region replaces them.
    output_.Deliver(frameId, buffer_.Data(), outLength, &outFormat, &outRegion, &outRect, 1, cursorSpace, timeMs);
  } else {
    // Cropping keeps the size of the visible region, so the changed rectangles go on as they came.
    output_.Deliver(frameId, buffer_.Data(), outLength, &outFormat, &outRegion, changed, changedCount, cursorSpace,
                    timeMs);
  }
  return PELAM_OK;
}

// Tries a plain crop first and scales only if the region itself is over the limit. The outputs and
// scaled_ are written only on success. Relies on the checks in Deliver: even picture size, region
// inside the picture, data long enough.
bool CASCoordinator::Fit(const uint8_t* data, const VideoFormat& format, const PelamRect& region, uint32_t maxWidth,
                         uint32_t maxHeight, VideoFormat* outFormat, PelamRect* outRegion, PelamRect* outRect,
                         uint32_t* outLength) {
  const uint32_t width = format.width;
  const uint32_t height = format.height;
  const auto x = static_cast<uint32_t>(region.x);
  const auto y = static_cast<uint32_t>(region.y);
  const auto w = static_cast<uint32_t>(region.width);
  const auto h = static_cast<uint32_t>(region.height);
  // One chroma sample covers two by two pixels, so a cut can start only at an even position. The
  // odd pixel left over is put back into the region's offset in the result.
  const uint32_t x0 = x & ~1u;
  const uint32_t y0 = y & ~1u;
  const uint32_t chromaStride = width / 2;
  const uint8_t* srcY = data + static_cast<size_t>(width) * y0 + x0;
  const uint8_t* planeU = data + static_cast<size_t>(width) * height;
  const uint8_t* planeV = planeU + static_cast<size_t>(width) * height / 4;
  const size_t chromaOffset = static_cast<size_t>(chromaStride) * (y0 / 2) + x0 / 2;
  const uint8_t* srcU = planeU + chromaOffset;
  const uint8_t* srcV = planeV + chromaOffset;

  // Widens the region to whole chroma samples. With x = 101 and w = 200, x0 is 100 and cw goes
  // from 201 to 202; the result's region then starts at 1 and is still 200 wide. As the picture's
  // width is even, the widened cut stays inside it.
  uint32_t cw = w + (x & 1);
  cw += cw & 1;
  uint32_t ch = h + (y & 1);
  ch += ch & 1;

  if (cw <= maxWidth && ch <= maxHeight) {
    // No larger than the source picture, whose size was checked against a 32-bit length, so the
    // narrowing below loses nothing.
    const uint64_t bytes = static_cast<uint64_t>(cw) * ch * 3 / 2;
    if (!buffer_.SetSize(static_cast<uint32_t>(bytes))) return false;
    uint8_t* dstY = buffer_.Data();
    uint8_t* dstU = dstY + static_cast<size_t>(cw) * ch;
    uint8_t* dstV = dstU + static_cast<size_t>(cw / 2) * (ch / 2);
    // Row by row, because source rows are a full picture width apart while the copy is packed
    // tightly.
    for (uint32_t row = 0; row < ch; ++row) {
      std::memcpy(dstY + static_cast<size_t>(cw) * row, srcY + static_cast<size_t>(width) * row, cw);
    }
    for (uint32_t row = 0; row < ch / 2; ++row) {
      std::memcpy(dstU + static_cast<size_t>(cw / 2) * row, srcU + static_cast<size_t>(chromaStride) * row, cw / 2);
      std::memcpy(dstV + static_cast<size_t>(cw / 2) * row, srcV + static_cast<size_t>(chromaStride) * row, cw / 2);
    }
    *outFormat = VideoFormat{format.format, format.colorSpace, cw, ch};
    *outRegion = PelamRect{static_cast<int32_t>(x & 1), static_cast<int32_t>(y & 1), region.width, region.height};
    *outLength = static_cast<uint32_t>(bytes);
    scaled_ = 0;
    return true;
  }

  // The two aspects are single-precision values; the side worked out from them is not rounded
  // back to single precision, so 1280 / (16 / 9 as a float) stays just below 720.
  const float aspect = static_cast<float>(w) / static_cast<float>(h);
  const float box = static_cast<float>(maxWidth) / static_cast<float>(maxHeight);
  uint32_t outWidth;
  uint32_t outHeight;
  // The limit is narrower in shape than the region, so the width decides. A 1920 by 800 region
  // under a 1280 by 720 limit gives 1280 by 533, and 532 after the rounding below.
  if (box < aspect) {
    outWidth = maxWidth;
    outHeight = static_cast<uint32_t>(static_cast<double>(maxWidth) / static_cast<double>(aspect));
  } else if (box > aspect) {
    // The height decides here: a 1000 by 1000 region under the same limit becomes 720 by 720.
    outWidth = static_cast<uint32_t>(static_cast<double>(aspect) * static_cast<double>(maxHeight));
    outHeight = maxHeight;
  } else {
    outWidth = maxWidth;
    outHeight = maxHeight;
  }
  // Rounded down, never up, so the result has whole chroma samples and stays within the limit.
  outWidth &= ~1u;
  outHeight &= ~1u;
  // A limit too small for any picture leaves nothing to scale to.
  if (outWidth < 2 || outHeight < 2) return false;
  const uint64_t bytes = static_cast<uint64_t>(outWidth) * outHeight * 3 / 2;
  if (bytes > UINT32_MAX || !buffer_.SetSize(static_cast<uint32_t>(bytes))) return false;
  uint8_t* dstY = buffer_.Data();
  uint8_t* dstU = dstY + static_cast<size_t>(outWidth) * outHeight;
  uint8_t* dstV = dstU + static_cast<size_t>(outWidth / 2) * (outHeight / 2);
  // A failure may leave buffer_ half written, which does no harm: Deliver then sends the source
  // data instead.
  if (!process_.ScaleI420(srcY, srcU, srcV, static_cast<int>(width), static_cast<int>(chromaStride),
                          static_cast<int>(w), static_cast<int>(h), dstY, dstU, dstV, static_cast<int>(outWidth),
                          static_cast<int>(outWidth / 2), static_cast<int>(outWidth), static_cast<int>(outHeight))) {
    return false;
  }
  const uint32_t ox = x & 1;
  const uint32_t oy = y & 1;
  // The visible region begins after the odd pixel, so it loses that pixel from its size. An even
  // source width loses one more to stay even: with ox = 1 and outWidth = 80, a region 100 wide
  // gives 78, one 101 wide gives 79. Height follows the same rule.
  uint32_t rw = outWidth - ox;
  uint32_t rh = outHeight - oy;
  if (ox == 1 && (w & 1) == 0) --rw;
  if (oy == 1 && (h & 1) == 0) --rh;
  *outFormat = VideoFormat{format.format, format.colorSpace, outWidth, outHeight};
  *outRegion = PelamRect{static_cast<int32_t>(ox), static_cast<int32_t>(oy), static_cast<int32_t>(rw),
                         static_cast<int32_t>(rh)};
  *outRect = PelamRect{0, 0, static_cast<int32_t>(rw), static_cast<int32_t>(rh)};
  *outLength = static_cast<uint32_t>(bytes);
  scaled_ = 1;
  return true;
}

}  // namespace

// Hands out the base interface; the caller reaches the input, output and guard sides through
// QueryInterface.
HRESULT CreateASCoordinator(ITqnUnknown** coordinator) {
  if (coordinator == nullptr) return PELAM_E_INVALIDARG;
  return CreateInstance<CASCoordinator>(ITqnUnknown::kIID, reinterpret_cast<void**>(coordinator), kNoInit);
}

}  // namespace Pelam
