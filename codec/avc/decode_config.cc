/*
 * Checks the decoder's settings, derives the thread and post-processing values from them, and
 * picks the tools for each picture. StoreSettings only stores a record that passed; the next
 * Refresh sees that fields differ from their prev_ copies and calls Derive. Derive sets what is
 * enabled, and DecideTools then narrows that to what is active for one picture. CheckOutput
 * records the output format that DecideTools reads for its chroma choice, so it has to run before
 * it.
 */
#include "codec/avc/decode_config.h"

#include <cstdio>
#include <new>

#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"

#define HVQ_SITE_BASE 0x2400

namespace ns_avc {
namespace {

// StoreSettings refuses connect mode 1 and anything above 2, so settings stored through it select
// only columns 0 and 2.
constexpr hvqThreadEntry kThreadTable[3][4] = {
    {{0, 640, 480}, {4, 640, 360}, {0, 640, 480}, {0, 640, 480}},
    {{0, 640, 480}, {0, 640, 360}, {0, 640, 480}, {0, 640, 480}},
    {{2, 640, 480}, {2, 640, 360}, {2, 640, 480}, {2, 640, 480}},
};

// PostDeblock size classes, largest first: the threshold of the largest class a picture
// reaches.
struct SizeClass {
  int width, height, threshold;
};
constexpr SizeClass kDeblockClasses[] = {{640, 360, 28}, {320, 180, 26}, {160, 90, 24}};

// Both dimensions must reach a class: 640x352 misses the first on height and gets 26. DecideTools
// consults the result only for pictures wider than 320, higher than 180 and within 640x360, so
// there it is 28 for exactly 640x360 and 26 otherwise.
int PostDeblockThreshold(int w, int h) {
  for (const SizeClass& c : kDeblockClasses) {
    if (w >= c.width && h >= c.height) return c.threshold;
  }
  return kDeblockClasses[2].threshold;
}

// Bit n of the mask permits level n: usage mode 0 takes levels 1 and 2, every other mode only
// level 0. The range test comes first because shifting by a negative count or by 32 and more is
// undefined.
bool LevelAllowed(int usage_mode, int level) {
  const unsigned mask = usage_mode == 0 ? 0b110u : 0b001u;
  return level >= 0 && level < 32 && ((mask >> level) & 1u) != 0;
}

}  // namespace

// The Init mode outranks the usage mode: Init mode 1 with usage mode 4 gives row 2, not row 1. An
// out-of-range connect mode falls back to column 0.
const hvqThreadEntry& ThreadTableEntry(int usage_mode, int init_mode, int connect_mode) {
  int row = 0;
  if (init_mode == 1 || init_mode == 2) row = 2;
  else if (usage_mode == 4 || usage_mode == 5) row = 1;
  const int column = connect_mode >= 0 && connect_mode < 4 ? connect_mode : 0;
  return kThreadTable[row][column];
}

hvqCDecodeConfig* hvqCDecodeConfig::Create() {
  auto* c = new (std::nothrow) hvqCDecodeConfig();
  if (c == nullptr) return nullptr;
  c->thread_count = ns_util::GetUsableCoreCount();
  if (c->thread_count < 1) c->thread_count = 1;
  float ghz = 0.0f;
  ns_util::GetCpuGHz(&ghz);
  c->cpu_ghz = ghz;
  c->postproc_block.final_selector = 2;
  // The settings start equal to their prev_ copies, so Refresh would return early and leave the
  // blocks underived without this call.
  c->Derive();
  return c;
}

// connectMode packs three values: bits 0-7 the connect mode, 8-11 the decoder sub-mode, 12-15 the
// encoder sub-mode. For example, 0x0400 is connect mode 0 with decoder sub-mode 4. The order of
// the checks matters, since the first one that fails decides the kind returned.
hvq::Result hvqCDecodeConfig::StoreSettings(const ns_util::hvqDecodeSettings& r) {
  const int connect = r.connectMode & 0xFF;
  const int dec_sub = (r.connectMode >> 8) & 0xF;
  const int enc_sub = (r.connectMode >> 12) & 0xF;
  // 1. connect and input mode
  if (connect > 2) return HVQ_FAIL(kKindSettingsCombination);
  // The unsigned cast turns a negative value into a large one, so one comparison bounds both ends.
  if (static_cast<uint32_t>(r.inputMode) > 1) return HVQ_FAIL(kKindInputMode);
  if (r.inputMode != 0 && init_mode == 1) return HVQ_FAIL(kKindInputMode);
  // 2. codec mode (from here on only its low byte counts)
  if (r.codecMode >= 256) return HVQ_FAIL(kKindSettingRange);
  const int codec = r.codecMode & 0xFF;
  if (codec > 1) return HVQ_FAIL(kKindSettingRange);
  if (codec != 0 && (init_mode == 1 || init_mode == 2)) return HVQ_FAIL(kKindSettingRange);
  // 3. post-processing level and flag
  if (!LevelAllowed(usage_mode, r.postprocLevel)) return HVQ_FAIL(kKindPostprocLevel);
  if (r.postprocFlag != 0 && r.postprocFlag != 1) return HVQ_FAIL(kKindPostprocFlag);
  // 4. combinations of connect and sub-modes
  if (connect == 1) return HVQ_FAIL(kKindSettingsCombination);
  if ((usage_mode == 2 || usage_mode == 3) && connect != 2) return HVQ_FAIL(kKindSettingsCombination);
  if (dec_sub != 0 && enc_sub != 0) return HVQ_FAIL(kKindSettingsCombination);
  // Together with the next check and the codec checks below, this leaves two forms: connect mode 0
  // with sub-mode 3 (codec mode 0) or 4 (codec mode 1), and connect mode 2 with both sub-modes
  // zero.
  if (connect == 0 && dec_sub != 3 && dec_sub != 4) return HVQ_FAIL(kKindSettingsCombination);
  if (connect == 2 && (dec_sub != 0 || enc_sub != 0)) return HVQ_FAIL(kKindSettingsCombination);
  // 5. hardware decoding
  const bool hw_route = connect == 0 && dec_sub == 4;
  if (usage_mode >= 2 && usage_mode <= 5 && codec == 1 && !hw_route) return HVQ_FAIL(kKindSettingRange);
  if (connect == 0 && dec_sub == 4 && codec == 0) return HVQ_FAIL(kKindSettingRange);
  if (connect == 0 && dec_sub != 4 && codec == 1) return HVQ_FAIL(kKindSettingRange);
  // 6. a flag needs a level
  if (r.postprocFlag == 1 && r.postprocLevel == 0) return HVQ_FAIL(kKindPostprocFlag);

  connect_mode = static_cast<uint16_t>(connect);
  input_mode = r.inputMode;
  codec_mode = r.codecMode;
  postproc_level = r.postprocLevel;
  postproc_flag = r.postprocFlag;
  output_options = r.outputOptions;
  // Both sub-modes stay in their original bit positions, so Refresh can detect a change in either
  // with one comparison.
  sub_mode_bits = static_cast<uint16_t>(r.connectMode & 0xFF00);
  dec_sub_mode = static_cast<int16_t>(dec_sub);
  enc_sub_mode = static_cast<int16_t>(enc_sub);
  return 0;
}

void hvqCDecodeConfig::Derive() {
  // Decode block.
  decode_block.input_mode = input_mode;
  decode_block.trim_zeros = dec_sub_mode == 3 ? 1 : 0;
  const hvqThreadEntry& t = ThreadTableEntry(usage_mode, init_mode, connect_mode);
  decode_block.threads = t.threads;
  decode_block.thread_width = t.width;
  decode_block.thread_height = t.height;
  decode_block.thread_mode = 0;
  decode_block.reserved = 0;
  // Post-processing block: tools by usage mode, level and flag; the conversion choice stays.
  hvqPostprocBlock& b = postproc_block;
  // Cleared first so that a tool enabled by earlier settings does not survive a change that no
  // longer asks for it.
  b.post_deblock.enabled = b.deringing.enabled = b.contrast.enabled = b.sharpen.enabled = 0;
  b.final_selector = 2;
  if (usage_mode == 0 && postproc_flag == 1) {
    if (postproc_level == 1 || postproc_level == 2) {
      b.post_deblock.enabled = 1;
      b.contrast.enabled = 1;
      b.sharpen.enabled = 1;
    }
    if (postproc_level == 2) b.deringing.enabled = 1;
  }
  // Overrides only switch off.
  if ((decode_override & 0x8000) != 0 && (decode_override & 0x1) == 0) decode_block.thread_mode = 0;
  // Bit 15 arms the override; after that, a clear tool bit switches its tool off. 0x8041 leaves
  // post-deblocking and sharpening as derived and disables deringing and contrast. A set bit
  // cannot enable a tool the settings left off.
  if ((postproc_override & 0x8000) != 0) {
    if ((postproc_override & 0x1) == 0) b.post_deblock.enabled = 0;
    if ((postproc_override & 0x4) == 0) b.deringing.enabled = 0;
    if ((postproc_override & 0x10) == 0) b.contrast.enabled = 0;
    if ((postproc_override & 0x40) == 0) b.sharpen.enabled = 0;
  }
}

hvq::Result hvqCDecodeConfig::Refresh() {
  const bool changed = connect_mode != prev_connect_mode || input_mode != prev_input_mode ||
                       codec_mode != prev_codec_mode || postproc_level != prev_postproc_level ||
                       postproc_flag != prev_postproc_flag || output_options != prev_output_options ||
                       sub_mode_bits != prev_sub_mode_bits;
  if (!changed) return 0;
  Derive();
  if (dump_switch != 0) {
    const hvqPostprocBlock& b = postproc_block;
    std::printf("\nDecode Override Bitfield 0x%x", decode_override);
    std::printf("\nDecode Tools: \n\tThreadMode = %d\n\n", decode_block.thread_mode);
    std::printf("\nPostproc flag = %d, Postproc level = %d", postproc_flag, postproc_level);
    std::printf("\nPostprocess Override Bitfield 0x%x", postproc_override);
    std::printf("\nPostprocess Tools: \n\tPostDeblock = %d, \n\tDeringing = %d, \n\tContrastEnhance = %d, "
                "\n\tSharpen =%d\n\n",
                b.post_deblock.enabled, b.deringing.enabled, b.contrast.enabled, b.sharpen.enabled);
    std::fflush(stdout);
  }
  // Without these copies every later call would derive again and, with the dump switch on, print
  // again.
  prev_connect_mode = connect_mode;
  prev_input_mode = input_mode;
  prev_codec_mode = codec_mode;
  prev_postproc_level = postproc_level;
  prev_postproc_flag = postproc_flag;
  prev_output_options = output_options;
  prev_sub_mode_bits = sub_mode_bits;
  return 0;
}

hvq::Result hvqCDecodeConfig::CheckOutput(const hvqPictureRecord& output) {
  if (output.format != I420 && dump_switch == 0 && init_mode != 2) return HVQ_FAIL(hvq::kFormat);
  output_format = static_cast<int>(output.format);
  return 0;
}

void hvqCDecodeConfig::DecideTools(const hvqFrameInfo& info, int w, int h, int qp, int text_flag) {
  hvqPostprocBlock& b = postproc_block;
  // PostDeblock: small pictures always, others up to 640x360 above their class's threshold.
  b.post_deblock.active = 0;
  // At 480x270 the threshold is 26, so an average QP of 27 activates the tool and 26 does not. The
  // value is written only on activation; an inactive tool may hold an older picture's QP, which is
  // not read because Plan skips that stage.
  if (b.post_deblock.enabled && w <= 640 && h <= 360 &&
      (w <= 320 || h <= 180 || qp > PostDeblockThreshold(w, h))) {
    b.post_deblock.active = 1;
    b.post_deblock.value = qp;
  }
  b.deringing.active = b.deringing.enabled && info.pic_class != 2 && info.pic_class != 3 && w <= 1280 && h <= 720;
  // A bit set in either hint word is enough to switch the matching tool off.
  const uint32_t hints = info.hint[0] | info.hint[1];
  b.contrast.active = b.contrast.enabled && (hints & 0x200) == 0;
  // 921600 is 1280 * 720, so 640x480 is the only smaller size sharpened; 1024x768 has 786432
  // samples and is not. The product is taken in 64 bits to avoid int overflow.
  b.sharpen.active = b.sharpen.enabled && (hints & 0x400) == 0 &&
                     ((w == 640 && h == 480) || int64_t{w} * h >= 921600);
  // Chroma up-sampling only for an I444 output (it refuses any other target); within that case
  // the dump switch, a fast machine or a text picture on a fair one chooses it.
  b.color_choice = 0;
  // Four cores at 2.2 GHz fail the first speed test but pass the second, so they up-sample only
  // when the text flag is set.
  if (output_format == static_cast<int>(I444) &&
      (dump_switch != 0 || (thread_count >= 4 && cpu_ghz > 2.3f) ||
       (thread_count >= 2 && cpu_ghz > 2.0f && text_flag != 0))) {
    b.color_choice = 1;
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
