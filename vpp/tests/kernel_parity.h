// Helpers of the optimised kernels' parity suites: input planes whose buffers end where the
// rows' bytes end, target planes with sentinel margins, byte patterns, the level subsets a table's
// factory tests and the fixture that skips the levels this machine lacks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/tests/kernel_levels.h"
#include "codec/util/cpu.h"

namespace vpp_parity {

constexpr uint8_t kSentinel = 0xa7;
constexpr int kMargin = 48;

// Byte patterns of the inputs.
enum Pattern { kZero, kFull, kAlternate, kRandom, kExtremes, kVectors, kPatterns };
inline const char* const kPatternNames[kPatterns] = {"all-0", "all-255", "alternating", "random", "0/255", "colour vectors"};

inline void FillBytes(std::vector<uint8_t>* v, Pattern p, std::mt19937* rng) {
  static const uint8_t kVector[] = {0, 16, 128, 235, 240, 255};
  for (size_t i = 0; i < v->size(); ++i) {
    uint8_t b = 0;
    switch (p) {
      case kZero: b = 0; break;
      case kFull: b = 255; break;
      case kAlternate: b = (i & 1) ? 255 : 0; break;
      case kRandom: b = static_cast<uint8_t>((*rng)()); break;
      case kExtremes: b = ((*rng)() & 1) ? 255 : 0; break;
      default: b = kVector[(*rng)() % 6]; break;
    }
    (*v)[i] = b;
  }
}

// An input plane whose buffer ends exactly with the last byte of the row that lies highest in
// memory and starts with the lowest row: any read outside the rows' bytes leaves the heap block.
struct InPlane {
  InPlane(int64_t row_bytes, int rows, bool bottom_up, int pad, Pattern p, std::mt19937* rng) {
    const int64_t stride = row_bytes + pad;
    bytes.assign(static_cast<size_t>(rows > 0 ? stride * (rows - 1) + row_bytes : 0), 0);
    FillBytes(&bytes, p, rng);
    this->stride = static_cast<int>(bottom_up ? -stride : stride);
    first = bytes.data() + (bottom_up && rows > 0 ? stride * (rows - 1) : 0);
  }
  std::vector<uint8_t> bytes;
  int stride;
  uint8_t* first;
};

// A target plane with sentinel margins around it and in the stride's padding.
struct OutPlane {
  OutPlane(int64_t row_bytes, int rows, bool bottom_up, int pad) {
    const int64_t stride = row_bytes + pad;
    bytes.assign(static_cast<size_t>(stride * rows + 2 * kMargin), kSentinel);
    this->stride = static_cast<int>(bottom_up ? -stride : stride);
    first = bytes.data() + kMargin + (bottom_up && rows > 0 ? stride * (rows - 1) : 0);
  }
  std::vector<uint8_t> bytes;
  int stride;
  uint8_t* first;
};

// "" when the two sets of targets agree byte for byte, else where they first differ.
inline std::string CompareOut(const std::vector<OutPlane>& want, const std::vector<OutPlane>& got) {
  for (size_t p = 0; p < want.size(); ++p) {
    for (size_t i = 0; i < want[p].bytes.size(); ++i) {
      if (want[p].bytes[i] != got[p].bytes[i]) {
        std::ostringstream s;
        s << "target plane " << p << " byte " << static_cast<int64_t>(i) - kMargin << ": want "
          << int{want[p].bytes[i]} << ", got " << int{got[p].bytes[i]};
        return s.str();
      }
    }
  }
  return {};
}

// Two targets (the twin's and the form's) with sentinels, and the comparison after both calls,
// which also fails a form that leaves the machine state changed.
struct Targets {
  Targets(int64_t row_bytes, int rows, bool bottom_up, int pad) {
    want.emplace_back(row_bytes, rows, bottom_up, pad);
    got.emplace_back(row_bytes, rows, bottom_up, pad);
  }
  std::string Check() const {
    const std::string left = codec_test::MachineStateLeft();
    if (!left.empty()) return "leaves " + left;
    return CompareOut(want, got);
  }
  std::vector<OutPlane> want, got;
};

// The level subsets a factory tests: those made of the given levels (indices of kKernelLevels).
inline std::vector<unsigned> SubsetsOf(std::initializer_list<int> levels) {
  std::vector<unsigned> out;
  for (unsigned subset = 1; subset < codec_test::kKernelLevelSubsets; ++subset) {
    bool inside = true;
    for (size_t i = 0; i < 4; ++i) {
      if ((subset >> i & 1) && std::find(levels.begin(), levels.end(), static_cast<int>(i)) == levels.end()) inside = false;
    }
    if (inside) out.push_back(subset);
  }
  return out;
}

class KernelLevels : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    const std::string missing = codec_test::MissingKernelLevels(GetParam());
    if (!missing.empty()) GTEST_SKIP() << "this machine lacks" << missing;
    std::printf("flag word 0x%x (%s), machine word 0x%x\n", codec_test::KernelLevelWord(GetParam()),
                codec_test::KernelLevelSubsetName(GetParam()).c_str(), ns_util::CpuFlags());
  }
  uint32_t word() const { return codec_test::KernelLevelWord(GetParam()); }
};

inline std::string LevelName(const ::testing::TestParamInfo<unsigned>& info) { return codec_test::KernelLevelSubsetName(info.param); }

}  // namespace vpp_parity
