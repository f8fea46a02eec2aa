// outside::media - the media module stand-in the room host registers beside the room
// application's module: it answers the media client's description of the machine. Cores and
// frequency come from /proc/cpuinfo, memory from sysinfo(2), the CPU brand from the engine's
// CPUID reader and the GPU brand from the engine's first display adapter.
#pragma once

#include <cstdint>
#include <string>

#include "outside/jvt/message_queue.h"
#include "outside/media/media_client.h"

namespace outside::media {

// What /proc/cpuinfo's text says: the "processor" entries and the first "cpu MHz" in GHz;
// false when it names no processor.
bool ParseCpuInfo(const std::string& cpuinfo, uint32_t* cores, float* ghz);

class MediaModule final : public Jvt::IJvtMessageQueueClient, public tqn_media_client_it {
 public:
  MediaModule();
  ~MediaModule() override;

  // IJvtMessageQueueClient
  void AsyncMessageReceived(const char*, void*, void*) override {}
  int SyncMessageReceived(const char*, void*, const Jvt::JvtMQ_Msg*, void*) override { return 0; }
  const char* GetModuleID() override { return kMediaModuleId; }
  void* QueryInterfaceByClassID(const char* class_id) override;

  // tqn_media_client_it
  bool GetSystemInfo(uint32_t* cpuCores, float* cpuGHz, uint32_t* memoryMB) override;
  bool GetCpuBrand(char* out, uint32_t size) override;
  bool GetGpuBrand(char* out, uint32_t size) override;

 private:
  // The adapters are asked for once, on first use.
  void QueryGpu();
  bool gpuQueried_ = false;
  std::string gpuBrand_;
};

}  // namespace outside::media
