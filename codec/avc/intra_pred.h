// Intra prediction (H.264 clause 8.3): a table of kernels filled with the portable routines by
// Create and, slot by slot, with optimised twins the CPU feature word allows (same arguments,
// same results).
//
// Mode numbers: the bitstream values, plus three DC variants per block kind for the cases
// where only the left, only the top or no neighbour is available. The caller turns DC into
// one of them before the call (kDcModeFor*), so that no kernel tests availability except the
// two 4x4 kernels that need the top-right samples.
//
//   luma 4x4, 8x8: 0..8 as H.264, 9 DC from left only, 10 DC from top only, 11 DC 128
//   luma 16x16:    0..3 as H.264,  4 DC from left only,  5 DC from top only,  6 DC 128
//   chroma:        0..3 as H.264,  4 DC from left only,  5 DC from top only,  6 DC 128
//
// Sample pointers: left points at p[-1,0] (the column is read with the left stride), top at
// p[0,-1], top-left at p[-1,-1]. avail carries the block's neighbour bits (0x10 top-left,
// 0x20 top-right).
#pragma once

#include <cstdint>

namespace ns_avc {

// Availability index k = (left ? 2 : 0) + (top ? 1 : 0); DC becomes, for k = 0..3:
inline constexpr int8_t kDcModeForNxN[4] = {11, 10, 9, 2};
inline constexpr int8_t kDcModeFor16x16[4] = {6, 5, 4, 2};
inline constexpr int8_t kDcModeForChroma[4] = {6, 5, 4, 0};
// Bitstream modes allowed by availability: index k, plus 4 when the top-left is available
// too; bit m allows mode m.
inline constexpr uint16_t kAllowedNxNModes[8] = {4, 141, 262, 399, 4, 141, 262, 511};
inline constexpr uint16_t kAllowed16x16Modes[8] = {4, 5, 6, 7, 4, 5, 6, 15};
inline constexpr uint16_t kAllowedChromaModes[8] = {1, 5, 3, 7, 1, 5, 3, 15};

class hvqCIntraPred {
 public:
  using TopAvailFn = void (*)(uint8_t* dst, int stride, const uint8_t* top, int avail);
  using DiagFn = void (*)(uint8_t* dst, int stride, const uint8_t* left, int left_stride,
                          const uint8_t* top, const uint8_t* top_left);
  using LeftFn = void (*)(uint8_t* dst, int stride, const uint8_t* left, int left_stride);
  using TopFn = void (*)(uint8_t* dst, int stride, const uint8_t* top);
  using ScratchFn = void (*)(uint8_t* dst, int stride, const uint8_t* scratch);
  using FilterFn = void (*)(uint8_t* scratch, int avail, const uint8_t* left, int left_stride,
                            const uint8_t* top, const uint8_t* top_left);
  using FillFn = void (*)(uint8_t* dst, int stride);
  using PlaneFn = void (*)(uint8_t* dst, int stride, int start, int b, int c);
  using DcFn = void (*)(uint8_t* dst, int stride, const uint8_t* left, int left_stride,
                        const uint8_t* top);

  // The kernel slots, in table order.
  TopAvailFn intra4x4_ddl;
  DiagFn intra4x4_ddr;
  DiagFn intra4x4_vr;
  DiagFn intra4x4_hd;
  TopAvailFn intra4x4_vl;
  LeftFn intra4x4_hu;
  TopFn intra8x8_v;  // the 8 samples of a row source on 8 rows
  ScratchFn intra8x8_h;
  ScratchFn intra8x8_dc;
  ScratchFn intra8x8_ddl;
  ScratchFn intra8x8_ddr;
  ScratchFn intra8x8_vr;
  ScratchFn intra8x8_hd;
  ScratchFn intra8x8_vl;
  ScratchFn intra8x8_hu;
  ScratchFn intra8x8_dc_left;
  ScratchFn intra8x8_dc_top;
  // Filtered reference samples of an 8x8 block into the scratch:
  FilterFn intra8x8_filter_top;       // top row, 8
  FilterFn intra8x8_filter_left;      // left column top to bottom, 8, then the last one twice more
  FilterFn intra8x8_filter_top16;  // top and top-right row, 16
  FilterFn intra8x8_filter_left_top;   // left column bottom to top, 8, then the top row, 8
  FilterFn intra8x8_filter_edge;       // left column bottom to top, 8, the corner, the top row, 8
  FillFn intra8x8_dc_128;
  TopFn intra4x4_v;
  TopFn intra16x16_v;
  TopFn intra_chroma_v;
  LeftFn intra4x4_h;
  LeftFn intra16x16_h;
  LeftFn intra_chroma_h;
  PlaneFn intra16x16_plane;
  PlaneFn intra_chroma_plane;
  DcFn intra4x4_dc;
  DcFn intra16x16_dc;
  DcFn intra_chroma_dc;
  LeftFn intra4x4_dc_left;
  LeftFn intra16x16_dc_left;
  LeftFn intra_chroma_dc_left;
  TopFn intra4x4_dc_top;
  TopFn intra16x16_dc_top;
  TopFn intra_chroma_dc_top;
  FillFn intra4x4_dc_128;
  FillFn intra16x16_dc_128;
  FillFn intra_chroma_dc_128;

  static constexpr int kSlotCount = 43;

  // The portable table, then the overrides the CPU flags allow; null when the object or its
  // scratch cannot be allocated.
  static hvqCIntraPred* Create(void* alloc_context, uint32_t cpu_flags);
  virtual ~hvqCIntraPred();
  hvqCIntraPred(const hvqCIntraPred&) = delete;
  hvqCIntraPred& operator=(const hvqCIntraPred&) = delete;

  // One block; unknown modes predict nothing. All return 0.
  int PredictIntra4x4(int dst_stride, int left_stride, const uint8_t* top, uint8_t* dst,
                      const uint8_t* left, const uint8_t* top_left, int mode, int avail);
  int PredictIntra8x8(int dst_stride, int left_stride, const uint8_t* top, uint8_t* dst,
                      const uint8_t* left, const uint8_t* top_left, int mode, int avail);
  int PredictIntra16x16(int left_stride, int dst_stride, uint8_t* dst, const uint8_t* left,
                        const uint8_t* top, const uint8_t* top_left, int mode);
  // One 8x8 chroma plane.
  int PredictChroma(int left_stride, int dst_stride, uint8_t* dst, const uint8_t* left,
                    const uint8_t* top, const uint8_t* top_left, int mode);

  uint8_t* scratch() const { return scratch_; }
  void* alloc_context() const { return alloc_context_; }

 private:
  hvqCIntraPred() = default;
  void InstallPortable();

  void* alloc_context_ = nullptr;
  uint8_t* scratch_ = nullptr;  // 32-byte aligned, 32 bytes
};

// The plain routines of the table, by name (their optimised twins in x86/intra_pred_x86.h).
// A routine serves every slot of its shape: intra_copy8_c the 8x8 and chroma vertical slots,
// intra8x8_dc_one_c both one-sided 8x8 DC slots, intra_dc128_8x8_c the 8x8 and chroma DC 128
// slots.
void intra4x4_ddl_c(uint8_t* dst, int stride, const uint8_t* top, int avail);
void intra4x4_ddr_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl);
void intra4x4_vr_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl);
void intra4x4_hd_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl);
void intra4x4_vl_c(uint8_t* dst, int stride, const uint8_t* top, int avail);
void intra4x4_hu_c(uint8_t* dst, int stride, const uint8_t* left, int ls);
void intra4x4_v_c(uint8_t* dst, int stride, const uint8_t* top);
void intra4x4_h_c(uint8_t* dst, int stride, const uint8_t* left, int ls);
void intra4x4_dc_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top);
void intra4x4_dc_left_c(uint8_t* dst, int stride, const uint8_t* left, int ls);
void intra4x4_dc_top_c(uint8_t* dst, int stride, const uint8_t* top);
void intra4x4_dc_128_c(uint8_t* dst, int stride);
void intra_copy8_c(uint8_t* dst, int stride, const uint8_t* row);
void intra8x8_h_c(uint8_t* dst, int stride, const uint8_t* s);
void intra8x8_dc_c(uint8_t* dst, int stride, const uint8_t* s);
void intra8x8_dc_one_c(uint8_t* dst, int stride, const uint8_t* s);
void intra8x8_ddl_c(uint8_t* dst, int stride, const uint8_t* s);
void intra8x8_ddr_c(uint8_t* dst, int stride, const uint8_t* s);
void intra8x8_vr_c(uint8_t* dst, int stride, const uint8_t* s);
void intra8x8_hd_c(uint8_t* dst, int stride, const uint8_t* s);
void intra8x8_vl_c(uint8_t* dst, int stride, const uint8_t* s);
void intra8x8_hu_c(uint8_t* dst, int stride, const uint8_t* s);
void intra_dc128_8x8_c(uint8_t* dst, int stride);
void intra8x8_filter_top_c(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl);
void intra8x8_filter_left_c(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl);
void intra8x8_filter_top16_c(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl);
void intra8x8_filter_left_top_c(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top,
                                const uint8_t* tl);
void intra8x8_filter_edge_c(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl);
void intra16x16_v_c(uint8_t* dst, int stride, const uint8_t* top);
void intra16x16_h_c(uint8_t* dst, int stride, const uint8_t* left, int ls);
void intra16x16_plane_c(uint8_t* dst, int stride, int start, int b, int c);
void intra16x16_dc_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top);
void intra16x16_dc_left_c(uint8_t* dst, int stride, const uint8_t* left, int ls);
void intra16x16_dc_top_c(uint8_t* dst, int stride, const uint8_t* top);
void intra16x16_dc_128_c(uint8_t* dst, int stride);
void intra_chroma_h_c(uint8_t* dst, int stride, const uint8_t* left, int ls);
void intra_chroma_plane_c(uint8_t* dst, int stride, int start, int b, int c);
void intra_chroma_dc_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top);
void intra_chroma_dc_left_c(uint8_t* dst, int stride, const uint8_t* left, int ls);
void intra_chroma_dc_top_c(uint8_t* dst, int stride, const uint8_t* top);

}  // namespace ns_avc
