#include "media/base/tqn_unknown.h"

namespace Pelam {
namespace {
std::atomic<int32_t> g_liveObjects{0};
}  // namespace

int32_t GetLiveObjectCount() { return g_liveObjects.load(); }

namespace detail {
void LiveObjectCreated() { g_liveObjects.fetch_add(1); }
void LiveObjectDestroyed() { g_liveObjects.fetch_sub(1); }
}  // namespace detail

HRESULT CTqnUnknown::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IID_ITqnUnknown) return GetInterface(static_cast<ITqnUnknown*>(this), ppv);
  *ppv = nullptr;
  return PELAM_E_NOINTERFACE;
}

uint32_t CTqnUnknown::AddRef() { return static_cast<uint32_t>(m_cRef.fetch_add(1) + 1); }

uint32_t CTqnUnknown::Release() {
  const int32_t left = m_cRef.fetch_sub(1) - 1;
  if (left != 0) return static_cast<uint32_t>(left);
  // Held at 1 while tearing down, so an AddRef/Release pair made by FinalRelease or a
  // destructor (a node disconnecting itself) never reaches zero a second time.
  m_cRef.store(1);
  FinalRelease();
  delete this;
  return 0;
}

CTqnUnknown2::CTqnUnknown2(ITqnUnknown* pOuter) : m_pOwner(pOuter != nullptr ? pOuter : &m_inner) {
  detail::LiveObjectCreated();
}

HRESULT CTqnUnknown2::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IID_ITqnUnknown) return GetInterface(static_cast<ITqnUnknown*>(&m_inner), ppv);
  *ppv = nullptr;
  return PELAM_E_NOINTERFACE;
}

uint32_t CTqnUnknown2::NonDelegatingAddRef() { return static_cast<uint32_t>(m_cRef.fetch_add(1) + 1); }

uint32_t CTqnUnknown2::NonDelegatingRelease() {
  const int32_t left = m_cRef.fetch_sub(1) - 1;
  if (left != 0) return static_cast<uint32_t>(left);
  m_cRef.store(1);
  FinalRelease();
  delete this;
  return 0;
}

}  // namespace Pelam
