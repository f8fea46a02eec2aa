#include "media/engine/gpu_info.h"

#include <cpuid.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/hwinfo/hwinfo.h"

namespace Pelam {
namespace {

std::mutex g_hooks_mu;
CGpuInfo::D3D9Enumerator g_d3d9;  // guarded by g_hooks_mu
CGpuInfo::CpuidFn g_cpuid = nullptr;

void real_cpuid(uint32_t leaf, uint32_t regs[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(leaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}

}  // namespace

bool ParsePnpDeviceId(const std::string& id, uint32_t* vendor, uint32_t* device,
                      uint32_t* subsystem, uint32_t* revision) {
  std::string lower = id;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  unsigned v = 0, d = 0, s = 0, r = 0;
  if (std::sscanf(lower.c_str(), "pci\\ven_%x&dev_%x&subsys_%x&rev_%x", &v, &d, &s, &r) != 4) {
    return false;
  }
  *vendor = v;
  *device = d;
  *subsystem = s;
  *revision = r;
  return true;
}

GpuDriverVersion ParseDriverVersion(const std::string& text) {
  GpuDriverVersion out;
  out.text = text;
  unsigned n[4] = {0, 0, 0, 0};
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &n[0], &n[1], &n[2], &n[3]);
  for (int i = 0; i < 4; ++i) out.numbers[i] = n[i];
  return out;
}

GpuDriverVersion DriverVersionFromD3D9(uint64_t value) {
  GpuDriverVersion out;
  out.numbers[0] = static_cast<uint32_t>(value >> 48) & 0xFFFF;
  out.numbers[1] = static_cast<uint32_t>(value >> 32) & 0xFFFF;
  out.numbers[2] = static_cast<uint32_t>(value >> 16) & 0xFFFF;
  out.numbers[3] = static_cast<uint32_t>(value) & 0xFFFF;
  char text[80];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", out.numbers[0], out.numbers[1], out.numbers[2],
                out.numbers[3]);
  out.text = text;
  return out;
}

bool ReadCpuBrand(std::string* name) {
  CGpuInfo::CpuidFn fn;
  {
    std::lock_guard<std::mutex> g(g_hooks_mu);
    fn = g_cpuid ? g_cpuid : &real_cpuid;
  }
  uint32_t regs[4];
  fn(0x80000000u, regs);
  if (regs[0] < 0x80000004u) return false;
  char brand[49] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    fn(0x80000002u + i, regs);
    std::memcpy(brand + 16 * i, regs, 16);  // eax, ebx, ecx, edx in order
  }
  *name = brand;
  return true;
}

void CGpuInfo::SetD3D9EnumeratorForTesting(D3D9Enumerator e) {
  std::lock_guard<std::mutex> g(g_hooks_mu);
  g_d3d9 = std::move(e);
}

void CGpuInfo::SetCpuidForTesting(CpuidFn fn) {
  std::lock_guard<std::mutex> g(g_hooks_mu);
  g_cpuid = fn;
}

bool CGpuInfo::StartGpuQuery() {
  std::string name;
  if (ReadCpuBrand(&name)) cpu_name_ = name;
  if (!start_thread(&thread_, &CGpuInfo::QueryThread, this, "pelam.gpuquery")) return false;
  thread_.Join();
  return true;
}

void CGpuInfo::QueryThread(void* self) { static_cast<CGpuInfo*>(self)->RunQuery(); }

void CGpuInfo::RunQuery() {
  std::vector<plat::hwinfo::video_controller> controllers;
  if (plat::hwinfo::query_video_controllers(&controllers)) {
    std::vector<GpuAdapterRecord> records;
    for (const auto& c : controllers) {
      GpuAdapterRecord r;
      r.description = c.description;
      uint32_t v, d, s, rev;
      if (ParsePnpDeviceId(c.pnp_device_id, &v, &d, &s, &rev)) {
        r.vendor = v;
        r.device = d;
        r.subsystem = s;
        r.revision = rev;
      }
      if (!c.driver_version.empty()) r.driver = ParseDriverVersion(c.driver_version);
      records.push_back(std::move(r));
    }
    adapters_ = std::move(records);
    return;
  }
  D3D9Enumerator d3d9;
  {
    std::lock_guard<std::mutex> g(g_hooks_mu);
    d3d9 = g_d3d9;
  }
  std::vector<GpuAdapterRecord> records;
  if (d3d9 && d3d9(&records)) adapters_ = std::move(records);
}

bool CGpuInfo::FindGpuDriver(const std::string& description, uint32_t vendor, uint32_t device,
                             uint32_t subsystem, uint32_t revision, GpuDriverVersion* driver) const {
  for (const auto& a : adapters_) {
    if (a.description == description && a.vendor == vendor && a.device == device &&
        a.subsystem == subsystem && a.revision == revision) {
      if (driver != nullptr) *driver = a.driver;
      return true;
    }
  }
  return false;
}

}  // namespace Pelam
