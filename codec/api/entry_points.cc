#include <atomic>
#include <new>

#include "codec/api/hvq_codec.h"
#include "codec/avc/hw_dec_manager.h"
#include "codec/util/trace.h"
#include "vpp/vpp_wrapper.h"

#define HVQ_SITE_BASE 0x2000

namespace ns_avc {
hvqIDecoder* CreateDecoderWrapper(int usage_mode);  // codec/avc/decoder_wrapper.h
hvqIEncoder* CreateEncoderWrapper(int usage);       // codec/frontend/encoder_wrapper.h
void StartHwEncManagerOnce();                       // codec/frontend/encoder_wrapper.h
}

namespace hvq {
namespace {

// The decoder and encoder objects are installed from the start: this file is linked into every
// program that calls hvqCreateDecoder or hvqCreateEncoder, so the factories hold there without a
// registrar that a static library could drop. Tests may install another factory, or none (the
// entry point then answers -8).
std::atomic<DecoderFactory> g_decoder_factory{&ns_avc::CreateDecoderWrapper};
std::atomic<EncoderFactory> g_encoder_factory{&ns_avc::CreateEncoderWrapper};
std::atomic<VppFactory> g_vpp_factory{nullptr};

}  // namespace

void InstallDecoderFactory(DecoderFactory f) { g_decoder_factory.store(f); }
void InstallEncoderFactory(EncoderFactory f) { g_encoder_factory.store(f); }
void InstallVppFactory(VppFactory f) { g_vpp_factory.store(f); }

}  // namespace hvq

const char* hvqUsageModeName(int mode) {
  static const char* const kNames[kUsageModeCount] = {
      "PROFILE_CAMERA_DESKTOP", "PROFILE_CAMERA_MOBILE", "PROFILE_MOVIE_DESKTOP",
      "PROFILE_MOVIE_MOBILE",   "PROFILE_SCREEN_DESKTOP", "PROFILE_SCREEN_MOBILE"};
  return mode >= 0 && mode < kUsageModeCount ? kNames[mode] : nullptr;
}

int32_t hvqMapErrorCode(uint32_t code) {
  const uint32_t low = code & 0xFFFFu;
  if (low == 0) return 0;
  uint32_t m = 0x10000u - low;
  const bool reference = (m & hvq::kFlagReference) != 0;
  m &= ~(hvq::kFlagReference | hvq::kFlagNoDump);
  int32_t result;
  if (m >= 1 && m <= 7) result = -1;
  else if (m >= 8 && m <= 15) result = -8;
  else if (m >= 16 && m <= 47) result = -16;
  else if (m >= 48 && m <= 63) result = -48;
  else if (m >= 64 && m <= 127) result = -64;
  else if (m >= 128 && m <= 255) result = -128;
  else result = -256;
  if (reference) result -= 512;
  return result;
}

int32_t hvqCreateDecoder(hvqIDecoder** decoder, int mode) {
  if (decoder == nullptr) return static_cast<int32_t>(HVQ_FAIL(hvq::kNullArg));
  hvq::DecoderFactory factory = hvq::g_decoder_factory.load();
  if (factory == nullptr) return hvqMapErrorCode(HVQ_FAIL(hvq::kNotAvailable));
  hvqIDecoder* object = factory(mode);
  if (object == nullptr) return hvqMapErrorCode(HVQ_FAIL(hvq::kObjectAlloc));
  *decoder = object;
  ns_avc::hvqIHwDecManager& hw = ns_avc::HwDecManager();
  hw.Start();
  hw.Register(object);  // the result is of no concern to the caller
  return 0;
}

int32_t hvqCreateEncoder(hvqIEncoder** encoder, int mode) {
  if (encoder == nullptr) return static_cast<int32_t>(HVQ_FAIL(hvq::kNullArg));
  hvq::EncoderFactory factory = hvq::g_encoder_factory.load();
  if (factory == nullptr) return hvqMapErrorCode(HVQ_FAIL(hvq::kNotAvailable));
  hvqIEncoder* object = factory(mode);
  if (object == nullptr) return hvqMapErrorCode(HVQ_FAIL(hvq::kObjectAlloc));
  *encoder = object;
  ns_avc::StartHwEncManagerOnce();  // its result is of no concern to the caller
  return 0;
}

int32_t hvqCreateVpp(hvqIVpp** vpp) {
  if (vpp == nullptr) return static_cast<int32_t>(HVQ_FAIL(hvq::kNullArg));
  // The video processing library's facade, unless a test installed another factory.
  hvq::VppFactory factory = hvq::g_vpp_factory.load();
  hvqIVpp* object = factory != nullptr ? factory() : ns_vpp::hvqCVppWrapper::Create();
  if (object == nullptr) return hvqMapErrorCode(HVQ_FAIL(hvq::kObjectAlloc));
  *vpp = object;
  return 0;
}

void* hvqRelease(hvqIObject* object) {
  delete object;
  return nullptr;
}

int32_t hvqSetTraceCallBack(hvqITraceCallBack* sink) {
  ns_util::SetTraceCallBack(sink, 0xFFFFFFFFu);
  return 0;
}

int32_t hvqSetCallBack(int type, void* object) {
  if (type == 1) ns_util::SetTraceCallBack(static_cast<hvqITraceCallBack*>(object), 0xFFFFFFFFu);
  return 0;
}

#undef HVQ_SITE_BASE
