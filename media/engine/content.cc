#include "media/engine/content.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "media/engine/module_manager.h"
#include "media/share/ds_session.h"
#include "media/nodes/as_converter.h"
#include "media/nodes/edge_nodes.h"
#include "media/nodes/video_tee.h"
#include "media/render/video_renderer.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

std::atomic<DSSessionCreator> ds_session_creator{&CreateDefaultDSSession};

using Lock = std::lock_guard<plat::sync::critical_section>;

class CContent final : public GContent, public GHelper {
 public:
  HRESULT Init() override {
    Lock g(engine_lock_);
    if (count_ > 0) {
      ++count_;
      return PELAM_OK;
    }
    std::srand(plat::clock::tick32_ms());
    // The engine's COM apartment has no counterpart here: there is nothing to start per thread.
    if (!CModuleManager::Instance().Init()) {
      CModuleManager::Instance().Uninit();
      return PELAM_E_FAIL;
    }
    count_ = 1;
    return PELAM_OK;
  }

  HRESULT Uninit() override {
    Lock g(engine_lock_);
    if (count_ == 0) return PELAM_E_NOTINIT;
    if (--count_ == 0) CModuleManager::Instance().Uninit();
    return PELAM_OK;
  }

  HRESULT InitThread() override { return PELAM_OK; }
  HRESULT UninitThread() override { return PELAM_OK; }
  GHelper* GetHelper() override { return this; }

  // param is the window (plat::win::hwnd); the call must come from the window's thread.
  HRESULT CreateVideoRenderer(void* param, ITqnUnknown** out) override {
    if (!IsInitialised()) return PELAM_E_NOTINIT;
    if (out == nullptr) return PELAM_E_INVALIDARG;
    IVideoRenderer* renderer = nullptr;
    const HRESULT hr = ::Pelam::CreateVideoRenderer(reinterpret_cast<plat::win::hwnd>(param), &renderer);
    *out = renderer;
    return hr;
  }

  HRESULT CreateVideoTee(ITqnUnknown** out) override {
    if (!IsInitialised()) return PELAM_E_NOTINIT;
    return ::Pelam::CreateVideoTee(out);
  }

  HRESULT CreateVideoFrameAllocator(uint32_t alignment, IVideoFrameAllocator** out) override {
    if (!IsInitialised()) return PELAM_E_NOTINIT;
    return ::Pelam::CreateVideoFrameAllocator(alignment, out);
  }

  HRESULT CreateSkylentVideoSource(ISkylentVideoSourceTranscodePlugin* plugin,
                                   ISkylentVideoSourceObserver_RealTime* observer,
                                   IVideoFrameAllocator* allocator,
                                   ISkylentVideoSource** out) override {
    CTqnPtr<IClock> clock;
    if (!IsInitialised(&clock)) return PELAM_E_NOTINIT;
    if (out == nullptr) return PELAM_E_INVALIDARG;
    CModuleManager& mm = CModuleManager::Instance();
    ITimeSchedule* schedule = mm.AcquireTimeSchedule();
    IVideoFrameAllocator* shared = allocator == nullptr ? mm.AcquireFrameAllocator() : nullptr;
    HRESULT hr = PELAM_E_FAIL;
    if (clock && schedule != nullptr && (allocator != nullptr || shared != nullptr)) {
      hr = CreateSkylentVideoSourceNode(plugin, observer, allocator ? allocator : shared,
                                        clock.get(), schedule, out);
    }
    if (shared != nullptr) mm.ReleaseFrameAllocator(shared);
    if (schedule != nullptr) mm.ReleaseTimeSchedule(schedule);
    return hr;
  }

  // The shared clock, and the shared frame allocator unless the caller gives one.
  HRESULT CreateDummyVideoCapturer(const VideoFormat* format, float frame_rate, IVideoFrameAllocator* allocator,
                                   ITqnUnknown** out) override {
    CTqnPtr<IClock> clock;
    if (!IsInitialised(&clock)) return PELAM_E_NOTINIT;
    if (out == nullptr) return PELAM_E_INVALIDARG;
    CModuleManager& mm = CModuleManager::Instance();
    IVideoFrameAllocator* shared = allocator == nullptr ? mm.AcquireFrameAllocator() : nullptr;
    IVideoCapturer* capturer = nullptr;
    HRESULT hr = ::Pelam::CreateDummyVideoCapturer(format, frame_rate, clock.get(), allocator ? allocator : shared,
                                                   &capturer);
    if (shared != nullptr) mm.ReleaseFrameAllocator(shared);
    if (hr < 0) return hr;
    *out = static_cast<ITqnUnknown*>(capturer);  // the capturer's first interface
    return PELAM_OK;
  }

  HRESULT CreateVideoDeliverAdaptor(ITqnUnknown** out) override {
    CTqnPtr<IClock> clock;
    if (!IsInitialised(&clock)) return PELAM_E_NOTINIT;
    if (!clock) return PELAM_E_FAIL;
    return CreateVideoDeliverAdaptorNode(clock.get(), out);
  }

  HRESULT CreateASData2VideoFrameConverter(IASRegionSelector* selector, IVideoFrameAllocator* allocator,
                                           ITqnUnknown** out) override {
    if (!IsInitialised()) return PELAM_E_NOTINIT;
    if (out == nullptr) return PELAM_E_INVALIDARG;
    CModuleManager& mm = CModuleManager::Instance();
    IVideoFrameAllocator* shared = allocator == nullptr ? mm.AcquireFrameAllocator() : nullptr;
    const HRESULT hr = ::Pelam::CreateASData2VideoFrameConverter(selector, allocator ? allocator : shared, out);
    if (shared != nullptr) mm.ReleaseFrameAllocator(shared);
    return hr;
  }
  HRESULT CreateDSSession(void* param, ITqnUnknown** out) override {
    if (!IsInitialised()) return PELAM_E_NOTINIT;
    if (out == nullptr) return PELAM_E_INVALIDARG;
    const DSSessionCreator creator = ds_session_creator.load();
    if (creator == nullptr) return PELAM_E_NOTIMPL;
    return creator(static_cast<IRtpTransport*>(param), out);
  }
  HRESULT CreateAudioDataGrabber(IAudioDataGrabberSink* sink, ITqnUnknown** out) override {
    if (!IsInitialised()) return PELAM_E_NOTINIT;
    return ::Pelam::CreateAudioDataGrabber(sink, out);
  }

#define PELAM_RESERVED(n) \
  HRESULT Reserved##n() override { return IsInitialised() ? PELAM_E_NOTIMPL : PELAM_E_NOTINIT; }
  PELAM_RESERVED(6) PELAM_RESERVED(7) PELAM_RESERVED(8) PELAM_RESERVED(10) PELAM_RESERVED(11)
  PELAM_RESERVED(14) PELAM_RESERVED(15) PELAM_RESERVED(16) PELAM_RESERVED(19) PELAM_RESERVED(20)
  PELAM_RESERVED(21) PELAM_RESERVED(22) PELAM_RESERVED(23) PELAM_RESERVED(24) PELAM_RESERVED(25)
  PELAM_RESERVED(26) PELAM_RESERVED(27) PELAM_RESERVED(28) PELAM_RESERVED(29) PELAM_RESERVED(30)
  PELAM_RESERVED(31) PELAM_RESERVED(32) PELAM_RESERVED(33) PELAM_RESERVED(35) PELAM_RESERVED(36)
  PELAM_RESERVED(37) PELAM_RESERVED(38) PELAM_RESERVED(39) PELAM_RESERVED(40) PELAM_RESERVED(41)
  PELAM_RESERVED(42) PELAM_RESERVED(43) PELAM_RESERVED(44) PELAM_RESERVED(45) PELAM_RESERVED(47)
  PELAM_RESERVED(48) PELAM_RESERVED(49) PELAM_RESERVED(51) PELAM_RESERVED(52) PELAM_RESERVED(53)
  PELAM_RESERVED(54) PELAM_RESERVED(56)
#undef PELAM_RESERVED

  // GHelper
  HRESULT Reserved1() override { return PELAM_E_NOTIMPL; }
  HRESULT Reserved2() override { return PELAM_E_NOTIMPL; }
  HRESULT Reserved3() override { return PELAM_E_NOTIMPL; }
  HRESULT Reserved4() override { return PELAM_E_NOTIMPL; }

#define PELAM_HELPER_GROUP(K)                                                              \
  HRESULT Connect##K(ITqnUnknown* p, ITqnUnknown* c) override { return R(::Pelam::Connect##K(p, c)); } \
  HRESULT DisconnectAll##K(ITqnUnknown* p) override { return R(::Pelam::DisconnectAll##K(p)); } \
  HRESULT Disconnect##K(ITqnUnknown* p, ITqnUnknown* c) override {                       \
    return R(::Pelam::Disconnect##K(p, c));                                                \
  }                                                                                        \
  HRESULT Is##K##Connected(ITqnUnknown* p, ITqnUnknown* c) override {                    \
    return R(::Pelam::Is##K##Connected(p, c));                                             \
  }                                                                                        \
  HRESULT Is##K##OutputFree(ITqnUnknown* p) override { return R(::Pelam::Is##K##OutputFree(p)); } \
  HRESULT Insert##K##Node(ITqnUnknown* p, ITqnUnknown* n) override {                     \
    return R(::Pelam::Insert##K##Node(p, n));                                              \
  }                                                                                        \
  HRESULT Remove##K##Node(ITqnUnknown* h, ITqnUnknown* n) override {                     \
    return R(::Pelam::Remove##K##Node(h, n));                                              \
  }                                                                                        \
  HRESULT Remove##K##Consumer(ITqnUnknown* p) override { return R(::Pelam::Remove##K##Consumer(p)); } \
  HRESULT Query##K##Consumer(ITqnUnknown* p, ITqnUnknown** c) override {                 \
    return R(::Pelam::Query##K##Consumer(p, c));                                           \
  }
  PELAM_HELPER_GROUP(Video)
  PELAM_HELPER_GROUP(AS)
  PELAM_HELPER_GROUP(Audio)
#undef PELAM_HELPER_GROUP

 private:
  static HRESULT R(bool ok) { return ok ? PELAM_OK : PELAM_E_FAIL; }

  // Whether the engine is up; with `clock`, also takes a reference on the shared clock under
  // the engine lock, so a concurrent Uninit cannot pull it away from the creator.
  bool IsInitialised(CTqnPtr<IClock>* clock = nullptr) {
    Lock g(engine_lock_);
    if (count_ == 0) return false;
    if (clock != nullptr) {
      IClock* c = CModuleManager::Instance().Clock();
      if (c != nullptr) c->AddRef();
      clock->Attach(c);
    }
    return true;
  }

  // A node that this build does not provide yet.
  HRESULT Later(ITqnUnknown** out) {
    if (!IsInitialised()) return PELAM_E_NOTINIT;
    if (out == nullptr) return PELAM_E_INVALIDARG;
    return PELAM_E_NOTIMPL;
  }

  plat::sync::critical_section engine_lock_;
  uint32_t count_ = 0;
};

}  // namespace

void SetDSSessionCreator(DSSessionCreator creator) { ds_session_creator.store(creator); }

GContent* GetContent(uint32_t flags) {
  if (flags != 0) return nullptr;
  static CContent* instance = new CContent;  // lives until exit; holds no resources
  return instance;
}

}  // namespace Pelam
