/*
 * Keeps one share picture and one cursor picture and composes output frames from the two. A new
 * picture is checked, stored as planar 4:2:0 or 24-bit rows and composed; a cursor update replaces
 * the cursor and composes the stored picture again. Composition copies the picture into an
 * allocated frame and blends the cursor in, then the selector may narrow the visible rectangle
 * before delivery. The frame delivered last stays referenced so that an unchanged picture can be
 * sent again without work, and it must be released before another is composed.
 */
#include "media/nodes/as_converter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/engine/pixel_routines.h"
#include "media/nodes/data_grabbers.h"

namespace Pelam {

namespace {

// Share format codes.
enum : uint32_t {
  // Deliver tests the range from kShareI420 to kShareI444, so the codes must stay contiguous. Both
  // planar codes are stored as 4:2:0, the four 32-bit codes as top-down 24-bit rows.
  kShareI420 = 1,
  kShare32TopDown = 2,
  kShare32BottomUp = 3,
  kShare32SwapTopDown = 4,
  kShare32SwapBottomUp = 5,
  kShareI444 = 6,
};

// Rounds down to even, also below zero: 5 gives 4 and -3 gives -4.
inline int32_t Even(int32_t v) { return v & ~1; }

}  // namespace

CASData2VideoFrameConverter::CASData2VideoFrameConverter(IASRegionSelector* selector, IVideoFrameAllocator* allocator)
    : m_pAllocator(allocator), m_pSelector(selector) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

CASData2VideoFrameConverter::~CASData2VideoFrameConverter() {
  ReleaseLastFrame();
  m_picture.Free();
  m_cursorPicture.Free();
  m_scratch.Free();
  m_process.Reset();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

HRESULT CASData2VideoFrameConverter::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
  if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
  if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

void CASData2VideoFrameConverter::CGuard::OnConnected() { m_owner->ReleaseLastFrame(); }

// A picture with id 0 that follows is still no repeat, because the repeat test in Deliver also
// needs m_pLastFrame.
void CASData2VideoFrameConverter::CGuard::OnDisconnected() {
  m_owner->ReleaseLastFrame();
  m_owner->m_lastFrameId = 0;
  m_owner->m_lastCursorId = 0;
  m_owner->DropPicture();
  m_owner->m_cursorPicture.Free();
  m_owner->m_scratch.Free();
}

void CASData2VideoFrameConverter::ReleaseLastFrame() {
  if (m_pLastFrame != nullptr) m_pLastFrame->Release();
  m_pLastFrame = nullptr;
}

void CASData2VideoFrameConverter::DropPicture() {
  m_picture.Free();
  m_format = VideoFormat{};
  m_rect = PelamRect{};
}

HRESULT CASData2VideoFrameConverter::Deliver(uint32_t frameId, const uint8_t* data, uint32_t length,
                                             const VideoFormat* format, const PelamRect* visible,
                                             const PelamRect* changed, uint32_t changedCount,
                                             const PelamPoint* cursorSpace, uint32_t timeMs) {
  // ---- checks: nothing changes on a refusal ----
  if (data == nullptr || length == 0 || format == nullptr || visible == nullptr) return PELAM_E_INVALIDARG;
  if (changed == nullptr && changedCount > 0) return PELAM_E_INVALIDARG;
  const uint32_t code = format->format, cs = format->colorSpace;
  const uint64_t W = format->width, H = format->height;
  // W and H are at most 16384 from here on, so the 64-bit products below cannot overflow, and the
  // largest, 16384 x 16384 x 4 = 1073741824, also fits 32 bits.
  if (W == 0 || H == 0 || W > kMaxSharePictureSide || H > kMaxSharePictureSide) return PELAM_E_INVALIDARG;
  // A negative coordinate or size turns into a value above 2147483647 here and fails the
  // comparison with W or H.
  const uint64_t rx = uint32_t(visible->x), ry = uint32_t(visible->y);
  const uint64_t rw = uint32_t(visible->width), rh = uint32_t(visible->height);
  if (rx > W || ry > H || rw > W || rh > H || rw == 0 || rh == 0) return PELAM_E_INVALIDARG;
  if (code < kShareI420 || code > kShareI444) return PELAM_E_INVALIDARG;
  if (code == kShareI420 && ((W | H) & 1) != 0) return PELAM_E_INVALIDARG;
  if (cs > 1) return PELAM_E_INVALIDARG;
  // The stored size (even for 4:4:4) must hold the rectangle, and the data the picture.
  const uint64_t SW = code == kShareI444 ? (W & ~uint64_t(1)) : W;
  const uint64_t SH = code == kShareI444 ? (H & ~uint64_t(1)) : H;
  if (rx + rw > SW || ry + rh > SH) return PELAM_E_INVALIDARG;
  uint64_t needed = 0;
  if (code == kShareI420) needed = W * H * 3 / 2;
  else if (code == kShareI444) needed = 3 * SW * SH;
  else needed = W * H * 4;
  if (length < needed) return PELAM_E_INVALIDARG;

  // ---- a repeated picture ----
  if (frameId == m_lastFrameId && changedCount == 0 && m_pLastFrame != nullptr) {
    const VideoFrameExtraInfo info{kDefaultFrameRate, VIDEO_EXTRA_CONTENT | VIDEO_EXTRA_REPEATED};
    m_out.Deliver(m_pLastFrame, timeMs, &info);
    return PELAM_OK;
  }
  // From here until a new frame is delivered there is none to repeat, so after a failure the same
  // id is processed in full.
  ReleaseLastFrame();

  // ---- the stored form ----
  const uint64_t S = uint64_t(Bitmap24Stride(int64_t(W)));
  // The size of m_picture becomes the length of each composed frame. 4:2:0 input keeps its whole
  // length, even beyond what the format needs.
  const uint64_t stored = code == kShareI420 ? length : code == kShareI444 ? SW * SH * 3 / 2 : S * H;
  if (!m_picture.SetSize(uint32_t(stored))) {
    DropPicture();
    return PELAM_E_OUTOFMEMORY;
  }
  uint8_t* pic = m_picture.Data();
  const int32_t w32 = int32_t(W), h32 = int32_t(H);
  switch (code) {
    case kShareI420:
      std::memcpy(pic, data, length);
      break;
    case kShare32TopDown:
      Convert32To24(h32, data, w32 * 4, pic, int32_t(S), w32);
      break;
    case kShare32BottomUp:
      // Starts at the last row and walks up with a negative stride, so the stored rows run
      // top-down. At 1280 x 720 the first row read is at byte 3681280.
      Convert32To24(h32, data + (H - 1) * W * 4, -w32 * 4, pic, int32_t(S), w32);
      break;
    case kShare32SwapTopDown:
      Convert32To24Swap(h32, data, w32 * 4, pic, int32_t(S), w32);
      break;
    case kShare32SwapBottomUp:
      Convert32To24Swap(h32, data + (H - 1) * W * 4, -w32 * 4, pic, int32_t(S), w32);
      break;
    case kShareI444: {
      const int32_t sw = int32_t(SW), sh = int32_t(SH);
      const uint64_t plane = SW * SH;
      // The three source planes lie one after the other, sw bytes a row. In the result U and V
      // take a quarter plane each behind Y: at 1280 x 720 they start at 921600 and 1152000.
      const bool ok = !m_failI444 &&
                      m_process.ConvertI444ToI420(data, data + plane, data + 2 * plane, sw, pic, pic + plane,
                                                  pic + plane * 5 / 4, sw, sw / 2, sw, sh);
      m_failI444 = false;
      if (!ok) {
        // The buffer already has the new size: format and rectangle must not stay the old ones.
        DropPicture();
        return PELAM_E_FAIL;
      }
      break;
    }
    default:
      break;
  }

  // ---- stored format and rectangle ----
  if (code == kShareI444) {
    // The code stays kShareI444 although the stored bytes are now 4:2:0; Compose treats both
    // planar codes alike.
    m_format = VideoFormat{code, cs, uint32_t(SW), uint32_t(SH)};
    int32_t x = visible->x, y = visible->y, w = visible->width, h = visible->height;
    // The rectangle shrinks to even edges inside the old one, because a chroma sample covers 2 x 2
    // pixels. x 3 with width 10 becomes x 4 with width 9, which Even cuts to 8.
    if (x & 1) {
      ++x;
      --w;
    }
    if (y & 1) {
      ++y;
      --h;
    }
    m_rect = PelamRect{x, y, Even(w), Even(h)};
  } else {
    m_format = *format;
    m_rect = *visible;
  }
  m_lastFrameId = frameId;
  // Zero means that no cursor is drawn: Compose and SelectRegion test these values before dividing
  // by them.
  m_cursorSpace[0] = cursorSpace != nullptr ? uint32_t(cursorSpace->x) : 0;
  m_cursorSpace[1] = cursorSpace != nullptr ? uint32_t(cursorSpace->y) : 0;
  return ComposeAndDeliver(timeMs);
}

HRESULT CASData2VideoFrameConverter::DeliverCursor(uint32_t cursorId, const CursorImage* image,
                                                   const PelamSize* drawnSize, const PelamPoint* position,
                                                   uint32_t timeMs) {
  if (!IsValidCursorImage(image) || drawnSize == nullptr || position == nullptr) return PELAM_E_FAIL;
  const uint32_t bytes = uint32_t(image->width) * uint32_t(image->height) * 4;  // at most 4096 x 4096 x 4
  // An unchanged cursor makes no new frame. Pixels are not compared, so a new cursor picture needs
  // a new id to be noticed when its size and position stay the same.
  if (cursorId == m_lastCursorId && m_cursorPicture.Data() != nullptr && m_cursorPicture.Size() == bytes &&
      position->x == m_position.x && position->y == m_position.y && drawnSize->width == m_drawn.width &&
      drawnSize->height == m_drawn.height)
    return PELAM_OK;
  if (!m_cursorPicture.SetSize(bytes)) return PELAM_E_OUTOFMEMORY;
  ConvertCursorToBgra(*image, m_cursorPicture.Data());
  m_lastCursorId = cursorId;
  m_cursorRecord = *image;
  m_drawn = *drawnSize;
  m_position = *position;
  // Scales the hot spot to the drawn size and moves the origin back by it. A picture 32 wide,
  // drawn 64 wide, with hot spot 8 and position 100 has its origin at 100 - 16 = 84.
  const float fx = float(drawnSize->width) / float(image->width);
  const float fy = float(drawnSize->height) / float(image->height);
  m_origin = PelamRect{Sat32(int64_t(position->x) - TruncSat(float(image->hotX) * fx)),
                       Sat32(int64_t(position->y) - TruncSat(float(image->hotY) * fy)), drawnSize->width,
                       drawnSize->height};
  if (m_picture.Data() == nullptr || m_picture.Size() == 0) return PELAM_OK;
  // ComposeAndDeliver overwrites m_pLastFrame without releasing it, so the old frame has to go
  // first.
  ReleaseLastFrame();
  return ComposeAndDeliver(timeMs);
}

HRESULT CASData2VideoFrameConverter::ComposeAndDeliver(uint32_t timeMs) {
  IVideoFrame* frame = Compose();
  if (frame == nullptr) return PELAM_E_FAIL;
  const bool jumped = SelectRegion(frame);
  const VideoFrameExtraInfo info{kDefaultFrameRate,
                                 VIDEO_EXTRA_CONTENT | (jumped ? uint32_t(VIDEO_EXTRA_CONTENT_JUMPED) : 0u)};
  m_out.Deliver(frame, timeMs, &info);
  // The reference that came from Compose moves into m_pLastFrame, so it is neither raised nor
  // released here.
  m_pLastFrame = frame;
  return PELAM_OK;
}

// Returns a frame whose reference the caller takes over; a failure after Alloc has succeeded
// releases it before returning null.
IVideoFrame* CASData2VideoFrameConverter::Compose() {
  if (m_pAllocator == nullptr) return nullptr;
  IVideoFrame* frame = nullptr;
  const uint32_t length = m_picture.Size();
  if (m_pAllocator->Alloc(length, &frame) != 0 || frame == nullptr) return nullptr;
  uint8_t* data = nullptr;
  frame->GetData(&data);
  std::memcpy(data, m_picture.Data(), length);
  frame->SetLength(length);
  const bool planar = m_format.format == kShareI420 || m_format.format == kShareI444;
  const VideoFormat out = planar ? VideoFormat{VIDEO_FORMAT_I420, m_format.colorSpace, m_format.width, m_format.height}
                                 : VideoFormat{VIDEO_FORMAT_BGR24, 0, m_format.width, m_format.height};
  frame->SetFormat(&out);
  // The cursor; a failed overlay fails the composition.
  if (m_cursorPicture.Data() != nullptr && m_cursorPicture.Size() != 0 && m_cursorSpace[0] != 0 &&
      m_cursorSpace[1] != 0) {
    // Cursor values are in units of m_cursorSpace; they are scaled to the visible rectangle and
    // shifted by its corner. For a rectangle 1920 wide at x 100 and a cursor space 960 wide, sx is
    // 2 and an origin of 84 lands at 168 + 100 = 268.
    const float sx = float(m_rect.width) / float(m_cursorSpace[0]);
    const float sy = float(m_rect.height) / float(m_cursorSpace[1]);
    PelamRect dst{Sat32(int64_t(TruncSat(float(m_origin.x) * sx)) + m_rect.x),
                  Sat32(int64_t(TruncSat(float(m_origin.y) * sy)) + m_rect.y), TruncSat(sx * float(m_drawn.width)),
                  TruncSat(sy * float(m_drawn.height))};
    const int32_t cw = m_cursorRecord.width, ch = m_cursorRecord.height;
    PelamRect src{0, 0, cw, ch};
    const PelamRect bounds{0, 0, int32_t(m_format.width), int32_t(m_format.height)};
    // The bounds are the whole picture, not the visible rectangle; src is cut along with dst so
    // that the remaining part still matches.
    if (ClipRectMapped(&dst, bounds, &src)) {
      // Rounding of the proportional cut never reads outside the cursor picture.
      if (src.x < 0) src.x = 0;
      if (src.y < 0) src.y = 0;
      if (src.width > cw - src.x) src.width = cw - src.x;
      if (src.height > ch - src.y) src.height = ch - src.y;
      const uint8_t* cursor = m_cursorPicture.Data();
      const int32_t W = int32_t(m_format.width), H = int32_t(m_format.height);
      if (planar) {
        // Chroma is shared by 2 x 2 pixels, so start and size are rounded down to even in both
        // source and target.
        const int32_t n = Even(src.width), m = Even(src.height);
        const int32_t left = Even(dst.x), top = Even(dst.y);
        const int32_t right = left + Even(dst.width), bottom = top + Even(dst.height);
        // A cursor cut to less than two pixels either way is not drawn.
        if (src.width > 1 && src.height > 1 && right > left && bottom > top) {
          // Scratch layout: 2 x nm bytes at s, then U and V with nm / 4 each. A 16 x 16 cursor has
          // nm 256 and needs 640 bytes, with U at 512 and V at 576.
          const uint64_t nm = uint64_t(n) * uint64_t(m);
          if (!m_scratch.SetSize(uint32_t(nm * 5 / 2))) {
            frame->Release();
            return nullptr;
          }
          uint8_t* s = m_scratch.Data();
          const uint8_t* from = cursor + (int64_t(Even(src.y)) * cw + Even(src.x)) * 4;
          const bool ok =
              m_process.ConvertRgb32ToI420Alpha(m_format.colorSpace == 0 ? 1 : 0, from, cw * 4, s, n, n / 2,
                                                s + 2 * nm, s + 2 * nm + nm / 4, n, m) &&
              m_process.BlendI420(s, s + 2 * nm, s + 2 * nm + nm / 4, n, n / 2, n, m, data,
                                  data + int64_t(W) * H, data + int64_t(W) * H * 5 / 4, W, W / 2, W, H, left, top,
                                  right, bottom);
          if (!ok) {
            frame->Release();
            return nullptr;
          }
        }
      } else if (src.width > 0 && src.height > 0 && dst.width > 0 && dst.height > 0) {
        // At equal size the cursor is blended straight from its picture, starting at src.
        // Otherwise the cut part is first scaled into the scratch buffer and blended from 0, 0.
        // The blend is given the row length in pixels, the scaler in bytes.
        if (dst.width == src.width && dst.height == src.height) {
          BlendBgraOverBgr24(dst.x, W, cursor, cw, src.x, src.y, src.width, src.height, data, dst.y);
        } else {
          if (!m_scratch.SetSize(uint32_t(uint64_t(dst.width) * uint64_t(dst.height) * 4))) {
            frame->Release();
            return nullptr;
          }
          ScaleBilinear32(cursor + (int64_t(src.y) * cw + src.x) * 4, cw * 4, src.width, src.height,
                          m_scratch.Data(), dst.width * 4, dst.width, dst.height);
          BlendBgraOverBgr24(dst.x, W, m_scratch.Data(), dst.width, 0, 0, dst.width, dst.height, data, dst.y);
        }
      }
    }
  }
  frame->SetRect(&m_rect);
  frame->SetRotation(0);
  return frame;
}

// Works relative to the corner of the visible rectangle that Compose set. m_lastRegion is kept in
// the same terms, so a visible rectangle that merely moves is no jump.
bool CASData2VideoFrameConverter::SelectRegion(IVideoFrame* frame) {
  PelamRect r{};
  frame->GetRect(&r);
  PelamRect g{};
  HRESULT hr = PELAM_E_FAIL;
  if (m_pSelector != nullptr) {
    const PelamSize size{r.width, r.height};
    const bool cursor = m_cursorPicture.Data() != nullptr && m_cursorPicture.Size() != 0 && m_cursorSpace[0] != 0 &&
                        m_cursorSpace[1] != 0;
    PelamPoint point{};
    PelamRect cursorRect{};
    if (cursor) {
      const float sx = float(r.width) / float(m_cursorSpace[0]);
      const float sy = float(r.height) / float(m_cursorSpace[1]);
      point = PelamPoint{TruncSat(float(m_position.x) * sx), TruncSat(float(m_position.y) * sy)};
      cursorRect = PelamRect{TruncSat(float(m_origin.x) * sx), TruncSat(float(m_origin.y) * sy),
                             TruncSat(float(m_drawn.width) * sx), TruncSat(float(m_drawn.height) * sy)};
    }
    hr = m_pSelector->SelectRegion(&size, cursor ? &point : nullptr, cursor ? &cursorRect : nullptr, &g);
  }
  if (hr != 0) {
    // Without a selector, or on a nonzero result, the frame keeps its rectangle, and the next
    // chosen region is compared with the whole of it.
    m_lastRegion = PelamRect{0, 0, r.width, r.height};
    return false;
  }
  VideoFormat f{};
  frame->GetFormat(&f);
  if (f.format == VIDEO_FORMAT_I420) g = PelamRect{Even(g.x), Even(g.y), Even(g.width), Even(g.height)};
  const PelamRect nr{Sat32(int64_t(r.x) + g.x), Sat32(int64_t(r.y) + g.y), g.width, g.height};
  frame->SetRect(&nr);
  // A change of size or a move of more than 80 pixels is a jump: x from 100 to 180 is not, to 181
  // is. m_lastRegion starts empty, so a first region with a nonzero size counts as one.
  const bool jumped = g.width != m_lastRegion.width || g.height != m_lastRegion.height ||
                      std::llabs(int64_t(g.x) - m_lastRegion.x) > 80 || std::llabs(int64_t(g.y) - m_lastRegion.y) > 80;
  m_lastRegion = g;
  return jumped;
}

HRESULT CreateASData2VideoFrameConverter(IASRegionSelector* selector, IVideoFrameAllocator* allocator,
                                         ITqnUnknown** out) {
  return CreateInstance<CASData2VideoFrameConverter>(
      IID_ITqnUnknown, reinterpret_cast<void**>(out), [allocator](auto*) { return allocator != nullptr; }, selector,
      allocator);
}

uint32_t PackAnnotationColor(const AnnotationColor* color) {
  if (color == nullptr) return 0;
  float a = color->opacity;
  // NaN needs its own test because both range comparisons are false for it, and converting it to
  // an integer would be undefined.
  if (std::isnan(a) || a < 0.0f) a = 0.0f;
  if (a > 1.0f) a = 1.0f;
  // Components 0x12, 0x34 and 0x56 with opacity 0.5 give 0x7F563412, since 127.5 is cut to 127.
  return uint32_t(color->component[0] & 0xFF) | uint32_t(color->component[1] & 0xFF) << 8 |
         uint32_t(color->component[2] & 0xFF) << 16 | uint32_t(uint32_t(a * 255.0f) & 0xFF) << 24;
}

}  // namespace Pelam
