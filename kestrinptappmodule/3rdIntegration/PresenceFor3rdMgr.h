#pragma once

// Mirrors the user's chat presence into an outside chat client: every change becomes a presence
// message for the application object's connector, and the client's plug-in launcher is run with
// the new status on a worker thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IOrvaMessagerUtil;

class IOrvaFreeBusyListenerFor3rdClient {
 public:
  virtual int GetIMPresenceStatusNotify(int32_t from) = 0;

 protected:
  ~IOrvaFreeBusyListenerFor3rdClient() = default;
};

// The outside client's status code for a chat presence and its sub-state.
int32_t MapPresenceToThirdPartyStatus(int32_t presence, int32_t subState);

class PresenceFor3rdMgr : public IOrvaFreeBusyListenerFor3rdClient {
 public:
  // The setting naming the plug-in's application identifier (section "OrvaChat"), and the
  // identifier used when it is not set.
  static constexpr const wchar_t* kPluginAppIdKey = L"com.orva.pt.settings.3rd.plugin.appid";
  static constexpr const wchar_t* kDefaultPluginAppId = L"4C1E9A3B-7D25-4F80-9B6E-2A1D5C7E8F03";

  PresenceFor3rdMgr();
  virtual ~PresenceFor3rdMgr();
  PresenceFor3rdMgr(const PresenceFor3rdMgr&) = delete;
  PresenceFor3rdMgr& operator=(const PresenceFor3rdMgr&) = delete;

  // Null stops sending and launching; codes are still stored.
  void SetConnector(IOrvaMessagerUtil* connector) { connector_ = connector; }
  void NotifyPresenceChange(int32_t status);
  int GetIMPresenceStatusNotify(int32_t from) override;
  int32_t GetCurrentStatus() const { return currentStatus_; }

  // The presence message for a code (compact JSON and a line feed).
  static std::string BuildPresenceMessage(int32_t status);
  // The launcher's path, or empty when the plug-in is not installed.
  static std::string FindLauncher();
  // Waits for the worker thread to end (tests and shutdown).
  void WaitForLauncherThread();
  // Whether a worker thread runs / was started and not yet joined.
  bool IsLauncherRunning();
  bool HasLauncherThread();

 private:
  void StartLauncher(int32_t status);
  void LauncherThread();

  // Shared with the worker, under mu_.
  int32_t pendingStatus_ = 0;
  std::thread launcherThread_;
  bool launcherRunning_ = false;
  int32_t currentStatus_ = 0;
  IOrvaMessagerUtil* connector_ = nullptr;
  std::mutex mu_;
};

}  // namespace ns_orva_messager
