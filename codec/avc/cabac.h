// The CABAC arithmetic decoding engine (H.264 clause 9.3.3.2) and the screen-content raw
// access to it.
//
// The engine keeps codIRange and codIOffset exactly as the standard describes them and takes
// its bits one at a time from the slice's bit reader, so the reader always stands just behind
// the last bit the engine used: after a terminating bin of value 1 (I_PCM or the end of the
// slice) the reader is where the standard's bitstream pointer is, and Start() restarts the
// engine after I_PCM samples without touching the contexts. A context is one byte,
// pStateIdx * 2 + valMPS.
#pragma once

#include <cstdint>

#include "codec/avc/bitstream.h"

namespace ns_avc {

class hvqCabacEngine {
 public:
  // codIRange = 510, codIOffset = the next 9 bits (the reader must be byte-aligned).
  void Start(hvqCDecBitstream* reader);
  inline uint32_t DecodeDecision(uint8_t* context);
  inline uint32_t DecodeBypass();
  uint32_t DecodeTerminate();

  // The initial context byte of (m, n) at a slice QP (clause 9.3.1.1).
  static uint8_t InitContext(int m, int n, int qp);

  uint32_t range() const { return range_; }
  uint32_t offset() const { return offset_; }
  hvqCDecBitstream* reader() const { return reader_; }

 private:
  hvqCDecBitstream* reader_ = nullptr;
  uint32_t range_ = 510;
  uint32_t offset_ = 0;
};

// Raw reads of the screen-content text macroblocks on the engine.
class hvqScCabacRaw {
 public:
  explicit hvqScCabacRaw(hvqCabacEngine* engine) : engine_(engine) {}
  uint32_t ReadBypassBit() { return engine_->DecodeBypass(); }
  // One bin with a context byte the caller owns.
  uint32_t ReadBin(uint8_t* context) { return engine_->DecodeDecision(context); }
  // n bypass bins (at most 32), the first the most significant.
  uint32_t ReadBypassBits(int n);
  // A k = 0 Exp-Golomb code on bypass bins, mapped as se(v). A prefix of 32 or more 1-bins
  // (no legal code has one) reads as INT32_MIN and sets bad_code().
  int32_t ReadBypassSe();
  bool bad_code() const { return bad_code_; }

 private:
  hvqCabacEngine* engine_;
  bool bad_code_ = false;
};

extern const uint8_t kRangeTabLps[64][4];
extern const uint8_t kTransIdxLps[64];

inline uint32_t hvqCabacEngine::DecodeDecision(uint8_t* context) {
  int state = *context >> 1;
  int mps = *context & 1;
  if (state > 62) state = 62;  // 63 is the terminating state, never a context
  const uint32_t lps = kRangeTabLps[state][(range_ >> 6) & 3];
  range_ -= lps;
  uint32_t bin;
  if (offset_ >= range_) {
    bin = static_cast<uint32_t>(1 - mps);
    offset_ -= range_;
    range_ = lps;
    if (state == 0) mps = 1 - mps;
    state = kTransIdxLps[state];
  } else {
    bin = static_cast<uint32_t>(mps);
    if (state < 62) ++state;
  }
  *context = static_cast<uint8_t>(state * 2 + mps);
  if (range_ < 256) {
    // Renormalise in one step: as many bits as the range is short of 9 bits.
    const int n = __builtin_clz(range_) - 23;
    range_ <<= n;
    offset_ = (offset_ << n) | reader_->ReadBits(n);
  }
  return bin;
}

inline uint32_t hvqCabacEngine::DecodeBypass() {
  offset_ = (offset_ << 1) | reader_->ReadBit();
  if (offset_ >= range_) {
    offset_ -= range_;
    return 1;
  }
  return 0;
}

}  // namespace ns_avc
