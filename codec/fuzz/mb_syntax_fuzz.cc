// Fuzzes the macroblock-layer readers of both entropy modes (macroblock types, prediction,
// sub-macroblock types, reference indices, vector differences, coded block patterns, residual
// blocks of every kind) by walking the slice data of one slice against fixed parameter sets of a
// CIF stream (2 reference frames). The first input byte picks the NAL type and nal_ref_idc, with
// bit 4 the Main-profile parameter sets (picture parameter set 1, CABAC) instead of the
// Baseline ones (0, CAVLC), and with bit 3 the screen-content CABAC
// reader (text-macroblock bin); the rest is the slice RBSP (header and data).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/cabac_syntax.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/nal.h"
#include "codec/fuzz/fuzz_util.h"
#include "codec/tests/mb_parse_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  auto make = [](uint8_t profile) {
    auto* m = new ns_avc::hvqCNalManager();
    codec_fuzz::AddParameterSet(*m, ns_avc::kNalSps,
                                {profile, 0xC0, 0x0D, 0xDB, 0x05, 0x82, 0x5A, 0x10, 0x00, 0x00, 0x03,
                                 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x28, 0xF1, 0x42, 0xAE});
    if (profile == 0x42) {
      codec_fuzz::AddParameterSet(*m, ns_avc::kNalPps, {0xCA, 0x83, 0xCB, 0x20});
      if (m->FindPps(0) == nullptr) __builtin_trap();
    } else {
      codec_fuzz::AddParameterSet(*m, ns_avc::kNalPps, {0x5A, 0xA3, 0xC8});  // 1: CABAC
      if (m->FindPps(1) == nullptr) __builtin_trap();
    }
    if (m->FindSps(0) == nullptr) __builtin_trap();
    return m;
  };
  static ns_avc::hvqCNalManager* baseline = make(0x42);
  static ns_avc::hvqCNalManager* main_profile = make(0x4D);
  ns_avc::hvqCNalManager* manager = (data[0] & 0x10) ? main_profile : baseline;
  static codec_test::MbWalker* walker = new codec_test::MbWalker(*baseline->FindSps(0));
  static ns_avc::hvqCAVLCDecMBSyntax* cavlc = new ns_avc::hvqCAVLCDecMBSyntax();
  ns_avc::hvqCDecBitstream bs;
  bs.Init(data + 1, static_cast<int>(size - 1));
  ns_avc::hvqCNalUnitHeader h;
  h.nal_ref_idc = data[0] & 3;
  h.nal_unit_type = (data[0] & 4) ? ns_avc::kNalIdr : ns_avc::kNalSlice;
  manager->ClearSlices();
  if (manager->AddNal(&bs, h, 0) != 0) return 0;
  const ns_avc::hvqSliceEntry& e = manager->slices()[0];
  ns_avc::hvqIDecMBSyntax* syntax = cavlc;
  if (e.pps->entropy_coding_mode_flag) {
    syntax = (data[0] & 8) ? walker->sc_cabac_syntax() : walker->cabac_syntax();
  }
  walker->NewPicture();
  const char* why = nullptr;
  walker->Slice(&bs, *e.header, *e.pps, syntax, &why);
  return 0;
}
