// The forced-update helper as the application object uses it. The update subsystem builds it;
// until then the manager factory gives a recording double.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

class IOrvaForceUpdateHandler;

class COrvaForceUpdateHelper {
 public:
  virtual ~COrvaForceUpdateHelper() = default;
  // Whether the version text is newer than the running client.
  virtual bool IsNewerVersion(const Jvt::CStringW& version) = 0;
  virtual void ClearAllActions() = 0;
  // Takes a request (action code and its command line or URL text) and starts the installer;
  // true when taken.
  virtual bool AddAction(int32_t actionCode, const Jvt::CStringW& text) = 0;
  // The command-line kind of AddAction: "mcv" of a newer version.
  virtual bool AddCommandLineAction(const Jvt::CStringW& commandLine) = 0;
  // Takes the stored action of that number out of the client action data and replays it
  // through the handler; true when one was found.
  virtual bool ReplayStoredAction(int actionId, IOrvaForceUpdateHandler* handler) = 0;
  // 1 when the update installer was started so that the join can follow after the update.
  virtual int32_t LaunchInstaller4PTJoin(const std::vector<Jvt::CStringW>& jids,
                                         const Jvt::CStringW& email, const Jvt::CStringW& caption,
                                         int32_t a, int32_t b) = 0;
  // A join the meeting process refused because this client is too old: the helper keeps the
  // meeting and starts the update; 1 when it took it.
  virtual int32_t HandleJoinFailForForceUpdate(uint64_t meetingNumber,
                                               const Jvt::CStringW& password, int32_t value) = 0;
  // The add-action operation with its last two values (the conference-instance manager's join
  // requests pass the flag 1); 1 when taken.
  virtual int32_t AddJoinAction(int32_t actionCode, const Jvt::CStringW& text, int32_t value,
                                int32_t flag) = 0;
  // A URL action of a newer client version: kept with its meeting number (a join when isJoin)
  // and the installer started; true when taken.
  virtual bool AddUrlAction(const Jvt::CStringW& url, uint64_t meetingNumber, int32_t isJoin) = 0;
};
