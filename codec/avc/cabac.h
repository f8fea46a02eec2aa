// The CABAC arithmetic decoding engine (H.264 clause 9.3.3.2) and the screen-content raw
// access to it.
//
// The engine keeps codIRange (`range`, 9 bits) and codIOffset shifted left by `bits_left`
// further bits already taken from the reader (`value`): a decision compares `value` with the
// sub-range shifted by the same amount, and whenever `bits_left` falls to 0 or below, 16 more
// bits are appended below `value`. Start takes 24 bits (codIOffset and 15 more). The reader
// thus runs up to 16 bits ahead of the engine; Position() is the standard's bitstream pointer,
// and a terminating bin of value 1 (I_PCM or the end of the slice) moves the reader back to
// it, so the I_PCM samples are read there and Start() restarts the engine behind them without
// touching the contexts. A context is one byte, pStateIdx * 2 + valMPS.
#pragma once

#include <cstdint>

#include "codec/avc/bitstream.h"

namespace ns_avc {

class hvqCabacEngine {
 public:
  // codIRange = 510, codIOffset = the next 9 bits (the reader must be byte-aligned).
  void Start(hvqCDecBitstream* reader);
  // Decodes a terminating bin; with value 1 the reader is moved back to Position().
  inline uint32_t DecodeDecision(uint8_t* context);
  inline uint32_t DecodeBypass();
  uint32_t DecodeTerminate();

  // The initial context byte of (m, n) at a slice QP (clause 9.3.1.1).
  static uint8_t InitContext(int m, int n, int qp);

  uint32_t range() const { return range_; }
  uint32_t offset() const { return bits_left_ >= 0 ? value_ >> bits_left_ : value_ << -bits_left_; }
  hvqCDecBitstream* reader() const { return reader_; }
  // The standard's bitstream pointer: the bits the engine has used.
  int64_t Position() const { return reader_->BitPosition() - bits_left_; }
  // True once the engine used bits past the data (or the reader met a bad code).
  bool Overrun() const { return reader_->bad_code() || Position() > int64_t{reader_->length()} * 8; }

 private:
  void Refill() {
    value_ = (value_ << 16) | reader_->ReadBits(16);
    bits_left_ += 16;
  }

  hvqCDecBitstream* reader_ = nullptr;
  uint32_t range_ = 510;
  uint32_t value_ = 0;
  int bits_left_ = 0;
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

// The decoder's tables by context byte (pStateIdx * 2 + valMPS): the LPS sub-range by
// context byte and (range >> 6) & 3, and the context byte after an MPS and after an LPS.
// State 63 (the terminating state, never a context) reads as state 62.
extern const uint8_t kCabacLpsRange[128][4];
extern const uint8_t kCabacNextMps[128];
extern const uint8_t kCabacNextLps[128];

// Branch-free on the common path: the LPS case is selected, not branched to, and the
// renormalisation shift is taken whatever the range (0 bits when it already has 9); the only
// branch left is the refill every 16 bits or so.
__attribute__((always_inline)) inline uint32_t hvqCabacEngine::DecodeDecision(uint8_t* context) {
  const uint32_t ctx = *context;
  const uint32_t lps = kCabacLpsRange[ctx][(range_ >> 6) & 3];
  uint32_t range = range_ - lps;
  const uint32_t scaled = range << bits_left_;
  const bool is_lps = value_ >= scaled;
  value_ -= is_lps ? scaled : 0;
  range = is_lps ? lps : range;
  *context = is_lps ? kCabacNextLps[ctx] : kCabacNextMps[ctx];
  const int n = __builtin_clz(range) - 23;
  range_ = range << n;
  bits_left_ -= n;
  if (bits_left_ <= 0) Refill();
  return (ctx & 1) ^ static_cast<uint32_t>(is_lps);
}

__attribute__((always_inline)) inline uint32_t hvqCabacEngine::DecodeBypass() {
  if (--bits_left_ < 0) Refill();
  const uint32_t scaled = range_ << bits_left_;
  const uint32_t bin = value_ >= scaled ? 1u : 0u;
  value_ -= scaled & (0u - bin);
  return bin;
}

}  // namespace ns_avc
