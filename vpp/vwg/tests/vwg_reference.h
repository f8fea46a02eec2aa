// Plain per-pixel references of the GPU methods, written from the behaviour they must have.
#pragma once

#include <cstdint>

#include "vpp/vwg/vwg_layer.h"

namespace vwg_ref {

enum Chroma { kPlanar, kUV, kVU };

// 4:2:0 source (Y plane; U and V planes, or one interleaved plane in c1) to planar RGB, turned
// (0-3). Only pixels of 8-column, 2-row blocks wholly inside the picture are written; the
// target planes are rot 1/3: h x w, else w x h, rows dstride apart.
void Convert420(const uint8_t* y, int ystride, const uint8_t* c1, const uint8_t* c2,
                int cstride, Chroma layout, int w, int h, int rot, uint8_t* r, uint8_t* g,
                uint8_t* b, int dstride);
// Packed 4:2:2 (Y0 U Y1 V) to planar RGB, blocks of 8 pixels of one row.
void Convert422(const uint8_t* src, int stride, int w, int h, int rot, uint8_t* r, uint8_t* g,
                uint8_t* b, int dstride);

// Background extraction. The matte pointer is the top-left picture pixel (its border around).
int Alpha1b(int r, int g, int b, const ns_vwg::vwgBsParams& p);
int Alpha1m(int r, int g, int b, const ns_vwg::vwgBsParams& p, const uint32_t* table);
// Modes 0/1: matte for each pixel inside, block flags (ceil(w/16) per row).
void Key(int mode, const uint8_t* R, const uint8_t* G, const uint8_t* B, int stride, int w, int h,
         const ns_vwg::vwgBsParams& p, const uint32_t* table, uint8_t* matte, int mstride,
         uint8_t* flags);
// Modes 2/3: composite of the frame over the background with the smoothed matte, as I420.
void Composite(int mode, const uint8_t* R, const uint8_t* G, const uint8_t* B, int stride,
               const uint8_t* bR, const uint8_t* bG, const uint8_t* bB, int bstride, int w, int h,
               const uint8_t* matte, int mstride, const ns_vwg::vwgRvParams& rv, uint8_t* Y,
               int ystride, uint8_t* U, uint8_t* V, int cstride);
// The spill correction of mode 3 on one pixel.
void Spill(int* r, int* g, int* b, const ns_vwg::vwgRvParams& rv);

}  // namespace vwg_ref
