// Shared set-up of the codec's fuzz targets: storing a fixed parameter set in a NAL manager.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/nal.h"

namespace codec_fuzz {

// Unescapes a NAL payload (the bytes after the header byte) and stores it in the manager as an
// SPS or PPS.
inline void AddParameterSet(ns_avc::hvqCNalManager& m, int type, const std::vector<uint8_t>& escaped) {
  std::vector<uint8_t> rbsp(escaped.size());
  int n = 0;
  ns_avc::RemoveEmulationPrevention(escaped.data(), rbsp.data(), &n,
                                    static_cast<int>(escaped.size()), 1);
  ns_avc::hvqCDecBitstream bs;
  bs.Init(rbsp.data(), n);
  ns_avc::hvqCNalUnitHeader h;
  h.nal_ref_idc = 3;
  h.nal_unit_type = type;
  m.AddNal(&bs, h, 0);
}

}  // namespace codec_fuzz
