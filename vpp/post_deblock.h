// ns_vpp::hvqCPostDeblock - method 8: smooths block edges and noise of a decoded 4:2:0 picture.
// A 5-tap filter averages a sample with its two neighbours each side in one direction only when
// all of them lie within a small threshold of it (vertically, then horizontally, every plane);
// on luma a 15-sample box filter then replaces a sample by its window's mean where the window is
// nearly flat (horizontally, then vertically). One strength (0..51, like a quantiser) selects
// both thresholds.
#pragma once

#include <cstdint>
#include <vector>

#include "vpp/algo_base.h"

namespace ns_vpp {

// (source, target, source stride, target stride, rows, columns, threshold): per row the
// vertical pass from the source into the target, then the horizontal pass on the target row in
// place (columns 2..columns-3; both passes read only unfiltered values).
using DeblockSmooth5Fn = void (*)(const uint8_t* src, uint8_t* dst, int src_stride,
                                  int dst_stride, int rows, int columns, int threshold);
// (plane, stride, rows, columns, threshold): the horizontal 15-sample filter in place, called at
// column 8 of a row: positions 0..columns-9 are written, every window read unfiltered.
using DeblockFlat15Fn = void (*)(uint8_t* plane, int stride, int rows, int columns,
                                 int threshold);

void SigmaSmooth5(const uint8_t* src, uint8_t* dst, int src_stride, int dst_stride,
                  int rows, int columns, int threshold);
// Reads 7 samples before the first position; it never reads past columns - 2 (the samples
// further right would only feed positions that are never written).
void AdaptiveMeanRows(uint8_t* plane, int stride, int rows, int columns, int threshold);
// The plain vertical form: rows 0..rows-1 written, windows reading 7 rows above and below.
void AdaptiveMeanColumns(uint8_t* plane, int stride, int rows, int columns, int threshold);

// The two kernel slots: the horizontal 15-sample filter and the 5-tap filter.
struct PostDeblockKernels {
  DeblockFlat15Fn AdaptiveMeanRows = nullptr;
  DeblockSmooth5Fn SigmaSmooth5 = nullptr;
};
// The SSE2 set (a null entry keeps the plain routine); installed once at start-up.
void InstallPostDeblockKernels(const PostDeblockKernels* sse2);

// Thresholds by strength 0..51.
extern const uint8_t kPostDeblockSmoothThreshold[52];
extern const uint16_t kPostDeblockFlatThreshold[52];

class hvqCPostDeblock : public hvqIVppAlgoBase {
 public:
  // The X86 class when the flags show MMX (0x10000 in the 0xf0000 field) and SSE2 (0x2).
  static hvqCPostDeblock* Create(uint32_t cpu_flags);

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  // Type 0: the strength (int32_t, 0..51; others refused and the old one kept).
  hvq::Result SetParam(int type, void* value) override;
  // The vertical 15-sample filter.
  virtual void SmoothVertical(uint8_t* plane, int stride, int rows, int columns, int threshold);

  int strength() const { return strength_; }
  const PostDeblockKernels& kernels() const { return kernels_; }
  // Test seam: the routines the last Process ran (the table's two and the vertical filter).
  const PostDeblockKernels& used() const { return used_; }
  DeblockFlat15Fn vertical_used() const { return vertical_used_; }

 protected:
  explicit hvqCPostDeblock(uint32_t cpu_flags);
  // Whether the table's optimised forms serve the current picture (every plane address it hands
  // them 16-byte aligned); the portable forms run otherwise.
  bool optimised_picture() const { return optimised_picture_; }
  DeblockFlat15Fn vertical_used_ = nullptr;

 private:
  PostDeblockKernels kernels_;
  PostDeblockKernels used_;
  bool optimised_picture_ = true;  // direct calls of SmoothVertical take the optimised form
  int32_t strength_ = 0;
};

// The optimised class: its vertical filter runs AdaptiveMeanColumns_SSE2, whose results land eight
// rows higher, through an eight-row buffer that keeps the rows above the filtered ones.
class hvqCPostDeblockX86 : public hvqCPostDeblock {
 public:
  explicit hvqCPostDeblockX86(uint32_t cpu_flags) : hvqCPostDeblock(cpu_flags) {}
  void SmoothVertical(uint8_t* plane, int stride, int rows, int columns, int threshold) override;

 protected:
  // Makes room for eight rows of `columns` samples; false when the memory cannot be had (the
  // vertical filter then runs the portable form on the same rows).
  virtual bool GrowRowBuffer(int columns);

 private:
  std::vector<uint8_t> row_buffer_;  // eight rows
  int row_length_ = 0;
};

}  // namespace ns_vpp
