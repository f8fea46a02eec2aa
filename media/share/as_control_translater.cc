/*
 * Init obtains the capture library, creates a viewer from it, and sets up the remote-control
 * object that the viewer hands out. After that SetMapping sends rectangles down to that object,
 * while on_input carries its words up to the caller's sink. One object serves as both engine
 * sinks, so the engine holds pointers into it until the destructor has taken down the remote
 * control, then the viewer, and last given back the library.
 */
#include "media/share/as_control_translater.h"

#include "media/base/video_frame.h"
#include "media/engine/module_manager.h"
#include "platform/capture/screen/dwx_engine.h"

namespace Pelam {
namespace {

class CASControlTranslater final : public CTqnUnknown,
                                   public IASControlTranslater,
                                   public dwx_sharing_sink,
                                   public dwx_remote_control_sink {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  ~CASControlTranslater() override;

  // Meant for one run per object: a second run would overwrite m_pViewer and m_pModule without
  // giving the first ones back.
  bool Init(IASControlSink* sink, uint32_t controlValue);

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASControlTranslater::kIID) return GetInterface(static_cast<IASControlTranslater*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT SetMapping(const PelamRect* shared, const PelamRect* local) override;
  HRESULT Reserved2(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT Reserved3(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT Reserved4(uint32_t, uint32_t b) override { return SecondWordRule(b); }
  HRESULT Reserved5(uint32_t, uint32_t b) override { return SecondWordRule(b); }
  HRESULT Reserved6(uint32_t, uint32_t b, uint32_t) override { return SecondWordRule(b); }

  // The engine's sinks live as long as this object: they count nothing.
  int32_t add_ref() override { return 1; }
  int32_t release() override { return 1; }
  int32_t query(uint32_t number, void** out) override;
  int32_t on_sharing_event(int32_t, int32_t, const void*) override { return 0; }
  // m_pSink is null until Init has configured the viewer, so input before that point is dropped.
  // The engine gets 0 either way.
  int32_t on_input(uint32_t a, uint32_t b, uint32_t c) override {
    if (m_pSink != nullptr) m_pSink->OnControlInput(a, b, c);
    return 0;
  }
  int32_t on_state(uint32_t, uint32_t) override { return 0; }

 private:
  static HRESULT SecondWordRule(uint32_t b) { return b != 0 ? PELAM_E_NOTIMPL : PELAM_E_FAIL; }

  IASControlSink* m_pSink = nullptr;
  uint32_t m_controlValue = 0;
  // Set only once the remote control is enabled, so non-null means SetMapping may use it and the
  // destructor must stop it.
  dwx_viewer_remote_control* m_pRemote = nullptr;
  dwx_viewer* m_pViewer = nullptr;
  CCaptureLib* m_pModule = nullptr;
};

// A false return leaves whatever was already obtained in m_pModule and m_pViewer; the destructor
// tests each pointer and so cleans up after a stop at any step. The remote-control object is the
// exception and is let go here.
bool CASControlTranslater::Init(IASControlSink* sink, uint32_t controlValue) {
  if (sink == nullptr) return false;
  m_pModule = CModuleManager::Instance().AcquireCapture();
  if (m_pModule == nullptr || m_pModule->dwx_create_viewer == nullptr) return false;
  auto create = reinterpret_cast<dwx_create_viewer_fn>(m_pModule->dwx_create_viewer);
  if (create(&m_pViewer) != 0 || m_pViewer == nullptr) return false;
  const dwx_init_record init{20, static_cast<dwx_sharing_sink*>(this), 0, 0, kDwxEngineTag};
  if (m_pViewer->initialize(&init) != 0) return false;
  const dwx_viewer_record second{8, kDwxViewerTag};
  if (m_pViewer->configure(&second) != 0) return false;
  m_pRemote = nullptr;
  // Stored before set_sink and enable, so input that arrives as soon as the engine is enabled
  // already finds its target.
  m_pSink = sink;
  m_controlValue = controlValue;

  dwx_viewer_remote_control* remote = m_pViewer->remote_control();
  if (remote == nullptr) return false;
  // Until the end of Init the object is held only in the local variable, which the destructor
  // cannot see, so both failure paths release it themselves. Once the sink is registered, shutdown
  // comes before release.
  if (remote->set_sink(0, static_cast<dwx_remote_control_sink*>(this), m_controlValue) != 0) {
    remote->release();
    return false;
  }
  if (remote->enable() != 0) {
    remote->shutdown();
    remote->release();
    return false;
  }
  m_pRemote = remote;
  return true;
}

CASControlTranslater::~CASControlTranslater() {
  if (m_pRemote != nullptr) {
    m_pRemote->stop();
    m_pRemote->shutdown();
    m_pRemote->release();
    m_pRemote = nullptr;
  }
  if (m_pViewer != nullptr) {
    m_pViewer->stop();
    m_pViewer->uninitialize();
    m_pViewer->release();
    m_pViewer = nullptr;
  }
  // Last, because the viewer and the remote control come from this library and their calls above
  // still need it.
  if (m_pModule != nullptr) {
    CModuleManager::Instance().ReleaseCapture(m_pModule);
    m_pModule = nullptr;
  }
  m_pSink = nullptr;
}

HRESULT CASControlTranslater::SetMapping(const PelamRect* shared, const PelamRect* local) {
  if (shared == nullptr || local == nullptr) return PELAM_E_INVALIDARG;
  if (m_pRemote == nullptr) return PELAM_E_FAIL;
  // The engine gets copies: the caller's rectangles need not outlive the call.
  int32_t sharedCopy[4] = {shared->x, shared->y, shared->width, shared->height};
  int32_t localCopy[4] = {local->x, local->y, local->width, local->height};
  return m_pRemote->set_mapping(sharedCopy, localCopy) != 0 ? PELAM_E_FAIL : PELAM_OK;
}

// Two numbers lead to the same sharing sink. The casts matter: each sink is a different base
// within the object, with its own address. An unknown number clears the output and gives -1.
int32_t CASControlTranslater::query(uint32_t number, void** out) {
  if (out == nullptr) return -1;
  switch (number) {
    case kDwxSinkSharing:
    case kDwxSinkSharing2:
      *out = static_cast<dwx_sharing_sink*>(this);
      return 0;
    case kDwxSinkRemoteControl:
      *out = static_cast<dwx_remote_control_sink*>(this);
      return 0;
    default:
      *out = nullptr;
      return -1;
  }
}

}  // namespace

HRESULT CreateASControlTranslater(IASControlSink* sink, uint32_t controlValue, IASControlTranslater** translater) {
  return CreateInstance<CASControlTranslater>(
      IASControlTranslater::kIID, reinterpret_cast<void**>(translater),
      [&](CASControlTranslater* t) { return t->Init(sink, controlValue); });
}

}  // namespace Pelam
