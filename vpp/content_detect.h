// ns_avc::hvqCContentDetect - the encoder's content detector (preprocessing step 0x80003): finds
// the macroblocks of a screen picture that hold text or other synthetic content. The encoder
// hands it the rectangles that changed and a mode; the detector analyses only those and keeps
// its per-macroblock class, edge and colour maps from picture to picture. Mode 1 tests each
// macroblock on its own; mode 2 scores 32x32 super-blocks and spreads strong text to
// neighbours. Made by the encoder directly (not through the engine's method table).
#pragma once

#include <cstdint>

#include "vpp/algo_base.h"
#include "vpp/detect_kernels.h"

namespace ns_avc {

// SetParam type 0: the changed rectangles (in pixels of the source region), a word kept but
// not read, the count.
struct hvqContentRectParams {
  const ns_vpp::hvqVppRect* rects;
  intptr_t second;
  int32_t count;
};

// The block Option(3) hands out. Maps hold one byte per macroblock, row by row.
//   class: mode 1: 0 no text, 1 text in luma, 2 in the first chroma plane, 3 in the second;
//          mode 2: 0, 1 text, 2 strong text; 255 never analysed.
//   edge:  the smaller of the largest horizontal and vertical luma step.
//   colour: distinct luma values (256 stored as 0); mode 1: 255 when not counted; mode 2: 0
//          unless text.
struct hvqContentMaps {
  uint8_t* classMap;
  uint8_t* edgeMap;
  uint8_t* colourMap;
  int32_t mbColumns;
  int32_t mbRows;
  const ns_vpp::hvqVppRect* rects;
  intptr_t second;
  int32_t rectCount;
};

class hvqCContentDetect : public ns_vpp::hvqIVppAlgoBase {
 public:
  static constexpr int32_t kMethodId = 0x80003;
  static constexpr hvq::Result kNullValue = 0xff87ffbfu;
  static constexpr hvq::Result kBadMode = 0xff7affbau;
  static constexpr hvq::Result kBadSetType = 0xff74ffbbu;
  static constexpr hvq::Result kNullOut = 0xff6bffbfu;
  static constexpr hvq::Result kBadGetType = 0xff60ffbbu;
  static constexpr hvq::Result kBadOptionType = 0xff4effbbu;
  static constexpr hvq::Result kNullPlane = 0xff45ffbfu;
  static constexpr hvq::Result kMapAlloc = 0xfe43fff0u;
  // Process before any mode was chosen, or without a source.
  static constexpr hvq::Result kNoMode = 0xff40ffbfu;
  // A source whose width or height is outside 1..8192.
  static constexpr hvq::Result kBadSize = 0xff3effbdu;

  // Reads the process-wide CPU flag word for its kernel table; null when memory runs out.
  static hvqCContentDetect* Create();
  ~hvqCContentDetect() override;

  // The target is not used.
  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* target) override;
  // Type 0: hvqContentRectParams; type 1: pointer to the mode (1 or 2).
  hvq::Result SetParam(int type, void* value) override;
  // Type 2: the result flag (1 when at most 5 % of the macroblocks hold text).
  hvq::Result GetParam(int type, void* out) override;
  // Type 3: stores the map block's address (hvqContentMaps*) into *out when out is not null.
  hvq::Result Option(int type, void* value, void* out) override;

  const ContentDetectKernels& kernels() const { return kernels_; }
  int32_t text_count() const { return count_; }
  bool padded() const { return padded_ != 0; }

  // The histogram peak test of mode 1 (hist: 256 counts, d: the largest step).
  static bool HistogramPeakTest(const uint32_t* hist, int d);
  // Mode 2: whether sub-block k (0..3) of a super-block, at macroblock (col, row), is text next
  // to strong text: a left, upper or upper-left neighbour of class above 1 with an edge value of
  // at most 20. Sub-block 3 never is.
  static bool NextToStrongText(const hvqContentMaps& maps, int col, int row, int k);

 private:
  explicit hvqCContentDetect(uint32_t cpu_flags);
  using ModeFn = void (hvqCContentDetect::*)(const hvqVppPicture& src);

  hvq::Result Pad(const hvqVppPicture& src);
  hvq::Result PrepareMaps(int cols, int rows);
  void FreeMaps();
  // Snaps a rectangle to macroblocks inside the maps; false when nothing is left.
  bool Snap(const ns_vpp::hvqVppRect& r, const hvqVppPicture& src, int* x0, int* x1, int* y0, int* y1) const;
  void SetClass(int pos, int cls);

  // Mode 1.
  void DetectByMacroblocks(const hvqVppPicture& src);
  struct MbState {
    uint8_t colour[3];
    int luma_flat;
  };
  bool PlaneTest(int plane, const uint8_t* s, int stride, MbState* st, int* edge);

  // Mode 2.
  void DetectBySuperBlocks(const hvqVppPicture& src);
  void SuperBlock(const hvqVppPicture& src, int sx, int sy, bool right, bool lower);
  void Gather(int plane);
  void GatherColours(int plane);
  int Judge(int plane);
  int Decide(int plane, int k, int size_index) const;
  bool ScoreLuma();
  bool ScoreChroma(int plane);

  ModeFn modes_[2];
  ModeFn mode_ = nullptr;
  int32_t result_ = 0;
  hvqContentMaps maps_{};
  int32_t prepared_cols_ = 0;
  int32_t prepared_rows_ = 0;
  int64_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t padded_ = 0;

  // Working storage of a super-block (mode 2): per plane four sub-block records and the
  // super-block's (index 4).
  struct SuperBlockWork {
    EdgeRecord h[3][5];
    EdgeRecord v[3][5];
    uint8_t colours[3][5];
    uint8_t near_flat[5];
    bool present[4];
    const uint8_t* sub[3][4];  // first sample of each sub-block per plane
    int stride[3];
    int score[4];
    int flag[4];
    int result[4];
    int value[4];
    uint8_t marks[4][256];
  } work_{};

  ContentDetectKernels kernels_;
};

}  // namespace ns_avc
