// The media engine's client interface as the room application's module asks it for a
// description of the machine. The host registers the media module under kMediaModuleId; its
// QueryInterfaceByClassID(kMediaClientClassId) answers this interface.
#pragma once

#include <cstdint>

namespace outside::media {

inline constexpr char kMediaModuleId[] = "com.ruvevu.module.media";
inline constexpr char kMediaClientClassId[] = "tqn_media_client_it";
// The most bytes a brand text fills, its terminator included.
inline constexpr uint32_t kMaxBrandBytes = 256;

}  // namespace outside::media

class tqn_media_client_it {
 public:
  // CPU cores, CPU frequency in GHz, memory in MB; false when they cannot be measured.
  virtual bool GetSystemInfo(uint32_t* cpuCores, float* cpuGHz, uint32_t* memoryMB) = 0;
  // Zero-terminated narrow texts cut to size - 1 bytes (size at most kMaxBrandBytes); an empty
  // text when the brand is unknown.
  virtual bool GetCpuBrand(char* out, uint32_t size) = 0;
  virtual bool GetGpuBrand(char* out, uint32_t size) = 0;

 protected:
  ~tqn_media_client_it() = default;
};
