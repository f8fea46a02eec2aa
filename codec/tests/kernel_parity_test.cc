// The kernel slots of the decoder's algorithm objects: every slot, as the factory fills it for
// the plain flag word and for this machine's, gives the results of the H.264 formulas on random
// and extreme inputs; every slot is filled; the dispatch operations reach the right slot for
// every mode, sub-position and width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <map>
#include <typeinfo>
#include <vector>
#include <memory>
#include <set>
#include <string>

#include "codec/tests/kernel_parity.h"
#include "codec/util/cpu.h"

namespace codec_test {
namespace kernel_parity_test_cases {
namespace {

template <typename F>
const void* FnAddress(F f) {
  return reinterpret_cast<const void*>(f);
}

// The flag words under test: the plain word and this machine's.
class KernelParity : public testing::TestWithParam<uint32_t> {};

TEST_P(KernelParity, EverySlotGivesTheStandardResults) {
  KernelObjectSet set(GetParam());
  ASSERT_TRUE(set.complete());
  for (const KernelRow& row : KernelParityTable()) {
    EXPECT_EQ(CheckKernelRow(row, set.objects, nullptr, 4), "") << row.object << "::" << row.slot;
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, KernelParity, testing::Values(0u, ns_util::CpuFlags()),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return info.index == 0 ? std::string("plain") : std::string("machine");
                         });

// The scaling-matrix object's reconstruction equals the standard's scaling and transforms under
// every subset of the levels this machine has.
TEST(ScalingMatrixReconstruction, EveryQpAndPathIsTheStandardProcess) {
  for (unsigned subset = 0; subset < kKernelLevelSubsets; ++subset) {
    if (!MissingKernelLevels(subset).empty()) continue;
    EXPECT_EQ(CheckScalingMatrixReconstruction(KernelLevelWord(subset), 6), "") << KernelLevelSubsetName(subset);
  }
}

// ---- optimised routines against their plain twins, for every subset of the levels the
// factories test (SSE2, SSSE3, SSE4.1, AVX2), on the levels this machine has.

// The kernel slots of each object of a set, by object name.
std::map<std::string, std::vector<const void*>> ObjectSlots(const KernelObjectSet& s);

class KernelLevels : public testing::TestWithParam<unsigned> {};

TEST_P(KernelLevels, OptimisedSlotsGiveThePlainBytes) {
  const unsigned subset = GetParam();
  const std::string missing = MissingKernelLevels(subset);
  if (!missing.empty()) GTEST_SKIP() << "this machine lacks level(s)" << missing;
  const uint32_t word = KernelLevelWord(subset);
  std::printf("machine flag word 0x%x; levels exercised: %s (word 0x%x)\n", ns_util::CpuFlags(),
              KernelLevelSubsetName(subset).c_str(), word);
  KernelObjectSet plain(0), set(word);
  ASSERT_TRUE(plain.complete() && set.complete());
  // An object whose table equals the plain one runs the same routines: nothing to compare.
  const auto plain_slots = ObjectSlots(plain), set_slots = ObjectSlots(set);
  for (const KernelRow& row : KernelParityTable()) {
    if (set_slots.at(row.object) == plain_slots.at(row.object)) continue;
    EXPECT_EQ(CheckKernelRow(row, set.objects, &plain.objects, 4), "") << row.object << "::" << row.slot;
  }
}

INSTANTIATE_TEST_SUITE_P(Subsets, KernelLevels, testing::Range(0u, kKernelLevelSubsets),
                         [](const testing::TestParamInfo<unsigned>& info) { return KernelLevelSubsetName(info.param); });

// ---- which routine each slot holds for each subset

// For every subset (whether or not this machine has it: the factories only store pointers),
// every slot holds the routine of the last covering set the word has, else its plain routine
// by name; slots no set covers stay plain. Word 0 is the empty subset: every slot holds its
// named plain routine, which the parity suites above run as the twin of each optimised one.
TEST(KernelSlots, EachSlotHoldsTheRoutineOfItsLevel) {
  const std::vector<SlotChoice>& choices = KernelSlotChoices();
  for (unsigned subset = 0; subset < kKernelLevelSubsets; ++subset) {
    const uint32_t word = KernelLevelWord(subset);
    KernelObjectSet set(word);
    ASSERT_TRUE(set.complete());
    for (const SlotChoice& c : choices) {
      ASSERT_NE(c.plain, nullptr) << c.object << "::" << c.slot;
      const void* want = c.plain;
      for (const auto& [bit, routine] : c.sets) {
        if (word & bit) want = routine;
      }
      EXPECT_EQ(c.get(set.objects), want) << c.object << "::" << c.slot << " with " << KernelLevelSubsetName(subset);
    }
    // The scaling-matrix class's copies of base slots hold the base's final choice.
    const hvqCReconstructionQm* qm = set.objects.qm;
    const std::string level = KernelLevelSubsetName(subset);
    EXPECT_EQ(qm->dequant4x4_mul_copy, qm->dequant4x4_mul) << level;
    EXPECT_EQ(qm->dequant4x4_mul_quad_copy, qm->dequant4x4_mul_quad) << level;
    EXPECT_EQ(qm->dequant_dc4x4_round2_copy, qm->dequant_dc4x4_round2) << level;
    EXPECT_EQ(qm->dequant_dc4x4_mul_copy, qm->dequant_dc4x4_mul) << level;
    EXPECT_EQ(qm->dequant_dc2x2_shift1_copy, qm->dequant_dc2x2_shift1) << level;
    EXPECT_EQ(qm->dequant_dc2x2_mul_copy, qm->dequant_dc2x2_mul) << level;
    // Each QP range of the 8x8 family has its own routine.
    EXPECT_NE(FnAddress(qm->dequant8x8_qm_round6), FnAddress(qm->dequant8x8_qm_round3)) << level;
    EXPECT_NE(FnAddress(qm->dequant8x8_qm_round3), FnAddress(qm->dequant8x8_qm_mul)) << level;
    EXPECT_NE(FnAddress(qm->dequant8x8_qm_round6), FnAddress(qm->dequant8x8_qm_mul)) << level;
  }
}

// Every slot of the parity table has its entry in the slot-choice table (where the optimised
// sets exist), so no routine a factory installs escapes the check above.
TEST(KernelSlots, EverySlotHasItsChoice) {
  if (KernelSlotChoices().empty()) GTEST_SKIP() << "no optimised kernels on this processor family";
  std::set<std::string> chosen;
  for (const SlotChoice& c : KernelSlotChoices()) EXPECT_TRUE(chosen.insert(std::string(c.object) + "::" + c.slot).second) << c.slot;
  for (const KernelRow& row : KernelParityTable()) {
    EXPECT_EQ(chosen.count(std::string(row.object) + "::" + row.slot), 1u) << row.object << "::" << row.slot;
  }
  EXPECT_EQ(chosen.size(), KernelParityTable().size());
}

// A table that names a slot twice or leaves one out would let an optimised kernel go untested.
TEST(KernelParityTable, NamesEverySlotOnce) {
  std::map<std::string, std::set<std::string>> slots;
  for (const KernelRow& row : KernelParityTable()) {
    EXPECT_TRUE(slots[row.object].insert(row.slot).second) << row.object << "::" << row.slot;
  }
  EXPECT_EQ(slots["hvqCIntraPred"].size(), size_t{hvqCIntraPred::kSlotCount});
  EXPECT_EQ(slots["hvqCInterPolate"].size(), size_t{hvqCInterPolate::kSlotCount});
  EXPECT_EQ(slots["hvqCWeightedPredict"].size(), size_t{hvqCWeightedPredict::kSlotCount});
  EXPECT_EQ(slots["hvqCReconstruction"].size(), size_t{hvqCReconstruction::kSlotCount});
  EXPECT_EQ(slots["hvqCReconstructionQm"].size(), size_t{hvqCReconstructionQm::kRangeSlotCount});
  EXPECT_EQ(slots["hvqCDeblock"].size(), size_t{hvqCDeblock::kSlotCount});
  EXPECT_EQ(slots.size(), 6u);
}

// The slots of an object as raw pointers: count slots from first, which must end at last.
template <typename T, typename F, typename L>
std::vector<const void*> Slots(const T*, const F* first, const L* last, int count) {
  const char* a = reinterpret_cast<const char*>(first);
  const char* b = reinterpret_cast<const char*>(last);
  EXPECT_EQ(b - a, static_cast<ptrdiff_t>((count - 1) * sizeof(void*))) << "slot run of " << typeid(T).name();
  std::vector<const void*> out(static_cast<size_t>(count));
  std::memcpy(out.data(), a, out.size() * sizeof(void*));
  return out;
}

std::vector<const void*> AllSlots(const KernelObjectSet& s) {
  std::vector<const void*> all;
  auto add = [&](std::vector<const void*> v) { all.insert(all.end(), v.begin(), v.end()); };
  add(Slots(s.intra.get(), &s.intra->intra4x4_ddl, &s.intra->intra_chroma_dc_128, hvqCIntraPred::kSlotCount));
  add(Slots(s.inter.get(), &s.inter->mc_avg_w4, &s.inter->mc_chroma_hv_w8, hvqCInterPolate::kSlotCount));
  add(Slots(s.weight.get(), &s.weight->SumBlock, &s.weight->WeightW16, hvqCWeightedPredict::kSlotCount));
  add(Slots(s.recon.get(), &s.recon->recon_add_dc_4x4, &s.recon->dequant_dc2x2_mul, hvqCReconstruction::kSlotCount));
  add(Slots(s.recon.get(), &s.recon->block_path[0], &s.recon->block_path[2], 3));
  add(Slots(s.objects.qm, &s.objects.qm->recon_add_dc_4x4, &s.objects.qm->dequant_dc2x2_mul, hvqCReconstruction::kSlotCount));
  add(Slots(s.objects.qm, &s.objects.qm->dequant4x4_qm_round4, &s.objects.qm->dequant_dc2x2_mul_copy, hvqCReconstructionQm::kRangeSlotCount));
  add(Slots(s.deblock.get(), &s.deblock->deblock_bs_nnz, &s.deblock->deblock_bs_top_edge, hvqCDeblock::kSlotCount));
  return all;
}

std::map<std::string, std::vector<const void*>> ObjectSlots(const KernelObjectSet& s) {
  std::map<std::string, std::vector<const void*>> m;
  m["hvqCIntraPred"] = Slots(s.intra.get(), &s.intra->intra4x4_ddl, &s.intra->intra_chroma_dc_128, hvqCIntraPred::kSlotCount);
  m["hvqCInterPolate"] = Slots(s.inter.get(), &s.inter->mc_avg_w4, &s.inter->mc_chroma_hv_w8, hvqCInterPolate::kSlotCount);
  m["hvqCWeightedPredict"] = Slots(s.weight.get(), &s.weight->SumBlock, &s.weight->WeightW16, hvqCWeightedPredict::kSlotCount);
  m["hvqCReconstruction"] = Slots(s.recon.get(), &s.recon->recon_add_dc_4x4, &s.recon->dequant_dc2x2_mul, hvqCReconstruction::kSlotCount);
  m["hvqCReconstructionQm"] = Slots(s.objects.qm, &s.objects.qm->dequant4x4_qm_round4, &s.objects.qm->dequant_dc2x2_mul_copy, hvqCReconstructionQm::kRangeSlotCount);
  m["hvqCDeblock"] = Slots(s.deblock.get(), &s.deblock->deblock_bs_nnz, &s.deblock->deblock_bs_top_edge, hvqCDeblock::kSlotCount);
  return m;
}

TEST(KernelSlots, EveryFactoryFillsEverySlot) {
  for (uint32_t flags : {0u, ns_util::CpuFlags()}) {
    KernelObjectSet set(flags);
    ASSERT_TRUE(set.complete());
    const std::vector<const void*> slots = AllSlots(set);
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i << " flags " << flags;
  }
}

// Word 0 and a processor with nothing beyond MMX (no family selects a kernel below SSE2) both
// hold the plain routines.
TEST(KernelSlots, PlainWordHoldsThePlainRoutines) {
  KernelObjectSet plain(0), base(ns_util::kCpuBase | ns_util::kCpuMmx);
  ASSERT_TRUE(plain.complete() && base.complete());
  EXPECT_EQ(AllSlots(plain), AllSlots(base));
}

// ---- dispatch operations

TEST(InterPolateDispatch, EveryPositionAndWidthIsTheStandardSample) {
  hvq::Result r = 0;
  std::unique_ptr<hvqCInterPolate> ip(hvqCInterPolate::Create(&r, nullptr, 16, ns_util::CpuFlags()));
  ASSERT_TRUE(ip);
  std::mt19937 rng(5);
  std::vector<uint8_t> src(64 * 64);
  for (int round = 0; round < 3; ++round) {
    for (auto& s : src) s = static_cast<uint8_t>(round == 0 ? 255 : rng());
    for (int w : {4, 8, 16}) {
      for (int h : {4, 8, 16}) {
        for (int pos = 0; pos < 16; ++pos) {
          uint8_t dst[16 * 16];
          ip->InterpolateLuma(src.data() + 16 * 64 + 16, 64, dst, 16, pos % 4, pos / 4, w, h);
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              ASSERT_EQ(dst[y * 16 + x], RefLumaSample(src.data(), 64, 16 + x, 16 + y, pos % 4, pos / 4))
                  << "w " << w << " h " << h << " dx " << pos % 4 << " dy " << pos / 4;
            }
          }
        }
      }
      for (int cw : {2, 4, 8}) {
        for (int dy = 0; dy < 8; ++dy) {
          for (int dx = 0; dx < 8; ++dx) {
            uint8_t dst[8 * 8];
            ip->InterpolateChroma(8, src.data() + 8 * 64 + 8, 64, dst, dx, dy, cw, 4);
            for (int y = 0; y < 4; ++y) {
              for (int x = 0; x < cw; ++x) {
                ASSERT_EQ(dst[y * 8 + x], RefChromaSample(src.data() + (8 + y) * 64 + 8 + x, 64, dx, dy))
                    << "width " << cw << " dx " << dx << " dy " << dy;
              }
            }
            // Both planes in one call: two windows of the source, each the standard sample.
            uint8_t du[8 * 8], dv[8 * 8];
            ip->InterpolateChromaPair(8, src.data() + 8 * 64 + 8, src.data() + 40 * 64 + 24, 64, du, dv, dx, dy, cw,
                                      4);
            for (int y = 0; y < 4; ++y) {
              for (int x = 0; x < cw; ++x) {
                ASSERT_EQ(du[y * 8 + x], RefChromaSample(src.data() + (8 + y) * 64 + 8 + x, 64, dx, dy))
                    << "pair, first plane, width " << cw << " dx " << dx << " dy " << dy;
                ASSERT_EQ(dv[y * 8 + x], RefChromaSample(src.data() + (40 + y) * 64 + 24 + x, 64, dx, dy))
                    << "pair, second plane, width " << cw << " dx " << dx << " dy " << dy;
              }
            }
          }
        }
      }
    }
  }
}

// FetchEdgeBlock reads the plane at clamped coordinates, wherever the block lies.
TEST(InterPolateDispatch, FetchEdgeBlockRepeatsThePlaneEdges) {
  constexpr int kW = 24, kH = 20;
  std::vector<uint8_t> plane(kW * kH);
  for (int i = 0; i < kW * kH; ++i) plane[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
  struct Case {
    int x, y, w, h;
  } cases[] = {{-40, 3, 21, 21}, {2, 40, 21, 21}, {-30, -30, 9, 9}, {20, 15, 9, 9}, {5, 5, 8, 8}, {-3, -2, 21, 21}};
  for (const Case& c : cases) {
    uint8_t out[21 * 21];
    const uint8_t* at = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(plane.data()) +
                                                         static_cast<uintptr_t>(static_cast<intptr_t>(c.y) * kW + c.x));
    hvqCInterPolate::FetchEdgeBlock(c.x, c.y, kW, kH, at, kW, out, 21, c.w, c.h);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const int sx = std::clamp(c.x + x, 0, kW - 1), sy = std::clamp(c.y + y, 0, kH - 1);
        ASSERT_EQ(out[y * 21 + x], plane[static_cast<size_t>(sy * kW + sx)]) << "block at " << c.x << "," << c.y;
      }
    }
  }
}

// Interpolation reads stay within their stated reach: each call's source ends right after the
// last byte the widest routine of its width may read (columns up to 6 for 4-wide luma filters,
// 13 for 8 wide, 18 for 9 wide, 21 for 16 and 17 wide (SSE2 8 + 8 and 8 + 9 forms); rows down to
// height + 2; chroma exactly the plain reach), so AddressSanitizer reports any longer read.
// Results equal the plain routines'.
class InterPolateReach : public testing::TestWithParam<unsigned> {};

TEST_P(InterPolateReach, ReadsEndWhereTheReachEnds) {
  const std::string missing = MissingKernelLevels(GetParam());
  if (!missing.empty()) GTEST_SKIP() << "this machine lacks level(s)" << missing;
  KernelObjectSet plain(0), set(KernelLevelWord(GetParam()));
  ASSERT_TRUE(plain.complete() && set.complete());
  using IP = hvqCInterPolate;
  struct Case {
    const char* name;
    int width, right, last_row;  // reach: columns up to right, rows up to height + last_row
    IP::BlockFn IP::*block;
    IP::TwoPassFn IP::*two_pass;
    IP::ChromaFn IP::*chroma;
    int chroma_kind;  // 2: the two-dimensional filter (packed weights)
  };
  std::vector<Case> cases = {
      {"mc_avg_w4", 4, 3, -1, &IP::mc_avg_w4, nullptr, nullptr, 0},
      {"mc_avg_w8", 8, 7, -1, &IP::mc_avg_w8, nullptr, nullptr, 0},
      {"mc_avg_w16", 16, 15, -1, &IP::mc_avg_w16, nullptr, nullptr, 0},
      {"mc_copy_w4", 4, 3, -1, &IP::mc_copy_w4, nullptr, nullptr, 0},
      {"mc_copy_w8", 8, 7, -1, &IP::mc_copy_w8, nullptr, nullptr, 0},
      {"mc_copy_w16", 16, 15, -1, &IP::mc_copy_w16, nullptr, nullptr, 0},
      {"mc_luma_hv_w4", 4, 6, 2, nullptr, &IP::mc_luma_hv_w4, nullptr, 0},
      {"mc_luma_hv_w8", 8, 13, 2, nullptr, &IP::mc_luma_hv_w8, nullptr, 0},
      {"mc_luma_hv_w9", 9, 18, 2, nullptr, &IP::mc_luma_hv_w9, nullptr, 0},
      {"mc_luma_hv_w16", 16, 21, 2, nullptr, &IP::mc_luma_hv_w16, nullptr, 0},
      {"mc_luma_hv_w17", 17, 21, 2, nullptr, &IP::mc_luma_hv_w17, nullptr, 0},
      {"mc_chroma_h_w4", 4, 4, -1, nullptr, nullptr, &IP::mc_chroma_h_w4, 0},
      {"mc_chroma_h_w8", 8, 8, -1, nullptr, nullptr, &IP::mc_chroma_h_w8, 0},
      {"mc_chroma_v_w4", 4, 3, 0, nullptr, nullptr, &IP::mc_chroma_v_w4, 0},
      {"mc_chroma_v_w8", 8, 7, 0, nullptr, nullptr, &IP::mc_chroma_v_w8, 0},
      {"mc_chroma_hv_w4", 4, 4, 0, nullptr, nullptr, &IP::mc_chroma_hv_w4, 2},
      {"mc_chroma_hv_w8", 8, 8, 0, nullptr, nullptr, &IP::mc_chroma_hv_w8, 2},
  };
  // The other slots, read by hand.
  struct Loose {
    const char* name;
    int width, right, last_row;
    IP::BlockFn (*get_block)(const IP&);
    IP::TwoPassFn (*get_two)(const IP&);
  };
  const Loose loose[] = {
      {"mc_luma_h_w4", 4, 6, -1, [](const IP& p) { return p.mc_luma_h_w4; }, nullptr},
      {"mc_luma_h_w8", 8, 13, -1, [](const IP& p) { return p.mc_luma_h_w8; }, nullptr},
      {"mc_luma_h_w9", 9, 18, -1, [](const IP& p) { return p.mc_luma_h_w9; }, nullptr},
      {"mc_luma_h_w16", 16, 21, -1, [](const IP& p) { return p.mc_luma_h_w16; }, nullptr},
      {"mc_luma_h_w17", 17, 21, -1, [](const IP& p) { return p.mc_luma_h_w17; }, nullptr},
      {"mc_luma_v_w4", 4, 3, 2, [](const IP& p) { return p.mc_luma_v_w4; }, nullptr},
      {"mc_luma_v_w8", 8, 7, 2, [](const IP& p) { return p.mc_luma_v_w8; }, nullptr},
      {"mc_luma_v_w16", 16, 15, 2, [](const IP& p) { return p.mc_luma_v_w16; }, nullptr},
      {"mc_luma_i_w4", 4, 6, 2, nullptr, [](const IP& p) { return p.mc_luma_i_w4; }},
      {"mc_luma_k_w4", 4, 6, 2, nullptr, [](const IP& p) { return p.mc_luma_k_w4; }},
      {"mc_luma_i_w8", 8, 13, 2, nullptr, [](const IP& p) { return p.mc_luma_i_w8; }},
      {"mc_luma_k_w8", 8, 13, 2, nullptr, [](const IP& p) { return p.mc_luma_k_w8; }},
      {"mc_luma_i_w16", 16, 21, 2, nullptr, [](const IP& p) { return p.mc_luma_i_w16; }},
      {"mc_luma_k_w16", 16, 21, 2, nullptr, [](const IP& p) { return p.mc_luma_k_w16; }},
      {"mc_luma_f_w4", 4, 6, 2, nullptr, [](const IP& p) { return p.mc_luma_f_w4; }},
      {"mc_luma_q_w4", 4, 6, 2, nullptr, [](const IP& p) { return p.mc_luma_q_w4; }},
      {"mc_luma_f_w8", 8, 13, 2, nullptr, [](const IP& p) { return p.mc_luma_f_w8; }},
      {"mc_luma_q_w8", 8, 13, 2, nullptr, [](const IP& p) { return p.mc_luma_q_w8; }},
      {"mc_luma_f_w16", 16, 21, 2, nullptr, [](const IP& p) { return p.mc_luma_f_w16; }},
      {"mc_luma_q_w16", 16, 21, 2, nullptr, [](const IP& p) { return p.mc_luma_q_w16; }},
  };
  constexpr int kS = 48, kTop = 3, kLeft = 3;  // the block at row 3, column 3 of the source
  std::mt19937 rng(9);
  auto run = [&](const char* name, int width, int right, int last_row, auto call) {
    const int h = width >= 16 ? 16 : (width >= 8 ? 8 : 4);
    const size_t size = static_cast<size_t>((kTop + h + last_row) * kS + kLeft + right + 1);
    std::unique_ptr<uint8_t[]> src(new uint8_t[size]);
    for (size_t i = 0; i < size; ++i) src[i] = static_cast<uint8_t>(rng());
    uint8_t want[32 * 24], got[32 * 24];
    std::memset(want, 0x5A, sizeof(want));
    std::memset(got, 0x5A, sizeof(got));
    call(plain.inter.get(), want + 32 * 2 + 4, src.get() + kTop * kS + kLeft, h);
    call(set.inter.get(), got + 32 * 2 + 4, src.get() + kTop * kS + kLeft, h);
    EXPECT_EQ(std::memcmp(want, got, sizeof(want)), 0) << name;
  };
  for (const Case& c : cases) {
    run(c.name, c.width, c.right, c.last_row, [&](IP* p, uint8_t* dst, const uint8_t* src, int h) {
      if (c.block) (p->*c.block)(dst, 32, src, kS, h);
      else if (c.two_pass) (p->*c.two_pass)(dst, 32, src, kS, h, p->tmp(), p->tmp_stride());
      else (p->*c.chroma)(dst, 32, src, kS, h, c.chroma_kind == 2 ? static_cast<int>(p->weight(3, 5)) : 3);
    });
  }
  for (const Loose& c : loose) {
    run(c.name, c.width, c.right, c.last_row, [&](IP* p, uint8_t* dst, const uint8_t* src, int h) {
      if (c.get_block) c.get_block(*p)(dst, 32, src, kS, h);
      else c.get_two(*p)(dst, 32, src, kS, h, p->tmp(), p->tmp_stride());
    });
  }
}

// SSE2 alone (the 8 + 8 and 8 + 9 forms) and SSE2 with AVX2.
INSTANTIATE_TEST_SUITE_P(Levels, InterPolateReach, testing::Values(1u, 9u),
                         [](const testing::TestParamInfo<unsigned>& info) { return KernelLevelSubsetName(info.param); });

// The DC modes the caller picks by availability, and the modes availability allows.
TEST(IntraPredDispatch, DcVariantsAndAllowedModes) {
  std::unique_ptr<hvqCIntraPred> ip(hvqCIntraPred::Create(nullptr, 0));
  ASSERT_TRUE(ip);
  // Without neighbours every DC variant of every block kind fills with 128.
  uint8_t pic[48 * 48];
  std::memset(pic, 7, sizeof(pic));
  uint8_t* b = pic + 16 * 48 + 16;
  ip->PredictIntra16x16(48, 48, b, b - 1, b - 48, b - 49, ns_avc::kDcModeFor16x16[0]);
  EXPECT_EQ(b[15 * 48 + 15], 128);
  ip->PredictChroma(48, 48, b, b - 1, b - 48, b - 49, ns_avc::kDcModeForChroma[0]);
  ip->PredictIntra8x8(48, 48, b - 48, b, b - 1, b - 49, ns_avc::kDcModeForNxN[0], 0);
  ip->PredictIntra4x4(48, 48, b - 48, b, b - 1, b - 49, ns_avc::kDcModeForNxN[0], 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_EQ(b[y * 48 + x], 128);
  }
  // Chroma DC from the left only: rows 0..3 the mean of left samples 0..3, rows 4..7 of 4..7.
  for (int y = 0; y < 8; ++y) b[y * 48 - 1] = static_cast<uint8_t>(y < 4 ? 40 : 200);
  ip->PredictChroma(48, 48, b, b - 1, b - 48, b - 49, ns_avc::kDcModeForChroma[2]);
  EXPECT_EQ(b[0], 40);
  EXPECT_EQ(b[3 * 48 + 7], 40);
  EXPECT_EQ(b[4 * 48], 200);
  EXPECT_EQ(b[7 * 48 + 7], 200);
  // Masks: with every neighbour all nine NxN modes; with the top only vertical, DC, diagonal
  // down-left and vertical-left; chroma plane only with the corner.
  EXPECT_EQ(ns_avc::kAllowedNxNModes[7], 0x1FF);
  EXPECT_EQ(ns_avc::kAllowedNxNModes[1], (1 << 0) | (1 << 2) | (1 << 3) | (1 << 7));
  EXPECT_EQ(ns_avc::kAllowedChromaModes[3], 7);
  EXPECT_EQ(ns_avc::kAllowedChromaModes[7], 15);
  for (int idx = 0; idx < 8; ++idx) {
    const uint8_t avail = static_cast<uint8_t>(((idx & 2) ? ns_avc::kLeft : 0) | ((idx & 1) ? ns_avc::kTop : 0) |
                                               ((idx & 4) ? ns_avc::kTopLeft : 0));
    for (int m = 0; m < 9; ++m) {
      EXPECT_EQ((ns_avc::kAllowedNxNModes[idx] >> m) & 1, ns_avc::CheckIntraNxNPredMode(avail, m) ? 1 : 0) << idx << " " << m;
    }
    for (int m = 0; m < 4; ++m) {
      EXPECT_EQ((ns_avc::kAllowed16x16Modes[idx] >> m) & 1, ns_avc::CheckIntra16x16PredMode(avail, m) ? 1 : 0);
      EXPECT_EQ((ns_avc::kAllowedChromaModes[idx] >> m) & 1, ns_avc::CheckChromaPredMode(avail, m) ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace kernel_parity_test_cases
}  // namespace codec_test
