// Face detection on one picture through the vision engine's detection module. Not a graph
// node: its owner hands it a picture and reads the engine's result, status and detail. No
// lock; one caller at a time.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"
#include "media/base/video_frame.h"
#include "media/nodes/fwb_process.h"

namespace Pelam {

class IFrameFaceDetector : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("15D27367-3111-4073-A1DB-0B1A5032E0A4");
  // data: the picture, tightly packed at the rectangle's even-rounded size (its rows start at
  // the rectangle's origin, which must be {0, 0}); word: must be non-zero; format: the engine's
  // format code; rotation: 0, 90, 180 or 270 degrees. The engine's result value, the status
  // (0 done, 1 engine code 8, 2 other engine failure, 3 no engine) and the detail word go to
  // the three result pointers.
  virtual HRESULT Detect(const uint8_t* data, uint32_t word, const uint32_t* format,
                         const PelamRect* rect, const int32_t* rotation, int32_t* result,
                         int32_t* status, int32_t* detail) = 0;
};

class CFrameFaceDetector_FWB final : public CTqnUnknown, public IFrameFaceDetector {
 public:
  CFrameFaceDetector_FWB() = default;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Detect(const uint8_t* data, uint32_t word, const uint32_t* format, const PelamRect* rect,
                 const int32_t* rotation, int32_t* result, int32_t* status, int32_t* detail) override;

 private:
  CFwbProcess_FD m_process;
};

// The detector as IFrameFaceDetector (creation pattern of the engine; no initialisation step).
HRESULT CreateFrameFaceDetector_FWB(IFrameFaceDetector** out);

}  // namespace Pelam
