/*
 * Passes a text to the launcher's host windows through the shared plugin_ipc helper, with the
 * action fixed to kLauncherAction. LogLauncherSend is handed over as a callback, so the log
 * wording stays here while the helper does the sending.
 */
#include "kestrinptappmodule/PTApp/COrvaLauncher3rdSdkIPC.h"

#include "kestrinptappmodule/PTApp/PluginHostWindows.h"
#include "outside/jvt/jvt_log.h"

namespace {

// The text may be a URL with tokens: its length only.
void LogLauncherSend(uint32_t action, size_t length) {
  JVT_LOG(1) << "COrvaLauncher3rdSdkIPC::SendIPCMessageToOrvaLauncher3rdSdk: Send action ="
             << action << "and meassge = len:" << length << " to OrvaLauncher3rdSdk";
}

}  // namespace

COrvaLauncher3rdSdkIPC::~COrvaLauncher3rdSdkIPC() { m_sink = nullptr; }

int COrvaLauncher3rdSdkIPC::SendIPCMessageToOrvaLauncher3rdSdk(const Jvt::CStringW& text,
                                                               const Jvt::CStringW& handleText) {
  // Any delivery result other than kNone becomes 1, so the caller cannot tell which kind of
  // delivery took place.
  return plugin_ipc::SendTextToHostWindows(static_cast<uint32_t>(kLauncherAction), text,
                                           handleText, Launcher3rdSdkHostWindowClass(),
                                           LogLauncherSend) != plugin_ipc::Delivery::kNone
             ? 1
             : 0;
}
