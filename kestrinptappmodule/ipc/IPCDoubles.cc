/*
 * Stands in for the two plug-in IPC senders and the local IPC window with objects built on a call
 * recorder, handed out through factory functions. The factories use non-throwing new, so a caller
 * gets null when memory runs out and otherwise a raw pointer. The window double also keeps a
 * pretend handle, so IsWindow follows AllocateWnd and DestroyWindow with no real window behind it.
 */
#include "kestrinptappmodule/ipc/IPCDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/ipc/IPCManagers.h"

namespace {

class OutlookIPCDouble final : public COutlookIPC, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(OutlookIPCDouble, "COutlookIPC")
  KV_DOUBLE_OP(void, SetSink, (IQPPTAppIPCSink*))
};

class LauncherIPCDouble final : public COrvaLauncher3rdSdkIPC, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(LauncherIPCDouble, "COrvaLauncher3rdSdkIPC")
  KV_DOUBLE_OP(void, SetSink, (IQPPTAppIPCSink*))
};

class IPCWindowDouble final : public QPPTAppIPCWindow, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(IPCWindowDouble, "QPPTAppIPC_Win")
  uintptr_t AllocateWnd(const wchar_t*, IQPPTAppIPCSink*) override {
    Rec("AllocateWnd");
    if (!Answers().ipcWindowMade) return 0;
    live_ = 0x1234;
    return live_;
  }
  // Without the zero test, handle 0 would match live_ while no window is up.
  bool IsWindow(uintptr_t handle) override { return handle != 0 && handle == live_; }
  void DestroyWindow(uintptr_t handle) override {
    Rec("DestroyWindow");
    if (handle == live_) live_ = 0;
  }
  KV_DOUBLE_QUERY(int32_t, GetLaunchType, (const Jvt::CStringW&))

 private:
  uintptr_t live_ = 0;
};

}  // namespace

COutlookIPC* NewOutlookIPCDouble(std::vector<std::string>* log) {
  return new (std::nothrow) OutlookIPCDouble(log);
}
COrvaLauncher3rdSdkIPC* NewLauncher3rdSdkIPCDouble(std::vector<std::string>* log) {
  return new (std::nothrow) LauncherIPCDouble(log);
}
QPPTAppIPCWindow* NewIPCWindowDouble(std::vector<std::string>* log) {
  return new (std::nothrow) IPCWindowDouble(log);
}
