// Fuzzes the SPS and PPS parsers directly: the first byte splits the input into an SPS RBSP and
// a PPS RBSP (no unescaping, so every bit pattern reaches the parsers).
#include <cstddef>
#include <cstdint>

#include "codec/avc/bitstream.h"
#include "codec/avc/nal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const size_t split = 1 + data[0] % (size - 1);
  ns_avc::hvqCNalManager manager(0, data[0] >> 7);
  ns_avc::hvqCNalUnitHeader h;
  h.nal_ref_idc = 3;
  h.nal_unit_type = ns_avc::kNalSps;
  ns_avc::hvqCDecBitstream sps;
  sps.Init(data + 1, static_cast<int>(split - 1));
  manager.AddNal(&sps, h, 0);
  h.nal_unit_type = ns_avc::kNalPps;
  ns_avc::hvqCDecBitstream pps;
  pps.Init(data + split, static_cast<int>(size - split));
  manager.AddNal(&pps, h, 0);
  return 0;
}
