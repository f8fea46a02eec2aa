// The desktop plug-in IPC helpers and the local IPC window as the application object uses
// them (the conference subsystem builds them; until then the manager factory gives doubles).
#pragma once

#include <cstdint>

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

// The hidden local IPC window (QPPTAppIPC_Win).
class QPPTAppIPCWindow {
 public:
  virtual ~QPPTAppIPCWindow() = default;
  // A new hidden window of the class whose requests reach the sink; 0 when none was made.
  virtual uintptr_t AllocateWnd(const wchar_t* className, IQPPTAppIPCSink* sink) = 0;
  virtual bool IsWindow(uintptr_t handle) = 0;
  virtual void DestroyWindow(uintptr_t handle) = 0;
};
