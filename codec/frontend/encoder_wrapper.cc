/*
 * Wraps the encoder's parts behind the public interface and owns them: a configuration, a
 * preprocessing object, one session and, for usages 0 and 2, a hardware core. Init builds
 * everything but the session. Encode hands the picture to the configuration, lets it reconfigure,
 * rebuilds the session when that leaves a restart pending, then encodes and closes the frame in
 * the configuration. Parameters and the options listed by number go to the configuration or are
 * answered here; the remaining options need a session, so they fail until Encode has made one.
 * Process-wide factory pointers decide which preprocessing and session objects are created.
 */
#include "codec/frontend/encoder_wrapper.h"

#include <atomic>
#include <cstring>
#include <new>

#include "codec/frontend/hw_enc.h"

#define HVQ_SITE_BASE 0x7400

namespace ns_avc {
namespace {

std::atomic<EncPreprocessFactory> g_preprocess_factory{nullptr};
std::atomic<EncodeSessionFactory> g_session_factory{nullptr};
std::atomic<bool> g_hw_started{false};

// The trailing hex is the code negated in 16 bits, for example 0x10000 - 0x47 = 0xffb9.
constexpr uint32_t kNotStarted = 8;  // 0xfff8
constexpr uint32_t kNoSession = 16;  // 0xfff0
constexpr uint32_t kWrapperUsage = 0x47;    // 0xffb9
constexpr uint32_t kWrapperLayerIndex = 0x46;

int32_t Mapped(hvq::Result r) { return hvqMapErrorCode(r); }

}  // namespace

void InstallEncPreprocessFactory(EncPreprocessFactory f) { g_preprocess_factory.store(f); }
void InstallEncodeSessionFactory(EncodeSessionFactory f) { g_session_factory.store(f); }

hvqCEncPreprocess* CreateEncPreprocess(void* memory_context, void* init_params,
                                       hvq::Result* result) {
  // Loaded once into a local, so an install on another thread cannot swap the pointer for null
  // between the test and the call.
  EncPreprocessFactory f = g_preprocess_factory.load();
  if (f != nullptr) return f(memory_context, init_params, result);
  return MakeEncPreprocess(memory_context, init_params, result);
}

hvqCEncodeSession* CreateEncodeSession(int multi_spatial, void* memory_context,
                                       hvqIEventCallBack* callback, hvqCEncPreprocess* preprocess,
                                       hvqCEncodeConfig* config) {
  EncodeSessionFactory f = g_session_factory.load();
  if (f != nullptr) return f(multi_spatial, memory_context, callback, preprocess, config);
  return MakeEncodeSession(multi_spatial, memory_context, callback, preprocess, config);
}

void StartHwEncManagerOnce() {
  bool expected = false;
  // The exchange lets a single caller through even when several arrive together; the others return
  // at once, possibly before Start has finished.
  if (g_hw_started.compare_exchange_strong(expected, true)) (void)HwEncManager().Start();
}

void ResetHwEncStartForTest() { g_hw_started.store(false); }

hvqIEncoder* CreateEncoderWrapper(int usage) {
  return hvqCEncoderWrapper::Create(static_cast<uint32_t>(usage));
}

hvqCEncoderWrapper* hvqCEncoderWrapper::Create(uint32_t usage) {
  return new (std::nothrow) hvqCEncoderWrapper(usage);
}

hvqCEncoderWrapper::~hvqCEncoderWrapper() { Uninit(); }

hvq::Result hvqCEncoderWrapper::Init(void* params, int) {
  // Makes a repeated Init start from nothing; usage_ survives because the constructor set it.
  Uninit();
  hvq::Result code = 0;
  if (params != nullptr) callback_ = static_cast<hvqEncInitParam*>(params)->eventSink;
  config_ = hvqCEncodeConfig::Create(memory_context_, usage_, &code);
  if (config_ == nullptr) {
    code = HVQ_FAIL(hvq::kObjectAlloc);
  } else if (usage_ > 5) {
    // A negative usage also ends here: CreateEncoderWrapper(-1) casts it to 4294967295, which is
    // above 5.
    code = HVQ_FAIL(kWrapperUsage);
  } else {
    config_->usage_ = usage_;
    code = 0;
    preprocess_ = CreateEncPreprocess(memory_context_, params, &code);
    if (preprocess_ == nullptr) {
      // Covers a factory that returns null without reporting a failure of its own.
      if (hvq::Succeeded(code)) code = HVQ_FAIL(hvq::kObjectAlloc);
    } else {
      code = 0;
      if (usage_ == 0 || usage_ == 2) {
        hw_core_ = CreateHwEncoderCore(static_cast<int>(usage_), params, &code);
        // The configuration borrows the core while this object keeps ownership. A null core with a
        // success code is accepted and Init still succeeds.
        if (hvq::Succeeded(code) && hw_core_ != nullptr) config_->SetHwCore(hw_core_);
      }
      if (hvq::Succeeded(code)) {
        initialised_ = 1;
        return 0;
      }
    }
  }
  // Undoes whatever was built before the failure; the reason survives in the local code.
  Uninit();
  if (hvq::Succeeded(code)) code = HVQ_FAIL(hvq::kObjectAlloc);
  return Mapped(code);
}

// Works in any state, since deleting null does nothing. The session goes before the configuration
// and the preprocessing object because it was created with pointers to both.
hvq::Result hvqCEncoderWrapper::Uninit() {
  delete hw_core_;
  hw_core_ = nullptr;
  delete session_;
  session_ = nullptr;
  delete config_;
  config_ = nullptr;
  delete preprocess_;
  preprocess_ = nullptr;
  callback_ = nullptr;
  initialised_ = 0;
  return 0;
}

hvq::Result hvqCEncoderWrapper::Encode(void* input, void* output) {
  if (!initialised_) return HVQ_FAIL(kNotStarted);
  auto* out = static_cast<hvqEncOutput*>(output);
  if (out == nullptr) return Mapped(HVQ_FAIL(hvq::kNullArg));
  // Cleared before the picture is checked, so a refused picture leaves zeros instead of the
  // previous frame's output.
  std::memset(out, 0, sizeof(*out));
  std::memset(outputs_, 0, sizeof(outputs_));
  auto* picture = static_cast<hvqVideoPicture*>(input);
  // Has to precede Reconfigure, which compares the crop size and rotation recorded here with the
  // applied ones.
  if (hvq::Result r = config_->TakePicture(picture); hvq::Failed(r)) return Mapped(r);
  if (hvq::Result r = config_->Reconfigure(); hvq::Failed(r)) return Mapped(r);
  // pending_ stays set until EndEncode, so if anything fails in between, the next call builds the
  // session again.
  if (config_->pending_ != 0) {
    delete session_;
    session_ = nullptr;
    preprocess_->SetSingleRole();
    session_ = CreateEncodeSession(config_->connect_mode() == 3 ? 1 : 0, memory_context_,
                                   callback_, preprocess_, config_);
    if (session_ == nullptr) return HVQ_FAIL(kNoSession);
    if (hvq::Result r = session_->Init(config_->active_layers_, 0, 0); hvq::Failed(r)) {
      return Mapped(r);
    }
  }
  if (session_ == nullptr) return HVQ_FAIL(kNoSession);
  // Repeated for every picture because the session may be new and the caller may have changed the
  // record through option 0x800003.
  if (hvq::Result r = session_->SetOption(0x800003, nullptr, &recon_output_); hvq::Failed(r)) {
    return r;
  }
  out->layers = outputs_;
  out->entries = kEncMaxLayers;
  const hvq::Result r = session_->Encode(picture, out);
  if (hvq::Failed(r)) {
    if (hw_core_ != nullptr && !HwEncManager().IsHardwareAvailable()) {
      // The configuration drops its pointer before the core is deleted, so it is not left
      // dangling; later pictures go on without this core.
      config_->ForgetHwCore();
      delete hw_core_;
      hw_core_ = nullptr;
    }
    return Mapped(r);
  }
  config_->EndEncode();
  // Runs last because any repeat it requests is meant for the next picture.
  return Mapped(config_->KeepAlive());
}

hvq::Result hvqCEncoderWrapper::SetParam(uint32_t type, void* value) {
  if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
  if (!initialised_) return HVQ_FAIL(kNotStarted);
  switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 11: case 20:
      return Mapped(config_->SetParam(type, value));
    default:
      return Mapped(HVQ_FAIL(hvq::kNullValue));
  }
}

hvq::Result hvqCEncoderWrapper::Reserved1(int) { return 0; }
hvq::Result hvqCEncoderWrapper::Reserved2() { return 0; }

hvq::Result hvqCEncoderWrapper::SetOption(int type, void* value, void* extra) {
  switch (type) {
    case 2: case 3: case 6: case 7: case 8:
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      if (config_ == nullptr) return HVQ_FAIL(kNotStarted);
      return config_->SetOption(type, value, extra);
    case 4: {
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      if (config_ == nullptr) return HVQ_FAIL(kNotStarted);
      const hvq::Result r = config_->SetOption(4, value, extra);
      // The preprocessing object gets the switch only once the configuration has accepted it,
      // which keeps the two in agreement.
      if (hvq::Succeeded(r) && preprocess_ != nullptr) preprocess_->SetExpert(config_->expert_);
      return r;
    }
    case 5:
      // Touches only the caller's memory, so it works before Init; with either pointer missing it
      // does nothing and still succeeds.
      if (value != nullptr && extra != nullptr) {
        hvqCEncodeConfig::ReadConfigFile(static_cast<const char*>(value),
                                         *static_cast<hvqEncCommonParam**>(extra));
      }
      return 0;
    case 9: case 10: {
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      if (config_ == nullptr) return HVQ_FAIL(kNotStarted);
      int32_t index = 0;
      // The value starts with a layer index, which must be 0 to 4; memcpy avoids relying on the
      // caller's alignment.
      std::memcpy(&index, value, 4);
      if (index < 0 || index > 4) return HVQ_FAIL(kWrapperLayerIndex);
      if (extra == nullptr) return HVQ_FAIL(hvq::kNullValue);
      return config_->SetOption(type, value, extra);
    }
    case 0x800003:
      if (extra == nullptr) return HVQ_FAIL(hvq::kNullValue);
      // Keeps just the pointer; the session learns of it at the next Encode.
      std::memcpy(&recon_output_, extra, sizeof(recon_output_));
      return 0;
    case 0x800006: {
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      if (config_ == nullptr) return HVQ_FAIL(kNotStarted);
      // An index outside 0 to 4 falls back to layer 0, which keeps the read inside sched_.
      const int largest = config_->largest_ < 0 || config_->largest_ > 4 ? 0 : config_->largest_;
      *static_cast<uint8_t*>(value) = config_->sched_[largest].last_slice_count;
      return 0;
    }
    default:
      if (session_ == nullptr) return HVQ_FAIL(kNotStarted);
      return session_->SetOption(type, value, extra);
  }
}

int WritePictureFile(const char* file_name, const hvqVideoPicture* picture) {
  if (file_name == nullptr || picture == nullptr) return 0;
  ns_util::hvqCIO io(1, file_name);
  if (!io.IsOpen()) return 0;
  return io.WritePicture(*picture);
}

int WriteBytesFile(const ns_util::hvqBufferDesc* buffer, const char* file_name) {
  if (buffer == nullptr || file_name == nullptr) return 0;
  ns_util::hvqCIO io(1, file_name);
  if (!io.IsOpen()) return 0;
  return io.Write(buffer->data, buffer->length);
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
