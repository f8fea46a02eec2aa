// What the installer benchmarks share: wall-clock timing, running a reference command, and the
// package tree they all build (about 2,000 files in 37 folders of 5 sub-folders; text, code-like
// and incompressible data; the largest entry 24 MB).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace installer_bench {

inline double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a shell command and answers its wall time; a failing command ends the benchmark.
inline double Run(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return Seconds(start);
}

// Kinds of file data.
enum : int { kText = 0, kCodeLike = 1, kIncompressible = 2 };

// Writes `size` bytes of one kind in 64 KiB steps, so making a package needs no memory.
inline void WriteFile(const std::string& path, uint64_t size, int kind, std::mt19937_64& rng) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string block(64 * 1024, '\0');
  uint64_t left = size, line = rng();
  while (left) {
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
      uint64_t v = rng();
      if (kind == kText) {
        static const char kWords[] = "installer package room larkel setting value window \n";
        for (int j = 0; j < 8; ++j) block[i + j] = kWords[(v >> (j * 5)) % (sizeof kWords - 1)];
      } else if (kind == kCodeLike) {  // repeats with variation
        line = line * 6364136223846793005ull + 1442695040888963407ull;
        v = (line >> 40) & 0x0F0F0F0F0F0F0F0Full;
        std::memcpy(&block[i], &v, 8);
      } else {
        std::memcpy(&block[i], &v, 8);
      }
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

inline constexpr int kTreeFiles = 2000;

// The largest entry of a package of `total_mb` MB.
inline uint64_t LargestEntryBytes(uint64_t total_mb) { return std::min<uint64_t>(24, total_mb / 4) << 20; }

// The package tree under `src`: first the largest entry at `largest` (a relative path, code-like
// data), then files 1 .. kTreeFiles-1 as "d<i%37>/s<i%5>/f<i>" with ".txt", ".dll" or ".dat"
// (text, code-like, incompressible) sharing the rest of `total_mb`. `each` sees every file after
// the largest with its folder ("d3/s1") and its name.
inline void WritePackageTree(const std::string& src, const std::string& largest, uint64_t total_mb,
                             std::mt19937_64& rng,
                             const std::function<void(const std::string& folder, const std::string& name)>& each = {}) {
  const uint64_t first = LargestEntryBytes(total_mb);
  WriteFile(src + "/" + largest, first, kCodeLike, rng);
  const uint64_t rest = (total_mb << 20) - first;
  for (int i = 1; i < kTreeFiles; ++i) {
    const std::string folder = "d" + std::to_string(i % 37) + "/s" + std::to_string(i % 5);
    const std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".dll" : ".dat");
    WriteFile(src + "/" + folder + "/" + name, rest / (kTreeFiles - 1) - (i % 7) * 1000, i % 3, rng);
    if (each) each(folder, name);
  }
}

}  // namespace installer_bench
