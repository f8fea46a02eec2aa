/*
 * Finds the colour to key out of a frame and replaces the background of passing frames, both
 * through m_process. For colour questions a frame is converted to padded RGB planes and turned by
 * its rotation; for extraction it is handed over in its own format and comes back as I420. A
 * colour, bitmap background or option is stored with a pending flag under m_lock, and Receive
 * passes the pending ones on before it extracts. Receive also keeps the frame it got, which is the
 * one the extractor's colour questions look at. Until a colour or background is set, no frame is
 * extracted.
 */
#include "media/nodes/background_extractor.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "media/engine/runtime_helpers.h"

namespace Pelam {

namespace {

// Zero counts as well. Other values, such as 360 or -90, make the callers give up on the frame.
bool IsQuarterTurn(int32_t degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

int32_t Round16(int32_t v) { return int32_t(RoundUp(uint32_t(v), 16)); }

}  // namespace

// ---- the colour helper ----

HRESULT CVideoBackgroundExtractHelper::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoBackgroundExtractHelper::kIID)
    return GetInterface(static_cast<IVideoBackgroundExtractHelper*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// The plane pointers in out point into its own buffers, so they hold only while out lives and is
// not filled again. The width of out is also the stride of its planes.
bool CVideoBackgroundExtractHelper::ToPlanar(IVideoFrame* frame, Planar* out) {
  FrameDescription d;
  if (!ReadFrameRegion(frame, &d)) return false;
  const PelamRect& R = d.rect;
  const int32_t ww = Round16(R.width), wh = Round16(R.height);
  const uint64_t plane = uint64_t(ww) * uint64_t(wh);
  // The size is computed in 64 bits and refused if it does not fit 32. 1920 x 1080 is padded to
  // 1920 x 1088, which gives 2088960 bytes a plane and 6266880 in all.
  if (plane * 3 > UINT32_MAX || !out->buffer.SetSize(uint32_t(plane * 3))) return false;
  uint8_t* r = out->buffer.Data();
  // The conversion is given w x h pixels but the detection the padded size; clearing makes the
  // padding black instead of leftover memory.
  std::memset(r, 0, size_t(plane * 3));
  uint8_t* g = r + plane;
  uint8_t* b = g + plane;
  const FrameRegion s = LocateFrameRegion(d.format.format, d.data, d.format, R);
  const int mode = d.format.colorSpace == 0 ? 1 : 0;  // colour mode 1: limited range
  const int w = R.width, h = R.height;
  bool ok = false;
  switch (d.format.format) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_YV12:
      ok = m_process.ConvertI420ToRgbPlanar(mode, s.p0, s.p1, s.p2, s.s0, s.s1, r, g, b, ww, w, h);
      break;
    case VIDEO_FORMAT_YUY2: ok = m_process.ConvertYuyvToRgbPlanar(mode, s.p0, s.s0, r, g, b, ww, w, h); break;
    case VIDEO_FORMAT_UYVY: ok = m_process.ConvertUyvyToRgbPlanar(mode, s.p0, s.s0, r, g, b, ww, w, h); break;
    case VIDEO_FORMAT_BGR24:
    // Flipped and unflipped formats share one call, so the row order has to be in the pointer and
    // stride from LocateFrameRegion.
    case VIDEO_FORMAT_BGR24VFLIP: ok = m_process.ConvertBgr888ToRgbPlanar(s.p0, s.s0, r, g, b, ww, w, h); break;
    case VIDEO_FORMAT_RGB24:
    case VIDEO_FORMAT_RGB24VFLIP: ok = m_process.ConvertRgb888ToRgbPlanar(s.p0, s.s0, r, g, b, ww, w, h); break;
    case VIDEO_FORMAT_BGRA32: ok = m_process.ConvertRgb32ToRgbPlanar(s.p0, s.s0, r, g, b, ww, w, h); break;
    case VIDEO_FORMAT_NV12: ok = m_process.ConvertNv12ToRgbPlanar(mode, s.p0, s.p1, s.s0, r, g, b, ww, w, h); break;
    case VIDEO_FORMAT_NV21: ok = m_process.ConvertNv21ToRgbPlanar(mode, s.p0, s.p1, s.s0, r, g, b, ww, w, h); break;
    default: return false;
  }
  if (!ok || !IsQuarterTurn(d.rotation)) return false;
  int32_t tw = ww, th = wh;
  // tw and th go in as the padded size and come back as the turned one: 1280 x 720 at 90 degrees
  // gives 720 x 1280. The number of pixels stays the same, so plane also fits the turned buffer.
  out->visible = RotateRect(PelamRect{0, 0, w, h}, d.rotation, &tw, &th);
  out->width = tw;
  out->height = th;
  if (d.rotation == 0) {
    out->r = r, out->g = g, out->b = b;
    return true;
  }
  if (!out->turned.SetSize(uint32_t(plane * 3))) return false;
  out->r = out->turned.Data();
  out->g = out->r + plane;
  out->b = out->g + plane;
  return m_process.RotateRgbPlanar(d.rotation, r, g, b, ww, ww, wh, out->r, out->g, out->b, tw, tw, th);
}

HRESULT CVideoBackgroundExtractHelper::DetectColor(IVideoFrame* frame, ExtractionColor* colour) {
  if (frame == nullptr || colour == nullptr) return PELAM_E_INVALIDARG;
  colour->detected = 255;
  Planar p;
  if (!ToPlanar(frame, &p)) return PELAM_E_FAIL;
  return m_process.DetectExtractionColor(p.r, p.g, p.b, p.width, p.width, p.height, &colour->value, colour->colour)
             ? PELAM_OK
             : PELAM_E_FAIL;
}

HRESULT CVideoBackgroundExtractHelper::SampleColor(IVideoFrame* frame, float x, float y, ExtractionColor* colour) {
  if (frame == nullptr || colour == nullptr) return PELAM_E_INVALIDARG;
  // Written as a negated test so that NaN, for which each comparison is false, is refused too.
  if (!(x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)) return PELAM_E_INVALIDARG;
  colour->detected = 255;
  Planar p;
  if (!ToPlanar(frame, &p)) return PELAM_E_FAIL;
  // The fractions refer to the visible part after the turn, not to the padded planes. With a
  // visible width of 1280 starting at 0, an x of 0.5 gives column 640.
  const int32_t px = int32_t(std::trunc(x * float(p.visible.width) + float(p.visible.x)));
  const int32_t py = int32_t(std::trunc(y * float(p.visible.height) + float(p.visible.y)));
  return m_process.SampleExtractionColor(px, py, p.r, p.g, p.b, p.width, p.width, p.height, &colour->value,
                                         colour->colour)
             ? PELAM_OK
             : PELAM_E_FAIL;
}

HRESULT CVideoBackgroundExtractHelper::DetectColorEx(IVideoFrame* frame, uint8_t* keyable, ExtractionColor* colour) {
  if (frame == nullptr || colour == nullptr || keyable == nullptr) return PELAM_E_INVALIDARG;
  Planar p;
  if (!ToPlanar(frame, &p)) return PELAM_E_FAIL;
  bool flag = false;
  if (!m_process.DetectExtractionColorEx(p.r, p.g, p.b, p.width, p.width, p.height, &colour->value,
                                         colour->colour, &flag))
    return PELAM_E_FAIL;
  *keyable = flag ? 1 : 0;
  return PELAM_OK;
}

HRESULT CreateVideoBackgroundExtractHelper(IVideoBackgroundExtractHelper** out) {
  return CreateInstance<CVideoBackgroundExtractHelper>(IVideoBackgroundExtractHelper::kIID,
                                                       reinterpret_cast<void**>(out), kNoInit);
}

// ---- the extractor ----

bool CVideoBackgroundExtractor::Init(IVideoFrameAllocator* allocator) {
  // Extract uses m_pAllocator without a null test and depends on this refusal.
  if (allocator == nullptr) return false;
  m_pAllocator = allocator;
  m_pAllocator->AddRef();
  return true;
}

CVideoBackgroundExtractor::~CVideoBackgroundExtractor() {
  m_process.Reset();
  ReleaseHeld();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// Callers other than the destructor hold m_lock. The null left behind tells DetectColor and
// SampleColor that there is no frame.
void CVideoBackgroundExtractor::ReleaseHeld() {
  if (m_pHeld != nullptr) m_pHeld->Release();
  m_pHeld = nullptr;
}

HRESULT CVideoBackgroundExtractor::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
  if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
  if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
  if (iid == IVideoBackgroundExtractor::kIID) return GetInterface(static_cast<IVideoBackgroundExtractor*>(this), ppv);
  if (iid == IInnerBackgroundHelper::kIID) return GetInterface(static_cast<IInnerBackgroundHelper*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CVideoBackgroundExtractor::OnConnect() {
  {
    // The held frame goes first, so a colour question cannot meet a frame from before the
    // connection. The scope ends before the guard is called, which keeps m_lock free while the
    // guard runs.
    std::lock_guard<plat::sync::critical_section> g(m_lock);
    ReleaseHeld();
  }
  return m_guard.OnConnect();
}

HRESULT CVideoBackgroundExtractor::OnDisconnect() {
  {
    std::lock_guard<plat::sync::critical_section> g(m_lock);
    ReleaseHeld();
  }
  return m_guard.OnDisconnect();
}

// Looks at the frame of the last Receive and keeps m_lock throughout, so that frame cannot be
// released midway and a Receive on another thread waits. The helper is made for this one call and
// works with its own m_process. Its failures, also PELAM_E_INVALIDARG for a null colour, come back
// as PELAM_E_FAIL.
HRESULT CVideoBackgroundExtractor::DetectColor(ExtractionColor* colour) {
  std::lock_guard<plat::sync::critical_section> g(m_lock);
  if (m_pHeld == nullptr) return PELAM_E_FAIL;
  CTqnPtr<IVideoBackgroundExtractHelper> helper;
  if (CreateVideoBackgroundExtractHelper(helper.Receive()) != PELAM_OK) return PELAM_E_FAIL;
  return helper->DetectColor(m_pHeld, colour) == PELAM_OK ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CVideoBackgroundExtractor::SampleColor(float x, float y, ExtractionColor* colour) {
  std::lock_guard<plat::sync::critical_section> g(m_lock);
  if (m_pHeld == nullptr) return PELAM_E_FAIL;
  CTqnPtr<IVideoBackgroundExtractHelper> helper;
  if (CreateVideoBackgroundExtractHelper(helper.Receive()) != PELAM_OK) return PELAM_E_FAIL;
  return helper->SampleColor(m_pHeld, x, y, colour) == PELAM_OK ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CVideoBackgroundExtractor::SetColor(const ExtractionColor* colour) {
  if (colour == nullptr) return PELAM_E_INVALIDARG;
  std::lock_guard<plat::sync::critical_section> g(m_lock);
  // Copied, so the caller's record need not outlive the call. Of two colours set between two
  // frames only the second reaches the library.
  m_color = *colour;
  m_colorPending = 1;
  m_configured = 1;
  return PELAM_OK;
}

HRESULT CVideoBackgroundExtractor::SetBackground(plat::win::hbitmap bitmap) {
  BitmapBgra picture;
  // The bitmap is read before the lock is taken, so a large one does not hold up Receive.
  if (!LoadBitmapBgra(bitmap, &picture)) return PELAM_E_INVALIDARG;
  std::lock_guard<plat::sync::critical_section> g(m_lock);
  if (const HRESULT hr = StoreBitmapBgra(&picture, &m_background); hr != PELAM_OK) return hr;
  // Set only after the pixels are stored, so a failed store neither announces a new size nor makes
  // a background pending.
  m_bgFormat = kBackgroundBgra;
  m_bgWidth = picture.width;
  m_bgHeight = picture.height;
  m_bgStride = picture.stride;
  m_backgroundPending = 1;
  m_configured = 1;
  return PELAM_OK;
}

HRESULT CVideoBackgroundExtractor::SetOption(uint8_t option) {
  std::lock_guard<plat::sync::critical_section> g(m_lock);
  // Waits here until a colour or background has set m_configured; Receive then passes it on ahead
  // of them.
  m_option = option;
  m_optionPending = 1;  // not enough to start extracting
  return PELAM_OK;
}

HRESULT CVideoBackgroundExtractor::SetBackgroundRgb888(const uint8_t* pixels, int32_t stride, int32_t width,
                                                       int32_t height) {
  // These pixels go to the library at once instead of waiting for a frame; a refusal leaves
  // m_configured as it was.
  if (!m_process.SetExtractionBackgroundRgb888(pixels, stride, width, height)) return PELAM_E_FAIL;
  m_configured = 1;
  return PELAM_OK;
}

HRESULT CVideoBackgroundExtractor::SetBackgroundRgba(const uint8_t* pixels, int32_t stride, int32_t width,
                                                     int32_t height) {
  if (!m_process.SetExtractionBackgroundRgba(pixels, stride, width, height)) return PELAM_E_FAIL;
  m_configured = 1;
  return PELAM_OK;
}

HRESULT CVideoBackgroundExtractor::SetBackgroundBgra(const uint8_t* pixels, int32_t stride, int32_t width,
                                                     int32_t height) {
  if (!m_process.SetExtractionBackgroundRgb32(pixels, stride, width, height)) return PELAM_E_FAIL;
  m_configured = 1;
  return PELAM_OK;
}

HRESULT CVideoBackgroundExtractor::Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  if (frame == nullptr) return PELAM_E_INVALIDARG;
  IVideoFrame* produced = nullptr;
  {
    std::lock_guard<plat::sync::critical_section> g(m_lock);
    // If the same frame comes again, the caller's own reference keeps it alive between this
    // release and the AddRef below.
    ReleaseHeld();
    m_pHeld = frame;
    m_pHeld->AddRef();
    if (m_configured) {
      // The library's answers are not checked; a refused setting is not tried again.
      if (m_optionPending) m_process.SetExtractionOption(m_option);
      m_optionPending = 0;
      if (m_colorPending)
        m_process.SetExtractionColor(m_color.value, m_color.colour[0], m_color.colour[1], m_color.colour[2]);
      m_colorPending = 0;
      if (m_backgroundPending) {
        const uint8_t* px = m_background.Data();
        switch (m_bgFormat) {
          case kBackgroundRgb888: m_process.SetExtractionBackgroundRgb888(px, m_bgStride, m_bgWidth, m_bgHeight); break;
          case kBackgroundRgba: m_process.SetExtractionBackgroundRgba(px, m_bgStride, m_bgWidth, m_bgHeight); break;
          default: m_process.SetExtractionBackgroundRgb32(px, m_bgStride, m_bgWidth, m_bgHeight); break;
        }
        // The pixels are dropped after one hand-over, so the library gets them once for each
        // SetBackground and not with every frame.
        m_background.Free();
      }
      m_backgroundPending = 0;
      produced = Extract();
    }
  }
  // Delivered outside the lock, so a slow consumer does not block setters on other threads.
  // produced is null when nothing was extracted; otherwise its reference goes along with the call,
  // as it is not released here.
  DeliverProduced(m_out, frame, produced, timeMs, extra);
  return PELAM_OK;
}

// The caller holds m_lock and has set m_pHeld. Null means that no picture was made; an output
// frame already allocated is released first.
IVideoFrame* CVideoBackgroundExtractor::Extract() {
  FrameDescription d;
  if (!ReadFrameRegion(m_pHeld, &d) || !IsQuarterTurn(d.rotation)) return nullptr;
  const PelamRect& R = d.rect;
  // Width is padded to 32, which makes the chroma stride c a multiple of 16, and height to 16.
  // 1900 x 1080 gives 1920 x 1088 and 3133440 bytes, with U at 2088960 and V at 2611200.
  const int32_t wo = int32_t(RoundUp(uint32_t(R.width), 32)), ho = Round16(R.height);
  const uint64_t bytes = uint64_t(wo) * uint64_t(ho) * 3 / 2;
  if (bytes > UINT32_MAX) return nullptr;
  IVideoFrame* out = nullptr;
  if (m_pAllocator->Alloc(uint32_t(bytes), &out) != PELAM_OK || out == nullptr) return nullptr;
  uint8_t* dy = nullptr;
  out->GetData(&dy);
  out->SetLength(uint32_t(bytes));
  uint8_t* du = dy + int64_t(wo) * ho;
  uint8_t* dv = du + int64_t(wo) * ho / 4;
  const FrameRegion s = LocateFrameRegion(d.format.format, d.data, d.format, R);
  // The target size is not swapped for 90 or 270 degrees: the picture keeps the orientation of its
  // source, and the result carries the same rotation.
  const int rot = d.rotation, w = R.width, h = R.height, c = wo / 2;
  bool ok = false;
  switch (d.format.format) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_YV12:
      ok = m_process.ExtractBackgroundI420(rot, s.p0, s.p1, s.p2, s.s0, s.s1, w, h, dy, du, dv, wo, c, w, h, ho);
      break;
    case VIDEO_FORMAT_YUY2: ok = m_process.ExtractBackgroundYuyv(rot, s.p0, s.s0, w, h, dy, du, dv, wo, c, w, h, ho); break;
    case VIDEO_FORMAT_UYVY: ok = m_process.ExtractBackgroundUyvy(rot, s.p0, s.s0, w, h, dy, du, dv, wo, c, w, h, ho); break;
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_BGR24VFLIP:
      ok = m_process.ExtractBackgroundBgr888(rot, s.p0, s.s0, w, h, dy, du, dv, wo, c, w, h, ho);
      break;
    case VIDEO_FORMAT_RGB24:
    case VIDEO_FORMAT_RGB24VFLIP:
      ok = m_process.ExtractBackgroundRgb888(rot, s.p0, s.s0, w, h, dy, du, dv, wo, c, w, h, ho);
      break;
    case VIDEO_FORMAT_BGRA32: ok = m_process.ExtractBackgroundRgb32(rot, s.p0, s.s0, w, h, dy, du, dv, wo, c, w, h, ho); break;
    case VIDEO_FORMAT_NV12:
      ok = m_process.ExtractBackgroundNv12(rot, s.p0, s.p1, s.s0, w, h, dy, du, dv, wo, c, w, h, ho);
      break;
    case VIDEO_FORMAT_NV21:
      ok = m_process.ExtractBackgroundNv21(rot, s.p0, s.p1, s.s0, w, h, dy, du, dv, wo, c, w, h, ho);
      break;
    default: break;
  }
  if (!ok) {
    out->Release();
    return nullptr;
  }
  // Output made from BGRA32 is marked as colour space 0; the other formats pass on the word of
  // their source.
  const uint32_t cs = d.format.format == VIDEO_FORMAT_BGRA32 ? 0 : d.format.colorSpace;
  const VideoFormat of{VIDEO_FORMAT_I420, cs, uint32_t(wo), uint32_t(ho)};
  // Only the region R was extracted, so it starts at 0, 0 in the new frame whatever its place in
  // the source. Columns from w and rows from h on are padding outside the rectangle.
  const PelamRect orect{0, 0, w, h};
  out->SetFormat(&of);
  out->SetRect(&orect);
  out->SetRotation(rot);
  return out;
}

HRESULT CreateVideoBackgroundExtractor(IVideoFrameAllocator* allocator, IVideoBackgroundExtractor** out) {
  return CreateInstance<CVideoBackgroundExtractor>(
      IVideoBackgroundExtractor::kIID, reinterpret_cast<void**>(out),
      [allocator](CVideoBackgroundExtractor* e) { return e->Init(allocator); });
}

}  // namespace Pelam
