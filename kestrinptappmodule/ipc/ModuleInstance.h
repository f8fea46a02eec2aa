// The module's instance, as the module's load records it: the classes of the module's hidden
// windows (the local IPC window, the room-application monitor) are registered under it.
#pragma once

void* KVPTModuleInstance();
void KVPTRecordModuleInstance();
