// Remote control for a program that does not capture its own screen: a private viewer of the
// capture engine reaches the engine's remote-control object, which translates between a shared
// area and a local one; the remote-control input it produces goes to the caller's sink.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"

namespace Pelam {

struct PelamRect;

// Where the translated remote-control input goes: the engine's three words as they come.
class IASControlSink {
 public:
  virtual void OnControlInput(uint32_t a, uint32_t b, uint32_t c) = 0;

 protected:
  ~IASControlSink() = default;
};

class IASControlTranslater : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("66A5BA47-0D94-432E-BF76-52D4766E070C");
  // The shared area and the local area; 0x80000001 when the engine refuses them.
  virtual HRESULT SetMapping(const PelamRect* shared, const PelamRect* local) = 0;
  // Operations the translater does not carry out: the first two answer 0x80000004; the others
  // 0x80000004 when their second word is non-zero and 0x80000001 when it is zero.
  virtual HRESULT Reserved2(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) = 0;
  virtual HRESULT Reserved3(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) = 0;
  virtual HRESULT Reserved4(uint32_t a, uint32_t b) = 0;
  virtual HRESULT Reserved5(uint32_t a, uint32_t b) = 0;
  virtual HRESULT Reserved6(uint32_t a, uint32_t b, uint32_t c) = 0;

 protected:
  ~IASControlTranslater() = default;
};

// A null sink fails creation (0x80000001); the sink must outlive the translater (no reference
// is taken).
HRESULT CreateASControlTranslater(IASControlSink* sink, uint32_t controlValue, IASControlTranslater** translater);

}  // namespace Pelam
