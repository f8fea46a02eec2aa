#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/avc/cavlc_tables.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/nal.h"
#include "codec/avc/reconstruction.h"

#define HVQ_SITE_BASE 0xC000

namespace ns_avc {
namespace {

// The variable-length code tables of H.264 clause 9.2 (cavlc_tables.h, shared with the encoder's
// writer), expanded once into 16-bit lookup tables: entry = length << 10 | value, 0 = no such
// code.
using Code = hvqCavlcCode;

// A table of at most Max-bit codes, indexed by the next Max bits: the first First bits pick an
// entry, and where codes run longer than First bits a second level takes the other Max - First
// bits. Plain arrays of fixed shape, so a lookup is one load from the table's own address (two
// for the long, rare codes).
template <int Max, int First, int Subs>
class VlcTable {
 public:
  void Build(const Code* codes, size_t n) {
    std::vector<uint16_t> full(size_t{1} << Max, 0);
    for (size_t i = 0; i < n; ++i) {
      const int len = static_cast<int>(std::strlen(codes[i].bits));
      uint32_t code = 0;
      for (int k = 0; k < len; ++k) code = (code << 1) | (codes[i].bits[k] == '1');
      const uint32_t first = code << (Max - len);
      const uint32_t count = 1u << (Max - len);
      for (uint32_t j = 0; j < count; ++j) full[first + j] = static_cast<uint16_t>((len << 10) | codes[i].value);
    }
    int subs = 0;
    for (size_t p = 0; p < (size_t{1} << First); ++p) {
      const uint16_t* range = full.data() + (p << kSubBits);
      bool same = (range[0] >> 10) <= First;
      for (size_t j = 1; j < kSpan && same; ++j) same = range[j] == range[0];
      if (same) {
        first_[p] = range[0];
        continue;
      }
      if (subs == Subs) std::abort();  // the shape is fixed by the code tables above
      first_[p] = static_cast<uint16_t>(kSubTable | subs);
      std::memcpy(sub_ + subs * kSpan, range, kSpan * sizeof(uint16_t));
      ++subs;
    }
  }
  // Decodes one code; false for an invalid one.
  template <class Reader>
  __attribute__((always_inline)) bool Read(Reader* bs, int* value) const {
    const uint32_t bits = bs->PeekBits(Max);
    uint16_t e = first_[bits >> kSubBits];
    if (__builtin_expect(e & kSubTable, 0)) e = sub_[(size_t{e & 0x7FFFu} << kSubBits) | (bits & (kSpan - 1))];
    if (e == 0) return false;
    bs->SkipBits(e >> 10);
    *value = e & 0x3FF;
    return true;
  }

 private:
  static constexpr uint16_t kSubTable = 0x8000;
  static constexpr int kSubBits = Max - First;
  static constexpr size_t kSpan = size_t{1} << kSubBits;
  uint16_t first_[size_t{1} << First] = {};
  uint16_t sub_[(Subs > 0 ? Subs : 1) * kSpan] = {};
};

// coeff_token by nC class (0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8, nC = -1); total_zeros by
// TotalCoeff 1..15, then chroma DC's by TotalCoeff 1..3; run_before by zerosLeft 1..6 and above.
using TokenTable = VlcTable<16, 8, 8>;
using ZerosTable = VlcTable<9, 6, 2>;
using RunTable = VlcTable<11, 3, 1>;

struct Tables {
  Tables() {
    token[0].Build(kCoeffToken0, std::size(kCoeffToken0));
    token[1].Build(kCoeffToken1, std::size(kCoeffToken1));
    token[2].Build(kCoeffToken2, std::size(kCoeffToken2));
    token[3].Build(kCoeffTokenChromaDc, std::size(kCoeffTokenChromaDc));
    for (int i = 0; i < 15; ++i) total_zeros[i].Build(kTotalZeros[i], kTotalZerosCount[i]);
    for (int i = 0; i < 3; ++i) total_zeros[15 + i].Build(kTotalZerosDc[i], kTotalZerosDcCount[i]);
    for (int i = 0; i < 7; ++i) run_before[i].Build(kRunBefore[i], kRunBeforeCount[i]);
    for (int i = 0; i < 6; ++i) {
      for (int k = 0; k < kRunBeforeCount[i]; ++k) {
        const char* bits = kRunBefore[i][k].bits;
        const int len = static_cast<int>(std::strlen(bits));
        int code = 0;
        for (int j = 0; j < len; ++j) code = (code << 1) | (bits[j] == '1');
        for (int j = 0; j < 1 << (3 - len); ++j) {
          short_run[i][(code << (3 - len)) | j] = static_cast<uint8_t>(len << 4 | kRunBefore[i][k].value);
        }
      }
    }
    for (int left = 1; left <= 6; ++left) {
      for (int bits = 0; bits < 64; ++bits) {
        const int first = short_run[left - 1][bits >> 3];
        const int len = first >> 4, run = first & 15;
        int entry = 1 << 8 | run << 4 | len;
        if (left > run) {
          const int second = short_run[left - run - 1][((bits << len) >> 3) & 7];
          entry = 2 << 8 | (run + (second & 15)) << 4 | (len + (second >> 4));
        }
        run_pair[left - 1][bits] = static_cast<uint16_t>(entry);
      }
    }
  }
  TokenTable token[4];
  ZerosTable total_zeros[18];
  RunTable run_before[7];
  // run_before for zerosLeft 1..6 by the next three bits: length << 4 | run. These codes are at
  // most three bits long and every pattern is one of them, each run within the zeros left.
  uint8_t short_run[6][8] = {};
  // Two run_befores at once for zerosLeft 1..6, by the next six bits: the runs taken (1 when
  // the first takes the zeros left, else 2) << 8 | the zeros they take << 4 | their length.
  uint16_t run_pair[6][64] = {};
};

// Built before any decoder runs; no guard on the lookups.
const Tables kTables;

// The coeff_token table of nC -1..17 (index nC + 1); 4: the 6-bit fixed-length code of nC >= 8.
constexpr uint8_t kNcClass[19] = {3, 0, 0, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};

// The sign bits of 0..3 trailing ones among the next three bits.
constexpr uint32_t kOnesMask[4] = {0, 4, 6, 7};
// A level of magnitude above kSuffixStep[suffixLength] lengthens the suffix of the next one
// (suffixLength 1..6; 6 is the longest).
constexpr int kSuffixStep[7] = {0, 3, 6, 12, 24, 48, 1 << 30};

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

namespace {

// The bit reader's state in locals for one residual block: a 64-bit window of the data from
// the block's current bit on, loaded again only when a read needs more bits than it holds (most
// blocks take one load). Zero bits past the end, as the reader reads them. At the end the
// reader's own state for the position reached is handed back: its 32-bit cache holds 16 to 31
// bits after every read and is refilled two bytes at a time, so the count and the cursor
// follow from the bits read.
class BlockBits {
 public:
  explicit BlockBits(const hvqCDecBitstream& bs)
      : start_(bs.start()), length_(bs.length()), entry_(bs.cache_state()) {
    Load(entry_.cursor * 8 - entry_.cache_bits);
  }
  hvqCDecBitstream::CacheState state() {
    const int64_t used = pos() - (entry_.cursor * 8 - entry_.cache_bits);
    if (used == 0) return entry_;
    // 16..31 bits left in the cache, the count the reader's refills reach.
    const int64_t left = entry_.cache_bits - used;
    const int64_t refills = left >= 16 ? 0 : (16 - left + 15) / 16;
    hvqCDecBitstream::CacheState st;
    st.cache_bits = static_cast<int>(left + 16 * refills);
    st.cursor = entry_.cursor + 2 * refills;
    if (window_bits_ < 32) Load(pos());
    const uint32_t next = static_cast<uint32_t>(window_ >> 32);
    st.cache = next & ~((1u << (32 - st.cache_bits)) - 1);
    return st;
  }
  __attribute__((always_inline)) uint32_t PeekBits(int n) {  // 1..32
    if (__builtin_expect(window_bits_ < n, 0)) Load(pos());
    return static_cast<uint32_t>(window_ >> (64 - n));
  }
  __attribute__((always_inline)) void SkipBits(int n) {  // 0..32, after a PeekBits of at least n
    window_ <<= n;
    window_bits_ -= n;
  }
  __attribute__((always_inline)) uint32_t ReadBits(int n) {  // 1..32
    const uint32_t v = PeekBits(n);
    SkipBits(n);
    return v;
  }
  uint32_t ReadBit() { return ReadBits(1); }

 private:
  // Bit position of the window's first bit.
  int64_t pos() const { return end_ - window_bits_; }
  // Inline, so the window stays in registers; the bytes at the data's ends out of line.
  __attribute__((always_inline)) void Load(int64_t pos) {
    const int64_t byte = pos >> 3;
    uint64_t v;
    if (__builtin_expect(byte >= 0 && byte + 8 <= length_, 1)) {
      std::memcpy(&v, start_ + byte, 8);
      v = __builtin_bswap64(v);
    } else {
      v = EdgeBytes(start_, length_, byte);
    }
    const int skip = static_cast<int>(pos & 7);
    window_ = v << skip;
    window_bits_ = 64 - skip;
    end_ = byte * 8 + 64;
  }
  // The eight bytes from offset on, zero outside the data.
  __attribute__((noinline)) static uint64_t EdgeBytes(const uint8_t* start, int length, int64_t offset) {
    uint64_t v = 0;
    for (int64_t i = offset; i < offset + 8; ++i) v = (v << 8) | (i >= 0 && i < length ? start[i] : 0);
    return v;
  }
  const uint8_t* start_;
  int length_;
  hvqCDecBitstream::CacheState entry_;
  int64_t end_ = 0;         // bit position just past the window's last valid bit
  uint64_t window_ = 0;     // the next bits, the first in bit 63
  int window_bits_ = 0;     // valid bits in the window (57..64 after a load)
};

// coeff_token: *total_out (TotalCoeff, at most max_coeff), *ones_out (TrailingOnes). ReadCavlcClassInto
// spells this out again: through it its loop compiles to more instructions.
__attribute__((always_inline)) inline hvq::Result ReadCoeffToken(BlockBits* bs, int nc_class, int max_coeff,
                                                                 int* total_out, int* ones_out) {
  int total = 0, ones = 0;
  if (nc_class > 4) return HVQ_FAIL(kKindBadNc);
  if (nc_class == 4) {
    const uint32_t v = bs->ReadBits(6);
    if (v != 3) {
      total = static_cast<int>(v >> 2) + 1;
      ones = static_cast<int>(v & 3);
      if (ones > total) return HVQ_FAIL(kKindCoeffToken);
    }
  } else {
    int value = 0;
    if (!kTables.token[nc_class].Read(bs, &value)) return HVQ_FAIL(kKindCoeffToken);
    ones = value >> 5;
    total = value & 31;
  }
  if (total > max_coeff) return HVQ_FAIL(kKindCoeffToken);
  *total_out = total;
  *ones_out = ones;
  return 0;
}

// A level whose code is not of the short form (level_prefix 14 without a suffix length, or 15
// and above): *level_out its value; kKindLevelPrefix for a prefix or a value beyond 16 bits.
// bump: 2 for the first level after fewer than three trailing ones.
__attribute__((always_inline)) inline hvq::Result ReadLongLevel(BlockBits* bs, int suffix_length, int bump,
                                                                int* level_out) {
  int prefix = 0;
  if (const uint32_t lead = bs->PeekBits(16)) {
    prefix = __builtin_clz(lead) - 16;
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
  code += bump;
  const int64_t v = (code % 2 == 0) ? (code + 2) >> 1 : (-code - 1) >> 1;
  if (v < -32768 || v > 32767) return HVQ_FAIL(kKindLevelPrefix);
  *level_out = static_cast<int>(v);
  return 0;
}

// The suffix length after a level of the short form, from its level_prefix (lz) alone: the
// level's magnitude is above the step of kSuffixStep exactly when the prefix reaches
// kPrefixStep (suffix length 1..5: the magnitude is above 3 << (length - 1) exactly when the
// prefix is 3 or more, whatever the suffix; length 0: when the prefix is 6 or more; never at
// the longest, 6). The first level after fewer than three trailing ones, taken 2 further on,
// steps at prefix 4 (length 0) and 2 (length 1, the only lengths it can start with).
constexpr uint8_t kSuffixAfter[7] = {1, 1, 2, 3, 4, 5, 6};
constexpr uint8_t kPrefixStep[7] = {6, 3, 3, 3, 3, 3, 64};
constexpr uint8_t kBumpedPrefixStep[2] = {4, 2};

// residual_block_cavlc on the reader's state held in locals. The levels go to
// coeffs[place[i]] for scan index i of the block (from 1 for a 15-coefficient block), over
// positions the caller has cleared; *total_out and *last_out (the last scan index with a
// coefficient, 0 for none) are set on success. On a failure some levels may be placed already.
// nc_class: the coeff_token table by nC (kNcClass), 5 for an nC out of range.
__attribute__((always_inline)) inline hvq::Result ReadCavlcClassInto(BlockBits* bs, int16_t* coeffs,
                                                                     const uint8_t* place, int nc_class,
                                                                     int max_coeff, uint8_t* total_out,
                                                                     uint8_t* last_out) {
  const Tables& t = kTables;
  int total = 0, ones = 0;
  if (nc_class > 4) return HVQ_FAIL(kKindBadNc);
  if (nc_class == 4) {
    const uint32_t v = bs->ReadBits(6);
    if (v != 3) {
      total = static_cast<int>(v >> 2) + 1;
      ones = static_cast<int>(v & 3);
      if (ones > total) return HVQ_FAIL(kKindCoeffToken);
    }
  } else {
    int value = 0;
    if (!t.token[nc_class].Read(bs, &value)) return HVQ_FAIL(kKindCoeffToken);
    ones = value >> 5;
    total = value & 31;
  }
  if (total > max_coeff) return HVQ_FAIL(kKindCoeffToken);
  if (total == 0) {
    *total_out = 0;
    *last_out = 0;
    return 0;
  }

  int level[16];
  int suffix_length = (total > 10 && ones < 3) ? 1 : 0;
  {
    // The trailing ones' sign bits in one look: the first three levels are written whatever
    // the count (the levels read next overwrite the others).
    const uint32_t signs = bs->PeekBits(3) & kOnesMask[ones];
    bs->SkipBits(ones);
    level[0] = 1 - static_cast<int>((signs >> 1) & 2);
    level[1] = 1 - static_cast<int>(signs & 2);
    level[2] = 1 - static_cast<int>((signs << 1) & 2);
  }
  // The first level after fewer than three trailing ones is at least 2 in magnitude: its code
  // is taken 2 further on.
  int bump = ones < 3 ? 2 : 0;
  for (int i = ones; i < total; ++i) {
    // Short codes (level_prefix up to 13, or 14 with a suffix) are read from one look at the
    // next 24 bits: the prefix, its closing 1 and at most 6 suffix bits fit in 21.
    const uint32_t next = bs->PeekBits(24) << 8;
    const int lz = next != 0 ? __builtin_clz(next) : 32;
    int mag;
    if (__builtin_expect(lz < 14 || (lz == 14 && suffix_length > 0), 1)) {
      const uint32_t after = next << (lz + 1);
      const uint32_t suffix = static_cast<uint32_t>((uint64_t{after} << suffix_length) >> 32);
      bs->SkipBits(lz + 1 + suffix_length);
      const int code = (lz << suffix_length) + static_cast<int>(suffix) + bump;
      mag = (code >> 1) + 1;  // at most 481 here
      const int sign = -(code & 1);
      level[i] = (mag ^ sign) - sign;
    } else {
      int v;
      if (hvq::Result r = ReadLongLevel(bs, suffix_length, bump, &v)) return r;
      level[i] = v;
      mag = static_cast<int>(v < 0 ? -v : v);
    }
    bump = 0;
    suffix_length += suffix_length == 0;
    suffix_length += mag > kSuffixStep[suffix_length];
  }
  int zeros = 0;
  if (total < max_coeff) {
    if (!t.total_zeros[(max_coeff == 4 ? 14 : -1) + total].Read(bs, &zeros)) return HVQ_FAIL(kKindTotalZeros);
    if (total + zeros > max_coeff) return HVQ_FAIL(kKindTotalZeros);
  }
  // Placement from the last position down: total_zeros has bounded it inside the block, and
  // every run_before is bounded by the zeros left, so no position can leave the block.
  const int start = max_coeff == 15 ? 1 : 0;
  const int top = total - 1 + zeros;
  if (start + top > 15) return HVQ_FAIL(kKindRunBefore);  // a caller's block size beyond 16
  const uint8_t* at = place + start;
  int pos = top;
  int left = zeros;
  int i = 0;
  // A run_before follows each level but the last while zeros are left; the levels after the
  // zeros run out sit at the positions just below.
  for (; left > 0 && i < total - 1; ++i) {
    coeffs[at[pos]] = static_cast<int16_t>(level[i]);
    int r = 0;
    if (__builtin_expect(left <= 6, 1)) {
      const uint32_t e = t.short_run[left - 1][bs->PeekBits(3)];
      bs->SkipBits(static_cast<int>(e >> 4));
      r = static_cast<int>(e & 15);
    } else if (!t.run_before[6].Read(bs, &r) || r > left) {
      return HVQ_FAIL(kKindRunBefore);
    }
    left -= r;
    pos -= r + 1;
  }
  for (; i < total; ++i, --pos) coeffs[at[pos]] = static_cast<int16_t>(level[i]);
  *total_out = static_cast<uint8_t>(total);
  *last_out = static_cast<uint8_t>(start + top);
  return 0;
}

// The same block read for what parse-only decoding keeps: its TotalCoeff (*total_out, on
// success) and the reader's position after it. Every code is read and checked as
// ReadCavlcClassInto reads and checks it, so both end at the same bit with the same result
// kind; no level's value is formed where its code's length and the next suffix length follow
// from its prefix.
__attribute__((always_inline)) inline hvq::Result CountCavlcClass(BlockBits* bs, int nc_class, int max_coeff,
                                                                  uint8_t* total_out) {
  const Tables& t = kTables;
  int total = 0, ones = 0;
  {
    const hvq::Result r = ReadCoeffToken(bs, nc_class, max_coeff, &total, &ones);
    if (hvq::Failed(r)) return r;
  }
  if (total == 0) {
    *total_out = 0;
    return 0;
  }
  int suffix_length = (total > 10 && ones < 3) ? 1 : 0;
  bs->SkipBits(ones);  // the trailing ones' signs
  int bump = ones < 3 ? 2 : 0;
  int step = ones < 3 ? kBumpedPrefixStep[suffix_length] : kPrefixStep[suffix_length];
  for (int i = ones; i < total; ++i) {
    const uint32_t next = bs->PeekBits(24) << 8;
    const int lz = next != 0 ? __builtin_clz(next) : 32;
    if (__builtin_expect(lz < 14 || (lz == 14 && suffix_length > 0), 1)) {
      bs->SkipBits(lz + 1 + suffix_length);
      suffix_length = kSuffixAfter[suffix_length] + (lz >= step);
    } else {
      int level = 0;
      const hvq::Result r = ReadLongLevel(bs, suffix_length, bump, &level);
      if (hvq::Failed(r)) return r;
      const int mag = level < 0 ? -level : level;
      suffix_length += suffix_length == 0;
      suffix_length += mag > kSuffixStep[suffix_length];
    }
    bump = 0;
    step = kPrefixStep[suffix_length];
  }
  int zeros = 0;
  if (total < max_coeff) {
    if (!t.total_zeros[(max_coeff == 4 ? 14 : -1) + total].Read(bs, &zeros)) return HVQ_FAIL(kKindTotalZeros);
    if (total + zeros > max_coeff) return HVQ_FAIL(kKindTotalZeros);
  }
  const int start = max_coeff == 15 ? 1 : 0;
  if (start + total - 1 + zeros > 15) return HVQ_FAIL(kKindRunBefore);  // a caller's block size beyond 16
  // The run_befores (one after each level but the last while zeros are left), for their
  // lengths and the zeros they take: two at a time where at most six zeros are left.
  int left = zeros;
  int runs = total - 1;
  while (left > 0 && runs > 0) {
    if (__builtin_expect(left <= 6, 1)) {
      if (runs >= 2) {
        const uint32_t e = t.run_pair[left - 1][bs->PeekBits(6)];
        bs->SkipBits(static_cast<int>(e & 15));
        left -= static_cast<int>((e >> 4) & 15);
        runs -= static_cast<int>(e >> 8);
      } else {
        const uint32_t e = t.short_run[left - 1][bs->PeekBits(3)];
        bs->SkipBits(static_cast<int>(e >> 4));
        break;
      }
    } else {
      int r = 0;
      if (!t.run_before[6].Read(bs, &r) || r > left) return HVQ_FAIL(kKindRunBefore);
      left -= r;
      --runs;
    }
  }
  *total_out = static_cast<uint8_t>(total);
  return 0;
}

__attribute__((always_inline)) inline hvq::Result ReadCavlcInto(BlockBits* bs, int16_t* coeffs, const uint8_t* place,
                                                                int nc, int max_coeff, uint8_t* total_out,
                                                                uint8_t* last_out) {
  const int nc_class = nc > 17 || nc < -1 ? 5 : kNcClass[nc + 1];
  return ReadCavlcClassInto(bs, coeffs, place, nc_class, max_coeff, total_out, last_out);
}

// Scan index -> storage index: the block's own scan order (the interface's blocks and chroma
// DC), and for 4x4 block k of an 8x8 block (CAVLC interleaves the four) its positions in the
// 8x8 block's raster.
constexpr uint8_t kScanOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
struct Sub8x8Raster {
  Sub8x8Raster() {
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 16; ++i) at[k][i] = kZigzag8x8[4 * i + k];
    }
  }
  uint8_t at[4][16];
};
const Sub8x8Raster kSub8x8Raster;

// One block of at most 16 coefficients, cleared first and again on a failure.
__attribute__((always_inline)) inline hvq::Result ReadCavlcBlock(BlockBits* bs, hvqResidualBlock* block,
                                                                 const uint8_t* place, int nc, int max_coeff) {
  ClearBlock(block);
  const hvq::Result r = ReadCavlcInto(bs, block->coeff, place, nc, max_coeff, &block->total, &block->last);
  if (__builtin_expect(hvq::Failed(r), 0)) ClearBlock(block);
  return r;
}

}  // namespace

hvq::Result hvqCAVLCDecMBSyntax::ReadResidual4x4Cavlc(hvqResidualBlock* block, int nc,
                                                      int max_coeff) {
  BlockBits bits(*reader);
  const hvq::Result r = ReadCavlcBlock(&bits, block, kScanOrder, nc, max_coeff);
  reader->set_cache_state(bits.state());
  return r;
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

namespace {

// The steps name a block's nC by its neighbours: the sum of the counts of the left and top
// blocks, 64 for a neighbour not available (counts are at most 16, so the sum is below 64 only
// when both are there), or kChromaDcNeighbours for a chroma DC block (nC -1).
constexpr int kChromaDcNeighbours = 129;
inline int NcOf(int neighbours) {
  if (neighbours == kChromaDcNeighbours) return -1;
  return neighbours < 64 ? (neighbours + 1) >> 1 : neighbours & 31;
}
// The coeff_token table of each neighbour sum (5: nC out of range).
struct NcClassOf {
  NcClassOf() {
    for (int n = 0; n <= kChromaDcNeighbours; ++n) {
      const int nc = NcOf(n);
      of[n] = nc > 17 ? 5 : kNcClass[nc + 1];
    }
  }
  uint8_t of[kChromaDcNeighbours + 1];
};
const NcClassOf kNcClassOf;

// The residual steps' block reads: on one bit window held over the whole step when the syntax
// reader is the CAVLC reader itself (the reader's state is taken once and handed back once, at
// the end or at a failure, exactly as block-by-block reads leave it), or through the interface
// on any other reader. Either way each level lands at the storage index place gives for its
// scan index, over positions the caller has cleared: the steps store raster order. *total and
// *last (the last scan index with a coefficient) are set on success.
class WindowBlocks {
 public:
  explicit WindowBlocks(hvqCDecBitstream* bs) : bs_(bs), bits_(*bs) {}
  ~WindowBlocks() { bs_->set_cache_state(bits_.state()); }
  WindowBlocks(const WindowBlocks&) = delete;
  WindowBlocks& operator=(const WindowBlocks&) = delete;
  // Inlined into the steps, so the window stays in registers from block to block.
  __attribute__((always_inline)) hvq::Result Into(int16_t* coeffs, const uint8_t* place, int neighbours,
                                                  int max_coeff, uint8_t* total, uint8_t* last) {
    return ReadCavlcClassInto(&bits_, coeffs, place, kNcClassOf.of[neighbours], max_coeff, total, last);
  }
  // The block read for its count only (*total, on success).
  __attribute__((always_inline)) hvq::Result Count(int neighbours, int max_coeff, uint8_t* total) {
    return CountCavlcClass(&bits_, kNcClassOf.of[neighbours], max_coeff, total);
  }

 private:
  hvqCDecBitstream* bs_;
  BlockBits bits_;
};

class InterfaceBlocks {
 public:
  explicit InterfaceBlocks(hvqIDecMBSyntax* syntax) : syntax_(syntax) {}
  hvq::Result Into(int16_t* coeffs, const uint8_t* place, int neighbours, int max_coeff, uint8_t* total,
                   uint8_t* last) {
    hvqResidualBlock scan;
    const int nc = NcOf(neighbours);
    const bool dc = nc == -1 && max_coeff == 4;
    const hvq::Result r = dc ? syntax_->ReadChromaDcCavlc(&scan) : syntax_->ReadResidual4x4Cavlc(&scan, nc, max_coeff);
    if (hvq::Failed(r)) return r;
    for (int i = 0; i < (dc ? 4 : 16); ++i) {
      if (scan.coeff[i] != 0) coeffs[place[i]] = scan.coeff[i];
    }
    *total = scan.total;
    *last = scan.last;
    return 0;
  }
  hvq::Result Count(int neighbours, int max_coeff, uint8_t* total) {
    int16_t scratch[16];
    uint8_t last;
    return Into(scratch, kScanOrder, neighbours, max_coeff, total, &last);
  }

 private:
  hvqIDecMBSyntax* syntax_;
};

// Where the steps leave the blocks. The parser's own blocks (hvqMbCoefficients): every block of
// a step is written, the ones without coefficients cleared, and a block is cleared again when
// its read fails.
class CoefficientsOut {
 public:
  explicit CoefficientsOut(hvqMbCoefficients* c) : c_(c) {}
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result Luma(Blocks& rd, int x, int y, int neighbours, int max_coeff,
                                                  uint8_t* total) {
    return Block(rd, &c_->luma[4 * y + x], kZigzag4x4, neighbours, max_coeff, total);
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result LumaDc(Blocks& rd, int neighbours) {
    uint8_t total;
    return Block(rd, &c_->luma_dc, kZigzag4x4, neighbours, 16, &total);
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result ChromaDc(Blocks& rd, int c) {
    uint8_t total;
    return Block(rd, &c_->chroma_dc[c], kScanOrder, kChromaDcNeighbours, 4, &total);
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result ChromaAc(Blocks& rd, int c, int i, int neighbours, uint8_t* total) {
    return Block(rd, &c_->chroma_ac[4 * c + i], kZigzag4x4, neighbours, 15, total);
  }
  void EmptyLuma(int x, int y) { ClearBlock(&c_->luma[4 * y + x]); }  // Intra 16x16 without AC
  void UncodedQuadrant(int qx, int qy) {
    for (int k = 0; k < 4; ++k) ClearBlock(&c_->luma[4 * (qy + k / 2) + qx + k % 2]);
  }
  void NoChromaDc(int c) { ClearBlock(&c_->chroma_dc[c]); }
  void NoChromaAc(int c, int i, bool) { ClearBlock(&c_->chroma_ac[4 * c + i]); }
  // An 8x8 block (quadrant at qx, qy): its 64 positions cleared; then its count and last scan
  // position, or cleared again on a failure.
  int16_t* Begin8x8(int qx, int qy) {
    hvqResidualBlock& b8 = c_->luma[4 * qy + qx];
    std::memset(b8.coeff, 0, sizeof(b8.coeff));
    return b8.coeff;
  }
  // Part k of the 8x8 block Begin8x8 gave (coeffs), at its positions in the 8x8 raster.
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result Sub8x8(Blocks& rd, int16_t* coeffs, int k, int neighbours,
                                                    uint8_t* total, uint8_t* last) {
    return rd.Into(coeffs, kSub8x8Raster.at[k], neighbours, 16, total, last);
  }
  void End8x8(int qx, int qy, int total, int last) {
    hvqResidualBlock& b8 = c_->luma[4 * qy + qx];
    b8.total = static_cast<uint8_t>(total);
    b8.last = static_cast<uint8_t>(last);
  }
  void Failed8x8(int qx, int qy) {
    hvqResidualBlock& b8 = c_->luma[4 * qy + qx];
    std::memset(b8.coeff, 0, sizeof(b8.coeff));
    b8.total = 0;
    b8.last = 0;
  }

 private:
  template <class Blocks>
  __attribute__((always_inline)) static hvq::Result Block(Blocks& rd, hvqResidualBlock* b, const uint8_t* place,
                                                          int neighbours, int max_coeff, uint8_t* total) {
    ClearBlock(b);
    const hvq::Result r = rd.Into(b->coeff, place, neighbours, max_coeff, &b->total, &b->last);
    if (__builtin_expect(hvq::Failed(r), 0)) {
      ClearBlock(b);
      return r;
    }
    *total = b->total;
    return 0;
  }
  hvqMbCoefficients* c_;
};

// Block index (8x8 quadrant q holds blocks 4q..4q+3) of the luma 4x4 block at raster index
// 4y + x.
constexpr uint8_t kBlockIndex[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// The reconstruction's coefficient tables, written as the reconstruction takes them: raster
// coefficients, the count and the raster position of the last coefficient (0 for an empty
// block). Blocks the reconstruction does not read are left as they are: the luma blocks of an
// uncoded quadrant (outside Intra 16x16) and, with no chroma coefficients, both chroma planes;
// chroma DC blocks hold 4 coefficients. A failed read leaves the tables part-written (the
// macroblock is not reconstructed).
class TablesOut {
 public:
  TablesOut(hvqCoefBlock* luma, hvqCoefBlock* chroma) : luma_(luma), chroma_(chroma) {}
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result Luma(Blocks& rd, int x, int y, int neighbours, int max_coeff,
                                                  uint8_t* total) {
    return Block<16>(rd, &luma_[kBlockIndex[4 * y + x]], kZigzag4x4, neighbours, max_coeff, total);
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result LumaDc(Blocks& rd, int neighbours) {
    uint8_t total;
    return Block<16>(rd, &luma_[kLumaDcBlock], kZigzag4x4, neighbours, 16, &total);
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result ChromaDc(Blocks& rd, int c) {
    uint8_t total;
    return Block<4>(rd, &chroma_[5 * c + 4], kScanOrder, kChromaDcNeighbours, 4, &total);
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result ChromaAc(Blocks& rd, int c, int i, int neighbours, uint8_t* total) {
    return Block<16>(rd, &chroma_[5 * c + i], kZigzag4x4, neighbours, 15, total);
  }
  void EmptyLuma(int x, int y) { Clear(&luma_[kBlockIndex[4 * y + x]]); }
  void UncodedQuadrant(int, int) {}
  void NoChromaDc(int) {}
  void NoChromaAc(int c, int i, bool dc_coded) {
    if (dc_coded) Clear(&chroma_[5 * c + i]);
  }
  int16_t* Begin8x8(int qx, int qy) {
    int16_t* coefs = luma_[Quadrant(qx, qy)].coefs;
    std::memset(coefs, 0, 64 * sizeof(int16_t));
    return coefs;
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result Sub8x8(Blocks& rd, int16_t* coeffs, int k, int neighbours,
                                                    uint8_t* total, uint8_t* last) {
    return rd.Into(coeffs, kSub8x8Raster.at[k], neighbours, 16, total, last);
  }
  void End8x8(int qx, int qy, int total, int last) {
    hvqCoefBlock& b = luma_[Quadrant(qx, qy)];
    b.nonzero = static_cast<uint8_t>(total);
    b.last_pos = total != 0 ? kZigzag8x8[last] : 0;
  }
  void Failed8x8(int, int) {}

 private:
  static int Quadrant(int qx, int qy) { return 4 * (qy + qx / 2); }  // first block of the quadrant
  static void Clear(hvqCoefBlock* b) {
    std::memset(b->coefs, 0, 16 * sizeof(int16_t));
    b->nonzero = 0;
    b->last_pos = 0;
  }
  template <int Size, class Blocks>
  __attribute__((always_inline)) static hvq::Result Block(Blocks& rd, hvqCoefBlock* b, const uint8_t* place,
                                                          int neighbours, int max_coeff, uint8_t* total) {
    std::memset(b->coefs, 0, Size * sizeof(int16_t));
    uint8_t last = 0;
    *total = 0;
    const hvq::Result r = rd.Into(b->coefs, place, neighbours, max_coeff, total, &last);
    b->nonzero = *total;
    b->last_pos = *total != 0 ? place[last] : 0;
    return r;
  }
  hvqCoefBlock* luma_;
  hvqCoefBlock* chroma_;
};

// Parse-only decoding: the blocks are read for their counts (which the steps keep in the
// planes for the neighbours' nC) and no coefficient is stored anywhere.
class CountsOut {
 public:
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result Luma(Blocks& rd, int, int, int neighbours, int max_coeff,
                                                  uint8_t* total) {
    return rd.Count(neighbours, max_coeff, total);
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result LumaDc(Blocks& rd, int neighbours) {
    uint8_t total;
    return rd.Count(neighbours, 16, &total);
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result ChromaDc(Blocks& rd, int) {
    uint8_t total;
    return rd.Count(kChromaDcNeighbours, 4, &total);
  }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result ChromaAc(Blocks& rd, int, int, int neighbours, uint8_t* total) {
    return rd.Count(neighbours, 15, total);
  }
  void EmptyLuma(int, int) {}
  void UncodedQuadrant(int, int) {}
  void NoChromaDc(int) {}
  void NoChromaAc(int, int, bool) {}
  int16_t* Begin8x8(int, int) { return nullptr; }
  template <class Blocks>
  __attribute__((always_inline)) hvq::Result Sub8x8(Blocks& rd, int16_t*, int, int neighbours, uint8_t* total,
                                                    uint8_t* last) {
    *last = 0;
    return rd.Count(neighbours, 16, total);
  }
  void End8x8(int, int, int, int) {}
  void Failed8x8(int, int) {}
};

// The coefficient counts a macroblock's luma blocks take nC from: cell (x + 1, y + 1) holds
// block (x, y) of this macroblock, row 0 the top neighbour's bottom row and column 0 the left
// neighbour's right column (64 where not available).
struct LumaCounts {
  LumaCounts(const uint8_t (*nz)[24], int mb_width, uint8_t avail) {
    std::memset(cell, 0, sizeof(cell));
    const uint8_t* top = (avail & kTop) ? nz[-mb_width] + 12 : nullptr;
    const uint8_t* left = (avail & kLeft) ? nz[-1] : nullptr;
    cell[0] = 64;
    for (int i = 0; i < 4; ++i) {
      cell[1 + i] = top ? top[i] : 64;
      cell[5 * (1 + i)] = left ? left[4 * i + 3] : 64;
    }
  }
  int Neighbours(int x, int y) const { return cell[5 * (y + 1) + x] + cell[5 * y + x + 1]; }
  void Set(int x, int y, uint8_t total) { cell[5 * (y + 1) + x + 1] = total; }
  uint8_t cell[25];
};

// The same for the 2x2 AC blocks of chroma component comp.
struct ChromaCounts {
  ChromaCounts(const uint8_t (*nz)[24], int mb_width, uint8_t avail, int comp) {
    const int base = 16 + 4 * comp;
    std::memset(cell, 0, sizeof(cell));
    cell[0] = 64;
    for (int i = 0; i < 2; ++i) {
      cell[1 + i] = (avail & kTop) ? nz[-mb_width][base + 2 + i] : 64;
      cell[3 * (1 + i)] = (avail & kLeft) ? nz[-1][base + 2 * i + 1] : 64;
    }
  }
  int Neighbours(int x, int y) const { return cell[3 * (y + 1) + x] + cell[3 * y + x + 1]; }
  void Set(int x, int y, uint8_t total) { cell[3 * (y + 1) + x + 1] = total; }
  uint8_t cell[9];
};

template <class Blocks, class Out>
__attribute__((always_inline)) inline hvq::Result Intra16x16Steps(Blocks& rd, Out& out, uint8_t (*nz)[24], int mb_width,
                                                      uint8_t avail, const hvqResidualState& s) {
  std::memset(nz[0], 0, 16);
  LumaCounts counts(nz, mb_width, avail);
  hvq::Result r = out.LumaDc(rd, counts.Neighbours(0, 0));
  if (hvq::Failed(r)) return r;
  for (int k = 0; k < 16; ++k) {
    const int x = kBlkX[k], y = kBlkY[k];
    if (s.cbp_luma) {
      uint8_t total = 0;
      r = out.Luma(rd, x, y, counts.Neighbours(x, y), 15, &total);
      if (hvq::Failed(r)) return r;
      nz[0][4 * y + x] = total;
      counts.Set(x, y, total);
    } else {
      out.EmptyLuma(x, y);
    }
  }
  return 0;
}

template <class Blocks, class Out>
__attribute__((always_inline)) inline hvq::Result LumaSteps(Blocks& rd, Out& out, uint8_t (*nz)[24], int mb_width,
                                                      uint8_t avail, const hvqResidualState& s) {
  std::memset(nz[0], 0, 16);
  LumaCounts counts(nz, mb_width, avail);
  for (int q = 0; q < 4; ++q) {
    const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
    if (!(s.cbp_luma & (1 << q))) {
      out.UncodedQuadrant(qx, qy);
      continue;
    }
    if (s.transform8x8) {
      // The four interleaved 4x4 blocks go straight to the 8x8 block's raster; its last
      // position is in the 8x8 scan.
      int16_t* coeffs = out.Begin8x8(qx, qy);
      int total = 0, last = 0;
      for (int k = 0; k < 4; ++k) {
        const int x = qx + k % 2, y = qy + k / 2;
        uint8_t sub_total = 0, sub_last = 0;
        const hvq::Result r = out.Sub8x8(rd, coeffs, k, counts.Neighbours(x, y), &sub_total, &sub_last);
        if (hvq::Failed(r)) {
          out.Failed8x8(qx, qy);
          return r;
        }
        nz[0][4 * y + x] = sub_total;
        counts.Set(x, y, sub_total);
        total += sub_total;
        if (sub_total != 0 && 4 * sub_last + k > last) last = 4 * sub_last + k;
      }
      out.End8x8(qx, qy, total, last);
    } else {
      for (int k = 0; k < 4; ++k) {
        const int x = qx + k % 2, y = qy + k / 2;
        uint8_t total = 0;
        const hvq::Result r = out.Luma(rd, x, y, counts.Neighbours(x, y), 16, &total);
        if (hvq::Failed(r)) return r;
        nz[0][4 * y + x] = total;
        counts.Set(x, y, total);
      }
    }
  }
  return 0;
}

template <class Blocks, class Out>
__attribute__((always_inline)) inline hvq::Result ChromaSteps(Blocks& rd, Out& out, uint8_t (*nz)[24], int mb_width,
                                                      uint8_t avail, const hvqResidualState& s) {
  std::memset(nz[0] + 16, 0, 8);
  for (int c = 0; c < 2; ++c) {
    if (s.cbp_chroma & 3) {
      const hvq::Result r = out.ChromaDc(rd, c);
      if (hvq::Failed(r)) return r;
    } else {
      out.NoChromaDc(c);
    }
  }
  for (int c = 0; c < 2; ++c) {
    if (s.cbp_chroma != 2) {
      for (int i = 0; i < 4; ++i) out.NoChromaAc(c, i, s.cbp_chroma != 0);
      continue;
    }
    ChromaCounts counts(nz, mb_width, avail, c);
    for (int i = 0; i < 4; ++i) {
      const int x = i & 1, y = i >> 1;
      uint8_t total = 0;
      const hvq::Result r = out.ChromaAc(rd, c, i, counts.Neighbours(x, y), &total);
      if (hvq::Failed(r)) return r;
      nz[0][16 + 4 * c + i] = total;
      counts.Set(x, y, total);
    }
  }
  return 0;
}

// Runs a parse step on blocks rd into the reconstruction's tables when the parser has them,
// else into its own blocks.
template <class Blocks, class Steps>
__attribute__((always_inline)) inline hvq::Result IntoOut(Blocks& rd, hvqMbCoefficients* coeff, hvqCoefBlock* luma,
                                                          hvqCoefBlock* chroma, Steps& steps) {
  if (luma != nullptr) {
    TablesOut out(luma, chroma);
    return steps(rd, out);
  }
  CoefficientsOut out(coeff);
  return steps(rd, out);
}

// The blocks through the syntax interface (another reader than the CAVLC one): out of the
// steps' own code, which then keeps the window in registers.
template <class Steps>
__attribute__((noinline)) hvq::Result OnInterface(hvqIDecMBSyntax* syntax, hvqMbCoefficients* coeff,
                                                  hvqCoefBlock* luma, hvqCoefBlock* chroma, Steps& steps) {
  InterfaceBlocks rd(syntax);
  return IntoOut(rd, coeff, luma, chroma, steps);
}

// Parse-only decoding's steps (CountsOut) on either road, out of the other roads' code.
template <class Steps>
__attribute__((noinline)) hvq::Result OnCounts(hvqCDecBitstream* bs, hvqIDecMBSyntax* syntax, Steps& steps) {
  CountsOut out;
  if (bs == nullptr) {
    InterfaceBlocks rd(syntax);
    return steps(rd, out);
  }
  WindowBlocks rd(bs);
  return steps(rd, out);
}

// Runs a parse step on the CAVLC reader's own bit window when the syntax reader is ours, else
// block by block through the syntax interface; with counts_only for the counts alone.
template <class Steps>
hvq::Result OnBlocks(hvqCDecBitstream* bs, hvqIDecMBSyntax* syntax, hvqMbCoefficients* coeff, hvqCoefBlock* luma,
                     hvqCoefBlock* chroma, bool counts_only, Steps&& steps) {
  if (counts_only) return OnCounts(bs, syntax, steps);
  if (bs == nullptr) return OnInterface(syntax, coeff, luma, chroma, steps);
  WindowBlocks rd(bs);
  return IntoOut(rd, coeff, luma, chroma, steps);
}

}  // namespace

hvqCResidualCAVLCParser::hvqCResidualCAVLCParser(hvqMbContext* context, hvqMbInfoCursor** cursor_holder,
                                                 hvqIDecMBSyntax* syntax, hvqMbCoefficients* coefficients)
    : hvqCResidualParser(context, cursor_holder, syntax, coefficients),
      cavlc_(dynamic_cast<hvqCAVLCDecMBSyntax*>(syntax)) {}

hvqCDecBitstream* hvqCResidualCAVLCParser::WindowReader() const {
  return cavlc_ != nullptr && static_cast<hvqIDecMBSyntax*>(cavlc_) == syntax_ ? cavlc_->reader : nullptr;
}

hvq::Result hvqCResidualCAVLCParser::ParseIntra16x16(const hvqResidualState& s) {
  return OnBlocks(WindowReader(), syntax_, coeff_, luma_table_, chroma_table_, counts_only_, [&](auto& rd, auto& out) {
    return Intra16x16Steps(rd, out, cur().nz_count, context_->mb_width, context_->neighbour_avail, s);
  });
}

hvq::Result hvqCResidualCAVLCParser::ParseLuma(const hvqResidualState& s) {
  return OnBlocks(WindowReader(), syntax_, coeff_, luma_table_, chroma_table_, counts_only_, [&](auto& rd, auto& out) {
    return LumaSteps(rd, out, cur().nz_count, context_->mb_width, context_->neighbour_avail, s);
  });
}

hvq::Result hvqCResidualCAVLCParser::ParseChroma(const hvqResidualState& s) {
  return OnBlocks(WindowReader(), syntax_, coeff_, luma_table_, chroma_table_, counts_only_, [&](auto& rd, auto& out) {
    return ChromaSteps(rd, out, cur().nz_count, context_->mb_width, context_->neighbour_avail, s);
  });
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
