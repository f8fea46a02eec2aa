#include "outside/media/media_module.h"

#include <sys/sysinfo.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "media/engine/gpu_info.h"

namespace outside::media {

namespace {

bool CopyText(const std::string& text, char* out, uint32_t size) {
  if (out == nullptr || size == 0) return false;
  if (size > kMaxBrandBytes) size = kMaxBrandBytes;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return true;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

bool ParseCpuInfo(const std::string& cpuinfo, uint32_t* cores, float* ghz) {
  uint32_t count = 0;
  float first = 0;
  bool haveFrequency = false;
  std::istringstream in(cpuinfo);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, colon));
    if (key == "processor") ++count;
    if (key == "cpu MHz" && !haveFrequency) {
      std::istringstream value(line.substr(colon + 1));
      double mhz = 0;
      if (value >> mhz) {
        first = static_cast<float>(mhz / 1000.0);
        haveFrequency = true;
      }
    }
  }
  if (count == 0) return false;
  if (cores != nullptr) *cores = count;
  if (ghz != nullptr) *ghz = first;
  return true;
}

MediaModule::MediaModule() = default;
MediaModule::~MediaModule() = default;

void* MediaModule::QueryInterfaceByClassID(const char* class_id) {
  if (class_id != nullptr && std::strcmp(class_id, kMediaClientClassId) == 0) {
    return static_cast<tqn_media_client_it*>(this);
  }
  return nullptr;
}

bool MediaModule::GetSystemInfo(uint32_t* cpuCores, float* cpuGHz, uint32_t* memoryMB) {
  std::ifstream f("/proc/cpuinfo");
  std::stringstream text;
  text << f.rdbuf();
  uint32_t cores = 0;
  float ghz = 0;
  if (!ParseCpuInfo(text.str(), &cores, &ghz)) return false;
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(info.totalram) * info.mem_unit;
  if (cpuCores != nullptr) *cpuCores = cores;
  if (cpuGHz != nullptr) *cpuGHz = ghz;
  if (memoryMB != nullptr) *memoryMB = static_cast<uint32_t>(bytes / (1024 * 1024));
  return true;
}

bool MediaModule::GetCpuBrand(char* out, uint32_t size) {
  std::string brand;
  if (!Pelam::ReadCpuBrand(&brand)) brand.clear();
  return CopyText(brand, out, size);
}

void MediaModule::QueryGpu() {
  if (gpuQueried_) return;
  gpuQueried_ = true;
  Pelam::CGpuInfo gpu;
  if (gpu.StartGpuQuery() && !gpu.Adapters().empty()) gpuBrand_ = gpu.Adapters().front().description;
}

bool MediaModule::GetGpuBrand(char* out, uint32_t size) {
  QueryGpu();
  return CopyText(gpuBrand_, out, size);
}

}  // namespace outside::media
