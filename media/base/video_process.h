// Pelam::CVideoProcess - the one way engine code converts, scales, rotates and otherwise
// processes pictures: a helper member that owns one object of the video processing library
// (hvqIVpp) and offers one typed operation per algorithm and format pair. Each operation fills
// the library's two picture records from plane pointers, strides and sizes, sets the parameters
// its algorithm needs and runs one processing call; it reports only success or failure (the
// library reports its reasons through the event callback, which reaches the engine's trace).
//
// Colour mode 1 selects limited-range BT.601, any other value full range (library parameter
// value 0 for mode 1, 1 otherwise; media/render/render_formats.h turns range words into it; a
// frame's colour-space word is never passed as a colour mode). The mode is sticky in the
// library object: members without a colour-mode step convert with the mode last set.
// Rotations are in degrees: 90, 180, 270 become codes 1, 2, 3, every other value code 0.
// Strides are in bytes; a packed picture may have a negative stride (rows bottom-up from the
// given first row). A helper has no lock: one thread at a time.
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"

struct hvqPictureRecord;

namespace Pelam {

class CHvqWrapper;
class CHvqVwgWrapper;
class IVideoFrame;
class IVideoFrameAllocator;
struct PelamRect;

class CVideoHelper {};

class CVideoProcess : public CVideoHelper {
 public:
  CVideoProcess();
  virtual ~CVideoProcess();
  CVideoProcess(const CVideoProcess&) = delete;
  CVideoProcess& operator=(const CVideoProcess&) = delete;

  // True when a library object exists, creating it on first use; one attempt per Reset.
  virtual bool Ensure();
  // Gives the library object back; the next Ensure tries again.
  void Reset();
  bool HasObject() const { return m_pVpp != nullptr; }

  // The library's text reports (type 1) go to the engine's event trace, category 4.
  class ChvqIEventCallBack : public hvqIEventCallBack {
   public:
    int32_t OnEvent(int type, void* data) override;
  };

  // ---- colour conversions (method 1) ----
  // To I420 (destination Y, U, V with a Y stride and one chroma stride).
  bool ConvertYuyvToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v, int yStride,
                         int chromaStride, int width, int height);
  bool ConvertUyvyToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v, int yStride,
                         int chromaStride, int width, int height);
  bool ConvertBgr888ToI420(int colourMode, const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                           int yStride, int chromaStride, int width, int height);
  bool ConvertRgb888ToI420(int colourMode, const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                           int yStride, int chromaStride, int width, int height);
  bool ConvertRgba4444ToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v, int yStride,
                             int chromaStride, int width, int height);
  bool ConvertRgb565ToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v, int yStride,
                           int chromaStride, int width, int height);
  bool ConvertRgb32ToI420(int colourMode, const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                          int yStride, int chromaStride, int width, int height);
  bool ConvertRgbaToI420(const uint8_t* src, int stride, uint8_t* y, uint8_t* u, uint8_t* v, int yStride,
                         int chromaStride, int width, int height);
  bool ConvertNv12ToI420(const uint8_t* srcY, const uint8_t* srcUV, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                         int yStride, int chromaStride, int width, int height);
  bool ConvertNv21ToI420(const uint8_t* srcY, const uint8_t* srcVU, int stride, uint8_t* y, uint8_t* u, uint8_t* v,
                         int yStride, int chromaStride, int width, int height);
  bool ConvertRgbPlanarToI420(int colourMode, const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                              uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int chromaStride, int width,
                              int height);
  bool ConvertI444ToI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int stride, uint8_t* y, uint8_t* u,
                         uint8_t* v, int yStride, int chromaStride, int width, int height);
  // From I420.
  bool ConvertI420ToNv12(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                         uint8_t* dstY, uint8_t* dstUV, int dstStride, int width, int height);
  bool ConvertI420ToYuyv(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                         uint8_t* dst, int dstStride, int width, int height);
  bool ConvertI420ToUyvy(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                         uint8_t* dst, int dstStride, int width, int height);

  // YUV to 32-bit BGRA (VIDEOFMT_BGRA), 24-bit BGR888 and RGB888, 16-bit BGR555 and BGR565,
  // and planar RGB; every one takes a colour mode.
  bool ConvertI444ToRgb32(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride,
                          uint8_t* dst, int dstStride, int width, int height);
  bool ConvertI420ToRgb32(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                          int chromaStride, uint8_t* dst, int dstStride, int width, int height);
  bool ConvertYuyvToRgb32(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                          int height);
  // The name the frame formats use for the same operation.
  bool ConvertYuy2ToRgb32(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                          int height) {
    return ConvertYuyvToRgb32(colourMode, src, stride, dst, dstStride, width, height);
  }
  bool ConvertUyvyToRgb32(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                          int height);
  bool ConvertNv12ToRgb32(int colourMode, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst,
                          int dstStride, int width, int height);
  bool ConvertNv21ToRgb32(int colourMode, const uint8_t* y, const uint8_t* vu, int stride, uint8_t* dst,
                          int dstStride, int width, int height);

  bool ConvertI444ToBgr888(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride,
                           uint8_t* dst, int dstStride, int width, int height);
  bool ConvertI420ToBgr888(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                           int chromaStride, uint8_t* dst, int dstStride, int width, int height);
  bool ConvertYuyvToBgr888(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height);
  bool ConvertUyvyToBgr888(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height);
  bool ConvertNv12ToBgr888(int colourMode, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst,
                           int dstStride, int width, int height);

  bool ConvertI420ToRgb888(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                           int chromaStride, uint8_t* dst, int dstStride, int width, int height);
  bool ConvertYuyvToRgb888(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height);
  bool ConvertUyvyToRgb888(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height);
  bool ConvertNv12ToRgb888(int colourMode, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst,
                           int dstStride, int width, int height);
  bool ConvertNv21ToRgb888(int colourMode, const uint8_t* y, const uint8_t* vu, int stride, uint8_t* dst,
                           int dstStride, int width, int height);

  bool ConvertI444ToBgr555(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride,
                           uint8_t* dst, int dstStride, int width, int height);
  bool ConvertI420ToBgr555(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                           int chromaStride, uint8_t* dst, int dstStride, int width, int height);
  bool ConvertYuyvToBgr555(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height);
  bool ConvertUyvyToBgr555(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height);
  bool ConvertNv12ToBgr555(int colourMode, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst,
                           int dstStride, int width, int height);

  bool ConvertI444ToBgr565(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride,
                           uint8_t* dst, int dstStride, int width, int height);
  bool ConvertI420ToBgr565(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                           int chromaStride, uint8_t* dst, int dstStride, int width, int height);
  bool ConvertYuyvToBgr565(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height);
  bool ConvertUyvyToBgr565(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                           int height);
  bool ConvertNv12ToBgr565(int colourMode, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst,
                           int dstStride, int width, int height);

  // To planar RGB (three full-size planes with one stride).
  bool ConvertI420ToRgbPlanar(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                              int chromaStride, uint8_t* r, uint8_t* g, uint8_t* b, int dstStride, int width,
                              int height);
  bool ConvertYuyvToRgbPlanar(int colourMode, const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b,
                              int dstStride, int width, int height);
  bool ConvertUyvyToRgbPlanar(int colourMode, const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b,
                              int dstStride, int width, int height);
  bool ConvertNv12ToRgbPlanar(int colourMode, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* r,
                              uint8_t* g, uint8_t* b, int dstStride, int width, int height);
  bool ConvertNv21ToRgbPlanar(int colourMode, const uint8_t* y, const uint8_t* vu, int stride, uint8_t* r,
                              uint8_t* g, uint8_t* b, int dstStride, int width, int height);
  bool ConvertBgr888ToRgbPlanar(const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b, int dstStride,
                                int width, int height);
  bool ConvertRgb888ToRgbPlanar(const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b, int dstStride,
                                int width, int height);
  bool ConvertRgb32ToRgbPlanar(const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b, int dstStride,
                               int width, int height);
  bool ConvertRgbaToRgbPlanar(const uint8_t* src, int stride, uint8_t* r, uint8_t* g, uint8_t* b, int dstStride,
                              int width, int height);

  // BGRA to I420 behind a leading alpha plane: `buffer` holds yStride x height alpha bytes, then
  // the Y plane; u and v are the chroma planes. The layout BlendI420 takes.
  bool ConvertRgb32ToI420Alpha(int colourMode, const uint8_t* src, int stride, uint8_t* buffer, int yStride,
                               int chromaStride, uint8_t* u, uint8_t* v, int width, int height);

  // ---- scaling, rotation and effects (I420 planes: Y, U, V, Y stride, chroma stride) ----
  bool UpsampleI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride, int sChromaStride,
                    int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                    int dChromaStride, int dstWidth, int dstHeight);
  bool DownsampleI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride, int sChromaStride,
                      int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                      int dChromaStride, int dstWidth, int dstHeight);
  // Equal sizes are copied without the library; enlarging either way, or a changed aspect,
  // resamples ("upsample"); a reduction keeping the aspect uses "downsample".
  bool ScaleI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride, int sChromaStride,
                 int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                 int dChromaStride, int dstWidth, int dstHeight);
  // Equal sizes copied; every other size resampled.
  bool ResizeI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride, int sChromaStride,
                  int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                  int dChromaStride, int dstWidth, int dstHeight);
  bool UpsampleRgbPlanar(const uint8_t* sr, const uint8_t* sg, const uint8_t* sb, int sStride, int srcWidth,
                         int srcHeight, uint8_t* dr, uint8_t* dg, uint8_t* db, int dStride, int dstWidth,
                         int dstHeight);
  bool UpsampleRgb888(const uint8_t* src, int sStride, int srcWidth, int srcHeight, uint8_t* dst, int dStride,
                      int dstWidth, int dstHeight);
  bool RotateI420(int degrees, const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                  int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv,
                  int dYStride, int dChromaStride, int dstWidth, int dstHeight);
  bool RotateRgbPlanar(int degrees, const uint8_t* sr, const uint8_t* sg, const uint8_t* sb, int sStride,
                       int srcWidth, int srcHeight, uint8_t* dr, uint8_t* dg, uint8_t* db, int dStride,
                       int dstWidth, int dstHeight);
  // Lays an overlay of ConvertRgb32ToI420Alpha's layout over an I420 picture in place, into the
  // rectangle left, top, right, bottom (scaled to it when the sizes differ).
  bool BlendI420(const uint8_t* overlay, const uint8_t* ou, const uint8_t* ov, int oYStride, int oChromaStride,
                 int overlayWidth, int overlayHeight, uint8_t* y, uint8_t* u, uint8_t* v, int yStride,
                 int chromaStride, int width, int height, int left, int top, int right, int bottom);
  bool ColorAdaptI420Mode0(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                           int sChromaStride, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                           int dChromaStride, int width, int height);
  bool ColorAdaptI420Mode1(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                           int sChromaStride, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                           int dChromaStride, int width, int height);
  bool ChromaUpsampleI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride, int sChromaStride,
                          uint8_t* dy, uint8_t* du, uint8_t* dv, int dStride, int width, int height);
  // Parameter 0 of the method into *value (0 when it cannot be read).
  bool GetChromaUpsampleParam(int32_t* value);
  bool DccI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride, int sChromaStride,
               int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
               int dChromaStride, int dstWidth, int dstHeight);
  bool GetDccParam(int32_t* value);
  bool BeautifyFaceI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride, int sChromaStride,
                        uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int width,
                        int height);
  bool TemporalDenoiseI420(const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                           int sChromaStride, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride,
                           int dChromaStride, int width, int height);
  bool SetTemporalDenoiseParam(int32_t first, int32_t second, uint8_t third);
  // Asks the temporal denoiser about a picture; *denoise becomes true when it answers 1.
  bool QueryTemporalDenoise(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                            int width, int height, bool* denoise);

  // ---- background extraction (method 14) ----
  bool SetExtractionBackgroundRgb32(const uint8_t* src, int stride, int width, int height);
  bool SetExtractionBackgroundRgba(const uint8_t* src, int stride, int width, int height);
  bool SetExtractionBackgroundRgb888(const uint8_t* src, int stride, int width, int height);
  bool SetExtractionBackgroundRgbPlanar(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride, int width,
                                        int height);
  bool SetExtractionColor(int32_t value, uint8_t c0, uint8_t c1, uint8_t c2);
  // On success the result word and the three result bytes are copied out.
  bool SampleExtractionColor(int32_t x, int32_t y, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                             int stride, int width, int height, int32_t* word, uint8_t* colour);
  bool DetectExtractionColor(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride, int width,
                             int height, int32_t* word, uint8_t* colour);
  // As DetectExtractionColor with the word preset to 0x4000000; *flag is bit 27 of the answer.
  bool DetectExtractionColorEx(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride, int width,
                               int height, int32_t* word, uint8_t* colour, bool* flag);
  bool SetExtractionOption(uint8_t option);
  bool SetExtractionRotation(int degrees);
  // Source to I420; the destination has its own size and a buffer height that sizes its planes.
  bool ExtractBackgroundI420(int degrees, const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                             int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv,
                             int dYStride, int dChromaStride, int dstWidth, int dstHeight, int bufferHeight);
  bool ExtractBackgroundBgr888(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight,
                               uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth,
                               int dstHeight, int bufferHeight);
  bool ExtractBackgroundRgb888(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight,
                               uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth,
                               int dstHeight, int bufferHeight);
  bool ExtractBackgroundRgb32(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight,
                              uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth,
                              int dstHeight, int bufferHeight);
  bool ExtractBackgroundNv12(int degrees, const uint8_t* sy, const uint8_t* suv, int stride, int srcWidth,
                             int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride,
                             int dstWidth, int dstHeight, int bufferHeight);
  bool ExtractBackgroundNv21(int degrees, const uint8_t* sy, const uint8_t* svu, int stride, int srcWidth,
                             int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride,
                             int dstWidth, int dstHeight, int bufferHeight);
  bool ExtractBackgroundYuyv(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight, uint8_t* dy,
                             uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth, int dstHeight,
                             int bufferHeight);
  bool ExtractBackgroundUyvy(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight, uint8_t* dy,
                             uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth, int dstHeight,
                             int bufferHeight);
  bool ExtractBackgroundRgbPlanar(const uint8_t* sr, const uint8_t* sg, const uint8_t* sb, int sStride, uint8_t* dr,
                                  uint8_t* dg, uint8_t* db, int dStride, int width, int height);

  // ---- background replacement (method 19; the library has none, so these answer false) ----
  bool SetReplacementBackgroundRgb32(const uint8_t* src, int stride, int width, int height);
  bool SetReplacementBackgroundRgba(const uint8_t* src, int stride, int width, int height);
  bool SetReplacementBackgroundRgb888(const uint8_t* src, int stride, int width, int height);
  bool SetReplacementRotation(int degrees);
  bool ReplaceBackgroundI420(int degrees, const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sYStride,
                             int sChromaStride, int srcWidth, int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv,
                             int dYStride, int dChromaStride, int dstWidth, int dstHeight);
  bool ReplaceBackgroundBgr888(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight,
                               uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth,
                               int dstHeight);
  bool ReplaceBackgroundRgb888(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight,
                               uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth,
                               int dstHeight);
  bool ReplaceBackgroundRgb32(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight,
                              uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth,
                              int dstHeight);
  bool ReplaceBackgroundNv12(int degrees, const uint8_t* sy, const uint8_t* suv, int stride, int srcWidth,
                             int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride,
                             int dstWidth, int dstHeight);
  bool ReplaceBackgroundNv21(int degrees, const uint8_t* sy, const uint8_t* svu, int stride, int srcWidth,
                             int srcHeight, uint8_t* dy, uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride,
                             int dstWidth, int dstHeight);
  bool ReplaceBackgroundYuyv(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight, uint8_t* dy,
                             uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth, int dstHeight);
  bool ReplaceBackgroundUyvy(int degrees, const uint8_t* src, int stride, int srcWidth, int srcHeight, uint8_t* dy,
                             uint8_t* du, uint8_t* dv, int dYStride, int dChromaStride, int dstWidth, int dstHeight);

  // Which implementation runs (for benchmarks and logs).
  static const char* ImplementationName();

 protected:
  // Creates and initialises a library object with the event callback; null on failure (what
  // was made is given back).
  hvqIVpp* NewObject();
  // The plain creation: codec library, object, initialisation.
  bool CreatePlain();
  // Uninit and delete of the library object, if any.
  void DropObject();

  int32_t m_tryState = 0;               // 0 not yet tried, 1 tried since the last reset
  hvqIVpp* m_pVpp = nullptr;            // the library object
  CHvqWrapper* m_hLibrary = nullptr;    // the codec library from the module manager
  ChvqIEventCallBack m_eventCallBack;   // what the library reports its events to

 private:
  bool SetColourMode(int colourMode);
  bool SetParam(int packedId, void* value);
  bool Process(int method, hvqPictureRecord* src, hvqPictureRecord* dst);
  // Method 1 with an optional colour-mode step: kNoMode, kCallerMode (colourMode), kLimitedMode.
  bool Convert(int modeStep, int colourMode, hvqPictureRecord* src, hvqPictureRecord* dst);
  // Sets one 32-bit parameter, then runs the method.
  bool SetThenProcess(int method, int paramId, int32_t value, hvqPictureRecord* src, hvqPictureRecord* dst);
  bool SetPicture(int packedId, hvqPictureRecord* picture);
};

// The variant whose library object is tied to the GPU processing layer: Ensure first tries the
// GPU path (the module manager's GPU processing wrapper handed to a new object as parameter 255
// of method 14), then the plain object. Reset and destruction give back the kind held; call
// Reset through this class.
class CVideoVwgProcess : public CVideoProcess {
 public:
  CVideoVwgProcess();
  ~CVideoVwgProcess() override;
  bool Ensure() override;
  void Reset();
  bool OnGpu() const { return m_hGpu != nullptr; }

 protected:
  CHvqVwgWrapper* m_hGpu = nullptr;  // the GPU processing wrapper from the module manager
};

// Brings any engine frame to I420: an I420 or YV12 frame is handed out again with one more
// reference; bgr24/rgb24 (either row order), bgra32, yuy2, uyvy, nv12 and nv21 frames are
// converted (their rectangle, rounded down to even) into a new frame from the allocator. False
// for a tagged frame, another format or a failed conversion.
bool ConvertFrameToI420(IVideoFrame* frame, CVideoProcess* process, IVideoFrameAllocator* allocator,
                        IVideoFrame** out);

// The largest centred part of the rectangle with the aspect aspectWidth:aspectHeight.
void FitRectToAspect(uint32_t aspectWidth, uint32_t aspectHeight, const PelamRect& in, PelamRect* out);

}  // namespace Pelam
