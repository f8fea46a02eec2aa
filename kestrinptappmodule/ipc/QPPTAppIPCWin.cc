/*
 * Makes a hidden window, gives it WndProc and turns WM_COPYDATA messages into calls on a sink.
 * AllocateWnd returns the handle without keeping it, so the caller must hold it for IsWindow and
 * DestroyWindow. WndProc looks up the sink in g_ipcWindowPair for each message, so requests are
 * delivered only while that record and its sink are set.
 */
#include "kestrinptappmodule/ipc/QPPTAppIPCWin.h"

#include <cstring>
#include <string_view>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/ipc/PTAppIPCSink.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"

namespace pw = plat::win;

uintptr_t QPPTAppIPC_Win::AllocateWnd(const wchar_t* className, IQPPTAppIPCSink*) {
  if (className == nullptr) return 0;
  void* instance = KVPTModuleInstance();
  pw::wnd_class cls;
  cls.style = 0;
  cls.proc = &pw::def_window_proc;
  cls.instance = instance;
  cls.class_name = className;

  // A class already registered under this name is kept if it has the default procedure and
  // replaced otherwise, as a new window starts with its class's procedure.
  pw::wnd_class found;
  if (!pw::get_class_info(instance, cls.class_name, &found)) {
    pw::register_class(cls);
  } else if (found.proc != &pw::def_window_proc) {
    pw::unregister_class(cls.class_name, instance);
    pw::register_class(cls);
  }

  const pw::hwnd w = pw::create_window_ex(pw::WS_EX_TOOLWINDOW, cls.class_name, L"", pw::WS_POPUP,
                                          0, 0, 0, 0, 0, instance, nullptr);
  if (w == 0) return 0;
  // Changes this window alone; messages sent during creation have gone to the class's procedure.
  pw::set_window_long_ptr(w, pw::GWL_WNDPROC, reinterpret_cast<intptr_t>(&QPPTAppIPC_Win::WndProc));

  // Only processes of the same user reach the window; the filter call changes nothing and is
  // made for the log's sake.
  if (!pw::change_window_message_filter(pw::WM_COPYDATA, pw::MSGFLT_ADD)) {
    JVT_LOG(1) << "[QPPTAppIPC_Win::AllocateWnd] ChangeWindowMessageFilter not found. lastErrorCode"
               << pw::last_error();
  }
  return w;
}

bool QPPTAppIPC_Win::IsWindow(uintptr_t handle) { return handle != 0 && pw::is_window(handle); }

void QPPTAppIPC_Win::DestroyWindow(uintptr_t handle) {
  if (handle != 0) pw::destroy_window(handle);
}

// Code 3 becomes action 0 and code 4 becomes 3, so 0 is a real action and callers must test for a
// negative. Codes 0, 5 and 12 upward give -1.
int32_t QPPTAppIPC_Win::ActionOf(uintptr_t requestCode) {
  switch (requestCode) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    case 4: return 3;
    case 6: case 7: case 8: case 9: case 10: case 11:
      return static_cast<int32_t>(requestCode);
    default:
      return -1;
  }
}

intptr_t QPPTAppIPC_Win::WndProc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message != pw::WM_COPYDATA) return pw::def_window_proc(w, message, wparam, lparam);
  const auto* cds = reinterpret_cast<const pw::copy_data_struct*>(lparam);
  const KVPTAppIPCWindowPair* record = g_ipcWindowPair;
  // Answers 1 when there is no sink or no data structure; ignored and delivered requests both
  // answer 0.
  if (record == nullptr || record->sink == nullptr || cds == nullptr) return 1;
  if (cds->bytes == nullptr) return 0;
  const int32_t action = ActionOf(cds->data);
  if (action < 0) return 0;
  // The text ends at its first zero byte and never reaches past the bytes the sender gave.
  const char* bytes = static_cast<const char*>(cds->bytes);
  // With five bytes, a, b, zero, c, d, the length is 2; with no zero byte it is the full size.
  const void* nul = std::memchr(bytes, 0, cds->size);
  const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes)
                                       : cds->size;
  record->sink->IPCActionReceived(action, Jvt::UTF8ToWide(std::string_view(bytes, length)));
  return 0;
}
