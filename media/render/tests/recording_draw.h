// A scripted drawing context for the rendering tests: it records every call its pictures get
// and answers as a GDI, Direct3D 11, Direct3D 9 or 9Ex context would, playing a sequence of
// device states. The render context reaches it through the drawing-context factory hook.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "media/render/draw_interfaces.h"
#include "media/render/render_context_win.h"

namespace Pelam::test {

struct DrawLog {
  std::mutex mu;
  std::atomic<int> pictures{0};      // pictures made
  std::atomic<int> setData{0};
  std::atomic<int> setPlacement{0};
  std::atomic<int> pictureDraws{0};
  std::atomic<int> begins{0};
  std::atomic<int> ends{0};
  std::atomic<int> resizes{0};
  std::atomic<int> recreates{0};
  std::atomic<int> resets{0};
  std::atomic<int> contexts{0};      // drawing contexts made
  std::vector<const void*> data;     // every SetData pointer, under mu
  std::vector<int> layouts;          // every created picture's layout, under mu
  // What the last frame drew: the data of each drawn picture, in order (under mu).
  std::vector<const void*> drawnData;
  std::vector<PelamRect> placements;  // every SetPlacement destination, under mu
  // Set before any drawing starts: called with "begin", "end" and "resize" on the thread that
  // makes the call (it may block there: a test's gate).
  std::function<void(const char*)> hook;
  std::atomic<int32_t> endResult{PELAM_OK};  // what EndDraw answers
  std::atomic<int> forcedState{-1};          // when >= 0, the device state GetDeviceState answers
};

enum class Kind { Gdi, D3d11, D3d9, D3d9Ex };

class RecordingPicture final : public CTqnUnknown, public IDrawPicture {
 public:
  explicit RecordingPicture(DrawLog* log) : m_log(log) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IDrawPicture::kIID) return GetInterface(static_cast<IDrawPicture*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  void SetData(const void* data) override {
    m_data = data;
    ++m_log->setData;
    std::lock_guard<std::mutex> g(m_log->mu);
    m_log->data.push_back(data);
  }
  void SetFlags(uint32_t) override {}
  void SetPlacement(const PelamRect*, int, bool, bool, uint8_t, const PelamRect* dst) override {
    ++m_log->setPlacement;
    if (dst) m_dst = *dst;
    std::lock_guard<std::mutex> g(m_log->mu);
    m_log->placements.push_back(m_dst);
  }
  void Draw() override {
    ++m_log->pictureDraws;
    std::lock_guard<std::mutex> g(m_log->mu);
    m_log->drawnData.push_back(m_data);
  }

 private:
  DrawLog* m_log;
  const void* m_data = nullptr;
  PelamRect m_dst{};
};

class RecordingContext final : public CTqnUnknown,
                               public IDrawContext,
                               public IDrawContextD3d11,
                               public IDrawContextD3d9,
                               public IDrawContextAccel,
                               public IDrawContextGDI {
 public:
  RecordingContext(DrawLog* log, Kind kind, std::deque<int> states)
      : m_log(log), m_kind(kind), m_states(std::move(states)) {
    ++m_log->contexts;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IDrawContext::kIID) return GetInterface(static_cast<IDrawContext*>(this), ppv);
    if (iid == IDrawContextGDI::kIID && m_kind == Kind::Gdi) return GetInterface(static_cast<IDrawContextGDI*>(this), ppv);
    if (iid == IDrawContextD3d11::kIID && m_kind == Kind::D3d11)
      return GetInterface(static_cast<IDrawContextD3d11*>(this), ppv);
    if (iid == IDrawContextAccel::kIID && m_kind == Kind::D3d11)
      return GetInterface(static_cast<IDrawContextAccel*>(this), ppv);
    if (iid == IDrawContextD3d9::kIID && (m_kind == Kind::D3d9 || m_kind == Kind::D3d9Ex))
      return GetInterface(static_cast<IDrawContextD3d9*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Resize(const PelamRect*) override {
    if (m_log->hook) m_log->hook("resize");
    ++m_log->resizes;
    return PELAM_OK;
  }
  HRESULT CreatePicture(int layout, int, const uint32_t[2], const PelamRect*, int, int, IDrawPicture** out) override {
    ++m_log->pictures;
    {
      std::lock_guard<std::mutex> g(m_log->mu);
      m_log->layouts.push_back(layout);
    }
    *out = new RecordingPicture(m_log);
    (*out)->AddRef();
    return PELAM_OK;
  }
  void FillColor(const PelamRect*, const PelamColor*) override {}
  void SetClip(const PelamRect*) override {}
  int BeginDraw() override {
    if (m_log->hook) m_log->hook("begin");
    ++m_log->begins;
    std::lock_guard<std::mutex> g(m_log->mu);
    m_log->drawnData.clear();
    return 1;
  }
  HRESULT EndDraw() override {
    if (m_log->hook) m_log->hook("end");
    ++m_log->ends;
    return m_log->endResult.load();
  }
  // Device states: the next scripted one (the last repeats); 0 without a script.
  int GetDeviceState(int* state) override {
    const int forced = m_log->forcedState.load();
    *state = forced >= 0 ? forced : m_states.empty() ? 0 : m_states.front();
    if (m_states.size() > 1) m_states.pop_front();
    return 0;
  }
  int Recreate() override {
    ++m_log->recreates;
    return 0;
  }
  void IsEx(int* isEx) override { *isEx = m_kind == Kind::D3d9Ex ? 1 : 0; }
  int ResetDevice() override {
    ++m_log->resets;
    return 0;
  }
  HRESULT GetAdapterLuid(int* high, uint32_t* low) override {
    *high = 7;
    *low = 9;
    return PELAM_OK;
  }
  HRESULT CreateAccelPicture(int layout, int range, const uint32_t size[2], const PelamRect* crop, int,
                             IDrawPicture** out) override {
    return CreatePicture(layout, range, size, crop, 1, 0, out);
  }

 private:
  DrawLog* m_log;
  Kind m_kind;
  std::deque<int> m_states;
};

// Installs a factory for the life of the object: each back end in `available` is made as a
// recording context of its kind with the states script; the others fail. Gdi may be left out
// so that no context can be had at all.
class ScriptedFactory {
 public:
  struct Backend {
    int backend;
    std::deque<int> states;
  };
  ScriptedFactory(DrawLog* log, std::vector<Backend> available) : m_log(log), m_available(std::move(available)) {
    Install();
  }
  ~ScriptedFactory() { SetDrawContextFactoryForTesting(nullptr); }
  // Changes which back ends can be made from now on.
  void SetAvailable(std::vector<Backend> available) {
    std::lock_guard<std::mutex> g(m_mu);
    m_available = std::move(available);
  }
  std::vector<int> Asked() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_asked;
  }

 private:
  void Install() {
    SetDrawContextFactoryForTesting([this](int backend, plat::win::hwnd, const PelamRect*, bool, IDrawContext** out) {
      std::lock_guard<std::mutex> g(m_mu);
      m_asked.push_back(backend);
      for (const Backend& b : m_available) {
        if (b.backend != backend) continue;
        const Kind k = backend == kBackendD3d11  ? Kind::D3d11
                       : backend == kBackendD3d9Ex ? Kind::D3d9Ex
                       : backend == kBackendD3d9   ? Kind::D3d9
                                                   : Kind::Gdi;
        *out = new RecordingContext(m_log, k, b.states);
        (*out)->AddRef();
        return PELAM_OK;
      }
      return PELAM_E_FAIL;
    });
  }
  std::mutex m_mu;
  DrawLog* m_log;
  std::vector<Backend> m_available;
  std::vector<int> m_asked;
};

}  // namespace Pelam::test
