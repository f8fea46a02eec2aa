// The dial-in number helper, the meeting manager and the address-book helper as the
// application object uses them (the calendars subsystem builds them; until then the manager
// factory gives doubles).
#pragma once

#include <cstdint>

#include "outside/jvt/message_loop.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
class COrvaAccountManager;

class QMPhoneNumberHelper {
 public:
  virtual ~QMPhoneNumberHelper() = default;
  // The one-time table set-up after construction.
  virtual void SetupTables() = 0;
};

class CQMPTMeetingMgr {
 public:
  virtual ~CQMPTMeetingMgr() = default;
  // The messenger's meeting interface and its current meeting value (null and 0 unhook it).
  virtual void SetMessengerMeeting(void* meeting, int32_t value) = 0;
  // Whether it holds its web-service helper.
  virtual bool HasHelper() = 0;
  // Gives the helper the web-service module and the account manager and registers it with the
  // module.
  virtual void ConnectHelper(KV_webservice::IKVWebServiceAPI* webService,
                             COrvaAccountManager* accountMgr) = 0;
  // The two shutdown steps, then the meeting list is told to end.
  virtual void Stop() = 0;
  virtual void EndMeetingList() = 0;
};

class COrvaABContactsHelper : public Jvt::IKVIdleHandler {
 public:
  virtual ~COrvaABContactsHelper() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
};
