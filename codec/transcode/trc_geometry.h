// Output geometry of the transcoder: the canvas size and its level, where the input stands on
// it (a position or centring, margins in macroblocks), the canvas growing for a larger input
// IDR picture, the encoder-parameter record of the output and the output parameter sets.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/transcode/trc_canvas.h"

namespace ns_avc {

class hvqCEncBitstream;
class hvqCNalHdrWriter;
class hvqCSpsWriter;
class hvqCPpsWriter;

// Parameter 0x800006.
struct hvqTranscodeSize {
  int32_t reserved;     // not read
  int32_t width;        // canvas, pixels (even)
  int32_t height;
  int32_t x;            // input position in pixels; negative: centred
  int32_t y;
  int32_t area_width;   // centring area; 0 or less: the canvas
  int32_t area_height;
  uint8_t ref_frames;   // 3..11
};

// The record the output macroblock encoder takes at picture start.
struct hvqTrcEncParams {
  int32_t aligned_width;
  int32_t aligned_height;
  int32_t width;
  int32_t height;
  float frame_rate;
  int32_t ref_frames;
  int32_t max_long_term_idx;
  int32_t mv_range_v;
  int32_t level_idc;
  int32_t disable_deblocking_filter_idc;
  int32_t slice_alpha_offset;
  int32_t slice_beta_offset;
  int32_t reuse;
  // Two further switches, set at creation; carried by the output macroblock encoder only.
  int32_t switch_a;
  int32_t switch_b;
};

class hvqCTrcGeometry {
 public:
  hvqCTrcGeometry();

  // Kinds: 0xFFBD width or height not positive or odd, or no level fits; 0xFFB4 more than
  // 36,864 macroblocks or a side whose square exceeds 294,912 macroblocks (8 x MaxFS of level
  // 5.1); 0xFFAC reference frames outside 3..11 or beyond the level 5.1 buffer (184,320
  // macroblocks). Equal values change nothing (*changed false); a refused request leaves the
  // canvas in force. *changed true: the output must be re-initialised (and starts with an IDR).
  hvq::Result SetOutputSize(int width, int height, int ref_frames, bool* changed);
  // The first row of Table A-1 (1, 1b, 1.1 ... 5.2) whose limits hold the canvas at the frame
  // rate with r reference frames; *index and *level_idc (9 for level 1b). 0xFFBD: none.
  static hvq::Result SelectLevel(double frame_rate, int width_mbs, int height_mbs, int ref_frames,
                                 int* index, int* level_idc);
  // Position (pixels; negative: centred on that axis) and centring area, tested against the
  // canvas (0xFFBD).
  hvq::Result SetPlacement(int x, int y, int area_width, int area_height);
  // Margins for an input of width_mbs x height_mbs macroblocks. 0xFFBD when the input does not
  // fit the canvas at its placement (the placement may have changed since the last input IDR);
  // the margins stay as they were then.
  hvq::Result UpdateMargins(int input_width_mbs, int input_height_mbs);
  // An input IDR picture begins: decoded size in pixels and the SPS cropping offsets (right,
  // bottom, in chroma units). Grows the canvas when the input (plus a fixed margin) is larger
  // in pixels and in macroblocks, grows the centring area, places the input. *reinit: the
  // output must be re-initialised.
  hvq::Result FitInputIdr(int decoded_width, int decoded_height, int crop_right, int crop_bottom,
                          bool* reinit);

  // The output SPS (type 7) and PPS (type 8), each ended and its end recorded in the writer.
  hvq::Result WriteParameterSets(hvqCEncBitstream* bs, hvqCNalHdrWriter* nal, hvqCSpsWriter* sps,
                                 hvqCPpsWriter* pps) const;

  hvqTrcCanvasLayout Layout() const;
  bool sized() const { return width > 0; }

  int32_t width = 0, height = 0;          // canvas, pixels
  int32_t width_mbs = 0, height_mbs = 0;  // rounded up
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  int32_t auto_x = 1, auto_y = 1;
  int32_t area_width_mbs = 0, area_height_mbs = 0;
  int32_t input_width_mbs = 0, input_height_mbs = 0;
  int32_t ref_frames = 0;
  uint8_t level_index = 255;
  int32_t level_idc = 0;
  hvqTrcEncParams params{};
};

}  // namespace ns_avc
