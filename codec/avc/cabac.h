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
  uint32_t DecodeDecision(uint8_t* context);
  inline uint32_t DecodeBypass();
  // Decodes a terminating bin; with value 1 the reader is moved back to Position().
  inline uint32_t DecodeTerminate();
  // A bypass bin straight after a decision, which leaves at least one bit in hand (a
  // renormalisation takes at most 8, a refill then adds 16): no refill test.
  inline uint32_t DecodeBypassAfterDecision();
  // DecodeDecision for the residual block reader's bin loops, the same decision with its LPS
  // and MPS roads kept apart: each road knows its bin (valMPS or its inverse), so a caller's
  // test of the bin follows the road taken instead of forming the bin and testing it.
  inline uint32_t DecodeDecisionApart(uint8_t* context);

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
    value_ = (value_ << 16) | Next16(reader_);
    bits_left_ += 16;
  }
  // The reader's next 16 bits, out of line: a refill comes every few bins, and the reader's
  // state kept out of the decisions leaves their registers to range, value and count.
  static uint32_t Next16(hvqCDecBitstream* reader);
  // A terminating bin of value 1: the reader goes back to Position() (out of line: it ends the
  // slice or starts I_PCM samples).
  uint32_t Terminate();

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

// codIRangeLPS by pStateIdx and (codIRange >> 6) & 3, and the LPS state transition (clause
// 9.3.3.2.1.1).
inline constexpr uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

inline constexpr uint8_t kTransIdxLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

// The decision tables by context byte (pStateIdx * 2 + valMPS): the context byte after an MPS
// and after an LPS (valMPS flipped at state 0), and codIRangeLPS for each (codIRange >> 6) & 3
// at bytes 4..7, so that codIRange >> 6 itself (4..7 for the 9-bit range) picks it. State 63,
// the terminating state, is never a context; it reads as state 62, whose MPS transition stays
// there.
enum : int { kStepAfterMps = 0, kStepAfterLps = 1, kStepLpsRange = 4 };
struct hvqCabacStep {
  uint8_t bytes[8];
};
struct hvqCabacStepTable {
  hvqCabacStep row[128];
};
constexpr hvqCabacStepTable MakeCabacSteps() {
  hvqCabacStepTable t{};
  for (int c = 0; c < 128; ++c) {
    const int state = (c >> 1) > 62 ? 62 : c >> 1;
    const int mps = c & 1;
    hvqCabacStep& s = t.row[c];
    for (int q = 0; q < 4; ++q) s.bytes[kStepLpsRange + q] = kRangeTabLps[state][q];
    s.bytes[kStepAfterMps] = static_cast<uint8_t>((state < 62 ? state + 1 : 62) * 2 + mps);
    s.bytes[kStepAfterLps] = static_cast<uint8_t>(kTransIdxLps[state] * 2 + (state == 0 ? 1 - mps : mps));
  }
  return t;
}
inline constexpr hvqCabacStepTable kCabacSteps = MakeCabacSteps();

#if defined(__GNUC__)
#define HVQ_CABAC_INLINE inline __attribute__((always_inline))
#else
#define HVQ_CABAC_INLINE inline
#endif

// One table row per decision; the LPS choice is a select rather than a branch (its outcome is
// the data's), and the renormalisation shifts by the range's leading zeros (none after most
// MPS decisions).
HVQ_CABAC_INLINE uint32_t hvqCabacEngine::DecodeDecision(uint8_t* context) {
  const uint32_t c = *context;
  const hvqCabacStep& step = kCabacSteps.row[c];
  const uint32_t lps = step.bytes[range_ >> 6];
  const uint32_t mps_range = range_ - lps;
  const uint32_t scaled = mps_range << bits_left_;
  const bool is_lps = value_ >= scaled;
  value_ -= is_lps ? scaled : 0;
  const uint32_t range = is_lps ? lps : mps_range;
  *context = is_lps ? step.bytes[kStepAfterLps] : step.bytes[kStepAfterMps];
  // Renormalise in one step: as many bits as the range is short of 9 bits.
  const int n = __builtin_clz(range) - 23;
  range_ = range << n;
  bits_left_ -= n;
  if (__builtin_expect(bits_left_ <= 0, 0)) Refill();
  return (c & 1) ^ static_cast<uint32_t>(is_lps);
}

HVQ_CABAC_INLINE uint32_t hvqCabacEngine::DecodeDecisionApart(uint8_t* context) {
  const uint32_t c = *context;
  const hvqCabacStep& step = kCabacSteps.row[c];
  const uint32_t lps = step.bytes[range_ >> 6];
  const uint32_t mps_range = range_ - lps;
  const uint32_t scaled = mps_range << bits_left_;
  if (value_ >= scaled) {
    value_ -= scaled;
    *context = step.bytes[kStepAfterLps];
    const int n = __builtin_clz(lps) - 23;
    range_ = lps << n;
    bits_left_ -= n;
    if (__builtin_expect(bits_left_ <= 0, 0)) Refill();
    return (c & 1) ^ 1;
  }
  *context = step.bytes[kStepAfterMps];
  const int n = __builtin_clz(mps_range) - 23;
  range_ = mps_range << n;
  bits_left_ -= n;
  if (__builtin_expect(bits_left_ <= 0, 0)) Refill();
  return c & 1;
}

HVQ_CABAC_INLINE uint32_t hvqCabacEngine::DecodeBypass() {
  if (__builtin_expect(--bits_left_ < 0, 0)) Refill();
  // Bypass bins (signs, suffixes) are as good as random: a mask, not a branch.
  const uint32_t scaled = range_ << bits_left_;
  const uint32_t bit = value_ >= scaled;
  value_ -= scaled & (0u - bit);
  return bit;
}

// A terminating bin is 0 on every macroblock but a slice's last one (and I_PCM): the common
// road is a compare, with a one-bit renormalisation when codIRange falls below 256. Every
// decode leaves bits_left at 0 or above (a decision, bypass or terminating bin that takes it
// lower refills at once), so no refill comes first.
HVQ_CABAC_INLINE uint32_t hvqCabacEngine::DecodeTerminate() {
  range_ -= 2;
  if (__builtin_expect(value_ >= range_ << bits_left_, 0)) return Terminate();
  if (range_ < 256) {
    range_ <<= 1;
    if (--bits_left_ < 0) Refill();
  }
  return 0;
}

HVQ_CABAC_INLINE uint32_t hvqCabacEngine::DecodeBypassAfterDecision() {
  --bits_left_;
  const uint32_t scaled = range_ << bits_left_;
  const uint32_t bit = value_ >= scaled;
  value_ -= scaled & (0u - bit);
  return bit;
}

}  // namespace ns_avc
