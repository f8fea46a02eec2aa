// The face beautifier, the temporal denoiser and the video coordinator.
#include <cmath>
#include <mutex>

#include "media/base/video_process.h"
#include "media/engine/pixel_routines.h"
#include "media/nodes/picture_nodes.h"
#include "media/nodes/picture_steps.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// The parts all three share: a guarded input, one output, the helper and the allocator.
class CFilterNode : public CTqnUnknown, public IVideoInput, public IVideoInputGuard, public IVideoOutput {
 public:
  ~CFilterNode() override {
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
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return m_output.Connect(consumer); }
  HRESULT Disconnect() override { return m_output.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_output.GetConnected(consumer); }

 protected:
  HRESULT QueryCommon(REFIID iid, void** ppv) {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  // The region of a 4:2:0 frame: planes at the visible rectangle's (even) corner.
  struct Region {
    I420Planes planes;
    PelamRect rect{};
    VideoFormat format{};
    int32_t rotation = 0;
  };
  static bool ReadRegion(IVideoFrame* frame, Region* r) {
    if (frame->GetTag() != 0) return false;
    uint8_t* data = nullptr;
    PelamRect rect{};
    frame->GetFormat(&r->format);
    frame->GetRect(&rect);
    frame->GetRotation(&r->rotation);
    frame->GetData(&data);
    if (data == nullptr) return false;
    if (r->format.format != VIDEO_FORMAT_I420 && r->format.format != VIDEO_FORMAT_YV12) return false;
    r->rect = VisibleRect(rect, r->format.width, r->format.height);
    r->planes = OffsetPlanes(PackedPlanes(data, r->format.format, r->format.width, r->format.height), r->rect.x,
                             r->rect.y);
    return r->rect.width > 0 && r->rect.height > 0;
  }

  // The library step: runs `run` from the region into a new frame of the region's size; null
  // when there is no result.
  template <class Run>
  IVideoFrame* LibraryStep(const Region& r, Run&& run) {
    const uint32_t w = uint32_t(r.rect.width), h = uint32_t(r.rect.height);
    const uint64_t bytes = uint64_t(w) * h * 3 / 2;
    IVideoFrame* out = nullptr;
    if (bytes > UINT32_MAX || m_pAllocator->Alloc(uint32_t(bytes), &out) < 0 || out == nullptr) return nullptr;
    uint8_t* data = nullptr;
    out->GetData(&data);
    const I420Planes d = PackedPlanes(data, VIDEO_FORMAT_I420, w, h);
    if (!run(r.planes, d, int(w), int(h))) {
      out->Release();
      return nullptr;
    }
    out->SetLength(uint32_t(bytes));
    const VideoFormat f{VIDEO_FORMAT_I420, r.format.colorSpace, w, h};
    out->SetFormat(&f);
    const PelamRect whole{0, 0, int32_t(w), int32_t(h)};
    out->SetRect(&whole);
    out->SetRotation(r.rotation);
    return out;
  }

  // Delivers a library result with the bit set, or the converted (else incoming) frame as it is.
  void DeliverResult(IVideoFrame* frame, IVideoFrame* converted, IVideoFrame* result, uint32_t timeMs,
                     const VideoFrameExtraInfo* extra, uint32_t bit) {
    if (result != nullptr) {
      VideoFrameExtraInfo info;
      CopyVideoFrameExtraInfo(&info, extra);
      SetVideoFrameExtraFlags(&info, bit);
      m_output.Deliver(result, timeMs, &info);
      result->Release();
    } else {
      m_output.Deliver(converted != nullptr ? converted : frame, timeMs, extra);
    }
    if (converted != nullptr) converted->Release();
  }

  CVideoInputGuard m_guard;
  CVideoOutput m_output;
  CVideoProcess m_process;
  IVideoFrameAllocator* m_pAllocator = nullptr;
};

// ---- the face beautifier ----

class CVideoFaceBeautifier final : public CFilterNode {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    return QueryCommon(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (frame == nullptr) return PELAM_E_INVALIDARG;
    IVideoFrame* converted = nullptr;
    IVideoFrame* result = nullptr;
    if (ConvertFrameToI420(frame, &m_process, m_pAllocator, &converted)) {
      Region r;
      if (ReadRegion(converted, &r)) {
        result = LibraryStep(r, [&](const I420Planes& s, const I420Planes& d, int w, int h) {
          return m_process.BeautifyFaceI420(s.y, s.u, s.v, s.yStride, s.cStride, d.y, d.u, d.v, d.yStride,
                                            d.cStride, w, h);
        });
      }
    } else {
      converted = nullptr;
    }
    DeliverResult(frame, converted, result, timeMs, extra, VIDEO_EXTRA_BEAUTIFIED);
    return PELAM_OK;
  }
};

// ---- the temporal denoiser ----

class CVideoTemporalDenoise final : public CFilterNode, public IVideoTemporalDenoise {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoTemporalDenoise::kIID) return GetInterface(static_cast<IVideoTemporalDenoise*>(this), ppv);
    return QueryCommon(iid, ppv);
  }
  HRESULT SetDenoiseParam(const VideoDenoiseParam* param) override {
    if (param == nullptr) return PELAM_E_INVALIDARG;
    Lock g(m_lock);
    m_process.SetTemporalDenoiseParam(param->first, param->second, param->third);
    return PELAM_OK;
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (frame == nullptr) return PELAM_E_INVALIDARG;
    IVideoFrame* converted = nullptr;
    IVideoFrame* result = nullptr;
    {
      Lock g(m_lock);
      if (ConvertFrameToI420(frame, &m_process, m_pAllocator, &converted)) {
        Region r;
        bool denoise = false;
        if (ReadRegion(converted, &r) &&
            m_process.QueryTemporalDenoise(r.planes.y, r.planes.u, r.planes.v, r.planes.yStride, r.planes.cStride,
                                           r.rect.width, r.rect.height, &denoise) &&
            denoise) {
          result = LibraryStep(r, [&](const I420Planes& s, const I420Planes& d, int w, int h) {
            return m_process.TemporalDenoiseI420(s.y, s.u, s.v, s.yStride, s.cStride, d.y, d.u, d.v, d.yStride,
                                                 d.cStride, w, h);
          });
        }
      } else {
        converted = nullptr;
      }
    }
    DeliverResult(frame, converted, result, timeMs, extra, VIDEO_EXTRA_DENOISED);
    return PELAM_OK;
  }

 private:
  plat::sync::critical_section m_lock{0};  // the helper
};

// ---- the video coordinator ----

class CVideoCoordinator final : public CFilterNode, public IVideoAccelInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoAccelInput::kIID) return GetInterface(static_cast<IVideoAccelInput*>(this), ppv);
    return QueryCommon(iid, ppv);
  }
  HRESULT GetAccelTarget(uint32_t* mode, uint32_t* device) override {
    m_output.QueryAccel(mode, device);
    return PELAM_OK;
  }
  HRESULT ReceiveAccel(IVideoAccelFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    m_output.DeliverAccel(frame, timeMs, extra);
    return PELAM_OK;
  }

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    if (frame == nullptr) return PELAM_E_INVALIDARG;
    // A consumer change waits for the frame in progress; delivery takes the lock again.
    Lock g(m_output.Lock());
    {
      CTqnPtr<IVideoInput> consumer;
      m_output.GetConnected(consumer.Receive());
      if (!consumer) return PELAM_OK;
    }
    VideoFormat f{};
    uint8_t* data = nullptr;
    uint32_t length = 0;
    PelamRect rect{};
    if (frame->GetFormat(&f) < 0 || frame->GetData(&data) < 0 || frame->GetLength(&length) < 0 ||
        frame->GetRect(&rect) < 0 || data == nullptr || length == 0 || f.width == 0 || f.height == 0) {
      return PELAM_E_INVALIDARG;
    }
    // The rectangle must lie in the picture, as IsValidVideoFrame demands: a rectangle that only
    // fits by its parts would make the copies read past every row.
    if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 ||
        int64_t(rect.x) + rect.width > int64_t(f.width) || int64_t(rect.y) + rect.height > int64_t(f.height)) {
      return PELAM_E_INVALIDARG;
    }
    if (f.format != VIDEO_FORMAT_I420 && f.format != VIDEO_FORMAT_YV12) {
      m_output.Deliver(frame, timeMs, extra);
      return PELAM_OK;
    }
    if ((f.width & 1) != 0 || (f.height & 1) != 0) return PELAM_E_INVALIDARG;
    if (uint64_t(length) < VideoFormatFrameBytes(f.format, f.width, f.height)) return PELAM_E_INVALIDARG;
    uint32_t limit[2] = {kNoSizeLimit, kNoSizeLimit};
    m_output.QueryInputInfo(limit);
    // A limit word of 0 means no limit, as the tees read it.
    const uint32_t MW = limit[0] == 0 ? kNoSizeLimit : limit[0], MH = limit[1] == 0 ? kNoSizeLimit : limit[1];
    if (f.width <= MW && f.height <= MH) {
      m_output.Deliver(frame, timeMs, extra);
      return PELAM_OK;
    }
    const PelamRect R = VisibleRect(rect, f.width, f.height);
    const I420Planes whole = PackedPlanes(data, f.format, f.width, f.height);
    // The region's planes start at the even corner at or before it.
    const I420Planes s = OffsetPlanes(whole, R.x, R.y);
    const uint32_t ox = uint32_t(R.x) & 1u, oy = uint32_t(R.y) & 1u;
    const uint32_t w2 = RoundUpEven(uint32_t(R.width) + ox), h2 = RoundUpEven(uint32_t(R.height) + oy);
    IVideoFrame* out = nullptr;
    if (w2 <= MW && h2 <= MH) {
      const uint64_t bytes = uint64_t(w2) * h2 * 3 / 2;
      if (m_pAllocator->Alloc(uint32_t(bytes), &out) >= 0 && out != nullptr) {
        uint8_t* dst = nullptr;
        out->GetData(&dst);
        const I420Planes d = PackedPlanes(dst, f.format, w2, h2);
        // An odd right or bottom edge rounds up to the even sample after it, which still lies in
        // the (even) picture.
        CopyPlanes3(d.y, s.y, s.u, s.v, s.yStride, s.cStride, s.cStride, d.u, d.v, d.yStride, d.cStride, d.cStride,
                    int32_t(w2), int32_t(h2));
        out->SetLength(uint32_t(bytes));
        const VideoFormat nf{f.format, f.colorSpace, w2, h2};
        out->SetFormat(&nf);
        const PelamRect nr{int32_t(ox), int32_t(oy), R.width, R.height};
        out->SetRect(&nr);
      }
    } else {
      const float a = float(R.width) / float(R.height), m = float(MW) / float(MH);
      uint64_t P, E;
      if (m < a) {
        P = MW;
        E = uint64_t(std::max(TruncSat(double(float(MW) / a)), 0));
      } else if (m > a) {
        P = uint64_t(std::max(TruncSat(double(float(MH) * a)), 0));
        E = MH;
      } else {
        P = MW;
        E = MH;
      }
      P &= ~uint64_t(1);
      E &= ~uint64_t(1);
      const uint64_t bytes = P * E * 3 / 2;
      if (P > 0 && E > 0 && bytes <= UINT32_MAX && m_pAllocator->Alloc(uint32_t(bytes), &out) >= 0 && out != nullptr) {
        uint8_t* dst = nullptr;
        out->GetData(&dst);
        const I420Planes d = PackedPlanes(dst, f.format, uint32_t(P), uint32_t(E));
        // The scaled region is the even-aligned block that holds the visible rectangle.
        const int32_t sw = int32_t(w2), sh = int32_t(h2);
        if (!m_process.DownsampleI420(s.y, s.u, s.v, s.yStride, s.cStride, sw, sh, d.y, d.u, d.v, d.yStride,
                                      d.cStride, int(P), int(E))) {
          out->Release();
          out = nullptr;
        } else {
          out->SetLength(uint32_t(bytes));
          const VideoFormat nf{f.format, f.colorSpace, uint32_t(P), uint32_t(E)};
          out->SetFormat(&nf);
          // The visible part keeps its place in the scaled block.
          const int32_t rw = int32_t(P) - int32_t(ox) - ((ox != 0 && (R.width & 1) == 0) ? 1 : 0);
          const int32_t rh = int32_t(E) - int32_t(oy) - ((oy != 0 && (R.height & 1) == 0) ? 1 : 0);
          const PelamRect nr{int32_t(ox), int32_t(oy), rw, rh};
          out->SetRect(&nr);
        }
      }
    }
    if (out == nullptr) {
      m_output.Deliver(frame, timeMs, extra);
      return PELAM_OK;
    }
    int32_t rotation = 0;
    frame->GetRotation(&rotation);
    out->SetRotation(rotation);
    DeliverFresh(m_output, out, timeMs, extra);
    out->Release();
    return PELAM_OK;
  }
};

}  // namespace

HRESULT CreateVideoFaceBeautifier(IVideoFrameAllocator* allocator, ITqnUnknown** beautifier) {
  return CreateInstance<CVideoFaceBeautifier>(IID_ITqnUnknown, reinterpret_cast<void**>(beautifier),
                                              [&](CVideoFaceBeautifier* b) { return b->Init(allocator); });
}

HRESULT CreateVideoTemporalDenoise(IVideoFrameAllocator* allocator, IVideoTemporalDenoise** denoise) {
  return CreateInstance<CVideoTemporalDenoise>(IVideoTemporalDenoise::kIID, reinterpret_cast<void**>(denoise),
                                               [&](CVideoTemporalDenoise* d) { return d->Init(allocator); });
}

HRESULT CreateVideoCoordinator(IVideoFrameAllocator* allocator, ITqnUnknown** coordinator) {
  return CreateInstance<CVideoCoordinator>(IID_ITqnUnknown, reinterpret_cast<void**>(coordinator),
                                           [&](CVideoCoordinator* c) { return c->Init(allocator); });
}

}  // namespace Pelam
