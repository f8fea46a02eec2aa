// The per-macroblock record of a reconstructed picture that later pictures read: the macroblock
// type, the reference data and one {x, y} vector pair per macroblock, with a fifth array in the
// screen-content lists. The encoder's picture pool allocates one per picture.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/mb_info.h"

namespace ns_avc {

struct hvqEncMbDataRecord {
  uint8_t* mb_type = nullptr;   // 1 byte per macroblock: the internal type code
  uint8_t* ref_idx = nullptr;   // 1 byte per macroblock: the reference index of its first partition
  hvqMv* mv = nullptr;          // 4 bytes per macroblock: the first vector
  uint32_t* word = nullptr;     // 4 bytes per macroblock
  uint32_t* sc_word = nullptr;  // 4 bytes per macroblock, screen-content lists only
  int32_t count = 0;

  hvqEncMbDataRecord() = default;
  ~hvqEncMbDataRecord() { Free(); }
  hvqEncMbDataRecord(const hvqEncMbDataRecord&) = delete;
  hvqEncMbDataRecord& operator=(const hvqEncMbDataRecord&) = delete;

  // Zeroed arrays, each 32-byte aligned; buffer-allocation kind (and nothing allocated) on
  // failure, size kind for a count that is not positive.
  hvq::Result Allocate(int mb_count, int screen_content);
  void Free();
};

}  // namespace ns_avc
