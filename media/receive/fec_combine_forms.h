// The forms of FecCombine's row arithmetic: the portable loop and the x86 vector forms the
// processor chooses at run time. Every form gives the portable form's bytes for every input
// (any lengths, any alignment). Included by the coder, its vector source, its tests and its
// benchmark only.
#pragma once

#include <cstdint>

namespace Pelam {

// Numbered for the benchmark's arguments.
enum class FecCombineForm : uint8_t {
  kPortable = 0,    // one product-table lookup a byte
  kSsse3 = 1,       // split-nibble tables, 16 bytes a step (PSHUFB)
  kAvx2 = 2,        // split-nibble tables, 32 bytes a step (VPSHUFB)
  kGfniAvx2 = 3,    // multiplication as a GF(2) bit matrix, 32 bytes a step (VGF2P8AFFINEQB)
  kGfniAvx512 = 4,  // the same, 64 bytes a step
};
inline constexpr FecCombineForm kFecCombineForms[] = {FecCombineForm::kPortable, FecCombineForm::kSsse3,
                                                      FecCombineForm::kAvx2, FecCombineForm::kGfniAvx2,
                                                      FecCombineForm::kGfniAvx512};
const char* FecCombineFormName(FecCombineForm form);

// Whether this build and this processor run the form (the portable one always runs).
bool FecCombineFormRuns(FecCombineForm form);
// The form FecCombine takes here: the widest that runs.
FecCombineForm FecCombineChosenForm();
// FecCombine through the given form; false (out untouched) when the form does not run here.
bool FecCombineWithForm(FecCombineForm form, const uint8_t* coefs, uint32_t k, const uint8_t* const* sources,
                        const uint32_t* lengths, uint8_t* out, uint32_t outLength);

// FecCombineRows through the given form; false (outputs untouched) when it does not run here.
bool FecCombineRowsWithForm(FecCombineForm form, const uint8_t* const* coefRows, uint32_t rows, uint32_t k,
                            const uint8_t* const* sources, const uint32_t* lengths, uint8_t* const* outs,
                            uint32_t outLength);

// What the vector forms work on: the sources whose coefficient is not 0, each cut to the
// output's length (1 <= length <= outLength).
struct FecTerm {
  const uint8_t* source;
  uint32_t length;
  uint8_t coef;
};
// out[0..outLength) = (add ? out : 0) + sum of coef x source over the terms, each source zero
// beyond its length. Terms may come in any order (the sum is a XOR).
using FecDotKernel = void (*)(const FecTerm* terms, uint32_t count, uint8_t* out, uint32_t outLength, bool add);

// Several rows at once: outs[j] for j < rows (at most kFecRowsAtOnce) from the coefficients
// coefs[t * rows + j] of term t (any value, 0 and 1 included; the terms' own coef is not read).
inline constexpr uint32_t kFecRowsAtOnce = 8;
using FecRowsKernel = void (*)(const FecTerm* terms, uint32_t count, const uint8_t* coefs, uint32_t rows,
                               uint8_t* const* outs, uint32_t outLength, bool add);

// The field's tables for the vector forms, built with the product table. Nibble table of c: 32
// bytes, c x n for n = 0..15, then c x (n << 4) for n = 0..15. Bit matrix of c: the 8 x 8 matrix
// over GF(2) of x -> c x x, row i (the bits of x that give bit i of the product) in byte 7 - i,
// as VGF2P8AFFINEQB reads it.
const uint8_t* FecNibbleTables();  // 256 x 32 bytes
const uint64_t* FecBitMatrices();  // 256 entries

// The x86 forms (fec_combine_x86.cc); null where the build has none.
struct FecDotKernels {
  FecDotKernel ssse3 = nullptr;
  FecDotKernel avx2 = nullptr;
  FecDotKernel gfniAvx2 = nullptr;
  FecDotKernel gfniAvx512 = nullptr;
  // The forms that take several rows at once (up to kFecRowsAtOnce).
  FecRowsKernel ssse3Rows = nullptr;
  FecRowsKernel avx2Rows = nullptr;
  FecRowsKernel gfniAvx2Rows = nullptr;
  FecRowsKernel gfniAvx512Rows = nullptr;
};
FecDotKernels FecX86Kernels();

}  // namespace Pelam
