// The forced-update helper: a request that needs a newer client is saved as a client action in
// the host library's action store, the installer "Installer.exe" is copied into the per-user
// "OrvaDownload" folder, the launcher "Dovena_launcher.exe" is started with the action's
// identifier and the client quits. The updated client carries the action out, by the identifier
// on its command line (ExecuteActionById) or at start-up (ClearAllActions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/update/ForceUpdateHelper.h"
#include "outside/jvt/jvt_string.h"

namespace Jvt {
struct ClientActionRecord;
}

class COrvaForceUpdateHelperImpl final : public COrvaForceUpdateHelper {
 public:
  // The action kinds of a saved record.
  enum ActionType : int32_t {
    kIPCAction = 1,
    kUrlAction = 2,
    kCommandLine = 3,
    kStartMeeting = 4,
    kJoinMeeting = 5,
  };
  // A saved action older than this many seconds is dropped at start-up.
  static constexpr int64_t kActionLifetimeSeconds = 600;

  // handlerSlot: where the application object keeps its handler (set at its start-up, cleared at
  // its shutdown); the process's helper reads g_forceUpdateHandler.
  explicit COrvaForceUpdateHelperImpl(IOrvaForceUpdateHandler** handlerSlot);

  int32_t IsNewerVersion(const Jvt::CStringW& version) override;
  void ClearAllActions(IOrvaForceUpdateHandler* handler) override;
  int32_t LaunchInstaller4IPCAction(const Jvt::CStringW& text, int32_t actionCode) override;
  int32_t LaunchInstaller4UrlAction(const Jvt::CStringW& url,
                                    const AppUpdateRequest& request) override;
  int32_t LaunchInstaller4CommandLine(const Jvt::CStringW& commandLine) override;
  int32_t LaunchInstaller4PTJoin(const std::vector<Jvt::CStringW>& jids,
                                 const Jvt::CStringW& emails, const Jvt::CStringW& msgTemplate,
                                 int64_t meetingNumber) override;
  int32_t LaunchInstaller4JoinMeeting(uint64_t meetingNumber, const Jvt::CStringW& text,
                                      int32_t isJoin) override;
  bool ExecuteActionById(IOrvaForceUpdateHandler* handler, int32_t actionId) override;

  // Carries one record out through the handler (sets actionHandled first).
  void ExecuteAction(IOrvaForceUpdateHandler* handler, const Jvt::ClientActionRecord& action);

  // The launcher's argument text: " --actionid=<id as unsigned> --domain=<domain>".
  Jvt::CStringW LauncherArguments(int32_t actionId) const;
  // Type 4's JID text split at ";": a piece between two adjacent ";" is an empty JID, the
  // closing ";" adds none.
  static std::vector<Jvt::CStringW> SplitJids(const Jvt::CStringW& text);

  // Passed to the launcher as its domain; nothing in this system sets it.
  Jvt::CStringW domain;
  // Set once a saved action was carried out in this process.
  int32_t actionHandled = 0;
  // The folder holding the launcher and the installer; empty: the running program's folder.
  Jvt::CStringW programFolder;

  IOrvaForceUpdateHandler* handler() const { return *handlerSlot_; }

 private:
  // Saves the record (createTime now) and launches; the launch result.
  int32_t SaveAndLaunch(int32_t type, const Jvt::CStringW& p1, const Jvt::CStringW& p2 = {},
                        const Jvt::CStringW& p3 = {}, const Jvt::CStringW& p4 = {});
  int32_t Launch(int32_t actionId);
  // Copies "Installer.exe" into "OrvaDownload" under the application-data folder; false when the
  // folder is missing, cannot be made private or the copy fails.
  bool StageInstaller(const std::string& programFolder);

  IOrvaForceUpdateHandler** handlerSlot_;
};

// The process's helper (built on first use, never destroyed before exit).
COrvaForceUpdateHelperImpl& OrvaForceUpdateHelper();
// An accessor of the process's helper for the application object (deleting it leaves the
// helper as it is).
COrvaForceUpdateHelper* NewForceUpdateHelperAccess();
