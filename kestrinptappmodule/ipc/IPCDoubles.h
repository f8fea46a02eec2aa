// Recording doubles of the desktop plug-in IPC helpers and the local IPC window.
#pragma once

#include <string>
#include <vector>

class COutlookIPC;
class COrvaLauncher3rdSdkIPC;
class QPPTAppIPCWindow;

COutlookIPC* NewOutlookIPCDouble(std::vector<std::string>* log);
COrvaLauncher3rdSdkIPC* NewLauncher3rdSdkIPCDouble(std::vector<std::string>* log);
QPPTAppIPCWindow* NewIPCWindowDouble(std::vector<std::string>* log);
