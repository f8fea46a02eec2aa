// The extraction object as the end-to-end suites make it, and the kernel flag words whose tables
// must give the same frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/util/cpu.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/tests/vpp_pictures.h"

namespace ns_vpp::bg_test {

// An object made for cpu_flags; cores > 0 is the core count it sees while it is made.
inline std::unique_ptr<hvqCBackgroundExtraction> MakeObject(int cores = 0, uint32_t cpu_flags = ns_util::CpuFlags()) {
  std::unique_ptr<vpp_test::CoreOverride> o;
  if (cores > 0) o = std::make_unique<vpp_test::CoreOverride>(cores);
  return std::unique_ptr<hvqCBackgroundExtraction>(
      static_cast<hvqCBackgroundExtraction*>(hvqCBackgroundExtraction::Create(cpu_flags)));
}

// None, SSE2 alone, AVX2 alone (over the portable forms) and the machine's own; those this
// machine lacks are left out.
inline std::vector<uint32_t> KernelFlagWords() {
  const uint32_t machine = ns_util::CpuFlags();
  std::vector<uint32_t> words = {0u};
  if (machine & ns_util::kCpuSse2) words.push_back(ns_util::kCpuSse2);
  if (machine & ns_util::kCpuAvx2) words.push_back(ns_util::kCpuAvx | ns_util::kCpuAvx2);
  words.push_back(machine);
  return words;
}

}  // namespace ns_vpp::bg_test
