// Pictures with frames, decoded by stb_image (its GIF loader gives every frame composed on the
// previous ones and the delays in milliseconds).
#include "platform/win/gdiplus_image.h"

#include <stb_image.h>

#include <cstring>

namespace plat::win::gdiplus {


// Decodes picture bytes into premultiplied frames held in memory, then answers queries about them
// and blends the chosen one onto a device context. FromStream fills everything in one go, and
// afterwards just the active frame index changes. Status is the gate: until decoding succeeds, the
// frame queries report failure, zero or null. DrawImage takes the active frame's pixels through a
// temporary DIB section.
bool GUID_t::operator==(const GUID_t& o) const {
  return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

namespace {

bool IsGif(const uint8_t* d, size_t n) { return n >= 6 && std::memcmp(d, "GIF8", 4) == 0; }

// RGBA bytes into premultiplied ARGB words.
std::vector<uint32_t> Premultiplied(const uint8_t* rgba, size_t pixels) {
  std::vector<uint32_t> out(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
    // Adding 127 rounds the division to nearest: 200 at alpha 128 gives 25727 / 255 = 100. The
    // result stays within 255, so no channel runs into the next.
    out[i] = (a << 24) | ((r * a + 127) / 255 << 16) | ((g * a + 127) / 255 << 8) | ((b * a + 127) / 255);
  }
  return out;
}

}  // namespace

// Returns an object even on failure, so callers test GetLastStatus instead of the pointer. The
// size limit is there because stb_image takes an int length.
std::unique_ptr<Image> Image::FromStream(const uint8_t* data, size_t size) {
  auto img = std::make_unique<Image>();
  if (!data || size == 0 || size > 0x7FFFFFFF) return img;
  int w = 0, h = 0, frames = 0, comp = 0;
  if (IsGif(data, size)) {
    int* delays = nullptr;
    stbi_uc* px = stbi_load_gif_from_memory(data, int(size), &delays, &w, &h, &frames, &comp, 4);
    if (!px || w <= 0 || h <= 0 || frames <= 0) {
      stbi_image_free(px);
      stbi_image_free(delays);
      return img;
    }
    const size_t per = size_t(w) * size_t(h);
    // The frames lie back to back in one RGBA buffer: with 2x2 frames, per is 4 and frame 1 starts
    // at byte 16.
    for (int f = 0; f < frames; ++f) img->frames_.push_back(Premultiplied(px + per * 4 * size_t(f), per));
    img->has_delays_ = true;
    // Milliseconds become hundredths, rounded down: 100 gives 10 and 45 gives 4. Negative or
    // absent delays become 0, so there is one entry per frame.
    for (int f = 0; f < frames; ++f) img->delays_.push_back(delays ? uint32_t(delays[f] < 0 ? 0 : delays[f]) / 10 : 0);
    stbi_image_free(px);
    stbi_image_free(delays);
  } else {
    stbi_uc* px = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
    if (!px || w <= 0 || h <= 0) {
      stbi_image_free(px);
      return img;
    }
    img->frames_.push_back(Premultiplied(px, size_t(w) * size_t(h)));
    stbi_image_free(px);
  }
  img->width_ = w;
  img->height_ = h;
  // Set last, so the early returns above leave the initial GenericError in place.
  img->status_ = Status::Ok;
  return img;
}

Status Image::GetFrameDimensionsList(GUID_t* ids, uint32_t count) const {
  if (status_ != Status::Ok || !ids || count < 1) return Status::InvalidParameter;
  ids[0] = FrameDimensionTime;
  return Status::Ok;
}

uint32_t Image::GetFrameCount(const GUID_t& dimension) const {
  return status_ == Status::Ok && dimension == FrameDimensionTime ? uint32_t(frames_.size()) : 0;
}

// A refused call leaves the earlier selection active.
Status Image::SelectActiveFrame(const GUID_t& dimension, uint32_t index) {
  if (status_ != Status::Ok || !(dimension == FrameDimensionTime) || index >= frames_.size())
    return Status::InvalidParameter;
  active_ = index;
  return Status::Ok;
}

uint32_t Image::GetPropertyItemSize(uint32_t id) const {
  if (id != PropertyTagFrameDelay || !has_delays_) return 0;
  // Header plus four bytes per frame; with a 24-byte header, three frames need 36.
  return uint32_t(sizeof(PropertyItem) + delays_.size() * 4);
}

Status Image::GetPropertyItem(uint32_t id, uint32_t size, PropertyItem* buffer) const {
  const uint32_t need = GetPropertyItemSize(id);
  // A size of 0 also covers an unknown id and a picture without delays.
  if (need == 0 || !buffer || size < need) return Status::InvalidParameter;
  buffer->id = id;
  buffer->length = uint32_t(delays_.size() * 4);
  buffer->type = PropertyTagTypeLong;
  // Points into the caller's own buffer, so a byte copy of the item still refers to the original
  // buffer.
  buffer->value = buffer + 1;
  std::memcpy(buffer->value, delays_.data(), delays_.size() * 4);
  return Status::Ok;
}

// The pointer belongs to the Image and is valid only while it lives.
const uint32_t* Image::FramePixels() const {
  return status_ == Status::Ok && active_ < frames_.size() ? frames_[active_].data() : nullptr;
}

Status DrawImage(hdc dc, const Image& image, int32_t x, int32_t y, int32_t width, int32_t height) {
  const uint32_t* px = image.FramePixels();
  if (!dc || !px || width <= 0 || height <= 0) return Status::InvalidParameter;
  const int32_t w = int32_t(image.GetWidth()), h = int32_t(image.GetHeight());
  bitmap_info_header bih;
  bih.width = w;
  // Negative for top-down rows, which lets the whole frame be copied in one block.
  bih.height = -h;
  bih.planes = 1;
  bih.bit_count = 32;
  void* bits = nullptr;
  hbitmap bm = create_dib_section(dc, &bih, 0, &bits, nullptr, 0);
  if (!bm || !bits) return Status::OutOfMemory;
  std::memcpy(bits, px, size_t(w) * size_t(h) * 4);
  hdc mem = create_compatible_dc(dc);
  hbitmap old = select_bitmap(mem, bm);
  blend_function bf;
  // Per-pixel alpha blending expects premultiplied colours, which is how the frames are stored.
  bf.alpha_format = AC_SRC_ALPHA;
  const bool ok = alpha_blend(dc, x, y, width, height, mem, 0, 0, w, h, bf);
  // GDI cannot delete a bitmap still selected into a DC, so the old one goes back first.
  select_bitmap(mem, old);
  delete_dc(mem);
  delete_object(bm);
  return ok ? Status::Ok : Status::GenericError;
}

}  // namespace plat::win::gdiplus
