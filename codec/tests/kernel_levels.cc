/*
 * Turns a subset mask over kKernelLevels into a CPU flag word, a printable name and a list of the
 * levels this processor lacks, and inspects the register state a kernel leaves behind. The first
 * three walk the same table with bit i standing for entry i, so reordering the table changes what
 * each mask means. MachineStateLeft reads the processor directly and has to run right after the
 * kernel.
 */
#include "codec/tests/kernel_levels.h"

#include <iterator>

#include "codec/util/cpu.h"

namespace codec_test {

const KernelLevel kKernelLevels[4] = {{ns_util::kCpuSse2, "sse2"},
                                      {ns_util::kCpuSsse3, "ssse3"},
                                      {ns_util::kCpuSse41, "sse41"},
                                      {ns_util::kCpuAvx2, "avx2"}};

uint32_t KernelLevelWord(unsigned subset) {
  uint32_t word = ns_util::kCpuBase | ns_util::kCpuMmx;
  for (size_t i = 0; i < std::size(kKernelLevels); ++i) {
    if (subset >> i & 1) {
      // AVX2 brings the AVX flag along: subset 8 gives base, MMX, AVX2 and AVX.
      word |= kKernelLevels[i].bit | (kKernelLevels[i].bit == ns_util::kCpuAvx2 ? ns_util::kCpuAvx : 0u);
    }
  }
  return word;
}

std::string KernelLevelSubsetName(unsigned subset) {
  std::string name;
  for (size_t i = 0; i < std::size(kKernelLevels); ++i) {
    if (subset >> i & 1) name += std::string(name.empty() ? "" : "_") + kKernelLevels[i].name;
  }
  return name.empty() ? "none" : name;
}

std::string MissingKernelLevels(unsigned subset) {
  std::string missing;
  for (size_t i = 0; i < std::size(kKernelLevels); ++i) {
    if ((subset >> i & 1) && !(ns_util::CpuFlags() & kKernelLevels[i].bit)) {
      missing += std::string(" ") + kKernelLevels[i].name;
    }
  }
  return missing;
}

std::string MachineStateLeft() {
  std::string left;
#if defined(__x86_64__)
  // The x87 environment: its tag word is 0xFFFF when no register (MMX or x87) is in use.
  // fnstenv masks the exceptions, fldenv puts the environment back.
  uint16_t env[14];
  __asm__ volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
  // The tag word is the 16 bits at byte 8 of the 28-byte environment, hence index 4.
  if (env[4] != 0xFFFF) left += "MMX state (x87 tag word " + std::to_string(env[4]) + ")";
  static const bool xinuse = [] {
    uint32_t a, b, c, d;
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
    if (!(c & (1u << 27))) return false;  // no OSXSAVE: no XGETBV at all
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0), "c"(0));
    if (a < 0xD) return false;
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0xD), "c"(1));
    return (a & (1u << 2)) != 0;
  }();
  if (xinuse) {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    // Bit 2 stands for the upper YMM halves, in use until an instruction such as VZEROUPPER clears
    // them.
    if (lo & (1u << 2)) left += std::string(left.empty() ? "" : " and ") + "dirty upper YMM state";
  }
#endif
  return left;
}

}  // namespace codec_test
