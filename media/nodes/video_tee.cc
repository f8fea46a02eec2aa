/*
 * Passes each frame, accelerated frame and piece of extra data on to a list of consumers, and
 * merges their answers about size limits and accelerated targets into one. Add first asks the
 * consumer's guard, if it has one, then stores the pointer and takes a reference; Remove and the
 * destructor undo both steps. The consumers are called with the list lock held, so a slow one
 * delays the producer, the consumers after it and a concurrent Add or Remove. Optional interfaces
 * are queried afresh on each call, and a consumer that lacks one is passed over in the fan-out.
 */
#include "media/nodes/video_tee.h"

#include <algorithm>
#include <mutex>

namespace Pelam {

namespace {
// A guard is optional: if the query fails, the consumer is simply not told.
void TellGuardDisconnect(IVideoInput* consumer) {
  CTqnPtr<IVideoInputGuard> guard;
  if (QueryInterfaceAs(consumer, guard.Receive()) >= 0 && guard) guard->OnDisconnect();
}
}  // namespace

CVideoTee::CVideoTee() = default;

CVideoTee::~CVideoTee() {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  std::vector<IVideoInput*> consumers;
  consumers.swap(m_consumers);
  for (IVideoInput* consumer : consumers) {
    TellGuardDisconnect(consumer);
    // Gives back the reference taken in Add, after the guard has been told, so the consumer is
    // still alive during OnDisconnect.
    consumer->Release();
  }
}

// The tee offers both IVideoInput and IVideoInputGuard, so it can itself be added to another tee,
// whose Add then goes through this tee's guard.
HRESULT CVideoTee::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoInputQuery::kIID) return GetInterface(static_cast<IVideoInputQuery*>(this), ppv);
  if (iid == IVideoTeeOutput::kIID) return GetInterface(static_cast<IVideoTeeOutput*>(this), ppv);
  if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
  if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
  if (iid == IInputExtra::kIID) return GetInterface(static_cast<IInputExtra*>(this), ppv);
  if (iid == IVideoAccelInput::kIID) return GetInterface(static_cast<IVideoAccelInput*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CVideoTee::Add(IVideoInput* consumer) {
  if (consumer == nullptr) return PELAM_OK;
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // A duplicate takes no second reference and causes no second OnConnect, so a single Remove
  // balances any number of Add calls for one consumer.
  if (std::find(m_consumers.begin(), m_consumers.end(), consumer) != m_consumers.end()) return PELAM_S_FALSE;
  CTqnPtr<IVideoInputGuard> guard;
  if (QueryInterfaceAs(consumer, guard.Receive()) >= 0 && guard) {
    // Any nonzero result refuses the connection, success codes such as PELAM_S_FALSE included. The
    // list is still unchanged then, so there is nothing to undo.
    const HRESULT hr = guard->OnConnect();
    if (hr != 0) return hr;
  }
  m_consumers.push_back(consumer);
  consumer->AddRef();
  return PELAM_OK;
}

HRESULT CVideoTee::Remove(IVideoInput* consumer) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  auto it = std::find(m_consumers.begin(), m_consumers.end(), consumer);
  if (it == m_consumers.end() || consumer == nullptr) return PELAM_OK;
  // Erased before the guard is told, so a call back into the tee from OnDisconnect no longer finds
  // this consumer. The reference goes last because it may be the final one.
  m_consumers.erase(it);
  TellGuardDisconnect(consumer);
  consumer->Release();
  return PELAM_OK;
}

HRESULT CVideoTee::GetAt(uint32_t index, IVideoInput** consumer) {
  if (consumer == nullptr) return PELAM_E_INVALIDARG;
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // Past the end the out-pointer is left as it was. On success the caller gets its own reference
  // and must release it.
  if (index >= m_consumers.size()) return PELAM_S_FALSE;
  *consumer = m_consumers[index];
  (*consumer)->AddRef();
  return PELAM_OK;
}

HRESULT CVideoTee::IsConnected(IVideoInput* consumer) {
  if (consumer == nullptr) return PELAM_E_INVALIDARG;
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  return std::find(m_consumers.begin(), m_consumers.end(), consumer) != m_consumers.end() ? PELAM_OK
                                                                                          : PELAM_S_FALSE;
}

// The passes below walk by index and re-read the size each step: the lock is recursive, and a
// consumer that (against the rules) changes the list from inside a call must not make the
// walk read freed memory.

HRESULT CVideoTee::Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // The results are ignored, so a consumer that fails does not keep the frame from those after it.
  for (size_t i = 0; i < m_consumers.size(); ++i) m_consumers[i]->Receive(frame, timeMs, extra);
  return PELAM_OK;
}

HRESULT CVideoTee::ReceiveAccel(IVideoAccelFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  for (size_t i = 0; i < m_consumers.size(); ++i) {
    CTqnPtr<IVideoAccelInput> accel;
    if (QueryInterfaceAs(m_consumers[i], accel.Receive()) >= 0 && accel) accel->ReceiveAccel(frame, timeMs, extra);
  }
  return PELAM_OK;
}

HRESULT CVideoTee::ReceiveExtra(const char* name, const void* data, uint32_t length) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  for (size_t i = 0; i < m_consumers.size(); ++i) {
    CTqnPtr<IInputExtra> extra;
    if (QueryInterfaceAs(m_consumers[i], extra.Receive()) >= 0 && extra) extra->ReceiveExtra(name, data, length);
  }
  return PELAM_OK;
}

// Takes the minimum of each of the two values separately, so they may come from different
// consumers: answers of {1920, 1080} and {1280, 0} give {1280, 1080}, as 0 counts as no limit. The
// caller must provide room for two values.
HRESULT CVideoTee::QueryInputInfo(uint32_t* size) {
  if (size == nullptr) return PELAM_E_INVALIDARG;
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  size[0] = kNoSizeLimit;
  size[1] = kNoSizeLimit;
  for (size_t i = 0; i < m_consumers.size(); ++i) {
    CTqnPtr<IVideoInputQuery> query;
    if (QueryInterfaceAs(m_consumers[i], query.Receive()) < 0 || !query) continue;
    // Preset so that a consumer which succeeds without writing an answer sets no limit.
    uint32_t theirs[2] = {kNoSizeLimit, kNoSizeLimit};
    if (query->QueryInputInfo(theirs) < 0) continue;
    for (int k = 0; k < 2; ++k) {
      const uint32_t limit = theirs[k] == 0 ? kNoSizeLimit : theirs[k];
      size[k] = std::min(size[k], limit);
    }
  }
  return PELAM_OK;
}

HRESULT CVideoTee::GetAccelTarget(uint32_t* mode, uint32_t* device) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_consumers.empty()) {
    *mode = ACCEL_TARGET_NO_PREFERENCE;
    return PELAM_OK;
  }
  // Consumers before the first that takes accelerated frames play no part.
  size_t first = 0;
  // Holds the interface of the first consumer that has one, and is used after the loop for the
  // opening answer.
  CTqnPtr<IVideoAccelInput> accel;
  for (; first < m_consumers.size(); ++first) {
    if (QueryInterfaceAs(m_consumers[first], accel.Receive()) >= 0 && accel) break;
  }
  if (first == m_consumers.size()) return PELAM_OK;
  if (accel->GetAccelTarget(mode, device) != 0) *mode = ACCEL_TARGET_NONE;
  // From that consumer on (asked again), every consumer must take accelerated frames and agree
  // on one kind and one device; "no preference" answers are neutral.
  for (size_t i = first; i < m_consumers.size() && *mode != ACCEL_TARGET_NONE; ++i) {
    CTqnPtr<IVideoAccelInput> next;
    if (QueryInterfaceAs(m_consumers[i], next.Receive()) < 0 || !next) {
      *mode = ACCEL_TARGET_NONE;
      break;
    }
    uint32_t m = 0;
    uint32_t p[2] = {0, 0};
    if (next->GetAccelTarget(&m, p) != 0) {
      *mode = ACCEL_TARGET_NONE;
      break;
    }
    // The first real preference becomes the target that later answers are compared with. If one
    // consumer names device {1, 2} and a later one {1, 3}, the result is ACCEL_TARGET_NONE even
    // when the kinds match.
    if (*mode == ACCEL_TARGET_NO_PREFERENCE) {
      *mode = m;
      device[0] = p[0];
      device[1] = p[1];
    } else if (m == ACCEL_TARGET_NO_PREFERENCE) {
      // neutral
    } else if (m != *mode || p[0] != device[0] || p[1] != device[1]) {
      *mode = ACCEL_TARGET_NONE;
    }
  }
  return PELAM_OK;
}

HRESULT CreateVideoTee(ITqnUnknown** tee) {
  return CreateInstance<CVideoTee>(IID_ITqnUnknown, reinterpret_cast<void**>(tee), kNoInit);
}

}  // namespace Pelam
