#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/avc/mb_syntax.h"

#define HVQ_SITE_BASE 0xC000

namespace ns_avc {
namespace {

// Variable-length code tables of H.264 clause 9.2, written as bit strings and expanded once into
// 16-bit lookup tables: entry = length << 10 | value, 0 = no such code.
struct Code {
  const char* bits;
  uint16_t value;
};

class VlcTable {
 public:
  // The codes expand into a table indexed by the next max-length bits; codes longer than 8 bits
  // go through a second level, so the tables stay small enough for the cache.
  VlcTable(const Code* codes, size_t n) {
    for (size_t i = 0; i < n; ++i) max_ = std::max(max_, static_cast<int>(std::strlen(codes[i].bits)));
    std::vector<uint16_t> full(size_t{1} << max_, 0);
    for (size_t i = 0; i < n; ++i) {
      const int len = static_cast<int>(std::strlen(codes[i].bits));
      uint32_t code = 0;
      for (int k = 0; k < len; ++k) code = (code << 1) | (codes[i].bits[k] == '1');
      const uint32_t first = code << (max_ - len);
      const uint32_t count = 1u << (max_ - len);
      for (uint32_t j = 0; j < count; ++j) full[first + j] = static_cast<uint16_t>((len << 10) | codes[i].value);
    }
    if (max_ <= 8) {
      table_ = std::move(full);
      return;
    }
    sub_bits_ = max_ - 8;
    const size_t span = size_t{1} << sub_bits_;
    table_.assign(256, 0);
    for (size_t p = 0; p < 256; ++p) {
      const uint16_t* range = full.data() + p * span;
      bool same = (range[0] >> 10) <= 8;
      for (size_t j = 1; j < span && same; ++j) same = range[j] == range[0];
      if (same) {
        table_[p] = range[0];
      } else {
        table_[p] = static_cast<uint16_t>(kSubTable | (sub_.size() / span));
        sub_.insert(sub_.end(), range, range + span);
      }
    }
  }
  // Decodes one code; false for an invalid one.
  bool Read(hvqCDecBitstream* bs, int* value) const {
    const uint32_t bits = bs->PeekBits(max_);
    uint16_t e = table_[bits >> sub_bits_];
    if (e & kSubTable) e = sub_[(size_t{e & 0x7FFFu} << sub_bits_) | (bits & ((1u << sub_bits_) - 1))];
    if (e == 0) return false;
    bs->SkipBits(e >> 10);
    *value = e & 0x3FF;
    return true;
  }

 private:
  static constexpr uint16_t kSubTable = 0x8000;
  int max_ = 1;
  int sub_bits_ = 0;
  std::vector<uint16_t> table_;
  std::vector<uint16_t> sub_;
};

#define TK(t1, tc) static_cast<uint16_t>((t1) << 5 | (tc))

// coeff_token, 0 <= nC < 2.
const Code kCoeffToken0[] = {
    {"1", TK(0, 0)},
    {"000101", TK(0, 1)}, {"01", TK(1, 1)},
    {"00000111", TK(0, 2)}, {"000100", TK(1, 2)}, {"001", TK(2, 2)},
    {"000000111", TK(0, 3)}, {"00000110", TK(1, 3)}, {"0000101", TK(2, 3)}, {"00011", TK(3, 3)},
    {"0000000111", TK(0, 4)}, {"000000110", TK(1, 4)}, {"00000101", TK(2, 4)}, {"000011", TK(3, 4)},
    {"00000000111", TK(0, 5)}, {"0000000110", TK(1, 5)}, {"000000101", TK(2, 5)}, {"0000100", TK(3, 5)},
    {"0000000001111", TK(0, 6)}, {"00000000110", TK(1, 6)}, {"0000000101", TK(2, 6)}, {"00000100", TK(3, 6)},
    {"0000000001011", TK(0, 7)}, {"0000000001110", TK(1, 7)}, {"00000000101", TK(2, 7)}, {"000000100", TK(3, 7)},
    {"0000000001000", TK(0, 8)}, {"0000000001010", TK(1, 8)}, {"0000000001101", TK(2, 8)}, {"0000000100", TK(3, 8)},
    {"00000000001111", TK(0, 9)}, {"00000000001110", TK(1, 9)}, {"0000000001001", TK(2, 9)}, {"00000000100", TK(3, 9)},
    {"00000000001011", TK(0, 10)}, {"00000000001010", TK(1, 10)}, {"00000000001101", TK(2, 10)}, {"0000000001100", TK(3, 10)},
    {"000000000001111", TK(0, 11)}, {"000000000001110", TK(1, 11)}, {"00000000001001", TK(2, 11)}, {"00000000001100", TK(3, 11)},
    {"000000000001011", TK(0, 12)}, {"000000000001010", TK(1, 12)}, {"000000000001101", TK(2, 12)}, {"00000000001000", TK(3, 12)},
    {"0000000000001111", TK(0, 13)}, {"000000000000001", TK(1, 13)}, {"000000000001001", TK(2, 13)}, {"000000000001100", TK(3, 13)},
    {"0000000000001011", TK(0, 14)}, {"0000000000001110", TK(1, 14)}, {"0000000000001101", TK(2, 14)}, {"000000000001000", TK(3, 14)},
    {"0000000000000111", TK(0, 15)}, {"0000000000001010", TK(1, 15)}, {"0000000000001001", TK(2, 15)}, {"0000000000001100", TK(3, 15)},
    {"0000000000000100", TK(0, 16)}, {"0000000000000110", TK(1, 16)}, {"0000000000000101", TK(2, 16)}, {"0000000000001000", TK(3, 16)},
};

// coeff_token, 2 <= nC < 4.
const Code kCoeffToken1[] = {
    {"11", TK(0, 0)},
    {"001011", TK(0, 1)}, {"10", TK(1, 1)},
    {"000111", TK(0, 2)}, {"00111", TK(1, 2)}, {"011", TK(2, 2)},
    {"0000111", TK(0, 3)}, {"001010", TK(1, 3)}, {"001001", TK(2, 3)}, {"0101", TK(3, 3)},
    {"00000111", TK(0, 4)}, {"000110", TK(1, 4)}, {"000101", TK(2, 4)}, {"0100", TK(3, 4)},
    {"00000100", TK(0, 5)}, {"0000110", TK(1, 5)}, {"0000101", TK(2, 5)}, {"00110", TK(3, 5)},
    {"000000111", TK(0, 6)}, {"00000110", TK(1, 6)}, {"00000101", TK(2, 6)}, {"001000", TK(3, 6)},
    {"00000001111", TK(0, 7)}, {"000000110", TK(1, 7)}, {"000000101", TK(2, 7)}, {"000100", TK(3, 7)},
    {"00000001011", TK(0, 8)}, {"00000001110", TK(1, 8)}, {"00000001101", TK(2, 8)}, {"0000100", TK(3, 8)},
    {"000000001111", TK(0, 9)}, {"00000001010", TK(1, 9)}, {"00000001001", TK(2, 9)}, {"000000100", TK(3, 9)},
    {"000000001011", TK(0, 10)}, {"000000001110", TK(1, 10)}, {"000000001101", TK(2, 10)}, {"00000001100", TK(3, 10)},
    {"000000001000", TK(0, 11)}, {"000000001010", TK(1, 11)}, {"000000001001", TK(2, 11)}, {"00000001000", TK(3, 11)},
    {"0000000001111", TK(0, 12)}, {"0000000001110", TK(1, 12)}, {"0000000001101", TK(2, 12)}, {"000000001100", TK(3, 12)},
    {"0000000001011", TK(0, 13)}, {"0000000001010", TK(1, 13)}, {"0000000001001", TK(2, 13)}, {"0000000001100", TK(3, 13)},
    {"0000000000111", TK(0, 14)}, {"00000000001011", TK(1, 14)}, {"0000000000110", TK(2, 14)}, {"0000000001000", TK(3, 14)},
    {"00000000001001", TK(0, 15)}, {"00000000001000", TK(1, 15)}, {"00000000001010", TK(2, 15)}, {"0000000000001", TK(3, 15)},
    {"00000000000111", TK(0, 16)}, {"00000000000110", TK(1, 16)}, {"00000000000101", TK(2, 16)}, {"00000000000100", TK(3, 16)},
};

// coeff_token, 4 <= nC < 8.
const Code kCoeffToken2[] = {
    {"1111", TK(0, 0)},
    {"001111", TK(0, 1)}, {"1110", TK(1, 1)},
    {"001011", TK(0, 2)}, {"01111", TK(1, 2)}, {"1101", TK(2, 2)},
    {"001000", TK(0, 3)}, {"01100", TK(1, 3)}, {"01110", TK(2, 3)}, {"1100", TK(3, 3)},
    {"0001111", TK(0, 4)}, {"01010", TK(1, 4)}, {"01011", TK(2, 4)}, {"1011", TK(3, 4)},
    {"0001011", TK(0, 5)}, {"01000", TK(1, 5)}, {"01001", TK(2, 5)}, {"1010", TK(3, 5)},
    {"0001001", TK(0, 6)}, {"001110", TK(1, 6)}, {"001101", TK(2, 6)}, {"1001", TK(3, 6)},
    {"0001000", TK(0, 7)}, {"001010", TK(1, 7)}, {"001001", TK(2, 7)}, {"1000", TK(3, 7)},
    {"00001111", TK(0, 8)}, {"0001110", TK(1, 8)}, {"0001101", TK(2, 8)}, {"01101", TK(3, 8)},
    {"00001011", TK(0, 9)}, {"00001110", TK(1, 9)}, {"0001010", TK(2, 9)}, {"001100", TK(3, 9)},
    {"000001111", TK(0, 10)}, {"00001010", TK(1, 10)}, {"00001101", TK(2, 10)}, {"0001100", TK(3, 10)},
    {"000001011", TK(0, 11)}, {"000001110", TK(1, 11)}, {"00001001", TK(2, 11)}, {"00001100", TK(3, 11)},
    {"000001000", TK(0, 12)}, {"000001010", TK(1, 12)}, {"000001101", TK(2, 12)}, {"00001000", TK(3, 12)},
    {"0000001101", TK(0, 13)}, {"000000111", TK(1, 13)}, {"000001001", TK(2, 13)}, {"000001100", TK(3, 13)},
    {"0000001001", TK(0, 14)}, {"0000001100", TK(1, 14)}, {"0000001011", TK(2, 14)}, {"0000001010", TK(3, 14)},
    {"0000000101", TK(0, 15)}, {"0000001000", TK(1, 15)}, {"0000000111", TK(2, 15)}, {"0000000110", TK(3, 15)},
    {"0000000001", TK(0, 16)}, {"0000000100", TK(1, 16)}, {"0000000011", TK(2, 16)}, {"0000000010", TK(3, 16)},
};

// coeff_token, nC = -1 (chroma DC).
const Code kCoeffTokenChromaDc[] = {
    {"01", TK(0, 0)},
    {"000111", TK(0, 1)}, {"1", TK(1, 1)},
    {"000100", TK(0, 2)}, {"000110", TK(1, 2)}, {"001", TK(2, 2)},
    {"000011", TK(0, 3)}, {"0000011", TK(1, 3)}, {"0000010", TK(2, 3)}, {"000101", TK(3, 3)},
    {"000010", TK(0, 4)}, {"00000011", TK(1, 4)}, {"00000010", TK(2, 4)}, {"0000000", TK(3, 4)},
};

// total_zeros for 4x4 blocks, by TotalCoeff 1..15.
const Code kTotalZeros[15][16] = {
    {{"1", 0}, {"011", 1}, {"010", 2}, {"0011", 3}, {"0010", 4}, {"00011", 5}, {"00010", 6}, {"000011", 7},
     {"000010", 8}, {"0000011", 9}, {"0000010", 10}, {"00000011", 11}, {"00000010", 12}, {"000000011", 13},
     {"000000010", 14}, {"000000001", 15}},
    {{"111", 0}, {"110", 1}, {"101", 2}, {"100", 3}, {"011", 4}, {"0101", 5}, {"0100", 6}, {"0011", 7},
     {"0010", 8}, {"00011", 9}, {"00010", 10}, {"000011", 11}, {"000010", 12}, {"000001", 13}, {"000000", 14}},
    {{"0101", 0}, {"111", 1}, {"110", 2}, {"101", 3}, {"0100", 4}, {"0011", 5}, {"100", 6}, {"011", 7},
     {"0010", 8}, {"00011", 9}, {"00010", 10}, {"000001", 11}, {"00001", 12}, {"000000", 13}},
    {{"00011", 0}, {"111", 1}, {"0101", 2}, {"0100", 3}, {"110", 4}, {"101", 5}, {"100", 6}, {"0011", 7},
     {"011", 8}, {"0010", 9}, {"00010", 10}, {"00001", 11}, {"00000", 12}},
    {{"0101", 0}, {"0100", 1}, {"0011", 2}, {"111", 3}, {"110", 4}, {"101", 5}, {"100", 6}, {"011", 7},
     {"0010", 8}, {"00001", 9}, {"0001", 10}, {"00000", 11}},
    {{"000001", 0}, {"00001", 1}, {"111", 2}, {"110", 3}, {"101", 4}, {"100", 5}, {"011", 6}, {"010", 7},
     {"0001", 8}, {"001", 9}, {"000000", 10}},
    {{"000001", 0}, {"00001", 1}, {"101", 2}, {"100", 3}, {"011", 4}, {"11", 5}, {"010", 6}, {"0001", 7},
     {"001", 8}, {"000000", 9}},
    {{"000001", 0}, {"0001", 1}, {"00001", 2}, {"011", 3}, {"11", 4}, {"10", 5}, {"010", 6}, {"001", 7},
     {"000000", 8}},
    {{"000001", 0}, {"000000", 1}, {"0001", 2}, {"11", 3}, {"10", 4}, {"001", 5}, {"01", 6}, {"00001", 7}},
    {{"00001", 0}, {"00000", 1}, {"001", 2}, {"11", 3}, {"10", 4}, {"01", 5}, {"0001", 6}},
    {{"0000", 0}, {"0001", 1}, {"001", 2}, {"010", 3}, {"1", 4}, {"011", 5}},
    {{"0000", 0}, {"0001", 1}, {"01", 2}, {"1", 3}, {"001", 4}},
    {{"000", 0}, {"001", 1}, {"1", 2}, {"01", 3}},
    {{"00", 0}, {"01", 1}, {"1", 2}},
    {{"0", 0}, {"1", 1}},
};
const int kTotalZerosCount[15] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};

// total_zeros for chroma DC, by TotalCoeff 1..3.
const Code kTotalZerosDc[3][4] = {
    {{"1", 0}, {"01", 1}, {"001", 2}, {"000", 3}},
    {{"1", 0}, {"01", 1}, {"00", 2}},
    {{"1", 0}, {"0", 1}},
};
const int kTotalZerosDcCount[3] = {4, 3, 2};

// run_before by zerosLeft 1..6 and above 6.
const Code kRunBefore[7][15] = {
    {{"1", 0}, {"0", 1}},
    {{"1", 0}, {"01", 1}, {"00", 2}},
    {{"11", 0}, {"10", 1}, {"01", 2}, {"00", 3}},
    {{"11", 0}, {"10", 1}, {"01", 2}, {"001", 3}, {"000", 4}},
    {{"11", 0}, {"10", 1}, {"011", 2}, {"010", 3}, {"001", 4}, {"000", 5}},
    {{"11", 0}, {"000", 1}, {"001", 2}, {"011", 3}, {"010", 4}, {"101", 5}, {"100", 6}},
    {{"111", 0}, {"110", 1}, {"101", 2}, {"100", 3}, {"011", 4}, {"010", 5}, {"001", 6}, {"0001", 7},
     {"00001", 8}, {"000001", 9}, {"0000001", 10}, {"00000001", 11}, {"000000001", 12},
     {"0000000001", 13}, {"00000000001", 14}},
};
const int kRunBeforeCount[7] = {2, 3, 4, 5, 6, 7, 15};

struct Tables {
  Tables()
      : token{VlcTable(kCoeffToken0, std::size(kCoeffToken0)),
              VlcTable(kCoeffToken1, std::size(kCoeffToken1)),
              VlcTable(kCoeffToken2, std::size(kCoeffToken2)),
              VlcTable(kCoeffTokenChromaDc, std::size(kCoeffTokenChromaDc))} {
    for (int i = 0; i < 15; ++i) total_zeros.emplace_back(kTotalZeros[i], kTotalZerosCount[i]);
    for (int i = 0; i < 3; ++i) total_zeros_dc.emplace_back(kTotalZerosDc[i], kTotalZerosDcCount[i]);
    for (int i = 0; i < 7; ++i) run_before.emplace_back(kRunBefore[i], kRunBeforeCount[i]);
  }
  VlcTable token[4];
  std::vector<VlcTable> total_zeros, total_zeros_dc, run_before;
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

// Frame zig-zag positions of a 4x4 block are the scan indexes themselves here: coefficients
// are stored in scan order.

}  // namespace

void hvqCAVLCDecMBSyntax::ReadMvd(int, hvqMv* out) {
  const int32_t x = reader->ReadSe();
  const int32_t y = reader->ReadSe();
  out->x = static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x));
  out->y = static_cast<int16_t>(y < -32768 ? -32768 : (y > 32767 ? 32767 : y));
}

void hvqCAVLCDecMBSyntax::ReadSubMbTypes(uint8_t* out4) {
  for (int i = 0; i < 4; ++i) {
    const uint32_t v = reader->ReadUe();
    out4[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

hvq::Result hvqCAVLCDecMBSyntax::ReadResidual4x4Cavlc(hvqResidualBlock* block, int nc,
                                                      int max_coeff) {
  ClearBlock(block);  // a CAVLC block holds at most 16 coefficients
  hvqCDecBitstream* bs = reader;
  const Tables& t = T();
  int total = 0, ones = 0;
  if (nc > 17 || nc < -1) return HVQ_FAIL(kKindBadNc);
  if (nc >= 8) {
    const uint32_t v = bs->ReadBits(6);
    if (v != 3) {
      total = static_cast<int>(v >> 2) + 1;
      ones = static_cast<int>(v & 3);
      if (ones > total) return HVQ_FAIL(kKindCoeffToken);
    }
  } else {
    const VlcTable& table = nc < 0 ? t.token[3] : (nc < 2 ? t.token[0] : (nc < 4 ? t.token[1] : t.token[2]));
    int value = 0;
    if (!table.Read(bs, &value)) return HVQ_FAIL(kKindCoeffToken);
    ones = value >> 5;
    total = value & 31;
  }
  if (total > max_coeff) return HVQ_FAIL(kKindCoeffToken);
  if (total == 0) return 0;

  int level[16];
  int suffix_length = (total > 10 && ones < 3) ? 1 : 0;
  for (int i = 0; i < total; ++i) {
    if (i < ones) {
      level[i] = bs->ReadBit() ? -1 : 1;
      continue;
    }
    int prefix = 0;
    if (const uint32_t next = bs->PeekBits(16)) {
      prefix = __builtin_clz(next) - 16;
      bs->SkipBits(prefix + 1);
    } else {
      while (bs->ReadBit() == 0) {
        if (++prefix > 25) return HVQ_FAIL(kKindLevelPrefix);  // beyond any 16-bit level
      }
    }
    int size = suffix_length;
    if (prefix == 14 && suffix_length == 0) size = 4;
    if (prefix >= 15) size = prefix - 3;
    int64_t code = int64_t{prefix < 15 ? prefix : 15} << suffix_length;
    if (size > 0) code += bs->ReadBits(size);
    if (prefix >= 15 && suffix_length == 0) code += 15;
    if (prefix >= 16) code += (int64_t{1} << (prefix - 3)) - 4096;
    if (i == ones && ones < 3) code += 2;
    const int64_t v = (code % 2 == 0) ? (code + 2) >> 1 : (-code - 1) >> 1;
    if (v < -32768 || v > 32767) return HVQ_FAIL(kKindLevelPrefix);
    level[i] = static_cast<int>(v);
    if (suffix_length == 0) suffix_length = 1;
    if ((v < 0 ? -v : v) > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
  }
  int zeros = 0;
  if (total < max_coeff) {
    const VlcTable& table = max_coeff == 4 ? t.total_zeros_dc[total - 1] : t.total_zeros[total - 1];
    if (!table.Read(bs, &zeros)) return HVQ_FAIL(kKindTotalZeros);
    if (total + zeros > max_coeff) return HVQ_FAIL(kKindTotalZeros);
  }
  int run[16];
  int left = zeros;
  for (int i = 0; i < total - 1; ++i) {
    if (left > 0) {
      int r = 0;
      if (!t.run_before[left > 6 ? 6 : left - 1].Read(bs, &r) || r > left) {
        return HVQ_FAIL(kKindRunBefore);
      }
      run[i] = r;
      left -= r;
    } else {
      run[i] = 0;
    }
  }
  if (left < 0) return HVQ_FAIL(kKindZerosLeft);
  run[total - 1] = left;
  const int start = max_coeff == 15 ? 1 : 0;
  int pos = -1;
  for (int i = total - 1; i >= 0; --i) {
    pos += run[i] + 1;
    if (start + pos > 15) return HVQ_FAIL(kKindRunBefore);
    block->coeff[start + pos] = static_cast<int16_t>(level[i]);
  }
  block->total = static_cast<uint8_t>(total);
  block->last = static_cast<uint8_t>(start + pos);
  return 0;
}

const uint8_t kCbpIntra[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                               16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                               8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
const uint8_t kCbpInter[48] = {0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13,
                               14, 6,  9,  31, 35, 37, 42, 44, 33, 34, 36, 40, 39, 43, 45, 46,
                               17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};

// ---------------------------------------------------------------- residual parser

int hvqCResidualCAVLCParser::LumaNc(int x, int y) const {
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  const uint8_t a = context_->neighbour_avail;
  int na = 64, nb = 64;
  if (x > 0) na = c.nz_count[0][4 * y + x - 1];
  else if (a & kLeft) na = c.nz_count[-1][4 * y + 3];
  if (y > 0) nb = c.nz_count[0][4 * (y - 1) + x];
  else if (a & kTop) nb = c.nz_count[-w][12 + x];
  if (na < 64 && nb < 64) return (na + nb + 1) >> 1;
  return (na + nb) % 32;
}

int hvqCResidualCAVLCParser::ChromaNc(int comp, int x, int y) const {
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  const uint8_t a = context_->neighbour_avail;
  const int base = 16 + 4 * comp;
  int na = 64, nb = 64;
  if (x > 0) na = c.nz_count[0][base + 2 * y + x - 1];
  else if (a & kLeft) na = c.nz_count[-1][base + 2 * y + 1];
  if (y > 0) nb = c.nz_count[0][base + x];
  else if (a & kTop) nb = c.nz_count[-w][base + 2 + x];
  if (na < 64 && nb < 64) return (na + nb + 1) >> 1;
  return (na + nb) % 32;
}

hvq::Result hvqCResidualCAVLCParser::ParseIntra16x16(const hvqResidualState& s) {
  uint8_t* nz = cur().nz_count[0];
  std::memset(nz, 0, 16);
  hvq::Result r = syntax_->ReadResidual4x4Cavlc(&coeff_->luma_dc, LumaNc(0, 0), 16);
  if (hvq::Failed(r)) return r;
  for (int k = 0; k < 16; ++k) {
    const int x = kBlkX[k], y = kBlkY[k];
    hvqResidualBlock& b = coeff_->luma[4 * y + x];
    if (s.cbp_luma) {
      r = syntax_->ReadResidual4x4Cavlc(&b, LumaNc(x, y), 15);
      if (hvq::Failed(r)) return r;
      nz[4 * y + x] = b.total;
    } else {
      ClearBlock(&b);
    }
  }
  return 0;
}

hvq::Result hvqCResidualCAVLCParser::ParseLuma(const hvqResidualState& s) {
  uint8_t* nz = cur().nz_count[0];
  std::memset(nz, 0, 16);
  for (int q = 0; q < 4; ++q) {
    const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
    if (!(s.cbp_luma & (1 << q))) {
      for (int k = 0; k < 4; ++k) ClearBlock(&coeff_->luma[4 * (qy + k / 2) + qx + k % 2]);
      continue;
    }
    if (s.transform8x8) {
      hvqResidualBlock& b8 = coeff_->luma[4 * qy + qx];
      hvqResidualBlock sub;
      int16_t merged[64] = {};
      int total = 0, last = 0;
      for (int k = 0; k < 4; ++k) {
        const int x = qx + k % 2, y = qy + k / 2;
        const hvq::Result r = syntax_->ReadResidual4x4Cavlc(&sub, LumaNc(x, y), 16);
        if (hvq::Failed(r)) return r;
        nz[4 * y + x] = sub.total;
        total += sub.total;
        for (int i = 0; i < 16; ++i) {
          if (sub.coeff[i]) {
            merged[4 * i + k] = sub.coeff[i];
            if (4 * i + k > last) last = 4 * i + k;
          }
        }
      }
      std::memcpy(b8.coeff, merged, sizeof(merged));
      b8.total = static_cast<uint8_t>(total);
      b8.last = static_cast<uint8_t>(last);
    } else {
      for (int k = 0; k < 4; ++k) {
        const int x = qx + k % 2, y = qy + k / 2;
        hvqResidualBlock& b = coeff_->luma[4 * y + x];
        const hvq::Result r = syntax_->ReadResidual4x4Cavlc(&b, LumaNc(x, y), 16);
        if (hvq::Failed(r)) return r;
        nz[4 * y + x] = b.total;
      }
    }
  }
  return 0;
}

hvq::Result hvqCResidualCAVLCParser::ParseChroma(const hvqResidualState& s) {
  uint8_t* nz = cur().nz_count[0];
  std::memset(nz + 16, 0, 8);
  for (int c = 0; c < 2; ++c) {
    if (s.cbp_chroma & 3) {
      const hvq::Result r = syntax_->ReadChromaDcCavlc(&coeff_->chroma_dc[c]);
      if (hvq::Failed(r)) return r;
    } else {
      ClearBlock(&coeff_->chroma_dc[c]);
    }
  }
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 4; ++i) {
      hvqResidualBlock& b = coeff_->chroma_ac[4 * c + i];
      if (s.cbp_chroma == 2) {
        const hvq::Result r = syntax_->ReadResidual4x4Cavlc(&b, ChromaNc(c, i & 1, i >> 1), 15);
        if (hvq::Failed(r)) return r;
        nz[16 + 4 * c + i] = b.total;
      } else {
        ClearBlock(&b);
      }
    }
  }
  return 0;
}

}  // namespace ns_avc
