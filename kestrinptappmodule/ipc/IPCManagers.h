// The desktop plug-in IPC helpers and the local IPC window as the application object uses
// them. The conference subsystem builds them; until then the manager factory gives recording
// doubles.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IQPPTAppIPCSink;

class COutlookIPC {
 public:
  virtual ~COutlookIPC() = default;
  virtual void SetSink(IQPPTAppIPCSink* sink) = 0;
};

class COrvaLauncher3rdSdkIPC {
 public:
  virtual ~COrvaLauncher3rdSdkIPC() = default;
  virtual void SetSink(IQPPTAppIPCSink* sink) = 0;
};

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
