// The encoder's raw NAL payloads as an Annex-B byte stream, the form the decoders the tests
// compare against read.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encoder/bitstream.h"

namespace codec_test {

// Appends the writer's units, with start codes and emulation prevention, to *stream and answers
// the packer's result; on a failure *stream is left as it was.
inline hvq::Result AppendAnnexB(const ns_avc::hvqCEncBitstream& bs, std::vector<uint8_t>* stream) {
  uint8_t* begin = nullptr;
  int capacity = 0;
  bs.GetBuffer(&begin, &capacity);
  const size_t at = stream->size();
  // Emulation prevention adds at most one byte in three, and each unit its start code.
  stream->resize(at + static_cast<size_t>(capacity) * 3 / 2 + 64);
  int size = 0;
  const hvq::Result r =
      ns_avc::PackNalUnits(nullptr, bs.bit_positions(), static_cast<int>(bs.bit_position_count()),
                           stream->data() + at, static_cast<int>(stream->size() - at), begin, &size);
  stream->resize(r == 0 ? at + static_cast<size_t>(size) : at);
  return r;
}

}  // namespace codec_test
