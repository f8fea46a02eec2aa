// The instruction-set levels the kernel factories test and the machine state a kernel must leave,
// shared by every kernel parity suite and benchmark (it needs the codec's utility layer only).
#pragma once

#include <cstdint>
#include <string>

namespace codec_test {

// The instruction-set levels the factories test, in their order (SSE2, SSSE3, SSE4.1, AVX2), and
// the subsets of them the level suites run: bit i of a subset is level i.
struct KernelLevel {
  uint32_t bit;
  const char* name;
};
extern const KernelLevel kKernelLevels[4];
constexpr unsigned kKernelLevelSubsets = 1u << 4;
// The flag word of a subset: a processor with MMX and the subset's levels (AVX2 with AVX).
uint32_t KernelLevelWord(unsigned subset);
// "sse2_avx2"..., "none" for the empty subset.
std::string KernelLevelSubsetName(unsigned subset);
// The levels of a subset this machine lacks, by name (" ssse3 avx2"); empty when it has them all.
std::string MissingKernelLevels(unsigned subset);

// After a kernel: "" when no MMX state is left (the x87 tag word is empty) and, where the
// processor reports it (XGETBV 1), the upper halves of the YMM registers are clean; otherwise
// what is left.
std::string MachineStateLeft();

}  // namespace codec_test
