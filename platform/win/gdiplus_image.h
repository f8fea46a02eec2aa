// plat::win::gdiplus::Image - a picture decoded from a stream's bytes with its frames: GIF (all
// frames, and their delays as the frame-delay property 0x5100 in hundredths of a second) and
// the single-frame formats stb_image reads (PNG, BMP, JPEG). The active frame is chosen with
// SelectActiveFrame and drawn on a DC with DrawImage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/api.h"
#include "platform/win/gdi.h"
#include "platform/win/gdiplus.h"

PLAT_API_BEGIN

namespace plat::win::gdiplus {

// The frame dimensions an image has (GDI+'s time dimension is the only one here).
struct GUID_t {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const GUID_t& o) const;
};
inline constexpr GUID_t FrameDimensionTime{0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};

constexpr uint32_t PropertyTagFrameDelay = 0x5100;
constexpr uint16_t PropertyTagTypeLong = 4;

// A property as GDI+ hands it out: the value follows the item in the same buffer.
struct PropertyItem {
  uint32_t id = 0;
  uint32_t length = 0;  // bytes of value
  uint16_t type = 0;
  void* value = nullptr;
};

class Image {
 public:
  // Decodes the bytes (the GDI+ image from a stream); the status says whether it worked.
  static std::unique_ptr<Image> FromStream(const uint8_t* data, size_t size);
  Status GetLastStatus() const { return status_; }
  uint32_t GetWidth() const { return uint32_t(width_); }
  uint32_t GetHeight() const { return uint32_t(height_); }

  uint32_t GetFrameDimensionsCount() const { return status_ == Status::Ok ? 1 : 0; }
  Status GetFrameDimensionsList(GUID_t* ids, uint32_t count) const;
  uint32_t GetFrameCount(const GUID_t& dimension) const;
  Status SelectActiveFrame(const GUID_t& dimension, uint32_t index);
  uint32_t GetActiveFrame() const { return active_; }

  // 0 when the image has no such property (only GIFs carry frame delays).
  uint32_t GetPropertyItemSize(uint32_t id) const;
  Status GetPropertyItem(uint32_t id, uint32_t size, PropertyItem* buffer) const;

  // The active frame's pixels: premultiplied 0xAARRGGBB, top row first.
  const uint32_t* FramePixels() const;

 private:
  Status status_ = Status::GenericError;
  int32_t width_ = 0, height_ = 0;
  uint32_t active_ = 0;
  std::vector<std::vector<uint32_t>> frames_;
  bool has_delays_ = false;
  std::vector<uint32_t> delays_;  // hundredths of a second
};

// Graphics(hdc).DrawImage(image, x, y, width, height): the active frame scaled into the
// rectangle and blended over what the DC holds.
Status DrawImage(hdc dc, const Image& image, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace plat::win::gdiplus

PLAT_API_END
