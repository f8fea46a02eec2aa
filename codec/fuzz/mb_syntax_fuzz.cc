// Fuzzes the CAVLC macroblock-layer readers (macroblock types, prediction, sub-macroblock types,
// reference indices, vector differences, coded block patterns, residual blocks of every kind)
// by walking the slice data of one slice against fixed parameter sets of a Baseline CIF stream
// (2 reference frames). The first input byte picks the NAL type and nal_ref_idc, the rest is
// the slice RBSP (header and data).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/nal.h"
#include "codec/fuzz/fuzz_util.h"
#include "codec/tests/mb_parse_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  static ns_avc::hvqCNalManager* manager = [] {
    auto* m = new ns_avc::hvqCNalManager();
    codec_fuzz::AddParameterSet(*m, ns_avc::kNalSps,
                                {0x42, 0xC0, 0x0D, 0xDB, 0x05, 0x82, 0x5A, 0x10, 0x00, 0x00, 0x03,
                                 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x28, 0xF1, 0x42, 0xAE});
    codec_fuzz::AddParameterSet(*m, ns_avc::kNalPps, {0xCA, 0x83, 0xCB, 0x20});
    if (m->FindSps(0) == nullptr || m->FindPps(0) == nullptr) __builtin_trap();
    return m;
  }();
  static codec_test::MbWalker* walker = new codec_test::MbWalker(*manager->FindSps(0));
  static ns_avc::hvqCAVLCDecMBSyntax* cavlc = new ns_avc::hvqCAVLCDecMBSyntax();
  ns_avc::hvqCDecBitstream bs;
  bs.Init(data + 1, static_cast<int>(size - 1));
  ns_avc::hvqCNalUnitHeader h;
  h.nal_ref_idc = data[0] & 3;
  h.nal_unit_type = (data[0] & 4) ? ns_avc::kNalIdr : ns_avc::kNalSlice;
  manager->ClearSlices();
  if (manager->AddNal(&bs, h, 0) != 0) return 0;
  const ns_avc::hvqSliceEntry& e = manager->slices()[0];
  walker->NewPicture();
  const char* why = nullptr;
  walker->Slice(&bs, *e.header, *e.pps, cavlc, &why);
  return 0;
}
