// The erasure code that protects groups of media packets: a systematic Reed-Solomon code over
// GF(2^8) (field polynomial 0x11D, primitive element 2) built from a Vandermonde matrix, so that
// any k of the k + m packets of a group give back the k media packets. Sender and receiver must
// agree on every byte of the encoding matrix, which is why its construction is fixed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Pelam {

// The field. Tables are built once for the process and never change afterwards, so reading
// them needs no lock.
uint8_t GfMul(uint8_t a, uint8_t b);
uint8_t GfInverse(uint8_t a);
// 2 to the power e, e taken modulo 255.
uint8_t GfPower(uint32_t e);
// The 64 KB product table: row a holds a x b for every b.
const uint8_t* GfMulRow(uint8_t a);

inline constexpr uint32_t kFecMaxK = 64;
inline constexpr uint32_t kFecMaxDistinct = 64;

// The codec state of one sender or one receive group.
struct FecCoder {
  // The n x k encoding matrix of the last (k, n) used, held by the process-wide cache.
  const uint8_t* matrix = nullptr;
  // The inverted decode matrix (at most 64 x 64).
  uint8_t work[kFecMaxK * kFecMaxK];
  // Scratch for the elimination beside work; grown on demand.
  std::vector<uint8_t> temp;
  // Sender state.
  uint8_t level = 0;          // FEC level read from the media packets
  uint16_t sequence = 0;      // sequence counter of the parity packets
  uint8_t levelSource = 255;  // 255: take the level from the media packets
  uint8_t maxParity = 64;     // distinct parity packets at most
};

// The cached encoding matrix for (k, n): n rows of k bytes, the first k rows the identity. Null
// for k of 0, k above n or n above 256. Looked up (and built) under the process-wide FEC lock;
// matrices stay until the process ends.
const uint8_t* FecGetMatrix(uint32_t k, uint32_t n);
bool FecCoderUseMatrix(FecCoder* coder, uint32_t k, uint32_t n);

// out = sum over r < k of coefs[r] x sources[r], each source over its own length (at most
// outLength) and zero beyond; out holds outLength bytes.
void FecCombine(const uint8_t* coefs, uint32_t k, const uint8_t* const* sources, const uint32_t* lengths,
                uint8_t* out, uint32_t outLength);
// FecCombine for several rows over the same sources: outs[j] from coefRows[j] for j < rows.
// Each block of a source is read once for several rows, so all the parity of a group costs
// little more than one pass over its media. No output may overlap a source.
void FecCombineRows(const uint8_t* const* coefRows, uint32_t rows, uint32_t k, const uint8_t* const* sources,
                    const uint32_t* lengths, uint8_t* const* outs, uint32_t outLength);

// Parity row i (0 <= i < m) is row k + i of the coder's matrix.
inline const uint8_t* FecParityCoefs(const FecCoder& coder, uint32_t k, uint32_t i) {
  return coder.matrix + static_cast<size_t>(k + i) * k;
}

// Inverts the k x k matrix made of the coder's matrix rows rows[0..k-1] (media index, or k +
// FEC index for parity) into coder->work by Gauss-Jordan elimination with pivot search; row j
// of the result rebuilds media packet j from the k received sources. False when singular.
bool FecInvertRows(FecCoder* coder, uint32_t k, const uint8_t* rows);
inline const uint8_t* FecInverseRow(const FecCoder& coder, uint32_t k, uint32_t j) { return coder.work + j * k; }

}  // namespace Pelam
