/*
 * Passes an action and its text to the calendar plug-in's host windows through the shared
 * plugin_ipc helper, which is given LogOutlookSend as its logging callback.
 */
#include "kestrinptappmodule/PTApp/COutlookIPC.h"

#include "kestrinptappmodule/PTApp/PluginHostWindows.h"
#include "outside/jvt/jvt_log.h"

namespace {

// The text may be the running meeting's JSON with its password: its length only.
void LogOutlookSend(uint32_t action, size_t length) {
  JVT_LOG(1) << "Send action =" << action << "and meassge = len:" << length << " to Outlook";
}

}  // namespace

COutlookIPC::~COutlookIPC() { m_sink = nullptr; }

int COutlookIPC::SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                            const Jvt::CStringW& handleText) {
  // The caller chooses the action; kNone gives 0 and every other delivery result gives 1.
  return plugin_ipc::SendTextToHostWindows(static_cast<uint32_t>(action), text, handleText,
                                           OutlookPluginHostWindowClass(), LogOutlookSend) !=
                 plugin_ipc::Delivery::kNone
             ? 1
             : 0;
}
