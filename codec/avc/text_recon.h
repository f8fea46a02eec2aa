// Text macroblocks of the screen-content decoder.
//
// A text macroblock carries no prediction, residual or QP change: each plane (16x16 luma, 8x8
// Cb and Cr) is rebuilt from filled lines (one colour or a ramp per row or column), then a
// two-colour bitmap or a palette index map for the lines that are not filled. The reading logic
// is written once in hvqCDecTextParseRecon; each symbol goes through a virtual read that the
// CAVLC form answers with fixed-length bits and the CABAC form with context-coded or bypass
// bins, so one routine serves both entropy modes.
//
// The description of a plane is predicted from the previous text macroblock only when that
// macroblock is the left neighbour (left_ref not null); text macroblocks are decoded in raster
// order, so the previous state is then the left one's.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

namespace ns_avc {

class hvqIDecMBSyntax;
class hvqScCAVLCDecMBSyntax;
class hvqCABACDecMBSyntax;

// Refusal kinds of the text macroblocks (magnitudes).
enum TextKind : uint32_t {
  kKindTextExcluded = 226,  // 0xFF1E: fewer palette candidates than excluded references
  kKindTextMask = 225,      // 0xFF1F: line mask 0 without the all-lines flag
  kKindTextRange = 224,     // 0xFF20: a delta or slope of 256 or more, a prediction index past
                            // the prediction list
};

// The description of one plane of a text macroblock, kept as the next one's prediction.
struct hvqTextPlaneState {
  uint8_t palette[256];
  int32_t palette_count;        // 0: no index map
  uint8_t two_colours[2];
  uint8_t line_colour_count;    // distinct colours of the filled lines
  uint8_t line_colours[256];    // in order of first use
  uint8_t mode;                 // 0 rows, 1 columns, 2 no lines
  uint16_t mask;                // bit i: line i is filled
  uint8_t line_count;
  uint8_t first_line;
  uint8_t copy_lines;           // flag A
  uint8_t solid_lines;          // flag B
  uint8_t single_colour;        // flag C
  const uint8_t* left_ref;      // sample left of row 0 when the left neighbour is text
  const uint8_t* top_ref;       // unfiltered bottom row of a text macroblock above
};

// Ramp weights of the sample positions (7 does not occur).
extern const uint8_t kTextRampWeight[16];
// Initial context bytes (pStateIdx x 2 + valMPS) of the 34 text contexts.
constexpr int kTextContexts = 34;
extern const uint8_t kTextContextInit[kTextContexts];
// W[n]: the number of bits of n (0..255).
int TextIndexBits(int n);

class hvqCDecTextParseRecon {
 public:
  virtual ~hvqCDecTextParseRecon() = default;
  hvqCDecTextParseRecon(const hvqCDecTextParseRecon&) = delete;
  hvqCDecTextParseRecon& operator=(const hvqCDecTextParseRecon&) = delete;

  // Slots in order.
  virtual void ResetContexts() {}
  virtual void FillRow(uint8_t* start, int colour);
  virtual void FillColumn(uint8_t* start, int colour);
  virtual void RampRow(uint8_t* start, int base, int32_t slope);
  virtual void RampColumn(uint8_t* start, int base, int32_t slope);
  virtual uint32_t ReadRowsFlag() = 0;
  virtual uint32_t ReadColumnsFlag() = 0;
  virtual uint32_t ReadLineMask() = 0;
  virtual uint32_t ReadCopyLinesFlag() = 0;
  virtual uint32_t ReadSolidLinesFlag() = 0;
  virtual uint32_t ReadSingleColourFlag() = 0;
  virtual uint32_t ReadAllLinesFlag() = 0;
  virtual uint32_t ReadTwoColourFlag() = 0;
  virtual uint32_t ReadReuseBothFlag() = 0;
  virtual uint32_t ReadFromPredictionFlag() = 0;
  virtual uint32_t ReadSameAsLeftFlag() = 0;
  virtual uint32_t ReadSameAsAboveFlag() = 0;
  virtual uint32_t ReadSameAsRefFlag(int selector) = 0;
  virtual void ReadBitmap() = 0;
  virtual void UpdateRun(int, int) {}
  virtual void ResetRun() {}
  virtual uint32_t ReadBits(int n) = 0;
  virtual void ReadColour(int* colour);
  virtual void ReadColourDelta(int* colour);
  virtual int32_t ReadDelta() = 0;

  // Decodes plane (0 Y, 1 Cb, 2 Cr) into out with the previous and current states; the
  // plane's result (0 or a text kind).
  hvq::Result DecodePlane(int plane, hvqTextPlaneState* prev, hvqTextPlaneState* cur, uint8_t* out);

  void set_luma_stride(int stride) { luma_stride = stride; }
  uint32_t max_diff_of(int plane) const { return max_diff[plane]; }
  // Test hook: the palette step of one sample with two references (left, above) on a
  // hand-set state and colour index; the sample's value or -1 when it was not written.
  int ReadSampleTwoRefsForTest(hvqTextPlaneState* state, const uint8_t* index, int left, int above,
                               hvq::Result* result);

 protected:
  hvqCDecTextParseRecon() = default;

  // The previous state's value when the left neighbour is text, else 0.
  bool HasLeftText() const { return cur->left_ref != nullptr; }
  int line_step() const { return cur->mode == 1 ? 1 : stride; }
  int sample_step() const { return cur->mode == 1 ? stride : 1; }
  uint8_t* Line(int i) const { return out + i * line_step(); }
  void SetError(uint32_t kind);

  int32_t luma_stride = 0;
  int32_t size = 16;
  uint8_t log2_size = 4;
  int32_t stride = 0;
  int32_t plane = 0;
  hvqTextPlaneState* cur = nullptr;
  hvqTextPlaneState* prev = nullptr;
  hvqTextPlaneState* lines = nullptr;
  uint8_t* out = nullptr;
  uint8_t colour_index[256] = {};
  hvq::Result error = 0;
  uint32_t max_diff[3] = {};

 private:
  void FillLines();
  void AddLineColour(int c);
  const uint8_t* LineRef(int i) const;
  void Fill(int line, int colour);
  void PredictionList(const uint8_t** list, int* count) const;
  bool ReadPaletteColour(const uint8_t* list, int count, int* colour);
  void TwoColourBitmap();
  void IndexMap();
  void ReadLine(uint8_t* line, const uint8_t* ref, const uint8_t* list, int count);
  void ReadSample(uint8_t* sample, int r, int selector, const uint8_t* list, int count);
  void ReadSampleTwoRefs(uint8_t* sample, int left, int above, const uint8_t* list, int count);
  bool TakeIndex(uint8_t* sample, uint32_t v, const uint8_t* list, int count);
  void Diff(int a, int b);
};

class hvqCDecTextParseReconCavlc : public hvqCDecTextParseRecon {
 public:
  // Null with *result 0xFFEE when it cannot be allocated.
  static hvqCDecTextParseReconCavlc* Create(hvq::Result* result, hvqScCAVLCDecMBSyntax* syntax);
  explicit hvqCDecTextParseReconCavlc(hvqScCAVLCDecMBSyntax* syntax) : syntax_(syntax) {}

  uint32_t ReadRowsFlag() override;
  uint32_t ReadColumnsFlag() override;
  uint32_t ReadLineMask() override;
  uint32_t ReadCopyLinesFlag() override;
  uint32_t ReadSolidLinesFlag() override;
  uint32_t ReadSingleColourFlag() override;
  uint32_t ReadAllLinesFlag() override;
  uint32_t ReadTwoColourFlag() override;
  uint32_t ReadReuseBothFlag() override;
  uint32_t ReadFromPredictionFlag() override;
  uint32_t ReadSameAsLeftFlag() override;
  uint32_t ReadSameAsAboveFlag() override;
  uint32_t ReadSameAsRefFlag(int) override;
  void ReadBitmap() override;
  uint32_t ReadBits(int n) override;
  int32_t ReadDelta() override;

  // The two sets of plane states (Y, Cb, Cr each) that text macroblocks alternate between.
  hvqTextPlaneState* plane_states(int set) { return states_[set & 1]; }

 private:
  hvqScCAVLCDecMBSyntax* syntax_;
  hvqTextPlaneState states_[2][3] = {};
};

class hvqCDecTextParseReconCabac : public hvqCDecTextParseRecon {
 public:
  // Null with *result 0xFFEE when the object cannot be allocated, or the construction's kind
  // (0xFFEF for the context bytes).
  static hvqCDecTextParseReconCabac* Create(hvq::Result* result, int memory_tag, hvqCABACDecMBSyntax* syntax);
  ~hvqCDecTextParseReconCabac() override;

  void ResetContexts() override;
  uint32_t ReadRowsFlag() override;
  uint32_t ReadColumnsFlag() override;
  uint32_t ReadLineMask() override;
  uint32_t ReadCopyLinesFlag() override;
  uint32_t ReadSolidLinesFlag() override;
  uint32_t ReadSingleColourFlag() override;
  uint32_t ReadAllLinesFlag() override;
  uint32_t ReadTwoColourFlag() override;
  uint32_t ReadReuseBothFlag() override;
  uint32_t ReadFromPredictionFlag() override;
  uint32_t ReadSameAsLeftFlag() override;
  uint32_t ReadSameAsAboveFlag() override;
  uint32_t ReadSameAsRefFlag(int selector) override;
  void ReadBitmap() override;
  void UpdateRun(int sample, int left) override { run_ = sample == left ? run_ + 1 : 0; }
  void ResetRun() override { run_ = 0; }
  uint32_t ReadBits(int n) override;
  int32_t ReadDelta() override;

  const uint8_t* text_contexts() const { return text_ctx_; }

 private:
  hvqCDecTextParseReconCabac(int memory_tag, hvqCABACDecMBSyntax* syntax) : tag_(memory_tag), syntax_(syntax) {}
  hvq::Result Construct();
  uint32_t Bin(int ctx);
  // A previous-state value when the left neighbour is text, else 0.
  int Prev(uint8_t hvqTextPlaneState::*field) const { return HasLeftText() ? prev->*field : 0; }

  int tag_;
  hvqCABACDecMBSyntax* syntax_;
  uint8_t* text_ctx_ = nullptr;
  uint16_t prev_mask_ctx_ = 0;
  int32_t run_ = 0;
};

}  // namespace ns_avc
