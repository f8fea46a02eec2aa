// The local-share service and room detection as the application object uses them. The
// manager factory gives the real service, or recording doubles in tests of the application
// object.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/localshare/LocalShareInterfaces.h"
#include "kestrinptappmodule/localshare/LocalShareService.h"
#include "kestrinptappmodule/mediaapi/DetectRoomHelper.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
struct PTJoinParam;
}  // namespace KV_webservice

namespace localshare_service {

// What the user interface asks of a present to room: the action, the room's pairing code and
// the meeting number (the further values and the last flag as the caller gives them).
struct PresentToRoomRecord {
  int32_t action = 0;
  Jvt::CStringW pairingCode;
  uint64_t meetingNumber = 0;
  int64_t values[2] = {0, 0};
  int32_t last = 0;
};

// CLocalShareService::InitService: the service, or null when it cannot start.
class CLocalShareServiceFactory {
 public:
  virtual ~CLocalShareServiceFactory() = default;
  virtual CLocalShareService* InitService(IOrvaLocalShareServiceHelper* helper,
                                          IWebReqRunnerProvider* runner) = 0;
};

// The factory of the real service (CLocalShareService::InitService).
CLocalShareServiceFactory* NewLocalShareServiceFactory();

}  // namespace localshare_service
