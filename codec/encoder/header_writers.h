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

// The caller's sequence for a NAL unit: header, record, then the RBSP trailing bits
// (WriteBit(1), Flush) and PushBitPos.
hvq::Result WriteTrailingBits(hvqCEncBitstream* bs);

// The own SEI as one NAL unit: header byte 0x06, the message, the stop bit.
hvq::Result WriteAssistInfoNal(hvqCVideoAssistInfoSEIWriter* sei, hvqCEncBitstream* bs);

}  // namespace ns_avc
