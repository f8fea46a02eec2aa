// The public encoder object: hvqIEncoder over the encoder configuration, the preprocessing
// object, one encode session (the multi-spatial kind under connect mode 3) and, for usages 0
// and 2, a hardware encode core. The session and preprocessing objects are made through the two
// factories below.
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/frontend/enc_config.h"
#include "codec/frontend/enc_session.h"
#include "codec/util/file_io.h"

namespace ns_avc {

// Factories. The defaults make the real preprocessing object and sessions (MakeEncPreprocess,
// MakeEncodeSession); tests install doubles.
using EncPreprocessFactory = hvqCEncPreprocess* (*)(void* memory_context, void* init_params,
                                                    hvq::Result* result);
using EncodeSessionFactory = hvqCEncodeSession* (*)(int multi_spatial, void* memory_context,
                                                    hvqIEventCallBack* callback,
                                                    hvqCEncPreprocess* preprocess,
                                                    hvqCEncodeConfig* config);
void InstallEncPreprocessFactory(EncPreprocessFactory factory);  // null: the default
void InstallEncodeSessionFactory(EncodeSessionFactory factory);  // null: the default
hvqCEncPreprocess* CreateEncPreprocess(void* memory_context, void* init_params,
                                       hvq::Result* result);
hvqCEncodeSession* CreateEncodeSession(int multi_spatial, void* memory_context,
                                       hvqIEventCallBack* callback, hvqCEncPreprocess* preprocess,
                                       hvqCEncodeConfig* config);

class hvqCEncoderWrapper : public hvqIEncoder {
 public:
  // Null when it cannot be allocated.
  static hvqCEncoderWrapper* Create(uint32_t usage);
  ~hvqCEncoderWrapper() override;
  hvqCEncoderWrapper(const hvqCEncoderWrapper&) = delete;
  hvqCEncoderWrapper& operator=(const hvqCEncoderWrapper&) = delete;

  hvq::Result Init(void* params, int word) override;
  hvq::Result Uninit() override;
  hvq::Result Encode(void* input, void* output) override;
  hvq::Result SetParam(uint32_t type, void* value) override;
  hvq::Result Reserved1(int word) override;
  hvq::Result Reserved2() override;
  hvq::Result SetOption(int type, void* value, void* extra) override;

  hvqCEncodeConfig* config() const { return config_; }
  hvqCEncodeSession* session() const { return session_; }
  bool initialised() const { return initialised_ != 0; }

 private:
  explicit hvqCEncoderWrapper(uint32_t usage) : usage_(usage) {}

  void* memory_context_ = nullptr;
  hvqCEncodeConfig* config_ = nullptr;
  hvqCEncPreprocess* preprocess_ = nullptr;
  hvqCEncodeSession* session_ = nullptr;
  hvqIEventCallBack* callback_ = nullptr;
  hvqEncLayerOutput outputs_[kEncMaxLayers]{};
  uint32_t usage_ = 0;
  void* recon_output_ = nullptr;  // option 0x800003: the caller's reconstruction record(s)
  uint32_t initialised_ = 0;
  hvqCWinHwEncoderCore* hw_core_ = nullptr;
};

// The entry point's factory.
hvqIEncoder* CreateEncoderWrapper(int usage);
// Starts the hardware-encoder manager the first time it is called in the process.
void StartHwEncManagerOnce();
void ResetHwEncStartForTest();

// Dump helpers: 0 when the file cannot be opened, else what the write returns.
int WritePictureFile(const char* file_name, const hvqVideoPicture* picture);
int WriteBytesFile(const ns_util::hvqBufferDesc* buffer, const char* file_name);

}  // namespace ns_avc
