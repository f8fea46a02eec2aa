/*
 * Wraps a video processing library: it describes caller-owned pixel buffers as picture records and
 * runs colour conversion, scaling, rotation, blending, denoising and background effects on them.
 * The public methods build a source and a destination record, and those that need the library go
 * through Ensure, which creates the processing object on first use; parameters are set on that
 * object just before the run that depends on them. Those parameters stay in the shared object, so
 * some methods run under whatever an earlier call set. CVideoVwgProcess differs in how it creates
 * the object, trying the GPU first. Two free helpers turn a frame into I420 and fit a rectangle to
 * an aspect ratio.
 */
#include "media/base/video_process.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codec/util/yuv_picture.h"
#include "media/base/ports.h"
#include "media/base/video_frame.h"
#include "media/engine/module_manager.h"
#include "media/engine/pixel_routines.h"
#include "media/engine/trace.h"

namespace Pelam {

namespace {

// The library's format codes the helper uses.
enum : uint32_t {
  // These values go unchanged into a record's format field, so they are part of the library's
  // interface and must not be renumbered. They are unrelated to the VIDEO_FORMAT codes that frames
  // carry; ConvertFrameToI420 bridges the two by choosing a conversion method.
  FMT_BGR565 = 1,
  FMT_BGR555 = 2,
  FMT_BGR888 = 4,
  FMT_BGRA = 5,
  FMT_RGB565 = 7,
  FMT_RGB888 = 9,
  FMT_RGBA = 10,
  FMT_RGBA4444 = 12,
  FMT_RGB_PLANAR = 13,
  FMT_UYVY = 768,
  FMT_I420 = 1280,
  FMT_I444 = 1536,
  FMT_YUYV = 1792,
  FMT_NV12 = 2048,
  FMT_NV21 = 2304,
  FMT_I420_ALPHA = 2816,
};

// Methods and packed parameter ids (method | parameter << 24).
enum : int {
  // The same number serves twice: as the method passed to Process and as the low byte of a
  // parameter id.
  kColourConvert = 1,
  kRotate = 2,
  kDownsample = 3,
  kUpsample = 5,
  kBlend = 7,
  kChromaUpsample = 12,
  kColourAdaption = 13,
  kExtraction = 14,
  kBeautify = 15,
  kDcc = 16,
  kReplacement = 19,
  kTemporalDenoise = 20,
};
// The method sits in the low byte and the parameter in the top byte: Param(kExtraction, 4) is 14 |
// 4 << 24 = 0x0400000E. Parameters from 128 upwards, such as 254 and 255, reach the sign bit and
// give a negative id.
constexpr int Param(int method, int parameter) { return method | (parameter << 24); }

// How Convert treats the colour mode before it runs: leave the library's setting alone, apply the
// mode the caller passed, or force mode 1 whatever was passed.
enum { kNoMode, kCallerMode, kLimitedMode };

// The library takes rotation as a code from 0 to 3. Angles are matched exactly and not normalised,
// so 0, 360, -90 and 45 all come out as code 0.
int RotationCode(int degrees) {
  switch (degrees) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
  }
}

using Pic = hvqPictureRecord;

Pic Base(int width, int height, uint32_t format) {
  // Value-initialising clears the fields not set below, such as planes, strides, sizes and the
  // parameter block, so a builder has to fill just what its layout needs.
  Pic p{};
  p.width = width;
  p.height = height;
  // The region covers the whole picture. A caller that wants part of an image passes a pointer to
  // its first pixel and smaller dimensions, as ConvertFrameToI420 does.
  p.regionX = 0;
  p.regionY = 0;
  p.regionWidth = width;
  p.regionHeight = height;
  p.bitDepth = 8;
  p.format = format;
  return p;
}

// One plane in all three slots: stride S everywhere, plane size |S| x H.
Pic Packed(const uint8_t* buf, int stride, int width, int height, uint32_t format) {
  Pic p = Base(width, height, format);
  // A bottom-up picture has a negative stride, so the size uses its magnitude: a stride of -1920
  // and 1080 rows give 2073600. The product is formed in 64 bits before it is narrowed.
  const int32_t size = Sat32(std::llabs(int64_t(stride)) * height);
  for (int i = 0; i < 3; ++i) {
    // One record type serves for sources and destinations, so its plane pointers are not const.
    // Casting const away here does not mean that a source is written to.
    p.plane[i] = const_cast<uint8_t*>(buf);
    p.stride[i] = stride;
    p.planeSize[i] = size;
  }
  return p;
}

// Y, U, V with a Y stride and one chroma stride.
Pic Planar420(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride, int width,
              int height, uint32_t format = FMT_I420) {
  Pic p = Base(width, height, format);
  p.plane[0] = const_cast<uint8_t*>(y);
  p.plane[1] = const_cast<uint8_t*>(u);
  p.plane[2] = const_cast<uint8_t*>(v);
  p.stride[0] = yStride;
  p.stride[1] = p.stride[2] = chromaStride;
  p.planeSize[0] = Sat32(int64_t(yStride) * height);
  // A chroma plane has half as many rows as luma: with a chroma stride of 320 and a height of 480
  // its size is 320 * 480 / 2 = 76800, against 307200 for a luma stride of 640.
  p.planeSize[1] = p.planeSize[2] = Sat32(int64_t(chromaStride) * height / 2);
  return p;
}

// Three full-size planes (4:4:4, planar RGB) with one stride.
Pic Planar444(const uint8_t* a, const uint8_t* b, const uint8_t* c, int stride, int width, int height,
              uint32_t format) {
  Pic p = Base(width, height, format);
  p.plane[0] = const_cast<uint8_t*>(a);
  p.plane[1] = const_cast<uint8_t*>(b);
  p.plane[2] = const_cast<uint8_t*>(c);
  // No plane is subsampled, so one stride and one size serve for all three slots; the order of the
  // pointers gives the meaning of the slots.
  const int32_t size = Sat32(int64_t(stride) * height);
  for (int i = 0; i < 3; ++i) {
    p.stride[i] = stride;
    p.planeSize[i] = size;
  }
  return p;
}

// Y and the interleaved chroma (given twice), stride S everywhere.
Pic SemiPlanar(const uint8_t* y, const uint8_t* uv, int stride, int width, int height, uint32_t format) {
  Pic p = Base(width, height, format);
  p.plane[0] = const_cast<uint8_t*>(y);
  // Both chroma samples live in one plane, so slots 1 and 2 point at the same address. Which
  // sample comes first is told by the format code alone, NV12 or NV21.
  p.plane[1] = p.plane[2] = const_cast<uint8_t*>(uv);
  for (int i = 0; i < 3; ++i) p.stride[i] = stride;
  p.planeSize[0] = Sat32(int64_t(stride) * height);
  // An interleaved chroma row is as wide in bytes as a luma row, hence the luma stride with half
  // the rows: stride 640 and height 480 give 153600.
  p.planeSize[1] = p.planeSize[2] = Sat32(int64_t(stride) * height / 2);
  return p;
}

// Takes non-const pointers, unlike Planar420, so a destination built with it cannot be given a
// read-only buffer by mistake.
Pic I420Of(uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int chromaStride, int width, int height) {
  return Planar420(y, u, v, yStride, chromaStride, width, height);
}

// An extraction destination: its own size, planes sized by the buffer height.
Pic ExtractTarget(uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int chromaStride, int width, int height,
                  int bufferHeight) {
  // The plane sizes come from the buffer's height and the picture and region heights are then
  // overwritten. With a buffer of 1088 rows and a picture of 1080, the sizes cover 1088 rows while
  // the record describes 1080.
  Pic p = Planar420(y, u, v, yStride, chromaStride, width, bufferHeight);
  p.height = height;
  p.regionHeight = height;
  return p;
}

}  // namespace

// ---- core ----

int32_t CVideoProcess::ChvqIEventCallBack::OnEvent(int type, void* data) {
  // Events of other types, and text events without a record, are ignored and still answered with
  // 0.
  if (type != kEventTypeText || data == nullptr) return 0;
  const auto* rec = static_cast<const hvqEventRecord*>(data);
  uint32_t length = rec->length > 0 ? uint32_t(rec->length) : 0;
  // The length comes from the library and is bounded on both sides: a negative one has already
  // become 0, and one beyond the text array is cut to the array's size. The text goes out with an
  // explicit length, so it needs no terminator.
  if (length > sizeof rec->text) length = sizeof rec->text;
  TraceEvent(kTraceCodec, rec->text, length);
  return 0;
}

CVideoProcess::CVideoProcess() = default;

// A virtual call made in a destructor resolves to the class being destroyed, so this runs the base
// Reset. After CVideoVwgProcess has run its own Reset, the pointers are null and this pass does
// nothing more.
CVideoProcess::~CVideoProcess() { Reset(); }

const char* CVideoProcess::ImplementationName() { return "video processing library"; }

// Returns an initialised library object owned by the caller, or null with nothing left to clean
// up. It does not store the object; CreatePlain and the GPU Ensure do that once their remaining
// steps have succeeded.
hvqIVpp* CVideoProcess::NewObject() {
  hvqIVpp* vpp = nullptr;
  if (CreateVppObject(&vpp) != 0 || vpp == nullptr) return nullptr;
  hvqInitRecord init{};
  // The sink is a member of this object, so the library object must not outlive it. The
  // destructors keep to this by dropping the library object through Reset.
  init.eventSink = &m_eventCallBack;
  if (vpp->Init(&init, 0) != 0) {
    // An object whose Init failed still gets Uninit before its release, the same pair and order as
    // in DropObject.
    vpp->Uninit();
    hvqRelease(vpp);
    return nullptr;
  }
  return vpp;
}

// Takes the library reference before creating the object and stores both at the end. A failure
// therefore leaves both members null, and a reference already taken is given back.
bool CVideoProcess::CreatePlain() {
  CModuleManager& mm = CModuleManager::Instance();
  CHvqWrapper* lib = mm.AcquireCodecLib();
  if (lib == nullptr) return false;
  hvqIVpp* vpp = NewObject();
  if (vpp == nullptr) {
    mm.ReleaseCodecLib(lib);
    return false;
  }
  m_pVpp = vpp;
  m_hLibrary = lib;
  return true;
}

// Creates the object at most once between resets. A failed attempt is remembered in m_tryState, so
// later calls return false at once and do not try to load the library for every picture; Reset
// clears the state and allows a new attempt.
bool CVideoProcess::Ensure() {
  if (m_pVpp != nullptr) return true;
  if (m_tryState == 1) return false;
  // Set before the attempt, so that a failure in CreatePlain is remembered without further
  // bookkeeping.
  m_tryState = 1;
  return CreatePlain();
}

void CVideoProcess::DropObject() {
  if (m_pVpp == nullptr) return;
  m_pVpp->Uninit();
  hvqRelease(m_pVpp);
  m_pVpp = nullptr;
}

void CVideoProcess::Reset() {
  // The object goes first, while the library reference that backs it is still held.
  DropObject();
  if (m_hLibrary != nullptr) CModuleManager::Instance().ReleaseCodecLib(m_hLibrary);
  m_hLibrary = nullptr;
  // Without this, Ensure would refuse to create an object again after a reset.
  m_tryState = 0;
}

// Expects m_pVpp to be set, so callers run Ensure first. The library's zero return code becomes
// true.
bool CVideoProcess::SetParam(int packedId, void* value) { return m_pVpp->SetParam(packedId, value) == 0; }

bool CVideoProcess::SetColourMode(int colourMode) {
  // The library's value is the reverse of the caller's: mode 1 is sent as 0 and every other mode
  // as 1.
  int32_t value = colourMode == 1 ? 0 : 1;
  return SetParam(Param(kColourConvert, 0), &value);
}

bool CVideoProcess::Process(int method, Pic* src, Pic* dst) { return m_pVpp->Process(method, src, dst) == 0; }

// Common path of the colour conversions. It creates the object if needed, applies the colour-mode
// step and then runs the conversion; if the mode cannot be set, no pixels are converted.
bool CVideoProcess::Convert(int modeStep, int colourMode, Pic* src, Pic* dst) {
  if (!Ensure()) return false;
  // With kNoMode neither test applies, and the colour-mode parameter keeps whatever the last
  // conversion that set it left behind.
  if (modeStep == kCallerMode && !SetColourMode(colourMode)) return false;
  if (modeStep == kLimitedMode && !SetColourMode(1)) return false;
  return Process(kColourConvert, src, dst);
}

// The parameter is set again before every run, because the object is shared and another call may
// have changed it. The value is passed by its address in this stack frame, which stays valid
// through the call.
bool CVideoProcess::SetThenProcess(int method, int paramId, int32_t value, Pic* src, Pic* dst) {
  if (!Ensure()) return false;
  if (!SetParam(paramId, &value)) return false;
  return Process(method, src, dst);
}

// Hands a whole picture record to the library as a parameter, which is how the background images
// for extraction and replacement are set. The callers build the record on their own stack, so it
// exists just for the duration of the call.
bool CVideoProcess::SetPicture(int packedId, Pic* picture) {
  if (!Ensure()) return false;
  return SetParam(packedId, picture);
}

// ---- colour conversions ----

// Each conversion names its source and destination records and its colour-mode step.
#define PELAM_CONVERT(step, mode, srcExpr, dstExpr) \
  do {                                              \
    Pic s_ = srcExpr;                               \
    Pic d_ = dstExpr;                               \
    return Convert(step, mode, &s_, &d_);           \
  } while (0)

// Expands to the enclosing method's parameters by name, so a method that uses it must call its
// destination y, u, v, yStride and chromaStride. Renaming one of those parameters breaks the build
// or picks up something else of that name.
#define DST_I420 I420Of(y, u, v, yStride, chromaStride, width, height)

bool CVideoProcess::ConvertYuyvToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                                      int yStride, int chromaStride, int width, int height) {
  // The source is already YUV, so no colour matrix is chosen. The 0 is a placeholder that Convert
  // does not read with kNoMode.
  PELAM_CONVERT(kNoMode, 0, Packed(src, stride, width, height, FMT_YUYV), DST_I420);
}
bool CVideoProcess::ConvertUyvyToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                                      int yStride, int chromaStride, int width, int height) {
  PELAM_CONVERT(kNoMode, 0, Packed(src, stride, width, height, FMT_UYVY), DST_I420);
}
bool CVideoProcess::ConvertBgr888ToI420(int colourMode, const uint8_t* src, int stride, uint8_t* y, uint8_t* u,
                                        uint8_t* v, int yStride, int chromaStride, int width, int height) {
  // RGB to YUV depends on the colour mode, so the caller's choice is applied before the run.
  PELAM_CONVERT(kCallerMode, colourMode, Packed(src, stride, width, height, FMT_BGR888), DST_I420);
}
bool CVideoProcess::ConvertRgb888ToI420(int colourMode, const uint8_t* src, int stride, uint8_t* y, uint8_t* u,
                                        uint8_t* v, int yStride, int chromaStride, int width, int height) {
  PELAM_CONVERT(kCallerMode, colourMode, Packed(src, stride, width, height, FMT_RGB888), DST_I420);
}
bool CVideoProcess::ConvertRgba4444ToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                                          int yStride, int chromaStride, int width, int height) {
  // The methods without a colourMode argument that start from RGB pin the mode to 1, which reaches
  // the library as 0. The pin also keeps them independent of a mode set by an earlier conversion.
  PELAM_CONVERT(kLimitedMode, 1, Packed(src, stride, width, height, FMT_RGBA4444), DST_I420);
}
bool CVideoProcess::ConvertRgb565ToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                                        int yStride, int chromaStride, int width, int height) {
  PELAM_CONVERT(kLimitedMode, 1, Packed(src, stride, width, height, FMT_RGB565), DST_I420);
}
bool CVideoProcess::ConvertRgb32ToI420(int colourMode, const uint8_t* src, int stride, uint8_t* y, uint8_t* u,
                                       uint8_t* v, int yStride, int chromaStride, int width, int height) {
  // Rgb32 in the method names corresponds to the library's BGRA code, with alpha in the fourth
  // byte, while the Rgba methods use the RGBA code. Swapping the two codes would exchange red and
  // blue.
  PELAM_CONVERT(kCallerMode, colourMode, Packed(src, stride, width, height, FMT_BGRA), DST_I420);
}
bool CVideoProcess::ConvertRgbaToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                                      int yStride, int chromaStride, int width, int height) {
  PELAM_CONVERT(kLimitedMode, 1, Packed(src, stride, width, height, FMT_RGBA), DST_I420);
}
bool CVideoProcess::ConvertNv12ToI420(const uint8_t* srcY, const uint8_t* srcUV, int stride, uint8_t* y, uint8_t* u,
                                      uint8_t* v, int yStride, int chromaStride, int width, int height) {
  PELAM_CONVERT(kNoMode, 0, SemiPlanar(srcY, srcUV, stride, width, height, FMT_NV12), DST_I420);
}
bool CVideoProcess::ConvertNv21ToI420(const uint8_t* srcY, const uint8_t* srcVU, int stride, uint8_t* y, uint8_t* u,
                                      uint8_t* v, int yStride, int chromaStride, int width, int height) {
  // Differs from the NV12 method in the format code alone; the code tells the library that V comes
  // before U.
  PELAM_CONVERT(kNoMode, 0, SemiPlanar(srcY, srcVU, stride, width, height, FMT_NV21), DST_I420);
}
bool CVideoProcess::ConvertRgbPlanarToI420(int colourMode, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                           int stride, uint8_t* y, uint8_t* u, uint8_t* v, int yStride,
                                           int chromaStride, int width, int height) {
  // The planes go in as r, g, b, the order that DST_RGBP uses as well, so planar RGB means the
  // same on input and output.
  PELAM_CONVERT(kCallerMode, colourMode, Planar444(r, g, b, stride, width, height, FMT_RGB_PLANAR), DST_I420);
}
bool CVideoProcess::ConvertI444ToI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int stride, uint8_t* y,
                                      uint8_t* u, uint8_t* v, int yStride, int chromaStride, int width, int height) {
  PELAM_CONVERT(kNoMode, 0, Planar444(sy, su, sv, stride, width, height, FMT_I444), DST_I420);
}

// The source counterpart of DST_I420. It reads the same parameter names, y, u and v, so one method
// cannot use both macros; here those names stand for the input.
#define SRC_I420 Planar420(y, u, v, yStride, chromaStride, width, height)

bool CVideoProcess::ConvertI420ToNv12(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                                      int chromaStride, uint8_t* dstY, uint8_t* dstUV, int dstStride, int width,
                                      int height) {
  // The destination has one stride for both of its planes, since an NV12 chroma row is as many
  // bytes wide as a luma row.
  PELAM_CONVERT(kNoMode, 0, SRC_I420, SemiPlanar(dstY, dstUV, dstStride, width, height, FMT_NV12));
}
bool CVideoProcess::ConvertI420ToYuyv(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                                      int chromaStride, uint8_t* dst, int dstStride, int width, int height) {
  PELAM_CONVERT(kNoMode, 0, SRC_I420, Packed(dst, dstStride, width, height, FMT_YUYV));
}
bool CVideoProcess::ConvertI420ToUyvy(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                                      int chromaStride, uint8_t* dst, int dstStride, int width, int height) {
  PELAM_CONVERT(kNoMode, 0, SRC_I420, Packed(dst, dstStride, width, height, FMT_UYVY));
}

// The YUV sources of the conversions to packed RGB, with a colour-mode step each.
#define PELAM_YUV_TO_PACKED(Name, fmt)                                                                               \
  bool CVideoProcess::ConvertI444To##Name(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v,     \
                                          int stride, uint8_t* dst, int dstStride, int width, int height) {         \
    PELAM_CONVERT(kCallerMode, colourMode, Planar444(y, u, v, stride, width, height, FMT_I444),                     \
                  Packed(dst, dstStride, width, height, fmt));                                                       \
  }
// Takes separate luma and chroma strides, unlike the 4:4:4 macro above, which has one stride for
// its three planes.
#define PELAM_I420_TO_PACKED(Name, fmt)                                                                              \
  bool CVideoProcess::ConvertI420To##Name(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v,     \
                                          int yStride, int chromaStride, uint8_t* dst, int dstStride, int width,    \
                                          int height) {                                                              \
    PELAM_CONVERT(kCallerMode, colourMode, SRC_I420, Packed(dst, dstStride, width, height, fmt));                   \
  }
// Src builds the method name and srcFmt sets the record's format. They are separate arguments, so
// an instantiation has to keep the two in agreement.
#define PELAM_422_TO_PACKED(Name, Src, srcFmt, fmt)                                                                  \
  bool CVideoProcess::Convert##Src##To##Name(int colourMode, const uint8_t* src, int stride, uint8_t* dst,          \
                                             int dstStride, int width, int height) {                                 \
    PELAM_CONVERT(kCallerMode, colourMode, Packed(src, stride, width, height, srcFmt),                              \
                  Packed(dst, dstStride, width, height, fmt));                                                       \
  }
// The chroma parameter is named uv for NV21 too; the order of the samples comes from srcFmt.
#define PELAM_NV_TO_PACKED(Name, Src, srcFmt, fmt)                                                                   \
  bool CVideoProcess::Convert##Src##To##Name(int colourMode, const uint8_t* y, const uint8_t* uv, int stride,       \
                                             uint8_t* dst, int dstStride, int width, int height) {                   \
    PELAM_CONVERT(kCallerMode, colourMode, SemiPlanar(y, uv, stride, width, height, srcFmt),                        \
                  Packed(dst, dstStride, width, height, fmt));                                                       \
  }

// Each line defines one complete method, so it takes no semicolon. The set is not a full grid:
// NV21 has targets Rgb32 and Rgb888 here, and Rgb888 has no I444 source. A new combination needs a
// matching declaration in the class.
PELAM_YUV_TO_PACKED(Rgb32, FMT_BGRA)
PELAM_I420_TO_PACKED(Rgb32, FMT_BGRA)
PELAM_422_TO_PACKED(Rgb32, Yuyv, FMT_YUYV, FMT_BGRA)
PELAM_422_TO_PACKED(Rgb32, Uyvy, FMT_UYVY, FMT_BGRA)
PELAM_NV_TO_PACKED(Rgb32, Nv12, FMT_NV12, FMT_BGRA)
PELAM_NV_TO_PACKED(Rgb32, Nv21, FMT_NV21, FMT_BGRA)

PELAM_YUV_TO_PACKED(Bgr888, FMT_BGR888)
PELAM_I420_TO_PACKED(Bgr888, FMT_BGR888)
PELAM_422_TO_PACKED(Bgr888, Yuyv, FMT_YUYV, FMT_BGR888)
PELAM_422_TO_PACKED(Bgr888, Uyvy, FMT_UYVY, FMT_BGR888)
PELAM_NV_TO_PACKED(Bgr888, Nv12, FMT_NV12, FMT_BGR888)

PELAM_I420_TO_PACKED(Rgb888, FMT_RGB888)
PELAM_422_TO_PACKED(Rgb888, Yuyv, FMT_YUYV, FMT_RGB888)
PELAM_422_TO_PACKED(Rgb888, Uyvy, FMT_UYVY, FMT_RGB888)
PELAM_NV_TO_PACKED(Rgb888, Nv12, FMT_NV12, FMT_RGB888)
PELAM_NV_TO_PACKED(Rgb888, Nv21, FMT_NV21, FMT_RGB888)

PELAM_YUV_TO_PACKED(Bgr555, FMT_BGR555)
PELAM_I420_TO_PACKED(Bgr555, FMT_BGR555)
PELAM_422_TO_PACKED(Bgr555, Yuyv, FMT_YUYV, FMT_BGR555)
PELAM_422_TO_PACKED(Bgr555, Uyvy, FMT_UYVY, FMT_BGR555)
PELAM_NV_TO_PACKED(Bgr555, Nv12, FMT_NV12, FMT_BGR555)

PELAM_YUV_TO_PACKED(Bgr565, FMT_BGR565)
PELAM_I420_TO_PACKED(Bgr565, FMT_BGR565)
PELAM_422_TO_PACKED(Bgr565, Yuyv, FMT_YUYV, FMT_BGR565)
PELAM_422_TO_PACKED(Bgr565, Uyvy, FMT_UYVY, FMT_BGR565)
PELAM_NV_TO_PACKED(Bgr565, Nv12, FMT_NV12, FMT_BGR565)

#define DST_RGBP Planar444(r, g, b, dstStride, width, height, FMT_RGB_PLANAR)

bool CVideoProcess::ConvertI420ToRgbPlanar(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                           int yStride, int chromaStride, uint8_t* r, uint8_t* g, uint8_t* b,
                                           int dstStride, int width, int height) {
  // Both macros expand here: y, u and v name the source planes, and r, g, b with dstStride name
  // the destination.
  PELAM_CONVERT(kCallerMode, colourMode, SRC_I420, DST_RGBP);
}
bool CVideoProcess::ConvertYuyvToRgbPlanar(int colourMode, const uint8_t* src, int stride, uint8_t* r, uint8_t* g,
                                           uint8_t* b, int dstStride, int width, int height) {
  PELAM_CONVERT(kCallerMode, colourMode, Packed(src, stride, width, height, FMT_YUYV), DST_RGBP);
}
bool CVideoProcess::ConvertUyvyToRgbPlanar(int colourMode, const uint8_t* src, int stride, uint8_t* r, uint8_t* g,
                                           uint8_t* b, int dstStride, int width, int height) {
  PELAM_CONVERT(kCallerMode, colourMode, Packed(src, stride, width, height, FMT_UYVY), DST_RGBP);
}
bool CVideoProcess::ConvertNv12ToRgbPlanar(int colourMode, const uint8_t* y, const uint8_t* uv, int stride,
                                           uint8_t* r, uint8_t* g, uint8_t* b, int dstStride, int width,
                                           int height) {
  PELAM_CONVERT(kCallerMode, colourMode, SemiPlanar(y, uv, stride, width, height, FMT_NV12), DST_RGBP);
}
bool CVideoProcess::ConvertNv21ToRgbPlanar(int colourMode, const uint8_t* y, const uint8_t* vu, int stride,
                                           uint8_t* r, uint8_t* g, uint8_t* b, int dstStride, int width,
                                           int height) {
  PELAM_CONVERT(kCallerMode, colourMode, SemiPlanar(y, vu, stride, width, height, FMT_NV21), DST_RGBP);
}
bool CVideoProcess::ConvertBgr888ToRgbPlanar(const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b,
                                             int dstStride, int width, int height) {
  // RGB to planar RGB just rearranges samples and involves no YUV matrix, so these conversions
  // leave the colour mode alone.
  PELAM_CONVERT(kNoMode, 0, Packed(src, stride, width, height, FMT_BGR888), DST_RGBP);
}
bool CVideoProcess::ConvertRgb888ToRgbPlanar(const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b,
                                             int dstStride, int width, int height) {
  PELAM_CONVERT(kNoMode, 0, Packed(src, stride, width, height, FMT_RGB888), DST_RGBP);
}
bool CVideoProcess::ConvertRgb32ToRgbPlanar(const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b,
                                            int dstStride, int width, int height) {
  PELAM_CONVERT(kNoMode, 0, Packed(src, stride, width, height, FMT_BGRA), DST_RGBP);
}
bool CVideoProcess::ConvertRgbaToRgbPlanar(const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b,
                                           int dstStride, int width, int height) {
  PELAM_CONVERT(kNoMode, 0, Packed(src, stride, width, height, FMT_RGBA), DST_RGBP);
}

// Splits a picture with alpha into I420 and a separate alpha plane. The buffer receives the alpha
// plane first and luma straight after it, while the chroma planes have their own pointers, so the
// buffer must hold 2 * yStride * height bytes.
bool CVideoProcess::ConvertRgb32ToI420Alpha(int colourMode, const uint8_t* src, int stride, uint8_t* buffer,
                                            int yStride, int chromaStride, uint8_t* u, uint8_t* v, int width,
                                            int height) {
  // Luma begins one plane into the buffer: with a stride of 64 and a height of 48 it starts at
  // byte 3072, and alpha fills the bytes before it.
  uint8_t* y = buffer + int64_t(yStride) * height;
  Pic s = Packed(src, stride, width, height, FMT_BGRA);
  Pic d = I420Of(y, u, v, yStride, chromaStride, width, height);
  // Alpha is copied after the conversion has succeeded, so a failed conversion leaves the alpha
  // plane untouched.
  if (!Convert(kCallerMode, colourMode, &s, &d)) return false;
  for (int r = 0; r < height; ++r) {
    // Row offsets are computed as signed 64-bit values, so a large picture does not overflow them
    // and a negative source stride walks upwards.
    const uint8_t* sp = src + int64_t(r) * stride;
    uint8_t* a = buffer + int64_t(r) * yStride;
    // Alpha is byte 3 of each 4-byte BGRA pixel: pixel 5 is read from byte 23 of its row.
    for (int i = 0; i < width; ++i) a[i] = sp[int64_t(i) * 4 + 3];
  }
  return true;
}

// ---- scaling, rotation and effects ----

#define SRC_I420_S Planar420(sy, su, sv, sYStride, sChromaStride, srcWidth, srcHeight)
// The _S macros take separate source and destination sizes and the _1 macros one size for both.
// They all rely on the parameter names of the enclosing method.
#define DST_I420_S I420Of(dy, du, dv, dYStride, dChromaStride, dstWidth, dstHeight)
#define SRC_I420_1 Planar420(sy, su, sv, sYStride, sChromaStride, width, height)
#define DST_I420_1 I420Of(dy, du, dv, dYStride, dChromaStride, width, height)

// Runs one method on two records after Ensure.
#define PELAM_RUN(method, srcExpr, dstExpr) \
  do {                                      \
    if (!Ensure()) return false;            \
    Pic s_ = srcExpr;                       \
    Pic d_ = dstExpr;                       \
    return Process(method, &s_, &d_);       \
  } while (0)

bool CVideoProcess::UpsampleI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                                 int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du,
                                 uint8_t* dv, int dYStride, int dChromaStride, int dstWidth, int dstHeight) {
  // Calls the library's upsampler for any pair of sizes; choosing between the two scalers is left
  // to ScaleI420.
  PELAM_RUN(kUpsample, SRC_I420_S, DST_I420_S);
}
bool CVideoProcess::DownsampleI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                                   int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du,
                                   uint8_t* dv, int dYStride, int dChromaStride, int dstWidth, int dstHeight) {
  PELAM_RUN(kDownsample, SRC_I420_S, DST_I420_S);
}

bool CVideoProcess::ScaleI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                              int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv,
                              int dYStride, int dChromaStride, int dstWidth, int dstHeight) {
  // Equal sizes need no scaling, so the planes are copied without creating the library object.
  // This case works even when the library cannot be loaded.
  if (srcWidth == dstWidth && srcHeight == dstHeight) {
    CopyPlanes3(dy, sy, su, sv, sYStride, sChromaStride, sChromaStride, du, dv, dYStride, dChromaStride,
                dChromaStride, dstWidth, dstHeight);
    return true;
  }
  const uint32_t ws = uint32_t(srcWidth), hs = uint32_t(srcHeight), wd = uint32_t(dstWidth), hd = uint32_t(dstHeight);
  // The aspect ratios are compared exactly. 1280 x 720 and 640 x 360 divide to the same double,
  // while a target rounded by one pixel does not count as the same. A zero height makes the result
  // false, which leads to the upsampler.
  const bool same = hs != 0 && hd != 0 && double(ws) / double(hs) == double(wd) / double(hd);
  // The downsampler runs when neither side grows and the aspect ratio is kept. So 1280 x 720 to
  // 640 x 360 is downsampled, whereas 1280 x 720 to 640 x 480 goes to the upsampler although both
  // sides shrink or stay smaller.
  if (wd > ws || hd > hs || !same)
    return UpsampleI420(sy, su, sv, sYStride, sChromaStride, srcWidth, srcHeight, dy, du, dv, dYStride,
                        dChromaStride, dstWidth, dstHeight);
  return DownsampleI420(sy, su, sv, sYStride, sChromaStride, srcWidth, srcHeight, dy, du, dv, dYStride,
                        dChromaStride, dstWidth, dstHeight);
}

// Unlike ScaleI420, this uses the upsampler for every change of size, shrinking included, so the
// choice of scaler does not depend on the ratio.
bool CVideoProcess::ResizeI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                               int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv,
                               int dYStride, int dChromaStride, int dstWidth, int dstHeight) {
  if (srcWidth == dstWidth && srcHeight == dstHeight) {
    CopyPlanes3(dy, sy, su, sv, sYStride, sChromaStride, sChromaStride, du, dv, dYStride, dChromaStride,
                dChromaStride, dstWidth, dstHeight);
    return true;
  }
  return UpsampleI420(sy, su, sv, sYStride, sChromaStride, srcWidth, srcHeight, dy, du, dv, dYStride, dChromaStride,
                      dstWidth, dstHeight);
}

bool CVideoProcess::UpsampleRgbPlanar(const uint8_t* sr, const uint8_t* sg, const uint8_t* sb, int sStride,
                                      int srcWidth, int srcHeight, uint8_t* dr, uint8_t* dg, uint8_t* db,
                                      int dStride, int dstWidth, int dstHeight) {
  // Scales the three planes as full-size ones, so a single stride per side is enough.
  PELAM_RUN(kUpsample, Planar444(sr, sg, sb, sStride, srcWidth, srcHeight, FMT_RGB_PLANAR),
            Planar444(dr, dg, db, dStride, dstWidth, dstHeight, FMT_RGB_PLANAR));
}
bool CVideoProcess::UpsampleRgb888(const uint8_t* src, int sStride, int srcWidth, int srcHeight, uint8_t* dst,
                                   int dStride, int dstWidth, int dstHeight) {
  PELAM_RUN(kUpsample, Packed(src, sStride, srcWidth, srcHeight, FMT_RGB888),
            Packed(dst, dStride, dstWidth, dstHeight, FMT_RGB888));
}

bool CVideoProcess::RotateI420(int degrees, const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                               int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv,
                               int dYStride, int dChromaStride, int dstWidth, int dstHeight) {
  Pic s = SRC_I420_S, d = DST_I420_S;
  // The rotation is sent with every call, including code 0 for no turn, so an angle left by an
  // earlier call cannot leak in. Width and height are not swapped here: for 90 and 270 degrees the
  // caller passes the turned destination size.
  return SetThenProcess(kRotate, Param(kRotate, 0), RotationCode(degrees), &s, &d);
}
bool CVideoProcess::RotateRgbPlanar(int degrees, const uint8_t* sr, const uint8_t* sg, const uint8_t* sb,
                                    int sStride, int srcWidth, int srcHeight, uint8_t* dr, uint8_t* dg, uint8_t* db,
                                    int dStride, int dstWidth, int dstHeight) {
  Pic s = Planar444(sr, sg, sb, sStride, srcWidth, srcHeight, FMT_RGB_PLANAR);
  Pic d = Planar444(dr, dg, db, dStride, dstWidth, dstHeight, FMT_RGB_PLANAR);
  // Uses the same rotation parameter as RotateI420, since both run on one library object; just the
  // picture layout differs.
  return SetThenProcess(kRotate, Param(kRotate, 0), RotationCode(degrees), &s, &d);
}

// Blends an overlay that carries alpha into the picture at y, u, v, which is modified in place.
// The rectangle's right and bottom edges are exclusive, as its size is their difference from left
// and top.
bool CVideoProcess::BlendI420(const uint8_t* overlay, const uint8_t* ou, const uint8_t* ov, int oYStride,
                              int oChromaStride, int overlayWidth, int overlayHeight, uint8_t* y, uint8_t* u,
                              uint8_t* v, int yStride, int chromaStride, int width, int height, int left, int top,
                              int right, int bottom) {
  if (!Ensure()) return false;
  // The target rectangle is turned from edges into origin and size: left 10 and right 110 give a
  // width of 100. The subtraction is done in 64 bits so that extreme edges do not overflow.
  int32_t block[6] = {0, 0, left, top, Sat32(int64_t(right) - left), Sat32(int64_t(bottom) - top)};
  Pic s = Planar420(overlay, ou, ov, oYStride, oChromaStride, overlayWidth, overlayHeight, FMT_I420_ALPHA);
  // The first overlay slot spans two planes of the luma size, luma and alpha, so the size from
  // Planar420 is doubled: stride 64 and 48 rows give 6144. ConvertRgb32ToI420Alpha fills a buffer
  // with two such planes.
  s.planeSize[0] = Sat32(2 * int64_t(oYStride) * overlayHeight);
  // The record holds a bare pointer to the local array, so both have to stay alive until Process
  // returns.
  s.paramBlock = block;
  s.paramBlockSize = sizeof block;
  Pic d = I420Of(y, u, v, yStride, chromaStride, width, height);
  return Process(kBlend, &s, &d);
}

bool CVideoProcess::ColorAdaptI420Mode0(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                                        int sChromaStride, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                                        int dChromaStride, int width, int height) {
  Pic s = SRC_I420_1, d = DST_I420_1;
  // The two colour-adaption methods differ in this value alone. Each sets it before running, so
  // calls to them can be mixed freely on one object.
  return SetThenProcess(kColourAdaption, Param(kColourAdaption, 0), 0, &s, &d);
}
bool CVideoProcess::ColorAdaptI420Mode1(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                                        int sChromaStride, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                                        int dChromaStride, int width, int height) {
  Pic s = SRC_I420_1, d = DST_I420_1;
  return SetThenProcess(kColourAdaption, Param(kColourAdaption, 0), 1, &s, &d);
}

bool CVideoProcess::ChromaUpsampleI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                                       int sChromaStride, uint8_t* dy, uint8_t* du, uint8_t* dv, int dStride,
                                       int width, int height) {
  // The destination is a 4:4:4 picture, so its chroma planes must be as large as luma and all
  // three planes share dStride.
  PELAM_RUN(kChromaUpsample, SRC_I420_1, Planar444(dy, du, dv, dStride, width, height, FMT_I444));
}

namespace {
// Reads into a local first, so the caller's variable gets either the library's value or 0 and not
// a half-made result. The output pointer may be null when just the success matters.
bool ReadParam(hvqIVpp* vpp, int id, int32_t* value) {
  int32_t v = 0;
  const bool ok = vpp != nullptr && vpp->GetParam(id, &v) == 0;
  if (value != nullptr) *value = ok ? v : 0;
  return ok;
}
}  // namespace

bool CVideoProcess::GetChromaUpsampleParam(int32_t* value) {
  // Ensure can fail before ReadParam is reached, so the output is zeroed here as well; a caller
  // then sees 0 on every failure.
  if (!Ensure()) {
    if (value != nullptr) *value = 0;
    return false;
  }
  return ReadParam(m_pVpp, Param(kChromaUpsample, 0), value);
}

bool CVideoProcess::DccI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride, int sChromaStride,
                            int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                            int dChromaStride, int dstWidth, int dstHeight) {
  // Accepts different source and destination sizes, unlike the colour-adaption and face methods,
  // which take one size for both.
  PELAM_RUN(kDcc, SRC_I420_S, DST_I420_S);
}

bool CVideoProcess::GetDccParam(int32_t* value) {
  // Follows the same rule as GetChromaUpsampleParam: false comes with a value of 0.
  if (!Ensure()) {
    if (value != nullptr) *value = 0;
    return false;
  }
  return ReadParam(m_pVpp, Param(kDcc, 0), value);
}

bool CVideoProcess::BeautifyFaceI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                                     int sChromaStride, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                                     int dChromaStride, int width, int height) {
  PELAM_RUN(kBeautify, SRC_I420_1, DST_I420_1);
}

bool CVideoProcess::TemporalDenoiseI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                                        int sChromaStride, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                                        int dChromaStride, int width, int height) {
  // Sets no parameter itself, so values given earlier through SetTemporalDenoiseParam remain in
  // place unless Reset has dropped the object.
  PELAM_RUN(kTemporalDenoise, SRC_I420_1, DST_I420_1);
}

namespace {
// The temporal denoiser's parameter 3: {32-bit, 32-bit, 8-bit}.
struct TemporalDenoiseParam {
  // The library receives this struct by address, so the order and widths of the fields are fixed:
  // the 32-bit values lie at offsets 0 and 4 and the byte at offset 8.
  int32_t first;
  int32_t second;
  uint8_t third;
};
}  // namespace

bool CVideoProcess::SetTemporalDenoiseParam(int32_t first, int32_t second, uint8_t third) {
  // The parameter is stored in the library object, so it has to be set again after Reset has
  // dropped that object.
  if (!Ensure()) return false;
  TemporalDenoiseParam p{first, second, third};
  return SetParam(Param(kTemporalDenoise, 3), &p);
}

// Asks the denoiser to analyse a picture without producing one. The return value tells whether the
// query worked; the answer itself is in *denoise.
bool CVideoProcess::QueryTemporalDenoise(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                                         int chromaStride, int width, int height, bool* denoise) {
  // Cleared up front, so each failure path below leaves the answer false.
  if (denoise != nullptr) *denoise = false;
  if (!Ensure()) return false;
  Pic p = SRC_I420;
  // The denoiser's analysis answers through a pointer to a pointer to the result word.
  int32_t word = 0;
  // The extra pointer is needed because the library expects the address of a pointer; passing
  // &word directly would make it treat the word's contents as an address.
  int32_t* wordPtr = &word;
  if (m_pVpp->SetOption(kTemporalDenoise, &p, &wordPtr) != 0) return false;
  // Just the value 1 counts as yes; any other word the library writes is reported as false.
  if (denoise != nullptr) *denoise = word == 1;
  return true;
}

// ---- background extraction ----

bool CVideoProcess::SetExtractionBackgroundRgb32(const uint8_t* src, int stride, int width, int height) {
  Pic p = Packed(src, stride, width, height, FMT_BGRA);
  // The background setters all write the same parameter, so a later call replaces the background
  // whichever pixel format it uses. The format code in the record tells the library how to read
  // it.
  return SetPicture(Param(kExtraction, 0), &p);
}
bool CVideoProcess::SetExtractionBackgroundRgba(const uint8_t* src, int stride, int width, int height) {
  Pic p = Packed(src, stride, width, height, FMT_RGBA);
  return SetPicture(Param(kExtraction, 0), &p);
}
bool CVideoProcess::SetExtractionBackgroundRgb888(const uint8_t* src, int stride, int width, int height) {
  Pic p = Packed(src, stride, width, height, FMT_RGB888);
  return SetPicture(Param(kExtraction, 0), &p);
}
bool CVideoProcess::SetExtractionBackgroundRgbPlanar(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                                     int width, int height) {
  Pic p = Planar444(r, g, b, stride, width, height, FMT_RGB_PLANAR);
  // The planar background goes to the same parameter as the packed ones; just the record's three
  // plane pointers differ.
  return SetPicture(Param(kExtraction, 0), &p);
}

bool CVideoProcess::SetExtractionColor(int32_t value, uint8_t c0, uint8_t c1, uint8_t c2) {
  if (!Ensure()) return false;
  // The three colour bytes are passed on in the order given, with no reordering or check here.
  hvqBgKeyColor c{static_cast<uint32_t>(value), {c0, c1, c2}};
  return SetParam(Param(kExtraction, 1), &c);
}

namespace {
// Shared by the colour queries. Input and output travel in one block attached to a planar RGB
// record: the library reads the position and preset from it and writes the result word and colour
// back into it. The outputs are left unwritten on failure.
bool Sample(hvqIVpp* vpp, int id, int32_t x, int32_t y, int32_t preset, const uint8_t* r, const uint8_t* g,
            const uint8_t* b, int stride, int width, int height, int32_t* word, uint8_t* colour) {
  hvqBgSeedInfo block{x, y, static_cast<uint32_t>(preset), {0, 0, 0}, 0};
  Pic p = Planar444(r, g, b, stride, width, height, FMT_RGB_PLANAR);
  p.paramBlock = &block;
  p.paramBlockSize = sizeof block;
  // A set call is used although the aim is to read something; the answer is in the block once it
  // returns.
  if (vpp->SetParam(id, &p) != 0) return false;
  if (word != nullptr) *word = static_cast<int32_t>(block.uResult);
  // Copies exactly three bytes, so a non-null colour pointer must have room for three.
  if (colour != nullptr) std::memcpy(colour, block.u8Rgb, 3);
  return true;
}
}  // namespace

bool CVideoProcess::SampleExtractionColor(int32_t x, int32_t y, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                          int stride, int width, int height, int32_t* word, uint8_t* colour) {
  if (!Ensure()) return false;
  // Parameter 2 samples at the given position, while the two detect methods use parameter 3 and
  // pass 0, 0 as the position.
  return Sample(m_pVpp, Param(kExtraction, 2), x, y, 0, r, g, b, stride, width, height, word, colour);
}

bool CVideoProcess::DetectExtractionColor(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride, int width,
                                          int height, int32_t* word, uint8_t* colour) {
  if (!Ensure()) return false;
  return Sample(m_pVpp, Param(kExtraction, 3), 0, 0, 0, r, g, b, stride, width, height, word, colour);
}

bool CVideoProcess::DetectExtractionColorEx(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                            int width, int height, int32_t* word, uint8_t* colour, bool* flag) {
  if (!Ensure()) return false;
  int32_t w = 0;
  // Runs the same query as DetectExtractionColor, but with bit 26 preset in the word. The local w
  // receives the result so that the flag can be worked out even when the caller passes no word
  // pointer.
  if (!Sample(m_pVpp, Param(kExtraction, 3), 0, 0, 0x4000000, r, g, b, stride, width, height, &w, colour))
    return false;
  if (word != nullptr) *word = w;
  // The flag is bit 27 of the result: 0x08000000 gives true and 0x04000000 gives false. The bit is
  // not removed from *word, so a caller comparing that word must allow for it.
  if (flag != nullptr) *flag = (uint32_t(w) >> 27) & 1;
  return true;
}

bool CVideoProcess::SetExtractionOption(uint8_t option) {
  if (!Ensure()) return false;
  // The extraction reads the switch as a 32-bit value.
  int32_t value = option;
  return SetParam(Param(kExtraction, 254), &value);
}

// Sets the extraction rotation on its own. The I420, packed and NV extraction methods send their
// own angle on each call and so override it, but ExtractBackgroundRgbPlanar has no angle argument
// and depends on it.
bool CVideoProcess::SetExtractionRotation(int degrees) {
  if (!Ensure()) return false;
  int32_t code = RotationCode(degrees);
  return SetParam(Param(kExtraction, 4), &code);
}

// Relies on the parameter names of the extraction methods, bufferHeight included. The plane sizes
// follow the buffer's height and may therefore differ from the picture height.
#define DST_EXTRACT ExtractTarget(dy, du, dv, dYStride, dChromaStride, dstWidth, dstHeight, bufferHeight)

bool CVideoProcess::ExtractBackgroundI420(int degrees, const uint8_t* sy, const uint8_t* su, const uint8_t* sv,
                                          int sYStride, int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy,
                                          uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth,
                                          int dstHeight, int bufferHeight) {
  Pic s = SRC_I420_S, d = DST_EXTRACT;
  // The rotation is set in the same step as the run; the background or key colour has to be given
  // beforehand through the extraction setters.
  return SetThenProcess(kExtraction, Param(kExtraction, 4), RotationCode(degrees), &s, &d);
}

// Generates an extraction method for a single-plane source with I420 output. The source is
// described by its own size and the destination by another, as the rotation may turn the picture.
#define PELAM_EXTRACT_PACKED(Name, fmt)                                                                              \
  bool CVideoProcess::ExtractBackground##Name(int degrees, const uint8_t* src, int stride, int srcWidth,            \
                                              int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,    \
                                              int dChromaStride, int dstWidth, int dstHeight, int bufferHeight) {    \
    Pic s = Packed(src, stride, srcWidth, srcHeight, fmt), d = DST_EXTRACT;                                          \
    return SetThenProcess(kExtraction, Param(kExtraction, 4), RotationCode(degrees), &s, &d);                                            \
  }
// The chroma parameter covers both orders, and fmt says whether U or V comes first.
#define PELAM_EXTRACT_NV(Name, fmt)                                                                                  \
  bool CVideoProcess::ExtractBackground##Name(int degrees, const uint8_t* sy, const uint8_t* suv, int stride,       \
                                              int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv,    \
                                              int dYStride, int dChromaStride, int dstWidth, int dstHeight,          \
                                              int bufferHeight) {                                                    \
    Pic s = SemiPlanar(sy, suv, stride, srcWidth, srcHeight, fmt), d = DST_EXTRACT;                                  \
    return SetThenProcess(kExtraction, Param(kExtraction, 4), RotationCode(degrees), &s, &d);                                            \
  }
// As with the conversions, each line is a full method definition. Supporting another packed source
// takes one more line here and a declaration in the class.
PELAM_EXTRACT_PACKED(Bgr888, FMT_BGR888)
PELAM_EXTRACT_PACKED(Rgb888, FMT_RGB888)
PELAM_EXTRACT_PACKED(Rgb32, FMT_BGRA)
PELAM_EXTRACT_PACKED(Yuyv, FMT_YUYV)
PELAM_EXTRACT_PACKED(Uyvy, FMT_UYVY)
PELAM_EXTRACT_NV(Nv12, FMT_NV12)
PELAM_EXTRACT_NV(Nv21, FMT_NV21)

bool CVideoProcess::ExtractBackgroundRgbPlanar(const uint8_t* sr, const uint8_t* sg, const uint8_t* sb, int sStride,
                                               uint8_t* dr, uint8_t* dg, uint8_t* db, int dStride, int width,
                                               int height) {
  // Sends no rotation, so the last value set for extraction stays in force: after a call such as
  // ExtractBackgroundI420 with 90 degrees, this run still has code 1 unless SetExtractionRotation
  // changes it.
  PELAM_RUN(kExtraction, Planar444(sr, sg, sb, sStride, width, height, FMT_RGB_PLANAR),
            Planar444(dr, dg, db, dStride, width, height, FMT_RGB_PLANAR));
}

// ---- background replacement ----

bool CVideoProcess::SetReplacementBackgroundRgb32(const uint8_t* src, int stride, int width, int height) {
  Pic p = Packed(src, stride, width, height, FMT_BGRA);
  // Replacement has its own background parameter, separate from the one for extraction, so setting
  // one does not touch the other.
  return SetPicture(Param(kReplacement, 0), &p);
}
bool CVideoProcess::SetReplacementBackgroundRgba(const uint8_t* src, int stride, int width, int height) {
  Pic p = Packed(src, stride, width, height, FMT_RGBA);
  return SetPicture(Param(kReplacement, 0), &p);
}
bool CVideoProcess::SetReplacementBackgroundRgb888(const uint8_t* src, int stride, int width, int height) {
  Pic p = Packed(src, stride, width, height, FMT_RGB888);
  return SetPicture(Param(kReplacement, 0), &p);
}
bool CVideoProcess::SetReplacementRotation(int degrees) {
  if (!Ensure()) return false;
  int32_t code = RotationCode(degrees);
  // Rotation is parameter 1 for replacement but parameter 4 for extraction; the numbering belongs
  // to each method.
  return SetParam(Param(kReplacement, 1), &code);
}

bool CVideoProcess::ReplaceBackgroundI420(int degrees, const uint8_t* sy, const uint8_t* su, const uint8_t* sv,
                                          int sYStride, int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy,
                                          uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth,
                                          int dstHeight) {
  Pic s = SRC_I420_S, d = DST_I420_S;
  // Sets the angle on every call, so it overrides a value from SetReplacementRotation. The
  // background image set earlier stays in place.
  return SetThenProcess(kReplacement, Param(kReplacement, 1), RotationCode(degrees), &s, &d);
}

// Works like the extraction macro, except that the destination planes are sized by the picture
// height, so there is no bufferHeight argument.
#define PELAM_REPLACE_PACKED(Name, fmt)                                                                              \
  bool CVideoProcess::ReplaceBackground##Name(int degrees, const uint8_t* src, int stride, int srcWidth,            \
                                              int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,    \
                                              int dChromaStride, int dstWidth, int dstHeight) {                      \
    Pic s = Packed(src, stride, srcWidth, srcHeight, fmt), d = DST_I420_S;                                           \
    return SetThenProcess(kReplacement, Param(kReplacement, 1), RotationCode(degrees), &s, &d);                                          \
  }
#define PELAM_REPLACE_NV(Name, fmt)                                                                                  \
  bool CVideoProcess::ReplaceBackground##Name(int degrees, const uint8_t* sy, const uint8_t* suv, int stride,       \
                                              int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv,    \
                                              int dYStride, int dChromaStride, int dstWidth, int dstHeight) {        \
    Pic s = SemiPlanar(sy, suv, stride, srcWidth, srcHeight, fmt), d = DST_I420_S;                                   \
    return SetThenProcess(kReplacement, Param(kReplacement, 1), RotationCode(degrees), &s, &d);                                          \
  }
// Covers the same seven source formats as the extraction list above.
PELAM_REPLACE_PACKED(Bgr888, FMT_BGR888)
PELAM_REPLACE_PACKED(Rgb888, FMT_RGB888)
PELAM_REPLACE_PACKED(Rgb32, FMT_BGRA)
PELAM_REPLACE_PACKED(Yuyv, FMT_YUYV)
PELAM_REPLACE_PACKED(Uyvy, FMT_UYVY)
PELAM_REPLACE_NV(Nv12, FMT_NV12)
PELAM_REPLACE_NV(Nv21, FMT_NV21)

// ---- the GPU variant ----

CVideoVwgProcess::CVideoVwgProcess() = default;

// Calls this class's Reset, which frees the GPU handle as well; the base destructor's own Reset
// does not know about that handle.
CVideoVwgProcess::~CVideoVwgProcess() { Reset(); }

// Tries the GPU first and falls back to the plain object. Both attempts count as the single try
// that m_tryState allows, so after both have failed nothing is retried until Reset.
bool CVideoVwgProcess::Ensure() {
  if (m_pVpp != nullptr) return true;
  if (m_tryState == 1) return false;
  m_tryState = 1;
  CModuleManager& mm = CModuleManager::Instance();
  CHvqVwgWrapper* gpu = mm.AcquireGpuProcessing();
  if (gpu != nullptr) {
    hvqIVpp* vpp = NewObject();
    if (vpp != nullptr) {
      // The GPU counts as usable only if the library accepts its platform pointer. The object is
      // kept in m_pVpp after that test, so the base class methods cannot run on one without it.
      if (vpp->SetParam(Param(kExtraction, 255), gpu->platform) == 0) {
        m_pVpp = vpp;
        m_hGpu = gpu;
        return true;
      }
      // The rejected object is shut down before the GPU handle is released, since it has just been
      // offered that handle's platform.
      vpp->Uninit();
      hvqRelease(vpp);
    }
    mm.ReleaseGpuProcessing(gpu);
  }
  // Reached with no GPU handle held and m_hGpu still null, so Reset later has just the plain
  // library to release.
  return CreatePlain();
}

void CVideoVwgProcess::Reset() {
  // The base Reset drops the library object first, because that object uses the GPU platform; the
  // handle is released once nothing refers to it. Calling Reset twice is harmless, as each pointer
  // is nulled.
  CVideoProcess::Reset();
  if (m_hGpu != nullptr) CModuleManager::Instance().ReleaseGpuProcessing(m_hGpu);
  m_hGpu = nullptr;
}

// ---- free helpers ----

bool ConvertFrameToI420(IVideoFrame* frame, CVideoProcess* process, IVideoFrameAllocator* allocator,
                        IVideoFrame** out) {
  // The allocator is not checked here because a frame that is already planar 4:2:0 is returned
  // without one.
  if (frame == nullptr || process == nullptr || out == nullptr) return false;
  *out = nullptr;
  // A tagged frame is refused before its format is looked at, so even an I420 frame with a tag is
  // not passed through.
  if (frame->GetTag() != 0) return false;
  VideoFormat f{};
  frame->GetFormat(&f);
  if (f.format == VIDEO_FORMAT_I420 || f.format == VIDEO_FORMAT_YV12) {
    // The same frame is returned with an extra reference, so the caller releases the result in the
    // same way as a new one. Its rectangle and format record are unchanged: a crop is not applied
    // and a YV12 frame still says YV12.
    frame->AddRef();
    *out = frame;
    return true;
  }
  // Everything below reads the frame's data at its rectangle: it must lie within the buffer.
  if (allocator == nullptr || !IsValidVideoFrame(frame)) return false;
  PelamRect r{};
  frame->GetRect(&r);
  // An empty rectangle stands for the whole picture, and its x and y are dropped along with it.
  if (r.width == 0 || r.height == 0) r = PelamRect{0, 0, int32_t(f.width), int32_t(f.height)};
  int32_t rotation = 0;
  frame->GetRotation(&rotation);
  uint8_t* data = nullptr;
  frame->GetData(&data);
  // 4:2:0 needs even sides, so an odd side loses its last column or row: 641 x 481 becomes 640 x
  // 480. A side of 1 becomes 0 and is rejected below.
  const int w = r.width & ~1, h = r.height & ~1;
  const int64_t bytes = int64_t(w) * h * 3 / 2;
  if (w <= 0 || h <= 0 || data == nullptr) return false;

  const uint32_t W = f.width, H = f.height;
  const int x = r.x, y = r.y;
  bool rgb = false;
  CTqnPtr<IVideoFrame> dst;
  // The smart pointer dst holds the new frame's reference, so the early returns below give the
  // frame back to its pool without further code.
  auto alloc = [&]() -> uint8_t* {
    if (allocator->Alloc(uint32_t(bytes), dst.Receive()) != 0 || !dst) return nullptr;
    uint8_t* d = nullptr;
    dst->GetData(&d);
    // A frame from the allocator starts with length 0, so the picture's byte count has to be set
    // explicitly.
    dst->SetLength(uint32_t(bytes));
    return d;
  };
  uint8_t* d = nullptr;
  // The format is checked before a frame is allocated, so an unsupported one costs nothing. A new
  // format has to be added to this switch and to the conversion switch below; RGBA32 and MJPG end
  // in the default.
  switch (f.format) {
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_UYVY:
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_BGR24VFLIP:
    case VIDEO_FORMAT_RGB24:
    case VIDEO_FORMAT_RGB24VFLIP:
    case VIDEO_FORMAT_BGRA32:
    case VIDEO_FORMAT_NV12:
    case VIDEO_FORMAT_NV21:
      d = alloc();
      break;
    default:
      return false;
  }
  if (d == nullptr) return false;
  uint8_t* dy = d;
  // The planes follow one another in a single buffer: for 640 x 480, U starts at 307200, V at
  // 384000 and the end is 460800. With even sides w * h is a multiple of 4, so the divisions are
  // exact.
  uint8_t* du = d + int64_t(w) * h;
  uint8_t* dv = d + int64_t(w) * h * 5 / 4;
  // Length of a 24-bit row rounded up to 4 bytes: W = 5 needs 15 bytes, and (120 + 31) / 8 = 18
  // with the low two bits cleared gives 16.
  const int64_t S = ((int64_t(W) * 24 + 31) / 8) & ~int64_t(3);
  bool ok = false;
  switch (f.format) {
    case VIDEO_FORMAT_YUY2:
      // Packed 4:2:2 takes two bytes per pixel, so a row is 2 * W bytes. The pointer is moved to
      // the rectangle's corner while the stride remains that of the full picture, which is how the
      // crop is done.
      ok = process->ConvertYuyvToI420(data + int64_t(y) * 2 * W + 2 * int64_t(x), int(2 * W), dy, du, dv, w, w / 2,
                                      w, h);
      break;
    case VIDEO_FORMAT_UYVY:
      ok = process->ConvertUyvyToI420(data + int64_t(y) * 2 * W + 2 * int64_t(x), int(2 * W), dy, du, dv, w, w / 2,
                                      w, h);
      break;
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_RGB24: {
      // Three bytes per pixel within rows of S bytes.
      const uint8_t* start = data + int64_t(y) * S + 3 * int64_t(x);
      ok = f.format == VIDEO_FORMAT_BGR24
               ? process->ConvertBgr888ToI420(0, start, int(S), dy, du, dv, w, w / 2, w, h)
               : process->ConvertRgb888ToI420(0, start, int(S), dy, du, dv, w, w / 2, w, h);
      rgb = true;
      break;
    }
    case VIDEO_FORMAT_BGR24VFLIP:
    case VIDEO_FORMAT_RGB24VFLIP: {
      // Rows are stored bottom-up, so the picture's top row is the last one in memory and the
      // stride is negative. With H = 480 and y = 10 the start is row 479 - 10 = 469, and each
      // further row lies S bytes earlier.
      const uint8_t* start = data + (int64_t(H) - 1) * S + 3 * int64_t(x) - int64_t(y) * S;
      ok = f.format == VIDEO_FORMAT_BGR24VFLIP
               ? process->ConvertBgr888ToI420(0, start, -int(S), dy, du, dv, w, w / 2, w, h)
               : process->ConvertRgb888ToI420(0, start, -int(S), dy, du, dv, w, w / 2, w, h);
      rgb = true;
      break;
    }
    case VIDEO_FORMAT_BGRA32:
      ok = process->ConvertRgb32ToI420(0, data + int64_t(y) * 4 * W + 4 * int64_t(x), int(4 * W), dy, du, dv, w,
                                       w / 2, w, h);
      rgb = true;
      break;
    case VIDEO_FORMAT_NV12:
    case VIDEO_FORMAT_NV21: {
      const uint8_t* py = data + int64_t(y) * W + x;
      // Chroma follows the full luma plane of W * H bytes and has one row for every two luma rows,
      // so y = 10 starts at chroma row 5.
      const uint8_t* puv = data + int64_t(W) * H + int64_t(y / 2) * W + x;
      ok = f.format == VIDEO_FORMAT_NV12 ? process->ConvertNv12ToI420(py, puv, int(W), dy, du, dv, w, w / 2, w, h)
                                         : process->ConvertNv21ToI420(py, puv, int(W), dy, du, dv, w, w / 2, w, h);
      break;
    }
    default:
      break;
  }
  if (!ok) return false;
  // The RGB conversions above run with colour mode 0, so their result is recorded with colour
  // space 0. YUV sources keep their own value, since no matrix was applied to them.
  const VideoFormat nf{VIDEO_FORMAT_I420, rgb ? 0u : f.colorSpace, uint32_t(w), uint32_t(h)};
  dst->SetFormat(&nf);
  const PelamRect nr{0, 0, w, h};
  dst->SetRect(&nr);
  // The rotation is carried over as a property and the pixels are not turned. The rectangle, by
  // contrast, starts again at 0, 0 because the crop has already been applied.
  dst->SetRotation(rotation);
  *out = dst.Detach();
  return true;
}

// Shrinks a rectangle to the given aspect ratio and centres the result in the input. It works on a
// copy and writes *out as the last step of each path, so out may point at the input rectangle.
void FitRectToAspect(uint32_t aspectWidth, uint32_t aspectHeight, const PelamRect& in, PelamRect* out) {
  PelamRect r = in;
  if (aspectHeight == 0 || in.height == 0) {  // no aspect to fit to
    *out = r;
    return;
  }
  const float a = float(aspectWidth) / float(aspectHeight);
  const float ratio = float(in.width) / float(in.height);
  // Nearly equal ratios leave the rectangle as it is, which avoids trimming a pixel for a rounding
  // difference: 1366 x 768 is about 1.7786 and 16:9 about 1.7778, so nothing changes.
  if (std::fabs(a - ratio) < 0.01f) {
    *out = r;
    return;
  }
  if (a > ratio) {
    // The wanted shape is wider, so the width stays and the height shrinks. Fitting 16:9 into 640
    // x 480 gives 640 / 1.7778 + 0.5, cut to 360, and y moves down by (480 - 360) / 2 = 60.
    const int32_t h = TruncSat(double(float(in.width) / a + 0.5f));
    r.y = Sat32(int64_t(in.y) + (int64_t(in.height) - h) / 2);
    r.height = h;
  } else {
    // The wanted shape is narrower, so the height stays. Fitting 4:3 into 1280 x 720 gives a width
    // of 960 and moves x by (1280 - 960) / 2 = 160; adding 0.5 makes the truncation round to the
    // nearest pixel.
    const int32_t w = TruncSat(double(float(in.height) * a + 0.5f));
    r.x = Sat32(int64_t(in.x) + (int64_t(in.width) - w) / 2);
    r.width = w;
  }
  *out = r;
}

}  // namespace Pelam
