// The user-interface services: a notification that runs its sink on the thread that made it, and
// a window timer. Both own a message-only window of a class registered per object.
#include <cstdio>
#include <cwchar>
#include <new>
#include <string>

#include "media/engine/engine_services.h"
#include "platform/win/win.h"

namespace Pelam {
namespace {

namespace pw = plat::win;

constexpr uint32_t kNotifyMessage = 0x9025;  // 36901
constexpr uintptr_t kTimerId = 1;

// Builds a name such as CUITimer_0x followed by the object's address. Two objects alive at once
// have different addresses, so each can unregister its class without touching another's. snprintf
// cuts a longer name to 80 characters, and the bytes are widened one by one, which suits the ASCII
// prefixes passed here.
std::wstring ClassNameFor(const char* prefix, const void* self) {
  char narrow[81];
  std::snprintf(narrow, sizeof narrow, "%s_0x%p", prefix, self);
  return std::wstring(narrow, narrow + std::strlen(narrow));
}

// What both services share: the class, the window and the sink.
template <class Derived>
class CWindowService {
 protected:
  // Records its progress in m_classRegistered and m_window, so after a false return
  // DestroyWindowFor undoes just the steps that were done.
  bool CreateWindowFor(Derived* self, const char* prefix) {
    m_className = ClassNameFor(prefix, self);
    pw::wnd_class c;
    c.proc = &CWindowService::WindowProc;
    c.class_name = m_className;
    if (pw::register_class(c) == 0) return false;
    m_classRegistered = true;
    // WindowProc casts the creation parameter back to Derived*, so it must be passed as Derived*:
    // under multiple inheritance a pointer to this base can hold another address.
    m_window = pw::create_window_ex(0, m_className, L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, self);
    return m_window != 0;
  }

  void DestroyWindowFor() {
    if (m_window) {
      // Nothing may reach this object any more, also when another thread releases it and the
      // owner thread destroys the window later.
      pw::set_window_long_ptr(m_window, pw::GWLP_USERDATA, 0);
      // destroy_window works only on the thread that made the window. From another thread the
      // posted WM_CLOSE reaches the owner's message loop, where WindowProc finds no object and the
      // default procedure destroys the window.
      if (!pw::destroy_window(m_window)) pw::post_message(m_window, pw::WM_CLOSE, 0, 0);
      m_window = 0;
    }
    if (m_classRegistered) pw::unregister_class(m_className, nullptr);
    m_classRegistered = false;
    m_sink = nullptr;
  }

  // WM_CREATE arrives while create_window_ex is still running, before m_window is set. Messages
  // that come before it, or after the user data is cleared, find a null object and go to the
  // default procedure.
  static intptr_t WindowProc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == pw::WM_CREATE) {
      auto* cs = reinterpret_cast<pw::create_struct*>(lparam);
      pw::set_window_long_ptr(w, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(cs->create_params));
      return 0;
    }
    if (message == pw::WM_DESTROY) {
      pw::set_window_long_ptr(w, pw::GWLP_USERDATA, 0);
      return 0;
    }
    auto* self = reinterpret_cast<Derived*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
    if (self != nullptr && self->Handles(w, message, wparam)) return 0;
    return pw::def_window_proc(w, message, wparam, lparam);
  }

  ISimpleCallback* m_sink = nullptr;
  pw::hwnd m_window = 0;
  bool m_classRegistered = false;
  std::wstring m_className;
};

class CMainthreadNotification final : public CTqnUnknown,
                                      public IMainthreadNotification,
                                      public CWindowService<CMainthreadNotification> {
 public:
  explicit CMainthreadNotification(ISimpleCallback* sink) { m_sink = sink; }
  ~CMainthreadNotification() override { DestroyWindowFor(); }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IMainthreadNotification::kIID) return GetInterface(static_cast<IMainthreadNotification*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  bool Init() { return CreateWindowFor(this, "CMainthreadNotification"); }

  // Posts and returns; OnCall runs later, when the owner thread's message loop dispatches the
  // message. Three successful calls post three messages.
  HRESULT Notify() override {
    return pw::post_message(m_window, kNotifyMessage, 0, 0) ? PELAM_OK : PELAM_E_FAIL;
  }

  bool Handles(pw::hwnd, uint32_t message, uintptr_t) {
    if (message != kNotifyMessage) return false;
    if (m_sink) m_sink->OnCall();
    return true;
  }
};

class CUITimer final : public CTqnUnknown, public IUITimer, public CWindowService<CUITimer> {
 public:
  explicit CUITimer(ISimpleCallback* sink) { m_sink = sink; }
  ~CUITimer() override { DestroyWindowFor(); }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IUITimer::kIID) return GetInterface(static_cast<IUITimer*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  bool Init() { return CreateWindowFor(this, "CUITimer"); }

  HRESULT Start(uint32_t interval_ms, uint8_t periodic) override {
    // The running timer goes first, so a failed start leaves none running, and m_periodic changes
    // only once the new timer exists.
    Stop();
    if (pw::set_timer(m_window, kTimerId, interval_ms) == 0) return PELAM_E_FAIL;
    m_periodic = periodic;
    return PELAM_OK;
  }
  HRESULT Stop() override {
    pw::kill_timer(m_window, kTimerId);
    return PELAM_OK;
  }

  bool Handles(pw::hwnd w, uint32_t message, uintptr_t wparam) {
    if (message != pw::WM_TIMER || wparam != kTimerId) return false;
    // A one-shot timer is stopped before the sink runs: OnCall may call Start again, and a kill
    // after it would end that new timer.
    if (!m_periodic) pw::kill_timer(w, kTimerId);
    if (m_sink) m_sink->OnCall();
    return true;
  }

 private:
  uint8_t m_periodic = 0;
};

template <class T, class I>
HRESULT CreateService(ISimpleCallback* sink, I** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  if (sink == nullptr) return PELAM_E_FAIL;
  auto* s = new (std::nothrow) T(sink);
  if (s == nullptr) return PELAM_E_OUTOFMEMORY;
  // The reference taken before Init lets the failure path give the object up with Release; on
  // success it passes to the caller.
  s->AddRef();
  if (!s->Init()) {
    s->Release();
    return PELAM_E_FAIL;
  }
  *out = static_cast<I*>(s);
  return PELAM_OK;
}

}  // namespace

HRESULT CreateMainthreadNotification(ISimpleCallback* sink, IMainthreadNotification** out) {
  return CreateService<CMainthreadNotification>(sink, out);
}

HRESULT CreateUITimer(ISimpleCallback* sink, IUITimer** out) { return CreateService<CUITimer>(sink, out); }

}  // namespace Pelam
