// The reshaper, the effector and the directional cubic converter.
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "media/base/video_process.h"
#include "media/engine/pixel_routines.h"
#include "media/engine/runtime_helpers.h"
#include "media/nodes/picture_nodes.h"
#include "media/nodes/picture_steps.h"
#include "media/nodes/video_mixers.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// A picture on its way through the reshaper or the effector: 4:2:0 planes of a W x H picture,
// its colour-space word and the visible rectangle.
struct Picture {
  // These point into the source frame or into a work buffer and own nothing, so a Picture is
  // usable only while the frame is held and the buffer is neither resized nor freed.
  I420Planes planes;
  // The size of the planes, which for a converted 24-bit picture is the 16-rounded size. What may
  // be shown is bounded by rect instead.
  uint32_t width = 0, height = 0;
  uint32_t colorSpace = 0;
  PelamRect rect{};
  int32_t rotation = 0;
};

// The row length of a 24-bit picture (rows padded to 4 bytes).
uint64_t Rows24(uint32_t width) { return (uint64_t(width) * 3 + 3) & ~uint64_t(3); }

// Reads a checked frame of code 1, 2, 5 or 6; 24-bit pictures are converted to I420 into
// `work` at the 16-rounded size. False when the conversion fails.
bool ReadPicture(IVideoFrame* frame, CVideoProcess& process, CHeapMem& work, Picture* p) {
  VideoFormat f{};
  PelamRect r{};
  uint8_t* data = nullptr;
  frame->GetFormat(&f);
  frame->GetRect(&r);
  frame->GetRotation(&p->rotation);
  frame->GetData(&data);
  p->rect = VisibleRect(r, f.width, f.height);
  p->colorSpace = f.colorSpace;
  // Planar input is not copied: the planes refer directly to the frame's own bytes, so nothing may
  // write through them.
  if (f.format == VIDEO_FORMAT_I420 || f.format == VIDEO_FORMAT_YV12) {
    p->planes = PackedPlanes(data, f.format, f.width, f.height);
    p->width = f.width;
    p->height = f.height;
    return true;
  }
  const uint64_t S = Rows24(f.width);
  // The product is formed in 64 bits and tested before it is narrowed for SetSize. A 1918 x 1078
  // picture gets planes of 1920 x 1088, which is 3133440 bytes.
  const uint32_t w16 = RoundUp16(f.width), h16 = RoundUp16(f.height);
  const uint64_t bytes = uint64_t(w16) * h16 * 3 / 2;
  if (bytes > UINT32_MAX || !work.SetSize(uint32_t(bytes))) return false;
  const I420Planes d = PackedPlanes(work.Data(), VIDEO_FORMAT_I420, w16, h16);
  const bool flip = f.format == VIDEO_FORMAT_BGR24VFLIP;
  // The flipped code has its rows in reverse order, so reading starts at the last row and walks
  // back with a negative stride. The conversion then sees the top row first in both cases.
  const uint8_t* first = flip ? data + S * (f.height - 1) : data;
  const int stride = flip ? -int(S) : int(S);
  if (!process.ConvertBgr888ToI420(1, first, stride, d.y, d.u, d.v, int(w16), int(w16 / 2), int(f.width),
                                   int(f.height))) {
    return false;
  }
  p->planes = d;
  // The size grows to the rounded one, but rect was worked out from the frame's real size, so the
  // padding columns and rows stay outside the visible part.
  p->width = w16;
  p->height = h16;
  p->colorSpace = 0;
  return true;
}

// Admits the codes ReadPicture can handle and makes the length test that its 24-bit path relies
// on. A 5 x 2 picture has 16-byte rows and needs 16 + 15 = 31 bytes.
bool AcceptedCode(IVideoFrame* frame) {
  if (!IsValidVideoFrame(frame)) return false;
  VideoFormat f{};
  uint32_t length = 0;
  frame->GetFormat(&f);
  frame->GetLength(&length);
  if (f.format == VIDEO_FORMAT_I420 || f.format == VIDEO_FORMAT_YV12) return true;
  if (f.format != VIDEO_FORMAT_BGR24 && f.format != VIDEO_FORMAT_BGR24VFLIP) return false;
  // bgr24 rows are padded to 4 bytes (the last row needs only its pixels): the bytes must hold
  // them, or the conversion would read past the frame.
  return uint64_t(length) >= Rows24(f.width) * (f.height - 1) + uint64_t(f.width) * 3;
}

// The parts shared by the reshaper and the effector: a guarded input, one output, the helper,
// the allocator, the lock and the last output frame.
class CSingleNode : public CTqnUnknown, public IVideoInput, public IVideoInputGuard, public IVideoOutput {
 public:
  // Consumers are cut off first, then the kept frame is released, and the allocator goes last
  // because that frame may have come from it.
  ~CSingleNode() override {
    m_output.Disconnect();
    DropLast();
    m_process.Reset();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
  }
  // The reference is taken only after the alignment test. A refused allocator leaves m_pAllocator
  // null, and the destructor then has nothing to release.
  bool Init(IVideoFrameAllocator* allocator) {
    if (!HasNodeAlignment(allocator)) return false;
    allocator->AddRef();
    m_pAllocator = allocator;
    return true;
  }
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return m_output.Connect(consumer); }
  HRESULT Disconnect() override { return m_output.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_output.GetConnected(consumer); }

 protected:
  // Guard hooks: a new or departing producer drops the cached output.
  class CGuard : public CVideoInputGuard {
   public:
    // The owner is held without a reference. The guard is a member of that owner, so a counted
    // reference would keep the node alive for ever.
    explicit CGuard(CSingleNode* owner) : m_owner(owner) {}
    void OnConnected() override {
      Lock g(m_owner->m_lock);
      m_owner->DropLast();
    }
    void OnDisconnected() override {
      // Taking the lock makes this wait for a running Receive, which may still be reading the work
      // buffers that are freed here.
      Lock g(m_owner->m_lock);
      m_owner->DropLast();
      m_owner->FreeBuffers();
    }

   private:
    CSingleNode* m_owner;
  };

  // The derived QueryInterface methods test ppv for null and try their own interface before coming
  // here. The casts matter because each base interface has its own address within the object.
  HRESULT QueryCommon(REFIID iid, void** ppv) {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  // Derived classes also call this from their own destructors: once ~CSingleNode runs, the derived
  // part is gone and a virtual call could no longer reach it.
  virtual void FreeBuffers() = 0;
  // Outside the destructor the caller must hold m_lock. Calling it with nothing kept does nothing.
  void DropLast() {
    if (m_pLast != nullptr) m_pLast->Release();
    m_pLast = nullptr;
  }
  // Delivers the frame with bit 1 cleared and keeps it (a reference taken) as the last output.
  void DeliverAndKeep(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
    // This overwrites m_pLast without releasing it, so DropLast must have run before. The extra
    // reference belongs to the cache; the caller keeps its own.
    frame->AddRef();
    m_pLast = frame;
    DeliverFresh(m_output, frame, timeMs, extra);
  }
  // Steps 1 and 2 of both nodes: the frame check, then a repeated picture answered with the
  // last output. True when the call is answered (*hr set).
  bool Repeat(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra, HRESULT* hr) {
    *hr = PELAM_OK;
    // A repetition with no kept output, for instance after a changed setting dropped it, is not
    // answered here and goes through full processing like a new picture.
    if (extra != nullptr && (extra->flags & VIDEO_EXTRA_REPEATED) != 0 && m_pLast != nullptr) {
      m_output.Deliver(m_pLast, timeMs, extra);
      return true;
    }
    (void)frame;
    return false;
  }

  CGuard m_guard{this};
  CVideoOutput m_output;
  CVideoProcess m_process;
  IVideoFrameAllocator* m_pAllocator = nullptr;
  plat::sync::critical_section m_lock{0};  // a whole Receive and every setting
  // Holds one reference, or null when there is nothing to repeat. It can be a frame made by the
  // node or the input frame itself when that was passed through.
  IVideoFrame* m_pLast = nullptr;
};

// ---- the reshaper ----

class CVideoReshaper final : public CSingleNode, public IVideoReshaper {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  ~CVideoReshaper() override { FreeBuffers(); }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoReshaper::kIID) return GetInterface(static_cast<IVideoReshaper*>(this), ppv);
    return QueryCommon(iid, ppv);
  }

  // Maxima are rounded down and minima up, widths to 16 and heights to 2, so a rounded limit never
  // exceeds what was allowed. Maxima of 1930 x 1081 become 1920 x 1080, and minima of 100 x 51
  // become 112 x 52. A maximum width below 16 becomes 0, which turns the maximum off.
  HRESULT SetSizeLimits(uint32_t maxWidth, uint32_t maxHeight, uint32_t minWidth, uint32_t minHeight) override {
    const uint32_t mw = maxWidth & ~15u, mh = maxHeight & ~1u;
    // Rounding the largest 32-bit value up gives 2^32, which would narrow to 0 and read as no
    // minimum. The cap keeps it at the highest multiple of 16 instead.
    const uint32_t nw = uint32_t(std::min<uint64_t>(RoundUp16Wide(minWidth), UINT32_MAX & ~15u));
    const uint32_t nh = uint32_t(std::min<uint64_t>((uint64_t(minHeight) + 1) & ~uint64_t(1), UINT32_MAX & ~1u));
    Lock g(m_lock);
    // The kept output was made for the old limits, so a real change drops it. Setting the same
    // limits again leaves repetitions cheap.
    if (mw != m_maxWidth || mh != m_maxHeight || nw != m_minWidth || nh != m_minHeight) {
      m_maxWidth = mw;
      m_maxHeight = mh;
      m_minWidth = nw;
      m_minHeight = nh;
      DropLast();
    }
    return PELAM_OK;
  }

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (!AcceptedCode(frame)) return PELAM_E_INVALIDARG;
    Lock g(m_lock);
    HRESULT hr;
    if (Repeat(frame, timeMs, extra, &hr)) return hr;
    // Dropping before any step that can fail means that, after an error, a repetition is processed
    // anew rather than answered with an older picture.
    DropLast();
    VideoFormat f{};
    PelamRect r{};
    int32_t rotation = 0;
    frame->GetFormat(&f);
    frame->GetRect(&r);
    frame->GetRotation(&rotation);
    const PelamRect visible = VisibleRect(r, f.width, f.height);
    int32_t fw = int32_t(f.width), fh = int32_t(f.height);
    // The limits apply to the picture as it will be seen, so a 640 x 480 frame turned by 90
    // degrees is measured as 480 x 640.
    const PelamRect upright = RotateRect(visible, rotation, &fw, &fh);
    uint32_t tw = 0, th = 0;
    // A picture that needs no new shape goes on as the same frame, with its format, rectangle and
    // rotation untouched and no pixels copied.
    if (!Target(uint32_t(upright.width), uint32_t(upright.height), &tw, &th)) {
      DeliverAndKeep(frame, timeMs, extra);
      return PELAM_OK;
    }
    PelamRect place{};
    FitRectToAspect(uint32_t(upright.width), uint32_t(upright.height), PelamRect{0, 0, int32_t(tw), int32_t(th)},
                    &place);

    Picture p;
    if (!ReadPicture(frame, m_process, m_workA, &p)) return PELAM_E_FAIL;
    // From here on p describes the upright picture, with rect replaced by the turned one, so the
    // scaling below need not consider rotation.
    if (p.rotation != 0) {
      I420Planes turned;
      uint32_t w = 0, h = 0;
      if (!TurnI420Into(m_process, p.planes, p.width, p.height, p.rotation, m_workA, m_workB, &turned, &p.rect, &w,
                        &h)) {
        return PELAM_E_FAIL;
      }
      p.planes = turned;
      p.width = w;
      p.height = h;
    }
    // Target yields a width that is a multiple of 16 and an even height, so the division is exact:
    // 1280 x 720 needs 1382400 bytes.
    const uint64_t bytes = uint64_t(tw) * th * 3 / 2;
    IVideoFrame* out = nullptr;
    if (bytes > UINT32_MAX || m_pAllocator->Alloc(uint32_t(bytes), &out) < 0 || out == nullptr) return PELAM_E_FAIL;
    uint8_t* data = nullptr;
    out->GetData(&data);
    const I420Planes d = PackedPlanes(data, VIDEO_FORMAT_I420, tw, th);
    // The scaler writes only the part given by place. Without this fill, the borders around it
    // would show whatever the allocated memory held.
    FillI420Black(d.y, d.yStride, d.u, d.cStride, d.v, d.cStride, int32_t(tw), int32_t(th));
    // Chroma has half the resolution in both directions, so the source is cut on even pixels. An x
    // of 3 and a width of 101 become 2 and 100.
    const PelamRect src{RoundDownEven(p.rect.x), RoundDownEven(p.rect.y), RoundDownEven(p.rect.width),
                        RoundDownEven(p.rect.height)};
    const I420Planes s = OffsetPlanes(p.planes, src.x, src.y);
    const I420Planes at = OffsetPlanes(d, place.x, place.y);
    const int32_t pw = RoundDownEven(place.width), ph = RoundDownEven(place.height);
    const bool resize = extra != nullptr && (extra->flags & VIDEO_EXTRA_CONTENT) != 0;
    // A visible side of one pixel rounds down to 0, and the call then fails before either scaling
    // routine is reached.
    const bool ok =
        src.width > 0 && src.height > 0 &&
        (resize ? m_process.ResizeI420(s.y, s.u, s.v, s.yStride, s.cStride, src.width, src.height, at.y, at.u, at.v,
                                       d.yStride, d.cStride, pw, ph)
                : m_process.ScaleI420(s.y, s.u, s.v, s.yStride, s.cStride, src.width, src.height, at.y, at.u, at.v,
                                      d.yStride, d.cStride, pw, ph));
    if (!ok) {
      out->Release();
      return PELAM_E_FAIL;
    }
    out->SetLength(uint32_t(bytes));
    const VideoFormat nf{VIDEO_FORMAT_I420, p.colorSpace, tw, th};
    out->SetFormat(&nf);
    const PelamRect whole{0, 0, 0, 0};
    out->SetRect(&whole);
    // The pixels have already been turned, so keeping the old angle would make a consumer turn
    // them a second time.
    out->SetRotation(0);
    // The reference received from Alloc passes to the cache, which is why there is no AddRef here
    // as there is in DeliverAndKeep.
    m_pLast = out;
    DeliverFresh(m_output, out, timeMs, extra);
    return PELAM_OK;
  }

 private:
  static uint64_t RoundUp16Wide(uint32_t v) { return (uint64_t(v) + 15) & ~uint64_t(15); }

  // The target size of an upright w x h picture; false when it is not reshaped.
  bool Target(uint32_t w, uint32_t h, uint32_t* tw, uint32_t* th) const {
    // A pair of limits counts only when both its sides are set. If both pairs count, the shape of
    // the minimum decides the aspect.
    const bool mins = m_minWidth != 0 && m_minHeight != 0, maxs = m_maxWidth != 0 && m_maxHeight != 0;
    if (w == 0 || h == 0) return false;
    float a;
    if (mins) {
      a = float(m_minWidth) / float(m_minHeight);
    } else if (maxs) {
      a = float(m_maxWidth) / float(m_maxHeight);
    } else {
      return false;
    }
    // Exceeding the maximum on one side is enough, and the target is then the whole maximum box.
    // With 1280 x 720, a 640 x 800 picture also gets a 1280 x 720 target.
    if (maxs && (w > m_maxWidth || h > m_maxHeight)) {
      *tw = m_maxWidth;
      *th = m_maxHeight;
      return true;
    }
    // Both sides must be too small here. A picture that falls short on one side only goes on to
    // the aspect calculation.
    if (mins && w < m_minWidth && h < m_minHeight) {
      *tw = m_minWidth;
      *th = m_minHeight;
      return true;
    }
    const float r = float(w) / float(h);
    if (r == a) return false;
    // The picture is enlarged on one side to reach the aspect, never cropped. With a minimum of
    // 640 x 360 and a maximum of 1280 x 720, a 640 x 480 picture is too narrow: 480 x 16/9 gives
    // 853, rounded up to 864, and the height becomes 486.
    uint64_t width = r > a ? (uint64_t(w) + 15) & ~uint64_t(15)
                           : (uint64_t(std::max(TruncSat(double(float(h) * a + 0.5f)), 0)) + 15) & ~uint64_t(15);
    uint64_t height = (uint64_t(std::max(TruncSat(double(float(width) / a + 0.5f)), 0)) + 1) & ~uint64_t(1);
    // A maximum of 0 counts: with only minimums set, a picture that grows goes to the minimum.
    if (width > m_maxWidth || height > m_maxHeight) {
      width = m_maxWidth;
      height = m_maxHeight;
    }
    // Tested after the maximum, so the minimum has the last word, and it also replaces the zeros
    // left by an unset maximum.
    if (width < m_minWidth || height < m_minHeight) {
      width = m_minWidth;
      height = m_minHeight;
    }
    // A minimum set on one side only can leave a 0 here. With a maximum of 1280 x 720 and a
    // minimum of 1008 x 0, a 640 x 480 picture first gets 864 x 486, then 1008 x 0, and is passed
    // on unreshaped.
    if (width == 0 || height == 0) return false;
    *tw = uint32_t(width);
    *th = uint32_t(height);
    return true;
  }

  void FreeBuffers() override {
    m_workA.Free();
    m_workB.Free();
  }

  CHeapMem m_workA{16};
  CHeapMem m_workB{16};
  // Stored already rounded, with 0 for a side without a limit; read and written under m_lock.
  uint32_t m_maxWidth = 0, m_maxHeight = 0, m_minWidth = 0, m_minHeight = 0;
};

// ---- the effector ----

class CVideoEffector final : public CSingleNode, public IVideoEffector {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  ~CVideoEffector() override {
    FreeBuffers();
    m_effects.clear();
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoEffector::kIID) return GetInterface(static_cast<IVideoEffector*>(this), ppv);
    return QueryCommon(iid, ppv);
  }

  HRESULT SetEffect(int32_t key, const VideoEffect* e) override {
    if (e == nullptr || e->image == nullptr || e->width <= 0 || e->height <= 0 || (e->width & 1) != 0 ||
        (e->height & 1) != 0) {
      return PELAM_E_INVALIDARG;
    }
    Lock g(m_lock);
    // An effect under an existing key is replaced. The image is read again for each new picture,
    // so it must stay readable until the effect is replaced or removed, or the node is gone.
    m_effects[key] = *e;
    DropLast();
    return PELAM_OK;
  }
  HRESULT RemoveEffect(int32_t key) override {
    Lock g(m_lock);
    // Removing an unknown key succeeds and leaves the kept output in place, since the picture
    // would look the same.
    if (m_effects.erase(key) != 0) DropLast();
    return PELAM_OK;
  }
  HRESULT GetEffect(int32_t key, VideoEffect* e) override {
    if (e == nullptr) return PELAM_E_INVALIDARG;
    Lock g(m_lock);
    auto it = m_effects.find(key);
    // For an unknown key the caller's structure is left as it was, so the result code must be
    // checked before using it.
    if (it == m_effects.end()) return PELAM_S_FALSE;
    *e = it->second;
    return PELAM_OK;
  }

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (!AcceptedCode(frame)) return PELAM_E_INVALIDARG;
    Lock g(m_lock);
    HRESULT hr;
    if (Repeat(frame, timeMs, extra, &hr)) return hr;
    DropLast();
    if (m_effects.empty()) {
      DeliverAndKeep(frame, timeMs, extra);
      return PELAM_OK;
    }
    Picture p;
    if (!ReadPicture(frame, m_process, m_work, &p)) return PELAM_E_FAIL;
    const bool turned = p.rotation != 0;
    const uint32_t w16 = RoundUp16(p.width), h16 = RoundUp16(p.height);
    // A turned picture is laid out at its 16-rounded size. For 636 x 360 turned by 90 degrees, the
    // planes are 368 x 640 and take 353280 bytes; without a turn only the picture's own size is
    // needed.
    const uint64_t bytes = turned ? uint64_t(w16) * h16 * 3 / 2 : uint64_t(p.width) * p.height * 3 / 2;
    IVideoFrame* out = nullptr;
    if (bytes > UINT32_MAX || m_pAllocator->Alloc(uint32_t(bytes), &out) < 0 || out == nullptr) return PELAM_E_FAIL;
    uint8_t* data = nullptr;
    out->GetData(&data);
    uint32_t ow = p.width, oh = p.height;
    I420Planes d;
    if (turned) {
      const bool quarter = p.rotation == 90 || p.rotation == 270;
      d = PackedPlanes(data, VIDEO_FORMAT_I420, quarter ? h16 : w16, quarter ? w16 : h16);
      if (!TurnI420(m_process, p.planes, p.width, p.height, p.rotation, m_work, d, &p.rect, &ow, &oh)) {
        out->Release();
        return PELAM_E_FAIL;
      }
    } else {
      d = PackedPlanes(data, VIDEO_FORMAT_I420, ow, oh);
      // The effects are drawn on this copy, so the input frame, which others may hold as well,
      // keeps its pixels.
      CopyPlanes3(d.y, p.planes.y, p.planes.u, p.planes.v, p.planes.yStride, p.planes.cStride, p.planes.cStride, d.u,
                  d.v, d.yStride, d.cStride, d.cStride, int32_t(ow), int32_t(oh));
    }
    out->SetLength(uint32_t(bytes));
    const VideoFormat nf{VIDEO_FORMAT_I420, p.colorSpace, ow, oh};
    out->SetFormat(&nf);
    out->SetRect(&p.rect);
    out->SetRotation(0);

    // The effects go into the visible part; what reaches beyond it is not drawn.
    const PelamRect V = VisibleRect(p.rect, ow, oh);
    const int32_t vx = RoundDownEven(V.x), vy = RoundDownEven(V.y);
    const int32_t vw = RoundDownEven(V.width), vh = RoundDownEven(V.height);
    const I420Planes part = OffsetPlanes(d, vx, vy);
    // The map runs in ascending key order, so where effects overlap, the one with the higher key
    // is blended later and lies on top.
    for (const auto& [key, e] : m_effects) {
      // The edges are fractions of the visible part, rounded to the nearest pixel and then down to
      // even. With a visible width of 1280, a left of 0.25 gives 320 and a right of 0.752 gives
      // 963, then 962.
      const int32_t x0 = RoundDownEven(TruncSat(double(e.left) * V.width + 0.5));
      const int32_t y0 = RoundDownEven(TruncSat(double(e.top) * V.height + 0.5));
      const int32_t x1 = RoundDownEven(TruncSat(double(e.right) * V.width + 0.5));
      const int32_t y1 = RoundDownEven(TruncSat(double(e.bottom) * V.height + 0.5));
      // Skips effects whose edges are reversed or fall on the same even pixel, which would leave
      // nothing to draw.
      if (x0 >= x1 || y0 >= y1) continue;
      // One failed blend gives up the whole picture, so a consumer never receives one with only
      // some of its effects.
      if (!BlendIntoClipped(m_process, e.image, e.width, e.height, part, vw, vh, x0, y0, x1, y1, m_clip)) {
        out->Release();
        return PELAM_E_FAIL;
      }
    }
    // The cache takes over the reference from Alloc. A repetition then returns the picture with
    // its effects already drawn.
    m_pLast = out;
    DeliverFresh(m_output, out, timeMs, extra);
    return PELAM_OK;
  }

 private:
  void FreeBuffers() override {
    m_work.Free();
    m_clip.Free();
  }

  CHeapMem m_work{16};
  CHeapMem m_clip{16};  // effects that reach beyond the picture
  std::map<int32_t, VideoEffect> m_effects;
};

// ---- the directional cubic converter ----

class CVideoDirectionalCubicConverter final : public CTqnUnknown,
                                              public IVideoInput,
                                              public IVideoInputGuard,
                                              public IVideoOutput,
                                              public IVideoAccelInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  ~CVideoDirectionalCubicConverter() override {
    m_output.Disconnect();
    m_process.Reset();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
  }
  bool Init(IVideoFrameAllocator* allocator) {
    if (allocator == nullptr) return false;
    allocator->AddRef();
    m_pAllocator = allocator;
    return true;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    if (iid == IVideoAccelInput::kIID) return GetInterface(static_cast<IVideoAccelInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (extra != nullptr && (extra->flags & VIDEO_EXTRA_DOUBLE_REQUEST) != 0) {
      // When doubling is not possible, the original frame goes out below with the request flag
      // still set, so a later node can still act on it.
      if (IVideoFrame* doubled = Double(frame)) {
        // The caller's structure is const, so the flag is cleared in a copy. Left set, it could
        // make another converter downstream double the picture again.
        VideoFrameExtraInfo info = *extra;
        ClearVideoFrameExtraFlags(&info, VIDEO_EXTRA_DOUBLE_REQUEST);
        m_output.Deliver(doubled, timeMs, &info);
        // Nothing is cached in this node, so its reference ends with the delivery.
        doubled->Release();
        return PELAM_OK;
      }
    }
    m_output.Deliver(frame, timeMs, extra);
    return PELAM_OK;
  }
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return m_output.Connect(consumer); }
  HRESULT Disconnect() override { return m_output.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_output.GetConnected(consumer); }
  HRESULT GetAccelTarget(uint32_t* mode, uint32_t* device) override {
    // The answer comes from the connected consumer, so a producer sees through this node to the
    // real target.
    m_output.QueryAccel(mode, device);
    return PELAM_OK;
  }
  HRESULT ReceiveAccel(IVideoAccelFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    // Accelerated frames pass straight through and are not doubled, even when the request flag is
    // set.
    m_output.DeliverAccel(frame, timeMs, extra);
    return PELAM_OK;
  }

 private:
  // The frame doubled into a new frame, or null when it cannot be.
  IVideoFrame* Double(IVideoFrame* frame) {
    // Only frames whose bytes hold their picture are read.
    if (!IsValidVideoFrame(frame) || frame->GetTag() != 0) return nullptr;
    VideoFormat f{};
    PelamRect r{};
    int32_t rotation = 0;
    uint8_t* data = nullptr;
    frame->GetFormat(&f);
    frame->GetRect(&r);
    frame->GetRotation(&rotation);
    frame->GetData(&data);
    if (f.format != VIDEO_FORMAT_I420) return nullptr;
    const PelamRect R = VisibleRect(r, f.width, f.height);
    const uint32_t w = uint32_t(R.width), h = uint32_t(R.height);
    // The area limit includes its bound: 960 x 540 is exactly 518400 and is doubled to 1920 x
    // 1080, while 960 x 544 is refused.
    if (uint64_t(w) * h > 518400 || w % 8 != 0 || h % 2 != 0) return nullptr;
    // Starting from 0 keeps doubling off if the call does not fill in the value.
    int32_t enabled = 0;
    m_process.GetDccParam(&enabled);
    if (enabled == 0) return nullptr;
    // The area limit above keeps this at 3110400 bytes at most, so it fits 32 bits without a
    // further test.
    const uint64_t bytes = uint64_t(2 * w) * (2 * h) * 3 / 2;
    IVideoFrame* out = nullptr;
    if (m_pAllocator->Alloc(uint32_t(bytes), &out) < 0 || out == nullptr) return nullptr;
    uint8_t* dst = nullptr;
    out->GetData(&dst);
    // Reading starts at the corner of the visible rectangle, so only that part is doubled and the
    // new frame has no hidden border.
    const I420Planes s = OffsetPlanes(PackedPlanes(data, VIDEO_FORMAT_I420, f.width, f.height), R.x, R.y);
    const I420Planes d = PackedPlanes(dst, VIDEO_FORMAT_I420, 2 * w, 2 * h);
    if (!m_process.DccI420(s.y, s.u, s.v, s.yStride, s.cStride, int(w), int(h), d.y, d.u, d.v, d.yStride, d.cStride,
                           int(2 * w), int(2 * h))) {
      out->Release();
      return nullptr;
    }
    out->SetLength(uint32_t(bytes));
    const VideoFormat nf{VIDEO_FORMAT_I420, f.colorSpace, 2 * w, 2 * h};
    out->SetFormat(&nf);
    const PelamRect whole{0, 0, int32_t(2 * w), int32_t(2 * h)};
    out->SetRect(&whole);
    // The pixels are doubled in their stored orientation, so the angle still applies and is handed
    // on.
    out->SetRotation(rotation);
    return out;
  }

  CVideoInputGuard m_guard;
  CVideoOutput m_output;
  CVideoProcess m_process;
  IVideoFrameAllocator* m_pAllocator = nullptr;
};

}  // namespace

HRESULT CreateVideoReshaper(IVideoFrameAllocator* allocator, IVideoReshaper** reshaper) {
  // The cast to void** removes type checking, so the interface id must match the type of the
  // out-pointer.
  return CreateInstance<CVideoReshaper>(IVideoReshaper::kIID, reinterpret_cast<void**>(reshaper),
                                        [&](CVideoReshaper* r) { return r->Init(allocator); });
}

HRESULT CreateVideoEffector(IVideoFrameAllocator* allocator, IVideoEffector** effector) {
  return CreateInstance<CVideoEffector>(IVideoEffector::kIID, reinterpret_cast<void**>(effector),
                                        [&](CVideoEffector* e) { return e->Init(allocator); });
}

HRESULT CreateVideoDirectionalCubicConverter(IVideoFrameAllocator* allocator, ITqnUnknown** converter) {
  // The converter is handed out as ITqnUnknown; its input, output, guard and accelerated input are
  // obtained through QueryInterface.
  return CreateInstance<CVideoDirectionalCubicConverter>(
      IID_ITqnUnknown, reinterpret_cast<void**>(converter),
      [&](CVideoDirectionalCubicConverter* c) { return c->Init(allocator); });
}

}  // namespace Pelam
