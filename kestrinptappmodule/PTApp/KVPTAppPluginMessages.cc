// Messages to the desktop plug-ins: the calendar plug-in's replies and web-service results, and
// the outside SDK launcher's messages, through the two senders the application object owns.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/ipc/IPCManagers.h"

int CKVPTApp::SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                         const Jvt::CStringW& window) {
  return m_outlookIPC != nullptr ? m_outlookIPC->SendActionToCalendarPlugin(action, text, window)
                                 : 0;
}

int CKVPTApp::SendMessageToLauncherSdk(const Jvt::CStringW& text, const Jvt::CStringW& window) {
  return m_launcher3rdSdkIPC != nullptr
             ? m_launcher3rdSdkIPC->SendIPCMessageToOrvaLauncher3rdSdk(text, window)
             : 0;
}

void CKVPTApp::ForwardWebResultToCalendarPlugin(const Jvt::CStringW& text) {
  SendActionToCalendarPlugin(9, text, Jvt::CStringW());
}
