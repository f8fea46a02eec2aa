// The encoder's residual writers: CAVLC macroblock sequences read back by codec I's residual
// parser (nC from neighbours across macroblocks, slices and the 8x8 transform), and the CABAC
// form's block order with categories and indices.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "codec/avc/mb_syntax.h"
#include "codec/avc/nal.h"
#include "codec/avc/reconstruction.h"
#include "codec/encoder/mb_data.h"
#include "codec/encoder/residual_writer.h"
#include "codec/encoder/trans_quant_kernels.h"
#include "codec/tests/wrapped_syntax.h"

namespace codec_test {
namespace {

using namespace ns_avc;

// Macroblock kinds of the sequence test.
enum Kind { k4x4, k8x8, kI16, kSkip, kPcm, kKinds };

// Random scanned coefficients: mostly small, a few large, some blocks empty.
void RandomBlock(std::mt19937& g, int16_t* s, int n) {
  std::memset(s, 0, sizeof(int16_t) * n);
  if (g() % 4 == 0) return;
  const int density = 1 + static_cast<int>(g() % 5);
  for (int i = 0; i < n; ++i) {
    if (g() % density != 0) continue;
    const int r = static_cast<int>(g() % 100);
    int v = r < 65 ? 1 : r < 92 ? 2 + static_cast<int>(g() % 6) : 1 + static_cast<int>(g() % 600);
    s[i] = static_cast<int16_t>(g() % 2 ? -v : v);
  }
}

uint8_t Pack(hvqEncCoeffBlock* b, const int16_t* s, int n) {
  int32_t last = 0;
  bool any = false;
  for (int i = 0; i < n; ++i) any |= s[i] != 0;
  b->total_coeff = 0;
  b->total_zeros = 0;
  if (!any) return 0;
  b->total_coeff = n == 4 ? run_level_4_c(b->levels, b->runs, &last, s)
                          : n == 15 ? run_level_15_c(b->levels, b->runs, &last, s)
                                    : run_level_16_c(b->levels, b->runs, &last, s);
  b->total_zeros = static_cast<uint8_t>(last + 1 - b->total_coeff);
  return b->total_coeff;
}

// One decoder side of the sequence test: planes, cursor, context, the CAVLC reader (or the
// wrapper around it) and the residual parser, with the reconstruction's coefficient tables laid
// out as the macroblock decoder lays them out when the parser writes them; counts_only: the
// parse-only setting (the counts alone).
struct DecoderSide {
  void Start(const uint8_t* data, int size, int width, int count, bool wrapped_road, bool to_tables,
             bool counts_only = false) {
    ASSERT_EQ(planes.Allocate(count, false), 0u);
    ctx.mb_width = width;
    reader.Init(data, size);
    syn.reader = &reader;
    wrapped = std::make_unique<WrappedSyntax>(&syn);
    hvqIDecMBSyntax* road = wrapped_road ? static_cast<hvqIDecMBSyntax*>(wrapped.get()) : &syn;
    parser = std::make_unique<hvqCResidualCAVLCParser>(&ctx, &holder, road, &coeff);
    for (int k = 0; k < 17; ++k) luma_tab[k].coefs = luma_coefs + 16 * k;
    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < 5; ++k) chroma_tab[5 * c + k].coefs = chroma_coefs + 68 * c + 16 * k;
    }
    if (to_tables) parser->set_tables(luma_tab, chroma_tab);
    ASSERT_EQ(parser->writes_tables(), to_tables);
    parser->set_counts_only(counts_only);
  }
  hvqMbInfoPlanes planes;
  hvqMbInfoCursor cur;
  hvqMbInfoCursor* holder = &cur;
  hvqMbContext ctx;
  hvqCAVLCDecMBSyntax syn;
  hvqCDecBitstream reader;
  std::unique_ptr<WrappedSyntax> wrapped;
  hvqMbCoefficients coeff;
  std::unique_ptr<hvqCResidualCAVLCParser> parser;
  hvqCoefBlock luma_tab[17];
  hvqCoefBlock chroma_tab[10];
  alignas(32) int16_t luma_coefs[17 * 16];
  alignas(32) int16_t chroma_coefs[2 * (64 + 4)];
};

// A table entry as the reconstruction takes it against the parser's own block: the same raster
// coefficients, the count and the raster position of the last scan position (0 when empty).
void ExpectTableBlock(const hvqCoefBlock& got, const hvqResidualBlock& b, const uint8_t* scan, int size) {
  for (int i = 0; i < size; ++i) EXPECT_EQ(got.coefs[i], b.coeff[i]) << "position " << i;
  EXPECT_EQ(got.nonzero, b.total);
  EXPECT_EQ(got.last_pos, b.total != 0 ? scan[b.last] : 0);
}

struct ResidualMb {
  int kind = k4x4;
  uint8_t cbp_luma = 0, cbp_chroma = 0;
  int16_t luma[16][16] = {};  // block order, scanned (the 8x8 transform: its four parts)
  int16_t dc[16] = {};
  int16_t chroma_dc[2][4] = {};
  int16_t chroma_ac[2][4][15] = {};
};

TEST(EncResidual, CavlcMacroblockSequencesReadBackByTheDecoder) {
  constexpr int kW = 4, kH = 3, kCount = kW * kH;
  std::mt19937 g(19123);
  for (int run = 0; run < 300; ++run) {
    // Encoder side.
    std::vector<uint8_t> buf(1 << 18);
    std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(buf.data(), 1 << 18, nullptr));
    hvqCAVLCEncMBSyntax syn;
    syn.SetBitstream(bs.get());
    hvqEncMbPlanes planes;
    ASSERT_EQ(planes.Allocate(kCount, false), 0u);
    hvqEncMbCursor cursor;
    hvqEncMbContext ctx;
    ctx.width_mbs = kW;
    hvqEncResidual res;
    hvq::Result result = 1;
    std::unique_ptr<hvqCResidualWriter> w(
        hvqCResidualWriter::Create(0, nullptr, &ctx, &syn, &res, &cursor, &result));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(result, 0u);
    w->width_mbs = kW;
    uint32_t bottom[kW] = {};
    // Slices start at random macroblocks.
    std::vector<int> slice(kCount);
    int sid = 0;
    for (int n = 0; n < kCount; ++n) {
      if (n > 0 && g() % 4 == 0) ++sid;
      slice[n] = sid;
    }
    std::vector<ResidualMb> mbs(kCount);
    for (int n = 0; n < kCount; ++n) {
      const int x = n % kW, y = n / kW;
      ResidualMb& m = mbs[n];
      m.kind = static_cast<int>(g() % kKinds);
      m.cbp_luma = m.kind == kI16 ? (g() % 2 ? 15 : 0) : static_cast<uint8_t>(g() % 16);
      m.cbp_chroma = static_cast<uint8_t>(g() % 3);
      cursor.SetAddress(planes, n);
      res.Bind(cursor.nz_count[0]);
      uint8_t* nz = cursor.nz_count[0];
      std::memset(nz, 0, 24);
      ctx.mb.neighbour_avail = 0;
      if (x > 0 && slice[n - 1] == slice[n]) ctx.mb.neighbour_avail |= kLeft;
      if (y > 0 && slice[n - kW] == slice[n]) ctx.mb.neighbour_avail |= kTop;
      ctx.bottom_counts = &bottom[x];
      ctx.cbp_luma = m.cbp_luma;
      ctx.cbp_chroma = m.cbp_chroma;
      if (m.kind == kSkip || m.kind == kPcm) {
        // What the macroblock encoder does for macroblocks without a residual pass.
        const uint8_t v = m.kind == kPcm ? 16 : 0;
        std::memset(nz, v, 24);
        for (int r = 1; r <= 4; ++r) std::memset(&ctx.nz_cache[r][4], v, 4);
      } else {
        const int n_ac = m.kind == kI16 ? 15 : 16;
        for (int k = 0; k < 16; ++k) {
          if (!(m.cbp_luma & (1 << (k / 4)))) continue;
          RandomBlock(g, m.luma[k], n_ac);
          nz[LumaRaster(k)] = Pack(&res.luma_rec[k], m.luma[k], n_ac);
        }
        if (m.kind == kI16) {
          RandomBlock(g, m.dc, 16);
          Pack(&res.luma_rec[16], m.dc, 16);
          ASSERT_EQ(w->WriteLuma16x16(), 0u);
        } else {
          ASSERT_EQ(w->WriteLuma(m.kind == k8x8), 0u);
        }
        if (m.cbp_chroma != 0) {
          for (int p = 0; p < 2; ++p) {
            RandomBlock(g, m.chroma_dc[p], 4);
            Pack(&res.chroma_rec[p][4], m.chroma_dc[p], 4);
            for (int j = 0; j < 4; ++j) {
              if (m.cbp_chroma == 2) {
                RandomBlock(g, m.chroma_ac[p][j], 15);
                nz[16 + 4 * p + j] = Pack(&res.chroma_rec[p][j], m.chroma_ac[p][j], 15);
              }
            }
          }
          ASSERT_EQ(w->WriteChroma(), 0u);
        }
      }
      // FinishMb's part: the bottom row of counts for the macroblock below.
      std::memcpy(&bottom[x], &ctx.nz_cache[4][4], 4);
    }
    bs->WriteBits(8, 0x80);
    bs->Flush();
    const int size = static_cast<int>(bs->cur - bs->begin);

    for (int wrapped_road = 0; wrapped_road < 2; ++wrapped_road) {
      SCOPED_TRACE(wrapped_road ? "blocks through the interface" : "blocks on the reader's window");
      // Decoder side, three times in step: a parser leaving its own blocks, one writing the
      // reconstruction's tables and a parse-only one (counts alone), each on its own reader and
      // planes.
      DecoderSide side[3];
      for (int t = 0; t < 3; ++t) side[t].Start(buf.data(), size, kW, kCount, wrapped_road != 0, t >= 1, t == 2);
      DecoderSide& blocks = side[0];
      DecoderSide& tables = side[1];
      DecoderSide& counts = side[2];
      hvqMbCoefficients& coeff = blocks.coeff;
      for (int n = 0; n < kCount; ++n) {
        const int x = n % kW, y = n / kW;
        const ResidualMb& m = mbs[n];
        for (DecoderSide& d : side) {
          d.cur.SetAddress(d.planes, n);
          d.ctx.neighbour_avail = 0;
          if (x > 0 && slice[n - 1] == slice[n]) d.ctx.neighbour_avail |= kLeft;
          if (y > 0 && slice[n - kW] == slice[n]) d.ctx.neighbour_avail |= kTop;
          // Whatever the tables held before: every entry the reconstruction reads is written.
          for (int16_t& v : d.luma_coefs) v = 0x5A5A;
          for (int16_t& v : d.chroma_coefs) v = 0x5A5A;
          for (hvqCoefBlock& e : d.luma_tab) e.nonzero = e.last_pos = 0xA5;
          for (hvqCoefBlock& e : d.chroma_tab) e.nonzero = e.last_pos = 0xA5;
        }
        if (m.kind == kSkip || m.kind == kPcm) {
          for (DecoderSide& d : side) std::memset(d.cur.nz_count[0], m.kind == kPcm ? 16 : 0, 24);
          continue;
        }
        hvqResidualState s;
        s.cbp_luma = m.cbp_luma;
        s.cbp_chroma = m.cbp_chroma;
        s.transform8x8 = m.kind == k8x8;
        if (m.kind == kI16) {
          for (DecoderSide& d : side) ASSERT_EQ(d.parser->ParseIntra16x16(s), 0u) << run << " mb " << n;
          // The parsed blocks are in raster order, the written levels in scan order.
          for (int i = 0; i < 16; ++i) ASSERT_EQ(coeff.luma_dc.coeff[kZigzag4x4[i]], m.dc[i]) << run << " mb " << n;
          for (int k = 0; k < 16; ++k) {
            for (int i = 0; i < 15; ++i) {
              ASSERT_EQ(coeff.luma[LumaRaster(k)].coeff[kZigzag4x4[1 + i]], m.luma[k][i]) << run << " mb " << n;
            }
          }
          ExpectTableBlock(tables.luma_tab[kLumaDcBlock], coeff.luma_dc, kZigzag4x4, 16);
          for (int k = 0; k < 16; ++k) ExpectTableBlock(tables.luma_tab[k], coeff.luma[LumaRaster(k)], kZigzag4x4, 16);
        } else {
          for (DecoderSide& d : side) ASSERT_EQ(d.parser->ParseLuma(s), 0u) << run << " mb " << n;
          for (int k = 0; k < 16; ++k) {
            if (!(m.cbp_luma & (1 << (k / 4)))) continue;  // the parser leaves those as they were
            for (int i = 0; i < 16; ++i) {
              const int16_t got = m.kind == k8x8 ? coeff.luma[LumaRaster(k & ~3)].coeff[kZigzag8x8[4 * i + (k & 3)]]
                                                 : coeff.luma[LumaRaster(k)].coeff[kZigzag4x4[i]];
              ASSERT_EQ(got, m.luma[k][i]) << run << " mb " << n << " block " << k;
            }
          }
          for (int q = 0; q < 4; ++q) {
            if (!(m.cbp_luma & (1 << q))) continue;
            if (m.kind == k8x8) {
              ExpectTableBlock(tables.luma_tab[4 * q], coeff.luma[LumaRaster(4 * q)], kZigzag8x8, 64);
            } else {
              for (int j = 0; j < 4; ++j) {
                ExpectTableBlock(tables.luma_tab[4 * q + j], coeff.luma[LumaRaster(4 * q + j)], kZigzag4x4, 16);
              }
            }
          }
        }
        if (m.cbp_chroma != 0) {
          for (DecoderSide& d : side) ASSERT_EQ(d.parser->ParseChroma(s), 0u) << run << " mb " << n;
          for (int p = 0; p < 2; ++p) {
            for (int i = 0; i < 4; ++i) ASSERT_EQ(coeff.chroma_dc[p].coeff[i], m.chroma_dc[p][i]);
            for (int j = 0; j < 4; ++j) {
              for (int i = 0; i < 15; ++i) {
                ASSERT_EQ(coeff.chroma_ac[4 * p + j].coeff[kZigzag4x4[1 + i]], m.chroma_ac[p][j][i])
                    << run << " mb " << n;
              }
            }
            static constexpr uint8_t kDcOrder[4] = {0, 1, 2, 3};
            ExpectTableBlock(tables.chroma_tab[5 * p + 4], coeff.chroma_dc[p], kDcOrder, 4);
            for (int j = 0; j < 4; ++j) {
              ExpectTableBlock(tables.chroma_tab[5 * p + j], coeff.chroma_ac[4 * p + j], kZigzag4x4, 16);
            }
          }
        } else {
          for (DecoderSide& d : side) std::memset(d.cur.nz_count[0] + 16, 0, 8);
        }
        if (HasFailure()) FAIL() << run << " mb " << n;
        // Chroma and, outside 8x8-transform blocks, luma counts in the planes agree; both roads
        // leave the same counts.
        for (int i = 0; i < 24; ++i) {
          uint8_t want = blocks.planes.nz_count[n][i];
          if (i < 16 && m.kind == k8x8) {
            const int q = 2 * (i / 8) + (i % 4) / 2;
            want = 0;
            for (int j = 0; j < 4; ++j) want |= blocks.planes.nz_count[n][LumaRaster(4 * q + j)];
          }
          ASSERT_EQ(planes.nz_count[n][i], want) << run << " mb " << n << " entry " << i;
          ASSERT_EQ(tables.planes.nz_count[n][i], blocks.planes.nz_count[n][i]) << run << " mb " << n;
          ASSERT_EQ(counts.planes.nz_count[n][i], blocks.planes.nz_count[n][i]) << run << " mb " << n;
        }
        ASSERT_EQ(counts.reader.BitPosition(), blocks.reader.BitPosition()) << run << " mb " << n;
      }
      // The readers stopped exactly where the writer did.
      for (DecoderSide& d : side) ASSERT_EQ(d.reader.ReadBits(8), 0x80u) << run;
    }
  }
}

// Parse-only decoding reads every block for its count alone. On data that is no encoder's (runs
// of zero bytes among random ones: long level prefixes, escapes and every refusal of the block
// syntax), a parse-only parser and a full one, macroblock by macroblock on the same random
// macroblock kinds, give the same result kind, the same counts and the same reader position
// after every step, on both reading roads.
TEST(EncResidual, CountsOnlyParsingMeetsFullParsingOnAnyData) {
  constexpr int kW = 3, kCount = kW * 3;
  std::mt19937 g(7321);
  std::map<uint32_t, int> kinds;  // result kinds seen, for the coverage check below
  for (int run = 0; run < 1500; ++run) {
    std::vector<uint8_t> data(96 + g() % 160);
    const int zeros = static_cast<int>(g() % 60);
    for (uint8_t& b : data) b = static_cast<int>(g() % 100) < zeros ? 0 : static_cast<uint8_t>(g());
    const int size = static_cast<int>(data.size());
    for (int wrapped_road = 0; wrapped_road < 2; ++wrapped_road) {
      DecoderSide side[2];
      for (int t = 0; t < 2; ++t) side[t].Start(data.data(), size, kW, kCount, wrapped_road != 0, true, t == 1);
      DecoderSide& full = side[0];
      DecoderSide& counts = side[1];
      std::mt19937 mbg(run);
      for (int n = 0; n < kCount; ++n) {
        const uint8_t avail = static_cast<uint8_t>((n % kW > 0 ? kLeft : 0) | (n >= kW ? kTop : 0));
        hvqResidualState s;
        const bool i16 = mbg() % 4 == 0;
        s.cbp_luma = i16 ? (mbg() % 2 ? 15 : 0) : static_cast<uint8_t>(mbg() % 16);
        s.cbp_chroma = static_cast<uint8_t>(mbg() % 3);
        s.transform8x8 = !i16 && mbg() % 3 == 0;
        hvq::Result r[2] = {};
        for (int t = 0; t < 2; ++t) {
          DecoderSide& d = side[t];
          d.cur.SetAddress(d.planes, n);
          d.ctx.neighbour_avail = avail;
          r[t] = i16 ? d.parser->ParseIntra16x16(s) : d.parser->ParseLuma(s);
          if (hvq::Succeeded(r[t])) r[t] = d.parser->ParseChroma(s);
        }
        ASSERT_EQ(hvq::KindOf(r[1]), hvq::KindOf(r[0])) << run << " mb " << n;
        ASSERT_EQ(counts.reader.BitPosition(), full.reader.BitPosition()) << run << " mb " << n;
        ++kinds[hvq::KindOf(r[0])];
        if (hvq::Failed(r[0])) break;
        ASSERT_EQ(std::memcmp(counts.planes.nz_count[n], full.planes.nz_count[n], 24), 0) << run << " mb " << n;
      }
    }
  }
  // Every way a block read can end was reached (a count's nC never leaves the range here).
  for (const uint32_t kind : {0u, 0x10000u - kKindCoeffToken, 0x10000u - kKindLevelPrefix,
                              0x10000u - kKindTotalZeros, 0x10000u - kKindRunBefore}) {
    EXPECT_GT(kinds[kind], 0) << std::hex << kind;
  }
}

// The planes of an 8x8-transform block hold the OR of its parts' counts in all four entries; the
// macroblock to the right still derives nC from the parts' own counts.
TEST(EncResidual, EightByEightBlocksKeepTheOrInThePlanes) {
  std::vector<uint8_t> buf(4096);
  std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(buf.data(), 4096, nullptr));
  hvqCAVLCEncMBSyntax syn;
  syn.SetBitstream(bs.get());
  hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(2, false), 0u);
  hvqEncMbCursor cursor;
  cursor.SetAddress(planes, 0);
  hvqEncMbContext ctx;
  ctx.width_mbs = 2;
  hvqEncResidual res;
  res.Bind(cursor.nz_count[0]);
  std::unique_ptr<hvqCResidualWriter> w(
      hvqCResidualWriter::Create(0, nullptr, &ctx, &syn, &res, &cursor, nullptr));
  ASSERT_NE(w, nullptr);
  const int counts[4] = {1, 2, 4, 0};  // parts of 8x8 block 1 (blocks 4..7)
  for (int j = 0; j < 4; ++j) {
    int16_t s[16] = {};
    for (int i = 0; i < counts[j]; ++i) s[i] = 1;
    cursor.nz_count[0][LumaRaster(4 + j)] = Pack(&res.luma_rec[4 + j], s, 16);
  }
  ctx.cbp_luma = 2;
  ASSERT_EQ(w->WriteLuma(1), 0u);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(cursor.nz_count[0][LumaRaster(4 + j)], 7) << j;
  // Block 5 (raster 3) and block 7 (raster 7) keep 2 and 0 in the cache's right column.
  EXPECT_EQ(ctx.nz_cache[1][7], 2);
  EXPECT_EQ(ctx.nz_cache[2][7], 0);
  auto* cavlc = static_cast<hvqCResidualCAVLCWriter*>(w.get());
  ctx.mb.neighbour_avail = kLeft;
  cursor.SetAddress(planes, 1);
  std::memset(cursor.nz_count[0], 0, 24);
  cavlc->LoadLumaCache();
  EXPECT_EQ(cavlc->Nc(1, 4), 2);  // left alone: block 5's own count
  EXPECT_EQ(cavlc->Nc(2, 4), 0);
}

TEST(EncResidual, NcFromTheLeftAloneWhenTheTopIsInAnotherSlice) {
  hvqCAVLCEncMBSyntax syn;
  hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(4, false), 0u);
  hvqEncMbCursor cursor;
  cursor.SetAddress(planes, 3);
  hvqEncMbContext ctx;
  ctx.width_mbs = 2;
  hvqEncResidual res;
  auto* w = static_cast<hvqCResidualCAVLCWriter*>(
      hvqCResidualWriter::Create(0, nullptr, &ctx, &syn, &res, &cursor, nullptr));
  ASSERT_NE(w, nullptr);
  uint32_t bottom = 0x09090909u;
  ctx.bottom_counts = &bottom;
  for (int r = 1; r <= 4; ++r) ctx.nz_cache[r][7] = static_cast<uint8_t>(r);  // previous MB
  // Left available, top in another slice: blocks 0, 1, 4, 5 see the left entry or nothing.
  ctx.mb.neighbour_avail = kLeft;
  w->LoadLumaCache();
  EXPECT_EQ(w->Nc(1, 4), 1);  // block 0: left only
  EXPECT_EQ(w->Nc(1, 5), 0);  // block 1: current block 0 has 0, top unavailable: 0
  EXPECT_EQ(w->Nc(2, 4), 1);  // block 2: (2 + 0 + 1) >> 1
  // Both available: the average rounded up.
  for (int r = 1; r <= 4; ++r) ctx.nz_cache[r][7] = static_cast<uint8_t>(r);
  ctx.mb.neighbour_avail = kLeft | kTop;
  w->LoadLumaCache();
  EXPECT_EQ(w->Nc(1, 4), 5);  // (1 + 9 + 1) >> 1
  EXPECT_EQ(w->Nc(1, 5), 5);  // (0 + 9 + 1) >> 1
  // Neither: 0.
  ctx.mb.neighbour_avail = 0;
  w->LoadLumaCache();
  EXPECT_EQ(w->Nc(1, 4), 0);
  // Chroma: top from the top macroblock's entries 18-19 / 22-23, left from 17, 19 / 21, 23.
  for (int i = 16; i < 24; ++i) {
    planes.nz_count[1][i] = static_cast<uint8_t>(i);
    planes.nz_count[2][i] = static_cast<uint8_t>(i + 10);
  }
  ctx.mb.neighbour_avail = kLeft | kTop;
  w->LoadChromaCache();
  EXPECT_EQ(w->Nc(1, 1), (27 + 18 + 1) >> 1);  // Cb block 0: left 17 + 10, top 18
  EXPECT_EQ(w->Nc(4, 2), (0 + 23 + 1) >> 1);   // Cr block 1: left is Cr block 0 (0), top 23
  ctx.mb.neighbour_avail = kLeft;
  w->LoadChromaCache();
  EXPECT_EQ(w->Nc(1, 1), 27);
  delete w;
}

// A syntax writer that records the CABAC residual calls.
class Recorder : public hvqCAVLCEncMBSyntax {
 public:
  struct Call {
    const hvqEncCoeffBlock* block;
    int cat, idx, intra;
  };
  std::vector<Call> calls;
  hvq::Result WriteResidualBlockCabac(const hvqEncCoeffBlock* b, int cat, int idx, int intra) override {
    calls.push_back({b, cat, idx, intra});
    return 0;
  }
};

TEST(EncResidual, CabacBlockOrderCategoriesAndIndices) {
  Recorder rec;
  hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(1, false), 0u);
  hvqEncMbCursor cursor;
  cursor.SetAddress(planes, 0);
  hvqEncMbContext ctx;
  hvqEncResidual res;
  hvqCResidualWriter* w = hvqCResidualWriter::Create(1, nullptr, &ctx, &rec, &res, &cursor, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(dynamic_cast<hvqCResidualCABACWriter*>(w), nullptr);
  // Intra 16x16 with AC: DC (0, 0) then AC blocks in block order with their raster indices.
  ctx.cbp_luma = 15;
  ASSERT_EQ(w->WriteLuma16x16(), 0u);
  ASSERT_EQ(rec.calls.size(), 17u);
  EXPECT_EQ(rec.calls[0].block, &res.luma_rec[16]);
  EXPECT_EQ(rec.calls[0].cat, 0);
  EXPECT_EQ(rec.calls[0].intra, 1);
  EXPECT_EQ(rec.calls[3].cat, 1);
  EXPECT_EQ(rec.calls[3].idx, 4);  // block 2 is raster 4
  EXPECT_EQ(rec.calls[5].idx, 2);  // block 4 is raster 2
  // Without AC only the DC.
  rec.calls.clear();
  ctx.cbp_luma = 0;
  ASSERT_EQ(w->WriteLuma16x16(), 0u);
  EXPECT_EQ(rec.calls.size(), 1u);
  // Inter luma: 8x8 blocks 1 and 2 as category 5 at indices 4 and 8, or their 4x4 blocks.
  rec.calls.clear();
  ctx.cbp_luma = 6;
  w->intra = 0;
  ASSERT_EQ(w->WriteLuma(1), 0u);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0].cat, 5);
  EXPECT_EQ(rec.calls[0].idx, 4);
  EXPECT_EQ(rec.calls[0].block, &res.luma_rec[4]);
  EXPECT_EQ(rec.calls[1].idx, 8);
  EXPECT_EQ(rec.calls[1].intra, 0);
  rec.calls.clear();
  w->intra = 1;
  ASSERT_EQ(w->WriteLuma(0), 0u);
  ASSERT_EQ(rec.calls.size(), 8u);
  EXPECT_EQ(rec.calls[0].cat, 2);
  EXPECT_EQ(rec.calls[0].idx, 2);  // block 4
  EXPECT_EQ(rec.calls[7].idx, 13);  // block 11
  EXPECT_EQ(rec.calls[7].intra, 1);
  // Chroma: DC of Cb and Cr (category 3, 0 and 1), AC only with cbpChroma 2 (category 4, 0..7).
  for (int cbp = 1; cbp <= 2; ++cbp) {
    rec.calls.clear();
    ctx.cbp_chroma = static_cast<uint8_t>(cbp);
    ASSERT_EQ(w->WriteChroma(), 0u);
    ASSERT_EQ(rec.calls.size(), cbp == 1 ? 2u : 10u);
    EXPECT_EQ(rec.calls[1].cat, 3);
    EXPECT_EQ(rec.calls[1].idx, 1);
    EXPECT_EQ(rec.calls[1].block, &res.chroma_rec[1][4]);
    if (cbp == 2) {
      EXPECT_EQ(rec.calls[9].cat, 4);
      EXPECT_EQ(rec.calls[9].idx, 7);
      EXPECT_EQ(rec.calls[9].block, &res.chroma_rec[1][3]);
    }
  }
  delete w;
}

TEST(EncResidual, MissingBitstreamFailsAndNullArgumentsAreRefused) {
  hvqCAVLCEncMBSyntax syn;  // no bitstream
  hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(1, false), 0u);
  hvqEncMbCursor cursor;
  cursor.SetAddress(planes, 0);
  hvqEncMbContext ctx;
  hvqEncResidual res;
  res.Bind(cursor.nz_count[0]);
  hvq::Result r = 0;
  EXPECT_EQ(hvqCResidualWriter::Create(0, nullptr, &ctx, nullptr, &res, &cursor, &r), nullptr);
  EXPECT_TRUE(hvq::Failed(r));
  hvqCResidualWriter* w = hvqCResidualWriter::Create(0, nullptr, &ctx, &syn, &res, &cursor, &r);
  ASSERT_NE(w, nullptr);
  ctx.cbp_chroma = 1;
  EXPECT_TRUE(hvq::Failed(w->WriteChroma()));
  delete w;
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

TEST(EncMbData, RecordArraysAndAliases) {
  ns_avc::hvqEncMbDataRecord rec;
  EXPECT_TRUE(hvq::Failed(rec.Allocate(0, 0)));
  ASSERT_EQ(rec.Allocate(8160, 0), 0u);  // 1920x1088
  EXPECT_EQ(rec.sc_word, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(rec.mv) % 32, 0u);
  EXPECT_EQ(sizeof(rec.mv[0]), 4u);
  rec.mv[8159] = {-4, 7};
  EXPECT_EQ(rec.word[8159], 0u);
  ASSERT_EQ(rec.Allocate(99, 1), 0u);
  ASSERT_NE(rec.sc_word, nullptr);
  EXPECT_EQ(rec.sc_word[98], 0u);
  EXPECT_EQ(rec.count, 99);
  rec.Free();
  rec.Free();  // twice is harmless
  EXPECT_EQ(rec.mb_type, nullptr);
  // The encoder's plane names reach the shared planes.
  ns_avc::hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(4, true), 0u);
  ns_avc::hvqEncMbCursor cur;
  cur.SetAddress(planes, 2);
  cur.cabacCbp()[0] = 63;
  EXPECT_EQ(planes.cbp[2], 63u);
  EXPECT_EQ(cur.totalCoeff(), cur.nz_count);
  EXPECT_EQ(planes.cabacCodedFlags(), planes.cbf);
  EXPECT_EQ(planes.auxWord(), planes.cost);
}

}  // namespace
}  // namespace codec_test
