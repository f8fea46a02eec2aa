// The file-content manager, the file checks, the sticker manager and the cloud-drive
// integration as the application object uses them. The sticker manager and the cloud-drive
// integration are recording doubles of the manager factory until their subsystem builds them.
#pragma once

#include <cstdint>
#include <map>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class PrivateStickerMgrImp {
 public:
  virtual ~PrivateStickerMgrImp() = default;
  virtual void Init(MSGFileContentMgr* fileContentMgr) = 0;
  // Its sync service, registered with the messenger.
  virtual void* GetSyncService() = 0;
  // Event records of kind 3 with a text, two numbers and flag 1.
  virtual void ReceiveEvent(int32_t kind, const Jvt::CStringW& text, int64_t a, int64_t b,
                            int32_t flag) = 0;
};

class CFileIntegrationMgr {
 public:
  virtual ~CFileIntegrationMgr() = default;
  // The save-to-cloud-drive answer ("cnonce", "previewUrl", "result").
  virtual void ResponseForIntegrationSave(const std::map<Jvt::CStringW, Jvt::CStringW>& values) = 0;
};

}  // namespace ns_orva_messager
