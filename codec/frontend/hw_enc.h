// What the encoder front end needs of the process-wide hardware-encoder pool and of a hardware
// encode core. The pool installed by default never starts (hardware encoding needs a newer
// operating system than this one offers), and the default core factory makes no core, so every
// layer stays on the software path; tests install doubles.
#pragma once

#include <cstdint>

#include "codec/api/hvq_encoder.h"
#include "codec/api/result.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {

class hvqCEncodeConfig;
struct hvqEncLayerConfig;

// A hardware encode core (the public encoder's own one, and the pool's cores).
class hvqCWinHwEncoderCore {
 public:
  virtual ~hvqCWinHwEncoderCore() = default;
  virtual int GetUsage() = 0;
  virtual void SetUsage(int usage) = 0;
  virtual void* GetMftContext() = 0;
  virtual void SetMftContext(void* context) = 0;  // null detaches
  virtual int GetVendor() = 0;
  virtual int AtLayerBoundary() = 0;
  virtual int GetSliceCount() = 0;
  // One hardware frame: the layer index, frame id and a copy of the session's output record,
  // then the frame's context (layer configuration, the measure flag, the frame type), then the
  // frame itself into the caller's output. A core that cannot encode answers 0xfff8.
  virtual void SetFrameInfo(int layer, uint16_t frame_id, const hvqEncOutput& out) {
    (void)layer, (void)frame_id, (void)out;
  }
  virtual hvq::Result SetFrameContext(hvqEncLayerConfig* config, int measure, int frame_type) {
    (void)config, (void)measure, (void)frame_type;
    return hvq::MakeResult(0x5800, hvq::kNotInitialised);
  }
  virtual hvq::Result EncodeFrame(hvqPictureRecord* picture, hvqEncOutput* out) {
    (void)picture, (void)out;
    return hvq::MakeResult(0x5801, hvq::kNotInitialised);
  }
  // The type of the last frame the hardware produced (2 IDR) and its idr_pic_id.
  virtual int LastFrameType() { return 0; }
  virtual int IdrPicId() { return 0; }
  int probed = 0;     // a pool core's context was handed over and probed
  int hand_over = 0;  // the next frame re-creates the hardware encoder on the context
};

class hvqCHwEncManager {
 public:
  virtual ~hvqCHwEncManager() = default;
  virtual hvq::Result Start() = 0;
  virtual hvq::Result RegisterConfig(hvqCEncodeConfig* config, int usage) = 0;
  virtual hvq::Result UnregisterConfig(hvqCEncodeConfig* config) = 0;
  virtual int IsStarted() = 0;
  virtual int ProbesStarted() = 0;
  virtual int GetUsageFlags() = 0;  // bit 0 a usage-0 configuration, bit 1 a usage-2 one
  virtual int IsHardwareAvailable() = 0;
  virtual int IsProbeDone() = 0;
  virtual int WorkingCoreCount() = 0;
  virtual hvq::Result StartProbes() = 0;
  // The pool core handed to the configuration (null: none free); *usable 0 when it failed.
  virtual hvq::Result Acquire(hvqCEncodeConfig* config, hvqCWinHwEncoderCore** core,
                              int* usable) = 0;
  virtual hvq::Result Release(hvqCEncodeConfig* config) = 0;
  virtual hvq::Result MarkUnusable(hvqCEncodeConfig* config) = 0;
};

// The process-wide manager: the installed one, else a manager that never starts (its
// RegisterConfig, StartProbes and Acquire answer 0xfff8).
hvqCHwEncManager& HwEncManager();
// Null restores the default.
void InstallHwEncManager(hvqCHwEncManager* manager);

// Makes the public encoder's hardware core for usages 0 and 2 (params: its Init record). The
// default makes none (null, result 0); a failing factory's code fails Init.
using HwEncoderCoreFactory = hvqCWinHwEncoderCore* (*)(int usage, void* params,
                                                       hvq::Result* result);
void InstallHwEncoderCoreFactory(HwEncoderCoreFactory factory);  // null: the default
hvqCWinHwEncoderCore* CreateHwEncoderCore(int usage, void* params, hvq::Result* result);

}  // namespace ns_avc
