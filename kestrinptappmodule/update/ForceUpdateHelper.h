// The forced-update helper as the application object uses it: a request that needs a newer
// client is saved in the host library's action store, the installer is staged and the launcher
// started, and the client quits; the updated client carries the saved action out.
//
// The process has one helper (COrvaForceUpdateHelperImpl, ForceUpdateHelperImpl.h); the manager
// factory hands the application object an accessor of it, tests a recording double.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

class IOrvaForceUpdateHandler;
struct AppUpdateRequest;

class COrvaForceUpdateHelper {
 public:
  virtual ~COrvaForceUpdateHelper() = default;
  // Whether the version text is newer than the running client; 0 for an empty text and once an
  // action was carried out in this process.
  virtual int32_t IsNewerVersion(const Jvt::CStringW& version) = 0;
  // At start-up: carries out the last saved action when it is young enough, then removes all.
  virtual void ClearAllActions(IOrvaForceUpdateHandler* handler) = 0;
  // Saves the request and starts the launcher; 1 when launched (the client is quitting), 0 when
  // not. The URL, meeting-start and join forms first ask the handler's HandleAppUpdate and answer
  // 1 when it takes the update.
  virtual int32_t LaunchInstaller4IPCAction(const Jvt::CStringW& text, int32_t actionCode) = 0;
  virtual int32_t LaunchInstaller4UrlAction(const Jvt::CStringW& url,
                                            const AppUpdateRequest& request) = 0;
  virtual int32_t LaunchInstaller4CommandLine(const Jvt::CStringW& commandLine) = 0;
  virtual int32_t LaunchInstaller4PTJoin(const std::vector<Jvt::CStringW>& jids,
                                         const Jvt::CStringW& emails,
                                         const Jvt::CStringW& msgTemplate,
                                         int64_t meetingNumber) = 0;
  virtual int32_t LaunchInstaller4JoinMeeting(uint64_t meetingNumber, const Jvt::CStringW& text,
                                              int32_t isJoin) = 0;
  // Takes the saved action of that identifier out of the store and carries it out through the
  // handler; false when there is none.
  virtual bool ExecuteActionById(IOrvaForceUpdateHandler* handler, int32_t actionId) = 0;
};
