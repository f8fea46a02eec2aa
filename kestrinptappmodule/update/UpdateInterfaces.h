// What the update manager and the forced-update helper call back, in table order.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

// What the user interface is handed with a new version (OnNewVersionReady).
struct NewVersionInfo {
  int32_t force = 0;
  Jvt::CStringW version;
  Jvt::CStringW url;
  Jvt::CStringW note;
};

// An update the forced-update helper asks the application object about.
struct AppUpdateRequest {
  uint64_t meetingNumber = 0;
  int32_t isJoin = 0;
  int32_t isForceUpdateByWeb = 0;
};

class IQPAutoUpdageCallback {
 public:
  // 0: an update event (6 a failed update, 7 a finished one) with the client version and a detail.
  virtual void NotifyUpdateEvent(int32_t code, const Jvt::CStringW& clientVersion,
                                 const Jvt::CStringW& detail) = 0;
  virtual void NewVersionReady(const Jvt::CStringW& version, int32_t force,
                               const Jvt::CStringW& refUrl, const Jvt::CStringW& note) = 0;  // 1
  virtual void NewVersionFound() = 0;  // 2
  virtual void NoNewVersionFound() = 0;  // 3
  virtual void AutoUpdateCheckFailed(int32_t force) = 0;  // 4
  // 5: sizes in bytes; *changed becomes 1 when a new percentage went out.
  virtual void NotifyDownloadProgress(double total, double downloaded, int32_t* changed) = 0;
  virtual int IsBusyForUpdate() = 0;  // 6
  virtual int IsSignedInForUpdate() = 0;  // 7
  virtual void NotifyDownloadPause(int32_t paused) = 0;  // 8

 protected:
  ~IQPAutoUpdageCallback() = default;
};

class IOrvaForceUpdateHandler {
 public:
  // 0-2 replay a request held back for an update: a local IPC action (code, parameter text),
  // a URL action, a command line.
  virtual int HandleIPCAction(int32_t action, const Jvt::CStringW& params) = 0;  // 0
  virtual int HandleUrlAction(const Jvt::CStringW& url) = 0;  // 1
  virtual int HandleCommandLine(const Jvt::CStringW& commandLine) = 0;  // 2
  // 3: joins the meeting of that number (after an update); nonzero when started.
  virtual int HandlePTJoinMeeting(uint64_t meetingNumber, const Jvt::CStringW& password) = 0;
  // 4: a held-back group call (the int is not read).
  virtual void HandleStartGroupVideoCall(const std::vector<Jvt::CStringW>& jids, int32_t unused,
                                         const Jvt::CStringW& caption,
                                         int64_t meetingNumber) = 0;
  virtual void NotifyUIForceUpdateTriggered(int32_t actionId) = 0;  // 5
  virtual void NavDownloadPage() = 0;  // 6
  // 7: nonzero when the request was taken here (it never is: the caller goes on).
  virtual int HandleAppUpdate(const AppUpdateRequest& request) = 0;

 protected:
  ~IOrvaForceUpdateHandler() = default;
};

