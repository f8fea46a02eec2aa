// The machine's display adapters with their driver versions, and the processor's brand name,
// gathered once when the engine starts (on a short-lived thread of its own).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/engine/engine_thread.h"

namespace Pelam {

struct GpuDriverVersion {
  std::string text;
  uint32_t numbers[4] = {0, 0, 0, 0};
};

struct GpuAdapterRecord {
  std::string description;
  uint32_t vendor = 0;
  uint32_t device = 0;
  uint32_t subsystem = 0;
  uint32_t revision = 0;
  GpuDriverVersion driver;
};

// "pci\ven_%x&dev_%x&subsys_%x&rev_%x" (any case): all four or none.
bool ParsePnpDeviceId(const std::string& id, uint32_t* vendor, uint32_t* device,
                      uint32_t* subsystem, uint32_t* revision);
// "%u.%u.%u.%u": numbers that cannot be read stay 0.
GpuDriverVersion ParseDriverVersion(const std::string& text);
// A Direct3D 9 driver version value: the 16-bit halves of the upper, then the lower 32 bits.
GpuDriverVersion DriverVersionFromD3D9(uint64_t value);

// The processor's brand text through CPUID leaves 0x80000002..4; false when the processor has
// no such leaves.
bool ReadCpuBrand(std::string* name);

class CGpuInfo {
 public:
  // Reads the processor name, then runs the adapter query on its own thread and waits for it.
  // False only when the thread cannot be started.
  bool StartGpuQuery();
  void ClearGpuList() { adapters_.clear(); }
  std::string GetCpuName() const { return cpu_name_; }
  bool FindGpuDriver(const std::string& description, uint32_t vendor, uint32_t device,
                     uint32_t subsystem, uint32_t revision, GpuDriverVersion* driver) const;
  const std::vector<GpuAdapterRecord>& Adapters() const { return adapters_; }

  // The Direct3D 9 fall-back enumeration: fills the records and returns true, or false when
  // there is no Direct3D 9. Test hook; by default there is none.
  using D3D9Enumerator = std::function<bool(std::vector<GpuAdapterRecord>*)>;
  static void SetD3D9EnumeratorForTesting(D3D9Enumerator e);
  // Test hook: replaces CPUID (leaf -> eax, ebx, ecx, edx).
  using CpuidFn = void (*)(uint32_t leaf, uint32_t regs[4]);
  static void SetCpuidForTesting(CpuidFn fn);

 private:
  static void QueryThread(void* self);
  void RunQuery();

  CThread thread_;
  std::vector<GpuAdapterRecord> adapters_;
  std::string cpu_name_;
};

}  // namespace Pelam
