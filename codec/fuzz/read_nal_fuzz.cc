// Fuzzes the Annex-B splitter over caller memory: the units must tile the input exactly and no
// read may pass its end (the input is copied to a buffer of exactly its size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/util/file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);
  ns_util::hvqCBitstreamReader reader(copy.empty() ? nullptr : copy.data(),
                                      static_cast<int>(copy.size()));
  ns_util::hvqNalDesc nal{};
  size_t total = 0;
  while (reader.ReadNal(&nal) == 1) {
    if (nal.length <= 0 || nal.data != copy.data() + total) std::abort();
    total += static_cast<size_t>(nal.length);
  }
  if (total != size) std::abort();
  return 0;
}
