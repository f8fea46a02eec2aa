// The transcoder's output records, its slice layouts and the assembly of the output bytes.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/transcode/trc_canvas.h"

namespace ns_avc {

class hvqCEncBitstream;

// What an output request hands back (five words; info_size is 20).
struct hvqTranscodeOutput {
  uint8_t* data;
  int32_t capacity;
  int32_t length;
  uint32_t* frame_info;  // five words; the third is the frame kind: 2 IDR, 1 I, 0 otherwise
  int32_t info_size;
};

// Parameter 0x800011.
struct hvqTranscodeEmit {
  hvqTranscodeOutput* output;
  int32_t force_idr;
};

constexpr int kMaxOutputSlices = 8;

// Slice ranges by first macroblock: count ranges, then the end mark at first_mb[count].
struct hvqTrcSliceTable {
  int32_t count = 0;
  int32_t first_mb[kMaxOutputSlices + 1] = {};

  void Clear() { count = 0; }
  // An input slice with its index in the picture. The table keeps at most 8 ranges: slices
  // beyond the eighth join its range, so nothing is written past the table.
  void AddInputSlice(int slice_index, int first);
  // Closes the table with the picture's macroblock count.
  void End(int mb_count) { first_mb[count] = mb_count; }
  // The range a slice index maps to (indices above 7 use the eighth).
  static int RangeOf(int slice_index) { return slice_index > kMaxOutputSlices - 1 ? kMaxOutputSlices - 1 : slice_index; }
};

// Output slices of a transcoded picture: the input's slices moved onto the canvas. A slice
// that starts an input row starts with that row's left margin; the top and bottom margin rows
// are slices of their own (see PlanTranscodeSlice). input_width_mbs: the input picture's width
// in macroblocks.
void ShiftSliceTable(const hvqTrcSliceTable& input, int input_width_mbs,
                     const hvqTrcCanvasLayout& layout, hvqTrcSliceTable* out);
// Canvas macroblock where the output slice of the input slice starting at input macroblock a
// begins.
int OutputFirstMb(int a, int input_width_mbs, const hvqTrcCanvasLayout& layout);

// One step of a transcoded slice job, in coding order.
struct hvqTrcSliceStep {
  enum Kind : int32_t {
    kMarginSlice = 0,  // a slice of its own holding count margin macroblocks from first
    kMarginMbs = 1,    // count margin macroblocks from first, inside the current slice
    kInputMbs = 2,     // count input macroblocks, at canvas first onwards
  };
  int32_t kind;
  int32_t first;  // canvas macroblock
  int32_t count;
  int32_t ends_slice;  // the last macroblock of this step ends the output slice
};
// The steps of the job for the input slice of count macroblocks from input macroblock a
// (input width_mbs x height_mbs macroblocks): the top margin rows before the picture's first
// slice, the left margin where the slice starts a row, the input rows with the right and next
// left margins between them, and the bottom margin rows after the picture's last macroblock.
// Returns the number of steps (at most capacity; -1 when they do not fit or the slice lies
// outside the input).
int PlanTranscodeSlice(int a, int count, int input_width_mbs, int input_height_mbs,
                       const hvqTrcCanvasLayout& layout, hvqTrcSliceStep* steps, int capacity);
// Canvas P pictures with a fresh composition: one slice, or two split between the opaque
// regions' rows when more than one worker thread runs.
void SplitAtRegions(int threads, int width_mbs, int height_mbs, const hvqCTrcRegionList& regions,
                    hvqTrcSliceTable* out);
// Canvas re-encoding with the previous map and canvas IDR pictures: min(threads, 8) slices of
// whole rows, the first H mod n one row taller; one slice when fewer than two or H < n.
void SplitEvenRows(int threads, int width_mbs, int height_mbs, hvqTrcSliceTable* out);

// The output buffer of the core: grows to at least width x height x 2 bytes and never shrinks.
class hvqCTrcOutputBuffer {
 public:
  hvqCTrcOutputBuffer() = default;
  ~hvqCTrcOutputBuffer();
  hvqCTrcOutputBuffer(const hvqCTrcOutputBuffer&) = delete;
  hvqCTrcOutputBuffer& operator=(const hvqCTrcOutputBuffer&) = delete;

  // 0xFFEF when it cannot grow.
  hvq::Result Reserve(int64_t bytes);
  // The NAL units of the slice writers in slice order, each behind a four-byte start code with
  // emulation prevention; frame kind 2 IDR, 1 I, 0 P. The writers are rewound. The buffer
  // grows to bound bytes first; output beyond bound bytes: length 0 and 0xFF80. Null o: 0xFFBF.
  hvq::Result Collect(hvqCEncBitstream* const* writers, int count, int frame_kind, int64_t bound,
                      hvqTranscodeOutput* o);

  uint8_t* data() const { return data_; }
  int32_t capacity() const { return capacity_; }
  int32_t length() const { return length_; }

 private:
  uint8_t* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
  uint32_t frame_info_[5] = {};
};

}  // namespace ns_avc
