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

HRESULT QueryUnknownOnly(ITqnUnknown* self, REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IID_ITqnUnknown) return GetInterface(self, ppv);
  *ppv = nullptr;
  return PELAM_E_NOINTERFACE;
}

HRESULT CTqnUnknown::QueryInterface(REFIID iid, void** ppv) {
  return QueryUnknownOnly(static_cast<ITqnUnknown*>(this), iid, ppv);
}

namespace {
uint32_t Increment(std::atomic<int32_t>& count) { return static_cast<uint32_t>(count.fetch_add(1) + 1); }

// Decrements; at zero the count is held at 1 while the object is torn down, so an
// AddRef/Release pair made by FinalRelease or a destructor (a node disconnecting itself) never
// reaches zero a second time.
template <class T>
uint32_t DecrementAndDestroy(std::atomic<int32_t>& count, T* object) {
  const int32_t left = count.fetch_sub(1) - 1;
  if (left != 0) return static_cast<uint32_t>(left);
  count.store(1);
  object->FinalRelease();
  delete object;
  return 0;
}
}  // namespace

uint32_t CTqnUnknown::AddRef() { return Increment(m_cRef); }

uint32_t CTqnUnknown::Release() { return DecrementAndDestroy(m_cRef, this); }

CTqnUnknown2::CTqnUnknown2(ITqnUnknown* pOuter) : m_pOwner(pOuter != nullptr ? pOuter : &m_inner) {
  detail::LiveObjectCreated();
}

HRESULT CTqnUnknown2::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  return QueryUnknownOnly(&m_inner, iid, ppv);
}

uint32_t CTqnUnknown2::NonDelegatingAddRef() { return Increment(m_cRef); }

uint32_t CTqnUnknown2::NonDelegatingRelease() { return DecrementAndDestroy(m_cRef, this); }

}  // namespace Pelam
