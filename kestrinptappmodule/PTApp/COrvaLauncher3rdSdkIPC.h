// The sender of the outside SDK launcher's messages: the launcher runs a hidden host window of
// class "OrvaLauncher3rdSdk_HostWindow" and takes each message (always action 10) as a
// WM_COPYDATA of a UTF-8 text.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IQPPTAppIPCSink;

class COrvaLauncher3rdSdkIPC {
 public:
  // The action every message to the launcher carries.
  static constexpr int32_t kLauncherAction = 10;

  COrvaLauncher3rdSdkIPC() = default;
  // Nothing to let go: the object only forgets its sink.
  virtual ~COrvaLauncher3rdSdkIPC();
  COrvaLauncher3rdSdkIPC(const COrvaLauncher3rdSdkIPC&) = delete;
  COrvaLauncher3rdSdkIPC& operator=(const COrvaLauncher3rdSdkIPC&) = delete;

  // The application object's IPC sink (set while it is constructed).
  virtual void SetSink(IQPPTAppIPCSink* sink) { m_sink = sink; }
  IQPPTAppIPCSink* GetSink() const { return m_sink; }

  // Sends the text to the window the decimal handle text names, else to every host window of
  // the launcher (synchronously). 1 when it went to at least one window.
  virtual int SendIPCMessageToOrvaLauncher3rdSdk(const Jvt::CStringW& text,
                                                 const Jvt::CStringW& handleText);

 private:
  IQPPTAppIPCSink* m_sink = nullptr;
};

// The launcher host window's class (compared exactly).
inline const wchar_t* Launcher3rdSdkHostWindowClass() { return L"OrvaLauncher3rdSdk_HostWindow"; }
