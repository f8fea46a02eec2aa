/*
 * Puts a stored background picture behind the person in video frames and builds a new I420 frame
 * for each one it can process. Receive drops frames over the rate, then under the lock passes a
 * waiting background to the algorithm and calls ReplaceFrame; DeliverProduced sends on the new
 * frame, or the input when there is none. ReplaceFrame checks the frame, allocates the output and
 * leaves the pixel work to the derived class's ReplaceRegion, which finds its source planes with
 * LocateFrameRegion. Init must succeed before frames arrive, since the output comes from its
 * allocator. The loading, delivery and layout helpers are free functions that hold no state.
 */
#include "media/nodes/background_replacers.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "media/engine/bitmap_helpers.h"

namespace Pelam {

// ---- the background picture of a bitmap ----

bool LoadBitmapBgra(plat::win::hbitmap bitmap, BitmapBgra* out) {
  if (out == nullptr) return false;
  int32_t width = 0, height = 0;
  if (!util_get_bitmap_size(bitmap, &width, &height) || width <= 0 || height <= 0) return false;
  // From here the pixels belong to the caller's picture, which must end in FreeBitmapBgra or
  // StoreBitmapBgra.
  uint8_t* pixels = util_bitmap_to_bgra(bitmap);
  if (pixels == nullptr) return false;
  *out = BitmapBgra{pixels, kBackgroundBgra, width, height, width * 4};
  return true;
}

// Clears the pixel pointer but keeps format, size and stride: SetBackground still reads them after
// StoreBitmapBgra has freed the pixels.
void FreeBitmapBgra(BitmapBgra* picture) {
  if (picture == nullptr) return;
  util_virtual_free(picture->pixels);
  picture->pixels = nullptr;
}

HRESULT StoreBitmapBgra(BitmapBgra* picture, CHeapMem* store) {
  // Multiplied in 64 bits, because the store takes a 32-bit size: 40000 x 30000 gives 160000 x
  // 30000 = 4,800,000,000 bytes, which is refused here instead of wrapping to 505,032,704 and
  // being overrun by the copy.
  const uint64_t bytes = uint64_t(picture->stride) * uint64_t(picture->height);
  HRESULT hr = PELAM_E_FAIL;
  if (bytes <= UINT32_MAX && store->SetSize(uint32_t(bytes))) {
    std::memcpy(store->Data(), picture->pixels, size_t(bytes));
    hr = PELAM_OK;
  }
  FreeBitmapBgra(picture);
  return hr;
}

void DeliverProduced(CVideoOutput& out, IVideoFrame* frame, IVideoFrame* produced, uint32_t timeMs,
                     const VideoFrameExtraInfo* extra) {
  if (produced == nullptr) {
    out.Deliver(frame, timeMs, extra);
    return;
  }
  VideoFrameExtraInfo info;
  const VideoFrameExtraInfo* pass = nullptr;
  if (extra != nullptr) {
    // The caller's record is const and describes the input frame, so the flag is cleared in a
    // copy. The copy lives on this stack and is valid only during Deliver.
    info = *extra;
    ClearVideoFrameExtraFlags(&info, VIDEO_EXTRA_REPEATED);
    pass = &info;
  }
  out.Deliver(produced, timeMs, pass);
  // Gives up the reference that came with the allocation, so this must follow Deliver. The input
  // frame's reference is not touched on either path.
  produced->Release();
}

// ---- the shared node ----

bool CVideoBackgroundReplacerBase::Init(IVideoFrameAllocator* allocator) {
  if (allocator == nullptr) return false;
  m_pAllocator = allocator;
  m_pAllocator->AddRef();
  return true;
}

// The null test covers a node whose Init failed. The derived part is already destroyed here, so
// ResetAlgorithm cannot be used; each derived destructor resets its own m_process.
CVideoBackgroundReplacerBase::~CVideoBackgroundReplacerBase() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

HRESULT CVideoBackgroundReplacerBase::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  // Each interface is a separate base with its own address inside the object, so the cast must
  // name the interface asked for.
  if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
  if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
  if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
  if (iid == IVideoBackgroundReplacer::kIID) return GetInterface(static_cast<IVideoBackgroundReplacer*>(this), ppv);
  if (iid == IInnerBackgroundHelper::kIID) return GetInterface(static_cast<IInnerBackgroundHelper*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CVideoBackgroundReplacerBase::SetBackground(plat::win::hbitmap bitmap) {
  BitmapBgra picture;
  // The bitmap is converted before the lock is taken, so a frame in Receive waits only for the
  // copy into the store.
  if (!LoadBitmapBgra(bitmap, &picture)) return PELAM_E_INVALIDARG;
  std::lock_guard<plat::sync::critical_section> g(m_lock);
  if (const HRESULT hr = StoreBitmapBgra(&picture, &m_background); hr != PELAM_OK) return hr;
  m_bgFormat = picture.format;
  m_bgWidth = picture.width;
  m_bgHeight = picture.height;
  m_bgStride = picture.stride;
  // The algorithm is not called here: Receive hands the picture over before it replaces the next
  // frame. A second bitmap set before then overwrites the first, which the algorithm never sees.
  m_backgroundChanged = 1;
  m_hasBackground = 1;
  return PELAM_OK;
}

// Goes straight to the algorithm and bypasses m_background. m_backgroundChanged stays as it is, so
// a bitmap still waiting from SetBackground reaches the algorithm after this picture, at the next
// frame. When the algorithm refuses the pixels, m_hasBackground keeps its earlier value.
HRESULT CVideoBackgroundReplacerBase::SetBackgroundRgb888(const uint8_t* pixels, int32_t stride, int32_t width,
                                                          int32_t height) {
  if (!SetAlgorithmBackground(kBackgroundRgb888, pixels, stride, width, height)) return PELAM_E_FAIL;
  m_hasBackground = 1;
  return PELAM_OK;
}

HRESULT CVideoBackgroundReplacerBase::SetBackgroundRgba(const uint8_t* pixels, int32_t stride, int32_t width,
                                                        int32_t height) {
  if (!SetAlgorithmBackground(kBackgroundRgba, pixels, stride, width, height)) return PELAM_E_FAIL;
  m_hasBackground = 1;
  return PELAM_OK;
}

HRESULT CVideoBackgroundReplacerBase::SetBackgroundBgra(const uint8_t* pixels, int32_t stride, int32_t width,
                                                        int32_t height) {
  if (!SetAlgorithmBackground(kBackgroundBgra, pixels, stride, width, height)) return PELAM_E_FAIL;
  m_hasBackground = 1;
  return PELAM_OK;
}

HRESULT CVideoBackgroundReplacerBase::Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  if (frame == nullptr) return PELAM_E_INVALIDARG;
  // A dropped frame counts as success and is not delivered at all. The test comes before the
  // background check, so the rate limit holds without a background too.
  if (m_limiter.ShouldDrop(timeMs)) return PELAM_OK;
  IVideoFrame* produced = nullptr;
  {
    // Guards the stored picture against SetBackground. The block ends before delivery, so the
    // consumers downstream run without this lock.
    std::lock_guard<plat::sync::critical_section> g(m_lock);
    if (m_hasBackground) {
      if (m_backgroundChanged) {
        SetAlgorithmBackground(m_bgFormat, m_background.Data(), m_bgStride, m_bgWidth, m_bgHeight);
        // The size and format fields keep their old values, but they are read again only after
        // SetBackground has refilled them together with the store.
        m_background.Free();
        m_backgroundChanged = 0;  // also when the algorithm refused it
      }
      produced = ReplaceFrame(frame);
    }
  }
  DeliverProduced(m_out, frame, produced, timeMs, extra);
  return PELAM_OK;
}

IVideoFrame* CVideoBackgroundReplacerBase::ReplaceFrame(IVideoFrame* frame) {
  FrameDescription d;
  if (!ReadFrameRegion(frame, &d)) return nullptr;  // such a frame passes unchanged
  const VideoFormat& vf = d.format;
  const PelamRect& r = d.rect;
  const int32_t degrees = d.rotation;
  uint8_t* data = d.data;
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return nullptr;
  // Rounded down to even, because 4:2:0 chroma has half the width and height: a 641 x 361 region
  // gives 640 x 360. ReadFrameRegion requires at least 2 x 2, so neither becomes 0.
  const int32_t w = r.width & ~1, h = r.height & ~1;
  const uint64_t bytes = uint64_t(w) * uint64_t(h) * 3 / 2;
  if (bytes > UINT32_MAX) return nullptr;
  IVideoFrame* out = nullptr;
  if (m_pAllocator->Alloc(uint32_t(bytes), &out) != PELAM_OK || out == nullptr) return nullptr;
  uint8_t* dy = nullptr;
  out->GetData(&dy);
  out->SetLength(uint32_t(bytes));
  // The planes lie back to back: for 640 x 360, U starts at 230400, V at 288000, and the total is
  // 345600 bytes. With both sides even, the divisions leave no remainder.
  uint8_t* du = dy + int64_t(w) * h;
  uint8_t* dv = dy + int64_t(w) * h * 5 / 4;
  if (!ReplaceRegion(vf.format, data, vf, r, w, h, degrees, dy, du, dv)) {
    // The half-made frame is dropped, and null makes Receive send the input instead.
    out->Release();
    return nullptr;
  }
  const VideoFormat of{VIDEO_FORMAT_I420, OutputColorSpace(vf), uint32_t(w), uint32_t(h)};
  // The output holds just the region, so its rectangle starts at 0, 0 wherever the region lay in
  // the source.
  const PelamRect orect{0, 0, w, h};
  out->SetFormat(&of);
  out->SetRect(&orect);
  out->SetRotation(degrees);
  return out;
}

// Rounds a row up to a multiple of 4 bytes: width 5 needs 15 bytes, (120 + 31) / 8 = 18, and
// clearing the low two bits gives 16.
int32_t Stride24(int64_t width) { return int32_t(((width * 24 + 31) / 8) & ~int64_t(3)); }

// Computes addresses without checking them; ReadFrameRegion must have accepted the frame first.
FrameRegion LocateFrameRegion(uint32_t format, const uint8_t* d, const VideoFormat& vf, const PelamRect& r) {
  const int64_t W = vf.width, H = vf.height, x = r.x, y = r.y;
  switch (format) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_YV12: {
      // For 640 x 480 and a region at 64, 32, the first chroma plane is entered at 307200 + 16 x
      // 320 + 32 = 312352 and the second 76800 bytes later, at 389152.
      const uint8_t* c1 = d + W * H + (y / 2) * (W / 2) + x / 2;
      const uint8_t* c2 = c1 + (W / 2) * (H / 2);
      if (format == VIDEO_FORMAT_YV12) std::swap(c1, c2);  // V comes first in memory
      return {d + y * W + x, c1, c2, int32_t(W), int32_t(W / 2)};
    }
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_UYVY: return {d + y * 2 * W + 2 * x, nullptr, nullptr, int32_t(2 * W), 0};
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_RGB24: {
      const int64_t s = Stride24(W);
      return {d + y * s + 3 * x, nullptr, nullptr, int32_t(s), 0};
    }
    case VIDEO_FORMAT_BGR24VFLIP:
    case VIDEO_FORMAT_RGB24VFLIP: {
      const int64_t s = Stride24(W);
      // The top row is stored last, so picture row y is memory row H - 1 - y: with H = 480 and y =
      // 32 reading starts at row 447, and the negative stride then moves down the picture.
      return {d + (H - 1) * s - y * s + 3 * x, nullptr, nullptr, int32_t(-s), 0};
    }
    case VIDEO_FORMAT_BGRA32: return {d + y * 4 * W + 4 * x, nullptr, nullptr, int32_t(4 * W), 0};
    case VIDEO_FORMAT_NV12:
    case VIDEO_FORMAT_NV21:
      // x is not halved for the chroma: two pixels share one two-byte pair, so pixel 64 belongs to
      // pair 32, at byte 64.
      return {d + y * W + x, d + W * H + (y / 2) * W + x, nullptr, int32_t(W), int32_t(W)};
    default: return {nullptr, nullptr, nullptr, 0, 0};
  }
}

uint64_t FrameLayoutBytes(uint32_t format, uint32_t width, uint32_t height) {
  const uint64_t W = width, H = height;
  if (W == 0 || H == 0) return 0;
  switch (format) {
    case VIDEO_FORMAT_I420:
    // Width and height are halved separately, as LocateFrameRegion does: 5 x 5 takes 25 + 2 x 4 =
    // 33 bytes.
    case VIDEO_FORMAT_YV12: return W * H + 2 * ((W / 2) * (H / 2));
    case VIDEO_FORMAT_NV12:
    case VIDEO_FORMAT_NV21: return W * H + W * (H / 2);
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_UYVY: return 2 * W * H;
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_BGR24VFLIP:
    case VIDEO_FORMAT_RGB24:
    // A buffer may end right after the last pixel: 5 x 2 needs 16 + 15 = 31 bytes, not 32.
    case VIDEO_FORMAT_RGB24VFLIP: return uint64_t(Stride24(int64_t(W))) * (H - 1) + 3 * W;
    case VIDEO_FORMAT_BGRA32:
    case VIDEO_FORMAT_RGBA32: return 4 * W * H;
    default: return 0;
  }
}

bool ReadFrameRegion(IVideoFrame* frame, FrameDescription* out) {
  uint32_t length = 0;
  frame->GetFormat(&out->format);
  frame->GetData(&out->data);
  frame->GetLength(&length);
  frame->GetRect(&out->rect);
  frame->GetRotation(&out->rotation);
  PelamRect& r = out->rect;
  // r refers to the caller's record, so the full rectangle is what ReplaceFrame sees as well.
  if (r.width == 0 || r.height == 0) r = PelamRect{0, 0, int32_t(out->format.width), int32_t(out->format.height)};
  // The bytes must hold the whole layout (24-bit rows padded to 4 bytes) and the region must lie
  // in the picture: either would otherwise be read past.
  const uint64_t needed = FrameLayoutBytes(out->format.format, out->format.width, out->format.height);
  // A need of 0 means an unknown format or an empty picture. The length test is skipped then; an
  // empty picture fails the rectangle test below, and an unknown format is refused later by
  // ReplaceRegion.
  if (needed != 0 && uint64_t(length) < needed) return false;
  // The sums are 64-bit, so a large offset cannot overflow past the test. In a picture 640 wide, x
  // = 600 allows a width of 40 but not 41.
  return out->data != nullptr && r.x >= 0 && r.y >= 0 && r.width >= 2 && r.height >= 2 &&
         int64_t(r.x) + r.width <= int64_t(out->format.width) &&
         int64_t(r.y) + r.height <= int64_t(out->format.height);
}

// ---- on the video processing library ----

CVideoBackgroundReplacer::~CVideoBackgroundReplacer() { m_process.Reset(); }

bool CVideoBackgroundReplacer::SetAlgorithmBackground(int32_t format, const uint8_t* pixels, int32_t stride,
                                                      int32_t width, int32_t height) {
  switch (format) {
    case kBackgroundRgb888: return m_process.SetReplacementBackgroundRgb888(pixels, stride, width, height);
    case kBackgroundRgba: return m_process.SetReplacementBackgroundRgba(pixels, stride, width, height);
    // Bitmaps from SetBackground take this path, as LoadBitmapBgra marks each picture
    // kBackgroundBgra.
    case kBackgroundBgra: return m_process.SetReplacementBackgroundRgb32(pixels, stride, width, height);
    default: return false;
  }
}

bool CVideoBackgroundReplacer::ReplaceRegion(uint32_t format, const uint8_t* data, const VideoFormat& vf,
                                             const PelamRect& r, int32_t w, int32_t h, int32_t degrees,
                                             uint8_t* dy, uint8_t* du, uint8_t* dv) {
  const FrameRegion s = LocateFrameRegion(format, data, vf, r);
  if (format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_YV12) {
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 3 / 2;
    // Planar sources are first converted to NV12, the one input layout used for the library's
    // replacement here. The scratch buffer is a member shared between frames, which works because
    // Receive calls this under the node's lock.
    if (!m_scratch.SetSize(uint32_t(bytes))) return false;
    uint8_t* ny = m_scratch.Data();
    uint8_t* nuv = ny + int64_t(w) * h;
    if (!m_process.ConvertI420ToNv12(s.p0, s.p1, s.p2, s.s0, s.s1, ny, nuv, w, w, h)) return false;
    return m_process.ReplaceBackgroundNv12(degrees, ny, nuv, w, w, h, dy, du, dv, w, w / 2, w, h);
  }
  if (format == VIDEO_FORMAT_NV12)
    return m_process.ReplaceBackgroundNv12(degrees, s.p0, s.p1, s.s0, w, h, dy, du, dv, w, w / 2, w, h);
  // Other formats are refused before their planes are used, so the frame passes unchanged.
  return false;
}

// ---- on the vision engine ----

CVideoBackgroundReplacer_FWB::~CVideoBackgroundReplacer_FWB() { m_process.Reset(); }

bool CVideoBackgroundReplacer_FWB::SetAlgorithmBackground(int32_t format, const uint8_t* pixels, int32_t stride,
                                                          int32_t width, int32_t height) {
  switch (format) {
    case kBackgroundRgb888: return m_process.SetBackgroundRgb888(pixels, stride, width, height);
    case kBackgroundRgba: return m_process.SetBackgroundRgba(pixels, stride, width, height);
    case kBackgroundBgra: return m_process.SetBackgroundBgra(pixels, stride, width, height);
    default: return false;
  }
}

// For the 24-bit and BGRA sources the source's word is not carried over to the I420 output; the
// other formats handled by ReplaceRegion keep theirs.
uint32_t CVideoBackgroundReplacer_FWB::OutputColorSpace(const VideoFormat& vf) const {
  switch (vf.format) {
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_BGR24VFLIP:
    case VIDEO_FORMAT_RGB24:
    case VIDEO_FORMAT_RGB24VFLIP:
    case VIDEO_FORMAT_BGRA32: return 0;
    default: return vf.colorSpace;
  }
}

bool CVideoBackgroundReplacer_FWB::ReplaceRegion(uint32_t format, const uint8_t* data, const VideoFormat& vf,
                                                 const PelamRect& r, int32_t w, int32_t h, int32_t degrees,
                                                 uint8_t* dy, uint8_t* du, uint8_t* dv) {
  const FrameRegion s = LocateFrameRegion(format, data, vf, r);
  const int32_t c = w / 2;
  switch (format) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_YV12:
      // One call serves both formats, since LocateFrameRegion has already put the YV12 planes in
      // U, V order.
      return m_process.ReplaceI420(degrees, s.p0, s.p1, s.p2, s.s0, s.s1, w, h, dy, du, dv, w, c, w, h);
    case VIDEO_FORMAT_YUY2: return m_process.ReplaceYuy2(degrees, s.p0, s.s0, w, h, dy, du, dv, w, c, w, h);
    case VIDEO_FORMAT_UYVY: return m_process.ReplaceUyvy(degrees, s.p0, s.s0, w, h, dy, du, dv, w, c, w, h);
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_BGR24VFLIP:
      // The bottom-up variant shares this call: its region starts at the top picture row and s0 is
      // negative.
      return m_process.ReplaceBgr24(degrees, s.p0, s.s0, w, h, dy, du, dv, w, c, w, h);
    case VIDEO_FORMAT_RGB24:
    case VIDEO_FORMAT_RGB24VFLIP:
      return m_process.ReplaceRgb24(degrees, s.p0, s.s0, w, h, dy, du, dv, w, c, w, h);
    case VIDEO_FORMAT_BGRA32: return m_process.ReplaceBgra(degrees, s.p0, s.s0, w, h, dy, du, dv, w, c, w, h);
    case VIDEO_FORMAT_NV12: return m_process.ReplaceNv12(degrees, s.p0, s.p1, s.s0, w, h, dy, du, dv, w, c, w, h);
    case VIDEO_FORMAT_NV21: return m_process.ReplaceNv21(degrees, s.p0, s.p1, s.s0, w, h, dy, du, dv, w, c, w, h);
    default: return false;  // 9 "rgba32" and 13 "mjpg" pass unchanged
  }
}

HRESULT CreateVideoBackgroundReplacer(IVideoFrameAllocator* allocator, IVideoBackgroundReplacer** out) {
  // The constructor takes no allocator, so Init has to run as part of creation; ReplaceFrame uses
  // m_pAllocator without a null test.
  return CreateInstance<CVideoBackgroundReplacer>(IVideoBackgroundReplacer::kIID, reinterpret_cast<void**>(out),
                                                  [allocator](CVideoBackgroundReplacer* r) { return r->Init(allocator); });
}

HRESULT CreateVideoBackgroundReplacer_FWB(IVideoFrameAllocator* allocator, IVideoBackgroundReplacer** out) {
  return CreateInstance<CVideoBackgroundReplacer_FWB>(
      IVideoBackgroundReplacer::kIID, reinterpret_cast<void**>(out),
      [allocator](CVideoBackgroundReplacer_FWB* r) { return r->Init(allocator); });
}

}  // namespace Pelam
