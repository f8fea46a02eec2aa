// The codec's own SEI message: a 20-byte record about the encoding layer that the encoder sends
// (payload type 5, but starting with the ASCII magic "ORVA" instead of a UUID) at every intra
// picture. The decoder keeps the values until a later message replaces them and acts on two
// bits of the hint words (0x200 no contrast enhancement, 0x400 no sharpening).
#pragma once

#include <cstdint>

#include "codec/avc/nal.h"

namespace ns_avc {

constexpr uint32_t kHintNoContrast = 0x200;
constexpr uint32_t kHintNoSharpen = 0x400;

class hvqCVideoAssistInfoSEI : public hvqCNalUnitHeader {
 public:
  int32_t payload_type = 5;
  int32_t payload_size = 20;
  int32_t value[4] = {};  // 16-bit values: two layer settings, coded width, coded height
  uint32_t hint[2] = {};
};

class hvqCVideoAssistInfoSEIParser : public hvqCVideoAssistInfoSEI {
 public:
  // Reads the first SEI message of the NAL unit (reader after the header byte). Returns 0 in
  // every case but a null reader; values change only for a complete message with the magic.
  hvq::Result Process(hvqCDecBitstream* bs) override;
};

// The bit writer the encoder's NAL writers write through (the encoder supplies it).
class hvqIBitWriter {
 public:
  virtual ~hvqIBitWriter() = default;
  // Writes the low n bits of value (n at most 32), most significant first.
  virtual void WriteBits(uint32_t value, int n) = 0;
};

class hvqCEncBitstream;  // codec/encoder/bitstream.h

class hvqCVideoAssistInfoSEIWriter : public hvqCVideoAssistInfoSEI {
 public:
  // Created as the encoder writes it: nal_ref_idc 0, nal_unit_type 6.
  hvqCVideoAssistInfoSEIWriter() { nal_unit_type = 6; }
  // The message through the encoder's bit writer (codec/encoder/header_writers.cc).
  hvq::Result Write(hvqCEncBitstream* bs);
  // Writes payload type, payload size, the magic, the four 16-bit values and the two hint
  // words; the caller writes the NAL header before and the stop bit after. Null writer: the
  // null-argument kind.
  hvq::Result Process(hvqIBitWriter* writer);
  using hvqCNalUnitHeader::Process;
};

}  // namespace ns_avc
