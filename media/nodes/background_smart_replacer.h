// The smart background replacer: on its first suitable frame it asks whether the scene has a
// plain keyable background; then it extracts (CVideoBackgroundExtractor with the detected key
// colour), otherwise it replaces (CVideoBackgroundReplacer). The choice is kept for the object's
// life. Frames go through the chosen node by way of an inner chain whose output is the smart
// replacer's own; before a choice frames pass unchanged.
#pragma once

#include <cstdint>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/nodes/background_extractor.h"
#include "media/nodes/background_replacers.h"
#include "platform/sync/sync.h"

namespace Pelam {

// Told the choice once, on the delivering thread: replacerChosen false means the extractor;
// key is the key colour the question yielded.
class IVideoBackgroundSmartReplacerCallback {
 public:
  virtual void OnBackgroundChoice(bool replacerChosen, const ExtractionColor* key) = 0;

 protected:
  ~IVideoBackgroundSmartReplacerCallback() = default;
};

class IVideoBackgroundSmartReplacer : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("14E6FC50-E961-4778-BFAC-60E50A866C15");
  // Kept and handed to the chosen node on a later frame.
  virtual HRESULT SetBackground(plat::win::hbitmap bitmap) = 0;
};

// A one-node chain inside an owner node (a plain member, not counted): the inner node delivers
// into the chain, which delivers through the owner's output port.
class CVideoInnerChain final : public IVideoInput, public IVideoInputGuard {
 public:
  explicit CVideoInnerChain(CVideoOutput* ownerOutput) : m_pOwnerOutput(ownerOutput) {}
  ~CVideoInnerChain();
  CVideoInnerChain(const CVideoInnerChain&) = delete;
  CVideoInnerChain& operator=(const CVideoInnerChain&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  uint32_t AddRef() override { return 1; }  // lives as long as its owner
  uint32_t Release() override { return 1; }

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }

  // Takes the node when the chain is empty and the node connects to it as a producer.
  bool Attach(ITqnUnknown* node);
  // Into the inner node; nothing without one.
  void Forward(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra);

 private:
  CVideoInputGuard m_guard;
  CVideoOutput* m_pOwnerOutput;
  IVideoInput* m_pInnerInput = nullptr;  // reference held
  ITqnUnknown* m_pInnerNode = nullptr;   // reference held
};

class CVideoBackgroundSmartReplacer final : public CTqnUnknown,
                                            public IVideoBackgroundSmartReplacer,
                                            public IVideoInput,
                                            public IVideoInputGuard,
                                            public IVideoOutput {
 public:
  CVideoBackgroundSmartReplacer() = default;
  ~CVideoBackgroundSmartReplacer() override;
  bool Init(IVideoFrameAllocator* allocator, IVideoBackgroundSmartReplacerCallback* callback);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT SetBackground(plat::win::hbitmap bitmap) override;
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return m_out.Connect(consumer); }
  HRESULT Disconnect() override { return m_out.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_out.GetConnected(consumer); }

  // The inner chain (tests attach to it).
  CVideoInnerChain* Chain() { return &m_chain; }

 private:
  // Asks the question and attaches the chosen node; true when a node was made now.
  bool Choose(IVideoFrame* frame, ExtractionColor* key);

  CVideoInputGuard m_guard;
  CVideoOutput m_out;
  IVideoBackgroundSmartReplacerCallback* m_pCallback = nullptr;  // no reference
  IVideoFrameAllocator* m_pAllocator = nullptr;                  // reference held
  plat::sync::critical_section m_lock;
  uint8_t m_backgroundPending = 0;
  CHeapMem m_background{32};
  int32_t m_bgFormat = kBackgroundBgra;
  int32_t m_bgWidth = 0;
  int32_t m_bgHeight = 0;
  int32_t m_bgStride = 0;
  IVideoBackgroundReplacer* m_pReplacer = nullptr;   // reference held
  IVideoBackgroundExtractor* m_pExtractor = nullptr;  // reference held
  CVideoInnerChain m_chain{&m_out};
};

// A null allocator gives PELAM_E_FAIL; the callback may be null.
HRESULT CreateVideoBackgroundSmartReplacer(IVideoFrameAllocator* allocator,
                                           IVideoBackgroundSmartReplacerCallback* callback,
                                           IVideoBackgroundSmartReplacer** out);

}  // namespace Pelam
