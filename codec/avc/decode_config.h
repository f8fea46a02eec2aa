// ns_avc::hvqCDecodeConfig - the decoder's settings: the settings record of SetParam type 7
// (hvqDecodeSettings, codec/util/cfg_parser.h), its validation, the values derived from it for
// the decode core (the decode block) and for post-processing (the post-processing block), and
// the per-picture choice of post-processing tools.
//
// A refused record changes nothing: it is validated before it is stored, so the settings in
// force are always ones that passed (and a refused connect mode never indexes the thread
// table). The derived values are recomputed lazily, at the first refresh after a change.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/decode_core.h"
#include "codec/util/cfg_parser.h"

struct hvqPictureRecord;

namespace ns_avc {

// One post-processing tool: enabled by the settings, active for the current picture, value.
struct hvqToolRecord {
  int32_t enabled;
  int32_t active;
  int32_t value;
};

// The post-processing block: four tools, then the final stage (colour-conversion choice: 0 the
// plain conversion, VPP method 1; 1 chroma up-sampling, method 12; the selector is always 2).
struct hvqPostprocBlock {
  hvqToolRecord post_deblock;
  hvqToolRecord deringing;
  hvqToolRecord contrast;
  hvqToolRecord sharpen;
  int32_t color_choice;
  int32_t final_selector;
};

// The deringing parameter handed to VPP method 18 (kept by the method and read when it runs).
struct hvqDeringParam {
  uint8_t pic_class;   // 2 IDR, 3 intra non-IDR, 0 other
  uint8_t average_qp;
  const uint8_t* mb_type;
  const uint8_t* qp;
};

// Validation kinds.
enum DecodeConfigKind : uint32_t {
  kKindSettingsCombination = 72,  // 0xFFB8 connect mode and sub-mode combinations
  kKindPostprocLevel = 74,        // 0xFFB6
  kKindSettingRange = 77,         // 0xFFB3 codec mode
  kKindInputMode = 105,           // 0xFF97
  kKindPostprocFlag = 107,        // 0xFF95
};

// One entry of the thread table: wanted threads (0: the core count) and the two row-thread
// size thresholds.
struct hvqThreadEntry {
  int threads, width, height;
};
// Row by usage mode and Init mode (0: usage modes 0-3 in Init mode 0; 1: usage modes 4-5 in
// Init mode 0; 2: Init modes 1 and 2), column by connect mode 0..3.
const hvqThreadEntry& ThreadTableEntry(int usage_mode, int init_mode, int connect_mode);

class hvqCDecodeConfig {
 public:
  // The defaults, with the derived values computed once from the zero settings.
  static hvqCDecodeConfig* Create();
  virtual ~hvqCDecodeConfig() = default;

  // SetParam type 7: validates the record against the usage and Init modes and stores it only
  // when it passes; returns the first failure of the checks.
  hvq::Result StoreSettings(const ns_util::hvqDecodeSettings& record);
  // First step of every Decode: recomputes the derived values when a settings field or the
  // sub-mode bits changed; prints them when the dump switch is on. Returns 0.
  hvq::Result Refresh();
  // The output's format must be 1280 unless the dump switch is on or the Init mode is 2
  // (kind 0xFFBB); on success it becomes the output format.
  hvq::Result CheckOutput(const hvqPictureRecord& output);
  // The tools active for one software picture (visible size, average QP, text flag).
  void DecideTools(const hvqFrameInfo& info, int width, int height, int average_qp, int text_flag);
  void SetPostprocFlag(int value) { postproc_flag = value; }
  void SetDumpSwitch(int value) { dump_switch = value; }
  void SetPostprocOverride(int value) { postproc_override = value; }
  // No operation of the decoder sets these; tests do.
  void SetDecodeOverride(int value) { decode_override = value; }

  // Fields in order.
  int thread_count = 1;  // usable cores, at least 1
  float cpu_ghz = 0.0f;
  int usage_mode = 0;
  int init_mode = 0;
  int output_format = 1280;
  uint16_t connect_mode = 0;
  int input_mode = 0;
  uint16_t codec_mode = 0;
  int postproc_level = 0;
  int postproc_flag = 0;
  int output_options = 0;
  uint16_t prev_connect_mode = 0;
  int prev_input_mode = 0;
  uint16_t prev_codec_mode = 0;
  int prev_postproc_level = 0;
  int prev_postproc_flag = 0;
  int prev_output_options = 0;
  uint16_t sub_mode_bits = 0;
  uint16_t prev_sub_mode_bits = 0;
  int16_t dec_sub_mode = 0;
  int16_t enc_sub_mode = 0;
  int dump_switch = 0;
  int decode_override = 0;
  int postproc_override = 0;
  hvqDecodeBlock decode_block;
  hvqPostprocBlock postproc_block{};

 private:
  hvqCDecodeConfig() = default;
  void Derive();
};

}  // namespace ns_avc
