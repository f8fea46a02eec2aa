// The sticker manager's way to the server as its sync service sees it: fetch the collection,
// make a web file a sticker, discard a sticker. Each answers non-zero when the web request went
// out; its result comes back to the service through the manager.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

struct CodeTextPair;

class StickerOperator {
 public:
  virtual ~StickerOperator() = default;  // 0
  virtual int32_t FetchStickers() = 0;  // 1
  virtual int32_t SetPrivateSticker(const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId) = 0;  // 2
  virtual int32_t SetDiscardSticker(const CodeTextPair& sticker, Jvt::CStringW& outRequestId) = 0;  // 3
};

}  // namespace ns_orva_messager
