// The conference-instance manager as the media API's worker: a module request becomes the
// manager's request record and goes to the idle preloaded meeting process.
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/mediaapi/MediaAPIRecords.h"

int CTQNConfInstanceMgrImpl::ForwardMediaAPIRequest(pt_media::MediaAPIRequest* request) {
  if (request == nullptr) return 3;
  ConfMediaAPIRequestRecord record;
  record.type = static_cast<uint32_t>(request->type);
  record.timeoutSeconds = static_cast<uint32_t>(request->maxSeconds);
  record.mode = static_cast<uint32_t>(request->mode);
  record.checkAudioDevice = request->checkAudioDevice;
  return ProcessMediaAPIRequest(record, &request->requestId);
}
