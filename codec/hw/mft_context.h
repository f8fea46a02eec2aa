// The Media Foundation side of the hardware encode cores: the process-wide loader of "mfplat",
// the transform context a pool core owns and the public encoder's core borrows, and the event
// callbacks that count the transform's need-input and have-output events.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/api/result.h"
#include "codec/util/os_sync.h"
#include "platform/mf/mf.h"
#include "platform/module/module.h"

namespace ns_avc {

// The loaded library and its six entry points (one record per process).
struct hvqMfLoader {
  plat::module::module_handle module = nullptr;
  std::atomic<int32_t> loaded{0};
  plat::mf::mf_startup_fn startup = nullptr;
  plat::mf::mf_shutdown_fn shutdown = nullptr;
  plat::mf::mft_enum_ex_fn enum_ex = nullptr;
  plat::mf::mf_create_media_type_fn create_media_type = nullptr;
  plat::mf::mf_create_memory_buffer_fn create_memory_buffer = nullptr;
  plat::mf::mf_create_sample_fn create_sample = nullptr;
};

hvqMfLoader& MediaFoundation();
// Loads "mfplat" when not loaded (an old handle is freed first); any missing entry point frees
// the library again and gives kind 0xfff8.
hvq::Result LoadMediaFoundation();
void UnloadMediaFoundation();

// The transform's event sink. The context owns it: AddRef and Release count nothing.
class hvqHmftEncoderCallbacks : public plat::mf::async_callback {
 public:
  hvqHmftEncoderCallbacks() = default;
  ~hvqHmftEncoderCallbacks() override;
  plat::mf::hresult query_interface(const plat::mf::guid& iid, void** out) override;
  uint32_t add_ref() override { return 1; }
  uint32_t release() override { return 1; }
  plat::mf::hresult get_parameters(uint32_t* flags, uint32_t* queue) override;
  // Counts the event that came, wakes the encoding thread and asks for the next event.
  plat::mf::hresult invoke(plat::mf::async_result* result) override;

  // Clears the counts, makes the wake event and asks the transform for its first event;
  // non-zero on failure.
  int Init(plat::mf::transform* transform);
  // Releases the generator and closes the wake event.
  void Destroy();

  // Fields, in order.
  plat::mf::media_event_generator* generator = nullptr;
  ns_util::hvqEvent wake = nullptr;  // auto-reset, initially not signalled
  std::atomic<int32_t> need_input{0};
  std::atomic<int32_t> have_output{0};
};

// Change flags of the context.
enum MftChange : int32_t {
  kMftFixedQp = 1 << 0,
  kMftBitrate = 1 << 1,
  kMftKeyFrame = 1 << 2,
  kMftSize = 1 << 3,
  kMftLayers = 1 << 4,
  kMftProfile = 1 << 6,
  kMftSliceSize = 1 << 7,
};

struct hvqMftContext {
  hvqHmftEncoderCallbacks* callbacks = nullptr;
  plat::mf::sample* input_sample = nullptr;
  plat::mf::transform* transform = nullptr;
  plat::mf::media_type* input_type = nullptr;
  plat::mf::media_type* output_type = nullptr;
  plat::mf::codec_api* codec = nullptr;
  plat::mf::media_buffer* input_buffer = nullptr;
  plat::mf::media_buffer* output_buffer = nullptr;
  plat::mf::variant value;
  int32_t width = 0;
  int32_t height = 0;
  int32_t mean_bitrate = 0;  // the QP in fixed-QP mode
  int32_t layer_count = 1;
  int32_t profile = 100;
  int32_t slice_count = 1;
  int32_t change_flags = 0;
  int32_t vendor = 0;  // 1 Intel, 2 NVIDIA
  int32_t at_layer_boundary = 1;
  int32_t usage = 0;
};

}  // namespace ns_avc
