// The engine's drivers of the vision engine's modules: module 1 replaces the background behind
// a person with a picture set beforehand, module 2 detects faces. Each loads the engine and its
// module on first use (a failed load is not retried until Reset) and keeps them until Reset or
// destruction. No lock: their owners call each from one thread at a time.
#pragma once

#include <cstdint>

#include "media/engine/fwb_records.h"

namespace Pelam {

class CFwbWrapper;

// What both processes share: loading, giving back, the rotation parameter.
class CFwbProcess {
 public:
  virtual ~CFwbProcess();
  CFwbProcess(const CFwbProcess&) = delete;
  CFwbProcess& operator=(const CFwbProcess&) = delete;

  // True when a module is held; else loads it, once until Reset.
  bool Ensure();
  // Gives the module and the engine back; the next Ensure tries again.
  void Reset();

  // Rotation code: 1 for 90 degrees, 2 for 180, 3 for 270, 0 otherwise.
  static int32_t RotationCode(int32_t degrees);

 protected:
  CFwbProcess(int32_t moduleNumber, int32_t rotationParam, bool startsEngine);
  // SetParam of the rotation code; answers the module's result (-1 without a module).
  int32_t SetRotationCode(int32_t degrees);
  // A picture record of the format with its three planes and strides.
  static FwbImage MakeImage(int32_t format, uint8_t* p0, uint8_t* p1, uint8_t* p2, int32_t s0,
                            int32_t s1, int32_t s2, int32_t width, int32_t height);

  int32_t m_tried = 0;
  IFwbModule* m_module = nullptr;
  CFwbWrapper* m_wrapper = nullptr;

 private:
  const int32_t m_moduleNumber;
  const int32_t m_rotationParam;
  const bool m_startsEngine;  // FWBStartup before the module, FWBStop after it
};

class CFwbProcess_BGR final : public CFwbProcess {
 public:
  CFwbProcess_BGR();

  bool SetRotation(int32_t degrees) { return SetRotationCode(degrees) == 0; }

  // Each: rotation in degrees, the source planes, strides and size, the destination Y, U, V
  // planes, strides (Y, chroma) and size.
  bool ReplaceI420(int32_t degrees, const uint8_t* sy, const uint8_t* su, const uint8_t* sv,
                   int32_t syStride, int32_t scStride, int32_t sw, int32_t sh, uint8_t* dy,
                   uint8_t* du, uint8_t* dv, int32_t dyStride, int32_t dcStride, int32_t dw,
                   int32_t dh);
  bool ReplaceNv12(int32_t degrees, const uint8_t* sy, const uint8_t* suv, int32_t sStride,
                   int32_t sw, int32_t sh, uint8_t* dy, uint8_t* du, uint8_t* dv,
                   int32_t dyStride, int32_t dcStride, int32_t dw, int32_t dh);
  bool ReplaceNv21(int32_t degrees, const uint8_t* sy, const uint8_t* svu, int32_t sStride,
                   int32_t sw, int32_t sh, uint8_t* dy, uint8_t* du, uint8_t* dv,
                   int32_t dyStride, int32_t dcStride, int32_t dw, int32_t dh);
  bool ReplaceUyvy(int32_t degrees, const uint8_t* src, int32_t sStride, int32_t sw, int32_t sh,
                   uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t dyStride, int32_t dcStride,
                   int32_t dw, int32_t dh);
  bool ReplaceYuy2(int32_t degrees, const uint8_t* src, int32_t sStride, int32_t sw, int32_t sh,
                   uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t dyStride, int32_t dcStride,
                   int32_t dw, int32_t dh);
  bool ReplaceRgb24(int32_t degrees, const uint8_t* src, int32_t sStride, int32_t sw, int32_t sh,
                    uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t dyStride, int32_t dcStride,
                    int32_t dw, int32_t dh);
  bool ReplaceBgr24(int32_t degrees, const uint8_t* src, int32_t sStride, int32_t sw, int32_t sh,
                    uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t dyStride, int32_t dcStride,
                    int32_t dw, int32_t dh);
  bool ReplaceBgra(int32_t degrees, const uint8_t* src, int32_t sStride, int32_t sw, int32_t sh,
                   uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t dyStride, int32_t dcStride,
                   int32_t dw, int32_t dh);

  // The background picture, each (pixels, stride, width, height).
  bool SetBackgroundRgb888(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height);
  bool SetBackgroundRgba(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height);
  bool SetBackgroundBgra(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height);

 private:
  bool Replace(int32_t degrees, FwbImage source, uint8_t* dy, uint8_t* du, uint8_t* dv,
               int32_t dyStride, int32_t dcStride, int32_t dw, int32_t dh);
  bool SetBackground(int32_t format, const uint8_t* pixels, int32_t stride, int32_t width,
                     int32_t height);
};

class CFwbProcess_FD final : public CFwbProcess {
 public:
  // Status of a detection.
  static constexpr int32_t kStatusOk = 0;
  static constexpr int32_t kStatusEngineCode8 = 1;
  static constexpr int32_t kStatusEngineError = 2;
  static constexpr int32_t kStatusNoEngine = 3;

  CFwbProcess_FD();

  // Hands back the engine's answer (0 success).
  int32_t SetRotation(int32_t degrees) { return SetRotationCode(degrees); }

  // Each: rotation, the source planes, strides and size, then the result value, the status and
  // the detail word.
  bool DetectI420(int32_t degrees, const uint8_t* sy, const uint8_t* su, const uint8_t* sv,
                  int32_t syStride, int32_t scStride, int32_t w, int32_t h, int32_t* result,
                  int32_t* status, int32_t* detail);
  bool DetectNv12(int32_t degrees, const uint8_t* sy, const uint8_t* suv, int32_t stride,
                  int32_t w, int32_t h, int32_t* result, int32_t* status, int32_t* detail);
  bool DetectNv21(int32_t degrees, const uint8_t* sy, const uint8_t* svu, int32_t stride,
                  int32_t w, int32_t h, int32_t* result, int32_t* status, int32_t* detail);
  bool DetectUyvy(int32_t degrees, const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                  int32_t* result, int32_t* status, int32_t* detail);
  bool DetectYuy2(int32_t degrees, const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                  int32_t* result, int32_t* status, int32_t* detail);
  bool DetectRgb24(int32_t degrees, const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                   int32_t* result, int32_t* status, int32_t* detail);
  bool DetectBgr24(int32_t degrees, const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                   int32_t* result, int32_t* status, int32_t* detail);
  bool DetectBgra(int32_t degrees, const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                  int32_t* result, int32_t* status, int32_t* detail);

 private:
  bool Detect(int32_t degrees, FwbImage source, int32_t* result, int32_t* status,
              int32_t* detail);
};

}  // namespace Pelam
