/*
 * Decodes picture, shared-area and sound blocks from raw memory and writes them out as PNG and WAV
 * files. read_picture checks a frame and copies it out, crop_picture cuts it to a rectangle of the
 * form read_device_info yields, and write_png converts the resulting I420 to RGB. Sound runs from
 * read_sound, which appends to a PCM buffer, to write_wav. Picture sections are just read, while
 * read_sound also writes to its ring, freeing slots and moving the read position. That position
 * lives in the ring, so nothing is remembered here between calls.
 */
#include "outside/room/skylent_sections.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace outside::room {

namespace {

// Pixels start at this offset, although the block's own total counts 137 bytes besides the image
// size.
constexpr size_t kHeader = 136;
constexpr uint32_t kRingHeader = 16;
constexpr uint32_t kSlot = 2048;
// Offset of the sound bytes within a slot, which leaves room for at most 2048 - 54 = 1994 of them.
constexpr uint32_t kChunkAt = 54;

// Assembles little-endian bytes one at a time because many fields sit at unaligned offsets, such
// as 26 and 42.
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
int32_t i32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Four edges in the order left, top, right, bottom; read_device_info's block holds a width and
// height instead.
section_rect rect_at(const uint8_t* p) { return {i32(p), i32(p + 4), i32(p + 8), i32(p + 12)}; }

// The ring is shared with a writer in another process: its words are read and written as
// atomics so each is seen whole.
uint32_t load32(uint8_t* p) { return __atomic_load_n(reinterpret_cast<uint32_t*>(p), __ATOMIC_ACQUIRE); }
void store32(uint8_t* p, uint32_t v) { __atomic_store_n(reinterpret_cast<uint32_t*>(p), v, __ATOMIC_RELEASE); }
uint16_t load16(uint8_t* p) { return __atomic_load_n(reinterpret_cast<uint16_t*>(p), __ATOMIC_ACQUIRE); }
void store16(uint8_t* p, uint16_t v) { __atomic_store_n(reinterpret_cast<uint16_t*>(p), v, __ATOMIC_RELEASE); }

uint8_t clip(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// Fills a local picture and moves it to out at the very end, so a rejected section leaves out
// untouched. The error pointer may be null.
bool read_picture(const uint8_t* s, size_t size, skylent_picture* out, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (s == nullptr || size < kHeader) return fail("section smaller than the picture header");
  skylent_picture p;
  p.total = u32(s);
  if (u16(s + 4) != 201) return fail("not a picture block (type)");
  p.device = rect_at(s + 6);
  if (u32(s + 26) != 40) return fail("bitmap header size");
  p.compression = u32(s + 42);
  if (p.compression != 100) return fail("compression is not I420");
  p.image_size = u32(s + 46);
  p.sequence = u32(s + 80);
  p.shared_width = i32(s + 30);
  p.shared_height = i32(s + 34);
  p.width = p.device.width();
  p.height = p.device.height();
  if (p.device.left != 0 || p.device.top != 0 || p.width <= 0 || p.height <= 0 || p.width > 16384 ||
      p.height > 16384) {
    return fail("device frame out of range");
  }
  // The declared image size is 2 bytes per pixel, but I420 fills 1.5. A 4x2 frame declares 16 and
  // a total of 153, yet 12 bytes are copied. The 16384 limit above keeps this product within 32
  // bits.
  if (p.image_size != static_cast<uint32_t>(p.width) * static_cast<uint32_t>(p.height) * 2u) {
    return fail("image size is not width x height x 2");
  }
  if (p.total != 137u + p.image_size) return fail("total is not 137 + image size");
  const size_t pixels = static_cast<size_t>(p.width) * p.height * 3 / 2;
  if (kHeader + pixels > size) return fail("pixels pass the section's end");
  p.i420.assign(s + kHeader, s + kHeader + pixels);
  *out = std::move(p);
  return true;
}

bool read_device_info(const uint8_t* b, size_t size, section_rect* shared) {
  if (b == nullptr || size != 58 || u32(b) != 58 || u16(b + 4) != 200) return false;
  const int32_t left = i32(b + 42), top = i32(b + 46), width = i32(b + 50), height = i32(b + 54);
  // These limits also keep left + width and top + height from overflowing.
  if (width < 0 || height < 0 || width > 16384 || height > 16384 || left < -16384 || left > 16384 ||
      top < -16384 || top > 16384) {
    return false;
  }
  *shared = {left, top, left + width, top + height};
  return true;
}

// i420 must not be the input's own buffer, since it is resized before the source is read.
bool crop_picture(const skylent_picture& in, const section_rect& shared, int32_t* width, int32_t* height,
                  std::vector<uint8_t>* i420) {
  section_rect r = shared;
  // Edges are clamped to the frame and rounded down to even numbers, because one chroma sample
  // covers 2x2 pixels. Edges 101,51,741,531 become 100,50,740,530, a 640x480 crop.
  r.left = std::clamp(r.left, 0, in.width) & ~1;
  r.top = std::clamp(r.top, 0, in.height) & ~1;
  r.right = std::clamp(r.right, r.left, in.width) & ~1;
  r.bottom = std::clamp(r.bottom, r.top, in.height) & ~1;
  // An empty rectangle, or one wholly outside the frame, selects the whole picture instead of
  // failing.
  if (r.width() <= 0 || r.height() <= 0) r = {0, 0, in.width & ~1, in.height & ~1};
  const int32_t w = r.width(), h = r.height();
  if (w <= 0 || h <= 0) return false;
  i420->resize(static_cast<size_t>(w) * h * 3 / 2);
  const uint8_t* y = in.i420.data();
  const uint8_t* u = y + static_cast<size_t>(in.width) * in.height;
  const uint8_t* v = u + static_cast<size_t>(in.width / 2) * (in.height / 2);
  uint8_t* oy = i420->data();
  uint8_t* ou = oy + static_cast<size_t>(w) * h;
  uint8_t* ov = ou + static_cast<size_t>(w / 2) * (h / 2);
  for (int32_t row = 0; row < h; ++row) {
    std::memcpy(oy + static_cast<size_t>(row) * w, y + static_cast<size_t>(r.top + row) * in.width + r.left, w);
  }
  for (int32_t row = 0; row < h / 2; ++row) {
    const size_t from = static_cast<size_t>(r.top / 2 + row) * (in.width / 2) + r.left / 2;
    std::memcpy(ou + static_cast<size_t>(row) * (w / 2), u + from, w / 2);
    std::memcpy(ov + static_cast<size_t>(row) * (w / 2), v + from, w / 2);
  }
  *width = w;
  *height = h;
  return true;
}

bool write_png(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& i420) {
  if (width <= 0 || height <= 0 || i420.size() < static_cast<size_t>(width) * height * 3 / 2) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // Cairo returns an error surface rather than null, so it is destroyed on this path too.
    cairo_surface_destroy(surface);
    return false;
  }
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may work from stale contents.
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* y = i420.data();
  const uint8_t* u = y + static_cast<size_t>(width) * height;
  const uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
  for (int32_t row = 0; row < height; ++row) {
    uint32_t* line = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
    for (int32_t col = 0; col < width; ++col) {
      const int c = y[static_cast<size_t>(row) * width + col] - 16;
      // The min keeps an odd last column inside its chroma row: at width 5, column 4 uses sample
      // 1, not 2.
      const size_t ci = static_cast<size_t>(row / 2) * (width / 2) + std::min(col / 2, width / 2 - 1);
      const int d = u[ci] - 128, e = v[ci] - 128;
      // Fixed-point conversion from video-range YUV, scaled by 256 with 128 added for rounding.
      // With neutral chroma, Y 16 gives 0 and Y 235 gives 65390 >> 8 = 255.
      const uint8_t r = clip((298 * c + 409 * e + 128) >> 8);
      const uint8_t g = clip((298 * c - 100 * d - 208 * e + 128) >> 8);
      const uint8_t b = clip((298 * c + 516 * d + 128) >> 8);
      line[col] = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Drains ready slots and returns how many blocks were taken, not bytes; 0 means nothing new or a
// ring not yet set up. On -1, blocks taken earlier in the same call stay in pcm and stay consumed.
// format ends up describing the last block read.
int read_sound(uint8_t* s, size_t size, std::vector<uint8_t>* pcm, sound_format* format) {
  if (s == nullptr || size < kRingHeader + kSlot || size > 0x40000000) return -1;
  const uint32_t first = load32(s + 12);
  if (first == 0) return 0;  // not initialised yet
  if (first != kRingHeader) return -1;
  int taken = 0;
  for (;;) {
    const uint32_t read_at = load32(s + 4);
    if (read_at < first || read_at + kSlot > size || (read_at - first) % kSlot != 0) return -1;
    uint8_t* slot = s + read_at;
    if (load16(slot + 18) != 1) break;  // nothing written there (0) or being written (2)
    const uint32_t block = u32(slot + 24);
    if (block < 31 || block - 31 > kSlot - kChunkAt || u16(slot + 28) != 204) return -1;
    // The block length counts 31 bytes besides the sound, one more than the 30 between offsets 24
    // and 54.
    const uint32_t length = block - 31;
    format->sample_rate = u32(slot + 34);
    format->channels = u32(slot + 38);
    format->bits = u32(slot + 42);
    pcm->insert(pcm->end(), slot + kChunkAt, slot + kChunkAt + length);
    // The slot is freed after its bytes are copied; the release store keeps that order, so a
    // writer that sees 0 cannot overwrite sound still being read.
    store16(slot + 18, 0);
    uint32_t next = read_at + kSlot;
    // Wraps when no whole slot is left. In a ring of 8208 bytes the slots start at 16, 2064, 4112
    // and 6160, and 8208 goes back to 16.
    if (next > size - kSlot) next = first;
    store32(s + 4, next);
    ++taken;
  }
  return taken;
}

bool write_wav(const std::string& path, const sound_format& f, const std::vector<uint8_t>& pcm) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  put_u32(h + 4, static_cast<uint32_t>(36 + pcm.size()));
  put_u32(h + 16, 16);
  h[20] = 1;  // PCM
  h[22] = static_cast<uint8_t>(f.channels);
  put_u32(h + 24, f.sample_rate);
  // 48000 Hz, 2 channels and 16 bits give 4 bytes per sample frame and 192000 bytes per second.
  const uint32_t block_align = f.channels * f.bits / 8;
  put_u32(h + 28, f.sample_rate * block_align);
  h[32] = static_cast<uint8_t>(block_align);
  h[34] = static_cast<uint8_t>(f.bits);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, static_cast<uint32_t>(pcm.size()));
  bool ok = std::fwrite(h, 1, sizeof h, out) == sizeof h;
  if (!pcm.empty()) ok = ok && std::fwrite(pcm.data(), 1, pcm.size(), out) == pcm.size();
  // fclose comes first so the file is closed even after a failed write, and its result catches
  // errors in flushing buffered data.
  return std::fclose(out) == 0 && ok;
}

}  // namespace outside::room
