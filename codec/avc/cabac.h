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
  uint32_t DecodeDecision(uint8_t* context);
  uint32_t DecodeBypass();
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

}  // namespace ns_avc
