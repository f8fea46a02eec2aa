// Text macroblock quantisation: turns the source pixels of a macroblock that mode decision chose
// as text into the line description and colour map the text writers code, and writes the
// reconstructed pixels straight into the reconstructed picture. Each plane (16x16 luma, 8x8 Cb
// and Cr) is treated on its own: tolerance, rows or columns and their uniform lines, a palette
// clustered from the other lines' colours, flat or gradient uniform lines, mapped other pixels.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/encoder/text_writer.h"

namespace ns_avc {

// The flat-line measure of an NxN block: ranges[i] the range of row i, ranges[N + i] that of
// column i; counts[0] and counts[1] grow by the rows and columns whose samples are all equal.
// Returns the row mask in bits 0..N-1 and the column mask in bits 16..16+N-1 (range <= threshold).
uint32_t text_flat_lines_8x8_c(const uint8_t* pix, int stride, uint32_t threshold,
                               uint16_t counts[2], uint8_t ranges[16]);
uint32_t text_flat_lines_16x16_c(const uint8_t* pix, int stride, uint32_t threshold,
                                 uint16_t counts[2], uint8_t ranges[32]);
// (C << 16) | R: the row and column sums of min(range, threshold + 1).
uint32_t text_range_sums_8x8_c(const uint8_t ranges[16], uint32_t threshold);
uint32_t text_range_sums_16x16_c(const uint8_t ranges[32], uint32_t threshold);
int popcount_16_c(uint32_t mask);
// The index of the lowest set bit of a 16-bit mask; 255 (-1) for 0.
int8_t lowest_set_bit_16_c(uint32_t mask);

// The quantiser's step per QP, luma and chroma.
extern const uint8_t kTextLumaStep[52];
extern const uint8_t kTextChromaStep[52];

class hvqCEncTextQuantRecon {
 public:
  using LineRangesFn = uint32_t (*)(const uint8_t*, int, uint32_t, uint16_t*, uint8_t*);
  using RangeSumsFn = uint32_t (*)(const uint8_t*, uint32_t);
  using CountBitsFn = int (*)(uint32_t);
  using LowestBitFn = int8_t (*)(uint32_t);
  struct Kernels {
    LineRangesFn LineRanges8;
    LineRangesFn LineRanges16;
    RangeSumsFn RangeSums8;
    RangeSumsFn RangeSums16;
    CountBitsFn CountBits16;
    LowestBitFn LowestBit16;
  };

  // The object with the plain kernels, then the sets of flags 0x2, 0x10, 0x100 and 0x10000 in
  // that order; null with the object- or buffer-allocation kind.
  static hvqCEncTextQuantRecon* Create(uint32_t tag, uint32_t cpu_flags, hvq::Result* result);
  virtual ~hvqCEncTextQuantRecon();
  hvqCEncTextQuantRecon(const hvqCEncTextQuantRecon&) = delete;
  hvqCEncTextQuantRecon& operator=(const hvqCEncTextQuantRecon&) = delete;

  // Luma strides of the source and reconstructed pictures, set before a slice.
  void SetStrides(int source, int output) {
    sourceStride = source;
    outputStride = output;
  }
  // Quantises one plane (0 Y, 1 Cb, 2 Cr) of the macroblock at src into record and writes its
  // reconstruction at out; step comes from the luma table (Y) or the chroma table at the
  // macroblock's QP. Always 0.
  hvq::Result QuantisePlane(uint8_t* out, const uint8_t* src, TextPlaneRecord* record, int plane,
                            int step);

  TextMbRecord records[2];
  const Kernels& kernels() const { return table; }
  int near_lossless() const { return nearLossless; }
  // The step c and tolerance T the last plane was quantised with.
  int last_step() const { return lastStep; }
  int last_tolerance() const { return lastTolerance; }

 private:
  hvqCEncTextQuantRecon() = default;
  void ChooseLines(const uint8_t* src, TextPlaneRecord* r, int limit);
  int MergeColours(const uint16_t* hist, const uint8_t* colours, int count, int c, uint8_t* palette);
  void AssignColours(const uint16_t* hist, const uint8_t* palette, int count, int c,
                     uint8_t* map, uint16_t* rep_count, uint8_t* owner);
  void ReconstructUniformLines(uint8_t* out, const uint8_t* src, TextPlaneRecord* r);
  void ReconstructMappedLines(uint8_t* out, const uint8_t* src, TextPlaneRecord* r,
                              const uint8_t* map);

  uint32_t creationTag = 0;
  int32_t sourceStride = 0;
  int32_t planeSourceStride = 0;
  int32_t outputStride = 0;
  int32_t planeOutputStride = 0;
  int32_t log2Size = 4;
  int32_t blockSize = 16;
  int32_t paletteSize = 0;
  int32_t nearLossless = 0;
  int32_t lastStep = 0;
  int32_t lastTolerance = 0;
  Kernels table{};
  uint8_t* ranges = nullptr;  // rows then columns, 32-byte aligned
};

}  // namespace ns_avc
