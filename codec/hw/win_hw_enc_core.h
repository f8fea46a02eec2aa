// The hardware H.264 encode core over a Media Foundation encoder transform: a pool core chooses
// an Intel or NVIDIA encoder on its worker thread, configures it and test-encodes two frames; the
// public encoder's own core takes over a probed pool core's context and encodes the layer's
// frames through it, watching the transform's events and the clock, and rewrites the output
// into the session's byte stream.
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "codec/hw/hw_enc_core.h"
#include "codec/util/os_sync.h"

namespace plat::mf {
struct guid;
}  // namespace plat::mf
namespace ns_vpp {
class hvqCColorSpaceCvt;
}

namespace ns_avc {

// Slot order as the base; overrides: destructor, SetFrameContext, Free, RequestProbe,
// StartWorker, Init, GetUsage, SetUsage, GetMftContext, SetMftContext, GetSliceCount,
// GetVendor, AtLayerBoundary, EncodePicture.
class hvqCWinHwEncoderCore : public hvqCHwEncoderCore {
 public:
  hvqCWinHwEncoderCore();
  ~hvqCWinHwEncoderCore() override;

  hvq::Result SetFrameContext(hvqEncLayerConfig* config, int measure, int frame_kind) override;
  hvq::Result Free() override;
  hvq::Result RequestProbe() override;
  hvq::Result StartWorker() override;
  hvq::Result Init(int usage, void* params) override;
  int GetUsage() override;
  void SetUsage(int usage) override;
  hvqMftContext* GetMftContext() override;
  void SetMftContext(hvqMftContext* context) override;
  int GetSliceCount() override;
  int GetVendor() override;
  int AtLayerBoundary() override;
  hvq::Result EncodePicture(hvqPictureRecord* picture, hvqEncLayerOutput* output) override;

  // One frame through the transform (the probe's step, and EncodePicture's): the key-frame,
  // reconfiguration and codec-API steps, then the event loop and the statistics.
  hvq::Result Process();
  // The probe on the worker thread: choose, configure, two frames.
  hvq::Result Probe();
  // The rate-control configuration of the first SetFrameContext.
  hvq::Result ConfigureRateControl();
  // R x 30 / F with the 10 % dead band; sets change-flag bit 1 when the mean bitrate changes.
  void RecomputeBitrate();
  // Rewrites n bytes of transform output into output->buffer (see mf_output.h).
  hvq::Result RewriteOutput(const uint8_t* src, int n, hvqEncLayerOutput* output);
  // Whether the worker thread has ended (tests).
  bool worker_running() const { return worker_thread.handle != nullptr; }

  // Fields added, in order.
  hvqPictureRecord* input_picture = nullptr;
  hvqMftContext* context = nullptr;
  int32_t timed_frames = 0;
  int64_t average_time_us = 0;
  int64_t last_time_us = 0;
  int32_t configured = 0;
  ns_vpp::hvqCColorSpaceCvt* converter = nullptr;
  int32_t last_bitrate = 0;
  ns_util::hvqLock worker_lock;
  ns_util::hvqLock join_lock;
  ns_util::hvqEvent worker_wake = nullptr;
  ns_util::hvqEvent worker_second = nullptr;
  ns_util::hvqThreadRecord worker_thread;
  int32_t worker_stop = 0;
  int32_t probe_request = 0;

 private:
  static void WorkerMain(void* self);
  void WorkerRun();
  void StopWorker();
  hvq::Result ChooseEncoder();
  hvq::Result ConfigureEncoder();
  void ReleaseContext();
  hvq::Result ApplyReconfiguration();
  hvq::Result EventLoop();
  hvq::Result Report(hvq::Result r);
  // Keeps the platform's result for the report; true when it succeeded.
  bool Ok(int32_t hr);
  // One 32-bit value through the codec API.
  int32_t SetCodecUi4(const plat::mf::guid& key, uint32_t v);
  bool locks_made_ = false;
  int64_t hresult_ = 0;  // the last platform result
};

}  // namespace ns_avc
