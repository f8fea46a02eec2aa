// The encoder's block-distortion table: SAD, 4x4-Hadamard SATD, 8x8-Hadamard SATD (SA8D) of the
// seven partition shapes, SAD at the four one-sample neighbours of a position and the 16x16
// equality test, and the zeroed record of coding counters the encoder core and each slice
// encoder fill.
//
// The table is one array of 62 pointers. Users take the first slot of a seven-slot array (SAD,
// SATD or SA8D of the any-alignment or the aligned-source group) and index it by partition index
// (0 16x16, 1 16x8, 2 8x16, 3 8x8, 4 4x4, 5 8x4, 6 4x8). Every slot starts with its portable
// routine; optimised forms replace them by CPU flag at creation and return exactly the same
// values. The intra mode-cost slots have no portable routine and stay null without SSE2; their
// users test for null and then evaluate intra modes one by one.
#pragma once

#include <cstdint>

namespace ns_avc {

// (source block, source stride, candidate block, candidate stride) -> distortion (never negative).
using hvqBlockMeasure = int32_t (*)(const uint8_t* a, int32_t stride_a, const uint8_t* b,
                                    int32_t stride_b);
// (current block, stride, reference position, stride, out[4]: up, down, left, right).
using hvqFourNeighbourSad = void (*)(const uint8_t* cur, int32_t stride_cur, const uint8_t* ref,
                                     int32_t stride_ref, int32_t out[4]);
// Intra mode-cost kernels, as stored (each kind is read back through its own accessor).
using hvqIntraModeCost = void (*)();
// 16x16 luma: (prediction out, its stride, source, stride, left column (sample left of row 0),
// its stride, top row (16 samples), cost[3] by mode 0 vertical, 1 horizontal, 2 DC, read and
// updated) -> chosen mode 0..2.
using hvqIntraBest16x16 = int32_t (*)(uint8_t* pred, int32_t pred_stride, const uint8_t* src, int32_t src_stride,
                                      const uint8_t* left, int32_t left_stride, const uint8_t* top, int32_t cost[3]);
// Chroma: (prediction out, 128 bytes: Cb 8x8 then Cr 8x8, stride 8; Cb source, stride; Cr
// source, stride; Cb left column, stride; Cr left column, stride; Cb top row; Cr top row; cost[3]
// by chroma mode 0 DC, 1 horizontal, 2 vertical, read and updated) -> chosen mode 0..2.
using hvqIntraBestChroma = int32_t (*)(uint8_t* pred, const uint8_t* src_cb, int32_t cb_stride, const uint8_t* src_cr,
                                       int32_t cr_stride, const uint8_t* left_cb, int32_t left_cb_stride,
                                       const uint8_t* left_cr, int32_t left_cr_stride, const uint8_t* top_cb,
                                       const uint8_t* top_cr, int32_t cost[3]);
// 4x4 runs; each returns (total << 16) | mode and writes the chosen 16-byte prediction (stride 4;
// the second argument is not used). Four modes DC, horizontal, vertical, horizontal-up (costs in
// that order; totals modulo 65,536): left column L0..L3 at its stride, top row T0..T3.
using hvqIntraBest4x4Four = uint32_t (*)(uint8_t* pred, int32_t unused, const uint8_t* src, int32_t src_stride,
                                         const uint8_t* left, int32_t left_stride, const uint8_t* top,
                                         const int32_t cost[4]);
// Three modes diagonal-down-right, vertical-right, horizontal-down: as above plus the top-left
// sample.
using hvqIntraBest4x4Three = uint32_t (*)(uint8_t* pred, int32_t unused, const uint8_t* src, int32_t src_stride,
                                          const uint8_t* left, int32_t left_stride, const uint8_t* top,
                                          const uint8_t* top_left, const int32_t cost[3]);
// Two modes diagonal-down-left, vertical-left: top row T0..T7 (always read), the availability
// word (0x20: T4..T7 are used, else four copies of T3).
using hvqIntraBest4x4Two = uint32_t (*)(uint8_t* pred, int32_t unused, const uint8_t* src, int32_t src_stride,
                                        const uint8_t* top, int32_t avail, const int32_t cost[2]);

// Partition indexes.
enum hvqPartition : int { kPart16x16 = 0, kPart16x8, kPart8x16, kPart8x8, kPart4x4, kPart8x4, kPart4x8 };

class hvqCDistortion {
 public:
  // Slot numbers of the table, named as the slots (an array slot by its first entry).
  enum Slot : int {
    sad_aligned_16x16 = 0,
    sad_any = 1,
    satd_any = 8,
    satd_h8_any = 15,
    sad_aligned_src = 22,
    satd_aligned_src = 29,
    satd_h8_aligned_src = 36,
    sad_x4 = 43,
    intra_best2_satd_4x4 = 50,
    intra_best2_sad_4x4 = 51,
    intra_best3_satd_4x4 = 52,
    intra_best3_sad_4x4 = 53,
    intra_best4_satd_4x4 = 54,
    intra_best4_sad_4x4 = 55,
    intra_best_satd_16x16 = 56,
    intra_best_sad_16x16 = 57,
    intra_best_satd_chroma = 58,
    intra_best_sad_chroma = 59,
    equal_16x16_aligned_src = 60,
    equal_16x16_aligned = 61,
    kSlotCount = 62,
  };

  // Fills every slot with its portable routine (nulls where none exists), then the optimised
  // sets of the flag word. Null on allocation failure; the caller reports its own kind.
  static hvqCDistortion* Create(uint32_t cpu_flags);
  virtual ~hvqCDistortion() = default;

  // Slot n as stored (null for an empty slot); slots of other kinds than the block measure are
  // stored converted and are read back through their own accessor.
  hvqBlockMeasure SlotRoutine(int slot) const { return slot >= 0 && slot < kSlotCount ? slots_[slot] : nullptr; }

  // The seven-slot arrays, indexed by partition index (the SA8D arrays only 0-3).
  const hvqBlockMeasure* SadAny() const { return &slots_[sad_any]; }
  const hvqBlockMeasure* SatdAny() const { return &slots_[satd_any]; }
  const hvqBlockMeasure* SatdH8Any() const { return &slots_[satd_h8_any]; }
  const hvqBlockMeasure* Sad() const { return &slots_[sad_aligned_src]; }
  const hvqBlockMeasure* Satd() const { return &slots_[satd_aligned_src]; }
  const hvqBlockMeasure* SatdH8() const { return &slots_[satd_h8_aligned_src]; }
  // Four-neighbour SAD by partition index 0-3.
  hvqFourNeighbourSad SadX4(int part) const {
    return part >= 0 && part < 4 ? reinterpret_cast<hvqFourNeighbourSad>(reinterpret_cast<void (*)()>(slots_[sad_x4 + part])) : nullptr;
  }
  // An intra mode-cost slot (50-59); null where no kernel exists.
  hvqIntraModeCost IntraModeCost(int slot) const {
    return slot >= intra_best2_satd_4x4 && slot <= intra_best_sad_chroma
               ? reinterpret_cast<hvqIntraModeCost>(reinterpret_cast<void (*)()>(slots_[slot])) : nullptr;
  }
  // The intra mode-cost slots by kind (satd: the SATD flavour, else SAD); null without SSE2.
  hvqIntraBest16x16 IntraBest16x16(bool satd) const {
    return reinterpret_cast<hvqIntraBest16x16>(IntraModeCost(satd ? intra_best_satd_16x16 : intra_best_sad_16x16));
  }
  hvqIntraBestChroma IntraBestChroma(bool satd) const {
    return reinterpret_cast<hvqIntraBestChroma>(IntraModeCost(satd ? intra_best_satd_chroma : intra_best_sad_chroma));
  }
  hvqIntraBest4x4Four IntraBest4(bool satd) const {
    return reinterpret_cast<hvqIntraBest4x4Four>(IntraModeCost(satd ? intra_best4_satd_4x4 : intra_best4_sad_4x4));
  }
  hvqIntraBest4x4Three IntraBest3(bool satd) const {
    return reinterpret_cast<hvqIntraBest4x4Three>(IntraModeCost(satd ? intra_best3_satd_4x4 : intra_best3_sad_4x4));
  }
  hvqIntraBest4x4Two IntraBest2(bool satd) const {
    return reinterpret_cast<hvqIntraBest4x4Two>(IntraModeCost(satd ? intra_best2_satd_4x4 : intra_best2_sad_4x4));
  }
  hvqBlockMeasure SadAligned16x16() const { return slots_[sad_aligned_16x16]; }
  hvqBlockMeasure Equal16x16AlignedSrc() const { return slots_[equal_16x16_aligned_src]; }
  hvqBlockMeasure Equal16x16Aligned() const { return slots_[equal_16x16_aligned]; }

 protected:
  explicit hvqCDistortion(uint32_t cpu_flags);
  // One array so that the seven-slot arrays are contiguous; the four-neighbour and intra slots
  // hold their routines converted to this type (a function-pointer round trip).
  hvqBlockMeasure slots_[kSlotCount] = {};
};

// The coding counters: 37 32-bit words, zeroed at creation (NAL units, bits, text bits,
// macroblock counts and the macroblock-type histogram).
class hvqCEncCollector {
 public:
  static constexpr int kWords = 37;
  static hvqCEncCollector* Create();
  virtual ~hvqCEncCollector() = default;
  uint32_t words[kWords] = {};

 private:
  hvqCEncCollector() = default;
};

// The portable routines.
int32_t sad_4x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t sad_8x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t sad_4x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t sad_8x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t sad_16x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t sad_8x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t sad_16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
void sad_x4_8x8_c(const uint8_t* cur, int32_t sc, const uint8_t* ref, int32_t sr, int32_t out[4]);
void sad_x4_8x16_c(const uint8_t* cur, int32_t sc, const uint8_t* ref, int32_t sr, int32_t out[4]);
void sad_x4_16x8_c(const uint8_t* cur, int32_t sc, const uint8_t* ref, int32_t sr, int32_t out[4]);
void sad_x4_16x16_c(const uint8_t* cur, int32_t sc, const uint8_t* ref, int32_t sr, int32_t out[4]);
int32_t satd_4x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_8x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_4x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_8x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_16x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_8x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_h8_8x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_h8_16x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_h8_8x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t satd_h8_16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t equal_16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);

}  // namespace ns_avc
