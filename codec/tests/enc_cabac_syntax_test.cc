// The encoder's CABAC macroblock syntax writer and CABAC residual writer: macroblock sequences of
// I and P slices with every element, read back by codec I's CABAC syntax reader and residual
// parser, which derive their contexts from their own planes; the screen-content text bin and raw
// writes; the binarisation cases.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/nal.h"
#include "codec/avc/reconstruction.h"
#include "codec/encoder/mb_syntax.h"
#include "codec/encoder/residual_writer.h"
#include "codec/encoder/trans_quant_kernels.h"
#include "codec/tests/cabac_encoder.h"
#include "codec/tests/wrapped_syntax.h"
#include "codec/util/cpu.h"

namespace codec_test {
namespace {

using namespace ns_avc;

// Random slices of twelve macroblocks pass through the encoder's syntax and residual writers into
// one buffer, and each macroblock's choices stay in an Mb record. The decoder's classes then take
// the same buffer, replaying the records in order, and each element and coefficient block is
// compared with what was written. Writer and reader share nothing but the bytes, the slice
// parameters, the neighbour masks and the recorded types and partitions, so both sides must reset
// and fill their planes alike before each element whose context depends on them. The smaller tests
// build a single macroblock with OneMb, finish it, and check its bins, context states or bytes
// directly.
constexpr int kW = 4, kH = 3, kCount = kW * kH;

// Unless nonempty is set, one block in four stays all zero. Otherwise a density of 1 fills all
// positions and a density of 6 about one in six. Of the magnitudes, 60 percent are 1, 30 percent
// are 2 to 15, and the rest are 1 to 3000, so short prefixes and long escape suffixes both come
// up.
void RandomCoeffs(std::mt19937& g, int16_t* s, int n, bool nonempty) {
  std::memset(s, 0, sizeof(int16_t) * n);
  if (!nonempty && g() % 4 == 0) return;
  const int density = 1 + static_cast<int>(g() % 6);
  for (int i = 0; i < n; ++i) {
    if (g() % density != 0) continue;
    const int r = static_cast<int>(g() % 100);
    const int v = r < 60 ? 1 : r < 90 ? 2 + static_cast<int>(g() % 14) : 1 + static_cast<int>(g() % 3000);
    s[i] = static_cast<int16_t>(g() % 2 ? -v : v);
  }
  if (nonempty) {
    // A sparse draw can select no position at all, so one random position is then forced to -1 or
    // 5.
    bool any = false;
    for (int i = 0; i < n; ++i) any |= s[i] != 0;
    if (!any) s[g() % n] = static_cast<int16_t>(g() % 2 ? -1 : 5);
  }
}

// Turns scan-order coefficients into the level and run form the residual writer takes. The length
// must be 4, 15, 16 or 64, since any other value falls through to the 64 kernel. An empty block
// gets zero counts and its levels and runs are left untouched.
void CabacSyntaxPack(hvqEncCoeffBlock* b, const int16_t* s, int n) {
  int32_t last = 0;
  bool any = false;
  for (int i = 0; i < n; ++i) any |= s[i] != 0;
  b->total_coeff = 0;
  b->total_zeros = 0;
  if (!any) return;
  b->total_coeff = n == 4 ? run_level_4_c(b->levels, b->runs, &last, s)
                   : n == 15 ? run_level_15_c(b->levels, b->runs, &last, s)
                   : n == 16 ? run_level_16_c(b->levels, b->runs, &last, s)
                             : run_level_64_c(b->levels, b->runs, &last, s);
  // The zeros counted are those before the last non-zero coefficient. With non-zero values at
  // positions 0 and 3, last is 3 and total_coeff is 2, which gives 3 + 1 - 2 = 2.
  b->total_zeros = static_cast<uint8_t>(last + 1 - b->total_coeff);
}

// One partition of an inter macroblock: its top-left 4x4 block (raster), size in 4x4 blocks.
struct Part {
  int blk, w, h;
  // Horizontal difference first, then vertical. Partitions leaves both at zero and the caller
  // fills them in.
  int16_t mvd[2];
};

// What was written for one macroblock, kept as the expected values for the read-back. Fields that
// a type does not use keep their zero defaults, which the comparison relies on for blocks that are
// absent from the stream.
struct Mb {
  int type = MB_P_SKIP;  // internal code
  int mb_type = 0;       // as written
  uint8_t cbp = 0;
  int qp_delta = 0;
  int t8 = 0;
  int chroma_mode = 0;
  // Indexed in coding order of the 4x4 blocks; rem is written only where prev_flag is 0.
  int prev_flag[16] = {}, rem[16] = {};
  uint8_t sub[4] = {};
  // One reference index for each 8x8 quadrant, so a partition covering several quadrants repeats
  // its index in each.
  int8_t ref[4] = {};
  std::vector<Part> parts;
  int16_t luma[16][64] = {};  // raster blocks (8x8: at the quadrant's first block), scan order
  int16_t dc[16] = {};
  int16_t cdc[2][4] = {};
  // By chroma plane, then 4x4 block, holding the 15 coefficients that follow the DC in scan order.
  int16_t cac[2][4][15] = {};
  uint8_t pcm[384] = {};
};

// The partitions of an inter type, in the order the syntax writes them.
std::vector<Part> Partitions(int type, const uint8_t sub[4]) {
  std::vector<Part> p;
  if (type == 0) p.push_back({0, 4, 4, {}});
  if (type == 1) p = {{0, 4, 2, {}}, {8, 4, 2, {}}};
  if (type == 2) p = {{0, 2, 4, {}}, {2, 2, 4, {}}};
  if (type == 3) {
    // Raster index of each quadrant's first 4x4 block in a row of four: the right quadrants start
    // 2 further on, the lower ones 8 further on.
    const int base[4] = {0, 2, 8, 10};
    for (int q = 0; q < 4; ++q) {
      const int b = base[q];
      switch (sub[q]) {
        case 0: p.push_back({b, 2, 2, {}}); break;
        // Two partitions stacked vertically: the second starts one row of 4x4 blocks lower, which
        // is 4 further in raster order.
        case 1: p.push_back({b, 2, 1, {}}); p.push_back({b + 4, 2, 1, {}}); break;
        case 2: p.push_back({b, 1, 2, {}}); p.push_back({b + 1, 1, 2, {}}); break;
        default:
          for (int o : {0, 1, 4, 5}) p.push_back({b + o, 1, 1, {}});
      }
    }
  }
  return p;
}

// Repeats the difference over each 4x4 block the partition covers, because a neighbour's context
// is looked up by 4x4 block. A partition at block 8, four wide and two high, fills entries 8 to
// 15.
void FillMvd(hvqMv* plane, const Part& p) {
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) plane[p.blk + 4 * y + x] = {p.mvd[0], p.mvd[1]};
  }
}

// Three in ten are zero, four in ten have a magnitude below 12, and the rest go up to 1999. This
// reaches both sides of the prefix limit of 9 and a spread of neighbour sums for the context
// choice.
int16_t RandomMvd(std::mt19937& g) {
  const int r = static_cast<int>(g() % 10);
  const int m = r < 3 ? 0 : r < 7 ? static_cast<int>(g() % 12) : static_cast<int>(g() % 2000);
  return static_cast<int16_t>(g() % 2 ? -m : m);
}

// A block as the residual steps left it: the parser's own block, or the reconstruction's table
// entry of stored coefficients.
struct Left {
  const hvqResidualBlock* own;
  const hvqCoefBlock* entry;
  // Number of coefficient values to compare: 4 for chroma DC, 64 for an 8x8 block, otherwise 16.
  int stored;
};

// The block holds the count scanned coefficients want from scan position start at their
// raster positions (scan: raster position by scan position, null for a chroma DC block's
// 2x2 raster) and nothing else; its count is want's non-zero count, its last position the
// scan position (own block) or the raster position (table entry, 0 when empty) of want's last
// non-zero coefficient.
void ExpectLeft(const Left& got, bool tables, const int16_t* want, int count, int start, const uint8_t* scan,
                const std::string& at) {
  // Starts as all zeros, so a stray coefficient outside the wanted positions fails the comparison
  // too.
  std::vector<int16_t> raster(got.stored, 0);
  int nonzero = 0, last_scan = 0;
  for (int i = 0; i < count; ++i) {
    if (want[i] == 0) continue;
    // An AC block has count 15 and start 1, so want[2] belongs at scan[3] and, if it is the last
    // non-zero value, makes last_scan 3.
    raster[scan != nullptr ? scan[start + i] : start + i] = want[i];
    ++nonzero;
    last_scan = start + i;
  }
  const int16_t* coefs = tables ? got.entry->coefs : got.own->coeff;
  // A fatal assertion here leaves only this helper; the calling test carries on with its next
  // check.
  for (int i = 0; i < got.stored; ++i) ASSERT_EQ(coefs[i], raster[i]) << at << " position " << i;
  if (tables) {
    ASSERT_EQ(got.entry->nonzero, nonzero) << at;
    ASSERT_EQ(got.entry->last_pos, nonzero != 0 ? (scan != nullptr ? scan[last_scan] : last_scan) : 0) << at;
  } else {
    ASSERT_EQ(got.own->total, nonzero) << at;
    ASSERT_EQ(got.own->last, last_scan) << at;
  }
}

// Parameter: bit 0 screen content, bit 1 the residual steps over a wrapped reader, bit 2 the
// steps writing the reconstruction's tables, bit 3 the reader made under the plain feature word
// (its plain road; else the machine's, BMI2 where the processor has it).
class CabacSequence : public ::testing::TestWithParam<int> {};

TEST_P(CabacSequence, ReadBackByTheDecoder) {
  const bool screen = (GetParam() & 1) != 0;
  const bool wrapped = (GetParam() & 2) != 0;
  const bool tables = (GetParam() & 4) != 0;
  const bool plain = (GetParam() & 8) != 0;
  // The seed depends on bit 0 alone and only the writing half draws from the generator, so the
  // eight parameters that share that bit decode identical slices through different roads.
  std::mt19937 g(19124 + (GetParam() & 1));
  for (int run = 0; run < 150; ++run) {
    const bool islice = run % 2 == 0;
    const int init_table = islice ? 3 : static_cast<int>(g() % 3);
    const int slice_qp = static_cast<int>(g() % 52);
    std::vector<uint8_t> buf(1 << 17);
    std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(buf.data(), 1 << 17, nullptr));
    hvqEncMbPlanes planes;
    ASSERT_EQ(planes.Allocate(kCount, false), 0u);
    hvqEncMbCursor cur;
    hvqEncMbContext ctx;
    ctx.width_mbs = kW;
    // Starts as a failure value, so the check below proves that Create stored its success code.
    hvq::Result result = 1;
    std::unique_ptr<hvqCABACEncMBSyntax> syn(hvqCABACEncMBSyntax::Create(screen, nullptr, &ctx, &cur, &result));
    ASSERT_NE(syn, nullptr);
    ASSERT_EQ(result, 0u);
    syn->SetBitstream(bs.get());
    hvqEncResidual res;
    std::unique_ptr<hvqCResidualWriter> rw(hvqCResidualWriter::Create(1, nullptr, &ctx, syn.get(), &res, &cur, nullptr));
    ASSERT_NE(rw, nullptr);
    ASSERT_EQ(syn->StartSlice(init_table, slice_qp), 0u);
    std::vector<uint8_t> avail(kCount);
    std::vector<Mb> mbs(kCount);
    for (int n = 0; n < kCount; ++n) {
      const int x = n % kW, y = n / kW;
      // Macroblocks at the left or top edge never claim that neighbour, and inside the picture
      // each one is dropped one time in five, as at a slice boundary. The mask is kept because the
      // reader has to pick its contexts with the same one.
      avail[n] = static_cast<uint8_t>(((x > 0 && g() % 5) ? kLeft : 0) | ((y > 0 && g() % 5) ? kTop : 0));
      Mb& m = mbs[n];
      cur.SetAddress(planes, n);
      // Follows SetAddress because the count array belongs to the current macroblock; without
      // binding again, the counts would land in the previous one's entry.
      res.Bind(cur.nz_count[0]);
      ctx.mb.neighbour_avail = avail[n];
      // InitMbContext's CABAC part.
      cur.cbp[0] = 0;
      cur.cbf[0] = 0;
      cur.chroma_mode[0] = 0;
      std::memset(cur.mvd[0], 0, sizeof(hvqMv) * 16);
      std::memset(cur.nz_count[0], 0, 24);
      // Filling the bytes with -1 marks all four quadrants as having no reference until an inter
      // type stores its own.
      std::memset(cur.ref_idx[0], -1, 4);
      int pick = static_cast<int>(g() % 10);
      if (islice && pick < 3) pick += 3;
      if (screen && pick == 9) {
        m.type = MB_TEXT;
      } else if (pick < 2) {
        m.type = MB_P_SKIP;
      } else if (pick < 6) {
        m.type = static_cast<int>(g() % 4);
      } else if (pick < 8) {
        m.type = g() % 2 ? MB_I_4x4 : MB_I_16x16;
      } else {
        m.type = g() % 4 ? MB_I_16x16 : MB_I_PCM;
      }
      // Later macroblocks choose contexts from their neighbours' types in this plane, so the type
      // is stored for skipped and text macroblocks as well.
      cur.mb_type[0] = static_cast<uint8_t>(m.type);
      const int ioff = islice ? 0 : 5;
      if (!islice) {
        ASSERT_EQ(syn->WriteSkipFlag(m.type == MB_P_SKIP), 0u);
      }
      if (m.type == MB_P_SKIP) {
        // The flag follows each macroblock, skipped ones included, and is 1 only for the last,
        // here n = 11.
        ASSERT_EQ(syn->WriteEndOfSlice(n == kCount - 1), 0u);
        continue;
      }
      if (m.type == MB_TEXT) {
        m.mb_type = ioff + 26;
        ASSERT_EQ(syn->WriteMbType(m.mb_type, islice), 0u);
        ASSERT_EQ(syn->WriteEndOfSlice(n == kCount - 1), 0u);
        continue;
      }
      if (m.type == MB_I_PCM) {
        m.mb_type = ioff + 25;
        ASSERT_EQ(syn->WriteMbType(m.mb_type, islice), 0u);
        // The 256 luma and 128 chroma samples lie in the stream as plain aligned bytes outside the
        // arithmetic code. The coder therefore has to be restarted after them, before the
        // end-of-slice flag is written.
        bs->AlignWithZeros();
        for (int i = 0; i < 384; ++i) {
          m.pcm[i] = static_cast<uint8_t>(g());
          bs->WriteBits(8, m.pcm[i]);
        }
        syn->ResetCoder();
        cur.cbp[0] = kCabacCbpPcm;
        std::memset(cur.nz_count[0], 16, 24);
        ASSERT_EQ(syn->WriteEndOfSlice(n == kCount - 1), 0u);
        continue;
      }
      const bool intra = IsIntraMb(static_cast<uint8_t>(m.type));
      // The context of a coded-block flag with an unavailable neighbour depends on whether the
      // current macroblock is intra, so this is set before any residual is written.
      rw->intra = intra;
      uint8_t cbp_luma = static_cast<uint8_t>(g() % 16);
      const uint8_t cbp_chroma = static_cast<uint8_t>(g() % 3);
      if (m.type == MB_I_16x16) {
        cbp_luma = g() % 2 ? 15 : 0;
        const int pred = static_cast<int>(g() % 4);
        // Intra 16x16 folds its prediction mode and cbp into the type, and its luma cbp can only
        // be 0 or 15. In a P slice, mode 2 with chroma 1 and luma 15 gives 5 + 1 + 2 + 4 + 12 =
        // 24.
        m.mb_type = ioff + 1 + pred + 4 * cbp_chroma + (cbp_luma ? 12 : 0);
      } else if (m.type == MB_I_4x4) {
        m.mb_type = ioff;
      } else {
        m.mb_type = m.type;
      }
      // Luma takes the low four bits, one for each quadrant, and chroma the two above: luma 5 with
      // chroma 2 is 0x25.
      m.cbp = static_cast<uint8_t>(cbp_luma | (cbp_chroma << 4));
      ASSERT_EQ(syn->WriteMbType(m.mb_type, islice), 0u);
      if (m.type <= MB_P_8x8) {
        if (m.type == MB_P_8x8) {
          for (auto& s : m.sub) s = static_cast<uint8_t>(g() % 4);
          ASSERT_EQ(syn->WriteSubMbTypes(m.sub), 0u);
        }
        const int nparts = m.type == 0 ? 1 : m.type == 3 ? 4 : 2;
        // First quadrant of each partition by type: two stacked halves start at quadrants 0 and 2,
        // two side by side at 0 and 1. Type 3 does not use the table, as its partition number is
        // the quadrant.
        const int qs[3][4] = {{0}, {0, 2}, {0, 1}};
        for (int i = 0; i < nparts; ++i) {
          const int q = m.type == 3 ? i : qs[m.type][i];
          const int8_t r = static_cast<int8_t>(g() % 3 ? g() % 2 : g() % 5);
          m.ref[q] = r;
          if (m.type == 0) std::memset(m.ref, r, 4);
          if (m.type == 1) m.ref[q + 1] = r;
          if (m.type == 2) m.ref[q + 2] = r;
        }
        // The whole set is stored before the first index is written, while the reader stores one
        // at a time. Both see the same context, because a context looks only left and up, at
        // quadrants that come earlier in the order.
        std::memcpy(cur.ref_idx[0], m.ref, 4);
        for (int i = 0; i < nparts; ++i) {
          const int q = m.type == 3 ? i : qs[m.type][i];
          ASSERT_EQ(syn->WriteRefIdx(4, m.ref[q], q), 0u);
        }
        m.parts = Partitions(m.type, m.sub);
        for (Part& p : m.parts) {
          p.mvd[0] = RandomMvd(g);
          p.mvd[1] = RandomMvd(g);
          // The planes are likewise filled for all partitions ahead of writing; only blocks to the
          // left and above, already coded by then, affect a difference's context.
          FillMvd(cur.mvd[0], p);
        }
        for (const Part& p : m.parts) ASSERT_EQ(syn->WriteMvd(p.blk, p.mvd), 0u);
      } else {
        if (m.type == MB_I_4x4) {
          for (int k = 0; k < 16; ++k) {
            m.prev_flag[k] = static_cast<int>(g() % 2);
            ASSERT_EQ(syn->WritePrevIntraPredFlag(m.prev_flag[k]), 0u);
            if (!m.prev_flag[k]) {
              m.rem[k] = static_cast<int>(g() % 8);
              ASSERT_EQ(syn->WriteRemIntraPredMode(m.rem[k]), 0u);
            }
          }
        }
        m.chroma_mode = static_cast<int>(g() % 4);
        ASSERT_EQ(syn->WriteIntraChromaPredMode(m.chroma_mode), 0u);
      }
      if (m.type == MB_I_16x16) {
        // The pattern was already sent inside the type, so no cbp element is written and the plane
        // that later macroblocks consult is set by hand.
        cur.cbp[0] = m.cbp;
      } else {
        ASSERT_EQ(syn->WriteCbp(m.cbp), 0u);
        // The flag is sent only when there is luma residual to transform, and here only for the
        // three inter types without sub-partitions.
        if (cbp_luma && m.type < MB_P_8x8) {
          m.t8 = static_cast<int>(g() % 2);
          ASSERT_EQ(syn->WriteTransform8x8Flag(m.t8), 0u);
        }
      }
      ctx.cbp_luma = cbp_luma;
      ctx.cbp_chroma = cbp_chroma;
      // Intra 16x16 sends a QP delta even with a zero cbp, because its DC block is always present
      // in the syntax.
      if (m.cbp != 0 || m.type == MB_I_16x16) {
        // Covers -26 to 26, with about a third forced to zero so that the next delta's context
        // sees both zero and non-zero predecessors.
        m.qp_delta = static_cast<int>(g() % 53) - 26;
        if (g() % 3 == 0) m.qp_delta = 0;
        ASSERT_EQ(syn->WriteQpDelta(m.qp_delta), 0u);
        if (m.type == MB_I_16x16) {
          RandomCoeffs(g, m.dc, 16, false);
          CabacSyntaxPack(&res.luma_rec[16], m.dc, 16);
          for (int k = 0; k < 16; ++k) {
            // The writer's records go by coding order k, while the expected coefficients are filed
            // under the raster index.
            const int blk = LumaRaster(k);
            if (cbp_luma) RandomCoeffs(g, m.luma[blk], 15, false);
            // Packed even when cbp_luma is 0: the expected block is then all zero, and the record
            // is emptied of what an earlier macroblock left in it.
            CabacSyntaxPack(&res.luma_rec[k], m.luma[blk], 15);
          }
          ASSERT_EQ(rw->WriteLuma16x16(), 0u);
        } else if (cbp_luma) {
          for (int q = 0; q < 4; ++q) {
            // Records of uncoded quadrants are not refreshed and may hold earlier data, so the cbp
            // put in ctx above must be what keeps them out of the stream.
            if (!(cbp_luma & (1 << q))) continue;
            if (m.t8) {
              const int blk = LumaRaster(4 * q);
              // An 8x8 block has no coded-block flag of its own in 4:2:0 CABAC; its cbp bit says
              // it is coded, so it must hold at least one non-zero coefficient.
              RandomCoeffs(g, m.luma[blk], 64, true);
              CabacSyntaxPack(&res.luma_rec[4 * q], m.luma[blk], 64);
            } else {
              for (int j = 0; j < 4; ++j) {
                const int blk = LumaRaster(4 * q + j);
                RandomCoeffs(g, m.luma[blk], 16, false);
                CabacSyntaxPack(&res.luma_rec[4 * q + j], m.luma[blk], 16);
              }
            }
          }
          ASSERT_EQ(rw->WriteLuma(m.t8), 0u);
        }
        if (cbp_chroma) {
          for (int p = 0; p < 2; ++p) {
            RandomCoeffs(g, m.cdc[p], 4, false);
            CabacSyntaxPack(&res.chroma_rec[p][4], m.cdc[p], 4);
            // Chroma cbp 1 means DC only, and AC blocks follow only for 2. Record 4 of each plane
            // is its DC block.
            for (int j = 0; j < 4 && cbp_chroma == 2; ++j) {
              RandomCoeffs(g, m.cac[p][j], 15, false);
              CabacSyntaxPack(&res.chroma_rec[p][j], m.cac[p][j], 15);
            }
          }
          ASSERT_EQ(rw->WriteChroma(), 0u);
        }
      }
      ASSERT_EQ(syn->WriteEndOfSlice(n == kCount - 1), 0u);
    }
    bs->AlignWithZeros();
    // A marker behind the slice: the reader finds it only if it consumed exactly the bytes the
    // arithmetic coder produced.
    bs->WriteBits(8, 0xA5);
    bs->Flush();
    ASSERT_FALSE(bs->overflow());
    const int size = static_cast<int>(bs->cur - bs->begin);

    // The decoder over the same bytes, with its own planes.
    hvqMbInfoPlanes dp;
    ASSERT_EQ(dp.Allocate(kCount, false), 0u);
    hvqMbInfoCursor dc;
    // The decoder classes take the address of this pointer, so it and the cursor must outlive both
    // the syntax reader and the parser.
    hvqMbInfoCursor* holder = &dc;
    hvqMbContext dctx;
    dctx.mb_width = kW;
    hvq::Result dr = 0;
    ns_util::CpuOverride plain_word;
    plain_word.flags = 0;
    if (plain) ns_util::SetCpuOverride(&plain_word);
    std::unique_ptr<hvqCABACDecMBSyntax> ds(hvqCABACDecMBSyntax::Create(&dr, &dctx, &holder, screen));
    // Cleared straight after Create and before any assertion can leave the test, because the
    // override points at a local variable. The road is thus chosen during Create, and the decoding
    // below runs with the override off.
    ns_util::SetCpuOverride(nullptr);
    ASSERT_NE(ds, nullptr);
    // Only the plain side can be asserted, since the machine's own feature word may lack BMI2.
    if (plain) ASSERT_FALSE(ds->bmi2_road());
    hvqCDecBitstream reader;
    reader.Init(buf.data(), size);
    ds->reader = &reader;
    ds->InitSlice(init_table, slice_qp);
    hvqMbCoefficients coeff;
    WrappedSyntax wrap(ds.get());
    // The cast gives both arms of the conditional a common base type. Only the parser goes through
    // the wrapper; the test keeps calling ds directly, and both advance the same reader.
    hvqCResidualCABACParser parser(&dctx, &holder, wrapped ? static_cast<hvqIDecMBSyntax*>(&wrap) : ds.get(), &coeff);
    // The reconstruction's coefficient tables, laid out as the macroblock decoder lays them out.
    hvqCoefBlock luma_tab[17];
    hvqCoefBlock chroma_tab[10];
    alignas(32) int16_t luma_coefs[17 * 16];
    alignas(32) int16_t chroma_coefs[2 * (64 + 4)];
    // Sixteen values for each entry, placed back to back, let an 8x8 block at entry 4 * q run over
    // the space of four entries: quadrant 1 uses values 64 to 127.
    for (int k = 0; k < 17; ++k) luma_tab[k].coefs = luma_coefs + 16 * k;
    for (int c = 0; c < 2; ++c) {
      // Each plane takes 68 values: four AC blocks of 16, then 4 for the DC. The second plane's DC
      // therefore lies at 68 + 64 = 132 to 135.
      for (int k = 0; k < 5; ++k) chroma_tab[5 * c + k].coefs = chroma_coefs + 68 * c + 16 * k;
    }
    if (tables) parser.set_tables(luma_tab, chroma_tab);
    ASSERT_EQ(parser.writes_tables(), tables);
    for (int n = 0; n < kCount; ++n) {
      const Mb& m = mbs[n];
      const std::string at = "run " + std::to_string(run) + " mb " + std::to_string(n);
      dc.SetAddress(dp, n);
      dctx.neighbour_avail = avail[n];
      // The same starting state as the writer gave its planes; a leftover value would change a
      // context and put the rest of the slice out of step.
      dc.cbp[0] = 0;
      dc.cbf[0] = 0;
      dc.chroma_mode[0] = 0;
      std::memset(dc.mvd[0], 0, sizeof(hvqMv) * 16);
      std::memset(dc.ref_idx[0], -1, 4);
      std::memset(dc.nz_count[0], 0, 24);
      dc.mb_type[0] = static_cast<uint8_t>(m.type);
      if (!islice) {
        ASSERT_EQ(ds->ReadSkipFlag(), m.type == MB_P_SKIP ? 1u : 0u) << at;
      }
      if (m.type == MB_P_SKIP) {
        ASSERT_EQ(ds->EndOfSlice(), n == kCount - 1) << at;
        continue;
      }
      ASSERT_EQ(ds->ReadMbType(islice), static_cast<uint32_t>(m.mb_type)) << at;
      if (m.type == MB_TEXT) {
        // A text macroblock carries no QP delta, so the next delta has to be decoded with the
        // context of a zero predecessor.
        ds->ClearQpDeltaContext();
        ASSERT_EQ(ds->EndOfSlice(), n == kCount - 1) << at;
        continue;
      }
      if (m.type == MB_I_PCM) {
        reader.ByteAlign();
        for (int i = 0; i < 384; ++i) ASSERT_EQ(reader.ReadBits(8), m.pcm[i]) << at;
        ds->RestartEngine();
        // Luma 15 with chroma 2 in the layout of cbp, so later macroblocks see a fully coded
        // neighbour.
        dc.cbp[0] = 0x2F;
        dc.cbf[0] = 0x07FFFFFFu;
        std::memset(dc.nz_count[0], 16, 24);
        ASSERT_EQ(ds->EndOfSlice(), n == kCount - 1) << at;
        continue;
      }
      if (m.type <= MB_P_8x8) {
        if (m.type == MB_P_8x8) {
          uint8_t sub[4];
          ds->ReadSubMbTypes(sub);
          for (int q = 0; q < 4; ++q) ASSERT_EQ(sub[q], m.sub[q]) << at;
        }
        const int nparts = m.type == 0 ? 1 : m.type == 3 ? 4 : 2;
        const int qs[3][4] = {{0}, {0, 2}, {0, 1}};
        for (int i = 0; i < nparts; ++i) {
          const int q = m.type == 3 ? i : qs[m.type][i];
          ASSERT_EQ(ds->ReadRefIdx(4, q), static_cast<uint32_t>(m.ref[q])) << at;
          // Stored before the next read, because the following partition's context may look at
          // this quadrant.
          dc.ref_idx[0][q] = m.ref[q];
          if (m.type == 0) std::memset(dc.ref_idx[0], m.ref[0], 4);
          if (m.type == 1) dc.ref_idx[0][q + 1] = m.ref[q];
          if (m.type == 2) dc.ref_idx[0][q + 2] = m.ref[q];
        }
        for (const Part& p : m.parts) {
          hvqMv v{};
          ds->ReadMvd(p.blk, &v);
          ASSERT_EQ(v.x, p.mvd[0]) << at;
          ASSERT_EQ(v.y, p.mvd[1]) << at;
          // The partition's blocks must be filled before the next difference is read, since that
          // one may have them as its left or upper neighbour.
          FillMvd(dc.mvd[0], p);
        }
      } else {
        if (m.type == MB_I_4x4) {
          for (int k = 0; k < 16; ++k) {
            ASSERT_EQ(ds->ReadPrevIntraPredFlag(), static_cast<uint32_t>(m.prev_flag[k])) << at;
            if (!m.prev_flag[k]) {
              ASSERT_EQ(ds->ReadRemIntraPredMode(), static_cast<uint32_t>(m.rem[k])) << at;
            }
          }
        }
        ASSERT_EQ(ds->ReadIntraChromaPredMode(), static_cast<uint32_t>(m.chroma_mode)) << at;
        dc.chroma_mode[0] = static_cast<uint8_t>(m.chroma_mode);
      }
      if (m.type != MB_I_16x16) {
        ASSERT_EQ(ds->ReadCbp(), m.cbp) << at;
        if ((m.cbp & 15) && m.type < MB_P_8x8) {
          ASSERT_EQ(ds->ReadTransform8x8Flag(), static_cast<uint32_t>(m.t8)) << at;
          if (m.t8) dc.cbf[0] |= kCbfTransform8x8;
        }
      }
      dc.cbp[0] = m.cbp;
      // Mirrors the writer's condition: with no residual and no Intra 16x16 type there is no QP
      // delta to read.
      if (m.cbp == 0 && m.type != MB_I_16x16) {
        ASSERT_EQ(ds->EndOfSlice(), n == kCount - 1) << at;
        continue;
      }
      ASSERT_EQ(ds->ReadQpDelta(), m.qp_delta) << at;
      const bool intra = IsIntraMb(static_cast<uint8_t>(m.type));
      // Must agree with the intra flag given to the residual writer, or coded-block flags beside
      // unavailable neighbours are decoded with another context.
      parser.set_mb_flags(intra ? uint32_t{kResidualIntraMb} : 0u);
      hvqResidualState s;
      s.cbp_luma = m.cbp & 15;
      s.cbp_chroma = (m.cbp >> 4) & 3;
      s.transform8x8 = static_cast<uint8_t>(m.t8);
      if (tables) {
        // Junk where the steps must write.
        std::memset(luma_coefs, 0x77, sizeof(luma_coefs));
        std::memset(chroma_coefs, 0x77, sizeof(chroma_coefs));
        for (hvqCoefBlock& t : luma_tab) t.nonzero = t.last_pos = 0xEE;
        for (hvqCoefBlock& t : chroma_tab) t.nonzero = t.last_pos = 0xEE;
      }
      // Block k of the luma blocks in block order (raster index blk), the Intra 16x16 DC, a
      // chroma DC or AC block as the steps left it: the parser's own block or the table entry.
      const auto luma = [&](int blk, int k) { return Left{&coeff.luma[blk], &luma_tab[k], 16}; };
      if (m.type == MB_I_16x16) {
        ASSERT_EQ(parser.ParseIntra16x16(s), 0u) << at;
        // The residual steps store the coefficients at their raster positions.
        ExpectLeft(Left{&coeff.luma_dc, &luma_tab[kLumaDcBlock], 16}, tables, m.dc, 16, 0, kZigzag4x4, at);
        for (int k = 0; k < 16; ++k) {
          const int blk = LumaRaster(k);
          // With a zero luma cbp the count is 0, so the check demands an empty block rather than
          // skipping it. The parser has to clear AC blocks that are not in the stream.
          ExpectLeft(luma(blk, k), tables, m.luma[blk], s.cbp_luma ? 15 : 0, 1, kZigzag4x4, at + " blk " + std::to_string(blk));
        }
      } else if (s.cbp_luma) {
        ASSERT_EQ(parser.ParseLuma(s), 0u) << at;
        for (int k = 0; k < 16; ++k) {
          const int q = k / 4, blk = LumaRaster(k);
          // Blocks of uncoded quadrants are not checked, so nothing is assumed about what the
          // parser leaves there.
          if (!(s.cbp_luma & (1 << q))) continue;
          // With the 8x8 transform, all 64 coefficients are held by the quadrant's first block.
          if (m.t8 && k != 4 * q) continue;
          const Left got = m.t8 ? Left{&coeff.luma[blk], &luma_tab[k], 64} : luma(blk, k);
          ExpectLeft(got, tables, m.luma[blk], m.t8 ? 64 : 16, 0, m.t8 ? kZigzag8x8 : kZigzag4x4, at + " blk " + std::to_string(blk));
        }
      }
      if (s.cbp_chroma) {
        ASSERT_EQ(parser.ParseChroma(s), 0u) << at;
        for (int p = 0; p < 2; ++p) {
          ExpectLeft(Left{&coeff.chroma_dc[p], &chroma_tab[5 * p + 4], 4}, tables, m.cdc[p], 4, 0, nullptr, at);
          for (int j = 0; j < 4; ++j) {
            // For a chroma cbp of 1 the AC blocks are absent from the stream but still expected to
            // be empty.
            ExpectLeft(Left{&coeff.chroma_ac[4 * p + j], &chroma_tab[5 * p + j], 16}, tables, m.cac[p][j],
                       s.cbp_chroma == 2 ? 15 : 0, 1, kZigzag4x4, at + " chroma " + std::to_string(4 * p + j));
          }
        }
      }
      ASSERT_EQ(ds->EndOfSlice(), n == kCount - 1) << at;
    }
    ASSERT_FALSE(ds->failed());
    // The slice ended in the byte where the writer's flush did.
    reader.ByteAlign();
    ASSERT_EQ(reader.ReadBits(8), 0xA5u) << run;
  }
}


// A writer over one macroblock of a 2x2 picture, and a bin-by-bin reader of what it wrote.
struct OneMb {
  // Declared ahead of bs, whose initialiser takes this buffer's address; members are initialised
  // in declaration order.
  std::vector<uint8_t> buf = std::vector<uint8_t>(4096);
  std::unique_ptr<hvqCEncBitstream> bs{hvqCEncBitstream::Create(buf.data(), 4096, nullptr)};
  hvqEncMbPlanes planes;
  hvqEncMbCursor cur;
  hvqEncMbContext ctx;
  std::unique_ptr<hvqCABACEncMBSyntax> syn;
  hvqCDecBitstream reader;
  hvqCabacEngine engine;
  // The reader's own context states, started from the same table and QP as the writer's and
  // adapted as bins are decoded.
  uint8_t dctx[460] = {};
  explicit OneMb(int screen, int mb = 0, uint8_t avail = 0) {
    EXPECT_EQ(planes.Allocate(4, false), 0u);
    cur.SetAddress(planes, mb);
    ctx.width_mbs = 2;
    ctx.mb.neighbour_avail = avail;
    syn.reset(hvqCABACEncMBSyntax::Create(screen, nullptr, &ctx, &cur, nullptr));
    syn->SetBitstream(bs.get());
    EXPECT_EQ(syn->StartSlice(3, 26), 0u);
    for (int i = 0; i < 460; ++i) dctx[i] = CabacInitialContext(3, 26, i);
  }
  // Ends the slice, flushes, and starts the bin reader at the first byte. Call it once, after the
  // last write and before the first Bin; the returned bytes are a copy.
  std::vector<uint8_t> Finish() {
    EXPECT_EQ(syn->WriteEndOfSlice(1), 0u);
    bs->Flush();
    std::vector<uint8_t> out(buf.begin(), buf.begin() + (bs->cur - bs->begin));
    reader.Init(buf.data(), static_cast<int>(bs->cur - bs->begin));
    engine.Start(&reader);
    return out;
  }
  // Decoding adapts the chosen context, so bins must be requested in the order they were written
  // and with the same indices.
  uint32_t Bin(int ctx_idx) { return engine.DecodeDecision(&dctx[ctx_idx]); }
};

TEST(EncCabacSyntax, MvdPrefixAndSuffixBins) {
  for (int v : {8, -8, 9, -9}) {
    OneMb t(0);
    const int16_t mvd[2] = {static_cast<int16_t>(v), 0};
    ASSERT_EQ(t.syn->WriteMvd(0, mvd), 0u);
    t.Finish();
    EXPECT_EQ(t.Bin(40), 1u) << v;
    // Context increments of the prefix bins after the first. A magnitude of 8 is eight ones and a
    // closing zero, whereas 9 fills all nine prefix bins with ones and goes on to a bypass suffix.
    const int inc[8] = {3, 4, 5, 6, 6, 6, 6, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.Bin(40 + inc[i]), i < 7 || v == 9 || v == -9 ? 1u : 0u) << v << " " << i;
    if (v == 9 || v == -9) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(t.engine.DecodeBypass(), 0u) << v;  // order-3 suffix of 0
    }
    EXPECT_EQ(t.engine.DecodeBypass(), v < 0 ? 1u : 0u) << v;
    // The vertical difference is zero, a single 0 bin in its own context range.
    EXPECT_EQ(t.Bin(47), 0u);
    EXPECT_EQ(t.engine.DecodeTerminate(), 1u);
  }
}

TEST(EncCabacSyntax, LevelPrefixAndSuffixBins) {
  for (int abs_m1 : {13, 14}) {
    OneMb t(0);
    int16_t s[16] = {};
    // The syntax codes the magnitude minus one, so the levels are 14 and 15, on either side of the
    // prefix limit of 14 ones.
    s[0] = static_cast<int16_t>(abs_m1 + 1);
    int16_t lv[16];
    uint8_t rn[16];
    hvqEncCoeffBlock b{lv, rn, 0, 0};
    CabacSyntaxPack(&b, s, 16);
    ASSERT_EQ(t.syn->WriteResidualBlockCabac(&b, 2, 0, 1), 0u);
    t.Finish();
    EXPECT_EQ(t.Bin(85 + 8 + 3), 1u);  // coded_block_flag, both neighbours unavailable in an intra MB
    EXPECT_EQ(t.Bin(134 + 0), 1u);     // significant at 0
    EXPECT_EQ(t.Bin(195 + 0), 1u);     // and last
    EXPECT_EQ(t.Bin(247 + 1), 1u);     // first bin
    // With the first bin this makes abs_m1 ones. 13 is closed by a zero, while 14 uses up the
    // prefix and continues with a suffix.
    for (int i = 0; i < abs_m1 - 1; ++i) EXPECT_EQ(t.Bin(247 + 5), 1u) << abs_m1 << " " << i;
    if (abs_m1 == 13) {
      EXPECT_EQ(t.Bin(247 + 5), 0u);
    } else {
      EXPECT_EQ(t.engine.DecodeBypass(), 0u);  // order-0 suffix of 0
    }
    EXPECT_EQ(t.engine.DecodeBypass(), 0u);  // sign
    EXPECT_EQ(t.engine.DecodeTerminate(), 1u);
    // Writing a coded block also records it in the current macroblock's cbf, where later blocks
    // look for their context.
    EXPECT_EQ(t.cur.cbf[0], 1u);
  }
}

// The text bin: context by the text neighbours; with text macroblocks off the screen-content
// writer writes the plain writer's bits.
TEST(EncCabacSyntax, TextBinContextsAndTheSwitch) {
  // Macroblock 3 of a 2x2 picture: left 2, top 1.
  for (int left = 0; left < 2; ++left) {
    for (int top = 0; top < 2; ++top) {
      OneMb t(1, 3, kLeft | kTop);
      t.planes.mb_type[2] = left ? MB_TEXT : MB_I_16x16;
      t.planes.mb_type[1] = top ? MB_TEXT : MB_I_4x4;
      ASSERT_EQ(t.syn->WriteMbType(26, 1), 0u);
      // The cast holds because this OneMb was created with screen content on.
      auto* sc = static_cast<hvqScCABACEncMBSyntax*>(t.syn.get());
      const uint8_t initial[3] = {68, 9, 89};
      // Only the context of the neighbour count moved.
      for (int i = 0; i < 3; ++i) {
        if (i == left + top) EXPECT_NE(sc->textCtx[i], initial[i]);
        else EXPECT_EQ(sc->textCtx[i], initial[i]);
      }
      t.Finish();
      // Fresh copies of the initial states, since the writer's own have already moved on.
      uint8_t tc[3] = {68, 9, 89};
      EXPECT_EQ(t.engine.DecodeDecision(&tc[left + top]), 1u);
      // The end-of-slice bin comes directly after the text bin, so no further type bins were
      // written.
      EXPECT_EQ(t.engine.DecodeTerminate(), 1u);
    }
  }
  // textEnabled 0: the same bytes as the plain writer for I and P macroblock types.
  for (int is_i = 0; is_i < 2; ++is_i) {
    for (int type : {0, 1, 13, 24, 25}) {
      OneMb plain(0, 3, kLeft | kTop), sc(1, 3, kLeft | kTop);
      sc.syn->SetTextEnabled(0);
      ASSERT_EQ(plain.syn->WriteMbType(type + (is_i ? 0 : 5), is_i), 0u);
      ASSERT_EQ(sc.syn->WriteMbType(type + (is_i ? 0 : 5), is_i), 0u);
      // Type 25 is I_PCM, after which raw samples would follow and the coder would need a restart
      // before another bin. Finish is therefore not used; the bit positions and first eight bytes
      // are compared instead.
      if (type != 25) {
        EXPECT_EQ(plain.Finish(), sc.Finish()) << type;
      } else {
        plain.bs->Flush();
        sc.bs->Flush();
        EXPECT_EQ(plain.bs->BitPosition(), sc.bs->BitPosition());
        EXPECT_EQ(0, std::memcmp(plain.buf.data(), sc.buf.data(), 8));
      }
    }
  }
}

// The raw element writers, read back by the decoder's screen-content reader.
TEST(EncCabacSyntax, RawWritersReadBackByTheDecoder) {
  std::mt19937 g(19140);
  OneMb t(1);
  auto* sc = static_cast<hvqScCABACEncMBSyntax*>(t.syn.get());
  struct Op {
    int kind, n;
    int32_t v;
  };
  std::vector<Op> ops;
  uint8_t own[4] = {10, 60, 91, 124};
  for (int i = 0; i < 2000; ++i) {
    Op op{static_cast<int>(g() % 4), 1 + static_cast<int>(g() % 32), 0};
    if (op.kind == 0) op.v = static_cast<int32_t>(g() % 2);
    // For a context-coded bin, n is reused as the index of one of the four contexts.
    if (op.kind == 1) op.v = static_cast<int32_t>(g() % 2), op.n = static_cast<int>(g() % 4);
    // The full 32-bit width is handled apart, because shifting a 32-bit one by 32 is undefined.
    if (op.kind == 2) op.v = static_cast<int32_t>(op.n == 32 ? g() : g() & ((1u << op.n) - 1));
    // Four in five values lie in -100 to 99, the rest in -1000000 to 999999, which gives both
    // short and long codes.
    if (op.kind == 3) op.v = static_cast<int32_t>(g() % 5 ? static_cast<int>(g() % 200) - 100 : static_cast<int>(g() % 2000000) - 1000000);
    ops.push_back(op);
    switch (op.kind) {
      case 0: ASSERT_EQ(sc->WriteBypassFlag(op.v), 0u); break;
      case 1: ASSERT_EQ(sc->WriteBin(op.v, &own[op.n]), 0u); break;
      case 2: ASSERT_EQ(sc->WriteBypassBits(op.n, static_cast<uint32_t>(op.v)), 0u); break;
      default: ASSERT_EQ(sc->WriteSignedBypass(op.v), 0u); break;
    }
  }
  t.Finish();
  {
    // The standard's bit-by-bit encoder on the same bins.
    Encoder ref;
    uint8_t rc[4] = {10, 60, 91, 124};
    for (const Op& op : ops) {
      switch (op.kind) {
        case 0: ref.EncodeBypass(op.v); break;
        case 1: ref.EncodeDecision(&rc[op.n], op.v); break;
        case 2: EncodeBypassBits(&ref, static_cast<uint32_t>(op.v), op.n); break;
        default: EncodeBypassSe(&ref, op.v); break;
      }
    }
    ref.EncodeTerminate(1);
    const std::vector<uint8_t> want = ref.bytes();
    std::vector<uint8_t> got(t.buf.begin(), t.buf.begin() + (t.bs->cur - t.bs->begin));
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    // The reference bytes only have to be a prefix of the writer's output, which may run longer
    // after its flush.
    EXPECT_EQ(i, want.size()) << "first difference at byte " << i << " of " << want.size() << "/" << got.size();
  }
  hvqMbInfoPlanes dp;
  ASSERT_EQ(dp.Allocate(4, false), 0u);
  hvqMbInfoCursor dc;
  dc.SetAddress(dp, 0);
  hvqMbInfoCursor* holder = &dc;
  hvqMbContext dctx;
  dctx.mb_width = 2;
  hvq::Result r = 0;
  std::unique_ptr<hvqCABACDecMBSyntax> ds(hvqCABACDecMBSyntax::Create(&r, &dctx, &holder, true));
  hvqCDecBitstream reader;
  reader.Init(t.buf.data(), static_cast<int>(t.bs->cur - t.bs->begin));
  ds->reader = &reader;
  ds->InitSlice(3, 26);
  // Starts from the values the writer's contexts had, so the states can be compared at the end.
  uint8_t down[4] = {10, 60, 91, 124};
  for (size_t idx = 0; idx < ops.size(); ++idx) {
    const Op& op = ops[idx];
    SCOPED_TRACE(::testing::Message() << "op " << idx << " kind " << op.kind << " prev kind "
                                      << (idx ? ops[idx - 1].kind : -1) << " prev v " << (idx ? ops[idx - 1].v : 0));
    switch (op.kind) {
      case 0: ASSERT_EQ(ds->ReadBypassBit(), static_cast<uint32_t>(op.v)); break;
      case 1: ASSERT_EQ(ds->ReadBin(&down[op.n]), static_cast<uint32_t>(op.v)); break;
      case 2: ASSERT_EQ(ds->ReadBypassBits(op.n), static_cast<uint32_t>(op.v)) << op.n; break;
      default: ASSERT_EQ(ds->ReadBypassSe(), op.v); break;
    }
  }
  EXPECT_EQ(ds->EndOfSlice(), 1);
  // Equal final states show that both sides adapted the four contexts by the same sequence of
  // bins.
  EXPECT_EQ(0, std::memcmp(own, down, 4));
}

// A skipped macroblock and a zero cbp clear the qp-delta context; I_PCM's cabacCbp makes every
// neighbour test see all blocks coded.
TEST(EncCabacSyntax, QpDeltaContextAndPcmNeighbours) {
  OneMb t(0, 3, kLeft | kTop);
  t.ctx.qpDeltaNonZero = 1;
  t.syn->notPcm = 1;
  ASSERT_EQ(t.syn->WriteSkipFlag(1), 0u);
  EXPECT_EQ(t.ctx.qpDeltaNonZero, 0);
  t.ctx.qpDeltaNonZero = 1;
  t.planes.cbp[1] = t.planes.cbp[2] = kCabacCbpPcm;
  t.planes.mb_type[1] = t.planes.mb_type[2] = MB_I_PCM;
  // Chroma 2 with no luma: the pattern is not zero, so the QP-delta context survives this call,
  // and only the zero pattern below clears it.
  ASSERT_EQ(t.syn->WriteCbp(0x20), 0u);
  EXPECT_EQ(t.ctx.qpDeltaNonZero, 1);
  ASSERT_EQ(t.syn->WriteCbp(0), 0u);
  EXPECT_EQ(t.ctx.qpDeltaNonZero, 0);
  t.Finish();
  // Consumes the skip flag so that the cbp bins come next; its value is not checked.
  t.Bin(11);
  // Luma bins: the PCM neighbours' bits are set (condition 0); inside the MB the clear bits count.
  EXPECT_EQ(t.Bin(73 + 0), 0u);
  EXPECT_EQ(t.Bin(73 + 1 + 0), 0u);  // q1: left is q0 (clear), top PCM
  EXPECT_EQ(t.Bin(73 + 0 + 2), 0u);  // q2: left PCM, top q0 clear
  // The last quadrant has two clear neighbours inside the macroblock, so its increment is 1 + 2 =
  // 3.
  EXPECT_EQ(t.Bin(73 + 3), 0u);
  EXPECT_EQ(t.Bin(77 + 3), 1u);  // chroma non-zero, both neighbours PCM
  // The second chroma bin uses the next group of four contexts, 77 + 4, with the same increment of
  // 1 + 2.
  EXPECT_EQ(t.Bin(81 + 3), 1u);  // chroma 2
}

// The upper bound is exclusive, so values 0 to 15 cover all combinations of the four parameter
// bits.
INSTANTIATE_TEST_SUITE_P(PlainAndScreenContent, CabacSequence, ::testing::Range(0, 16));

}  // namespace
}  // namespace codec_test
