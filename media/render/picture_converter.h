// The render objects' colour converter: every YUV to RGB conversion runs through CVideoProcess
// into 32-bit pixels; the 24- and 16-bit targets are packed from those, and the packed 4:2:2
// targets are repacked from I420.
#pragma once

#include "media/base/video_process.h"
#include "media/render/render_object.h"

namespace Pelam {

class CRenderPictureConverter final : public IRenderPictureConverter {
 public:
  CRenderPictureConverter() = default;
  virtual ~CRenderPictureConverter() = default;

  void I444ToRgb32(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride, uint8_t* dst,
                   int dstStride, int width, int height, int* fault) override;
  void I420ToRgb32(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                   uint8_t* dst, int dstStride, int width, int height, int* fault) override;
  void Yuy2ToRgb32(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width, int height,
                   int* fault) override;
  void UyvyToRgb32(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width, int height,
                   int* fault) override;
  void Nv12ToRgb32(int limited, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst, int dstStride, int width,
                   int height, int* fault) override;
  void I444ToRgb24(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride, uint8_t* dst,
                   int dstStride, int width, int height, int* fault) override;
  void I420ToRgb24(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                   uint8_t* dst, int dstStride, int width, int height, int* fault) override;
  void Yuy2ToRgb24(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width, int height,
                   int* fault) override;
  void UyvyToRgb24(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width, int height,
                   int* fault) override;
  void Nv12ToRgb24(int limited, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst, int dstStride, int width,
                   int height, int* fault) override;
  void I444ToRgb555(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride, uint8_t* dst,
                    int dstStride, int width, int height, int* fault) override;
  void I420ToRgb555(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                    uint8_t* dst, int dstStride, int width, int height, int* fault) override;
  void Yuy2ToRgb555(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width, int height,
                    int* fault) override;
  void UyvyToRgb555(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width, int height,
                    int* fault) override;
  void Nv12ToRgb555(int limited, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst, int dstStride,
                    int width, int height, int* fault) override;
  void I444ToRgb565(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride, uint8_t* dst,
                    int dstStride, int width, int height, int* fault) override;
  void I420ToRgb565(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride,
                    uint8_t* dst, int dstStride, int width, int height, int* fault) override;
  void Yuy2ToRgb565(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width, int height,
                    int* fault) override;
  void UyvyToRgb565(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width, int height,
                    int* fault) override;
  void Nv12ToRgb565(int limited, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst, int dstStride,
                    int width, int height, int* fault) override;
  void I420ToYuy2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride, uint8_t* dst,
                  int dstStride, int width, int height, int* fault) override;
  void I420ToUyvy(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride, uint8_t* dst,
                  int dstStride, int width, int height, int* fault) override;

 private:
  CVideoProcess m_process;
};

}  // namespace Pelam
