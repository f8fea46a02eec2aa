#include "media/nodes/face_detector.h"

namespace Pelam {

HRESULT CFrameFaceDetector_FWB::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IFrameFaceDetector::kIID) return GetInterface(static_cast<IFrameFaceDetector*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CFrameFaceDetector_FWB::Detect(const uint8_t* data, uint32_t word, const uint32_t* format,
                                       const PelamRect* rect, const int32_t* rotation,
                                       int32_t* result, int32_t* status, int32_t* detail) {
  if (data == nullptr || word == 0 || format == nullptr || rect == nullptr || rotation == nullptr)
    return PELAM_E_INVALIDARG;
  if (rect->width <= 1 || rect->height <= 1) return PELAM_E_INVALIDARG;
  const int32_t degrees = *rotation;
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return PELAM_E_INVALIDARG;
  // The picture is addressed with the rectangle's size as its own row length, so a region that
  // does not start at the origin would run past the end of the picture.
  if (rect->x != 0 || rect->y != 0) return PELAM_E_INVALIDARG;

  const int64_t w = rect->width & ~1, h = rect->height & ~1;
  const int32_t iw = int32_t(w), ih = int32_t(h);
  const uint8_t* luma = data;
  const uint8_t* chroma1 = data + w * h;
  const uint8_t* chroma2 = chroma1 + (w / 2) * (h / 2);
  const int32_t stride24 = int32_t(((w * 24 + 31) / 8) & ~int64_t(3));
  const uint8_t* lastRow24 = data + (h - 1) * stride24;  // bottom-up rows start from the last
  bool ok = false;
  switch (*format) {
    case VIDEO_FORMAT_I420:
      ok = m_process.DetectI420(degrees, luma, chroma1, chroma2, iw, iw / 2, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_YV12:
      ok = m_process.DetectI420(degrees, luma, chroma2, chroma1, iw, iw / 2, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_YUY2:
      ok = m_process.DetectYuy2(degrees, data, 2 * iw, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_UYVY:
      ok = m_process.DetectUyvy(degrees, data, 2 * iw, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_BGR24:
      ok = m_process.DetectBgr24(degrees, data, stride24, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_BGR24VFLIP:
      ok = m_process.DetectBgr24(degrees, lastRow24, -stride24, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_RGB24:
      ok = m_process.DetectRgb24(degrees, data, stride24, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_RGB24VFLIP:
      ok = m_process.DetectRgb24(degrees, lastRow24, -stride24, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_BGRA32:
      ok = m_process.DetectBgra(degrees, data, 4 * iw, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_NV12:
      ok = m_process.DetectNv12(degrees, luma, chroma1, iw, iw, ih, result, status, detail);
      break;
    case VIDEO_FORMAT_NV21:
      ok = m_process.DetectNv21(degrees, luma, chroma1, iw, iw, ih, result, status, detail);
      break;
    default:
      return PELAM_E_FAIL;
  }
  return ok ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CreateFrameFaceDetector_FWB(IFrameFaceDetector** out) {
  return CreateInstance<CFrameFaceDetector_FWB>(IFrameFaceDetector::kIID, reinterpret_cast<void**>(out),
                                                kNoInit);
}

}  // namespace Pelam
