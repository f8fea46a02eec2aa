// Fuzzes text-macroblock decoding in both entropy modes through the screen-content decode core:
// the input is an Annex-B stream (the seeds are the test-stream generator's CAVLC and CABAC
// screen-content streams), split into access units and decoded picture by picture (pictures
// limited to 64x64 macroblocks) on one worker, or on two NAL unit by NAL unit when the size is
// odd. Every call must return with a result code and touch no memory it does not own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/avc/sc_decode_core.h"
#include "codec/tests/decode_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  ns_avc::hvqDecodeBlock block;
  block.max_mb_count = 64 * 64;
  block.input_mode = static_cast<int>(size & 1);
  block.threads = 1 + static_cast<int>(size & 1);
  ns_avc::hvqCScDecodeCore core(block);
  const std::vector<uint8_t> stream(data, data + size);
  for (const auto& call : codec_test::DecodeCalls(codec_test::SplitAccessUnits(stream), block.input_mode)) {
    codec_test::DecodeAu(&core, call);
    codec_test::OutputFrame(core);
  }
  return 0;
}
