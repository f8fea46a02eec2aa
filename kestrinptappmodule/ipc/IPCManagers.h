// The desktop plug-in IPC helpers and the local IPC window as the application object uses
// them. The plug-in senders are the module's own (PTApp); the conference subsystem builds the
// local IPC window, until then the manager factory gives a recording double.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/PTApp/COrvaLauncher3rdSdkIPC.h"
#include "kestrinptappmodule/PTApp/COutlookIPC.h"
#include "outside/jvt/jvt_string.h"

class IQPPTAppIPCSink;

// The hidden local IPC window (QPPTAppIPC_Win): WM_COPYDATA requests reach IQPPTAppIPCSink
// place 0.
class QPPTAppIPCWindow {
 public:
  virtual ~QPPTAppIPCWindow() = default;
  // A new hidden window of the class whose requests reach the sink; 0 when none was made.
  virtual uintptr_t AllocateWnd(const wchar_t* className, IQPPTAppIPCSink* sink) = 0;
  virtual bool IsWindow(uintptr_t handle) = 0;
  virtual void DestroyWindow(uintptr_t handle) = 0;
  // The launch kind of a start request, read from its parameter text.
  virtual int32_t GetLaunchType(const Jvt::CStringW& parameters) = 0;
};
