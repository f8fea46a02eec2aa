/*
 * Gives tests a local IPC window with no real one behind it: making and destroying are recorded,
 * and the Answers settings decide whether AllocateWnd succeeds and which launch kind comes back.
 */
#include "kestrinptappmodule/ipc/testing/IPCDoubles.h"

#include <new>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/ipc/IPCManagers.h"

namespace {

class IPCWindowDouble final : public QPPTAppIPCWindow, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(IPCWindowDouble, "QPPTAppIPC_Win")
  uintptr_t AllocateWnd(const wchar_t*, IQPPTAppIPCSink*) override {
    Rec("AllocateWnd");
    if (!Answers().ipcWindowMade) return 0;
    live_ = 0x1234;
    return live_;
  }
  bool IsWindow(uintptr_t handle) override { return handle != 0 && handle == live_; }
  void DestroyWindow(uintptr_t handle) override {
    Rec("DestroyWindow");
    if (handle == live_) live_ = 0;
  }
  int32_t GetLaunchType(const Jvt::CStringW&) override { return Answers().ipcLaunchType; }

 private:
  // 0 while no window is up; destroying any other handle leaves it alone.
  uintptr_t live_ = 0;
};

}  // namespace

QPPTAppIPCWindow* NewIPCWindowDouble(std::vector<std::string>* log) {
  return new (std::nothrow) IPCWindowDouble(log);
}
