// The render context of one window: chooses the drawing back end (Direct3D 11, 9Ex, 9 or GDI)
// from the settings and the machine, keeps a register of its scene objects by kind, restores
// the drawing when the device is lost and falls back to GDI.
//
// When not even a GDI context can be made the context keeps none: it draws nothing, BeginDraw
// fails, EndDraw answers PELAM_E_FAIL, the device state is 2 (restore), IsAccelerated 0, and
// the scene objects' drawing pictures cannot be made; RestoreDevice tries to make one again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "media/render/render_context.h"
#include "platform/sync/sync.h"
#include "platform/win/win.h"

namespace Pelam {

class IRenderContextWin : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("63998204-42ED-47FB-ABDC-24A063BC0B08");
  // 0 when drawing may proceed, 1 when not now.
  virtual HRESULT RestoreDevice() = 0;
  // 0 ready, 1 cannot draw now, 2 needs restoring.
  virtual HRESULT GetDeviceState(int* state) = 0;
  virtual HRESULT Recreate() = 0;
  virtual HRESULT SetAccelerated(int allowed) = 0;
  virtual HRESULT IsAccelerated(int* out) = 0;
  // Whether the scene has changed since the last drawing ended: 1 no frame pending, 2 pending.
  virtual HRESULT GetFrameState(int* state) = 0;
  // The owner changed the scene: a frame is pending until the next EndDraw.
  virtual HRESULT MarkFramePending() = 0;
  // Draws again at the window's next paint: a frame is pending and the window is invalidated.
  virtual HRESULT Refresh() = 0;
};

// A scene object of the Windows context.
class IRenderObjWin {
 public:
  virtual void ReleaseDeviceObjects() = 0;
  virtual bool RestoreDeviceObjects() = 0;

 protected:
  ~IRenderObjWin() = default;
};

// Scene-object kinds of the register.
enum RenderObjKind : int { kObjPicture = 0, kObjFrame = 1, kObjColor = 2 };

class IRenderCtxWin_ObjMgr {
 public:
  virtual void RegisterObj(int kind, IRenderObjWin* obj) = 0;
  virtual void UnregisterObj(int kind, IRenderObjWin* obj) = 0;

 protected:
  ~IRenderCtxWin_ObjMgr() = default;
};

// The back ends a drawing context can come from, in the order the hardware choice tries them.
enum DrawBackend : int { kBackendD3d11 = 0, kBackendD3d9Ex = 1, kBackendD3d9 = 2, kBackendGdi = 3 };

class CRenderContextWin final : public CRenderContext, public IRenderCtxWin_ObjMgr, public IRenderContextWin {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Resize(const PelamRect* rect) override;
  HRESULT CreateFrameObj(IRenderFrame** out) override;
  HRESULT CreateAsFrameObj(IRenderAsFrame** out) override;
  HRESULT CreatePictureObj(IRenderPicture** out) override;
  HRESULT CreateColorObj(IRenderColor** out) override;
  HRESULT EndDraw() override;

  void RegisterObj(int kind, IRenderObjWin* obj) override;
  void UnregisterObj(int kind, IRenderObjWin* obj) override;

  HRESULT RestoreDevice() override;
  HRESULT GetDeviceState(int* state) override;
  HRESULT Recreate() override;
  HRESULT SetAccelerated(int allowed) override;
  HRESULT IsAccelerated(int* out) override;
  HRESULT GetFrameState(int* state) override;
  HRESULT MarkFramePending() override;
  HRESULT Refresh() override;

  // For tests: the number of registered objects of a kind.
  size_t RegisteredCount(int kind);

 private:
  friend HRESULT CreateRenderContextWin(plat::win::hwnd, const PelamRect*, bool, IRenderContext**);
  CRenderContextWin(plat::win::hwnd window, const PelamRect& rect, bool vsync);
  ~CRenderContextWin() override;

  // The hardware choice: a Direct3D drawing context or nothing.
  IDrawContext* HardwareChoice();
  // Makes the drawing context (the hardware choice first when asked), then takes its
  // accelerated interface. The factory's failure when none can be made.
  HRESULT MakeDrawContext(bool tryHardware);
  void DropDrawContext();
  void ReleaseObjects(bool framesOnly);
  void RestoreObjects(bool framesOnly);
  HRESULT FallBackToGdi();

  plat::sync::critical_section m_objLock{0};
  std::vector<IRenderObjWin*> m_pictureObjs;
  std::vector<IRenderObjWin*> m_frameObjs;
  std::vector<IRenderObjWin*> m_colorObjs;
  plat::win::hwnd m_hwnd;
  PelamRect m_rect;
  bool m_vsync;
  int32_t m_accelAllowed = 1;
  std::atomic<bool> m_framePending{false};
};

HRESULT CreateRenderContextWin(plat::win::hwnd window, const PelamRect* rect, bool vsync, IRenderContext** out);

// Test hook: replaces the drawing-context factories (every back end, GDI included). Empty: each
// back end makes its own context (the Direct3D ones fail where their modules do not load).
using DrawContextFactory =
    std::function<HRESULT(int backend, plat::win::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out)>;
void SetDrawContextFactoryForTesting(DrawContextFactory factory);

}  // namespace Pelam
