// Writers of the encoder's NAL headers and its own SEI message over codec I's header records.
#pragma once

#include "codec/avc/nal.h"
#include "codec/avc/sei.h"
#include "codec/encoder/bitstream.h"

namespace ns_avc {

// The one-byte NAL unit header: forbidden_zero_bit in bit 7, nal_ref_idc in bits 6-5,
// nal_unit_type in bits 4-0.
class hvqCNalHdrWriter : public hvqCNalUnitHeader {
 public:
  virtual hvq::Result Write(hvqCEncBitstream* bs);
};

// The sequence parameter set. Refuses a sequence scaling matrix with the wrong-format kind
// (after the fields before it). The VUI carries only the aspect ratio, the video signal type
// (format and full-range flag) and the bitstream restriction; every other VUI flag is 0.
class hvqCSpsWriter : public hvqCSpsNal {
 public:
  virtual hvq::Result Write(hvqCEncBitstream* bs);
};

// The picture parameter set; the High-profile tail (8x8 transform, scaling matrices, second
// chroma offset) is written when the linked SPS has profile_idc 100.
class hvqCPpsWriter : public hvqCPpsNal {
 public:
  virtual hvq::Result Write(hvqCEncBitstream* bs);
  // Present flags 1 for the Intra-Y and Inter-Y 4x4 and 8x8 lists with the encoder's weight
  // matrices, 0 for the chroma 4x4 lists; an allocation failure gives the buffer-allocation
  // kind.
  hvq::Result SetDefaultScalingLists();
  const hvqCSpsNal* sps = nullptr;
};

// The slice header (P and I slices); needs its SPS and PPS.
class hvqCSliceHdrWriter : public hvqCSliceNalHeader {
 public:
  virtual hvq::Result Write(hvqCEncBitstream* bs);
  const hvqCSpsNal* sps = nullptr;
  const hvqCPpsNal* pps = nullptr;
};

// The encoder's weight matrices (coefficient layout: transposed), shared with the quantiser.
extern const uint8_t kEncWeightIntra4x4[16];
extern const uint8_t kEncWeightInter4x4[16];
extern const uint8_t kEncWeightIntra8x8[64];
extern const uint8_t kEncWeightInter8x8[64];

// The caller's sequence for a NAL unit: header, record, then the RBSP trailing bits
// (WriteBit(1), Flush) and PushBitPos.
hvq::Result WriteTrailingBits(hvqCEncBitstream* bs);

// The own SEI as one NAL unit: header byte 0x06, the message, the stop bit.
hvq::Result WriteAssistInfoNal(hvqCVideoAssistInfoSEIWriter* sei, hvqCEncBitstream* bs);

}  // namespace ns_avc
