// Interim bodies of the meeting instance's message handling: each message is taken and has no
// effect yet.
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"

// Empty definitions let the class link and let callers deliver any of these messages without a
// special case. The parameters stay unnamed because no body reads them, which also avoids
// unused-parameter warnings. The handlers share no state and need no call order: none of them
// changes the instance or reports a call status to the manager.
void CTQNConfInstance::HandleIPCMessage_ConfStart(uint32_t, const Jvt::CStringW&, const Jvt::CStringW&) {}
void CTQNConfInstance::HandleIPCMessage_GetBuddyList(const Jvt::CStringW&, int64_t, uint32_t, uint32_t) {}
void CTQNConfInstance::HandleIPCMessage_OpenInviteRoomSystemCalloutTab(const Jvt::CStringW&, int64_t, uint32_t, const ConfRoomDeviceRecord&) {}
void CTQNConfInstance::HandleIPCMessage_ConfStatus(const Jvt::CStringW&, int64_t, uint32_t) {}
void CTQNConfInstance::HandleIPCMessage_ConfPListChanged(const Jvt::CStringW&, uint32_t, const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) {}
void CTQNConfInstance::HandleIPCMessage_ConfirmConfLeave(const Jvt::CStringW&, int32_t, uint32_t) {}
void CTQNConfInstance::HandleIPCMessage_NotifyStartLogin(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) {}
void CTQNConfInstance::HandleIPCMessage_UpdateLaunchConfParam(const Jvt::CStringA&) {}
void CTQNConfInstance::HandleIPCMessage_AudioConfigure(const Jvt::CStringA&) {}
