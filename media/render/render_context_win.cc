/*
 * Draws one window through whichever back end works: HardwareChoice tries the Direct3D ones in
 * turn, MakeDrawContext turns to GDI after them, and both go through MakeBackend. Scene objects
 * enter a register by kind in their constructors and leave it in their destructors. Replacing a
 * live context follows one order: ReleaseObjects, the change, then RestoreObjects. RestoreDevice
 * reads the device state and chooses between waiting, resetting, recreating and falling back to
 * GDI. A failed attempt leaves m_drawContext empty, so methods test it before use.
 */
#include "media/render/render_context_win.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>

#include "media/engine/module_manager.h"
#include "media/render/draw_d3d11.h"
#include "media/render/draw_d3d9.h"
#include "media/render/draw_gdi.h"

namespace Pelam {

namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

std::mutex g_factoryMu;
DrawContextFactory g_factory;  // guarded by g_factoryMu

HRESULT MakeBackend(int backend, plat::win::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out) {
  *out = nullptr;
  DrawContextFactory factory;
  {
    // The factory is copied under the lock and called after the lock is released, so replacing it
    // does not wait for or disturb a call already under way.
    std::lock_guard<std::mutex> g(g_factoryMu);
    factory = g_factory;
  }
  HRESULT hr;
  if (factory) {
    hr = factory(backend, window, rect, vsync, out);
  } else if (backend == kBackendGdi) {
    hr = CDrawCtx_GDI::Create(window, rect, vsync, out);
  } else if (backend == kBackendD3d11) {
    hr = CDrawCtx_D3d11::Create(window, rect, vsync, out);
  } else if (backend == kBackendD3d9Ex) {
    hr = CDrawCtx_D3d9Ex::Create(window, rect, vsync, out);
  } else {
    hr = CDrawCtx_D3d9::Create(window, rect, vsync, out);
  }
  if (hr < 0 && *out) {
    (*out)->Release();
    *out = nullptr;
  }
  // Success without a context counts as failure, which lets callers use the pointer whenever the
  // result is not negative.
  if (hr >= 0 && *out == nullptr) hr = PELAM_E_FAIL;
  return hr;
}

// Asks a context whether it offers interface I, which is how this code tells back ends apart. True
// hands the caller a reference that it must release or attach; a null ctx gives false.
template <class I>
bool Answers(IDrawContext* ctx, I** out) {
  *out = nullptr;
  return ctx != nullptr && QueryInterfaceAs(ctx, out) >= 0 && *out != nullptr;
}

// A scene object of the Windows context: registers itself under its kind while it lives.
template <class Base, int Kind>
class CRenderObjWin final : public Base, public IRenderObjWin {
 public:
  explicit CRenderObjWin(CRenderContextWin* context) : Base(context), m_mgr(context) {
    // The register keeps raw pointers, so an object must leave it before it dies. The destructor
    // below does that while the base part is still whole.
    m_mgr->RegisterObj(Kind, this);
  }
  ~CRenderObjWin() override { m_mgr->UnregisterObj(Kind, this); }
  void ReleaseDeviceObjects() override { this->ReleaseDrawPictures(); }
  // The drawing pictures are made again by the object's next update.
  bool RestoreDeviceObjects() override { return true; }

 private:
  IRenderCtxWin_ObjMgr* m_mgr;
};

using CRenderPictureWin = CRenderObjWin<CRenderPicture, kObjPicture>;
using CRenderFrameWin = CRenderObjWin<CRenderFrame, kObjFrame>;
using CRenderAsFrameWin = CRenderObjWin<CRenderAsFrame, kObjFrame>;
using CRenderColorWin = CRenderObjWin<CRenderColor, kObjColor>;

}  // namespace

void SetDrawContextFactoryForTesting(DrawContextFactory factory) {
  std::lock_guard<std::mutex> g(g_factoryMu);
  g_factory = std::move(factory);
}

HRESULT CreateRenderContextWin(plat::win::hwnd window, const PelamRect* rect, bool vsync, IRenderContext** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  const PelamRect r = rect ? *rect : PelamRect{0, 0, 0, 0};
  auto* ctx = new (std::nothrow) CRenderContextWin(window, r, vsync);
  if (ctx == nullptr) return PELAM_E_OUTOFMEMORY;
  ctx->AddRef();
  CTqnPtr<CRenderContextWin> hold(ctx);
  const HRESULT hr = ctx->MakeDrawContext(true);
  if (hr < 0) return hr;
  return ctx->QueryInterface(IRenderContext::kIID, reinterpret_cast<void**>(out));
}

CRenderContextWin::CRenderContextWin(plat::win::hwnd window, const PelamRect& rect, bool vsync)
    : m_hwnd(window), m_rect(rect), m_vsync(vsync) {}

CRenderContextWin::~CRenderContextWin() { DropDrawContext(); }

HRESULT CRenderContextWin::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IRenderContextWin::kIID) return GetInterface(static_cast<IRenderContextWin*>(this), ppv);
  return CRenderContext::QueryInterface(iid, ppv);
}

// ---- back-end choice ----

IDrawContext* CRenderContextWin::HardwareChoice() {
  CModuleManager& mm = CModuleManager::Instance();
  const CEngineSettings& s = mm.Settings();
  if (s.render_method == 2) return nullptr;  // "method" "gdi"
  int api;
  if (s.d3d_api == 1) {
    api = 9;
  } else if (s.d3d_api == 2) {
    api = 11;
  } else {
    const std::string brand = mm.GpuInfo().GetCpuName();
    const bool old = brand.find("Intel(R) Core(TM)2 Duo") != std::string::npos ||
                     brand.find("Pentium(R) Dual-Core") != std::string::npos;
    api = old ? 9 : 11;
  }
  // In a remote session no Direct3D back end is tried, even one forced by the settings; null sends
  // MakeDrawContext to GDI.
  if (plat::win::get_system_metrics(plat::win::SM_REMOTESESSION) != 0) return nullptr;
  IDrawContext* ctx = nullptr;
  // A failure moves on to the next older API. With api 11 the order is D3D11, 9Ex, 9; with api 9
  // it starts at 9Ex. MakeBackend leaves ctx null after a failure, so one variable serves the
  // three attempts.
  if (api == 11 && MakeBackend(kBackendD3d11, m_hwnd, &m_rect, m_vsync, &ctx) >= 0) return ctx;
  if (MakeBackend(kBackendD3d9Ex, m_hwnd, &m_rect, m_vsync, &ctx) >= 0) return ctx;
  if (MakeBackend(kBackendD3d9, m_hwnd, &m_rect, m_vsync, &ctx) >= 0) return ctx;
  return nullptr;
}

HRESULT CRenderContextWin::MakeDrawContext(bool tryHardware) {
  // The old context is let go before a new one is made, and a failure below leaves both members
  // empty. With a live context, ReleaseObjects must have run before this point.
  DropDrawContext();
  IDrawContext* ctx = tryHardware ? HardwareChoice() : nullptr;
  HRESULT hr = PELAM_OK;
  if (ctx == nullptr) hr = MakeBackend(kBackendGdi, m_hwnd, &m_rect, m_vsync, &ctx);
  if (hr < 0) return hr;
  m_drawContext.Attach(ctx);
  IDrawContextAccel* accel = nullptr;
  if (Answers(ctx, &accel)) m_drawContextAccel.Attach(accel);
  return PELAM_OK;
}

void CRenderContextWin::DropDrawContext() {
  m_drawContextAccel.Release();
  m_drawContext.Release();
}

// ---- the object register ----

void CRenderContextWin::RegisterObj(int kind, IRenderObjWin* obj) {
  Lock g(m_objLock);
  if (kind == kObjPicture) m_pictureObjs.push_back(obj);
  if (kind == kObjFrame) m_frameObjs.push_back(obj);
  if (kind == kObjColor) m_colorObjs.push_back(obj);
}

void CRenderContextWin::UnregisterObj(int kind, IRenderObjWin* obj) {
  Lock g(m_objLock);
  std::vector<IRenderObjWin*>* list = kind == kObjPicture ? &m_pictureObjs
                                      : kind == kObjFrame ? &m_frameObjs
                                      : kind == kObjColor ? &m_colorObjs
                                                          : nullptr;
  if (list == nullptr) return;
  auto it = std::find(list->begin(), list->end(), obj);
  if (it != list->end()) list->erase(it);
}

size_t CRenderContextWin::RegisteredCount(int kind) {
  Lock g(m_objLock);
  return kind == kObjPicture ? m_pictureObjs.size()
         : kind == kObjFrame ? m_frameObjs.size()
         : kind == kObjColor ? m_colorObjs.size()
                             : 0;
}

void CRenderContextWin::ReleaseObjects(bool framesOnly) {
  // The lock stays held through the callbacks. An object being destroyed on another thread waits
  // in UnregisterObj until the walk ends, and a callback must not register or unregister objects,
  // since that would change the vector being walked.
  Lock g(m_objLock);
  for (IRenderObjWin* o : m_frameObjs) o->ReleaseDeviceObjects();
  if (framesOnly) return;
  for (IRenderObjWin* o : m_pictureObjs) o->ReleaseDeviceObjects();
  for (IRenderObjWin* o : m_colorObjs) o->ReleaseDeviceObjects();
}

void CRenderContextWin::RestoreObjects(bool framesOnly) {
  Lock g(m_objLock);
  for (IRenderObjWin* o : m_frameObjs)
    if (!o->RestoreDeviceObjects()) return;
  if (framesOnly) return;
  for (IRenderObjWin* o : m_pictureObjs)
    if (!o->RestoreDeviceObjects()) return;
  for (IRenderObjWin* o : m_colorObjs)
    if (!o->RestoreDeviceObjects()) return;
}

// ---- operations ----

HRESULT CRenderContextWin::Resize(const PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  // A drawing context made later (Recreate, fallback) covers the window's current size.
  m_rect = *rect;
  if (!m_drawContext) return PELAM_E_FAIL;
  IDrawContextD3d9* d3d9 = nullptr;
  // Starting at 1 sends D3D11 and GDI contexts straight to Resize. A Direct3D 9 context that
  // reports 0 takes the longer path below: a plain Direct3D 9 device cannot be reset while
  // default-pool resources are alive, so the frames' pictures are released first.
  int isEx = 1;
  if (Answers(m_drawContext.get(), &d3d9)) {
    d3d9->IsEx(&isEx);
    d3d9->Release();
  }
  if (isEx != 0) return m_drawContext->Resize(rect);
  ReleaseObjects(true);
  const HRESULT hr = m_drawContext->Resize(rect);
  RestoreObjects(true);
  return hr;
}

HRESULT CRenderContextWin::CreateFrameObj(IRenderFrame** out) { return MakeSceneObject<CRenderFrameWin>(this, out); }
HRESULT CRenderContextWin::CreateAsFrameObj(IRenderAsFrame** out) {
  return MakeSceneObject<CRenderAsFrameWin>(this, out);
}
HRESULT CRenderContextWin::CreatePictureObj(IRenderPicture** out) {
  return MakeSceneObject<CRenderPictureWin>(this, out);
}
HRESULT CRenderContextWin::CreateColorObj(IRenderColor** out) { return MakeSceneObject<CRenderColorWin>(this, out); }

HRESULT CRenderContextWin::EndDraw() {
  // Cleared before the drawing call, so a change marked while that call runs stays pending. It is
  // also cleared when the call fails or no context exists.
  m_framePending.store(false);
  return m_drawContext ? m_drawContext->EndDraw() : PELAM_E_FAIL;
}

HRESULT CRenderContextWin::GetFrameState(int* state) {
  if (state == nullptr) return PELAM_E_INVALIDARG;
  *state = m_framePending.load() ? 2 : 1;
  return PELAM_OK;
}

HRESULT CRenderContextWin::MarkFramePending() {
  m_framePending.store(true);
  return PELAM_OK;
}

HRESULT CRenderContextWin::Refresh() {
  m_framePending.store(true);
  return plat::win::invalidate_rect(m_hwnd, nullptr, false) ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CRenderContextWin::Recreate() {
  // The scene objects give up their drawing pictures while the old context still exists;
  // MakeDrawContext then replaces it. RestoreObjects runs even after a failure, when there may be
  // no context.
  ReleaseObjects(false);
  const HRESULT hr = MakeDrawContext(m_accelAllowed == 1);
  RestoreObjects(false);
  return hr < 0 ? hr : PELAM_OK;
}

HRESULT CRenderContextWin::SetAccelerated(int allowed) {
  m_accelAllowed = allowed;
  return Recreate();
}

HRESULT CRenderContextWin::IsAccelerated(int* out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  IDrawContextGDI* gdi = nullptr;
  *out = 0;
  if (!m_drawContext) return PELAM_OK;
  if (Answers(m_drawContext.get(), &gdi)) {
    gdi->Release();
  } else {
    *out = 1;
  }
  return PELAM_OK;
}

// m_accelAllowed is left alone, so a later Recreate can try Direct3D again.
HRESULT CRenderContextWin::FallBackToGdi() {
  ReleaseObjects(false);
  const HRESULT hr = MakeDrawContext(false);
  RestoreObjects(false);
  return hr;
}

HRESULT CRenderContextWin::GetDeviceState(int* state) {
  if (state == nullptr) return PELAM_E_INVALIDARG;
  if (!m_drawContext) {
    *state = 2;
    return PELAM_OK;
  }
  // A GDI context answers neither query and keeps raw 0, which is ready. Raw 3 from D3D11, and 3
  // or 4 from D3D9, which RestoreDevice treats separately, are reported as plain 2.
  int raw = 0;
  IDrawContextD3d11* d11 = nullptr;
  IDrawContextD3d9* d9 = nullptr;
  if (Answers(m_drawContext.get(), &d11)) {
    d11->GetDeviceState(&raw);
    d11->Release();
  } else if (Answers(m_drawContext.get(), &d9)) {
    d9->GetDeviceState(&raw);
    d9->Release();
  }
  *state = raw == 0 ? 0 : raw == 1 ? 1 : 2;
  return PELAM_OK;
}

HRESULT CRenderContextWin::RestoreDevice() {
  if (!m_drawContext) {
    // No drawing context could be made before: try again (the hardware choice when allowed).
    const HRESULT hr = MakeDrawContext(m_accelAllowed == 1);
    if (hr < 0) return PELAM_S_FALSE;
    RestoreObjects(false);
    return PELAM_OK;
  }
  CTqnPtr<IDrawContextD3d11> d11;
  CTqnPtr<IDrawContextD3d9> d9;
  if (Answers(m_drawContext.get(), d11.Receive())) {
    int state = 0;
    d11->GetDeviceState(&state);
    if (state == 0) return PELAM_OK;
    if (state == 1) return PELAM_S_FALSE;
    if (state == 3) {
      FallBackToGdi();
      return m_drawContext ? PELAM_OK : PELAM_S_FALSE;
    }
    ReleaseObjects(false);
    d11->Recreate();
    RestoreObjects(false);
    d11->GetDeviceState(&state);
    if (state == 0) return PELAM_OK;
    if (state == 3) {
      d11.Release();
      FallBackToGdi();
      return m_drawContext ? PELAM_OK : PELAM_S_FALSE;
    }
    return PELAM_S_FALSE;
  }
  if (Answers(m_drawContext.get(), d9.Receive())) {
    int state = 0;
    d9->GetDeviceState(&state);
    if (state == 0) return PELAM_OK;
    if (state == 1) return PELAM_S_FALSE;
    if (state == 4) {
      // This reference is dropped first so that it does not keep the Direct3D 9 context alive
      // while its GDI replacement is made.
      d9.Release();
      FallBackToGdi();
      return m_drawContext ? PELAM_OK : PELAM_S_FALSE;
    }
    // State 3 is met with a reset, which keeps the device; a plain device has its frames' pictures
    // released around it, a 9Ex one does not. Other states lead to the full recreation, which
    // releases pictures and colours too.
    if (state == 3) {
      int isEx = 0;
      d9->IsEx(&isEx);
      if (isEx == 1) {
        d9->ResetDevice();
      } else {
        ReleaseObjects(true);
        d9->ResetDevice();
        RestoreObjects(true);
      }
    } else {
      ReleaseObjects(false);
      d9->Recreate();
      RestoreObjects(false);
    }
    // The answer comes from the state after the attempt, not from the attempt's own result: 0 may
    // draw, 4 falls back to GDI, the rest mean not now.
    d9->GetDeviceState(&state);
    if (state == 0) return PELAM_OK;
    if (state == 4) {
      d9.Release();
      FallBackToGdi();
      return m_drawContext ? PELAM_OK : PELAM_S_FALSE;
    }
    return PELAM_S_FALSE;
  }
  return PELAM_OK;  // GDI
}

}  // namespace Pelam
