// The CABAC arithmetic coder under the encoder's CABAC syntax writers: per-QP context
// initialisation, decision, bypass and terminate bins, Exp-Golomb suffixes in bypass bins, the
// final flush and the saved state a size-limited slice restores. Its bits are those of the
// standard's arithmetic encoder; finished bits leave 16 at a time, and a carry runs through one
// held-back chunk and a count of held-back 0xFFFF chunks.
//
// The CABAC syntax writer (hvqCABACEncMBSyntax) carries these fields as its coder part.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/cabac.h"
#include "codec/encoder/bitstream.h"

namespace ns_avc {

constexpr int kCabacEncContexts = 460;

// The context byte (state x 2 + MPS) after a bin: [byte][1 when the bin was the LPS].
extern const uint8_t (&kCabacEncNext)[128][2];
// Renormalisation shifts of an LPS range, indexed by rLPS >> 3.
extern const uint8_t (&kCabacEncRenorm)[32];

class hvqCabacEncCoder {
 public:
  hvqCabacEncCoder() = default;
  virtual ~hvqCabacEncCoder();
  hvqCabacEncCoder(const hvqCabacEncCoder&) = delete;
  hvqCabacEncCoder& operator=(const hvqCabacEncCoder&) = delete;

  // Computes initStates once (buffer-allocation kind when it cannot be allocated).
  hvq::Result InitContextTables();
  // The bit writer the finished bits go to.
  void SetBitstream(hvqCEncBitstream* bs) { bitstream = bs; }
  // init_table 0..2 = cabac_init_idc of P slices, 3 = I slices; qp 0..51 (clamped).
  void StartSlice(int init_table, int qp);
  void ResetCoder();

  // Inline: the syntax writers and residual coding run one call per bin.
  void EncodeDecision(uint8_t* ctx_byte, int bin) {
    const uint32_t b = *ctx_byte;
    const uint32_t lps = kRangeTabLps[b >> 1][(range >> 6) & 3];
    range -= lps;
    const uint32_t is_lps = (static_cast<uint32_t>(bin) ^ b) & 1;
    *ctx_byte = kCabacEncNext[b][is_lps];
    if (is_lps == 0) {
      const int s = range < 256 ? 1 : 0;
      range <<= s;
      bitsLeft = static_cast<int8_t>(bitsLeft - s);
    } else {
      low += range << bitsLeft;
      const int n = kCabacEncRenorm[lps >> 3];
      range = lps << n;
      bitsLeft = static_cast<int8_t>(bitsLeft - n);
      CarryCheck();
    }
    if (bitsLeft <= 0) OutputChunk();
  }
  void EncodeBypass(int bin) {
    --bitsLeft;
    if (bin & 1) {
      low += range << bitsLeft;
      CarryCheck();
    }
    if (bitsLeft <= 0) OutputChunk();
  }
  void EncodeTerminate(int bin);
  // count ones (the first in *first, the rest in first[1]) and a closing zero (first[1] after
  // a one, *first when count is 0).
  void EncodeUnary(uint8_t* first, int count);
  void EncodeExpGolombBypass(int k, uint32_t value);
  void Flush();
  void SaveState();
  void RestoreState();

  // Fields (the syntax writer's coder part, in order).
  uint8_t* initStates = nullptr;  // [52][4][460]
  uint32_t range = 510;
  uint32_t low = 0;
  int8_t bitsLeft = 17;
  uint8_t hasChunk = 0;
  uint16_t chunk = 0;
  int32_t outstanding = 0;
  struct Saved {
    uint32_t range, low;
    int8_t bitsLeft;
    uint8_t hasChunk;
    uint16_t chunk;
    int32_t outstanding;
  } saved{510, 0, 17, 0, 0, 0};
  uint8_t ctx[kCabacEncContexts] = {};
  hvqCEncBitstream* bitstream = nullptr;

 private:
  void CarryCheck() {
    if (low >= (1u << 26)) CarryOut();
  }
  void CarryOut();
  void OutputChunk();
  void Put16(uint32_t v) {
    if (bitstream != nullptr) bitstream->WriteBits(16, v & 0xFFFF);
  }
};

}  // namespace ns_avc
