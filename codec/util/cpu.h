// ns_util processor services: the CPU feature word that decides which optimised kernels are
// installed, processor and core counts, the brand string and a clock estimate.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

namespace ns_util {

// Bits of the CPU feature word.
enum CpuFlag : uint32_t {
  kCpuMmx = 0x1,
  kCpuSse2 = 0x2,
  kCpuSse3 = 0x4,
  kCpuSsse3 = 0x8,
  kCpuSse41 = 0x10,
  kCpuSse42 = 0x20,
  kCpuAvx = 0x40,    // only when the operating system saves XMM and YMM state
  kCpuAvx2 = 0x80,   // only together with kCpuAvx
  kCpuPopcnt = 0x100,
  kCpuBase = 0x10000,  // set with MMX: any usable processor gives at least 0x10001
};

int CpuidSupported();
// CPUID with sub-leaf 0.
void Cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
void Xgetbv(uint32_t index, uint32_t* low, uint32_t* high);
void hvqEmms();

// Computes the feature word from the processor (0 without CPUID, without leaf 1 or without
// MMX).
uint32_t GetCpuFlags();
// The process-wide feature word, computed once before any codec object exists.
uint32_t CpuFlags();

// Raw CPUID register values the feature word is computed from; split out so the rules can be
// checked against any processor.
struct CpuidSnapshot {
  uint32_t max_leaf = 0;
  uint32_t leaf1_ecx = 0, leaf1_edx = 0;
  uint32_t leaf7_ebx = 0;
  uint64_t xcr0 = 0;  // read only when leaf 1 ECX has OSXSAVE and AVX
};
uint32_t CpuFlagsFromCpuid(const CpuidSnapshot& s);

// Writes the 48-byte brand string (the buffer must hold 48 bytes and is zero-filled over
// length bytes first). Null buffer: null-argument result.
hvq::Result GetCpuBrandString(char* buffer, int length);

// Physical cores among the CPUs this process may run on (sysfs topology); 0 when unknown.
int GetPhysicalCoreCount();
// CPUs this process may run on.
int GetProcessorCount();
// Physical cores, else the processor count, at least 1.
int GetUsableCoreCount();
// Processors of the system, at least 1.
int GetSystemProcessorCount();
// Estimates the processor clock in GHz (one decimal). Returns 0 and leaves 0.5 when no
// counter can be measured (also under the test clock, which does not move by itself).
int GetCpuGHz(float* ghz);
// The system is always "Vista or later" here.
inline int IsVistaOrLater() { return 1; }

// Test override of the processor queries, off by default. A field left at its "keep" value
// (null, -1, a negative clock) leaves that query alone. Set it before the objects that read the
// queries are made (the worker-pool wrapper reads the core count in its constructor); null
// turns it off. The flag word replaces CpuFlags() while set.
struct CpuOverride {
  const char* brand = nullptr;  // GetCpuBrandString
  int physical_cores = -1;      // GetPhysicalCoreCount (and so GetUsableCoreCount)
  int processors = -1;          // GetProcessorCount
  float ghz = -1.0f;            // GetCpuGHz, also under the test clock
  int64_t flags = -1;           // CpuFlags
};
void SetCpuOverride(const CpuOverride* values);

void CpuRelax();
void YieldThread();

}  // namespace ns_util
