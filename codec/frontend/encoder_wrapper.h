// The public encoder object: hvqIEncoder over the encoder configuration, the preprocessing
// object, one encode session (the multi-spatial kind under connect mode 3) and, for usages 0
// and 2, a hardware encode core. The session and preprocessing objects are made through the two
// factories below.
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/file_io.h"

namespace ns_avc {

// Preprocessing of the caller's pictures into the encoder cores' source pictures.
class hvqCEncPreprocess {
 public:
  virtual ~hvqCEncPreprocess() = default;
  // Back into the single (one session) role before a new session is made.
  virtual void SetSingleRole() = 0;
  // The expert switch (option 4).
  virtual void SetExpert(uint32_t value) = 0;
};

// One spatial layer's encode session (its multi-spatial subclass drives up to five). Slot order:
// destructor, Init, Uninit, Encode, SetOption, Preprocess.
class hvqCEncodeSession {
 public:
  virtual ~hvqCEncodeSession() = default;
  virtual hvq::Result Init(int layer_count, int layer, int slot) = 0;
  virtual hvq::Result Uninit() = 0;
  virtual hvq::Result Encode(hvqVideoPicture* picture, hvqEncOutput* out) = 0;
  virtual hvq::Result SetOption(int type, void* value, void* extra) = 0;
  virtual hvq::Result Preprocess(hvqVideoPicture* destination, hvqVideoPicture* picture,
                                 hvqVideoPicture* previous, hvqVideoPicture* reference) = 0;
};

// Factories. The defaults make nothing yet: preprocessing answers kind 0xffee (so Init fails
// there), the session null.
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
  int32_t recon_output_ = 0;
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
