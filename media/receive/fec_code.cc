// The field tables, the encoding-matrix cache and the row arithmetic of the packet FEC.
#include "media/receive/fec_code.h"

#include "media/receive/fec_combine_forms.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Pelam {
namespace {

// The arithmetic tables of GF(2^8), where addition is XOR. The constructor fills them in order of
// need: powers, logarithms, inverses, products, and from the products the two table sets for the
// vector forms.
struct FecField {
  uint8_t power[510];  // the 255 powers of 2, twice, so a sum of two logarithms needs no modulo
  uint8_t log[256];    // log 0 = 255
  uint8_t inverse[256];
  uint8_t product[256][256];
  alignas(64) uint8_t nibbles[256][32];  // the vector forms' tables (fec_combine_forms.h)
  uint64_t bitMatrix[256];

  FecField() {
    uint32_t v = 1;
    for (int i = 0; i < 255; ++i) {
      power[i] = static_cast<uint8_t>(v);
      power[i + 255] = static_cast<uint8_t>(v);
      v <<= 1;
      // Reduces by the field polynomial when a bit leaves the byte: 0x80 doubled is 0x100, which
      // becomes 0x1D, the eighth power of 2.
      if (v & 0x100) v ^= 0x11D;
    }
    // Zero has no logarithm, so 255 is only a marker. Two of them would add up to 510, one past
    // the power table, which is why the product loop tests for zero first.
    log[0] = 255;
    for (int i = 0; i < 255; ++i) log[power[i]] = static_cast<uint8_t>(i);
    inverse[0] = 0;
    // For a = 1 the index is 255, which the second copy of the powers answers with 1. For a = 2 it
    // is 254, giving 0x8E, and 2 x 0x8E is 1.
    for (int a = 1; a < 256; ++a) inverse[a] = power[255 - log[a]];
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        // The largest sum of two real logarithms is 254 + 254 = 508, inside the table. 2 x 0x80
        // has 1 + 7 = 8 and gives 0x1D.
        product[a][b] = (a == 0 || b == 0) ? 0 : power[log[a] + log[b]];
      }
    }
    for (int c = 0; c < 256; ++c) {
      for (int n = 0; n < 16; ++n) {
        // Multiplication distributes over XOR, so a product is the XOR of two lookups: c x 0x53 is
        // entry 3 XOR entry 16 + 5.
        nibbles[c][n] = product[c][n];
        nibbles[c][16 + n] = product[c][n << 4];
      }
      uint64_t m = 0;
      for (int i = 0; i < 8; ++i) {
        uint64_t row = 0;
        // Bit j of row i tells whether c x 2^j has bit i set. For c = 1 this is the identity,
        // stored as 0x0102040810204080.
        for (int j = 0; j < 8; ++j) row |= static_cast<uint64_t>((product[c][1 << j] >> i) & 1) << j;
        m |= row << (8 * (7 - i));
      }
      bitMatrix[c] = m;
    }
  }
};

// Built on first use (before any coder can run) and kept until exit.
const FecField& fec_field() {
  // The language initialises a function-local static once even when threads race here, so readers
  // need no lock of their own.
  static const FecField field;
  return field;
}

// The one process-wide FEC lock and the matrices it guards, keyed by n | k << 16.
struct FecMatrixCache {
  std::mutex lock;
  // Coders keep raw pointers to the arrays. Growth of the map moves only the owning pointers, not
  // the arrays, and no entry is removed while the process runs.
  std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> matrices;
};
FecMatrixCache& fec_cache() {
  static FecMatrixCache cache;
  return cache;
}

// Inverts the k x k Vandermonde matrix v (row i = powers 0..k-1 of x_i, x_i = v[i][1]) in place.
// Column i of the inverse holds the coefficients of the Lagrange polynomial of x_i: the product
// of (x - x_m) over m != i, divided by its value at x_i.
void fec_invert_vandermonde(uint8_t* v, uint32_t k) {
  if (k == 1) return;  // [1] is its own inverse
  const FecField& f = fec_field();
  std::vector<uint8_t> x(k), p(k + 1, 0), b(k);
  // Column 1 holds the points themselves. They are copied out first because the loop at the end
  // overwrites v column by column.
  for (uint32_t i = 0; i < k; ++i) x[i] = v[i * k + 1];
  // p = product of (x + x_m) (minus is plus in the field), p[j] the coefficient of x^j.
  p[0] = 1;
  for (uint32_t m = 0; m < k; ++m) {
    // Runs from the top down so that p[j - 1] is still the value from before this factor. The
    // points 0 and 1 give x, then x^2 + x.
    for (uint32_t j = m + 1; j > 0; --j) p[j] = static_cast<uint8_t>(p[j - 1] ^ f.product[x[m]][p[j]]);
    p[0] = f.product[x[m]][p[0]];
  }
  for (uint32_t i = 0; i < k; ++i) {
    // b = p / (x + x_i) by synthetic division; t = b(x_i) by Horner's rule.
    b[k - 1] = 1;
    // x_i is a root of p, so the division leaves no remainder and p[0] is not needed. Dividing x^2
    // + x by x gives x + 1.
    for (uint32_t j = k - 1; j > 0; --j) b[j - 1] = static_cast<uint8_t>(p[j] ^ f.product[x[i]][b[j]]);
    uint8_t t = 0;
    for (uint32_t j = k; j > 0; --j) t = static_cast<uint8_t>(f.product[x[i]][t] ^ b[j - 1]);
    // t is a product of differences between distinct points, so it is not 0 and has an inverse. A
    // repeated point would break this.
    const uint8_t inv = f.inverse[t];
    for (uint32_t j = 0; j < k; ++j) v[j * k + i] = f.product[inv][b[j]];
  }
}

// Multiplies a Vandermonde matrix by the inverse of its top k rows, which turns that top into the
// identity and keeps any k rows invertible. For k = 2 and n = 3 the rows 1 0, 1 1, 1 2 become 1 0,
// 0 1, 3 2, so the parity is 3a + 2b. The caller has checked 1 <= k <= n <= 256.
std::unique_ptr<uint8_t[]> fec_build_matrix(uint32_t k, uint32_t n) {
  const FecField& f = fec_field();
  std::unique_ptr<uint8_t[]> tmp(new uint8_t[static_cast<size_t>(n) * k]);
  std::memset(tmp.get(), 0, static_cast<size_t>(n) * k);
  // Row 0 belongs to the point 0, whose powers are 1 followed by zeros.
  tmp[0] = 1;
  for (uint32_t r = 0; r + 1 < n; ++r) {
    // Row r + 1 belongs to the point 2^r, which stays distinct up to r = 254 and so allows 256
    // rows in all. For r = 3 and c = 2 the entry is 2^6 = 64.
    for (uint32_t c = 0; c < k; ++c) tmp[(r + 1) * k + c] = f.power[(r * c) % 255];
  }
  // Only the first k rows are replaced by their inverse; the rows below keep their powers for the
  // product that follows.
  fec_invert_vandermonde(tmp.get(), k);
  std::unique_ptr<uint8_t[]> enc(new uint8_t[static_cast<size_t>(n) * k]);
  std::memset(enc.get(), 0, static_cast<size_t>(n) * k);
  // Rows k..n-1 = rows k..n-1 of tmp times the inverted top.
  for (uint32_t r = k; r < n; ++r) {
    for (uint32_t c = 0; c < k; ++c) {
      uint8_t acc = 0;
      for (uint32_t j = 0; j < k; ++j) acc ^= f.product[tmp[r * k + j]][tmp[j * k + c]];
      enc[r * k + c] = acc;
    }
  }
  for (uint32_t r = 0; r < k; ++r) enc[r * k + r] = 1;
  return enc;
}

}  // namespace

uint8_t GfMul(uint8_t a, uint8_t b) { return fec_field().product[a][b]; }
// Gives 0 for 0, which has no inverse.
uint8_t GfInverse(uint8_t a) { return fec_field().inverse[a]; }
uint8_t GfPower(uint32_t e) { return fec_field().power[e % 255]; }
const uint8_t* GfMulRow(uint8_t a) { return fec_field().product[a]; }

const uint8_t* FecGetMatrix(uint32_t k, uint32_t n) {
  // The field has just 256 different points, one for each row, so n cannot be larger.
  if (k == 0 || k > n || n > 256) return nullptr;
  fec_field();
  FecMatrixCache& cache = fec_cache();
  // n takes at most nine bits and cannot run into k: k = 10 and n = 14 give 0xA000E.
  const uint32_t key = n | k << 16;
  std::lock_guard<std::mutex> hold(cache.lock);
  auto it = cache.matrices.find(key);
  if (it != cache.matrices.end()) return it->second.get();
  // Built with the lock held, so threads that ask for the same pair build it once, while other
  // lookups wait.
  std::unique_ptr<uint8_t[]> m = fec_build_matrix(k, n);
  const uint8_t* result = m.get();
  cache.matrices.emplace(key, std::move(m));
  return result;
}

// On failure the old matrix pointer is replaced by null, which FecInvertRows refuses.
bool FecCoderUseMatrix(FecCoder* coder, uint32_t k, uint32_t n) {
  coder->matrix = FecGetMatrix(k, n);
  return coder->matrix != nullptr;
}

namespace {

void fec_combine_portable(const uint8_t* coefs, uint32_t k, const uint8_t* const* sources, const uint32_t* lengths,
                          uint8_t* out, uint32_t outLength) {
  if (outLength == 0) return;  // out may be null then
  std::memset(out, 0, outLength);
  const FecField& f = fec_field();
  for (uint32_t r = 0; r < k; ++r) {
    const uint8_t c = coefs[r];
    if (c == 0) continue;
    // A source shorter than the output counts as zero beyond its end, and XOR with zero changes
    // nothing, so the loop can stop there.
    const uint32_t n = lengths[r] < outLength ? lengths[r] : outLength;
    const uint8_t* src = sources[r];
    if (c == 1) {
      for (uint32_t i = 0; i < n; ++i) out[i] ^= src[i];
    } else {
      const uint8_t* row = f.product[c];
      for (uint32_t i = 0; i < n; ++i) out[i] ^= row[src[i]];
    }
  }
}

// Hands the terms to a vector form at most kFecMaxK at a time (the later batches add to what
// the earlier ones wrote), so the term list stays on the stack for any k.
void fec_combine_vector(FecDotKernel kernel, const uint8_t* coefs, uint32_t k, const uint8_t* const* sources,
                        const uint32_t* lengths, uint8_t* out, uint32_t outLength) {
  FecTerm terms[kFecMaxK];
  uint32_t count = 0;
  bool add = false;
  for (uint32_t r = 0; r < k; ++r) {
    const uint32_t n = lengths[r] < outLength ? lengths[r] : outLength;
    // The kernels expect terms of at least one byte with a coefficient other than 0. The bytes of
    // a source left out here are not read.
    if (coefs[r] == 0 || n == 0) continue;
    terms[count++] = FecTerm{sources[r], n, coefs[r]};
    if (count == kFecMaxK) {
      kernel(terms, count, out, outLength, add);
      count = 0;
      add = true;
    }
  }
  // With no terms at all the kernel is still called once, to clear out. With 130 terms the batches
  // are 64, 64 and 2, and only the first does not add. With exactly 64 nothing is left to do here.
  if (count > 0 || !add) kernel(terms, count, out, outLength, add);
}

// The same for several rows, kFecRowsAtOnce at a time; a source is left out when all its
// coefficients of the pass are 0.
void fec_combine_rows_vector(FecRowsKernel kernel, const uint8_t* const* coefRows, uint32_t rows, uint32_t k,
                             const uint8_t* const* sources, const uint32_t* lengths, uint8_t* const* outs,
                             uint32_t outLength) {
  FecTerm terms[kFecMaxK];
  uint8_t coefs[kFecMaxK * kFecRowsAtOnce];
  for (uint32_t first = 0; first < rows; first += kFecRowsAtOnce) {
    // Ten rows make a pass of eight and one of two. Each pass writes other outputs, so add starts
    // again at false.
    const uint32_t n = rows - first < kFecRowsAtOnce ? rows - first : kFecRowsAtOnce;
    uint32_t count = 0;
    bool add = false;
    for (uint32_t r = 0; r < k; ++r) {
      const uint32_t length = lengths[r] < outLength ? lengths[r] : outLength;
      if (length == 0) continue;
      uint8_t any = 0;
      // The coefficients are packed n to a term, the stride the kernel reads, not kFecRowsAtOnce.
      // They go into the next free slot before it is known whether they count; if all are 0, count
      // stays and the next source overwrites them.
      for (uint32_t j = 0; j < n; ++j) any |= coefs[count * n + j] = coefRows[first + j][r];
      if (any == 0) continue;
      terms[count++] = FecTerm{sources[r], length, 0};
      if (count == kFecMaxK) {
        kernel(terms, count, coefs, n, outs + first, outLength, add);
        count = 0;
        add = true;
      }
    }
    if (count > 0 || !add) kernel(terms, count, coefs, n, outs + first, outLength, add);
  }
}

// What the processor runs, asked once.
const FecDotKernels& fec_x86_kernels() {
  static const FecDotKernels kernels = FecX86Kernels();
  return kernels;
}

// Null means that the form has no kernel for several rows here; the callers then work row by row.
FecRowsKernel fec_rows_kernel_of(FecCombineForm form) {
  const FecDotKernels& kernels = fec_x86_kernels();
  switch (form) {
    case FecCombineForm::kSsse3:
      return kernels.ssse3Rows;
    case FecCombineForm::kAvx2:
      return kernels.avx2Rows;
    case FecCombineForm::kGfniAvx2:
      return kernels.gfniAvx2Rows;
    case FecCombineForm::kGfniAvx512:
      return kernels.gfniAvx512Rows;
    default:
      return nullptr;
  }
}

// Null stands both for the portable form, which needs no kernel, and for a vector form that does
// not run here.
FecDotKernel fec_kernel_of(FecCombineForm form) {
  const FecDotKernels& kernels = fec_x86_kernels();
  switch (form) {
    case FecCombineForm::kPortable:
      return nullptr;
    case FecCombineForm::kSsse3:
      return kernels.ssse3;
    case FecCombineForm::kAvx2:
      return kernels.avx2;
    case FecCombineForm::kGfniAvx2:
      return kernels.gfniAvx2;
    case FecCombineForm::kGfniAvx512:
      return kernels.gfniAvx512;
  }
  return nullptr;
}

struct FecChoice {
  FecCombineForm form = FecCombineForm::kPortable;
  FecDotKernel kernel = nullptr;
  FecRowsKernel rowsKernel = nullptr;
  FecChoice() {
    // The last form with a kernel wins, so kFecCombineForms has to stay ordered from the narrowest
    // to the widest.
    for (FecCombineForm f : kFecCombineForms) {
      if (FecDotKernel k = fec_kernel_of(f)) {
        form = f;
        kernel = k;
        rowsKernel = fec_rows_kernel_of(f);
      }
    }
  }
};
const FecChoice& fec_choice() {
  static const FecChoice choice;
  return choice;
}

}  // namespace

const char* FecCombineFormName(FecCombineForm form) {
  switch (form) {
    case FecCombineForm::kPortable:
      return "portable";
    case FecCombineForm::kSsse3:
      return "ssse3";
    case FecCombineForm::kAvx2:
      return "avx2";
    case FecCombineForm::kGfniAvx2:
      return "gfni-avx2";
    case FecCombineForm::kGfniAvx512:
      return "gfni-avx512";
  }
  return "?";
}

bool FecCombineFormRuns(FecCombineForm form) {
  // The portable form is tested by name because its kernel is null as well.
  return form == FecCombineForm::kPortable || fec_kernel_of(form) != nullptr;
}

FecCombineForm FecCombineChosenForm() { return fec_choice().form; }

const uint8_t* FecNibbleTables() { return &fec_field().nibbles[0][0]; }
const uint64_t* FecBitMatrices() { return fec_field().bitMatrix; }

// Unlike FecCombine, this has no lower limit on the length: a vector form is used even for a few
// bytes, so that each form can be run on any input.
bool FecCombineWithForm(FecCombineForm form, const uint8_t* coefs, uint32_t k, const uint8_t* const* sources,
                        const uint32_t* lengths, uint8_t* out, uint32_t outLength) {
  if (form == FecCombineForm::kPortable) {
    fec_combine_portable(coefs, k, sources, lengths, out, outLength);
    return true;
  }
  const FecDotKernel kernel = fec_kernel_of(form);
  if (kernel == nullptr) return false;
  fec_combine_vector(kernel, coefs, k, sources, lengths, out, outLength);
  return true;
}

bool FecCombineRowsWithForm(FecCombineForm form, const uint8_t* const* coefRows, uint32_t rows, uint32_t k,
                            const uint8_t* const* sources, const uint32_t* lengths, uint8_t* const* outs,
                            uint32_t outLength) {
  // Checked before anything is written, so the row-by-row branch below cannot fail halfway through
  // the outputs.
  if (!FecCombineFormRuns(form)) return false;
  if (const FecRowsKernel kernel = fec_rows_kernel_of(form)) {
    fec_combine_rows_vector(kernel, coefRows, rows, k, sources, lengths, outs, outLength);
  } else {
    for (uint32_t j = 0; j < rows; ++j) FecCombineWithForm(form, coefRows[j], k, sources, lengths, outs[j], outLength);
  }
  return true;
}

void FecCombineRows(const uint8_t* const* coefRows, uint32_t rows, uint32_t k, const uint8_t* const* sources,
                    const uint32_t* lengths, uint8_t* const* outs, uint32_t outLength) {
  const FecChoice& choice = fec_choice();
  // A single row gains nothing from shared reads, and short outputs go on to the portable loop
  // inside FecCombine.
  if (choice.rowsKernel == nullptr || outLength < 16 || rows == 1) {
    for (uint32_t j = 0; j < rows; ++j) FecCombine(coefRows[j], k, sources, lengths, outs[j], outLength);
  } else {
    fec_combine_rows_vector(choice.rowsKernel, coefRows, rows, k, sources, lengths, outs, outLength);
  }
}

void FecCombine(const uint8_t* coefs, uint32_t k, const uint8_t* const* sources, const uint32_t* lengths,
                uint8_t* out, uint32_t outLength) {
  const FecChoice& choice = fec_choice();
  // Below one vector the portable loop is as quick as the set-up of a vector pass.
  if (choice.kernel == nullptr || outLength < 16) {
    fec_combine_portable(coefs, k, sources, lengths, out, outLength);
  } else {
    fec_combine_vector(choice.kernel, coefs, k, sources, lengths, out, outLength);
  }
}

// Applies the same row operations to the chosen rows and to an identity matrix, which ends up as
// the inverse. k must be the one the matrix was built for, as it is also the row stride, and each
// entry of rows must be below its n. With k = 2, n = 3 and rows 2 and 1, row 0 of the result is F4
// F5: media packet 0 is F4 x parity + F5 x media packet 1.
bool FecInvertRows(FecCoder* coder, uint32_t k, const uint8_t* rows) {
  if (coder->matrix == nullptr || k == 0 || k > kFecMaxK) return false;
  const FecField& f = fec_field();
  uint8_t* a = coder->temp.size() >= k * k ? coder->temp.data() : (coder->temp.resize(k * k), coder->temp.data());
  uint8_t* inv = coder->work;
  for (uint32_t r = 0; r < k; ++r) {
    std::memcpy(a + r * k, coder->matrix + static_cast<size_t>(rows[r]) * k, k);
    std::memset(inv + r * k, 0, k);
    inv[r * k + r] = 1;
  }
  for (uint32_t c = 0; c < k; ++c) {
    uint32_t pivot = c;
    while (pivot < k && a[pivot * k + c] == 0) ++pivot;
    // No usable pivot means that the rows depend on each other, as when one is listed twice. work
    // then holds a half-finished result.
    if (pivot == k) return false;
    if (pivot != c) {
      for (uint32_t j = 0; j < k; ++j) {
        std::swap(a[pivot * k + j], a[c * k + j]);
        std::swap(inv[pivot * k + j], inv[c * k + j]);
      }
    }
    // Scales the pivot row so that its pivot becomes 1; the pivot is not 0 here and so has an
    // inverse.
    const uint8_t* scale = f.product[f.inverse[a[c * k + c]]];
    for (uint32_t j = 0; j < k; ++j) {
      a[c * k + j] = scale[a[c * k + j]];
      inv[c * k + j] = scale[inv[c * k + j]];
    }
    // Clears the column above the pivot as well as below it, so no back-substitution is needed
    // afterwards.
    for (uint32_t r = 0; r < k; ++r) {
      // Copied before the inner loop, which turns this very element into 0 when j reaches c.
      const uint8_t factor = a[r * k + c];
      if (r == c || factor == 0) continue;
      const uint8_t* mul = f.product[factor];
      for (uint32_t j = 0; j < k; ++j) {
        a[r * k + j] ^= mul[a[c * k + j]];
        inv[r * k + j] ^= mul[inv[c * k + j]];
      }
    }
  }
  return true;
}

}  // namespace Pelam
