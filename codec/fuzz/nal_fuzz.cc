// Fuzzes a whole access unit: Annex-B splitting and unescaping, the NAL unit header, and the
// NAL manager's SPS, PPS, SEI and slice-header parsing with its stored state.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/nal.h"
#include "codec/avc/sei.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  // The low bit of the first byte configures both the manager and the header parsers, but the byte
  // is not consumed: splitting starts at offset 0, so it is stream data too.
  ns_avc::hvqCNalManager manager(0, data[0] & 1);
  ns_avc::hvqCVideoAssistInfoSEIParser sei;
  const int n = static_cast<int>(size);
  int offset = 0;
  int slice = 0;
  std::vector<uint8_t> rbsp(size);
  while (offset < n) {
    int len = 0, next = 0;
    if (ns_avc::UnescapeUntilStartCode(data + offset, rbsp.data(), &len, &next, n - offset, 1) != 0) {
      break;
    }
    if (len > 0) {
      ns_avc::hvqCDecBitstream bs;
      bs.Init(rbsp.data(), len);
      ns_avc::hvqCNalHdrParser header(0, data[0] & 1);
      if (header.Process(&bs) == 0) {
        if (header.nal_unit_type == ns_avc::kNalSei) {
          sei.Process(&bs);
        } else if (ns_avc::hvqCNalManager* m = &manager; m->AddNal(&bs, header, slice) == 0) {
          if (header.nal_unit_type == ns_avc::kNalSlice || header.nal_unit_type == ns_avc::kNalIdr) {
            // Indices 0 to 8 are handed out; the ninth slice stored without a failure in between
            // wraps the index to 0 and empties the stored slices.
            slice = slice < 8 ? slice + 1 : 0;
            if (slice == 0) manager.ClearSlices();
          }
        } else {
          slice = 0;
        }
      }
    }
    // Short of the end, stepping back three bytes makes the next call start on the start code. A
    // next of 3 would give step 0, so at least 1 is added and the loop ends.
    const int step = next >= n - offset ? next : next - 3;
    offset += step > 0 ? step : 1;
  }
  return 0;
}
