// Fuzzes the slice-header parser against fixed parameter sets taken from a High-profile CIF
// stream (CABAC, weighted prediction, 8x8 transform, 3 reference frames); the first input byte
// picks the NAL type, nal_ref_idc and the slice index.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/nal.h"
#include "codec/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static ns_avc::hvqCNalManager* manager = [] {
    auto* m = new ns_avc::hvqCNalManager();
    codec_fuzz::AddParameterSet(*m, ns_avc::kNalSps,
                                {0x64, 0x00, 0x0D, 0xAC, 0xB2, 0x02, 0xC1, 0x2D, 0x08, 0x00, 0x00, 0x03,
                                 0x00, 0x08, 0x00, 0x00, 0x03, 0x01, 0x94, 0x78, 0xA1, 0x52, 0x40});
    codec_fuzz::AddParameterSet(*m, ns_avc::kNalPps, {0xEB, 0xC3, 0xCB, 0x22, 0xC0});
    if (m->FindSps(0) == nullptr || m->FindPps(0) == nullptr) __builtin_trap();
    return m;
  }();
  ns_avc::hvqCDecBitstream bs;
  bs.Init(data + 1, static_cast<int>(size - 1));
  ns_avc::hvqCNalUnitHeader h;
  h.nal_ref_idc = data[0] & 3;
  h.nal_unit_type = (data[0] & 4) ? ns_avc::kNalIdr : ns_avc::kNalSlice;
  manager->AddNal(&bs, h, (data[0] >> 3) & 1);
  manager->ClearSlices();
  return 0;
}
