// Canvas composition of the transcoder's output picture.
//
// Every canvas macroblock shows one of four kinds of content: the black background, the
// decoded input picture placed with margins, an opaque overlay picture, or an alpha-blended
// overlay (single, or a blended pair). The overlays of one output picture are kept in a list of
// at most nine region records; the status map (one word per canvas macroblock, kept with the
// output picture) records which content each macroblock shows in up to three layers, so the
// next canvas re-encoding can see where regions were; the compositor builds a macroblock's
// source samples from the map before it is encoded.
//
// Map word: bits 0-3 top status (0 background, 1 input, 2 opaque region, 3 alpha overlay over
// the input, 4 blended pair), 4-7 its region index, 8-11 / 12-15 the layer below (0 background,
// 1 input, 2 region) and its index, 16-19 / 20-23 the layer below that; bits 24-31 are
// another user's and are left unchanged.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {

enum hvqTrcRegionType : int32_t {
  kRegionAlpha = 1,   // alpha overlay over the input picture
  kRegionOpaque = 2,  // opaque region
  kRegionPair = 3,    // member of a blended pair (two consecutive records)
};

enum hvqTrcMbStatus : uint32_t {
  kMbBackground = 0,
  kMbInput = 1,
  kMbRegion = 2,
  kMbAlphaOverInput = 3,
  kMbBlendedPair = 4,
};

constexpr int kMaxRegions = 9;

// Region request flags.
constexpr uint32_t kRegionReplace = 0x1;
constexpr uint32_t kRegionAddAlpha = 0x2;
constexpr uint32_t kRegionAddPair = 0x4;
constexpr uint32_t kRegionRelative = 0x100;

struct hvqTrcRegion {
  uint8_t* luma;
  uint8_t* cb;
  uint8_t* cr;
  uint8_t* alpha;  // one byte per luma sample, rows luma_stride apart; null: opaque
  int32_t width;   // pixels
  int32_t height;
  int32_t luma_stride;
  int32_t chroma_stride;
  int32_t x;  // macroblocks
  int32_t y;
  int32_t width_mbs;
  int32_t height_mbs;
  int32_t type;
};

// Parameter 0x800008: the pictures are the codec's picture records. Read from each: the three
// planes, width and height, regionX / regionY as the position in macroblocks, regionWidth /
// regionHeight as the size in macroblocks, stride[0] and stride[1], and paramBlock as the alpha
// plane. Region planes must be allocated to whole macroblocks: composition completes partial
// macroblocks in the region's own planes.
struct hvqTrcRegionRequest {
  const hvqPictureRecord* pictures;
  int32_t count;
  uint32_t flags;
};

// Where the input picture stands on the canvas, all in macroblocks.
struct hvqTrcCanvasLayout {
  int32_t width_mbs;
  int32_t height_mbs;
  int32_t left, right, top, bottom;
  int32_t input_width_mbs;   // width_mbs - left - right
  int32_t input_height_mbs;  // ceil(input height / 16)
  bool OutsideInput(int row, int col) const {
    return col < left || col >= left + input_width_mbs || row < top || row >= top + input_height_mbs;
  }
};

class hvqCTrcRegionList {
 public:
  // Kinds: 0xFFBF null request, pictures, planes or a missing alpha plane; 0xFFF5 a replace
  // request while regions are pending (the list is cleared); 0xFFBA a wrong count or a list
  // that would exceed nine records; 0xFFBD a position or size that does not fit the canvas
  // (width_mbs x height_mbs). A refused request changes nothing else.
  hvq::Result SetRegions(const hvqTrcRegionRequest* request, int width_mbs, int height_mbs);
  // Once per output picture: the status words of the canvas (bits 24-31 kept). Fails with
  // 0xFFBD when a region no longer fits the canvas (the canvas may have shrunk since the
  // request) and 0xFFFF for an unknown region type; no word is written then.
  hvq::Result BuildMbStatusMap(uint32_t* map, const hvqTrcCanvasLayout& layout);
  // A region request applies to the next output picture only.
  void Clear() { count_ = 0; }

  int count() const { return count_; }
  int relative() const { return relative_; }
  const hvqTrcRegion& region(int i) const { return regions_[i]; }
  // Position on the canvas as the last map placed it (macroblocks).
  int placed_x(int i) const { return placed_x_[i]; }
  int placed_y(int i) const { return placed_y_[i]; }

 private:
  hvqTrcRegion regions_[kMaxRegions] = {};
  int32_t placed_x_[kMaxRegions] = {};
  int32_t placed_y_[kMaxRegions] = {};
  int32_t count_ = 0;
  int32_t relative_ = 0;
};

// Planes of a picture and where its sample (0, 0) is.
struct hvqTrcPlanes {
  const uint8_t* plane[3];
  int32_t luma_stride;
  int32_t chroma_stride;
};

// What the encoder reads for one macroblock.
struct hvqTrcMbSource {
  const uint8_t* plane[3];
  int32_t luma_stride;
  int32_t chroma_stride;
  bool background;  // status 0 without a region to restore: the background coder's
  bool changed;     // content the input's decisions do not describe (internal kind 14)
};

// One per slice worker: the black block and two scratch blocks.
class hvqCTrcCompositor {
 public:
  hvqCTrcCompositor();

  // Source of the canvas macroblock (row, col). Transcoding (canvas false) reads the decoded
  // input picture; canvas re-encoding reads the reference (the previous output, canvas
  // coordinates) and, where content under a former region must be restored, the input picture
  // last stored as a reference. The input planes start at the input's sample (0, 0).
  // Failure 0xFFFF for a word naming an unknown layer or a region the list does not hold.
  hvq::Result ComposeMb(const hvqCTrcRegionList& list, const hvqTrcCanvasLayout& layout,
                        uint32_t word, int row, int col, bool canvas, const hvqTrcPlanes& input,
                        const hvqTrcPlanes* reference, uint32_t reference_word,
                        hvqTrcMbSource* out);

  struct Block {
    alignas(16) uint8_t y[256];
    alignas(16) uint8_t cb[64];
    alignas(16) uint8_t cr[64];
  };
  const Block& black() const { return black_; }

 private:
  struct View {
    const uint8_t* p[3];
    int32_t ls;
    int32_t cs;
  };
  static View ViewOf(const Block& b) { return {{b.y, b.cb, b.cr}, 16, 8}; }
  static View InputAt(const hvqTrcPlanes& input, const hvqTrcCanvasLayout& layout, int row, int col);
  // Region index at the macroblock with its partial samples completed from below (black
  // outside the input picture).
  static View RegionLayer(const hvqCTrcRegionList& list, const hvqTrcCanvasLayout& layout,
                          int index, int row, int col, const View& below);
  // The region's samples blended over base by its alpha plane into dst.
  static View Blend(const hvqCTrcRegionList& list, int index, int row, int col, const View& region,
                    const View& base, Block* dst);

  Block black_;
  Block scratch_[2];
};

}  // namespace ns_avc
