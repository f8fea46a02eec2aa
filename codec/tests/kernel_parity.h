// Kernel parity table of the decoder's algorithm objects: one row per kernel slot of
// hvqCIntraPred, hvqCInterPolate, hvqCWeightedPredict, hvqCReconstruction(Qm) and hvqCDeblock,
// each with an argument generator (random and extreme inputs: all-0 and all-255 samples,
// maximum coefficients, every mode, sub-position and width of the slot), a runner that calls the
// slot of a given object, and a reference written from the H.264 formulas.
//
// A row is checked by generating arguments, running the slot on one copy and the reference (or
// the same slot of another object, for an optimised twin against its plain routine) on another,
// and comparing the two copies byte for byte: outputs, and everything the slot must not touch.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/avc/deblock.h"
#include "codec/avc/inter_pred.h"
#include "codec/avc/intra_pred.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/reconstruction.h"
#include "codec/util/weighted_predict.h"
#include "codec/tests/kernel_levels.h"

namespace codec_test {

using ns_avc::hvqCDeblock;
using ns_avc::hvqCInterPolate;
using ns_avc::hvqCIntraPred;
using ns_avc::hvqCReconstruction;
using ns_avc::hvqCReconstructionQm;
using ns_avc::hvqCWeightedPredict;
using ns_avc::hvqMv;

// The objects a runner calls.
struct KernelObjects {
  hvqCIntraPred* intra = nullptr;
  hvqCInterPolate* inter = nullptr;
  hvqCWeightedPredict* weight = nullptr;
  hvqCReconstruction* recon = nullptr;
  hvqCReconstructionQm* qm = nullptr;
  hvqCDeblock* deblock = nullptr;
};

// Every object of the table, made for one flag word.
struct KernelObjectSet {
  explicit KernelObjectSet(uint32_t flags) {
    hvq::Result r = 0;
    intra.reset(hvqCIntraPred::Create(nullptr, flags));
    inter.reset(hvqCInterPolate::Create(&r, nullptr, 16, flags));
    weight.reset(hvqCWeightedPredict::Create(flags, &r));
    recon.reset(hvqCReconstruction::Create(chroma, luma, nullptr, flags, false));
    qm_base.reset(hvqCReconstruction::Create(chroma, luma, nullptr, flags, true));
    deblock.reset(hvqCDeblock::Create(nullptr, flags));
    objects = {intra.get(), inter.get(), weight.get(), recon.get(),
               dynamic_cast<hvqCReconstructionQm*>(qm_base.get()), deblock.get()};
  }
  bool complete() const {
    return objects.intra && objects.inter && objects.weight && objects.recon && objects.qm && objects.deblock;
  }
  ns_avc::hvqCoefBlock luma[17];
  ns_avc::hvqCoefBlock chroma[10];
  std::unique_ptr<hvqCIntraPred> intra;
  std::unique_ptr<hvqCInterPolate> inter;
  std::unique_ptr<hvqCWeightedPredict> weight;
  std::unique_ptr<hvqCReconstruction> recon;
  std::unique_ptr<hvqCReconstruction> qm_base;
  std::unique_ptr<hvqCDeblock> deblock;
  KernelObjects objects;
};

constexpr int kStride = 64;

// Everything a slot reads or writes. Compared byte for byte after a run, so it is plain data.
struct KernelArgs {
  alignas(32) uint8_t pix[kStride * 64];  // destination / prediction (stride 64)
  alignas(32) uint8_t src[kStride * 64];  // source picture (stride 64)
  alignas(32) uint8_t scratch[32];
  alignas(32) int16_t coefs[64];
  alignas(32) int16_t out16[16];
  alignas(32) int32_t table[64];
  alignas(32) int16_t signs[512];  // level-fill signs, the bias row 256 entries on
  uint8_t bytes[32];  // strength records, tC0 values
  uint8_t weights[64];  // scaling-list weights behind a scaling-matrix table
  int32_t v[8];       // integer arguments
  hvqMv mv_q[16];
  hvqMv mv_p[16];
  const void* ref_q[4];
  const void* ref_p[4];
  uint32_t u[2];
  uint32_t result;

  uint8_t* Block() { return pix + 16 * kStride + 16; }  // the block under test, neighbours around
  const uint8_t* Src() const { return src + 16 * kStride + 16; }
};

struct KernelRow {
  const char* object;
  const char* slot;
  int variants;  // number of argument sets (variant 0 all-0, 1 all-255 / maximum, rest random)
  void (*generate)(std::mt19937& rng, int variant, KernelArgs* a);
  void (*run)(const KernelObjects& o, KernelArgs* a);
  void (*reference)(KernelArgs* a);
};

// Which routine a slot holds for a flag word: the sets that cover it, in the order the factory
// tests them (the last one the word has wins; none leaves the plain routine).
struct SlotChoice {
  const char* object;
  const char* slot;  // as the parity table names it
  const void* (*get)(const KernelObjects&);
  const void* plain;  // the slot's plain routine, by its name
  std::vector<std::pair<uint32_t, const void*>> sets;
};
const std::vector<SlotChoice>& KernelSlotChoices();

// One luma sample at quarter position (xf, yf) right of and below full sample (x, y) of src
// (clause 8.4.2.2.1), and one chroma sample at eighth position (dx, dy) from s (8.4.2.2.2).
int RefLumaSample(const uint8_t* src, int src_stride, int x, int y, int xf, int yf);
int RefChromaSample(const uint8_t* s, int stride, int dx, int dy);

// The whole table.
const std::vector<KernelRow>& KernelParityTable();

// Runs one row over all its variants and seeds with the slot of `under_test` against the
// reference (or, when `twin` is given, against the same slot of `twin`), checking the machine
// state after every call of the slot under test. Returns a description of the first
// difference (with the seed and variant that give it), empty when there is none.
std::string CheckKernelRow(const KernelRow& row, const KernelObjects& under_test, const KernelObjects* twin,
                           int seeds);

// The scaling-matrix object made for a flag word, through its operations (8x8 and 4x4 blocks on
// their full and one-coefficient paths, Intra 16x16 luma DC, chroma DC) for every QP with lists
// far from flat, against clauses 8.5.9 to 8.5.13. Returns the first difference, empty when none.
std::string CheckScalingMatrixReconstruction(uint32_t flags, int seeds);

}  // namespace codec_test
