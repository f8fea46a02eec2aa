// The sticker manager as the application object's suites see it: the real manager whose three
// application-facing operations only record their names (the manager itself has suites of its
// own). Header only, so every program of the application object's suites can make it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"

namespace ns_orva_messager::testing {

class PrivateStickerMgrDouble final : public PrivateStickerMgrImp, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(PrivateStickerMgrDouble, "PrivateStickerMgrImp")
  KV_DOUBLE_OP(void, Init, (MSGFileContentMgr*))
  KV_DOUBLE_QUERY(void*, GetSyncService, ())
  KV_DOUBLE_OP(void, ReceiveEvent, (int32_t, const Jvt::CStringW&, int64_t, int64_t, int32_t))
};

}  // namespace ns_orva_messager::testing
