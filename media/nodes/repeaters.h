// Frame repeaters and the share tee.
//
// The video and share repeaters turn an irregular stream into a steady one: at a set frame rate
// they deliver the newest frame that arrived since the last tick, or the previous one again
// marked as a repetition; without a rate each frame goes out once from the repeater's own
// thread. The share tee hands share frames, cursors and extra data to any number of consumers.
#pragma once

#include <cstdint>
#include <vector>

#include "media/base/ports.h"

namespace Pelam {

class IClock;

class IVideoRepeater : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("FA0A43CC-35A0-4E6D-872B-8B4AD3099E06");
  // Frames per second; 0 hands each frame on once. Returns 0.
  virtual HRESULT SetFrameRate(uint32_t fps) = 0;

 protected:
  ~IVideoRepeater() = default;
};

class IASRepeater : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("DA2F15FB-6240-46BC-85CA-435E6AE98CFB");
  virtual HRESULT SetFrameRate(uint32_t fps) = 0;

 protected:
  ~IASRepeater() = default;
};

// Size of the copied share frame: 52 + 16 x N + L bytes (identifier, format, visible rectangle,
// N, the rectangles, the cursor space, L, the pixels), in 64 bits so no count wraps it.
inline constexpr uint64_t ASRepeaterFrameBytes(uint32_t changedCount, uint32_t length) {
  return 52u + 16u * static_cast<uint64_t>(changedCount) + length;
}

// Both fail (PELAM_E_FAIL) for a null clock or when the repeater's thread cannot start.
HRESULT CreateVideoRepeater(IClock* clock, IVideoRepeater** repeater);
HRESULT CreateASRepeater(IClock* clock, IASRepeater** repeater);
// The out-pointer receives the tee's ITqnUnknown.
HRESULT CreateASTee(ITqnUnknown** tee);

// The share tee: every pass over its consumers runs under its lock, in the order they were added.
class CASTee final : public CTqnUnknown,
                     public IASTeeOutput,
                     public IASInput,
                     public IASInputQuery,
                     public IASInputGuard,
                     public IInputExtra {
 public:
  CASTee() = default;
  ~CASTee() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Add(IASInput* consumer) override;
  HRESULT Remove(IASInput* consumer) override;
  HRESULT GetAt(uint32_t index, IASInput** consumer) override;
  HRESULT IsConnected(IASInput* consumer) override;

  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                        const PelamPoint* position, uint32_t timeMs) override;
  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t timeMs) override;
  // The smallest limit per side among the consumers that answer (0 counts as no limit).
  HRESULT GetMaxSize(uint32_t* width, uint32_t* height) override;
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT ReceiveExtra(const char* name, const void* data, uint32_t length) override;

 private:
  CASInputGuard m_guard;
  std::vector<IASInput*> m_consumers;  // one reference each, in order of Add; under m_lock
  plat::sync::critical_section m_lock{0};
};

}  // namespace Pelam
