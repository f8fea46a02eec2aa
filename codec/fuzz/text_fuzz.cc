// Fuzzes the text-macroblock reader of both entropy modes: the first input byte picks CABAC
// (bit 0) and whether the row above holds a text macroblock (bit 1); the rest is read as the
// descriptions of up to four text macroblocks side by side (each one the left text neighbour of
// the next), all three planes each, until a plane fails.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/cabac_syntax.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/text_recon.h"

namespace {
constexpr int kStride = 96;  // luma stride: four macroblocks and a margin
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 16384) return 0;
  const bool cabac = data[0] & 1;
  const bool top = data[0] & 2;
  std::vector<uint8_t> input(data + 1, data + size);
  input.resize(input.size() + 2, 0);  // room for the CABAC engine's look-ahead
  ns_avc::hvqCDecBitstream bs;
  bs.Init(input.data(), static_cast<int>(size - 1));
  // Luma rows 0..15 and chroma rows at 32..39 and 48..55 of one buffer; row 20 stands for the
  // saved row above.
  std::vector<uint8_t> picture(kStride * 64, 0x55);
  uint8_t* planes[3] = {picture.data(), picture.data() + 32 * kStride, picture.data() + 48 * kStride};
  const uint8_t* saved_row = picture.data() + 20 * kStride;
  ns_avc::hvqMbInfoPlanes mb_planes;
  if (mb_planes.Allocate(4, false) != 0) return 0;
  ns_avc::hvqMbInfoCursor cursor;
  cursor.SetAddress(mb_planes, 0);
  ns_avc::hvqMbInfoCursor* cursor_ptr = &cursor;
  ns_avc::hvqMbContext ctx;
  ctx.mb_width = 4;
  hvq::Result r = 0;
  ns_avc::hvqScCAVLCDecMBSyntax cavlc;
  cavlc.reader = &bs;
  std::unique_ptr<ns_avc::hvqCABACDecMBSyntax> cabac_syntax(
      ns_avc::hvqCABACDecMBSyntax::Create(&r, &ctx, &cursor_ptr, true));
  if (!cabac_syntax) return 0;
  cabac_syntax->reader = &bs;
  std::unique_ptr<ns_avc::hvqCDecTextParseReconCavlc> text_cavlc(ns_avc::hvqCDecTextParseReconCavlc::Create(&r, &cavlc));
  std::unique_ptr<ns_avc::hvqCDecTextParseReconCabac> text_cabac(
      ns_avc::hvqCDecTextParseReconCabac::Create(&r, 0, cabac_syntax.get()));
  if (!text_cavlc || !text_cabac) return 0;
  ns_avc::hvqCDecTextParseRecon* text = text_cavlc.get();
  if (cabac) {
    cabac_syntax->InitSlice(3, 26);
    text_cabac->ResetContexts();
    text = text_cabac.get();
  }
  text->set_luma_stride(kStride);
  int set = 0;
  for (int mb = 0; mb < 4; ++mb) {
    ns_avc::hvqTextPlaneState* cur = text_cavlc->plane_states(set);
    ns_avc::hvqTextPlaneState* prev = text_cavlc->plane_states(set ^ 1);
    bool failed = false;
    for (int p = 0; p < 3 && !failed; ++p) {
      const int n = p == 0 ? 16 : 8;
      uint8_t* out = planes[p] + mb * n;
      cur[p].left_ref = mb > 0 ? out - 1 : nullptr;
      cur[p].top_ref = top ? saved_row + mb * n : nullptr;
      failed = hvq::Failed(text->DecodePlane(p, &prev[p], &cur[p], out));
    }
    if (failed || bs.Overrun()) break;
    set ^= 1;
  }
  return 0;
}
