/*
 * Turns context-coded, bypass and terminate bins into CABAC bits and hands them to the bit writer
 * in 16-bit chunks. InitContextTables runs first, then StartSlice loads the contexts and resets
 * the registers, and a terminate bin of 1 flushes the slice. low holds 26 bits with the carry
 * appearing at bit 26, and bitsLeft counts the shifts left before a chunk is due.
 */
#include "codec/encoder/cabac_coder.h"

#include <cstdlib>
#include <cstring>

#include "codec/avc/cabac.h"

#define HVQ_SITE_BASE 0x8400

namespace ns_avc {

extern const int8_t kCabacInitMn[4][460][2];  // codec/avc/cabac_tables.cc

namespace {

// Renormalisation shifts of an LPS range, indexed by rLPS >> 3 (rLPS 6..240).
struct ShiftTable {
  uint8_t v[32];
  constexpr ShiftTable() : v() {
    for (int i = 0; i < 32; ++i) {
      // The top of each bucket stands for all of it: i = 1 covers 8 to 15, and each of these needs
      // 5 shifts to reach 256.
      int r = i << 3 | 7, n = 0;
      if (i == 0) r = 6;
      while ((r << n) < 256) ++n;
      v[i] = static_cast<uint8_t>(n);
    }
  }
};
constexpr ShiftTable kRenormShift;

int TransIdxMps(int s) { return s < 62 ? s + 1 : 62; }

// The context byte after a bin, from the standard's transition tables.
struct NextTable {
  uint8_t v[128][2];
  NextTable() : v() {
    for (int b = 0; b < 128; ++b) {
      const int state = b >> 1, mps = b & 1;
      v[b][0] = static_cast<uint8_t>(2 * TransIdxMps(state) + mps);
      // In state 0 an LPS swaps the MPS value; in other states only the state changes.
      v[b][1] = static_cast<uint8_t>(2 * kTransIdxLps[state] + (state == 0 ? 1 - mps : mps));
    }
  }
};
const NextTable kNext;

}  // namespace

const uint8_t (&kCabacEncNext)[128][2] = kNext.v;
const uint8_t (&kCabacEncRenorm)[32] = kRenormShift.v;

hvqCabacEncCoder::~hvqCabacEncCoder() { std::free(initStates); }

hvq::Result hvqCabacEncCoder::InitContextTables() {
  if (initStates == nullptr) {
    initStates = static_cast<uint8_t*>(std::malloc(52 * 4 * kCabacEncContexts));
    if (initStates == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  }
  for (int qp = 0; qp < 52; ++qp) {
    for (int t = 0; t < 4; ++t) {
      uint8_t* row = initStates + (qp * 4 + t) * kCabacEncContexts;
      for (int i = 0; i < kCabacEncContexts; ++i) {
        const int m = kCabacInitMn[t][i][0], n = kCabacInitMn[t][i][1];
        // A clipped value of 63 or less means MPS 0 and a higher one MPS 1, with the state growing
        // away from the middle: 63 gives byte 0, 64 gives 1, 126 gives 125.
        int pre = ((m * qp) >> 4) + n;
        pre = pre < 1 ? 1 : pre > 126 ? 126 : pre;
        row[i] = static_cast<uint8_t>(pre <= 63 ? 2 * (63 - pre) : 2 * (pre - 64) + 1);
      }
    }
  }
  return 0;
}

void hvqCabacEncCoder::StartSlice(int init_table, int qp) {
  init_table = init_table < 0 ? 0 : init_table > 3 ? 3 : init_table;
  qp = qp < 0 ? 0 : qp > 51 ? 51 : qp;
  if (initStates != nullptr) {
    // Needs InitContextTables to have succeeded; otherwise ctx keeps its former values.
    std::memcpy(ctx, initStates + (qp * 4 + init_table) * kCabacEncContexts, sizeof(ctx));
  }
  ResetCoder();
}

void hvqCabacEncCoder::ResetCoder() {
  range = 510;
  low = 0;
  bitsLeft = 17;
  hasChunk = 0;
  chunk = 0;
  outstanding = 0;
}

void hvqCabacEncCoder::CarryOut() {
  low -= 1u << 26;
  // The held chunk is never 0xFFFF, so adding 1 cannot leave 16 bits. The carry turns each
  // outstanding 0xFFFF into 0.
  if (hasChunk) Put16(static_cast<uint32_t>(chunk) + 1);
  for (; outstanding > 0; --outstanding) Put16(0);
  hasChunk = 0;
}

void hvqCabacEncCoder::OutputChunk() {
  const uint32_t c = low >> 10;
  low = (low & 0x3FF) << 16;
  bitsLeft = static_cast<int8_t>(bitsLeft + 16);
  // A later carry could still ripple through 0xFFFF, so it is only counted.
  if (c == 0xFFFF) {
    ++outstanding;
    return;
  }
  if (hasChunk) Put16(chunk);
  for (; outstanding > 0; --outstanding) Put16(0xFFFF);
  chunk = static_cast<uint16_t>(c);
  hasChunk = 1;
}

void hvqCabacEncCoder::EncodeTerminate(int bin) {
  range -= 2;
  if (bin & 1) {
    low += range << bitsLeft;
    range = 2;
    CarryCheck();
    range <<= 7;
    bitsLeft = static_cast<int8_t>(bitsLeft - 7);
    if (bitsLeft <= 0) OutputChunk();
    Flush();
    return;
  }
  // range was at least 256 before the 2 came off, so one shift is enough.
  if (range < 256) {
    range <<= 1;
    --bitsLeft;
  }
  if (bitsLeft <= 0) OutputChunk();
}

void hvqCabacEncCoder::EncodeUnary(uint8_t* first, int count) {
  for (int i = 0; i < count; ++i) EncodeDecision(i == 0 ? first : first + 1, 1);
  EncodeDecision(count >= 1 ? first + 1 : first, 0);
}

void hvqCabacEncCoder::EncodeExpGolombBypass(int k, uint32_t value) {
  // With k = 0 and value 5 the bins are 1, 1, 0 and then 10.
  while (k < 32 && value >= (1u << k)) {
    EncodeBypass(1);
    value -= 1u << k;
    ++k;
  }
  EncodeBypass(0);
  for (int i = k - 1; i >= 0; --i) EncodeBypass((value >> i) & 1);
}

void hvqCabacEncCoder::Flush() {
  if (hasChunk) Put16(chunk);
  for (; outstanding > 0; --outstanding) Put16(0xFFFF);
  hasChunk = 0;
  // Writes bits 25 down to bitsLeft + 7 of low. The last is forced to 1 and serves as the stop
  // bit. Ending a freshly reset coder leaves bitsLeft = 10 and writes 9 bits.
  const int n = 19 - bitsLeft;
  if (n > 0 && bitstream != nullptr) {
    const uint32_t bits = (low >> (bitsLeft + 7)) & ((1u << n) - 1);
    bitstream->WriteBits(n, bits | 1);
  }
  low = 0;
}

// Covers the arithmetic registers only; the caller must restore ctx and the writer's position
// itself.
void hvqCabacEncCoder::SaveState() {
  saved = {range, low, bitsLeft, hasChunk, chunk, outstanding};
}

void hvqCabacEncCoder::RestoreState() {
  range = saved.range;
  low = saved.low;
  bitsLeft = saved.bitsLeft;
  hasChunk = saved.hasChunk;
  chunk = saved.chunk;
  outstanding = saved.outstanding;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
