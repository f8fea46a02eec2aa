#include "media/nodes/fwb_process.h"

#include "media/engine/module_manager.h"

namespace Pelam {

// ---- loading and giving back ----

CFwbProcess::CFwbProcess(int32_t moduleNumber, int32_t rotationParam, bool startsEngine)
    : m_moduleNumber(moduleNumber), m_rotationParam(rotationParam), m_startsEngine(startsEngine) {}

CFwbProcess::~CFwbProcess() { Reset(); }

bool CFwbProcess::Ensure() {
  if (m_module != nullptr) return true;
  if (m_tried) return false;
  m_tried = 1;
  CModuleManager& mm = CModuleManager::Instance();
  m_wrapper = mm.AcquireFwb();
  if (m_wrapper == nullptr) return false;
  if (m_startsEngine && m_wrapper->FWBStartup(0, nullptr) != 0) {
    mm.ReleaseFwb(m_wrapper);  // not started: nothing to stop
    m_wrapper = nullptr;
    return false;
  }
  IFwbModule* module = nullptr;
  if (m_wrapper->FWBLoadModule(m_moduleNumber, &module) != 0 || module == nullptr) {
    if (m_startsEngine) m_wrapper->FWBStop();
    mm.ReleaseFwb(m_wrapper);
    m_wrapper = nullptr;
    return false;
  }
  m_module = module;
  return true;
}

void CFwbProcess::Reset() {
  if (m_wrapper != nullptr) {
    if (m_module != nullptr) m_wrapper->FWBUnloadModule(m_module);
    if (m_startsEngine) m_wrapper->FWBStop();
    CModuleManager::Instance().ReleaseFwb(m_wrapper);
  }
  m_module = nullptr;
  m_wrapper = nullptr;
  m_tried = 0;
}

int32_t CFwbProcess::RotationCode(int32_t degrees) {
  switch (degrees) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
  }
}

int32_t CFwbProcess::SetRotationCode(int32_t degrees) {
  if (m_module == nullptr) return -1;
  int32_t code = RotationCode(degrees);
  return m_module->SetParam(m_rotationParam, &code, int32_t(sizeof(code)));
}

FwbImage CFwbProcess::MakeImage(int32_t format, uint8_t* p0, uint8_t* p1, uint8_t* p2, int32_t s0,
                                int32_t s1, int32_t s2, int32_t width, int32_t height) {
  FwbImage image;
  image.format = format;
  image.plane[0] = p0;
  image.plane[1] = p1;
  image.plane[2] = p2;
  image.stride[0] = s0;
  image.stride[1] = s1;
  image.stride[2] = s2;
  image.width = width;
  image.height = height;
  return image;
}

namespace {
uint8_t* W(const uint8_t* p) { return const_cast<uint8_t*>(p); }  // the records carry no const
}  // namespace

// ---- replacement, module 1 ----

CFwbProcess_BGR::CFwbProcess_BGR()
    : CFwbProcess(kFwbModuleReplacement, kFwbParamReplaceRotation, false) {}

bool CFwbProcess_BGR::Replace(int32_t degrees, FwbImage source, uint8_t* dy, uint8_t* du,
                              uint8_t* dv, int32_t dyStride, int32_t dcStride, int32_t dw,
                              int32_t dh) {
  if (!Ensure() || !SetRotation(degrees)) return false;
  FwbParamBlock in;
  in.image = &source;
  int32_t size = 0;
  if (m_module->SetInput(&in, 1) != 0 || m_module->Execute(0) != 0 ||
      m_module->GetParam(kFwbParamAfterExecute, nullptr, &size) != 0)
    return false;
  FwbImage out = MakeImage(kFwbI420, dy, du, dv, dyStride, dcStride, dcStride, dw, dh);
  FwbParamBlock outBlock;
  outBlock.image = &out;
  FwbParamBlock* outPtr = &outBlock;
  size = int32_t(sizeof(outPtr));
  return m_module->GetParam(kFwbParamOutputImage, &outPtr, &size) == 0;
}

bool CFwbProcess_BGR::ReplaceI420(int32_t degrees, const uint8_t* sy, const uint8_t* su,
                                  const uint8_t* sv, int32_t syStride, int32_t scStride,
                                  int32_t sw, int32_t sh, uint8_t* dy, uint8_t* du, uint8_t* dv,
                                  int32_t dyStride, int32_t dcStride, int32_t dw, int32_t dh) {
  return Replace(degrees, MakeImage(kFwbI420, W(sy), W(su), W(sv), syStride, scStride, scStride, sw, sh),
                 dy, du, dv, dyStride, dcStride, dw, dh);
}

bool CFwbProcess_BGR::ReplaceNv12(int32_t degrees, const uint8_t* sy, const uint8_t* suv,
                                  int32_t sStride, int32_t sw, int32_t sh, uint8_t* dy,
                                  uint8_t* du, uint8_t* dv, int32_t dyStride, int32_t dcStride,
                                  int32_t dw, int32_t dh) {
  return Replace(degrees, MakeImage(kFwbNv12, W(sy), W(suv), W(suv), sStride, sStride, sStride, sw, sh),
                 dy, du, dv, dyStride, dcStride, dw, dh);
}

bool CFwbProcess_BGR::ReplaceNv21(int32_t degrees, const uint8_t* sy, const uint8_t* svu,
                                  int32_t sStride, int32_t sw, int32_t sh, uint8_t* dy,
                                  uint8_t* du, uint8_t* dv, int32_t dyStride, int32_t dcStride,
                                  int32_t dw, int32_t dh) {
  return Replace(degrees, MakeImage(kFwbNv21, W(sy), W(svu), W(svu), sStride, sStride, sStride, sw, sh),
                 dy, du, dv, dyStride, dcStride, dw, dh);
}

#define PELAM_FWB_PACKED_REPLACE(Name, code)                                                     \
  bool CFwbProcess_BGR::Name(int32_t degrees, const uint8_t* src, int32_t sStride, int32_t sw,   \
                             int32_t sh, uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t dyStride, \
                             int32_t dcStride, int32_t dw, int32_t dh) {                          \
    return Replace(degrees, MakeImage(code, W(src), W(src), W(src), sStride, sStride, sStride, sw, sh), \
                   dy, du, dv, dyStride, dcStride, dw, dh);                                       \
  }
PELAM_FWB_PACKED_REPLACE(ReplaceUyvy, kFwbUyvy)
PELAM_FWB_PACKED_REPLACE(ReplaceYuy2, kFwbYuy2)
PELAM_FWB_PACKED_REPLACE(ReplaceRgb24, kFwbRgb24)
PELAM_FWB_PACKED_REPLACE(ReplaceBgr24, kFwbBgr24)
PELAM_FWB_PACKED_REPLACE(ReplaceBgra, kFwbBgra)
#undef PELAM_FWB_PACKED_REPLACE

bool CFwbProcess_BGR::SetBackground(int32_t format, const uint8_t* pixels, int32_t stride,
                                    int32_t width, int32_t height) {
  if (!Ensure()) return false;
  FwbImage image = MakeImage(format, W(pixels), W(pixels), W(pixels), stride, stride, stride, width, height);
  return m_module->SetParam(kFwbParamBackground, &image, int32_t(sizeof(image))) == 0;
}

bool CFwbProcess_BGR::SetBackgroundRgb888(const uint8_t* pixels, int32_t stride, int32_t width,
                                          int32_t height) {
  return SetBackground(kFwbRgb24, pixels, stride, width, height);
}

bool CFwbProcess_BGR::SetBackgroundRgba(const uint8_t* pixels, int32_t stride, int32_t width,
                                        int32_t height) {
  return SetBackground(kFwbRgba, pixels, stride, width, height);
}

bool CFwbProcess_BGR::SetBackgroundBgra(const uint8_t* pixels, int32_t stride, int32_t width,
                                        int32_t height) {
  return SetBackground(kFwbBgra, pixels, stride, width, height);
}

// ---- face detection, module 2 ----

CFwbProcess_FD::CFwbProcess_FD()
    : CFwbProcess(kFwbModuleFaceDetection, kFwbParamDetectRotation, true) {}

bool CFwbProcess_FD::Detect(int32_t degrees, FwbImage source, int32_t* result, int32_t* status,
                            int32_t* detail) {
  auto set = [](int32_t* p, int32_t v) {
    if (p != nullptr) *p = v;
  };
  if (!Ensure()) {
    set(status, kStatusNoEngine);
    return false;
  }
  int32_t code = SetRotation(degrees);
  void* value = nullptr;
  int32_t size = 0;
  if (code == 0) {
    FwbParamBlock in;
    in.image = &source;
    code = m_module->SetInput(&in, 1);
    if (code == 0) code = m_module->Execute(0);
    if (code == 0) code = m_module->GetParam(kFwbParamDetectResult, &value, &size);
  }
  if (code == 0 && value != nullptr && size == 4) {
    set(result, *static_cast<const int32_t*>(value));
    set(status, kStatusOk);
    return true;
  }
  set(status, code == 0 ? kStatusOk : code == 8 ? kStatusEngineCode8 : kStatusEngineError);
  if (code == 13) {
    void* word = nullptr;
    int32_t wordSize = 0;
    if (m_module->GetParam(kFwbParamErrorDetail, &word, &wordSize) == 0 && word != nullptr)
      set(detail, *static_cast<const int32_t*>(word));
  }
  return false;
}

bool CFwbProcess_FD::DetectI420(int32_t degrees, const uint8_t* sy, const uint8_t* su,
                                const uint8_t* sv, int32_t syStride, int32_t scStride, int32_t w,
                                int32_t h, int32_t* result, int32_t* status, int32_t* detail) {
  return Detect(degrees, MakeImage(kFwbI420, W(sy), W(su), W(sv), syStride, scStride, scStride, w, h),
                result, status, detail);
}

bool CFwbProcess_FD::DetectNv12(int32_t degrees, const uint8_t* sy, const uint8_t* suv,
                                int32_t stride, int32_t w, int32_t h, int32_t* result,
                                int32_t* status, int32_t* detail) {
  return Detect(degrees, MakeImage(kFwbNv12, W(sy), W(suv), W(suv), stride, stride, stride, w, h),
                result, status, detail);
}

bool CFwbProcess_FD::DetectNv21(int32_t degrees, const uint8_t* sy, const uint8_t* svu,
                                int32_t stride, int32_t w, int32_t h, int32_t* result,
                                int32_t* status, int32_t* detail) {
  return Detect(degrees, MakeImage(kFwbNv21, W(sy), W(svu), W(svu), stride, stride, stride, w, h),
                result, status, detail);
}

#define PELAM_FWB_PACKED_DETECT(Name, code)                                                      \
  bool CFwbProcess_FD::Name(int32_t degrees, const uint8_t* src, int32_t stride, int32_t w,      \
                            int32_t h, int32_t* result, int32_t* status, int32_t* detail) {     \
    return Detect(degrees, MakeImage(code, W(src), W(src), W(src), stride, stride, stride, w, h), \
                  result, status, detail);                                                      \
  }
PELAM_FWB_PACKED_DETECT(DetectUyvy, kFwbUyvy)
PELAM_FWB_PACKED_DETECT(DetectYuy2, kFwbYuy2)
PELAM_FWB_PACKED_DETECT(DetectRgb24, kFwbRgb24)
PELAM_FWB_PACKED_DETECT(DetectBgr24, kFwbBgr24)
PELAM_FWB_PACKED_DETECT(DetectBgra, kFwbBgra)
#undef PELAM_FWB_PACKED_DETECT

}  // namespace Pelam
