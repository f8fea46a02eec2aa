/*
 * Turns YUV pictures (I444, I420, YUY2, UYVY and NV12) into RGB of several depths, and repacks
 * I420 as YUY2 or UYVY. Each conversion hands RunGuarded the height, the caller's fault pointer
 * and a lambda, and the lambda works on the row count it is given, not on the height. The colour
 * arithmetic is done by m_process, which writes 32-bit pixels: straight into the destination for
 * the 32-bit targets, or into a scratch picture that a pack function then narrows to 24, 555 or
 * 565. The YUY2 and UYVY targets bypass m_process, since they only reorder samples.
 */
#include "media/render/picture_converter.h"

#include <vector>

#include "media/render/render_formats.h"
#include "media/render/render_support.h"
#include "media/render/guard.h"

namespace Pelam {

namespace {

// Only the exact value 1 selects limited range. 0, 2 or -1 all give full range, so a caller must
// not pass just any non-zero value as true.
int ModeOf(int limited) { return ColourModeOf(limited == 1 ? ColourRange::Limited : ColourRange::Full); }

// Converts to 32 bits into a scratch picture, then packs into the destination.
template <class F>
void Via32(int width, int height, uint8_t* dst, int dstStride, int* fault, RowWorker pack, F&& to32) {
  // The scratch allocation sits inside the lambda too, so it is sized by the rows handed in and
  // runs under the same guard as the pixel work.
  RunGuarded(height, fault, [&](int rows) {
    // Must come before the allocation: a negative width cast to size_t would become an enormous
    // size. The destination is left untouched here.
    if (width <= 0) return;
    // Scratch rows are tightly packed at 4 bytes a pixel, whatever the destination stride: 640 by
    // 480 takes 2560 * 480 = 1,228,800 bytes. Widening to size_t first keeps the product out of
    // int arithmetic.
    std::vector<uint8_t> tmp(size_t(width) * 4 * size_t(rows));
    to32(rows, tmp.data(), width * 4);
    // Reads what to32 has just written, so the order is fixed. Only this step touches dst, and
    // only here does dstStride apply.
    pack(width, rows, tmp.data(), width * 4, dst, dstStride);
  });
}

}  // namespace

// Defines the five source formats for one RGB depth. Suffix is pasted onto the method names, and
// pack must match RowWorker: width, rows, source, source stride, destination, destination stride.
#define PELAM_RGB_TARGETS(Suffix, pack)                                                                               \
  void CRenderPictureConverter::I444ToRgb##Suffix(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, \
                                                  int stride, uint8_t* dst, int dstStride, int width, int height,     \
                                                  int* fault) {                                                       \
    Via32(width, height, dst, dstStride, fault, pack, [&](int rows, uint8_t* t, int ts) {                            \
      m_process.ConvertI444ToRgb32(ModeOf(limited), y, u, v, stride, t, ts, width, rows);                             \
    });                                                                                                               \
  }                                                                                                                   \
  void CRenderPictureConverter::I420ToRgb##Suffix(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, \
                                                  int yStride, int chromaStride, uint8_t* dst, int dstStride,         \
                                                  int width, int height, int* fault) {                                \
    Via32(width, height, dst, dstStride, fault, pack, [&](int rows, uint8_t* t, int ts) {                            \
      m_process.ConvertI420ToRgb32(ModeOf(limited), y, u, v, yStride, chromaStride, t, ts, width, rows);              \
    });                                                                                                               \
  }                                                                                                                   \
  void CRenderPictureConverter::Yuy2ToRgb##Suffix(int limited, const uint8_t* src, int stride, uint8_t* dst,         \
                                                  int dstStride, int width, int height, int* fault) {                 \
    Via32(width, height, dst, dstStride, fault, pack, [&](int rows, uint8_t* t, int ts) {                            \
      m_process.ConvertYuy2ToRgb32(ModeOf(limited), src, stride, t, ts, width, rows);                                 \
    });                                                                                                               \
  }                                                                                                                   \
  void CRenderPictureConverter::UyvyToRgb##Suffix(int limited, const uint8_t* src, int stride, uint8_t* dst,         \
                                                  int dstStride, int width, int height, int* fault) {                 \
    Via32(width, height, dst, dstStride, fault, pack, [&](int rows, uint8_t* t, int ts) {                            \
      m_process.ConvertUyvyToRgb32(ModeOf(limited), src, stride, t, ts, width, rows);                                 \
    });                                                                                                               \
  }                                                                                                                   \
  void CRenderPictureConverter::Nv12ToRgb##Suffix(int limited, const uint8_t* y, const uint8_t* uv, int stride,      \
                                                  uint8_t* dst, int dstStride, int width, int height, int* fault) {   \
    Via32(width, height, dst, dstStride, fault, pack, [&](int rows, uint8_t* t, int ts) {                            \
      m_process.ConvertNv12ToRgb32(ModeOf(limited), y, uv, stride, t, ts, width, rows);                               \
    });                                                                                                               \
  }

// Each use expands to five member definitions, so a new depth needs a pack function, a line here
// and matching declarations in the class.
PELAM_RGB_TARGETS(24, Rgb32ToRgb24)
PELAM_RGB_TARGETS(555, Rgb32ToRgb555)
PELAM_RGB_TARGETS(565, Rgb32ToRgb565)
#undef PELAM_RGB_TARGETS

// The 32-bit targets convert straight into the destination.
void CRenderPictureConverter::I444ToRgb32(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride,
                                          uint8_t* dst, int dstStride, int width, int height, int* fault) {
  // Chroma has full resolution in I444, so one stride serves all three planes.
  RunGuarded(height, fault, [&](int rows) {
    m_process.ConvertI444ToRgb32(ModeOf(limited), y, u, v, stride, dst, dstStride, width, rows);
  });
}
// The u and v planes share chromaStride; luma has its own stride.
void CRenderPictureConverter::I420ToRgb32(int limited, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                                          int chromaStride, uint8_t* dst, int dstStride, int width, int height,
                                          int* fault) {
  RunGuarded(height, fault, [&](int rows) {
    m_process.ConvertI420ToRgb32(ModeOf(limited), y, u, v, yStride, chromaStride, dst, dstStride, width, rows);
  });
}
void CRenderPictureConverter::Yuy2ToRgb32(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride,
                                          int width, int height, int* fault) {
  RunGuarded(height, fault,
          [&](int rows) { m_process.ConvertYuy2ToRgb32(ModeOf(limited), src, stride, dst, dstStride, width, rows); });
}
void CRenderPictureConverter::UyvyToRgb32(int limited, const uint8_t* src, int stride, uint8_t* dst, int dstStride,
                                          int width, int height, int* fault) {
  RunGuarded(height, fault,
          [&](int rows) { m_process.ConvertUyvyToRgb32(ModeOf(limited), src, stride, dst, dstStride, width, rows); });
}
// One stride covers both planes, because an interleaved UV row holds as many bytes as a luma row:
// at width 640, 320 pairs make 640 bytes.
void CRenderPictureConverter::Nv12ToRgb32(int limited, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst,
                                          int dstStride, int width, int height, int* fault) {
  RunGuarded(height, fault,
          [&](int rows) { m_process.ConvertNv12ToRgb32(ModeOf(limited), y, uv, stride, dst, dstStride, width, rows); });
}

namespace {
// Interleaves I420 planes into 4-byte groups of two pixels. Sample values are copied unchanged, so
// the result keeps the source's colour range and no limited flag is needed.
void Repack(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int chromaStride, uint8_t* dst,
            int dstStride, int width, int rows, bool yuy2) {
  for (int r = 0; r < rows; ++r) {
    const uint8_t* ys = y + intptr_t(r) * yStride;
    // Two picture rows share one chroma row, repeated without interpolation: rows 2 and 3 both
    // read chroma row 1. The intptr_t cast makes the offset pointer-sized and keeps it signed, so
    // a negative stride steps backwards.
    const uint8_t* us = u + intptr_t(r / 2) * chromaStride;
    const uint8_t* vs = v + intptr_t(r / 2) * chromaStride;
    uint8_t* d = dst + intptr_t(r) * dstStride;
    // Takes whole pairs only. Width 6 runs x = 0, 2, 4 and writes 12 bytes; width 5 stops after x
    // = 2, writing 8 bytes and nothing for the last column. A width below 2 writes nothing.
    for (int x = 0; x + 1 < width; x += 2, d += 4) {
      if (yuy2) {
        // YUY2 order is Y0 U Y1 V, with luma in the even bytes. At x = 2 the group takes ys[2],
        // us[1], ys[3], vs[1].
        d[0] = ys[x];
        d[1] = us[x / 2];
        d[2] = ys[x + 1];
        d[3] = vs[x / 2];
      } else {
        // UYVY order is U Y0 V Y1: the same four samples with luma in the odd bytes.
        d[0] = us[x / 2];
        d[1] = ys[x];
        d[2] = vs[x / 2];
        d[3] = ys[x + 1];
      }
    }
  }
}
}  // namespace

void CRenderPictureConverter::I420ToYuy2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                                         int chromaStride, uint8_t* dst, int dstStride, int width, int height,
                                         int* fault) {
  // The final argument picks the byte order: true for YUY2, false for UYVY.
  RunGuarded(height, fault, [&](int rows) { Repack(y, u, v, yStride, chromaStride, dst, dstStride, width, rows, true); });
}

void CRenderPictureConverter::I420ToUyvy(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                                         int chromaStride, uint8_t* dst, int dstStride, int width, int height,
                                         int* fault) {
  RunGuarded(height, fault, [&](int rows) { Repack(y, u, v, yStride, chromaStride, dst, dstStride, width, rows, false); });
}

}  // namespace Pelam
