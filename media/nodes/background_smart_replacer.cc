#include "media/nodes/background_smart_replacer.h"

#include <cstring>
#include <mutex>

namespace Pelam {

// ---- inner chain ----

CVideoInnerChain::~CVideoInnerChain() {
  // The node may outlive the chain (its owner holds it too): it must not deliver here any more.
  if (m_pInnerNode != nullptr) DisconnectVideo(m_pInnerNode, static_cast<IVideoInput*>(this));
  if (m_pInnerInput != nullptr) m_pInnerInput->Release();
  if (m_pInnerNode != nullptr) m_pInnerNode->Release();
}

HRESULT CVideoInnerChain::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoInput::kIID || iid == IID_ITqnUnknown) {
    *ppv = static_cast<IVideoInput*>(this);
    return PELAM_OK;
  }
  if (iid == IVideoInputGuard::kIID) {
    *ppv = static_cast<IVideoInputGuard*>(this);
    return PELAM_OK;
  }
  *ppv = nullptr;
  return PELAM_E_NOINTERFACE;
}

HRESULT CVideoInnerChain::Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  m_pOwnerOutput->Deliver(frame, timeMs, extra);
  return PELAM_OK;
}

bool CVideoInnerChain::Attach(ITqnUnknown* node) {
  if (node == nullptr || m_pInnerNode != nullptr) return false;
  IVideoInput* input = nullptr;
  if (node->QueryInterface(IVideoInput::kIID, reinterpret_cast<void**>(&input)) != PELAM_OK || input == nullptr)
    return false;
  if (!ConnectVideo(node, static_cast<IVideoInput*>(this))) {
    input->Release();
    return false;
  }
  m_pInnerInput = input;
  m_pInnerNode = node;
  m_pInnerNode->AddRef();
  return true;
}

void CVideoInnerChain::Forward(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  if (m_pInnerInput != nullptr) m_pInnerInput->Receive(frame, timeMs, extra);
}

// ---- smart replacer ----

bool CVideoBackgroundSmartReplacer::Init(IVideoFrameAllocator* allocator,
                                         IVideoBackgroundSmartReplacerCallback* callback) {
  if (allocator == nullptr) return false;
  m_pAllocator = allocator;
  m_pAllocator->AddRef();
  m_pCallback = callback;
  return true;
}

CVideoBackgroundSmartReplacer::~CVideoBackgroundSmartReplacer() {
  if (m_pReplacer != nullptr) m_pReplacer->Release();
  if (m_pExtractor != nullptr) m_pExtractor->Release();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

HRESULT CVideoBackgroundSmartReplacer::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
  if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
  if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
  if (iid == IVideoBackgroundSmartReplacer::kIID)
    return GetInterface(static_cast<IVideoBackgroundSmartReplacer*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CVideoBackgroundSmartReplacer::SetBackground(plat::win::hbitmap bitmap) {
  BitmapBgra picture;
  if (!LoadBitmapBgra(bitmap, &picture)) return PELAM_E_INVALIDARG;
  std::lock_guard<plat::sync::critical_section> g(m_lock);
  if (const HRESULT hr = StoreBitmapBgra(&picture, &m_background); hr != PELAM_OK) return hr;
  m_bgFormat = kBackgroundBgra;
  m_bgWidth = picture.width;
  m_bgHeight = picture.height;
  m_bgStride = picture.stride;
  m_backgroundPending = 1;
  return PELAM_OK;
}

bool CVideoBackgroundSmartReplacer::Choose(IVideoFrame* frame, ExtractionColor* key) {
  uint8_t keyable = 0;
  {
    CTqnPtr<IVideoBackgroundExtractHelper> helper;
    if (CreateVideoBackgroundExtractHelper(helper.Receive()) != PELAM_OK) return false;
    if (helper->DetectColorEx(frame, &keyable, key) != PELAM_OK) return false;
  }
  if (keyable) {
    CTqnPtr<IVideoBackgroundExtractor> extractor;
    if (CreateVideoBackgroundExtractor(m_pAllocator, extractor.Receive()) != PELAM_OK) return false;
    extractor->SetColor(key);
    if (!m_chain.Attach(extractor.get())) return false;
    m_pExtractor = extractor.Detach();
  } else {
    CTqnPtr<IVideoBackgroundReplacer> replacer;
    if (CreateVideoBackgroundReplacer(m_pAllocator, replacer.Receive()) != PELAM_OK) return false;
    if (!m_chain.Attach(replacer.get())) return false;
    m_pReplacer = replacer.Detach();
  }
  return true;
}

HRESULT CVideoBackgroundSmartReplacer::Receive(IVideoFrame* frame, uint32_t timeMs,
                                               const VideoFrameExtraInfo* extra) {
  if (frame == nullptr) return PELAM_E_INVALIDARG;
  ExtractionColor key;
  const bool madeNow = m_pReplacer == nullptr && m_pExtractor == nullptr && Choose(frame, &key);
  ITqnUnknown* node = m_pReplacer != nullptr ? static_cast<ITqnUnknown*>(m_pReplacer)
                                              : static_cast<ITqnUnknown*>(m_pExtractor);
  if (node != nullptr) {
    std::lock_guard<plat::sync::critical_section> g(m_lock);
    if (m_backgroundPending) {
      CTqnPtr<IInnerBackgroundHelper> helper;
      if (QueryInterfaceAs(node, helper.Receive()) == PELAM_OK) {
        const uint8_t* px = m_background.Data();
        switch (m_bgFormat) {
          case kBackgroundRgb888: helper->SetBackgroundRgb888(px, m_bgStride, m_bgWidth, m_bgHeight); break;
          case kBackgroundRgba: helper->SetBackgroundRgba(px, m_bgStride, m_bgWidth, m_bgHeight); break;
          default: helper->SetBackgroundBgra(px, m_bgStride, m_bgWidth, m_bgHeight); break;
        }
      }
      m_background.Free();
      m_backgroundPending = 0;
    }
  }
  if (node == nullptr) {
    m_out.Deliver(frame, timeMs, extra);
    return PELAM_OK;
  }
  if (madeNow && m_pCallback != nullptr) m_pCallback->OnBackgroundChoice(m_pReplacer != nullptr, &key);
  m_chain.Forward(frame, timeMs, extra);
  return PELAM_OK;
}

HRESULT CreateVideoBackgroundSmartReplacer(IVideoFrameAllocator* allocator,
                                           IVideoBackgroundSmartReplacerCallback* callback,
                                           IVideoBackgroundSmartReplacer** out) {
  return CreateInstance<CVideoBackgroundSmartReplacer>(
      IVideoBackgroundSmartReplacer::kIID, reinterpret_cast<void**>(out),
      [allocator, callback](CVideoBackgroundSmartReplacer* r) { return r->Init(allocator, callback); });
}

}  // namespace Pelam
