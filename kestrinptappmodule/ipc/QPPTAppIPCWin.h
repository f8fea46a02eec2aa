// The hidden local IPC window: other programs of the same user on this PC hand the module a
// request by sending WM_COPYDATA to it (the request code in dwData, a UTF-8 text in the bytes).
// Accepted requests reach the application object's IQPPTAppIPCSink through the module-wide
// window record (g_ipcWindowPair), on the thread that made the window.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/ipc/IPCManagers.h"
#include "kestrinptappmodule/ipc/ModuleInstance.h"
#include "platform/win/win.h"

class QPPTAppIPC_Win final : public QPPTAppIPCWindow {
 public:
  // The window, or 0. The class is (re-)registered with the default procedure; the window's
  // own procedure is put in afterwards.
  uintptr_t AllocateWnd(const wchar_t* className, IQPPTAppIPCSink* sink) override;
  bool IsWindow(uintptr_t handle) override;
  void DestroyWindow(uintptr_t handle) override;
  // A start request carries no launch kind of its own: a plain start.
  int32_t GetLaunchType(const Jvt::CStringW&) override { return 0; }

  static intptr_t WndProc(plat::win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
  // The action code of a request code; -1 for one that is ignored.
  static int32_t ActionOf(uintptr_t requestCode);
};
