// The video tee: fans one stream of frames out to any number of consumers, synchronously and
// in the order they were added, and answers capability questions (size limit, accelerated
// target) for all of them together.
#pragma once

#include <vector>

#include "media/base/ports.h"

namespace Pelam {

class CVideoTee final : public CTqnUnknown,
                        public IVideoTeeOutput,
                        public IVideoInput,
                        public IVideoInputQuery,
                        public IVideoInputGuard,
                        public IInputExtra,
                        public IVideoAccelInput {
 public:
  CVideoTee();
  ~CVideoTee() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  // IVideoTeeOutput
  HRESULT Add(IVideoInput* consumer) override;
  HRESULT Remove(IVideoInput* consumer) override;
  HRESULT GetAt(uint32_t index, IVideoInput** consumer) override;
  HRESULT IsConnected(IVideoInput* consumer) override;

  // IVideoInput
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  // IVideoInputQuery
  HRESULT QueryInputInfo(uint32_t* size) override;
  // IVideoInputGuard: one producer at a time.
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  // IInputExtra
  HRESULT ReceiveExtra(const char* name, const void* data, uint32_t length) override;
  // IVideoAccelInput
  HRESULT GetAccelTarget(uint32_t* mode, uint32_t* device) override;
  HRESULT ReceiveAccel(IVideoAccelFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;

 private:
  CVideoInputGuard m_guard;
  // Consumers in the order they were added, one reference held on each; guarded by m_lock,
  // which is also held while the tee calls into them.
  std::vector<IVideoInput*> m_consumers;
  plat::sync::critical_section m_lock{0};
};

// Creates a tee without consumers; the out-pointer receives its ITqnUnknown.
HRESULT CreateVideoTee(ITqnUnknown** tee);

}  // namespace Pelam
