#include "media/receive/as_web_client_lite_render.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "media/base/ports.h"
#include "media/engine/module_manager.h"

namespace Pelam {
namespace {

constexpr uint32_t kWebBlock = 64;
constexpr uint32_t kWebMaxBlocks = 10000;
constexpr uint32_t kWebHeaderSlot = 1024;
constexpr uint32_t kWebMaxCursorSide = 1000;
constexpr int kWebQuality[2] = {40, 85};
constexpr int kWebJpegFlags = 1026;
constexpr uint8_t kStateLow = 0, kStateHigh = 1, kStateSent = 2;

std::atomic<int> g_webPngBitDepth{8};

// What libpng's callbacks reach through its io pointer.
struct WebPngContext {
  std::jmp_buf jump;
  std::vector<uint8_t>* out;
};

// The bound png_get_io_ptr, for the callbacks (one libpng for the process).
std::atomic<void* (*)(void*)> g_webPngGetIoPtr{nullptr};

// Appends to the output, growing it as needed; an allocation failure is a libpng error.
void WebPngWrite(void* png, unsigned char* data, size_t length) {
  auto* context = static_cast<WebPngContext*>(g_webPngGetIoPtr.load()(png));
  try {
    context->out->insert(context->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    std::longjmp(context->jump, 1);
  }
}

// libpng requires its error function not to return: it jumps back into the renderer's WritePng.
void WebPngError(void* png, const char*) {
  auto* context = static_cast<WebPngContext*>(g_webPngGetIoPtr.load()(png));
  std::longjmp(context->jump, 1);
}

void WebPngWarning(void*, const char*) {}

// A record while the picture's tiles are coded: its JPEG bytes by offset into the JPEG buffer
// (which may grow under later tiles) or in a header slot.
struct WebPendingTile {
  ASWebTileRecord record;
  int headerSlot;  // -1: record.data is an offset into the JPEG buffer
  size_t offset;
};

class CASWebClientLiteRender final : public CTqnUnknown, public IASInput, public IASInputGuard, public IInputExtra {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  ~CASWebClientLiteRender() override { Stop(); }

  bool Start(IASWebClientLiteRenderCallback* callback);

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
    if (iid == IInputExtra::kIID) return GetInterface(static_cast<IInputExtra*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                        const PelamPoint* position, uint32_t timeMs) override;
  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t timeMs) override;
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT ReceiveExtra(const char* name, const void* data, uint32_t length) override;

 private:
  void Stop();
  bool WritePng(const uint8_t* rgba, uint32_t width, uint32_t height);
  // Codes one tile at the end of the JPEG buffer and appends its records; false when TurboJPEG
  // fails or the buffer cannot grow.
  bool CodeTile(const uint8_t* const planes[3], const int strides[3], uint32_t width, uint32_t height,
                int level, uint32_t blockNumber, const ASWebTileRecord& place);
  uint8_t Classify(uint32_t bx, uint32_t by, uint32_t blockW, uint32_t blockH, uint8_t previous) const;

  CASInputGuard m_guard;
  IASWebClientLiteRenderCallback* m_pCallback = nullptr;
  CTurboJpegLib* m_pJpeg = nullptr;
  CLibPngLib* m_pPng = nullptr;
  void* m_compressor = nullptr;
  plat::sync::critical_section m_lock{0};

  // Tile coder.
  std::vector<uint8_t> m_frames;  // two picture copies
  uint32_t m_current = 0;         // which copy is the current one
  size_t m_frameBytes = 0;
  bool m_hasPrevious = false;
  uint32_t m_prevFormat = 0, m_prevWidth = 0, m_prevHeight = 0;
  PelamRect m_prevRect{};
  std::vector<uint8_t> m_qpMap;
  std::vector<uint8_t> m_states;
  std::vector<uint8_t> m_jpeg;
  size_t m_jpegUsed = 0;
  uint8_t m_headers[3 * kWebHeaderSlot] = {};
  uint32_t m_headerLength[2] = {};
  bool m_headerSent[2] = {};
  std::vector<WebPendingTile> m_tiles;
  // Geometry of the picture being coded.
  const uint8_t* m_planes[3] = {};
  const uint8_t* m_prevPlanes[3] = {};
  int m_strides[3] = {};
  bool m_i420 = true;
  uint32_t m_rectW = 0, m_rectH = 0;

  // Cursor.
  uint32_t m_cursorId = 0;
  std::vector<uint8_t> m_cursor;
  std::vector<uint8_t> m_pngOut;
};

bool CASWebClientLiteRender::Start(IASWebClientLiteRenderCallback* callback) {
  if (callback == nullptr) return false;
  m_states.assign(kWebMaxBlocks, kStateLow);
  m_pJpeg = CModuleManager::Instance().AcquireTurboJpeg();
  if (m_pJpeg == nullptr || m_pJpeg->tjInitCompress == nullptr || m_pJpeg->tjCompressFromYUVPlanes == nullptr ||
      m_pJpeg->TJBUFSIZE == nullptr) {
    return false;
  }
  m_compressor = m_pJpeg->tjInitCompress();
  if (m_compressor == nullptr) return false;
  m_pPng = CModuleManager::Instance().AcquireLibPng();
  if (m_pPng == nullptr || m_pPng->png_create_write_struct == nullptr || m_pPng->png_get_io_ptr == nullptr) {
    return false;
  }
  g_webPngGetIoPtr.store(m_pPng->png_get_io_ptr);
  m_pCallback = callback;
  return true;
}

void CASWebClientLiteRender::Stop() {
  if (m_compressor != nullptr && m_pJpeg != nullptr && m_pJpeg->tjDestroy != nullptr) m_pJpeg->tjDestroy(m_compressor);
  m_compressor = nullptr;
  if (m_pJpeg != nullptr) CModuleManager::Instance().ReleaseTurboJpeg(m_pJpeg);
  m_pJpeg = nullptr;
  if (m_pPng != nullptr) CModuleManager::Instance().ReleaseLibPng(m_pPng);
  m_pPng = nullptr;
  m_frames.clear();
  m_jpeg.clear();
  m_cursor.clear();
  m_pngOut.clear();
  m_pCallback = nullptr;
}

HRESULT CASWebClientLiteRender::ReceiveExtra(const char* name, const void* data, uint32_t length) {
  if (name == nullptr || std::strcmp(name, "decode_qp_info") != 0) return PELAM_OK;
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  try {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr) length = 0;
    m_qpMap.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    m_qpMap.clear();
  }
  return PELAM_OK;
}

// ---- pointer ----

HRESULT CASWebClientLiteRender::DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                                              const PelamPoint* position, uint32_t) {
  if (!IsValidCursorImage(image) || drawnSize == nullptr || position == nullptr) return PELAM_E_FAIL;
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  const auto w = static_cast<uint32_t>(image->width);
  const auto h = static_cast<uint32_t>(image->height);
  const float sx = static_cast<float>(drawnSize->width) / static_cast<float>(w);
  const float sy = static_cast<float>(drawnSize->height) / static_cast<float>(h);
  const PelamRect rect{position->x - static_cast<int32_t>(sx * static_cast<float>(image->hotX)),
                       position->y - static_cast<int32_t>(sy * static_cast<float>(image->hotY)), drawnSize->width,
                       drawnSize->height};
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  if (!m_cursor.empty() && m_cursor.size() == bytes && cursorId == m_cursorId) {
    m_pCallback->OnCursorMove(&rect);
    return PELAM_OK;
  }
  try {
    m_cursor.resize(bytes);
  } catch (const std::bad_alloc&) {
    m_cursor.clear();
    return PELAM_E_OUTOFMEMORY;
  }
  uint8_t* d = m_cursor.data();
  for (uint32_t r = 0; r < h; ++r) {
    if (image->bitsPerPixel == 32) {
      const uint8_t* s = image->color + static_cast<size_t>(r) * image->stride;
      for (uint32_t k = 0; k < w; ++k, s += 4, d += 4) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
      }
      continue;
    }
    const uint8_t* andRow = image->mask + static_cast<size_t>(r) * image->stride;
    const uint8_t* xorRow = image->color + static_cast<size_t>(r) * image->stride;
    for (uint32_t k = 0; k < w; ++k, d += 4) {
      const int bit = 7 - static_cast<int>(k % 8);
      const bool a = ((andRow[k / 8] >> bit) & 1) != 0;
      const bool x = ((xorRow[k / 8] >> bit) & 1) != 0;
      const uint8_t v = x && !a ? 255 : 0;
      d[0] = d[1] = d[2] = v;
      d[3] = !x && a ? 0 : 255;
    }
  }
  m_cursorId = cursorId;
  if (w > kWebMaxCursorSide || h > kWebMaxCursorSide) return PELAM_E_FAIL;
  if (!WritePng(m_cursor.data(), w, h)) return PELAM_E_FAIL;
  const PelamSize size{static_cast<int32_t>(w), static_cast<int32_t>(h)};
  m_pCallback->OnCursorImage(m_pngOut.data(), static_cast<uint32_t>(m_pngOut.size()), &size, &rect);
  return PELAM_OK;
}

// libpng's errors jump back here; the write callback grows the output as it goes (a pointer's
// PNG can exceed its pixel bytes).
bool CASWebClientLiteRender::WritePng(const uint8_t* rgba, uint32_t width, uint32_t height) {
  const CLibPngLib& p = *m_pPng;
  if (p.png_create_info_struct == nullptr || p.png_set_write_fn == nullptr || p.png_set_IHDR == nullptr ||
      p.png_write_info == nullptr || p.png_write_row == nullptr || p.png_write_end == nullptr ||
      p.png_destroy_write_struct == nullptr || p.png_get_io_ptr == nullptr) {
    return false;
  }
  m_pngOut.clear();
  try {
    m_pngOut.reserve(static_cast<size_t>(width) * height * 4 + 1024);
  } catch (const std::bad_alloc&) {
    return false;
  }
  WebPngContext context{};
  context.out = &m_pngOut;
  void* volatile png = p.png_create_write_struct("1.6.21", nullptr, reinterpret_cast<void*>(&WebPngError),
                                                 reinterpret_cast<void*>(&WebPngWarning));
  if (png == nullptr) return false;
  void* volatile info = nullptr;
  const int depth = g_webPngBitDepth.load();
  // Nothing with a destructor lives from here to the end of the writing: an error jumps back.
  if (setjmp(context.jump) != 0) {
    void* pp = png;
    void* ip = info;
    p.png_destroy_write_struct(&pp, ip != nullptr ? &ip : nullptr);
    return false;
  }
  p.png_set_write_fn(png, &context, reinterpret_cast<void (*)(void*, unsigned char*, size_t)>(&WebPngWrite),
                     [](void*) {});
  info = p.png_create_info_struct(png);
  if (info == nullptr) {
    void* pp = png;
    p.png_destroy_write_struct(&pp, nullptr);
    return false;
  }
  p.png_set_IHDR(png, info, width, height, depth, 6, 0, 0, 0);
  p.png_write_info(png, info);
  for (uint32_t r = 0; r < height; ++r) p.png_write_row(png, rgba + static_cast<size_t>(r) * width * 4);
  p.png_write_end(png, info);
  void* pp = png;
  void* ip = info;
  p.png_destroy_write_struct(&pp, &ip);
  return true;
}

// ---- tiles ----

uint8_t CASWebClientLiteRender::Classify(uint32_t bx, uint32_t by, uint32_t blockW, uint32_t blockH,
                                         uint8_t previous) const {
  const uint32_t x0 = bx * kWebBlock;
  const uint32_t y0 = by * kWebBlock;
  bool differs = false;
  for (int plane = 0; plane < 3 && !differs; ++plane) {
    uint32_t px = x0, py = y0, pw = blockW, ph = blockH;
    if (plane > 0 && m_i420) {
      px = x0 / 2;
      py = y0 / 2;
      pw = (blockW + 1) / 2;
      ph = (blockH + 1) / 2;
    }
    for (uint32_t r = 0; r < ph && !differs; ++r) {
      const size_t at = static_cast<size_t>(py + r) * m_strides[plane] + px;
      differs = std::memcmp(m_planes[plane] + at, m_prevPlanes[plane] + at, pw) != 0;
    }
  }
  if (!differs) return previous == kStateLow ? kStateHigh : kStateSent;
  if (m_qpMap.empty()) return kStateLow;
  const uint32_t mapW = (m_rectW + 15) / 16;
  const uint32_t mapH = (m_rectH + 15) / 16;
  uint64_t sum = 0;
  uint32_t cells = 0;
  for (uint32_t cy = by * 4; cy < by * 4 + 4 && cy < mapH; ++cy) {
    for (uint32_t cx = bx * 4; cx < bx * 4 + 4 && cx < mapW; ++cx) {
      const size_t at = static_cast<size_t>(cy) * mapW + cx;
      const uint8_t v = at < m_qpMap.size() ? m_qpMap[at] : 0;
      sum += v != 0 ? v : 30;
      ++cells;
    }
  }
  return sum < 28ull * cells ? kStateHigh : kStateLow;
}

bool CASWebClientLiteRender::CodeTile(const uint8_t* const planes[3], const int strides[3], uint32_t width,
                                      uint32_t height, int level, uint32_t blockNumber, const ASWebTileRecord& place) {
  // Every tile gets TurboJPEG's worst case of room: it writes without reallocating.
  const unsigned long room = m_pJpeg->TJBUFSIZE(static_cast<int>(width), static_cast<int>(height));
  if (m_jpeg.size() - m_jpegUsed < room) {
    try {
      m_jpeg.resize(m_jpegUsed + room + 4096);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  unsigned char* out = m_jpeg.data() + m_jpegUsed;
  unsigned long size = 0;
  const unsigned char* p[3] = {planes[0], planes[1], planes[2]};
  if (m_pJpeg->tjCompressFromYUVPlanes(m_compressor, p, static_cast<int>(width), strides, static_cast<int>(height),
                                       m_i420 ? 2 : 0, &out, &size, kWebQuality[level], kWebJpegFlags) != 0 ||
      out != m_jpeg.data() + m_jpegUsed || size > room) {
    return false;
  }
  uint8_t* jpeg = out;
  const size_t offset = m_jpegUsed;
  m_jpegUsed += size;

  // Walk the markers up to the start of scan; move the baseline frame header right before it.
  size_t at = 2;
  size_t sofAt = 0, sofLength = 0, sosAt = 0;
  bool walked = size >= 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8;
  while (walked && at + 4 <= size) {
    if (jpeg[at] != 0xFF) {
      walked = false;
      break;
    }
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xDA) {
      sosAt = at;
      break;
    }
    const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > size) {
      walked = false;
      break;
    }
    if (marker == 0xC0 && sofLength == 0) {
      sofAt = at;
      sofLength = 2 + length;
    }
    at += 2 + length;
  }
  WebPendingTile tile{};
  tile.record = place;
  tile.record.blockNumber = blockNumber;
  tile.headerSlot = -1;
  if (!walked || sosAt == 0 || sofLength == 0 || sofLength > kWebHeaderSlot) {
    tile.record.length = static_cast<uint32_t>(size);
    tile.record.type = kASWebTileWhole;
    tile.record.quality = 0;
    tile.offset = offset;
    m_tiles.push_back(tile);
    return true;
  }
  uint8_t* work = m_headers + 2 * kWebHeaderSlot;
  std::memcpy(work, jpeg + sofAt, sofLength);
  std::memmove(jpeg + sofAt, jpeg + sofAt + sofLength, sosAt - (sofAt + sofLength));
  std::memcpy(jpeg + sosAt - sofLength, work, sofLength);
  const size_t headerLength = sosAt - sofLength;

  if (!m_headerSent[level] && headerLength < kWebHeaderSlot) {
    std::memcpy(m_headers + level * kWebHeaderSlot, jpeg, headerLength);
    m_headerLength[level] = static_cast<uint32_t>(headerLength);
    m_headerSent[level] = true;
    WebPendingTile header{};
    header.record.length = static_cast<uint32_t>(headerLength);
    header.record.type = kASWebTileHeader;
    header.record.quality = static_cast<uint8_t>(level + 1);
    header.headerSlot = level;
    m_tiles.push_back(header);
  }
  if (m_headerSent[level] && m_headerLength[level] == headerLength &&
      std::memcmp(m_headers + level * kWebHeaderSlot, jpeg, headerLength) == 0) {
    tile.record.length = static_cast<uint32_t>(size - headerLength);
    tile.record.type = kASWebTileWithoutHeader;
    tile.record.quality = static_cast<uint8_t>(level + 1);
    tile.offset = offset + headerLength;
  } else {
    tile.record.length = static_cast<uint32_t>(size);
    tile.record.type = kASWebTileWhole;
    tile.record.quality = 0;
    tile.offset = offset;
  }
  m_tiles.push_back(tile);
  return true;
}

HRESULT CASWebClientLiteRender::Deliver(uint32_t, const uint8_t* data, uint32_t length, const VideoFormat* format,
                                        const PelamRect* visible, const PelamRect*, uint32_t,
                                        const PelamPoint* cursorSpace, uint32_t) {
  if (format == nullptr || visible == nullptr || data == nullptr || length == 0) return PELAM_E_FAIL;
  if (format->format != 1 && format->format != 6) return PELAM_E_FAIL;
  const uint32_t width = format->width;
  const uint32_t height = format->height;
  if (width == 0 || height == 0) return PELAM_E_FAIL;
  const PelamRect r = *visible;
  if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0) return PELAM_E_FAIL;
  if (static_cast<uint64_t>(r.x) + static_cast<uint64_t>(r.width) > width ||
      static_cast<uint64_t>(r.y) + static_cast<uint64_t>(r.height) > height) {
    return PELAM_E_FAIL;
  }
  const bool i420 = format->format == 1;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  const uint64_t need = i420 ? pixels * 3 / 2 : pixels * 3;
  if (length != need) return PELAM_E_FAIL;
  const uint32_t blocksX = (static_cast<uint32_t>(r.width) + kWebBlock - 1) / kWebBlock;
  const uint32_t blocksY = (static_cast<uint32_t>(r.height) + kWebBlock - 1) / kWebBlock;
  // The block-state store holds 10000 blocks: larger rectangles are refused.
  if (static_cast<uint64_t>(blocksX) * blocksY > kWebMaxBlocks) return PELAM_E_FAIL;

  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  const bool same = m_hasPrevious && m_prevWidth == width && m_prevHeight == height &&
                    m_prevFormat == format->format && m_prevRect.width == r.width && m_prevRect.height == r.height;
  try {
    if (m_frameBytes != need || m_frames.size() != 2 * need) {
      m_frames.assign(static_cast<size_t>(2 * need), 0);
      m_frameBytes = static_cast<size_t>(need);
    }
  } catch (const std::bad_alloc&) {
    m_frames.clear();
    m_frameBytes = 0;
    m_hasPrevious = false;
    return PELAM_E_FAIL;
  }
  uint8_t* current = m_frames.data() + m_current * m_frameBytes;
  const uint8_t* previous = m_frames.data() + (1 - m_current) * m_frameBytes;
  std::memcpy(current, data, m_frameBytes);

  m_i420 = i420;
  const uint32_t cw = i420 ? width / 2 : width;
  const uint32_t ch = i420 ? height / 2 : height;
  const size_t planeOffset[3] = {0, static_cast<size_t>(width) * height,
                                 static_cast<size_t>(width) * height + static_cast<size_t>(cw) * ch};
  m_strides[0] = static_cast<int>(width);
  m_strides[1] = m_strides[2] = static_cast<int>(cw);
  const uint32_t cx = i420 ? static_cast<uint32_t>(r.x) / 2 : static_cast<uint32_t>(r.x);
  const uint32_t cy = i420 ? static_cast<uint32_t>(r.y) / 2 : static_cast<uint32_t>(r.y);
  for (int p = 0; p < 3; ++p) {
    const size_t origin = p == 0 ? static_cast<size_t>(r.y) * width + r.x : static_cast<size_t>(cy) * cw + cx;
    m_planes[p] = current + planeOffset[p] + origin;
    m_prevPlanes[p] = previous + planeOffset[p] + origin;
  }
  m_rectW = static_cast<uint32_t>(r.width);
  m_rectH = static_cast<uint32_t>(r.height);

  uint64_t high = 0, low = 0, sent = 0;
  for (uint32_t by = 0; by < blocksY; ++by) {
    for (uint32_t bx = 0; bx < blocksX; ++bx) {
      uint8_t& state = m_states[by * blocksX + bx];
      if (same) {
        const uint32_t bw = std::min(kWebBlock, m_rectW - bx * kWebBlock);
        const uint32_t bh = std::min(kWebBlock, m_rectH - by * kWebBlock);
        state = Classify(bx, by, bw, bh, state);
      } else {
        state = kStateLow;
      }
      (state == kStateHigh ? high : state == kStateLow ? low : sent) += 1;
    }
  }

  m_tiles.clear();
  m_jpegUsed = 0;
  bool ok = true;
  const auto blocks = static_cast<size_t>(blocksX) * blocksY;
  if (static_cast<int64_t>(424 * high + 24 * low) - 24 > static_cast<int64_t>(550 * high + 1250 * sent)) {
    std::memset(m_states.data(), kStateLow, blocks);
    const ASWebTileRecord place{static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y), m_rectW, m_rectH, nullptr, 0,
                                0, 0, 0};
    ok = CodeTile(m_planes, m_strides, m_rectW, m_rectH, 0, 0, place);
  } else {
    for (uint32_t by = 0; by < blocksY && ok; ++by) {
      for (uint32_t bx = 0; bx < blocksX && ok; ++bx) {
        const uint8_t state = m_states[by * blocksX + bx];
        if (state == kStateSent) continue;
        const uint32_t bw = std::min(kWebBlock, m_rectW - bx * kWebBlock);
        const uint32_t bh = std::min(kWebBlock, m_rectH - by * kWebBlock);
        const uint8_t* planes[3];
        for (int p = 0; p < 3; ++p) {
          const uint32_t px = p > 0 && i420 ? bx * kWebBlock / 2 : bx * kWebBlock;
          const uint32_t py = p > 0 && i420 ? by * kWebBlock / 2 : by * kWebBlock;
          planes[p] = m_planes[p] + static_cast<size_t>(py) * m_strides[p] + px;
        }
        const ASWebTileRecord place{static_cast<uint32_t>(r.x) + bx * kWebBlock,
                                    static_cast<uint32_t>(r.y) + by * kWebBlock, bw, bh, nullptr, 0, 0, 0, 0};
        ok = CodeTile(planes, m_strides, bw, bh, state, 1 + by * blocksX + bx, place);
      }
    }
  }
  if (!ok) {
    // The picture is lost: the next one is coded whole.
    m_hasPrevious = false;
    return PELAM_E_FAIL;
  }

  m_hasPrevious = true;
  m_prevFormat = format->format;
  m_prevWidth = width;
  m_prevHeight = height;
  m_prevRect = r;
  m_current = 1 - m_current;

  const PelamSize imageSize{r.width, r.height};
  for (WebPendingTile& t : m_tiles) {
    t.record.data = t.headerSlot >= 0 ? m_headers + t.headerSlot * kWebHeaderSlot : m_jpeg.data() + t.offset;
    const ASWebTileInfo info{t.record.blockNumber, t.record.type, t.record.quality};
    m_pCallback->OnTile(t.record.data, t.record.length, &t.record, &imageSize, cursorSpace, &info);
  }
  return PELAM_OK;
}

}  // namespace

HRESULT CreateASWebClientLiteRender(IASWebClientLiteRenderCallback* callback, ITqnUnknown** render) {
  return CreateInstance<CASWebClientLiteRender>(IID_ITqnUnknown, reinterpret_cast<void**>(render),
                                                [callback](CASWebClientLiteRender* r) { return r->Start(callback); });
}

void SetWebClientPngBitDepthForTesting(int depth) { g_webPngBitDepth.store(depth != 0 ? depth : 8); }

}  // namespace Pelam
