/*
 * Writes macroblock syntax straight to the bitstream as fixed-length, Exp-Golomb and CAVLC table
 * codes. No state is kept between elements; a caller passes in what varies, such as nc for a
 * residual block. The code tables are turned from value lists into arrays indexed by value on
 * first use, then shared by all writers. A residual block goes out as coefficient token with
 * trailing-one signs, remaining levels, total zeros and runs, and each step decides which code the
 * next one uses.
 */
#include <cstring>

#include "codec/avc/cavlc_tables.h"
#include "codec/avc/mb_syntax.h"
#include "codec/encoder/mb_syntax.h"

#define HVQ_SITE_BASE 0x8C00

namespace ns_avc {
namespace {

struct Vlc {
  uint32_t code = 0;
  uint8_t len = 0;
};

// Reads a string of '0' and '1' characters, so "0101" gives code 5 with length 4. The length has
// to be kept apart because leading zeros vanish in the number.
Vlc FromBits(const char* bits) {
  Vlc v;
  for (; *bits; ++bits) {
    v.code = (v.code << 1) | (*bits == '1');
    ++v.len;
  }
  return v;
}

// The writer's code tables, derived once from the shared bit-string tables.
struct WriterTables {
  Vlc token[4][4][17];  // [table: nC 0-1, 2-3, 4-7, chroma DC][trailing ones][total coeff]
  Vlc total_zeros[15][16];
  Vlc total_zeros_dc[3][4];
  Vlc run_before[7][15];
  WriterTables() {
    const hvqCavlcCode* tables[4] = {kCoeffToken0, kCoeffToken1, kCoeffToken2, kCoeffTokenChromaDc};
    const int sizes[4] = {62, 62, 62, 14};
    for (int t = 0; t < 4; ++t) {
      for (int i = 0; i < sizes[t]; ++i) {
        // The value holds the trailing ones above a 5-bit coefficient count: 69 means 2 trailing
        // ones and 5 coefficients. Pairs the lists do not contain keep length 0.
        const uint16_t v = tables[t][i].value;
        token[t][v >> 5][v & 31] = FromBits(tables[t][i].bits);
      }
    }
    for (int tc = 0; tc < 15; ++tc) {
      for (int i = 0; i < kTotalZerosCount[tc]; ++i) {
        total_zeros[tc][kTotalZeros[tc][i].value] = FromBits(kTotalZeros[tc][i].bits);
      }
    }
    for (int tc = 0; tc < 3; ++tc) {
      for (int i = 0; i < kTotalZerosDcCount[tc]; ++i) {
        total_zeros_dc[tc][kTotalZerosDc[tc][i].value] = FromBits(kTotalZerosDc[tc][i].bits);
      }
    }
    for (int z = 0; z < 7; ++z) {
      for (int i = 0; i < kRunBeforeCount[z]; ++i) {
        run_before[z][kRunBefore[z][i].value] = FromBits(kRunBefore[z][i].bits);
      }
    }
  }
};

// The local static is built at the first call, and C++ guarantees that this happens once even with
// several threads.
const WriterTables& W() {
  static const WriterTables tables;
  return tables;
}

// Writes one level code (9.2.2.1: level_prefix and level_suffix) with suffixLength.
void WriteLevel(hvqCEncBitstream* bs, int level_code, int suffix_length) {
  // WriteBits(n, 1) yields n - 1 zeros and a one, which is the prefix form. Code 3 becomes 0001,
  // while code 20 uses prefix 14 with suffix 6.
  if (suffix_length == 0) {
    if (level_code < 14) {
      bs->WriteBits(level_code + 1, 1);  // level_prefix only
      return;
    }
    if (level_code < 30) {
      bs->WriteBits(15, 1);  // level_prefix 14 with a 4-bit suffix
      bs->WriteBits(4, static_cast<uint32_t>(level_code - 14));
      return;
    }
  } else {
    // Code 13 with suffix length 2 splits into prefix 3 and suffix 1, written as 0001 01.
    const int prefix = level_code >> suffix_length;
    if (prefix < 15) {
      bs->WriteBits(prefix + 1, 1);
      bs->WriteBits(suffix_length, static_cast<uint32_t>(level_code & ((1 << suffix_length) - 1)));
      return;
    }
  }
  // Escapes: level_prefix 15 has a 12-bit suffix; level_prefix p >= 16 a (p - 3)-bit one above
  // the offset (1 << (p - 3)) - 4096.
  const int64_t base = suffix_length == 0 ? 30 : (15 << suffix_length);
  // The 12-bit escape covers 4096 codes from base on: with suffix length 1 the base is 30, so code
  // 100 is sent as suffix 70.
  if (level_code < base + 4096) {
    bs->WriteBits(16, 1);
    bs->WriteBits(12, static_cast<uint32_t>(level_code - base));
    return;
  }
  // Each further prefix doubles the span. Prefix 16 has a 13-bit suffix and covers base + 4096 to
  // base + 12287; the loop moves on while the code lies beyond the current span.
  int prefix = 16;
  while (prefix < 28 && level_code >= base + (int64_t{1} << (prefix - 2)) - 4096) ++prefix;
  bs->WriteBits(prefix + 1, 1);
  bs->WriteBits(prefix - 3,
                static_cast<uint32_t>(level_code - (base + (int64_t{1} << (prefix - 3)) - 4096)));
}

}  // namespace

// The decoder's tables go from code number to cbp, and the static object inverts them once. A cbp
// outside 0 to 47 is clamped to stay within the array.
int CbpCodeNum(int intra, int cbp) {
  static const struct Inverse {
    uint8_t code[2][48];
    Inverse() : code() {
      for (int k = 0; k < 48; ++k) {
        code[0][kCbpIntra[k]] = static_cast<uint8_t>(k);
        code[1][kCbpInter[k]] = static_cast<uint8_t>(k);
      }
    }
  } inverse;
  return inverse.code[intra ? 0 : 1][cbp < 0 ? 0 : cbp > 47 ? 47 : cbp];
}

#define BS_OR_FAIL()                                \
  if (bitstream == nullptr) return HVQ_FAIL(hvq::kNullArg)

// The slice kind is ignored, so in a P slice an intra type must arrive with its offset of 5
// already added.
hvq::Result hvqCAVLCEncMBSyntax::WriteMbType(int mb_type, int) {
  BS_OR_FAIL();
  bitstream->WriteUe(static_cast<uint32_t>(mb_type));
  return 0;
}
hvq::Result hvqCAVLCEncMBSyntax::WriteCbp(int code_num) {
  BS_OR_FAIL();
  bitstream->WriteUe(static_cast<uint32_t>(code_num));
  return 0;
}
hvq::Result hvqCAVLCEncMBSyntax::WriteQpDelta(int delta) {
  BS_OR_FAIL();
  bitstream->WriteSe(delta);
  return 0;
}
hvq::Result hvqCAVLCEncMBSyntax::WriteTransform8x8Flag(int flag) {
  BS_OR_FAIL();
  bitstream->WriteBit(static_cast<uint32_t>(flag & 1));
  return 0;
}
hvq::Result hvqCAVLCEncMBSyntax::WritePrevIntraPredFlag(int flag) {
  BS_OR_FAIL();
  bitstream->WriteBit(static_cast<uint32_t>(flag & 1));
  return 0;
}
hvq::Result hvqCAVLCEncMBSyntax::WriteRemIntraPredMode(int mode) {
  BS_OR_FAIL();
  bitstream->WriteBits(3, static_cast<uint32_t>(mode & 7));
  return 0;
}
hvq::Result hvqCAVLCEncMBSyntax::WriteIntraChromaPredMode(int mode) {
  BS_OR_FAIL();
  bitstream->WriteUe(static_cast<uint32_t>(mode));
  return 0;
}
// The te(v) code depends on the range: with a maximum of 1 it is a single inverted bit. max_idx
// must therefore be the value the decoder derives.
hvq::Result hvqCAVLCEncMBSyntax::WriteRefIdx(int max_idx, int ref_idx, int) {
  BS_OR_FAIL();
  bitstream->WriteTe(static_cast<uint32_t>(ref_idx), static_cast<uint32_t>(max_idx));
  return 0;
}
hvq::Result hvqCAVLCEncMBSyntax::WriteMvd(int, const int16_t mvd[2]) {
  BS_OR_FAIL();
  bitstream->WriteSe(mvd[0]);
  bitstream->WriteSe(mvd[1]);
  return 0;
}
hvq::Result hvqCAVLCEncMBSyntax::WriteSubMbTypes(const uint8_t types[4]) {
  BS_OR_FAIL();
  for (int i = 0; i < 4; ++i) bitstream->WriteUe(types[i]);
  return 0;
}

// Expects levels and runs ordered from the highest frequency down, with total_zeros counting the
// zeros below the last coefficient. The caller must pick max_num_coeff to match the block kind,
// since it decides whether total_zeros is sent.
hvq::Result hvqCAVLCEncMBSyntax::WriteResidualBlock(const hvqEncCoeffBlock* block, int nc,
                                                    int max_num_coeff) {
  BS_OR_FAIL();
  if (block == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const WriterTables& w = W();
  const bool dc = nc == 17;
  // Index 4 has no entry in the token tables: from nc 8 on the token is a plain 6-bit number, and
  // an empty block is then 000011.
  const int table = dc ? 3 : nc < 2 ? 0 : nc < 4 ? 1 : nc < 8 ? 2 : 4;
  const int total = block->total_coeff;
  hvqCEncBitstream* bs = bitstream;
  if (total == 0) {
    if (table == 4) {
      bs->WriteBits(6, 3);
    } else {
      const Vlc& v = w.token[table][0][0];
      bs->WriteBits(v.len, v.code);
    }
    return 0;
  }
  const int16_t* level = block->levels;
  // Up to three levels of magnitude 1 at the high-frequency end are carried by the token and need
  // only a sign bit; the count stops at the first other level.
  int t1 = 0;
  while (t1 < 3 && t1 < total && (level[t1] == 1 || level[t1] == -1)) ++t1;
  // coeff_token fused with the trailing-one signs.
  uint32_t signs = 0;
  for (int i = 0; i < t1; ++i) signs = (signs << 1) | (level[i] < 0 ? 1u : 0u);
  if (table == 4) {
    // With 5 coefficients and 2 trailing ones the 6-bit token is (4 << 2) | 2 = 18. Signs minus,
    // plus append 10, giving 74 in 8 bits.
    bs->WriteBits(6 + t1, static_cast<uint32_t>(((total - 1) << 2 | t1) << t1) | signs);
  } else {
    const Vlc& v = w.token[table][t1][total];
    bs->WriteBits(v.len + t1, (v.code << t1) | signs);
  }
  int suffix_length = total > 10 && t1 < 3 ? 1 : 0;
  for (int i = t1; i < total; ++i) {
    const int lv = level[i];
    // Levels 1, -1, 2, -2 map to codes 0, 1, 2, 3.
    int level_code = lv > 0 ? 2 * lv - 2 : -2 * lv - 1;
    // With fewer than three trailing ones, the next level cannot be 1 or -1, or it would have been
    // counted. Those two codes are free, so level 2 is sent as code 0.
    if (i == t1 && t1 < 3) level_code -= 2;
    WriteLevel(bs, level_code, suffix_length);
    const int mag = lv < 0 ? -lv : lv;
    // The suffix length adapts to the magnitudes: it grows once a level exceeds 3, 6, 12 and so
    // on, up to 6. A first magnitude of 4 takes it from 0 to 2 in one step.
    if (suffix_length == 0) suffix_length = 1;
    if (mag > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
  }
  // A full block has no room for zeros, so the count is not sent.
  if (total < max_num_coeff) {
    const int zeros = block->total_zeros;
    const Vlc& v = dc ? w.total_zeros_dc[total - 1][zeros] : w.total_zeros[total - 1][zeros];
    bs->WriteBits(v.len, v.code);
  }
  int zeros_left = block->total_zeros;
  // The lowest coefficient's run is whatever zeros remain, and once none remain all further runs
  // are zero; neither is sent. More than six zeros left share one table.
  for (int i = 0; i < total - 1 && zeros_left > 0; ++i) {
    const int run = block->runs[i];
    const Vlc& v = w.run_before[zeros_left > 6 ? 6 : zeros_left - 1][run];
    bs->WriteBits(v.len, v.code);
    zeros_left -= run;
  }
  return 0;
}

// This and the next two writers replace the base class's empty slots, so the text writers'
// elements reach the bitstream only through this subclass.
hvq::Result hvqScCAVLCEncMBSyntax::WriteFlag(int bit) {
  BS_OR_FAIL();
  bitstream->WriteBit(static_cast<uint32_t>(bit & 1));
  return 0;
}
hvq::Result hvqScCAVLCEncMBSyntax::WriteFixed(int n, uint32_t value) {
  BS_OR_FAIL();
  bitstream->WriteBits(n, value);
  return 0;
}
hvq::Result hvqScCAVLCEncMBSyntax::WriteSigned(int32_t value) {
  BS_OR_FAIL();
  bitstream->WriteSe(value);
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

#undef BS_OR_FAIL
