// What the update manager and the forced-update helper call back, in table order.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IQPAutoUpdageCallback {
 public:
  virtual void AutoUpdatePlace00() = 0;  // 0
  virtual int NewVersionReady() = 0;  // 1
  virtual int NewVersionFound() = 0;  // 2
  virtual int NoNewVersionFound() = 0;  // 3
  virtual int AutoUpdateCheckFailed() = 0;  // 4
  virtual int NotifyDownloadProgress() = 0;  // 5
  virtual int IsBusyForUpdate() = 0;  // 6
  virtual int IsSignedInForUpdate() = 0;  // 7
  virtual int NotifyDownloadPause() = 0;  // 8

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
  virtual int HandleStartGroupVideoCall() = 0;  // 4
  virtual int NotifyUIForceUpdateTriggered() = 0;  // 5
  virtual int NavDownloadPage() = 0;  // 6
  virtual int HandleAppUpdate() = 0;  // 7

 protected:
  ~IOrvaForceUpdateHandler() = default;
};

